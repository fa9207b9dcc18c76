// The quest burst: its rings' scale, colour and turn over its one second,
// and its end.

#include "../../GameUi.h"

#include <cmath>

#include "ui/game/compass/CompassQuestEffect.h"

namespace kvtest {
namespace {

// Steps the burst by hand with chosen time deltas and reads its state back after each draw, so no
// check depends on real frame timing. One test walks through the whole second in eighths and then
// one step past it; the other jumps over the end in a single step. In both, the end shows as the
// child slot kChild of the game frame becoming empty.
constexpr float kPi = 3.14159265f;
constexpr u32 kChild = 77;

class CompassQuestEffectTest : public GameUi {
protected:
    u32 Make() {
        u32 f = 0;
        Do([&] { f = CompassQuestEffectCreate(game, kChild, &size); });
        return f;
    }
    void Draw(u32 f, float dt) {
        Do([&] { CompassQuestEffectStep(f, dt); });
    }
    CompassQuestEffectView View(u32 f) {
        CompassQuestEffectView v;
        EXPECT_TRUE(CompassQuestEffectGetView(f, &v));
        return v;
    }
    float size = kCompassQuestEffectSize;
};

TEST_F(CompassQuestEffectTest, StartsInvisibleGrowsTurnsBothWaysAndGoesAfterASecond) {
    const u32 f = Make();
    ASSERT_NE(f, 0u);
    Draw(f, 0);
    CompassQuestEffectView v = View(f);
    EXPECT_NEAR(v.scale, 0.0001f, 1e-6f);
    EXPECT_EQ(v.color, 0x00FF8019u) << "orange, alpha 0";
    float peak = 0;
    // 0.125 is exact in binary, so eight steps add up to 1 without rounding error. At i == 3 the
    // elapsed time is 4 * 0.125 = 0.5 s.
    for (u32 i = 0; i < 8; ++i) {
        Draw(f, 0.125f);
        v = View(f);
        peak = std::max(peak, v.scale);
        if (i == 3) {
            EXPECT_GT(v.scale, 0.5f) << "grown by half a second";
            // 0.85 * 255 = 216.75, so the alpha byte is 216: rounded down, not to nearest.
            EXPECT_EQ(v.color >> 24, u32(std::floor(0.85f * 255))) << "full strength between the fades";
        }
    }
    EXPECT_NEAR(v.elapsed, 1.0f, 1e-4f);
    EXPECT_LT(peak, 1.0f);
    EXPECT_LT(v.scale, 0.5f) << "shrunk again";
    EXPECT_EQ(v.color >> 24, 0u) << "faded out at one second";
    EXPECT_NEAR(v.angles[0], -0.9f * kPi, 1e-4f);
    EXPECT_NEAR(v.angles[1], 1.5f * kPi, 1e-4f);
    // The end lies strictly past one second: at exactly 1.0 the frame must survive, and only the
    // next step, to 1.125, removes it.
    ASSERT_EQ(FrameGetChild(game, kChild), f) << "still there at one second";
    Draw(f, 0.125f);
    EXPECT_EQ(FrameGetChild(game, kChild), 0u) << "gone on the first draw past one second";
}

TEST_F(CompassQuestEffectTest, OneLongStepEndsItInThatDraw) {
    const u32 f = Make();
    Run(16);
    FrSizeF s{};
    Do([&] { FrameGetGeometry(f, nullptr, &s, nullptr, nullptr); });
    EXPECT_EQ(s.w, 65.0f);
    EXPECT_EQ(s.h, 65.0f);
    Draw(f, 1.5f);
    EXPECT_EQ(FrameGetChild(game, kChild), 0u);
    // View() would fail the test here, since it expects the lookup to succeed; an ended burst has
    // no view.
    CompassQuestEffectView v;
    EXPECT_FALSE(CompassQuestEffectGetView(f, &v));
}

}  // namespace
}  // namespace kvtest
