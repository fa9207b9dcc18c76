/*
 * Supplies the enumerations, constants and plain structures that the system and device calls take
 * and return. Kinds of value that should not be mixed, such as status, format and pool, are scoped
 * enumerations. Flags and state values are u32 constants in namespaces, so they can be combined
 * with | and passed as plain words without casts. The structures have default member values, so
 * one made with empty braces has defined content.
 */
#pragma once
// Values shared by the software device and its callers. The numbers are the ones
// the graphics back ends pass (format ids, state numbers, flag bits), so a caller
// can hand its stored numbers through unchanged.

#include "base/rtl/Types.h"

namespace host {

// Result of every device call; the values are the codes the callers log.
enum class GpuStatus : u32 {
    Ok = 0,
    // Every code below has its top bit set, as Windows failure codes do. Callers log these
    // numbers, so changing one changes what the logs mean.
    DeviceLost = 0x88760868,
    NotReset = 0x88760869,
    NotAvailable = 0x8876086A,
    InvalidCall = 0x8876086C,
    OutOfVideoMemory = 0x8876017C,
    DriverInternalError = 0x88760827,
    TooManyOperations = 0x8876081D,
    OutOfMemory = 0x8007000E,
};

// Only Ok counts as success; no other value is treated as a partial one.
inline bool GpuSucceeded(GpuStatus s) {
    return s == GpuStatus::Ok;
}

// Pixel, depth and index formats by their numbers.
enum class GpuFormat : u32 {
    // Also the default in the structures below, where it means that no format has been given.
    Unknown = 0,
    R8G8B8 = 20,
    A8R8G8B8 = 21,
    X8R8G8B8 = 22,
    R5G6B5 = 23,
    X1R5G5B5 = 24,
    A1R5G5B5 = 25,
    A4R4G4B4 = 26,
    A8 = 28,
    X4R4G4B4 = 30,
    L8 = 50,
    A8L8 = 51,
    A4L4 = 52,
    V8U8 = 60,
    D24S8 = 75,
    D24X8 = 77,
    D16 = 80,
    VertexData = 100,
    Index16 = 101,
    Index32 = 102,
    R32F = 114,
    // Block-compressed formats carry their four characters, first one lowest.
    Dxt1 = 0x31545844,
    // Read from the lowest byte up, 0x44 0x58 0x54 0x32 is "DXT2". Only the top byte differs among
    // the five.
    Dxt2 = 0x32545844,
    Dxt3 = 0x33545844,
    Dxt4 = 0x34545844,
    Dxt5 = 0x35545844,
};

enum class GpuPool : u32 { Default = 0, Managed = 1, SystemMem = 2, Scratch = 3 };

// GpuSystem9's format check accepts buffers, surfaces, textures and cube textures by kind; the two
// volume kinds get NotAvailable.
enum class GpuResourceType : u32 { Surface = 1, Volume = 2, Texture = 3, VolumeTexture = 4, CubeTexture = 5, VertexBuffer = 6, IndexBuffer = 7 };

// GpuSystem9 offers Hal alone and answers the other two with NotAvailable.
enum class GpuDeviceType : u32 { Hal = 1, Ref = 2, Software = 3 };

// Lists use separate vertices, strips and fans share them: 4 triangles take 12 vertices as a list
// but 6 as a strip or fan.
enum class GpuPrimitive : u32 { PointList = 1, LineList = 2, LineStrip = 3, TriangleList = 4, TriangleStrip = 5, TriangleFan = 6 };

// Usage bits of resources.
namespace GpuUsage {
inline constexpr u32 RenderTarget = 0x1;
inline constexpr u32 DepthStencil = 0x2;
inline constexpr u32 WriteOnly = 0x8;
inline constexpr u32 SoftwareProcessing = 0x10;
inline constexpr u32 Dynamic = 0x200;
}  // namespace GpuUsage

// Lock hints.
namespace GpuLock {
inline constexpr u32 ReadOnly = 0x10;
inline constexpr u32 NoSysLock = 0x800;
inline constexpr u32 NoOverwrite = 0x1000;
inline constexpr u32 Discard = 0x2000;
inline constexpr u32 NoDirtyUpdate = 0x8000;
}  // namespace GpuLock

// What a clear touches.
namespace GpuClear {
inline constexpr u32 Target = 0x1;
inline constexpr u32 Depth = 0x2;
inline constexpr u32 Stencil = 0x4;
}  // namespace GpuClear

// Device creation behaviour bits.
namespace GpuCreate {
// Lies outside the group of three below, of which createDevice wants exactly one. So 0x50, pure
// with hardware processing, passes that check, while 0x60, software with hardware, fails it.
inline constexpr u32 PureDevice = 0x10;
inline constexpr u32 SoftwareVertexProcessing = 0x20;
inline constexpr u32 HardwareVertexProcessing = 0x40;
inline constexpr u32 MixedVertexProcessing = 0x80;
}  // namespace GpuCreate

// Render state numbers.
namespace GpuRs {
inline constexpr u32 DepthEnable = 7;
inline constexpr u32 FillMode = 8;
inline constexpr u32 ShadeMode = 9;
inline constexpr u32 DepthWrite = 14;
inline constexpr u32 AlphaTestEnable = 15;
inline constexpr u32 LastPixel = 16;
inline constexpr u32 SrcBlend = 19;
inline constexpr u32 DestBlend = 20;
inline constexpr u32 CullMode = 22;
inline constexpr u32 DepthFunc = 23;
inline constexpr u32 AlphaRef = 24;
inline constexpr u32 AlphaFunc = 25;
inline constexpr u32 DitherEnable = 26;
inline constexpr u32 AlphaBlendEnable = 27;
inline constexpr u32 FogEnable = 28;
inline constexpr u32 SpecularEnable = 29;
inline constexpr u32 FogColor = 34;
inline constexpr u32 FogTableMode = 35;
// In Direct3D the fog start, end and density, the point size and both depth biases travel as the
// bits of a float in the 32-bit word. A value of 1.0 is passed as 0x3F800000, not as 1.
inline constexpr u32 FogStart = 36;
inline constexpr u32 FogEnd = 37;
inline constexpr u32 FogDensity = 38;
inline constexpr u32 RangeFogEnable = 48;
inline constexpr u32 StencilEnable = 52;
inline constexpr u32 StencilFail = 53;
inline constexpr u32 StencilDepthFail = 54;
inline constexpr u32 StencilPass = 55;
inline constexpr u32 StencilFunc = 56;
inline constexpr u32 StencilRef = 57;
inline constexpr u32 StencilMask = 58;
inline constexpr u32 StencilWriteMask = 59;
inline constexpr u32 TextureFactor = 60;
// First of eight consecutive states, one per texture coordinate set: set n uses 128 + n, up to
// 135, just below Clipping.
inline constexpr u32 Wrap0 = 128;
inline constexpr u32 Clipping = 136;
inline constexpr u32 Lighting = 137;
inline constexpr u32 Ambient = 139;
inline constexpr u32 FogVertexMode = 140;
inline constexpr u32 ColorVertex = 141;
inline constexpr u32 LocalViewer = 142;
inline constexpr u32 NormalizeNormals = 143;
inline constexpr u32 ClipPlaneEnable = 152;
inline constexpr u32 PointSize = 154;
inline constexpr u32 MultisampleAntialias = 161;
inline constexpr u32 MultisampleMask = 162;
// The value is a mask with red 1, green 2, blue 4 and alpha 8, so 0xF writes all channels.
inline constexpr u32 ColorWriteEnable = 168;
inline constexpr u32 BlendOp = 171;
inline constexpr u32 ScissorTestEnable = 174;
inline constexpr u32 SlopeScaleDepthBias = 175;
inline constexpr u32 DepthBias = 195;
// A bound for tables indexed by state number, not a tally: the highest number named here is 195.
inline constexpr u32 Count = 256;
}  // namespace GpuRs

// Values of the render states above.
namespace GpuBlend {
// Factors start at 1, so a zeroed state word names no factor at all; Zero itself is 1.
inline constexpr u32 Zero = 1, One = 2, SrcColor = 3, InvSrcColor = 4, SrcAlpha = 5, InvSrcAlpha = 6,
                     DestAlpha = 7, InvDestAlpha = 8, DestColor = 9, InvDestColor = 10, SrcAlphaSat = 11,
                     BothSrcAlpha = 12, BothInvSrcAlpha = 13, BlendFactor = 14, InvBlendFactor = 15;
}
namespace GpuBlendOp {
inline constexpr u32 Add = 1, Subtract = 2, RevSubtract = 3, Min = 4, Max = 5;
}
namespace GpuCmp {
// Value minus 1 is a mask of the outcomes that pass: 1 for less, 2 for equal, 4 for greater.
// LessEqual is 4, and 4 - 1 = 3 lets less and equal through; Never gives 0 and Always 7.
inline constexpr u32 Never = 1, Less = 2, Equal = 3, LessEqual = 4, Greater = 5, NotEqual = 6,
                     GreaterEqual = 7, Always = 8;
}
namespace GpuCull {
// Names the winding that is thrown away, not the one that is kept.
inline constexpr u32 None = 1, Clockwise = 2, CounterClockwise = 3;
}
namespace GpuFill {
inline constexpr u32 Point = 1, Wireframe = 2, Solid = 3;
}
namespace GpuShade {
inline constexpr u32 Flat = 1, Gouraud = 2;
}
namespace GpuFogMode {
// Linear works from FogStart and FogEnd, the two exponential modes from FogDensity.
inline constexpr u32 None = 0, Exp = 1, Exp2 = 2, Linear = 3;
}
namespace GpuStencilOp {
// IncrSat and DecrSat stop at the ends of the range, Incr and Decr wrap: with 8 stencil bits, 255
// stays 255 under IncrSat and becomes 0 under Incr.
inline constexpr u32 Keep = 1, Zero = 2, Replace = 3, IncrSat = 4, DecrSat = 5, Invert = 6, Incr = 7,
                     Decr = 8;
}

// Sampler state numbers and their values.
namespace GpuSamp {
inline constexpr u32 AddressU = 1, AddressV = 2, AddressW = 3, BorderColor = 4, MagFilter = 5,
                     MinFilter = 6, MipFilter = 7, MipLodBias = 8, MaxMipLevel = 9, MaxAnisotropy = 10;
// Larger than the names above need, as they end at 10; a table of this size also has room for
// numbers 11 to 13.
inline constexpr u32 Count = 14;
}  // namespace GpuSamp
namespace GpuAddress {
// A coordinate of 1.25 samples at 0.25 with Wrap, at 0.75 with Mirror and at the edge with Clamp.
inline constexpr u32 Wrap = 1, Mirror = 2, Clamp = 3, Border = 4, MirrorOnce = 5;
}
namespace GpuFilter {
inline constexpr u32 None = 0, Point = 1, Linear = 2, Anisotropic = 3;
}

// Texture stage state numbers.
namespace GpuTss {
inline constexpr u32 ColorOp = 1, ColorArg1 = 2, ColorArg2 = 3, AlphaOp = 4, AlphaArg1 = 5, AlphaArg2 = 6,
                     BumpEnvMat00 = 7, BumpEnvMat01 = 8, BumpEnvMat10 = 9, BumpEnvMat11 = 10,
                     TexCoordIndex = 11, BumpEnvLScale = 22, BumpEnvLOffset = 23,
                     TextureTransformFlags = 24, ColorArg0 = 26, AlphaArg0 = 27, ResultArg = 28,
                     Constant = 32;
// One more than the highest number, Constant at 32. The numbers have gaps, so a table of this size
// has entries without a name.
inline constexpr u32 Count = 33;
}  // namespace GpuTss

// Stage operations.
namespace GpuTop {
// Disable is 1, so a zeroed stage word is no valid operation. AddSigned subtracts a half from the
// sum: 0.75 + 0.5 gives 0.75. MultiplyAdd and Lerp also read the third argument, ColorArg0 or
// AlphaArg0.
inline constexpr u32 Disable = 1, SelectArg1 = 2, SelectArg2 = 3, Modulate = 4, Modulate2x = 5,
                     Modulate4x = 6, Add = 7, AddSigned = 8, AddSigned2x = 9, Subtract = 10,
                     AddSmooth = 11, BlendDiffuseAlpha = 12, BlendTextureAlpha = 13,
                     BlendFactorAlpha = 14, BlendTextureAlphaPm = 15, BlendCurrentAlpha = 16,
                     Premodulate = 17, ModulateAlphaAddColor = 18, ModulateColorAddAlpha = 19,
                     ModulateInvAlphaAddColor = 20, ModulateInvColorAddAlpha = 21, BumpEnvMap = 22,
                     BumpEnvMapLuminance = 23, DotProduct3 = 24, MultiplyAdd = 25, Lerp = 26;
}
// Stage arguments: a selector in the low bits, modifiers above.
namespace GpuTa {
// Mask with SelectMask before comparing: 0x12 is Texture (0x12 & 0xF = 2) with Complement, meaning
// one minus the texture value.
inline constexpr u32 Diffuse = 0, Current = 1, Texture = 2, TFactor = 3, Specular = 4, Temp = 5,
                     Constant = 6, SelectMask = 0xF, Complement = 0x10, AlphaReplicate = 0x20;
}
// Texture coordinate transform flags.
namespace GpuTtff {
// Projected is a flag added to a count: 259 is Count3 with Projected, where the last coordinate
// divides the others.
inline constexpr u32 Disable = 0, Count1 = 1, Count2 = 2, Count3 = 3, Count4 = 4, Projected = 256;
}

// Vertex format word bits.
namespace GpuFvf {
// Position codes are values, not single flags: XyzB1 (0x6) contains the bits of Xyz and XyzRhw, so
// mask with PositionMask and compare the whole result. As an example, 0x142 is Xyz, Diffuse and
// (0x142 & 0xF00) >> 8 = 1 texture set, 12 + 4 + 8 = 24 bytes a vertex. Three floats in set 1
// would add 1 << 18.
inline constexpr u32 Xyz = 0x2, XyzRhw = 0x4, XyzB1 = 0x6, XyzB2 = 0x8, XyzB3 = 0xA, XyzB4 = 0xC,
                     XyzB5 = 0xE, XyzW = 0x4002, PositionMask = 0x400E, Normal = 0x10, PSize = 0x20,
                     Diffuse = 0x40, Specular = 0x80, TexCountMask = 0xF00, TexCountShift = 8,
                     LastBetaUByte4 = 0x1000, LastBetaColor = 0x8000;
// Size code of texture set i, bits 16 + 2i: 0 two floats, 1 three, 2 four, 3 one.
inline constexpr u32 TexSizeShift = 16;
}  // namespace GpuFvf

// Vertex layout element types and usages.
namespace GpuDeclType {
// The N types are normalised: a byte of 255 reads as 1.0 in UByte4N but as 255 in UByte4.
inline constexpr u32 Float1 = 0, Float2 = 1, Float3 = 2, Float4 = 3, Color = 4, UByte4 = 5, Short2 = 6,
                     Short4 = 7, UByte4N = 8, Short2N = 9, Short4N = 10, UShort2N = 11, UShort4N = 12,
                     Unused = 17;
}
namespace GpuDeclUsage {
// PositionT marks positions that are already transformed, the counterpart of XyzRhw in the format
// word.
inline constexpr u32 Position = 0, BlendWeight = 1, BlendIndices = 2, Normal = 3, PSize = 4, TexCoord = 5,
                     Tangent = 6, Binormal = 7, TessFactor = 8, PositionT = 9, Color = 10, Fog = 11,
                     Depth = 12, Sample = 13;
}

// One element of a vertex layout; a list ends with stream 0xFF.
struct GpuVertexElement {
    u16 stream = 0;
    // In bytes from the start of the vertex within its stream.
    u16 offset = 0;
    u8 type = 0;
    u8 method = 0;
    u8 usage = 0;
    // Tells apart elements of equal usage: TexCoord with index 1 is the second coordinate set.
    u8 usageIndex = 0;
};
// A loop over a layout has to test for this stream number before using an element, since no length
// travels with the list.
inline constexpr GpuVertexElement GpuVertexElementEnd{0xFF, 0, GpuDeclType::Unused, 0, 0, 0};

// Right and bottom are exclusive, so the width is right - left and the default rectangle is empty.
struct GpuRect {
    s32 left = 0, top = 0, right = 0, bottom = 0;
};

struct GpuViewport {
    u32 x = 0, y = 0, width = 0, height = 0;
    float minZ = 0.0f, maxZ = 1.0f;
};

// GpuSystem9 fills this by position, as {width, height, refresh, format}. Swapping two of the u32
// members would still compile and give wrong modes.
struct GpuDisplayMode {
    u32 width = 0, height = 0, refreshRate = 0;
    GpuFormat format = GpuFormat::Unknown;
};

struct GpuLockedRect {
    // Bytes from one row to the next, which may be more than the pixels need. Row y starts at bits
    // + y * pitch.
    s32 pitch = 0;
    void* bits = nullptr;
};

struct GpuSurfaceDesc {
    GpuFormat format = GpuFormat::Unknown;
    GpuResourceType type = GpuResourceType::Surface;
    u32 usage = 0;
    GpuPool pool = GpuPool::Default;
    u32 multiSampleType = 0, multiSampleQuality = 0;
    u32 width = 0, height = 0;
};

struct GpuBufferDesc {
    GpuFormat format = GpuFormat::VertexData;
    GpuResourceType type = GpuResourceType::VertexBuffer;
    u32 usage = 0;
    GpuPool pool = GpuPool::Default;
    u32 size = 0;
    u32 fvf = 0;
};

struct GpuColorValue {
    float r = 0, g = 0, b = 0, a = 0;
};

struct GpuMaterial {
    GpuColorValue diffuse, ambient, specular, emissive;
    float power = 0;
};

// Starts as all zeros, which maps every level to black. An identity ramp must be filled in, for
// instance with i * 257, which takes 255 to 65535.
struct GpuGammaRamp {
    u16 red[256] = {}, green[256] = {}, blue[256] = {};
};

// Swap effects and presentation intervals.
namespace GpuSwap {
inline constexpr u32 Discard = 1, Flip = 2, Copy = 3;
}
namespace GpuPresentInterval {
inline constexpr u32 Default = 0, One = 1, Immediate = 0x80000000u;
}
namespace GpuPresentFlag {
inline constexpr u32 LockableBackBuffer = 0x1;
}
// Not a sample count, though it shares the field with counts such as 2 and 4. GpuSystem8 has to
// filter it out before asking the core.
inline constexpr u32 GpuMultisampleNonMaskable = 1;

class FrameSink;

// What a device is created or reset with. In place of a window handle the
// caller names the window it draws into and, optionally, where frames go.
struct GpuPresentParams {
    // createDevice takes the structure by non-const reference, so a caller should not count on
    // finding its values unchanged afterwards.
    u32 backBufferWidth = 0, backBufferHeight = 0;
    GpuFormat backBufferFormat = GpuFormat::Unknown;
    u32 backBufferCount = 0;
    u32 multiSampleType = 0, multiSampleQuality = 0;
    u32 swapEffect = GpuSwap::Discard;
    uintptr_t deviceWindow = 0;
    bool windowed = true;
    bool autoDepthStencil = false;
    GpuFormat autoDepthStencilFormat = GpuFormat::Unknown;
    u32 flags = 0;
    u32 fullScreenRefreshRate = 0;
    u32 presentationInterval = GpuPresentInterval::Default;
    FrameSink* frameSink = nullptr;
};

}  // namespace host
