/*
 * Checks how the visible frames become an ordered list of draw commands, and how that list is
 * replayed, rebuilt and cut down as frames change. Painter frames supply models marked with their
 * frame and layer; Draw returns what reached the fake device, and the tests compare its order,
 * batches, viewports and alpha. The same order serves hit testing, read from its end.
 */
#include "frames/FrDrawTest.h"
#include "net/LogCapture.h"

namespace kvtest {
namespace {

class CacheTest : public DrawTest {
protected:
    // A root with two panels in one layer, each with a child, and two
    // top-level windows.
    void Scene() {
        // Creation order matters: frames that are otherwise equal are drawn in the order they were
        // made, and the expected lists rely on it.
        a = Painter(0, 0, 0, 300, 300);
        b = Painter(0, 400, 0, 300, 300);
        a1 = Painter(a, 10, 10, 50, 50);
        b1 = Painter(b, 10, 10, 50, 50);
        t1 = Painter(0, 100, 400, 200, 200, 1, FR_STYLE_TOPLEVEL);
        t2 = Painter(0, 500, 400, 200, 200, 1, FR_STYLE_TOPLEVEL);
    }
    // A model's owner number is its frame id times 100 plus its layer, so dividing by 100 leaves
    // the frame: 301 gives frame 3. Batches are flattened, so only the drawing order is compared.
    std::vector<u32> Owners(const std::vector<FakeGr::Render>& renders) {
        std::vector<u32> out;
        for (const auto& batch : Batches(renders))
            for (u32 o : batch) out.push_back(o / 100);
        return out;
    }
    u32 a = 0, b = 0, a1 = 0, b1 = 0, t1 = 0, t2 = 0;
};

TEST_F(CacheTest, PanelsOfOneLayerComeBeforeTheirChildrenAndTopLevelFramesLast) {
    Scene();
    EXPECT_EQ(Owners(Draw()), (std::vector<u32>{a, b, a1, b1, t1, t2}));
    // Despite its name this call changes the order: t1 moves behind t2 in the list and so is drawn
    // on top.
    FrameGetTopLevel(t1);
    EXPECT_EQ(Owners(Draw()), (std::vector<u32>{a, b, a1, b1, t2, t1}));
    u32 count = 0;
    FrFrame* const* list = FrCacheGetDrawList(&count);
    ASSERT_GE(count, 1u);
    EXPECT_EQ(list[count - 1], FrFrameFromId(t1)) << "hit first";
    // The panels share one draw number, which is why a1 comes after b and not straight after its
    // own parent.
    EXPECT_EQ(FrCacheGetDrawNumber(FrFrameFromId(a)), FrCacheGetDrawNumber(FrFrameFromId(b)));
}

TEST_F(CacheTest, ModelsReachTheDeviceInRootUnitsWithTheirAlpha) {
    Scene();
    FrameSetAlpha(a, 0.5f);
    // The rectangle is relative to the parent: with b at x 400, b1 spans 420 to 460 across and 30
    // to 80 down. Alpha 0.5 becomes 128 of 255, and a1 takes it over from a.
    FrameSetRect(b1, {20, 30}, {40, 50});
    const auto renders = Draw();
    struct Expected {
        u32 frame;
        FrRectF rect;
        u32 alpha;
    };
    const Expected expected[] = {
        {a, {0, 0, 300, 300}, 128},     {b, {400, 0, 700, 300}, 255},
        {a1, {10, 10, 60, 60}, 128},    {b1, {420, 30, 460, 80}, 255},
        {t1, {100, 400, 300, 600}, 255}, {t2, {500, 400, 700, 600}, 255},
    };
    ASSERT_EQ(renders.size(), 6u);
    for (u32 i = 0; i < 6; ++i) {
        ASSERT_EQ(renders[i].models.size(), 1u);
        const FakeGr::Model* m = renders[i].models[0];
        EXPECT_EQ(Owner(m), expected[i].frame * 100);
        // Vertices are relative to the model's origin, which is added back here. At five floats
        // each, indices 0 and 1 are the first corner and 15 and 16 the opposite one, in the fourth
        // vertex.
        const float* v = m->vertices.data();
        EXPECT_RECT((FrRectF{v[0] + m->origin[0], v[1] + m->origin[1], v[15] + m->origin[0],
                             v[16] + m->origin[1]}),
                    expected[i].rect.x0, expected[i].rect.y0, expected[i].rect.x1,
                    expected[i].rect.y1);
        EXPECT_EQ(renders[i].alphas[0], expected[i].alpha) << i;
    }
}

TEST_F(CacheTest, ALaterLayerIsDrawnAboveEverythingOfTheEarlierOne) {
    const u32 low = Painter(0, 0, 0, 300, 300);
    const u32 lowChild = Painter(low, 0, 0, 100, 100);
    const u32 high = Painter(0, 0, 0, 300, 300);
    // The layer outranks depth in the tree: although lowChild is a level deeper, high is still
    // drawn after it.
    FrameSetLayer(high, 1);
    EXPECT_EQ(Owners(Draw()), (std::vector<u32>{low, lowChild, high}));
}

TEST_F(CacheTest, HiddenFramesAndFramesOutsideTheRootDrawNothing) {
    const u32 hidden = Painter(0, 0, 0, 100, 100);
    const u32 child = Painter(hidden, 0, 0, 10, 10);
    // The root is 1024 wide, so a frame starting at x 2000 lies wholly outside it.
    const u32 outside = Painter(0, 2000, 0, 100, 100);
    const u32 shown = Painter(0, 200, 0, 100, 100);
    FrameShow(hidden, 0);
    EXPECT_EQ(Owners(Draw()), (std::vector<u32>{shown}));
    EXPECT_EQ(ModelOf(hidden, 0), nullptr) << "a hidden frame holds no models";
    EXPECT_EQ(ModelOf(child, 0), nullptr);
    EXPECT_EQ(ModelOf(outside, 0), nullptr);
}

TEST_F(CacheTest, HidingTheInterfaceDropsFramesThatKeepTheFlag) {
    Scene();
    FrameSetHideWithInterface(b, 0);
    // Only b has had its flag cleared. Its child b1 still has its own and is dropped, although the
    // parent stays.
    FrCacheShowInterface(0);
    EXPECT_EQ(Owners(Draw()), (std::vector<u32>{b}));
    u32 count = 0;
    FrCacheGetDrawList(&count);
    EXPECT_EQ(count, 1u) << "and from hit testing";
    FrameSetHideWithInterface(a, 0);
    EXPECT_EQ(Owners(Draw()), (std::vector<u32>{a, b})) << "a change while hidden counts at once";
    // Shown twice, hidden once: shown.
    FrCacheShowInterface(1);
    FrCacheShowInterface(1);
    FrCacheShowInterface(0);
    // The calls are counted. After the first hide, two shows and one hide leave the interface
    // shown, where a plain switch would have ended hidden.
    EXPECT_EQ(FrCacheIsInterfaceShown(), 1u);
    EXPECT_EQ(Owners(Draw()).size(), 6u);
}

TEST_F(CacheTest, ModelsAreBatchedByDrawNumberViewportAndLayer) {
    const u32 p = Painter(0, 100, 100, 400, 200);
    const u32 x = Painter(p, 0, 0, 100, 100, 0x3);
    const u32 y = Painter(p, 0, 0, 100, 100, 0x3);
    const u32 z = Painter(p, 200, 0, 100, 100, 0x1);
    const auto renders = Draw();
    // x and y have the same depth and rectangle, so their models share batches, one for each of
    // their two layers. z is equally deep but lies elsewhere, and its different viewport needs a
    // batch of its own. Its left edge is 100 + 200 = 300 in root units.
    EXPECT_EQ(Batches(renders),
              (std::vector<std::vector<u32>>{
                  {p * 100}, {x * 100, y * 100}, {x * 100 + 1, y * 100 + 1}, {z * 100}}));
    // Viewports in fractions of the root (1024 x 768).
    EXPECT_NEAR(renders[1].viewport.x0, 100.0 / 1024, 1e-6);
    EXPECT_NEAR(renders[1].viewport.y1, 200.0 / 768, 1e-6);
    EXPECT_NEAR(renders[3].viewport.x0, 300.0 / 1024, 1e-6);
    EXPECT_EQ(Gr().viewport.x0, 0) << "full viewport after the list";
    EXPECT_EQ(Gr().viewport.x1, 1);
}

TEST_F(CacheTest, TheCommandListIsReplayedAndCacheCountsStayBalanced) {
    Scene();
    Draw();
    // The cache holds one count on each model in its list. Replaying the list must not add
    // another, hence the same check after the second draw.
    for (const FakeGr::Model* m : Gr().models) EXPECT_EQ(m->cacheCount, 1u);
    const u32 before = paints;
    const auto again = Draw();
    EXPECT_EQ(paints, before) << "nothing repainted";
    EXPECT_EQ(again.size(), 6u);
    for (const FakeGr::Model* m : Gr().models) EXPECT_EQ(m->cacheCount, 1u);
    // Rebuilding and destroying release the cache's references first (the
    // fake fails a model freed with a count).
    FrameClearContent(a);
    Draw();
    FrameDestroy(b);
    FrameDestroy(t1);
    const auto after = Draw();
    // b1 is gone too, because destroying b takes its child with it.
    EXPECT_EQ(Owners(after), (std::vector<u32>{a, a1, t2}));
}

TEST_F(CacheTest, SceneFramesGetMessage43WithTheirViewport) {
    // With layer mask 0 these frames paint no models, so what the cache does for them shows only
    // in the message log.
    const u32 scene = Painter(0, 512, 0, 256, 384, 0, FR_STYLE_SCENE);
    const u32 quiet = Painter(0, 0, 0, 256, 384, 0, FR_STYLE_SCENE);
    FrameEnableCacheDraw(quiet, 0);
    Frames().log.clear();
    Draw();
    const auto msgs = Logged(0, {FrMsgCacheDraw});
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].frame, scene);
    FrameEnableCacheDraw(quiet, 1);
    Frames().log.clear();
    Draw();
    EXPECT_EQ(Logged(0, {FrMsgCacheDraw}).size(), 2u);
}

// The command list leaves out what lies off the root. A frame whose border
// already showed while its client did not (a list rolling in) keeps its flags
// as it moves on: the move alone must bring its client's models in, and a
// move off the root takes them out.
TEST_F(CacheTest, AFrameMovedOntoOrOffTheRootIsDrawnOnlyWhileItsAreaShows) {
    // The handler already installed does the painting, so it is kept and called for everything
    // except the margins question.
    const auto paint = Frames().react;
    u32 framed = 0;
    Frames().react = [&](u32 proc, const FrMsgInfo* info, uintptr_t w, uintptr_t l) -> u32 {
        if (info->code == FrMsgGetMargins && info->frameId == framed) {
            *reinterpret_cast<FrRectF*>(l) = {0, 10, 0, 0};
            return 1;
        }
        return paint(proc, info, w, l);
    };
    const u32 other = Painter(0, 0, 0, 100, 100);
    framed = Create();
    painters[framed] = 1u << 4;  // a client layer
    // The frame spans 760 to 800 and the root ends at 768, so a strip of 8 shows. The top margin
    // of 10 puts the client's start at 770, already outside.
    FrameSetRect(framed, {100, 760}, {100, 40});
    EXPECT_EQ(Owners(Draw()), (std::vector<u32>{other})) << "the client lies below the root";
    struct Move {
        float y;
        std::vector<u32> drawn;
    };
    // At 700 the client starts at 710, inside the root. The last move repeats this after 2000, so
    // a frame that was taken out must also come back.
    for (const Move& m : {Move{700, {other, framed}}, Move{600, {other, framed}}, Move{2000, {other}},
                          Move{700, {other, framed}}}) {
        FrameSetRect(framed, {100, m.y}, {100, 40});
        EXPECT_EQ(Owners(Draw()), m.drawn) << "at " << m.y;
    }
}

TEST_F(CacheTest, AViewportMovedOutOfTheRootIsLoggedAndSkipped) {
    LogCapture log;
    const u32 f = Painter(0, 100, 100, 100, 100);
    Draw();
    // Moved without a new command list: the viewport command reads the rectangle.
    FrFrameFromId(f)->rect.outer = {2000, 100, 2100, 200};
    // Writing the rectangle directly leaves the command list as it was, so this draw replays the
    // old list and meets the bad rectangle only when it reaches the viewport command.
    const auto renders = Draw();
    EXPECT_EQ(log.Count("FrCache: ignored invalid frame viewport rect"), 1u);
    ASSERT_EQ(renders.size(), 1u) << "still drawn with the previous viewport";
    EXPECT_EQ(renders[0].viewport.x0, 0);
}

}  // namespace
}  // namespace kvtest
