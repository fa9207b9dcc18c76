// Draw batches: every draw of the core reaches the Direct3D 8 device here. A
// batch is read into items in the back end's order (groups kept, draws of one
// vertex format brought together), then drawn pass by pass over runs of items
// that share a material, each piece of device state sent only when it changes.

#include "graphics/d3d8/DxDraw.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "graphics/core/GrDdi.h"
#include "graphics/core/GrModel.h"
#include "graphics/d3d8/DxBuffer.h"
#include "graphics/d3d8/DxShad.h"
#include "graphics/d3d9/Dx9Draw.h"
#include "graphics/d3d9/DxShared.h"

using IDx8::DxDevice;
using IDx8::DxDrawState;
using IDx9::DxBufferAlloc;

namespace {

// DxDrawBatch has DxDrawBuildList turn the command bytes into items linked by index, then walks
// that list, going back to the start of a run for each further pass of its material. DxDrawState
// in the device remembers what was last sent, so a state changed behind it would wrongly be
// skipped later. Within an item the camera comes before clip planes and shader constants, which
// are computed from its matrices. The item list is one static shared by all devices, so two
// batches cannot be built at the same time.
constexpr u32 kNone = 0xFFFFFFFFu;
enum : u32 {
    RS_ZENABLE = 7, RS_ZWRITEENABLE = 14, RS_ZFUNC = 23, RS_FOGENABLE = 28, RS_TEXTUREFACTOR = 60,
    RS_LIGHTING = 137, RS_AMBIENT = 139, RS_VERTEXBLEND = 151, RS_MULTISAMPLEANTIALIAS = 161,
    RS_INDEXEDVERTEXBLENDENABLE = 167, RS_COLORWRITEENABLE = 168,
};
enum : u32 { CMP_EQUAL = 3, CMP_LESSEQUAL = 4, CMP_ALWAYS = 8 };
enum : u32 { TSS_BUMPENVMAT00 = 7, TSS_TEXCOORDINDEX = 11 };

// The three byte pointers lead into the batch itself, which must outlive the drawing. The link is
// an index, not a pointer, because the vector moves its items as it grows; -1 ends the list. An
// item with null vertices is passed over when drawing.
struct DxDrawItem {
    const u8* draw = nullptr;
    const u8* textures = nullptr;
    const u8* material = nullptr;
    u32 softwareSkinned = 0;
    DxBufferAlloc* vertices = nullptr;
    DxBufferAlloc* indices = nullptr;
    u32 shaderPath = 0;
    u32 vertexCount = 0;
    s32 next = -1;
    u32 fvf = 0;
};

struct DrawModule {
    DxModelMatricesFn modelMatrices = GrTransGetModelMatrices;
    std::vector<DxDrawItem> items;
    s32 first = -1;
};

DrawModule& M() {
    static DrawModule m;
    return m;
}

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The two arrays must not overlap: out is written while m is still being read.
void Transpose(float* out, const float* m) {
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c) out[c * 4 + r] = m[r * 4 + c];
}

host::GpuMatrix ToGpu(const float* m) {
    host::GpuMatrix g;
    std::memcpy(g.m, m, 64);
    return g;
}

void SetState(DxDevice* d, u32& cached, u32 state, u32 value) {
    if (cached == value) return;
    DX8_CHECK(d->device->setRenderState(state, value));
    cached = value;
}

// A draw may come before any material command; it then counts as kind 0 with no flags.
u32 MaterialId(const u8* material) {
    return material ? GrDdiRead<GrDdiBatchSetMaterial>(material).kind : 0;
}
u32 MaterialFlags(const u8* material) {
    return material ? GrDdiRead<GrDdiBatchSetMaterial>(material).flags : 0;
}

// One chain of items for each of up to four vertex formats in the current group. Key 0 marks a
// free slot, and -1 an empty chain.
struct Slots {
    u32 key[4] = {};
    s32 head[4] = {-1, -1, -1, -1}, tail[4] = {-1, -1, -1, -1};
};

// Appends the chains in slot order to the list and empties the slots for the next group. Items 0,
// 1, 2 with formats A, B, A form the chains 0-2 and 1, so they are drawn as 0, 2, 1.
void Flush(DrawModule& m, Slots& s, s32& last) {
    for (u32 k = 0; k < 4; ++k) {
        if (s.head[k] == -1) continue;
        if (last == -1) m.first = s.head[k];
        else m.items[size_t(last)].next = s.head[k];
        last = s.tail[k];
        s.key[k] = 0;
        s.head[k] = s.tail[k] = -1;
    }
}

}  // namespace

void DxDrawStateReset(DxDevice* d) {
    d->drawState = DxDrawState{};
    if (!d->device) return;
    // A fresh device has its own defaults (lighting on, fog off): make it hold
    // what the cache says, or the first draws would skip states it lacks.
    const DxDrawState& s = d->drawState;
    const u32 states[][2] = {{RS_LIGHTING, s.lighting},     {RS_FOGENABLE, 1},
                             {RS_ZFUNC, s.depthFunc},       {RS_ZWRITEENABLE, s.depthWrite},
                             {RS_ZENABLE, s.depthEnable},   {RS_COLORWRITEENABLE, s.colorWrite},
                             {RS_TEXTUREFACTOR, s.textureFactor}, {RS_VERTEXBLEND, 0},
                             {RS_INDEXEDVERTEXBLENDENABLE, 0}};
    for (const auto& st : states) DX8_CHECK(d->device->setRenderState(st[0], st[1]));
    // Without a multisample type this state is left alone, here and in DxDrawBatch.
    if (d->multisampleType) DX8_CHECK(d->device->setRenderState(RS_MULTISAMPLEANTIALIAS, 1));
}

void DxDrawBuildList(DxDevice* d, const void* batch) {
    DrawModule& m = M();
    m.items.clear();
    m.first = -1;
    const u8* bytes = static_cast<const u8*>(batch);
    const GrDdiDrawBatch head = GrDdiRead<GrDdiDrawBatch>(batch);
    const u32 size = head.batchSize;
    Slots slots;
    s32 last = -1;
    u32 group = 0;
    bool haveGroup = false;
    const u8* material = nullptr;
    const u8* textures = nullptr;
    for (u32 at = head.header.size; at < size;) {
        GrDdiCommand h;
        KV_ASSERTM(size - at >= sizeof h, "draw batch command cut short");
        std::memcpy(&h, bytes + at, sizeof h);
        // A size no smaller than the header guarantees that the loop advances, and one within the
        // remaining bytes keeps the next subtraction from wrapping below zero.
        KV_ASSERTM(h.size >= sizeof h && h.size % 4 == 0 && h.size <= size - at, "draw batch command size");
        const u8* cmd = bytes + at;
        at += h.size;
        if (h.opcode == DDI_BATCH_SET_MATERIAL || h.opcode == DDI_BATCH_SET_DATA) {
            KV_ASSERTM(at < size, "draw batch ends after a material or texture command");
            (h.opcode == DDI_BATCH_SET_MATERIAL ? material : textures) = cmd;
            continue;
        }
        if (h.opcode != DDI_BATCH_DRAW_DYNAMIC && h.opcode != DDI_BATCH_DRAW_GEOSET) continue;
        const GrDdiBatchDraw draw = GrDdiRead<GrDdiBatchDraw>(cmd);
        // Group 0 equals the initial value of group, so haveGroup is what marks the first draw.
        // Flushing here keeps draws from being sorted across a group border.
        if (!haveGroup || draw.group != group) {
            Flush(m, slots, last);
            group = draw.group;
            haveGroup = true;
        }
        DxDrawItem item;
        item.draw = cmd;
        item.textures = textures;
        item.material = material;
        const u32 flags = MaterialFlags(material);
        // Haze is computed only on the shader path, so it pulls in every draw that has not opted
        // out of fog with bit 0x100.
        item.shaderPath = (flags & 0x20000000) || (d->hazeOn && !(draw.materialWord & 0x100)) ? 1 : 0;
        DxBufferGeometry g;
        if (h.opcode == DDI_BATCH_DRAW_GEOSET) {
            DxBufferUploadGeoset(d, flags, draw, &g);
            // The upload can demand the shader path even when material and haze do not.
            if (g.shaderPath) item.shaderPath = 1;
        } else {
            u32 transformed = 0;
            DxBufferOutputDynaset(d, draw, &transformed, &g);
        }
        item.vertices = g.vertices;
        item.indices = g.indices;
        item.vertexCount = g.vertexCount;
        item.softwareSkinned = g.softwareSkinned;
        item.fvf = g.fvf;
        const s32 self = s32(m.items.size());
        m.items.push_back(item);
        // Finds the slot of this format, or the first free one. The search stops at slot 3
        // whatever its key, so with formats A to E the fifth is chained behind D: grouping gets
        // looser, but no draw is lost.
        u32 k = 0;
        while (k < 3 && slots.key[k] != item.fvf && slots.key[k] != 0) ++k;
        slots.key[k] = item.fvf;
        if (slots.head[k] == -1) slots.head[k] = self;
        else m.items[size_t(slots.tail[k])].next = self;
        slots.tail[k] = self;
    }
    Flush(m, slots, last);
    if (last != -1) m.items[size_t(last)].next = -1;
}

// Gives the item indices in drawing order as left by the last DxDrawBuildList.
std::vector<u32> DxDrawOrder() {
    std::vector<u32> out;
    for (s32 i = M().first; i != -1; i = M().items[size_t(i)].next) out.push_back(u32(i));
    return out;
}

// The counters pick the constant register, so they must be zeroed before a new light set. Lights
// past eight of a kind, and other kinds such as spot lights, are left out. For point lights the
// fourth components carry the inverse linear attenuation, 50 for 0.02 or 0 for none, and the
// range.
void DxDrawAddLight(DxDevice* d, DxDrawState* s, const host::GpuLight& l) {
    if (l.type == host::GpuLightType::Directional && s->dirLights < 8) {
        const float dir[4] = {l.direction[0], l.direction[1], l.direction[2], 0};
        const float colour[4] = {l.diffuse.r, l.diffuse.g, l.diffuse.b, l.diffuse.a};
        DxShadSetConst(d, DXC_LIGHT_DIR + s->dirLights, dir);
        DxShadSetConst(d, DXC_LIGHT_DIR_DIFFUSE + s->dirLights, colour);
        s->dirLights++;
    } else if (l.type == host::GpuLightType::Point && s->pointLights <= 7) {
        const float pos[4] = {l.position[0], l.position[1], l.position[2],
                              l.attenuation1 != 0 ? 1.0f / l.attenuation1 : 0.0f};
        const float colour[4] = {l.diffuse.r, l.diffuse.g, l.diffuse.b, l.range};
        DxShadSetConst(d, DXC_POINT_POS + s->pointLights, pos);
        DxShadSetConst(d, DXC_POINT_COLOR + s->pointLights, colour);
        s->pointLights++;
    }
}

// Moves the plane to clip space with the inverse transpose of the view-projection, then makes it
// the third column of a matrix applied after the projection. Clip z becomes the signed distance to
// the plane, up to scale, so the usual near clip at z below 0 cuts along it. Depth values are
// changed as well.
void DxDrawObliqueProjection(const float* view, const float* projection, const float* plane, float* out) {
    float viewProj[16], inverse[16], m[16];
    DxMatrixMultiply(viewProj, view, projection);
    DxMatrixInvert(inverse, viewProj);
    Transpose(m, inverse);
    float p[4] = {plane[0], plane[1], plane[2], plane[3]};
    DxPlaneTransform(p, m);
    float c[16];
    std::memcpy(c, kIdentity, sizeof c);
    for (u32 r = 0; r < 4; ++r) c[r * 4 + 2] = p[r];
    DxMatrixMultiply(out, projection, c);
}

// Reads the index the device really holds after a draw with software vertex processing and puts
// back the recorded one. A stage with nothing recorded uses its own number, Direct3D's default:
// stage 2 gets 2.
void DxDrawRestoreTexCoordIndices(DxDevice* d) {
    for (u32 i = 0; i < 7; ++i) {
        u32 value = 0;
        d->device->getTextureStageState(i, TSS_TEXCOORDINDEX, value);
        const u32 cached = (d->tssMask[i] >> TSS_TEXCOORDINDEX & 1) ? d->tssValues[i][TSS_TEXCOORDINDEX] : i;
        if (value != cached) DX8_CHECK(d->device->setTextureStageState(i, TSS_TEXCOORDINDEX, cached));
    }
}

namespace {

void SetTextures(DxDevice* d, const u8* textures, const DxPassSetup& pass) {
    u32 listCount = 0;
    const u32* list = nullptr;
    float priority = 0;
    if (textures) {
        const GrDdiBatchSetData t = GrDdiRead<GrDdiBatchSetData>(textures);
        priority = t.nearestDepth;
        if (IDx8::gCallbacks.DdiTextureSetGetIds) IDx8::gCallbacks.DdiTextureSetGetIds(t.dataId, &listCount, &list);
    }
    // The count holds one record more than there are texture stages: 3 records mean 2 stages. Zero
    // is handled apart because 0 - 1 would wrap to a huge unsigned value and be cut to 7.
    const u32 n = pass.stageRecordCount ? std::min(pass.stageRecordCount - 1, 7u) : 0;
    u32 ids[7];
    for (u32 k = 0; k < n; ++k) {
        const u32 index = pass.textureIndices[k];
        ids[k] = kNone;
        if (index == kNone) continue;
        if (index >= listCount) {
            // Content names a texture its material does not have: that stage draws without one.
            if (DxFirstTime(DxBindLogged().textureIndex))
                LogPrintA(2, "Texture index %u past the %u textures of the material.", index, listCount);
            continue;
        }
        ids[k] = list[index];
    }
    DxTexSetStages(d, n, ids, priority);
}

void SetCamera(DxDevice* d, DxDrawState* s, const GrDdiBatchDraw& draw) {
    // Matrices are fetched once per run of draws with the same view. DxDrawBatch forgets the id at
    // its end, so a camera that moved under the same id is read again in the next batch.
    if (draw.viewId == s->transformId) return;
    s->transformId = draw.viewId;
    float eye[4] = {0, 0, 0, 1};
    IDx8::gCallbacks.DdiTransformGetCamera(draw.viewId, s->view, s->projection, eye);
    std::memcpy(s->camera, eye, sizeof eye);
    s->camera[3] = 1;
    DX8_CHECK(d->device->setTransform(host::GpuTransform::View, ToGpu(s->view)));
    if (!d->clipPlanes.empty() && (d->adapter.workarounds & 0x1)) {
        // Only one plane folds into the projection; the first is kept.
        if (d->clipPlanes.size() > 1 && DxFirstTime(DxBindLogged().clipPlanes))
            LogPrintA(2, "%u clip planes without hardware clipping: only the first is used.", u32(d->clipPlanes.size()));
        float folded[16];
        DxDrawObliqueProjection(s->view, s->projection, d->clipPlanes[0].v, folded);
        // The folded matrix replaces the cached projection, so the shader constants built from it
        // clip at the plane as well.
        std::memcpy(s->projection, folded, sizeof folded);
    }
    DX8_CHECK(d->device->setTransform(host::GpuTransform::Projection, ToGpu(s->projection)));
}

void SetConstants(DxDevice* d, DxDrawState* s, const DxDrawItem& item, const GrDdiBatchDraw& draw, u32 usage) {
    float world[16];
    std::memcpy(world, kIdentity, sizeof world);
    // Vertices skinned in software need no model matrix, so their world matrix stays the identity.
    if (!item.softwareSkinned) {
        u32 n = 0;
        const float* m = nullptr;
        M().modelMatrices(draw.modelId, draw.partIndex, &n, &m);
        KV_ASSERTM(n > 0, "model part without matrices");
        // Each bone takes three registers, so the limit of 7 fills at most 21 from DXC_BONES on.
        const u32 bones = std::min(n, 7u);
        DX8_CHECK(d->device->setVertexShaderConstant(DXC_BONES, m, 3 * bones));
        // Rows of a transposed 4 x 3 matrix: widened and turned back.
        float t[16] = {};
        // 48 bytes are three rows of four; the fourth row is 0, 0, 0, 1. Transposing moves the
        // translation into the last row, where the row-vector products below expect it.
        std::memcpy(t, m, 48);
        t[15] = 1;
        Transpose(world, t);
    }
    float a[16], t[16];
    if (usage & DXSHAD_USES_CAMERA) DxShadSetConst(d, DXC_CAMERA, s->camera);
    if (usage & DXSHAD_USES_VIEW_PROJ) {
        DxMatrixMultiply(a, s->view, s->projection);
        // Matrices are transposed for upload because a vertex shader takes the dot product of the
        // position with one register per output component. World and view need only three
        // registers, as their fourth component is always 1.
        Transpose(t, a);
        DxShadSetConst4(d, DXC_VIEW_PROJ, t);
    }
    if (usage & DXSHAD_USES_WORLD) {
        Transpose(t, world);
        DxShadSetConst3(d, DXC_WORLD, t);
    }
    if (usage & DXSHAD_USES_VIEW) {
        Transpose(t, s->view);
        DxShadSetConst3(d, DXC_VIEW, t);
    }
    if (usage & (DXSHAD_USES_WORLD_VIEW | DXSHAD_USES_WORLD_VIEW_PROJ)) {
        // This product serves both constants, and the world-view-projection continues from it.
        DxMatrixMultiply(a, world, s->view);
        if (usage & DXSHAD_USES_WORLD_VIEW) {
            Transpose(t, a);
            DxShadSetConst3(d, DXC_WORLD_VIEW, t);
        }
        if (usage & DXSHAD_USES_WORLD_VIEW_PROJ) {
            float b[16];
            DxMatrixMultiply(b, a, s->projection);
            Transpose(t, b);
            DxShadSetConst4(d, DXC_WORLD_VIEW_PROJ, t);
        }
    }
    DxShadUploadVertexConsts(d, s, draw.keyedValues, draw.keyedValueCount);
}

}  // namespace

u32 DxDrawBatch(DxDevice* d, const void* command) {
    if (!d->device) return DDI_NO_DEVICE;
    if (!d->inScene) {
        const u32 r = DxDeviceBeginScene(d);
        if (r) return r;
    }
    if (d->lost) return DDI_DEVICE_LOST;
    DxDrawState* s = &d->drawState;
    const GrDdiDrawBatch head = GrDdiRead<GrDdiDrawBatch>(command);
    // ambientKnown forces the first send, since the cached start value says nothing about the
    // device.
    if (!s->ambientKnown || s->ambient != head.lightWord) {
        DX8_CHECK(d->device->setRenderState(RS_AMBIENT, head.lightWord));
        s->ambient = head.lightWord;
        s->ambientKnown = 1;
    }
    DxDrawBuildList(d, command);
    DrawModule& m = M();
    if (m.first == -1) return DDI_OK;
    if (d->driverError) return DDI_RESULT_3;
    d->inBatch = 1;

    u32 draws = 0, materialChanges = 0, textureChanges = 0;
    u32 pass = 0;
    bool lastDone = true;
    s32 runStart = -1;
    u32 runShaderPath = 0;
    DxPassSetup setup;
    s32 i = m.first;
    for (;;) {
        // A driver error in one draw ends the batch here at the next step; the clean-up after the
        // loop still runs.
        if (d->driverError || d->lost) break;
        // Past the end of the list the item is null, yet the loop goes on: the last run may have
        // passes left.
        DxDrawItem* it = i >= 0 ? &m.items[size_t(i)] : nullptr;
        if (it) s->drawCommand = it->draw;
        bool runChanged = false;
        // A run ends when the material command or shader path changes, or the list ends. With
        // passes left, the walk returns to the run's start. For items 0 and 1 of a two-pass
        // material followed by item 2, the order is 0, 1, then 0, 1 again in pass 1, then 2. The
        // test on runStart is needed because a null material would equal the cleared
        // materialCommand.
        if (!it || it->material != s->materialCommand || it->shaderPath != runShaderPath || runStart == -1) {
            if (!lastDone && runStart != -1) {
                i = runStart;
                it = &m.items[size_t(i)];
                ++pass;
            } else {
                if (!it) break;
                runStart = i;
                s->materialCommand = it->material;
                runShaderPath = it->shaderPath;
                pass = 0;
            }
            runChanged = true;
            if (!DxShadSetupPass(d, MaterialId(it->material), pass, it->shaderPath != 0, &setup)) {
                // Its items and its later passes are skipped.
                lastDone = true;
                const u8* failed = it->material;
                // The walk was already set back to the run's start, so this passes over the whole
                // run, whichever pass failed.
                while (i != -1 && m.items[size_t(i)].material == failed && m.items[size_t(i)].shaderPath == runShaderPath)
                    i = m.items[size_t(i)].next;
                // Makes the next item start a new run with a setup of its own.
                s->materialCommand = nullptr;
                runStart = -1;
                continue;
            }
            lastDone = setup.last;
            s->pass = pass;
            s->stageRecordCount = setup.stageRecordCount;
            s->sources = setup.sources;
            s->transforms = setup.transforms;
            // A pass with its own vertex program takes the shader path even if its item did not
            // ask, so one run can use both paths in different passes.
            s->shaderPath = (setup.vertexProgram != kNone || it->shaderPath) ? 1 : 0;
        }
        const DxDrawItem& item = *it;
        const s32 next = item.next;
        if (!item.vertices) {
            i = next;
            continue;
        }
        const GrDdiBatchDraw draw = GrDdiRead<GrDdiBatchDraw>(item.draw);
        const u32 flags = MaterialFlags(item.material);

        // Textures.
        if (runChanged || item.textures != s->texturesCommand || s->pass != pass) {
            s->texturesCommand = item.textures;
            SetTextures(d, item.textures, setup);
            ++textureChanges;
            if (pass == 0) ++materialChanges;
        }
        // Colour writes, fog, depth.
        SetState(d, s->colorWrite, RS_COLORWRITEENABLE, (flags & 0x1800020) ? 0 : (flags & 0x40) ? 8 : 15);
        // Both bits mean off: 0x100 fog, 0x200 multisampling. Fog switched off on the device sets
        // 0x100 for every draw. The XOR below then touches only the state whose bit flipped.
        const u32 fogBits = (draw.materialWord & 0x300) | (d->fogOn ? 0 : 0x100);
        if (fogBits != s->fogBits) {
            const u32 changed = fogBits ^ s->fogBits;
            if (changed & 0x100) DX8_CHECK(d->device->setRenderState(RS_FOGENABLE, (fogBits & 0x100) ? 0 : 1));
            if ((changed & 0x200) && d->multisampleType)
                DX8_CHECK(d->device->setRenderState(RS_MULTISAMPLEANTIALIAS, (fogBits & 0x200) ? 0 : 1));
            s->fogBits = fogBits;
        }
        u32 func, write, enable = 1;
        if (d->targetWithoutDepth) {
            func = CMP_ALWAYS;
            write = 0;
        } else if ((flags & 0x4000000) && (DxShadPassFlags(d, MaterialId(item.material), pass) & 0x80000)) {
            func = CMP_EQUAL;
            write = 0;
        } else {
            // The first pass settles depth, and later passes normally draw only where depth is
            // equal, on the pixels it left visible. That needs exactly the same positions in each
            // pass. The listed flags keep less-or-equal instead.
            func = (pass == 0 || (flags & 0x44000000) || (draw.materialWord & 0x40)) ? CMP_LESSEQUAL : CMP_EQUAL;
            write = ((flags & 0x3800000) || ((flags & 0x4000000) && (!(flags & 0x400000) || (draw.materialWord & 0xE0000))))
                        ? 0
                        : 1;
        }
        // These overrides come last so that they win over the choice above, including the one for
        // a target without depth.
        if (flags & 0x100) write = 0;
        if (flags & 0x80) enable = 0;
        if (draw.materialWord & 0x4) func = CMP_EQUAL;
        SetState(d, s->depthFunc, RS_ZFUNC, func);
        SetState(d, s->depthWrite, RS_ZWRITEENABLE, write);
        SetState(d, s->depthEnable, RS_ZENABLE, enable);
        // Texture factor.
        if ((flags & 0x40000) && s->textureFactor != 0) {
            s->textureFactor = 0;
            DX8_CHECK(d->device->setRenderState(RS_TEXTUREFACTOR, 0));
            const float zero[4] = {};
            DxShadSetConst(d, DXC_CONST_COLOR, zero);
        } else if ((flags & 0x20000) && draw.color != s->textureFactor) {
            s->textureFactor = draw.color;
            DX8_CHECK(d->device->setRenderState(RS_TEXTUREFACTOR, draw.color));
            const float c[4] = {float((draw.color >> 16) & 0xFF) / 255, float((draw.color >> 8) & 0xFF) / 255,
                                float(draw.color & 0xFF) / 255, float(draw.color >> 24) / 255};
            DxShadSetConst(d, DXC_CONST_COLOR, c);
        }
        // Lights.
        if (s->shaderPath) {
            if (draw.lightSet != s->shaderLightMask) {
                s->shaderLightMask = draw.lightSet;
                s->dirLights = s->pointLights = 0;
                float ambient[4] = {0, 0, 0, 1};
                // Goes from bit 31 down to 0, so set 0x5 adds light 2 before light 0, and of too
                // many lights the highest numbers are kept. Ambient is summed over all set lights,
                // even those DxDrawAddLight leaves out.
                for (u32 bit = 32; bit-- > 0;) {
                    if (!(draw.lightSet >> bit & 1)) continue;
                    const host::GpuLight& l = d->lights[bit];
                    DxDrawAddLight(d, s, l);
                    ambient[0] += l.ambient.r, ambient[1] += l.ambient.g, ambient[2] += l.ambient.b;
                }
                DxShadSetConst(d, DXC_LIGHT_AMBIENT, ambient);
            }
        } else {
            // FVF bit 0x40 means the vertices carry a diffuse colour, and such vertices are drawn
            // unlit.
            const u32 lighting = (flags & 0x80000) && !(item.fvf & 0x40) ? 1 : 0;
            SetState(d, s->lighting, RS_LIGHTING, lighting);
            if (lighting && draw.lightSet != d->lightEnabled) {
                // Only lights that differ are switched: with 0110 enabled and 0011 wanted, the
                // difference 0101 turns light 0 on and light 2 off.
                const u32 diff = draw.lightSet ^ d->lightEnabled;
                for (u32 bit = 32; bit-- > 0;)
                    if (diff >> bit & 1) DX8_CHECK(d->device->lightEnable(bit, (draw.lightSet >> bit & 1) != 0));
                d->lightEnabled = draw.lightSet;
            }
            // World transform.
            if (!item.softwareSkinned) {
                u32 n = 0;
                const float* bones = nullptr;
                IDx8::gCallbacks.DdiModelGetBones(draw.modelId, draw.partIndex, &n, &bones);
                if (n) d->device->setTransform(host::GpuTransform::World0, ToGpu(bones));
                s->worldSet = 1;
            } else if (s->worldSet) {
                d->device->setTransform(host::GpuTransform::World0, ToGpu(kIdentity));
                s->worldSet = 0;
            }
        }
        // Texture transforms and bump matrices.
        const u32 stages = setup.stageRecordCount ? setup.stageRecordCount - 1 : 0;
        if (setup.hasTransforms && stages && IDx8::gCallbacks.DdiModelGetTextureMatrices) {
            u32 projected[7] = {};
            for (u32 k = 0; k < stages; ++k) projected[k] = (setup.stageFlags[k] >> 24) & 1;
            const float* matrices = nullptr;
            IDx8::gCallbacks.DdiModelGetTextureMatrices(draw.modelId, stages, setup.transformIds, projected, &matrices);
            for (u32 k = 0; matrices && k < stages; ++k) {
                if (setup.transformIds[k] == kNone) continue;
                if (s->shaderPath) {
                    float t[16];
                    Transpose(t, matrices + 16 * k);
                    // Each stage owns four registers, so stage 2 starts at DXC_TEX_TRANS + 8.
                    DxShadSetConst4(d, DXC_TEX_TRANS + 4 * k, t);
                } else {
                    DX8_CHECK(d->device->setTransform(host::GpuTransform::Texture0 + k, ToGpu(matrices + 16 * k)));
                }
            }
        }
        if ((flags & 0x4000) && stages && IDx8::gCallbacks.DdiModelGetBumpMatrices) {
            const float* entries = nullptr;
            IDx8::gCallbacks.DdiModelGetBumpMatrices(draw.modelId, stages, setup.transformIds, &entries);
            for (u32 k = 0; entries && k < stages; ++k) {
                if (setup.transformIds[k] == kNone || !(setup.stageFlags[k] & 0x800000)) continue;
                for (u32 e = 0; e < 4; ++e) {
                    float v = entries[4 * k + e];
                    // Content values outside -1..1 are clamped rather than trusted.
                    if (!(v >= -1.0f && v <= 1.0f)) {
                        if (DxFirstTime(DxBindLogged().bump))
                            LogPrintA(2, "Bump matrix value %f outside -1..1 clamped.", double(v));
                        v = v > 1.0f ? 1.0f : v < -1.0f ? -1.0f : (v == v ? v : 0.0f);
                    }
                    u32 bits;
                    std::memcpy(&bits, &v, 4);
                    DX8_CHECK(d->device->setTextureStageState(k, TSS_BUMPENVMAT00 + e, bits));
                }
            }
        }
        SetCamera(d, s, draw);
        // Vertex blending.
        const u32 blend = (item.fvf >> 12) & 1;
        if (blend != s->vertexBlend) {
            DX8_CHECK(d->device->setRenderState(RS_VERTEXBLEND, blend ? 256 : 0));
            DX8_CHECK(d->device->setRenderState(RS_INDEXEDVERTEXBLENDENABLE, blend));
            s->vertexBlend = blend;
        }
        DxBufferSetStream(d, s, item.vertices);
        // Vertex shader and constants.
        u32 usage = 0;
        bool drawable = true;
        if (s->shaderPath) {
            // With a vertex shader Direct3D expects clip planes in clip space, so they are
            // transformed by the inverse transpose of this view-projection, again for each new
            // view. The fixed-function branch below sends them untransformed, in world space.
            if (DxDeviceGetClipTransform(d) != draw.viewId) {
                float viewProj[16], inverse[16], t[16];
                DxMatrixMultiply(viewProj, s->view, s->projection);
                DxMatrixInvert(inverse, viewProj);
                Transpose(t, inverse);
                DxDeviceSetClipTransform(d, t, draw.viewId);
            }
            drawable = DxShadSelectVertexShader(d, s, item.fvf, flags, true, setup.vertexProgram, &usage);
            if (drawable) SetConstants(d, s, item, draw, usage);
        } else {
            if (s->vertexShader != item.fvf) {
                // Direct3D 8 accepts a vertex format code in place of a shader handle, and this
                // selects the fixed-function pipeline.
                DX8_CHECK(d->device->setVertexShader(item.fvf));
                s->vertexShader = item.fvf;
            }
            // The format code has displaced the shader, so the remembered record no longer
            // describes the device.
            s->record = nullptr;
            if (DxDeviceGetClipTransform(d) != kNone) DxDeviceSetClipTransform(d, nullptr, kNone);
        }
        if (drawable) {
            DxShadUploadPixelConsts(d, setup.pixelProgram, flags, draw.keyedValues, draw.keyedValueCount);
            host::GpuStatus status;
            if (item.indices) {
                // The vertex block is needed too, because Direct3D 8 sets the base vertex together
                // with the index buffer. Indices can therefore count from 0 within the block.
                DxBufferSetIndices(d, item.indices, item.vertices);
                u32 first = 0, count = 0;
                DxBufferRange(item.indices, &first, &count);
                status = d->device->drawIndexedPrimitive(host::GpuPrimitive::TriangleList, 0, item.vertexCount, first,
                                                         count / 3);
            } else {
                u32 first = 0, count = 0;
                DxBufferRange(item.vertices, &first, &count);
                status = d->device->drawPrimitive(host::GpuPrimitive::TriangleList, first, count / 3);
            }
            if (status == host::GpuStatus::DriverInternalError) DxDeviceMarkDriverError(d);
            if (d->softwareVertexProcessing) DxDrawRestoreTexCoordIndices(d);
            ++draws;
        }
        i = next;
    }
    // Bound buffers are held by the device, so they are let go here before anyone releases or
    // refills them.
    DX8_CHECK(d->device->setStreamSource(0, nullptr, 0));
    DX8_CHECK(d->device->setIndices(nullptr, 0));
    d->inBatch = 0;
    DxShadUnbindTextures(d);
    // The next batch may lie at the same address as this one, so command pointers kept here could
    // match by accident and hide a change. streamBlock is cleared to agree with the stream unbound
    // above.
    s->texturesCommand = nullptr;
    s->transformId = kNone;
    s->materialCommand = nullptr;
    s->streamBlock = nullptr;
    if (IDx8::gCallbacks.GrPerfCounterAdd) {
        IDx8::gCallbacks.GrPerfCounterAdd(2, draws);
        IDx8::gCallbacks.GrPerfCounterAdd(6, materialChanges);
        IDx8::gCallbacks.GrPerfCounterAdd(7, textureChanges);
    }
    return d->driverError ? DDI_RESULT_3 : DDI_OK;
}

// ---- operations the device calls ----

void DxShaderRelease(DxDevice* d) {
    DxShadReleaseAll(d);
}
void DxShaderResetState(DxDevice* d) {
    DxShadResetConsts(d);
}
void DxBufferReleaseDynamic(DxDevice* d) {
    DxBufferShutdown(d);
}
void DxBufferEndFrame(DxDevice* d) {
    DxBufferNewFrame(d->buffers);
}

// Null brings back the default, so SetConstants can call the pointer without a test.
void DxDrawSetModelMatrices(DxModelMatricesFn fn) {
    M().modelMatrices = fn ? fn : GrTransGetModelMatrices;
}
