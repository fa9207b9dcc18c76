#pragma once
// Inside of a GpuDevice9: what it holds between calls.

#include "host/gpu/GpuDevice9.h"
#include "host/gpu/GpuRaster.h"
#include "host/gpu/ShaderProgram.h"

#include <algorithm>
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

// A clear or a draw waiting in the queue. The surfaces, textures and program it
// uses stay alive until it runs (their ends and locks run the queue first; the
// program is held).
struct QueuedCommand {
    bool clear = false;
    // A draw: its triangles are tris[first, first + count) of the queue.
    TargetSetup target;
    PixelSetup pixel;
    u32 first = 0, count = 0;
    GpuRef<GpuShader> program;
    // A clear of these regions (already inside the surfaces); zero: every byte of
    // the colour target's rows to 0.
    GpuSurface* colorTarget = nullptr;
    GpuSurface* depthTarget = nullptr;
    std::vector<GpuRect> regions;
    u32 flags = 0, color = 0, depth = 0, stencil = 0;
    bool zero = false;
    // A level drawn into by earlier commands, decoded for the draws after it.
    GpuSurface* decode = nullptr;
};

// A surface the queue draws into: its content number before the first command
// that touches it and after the last. Its content after the queue follows from
// the commands alone (where they leave it as it was, from that before) when every
// draw stays inside what a clear of the queue set first and the stencil bits that
// a clear kept are not drawn; otherwise the queue reads what the surface held
// before, which is kept.
struct QueuedTarget {
    GpuSurface* surface = nullptr;
    u64 start = 0, end = 0;
    GpuRect cleared;  // the largest region cleared so far
    bool undefined = false, keptStencil = false, stencilWritten = false;
    std::vector<u8> before;  // the bytes before the queue, when undefined
    void clear(const GpuRect& r, bool keepsStencil = false);
    void draw(const GpuRect& r, bool writesStencil = false);
    void readsStart();
};

struct DrawQueue {
    std::vector<QueuedCommand> commands;
    std::vector<RasterTri> tris;
    std::vector<QueuedTarget> targets;
    u64 area = 0;          // pixels the commands cover at most
    bool partial = false;  // part of the frame ran before its present
};

// Triangles a queue holds at most before it runs without waiting for the present.
inline constexpr size_t kQueueTriangles = 65536;

inline GpuRect Intersect(const GpuRect& a, const GpuRect& b) {
    GpuRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
    if (r.left >= r.right || r.top >= r.bottom) return GpuRect{};
    return r;
}

// A command of the queue writes the surface: its entry in the queue's targets.
QueuedTarget& QueueTouch(DrawQueue& q, GpuSurface* surface);
// Runs the commands on the drawing threads; answers the pixels written.
u64 DrawQueueRun(const DrawQueue& q);
// Whether a frame's queue repeats the previous frame's exactly: the same commands
// on the same targets, each overwritten first and untouched since that frame.
bool DrawQueueRepeats(const DrawQueue& frame, const DrawQueue& previous);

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
    std::vector<s64> usedVertices;
    std::unordered_map<s64, s32> sparseSlots;
    std::vector<u32> frame;
    DrawQueue queue;
    // The last presented frame's commands, and the gamma and window mode its
    // picture went out through.
    DrawQueue presented;
    bool presentedValid = false;
    GpuGammaRamp presentedGamma;
    bool presentedWindowed = false;
    float mergedConst[kVsConstants][4];
};

// Elements of a vertex format word; false when the word cannot be described.
bool FvfToElements(u32 fvf, std::vector<GpuVertexElement>& out, u32& stride);
// Bytes an element of this type reads; 0 for types the device does not read.
u32 DeclTypeSize(u32 type);

}  // namespace host::IGpu
