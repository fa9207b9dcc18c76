/*
 * Checks the models that frames hold for each layer: when they are built, kept and released, and
 * how alpha, fades, blinking and modal dimming change them. A paint answers a request for
 * invalidated layers, and models may be added only during that answer. Some tests run a whole
 * Step, while those about time call FrContentPass with the seconds to advance, so that results do
 * not depend on the clock.
 */
#include "frames/FrDrawTest.h"
#include "net/LogCapture.h"

namespace kvtest {
namespace {

using ContentTest = DrawTest;

TEST_F(ContentTest, ModelsAddedOutsideThePaintAnswerAreFatal) {
    // In this style gtest runs the death test in a newly started process instead of going on from
    // a plain fork of this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const u32 f = Painter(0, 0, 0, 100, 100);
    EXPECT_DEATH(FrameAddModel(f, {0, 0, 10, 10}, nullptr, {1, 1}, {0, 0}, 0, nullptr),
                 "not being rebuilt");
}

TEST_F(ContentTest, OnlyInvalidatedLayersAreRebuilt) {
    const u32 f = Painter(0, 0, 0, 100, 100, 0x3);
    FakeGr::Model* layer0 = ModelOf(f, 0);
    ASSERT_NE(layer0, nullptr);
    const u32 before = paints;
    // The argument is a mask: 0x2 names layer 1, one of the two layers that 0x3 gave the frame.
    FrameClearContentLayer(f, 0x2);
    Step();
    EXPECT_EQ(paints, before + 1);
    EXPECT_EQ(ModelOf(f, 0), layer0) << "layer 0 kept its model";
    // The log was not cleared, so the one message found is from the first build; the rebuild of
    // layer 1 added none.
    EXPECT_EQ(Logged(f, {FrMsgUpdate}).size(), 1u) << "message 1 only with layer 0";
}

TEST_F(ContentTest, APaintThatInvalidatesItsOwnLayerIsLoggedAndRebuiltNextPass) {
    LogCapture log;
    const u32 f = Painter(0, 0, 0, 100, 100);
    onPaint = [f](u32 frame, const FrPaintInfo*) {
        // Mask 0x4 is layer 2. FrameClearContent below invalidates it as well, so this paint
        // invalidates a layer that is just being rebuilt.
        if (frame == f) FrameClearContentLayer(f, 0x4);
    };
    FrameClearContent(f);
    const u32 before = paints;
    Step();
    EXPECT_EQ(paints, before + 1) << "not again in the same pass";
    EXPECT_EQ(log.Count("Frame: Cyclical model invalidation detected (layers:4)"), 1u);
    Step();
    EXPECT_EQ(paints, before + 2);
}

TEST_F(ContentTest, AlphaMultipliesDownToTheNearestTopLevelFrame) {
    const u32 parent = Painter(0, 0, 0, 200, 200);
    const u32 child = Painter(parent, 0, 0, 50, 50);
    const u32 top = Painter(parent, 100, 100, 50, 50, 1, FR_STYLE_TOPLEVEL);
    FrameSetAlpha(parent, 0.5f);
    FrameSetAlpha(child, 0.5f);
    FrameSetAlpha(top, 0.5f);
    EXPECT_EQ(ModelOf(parent, 0)->alpha, 128u);
    // The factors multiply before rounding: 0.5 times 0.5 of 255 is 63.75, stored as 64.
    EXPECT_EQ(ModelOf(child, 0)->alpha, 64u);
    EXPECT_EQ(ModelOf(top, 0)->alpha, 128u) << "a top-level child ignores its parent";
    // Rebuilt models get the effective alpha too.
    FrameClearContent(child);
    Step();
    EXPECT_EQ(ModelOf(child, 0)->alpha, 64u);
}

TEST_F(ContentTest, AlphaZeroStopsTheFrameBeingDisplayedAndReleasesItsModels) {
    const u32 f = Painter(0, 0, 0, 100, 100);
    FrameSetAlpha(f, 0);
    EXPECT_TRUE(FrFrameFromId(f)->flags & FR_FLAG_TRANSPARENT);
    // The flag and the displayed state change at once, but the models are checked only after the
    // next Step.
    EXPECT_EQ(FrameIsDisplayed(f), 0u);
    Step();
    EXPECT_EQ(Gr().liveModels, 0u);
    FrameSetAlpha(f, 1);
    EXPECT_EQ(FrameIsDisplayed(f), 1u);
    Step();
    EXPECT_EQ(ModelOf(f, 0)->alpha, 255u);
}

TEST_F(ContentTest, FadesRunFromTheCurrentAlpha) {
    struct Case {
        float start, from, to, duration;
        u32 flags;
        float step, alpha;
        bool running;
    };
    const Case cases[] = {
        {0.5f, 0, 1, 2, 0, 1.0f, 1.0f, false},               // resumes at 0.5, ends after 1 s
        {0.5f, 0, 1, 2, 0, 0.5f, 0.75f, true},
        {0.5f, 0, 1, 2, FR_FADE_JUMP, 1.0f, 0.5f, true},     // jumps to 0 first
        {1.0f, 1, 0.25f, 0, 0, 0.0f, 0.25f, false},          // duration 0: the end at once
    };
    for (const Case& c : cases) {
        const u32 f = Painter(0, 0, 0, 100, 100);
        FrameSetAlpha(f, c.start);
        FrameFade(f, c.from, c.to, c.duration, c.flags);
        // The speed comes from the full range: 0 to 1 in 2 seconds is 0.5 a second. Starting at
        // 0.5, half a second gives 0.75 and one second reaches the end, half the stated duration.
        FrContentPass(c.step);
        EXPECT_NEAR(FrameGetAlpha(f), c.alpha, 1e-5) << c.start << " " << c.flags;
        EXPECT_EQ(FrFrameFromId(f)->content.fadeLink.IsLinked(), c.running);
        FrameDestroy(f);
    }
}

TEST_F(ContentTest, AFadeWithFlagOneDestroysItsFrameOnePassLater) {
    const u32 f = Painter(0, 0, 0, 100, 100);
    FrameFade(f, 1, 0, 0.5f, FR_FADE_DESTROY);
    FrContentPass(0.5f);
    EXPECT_TRUE(FrameIsValid(f));
    // The pass that completes the fade leaves the frame valid; the next one destroys it, however
    // short its step.
    FrContentPass(0.01f);
    EXPECT_FALSE(FrameIsValid(f));
}

TEST_F(ContentTest, LayerSevenBlinksWhileTheFrameHasTheFocus) {
    const u32 f = Painter(0, 0, 0, 100, 100, 1u << kFrBlinkLayer);
    FakeGr::Model* m = ModelOf(f, kFrBlinkLayer);
    EXPECT_EQ(m->visible, 0u);
    FrameUpdateFlags(FrFrameFromId(f), FR_FLAG_FOCUS, 0, 0);
    EXPECT_EQ(m->visible, 1u);
    // Added up, the layer is visible at 0.3, hidden at 0.6 and 0.9, and visible again at 1.2
    // seconds after gaining the focus.
    const std::pair<float, u32> steps[] = {{0.3f, 1}, {0.3f, 0}, {0.3f, 0}, {0.3f, 1}};
    for (const auto& s : steps) {
        FrContentPass(s.first);
        EXPECT_EQ(m->visible, s.second);
    }
    FrameUpdateFlags(FrFrameFromId(f), 0, FR_FLAG_FOCUS, 0);
    EXPECT_EQ(m->visible, 0u);
    // This is long enough for the blink to have switched in the steps above, so staying hidden
    // shows that it stops without the focus.
    FrContentPass(0.6f);
    EXPECT_EQ(m->visible, 0u);
}

TEST_F(ContentTest, TheDimmingQuadBehindAModalFrameReaches51) {
    const u32 f = Painter(0, 100, 100, 100, 100, 1, FR_STYLE_MODAL | FR_STYLE_TOPLEVEL);
    const auto renders = Draw();
    ASSERT_GE(renders.size(), 2u);
    // First, alone, under the whole root's viewport; then the frame in its own.
    const FakeGr::Render& first = renders[renders.size() - 2];
    ASSERT_EQ(first.models.size(), 1u);
    FakeGr::Model* dim = first.models.front();
    // Owner 0 belongs to no frame, which tells the dimming quad from the painter's own model.
    EXPECT_EQ(Owner(dim), 0u);
    EXPECT_EQ(first.viewport.x0, 0);
    EXPECT_EQ(first.viewport.y1, 1);
    EXPECT_EQ(Owner(renders.back().models.back()), f * 100);
    EXPECT_LT(renders.back().viewport.x1, 1);
    EXPECT_LT(dim->alpha, 51u);
    // Covers the whole root.
    EXPECT_EQ(dim->vertices[0], 0);
    // Floats 15 and 16 are the fourth vertex's x and y, the corner opposite the first.
    EXPECT_EQ(dim->vertices[5 * 3], 1024);
    EXPECT_EQ(dim->vertices[5 * 3 + 1], 768);
    FrContentPass(0.25f);
    EXPECT_EQ(dim->alpha, 51u);
    // A further second must not carry the alpha past its end value.
    FrContentPass(1);
    EXPECT_EQ(dim->alpha, 51u);
    FrameDestroy(f);
    Step();
    EXPECT_EQ(Gr().liveMaterials, 0u) << "the shared material goes with the last quad";
}

}  // namespace
}  // namespace kvtest
