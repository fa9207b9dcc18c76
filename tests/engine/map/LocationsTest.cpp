// The locations layer: its bloat from the compact form and its import.

#include "MapKit.h"
#include "engine/map/LocApi.h"
#include "mapwrite/EnvWrite.h"

using namespace maptest;

namespace {

// Runs both stages, compact stream to sized form to layer. A null result means either stage
// refused the input, and a layer that does come back is the caller's to release with LocDestroy.
LocLayer* BloatAndImport(const mapw::Locations& l) {
    Bytes b = mapw::LocationsStream(l);
    TArray<u8> out;
    if (!LocBloat(u32(b.size()), b.data(), &out)) return nullptr;
    return LocImport(out.Count(), out.Ptr());
}

}  // namespace

TEST(Locations, BloatDecodesAndAppendsInOrder) {
    mapw::Locations l;
    // Each chunk is an id followed by its records of x, y, angle and value. Id 1 appears twice
    // with id 0 between, so its second chunk must extend list 1 rather than replace it: 10 comes
    // first, then 30.
    l.chunks = {{1, {{10, 20, 64, 65535}}}, {0, {{-5, 7, 0, 0}}}, {1, {{30, 40, 128, 1}}}};
    LocLayer* layer = BloatAndImport(l);
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(layer->lists[1].size(), 2u);
    const Location& a = layer->lists[1][0];
    EXPECT_EQ(a.x, 10.0f);
    EXPECT_EQ(a.y, 20.0f);
    // Angles are stored in 256ths of a full turn: 64 / 256 is a quarter turn, or pi / 2 radians.
    EXPECT_EQ(a.angle, 1.5707964f);
    // The value comes out one below the stored number, 65535 giving 65534.
    EXPECT_EQ(a.value, 65534.0f);
    EXPECT_EQ(layer->lists[1][1].x, 30.0f);
    EXPECT_EQ(layer->lists[0].size(), 1u);
    LocDestroy(layer);

    // A stream without chunks is valid: it gives a layer with two empty lists, not null.
    layer = BloatAndImport({});
    ASSERT_NE(layer, nullptr);
    EXPECT_TRUE(layer->lists[0].empty() && layer->lists[1].empty());
    LocDestroy(layer);
}

TEST(Locations, MalformedStreamsFail) {
    struct Case {
        const char* what;
        mapw::Locations l;
    };
    mapw::Locations base;
    base.chunks = {{0, {{1, 2, 3, 4}}}};
    std::vector<Case> cases;
    // Each case starts from a fresh copy of the valid base, so exactly one thing is wrong in each
    // stream.
    auto add = [&](const char* what, auto change) {
        mapw::Locations l = base;
        change(l);
        cases.push_back({what, l});
    };
    add("magic", [](mapw::Locations& l) { l.magic = 1; });
    add("version", [](mapw::Locations& l) { l.version = 1; });
    add("sub-chunk id", [](mapw::Locations& l) { l.chunks[0].id = 2; });
    // Two records are claimed while the chunk holds one.
    add("count", [](mapw::Locations& l) { l.chunks[0].count = 2; });
    add("end marker", [](mapw::Locations& l) { l.end = false; });
    for (const Case& c : cases) {
        Bytes b = mapw::LocationsStream(c.l);
        TArray<u8> out;
        // One byte already in the output shows that a failed bloat leaves the array's length
        // alone.
        out.Add(9);
        EXPECT_FALSE(LocBloat(u32(b.size()), b.data(), &out)) << c.what;
        EXPECT_EQ(out.Count(), 1u) << c.what;
    }
    // The sized form: a record past its sub-chunk or the stream fails too.
    Bytes b = mapw::LocationsStream(base);
    TArray<u8> out;
    ASSERT_TRUE(LocBloat(u32(b.size()), b.data(), &out));
    // The buffer stays whole and only the stated length shrinks, so the import has to respect the
    // length it is given at each cut, including 0.
    for (u32 cut = 0; cut < out.Count(); ++cut) EXPECT_EQ(LocImport(cut, out.Ptr()), nullptr) << cut;
    out[9] = 5;  // the sub-chunk's size below its records
    // The full length is passed here, so a short stream cannot be what causes the refusal.
    EXPECT_EQ(LocImport(out.Count(), out.Ptr()), nullptr);
}

TEST_F(MapFixture, LocationsReachTheMapThroughItsBloat) {
    mapw::Locations l;
    l.chunks = {{0, {{100, 200, 32, 500}}}};
    mapw::Map m = ClientMap();
    m.form = mapw::kFormStripped;
    m.chunks = {{mapw::DataId(mapw::kLayerLocations, mapw::kFormStripped), mapw::LocationsStream(l)}};
    Bytes stored = mapw::Write(m);
    MsProgress p;
    MsProgressInit(&p, nullptr, 0);
    TArray<u8> bloated;
    ASSERT_TRUE(MapBloat(u"loc.map", u32(stored.size()), stored.data(), 0, 2, &p, &bloated, nullptr, 0));
    // The same progress object serves each bloat and load, and is initialised again before each
    // one.
    MsProgressInit(&p, nullptr, 0);
    MapContext* map = MapLoadImage(0, u"loc.map", 0, bloated.Count(), bloated.Ptr(), &p);
    ASSERT_NE(map, nullptr);
    const auto* layer = map->locations;
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(layer->lists[0].size(), 1u);
    EXPECT_EQ(layer->lists[0][0].y, 200.0f);
    MapDestroy(map);

    // A server map's locations are not bloated here.
    MsProgressInit(&p, nullptr, 0);
    bloated.SetCount(0);
    m.containerType = 1;
    stored = mapw::Write(m);
    // Clearing the log first ties the single message expected below to this call.
    m_log.Clear();
    EXPECT_FALSE(MapBloat(u"loc.map", u32(stored.size()), stored.data(), 2, 2, &p, &bloated, nullptr, 0));
    EXPECT_EQ(m_log.Count("Only servers can bloat server maps"), 1u);
}
