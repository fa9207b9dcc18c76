#pragma once
// Resources of the software device: surfaces, textures, buffers, vertex layouts
// and programs. All are reference-counted and made by a GpuDevice9.

#include "host/gpu/GpuObject.h"
#include "host/gpu/GpuTypes.h"

#include <memory>
#include <vector>

namespace host {

class GpuCallLog;
class GpuDevice9;
class GpuTexture;

namespace IGpu {
// Video memory and default-pool resources of one device, shared with its resources.
struct Tally {
    u64 videoBytes = 0;
    u32 defaultResources = 0;
    GpuCallLog* log = nullptr;  // the device's call log while the device lives
    // The device while it lives, and the number of its current queue of drawing
    // commands: a surface marked with it is read or written by a queued command.
    GpuDevice9* device = nullptr;
    u64 queue = 1;
};
// A number no surface content has had before: each write to a surface gives it a
// new one, so equal numbers mean equal contents.
u64 NextStamp();
struct VertexProgram;
struct PixelProgram;
struct Charge {
    std::shared_ptr<Tally> tally;
    u64 bytes = 0;
    bool counted = false;  // counts as a caller's default-pool resource
    ~Charge();
};
}  // namespace IGpu

// A block of pixels: the back buffer, a depth buffer, an off-screen surface or
// one level of a texture.
class GpuSurface : public GpuObject {
public:
    u32 addRef() override;
    u32 release() override;

    GpuStatus getDesc(GpuSurfaceDesc& out) const;
    GpuStatus lockRect(GpuLockedRect& out, const GpuRect* rect, u32 flags);
    GpuStatus unlockRect();
    // The texture this is a level of, or null.
    GpuTexture* container() const { return container_; }

    // Device side.
    const GpuSurfaceDesc& desc() const { return desc_; }
    u8* bits() { return bits_.data(); }
    const u8* bits() const { return bits_.data(); }
    u32 pitch() const { return pitch_; }
    bool locked() const { return locked_; }
    // Colour words of the level for sampling, brought up to date first; or where
    // they will be, for a decoding step that comes later.
    const u32* texels();
    const u32* texelStorage();
    // Decodes the whole level again (its content is unchanged, so it keeps its number).
    void redecode();
    // Marks a region changed (drawn into, written through a lock).
    void markDirty(const GpuRect& r);
    void markAllDirty();
    // The number of the content (see NextStamp); touch() gives it a new one.
    u64 stamp() const { return stamp_; }
    void touch() { stamp_ = IGpu::NextStamp(); }
    // Queued drawing commands read or write the surface: they run first when it is
    // locked, copied or destroyed.
    void markQueuedRead() { queuedRead_ = queueNumber(); }
    void markQueuedWrite() { queuedWrite_ = queueNumber(); }
    bool queuedWrite() const { return queuedWrite_ && queuedWrite_ == queueNumber(); }
    bool queued() const { return (queuedRead_ && queuedRead_ == queueNumber()) || queuedWrite(); }
    // Runs the device's queued commands when they use the surface.
    void flushQueued();

private:
    friend class GpuDevice9;
    friend class GpuTexture;
    GpuSurface(const GpuSurfaceDesc& desc, GpuTexture* container);
    ~GpuSurface() override { flushQueued(); }

    GpuSurfaceDesc desc_;
    std::vector<u8> bits_;
    u32 pitch_ = 0;
    GpuTexture* container_ = nullptr;
    bool locked_ = false;
    bool lockable_ = true;
    u32 lockFlags_ = 0;
    GpuRect lockRect_;
    std::vector<u32> shadow_;  // decoded texels of a texture level
    GpuRect dirty_;            // region of shadow_ out of date
    IGpu::Charge charge_;
    std::shared_ptr<IGpu::Tally> owner_;  // reaches the device's queue
    u64 stamp_ = IGpu::NextStamp();
    u64 queuedRead_ = 0, queuedWrite_ = 0;
    u64 queueNumber() const { return owner_ ? owner_->queue : 0; }
};

class GpuTexture : public GpuObject {
public:
    GpuStatus getLevelDesc(u32 level, GpuSurfaceDesc& out) const;
    u32 levelCount() const { return u32(levels_.size()); }
    GpuStatus getSurfaceLevel(u32 level, GpuSurface** out);
    GpuStatus lockRect(u32 level, GpuLockedRect& out, const GpuRect* rect, u32 flags);
    GpuStatus unlockRect(u32 level);
    // Marks a region of level 0 (and the matching regions below it) for upload; null: all.
    GpuStatus addDirtyRect(const GpuRect* rect);
    // Managed textures: the most detailed level drawn. Answers the previous value.
    u32 setLod(u32 lod);
    u32 lod() const { return lod_; }
    u32 setPriority(u32 priority);
    u32 priority() const { return priority_; }
    void preLoad() {}

    // Device side.
    GpuSurface* level(u32 i) const { return levels_[i]; }
    bool isCube() const { return cube_; }
    // Level i of a cube face (0 +x, 1 -x, 2 +y, 3 -y, 4 +z, 5 -z); face 0 of a 2-D texture is itself.
    GpuSurface* face(u32 f, u32 i) const { return f == 0 ? levels_[i] : faces_[f - 1][i]; }
    GpuFormat format() const { return format_; }
    GpuPool pool() const { return pool_; }
    u32 usage() const { return usage_; }

protected:
    friend class GpuDevice9;
    GpuTexture() = default;
    ~GpuTexture() override;

    std::vector<GpuSurface*> levels_;
    std::vector<GpuSurface*> faces_[5];  // faces 1 to 5 of a cube texture
    bool cube_ = false;
    GpuFormat format_ = GpuFormat::Unknown;
    GpuPool pool_ = GpuPool::Managed;
    u32 usage_ = 0;
    u32 lod_ = 0, priority_ = 0;
    IGpu::Charge charge_;
};

// Six square faces with their levels. The texture's own level calls reach face 0.
class GpuCubeTexture : public GpuTexture {
public:
    GpuStatus getCubeMapSurface(u32 face, u32 level, GpuSurface** out);
    GpuStatus lockRect(u32 face, u32 level, GpuLockedRect& out, const GpuRect* rect, u32 flags);
    GpuStatus unlockRect(u32 face, u32 level);
    // Marks a region of a face's level 0 (and the matching regions below it); null: all.
    GpuStatus addDirtyRect(u32 face, const GpuRect* rect);

private:
    friend class GpuDevice9;
    GpuCubeTexture() { cube_ = true; }
    ~GpuCubeTexture() override = default;
};

// Vertex or index storage.
class GpuBuffer : public GpuObject {
public:
    GpuStatus getDesc(GpuBufferDesc& out) const;
    // size 0 locks from offset to the end.
    GpuStatus lock(u32 offset, u32 size, void** out, u32 flags);
    GpuStatus unlock();

    // Device side.
    const u8* data() const { return data_.data(); }
    u32 size() const { return u32(data_.size()); }

protected:
    friend class GpuDevice9;
    GpuBuffer() = default;
    ~GpuBuffer() override = default;

    GpuBufferDesc desc_;
    std::vector<u8> data_;
    u32 locks_ = 0;
    IGpu::Charge charge_;
    std::shared_ptr<IGpu::Tally> owner_;  // reaches the device's call log
};

class GpuVertexBuffer : public GpuBuffer {
    friend class GpuDevice9;
};

class GpuIndexBuffer : public GpuBuffer {
public:
    GpuFormat format() const { return desc_.format; }

private:
    friend class GpuDevice9;
};

// A vertex declaration: where each input of a vertex comes from.
class GpuVertexLayout : public GpuObject {
public:
    // The elements, ending with the end marker.
    const std::vector<GpuVertexElement>& elements() const { return elements_; }

private:
    friend class GpuDevice9;
    GpuVertexLayout() = default;
    ~GpuVertexLayout() override = default;
    std::vector<GpuVertexElement> elements_;
};

// A vertex or pixel program, decoded once at creation.
class GpuShader : public GpuObject {
public:
    bool isVertex() const { return vertex_; }
    const std::vector<u32>& tokens() const { return tokens_; }

    // Device side.
    const IGpu::VertexProgram* vertexProgram() const { return program_.get(); }
    const IGpu::PixelProgram* pixelProgram() const { return pixel_.get(); }

private:
    friend class GpuDevice9;
    GpuShader();
    ~GpuShader() override;
    bool vertex_ = true;
    std::vector<u32> tokens_;
    std::unique_ptr<IGpu::VertexProgram> program_;
    std::unique_ptr<IGpu::PixelProgram> pixel_;
};

}  // namespace host
