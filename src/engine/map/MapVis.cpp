/*
 * Works out which ground cells around the camera show above the terrain's horizon, as bit masks at
 * several levels of coarseness. IMapVisUpdate drives it: BuildHeights fills a window of height
 * ranges from cached blocks, CastRays marks the cells in sight, ComputeSpans finds the columns in
 * view, and BuildPyramid cuts the marks to them and coarsens the result. The first two steps run
 * only when the camera or reference has changed enough. Everything shares one static State, so
 * calls must not overlap; the debug drawing reads it too. Smaller height values mean higher ground
 * throughout.
 */
#include "engine/map/MapVis.h"

#include "base/rtl/EdAssert.h"
#include "engine/map/Map.h"
#include "engine/map/MapData.h"
#include "engine/map/MapVisData.h"
#include "graphics/core/GrBind.h"
#include "graphics/core/GrDev.h"
#include "graphics/core/GrDyn.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"
#include "graphics/material/GrMaterial.h"
#include "graphics/mesh/GrBuild.h"
#include "graphics/texture/GrTexture.h"
#include "image/ImgFmt.h"
#include "terrain/TrnCreate.h"
#include "terrain/TrnMap.h"
#include "terrain/TrnForMap.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr u32 N = kMapVisCells;
constexpr u32 kRowWords = (N + 31) / 32;  // 9
// The window is 17 blocks of 32 terrain cells a side. Indexing 18 slots by block number modulo 18
// therefore never puts two blocks of one window into the same slot.
constexpr u32 kSlots = 18;
constexpr float kWall = -FLT_MAX;
constexpr float kCell = 96.0f;

// The height range of 2 x 2 terrain cells. low is the highest ground, raised further by the bias,
// and decides whether the cell shows; high is the lowest ground and is what the cell hides others
// with. Both choices err towards visible.
struct Entry {
    float low, high;
};

// A cached block of 32 x 32 terrain cells, usable only while bx and by match the block wanted. The
// map is not part of that key, so a change of map or of its heights needs MapVisReset.
struct Slot {
    Entry cells[16 * 16];
    float lowest;
    u32 valid;
    u32 bx, by;
};

struct State {
    float bias = 240.0f;
    std::vector<Slot> slots = std::vector<Slot>(kSlots * kSlots);
    std::vector<Entry> grid = std::vector<Entry>(N * N);
    // Row 0 of the pair marks the cells in sight, row 1 those among them reached after the sight
    // line met the reference height, or where it runs down onto the wall off the map. Neither is
    // cut to the view yet.
    u32 rays[2][N * kRowWords] = {};
    std::vector<u32> pyramid[2][kMapVisLevels];
    u8 pairOr[65536];
    s32 originU = 0, originW = 0;
    u32 hasOrigin = 0;
    s32 cx = -1, cy = -1;
    // An eye height numerically below this, that is higher up, makes the rays be cast again.
    // INFINITY forces it.
    float threshold = INFINITY;
    float highest = INFINITY;
    // NAN compares unequal even to itself, so the first update after a start or reset casts the
    // rays.
    float reference = NAN;
    float horizonLimit = 0.0f;
    s32 spanFirst[N] = {}, spanEnd[N] = {};
    u32 capture = 0;
    MapVisSpanProc spanSource = nullptr;
    std::vector<u16> picture;
    std::vector<u16> darken;
    HHandle quad = nullptr;         // the picture on a screen quad, in its own render group
    HHandle boxes = nullptr;        // the height boxes: one part per dynaset
    HHandle dynasets[2] = {};       // the boxes at the cells' low and high values

    State() {
        // Folds each pair of neighbouring bits into one. 0x0006 has bits 1 and 2 set, one in each
        // of the two lowest pairs, and gives 0x03.
        for (u32 v = 0; v < 65536; ++v) {
            u8 out = 0;
            for (u32 k = 0; k < 8; ++k)
                if (v & (3u << (2 * k))) out |= u8(1u << k);
            pairOr[v] = out;
        }
        // The masks start as all ones, so a lookup before the first update hides nothing.
        for (u32 kind = 0; kind < 2; ++kind)
            for (u32 level = 0; level < kMapVisLevels; ++level)
                pyramid[kind][level].assign((N >> level) * MapVisWordsPerRow(level), 0xFFFFFFFFu);
        for (Slot& s : slots) s.valid = 0;
    }
};

State& S() {
    static State s;
    return s;
}

void SetBit(u32* mask, u32 c, u32 r) {
    mask[r * kRowWords + c / 32] |= 1u << (c % 32);
}

// Refills a cache slot from the terrain's block heights.
void FillSlot(const MapContext* map, Slot& slot, u32 bx, u32 by) {
    State& s = S();
    // The block's 33 x 33 corner heights through the terrain's cursor; corners
    // past the terrain's last vertex read as flat ground.
    static float heights[33 * 33];
    const TrnTerrain* t = map->terrain;
    // A block of 32 cells has 33 corners a side, the last one shared with the next block: block 1
    // reads columns 32 to 64. The terrain itself has one more vertex than cells each way, hence
    // the clamp.
    const u32 x0 = std::min(bx * 32, t->width + 1), y0 = std::min(by * 32, t->height + 1);
    const u32 x1 = std::min(bx * 32 + 33, t->width + 1), y1 = std::min(by * 32 + 33, t->height + 1);
    std::fill(heights, heights + 33 * 33, 0.0f);
    GridCursor<float> c = TrnMapCellCursor(t, x0, y0, x1, y1);
    for (u32 y = y0; y < y1; ++y)
        for (u32 x = x0; x < x1; GridCursorNext(&c)) {
            std::memcpy(heights + (y - y0) * 33 + (x - x0), c.current, c.run * sizeof(float));
            x += c.run;
        }
    slot.lowest = INFINITY;
    for (u32 j = 0; j < 16; ++j) {
        for (u32 i = 0; i < 16; ++i) {
            float lo = INFINITY, hi = -INFINITY;
            // Three corners each way close the cell on both sides, so neighbouring cells share a
            // line of heights and no ridge falls between them.
            for (u32 dy = 0; dy <= 2; ++dy)
                for (u32 dx = 0; dx <= 2; ++dx) {
                    float z = heights[(2 * j + dy) * 33 + 2 * i + dx];
                    if (z > 0.0f) z = 0.0f;
                    lo = std::fmin(lo, z);
                    hi = std::fmax(hi, z);
                }
            slot.cells[j * 16 + i] = {lo - s.bias, hi};
        }
    }
    if (s.capture && map->visData) {
        float pairs[256][2];
        // Only low is taken back, so high, which hides other cells, still comes from the terrain
        // alone. This has to precede the loop for lowest, from which CastRays learns how high the
        // window's ground reaches.
        for (u32 k = 0; k < 256; ++k) pairs[k][0] = slot.cells[k].low, pairs[k][1] = slot.cells[k].high;
        VisDataLowerTile(map->visData, bx, by, pairs);
        for (u32 k = 0; k < 256; ++k) slot.cells[k].low = pairs[k][0];
    }
    for (const Entry& e : slot.cells) slot.lowest = std::fmin(slot.lowest, e.low);
    slot.valid = 1;
    slot.bx = bx;
    slot.by = by;
}

void BuildHeights(const MapContext* map, u32 mapColumns, u32 mapRows) {
    State& s = S();
    s32 u = s.originU, w = s.originW;
    s32 c0 = u > 0 ? u : 0, r0 = w > 0 ? w : 0;
    s32 c1 = std::min<s32>(s32(mapColumns), u + 2 * s32(N)), r1 = std::min<s32>(s32(mapRows), w + 2 * s32(N));
    KV_ASSERTM(c0 % 32 == 0 && r0 % 32 == 0 && c1 % 32 == 0 && r1 % 32 == 0, "MapVis: window not on blocks");
    // The order of the three writes matters. Everything starts as wall, the blocks on the map
    // replace their part, and the outermost ring is then overwritten with -INFINITY, so that a ray
    // getting that far marks the ring cell and ends there.
    for (Entry& e : s.grid) e = {kWall, kWall};
    float highest = INFINITY;
    for (s32 by = r0 / 32; by < r1 / 32; ++by) {
        for (s32 bx = c0 / 32; bx < c1 / 32; ++bx) {
            Slot& slot = s.slots[(by % kSlots) * kSlots + (bx % kSlots)];
            if (!slot.valid || slot.bx != u32(bx) || slot.by != u32(by)) FillSlot(map, slot, u32(bx), u32(by));
            highest = std::fmin(highest, slot.lowest);
            // The block's 16 x 16 visibility cells into the window.
            s32 gi = (bx * 32 - u) / 2, gj = (by * 32 - w) / 2;
            for (s32 j = 0; j < 16; ++j)
                for (s32 i = 0; i < 16; ++i) s.grid[u32(gj + j) * N + u32(gi + i)] = slot.cells[j * 16 + i];
        }
    }
    // This stays INFINITY when no block of the map lies in the window, and IMapVisUpdate then
    // rebuilds on its next call.
    s.highest = highest;
    for (u32 k = 0; k < N; ++k) {
        s.grid[k] = s.grid[(N - 1) * N + k] = s.grid[k * N] = s.grid[k * N + N - 1] = {-INFINITY, -INFINITY};
    }
}

struct Ray {
    s32 firstHidden;
};

// One horizon ray over the 4-connected cells from the camera cell to (tx, ty).
Ray CastRay(s32 cx, s32 cy, s32 tx, s32 ty, float originHeight) {
    State& s = S();
    Ray out = {1 << 30};
    s32 dx = tx - cx, dy = ty - cy;
    s32 nx = dx < 0 ? -dx : dx, ny = dy < 0 ? -dy : dy;
    s32 sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    s32 x = cx, y = cy, ix = 0, iy = 0;
    // h is the sight line over the horizon found so far, slope its change per cell. With both at
    // INFINITY the first cell always sets them, as h lies beyond its high value.
    float h = INFINITY, slope = INFINITY;
    s32 distance = 0;
    bool low = false;  // the sight line has reached the reference plane
    while (ix < nx || iy < ny) {
        // Steps across whichever cell edge the line meets first, compared in whole numbers to
        // avoid rounding; a tie goes to y. For nx 2 and ny 1 the order is x, y, x.
        if (iy >= ny || (ix < nx && s64(1 + 2 * ix) * ny < s64(1 + 2 * iy) * nx)) {
            x += sx;
            ++ix;
        } else {
            y += sy;
            ++iy;
        }
        KV_ASSERT(x >= 0 && y >= 0 && x < s32(N) && y < s32(N));
        ++distance;
        h += slope;
        // Here the line is above both the eye and all ground of the window and cannot come down
        // again, so nothing farther out can show.
        if (h <= s.horizonLimit) break;
        const Entry& e = s.grid[u32(y) * N + u32(x)];
        // The line passes at or over the cell's highest ground, so the cell is hidden. The ray
        // goes on, because taller ground behind it may still show.
        if (h <= e.low) {
            if (distance < out.firstHidden) out.firstHidden = distance;
            continue;
        }
        // This must read slope before the block below replaces it with the slope to the wall
        // itself.
        bool wallBelow = e.low == kWall && slope > 0.0f;  // a descending ray ends on the wall
        bool ended = false;
        // Even the cell's lowest ground stands above the line, so it becomes the new horizon. With
        // the eye at -500 and high at -100 four cells out, slope is 100 and the line reaches 0 at
        // the fifth cell.
        if (h > e.high) {
            h = e.high;
            ended = h <= s.horizonLimit;
            slope = (e.high - originHeight) / float(distance);
        }
        if (h >= s.reference) low = true;
        SetBit(s.rays[0], u32(x), u32(y));
        if (low || wallBelow) SetBit(s.rays[1], u32(x), u32(y));
        if (ended) break;
    }
    return out;
}

void CastRays(float originHeight) {
    State& s = S();
    std::memset(s.rays, 0, sizeof s.rays);
    // A ray may stop early only when it is above the eye and also a full unit over the highest
    // ground.
    s.horizonLimit = std::fmin(originHeight, s.highest - 1.0f);
    SetBit(s.rays[0], u32(s.cx), u32(s.cy));
    if (originHeight >= s.reference) SetBit(s.rays[1], u32(s.cx), u32(s.cy));
    // Around the border from column 271 in the camera's row.
    const s32 last = s32(N) - 1;
    // Each border cell is the target of exactly one ray, 4 x 271 = 1084 in all.
    std::vector<std::pair<s32, s32>> border;
    for (s32 y = s.cy; y >= 0; --y) border.push_back({last, y});
    for (s32 x = last - 1; x >= 0; --x) border.push_back({x, 0});
    for (s32 y = 1; y <= last; ++y) border.push_back({0, y});
    for (s32 x = 1; x <= last; ++x) border.push_back({x, last});
    for (s32 y = last - 1; y > s.cy; --y) border.push_back({last, y});
    for (auto& [tx, ty] : border) CastRay(s.cx, s.cy, tx, ty, originHeight);
}

void ComputeSpans(const float* rect) {
    State& s = S();
    if (s.spanSource) {
        for (u32 r = 0; r < N; ++r) s.spanSource(r, &s.spanFirst[r], &s.spanEnd[r]);
        return;
    }
    // Without a device there is no view to cull by: every column counts.
    if (GrDeviceDefaultId() == 0xFFFFFFFFu) {
        for (u32 r = 0; r < N; ++r) s.spanFirst[r] = 0, s.spanEnd[r] = s32(N);
        return;
    }
    // The view over the window's 192-unit cells in world cell numbers; window
    // row j is world row gy - 1 - j.
    float originX = rect[0] + kCell * float(s.originU), originY = rect[3] - kCell * float(s.originW);
    s32 gx = s32(std::lround(originX / 192.0f)), gy = s32(std::lround(originY / 192.0f));
    const float size[2] = {192.0f, 192.0f};
    const s32 rows[2] = {gy - s32(N), gy};
    GrGridSpan spans[N];
    GrCullGrid(size, rows, spans, nullptr);
    for (u32 j = 0; j < N; ++j) {
        // spans[0] belongs to world row gy - N, the window's last row, so the index runs
        // backwards. Columns may fall outside 0 to N here; BuildPyramid clamps them.
        const GrGridSpan& span = spans[N - 1 - j];
        s.spanFirst[j] = span.first - gx;
        s.spanEnd[j] = span.last - gx;
    }
}

// Level 0 is the ray marks cut to the spans, whose end is exclusive. Each further level sets a bit
// when any of the 2 x 2 cells under it is set, so a clear coarse bit means that all of those are
// hidden.
void BuildPyramid() {
    State& s = S();
    for (u32 kind = 0; kind < 2; ++kind) {
        std::vector<u32>& level0 = s.pyramid[kind][0];
        for (u32 r = 0; r < N; ++r) {
            s32 first = std::max<s32>(0, s.spanFirst[r]), end = std::min<s32>(s32(N), s.spanEnd[r]);
            for (u32 k = 0; k < kRowWords; ++k) {
                u32 word = s.rays[kind][r * kRowWords + k];
                u32 keep = 0;
                for (u32 b = 0; b < 32; ++b) {
                    s32 c = s32(k * 32 + b);
                    if (c >= first && c < end) keep |= 1u << b;
                }
                level0[r * kRowWords + k] = word & keep;
            }
        }
        for (u32 level = 1; level < kMapVisLevels; ++level) {
            const std::vector<u32>& prev = s.pyramid[kind][level - 1];
            std::vector<u32>& cur = s.pyramid[kind][level];
            u32 prevWords = MapVisWordsPerRow(level - 1), words = MapVisWordsPerRow(level);
            for (u32 j = 0; j < (N >> level); ++j) {
                for (u32 m = 0; m < words; ++m) cur[j * words + m] = 0;
                for (u32 k = 0; k < prevWords; ++k) {
                    u32 v = prev[(2 * j) * prevWords + k] | prev[(2 * j + 1) * prevWords + k];
                    // 32 cells shrink to 16 bits. Even words fill the lower half of their target
                    // and odd words the upper: word 3 lands in bits 16 to 31 of word 1.
                    u32 half = u32(s.pairOr[v & 0xFFFF]) | (u32(s.pairOr[v >> 16]) << 8);
                    cur[j * words + k / 2] |= half << (16 * (k % 2));
                }
            }
        }
    }
}

}  // namespace

u32 MapVisWordsPerRow(u32 level) {
    KV_ASSERT(level < kMapVisLevels);
    return ((N >> level) + 31) / 32;
}

u32 IMapVisUpdate(const MapContext* map, u32* rebuilt, u32* referenceSeen, float x, float y, float z,
                  float reference) {
    KV_ASSERT(map && rebuilt && referenceSeen);
    State& s = S();
    *rebuilt = 0;
    // A position that is not finite, or a map without terrain, ends the update here with the masks
    // left as they were.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) || !map->terrain) {
        return *referenceSeen = 0;
    }
    const float* rect = map->params.rect;
    x = std::fmin(std::fmax(x, rect[0]), rect[2]);
    y = std::fmin(std::fmax(y, rect[1]), rect[3]);
    u32 mapColumns = u32(std::lround((rect[2] - rect[0]) / kCell));
    u32 mapRows = u32(std::lround((rect[3] - rect[1]) / kCell));
    s32 t = s32(std::floor((x - rect[0]) / kCell)), o = s32(std::floor((rect[3] - y) / kCell));
    // Puts eight blocks before the camera's own block and leaves eight after it. For t = 300 the
    // block is 9, u is 32 and the camera cell is (300 - 32) / 2 = 134. Near the map's edge the
    // origin goes negative, and BuildHeights leaves those cells as wall.
    s32 u = (t / 32 - 8) * 32, w = (o / 32 - 8) * 32;
    if (!s.hasOrigin || u != s.originU || w != s.originW || s.highest == INFINITY) {
        s.hasOrigin = 1;
        s.originU = u;
        s.originW = w;
        *rebuilt = 1;
        BuildHeights(map, mapColumns, mapRows);
        s.threshold = INFINITY;
    }
    s32 cx = std::clamp((t - u) >> 1, 1, s32(N) - 2), cy = std::clamp((o - w) >> 1, 1, s32(N) - 2);
    KV_ASSERTM(cx >= 128 && cx <= 143 && cy >= 128 && cy <= 143, "MapVis: camera outside the centre block");
    bool sameReference = reference == s.reference;
    // The rays start 50 units above the eye, so their marks serve until the eye has climbed past
    // that height. Cast at z = -300, they hold up to -350. Going down does not trigger a new cast,
    // but a new cell, reference or window does.
    if (cx != s.cx || cy != s.cy || z < s.threshold || !sameReference || *rebuilt) {
        s.cx = cx;
        s.cy = cy;
        s.reference = reference;
        s.threshold = z - 50.0f;
        *rebuilt = 1;
        CastRays(z - 50.0f);
    }
    // The view can turn while the camera stays in its cell, so these two steps run even when the
    // rays are kept.
    ComputeSpans(rect);
    BuildPyramid();
    u32 seen = 0;
    // Level 4 gathers the whole window into a few words, so any bit here means that some cell in
    // view carries a reference mark.
    for (u32 word : s.pyramid[1][4]) seen |= word;
    *referenceSeen = seen ? 1 : 0;
    return *referenceSeen;
}

// The pointer leads into the live masks: its address stays the same, but the next update or
// MapVisClearMasks changes the contents.
const u32* MapTableLookup(u32 kind, u32 level) {
    KV_ASSERTM(kind < 2 && level < kMapVisLevels, "MapTableLookup: no such mask");
    return S().pyramid[kind][level].data();
}

// All ones makes every cell count as visible. It lasts only until the next update that completes,
// which writes the masks anew.
void MapVisClearMasks() {
    State& s = S();
    for (auto& kind : s.pyramid)
        for (auto& level : kind) std::fill(level.begin(), level.end(), 0xFFFFFFFFu);
}

// Forgets the cached blocks and every value that would let an update keep old work, so the next
// one rebuilds heights and rays. The masks, the capture switch and the span source stay as they
// are.
void MapVisReset() {
    State& s = S();
    for (Slot& slot : s.slots) slot.valid = 0;
    s.bias = 240.0f;
    s.threshold = INFINITY;
    s.highest = INFINITY;
    s.hasOrigin = 0;
    s.cx = s.cy = -1;
    s.reference = NAN;
}

// Reaches only blocks filled from now on; cached ones keep their old bias. MapVisReset empties the
// cache but also restores 240, so a new bias belongs after the reset.
void MapVisSetHeightBias(float bias) {
    S().bias = bias;
}

float MapVisGetHeightBias() {
    return S().bias;
}

// Like the bias, the switch takes effect as blocks are filled, so cached blocks do not change
// until they are refilled.
void MapVisSetCapture(u32 on) {
    S().capture = on ? 1 : 0;
}

u32 MapVisGetCapture() {
    return S().capture;
}

// While set, the proc replaces the view culling for every row; null brings the culling back. Its
// columns are the window's own, with the end exclusive.
void MapVisSetSpanSource(MapVisSpanProc proc) {
    S().spanSource = proc;
}

void MapVisWindowOrigin(s32* u, s32* w) {
    *u = S().originU;
    *w = S().originW;
}

void MapVisGridEntry(u32 column, u32 row, float* low, float* high) {
    KV_ASSERT(column < N && row < N);
    const Entry& e = S().grid[row * N + column];
    *low = e.low;
    *high = e.high;
}

namespace {

constexpr u32 kPictureSide = 256;
constexpr u16 kWaterColour = 0x3391;
constexpr u32 kBoxCells = 32;         // around the camera cell
constexpr float kBoxEdge = 8.0f;      // the width of a box's drawn frame
constexpr float kBoxBounds = 90000.0f;
constexpr u32 kVisible = 0xFF00FF00, kHidden = 0xFF0000FF, kCamera = 0xFFFF0000;

struct BoxVertex {
    float x, y, z;
    u32 colour;
};
static_assert(sizeof(BoxVertex) == 16);
constexpr GrFvf kBoxFormat = GR_FVF_POSITION | GR_FVF_COLOR;

bool Visible(u32 level, u32 c, u32 r) {
    const u32* mask = S().pyramid[0][level].data();
    return (mask[r * MapVisWordsPerRow(level) + c / 32] >> (c % 32)) & 1u;
}

// Roughly halves the brightness and mixes the channels towards grey. The sums allow for green
// having six bits: white 0xFFFF becomes red 15, green 31, blue 15, which is 0x7BEF.
void BuildDarkenTable(std::vector<u16>& table) {
    table.resize(65536);
    for (u32 v = 0; v < 65536; ++v) {
        const u32 r = v >> 11, g = (v >> 5) & 63, b = v & 31;
        table[v] = u16(((g + 2 * b + 4 * r) >> 4) << 11 | ((g + r + b) >> 2) << 5 | ((g + 4 * b + 2 * r) >> 4));
    }
}

// The ground of the window's first 512 x 512 terrain cells, two a pixel each
// way, then the pixels of cells hidden at pyramid levels 0 and 4 darkened.
void DrawPicture(const MapContext* map) {
    State& s = S();
    s.picture.assign(kPictureSide * kPictureSide, 0x5555);
    const TrnTerrain* t = map->terrain;
    u32 colourCount = 0;
    const auto* colours = reinterpret_cast<const u16*>(TrnQueryTexture(t, &colourCount));
    const s32 c0 = std::max(s.originU, 0), r0 = std::max(s.originW, 0);
    const s32 c1 = std::min(s.originU + 2 * s32(kPictureSide), s32(t->width));
    const s32 r1 = std::min(s.originW + 2 * s32(kPictureSide), s32(t->height));
    if (c0 < c1 && r0 < r1) {
        GridCursor<float> h = TrnMapCellCursor(t, u32(c0), u32(r0), u32(c1), u32(r1));
        GridCursor<u8> m = TrnMapMaterialCursor(t, u32(c0), u32(r0), u32(c1), u32(r1));
        std::vector<float> heights(size_t(c1 - c0));
        std::vector<u8> bytes(size_t(c1 - c0));
        for (s32 y = r0; y < r1; ++y) {
            for (s32 x = c0; x < c1; GridCursorNext(&h)) {
                std::memcpy(&heights[size_t(x - c0)], h.current, h.run * sizeof(float));
                x += s32(h.run);
            }
            for (s32 x = c0; x < c1; GridCursorNext(&m)) {
                std::memcpy(&bytes[size_t(x - c0)], m.current, m.run);
                x += s32(m.run);
            }
            u16* row = &s.picture[size_t((y - s.originW) / 2) * kPictureSide];
            for (s32 x = c0; x < c1; ++x) {
                const size_t k = size_t(x - c0);
                // Four terrain cells fall on one pixel and the last one written stays. Before any
                // reference is set it is NAN, the comparison fails and no water is drawn.
                if (heights[k] >= s.reference) row[(x - s.originU) / 2] = kWaterColour;
                else if (colours && bytes[k] < colourCount) row[(x - s.originU) / 2] = colours[bytes[k]];
            }
        }
    }
    if (s.darken.empty()) BuildDarkenTable(s.darken);
    // A cell hidden at level 4 is hidden at level 0 as well, so its pixels are darkened twice and
    // stand out from those hidden only at the fine level.
    for (u32 level : {0u, 4u})
        for (u32 py = 0; py < kPictureSide; ++py)
            for (u32 px = 0; px < kPictureSide; ++px)
                if (!Visible(level, px >> level, py >> level)) {
                    u16& pixel = s.picture[py * kPictureSide + px];
                    pixel = s.darken[pixel];
                }
}

// The picture on a quad in the lower right corner of the screen.
void MakeQuad() {
    State& s = S();
    HandleClose(s.quad);
    s.quad = nullptr;
    u8* levels[1] = {reinterpret_cast<u8*>(s.picture.data())};
    const u32 size[2] = {kPictureSide, kPictureSide};
    HHandle texture = GrTextureCreate(levels, R5G6B5, size, 1, 0);
    const u32 op = 0, layer = 384;
    HHandle material = GrMaterialCreate(1, &texture, &op, &layer, nullptr, nullptr, 448, 1);
    const float screen[4] = {-1, -1, 1, 1}, corner[4] = {0.5f, -1.0f, 1.0f, -0.5f};
    s.quad = GrModelCreateQuad(corner, 1, 0, material);
    HandleClose(material);
    HandleClose(texture);
    if (!s.quad) return;
    // The quad is placed under transforms of its own. The pushes are undone in reverse order
    // below, so the caller's matrices come back unchanged.
    for (u32 kind : {GR_TRANS_PROJECTION, GR_TRANS_VIEW, GR_TRANS_MODEL}) {
        GrTransPush(kind);
        GrTransIdentity(kind);
    }
    GrTransMultOrthographic(GR_TRANS_PROJECTION, screen, 1);
    GrModelSetTransform(s.quad, 0);
    GrModelSetView(s.quad);
    for (u32 kind : {GR_TRANS_MODEL, GR_TRANS_VIEW, GR_TRANS_PROJECTION}) GrTransPop(kind, 1);
}

// Each cell's square at height z as a flat frame of four quads, both faces.
void AddFrame(std::vector<BoxVertex>& v, std::vector<u16>& i, float x0, float y0, float x1, float y1, float z,
              u32 colour) {
    // Eight vertices a cell for at most 32 x 32 cells make 8192, which keeps the 16-bit indices in
    // range.
    const u16 base = u16(v.size());
    const float e = kBoxEdge;
    const float outer[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    const float inner[4][2] = {{x0 + e, y0 + e}, {x1 - e, y0 + e}, {x1 - e, y1 - e}, {x0 + e, y1 - e}};
    for (const auto& p : outer) v.push_back({p[0], p[1], z, colour});
    for (const auto& p : inner) v.push_back({p[0], p[1], z, colour});
    for (u16 k = 0; k < 4; ++k) {
        // a and b lie on the outer edge, c and d opposite them on the inner one. The last two
        // triangles repeat the first two in reverse winding for the other face.
        const u16 a = u16(base + k), b = u16(base + (k + 1) % 4), c = u16(b + 4), d = u16(a + 4);
        i.insert(i.end(), {a, b, c, a, c, d, a, c, b, a, d, c});
    }
}

// The height boxes of the cells around the camera cell: its {low, high}
// squares, green where visible, blue where hidden, red for the camera's.
void DrawBoxes(const MapContext* map) {
    State& s = S();
    if (!s.boxes) {
        for (HHandle& d : s.dynasets) d = GrDynasetCreate(kBoxFormat, 0);
        const u8 white[4] = {255, 255, 255, 255};
        HHandle material = GrMaterialCreateColor(white, 0, 0);
        const HHandle materials[2] = {material, material};
        const u32 colours[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
        s.boxes = GrModelCreate(2, s.dynasets, materials, nullptr, colours);
        HandleClose(material);
        if (!s.boxes) return;
        GrTransPush(GR_TRANS_MODEL);
        GrTransIdentity(GR_TRANS_MODEL);
        GrModelSetTransform(s.boxes, 0);
        GrTransPop(GR_TRANS_MODEL, 1);
    }
    std::vector<BoxVertex> vertices[2];
    std::vector<u16> indices[2];
    const float* rect = map->params.rect;
    if (s.cx >= 0) {
        const s32 first = s.cx - s32(kBoxCells / 2), top = s.cy - s32(kBoxCells / 2);
        for (s32 r = std::max(top, 0); r < std::min(top + s32(kBoxCells), s32(N)); ++r)
            for (s32 c = std::max(first, 0); c < std::min(first + s32(kBoxCells), s32(N)); ++c) {
                const Entry& e = s.grid[u32(r) * N + u32(c)];
                // The window's border and the cells off the map hold no real height, so they get
                // no box.
                if (!std::isfinite(e.low) || !std::isfinite(e.high) || e.low == kWall) continue;
                const u32 colour = c == s.cx && r == s.cy ? kCamera : Visible(0, u32(c), u32(r)) ? kVisible : kHidden;
                const float x0 = rect[0] + kCell * float(s.originU + 2 * c), x1 = x0 + 2 * kCell;
                const float y1 = rect[3] - kCell * float(s.originW + 2 * r), y0 = y1 - 2 * kCell;
                AddFrame(vertices[0], indices[0], x0, y0, x1, y1, e.low, colour);
                AddFrame(vertices[1], indices[1], x0, y0, x1, y1, e.high, colour);
            }
    }
    for (u32 k = 0; k < 2; ++k) {
        void* out = GrDynasetLockVertices(s.dynasets[k], u32(vertices[k].size()));
        // Before the first update there are no boxes, and an empty vector may have a null data
        // pointer, which memcpy must not be given.
        if (!vertices[k].empty()) std::memcpy(out, vertices[k].data(), vertices[k].size() * sizeof(BoxVertex));
        GrDynasetSetBounds(s.dynasets[k], Vec3{-kBoxBounds, -kBoxBounds, -kBoxBounds},
                           Vec3{kBoxBounds, kBoxBounds, kBoxBounds});
        GrDynasetSetIndices(s.dynasets[k], u32(indices[k].size()), indices[k].data());
    }
}

}  // namespace

// Draws what the last update left and computes no visibility itself. It has to run before
// MapVisAddDebugModels for the models to exist and be current.
void MapVisDebugDraw() {
    const MapContext* map = MapGetCurrent();
    if (!map || !map->terrain) return;
    DrawPicture(map);
    MakeQuad();
    DrawBoxes(map);
}

// The boxes join the render group of the current camera; the quad keeps its own.
void MapVisAddDebugModels(TArray<HHandle>* list) {
    KV_ASSERT(list);
    State& s = S();
    if (s.boxes) {
        GrModelSetView(s.boxes);
        list->Add(s.boxes);
    }
    if (s.quad) list->Add(s.quad);
}

// Both handles are null until the first debug draw and again after MapVisRelease. They remain
// owned by the state, so callers must not close them.
void MapVisDebugBoxes(HHandle dynasets[2]) {
    dynasets[0] = S().dynasets[0];
    dynasets[1] = S().dynasets[1];
}

// Frees the debug drawing only; the masks and cached heights stay. Clearing the handles lets the
// next debug draw create everything again instead of using closed ones.
void MapVisRelease() {
    State& s = S();
    s.picture.clear();
    s.picture.shrink_to_fit();
    HandleClose(s.quad);
    HandleClose(s.boxes);
    for (HHandle d : s.dynasets) HandleClose(d);
    s.quad = s.boxes = nullptr;
    s.dynasets[0] = s.dynasets[1] = nullptr;
}

// The pixels belong to the state: the next debug draw overwrites them and MapVisRelease frees
// them.
const u16* MapVisDebugPicture() {
    return S().picture.empty() ? nullptr : S().picture.data();
}

u32 MapVisUpdate(u32* rebuilt, u32* referenceSeen, float eyeX, float eyeY, float eyeZ, float reference) {
    const MapContext* map = MapGetCurrent();
    KV_ASSERTM(map, "MapVisUpdate: no current map");
    return IMapVisUpdate(map, rebuilt, referenceSeen, eyeX, eyeY, eyeZ, reference);
}
