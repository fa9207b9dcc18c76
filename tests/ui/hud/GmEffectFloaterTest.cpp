// The effect floater: its three tracks over time, the duration, the done
// notification on exactly the tick that reaches it, and the hold after it.

#include "../GameUi.h"

#include <cmath>

#include "frames/FrModel.h"
#include "frames/FrMsg.h"
#include "ui/hud/GmEffectFloater.h"

namespace kvtest {
namespace {

// ParentProc is a plain function with no fixture to write to, so the codes it sees gather in this
// file-wide list. SetUp empties it, since codes from one test would otherwise count in the next.
std::vector<u32> s_notified;

u32 ParentProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgChildNotify) {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        // The toolkit's own notifications (below 6) are not the floater's.
        if (n->code >= kGmEffectFloaterDone) s_notified.push_back(n->code);
        return 0;
    }
    // Everything but child notifications takes the default path, so the parent otherwise acts as
    // an ordinary frame.
    return FrameDefProc(info, w, l);
}

// Each test builds keys with Desc, hands them to Create, lets time pass with Run and then compares
// State with the curve worked out by hand. The floater hangs under a parent of its own so that
// ParentProc can record what it notifies.
class GmEffectFloaterTest : public GameUi {
protected:
    void SetUp() override {
        GameUi::SetUp();
        s_notified.clear();
        Do([&] {
            parent = FrameCreate(root, 0, 300, ParentProc, 0, nullptr);
            image = FrModelDashedRect({0, 0, 32, 32}, 0xFFFFFFFF, ~0u);
        });
    }
    void TearDown() override {
        Do([&] {
            // A test may have made no floater, or it may be gone already, so both are checked
            // before destroying it. The image is closed last, after the frames that draw it.
            if (floater && FrameIdIsLive(floater)) FrameDestroy(floater);
            FrameDestroy(parent);
            HandleClose(image);
        });
        GameUi::TearDown();
    }
    void Create(const GmEffectFloaterDesc& d, u32 style = 0) {
        Do([&] { floater = FrameCreate(parent, style, 0, GmEffectFloaterProc, uintptr_t(&d), nullptr); });
    }
    GmEffectFloaterDesc Desc(const std::vector<GmFloatKey>& alpha, const std::vector<GmFloatPointKey>& position,
                             const std::vector<GmFloatKey>& scale) {
        // The descriptor holds bare pointers into these three members, which is why the keys are
        // copied into the fixture first. A second call overwrites the arrays, so a descriptor from
        // an earlier call must not be used after it.
        keysA = alpha, keysP = position, keysS = scale;
        return {image, {0, 0, 32, 32}, {1, 1}, keysA.data(), u32(keysA.size()), keysP.data(), u32(keysP.size()),
                keysS.data(), u32(keysS.size())};
    }
    GmEffectFloaterState State() {
        GmEffectFloaterState s{};
        Do([&] { s = GmEffectFloaterGetState(floater); });
        return s;
    }
    u32 parent = 0, floater = 0;
    HHandle image = nullptr;
    std::vector<GmFloatKey> keysA, keysS;
    std::vector<GmFloatPointKey> keysP;
};

// The effects window's pop-in: fades in over 0.2 s while growing to 1.6,
// then shrinks back to 1 by 0.5 s; the first key's step and kind are ignored.
TEST_F(GmEffectFloaterTest, PopInFollowsItsKeysAndEndsAtTheDuration) {
    // A key is its step since the previous key, its kind and its value. The scale track therefore
    // runs 0.2 + 0.3 = 0.5 s, the longest of the three, while the 7 in the first alpha key adds
    // nothing.
    Create(Desc({{7, 3, 0.0f}, {0.2f, 3, 1.0f}}, {{0, 0, 0.5f, 0.5f}}, {{0, 0, 0.25f}, {0.2f, 3, 1.6f}, {0.3f, 2, 1.0f}}),
           0x480);
    GmEffectFloaterState s = State();
    EXPECT_FLOAT_EQ(s.duration, 0.5f);
    EXPECT_FLOAT_EQ(s.alpha, 0);
    EXPECT_FLOAT_EQ(s.scale, 0.25f);
    EXPECT_FLOAT_EQ(s.x, 0.5f) << "a single key holds";
    Run(96);
    s = State();
    const float t = s.time;
    ASSERT_GT(t, 0.0f);
    ASSERT_LT(t, 0.2f);
    EXPECT_NEAR(s.alpha, std::cbrt(t / 0.2f), 1e-4f) << "cube-root ease-out";
    // 1.35 is the way from 0.25 to 1.6. Halfway, at 0.1 s, the cube root of 0.5 is about 0.794,
    // giving a scale near 1.32.
    EXPECT_NEAR(s.scale, 0.25f + std::cbrt(t / 0.2f) * 1.35f, 1e-4f);
    Run(208);
    s = State();
    ASSERT_GT(s.time, 0.2f);
    ASSERT_LT(s.time, 0.5f);
    // The second span starts at 0.2 s and lasts 0.3 s. At 0.35 s the fraction is 0.5, its cube
    // 0.125, and the scale 1.6 - 0.075 = 1.525.
    EXPECT_NEAR(s.scale, 1.6f + std::pow((s.time - 0.2f) / 0.3f, 3.0f) * -0.6f, 1e-4f) << "cubic ease-in";
    EXPECT_FLOAT_EQ(s.alpha, 1) << "after its last key a track holds";
    EXPECT_TRUE(s_notified.empty());
    Run(400);
    s = State();
    EXPECT_FLOAT_EQ(s.time, 0.5f) << "stops at the duration";
    EXPECT_FLOAT_EQ(s.scale, 1);
    EXPECT_EQ(s_notified, std::vector<u32>{kGmEffectFloaterDone}) << "once";
    Run(200);
    EXPECT_EQ(s_notified.size(), 1u);
    EXPECT_NE(State().duration, 0.0f) << "stays until its parent ends it";
}

TEST_F(GmEffectFloaterTest, ZeroStepAppliesTheLaterKeyFromThatTime) {
    // Linear to 1 at 0.1 s, then a jump to 5 at once, holding to 0.3 s.
    Create(Desc({{0, 0, 1.0f}}, {{0, 0, 0, 0}, {0.1f, 1, 10, 20}},
                {{0, 0, 0.0f}, {0.1f, 1, 1.0f}, {0, 1, 5.0f}, {0.2f, 0, 7.0f}}));
    // The steps add up to 0.1 + 0 + 0.2; the position track ends sooner, at 0.1 s.
    EXPECT_FLOAT_EQ(State().duration, 0.3f);
    Run(48);
    GmEffectFloaterState s = State();
    EXPECT_NEAR(s.scale, s.time / 0.1f, 1e-4f);
    EXPECT_NEAR(s.x, 10 * s.time / 0.1f, 1e-3f) << "both coordinates by the same rule";
    EXPECT_NEAR(s.y, 20 * s.time / 0.1f, 1e-3f);
    Run(64);
    s = State();
    ASSERT_GT(s.time, 0.1f);
    EXPECT_FLOAT_EQ(s.scale, 5) << "the zero span's key applies, and hold keeps it";
    Run(400);
    // A key of kind 0 keeps the previous value, 5, through its whole span and brings in its own 7
    // only at the end.
    EXPECT_FLOAT_EQ(State().scale, 7);
}

// The damage monitor's keys: 2.25 s in all (the position steps' sum).
TEST_F(GmEffectFloaterTest, DurationIsTheLongestTrack) {
    std::vector<GmFloatPointKey> position;
    // The steps 0, 0.05 up to 0.40 sum to 1.8 s, and the key after the loop adds 0.45 for 2.25 s.
    for (u32 i = 0; i <= 8; ++i) position.push_back({i * 0.05f, 2, 16, 16});
    position.push_back({0.45f, 2, 16, 16});
    Create(Desc({{0, 0, 1.0f}}, position, {{0, 0, 8}, {0.05f, 2, 48}, {0.1f, 2, 32}}), 0x100);
    EXPECT_NEAR(State().duration, 2.25f, 1e-5f);
    Run(2400);
    EXPECT_EQ(s_notified.size(), 1u);
    // The scale track was over at 0.15 s and has held its last value ever since.
    EXPECT_FLOAT_EQ(State().scale, 32);
}

}  // namespace
}  // namespace kvtest
