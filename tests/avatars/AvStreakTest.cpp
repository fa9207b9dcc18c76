// Streaks: sampling rate and fading, the interpolated samples of a frame,
// the list keeping a streak no caller holds, finishing, and the refused
// kinds and durations.

#include "AvKit.h"

#include "avatars/AvStreak.h"
#include "const/ConstEffect.h"
#include "graphics/core/GrModel.h"
#include "graphics/material/GrMaterial.h"
#include "graphics/mesh/GrBuild.h"
#include "models/ModelApi.h"
#include "net/LogCapture.h"

using namespace avtest;

namespace {

// Drives streaks of kind 9 frame by frame and reads back their samples, colours and list entries.
// The fixture replaces the shared row for that kind with known numbers and builds a source model
// with two streak points. A test creates a streak on that source, shifts the source with MoveTo
// and lets time pass with Frame, so a position must be set before the frame that is to sample it.
class AvStreakTest : public AvTest {
protected:
    void SetUp() override {
        AvTest::SetUp();
        // Copied by value before the row is overwritten, because TearDown has to put the same
        // numbers back for later tests.
        saved = *ConstStreakGet(9);
        // Alpha 200 over 1.5 s gives the 133.33 per second that the fading tests count on.
        ConstStreakSet(9, {128, 1.5f, 0, {0, 0, 0, 200}});
        MwModel m = mdltest::InstModel();
        m.attachPoints = mdltest::Bytes(48, 0);
        // Writes the point's id into the first four bytes of each 24-byte record, at offsets 0 and
        // 24; the rest stays zero.
        for (u32 k = 0; k < 2; ++k) std::memcpy(&m.attachPoints[24 * k], &kAvStreakPoint, 4);
        source = ModelCreateSimple(Store(910, m).c_str(), nullptr);
        models.push_back(source);
    }
    void TearDown() override {
        // Ends streaks that a failed assertion may have left open, while the source model and the
        // fixture still exist.
        AvStreakShutdown();
        ConstStreakSet(9, saved);
        AvTest::TearDown();
    }
    void MoveTo(float x) {
        const float p[3] = {x, 0, 0};
        ModelSetLocation(source, p);
    }
    static void Frame(float seconds) {
        // Each call starts from an empty list, so models added by one frame never pile up in the
        // next.
        TArray<HModel> list;
        AvStreaksFrame(&list, seconds);
    }
    ConstStreakRow saved = {};
    HModel source = nullptr;
};

TEST_F(AvStreakTest, Kind9TakesItsSamplesInOneSecondAndFadesAbout133PerSecond) {
    Streak* s = AvStreakCreate(9, source, 1.0f, 0);
    ASSERT_TRUE(s);
    for (u32 k = 0; k < 10; ++k) Frame(0.1f);
    EXPECT_EQ(s->samples, 128u);
    EXPECT_NEAR(s->alphaPerSecond, 133.33f, 0.01f);
    const u8 before = u8(s->data[2].colour >> 24);
    Frame(0.3f);
    // Alpha is the top byte of the colour. Both readings are taken after sampling has ended, so
    // the difference is fading alone.
    const u8 after = u8(s->data[2].colour >> 24);
    EXPECT_EQ(before - after, 40) << "round(0.3 x 133.3)";
    EXPECT_EQ(s->samples, 128u) << "no more samples after the duration";
    AvStreakClose(s);
}

TEST_F(AvStreakTest, AFrameAddsItsSamplesAlongTheCurveBetweenEdges) {
    ConstStreakSet(9, {64, 1.5f, 0, {0, 0, 0, 200}});
    MoveTo(0);
    Streak* s = AvStreakCreate(9, source, 1.0f, 0);
    ASSERT_TRUE(s);
    MoveTo(10);
    // 10/64 s at 64 samples per second is exactly 10 samples, which leaves no fraction to carry
    // into the next frame.
    Frame(10.0f / 64.0f);
    ASSERT_EQ(s->samples, 10u);
    MoveTo(30);
    Frame(0.2f - 10.0f / 64.0f);  // age 0.2: floor(12.8) = 12 wanted
    ASSERT_EQ(s->samples, 12u);
    // d = 1/2: -0.09375 x 0 + 0.6875 x 10 + 0.40625 x 30; d = 1: the new point itself.
    EXPECT_FLOAT_EQ(s->data[6 * 10 + 2].x, 19.0625f);
    EXPECT_FLOAT_EQ(s->data[6 * 11 + 2].x, 30.0f);
    EXPECT_EQ(u8(s->data[6 * 11 + 2].colour >> 24), 200);
    AvStreakClose(s);
}

TEST_F(AvStreakTest, TheListKeepsAStreakNobodyHoldsUntilItHasFaded) {
    EXPECT_EQ(AvStreakCreate(9, source, 0.5f, 1), nullptr);
    EXPECT_EQ(AvStreakCount(), 1u);
    Frame(0.5f);
    // A full second of fading takes about 133 of the 200, so the streak is still listed; the next
    // 0.6 s takes 80 more and brings it to zero.
    Frame(1.0f);
    EXPECT_EQ(AvStreakCount(), 1u);
    Frame(0.6f);
    EXPECT_EQ(AvStreakCount(), 0u) << "every segment faded";
}

TEST_F(AvStreakTest, ASourceWhosePointGoesEndsItsStreak) {
    Streak* s = AvStreakCreate(9, source, 1.0f, 0);
    Frame(0.1f);
    EXPECT_EQ(AvStreakCount(), 1u);
    MoveTo(__builtin_inff());
    Frame(0.1f);
    EXPECT_EQ(AvStreakCount(), 0u);
    // The list has already dropped the streak, but the caller's hold on it is separate and still
    // has to be given up.
    AvStreakClose(s);
}

TEST_F(AvStreakTest, TheStreaksOfAFrameShareOneRenderGroup) {
    Streak* a = AvStreakCreate(9, source, 1.0f, 0);
    Streak* b = AvStreakCreate(9, source, 1.0f, 0);
    ASSERT_TRUE(a && b);
    const float rect[4] = {0, 0, 1, 1};
    const u8 white[4] = {255, 255, 255, 255};
    HHandle material = GrMaterialCreateColorDefault(white);
    HHandle other = GrModelCreateQuad(rect, 1, 0, material);
    HandleClose(material);
    TArray<HModel> list;
    // A model already in the list shows that the call appends after existing entries and leaves
    // their view alone.
    list.Add(other);
    EXPECT_EQ(AvStreaksFrame(&list, 0.1f), 1);
    ASSERT_EQ(list.Count(), 3u);
    GrView* view = GrModelFromHandle(list[1])->view;
    EXPECT_NE(view, nullptr);
    EXPECT_EQ(GrModelFromHandle(list[2])->view, view);
    EXPECT_EQ(GrModelFromHandle(other)->view, nullptr) << "what the list held before keeps its group";
    HandleClose(other);
    AvStreakClose(a);
    AvStreakClose(b);
}

TEST_F(AvStreakTest, KindsDurationsAndSourcesThatCannotStreak) {
    kvtest::LogCapture log;
    struct Case {
        u32 kind;
        float duration;
        bool logged;
    } cases[] = {{12, 1, true}, {9, 60, true}, {9, __builtin_nanf(""), true}, {9, 0, false}, {9, -1, false}};
    for (const Case& c : cases) EXPECT_EQ(AvStreakCreate(c.kind, source, c.duration, 0), nullptr) << c.kind;
    EXPECT_EQ(log.Count("AvStreakCreate: kind"), 3u);
    // These two come after the log count, so the test fixes only that they return null, not
    // whether they log.
    EXPECT_EQ(AvStreakCreate(9, nullptr, 1, 0), nullptr);
    EXPECT_EQ(AvStreakCreate(9, MakeModel(911), 1, 0), nullptr) << "no attachment point";
    EXPECT_EQ(AvStreakCount(), 0u);
}

}  // namespace
