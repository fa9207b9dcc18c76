// The performance display of the Direct3D 9 back end on the software device:
// graphs fed by samples, their layout, text textures, keys and drawing.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "Dx9Kit.h"
#include "graphics/core/GrId.h"
#include "graphics/d3d9/Dx9PerfHud.h"
#include "host/gpu/GpuDiag.h"
#include "host/gpu/GpuResources.h"
#include "host/win/HostDisplay.h"

using namespace host;
using namespace IDx9;

namespace {

constexpr u32 kDev = 1;

struct FakeGraph {
    std::u16string name = u"Frame";
    std::vector<const char16_t*> series{u"ms", u"draws"};
    std::vector<u32> colors{0xFFFF0000, 0xFF00FF00};
    float range[2] = {0, 100};
    std::vector<const char16_t*> toggles{u"vsync", u"fog"};
    u32 mask = 0;
};
// Tests register a default graph just by indexing, as in gGraphs[2]. Map nodes do not move, so
// adding a graph leaves the pointers GraphData handed out for others valid.
std::map<u32, FakeGraph> gGraphs;
// Calls the back end made to the core, in order: (graph id, mask) and (id type, id).
std::vector<std::pair<u32, u32>> gMasks, gBits;

// Both counts are zeroed before the lookup, so an unknown id looks like a graph without series.
// The remaining outputs are then left unset and must not be read.
void GraphData(u32 id, const char16_t** name, u32* count, const char16_t* const** names, const u32** colors,
               const float** range, u32* toggleCount, const char16_t* const** toggleNames, u32* mask) {
    auto it = gGraphs.find(id);
    *count = 0;
    *toggleCount = 0;
    if (it == gGraphs.end()) return;
    FakeGraph& g = it->second;
    *name = g.name.c_str();
    *count = u32(g.series.size());
    *names = g.series.data();
    *colors = g.colors.data();
    *range = g.range;
    *toggleCount = u32(g.toggles.size());
    *toggleNames = g.toggles.data();
    *mask = g.mask;
}
void SetMask(u32 id, u32 mask) { gMasks.push_back({id, mask}); }
void IdSetBit(u32, u32 type, u32 id) { gBits.push_back({type, id}); }

// Handles what InjectVk queued. It stops at an empty queue or after 64 messages, so a handler that
// keeps posting cannot hang the test; quit messages are dropped.
void Pump() {
    Msg m;
    for (int i = 0; i < 64 && MsgPeek(m, true); i++) {
        if (m.msg == MsgQuit) continue;
        MsgTranslate(m);
        MsgDispatch(m);
    }
}

class Dx9PerfHudTest : public ::testing::Test {
protected:
    void SetUp() override {
        Dx9PrepareTestHost();
        // These globals outlive the fixture, so graphs and recorded calls would otherwise leak
        // into the next test.
        gGraphs.clear();
        gMasks.clear();
        gBits.clear();
        table = core.Table();
        // Table() leaves these three entries null, so they are filled in before the create command
        // passes the table on.
        table.GrPerfGraphGetData = GraphData;
        table.GrPerfGraphSetMask = SetMask;
        table.GrIdSetBit = IdSetBit;
        core.Set(2, 6, 0), core.Set(2, 7, 0), core.Set(2, 10, 800), core.Set(2, 11, 600);
        GrDdiCreateDevice c = GrDdiMake<GrDdiCreateDevice>();
        c.callbacks = &table;
        ASSERT_EQ(Send(kDev, c), u32(DDI_OK));
        GrDdiReset r = GrDdiMake<GrDdiReset>();
        r.dirtyFlags = 0xFFFFFFFF;
        ASSERT_EQ(Send(kDev, r), u32(DDI_OK));
        d = DeviceRecord(kDev);
        ASSERT_TRUE(d && d->device);
    }
    void TearDown() override {
        Dx9CloseTestDevice(kDev);
    }
    u32 Enable(u32 on) {
        GrDdiPerfHudEnable e = GrDdiMake<GrDdiPerfHudEnable>();
        e.on = on;
        return Send(kDev, e);
    }
    // Null values create the graph on its first call without adding a point. Otherwise values must
    // hold one float per series.
    void Sample(u32 id, const float* values) {
        GrDdiPerfHud s = GrDdiMake<GrDdiPerfHud>();
        s.graphId = id;
        s.values = values;
        EXPECT_EQ(Send(kDev, s), u32(DDI_OK));
    }
    void Release(u32 id) {
        GrDdiReleaseObject r = GrDdiMake<GrDdiReleaseObject>();
        r.idType = GR_ID_PERF_GRAPH;
        r.id = id;
        EXPECT_EQ(Send(kDev, r), u32(DDI_OK));
    }
    // The graphs are indexed directly by id, so the vector can have empty slots. Null covers a
    // missing display, an id past the end and an empty slot alike.
    DxPerfGraph* Graph(u32 id) {
        return d->perfHud && id < d->perfHud->graphs.size() ? d->perfHud->graphs[id] : nullptr;
    }
    // The picture presented, as 0xRRGGBB by row.
    std::vector<u32> Frame(u32 clearColor) {
        GrDdiClear c = GrDdiMake<GrDdiClear>();
        c.flags = DDI_CLEAR_TARGET;
        c.color = clearColor;
        EXPECT_EQ(Send(kDev, c), u32(DDI_OK));
        ReadBack rb;
        EXPECT_EQ(Send(kDev, ReadPixelsCommand(&rb)), u32(DDI_OK));
        // Drops the alpha byte so that tests can compare plain 0xRRGGBB values.
        for (u32& p : rb.pixels) p &= 0xFFFFFF;
        return rb.pixels;
    }

    Dx9Core core;
    GrDdiCallbacks table{};
    DxDevice* d = nullptr;
};

}  // namespace

TEST_F(Dx9PerfHudTest, EnablingNeedsADeviceThatIsNotLost) {
    EXPECT_EQ(Send(7, GrDdiMake<GrDdiPerfHudEnable>()), u32(DDI_NO_DEVICE));
    // The flag is forced by hand and must go back to 0 before the Enable calls below, which go
    // through the executor.
    d->lost = 1;
    // The executor reports a lost device as 0; the command's own answer is 2.
    GrDdiPerfHudEnable on = GrDdiMake<GrDdiPerfHudEnable>();
    on.on = 1;
    EXPECT_EQ(Dx9PerfHudEnableCommand(d, &on), u32(DDI_DEVICE_LOST));
    EXPECT_EQ(d->perfHud, nullptr);
    d->lost = 0;
    EXPECT_EQ(Enable(0), u32(DDI_OK));
    EXPECT_EQ(d->perfHud, nullptr);  // off does not create it
    EXPECT_EQ(Enable(1), u32(DDI_OK));
    ASSERT_TRUE(d->perfHud);
    EXPECT_EQ(d->perfHud->visible, 1u);
    EXPECT_EQ(Enable(0), u32(DDI_OK));
    ASSERT_TRUE(d->perfHud);  // survives disabling
    EXPECT_EQ(d->perfHud->visible, 0u);
}

TEST_F(Dx9PerfHudTest, TextTexturesAreWhiteWithTheGlyphsAsAlphaAndPowerOfTwoHigh) {
    // Lines are 16 pixels high and the total rounds up to a power of two: 3 lines need 48 and get
    // 64, 5 need 80 and get 128, 10 need 160 and get 256.
    struct Case {
        u32 lines, height;
    } cases[] = {{1, 16}, {3, 64}, {4, 64}, {5, 128}, {10, 256}};
    for (const Case& c : cases) {
        std::vector<const char16_t*> lines(c.lines, u"Wg 42");
        GpuTexture* t = Dx9PerfTextTexture(d->device, lines);
        ASSERT_TRUE(t) << c.lines;
        GpuSurfaceDesc desc;
        ASSERT_EQ(t->getLevelDesc(0, desc), GpuStatus::Ok);
        EXPECT_EQ(desc.width, 128u);
        EXPECT_EQ(desc.height, c.height) << c.lines;
        EXPECT_EQ(t->levelCount(), 1u);
        GpuLockedRect lr;
        ASSERT_EQ(t->lockRect(0, lr, nullptr, 0), GpuStatus::Ok);
        u32 inked = 0, belowText = 0;
        for (u32 y = 0; y < desc.height; ++y)
            for (u32 x = 0; x < 128; ++x) {
                // Rows are stepped by the locked pitch in bytes, which need not equal 128 * 4.
                const u32 texel = reinterpret_cast<const u32*>(static_cast<u8*>(lr.bits) + y * u32(lr.pitch))[x];
                EXPECT_EQ(texel & 0xFFFFFF, 0xFFFFFFu);
                // Counts texels with any alpha. Rows from 16 * lines down are padding, so for 3
                // lines rows 48 to 63 must be fully transparent.
                if (texel >> 24) (y < 16 * c.lines ? inked : belowText)++;
            }
        t->unlockRect(0);
        // A loose lower bound, so the test does not depend on exact glyph shapes.
        EXPECT_GT(inked, 20u * c.lines);
        EXPECT_EQ(belowText, 0u);
        t->release();
    }
}

TEST_F(Dx9PerfHudTest, AGraphWithoutSeriesCreatesNothing) {
    ASSERT_EQ(Enable(1), u32(DDI_OK));
    // Graph 3 is known but has no series, while graph 4 is missing from the map. GraphData reports
    // a count of 0 for both.
    gGraphs[3].series.clear();
    gGraphs[3].colors.clear();
    Sample(3, nullptr);
    Sample(4, nullptr);  // unknown to the core
    EXPECT_EQ(Graph(3), nullptr);
    EXPECT_EQ(Graph(4), nullptr);
    EXPECT_TRUE(gBits.empty());
}

TEST_F(Dx9PerfHudTest, SamplesBeforeTheDisplayExistsAreIgnored) {
    gGraphs[2];
    const float v[2] = {1, 2};
    Sample(2, v);
    EXPECT_EQ(d->perfHud, nullptr);
}

TEST_F(Dx9PerfHudTest, LayoutOn800By600) {
    ASSERT_EQ(Enable(1), u32(DDI_OK));
    gGraphs[2];
    Sample(2, nullptr);
    DxPerfGraph* g = Graph(2);
    ASSERT_TRUE(g);
    EXPECT_EQ(gBits, (std::vector<std::pair<u32, u32>>{{GR_ID_PERF_GRAPH, 2}}));
    // Called directly, so the geometry can be checked without drawing a frame.
    Dx9PerfHudLayout(d, g, 800, 600);
    EXPECT_EQ(g->rect.left, 4);
    // The 304 points fit a step of two pixels from 4: the last lies at 4 + 2 * 303 = 610 and the
    // right edge at 4 + 2 * 304 = 612.
    EXPECT_EQ(g->rect.right, 612);
    EXPECT_EQ(g->rect.top, 120);
    EXPECT_EQ(g->rect.bottom, 480);
    ASSERT_EQ(g->points.size(), 2u);
    ASSERT_EQ(g->points[1].size(), 304u);
    EXPECT_EQ(g->points[1][303].x, 610);
    EXPECT_EQ(g->points[1][0].y, 480);
    // Nine lines of two vertices. The graph is 360 high, so a tenth is 36: the first line is at
    // 120 + 36 = 156 and the last at 120 + 9 * 36 = 444.
    ASSERT_EQ(g->grid.size(), 18u);
    EXPECT_EQ(g->grid[0].y, 156);
    EXPECT_EQ(g->grid[0].x, 5);
    EXPECT_EQ(g->grid[17].y, 444);
    EXPECT_EQ(g->grid[17].color, 0xFF7F7F7Fu);
    EXPECT_EQ(g->legendRect.left, 676);
    EXPECT_EQ(g->legendRect.right, 796);
    // Two series at 16 pixels a line: 120 + 32 = 152.
    EXPECT_EQ(g->legendRect.bottom, 152);
    EXPECT_EQ(g->toggleRect.top, 172);
    EXPECT_EQ(g->toggleRect.bottom, 212);
    // Six vertices make one quad, so two series give 12 and index 6 is the first vertex of the
    // second series.
    EXPECT_EQ(g->legendQuads.size(), 12u);
    EXPECT_EQ(g->legendQuads[6].color, 0xFF00FF00u);
    EXPECT_EQ(g->labelQuads.size(), 60u);
    EXPECT_EQ(g->titleQuads.size(), 18u);  // the graph's name, "Legend" and "Toggles"
    EXPECT_EQ(g->toggleQuads.size(), 12u);
    // Both toggles off: two grey outlines of four lines each.
    EXPECT_EQ(g->toggleBoxes.size(), 16u);
    EXPECT_EQ(g->toggleBoxes[0].color, 0xFFC0C0C0u);
    gGraphs[5].toggles.clear();
    Sample(5, nullptr);
    Dx9PerfHudLayout(d, Graph(5), 800, 600);
    // Without toggles the "Toggles" title goes too, leaving two quads of six vertices.
    EXPECT_EQ(Graph(5)->titleQuads.size(), 12u);
    EXPECT_TRUE(Graph(5)->toggleQuads.empty());
}

TEST_F(Dx9PerfHudTest, SamplesOutsideTheRangeDrawOnTheBottomOrTopLine) {
    ASSERT_EQ(Enable(1), u32(DDI_OK));
    gGraphs[2].range[0] = 10;
    gGraphs[2].range[1] = 110;
    Sample(2, nullptr);
    DxPerfGraph* g = Graph(2);
    ASSERT_TRUE(g);
    const float early[2] = {60, 60};
    Sample(2, early);  // no layout yet: nothing moves
    EXPECT_EQ(g->writePos, 0u);
    Dx9PerfHudLayout(d, g, 800, 600);
    // The range 10 to 110 spans y 480 to 120, or 3.6 pixels a unit, so 60 lands at 480 - 50 * 3.6
    // = 300. Values beyond either end are clamped, and NAN, which fails every ordered comparison,
    // must come out on the bottom line.
    struct Case {
        float value, y;
    } cases[] = {{-50, 480}, {10, 480}, {60, 300}, {110, 120}, {1e9f, 120}, {NAN, 480}};
    for (u32 i = 0; i < std::size(cases); ++i) {
        // The second series stays at 0, below the range's low end of 10, so its points stay at
        // 480.
        const float v[2] = {cases[i].value, 0};
        Sample(2, v);
        EXPECT_EQ(g->points[0][i].y, cases[i].y) << cases[i].value;
        EXPECT_EQ(g->points[1][i].y, 480);
    }
    EXPECT_EQ(g->writePos, u32(std::size(cases)));
    // 303 is the last of the 304 slots, so one more sample must bring the position back to 0.
    g->writePos = 303;
    Sample(2, early);
    EXPECT_EQ(g->writePos, 0u);  // wraps: the newest sample overwrites the oldest
}

TEST_F(Dx9PerfHudTest, SelectionSkipsEmptyEntriesAndFollowsReleases) {
    ASSERT_EQ(Enable(1), u32(DDI_OK));
    for (u32 id : {2u, 5u, 9u}) {
        gGraphs[id];
        Sample(id, nullptr);
    }
    DxPerfHud* hud = d->perfHud;
    // Creating graphs selects none of them; 0 means no selection.
    EXPECT_EQ(hud->selected, 0u);
    // Forward steps visit 2, 5 and 9 and wrap to 2; backward steps then wrap to 9 and reach 5,
    // which the releases below start from.
    struct Step {
        u32 backwards, selected;
    } steps[] = {{0, 2}, {0, 5}, {0, 9}, {0, 2}, {1, 9}, {1, 5}};
    for (const Step& s : steps) {
        DxPerfHudSelect(hud, s.backwards);
        EXPECT_EQ(hud->selected, s.selected);
    }
    // Releasing the selected graph moves the selection forward to the next one present, here from
    // 5 to 9.
    Release(5);
    EXPECT_EQ(hud->selected, 9u);
    Release(9);
    EXPECT_EQ(hud->selected, 2u);  // wrapped past the end
    Release(7);                    // no such graph
    Release(2);
    EXPECT_EQ(hud->selected, 0u);
    // With no graph left the search must still end, and leave 0 selected.
    DxPerfHudSelect(hud, 0);
    EXPECT_EQ(hud->selected, 0u);
}

TEST_F(Dx9PerfHudTest, TabAndAltKeysOfTheDeviceWindow) {
    ASSERT_EQ(Enable(1), u32(DDI_OK));
    for (u32 id : {2u, 5u}) {
        gGraphs[id];
        Sample(id, nullptr);
    }
    const WinId win = d->window;
    ASSERT_TRUE(win);
    // WinSend has its effect before it returns, so it needs no Pump, unlike the injected keys
    // below.
    WinSend(win, MsgSysChar, '3', 0);  // no graph selected yet: nothing
    EXPECT_TRUE(gMasks.empty());
    InjectVk(win, KeyTab, true);
    InjectVk(win, KeyTab, false);
    Pump();
    EXPECT_EQ(d->perfHud->selected, 2u);
    InjectVk(win, KeyTab, true);
    Pump();
    EXPECT_EQ(d->perfHud->selected, 5u);
    InjectVk(win, KeyShift, true);
    InjectVk(win, KeyTab, true);
    InjectVk(win, KeyShift, false);
    Pump();
    EXPECT_EQ(d->perfHud->selected, 2u);
    struct Key {
        // Digits flip bits 0 to 9 and small letters the bits from 10 up, so 'a' is bit 10 (0x400)
        // and 'v' is bit 31. The second '3' clears 0x8 again, turning 0x409 into 0x401. 'w' would
        // be bit 32 and 'A' is not a small letter, so both leave the mask alone.
        u32 character, mask;
    } keys[] = {{'3', 0x8}, {'0', 0x9}, {'a', 0x409}, {'3', 0x401}, {'v', 0x80000401}, {'w', 0x80000401},
                {'z', 0x80000401}, {'A', 0x80000401}};
    for (const Key& k : keys) {
        WinSend(win, MsgSysChar, k.character, 0);
        EXPECT_EQ(Graph(2)->toggleMask, k.mask) << char(k.character);
    }
    // Each flip goes to the core; keys naming no toggle bit do not.
    EXPECT_EQ(gMasks.size(), 5u);
    EXPECT_EQ(gMasks.back(), (std::pair<u32, u32>{2, 0x80000401}));
    EXPECT_EQ(Graph(2)->togglesDirty, 1u);
    // Only the selected graph takes the keys.
    EXPECT_EQ(Graph(5)->toggleMask, 0u);
}

TEST_F(Dx9PerfHudTest, TheSelectedGraphIsDrawnOverTheFrameWhileVisible) {
    ASSERT_EQ(Enable(1), u32(DDI_OK));
    gGraphs[2].toggles.clear();
    gGraphs[2].colors = {0xFF00FFFF, 0xFFFF00FF};
    Sample(2, nullptr);
    // This frame has to come before the samples, because a graph without a layout ignores them.
    std::vector<u32> frame = Frame(0x000010);  // lays the graph out on its first draw
    ASSERT_EQ(frame.size(), 800u * 600u);
    DxPerfGraph* g = Graph(2);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->layoutWidth, 800u);
    EXPECT_TRUE(g->labels);
    // 100 is the top of the default range and 0 the bottom, so the two series run along y 120 and
    // y 480.
    const float top[2] = {100, 0};
    for (int i = 0; i < 10; ++i) Sample(2, top);
    frame = Frame(0x000010);
    auto at = [&](u32 x, u32 y) { return frame[y * 800 + x]; };
    EXPECT_EQ(at(300, 156), 0x7F7F7Fu);  // the first grid line
    EXPECT_EQ(at(300, 150), 0x000010u);
    // Ten samples fill points 0 to 9, at x 4 to 22, and x 8 is point 2. At x 300 no sample has
    // arrived yet, so the second series shows its starting position there.
    EXPECT_EQ(at(8, 120), 0x00FFFFu);    // the first series along the top after ten samples
    EXPECT_EQ(at(300, 480), 0xFF00FFu);  // the second still on the bottom line
    // The legend and titles are text: some pixels of their rows differ from the clear colour.
    u32 legendInk = 0;
    for (u32 y = 120; y < 152; ++y)
        for (u32 x = 676; x < 796; ++x) legendInk += at(x, y) != 0x000010u;
    EXPECT_GT(legendInk, 20u);
    // Hiding keeps the graph but stops the drawing, so the grid pixel shows the clear colour
    // again.
    ASSERT_EQ(Enable(0), u32(DDI_OK));
    frame = Frame(0x000010);
    EXPECT_EQ(at(300, 156), 0x000010u);
}

TEST_F(Dx9PerfHudTest, TeardownReleasesTheDisplayAndItsTextures) {
    ASSERT_EQ(Enable(1), u32(DDI_OK));
    gGraphs[2];
    Sample(2, nullptr);
    // Drawing once lays the graph out and creates its text textures, so the destroy meets a
    // display in full use.
    Frame(0);
    // TearDown later finds no record for the device and sends no second destroy.
    Send(kDev, GrDdiMake<GrDdiDestroyDevice>());
    EXPECT_EQ(DeviceRecord(kDev), nullptr);
}
