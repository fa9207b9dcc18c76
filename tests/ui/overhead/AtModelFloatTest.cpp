// Floating numbers and model texts: the key curves, the scale rule, the
// glyphs and digit colours as plain functions, and the elements over the
// running world view: side by side, ending by time or at a zero curve, and a
// text that waits for its decoded text.

#include "../GameUi.h"

#include <cmath>

#include "net/LogCapture.h"
#include "text/TextApi.h"
#include "ui/overhead/AtBase.h"
#include "ui/overhead/AtModelFloat.h"
#include "ui/world/GmApi.h"
#include "ui/world/GmView.h"

namespace kvtest {
namespace {

// Checks the floating overhead elements on two levels. The curve, scale and glyph tests call plain
// functions and compare with worked values, with no world behind them. The fixture enters the
// world as agent 40, and its tests of live elements create number or text frames under the world
// view inside Do, advance time with Run, then look the frame up by its child code to see whether
// it still lives. AtFloatCount has to agree with the elements alive at that moment.
constexpr u32 kOwn = 40;

TEST(AtModelCurve, EvaluatesBeforeOnAndBetweenKeys) {
    const AtModelKey two[2] = {{0, 10}, {1, 20}};
    // The level stretch between keys 1 and 2 tells the two forms apart: at t = 1.5 a linear curve
    // would give 10, while the spline, bent by the outer zeros, rises to 0.5 (20 + 5 - 2.5) =
    // 11.25.
    const AtModelKey four[4] = {{0, 0}, {1, 10}, {2, 10}, {3, 0}};
    // A single key holds on both sides of its time: 7 at t = 0 and at t = 2, with or without the
    // spline.
    const AtModelKey one[1] = {{0.5f, 7}};
    struct Case {
        const char* name;
        const AtModelKey* keys;
        u32 count;
        bool spline;
        float t, want;
    };
    const Case cases[] = {
        {"no keys", nullptr, 0, false, 1, 0},
        {"one key before", one, 1, false, 0, 7},
        {"one key after", one, 1, true, 2, 7},
        {"before the first", two, 2, false, -1, 10},
        {"on the first", two, 2, false, 0, 10},
        {"linear middle", two, 2, false, 0.25f, 12.5f},
        {"on the last", two, 2, false, 1, 20},
        {"past the last", two, 2, true, 5, 20},
        // Catmull-Rom with the ends repeated: at s = 0.5 between keys 0 and 1
        // of {0, 0, 10, 10} it is 0 + 0.5 (5 + 0.5 (20 - 5 + 0.5 (5 - 15))) = 5.
        {"spline at the start", four, 4, true, 0.5f, 5},
        {"spline in the middle", four, 4, true, 1.5f, 11.25f},
        {"spline on a key", four, 4, true, 2, 10},
    };
    // The evaluator takes the time before the spline flag, the reverse of the table's order.
    for (const Case& c : cases)
        EXPECT_NEAR(AtModelCurveEval(c.keys, c.count, c.t, c.spline), c.want, 1e-4f) << c.name;
}

TEST(AtModelCurve, SetsLastOneAndAQuarterSeconds) {
    for (u32 set = 0; set <= 2; ++set) EXPECT_FLOAT_EQ(AtModelCurveSetDuration(set), 1.25f) << set;
    EXPECT_FLOAT_EQ(AtModelCurveSet(0, 0).alpha, 0.001f) << "a rising number starts barely visible, not ended";
    EXPECT_FLOAT_EQ(AtModelCurveSet(1, 1.25f).alpha, 0);
    EXPECT_FLOAT_EQ(AtModelCurveSet(2, 1).rise, 22.102146f);
}

TEST(AtModelFloatScale, FollowsTheCameraDistance) {
    struct Case {
        float distance, want;
    };
    // The distance goes in squared, so 2000 is passed as 4000000.
    for (const Case c : {Case{1000, 1.5f}, Case{2000, 1.05f}, Case{3000, 0.5f}})
        EXPECT_NEAR(AtModelFloatScale(100, 1, true, c.distance * c.distance), c.want, 1e-4f) << c.distance;
    EXPECT_NEAR(AtModelFloatScale(0, 2, false, 0), 0.5f, 1e-6f) << "never below a half";
    EXPECT_NEAR(AtModelFloatScale(100, 0.5f, false, 0), 1.5f, 1e-6f) << "a small text scale does not grow it";
}

TEST(AtModelNumber, GlyphsShowTheSignAndAtMostFiveDigits) {
    struct Case {
        s32 value;
        std::vector<u32> glyphs;
    };
    // Glyphs 0 to 9 are the digits, 10 the minus and 11 the plus; zero has no sign. Longer values
    // keep their last five digits, so -123456 shows 23456. INT32_MIN has no positive s32
    // counterpart, so it catches a plain negation that would overflow.
    const Case cases[] = {
        {0, {0}}, {7, {11, 7}}, {-7, {10, 7}}, {99, {11, 9, 9}}, {-123456, {10, 2, 3, 4, 5, 6}},
        {INT32_MIN, {10, 8, 3, 6, 4, 8}},
    };
    for (const Case& c : cases) {
        // Room for the longest result, a sign and five digits.
        u32 g[6];
        const u32 n = AtModelNumberGlyphs(c.value, g);
        EXPECT_EQ(std::vector<u32>(g, g + n), c.glyphs) << c.value;
    }
}

class AtModelFloatTest : public GameUi {
protected:
    void SetUp() override {
        GameUi::SetUp();
        EnterWorld(0, 0, kOwn);
        ASSERT_NE(View(), 0u);
        Run(32);
    }
    void TearDown() override {
        // The lookup is set outside the fixture object, so without this reset it would go on
        // answering in later tests.
        GmApiSetAllegianceLookupForTest(nullptr);
        GameUi::TearDown();
    }
    // The id only changes the child code; the agent stays kOwn, so two ids put two numbers over
    // one agent. The descriptor is passed by address and has to outlive the creation.
    u32 Number(s32 value, u32 id = kOwn) {
        AtModelNumberDesc d{};
        d.agent = kOwn;
        d.value = value;
        u32 f = 0;
        Do([&] { f = FrameCreate(View(), 0, kAtBaseFloat + id, AtModelNumberProc, uintptr_t(&d), nullptr); });
        return f;
    }
};

TEST_F(AtModelFloatTest, DigitColoursFollowKindValueAndSource) {
    GmApiSetAllegianceLookupForTest([](u32 agent) { return agent == kOwn ? 3u : 1u; });
    EXPECT_EQ(AtModelNumberDigitFile(0, 5, 0), 265565u);
    EXPECT_EQ(AtModelNumberDigitFile(0, -50, kOwn), 265567u) << "from the other side";
    // Agent 40 now answers 1 instead of 3, and the same call moves from file 265567 to 265568.
    GmApiSetAllegianceLookupForTest([](u32) { return 1u; });
    EXPECT_EQ(AtModelNumberDigitFile(0, -50, kOwn), 265568u);
    EXPECT_EQ(AtModelNumberDigitFile(0, -50, 0), 265567u) << "no source";
    EXPECT_EQ(AtModelNumberDigitFile(2, 5, 0), 265566u);
    EXPECT_EQ(AtModelNumberDigitFile(7, 5, 0), 265569u);
}

TEST_F(AtModelFloatTest, TwoNumbersOnOneAgentStandSideBySide) {
    const u32 a = Number(5), b = Number(6, kOwn + 1);
    ASSERT_NE(AtFromFrame(a), nullptr);
    ASSERT_NE(AtFromFrame(b), nullptr);
    Run(16);
    // Both follow one agent: the second is pushed a whole width and 10 aside.
    const CAtBase* first = AtFromFrame(a);
    const CAtBase* second = AtFromFrame(b);
    const float width = first->rect[2] - first->rect[0];
    EXPECT_GT(width, 0);
    // The absolute value leaves open which side the second number is pushed to.
    EXPECT_NEAR(std::fabs(second->offset.x - first->offset.x), width + 10, 0.01f);
    EXPECT_EQ(AtFloatCount(), 2u);
}

TEST_F(AtModelFloatTest, NumbersEndAfterTheirTime) {
    const u32 f = Number(-3);
    ASSERT_NE(f, 0u);
    Run(1150);
    EXPECT_NE(FrameGetChild(View(), kAtBaseFloat + kOwn), 0u) << "alive within 1.25 s";
    // Together 1350 ms, past the 1.25 s.
    Run(200);
    EXPECT_EQ(FrameGetChild(View(), kAtBaseFloat + kOwn), 0u);
    EXPECT_EQ(AtFloatCount(), 0u) << "unlinked";
}

TEST_F(AtModelFloatTest, ARisingNumberEndsWhenItsAlphaReachesZero) {
    const u32 f = Number(3);
    ASSERT_NE(f, 0u);
    // The two runs bracket the end closely: alive at 1240 ms, gone at 1256.
    Run(1240);
    EXPECT_NE(FrameGetChild(View(), kAtBaseFloat + kOwn), 0u);
    Run(16);
    EXPECT_EQ(FrameGetChild(View(), kAtBaseFloat + kOwn), 0u) << "alpha 0 at 1.25 s ends it";
}

TEST_F(AtModelFloatTest, AModelTextWaitsForItsDecodedText) {
    AtModelTextDesc d{};
    d.agent = kOwn;
    d.text = TextGet(471);
    u32 f = 0;
    Do([&] { f = FrameCreate(View(), 0, kAtBaseFloat + kOwn, AtModelTextProc, uintptr_t(&d), nullptr); });
    ASSERT_NE(f, 0u);
    // The harness decodes no string file: the text never arrives.
    Run(3000);
    // The 3000 ms are more than twice a curve's 1.25 s, so a clock running during the wait would
    // show here.
    EXPECT_NE(FrameGetChild(View(), kAtBaseFloat + kOwn), 0u) << "never ends by itself";
    EXPECT_FALSE(FrameIsVisible(f)) << "never shown";
}

TEST_F(AtModelFloatTest, AMissingPayloadMakesNoElement) {
    // Stands before the creation so that it catches what is logged while the frame is made.
    LogCapture log;
    u32 f = 0;
    Do([&] { f = FrameCreate(View(), 0, kAtBaseFloat + kOwn, AtModelNumberProc, 0, nullptr); });
    EXPECT_EQ(AtFromFrame(f), nullptr);
    EXPECT_GT(log.Count("without its record"), 0u);
}

}  // namespace
}  // namespace kvtest
