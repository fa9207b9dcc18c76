/*
 * Lays textured, animated shapes over the terrain or a prop. The setters store values, and those
 * that change the shape or placement raise the rebuild flag; MapOverlaysDraw then makes geometry
 * and model in Rebuild, moves the textures in Animate and adds the model to the caller's list. The
 * handle owns an overlay, while the map's set only lists it: the destructor takes it off the list,
 * and destroying the set detaches the overlays still there. A detached overlay keeps its settings
 * but gets no material.
 */
#include "engine/map/MapOverlay.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "engine/map/Map.h"
#include "engine/map/MapData.h"
#include "engine/map/PathApi.h"
#include "engine/map/PropsApi.h"
#include "graphics/core/GrMatrix.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"
#include "graphics/material/GrMaterial.h"
#include "models/MdlApi.h"
#include "terrain/TrnDecal.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double kTwoPi = 6.283185307179586;
// Entries 0 to 2 are the alpha pulse's depth, time offset and cycles a second, 3 to 5 the same for
// the scale pulse, and 6 the turn in radians a second: 0.7853982 is a full turn in 8 seconds.
constexpr float kDefaults[7] = {0.5f, 0.0f, 0.5f, 0.1f, 0.0f, 2.0f, 0.7853982f};

// The texture handle is the layer's own duplicate and is closed by the overlay. The parameters
// have no value until Create copies kDefaults in.
struct Layer {
    HHandle texture = nullptr;
    u32 flags = 0;
    float params[7];
};

class COverlay final : public CRefObject {
public:
    ~COverlay() override;
    // Alpha starts at 0, so a new overlay is not drawn until a colour or an alpha is set.
    u8 color[4] = {};  // r, g, b, a
    // Cosine and sine of the turn, used as given; a pair not of length 1 would also resize a
    // rectangle.
    float rotation[2] = {};
    u32 flags = 0;     // 1 circular, 2 rebuild, 4 hidden
    HHandle geometry = nullptr, material = nullptr, model = nullptr;
    std::vector<Layer> layers;
    MapOverlayPos position = {};
    float radius = 0.0f;
    // Minimum x and y, then maximum x and y, relative to the position.
    float rect[4] = {};
    float textureScale[2] = {};
    // The inverse of the scale given to MapOverlaySetScale.
    float scaleFactor = 1.0f;
    u32 outlineHash = 0;
    // Besides counting, a value of 0 tells MapOverlaysDraw that the overlay was never built.
    u32 rebuilds = 0;
    // Not owned; null once the overlay is detached.
    MapOverlaySet* set = nullptr;
};

}  // namespace

// The map's overlays (MapContext::overlays).
struct MapOverlaySet {
    double time = 0.0;
    std::vector<COverlay*> list;
    u32 seenRebuilds = 0;  // the map's camera-change count at the last draw
    u32 lastClock = 0, clockSet = 0;
};

namespace {

// Creates the set on first use; MapOverlaySetDestroy frees it.
MapOverlaySet* SetOf(MapContext* map) {
    if (!map->overlays) map->overlays = new MapOverlaySet;
    return map->overlays;
}

COverlay* Get(HMapOverlay h) {
    auto* o = static_cast<COverlay*>(HandleGetObject(h, kMapOverlayKey));
    KV_ASSERTM(o, "MapOverlay: no overlay");
    return o;
}

void ReleaseDrawn(COverlay* o) {
    HandleClose(o->model);
    HandleClose(o->geometry);
    HandleClose(o->material);
    o->model = o->geometry = o->material = nullptr;
    // Reset with the geometry, because Rebuild hands both to the outline builder as a pair.
    o->outlineHash = 0;
}

void Unlink(COverlay* o) {
    // A detached overlay stops here, as the set it was in may already be deleted.
    if (!o->set) return;
    auto& l = o->set->list;
    l.erase(std::remove(l.begin(), l.end(), o), l.end());
    o->set = nullptr;
}

// Leaves the set first, so that the list never holds a pointer to a dead overlay.
COverlay::~COverlay() {
    Unlink(this);
    ReleaseDrawn(this);
    for (Layer& l : layers) HandleClose(l.texture);
}

// Needed after each texture change. The old material goes first, so every early return leaves the
// overlay without one.
void BuildMaterial(COverlay* o) {
    HandleClose(o->material);
    o->material = nullptr;
    if (!o->set) return;  // detached: draws nothing
    const u32 n = u32(o->layers.size());
    // A layer without a texture leaves the overlay without a material: it
    // draws nothing until it gets one.
    if (!n) return;
    for (const Layer& l : o->layers)
        if (!l.texture) return;
    std::vector<HHandle> textures(n);
    std::vector<u32> ops(n), states(n);
    std::vector<s32> coords(n, -1), transforms(n);
    for (u32 k = 0; k < n; ++k) {
        textures[k] = o->layers[k].texture;
        ops[k] = (o->layers[k].flags & MAP_OVERLAY_OP_PLUS) | 7;
        states[k] = (o->layers[k].flags & MAP_OVERLAY_STAGE_ALT) ? 0x99A : 0x980;
        // Stage k reads texture transform k, the slot Animate fills for layer k.
        transforms[k] = s32(k);
    }
    o->material = GrMaterialCreate(n, textures.data(), ops.data(), states.data(), coords.data(), transforms.data(), 64, 4);
    // An existing model keeps its geometry and takes the new material. If none was made, the model
    // stays until the next Rebuild drops it.
    if (o->model && o->material) GrModelSetMaterialAll(o->model, o->material);
}

// Packs r, g, b, a with alpha on top: {255, 128, 0, 64} becomes 0x40FF8000.
u32 Argb(const u8 c[4]) {
    return u32(c[3]) << 24 | u32(c[0]) << 16 | u32(c[1]) << 8 | c[2];
}

bool Finite(std::initializer_list<float> values) {
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// The textures are duplicated, so the caller keeps its own handles. The shape is still empty on
// return; the two public creators fill it in.
HMapOverlay Create(MapContext* map, u32 count, const HHandle* textures, const u32* flags, const char* who) {
    if (!map) {
        LogPrintA(2, "%s: no current map", who);
        return nullptr;
    }
    KV_ASSERTM(count == 0 || textures, "MapOverlay: no textures");
    auto* o = new COverlay;
    o->layers.resize(count);
    for (u32 k = 0; k < count; ++k) {
        Layer& l = o->layers[k];
        l.texture = textures[k] ? HandleDuplicate(textures[k]) : nullptr;
        l.flags = flags ? flags[k] : 0;
        std::copy(kDefaults, kDefaults + 7, l.params);
    }
    MapOverlaySet* set = SetOf(map);
    // Must be set before BuildMaterial, which makes nothing for an overlay without a set.
    o->set = set;
    set->list.push_back(o);
    BuildMaterial(o);
    return HandleCreate(o, "HMapOverlay", kMapOverlayKey);
}

void MakeCircle(COverlay* o, float r) {
    o->radius = r;
    o->rect[0] = o->rect[1] = -r;
    o->rect[2] = o->rect[3] = r;
    o->textureScale[0] = o->textureScale[1] = 0.5f / r;
    o->flags |= 1u;
}

// A side shorter than 1 is widened at its upper edge, so the divisions below hold: {0, 0, 0.5, 4}
// becomes {0, 0, 1, 4}.
void MakeRect(COverlay* o, const float rect[4]) {
    float r[4] = {rect[0], rect[1], rect[2], rect[3]};
    if (r[2] - r[0] < 1.0f) r[2] = r[0] + 1.0f;
    if (r[3] - r[1] < 1.0f) r[3] = r[1] + 1.0f;
    std::copy(r, r + 4, o->rect);
    const float w = r[2] - r[0], h = r[3] - r[1];
    // Half the diagonal, so a 3 by 4 rectangle gets 2.5.
    o->radius = 0.5f * std::sqrt(w * w + h * h);
    o->textureScale[0] = 1.0f / w;
    // Negative to flip the texture: at scale 1 and without a turn, the upper y edge gets 0 and the
    // lower one 1.
    o->textureScale[1] = -1.0f / h;
    o->flags &= ~1u;
}

// Makes the geometry anew for the present position, on a prop when the plane is not 0 and on the
// terrain otherwise. If neither can supply it, the model is dropped and the overlay is not drawn.
void Rebuild(MapContext* map, COverlay* o) {
    ++o->rebuilds;
    // Set aside so that it is closed further down, unless the outline builder takes it back.
    HHandle geometry = o->geometry;
    o->geometry = nullptr;
    const float x = o->position.x, y = o->position.y;
    if (o->position.plane) {
        u32 prop = 0, ordinal = 0;
        auto* props = map->props;
        HModel model = nullptr;
        if (map->path && props && PathGetProp(map->path, o->position.plane, &prop, &ordinal) &&
            prop < PropsGetCount(props))
            model = PropsGetModel(props, prop);
        if (model) {
            const MapPos at = {x, y, o->position.plane, 0};
            float altitude = 0.0f;
            MapQueryAltitude(&at, &altitude, o->radius, nullptr);
            const float p[3] = {x, y, altitude};
            u32 changed = 0;
            // The outline builder gets the earlier geometry and hash to work from; the local is
            // cleared so that the geometry is not closed below.
            o->geometry = geometry;
            geometry = nullptr;
            ModelBuildCollisionOutline(model, p, ordinal + 1, 0, &o->geometry, &o->outlineHash, &changed);
            HandleClose(model);
        }
    } else if (map->terrain) {
        if (o->flags & 1u) {
            const float circle[3] = {x, y, o->radius};
            TrnDecalCircle(map->terrain, circle, &o->geometry, nullptr, nullptr);
        } else {
            const float c = o->rotation[0], s = o->rotation[1];
            const float lx[4] = {o->rect[0], o->rect[2], o->rect[2], o->rect[0]};
            const float ly[4] = {o->rect[1], o->rect[1], o->rect[3], o->rect[3]};
            float corners[8];
            for (u32 k = 0; k < 4; ++k) {
                // Turns each corner, then moves it to the position: with c = 0, s = 1 and position
                // (100, 50), the corner (10, 0) lands on (100, 60).
                corners[2 * k] = x + c * lx[k] - s * ly[k];
                corners[2 * k + 1] = y + s * lx[k] + c * ly[k];
            }
            TrnDecalPolygon(map->terrain, corners, &o->geometry, nullptr, nullptr);
        }
    }
    HandleClose(geometry);
    if (!o->geometry || !o->material) {
        HandleClose(o->model);
        o->model = nullptr;
        return;
    }
    if (o->model) {
        // Keeping the model keeps its colour and transform; only the shape is exchanged.
        GrModelSetGeoset(o->model, 0, o->geometry);
    } else {
        const u32 colour = Argb(o->color);
        o->model = GrModelCreate(1, &o->geometry, &o->material, nullptr, &colour);
        if (!o->model) return;
        // The push and pop leave the caller's model transform as it was.
        GrTransPush(GR_TRANS_MODEL);
        GrTransIdentity(GR_TRANS_MODEL);
        const float up[3] = {0.0f, 0.0f, -0.5f};  // half a unit above the ground
        GrTransTranslate(GR_TRANS_MODEL, up);
        GrModelSetTransform(o->model, 0);
        GrTransPop(GR_TRANS_MODEL, 1);
    }
}

// Swings between the full alpha and the part that the depth leaves. With depth 0.5, rate 0.5 and
// alpha 200, t = 0 gives 100 and t = 1 gives 200.
u8 AlphaAt(const COverlay* o, const Layer& l, double t) {
    const double a = (1.0 - (std::cos((l.params[1] + t) * l.params[2] * kTwoPi) + 1.0) * l.params[0] * 0.5) * o->color[3];
    return u8(std::clamp(std::lround(a), 0L, 255L));
}

float ScaleAt(const Layer& l, double t) {
    if (!(l.flags & MAP_OVERLAY_SCALE_PULSE)) return 1.0f;
    return float(2.0 / (2.0 - (std::cos((l.params[4] + t) * l.params[5] * kTwoPi) + 1.0) * l.params[3]));
}

// Needs a model. Sets the values for one layer at time t; the shape itself does not move.
void Animate(COverlay* o, u32 k, double t) {
    const Layer& l = o->layers[k];
    if (l.flags & MAP_OVERLAY_ALPHA_PULSE) {
        u8 c[4] = {o->color[0], o->color[1], o->color[2], AlphaAt(o, l, t)};
        const u32 colour = Argb(c);
        // The colour belongs to the whole part, not to the layer, so the last pulsing layer
        // decides. Check therefore wants equal alpha parameters in all of them.
        GrModelSetPartColor(o->model, 0, &colour);
    }
    float c = o->rotation[0], s = o->rotation[1];
    // A turning layer replaces the placement's turn for its texture; the geometry keeps the
    // placement's.
    if (l.flags & MAP_OVERLAY_ROTATE) {
        const double angle = l.params[6] * t;
        c = float(std::cos(angle));
        s = float(std::sin(angle));
    }
    const float f = ScaleAt(l, t);
    const float sx = o->textureScale[0] * o->scaleFactor * f, sy = o->textureScale[1] * o->scaleFactor * f;
    const float ox = o->position.x + 0.5f * (o->rect[0] + o->rect[2]);
    const float oy = o->position.y + 0.5f * (o->rect[1] + o->rect[3]);
    // World (x, y) about the centre, turned, scaled and centred on the texture.
    GrMatrix m = {};
    // The last terms put the centre at (0.5, 0.5). For a circle of radius 100 at x = 300, unturned
    // and at scale 1, x = 400 gives 0.5 + 0.005 * 100 = 1.
    m.m[0] = sx * c, m.m[1] = -sx * s, m.m[3] = 0.5f - sx * (c * ox - s * oy);
    m.m[4] = sy * s, m.m[5] = sy * c, m.m[7] = 0.5f - sy * (s * ox + c * oy);
    m.m[10] = 1.0f;
    GrTransPush(GR_TRANS_TEXTURE);
    GrTransLoad(GR_TRANS_TEXTURE, &m);
    GrModelSetTextureTransform(o->model, k);
    GrTransPop(GR_TRANS_TEXTURE, 1);
}

bool Check(const COverlay* o) {
    const Layer* alpha = nullptr;
    for (const Layer& l : o->layers) {
        if (l.flags & MAP_OVERLAY_ALPHA_PULSE) {
            // The depth range is negated as a whole so that NaN fails too.
            if (!(l.params[0] > 0.0f && l.params[0] <= 1.0f) || l.params[2] < 0.0f) return false;
            if (alpha && (alpha->params[0] != l.params[0] || alpha->params[1] != l.params[1] ||
                          alpha->params[2] != l.params[2]))
                return false;
            alpha = &l;
        }
        if (l.flags & MAP_OVERLAY_SCALE_PULSE)
            if (!(l.params[3] > 0.0f && l.params[3] <= 1.0f) || l.params[5] < 0.0f) return false;
    }
    return true;
}

}  // namespace

HMapOverlay MapOverlayCreateCircle(float radius, u32 count, const HHandle* textures, const u32* flags) {
    if (!std::isfinite(radius)) {
        LogPrintA(2, "MapOverlayCreateCircle: radius is not finite");
        return nullptr;
    }
    HMapOverlay h = Create(MapGetCurrent(), count, textures, flags, "MapOverlayCreateCircle");
    // Raises a radius below 1, zero and negative ones included, to 1. No rebuild flag is needed,
    // since the first draw builds an overlay that has never been built.
    if (h) MakeCircle(Get(h), radius > 1.0f ? radius : 1.0f);
    return h;
}

HMapOverlay MapOverlayCreateRect(const float rect[4], u32 count, const HHandle* textures, const u32* flags) {
    KV_ASSERT(rect);
    if (!Finite({rect[0], rect[1], rect[2], rect[3]})) {
        LogPrintA(2, "MapOverlayCreateRect: rectangle is not finite");
        return nullptr;
    }
    KV_ASSERTM(rect[2] > rect[0] && rect[3] > rect[1], "MapOverlayCreateRect: empty rectangle");
    HMapOverlay h = Create(MapGetCurrent(), count, textures, flags, "MapOverlayCreateRect");
    if (h) MakeRect(Get(h), rect);
    return h;
}

// The caller gets a handle of its own and must close it.
HHandle MapOverlayGetTexture(HMapOverlay overlay, u32 layer) {
    COverlay* o = Get(overlay);
    KV_ASSERTM(layer < o->layers.size(), "MapOverlayGetTexture: no such layer");
    return o->layers[layer].texture ? HandleDuplicate(o->layers[layer].texture) : nullptr;
}

// A hidden overlay is skipped before its rebuild flag is read, so changes made meanwhile wait
// until it is shown.
void MapOverlayHide(HMapOverlay overlay) {
    Get(overlay)->flags |= 4u;
}

void MapOverlayShow(HMapOverlay overlay) {
    Get(overlay)->flags &= ~4u;
}

void MapOverlaySetColor(HMapOverlay overlay, const u8 rgba[4]) {
    COverlay* o = Get(overlay);
    if (std::equal(rgba, rgba + 4, o->color)) return;
    std::copy(rgba, rgba + 4, o->color);
    const u32 colour = Argb(o->color);
    // Without a model the stored colour is enough, as Rebuild passes it to the new one.
    if (o->model) GrModelSetPartColor(o->model, 0, &colour);
}

void MapOverlaySetAlpha(HMapOverlay overlay, u8 alpha) {
    COverlay* o = Get(overlay);
    u8 c[4] = {o->color[0], o->color[1], o->color[2], alpha};
    MapOverlaySetColor(overlay, c);
}

void MapOverlaySetParams(HMapOverlay overlay, u32 count, const MapOverlayParam* entries) {
    COverlay* o = Get(overlay);
    KV_ASSERT(count == 0 || entries);
    for (u32 k = 0; k < count; ++k) {
        KV_ASSERTM(entries[k].layer < o->layers.size() && entries[k].parameter <= 6, "MapOverlaySetParams: bad entry");
        o->layers[entries[k].layer].params[entries[k].parameter] = entries[k].value;
    }
    // Runs after the whole batch, so one call can change the shared alpha parameters of several
    // layers although they differ halfway through.
    KV_ASSERTM(Check(o), "MapOverlaySetParams: parameters fail the check");
}

void MapOverlaySetPlacement(HMapOverlay overlay, const MapOverlayPos& position, const float rotation[2]) {
    COverlay* o = Get(overlay);
    KV_ASSERT(rotation);
    if (!Finite({position.x, position.y, rotation[0], rotation[1]})) {
        LogPrintA(2, "MapOverlaySetPlacement: placement is not finite; ignored");
        return;
    }
    // An unchanged placement costs no rebuild, so callers may repeat it freely.
    if (position.x == o->position.x && position.y == o->position.y && position.plane == o->position.plane &&
        rotation[0] == o->rotation[0] && rotation[1] == o->rotation[1])
        return;
    o->position = position;
    o->rotation[0] = rotation[0];
    o->rotation[1] = rotation[1];
    o->flags |= 2u;
}

void MapOverlaySetScale(HMapOverlay overlay, float scale) {
    COverlay* o = Get(overlay);
    KV_ASSERTM(scale <= 1.0f, "MapOverlaySetScale: scale above 1");
    if (!(scale > 0.0f)) {
        LogPrintA(2, "MapOverlaySetScale: scale is not positive; ignored");
        return;
    }
    o->flags |= 2u;
    // A scale of 0.5 stores 2, and the texture then spans half the shape's width.
    o->scaleFactor = 1.0f / scale;
}

void MapOverlaySetRadius(HMapOverlay overlay, float radius) {
    COverlay* o = Get(overlay);
    if (!std::isfinite(radius) || radius <= 0.0f) {
        LogPrintA(2, "MapOverlaySetRadius: radius is not a positive finite value; ignored");
        return;
    }
    // Also turns a rectangle into a circle. Unlike at creation, a radius below 1 is kept.
    MakeCircle(o, radius);
    o->flags |= 2u;
}

void MapOverlaySetRect(HMapOverlay overlay, const float rect[4]) {
    COverlay* o = Get(overlay);
    KV_ASSERT(rect);
    if (!Finite({rect[0], rect[1], rect[2], rect[3]}) || !(rect[2] > rect[0]) || !(rect[3] > rect[1])) {
        LogPrintA(2, "MapOverlaySetRect: rectangle is not finite or empty; ignored");
        return;
    }
    // Also turns a circle into a rectangle.
    MakeRect(o, rect);
    o->flags |= 2u;
}

void MapOverlaySetTexture(HMapOverlay overlay, u32 layer, HHandle texture) {
    COverlay* o = Get(overlay);
    KV_ASSERTM(layer < o->layers.size(), "MapOverlaySetTexture: no such layer");
    HHandle old = o->layers[layer].texture;
    // The new handle is duplicated before the old one is closed, so setting the same texture again
    // does not release it in between.
    o->layers[layer].texture = texture ? HandleDuplicate(texture) : nullptr;
    HandleClose(old);
    BuildMaterial(o);
    o->flags |= 2u;
}

// Advances the set's time, rebuilds what has changed and lists the visible models. The clock
// difference is taken as signed 32 bits, so it survives a wrap: from 0xFFFFFF00 to 0x100 is 512
// ticks, or 0.00512 seconds. The first call only notes the clock.
void MapOverlaysDraw(MapContext* map, u32 clock, TArray<HHandle>* list) {
    KV_ASSERT(map && list);
    MapOverlaySet* set = SetOf(map);
    // The clock is the model clock: the accumulated time is in seconds.
    if (set->clockSet) set->time += double(s32(clock - set->lastClock)) / 100000.0;
    set->lastClock = clock;
    set->clockSet = 1;
    // With no overlays the time returns to 0, so the next one starts its pulses from the
    // beginning.
    if (set->list.empty()) set->time = 0.0;
    // A changed count on the map rebuilds each overlay drawn in this pass, not just the flagged
    // ones.
    const bool all = set->seenRebuilds != map->overlayRebuilds;
    for (COverlay* o : set->list) {
        if ((o->flags & 4u) || o->color[3] == 0) continue;
        // The last test catches the first draw. Once a build has failed, the count is no longer 0,
        // so it is not tried again each frame but waits for a flag or a map-wide rebuild.
        if ((o->flags & 2u) || all || (!o->model && !o->rebuilds)) {
            o->flags &= ~2u;
            Rebuild(map, o);
        }
        if (!o->model) continue;
        for (u32 k = 0; k < o->layers.size(); ++k) Animate(o, k, set->time);
        // The list gets the overlay's own handle, not a duplicate, so it must not be closed
        // through the list.
        list->Add(o->model);
    }
    set->seenRebuilds = map->overlayRebuilds;
}

void MapOverlaySetDestroy(MapContext* map) {
    KV_ASSERT(map);
    auto* set = map->overlays;
    if (!set) return;
    // Overlays the agent views still hold live on, detached.
    for (COverlay* o : std::vector<COverlay*>(set->list)) {
        // Cleared before the set is deleted, so that a later destructor does not reach into it.
        o->set = nullptr;
        ReleaseDrawn(o);
    }
    delete set;
    map->overlays = nullptr;
}

void MapOverlayGetState(HMapOverlay overlay, MapOverlayState* out) {
    const COverlay* o = Get(overlay);
    out->flags = o->flags;
    out->radius = o->radius;
    std::copy(o->rect, o->rect + 4, out->rect);
    out->textureScale[0] = o->textureScale[0];
    out->textureScale[1] = o->textureScale[1];
    out->scaleFactor = o->scaleFactor;
    out->rebuilds = o->rebuilds;
    // Still the overlay's handle, not a duplicate for the caller.
    out->model = o->model;
    out->attached = o->set != nullptr;
    out->position = o->position;
    std::copy(o->color, o->color + 4, out->color);
}

float MapOverlayGetParam(HMapOverlay overlay, u32 layer, u32 parameter) {
    const COverlay* o = Get(overlay);
    KV_ASSERT(layer < o->layers.size() && parameter <= 6);
    return o->layers[layer].params[parameter];
}

// Computes the pulse even for a layer without the alpha flag, whereas MapOverlayScaleAt gives 1
// without the scale flag.
u8 MapOverlayAlphaAt(HMapOverlay overlay, u32 layer, double t) {
    const COverlay* o = Get(overlay);
    KV_ASSERT(layer < o->layers.size());
    return AlphaAt(o, o->layers[layer], t);
}

float MapOverlayScaleAt(HMapOverlay overlay, u32 layer, double t) {
    const COverlay* o = Get(overlay);
    KV_ASSERT(layer < o->layers.size());
    return ScaleAt(o->layers[layer], t);
}

bool MapOverlayCheckParams(HMapOverlay overlay) {
    return Check(Get(overlay));
}
