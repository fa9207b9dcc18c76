#pragma once
// The software device: lifecycle, resources, states, programs and draws, shaped
// like what the graphics back end calls. It draws into memory; each draw is
// complete when the call returns, and a presented frame goes to a FrameSink.

#include "host/gpu/GpuDiag.h"
#include "host/gpu/GpuFrameSink.h"
#include "host/gpu/GpuResources.h"
#include "host/gpu/GpuSystem9.h"

#include <memory>

namespace host {

namespace IGpu {
struct DeviceState;
}

class GpuDevice9 : public GpuObject {
public:
    // ---- lifecycle ----
    // Ok; DeviceLost while a loss cannot be repaired yet; NotReset when reset() would.
    GpuStatus testCooperativeLevel();
    // Fails while the caller still holds default-pool resources or the back buffer
    // or depth surface; the device then stays lost.
    GpuStatus reset(GpuPresentParams& params);
    GpuStatus beginScene();
    GpuStatus endScene();
    // Clears the viewport, or the parts of rects inside it.
    GpuStatus clear(u32 rectCount, const GpuRect* rects, u32 flags, u32 color, float z, u32 stencil);
    GpuStatus present();
    GpuStatus getDisplayMode(u32 swapChain, GpuDisplayMode& out) const;
    GpuStatus getBackBuffer(u32 swapChain, u32 index, GpuSurface** out);
    GpuStatus getDepthStencilSurface(GpuSurface** out);
    GpuStatus setDepthStencilSurface(GpuSurface* surface);
    GpuStatus getRenderTarget(u32 index, GpuSurface** out);
    // Also sets the viewport to the whole target.
    GpuStatus setRenderTarget(u32 index, GpuSurface* surface);
    GpuStatus setDialogBoxMode(bool on);
    GpuStatus evictManagedResources();
    GpuStatus getDeviceCaps(GpuCaps& out) const;
    u32 availableTextureMem() const;
    // Applied to frames presented in full-screen mode (identity until set); read-back
    // and windowed frames are unchanged.
    void setGammaRamp(u32 swapChain, u32 flags, const GpuGammaRamp& ramp);
    void getGammaRamp(u32 swapChain, GpuGammaRamp& out) const;
    GpuStatus setMaterial(const GpuMaterial& material);
    GpuStatus getMaterial(GpuMaterial& out) const;

    // ---- resources ----
    // levels 0: the whole chain down to 1 x 1.
    GpuStatus createTexture(u32 width, u32 height, u32 levels, u32 usage, GpuFormat format, GpuPool pool,
                            GpuTexture** out);
    GpuStatus createDepthStencilSurface(u32 width, u32 height, GpuFormat format, u32 multiSampleType,
                                        u32 multiSampleQuality, bool discard, GpuSurface** out);
    // A plain render-target surface (a multisampled one draws single-sampled).
    GpuStatus createRenderTarget(u32 width, u32 height, GpuFormat format, u32 multiSampleType, u32 multiSampleQuality,
                                 bool lockable, GpuSurface** out);
    GpuStatus createOffscreenPlainSurface(u32 width, u32 height, GpuFormat format, GpuPool pool, GpuSurface** out);
    GpuStatus createVertexBuffer(u32 length, u32 usage, u32 fvf, GpuPool pool, GpuVertexBuffer** out);
    GpuStatus createIndexBuffer(u32 length, u32 usage, GpuFormat format, GpuPool pool, GpuIndexBuffer** out);
    GpuStatus createCubeTexture(u32 edge, u32 levels, u32 usage, GpuFormat format, GpuPool pool,
                                GpuCubeTexture** out);
    // Copies a render target into a system-memory surface of the same size and format.
    GpuStatus getRenderTargetData(GpuSurface* renderTarget, GpuSurface* dest);
    // Copies the levels of a system-memory texture into a default-pool texture of the
    // same format; the source's extra top levels are skipped.
    GpuStatus updateTexture(GpuTexture* source, GpuTexture* dest);
    // Copies a rectangle (null: all) of one surface onto another, scaled with point
    // or linear filtering; formats convert between colour formats.
    GpuStatus stretchRect(GpuSurface* source, const GpuRect* sourceRect, GpuSurface* dest, const GpuRect* destRect,
                          u32 filter);

    // ---- state ----
    GpuStatus setRenderState(u32 state, u32 value);
    GpuStatus getRenderState(u32 state, u32& out) const;
    GpuStatus setSamplerState(u32 sampler, u32 state, u32 value);
    GpuStatus getSamplerState(u32 sampler, u32 state, u32& out) const;
    GpuStatus setTextureStageState(u32 stage, u32 state, u32 value);
    GpuStatus getTextureStageState(u32 stage, u32 state, u32& out) const;
    GpuStatus setTexture(u32 stage, GpuTexture* texture);
    GpuStatus getTexture(u32 stage, GpuTexture** out) const;
    GpuStatus setFvf(u32 fvf);
    GpuStatus getFvf(u32& out) const;
    // elements end with GpuVertexElementEnd (at most 64 before it).
    GpuStatus createVertexLayout(const GpuVertexElement* elements, GpuVertexLayout** out);
    GpuStatus setVertexLayout(GpuVertexLayout* layout);
    GpuStatus getVertexLayout(GpuVertexLayout** out) const;
    // tokens: a program of at most count tokens, ending with its end token.
    GpuStatus createVertexShader(const u32* tokens, size_t count, GpuShader** out);
    GpuStatus setVertexShader(GpuShader* shader);
    GpuStatus getVertexShader(GpuShader** out) const;
    // Pixel programs 1.1 to 1.3; InvalidCall for a stream they cannot run.
    GpuStatus createPixelShader(const u32* tokens, size_t count, GpuShader** out);
    GpuStatus setPixelShader(GpuShader* shader);
    GpuStatus getPixelShader(GpuShader** out) const;
    GpuStatus setVertexShaderConstantF(u32 start, const float* data, u32 count);
    GpuStatus getVertexShaderConstantF(u32 start, float* out, u32 count) const;
    GpuStatus setPixelShaderConstantF(u32 start, const float* data, u32 count);
    GpuStatus getPixelShaderConstantF(u32 start, float* out, u32 count) const;
    GpuStatus setStreamSource(u32 stream, GpuVertexBuffer* buffer, u32 offset, u32 stride);
    GpuStatus getStreamSource(u32 stream, GpuVertexBuffer** out, u32& offset, u32& stride) const;
    GpuStatus setIndices(GpuIndexBuffer* buffer);
    GpuStatus getIndices(GpuIndexBuffer** out) const;
    GpuStatus setViewport(const GpuViewport& viewport);
    GpuStatus getViewport(GpuViewport& out) const;
    // The device has no user clip planes.
    GpuStatus setClipPlane(u32 index, const float plane[4]);

    // ---- drawing ----
    // Triangle lists, strips and fans, line lists and strips; points are NotAvailable,
    // and so is drawing without a vertex program unless the vertices are transformed.
    GpuStatus drawPrimitive(GpuPrimitive type, u32 startVertex, u32 primitiveCount);
    GpuStatus drawIndexedPrimitive(GpuPrimitive type, s32 baseVertex, u32 minIndex, u32 vertexCount,
                                   u32 startIndex, u32 primitiveCount);
    // Vertices (and indices) from the caller's memory; stream 0 and the indices are unset afterwards.
    GpuStatus drawPrimitiveUP(GpuPrimitive type, u32 primitiveCount, const void* vertices, u32 stride);
    GpuStatus drawIndexedPrimitiveUP(GpuPrimitive type, u32 minIndex, u32 vertexCount, u32 primitiveCount,
                                     const void* indices, GpuFormat indexFormat, const void* vertices,
                                     u32 stride);

    // ---- host side ----
    GpuCallLog& callLog() { return log_; }
    // Replaces the sink given at creation; null: frames go nowhere (but to the dump folder).
    void setFrameSink(FrameSink* sink);
    u32 presentCount() const { return presents_; }
    // Pixels written so far; the queued commands run first.
    u64 pixelsDrawn();
    // Presents that showed the previous picture again without drawing, the frame
    // being the same commands over the same resources.
    u32 presentsRepeated() const { return repeated_; }
    // Runs the drawing commands queued since the last present (or flush). Draws and
    // clears wait in a queue until the picture is needed: a present, a lock, a copy,
    // a surface's end or a texture drawn into that a draw then reads.
    void flushDraws();

private:
    friend class GpuSystem9;
    GpuDevice9();
    ~GpuDevice9() override;

    GpuStatus build(GpuPresentParams& params, bool isReset);
    void resetState();
    void freshenBackBuffer();
    bool unbindAll();
    GpuStatus createSurface(u32 width, u32 height, GpuFormat format, GpuPool pool, u32 usage, bool counted,
                            GpuSurface** out);
    GpuStatus charge(IGpu::Charge& charge, GpuPool pool, u64 bytes, bool counted);
    // userVertexCount: vertices in the caller's memory; 0: as many as the primitives read.
    GpuStatus draw(GpuPrimitive type, u32 primitiveCount, const u8* indices, u32 indexSize, s64 baseVertex,
                   const u8* userVertices, u32 userStride, u64 userVertexCount);

    std::unique_ptr<IGpu::DeviceState> st_;
    GpuCallLog log_;
    u32 presents_ = 0;
    u32 repeated_ = 0;
    u64 pixelsDrawn_ = 0;
};

}  // namespace host
