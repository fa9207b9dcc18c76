/*
 * Runs model instances frame by frame: a wrapping tick clock, a stack of camera views, instance
 * placement, and the update that animates an instance with its attached children. ModelRender is
 * the entry point. It first tries an impostor quad, then lets ModelUpdateDetail pick the mesh
 * level and ModelInstanceUpdate pose the instance, run its effects, fill the draw list and recurse
 * through UpdateChildren. The effect helpers work against the matrix on top of the GR_TRANS_MODEL
 * stack, so the placement has to be loaded before an update. Flag bits returned by each update
 * tell the parent whether it must run again next frame.
 */
#include "models/ModelApi.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "graphics/core/GrTrans.h"
#include "graphics/effects/GrCloth.h"
#include "graphics/effects/GrCloud.h"
#include "graphics/effects/GrLightning.h"
#include "graphics/effects/GrStreak.h"
#include "models/MdlAnim.h"
#include "models/MdlApi.h"
#include "models/MdlImpostor.h"
#include "models/MdlPreload.h"
#include "models/MdlTex.h"
#include "sound/SndMain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace IModelApi {

constexpr u32 kSweepTicks = 1000000;  // 10 s
// 0.4 s, since a tick is 1/100000 s; the factor 0.000025 in ModelInstanceUpdate is 1 divided by
// this value, so change both together.
constexpr s32 kFadeInTicks = 40000;
// Counts the initial view too, which leaves room for eight pushes.
constexpr u32 kMaxViews = 9;

// In ticks and free to wrap, so compare times through ClockDiff and not with < or >.
s32 s_clock = 0;
// Ticks gathered since the last ModelCacheSweep; back at zero after each sweep.
s32 s_sweep = 0;
// Push counts, not booleans: the setting holds until every push has been popped.
u32 s_fullDetail = 0;
u32 s_noImpostors = 0;
float s_wind[3] = {};
// Asked whether an instance's textures are ready; MdlDrawSetReadyCall swaps it.
u32 (*s_ready)(ModelInstance*) = ModelTexturesReady;

// Both billboard matrices start as identity, so they are usable before the first ModelViewChanged.
ModelViewRecord InitialView() {
    ModelViewRecord v{};
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    std::copy(identity, identity + 12, v.full);
    std::copy(identity, identity + 12, v.upright);
    return v;
}

// Built on first use and seeded with one view. Callers take back() without a check, which relies
// on the stack never becoming empty.
std::vector<ModelViewRecord>& Views() {
    static std::vector<ModelViewRecord> views{InitialView()};
    return views;
}

// Returns the count after the change, so zero means the last push was undone. A pop without a
// matching push trips the assert.
u32 Nest(u32& counter, u32 push) {
    if (push) return ++counter;
    KV_ASSERTM(counter != 0, "MdlAnim");
    return --counter;
}

// Converts seconds to ticks, cutting toward zero and clamping to the s32 range: 0.25 becomes
// 25000, and a huge value becomes INT32_MAX.
s32 Ticks(float seconds) {
    const double t = double(seconds) * 100000.0;
    // The test is negated so that NaN also lands here and yields 0; converting an out-of-range
    // double to s32 would be undefined.
    if (!(t > -2147483648.0)) return t != t ? 0 : INT32_MIN;
    if (t >= 2147483647.0) return INT32_MAX;
    return s32(t);
}

// Adds as unsigned because signed overflow is undefined; one tick past INT32_MAX becomes
// INT32_MIN.
s32 ClockAdd(s32 clock, s32 ticks) {
    return s32(u32(clock) + u32(ticks));
}

// Clock values compare by their signed difference: the clock wraps.
s32 ClockDiff(s32 a, s32 b) {
    // Right across a wrap: INT32_MIN minus INT32_MAX gives 1. It holds while the two times lie
    // less than 2^31 ticks apart, close to six hours.
    return s32(u32(a) - u32(b));
}

// Builds the three rows of a 3x4 matrix with the position in the fourth column. Forward (0,1,0)
// with up (0,0,-1) gives the identity rotation; forward (1,0,0) with the same up sends local +y to
// world +x. Both vectors are expected to be of unit length, as nothing is normalized here.
void Rows(const float* p, const float* f, const float* u, float* r0, float* r1, float* r2) {
    const float a[4] = {f[2] * u[1] - u[2] * f[1], f[2] * u[0] - f[0] * u[2], f[1] * u[0] - f[0] * u[1], p[0]};
    const float b[4] = {-f[0], f[1], -f[2], p[1]};
    const float c[4] = {-u[0], u[1], -u[2], p[2]};
    std::copy(a, a + 4, r0);
    std::copy(b, b + 4, r1);
    std::copy(c, c + 4, r2);
}

float LengthSq(const float* v) {
    return v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
}

bool UnitEnough(const float* v) {
    return std::fabs(LengthSq(v) - 1) < 0.01f;
}

// The geometry's own parts come first in the model's part list, before emitters and cloth, so the
// indices match; the smaller count guards both lists.
void ShowGeosets(ModelInstance* inst, u32 show) {
    const u32 parts = u32(std::min<size_t>(inst->geometry->parts.size(), GrModelFromHandle(inst->model)->parts.size()));
    for (u32 k = 0; k < parts; ++k) GrModelSetPartVisible(inst->model, k, show);
}

// A fully transparent model is left out of the list, but its overlay is added whatever the
// opacity.
void Append(ModelInstance* inst, ModelRenderList* list) {
    if (inst->model && inst->opacity != 0) list->push_back(inst->model);
    if (inst->overlay) list->push_back(inst->overlay);
}

// Moves the instance's sounds to its current placement and drops each entry whose sound is null or
// refuses the new position.
void UpdateSounds(ModelInstance* inst) {
    if (!(inst->flags & MDL_HAS_SOUNDS)) return;
    // Cleared up front and set again by whichever list still holds entries, so an instance without
    // sounds skips this work next time.
    inst->flags &= ~MDL_HAS_SOUNDS;
    for (std::vector<ModelSoundEntry>* sounds : {&inst->ambient, &inst->eventSounds}) {
        for (size_t k = 0; k < sounds->size();) {
            ModelSoundEntry& e = (*sounds)[k];
            float world[3];
            ModelPlaceLocal(inst, e.local, world);
            if (e.sound && SndSetPosition(e.sound, SndVector{world[0], world[1], world[2]})) {
                ++k;
                continue;
            }
            HandleClose(e.sound);
            // The last entry fills the gap and k stays put, so the moved entry is tested next;
            // list order is not kept.
            e = sounds->back();
            sounds->pop_back();
        }
        if (!sounds->empty()) inst->flags |= MDL_HAS_SOUNDS;
    }
}

// The longest particle life left among the instance's emitters and its
// children's; stopping drops every emitter, so no particle is born again.
float StopEmitters(ModelInstance* inst, u32 stop) {
    float longest = 0;
    if (stop) {
        // This flag also makes ModelUpdateDetail hide the geosets, so the mesh is gone while the
        // last particles live out.
        inst->flags |= MDL_STOP_EMITTERS;
        for (HHandle cloud : inst->emitters) longest = std::max(longest, GrCloudRemoveEmitters(cloud));
    }
    // Children count too, because the caller waits for the slowest particle in the whole tree.
    for (ModelAttachPoint& a : inst->attach)
        for (ModelInstance* child : a.children) longest = std::max(longest, StopEmitters(child, stop));
    return longest;
}

// Emitter parts follow the geometry's parts: with 3 geometry parts, emitter 0 is part 3.
void ShowEmitters(ModelInstance* inst, u32 show) {
    const u32 first = u32(inst->geometry->parts.size());
    const u32 parts = u32(GrModelFromHandle(inst->model)->parts.size());
    for (u32 k = 0; k < inst->emitters.size() && first + k < parts; ++k)
        GrModelSetPartVisible(inst->model, first + k, show);
}

// True while an emission point may emit or particles live.
bool UpdateEmitters(ModelInstance* inst, s32 ticks) {
    if (inst->emitters.empty()) return false;
    // Short steps are saved up until they reach 500 ticks (5 ms), then handed over in one go.
    // Until then the answer is true, so the instance keeps being updated.
    inst->emitterAccumulator += ticks;
    if (inst->emitterAccumulator < 500) return true;
    const ModelGeometry* g = inst->geometry;
    const float seconds = float(inst->emitterAccumulator) * 0.00001f;
    inst->emitterAccumulator = 0;
    bool active = false;
    std::vector<u32> enabled;
    for (u32 k = 0; k < inst->emitters.size(); ++k) {
        // emitterOff may be shorter than the emitter list; a missing entry means on.
        const bool on = k >= inst->emitterOff.size() || !inst->emitterOff[k];
        enabled.clear();
        for (const ModelEmissionPoint& p : g->points) {
            if (p.emitter != k) continue;
            // The array is indexed by rank, and gaps read as disabled: a lone point of rank 2
            // gives three entries, the first two 0.
            if (enabled.size() <= p.rank) enabled.resize(p.rank + 1, 0);
            const u32 point = LeGet32(p.record + MdlFx::kPointAttach);
            const u32 e = on && point < inst->attach.size() && inst->attach[point].enabled ? 1 : 0;
            enabled[p.rank] = e;
            active = active || e;
        }
        // Called even for an emitter that is switched off, so particles already born go on ageing;
        // a true answer keeps the instance active.
        if (GrCloudUpdate(inst->emitters[k], seconds, u32(enabled.size()), enabled.data())) active = true;
    }
    return active;
}

// Bolt ends and targets follow their attach points; a point not yet placed
// keeps the bolt where it was.
void UpdateLightning(ModelInstance* inst, s32 ticks) {
    using namespace MdlFx;
    static const u32 kKinds[] = {GR_LIGHTNING_CIRCLE, GR_LIGHTNING_HEMISPHERE, GR_LIGHTNING_BALL};
    const ModelGeometry* g = inst->geometry;
    // The bolt objects must match the definitions one to one, because both are indexed by k below.
    if (!g->lightningCount || inst->lightning.size() != g->lightningCount) return;
    // One block holds three tables in a row: 48-byte bolt definitions, 24-byte ends, then 16-byte
    // targets. lightningEntries gives the number of ends and of targets.
    const u8* ends = g->lightning + 48 * u64(g->lightningCount);
    const u8* targets = ends + 24 * u64(g->lightningEntries[0]);
    const GrMatrix* current = GrTransGetMatrix(GR_TRANS_MODEL);
    auto local = [current](const float* p) {
        return GrMatrixInverseTransformPoint(current, {p[0], p[1], p[2]});
    };
    // Ends and targets lie back to back for all bolts, so these are running starts: if the first
    // bolt has 2 ends, the second bolt's begin at record 2.
    u32 firstEnd = 0, firstTarget = 0;
    for (u32 k = 0; k < g->lightningCount; ++k) {
        const u8* d = g->lightning + 48 * u64(k);
        const u32 flags = LeGet32(d + kBoltFlags), endCount = LeGet32(d + kBoltEnds);
        const u32 targetCount = LeGet32(d + kBoltTargets);
        u32 endMask = 0, targetMask = 0;
        for (u32 j = 0; j < endCount && firstEnd + j < g->lightningEntries[0]; ++j) {
            const u8* r = ends + 24 * u64(firstEnd + j);
            const ModelAttachPoint& a = inst->attach[LeGet32(r + kEndAttach)];
            Vec3 p = {a.position[0], a.position[1], a.position[2]};
            if (flags & 0x02) p = local(inst->lightningPoints[0]);
            // The mask has 32 bits, and a shift by 32 or more would be undefined, so later ends
            // get no bit.
            if (a.enabled && j < 32) endMask |= 1u << j;
            float range[2];
            std::memcpy(range, r + kEndRange, 8);
            // One test covers all three coordinates, since a NaN or infinity in any of them makes
            // the sum non-finite.
            if (std::isfinite(p.x + p.y + p.z)) {
                const float at[3] = {p.x, p.y, p.z};
                float interval;
                std::memcpy(&interval, r + kEndInterval, 4);
                // The remainder keeps a kind read from the file inside the three-entry table.
                GrLightningSetSource(inst->lightning[k], j, kKinds[LeGet32(r + kEndKind) % 3], interval, range, at,
                                     LeGet32(r + kEndMask));
            }
        }
        for (u32 j = 0; j < targetCount && firstTarget + j < g->lightningEntries[1]; ++j) {
            const u8* r = targets + 16 * u64(firstTarget + j);
            const ModelAttachPoint& a = inst->attach[LeGet32(r + kTargetAttach)];
            Vec3 p = {a.position[0], a.position[1], a.position[2]};
            // Flag 0x02 takes the whole target from the instance's second lightning point; flag
            // 0x01 alone takes just its height and keeps the attach point's x and y.
            if (flags & 0x02)
                p = local(inst->lightningPoints[1]);
            else if (flags & 0x01)
                p.z = local(inst->lightningPoints[1]).z;
            if (a.enabled && j < 32) targetMask |= 1u << j;
            float range[2];
            std::memcpy(range, r + kTargetRange, 8);
            if (std::isfinite(p.x + p.y + p.z)) {
                const float at[3] = {p.x, p.y, p.z};
                GrLightningSetTarget(inst->lightning[k], j, kKinds[LeGet32(r + kTargetKind) % 3], range, at);
            }
        }
        GrLightningUpdate(inst->lightning[k], endMask, float(ticks) * 0.00001f, targetMask);
        // Advanced by the full counts, even if the loops stopped early at the table's end, so the
        // next bolt's records stay aligned.
        firstEnd += endCount;
        firstTarget += targetCount;
    }
}

// Streak trails advance between their two attach points, in the space of
// their definition's transform slot.
void UpdateStreaks(ModelInstance* inst, s32 ticks) {
    using namespace MdlFx;
    const ModelGeometry* g = inst->geometry;
    if (!g->streakDefinitions || inst->streaks.size() != g->streakDefinitions ||
        inst->streakSources.size() != g->streakSources || !inst->model)
        return;
    GrModel* gm = GrModelFromHandle(inst->model);
    const u32 slots = GrModelTransformCount(gm);
    const ModelSkeleton* owner = ModelSequenceOwner(inst, inst->primary.sequence);
    // Numbers the trails within each definition: sources of definitions 0, 1, 0 get rows 0, 0, 1.
    std::vector<u32> trail(g->streakDefinitions, 0);
    const float seconds = float(ticks) * 0.00001f;
    for (u32 k = 0; k < g->streakSources; ++k) {
        const u8* r = g->streaks + 16 * u64(g->streakDefinitions) + 84 * u64(k);
        const u32 d = LeGet32(r + kSourceDefinition);
        const u32 row = trail[d]++;
        const s32 slot = s32(LeGet32(g->streaks + 16 * u64(d) + kStreakBone));
        // A negative slot stands for the skeleton's default one; an index past the model's slots
        // falls back to the current model matrix.
        const u32 index = slot < 0 ? ModelDefaultSlot(inst->skeleton) : u32(slot);
        GrMatrix m = index < slots ? *GrModelGetTransformSlot(gm, index) : *GrTransGetMatrix(GR_TRANS_MODEL);
        GrMatrix rotation = m;
        // With the translation cleared, the source's stored points are turned into slot space as
        // offsets, while the attach positions go through the full matrix.
        rotation.m[3] = rotation.m[7] = rotation.m[11] = 0;
        const float* a = inst->attach[LeGet32(r + kSourceAttachA)].position;
        const float* b = inst->attach[LeGet32(r + kSourceAttachB)].position;
        const float* p = inst->streakSources[k].points;
        if (std::isfinite(a[0] + a[1] + a[2] + b[0] + b[1] + b[2])) {
            GrStreakUpdateTrail(inst->streaks[d], row, seconds, GrMatrixInverseTransformPoint(&m, {a[0], a[1], a[2]}),
                                GrMatrixInverseTransformPoint(&rotation, {p[0], p[1], p[2]}),
                                GrMatrixInverseTransformPoint(&m, {b[0], b[1], b[2]}),
                                GrMatrixInverseTransformPoint(&rotation, {p[3], p[4], p[5]}));
        }
        const u32 track = inst->streakSources[k].row;
        // Track rows count from 1, with 0 meaning no colour track, hence the <= here and the minus
        // 1 below.
        if (track && owner && track <= owner->trackTables[0].size()) {
            const u8* t = owner->trackTables[0][track - 1];
            const u32 n = LeGet32(t + 4);
            // Without keys there is nothing to sample, and the last key's time read below would
            // not exist.
            if (!n) continue;
            s64 at = inst->primary.time;
            if (!(LeGet32(r + kSourceFlags) & 0x08)) {
                const s64 length = s32(LeGet32(t + 8 + 4 * u64(n - 1)));
                // Loops the clock over the track's last key time. Adding the length keeps the
                // result non-negative after the clock has wrapped: clock -30 with length 100 gives
                // 70.
                at = length > 0 ? ((s64(s_clock) % length) + length) % length : 0;
            }
            GrStreakSetColor(inst->streaks[d], row, ModelTrackSampleColor(t, at, float(inst->opacity) / 255.0f));
        }
    }
    // Done once per streak, after all sources have moved their trails.
    for (HHandle streak : inst->streaks) GrStreakUpdateBounds(streak);
}

void UpdateCloth(ModelInstance* inst, s32 ticks, u32 renderFlags, u32 levelChanged) {
    const ModelGeometry* g = inst->geometry;
    const u32 parts = inst->model ? u32(GrModelFromHandle(inst->model)->parts.size()) : 0;
    for (u32 k = 0; k < inst->cloth.size() && k < g->cloth.size(); ++k) {
        const u8* piece = g->cloth[k];
        const u32 steps = piece[17];
        float mass;
        // Copied bytewise because a float at offset 13 is not aligned.
        std::memcpy(&mass, piece + 13, 4);
        // The mass divides the wind below, so zero, negative and non-finite values are turned away
        // along with step counts outside 1 to 31.
        if (steps < 1 || steps > 31 || !(mass > 0) || !std::isfinite(mass)) continue;
        if (levelChanged && !(renderFlags & MDL_RENDER_KEEP_DETAIL)) {
            const u32 reduced = (inst->buildFlags & 7) != 1;
            GrClothSetLod(inst->cloth[k], reduced);
            inst->buildFlags = reduced ? (inst->buildFlags | 0x08) : (inst->buildFlags & ~0x08u);
        }
        // Wind counts for less on heavier cloth, while the z term grows with mass: wind (4,0,0)
        // and mass 2 give (2,0,1960).
        const float force[3] = {s_wind[0] / mass, s_wind[1] / mass, s_wind[2] / mass + 980 * mass};
        // Cloth comes last in the part list: 3 geometry parts and 2 emitters put the first piece
        // at part 5.
        const u32 part = u32(g->parts.size() + inst->emitters.size()) + k;
        if (part < parts)
            GrClothUpdate(inst->cloth[k], steps, float(ticks) * 0.00001f, inst->model, part, force, mass);
    }
}

void UpdateChildren(ModelInstance* inst, s32 ticks, ModelRenderList* list, u32 renderFlags) {
    // Gathers the children's flag words to decide whether this instance must be updated again.
    u32 collected = 0;
    for (ModelAttachPoint& a : inst->attach) {
        for (size_t c = 0; c < a.children.size();) {
            ModelInstance* child = a.children[c];
            const ModelSkeleton* cs = child->skeleton;
            const bool shown = a.enabled || (child->flags & MDL_SHOW_WHEN_DISABLED) || (cs->flags & 0x04);
            // Children skipped here stay linked; they are neither updated nor drawn through this
            // path.
            if (!shown || (child->flags & MDL_PLACE_BY_POINT) || !child->model) {
                ++c;
                continue;
            }
            u32 childFlags = renderFlags;
            // Children with any of these skeleton bits are still updated but kept out of the draw
            // list while emitters are hidden.
            if ((renderFlags & MDL_RENDER_HIDE_EMITTERS) && (cs->flagsWord & 0xF2)) childFlags |= MDL_RENDER_NO_APPEND;
            // Each child works on its own stack entry, so the matching pop gives the next child
            // and the caller the parent's matrix back.
            GrTransPush(GR_TRANS_MODEL);
            GrModelLoadTransform(child->model, 0);
            if (child->scale != 1.0f) GrTransScale(GR_TRANS_MODEL, child->scale);
            // ModelUpdateDetail measures eye distance from this field, so a child is judged from
            // its parent's position.
            std::copy(inst->position, inst->position + 3, child->position);
            // Bit 0x40 keeps just the parent's position, without rotation or scale; bit 0x80 takes
            // the parent's whole placement. Both overwrite slot 0, so the attach point's own
            // transform is not used.
            if (cs->flagsWord & 0x40) {
                GrTransIdentity(GR_TRANS_MODEL);
                GrTransTranslate(GR_TRANS_MODEL, inst->position);
                GrModelSetTransform(child->model, 0);
            } else if (cs->flagsWord & 0x80) {
                GrMatrix m;
                ModelPlacementMatrix(inst, &m);
                GrTransLoad(GR_TRANS_MODEL, &m);
                GrModelSetTransform(child->model, 0);
            }
            ModelUpdateDetail(child, childFlags);
            const u32 answer = ModelInstanceUpdate(child, ticks, list, childFlags);
            GrTransPop(GR_TRANS_MODEL, 1);
            // An update that ends without MDL_DIRTY means the child's sequence and its last
            // particles are over.
            if ((child->flags & MDL_UNTIL_FINISHED) && !(answer & MDL_DIRTY)) {
                // Finished: unlinked here, at its own point.
                ModelAttachMeshEmitters(child, nullptr);
                // The last child takes the freed place and c stays put, so that child is handled
                // next.
                a.children[c] = a.children.back();
                a.children.pop_back();
                child->flags &= ~(u32(MDL_LINKED) | MDL_UNTIL_FINISHED | MDL_PLACE_BY_POINT | MDL_FOLLOW_SEQUENCE |
                                  MDL_FOLLOW_OPACITY);
                child->flags |= MDL_DIRTY;
                --inst->linkedCount;
                // Comes last because the child may be destroyed by it; the flags above are reset
                // for a child that someone else still holds.
                child->Release();
                continue;
            }
            collected |= answer;
            ++c;
        }
    }
    // ModelRender tests the same six top bits. Marking the parent dirty gets it past the check in
    // ModelInstanceUpdate next frame, so a busy child of a still parent goes on running.
    if (collected & 0xFC000000) inst->flags |= MDL_DIRTY;
}

}  // namespace IModelApi

using namespace IModelApi;

// While any push is outstanding, ModelUpdateDetail picks level 1 at every distance.
void ModelForceFullDetail(u32 push) {
    Nest(s_fullDetail, push);
}

// While the count is above zero, ModelRender draws meshes in place of impostor quads.
u32 ModelDisableImpostors(u32 push) {
    return Nest(s_noImpostors, push);
}

u32 ModelGetForceFullDetail() {
    return s_fullDetail;
}

u32 ModelGetDisableImpostors() {
    return s_noImpostors;
}

// Called to move time on for all instances; ModelRender takes its own seconds for animation and
// does not touch this clock.
void ModelAdvanceClock(float seconds) {
    // Gets the clock as it stood before this step.
    ModelImpostorTick(s_clock);
    const s32 ticks = Ticks(seconds);
    s_clock = ClockAdd(s_clock, ticks);
    ModelPreloadUpdate();
    // A negative step turns the clock back but adds nothing to the cache ages.
    const s32 elapsed = std::max(ticks, 0);
    // Summed in 64 bits and capped, so a huge step cannot overflow: 900000 plus 200000 becomes
    // 1000000, one sweep runs, and the surplus is dropped.
    s_sweep = s32(std::min<s64>(s64(s_sweep) + elapsed, kSweepTicks));
    if (u32(s_sweep) >= kSweepTicks) {
        s_sweep = 0;
        ModelCacheSweep();
    }
    ModelMaterialCacheSweep(u32(elapsed));
}

s32 ModelGetClock() {
    return s_clock;
}

// Sets the time without sweeping or preloading. Stored ready times are not shifted, so a jump
// forward can end a fade-in at once.
void ModelSetClock(s32 ticks) {
    s_clock = ticks;
}

// Updates the top view with the eye and two billboard matrices. The direction need not be of unit
// length, but it must not be vertical for the matrices to change; the eye is stored either way.
void ModelViewChanged(float x, float y, float z, float dx, float dy, float dz) {
    ModelViewRecord& v = Views().back();
    v.eye[0] = x, v.eye[1] = y, v.eye[2] = z;
    float n[3] = {-dx, -dy, -dz};
    if (n[0] == 0 && n[1] == 0) return;  // a vertical view keeps the billboards it had
    // Cannot be zero, since the vertical case has returned above.
    const float l2 = std::sqrt(dx * dx + dy * dy);
    const float r = -dy / l2, s = dx / l2;
    const float ln = std::sqrt(LengthSq(n));
    for (float& c : n) c /= ln;
    // The columns are a horizontal side axis, the direction back toward the eye, and their cross
    // product. Looking along +y gives rows (-1,0,0), (0,-1,0), (0,0,1).
    const float full[12] = {r, n[0], n[2] * s, 0, s, n[1], -n[2] * r, 0, 0, n[2], r * n[1] - s * n[0], 0};
    // Turns about z alone, so these billboards stay vertical however far the camera tilts.
    const float upright[12] = {r, -s, 0, 0, s, r, 0, 0, 0, 0, 1, 0};
    std::copy(full, full + 12, v.full);
    std::copy(upright, upright + 12, v.upright);
}

// The new view starts as a copy of the current one, and ModelViewChanged then alters the copy
// until the pop.
void ModelPushView() {
    std::vector<ModelViewRecord>& views = Views();
    views.push_back(views.back());
    KV_ASSERTM(views.size() <= kMaxViews, "MdlAnim");
}

void ModelPopView() {
    std::vector<ModelViewRecord>& views = Views();
    // The initial view must stay, because readers take the last element unchecked.
    KV_ASSERTM(views.size() > 1, "MdlAnim");
    views.pop_back();
}

// Points into a growing vector, so fetch it again after a push or pop instead of keeping it.
const ModelViewRecord* ModelGetView() {
    return &Views().back();
}

void ModelSetWind(const float* wind) {
    std::copy(wind, wind + 3, s_wind);
}

const float* ModelGetWind() {
    return s_wind;
}

// Common end of the three setters. The orientation flag is replaced, other bits in flags are
// added, and the impostor slot is told of the move.
void ModelPlaceInstance(ModelInstance* inst, const float* position, const float* forward, const float* up,
                        u32 flags) {
    std::copy(position, position + 3, inst->position);
    std::copy(forward, forward + 3, inst->forward);
    std::copy(up, up + 3, inst->up);
    inst->flags = (inst->flags & ~MDL_ORIENTED) | flags;
    ModelImpostorMove(inst->impostorSlot, position, forward, up);
}

// Leaves MDL_ORIENTED clear, so the placement matrix is a plain translation; the stored vectors
// match the identity rotation.
void ModelSetLocation(HModel model, const float* position) {
    const float forward[3] = {0, 1, 0}, up[3] = {0, 0, -1};
    ModelPlaceInstance(ModelFromHandle(model), position, forward, up, MDL_DIRTY);
}

// A forward that is not of unit length is logged but used as given, while ModelSetPositionUp
// replaces it.
void ModelSetPosition(HModel model, const float* position, const float* forward) {
    if (!UnitEnough(forward))
        LogPrintA(2, "ModelSetPosition: Invalid forward(%f,%f,%f)", double(forward[0]), double(forward[1]),
                  double(forward[2]));
    const float up[3] = {0, 0, -1};
    ModelPlaceInstance(ModelFromHandle(model), position, forward, up, MDL_DIRTY | MDL_ORIENTED);
}

void ModelSetPositionUp(HModel model, const float* position, const float* forward, const float* up) {
    static const float kForward[3] = {0, 1, 0}, kUp[3] = {0, 0, -1};
    if (!UnitEnough(forward) || !UnitEnough(up)) {
        LogPrintA(2, "ModelSetPosition: Invalid forward(%f,%f,%f) mag %f or up(%f,%f,%f) mag %f", double(forward[0]),
                  double(forward[1]), double(forward[2]), double(LengthSq(forward)), double(up[0]), double(up[1]),
                  double(up[2]), double(LengthSq(up)));
        // Both are replaced even if one was good, so the pair gives the identity rotation and not
        // a skewed mix.
        forward = kForward;
        up = kUp;
    }
    ModelPlaceInstance(ModelFromHandle(model), position, forward, up, MDL_DIRTY | MDL_ORIENTED);
}

float ModelGetScale(HModel model) {
    return ModelFromHandle(model)->scale;
}

void ModelSetScale(HModel model, float scale) {
    KV_ASSERTM(scale > 0 && scale < 10000, "MdlAnim");
    ModelInstance* inst = ModelFromHandle(model);
    inst->scale = scale;
    // Without this a still instance would skip its next update and keep the old size.
    inst->flags |= MDL_DIRTY;
}

void ModelGetPlacementRows(const float* position, const float* forward, const float* up, float scale, float* row0,
                           float* row1, float* row2) {
    Rows(position, forward, up, row0, row1, row2);
    // Scales the rotation part and leaves the fourth column, the position, as it is.
    for (float* r : {row0, row1, row2})
        for (u32 k = 0; k < 3; ++k) r[k] *= scale;
}

void ModelSetSoundParam(HModel model, u32 key, u32 value) {
    ModelInstance* inst = ModelFromHandle(model);
    auto& params = inst->soundParams;
    // The list stays sorted by key, which this search relies on; a new key goes in at the place
    // found.
    auto at = std::lower_bound(params.begin(), params.end(), key,
                               [](const std::pair<u32, u32>& p, u32 k) { return p.first < k; });
    if (at != params.end() && at->first == key) {
        // An unchanged value returns before any sound is called.
        if (at->second == value) return;
        at->second = value;
    } else {
        params.insert(at, {key, value});
    }
    const MdlSoundCalls* calls = MdlBuildGetSoundCalls();
    for (const auto* sounds : {&inst->ambient, &inst->eventSounds})
        for (const ModelSoundEntry& e : *sounds)
            if (e.sound) calls->setMapping(e.sound, key, value);
}

float ModelStopEmitters(HModel model, u32 stop) {
    return StopEmitters(ModelFromHandle(model), stop);
}

void ModelPlacementMatrix(const ModelInstance* inst, GrMatrix* out) {
    if (inst->flags & MDL_ORIENTED) {
        float r[12];
        Rows(inst->position, inst->forward, inst->up, r, r + 4, r + 8);
        GrMatrixFromRows(out, r, r + 4, r + 8);
    } else {
        GrMatrixIdentity(out);
        out->m[3] = inst->position[0], out->m[7] = inst->position[1], out->m[11] = inst->position[2];
    }
    if (inst->scale != 1.0f) {
        for (u32 r = 0; r < 3; ++r)
            for (u32 c = 0; c < 3; ++c) out->m[4 * r + c] *= inst->scale;
        // The elements were scaled by hand, so the matrix has to be marked as scaled here too.
        out->flags |= GR_MATRIX_SCALE;
    }
}

void ModelPlaceLocal(const ModelInstance* inst, const float* local, float* world) {
    float r[12];
    Rows(inst->position, inst->forward, inst->up, r, r + 4, r + 8);
    const bool oriented = (inst->flags & MDL_ORIENTED) != 0;
    // Without MDL_ORIENTED the rows are ignored and the offset is just added: local (1,2,3) at
    // position (10,0,0) gives (11,2,3).
    for (u32 k = 0; k < 3; ++k)
        world[k] = oriented ? r[4 * k] * local[0] + r[4 * k + 1] * local[1] + r[4 * k + 2] * local[2] + r[4 * k + 3]
                            : inst->position[k] + local[k];
}

// Overwrites the top of the matrix stack, so the caller pushes first, as ModelRender does. With
// withTransforms 0 the models' own slot 0 stays unchanged.
void ModelSetPlacement(ModelInstance* inst, u32 withTransforms) {
    GrMatrix m;
    ModelPlacementMatrix(inst, &m);
    GrTransLoad(GR_TRANS_MODEL, &m);
    if (!withTransforms) return;
    if (inst->model) GrModelSetTransform(inst->model, 0);
    if (inst->overlay) GrModelSetTransform(inst->overlay, 0);
}

void ModelUpdateDetail(ModelInstance* inst, u32 renderFlags) {
    if (!(inst->flags & MDL_VALID) || !inst->model) return;
    const ModelGeometry* g = inst->geometry;
    if (!(renderFlags & MDL_RENDER_KEEP_DETAIL)) {
        const float* eye = ModelGetView()->eye;
        const float* b = inst->skeleton->bounds[0];
        float d2 = 0;
        for (u32 k = 0; k < 3; ++k) d2 += (eye[k] - inst->position[k]) * (eye[k] - inst->position[k]);
        const float size = std::max(2 * b[0], b[1] - b[2]);
        // Squared distance, scaled so that larger models keep their detail for longer. At size 72
        // the limits are 500 and 1250 units; at size 144 the first moves out to about 707.
        const float distance = size > 0 ? d2 * 72 / size : d2;
        // Levels are 1, 2 and 4, kept in the low three bits of buildFlags and mapped to the sets
        // 0, 1 and 2 below.
        u32 level = distance < 250000 ? 1 : distance < 1562500 ? 2 : 4;
        if (s_fullDetail || (inst->flags & MDL_FULL_DETAIL)) level = 1;
        if (level != (inst->buildFlags & 7)) {
            GrModel* gm = GrModelFromHandle(inst->model);
            const u32 parts = u32(std::min<size_t>(g->parts.size(), gm->parts.size()));
            for (u32 k = 0; k < parts; ++k)
                if (g->parts[k].lowestDetailHidden) GrModelSetPartVisible(inst->model, k, level != 4);
            const std::vector<HGrGeoset>& set = g->levels[level == 1 ? 0 : level == 2 ? 1 : 2];
            // An empty set, or one with more geosets than the model has parts, leaves the current
            // geosets in place; the level is still recorded.
            if (!set.empty() && set.size() <= gm->parts.size())
                GrModelSetGeosets(inst->model, u32(set.size()), set.data());
            inst->buildFlags = (inst->buildFlags & ~7u) | level;
            inst->flags |= MDL_DIRTY;
        }
    }
    u32 hide = renderFlags;
    // A stopped instance hides its mesh whatever the caller asked for.
    if (inst->flags & MDL_STOP_EMITTERS) hide |= MDL_RENDER_HIDE_GEOSETS;
    if (hide & MDL_RENDER_HIDE_EMITTERS) {
        ShowEmitters(inst, 0);
        // Remembers that the emitters were hidden here, so they are shown again once and other
        // visibility changes are not overridden every frame.
        inst->buildFlags |= 0x40;
    } else if (inst->buildFlags & 0x40) {
        ShowEmitters(inst, 1);
        inst->buildFlags &= ~0x40u;
    }
    if (hide & MDL_RENDER_HIDE_GEOSETS) {
        // Runs after the level switch, which can turn parts visible again, and repeats on each
        // call while hiding is asked for.
        ShowGeosets(inst, 0);
        inst->buildFlags |= 0x80;
    } else if (inst->buildFlags & 0x80) {
        ShowGeosets(inst, 1);
        inst->buildFlags &= ~0x80u;
    }
}

// Animates, poses and lists one instance, then its children, and returns its flag word. Needs the
// instance's matrix on top of the model stack. A null list updates without drawing, and the dirty
// mark then stays for the next drawn update.
u32 ModelInstanceUpdate(ModelInstance* inst, s32 ticks, ModelRenderList* list, u32 renderFlags) {
    UpdateSounds(inst);
    if ((inst->flags & MDL_VALID) && (inst->flags & (MDL_DIRTY | MDL_ANIMATED))) {
        // Cleared before the work, so a step below can set it again to ask for another frame.
        if (list) inst->flags &= ~MDL_DIRTY;
        const u32 levelBefore = inst->buildFlags & 7;
        const float w = ModelAdvanceSequences(inst, ticks);
        if ((inst->flags & MDL_UNTIL_FINISHED) && !(inst->flags & MDL_DIRTY)) {
            // Returning with MDL_DIRTY clear is how UpdateChildren learns that the child is done;
            // while particles remain, the mark is set so the wait goes on.
            if (StopEmitters(inst, 1) == 0) return inst->flags;
            inst->flags |= MDL_DIRTY;
        }
        if (list) {
            if (!(inst->buildFlags & 0x20)) {
                if (s_ready(inst)) {
                    inst->buildFlags |= 0x20;
                    inst->readyTime = u32(s_clock);
                } else {
                    // Marks that a frame passed without textures, which is what earns the fade-in;
                    // an instance ready at the first check appears at full opacity.
                    inst->buildFlags |= 0x10;
                }
                inst->flags |= 0x20;
            }
            if ((inst->buildFlags & 0x20) && (inst->buildFlags & 0x10)) {
                const s32 since = ClockDiff(s_clock, s32(inst->readyTime));
                if (since < kFadeInTicks) {
                    // Linear over the fade: a requested opacity of 200 is 50 after 10000 ticks. A
                    // clock set back gives a negative age, which counts as 0.
                    const double v = double(inst->requestedOpacity) * double(std::max(since, 0)) * 0.000025;
                    ModelSetInstanceOpacity(inst, u32(v), 0);
                } else {
                    ModelSetInstanceOpacity(inst, inst->requestedOpacity, 0);
                    inst->buildFlags &= ~0x10u;
                }
            } else if (inst->requestedOpacity != inst->opacity &&
                       (!inst->impostorSlot || ModelImpostorGetBlend(inst->impostorSlot) < 0)) {
                ModelSetInstanceOpacity(inst, inst->requestedOpacity, 0);
            }
            // Follows the opacity changes above because Append skips a model whose opacity is 0.
            if (!(renderFlags & MDL_RENDER_NO_APPEND) && (inst->buildFlags & 0x20)) Append(inst, list);
        }
        // The effects further down read attach points and transform slots, so the pose is computed
        // first.
        ModelComputePose(inst, w);
        inst->flags |= MDL_POSED;
        ModelUpdatePartColors(inst);
        ModelUpdateShaderConstants(inst);
        ModelUpdateVisibility(inst);
        if (UpdateEmitters(inst, ticks))
            inst->flags |= MDL_EMITTERS_ACTIVE;
        else
            inst->flags &= ~MDL_EMITTERS_ACTIVE;
        UpdateCloth(inst, ticks, renderFlags, levelBefore != (inst->buildFlags & 7));
        UpdateLightning(inst, ticks);
        UpdateStreaks(inst, ticks);
        ModelUpdateLights(inst);
        UpdateChildren(inst, ticks, list, renderFlags);
    } else if (list) {
        // Nothing to animate: the instance keeps its last pose and just takes the current matrix.
        if (inst->model) GrModelSetTransform(inst->model, 0);
        Append(inst, list);
    }
    return inst->flags;
}

// Lists a tree that needs no update, descending through enabled attach points only.
void ModelAppendDrawList(ModelInstance* inst, ModelRenderList* list) {
    Append(inst, list);
    if (!(inst->flags & MDL_VALID) || !inst->linkedCount) return;
    for (ModelAttachPoint& a : inst->attach)
        if (a.enabled)
            for (ModelInstance* child : a.children) ModelAppendDrawList(child, list);
}

// Draws one root instance as an impostor quad, a mesh, or both during a blend. The result is the
// impostor's answer when the quad alone suffices, otherwise the instance's flag word.
u32 ModelRender(HModel model, ModelRenderList* list, float seconds, u32 renderFlags) {
    ModelInstance* inst = ModelFromHandle(model);
    const s32 ticks = Ticks(seconds);
    if ((inst->flags & MDL_IMPOSTOR) && inst->impostorSlot && ModelImpostorsEnabled()) {
        const u32 slot = inst->impostorSlot;
        if (s_noImpostors) {
            // Brings back the full opacity that an unfinished blend may have lowered.
            ModelSetInstanceOpacity(inst, inst->requestedOpacity, 0);
        } else {
            u32 updated = 0;
            const u32 usable =
                ModelImpostorUpdate(slot, ModelGetView(), inst->impostorDistance, s_clock, renderFlags, &updated);
            if (updated && ModelImpostorGetBlend(slot) == 0) {
                ModelSetInstanceOpacity(inst, inst->requestedOpacity, 0);
            } else if (usable && ((inst->buildFlags & 0x20) || s_ready(inst))) {
                if (!list) return usable;
                list->push_back(ModelImpostorGetQuad(slot));
                const float* eye = ModelGetView()->eye;
                // Flat direction from the eye to the instance, as height is left out; directly
                // above or below, it stays zero and nothing is divided by zero.
                float d[3] = {inst->position[0] - eye[0], inst->position[1] - eye[1], 0};
                const float l = d[0] * d[0] + d[1] * d[1];
                const float inv = l > 0 ? 1.0f / std::sqrt(l) : 0;
                d[0] *= inv, d[1] *= inv;
                ModelImpostorPlace(slot, ModelGetView(), d, inst->scale);
                if (renderFlags & MDL_RENDER_IMPOSTOR_FAR) return usable;
                u32 opacity = 0;
                // Returning here skips the mesh entirely, including its animation. Otherwise the
                // mesh is drawn below at the blend's opacity, together with the quad already
                // listed.
                if (ModelImpostorBlendAlpha(slot, &opacity, inst->requestedOpacity)) return usable;
                ModelSetInstanceOpacity(inst, opacity, 0);
            }
        }
    }
    ModelUpdateDetail(inst, renderFlags);
    // With none of the six top bits set nothing needs updating, so the tree is just listed again.
    if (inst->flags & 0xFC000000) {
        GrTransPush(GR_TRANS_MODEL);
        ModelSetPlacement(inst, list ? 1 : 0);
        const u32 answer = ModelInstanceUpdate(inst, ticks, list, renderFlags);
        GrTransPop(GR_TRANS_MODEL, 1);
        return answer;
    }
    if (list) ModelAppendDrawList(inst, list);
    return inst->flags;
}

// Null restores the default check.
void MdlDrawSetReadyCall(u32 (*ready)(ModelInstance* instance)) {
    s_ready = ready ? ready : ModelTexturesReady;
}
