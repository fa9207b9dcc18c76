/*
 * Turns a loaded geometry record and skeleton record into a live ModelInstance and takes it apart
 * again. ModelCreate and ModelCreateComposite set the instance up with Construct, then
 * ModelInstanceBuild checks the file's references, makes the effects and geosets, and joins them
 * into one GrModel; data that fails a check ends as a white cylinder. Both record kinds are
 * reference counted: one that reaches zero is normally parked, and the sweep or a flush destroys
 * it later. ModelInstanceRebuild empties a composite, combines the listed files into its geometry
 * and runs the same build again, carrying over play states and linked children.
 */
#include "models/MdlBuild.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/OsStr.h"
#include "base/rtl/Path.h"
#include "base/rtl/Time.h"
#include "graphics/core/GrDev.h"
#include "graphics/core/GrTrans.h"
#include "graphics/effects/GrCloth.h"
#include "graphics/effects/GrCloud.h"
#include "graphics/effects/GrLightning.h"
#include "graphics/effects/GrStreak.h"
#include "graphics/material/GrLight.h"
#include "graphics/material/GrMaterial.h"
#include "graphics/mesh/GrBuild.h"
#include "models/MdlCombine.h"
#include "models/MdlEffect.h"
#include "models/MdlImpostor.h"
#include "models/MdlPreload.h"
#include "models/MdlSeq.h"
#include "models/MdlTex.h"
#include "platform/storage/File.h"
#include "sound/SndMain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace IMdlBuild {

// A record that loses its last reference waits this long in the parked list; an AddRef within that
// second takes it back out without a reload.
constexpr u32 kParkMs = 1000;
// Start value of attach point positions and of the impostor distance, until a real value replaces
// it.
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr u32 kAmbientSoundFlags = 2065;

// A record without references that waits for its destruction. The kind tells DestroyRecord which
// type the untyped pointer has.
struct Parked {
    u32 kind;
    void* record;
    // In TimeGetMs milliseconds, which wrap, so compare it by signed difference as ModelCacheSweep
    // does.
    u32 releaseTime;
};

// Goes up in Construct and down in the instance's destructor; when it falls back to zero the
// caches are flushed unless s_keep is set.
u32 s_instances = 0;
u32 s_keep = 0;
// The delay is the same for every entry, so parking order is also release order and the sweep
// needs to look at the front entry alone.
std::vector<Parked> s_parked;  // in parking order

// The sound engine takes the event's value as the sound's distance.
HSound EnginePlayAt(const char16_t* name, u32 flags, const float* p, u32 value) {
    return SndPlayAt(name, flags, SndVector{p[0], p[1], p[2]}, float(value));
}

void EngineSetMapping(HSound sound, u32 key, u32 value) {
    SndSetMapping(sound, key, s32(value));
}

// Kept apart from s_sound so that MdlBuildSetSoundHooksForTest can put the engine's calls back
// when it is given null.
const MdlSoundCalls kRealSound{EnginePlayAt, EngineSetMapping, SndStop};
MdlSoundCalls s_sound = kRealSound;

// Gives 0 while no device exists, which makes MakeCloth add the normalize flag.
u32 DeviceSetting18() {
    return GrDeviceExists() ? GrDeviceGetSetting(nullptr, 18) : 0;
}

// Closes what the record holds before ModelFileDestroyGeometry takes the record itself. Each level
// owns its own handle, even where MakeLevels duplicated one, so closing every entry is balanced.
void DestroyGeometry(ModelGeometry* g) {
    ModelTexGeometryFree(g);
    for (auto& level : g->levels)
        for (HGrGeoset h : level) HandleClose(h);
    ModelFileDestroyGeometry(g);
}

void DestroySkeleton(ModelSkeleton* s) {
    if (ModelSkeleton* source = s->source) {
        // A private copy: its arrays are its source's until it is combined.
        s->source = nullptr;
        // The clone copied these pointers without taking references, so they are dropped here and
        // not released.
        s->anims.clear();
        delete s;
        // Gives back the reference ModelSkeletonClone took. The source may be parked by this, so
        // s_parked can grow while a copy is being destroyed.
        ModelRecordRelease(source, 0);
        return;
    }
    ModelFileDestroySkeleton(s);
}

void DestroyRecord(u32 kind, void* record) {
    if (kind == kMdlKindGeometry)
        DestroyGeometry(static_cast<ModelGeometry*>(record));
    else
        DestroySkeleton(static_cast<ModelSkeleton*>(record));
}

auto FindParked(const void* record) {
    return std::find_if(s_parked.begin(), s_parked.end(), [record](const Parked& p) { return p.record == record; });
}

// Drops one reference. At zero the record is destroyed at once if the caller asks for it or if it
// is a nameless geometry; otherwise it is parked for kParkMs.
template <typename R>
void Release(R* record, u32 kind, u32 destroyNow) {
    KV_ASSERTM(record->refs > 0, "MdlBuild");
    if (--record->refs) return;
    // A record enters the list when its count reaches zero and leaves it on the next AddRef, so a
    // second entry would mean it is destroyed twice.
    KV_ASSERTM(FindParked(record) == s_parked.end(), "MdlBuild");
    // A composite's private geometry has no name and no cache entry: it goes now.
    if (destroyNow || (kind == kMdlKindGeometry && record->name.empty())) {
        DestroyRecord(kind, record);
        return;
    }
    s_parked.push_back({kind, record, TimeGetMs() + kParkMs});
}

// Takes the record out of the parked list before counting. Without that the sweep would destroy a
// record that is in use again.
template <typename R>
void AddRef(R* record) {
    auto at = FindParked(record);
    if (at != s_parked.end()) s_parked.erase(at);
    record->refs++;
}

// File kinds of emitters and of bolt ends and targets, as the effects know them.
constexpr u32 ModelEmitterKindMap[] = {GR_CLOUD_RING, GR_CLOUD_LINE, GR_CLOUD_SURFACE, GR_CLOUD_RECTANGLE,
                                       GR_CLOUD_SPHERE};
constexpr u32 ModelLightningKindMap[] = {GR_LIGHTNING_CIRCLE, GR_LIGHTNING_HEMISPHERE, GR_LIGHTNING_BALL};
// CheckReferences holds the file's kinds below these two counts, because MakeCloud and
// MakeLightning use them as array indices without a further test.
constexpr u32 kEmitterKinds = sizeof ModelEmitterKindMap / sizeof ModelEmitterKindMap[0];
constexpr u32 kLightningKinds = sizeof ModelLightningKindMap / sizeof ModelLightningKindMap[0];
// Position of GR_CLOUD_SURFACE in ModelEmitterKindMap; emitters of this kind take their source
// from a parent's model.
constexpr u32 kMeshEmitterKind = 2;
constexpr u32 kSpawnDepth = 8;
constexpr float kTickSeconds = 0.00001f;

// Goes through memcpy because the records lie at byte offsets that need not be aligned for a
// float.
float F32At(const u8* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

// Set through MdlBuildSetSpawnLink. While it is null, a permanently spawned child is not linked
// and goes with its handle.
void (*s_spawnLink)(ModelInstance* parent, HModel child, u32 key) = nullptr;

// Where a file breaks its own references; empty when it is sound.
struct Broken {
    char what[96] = {};
    explicit operator bool() const { return what[0] != 0; }
};

// Finds the record whose first word is the id and returns its position plus one, so that 0 can
// mean no track or an unknown id. An id found at table[2] gives 3.
u32 TrackPosition(const std::vector<const u8*>& table, u32 id) {
    if (!id) return 0;
    for (u32 k = 0; k < table.size(); ++k)
        if (LeGet32(table[k]) == id) return k + 1;
    return 0;
}

// The references the build follows, checked before anything is made.
Broken CheckReferences(const ModelGeometry* g, const ModelSkeleton* s) {
    Broken b;
    // Material numbers run through the plain materials first and then the shader table: 3 plain
    // and 2 shader materials allow 0 to 4.
    const u32 materials = u32(g->materials.size() + g->shaderTable.size());
    for (u32 k = 0; k < g->parts.size(); ++k)
        if (g->parts[k].material >= materials) {
            std::snprintf(b.what, sizeof b.what, "part %u names material %u of %u", k, g->parts[k].material, materials);
            return b;
        }
    // Without an attach point table the limit is 0, so a record that names an attach point fails.
    const u32 attach = s->attachPoints ? s->layout.count[kSkAttach] : 0;
    for (u32 k = 0; k < g->emitters; ++k) {
        const u8* e = g->emitterRecords + 88 * u64(k);
        const u32 m = LeGet32(e + MdlFx::kEmitterMaterial);
        if (m >= materials) {
            std::snprintf(b.what, sizeof b.what, "emitter %u names material %u of %u", k, m, materials);
            return b;
        }
        // Written as a negated comparison so that a NaN is refused along with negative values.
        if (!(F32At(e + MdlFx::kEmitterValue) >= 0)) {
            std::snprintf(b.what, sizeof b.what, "emitter %u has a negative emission value", k);
            return b;
        }
        if (LeGet32(e + MdlFx::kEmitterKind) >= kEmitterKinds) {
            std::snprintf(b.what, sizeof b.what, "emitter %u of kind %u", k, LeGet32(e + MdlFx::kEmitterKind));
            return b;
        }
    }
    for (u32 k = 0; k < g->points.size(); ++k)
        if (LeGet32(g->points[k].record + MdlFx::kPointAttach) >= attach) {
            std::snprintf(b.what, sizeof b.what, "emission point %u hangs on attach point %u of %u", k,
                          LeGet32(g->points[k].record + MdlFx::kPointAttach), attach);
            return b;
        }
    // The lightning block holds definitions of 48 bytes, then the bolt ends of 24, then the
    // targets of 16. MakeLightning walks the same layout.
    const u8* ends = g->lightningCount ? g->lightning + 48 * u64(g->lightningCount) : nullptr;
    const u8* targets = ends ? ends + 24 * u64(g->lightningEntries[0]) : nullptr;
    for (u32 k = 0; k < g->lightningCount; ++k) {
        const u32 m = LeGet32(g->lightning + 48 * u64(k) + MdlFx::kBoltMaterial);
        if (m >= materials) {
            std::snprintf(b.what, sizeof b.what, "lightning %u names material %u of %u", k, m, materials);
            return b;
        }
    }
    for (u32 k = 0; k < g->lightningEntries[0]; ++k) {
        const u8* e = ends + 24 * u64(k);
        if (LeGet32(e + MdlFx::kEndAttach) >= attach || LeGet32(e + MdlFx::kEndKind) >= kLightningKinds) {
            std::snprintf(b.what, sizeof b.what, "bolt end %u: attach point %u of %u, kind %u", k,
                          LeGet32(e + MdlFx::kEndAttach), attach, LeGet32(e + MdlFx::kEndKind));
            return b;
        }
    }
    for (u32 k = 0; k < g->lightningEntries[1]; ++k) {
        const u8* e = targets + 16 * u64(k);
        if (LeGet32(e + MdlFx::kTargetAttach) >= attach || LeGet32(e + MdlFx::kTargetKind) >= kLightningKinds) {
            std::snprintf(b.what, sizeof b.what, "bolt target %u: attach point %u of %u, kind %u", k,
                          LeGet32(e + MdlFx::kTargetAttach), attach, LeGet32(e + MdlFx::kTargetKind));
            return b;
        }
    }
    for (u32 k = 0; k < g->streakDefinitions; ++k) {
        const u32 m = LeGet32(g->streaks + 16 * u64(k) + MdlFx::kStreakMaterial);
        if (m >= materials) {
            std::snprintf(b.what, sizeof b.what, "streak %u names material %u of %u", k, m, materials);
            return b;
        }
    }
    for (u32 k = 0; k < g->streakSources; ++k) {
        // Sources of 84 bytes follow the whole table of 16-byte streak definitions.
        const u8* r = g->streaks + 16 * u64(g->streakDefinitions) + 84 * u64(k);
        const u32 d = LeGet32(r + MdlFx::kSourceDefinition);
        const u32 a = LeGet32(r + MdlFx::kSourceAttachA), c = LeGet32(r + MdlFx::kSourceAttachB);
        if (d >= g->streakDefinitions || a >= attach || c >= attach) {
            std::snprintf(b.what, sizeof b.what, "streak source %u: streak %u, attach points %u and %u", k, d, a, c);
            return b;
        }
    }
    for (u32 k = 0; k < g->cloth.size(); ++k)
        if (const u32 m = ModelClothMaterial(g->cloth[k]); m >= materials) {
            std::snprintf(b.what, sizeof b.what, "cloth piece %u names material %u of %u", k, m, materials);
            return b;
        }
    // The geometry must not use more bones than the skeleton has tracks, since the two records can
    // come from different files in a composite.
    if (g->bonesReferenced > s->boneTrackCount) {
        std::snprintf(b.what, sizeof b.what, "%u bones for %u tracks", g->bonesReferenced, s->boneTrackCount);
        return b;
    }
    // A texture stage either names a texture animation of this skeleton, or, with a negative
    // valueA and flag 0x800 clear, uses the clip transform. That transform is set on the model
    // when geometry flag 0x08 is present, so the flag is required here.
    for (u32 k = 0; k < g->stages.texture.size(); ++k) {
        const u32 key = g->stages.animKey[k];
        if (key) {
            bool found = false;
            for (const ModelTexAnim& a : s->texAnims) found = found || a.key == key;
            if (!found) {
                std::snprintf(b.what, sizeof b.what, "stage %u names texture animation %u", k, key);
                return b;
            }
        } else if (s32(g->stages.valueA[k]) < 0 && !(g->stages.flags[k] & 0x800) && !(g->flags & 0x08)) {
            std::snprintf(b.what, sizeof b.what, "stage %u needs the clip transform", k);
            return b;
        }
    }
    // A constant slot without an animation uses a fixed transform: the clip one when its flag 1 is
    // set, which needs geometry flag 0x08, otherwise the identity, which needs 0x04.
    for (u32 k = 0; k < g->constSlots.size(); ++k) {
        const ModelConstSlot& c = g->constSlots[k];
        if (c.animKey) continue;
        if (!(g->flags & ((c.flags & 1) ? 0x08 : 0x04))) {
            std::snprintf(b.what, sizeof b.what, "constant slot %u needs a transform", k);
            return b;
        }
    }
    // The first byte of a 28-byte light record is its kind, and the build knows 0 and 1.
    for (u32 k = 0; k < g->lightCount; ++k)
        if (g->lights[28 * u64(k)] > 1) {
            std::snprintf(b.what, sizeof b.what, "light %u of kind %u", k, g->lights[28 * u64(k)]);
            return b;
        }
    return b;
}

// Track ids become positions in the skeleton, once per geometry.
void LinkTracks(ModelGeometry* g, const ModelSkeleton* s) {
    // Colour tracks are in table 0. The stored position is one-based, and 0 stands for a material
    // without a track.
    for (ModelMaterial& m : g->materials) m.resolvedTrack = TrackPosition(s->trackTables[0], m.colorTrack);
    for (ModelShaderMaterial& m : g->shaderTable) m.resolvedTrack = TrackPosition(s->trackTables[0], m.colorTrack);
    // Argument flags 0x02 and 0x04 pick the table: byte values, float values,
    // colours or four-float values.
    for (ModelShaderArg& a : g->args) {
        const u32 kind = a.flags & 0x06;
        const u32 table = kind == 0x06 ? 3 : kind == 0x02 ? 2 : kind == 0x04 ? 0 : 4;
        a.resolvedTrack = TrackPosition(s->trackTables[table], a.track);
    }
    const u32 t = u32(s->texAnims.size());
    // The fixed transforms take the slots after the texture animations. With 2 animations and both
    // flags, identity is slot 2 and clip slot 3; without flag 0x04 clip moves down to 2.
    // ModelInstanceBuild must fill the slots in this same order.
    const u32 identity = t, clip = t + ((g->flags & 0x04) ? 1 : 0);
    for (u32 k = 0; k < g->stages.texture.size(); ++k) {
        const u32 key = g->stages.animKey[k];
        if (key) {
            for (u32 j = 0; j < s->texAnims.size(); ++j)
                if (s->texAnims[j].key == key) {
                    // CheckReferences has made sure that a matching key exists, so valueB is set
                    // for each animated stage.
                    g->stages.valueB[k] = j;
                    break;
                }
        } else if (s32(g->stages.valueA[k]) < 0 && !(g->stages.flags[k] & 0x800)) {
            g->stages.valueB[k] = clip;
        }
    }
    for (ModelConstSlot& c : g->constSlots) {
        if (c.animKey) {
            for (u32 j = 0; j < s->texAnims.size(); ++j)
                if (s->texAnims[j].key == c.animKey) c.transformSlot = j;
        } else {
            c.transformSlot = (c.flags & 1) ? clip : identity;
        }
    }
}

// Reads value by value because the file's bytes are little-endian and need not be aligned. Words
// does the same for 32-bit values.
std::vector<u16> Indices(const u8* p, u32 count) {
    std::vector<u16> out(count);
    for (u32 k = 0; k < count; ++k) out[k] = LeGet16(p + 2 * u64(k));
    return out;
}

std::vector<u32> Words(const u8* p, u32 count) {
    std::vector<u32> out(count);
    for (u32 k = 0; k < count; ++k) out[k] = LeGet32(p + 4 * u64(k));
    return out;
}

// Size of the fixed fields before the arrays: the last one is a 4-byte count at offset 42.
constexpr u32 kClothHeader = 46;

// Copies count values and moves p past them. The calls in MakeCloth must therefore stay in file
// order, as each one starts where the last one ended.
template <typename T>
std::vector<T> Copy(const u8*& p, u64 count) {
    std::vector<T> out(count);
    if (count) std::memcpy(out.data(), p, count * sizeof(T));
    p += count * sizeof(T);
    return out;
}

// One cloth object from a runtime piece; null when the cloth layer refuses it.
HHandle MakeCloth(const u8* piece) {
    // The letters are counts, as their use below shows: a per-part entries, b slots, v vertices, i
    // indices, k bones, r records of 36 bytes, w skin weights, cf and cr constraints of the full
    // and the reduced level, sv vertices and d indices of the reduced level. The t value sets the
    // vertex size.
    const u32 a = LeGet32(piece), b = LeGet32(piece + 4), flags = piece[12], t = piece[19];
    const u32 v = LeGet16(piece + 20), i = LeGet32(piece + 22), k = LeGet32(piece + 26), r = LeGet32(piece + 30);
    const u32 w = LeGet16(piece + 34), cf = LeGet16(piece + 36), cr = LeGet16(piece + 38), sv = LeGet16(piece + 40);
    const u32 d = LeGet32(piece + 42);
    const u8* p = piece + kClothHeader;
    std::vector<u32> perPart = Copy<u32>(p, a), slots = Copy<u32>(p, b);
    // With flag 0x40 the piece stores one bone entry per vertex, otherwise k entries. Reading the
    // wrong count would shift every array after it.
    std::vector<u32> bones = Copy<u32>(p, (flags & 0x40) ? v : k);
    const u8* vertices = p;
    // A vertex takes 12 + 8t bytes, so 20 for t = 1 and 28 for t = 2. The vertices are handed on
    // in place and not copied.
    p += u64(v) * (12 + 8 * u64(t));
    std::vector<u16> indices = Copy<u16>(p, i);
    // These records are not used for the cloth object but have to be stepped over to reach the
    // weights.
    p += 36 * u64(r);
    std::vector<float> weights = Copy<float>(p, w);
    std::vector<u16> pairs = Copy<u16>(p, 2 * u64(cf));
    std::vector<float> rest = Copy<float>(p, cf);
    std::vector<u16> reducedPairs = Copy<u16>(p, 2 * u64(cr));
    std::vector<float> reducedRest = Copy<float>(p, cr);
    std::vector<u16> reduced = Copy<u16>(p, d);
    // Vertices the reduced level does not simulate itself; each has three weights and three
    // parents. With v = 100 and sv = 40 that is 60 vertices and 180 values in each array. The min
    // keeps the subtraction from wrapping when sv is larger than v.
    const u32 dependent = sv ? v - std::min(v, sv) : 0;
    std::vector<float> barycentric = Copy<float>(p, 3 * u64(dependent));
    std::vector<u16> parents = Copy<u16>(p, 3 * u64(dependent));
    u32 createFlags = (flags & 0x01 ? u32(GR_CLOTH_TWO_SIDED) : 0u) | (flags & 0x40 ? u32(GR_CLOTH_SKIN_WEIGHTS) : 0u);
    if (!(DeviceSetting18() & 0x40)) createFlags |= GR_CLOTH_NORMALIZE;
    HHandle cloth = GrClothCreate(t, v, vertices, i, indices.data(), k, bones.data(), a, perPart.data(), b,
                                  slots.data(), createFlags);
    if (!cloth) return nullptr;
    // A zero result counts as failure unless there were no constraints to set.
    bool ok = GrClothSetConstraints(cloth, 0, cf, pairs.data(), rest.data()) != 0 || cf == 0;
    // The reduced level is added when the piece has one and its flag 0x02 is clear. Its
    // constraints are set number 1, so the level has to exist before they are given.
    if (ok && sv && !(flags & 0x02)) {
        ok = GrClothAddLod(cloth, sv, d, reduced.data(), barycentric.data(), parents.data()) != 0;
        ok = ok && (GrClothSetConstraints(cloth, 1, cr, reducedPairs.data(), reducedRest.data()) != 0 || cr == 0);
    }
    if (ok && w) ok = GrClothSetSkinWeights(cloth, w, weights.data()) != 0;
    if (!ok) {
        // The half-made object is closed here, so the caller has nothing to clean up for this
        // piece.
        HandleClose(cloth);
        return nullptr;
    }
    return cloth;
}

// A record with bone 0xFFFFFFFF hangs on no bone and gets the default slot behind the bone tracks.
u32 SlotOf(u32 bone, const ModelSkeleton* s) {
    return bone == 0xFFFFFFFF ? ModelDefaultSlot(s) : bone;
}

// A track record {id, k, k tick times, k values} as seconds and its values.
const u8* FindTrack(const std::vector<const u8*>& table, u32 id, u32* count, std::vector<float>* seconds) {
    // A zero or unknown id returns null and leaves count and seconds as they were, so callers must
    // test the result before using them.
    const u32 at = TrackPosition(table, id);
    if (!at) return nullptr;
    const u8* r = table[at - 1];
    *count = LeGet32(r + 4);
    seconds->resize(*count);
    for (u32 k = 0; k < *count; ++k) (*seconds)[k] = float(LeGet32(r + 8 + 4 * u64(k))) * kTickSeconds;
    // Points at the raw values inside the record, which may be unaligned; callers copy them or
    // read them through LeGet32.
    return r + 8 + 4 * u64(*count);
}

// The buffer must hold 520 characters, the size passed on here.
void ShownName(const ModelGeometry* g, char16_t* out) {
    ModelFileShownName(g->name, out, 520);
}

// One cloud per emitter, its points added in rank order; null when the cloud
// refuses the emitter's data.
HHandle MakeCloud(const ModelGeometry* g, const ModelSkeleton* s, u32 index) {
    using namespace MdlFx;
    const u8* e = g->emitterRecords + 88 * u64(index);
    float force[3], accel[3], life[2];
    std::memcpy(force, e + kEmitterForce, 12);
    std::memcpy(accel, e + kEmitterAccel, 12);
    std::memcpy(life, e + kEmitterLife, 8);
    HGrCloud cloud = GrCloudCreate(SlotOf(LeGet32(e + kEmitterBone), s), force, F32At(e + kEmitterSize), accel,
                                   F32At(e + kEmitterDrag), life[0], life[1], LeGet32(e + kEmitterFlags));
    if (!cloud) return nullptr;
    const u32 shape = ModelEmitterKindMap[LeGet32(e + kEmitterKind)];
    const float interval = F32At(e + kEmitterValue);
    // The index the cloud returns has to match the number of points added so far.
    // ModelAttachMeshEmitters later addresses a point by its rank, so a gap or another order would
    // reach the wrong emitter.
    u32 added = 0;
    for (const ModelEmissionPoint& p : g->points) {
        // The points of all emitters share one list; this picks those of the current one.
        if (p.emitter != index) continue;
        float r[15];
        // The 60 bytes are 15 floats, which the call below takes apart by offset.
        std::memcpy(r, p.record + kPointShape, 60);
        // shape {min, max}, velocity xyz, then inherit, radial, random, mass.
        if (GrCloudAddEmitter(cloud, shape, interval, r, r + 2, r + 5, r + 7, r + 9, r + 11) != s32(added)) {
            HandleClose(cloud);
            return nullptr;
        }
        ++added;
    }
    u32 count = 0;
    std::vector<float> seconds;
    if (const u32 id = LeGet32(e + kEmitterScaleTrack)) {
        const u8* values = FindTrack(s->trackTables[2], id, &count, &seconds);
        // A missing size track is logged and the cloud is kept without sizes; it does not count as
        // a refusal.
        if (!values) {
            char16_t shown[520];
            ShownName(g, shown);
            LOG_KEYED(2, "MdlBuild: %S: missing cloud scale anim", shown);
        } else if (count) {
            std::vector<float> sizes(count);
            std::memcpy(sizes.data(), values, 4 * u64(count));
            GrCloudSetSizes(cloud, count, seconds.data(), sizes.data());
        }
    }
    if (const u32 id = LeGet32(e + kEmitterColorTrack)) {
        // A colour track that is missing or empty is passed over without a log entry.
        if (const u8* values = FindTrack(s->trackTables[0], id, &count, &seconds); values && count) {
            std::vector<u32> colors(count);
            for (u32 k = 0; k < count; ++k) colors[k] = LeGet32(values + 4 * u64(k));
            GrCloudSetColors(cloud, count, seconds.data(), colors.data());
        }
    }
    return cloud;
}

// One lightning effect per definition with its bolt ends and targets.
HHandle MakeLightning(const ModelGeometry* g, u32 index, u32 firstEnd, u32 firstTarget) {
    using namespace MdlFx;
    const u8* d = g->lightning + 48 * u64(index);
    // The first end and target are running totals over the earlier definitions, because a
    // definition stores its counts but not where its entries begin.
    const u8* ends = g->lightning + 48 * u64(g->lightningCount) + 24 * u64(firstEnd);
    const u8* targets = g->lightning + 48 * u64(g->lightningCount) + 24 * u64(g->lightningEntries[0]) +
                        16 * u64(firstTarget);
    // The second byte of the flag word is passed as a number of its own: 0x0300 gives 3.
    HGrLightning bolt = GrLightningCreate(0, F32At(d + kBoltLife), F32At(d + kBoltLife + 4),
                                          (LeGet32(d + kBoltFlags) >> 8) & 0xFF, F32At(d + kBoltReshape),
                                          LeGet32(d + kBoltInterior), F32At(d + kBoltScroll),
                                          F32At(d + kBoltTexLength), F32At(d + kBoltHalfWidth), F32At(d + kBoltJitter));
    if (!bolt) return nullptr;
    static const float kEndOffset[3] = {-100, 0, 0}, kTargetOffset[3] = {100, 0, 0};
    bool ok = true;
    // A negative return from the effect means it refused the entry; ok then stops this loop and
    // skips the targets.
    for (u32 k = 0; ok && k < LeGet32(d + kBoltEnds); ++k) {
        const u8* r = ends + 24 * u64(k);
        float range[2];
        std::memcpy(range, r + kEndRange, 8);
        ok = GrLightningAddSource(bolt, ModelLightningKindMap[LeGet32(r + kEndKind)], F32At(r + kEndInterval), range,
                                  kEndOffset, LeGet32(r + kEndMask)) >= 0;
    }
    for (u32 k = 0; ok && k < LeGet32(d + kBoltTargets); ++k) {
        const u8* r = targets + 16 * u64(k);
        float range[2];
        std::memcpy(range, r + kTargetRange, 8);
        ok = GrLightningAddTarget(bolt, ModelLightningKindMap[LeGet32(r + kTargetKind)], range, kTargetOffset) >= 0;
    }
    if (!ok) {
        HandleClose(bolt);
        return nullptr;
    }
    return bolt;
}

// Every effect of the geometry; false (with nothing left open) when one is refused.
bool MakeEffects(ModelInstance* inst) {
    using namespace MdlFx;
    const ModelGeometry* g = inst->geometry;
    const ModelSkeleton* s = inst->skeleton;
    // Also the stop signal: once a refusal is written here the remaining loops do not run, so the
    // first one is logged. Effects made before it stay in the instance's lists, and the caller
    // closes them with CloseEffects.
    char what[64] = {};
    for (u32 k = 0; k < g->emitters && !what[0]; ++k) {
        if (HHandle cloud = MakeCloud(g, s, k))
            inst->emitters.push_back(cloud);
        else
            std::snprintf(what, sizeof what, "emitter %u refused", k);
    }
    // If definition 0 has 2 ends and 1 target, definition 1 starts at end 2 and target 1.
    for (u32 k = 0, end = 0, target = 0; k < g->lightningCount && !what[0]; ++k) {
        const u8* d = g->lightning + 48 * u64(k);
        if (HHandle bolt = MakeLightning(g, k, end, target))
            inst->lightning.push_back(bolt);
        else
            std::snprintf(what, sizeof what, "lightning %u refused", k);
        end += LeGet32(d + kBoltEnds);
        target += LeGet32(d + kBoltTargets);
    }
    for (u32 k = 0; k < g->streakDefinitions && !what[0]; ++k) {
        if (HHandle streak = GrStreakCreate(SlotOf(LeGet32(g->streaks + 16 * u64(k) + kStreakBone), s)))
            inst->streaks.push_back(streak);
        else
            std::snprintf(what, sizeof what, "streak %u refused", k);
    }
    inst->streakSources.clear();
    for (u32 k = 0; k < g->streakSources && !what[0]; ++k) {
        const u8* r = g->streaks + 16 * u64(g->streakDefinitions) + 84 * u64(k);
        // The definition number indexes inst->streaks directly. That holds because the loop above
        // made one streak per definition, in order, and CheckReferences bounded the number.
        if (GrStreakAddTrail(inst->streaks[LeGet32(r + kSourceDefinition)], LeGet32(r + kSourceFlags) & 7,
                             F32At(r + kSourceLength), F32At(r + kSourceSpacing), F32At(r + kSourceTexScale)) < 0) {
            std::snprintf(what, sizeof what, "streak source %u refused", k);
            break;
        }
        ModelStreakSource src;
        // One-based position in the colour tables, 0 for a source without a colour track.
        src.row = TrackPosition(s->trackTables[0], LeGet32(r + kSourceColorTrack));
        std::memcpy(src.points, r + kSourcePoints, 24);
        inst->streakSources.push_back(src);
    }
    if (!what[0]) return true;
    char16_t shown[520];
    ShownName(g, shown);
    LogPrintA(2, "MdlBuild: %S: %s", shown, what);
    return false;
}

// Clears the list after closing, so a second call on it does nothing.
void CloseAll(std::vector<HHandle>& handles) {
    for (HHandle h : handles) HandleClose(h);
    handles.clear();
}

void CloseEffects(ModelInstance* inst) {
    CloseAll(inst->cloth);
    CloseAll(inst->emitters);
    CloseAll(inst->lightning);
    CloseAll(inst->streaks);
    inst->streakSources.clear();
}

// A last spawn event at the end of time makes a permanent child now.
void RunPermanentSpawn(ModelInstance* inst) {
    // Spawn data is n times followed by n pairs of type and index. The last time decides whether
    // there is a permanent spawn.
    const ModelSkeleton* s = inst->skeleton;
    const u32 n = s->spawnEvents ? s->layout.count[kSkSpawns] : 0;
    if (!n || s32(LeGet32(s->spawnEvents + 4 * u64(n - 1))) != 0x7FFFFFFF) return;
    const u8* event = s->spawnEvents + 4 * u64(n) + 8 * u64(n - 1);
    const u32 type = LeGet32(event), index = LeGet32(event + 4);
    // Type 0 with a valid name index makes a child; other events are left alone here.
    if (type != 0 || index >= s->spawnNames.size()) return;
    std::u16string name = s->spawnNames[index];
    // FileNameToId gives nonzero for a name that stands for a file id. If neither name is one, the
    // child's name is taken relative to the skeleton file's directory.
    if (!FileNameToId(s->name.c_str()) && !FileNameToId(name.c_str())) {
        char16_t dir[520], full[520], absolute[520];
        PathGetDir(dir, s->name.c_str(), 520);
        PathCombine(full, dir, name.c_str(), 520);
        const u32 length = OsGetFullPathName(full, 520, absolute, nullptr);
        // A length of 0 or one that does not fit the buffer keeps the combined path instead of the
        // absolute one.
        name = length && length < 520 ? absolute : full;
    }
    // A file may spawn itself: each generation would build the next.
    static u32 depth = 0;
    // Counts the ModelCreateSimple calls that are open at this moment. A file that spawns itself
    // gets 8 generations below the first model; the next one is logged and not built.
    if (depth >= kSpawnDepth) {
        char16_t shown[520];
        ShownName(inst->geometry, shown);
        LogPrintA(2, "MdlBuild: %S: spawn events nest too deep", shown);
        return;
    }
    const float origin[3] = {};
    ++depth;
    // Leads through ModelCreate and ModelInstanceBuild back into this function for the child's own
    // spawn event, hence the counter around it.
    HModel child = ModelCreateSimple(name.c_str(), origin);
    --depth;
    const u32 key = ModelFromHandle(child)->skeleton->linkKey;
    if (key && s_spawnLink) s_spawnLink(inst, child, key);
    // A link has to hold its own reference, because the handle closes here. A child that was not
    // linked ends with it.
    HandleClose(child);
}

void Placeholder(ModelInstance* inst) {
    inst->flags &= ~MDL_VALID;
    const u8 white[4] = {255, 255, 255, 255};
    HGrMaterial material = GrMaterialCreateColorDefault(white);
    const float centre[2] = {0, 0}, heights[2] = {0, -72};
    inst->model = GrModelCreateCylinder(centre, heights, 36.0f, 4, material);
    HandleClose(material);
}

// The world position of a point given in model space (no scale).
void Place(const ModelInstance* inst, const float* local, float* out) {
    const float* f = inst->forward;
    const float* u = inst->up;
    // Right-handed rows: side = forward x up.
    const float side[3] = {f[1] * u[2] - f[2] * u[1], f[2] * u[0] - f[0] * u[2], f[0] * u[1] - f[1] * u[0]};
    // Local z is subtracted along up. With forward (0,1,0) and up (0,0,1), side is (1,0,0), and
    // the local point (2,3,-5) lands at (2,3,5) from the instance's position.
    for (u32 k = 0; k < 3; ++k)
        out[k] = inst->position[k] + local[0] * side[k] + local[1] * f[k] - local[2] * u[k];
}

void StartAmbientSounds(ModelInstance* inst) {
    const ModelSkeleton* s = inst->skeleton;
    const u32 count = s->layout.count[kSkSounds];
    if (!count || !s->soundEvents) return;
    // Sequence indices, then 18-byte records {time, name, value, x, y, z};
    // ambient sounds sort last, past every sequence.
    const u8* indices = s->soundEvents;
    const u8* records = indices + 4 * u64(count);
    const u32 sequences = u32(s->sequences.size());
    // Walks back from the end and stops at the first event that belongs to a sequence. With 3
    // sequences and indices 0, 1, 3, 3 the last two sounds play.
    for (u32 k = count; k-- > 0;) {
        if (LeGet32(indices + 4 * u64(k)) < sequences) break;
        const u8* r = records + 18 * u64(k);
        const u32 nameIndex = LeGet32(r + 4);
        if (nameIndex >= s->soundNames.size()) continue;
        std::u16string name = s->soundNames[nameIndex];
        // A name is relative when it has no leading slash or backslash and no drive colon. It is
        // then looked up beside the skeleton file, unless that file is known by id.
        bool relative = !name.empty() && name[0] != u'\\' && name[0] != u'/' && !(name.size() > 1 && name[1] == u':');
        if (relative && !FileNameToId(s->name.c_str())) {
            char16_t dir[520], full[520];
            PathGetDir(dir, s->name.c_str(), 520);
            PathCombine(full, dir, name.c_str(), 520);
            name = full;
        }
        ModelSoundEntry e{};
        // Positions are stored as signed 16-bit numbers; without the cast to s16 a negative one
        // would come out near 65536.
        for (u32 j = 0; j < 3; ++j) e.local[j] = float(s16(LeGet16(r + 12 + 2 * j)));
        float world[3];
        Place(inst, e.local, world);
        e.sound = s_sound.playAt(name.c_str(), kAmbientSoundFlags, world, LeGet32(r + 8));
        // Parameters set on the instance earlier are given to the new sound too, which matters
        // when a rebuild starts the ambient sounds again.
        for (const auto& [key, value] : inst->soundParams)
            if (e.sound) s_sound.setMapping(e.sound, key, value);
        // The entry is kept even when no sound started, so code that walks the list has to test
        // the handle.
        inst->ambient.push_back(e);
        inst->flags |= MDL_HAS_SOUNDS;
    }
}

void MakeLevels(ModelGeometry* g) {
    // Adds one handle per part to each of the three levels, so a part has the same index in all of
    // them.
    for (const ModelPart& p : g->parts) {
        std::vector<u16> idx = Indices(p.indices, p.indexCount);
        std::vector<u32> runs = Words(p.runs, p.runCount), bones = Words(p.bones, p.boneCount);
        HGrGeoset full = GrGeosetCreateEx(p.vertexCount, p.format, p.vertices, p.indexCount, idx.data(), p.runCount,
                                          runs.data(), p.boneCount, bones.data(), 0);
        g->levels[0].push_back(full);
        HGrGeoset previous = full;
        u32 previousCount = p.indexCount;
        const u8* levels[2] = {p.firstLevel, p.secondLevel};
        const u32 counts[2] = {p.firstLevelCount, p.secondLevelCount};
        for (u32 l = 0; l < 2; ++l) {
            HGrGeoset h;
            // A level with as many indices as the one before is taken to be the same and shares
            // its geoset. Counts 300, 300, 120 give a duplicate for level 1 and a new geoset for
            // level 2, which uses the full geoset's vertices.
            if (counts[l] == previousCount) {
                h = HandleDuplicate(previous);
            } else {
                std::vector<u16> li = Indices(levels[l], counts[l]);
                h = GrGeosetCreateShared(full, counts[l], li.data(), 0);
            }
            g->levels[l + 1].push_back(h);
            previous = h;
            previousCount = counts[l];
        }
    }
}

// The sets are released through the geometry they came from, so this has to run while that record
// is still filled.
void ReleaseSets(ModelInstance* inst) {
    if (inst->opaqueSet) ModelMaterialSetRelease(inst->geometry, inst->opaqueSet);
    if (inst->translucentSet) ModelMaterialSetRelease(inst->geometry, inst->translucentSet);
    inst->opaqueSet = inst->translucentSet = nullptr;
}


void StopSounds(std::vector<ModelSoundEntry>& sounds) {
    for (ModelSoundEntry& e : sounds)
        if (e.sound) {
            s_sound.stop(e.sound, 0);
            HandleClose(e.sound);
        }
    sounds.clear();
}

// Common start of both ways to create an instance. It takes one reference on each record, which
// the destructor gives back, and leaves the GrModel to ModelInstanceBuild.
void Construct(ModelInstance* inst, ModelGeometry* g, ModelSkeleton* s, u32 flags, const float* position) {
    inst->flags = (flags & 0xFF) | MDL_DIRTY | MDL_ORIENTED | (flags & ~0xFFu);
    if (position) std::copy(position, position + 3, inst->position);
    ++s_instances;
    inst->geometry = g;
    inst->skeleton = s;
    ModelRecordAddRef(g);
    ModelRecordAddRef(s);
    const u32 points = s->layout.count[kSkAttach];
    // Attach point records are 24 bytes and begin with their key. A skeleton without the table
    // gets an empty list, whatever its count says.
    inst->attach.resize(s->attachPoints ? points : 0);
    for (u32 k = 0; k < inst->attach.size(); ++k) {
        ModelAttachPoint& a = inst->attach[k];
        std::fill(a.position, a.position + 3, kInfinity);
        a.key = LeGet32(s->attachPoints + 24 * u64(k));
    }
    // The first sequence is the one that plays at the start, from its own start time.
    if (!s->sequences.empty()) inst->primary = {0, s32(s->sequences[0].start), &s->sequences[0]};
    inst->impostorDistance = kInfinity;
    if (!(inst->flags & MDL_NO_IMPOSTOR) && (s->flags & 0x01)) {
        inst->impostorSlot = ModelImpostorCreate(g, s, inst->position, inst->forward, inst->up, inst->flags & 0x40);
        if (inst->impostorSlot) {
            inst->flags |= MDL_IMPOSTOR;
            // Kept squared: a skeleton distance of 50 becomes 2500, so it has to be compared with
            // squared distances.
            inst->impostorDistance = s->impostorDistance * s->impostorDistance;
        }
    }
}

}  // namespace IMdlBuild

using namespace IMdlBuild;

// The material number lies at byte 8 of the cloth header, between the two counts and the flags
// that MakeCloth reads.
u32 ModelClothMaterial(const u8* piece) {
    return LeGet32(piece + 8);
}

// The slot right behind the bone tracks: with 20 tracks the bones are 0 to 19 and this is 20.
u32 ModelDefaultSlot(const ModelSkeleton* skeleton) {
    return skeleton->boneTrackCount;
}

// Points the child's surface emitters at the parent's geosets. They come first in the parent's
// piece order, so the part numbers 0 to n-1 name them. It has to run again when the parent is
// rebuilt, because the parent's GrModel is then a new one.
void ModelAttachMeshEmitters(ModelInstance* child, ModelInstance* parent) {
    const ModelGeometry* g = child->geometry;
    // A placeholder child has no clouds to match the emitter records, so it is left out.
    if (!(child->flags & MDL_VALID) || child->emitters.size() != g->emitters) return;
    HGrModel model = nullptr;
    // Without a valid parent the source is a null model with the single part 0.
    std::vector<u32> parts{0};
    const u32 n = parent && (parent->flags & MDL_VALID) ? u32(parent->geometry->parts.size()) : 0;
    if (n) {
        model = parent->model;
        parts.resize(n);
        for (u32 k = 0; k < n; ++k) parts[k] = k;
    }
    for (u32 k = 0; k < g->emitters; ++k) {
        if (LeGet32(g->emitterRecords + 88 * u64(k) + MdlFx::kEmitterKind) != kMeshEmitterKind) continue;
        for (const ModelEmissionPoint& p : g->points)
            if (p.emitter == k)
                GrCloudSetEmitterSource(child->emitters[k], p.rank, model, u32(parts.size()), parts.data());
    }
}

void MdlBuildSetSpawnLink(void (*link)(ModelInstance* parent, HModel child, u32 key)) {
    s_spawnLink = link;
}

const MdlSoundCalls* MdlBuildGetSoundCalls() {
    return &s_sound;
}

// Null puts the engine's own calls back.
void MdlBuildSetSoundHooksForTest(const MdlSoundCalls* calls) {
    s_sound = calls ? *calls : kRealSound;
}

// Asserts on a handle that is not a live model. The cast relies on kModelHandleKey being given to
// handles of ModelInstance objects, as the two create functions do.
ModelInstance* ModelFromHandle(HModel model) {
    CRefObject* object = HandleGetObject(model, kModelHandleKey);
    KV_ASSERTM(object != nullptr, "MdlBuild");
    return static_cast<ModelInstance*>(object);
}

void ModelRecordAddRef(ModelGeometry* record) {
    AddRef(record);
}

void ModelRecordAddRef(ModelSkeleton* record) {
    AddRef(record);
}

// The caller must not use the pointer afterwards unless it holds another reference. A nonzero
// destroyNow skips the parking.
void ModelRecordRelease(ModelGeometry* record, u32 destroyNow) {
    Release(record, kMdlKindGeometry, destroyNow);
}

void ModelRecordRelease(ModelSkeleton* record, u32 destroyNow) {
    Release(record, kMdlKindSkeleton, destroyNow);
}

void ModelCacheSweep() {
    const u32 now = TimeGetMs();
    // The signed difference survives the wrap of the millisecond clock: now = 5 and a release time
    // of 0xFFFFFFFB give 10, so the record is due.
    while (!s_parked.empty() && s32(now - s_parked.front().releaseTime) > 0) {
        // The entry is copied and removed before the record is destroyed, since destroying a
        // skeleton copy can park its source and change the list.
        Parked p = s_parked.front();
        s_parked.erase(s_parked.begin());
        DestroyRecord(p.kind, p.record);
    }
}

void ModelCacheFlush() {
    // Runs until the list is empty rather than over a fixed count, so that sources parked by
    // destroyed copies go in the same call.
    while (!s_parked.empty()) {
        Parked p = s_parked.front();
        s_parked.erase(s_parked.begin());
        DestroyRecord(p.kind, p.record);
    }
    ModelMaterialCacheFlush();
    ModelTexDefaultsFree();
}

u32 ModelGetInstanceCount() {
    return s_instances;
}

u32 ModelGetParkedCount() {
    return u32(s_parked.size());
}

u32 ModelRecordIsParked(const void* record) {
    return FindParked(record) != s_parked.end() ? 1 : 0;
}

// A nonzero value keeps the parked records when the last instance goes. Setting it back to 0 does
// not flush by itself.
void ModelKeepCache(u32 keep) {
    s_keep = keep;
}

void ModelFlushCaches() {
    // Comes first because a record that this step releases may be parked; the flush after it then
    // destroys that record as well.
    ModelPreloadFlush();
    ModelCacheFlush();
}

void ModelGeomBuildLodSets(ModelGeometry* g) {
    // The levels belong to the geometry record, so instances that share it also share the geosets.
    if (g->levels[0].empty()) MakeLevels(g);
}

void ModelInstanceBuild(ModelInstance* inst) {
    // The model must be gone before a build; ModelInstanceRebuild closes it and sets it to null
    // for this reason.
    KV_ASSERTM(inst->model == nullptr, "MdlBuild");
    ModelGeometry* g = inst->geometry;
    ModelSkeleton* s = inst->skeleton;
    // Counts what could be drawn. Nothing to draw or no sequence leads to the placeholder without
    // a log entry, which is also the first state of a composite.
    const u32 drawable = u32(g->parts.size()) + g->emitters + g->clothPieces + g->lightningCount + g->streakDefinitions;
    if (!drawable || s->sequences.empty()) {
        Placeholder(inst);
        return;
    }
    // Runs before any effect or geoset is made, so on failure there is nothing to close.
    if (Broken b = CheckReferences(g, s)) {
        char16_t shown[520];
        ModelFileShownName(g->name, shown, 520);
        LogPrintA(2, "MdlBuild: %S: %s", shown, b.what);
        Placeholder(inst);
        return;
    }
    for (u32 k = 0; k < g->cloth.size(); ++k) {
        HHandle cloth = MakeCloth(g->cloth[k]);
        if (!cloth) {
            char16_t shown[520];
            ModelFileShownName(g->name, shown, 520);
            LogPrintA(2, "MdlBuild: %S: cloth piece %u refused", shown, k);
            // Earlier pieces may already be in the list, so they are closed before the placeholder
            // takes over.
            CloseEffects(inst);
            Placeholder(inst);
            return;
        }
        inst->cloth.push_back(cloth);
    }
    if (!MakeEffects(inst)) {
        CloseEffects(inst);
        Placeholder(inst);
        return;
    }
    inst->flags |= MDL_VALID;
    // Marks a model that has something to update over time even when nobody moves it: flagged
    // records, lights, cloth, streaks or texture animations.
    if ((s->flags & 0x02) || (g->flags & 0x02) || g->lightCount || g->lightAnimCount || g->clothPieces ||
        g->streakSources || !s->texAnims.empty())
        inst->flags |= MDL_ANIMATED;
    // Both words here share bit 0x00040000 and add one bit of their own, one for colour tracks and
    // one for shader arguments.
    if (!s->trackTables[0].empty()) inst->flags |= 0x40040000;
    if (!g->args.empty()) inst->flags |= 0x80040000;
    // Instances share the geometry, so linking and geosets are done by the first build alone. A
    // rebuild empties the record, which clears the mark and makes both run again.
    if (!g->built) {
        LinkTracks(g, s);
        ModelGeomBuildLodSets(g);
        g->built = 1;
    }
    // Textures are bound first because both material sets are looked up with them.
    ModelTexturesBind(g, 0, inst->textures, inst->flags);
    ModelMaterialSetGet(g, ModelEffectKey(inst), inst->textures, u32(s->texAnims.size()), &inst->opaqueSet, &inst->flags);
    ModelMaterialSetGet(g, kMdlSetTranslucent, inst->textures, u32(s->texAnims.size()), &inst->translucentSet,
                        &inst->flags);
    // Pieces and materials are filled in step: entry k of one belongs to entry k of the other.
    std::vector<HHandle> pieces(g->levels[0].begin(), g->levels[0].end());
    std::vector<HGrMaterial> materials;
    for (const ModelPart& p : g->parts) materials.push_back(inst->opaqueSet->materials[p.material]);
    // Geosets, emitters, cloth pieces, lightning, streaks: the order every
    // part number counts in.
    for (u32 k = 0; k < inst->emitters.size(); ++k) {
        pieces.push_back(inst->emitters[k]);
        materials.push_back(inst->opaqueSet->materials[LeGet32(g->emitterRecords + 88 * u64(k) + 8)]);
    }
    for (u32 k = 0; k < inst->cloth.size(); ++k) {
        pieces.push_back(inst->cloth[k]);
        materials.push_back(inst->opaqueSet->materials[ModelClothMaterial(g->cloth[k])]);
    }
    for (u32 k = 0; k < inst->lightning.size(); ++k) {
        pieces.push_back(inst->lightning[k]);
        materials.push_back(inst->opaqueSet->materials[LeGet32(g->lightning + 48 * u64(k))]);
    }
    for (u32 k = 0; k < inst->streaks.size(); ++k) {
        pieces.push_back(inst->streaks[k]);
        materials.push_back(inst->opaqueSet->materials[LeGet32(g->streaks + 16 * u64(k))]);
    }
    const u32 n = u32(pieces.size());
    // Packs opacity, red, green and blue from the top byte down. Opacity 128 with the colour 1,
    // 0.5, 0 gives 0x80FF7F00, since 127.5 is cut to 127.
    const u32 color = (inst->opacity & 0xFF) << 24 | u32(inst->partColor[0] * 255) << 16 |
                      u32(inst->partColor[1] * 255) << 8 | u32(inst->partColor[2] * 255);
    std::vector<u32> colors(n, color);
    inst->model = GrModelCreate(n, pieces.data(), materials.data(), nullptr, colors.data());
    // The model was just made with the opaque materials, so a lower opacity needs them chosen
    // again.
    if (inst->opacity != 255) ModelApplyMaterials(inst);
    // Bit 0x20 records that the textures were ready at the time of this build;
    // ModelInstanceRebuild reads it back.
    inst->buildFlags = 1 | ((inst->flags & MDL_TEXTURES_READY) ? 0x20 : 0);
    const u32 fileId = FileNameToId(s->name.c_str());
    // The top hex digit tells a nameless composite (E) from a file's geometry (F): file id 0x1234
    // becomes 0xF0001234 for the latter.
    GrModelSetUserValue(inst->model, fileId | (g->name.empty() ? 0xE0000000 : 0xF0000000));
    // Continues behind the texture animations and must give the numbers LinkTracks stored in the
    // stages and constant slots.
    u32 slot = u32(s->texAnims.size());
    GrTransPush(GR_TRANS_TEXTURE);
    if (g->flags & 0x04) {
        GrTransIdentity(GR_TRANS_TEXTURE);
        GrModelSetTextureTransform(inst->model, slot++);
    }
    if (g->flags & 0x08) {
        // Clip space to texture space.
        const float offset[3] = {0.5f, 0.5f, 0}, factors[3] = {0.5f, -0.5f, 1};
        GrTransIdentity(GR_TRANS_TEXTURE);
        GrTransTranslate(GR_TRANS_TEXTURE, offset);
        // Scales by half with y flipped, then moves by half: (-1, 1) becomes (0, 0) and (1, -1)
        // becomes (1, 1).
        GrTransScale3(GR_TRANS_TEXTURE, factors);
        GrModelSetTextureTransform(inst->model, slot);
    }
    // Balances the push above, so the texture transform in use before the build is restored.
    GrTransPop(GR_TRANS_TEXTURE, 1);
    if (g->flags & 0x01) {
        // Records without a bone hang on the default slot.
        GrTransPush(GR_TRANS_MODEL);
        GrTransIdentity(GR_TRANS_MODEL);
        GrModelSetTransform(inst->model, ModelDefaultSlot(s));
        GrModelSetTransform(inst->model, 0);
        GrTransPop(GR_TRANS_MODEL, 1);
    }
    for (u32 k = 0; k < g->lightCount; ++k) {
        // A light record starts with the kind byte and three colour bytes, followed by the
        // intensity and the inner and outer range as floats.
        const u8* r = g->lights + 28 * u64(k);
        float intensity, inner, outer;
        std::memcpy(&intensity, r + 4, 4);
        std::memcpy(&inner, r + 8, 4);
        std::memcpy(&outer, r + 12, 4);
        // Stored kind 0 is a point light, 1 a directional one.
        HGrLight light = GrLightCreate(r[0] == 0 ? GR_LIGHT_POINT : GR_LIGHT_DIRECTIONAL, r + 1, intensity);
        // An outer range of 0 leaves the light with the range it was created with.
        if (outer != 0) GrLightSetRange(light, inner, outer);
        inst->lights.push_back(light);
    }
    if (!(inst->flags & MDL_NO_AMBIENT)) StartAmbientSounds(inst);
    // Matters on a rebuild, where children are already linked and their surface emitters still
    // refer to the model that was closed. On a first build the lists are empty.
    for (ModelAttachPoint& a : inst->attach)
        for (ModelInstance* child : a.children) ModelAttachMeshEmitters(child, inst);
    // Comes last, because it can build a whole child and link it to this instance, which has to be
    // complete by then.
    RunPermanentSpawn(inst);
}

HModel ModelCreate(const char16_t* name, const float* position, u32 flags, const HGrTexture* textures) {
    KV_ASSERTM(name != nullptr, "MdlBuild");
    ModelGeometry* g = nullptr;
    ModelSkeleton* s = nullptr;
    HFile file = nullptr;
    ModelFileLoad(name, &g, &s, &file);
    auto* inst = new ModelInstance;
    Construct(inst, g, s, flags & 0xFF, position);
    // Six slots are read from the caller's array. The instance takes duplicates, so the caller
    // still owns and closes its own handles.
    if (textures)
        for (u32 k = 0; k < 6; ++k) inst->textures[k] = textures[k] ? HandleDuplicate(textures[k]) : nullptr;
    ModelInstanceBuild(inst);
    // The file stays open until the build is over.
    HandleClose(file);
    // The handle is made after the build, so during a permanent spawn the instance has none yet;
    // the spawn link gets the plain pointer instead.
    return HandleCreate(inst, "HModel", kModelHandleKey);
}

HModel ModelCreateSimple(const char16_t* name, const float* position) {
    return ModelCreate(name, position, 0, nullptr);
}

ModelSkeleton* ModelSkeletonClone(ModelSkeleton* source) {
    // Only an original may be cloned, so a copy is one step away from the record that owns its
    // arrays.
    KV_ASSERTM(source->source == nullptr, "MdlBuild");
    auto* copy = new ModelSkeleton;
    // The copy shares its source's arrays: its records point into them.
    copy->name = source->name;
    copy->flags = source->flags;
    copy->flagsWord = source->flagsWord, copy->signature = source->signature;
    copy->visSignature = source->visSignature, copy->linkKey = source->linkKey;
    copy->boneTrackWord = source->boneTrackWord, copy->factor = source->factor;
    copy->impostorDistance = source->impostorDistance;
    std::memcpy(copy->bounds, source->bounds, sizeof copy->bounds);
    copy->sequenceCount = source->sequenceCount, copy->boneTrackCount = source->boneTrackCount;
    copy->soundNames = source->soundNames, copy->spawnNames = source->spawnNames, copy->animNames = source->animNames;
    // Copies the pointers without references; the source keeps those animation records.
    copy->anims = source->anims;
    copy->layout = source->layout;
    // The copy has its own sequence list, so a play state must point into the list of the skeleton
    // its instance uses.
    copy->sequences = source->sequences;
    copy->boneTracks = source->boneTracks;
    copy->texAnims = source->texAnims;
    copy->deformers = source->deformers;
    copy->attachPoints = source->attachPoints;
    copy->channels = source->channels;
    copy->soundEvents = source->soundEvents;
    for (u32 k = 0; k < 5; ++k) copy->trackTables[k] = source->trackTables[k];
    copy->spawnEvents = source->spawnEvents;
    copy->source = source;
    // Keeps the source, and the arrays this copy points into, alive until DestroySkeleton or
    // ModelSkeletonUnclone gives the reference back.
    ModelRecordAddRef(source);
    return copy;
}

// Resets a combined copy to a fresh clone of its source, in place, so pointers to the copy stay
// good. Pointers into its sequences do not.
void ModelSkeletonUnclone(ModelSkeleton* copy) {
    ModelSkeleton* source = copy->source;
    KV_ASSERTM(source != nullptr, "MdlBuild");
    const u32 refs = copy->refs;
    copy->source = nullptr;
    // The new clone takes its reference before the old one is released, so the source's count does
    // not touch zero in between.
    ModelSkeleton* fresh = ModelSkeletonClone(source);
    ModelRecordRelease(source, 0);  // the clone took its own reference
    fresh->refs = refs;
    *copy = std::move(*fresh);
    // The reference on the source went over to copy with the move; fresh is an empty shell that
    // must not give it back.
    fresh->source = nullptr;
    delete fresh;
}

HModel ModelCreateComposite(const char16_t* name, const float* position, u32 flags, const HGrTexture* textures) {
    KV_ASSERTM(name != nullptr, "MdlBuild");
    ModelSkeleton* base = nullptr;
    ModelFileLoad(name, nullptr, &base, nullptr);
    ModelSkeleton* copy = ModelSkeletonClone(base);
    // Empty at first, so the build below makes the placeholder. The real model appears when files
    // are combined into it through ModelInstanceRebuild.
    auto* g = new ModelGeometry;  // private, nameless, never cached
    auto* inst = new ModelInstance;
    Construct(inst, g, copy, (flags | MDL_NO_IMPOSTOR) & 0xFF, position);
    if (textures)
        for (u32 k = 0; k < 6; ++k) inst->textures[k] = textures[k] ? HandleDuplicate(textures[k]) : nullptr;
    ModelInstanceBuild(inst);
    return HandleCreate(inst, "HModel", kModelHandleKey);
}

u32 ModelInstanceRebuild(ModelInstance* inst, u32 count, const char16_t* const* names, void** scratch,
                         u32* classFlags) {
    (void)scratch;
    // Cleared up front so that each way out that combines nothing leaves zeros for the caller.
    if (classFlags) std::fill(classFlags, classFlags + count, 0u);
    ModelSkeleton* s = inst->skeleton;
    // Refused before anything is taken apart, so the instance keeps its current model. A skeleton
    // without sequences passes this test and ends at the placeholder.
    if (!(s->flags & 0x04) && !s->sequences.empty()) {
        char16_t shown[520];
        ModelFileShownName(s->name, shown, 520);
        LogPrintA(2, "MdlBuild: %S: the skeleton does not allow combining", shown);
        return 0;
    }
    // Goes first because the sets belong to the geometry record, which is emptied further down.
    // That emptying happens in place, so the record has to be private to this instance, as
    // ModelCreateComposite makes it.
    ReleaseSets(inst);
    HandleClose(inst->model);
    inst->model = nullptr;
    CloseEffects(inst);
    // The build makes the lights and ambient sounds again.
    CloseAll(inst->lights);
    StopSounds(inst->ambient);
    // Play states point into the skeleton's records, which the copy remakes:
    // keep them by sequence id.
    struct Kept {
        u32 id;
        ModelPlayState state;
    };
    // Saves the sequence id next to the state, because the pointer in the state is no longer good
    // once the skeleton copy is reset.
    auto keep = [](const ModelPlayState& p) { return Kept{p.sequence ? p.sequence->id : 0, p}; };
    const Kept primary = keep(inst->primary), secondary = keep(inst->secondary);
    std::vector<std::pair<u32, ModelDeformerEntry>> extra;
    for (const ModelDeformerEntry& e : inst->extra) extra.push_back({e.sequence->id, e});
    inst->extra.clear();
    if (s->source) ModelSkeletonUnclone(s);
    ModelGeometry* g = inst->geometry;
    ModelTexGeometryFree(g);
    for (auto& level : g->levels) {
        for (HGrGeoset h : level) HandleClose(h);
        level.clear();
    }
    {
        // The name and the reference count outlive the reset, since the references to this record
        // still stand.
        const std::u16string name = g->name;
        const u32 refs = g->refs;
        *g = ModelGeometry{};
        g->name = name;
        g->refs = refs;
    }
    // When the textures were not ready at the last build, the mark is cleared so that the next
    // bind decides anew.
    if (!(inst->buildFlags & 0x20)) inst->flags &= ~MDL_TEXTURES_READY;
    inst->buildFlags = 1;
    // Set after the reset above, which would have wiped it, and before the files are combined into
    // the record.
    if (inst->flags & 0x01) g->flags |= 0x10;
    // Every listed file is loaded for the step and combined when each has
    // geometry and the copy's animation files are there.
    std::vector<std::pair<ModelGeometry*, ModelSkeleton*>> held;
    std::vector<ModelGeometry*> parts;
    bool all = true;
    for (u32 k = 0; k < count; ++k) {
        ModelGeometry* fg = nullptr;
        ModelSkeleton* fs = nullptr;
        ModelFileLoad(names[k], &fg, &fs, nullptr);
        // Holds the records until the release loop below. A file listed twice is counted twice and
        // released twice.
        ModelRecordAddRef(fg);
        ModelRecordAddRef(fs);
        held.push_back({fg, fs});
        parts.push_back(fg);
        const u32 drawable = u32(fg->parts.size()) + fg->emitters + fg->clothPieces + fg->lightningCount +
                             fg->streakDefinitions;
        // One file without anything to draw stops the whole combination; the rest is not combined
        // alone.
        all = all && drawable;
    }
    // The animation list is checked on the source when there is one, since the copy's pointers
    // came from there.
    const ModelSkeleton* root = s->source ? s->source : s;
    for (const ModelSkeleton* a : root->anims) all = all && a && a->sequenceCount;
    if (all && count && s->sequenceCount) {
        std::vector<u32> results(count);
        ModelCombine(g, count, parts.data(), s, inst->textures, results.data());
        if (classFlags) std::copy(results.begin(), results.end(), classFlags);
    } else if (count) {
        char16_t shown[520];
        ModelFileShownName(s->name, shown, 520);
        LogPrintA(2, "MdlBuild: %S: a part without geometry or a missing animation file; nothing combined", shown);
    }
    for (auto& [fg, fs] : held) {
        ModelRecordRelease(fg, 0);
        ModelRecordRelease(fs, 0);
    }
    // Runs even when nothing was combined; the empty geometry then gives the placeholder, and the
    // function returns 0.
    ModelInstanceBuild(inst);
    // New attach points: children of keys that remain move over, the others go.
    std::vector<ModelAttachPoint> old = std::move(inst->attach);
    inst->attach.clear();
    const u32 points = inst->skeleton->layout.count[kSkAttach];
    inst->attach.resize(inst->skeleton->attachPoints ? points : 0);
    for (u32 k = 0; k < inst->attach.size(); ++k) {
        ModelAttachPoint& a = inst->attach[k];
        std::fill(a.position, a.position + 3, kInfinity);
        a.key = LeGet32(inst->skeleton->attachPoints + 24 * u64(k));
        for (ModelAttachPoint& o : old)
            if (o.key == a.key) {
                // Takes over the whole old point with its children. The old list is cleared so
                // that the loop below does not unlink children that have just moved.
                a = std::move(o);
                o.children.clear();
                a.enabled = 1;
                break;
            }
    }
    for (ModelAttachPoint& o : old)
        for (ModelInstance* child : o.children) {
            // The key of this child is gone. Giving back the link's reference destroys the child
            // if nothing else holds it.
            child->flags &= ~MDL_LINKED;
            --inst->linkedCount;
            child->Release();
        }
    const std::vector<ModelSequence>& sequences = inst->skeleton->sequences;
    auto find = [&sequences](u32 id) -> const ModelSequence* {
        for (const ModelSequence& q : sequences)
            if (q.id == id) return &q;
        return nullptr;
    };
    auto restore = [&](const Kept& k, ModelPlayState* out) {
        *out = k.state;
        out->sequence = k.state.sequence ? find(k.id) : nullptr;
        // A sequence that the new skeleton no longer has resets the whole state, not just its
        // pointer, so no time from the old sequence remains.
        if (k.state.sequence && !out->sequence) *out = {};
    };
    restore(primary, &inst->primary);
    restore(secondary, &inst->secondary);
    // Falls back to the first sequence from its start, as Construct does.
    if (!inst->primary.sequence && !sequences.empty()) inst->primary = {0, s32(sequences[0].start), &sequences[0]};
    for (auto& [id, e] : extra)
        if (const ModelSequence* q = find(id)) {
            e.sequence = q;
            inst->extra.push_back(e);
        }
    inst->visibility = 0xFFFFFFFF;
    inst->flags |= MDL_DIRTY;
    if (inst->requestedOpacity != 255) inst->flags |= MDL_RESEND_COLORS;
    return (inst->flags & MDL_VALID) ? 1 : 0;
}

u32 ModelCombineFiles(HModel model, u32 count, const char16_t* const* names, void** scratch) {
    KV_ASSERTM(count > 0 && names, "MdlBuild");
    return ModelInstanceRebuild(ModelFromHandle(model), count, names, scratch);
}

u32 ModelCombineFileIds(HModel model, u32 count, const u32* ids, void** scratch) {
    (void)scratch;  // the combination needs no scratch of the caller's
    return ModelSetGeometry(model, count, ids, nullptr);
}

u32 ModelSetGeometry(HModel model, u32 count, const u32* ids, u32* classFlags) {
    KV_ASSERTM(count > 0 && ids, "MdlBuild");
    std::vector<std::u16string> names(count);
    // The name list has its full size from the start and does not grow, so the pointers taken in
    // the loop stay good until the rebuild has read them.
    std::vector<const char16_t*> pointers(count);
    for (u32 k = 0; k < count; ++k) {
        char16_t n[8] = {};
        FileIdToName(ids[k], n);
        names[k] = n;
        pointers[k] = names[k].c_str();
    }
    return ModelInstanceRebuild(ModelFromHandle(model), count, pointers.data(), nullptr, classFlags);
}

// Returns an open file that the caller closes, or null after a log entry. The error code, when
// asked for, is that of the last attempt.
HFile ModelOpenCollision(const char16_t* name, u32* error) {
    HFile file = nullptr;
    u32 code = 0;
    if (u32 id = FileNameToId(name)) {
        file = ArchiveFileOpen(nullptr, id, MDL_STREAM_COLLISION, kFileRead, &code);
        // If the stream cannot be opened, the file is passed to ModelFileRebloat, and a nonzero
        // result earns one second try.
        if (!file && ModelFileRebloat(id)) file = ArchiveFileOpen(nullptr, id, MDL_STREAM_COLLISION, kFileRead, &code);
    } else {
        file = FileOpen(name, kFileRead, &code);
    }
    if (error) *error = code;
    if (!file) {
        char16_t shown[520];
        ModelFileShownName(name, shown, 520);
        LogPrintA(2, "Model: collision data for model file '%S' could not be opened (%u)", shown, code);
    }
    return file;
}

// The last reference (handle or parent link) destroys the instance.
ModelInstance::~ModelInstance() {
    ModelInstance* inst = this;
    // The sets need the geometry and so go first, while the geometry and skeleton records are
    // released near the end, after everything made from them.
    ReleaseSets(inst);
    CloseAll(inst->lights);
    for (HGrTexture& t : inst->textures) HandleClose(t), t = nullptr;
    StopSounds(inst->ambient);
    StopSounds(inst->eventSounds);
    for (ModelAttachPoint& a : inst->attach)
        for (ModelInstance* child : a.children) {
            // The mark is cleared before the release, because a child held by someone else lives
            // on and must not count as linked.
            child->flags &= ~MDL_LINKED;
            child->Release();
        }
    inst->attach.clear();
    CloseEffects(inst);
    HandleClose(inst->model);
    HandleClose(inst->overlay);
    inst->model = inst->overlay = nullptr;
    ModelImpostorFree(inst->impostorSlot);
    inst->impostorSlot = 0;
    ModelRecordRelease(inst->geometry, 0);
    ModelRecordRelease(inst->skeleton, 0);
    // Stands after the two releases, which may just have parked the records; the flush then
    // destroys them together with the rest.
    if (--s_instances == 0 && !s_keep) ModelCacheFlush();
}
