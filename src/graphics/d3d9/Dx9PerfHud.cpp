// The performance display draws over the finished frame with pre-transformed
// vertices and the fixed 2-D state; its texts are drawn once into textures.

#include "graphics/d3d9/Dx9PerfHud.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <string>

#include "base/rtl/Str.h"
#include "graphics/core/GrDdi.h"
#include "graphics/core/GrId.h"
#include "graphics/d3d9/Dx9Dev.h"
#include "graphics/d3d9/Dx9Shader.h"
#include "host/win/HostWin.h"

using namespace IDx9;
using host::GpuStatus;

namespace {

// Draws performance graphs over the finished frame. The first sample for an id builds its graph
// from callback data, and each value is stored as a screen height in a ring of points. Drawing
// picks the selected graph, lays it out again when the back buffer size changes, then submits
// lines followed by textured quads. Texts sit in textures with 16-pixel rows, and a quad picks its
// row by texture coordinate. Samples are dropped until the first layout, because the layout sizes
// the point arrays.
constexpr u32 kGridColor = 0xFF7F7F7F, kToggleOff = 0xFFC0C0C0, kToggleOn = 0xFFFFFFFF, kWhite = 0xFFFFFFFF;
constexpr float kQuadWidth = 128, kRow = 16;

// Rounds up to a power of two, so the texture heights are powers of two as well: 5 lines take 8
// rows, 0 take 1.
u32 RowsFor(u32 lines) {
    return std::bit_ceil(lines ? lines : 1u);
}

DxPerfVertex Line(float x, float y, u32 color) {
    return {x, y, 0, 1, color};
}

// A 128 x 16 quad showing row `row` of a texture `rows` rows high.
void AddQuad(std::vector<DxPerfTexVertex>& out, float x, float y, u32 row, u32 rows, u32 color) {
    // Half a pixel back so that texels fall on pixels.
    const float l = x - 0.5f, t = y - 0.5f, r = l + kQuadWidth, b = t + kRow;
    // Row 2 of 4 spans 0.5 to 0.75, so rows must be the texture's real row count, including the
    // unused ones.
    const float v0 = float(row) / float(rows), v1 = float(row + 1) / float(rows);
    const DxPerfTexVertex lt{l, t, 0, 1, color, 0, v0}, rt{r, t, 0, 1, color, 1, v0};
    const DxPerfTexVertex lb{l, b, 0, 1, color, 0, v1}, rb{r, b, 0, 1, color, 1, v1};
    // Two triangles with the same winding, six vertices a quad, which is why the draw divides the
    // vertex count by 3.
    for (const DxPerfTexVertex& v : {lt, rt, lb, lb, rt, rb}) out.push_back(v);
}

void Release(host::GpuTexture*& t) {
    if (t) t->release();
    t = nullptr;
}

// Null when the index is past the end or its slot is empty, so callers need no check of their own
// on the index.
DxPerfGraph* Selected(DxPerfHud* hud) {
    return hud->selected < hud->graphs.size() ? hud->graphs[hud->selected] : nullptr;
}

void BuildToggleBoxes(DxPerfGraph* g) {
    g->toggleBoxes.clear();
    for (u32 t = 0; t < g->toggleCount; ++t) {
        const float x = g->toggleRect.left, y = g->toggleRect.top + 20.0f * float(t);
        // The mask has 32 bits and a shift by 32 or more is undefined, so toggles from 32 up are
        // drawn as off.
        const bool on = t < 32 && (g->toggleMask >> t) & 1;
        DxPerfAddOutline(g->toggleBoxes, {x, y, x + 16, y + 16}, on ? kToggleOn : kToggleOff);
        if (on) {
            // The check mark is two segments; its corner appears twice because a line list shares
            // no vertices.
            for (const DxPerfVertex& v : {Line(x + 3, y + 8, kToggleOn), Line(x + 7, y + 12, kToggleOn),
                                          Line(x + 7, y + 12, kToggleOn), Line(x + 13, y + 3, kToggleOn)})
                g->toggleBoxes.push_back(v);
        }
    }
    g->togglesDirty = 0;
}

void MakeLabels(host::GpuDevice9* gpu, DxPerfGraph* g) {
    const float range = g->maximum - g->minimum;
    // Ten steps over a range that is a multiple of ten have whole-number spacing and need no
    // decimals: 100 prints "10", "20" and so on, while a range of 25 gets two decimals.
    const char* format = std::fmod(range, 10.0f) >= 0.01f ? "%0.2f" : "%0.0f";
    std::vector<std::u16string> texts;
    for (u32 i = 1; i <= 10; ++i) {
        char text[64];
        std::snprintf(text, sizeof text, format, double(g->minimum + range * float(i) * 0.1f));
        texts.emplace_back(text, text + std::strlen(text));
    }
    // Built only once texts has stopped growing, since growth could move the strings and leave
    // these pointers dangling.
    std::vector<const char16_t*> lines;
    for (const std::u16string& s : texts) lines.push_back(s.c_str());
    g->labels = Dx9PerfTextTexture(gpu, lines);
}

}  // namespace

// Draws each string on its own 16-pixel row; three strings give a texture 64 high. The caller owns
// the result, which is null when the texture cannot be made or locked. The managed pool keeps the
// contents through a device reset.
host::GpuTexture* Dx9PerfTextTexture(host::GpuDevice9* device, const std::vector<const char16_t*>& lines) {
    const u32 height = RowsFor(u32(lines.size())) * 16;
    host::GpuTexture* texture = nullptr;
    if (device->createTexture(128, height, 1, 0, host::GpuFormat::A8R8G8B8, host::GpuPool::Managed, &texture) !=
        GpuStatus::Ok)
        return nullptr;
    // Starts out black, so without a font the texture ends up fully transparent instead of
    // failing.
    std::vector<u8> pixels(size_t(128) * height * 4, 0);
    host::Picture pic{pixels.data(), 128, s32(height), 128 * 4, host::PixelFormat::Bgrx32};
    host::HFont font = host::FontCreate(16, false, false);
    for (size_t i = 0; i < lines.size(); ++i) {
        char text[512];
        const u32 n = StrToUtf8(text, lines[i], sizeof text);
        (void)n;
        if (font) host::TextDraw(pic, font, 0, s32(16 * i), host::TextLeft | host::TextTop, 0xFFFFFF, text,
                                 std::strlen(text), nullptr);
    }
    if (font) host::FontDestroy(font);
    host::GpuLockedRect locked;
    if (texture->lockRect(0, locked, nullptr, 0) != GpuStatus::Ok) {
        texture->release();
        return nullptr;
    }
    for (u32 y = 0; y < height; ++y) {
        u32* row = reinterpret_cast<u32*>(static_cast<u8*>(locked.bits) + size_t(y) * u32(locked.pitch));
        // The red byte of the white-on-black text becomes alpha and the colour is plain white, so
        // the glyph shape lives in alpha alone. Rows are addressed by pitch, which may be more
        // than 512 bytes.
        for (u32 x = 0; x < 128; ++x) row[x] = 0x00FFFFFFu | u32(pixels[(size_t(y) * 128 + x) * 4 + 2]) << 24;
    }
    texture->unlockRect(0);
    return texture;
}

// Accepts null, because the graph table has empty slots.
void DxPerfGraphDestroy(DxPerfGraph* g) {
    if (!g) return;
    Release(g->title);
    Release(g->legend);
    Release(g->toggles);
    Release(g->labels);
    delete g;
}

// Values must hold one float for each series.
void DxPerfGraphAddSample(DxPerfGraph* g, const float* values) {
    if (!g->layoutWidth || g->points.empty() || g->points[0].empty()) return;
    const float span = g->maximum - g->minimum;
    for (u32 i = 0; i < g->seriesCount; ++i) {
        // Scales the value to 0..1 within the range; an empty range gives 0 instead of dividing by
        // zero.
        float e = span != 0 ? (values[i] - g->minimum) / span : 0.0f;
        if (!(e >= 0)) e = 0;  // NaN reads as the minimum
        if (e > 1) e = 1;
        // Screen y grows downwards, hence 1 - e: with a range of 0 to 50, the value 25 lands
        // halfway down. Only the pixel height is kept, so a new layout cannot recompute old
        // samples.
        g->points[i][g->writePos].y = g->rect.top + (g->rect.bottom - g->rect.top) * (1 - e);
    }
    // Moves on after all series are written, so they share one column and wrap together.
    if (++g->writePos >= g->points[0].size()) g->writePos = 0;
}

void DxPerfAddOutline(std::vector<DxPerfVertex>& lines, const DxPerfRect& r, u32 color) {
    const DxPerfVertex lt = Line(r.left, r.top, color), rt = Line(r.right, r.top, color);
    const DxPerfVertex rb = Line(r.right, r.bottom, color), lb = Line(r.left, r.bottom, color);
    for (const DxPerfVertex& v : {lt, rt, rt, rb, rb, lb, lb, lt}) lines.push_back(v);
}

// Rows 0, 1 and 2 must match the order of the title strings in DxPerfHudAddSample; three strings
// round up to the 4 rows passed here. An empty toggle rectangle gets no title.
void DxPerfAddTitleQuads(DxPerfGraph* g, const DxPerfRect& graphRect, const DxPerfRect& legendRect,
                         const DxPerfRect& toggleRect) {
    AddQuad(g->titleQuads, graphRect.left + 1, graphRect.top - 16, 0, 4, kWhite);
    AddQuad(g->titleQuads, legendRect.left + 1, legendRect.top - 16, 1, 4, kWhite);
    if (toggleRect.bottom > toggleRect.top && toggleRect.right > toggleRect.left)
        AddQuad(g->titleQuads, toggleRect.left + 1, toggleRect.top - 16, 2, 4, kWhite);
}

// Steps to the next filled slot, wrapping at the ends and stopping after a full circle. With
// graphs in slots 1 and 3 of 4, going forwards from 1 skips 2 and picks 3. If every slot is empty
// the result is 0, which Selected reads as no graph.
void DxPerfHudSelect(DxPerfHud* hud, u32 backwards) {
    const u32 n = u32(hud->graphs.size());
    if (n == 0) return;
    const u32 start = hud->selected < n ? hud->selected : 0;
    u32 i = start;
    do {
        i = backwards ? (i == 0 ? n - 1 : i - 1) : (i + 1) % n;
    } while (i != start && !hud->graphs[i]);
    hud->selected = hud->graphs[i] ? i : 0;
}

void DxPerfHudSetVisible(DxPerfHud* hud, u32 visible) {
    hud->visible = visible;
}

void DxPerfHudToggleKey(DxPerfHud* hud, const GrDdiCallbacks& cb, u32 character, bool wrapLetters) {
    DxPerfGraph* g = Selected(hud);
    if (!g) return;
    u32 bit;
    if (character >= '0' && character <= '9')
        bit = character - '0';
    else if (character >= 'a' && character <= 'z')
        bit = character - 'a' + 10;
    else
        return;
    // The mask has 32 bits: the letters past "v" name toggles it cannot hold,
    // unless the caller wraps them around.
    if (bit >= 32) {
        if (!wrapLetters) return;
        // With wrapping, "w" (32) flips bit 0 and "z" (35) flips bit 3.
        bit %= 32;
    }
    g->toggleMask ^= 1u << bit;
    // The boxes are rebuilt by the next DxPerfHudPrepare, not here.
    g->togglesDirty = 1;
    if (cb.GrPerfGraphSetMask) cb.GrPerfGraphSetMask(g->id, g->toggleMask);
}

// The display is created when first switched on. Switching it off only hides it, so the graphs
// stay and go on taking samples.
u32 Dx9PerfHudEnableCommand(DxDevice* d, const void* command) {
    const GrDdiPerfHudEnable cmd = GrDdiRead<GrDdiPerfHudEnable>(command);
    if (!d || !d->device) return DDI_NO_DEVICE;
    if (d->lost) return DDI_DEVICE_LOST;
    if (cmd.on) {
        if (!d->perfHud) {
            d->perfHud = new DxPerfHud();
            d->perfHud->device = d;
        }
        DxPerfHudSetVisible(d->perfHud, 1);
    } else if (d->perfHud) {
        DxPerfHudSetVisible(d->perfHud, 0);
    }
    return DDI_OK;
}

// Returns the graph for id, building it on first use, or null for an unmade id 0, a missing
// callback or a graph without series. Null values only create the graph.
DxPerfGraph* DxPerfHudAddSample(DxPerfHud* hud, const GrDdiCallbacks& cb, host::GpuDevice9* gpu, u32 deviceIndex, u32 id,
                                const float* values) {
    // Grows the table to reach the id. Slots hold pointers, so existing graphs stay where they
    // are.
    if (hud->graphs.size() < size_t(id) + 1) hud->graphs.resize(size_t(id) + 1, nullptr);
    if (!hud->graphs[id]) {
        if (id == 0 || !cb.GrPerfGraphGetData) return nullptr;
        const char16_t* name = nullptr;
        u32 seriesCount = 0, toggleCount = 0, mask = 0;
        const char16_t* const* seriesNames = nullptr;
        const char16_t* const* toggleNames = nullptr;
        const u32* colors = nullptr;
        const float* range = nullptr;
        cb.GrPerfGraphGetData(id, &name, &seriesCount, &seriesNames, &colors, &range, &toggleCount,
                                      &toggleNames, &mask);
        if (seriesCount == 0) return nullptr;
        DxPerfGraph* g = new DxPerfGraph();
        g->id = id;
        g->seriesCount = seriesCount;
        // Colours are copied and the names are drawn into textures right away, so the graph keeps
        // no pointer into the callback's arrays.
        g->colors.assign(colors, colors + seriesCount);
        g->minimum = range[0];
        g->maximum = range[1];
        g->toggleCount = toggleCount;
        g->toggleMask = mask;
        g->points.resize(seriesCount);
        g->title = Dx9PerfTextTexture(gpu, {name ? name : u"", u"Legend", u"Toggles"});
        g->legend = Dx9PerfTextTexture(gpu, std::vector<const char16_t*>(seriesNames, seriesNames + seriesCount));
        g->legendRows = RowsFor(seriesCount);
        if (toggleCount) {
            g->toggles = Dx9PerfTextTexture(gpu, std::vector<const char16_t*>(toggleNames, toggleNames + toggleCount));
            g->toggleRows = RowsFor(toggleCount);
        }
        hud->graphs[id] = g;
        if (cb.GrIdSetBit) cb.GrIdSetBit(deviceIndex, GR_ID_PERF_GRAPH, id);
    }
    if (values) DxPerfGraphAddSample(hud->graphs[id], values);
    return hud->graphs[id];
}

// The slot is emptied but not removed, since a graph's id is its index. If the removed graph was
// selected, the next one takes over.
void DxPerfHudRemoveGraph(DxPerfHud* hud, u32 graphId) {
    if (!hud || graphId >= hud->graphs.size() || !hud->graphs[graphId]) return;
    DxPerfGraphDestroy(hud->graphs[graphId]);
    hud->graphs[graphId] = nullptr;
    if (hud->selected == graphId) DxPerfHudSelect(hud, 0);
}

void DxPerfHudFree(DxPerfHud* hud) {
    if (!hud) return;
    for (DxPerfGraph* g : hud->graphs) DxPerfGraphDestroy(g);
    delete hud;
}

// Returns the graph ready to draw, or null when there is none.
DxPerfGraph* DxPerfHudPrepare(DxPerfHud* hud, host::GpuDevice9* gpu, u32 width, u32 height) {
    if (!Selected(hud)) DxPerfHudSelect(hud, 0);
    DxPerfGraph* g = Selected(hud);
    if (!g) return nullptr;
    // A change of size discards the recorded points, because DxPerfGraphLayout fills them anew.
    if (width != g->layoutWidth || height != g->layoutHeight) DxPerfGraphLayout(g, width, height);
    if (g->togglesDirty) BuildToggleBoxes(g);
    // Made once and kept across layouts, since the texts depend on the range and not on the size.
    // If the texture fails, the next frame tries again.
    if (!g->labels) MakeLabels(gpu, g);
    return g;
}

u32 Dx9PerfHudSampleCommand(DxDevice* d, const void* command) {
    const GrDdiPerfHud cmd = GrDdiRead<GrDdiPerfHud>(command);
    // Without a display the sample is ignored and still reported as a success, so callers can send
    // samples at any time.
    if (!d || !d->perfHud || !d->device) return DDI_OK;
    DxPerfHudAddSample(d->perfHud, IDx9::gCallbacks, d->device, d->deviceIndex, cmd.graphId, cmd.values);
    return DDI_OK;
}

void Dx9PerfHudReleaseGraph(DxDevice* d, u32 graphId) {
    DxPerfHudRemoveGraph(d->perfHud, graphId);
}

void Dx9PerfHudLayout(DxDevice*, DxPerfGraph* g, u32 width, u32 height) {
    DxPerfGraphLayout(g, width, height);
}

// Places everything for one back buffer size and resets the history. At 800 x 600 the graph spans
// x 4 to 612 and y 120 to 480, with 304 points two pixels apart.
void DxPerfGraphLayout(DxPerfGraph* g, u32 width, u32 height) {
    const s32 w = s32(width), h = s32(height);
    const s32 tall = h * 60 / 100;
    g->rect = {4, float((h - tall) / 2), float(4 + (w - 192)), float((h - tall) / 2 + tall)};
    const DxPerfRect& r = g->rect;
    // Held at zero for narrow buffers; DxPerfGraphAddSample then drops samples because the series
    // are empty.
    const s32 pointCount = (w - 192) / 2 > 0 ? (w - 192) / 2 : 0;
    for (auto& series : g->points) {
        // The points start on the bottom edge, so a new graph draws as a flat line at its minimum.
        series.assign(size_t(pointCount), {0, r.bottom});
        for (s32 k = 0; k < pointCount; ++k) series[size_t(k)].x = float(4 + 2 * k);
    }
    g->writePos = 0;
    g->grid.clear();
    for (u32 i = 1; i <= 9; ++i) {
        const float y = r.top + float(i) * 0.1f * (r.bottom - r.top);
        g->grid.push_back(Line(r.left + 1, y, kGridColor));
        g->grid.push_back(Line(r.right, y, kGridColor));
    }
    g->labelQuads.clear();
    for (u32 i = 1; i <= 10; ++i) {
        const float y = r.top + (r.bottom - r.top) * (1 - float(i) * 0.1f);
        // Moving up 8 pixels centres a 16-pixel label on its height. Label 10 sits at the top
        // edge, and ten labels round up to 16 texture rows.
        AddQuad(g->labelQuads, r.right + 4, y - 8, i - 1, 16, kWhite);
    }
    g->legendRect = {float(w - 124), r.top, float(w - 4), r.top + 16.0f * float(g->seriesCount)};
    g->legendQuads.clear();
    for (u32 i = 0; i < g->seriesCount; ++i)
        AddQuad(g->legendQuads, g->legendRect.left, g->legendRect.top + 16.0f * float(i), i, g->legendRows,
                g->colors[i]);
    // Cleared first so that DxPerfAddTitleQuads sees an empty rectangle when there are no toggles.
    g->toggleRect = {};
    g->toggleQuads.clear();
    if (g->toggleCount) {
        // The gap of 20 leaves room for the 16-pixel toggle title above the boxes.
        const float top = g->legendRect.bottom + 20;
        g->toggleRect = {g->legendRect.left, top, g->legendRect.right, top + 20.0f * float(g->toggleCount)};
        for (u32 t = 0; t < g->toggleCount; ++t)
            AddQuad(g->toggleQuads, g->toggleRect.left + 20, top + 20.0f * float(t), t, g->toggleRows, kWhite);
    }
    g->titleQuads.clear();
    DxPerfAddTitleQuads(g, g->rect, g->legendRect, g->toggleRect);
    BuildToggleBoxes(g);
    g->layoutWidth = width;
    g->layoutHeight = height;
}

void Dx9PerfHudDraw(DxDevice* d) {
    DxPerfHud* hud = d->perfHud;
    if (!hud || !hud->visible || !d->device || d->lost) return;
    host::GpuDevice9* dev = d->device;
    host::GpuSurface* back = nullptr;
    if (dev->getBackBuffer(0, 0, &back) != GpuStatus::Ok || !back) return;
    const host::GpuSurfaceDesc desc = back->desc();
    // Only the size is needed. Keeping the back buffer reference would make a later device reset
    // fail.
    back->release();
    DxPerfGraph* g = DxPerfHudPrepare(hud, dev, desc.width, desc.height);
    if (!g) return;
    Dx9ShaderFixed2d(d);
    if (dev->beginScene() != GpuStatus::Ok) return;
    // The vertices are already in screen space, so no vertex shader is bound, and the lines use no
    // texture.
    dev->setVertexShader(nullptr);
    dev->setTexture(0, nullptr);
    dev->setFvf(DX_PERF_LINE_FVF);
    auto lines = [&](const std::vector<DxPerfVertex>& v, host::GpuPrimitive type, u32 count) {
        if (count) dev->drawPrimitiveUP(type, count, v.data(), sizeof(DxPerfVertex));
    };
    lines(g->grid, host::GpuPrimitive::LineList, u32(g->grid.size() / 2));
    std::vector<DxPerfVertex> strip;
    for (u32 i = 0; i < g->seriesCount; ++i) {
        strip.clear();
        // Points are joined in column order, not by age, so the newest sample sits next to the
        // oldest and the trace sweeps across.
        for (const DxPerfPoint& p : g->points[i]) strip.push_back(Line(p.x, p.y, g->colors[i]));
        // A strip of n points has n - 1 segments; fewer than two points give a count of 0, which
        // the helper skips.
        lines(strip, host::GpuPrimitive::LineStrip, strip.size() > 1 ? u32(strip.size() - 1) : 0);
    }
    lines(g->toggleBoxes, host::GpuPrimitive::LineList, u32(g->toggleBoxes.size() / 2));
    dev->setFvf(DX_PERF_QUAD_FVF);
    const std::pair<host::GpuTexture*, const std::vector<DxPerfTexVertex>*> quads[] = {
        {g->legend, &g->legendQuads}, {g->title, &g->titleQuads}, {g->labels, &g->labelQuads},
        {g->toggles, &g->toggleQuads}};
    for (const auto& [texture, v] : quads) {
        if (!texture || v->empty()) continue;  // a text that could not be made is left out
        dev->setTexture(0, texture);
        dev->drawPrimitiveUP(host::GpuPrimitive::TriangleList, u32(v->size() / 3), v->data(), sizeof(DxPerfTexVertex));
    }
    // Unbinds the last text texture so the device does not go on holding it after the display is
    // drawn.
    dev->setTexture(0, nullptr);
    dev->endScene();
}

void Dx9PerfHudDestroy(DxDevice* d) {
    DxPerfHudFree(d->perfHud);
    // Cleared so that later draws and samples see no display instead of a freed one.
    d->perfHud = nullptr;
}
