#pragma once
// The performance display: one of the core's performance graphs drawn over
// the finished frame as a scrolling line chart with a grid, value labels, a
// legend and a list of toggles; switched with TAB and Alt+digit or letter.

#include <vector>

#include "base/rtl/Types.h"
#include "graphics/core/GrDdiCallbacks.h"

namespace host {
class GpuTexture;
class GpuDevice9;
}  // namespace host

namespace IDx9 {
struct DxDevice;

// Pre-transformed vertices: lines {x, y, z, rhw, colour}, quads with {u, v}.
struct DxPerfVertex {
    float x, y, z, rhw;
    u32 color;
};
struct DxPerfTexVertex {
    float x, y, z, rhw;
    u32 color;
    float u, v;
};
static_assert(sizeof(DxPerfVertex) == 20 && sizeof(DxPerfTexVertex) == 28);

enum : u32 { DX_PERF_LINE_FVF = 0x44, DX_PERF_QUAD_FVF = 0x144 };

struct DxPerfRect {
    float left = 0, top = 0, right = 0, bottom = 0;
};

struct DxPerfPoint {
    float x, y;
};

struct DxPerfGraph {
    u32 id = 0;
    host::GpuTexture* title = nullptr;    // name, "Legend", "Toggles"
    host::GpuTexture* legend = nullptr;   // one line per series
    host::GpuTexture* toggles = nullptr;  // one line per toggle, none without toggles
    host::GpuTexture* labels = nullptr;   // ten value labels, made on first draw
    u32 labelRows = 0;                    // texture height of each text in 16-pixel rows
    u32 legendRows = 0, toggleRows = 0;
    u32 seriesCount = 0;
    std::vector<u32> colors;
    float minimum = 0, maximum = 0;
    u32 toggleCount = 0;
    u32 toggleMask = 0;
    std::vector<std::vector<DxPerfPoint>> points;
    u32 writePos = 0;
    u32 layoutWidth = 0, layoutHeight = 0;  // back buffer size of the layout, 0 = none
    u32 togglesDirty = 1;
    std::vector<DxPerfVertex> grid, toggleBoxes;
    std::vector<DxPerfTexVertex> labelQuads, legendQuads, toggleQuads, titleQuads;
    DxPerfRect rect;
    DxPerfRect legendRect, toggleRect;
};

struct DxPerfHud {
    u32 selected = 0;  // graph id, 0 = none
    DxDevice* device = nullptr;
    std::vector<DxPerfGraph*> graphs{nullptr};  // by graph id; entry 0 stays empty
    u32 visible = 1;
};

}  // namespace IDx9

// ---- operations shared with the Direct3D 8 back end ----
void DxPerfGraphDestroy(IDx9::DxPerfGraph* graph);
// Nothing happens before the graph has a layout.
void DxPerfGraphAddSample(IDx9::DxPerfGraph* graph, const float* values);
void DxPerfAddOutline(std::vector<IDx9::DxPerfVertex>& lines, const IDx9::DxPerfRect& r, u32 color);
// The third quad only when the toggle rectangle is not empty.
void DxPerfAddTitleQuads(IDx9::DxPerfGraph* graph, const IDx9::DxPerfRect& graphRect,
                         const IDx9::DxPerfRect& legendRect, const IDx9::DxPerfRect& toggleRect);
void DxPerfHudSelect(IDx9::DxPerfHud* hud, u32 backwards);
void DxPerfHudSetVisible(IDx9::DxPerfHud* hud, u32 visible);
// Letters past bit 31 are ignored, or wrap around with wrapLetters.
void DxPerfHudToggleKey(IDx9::DxPerfHud* hud, const GrDdiCallbacks& cb, u32 character, bool wrapLetters = false);
// The graph of an id (made from the core's description on its first sample,
// with label textures made on gpu), with the sample added; null without one.
IDx9::DxPerfGraph* DxPerfHudAddSample(IDx9::DxPerfHud* hud, const GrDdiCallbacks& cb, host::GpuDevice9* gpu,
                                      u32 deviceIndex, u32 id, const float* values);
void DxPerfHudRemoveGraph(IDx9::DxPerfHud* hud, u32 graphId);
void DxPerfHudFree(IDx9::DxPerfHud* hud);
// Lays the graph out for a back buffer of width x height.
void DxPerfGraphLayout(IDx9::DxPerfGraph* graph, u32 width, u32 height);
// The page to draw, laid out for the back buffer and with its labels; null for none.
IDx9::DxPerfGraph* DxPerfHudPrepare(IDx9::DxPerfHud* hud, host::GpuDevice9* gpu, u32 width, u32 height);

// ---- the Direct3D 9 display ----
u32 Dx9PerfHudEnableCommand(IDx9::DxDevice* d, const void* command);
u32 Dx9PerfHudSampleCommand(IDx9::DxDevice* d, const void* command);
void Dx9PerfHudReleaseGraph(IDx9::DxDevice* d, u32 graphId);
// Over the finished frame (present and read-back); the scene must be closed.
void Dx9PerfHudDraw(IDx9::DxDevice* d);
void Dx9PerfHudDestroy(IDx9::DxDevice* d);
// Lays the graph out for a back buffer of width x height.
void Dx9PerfHudLayout(IDx9::DxDevice* d, IDx9::DxPerfGraph* graph, u32 width, u32 height);
// A 128 x (lines x 16, rounded up to a power of two) texture of white text with
// the alpha of the drawn glyphs; null when it cannot be made.
host::GpuTexture* Dx9PerfTextTexture(host::GpuDevice9* device, const std::vector<const char16_t*>& lines);
