/*
 * Implements the handle-based model API: linking models to attach points, queries on names,
 * bounds, textures and flags, opacity and effect changes, and reading and testing collision data.
 * Handle functions resolve their handle through one helper and then work on the shared instance,
 * its skeleton and its geometry. Linked children form a tree held by the attach points, and
 * opacity changes travel down it by recursion. Collision streams are opened as a chunk container
 * and copied into the caller's vectors. Ray queries instead use the collision meshes held by the
 * geometry, with the instance's placement pushed as the current matrix for the duration.
 */
#include "models/MdlApi.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Riff.h"
#include "graphics/core/GrTrans.h"
#include "graphics/texture/GrTexture.h"
#include "models/MdlEffect.h"
#include "models/MdlSeq.h"
#include "models/MdlTex.h"
#include "models/ModelApi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace IMdlApi {

constexpr u32 kMarkerKey = 0x64B0B3FA;

// The cast is unchecked: it relies on kModelHandleKey being used only for handles that refer to a
// ModelInstance. The result is a plain pointer and adds no reference here.
ModelInstance* Get(HModel model) {
    CRefObject* object = HandleGetObject(model, kModelHandleKey);
    KV_ASSERTM(object != nullptr, "MdlApi");
    return static_cast<ModelInstance*>(object);
}

// Several points may share a key. Linking and unlinking both go through this lookup, so a child is
// searched for on the same point it was put on, as long as the order of the list does not change.
ModelAttachPoint* FirstPoint(ModelInstance* inst, u32 key) {
    for (ModelAttachPoint& a : inst->attach)
        if (a.key == key) return &a;
    return nullptr;
}

// A permanent child that a spawn event made while the instance was built.
void SpawnLink(ModelInstance* parent, HModel child, u32 key) {
    ModelLink(parent, key, ModelFromHandle(child), 0);
}

// The flag exists only for its initialiser: the comma expression registers the hook during static
// initialisation and then yields true.
const bool s_spawnLinkInstalled = (MdlBuildSetSpawnLink(SpawnLink), true);

// Maps a stored kind to the one handed to callers, for example 0 to 12 and 3 to 4. A value of 5 or
// more clears ok and returns 0, so callers must test ok rather than the result.
u32 CollisionKind(u32 value, bool* ok) {
    static const u32 kKinds[5] = {12, 13, 14, 4, 8};
    *ok = value < 5;
    return *ok ? kKinds[value] : 0;
}

// The whole collision stream, opened as a container of type 2; null riff when
// it is not one.
struct CollisionFile {
    explicit CollisionFile(HFile file) {
        // The type is tested before opening, so data of another type leaves riff null while the
        // bytes are still freed by the destructor.
        u32 size = 0;
        data = FileRead(file, &size);
        this->file = file;
        if (data && RiffGetType(size, data) == 2) riff = RiffOpen(RIFF_IN_PLACE, size, data);
    }
    // Here file and data stay null, so the destructor frees no bytes. The caller keeps ownership
    // and must keep the bytes alive as long as this object, because the container is opened in
    // place.
    CollisionFile(u32 size, const void* bytes) {
        if (bytes && RiffGetType(size, bytes) == 2) riff = RiffOpen(RIFF_IN_PLACE, size, bytes);
    }
    ~CollisionFile() {
        // The container reads straight from data, so it has to be closed before the bytes are
        // freed.
        HandleClose(riff);
        if (file && data) FileFreeData(file, data);
    }
    HFile file = nullptr;
    const void* data = nullptr;
    HRiff riff = nullptr;
};

// Holds one chunk for the length of a scope. A null riff or a missing chunk leaves data null,
// which each reader tests first. It must be destroyed before the riff is closed.
struct Chunk {
    Chunk(HRiff riff, u32 id) : riff(riff), id(id) {
        if (riff) data = static_cast<const u8*>(RiffGetChunk(riff, id, &size));
    }
    ~Chunk() {
        if (data) RiffReleaseChunk(riff, id);
    }
    HRiff riff;
    u32 id, size = 0;
    const u8* data = nullptr;
};

// Each output is optional and each chunk is read on its own, so one that is missing or has another
// version does not stop the others. The vectors are appended to, never cleared, while the two flag
// words are reset to 0 first.
void ReadCollision(HRiff riff, u32* skeletonFlags, u32* modelFlags, std::vector<u8>* records,
                   std::vector<u8>* bounds) {
    if (skeletonFlags || modelFlags) {
        if (skeletonFlags) *skeletonFlags = 0;
        if (modelFlags) *modelFlags = 0;
        Chunk c(riff, 4012);
        if (c.data && c.size >= 12 && LeGet32(c.data) == 1) {
            if (skeletonFlags) *skeletonFlags = LeGet32(c.data + 8);
            if (modelFlags) *modelFlags = LeGet32(c.data + 4);
        }
    }
    if (records) {
        Chunk c(riff, 4004);
        if (c.data && c.size >= 8 && LeGet32(c.data) == 2) {
            // The count is widened to 64 bits so that the size test cannot wrap: 0x10000000
            // records of 16 bytes would come to 0 in 32 bits and pass.
            const u64 n = LeGet32(c.data + 4);
            if (8 + 16 * n <= c.size) records->insert(records->end(), c.data + 8, c.data + 8 + 16 * n);
        }
    }
    if (bounds) {
        Chunk c(riff, 4007);
        if (c.data && c.size >= 8 && LeGet32(c.data) == 1) {
            const u64 n = LeGet32(c.data + 4);
            // Stricter than the records above: the chunk must hold at least one entry and end
            // exactly after the last one, whereas records tolerate trailing bytes.
            if (n >= 1 && 8 + 16 * n == c.size) bounds->insert(bounds->end(), c.data + 8, c.data + 8 + 16 * n);
        }
    }
}

// The three outputs run in parallel: group k has kinds[k] and counts[k], and its 16-byte records
// follow those of the earlier groups in one flat array.
void ReadGroups(HRiff riff, std::vector<u32>* kinds, std::vector<u32>* counts, std::vector<u8>* records) {
    Chunk c(riff, 4011);
    if (!c.data || c.size < 8 || LeGet32(c.data) != 1) return;
    const u32 n = LeGet32(c.data + 4);
    u64 at = 8;
    for (u32 k = 0; k < n && at + 8 <= c.size; ++k) {
        bool ok = false;
        const u32 kind = CollisionKind(LeGet32(c.data + at), &ok);
        if (!ok) {
            // An unknown kind ends the list; the groups before it stay.
            LogPrintA(2, "MdlApi: collision group %u has unknown kind %u", k, LeGet32(c.data + at));
            return;
        }
        const u64 m = LeGet32(c.data + at + 4);
        const u64 available = (c.size - at - 8) / 16;
        // A group that claims too much is cut to what the chunk holds. With a size of 64 and a
        // first group claiming 5 records, (64 - 8 - 8) / 16 = 3 are taken.
        const u64 taken = std::min(m, available);
        kinds->push_back(kind);
        counts->push_back(u32(taken));
        records->insert(records->end(), c.data + at + 8, c.data + at + 8 + 16 * taken);
        // Advances by the claimed count, not the taken one, so a cut group pushes the offset past
        // the end and stops the loop. In the example above it reaches 96. The 64-bit offset keeps
        // this from wrapping.
        at += 8 + 16 * m;
    }
}

// Two values are kept per instance: the requested opacity and the current one. An instance without
// MDL_VALID is left unchanged and its children are not visited. An unchanged requested value stops
// the descent, while an unchanged current value still marks the instance and goes on to the
// children.
void Opacity(ModelInstance* inst, u32 value, u32 requested) {
    if (!(inst->flags & MDL_VALID)) return;
    if (requested) {
        if (value == inst->requestedOpacity) return;
        inst->requestedOpacity = value;
    } else if (value != inst->opacity) {
        const u32 old = inst->opacity;
        inst->opacity = value;
        // Materials are applied again only when the value leaves or reaches 255. Going from 255 to
        // 128 does so, while 128 to 64 only resends the colours.
        if (old == 255 || value == 255) ModelApplyMaterials(inst);
    }
    inst->flags |= MDL_DIRTY | MDL_RESEND_COLORS;
    for (ModelAttachPoint& a : inst->attach)
        for (ModelInstance* child : a.children)
            if (child->flags & MDL_FOLLOW_OPACITY) Opacity(child, value, requested);
}

// The collision queries run in world space: the model's placement is the
// current matrix while they run.
struct PlacedQuery {
    explicit PlacedQuery(ModelInstance* inst) {
        // The push must come before the placement is set, so that the pop in the destructor brings
        // back the caller's matrix on every return path.
        GrTransPush(GR_TRANS_MODEL);
        ModelSetPlacement(inst, 0);
    }
    ~PlacedQuery() { GrTransPop(GR_TRANS_MODEL, 1); }
};

}  // namespace IMdlApi

using namespace IMdlApi;

// A child can have one parent at a time, which MDL_LINKED records. All refusals happen before
// anything is changed, so a failed link leaves both models as they were. The parent's list holds a
// reference to the child until ModelUnlink releases it.
void ModelLink(ModelInstance* parent, u32 key, ModelInstance* child, u32 linkFlags) {
    if (child->flags & MDL_LINKED) {
        LogPrintA(2, "ModelLink(): Trying to link model that is already linked");
        return;
    }
    ModelAttachPoint* point = FirstPoint(parent, key);
    if (!point) {
        char16_t a[520], b[520];
        ModelFileShownName(parent->skeleton->name, a, 520);
        ModelFileShownName(child->skeleton->name, b, 520);
        LOG_KEYED(1, "Model %S missing link location %#x for model %S", a, key, b);
        return;
    }
    if ((linkFlags & MDL_LINK_UNTIL_FINISHED) && !(child->flags & MDL_VALID)) {
        char16_t b[520];
        ModelFileShownName(child->skeleton->name, b, 520);
        LogPrintA(2, "Model %S: invalid model file cannot be linked", b);
        // Refused whole: nothing of the link is made.
        return;
    }
    point->children.push_back(child);
    child->flags |= MDL_LINKED;
    u32 playFlags = 2;
    if (linkFlags & MDL_LINK_UNTIL_FINISHED) {
        child->flags |= MDL_UNTIL_FINISHED;
        // 6 is the default 2 plus MDL_STATE_ONCE, so a child linked until it finishes plays its
        // sequence a single time.
        playFlags = 6;
    }
    child->primary.flags = playFlags;
    ++parent->linkedCount;
    child->AddRef();
    if (linkFlags & MDL_LINK_SHOW_WHEN_DISABLED) child->flags |= MDL_SHOW_WHEN_DISABLED;
    if (!(linkFlags & MDL_LINK_OWN_OPACITY)) {
        child->flags |= MDL_FOLLOW_OPACITY;
        // MDL_FOLLOW_OPACITY covers later changes only, so the parent's present requested value is
        // handed over here.
        Opacity(child, parent->requestedOpacity, 1);
    }
    if (!(linkFlags & MDL_LINK_OWN_SEQUENCE)) {
        child->flags |= MDL_FOLLOW_SEQUENCE;
        // The child joins the sequence the parent is already playing, matched by id.
        // ModelPlaySequence takes a handle, so a temporary one is made for the call and closed
        // right after.
        if (parent->primary.sequence && child->skeleton && !child->skeleton->sequences.empty()) {
            HModel h = HandleCreate(child, "HModel", kModelHandleKey);
            ModelPlaySequence(h, parent->primary.sequence->id, playFlags);
            HandleClose(h);
        }
    }
    if (linkFlags & MDL_LINK_BY_POINT) child->flags |= MDL_PLACE_BY_POINT;
    if (!parent->geometry->parts.empty()) ModelAttachMeshEmitters(child, parent);
    parent->flags |= MDL_DIRTY;
    // Full detail is passed on at link time only. A child that already has it keeps it under a
    // parent that does not.
    if (parent->flags & MDL_FULL_DETAIL) child->flags |= MDL_FULL_DETAIL;
}

void ModelLinkByHandle(HModel parent, u32 key, HModel child, u32 linkFlags) {
    ModelInstance* p = Get(parent);
    ModelLink(p, key, Get(child), linkFlags);
}

// Does nothing unless the child is found on the first point with this key, so a wrong key or
// parent changes no state.
void ModelUnlink(ModelInstance* parent, u32 key, ModelInstance* child) {
    if (!(child->flags & MDL_LINKED)) return;
    ModelAttachPoint* point = FirstPoint(parent, key);
    if (!point) return;
    // The last child takes the place of the removed one, so the order is not kept: removing A from
    // A, B, C leaves C, B.
    auto at = std::find(point->children.begin(), point->children.end(), child);
    if (at == point->children.end()) return;
    ModelAttachMeshEmitters(child, nullptr);
    *at = point->children.back();
    point->children.pop_back();
    child->flags &= ~(u32(MDL_LINKED) | MDL_UNTIL_FINISHED | MDL_PLACE_BY_POINT | MDL_FOLLOW_SEQUENCE | MDL_FOLLOW_OPACITY);
    child->flags |= MDL_DIRTY;
    --parent->linkedCount;
    // Gives back the reference taken by ModelLink. It comes last because it may be the final one,
    // after which child must not be touched.
    child->Release();
}

void ModelUnlinkPoint(HModel parent, u32 key, HModel child) {
    ModelInstance* p = Get(parent);
    ModelUnlink(p, key, Get(child));
}

// Appends one entry for every point with the key, so the caller clears the vectors if needed.
// Before the first pose the points have no world places yet, and each match answers with the
// instance's own position and forward direction.
void ModelGetAttachPoints(HModel model, u32 key, std::vector<Vec3>* positions, std::vector<Vec3>* directions) {
    ModelInstance* inst = Get(model);
    if (!(inst->flags & MDL_VALID)) return;
    const bool posed = (inst->flags & MDL_POSED) != 0;
    for (const ModelAttachPoint& a : inst->attach) {
        if (a.key != key) continue;
        const float* p = posed ? a.position : inst->position;
        const float* d = posed ? a.direction : inst->forward;
        positions->push_back({p[0], p[1], p[2]});
        if (directions) directions->push_back({d[0], d[1], d[2]});
    }
}

void ModelGetAttachKeys(HModel model, std::vector<u32>* keys) {
    ModelInstance* inst = Get(model);
    keys->reserve(keys->size() + inst->attach.size());
    for (const ModelAttachPoint& a : inst->attach) keys->push_back(a.key);
}

u32 ModelGetLinkKey(HModel model) {
    return Get(model)->skeleton->linkKey;
}

// Answers only for mode 2 and only when exactly one point carries the marker key. With none or
// several it returns 0 and leaves both outputs untouched.
u32 ModelGetMarkerPoint(HModel model, u32 mode, float* position, float* value) {
    KV_ASSERTM(position && value, "MdlApi");
    if (mode != 2) return 0;
    std::vector<Vec3> points;
    ModelGetAttachPoints(model, kMarkerKey, &points, nullptr);
    if (points.size() != 1) return 0;
    position[0] = points[0].x, position[1] = points[0].y, position[2] = points[0].z;
    *value = Get(model)->skeleton->bounds[2][0];
    return 1;
}

u32 ModelIsReady(HModel model) {
    return (Get(model)->flags & MDL_VALID) ? 1 : 0;
}

u32 ModelIsPosed(HModel model) {
    return (Get(model)->flags & MDL_POSED) ? 1 : 0;
}

void ModelGetFileName(HModel model, u32 size, char16_t* out) {
    KV_ASSERTM(out && size, "MdlApi");
    const std::u16string& name = Get(model)->skeleton->name;
    // One place is kept for the terminator, so a longer name is cut to size - 1 characters.
    const size_t n = std::min<size_t>(name.size(), size - 1);
    std::copy(name.begin(), name.begin() + std::ptrdiff_t(n), out);
    out[n] = 0;
}

u32 ModelGetFileFlags(HModel model) {
    return Get(model)->geometry->modelFlags;
}

u32 ModelGetDataFlags(HModel model) {
    const ModelGeometry* g = Get(model)->geometry;
    return g ? g->flags : 0;
}

u32 ModelGetSkeletonFlags(HModel model) {
    return Get(model)->skeleton->flagsWord;
}

// A stored factor of 0 counts as not set and reads as 1, so callers can multiply by the result.
float ModelGetHeaderFactor(HModel model) {
    const float f = Get(model)->skeleton->factor;
    return f == 0 ? 1.0f : f;
}

void ModelGetBounds(HModel model, u32 set, float* radius, float* first, float* second) {
    KV_ASSERTM(set <= 2, "MdlApi");
    const float* b = Get(model)->skeleton->bounds[set];
    if (radius) *radius = b[0];
    if (first) *first = b[1];
    if (second) *second = b[2];
}

// The names are pointers into the skeleton's own strings, not copies, so they must not be used
// after the skeleton is gone.
void ModelGetSoundNames(HModel model, u32 key, std::vector<const char16_t*>* names) {
    KV_ASSERTM(names != nullptr, "MdlApi");
    const ModelSkeleton* s = Get(model)->skeleton;
    const u32 n = s->layout.count[kSkSounds];
    // The section holds n entries of 22 bytes and then the 12-byte points, so the point count
    // comes from what is left. With n = 2 and 80 bytes, (80 - 44) / 12 = 3 points. A section too
    // short for its entries gives 0.
    const u32 m = s->layout.size[kSkSounds] >= 22 * u64(n) ? u32((s->layout.size[kSkSounds] - 22 * u64(n)) / 12) : 0;
    if (!m || !s->soundEvents) return;
    // Points {key, sound-name index, value}, sorted by key.
    const u8* points = s->soundEvents + 22 * u64(n);
    // A lower-bound search: lo ends on the first point whose key is not below the wanted one, so
    // the loop after it meets all points with an equal key.
    u32 lo = 0, hi = m;
    while (lo < hi) {
        const u32 mid = (lo + hi) / 2;
        if (LeGet32(points + 12 * u64(mid)) < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (u32 k = lo; k < m && LeGet32(points + 12 * u64(k)) == key; ++k) {
        const u32 index = LeGet32(points + 12 * u64(k) + 4);
        // An index beyond the name table is skipped, and the remaining points are still read.
        if (index < s->soundNames.size()) names->push_back(s->soundNames[index].c_str());
    }
}

// Both results are duplicated handles that the caller has to close, or null when the slot is
// empty.
void ModelGetTexture(HModel model, u32 slot, HGrTexture* texture, HGrTexture* companion) {
    KV_ASSERTM(slot <= 5, "MdlApi");
    ModelInstance* inst = Get(model);
    if (texture) *texture = inst->textures[slot] ? HandleDuplicate(inst->textures[slot]) : nullptr;
    if (companion) {
        HGrTexture c = inst->geometry->tex ? inst->geometry->tex->companions[slot] : nullptr;
        *companion = c ? HandleDuplicate(c) : nullptr;
    }
}

// Copies the geometry's texture for this slot over the instance's own. Nothing happens if either
// is absent.
void ModelReloadTexture(HModel model, u32 slot) {
    KV_ASSERTM(slot <= 5, "MdlApi");
    ModelInstance* inst = Get(model);
    HGrTexture source = inst->geometry->tex ? inst->geometry->tex->slots[slot] : nullptr;
    if (!inst->textures[slot] || !source) return;
    const s32 origin[2] = {0, 0};
    GrTextureBltAll(inst->textures[slot], origin, source, 0);
}

void ModelSetTexture(HModel model, u32 slot, HGrTexture texture) {
    KV_ASSERTM(slot <= 5, "MdlApi");
    ModelSlotTextureReplace(Get(model), slot, texture);
}

// Keeps the low byte, so 256 becomes 0, whereas ModelSetOpacity clamps 256 to 255.
void ModelSetInstanceOpacity(ModelInstance* inst, u32 value, u32 requested) {
    Opacity(inst, value & 0xFF, requested);
}

void ModelSetOpacity(HModel model, u32 opacity) {
    Opacity(Get(model), std::min<u32>(opacity, 255), 1);
}

void ModelAddEffect(HModel model, u32 effect) {
    ModelEffectAdd(Get(model), effect);
}

void ModelRemoveEffect(HModel model, u32 effect) {
    ModelEffectRemove(Get(model), effect);
}

// Reads four floats. They are stored even while the instance is not valid, but flags and colours
// are touched only once it is.
void ModelSetEffectParam(HModel model, u32 index, const float* values) {
    KV_ASSERTM(values, "MdlApi");
    // The index comes from game data.
    if (index > 3) {
        LogPrintA(2, "ModelSetEffectParam: parameter %u ignored", index);
        return;
    }
    ModelInstance* inst = Get(model);
    std::copy(values, values + 4, inst->effectParams[index]);
    if (!(inst->flags & MDL_VALID)) return;
    if (index == 0 && (inst->flags & 0x1000)) ModelEffectColorApply(inst);
    if (index == 3) inst->flags |= MDL_RESEND_COLORS;
}

void ModelSetRenderParam(HModel model, u32 layer) {
    KV_ASSERTM(layer <= 31, "MdlApi");
    ModelInstance* inst = Get(model);
    if (inst->model) GrModelSetLayer(inst->model, layer);
    if (inst->overlay) GrModelSetLayer(inst->overlay, layer);
}

void ModelSetFadeDistance(HModel model, float distance) {
    ModelInstance* inst = Get(model);
    if (!(inst->skeleton->flags & 0x01) || !(inst->flags & MDL_VALID)) return;
    if (distance == 0) distance = inst->skeleton->impostorDistance;
    // The square keeps the sign of the distance: 30 gives 900 and -30 gives -900.
    inst->impostorDistance = distance * std::fabs(distance);
    // An infinite distance turns the impostor off. Any other distance turns it on only if the
    // instance has an impostor slot.
    if (distance >= std::numeric_limits<float>::infinity()) {
        inst->flags &= ~MDL_IMPOSTOR;
        inst->flags |= MDL_DIRTY;
    } else if (inst->impostorSlot) {
        inst->flags |= MDL_IMPOSTOR;
    }
}

void ModelReadCollision(HFile file, u32* skeletonFlags, u32* modelFlags, std::vector<u8>* records,
                        std::vector<u8>* bounds) {
    CollisionFile f(file);
    ReadCollision(f.riff, skeletonFlags, modelFlags, records, bounds);
}

void ModelReadCollisionGroups(HFile file, std::vector<u32>* kinds, std::vector<u32>* counts,
                              std::vector<u8>* records) {
    KV_ASSERTM(kinds && counts && records, "MdlApi");
    CollisionFile f(file);
    ReadGroups(f.riff, kinds, counts, records);
}

void ModelParseCollision(u32 size, const void* data, u32* skeletonFlags, u32* modelFlags, std::vector<u8>* records,
                         std::vector<u8>* bounds, std::vector<u32>* kinds, std::vector<u32>* counts,
                         std::vector<u8>* groups) {
    CollisionFile f(size, data);
    ReadCollision(f.riff, skeletonFlags, modelFlags, records, bounds);
    // Groups are read only when all three vectors are given; otherwise the ones that were passed
    // stay untouched.
    if (kinds && counts && groups) ReadGroups(f.riff, kinds, counts, groups);
}

// geoset counts from 1. On a miss, or for a mesh the model lacks, the result is 0 and height is
// not written.
u32 ModelGetGroundHeight(HModel model, const float* position, u32 geoset, u32 flags, float* height) {
    (void)flags;
    KV_ASSERTM(geoset >= 1 && height, "MdlApi");
    ModelInstance* inst = Get(model);
    const auto& meshes = inst->geometry->collisionGeosets.handles;
    if (geoset > meshes.size()) return 0;
    // The ray starts 12000 below the position on the z axis and runs towards rising z. For a
    // position at z = 50 it starts at -11950, and a hit after 11960 gives a height of 10.
    const float origin[3] = {position[0], position[1], position[2] - 12000}, down[3] = {0, 0, 1};
    PlacedQuery placed(inst);
    float distance = std::numeric_limits<float>::infinity();
    if (!GrGeosetIntersect(meshes[geoset - 1], origin, down, 0, &distance)) return 0;
    *height = position[2] - 12000 + distance;
    return 1;
}

// Meshes are tried in list order and the first one hit answers, so a later mesh may be nearer.
// geoset is the index plus 1, with 0 for no hit.
u32 ModelRayTestCollision(HModel model, const float* origin, const float* direction, u32 flags, float* distance,
                          u32* geoset) {
    (void)flags;
    KV_ASSERTM(distance && geoset, "MdlApi");
    ModelInstance* inst = Get(model);
    PlacedQuery placed(inst);
    const auto& meshes = inst->geometry->collisionGeosets.handles;
    for (u32 k = 0; k < meshes.size(); ++k) {
        // Works on a copy, so the caller's distance changes only on a hit.
        float at = *distance;
        if (GrGeosetIntersect(meshes[k], origin, direction, 0, &at)) {
            *distance = at;
            *geoset = k + 1;
            return 1;
        }
    }
    *geoset = 0;
    return 0;
}

// The outline and hash are kept by the caller between calls: pass back the values from the last
// call so that an unchanged result can be recognised. The outline handle belongs to this
// function's slot, which closes the old one before storing a new one.
void ModelBuildCollisionOutline(HModel model, const float* position, u32 geoset, u32 flags, HGrGeoset* outline,
                                u32* hash, u32* changed) {
    (void)flags;
    KV_ASSERTM(position && outline && hash && changed && geoset >= 1, "MdlApi");
    ModelInstance* inst = Get(model);
    const auto& meshes = inst->geometry->collisionGeosets.handles;
    const float origin[3] = {position[0], position[1], position[2] - 12000}, down[3] = {0, 0, 1};
    TArray<float> found;
    // The index comes from a map's path data and the meshes from the model's
    // file (or are not read yet): a mesh the model lacks outlines nothing.
    if (geoset - 1 < meshes.size()) {
        // The inner block ends the placed query as soon as the triangles are collected. The points
        // found are then moved by the placement matrix in a separate step.
        PlacedQuery placed(inst);
        GrGeosetCollectTriangles(meshes[geoset - 1], origin, down, 0, &found);
    }
    GrMatrix m;
    ModelPlacementMatrix(inst, &m);
    // Indices are 16 bits wide, hence the cap. 65535 is 3 times 21845, so the cut falls between
    // triangles and never inside one.
    const u32 n = std::min<u32>(found.Count() / 3, 65535);
    std::vector<float> points(3 * u64(n));
    u32 h = n;
    for (u32 k = 0; k < n; ++k) {
        const Vec3 w = GrMatrixTransformPoint(&m, {found[3 * k], found[3 * k + 1], found[3 * k + 2]});
        points[3 * k] = w.x, points[3 * k + 1] = w.y, points[3 * k + 2] = w.z;
        u32 x, y, z;
        std::memcpy(&x, &w.x, 4), std::memcpy(&y, &w.y, 4), std::memcpy(&z, &w.z, 4);
        // The hash mixes the raw bits of the transformed points, so moving the model changes the
        // outline's hash even when the same triangles are found.
        h = z ^ (h << 4) ^ x ^ y;
    }
    // A matching hash is enough only if an outline exists or none is needed. With no points h
    // stays 0, the value stored for an empty result, so repeated empty results report no change.
    if (h == *hash && (*outline || !n)) {
        *changed = 0;
        return;
    }
    HandleClose(*outline);
    *outline = nullptr;
    if (n) {
        std::vector<u16> indices(n);
        for (u32 k = 0; k < n; ++k) indices[k] = u16(k);
        *outline = GrGeosetCreate(n, GR_FVF_POSITION, points.data(), n, indices.data(), 0);
        *hash = h;
    } else {
        *hash = 0;
    }
    *changed = 1;
}
