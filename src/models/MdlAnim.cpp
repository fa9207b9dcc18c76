/*
 * Plays model animation: it advances sequence times, fires their sounds and spawns, and turns
 * keyed tracks into bone matrices, colours, shader constants, lights and visibility.
 * ModelAdvanceSequences comes first and returns the blend weight that ModelComputePose takes,
 * having also set the secondary state that the weight refers to. The other updates sample at the
 * primary time or at the model clock. Locate is the common key search, and it notes bad data in
 * s_faults, which the public updates report against the skeleton before they return.
 */
#include "models/MdlAnim.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/Log.h"
#include "base/rtl/Path.h"
#include "graphics/core/GrTrans.h"
#include "graphics/effects/GrCloud.h"
#include "graphics/material/GrLight.h"
#include "models/MdlApi.h"
#include "models/MdlSeq.h"
#include "models/MdlTex.h"
#include "models/ModelApi.h"
#include "platform/storage/File.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace IMdlAnim {

// Faults of a file's animation data met while sampling, reported once per
// skeleton by the caller that knows it.
enum : u32 {
    // The bit numbers index the message list in ReportFaults, so a new fault goes at the end of
    // both and raises the loop bound there.
    kFaultOneKey = 0x01,
    kFaultKeyOrder = 0x02,
    kFaultParent = 0x04,
    kFaultAttach = 0x08,
    kFaultMissingBone = 0x10,
    kFaultScale = 0x20,
    kFaultSource = 0x40,
    kFaultLoop = 0x80,
    kFaultCloth = 0x100,
};
// Shared by all the samplers, which do not know their skeleton. It must be reported before another
// skeleton is sampled, or the faults would be logged under the wrong name.
u32 s_faults = 0;

void ReportFaults(const ModelSkeleton* s) {
    static const char* const kWhat[] = {"a key array of one key", "key times out of order",
                                        "a parent past the bones above it", "more attach points than it has",
                                        "bones its animation lacks", "a scale that is not positive",
                                        "a missing sequence source", "a loop start past the end",
                                        "a cloth step count outside 1..31"};
    // animFaultsLogged remembers what was logged, so a fault met in each frame gives one line per
    // skeleton. The pending bits are cleared below even when nothing new was logged.
    for (u32 bit = 0; bit < 9; ++bit)
        if ((s_faults & (1u << bit)) && !(s->animFaultsLogged & (1u << bit))) {
            s->animFaultsLogged |= 1u << bit;
            char16_t shown[520];
            ModelFileShownName(s->name, shown, 520);
            LogPrintA(2, "MdlAnim: %S: %s; the neutral value is used", shown, kWhat[bit]);
        }
    s_faults = 0;
}

float F32At(const u8* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

// Index of the key whose value applies at t and the fraction towards the
// next; fraction 0 means the key alone.
std::pair<u32, float> Locate(const u8* times, u32 n, s64 t) {
    if (n < 2) {
        if (n == 1) s_faults |= kFaultOneKey;
        return {0, 0.0f};
    }
    if (t <= s64(s32(LeGet32(times)))) return {0, 0.0f};
    if (t >= s64(s32(LeGet32(times + 4 * u64(n - 1))))) return {n - 1, 0.0f};
    // Last key not after t; equal neighbours leave the later one.
    u32 lo = 0, hi = n - 1;
    while (hi - lo > 1) {
        const u32 mid = (lo + hi) / 2;
        if (s64(s32(LeGet32(times + 4 * u64(mid)))) <= t)
            lo = mid;
        else
            hi = mid;
    }
    const s64 a = s32(LeGet32(times + 4 * u64(lo))), b = s32(LeGet32(times + 4 * u64(hi)));
    // The search ends on a proper pair when the times ascend. If the pair is reversed or starts
    // after t, the division would give nonsense, so the later key is used alone.
    if (!(a < b) || t < a) {
        s_faults |= kFaultKeyOrder;
        return {hi, 0.0f};
    }
    return {lo, float(double(t - a) / double(b - a))};
}

// The language's remainder keeps the sign of a, so -3 by 10 gives -3, corrected here to 7. m must
// be above 0, which each caller tests.
s64 PositiveMod(s64 a, s64 m) {
    const s64 r = a % m;
    return r < 0 ? r + m : r;
}

// Bone track arrays: {u16 p, r, s}, then p keys of 12 bytes, r of 16, s of 12,
// each array its times first.
struct TrackView {
    u32 p = 0, r = 0, s = 0;
    const u8 *pos = nullptr, *rot = nullptr, *scl = nullptr;
};

// Key sizes include the 4-byte time: 16 for p and s, 20 for r. With p = 2 and r = 3 the rotations
// start at 6 + 32 = 38 and the scales at 38 + 60 = 98. A null track leaves all counts 0, which
// EvaluateBone takes as no keys.
TrackView View(const ModelBoneTrack* t) {
    TrackView v;
    if (!t || !t->keys) return v;
    v.p = LeGet16(t->keys), v.r = LeGet16(t->keys + 2), v.s = LeGet16(t->keys + 4);
    v.pos = t->keys + 6;
    v.rot = v.pos + 16 * u64(v.p);
    v.scl = v.rot + 20 * u64(v.r);
    return v;
}

// Null means that this skeleton has no such bone; EvaluateBone then uses neutral values for that
// side.
const ModelBoneTrack* Bone(const ModelSkeleton* s, u32 j) {
    if (s && j < s->boneTracks.size()) return &s->boneTracks[j];
    s_faults |= kFaultMissingBone;
    return nullptr;
}

void ApplyRows(GrMatrix* m, const float* rows) {
    GrMatrixMultiplyRows(m, m, rows, rows + 4, rows + 8, GR_MATRIX_ROTATION);
}

void ApplyBillboard(GrMatrix* m, u32 flags) {
    // One comparison tests the two top bits together. When both are set, the upright matrix wins.
    if (flags < 0x40000000) return;
    const ModelViewRecord* v = ModelGetView();
    GrMatrixStrip(m, 2);
    ApplyRows(m, (flags & 0x80000000) ? v->upright : v->full);
}

void ApplyScale(GrMatrix* m, const float* s) {
    // Written as a negated test so that NaN, which fails every comparison, is refused too. The sum
    // catches infinity. A refused scale leaves the matrix unscaled.
    if (!(s[0] > 0 && s[1] > 0 && s[2] > 0) || !std::isfinite(s[0] + s[1] + s[2])) {
        s_faults |= kFaultScale;
        return;
    }
    const float rows[12] = {s[0], 0, 0, 0, 0, s[1], 0, 0, 0, 0, s[2], 0};
    u32 flags = 0;
    // The flags tell the multiply what the rows do, judged on squares with a tolerance of 0.01:
    // 1.004 squares to about 1.008 and counts as no scale, 1.01 squares to about 1.020 and sets
    // GR_MATRIX_SCALE.
    for (u32 k = 0; k < 3; ++k)
        if (std::fabs(s[k] * s[k] - 1) > 0.01f) flags |= GR_MATRIX_SCALE;
    if (std::fabs(s[0] * s[0] - s[1] * s[1]) > 0.01f || std::fabs(s[0] * s[0] - s[2] * s[2]) > 0.01f)
        flags |= GR_MATRIX_NONUNIFORM;
    GrMatrixMultiplyRows(m, m, rows, rows + 4, rows + 8, flags);
}

// One bone onto m, alone (b null) or blended towards b by w.
void EvaluateBone(GrMatrix* m, const ModelBoneTrack* a, s64 ta, const ModelBoneTrack* b, s64 tb, float w,
                  const float* pivot, u32 flags) {
    const TrackView va = View(a), vb = View(b);
    if (!b) w = 0;
    float t[3] = {pivot[0], pivot[1], pivot[2]};
    float v[4];
    if (va.p) {
        ModelTrackSampleFloats(va.pos, va.p, 3, ta, v);
        for (u32 k = 0; k < 3; ++k) t[k] += (1 - w) * v[k];
    }
    if (vb.p) {
        ModelTrackSampleFloats(vb.pos, vb.p, 3, tb, v);
        for (u32 k = 0; k < 3; ++k) t[k] += w * v[k];
    }
    if (va.r || vb.r) {
        float qa[4] = {0, 0, 0, 1}, qb[4] = {0, 0, 0, 1}, q[4];
        if (va.r) ModelTrackSampleQuat(va.rot, va.r, ta, qa);
        if (vb.r) ModelTrackSampleQuat(vb.rot, vb.r, tb, qb);
        if (b)
            ModelQuatBlend(qa, qb, w, q);
        else
            std::copy(qa, qa + 4, q);
        float rows[12];
        ModelQuatRows(q, t, rows);
        ApplyRows(m, rows);
    } else {
        GrMatrixTranslate(m, m, {t[0], t[1], t[2]});
    }
    ApplyBillboard(m, flags);
    if (va.s || vb.s) {
        float sa[3] = {1, 1, 1}, sb[3] = {1, 1, 1}, s[3];
        if (va.s) ModelTrackSampleFloats(va.scl, va.s, 3, ta, sa);
        if (vb.s) ModelTrackSampleFloats(vb.scl, vb.s, 3, tb, sb);
        for (u32 k = 0; k < 3; ++k) s[k] = (1 - w) * sa[k] + w * sb[k];
        ApplyScale(m, s);
    }
}

// Names that start with a slash or have a colon as second character are kept, and so are empty
// ones. A skeleton known by a file id has no folder to join, so its names stay unchanged too.
std::u16string ResolveBeside(const ModelSkeleton* s, std::u16string name) {
    const bool relative =
        !name.empty() && name[0] != u'\\' && name[0] != u'/' && !(name.size() > 1 && name[1] == u':');
    if (!relative || FileNameToId(s->name.c_str())) return name;
    char16_t dir[520], full[520];
    PathGetDir(dir, s->name.c_str(), 520);
    PathCombine(full, dir, name.c_str(), 520);
    return full;
}

// Takes times relative to the sequence start and fires events in the half-open range from..to, so
// two steps that meet at a time do not both play it. A range that is empty or runs backwards plays
// nothing.
void FireSounds(ModelInstance* inst, const ModelSequence* q, s64 from, s64 to) {
    if (from >= to || (inst->flags & MDL_NO_AMBIENT)) return;
    const ModelSkeleton* s = inst->skeleton;
    const u32 n = s->layout.count[kSkSounds];
    // The index below is a pointer difference, so the sequence must lie in this skeleton's own
    // array.
    if (!n || !s->soundEvents || q < s->sequences.data() || q >= s->sequences.data() + s->sequences.size()) return;
    const u32 index = u32(q - s->sequences.data());
    const u8* indices = s->soundEvents;
    const u8* records = indices + 4 * u64(n);
    // Finds the first event of this sequence. The index list must be sorted, and events of one
    // sequence must be in time order, because the loop below stops at the first one at or past the
    // end.
    u32 lo = 0, hi = n;
    while (lo < hi) {
        const u32 mid = (lo + hi) / 2;
        if (LeGet32(indices + 4 * u64(mid)) < index)
            lo = mid + 1;
        else
            hi = mid;
    }
    const MdlSoundCalls* calls = MdlBuildGetSoundCalls();
    for (u32 k = lo; k < n && LeGet32(indices + 4 * u64(k)) == index; ++k) {
        // Each record takes 18 bytes: time at 0, name index at 4, a word at 8 that is handed to
        // the player, and three signed 16-bit coordinates at 12.
        const u8* r = records + 18 * u64(k);
        const s64 time = s32(LeGet32(r));
        if (time >= to) break;
        if (time < from) continue;
        const u32 nameIndex = LeGet32(r + 4);
        if (nameIndex >= s->soundNames.size()) continue;
        const std::u16string name = ResolveBeside(s, s->soundNames[nameIndex]);
        ModelSoundEntry e{};
        for (u32 j = 0; j < 3; ++j) e.local[j] = float(s16(LeGet16(r + 12 + 2 * j)));
        float world[3];
        ModelPlaceLocal(inst, e.local, world);
        e.sound = calls->playAt(name.c_str(), (inst->flags & 0x08) ? 10241 : 2049, world, LeGet32(r + 8));
        if (e.sound) {
            for (const auto& [key, value] : inst->soundParams) calls->setMapping(e.sound, key, value);
            inst->eventSounds.push_back(e);
        }
        inst->flags |= MDL_HAS_SOUNDS;
    }
}

// Unlike FireSounds this compares absolute times, with no sequence start taken off, and reads the
// events of the skeleton that owns the sequence. The times need no order, since the whole list is
// scanned.
void FireSpawns(ModelInstance* inst, const ModelSequence* q, s64 from, s64 to) {
    const ModelSkeleton* s = ModelSequenceOwner(inst, q);
    if (from >= to || !s || !s->spawnEvents) return;
    const u32 n = s->layout.count[kSkSpawns];
    const u8* times = s->spawnEvents;
    const u8* records = times + 4 * u64(n);
    for (u32 k = 0; k < n; ++k) {
        const s64 t = s32(LeGet32(times + 4 * u64(k)));
        if (t < from || t >= to) continue;
        const u8* r = records + 8 * u64(k);
        const u32 nameIndex = LeGet32(r + 4);
        if (LeGet32(r) != 0 || nameIndex >= s->spawnNames.size()) continue;
        const std::u16string name = ResolveBeside(s, s->spawnNames[nameIndex]);
        const float origin[3] = {0, 0, 0};
        HModel h = ModelCreateSimple(name.c_str(), origin);
        ModelInstance* child = ModelFromHandle(h);
        if (const u32 key = child->skeleton->linkKey) ModelLink(inst, key, child, t == 0x7FFFFFFF ? 0 : 1);
        HandleClose(h);
    }
}

// A deformer entry advanced as a play state.
u32 AdvanceExtra(ModelInstance* inst, ModelDeformerEntry* e, s32 ticks) {
    ModelPlayState st{e->flags, s32(e->time), e->sequence};
    const u32 alive = ModelAdvancePlayState(inst, &st, ticks);
    e->time = u32(st.time);
    return alive;
}

// Attach points are stored in bone order, and next runs on through all bones of one pose, so each
// bone takes the following count of records. The matrix must still have its origin at the bone's
// pivot. The model transform is overwritten here; ModelComputePose loads the base again when it
// has finished.
void ProcessAttachPoints(ModelInstance* inst, const GrMatrix* current, u32* next, u32 count) {
    const ModelSkeleton* s = inst->skeleton;
    for (u32 k = 0; k < count; ++k) {
        if (*next >= inst->attach.size()) {
            s_faults |= kFaultAttach;
            return;
        }
        ModelAttachPoint& a = inst->attach[*next];
        const u8* r = s->attachPoints + 24 * u64(*next);
        ++*next;
        const float local[3] = {F32At(r + 4), F32At(r + 8), F32At(r + 12)};
        const Vec3 world = GrMatrixTransformPoint(current, {local[0], local[1], local[2]});
        const Vec3 dir = GrMatrixTransformVector(current, {0, 1, 0});
        for (ModelInstance* child : a.children) {
            // Such a child is placed by a world point with +y as forward and -z as up. Others
            // receive the bone's full matrix as their transform 0 and keep the local point as
            // their position.
            if (child->flags & MDL_PLACE_BY_POINT) {
                const Vec3 f = GrMatrixTransformVector(current, {0, 1, 0});
                const Vec3 u = GrMatrixTransformVector(current, {0, 0, -1});
                const float p[3] = {world.x, world.y, world.z}, fw[3] = {f.x, f.y, f.z}, up[3] = {u.x, u.y, u.z};
                ModelPlaceInstance(child, p, fw, up, 0x4020000);
            } else {
                GrMatrix m;
                GrMatrixTranslate(&m, current, {local[0], local[1], local[2]});
                GrTransLoad(GR_TRANS_MODEL, &m);
                if (child->model) GrModelSetTransform(child->model, 0);
                std::copy(local, local + 3, child->position);
            }
        }
        // Emission points on this attach point emit from its place.
        for (const ModelEmissionPoint& p : inst->geometry->points) {
            // next has already moved on, so the current point is *next - 1 here and in the streak
            // test below.
            if (LeGet32(p.record + MdlFx::kPointAttach) != *next - 1 || p.emitter >= inst->emitters.size()) continue;
            GrMatrix m;
            GrMatrixTranslate(&m, current, {local[0], local[1], local[2]});
            GrTransLoad(GR_TRANS_MODEL, &m);
            GrCloudSetEmitterTransform(inst->emitters[p.emitter], p.rank);
        }
        // Streak sources on this attach point take their two points from it.
        const ModelGeometry* g = inst->geometry;
        for (u32 j = 0; j < g->streakSources && j < inst->streakSources.size(); ++j) {
            const u8* sr = g->streaks + 16 * u64(g->streakDefinitions) + 84 * u64(j);
            if (LeGet32(sr + MdlFx::kSourceAttachA) != *next - 1) continue;
            float* out = inst->streakSources[j].points;
            for (u32 q = 0; q < 2; ++q) {
                const u8* v = sr + MdlFx::kSourcePoints + 12 * q;
                const Vec3 w = GrMatrixTransformPoint(current, {F32At(v), F32At(v + 4), F32At(v + 8)});
                out[3 * q] = w.x, out[3 * q + 1] = w.y, out[3 * q + 2] = w.z;
            }
        }
        a.position[0] = world.x, a.position[1] = world.y, a.position[2] = world.z;
        a.direction[0] = dir.x, a.direction[1] = dir.y, a.direction[2] = dir.z;
        a.key = LeGet32(r);
    }
}

// The two counts take 4 bytes, then come the offset keys and the scale keys, 16 bytes each with
// their times. A missing list gives offset 0 or scale 1.
void TexAnimSample(const ModelTexAnim& a, s64 t, float* tr, float* sc, u32* hasScale) {
    const u32 na = LeGet16(a.keys), nb = LeGet16(a.keys + 2);
    tr[0] = tr[1] = tr[2] = 0;
    sc[0] = sc[1] = sc[2] = 1;
    if (na) ModelTrackSampleFloats(a.keys + 4, na, 3, t, tr);
    if (nb) ModelTrackSampleFloats(a.keys + 4 + 16 * u64(na), nb, 3, t, sc);
    *hasScale = nb;
}

// The length is the later of the two last key times, so the shorter track holds its last key until
// the longer one ends.
s64 TexAnimLength(const ModelTexAnim& a) {
    const u32 na = LeGet16(a.keys), nb = LeGet16(a.keys + 2);
    s64 l = 0;
    if (na) l = std::max<s64>(l, s32(LeGet32(a.keys + 4 + 4 * u64(na - 1))));
    if (nb) l = std::max<s64>(l, s32(LeGet32(a.keys + 4 + 16 * u64(na) + 4 * u64(nb - 1))));
    return l;
}

void ComputeTexAnims(ModelInstance* inst, float w) {
    const ModelSkeleton* s = inst->skeleton;
    for (u32 i = 0; i < s->texAnims.size(); ++i) {
        const ModelTexAnim& a = s->texAnims[i];
        float tr[3], sc[3];
        u32 hasScale = 0;
        // Animations with this flag loop on the model clock and ignore the sequence. The others
        // follow the primary time, blended with the secondary when there is one.
        if (a.flags & 0x8000000) {
            const s64 l = TexAnimLength(a);
            TexAnimSample(a, l > 0 ? PositiveMod(ModelGetClock(), l) : 0, tr, sc, &hasScale);
        } else if (w != 0 && inst->secondary.sequence) {
            float tr2[3], sc2[3];
            TexAnimSample(a, inst->primary.time, tr, sc, &hasScale);
            TexAnimSample(a, inst->secondary.time, tr2, sc2, &hasScale);
            for (u32 k = 0; k < 3; ++k) {
                tr[k] = (1 - w) * tr[k] + w * tr2[k];
                sc[k] = (1 - w) * sc[k] + w * sc2[k];
            }
        } else {
            TexAnimSample(a, inst->primary.time, tr, sc, &hasScale);
        }
        // Each animation builds its transform on a pushed identity and pops it after the model has
        // taken it, so the texture stack ends as it began.
        GrTransPush(GR_TRANS_TEXTURE);
        GrTransIdentity(GR_TRANS_TEXTURE);
        for (u32 k = 0; k < 3; ++k) tr[k] += a.base[k];
        GrTransTranslate(GR_TRANS_TEXTURE, tr);
        if (hasScale) GrTransScale3(GR_TRANS_TEXTURE, sc);
        const float centre[3] = {-0.5f, -0.5f, 0};
        GrTransTranslate(GR_TRANS_TEXTURE, centre);
        if (a.flags & 0x20000000) {
            const float half[3] = {0.5f, 0.5f, 0}, remap[3] = {0.5f, -0.5f, 1};
            GrTransTranslate(GR_TRANS_TEXTURE, half);
            GrTransScale3(GR_TRANS_TEXTURE, remap);
        }
        GrModelSetTextureTransform(inst->model, i);
        GrTransPop(GR_TRANS_TEXTURE, 1);
    }
}

// Graphics model parts: geosets, then emitters, then cloth pieces.
u32 ClothPart(const ModelInstance* inst, u32 piece) {
    return u32(inst->geometry->parts.size() + inst->emitters.size()) + piece;
}

u32 EmitterMaterial(const ModelGeometry* g, u32 emitter) {
    return LeGet32(g->emitterRecords + 88 * u64(emitter) + MdlFx::kEmitterMaterial);
}

// Without a graphics model the count is 0, so the bounds tests of the callers skip all parts.
u32 PartCount(const ModelInstance* inst) {
    return inst->model ? u32(GrModelFromHandle(inst->model)->parts.size()) : 0;
}

// The overlay's count is tested separately, because it may have fewer parts than the model.
void ShowPart(ModelInstance* inst, u32 part, u32 show) {
    if (part < PartCount(inst)) GrModelSetPartVisible(inst->model, part, show);
    if ((inst->flags & 0x400) && inst->overlay && part < GrModelFromHandle(inst->overlay)->parts.size())
        GrModelSetPartVisible(inst->overlay, part, show);
}

// A group is a count followed by pairs of type and index. An index outside its list is ignored, so
// one bad item does not stop the rest.
void ApplyGroup(ModelInstance* inst, u32 group, u32 show) {
    const ModelGeometry* g = inst->geometry;
    if (group >= g->groups.size()) return;
    const u8* list = g->groups[group];
    const u32 items = LeGet32(list);
    for (u32 k = 0; k < items; ++k) {
        const u32 type = LeGet32(list + 4 + 8 * u64(k)), index = LeGet32(list + 8 + 8 * u64(k));
        switch (type) {
        case 0:
        case 5:
            if (index < g->parts.size()) ShowPart(inst, index, show);
            break;
        case 1:
            if (index < inst->lights.size()) (show ? GrLightEnable : GrLightDisable)(inst->lights[index]);
            break;
        case 3:
            if (index < inst->attach.size()) inst->attach[index].enabled = show;
            break;
        case 2:
            if (index < inst->emitters.size()) {
                // The list is made at the first switch. It stores off rather than on, so emitters
                // never named in a group keep 0 and stay on.
                if (inst->emitterOff.size() < inst->emitters.size()) inst->emitterOff.resize(inst->emitters.size());
                inst->emitterOff[index] = show ? 0 : 1;
            }
            break;
        case 4:
            ShowPart(inst, ClothPart(inst, index), show);
            break;
        default:
            break;
        }
    }
}

}  // namespace IMdlAnim

using namespace IMdlAnim;

// Source 0 is the instance's own skeleton. Others count from 1 in the animation list of the root,
// which is the source skeleton when there is one: source 3 means anims[2]. Null for no sequence or
// a number past the list, so callers must test.
const ModelSkeleton* ModelSequenceOwner(const ModelInstance* inst, const ModelSequence* q) {
    const ModelSkeleton* s = inst->skeleton;
    if (!q || !s) return nullptr;
    if (q->source == 0) return s;
    const ModelSkeleton* root = s->source ? s->source : s;
    return q->source <= root->anims.size() ? root->anims[q->source - 1] : nullptr;
}

void ModelQuatBlend(const float* q1, const float* q2, float w, float* out) {
    const float dot = q1[0] * q2[0] + q1[1] * q2[1] + q1[2] * q2[2] + q1[3] * q2[3];
    // q and -q are the same rotation. Turning the second sign when the dot product is negative
    // blends along the shorter way: (0, 0, 0, 1) and (0, 0, 0, -1) stay at w = 1 instead of
    // meeting at zero.
    const float sw = dot >= 0 ? w : -w;
    float q[4];
    for (u32 k = 0; k < 4; ++k) q[k] = (1 - w) * q1[k] + sw * q2[k];
    const float e = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    float f;
    // Blending shortens the quaternion. Near unit length, two Newton steps for 1 / sqrt(e),
    // starting from 1, are folded into one product: e = 1 gives a = 2 and f = 2 * (12 - 4) / 16 =
    // 1. Farther off, the real root is taken, and length zero gives all zeros.
    if (e > 1.1f || e < 0.9f) {
        f = e > 0 ? 1.0f / std::sqrt(e) : 0.0f;
    } else {
        const float a = 3 - e;
        f = a * (12 - e * a * a) * 0.0625f;
    }
    for (u32 k = 0; k < 4; ++k) out[k] = q[k] * f;
}

// Expects a unit quaternion. The fourth number of each row is the translation, the layout
// ApplyRows takes.
void ModelQuatRows(const float* q, const float* t, float* r) {
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    const float v[12] = {1 - 2 * y * y - 2 * z * z, 2 * x * y + 2 * z * w, 2 * x * z - 2 * y * w, t[0],
                         2 * x * y - 2 * z * w, 1 - 2 * x * x - 2 * z * z, 2 * y * z + 2 * x * w, t[1],
                         2 * x * z + 2 * y * w, 2 * y * z - 2 * x * w, 1 - 2 * x * x - 2 * y * y, t[2]};
    std::copy(v, v + 12, r);
}

// All times come first, then the values, width floats per key. n must be at least 1, and the next
// key is read only when the fraction is not 0, which keeps the last key inside the array.
void ModelTrackSampleFloats(const u8* keys, u32 n, u32 width, s64 t, float* out) {
    const u8* values = keys + 4 * u64(n);
    const u32 stride = 4 * width;
    const auto [k, f] = Locate(keys, n, t);
    for (u32 c = 0; c < width; ++c) {
        const float a = F32At(values + stride * u64(k) + 4 * c);
        out[c] = f == 0 ? a : a + f * (F32At(values + stride * u64(k + 1) + 4 * c) - a);
    }
}

void ModelTrackSampleQuat(const u8* keys, u32 n, s64 t, float* out) {
    const u8* values = keys + 4 * u64(n);
    const auto [k, f] = Locate(keys, n, t);
    float a[4], b[4];
    for (u32 c = 0; c < 4; ++c) a[c] = F32At(values + 16 * u64(k) + 4 * c);
    if (f == 0) {
        std::copy(a, a + 4, out);
        return;
    }
    for (u32 c = 0; c < 4; ++c) b[c] = F32At(values + 16 * u64(k + 1) + 4 * c);
    ModelQuatBlend(a, b, f, out);
}

u32 ModelTrackSampleColor(const u8* record, s64 t, float alphaFactor) {
    const u32 n = LeGet32(record + 4);
    const u8* times = record + 8;
    const u8* values = times + 4 * u64(n);
    const auto [k, f] = Locate(times, n, t);
    u32 out = 0;
    for (u32 c = 0; c < 4; ++c) {
        const float a = values[4 * u64(k) + c];
        float v = f == 0 ? a : a + f * (float(values[4 * u64(k + 1) + c]) - a);
        if (c == 3) v *= alphaFactor;
        out |= (u32(std::clamp(v, 0.0f, 255.0f)) & 0xFF) << (8 * c);
    }
    // Stored as blue, green, red, alpha: the bytes read as one ARGB word.
    return out;
}

// Returns 1 while the state still plays, which callers take as a sign that the pose may have
// changed. A paused state keeps its time and fires nothing.
u32 ModelAdvancePlayState(ModelInstance* inst, ModelPlayState* st, s32 ticks) {
    const ModelSequence* q = st->sequence;
    if (!q) return 0;
    const s64 S = q->start, E = q->end;
    if (st->flags & MDL_STATE_PAUSED) return E != S ? 1 : 0;
    const s64 old = st->time, now = old + ticks;
    st->time = s32(now);
    if (S <= now && now < E) {
        FireSounds(inst, q, old - S, now - S);
        FireSpawns(inst, q, old, now);
        return 1;
    }
    if (E == S) return 0;
    if (!(st->flags & MDL_STATE_ONCE)) {
        s64 L = q->loopStart;
        if (S + L >= E) {
            s_faults |= kFaultLoop;
            L = 0;
        }
        // With S = 1000, E = 2000 and a loop start of 200, R is 1200 and span 800. A time of 2100
        // becomes 1200 + 900 % 800 = 1300, and one of 900 becomes 2000 - 1100 % 800 = 1700.
        const s64 R = S + L, span = E - R;
        s64 time = now;
        if (now >= E)
            time = R + (now - R) % span;
        else if (now < R)
            time = E - (E - now) % span;
        st->time = s32(time);
        // The step is fired in two pieces, up to the end and again from the loop start. Loops
        // skipped whole by a very long step do not repeat their events.
        FireSounds(inst, q, old - S, E - S);
        FireSounds(inst, q, L, time - S);
        FireSpawns(inst, q, old, E);
        FireSpawns(inst, q, R, time);
        return 1;
    }
    // A state played once stops on its end. The step that reaches it still returns 1 and fires the
    // remaining events; the next one returns 0.
    st->time = s32(E);
    if (old >= E) return 0;
    FireSounds(inst, q, old - S, E - S);
    FireSpawns(inst, q, old, E);
    return 1;
}

// Returns the weight of the secondary state, 0 when the primary plays alone.
float ModelAdvanceSequences(ModelInstance* inst, s32 ticks) {
    if (ModelAdvancePlayState(inst, &inst->primary, ticks)) inst->flags |= MDL_DIRTY;
    float w = 0;
    if ((inst->flags & MDL_TIMED_OVERLAY) || inst->fadeDuration != 0) {
        inst->fadeElapsed += ticks;
        // Only strictly inside its duration does the fade blend and advance the secondary.
        // Otherwise it is ended here, so the next call takes the plain path.
        if (inst->fadeElapsed > 0 && inst->fadeElapsed < inst->fadeDuration) {
            w = ModelSeqFadeFactor(inst) * inst->fadeWeight;
            if (ModelAdvancePlayState(inst, &inst->secondary, ticks)) inst->flags |= MDL_DIRTY;
        } else {
            inst->fadeElapsed = inst->fadeDuration = 0;
            inst->flags &= ~MDL_TIMED_OVERLAY;
            w = 0;
        }
    } else if (const ModelSequence* q = inst->primary.sequence) {
        const s64 S = q->start, E = q->end, t = inst->primary.time;
        // Long loops that restart from their beginning are smoothed over the seam. At the start
        // the end pose is mixed in, near the end the start pose, each with 0.5 at the seam and 0
        // at 10000 away; 4000 after the start gives 0.5 - 0.2 = 0.3. Both sides thus meet at an
        // equal mix of the two poses.
        if (!(inst->primary.flags & (MDL_STATE_ONCE | 0x02)) && q->loopStart == 0 && E - S > 20000) {
            if (t - S < 10000) {
                inst->secondary = inst->primary;
                inst->secondary.time = s32(E);
                w = 0.5f - float(t - S) * 0.00005f;
            } else if (E - t < 10000) {
                inst->secondary = inst->primary;
                inst->secondary.time = s32(S);
                w = 0.5f - float(E - t) * 0.00005f;
            }
        }
    }
    for (size_t k = 0; k < inst->extra.size();) {
        if (AdvanceExtra(inst, &inst->extra[k], ticks)) {
            inst->flags |= MDL_DIRTY;
            ++k;
        } else {
            // Erasing keeps the order of the others, which ModelComputePose needs as it walks them
            // beside the bones.
            inst->extra.erase(inst->extra.begin() + std::ptrdiff_t(k));
        }
    }
    if (s_faults) ReportFaults(inst->skeleton);
    return w;
}

// Walks the bones in file order with one running matrix and hands the results to the model and its
// overlay by slot. Lights, attach points and deformer entries are taken from running indexes, so
// their lists must follow the bone order.
void ModelComputePose(ModelInstance* inst, float w) {
    const ModelSkeleton* model = inst->skeleton;
    const ModelSkeleton* a = ModelSequenceOwner(inst, inst->primary.sequence);
    const ModelSkeleton* b = w != 0 ? ModelSequenceOwner(inst, inst->secondary.sequence) : nullptr;
    // Without the owner of a sequence there is nothing to blend, so the model's own tracks are
    // used alone.
    if (!a || (w != 0 && !b)) {
        s_faults |= kFaultSource;
        if (!a) a = model;
        w = 0;
    }
    const s64 ta = inst->primary.time, tb = inst->secondary.time;
    const u32 slots = inst->model ? GrModelTransformCount(GrModelFromHandle(inst->model)) : 0;
    const u32 overlaySlots =
        (inst->flags & 0x400) && inst->overlay ? GrModelTransformCount(GrModelFromHandle(inst->overlay)) : 0;
    // The bones' matrices stacked as the transform stack would hold them, in
    // memory of our own: a file's hierarchy may be deeper than that stack.
    static thread_local std::vector<GrMatrix> saved;
    saved.clear();
    const GrMatrix base = *GrTransGetMatrix(GR_TRANS_MODEL);
    GrMatrix cur = base;
    u32 extra = 0, light = 0, point = 0, slot = 0;
    for (u32 j = 0; j < model->boneTracks.size(); ++j) {
        const ModelBoneTrack& bone = model->boneTracks[j];
        // The low byte says how many levels to go back: 0 makes the bone a child of the one before
        // it, 1 a sibling. The clamp comes before the push, so at least one matrix is left for
        // back().
        u32 back = bone.flags & 0xFF;
        if (back > saved.size()) {
            s_faults |= kFaultParent;
            back = u32(saved.size());
        }
        saved.push_back(cur);
        saved.resize(saved.size() - back);
        cur = saved.back();
        // A combined copy keeps only some bones; the animation files it
        // shares with its source still count all of them.
        const u32 src = model->boneMap.empty() ? j : model->boneMap[j];
        auto boneOf = [&](const ModelSkeleton* k) { return Bone(k, k == model ? j : src); };
        const ModelBoneTrack* own = boneOf(a);
        const float* pivot = own ? own->pivot : bone.pivot;
        while (extra < inst->extra.size() && inst->extra[extra].bone < src) ++extra;
        if (extra < inst->extra.size() && inst->extra[extra].bone == src) {
            // Deformer entries replace the fade for their bone. Several on one bone are applied
            // one after another to the same matrix.
            for (; extra < inst->extra.size() && inst->extra[extra].bone == src; ++extra) {
                const ModelDeformerEntry& e = inst->extra[extra];
                const ModelBoneTrack* other = boneOf(ModelSequenceOwner(inst, e.sequence));
                EvaluateBone(&cur, own, ta, other, s32(e.time), e.weight, pivot, bone.flags);
            }
        } else if (w != 0) {
            EvaluateBone(&cur, own, ta, boneOf(b), tb, w, pivot, bone.flags);
        } else {
            EvaluateBone(&cur, own, ta, nullptr, 0, 0, pivot, bone.flags);
        }
        // The n-th bone with this flag moves the n-th light. It is done before the pivot is taken
        // off, so the origin of the matrix is the bone's own place.
        if ((bone.flags & 0x4000000) && light < inst->lights.size()) {
            const u8 kind = inst->geometry->lights[28 * u64(light)];
            if (kind == 0)
                GrLightSetPosition(inst->lights[light], GrMatrixTransformPoint(&cur, {0, 0, 0}), 0);
            else
                GrLightSetDirection(inst->lights[light], GrMatrixTransformVector(&cur, {0, 1, 0}), 0);
            ++light;
        }
        if (const u32 k = (bone.flags >> 8) & 0x1F) ProcessAttachPoints(inst, &cur, &point, k);
        // Undoes the pivot added by EvaluateBone, so the matrix acts on points in model space; a
        // bone without motion comes back to its parent's matrix. Children inherit this form, and
        // their pivots are therefore in model space too.
        GrMatrixTranslate(&cur, &cur, {-pivot[0], -pivot[1], -pivot[2]});
        // Bones with this flag move their children but fill no slot, so slot numbers fall behind
        // bone numbers from there on.
        if (!(bone.flags & 0x10000000)) {
            if (slot < slots || slot < overlaySlots) GrTransLoad(GR_TRANS_MODEL, &cur);
            if (slot < slots) GrModelSetTransform(inst->model, slot);
            if (slot < overlaySlots) GrModelSetTransform(inst->overlay, slot);
            ++slot;
        }
    }
    // The loop and the attach points have loaded other matrices, and the caller's transform must
    // come back.
    GrTransLoad(GR_TRANS_MODEL, &base);
    if (inst->model) ComputeTexAnims(inst, w);
    if (s_faults) ReportFaults(model);
}

// Parts with a colour track get a new colour at each call; the others get the instance's colour
// only when a resend was asked for.
void ModelUpdatePartColors(ModelInstance* inst) {
    if (!(inst->flags & 0x60000000) || !inst->model) return;
    const u32 opacity = inst->opacity & 0xFF;
    const u32 base = opacity << 24 | u32(inst->partColor[0] * 255) << 16 | u32(inst->partColor[1] * 255) << 8 |
                     u32(inst->partColor[2] * 255);
    const float factor = float(opacity) * 0.003921569f;
    const bool resend = (inst->flags & MDL_RESEND_COLORS) != 0;
    // Cleared before the next test, so a request is used up even when that test leaves the colours
    // alone.
    inst->flags &= ~MDL_RESEND_COLORS;
    if (inst->flags & 0x1000) return;
    const ModelGeometry* g = inst->geometry;
    const ModelSkeleton* s = ModelSequenceOwner(inst, inst->primary.sequence);
    auto colorOf = [&](u32 material, u32* out) {
        u32 track = 0, flags = 0;
        // Material numbers run through the plain materials first and on into the shader table:
        // with 5 materials, number 7 is shader entry 2.
        if (material < g->materials.size()) {
            track = g->materials[material].resolvedTrack;
            flags = g->materials[material].materialFlags;
        } else if (material - g->materials.size() < g->shaderTable.size()) {
            track = g->shaderTable[material - g->materials.size()].resolvedTrack;
            flags = g->shaderTable[material - g->materials.size()].materialFlags;
        }
        // Tracks count from 1 and 0 means none. False tells visit that the material has no colour
        // of its own.
        if (!track || (flags & 0x01)) return false;
        if (!s || track > s->trackTables[0].size()) {
            *out = 0x00FFFFFFu | u32(255 * factor) << 24;
            return true;
        }
        const u8* r = s->trackTables[0][track - 1];
        const u32 n = LeGet32(r + 4);
        s64 t = inst->primary.time;
        if (!(flags & 0x04)) {
            const s64 len = n ? s64(s32(LeGet32(r + 8 + 4 * u64(n - 1)))) - s32(LeGet32(r + 8)) : 0;
            t = len > 0 ? PositiveMod(ModelGetClock(), len) : 0;
        }
        *out = n ? ModelTrackSampleColor(r, t, factor) : (0x00FFFFFFu | u32(255 * factor) << 24);
        return true;
    };
    const u32 parts = PartCount(inst);
    auto visit = [&](u32 part, u32 material) {
        if (part >= parts) return;
        u32 color;
        if (colorOf(material, &color))
            GrModelSetPartColor(inst->model, part, &color);
        else if (resend)
            GrModelSetPartColor(inst->model, part, &base);
    };
    for (u32 i = 0; i < g->parts.size(); ++i) visit(i, g->parts[i].material);
    for (u32 i = 0; i < inst->emitters.size(); ++i) visit(u32(g->parts.size()) + i, EmitterMaterial(g, i));
    for (u32 i = 0; i < g->cloth.size(); ++i) visit(ClothPart(inst, i), ModelClothMaterial(g->cloth[i]));
    if (s_faults) ReportFaults(inst->skeleton);
}

namespace IMdlAnim {

// A track record {id, k, k times, k values of `width` bytes} found by its id.
const u8* FindTrack(const std::vector<const u8*>& table, u32 id) {
    if (!id) return nullptr;
    for (const u8* r : table)
        if (LeGet32(r) == id) return r;
    return nullptr;
}

// Bit 0 of the flags ties the track to the sequence. Otherwise it loops on the clock over its last
// key time: with a last key at 1000 and the clock at 2300, the time is 300.
s64 TrackTime(const ModelInstance* inst, const u8* r, u32 flags) {
    if (flags & 0x01) return inst->primary.time;
    const u32 n = LeGet32(r + 4);
    const s64 length = n ? s64(s32(LeGet32(r + 8 + 4 * u64(n - 1)))) : 0;
    return length > 0 ? PositiveMod(ModelGetClock(), length) : 0;
}

// Two flag bits choose among four track tables: bytes, single floats, colours and groups of four
// floats. Single values are repeated in all four places, and colours come out as red, green, blue,
// alpha from 0 to 1. A missing or empty track leaves zeros.
void ConstantValue(const ModelInstance* inst, const ModelSkeleton* s, const ModelShaderArg& a, float* out) {
    out[0] = out[1] = out[2] = out[3] = 0;
    if (!s) return;
    const bool f2 = (a.flags & 0x02) != 0, f4 = (a.flags & 0x04) != 0;
    if (f2 && (f4 || !a.track)) {
        const u8* r = FindTrack(s->trackTables[3], a.track);
        if (!r || !LeGet32(r + 4)) return;
        const u32 n = LeGet32(r + 4);
        const auto [k, f] = Locate(r + 8, n, TrackTime(inst, r, a.flags));
        const u8* v = r + 8 + 4 * u64(n);
        // Cut to a whole byte before the division, so 127.5 becomes 127 / 255.
        const float x = f == 0 ? v[k] : float(v[k]) + f * (float(v[k + 1]) - float(v[k]));
        out[0] = out[1] = out[2] = out[3] = float(u32(x)) / 255.0f;
    } else if (f2) {
        const u8* r = FindTrack(s->trackTables[2], a.track);
        if (!r || !LeGet32(r + 4)) return;
        ModelTrackSampleFloats(r + 8, LeGet32(r + 4), 1, TrackTime(inst, r, a.flags), out);
        out[1] = out[2] = out[3] = out[0];
    } else if (f4) {
        const u8* r = FindTrack(s->trackTables[0], a.track);
        if (!r || !LeGet32(r + 4)) return;
        const u32 c = ModelTrackSampleColor(r, TrackTime(inst, r, a.flags), 1.0f);
        out[0] = float((c >> 16) & 0xFF) / 255.0f, out[1] = float((c >> 8) & 0xFF) / 255.0f;
        out[2] = float(c & 0xFF) / 255.0f, out[3] = float(c >> 24) / 255.0f;
    } else {
        const u8* r = FindTrack(s->trackTables[4], a.track);
        if (!r || !LeGet32(r + 4)) return;
        ModelTrackSampleFloats(r + 8, LeGet32(r + 4), 4, TrackTime(inst, r, a.flags), out);
    }
}

}  // namespace IMdlAnim

void ModelUpdateShaderConstants(ModelInstance* inst) {
    if (!(inst->flags & 0x80000000) || !inst->model) return;
    // Opacity below 255 selects the translucent materials, unless flag 0x1000 keeps the opaque
    // set.
    const ModelMaterialSet* set =
        !(inst->flags & 0x1000) && inst->opacity < 255 ? inst->translucentSet : inst->opaqueSet;
    const ModelGeometry* g = inst->geometry;
    if (!set || g->args.empty()) return;
    const ModelSkeleton* s = ModelSequenceOwner(inst, inst->primary.sequence);
    std::vector<float> values(4 * g->args.size());
    // Evaluated once per argument before the parts are visited, as several materials may name the
    // same one.
    for (u32 k = 0; k < g->args.size(); ++k) ConstantValue(inst, s, g->args[k], &values[4 * u64(k)]);
    const u32 parts = PartCount(inst);
    auto visit = [&](u32 part, u32 material) {
        if (part >= parts || material >= set->rangeFirst.size() || material >= set->rangeEnd.size()) return;
        for (u32 at = set->rangeFirst[material]; at < set->rangeEnd[material] && at < set->indexList.size(); ++at) {
            const u32 k = set->indexList[at];
            if (k >= g->args.size()) continue;
            u32 words[4];
            // The part value is passed as words, so the float bits are copied unchanged.
            std::memcpy(words, &values[4 * u64(k)], sizeof words);
            GrModelSetPartValue(inst->model, part, g->args[k].constant, words);
        }
    };
    for (u32 i = 0; i < g->parts.size(); ++i) visit(i, g->parts[i].material);
    for (u32 i = 0; i < inst->emitters.size(); ++i) visit(u32(g->parts.size()) + i, EmitterMaterial(g, i));
    for (u32 i = 0; i < g->cloth.size(); ++i) visit(ClothPart(inst, i), ModelClothMaterial(g->cloth[i]));
    if (s_faults) ReportFaults(inst->skeleton);
}

void ModelUpdateLights(ModelInstance* inst) {
    const ModelGeometry* g = inst->geometry;
    const s64 t = inst->primary.time;
    for (const u8* rec : g->lightAnims) {
        const u32 light = LeGet32(rec);
        // Lights count from 1 here; a number outside the list skips the record.
        if (light < 1 || light > inst->lights.size()) continue;
        const u8* r = g->lights + 28 * u64(light - 1);
        // Starts from the light's fixed values, so a track without keys leaves its value as the
        // file gave it.
        u8 colour[3] = {r[1], r[2], r[3]};
        float values[3] = {F32At(r + 4), F32At(r + 8), F32At(r + 12)};  // intensity, inner, outer
        const u32 k1 = LeGet32(rec + 8);
        const u8* at = rec + 24;
        if (k1) {
            const auto [k, f] = Locate(at, k1, t);
            const u8* v = at + 4 * u64(k1);
            for (u32 c = 0; c < 3; ++c) {
                const float a = v[3 * u64(k) + c];
                colour[c] = u8(f == 0 ? a : a + f * (float(v[3 * u64(k + 1) + c]) - a));
            }
        }
        // Tracks lie end to end: a colour key takes 4 + 3 bytes, a float key 4 + 4. Two colour
        // keys put the first float track at 24 + 14 = 38, not on a word boundary, which is why
        // values are read bytewise.
        at += 7 * u64(k1);
        for (u32 j = 0; j < 3; ++j) {
            const u32 n = LeGet32(rec + 12 + 4 * j);
            if (n) ModelTrackSampleFloats(at, n, 1, t, &values[j]);
            at += 8 * u64(n);
        }
        GrLightSetSecondColor(inst->lights[light - 1], colour, values[0]);
        if (values[2] != 0) GrLightSetRange(inst->lights[light - 1], values[1], values[2]);
    }
    if (s_faults) ReportFaults(inst->skeleton);
}

// Applies a group only when its bit changes. The same mask holds the channel switches and the
// results, so a group may be governed by the result of an earlier one in the same pass.
void ModelUpdateVisibility(ModelInstance* inst) {
    const ModelSkeleton* s = ModelSequenceOwner(inst, inst->primary.sequence);
    if (!s || s->channels.empty()) return;
    const s64 t = inst->primary.time;
    // One bit of the u32 mask per group, hence no more than 32.
    const u32 groups = u32(std::min<size_t>(s->channels.size(), 32));
    for (u32 i = 0; i < groups; ++i) {
        const u8* c = s->channels[i];
        const u32 channel = LeGet32(c), n = LeGet32(c + 4), initial = LeGet32(c + 8);
        const u32 bit = 1u << i;
        const bool channelOn = channel < 32 && (inst->visibility & (1u << channel));
        u32 state = initial;
        if (channelOn && n) {
            state = 0;
            // Each key passed flips the state, starting with 0 at the first. For times 100 and 200
            // with an initial 0, t = 150 gives 0 and hides the group, while t = 250 gives 1 and
            // shows it.
            for (u32 k = 0; k < n && s64(s32(LeGet32(c + 12 + 4 * u64(k)))) <= t; ++k) state = k & 1;
        }
        if (channelOn && state != initial) {
            if (!(inst->visibility & bit)) {
                inst->visibility |= bit;
                ApplyGroup(inst, i, 1);
            }
        } else if (inst->visibility & bit) {
            inst->visibility &= ~bit;
            ApplyGroup(inst, i, 0);
        }
    }
}
