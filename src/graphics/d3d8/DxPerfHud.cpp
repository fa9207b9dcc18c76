// The performance display on a Direct3D 8 device: the graphs, paging and
// layout are the ones the Direct3D 9 display uses; this draws them through
// the device's own states, which the draw path's caches are told about.

#include "base/rtl/EdAssert.h"
#include "graphics/core/GrDdi.h"
#include "graphics/d3d8/DxShad.h"
#include "graphics/d3d9/Dx9PerfHud.h"

using IDx8::DxDevice;
using IDx9::DxPerfGraph;
using IDx9::DxPerfHud;

namespace {

enum : u32 { RS_ZENABLE = 7, RS_FOGENABLE = 28, RS_LIGHTING = 137 };

}  // namespace

// The display is made the first time it is switched on. Switching it off only hides it, so the
// object and its graphs are kept. Without a usable device even switching off returns an error.
u32 DxPerfHudEnableCommand(DxDevice* d, const void* command) {
    const GrDdiPerfHudEnable cmd = GrDdiRead<GrDdiPerfHudEnable>(command);
    if (!d->device) return DDI_NO_DEVICE;
    if (d->lost) return DDI_DEVICE_LOST;
    if (cmd.on) {
        if (!d->perfHud) d->perfHud = new DxPerfHud();
        DxPerfHudSetVisible(d->perfHud, 1);
    } else if (d->perfHud) {
        DxPerfHudSetVisible(d->perfHud, 0);
    }
    return DDI_OK;
}

// A hidden display still takes samples. Without a display or a device the sample is dropped and
// the command still succeeds.
u32 DxPerfHudSampleCommand(DxDevice* d, const void* command) {
    const GrDdiPerfHud cmd = GrDdiRead<GrDdiPerfHud>(command);
    if (d->perfHud && d->device) DxPerfHudAddSample(d->perfHud, IDx8::gCallbacks, &d->device->core(), d->deviceIndex, cmd.graphId, cmd.values);
    return DDI_OK;
}

void DxPerfHudReleaseGraph(DxDevice* d, u32 graphId) {
    DxPerfHudRemoveGraph(d->perfHud, graphId);
}

void DxPerfHudNextPage(DxDevice* d, u32 backwards) {
    if (d->perfHud) DxPerfHudSelect(d->perfHud, backwards);
}

void DxPerfHudToggle(DxDevice* d, u32 character) {
    // Letters wrap around the 32 toggles: Alt+'x' flips bit 1.
    if (d->perfHud) DxPerfHudToggleKey(d->perfHud, IDx8::gCallbacks, character, true);
}

// The pointer is cleared so that the next enable command makes a new display.
void DxPerfHudDestroy(DxDevice* d) {
    DxPerfHudFree(d->perfHud);
    d->perfHud = nullptr;
}

// Opens and closes a scene of its own, so it has to be called outside the frame's scene; Direct3D
// does not nest them.
void DxPerfHudDraw(DxDevice* d) {
    DxPerfHud* hud = d->perfHud;
    if (!hud || !hud->visible || !d->device || d->lost) return;
    host::GpuSurface* back = nullptr;
    if (d->device->getBackBuffer(0, &back) != host::GpuStatus::Ok || !back) return;
    const host::GpuSurfaceDesc desc = back->desc();
    // getBackBuffer adds a reference. Only the description is needed, so it is given back at once;
    // a reference still held would make a later device reset fail.
    back->release();
    DxPerfGraph* g = DxPerfHudPrepare(hud, &d->device->core(), desc.width, desc.height);
    if (!g) return;
    host::GpuDevice8* dev = d->device;
    if (dev->beginScene() != host::GpuStatus::Ok) return;
    // Textured quads blend their glyphs; lines draw with the stage disabled texture.
    DxShadApplyDefaultPass(d);
    IDx8::DxDrawState& s = d->drawState;
    // These go on top of the default pass, so they must follow it. They bypass the draw path, and
    // the fields below are set to match; a stale field could make the next batch skip a state it
    // needs.
    DX8_CHECK(dev->setRenderState(RS_LIGHTING, 0));
    DX8_CHECK(dev->setRenderState(RS_ZENABLE, 0));
    DX8_CHECK(dev->setRenderState(RS_FOGENABLE, 0));
    s.lighting = 0;
    s.depthEnable = 0;
    s.fogBits |= 0x100;
    s.record = nullptr;
    DX8_CHECK(dev->setVertexShader(IDx9::DX_PERF_LINE_FVF));
    dev->setTexture(0, nullptr);
    auto lines = [&](const std::vector<IDx9::DxPerfVertex>& v, host::GpuPrimitive type, u32 count) {
        // An empty list is skipped, since its data pointer may be null.
        if (count) dev->drawPrimitiveUP(type, count, v.data(), sizeof(IDx9::DxPerfVertex));
    };
    lines(g->grid, host::GpuPrimitive::LineList, u32(g->grid.size() / 2));
    std::vector<IDx9::DxPerfVertex> strip;
    for (u32 i = 0; i < g->seriesCount; ++i) {
        strip.clear();
        for (const IDx9::DxPerfPoint& p : g->points[i]) strip.push_back({p.x, p.y, 0, 1, g->colors[i]});
        // A strip of n points has n - 1 lines, so 60 points draw 59, and a series of none or one
        // draws nothing.
        lines(strip, host::GpuPrimitive::LineStrip, strip.size() > 1 ? u32(strip.size() - 1) : 0);
    }
    lines(g->toggleBoxes, host::GpuPrimitive::LineList, u32(g->toggleBoxes.size() / 2));
    DX8_CHECK(dev->setVertexShader(IDx9::DX_PERF_QUAD_FVF));
    // The cache is told only of this last format; the line format set earlier is replaced before
    // the draw path can run.
    s.vertexShader = IDx9::DX_PERF_QUAD_FVF;
    const std::pair<host::GpuTexture*, const std::vector<IDx9::DxPerfTexVertex>*> quads[] = {
        {g->labels, &g->labelQuads}, {g->title, &g->titleQuads}, {g->legend, &g->legendQuads},
        {g->toggles, &g->toggleQuads}};
    // With depth testing off, drawing order decides what is on top, so the texts come after the
    // lines.
    for (const auto& [texture, v] : quads) {
        if (!texture || v->empty()) continue;  // a text that could not be made is left out
        dev->setTexture(0, texture);
        dev->drawPrimitiveUP(host::GpuPrimitive::TriangleList, u32(v->size() / 3), v->data(),
                             sizeof(IDx9::DxPerfTexVertex));
    }
    dev->setTexture(0, nullptr);
    // Stage 0 no longer holds the texture the draw path bound last, so its cached entry is
    // replaced.
    d->boundTextures[0] = 0xFFFFFFFF;
    dev->endScene();
}
