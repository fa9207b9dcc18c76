/*
 * Tracks which cells of a uniform grid each object covers, and separately steps rays through a
 * grid cell by cell. An object carries a record of its cell range, and every covered cell gets a
 * pooled tag linked into both the object's list and the cell's list. Updates turn a rectangle into
 * a range and change only the differing strips where they can. Queries gather non-empty cells in
 * one shared result array, which the next query overwrites. PartitionCreate must precede updates
 * and queries. A GridWalker needs no partition: init it, begin a ray, then step until a call
 * returns false.
 */
#include "engine/services/Partition.h"

#include "base/rtl/EdAssert.h"

#include <algorithm>
#include <bit>
#include <cmath>

using IPartition::Tag;

namespace {

constexpr float kBaseCell = 96.0f;

// Clamps to the world; NaN edges take the world's. False when empty.
bool ClampToWorld(const Partition* p, const float rect[4], float out[4]) {
    // A comparison with NaN is false, so the world's edge has to stay in the else branch; with the
    // operands swapped NaN would get through.
    out[0] = rect[0] > p->world[0] ? rect[0] : p->world[0];
    out[1] = rect[1] > p->world[1] ? rect[1] : p->world[1];
    out[2] = rect[2] < p->world[2] ? rect[2] : p->world[2];
    out[3] = rect[3] < p->world[3] ? rect[3] : p->world[3];
    return out[0] < out[2] && out[1] < out[3];
}

// Converting a negative float to u32 is undefined, hence the early zero.
u32 FloorCell(float v) {
    return v <= 0.0f ? 0u : u32(std::floor(v));
}
u32 CeilCell(float v) {
    return v <= 0.0f ? 0u : u32(std::ceil(v));
}

// Rows count down from the world's top edge, so the rectangle's upper y gives the first row. With
// a world of 0 to 1920 and cells of 192, a y span of 100 to 400 gives 1520 / 192 = 7.9 and 1820 /
// 192 = 9.5, thus rows 7 to 10, end excluded.
PartitionRange CellsOf(const Partition* p, const float c[4]) {
    PartitionRange r;
    r.c0 = FloorCell((c[0] - p->world[0]) * p->inverseCell);
    r.c1 = CeilCell((c[2] - p->world[0]) * p->inverseCell);
    r.r0 = FloorCell((p->world[3] - c[3]) * p->inverseCell);
    r.r1 = CeilCell((p->world[3] - c[1]) * p->inverseCell);
    // Rounded grids may end short of the world: keep ranges inside the grid.
    if (r.c1 > p->columns) r.c1 = p->columns;
    if (r.r1 > p->rows) r.r1 = p->rows;
    // Any empty result takes this one form, so that Same can compare ranges field by field.
    if (r.c0 >= r.c1 || r.r0 >= r.r1) r = {0, 0, 0, 0};
    return r;
}

bool Empty(const PartitionRange& r) {
    return r.c0 >= r.c1 || r.r0 >= r.r1;
}
bool Same(const PartitionRange& a, const PartitionRange& b) {
    return a.c0 == b.c0 && a.r0 == b.r0 && a.c1 == b.c1 && a.r1 == b.r1;
}

// Drops the list heads without freeing a tag; the tags must be unlinked by FreeTag.
void ResetRecord(PartitionObjectRecord* rec) {
    rec->first = rec->last = nullptr;
    rec->range[0] = rec->range[1] = rec->range[2] = rec->range[3] = 0;
    rec->words[0] = rec->words[1] = 0xFFFFFFFFu;
}

// Appends one tag to the tails of both lists. It does not look for an existing tag, so callers
// must not add the same object to a cell twice.
void AddTag(Partition* p, void* object, PartitionObjectRecord* rec, u32 c, u32 r) {
    Tag* tag = static_cast<Tag*>(PoolAlloc(&p->tagPool, sizeof(Tag), "Partition tag"));
    PartitionCell* cell = &p->cells[r * p->columns + c];
    tag->object = object;
    // A byte is enough because PartitionCreate holds the grid below 256 columns and rows.
    tag->column = u8(c);
    tag->row = u8(r);
    tag->objectNext = nullptr;
    tag->objectPrev = rec->last;
    if (rec->last) rec->last->objectNext = tag; else rec->first = tag;
    rec->last = tag;
    tag->cellNext = nullptr;
    tag->cellPrev = cell->last;
    if (cell->last) cell->last->cellNext = tag; else cell->first = tag;
    cell->last = tag;
}

// Unlinks the tag from both lists without searching: its own links give the neighbours, and its
// column and row give the cell. This relies on the partition's column count being the one the tag
// was made with.
void FreeTag(Partition* p, PartitionObjectRecord* rec, Tag* tag) {
    if (tag->objectPrev) tag->objectPrev->objectNext = tag->objectNext; else rec->first = tag->objectNext;
    if (tag->objectNext) tag->objectNext->objectPrev = tag->objectPrev; else rec->last = tag->objectPrev;
    PartitionCell* cell = &p->cells[tag->row * p->columns + tag->column];
    if (tag->cellPrev) tag->cellPrev->cellNext = tag->cellNext; else cell->first = tag->cellNext;
    if (tag->cellNext) tag->cellNext->cellPrev = tag->cellPrev; else cell->last = tag->cellPrev;
    PoolFree(&p->tagPool, tag);
}

void RemoveAll(Partition* p, PartitionObjectRecord* rec) {
    while (rec->first) FreeTag(p, rec, rec->first);
    ResetRecord(rec);
}

void AddStrip(Partition* p, void* object, PartitionObjectRecord* rec, u32 c0, u32 c1, u32 r0, u32 r1) {
    for (u32 r = r0; r < r1; ++r)
        for (u32 c = c0; c < c1; ++c) AddTag(p, object, rec, c, r);
}

// Walks the object's tags rather than the cells of the strip, so the order of the tags does not
// matter.
void RemoveStrip(Partition* p, PartitionObjectRecord* rec, u32 c0, u32 c1, u32 r0, u32 r1) {
    if (c0 >= c1 || r0 >= r1) return;
    for (Tag* tag = rec->first; tag;) {
        // The successor is read first because FreeTag returns the tag to the pool.
        Tag* next = tag->objectNext;
        if (tag->column >= c0 && tag->column < c1 && tag->row >= r0 && tag->row < r1) FreeTag(p, rec, tag);
        tag = next;
    }
    if (!rec->first) ResetRecord(rec);
}

bool BothSides(u32 outer0, u32 outer1, u32 inner0, u32 inner1) {
    return outer0 < inner0 && outer1 > inner1;
}

}  // namespace

// With created at 0, PartitionClear returns at once and the asserts in updates and queries fire
// until PartitionCreate has run.
void PartitionInit(Partition* partition) {
    KV_ASSERT(partition);
    partition->created = 0;
    partition->columns = partition->rows = 0;
    partition->cells.SetCount(0);
    partition->result.SetCount(0);
    partition->tagPool = TPool{};
}

// Clearing writes to the records inside the objects, so objects still tagged must be alive at this
// point. The pool goes last because the tags live in it.
void PartitionDestroy(Partition* partition) {
    KV_ASSERT(partition);
    PartitionClear(partition);
    partition->cells.Destroy();
    partition->result.Destroy();
    PoolFreeAll(&partition->tagPool);
    partition->created = 0;
}

// Cells are 96 x scale units wide, from 192 at scale 2 to 3072 at scale 32. Calling it again drops
// all tags, so every object must be updated anew to be found.
void PartitionCreate(Partition* partition, const float rect[4], u32 scale) {
    KV_ASSERT(partition && rect);
    KV_ASSERTM(scale >= 2 && scale < 64 && (scale & (scale - 1)) == 0, "Partition: bad scale");
    float size = kBaseCell * float(scale);
    // The old tags must go before the column count changes, because FreeTag finds their cells with
    // it.
    if (partition->created) PartitionClear(partition);
    partition->created = 1;
    partition->inverseCell = 1.0f / size;
    for (int i = 0; i < 4; ++i) partition->world[i] = rect[i];
    float w = (rect[2] - rect[0]) / size, h = (rect[3] - rect[1]) / size;
    // The half leaves room for rounding: anything below 255.5 still rounds to 255 at most.
    KV_ASSERTM(w >= 0.0f && w < 255.5f && h >= 0.0f && h < 255.5f, "Partition: grid too large");
    u32 columns = MathRoundU(w), rows = MathRoundU(h);
    KV_ASSERT(columns < 256 && rows < 256);
    partition->columns = columns;
    partition->rows = rows;
    partition->bounds = {0, 0, columns, rows};
    // The single set bit of a power of two sits at its logarithm, so scale 2 gives level 0 and
    // scale 32 gives level 4. A cell thus spans 2^(level + 1) base cells per axis.
    partition->level = u32(std::countr_zero(scale)) - 1;
    partition->cells.SetCount(0);
    partition->cells.SetCount(columns * rows);
    for (u32 r = 0; r < rows; ++r) {
        for (u32 c = 0; c < columns; ++c) {
            PartitionCell* cell = &partition->cells[r * columns + c];
            cell->first = cell->last = nullptr;
            cell->rect[0] = rect[0] + float(c) * size;
            cell->rect[2] = cell->rect[0] + size;
            cell->rect[3] = rect[3] - float(r) * size;
            cell->rect[1] = cell->rect[3] - size;
        }
    }
}

// Reaches objects through the cells, as the partition holds no list of them.
void PartitionClear(Partition* partition) {
    KV_ASSERT(partition);
    if (!partition->created) return;
    for (PartitionCell& cell : partition->cells) {
        while (Tag* tag = cell.first) {
            PartitionObjectRecord* rec = PartitionRecordOf(partition, tag->object);
            FreeTag(partition, rec, tag);
            // The object may still have tags in other cells. That is fine for FreeTag, which works
            // from the tags' own links, and the record ends up empty after the object's last tag.
            ResetRecord(rec);
        }
    }
}

PartitionCell* PartitionCellAt(Partition* partition, u32 column, u32 row) {
    KV_ASSERT(partition && column < partition->columns && row < partition->rows);
    return &partition->cells[row * partition->columns + column];
}

// The record is embedded in the object at recordOffset bytes, so all objects of one partition must
// keep it at the same offset. Neither PartitionInit nor PartitionCreate sets that offset.
PartitionObjectRecord* PartitionRecordOf(const Partition* partition, void* object) {
    KV_ASSERT(object);
    return reinterpret_cast<PartitionObjectRecord*>(static_cast<u8*>(object) + partition->recordOffset);
}

void PartitionRectToCells(const Partition* partition, PartitionRange* out, const float rect[4]) {
    KV_ASSERT(partition && out && rect);
    float c[4];
    *out = ClampToWorld(partition, rect, c) ? CellsOf(partition, c) : PartitionRange{0, 0, 0, 0};
}

// Returns cells, not objects: an object that spans several cells of the range is met once in each,
// and the caller has to cope with the repeats.
void PartitionQueryCells(Partition* partition, const PartitionRange* range) {
    KV_ASSERT(partition && partition->created && range);
    u32 c1 = range->c1 < partition->bounds.c1 ? range->c1 : partition->bounds.c1;
    u32 r1 = range->r1 < partition->bounds.r1 ? range->r1 : partition->bounds.r1;
    // An empty range empties the result too: the caller walks it either way.
    partition->result.SetCount(0);
    if (range->c0 >= c1 || range->r0 >= r1) return;
    for (u32 r = range->r0; r < r1; ++r) {
        for (u32 c = range->c0; c < c1; ++c) {
            PartitionCell* cell = &partition->cells[r * partition->columns + c];
            if (cell->first) partition->result.Add(cell);
        }
    }
}

// Collects the occupied cells around the centre that are set in at least one of two window masks.
// The masks are centred on the block holding the centre point, a block being 32 base cells wide,
// so cell numbers are shifted into window numbers before the lookup.
void PartitionQueryVisible(Partition* partition, const Vec2& centre, const u32* visible, const u32* below) {
    KV_ASSERT(partition && partition->created);
    partition->result.SetCount(0);
    const float* w = partition->world;
    // Written as negated tests so that a NaN world edge also returns here.
    if (!(w[0] < w[2]) || !(w[1] < w[3])) return;
    // Base cells of 96 units; NaN takes the world's corner.
    float x = centre.x < w[2] - 1.0f ? centre.x : w[2] - 1.0f;
    float y = centre.y < w[3] - 1.0f ? centre.y : w[3] - 1.0f;
    x = x > w[0] ? x : w[0];
    y = y > w[1] ? y : w[1];
    s64 t = s64(std::floor((x - w[0]) / kBaseCell)), o = s64(std::floor((w[3] - y) / kBaseCell));
    u32 cellShift = partition->level + 1;
    // The shift turns base cells into partition cells; the search then spans viewCells cells to
    // each side of the centre cell, cut to the bounds.
    s64 cc = t >> cellShift, cr = o >> cellShift, reach = partition->viewCells;
    const PartitionRange& b = partition->bounds;
    s64 c0 = std::max<s64>(cc - reach, b.c0), c1 = std::min<s64>(cc + reach + 1, b.c1);
    s64 r0 = std::max<s64>(cr - reach, b.r0), r1 = std::min<s64>(cr + reach + 1, b.r1);
    // Window cell = cell + (8 - centre block) * cells per block.
    u32 blockShift = 4 - partition->level;
    s64 side = kPartitionWindowCells >> partition->level, words = (side + 31) / 32;
    // At level 0 a block has 16 cells. A centre in base cell 100 lies in cell 50 and block 3, so
    // dc = (8 - 3) x 16 = 80 and cell 50 maps to window cell 130, the third cell of block 8.
    s64 dc = (8 - (t >> 5)) << blockShift, dr = (8 - (o >> 5)) << blockShift;
    auto bit = [&](const u32* mask, s64 wc, s64 wr) -> u32 {
        // Cells outside the window, and a null mask, count as unmarked. The sign tests also keep
        // the division, remainder and shift below to non-negative values.
        if (!mask || wc < 0 || wr < 0 || wc >= side || wr >= side) return 0;
        return (mask[wr * words + wc / 32] >> (wc % 32)) & 1u;
    };
    for (s64 r = r0; r < r1; ++r) {
        for (s64 c = c0; c < c1; ++c) {
            PartitionCell* cell = &partition->cells[u32(r) * partition->columns + u32(c)];
            if (!cell->first) continue;
            // Bit 0 comes from the visible mask and bit 1 from the below mask.
            u32 marks = bit(visible, c + dc, r + dr) | bit(below, c + dc, r + dr) << 1;
            if (!marks) continue;
            // Only returned cells are written; others keep marks from earlier queries, so read
            // marks only through the result.
            cell->marks = marks;
            partition->result.Add(cell);
        }
    }
}

// Compares the new cell range with the one in the object's record and edits the tags by the
// difference. A rectangle that covers no cell removes the object. The record must have been reset
// or filled by an earlier call, since its range and list are trusted as they are.
void PartitionUpdateRect(Partition* partition, void* object, const float rect[4]) {
    KV_ASSERT(partition && partition->created && object && rect);
    PartitionObjectRecord* rec = PartitionRecordOf(partition, object);
    float c[4];
    PartitionRange n = {0, 0, 0, 0};
    if (ClampToWorld(partition, rect, c)) n = CellsOf(partition, c);
    if (Empty(n)) {
        PartitionRemove(partition, object);
        return;
    }
    PartitionRange o = {rec->range[0], rec->range[1], rec->range[2], rec->range[3]};
    if (Same(o, n)) return;
    // The cells common to the old and new ranges; their tags stay untouched in the strip case.
    PartitionRange i = {o.c0 > n.c0 ? o.c0 : n.c0, o.r0 > n.r0 ? o.r0 : n.r0, o.c1 < n.c1 ? o.c1 : n.c1,
                        o.r1 < n.r1 ? o.r1 : n.r1};
    // One strip per axis is exact only while each side pair moves one way;
    // otherwise the object is re-tagged whole.
    bool whole = Empty(o) || Empty(i) || Same(i, o) || BothSides(o.c0, o.c1, i.c0, i.c1) ||
                 BothSides(o.r0, o.r1, i.r0, i.r1) || BothSides(n.c0, n.c1, i.c0, i.c1) ||
                 BothSides(n.r0, n.r1, i.r0, i.r1);
    if (whole) {
        if (!Empty(o) || rec->first) RemoveAll(partition, rec);
        AddStrip(partition, object, rec, n.c0, n.c1, n.r0, n.r1);
    } else {
        // Columns leave at the full old height, then rows leave only across the kept columns.
        // Moving from columns 2..5 to 3..6 with the same rows keeps 3..5, removes column 2 and
        // adds column 5. The common part is not empty here, so some tags survive and RemoveStrip
        // does not reset the record.
        if (o.c0 != i.c0) RemoveStrip(partition, rec, o.c0, i.c0, o.r0, o.r1);
        else RemoveStrip(partition, rec, i.c1, o.c1, o.r0, o.r1);
        if (o.r0 != i.r0 || o.r1 != i.r1) {
            if (o.r1 == i.r1) RemoveStrip(partition, rec, i.c0, i.c1, o.r0, i.r0);
            else RemoveStrip(partition, rec, i.c0, i.c1, i.r1, o.r1);
        }
        // New columns are added at the full new height and new rows only across the kept columns.
        // Were both strips full, the corner cells would get two tags for the same object.
        if (n.c0 != i.c0 || n.c1 != i.c1) {
            if (n.c0 != i.c0) AddStrip(partition, object, rec, n.c0, i.c0, n.r0, n.r1);
            else AddStrip(partition, object, rec, i.c1, n.c1, n.r0, n.r1);
        }
        if (n.r0 != i.r0 || n.r1 != i.r1) {
            if (n.r1 == i.r1) AddStrip(partition, object, rec, i.c0, i.c1, n.r0, i.r0);
            else AddStrip(partition, object, rec, i.c0, i.c1, i.r1, n.r1);
        }
    }
    rec->range[0] = u8(n.c0);
    rec->range[1] = u8(n.r0);
    rec->range[2] = u8(n.c1);
    rec->range[3] = u8(n.r1);
}

// Uses the circle's bounding square, so cells near its corners may be tagged without touching the
// circle. A radius of zero or less gives an empty rectangle and removes the object.
void PartitionUpdateCircle(Partition* partition, void* object, float x, float y, float radius) {
    float rect[4] = {x - radius, y - radius, x + radius, y + radius};
    PartitionUpdateRect(partition, object, rect);
}

// An object without tags just gets its record reset.
void PartitionRemove(Partition* partition, void* object) {
    KV_ASSERT(partition && partition->created && object);
    RemoveAll(partition, PartitionRecordOf(partition, object));
}

// Applies the mapping of PartitionQueryVisible to a whole range, moving block (bx, by) to window
// block 8. At level 0 with bx 3, columns 50..53 become 2 + 8 x 16 = 130 up to 133.
void PartitionRangeToWindow(const PartitionRange* range, s32 bx, s32 by, u32 level, PartitionRange* out) {
    KV_ASSERT(range && out && level <= 4);
    u32 shift = 4 - level;
    auto map = [shift](u32 start, u32 end, s32 b, u32* outStart, u32* outEnd) {
        s64 v = s64(start);
        // The block difference can be negative, so it is multiplied rather than shifted left.
        s64 moved = (v & ((s64(1) << shift) - 1)) + ((s64(v >> shift) - b + 8) * (s64(1) << shift));
        // The end moves by the unclamped distance, so a range cut off at 0 keeps its true end.
        // Nothing is clamped at the window's far side.
        s64 e = s64(end) + (moved - v);
        *outStart = moved < 0 ? 0u : u32(moved);
        *outEnd = e < 0 ? 0u : u32(e);
    };
    map(range->c0, range->c1, bx, &out->c0, &out->c1);
    map(range->r0, range->r1, by, &out->r0, &out->r1);
}

// Adds 1 for each upward edge with the point on its left and subtracts 1 for each downward edge
// with the point on its right. It reads edges + 1 points, so the ring must repeat its first point
// at the end. For the counter-clockwise square (0,0), (4,0), (4,4), (0,4) and point (1,1), only
// the right edge counts, giving 1.
s32 PolygonWinding(const Vec2& point, const Vec2* ring, u32 edges) {
    KV_ASSERT(ring || !edges);
    s32 winding = 0;
    for (u32 k = 0; k < edges; ++k) {
        const Vec2& a = ring[k];
        const Vec2& b = ring[k + 1];
        // Truncation makes 0 of any product between -1 and 1, so a point on or very near an edge's
        // line is not counted for that edge.
        float cross = std::trunc((b.x - a.x) * (point.y - a.y) - (point.x - a.x) * (b.y - a.y));
        // The half-open y test gives a vertex shared by two rising edges to just one of them, and
        // leaves level edges out.
        if (a.y <= point.y && point.y < b.y) {
            if (cross > 0.0f) ++winding;
        } else if (b.y <= point.y && point.y < a.y) {
            if (cross < 0.0f) --winding;
        }
    }
    return winding;
}

// Builds a closed copy because PolygonWinding reads one point past the count. Testing for non-zero
// accepts rings of either orientation.
bool PolygonContainsPoint(const Vec2& point, const Vec2* points, u32 count) {
    if (!count) return false;
    TArray<Vec2> ring(count + 1);
    for (u32 k = 0; k < count; ++k) ring.Add(points[k]);
    ring.Add(points[0]);
    return PolygonWinding(point, ring.Ptr(), count) != 0;
}

// The centre is the mean of the points and the radius reaches the farthest one, so the circle
// encloses them but need not be the smallest. For x values 0, 1 and 5 on a line the mean is 2 and
// radiusSq is 9.
void PointsBoundingCircle(const Vec2* points, u32 count, Vec2* centre, float* radiusSq) {
    KV_ASSERT(centre && radiusSq && (points || !count));
    Vec2 sum = {0.0f, 0.0f};
    for (u32 k = 0; k < count; ++k) {
        sum.x += points[k].x;
        sum.y += points[k].y;
    }
    *centre = count ? Vec2{sum.x / float(count), sum.y / float(count)} : Vec2{0.0f, 0.0f};
    float best = 0.0f;
    for (u32 k = 0; k < count; ++k) {
        float dx = points[k].x - centre->x, dy = points[k].y - centre->y;
        float d = dx * dx + dy * dy;
        if (d > best) best = d;
    }
    *radiusSq = best;
}

// ---------------------------------------------------------------------------
// Grid walker

namespace {

// The sign tests must precede the casts, since a column of -1 is how a walk leaves the grid on the
// left.
bool InsideClip(const GridWalker* w) {
    if (w->column < 0 || w->row < 0 || u32(w->column) >= w->columns || u32(w->row) >= w->rows) return false;
    if (!w->clip) return true;
    return u32(w->column) >= w->clipRange.c0 && u32(w->column) < w->clipRange.c1 &&
           u32(w->row) >= w->clipRange.r0 && u32(w->row) < w->clipRange.r1;
}

Vec2 PointAt(const GridWalker* w, float t) {
    return {w->origin.x + w->dir.x * t, w->origin.y + w->dir.y * t};
}

// Finds the starting cell, moving an outside origin along the ray to the point where it enters the
// grid. False means the ray misses the grid or the starting cell is outside the clip.
bool Locate(GridWalker* w) {
    const float* g = w->rect;
    if (!w->columns || !w->rows || !(g[0] < g[2]) || !(g[1] < g[3])) return false;
    Vec2 p = w->origin;
    // Rows count down from y1, so a row owns its top border: a point on the
    // grid's top border is inside (a ray along a row border walks that row).
    bool inside = p.x >= g[0] && p.x < g[2] && p.y >= g[1] && p.y <= g[3];
    if (!inside) {
        if (w->dir.x == 0.0f && w->dir.y == 0.0f) return false;
        // Slabs: where the ray is inside both axis ranges.
        float enter = 0.0f, leave = w->remaining;
        const float lo[2] = {g[0], g[1]}, hi[2] = {g[2], g[3]};
        const float o[2] = {p.x, p.y}, d[2] = {w->dir.x, w->dir.y};
        for (int a = 0; a < 2; ++a) {
            if (d[a] == 0.0f) {
                if (o[a] < lo[a] || (a == 0 ? o[a] >= hi[a] : o[a] > hi[a])) return false;
                continue;
            }
            float t0 = (lo[a] - o[a]) / d[a], t1 = (hi[a] - o[a]) / d[a];
            // A negative direction meets the high border first, so the pair is put in order before
            // narrowing the interval.
            if (t0 > t1) std::swap(t0, t1);
            if (t0 > enter) enter = t0;
            if (t1 < leave) leave = t1;
        }
        // The negated form rejects NaN as well as an empty interval.
        if (!(enter <= leave) || !(enter <= w->remaining)) return false;
        w->travelled = enter;
        p = PointAt(w, enter);
    }
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    float x = std::fmin(std::fmax(p.x, g[0]), g[2]);
    float y = std::fmin(std::fmax(p.y, g[1]), g[3]);
    // In double: a point a hair inside a cell border, far from the grid's
    // edge, would round onto the border in float and land in the next cell,
    // outside whose box it lies.
    s32 c = s32(std::floor((double(x) - g[0]) / w->cellW));
    s32 r = s32(std::floor((double(g[3]) - y) / w->cellH));
    if (c < 0) c = 0;
    if (r < 0) r = 0;
    // A point on the right or bottom border computes one cell too far and belongs to the last one.
    if (u32(c) >= w->columns) c = s32(w->columns - 1);
    if (u32(r) >= w->rows) r = s32(w->rows - 1);
    w->column = c;
    w->row = r;
    return InsideClip(w);
}

}  // namespace

// Also drops any clip; the begin calls do not, so a clip from GridWalkerBeginClipped stays in
// force until the next init.
void GridWalkerInit(GridWalker* walker, const float rect[4], u32 columns, u32 rows) {
    KV_ASSERT(walker && rect);
    *walker = GridWalker{};
    for (int i = 0; i < 4; ++i) walker->rect[i] = rect[i];
    walker->columns = columns;
    walker->rows = rows;
    walker->cellW = columns ? (rect[2] - rect[0]) / float(columns) : 0.0f;
    walker->cellH = rows ? (rect[3] - rect[1]) / float(rows) : 0.0f;
}

// The direction must have unit length for length and travelled to be distances. On true, the
// starting cell is ready to be read before the first GridWalkerNext.
bool GridWalkerBeginRay(GridWalker* walker, const Vec2& point, const Vec2& unitDir, float length) {
    KV_ASSERT(walker);
    walker->origin = point;
    walker->dir = unitDir;
    walker->remaining = length;
    walker->travelled = 0.0f;
    return Locate(walker);
}

bool GridWalkerBeginSegment(GridWalker* walker, const Vec2& from, const Vec2& to) {
    Vec2 d = {to.x - from.x, to.y - from.y};
    float length = std::sqrt(d.x * d.x + d.y * d.y);
    // With a zero direction the walk has at most the starting cell, as GridWalkerNext then finds
    // no border to cross.
    if (length == 0.0f || !std::isfinite(length)) return GridWalkerBeginRay(walker, from, {0.0f, 0.0f}, 0.0f);
    return GridWalkerBeginRay(walker, from, {d.x / length, d.y / length}, length);
}

bool GridWalkerBeginClipped(GridWalker* walker, const Vec2& point, const Vec2& unitDir, const float clip[4]) {
    KV_ASSERT(walker && clip);
    const float* g = walker->rect;
    float x0 = std::fmax(clip[0], g[0]), y0 = std::fmax(clip[1], g[1]);
    float x1 = std::fmin(clip[2], g[2]), y1 = std::fmin(clip[3], g[3]);
    walker->clip = 1;
    if (!(x0 < x1) || !(y0 < y1)) {
        walker->clipRange = {0, 0, 0, 0};
    } else {
        // Floor and ceil round outwards, so cells partly covered by the clip belong to the range.
        walker->clipRange.c0 = u32(std::floor((x0 - g[0]) / walker->cellW));
        walker->clipRange.r0 = u32(std::floor((g[3] - y1) / walker->cellH));
        walker->clipRange.c1 = u32(std::ceil((x1 - g[0]) / walker->cellW));
        walker->clipRange.r1 = u32(std::ceil((g[3] - y0) / walker->cellH));
    }
    // With no length limit, the walk ends on leaving the clip or the grid.
    return GridWalkerBeginRay(walker, point, unitDir, INFINITY);
}

// Measures the distance from the origin to the next border on each axis and crosses the nearer
// one. With 10-unit cells on a 30 x 30 grid, a ray from (5,5) along (0.6,0.8) starts in row 2,
// column 0; tY = 6.25 beats tX = 8.33, so it enters row 1. Measuring from the origin each time
// keeps rounding errors from adding up.
bool GridWalkerNext(GridWalker* walker) {
    KV_ASSERT(walker);
    GridWalker* w = walker;
    const float* g = w->rect;
    float tY = INFINITY, tX = INFINITY;
    if (w->dir.y > 0.0f) tY = (g[3] - float(w->row) * w->cellH - w->origin.y) / w->dir.y;
    else if (w->dir.y < 0.0f) tY = (g[3] - float(w->row + 1) * w->cellH - w->origin.y) / w->dir.y;
    if (w->dir.x > 0.0f) tX = (g[0] + float(w->column + 1) * w->cellW - w->origin.x) / w->dir.x;
    else if (w->dir.x < 0.0f) tX = (g[0] + float(w->column) * w->cellW - w->origin.x) / w->dir.x;
    // A tie goes to the row step, so a ray through a corner passes through one side neighbour
    // before the diagonal cell.
    bool vertical = tY <= tX;
    float t = vertical ? tY : tX;
    // The finite test is needed on top of the length test, because an infinite t passes when
    // remaining is infinite too.
    if (!(t <= w->remaining) || !std::isfinite(t)) return false;
    // Rounding can put a border slightly behind the entry point; travelled still must not go
    // backwards.
    if (t > w->travelled) w->travelled = t;
    if (vertical) w->row += w->dir.y > 0.0f ? -1 : 1;
    else w->column += w->dir.x > 0.0f ? 1 : -1;
    return InsideClip(w);
}

void GridWalkerCellRect(const GridWalker* walker, float out[4]) {
    KV_ASSERT(walker && out);
    out[0] = walker->rect[0] + float(walker->column) * walker->cellW;
    out[2] = out[0] + walker->cellW;
    out[3] = walker->rect[3] - float(walker->row) * walker->cellH;
    out[1] = out[3] - walker->cellH;
}
