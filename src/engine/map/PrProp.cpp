/*
 * Keeps a map's props and the state that outlives their models. Props are built from expanded
 * stream records into a pool, reached by index, and entered in a spatial partition unless they are
 * global. Each view update queries that partition to refill two visible lists, and the animation
 * pass creates models for listed props that lack one. Setters store their value on the prop and
 * apply it at once if a model exists; otherwise model creation applies it later. The partition,
 * lists and index all hold plain pointers into the pool, so its elements must not move.
 */
#include "engine/map/PrProp.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Str.h"
#include "engine/map/CubeMapApi.h"
#include "engine/map/MapVis.h"
#include "engine/map/PathApi.h"
#include "graphics/d3d9/PostProcManager.h"
#include "graphics/texture/GrTexture.h"
#include "models/MdlApi.h"
#include "models/MdlOverlay.h"
#include "models/MdlSeq.h"
#include "models/MdlTex.h"

#include <cmath>
#include <cstring>
#include <limits>

using IProps::Prop;

namespace {

// Shared by all layers and raised before each creation, so failed attempts count too.
u32 s_modelCreates = 0;
HHandle (*s_postSource)() = nullptr;

Prop* At(const Props* props, u32 index) {
    KV_ASSERT(props);
    KV_ASSERTM(index < props->props.size(), "Props: no such prop");
    return props->props[index];
}

// XOR ignores order, so the same five values in another order give the same word. A match is
// therefore only a hint, and the caller still compares the values.
u32 CheckWord(const float v[5]) {
    u32 check = 0;
    for (int i = 0; i < 5; ++i) {
        u32 w;
        std::memcpy(&w, &v[i], 4);
        check ^= w;
    }
    return check;
}

// The slot the prop's recolouring works on: 2, else 1, else 0 (none).
u32 FreshTexture(Prop* prop, HGrTexture* texture) {
    *texture = nullptr;
    HGrTexture companion = nullptr;
    u32 slot = 2;
    ModelGetTexture(prop->handle, 2, texture, &companion);
    HandleClose(companion);
    if (!*texture) {
        slot = 1;
        ModelGetTexture(prop->handle, 1, texture, &companion);
        HandleClose(companion);
    }
    if (!*texture) return 0;
    // The first reference is dropped before the reload and the texture fetched again, so the
    // caller works on the reloaded one. The caller owns the returned handle and must close it.
    HandleClose(*texture);
    ModelReloadTexture(prop->handle, slot);
    *texture = nullptr;
    ModelGetTexture(prop->handle, slot, texture, &companion);
    HandleClose(companion);
    return *texture ? slot : 0;
}

void ApplyColourAdjust(Props* props, Prop* prop) {
    HGrTexture texture = nullptr;
    if (!FreshTexture(prop, &texture)) return;
    // Index 0 means no adjustment, and then the reload alone is the whole effect.
    if (prop->colourAdjust) {
        KV_ASSERT(prop->colourAdjust < props->colours.size());
        const float* v = props->colours[prop->colourAdjust].values;
        GrTextureAdjust(texture, v[0], v[1], v[2], v[3], v[4]);
    }
    HandleClose(texture);
}

void ApplyTextureCallback(Props* props, Prop* prop) {
    HGrTexture texture = nullptr;
    u32 slot = FreshTexture(prop, &texture);
    if (!slot) return;
    // With the callback cleared, the reload has already happened, so nothing more is applied to
    // the texture. The last argument tells the callback whether slot 2 was used.
    if (prop->textureCallback) {
        const PropTextureCallback& cb = props->callbacks[prop->textureCallback];
        if (cb.proc) cb.proc(texture, cb.user, slot == 2 ? 1u : 0u);
    }
    HandleClose(texture);
}

// View 6 shows no overlay and doubles as the previous view for a new model. Only view 5 changes
// the display mode, so leaving it is the one case that needs undoing.
void ApplyDebugView(Prop* prop, u32 view, u32 previous) {
    KV_ASSERTM(view <= 6, "Props: no such debug view");
    HModel m = prop->handle;
    if (previous == 5) ModelSetDisplayMode(m, 0);
    u32 f = prop->flags;
    switch (view) {
    case 0: ModelSetDebugOverlay(m, (f & PROP_NO_MODEL_OUTLINE) ? 0 : 2); break;
    case 1: ModelSetDebugOverlay(m, (f & PROP_DEBUG_MARK) ? 0 : 1); break;
    case 2: ModelSetDebugOverlay(m, (f & (PROP_NO_MODEL_OUTLINE | PROP_DEBUG_MARK)) ? 0 : 3); break;
    case 3: ModelSetDebugOverlay(m, 9); break;
    case 4: ModelSetDebugOverlay(m, 10); break;
    case 5:
        ModelSetDisplayMode(m, 2);
        ModelSetDebugOverlay(m, 0);
        break;
    default: ModelSetDebugOverlay(m, 0); break;
    }
}

// Called once with an estimated radius when the prop is created, and again with the measured one
// once its model exists.
void Tag(Props* props, Prop* prop, float radius) {
    PartitionUpdateCircle(&props->partition, prop, prop->position.x, prop->position.y, radius);
}

}  // namespace

namespace IProps {

// Hash and equality must treat names alike, or equal names could land in different buckets and get
// separate records.
size_t NameHash::operator()(const std::u16string& s) const {
    return StrHashIW(s.c_str());
}
bool NameEqual::operator()(const std::u16string& a, const std::u16string& b) const {
    return StrCmpIW(a.c_str(), b.c_str()) == 0;
}

// The names lie back to back and an empty one ends the table: "a", "bc" and the end give two
// pointers, to characters 0 and 2. The pointers refer to the caller's block.
void NameOffsets(const char16_t* names, std::vector<const char16_t*>* out) {
    out->clear();
    if (!names) return;
    for (const char16_t* n = names; *n; n += StrLenW(n) + 1) out->push_back(n);
}

Prop* PrPropCreate(Props* props, u32 index, const char16_t* modelName, const u8* record) {
    KV_ASSERT(props && modelName && record);
    // This address is kept in the index, the lists and the partition, so the pool must keep its
    // elements in place.
    Prop* prop = &props->pool.emplace_back();
    prop->index = index;
    prop->position = {IPath::GetF(record + 2), IPath::GetF(record + 6), IPath::GetF(record + 10)};
    prop->up = {IPath::GetF(record + 0x0E), IPath::GetF(record + 0x12), IPath::GetF(record + 0x16)};
    prop->forward = {IPath::GetF(record + 0x1A), IPath::GetF(record + 0x1E), IPath::GetF(record + 0x22)};
    prop->scale = IPath::GetF(record + 0x26);
    // Props with the same model name share one record. It is held by pointer, so its address stays
    // valid as the map grows.
    auto& slot = props->models[modelName];
    if (!slot) {
        slot = std::make_unique<PropModelRecord>();
        slot->name = modelName;
    }
    prop->model = slot.get();
    prop->flags = record[0x2E];
    float radius = IPath::GetF(record + 0x2A);
    // With no radius in the record, a radius already measured for this model is scaled, or else
    // 200 is used. PropCreateModel corrects the entry later.
    if (radius == 0.0f) radius = prop->model->radius != 0.0f ? prop->model->radius * prop->scale : 200.0f;
    if (props->props.size() <= index) props->props.resize(index + 1, nullptr);
    props->props[index] = prop;
    if (prop->flags & PROP_GLOBAL) props->globals.push_back(prop);
    else Tag(props, prop, radius);
    return prop;
}

// Requires a prop without a model. If creation fails the handle stays null, so the next animation
// pass that lists the prop tries again.
void PropCreateModel(Props* props, Prop* prop) {
    KV_ASSERT(prop->model);
    HGrTexture textures[6] = {};
    if (!prop->texture.empty()) textures[3] = GrTextureLoad(prop->texture.c_str(), 0);
    if (prop->flags & PROP_CUBE_MAP) {
        const float p[3] = {prop->position.x, prop->position.y, prop->position.z};
        HHandle cube = props->map ? MapCubeMapTextureAt(props->map, p) : nullptr;
        // Borrowed handles are duplicated, because the loop after creation closes all the texture
        // slots.
        textures[4] = cube ? HandleDuplicate(cube) : nullptr;
    }
    if (prop->flags & PROP_POST_TEXTURE) {
        HHandle post = PropsPostTexture();
        textures[5] = post ? HandleDuplicate(post) : nullptr;
    }
    const float position[3] = {prop->position.x, prop->position.y, prop->position.z};
    ++s_modelCreates;
    // The shift moves flag bit 8 to 0x40 in the creation flags.
    prop->handle = ModelCreate(prop->model->name.c_str(), position, (prop->flags & 8) << 3, textures);
    for (HGrTexture t : textures) HandleClose(t);
    if (!prop->handle) return;
    // Replays the last requested sequence, which may have been set before the model existed.
    ModelPlaySequence(prop->handle, prop->sequence, prop->sequenceFlags);
    // A texture callback takes precedence, and a colour adjustment is then not applied.
    if (prop->textureCallback) ApplyTextureCallback(props, prop);
    else if (prop->colourAdjust) ApplyColourAdjust(props, prop);
    if (prop->flags & (PROP_GLOBAL | PROP_HAS_ID))
        ModelSetFadeDistance(prop->handle, std::numeric_limits<float>::infinity());
    ApplyDebugView(prop, props->debugView, 6);
    PropModelRecord* rec = prop->model;
    // The first instance of a model fills the shared record. Bit 1 marks the bounds as read, and
    // bit 2 exempts the model from occlusion fading. This must come before the partition update
    // below, which needs the radius.
    if (!(rec->flags & 1)) {
        rec->flags |= 1;
        ModelGetBounds(prop->handle, 0, &rec->radius, &rec->first, &rec->second);
        if (ModelGetFileFlags(prop->handle) & 0x40) rec->flags |= 2;
    }
    const float forward[3] = {prop->forward.x, prop->forward.y, prop->forward.z};
    const float up[3] = {prop->up.x, prop->up.y, prop->up.z};
    ModelSetPositionUp(prop->handle, position, forward, up);
    if (prop->scale != 1.0f) ModelSetScale(prop->handle, prop->scale);
    // Global props stay out of the partition: they are listed every frame anyway.
    if (!(prop->flags & PROP_GLOBAL)) Tag(props, prop, rec->radius * prop->scale);
    ModelSetRenderParam(prop->handle, 3);
}

}  // namespace IProps

Props* PropsCreate(const float rect[4]) {
    KV_ASSERT(rect);
    Props* props = new Props;
    PartitionInit(&props->partition);
    // Tells the partition where its own record sits inside a Prop.
    props->partition.recordOffset = u32(offsetof(Prop, cells));
    PartitionCreate(&props->partition, rect, 16);
    return props;
}

void PropsDestroy(Props* props) {
    KV_ASSERTM(props, "PropsDestroy: no layer");
    // Models are closed first, then the partition is torn down while the props it links to still
    // exist.
    for (Prop& prop : props->pool) HandleClose(prop.handle);
    PartitionDestroy(&props->partition);
    delete props;
}

// The layer does not own the map. It is read when a model is created, so changing it leaves the
// cube map textures of existing models as they are.
void PropsSetMap(Props* props, MapContext* map) {
    KV_ASSERT(props);
    props->map = map;
}

void PropsUpdateView(Props* props, const Vec3& camera, const Vec3& target, float viewDistance) {
    KV_ASSERT(props);
    props->camera = camera;
    Vec3Sub(props->delta, target, camera);
    props->distance = std::sqrt(Vec3LengthSq(props->delta));
    // A camera on its target keeps the previous direction.
    if (props->distance > 0.0f) Vec3Scale(props->unit, props->delta, 1.0f / props->distance);
    Partition* part = &props->partition;
    float reach = viewDistance < kPropsViewReach ? viewDistance : kPropsViewReach;
    // Turns a negative view distance into zero reach.
    if (!(reach > 0.0f)) reach = 0.0f;
    // Rounding up keeps partly reached cells: a reach of 100 with cells of 64 gives 2.
    part->viewCells = u32(std::ceil(reach * part->inverseCell));
    props->listA.clear();
    props->listB.clear();
    PartitionQueryVisible(part, {camera.x, camera.y}, MapTableLookup(0, part->level),
                          MapTableLookup(1, part->level));
    // A prop can lie in several cells. The new visit number, stamped separately for each list,
    // keeps it from being added twice to the same one.
    ++props->visit;
    for (PartitionCell* cell : part->result) {
        for (IPartition::Tag* tag = cell->first; tag; tag = tag->cellNext) {
            Prop* prop = static_cast<Prop*>(tag->object);
            if ((cell->marks & 1) && prop->cells.words[0] != props->visit) {
                prop->cells.words[0] = props->visit;
                props->listA.push_back(prop);
            }
            if ((cell->marks & 2) && prop->cells.words[1] != props->visit) {
                prop->cells.words[1] = props->visit;
                props->listB.push_back(prop);
            }
        }
    }
    // Globals are in no cell, so adding them here cannot duplicate a partition result.
    for (Prop* prop : props->globals) props->listA.push_back(prop);
    for (Prop* prop : props->globals) props->listB.push_back(prop);
}

// Props already faded are not reset at once; UpdateOpacity sees them as clear and brings them back
// at its usual pace.
void PropsSetFadeEnabled(Props* props, u32 enabled) {
    KV_ASSERT(props);
    props->fadeDisabled = enabled == 0;
}

// Returns the prop's index, or 0xFFFFFFFF for an unknown id.
u32 PropsFindById(const Props* props, u32 id) {
    KV_ASSERT(props);
    auto it = props->idIndex.find(id);
    return it == props->idIndex.end() ? 0xFFFFFFFFu : props->ids[it->second].index;
}

void PropsPlaySequence(Props* props, u32 index, u32 sequence, u32 flags) {
    Prop* prop = At(props, index);
    prop->sequence = sequence;
    prop->sequenceFlags = flags;
    if (prop->handle) ModelPlaySequence(prop->handle, sequence, flags);
}

void PropsReloadTexture(Props* props, u32 index, u32 slot) {
    Prop* prop = At(props, index);
    if (prop->handle) ModelReloadTexture(prop->handle, slot);
}

void PropsSetColourAdjust(Props* props, u32 index, const float values[5]) {
    Prop* prop = At(props, index);
    KV_ASSERT(values);
    u32 check = CheckWord(values);
    u32 found = 0;
    // Equal adjustments share one entry. The search starts at 1 because index 0 means none, so
    // entry 0 must already exist before the first one is added.
    for (u32 k = 1; k < props->colours.size() && !found; ++k) {
        const PropColourAdjust& c = props->colours[k];
        if (c.check != check) continue;
        bool same = true;
        for (int i = 0; i < 5; ++i) same = same && c.values[i] == values[i];
        if (same) found = k;
    }
    if (!found) {
        PropColourAdjust c;
        c.check = check;
        std::memcpy(c.values, values, sizeof c.values);
        found = u32(props->colours.size());
        props->colours.push_back(c);
    }
    // Setting the same values again skips the texture reload.
    bool changed = prop->colourAdjust != found;
    prop->colourAdjust = u16(found);
    if (changed && prop->handle) ApplyColourAdjust(props, prop);
}

void PropsSetTextureCallback(Props* props, u32 index, u32 user, PropTextureProc proc) {
    Prop* prop = At(props, index);
    u32 found = 0;
    // User 0 clears the callback. Other values are the key on their own: a known user reuses its
    // entry along with the procedure first stored there.
    if (user) {
        for (u32 k = 1; k < props->callbacks.size() && !found; ++k)
            if (props->callbacks[k].user == user) found = k;
        if (!found) {
            found = u32(props->callbacks.size());
            props->callbacks.push_back({user, proc});
        }
    }
    prop->textureCallback = u16(found);
    // Unlike the colour adjustment, this runs even when the index is unchanged, so repeating the
    // call runs the callback on the texture again.
    if (prop->handle) ApplyTextureCallback(props, prop);
}

// Without a model the result is 0 and the output height is 0. Callers count surfaces from 0, and
// the model call is given one more.
u32 PropsQueryAltitude(Props* props, u32 index, u32 surface, const float point[3], u32 flags, float* out) {
    KV_ASSERTM(out, "PropsQueryAltitude: no output");
    Prop* prop = At(props, index);
    *out = 0.0f;
    if (!prop->handle) return 0;
    return ModelGetGroundHeight(prop->handle, point, surface + 1, flags, out);
}

u32 PropsGetCount(const Props* props) {
    KV_ASSERT(props);
    return u32(props->props.size());
}

// Null until the prop has a model, even though the name is already known.
const char16_t* PropsGetModelName(const Props* props, u32 index) {
    Prop* prop = At(props, index);
    return prop->handle ? prop->model->name.c_str() : nullptr;
}

// The caller receives its own handle and must close it.
HModel PropsGetModel(const Props* props, u32 index) {
    Prop* prop = At(props, index);
    return prop->handle ? HandleDuplicate(prop->handle) : nullptr;
}

// Appends one record per prop in index order. The name pointers belong to the layer and end with
// it; props without an id get 0xFFFFFFFF.
void PropsExportSight(const Props* props, std::vector<PropSightRecord>* out) {
    KV_ASSERT(props && out);
    for (const Prop* p : props->props) {
        PropSightRecord r;
        r.modelName = p->model->name.c_str();
        const Vec3* v[3] = {&p->position, &p->forward, &p->up};
        float* o[3] = {r.position, r.forward, r.up};
        for (int i = 0; i < 3; ++i) {
            o[i][0] = v[i]->x;
            o[i][1] = v[i]->y;
            o[i][2] = v[i]->z;
        }
        r.scale = p->scale;
        r.propId = p->id ? p->id->id : 0xFFFFFFFFu;
        r.flags = p->flags;
        out->push_back(r);
    }
}

const u16* PropsGetPathIndices(const Props* props, u32* count) {
    KV_ASSERT(props && count);
    *count = u32(props->pathIndices.size());
    return props->pathIndices.data();
}

// Appends to both arrays without clearing them first.
void PropsGetPathData(const Props* props, TArray<u8>* records, TArray<Vec2>* points) {
    KV_ASSERT(props && records && points);
    for (u8 b : props->pathRecords) records->Add(b);
    for (const Vec2& p : props->pathPoints) points->Add(p);
}

void PropsCycleDebugView(Props* props) {
    KV_ASSERT(props);
    KV_ASSERTM(props->debugView <= 6, "Props: no such debug view");
    u32 previous = props->debugView;
    // Steps through 0 to 6 and back to 0. Models created later take the stored view in
    // PropCreateModel.
    props->debugView = previous == 6 ? 0 : previous + 1;
    for (Prop* prop : props->props)
        if (prop->handle) ApplyDebugView(prop, props->debugView, previous);
}

u32 PropsModelCreateCount() {
    return s_modelCreates;
}

std::vector<u32> PropsVisibleList(const Props* props, u32 list) {
    std::vector<u32> out;
    for (const Prop* p : list ? props->listB : props->listA) out.push_back(p->index);
    return out;
}

float PropsGetOpacity(const Props* props, u32 index) {
    return At(props, index)->opacity;
}

void PropsGetSequence(const Props* props, u32 index, u32* sequence, u32* flags) {
    const Prop* p = At(props, index);
    *sequence = p->sequence;
    *flags = p->sequenceFlags;
}

u32 PropsGetDebugView(const Props* props) {
    return props->debugView;
}

u32 PropsGetColourAdjustIndex(const Props* props, u32 index) {
    return At(props, index)->colourAdjust;
}

u32 PropsGetTextureCallbackIndex(const Props* props, u32 index) {
    return At(props, index)->textureCallback;
}

u32 PropsGetFlags(const Props* props, u32 index) {
    return At(props, index)->flags;
}

void PropsGetCells(const Props* props, u32 index, u32 out[4]) {
    const Prop* p = At(props, index);
    for (int i = 0; i < 4; ++i) out[i] = p->cells.range[i];
}

const char16_t* PropsGetTextureName(const Props* props, u32 index) {
    const Prop* p = At(props, index);
    return p->texture.empty() ? nullptr : p->texture.c_str();
}

// The points are absolute x and y pairs in the layer's shared array, so the pointer is valid only
// while the layer lives.
u32 PropsGetOutline(const Props* props, u32 index, const Vec2** points) {
    const Prop* p = At(props, index);
    *points = p->pointCount ? props->points.data() + p->pointStart : nullptr;
    return p->pointCount;
}

void PropsGetPlacement(const Props* props, u32 index, Vec3* position, Vec3* forward, Vec3* up, float* scale) {
    const Prop* p = At(props, index);
    *position = p->position;
    *forward = p->forward;
    *up = p->up;
    *scale = p->scale;
}

// The result is borrowed. RefreshPostTexture compares it on every animation pass, so a changed
// source reaches existing models then.
HHandle PropsPostTexture() {
    return s_postSource ? s_postSource() : PostProcTarget(3);
}

// Applies to all layers; passing null restores the default target.
void PropsSetPostTextureSource(HHandle (*source)()) {
    s_postSource = source;
}
