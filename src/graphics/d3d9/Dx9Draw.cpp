// Draw batches: every 3-D and 2-D draw of the core reaches the device here.
// A batch is read into items; within a group, items that share a vertex
// buffer are brought together; a material with several passes draws each
// pass over its whole run of items before the next pass.

#include "graphics/d3d9/Dx9Draw.h"

#include <cmath>
#include <cstring>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "graphics/core/GrDdi.h"
#include "graphics/core/GrModel.h"
#include "graphics/d3d9/Dx9Buffer.h"
#include "graphics/d3d9/Dx9Dev.h"
#include "graphics/d3d9/DxShared.h"
#include "graphics/d3d9/Dx9MatShader.h"
#include "graphics/d3d9/Dx9Shader.h"
#include "graphics/d3d9/Dx9Tex.h"

using IDx9::CDxMaterialShader;
using IDx9::DxDevice;
using IDx9::DxPassApply;
using host::GpuStatus;

namespace {

// Marks "no id" for textures, step words and views, and matches the not-known value of
// DxDrawCache.
constexpr u32 kNone = 0xFFFFFFFFu;
constexpr u32 kD3dLitColour = 0x40;  // the device format carries a diffuse colour

// Named constants the draw path sets.
enum : u32 {
    // Light and texture-transform entries are the first of eight consecutive ids: directional
    // light 2, for example, uses C_DIR_DIFFUSE + 2 = 9 and C_DIR_DIR + 2 = 17. Adding a constant
    // inside such a run would make two meanings share an id.
    C_PROJECTION = 0, C_VIEW = 1, C_VIEWPROJ = 2, C_WORLD = 3, C_WORLDVIEW = 4, C_WORLDVIEWPROJ = 5,
    C_LIGHT_AMBIENT = 6, C_DIR_DIFFUSE = 7, C_DIR_DIR = 15, C_PT_DIFFUSE = 23, C_PT_POS = 31, C_TEXTRANS = 39,
    C_CAMERA = 47, C_MODEL_COLOR = 48, C_TIME = 49, C_HAZE_COLOR = 50, C_HAZE_HEIGHT = 51, C_HAZE_PARAMS = 52,
    C_BONES = 53,
};

// One draw command with the state commands in force when it was read. The byte pointers lead into
// the batch itself, so an item is usable only while the command's memory stands.
struct DxDrawItem {
    const u8* draw = nullptr;
    const u8* textures = nullptr;
    const u8* material = nullptr;
    u32 preTransformed = 0;
    IDx9::DxBufferAlloc* vertices = nullptr;
    IDx9::DxBufferAlloc* indices = nullptr;
    u32 vertexCount = 0;
    // An index into the item vector rather than a pointer, because the vector may move its storage
    // while the list is still being built. -1 ends the list.
    s32 next = -1;
    u32 fvfCode = 0;
    u32 ordinal = 0;  // position of the draw command in the batch
};

// State kept between batches: the source of model matrices, the items with the head of their list,
// and the order of the last batch for Dx9DrawLastOrder.
struct DrawModule {
    Dx9ModelMatricesFn modelMatrices = GrTransGetModelMatrices;
    std::vector<DxDrawItem> items;
    s32 head = -1;
    std::vector<u32> lastOrder;
};

DrawModule& M() {
    static DrawModule m;
    return m;
}

// Render and stage states take 32-bit words, so a float travels as its bit pattern: 1.0f becomes
// 0x3F800000, not 1.
u32 Bits(float f) {
    u32 v;
    std::memcpy(&v, &f, 4);
    return v;
}

// The two arrays must be different ones: writing in place would overwrite elements that are still
// to be read.
void Transpose(float* out, const float* m) {
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c) out[c * 4 + r] = m[r * 4 + c];
}

// ---- named constants of the bound program ----

void SetNamed(DxDevice* d, u32 id, const float* values) { Dx9ShaderSetNamedConstant(d, id, values, 1); }

// ---- the draw-state block ----

void SetCachedState(DxDevice* d, u32& cached, u32 state, u32 value) {
    // The cached word stands for what the device holds, so states kept in DxDrawCache must be
    // changed through here; a direct device call would leave the cache stale and a later change
    // could be skipped.
    if (cached == value) return;
    DX9_CHECK(d->device->setRenderState(state, value));
    cached = value;
}

// ---- building the item list ----

struct Chains {
    // Up to four runs of items under construction within one group, each with the vertex buffer
    // chunk its latest item used. A head of -1 marks an unused run.
    s32 head[4], tail[4];
    const void* key[4];
};

void CloseChains(DrawModule& m, Chains& c, s32& last) {
    // Appends the open runs to the finished list in slot order and empties them. The caller's last
    // item carries over from group to group, so the first run closed in the batch sets the list
    // head and later ones are hooked behind it.
    for (u32 k = 0; k < 4; ++k) {
        if (c.head[k] == -1) continue;
        if (last == -1) m.head = c.head[k];
        else m.items[size_t(last)].next = c.head[k];
        last = c.tail[k];
        // The final item of a run may still point at nothing meaningful for the whole list, so it
        // is ended here; the next run closed overwrites this with its own head.
        m.items[size_t(last)].next = -1;
    }
    for (u32 k = 0; k < 4; ++k) c.head[k] = c.tail[k] = -1, c.key[k] = nullptr;
}

// Obtains the device buffers for a draw and returns the chunk of its vertex buffer as the sorting
// key. The key is null when no vertices could be had; such an item stays in the list and
// DrawItemNow passes over it.
const void* PrepareItem(DxDevice* d, DxDrawItem& item, u32 opcode, const GrDdiBatchDraw& cmd, u32 materialFlags) {
    if (opcode == DDI_BATCH_DRAW_GEOSET) {
        Dx9GeosetDraw g;
        g.modelId = cmd.modelId;
        g.transformIndex = cmd.partIndex;
        g.indexDataId = cmd.geometryId;
        g.vertexDataId = cmd.geosetDataId;
        g.geosetFlags = cmd.materialWord;
        g.transformId = cmd.viewId;
        Dx9GeosetBuffers out;
        Dx9BufferPrepareGeoset(d, materialFlags, g, &out);
        item.vertices = out.vertices;
        item.indices = out.indices;
        // Vertices skinned in software need no model matrix, so DrawItemNow uses the identity as
        // world matrix for them.
        item.preTransformed = out.softwareSkinned;
        item.fvfCode = out.fvfCode;
        if (out.vertices) {
            u32 first = 0;
            // Just the count is kept; the starting vertex is asked for again right before the
            // draw.
            Dx9BufferGetRange(out.vertices, &first, &item.vertexCount);
        }
    } else {
        Dx9DynasetDraw g;
        g.geometryId = cmd.geometryId;
        g.transformId = cmd.viewId;
        g.modelId = cmd.modelId;
        g.transformIndex = cmd.partIndex;
        Dx9DynasetBuffers out;
        Dx9BufferPrepareDynaset(d, g, &item.preTransformed, 0, &out);
        item.vertices = out.vertices;
        item.indices = out.indices;
        item.vertexCount = out.vertexCount;
        if (out.vertices) item.fvfCode = Dx9BufferDescribe(out.vertices).fvfCode;
    }
    return item.vertices ? Dx9BufferDescribe(item.vertices).chunk : nullptr;
}

// Walks the commands behind the batch header. Material and texture commands change the current
// state, and each draw command takes a copy of those pointers, so the items can be reordered later
// without losing their state.
void BuildItems(DxDevice* d, const u8* batch, u32 size) {
    DrawModule& m = M();
    m.items.clear();
    m.head = -1;
    Chains c;
    for (u32 k = 0; k < 4; ++k) c.head[k] = c.tail[k] = -1, c.key[k] = nullptr;
    u32 group = 0;
    s32 last = -1;
    const u8* material = nullptr;
    const u8* textures = nullptr;
    u32 ordinal = 0;
    for (u32 at = sizeof(GrDdiDrawBatch); at < size;) {
        GrDdiCommand h;
        // The loop condition keeps at below size, so this unsigned subtraction cannot wrap.
        KV_ASSERTM(size - at >= sizeof h, "draw batch command cut short");
        std::memcpy(&h, batch + at, sizeof h);
        // A size of at least one header also guarantees that the walk moves forward; a size of 0
        // would loop forever.
        KV_ASSERTM(h.size >= sizeof h && h.size % 4 == 0 && h.size <= size - at, "draw batch command size");
        const u8* cmdBytes = batch + at;
        at += h.size;
        if (h.opcode == DDI_BATCH_SET_MATERIAL) {
            KV_ASSERTM(at < size, "draw batch ends after a material command");
            material = cmdBytes;
            continue;
        }
        if (h.opcode == DDI_BATCH_SET_DATA) {
            KV_ASSERTM(at < size, "draw batch ends after a texture command");
            textures = cmdBytes;
            continue;
        }
        if (h.opcode != DDI_BATCH_DRAW_DYNAMIC && h.opcode != DDI_BATCH_DRAW_GEOSET) continue;
        GrDdiBatchDraw cmd = GrDdiRead<GrDdiBatchDraw>(cmdBytes);
        // Counts draw commands alone, so material and texture commands leave no gaps in the
        // recorded order.
        const u32 index = ordinal++;
        // Closing the runs at a change of group keeps reordering inside the group: a draw of a
        // later group never moves ahead of one from an earlier group.
        if (cmd.group != group) {
            CloseChains(m, c, last);
            group = cmd.group;
        }
        DxDrawItem item;
        item.draw = cmdBytes;
        item.textures = textures;
        item.material = material;
        item.ordinal = index;
        u32 materialFlags = 0;
        if (material) materialFlags = GrDdiRead<GrDdiBatchSetMaterial>(material).flags;
        const void* key = PrepareItem(d, item, h.opcode, cmd, materialFlags);
        const s32 self = s32(m.items.size());
        m.items.push_back(item);
        // Looks for the run with this key, else the first slot without a key, else slot 3. Buffers
        // A, B, A give runs A A and B, so draws 0, 1, 2 come out as 0, 2, 1. With A, B, C, D, E,
        // the fifth has no slot of its own: it is appended to D's run and slot 3 then carries E's
        // key.
        u32 k = 0;
        while (k < 3 && c.key[k] != key && c.key[k] != nullptr) ++k;
        c.key[k] = key;
        if (c.head[k] == -1) c.head[k] = self;
        else m.items[size_t(c.tail[k])].next = self;
        c.tail[k] = self;
    }
    CloseChains(m, c, last);
}

// ---- one item ----

struct BatchState {
    // Progress of one batch through its materials and passes, with the lights of the item being
    // drawn. The light pointers lead into the device record and are collected anew for each item.
    const DxDrawItem* materialItem = nullptr;  // the item whose material command is in force
    CDxMaterialShader* object = nullptr;
    DxPassApply apply;
    u32 pass = 0;
    bool materialChanged = false;
    u32 draws = 0, firstPassTextures = 0, textureChanges = 0;
    const IDx9::DxLight* dir[8] = {};
    const IDx9::DxLight* point[8] = {};
    u32 dirCount = 0, pointCount = 0;
    float ambient[4] = {};
};

void BindTextures(DxDevice* d, BatchState& b, const DxDrawItem& item) {
    IDx9::DxDrawCache& dc = d->drawCache;
    // Texture commands are compared by address, not by content. A new pass or material binds again
    // even with the same command, since its texture indices may select other entries of the list.
    if (!b.materialChanged && item.textures == dc.textureCommand && b.pass == dc.texturePass) return;
    dc.textureCommand = item.textures;
    dc.texturePass = b.pass;
    u32 listCount = 0;
    const u32* list = nullptr;
    float weight = 1e30f;
    if (item.textures) {
        GrDdiBatchSetData t = GrDdiRead<GrDdiBatchSetData>(item.textures);
        weight = t.nearestDepth;
        if (IDx9::gCallbacks.DdiTextureSetGetIds) IDx9::gCallbacks.DdiTextureSetGetIds(t.dataId, &listCount, &list);
    }
    // Seven is the number of texture stages the device record tracks in boundTextures.
    const u32 n = std::min<u32>(b.apply.textureCount, 7);
    u32 ids[7];
    for (u32 i = 0; i < n; ++i) {
        // A negative index means the stage has no texture; it keeps kNone and is still handed to
        // Dx9TexBind.
        const s32 index = b.apply.textureIndices[i];
        ids[i] = kNone;
        if (index < 0) continue;
        if (u32(index) >= listCount) {
            // Content names a texture the material does not have: draw without it.
            if (DxFirstTime(Dx9BindLogged().textureIndex))
                LogPrintA(2, "Texture index %d past the %u textures of the material's list.", index, listCount);
            continue;
        }
        ids[i] = list[index];
    }
    Dx9TexBind(d, n, ids, weight);
    b.textureChanges++;
    if (b.pass == 0) b.firstPassTextures++;
}

// Sorts the lights in the item's set by kind and sums their ambient colours. Nothing is collected
// if the material is not lit (0x80000) or the vertices bring their own colour.
void CollectLights(DxDevice* d, BatchState& b, const GrDdiBatchDraw& cmd, u32 materialFlags, u32 fvfCode) {
    b.dirCount = b.pointCount = 0;
    b.ambient[0] = b.ambient[1] = b.ambient[2] = b.ambient[3] = 0;
    if (!(materialFlags & 0x80000) || (fvfCode & kD3dLitColour)) return;
    // Runs from slot 31 down to 0, so high slots win when there are more lights than room: a set
    // of 0x5 takes slot 2 first, then slot 0.
    for (u32 bit = 32; bit-- > 0;) {
        if (!((cmd.lightSet >> bit) & 1)) continue;
        const IDx9::DxLight& l = d->lights[bit];
        if (l.type == 0) {
            // Flag 0x1000 shuts out directional lights, and a full array drops further ones, but
            // in both cases the light's ambient colour below still counts.
            if (!(cmd.materialWord & 0x1000) && b.dirCount < 8) b.dir[b.dirCount++] = &l;
        } else if (l.type == 1) {
            if (b.pointCount < 8) b.point[b.pointCount++] = &l;
        } else {
            KV_FATAL("light of an unknown type");
        }
        for (u32 i = 0; i < 3; ++i) b.ambient[i] += l.c[i];
    }
}

// The bounds must be those given to Dx9ShaderBindVertexShader, and that call has to come first, as
// the constants go to registers of the bound program.
void SetLightConstants(DxDevice* d, const BatchState& b, u32 dirBound, u32 pointBound) {
    SetNamed(d, C_LIGHT_AMBIENT, b.ambient);
    for (u32 i = 0; i < dirBound; ++i) {
        const IDx9::DxLight& l = *b.dir[i];
        const float dir[4] = {l.a[0], l.a[1], l.a[2], 0}, colour[4] = {l.b[0], l.b[1], l.b[2], 0};
        SetNamed(d, C_DIR_DIR + i, dir);
        SetNamed(d, C_DIR_DIFFUSE + i, colour);
    }
    for (u32 i = 0; i < pointBound; ++i) {
        const IDx9::DxLight& l = *b.point[i];
        const float pos[4] = {l.a[0], l.a[1], l.a[2], l.range / 32.0f};
        const float colour[4] = {l.b[0], l.b[1], l.b[2], l.range > 1e19f ? 1e19f : l.range};
        SetNamed(d, C_PT_POS + i, pos);
        SetNamed(d, C_PT_DIFFUSE + i, colour);
    }
    // With no directional light, slot 0 is zeroed so that the direction and colour of an earlier
    // item's light do not linger there.
    if (dirBound == 0) {
        const float zero[4] = {};
        SetNamed(d, C_DIR_DIR, zero);
        SetNamed(d, C_DIR_DIFFUSE, zero);
    }
}

void SetPixelConstants(DxDevice* d, const BatchState& b, const GrDdiBatchDraw& cmd) {
    if (!b.apply.pixelConstantCount) return;
    // The sources point into the batch state and the caller's copy of the command, so they are
    // good for this call only.
    Dx9PassSources src;
    src.ambient = b.ambient;
    src.firstDirectional = b.dirCount ? b.dir[0] : nullptr;
    src.renderFlags = cmd.materialWord;
    src.colour = cmd.color;
    src.partConstants = cmd.keyedValues;
    src.partConstantCount = cmd.keyedValueCount;
    Dx9ShaderPassPixelConstants(d, b.apply.pixelConstants, b.apply.pixelConstantCount, src);
}

void SetCamera(DxDevice* d, u32 viewId) {
    IDx9::DxDrawCache& dc = d->drawCache;
    // The camera is read once per run of items with the same view. Dx9DrawBatch clears the
    // remembered id at its end, so the next batch reads it again even for an unchanged id.
    if (dc.transform == viewId) return;
    dc.transform = viewId;
    IDx9::gCallbacks.DdiTransformGetCamera(viewId, dc.view, dc.projection, dc.eye);
    const u32 planes = d->clipPlaneCount;
    if (planes && (d->adapter.compatibility & 0x1)) {
        // Planes come from game code: only one can be folded, the rest are dropped.
        if (planes > 1 && DxFirstTime(Dx9BindLogged().clipPlanes))
            LogPrintA(2, "%u clip planes enabled, only the first is used.", planes);
        Dx9DrawFoldPlane(dc.projection, dc.view, d->clipPlanes[0].v);
    }
    // Comes after the folding, so that the combined matrix carries the clip plane too.
    DxMatrixMultiply(dc.viewProj, dc.view, dc.projection);
    if (planes && !(d->adapter.compatibility & 0x1) && d->clipTransform != viewId) {
        // Planes transform by the inverse transpose of the matrix that transforms points. With a
        // vertex program in use, Direct3D 9 expects user clip planes in clip space, hence the full
        // view-projection matrix.
        float inverse[16], it[16];
        DxMatrixInvert(inverse, dc.viewProj);
        Transpose(it, inverse);
        Dx9StateApplyClipPlanesFor(d, it, viewId);
    }
}

// Sets everything one item needs for the current pass, then draws it. The order matters: lights
// are counted before the vertex program is chosen, the program is bound before its constants are
// set, and the camera is read before the matrices built from it.
void DrawItemNow(DxDevice* d, BatchState& b, const DxDrawItem& item) {
    if (!item.vertices) return;
    GrDdiBatchDraw cmd = GrDdiRead<GrDdiBatchDraw>(item.draw);
    GrDdiBatchSetMaterial mat = GrDdiRead<GrDdiBatchSetMaterial>(item.material);
    IDx9::DxDrawCache& dc = d->drawCache;
    const u32 materialFlags = mat.flags, renderFlags = cmd.materialWord, passFlags = b.apply.passFlags;

    BindTextures(d, b, item);
    CollectLights(d, b, cmd, materialFlags, item.fvfCode);
    // The configuration word holds 0 to 7 lights of a kind: of 8, the first 7 collected are bound.
    const u32 dirBound = std::min<u32>(b.dirCount, 7), pointBound = std::min<u32>(b.pointCount, 7);
    if (!Dx9ShaderBindVertexShader(d, mat.kind, renderFlags, b.pass, item.fvfCode, dirBound, pointBound,
                                   cmd.keyedValues, cmd.keyedValueCount))
        return;
    if (materialFlags & 0x80000) SetLightConstants(d, b, dirBound, pointBound);

    // The mask has one bit per channel: 0 writes no colour, 8 alpha only, 15 all four. Pass flag
    // 0x4 takes precedence over 0x8.
    SetCachedState(d, dc.colourWrite, host::GpuRs::ColorWriteEnable,
                   (passFlags & 0x4) ? 0u : (passFlags & 0x8) ? 8u : 15u);
    // Flag 0x40000 wins over 0x20000; with neither, the factor of an earlier item stays, as this
    // material does not set it.
    if (materialFlags & 0x40000) SetCachedState(d, dc.textureFactor, host::GpuRs::TextureFactor, 0);
    else if (materialFlags & 0x20000) SetCachedState(d, dc.textureFactor, host::GpuRs::TextureFactor, cmd.color);
    // Unpacks alpha, red, green, blue from high byte to low into red, green, blue, alpha:
    // 0x80FF0000 becomes 1, 0, 0 and about 0.502.
    const float colour[4] = {float((cmd.color >> 16) & 0xFF) / 255.0f, float((cmd.color >> 8) & 0xFF) / 255.0f,
                             float(cmd.color & 0xFF) / 255.0f, float(cmd.color >> 24) / 255.0f};
    SetNamed(d, C_MODEL_COLOR, colour);

    // Bit 0x100 means "no fog", so fog switched off for the device is merged in as the same bit.
    // The exclusive or then shows which switches differ from the last item; when nothing is known,
    // all bits count as changed.
    const u32 flagsNow = renderFlags | (d->fogOn ? 0u : 0x100u);
    const u32 changed = dc.renderFlagsKnown ? (flagsNow ^ dc.renderFlags) : 0xFFFFFFFF;
    if (changed & 0x100) DX9_CHECK(d->device->setRenderState(host::GpuRs::FogEnable, (flagsNow & 0x100) ? 0 : 1));
    // Touched only on a multisampled device; there the flag turns antialiasing off for the item.
    if ((changed & 0x200) && d->multisampleType)
        DX9_CHECK(d->device->setRenderState(host::GpuRs::MultisampleAntialias, (flagsNow & 0x200) ? 0 : 1));
    dc.renderFlags = flagsNow;
    dc.renderFlagsKnown = 1;

    u32 depthTest = 1, depthFunc, depthWrite;
    if (d->depthOff) {
        depthFunc = host::GpuCmp::Always;
        depthWrite = 0;
    } else {
        // Later passes test for equal depth, so they shade just the pixels where this geometry is
        // the visible surface. Pass flag 0x10 or render flag 0x40 keeps the ordinary test.
        depthFunc = (b.pass > 0 && !(passFlags & 0x10) && !(renderFlags & 0x40)) ? host::GpuCmp::Equal
                                                                                : host::GpuCmp::LessEqual;
        const bool noWrite = (materialFlags & 0x3800000) ||
                             ((materialFlags & 0x4000000) && !(materialFlags & 0x400000)) ||
                             ((materialFlags & 0x4000000) && (renderFlags & 0xE0000));
        depthWrite = noWrite ? 0 : 1;
    }
    // These overrides follow the general choice and apply with depthOff as well; render flag 0x4
    // even replaces its Always by Equal.
    if ((materialFlags & 0x100) || (passFlags & 0x40)) depthWrite = 0;
    if ((materialFlags & 0x80) || (passFlags & 0x20)) depthTest = 0;
    if (renderFlags & 0x4) depthFunc = host::GpuCmp::Equal;
    SetCachedState(d, dc.depthFunc, host::GpuRs::DepthFunc, depthFunc);
    SetCachedState(d, dc.depthWrite, host::GpuRs::DepthWrite, depthWrite);
    SetCachedState(d, dc.depthTest, host::GpuRs::DepthEnable, depthTest);
    // Each further pass is pulled one more step towards the viewer: pass 2 gets -2/65535, about
    // -0.0000305. Pass 0 is never shifted.
    const float bias = (b.pass > 0 && (materialFlags & 0x40000000)) ? float(b.pass) * (-1.0f / 65535.0f) : 0.0f;
    SetCachedState(d, dc.depthBias, host::GpuRs::DepthBias, Bits(bias));

    SetNamed(d, C_HAZE_COLOR, d->fogColorF);
    SetNamed(d, C_HAZE_HEIGHT, d->hazeHeight);
    SetNamed(d, C_HAZE_PARAMS, d->hazeParams);

    SetCamera(d, cmd.viewId);
    Dx9ShaderSetMatrix(d, C_VIEW, dc.view);
    Dx9ShaderSetMatrix(d, C_PROJECTION, dc.projection);
    Dx9ShaderSetMatrix(d, C_VIEWPROJ, dc.viewProj);
    Dx9ShaderTimeConstant(d);

    // Stays the identity for vertices that were transformed beforehand; applying a model matrix to
    // them would move them twice.
    float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (!item.preTransformed) {
        u32 n = 0;
        const float* m = nullptr;
        M().modelMatrices(cmd.modelId, cmd.partIndex, &n, &m);
        KV_ASSERTM(n >= 1 && m, "model part without a matrix");
        Dx9ShaderSetBones(d, n, m);
        // The part's first matrix has three rows of four with the translation in the fourth
        // column. Copying it transposed gives the row-vector form used here: elements 3, 7 and 11
        // land in world[12] to world[14], and the last column keeps 0, 0, 0, 1.
        for (u32 r = 0; r < 3; ++r)
            for (u32 c = 0; c < 4; ++c) world[c * 4 + r] = m[r * 4 + c];
    }
    const float eye[4] = {dc.eye[0], dc.eye[1], dc.eye[2], 1};
    SetNamed(d, C_CAMERA, eye);
    float worldView[16], worldViewProj[16];
    // Row vectors multiply from the left, so the order is world, view, projection.
    DxMatrixMultiply(worldView, world, dc.view);
    DxMatrixMultiply(worldViewProj, worldView, dc.projection);
    Dx9ShaderSetMatrix(d, C_WORLD, world);
    Dx9ShaderSetMatrix(d, C_WORLDVIEW, worldView);
    Dx9ShaderSetMatrix(d, C_WORLDVIEWPROJ, worldViewProj);

    SetPixelConstants(d, b, cmd);

    if ((passFlags & 0x800) && b.apply.stepCount) {
        u32 flags3d[7];
        for (u32 i = 0; i < b.apply.stepCount; ++i) flags3d[i] = (b.apply.stepCodes[i] & 0x10000) ? 1 : 0;
        const float* matrices = nullptr;
        IDx9::gCallbacks.DdiModelGetTextureMatrices(cmd.modelId, b.apply.stepCount, b.apply.stepWords, flags3d,
                                                    &matrices);
        // The matrices lie 16 floats apart by step, so a step without a word (kNone) is skipped
        // but still takes its place in the array.
        for (u32 i = 0; i < b.apply.stepCount && i < 8; ++i)
            if (b.apply.stepWords[i] != kNone) Dx9ShaderSetMatrix(d, C_TEXTRANS + i, matrices + 16 * i);
    }
    if ((passFlags & 0x400) && b.apply.stepCount) {
        const float* bump = nullptr;
        IDx9::gCallbacks.DdiModelGetBumpMatrices(cmd.modelId, b.apply.stepCount, b.apply.stepWords, &bump);
        for (u32 i = 0; i < b.apply.stepCount; ++i) {
            if (b.apply.stepWords[i] == kNone || !(b.apply.stepWords[i] & 0x100)) continue;
            for (u32 k = 0; k < 4; ++k) {
                float v = bump[4 * i + k];
                // Written as a negated range test so that NaN is caught as well: 1.5 becomes 1, -3
                // becomes -1 and NaN becomes 0.
                if (!(v >= -1.0f && v <= 1.0f)) {
                    if (DxFirstTime(Dx9BindLogged().bump))
                        LogPrintA(2, "Bump matrix value %f outside -1..1, clamped.", double(v));
                    v = v > 1.0f ? 1.0f : v < -1.0f ? -1.0f : 0.0f;
                }
                DX9_CHECK(d->device->setTextureStageState(i, host::GpuTss::BumpEnvMat00 + k, Bits(v)));
            }
        }
    }

    Dx9BufferBindVertices(d, &d->drawState, item.vertices);
    u32 firstVertex = 0, elements = 0;
    Dx9BufferGetRange(item.vertices, &firstVertex, &elements);
    GpuStatus status;
    if (item.indices) {
        Dx9BufferBindIndices(d, &d->drawState, item.indices);
        u32 firstIndex = 0, indexCount = 0;
        Dx9BufferGetRange(item.indices, &firstIndex, &indexCount);
        // The start of the vertex range goes in as base vertex, which the device adds to every
        // index, so indices count from the start of the item's own vertices.
        status = d->device->drawIndexedPrimitive(host::GpuPrimitive::TriangleList, s32(firstVertex), 0,
                                                 item.vertexCount, firstIndex, indexCount / 3);
    } else {
        status = d->device->drawPrimitive(host::GpuPrimitive::TriangleList, firstVertex, item.vertexCount / 3);
    }
    // A driver error ends the batch through the recover flag, and a lost device is tolerated here;
    // any other failure is fatal.
    if (status == GpuStatus::DriverInternalError) d->recover = 1;
    else if (status != GpuStatus::DeviceLost) DX9_CHECK(status);
    b.draws++;
}

// Begins pass `pass` of the item's material; false when it has no pass to draw.
bool BeginPass(DxDevice* d, BatchState& b, const DxDrawItem& item) {
    GrDdiBatchSetMaterial mat = GrDdiRead<GrDdiBatchSetMaterial>(item.material);
    b.object = Dx9ShaderMaterialObject(d, mat.kind);
    // An invalid material object counts as having no passes, which makes the caller skip the item.
    const u32 passes = b.object->IsValid() ? b.object->GetPassCount() : 0;
    if (!passes || b.pass >= passes) return false;
    // Cleared first so that no textures, steps or flags of the previous pass remain in force.
    b.apply = DxPassApply{};
    if (!b.object->ApplyPass(b.pass, &b.apply)) return false;
    return true;
}

}  // namespace

// ---- matrices ----

void DxMatrixMultiply(float* out, const float* a, const float* b) {
    // Collecting the result apart lets out be the same array as a or b; Dx9DrawFoldPlane relies on
    // this.
    float r[16];
    for (u32 i = 0; i < 4; ++i)
        for (u32 j = 0; j < 4; ++j)
            r[i * 4 + j] = a[i * 4 + 0] * b[0 * 4 + j] + a[i * 4 + 1] * b[1 * 4 + j] + a[i * 4 + 2] * b[2 * 4 + j] +
                           a[i * 4 + 3] * b[3 * 4 + j];
    std::memcpy(out, r, sizeof r);
}

// Gauss-Jordan elimination on the matrix with the identity beside it, in doubles: once the left
// half has become the identity, the right half is the inverse.
void DxMatrixInvert(float* out, const float* m) {
    double a[4][8];
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 8; ++c) a[r][c] = c < 4 ? m[r * 4 + c] : (c - 4 == r ? 1.0 : 0.0);
    double det = 1.0;
    for (u32 c = 0; c < 4; ++c) {
        // Picking the largest remaining element of the column limits rounding errors and avoids
        // dividing by zero when the diagonal element is 0.
        u32 pivot = c;
        for (u32 r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
        if (a[pivot][c] == 0.0) {
            det = 0;
            break;
        }
        if (pivot != c) {
            for (u32 k = 0; k < 8; ++k) std::swap(a[pivot][k], a[c][k]);
            // Swapping two rows flips the sign of the determinant, which is otherwise the product
            // of the pivots.
            det = -det;
        }
        det *= a[c][c];
        const double inv = 1.0 / a[c][c];
        for (u32 k = 0; k < 8; ++k) a[c][k] *= inv;
        for (u32 r = 0; r < 4; ++r) {
            if (r == c) continue;
            const double f = a[r][c];
            for (u32 k = 0; k < 8; ++k) a[r][k] -= f * a[c][k];
        }
    }
    // A determinant of 1e-8 or less, a negative one or NaN yields all zeros instead of an inverse,
    // and callers get no other signal.
    if (!(det > 1e-8)) {
        std::memset(out, 0, 16 * sizeof(float));
        return;
    }
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c) out[r * 4 + c] = float(a[r][c + 4]);
}

// Builds the plane into the projection, changed in place, for adapters that do not get device clip
// planes. The plane is first carried into clip space by the inverse transpose.
void Dx9DrawFoldPlane(float* projection, const float* view, const float* plane) {
    float viewProj[16], inverse[16], it[16];
    DxMatrixMultiply(viewProj, view, projection);
    DxMatrixInvert(inverse, viewProj);
    Transpose(it, inverse);
    float clip[4];
    for (u32 j = 0; j < 4; ++j)
        clip[j] = plane[0] * it[0 * 4 + j] + plane[1] * it[1 * 4 + j] + plane[2] * it[2 * 4 + j] +
                  plane[3] * it[3 * 4 + j];
    float c[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Replacing the third column makes the output z the vertex's signed distance to the plane, so
    // the device's own clipping at z = 0 cuts there. The price is that depth values no longer
    // follow the original projection. A clip-space plane of 0, 0, 1, 0 changes nothing.
    for (u32 r = 0; r < 4; ++r) c[r * 4 + 2] = clip[r];
    DxMatrixMultiply(projection, projection, c);
}

// ---- the batch ----

std::vector<u32> Dx9DrawLastOrder() { return M().lastOrder; }

// Null brings back the default source.
void Dx9DrawSetModelMatrices(Dx9ModelMatricesFn fn) { M().modelMatrices = fn ? fn : GrTransGetModelMatrices; }

// Needed after the device was created again or reset, when the remembered states no longer
// describe it.
void Dx9DrawStateRebuild(DxDevice* d) { d->drawCache = IDx9::DxDrawCache{}; }

// Draws a whole batch. Items sharing a material command form a run, which is walked once per pass.
// With X1 and X2 under a two-pass material and Y under a one-pass one, the draws are X1, X2, X1,
// X2, Y.
u32 Dx9DrawBatch(DxDevice* d, const void* command) {
    GrDdiDrawBatch header;
    std::memcpy(&header, command, sizeof header);
    if (!d->device) return DDI_NO_DEVICE;
    if (u32 r = Dx9DevBeginScene(d)) return r;
    if (d->lost) return DDI_DEVICE_LOST;
    IDx9::DxDrawCache& dc = d->drawCache;
    SetCachedState(d, dc.ambient, host::GpuRs::Ambient, header.lightWord);

    DrawModule& m = M();
    BuildItems(d, static_cast<const u8*>(command), header.batchSize);
    m.lastOrder.clear();
    if (m.items.empty()) return DDI_OK;
    // The flag may have been raised before any drawing; then nothing is drawn and the caller
    // learns of it.
    if (d->recover) return DDI_RESULT_3;

    d->batchActive = 1;
    BatchState b;
    // True once the current run has no further pass, so the next different material starts a run
    // of its own instead of sending the walk back.
    bool newMaterialNeeded = true;
    s32 groupStart = -1;
    s32 i = m.head;
    while (!d->lost) {
        if (i == -1) {
            // The list ended with passes of the last material still to go.
            if (newMaterialNeeded || groupStart == -1) break;
            i = groupStart;
            // Forgetting the material item forces the pass change below; otherwise the run's first
            // item would match its own material and be drawn again in the old pass.
            b.materialItem = nullptr;
        }
        const DxDrawItem& item = m.items[size_t(i)];
        KV_ASSERTM(item.draw && item.material, "draw item without a material");
        // Compares the address of the command, so two material commands with equal content still
        // start separate runs.
        if (b.materialItem && item.material == b.materialItem->material) {
            b.materialChanged = false;
            DrawItemNow(d, b, item);
            // The draw's position sits in the low 24 bits and the pass above: draw 2 in pass 1 is
            // 0x01000002. Items skipped for want of vertices are recorded too.
            m.lastOrder.push_back(item.ordinal | (b.pass << 24));
            i = item.next;
            if (d->recover) break;
            continue;
        }
        s32 at = i;
        if (newMaterialNeeded) {
            groupStart = i;
            b.pass = 0;
        } else {
            // A different material was reached with passes left, so the walk returns to the start
            // of the run; the item at i is met again afterwards.
            at = groupStart;
            b.pass++;
        }
        const DxDrawItem& first = m.items[size_t(at)];
        if (!BeginPass(d, b, first)) {
            b.materialItem = nullptr;
            newMaterialNeeded = true;
            groupStart = -1;
            i = first.next;
            continue;
        }
        // Pointing into the vector is fine here because no items are added once the list is built.
        b.materialItem = &first;
        newMaterialNeeded = b.pass + 1 >= b.object->GetPassCount();
        b.materialChanged = true;
        DrawItemNow(d, b, first);
        m.lastOrder.push_back(first.ordinal | (b.pass << 24));
        i = first.next;
        if (d->recover) break;
    }

    // Unbinds buffers, textures and shaders whichever way the loop ended, and resets the records
    // beside them so that both agree.
    DX9_CHECK(d->device->setStreamSource(0, nullptr, 0, 0));
    DX9_CHECK(d->device->setIndices(nullptr));
    d->drawState = Dx9DrawState{};
    d->batchActive = 0;
    Dx9TexUnbindAll(d);
    DX9_CHECK(d->device->setPixelShader(nullptr));
    d->pixelShaderSet = 0;
    Dx9ShaderUnbindVertexShader(d);
    // The remembered command points into this batch's memory. A later batch may lie at the same
    // address, and BindTextures would then take its textures as already bound.
    dc.textureCommand = nullptr;
    dc.texturePass = kNone;
    dc.transform = kNone;
    // The counter callback is optional. It receives the draws, the texture bindings made in first
    // passes and all texture bindings.
    if (IDx9::gCallbacks.GrPerfCounterAdd) {
        IDx9::gCallbacks.GrPerfCounterAdd(2, b.draws);
        IDx9::gCallbacks.GrPerfCounterAdd(6, b.firstPassTextures);
        IDx9::gCallbacks.GrPerfCounterAdd(7, b.textureChanges);
    }
    return d->recover ? DDI_RESULT_3 : DDI_OK;
}
