#pragma once
// The rasteriser of the software device: triangles in screen space to pixels,
// through the texture-stage combiner, fog, alpha test, depth test and blending.
// Spans are processed phase by phase over short runs of pixels, so each state
// decision is taken once per run rather than once per pixel.

#include "host/gpu/GpuTypes.h"

// The per-pixel functions are also built for 256-bit vectors, the version
// chosen when the program loads. No fused multiply-add comes with it, so the
// arithmetic and the pictures are the same.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define KV_GPU_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define KV_GPU_CLONES
#endif

namespace host::IGpu {

struct PixelProgram;

inline constexpr int kStages = 8;
// Attribute slots of a vertex after the program.
inline constexpr int kAttrDiffuse = 0, kAttrSpecular = 4, kAttrTex = 8, kAttrFog = 40, kAttrCount = 41;

// A vertex in screen space: x, y in pixels (centres at integers), z in 0..1, 1/w.
struct RasterVertex {
    float x, y, z, rhw;
    float attr[kAttrCount];
};

struct TexLevel {
    const u32* texels = nullptr;  // colour words, width per row
    s32 width = 0, height = 0;
    bool operator==(const TexLevel&) const = default;
};

// How the texel words of a texture read: colour bytes; two signed bytes kept
// offset by 128 in red and green; a float's bits in each word; six cube faces.
enum class TexelKind : u8 { Color, Signed, Float };

struct SamplerSetup {
    TexLevel levels[16];
    u32 levelCount = 0;
    TexelKind kind = TexelKind::Color;
    bool cube = false;
    TexLevel faces[6][16];  // cube faces, levels as above (face 0 also in levels)
    u32 addressU = GpuAddress::Wrap, addressV = GpuAddress::Wrap;
    u32 border = 0;
    u32 magFilter = GpuFilter::Point, minFilter = GpuFilter::Point, mipFilter = GpuFilter::None;
    float lodBias = 0;
    // The texture's content, only compared: the number of its levels (see
    // NextStamp), and for levels that the frame's queue draws into, the place in
    // the queue where it reads them.
    u64 stamp = 0, drawnAt = 0;
    bool operator==(const SamplerSetup&) const = default;
};

struct StageSetup {
    u32 colorOp = GpuTop::Disable, alphaOp = GpuTop::Disable;
    u32 colorArg[3] = {};  // arg0, arg1, arg2
    u32 alphaArg[3] = {};
    u32 resultArg = GpuTa::Current;
    u32 constant = 0;
    s32 texCoord = 0;     // which coordinate set
    bool hasTexture = false;
    s8 projectBy = -1;    // coordinate component the coordinates are divided by, or -1
    float bumpMat[4] = {0, 0, 0, 0};  // 00, 01, 10, 11
    float lumScale = 0, lumOffset = 0;
    SamplerSetup sampler;
    bool operator==(const StageSetup&) const = default;
};

struct PixelSetup {
    StageSetup stages[kStages];
    u32 stageCount = 0;  // stages before the first disabled one
    u32 textureFactor = 0xFFFFFFFF;
    bool specular = false;
    bool fog = false;
    u32 fogColor = 0;
    u32 fogTableMode = GpuFogMode::None;
    float fogStart = 0, fogEnd = 1, fogDensity = 1;
    bool alphaTest = false;
    u32 alphaFunc = GpuCmp::Always, alphaRef = 0;
    bool depthTest = false;
    u32 depthFunc = GpuCmp::LessEqual;
    bool depthWrite = false;
    float depthBias = 0, slopeScaleDepthBias = 0;
    bool blend = false;
    u32 srcBlend = GpuBlend::One, dstBlend = GpuBlend::Zero, blendOp = GpuBlendOp::Add;
    u32 blendFactor = 0xFFFFFFFF;
    u32 colorWriteMask = 0xF;
    bool flatShade = false;
    u32 cullMode = GpuCull::CounterClockwise;
    // A pixel program in place of the stages (which then only supply samplers,
    // projection and bump matrices); its constants with the literals in place.
    const PixelProgram* program = nullptr;
    float programConst[8][4] = {};
    // Stencil on a depth buffer with 8 stencil bits.
    bool stencil = false;
    u32 stencilFunc = GpuCmp::Always, stencilRef = 0, stencilMask = 0xFF, stencilWriteMask = 0xFF;
    u32 stencilFail = GpuStencilOp::Keep, stencilDepthFail = GpuStencilOp::Keep, stencilPass = GpuStencilOp::Keep;
    bool dither = false;  // ordered dithering into 16-bit targets
    bool operator==(const PixelSetup&) const = default;
};

struct TargetSetup {
    u8* bits = nullptr;
    s32 pitch = 0;
    GpuFormat format = GpuFormat::X8R8G8B8;
    u32* depth = nullptr;  // null: no depth buffer
    s32 depthPitch = 0;    // words
    u32 depthBits = 24;    // 24: depth in bits 8-31 with stencil below; 16: the low 16 bits
    // Pixels drawn: the viewport clipped to the target, end exclusive.
    s32 clipX0 = 0, clipY0 = 0, clipX1 = 0, clipY1 = 0;
    bool operator==(const TargetSetup&) const = default;
};

// Colour texels (TexelKind::Color, no cube) at a level of detail that already
// holds the bias: one pixel; a run of up to 64 at one level; a run of up to 64
// each at its own, the same texels as one by one.
u32 SampleLod(const SamplerSetup& s, float u, float v, float lod);
void SampleRunConstant(const SamplerSetup& s, const float* u, const float* v, float lod, u32* out, int n);
void SampleRunLod(const SamplerSetup& s, const float* u, const float* v, const float* lod, u32* out, int n);

// An attribute across a triangle: its value at the reference point and its steps.
struct Plane {
    float base, dx, dy;
};

// Levels of detail of a run of n pixels under perspective, from (x, y) on: one
// per 2x2 quad (even x and y at its top left), from the texel-space rates at the
// quad's centre, where the planes of u/w, v/w and 1/w (whose reference point is
// (ox, oy)) give u, v and w; a level of w0 x h0 texels, plus bias; below every
// level -1000 + bias.
void LodRun(const Plane& pu, const Plane& pv, const Plane& q, s32 x, s32 y, double ox, double oy, float w0, float h0,
            float bias, float* out, int n);

class Rasteriser {
public:
    // Prepares a draw; the setups must stay valid until the last triangle.
    void begin(const TargetSetup& target, const PixelSetup& pixel);
    // Draws one triangle; v0 supplies the colours under flat shading. Triangles
    // that make up a line are never culled.
    void triangle(const RasterVertex& v0, const RasterVertex& v1, const RasterVertex& v2, bool cull = true);
    u64 pixelsWritten() const { return pixels_; }
    // Draws only the rows of bands (16 rows each) whose number modulo count is index,
    // so that several rasterisers share a target, each pixel having one owner.
    void setBands(u32 index, u32 count) {
        bandIndex_ = index;
        bandCount_ = count ? count : 1;
    }
    static constexpr u32 kBandShift = 4;

private:
    u32 bandIndex_ = 0, bandCount_ = 1;
    const TargetSetup* target_ = nullptr;
    const PixelSetup* pixel_ = nullptr;
    s32 active_[kAttrCount];
    s32 activeCount_ = 0;
    bool needSpecular_ = false;
    bool needFog_ = false;
    u64 pixels_ = 0;
};

}  // namespace host::IGpu
