#include "PropKit.h"

#include "base/rtl/ByteLe.h"
#include "engine/map/MapProp.h"
#include "engine/map/PropsApi.h"
#include "mapwrite/LayerWrite.h"
#include "models/MdlApi.h"

#include <array>
#include <cmath>
#include <functional>
#include <cstring>

using namespace maptest;

namespace {

const float kRect[4] = {0, 0, 49152, 49152};

std::u16string NameList(const std::vector<std::u16string>& names) {
    std::u16string out;
    for (const auto& n : names) {
        out += n;
        out.push_back(0);
    }
    out.push_back(0);
    return out;
}

float F(const u8* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

struct Bloated {
    bool ok = false;
    Bytes bytes;
};

Bloated Bloat(const Bytes& stripped, const std::u16string* names) {
    TArray<u8> out(256);
    MsProgress progress;
    MsProgressInit(&progress, nullptr, 0);
    Bloated b;
    b.ok = PropsBloat(u32(stripped.size()), stripped.data(), names ? names->c_str() : nullptr, &progress, &out);
    b.bytes.assign(out.begin(), out.end());
    return b;
}

// Sub-chunk ids of a Bloated props stream, in order.
std::vector<u32> SubChunkIds(const Bytes& b) {
    std::vector<u32> ids;
    for (size_t at = 5; at + 5 <= b.size();) {
        ids.push_back(b[at]);
        at += 5 + LeGet32(&b[at + 1]);
    }
    return ids;
}

// The body of a Bloated sub-chunk.
Bytes Body(const Bytes& b, u32 id) {
    for (size_t at = 5; at + 5 <= b.size();) {
        u32 size = LeGet32(&b[at + 1]);
        if (b[at] == id) return Bytes(b.begin() + at + 5, b.begin() + at + 5 + size);
        at += 5 + size;
    }
    return {};
}

Props* Load(const Bytes& bloated, const std::u16string& names, u32 keep = 1) {
    return PropsLoad(kRect, u32(bloated.size()), bloated.data(), names.c_str(), keep);
}

}  // namespace

// --- Stream and bloat ---

TEST_F(PropFixture, CompactRecordsDecode) {
    const std::u16string names = NameList({u"tree.mdl"});
    mapw::PropsStripped s;
    mapw::CompactProp c;
    c.position[0] = 100.5f, c.position[1] = 200.25f, c.position[2] = 7.0f;
    c.scale = 128;
    c.offsets = {{-3, 5}, {4, -2}};
    s.props = {c};
    s.version = 18;
    Bloated b = Bloat(mapw::PropsStrippedStream(s), &names);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.bytes[4], 17u);  // version 18 bloats to 17
    EXPECT_EQ(SubChunkIds(b.bytes), (std::vector<u32>{0, 1, 2, 3, 4, 255}));  // no sub-chunk 6
    Props* props = Load(b.bytes, names);
    ASSERT_NE(props, nullptr);
    Vec3 pos, fwd, up;
    float scale = 0;
    PropsGetPlacement(props, 0, &pos, &fwd, &up, &scale);
    EXPECT_EQ(scale, 1.00390625f);
    const Vec2* points = nullptr;
    ASSERT_EQ(PropsGetOutline(props, 0, &points), 2u);
    EXPECT_EQ(points[0].x, 97.5f);
    EXPECT_EQ(points[0].y, 205.25f);
    EXPECT_EQ(PropsGetTextureName(props, 0), nullptr);
    PropsDestroy(props);

    EXPECT_EQ(PropScaleFromCode(0), 0.0078125f);
    EXPECT_EQ(PropScaleFromCode(255), 0.0078125f + 255.0f * 255.0f / 32768.0f);
    struct Case {
        u32 a, b, c;
        float forward[3], up[3];
    };
    const Case cases[] = {{0, 0, 0, {0, 1, 0}, {0, 0, -1}},
                          {64, 0, 0, {0, 0, -1}, {0, -1, 0}},
                          {0, 0, 64, {1, 0, 0}, {0, 0, -1}}};
    for (const Case& k : cases) {
        float f[3], u[3];
        PropOrientation(k.a, k.b, k.c, f, u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(f[i], k.forward[i], 1e-6f) << k.a << " " << k.c << " " << i;
            EXPECT_NEAR(u[i], k.up[i], 1e-6f) << k.a << " " << k.c << " " << i;
        }
    }
}

TEST_F(PropFixture, StreamFormsAndTheirFailures) {
    const std::u16string names = NameList({u"a.mdl", u"tex.dds"});
    // Zero props still carry sub-chunks 1 to 4 and the end.
    mapw::PropsStripped empty;
    Bloated b = Bloat(mapw::PropsStrippedStream(empty), nullptr);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(SubChunkIds(b.bytes), (std::vector<u32>{0, 1, 2, 3, 4, 255}));
    Props* props = Load(b.bytes, names);
    ASSERT_NE(props, nullptr);
    EXPECT_EQ(PropsGetCount(props), 0u);
    PropsDestroy(props);

    mapw::PropsBloated base;
    mapw::BloatedProp p;
    p.position[0] = p.position[1] = 1000;
    base.props = {p, p};
    base.outlines = {{1, 2, 3, 0, 2, 0, 0}};
    base.groups = {0, 1};
    base.ids = {{77, 1}};
    base.textures = std::vector<mapw::PropTextureEntry>{{0, 1}, {1, 9}};
    props = Load(mapw::PropsBloatedStream(base), names, 0);
    ASSERT_NE(props, nullptr);
    EXPECT_EQ(PropsFindById(props, 77), 1u);
    EXPECT_EQ(PropsFindById(props, 78), 0xFFFFFFFFu);
    EXPECT_EQ(PropsGetFlags(props, 1), u32(PROP_HAS_ID));
    EXPECT_EQ(std::u16string(PropsGetTextureName(props, 0)), u"tex.dds");
    EXPECT_EQ(PropsGetTextureName(props, 1), nullptr);  // name index past the list
    u32 count = 9;
    PropsGetPathIndices(props, &count);
    EXPECT_EQ(count, 0u);  // skipped without the keep switch
    PropsDestroy(props);
    props = Load(mapw::PropsBloatedStream(base), names, 1);
    ASSERT_NE(props, nullptr);
    const u16* groups = PropsGetPathIndices(props, &count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(groups[1], 1u);
    PropsDestroy(props);

    struct Bad {
        const char* what;
        std::function<void(mapw::PropsBloated&)> edit;
    };
    const Bad bad[] = {
        {"id past the count", [](mapw::PropsBloated& s) { s.ids = {{5, 2}}; }},
        {"texture past the count",
         [](mapw::PropsBloated& s) { s.textures = std::vector<mapw::PropTextureEntry>{{2, 0}}; }},
        {"name index past the list", [](mapw::PropsBloated& s) { s.props[0].name = 2; }},
        {"position not finite", [](mapw::PropsBloated& s) { s.props[1].position[2] = NAN; }},
        {"radius not finite", [](mapw::PropsBloated& s) { s.props[1].radius = INFINITY; }},
        {"version 16", [](mapw::PropsBloated& s) { s.version = 16; }},
        {"no end", [](mapw::PropsBloated& s) { s.end = false; }},
    };
    for (const Bad& k : bad) {
        mapw::PropsBloated s = base;
        k.edit(s);
        for (u32 keep = 0; keep < 2; ++keep) EXPECT_EQ(Load(mapw::PropsBloatedStream(s), names, keep), nullptr) << k.what;
    }
    // A sub-chunk 1 that runs past its body fails even when it is skipped.
    Bytes cut = mapw::PropsBloatedStream(base);
    Bytes body1 = Body(cut, 1);
    Bytes shorter = cut;
    size_t at = 5 + 5 + Body(cut, 0).size();  // the header of sub-chunk 1
    shorter[at + 5] = 200;                    // the count
    EXPECT_EQ(Load(shorter, names, 0), nullptr);
    // Names without a data chunk: corrupt.
    EXPECT_EQ(PropsLoad(kRect, 0, nullptr, names.c_str(), 0), nullptr);

    // A bloat with props fails without a name list.
    mapw::PropsStripped one;
    one.props = {mapw::CompactProp{}};
    EXPECT_FALSE(Bloat(mapw::PropsStrippedStream(one), nullptr).ok);
    one.ids = {{3, 1}};
    EXPECT_FALSE(Bloat(mapw::PropsStrippedStream(one), &names).ok);  // prop 1 does not exist
    one.ids = {{3, 0}};
    one.textures = std::vector<mapw::PropTextureEntry>{{0, 1}};
    Bloated withTexture = Bloat(mapw::PropsStrippedStream(one), &names);
    EXPECT_EQ(SubChunkIds(withTexture.bytes), (std::vector<u32>{0, 1, 2, 3, 4, 6, 255}));
    Props* textured = Load(withTexture.bytes, names);
    ASSERT_NE(textured, nullptr);
    EXPECT_EQ(std::u16string(PropsGetTextureName(textured, 0)), u"tex.dds");
    PropsDestroy(textured);
    one.textures = std::vector<mapw::PropTextureEntry>{{1, 1}};
    EXPECT_FALSE(Bloat(mapw::PropsStrippedStream(one), &names).ok);
}

// --- Outlines ---

TEST_F(PropFixture, OutlinesFromModelsAndStoredPoints) {
    // Model A: one ring of group 1 and 2 with a collinear middle point;
    // model B: a loose link run.
    MwModel a;
    a.collision = CollisionRecords({
        {0, 1, 0, 0, 10, 0, 5},
        {0, 1, 0, 0, 20, 1.5f, 5},  // 1.5 off the line: dropped
        {0, 1, 0, 0, 30, 0, 5},
        {2, 1, 0, 0, 30, 20, 5},
        {0, 2, 0, 0, 0, 0, 0},
        {0, 2, 0, 0, 10, 2.0f, 0},  // 2.0 off: kept
        {2, 2, 0, 0, 20, 0, 0},
    });
    a.bounds = Bounds(50, 36, 72);
    a.sequences = {{1, 0, 100000, 0, 0, 0, 0}};  // the bounds go with the skeleton chunk
    MwModel b;
    b.collision = CollisionRecords({{0, 0, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 10, 0, 0}, {2, 0, 0, 0, 10, 10, 0}});
    b.bounds = Bounds(8, 36, 72);
    b.sequences = a.sequences;
    const std::u16string na = StoreModel(0x1000, a), nb = StoreModel(0x1001, b);
    const std::u16string names = NameList({na, nb, IdName(0x1002)});
    mapw::PropsStripped s;
    mapw::CompactProp p0, p1, p2, p3;
    p0.position[0] = 1000, p0.position[1] = 2000, p0.position[2] = 30;
    p0.scale = 255;  // about 2
    p1 = p0;
    p1.position[0] = 5000;
    p2.name = 1;
    p2.position[0] = 9000, p2.position[1] = 9000;
    p2.flags = PROP_NO_MODEL_OUTLINE;
    p2.offsets = {{1, 1}, {2, 2}};
    p3.name = 1;
    p3.position[0] = 20000, p3.position[1] = 20000;
    s.props = {p0, p1, p2, p3};
    m_log.Clear();
    Bloated out = Bloat(mapw::PropsStrippedStream(s), &names);
    ASSERT_TRUE(out.ok);
    Props* props = Load(out.bytes, names);
    ASSERT_NE(props, nullptr);
    // Groups: props 0 and 1 both use groups 1 and 2.
    u32 count = 0;
    const u16* groups = PropsGetPathIndices(props, &count);
    ASSERT_EQ(count, 5u);
    EXPECT_EQ(std::vector<u16>(groups, groups + 5), (std::vector<u16>{0, 0, 0, 1, 1}));
    // Records: loose first (prop 2's stored points, prop 3's link run), then grouped.
    Bytes recs = Body(out.bytes, 1);
    u32 n = LeGet32(recs.data());
    std::vector<std::array<float, 3>> xyz;
    std::vector<u32> maps, flags, links;
    for (u32 k = 0; k < n; ++k) {
        const u8* r = &recs[4 + 24 * k];
        xyz.push_back({F(r), F(r + 4), F(r + 8)});
        maps.push_back(LeGet32(r + 12));
        flags.push_back(LeGet32(r + 16));
        links.push_back(LeGet16(r + 20));
    }
    ASSERT_EQ(n, 2u + 3u + 2 * (3u + 3u));
    EXPECT_EQ(xyz[0][0], 9001.0f);
    EXPECT_EQ(flags[0], 0u);
    EXPECT_EQ(flags[1], 2u);  // the stored outline's last point
    EXPECT_EQ(flags[2], 4u);  // a link point
    EXPECT_EQ(links[2], 1u);
    // The first grouped record: model (10, 0, 5) at (1000, 2000, 30), forward (0, 1, 0), scale ~2.
    float scale = PropScaleFromCode(255);
    EXPECT_EQ(xyz[5][0], std::round(1000 + 10 * scale));
    EXPECT_EQ(xyz[5][1], 2000.0f);
    EXPECT_FLOAT_EQ(xyz[5][2], 30 + 5 * scale);
    EXPECT_EQ(maps[5], 1u);
    EXPECT_EQ(xyz[6][0], std::round(1000 + 30 * scale));  // the middle point was merged away
    EXPECT_EQ(maps[8], 2u);
    EXPECT_EQ(maps[11], 3u);  // prop 1's groups follow
    EXPECT_EQ(maps[14], 4u);
    // Link segments: the link point and the record after it.
    Bytes seg = Body(out.bytes, 3);
    ASSERT_EQ(LeGet32(seg.data()), 2u);
    EXPECT_EQ(F(&seg[4]), 20000.0f);
    EXPECT_EQ(F(&seg[12]), 20000.0f + std::round(10 * PropScaleFromCode(128)));
    // Radii: model radius x scale, also for the prop without a model outline.
    Bytes records = Body(out.bytes, 0);
    EXPECT_FLOAT_EQ(F(&records[2 + 0x2A]), 50 * scale);
    const u8* third = &records[2 + 48 * 2];
    EXPECT_FLOAT_EQ(F(third + 0x2A), 8 * PropScaleFromCode(128));
    PropsDestroy(props);

    // A model without a collision stream: no outline and radius 0; a missing file id is logged.
    mapw::PropsStripped lone;
    mapw::CompactProp missing;
    missing.name = 2;
    lone.props = {missing};
    m_log.Clear();
    Bloated none = Bloat(mapw::PropsStrippedStream(lone), &names);
    ASSERT_TRUE(none.ok);
    EXPECT_EQ(m_log.Count("Prop FileExists: 00001002"), 1u);
    EXPECT_EQ(F(&Body(none.bytes, 0)[2 + 0x2A]), 0.0f);
    EXPECT_EQ(LeGet32(Body(none.bytes, 1).data()), 0u);
}

// --- Instances ---

namespace {

// A bloated layer of the given props over one wall model (radius, bounds).
struct Layer {
    Props* props = nullptr;
    std::u16string names;
    ~Layer() {
        if (props) PropsDestroy(props);
    }
};

u32 RequestedOpacity(Props* props, u32 index) {
    HModel m = PropsGetModel(props, index);
    if (!m) return 0;
    u32 v = ModelFromHandle(m)->requestedOpacity;
    HandleClose(m);
    return v;
}

}  // namespace

class PropInstances : public PropFixture {
protected:
    void Make(Layer& l, std::vector<mapw::BloatedProp> props, float radius = 400, float first = 100,
              float second = 0, u32 id = 0x2000, bool bounds = true) {
        MwModel m = WallModel();
        if (bounds) m.bounds = Bounds(radius, first, second);
        l.names = NameList({StoreModel(id, m)});
        mapw::PropsBloated s;
        s.props = std::move(props);
        for (u16 k = 0; k < s.props.size(); ++k) s.ids.push_back({u16(100 + k), k});
        Bytes bytes = mapw::PropsBloatedStream(s);
        l.props = PropsLoad(kRect, u32(bytes.size()), bytes.data(), l.names.c_str(), 0);
        ASSERT_NE(l.props, nullptr);
    }
    static mapw::BloatedProp At(float x, float y, u8 flags = 0) {
        mapw::BloatedProp p;
        p.position[0] = x, p.position[1] = y, p.position[2] = 0;
        p.flags = flags;
        return p;
    }
    void Frame(Props* props, const Vec3& eye, const Vec3& target, float seconds, u32 key) {
        TArray<HHandle> list;
        PropsUpdateView(props, eye, target, 30000.0f);
        PropsAnimate(props, 0, seconds, key, &list, nullptr);
    }
};

TEST_F(PropInstances, RadiiListsAndLazyModels) {
    Layer l;
    // Cells are 1536 units: prop 0 sits 300 units into cell 6, prop 2 in cell 15.
    Make(l, {At(9216 + 300, 700), At(3000, 700, PROP_GLOBAL), At(15 * 1536 + 700, 700), At(14 * 1536 + 700, 700)});
    Props* props = l.props;
    u32 cells[4];
    PropsGetCells(props, 0, cells);
    EXPECT_EQ(cells[0], 6u);  // radius 200 without a model
    EXPECT_EQ(cells[2], 7u);
    // A view distance of 30000 reaches 14 cells: prop 2 (15 cells away) is not listed.
    u32 before = PropsModelCreateCount();
    PropsUpdateView(props, {100, 700, -100}, {5000, 700, 0}, 30000.0f);
    EXPECT_EQ(PropsVisibleList(props, 0), (std::vector<u32>{0, 3, 1}));  // the global prop last
    EXPECT_EQ(PropsVisibleList(props, 1), (std::vector<u32>{0, 3, 1}));
    EXPECT_EQ(PropsModelCreateCount(), before);  // nothing created yet
    TArray<HHandle> list;
    PropsAnimate(props, 0, 0.1f, 1, &list, nullptr);
    EXPECT_EQ(PropsModelCreateCount(), before + 3);
    EXPECT_GT(list.Count(), 0u);
    PropsGetCells(props, 0, cells);
    EXPECT_EQ(cells[0], 5u);  // re-tagged with the model's radius 400 x scale 1
    EXPECT_EQ(cells[2], 7u);
    // The global prop stays listed once per list.
    PropsUpdateView(props, {100, 700, -100}, {5000, 700, 0}, 30000.0f);
    EXPECT_EQ(PropsVisibleList(props, 0), (std::vector<u32>{0, 3, 1}));

    // A camera flight creates each prop's model once, the first time it is seen.
    for (u32 step = 0; step < 40; ++step) Frame(props, {100.0f + 1000.0f * step, 700, -100}, {100.0f + 1000.0f * step + 10, 700, 0}, 0.1f, 10 + step);
    EXPECT_EQ(PropsModelCreateCount(), before + 4);

    // Colour adjustments are shared; five zeros are an entry of their own.
    const float row[5] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f}, zeros[5] = {};
    PropsSetColourAdjust(props, 0, row);
    PropsSetColourAdjust(props, 2, row);
    EXPECT_EQ(PropsGetColourAdjustIndex(props, 0), 1u);
    EXPECT_EQ(PropsGetColourAdjustIndex(props, 2), 1u);
    PropsSetColourAdjust(props, 3, zeros);
    EXPECT_EQ(PropsGetColourAdjustIndex(props, 3), 2u);
    // Callbacks: user value 0 clears.
    PropTextureProc proc = [](void*, u32, u32) {};
    PropsSetTextureCallback(props, 1, 7, proc);
    EXPECT_EQ(PropsGetTextureCallbackIndex(props, 1), 1u);
    PropsSetTextureCallback(props, 0, 7, proc);
    EXPECT_EQ(PropsGetTextureCallbackIndex(props, 0), 1u);
    PropsSetTextureCallback(props, 1, 0, proc);
    EXPECT_EQ(PropsGetTextureCallbackIndex(props, 1), 0u);
    // Seven debug cycles return to the normal view.
    for (int k = 0; k < 7; ++k) PropsCycleDebugView(props);
    EXPECT_EQ(PropsGetDebugView(props), 6u);
}

TEST_F(PropInstances, OccludingPropsFadeOutAndBackIn) {
    Layer l;
    Make(l, {At(10000, 10000)}, 150, 100, 0);
    Props* props = l.props;
    const Vec3 eye = {10000, 9500, -100}, target = {10000, 10500, -100};
    const Vec3 aside = {12000, 9500, -100}, asideTarget = {12000, 10500, -100};
    u32 key = 1;
    auto step = [&](float dt, bool blocked) { Frame(props, blocked ? eye : aside, blocked ? target : asideTarget, dt, ++key); };
    step(0.0f, true);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(PropsGetOpacity(props, 0), 1.0f) << k;  // the 1.5 s grace
        step(0.25f, true);
    }
    EXPECT_EQ(PropsGetOpacity(props, 0), 1.0f);
    for (int k = 0; k < 3; ++k) step(0.1f, true);
    EXPECT_GT(PropsGetOpacity(props, 0), 0.3f);
    step(0.1f, true);
    EXPECT_NEAR(PropsGetOpacity(props, 0), 0.2f, 1e-5f);
    step(0.1f, true);
    EXPECT_EQ(PropsGetOpacity(props, 0), 0.2f);
    EXPECT_EQ(RequestedOpacity(props, 0), 51u);
    step(1.0f, true);
    EXPECT_EQ(PropsGetOpacity(props, 0), 0.2f);
    // Released with the timer at 0: 0.5 s of waiting, then 0.2 s to opaque.
    step(0.25f, false);
    step(0.25f, false);
    EXPECT_EQ(PropsGetOpacity(props, 0), 0.2f);
    step(0.1f, false);
    EXPECT_LT(PropsGetOpacity(props, 0), 1.0f);
    step(0.1f, false);
    EXPECT_EQ(PropsGetOpacity(props, 0), 1.0f);
    EXPECT_EQ(RequestedOpacity(props, 0), 255u);

    // Disabled fading restores full opacity.
    for (int k = 0; k < 12; ++k) step(0.25f, true);
    EXPECT_EQ(PropsGetOpacity(props, 0), 0.2f);
    PropsSetFadeEnabled(props, 0);
    for (int k = 0; k < 6; ++k) step(0.25f, true);
    EXPECT_EQ(PropsGetOpacity(props, 0), 1.0f);
}

TEST_F(PropInstances, HeightBoundsDecideWhoFades) {
    struct Case {
        float first;
        bool bounds;
        bool fades;
    };
    // Without bounds the model reports 36, 72, 0: its first height bound is 72.
    const Case cases[] = {{36.0f, true, false}, {36.5f, true, true}, {0.0f, false, true}};
    for (const Case& c : cases) {
        Layer l;
        Make(l, {At(10000, 10000)}, 150, c.first, 0, 0x2100 + u32(&c - cases), c.bounds);  // the cache keeps bounds by id
        u32 key = 1;
        for (int k = 0; k < 12; ++k) Frame(l.props, {10000, 9500, -100}, {10000, 10500, -100}, 0.25f, ++key);
        EXPECT_EQ(PropsGetOpacity(l.props, 0) < 1.0f, c.fades) << c.first;
    }
}

TEST_F(PropInstances, StaggerAndTheSecondPass) {
    Layer l;
    Make(l, {At(10000, 10000), At(10100, 10000), At(10200, 10000)});
    Props* props = l.props;
    Frame(props, {10000, 9000, -100}, {10000, 10000, 0}, 0.0f, 9);
    // Frame key 10: the stagger factors 1.05, 1.02, 1.06 for the first three props.
    std::vector<float> ages;
    for (u32 k = 0; k < 3; ++k) {
        HModel m = PropsGetModel(props, k);
        ages.push_back(float(ModelFromHandle(m)->primary.time));
        HandleClose(m);
    }
    Frame(props, {10000, 9000, -100}, {10000, 10000, 0}, 1.0f, 10);
    const float want[3] = {1.05f, 1.02f, 1.06f};
    std::vector<u32> order = PropsVisibleList(props, 0);
    ASSERT_EQ(order.size(), 3u);
    for (u32 i = 0; i < 3; ++i) {
        HModel m = PropsGetModel(props, order[i]);
        float advanced = float(ModelFromHandle(m)->primary.time) - ages[order[i]];
        HandleClose(m);
        EXPECT_NEAR(advanced / 100000.0f, want[i], 0.002f) << i;
    }
    // The reflection pass of the same frame renders with elapsed 0 (the key matches).
    HModel m = PropsGetModel(props, order[0]);
    float clock = float(ModelFromHandle(m)->primary.time);
    TArray<HHandle> list;
    PropsAnimate(props, 1, 1.0f, 10, &list, nullptr);
    EXPECT_EQ(float(ModelFromHandle(m)->primary.time), clock);
    PropsAnimate(props, 1, 1.0f, 11, &list, nullptr);
    EXPECT_GT(float(ModelFromHandle(m)->primary.time), clock);
    HandleClose(m);
}
