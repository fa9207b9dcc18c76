// Textures and render targets. The core keeps every texture's pixels; the
// device texture is made on first use and filled from them. Detail is
// lowered and raised a few levels per frame to keep within video memory.

#include "graphics/d3d9/Dx9Tex.h"

#include <algorithm>
#include <cstring>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "graphics/core/GrDdi.h"
#include "graphics/core/GrId.h"
#include "graphics/d3d9/Dx9Dev.h"
#include "graphics/d3d9/DxShared.h"
#include "host/gpu/GpuResources.h"
#include "host/gpu/GpuSystem9.h"

using host::GpuFormat;
using host::GpuStatus;
using IDx9::DxDevice;
using IDx9::DxTexture;

namespace {

// Keeps one DxTexture record per core texture id in d->textures, with d->textureList holding the
// same records from least to most recently touched. Dx9TexComputeFormatMasks must run before
// records are made, because Dx9TexCreate picks a format through its masks. Binds, updates and
// surface requests find a record or create it, and touching it adds its memory to the frame's
// total. Dx9TexFrameUpkeep compares that total with video memory and shifts detail through
// Dx9TexSetLod. Around a device reset, Dx9TexReleaseDefault drops the render targets' objects and
// Dx9TexRebuild makes them again.
struct FormatEntry {
    GpuFormat format;
    bool alpha;
};
// The index is the pixel format id, and the same id is the bit number in the format masks, so the
// order is fixed. Dx9TexCreate also relies on id 2 being A4R4G4B4 and id 15 being Dxt1.
const FormatEntry kFormats[23] = {
    {GpuFormat::A8R8G8B8, true},  {GpuFormat::X8R8G8B8, false}, {GpuFormat::A4R4G4B4, true},
    {GpuFormat::A1R5G5B5, true},  {GpuFormat::R8G8B8, false},   {GpuFormat::R5G6B5, false},
    {GpuFormat::X1R5G5B5, false}, {GpuFormat::R32F, false},     {GpuFormat::A8L8, true},
    {GpuFormat::A4L4, true},      {GpuFormat::Unknown, false},  {GpuFormat::L8, false},
    {GpuFormat::A8, true},        {GpuFormat::Unknown, false},  {GpuFormat::V8U8, false},
    {GpuFormat::Dxt1, true},      {GpuFormat::Dxt2, true},      {GpuFormat::Dxt3, true},
    {GpuFormat::Dxt4, true},      {GpuFormat::Dxt5, true},      {GpuFormat::Unknown, true},
    {GpuFormat::Dxt5, false},     {GpuFormat::Dxt5, false},
};

// These are GpuFormat values, not pixel format ids: 23 is a real display format here but one past
// the end of kFormats.
bool Is16BitDisplay(GpuFormat f) {
    u32 v = u32(f);
    return (v >= 23 && v <= 26) || v == 30;
}

GpuFormat DisplayFormat(DxDevice* d) {
    host::GpuDisplayMode mode;
    DX9_CHECK(d->device->getDisplayMode(0, mode));
    return mode.format;
}

// Walks the whole list and does nothing when the record is absent. The order of the other records
// is kept.
void ListRemove(DxDevice* d, DxTexture* t) {
    auto& l = d->textureList;
    l.erase(std::remove(l.begin(), l.end(), t), l.end());
}

// Strictly above: with a detail of 1, a texture skipping 2 levels counts and one skipping 1 does
// not. d->texturesAboveDetail counts these records, so a change to skipped has to adjust it.
bool AboveDetail(const DxDevice* d, const DxTexture* t) { return t->skipped > d->textureDetail; }

// Locks each level of each face in turn and has the core write its pixels straight into the locked
// memory, in the format and pitch given.
void Upload(DxTexture* t) {
    host::GpuTexture* tex = t->texture;
    const u32 faces = t->kind == 2 ? 6 : 1;
    for (u32 f = 0; f < faces; ++f)
        for (u32 level = 0; level < tex->levelCount(); ++level) {
            host::GpuSurface* s = tex->face(f, level);
            host::GpuLockedRect r;
            // A level that cannot be locked stays unfilled, and the remaining levels are still
            // written.
            if (s->lockRect(r, nullptr, 0) != GpuStatus::Ok) continue;
            if (t->kind == 2)
                IDx9::gCallbacks.DdiTextureCubeBlt(t->id, f, r.bits, t->format, u32(r.pitch), level);
            else
                IDx9::gCallbacks.DdiTextureBlt(t->id, r.bits, t->format, u32(r.pitch), level);
            s->unlockRect();
        }
    if (t->staging) {
        DX9_CHECK(t->device->device->updateTexture(t->staging, t->texture));
        t->staging->release();
        t->staging = nullptr;
    }
    if (t->flags & DX9_TEX_NOTIFY) IDx9::gCallbacks.DdiTextureQuery(t->id);
}

// Must follow each change of size, format, levels or skipped, since Dx9TexTouch and
// Dx9TexFrameUpkeep do their sums with the stored figure.
void Recompute(DxTexture* t) {
    t->memory = Dx9TexMemorySize(t->width, t->height, t->bitsPerPixel, t->levels, t->skipped);
}

}  // namespace

namespace IDx9 {
// The record itself stays. Its null texture pointer is what Dx9TexRebuild looks for, and it makes
// a second call do nothing.
void DxTextureReleaseObjects(DxTexture* t) {
    if (t->texture) t->texture->release();
    if (t->staging) t->staging->release();
    t->texture = t->staging = nullptr;
}
}  // namespace IDx9

// For an id of 23 or more, hasAlpha is left unwritten, so the caller has to set it beforehand. 23
// is also the value a new record holds for no format.
GpuFormat Dx9TexFormat(u32 pixelFormat, bool* hasAlpha) {
    if (pixelFormat >= 23) return GpuFormat::Unknown;
    if (hasAlpha) *hasAlpha = kFormats[pixelFormat].alpha;
    return kFormats[pixelFormat].format;
}

u32 Dx9TexMemorySize(u32 width, u32 height, u32 bitsPerPixel, u32 levels, u32 skipped) {
    return DxTexLevelSize(width, height, bitsPerPixel, levels, skipped);
}

// Sets bit id in textureFormats when the format can be sampled, and in targetFormats when it can
// be rendered to and also matches the current depth format. The two tests are independent of each
// other.
void Dx9TexComputeFormatMasks(DxDevice* d) {
    host::GpuSystem9* system = Dx9BindGet();
    KV_ASSERTM(system, "Dx9Tex: no binding");
    GpuFormat depth = GpuFormat::Unknown;
    // The getter adds a reference, so the surface is released once its format is read.
    if (host::GpuSurface* s = nullptr; d->device->getDepthStencilSurface(&s) == GpuStatus::Ok && s) {
        depth = s->desc().format;
        s->release();
    }
    GpuFormat display = DisplayFormat(d);
    // Both bits are worked out afresh: 0x10000 is set when at least one target format exists,
    // 0x20000 when at least one of those has alpha.
    d->adapter.capabilities &= ~0x30000u;
    d->textureFormats = d->targetFormats = 0;
    const auto type = host::GpuDeviceType(d->adapter.deviceType);
    for (u32 id = 0; id < 23; ++id) {
        bool alpha = false;
        GpuFormat f = Dx9TexFormat(id, &alpha);
        if (f == GpuFormat::Unknown) continue;
        // With this flag A8R8G8B8, X8R8G8B8 and R8G8B8 enter neither mask, so Dx9TexCreate moves
        // on to the next format the core offers.
        if ((d->adapter.compatibility & 0x8000) && (id == 0 || id == 1 || id == 4)) continue;
        GpuStatus s = system->checkDeviceFormat(d->adapter.ordinal, type, display, 0,
                                                host::GpuResourceType::Texture, f);
        // NotAvailable is an ordinary no and just leaves the bit clear; other failures go to
        // DX9_CHECK.
        if (s == GpuStatus::Ok) d->textureFormats |= 1u << id;
        else if (s != GpuStatus::NotAvailable) DX9_CHECK(s);
        if (d->adapter.compatibility & 0x1000) continue;
        s = system->checkDeviceFormat(d->adapter.ordinal, type, display, host::GpuUsage::RenderTarget,
                                      host::GpuResourceType::Texture, f);
        if (s != GpuStatus::Ok && s != GpuStatus::NotAvailable) DX9_CHECK(s);
        if (s != GpuStatus::Ok) continue;
        s = system->checkDepthStencilMatch(d->adapter.ordinal, type, display, f, depth);
        if (s != GpuStatus::Ok && s != GpuStatus::NotAvailable) DX9_CHECK(s);
        if (s != GpuStatus::Ok) continue;
        d->targetFormats |= 1u << id;
        d->adapter.capabilities |= 0x10000;
        if (alpha) d->adapter.capabilities |= 0x20000;
    }
}

// Null means either an id past the end of the table or an empty slot. Most callers answer it with
// Dx9TexCreate.
DxTexture* Dx9TexFind(DxDevice* d, u32 id) { return id < d->textures.size() ? d->textures[id] : nullptr; }

// The slot must be empty. The returned record is never null, but its texture can be, so callers
// that need the device object have to test for it.
DxTexture* Dx9TexCreate(DxDevice* d, u32 id) {
    if (d->textures.size() <= id) d->textures.resize(size_t(id) + 1, nullptr);
    KV_ASSERTM(!d->textures[id], "texture record exists");
    auto* t = new DxTexture();
    t->device = d;
    t->id = id;
    t->kind = IDx9::gCallbacks.DdiTextureGetKind(id);
    KV_ASSERTM(t->kind == 0 || t->kind == 2, "unsupported texture kind");
    GrDdiSize size{};
    IDx9::gCallbacks.DdiTextureGetData(id, &size, &t->levels, &t->flags);
    t->width = size.width, t->height = size.height;
    if (t->kind == 2 && !(d->adapter.capabilities & DXCAPS_CUBE_MIP)) t->levels = 1;
    const bool target = (t->flags & DX9_TEX_RENDER_TARGET) != 0;
    const u32 mask = target ? d->targetFormats : d->textureFormats;
    const bool display16 = Is16BitDisplay(DisplayFormat(d));
    u32 chosen = 23, bits = 0;
    // The core lists its formats in order of i until it returns false, and the first one the mask
    // allows wins. With mask 0x4 and offers 0 then 2, id 0 is only remembered, and id 2 then
    // replaces it and ends the loop.
    for (u32 i = 0;; ++i) {
        u32 format = 0, bpp = 0;
        if (!IDx9::gCallbacks.DdiTextureGetFormat(id, i, &format, &bpp)) break;
        if (format == 15 && (t->flags & DX9_TEX_ONE_BIT_ALPHA) && (d->adapter.compatibility & 0x200000)) continue;
        if (target && bpp == 16 && (d->adapter.compatibility & 0x4) && !display16) continue;
        if (format < 23 && (mask >> format) & 1) {
            chosen = format, bits = bpp;
            break;
        }
        if (chosen == 23) chosen = format, bits = bpp;  // remembered for the log line
    }
    // After the loop chosen may be a format that was turned down, so the mask is tested again. The
    // check against 23 comes first to keep the shift in range.
    GpuFormat dxFormat = (chosen < 23 && (mask >> chosen) & 1) ? Dx9TexFormat(chosen) : GpuFormat::Unknown;
    if (target && dxFormat == GpuFormat::Unknown)
        LogPrintA(2, "Format %u, BB format %u, Tex formats 0x%x, Rt formats 0x%x, devCaps 0x%x", chosen,
                  u32(DisplayFormat(d)), d->textureFormats, d->targetFormats, d->adapter.capabilities);
    t->format = chosen, t->bitsPerPixel = bits;
    if (dxFormat != GpuFormat::Unknown) {
        // Direct3D allows render targets only in the default pool, whose contents do not survive a
        // reset. Managed textures are restored by the runtime.
        t->pool = target ? 0 : 1;
        const host::GpuPool pool = target ? host::GpuPool::Default : host::GpuPool::Managed;
        const u32 usage = target ? host::GpuUsage::RenderTarget : 0;
        auto create = [&]() {
            if (t->kind == 2) {
                host::GpuCubeTexture* cube = nullptr;
                GpuStatus s = d->device->createCubeTexture(t->width, t->levels, usage, dxFormat, pool, &cube);
                t->texture = cube;
                return s;
            }
            return d->device->createTexture(t->width, t->height, t->levels, usage, dxFormat, pool, &t->texture);
        };
        // Only targets get a second try, after managed textures are evicted and, outside a batch,
        // the buffers are released. The test of t->texture below decides whether it worked.
        if (create() != GpuStatus::Ok && target) {
            d->device->evictManagedResources();
            if (!d->batchActive) Dx9BufferReleaseAll(d);
            create();
        }
        if (t->texture) {
            // The device's own count replaces the requested one, as a request for 0 levels means a
            // full chain. Dx9TexSetLod clamps against this number.
            t->levels = t->texture->levelCount();
            if (t->flags & DX9_TEX_HIGH_PRIORITY) {
                t->texture->setPriority(1);
                t->texture->preLoad();
            }
            // The flag takes one off the skipped levels: at detail 2 such a texture skips 1, and
            // at detail 1 it skips none.
            if (!target && d->textureDetail > 0)
                Dx9TexSetLod(t, d->textureDetail - ((t->flags & DX9_TEX_LESS_DETAIL) ? 1 : 0));
            if (!target) Upload(t);
        }
        // A render target without a texture keeps its record; surface requests answer 8.
    } else if (!target) {
        // No usable format: a small placeholder stands in.
        t->flags &= ~u32(DX9_TEX_RENDER_TARGET);
        // The record takes on the placeholder's real size and format, so Dx9TexUpdateRectCommand
        // clamps its rectangle to 4 by 4 and passes a format that fits the locked memory.
        t->levels = 1;
        t->format = 2;
        t->bitsPerPixel = 16;
        t->width = t->height = 4;
        if (t->kind == 2) {
            host::GpuCubeTexture* cube = nullptr;
            d->device->createCubeTexture(4, 1, 0, GpuFormat::A4R4G4B4, host::GpuPool::Managed, &cube);
            t->texture = cube;
        } else {
            d->device->createTexture(4, 4, 1, 0, GpuFormat::A4R4G4B4, host::GpuPool::Managed, &t->texture);
        }
    }
    Recompute(t);
    d->textures[id] = t;
    d->textureList.push_back(t);
    if (AboveDetail(d, t)) ++d->texturesAboveDetail;
    IDx9::gCallbacks.GrIdSetBit(d->deviceIndex, GR_ID_TEXTURE, id);
    return t;
}

// Unbinds the texture, takes the record out of the table, the list and the above-detail count,
// then frees it. Pointers to the record are dead afterwards, and the current render target must
// not be passed.
void Dx9TexRelease(DxDevice* d, u32 id) {
    DxTexture* t = Dx9TexFind(d, id);
    if (!t) return;
    KV_ASSERTM(d->renderTarget != id, "release of the current render target");
    // The stage entry has to be cleared too: if the id is created again, Dx9TexBind would
    // otherwise take the old entry as a match and skip setTexture.
    for (u32 s = 0; s < d->boundStages; ++s)
        if (d->boundTextures[s] == id) {
            DX9_CHECK(d->device->setTexture(s, nullptr));
            d->boundTextures[s] = 0xFFFFFFFF;
        }
    d->textures[id] = nullptr;
    ListRemove(d, t);
    if (AboveDetail(d, t)) --d->texturesAboveDetail;
    IDx9::DxTextureReleaseObjects(t);
    delete t;
}

void Dx9TexReleaseAll(DxDevice* d) {
    // Cleared first, or the assertion in Dx9TexRelease would fire on the current target.
    d->renderTarget = 0xFFFFFFFF;
    for (u32 id = 0; id < d->textures.size(); ++id) Dx9TexRelease(d, id);
    d->textures.clear();
    d->boundStages = 0;
}

void Dx9TexTouch(DxDevice* d, DxTexture* t) {
    // Memory is added once per frame however often the texture is used, while the move to the end
    // of the list happens on each touch.
    if (t->lastUsed != d->frameNumber) {
        t->lastUsed = d->frameNumber;
        d->textureBytesOfFrame += t->memory;
    }
    ListRemove(d, t);
    d->textureList.push_back(t);
}

// Reads the ids that follow the command's fixed part. Missing textures are created, which uploads
// them; existing ones are only touched.
u32 Dx9TexUpdateCommand(DxDevice* d, const void* command) {
    GrDdiTextureUpdate cmd = GrDdiRead<GrDdiTextureUpdate>(command);
    KV_ASSERTM(cmd.header.size >= sizeof cmd && cmd.count <= (cmd.header.size - sizeof cmd) / 4,
               "DDI_TEXTURE_UPDATE: more ids than the command holds");
    const u8* ids = static_cast<const u8*>(command) + sizeof(GrDdiTextureUpdate);
    // The first pass finds the largest id so the table grows once: ids 5, 900 and 12 resize it to
    // 901 entries.
    u32 largest = 0;
    for (u32 i = 0; i < cmd.count; ++i) {
        u32 id;
        std::memcpy(&id, ids + 4 * size_t(i), 4);
        largest = std::max(largest, id);
    }
    if (cmd.count && d->textures.size() <= largest) d->textures.resize(size_t(largest) + 1, nullptr);
    for (u32 i = 0; i < cmd.count; ++i) {
        u32 id;
        std::memcpy(&id, ids + 4 * size_t(i), 4);
        DxTexture* t = Dx9TexFind(d, id);
        if (!t) t = Dx9TexCreate(d, id);
        Dx9TexTouch(d, t);
    }
    return DDI_OK;
}

// Makes the stages match ids, where 0xFFFFFFFF stands for an empty stage. boundStages is a
// high-water mark: after binding 4 stages and then 2, stages 3 and 2 are cleared but the mark
// stays 4.
void Dx9TexBind(DxDevice* d, u32 stageCount, const u32* ids, float weight) {
    KV_ASSERT(stageCount <= 7);
    // Entries at or above the mark may hold stale ids, so they are reset before the comparisons
    // below read them.
    for (u32 s = d->boundStages; s < stageCount; ++s) d->boundTextures[s] = 0xFFFFFFFF;
    for (u32 s = d->boundStages; s-- > 0;) {
        if ((s >= stageCount || ids[s] == 0xFFFFFFFF) && d->boundTextures[s] != 0xFFFFFFFF) {
            DX9_CHECK(d->device->setTexture(s, nullptr));
            d->boundTextures[s] = 0xFFFFFFFF;
        }
    }
    d->boundStages = std::max(d->boundStages, stageCount);
    for (u32 s = stageCount; s-- > 0;) {
        if (ids[s] == 0xFFFFFFFF || ids[s] == d->boundTextures[s]) continue;
        DxTexture* t = Dx9TexFind(d, ids[s]);
        if (!t) t = Dx9TexCreate(d, ids[s]);
        // Has to be read before Dx9TexTouch, which sets lastUsed to this frame. The first use in a
        // frame replaces the weight and later ones keep the smallest: 5, 2, 9 leaves 2.
        const bool usedThisFrame = t->lastUsed == d->frameNumber;
        Dx9TexTouch(d, t);
        t->weight = usedThisFrame ? std::min(t->weight, weight) : weight;
        DX9_CHECK(d->device->setTexture(s, t->texture));
        d->boundTextures[s] = ids[s];
    }
}

void Dx9TexUnbindAll(DxDevice* d) {
    for (u32 s = d->boundStages; s-- > 0;)
        if (d->boundTextures[s] != 0xFFFFFFFF) {
            DX9_CHECK(d->device->setTexture(s, nullptr));
            d->boundTextures[s] = 0xFFFFFFFF;
        }
    d->boundStages = 0;
}

// Creates the record if needed and fills in format and size before the checks that can refuse, so
// those outputs are valid even when no surface comes back.
u32 Dx9TexSurface(DxDevice* d, u32 id, bool readable, bool renderTargetOnly, u32* outFormat, u32* outWidth,
                  u32* outHeight, host::GpuSurface** outSurface) {
    *outSurface = nullptr;
    DxTexture* t = Dx9TexFind(d, id);
    if (!t) t = Dx9TexCreate(d, id);
    if (outFormat) *outFormat = t->format;
    if (outWidth) *outWidth = t->width;
    if (outHeight) *outHeight = t->height;
    const bool target = (t->flags & DX9_TEX_RENDER_TARGET) != 0;
    if (renderTargetOnly && !target) return DDI_NOT_POSSIBLE;
    KV_ASSERTM(t->kind != 2, "surface of a cube texture");
    if (!t->texture) return DDI_OUT_OF_VIDEO_MEMORY;
    host::GpuSurface* level0 = nullptr;
    DX9_CHECK(t->texture->getSurfaceLevel(0, &level0));
    // A managed texture can be locked directly, so only a render target needs the copy. The
    // reference to level0 passes to the caller.
    if (!readable || !target) {
        *outSurface = level0;
        return DDI_OK;
    }
    // The system memory copy has the target's size and format, as getRenderTargetData demands. It
    // stays in the record and is reused by later reads.
    if (!t->staging &&
        d->device->createTexture(t->width, t->height, 1, 0, t->texture->format(), host::GpuPool::SystemMem,
                                 &t->staging) != GpuStatus::Ok) {
        level0->release();
        return DDI_OUT_OF_VIDEO_MEMORY;
    }
    host::GpuSurface* copy = nullptr;
    DX9_CHECK(t->staging->getSurfaceLevel(0, &copy));
    GpuStatus s = d->device->getRenderTargetData(level0, copy);
    level0->release();
    switch (s) {
    case GpuStatus::Ok: *outSurface = copy; return DDI_OK;
    // Setting recover records the driver failure in the device record; the caller gets no surface.
    case GpuStatus::DriverInternalError: d->recover = 1; copy->release(); return DDI_RESULT_3;
    case GpuStatus::DeviceLost: copy->release(); return DDI_DEVICE_LOST;
    case GpuStatus::NotAvailable: copy->release(); return DDI_NOT_POSSIBLE;
    default: DX9_CHECK(s); return DDI_OK;
    }
}

// Does not create a missing texture, unlike Dx9TexSurface, and leaves the outputs unwritten when
// it returns false.
bool Dx9TexSize(DxDevice* d, u32 id, u32* outWidth, u32* outHeight) {
    DxTexture* t = Dx9TexFind(d, id);
    if (!t) return false;
    *outWidth = t->width, *outHeight = t->height;
    return true;
}

// Returns true only when the number of skipped levels really changed. Direct3D honours this
// setting for managed textures only, hence the pool test.
bool Dx9TexSetLod(DxTexture* t, u32 skip) {
    if (t->pool != 1 || !t->texture || (t->flags & DX9_TEX_KEEP_DETAIL) || (t->width <= 4 && t->height <= 4))
        return false;
    // At least one level remains: with 5 levels, a request to skip 9 becomes 4.
    skip = std::min(skip, t->levels ? t->levels - 1 : 0);
    if (skip == t->skipped) return false;
    DxDevice* d = t->device;
    const bool wasAbove = AboveDetail(d, t);
    t->texture->setLod(skip);
    t->skipped = skip;
    const bool isAbove = AboveDetail(d, t);
    // Adding u32(-1) wraps around and so subtracts one from the unsigned counter.
    if (wasAbove != isAbove) d->texturesAboveDetail += isAbove ? 1 : u32(-1);
    Recompute(t);
    return true;
}

void Dx9TexSetDetail(DxDevice* d, u32 level) {
    if (level == d->textureDetail) return;
    d->textureDetail = level;
    d->texturesAboveDetail = 0;
    if (d->lost) return;
    for (DxTexture* t : d->textureList) {
        if (t->pool != 1) continue;
        // Level 0 is handled apart because taking one off it would wrap to a huge unsigned number.
        u32 skip = level ? level - ((t->flags & DX9_TEX_LESS_DETAIL) ? 1 : 0) : 0;
        Dx9TexSetLod(t, skip);
        if (AboveDetail(d, t)) ++d->texturesAboveDetail;
    }
}

// Call it once the frame's textures have been touched. Over budget it lowers up to four textures
// by one level; well under budget it raises at most one.
void Dx9TexFrameUpkeep(DxDevice* d, u32 frameBytes) {
    const u64 video = d->adapter.videoMemory;
    const u64 used0 = u64(d->textureBytesOfFrame) + frameBytes;
    // Does nothing when the memory size is unknown or when the other bytes alone fill seven
    // eighths of it: with 256 MB, from 224 MB up.
    if (video == 0 || u64(frameBytes) >= video * 7 / 8) return;
    // Only textures used in this frame qualify, since only their bytes are part of the total.
    auto candidate = [&](const DxTexture* t) {
        return t->lastUsed == d->frameNumber && t->pool == 1 && t->texture &&
               !(t->flags & (DX9_TEX_KEEP_DETAIL | DX9_TEX_NO_DETAIL_CHANGE));
    };
    std::vector<DxTexture*> list;
    s64 used = s64(used0);
    if (used0 > video) {
        d->lastLowering = d->frameNumber;
        for (DxTexture* t : d->textureList)
            if (candidate(t) && t->levels > 1 && t->skipped + 1 < t->levels) list.push_back(t);
        // The least reduced come first, and among equals the greatest weight: skipped 0 with
        // weight 3 goes before skipped 1 with weight 9. Remaining ties keep the list's order,
        // least recently touched first.
        std::stable_sort(list.begin(), list.end(), [](const DxTexture* a, const DxTexture* b) {
            return a->skipped != b->skipped ? a->skipped < b->skipped : a->weight > b->weight;
        });
        u32 lowered = 0;
        for (DxTexture* t : list) {
            if (used <= s64(video) || lowered == 4) break;
            u32 before = t->memory;
            if (Dx9TexSetLod(t, t->skipped + 1)) {
                used -= s64(before) - s64(t->memory);
                ++lowered;
            }
        }
        return;
    }
    const s64 ceiling = s64(video) - 1048576;
    // Raising waits until more than 600 frames after the last lowering, so one at frame 1000
    // blocks it through frame 1600. The 1 MiB margin keeps a raise from leading straight back over
    // the limit.
    if (!d->texturesAboveDetail || d->frameNumber - d->lastLowering <= 600 || used >= ceiling) return;
    for (DxTexture* t : d->textureList)
        if (candidate(t) && AboveDetail(d, t)) list.push_back(t);
    std::stable_sort(list.begin(), list.end(), [](const DxTexture* a, const DxTexture* b) {
        return a->skipped != b->skipped ? a->skipped > b->skipped : a->weight < b->weight;
    });
    for (DxTexture* t : list) {
        // The subtraction cannot wrap, as listed textures skip more levels than textureDetail and
        // therefore at least one. If the larger size does not fit, the next texture is tried.
        u32 grown = Dx9TexMemorySize(t->width, t->height, t->bitsPerPixel, t->levels, t->skipped - 1);
        if (used + s64(grown) - s64(t->memory) < ceiling) {
            Dx9TexSetLod(t, t->skipped - 1);
            return;
        }
    }
}

// Direct3D refuses a reset while default pool resources exist. The records stay, so ids and flags
// survive until Dx9TexRebuild.
void Dx9TexReleaseDefault(DxDevice* d) {
    for (DxTexture* t : d->textureList)
        if (t->pool == 0) IDx9::DxTextureReleaseObjects(t);
}

void Dx9TexRebuild(DxDevice* d) {
    Dx9TexComputeFormatMasks(d);
    std::vector<DxTexture*> again;
    for (DxTexture* t : d->textureList)
        if (!t->texture) again.push_back(t);
    // Targets come first, then high priority, then the larger ones, so the allocations hardest to
    // place meet the emptiest memory.
    std::stable_sort(again.begin(), again.end(), [](const DxTexture* a, const DxTexture* b) {
        const bool ta = a->flags & DX9_TEX_RENDER_TARGET, tb = b->flags & DX9_TEX_RENDER_TARGET;
        if (ta != tb) return ta;
        const bool pa = a->flags & DX9_TEX_HIGH_PRIORITY, pb = b->flags & DX9_TEX_HIGH_PRIORITY;
        if (pa != pb) return pa;
        return a->memory > b->memory;
    });
    // Ids are copied out because Dx9TexRelease deletes the records that again points to.
    std::vector<u32> ids;
    for (DxTexture* t : again) ids.push_back(t->id);
    // The current target is set aside for the loop, as Dx9TexRelease asserts against releasing it,
    // and is put back under the same id.
    const u32 target = d->renderTarget;
    d->renderTarget = 0xFFFFFFFF;
    for (u32 id : ids) {
        Dx9TexRelease(d, id);
        Dx9TexCreate(d, id);
    }
    d->renderTarget = target;
}

u32 Dx9TexUpdateRectCommand(DxDevice* d, const void* command) {
    GrDdiTextureUpdateRect cmd = GrDdiRead<GrDdiTextureUpdateRect>(command);
    DxTexture* t = Dx9TexFind(d, cmd.textureId);
    // On a lost device the record is dropped instead, so its next use uploads the core's current
    // pixels. The current render target is left in place.
    if (d->lost) {
        if (t && d->renderTarget != cmd.textureId) Dx9TexRelease(d, cmd.textureId);
        return DDI_OK;
    }
    if (!t || !t->texture) return DDI_OK;
    KV_ASSERTM(t->kind != 2, "partial upload of a cube texture");
    // Default pool targets cannot be locked, so the pixels go through a system memory texture with
    // the same levels.
    if (t->pool == 0 && !t->staging) {
        DX9_CHECK(d->device->createTexture(t->width, t->height, t->texture->levelCount(), 0, t->texture->format(),
                                           host::GpuPool::SystemMem, &t->staging));
    }
    host::GpuTexture* target = t->staging ? t->staging : t->texture;
    GrDdiRect r{s32(cmd.rect[0]), s32(cmd.rect[1]), s32(cmd.rect[2]), s32(cmd.rect[3])};
    // Clamping comes before any lock: at width 256, a span of 200 to 300 becomes 200 to 256, and
    // one starting at 300 ends up empty and returns.
    r.left = std::clamp(r.left, 0, s32(t->width));
    r.right = std::clamp(r.right, 0, s32(t->width));
    r.top = std::clamp(r.top, 0, s32(t->height));
    r.bottom = std::clamp(r.bottom, 0, s32(t->height));
    if (r.left >= r.right || r.top >= r.bottom) return DDI_OK;
    const u32 levels = target->levelCount();
    std::vector<void*> bits(levels);
    std::vector<u32> pitches(levels);
    for (u32 i = 0; i < levels; ++i) {
        host::GpuLockedRect lr;
        // The lock leaves the dirty region alone; addDirtyRect below then marks just this
        // rectangle, which limits what is copied to video memory.
        DX9_CHECK(target->lockRect(i, lr, nullptr, host::GpuLock::NoDirtyUpdate));
        bits[i] = lr.bits;
        pitches[i] = u32(lr.pitch);
    }
    GrDdiPoint at{r.left, r.top};
    GrDdiSize size{t->width, t->height};
    IDx9::gCallbacks.DdiTextureBltEx(t->id, bits.data(), t->format, &at, &size, pitches.data(), &r, levels);
    for (u32 i = 0; i < levels; ++i) DX9_CHECK(target->unlockRect(i));
    host::GpuRect dirty{r.left, r.top, r.right, r.bottom};
    DX9_CHECK(target->addDirtyRect(&dirty));
    if (t->staging) DX9_CHECK(d->device->updateTexture(t->staging, t->texture));
    return DDI_OK;
}

u32 Dx9TexSetRenderTargetCommand(DxDevice* d, const void* command) {
    GrDdiSetRenderTarget cmd = GrDdiRead<GrDdiSetRenderTarget>(command);
    if (!d->device) return DDI_NO_DEVICE;
    if (d->lost) return DDI_DEVICE_LOST;
    // Both surfaces are fetched before the first switch, since afterwards the device would report
    // the texture target's depth surface instead.
    if (!d->backBuffer) DX9_CHECK(d->device->getBackBuffer(0, 0, &d->backBuffer));
    if (!d->depthSurface && d->device->getDepthStencilSurface(&d->depthSurface) != GpuStatus::Ok)
        d->depthSurface = nullptr;
    d->renderTarget = cmd.textureId;
    if (cmd.textureId == 0xFFFFFFFF) {
        d->depthOff = 0;
        DX9_CHECK(d->device->setRenderTarget(0, d->backBuffer));
        DX9_CHECK(d->device->setDepthStencilSurface(d->depthSurface));
        // Direct3D resets the viewport to the whole surface in setRenderTarget, so the stored one
        // is applied again.
        Dx9StateApplyViewport(d);
        return DDI_OK;
    }
    host::GpuSurface* surface = nullptr;
    u32 w = 0, h = 0;
    u32 result = Dx9TexSurface(d, cmd.textureId, false, true, nullptr, &w, &h, &surface);
    if (!surface) return result;
    d->depthOff = cmd.depth == 0;
    host::GpuSurface* depth = nullptr;
    if (cmd.depth || (d->adapter.compatibility & 0x800000)) {
        const host::GpuSurfaceDesc& back = d->backBuffer->desc();
        // The screen's depth surface serves a target that fits inside it without multisampling,
        // because Direct3D needs depth at least as large as the target and of the same sample
        // type.
        if (w <= back.width && h <= back.height && d->multisampleType == 0) {
            depth = d->depthSurface;
        } else if (d->targetDepth && w <= d->targetDepthWidth && h <= d->targetDepthHeight) {
            depth = d->targetDepth;
        } else {
            // The shared depth surface only grows: a 512x256 target followed by a 256x512 one
            // leads to 512x512, which then serves both.
            d->targetDepthWidth = std::max(d->targetDepthWidth, w);
            d->targetDepthHeight = std::max(d->targetDepthHeight, h);
            if (d->targetDepth) d->targetDepth->release();
            d->targetDepth = nullptr;
            d->device->evictManagedResources();
            GpuStatus s = d->device->createDepthStencilSurface(d->targetDepthWidth, d->targetDepthHeight,
                                                               d->depthFormat, 0, 0, true, &d->targetDepth);
            // The target is still set, without depth, and the caller learns of the shortage from
            // the final result.
            if (s == GpuStatus::OutOfVideoMemory) {
                d->targetDepth = nullptr;
                result = DDI_OUT_OF_VIDEO_MEMORY;
            } else {
                DX9_CHECK(s);
            }
            depth = d->targetDepth;
        }
    }
    GpuStatus s = d->device->setRenderTarget(0, surface);
    if (s == GpuStatus::DriverInternalError) {
        surface->release();
        d->recover = 1;
        return DDI_RESULT_3;
    }
    DX9_CHECK(s);
    DX9_CHECK(d->device->setDepthStencilSurface(depth));
    // The device holds its own reference to the target by now.
    surface->release();
    return result;
}
