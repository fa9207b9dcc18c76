/*
 * Keeps the raw bytes of surfaces and buffers and hands out pointers into them through locks. A
 * surface also holds a decoded copy of its texels, brought up to date only when it is asked for:
 * writes widen one dirty rectangle, and texels() decodes that rectangle and clears it. Drawing
 * commands may still be queued against a surface, so locking, dirtying through a texture and
 * destruction run the queue first. Textures own their level surfaces and mostly check indices
 * before forwarding to them.
 */
#include "host/gpu/GpuResources.h"

#include "host/gpu/GpuDevice9.h"
#include "host/gpu/GpuDiag.h"
#include "host/gpu/GpuFormats.h"
#include "host/gpu/GpuThreads.h"
#include "host/gpu/ShaderProgram.h"

#include <algorithm>
#include <atomic>

namespace host {

namespace IGpu {
u64 NextStamp() {
    // Relaxed order is enough because only uniqueness matters, not the order in which threads see
    // the numbers.
    static std::atomic<u64> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace IGpu

// Gives the bytes back to the device's totals. The shared pointer keeps the tally alive, so a
// resource may outlive its device.
IGpu::Charge::~Charge() {
    if (!tally) return;
    tally->videoBytes -= bytes;
    if (counted) --tally->defaultResources;
}

// ---- surfaces ----

GpuSurface::GpuSurface(const GpuSurfaceDesc& desc, GpuTexture* container) : desc_(desc), container_(container) {
    const IGpu::FormatInfo* info = IGpu::FormatFind(desc.format);
    // Depth values are kept one word per pixel whatever their width.
    pitch_ = info && info->depth ? desc.width * 4 : IGpu::FormatPitch(desc.format, desc.width);
    bits_.assign(size_t(pitch_) * IGpu::FormatRows(desc.format, desc.height), 0);
}

// A texture level has no count of its own in use: references to it hold the whole texture, which
// deletes its levels itself.
u32 GpuSurface::addRef() {
    return container_ ? container_->addRef() : GpuObject::addRef();
}

u32 GpuSurface::release() {
    return container_ ? container_->release() : GpuObject::release();
}

GpuStatus GpuSurface::getDesc(GpuSurfaceDesc& out) const {
    out = desc_;
    return GpuStatus::Ok;
}

GpuStatus GpuSurface::lockRect(GpuLockedRect& out, const GpuRect* rect, u32 flags) {
    out = GpuLockedRect{};
    if (!lockable_ || locked_) return GpuStatus::InvalidCall;
    // Must come before the pointer is handed out, or queued commands would see bytes the caller
    // has already changed.
    flushQueued();
    GpuRect r = rect ? *rect : GpuRect{0, 0, s32(desc_.width), s32(desc_.height)};
    if (r.left < 0 || r.top < 0 || r.right > s32(desc_.width) || r.bottom > s32(desc_.height) || r.left >= r.right ||
        r.top >= r.bottom)
        return GpuStatus::InvalidCall;
    const IGpu::FormatInfo* info = IGpu::FormatFind(desc_.format);
    size_t offset;
    if (info->blockBytes) {
        // Compressed formats are addressed by 4x4 blocks, so a lock must start on a block corner.
        // With 8-byte blocks, left 8 and top 4 give one pitch plus 16 bytes.
        if ((r.left & 3) || (r.top & 3)) return GpuStatus::InvalidCall;
        offset = size_t(r.top / 4) * pitch_ + size_t(r.left / 4) * info->blockBytes;
    } else {
        offset = size_t(r.top) * pitch_ + size_t(r.left) * (info->bitsPerPixel / 8);
    }
    locked_ = true;
    if (!(flags & GpuLock::ReadOnly)) touch();
    lockFlags_ = flags;
    lockRect_ = r;
    out.pitch = s32(pitch_);
    out.bits = bits_.data() + offset;
    return GpuStatus::Ok;
}

GpuStatus GpuSurface::unlockRect() {
    if (!locked_) return GpuStatus::InvalidCall;
    locked_ = false;
    bool managed = desc_.pool == GpuPool::Managed;
    // NoDirtyUpdate is honoured for managed surfaces only; their decoded texels then stay as they
    // were until something else marks the region.
    if (!(lockFlags_ & GpuLock::ReadOnly) && !(managed && (lockFlags_ & GpuLock::NoDirtyUpdate)))
        markDirty(lockRect_);
    return GpuStatus::Ok;
}

void GpuSurface::flushQueued() {
    if (queued() && owner_->device) owner_->device->flushDraws();
}

void GpuSurface::markDirty(const GpuRect& r) {
    if (r.left >= r.right || r.top >= r.bottom) return;
    touch();
    // The dirty region is one bounding box, not a list: 0..4 joined with 8..12 on both axes
    // becomes 0..12, so untouched texels between are decoded too.
    if (dirty_.left >= dirty_.right || dirty_.top >= dirty_.bottom) {
        dirty_ = r;
        return;
    }
    dirty_.left = std::min(dirty_.left, r.left);
    dirty_.top = std::min(dirty_.top, r.top);
    dirty_.right = std::max(dirty_.right, r.right);
    dirty_.bottom = std::max(dirty_.bottom, r.bottom);
}

void GpuSurface::markAllDirty() {
    markDirty({0, 0, s32(desc_.width), s32(desc_.height)});
}

const u32* GpuSurface::texelStorage() {
    if (shadow_.empty()) {
        shadow_.assign(size_t(desc_.width) * desc_.height, 0);
        markAllDirty();
    }
    return shadow_.data();
}

void GpuSurface::redecode() {
    // Allocates the shadow before the jobs start, since they all write into it.
    texelStorage();
    // A large level is decoded by the drawing threads, each a run of rows (whole
    // blocks of four); the caller waits for them, as it would for its own decode.
    constexpr u64 kThreadedTexels = 256 * 256;
    const u32 w = desc_.width, h = desc_.height;
    const u32 quads = (h + 3) / 4;
    const u32 jobs = u64(w) * h < kThreadedTexels ? 1 : std::min(GpuThreadCount(), quads);
    IGpu::GpuRunJobs(jobs, [&](u32 job) {
        // Neighbouring jobs use the same rounded division, so their runs meet without gap or
        // overlap. For 300 rows and 4 jobs, 75 quads split into rows 0-72, 72-148, 148-224 and
        // 224-300, ends exclusive.
        const s32 top = s32(quads * job / jobs * 4), bottom = s32(std::min(quads * (job + 1) / jobs * 4, h));
        IGpu::FormatDecode(desc_.format, bits_.data(), pitch_, shadow_.data(), w, GpuRect{0, top, s32(w), bottom});
    });
    dirty_ = GpuRect{};
}

const u32* GpuSurface::texels() {
    if (shadow_.empty()) {
        shadow_.assign(size_t(desc_.width) * desc_.height, 0);
        markAllDirty();
    }
    if (dirty_.left < dirty_.right && dirty_.top < dirty_.bottom) {
        GpuRect r = dirty_;
        if (IGpu::FormatIsBlock(desc_.format)) {
            // Blocks decode whole, so the region grows to multiples of four: 5..7 becomes 4..8.
            // The far edges are capped because a level may be narrower than a block.
            r.left &= ~3;
            r.top &= ~3;
            r.right = std::min<s32>((r.right + 3) & ~3, s32(desc_.width));
            r.bottom = std::min<s32>((r.bottom + 3) & ~3, s32(desc_.height));
        }
        IGpu::FormatDecode(desc_.format, bits_.data(), pitch_, shadow_.data(), desc_.width, r);
        dirty_ = GpuRect{};
    }
    return shadow_.data();
}

// ---- textures ----

GpuTexture::~GpuTexture() {
    // Every level is flushed before the first is deleted, as a queued command may use several of
    // them at once.
    for (GpuSurface* s : levels_) s->flushQueued();
    for (auto& face : faces_)
        for (GpuSurface* s : face) s->flushQueued();
    for (GpuSurface* s : levels_) delete s;
    for (auto& face : faces_)
        for (GpuSurface* s : face) delete s;
}

namespace {

GpuStatus MarkChainDirty(const std::vector<GpuSurface*>& levels, const GpuRect* rect) {
    if (levels.empty()) return GpuStatus::InvalidCall;
    for (GpuSurface* level : levels) level->flushQueued();
    GpuRect top = rect ? *rect : GpuRect{0, 0, s32(levels[0]->desc().width), s32(levels[0]->desc().height)};
    for (u32 i = 0; i < levels.size(); ++i) {
        // Left 5 and right 7 at the top become 2..4 at level 1 and 1..2 at level 2.
        const GpuSurfaceDesc& d = levels[i]->desc();
        // Round outwards so every texel touched at the top is refreshed below.
        GpuRect r{top.left >> i, top.top >> i, (top.right + (1 << i) - 1) >> i, (top.bottom + (1 << i) - 1) >> i};
        // Clamping confines an oversized rectangle to the level; one wholly outside turns empty,
        // which markDirty ignores.
        r.left = std::clamp<s32>(r.left, 0, s32(d.width));
        r.top = std::clamp<s32>(r.top, 0, s32(d.height));
        r.right = std::clamp<s32>(r.right, 0, s32(d.width));
        r.bottom = std::clamp<s32>(r.bottom, 0, s32(d.height));
        levels[i]->markDirty(r);
    }
    return GpuStatus::Ok;
}

}  // namespace

GpuStatus GpuCubeTexture::getCubeMapSurface(u32 f, u32 level, GpuSurface** out) {
    if (!out) return GpuStatus::InvalidCall;
    *out = nullptr;
    // Face 0's level count stands for all six faces, so each must have as many levels.
    if (f >= 6 || level >= levels_.size()) return GpuStatus::InvalidCall;
    GpuSurface* s = face(f, level);
    s->addRef();
    *out = s;
    return GpuStatus::Ok;
}

GpuStatus GpuCubeTexture::lockRect(u32 f, u32 level, GpuLockedRect& out, const GpuRect* rect, u32 flags) {
    if (f >= 6 || level >= levels_.size()) return GpuStatus::InvalidCall;
    return face(f, level)->lockRect(out, rect, flags);
}

GpuStatus GpuCubeTexture::unlockRect(u32 f, u32 level) {
    if (f >= 6 || level >= levels_.size()) return GpuStatus::InvalidCall;
    return face(f, level)->unlockRect();
}

GpuStatus GpuCubeTexture::addDirtyRect(u32 f, const GpuRect* rect) {
    if (f >= 6) return GpuStatus::InvalidCall;
    // Face 0 lives in levels_, so faces 1 to 5 sit one index lower in faces_.
    return MarkChainDirty(f == 0 ? levels_ : faces_[f - 1], rect);
}

GpuStatus GpuTexture::getLevelDesc(u32 level, GpuSurfaceDesc& out) const {
    if (level >= levels_.size()) return GpuStatus::InvalidCall;
    out = levels_[level]->desc();
    return GpuStatus::Ok;
}

GpuStatus GpuTexture::getSurfaceLevel(u32 level, GpuSurface** out) {
    if (!out) return GpuStatus::InvalidCall;
    *out = nullptr;
    if (level >= levels_.size()) return GpuStatus::InvalidCall;
    // The caller receives a reference and must release it.
    levels_[level]->addRef();
    *out = levels_[level];
    return GpuStatus::Ok;
}

GpuStatus GpuTexture::lockRect(u32 level, GpuLockedRect& out, const GpuRect* rect, u32 flags) {
    if (level >= levels_.size()) return GpuStatus::InvalidCall;
    return levels_[level]->lockRect(out, rect, flags);
}

GpuStatus GpuTexture::unlockRect(u32 level) {
    if (level >= levels_.size()) return GpuStatus::InvalidCall;
    return levels_[level]->unlockRect();
}

GpuStatus GpuTexture::addDirtyRect(const GpuRect* rect) {
    return MarkChainDirty(levels_, rect);
}

u32 GpuTexture::setLod(u32 lod) {
    u32 old = lod_;
    // Other pools keep their value. With 4 levels, a request for 9 is held at 3.
    if (pool_ == GpuPool::Managed) lod_ = std::min<u32>(lod, u32(levels_.size()) - 1);
    return old;
}

u32 GpuTexture::setPriority(u32 priority) {
    u32 old = priority_;
    priority_ = priority;
    return old;
}

// ---- buffers ----

GpuStatus GpuBuffer::getDesc(GpuBufferDesc& out) const {
    out = desc_;
    return GpuStatus::Ok;
}

GpuStatus GpuBuffer::lock(u32 offset, u32 size, void** out, u32 flags) {
    if (owner_ && owner_->log) owner_->log->record(GpuCall::LockBuffer, offset, size, flags);
    if (!out) return GpuStatus::InvalidCall;
    *out = nullptr;
    // The sum is taken in 64 bits, as offset 16 plus size 0xFFFFFFF8 would wrap to 8 in 32 and
    // pass.
    if (offset > data_.size() || (size && u64(offset) + size > data_.size())) return GpuStatus::InvalidCall;
    // Locks are counted, so a buffer may be locked several times and needs one unlock for each.
    ++locks_;
    *out = data_.data() + offset;
    return GpuStatus::Ok;
}

GpuStatus GpuBuffer::unlock() {
    if (locks_ == 0) return GpuStatus::InvalidCall;
    --locks_;
    return GpuStatus::Ok;
}

// ---- programs ----

GpuShader::GpuShader() = default;
// Defined here, where ShaderProgram.h is included, because unique_ptr needs the complete program
// types to delete them.
GpuShader::~GpuShader() = default;

}  // namespace host
