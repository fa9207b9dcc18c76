#pragma once
// Inside of a GpuDevice9: what it holds between calls.

#include "host/gpu/GpuDevice9.h"
#include "host/gpu/GpuRaster.h"
#include "host/gpu/ShaderProgram.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace host::IGpu {

inline constexpr u32 kTextureStages = 8;
inline constexpr u32 kStreams = 16;
inline constexpr u32 kPsConstants = 8;

struct StreamBinding {
    GpuRef<GpuVertexBuffer> buffer;
    u32 offset = 0, stride = 0;
};

// A vertex after its program: clip-space position and the attribute slots.
struct ClipVertex {
    float pos[4];
    float attr[kAttrCount];
};

// A triangle waiting for the drawing threads.
struct RasterTri {
    RasterVertex v[3];
    bool cull;
};

struct DeviceState {
    std::shared_ptr<Tally> tally = std::make_shared<Tally>();
    GpuPresentParams params;
    uintptr_t focusWindow = 0;
    u32 behaviour = 0;
    FrameSink* sink = nullptr;
    std::string dumpFolder;

    bool lost = false;
    u32 lostChecks = 0;
    bool inScene = false;
    // A discarding present leaves the back buffer undefined. It becomes black
    // before the next frame first writes to it (or is presented unwritten),
    // so nothing of an earlier frame shows where a later one draws nothing,
    // while reading it back between frames still sees the presented one.
    bool backBufferStale = false;

    GpuRef<GpuSurface> backBuffer, autoDepth;
    GpuRef<GpuSurface> renderTarget, depthSurface;

    u32 rs[GpuRs::Count];
    u32 tss[kTextureStages][GpuTss::Count];
    u32 samp[kTextureStages][GpuSamp::Count];
    GpuRef<GpuTexture> textures[kTextureStages];
    StreamBinding streams[kStreams];
    GpuRef<GpuIndexBuffer> indices;
    u32 fvf = 0;
    GpuRef<GpuVertexLayout> layout;
    GpuRef<GpuShader> vs, ps;
    float vsConst[kVsConstants][4];
    float psConst[kPsConstants][4];
    GpuViewport viewport;
    GpuMaterial material;
    GpuGammaRamp gamma;

    // Scratch of the draw path, kept between draws.
    std::vector<ClipVertex> vertices;
    std::vector<s32> slots;
    std::unordered_map<s64, s32> sparseSlots;
    std::vector<u32> frame;
    Rasteriser raster;
    std::vector<RasterTri> batch;
    float mergedConst[kVsConstants][4];
};

// Elements of a vertex format word; false when the word cannot be described.
bool FvfToElements(u32 fvf, std::vector<GpuVertexElement>& out, u32& stride);
// Bytes an element of this type reads; 0 for types the device does not read.
u32 DeclTypeSize(u32 type);

}  // namespace host::IGpu
