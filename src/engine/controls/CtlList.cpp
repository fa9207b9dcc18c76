/*
 * Keeps, lays out and draws a scrolling list of rows, each with one cell per column. CtlListProc
 * hands messages to the CListControl in the frame's data word. A new text is given a tag and
 * requested; the decoded answer comes back as FrMsgTextReady and finds its cell by that tag.
 * Layout decides how many rows make a page and whether the bar shows, Paint draws from top on and
 * records where each cell landed, and Hit reads those positions for the mouse. Cell sizes are
 * cached, so whatever changes a text, a font or a width has to clear STATE_MEASURED.
 */
#include "engine/controls/CtlList.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/rtl/Array.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "engine/controls/CtlDef.h"
#include "engine/controls/CtlScroll.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrGraphics.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrText.h"

namespace ICtlList {

constexpr u32 kTextLayer = 6;
// Set while a cell's size is current; MeasureRow skips cells that have it.
constexpr u32 STATE_MEASURED = 2;
u32 s_nextTag = 1;  // request tags shared by all lists

struct Cell {
    FrPointF pos{0, 0};
    FrSizeF size{0, 0};
    // Row height plus the row gap (no gap for row 0). Hit tests against it, so the gap beside a
    // row belongs to that row.
    float pitch = 0;
    u32 state = 0;
    u32 data = 0, value = 0, color = 0, styleFlags = 0, flags = 0, tag = 0;
    CtlDecodedText text;
    TArray<u8> bytes{16};
    TArray<u32> icons{16};

    bool Choosable() const { return !(data & CTL_LIST_DATA_NOT_CHOOSABLE); }
    // HasText means a source text is set, Decoded that it can be drawn. Between the request and
    // its answer a cell has the first without the second.
    bool Decoded() const { return text.Shown() != nullptr; }
    bool HasText() const { return !text.Empty(); }
};

using Row = TArray<Cell*>;

class CListControl {
public:
    explicit CListControl(u32 frame) : frame(frame) {}
    // Virtual because detach ends an owner-draw list through a pointer to this class.
    virtual ~CListControl() {
        for (Row* r : rows) FreeRow(r);
        if (images) HandleClose(images);
    }
    virtual void DrawCell(FrRectF rect, s32 column, s32 row, Cell* c);
    virtual FrSizeF MeasureCell(s32 column, s32 row, FrSizeF available, Cell* c);

    // Cells and rows are built in memory from MemAlloc, so their destructors are run by hand
    // before the blocks are freed.
    static void FreeRow(Row* r) {
        for (Cell* c : *r) c->~Cell(), MemFree(c);
        r->~Row();
        MemFree(r);
    }

    // Client size at the last Layout; a different size there makes all cells be measured again.
    FrSizeF stored{0, 0};
    // What is left for cells after margins, column gaps and the bar. Columns take their share of
    // its width.
    FrSizeF content{0, 0};
    HHandle images = nullptr;
    // How many rows, without the header, fit when counted back from the last one. It is at least 1
    // and sets how far the list can scroll.
    u32 page = 1;
    // Scroll offset in rows, not counting the header. With a header, row 0 stays in place and the
    // first scrolled row drawn is top + 1.
    s32 top = 0;
    TArray<Row*> rows{16};
    // Width taken by a shown bar with its spacing, 0 when it is hidden.
    float reserve = 0;
    s32 selection = -1;
    CtlListCellRef hover{-1, -1};
    // Rows that fit from top on, header included. 0 also stands for "not worked out since the last
    // change".
    u32 visible = 0;
    // Fractions of the content width, one for each column.
    TArray<float> columns{64};
    u32 frame;

    u32 Count() const { return rows.Count(); }
    bool Header() const { return FrameTestStyle(frame, CTL_LIST_HEADER); }
    bool Reversed() const { return FrameTestStyle(frame, CTL_LIST_FROM_BOTTOM); }
    u32 Bar() const { return FrameGetChild(frame, 0); }
    // Asked by message every time, so that a handler above this one can supply the style; fields
    // nobody fills stay zero.
    CtlListStyle Style() const {
        CtlListStyle s{};
        FrameSendMessage(frame, CTL_LIST_MSG_STYLE, 0, reinterpret_cast<uintptr_t>(&s));
        return s;
    }
    float ColumnWidth(u32 i) const { return columns[i] * content.w; }
    // Gives null for an index outside the list, so callers can pass a missed hit of -1, -1. In a
    // list with one column every column index means that column.
    Cell* At(s32 row, s32 column) const {
        if (row < 0 || u32(row) >= Count()) return nullptr;
        const Row& r = *rows[u32(row)];
        if (columns.Count() == 1) column = 0;
        return column >= 0 && u32(column) < r.Count() ? r[u32(column)] : nullptr;
    }
    // The first cell speaks for the whole row.
    bool Choosable(s32 row) const { return At(row, 0) && At(row, 0)->Choosable(); }
    void RemeasureAll() {
        for (Row* r : rows)
            for (Cell* c : *r) c->state &= ~STATE_MEASURED;
    }
    void RemeasureRow(s32 row) {
        if (row >= 0 && u32(row) < Count())
            for (Cell* c : *rows[u32(row)]) c->state &= ~STATE_MEASURED;
    }
    void Dirty() {
        visible = 0;
        FrameClearContent(frame);
    }

    // Measures the row's cells that need it; the row height.
    float MeasureRow(u32 r, float rowGap) {
        Row& row = *rows[r];
        float h = 0;
        for (u32 i = 0; i < row.Count(); ++i) {
            Cell* c = row[i];
            if (!(c->state & STATE_MEASURED)) {
                c->size = MeasureCell(s32(i), s32(r), {ColumnWidth(i), content.h}, c);
                c->state |= STATE_MEASURED;
            }
            h = std::max(h, c->size.h);
        }
        // The tallest cell's height replaces each cell's own, so a row can get lower only when all
        // its cells are marked, as RemeasureRow does.
        for (Cell* c : row) {
            c->size.h = h;
            c->pitch = h + (r ? rowGap : 0);
        }
        return h;
    }

    // Counts from the end, because the furthest scroll position is the one that shows the last
    // rows. With a height of 100, no header, ten rows of 20, a gap of 5 and top 0, each row taken
    // costs 25, four make exactly 100 and the page is 4.
    void ComputePage(const CtlListStyle& s) {
        float sum = 0;
        u32 n = 0;
        const u32 first = Header() ? 1 : 0;
        if (Header() && Count()) sum = MeasureRow(0, s.rowGap);
        for (u32 r = Count(); r-- > first;) {
            const float h = MeasureRow(r, s.rowGap) + (s32(r) == top ? 0 : s.rowGap);
            // The small allowance keeps a page that fills the height exactly from losing a row to
            // rounding.
            if (sum + h > content.h + 0.00001f) break;
            sum += h;
            ++n;
        }
        // A row taller than the whole list still makes a page of one, so scrolling can reach each
        // row.
        const u32 p = std::max(n, 1u);
        if (p != page) {
            page = p;
            if (const u32 bar = Bar()) CtlScrollSetPage(bar, page);
        }
    }

    // Counts forward from top, measuring rows as it goes. A header is counted first, and if it
    // does not fit nothing is visible. Without a gap, rows of 20 in a height of 60 give 3; a
    // fourth would need 80, beyond the quarter unit allowed.
    u32 ComputeVisible(const CtlListStyle& s) {
        float sum = 0;
        u32 n = 0;
        u32 r = u32(top);
        if (Header() && Count()) {
            const float h = MeasureRow(0, s.rowGap);
            if (h > content.h + 0.25f) return visible = 0;
            sum = h, n = 1, r = u32(top) + 1;
        }
        for (bool first = true; r < Count(); ++r, first = false) {
            const float h = MeasureRow(r, s.rowGap) + (first && !n ? 0 : s.rowGap);
            if (sum + h > content.h + 0.25f) break;
            sum += h;
            ++n;
        }
        return visible = n;
    }

    // Ten rows including a header, with a page of 4, give 5: from there rows 6 to 9 are shown, the
    // last four.
    s32 MaxTop() const {
        const s32 m = s32(Count()) - s32(page) - (Header() ? 1 : 0);
        return std::max(m, 0);
    }
    // All scrolling goes through here, so callers may pass positions past either end. Nothing is
    // redrawn when the clamped position is the current one.
    void SetTop(s32 t) {
        t = std::clamp(t, 0, MaxTop());
        if (t == top) return;
        top = t;
        Dirty();
        // A list that stacks from the bottom runs against its bar: with ten rows and a page of 4,
        // top 0 puts the bar at 6.
        if (const u32 bar = Bar()) CtlScrollSetPos(bar, Reversed() ? s32(Count()) - s32(page) - t : t);
    }
    void SetRange() {
        if (const u32 bar = Bar())
            CtlScrollSetRange(bar, 0, std::max(0, s32(Count()) - 1 - (Header() ? 1 : 0)));
        if (Reversed())
            if (const u32 bar = Bar()) CtlScrollSetPos(bar, s32(Count()) - s32(page) - top);
    }
    // Needs a current visible count and does nothing when that is 0. With top 0 and 4 rows
    // visible, row 6 gives top 3, which makes it the last row shown.
    void ScrollIntoView(s32 r) {
        if (visible == 0) return;
        if (r < top) SetTop(r);
        else if (r >= top + s32(visible)) SetTop(r + 1 - s32(visible));
    }
    // Takes -1 for no selection and turns a row that cannot be chosen into -1. With notify set the
    // parent is told even if nothing changed, and it may destroy the frame while handling that, so
    // callers test the frame before they go on.
    void Select(s32 r, bool notify) {
        if (FrameTestStyle(frame, CTL_LIST_NO_SELECTION)) return;
        KV_ASSERTM(r == -1 || (r >= 0 && u32(r) < Count()), "CtlList: selecting a row that does not exist");
        if (r != selection) {
            // Both the old and the new row are measured again, so a row may have another size
            // while it is selected.
            RemeasureRow(selection);
            if (r >= 0 && !Choosable(r)) r = -1;
            selection = r;
            if (r >= 0) {
                ScrollIntoView(r);
                RemeasureRow(r);
            }
            FrameClearContent(frame);
        }
        if (notify) FrameNotifyParent(frame, CTL_LIST_NOTIFY_SELECTED, uintptr_t(selection), 0);
    }

    Cell* NewCell(const CtlListCellDesc& d) {
        Cell* c = new (MemAlloc(sizeof(Cell), MEM_ZERO, "CtlList", __LINE__)) Cell;
        // Only stores the text; Add sends the request once the row is in the list.
        Fill(c, d, true, false);
        return c;
    }
    // A text the text system holds already is decoded at once, within the
    // request: a new row's cells ask only once the row is in the list, where
    // the answer finds them (the answer to a row not yet added was lost and
    // the cell stayed blank for good).
    void Fill(Cell* c, const CtlListCellDesc& d, bool fresh, bool request = true) {
        // Replaced as a whole, not merged: a later fill without the color bit sends the text back
        // to the draw messages.
        c->flags = d.flags;
        if (d.flags & CTL_LIST_CELL_DATA) c->data = d.data;
        if (d.flags & CTL_LIST_CELL_VALUE) c->value = d.value;
        if (d.flags & CTL_LIST_CELL_COLOR) c->color = d.color, c->styleFlags = d.styleFlags;
        if (d.flags & CTL_LIST_CELL_BYTES) {
            KV_ASSERTM(d.bytes || !d.byteCount, "CtlList: no bytes");
            // Only a new cell sets its size. A later fill may be shorter but not longer: 4 bytes
            // written to a cell of 8 replace the first 4 and leave the rest.
            KV_ASSERTM(fresh || d.byteCount <= c->bytes.Count(), "CtlList: more bytes than the cell holds");
            if (fresh) c->bytes.SetCount(d.byteCount);
            if (d.byteCount) std::memcpy(c->bytes.Ptr(), d.bytes, d.byteCount);
        }
        if (d.flags & CTL_LIST_CELL_ICONS) {
            KV_ASSERTM(d.icons || !d.iconCount, "CtlList: no icons");
            KV_ASSERTM(fresh || d.iconCount <= c->icons.Count(), "CtlList: more icons than the cell holds");
            if (fresh) c->icons.SetCount(d.iconCount);
            for (u32 i = 0; i < d.iconCount; ++i) c->icons[i] = d.icons[i];
        }
        if ((d.flags & CTL_LIST_CELL_TEXT) && d.text) {
            c->text.SetSource(d.text);
            // The new tag makes an answer still on its way for the old text match nothing. It has
            // to be set before the request, which may be answered within the call.
            c->tag = s_nextTag++;
            c->state &= ~STATE_MEASURED;
            if (request && c->HasText()) CtlRequestDecode(frame, c->text, c->tag);
            FrameInvalidateLayout(frame);
        }
    }

    // Takes an array with one description for each column. Only the first one's insert flag and
    // row decide the place; without the flag the row goes to the end.
    void Add(const CtlListCellDesc* d) {
        s32 at = s32(Count());
        if (d[0].flags & CTL_LIST_CELL_INSERT) at = std::clamp(d[0].row, 0, s32(Count()));
        KV_ASSERTM(!(Header() && at == 0 && Count()), "CtlList: inserting before the header");
        Row* row = new (MemAlloc(sizeof(Row), 0, "CtlList", __LINE__)) Row(16);
        for (u32 i = 0; i < columns.Count(); ++i) row->Add(NewCell(d[i]));
        rows.SetCount(Count() + 1);
        // Moved from the end down, so that no pointer is overwritten before it has been copied.
        for (s32 i = s32(Count()) - 1; i > at; --i) rows[u32(i)] = rows[u32(i - 1)];
        rows[u32(at)] = row;
        // Row numbers have shifted, so the remembered cell is dropped without a leave notice.
        hover = {-1, -1};
        // The selection stays on the same row: inserting at 2 with row 3 selected makes it 4, and
        // inserting at the selected row itself also pushes it down.
        if (selection >= at && selection >= 0) ++selection;
        for (Cell* c : *row)
            if (c->HasText()) CtlRequestDecode(frame, c->text, c->tag);
        FrameQueueLayout(frame);
        FrameInvalidateLayout(frame);
        Dirty();
        SetRange();
    }

    // Decides whether the parent hears of a removal: rows without a value or bytes go without a
    // notice.
    bool HasPayload(u32 r) const {
        for (const Cell* c : *rows[r])
            if (c->value || c->bytes.Count()) return true;
        return false;
    }

    void RemoveAt(u32 r) {
        FreeRow(rows[r]);
        for (u32 i = r; i + 1 < Count(); ++i) rows[i] = rows[i + 1];
        rows.Truncate(Count() - 1);
    }

    void Remove(s32 r) {
        // -1 stands for the selected row; with no selection it stays -1 and the range test below
        // ends the call.
        if (r == -1) r = selection;
        KV_ASSERTM(!(Header() && r == 0), "CtlList: removing the header");
        if (r < 0 || u32(r) >= Count()) return;
        if (HasPayload(u32(r))) {
            FrameNotifyParent(frame, CTL_LIST_NOTIFY_REMOVING, uintptr_t(r), 0);
            // The parent may have destroyed the frame or removed rows during the notice, so both
            // are tested again.
            if (!FrameIsValid(frame) || u32(r) >= Count()) return;
        }
        const bool wasLast = u32(r) == Count() - 1;
        RemoveAt(u32(r));
        hover = {-1, -1};
        visible = 0;
        // Clamps top to the shorter list: with nine of ten rows left and a page of 4, top 6
        // becomes 5.
        SetTop(top);
        if (selection > r) {
            --selection;
        } else if (selection == r) {
            // The removed row's number must not look selected still, or Select would take its
            // successor for no change.
            selection = -1;
            s32 found = -1;
            // Tries the row that moved into the gap first, then the earlier ones, then the later
            // ones. Removing row 2 of five tries 2 (the old 3), 1, 0 and then 3. If none can be
            // chosen, the parent is told -1.
            for (s32 i = wasLast ? r - 1 : r; i >= 0 && found < 0; --i)
                if (Choosable(i) && !(Header() && i == 0)) found = i;
            for (s32 i = r + 1; found < 0 && i < s32(Count()); ++i)
                if (Choosable(i)) found = i;
            Select(found, true);
            if (!FrameIsValid(frame)) return;
        }
        FrameQueueLayout(frame);
        FrameInvalidateLayout(frame);
        Dirty();
        SetRange();
    }

    void Clear() {
        const u32 keep = Header() && Count() ? 1 : 0;
        // Goes from the last row down, so the row numbers in the notices are still right. The
        // header stays.
        while (Count() > keep) {
            const u32 r = Count() - 1;
            if (HasPayload(r)) {
                FrameNotifyParent(frame, CTL_LIST_NOTIFY_REMOVING, r, 0);
                if (!FrameIsValid(frame)) return;
            }
            // The count is tested again because the parent may have removed rows during the
            // notice.
            if (r < Count()) RemoveAt(r);
        }
        selection = -1;
        hover = {-1, -1};
        visible = 0;
        // Reset before ComputePage, which reads top.
        top = 0;
        RemeasureAll();
        FrameQueueLayout(frame);
        FrameInvalidateLayout(frame);
        FrameClearContent(frame);
        if (const u32 bar = Bar()) CtlScrollSetRange(bar, 0, 0);
        ComputePage(Style());
    }

    // The cell's rectangle in the list, from its last drawn position.
    bool Hit(float x, float y, CtlListCellRef* out) {
        *out = {-1, -1};
        // The visible count is worked out afresh, but the positions are those of the last text
        // paint.
        const CtlListStyle s = Style();
        ComputeVisible(s);
        if (visible == 0) return false;
        KV_ASSERTM(u32(top) + visible <= Count(), "Field out of bounds");
        auto test = [&](u32 r) {
            const Row& row = *rows[r];
            for (u32 i = 0; i < row.Count(); ++i) {
                const Cell* c = row[i];
                // The upper bounds are exclusive, so neighbouring cells never both match. A point
                // in a column gap hits nothing.
                if (x >= c->pos.x && x < c->pos.x + ColumnWidth(i) && y >= c->pos.y && y < c->pos.y + c->pitch) {
                    *out = {s32(r), s32(i)};
                    return true;
                }
            }
            return false;
        };
        u32 n = visible;
        u32 r = u32(top);
        // The header is drawn whatever top is, so it is tested on its own and taken off the count.
        if (Header()) {
            if (test(0)) return true;
            --n;
            r = u32(top) + 1;
        }
        for (; n && r < Count(); ++r, --n)
            if (test(r)) return true;
        return false;
    }

    // Notices carry points in the parent's coordinates, while mouse messages arrive in the list's.
    FrPointF ToParent(float x, float y) const {
        FrPointF p{};
        FrameMapPoint(&p, frame, {x, y}, FrameGetParent(frame));
        return p;
    }

    void Layout(const FrSizeMsg* m);
    void Paint(const FrPaintInfo* p);
    FrSizeF Measure(FrSizeF available);
    void DrawRow(u32 r, float offset, float height, const CtlListStyle& s);
    void OnMouseDown(const FrMouseMsg* m);
    void OnHover(const CtlListCellRef& cell, float x, float y);
    void OnKey(u32 key);
    void OnBar(u32 code, uintptr_t wparam);
    void OnControl(u32 code, uintptr_t wparam, uintptr_t out);
};

// Leaves drawing and measuring of each cell to the parent. An unanswered measure notice counts as
// size 0, 0. MeasureRow caches the answer like any other, so a parent whose cells change size has
// to send CTL_LIST_MSG_REMEASURE.
class CListControlOwnerDraw : public CListControl {
public:
    using CListControl::CListControl;
    void DrawCell(FrRectF rect, s32 column, s32 row, Cell*) override {
        CtlListDraw d{row, column, rect, {0, 0}, nullptr};
        FrameNotifyParent(frame, CTL_LIST_NOTIFY_DRAW_CELL, reinterpret_cast<uintptr_t>(&d), 0);
    }
    FrSizeF MeasureCell(s32 column, s32 row, FrSizeF available, Cell*) override {
        FrSizeF out{0, 0};
        CtlListMeasure m{row, column, available.w, available.h, &out};
        FrameNotifyParent(frame, CTL_LIST_NOTIFY_MEASURE_CELL, reinterpret_cast<uintptr_t>(&m), 0);
        return out;
    }
};

FrSizeF CListControl::MeasureCell(s32, s32, FrSizeF available, Cell* c) {
    if (!c->Decoded()) return {0, 3};
    const float line = FrameGetTextHeight(frame);
    // Each icon is a square of one text line, set before the text. Two icons at a line height of
    // 16 take 32, which leaves 68 of a cell 100 wide for the text.
    const float indent = float(c->icons.Count()) * line;
    const u32 flags = (c->data & CTL_LIST_DATA_SINGLE_LINE) ? u32(FR_TEXT_SINGLE_LINE) : 0u;
    FrSizeF s = FrameMeasureText(frame, c->text.Shown(), ~0u, {0, 0, std::max(0.0f, available.w - indent), available.h},
                                 flags, -1, 0);
    s.w += indent;
    s.h = std::max(s.h, line);
    return s;
}

// The rectangle is in the list's coordinates here: the cell's models go
// straight to the list's layers rather than being moved after.
void CListControl::DrawCell(FrRectF r, s32, s32 row, Cell* c) {
    if (!c->Decoded()) {
        CtlAddColorQuad(frame, {r.x0, r.y0 + 1, r.x1, r.y0 + 2}, 0xFF000000, kTextLayer);
        return;
    }
    const float line = FrameGetTextHeight(frame);
    const float indent = float(c->icons.Count()) * line;
    const u32 flags = (c->data & CTL_LIST_DATA_SINGLE_LINE) ? u32(FR_TEXT_SINGLE_LINE) : 0u;
    const FrRectF text{r.x0 + indent, r.y0, r.x1, r.y1};
    // A cell with its own color is drawn directly. Any other goes out as a message to the list
    // itself, so a handler above can draw it differently; otherwise OnControl adds the plain text.
    if (c->flags & CTL_LIST_CELL_COLOR) {
        FrameAddText(frame, c->text.Shown(), ~0u, text, flags, -1, c->styleFlags, c->color, nullptr, kTextLayer);
    } else {
        // Selected is tested before disabled, so it wins where both hold.
        const u32 code = row == selection ? CTL_LIST_MSG_DRAW_SELECTED
                         : !c->Choosable() ? CTL_LIST_MSG_DRAW_DISABLED
                                           : CTL_LIST_MSG_DRAW_TEXT;
        FrameSendRectMessage(frame, code, c->text.Shown(), ~0u, text, flags, 0, 0, nullptr, nullptr);
        if (!FrameIsValid(frame)) return;
    }
    if (!images) return;
    float x = r.x0;
    for (u32 icon : c->icons) {
        // An icon that would cross the right edge is left out, and so are those after it.
        if (x + line > r.x1) break;
        FrameAddImage(frame, {x, r.y1 - line, x + line, r.y1}, images, icon, kTextLayer, nullptr);
        x += line;
    }
}

void CListControl::Layout(const FrSizeMsg* m) {
    bool remeasure = false;
    if (m->clientWidth != stored.w || m->clientHeight != stored.h) remeasure = true, RemeasureAll();
    stored = {m->clientWidth, m->clientHeight};
    const CtlListStyle s = Style();
    const float cols = float(columns.Count());
    content = {stored.w - (cols * s.columnGap + s.left + s.right), stored.h - (s.bottom + s.top)};
    content.w = std::max(0.0f, content.w);
    // Measured first as if there were no bar, since the page decides whether one is needed.
    ComputePage(s);
    const u32 bar = Bar();
    const bool shown = bar && (FrameTestStyle(frame, CTL_LIST_BAR_ALWAYS) || CtlScrollIsNeeded(bar));
    reserve = 0;
    if (bar) {
        FrameShow(bar, shown);
        if (shown) {
            const FrSizeF bs = FrameMeasure(bar, stored);
            reserve = bs.w + 0.25f * FrameGetTextHeight(frame);
            const float x = FrameTestStyle(frame, CTL_LIST_BAR_LEFT) ? 0 : stored.w - bs.w;
            FrameSetRect(bar, {x, 0}, {bs.w, stored.h});
            // The bar narrows the columns, which can wrap texts onto more lines, so all cells are
            // measured and the page counted a second time.
            content.w = std::max(0.0f, content.w - reserve);
            remeasure = true;
            RemeasureAll();
            ComputePage(s);
        }
    }
    const s32 t = top;
    // An impossible value makes SetTop see a change, so it clamps the old position to the new page
    // and redraws.
    top = -1;
    SetTop(t);
    if (top == -1) top = 0;
    if (bar) CtlScrollSetPos(bar, Reversed() ? s32(Count()) - s32(page) - top : top);
    visible = 0;
    if (remeasure) FrameClearContent(frame);
}

// The size the list would like: the widest row and the height of as many rows from row 0 as fit.
// It calls MeasureCell directly and leaves the cache alone, because the width offered here need
// not be the one Layout settles on. Three rows of 20 with a gap of 5 and top 0 give 20 + 25 + 25 =
// 70, plus margins.
FrSizeF CListControl::Measure(FrSizeF available) {
    const CtlListStyle s = Style();
    const float gaps = float(columns.Count() ? columns.Count() - 1 : 0) * s.columnGap;
    const float aw = available.w - (s.left + s.right) - gaps, ah = available.h - (s.bottom + s.top);
    float widest = 0, total = 0;
    const u32 skip = u32(top) + (Header() ? 1 : 0);
    for (u32 r = 0; r < Count(); ++r) {
        const Row& row = *rows[r];
        float w = 0, h = 0;
        for (u32 i = 0; i < row.Count(); ++i) {
            const FrSizeF cs = MeasureCell(s32(i), s32(r), {columns[i] * aw, ah}, row[i]);
            w += cs.w, h = std::max(h, cs.h);
        }
        if (r != skip) h += s.rowGap;
        if (total + h > ah + 0.00001f) break;
        total += h;
        widest = std::max(widest, w);
    }
    return {widest + s.left + s.right + gaps, total + s.bottom + s.top};
}

void CListControl::DrawRow(u32 r, float offset, float height, const CtlListStyle& s) {
    // y counts from the bottom edge. With a content height of 100 and no margin, a first row 20
    // high lies at y 80 and the next at 60; stacked from the bottom they lie at 0 and 20.
    const float y = Reversed() ? offset + s.bottom : content.h - offset - height + s.bottom;
    float x = s.left + (FrameTestStyle(frame, CTL_LIST_BAR_LEFT) ? reserve : 0);
    Row& row = *rows[r];
    for (u32 i = 0; i < row.Count() && FrameIsValid(frame); ++i) {
        Cell* c = row[i];
        FrPointF at{};
        FrameSnapPoint(&at, {x, y});
        // Kept for Hit, the hover offsets and the selection mark.
        c->pos = at;
        const float w = ColumnWidth(i);
        DrawCell({at.x, at.y, at.x + w, at.y + height}, s32(i), s32(r), c);
        // Advances from the unsnapped x, so snapping errors do not add up over the columns.
        x += w + s.columnGap;
    }
}

void CListControl::Paint(const FrPaintInfo* p) {
    const CtlListStyle s = Style();
    ComputeVisible(s);
    // Only the text layer and layer 4, which holds the selection mark, have anything to draw.
    if (!(p->layers & ((1u << kTextLayer) | (1u << 4)))) return;
    float offset = 0;
    u32 n = visible;
    u32 r = u32(top);
    if (Header() && n) {
        const float h = MeasureRow(0, s.rowGap);
        if (p->layers & (1u << kTextLayer)) DrawRow(0, 0, h, s);
        offset = h;
        --n;
        r = u32(top) + 1;
    }
    for (bool first = true; n && r < Count() && FrameIsValid(frame); ++r, --n, first = false) {
        const float h = MeasureRow(r, s.rowGap);
        if (!first) offset += s.rowGap;
        if (p->layers & (1u << kTextLayer)) DrawRow(r, offset, h, s);
        const Cell* c = (*rows[r])[0];
        const float y = Reversed() ? offset + s.bottom : content.h - offset - h + s.bottom;
        // The mark spans the content width. When layer 4 is painted without the text layer, x
        // comes from the position the last text paint stored.
        if (s32(r) == selection && (p->layers & (1u << 4)))
            FrameSendUpdate(frame, 1, 0, {c->pos.x, y, c->pos.x + content.w, y + h}, 4, 0);
        offset += h;
    }
}

void CListControl::OnHover(const CtlListCellRef& cell, float x, float y) {
    // Moving within one cell raises nothing; the parent hears only of changes, first the leave and
    // then the enter.
    if (cell.row == hover.row && cell.column == hover.column) return;
    auto raise = [&](const CtlListCellRef& at, u32 code) {
        const Cell* c = At(at.row, at.column);
        if (!c) return;
        const FrPointF p = ToParent(x, y);
        CtlListHover h{at.row, at.column, c->value, p.x, p.y, x - c->pos.x, y - c->pos.y};
        FrameNotifyParent(frame, code, reinterpret_cast<uintptr_t>(&h), 0);
    };
    const CtlListCellRef old = hover;
    // Set before the notices, so a move handled during one of them compares against the new cell.
    // Row or column -1 finds no cell and raises nothing.
    hover = cell;
    raise(old, CTL_LIST_NOTIFY_LEAVE);
    if (FrameIsValid(frame)) raise(cell, CTL_LIST_NOTIFY_ENTER);
}

void CListControl::OnMouseDown(const FrMouseMsg* m) {
    CtlListCellRef hit;
    if (!Hit(m->x, m->y, &hit)) return;
    Cell* c = At(hit.row, hit.column);
    if (!c || !Choosable(hit.row)) return;
    Select(hit.row, true);
    if (!FrameIsValid(frame)) return;
    const FrPointF p = ToParent(m->x, m->y);
    // The second click of button 0 is reported as a double click instead of a press, after the row
    // has been selected.
    if (m->button == 0 && (m->doubleClick & 1)) {
        CtlListDouble d{hit.row, hit.column, p.x, p.y};
        FrameNotifyParent(frame, CTL_LIST_NOTIFY_DOUBLE, reinterpret_cast<uintptr_t>(&d), 0);
    } else if (m->pressed == 1) {
        CtlListPress r{hit.row, hit.column, c->value, p.x, p.y, m->x - c->pos.x, m->y - c->pos.y,
                       ColumnWidth(u32(hit.column)), c->pitch, m->pressed, m->modifiers};
        FrameNotifyParent(frame, CTL_LIST_NOTIFY_PRESS, reinterpret_cast<uintptr_t>(&r), 0);
    }
}

void CListControl::OnKey(u32 key) {
    s32 r = selection;
    if (key == 28 || key == 30) {
        // With no selection the search starts at row 0, and the backward one below at the last
        // row. Rows that cannot be chosen are skipped.
        for (s32 i = selection + 1; i < s32(Count()); ++i)
            if (Choosable(i)) {
                r = i;
                break;
            }
    } else if (key == 29 || key == 31) {
        for (s32 i = selection < 0 ? s32(Count()) - 1 : selection - 1; i >= 0; --i)
            if (Choosable(i)) {
                r = i;
                break;
            }
    }
    // Also reached when no other row was found; the parent then gets the unchanged selection
    // again.
    Select(r, true);
}

void CListControl::OnBar(u32 code, uintptr_t wparam) {
    // Turns the bar's direction round for a list that stacks from the bottom.
    const s32 d = Reversed() ? -1 : 1;
    const s32 v = s32(visible);
    s32 t = top;
    switch (code) {
        case CTL_SCROLL_NOTIFY_STEP_FWD: t = top + d; break;
        case CTL_SCROLL_NOTIFY_STEP_BACK: t = top - d; break;
        case CTL_SCROLL_NOTIFY_PAGE_FWD: t = top + d * (v - 1); break;
        case CTL_SCROLL_NOTIFY_PAGE_BACK: t = top - d * (v + 1); break;
        case CTL_SCROLL_NOTIFY_GOTO: t = Reversed() ? s32(Count()) - v - s32(wparam) : s32(wparam); break;
        default: return;
    }
    SetTop(t);
}

void CListControl::OnControl(u32 code, uintptr_t wparam, uintptr_t out) {
    switch (code) {
        case CTL_LIST_MSG_ADD: Add(reinterpret_cast<const CtlListCellDesc*>(wparam)); break;
        case CTL_LIST_MSG_CLEAR: Clear(); break;
        case CTL_LIST_MSG_REMOVE: Remove(s32(wparam)); break;
        case CTL_LIST_MSG_REMEASURE: {
            const auto* ref = reinterpret_cast<const CtlListCellRef*>(wparam);
            for (u32 r = 0; r < Count(); ++r) {
                // -1 in the row or the column means all of them.
                if (ref->row != -1 && s32(r) != ref->row) continue;
                Row& row = *rows[r];
                for (u32 i = 0; i < row.Count(); ++i)
                    if (ref->column == -1 || columns.Count() == 1 || s32(i) == ref->column)
                        row[i]->state &= ~STATE_MEASURED;
            }
            FrameClearContent(frame);
            break;
        }
        case CTL_LIST_MSG_FIND: {
            auto* d = reinterpret_cast<CtlListCellDesc*>(wparam);
            // Stays -1 unless a row matches every field flagged in the description; the first such
            // row wins and the header is never looked at.
            d->row = -1;
            for (u32 r = Header() ? 1 : 0; r < Count(); ++r) {
                const Cell* c = At(s32(r), d->column);
                if (!c) continue;
                if ((d->flags & CTL_LIST_CELL_DATA) && c->data != d->data) continue;
                if ((d->flags & CTL_LIST_CELL_VALUE) && c->value != d->value) continue;
                if ((d->flags & CTL_LIST_CELL_COLOR) && (c->color != d->color || c->styleFlags != d->styleFlags))
                    continue;
                // A text that is not decoded yet matches nothing.
                if ((d->flags & CTL_LIST_CELL_TEXT) &&
                    (!c->Decoded() || !d->text || std::u16string_view(c->text.text.Ptr()) != d->text))
                    continue;
                // Icons and bytes are compared only as far as the description goes: bytes 1 2
                // match a cell that holds 1 2 3 4.
                if ((d->flags & CTL_LIST_CELL_ICONS) &&
                    (d->iconCount > c->icons.Count() ||
                     std::memcmp(c->icons.Ptr(), d->icons, d->iconCount * sizeof(u32)) != 0))
                    continue;
                if ((d->flags & CTL_LIST_CELL_BYTES) &&
                    (d->byteCount > c->bytes.Count() || std::memcmp(c->bytes.Ptr(), d->bytes, d->byteCount) != 0))
                    continue;
                d->row = s32(r);
                break;
            }
            break;
        }
        case CTL_LIST_MSG_HIT_TEST: {
            auto* h = reinterpret_cast<CtlListHit*>(wparam);
            CtlListCellRef ref;
            Hit(h->x, h->y, &ref);
            h->row = ref.row, h->column = ref.column;
            break;
        }
        case CTL_LIST_MSG_GET_CELL: {
            auto* d = reinterpret_cast<CtlListCellDesc*>(wparam);
            // -1 asks for the selected row; a cell that does not exist is answered with row -1.
            const s32 row = d->row == -1 ? selection : d->row;
            const Cell* c = At(row, d->column);
            if (!c) {
                d->row = -1;
                break;
            }
            if ((d->flags & CTL_LIST_CELL_TEXT) && d->text && d->textLength) {
                const char16_t* s = c->Decoded() ? c->text.Shown() : u"";
                u32 n = 0;
                // textLength counts the terminator: a buffer of 5 gets at most 4 characters. A
                // text still awaited comes back empty.
                for (; s[n] && n + 1 < d->textLength; ++n) d->text[n] = s[n];
                d->text[n] = 0;
            }
            if (d->flags & CTL_LIST_CELL_DATA) d->data = c->data;
            if (d->flags & CTL_LIST_CELL_ICONS) {
                KV_ASSERTM(d->icons, "CtlList: no icon buffer");
                // The count goes in as the buffer's capacity and comes out as the number copied;
                // the bytes below work the same way.
                d->iconCount = std::min(d->iconCount, c->icons.Count());
                for (u32 i = 0; i < d->iconCount; ++i) d->icons[i] = c->icons[i];
            }
            if (d->flags & CTL_LIST_CELL_BYTES) {
                KV_ASSERTM(d->bytes, "CtlList: no byte buffer");
                d->byteCount = std::min(d->byteCount, c->bytes.Count());
                if (d->byteCount) std::memcpy(d->bytes, c->bytes.Ptr(), d->byteCount);
            }
            if (d->flags & CTL_LIST_CELL_VALUE) d->value = c->value;
            if (d->flags & CTL_LIST_CELL_COLOR) d->color = c->color, d->styleFlags = c->styleFlags;
            break;
        }
        case CTL_LIST_MSG_GET_COUNT: *reinterpret_cast<u32*>(out) = Count(); break;
        case CTL_LIST_MSG_GET_TOP: *reinterpret_cast<s32*>(out) = top; break;
        case CTL_LIST_MSG_GET_SELECTION: *reinterpret_cast<s32*>(out) = selection; break;
        case CTL_LIST_MSG_ACTIVATE:
        case CTL_LIST_MSG_ACTIVATE_ALT: {
            const auto* a = reinterpret_cast<const CtlListActivate*>(wparam);
            const s32 row = a->row == -1 ? selection : a->row;
            if (row < 0 || u32(row) >= Count()) break;
            const FrPointF p = ToParent(a->x, a->y);
            CtlListActivate n{row, 0, p.x, p.y};
            FrameNotifyParent(frame, code == CTL_LIST_MSG_ACTIVATE ? CTL_LIST_NOTIFY_ACTIVATE : CTL_LIST_NOTIFY_ACTIVATE_ALT,
                              reinterpret_cast<uintptr_t>(&n), 0);
            break;
        }
        case CTL_LIST_MSG_MOVE: {
            const auto* mv = reinterpret_cast<const CtlListMove*>(wparam);
            KV_ASSERTM(mv->from >= 0 && u32(mv->from) < Count() && mv->to >= 0 && u32(mv->to) < Count(),
                       "CtlList: moving a row that does not exist");
            KV_ASSERTM(!(Header() && (mv->from == 0 || mv->to == 0)), "CtlList: moving the header");
            // Moving row 1 to 3 shifts rows 2 and 3 up by one. The selection follows its row: 1
            // becomes 3, 3 becomes 2, and anything outside that span stays.
            Row* moved = rows[u32(mv->from)];
            if (mv->from < mv->to)
                for (s32 i = mv->from; i < mv->to; ++i) rows[u32(i)] = rows[u32(i + 1)];
            else
                for (s32 i = mv->from; i > mv->to; --i) rows[u32(i)] = rows[u32(i - 1)];
            rows[u32(mv->to)] = moved;
            if (selection == mv->from) selection = mv->to;
            else if (mv->from < selection && selection <= mv->to) --selection;
            else if (mv->to <= selection && selection < mv->from) ++selection;
            hover = {-1, -1};
            Dirty();
            break;
        }
        case CTL_LIST_MSG_SET_IMAGES:
            if (images) HandleClose(images);
            // The list owns this duplicate and closes it on the next change or at its end; the
            // caller keeps its own handle.
            images = wparam ? HandleDuplicate(reinterpret_cast<HHandle>(wparam)) : nullptr;
            FrameClearContent(frame);
            break;
        case CTL_LIST_MSG_SET_CELL: {
            const auto* d = reinterpret_cast<const CtlListCellDesc*>(wparam);
            Cell* c = At(d->row, d->column);
            KV_ASSERTM(c, "CtlList: setting a cell that does not exist");
            Fill(c, *d, false);
            c->state &= ~STATE_MEASURED;
            FrameClearContent(frame);
            break;
        }
        case CTL_LIST_MSG_SCROLL_TO:
            // The row must exist, but it need not end up first: SetTop still stops at the last
            // page.
            KV_ASSERTM(s32(wparam) >= 0 && u32(wparam) < Count(), "CtlList: scrolling to a row that does not exist");
            SetTop(s32(wparam));
            break;
        case CTL_LIST_MSG_PUSH_BAR_PROC:
            KV_ASSERTM(Bar(), "CtlList: no scroll bar");
            FramePushHandler(Bar(), reinterpret_cast<FrProc>(wparam), 0);
            break;
        // Unlike a click or a key, this does not notify the parent.
        case CTL_LIST_MSG_SELECT: Select(s32(wparam), false); break;
        // The plain drawing of DrawCell's three messages, the same for all when no handler above
        // has taken them.
        case CTL_LIST_MSG_DRAW_TEXT:
        case CTL_LIST_MSG_DRAW_DISABLED:
        case CTL_LIST_MSG_DRAW_SELECTED: FrameAddTextRecord(frame, reinterpret_cast<const FrTextDrawMsg*>(wparam)); break;
        default: break;
    }
}

CListControl* List(const FrMsgInfo* info) {
    KV_ASSERTM(info->data && *info->data, "CtlList: no list object");
    return reinterpret_cast<CListControl*>(*info->data);
}

// The object goes into the data word before the bar and the header are made. A header text may be
// answered within its request, and FrMsgTextReady then already needs the object.
void Attach(const FrMsgInfo* info, uintptr_t wparam) {
    const u32 frame = info->frameId;
    KV_ASSERTM(*info->data == 0, "CtlList: second attach");
    KV_ASSERTM(!(FrameTestStyle(frame, CTL_LIST_HEADER) && FrameTestStyle(frame, CTL_LIST_FROM_BOTTOM)),
               "CtlList: a header in a list that stacks from the bottom");
    CListControl* l;
    if (FrameTestStyle(frame, CTL_LIST_OWNER_DRAW))
        l = new (MemAlloc(sizeof(CListControlOwnerDraw), 0, "CtlList", __LINE__)) CListControlOwnerDraw(frame);
    else
        l = new (MemAlloc(sizeof(CListControl), 0, "CtlList", __LINE__)) CListControl(frame);
    *info->data = reinterpret_cast<uintptr_t>(l);
    FrameSetMouseFlags(frame, 0x24, 0);
    FrameRegisterNotify(frame, FrMsgFontsChanged);
    // The first child, with id 0, which Bar and the child notices rely on. It exists before the
    // header row because Add sets its range.
    FrameCreate(frame, 0, 0, CtlScrollProc, 0, nullptr);
    const auto* create = wparam ? *reinterpret_cast<const CtlListCreate* const*>(wparam) : nullptr;
    if (create) {
        KV_ASSERTM(create->columns != 0, "CtlList: no columns");
        // The caller gives a fraction for every column but the last, which takes what remains: 0.2
        // and 0.3 for three columns leave 0.5.
        float left = 1;
        for (u32 i = 0; i + 1 < create->columns; ++i) {
            const float f = create->fractions[i];
            KV_ASSERTM(f >= 0 && f <= left + 1e-6f, "CtlList: a column fraction beyond what remains");
            l->columns.Add(f);
            left -= f;
        }
        l->columns.Add(std::max(0.0f, left));
    } else {
        l->columns.Add(1.0f);
    }
    if (FrameTestStyle(frame, CTL_LIST_HEADER)) {
        KV_ASSERTM(create && create->header, "CtlList: a header without its cells");
        TArray<CtlListCellDesc> header{8};
        for (u32 i = 0; i < l->columns.Count(); ++i) {
            CtlListCellDesc d = create->header[i];
            // Without the flag the field is not the caller's to be used, so it is cleared before
            // the header's own bit goes in.
            if (!(d.flags & CTL_LIST_CELL_DATA)) d.data = 0, d.flags |= CTL_LIST_CELL_DATA;
            d.flags |= CTL_LIST_CELL_INSERT;
            d.row = 0;
            d.data |= CTL_LIST_DATA_NOT_CHOOSABLE;
            header.Add(d);
        }
        l->Add(header.Ptr());
    }
    l->ComputePage(l->Style());
}

}  // namespace ICtlList

using namespace ICtlList;

// Handlers act first and the message then goes on to FrameDefProc, unless the frame was destroyed
// on the way. The class query and the measure message return on their own.
u32 CtlListProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    const u32 frame = info->frameId;
    switch (info->code) {
        case FrMsgClassQuery: *reinterpret_cast<FrClassQuery*>(wparam)->outBase = CtlDefControlProc; return 0;
        case FrMsgAttach: Attach(info, wparam); break;
        case FrMsgCreate: {
            const CtlListStyle s = List(info)->Style();
            if (s.barProc && List(info)->Bar()) FramePushHandler(List(info)->Bar(), s.barProc, 0);
            break;
        }
        case FrMsgDetach: {
            CListControl* l = List(info);
            l->~CListControl();
            MemFree(l);
            *info->data = 0;
            break;
        }
        case FrMsgPaint: List(info)->Paint(reinterpret_cast<const FrPaintInfo*>(wparam)); break;
        case FrMsgKeyDown: List(info)->OnKey(reinterpret_cast<const FrKeyMsg*>(wparam)->key); break;
        case FrMsgMouseDown: List(info)->OnMouseDown(reinterpret_cast<const FrMouseMsg*>(wparam)); break;
        case FrMsgMouseHover:
            // A null record means the pointer has left the list.
            if (!wparam) List(info)->OnHover({-1, -1}, 0, 0);
            break;
        case FrMsgMouseMove: {
            const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
            // The hovered cell stays the same while a button is down.
            if (m->pressed) break;
            CtlListCellRef hit;
            List(info)->Hit(m->x, m->y, &hit);
            List(info)->OnHover(hit, m->x, m->y);
            break;
        }
        case FrMsgMouseUp: {
            const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
            CListControl* l = List(info);
            // Reports the selected row wherever the pointer is, and only for buttons 0 and 2.
            if (l->selection < 0 || (m->button != 0 && m->button != 2)) break;
            const CtlListActivate a{l->selection, 0, m->x, m->y};
            // Sent to the list itself and not straight to the parent, so that a handler above can
            // take it.
            FrameSendMessage(frame, m->button == 0 ? CTL_LIST_MSG_ACTIVATE : CTL_LIST_MSG_ACTIVATE_ALT,
                             reinterpret_cast<uintptr_t>(&a), 0);
            break;
        }
        case FrMsgWheel: {
            CListControl* l = List(info);
            // The button field carries the wheel amount here. Only its sign counts: each message
            // scrolls one row.
            const s32 amount = s32(reinterpret_cast<const FrMouseMsg*>(wparam)->button);
            s32 step = amount > 0 ? -1 : 1;
            if (l->Reversed()) step = -step;
            l->SetTop(l->top + step);
            break;
        }
        case FrMsgDragFinished:
        case FrMsgDragMove:
        case FrMsgDrop:
        case FrMsgDragOver: {
            CListControl* l = List(info);
            const auto* d = reinterpret_cast<const FrDragMsg*>(wparam);
            CtlListCellRef hit;
            l->Hit(d->x, d->y, &hit);
            const Cell* c = l->At(hit.row, hit.column);
            const FrPointF p = l->ToParent(d->x, d->y);
            // The value is that of the row's first cell, while the offsets are from the cell under
            // the pointer. With no cell hit, row is -1 and value and offsets are 0.
            CtlListDrag n{hit.row, c ? l->At(hit.row, 0)->value : 0, p.x, p.y, c ? d->x - c->pos.x : 0,
                          c ? d->y - c->pos.y : 0};
            const u32 code = info->code == FrMsgDragFinished ? CTL_LIST_NOTIFY_DRAG_END
                             : info->code == FrMsgDragMove   ? CTL_LIST_NOTIFY_DRAG_MOVE
                             : info->code == FrMsgDrop       ? CTL_LIST_NOTIFY_DROP
                                                             : CTL_LIST_NOTIFY_DRAG_OVER;
            FrameNotifyParent(frame, code, reinterpret_cast<uintptr_t>(&n), 0);
            break;
        }
        case FrMsgChildNotify: {
            const auto* n = reinterpret_cast<const FrNotifyInfo*>(wparam);
            if (n->childId == 0) List(info)->OnBar(n->code, n->wparam);
            break;
        }
        case FrMsgSize: List(info)->Layout(reinterpret_cast<const FrSizeMsg*>(wparam)); break;
        case FrMsgMeasure: {
            // The default answer comes first and is then overwritten with the list's own size.
            const u32 r = FrameDefProc(info, wparam, lparam);
            const auto* m = reinterpret_cast<const FrMeasureMsg*>(wparam);
            *m->out = List(info)->Measure({m->availableWidth, m->availableHeight});
            return r;
        }
        case FrMsgFont: {
            CListControl* l = List(info);
            l->RemeasureAll();
            FrameQueueLayout(frame);
            FrameInvalidateLayout(frame);
            FrameClearContent(frame);
            break;
        }
        case FrMsgTextReady: {
            CListControl* l = List(info);
            const auto* t = reinterpret_cast<const FrTextReadyMsg*>(wparam);
            for (Row* r : l->rows)
                for (Cell* c : *r)
                    if (c->tag == t->index && c->HasText()) {
                        KV_ASSERTM(!c->Decoded(), "CtlList: a decoded text for a decoded cell");
                        c->text.Append(t->text);
                        c->state &= ~STATE_MEASURED;
                    }
            FrameInvalidateLayout(frame);
            FrameClearContent(frame);
            break;
        }
        case FrMsgFontsChanged: {
            CListControl* l = List(info);
            for (Row* r : l->rows)
                for (Cell* c : *r)
                    if (c->HasText()) {
                        c->text.DropDecoded();
                        // Drawn texts are dropped and asked for again; the new tag, set before the
                        // request, keeps an answer to the older one out.
                        c->tag = s_nextTag++;
                        c->state &= ~STATE_MEASURED;
                        CtlRequestDecode(frame, c->text, c->tag);
                    }
            break;
        }
        default:
            // The style query is left to FrameDefProc, so it can be answered further down.
            if (info->code >= FrMsgFirstControl && info->code < FrMsgUiBase && info->code != CTL_LIST_MSG_STYLE)
                List(info)->OnControl(info->code, wparam, lparam);
            break;
    }
    if (!FrameIsValid(frame)) return 0;
    return FrameDefProc(info, wparam, lparam);
}

void CtlListAddRow(u32 list, const CtlListCellDesc* cells) {
    FrameSendMessage(list, CTL_LIST_MSG_ADD, reinterpret_cast<uintptr_t>(cells), 0);
}

void CtlListRemoveRow(u32 list, s32 row) {
    // A row of -1 survives the casts there and back, and removes the selected row.
    FrameSendMessage(list, CTL_LIST_MSG_REMOVE, uintptr_t(row), 0);
}

u32 CtlListGetCount(u32 list) {
    u32 n = 0;
    FrameSendMessage(list, CTL_LIST_MSG_GET_COUNT, 0, reinterpret_cast<uintptr_t>(&n));
    return n;
}

s32 CtlListGetSelection(u32 list) {
    // Remains the answer if no list handles the message.
    s32 v = -1;
    FrameSendMessage(list, CTL_LIST_MSG_GET_SELECTION, 0, reinterpret_cast<uintptr_t>(&v));
    return v;
}

s32 CtlListGetTop(u32 list) {
    s32 v = 0;
    FrameSendMessage(list, CTL_LIST_MSG_GET_TOP, 0, reinterpret_cast<uintptr_t>(&v));
    return v;
}

void CtlListSelect(u32 list, s32 row) {
    FrameSendMessage(list, CTL_LIST_MSG_SELECT, uintptr_t(row), 0);
}

void CtlListHitTest(u32 list, float x, float y, s32* row, s32* column) {
    CtlListHit h{x, y, -1, -1};
    FrameSendMessage(list, CTL_LIST_MSG_HIT_TEST, reinterpret_cast<uintptr_t>(&h), 0);
    *row = h.row, *column = h.column;
}
