// The camera on the running UI with the own agent in the flat-map double:
// the mode chosen from the requests, the effects that change it, the view
// with its fade and shakes, and the controllers' input and steps.

#include "../GameUi.h"

#include <cmath>

#include "avatars/AvAgent.h"
#include "avatars/AvChar.h"
#include "avatars/AvManager.h"
#include "client/CiCliApi.h"
#include "client/ChCliBuff.h"
#include "client/CharMsg.h"
#include "engine/map/MapData.h"
#include "terrain/TrnCreate.h"
#include "ui/world/GmCam.h"
#include "ui/world/GmCamCtl.h"
#include "ui/world/GmViewInput.h"

namespace kvtest {
namespace {

constexpr u32 kAgent = 40;

class GmCamTest : public GameUi {
protected:
    void SetUp() override {
        GameUi::SetUp();
        EnterWorld(12, 0, kAgent);
        Do([] { GmCamReset(); GmCamSetTargetAgent(kAgent); });
    }
    void TearDown() override {
        Do([] { GmCamResetForTest(); });
        GameUi::TearDown();
    }
    void Step(float seconds, u32 frames = 1) {
        Do([&] {
            Vec3 e, t;
            float f;
            for (u32 i = 0; i < frames; ++i) GmCamUpdate(seconds, &e, &t, &f);
        });
    }
    GmCamState* S() { return GmCamGetState(); }
    template <class T>
    T* Ctl() {
        return dynamic_cast<T*>(GmCamGetController());
    }
};

TEST_F(GmCamTest, TheRequestsChooseTheModeInTheirOrder) {
    struct Case {
        std::vector<u32> on;
        u32 mode;
    };
    const Case cases[] = {
        {{}, 0},        {{4}, 0},    {{8}, 0},    {{2, 7}, 3}, {{7, 6}, 7},    {{6, 0}, 6},
        {{0, 1}, 1},    {{1, 9}, 2}, {{9, 5}, 8}, {{5, 3}, 5}, {{3, 4, 8}, 4},
    };
    for (const Case& c : cases) {
        Do([&] {
            for (u32 r = 0; r < kGmCamRequestCount; ++r) GmCamSetRequest(r, 0);
            for (u32 r : c.on) GmCamSetRequest(r, 1);
        });
        EXPECT_EQ(GmCamGetMode(), c.mode) << ::testing::PrintToString(c.on);
    }
    // Lowering the free camera hands over to the observer camera at once.
    Do([] {
        for (u32 r = 0; r < kGmCamRequestCount; ++r) GmCamSetRequest(r, 0);
        GmCamSetRequest(2, 1);
        GmCamSetRequest(7, 1);
    });
    EXPECT_NE(Ctl<GmCamCtlDev>(), nullptr);
    Do([] { GmCamSetRequest(2, 0); });
    EXPECT_EQ(GmCamGetMode(), 7u);
    EXPECT_NE(Ctl<GmCamCtlObserver>(), nullptr);
}

TEST_F(GmCamTest, TheActiveModeKeepsItsControllerAndAResetBuildsNone) {
    Do([] { GmCamSetRequest(3, 1); });
    GmCamController* c = GmCamGetController();
    ASSERT_NE(Ctl<GmCamCtlMode4>(), nullptr);
    Do([] { GmCamSetRequest(4, 1); GmCamSetRequest(3, 1); });
    EXPECT_EQ(GmCamGetController(), c) << "the same mode keeps its controller";
    Do([] { GmCamReset(); });
    EXPECT_EQ(GmCamGetController(), nullptr);
    EXPECT_EQ(GmCamGetMode(), 0u);
    Do([] { GmCamSetMode(0); });
    EXPECT_EQ(GmCamGetController(), nullptr) << "setting the same mode builds nothing";
    Do([] { GmCamSetTargetAgent(kAgent); });
    EXPECT_NE(Ctl<GmCamCtlPlayer>(), nullptr);
    // An unknown target still gets a player camera, which does not move.
    Do([] { GmCamSetTargetAgent(999); });
    EXPECT_NE(Ctl<GmCamCtlPlayer>(), nullptr);
    const Vec3 before = S()->eye.current;
    Step(0.1f);
    EXPECT_EQ(S()->eye.current.x, before.x);
}

TEST_F(GmCamTest, TheOverviewsNeedAnAgentOrAMarkerWithItsMarker) {
    Do([] { GmCamReset(); GmCamSetRequest(6, 1); });
    EXPECT_EQ(GmCamGetController(), nullptr) << "neither id";
    Do([] { GmCamSetMarkerAgent(77); });
    EXPECT_EQ(GmCamGetController(), nullptr) << "a marker agent without a marker builds nothing";
    Do([] { GmCamSetTargetAgent(kAgent); });
    ASSERT_NE(Ctl<GmCamCtlMode6>(), nullptr);
    EXPECT_EQ(S()->minDistance, 150);
    EXPECT_EQ(S()->maxDistance, 1400);
    Do([] { GmCamSetRequest(6, 0); });
    EXPECT_EQ(S()->maxDistance, 750) << "the overview's detach";
    EXPECT_EQ(S()->flags & (kGmCamNoSight | kGmCamKeepAltitude), 0u);
}

TEST_F(GmCamTest, HeldEffectsReachTheControllersAndSurviveResetsWithoutOne) {
    // An effect while no controller exists is held, not lost.
    Do([] { GmCamReset(); GmCamEffectAdded({2504, 0, 7}); });
    EXPECT_EQ(GmCamHoldsSkill(2504), 1u);
    Do([] { GmCamSetTargetAgent(kAgent); });
    ASSERT_NE(Ctl<GmCamCtlPlayer>(), nullptr);
    EXPECT_EQ(Ctl<GmCamCtlPlayer>()->alternate, 1u) << "replayed to the new player camera";
    Do([] { GmCamSetRequest(5, 1); });
    EXPECT_EQ(Ctl<GmCamCtlMode5>()->alternate, 1u);
    Do([] { GmCamSetRequest(5, 0); GmCamSetRequest(1, 1); });
    EXPECT_NE(Ctl<GmCamCtlFollowAgent>(), nullptr) << "no replay to other modes";
    Do([] { GmCamSetRequest(1, 0); GmCamEffectRemoved(7); });
    EXPECT_EQ(Ctl<GmCamCtlPlayer>()->alternate, 0u);
    // Removing an effect never added touches nothing.
    Do([] { GmCamEffectRemoved(12345); });
    EXPECT_EQ(GmCamGetRequest(9), 0u);
    // Skill 2310 outside the special maps only reaches the controller.
    Do([] { GmCamEffectAdded({2310, 0, 8}); });
    EXPECT_EQ(GmCamGetMode(), 0u);
}

TEST_F(GmCamTest, ThePlayerCameraWithTheAlternateViewAimsAheadAndKeepsItsLimits) {
    Do([] { GmCamEffectAdded({2504, 0, 7}); });
    Step(0.016f);
    Vec3 p{};
    Do([&] { AvGetPosition(&p, kAgent); });
    EXPECT_FLOAT_EQ(S()->target.goal.x, p.x + 150) << "150 along the facing (1, 0)";
    EXPECT_FLOAT_EQ(S()->target.goal.z, p.z - 180) << "and 180 up";
    EXPECT_EQ(S()->minDistance, 400);
    EXPECT_EQ(S()->maxDistance, 550);
    Do([] { GmCamSetRequest(2, 1); });
    EXPECT_EQ(S()->minDistance, 400) << "leaving the mode keeps the alternate limits";
    EXPECT_EQ(S()->maxDistance, 550);
}

TEST_F(GmCamTest, TheWheelReachesFirstPersonAndThreeStepsOutLeaveIt) {
    Step(0.016f);
    ASSERT_FLOAT_EQ(S()->goalDistance, 400);
    Do([] { GmCamWheel(4); });  // 400 - 4 x 93.75 = 25
    EXPECT_EQ(GmCamFirstPerson(), 1u);
    Step(0.016f);
    EXPECT_EQ(S()->minDistance, 1);
    EXPECT_EQ(S()->maxDistance, 2);
    Do([] { GmCamWheel(1); });
    EXPECT_EQ(GmCamFirstPersonSum(), 0) << "zooming in is ignored";
    Do([] { GmCamWheel(-1); GmCamWheel(-1); GmCamWheel(-1); });
    EXPECT_EQ(GmCamFirstPersonSum(), 3);
    Step(0.016f);
    EXPECT_EQ(GmCamFirstPerson(), 0u);
    EXPECT_FLOAT_EQ(S()->goalDistance, 2 + 93.75f);
}

TEST_F(GmCamTest, DragsRotateAndZoom) {
    Step(0.016f);
    const float yaw = S()->goalYaw;
    Do([] { GmCamDrag(4, 0.1f, 0); });
    EXPECT_NEAR(S()->goalYaw, yaw + 0.1f * -2.1048672f, 1e-5);
    // Zooming in at goal distance 100 slows to k = 0.2.
    Do([] { GmCamAddDistance(GmCamGetState(), 100 - GmCamGetState()->goalDistance, 1); });
    Do([] { GmCamDrag(2, 0, 0.1f); });
    EXPECT_NEAR(S()->goalDistance, 100 - 0.2f * 0.1f * 750, 1e-3);
    EXPECT_EQ(S()->idleSinceZoom, 0);
    // Zooming out runs at full speed.
    Do([] { GmCamDrag(2, 0, -0.1f); });
    EXPECT_NEAR(S()->goalDistance, 85 + 75, 1e-3);
}

// A drag of the screen's height turns the pitch by 45 degrees; however far
// it goes, the pitch stays between a little below the character and 45
// degrees down (the free camera keeps its whole range), and the next entry
// starts from the camera of a fresh start again.
TEST_F(GmCamTest, APitchDragStopsWhereTheCharacterStaysInViewAndAnEntryForgetsIt) {
    const GmCamState fresh;
    Step(0.016f);
    const float start = S()->goalPitch;
    Do([] { GmCamDrag(4, 0, 0.1f); });
    EXPECT_NEAR(S()->goalPitch, start - 0.1f * 0.7853982f, 1e-5) << "upwards looks up";
    const struct {
        float dy, pitch;
    } ends[] = {{2.0f, -0.24504423f}, {-3.0f, 0.7853982f}};
    for (const auto& e : ends) {
        Do([dy = e.dy] { GmCamDrag(4, 0, dy); });
        EXPECT_FLOAT_EQ(S()->goalPitch, e.pitch) << e.dy;
        EXPECT_FLOAT_EQ(S()->pitch, e.pitch) << e.dy;
    }
    Do([] { GmCamWheel(-3); });
    EXPECT_NE(S()->goalDistance, fresh.goalDistance);
    // The follow camera's automatic pitch is left in force by its mode.
    Do([] { GmCamSetRequest(1, 1); GmCamSetRequest(1, 0); });
    EXPECT_EQ(S()->pitchMode, 0u);
    Step(0.1f, 5);
    Do([] { GmCamReset(); GmCamSetTargetAgent(kAgent); });
    EXPECT_EQ(S()->pitchMode, fresh.pitchMode);
    EXPECT_FLOAT_EQ(S()->goalPitch, fresh.goalPitch);
    EXPECT_FLOAT_EQ(S()->pitch, fresh.pitch);
    EXPECT_FLOAT_EQ(S()->goalDistance, fresh.goalDistance);
    EXPECT_FLOAT_EQ(S()->distance, fresh.distance);
    EXPECT_FLOAT_EQ(S()->savedPitch, fresh.savedPitch);
    // The free camera is not held to the player's range.
    Do([] { GmCamSetRequest(2, 1); });
    ASSERT_NE(Ctl<GmCamCtlDev>(), nullptr);
    Do([] { GmCamDrag(4, 0, 2.0f); });
    EXPECT_FLOAT_EQ(S()->goalPitch, -0.9424779f);
}

TEST_F(GmCamTest, TheFollowCameraOrbitsUntilADrag) {
    Do([] { GmCamSetRequest(1, 1); });
    ASSERT_NE(Ctl<GmCamCtlFollowAgent>(), nullptr);
    const float sign = Ctl<GmCamCtlFollowAgent>()->sign;
    const float yaw = S()->goalYaw;
    Step(0.1f, 10);
    EXPECT_NEAR(S()->goalYaw, yaw + sign * 0.04f, 1e-4) << "0.04 rad per second";
    Do([] { GmCamDrag(2, 0, -0.01f); });
    const float after = S()->goalYaw;
    Step(0.1f, 10);
    EXPECT_EQ(S()->goalYaw, after) << "a drag stops the orbit";
    Do([] { GmCamSetRequest(1, 0); });
    EXPECT_EQ(S()->minDistance, 25);
}

// Standing, the follow camera aims at the agent's chest; once the agent's
// health state says dead it comes down to the feet, and back up after.
TEST_F(GmCamTest, TheFollowCameraAimsAtADeadAgentsFeet) {
    Do([] { GmCamSetRequest(1, 1); });
    ASSERT_NE(Ctl<GmCamCtlFollowAgent>(), nullptr);
    const auto setDead = [](bool dead) {
        CCharView* v = AvCharView(kAgent);
        ASSERT_NE(v, nullptr);
        v->data.state = dead ? (v->data.state | 0x10) : (v->data.state & ~0x10u);
    };
    // The test world's figure has no model bounds: give it a height.
    Do([] {
        AgentView* v = AvGetView(kAgent);
        ASSERT_NE(v, nullptr);
        v->bounds[1][1] = 180;
    });
    Step(0.25f, 40);
    const float standing = S()->goalHeightOffset;
    EXPECT_FLOAT_EQ(standing, -0.92f * 180) << "at the chest";
    Do([&] { setDead(true); });
    Step(0.25f, 40);
    EXPECT_FLOAT_EQ(S()->goalHeightOffset, 0) << "at the feet";
    Do([&] { setDead(false); });
    Step(0.25f, 40);
    EXPECT_FLOAT_EQ(S()->goalHeightOffset, standing);
    Do([] { GmCamSetRequest(1, 0); });
}

// The free camera flies anywhere, so the terrain builds on its larger budget
// while it is up and goes back to the normal one after.
TEST_F(GmCamTest, TheFreeCameraRaisesTheTerrainsBudget) {
    const auto budget = [] {
        const MapContext* map = MapGetCurrent();
        return map && map->terrain ? map->terrain->update.minimumFactor : 0u;
    };
    ASSERT_NE(budget(), 0u) << "the test map has terrain";
    Do([] { GmCamSetRequest(2, 1); });
    ASSERT_NE(Ctl<GmCamCtlDev>(), nullptr);
    EXPECT_EQ(budget(), 5000u);
    Do([] { GmCamSetRequest(2, 0); });
    EXPECT_EQ(budget(), 3000u);
}

TEST_F(GmCamTest, TheFreeCameraSpeedsUpWhileAKeyIsHeld) {
    Do([] { GmCamSetRequest(2, 1); });
    ASSERT_NE(Ctl<GmCamCtlDev>(), nullptr);
    u32 consumed = 0;
    Do([&] { GmCamFreeKeyDown('W', &consumed); });
    EXPECT_EQ(consumed, 1u);
    Step(0.125f, 16);
    EXPECT_NEAR(Ctl<GmCamCtlDev>()->moveSpeed, 3550, 0.01f);
    Step(0.125f, 16);
    EXPECT_FLOAT_EQ(Ctl<GmCamCtlDev>()->moveSpeed, 5000) << "capped";
    Do([&] {
        GmCamFreeKeyDown('S', &consumed);
        GmCamFreeKeyDown(7, &consumed);
    });
    EXPECT_EQ(GmCamFreeKeyBits(), 2u) << "S clears W";
    EXPECT_FLOAT_EQ(GmCamFreeSpeedScale(), 0.75f);
    consumed = 0;
    Do([&] { GmCamFreeKeyDown(0, &consumed); });
    EXPECT_EQ(consumed, 0u) << "the readout key is not consumed";
}

TEST_F(GmCamTest, TheKeyboardAndMouseCamerasZoomSlowlyAfterAMinuteIdle) {
    for (u32 request : {3u, 5u}) {
        Do([&] { GmCamSetRequest(request, 1); });
        GmCamState* s = S();
        s->goalDistance = 400;
        s->idleSinceZoom = kGmCamUnset;
        s->idleTargetNotice = 59;
        s->idleAgentAction = 60;
        Step(0.5f);
        EXPECT_FLOAT_EQ(s->goalDistance, 400) << request << ": not yet a minute";
        s->idleTargetNotice = 60;
        Step(1.0f);
        EXPECT_FLOAT_EQ(s->goalDistance, 395) << request << ": 5 units per second";
        s->idleSinceZoom = 3;
        Step(1.0f);
        EXPECT_FLOAT_EQ(s->goalDistance, 395) << request << ": not after a zoom";
        Do([&] { GmCamSetRequest(request, 0); });
    }
}

TEST_F(GmCamTest, TheCloseAgentFadesWithTheEyeDistance) {
    struct Case {
        float distance;
        u32 agent, alpha;
    };
    const Case cases[] = {{60, kAgent, 128}, {55, kAgent, 0}, {30, kAgent, 0}, {64, kAgent, 230}, {65, 0, 255}};
    for (const Case& c : cases) {
        Do([&] { GmCamUpdateFade({0, 0, 0}, {c.distance, 0, 0}); });
        EXPECT_EQ(GmCamFadedAgent(), c.agent) << c.distance;
        EXPECT_EQ(GmCamFadeAlpha(), c.alpha) << c.distance;
    }
    // With skill 2504 held the fade stays as it was.
    Do([] { GmCamUpdateFade({0, 0, 0}, {60, 0, 0}); GmCamEffectAdded({2504, 0, 3}); });
    Step(0.016f);
    EXPECT_EQ(GmCamFadeAlpha(), 128u);
    Do([] { GmCamEffectRemoved(3); });
    Step(0.016f);
    EXPECT_EQ(GmCamFadeAlpha(), 255u) << "400 away releases it";
}

TEST_F(GmCamTest, ShakesFallWithTheDistanceFromTheFocusAgent) {
    Vec3 p{};
    Do([&] { AvGetPosition(&p, kAgent); });
    struct Case {
        float amplitude, dx;
        float expected;  // 0: no shake
    };
    const Case cases[] = {{10, 0, 10}, {10, 1000, 6.8f}, {3.2f, 1000, 0}, {3, 1000, 0}};
    for (const Case& c : cases) {
        Do([&] {
            GmCamShake(0, 0);
            GmCamShakeAtPoint(c.amplitude, 2, p.x + c.dx, p.y);
        });
        if (c.expected == 0) {
            EXPECT_EQ(GmCamShakeTimeLeft(), 0) << c.amplitude;
        } else {
            EXPECT_NEAR(GmCamShakeAmplitude(), c.expected, 0.05f) << c.amplitude;
            EXPECT_EQ(GmCamShakeTimeLeft(), 2);
        }
    }
    Do([&] { GmCamShake(0, 0); GmCamShakeAtAgent(5, 1, kAgent); });
    EXPECT_NEAR(GmCamShakeAmplitude(), 5, 1e-3);
    Do([&] { GmCamShake(0, 0); GmCamShakeAtAgent(5, 1, 999); });
    EXPECT_EQ(GmCamShakeTimeLeft(), 0) << "an agent without a view shakes nothing";
    // The server's record carries float bits in its value words.
    Do([] { GmCamShake(0, 0); });
    ASSERT_TRUE(Recv(72, {F32(4), F32(1.5f), Pt(p.x, p.y), loopsrv::Num(0)}));
    EXPECT_NEAR(GmCamShakeAmplitude(), 4, 1e-3);
    EXPECT_FLOAT_EQ(GmCamShakeTimeLeft(), 1.5f);
    // A shake runs out with the frames.
    Step(1.0f, 2);
    EXPECT_EQ(GmCamShakeTimeLeft(), 0);
}

TEST_F(GmCamTest, TheViewQuestionIsAnsweredWithAndWithoutTheFieldOfView) {
    Step(0.016f);
    float at[3] = {}, eye[3] = {}, fov = 0;
    CiCliCameraAsk ask{at, eye};
    Notify(UI_MSG_CINEMATIC_CAMERA, uintptr_t(&ask));
    Vec3 e, t;
    float f;
    Do([&] { GmCamComputeView(&e, &t, &f); });
    EXPECT_EQ(at[0], t.x);
    EXPECT_EQ(eye[2], e.z);
    ask.fov = &fov;
    Notify(UI_MSG_CINEMATIC_CAMERA, uintptr_t(&ask));
    EXPECT_FLOAT_EQ(fov, f);
    CiCliCameraAsk half{at, nullptr};
    Notify(UI_MSG_CINEMATIC_CAMERA, uintptr_t(&half));  // logged, nothing written
}

// A script's camera through the cinematic controller. The cinematics client
// never asks for easing (flags bit 1), so its keys are cut to; the script's
// end (bit 0) lowers request 0 and the player camera comes back.
TEST_F(GmCamTest, TheCinematicCameraCutsToTheScriptsKeysAndItsEndLowersItsRequest) {
    using loopsrv::Num;
    Step(0.016f, 10);
    // Scene 1 at 0 ms: an orbit key at distance 300 and a yaw of 90 degrees
    // around the look-at point the view gave when asked.
    const std::vector<u8> script = {0, 23, 1, 0, 0, 0, 0, 0x2C, 0x01, 90, 0, 0, 0};
    ASSERT_TRUE(Recv(264, {Num(u32(script.size())), loopsrv::Bytes(script)}));
    ASSERT_TRUE(Recv(264, {Num(0), loopsrv::Bytes({})}));
    ASSERT_TRUE(Recv(263, {}));
    ASSERT_TRUE(Recv(260, {Num(1)}));
    Do([] { GmCamSetRequest(0, 1); });
    ASSERT_EQ(GmCamGetMode(), 1u);
    ASSERT_NE(Ctl<GmCamCtlCinematic>(), nullptr);
    const Vec3 before = S()->target.current;
    Step(0.1f);
    const GmCamState* s = S();
    EXPECT_EQ(s->eye.current.x, s->eye.goal.x) << "cut, not eased";
    EXPECT_EQ(s->eye.current.y, s->eye.goal.y);
    EXPECT_EQ(s->target.current.x, s->target.goal.x);
    EXPECT_NEAR(s->target.current.x, before.x, 0.5f);
    EXPECT_NEAR(s->eye.current.x - s->target.current.x, 0, 0.5f);
    EXPECT_NEAR(s->eye.current.y - s->target.current.y, 300, 0.5f);
    EXPECT_NEAR(s->fov.current, kCiCliDefaultFov, 1e-4f);
    // A skip ends the script at the next step.
    ASSERT_TRUE(Recv(258, {}));
    Step(0.1f);
    EXPECT_EQ(GmCamGetRequest(0), 0u);
    EXPECT_EQ(GmCamGetMode(), 0u);
}

// While the script's look-at point moves toward its next key the camera
// eases after it; once the last key is reached it cuts again.
TEST_F(GmCamTest, TheCinematicCameraEasesWhileTheLookAtPointMoves) {
    using loopsrv::Num;
    Step(0.016f, 10);
    auto le32 = [](std::vector<u8>* v, u32 x) {
        for (u32 i = 0; i < 4; ++i) v->push_back(u8(x >> (8 * i)));
    };
    std::vector<u8> script = {0};
    // Position tokens 1 and 2, 300 apart along x.
    for (u32 id : {1u, 2u}) {
        script.insert(script.end(), {9, u8(id)});
        le32(&script, u32(s32(kSpawn[0]) + (id == 2 ? 300 : 0)));
        le32(&script, u32(s32(kSpawn[1])));
    }
    // Scene 1: an orbit key (distance 300, yaw 90 degrees), the look-at key
    // at token 1 at 0 ms and the one at token 2 at 1000 ms, which the point
    // moves toward (key flags 1: interpolate).
    script.insert(script.end(), {23, 1, 0, 0, 0, 0, 0x2C, 0x01, 90, 0, 0, 0});
    script.insert(script.end(), {30, 1, 0, 0, 0, 0, 1, 0});
    script.insert(script.end(), {30, 1, 0xE8, 0x03, 0, 0, 2, 1});
    ASSERT_TRUE(Recv(264, {Num(u32(script.size())), loopsrv::Bytes(script)}));
    ASSERT_TRUE(Recv(264, {Num(0), loopsrv::Bytes({})}));
    ASSERT_TRUE(Recv(263, {}));
    ASSERT_TRUE(Recv(260, {Num(1)}));
    Do([] { GmCamSetRequest(0, 1); });
    ASSERT_NE(Ctl<GmCamCtlCinematic>(), nullptr);
    // Each step moves the view a fifth of the way (rate 10 over 0.02 s)
    // toward the script's point, which itself moves 6 units a step.
    const GmCamState* s = S();
    for (u32 step = 1; step <= 2; ++step) {
        const float from = s->target.current.x;
        Step(0.02f);
        EXPECT_NEAR(s->target.goal.x, kSpawn[0] + 6.0f * float(step), 0.01f);
        EXPECT_NEAR(s->target.current.x, from + 0.2f * (s->target.goal.x - from), 0.01f) << "eased, not cut";
    }
    EXPECT_GT(std::fabs(s->eye.current.x - s->eye.goal.x), 1.0f) << "the eye eases too";
    // Past the last key nothing moves any more: the camera cuts to it.
    Step(0.1f, 10);
    EXPECT_EQ(s->target.current.x, s->target.goal.x);
    EXPECT_NEAR(s->target.current.x, kSpawn[0] + 300, 0.5f);
    EXPECT_EQ(s->eye.current.x, s->eye.goal.x);
    EXPECT_NEAR(s->eye.current.y - s->target.current.y, 300, 0.5f);
}

// The observer camera with nobody 1000 to 2000 away from the watched
// agent: no look offset, so it turns to face the agent itself.
TEST_F(GmCamTest, TheObserverCameraWithNobodyFarAwayFacesTheAgent) {
    Do([] {
        GmCamSetRequest(6, 1);
        GmCamSetRequest(7, 1);
    });
    ASSERT_EQ(GmCamGetMode(), 7u);
    ASSERT_NE(Ctl<GmCamCtlObserver>(), nullptr);
    S()->idleInput = 10;  // no recent input: the camera turns at full rate
    Step(0.05f, 200);
    const Vec3 at = S()->target.current, eye = S()->eye.current;
    const float want = std::atan2(float(kSpawn[1]) - eye.y, float(kSpawn[0]) - eye.x);
    float d = S()->goalYaw - want;
    while (d > 3.14159265f) d -= 6.2831853f;
    while (d < -3.14159265f) d += 6.2831853f;
    EXPECT_NEAR(d, 0, 0.02f);
    EXPECT_NEAR(at.x, kSpawn[0], 1.0f) << "the target is the agent";
    EXPECT_NEAR(at.y, kSpawn[1], 1.0f);
}

TEST_F(GmCamTest, EffectsOnTheOwnAgentArriveThroughTheView) {
    const ChCliTargetEffect own{2504, 0, 21, 0, 0, 0};
    const ChCliBuffAdded added{kAgent, &own}, other{41, &own};
    Notify(UI_MSG_BUFF_TARGET_ADDED, uintptr_t(&other));
    EXPECT_EQ(GmCamHoldsSkill(2504), 0u) << "another agent's effect";
    Notify(UI_MSG_BUFF_TARGET_ADDED, uintptr_t(&added));
    EXPECT_EQ(GmCamHoldsSkill(2504), 1u);
    Notify(UI_MSG_BUFF_TARGET_REMOVED, 21);
    EXPECT_EQ(GmCamHoldsSkill(2504), 0u);
    Notify(UI_MSG_OWN_AGENT_DOWN);
    EXPECT_EQ(GmCamGetMode(), 2u);
    Notify(UI_MSG_OWN_AGENT_UP);
    EXPECT_EQ(GmCamGetMode(), 0u);
}

class GmCamSpecialMapTest : public GameUi {};

TEST_F(GmCamSpecialMapTest, ASpecialMapsSkillSwitchesToTheTwoBodyCamera) {
    EnterWorld(687, 1, kAgent);
    Do([] { GmCamSetRequest(3, 1); GmCamEffectAdded({2310, 0, 5}); });
    EXPECT_EQ(GmCamGetMode(), 8u);
    EXPECT_NE(dynamic_cast<GmCamCtlMode8*>(GmCamGetController()), nullptr);
    Do([] { GmCamEffectRemoved(5); });
    EXPECT_EQ(GmCamGetMode(), 4u) << "back to what the other requests give";
    Do([] { GmCamResetForTest(); });
}

}  // namespace
}  // namespace kvtest
