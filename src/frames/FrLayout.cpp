/*
 * Places a frame's children from its ordered list of placement items and works out the size they
 * need. FrPlacementSolve and FrPlacementMeasure run the same Place over the items: the first moves
 * and sizes children, the second only fills the shared state. That state holds nine cells, grown
 * around what is placed in them, and the rectangles that later items refer to. Order matters,
 * because Place looks a reference up among the items already placed. Measuring then adds up the
 * cells by row and column.
 */
#include "frames/FrLayout.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "frames/FrFont.h"
#include "frames/FrFrame.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrText.h"

#include <algorithm>
#include <new>

namespace {

constexpr u32 kBeside = FR_PLACE_ABOVE | FR_PLACE_RIGHT | FR_PLACE_LEFT | FR_PLACE_BELOW;

// Rows run from bottom to top, but column 0 is the centre, 1 the left and 2 the right. Top with
// right edge gives 2 * 3 + 2 = 8, and no flags give 3, the middle cell. The tests for cell % 3 ==
// 0 and cell / 3 == 1 elsewhere rely on this numbering.
u32 CellOf(u32 flags) {
    const u32 row = (flags & FR_PLACE_BOTTOM) ? 0 : (flags & FR_PLACE_TOP) ? 2 : 1;
    const u32 column = (flags & FR_PLACE_LEFT_EDGE) ? 1 : (flags & FR_PLACE_RIGHT_EDGE) ? 2 : 0;
    return row * 3 + column;
}

void InitState(FrPlacementState* s, FrSizeF size, u32 items) {
    const float W = size.w, H = size.h;
    s->W = W;
    s->H = H;
    // The anchors follow the numbering of CellOf, with y growing upward from the bottom. Each cell
    // starts as a point at its anchor, so once grown it also spans the distance from that anchor.
    const FrPointF anchors[9] = {{W / 2, 0}, {0, 0},      {W, 0},     {W / 2, H / 2}, {0, H / 2},
                                 {W, H / 2}, {W / 2, H}, {0, H},     {W, H}};
    for (u32 i = 0; i < 9; ++i) s->cells[i] = {anchors[i].x, anchors[i].y, anchors[i].x, anchors[i].y};
    s->itemEntry.SetCount(items);
    // -1 marks an item that has not been placed.
    for (s32& e : s->itemEntry) e = -1;
}

float Width(const FrRectF& r) {
    return r.x1 - r.x0;
}
float Height(const FrRectF& r) {
    return r.y1 - r.y0;
}

float CellWidth(const FrPlacementState& s, u32 cell) {
    const FrRectF& c = s.cells[cell];
    // A centred cell needs twice its longer reach from the middle to stay centred. With W = 100
    // and a cell from 40 to 70 the reaches are 10 and 20, so the width is 40.
    if (cell % 3 == 0) return 2 * std::max(s.W / 2 - c.x0, c.x1 - s.W / 2);
    return c.x1 - c.x0;
}

float CellHeight(const FrPlacementState& s, u32 cell) {
    const FrRectF& c = s.cells[cell];
    if (cell / 3 == 1) return 2 * std::max(s.H / 2 - c.y0, c.y1 - s.H / 2);
    return c.y1 - c.y0;
}

bool CellUsed(const FrPlacementState& s, u32 cell) {
    const FrRectF& c = s.cells[cell];
    return c.x0 < c.x1 && c.y0 < c.y1;
}

// Total of one row (side, middle, side) or column, with gaps between cells.
float Line(const FrPlacementState& s, u32 side1, u32 middle, u32 side2, bool widths, float gap) {
    auto extent = [&](u32 cell) { return widths ? CellWidth(s, cell) : CellHeight(s, cell); };
    u32 n = u32(CellUsed(s, side1)) + u32(CellUsed(s, side2));
    float total;
    if (!CellUsed(s, middle)) {
        // An empty line ends here, because n - 1 on an unsigned zero would wrap to a huge number
        // of gaps.
        if (n == 0) return 0;
        total = extent(side1) + extent(side2);
    } else {
        n += 1;
        // Both sides get the larger side's extent so that the middle stays centred. Sides of 20
        // and 10, a middle of 30 and a gap of 5 give 40 + 30 + 10 = 80.
        total = 2 * std::max(extent(side1), extent(side2)) + extent(middle);
    }
    return total + float(n - 1) * gap;
}

}  // namespace

// Runs in two modes: with apply 0 it only records the rectangle, with apply 1 it also moves and
// sizes the child. A missing child still leaves a rectangle of size zero that later items can
// refer to.
void FrPlacementItem::Place(FrPlacementState* s, FrFrame* container, u32 apply) {
    const u32 f = m_flags;
    FrFrame* C = FrRelGetChild(container, m_childId);
    const bool top = C && (C->style & FR_STYLE_TOPLEVEL);
    // Top-level children add nothing to the measured size, and their item entry stays -1.
    if (!apply && top) return;
    const float W = s->W, H = s->H;
    const float g = (f & FR_PLACE_GAP) ? FontGetLineHeight(0) : 0;
    // The meaning of m_a depends on the flags: an offset, a minimum, a cap, or the fixed size when
    // none of these is set.
    const FrPointF o = (f & FR_PLACE_OFFSET) ? m_a : FrPointF{0, 0};

    const FrPlacementState::Placed* ref = nullptr;
    // The scan runs backwards, so FR_PLACE_PREVIOUS finds the item placed last and an id finds its
    // latest rectangle.
    for (u32 i = s->placed.Count(); i-- > 0 && !ref;)
        if (m_referenceId == FR_PLACE_PREVIOUS || s->placed[i].childId == m_referenceId)
            ref = &s->placed[i];
    FrRectF R = ref ? ref->rect : FrRectF{0, 0, 0, 0};
    const u32 refFlags = ref ? ref->flags : 0;
    // The reference's edge is pushed out to that of its whole column or row, limited to the
    // container, so the item clears everything placed there and not just the reference.
    if ((f & FR_PLACE_FROM_EXTENT) && ref) {
        const u32 cell = CellOf(refFlags);
        const u32 column = cell % 3, row = cell / 3;
        FrRectF col = s->cells[column], line = s->cells[row * 3];
        for (u32 i = 1; i < 3; ++i) {
            const FrRectF& a = s->cells[i * 3 + column];
            col = {std::min(col.x0, a.x0), 0, std::max(col.x1, a.x1), 0};
            const FrRectF& b = s->cells[row * 3 + i];
            line = {0, std::min(line.y0, b.y0), 0, std::max(line.y1, b.y1)};
        }
        if (f & FR_PLACE_RIGHT) R.x1 = std::min(col.x1, W);
        if (f & FR_PLACE_LEFT) R.x0 = std::max(col.x0, 0.0f);
        if (f & FR_PLACE_ABOVE) R.y1 = std::min(line.y1, H);
        if (f & FR_PLACE_BELOW) R.y0 = std::max(line.y0, 0.0f);
    }
    const bool horizontal = f & (FR_PLACE_RIGHT | FR_PLACE_LEFT);
    const bool vertical = f & (FR_PLACE_ABOVE | FR_PLACE_BELOW);

    float w = 0, h = 0;
    // A hidden child with FR_PLACE_SKIP_HIDDEN keeps size zero but is still recorded below.
    if (C && (FrRelIsDisplayed(C) || !(f & FR_PLACE_SKIP_HIDDEN))) {
        if (!(f & (FR_PLACE_CAP | FR_PLACE_MINIMUM | FR_PLACE_OFFSET))) {
            w = m_a.x;
            h = m_a.y;
        }
        float aw, ah;
        if (top) {
            aw = ah = 1;
        } else {
            // The room left runs from the reference's edge to the container's. For a centred item
            // it is twice the distance to the nearer side: with W = 100 and a centre at 30 that is
            // 60.
            const float cx = (R.x0 + R.x1) / 2, cy = (R.y0 + R.y1) / 2;
            if (f & FR_PLACE_ABSOLUTE) aw = W;
            else if (f & FR_PLACE_RIGHT) aw = W - R.x1 - o.x - g;
            else if (f & FR_PLACE_LEFT) aw = o.x + R.x0 - g;
            else if (f & FR_PLACE_LEFT_EDGE) aw = W - R.x0 - o.x;
            else if (f & FR_PLACE_CENTRE) aw = 2 * std::min(o.x + cx, W - cx - o.x);
            else if (f & FR_PLACE_RIGHT_EDGE) aw = o.x + R.x1;
            else aw = W;
            aw = std::min(aw, W);
            if (f & FR_PLACE_ABSOLUTE) ah = H;
            else if (f & FR_PLACE_ABOVE) ah = H - R.y1 - o.y - g;
            else if (f & FR_PLACE_BELOW) ah = o.y + R.y0 - g;
            else if (f & FR_PLACE_BOTTOM) ah = H - R.y0 - o.y;
            else if (f & FR_PLACE_CENTRE) ah = 2 * std::min(o.y + cy, H - cy - o.y);
            else if (f & FR_PLACE_TOP) ah = o.y + R.y1;
            else ah = H;
            ah = std::min(ah, H);
        }
        // Filling waits for the real pass; if it counted while measuring, the child would claim
        // all the space on offer.
        if (apply && (f & FR_PLACE_FILL_WIDTH)) w = aw;
        if (apply && (f & FR_PLACE_FILL_HEIGHT)) h = ah;
        if (f & FR_PLACE_CAP) {
            const FrPointF cap = (f & FR_PLACE_MINIMUM) ? m_b : m_a;
            // A zero in the cap means no limit in that direction.
            if (cap.x) aw = std::min(aw, cap.x);
            if (cap.y) ah = std::min(ah, cap.y);
        }
        if (f & FR_PLACE_AT_MOST_REF) {
            if (horizontal) ah = std::min(ah, Height(R));
            else if (vertical) aw = std::min(aw, Width(R));
        }
        // The minimum comes after the cap, so it wins when the two conflict.
        if (f & FR_PLACE_MINIMUM) {
            aw = std::max(aw, m_a.x);
            ah = std::max(ah, m_a.y);
        }
        if (f & FR_PLACE_AT_LEAST_REF) {
            if (horizontal) ah = std::max(ah, Height(R));
            else if (vertical) aw = std::max(aw, Width(R));
        }
        if (f & FR_PLACE_MATCH_SIDE) {
            if (horizontal) h = Height(R);
            else if (vertical) w = Width(R);
        }
        // Zero stands for a size not yet decided. The child is measured with the known side fixed
        // and the room left for the other.
        if (w == 0 || h == 0) {
            const u32 childId = FrFrameId(C);
            const FrSizeF m = FrLayoutMeasure(C, {w ? w : aw, h ? h : ah});
            // Measuring can destroy the child, so the pointer is dropped before it is used again.
            if (!FrameIdIsLive(childId)) C = nullptr;
            if (w == 0) w = m.w;
            if (h == 0) h = m.h;
            // The size came from the child's content, so the child is marked to involve its parent
            // when that content changes.
            if (C) C->style |= FR_STYLE_QUEUE_PARENT | FR_STYLE_INVALIDATE_PARENT;
        }
        // The limits above only shaped the room offered; a fixed or measured size can still be
        // below the minimum.
        if (f & FR_PLACE_MINIMUM) {
            w = std::max(w, m_a.x);
            h = std::max(h, m_a.y);
        }
        if (f & FR_PLACE_AT_LEAST_REF) {
            if (horizontal) h = std::max(h, Height(R));
            else if (vertical) w = std::max(w, Width(R));
        }
        if (!apply && (f & FR_PLACE_NO_WIDTH)) w = 0;
        if (!apply && (f & FR_PLACE_NO_HEIGHT)) h = 0;
        // The room left can be negative when the reference reaches past the container.
        w = std::max(w, 0.0f);
        h = std::max(h, 0.0f);
    }

    // An item placed relative to another takes over the reference's cell flags, so a chain of
    // items grows the cell where it began.
    const u32 F = (f & FR_PLACE_ABSOLUTE) ? f : refFlags;
    float x, y;
    auto byCell = [](u32 cf, u32 lowBit, u32 highBit, float extent, float size) {
        // With an extent of 100 and a size of 30 the position is 0, 70 or 35.
        return (cf & lowBit) ? 0 : (cf & highBit) ? extent - size : (extent - size) / 2;
    };
    if (f & FR_PLACE_ABSOLUTE) x = byCell(f, FR_PLACE_LEFT_EDGE, FR_PLACE_RIGHT_EDGE, W, w);
    else if (f & FR_PLACE_RIGHT) x = R.x1 + g;
    else if (f & FR_PLACE_LEFT) x = R.x0 - w - g;
    else if (f & FR_PLACE_LEFT_EDGE) x = R.x0;
    else if (f & FR_PLACE_CENTRE) x = (R.x0 + R.x1) / 2 - w / 2;
    else if (f & FR_PLACE_RIGHT_EDGE) x = R.x1 - w;
    else x = byCell(F, FR_PLACE_LEFT_EDGE, FR_PLACE_RIGHT_EDGE, W, w);
    if (f & FR_PLACE_ABSOLUTE) y = byCell(f, FR_PLACE_BOTTOM, FR_PLACE_TOP, H, h);
    else if (f & FR_PLACE_ABOVE) y = R.y1 + g;
    else if (f & FR_PLACE_BELOW) y = R.y0 - h - g;
    else if (f & FR_PLACE_BOTTOM) y = R.y0;
    else if (f & FR_PLACE_CENTRE) y = (R.y0 + R.y1) / 2 - h / 2;
    else if (f & FR_PLACE_TOP) y = R.y1 - h;
    else y = byCell(F, FR_PLACE_BOTTOM, FR_PLACE_TOP, H, h);
    x += o.x;
    y += o.y;
    if (C && !top) {
        // The outer maximum wins, so a child wider than the container starts at 0 and overhangs on
        // the far side.
        x = std::max(0.0f, std::min(x, W - w));
        y = std::max(0.0f, std::min(y, H - h));
    }

    FrRectF& cell = s->cells[CellOf(F)];
    cell = {std::min(cell.x0, x), std::min(cell.y0, y), std::max(cell.x1, x + w),
            std::max(cell.y1, y + h)};
    // Taken before the add, so the count equals the index the new rectangle will get.
    s->itemEntry[s->item] = s32(s->placed.Count());
    s->placed.Add({m_childId, {x, y, x + w, y + h}, F});

    if (apply && C) {
        const u32 childId = FrFrameId(C);
        FrameMove(childId, {x, y});
        FrameSetSize(childId, {w, h});
    }
}

// Handles absolute items that also name a side: they sit in their own cell, yet need room beside
// the reference's cell. The size only grows here.
void FrPlacementItem::GrowMeasure(FrPlacementState* s, FrSizeF* size) {
    const u32 f = m_flags;
    if (!(f & FR_PLACE_ABSOLUTE) || !(f & kBeside)) return;
    const s32 own = s->itemEntry[s->item];
    if (own < 0) return;
    s32 refEntry = -1;
    if (m_referenceId == FR_PLACE_PREVIOUS) {
        // The first placed item has no predecessor, so this gives -1 and the function returns
        // below.
        refEntry = own - 1;
    } else {
        for (s32 i = s32(s->placed.Count()); i-- > 0 && refEntry < 0;)
            if (s->placed[u32(i)].childId == m_referenceId) refEntry = i;
    }
    if (refEntry < 0) return;
    KV_ASSERTM(u32(refEntry) < s->placed.Count(), "FrLayout: reference beyond the placed items");
    const u32 e = CellOf(s->placed[u32(refEntry)].flags);
    const u32 c = CellOf(s->placed[u32(own)].flags);
    const float G = FontGetLineHeight(0);
    if (f & (FR_PLACE_RIGHT | FR_PLACE_LEFT)) {
        const float ef = CellWidth(*s, c), ee = CellWidth(*s, e);
        // A cell in the centre column needs the other cell's room on both sides. With 40 for the
        // own cell, 20 for the reference and a gap of 10, a centred own cell needs 40 + 2 * 30 =
        // 100, and two side cells need 70.
        const float need = (c % 3 == 0)   ? ef + 2 * (ee + G)
                           : (e % 3 == 0) ? ee + 2 * (ef + G)
                                          : ef + ee + G;
        size->w = std::max(size->w, need);
    }
    if (f & (FR_PLACE_ABOVE | FR_PLACE_BELOW)) {
        const float ef = CellHeight(*s, c), ee = CellHeight(*s, e);
        const float need = (c / 3 == 1)   ? ef + 2 * (ee + G)
                           : (e / 3 == 1) ? ee + 2 * (ef + G)
                                          : ef + ee + G;
        size->h = std::max(size->h, need);
    }
}

void FrPlacementSolve(FrFrame* frame, FrSizeF clientSize) {
    TArray<FrPlacementItem*>& items = frame->placements;
    if (!items.Count()) return;
    const u32 id = FrFrameId(frame);
    FrPlacementState s;
    InitState(&s, clientSize, items.Count());
    for (s.item = 0; s.item < items.Count() && FrameIdIsLive(id); ++s.item)
        items[s.item]->Place(&s, frame, 1);
}

FrSizeF FrPlacementMeasure(FrFrame* frame, FrSizeF available) {
    TArray<FrPlacementItem*>& items = frame->placements;
    if (!items.Count()) return {0, 0};
    const u32 id = FrFrameId(frame);
    FrPlacementState s;
    InitState(&s, available, items.Count());
    for (s.item = 0; s.item < items.Count(); ++s.item) {
        items[s.item]->Place(&s, frame, 0);
        // Placing a child runs measuring code that may destroy the frame, and the item array goes
        // with it.
        if (!FrameIdIsLive(id)) return {0, 0};
    }
    const float G = FontGetLineHeight(0);
    FrSizeF size{0, 0};
    // The widest of the three rows gives the width and the tallest of the three columns the
    // height.
    for (u32 r = 0; r < 3; ++r) size.w = std::max(size.w, Line(s, r * 3 + 1, r * 3, r * 3 + 2, true, G));
    for (u32 c = 0; c < 3; ++c) size.h = std::max(size.h, Line(s, c, 3 + c, 6 + c, false, G));
    // This needs a second pass, because the cells have their final extents only after the last
    // item is placed.
    for (s.item = 0; s.item < items.Count(); ++s.item) items[s.item]->GrowMeasure(&s, &size);
    return size;
}

// The frame owns its items, which were allocated in FrameAddPlacement, so they are destroyed here
// along with the array.
void FrLayoutReleaseFrame(FrFrame* frame) {
    TArray<FrPlacementItem*>& items = frame->placements;
    while (items.Count()) {
        FrPlacementItem* item = items.Pop();
        item->~FrPlacementItem();
        MemDelete(item);
    }
    items.Destroy();
}

void FrameAddPlacement(u32 id, u32 childId, u32 flags, u32 referenceId) {
    FrFrame* frame = FrApiFrame(id);
    // The first item has nothing before it to refer to, so it is placed against the container.
    if (!frame->placements.Count()) flags |= FR_PLACE_ABSOLUTE;
    auto* item = new (MemAlloc(sizeof(FrPlacementItem), 0, "FrLayout", __LINE__))
        FrPlacementItem(childId, flags, referenceId);
    frame->placements.Add(item);
    FrLayoutInvalidate(frame);
    if (FrameIdIsLive(id)) FrLayoutQueue(frame, 0);
}
