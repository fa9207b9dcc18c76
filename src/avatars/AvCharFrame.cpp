// The character view's frame: water, sounds, the opacity fade, the end of
// emote props, the overhead health bar with its marker, the shadow, placed
// effects (which wait for their model files), the hit spark and footsteps.
#include "avatars/AvChar.h"

#include "avatars/AvApi.h"
#include "avatars/AvFootprint.h"
#include "avatars/AvGhost.h"
#include "avatars/AvManager.h"
#include "avatars/AvModules.h"
#include "avatars/AvSeq.h"
#include "avatars/AvShadow.h"
#include "avatars/AvSound.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Log.h"
#include "base/rtl/Str.h"
#include "client/MsCliApi.h"
#include "const/ConstEffect.h"
#include "engine/agent/AgApi.h"
#include "engine/map/Map.h"
#include "graphics/core/GrDyn.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"
#include "graphics/material/GrMaterial.h"
#include "graphics/texture/GrTexture.h"
#include "models/MdlApi.h"
#include "models/MdlPreload.h"
#include "models/MdlSeq.h"
#include "models/ModelApi.h"
#include "sound/SndMain.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>
#include <vector>

using IAgentView::PendingGhost;

namespace IAvCharFrame {

// Content file ids of the fixed effect models, and of the bar's and the
// marker's textures.
constexpr u32 kFirstEffectFile = 254722;
constexpr u32 kBarTexture = 254760, kMarkerTexture = 254761;
constexpr u32 kBarFormat = 0x201;     // position, two texture coordinate sets
constexpr u32 kMarkerFormat = 0x101;  // position, one texture coordinate set

// One instance serves every character view. The pool holds the queued effects, live counts them so
// the pool can be emptied when the last one goes, and the two materials and the bob angle are
// shared by all bars and markers.
struct State {
    TPool pool;
    TList<PendingGhost> pending{ListLinkOffset(&PendingGhost::link)};
    u32 live = 0;
    HHandle barMaterial = nullptr;
    HHandle markerMaterial = nullptr;
    float bobAngle = 0.0f;
};

State& S() {
    static State s;
    return s;
}

// The entry must be in the pending list and come from the pool, since it is unlinked, destroyed
// and returned there. A caller walking the list has to read the next entry first. When the count
// reaches zero the pool gives up all its memory.
void FreePending(PendingGhost* p) {
    LinkUnlink(&p->link);
    p->~PendingGhost();
    PoolFree(&S().pool, p);
    if (--S().live == 0) PoolFreeAll(&S().pool);
}

// Both stages sample the same texture, the first through coordinate set 0 and the second through
// set 1. The caller owns the returned handle; a texture that does not load gives null.
HHandle Material(u32 textureFile, u32 stages) {
    char16_t name[8];
    FileIdToName(textureFile, name);
    HHandle texture = GrTextureLoad(name, 16);
    if (!texture) return nullptr;
    const HHandle textures[2] = {texture, texture};
    const u32 ops[2] = {14, 14}, layers[2] = {384, 384};
    const s32 coords[2] = {0, 1}, transforms[2] = {0, 0};
    HHandle m = GrMaterialCreate(stages, textures, ops, layers, coords, transforms, 64, 4);
    HandleClose(texture);
    return m;
}

// Turns one request into something visible in one of three ways: models linked to the owner's
// model, a ghost standing at a point, or a ghost at the owner's agent. The owner pointer is
// dereferenced, so it must still be alive or null.
void Show(PendingGhost* p) {
    CCharView* owner = p->owner;
    char16_t name[8];
    FileIdToName(p->file, name);
    // The base flags are added, not or-ed, so modelFlags must not already hold those bits, or the
    // sum would carry into a higher one.
    HModel m = ModelCreate(name, nullptr, p->modelFlags + ((p->ghostFlags & 4) ? 0xA : 2), nullptr);
    if (!m) {
        LogPrintA(2, "AvChar: effect model %u could not be made", p->file);
        return;
    }
    ModelSetRenderParam(m, 2);
    const float at[3] = {p->position.x, p->position.y, p->position.z};
    ModelSetLocation(m, at);
    const u32 fileFlags = ModelGetFileFlags(m);
    // Linking needs placement bit 1, an owner with a model, a link key in the effect's model and
    // file flag 0x200 clear. If any of these is lacking, the effect falls through to a ghost.
    if ((p->placement & 1) && owner && owner->model) {
        const u32 key = ModelGetLinkKey(m);
        if (key && !(fileFlags & 0x200)) {
            // This key stands for a pair: the same file is made twice and linked to two different
            // points of the owner. If the second copy cannot be made, the first stays alone.
            if (key == 0x1d0cf4fe) {
                ModelLinkByHandle(owner->model, 0x932b878, m, 0);
                char16_t again[8];
                FileIdToName(p->file, again);
                if (HModel second = ModelCreate(again, nullptr, p->modelFlags + 2, nullptr)) {
                    ModelLinkByHandle(owner->model, 0x5f19ea9b, second, 0);
                    HandleClose(second);
                }
            } else {
                ModelLinkByHandle(owner->model, key, m, 0);
            }
            // A linked effect ends here, so the sequence, tint and scale of the request apply to
            // ghosts only.
            HandleClose(m);
            return;
        }
    }
    Ghost* g = nullptr;
    if ((p->placement & 8) || !owner) {
        g = GhostCreateFromModel(m, p->sequence, 0.0f, p->position, p->ghostFlags);
    } else {
        g = GhostCreateAtAgent(m, p->sequence, 0.0f, owner->agentId, p->ghostFlags);
        // Any one of these four marks makes the ghost move with the agent; otherwise it stays
        // where it was created.
        if (g && ((p->placement & 4) || (p->modelFlags & 0x10) || (p->ghostFlags & 8) || (fileFlags & 0x200)))
            GhostFollow(g, owner->agentId);
        // A second agent matters only while it is known. File flag 0x200 makes the ghost a beam to
        // it and takes precedence over merely facing it.
        if (g && p->second && AgIsAgentKnown(p->second)) {
            if (fileFlags & 0x200) GhostBeamTo(g, p->second);
            else if (p->modelFlags & 0x20) GhostFace(g, p->second);
        }
    }
    HandleClose(m);
    // Content that fails to load: the effect is skipped.
    if (!g) {
        LogPrintA(2, "AvChar: no ghost for effect model %u", p->file);
        return;
    }
    if (p->extra) GhostTint(g, p->extra);
    // A height of 14 is scale 1, so an owner 21 high gets the effect at 1.5 times its size.
    if ((p->placement & 2) && owner) GhostSetScale(g, owner->Height() / 14.0f);
}

// False means the model cannot be shown yet: PlaceEffect then queues the request, and
// AvCharShowPendingEffects asks again on each pass.
bool Loaded(u32 file) {
    char16_t name[8];
    FileIdToName(file, name);
    return ModelPreload(name) != 0;
}

}  // namespace IAvCharFrame

using namespace IAvCharFrame;

// An index past the end gives 0, which PlaceEffect ignores, so callers need no check of their own.
// Index 3 gives 254725.
u32 AvCharFixedEffect(u32 which) {
    return which < kCharEffectCount ? kFirstEffectFile + which : 0;
}

u32 AvCharPendingCount() {
    return S().live;
}

// Shows the effect at once if its model is loaded, otherwise queues a copy. The copy keeps a plain
// pointer to this view, so AvCharDropPending has to run before the view is destroyed.
void CCharView::PlaceEffect(u32 file, u32 second, u32 sequence, u32 value, u32 ghostFlags, u32 placement,
                            const Vec3* at) {
    if (!file) return;
    PendingGhost p;
    p.owner = this;
    p.value = value;
    p.file = file;
    p.placement = placement;
    p.sequence = sequence;
    p.ghostFlags = ghostFlags;
    // The point is taken now, not when the model arrives, so a queued effect placed by position
    // appears where it was asked for even if the character has walked on.
    p.position = at ? *at : position;
    p.second = second;
    if (Loaded(file)) {
        Show(&p);
        return;
    }
    void* block = PoolAlloc(&S().pool, sizeof(PendingGhost), "IAgentView::PendingGhost");
    ++S().live;
    auto* q = new (block) PendingGhost(p);
    // The copy also took over the link of the stack object, so it is reset before the entry joins
    // the list.
    q->link = TLink();
    ListInsert(S().pending, q, LIST_INSERT_BEFORE, nullptr);
}

// The row is checked against the table size before the lookup; an unknown row or one without a
// model places nothing.
void CCharView::PlaceEffectRow(u32 row, u32 second, u32 ghostFlags) {
    const ConstEffectRow* r = row < kConstEffectCount ? ConstEffectGet(row) : nullptr;
    if (r && r->model) PlaceEffect(r->model, second, 0, 0, ghostFlags);
}

void AvCharShowPendingEffects() {
    AvModuleNote("AvCharShowPendingEffects");
    State& s = S();
    for (PendingGhost* p = ListFirst(s.pending); p;) {
        // Read before FreePending, which may release the entry and even the whole pool.
        PendingGhost* next = ListNext(s.pending, p);
        KV_ASSERTM(p->file != 0, "AvChar.cpp");
        if (Loaded(p->file)) {
            // Show gets one try: the entry is freed whether or not a ghost came of it, so broken
            // content is not retried on every pass.
            Show(p);
            FreePending(p);
        }
        p = next;
    }
}

// Removes every queued effect of one view, because Show would otherwise follow the owner pointer
// of a view that is gone.
void AvCharDropPending(CCharView* view) {
    State& s = S();
    for (PendingGhost* p = ListFirst(s.pending); p;) {
        PendingGhost* next = ListNext(s.pending, p);
        if (p->owner == view) FreePending(p);
        p = next;
    }
}

void AvCharFrameShutdown() {
    State& s = S();
    while (PendingGhost* p = ListFirst(s.pending)) FreePending(p);
    if (s.barMaterial) HandleClose(s.barMaterial);
    if (s.markerMaterial) HandleClose(s.markerMaterial);
    // Null lets AvCharFrameStartup make the materials anew and keeps BuildBar and BuildMarker from
    // using closed handles.
    s.barMaterial = s.markerMaterial = nullptr;
}

// May be called again: only missing materials are made. If a texture fails, its material stays
// null and the bars or markers that need it are simply not built.
void AvCharFrameStartup() {
    State& s = S();
    if (!s.barMaterial) s.barMaterial = Material(kBarTexture, 2);
    if (!s.markerMaterial) s.markerMaterial = Material(kMarkerTexture, 1);
    s.bobAngle = 0.0f;
}

// The angle moves 8 radians a second, about 0.79 seconds a cycle, and is wrapped to stay small:
// 6.0 plus 0.05 seconds gives 6.4, stored as about 0.12. It is shared, so one call per frame moves
// all markers; a call per view would speed them up.
void AvCharMarkerBob(float seconds) {
    constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
    S().bobAngle = std::fmod(S().bobAngle + 8.0f * seconds, kTwoPi);
}

void CCharView::HitSpark(u32 attacker, u32 strength) {
    const CCharView* a = AvCharView(attacker);
    if (!a) return;
    float dx = a->position.x - position.x, dy = a->position.y - position.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    // Two characters on the same spot have no direction between them; +x is used instead of
    // dividing by zero.
    if (len > 0.0f) {
        dx /= len;
        dy /= len;
    } else {
        dx = 1.0f;
        dy = 0.0f;
    }
    // Half a radius toward the attacker and 45 percent of the height up. Up is negative z here: a
    // radius of 12 and a height of 80 put the spark 6 units out and 36 above the feet.
    const Vec3 at = {position.x + dx * Radius() / 2.0f, position.y + dy * Radius() / 2.0f,
                     position.z - 0.45f * Height()};
    const u32 flagsOut = IsFocus() || a->IsFocus() ? 4 : 0;
    // Strengths above 2 share the strongest spark. Placement 8 pins it to the computed point
    // instead of the agent.
    PlaceEffect(AvCharFixedEffect(kCharEffectSpark0 + std::min(strength, 2u)), 0, 0, 0, flagsOut, 8, &at);
}

// Water.

void CCharView::WaterCheck() {
    const AvMapCalls& calls = AvGetMapCalls();
    float w = 0.0f;
    u32 kind = 0;
    // Without a water level the flags are left as they were.
    if (!calls.water(&w, &kind)) return;
    const float z = position.z;
    // z grows downward, so a larger z than the water level means the feet are under the surface.
    if (z > w) {
        // The flag makes the splash and ripple happen once on entry, not on every check while
        // wading.
        if (!(charFlags & kCharInWater)) {
            charFlags |= kCharInWater;
            if (IsFocus()) {
                PlaceEffect(AvCharFixedEffect(kCharEffectSplash0 + (kind & 3)), agentId);
                // Placement 4 and ghost flag 8 each make Show attach the ripple to the agent,
                // which is how the follower lookup below can end it. Its sequence depends on
                // whether the character moves at the moment of entry.
                PlaceEffect(AvCharFixedEffect(kCharEffectRipple), agentId,
                            (animFlags & kAnimMoving) ? 0x58ef8db8u : 0xc45a93e0u, 0, 8, 4);
            }
        }
        // Depth is judged again on each call: with the water at 100, a z of 120 is shallow and 125
        // is deep.
        if (z > w + 24.0f) charFlags |= kCharDeepWater;
        else charFlags &= ~kCharDeepWater;
    } else if (charFlags & (kCharInWater | kCharDeepWater)) {
        charFlags &= ~(kCharInWater | kCharDeepWater);
        if (Ghost* g = GhostFindFollower(agentId)) GhostEnd(g, 0.0f);
    }
}

// One step gives a surface code, which picks the dust and the step sound, and then leaves a
// footprint. Water overrides the ground except in map 677.
void CCharView::Footstep(u32 foot) {
    u32 surface;
    if ((charFlags & kCharInWater) && MsCliGetMapId() != 677) {
        surface = (charFlags & kCharDeepWater) ? 36 : 32;
    } else {
        const MapPos p = {position.x, position.y, plane, 0};
        const AvMapCalls& calls = AvGetMapCalls();
        surface = calls.surfaceKind ? calls.surfaceKind(&p) : MapQuerySurfaceKind(&p);
    }
    // This runs before an unknown surface 0 is replaced below, so ground that is only assumed to
    // be 4 raises no dust. The puff is put 0.06 seconds of travel ahead of the character.
    if (IsFocus() && (surface == 4 || surface == 44 || surface == 24 || surface == 48)) {
        const Vec3 at = {position.x + 0.06f * velocity.x, position.y + 0.06f * velocity.y, position.z};
        PlaceEffect(AvCharFixedEffect(kCharEffectDust), 0, 0, 0, 4, 8, &at);
    }
    if (surface == 0) surface = plane ? 12 : 4;
    const u32 focus = IsFocus() ? 1 : 0;
    // Sounds are numbered by the code divided by four: deep water 36 is 9, shallow 32 is 8. Codes
    // 1 to 3 would give 0, so they use 1.
    AvSoundPlayStepped(model, foot, data.statusA, surface / 4 ? surface / 4 : 1, position, focus);
    AvSoundPlayImpact(model, 3, SurfaceFlags(3) | SurfaceFlags(2), position, 0, 0, 0, focus);
    const MapPos ground = {position.x, position.y, plane, 0};
    // The print goes to the foot's own attach point when the model has one, else to the
    // character's position.
    Vec3 at = position;
    if (model && rangeCount) {
        std::vector<Vec3> points, directions;
        ModelGetAttachPoints(model, foot ? 0x5f19f6f2 : 0x932a411, &points, &directions);
        if (!points.empty()) at = points[0];
    }
    AvFootprintAdd(ground, at, facing, scale, AvCharFootprintKind(charFlags, foot));
}

// The style flag selects kinds 0 and 1, its absence 2 and 3; the odd kind belongs to a nonzero
// foot.
u32 AvCharFootprintKind(u32 charFlags, u32 foot) {
    return (charFlags & kCharFootprintStyle) ? (foot ? 1 : 0) : (foot ? 3 : 2);
}

void CCharView::FootprintTrail() {
    AvFootprintMarkTravel(position.x, position.y);
}

// Sounds.

void CCharView::FollowSounds() {
    const SndVector at = {position.x, position.y, position.z};
    // The index advances only past sounds still playing, because erasing moves the next one into
    // the same slot. Ended handles are closed here, as the view owns them.
    for (size_t k = 0; k < sounds.size();) {
        if (SndIsActive(sounds[k])) {
            SndSetPosition(sounds[k], at);
            ++k;
        } else {
            HandleClose(sounds[k]);
            sounds.erase(sounds.begin() + std::ptrdiff_t(k));
        }
    }
    if (voice) {
        if (SndIsActive(voice)) {
            SndSetPosition(voice, at);
        } else {
            HandleClose(voice);
            voice = nullptr;
        }
    }
    if (channel) {
        if (SndIsActive(channel)) {
            // The sound's current level, capped at 1, drives the deformer, so the model moves with
            // the loudness.
            if (model) ModelSetDeformerPosition(model, channelSequence, std::min(SndGetLevel(channel), 1.0f));
        } else {
            StopChannel();
        }
    }
}

// A voice still playing is never interrupted; the new one is refused with null. The returned
// handle is the one the view keeps and closes later, so the caller must not close it.
HHandle CCharView::VoiceSound(const char16_t* name, u32 soundFlags) {
    if (voice && SndIsActive(voice)) return nullptr;
    if (voice) HandleClose(voice);
    voice = nullptr;
    soundFlags &= ~0x40u;
    if (IsPlayer()) soundFlags |= 0x2000;
    voice = SndPlayAt(name, soundFlags, SndVector{position.x, position.y, position.z}, 0.0f);
    // The channel gets its own duplicate because voice and channel are closed separately.
    if (voice && (soundFlags & 0x10000)) StartChannel(HandleDuplicate(voice));
    return voice;
}

// Takes ownership of the handle and ends any channel before it, so only one drives the model's
// deformers.
void CCharView::StartChannel(HHandle sound) {
    if (channel) StopChannel();
    KV_ASSERTM(channel == nullptr, "AvChar.cpp");
    channel = sound;
    channelSequence = 0x339ec012;
    if (model) ModelEnableDeformers(model, channelSequence, 1.0f, 4);
}

void CCharView::StopChannel() {
    if (!channel) return;
    SndStop(channel, 250);
    HandleClose(channel);
    channel = nullptr;
    if (model) ModelDisableDeformers(model, channelSequence);
}

// Opacity.

void CCharView::FadeTo(float target, u32 ms) {
    // Only the maximum opacity is stepped over time: this sets target and rate, and AdvanceOpacity
    // does the moving.
    opacityTarget = std::clamp(target, 0.0f, 1.0f);
    if (ms == 0) {
        opacityValue = opacityTarget;
        opacityRate = 0.0f;
    } else {
        // Signed change per second: from 1.0 to 0.25 in 500 ms is -1.5.
        opacityRate = (opacityTarget - opacityValue) / (float(ms) / 1000.0f);
    }
    const u8 byte = u8(opacityValue * 255.0f);
    SetMaxOpacity(byte);
    SetKeepFade(byte < 255 ? 1 : 0);
}

void CCharView::AdvanceOpacity(float seconds) {
    if (opacityRate == 0.0f) return;
    float v = opacityValue + opacityRate * seconds;
    // The sign of the rate tells which side counts as arrived. At 0.3 with rate -1.5, a step of
    // 0.05 seconds gives 0.225, past the target 0.25, so the value snaps to 0.25 and the fade
    // stops.
    if ((opacityRate > 0.0f && v >= opacityTarget) || (opacityRate < 0.0f && v <= opacityTarget)) {
        v = opacityTarget;
        opacityRate = 0.0f;
    }
    opacityValue = v;
    const u8 byte = u8(opacityValue * 255.0f);
    SetMaxOpacity(byte);
    SetKeepFade(byte < 255 ? 1 : 0);
}

// Animation kinds 12 and 13 keep the props. For others the flags tell what is there to remove, and
// clearing them last makes repeated calls harmless.
void CCharView::EndEmoteProps() {
    if (animKind == 12 || animKind == 13) return;
    if (charFlags & kCharProfProp) {
        Remove(5, 0);
        Remove(1, 0);
    }
    if (charFlags & kCharProfPet) EndProfessionPet();
    charFlags &= ~(kCharProfProp | kCharProfPet);
}

// The health bar.

const u16 kCharBarIndices[24] = {0, 2, 1, 1, 2, 3, 4, 6, 5, 5, 6, 7, 8, 10, 9, 9, 10, 11, 12, 14, 13, 13, 14, 15};

// Splits the bar into left cap, filled middle, right cap and empty rest, four vertices each, in
// the order kCharBarIndices expects. At 0.5 the cuts lie at 0.016, 0.484 and 0.5.
void AvCharBarQuads(float w, u32 row, AvCharBarVertex out[16]) {
    w = std::clamp(w, 0.0f, 1.0f);
    // A cap is at most 1/63 of the bar, 4 of the 252 texture units used below. Below 2/63 the caps
    // shrink to half the fill, so they meet instead of overlapping: at 0.01 each is 0.005 wide and
    // the middle is empty.
    const float c = std::min(w / 2.0f, 1.0f / 63.0f);
    // Each quad: bar span [p0, p1], texture span [t0, t1], fill row.
    struct Quad {
        float p0, p1, t0, t1;
        u32 fill;
    } quads[4] = {{0.0f, c, 0.0f, c, 2}, {c, w - c, c, w - c, 2}, {w - c, w, 1.0f - c, 1.0f, 2}, {w, 1.0f, w, 1.0f, 3}};
    // Spans 0 to 1 map to 2 through 254 of 256, and each row uses 2 through 30 of its 32, which
    // keeps sampling off the neighbouring texels. Row 2 runs from 66/128 to 94/128.
    auto u = [](float p) { return (p * 252.0f + 2.0f) / 256.0f; };
    auto v0 = [](u32 r) { return (float(r) * 32.0f + 2.0f) / 128.0f; };
    auto v1 = [](u32 r) { return (float(r) * 32.0f + 30.0f) / 128.0f; };
    for (u32 q = 0; q < 4; ++q) {
        const Quad& k = quads[q];
        for (u32 corner = 0; corner < 4; ++corner) {
            const bool right = corner & 1, bottom = corner & 2;
            AvCharBarVertex& o = out[q * 4 + corner];
            o.x = 0.0f;
            o.y = -13.5f + 27.0f * (right ? k.p1 : k.p0);
            o.z = bottom ? 1.5f : -1.5f;
            o.u0 = o.u1 = u(right ? k.t1 : k.t0);
            o.v0 = bottom ? v1(row) : v0(row);
            o.v1 = bottom ? v1(k.fill) : v0(k.fill);
        }
    }
}

// Cleared handles let BuildBar and BuildMarker start again from nothing, and make a second release
// do nothing.
void AvCharBarRelease(CCharView* view) {
    CCharView::HealthBar& b = view->healthBar;
    if (b.bar) HandleClose(b.bar);
    if (b.vertices) HandleClose(b.vertices);
    if (b.marker) HandleClose(b.marker);
    if (b.markerVertices) HandleClose(b.markerVertices);
    b.bar = b.vertices = b.marker = b.markerVertices = nullptr;
}

namespace IAvCharFrame {

// The first call creates the vertex set and model; later ones rewrite the same vertices, so the
// model handle stays valid as the fraction or row changes.
void BuildBar(CCharView* v) {
    CCharView::HealthBar& b = v->healthBar;
    ++b.builds;
    if (!S().barMaterial) return;
    if (!b.vertices) {
        b.vertices = GrDynasetCreate(GrFvf(kBarFormat), 0);
        if (!b.vertices) return;
        HHandle material = S().barMaterial;
        b.bar = GrModelCreate(1, &b.vertices, &material, nullptr, nullptr);
    }
    AvCharBarVertex quads[16];
    AvCharBarQuads(b.fraction, b.row, quads);
    if (void* out = GrDynasetLockVertices(b.vertices, 16)) std::memcpy(out, quads, sizeof(quads));
    // The bounds span the full bar at any fraction, since the empty rest is drawn too.
    GrDynasetSetBounds(b.vertices, Vec3{0.0f, -13.5f, -1.5f}, Vec3{0.0f, 13.5f, 1.5f});
    GrDynasetSetIndices(b.vertices, 24, kCharBarIndices);
}

// The marker over a ringed character: one quad of its own texture.
void BuildMarker(CCharView* v) {
    CCharView::HealthBar& b = v->healthBar;
    // The marker's shape never changes, so it is built once and later calls return here.
    if (b.marker || !S().markerMaterial) return;
    b.markerVertices = GrDynasetCreate(GrFvf(kMarkerFormat), 0);
    if (!b.markerVertices) return;
    HHandle material = S().markerMaterial;
    b.marker = GrModelCreate(1, &b.markerVertices, &material, nullptr, nullptr);
    struct Vertex {
        float x, y, z, u, v;
    } quad[4] = {{0, -4, -4, 0, 0}, {0, 4, -4, 1, 0}, {0, -4, 4, 0, 1}, {0, 4, 4, 1, 1}};
    static const u16 kIndices[6] = {0, 2, 1, 1, 2, 3};
    if (void* out = GrDynasetLockVertices(b.markerVertices, 4)) std::memcpy(out, quad, sizeof(quad));
    GrDynasetSetBounds(b.markerVertices, Vec3{0.0f, -4.0f, -4.0f}, Vec3{0.0f, 4.0f, 4.0f});
    GrDynasetSetIndices(b.markerVertices, 6, kIndices);
}

// Stands the model at a point, turned about the vertical axis. The transform must be handed over
// before the pop, which restores the stack for whoever draws next.
void Place(HHandle model, const float at[3], float angle, float factor) {
    const float axis[3] = {0.0f, 0.0f, 1.0f};
    GrTransPush(GR_TRANS_MODEL);
    GrTransIdentity(GR_TRANS_MODEL);
    GrTransTranslate(GR_TRANS_MODEL, at);
    GrTransRotate(GR_TRANS_MODEL, axis, angle);
    if (factor != 1.0f) GrTransScale(GR_TRANS_MODEL, factor);
    GrModelSetTransform(model, 0);
    GrTransPop(GR_TRANS_MODEL, 1);
}

}  // namespace IAvCharFrame

void CCharView::SetBarFraction(float f) {
    f = std::clamp(f, 0.0f, 1.0f);
    HealthBar& b = healthBar;
    // Changes under half a percent are skipped to save rebuilds: from 0.500, 0.503 is ignored and
    // 0.506 is drawn. The comparison is with the last drawn value, so small steps add up. Zero
    // always gets through, so the bar can end truly empty.
    if (std::fabs(f - b.fraction) >= 0.005f || (f == 0.0f && b.fraction != 0.0f)) {
        b.fraction = f;
        BuildBar(this);
    }
}

void CCharView::SetBarRow(u32 row) {
    if (row == healthBar.row) return;
    healthBar.row = row;
    BuildBar(this);
}

void CCharView::UpdateHealthBar() {
    const bool shown = (flags & (ViewHighlighted | ViewRinged | ViewLabelled)) != 0;
    SetBarRow(shown ? 1 : 0);
    const float f = HealthFraction();
    // A full bar on an unmarked character is hidden by BarWanted, so its fraction need not be
    // brought up to date.
    if (!shown && f >= 1.0f) return;
    SetBarFraction(f);
}

// Cheap tests come before the distance. In range, 100 to 3000 from the eye, a bar is wanted for a
// marked character at any health and for others only when hurt.
bool CCharView::BarWanted() const {
    if (AvGetViewMode() == 0 || (charFlags & kCharOwn) || IsDead() || !AvViewsShown()) return false;
    const float d = AvDistanceToCameraEye(position);
    if (d < 100.0f || d > 3000.0f) return false;
    return (flags & (ViewHighlighted | ViewRinged | ViewLabelled)) || HealthFraction() < 1.0f;
}

void CCharView::DrawHealthBar(TArray<HModel>* models) {
    if (!BarWanted() || !healthBar.bar) return;
    const Vec3 eye = AvGetCameraEye();
    // The bar is built flat in the plane x = 0, so turning its +x axis toward the eye makes it
    // face the camera.
    const float angle = std::atan2(eye.y - position.y, eye.x - position.x);
    const bool big = (flags & (ViewHighlighted | ViewRinged | ViewLabelled)) != 0;
    const float head[3] = {position.x, position.y, position.z - Height()};
    const float bar[3] = {head[0], head[1], head[2] - 16.0f};
    const u32 colour = healthBar.colour;
    GrModelSetColor(healthBar.bar, &colour);
    Place(healthBar.bar, bar, angle, big ? 2.25f : 1.0f);
    // The list receives a duplicate handle, because the view keeps its own for the next frame.
    models->Add(HandleDuplicate(healthBar.bar));
    if (!(flags & ViewRinged)) return;
    BuildMarker(this);
    if (!healthBar.marker) return;
    // The marker swings between 26.5 and 31.5 units above the head, clear of the bar at 16.
    const float marker[3] = {head[0], head[1], head[2] - 29.0f + 2.5f * std::sin(S().bobAngle)};
    GrModelSetColor(healthBar.marker, &colour);
    Place(healthBar.marker, marker, angle, 1.5f);
    models->Add(HandleDuplicate(healthBar.marker));
}

// The shadow.

void CCharView::UpdateShadow(float seconds) {
    const float d = AvDistanceToCameraEye(position);
    const bool wanted = model && !(ModelGetFileFlags(model) & 0x20) && rangeCount && d <= 1500.0f &&
                        !(data.state & 0x1000);
    if (!wanted) {
        // Losing any condition, such as coming within range no longer, destroys the shadow; it is
        // created afresh when wanted again.
        if (shadow) AvShadowDestroy(shadow);
        shadow = nullptr;
        shadowDrew = 0;
        return;
    }
    if (!shadow) shadow = AvShadowCreate(model, position, agentId == AvViewsGetFocusAgent() ? 1 : 0);
    // Zeroed first, so a shadow that could not be created counts as not drawn; creation is tried
    // again on the next call.
    shadowDrew = 0;
    if (shadow) AvShadowUpdate(shadow, model, position, plane, seconds, animScale, d, &shadowDrew);
}
