/*
 * Keeps, per layer, a grid of bit sets of agent ids. AgMapReset must size the grid first;
 * AgMapCellRange turns a position into cells, AgMapMove files an agent there, and AgMapCollect
 * joins the sets of a range into one that AgSetNext can walk. The caller holds each agent's
 * current range, which must match what was filed.
 */
#include "engine/agent/AgMap.h"

#include "base/rtl/EdAssert.h"

#include <cmath>

namespace {

// The tests are negated so that a NaN fails the first and gives -128 instead of reaching the cast.
s8 CellOf(float v) {
    // Far positions stay on the edge cells instead of wrapping.
    if (!(v > -128.0f)) return -128;
    if (!(v < 127.0f)) return 127;
    return s8(v);
}

bool Ordered(AgRange r) {
    return r.x0 <= r.x1 && r.y0 <= r.y1;
}

bool Within(const AgMap* m, AgRange r) {
    return r.x0 >= m->range.x0 && r.x1 <= m->range.x1 && r.y0 >= m->range.y0 && r.y1 <= m->range.y1;
}

TBitArray& Cell(AgMap* m, u32 layer, s32 x, s32 y) {
    const s32 w = m->range.x1 - m->range.x0;
    return m->cells[layer][size_t((y - m->range.y0) * w + (x - m->range.x0))];
}

void Mark(AgMap* m, u32 layer, u32 id, AgRange r, bool on) {
    KV_ASSERT(layer <= 1);
    KV_ASSERT(Ordered(r) && Within(m, r));
    for (s32 y = r.y0; y < r.y1; ++y)
        for (s32 x = r.x0; x < r.x1; ++x) AgSetBit(&Cell(m, layer, x, y), id, on);
}

}  // namespace

u32 AgRangePack(AgRange r) {
    return u32(u8(r.x0)) | u32(u8(r.y0)) << 8 | u32(u8(r.x1)) << 16 | u32(u8(r.y1)) << 24;
}

AgRange AgRangeUnpack(u32 p) {
    return {s8(u8(p)), s8(u8(p >> 8)), s8(u8(p >> 16)), s8(u8(p >> 24))};
}

void AgSetBit(TBitArray* set, u32 id, bool on) {
    const u32 word = id / 32, bit = 1u << (id % 32);
    if (on) {
        if (word >= set->Count()) set->SetCountZeroed(word + 1);
        (*set)[word] |= bit;
        return;
    }
    if (word >= set->Count()) return;
    (*set)[word] &= ~bit;
    // Empty words at the end are cut, so a set is no longer than its highest id needs.
    u32 n = set->Count();
    while (n && !(*set)[n - 1]) --n;
    set->Truncate(n);
}

s32 AgSetNext(const TBitArray* set, u32 from) {
    const u32 word = from / 32;
    if (word >= set->Count()) return -1;
    return BitArrayFindNext(*set, word, ~0u << (from % 32));
}

void AgMapReset(AgMap* m, u32 packed) {
    m->range = AgRangeUnpack(packed);
    const s32 w = m->range.x1 - m->range.x0, h = m->range.y1 - m->range.y0;
    const size_t n = w > 0 && h > 0 ? size_t(w) * size_t(h) : 0;
    for (auto& layer : m->cells) {
        layer.clear();
        layer.resize(n);
    }
}

void AgMapCellRange(AgRange* out, float x, float y, float r) {
    // A square that only touches a border takes the cells on both sides: x = 2048 with r = 0 gives
    // ceil(1) - 1 = 0 and floor(1) + 1 = 2, so cells 0 and 1.
    out->x0 = CellOf(std::ceil((x - r) / kAgCellSize) - 1);
    out->y0 = CellOf(std::ceil((y - r) / kAgCellSize) - 1);
    out->x1 = CellOf(std::floor((x + r) / kAgCellSize) + 1);
    out->y1 = CellOf(std::floor((y + r) / kAgCellSize) + 1);
}

void AgMapClampRange(const AgMap* m, AgRange* r) {
    KV_ASSERT(Ordered(*r));
    auto clamp = [](s8 v, s8 lo, s8 hi) { return v < lo ? lo : v > hi ? hi : v; };
    // A range wholly outside collapses to an empty one at the edge: 6 to 8 on a map of 0 to 4
    // becomes 4 to 4.
    r->x0 = clamp(r->x0, m->range.x0, m->range.x1);
    r->x1 = clamp(r->x1, m->range.x0, m->range.x1);
    r->y0 = clamp(r->y0, m->range.y0, m->range.y1);
    r->y1 = clamp(r->y1, m->range.y0, m->range.y1);
}

u32 AgMapMove(AgMap* m, u32 layer, u32 id, AgRange* current, AgRange next) {
    AgMapClampRange(m, &next);
    if (next == *current) return 0;
    // Clearing comes first: the two ranges may overlap, and clearing last would take the agent out
    // of the shared cells.
    Mark(m, layer, id, *current, false);
    Mark(m, layer, id, next, true);
    *current = next;
    return 1;
}

void AgMapCollect(const AgMap* m, TBitArray* out, u32 layer, AgRange r) {
    KV_ASSERT(layer <= 1);
    AgMapClampRange(m, &r);
    out->Truncate(0);
    for (s32 y = r.y0; y < r.y1; ++y)
        for (s32 x = r.x0; x < r.x1; ++x)
            BitArrayOr(*out, Cell(const_cast<AgMap*>(m), layer, x, y));
}

u32 AgMapIsInside(const AgMap* m, float x, float y) {
    return x >= m->range.x0 * kAgCellSize && x <= m->range.x1 * kAgCellSize && y >= m->range.y0 * kAgCellSize &&
           y <= m->range.y1 * kAgCellSize;
}
