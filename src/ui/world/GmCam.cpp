/*
 * Drives the in-game camera: requests are ranked into a mode, the mode and the followed agent
 * decide which controller is built, and that controller moves a shared camera state. Each update
 * counts down the shake, runs the controller, reads the finished view from the state and fades the
 * focus agent when the eye comes close. Held effects are kept apart from the controller, so that
 * some controllers can be given them again after a rebuild. Everything is held in one Context,
 * created on first use.
 */
#include "ui/world/GmCam.h"

#include <cmath>
#include <memory>
#include <vector>

#include "avatars/AvApi.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Random.h"
#include "client/MsCliApi.h"
#include "engine/map/Map.h"
#include "ui/world/GmCamCtl.h"

namespace {
// In radians, about 12.8 degrees.
constexpr float kStartPitch = 0.224f;
constexpr float kStartDistance = 400.0f;
constexpr float kTargetHeight = 80.0f;

struct HeldEffect {
    u32 effectId;
    u32 skill;
    u32 value;
};

// At most one of targetAgent and markerAgent is nonzero, because setting either clears the other.
// The controller works on the state in here, so it must detach and go before the state does.
struct Context {
    u32 targetAgent = 0;
    GmCamState state;
    std::unique_ptr<GmCamController> controller;
    // The last fade applied, kept so that it can be undone; 0 with 255 means no agent is faded.
    u32 fadedAgent = 0;
    u32 fadeAlpha = 255;
    // The last view whose eye and target differed in x or y. The starting values differ too, so
    // the fallback in GmCamGetView has a usable pair from the beginning.
    Vec3 lastEye{1, 1, 1};
    Vec3 lastTarget{0, 0, 0};
    u32 markerAgent = 0;
    u32 reverse = 0;
    // shakeTime is the time left, and 0 means no shake. A nonzero shakeInterval selects the smooth
    // curve, a zero one random jitter scaled by shakeAmplitude.
    float shakeTime = 0, shakeAmplitude = 0, shakeInterval = 0;
    u32 mode = 0;
    GmCamShakeCurve curve;
    // In arrival order; few at a time, so a plain search finds them.
    std::vector<HeldEffect> held;
    // Not touched by ResetContext; GmCamReset clears these itself.
    u32 requests[kGmCamRequestCount] = {};

    Context() { ResetContext(); }
    ~Context() {
        if (controller) controller->OnDetach(&state);
        controller.reset();
    }
    void DestroyController() {
        if (!controller) return;
        controller->OnDetach(&state);
        controller.reset();
    }
    void ResetContext() {
        // Goes first, so that the old controller detaches from the state it worked on and not from
        // one already reset.
        DestroyController();
        targetAgent = 0;
        held.clear();
        GmCamStateReset(&state);
        lastEye = {1, 1, 1};
        lastTarget = {0, 0, 0};
        fadedAgent = 0;
        fadeAlpha = 255;
        markerAgent = 0;
        reverse = 0;
        shakeTime = shakeAmplitude = shakeInterval = 0;
        mode = 0;
    }
};

// Built on first use and torn down at exit; nothing else depends on it.
Context& Cam() {
    static Context s_context;
    return s_context;
}

bool Valid(u32 agent) {
    return agent && AvIsAgentValid(agent);
}

// Skips agents that no longer exist, since a faded agent can vanish before its opacity is
// restored. Alpha is cut to 8 bits, so callers keep it within 0 to 255.
void SetAlpha(u32 agent, u32 alpha) {
    if (Valid(agent)) AvSetViewMaxOpacity(agent, u8(alpha));
}

}  // namespace

// The focus agent is hidden up to 55 units from eye to target, fully visible from 65, and linear
// between. The limits are compared as squares, 3025 and 4225, so the root is taken only inside the
// band. At 60 units alpha is 5 * 0.1 * 255 = 127.5, rounded to 128.
void GmCamUpdateFade(const Vec3& eye, const Vec3& target) {
    Context& c = Cam();
    const float dx = eye.x - target.x, dy = eye.y - target.y, dz = eye.z - target.z;
    const float d2 = dx * dx + dy * dy + dz * dz;
    u32 agent = 0, alpha = 255;
    if (d2 < 4225) {
        agent = AvGetFocusAgent();
        if (d2 <= 3025) alpha = 0;
        else alpha = std::min(255u, u32(std::lround((std::sqrt(d2) - 55) * 0.1f * 255)));
    }
    if (agent == c.fadedAgent && alpha == c.fadeAlpha) return;
    // Runs before fadedAgent is overwritten. Without it, an agent would stay transparent after the
    // eye moved away or the focus passed to another agent.
    if (c.fadedAgent && c.fadedAgent != agent) SetAlpha(c.fadedAgent, 255);
    if (agent) SetAlpha(agent, alpha);
    c.fadedAgent = agent;
    c.fadeAlpha = alpha;
}

namespace {

float FocusDistance(float x, float y, float z, bool withZ) {
    Vec3 p{};
    AvGetPosition(&p, AvGetFocusAgent());
    float d = (p.x - x) * (p.x - x) + (p.y - y) * (p.y - y) + (withZ ? (p.z - z) * (p.z - z) : 0.0f);
    // d holds the squared distance until this call replaces it with the root in place.
    MathSqrtFast(d);
    return d;
}
}  // namespace

void GmCamComputeStartView(float x, float y, float yaw, Vec3* target, Vec3* eye) {
    float ground = 0;
    const MapContext* map = MapGetCurrent();
    if (map && map->terrain) {
        // The terrain answers inside the map's rectangle only.
        const float* r = map->params.rect;
        const MapPos p{x, y, 0, 0};
        // The lower edges belong to the rectangle and the upper ones do not. Outside it, or
        // without terrain, the ground counts as 0.
        if (x >= r[0] && x < r[2] && y >= r[1] && y < r[3]) ground = MapQueryTerrainAltitude(&p, 0);
    }
    *target = {x, y, ground - kTargetHeight};
    // Heights are subtracted because smaller z is higher. At yaw 0 the eye ends up about 390 units
    // behind the target in x and 89 above it, 400 away in all.
    const float c = std::cos(kStartPitch);
    *eye = {target->x - kStartDistance * std::cos(yaw) * c, target->y - kStartDistance * std::sin(yaw) * c,
            target->z - kStartDistance * std::sin(kStartPitch)};
}

void GmCamSetRequest(u32 index, u32 value) {
    KV_ASSERTM(index < kGmCamRequestCount, "GmCam");
    Context& c = Cam();
    c.requests[index] = value;
    const u32* r = c.requests;
    u32 mode = 0;
    // The first set request in this order wins, whatever its index. With 0 and 9 both set the mode
    // is 1; clearing 0 then brings up mode 8. With none of these set the mode is 0.
    if (r[2]) mode = 3;
    else if (r[7]) mode = 7;
    else if (r[6]) mode = 6;
    else if (r[0]) mode = 1;
    else if (r[1]) mode = 2;
    else if (r[9]) mode = 8;
    else if (r[5]) mode = 5;
    else if (r[3]) mode = 4;
    GmCamSetMode(mode);
}

u32 GmCamGetRequest(u32 index) {
    KV_ASSERTM(index < kGmCamRequestCount, "GmCam");
    return Cam().requests[index];
}

void GmCamSetMode(u32 mode) {
    Context& c = Cam();
    // Keeps the running controller when a changed request does not alter the outcome; a rebuild
    // would throw away its progress.
    if (mode == c.mode) return;
    c.mode = mode;
    GmCamControllerCreate();
}

u32 GmCamGetMode() {
    return Cam().mode;
}

void GmCamControllerCreate() {
    Context& c = Cam();
    // The old controller goes before any choice is made, so the early returns below can leave none
    // at all. GmCamUpdate then leaves its outputs untouched.
    c.DestroyController();
    GmCamState* s = &c.state;
    // Mode 3 is settled before the agent checks, so it works with no target.
    if (c.mode == 3) {
        c.controller = std::make_unique<GmCamCtlDev>(s);
        return;
    }
    if (c.mode == 6 || c.mode == 7) {
        if (!c.targetAgent && !c.markerAgent) return;
        Vec3 start{};
        // The marker agent comes from the server; one without a marker builds
        // nothing, as when neither id is set.
        if (!GmCamOverviewStart(c.targetAgent, c.markerAgent, &start)) {
            LogPrintA(2, "GmCam: marker agent %u has no marker", c.markerAgent);
            return;
        }
        if (c.mode == 6) c.controller = std::make_unique<GmCamCtlMode6>(s, c.targetAgent, c.markerAgent, start);
        else c.controller = std::make_unique<GmCamCtlObserver>(s, c.targetAgent, c.markerAgent, start);
        return;
    }
    // The remaining modes need a living target; without one they all fall back to the player
    // controller.
    if (!Valid(c.targetAgent)) {
        c.controller = std::make_unique<GmCamCtlPlayer>(s);
        return;
    }
    bool replay = false;
    switch (c.mode) {
        case 1: c.controller = std::make_unique<GmCamCtlCinematic>(); break;
        case 2: {
            float f[2] = {1, 0};
            AvGetFacing(f, c.targetAgent);
            c.controller = std::make_unique<GmCamCtlFollowAgent>(s, f);
            break;
        }
        case 4: c.controller = std::make_unique<GmCamCtlMode4>(s), replay = true; break;
        case 5: c.controller = std::make_unique<GmCamCtlMode5>(s), replay = true; break;
        case 8: c.controller = std::make_unique<GmCamCtlMode8>(s); break;
        default: c.controller = std::make_unique<GmCamCtlPlayer>(s), replay = true; break;
    }
    // A new controller has not seen effects that arrived before it was built, so modes 4, 5 and
    // the default get them again in arrival order.
    if (replay)
        for (const HeldEffect& e : c.held) c.controller->OnEffectAdded(e.skill);
}

GmCamController* GmCamGetController() {
    return Cam().controller.get();
}

void GmCamSetTargetAgent(u32 agent) {
    Context& c = Cam();
    c.markerAgent = 0;
    c.targetAgent = agent;
    GmCamControllerCreate();
}

u32 GmCamGetTargetAgent() {
    return Cam().targetAgent;
}

void GmCamSetMarkerAgent(u32 agent) {
    Context& c = Cam();
    c.targetAgent = 0;
    c.markerAgent = agent;
    GmCamControllerCreate();
}

u32 GmCamGetMarkerAgent() {
    return Cam().markerAgent;
}

void GmCamOnAgentGone(u32 agent) {
    Context& c = Cam();
    if (agent != c.targetAgent) return;
    c.targetAgent = 0;
    // Mode 1 keeps its running controller when the target disappears. Any other mode is rebuilt
    // with target 0.
    if (c.mode != 1) GmCamControllerCreate();
}

void GmCamReset() {
    Context& c = Cam();
    // The mode becomes 0 along with the requests and no controller is built. Requests that again
    // resolve to mode 0 do not build one either; setting a target agent does.
    for (u32& r : c.requests) r = 0;
    c.ResetContext();
    // Each entry starts from the camera a fresh start has (the map's start
    // view, eased into from level): a drag or the wheel of the last entry (the
    // sky alone) is not carried into the next.
    const GmCamState start;
    // Copied field by field, so the rest of the state, such as its flags, keeps what
    // GmCamStateReset left there.
    GmCamState& s = c.state;
    s.pitchMode = start.pitchMode;
    s.nearPitch = start.nearPitch;
    s.farPitch = start.farPitch;
    s.nearDistance = start.nearDistance;
    s.farDistance = start.farDistance;
    s.pitch = start.pitch;
    s.goalPitch = start.goalPitch;
    s.savedPitch = start.savedPitch;
    s.distance = start.distance;
    s.goalDistance = start.goalDistance;
    s.savedDistance = start.savedDistance;
    s.heightOffset = start.heightOffset;
}

void GmCamUpdate(float dt, Vec3* eye, Vec3* target, float* fov) {
    Context& c = Cam();
    // The countdown below is clamped at exactly 0, so this equality test catches a finished smooth
    // shake, one update after it ends.
    if (c.shakeTime == 0 && c.shakeInterval != 0) {
        c.shakeInterval = 0;
        c.curve = GmCamShakeCurve{};
    }
    if (c.shakeTime != 0) {
        c.shakeTime = std::max(0.0f, c.shakeTime - dt);
        if (c.shakeInterval != 0) GmCamShakeAdvance(&c.curve, dt);
    }
    // The shake has already been counted down here, so it runs out even while no controller
    // exists.
    if (!c.controller || !c.controller->Update(&c.state, dt, c.targetAgent)) return;
    GmCamGetView(1, eye, target, fov);
    // While this skill is held the fade is not recomputed, and the agent keeps its last opacity.
    if (GmCamHoldsSkill(2504)) return;
    GmCamUpdateFade(*eye, *target);
}

void GmCamGetView(u32 reverse, Vec3* eye, Vec3* target, float* fov) {
    Context& c = Cam();
    const GmCamState& s = c.state;
    *eye = reverse && c.reverse ? s.reverseEye.current : s.eye.current;
    *target = s.target.current;
    *fov = s.fov.current;
    KV_ASSERTM(*fov != 0, "GmCam");
    // Eye and target move by the same offset, so a shake shifts the view without turning it.
    // Jitter lies within half the amplitude either way on each axis: amplitude 10 gives -5 to 5.
    if (c.shakeTime != 0) {
        Vec3 o;
        if (c.shakeInterval != 0) o = GmCamShakeValue(&c.curve, c.curve.phase);
        else {
            const float a = c.shakeAmplitude;
            const float x = RandomFloat() - 0.5f, y = RandomFloat() - 0.5f, z = RandomFloat() - 0.5f;
            o = {x * a, y * a, z * a};
        }
        *eye = {eye->x + o.x, eye->y + o.y, eye->z + o.z};
        *target = {target->x + o.x, target->y + o.y, target->z + o.z};
    }
    // An eye straight above or below the target has no horizontal heading, so the last usable pair
    // is returned instead.
    if (eye->x == target->x && eye->y == target->y) {
        *eye = c.lastEye;
        *target = c.lastTarget;
    } else {
        c.lastEye = *eye;
        c.lastTarget = *target;
    }
}

void GmCamComputeView(Vec3* eye, Vec3* target, float* fov) {
    KV_ASSERTM(eye && target && fov, "GmCam");
    *eye = {};
    *target = {};
    *fov = 0;
    GmCamGetView(1, eye, target, fov);
}

Vec3 GmCamGetViewDirection() {
    Vec3 e, t;
    float f;
    GmCamGetView(1, &e, &t, &f);
    return {t.x - e.x, t.y - e.y, t.z - e.z};
}

void GmCamDrag(u32 flags, float dx, float dy) {
    Context& c = Cam();
    if (c.controller) {
        const float d[2] = {dx, c.state.flags & kGmCamInvertY ? -dy : dy};
        c.controller->OnDrag(&c.state, flags, d);
    }
    // Reset even without a controller, so the input still counts for the next one.
    c.state.idleInput = 0;
}

void GmCamWheel(s32 steps) {
    Context& c = Cam();
    if (c.controller) c.controller->OnWheel(&c.state, steps);
    c.state.idleInput = 0;
}

void GmCamSetReverse(u32 on) {
    Context& c = Cam();
    // Reverse cannot be switched on while request 2 is set, but it can be switched off at any
    // time.
    if (!on || !c.requests[2]) c.reverse = on;
}

u32 GmCamGetReverse() {
    return Cam().reverse;
}

void GmCamSetFreeLook(u32 on) {
    GmCamState& s = Cam().state;
    if (on) s.flags |= kGmCamFreeLook;
    else s.flags &= ~kGmCamFreeLook;
}

u32 GmCamIsFreeLook() {
    return Cam().state.flags & kGmCamFreeLook ? 1 : 0;
}

void GmCamSetInvertY(u32 on) {
    GmCamState& s = Cam().state;
    if (on) s.flags |= kGmCamInvertY;
    else s.flags &= ~kGmCamInvertY;
}

void GmCamNoteKeyTurn() {
    Cam().state.idleKeyTurn = 0;
}

void GmCamNoteAgentAction() {
    Cam().state.idleAgentAction = 0;
}

void GmCamNoteTargetNotice() {
    Cam().state.idleTargetNotice = 0;
}

namespace {
// Shakes come from the server and from cinematic scripts.
bool ShakeValid(float amplitude, float seconds) {
    // An infinite time would never count down to 0, and a bad amplitude would spoil the eye and
    // target.
    if (std::isfinite(amplitude) && std::isfinite(seconds) && seconds >= 0) return true;
    LogPrintA(2, "GmCam: a shake of %f for %f seconds is ignored", double(amplitude), double(seconds));
    return false;
}
}  // namespace

// Replaces a running shake instead of adding to it; zero seconds ends it.
void GmCamShake(float amplitude, float seconds) {
    if (!ShakeValid(amplitude, seconds)) return;
    Context& c = Cam();
    c.shakeAmplitude = amplitude;
    c.shakeTime = seconds;
}

void GmCamShakeSmooth(float amplitude, float interval, float seconds) {
    if (!ShakeValid(amplitude, seconds) || !std::isfinite(interval) || interval < 0) return;
    Context& c = Cam();
    GmCamShakeStart(&c.curve, amplitude, interval);
    // The curve already carries the amplitude, so GmCamShakeAmplitude reports 0 during a smooth
    // shake.
    c.shakeAmplitude = 0;
    c.shakeTime = seconds;
    c.shakeInterval = interval;
}

void GmCamShakeAtAgent(float amplitude, float seconds, u32 agent) {
    if (!ShakeValid(amplitude, seconds)) return;
    Vec3 p{};
    if (!AvGetPosition(&p, agent)) return;
    // Strength falls by 3.2 per 1000 units from the focus agent, not from the eye. Amplitude 10
    // becomes 6.8 at 1000 units and nothing from 3125 on.
    const float a = amplitude - 0.0032f * FocusDistance(p.x, p.y, p.z, true);
    if (a > 0) GmCamShake(a, seconds);
}

void GmCamShakeAtPoint(float amplitude, float seconds, float x, float y) {
    if (!ShakeValid(amplitude, seconds) || !std::isfinite(x) || !std::isfinite(y)) return;
    // The point has no height, so only x and y count towards the distance.
    const float a = amplitude - 0.0032f * FocusDistance(x, y, 0, false);
    if (a > 0) GmCamShake(a, seconds);
}

float GmCamShakeTimeLeft() {
    return Cam().shakeTime;
}

float GmCamShakeAmplitude() {
    return Cam().shakeAmplitude;
}

void GmCamEffectAdded(const GmCamEffect& effect) {
    Context& c = Cam();
    // Comes before the notice below: a switch to mode 8 builds a controller without replay, so an
    // earlier notice would reach only the one being destroyed.
    if (GmCamIsModeEightSkill(effect.skill)) GmCamSetRequest(9, 1);
    c.held.push_back({effect.effectId, effect.skill, effect.value});
    // Effects arrive from the server at any time, also while no controller
    // exists: the effect is held and replayed to the next one.
    if (c.controller) c.controller->OnEffectAdded(effect.skill);
}

void GmCamEffectRemoved(u32 effectId) {
    Context& c = Cam();
    u32 skill = kGmCamNoSkill;
    for (size_t i = 0; i < c.held.size(); ++i)
        if (c.held[i].effectId == effectId) {
            skill = c.held[i].skill;
            if (c.controller) c.controller->OnEffectRemoved(skill);
            c.held.erase(c.held.begin() + std::ptrdiff_t(i));
            break;
        }
    // Done after the effect is erased, because leaving mode 8 can build a controller that replays
    // the held list, and the removed effect must not be in it.
    if (GmCamIsModeEightSkill(skill)) GmCamSetRequest(9, 0);
}

u32 GmCamIsModeEightSkill(u32 skill) {
    const u32 map = MsCliGetMapId();
    // Only maps 686 to 688 qualify. The skill ranges include both ends, and 2409 is left out
    // between 2408 and 2410.
    if (map < 686 || map > 688) return 0;
    return (skill >= 2310 && skill <= 2327) || (skill >= 2401 && skill <= 2408) || skill == 2410 ? 1 : 0;
}

u32 GmCamHoldsSkill(u32 skill) {
    for (const HeldEffect& e : Cam().held)
        if (e.skill == skill) return 1;
    return 0;
}

u32 GmCamFadedAgent() {
    return Cam().fadedAgent;
}

u32 GmCamFadeAlpha() {
    return Cam().fadeAlpha;
}

// Hands out the live state, not a copy, so writes through it affect the running controller.
GmCamState* GmCamGetState() {
    return &Cam().state;
}

void GmCamResetForTest() {
    Context& c = Cam();
    // Detaches the controller first, so none is left working on the state when it is replaced
    // whole.
    GmCamReset();
    c.state = GmCamState{};
    c.curve = GmCamShakeCurve{};
    GmCamCtlResetForTest();
}
