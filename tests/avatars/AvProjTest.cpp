// Projectiles: launch limits, the ballistic arc over flat ground and over a
// hill, the obstacle check's time limit, arrival with and without the impact
// sound, and record reuse.

#include "AvKit.h"

#include "avatars/AvProj.h"
#include "avatars/AvSound.h"
#include "base/rtl/ByteLe.h"
#include "net/LogCapture.h"

using namespace avtest;

namespace {

// Static because the sound hooks are lambdas without captures; SetUp empties it between tests.
std::vector<std::u16string>& Played() {
    static std::vector<std::u16string> played;
    return played;
}

// The entries are matched to AvSoundCalls by position, so their order must follow that struct. The
// one that takes a name records it and returns a null handle, so nothing is really played.
const AvSoundCalls kCalls = {
    [](SndTriggerProc, u32, u32) {}, [](u32) {}, [](u32) { return 0u; }, [](u32, u32) {}, []() { return 2u; },
    [](const char16_t* name, u32, const SndVector&, float) -> HSound {
        Played().push_back(name);
        return nullptr;
    },
    [](HSound, u32, s32) {}, [](HSound) {}, [](u32, u32) {},
};

// At x = 250 the height is -300; 60 units to either side it has fallen to about -110.
float Hill(float x, float) {
    // A ridge around x = 250, its top 300 above the plain (z grows downwards).
    const float d = (x - 250.0f) / 60.0f;
    return -300.0f * std::exp(-d * d);
}

// The same ridge with its top 6000 above the plain, too high for a one-second arc.
float HighHill(float x, float y) {
    return 20.0f * Hill(x, y);
}

class AvProjTest : public AvTest {
protected:
    void SetUp() override {
        AvTest::SetUp();
        AvSetSoundHooksForTest(&kCalls);
        Played().clear();
        // One sound list under the impact key (index 0 of the model's keys).
        MwModel m = mdltest::InstModel();
        m.sounds.push_back({});
        m.soundNames = {u"thud"};
        m.soundPoints.resize(12);
        // The key fills the first four of the twelve bytes, in little-endian order; the rest stay
        // zero.
        LePut32(m.soundPoints.data(), 0x300F0AA8);
        name = Store(900, m);
    }
    void TearDown() override {
        AvSetSoundHooksForTest(nullptr);
        AvTest::TearDown();
    }
    AvProjectile* Launch(const Vec3& from, const Vec3& to, float t) {
        return AvProjLaunch(name.c_str(), from, to, t, 0);
    }
    // Moves the flights on by the given seconds; the collected models are not looked at.
    static void Render(float seconds) {
        TArray<HModel> list;
        AvProjRender(&list, seconds);
    }
    std::u16string name;
};

TEST_F(AvProjTest, LaunchesThatCannotBeFlownReturnNull) {
    const float inf = __builtin_inff(), nan = __builtin_nanf("");
    struct Case {
        Vec3 from, to;
        float t;
        bool flies;
    } cases[] = {
        {{0, 0, 0}, {11, 0, 0}, 1, false},   {{0, 0, 0}, {12, 0, 0}, 1, true},
        {{0, 0, 0}, {0, 5000, 0}, 1, true},  {{0, 0, 0}, {0, 5001, 0}, 1, false},
        {{0, 0, 0}, {100, 0, 0}, 0, false},  {{0, 0, 0}, {100, 0, 0}, -1, false},
        {{0, 0, 0}, {100, 0, 0}, nan, false}, {{0, 0, 0}, {100, 0, 0}, inf, false},
        {{0, nan, 0}, {100, 0, 0}, 1, false}, {{0, 0, 0}, {100, 0, inf}, 1, false},
    };
    kvtest::LogCapture log;
    for (const Case& c : cases) {
        AvProjectile* p = Launch(c.from, c.to, c.t);
        EXPECT_EQ(p != nullptr, c.flies) << c.to.x << ", " << c.to.y << ", t " << c.t;
    }
    // Eight cases fail but six are logged: the zero, negative and non-finite values. The flights
    // of 11 and 5001 units are refused without this line.
    EXPECT_EQ(log.Count("AvProjLaunch: a flight that cannot be flown"), 6u);
    Map().noProfile = 1;
    EXPECT_EQ(Launch({0, 0, 0}, {100, 0, 0}, 1), nullptr) << "no terrain profile";
}

TEST_F(AvProjTest, AFlatArcPeaksHalfwayAt180Above) {
    AvProjectile* p = Launch({0, 0, 0}, {500, 0, 0}, 1.0f);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->gravity, 720.0f);
    // Height follows vertical * t + gravity * t * t, without a half: -360 + 180 = -180 at 0.5 s,
    // and -720 + 720 = 0 on arrival. Negative is up.
    EXPECT_EQ(p->vertical, -720.0f);
    EXPECT_EQ(AvProjPosition(p, 0.5f).z, -180.0f);
    EXPECT_EQ(AvProjPosition(p, 0.5f).x, 250.0f);
    EXPECT_EQ(AvProjPosition(p, 1.0f).z, 0.0f);
}

TEST_F(AvProjTest, OverAHillTheArcClearsEveryProfilePoint) {
    Map().hill = Hill;
    AvProjectile* p = Launch({0, 0, 0}, {500, 0, 0}, 1.0f);
    ASSERT_TRUE(p);
    EXPECT_GT(p->gravity, 720.0f);
    EXPECT_LE(p->gravity, 7200.0f);
    // Checked against the hill itself at the profile's points (500 / 11 apart).
    for (u32 k = 1; k < 11; ++k) {
        // The flight covers 500 units in one second, so x / 500 is the time at that point: k = 5
        // is x = 227 at 0.45 s. The two ends are left out.
        const float x = 500.0f * float(k) / 11.0f, t = x / 500.0f;
        EXPECT_LE(AvProjPosition(p, t).z, Hill(x, 0) + 0.01f) << x;
    }
    Map().hill = HighHill;
    // Even at 7200 a one-second arc rises just 7200 / 4 = 1800, far below the 6000 of this ridge.
    EXPECT_EQ(Launch({0, 0, 0}, {500, 0, 0}, 1.0f), nullptr) << "needs more than 7200";
    AvProjectile* quick = Launch({0, 0, 0}, {500, 0, 0}, 0.2f);
    ASSERT_TRUE(quick) << "0.2 s skips the obstacle check";
    // With the check skipped, gravity stays at the flat-ground value although the hill is in the
    // way.
    EXPECT_EQ(quick->gravity, 720.0f);
}

TEST_F(AvProjTest, ArrivalPlaysTheImpactUnlessOvershotBySecondAndRecordsAreReused) {
    AvProjectile* a = Launch({0, 0, 0}, {500, 0, 0}, 1.0f);
    AvProjectile* b = Launch({0, 0, 0}, {0, 500, 0}, 1.0f);
    ASSERT_TRUE(a && b);
    Render(0.5f);
    EXPECT_EQ(AvProjActiveCount(), 2u);
    EXPECT_TRUE(Played().empty());
    Render(0.9f);  // 0.4 s past arrival
    EXPECT_EQ(AvProjActiveCount(), 0u);
    // Both flights arrive in the same frame, and each plays its own impact.
    ASSERT_EQ(Played().size(), 2u);
    EXPECT_EQ(Played()[0], u"thud");

    Played().clear();
    AvProjectile* c = Launch({0, 0, 0}, {500, 0, 0}, 1.0f);
    EXPECT_TRUE(c == a || c == b) << "a freed record is reused";
    // Arrival takes more than the full flight time; at exactly 1.0 s the record is still active.
    Render(1.0f);  // at the arrival point, still flying
    EXPECT_EQ(AvProjActiveCount(), 1u);
    // The total is 2.5 s, 1.5 past arrival. The record is freed as usual, but the sound is left
    // out.
    Render(1.5f);
    EXPECT_EQ(AvProjActiveCount(), 0u);
    EXPECT_TRUE(Played().empty()) << "a frame that overshoots by a second or more: no sound";
}

}  // namespace
