/*
 * Gives each agent a ground shadow, either a round blob or a silhouette of its model drawn into a
 * texture from a small pool. AvShadowCreate sets a shadow up, and AvShadowUpdate then fades,
 * colours, places and, with a pool texture, redraws it. AvShadowAssign ranks the shadows by
 * distance and starts fading out those whose texture class should change; when the fade is over,
 * AvShadowCommitSwaps exchanges the textures and fades them in again. Lists, pool and sun angle
 * live in s_sh, which AvShadowStartup fills and AvShadowShutdown empties.
 */
#include "avatars/AvShadow.h"

#include "avatars/AvAgent.h"
#include "avatars/AvManager.h"
#include "avatars/AvModules.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "engine/map/EnvApi.h"
#include "engine/map/MapEnv.h"
#include "engine/map/MapOverlay.h"
#include "graphics/core/GrBound.h"
#include "graphics/core/GrDev.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"
#include "graphics/material/GrMaterial.h"
#include "graphics/mesh/GrBuild.h"
#include "graphics/texture/GrTexture.h"
#include "models/MdlApi.h"
#include "models/ModelApi.h"
#include "platform/storage/File.h"

#include <algorithm>
#include <cmath>

namespace IAvShadow {

struct ClassRow {
    u32 count, width, height;
};

// Textures of all classes stand in one flat list. For each class, free holds a stack of indexes
// into that list, and reserved tells how many free ones creation must leave alone.
struct Pool {
    std::vector<ClassRow> rows;
    std::vector<std::vector<u32>> free;
    std::vector<u32> reserved;
    std::vector<HGrTexture> textures;
};

struct State {
    u32 quality = 3;
    // Borrowed pointers: ranked has the shadows that compete for textures, pending those in the
    // middle of a swap, scratch those changed by ImmediateReassignment.
    TArray<AgentShadow*> ranked, pending, scratch;
    // Taken from the clamped sun angle at start-up; the ground rectangle and the silhouette camera
    // must use the same values to match.
    float sine = 0.0f, cosine = 1.0f, cotangent = 0.0f;
    HGrTexture blob = nullptr;
    HGrTexture target = nullptr;
    HGrModel quad = nullptr;  // copies the target into a silhouette texture
    u32 started = 0;
    // The classes wanted for the quality; PoolBuild copies them into the pool.
    std::vector<ClassRow> table;
    Pool pool;
};

State s_sh;

// Quality 3 allows nine silhouettes and quality 2 a single one; 0 and 1 give an empty table, which
// leaves blobs alone.
std::vector<ClassRow> TableFor(u32 quality) {
    if (quality == 2) return {{1, 128, 128}};
    if (quality == 3) return {{9, 128, 128}};
    return {};
}

bool HasDevice() {
    return GrDeviceDefaultId() != 0xFFFFFFFFu;
}

bool RenderTargets() {
    return HasDevice() && (GrDeviceGetSetting(nullptr, GR_SETTING_CAPS) & 0x10000);
}

constexpr u32 kTransformStacks[3] = {GR_TRANS_MODEL, GR_TRANS_VIEW, GR_TRANS_PROJECTION};

// The shared 256 x 256 target the silhouettes are drawn into, and the quad
// that copies it into a shadow's own texture, with its own render group.
void TargetCreate() {
    // If a later step fails, the target can exist without the quad; DrawSilhouette tests for both.
    const u32 size[2] = {256, 256};
    s_sh.target = GrTextureCreateTarget(size, 0);
    if (!s_sh.target) return;
    GrDeviceRequestTextures(nullptr, 1, &s_sh.target);
    const u32 op = 0, layer = 384;
    HGrMaterial material = GrMaterialCreate(1, &s_sh.target, &op, &layer, nullptr, nullptr, 448, 1);
    if (!material) return;
    // The unit square over the whole target.
    const float unit[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    s_sh.quad = GrModelCreateQuad(unit, 1, 1.0f / 1024, material);
    HandleClose(material);
    if (!s_sh.quad) return;
    // The quad's view is fixed once here, on pushed stacks, so the transforms in use before come
    // back with the pops.
    for (u32 kind : kTransformStacks) {
        GrTransPush(kind);
        GrTransIdentity(kind);
    }
    GrTransMultOrthographic(GR_TRANS_PROJECTION, unit, 1.0f);
    GrModelSetTransform(s_sh.quad, 0);
    GrModelSetView(s_sh.quad);
    for (u32 kind : kTransformStacks) GrTransPop(kind, 1);
}

void TargetRelease() {
    if (s_sh.target) HandleClose(s_sh.target);
    if (s_sh.quad) HandleClose(s_sh.quad);
    s_sh.target = s_sh.quad = nullptr;
}

void PoolRelease() {
    for (HGrTexture& t : s_sh.pool.textures)
        if (t) HandleClose(t);
    s_sh.pool = Pool{};
}

// Needs the old textures to be returned by the shadows first, since their indexes mean nothing in
// the new pool. Without render targets the pool stays empty and shadows are blobs.
void PoolBuild() {
    PoolRelease();
    Pool& p = s_sh.pool;
    if (!RenderTargets()) return;
    p.rows = s_sh.table;
    p.free.resize(p.rows.size());
    p.reserved.resize(p.rows.size());
    u32 next = 0;
    for (u32 c = 0; c < p.rows.size(); ++c) {
        // The whole class is reserved at first, so new shadows start as blobs until AvShadowAssign
        // has counted what it needs.
        p.reserved[c] = p.rows[c].count;
        for (u32 k = 0; k < p.rows[c].count; ++k) {
            p.free[c].push_back(next++);
            const u32 size[2] = {p.rows[c].width, p.rows[c].height};
            p.textures.push_back(GrTextureCreateTarget(size, 0));
        }
    }
    if (!p.textures.empty()) GrDeviceRequestTextures(nullptr, u32(p.textures.size()), p.textures.data());
}

// Takes a texture just when more are free than reserved. With 9 free and 4 reserved for running
// swaps, five new shadows get one and the sixth becomes a blob, so Pop still finds its four at the
// commit.
void TakeAtCreation(AgentShadow* s) {
    Pool& p = s_sh.pool;
    for (u32 c = 0; c < p.rows.size(); ++c) {
        if (p.free[c].size() <= p.reserved[c]) continue;
        s->textureClass = s32(c);
        s->textureIndex = s32(p.free[c].back());
        p.free[c].pop_back();
        return;
    }
    s->textureClass = s->textureIndex = -1;
}

// Class -1 stands for the blob and yields index -1. For a real class the caller must have returned
// enough textures before.
s32 Pop(s32 c) {
    if (c < 0) return -1;
    auto& stack = s_sh.pool.free[c];
    KV_ASSERTM(!stack.empty(), "AvShadow");
    const u32 index = stack.back();
    stack.pop_back();
    return s32(index);
}

// Clears the index but leaves textureClass, which callers still read to tell where the shadow came
// from. A second call does nothing.
void Return(AgentShadow* s) {
    if (s->textureClass < 0 || s->textureIndex < 0) return;
    Pool& p = s_sh.pool;
    KV_ASSERTM(u32(s->textureClass) < p.rows.size() && u32(s->textureIndex) < p.textures.size(), "AvShadow");
    p.free[s->textureClass].push_back(u32(s->textureIndex));
    s->textureIndex = -1;
}

HGrTexture TextureOf(const AgentShadow* s) {
    return s->textureIndex >= 0 ? s_sh.pool.textures[s->textureIndex] : s_sh.blob;
}

void SetOverlayTexture(AgentShadow* s) {
    if (s->overlay) MapOverlaySetTexture(s->overlay, 0, TextureOf(s));
}

// Fills the gap with the last entry, which changes the order; Rank sorts again before the order
// matters.
void Remove(TArray<AgentShadow*>& list, AgentShadow* s) {
    for (u32 k = 0; k < list.Count(); ++k) {
        if (list[k] != s) continue;
        list[k] = list[list.Count() - 1];
        list.Truncate(list.Count() - 1);
        return;
    }
}

// Squared distances are enough for sorting. The added 0.0001 keeps a normal shadow at distance 0
// behind the priority shadows, whose key is 0.
void Rank(const Vec3& at) {
    KV_ASSERTM(s_sh.ranked.Count() != 0 && s_sh.pending.Count() == 0, "AvShadow");
    for (AgentShadow* s : s_sh.ranked) {
        const float dx = s->position.x - at.x, dy = s->position.y - at.y, dz = s->position.z - at.z;
        s->sortKey = s->priority ? 0.0f : dx * dx + dy * dy + dz * dz + 0.0001f;
    }
    std::sort(s_sh.ranked.begin(), s_sh.ranked.end(),
              [](const AgentShadow* a, const AgentShadow* b) { return a->sortKey < b->sortKey; });
}

// A rate of 4 per second fades from 1 to 0 in a quarter of a second. The texture stays in place
// until the commit.
void StartSwap(AgentShadow* s, s32 c) {
    KV_ASSERTM(!s->swapping, "AvShadow");
    s->pendingClass = c;
    s->swapping = 1;
    s->alpha = 1.0f;
    s->fadeRate = 4.0f;
    s_sh.pending.Add(s);
}

// Textures have not moved yet at this point, so restoring full alpha is all it takes to undo a
// swap.
void CancelSwaps() {
    for (AgentShadow* s : s_sh.pending) {
        s->pendingClass = -1;
        s->swapping = 0;
        s->alpha = 1.0f;
        s->fadeRate = 0.0f;
    }
    s_sh.pending.Truncate(0);
}

// A blob is three quarters of the model's scaled radius, at most 150: radius 40 at scale 1 gives
// 30. Without a model the size is 0.
void BlobShape(AgentShadow* s, HModel model) {
    float radius = 0.0f, a = 0.0f, b = 0.0f;
    if (model) ModelGetBounds(model, 1, &radius, &a, &b);
    const float scale = model ? ModelGetScale(model) : 1.0f;
    const float size = std::min(150.0f, scale * radius * 0.75f);
    if (!s->overlay) {
        const u32 flags = 10;
        s->overlay = MapOverlayCreateCircle(size, 1, &s_sh.blob, &flags);
    } else {
        MapOverlaySetRadius(s->overlay, size);
    }
    s->reshape = 0;
}

void Place(AgentShadow* s, u32 plane) {
    if (!s->overlay) return;
    const MapOverlayPos at = {s->position.x, s->position.y, plane, 0};
    const float rotation[2] = {0.0f, 1.0f};
    MapOverlaySetPlacement(s->overlay, at, rotation);
}

// Hands out textures at once, without fades, for a new priority shadow. Swaps are cancelled first
// because Rank asserts that none are pending.
void ImmediateReassignment(const Vec3& at) {
    CancelSwaps();
    Rank(at);
    s_sh.scratch.Truncate(0);
    const Pool& p = s_sh.pool;
    u32 k = 0;
    // The best ranks fill the classes in order: with 9 textures and 12 shadows, ranks 0 to 8 get
    // class 0 and the loop below turns the other three into blobs.
    for (u32 c = 0; c < p.rows.size(); ++c)
        for (u32 n = 0; n < p.rows[c].count && k < s_sh.ranked.Count(); ++n, ++k) {
            AgentShadow* s = s_sh.ranked[k];
            if (s->textureClass == s32(c)) continue;
            Return(s);
            if (s->textureClass < 0) s->reshape = 1;
            s->textureClass = s32(c);
            s_sh.scratch.Add(s);
        }
    for (; k < s_sh.ranked.Count(); ++k) {
        AgentShadow* s = s_sh.ranked[k];
        if (s->textureClass < 0) continue;
        Return(s);
        s->textureClass = -1;
        s->reshape = 1;
        s_sh.scratch.Add(s);
    }
    // A second pass takes the textures after all the returns, so a stack cannot run empty while a
    // losing shadow still holds its texture.
    for (AgentShadow* s : s_sh.scratch) {
        s->textureIndex = Pop(s->textureClass);
        SetOverlayTexture(s);
    }
}

// The model's parts for one render (advanced by the seconds) and their extent.
ModelRenderList PartsExtent(AgentShadow* s, HModel model, float seconds) {
    ModelRenderList parts;
    if (model) ModelRender(model, &parts, seconds, 0);
    std::vector<GrModel*> models;
    for (HGrModel m : parts)
        if (GrModel* g = GrModelFromHandle(m)) models.push_back(g);
    float radius = 0.0f, heights[2] = {s->position.z, s->position.z};
    const float point[3] = {s->position.x, s->position.y, s->position.z};
    if (!models.empty()) GrModelsComputeBounds(u32(models.size()), models.data(), point, &radius, heights);
    // Up is towards smaller z, so the smaller height is the top and the model's height is
    // position.z minus it. Without parts both equal position.z and the height is 0.
    const float top = std::min(heights[0], heights[1]);
    AvShadowExtent(s, std::min(150.0f, radius), std::min(200.0f, s->position.z - top));
    return parts;
}

// The model seen from the sun, in white on clear black, into the shared
// target, then copied into the shadow's own texture. The inset viewport keeps
// a clear border, so the silhouette never touches the texture's edge.
void DrawSilhouette(AgentShadow* s, ModelRenderList& parts) {
    if (!s->overlay || !s_sh.target || !s_sh.quad) return;
    const Vec3& p = s->position;
    const float h = s->height / 2, reach = s->reach;
    // Half the width of the ground rectangle as seen from the sun. At 45 degrees, height 100 and
    // reach 40, w is 0.7071 x (50 + 40) = 63.6, and the rectangle from AvShadowExtent is 180 long,
    // which seen at that angle is 127.3, twice w.
    const float w = s_sh.cosine * h + s_sh.sine * reach;
    GrTransPush(GR_TRANS_PROJECTION);
    GrTransPush(GR_TRANS_VIEW);
    GrTransIdentity(GR_TRANS_PROJECTION);
    const float rect[4] = {-w, -reach, w, reach};
    GrTransMultOrthographic(GR_TRANS_PROJECTION, rect, 25000.0f);
    GrTransIdentity(GR_TRANS_VIEW);
    // The eye stands 12500 units towards the sun from the model's middle, half the projection's
    // depth of 25000, so the model lies mid-range.
    const float eye[3] = {p.x - s_sh.cosine * 12500.0f, p.y, p.z - h - s_sh.sine * 12500.0f};
    const float target[3] = {p.x, p.y, p.z - h}, up[3] = {0.0f, 1.0f, 0.0f};
    GrTransLookAt(GR_TRANS_VIEW, eye, target, up);
    if (!parts.empty()) GrModelsSetView(u32(parts.size()), parts.data());
    GrDeviceFlush(nullptr);  // what was queued before goes to the old target
    // No depth buffer: the silhouette is flat, and a target's depth buffer
    // would hold whatever the last pass left in it.
    GrDeviceSetRenderTarget(nullptr, s_sh.target, 0);
    const u32 clear = 0;
    GrDeviceClear(nullptr, 1, &clear);
    const GrViewportRect inset = {0.01015625f, 0.01015625f, 0.98984375f, 0.98984375f};
    GrDeviceSetViewport(nullptr, &inset);
    if (!parts.empty()) GrDeviceRender(nullptr, u32(parts.size()), parts.data(), 1);
    GrDeviceFlush(nullptr);
    if (HHandle texture = MapOverlayGetTexture(s->overlay, 0)) {
        GrDeviceSetRenderTarget(nullptr, texture, 0);
        GrDeviceRender(nullptr, 1, &s_sh.quad, 1);
        GrDeviceFlush(nullptr);
        HandleClose(texture);
    }
    const GrViewportRect whole = {0.0f, 0.0f, 1.0f, 1.0f};
    GrDeviceSetViewport(nullptr, &whole);
    GrTransPop(GR_TRANS_VIEW, 1);
    GrTransPop(GR_TRANS_PROJECTION, 1);
}

}  // namespace IAvShadow

using namespace IAvShadow;

u32 AvGetShadowQuality() {
    return s_sh.quality;
}

// Takes 0 to 3; other values are logged and ignored. Before start-up it records the choice without
// touching a pool.
void AvSetShadowQuality(u32 quality) {
    if (quality > 3) {
        LogPrintA(2, "AvShadow: shadow quality %u is out of range", quality);
        return;
    }
    if (quality == s_sh.quality) return;
    s_sh.quality = quality;
    if (quality <= 1) TargetRelease();
    else if (!s_sh.target && s_sh.started && RenderTargets()) TargetCreate();
    if (!RenderTargets()) return;
    auto table = TableFor(quality);
    const bool same = table.size() == s_sh.table.size() &&
                      std::equal(table.begin(), table.end(), s_sh.table.begin(), [](const ClassRow& a, const ClassRow& b) {
                          return a.count == b.count && a.width == b.width && a.height == b.height;
                      });
    if (same) return;
    s_sh.table = table;
    if (!s_sh.started) return;
    // Shadows give their textures back and show the blob before PoolBuild closes the textures.
    // They compete again at the next AvShadowAssign.
    for (AgentShadow* s : s_sh.ranked) {
        if (s->textureClass < 0) continue;
        Return(s);
        s->textureClass = s->textureIndex = -1;
        s->reshape = 1;
        SetOverlayTexture(s);
    }
    CancelSwaps();
    PoolBuild();
}

void AvShadowStartup() {
    AvModuleNote("AvShadowStartup");
    EnvLightParams light = {};
    MapGetEnvLight(1, &light);
    // The angle is held between 40 and 85 degrees, which keeps the sine above 0.64 and the
    // cotangent below 1.2, so a low sun cannot stretch the shadows without limit.
    const float e = std::clamp(light.sunAngle, 0.6981317f, 1.4835299f);
    s_sh.sine = std::sin(e);
    s_sh.cosine = std::cos(e);
    s_sh.cotangent = s_sh.cosine / s_sh.sine;
    char16_t name[8] = {};
    FileIdToName(kAvShadowBlobTexture, name);
    s_sh.blob = GrTextureLoad(name, 32);
    if (RenderTargets()) TargetCreate();
    s_sh.table = RenderTargets() ? TableFor(s_sh.quality) : std::vector<ClassRow>{};
    PoolBuild();
    s_sh.started = 1;
}

// Does not delete the shadows. Those holding a pool texture have to be destroyed before, because
// Return asserts against the emptied pool.
void AvShadowShutdown() {
    AvModuleNote("AvShadowShutdown");
    CancelSwaps();
    PoolRelease();
    if (s_sh.blob) HandleClose(s_sh.blob);
    s_sh.blob = nullptr;
    TargetRelease();
    s_sh.ranked.SetCapacity(0);
    s_sh.pending.SetCapacity(0);
    s_sh.scratch.SetCapacity(0);
    s_sh.table.clear();
    s_sh.started = 0;
}

// The caller owns the result and gives it to AvShadowDestroy. A model at or above the limits
// PartsExtent cuts to, 150 in radius or 200 in height, stays a blob for good.
AgentShadow* AvShadowCreate(HModel model, const Vec3& position, u32 priority) {
    auto* s = new AgentShadow();
    s->position = position;
    s->priority = priority ? 1 : 0;
    float r = 0.0f, a = 0.0f, b = 0.0f;
    if (model) ModelGetBounds(model, 0, &r, &a, &b);
    const float scale = model ? ModelGetScale(model) : 1.0f;
    if (scale * r >= 150.0f || scale * (a - b) >= 200.0f) s->permanentBlob = 1;
    else TakeAtCreation(s);
    if (s->textureClass < 0) BlobShape(s, model);
    else PartsExtent(s, model, 0.0f);
    // Added before the reassignment below, so that a new priority shadow takes part in it.
    if (!s->permanentBlob) s_sh.ranked.Add(s);
    // A permanent blob is never ranked: with nothing ranked there is nothing to reassign.
    if (s->priority && s_sh.ranked.Count()) ImmediateReassignment(position);
    return s;
}

void AvShadowDestroy(AgentShadow* s) {
    if (!s) return;
    if (s->overlay) HandleClose(s->overlay);
    Return(s);
    Remove(s_sh.ranked, s);
    Remove(s_sh.pending, s);
    delete s;
}

// Full up to 1000 units, then falling in a line: 0.5 at 1250 and 0 at 1500.
float AvShadowStrength(float distance) {
    return distance > 1000.0f ? (1500.0f - distance) * 0.002f : 1.0f;
}

// The brighter the second light k, the weaker the darkening d, which is capped at 0.75. The
// weights add up to 1 and treat k as blue, green, red. With k black, bias 0 and q 1, a light
// channel of 200 gives 255 - 0.75 x 200 = 105; a white k at weight 1 brings d to about 0.
void AvShadowColour(const u8 c[4], float bias, const u8 k[4], float weight, float q, u8 out[4]) {
    const float l = 0.072169f * k[0] + 0.71516f * k[1] + 0.212671f * k[2];
    const float d = std::min(0.75f, 1.0f - l * weight * 0.003921569f + bias);
    for (int i = 0; i < 3; ++i) {
        const float v = std::round((255.0f - d * float(c[i])) * q);
        out[i] = u8(std::clamp(v, 0.0f, 255.0f));
    }
    out[3] = 255;
}

// Grows at once but shrinks late, so that an animation does not resize the overlay on each frame.
// A reach of 40 is stored as 50; a later 45 fits and is merely tracked. After 500 calls without
// growth the size drops to the largest value seen in that time.
void AvShadowExtent(AgentShadow* s, float reach, float h) {
    // After a change of texture or blob the old size no longer applies, so measuring starts from
    // 0.
    if (s->reshape) {
        s->reach = s->height = 0.0f;
        s->reshape = 0;
    }
    bool grown = false;
    if (reach > s->reach) {
        s->reach = reach + 10.0f;
        grown = true;
    }
    if (h > s->height) {
        s->height = h + 10.0f;
    } else if (!grown) {
        s->maxReach = std::max(s->maxReach, reach);
        s->maxHeight = std::max(s->maxHeight, h);
        if (++s->stableCount < 500) return;
        s->reach = s->maxReach;
        s->height = s->maxHeight;
    }
    // The far edge is moved along x by the length of the shadow, height times cotangent: height
    // 100 and reach 40 under a 45 degree sun give x from -40 to 140.
    const float rect[4] = {-s->reach, -s->reach, s_sh.cotangent * s->height + s->reach, s->reach};
    s->maxReach = s->maxHeight = 0.0f;
    s->stableCount = 0;
    if (s->overlay) {
        MapOverlaySetRect(s->overlay, rect);
    } else if (rect[2] > rect[0] && rect[3] > rect[1] && s->textureIndex >= 0) {
        const u32 flags = 10;
        const HGrTexture t = s_sh.pool.textures[s->textureIndex];
        s->overlay = MapOverlayCreateRect(rect, 1, &t, &flags);
    }
}

void AvShadowUpdate(AgentShadow* s, HModel model, const Vec3& position, u32 plane, float seconds, float speed,
                    float distance, u32* drewTexture) {
    *drewTexture = 0;
    s->position = position;
    float q = AvShadowStrength(distance);
    if (s->fadeRate != 0.0f) {
        // A positive rate fades out and a negative one fades in; reaching either end stops the
        // fade. Alpha limits the strength just while a rate is set.
        s->alpha = std::clamp(s->alpha - s->fadeRate * seconds, 0.0f, 1.0f);
        q = std::min(q, s->alpha);
        if (s->alpha == 0.0f || s->alpha >= 1.0f) s->fadeRate = 0.0f;
    }
    // Clearing the flag at the end of the fade is the signal AvShadowCommitSwaps waits for.
    if (s->swapping && s->fadeRate == 0.0f) s->swapping = 0;
    if (s->overlay) {
        EnvLightParams r = {};
        MapGetEnvLight(0, &r);
        u8 rgba[4];
        AvShadowColour(r.lightColor, r.lightIntensity, r.secondColor, r.secondIntensity, q, rgba);
        MapOverlaySetColor(s->overlay, rgba);
    }
    if (q == 0.0f) return;
    if (s->textureIndex < 0) {
        // The blob is shaped before it is placed, since this call may create the overlay that
        // Place needs.
        if (s->reshape) BlobShape(s, model);
        Place(s, plane);
        return;
    }
    Place(s, plane);
    // White fog turns the model into a flat white shape; push and pop bracket the drawing so the
    // fog set before returns.
    GrDevicePushFog(nullptr);
    const u32 white = 0xFFFFFFFF;
    GrDeviceSetFog(nullptr, &white, 1.0f / 1024, 1.0009765625f);
    // This render also advances the model's animation by the scaled time; drewTexture tells the
    // caller that this path ran.
    ModelRenderList parts = PartsExtent(s, model, seconds * speed);
    DrawSilhouette(s, parts);
    GrDevicePopFog(nullptr);
    *drewTexture = 1;
}

// Fades out over the given time, so 2 seconds make a rate of 0.5; 0 seconds cancels a running fade
// and leaves full alpha.
void AvShadowFade(AgentShadow* s, float seconds) {
    s->alpha = 1.0f;
    s->fadeRate = seconds != 0.0f ? 1.0f / seconds : 0.0f;
}

// Does nothing while swaps are pending, as Rank and the reserved counts depend on a settled state.
// Without a focus view the distances are taken from the origin.
void AvShadowAssign(u32 focusAgent) {
    AvModuleNote("AvShadowAssign");
    if (!s_sh.ranked.Count() || s_sh.pending.Count()) return;
    const AgentView* v = focusAgent ? AvGetView(focusAgent) : nullptr;
    Rank(v ? v->position : Vec3{0.0f, 0.0f, 0.0f});
    Pool& p = s_sh.pool;
    u32 k = 0;
    for (u32 c = 0; c < p.rows.size(); ++c) {
        p.reserved[c] = 0;
        for (u32 n = 0; n < p.rows[c].count && k < s_sh.ranked.Count(); ++n, ++k) {
            AgentShadow* s = s_sh.ranked[k];
            if (s->textureClass == s32(c)) continue;
            // Counts the textures the commit will take from this class; TakeAtCreation leaves that
            // many free.
            ++p.reserved[c];
            StartSwap(s, s32(c));
        }
    }
    // Whoever ranks behind the last texture swaps to the blob, unless it is one already.
    for (; k < s_sh.ranked.Count(); ++k)
        if (s_sh.ranked[k]->textureClass != -1) StartSwap(s_sh.ranked[k], -1);
}

void AvShadowCommitSwaps() {
    AvModuleNote("AvShadowCommitSwaps");
    // Testing the first entry stands for the list, since AvShadowAssign starts the fades together
    // at one rate.
    if (!s_sh.pending.Count() || s_sh.pending[0]->swapping) return;
    // Every texture goes back before the next loop takes any, so two shadows can trade places even
    // when no texture was free.
    for (AgentShadow* s : s_sh.pending) {
        Return(s);
        s->reshape = 1;
    }
    for (AgentShadow* s : s_sh.pending) {
        s->textureIndex = Pop(s->pendingClass);
        s->textureClass = s->pendingClass;
        s->pendingClass = -1;
        // Starts invisible and rises by 4 per second, so the new texture is back at full strength
        // after a quarter of a second.
        s->alpha = 0.0f;
        s->fadeRate = -4.0f;
        if (s->textureClass == -1) s->reshape = 1;
        s->swapping = 0;
        SetOverlayTexture(s);
    }
    s_sh.pending.Truncate(0);
}

const TArray<AgentShadow*>& AvShadowRanked() {
    return s_sh.ranked;
}

u32 AvShadowPoolSize() {
    return u32(s_sh.pool.textures.size());
}

u32 AvShadowPendingCount() {
    return s_sh.pending.Count();
}
