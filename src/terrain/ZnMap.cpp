/*
 * Keeps the ground cover around the camera: one window of cells per level, the pooled instances
 * those cells hold, and the lists of what to draw. ZnUpdate takes the eye, moves the windows it
 * has outrun and rebuilds the visible lists; ZnDraw then walks those lists, so an update has to
 * come first. The lists point straight into the pools, whose memory moves when they grow, so code
 * that changes cells must leave the lists marked dirty. Level 0 is drawn differently: its cells
 * are merged into cluster models, rebuilt when a rectangle of them changes.
 */
#include "terrain/ZnMap.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "terrain/TrnCreate.h"
#include "terrain/ZnApi.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kAnimStep[4] = {1.0f, 1.01f, 0.99f, 1.005f};
constexpr u32 kMaskCells = 272;

// One cell less than the half width, because the eye may stand anywhere in the centre cell and the
// far edge can be just over n - 1 cells away. Level 1 gives 23 * 192 = 4416, level 4 gives 10 *
// 1536 = 15360.
float LevelRange(u32 level) {
    return float(ZN_WINDOW_HALF[level] - 1) * float(96u << level);
}

bool Empty(const s32 w[4]) {
    return w[0] >= w[2] || w[1] >= w[3];
}

// C++ gives a remainder the sign of the dividend, so negative ones are lifted: Mod(-1, 48) is 47.
u32 Mod(s64 v, u32 m) {
    const s64 r = v % s64(m);
    return u32(r < 0 ? r + m : r);
}

// The origin cell sits in slot wrap and the others follow modulo the size. With size 48, origin 10
// and wrap 5, column 57 lands in slot (47 + 5) mod 48 = 4. Cells of one window get distinct slots
// as long as the window is no wider than the size.
u32 Index(const ZnLevel& l, s32 x, s32 y) {
    return Mod(s64(x) - l.origin[0] + l.wrap[0], l.size) + l.size * Mod(s64(y) - l.origin[1] + l.wrap[1], l.size);
}

bool InWindow(const ZnLevel& l, s32 x, s32 y) {
    return x >= l.window[0] && x < l.window[2] && y >= l.window[1] && y < l.window[3];
}

// The cell's slot must be empty: an entry already there would be overwritten and its block lost to
// the pool. A freed block of the same size is reused before the pool grows.
void Store(ZnZones* z, u32 level, s32 x, s32 y, u32 count, u32 mask, const ZnInstance* in) {
    KV_ASSERTM(count >= 1 && count <= ZN_SPOTS, "ZnMap: storing an empty block");
    ZnPool& pool = z->place.pools[count - 1];
    u32 block;
    if (!pool.freeBlocks.empty()) {
        block = pool.freeBlocks.back();
        pool.freeBlocks.pop_back();
    } else {
        block = u32(pool.records.size() / count);
        KV_ASSERTM(block < (1u << 24), "ZnMap: instance pool full");
        // Room for 8192 more records at a time keeps reallocation rare. When it does happen,
        // pointers into this pool become invalid.
        if (pool.records.size() + count > pool.records.capacity()) pool.records.reserve(pool.records.size() + 8192);
        pool.records.resize(pool.records.size() + count);
    }
    std::copy(in, in + count, pool.records.begin() + size_t(block) * count);
    ZnLevel& l = z->place.levels[level];
    // Three instances with spot mask 22 in block 7 give 0x76000007. The count is at least 1, so a
    // stored entry cannot be 0, the mark of an empty cell.
    l.grid[Index(l, x, y)] = (count << 29) | (mask << 24) | block;
}

// Finds the slot through the current origin and wrap, so it has to run before a window move
// changes them.
void Release(ZnZones* z, u32 level, s32 x, s32 y) {
    ZnLevel& l = z->place.levels[level];
    u32& e = l.grid[Index(l, x, y)];
    if (!e) return;
    const u32 count = e >> 29, block = e & 0xFFFFFF;
    KV_ASSERTM(count >= 1 && count <= ZN_SPOTS, "ZnMap: bad pool entry");
    ZnPool& pool = z->place.pools[count - 1];
    for (u32 k = 0; k < count; ++k) {
        ZnInstance& in = pool.records[size_t(block) * count + k];
        if (in.level >= 1 && in.model) ZnGetModelOps().close(in.model);
        in = ZnInstance{};
    }
    pool.freeBlocks.push_back(block);
    e = 0;
}

void ReleaseRect(ZnZones* z, u32 level, s32 x0, s32 y0, s32 x1, s32 y1) {
    for (s32 y = y0; y < y1; ++y)
        for (s32 x = x0; x < x1; ++x) Release(z, level, x, y);
    // Done after the loops, so each block is rebuilt once, from the cells that remain; a block
    // left without any loses its cluster.
    if (level == 0) ZnClustersRebuild(z, x0, y0, x1, y1);
}

void PopulateRect(ZnZones* z, u32 level, s32 x0, s32 y0, s32 x1, s32 y1) {
    ZnInstance in[ZN_SPOTS];
    for (s32 y = y0; y < y1; ++y)
        for (s32 x = x0; x < x1; ++x) {
            u32 mask = 0;
            const u32 n = ZnPopulateCell(z, level, x, y, in, &mask);
            if (n) Store(z, level, x, y, n, mask, in);
        }
    if (level == 0) ZnClustersRebuild(z, x0, y0, x1, y1);
}

void SetWindow(ZnLevel& l, const s32 w[4]) {
    for (u32 i = 0; i < 4; ++i) l.window[i] = w[i];
}

void ReleaseWindow(ZnZones* z, u32 level) {
    ZnLevel& l = z->place.levels[level];
    if (!Empty(l.window)) ReleaseRect(z, level, l.window[0], l.window[1], l.window[2], l.window[3]);
    const s32 none[4] = {};
    SetWindow(l, none);
}

// Sets the window with its origin at the first corner and populates it.
void FillWindow(ZnZones* z, u32 level, const s32 w[4]) {
    ZnLevel& l = z->place.levels[level];
    if (Empty(w)) {
        const s32 none[4] = {};
        SetWindow(l, none);
        return;
    }
    // A wider window would put two cells in one slot of the grid.
    KV_ASSERT(w[2] - w[0] <= s32(l.size) && w[3] - w[1] <= s32(l.size));
    // The window is set before populating because the cluster rebuild reads cells through
    // ZnPlacementCell, which reports 0 instances outside the window.
    SetWindow(l, w);
    l.origin[0] = w[0], l.origin[1] = w[1];
    l.wrap[0] = l.wrap[1] = 0;
    PopulateRect(z, level, w[0], w[1], w[2], w[3]);
}

// No mask means visible; a cell outside the mask is hidden. Rows are padded to whole words: level
// 1 has 272 cells and 9 words a row, level 4 has 34 cells and 2 words.
bool Visible(const u32* mask, u32 level, s32 col, s32 row) {
    if (!mask) return true;
    const s32 cells = s32(kMaskCells >> (level - 1));
    if (col < 0 || row < 0 || col >= cells || row >= cells) return false;
    const u32 words = (u32(cells) + 31) / 32;
    return (mask[u32(row) * words + u32(col) / 32] >> (u32(col) % 32)) & 1;
}

void RebuildVisible(ZnZones* z) {
    ZnPlacementMap& p = z->place;
    for (u32 pass = 0; pass < 2; ++pass) {
        p.visible[pass].clear();
        p.visibleClusters[pass].clear();
    }
    const float* rect = z->rect;
    const float ex = std::clamp(p.eye.x, rect[0], rect[2]), ey = std::clamp(p.eye.y, rect[1], rect[3]);
    const s32 chunkX = s32(std::floor((ex - rect[0]) / 96.0f)) >> 5;
    const s32 chunkY = s32(std::floor((rect[3] - ey) / 96.0f)) >> 5;
    // At each level the masks span 17 chunks of 32 cells, the eye's chunk and 8 on either side. An
    // eye in chunk 10 puts the corner at cell 64.
    const s32 u = (chunkX - 8) * 32, w = (chunkY - 8) * 32;  // the masks' corner in 96-unit cells
    const TrnMapServices* services = z->terrain ? &z->terrain->services : nullptr;
    for (u32 level = 1; level < ZN_LEVELS; ++level) {
        const ZnLevel& l = p.levels[level];
        if (Empty(l.window)) continue;
        const u32* masks[2] = {};
        if (services && services->visibility)
            for (u32 k = 0; k < 2; ++k) masks[k] = services->visibility(k, level - 1);
        const float size = float(96u << level);
        for (s32 y = l.window[1]; y < l.window[3]; ++y)
            for (s32 x = l.window[0]; x < l.window[2]; ++x) {
                ZnInstance* first = nullptr;
                u32 spots = 0;
                const u32 n = ZnPlacementCell(z, level, x, y, &first, &spots);
                if (!n) continue;
                const s64 col = s64(std::floor((float(x) * size - rect[0]) / 96.0f)) - u;
                // Mask rows count down from the map's top edge, so the cell's upper edge, y + 1,
                // is measured. With the top at 3072, level-1 row 14 ends at 2880, which is base
                // row 2 before the corner is taken off.
                const s64 row = s64(std::floor((rect[3] - float(y + 1) * size) / 96.0f)) - w;
                const s32 mc = s32(col >> level), mr = s32(row >> level);
                const bool seen[2] = {Visible(masks[0], level, mc, mr), Visible(masks[1], level, mc, mr)};
                for (u32 pass = 0; pass < 2; ++pass)
                    if (seen[pass])
                        for (u32 k = 0; k < n; ++k) p.visible[pass].push_back(first + k);
            }
    }
    const u32* masks[2] = {};
    if (services && services->visibility)
        for (u32 k = 0; k < 2; ++k) masks[k] = services->visibility(k, 1);
    s32 corner[2] = {u, w};
    ZnClustersVisible(z, masks, corner, p.visibleClusters);
}

float DistanceToSegment(float px, float py, float ax, float ay, float bx, float by) {
    const float dx = bx - ax, dy = by - ay, ll = dx * dx + dy * dy;
    // A segment of no length leaves t at 0, so the result is the distance to its first point.
    float t = ll > 0.0f ? ((px - ax) * dx + (py - ay) * dy) / ll : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    const float qx = ax + t * dx - px, qy = ay + t * dy - py;
    return std::sqrt(qx * qx + qy * qy);
}

float Distance2d(const Vec3& a, const Vec3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

void ZnPlacementInit(ZnZones* z) {
    ZnPlacementMap& p = z->place;
    for (u32 level = 0; level < ZN_LEVELS; ++level) {
        ZnLevel& l = p.levels[level];
        const float size = float(96u << level);
        for (u32 i = 0; i < 4; ++i) l.mapCells[i] = s32(std::lround(z->rect[i] / size));
        l.size = 2 * ZN_WINDOW_HALF[level];
        l.grid.assign(size_t(l.size) * l.size, 0);
    }
    const float width = z->rect[2] - z->rect[0], height = z->rect[3] - z->rect[1];
    p.eye = {z->rect[0] - width, z->rect[3] + height, 0.0f};
    p.focus = p.eye;
    p.dirty = 1;
}

void ZnPlacementDestroy(ZnZones* z) {
    for (u32 level = 0; level < ZN_LEVELS; ++level) ReleaseWindow(z, level);
    ZnClustersDestroy(z);
}

void ZnPlacementRefill(ZnZones* z) {
    for (u32 level = ZN_LEVELS; level-- > 0;) {
        // Copied first, because ReleaseWindow clears the window that FillWindow is to restore.
        const s32 w[4] = {z->place.levels[level].window[0], z->place.levels[level].window[1],
                          z->place.levels[level].window[2], z->place.levels[level].window[3]};
        ReleaseWindow(z, level);
        FillWindow(z, level, w);
    }
    z->place.dirty = 1;
}

u32 ZnPlacementCell(const ZnZones* z, u32 level, s32 cx, s32 cy, ZnInstance** first, u32* spotMask) {
    KV_ASSERT(level < ZN_LEVELS && first && spotMask);
    const ZnLevel& l = z->place.levels[level];
    *first = nullptr;
    *spotMask = 0;
    if (!InWindow(l, cx, cy)) return 0;
    const u32 e = l.grid[Index(l, cx, cy)];
    if (!e) return 0;
    const u32 count = e >> 29;
    KV_ASSERTM(count >= 1 && count <= ZN_SPOTS, "ZnMap: bad pool entry");
    *spotMask = (e >> 24) & 31;
    *first = const_cast<ZnInstance*>(&z->place.pools[count - 1].records[size_t(e & 0xFFFFFF) * count]);
    return count;
}

void ZnPlacementMoveWindow(ZnZones* z, u32 level, s32 cx, s32 cy) {
    KV_ASSERT(level < ZN_LEVELS);
    ZnLevel& l = z->place.levels[level];
    const s32 n = s32(ZN_WINDOW_HALF[level]);
    s32 w[4] = {std::max(cx - n, l.mapCells[0]), std::max(cy - n, l.mapCells[1]), std::min(cx + n, l.mapCells[2]),
                std::min(cy + n, l.mapCells[3])};
    // Clamping to the map can turn the window inside out when the eye is far away; all such
    // windows become the same empty one, so the comparison below works.
    if (Empty(w)) w[0] = w[1] = w[2] = w[3] = 0;
    if (std::equal(w, w + 4, l.window)) return;
    const s32* o = l.window;
    const bool overlap = !Empty(o) && !Empty(w) && std::max(o[0], w[0]) < std::min(o[2], w[2]) &&
                         std::max(o[1], w[1]) < std::min(o[3], w[3]);
    if (!overlap) {
        ReleaseWindow(z, level);
        FillWindow(z, level, w);
        return;
    }
    // These are the kept columns. The strips are clipped with min and max, and one that does not
    // apply comes out empty, so no direction of movement needs its own case.
    const s32 ox0 = std::max(o[0], w[0]), ox1 = std::min(o[2], w[2]);
    // The columns that left (full old height), then the rows that left within the kept columns.
    ReleaseRect(z, level, o[0], o[1], std::min(o[2], w[0]), o[3]);
    ReleaseRect(z, level, std::max(o[0], w[2]), o[1], o[2], o[3]);
    ReleaseRect(z, level, ox0, o[1], ox1, std::min(o[3], w[1]));
    ReleaseRect(z, level, ox0, std::max(o[1], w[3]), ox1, o[3]);
    // o points at the live window, so its edges are saved before SetWindow overwrites them.
    const s32 old[4] = {o[0], o[1], o[2], o[3]};
    for (u32 a = 0; a < 2; ++a) {
        const s32 d = w[a] - old[a];
        l.origin[a] += d;
        // Origin and wrap shift together, so kept cells stay in their slots. Moving columns 0..48
        // to 2..50 makes both 2, and new column 48 takes slot 48 mod 48 = 0, which column 0 has
        // just left.
        l.wrap[a] = s32(Mod(s64(l.wrap[a]) + d, l.size));
    }
    SetWindow(l, w);
    PopulateRect(z, level, w[0], w[1], std::min(w[2], old[0]), w[3]);
    PopulateRect(z, level, std::max(w[0], old[2]), w[1], w[2], w[3]);
    PopulateRect(z, level, ox0, w[1], ox1, std::min(w[3], old[1]));
    PopulateRect(z, level, ox0, std::max(w[1], old[3]), ox1, w[3]);
}

float ZnInitialOpacity(const ZnInstance& in, float d) {
    KV_ASSERTM(in.level >= 1 && in.entry, "ZnMap: a level-0 instance has no fade");
    const float r = LevelRange(in.level), f = in.entry->fadeStart;
    if (d >= r) return 0.0f;
    if (d <= f) return 1.0f;
    // The tests above leave f < d < r, so the divisor is positive. At level 2 the range is 7296;
    // with a fade start of 6296, a distance of 6796 gives 0.5.
    return std::clamp((r - d) / (r - f), 0.0f, 1.0f);
}

void ZnUpdateOpacity(ZnZones* z, ZnInstance* in, float dt, const HHandle* items, u32 itemCount) {
    KV_ASSERTM(in->level >= 1 && in->entry, "ZnMap: a level-0 instance has no fade");
    const ZnPlacementMap& p = z->place;
    const float d = Distance2d(in->position, p.eye);
    const float r = LevelRange(in->level), f = in->entry->fadeStart;
    float o = in->opacity, t = in->fadeTimer;
    // Beyond the fade start distance alone decides, and the occluder timer stands still.
    if (d > f) {
        o = std::clamp((r - d) / (r - f), 0.0f, 1.0f);
    } else if (in->level == 1) {
        o = 1.0f;
    } else {
        bool blocking = false;
        if (z->fadeOccluders && itemCount && p.viewLength > 0.0f) {
            const ZnModelInfo& info = ZnModelInfoFind(z, in->def->modelNames[in->entry->firstModel + in->modelIndex]);
            // The cheap tests come first: the model must be big enough and within sizeB of the
            // line from eye to focus on the ground before its drawn items are tested against the
            // view ray.
            blocking = !info.noFade && info.sizeB > 36.0f &&
                       DistanceToSegment(in->position.x, in->position.y, p.eye.x, p.eye.y, p.focus.x, p.focus.y) <=
                           info.sizeB &&
                       ZnGetModelOps().hitsItems(items, itemCount, p.eye, p.viewDir, p.viewLength);
        }
        if (blocking) {
            // The timer has to run out before the fade starts. Opacity then falls by 2 a second,
            // from 1 to its floor of 0.2 in 0.4 seconds.
            if (t > 0.0f) t = std::max(t - dt, 0.0f);
            else o = std::max(o - 2.0f * dt, 0.2f);
        } else if (t < 0.5f) {
            // Once the view is clear, the timer first climbs to half a second; after that the
            // opacity returns at 4 a second.
            t = std::min(t + dt, 0.5f);
        } else {
            o += 4.0f * dt;
            if (o >= 1.0f) {
                o = 1.0f;
                // At full opacity the timer is reloaded, so the model must block the view for 1.5
                // seconds before it fades again, and a shorter block leaves no trace.
                t = 1.5f;
            }
        }
    }
    KV_ASSERTM(o >= 0.0f && o <= 1.0f, "ZnMap: opacity out of range");
    in->fadeTimer = t;
    if (o != in->opacity) {
        in->opacity = o;
        if (in->model) ZnGetModelOps().setOpacity(in->model, u32(std::lround(o * 255.0f)));
    }
}

namespace {

// The view direction and the visible lists from the stored eye and focus.
void RefreshVisible(ZnZones* z) {
    ZnPlacementMap& p = z->place;
    const Vec3 v = {p.focus.x - p.eye.x, p.focus.y - p.eye.y, p.focus.z - p.eye.z};
    p.viewLength = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    const float inv = p.viewLength > 0.0f ? 1.0f / p.viewLength : 0.0f;
    p.viewDir = {v.x * inv, v.y * inv, v.z * inv};
    RebuildVisible(z);
    p.dirty = 0;
}

}  // namespace

void ZnUpdate(ZnZones* z, const Vec3& eye, const Vec3& focus) {
    KV_ASSERTM(z, "ZnUpdate: no zones");
    ZnPlacementMap& p = z->place;
    if (!std::isfinite(eye.x) || !std::isfinite(eye.y) || !std::isfinite(eye.z) || !std::isfinite(focus.x) ||
        !std::isfinite(focus.y) || !std::isfinite(focus.z)) {
        LogPrintA(2, "Zones: camera position is not finite; the ground cover keeps its last view");
        // A placement since the last view still needs its lists: they are
        // rebuilt from the last finite view, or the draw would find them stale.
        if (p.dirty) RefreshVisible(z);
        return;
    }
    if (eye.x != p.eye.x || eye.y != p.eye.y) {
        p.dirty = 1;
        const s32 ox = ZnCellOf(p.eye.x, 0), oy = ZnCellOf(p.eye.y, 0);
        p.eye = eye;
        const s32 nx = ZnCellOf(eye.x, 0), ny = ZnCellOf(eye.y, 0);
        if (ox != nx || oy != ny) {
            // After a jump of more than 32 base cells all windows are moved; for a shorter move,
            // just those whose own cell of the eye has changed.
            if (std::abs(s64(nx) - ox) > 32 || std::abs(s64(ny) - oy) > 32) {
                for (u32 level = ZN_LEVELS - 1; level >= 1; --level)
                    ZnPlacementMoveWindow(z, level, nx >> level, ny >> level);
                // Level 0 moves in steps of four cells, the side of a cluster block, so blocks
                // enter and leave whole except where the map's edge cuts them.
                ZnPlacementMoveWindow(z, 0, nx & ~3, ny & ~3);
            } else {
                for (u32 level = ZN_LEVELS - 1; level >= 1; --level)
                    if ((ox >> level) != (nx >> level) || (oy >> level) != (ny >> level))
                        ZnPlacementMoveWindow(z, level, nx >> level, ny >> level);
                if (ox / 4 != nx / 4 || oy / 4 != ny / 4) ZnPlacementMoveWindow(z, 0, nx / 4 * 4, ny / 4 * 4);
            }
        }
    } else if (focus.x != p.focus.x || focus.y != p.focus.y || focus.z != p.focus.z) {
        p.focus = focus;
        p.dirty = 1;
    }
    if (p.dirty) RefreshVisible(z);
}

void ZnDraw(ZnZones* z, u32 pass, u32 clock, float rate, u32 counter, TArray<HHandle>* list) {
    KV_ASSERTM(z && list, "ZnDraw: no zones or list");
    KV_ASSERT(pass <= 1);
    ZnPlacementMap& p = z->place;
    KV_ASSERTM(!p.dirty, "ZnDraw: the visible lists are stale");
    float dt = 0.0f;
    // The first frame and a clock that runs backwards give no elapsed time.
    if (p.clockSet && clock >= p.lastClock) dt = float(clock - p.lastClock) / 1000.0f;
    if (pass == 0) {
        p.lastClock = clock;
        p.clockSet = 1;
    }
    const ZnModelOps& ops = ZnGetModelOps();
    u32 k = counter;
    for (ZnInstance* in : p.visible[pass]) {
        if (pass == 0 && Distance2d(in->position, p.eye) > LevelRange(in->level)) continue;
        float time = 0.0f;
        // An instance drawn in both passes advances once per counter value. The factors cycle:
        // with counter 8 the first instance gets 1.01, the next 0.99, then 1.005 and 1.
        if (in->frame != s32(counter)) time = dt * kAnimStep[++k & 3];
        in->frame = s32(counter);
        if (!in->model) continue;
        if (pass == 1) {
            ops.render(in->model, list, time, 2);
            continue;
        }
        // Items go through the scratch list because the opacity step tests the view ray against
        // this one instance's items.
        p.items.SetCount(0);
        const u32 n = ops.render(in->model, &p.items, time, 0);
        for (HHandle h : p.items) list->Add(h);
        ZnUpdateOpacity(z, in, dt, p.items.Ptr(), n);
    }
    for (ZnCluster* c : p.visibleClusters[pass])
        if (ZnClusterFade(c, p.eye.x, p.eye.y)) {
            ZnClusterSetTextureTransform(*c);
            list->Add(c->model);
        }
    ZnClustersAdvancePhase(z, dt, rate);
}

void ZnSetFadeOccluders(ZnZones* z, u32 on) {
    KV_ASSERTM(z, "ZnSetFadeOccluders: no zones");
    z->fadeOccluders = on;
}

void ZnCollect(ZnZones* z, u32 first, u32 skipEmpty, TArray<u8>* out) {
    KV_ASSERTM(z && out, "ZnCollect: no zones or output");
    KV_ASSERTM(first <= 4, "ZnCollect: no such level");
    ZnPlacementMap& p = z->place;
    s32 kept[ZN_LEVELS][4] = {};
    for (u32 level = ZN_LEVELS; level-- > first;) {
        std::copy(p.levels[level].window, p.levels[level].window + 4, kept[level]);
        // Released before collecting starts, because ZnClustersRebuild does nothing while
        // collectOut is set and the old clusters would stay.
        ReleaseWindow(z, level);
    }
    ZnCollectBegin(z, out, skipEmpty);
    const ZnLevel& base = p.levels[first];
    const s32* cells = base.mapCells;
    for (s32 ty = cells[1]; ty < cells[3]; ty += s32(base.size))
        for (s32 tx = cells[0]; tx < cells[2]; tx += s32(base.size)) {
            s32 rects[ZN_LEVELS][4] = {};
            const s32 r0[4] = {tx, ty, std::min(tx + s32(base.size), cells[2]), std::min(ty + s32(base.size), cells[3])};
            std::copy(r0, r0 + 4, rects[first]);
            for (u32 level = first + 1; level < ZN_LEVELS; ++level) {
                const s32* f = rects[level - 1];
                const s32* m = p.levels[level].mapCells;
                // Each coarser window covers the finer one with a cell to spare on the low side. A
                // tile of columns 48..96 at level 0 needs 23..48 at level 1 and 10..24 at level 2.
                // Neighbouring tiles overlap there: tile 0..48 also holds level-1 column 23.
                rects[level][0] = std::max((f[0] >> 1) - 1, m[0]);
                rects[level][1] = std::max((f[1] >> 1) - 1, m[1]);
                rects[level][2] = std::min((f[2] + 1) >> 1, m[2]);
                rects[level][3] = std::min((f[3] + 1) >> 1, m[3]);
            }
            for (u32 level = ZN_LEVELS; level-- > first;) FillWindow(z, level, rects[level]);
            for (u32 level = ZN_LEVELS; level-- > first;) ReleaseWindow(z, level);
        }
    ZnCollectEnd(z);
    // The camera's windows come back with new instances, so the old visible lists must not be
    // drawn.
    for (u32 level = ZN_LEVELS; level-- > first;) FillWindow(z, level, kept[level]);
    p.dirty = 1;
}
