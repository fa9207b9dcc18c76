#pragma once
// The software device's Direct3D 8 face. It draws through a GpuDevice9 (same
// rasteriser, resources and program interpreters) and adds what the older
// interface has and the newer one lacks: stage-held sampling state, transforms,
// lights, declarations given as tokens, program handles, and transform and
// lighting without a program, which it answers with a vertex program written
// from the state.

#include "host/gpu/GpuDevice9.h"
#include "host/gpu/GpuSystem8.h"

#include <map>
#include <memory>
#include <vector>

namespace host {

// Render states this face adds or reads by its own numbers.
namespace GpuRs8 {
inline constexpr u32 ZBias = 47, VertexBlend = 151, IndexedVertexBlendEnable = 167;
}
namespace GpuVertexBlend {
inline constexpr u32 Disable = 0, ZeroWeights = 256;
}
// Texture stage states that sample (they live in the stage here).
namespace GpuTss8 {
inline constexpr u32 AddressU = 13, AddressV = 14, BorderColor = 15, MagFilter = 16, MinFilter = 17,
                     MipFilter = 18, MipMapLodBias = 19, MaxMipLevel = 20, MaxAnisotropy = 21, AddressW = 25;
inline constexpr u32 Count = 29;
}  // namespace GpuTss8
// Texture coordinate index: a set in the low word, generation above.
namespace GpuTci {
inline constexpr u32 PassThru = 0, CameraSpaceNormal = 0x10000, CameraSpacePosition = 0x20000,
                     CameraSpaceReflection = 0x30000, SetMask = 0xFFFF;
}
namespace GpuTransform {
inline constexpr u32 View = 2, Projection = 3, Texture0 = 16, World0 = 256;
inline constexpr u32 WorldCount = 256;
}  // namespace GpuTransform

enum class GpuLightType : u32 { Point = 1, Spot = 2, Directional = 3 };

struct GpuLight {
    GpuLightType type = GpuLightType::Directional;
    GpuColorValue diffuse, specular, ambient;
    float position[3] = {0, 0, 0};
    float direction[3] = {0, 0, 1};
    float range = 0, falloff = 0;
    float attenuation0 = 0, attenuation1 = 0, attenuation2 = 0;
    float theta = 0, phi = 0;
};

// Row-major, applied to row vectors (v' = v x M).
struct GpuMatrix {
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};

// Declaration tokens: one stream, its registers, the end.
namespace GpuVsd {
inline constexpr u32 Nop = 0, Stream0 = 0x20000000, End = 0xFFFFFFFF;
inline constexpr u32 KindShift = 29, KindStream = 1, KindReg = 2;
inline constexpr u32 SkipBit = 0x10000000, TypeShift = 16, TypeMask = 0xF, RegMask = 0x1F;
}  // namespace GpuVsd

class GpuDevice8 : public GpuObject {
public:
    // ---- lifecycle ----
    GpuStatus testCooperativeLevel() { return core_->testCooperativeLevel(); }
    GpuStatus reset(GpuPresentParams& params);
    GpuStatus beginScene() { return core_->beginScene(); }
    GpuStatus endScene() { return core_->endScene(); }
    GpuStatus clear(u32 rectCount, const GpuRect* rects, u32 flags, u32 color, float z, u32 stencil) {
        return core_->clear(rectCount, rects, flags, color, z, stencil);
    }
    GpuStatus present() { return core_->present(); }
    GpuStatus getDisplayMode(GpuDisplayMode& out) const { return core_->getDisplayMode(0, out); }
    GpuStatus getBackBuffer(u32 index, GpuSurface** out) { return core_->getBackBuffer(0, index, out); }
    GpuStatus getDepthStencilSurface(GpuSurface** out) { return core_->getDepthStencilSurface(out); }
    GpuStatus getRenderTarget(GpuSurface** out) { return core_->getRenderTarget(0, out); }
    // target null keeps the current target; depth null draws without depth.
    GpuStatus setRenderTarget(GpuSurface* target, GpuSurface* depth);
    GpuStatus getDeviceCaps(GpuCaps& out) const;
    u32 availableTextureMem() const { return core_->availableTextureMem(); }
    void setGammaRamp(u32 flags, const GpuGammaRamp& ramp) { core_->setGammaRamp(0, flags, ramp); }
    void getGammaRamp(GpuGammaRamp& out) const { core_->getGammaRamp(0, out); }
    GpuStatus setMaterial(const GpuMaterial& material);
    GpuStatus getMaterial(GpuMaterial& out) const;
    GpuStatus resourceManagerDiscardBytes(u32 bytes);
    // Ok with one pass when the stages can be drawn in one.
    GpuStatus validateDevice(u32& passes);

    // ---- resources ----
    GpuStatus createTexture(u32 width, u32 height, u32 levels, u32 usage, GpuFormat format, GpuPool pool,
                            GpuTexture** out) {
        return core_->createTexture(width, height, levels, usage, format, pool, out);
    }
    GpuStatus createCubeTexture(u32 edge, u32 levels, u32 usage, GpuFormat format, GpuPool pool,
                                GpuCubeTexture** out) {
        return core_->createCubeTexture(edge, levels, usage, format, pool, out);
    }
    // A system-memory surface.
    GpuStatus createImageSurface(u32 width, u32 height, GpuFormat format, GpuSurface** out) {
        return core_->createOffscreenPlainSurface(width, height, format, GpuPool::SystemMem, out);
    }
    GpuStatus createDepthStencilSurface(u32 width, u32 height, GpuFormat format, u32 multiSampleType,
                                        GpuSurface** out) {
        return core_->createDepthStencilSurface(width, height, format, multiSampleType, 0, false, out);
    }
    GpuStatus createRenderTarget(u32 width, u32 height, GpuFormat format, u32 multiSampleType, bool lockable,
                                 GpuSurface** out) {
        return core_->createRenderTarget(width, height, format, multiSampleType, 0, lockable, out);
    }
    GpuStatus createVertexBuffer(u32 length, u32 usage, u32 fvf, GpuPool pool, GpuVertexBuffer** out) {
        return core_->createVertexBuffer(length, usage, fvf, pool, out);
    }
    GpuStatus createIndexBuffer(u32 length, u32 usage, GpuFormat format, GpuPool pool, GpuIndexBuffer** out) {
        return core_->createIndexBuffer(length, usage, format, pool, out);
    }
    // Copies whole surfaces of one size and format: rects null (or one rect over the
    // whole source) and points null (or the origin).
    GpuStatus copyRects(GpuSurface* source, const GpuRect* rects, u32 rectCount, GpuSurface* dest,
                        const s32* points);
    GpuStatus updateTexture(GpuTexture* source, GpuTexture* dest);

    // ---- state ----
    GpuStatus setRenderState(u32 state, u32 value);
    GpuStatus getRenderState(u32 state, u32& out) const;
    GpuStatus setTextureStageState(u32 stage, u32 state, u32 value);
    GpuStatus getTextureStageState(u32 stage, u32 state, u32& out) const;
    GpuStatus setTexture(u32 stage, GpuTexture* texture);
    GpuStatus getTexture(u32 stage, GpuTexture** out) const { return core_->getTexture(stage, out); }
    GpuStatus setTransform(u32 which, const GpuMatrix& matrix);
    GpuStatus getTransform(u32 which, GpuMatrix& out) const;
    GpuStatus setLight(u32 index, const GpuLight& light);
    GpuStatus getLight(u32 index, GpuLight& out) const;
    GpuStatus lightEnable(u32 index, bool on);
    GpuStatus getLightEnable(u32 index, bool& out) const;
    GpuStatus setViewport(const GpuViewport& viewport) { return core_->setViewport(viewport); }
    GpuStatus getViewport(GpuViewport& out) const { return core_->getViewport(out); }
    // The device has no user clip planes.
    GpuStatus setClipPlane(u32 index, const float plane[4]) { return core_->setClipPlane(index, plane); }
    // Registers 0-95.
    GpuStatus setVertexShaderConstant(u32 start, const float* data, u32 count);
    GpuStatus getVertexShaderConstant(u32 start, float* out, u32 count) const;
    // Registers 0-7.
    GpuStatus setPixelShaderConstant(u32 start, const float* data, u32 count);
    GpuStatus getPixelShaderConstant(u32 start, float* out, u32 count) const;

    // ---- programs ----
    // declaration: tokens up to and with its end token, at most declCount;
    // tokens: a vertex program 1.0 or 1.1 of at most count tokens. usage must be 0.
    GpuStatus createVertexShader(const u32* declaration, size_t declCount, const u32* tokens, size_t count,
                                 u32& handle, u32 usage);
    // A format word (transform and lighting by the state, or transformed vertices)
    // or a program handle; 0 unbinds.
    GpuStatus setVertexShader(u32 handleOrFvf);
    u32 vertexShader() const { return vs_; }
    GpuStatus deleteVertexShader(u32 handle);
    GpuStatus createPixelShader(const u32* tokens, size_t count, u32& handle);
    GpuStatus setPixelShader(u32 handle);
    u32 pixelShader() const { return ps_; }
    GpuStatus deletePixelShader(u32 handle);

    // ---- drawing ----
    GpuStatus setStreamSource(u32 stream, GpuVertexBuffer* buffer, u32 stride);
    // Indexed draws add baseVertex to every index.
    GpuStatus setIndices(GpuIndexBuffer* buffer, u32 baseVertex);
    GpuStatus drawPrimitive(GpuPrimitive type, u32 startVertex, u32 primitiveCount);
    GpuStatus drawIndexedPrimitive(GpuPrimitive type, u32 minIndex, u32 vertexCount, u32 startIndex,
                                   u32 primitiveCount);
    GpuStatus drawPrimitiveUP(GpuPrimitive type, u32 primitiveCount, const void* vertices, u32 stride);
    GpuStatus drawIndexedPrimitiveUP(GpuPrimitive type, u32 minIndex, u32 vertexCount, u32 primitiveCount,
                                     const void* indices, GpuFormat indexFormat, const void* vertices, u32 stride);

    // ---- host side ----
    GpuCallLog& callLog() { return core_->callLog(); }
    void setFrameSink(FrameSink* sink) { core_->setFrameSink(sink); }
    u32 presentCount() const { return core_->presentCount(); }
    // Programs written for transform and lighting so far (one per shaping state).
    size_t fixedProgramCount() const { return fixed_.size(); }
    GpuDevice9& core() { return *core_.get(); }

private:
    friend class GpuSystem8;
    explicit GpuDevice8(GpuDevice9* core);
    ~GpuDevice8() override;

    struct VertexShader {
        GpuRef<GpuShader> program;
        GpuRef<GpuVertexLayout> layout;
        bool ubyte4 = false;
    };

    void resetState();
    GpuStatus prepareDraw();
    GpuStatus prepareFixed(u32 fvf);
    VertexShader* findVertexShader(u32 handle);

    GpuRef<GpuDevice9> core_;
    u32 rs_[GpuRs::Count];
    u32 tss_[8][GpuTss8::Count];
    GpuMatrix view_, projection_, world_[GpuTransform::WorldCount], texture_[8];
    std::vector<GpuLight> lights_;
    std::vector<bool> lightOn_;
    GpuMaterial material_;
    u32 vs_ = 0, ps_ = 0;
    u32 baseVertex_ = 0;
    std::vector<std::unique_ptr<VertexShader>> shaders_;  // by handle; slots are never reused
    std::vector<GpuRef<GpuShader>> pixelShaders_;
    std::map<std::vector<u32>, GpuRef<GpuShader>> fixed_;
    bool fixedConstsLive_ = false;  // registers above the caller's hold the fixed path's values
};

namespace IGpu {
// Depth moved toward the viewer by one step of the ZBIAS render state.
inline constexpr float kZBiasStep = 1.0f / 65536.0f;
// Constant registers the fixed path writes: those above the caller's 96.
inline constexpr u32 kFixedConstBase = 96;
// World matrices reachable by indexed vertex blending; index bytes past the last
// one use the identity.
inline constexpr u32 kBlendMatrices = 32;

// What shapes the fixed path's program, gathered from the state.
struct FixedState {
    u32 fvf = 0;
    bool lighting = false, normalize = false, blend = false, fogLinear = false;
    u32 lightTypes[8] = {};
    u32 lightCount = 0;
    u32 tci[8] = {}, ttff[8] = {};
};
// The key the program is cached by.
std::vector<u32> FixedKey(const FixedState& s);
// The program for a state (version 1.1 tokens with their input declarations).
std::vector<u32> FixedProgram(const FixedState& s);
}  // namespace IGpu

}  // namespace host
