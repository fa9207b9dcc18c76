// The performance display on the Direct3D 8 back end: graphs made from the
// core's description, samples clamped into the area, paging and toggles.

#include "graphics/d3d8/DxKit.h"
#include "graphics/d3d9/Dx9PerfHud.h"

using namespace dx8kit;

namespace {

// Last mask passed to SetMask, compared with the graph's own mask after the key presses.
u32 gMaskSet = 0;
// Describes each graph as two series over the range 0 to 100, with two toggles and no bit set. The
// arrays are static because the caller receives pointers to them that are used after this function
// returns.
void GraphData(u32 id, const char16_t** name, u32* count, const char16_t* const** names, const u32** colors,
               const float** range, u32* toggleCount, const char16_t* const** toggles, u32* mask) {
    static const char16_t* kNames[] = {u"fps", u"draws"};
    static const u32 kColors[] = {0xFFFF0000, 0xFF00FF00};
    static const float kRange[] = {0, 100};
    *name = u"Frame";
    *count = id == 9 ? 0 : 2;  // graph 9 has no series
    *names = kNames;
    *colors = kColors;
    *range = kRange;
    *toggleCount = 2;
    *toggles = kNames;
    *mask = 0;
}
void SetMask(u32, u32 mask) {
    gMaskSet = mask;
}

class DxPerfHudTest : public DxKit {
protected:
    // The graph callbacks are added after the base class has created the device, so the table is
    // copied into gCallbacks again before the display is switched on.
    void SetUp() override {
        DxKit::SetUp();
        table.GrPerfGraphGetData = GraphData;
        table.GrPerfGraphSetMask = SetMask;
        IDx8::gCallbacks = table;
        GrDdiPerfHudEnable on = GrDdiMake<GrDdiPerfHudEnable>();
        on.on = 1;
        ASSERT_EQ(Send8(on), u32(DDI_OK));
        ASSERT_TRUE(d->perfHud);
    }
    // Sends one value for each of the two series; the command must succeed even for a graph that
    // isn't made.
    void Sample(u32 id, float a, float b) {
        const float values[2] = {a, b};
        GrDdiPerfHud s = GrDdiMake<GrDdiPerfHud>();
        s.graphId = id;
        s.values = values;
        ASSERT_EQ(Send8(s), u32(DDI_OK));
    }
};

TEST_F(DxPerfHudTest, SamplesAreClampedIntoTheGraphArea) {
    Sample(3, 0, 0);
    Sample(9, 0, 0);
    ASSERT_GT(d->perfHud->graphs.size(), 9u);
    EXPECT_EQ(d->perfHud->graphs[9], nullptr) << "a graph without series is not made";
    IDx9::DxPerfGraph* g = d->perfHud->graphs[3];
    ASSERT_TRUE(g);
    // Graph 9 was sampled after graph 3, so finding 3 as the last id shows that graph 9 registered
    // none.
    EXPECT_EQ(gIdBits.back(), (std::pair<u32, u32>{GR_ID_PERF_GRAPH, 3}));
    DxPerfGraphLayout(g, 1024, 768);
    EXPECT_EQ(std::vector<float>({g->rect.left, g->rect.top, g->rect.right, g->rect.bottom}),
              std::vector<float>({4, 154, 836, 614}));
    EXPECT_EQ(g->points[0].size(), 416u);
    // Both values leave the range 0 to 100: -50 stops at the bottom edge, 614, and 250 at the top
    // edge, 154.
    Sample(3, -50, 250);
    EXPECT_EQ(g->points[0][0].y, 614.0f);
    EXPECT_EQ(g->points[1][0].y, 154.0f);
    // Drawing over a frame leaves the device as the draw path expects.
    DxPerfHudDraw(d);
    EXPECT_EQ(d->drawState.depthEnable, 0u);
}

TEST_F(DxPerfHudTest, TabKeepsTheOnlyPageAndLettersWrapAroundTheToggles) {
    Sample(3, 0, 0);
    DxPerfHudNextPage(d, 0);
    EXPECT_EQ(d->perfHud->selected, 3u);
    DxPerfHudNextPage(d, 1);
    EXPECT_EQ(d->perfHud->selected, 3u);
    // The masks fit digits counting from 0 and letters from 10: 'b' is 11 and sets 0x800, while
    // 'x' is 33, wraps at 32 bits and sets bit 1. '?' changes nothing.
    const struct {
        char key;
        u32 mask;
    } rows[] = {{'0', 0x1}, {'b', 0x801}, {'x', 0x803}, {'?', 0x803}};
    for (const auto& row : rows) {
        DxPerfHudToggle(d, u32(row.key));
        EXPECT_EQ(d->perfHud->graphs[3]->toggleMask, row.mask) << row.key;
    }
    EXPECT_EQ(gMaskSet, 0x803u);
    // Releasing the shown graph leaves no page.
    GrDdiReleaseObject rel = GrDdiMake<GrDdiReleaseObject>();
    rel.idType = GR_ID_PERF_GRAPH;
    rel.id = 3;
    EXPECT_EQ(Send8(rel), u32(DDI_OK));
    EXPECT_EQ(d->perfHud->graphs[3], nullptr);
}

}  // namespace
