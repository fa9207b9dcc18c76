// Textures and render targets of the Direct3D 8 back end. The core keeps every
// texture's pixels; the device texture is made on first use and filled from
// them, and detail is lowered and raised a few levels per frame to keep the
// frame's textures within video memory.

#include <algorithm>
#include <cstring>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "graphics/core/GrDdi.h"
#include "graphics/core/GrId.h"
#include "graphics/d3d8/DxDev.h"
#include "graphics/d3d9/Dx9Tex.h"
#include "graphics/d3d9/DxShared.h"
#include "host/gpu/GpuResources.h"

using host::GpuFormat;
using host::GpuStatus;
using namespace IDx8;

namespace IDx8 {

// Backs texture ids of the core with Direct3D 8 textures and keeps one DxTexture record per id.
// DxTexScanFormats must run first, since Create picks a format by the masks it fills.
// DxTexSetStages, DxTexUpdateCommand and DxTexGetSurface reach a record through FindOrCreate, and
// Create asks the core for size, flags and formats, then uploads the pixels. Touch keeps
// textureList in order of use and adds up the bytes of the frame, which DxTexBudget weighs against
// video memory; changes of detail go through SetLod. Before a device reset DxTexReleaseAll drops
// the default-pool objects, and DxTexRecreate builds them again afterwards.
enum : u32 {
    // Such a texture runs one level finer than the device setting: with textureDetail 2 it starts
    // at level 1.
    TEX_LESS_DETAIL = 0x8,
    // Create leaves the texture at level 0, and SetLod refuses to change it.
    TEX_KEEP_DETAIL = 0x10,
    // Exempts the texture from DxTexBudget, while DxTexSetDetail still changes its level.
    TEX_NO_BUDGET = 0x20,
    TEX_NEEDS_ALPHA = 0x80,
    TEX_PRELOAD = 0x200,
    TEX_RENDER_TARGET = 0x10000,
    TEX_NOTIFY = 0x20000,
};

// Record of one texture id. It owns texture and twin and outlives them: after a partial release
// the record stays in the table with both null until DxTexRecreate replaces it.
struct DxTexture {
    host::GpuTexture* texture = nullptr;
    host::GpuTexture* twin = nullptr;  // system-memory staging or read-back copy
    DxDevice* device = nullptr;
    // Smallest value passed to Use in the current frame. DxTexBudget lowers large values first and
    // raises small ones first.
    float priority = 3.4e38f;
    u32 pool = 1;  // 1 managed, 0 default (render targets)
    u32 width = 0, height = 0;
    u32 flags = 0;
    // 23 is one past the ids 0 to 22 that the format masks cover, so it stands for no format.
    u32 format = 23;
    u32 bits = 0;
    // Frame of the last Touch; it keeps a texture used several times from being counted more than
    // once in frameTextureBytes.
    u32 frame = 0;
    u32 levels = 0;
    // Finest level in use, 0 being full detail. It must match what setLod was last given, because
    // size and texturesAboveDetail are worked out from it.
    u32 lod = 0;
    u32 id = 0;
    u32 kind = 0;
    // Bytes from level lod downwards, renewed by Resize whenever lod or levels change.
    u32 size = 0;
};

}  // namespace IDx8

namespace {

// The pixel format table is the Direct3D 9 back end's, without its float format.
GpuFormat FormatOf(u32 id, bool* alpha = nullptr) {
    bool a = false;
    const GpuFormat f = Dx9TexFormat(id, &a);
    if (alpha) *alpha = a;
    // Id 7 reports no device format here, though its alpha flag is still passed back.
    return id == 7 ? GpuFormat::Unknown : f;
}

DxTexture* Find(DxDevice* d, u32 id) {
    return id < d->textures.size() ? d->textures[id] : nullptr;
}

bool AboveDetail(const DxDevice* d, const DxTexture* t) {
    return t->lod > d->textureDetail;
}

void Resize(DxTexture* t) {
    t->size = DxTexLevelSize(t->width, t->height, t->bits, t->levels, t->lod);
}

void ReleaseObjects(DxTexture* t) {
    if (t->texture) t->texture->release();
    if (t->twin) t->twin->release();
    t->texture = t->twin = nullptr;
}

void ListRemove(DxDevice* d, DxTexture* t) {
    auto& l = d->textureList;
    l.erase(std::remove(l.begin(), l.end(), t), l.end());
}

// Asks the core to write each level straight into the locked surface. A level that can't be locked
// is skipped and the others are still filled.
void Upload(DxTexture* t) {
    host::GpuTexture* tex = t->texture;
    const u32 faces = t->kind == 2 ? 6 : 1;
    for (u32 f = 0; f < faces; ++f)
        for (u32 level = 0; level < tex->levelCount(); ++level) {
            host::GpuSurface* s = tex->face(f, level);
            host::GpuLockedRect r;
            if (s->lockRect(r, nullptr, 0) != GpuStatus::Ok) continue;
            if (t->kind == 2) gCallbacks.DdiTextureCubeBlt(t->id, f, r.bits, t->format, u32(r.pitch), level);
            else gCallbacks.DdiTextureBlt(t->id, r.bits, t->format, u32(r.pitch), level);
            s->unlockRect();
        }
    if ((t->flags & TEX_NOTIFY) && gCallbacks.DdiTextureQuery) gCallbacks.DdiTextureQuery(t->id);
}

// 1 when the level changed.
u32 SetLod(DxTexture* t, u32 lod) {
    // Setting a level works on managed textures only. Textures of at most 4 by 4 stay whole, and a
    // record without a device texture has nothing to set.
    if (t->pool != 1 || !t->texture || (t->flags & TEX_KEEP_DETAIL) || (t->width <= 4 && t->height <= 4)) return 0;
    // The coarsest level is the limit: with 5 levels a request for 7 becomes 4.
    lod = std::min(lod, t->levels ? t->levels - 1 : 0);
    if (lod == t->lod) return 0;
    DxDevice* d = t->device;
    const bool was = AboveDetail(d, t);
    t->texture->setLod(lod);
    t->lod = lod;
    const bool is = AboveDetail(d, t);
    // Adding u32(-1) wraps around and so takes one off the unsigned counter.
    if (was != is) d->texturesAboveDetail += is ? 1 : u32(-1);
    Resize(t);
    return 1;
}

DxTexture* Create(DxDevice* d, u32 id) {
    // The table grows in steps of 64 entries: id 130 gives (2 + 1) * 64 = 192.
    if (d->textures.size() <= id) d->textures.resize((size_t(id) / 64 + 1) * 64, nullptr);
    KV_ASSERTM(!d->textures[id], "texture record exists");
    auto* t = new DxTexture();
    t->device = d;
    t->id = id;
    // Frame numbers are never 0: the first use counts the texture in its frame.
    t->frame = 0;
    t->kind = gCallbacks.DdiTextureGetKind(id);
    GrDdiSize size{};
    gCallbacks.DdiTextureGetData(id, &size, &t->levels, &t->flags);
    t->width = size.width, t->height = size.height;
    // Without cube mipmap support the cube gets its top level alone.
    if (t->kind == 2 && !(d->adapter.capabilities & DX8CAPS_CUBE_MIP)) t->levels = 1;
    const bool target = (t->flags & TEX_RENDER_TARGET) != 0;
    const GpuFormat display = d->deviceMode.format;
    const u32 work = d->adapter.workarounds;
    bool firstAlpha = false;
    u32 chosen = 23, bits = 0;
    // The core offers formats in order of preference, and the first that passes the tests ends the
    // loop. If none passes, chosen keeps the last one offered, and the branches below decide what
    // becomes of it.
    for (u32 i = 0;; ++i) {
        u32 format = 23, bpp = 0;
        if (!gCallbacks.DdiTextureGetFormat(id, i, &format, &bpp)) break;
        // Alpha is judged by the first offer, the format the texture would like best, even when a
        // later one is taken.
        if (i == 0) FormatOf(format, &firstAlpha);
        chosen = format, bits = bpp;
        if (format == 15 && (t->flags & TEX_NEEDS_ALPHA) && (work & 0x100000)) continue;
        if (target && bpp == 16 && !DxRenderTarget16Ok(work, display)) continue;
        // A target that did not ask for alpha must have the format of the display mode.
        if (target && !firstAlpha && FormatOf(format) != display) continue;
        const u32 mask = target ? d->targetFormats : d->textureFormats;
        // The range test comes first, as format is used as a shift count: id 5 is looked up as bit
        // 0x20.
        if (format < 23 && ((mask >> format) & 1)) break;
    }
    t->format = chosen, t->bits = bits;
    const GpuFormat dx = FormatOf(chosen);
    // A target that wanted alpha is let through when the scan found no alpha target format; it is
    // then handled by the branches below.
    const bool unusableTarget =
        target && !(chosen < 23 && ((d->targetFormats >> chosen) & 1)) &&
        ((d->adapter.capabilities & DX8CAPS_TARGET_ALPHA) || !firstAlpha);
    if (unusableTarget) {
        // A target nothing can draw into: it gets no device texture rather than ending the program.
        if (DxFirstTime(DxBindLogged().targetFormat))
            LogPrintA(2, "Format %u, BB format %u, Tex formats 0x%x, Rt formats 0x%x, devCaps 0x%x", chosen,
                      u32(display), d->textureFormats, d->targetFormats, d->adapter.capabilities);
    } else if (dx == GpuFormat::Unknown) {
        KV_ASSERTM(t->kind != 1, "volume textures are not supported");
        // No device format: a small placeholder stands in.
        t->flags &= ~u32(TEX_RENDER_TARGET);
        // With a single level SetLod clamps each request to 0, so the placeholder is left alone by
        // detail changes.
        t->levels = 1;
        if (t->kind == 2) {
            host::GpuCubeTexture* cube = nullptr;
            d->device->createCubeTexture(4, 1, 0, GpuFormat::A4R4G4B4, host::GpuPool::Managed, &cube);
            t->texture = cube;
        } else {
            d->device->createTexture(4, 4, 1, 0, GpuFormat::A4R4G4B4, host::GpuPool::Managed, &t->texture);
        }
    } else {
        t->pool = target ? 0 : 1;
        const host::GpuPool pool = target ? host::GpuPool::Default : host::GpuPool::Managed;
        const u32 usage = target ? host::GpuUsage::RenderTarget : 0;
        if (target) {
            // Render targets lie in the default pool, which the runtime can't page out. Managed
            // resources are therefore evicted first to make room for them.
            d->device->resourceManagerDiscardBytes(0);
            // Inside a batch the dynamic buffers and shaders are left in place.
            if (!d->inBatch) {
                DxBufferReleaseDynamic(d);
                DxShaderRelease(d);
            }
        }
        if (t->kind == 2) {
            host::GpuCubeTexture* cube = nullptr;
            d->device->createCubeTexture(t->width, t->levels, usage, dx, pool, &cube);
            t->texture = cube;
        } else {
            d->device->createTexture(t->width, t->height, t->levels, usage, dx, pool, &t->texture);
        }
        if (t->texture) {
            // The count is read back because the runtime decides it when the request was 0, and
            // the clamp below needs at least 1.
            t->levels = t->texture->levelCount();
            if (t->flags & TEX_PRELOAD) {
                t->texture->setPriority(1);
                t->texture->preLoad();
            }
            if (!target && (t->width > 4 || t->height > 4) && !(t->flags & TEX_KEEP_DETAIL)) {
                u32 lod = d->textureDetail;
                if (lod && (t->flags & TEX_LESS_DETAIL)) lod--;
                // Clamped to the last level: a texture of 3 levels under textureDetail 4 starts at
                // level 2.
                lod = std::min(lod, t->levels - 1);
                if (lod) t->texture->setLod(lod);
                t->lod = lod;
            }
            // The core has no pixels to upload for a target; drawing fills it. For the rest all
            // levels are written, including those finer than lod, so that detail can be raised
            // later without a new upload.
            if (!target) Upload(t);
        }
    }
    // Follows the choice of level and the read-back of levels, since size depends on both.
    Resize(t);
    d->textures[id] = t;
    d->textureList.push_back(t);
    if (AboveDetail(d, t)) ++d->texturesAboveDetail;
    if (gCallbacks.GrIdSetBit) gCallbacks.GrIdSetBit(d->deviceIndex, GR_ID_TEXTURE, id);
    return t;
}

DxTexture* FindOrCreate(DxDevice* d, u32 id) {
    DxTexture* t = Find(d, id);
    return t ? t : Create(d, id);
}

// Counts the texture in the current frame once and moves it to the back of textureList, which
// leaves the least recently used at the front.
void Touch(DxDevice* d, DxTexture* t) {
    if (t->frame != d->frameNumber) {
        t->frame = d->frameNumber;
        d->frameTextureBytes += t->size;
    }
    ListRemove(d, t);
    d->textureList.push_back(t);
}

void Use(DxDevice* d, DxTexture* t, u32 stage, float priority) {
    // Must be read before Touch, which sets the frame number.
    const bool sameFrame = t->frame == d->frameNumber;
    Touch(d, t);
    // The first use in a frame replaces the old priority, and later ones can only lower it: uses
    // with 5, 2 and 9 leave 2.
    t->priority = sameFrame ? std::min(t->priority, priority) : priority;
    DX8_CHECK(d->device->setTexture(stage, t->texture));
}

void Destroy(DxDevice* d, DxTexture* t) {
    // Stages are cleared before the objects go. A stale id left in boundTextures would make
    // DxTexSetStages take a new texture of the same id for already bound.
    for (u32 s = 0; s < d->boundCount; ++s)
        if (d->boundTextures[s] == t->id) {
            if (d->device) d->device->setTexture(s, nullptr);
            d->boundTextures[s] = 0xFFFFFFFF;
        }
    d->textures[t->id] = nullptr;
    ListRemove(d, t);
    // Has to happen while lod is still readable, so that the counter does not keep a deleted
    // texture.
    if (AboveDetail(d, t)) --d->texturesAboveDetail;
    ReleaseObjects(t);
    delete t;
}

}  // namespace

void DxTexScanFormats(DxDevice* d) {
    host::GpuSystem8* system = DxBindGet();
    KV_ASSERTM(system && d->device, "format scan without a device");
    GpuFormat depth = d->depthFormat;
    const GpuFormat display = d->deviceMode.format;
    // Cleared before the scan, because the loop only ever adds bits and a second scan must not
    // inherit those of the first.
    d->adapter.capabilities &= ~u32(DX8CAPS_TARGET_TEXTURES | DX8CAPS_TARGET_ALPHA);
    d->textureFormats = d->targetFormats = 0;
    const auto type = host::GpuDeviceType(d->adapter.deviceType);
    const u32 work = d->adapter.workarounds;
    auto check = [](GpuStatus s) {
        // NotAvailable is an ordinary answer meaning no; other failures go to DX8_CHECK.
        if (s != GpuStatus::Ok && s != GpuStatus::NotAvailable) DX8_CHECK(s);
        return s == GpuStatus::Ok;
    };
    // Sets one bit per format id, so id 3 becomes 0x8. A format enters targetFormats only after it
    // has passed as a texture, as a render target and together with the depth format.
    for (u32 id = 0; id < 23; ++id) {
        const GpuFormat f = FormatOf(id);
        if (f == GpuFormat::Unknown) continue;
        if ((work & 0x4000) && (id == 0 || id == 1 || id == 4)) continue;
        if (check(system->checkDeviceFormat(d->adapter.ordinal, type, display, 0, host::GpuResourceType::Texture, f)))
            d->textureFormats |= 1u << id;
        // With this workaround the device gets no target formats at all, and both target
        // capabilities stay clear.
        if (work & 0x1000) continue;
        if (!check(system->checkDeviceFormat(d->adapter.ordinal, type, display, host::GpuUsage::RenderTarget,
                                             host::GpuResourceType::Texture, f)))
            continue;
        if (!check(system->checkDepthStencilMatch(d->adapter.ordinal, type, display, f, depth))) continue;
        d->targetFormats |= 1u << id;
        d->adapter.capabilities |= DX8CAPS_TARGET_TEXTURES;
        bool alpha = false;
        FormatOf(id, &alpha);
        if (alpha) d->adapter.capabilities |= DX8CAPS_TARGET_ALPHA;
    }
}

u32 DxTexUpdateCommand(DxDevice* d, const void* command) {
    const GrDdiTextureUpdate cmd = GrDdiRead<GrDdiTextureUpdate>(command);
    KV_ASSERTM(d->device, "texture update without a device");
    // Bounds the loop below: 40 bytes after the fixed part hold at most 10 ids.
    KV_ASSERTM(cmd.count <= (cmd.header.size - sizeof cmd) / 4, "DDI_TEXTURE_UPDATE: more ids than the command holds");
    if (d->lost) return DDI_OK;
    const u8* ids = static_cast<const u8*>(command) + sizeof cmd;
    for (u32 i = 0; i < cmd.count; ++i) {
        u32 id;
        // Copied bytewise, as the command data need not be aligned for a u32.
        std::memcpy(&id, ids + 4 * size_t(i), 4);
        // Makes the texture resident and counts it in the frame without binding it to a stage.
        Touch(d, FindOrCreate(d, id));
    }
    return DDI_OK;
}

u32 DxTexUpdateRectCommand(DxDevice* d, const void* command) {
    const GrDdiTextureUpdateRect cmd = GrDdiRead<GrDdiTextureUpdateRect>(command);
    DxTexture* t = Find(d, cmd.textureId);
    // A texture not made yet needs no update, since Create will upload the current pixels.
    if (!t || !t->texture) return DDI_OK;
    KV_ASSERTM(t->kind == 0, "region update of a texture that is not 2-D");
    // A default-pool texture can't be locked, so the region is written to a system-memory twin and
    // carried over by updateTexture. The twin is kept for later updates.
    if (t->pool == 0 && !t->twin &&
        d->device->createTexture(t->width, t->height, t->texture->levelCount(), 0, t->texture->format(),
                                 host::GpuPool::SystemMem, &t->twin) != GpuStatus::Ok)
        return DDI_OK;
    // Right and bottom are clipped to the texture; a region that is then empty ends the call
    // before anything is locked.
    const u32 right = std::min(cmd.rect[2], t->width), bottom = std::min(cmd.rect[3], t->height);
    const u32 left = cmd.rect[0], top = cmd.rect[1];
    if (left >= right || top >= bottom) return DDI_OK;
    host::GpuTexture* target = t->twin ? t->twin : t->texture;
    const u32 levels = target->levelCount();
    std::vector<void*> bits(levels);
    std::vector<u32> pitches(levels);
    // All levels stay locked together because the core fills them in a single call.
    for (u32 i = 0; i < levels; ++i) {
        host::GpuLockedRect lr;
        // Locking a whole level would mark all of it as changed. NoDirtyUpdate prevents that, and
        // addDirtyRect below names just the region, so no more than that is transferred.
        DX8_CHECK(target->lockRect(i, lr, nullptr, host::GpuLock::NoDirtyUpdate));
        bits[i] = lr.bits;
        pitches[i] = u32(lr.pitch);
    }
    const GrDdiPoint at{s32(left), s32(top)};
    const GrDdiSize size{right - left, bottom - top};
    const GrDdiRect r{s32(left), s32(top), s32(right), s32(bottom)};
    gCallbacks.DdiTextureBltEx(t->id, bits.data(), t->format, &at, &size, pitches.data(), &r, levels);
    for (u32 i = 0; i < levels; ++i) DX8_CHECK(target->unlockRect(i));
    const host::GpuRect dirty{s32(left), s32(top), s32(right), s32(bottom)};
    DX8_CHECK(target->addDirtyRect(&dirty));
    if (t->twin) DX8_CHECK(d->device->updateTexture(t->twin, t->texture));
    return DDI_OK;
}

void DxTexRelease(DxDevice* d, u32 id) {
    DxTexture* t = Find(d, id);
    if (!t) return;
    // Destroy would free the surface that the device is still drawing into.
    KV_ASSERTM(d->renderTarget != id, "release of the current render target");
    Destroy(d, t);
}

void DxTexSetStages(DxDevice* d, u32 count, const u32* ids, float priority) {
    KV_ASSERTM(count <= 7, "more texture stages than the device has");
    // Entries from boundCount up have not been written yet or are out of date, and the loops below
    // compare against them.
    for (u32 s = d->boundCount; s < 7; ++s) d->boundTextures[s] = 0xFFFFFFFF;
    // Empties stages that are no longer wanted before new textures are bound.
    for (u32 s = d->boundCount; s-- > 0;) {
        if ((s >= count || ids[s] == 0xFFFFFFFF) && d->boundTextures[s] != 0xFFFFFFFF) {
            DX8_CHECK(d->device->setTexture(s, nullptr));
            d->boundTextures[s] = 0xFFFFFFFF;
        }
    }
    // Raised before the binding loop and not lowered here, so that Destroy looks at each stage
    // that may hold a texture.
    d->boundCount = std::max(d->boundCount, count);
    for (u32 s = count; s-- > 0;) {
        // A stage that already holds the id is passed over without a device call.
        if (ids[s] == 0xFFFFFFFF || ids[s] == d->boundTextures[s]) continue;
        Use(d, FindOrCreate(d, ids[s]), s, priority);
        d->boundTextures[s] = ids[s];
    }
}

// Hands out level 0 with a reference that the caller must release. With copy set, a render target
// is first read back into its system-memory twin, because a default-pool target can't be locked;
// for other textures copy makes no difference. On a refusal or a reported failure the surface
// stays null.
u32 DxTexGetSurface(DxDevice* d, u32 id, u32 copy, u32 renderTarget, u32* format, u32* width, u32* height,
                    host::GpuSurface** surface) {
    *surface = nullptr;
    DxTexture* t = FindOrCreate(d, id);
    if (format) *format = t->format;
    if (width) *width = t->width;
    if (height) *height = t->height;
    const bool target = (t->flags & TEX_RENDER_TARGET) != 0;
    if (renderTarget && !target) return DDI_NOT_POSSIBLE;
    KV_ASSERTM(t->kind == 0, "surface of a texture that is not 2-D");
    if (!t->texture) return DDI_OUT_OF_VIDEO_MEMORY;
    host::GpuSurface* level0 = nullptr;
    DX8_CHECK(t->texture->getSurfaceLevel(0, &level0));
    if (!copy || !target) {
        *surface = level0;
        return DDI_OK;
    }
    if (!t->twin && d->device->createTexture(t->width, t->height, 1, 0, t->texture->format(),
                                             host::GpuPool::SystemMem, &t->twin) != GpuStatus::Ok) {
        level0->release();
        return DDI_OUT_OF_VIDEO_MEMORY;
    }
    host::GpuSurface* twin = nullptr;
    DX8_CHECK(t->twin->getSurfaceLevel(0, &twin));
    const GpuStatus s = d->device->copyRects(level0, nullptr, 0, twin, nullptr);
    // The copy is done or has failed by now, so the video-memory surface is no longer needed in
    // either case.
    level0->release();
    switch (s) {
    case GpuStatus::Ok: *surface = twin; return DDI_OK;
    case GpuStatus::DriverInternalError: DxDeviceMarkDriverError(d); twin->release(); return DDI_RESULT_3;
    case GpuStatus::DeviceLost: twin->release(); return DDI_DEVICE_LOST;
    case GpuStatus::NotAvailable: twin->release(); return DDI_NOT_POSSIBLE;
    default: DX8_CHECK(s); return DDI_OK;
    }
}

// Looks the texture up without creating it; an unknown id gives 0 by 0 and returns 0.
u32 DxTexGetSize(DxDevice* d, u32 id, u32* width, u32* height) {
    const DxTexture* t = Find(d, id);
    *width = t ? t->width : 0;
    *height = t ? t->height : 0;
    return t ? 1 : 0;
}

void DxTexSetDetail(DxDevice* d, u32 level) {
    if (level == d->textureDetail) return;
    d->textureDetail = level;
    d->texturesAboveDetail = 0;
    if (d->lost) return;
    for (DxTexture* t : d->textureList) {
        // The one-level bonus matches the one in Create, so a texture gets the same level whether
        // it was made before or after the change.
        SetLod(t, (level && (t->flags & TEX_LESS_DETAIL)) ? level - 1 : level);
        if (AboveDetail(d, t)) ++d->texturesAboveDetail;
    }
}

// Rebuilds each record that has no device texture, which covers released default-pool textures and
// earlier creations that failed.
void DxTexRecreate(DxDevice* d) {
    std::vector<DxTexture*> again;
    for (DxTexture* t : d->textureList)
        if (!t->texture) again.push_back(t);
    // Render targets come first, then larger textures before smaller ones, so the allocations
    // hardest to place find the most free memory.
    std::stable_sort(again.begin(), again.end(), [](const DxTexture* a, const DxTexture* b) {
        const bool ta = a->flags & TEX_RENDER_TARGET, tb = b->flags & TEX_RENDER_TARGET;
        if (ta != tb) return ta;
        return a->size > b->size;
    });
    std::vector<u32> ids;
    // Ids are collected first, because Destroy deletes the records and both it and Create change
    // textureList.
    for (DxTexture* t : again) ids.push_back(t->id);
    for (u32 id : ids) {
        Destroy(d, Find(d, id));
        Create(d, id);
    }
}

// With full 0 just the default-pool objects go, as a device reset requires, and their records wait
// for DxTexRecreate. Otherwise records, table and stage count are all cleared.
void DxTexReleaseAll(DxDevice* d, u32 full) {
    if (!full) {
        for (DxTexture* t : d->textureList)
            if (t->pool == 0) ReleaseObjects(t);
        return;
    }
    d->renderTarget = 0xFFFFFFFF;
    while (!d->textureList.empty()) Destroy(d, d->textureList.back());
    d->textures.clear();
    // Makes the next DxTexSetStages reset all seven stage entries.
    d->boundCount = 0;
}

// Call before frameNumber advances, since only textures touched in the current frame are
// candidates. Over the limit it lowers up to four textures by one level; well below it, and after
// a long quiet spell, it raises one texture by one level.
void DxTexBudget(DxDevice* d, u32 frameBufferBytes) {
    const u64 memory = d->videoMemoryCopy;
    const u64 frame = frameBufferBytes;
    // If the frame buffers alone take 7/8 of memory, lowering textures can't help: with 64 MB that
    // point is 56 MB.
    if (memory == 0 || frame >= memory * 7 / 8) return;
    s64 used = s64(d->frameTextureBytes) + s64(frame);
    auto candidate = [&](const DxTexture* t) {
        return t->frame == d->frameNumber && t->pool == 1 && t->texture && !(t->flags & (TEX_KEEP_DETAIL | TEX_NO_BUDGET));
    };
    std::vector<DxTexture*> list;
    if (used > s64(memory)) {
        d->lastReduction = d->frameNumber;
        for (DxTexture* t : d->textureList)
            if (candidate(t) && t->lod + 1 < t->levels) list.push_back(t);
        // The most detailed textures go first, and among equals those with the larger priority
        // value. The stable sort leaves remaining ties in order of use, oldest first.
        std::stable_sort(list.begin(), list.end(), [](const DxTexture* a, const DxTexture* b) {
            return a->lod != b->lod ? a->lod < b->lod : a->priority > b->priority;
        });
        u32 lowered = 0;
        for (DxTexture* t : list) {
            if (used <= s64(memory) || lowered == 4) break;
            const u32 before = t->size;
            if (SetLod(t, t->lod + 1)) {
                // Only the local total is corrected; frameTextureBytes keeps what Touch added.
                used -= s64(before) - s64(t->size);
                ++lowered;
            }
        }
        return;
    }
    // Raising stops 1 MB short of the limit. Between the two marks nothing changes, which keeps
    // detail from swinging up and down: with 32 MB a frame of 31.5 MB is left as it is.
    const s64 ceiling = s64(memory) - 1048576;
    // The wait is counted from the last frame over the limit: after one at 1000 the earliest raise
    // is at 1601.
    if (!d->texturesAboveDetail || d->frameNumber - d->lastReduction < 601 || used >= ceiling) return;
    for (DxTexture* t : d->textureList)
        if (candidate(t) && AboveDetail(d, t)) list.push_back(t);
    std::stable_sort(list.begin(), list.end(), [](const DxTexture* a, const DxTexture* b) {
        return a->lod != b->lod ? a->lod > b->lod : a->priority < b->priority;
    });
    for (DxTexture* t : list) {
        // AboveDetail holds for everything in the list, so lod is at least 1 and the subtraction
        // can't wrap.
        const u32 grown = DxTexLevelSize(t->width, t->height, t->bits, t->levels, t->lod - 1);
        // Tests the total as it would be after the raise. A texture that would grow too much is
        // passed over, and a smaller one further on may still fit.
        if (used + s64(grown) - s64(t->size) < ceiling) {
            SetLod(t, t->lod - 1);
            return;
        }
    }
}
