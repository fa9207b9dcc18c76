/*
 * Draws the two windows of an input method editor: the reading window, which paints its strings
 * itself, and the candidate window, built from child frames for rows, page buttons, a scroll bar
 * and a counter. Each takes its content from a CTL_IME_MSG_SET record of header words followed by
 * packed strings, which CtlImeUnpackStrings splits. A user's action on a candidate child doesn't
 * change the rows here; it goes out as a request to the input method, and the rows change when a
 * new record is set. The candidate children must exist before a record can fill them, so they are
 * made during frame creation.
 */
#include "engine/controls/CtlIme.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/rtl/Array.h"
#include "base/rtl/EdAssert.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlDef.h"
#include "engine/controls/CtlInstance.h"
#include "engine/controls/CtlScroll.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextSelectable.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrGraphics.h"
#include "frames/FrModel.h"
#include "frames/FrText.h"
#include "graphics/core/GrDev.h"
#include "platform/input/ImeInput.h"

namespace ICtlIme {

constexpr u32 kTextLayer = 6;

// --- Reading window ---

struct Reading {
    // Only the first count strings belong to the current record; later entries may still hold text
    // from an earlier one, so loops must stop at count.
    u32 horizontal = 0;
    u32 count = 0;
    u32 selected = 0;
    TArray<char16_t> strings[CTL_IME_MAX_READING];
};

Reading* ReadingState(const FrMsgInfo* info) {
    KV_ASSERTM(info->data && *info->data, "CtlIme: reading window without its state");
    return reinterpret_cast<Reading*>(*info->data);
}

// The box of a million units each way keeps the available space from limiting the measured size.
FrSizeF Measure(u32 frame, const char16_t* s, u32 flags) {
    return FrameMeasureText(frame, s, ~0u, {0, 0, 1e6f, 1e6f}, flags, -1, 0);
}

// Each string is sent to the frame as CTL_IME_MSG_DRAW_STRING instead of being drawn directly, so
// a procedure layered over this one can change the drawing. Such a handler may destroy the frame,
// hence the validity test on each pass. The gaps of 3 across and 2 down must match those in
// ReadingMeasure.
void ReadingPaint(u32 frame, Reading* r, const FrPaintInfo* p) {
    if (!(p->layers & (1u << kTextLayer))) return;
    const float w = p->clientWidth, h = p->clientHeight;
    if (r->horizontal) {
        float x = 0;
        for (u32 i = 0; i < r->count && FrameIsValid(frame); ++i) {
            const char16_t* s = r->strings[i].Ptr();
            FrameSendRectMessage(frame, CTL_IME_MSG_DRAW_STRING, s, ~0u, {x, 0, w, h}, 20, 0, 0, nullptr, nullptr);
            x += Measure(frame, s, FR_TEXT_SINGLE_LINE).w + 3;
        }
        return;
    }
    // Coordinates grow upward, so stacking starts at the client height and goes down. With height
    // 62 and lines of 14, the first string takes 48 to 62 and the second 32 to 46.
    float top = h;
    for (u32 i = 0; i < r->count && FrameIsValid(frame); ++i) {
        const char16_t* s = r->strings[i].Ptr();
        // An empty or very low string still takes a full text line, as it does in ReadingMeasure.
        const float bottom = top - std::max(Measure(frame, s, FR_TEXT_SINGLE_LINE).h, FrameGetTextHeight(frame));
        FrameSendRectMessage(frame, CTL_IME_MSG_DRAW_STRING, s, ~0u, {0, 0, w, top}, 16, 0, 0, nullptr, nullptr);
        if (i == r->selected && FrameIsValid(frame)) FrameSendUpdate(frame, 1, 0, {0, bottom, w, top}, 4, 0);
        top = bottom - 2;
    }
}

FrSizeF ReadingMeasure(u32 frame, const Reading* r) {
    const float line = FrameGetTextHeight(frame);
    FrSizeF size{0, 0};
    for (u32 i = 0; i < r->count; ++i) {
        const FrSizeF s = Measure(frame, r->strings[i].Ptr(), FR_TEXT_SINGLE_LINE);
        const float sh = std::max(s.h, line);
        if (r->horizontal)
            size.w += s.w, size.h = std::max(size.h, sh);
        else
            size.w = std::max(size.w, s.w), size.h += sh;
    }
    if (r->horizontal) {
        // There is one gap fewer than there are strings; the test keeps count - 1 from wrapping
        // around when there are none.
        if (r->count) size.w += 3.0f * float(r->count - 1);
        size.h = std::max(size.h, line);
    } else if (r->count < 4) {
        // A short vertical list is padded to four lines with their three gaps of 2. Two strings at
        // line height 14 give 28, plus 2 * 14 + 6, so 62, which is also 4 * 14 + 6.
        size.h += float(4 - r->count) * line + 6;
    } else {
        size.h += 2.0f * float(r->count - 1);
    }
    return size;
}

// --- Candidate window ---

struct CtlImeCand {
    // The candidate window's state. pageStart, selectedRow and vertical repeat what the last
    // record said, so that notifications and layout can work between records; selectedRow counts
    // within the page, with -1 for none.
    u32 frameId;
    u32 pageStart = 0;
    s32 selectedRow = -1;
    u32 vertical = 0;
    CtlImeCandSkin skin{};

    static void OnClassQuery(FrClassQuery* q) { *q->outBase = CtlDefControlProc; }

    // Fills in the defaults, then sends the record to the frame, whose handlers may overwrite any
    // part of it. It is asked again for each candidate record, so new gaps and label widths take
    // effect, but the child procedures count only in Create, where the children are made.
    CtlImeCandSkin Skin() const {
        CtlImeCandSkin s{CtlImeCandNextProc, CtlImeCandPrevProc, CtlImeCandRowProc, CtlScrollProc, CtlTextProc,
                         2.0f, 0.0f, 6.0f, 16.0f, 60.0f, 24.0f};
        FrameSendMessage(frameId, CTL_IME_MSG_SKIN, 0, reinterpret_cast<uintptr_t>(&s));
        return s;
    }
    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }

    void Create() {
        skin = Skin();
        if (!FrameIsValid(frameId)) return;
        FrameCreate(frameId, 0x8000, CTL_IME_CHILD_NEXT, skin.next, 0, nullptr);
        FrameCreate(frameId, 0x8000, CTL_IME_CHILD_PREV, skin.prev, 0, nullptr);
        for (u32 r = 0; r < CTL_IME_MAX_ROWS; ++r)
            FrameCreate(frameId, 0x1300, CTL_IME_CHILD_ROW0 + r, skin.row, 0, nullptr);
        FrameCreate(frameId, 0, CTL_IME_CHILD_SCROLL, skin.scrollBar, 0, nullptr);
        FrameCreate(frameId, 0x24000, CTL_IME_CHILD_COUNTER, skin.counter, 0, nullptr);
    }

    void OnPaint(const FrMsgInfo*, uintptr_t wparam, uintptr_t) {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(wparam);
        if (p->layers & 1) CtlAddColorQuad(frameId, p->client, 0x80000000, 0);
    }

    // The page's counts come from the operating system: they are cut to ten
    // rows and the strings read only within the record.
    void Set(const CtlImeCandidateMsg* m) {
        skin = Skin();
        if (!FrameIsValid(frameId)) return;
        // The header words are, in order: vertical flag, total candidates, first label number,
        // selected candidate, first candidate of the page, page size, candidates on this page, and
        // bytes of string data. The selection and the page start both count from the beginning of
        // the whole list, and a selection of -1 means none.
        const u32 vert = m->word[0] != 0, total = m->word[1], firstLabel = m->word[2];
        const s32 selected = s32(m->word[3]);
        const u32 start = m->word[4];
        const u32 pageSize = std::min(m->word[5], CTL_IME_MAX_ROWS);
        const u32 onPage = std::min(m->word[6], CTL_IME_MAX_ROWS);
        const bool hasSelection = selected != -1;
        const float labelWidth = vert ? skin.listLabelWidth : skin.rowLabelWidth;
        TArray<char16_t> strings[CTL_IME_MAX_ROWS];
        CtlImeUnpackStrings(m->strings, m->word[7], onPage, strings);
        for (u32 r = 0; r < CTL_IME_MAX_ROWS; ++r) {
            const u32 row = Child(CTL_IME_CHILD_ROW0 + r);
            if (!row) continue;
            // Rows past the page size are hidden, while rows without a candidate stay visible but
            // disabled and without text, so a short last page keeps its shape. With a page size of
            // 9 and 4 candidates, rows 0 to 3 are enabled, 4 to 8 are disabled and row 9 is
            // hidden.
            FrameShow(row, r < pageSize);
            if (r >= pageSize) continue;
            FrameEnable(row, r < onPage);
            FrameSendMessage(row, CTL_SELTEXT_MSG_SET_SELECTABLE, hasSelection, 0);
            const u32 number = firstLabel + r;
            // The tenth label is shown as 0: with a first label of 1, row 9 gives 10, which
            // becomes 0.
            CtlTextSelectableSetLabel(row, number == 10 ? 0 : s32(number), labelWidth);
            FrameSendMessage(row, CTL_SELTEXT_MSG_SET_LITERAL,
                             r < onPage ? reinterpret_cast<uintptr_t>(strings[r].Ptr()) : 0, 0);
            // The messages to the row can run code that destroys this window, so nothing more may
            // be touched once the frame is gone.
            if (!FrameIsValid(frameId)) return;
        }
        // The page buttons serve the horizontal layout and the scroll bar the vertical one;
        // without a selection neither is shown.
        const bool buttons = hasSelection && !vert;
        for (u32 id : {CTL_IME_CHILD_NEXT, CTL_IME_CHILD_PREV})
            if (const u32 b = Child(id)) FrameShow(b, buttons);
        if (buttons) {
            // Next is enabled while candidates remain beyond this page. Of 20 candidates, a page
            // of 9 from 9 ends at 18 and leaves more; a page of 2 from 18 ends at 20 and doesn't.
            if (const u32 b = Child(CTL_IME_CHILD_NEXT)) FrameEnable(b, start + onPage < total);
            if (const u32 b = Child(CTL_IME_CHILD_PREV)) FrameEnable(b, start != 0);
        }
        if (const u32 bar = Child(CTL_IME_CHILD_SCROLL)) {
            const bool shown = hasSelection && vert;
            FrameShow(bar, shown);
            if (shown) {
                // The range ends at the last candidate's index; the test for zero keeps total - 1
                // from wrapping around on an empty list.
                CtlScrollSetRange(bar, 0, s32(total > 0 ? total - 1 : 0));
                CtlScrollSetPage(bar, pageSize);
                CtlScrollSetPos(bar, s32(start));
            }
        }
        if (const u32 counter = Child(CTL_IME_CHILD_COUNTER)) {
            FrameShow(counter, !vert);
            if (!vert) {
                char buf[32];
                // With a selection the counter shows the selected candidate, counted from one,
                // over the total. Otherwise it shows page over pages, rounding up: 20 candidates
                // in pages of 9, starting at 9, give 2/3. A page size of 0 would divide by zero,
                // so it gives 1/0 instead.
                if (hasSelection)
                    std::snprintf(buf, sizeof buf, "%u/%u", u32(selected) + 1, total);
                else
                    std::snprintf(buf, sizeof buf, "%u/%u", pageSize ? start / pageSize + 1 : 1,
                                  pageSize ? (total + pageSize - 1) / pageSize : 0);
                char16_t wide[32];
                u32 i = 0;
                for (; buf[i] && i < 30; ++i) wide[i] = char16_t(buf[i]);
                wide[i] = 0;
                CtlTextSetLiteral(counter, wide);
            }
        }
        // Turns the selection into a row of this page: candidate 12 on a page of 9 that starts at
        // 9 is row 3. A selection outside the page gives -1.
        const s32 row = hasSelection && u32(selected) >= start && u32(selected) < start + onPage
                            ? s32(u32(selected) - start)
                            : -1;
        // Comes after the loop above, which has already made the rows selectable or not. The old
        // row is deselected before the new one is selected, and when the row number hasn't changed
        // no message is sent.
        if (row != selectedRow) {
            if (selectedRow >= 0)
                if (const u32 old = Child(CTL_IME_CHILD_ROW0 + u32(selectedRow)))
                    if (CtlTextSelectableIsSelected(old)) FrameSendMessage(old, CTL_SELTEXT_MSG_DESELECT, 0, 0);
            if (row >= 0)
                if (const u32 now = Child(CTL_IME_CHILD_ROW0 + u32(row)))
                    if (CtlTextSelectableIsSelectable(now) && !CtlTextSelectableIsSelected(now))
                        FrameSendMessage(now, CTL_SELTEXT_MSG_SELECT, 0, 0);
            selectedRow = row;
        }
        pageStart = start;
        // The old orientation is needed for this comparison, so vertical is stored only
        // afterwards.
        if (vert != vertical) FrameQueueLayout(frameId);
        vertical = vert;
        FrameInvalidateLayout(frameId);
    }

    void OnChildNotify(const FrMsgInfo*, uintptr_t wparam, uintptr_t) {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(wparam);
        if (n->childId == CTL_IME_CHILD_NEXT && n->code == CTL_BTN_NOTIFY_ACTIVATED) {
            ImeCandidatePageDown();
        } else if (n->childId == CTL_IME_CHILD_PREV && n->code == CTL_BTN_NOTIFY_ACTIVATED) {
            ImeCandidatePageUp();
        } else if (n->childId >= CTL_IME_CHILD_ROW0 && n->childId < CTL_IME_CHILD_ROW0 + CTL_IME_MAX_ROWS &&
                   n->code == CTL_SELTEXT_NOTIFY_ACTIVATED) {
            // The row number becomes an index into the whole candidate list: row 3 of a page that
            // starts at 9 sends 12. The second request follows the one that carries the index.
            GrDeviceImeControl(nullptr, 3, 0, pageStart + (n->childId - CTL_IME_CHILD_ROW0));
            GrDeviceImeControl(nullptr, 2, 0, 0);
        } else if (n->childId == CTL_IME_CHILD_SCROLL && n->code >= 6 && n->code <= 10) {
            const u32 bar = Child(CTL_IME_CHILD_SCROLL);
            const s32 page = s32(CtlScrollGetPage(bar));
            // Steps are counted from the page start of the last record, not from the bar's own
            // position; codes other than the four steps bring the new position in wparam.
            s32 to = s32(pageStart);
            switch (n->code) {
                case CTL_SCROLL_NOTIFY_STEP_FWD: to += 1; break;
                case CTL_SCROLL_NOTIFY_STEP_BACK: to -= 1; break;
                // A page step moves one less than the page, so one candidate stays in view: from 9
                // with a page of 9 it goes to 17.
                case CTL_SCROLL_NOTIFY_PAGE_FWD: to += page - 1; break;
                case CTL_SCROLL_NOTIFY_PAGE_BACK: to -= page - 1; break;
                default: to = s32(n->wparam); break;
            }
            // A step back from 0 makes this -1, so the request carries the position read back from
            // the bar, not the raw value.
            CtlScrollSetPos(bar, to);
            GrDeviceImeControl(nullptr, 4, 0, u32(CtlScrollGetPos(bar)));
        }
    }

    // The side items, right to left, with the gap after each.
    template <class F>
    void ForSide(F f) const {
        // OnSize and OnMeasure both walk the side items through this table, which keeps their
        // order and gaps the same. A missing or hidden child is passed over together with its gap.
        const std::pair<u32, float> items[] = {{CTL_IME_CHILD_COUNTER, skin.counterGap},
                                               {CTL_IME_CHILD_NEXT, 0.0f},
                                               {CTL_IME_CHILD_PREV, skin.prevGap},
                                               {CTL_IME_CHILD_SCROLL, skin.scrollGap}};
        for (const auto& [id, gap] : items)
            if (const u32 c = Child(id); c && FrameIsVisible(c)) f(c, gap);
    }

    void OnSize(const FrMsgInfo*, uintptr_t wparam, uintptr_t) {
        const auto* m = reinterpret_cast<const FrSizeMsg*>(wparam);
        const float h = m->clientHeight;
        float right = m->clientWidth;
        // The side items take their width from the right edge first, and the rows share what is
        // left. In a width of 300, an item 40 wide with a gap of 6 stands at 260 and the next one
        // ends at 254.
        ForSide([&](u32 c, float gap) {
            const FrSizeF s = FrameMeasure(c, {right, h});
            FrameSetRect(c, {right - s.w, 0}, {s.w, h});
            right -= s.w + gap;
        });
        float x = 0, top = h;
        for (u32 r = 0; r < CTL_IME_MAX_ROWS; ++r) {
            const u32 row = Child(CTL_IME_CHILD_ROW0 + r);
            if (!row || !FrameIsVisible(row)) continue;
            const FrSizeF s = FrameMeasure(row, {std::max(0.0f, right - x), h});
            // Vertical rows go from the top edge downward, all as wide as the space the side items
            // left; horizontal rows keep their measured width and run left to right at full
            // height.
            if (vertical) {
                FrameSetRect(row, {0, top - s.h}, {std::max(0.0f, right), s.h});
                top -= s.h;
            } else {
                FrameSetRect(row, {x, 0}, {s.w, h});
                x += s.w;
            }
        }
    }

    // Works the other way round from OnSize: the rows are measured first, and each side item is
    // offered the width still remaining, never less than zero.
    void OnMeasure(const FrMsgInfo*, FrMeasureMsg* m) {
        FrSizeF size{0, 0};
        for (u32 r = 0; r < CTL_IME_MAX_ROWS; ++r) {
            const u32 row = Child(CTL_IME_CHILD_ROW0 + r);
            if (!row || !FrameIsVisible(row)) continue;
            const FrSizeF s = FrameMeasure(row, {m->availableWidth, m->availableHeight});
            if (vertical)
                size.w = std::max(size.w, s.w), size.h += s.h;
            else
                size.w += s.w, size.h = std::max(size.h, s.h);
        }
        // The minimum applies to the list alone, before the side items add their widths and gaps.
        if (vertical) size.w = std::max(size.w, skin.minListWidth);
        ForSide([&](u32 c, float gap) {
            const FrSizeF s = FrameMeasure(c, {std::max(0.0f, m->availableWidth - size.w), m->availableHeight});
            size.w += gap + s.w;
            size.h = std::max(size.h, s.h);
        });
        *m->out = size;
    }

    void OnControl(const FrMsgInfo* info, uintptr_t wparam, uintptr_t) {
        if (info->code == CTL_IME_MSG_SET) Set(reinterpret_cast<const CtlImeCandidateMsg*>(wparam));
    }
};

u32 LabelButton(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam, const char16_t* label) {
    if (info->code == FrMsgClassQuery) {
        *reinterpret_cast<FrClassQuery*>(wparam)->outBase = CtlBtnProc;
        return 0;
    }
    // The button's own attach handling has to run first, because the label is set on the button it
    // prepares. Its result is kept and returned.
    const u32 r = FrameDefProc(info, wparam, lparam);
    if (info->code == FrMsgAttach) CtlBtnSetLiteral(info->frameId, label);
    return r;
}

}  // namespace ICtlIme

using namespace ICtlIme;

// The strings lie back to back, each ended by a zero, and one read position runs through them all.
// Each output string gets its terminator even when the data is null or runs out: 8 bytes holding
// "ab", zero, "c" with a count of 3 give "ab", "c" and an empty string. A single odd byte at the
// end is ignored.
void CtlImeUnpackStrings(const void* data, u32 bytes, u32 count, TArray<char16_t>* out) {
    const u8* p = static_cast<const u8*>(data);
    u32 at = 0;
    for (u32 i = 0; i < count; ++i) {
        TArray<char16_t>& s = out[i];
        s.SetCount(0);
        while (p && at + 2 <= bytes) {
            char16_t c;
            // Copied bytewise because the data need not be aligned for 16-bit reads.
            std::memcpy(&c, p + at, 2);
            at += 2;
            if (c == 0) break;
            s.Add(c);
        }
        s.Add(0);
    }
}

u32 CtlImeReadingProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    const u32 frame = info->frameId;
    switch (info->code) {
        case FrMsgClassQuery: *reinterpret_cast<FrClassQuery*>(wparam)->outBase = CtlDefControlProc; return 0;
        case FrMsgAttach:
            KV_ASSERTM(*info->data == 0, "CtlIme: second reading state");
            *info->data = reinterpret_cast<uintptr_t>(new (MemAlloc(sizeof(Reading), 0, "CtlIme", __LINE__)) Reading);
            break;
        case FrMsgDetach: {
            Reading* r = ReadingState(info);
            // The state was built in place in memory from MemAlloc, so its destructor must be
            // called by hand to release the string arrays before the block is freed.
            r->~Reading();
            MemFree(r);
            *info->data = 0;
            break;
        }
        case FrMsgUpdate: {
            const auto* u = reinterpret_cast<const FrUpdateMsg*>(wparam);
            if (u->a == 0) CtlAddColorQuad(frame, u->rect, 0x80000000, u->c, u->d);
            else if (u->a == 1) CtlAddColorQuad(frame, u->rect, 0xC83232C8, u->c, u->d);
            break;
        }
        case FrMsgPaint: ReadingPaint(frame, ReadingState(info), reinterpret_cast<const FrPaintInfo*>(wparam)); break;
        case FrMsgGetMargins: *reinterpret_cast<FrRectF*>(lparam) = {3, 2, 3, 2}; return 0;
        case FrMsgMeasure: {
            // The default procedure goes first, since the size it may write would otherwise
            // replace the one measured here.
            const u32 r = FrameDefProc(info, wparam, lparam);
            *reinterpret_cast<const FrMeasureMsg*>(wparam)->out = ReadingMeasure(frame, ReadingState(info));
            return r;
        }
        // The text sizes depend on the font, so both the drawn content and the layout are out of
        // date.
        case FrMsgFont:
            FrameClearContent(frame);
            FrameInvalidateLayout(frame);
            break;
        case CTL_IME_MSG_SET: {
            const auto* m = reinterpret_cast<const CtlImeReadingMsg*>(wparam);
            Reading* r = ReadingState(info);
            r->horizontal = m->word[0];
            // The count is cut to the size of the string array before unpacking, which writes one
            // entry for each string counted.
            r->count = std::min(m->word[1], CTL_IME_MAX_READING);
            r->selected = m->word[2];
            CtlImeUnpackStrings(m->strings, m->word[3], r->count, r->strings);
            FrameClearContent(frame);
            FrameInvalidateLayout(frame);
            break;
        }
        case CTL_IME_MSG_DRAW_STRING: FrameAddTextRecord(frame, reinterpret_cast<const FrTextDrawMsg*>(wparam)); break;
        default: break;
    }
    // Painting and the other branches can run handlers that destroy the frame, in which case the
    // default procedure must not see it.
    if (!FrameIsValid(frame)) return 0;
    return FrameDefProc(info, wparam, lparam);
}

u32 CtlImeCandProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    if (info->code == FrMsgCreate && info->data && *info->data) {
        // The instance's own creation handling completes before Create adds the children, and its
        // result is what the caller gets.
        const u32 r = CtlInstance<CtlImeCand>::Proc(info, wparam, lparam);
        static_cast<CtlImeCand*>(CtlInstanceObject(info))->Create();
        return r;
    }
    return CtlInstance<CtlImeCand>::Proc(info, wparam, lparam);
}

u32 CtlImeCandNextProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return LabelButton(info, wparam, lparam, u">");
}

u32 CtlImeCandPrevProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return LabelButton(info, wparam, lparam, u"<");
}

u32 CtlImeCandRowProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    switch (info->code) {
        case FrMsgClassQuery: *reinterpret_cast<FrClassQuery*>(wparam)->outBase = CtlTextSelectableProc; return 0;
        case CTL_SELTEXT_MSG_DRAW_LABEL: {
            // The incoming record is read-only, so the flag is added to a copy; the copy lives on
            // the stack and is good only for the length of this call.
            FrTextDrawMsg r = *reinterpret_cast<const FrTextDrawMsg*>(wparam);
            r.layoutFlags |= 1;
            return FrameDefProc(info, reinterpret_cast<uintptr_t>(&r), lparam);
        }
        default: return FrameDefProc(info, wparam, lparam);
    }
}
