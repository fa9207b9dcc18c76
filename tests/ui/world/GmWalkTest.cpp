// Movement input on the running UI: the own agent in the flat-map double,
// the character client's orders read back from what it sent.

#include "../GameUi.h"

#include <cmath>

#include "engine/agent/AgApi.h"
#include "engine/map/MapPath.h"
#include "ui/world/GmCam.h"
#include "ui/world/GmWalk.h"

namespace kvtest {
namespace {

constexpr u32 kAgent = 40;

class GmWalkTest : public GameUi {
protected:
    void SetUp() override {
        GameUi::SetUp();
        EnterWorld(12, 0, kAgent);
        Run(32);
        ForgetSent();
    }
    void TearDown() override {
        Do([] { GmWalkResetForTest(); });
        GameUi::TearDown();
    }
    void Fresh() {
        Do([] {
            GmWalkResetForTest();
            GmWalkSetPlayer(kPlayer);
        });
        ForgetSent();
    }
    void Down(std::initializer_list<u32> actions) {
        Do([&] {
            for (u32 a : actions) {
                u32 consumed = 0;
                GmWalkKeyDown(a, &consumed);
                EXPECT_EQ(consumed, 1u) << a;
            }
        });
    }
    void Update(float dt) {
        Do([&] { GmWalkUpdate(dt); });
    }
    // The unit direction of the last 68 order.
    std::vector<float> LastDirection() {
        const auto all = AllSent(68);
        if (all.empty()) return {};
        std::vector<float> v = Floats(all.back().fields[2]);
        const float n = std::sqrt(v[0] * v[0] + v[1] * v[1]);
        return {v[0] / n, v[1] / n};
    }
};

TEST_F(GmWalkTest, KeysWalkRelativeToTheFacing) {
    struct Case {
        std::vector<u32> keys;
        float x, y;
    };
    const float r = 1 / std::sqrt(2.0f);
    const std::vector<Case> cases = {
        {{kGmWalkForward}, 1, 0},
        {{kGmWalkForward, kGmWalkStrafeRight}, 0.894427f, -0.447214f},
        {{kGmWalkBackward, kGmWalkStrafeLeft}, -r, r},
        {{kGmWalkStrafeLeft}, 0, 1},
        {{kGmWalkBackward}, -1, 0},
    };
    for (const Case& c : cases) {
        Fresh();
        sent.clear();
        Do([&] {
            for (u32 a : c.keys) {
                u32 consumed = 0;
                GmWalkKeyDown(a, &consumed);
            }
            GmWalkUpdate(0.016f);
        });
        const std::vector<float> d = LastDirection();
        ASSERT_EQ(d.size(), 2u) << ::testing::PrintToString(c.keys);
        EXPECT_NEAR(d[0], c.x, 1e-3) << ::testing::PrintToString(c.keys);
        EXPECT_NEAR(d[1], c.y, 1e-3) << ::testing::PrintToString(c.keys);
        EXPECT_EQ(GmCamGetRequest(3), 1u) << "the keyboard camera";
    }
}

TEST_F(GmWalkTest, ATurnWhileRunningRampsUpAndInPlaceRunsAtFullRate) {
    Fresh();
    Down({kGmWalkForward, kGmWalkTurnLeft});
    Update(0.1f);
    EXPECT_FLOAT_EQ(GmWalkGetView().lastTurn, 0.425f);
    for (int i = 0; i < 5; ++i) Update(0.1f);
    EXPECT_FLOAT_EQ(GmWalkGetView().lastTurn, 0.565f) << "from 0.5 s";
    Fresh();
    Down({kGmWalkTurnRight});
    Update(0.1f);
    EXPECT_FLOAT_EQ(GmWalkGetView().lastTurn, -1);
    EXPECT_EQ(GmWalkGetView().turnTime, __builtin_inff()) << "turning in place is never ramped";
}

TEST_F(GmWalkTest, ADoubleTapOfForwardStartsAutoRunAndAThirdTogglesBack) {
    Fresh();
    Do([] { GmWalkSetDoubleTap(1); });
    Down({kGmWalkForward});
    EXPECT_EQ(GmWalkGetView().autoRun, 0u);
    Run(100);
    Down({kGmWalkForward});
    EXPECT_EQ(GmWalkGetView().autoRun, 1u) << "within 0.2 s";
    Down({kGmWalkForward});
    EXPECT_EQ(GmWalkGetView().autoRun, 0u);
    // Past the latch a second press is a first one again.
    Run(300);
    Down({kGmWalkForward});
    EXPECT_EQ(GmWalkGetView().autoRun, 0u);
    Run(300);
    Down({kGmWalkForward});
    EXPECT_EQ(GmWalkGetView().autoRun, 0u);
}

TEST_F(GmWalkTest, TheWalkButtonWithTheRightButtonWalksForwardWithoutFollowingTheMouse) {
    Fresh();
    Do([] {
        GmWalkMouseDown();
        GmWalkSetButtons(4, 1);
        GmWalkUpdate(0.016f);
    });
    EXPECT_EQ(GmWalkGetView().lastForward, 1);
    EXPECT_EQ(GmWalkGetView().mouseWalking, 0u);
    EXPECT_FALSE(AllSent(68).empty());
}

TEST_F(GmWalkTest, OrdersAreNotRepeatedAndAZeroDirectionSendsNothing) {
    Fresh();
    const Vec3 p{100, 200, 0};
    const float d[2] = {1, 0}, zero[2] = {0, 0};
    const MapPos to{300, 200, 0, 0};
    Do([&] {
        GmWalkSendMove(p, d, 768, 1, 0, 1);
        GmWalkSendMove(p, d, 768, 1, 0, 1);
        GmWalkSendMove(p, zero, 768, 1, 0, 1);
        GmWalkSendMoveTo(to);
        GmWalkSendMoveTo(to);
    });
    EXPECT_EQ(AllSent(68).size(), 1u);
    EXPECT_EQ(AllSent(69).size(), 1u);
    // Without remembering, the move is only local.
    Do([&] {
        const float e[2] = {0, 1};
        GmWalkSendMove(p, e, 768, 1, 0, 0);
    });
    EXPECT_EQ(AllSent(68).size(), 1u);
    Do([] { GmWalkStop(); });
    EXPECT_EQ(AllSent(78).size(), 1u);
}

// A path that runs out short of where a walk points: the probe finds three
// waypoints over the first 6 percent of the way (46 units), as a finely cut
// path does.
void ShortProbe(const MapPos* p, const float dir[2], u32 maxCount, u32* outCount, MapPos* out) {
    *outCount = 0;
    for (u32 i = 1; i <= 3 && *outCount < maxCount; ++i)
        out[(*outCount)++] = {p->x + dir[0] * 0.02f * float(i), p->y + dir[1] * 0.02f * float(i), p->plane, 0};
}
float NoHit(const MapPos* p, const float*, float, const float*, MapPos* hit, float* radius) {
    *hit = *p;
    *radius = 0;
    return 2 * kMapPathNoHit;
}
u32 Everywhere(const MapPos*) { return 1; }
float Straight(const MapPos* a, const MapPos* b, float) { return std::hypot(b->x - a->x, b->y - a->y); }
void Towards(const MapPos*, const MapPos* to, float, u32, u32* count, MapPos* out) {
    out[0] = *to;
    *count = 1;
}
const MapPathProvider kShortPaths = {NoHit, Everywhere, Straight, ShortProbe, Towards};

// Held forward while the facing turns by an angle: the order to the server
// follows after 250 ms for a large turn (|w|^2 >= 0.268, about 30 degrees)
// or after 500 ms for any other (|w|^2 >= 0.0003); a smaller change is never
// sent. (The walking character faces its way again at every step, so the
// turn comes just before the update.)
TEST_F(GmWalkTest, TheServerHearsOfATurnAfterAQuarterSecondIfLargeElseAfterHalfASecond) {
    struct Case {
        float degrees;
        u32 ms;
        bool sent;
    } cases[] = {
        {40, 100, false}, {40, 300, true}, {10, 300, false}, {10, 550, true}, {0.5f, 800, false},
    };
    for (const Case& c : cases) {
        Fresh();
        Down({kGmWalkForward});
        Update(0.016f);
        ASSERT_EQ(AllSent(68).size(), 1u);
        const std::vector<float> first = LastDirection();
        ASSERT_EQ(first.size(), 2u);
        const float a = std::atan2(first[1], first[0]) + c.degrees * 3.14159265f / 180;
        const float f[2] = {std::cos(a), std::sin(a)};
        Run(c.ms);
        const size_t before = AllSent(68).size();
        Do([&] {
            // The double's character stops after the order, which starts a
            // point walk; pressing the held key again gives the keys the
            // character back without changing the input.
            u32 consumed = 0;
            GmWalkKeyDown(kGmWalkForward, &consumed);
            AgApiSetFacing(kAgent, f, 1);
            GmWalkUpdate(0.016f);
        });
        EXPECT_EQ(AllSent(68).size() > before, c.sent) << c.degrees << " degrees after " << c.ms << " ms";
        if (c.sent) {
            const std::vector<float> last = LastDirection();
            EXPECT_NEAR(last[0], f[0], 1e-3f) << c.degrees;
            EXPECT_NEAR(last[1], f[1], 1e-3f) << c.degrees;
        }
        Do([] {
            u32 consumed = 0;
            GmWalkKeyUp(kGmWalkForward, &consumed);
        });
    }
}

// The key goes down while the own character cannot act yet (frozen, as
// before the server frees it): it walks as soon as it can, the key still held.
TEST_F(GmWalkTest, AForwardKeyHeldWhileFrozenWalksOnceTheCharacterIsFree) {
    Fresh();
    Recv(242, {loopsrv::Num(kAgent), loopsrv::Num(0x10)});
    Down({kGmWalkForward});
    Update(0.016f);
    Update(0.016f);
    EXPECT_TRUE(AllSent(68).empty()) << "a frozen character does not walk";
    Recv(242, {loopsrv::Num(kAgent), loopsrv::Num(0)});
    Update(0.016f);
    EXPECT_EQ(AllSent(68).size(), 1u);
}


// A held key walks on whatever the frames between: here each frame is half a
// second of the game's clock, so the character runs out of its short path
// between two frames and stands before it is near its destination; the walk
// goes on.
TEST_F(GmWalkTest, AHeldKeyWalksOnWhenItsPathRunsOutBetweenFewLongFrames) {
    Fresh();
    Do([] {
        MapPathSetHooksForTest(&kShortPaths);
        // Already facing where the camera looks, as after any walk: the
        // direction never drifts, so nothing but the renewal sends an order.
        const Vec3 v = GmCamGetViewDirection();
        const float n = std::hypot(v.x, v.y);
        const float f[2] = {v.x / n, v.y / n};
        AgApiSetFacing(kAgent, f, 1);
    });
    Down({kGmWalkForward});
    MapPos start{};
    Do([&] { AgGetAgentPosition(&start, kAgent); });
    for (u32 frame = 0; frame < 30; ++frame) {
        StepAfter(500);
        Enter();
        Update(0.5f);
    }
    MapPos end{};
    Do([&] { AgGetAgentPosition(&end, kAgent); });
    Do([] { MapPathSetHooksForTest(nullptr); });
    const float walked = std::hypot(end.x - start.x, end.y - start.y);
    EXPECT_GT(walked, 4 * 46.0f) << "one short path is 46 units: the walk goes on past several";
    EXPECT_GE(AllSent(68).size(), 4u) << "each renewal is an order";
    EXPECT_EQ(GmWalkGetView().flags & kGmWalkPointWalk, 0u);
}

TEST_F(GmWalkTest, NoPlayerNoOrders) {
    Do([] {
        GmWalkShutdown();
        u32 consumed = 0;
        GmWalkKeyDown(kGmWalkForward, &consumed);
        GmWalkUpdate(0.016f);
    });
    EXPECT_TRUE(AllSent(68).empty());
}

}  // namespace
}  // namespace kvtest
