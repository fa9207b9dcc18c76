/*
 * Holds the state of one agent's view on screen: position, smoothed facing, ground height, model,
 * ring and opacity. Update pulls facing, position and velocity from the agent store, settles the
 * height through QueryGround and then moves the model and ring to match. Flag changes made through
 * SetFlag reach FlagsChanged, which compares the label rule before and after and broadcasts a
 * show, update or hide message. The world's z grows downward here: up is -z, and the top of an
 * agent is position.z minus its height.
 */
#include "avatars/AvAgent.h"

#include "avatars/AvManager.h"
#include "avatars/AvModules.h"
#include "avatars/AvSelect.h"
#include "engine/map/MapOverlay.h"
#include "avatars/AvSeq.h"
#include "avatars/AvUtil.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "const/ConstSkill.h"
#include "engine/agent/AgApi.h"
#include "frames/FrMsg.h"
#include "models/MdlApi.h"
#include "models/ModelApi.h"
#include "text/TextApi.h"

#include <cmath>

namespace IAvAgent {

constexpr float kPi = 3.14159265358979f;
constexpr float kOneDegree = 0.017453292f;
// The square of 1500 units, so the focus test needs no square root.
constexpr float kNearFocusSq = 2250000.0f;
constexpr float kFadeStart = 4750.0f;

// Corrects by a single turn, so the input must lie within three half turns of zero. The difference
// of two angles in -pi..pi does: 3.0 minus -3.0 gives 6.0, which becomes about -0.28, the short
// way round.
float Wrap(float a) {
    if (a > kPi) a -= 2.0f * kPi;
    else if (a < -kPi) a += 2.0f * kPi;
    return a;
}

Vec3 Normalise(const Vec3& v) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // The negated test also catches a NaN length; such a vector and a zero one come back unchanged
    // instead of being divided.
    if (!(l > 0.0f)) return v;
    return {v.x / l, v.y / l, v.z / l};
}

Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The agent's facing; a zero vector faces +x.
void AgentFacing(u32 agentId, float out[2]) {
    AgGetAgentFacing(out, agentId);
    if (out[0] == 0.0f && out[1] == 0.0f) out[0] = 1.0f;
}

}  // namespace IAvAgent

using namespace IAvAgent;

namespace IAvAgent {
void (*s_recorder)(u32, uintptr_t) = nullptr;
}

// The label and float messages pass the address of a record on the sender's stack, so a receiver
// that needs the contents later must copy them.
void AvNotify(u32 code, uintptr_t wparam) {
    if (s_recorder) s_recorder(code, wparam);
    FrameBroadcast(code, wparam, 0);
}

void AvSetNotifyHooksForTest(void (*recorder)(u32 code, uintptr_t wparam)) {
    s_recorder = recorder;
}

// Decides from the flags alone whether a label exists, so FlagsChanged can run it on old and new
// flags alike. Both outputs are written even when the result is 0. Highlighting outranks a ring
// for the priority: with both flags set it is -4.
u32 AvLabelRule(u32 flags, u32* nearOnly, s32* priority) {
    *priority = (flags & ViewHighlighted) ? -4 : (flags & ViewRinged) ? -5 : -6;
    *nearOnly = 0;
    if (flags & ViewHidden) return 0;
    if (flags & 0x598) return 1;
    if (!(flags & ViewNoNearLabel) && (flags & ViewMatchB) && (flags & ViewNearFocus)) {
        *nearOnly = 1;
        return 1;
    }
    return 0;
}

// With agent 0 the store is never asked and the members keep their defaults. Height starts at 0
// until Update or AttachModel queries the ground.
AgentView::AgentView(u32 agent, u32 kindWord) : agentId(agent), kind(kindWord) {
    partition.view = this;
    if (agent == 0) return;
    MapPos p;
    AgGetAgentPosition(&p, agent);
    position = {p.x, p.y, 0.0f};
    plane = p.plane;
    float v[2];
    AgGetAgentVelocity(v, agent);
    velocity = {v[0], v[1], 0.0f};
    AgentFacing(agent, facing);
    facingAngle = std::atan2(facing[1], facing[0]);
    forward = {facing[0], facing[1], 0.0f};
    // Set directly rather than through SetFlag, so no label message goes out from a view still
    // being built.
    if (!AvViewsShown()) flags |= ViewHidden;
}

// The view must be out of the cycle list before it dies. The label is withdrawn under the same
// rule that shows it, so no label outlives its agent.
AgentView::~AgentView() {
    KV_ASSERTM(!cycleLinked, "AvAgent.cpp");
    if (model) HandleClose(model);
    model = nullptr;
    HideRing();
    u32 nearOnly;
    s32 priority;
    if (agentId && AvLabelRule(flags, &nearOnly, &priority)) {
        const AvLabelHide hide = {agentId, 0};
        AvNotify(UI_MSG_AGENT_LABEL_HIDE, uintptr_t(&hide));
    }
}

void AgentView::GetRingStyle(u32, RingStyle* out) {
    *out = {0, 2};
}

// Either pointer may be null. FlagsChanged posts no show or update for a name without text.
void AgentView::GetLabels(AgentLabel* name, AgentLabel* title) {
    if (name) *name = {};
    if (title) *title = {};
}

void AgentView::Drain() {}

s32 AgentView::Render(s32, float, TArray<HModel>*) {
    return 0;
}

u32 AgentView::Match(u32 filter, float* weight) {
    *weight = 0.0f;
    return kind & filter;
}

void AgentView::OnTrigger(IAgentView::CTrigger*) {}

void AgentView::Update(float seconds) {
    // The agent store may have dropped the agent before the views hear of it.
    if (!AgIsAgentKnown(agentId)) return;
    bool changed = false;
    float target[2];
    AgentFacing(agentId, target);
    if (target[0] == facing[0] && target[1] == facing[1]) {
        flags &= ~(ViewTurningLeft | ViewTurningRight);
    } else {
        // The turn rate is proportional to the remaining angle, with a floor of 5 radians a second
        // that takes over below a quarter of pi. With half of pi to go the rate is 10, so a 0.05
        // second update turns 0.5 radians. The step is capped at the remaining angle so it cannot
        // overshoot.
        const float goal = std::atan2(target[1], target[0]);
        const float delta = Wrap(goal - facingAngle);
        if (std::fabs(delta) < kOneDegree) {
            facingAngle = goal;
            // Copying the target itself, not the cosine and sine of the angle, lets the exact
            // comparison succeed on the next update and clear the turning flags.
            facing[0] = target[0];
            facing[1] = target[1];
        } else {
            float step = seconds * std::fmax(5.0f, std::fabs(delta) * (20.0f / kPi));
            if (step > std::fabs(delta)) step = std::fabs(delta);
            facingAngle = Wrap(facingAngle + (delta > 0 ? step : -step));
            facing[0] = std::cos(facingAngle);
            facing[1] = std::sin(facingAngle);
        }
        flags |= delta > 0 ? ViewTurningLeft : ViewTurningRight;
        changed = true;
    }

    MapPos p;
    AgGetAgentPosition(&p, agentId);
    const bool still = p.x == position.x && p.y == position.y;
    // A view whose ground query failed (its map not yet current when its
    // model came) asks again even standing still, or it stays at height 0.
    const bool settled = !(flags & ViewNoGround);
    // The ground query is skipped only for a view at rest on plane 0 with a known height. Leftover
    // velocity forces one more pass, which zeroes it.
    if (!(still && velocity.x == 0.0f && velocity.y == 0.0f && velocity.z == 0.0f && p.plane == 0 && settled)) {
        if (still) {
            velocity = {0.0f, 0.0f, 0.0f};
        } else {
            float v[2];
            AgGetAgentVelocity(v, agentId);
            // Averages the new reading with the previous smoothed value: from rest, a steady 100
            // gives 50, 75, 87.5.
            velocity.x = (v[0] + velocity.x) * 0.5f;
            velocity.y = (v[1] + velocity.y) * 0.5f;
        }
        // Must be worked out before plane is overwritten, or a change of plane while standing
        // still would go unnoticed.
        const bool moved = !still || plane != p.plane;
        plane = p.plane;
        position.x = p.x;
        position.y = p.y;
        const float z = QueryGround(p, &groundNormal);
        if (moved || z != position.z) changed = true;
        position.z = z;
    }

    if (changed && model) PlaceModel();
    if (ring) PlaceRing();

    // Measured after the position is final. SetFlag is used so that crossing the 1500 unit border
    // also refreshes a label that depends on it.
    const Vec3 focus = AvGetFocusPoint();
    const float dx = position.x - focus.x, dy = position.y - focus.y, dz = position.z - focus.z;
    SetFlag(ViewNearFocus, dx * dx + dy * dy + dz * dz < kNearFocusSq);
}

// Returns the height for a position, asking the map only when the position differs from the cached
// one, or when an earlier failure is pending off plane 0. On failure the old height and normal are
// returned and the cache key stays as it was, so the result may belong to an earlier place.
float AgentView::QueryGround(const MapPos& p, Vec3* normal) {
    const bool same = p.x == groundCache.x && p.y == groundCache.y && s32(p.plane) == groundCache.plane;
    if (!same || (p.plane != 0 && (flags & ViewNoGround))) {
        float altitude = 0.0f;
        Vec3 n = {0.0f, 0.0f, -1.0f};
        if (AvGetMapCalls().altitude(&p, Radius() * 0.25f, &altitude, &n)) {
            groundCache = {p.x, p.y, s32(p.plane), p.reserved};
            groundNormal = n;
            // One unit less is one unit higher, which keeps the view just above the ground.
            groundAltitude = altitude - 1.0f;
            flags &= ~ViewNoGround;
        } else {
            flags |= ViewNoGround;
        }
    }
    if (normal) *normal = groundNormal;
    return groundAltitude;
}

// Picks the up axis, then derives a forward axis at right angles to it that keeps the heading.
// With a normal of (0.6, 0, -0.8) and the lean case, facing +x gives that same up and a forward of
// (0.8, 0, 0.6), pointing downhill; facing +y stays upright.
void AgentView::ComputeAxes() {
    const float fx = facing[0], fy = facing[1];
    Vec3 u = {0.0f, 0.0f, -1.0f};
    if (flags & ViewGroundTilt) {
        u = groundNormal;
    } else if (model && (ModelGetDataFlags(model) & 0x8)) {
        // Lean along the facing only: the normal's part along the facing.
        const float along = groundNormal.x * fx + groundNormal.y * fy;
        const float px = along * fx, py = along * fy;
        // Rounding can push this slightly below zero, hence the clamp before the root.
        const float rest = 1.0f - (px * px + py * py);
        u = {px, py, -std::sqrt(rest > 0.0f ? rest : 0.0f)};
    }
    up = u;
    forward = Normalise({-fx * u.z, -fy * u.z, fx * u.x + fy * u.y});
}

// Needs a model; callers check. The two arrays gather the y parts and the z parts of the side,
// forward and up axes, not one axis each. For an upright view they happen to equal forward and up.
void AgentView::PlaceModel() {
    ComputeAxes();
    const Vec3 side = Normalise(Cross(forward, up));
    const float pos[3] = {position.x, position.y, position.z};
    const float fwdArg[3] = {side.y, forward.y, up.y};
    const float upArg[3] = {side.z, forward.z, up.z};
    ModelSetPositionUp(model, pos, fwdArg, upArg);
}

// The view takes its own duplicate of the handle, so the caller still owns the one passed in. Null
// just drops the current model. Bounds are stored already scaled, and the height is refreshed
// before the model is placed.
void AgentView::AttachModel(HModel newModel) {
    if (model) HandleClose(model);
    model = newModel ? HandleDuplicate(newModel) : nullptr;
    if (!model) return;
    for (u32 set = 0; set < 3; ++set) {
        float radius = 0.0f, low = 0.0f, high = 0.0f;
        ModelGetBounds(model, set, &radius, &low, &high);
        bounds[set][0] = radius * scale;
        bounds[set][1] = (low - high) * scale;
    }
    MapPos p = {position.x, position.y, plane, groundCache.extra};
    position.z = QueryGround(p, &groundNormal);
    PlaceModel();
    // A view that has already faded passes its opacity on, since UpdateDistanceFade calls the
    // model only when the value changes.
    if (opacity != 255) ModelSetOpacity(model, opacity);
}

// Hands the handle over for a deferred release instead of closing it here; the view must not touch
// it afterwards.
void AgentView::ReleaseModel() {
    KV_ASSERTM(model != nullptr, "AvAgent.cpp");
    AvDeferModelRelease(model);
    model = nullptr;
}

// Zero stands for 1, which also keeps scale usable as the divisor of the next call. Stored bounds
// are scaled by the ratio: going from 2 to 3 multiplies them by 1.5. Without apply, only the
// view's own numbers change.
void AgentView::SetScale(float newScale, s32 apply) {
    if (newScale == 0.0f) newScale = 1.0f;
    const float f = newScale / scale;
    for (auto& b : bounds) {
        b[0] *= f;
        b[1] *= f;
    }
    scale = newScale;
    if (apply && model) ModelSetScale(model, scale);
}

// Takes effect at the next UpdateDistanceFade.
void AgentView::SetMaxOpacity(u8 value) {
    maxOpacity = value;
}

void AgentView::SetKeepFade(s32 on) {
    SetFlag(ViewKeepFade, on);
}

void AgentView::SetGroundTilt(s32 on) {
    SetFlag(ViewGroundTilt, on);
    if (model) PlaceModel();
}

// The model effect is left alone for the focus agent. A ringed view keeps its ring as it is,
// because that style takes precedence over the highlight's.
void AgentView::SetHighlighted(s32 on) {
    SetFlag(ViewHighlighted, on);
    if (model && agentId != AvViewsGetFocusAgent()) {
        if (on) ModelAddEffect(model, 5);
        else ModelRemoveEffect(model, 5);
    }
    if (!(flags & ViewRinged)) {
        if (on) ShowRing(0);
        else HideRing();
    }
}

void AgentView::SetRinged(s32 on) {
    if (on) {
        // ShowRing reuses an existing ring, whose kind was fixed at creation, so the highlight's
        // ring has to go first.
        HideRing();
        ShowRing(1);
        SetFlag(ViewRinged, 1);
    } else {
        SetFlag(ViewRinged, 0);
        HideRing();
        // Falls back to the highlight ring that SetRinged had replaced.
        if (flags & ViewHighlighted) ShowRing(0);
    }
}

void AgentView::SetLabelled(s32 on) {
    SetFlag(ViewLabelled, on);
}

void AgentView::GetAttachPoint(u32 point, Vec3* out) {
    if ((flags & ViewPosed) && model && AvGetAttachPoint(model, point, out)) return;
    *out = {position.x, position.y, position.z - Height() * 0.5f};
}

// The vertical part is the gap between the view and the ground times 10, so a gap of 0.5 reads as
// 5. It is stored in the view, and a nonzero value keeps Update from taking its resting shortcut.
void AgentView::GetVelocity(Vec3* out) {
    MapPos p = {position.x, position.y, plane, groundCache.extra};
    const float ground = QueryGround(p, nullptr);
    velocity.z = (position.z - ground) * 10.0f;
    *out = velocity;
}

u32 AgentView::SetFlag(u32 bits, s32 on) {
    const u32 old = flags;
    flags = on ? (flags | bits) : (flags & ~bits);
    if (flags != old) FlagsChanged(old, flags, false);
    return flags;
}

// Expects flags to hold the new value already. Losing the label sends a hide; otherwise a message
// goes out only if visibility, priority or the near-only state changed, or if forced. Highlighting
// a view whose label was at -6 moves it to -4 and sends an update.
void AgentView::FlagsChanged(u32 oldFlags, u32 newFlags, bool forced) {
    if (!agentId) return;
    u32 oldNear, newNear;
    s32 oldPriority, newPriority;
    const u32 wasVisible = AvLabelRule(oldFlags, &oldNear, &oldPriority);
    const u32 visible = AvLabelRule(newFlags, &newNear, &newPriority);
    if (wasVisible && !visible) {
        const AvLabelHide hide = {agentId, 0};
        AvNotify(UI_MSG_AGENT_LABEL_HIDE, uintptr_t(&hide));
        return;
    }
    if (!forced && oldPriority == newPriority && wasVisible == visible && oldNear == newNear) return;
    if (!visible) return;
    AgentLabel name = {}, title = {};
    GetLabels(&name, (newFlags & ViewHighlighted) ? &title : nullptr);
    if (!name.text) return;
    // A near-only label is sent with show 0 unless its name asks to be shown always or the view is
    // ringed; a ring also selects the normal colour over the near one.
    const u32 show = (name.alwaysShow || !newNear || (newFlags & ViewRinged)) ? 1 : 0;
    const AvLabelRecord r = {agentId,
                             show,
                             show,
                             name.text,
                             newPriority,
                             (newNear && !(newFlags & ViewRinged)) ? name.nearColour : name.colour,
                             name.spare,
                             (newFlags & ViewHighlighted) ? 0x100u : 0u,
                             title.text,
                             title.colour,
                             title.spare};
    AvNotify(wasVisible != visible ? UI_MSG_AGENT_LABEL_SHOW : UI_MSG_AGENT_LABEL_UPDATE, uintptr_t(&r));
}

void AgentView::UpdateDistanceFade() {
    const float d = AvDistanceToCameraEye(position);
    u32 value;
    // Written as a negation so that a NaN distance counts as out of range.
    if (!(d <= kAvFadeDistance)) {
        value = 0;
    } else {
        u32 target = (AvTestManagerFlags(kAvManCinematic) && !(flags & ViewKeepFade)) ? 255 : maxOpacity;
        if (d > kFadeStart) {
            // The factor is 1/250, so the fade runs from 4750 to 5000 units. At 4850 with a target
            // of 200 the cut is 80, leaving 120. The comparison below stops the unsigned
            // subtraction from wrapping.
            const float cut = std::nearbyint((d - kFadeStart) * float(target) * 0.004f);
            target = cut >= float(target) ? 0 : target - u32(cut);
        }
        value = target;
    }
    if (value == opacity) return;
    opacity = u8(value);
    if (model) ModelSetOpacity(model, value);
}

s32 AgentView::Pick(const Vec3& origin, const Vec3& direction, float* distance) {
    if (!opacity) return 0;
    return MathIntersectRayCylinder(position, origin, Radius(), position.z - Height(), position.z, direction,
                                    distance)
               ? 1
               : 0;
}

// Tests the ray at its closest approach in the ground plane, with a margin g that grows with t.
// From (0, 0) along +x, an agent at (100, 10) gives t = 100 and a sideways distance of 10; with k
// = 0.05 the margin is 5, so a radius of 5 or more passes. The height there must then fall within
// the agent's extent, widened by g.
bool AgentView::NearRay(const Vec3& origin, const Vec3& direction, float maxT, float k) {
    if (!opacity) return false;
    const float d = -(direction.x * direction.x + direction.y * direction.y);
    // A ray straight down has no closest approach in the ground plane.
    if (d == 0.0f) return false;
    const float ex = origin.x - position.x, ey = origin.y - position.y;
    const float t = (ex * direction.x + ey * direction.y) / d;
    if (t > maxT) return false;
    const float g = t * k;
    if (Radius() + g < std::fabs((ey * direction.x - ex * direction.y) / d)) return false;
    const float z = t * direction.z + origin.z;
    return z >= position.z - Height() - g && z <= position.z + g;
}

// An existing ring keeps its kind and is only moved and recoloured. Does nothing while views are
// not shown.
void AgentView::ShowRing(u32 flag) {
    if (!AvViewsShown()) return;
    RingStyle style;
    GetRingStyle(flag, &style);
    if (!ring) ring = AvSelectCreateRing(style.kind, Radius());
    if (!ring) return;
    PlaceRing();
    // Splits the colour lowest byte first: 0x80402010 becomes 0x10, 0x20, 0x40, 0x80.
    const u8 rgba[4] = {u8(style.colour), u8(style.colour >> 8), u8(style.colour >> 16), u8(style.colour >> 24)};
    MapOverlaySetColor(ring, rgba);
}

// Requires a ring; callers check for one.
void AgentView::PlaceRing() {
    const MapOverlayPos at = {position.x, position.y, plane, 0};
    MapOverlaySetPlacement(ring, at, facing);
}

void AgentView::HideRing() {
    if (ring) HandleClose(ring);
    ring = nullptr;
}

namespace IAvAgent {

// Looks at maxOpacity, not the current opacity, so a partly faded view within range still floats
// text.
bool MayFloat(const AgentView* v) {
    return AvViewsShown() && AvDistanceToCameraEye(v->position) <= kAvFadeDistance && v->maxOpacity >= 2;
}

}  // namespace IAvAgent

// The record carries the data pointer itself, not a copy of the values. A null source is sent as
// 0.
void AgentView::PostFloatText(u32 a, const u32* data, const u32* source, u32 b, u32 c) {
    KV_ASSERTM(data != nullptr, "AvAgent.cpp");
    if (!MayFloat(this)) return;
    const AvFloatText r = {agentId, a, data, source ? source[0] : 0, b, c};
    AvNotify(UI_MSG_AGENT_FLOAT_TEXT, uintptr_t(&r));
}

void AgentView::PostFloatNumber(u32 a, u32 b, u32 c) {
    if (!MayFloat(this)) return;
    // Zeroed first, so the skill fields that PostFloatSkill fills in stay empty here.
    AvFloatNumber r = {};
    r.agentId = agentId;
    r.c = c;
    r.b = b;
    r.a = a;
    AvNotify(UI_MSG_AGENT_FLOAT_NUMBER, uintptr_t(&r));
}

void AgentView::PostFloatSkill(u32 skill, u32 a, u32 b, u32 c) {
    if (!MayFloat(this)) return;
    AvFloatNumber r = {};
    r.agentId = agentId;
    r.c = c;
    // Skill ids come from the server: an unknown one floats without a name.
    if (skill < kConstSkillCount) r.text = TextChars(TextGet(ConstSkillGet(skill)->name));
    r.kind = 7;
    r.skill = skill;
    r.style = AvGetFloaterStyle() ? 2 : 1;
    r.b = b;
    r.a = a;
    AvNotify(UI_MSG_AGENT_FLOAT_NUMBER, uintptr_t(&r));
}

void AgentView::PostFloatValue(u32 a, u32 b, u32 c, u32 d) {
    if (!MayFloat(this)) return;
    AvFloatValue r = {};
    r.agentId = agentId;
    r.d = d;
    r.a = a;
    r.b = b;
    r.c = c;
    AvNotify(UI_MSG_AGENT_FLOAT_VALUE, uintptr_t(&r));
}
