// The window of built cells that follows the camera.

#include "base/rtl/EdAssert.h"
#include "engine/map/ShrLayer.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace IShores {

namespace {

// Keeps a block of shore cells built around the camera and reuses what it can when the camera
// changes cell. SetCamera works out the next window, releases cells that drop out, carries shared
// ones over and builds the new ones. Slot finds a cell's storage relative to the map's origin, so
// the origin has to change between the last use of the old slots and the first use of the new
// ones.
bool Contains(const s32 w[4], s32 x, s32 y) {
    return x >= w[0] && x < w[2] && y >= w[1] && y < w[3];
}

// floor puts a position a quarter cell below the origin in cell -1, where a bare cast would give
// 0.
s32 CellOf(float v, float origin) {
    return s32(std::floor((v - origin) / kShoreCellSize));
}

}  // namespace

// With origin (15, 8), cell (17, 10) is slot 2 + 2 * 11 = 24. The assert sees just the combined
// index, so the caller must pass a cell of the current window.
ShoreCell* Slot(Shores* shores, s32 cx, s32 cy) {
    ShoreMap& m = shores->map;
    const s32 at = (cx - m.origin[0]) + (cy - m.origin[1]) * kShoreWindowSide;
    KV_ASSERTM(at >= 0 && at < kShoreWindowSide * kShoreWindowSide, "Shores: a cell outside the window");
    return &m.cells[at];
}

void SetCamera(Shores* shores, const Vec3& camera) {
    ShoreMap& m = shores->map;
    const float x = std::clamp(camera.x, m.rect[0], m.rect[2]), y = std::clamp(camera.y, m.rect[1], m.rect[3]);
    if (x == m.camera.x && y == m.camera.y) return;
    const s32 oldX = CellOf(m.camera.x, m.rect[0]), oldY = CellOf(m.camera.y, m.rect[1]);
    const s32 cx = CellOf(x, m.rect[0]), cy = CellOf(y, m.rect[1]);
    m.camera = {x, y, camera.z};
    if (cx == oldX && cy == oldY) return;
    // The upper ends are exclusive: cx = 20 in a wide map gives [15, 25), and cx = 2 gives [0, 7).
    s32 next[4] = {std::max(cx - 5, 0), std::max(cy - 5, 0), std::min(cx + 5, m.cellsX), std::min(cy + 5, m.cellsY)};
    if (next[0] >= next[2] || next[1] >= next[3]) next[0] = next[1] = next[2] = next[3] = 0;
    s32* old = m.window;
    if (std::equal(next, next + 4, old)) return;
    const bool overlap = std::max(old[0], next[0]) < std::min(old[2], next[2]) &&
                         std::max(old[1], next[1]) < std::min(old[3], next[3]);
    if (overlap) {
        for (s32 j = old[1]; j < old[3]; ++j)
            for (s32 i = old[0]; i < old[2]; ++i)
                if (!Contains(next, i, j)) ReleaseCell(Slot(shores, i, j));
        // Cells in both windows keep their models in their new slots.
        ShoreCell moved[kShoreWindowSide * kShoreWindowSide];
        // The target index is worked out by hand from next, because Slot still counts from the old
        // origin here.
        for (s32 j = next[1]; j < next[3]; ++j)
            for (s32 i = next[0]; i < next[2]; ++i)
                if (Contains(old, i, j)) moved[(i - next[0]) + (j - next[1]) * kShoreWindowSide] = std::move(*Slot(shores, i, j));
        for (ShoreCell& c : m.cells) c = ShoreCell{};
        m.origin[0] = next[0];
        m.origin[1] = next[1];
        for (s32 k = 0; k < kShoreWindowSide * kShoreWindowSide; ++k) m.cells[k] = std::move(moved[k]);
        for (s32 j = next[1]; j < next[3]; ++j)
            for (s32 i = next[0]; i < next[2]; ++i)
                if (!Contains(old, i, j)) BuildCell(shores, i, j, Slot(shores, i, j));
    } else {
        for (s32 j = old[1]; j < old[3]; ++j)
            for (s32 i = old[0]; i < old[2]; ++i) ReleaseCell(Slot(shores, i, j));
        m.origin[0] = next[0];
        m.origin[1] = next[1];
        for (s32 j = next[1]; j < next[3]; ++j)
            for (s32 i = next[0]; i < next[2]; ++i) BuildCell(shores, i, j, Slot(shores, i, j));
    }
    // Copied last: old points into m.window, and the loops above still need the previous bounds.
    std::copy(next, next + 4, m.window);
}

}  // namespace IShores
