// The map file: loading a writer-made image, its failures and their reports,
// the dependency chunk, bloating and the progress it reports.

#include "MapKit.h"

#include "base/rtl/Riff.h"
#include "engine/map/MapLight.h"
#include "engine/map/MapVisData.h"

#include <algorithm>

namespace maptest {
namespace {

// Maps are composed with the writer, changed in a field or two, turned into bytes and handed to
// the loader, the bloat or the dependency reader. A test then judges the run by the return value,
// the captured log lines, the recorded handler calls or the bytes of the output. The log and the
// progress list grow until cleared, so a test that runs several cases clears them before a case
// and counts afterwards. A map that loads belongs to the test, which destroys it.
class MapFile : public MapFixture {};

// The image has a mission but no water. A layer with a chunk is imported and one without is still
// created, so both kinds of call must turn up in the record; their order is not looked at.
TEST_F(MapFile, ClientMapWithoutWaterLoadsWithTheCreatedLayers) {
    mapw::Map m = ClientMap();
    m.mission = mapw::Mission{};
    MapContext* map = Load(mapw::Write(m));
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->params.rect[0], -3072.0f);
    EXPECT_NE(map->terrain, nullptr);
    EXPECT_NE(map->zones, nullptr);
    EXPECT_NE(map->light, nullptr);
    EXPECT_NE(std::find(Calls().begin(), Calls().end(), "create Water"), Calls().end());
    EXPECT_NE(std::find(Calls().begin(), Calls().end(), "import Mission"), Calls().end());
    MapDestroy(map);
}

// The change is a plain function pointer, so a case can use a lambda only if it captures nothing.
// The lines are matched as substrings.
struct Failing {
    const char* name;
    void (*change)(mapw::Map&);
    std::vector<std::string> lines;  // in order
};

TEST_F(MapFile, FailuresReportTheChunk) {
    // The loader asks for the Bloated form, so a stripped map fails with the same line as a map
    // without a header. A bad header version gives two lines: first the reader's reason, then the
    // loader's name for the chunk.
    const Failing cases[] = {
        {"no header", [](mapw::Map& m) { m.header = false; },
         {"Map 'x' missing chunk 'Header Bloated Data'"}},
        {"stripped only", [](mapw::Map& m) { m.form = mapw::kFormStripped; },
         {"Map 'x' missing chunk 'Header Bloated Data'"}},
        {"header version 2", [](mapw::Map& m) { m.headerVersion = 2; },
         {"Map incorrect header version (found 2, expected 3)", "Map 'x' corrupt chunk 'Header Bloated Data'"}},
        {"no parameters", [](mapw::Map& m) { m.params.reset(); },
         {"Map 'x' missing chunk 'Map Parameters Bloated Data'"}},
        {"container type 2", [](mapw::Map& m) { m.containerType = 2; }, {"Map 'x' is not a valid riff type"}},
    };
    for (const Failing& c : cases) {
        mapw::Map m = ClientMap();
        c.change(m);
        m_log.Clear();
        EXPECT_EQ(Load(mapw::Write(m), u"x"), nullptr) << c.name;
        std::vector<std::string> lines = m_log.Lines();
        // The search resumes just behind the last match, which is what enforces the order: with
        // the first line found at index 0, the second is looked for from index 1. After a miss the
        // position stays, so later lines are still checked.
        size_t at = 0;
        for (const std::string& want : c.lines) {
            auto it = std::find_if(lines.begin() + long(at), lines.end(),
                                   [&](const std::string& l) { return l.find(want) != std::string::npos; });
            EXPECT_NE(it, lines.end()) << c.name << ": " << want;
            if (it != lines.end()) at = size_t(it - lines.begin()) + 1;
        }
    }
}

// A map cut short, inside a chunk or inside a chunk's header, is damaged:
// neither loaded as a smaller map nor converted.
TEST_F(MapFile, AMapCutShortIsCorrupt) {
    const Bytes whole = mapw::Write(ClientMap());
    // With more than 20 bytes, all three sizes below are real cuts and differ from each other: the
    // shortest of the two end cuts still keeps 16 bytes.
    ASSERT_GT(whole.size(), 20u);
    for (size_t size : {size_t(12), whole.size() - 1, whole.size() - 5}) {
        const Bytes cut(whole.begin(), whole.begin() + long(size));
        m_log.Clear();
        EXPECT_EQ(Load(cut, u"x"), nullptr) << size;
        // Counted before the bloat runs on the same cut, so that its own reports cannot add to the
        // number.
        EXPECT_EQ(m_log.Count("Map 'x' is cut off inside a chunk"), 1u) << size;
        MsProgress p{};
        TArray<u8> out;
        EXPECT_FALSE(MapBloat(u"x", u32(cut.size()), cut.data(), 0, 1, &p, &out, nullptr, 0)) << size;
    }
    // The uncut image must load, or the failures above would prove nothing about the cut.
    MapContext* map = Load(whole, u"x");
    EXPECT_NE(map, nullptr) << "the whole map loads";
    if (map) MapDestroy(map);
}

// Light's own import fails, so Light is not in the wanted list, and neither is Mission. What was
// made before it goes in reverse, from Locations back to Props.
TEST_F(MapFile, CorruptChunkDestroysEarlierLayersInReverse) {
    mapw::Map m = ClientMap();
    m.light = mapw::Lights{};
    m.light->version = 3;  // corrupt: Light comes after Locations
    EXPECT_EQ(Load(mapw::Write(m)), nullptr);
    std::vector<std::string> destroys;
    // The record also holds create and import calls. The prefix with its space is 8 characters
    // long, so the rest is the layer's name.
    for (const std::string& c : Calls())
        if (c.rfind("destroy ", 0) == 0) destroys.push_back(c.substr(8));
    const std::vector<std::string> want = {"Locations", "Environment", "Path", "Water", "Terrain",
                                           "CubeMap", "Collision", "Zones", "Props"};
    EXPECT_EQ(destroys, want);
}

// A case is tried twice: straight through the reader, then as a chunk of a whole map, where the
// reader's verdict decides which stage the loader reports.
TEST_F(MapFile, DependencyNames) {
    struct Case {
        const char* name;
        mapw::Deps deps;
        bool ok;
        const char* line;
    };
    // A name has to fit 260 units together with its closing 0: 259 + 1 fits, 260 + 1 does not.
    std::u16string n259(259, u'a'), n260(260, u'a');
    const Case cases[] = {
        {"259 units", {MAP_LAYER_WATER, {n259, u"b.tex"}}, true, nullptr},
        {"old signature", {MAP_LAYER_WATER, {u"a"}, mapw::kDepSignatureOld}, true, nullptr},
        {"260 units", {MAP_LAYER_WATER, {n260}}, false, "MapPath: Invalid filename"},
        {"bad signature", {MAP_LAYER_WATER, {u"a"}, 0x1234}, false,
         "MapPath: Invalid signature (expected 29939830, found 1234)"},
        {"version 2", {MAP_LAYER_WATER, {u"a"}, mapw::kDepSignature, 2}, false,
         "MapPath: Invalid version (found 2, expected 1)"},
        {"odd byte left", {MAP_LAYER_WATER, {u"a"}, mapw::kDepSignature, 1, {0x41}}, false,
         "MapPath: Invalid filename"},
        {"last name without its 0", {MAP_LAYER_WATER, {u"a"}, mapw::kDepSignature, 1, {0x41, 0}}, false,
         "MapPath: Invalid filename"},
    };
    for (const Case& c : cases) {
        Bytes chunk = mapw::DepsChunk(c.deps);
        TArray<char16_t> names;
        // An entry that was there before the read. After a failure it must be the only one left,
        // even where a good name came before the damaged end.
        names.Add(u'z');
        m_log.Clear();
        EXPECT_EQ(MapDependenciesRead(u32(chunk.size()), chunk.data(), &names), c.ok) << c.name;
        if (!c.ok) {
            EXPECT_EQ(names.Count(), 1u) << c.name;
            // Checked before the map is loaded below, since that load reads the same dependency
            // chunk again.
            EXPECT_EQ(m_log.Count(c.line), 1u) << c.name;
        }
        // A dependency-only layer reaches the loader too.
        mapw::Map m = ClientMap();
        m.deps = {c.deps};
        MapContext* map = Load(mapw::Write(m), u"x");
        // The map is null either way, so the log line tells the two outcomes apart: good names get
        // as far as the layer's data, bad ones stop at its dependencies.
        if (c.ok) {
            // The Water stand-in treats null data as an empty stream: corrupt.
            EXPECT_EQ(map, nullptr) << c.name;
            EXPECT_EQ(m_log.Count("Map 'x' corrupt chunk 'Water Bloated Data'"), 1u) << c.name;
        } else {
            EXPECT_EQ(map, nullptr) << c.name;
            EXPECT_EQ(m_log.Count("Map 'x' corrupt chunk 'Water Bloated Dependencies'"), 1u) << c.name;
        }
    }
}

// Writes the new name with its closing 0 into the caller's buffer. The prefix takes 4 units, so a
// name may have at most 255: 4 + 255 + 1 = 260. The user value 7 must arrive as it was given to
// the bloat.
const char16_t* Rename(const char16_t* name, u32 capacity, char16_t* buffer, uintptr_t user) {
    EXPECT_EQ(capacity, 260u);
    EXPECT_EQ(user, uintptr_t(7));
    std::u16string renamed = u"new/" + std::u16string(name);
    std::copy(renamed.begin(), renamed.end(), buffer);
    buffer[renamed.size()] = 0;
    return buffer;
}

TEST_F(MapFile, BloatCopiesLayersWithoutHandlersAndRenamesTheirNames) {
    mapw::Map m = ClientMap();
    m.form = mapw::kFormStripped;
    m.mission = mapw::Mission{};
    m.mission->list1 = {{100, 200, 0x7F, 9}};
    m.light = mapw::Lights{};
    m.light->lights = {{1, 2, 3, 10, 20, 1, 2, 3, 128}};
    m.chunks = {{mapw::DataId(MAP_LAYER_WATER, mapw::kFormStripped), {1, 2, 3, 4, 5}},
                {mapw::DataId(MAP_LAYER_TERRAIN, mapw::kFormStripped), TerrainBody()}};
    m.deps = {{MAP_LAYER_WATER, {u"a.tex", u"b.tex"}, mapw::kDepSignatureOld}};
    Bytes stripped = mapw::Write(m);
    TArray<u8> out;
    MsProgress p;
    MsProgressInit(&p, nullptr, 0);
    ASSERT_TRUE(MapBloat(u"x", u32(stripped.size()), stripped.data(), 0, MAP_FORM_BLOATED, &p, &out, Rename, 7));

    HRiff in = RiffOpen(RIFF_IN_PLACE, u32(stripped.size()), stripped.data());
    HRiff bloated = RiffOpen(RIFF_IN_PLACE, out.Count(), out.Ptr());
    EXPECT_EQ(RiffGetType(out.Count(), out.Ptr()), 3u);
    // A copied layer keeps its bytes, and only the form in its chunk id changes from 1 to 2. The
    // chunks are released before the handles are closed.
    for (u32 layer : {0u, 6u, 7u, 12u, 15u}) {
        u32 a = 0, b = 0;
        const u8* src = static_cast<const u8*>(RiffGetChunk(in, MapChunkId(layer, 1), &a));
        const u8* dst = static_cast<const u8*>(RiffGetChunk(bloated, MapChunkId(layer, 2), &b));
        ASSERT_NE(dst, nullptr) << layer;
        EXPECT_EQ(Bytes(src, src + a), Bytes(dst, dst + b)) << layer;
        RiffReleaseChunk(in, MapChunkId(layer, 1));
        RiffReleaseChunk(bloated, MapChunkId(layer, 2));
    }
    u32 depSize = 0;
    const u8* dep = static_cast<const u8*>(RiffGetChunk(bloated, MapDepChunkId(MAP_LAYER_WATER, 2), &depSize));
    ASSERT_NE(dep, nullptr);
    Bytes want = mapw::DepsChunk({MAP_LAYER_WATER, {u"new/a.tex", u"new/b.tex"}});
    EXPECT_EQ(Bytes(dep, dep + depSize), want);  // rewritten with the current signature
    RiffReleaseChunk(bloated, MapDepChunkId(MAP_LAYER_WATER, 2));
    // The terrain is bloated into its expanded form.
    u32 terrainSize = 0;
    const u8* terrain = static_cast<const u8*>(RiffGetChunk(bloated, MapChunkId(MAP_LAYER_TERRAIN, 2), &terrainSize));
    ASSERT_NE(terrain, nullptr);
    const Bytes body = TerrainBody();
    // The expected bytes come from a direct terrain bloat, so this rectangle must equal the map's
    // default one. Its side of 6144 is 64 cells of 96, the size of the terrain body.
    const float rect[4] = {-3072, -3072, 3072, 3072};
    TArray<u8> expanded;
    // The map's bloat has already moved this progress on, so it starts over.
    MsProgressInit(&p, nullptr, 0);
    ASSERT_EQ(TrnBloat(rect, u32(body.size()), body.data(), &p, &expanded), 1u);
    EXPECT_EQ(Bytes(terrain, terrain + terrainSize), Bytes(expanded.begin(), expanded.end()));
    RiffReleaseChunk(bloated, MapChunkId(MAP_LAYER_TERRAIN, 2));
    HandleClose(bloated);
    HandleClose(in);
    // The bloat mark of the current generation ends the image.
    EXPECT_EQ(MapBloatGenerationOf(out.Count(), out.Ptr()), kMapBloatGeneration);
    // The writer adds no mark, and an image without one counts as generation 0.
    EXPECT_EQ(MapBloatGenerationOf(u32(stripped.size()), stripped.data()), 0u);
}

// The callback is a plain function, so its values gather here. Clear the list before each run that
// is to be counted.
std::vector<float> g_progress;
void Progress(int, uintptr_t, float v) {
    g_progress.push_back(v);
}

TEST_F(MapFile, ProgressStepsByEntryAndTheTerrainSplitsItsStage) {
    mapw::Map m = ClientMap();
    Bytes image = mapw::Write(m);
    MsProgress p;
    MsProgressInit(&p, Progress, 0);
    g_progress.clear();
    // Calls the loader directly because the kit's helper passes no callback.
    MapContext* map = MapLoadImage(0, u"x", 0, u32(image.size()), image.data(), &p);
    ASSERT_NE(map, nullptr);
    MapDestroy(map);
    ASSERT_EQ(g_progress.size(), 19u);
    // Entries without a chunk step too: the first report is 1/19 and the last is 1.
    for (u32 k = 0; k < 19; ++k) EXPECT_NEAR(g_progress[k], float(k + 1) / 19.0f, 1e-5f) << k;

    m.form = mapw::kFormStripped;
    m.chunks = {{mapw::DataId(MAP_LAYER_TERRAIN, 1), TerrainBody()}};
    Bytes stripped = mapw::Write(m);
    MsProgressInit(&p, Progress, 0);
    g_progress.clear();
    TArray<u8> out;
    ASSERT_TRUE(MapBloat(u"x", u32(stripped.size()), stripped.data(), 0, 2, &p, &out, nullptr, 0));
    // Terrain is the seventh entry: two half stages, then its own end. The
    // bloat's eleven stages fill 0.92 of the first half, the import's eleven
    // 1.04 of the second.
    ASSERT_EQ(g_progress.size(), 43u);
    EXPECT_NEAR(g_progress[16], (6.0f + 0.46f) / 19.0f, 1e-5f);
    EXPECT_NEAR(g_progress[17], 6.5f / 19.0f, 1e-5f);
    // Eleven import stages fill 1.04 of a half, or 0.52 of the entry, so this value lies just past
    // the entry's end and the next report steps back to 7/19.
    EXPECT_NEAR(g_progress[28], (6.5f + 0.52f) / 19.0f, 1e-5f);
    EXPECT_NEAR(g_progress[29], 7.0f / 19.0f, 1e-5f);
    EXPECT_NEAR(g_progress[30], 7.0f / 19.0f, 1e-5f);
}

}  // namespace
}  // namespace maptest
