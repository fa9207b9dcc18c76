/*
 * Draws and runs one selectable text entry, and orders texts by the numbers inside them. Frame
 * messages reach a CtlTextSelectable through CtlInstance, and the free functions at the end wrap
 * control messages to the same frame. Source text is sent out for decoding and appears when OnText
 * brings the result, while a literal needs no decoding. Mouse input only raises notifications: the
 * selected flag changes solely on SELECT and DESELECT. Painting is split into messages the frame
 * sends to itself, which come back through OnControl.
 */
#include "engine/controls/CtlTextSelectable.h"

#include <cstdio>

#include "base/rtl/EdAssert.h"
#include "engine/controls/CtlDef.h"
#include "engine/controls/CtlInstance.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrGraphics.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrText.h"

// --- Natural order ---

namespace {

// 99 lies above the bases in use (8, 10 and 16), so comparing with the base is enough to end a
// number.
s32 DigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'z') return c - u'a' + 10;
    if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
    return 99;
}

}  // namespace

u32 StrToU32Auto(const char16_t* s, const char16_t** end) {
    u32 base = 10;
    const char16_t* p = s;
    // The x counts as a prefix only when a hex digit follows: "0x1F" gives 31, while "0xg" falls
    // to octal, reads the 0 alone and leaves *end at the x.
    if (p[0] == u'0' && (p[1] == u'x' || p[1] == u'X') && DigitValue(p[2]) < 16)
        base = 16, p += 2;
    else if (p[0] == u'0')
        base = 8;
    // In octal the leading 0 stays among the digits, so a plain "0" still counts as a number read.
    const char16_t* first = p;
    u64 value = 0;
    bool saturated = false;
    for (; DigitValue(*p) < s32(base); ++p) {
        value = value * base + u64(DigitValue(*p));
        // Clamping at each digit keeps the next multiplication within 64 bits however long the run
        // is. The remaining digits are still consumed, so *end lands behind them.
        if (value > 0xFFFFFFFFull) saturated = true, value = 0xFFFFFFFFull;
    }
    if (end) *end = p == first ? s : p;
    return saturated ? 0xFFFFFFFFu : u32(value);
}

// Walks both texts in step, with the values of the last pair of digit runs in na and nb. A later
// differing character outranks them: "a10b" sorts before "a2c", while "a2" sorts before "a10"
// because both end right after the runs. A result of 0 does not mean identical texts: "a1" and
// "a01" compare equal.
s32 StrCmpNatural(const char16_t* a, const char16_t* b) {
    KV_ASSERTM(a && b, "CtlTextSelectable: natural compare of a null text");
    u32 na = 0, nb = 0;
    for (;;) {
        if (*a >= u'0' && *a <= u'9' && *b >= u'0' && *b <= u'9') {
            // The previous pair has to be settled here, before its values are overwritten.
            if (na != nb) return na > nb ? 1 : -1;
            na = StrToU32Auto(a, &a);
            nb = StrToU32Auto(b, &b);
        }
        // After a digit run this compares the characters behind the digits. A text that ends first
        // sorts first, since its terminator is 0.
        if (*a != *b) return u16(*a) > u16(*b) ? 1 : -1;
        if (*a == 0) return na == nb ? 0 : (na > nb ? 1 : -1);
        ++a, ++b;
    }
}

// --- The selectable text ---

namespace ICtlTextSelectable {

constexpr u32 kTextLayer = 6;

// An entry can become unselectable while selected; both words are then out of step until the
// parent sends DESELECT.
struct CtlTextSelectable {
    u32 frameId;
    u32 selected = 0;
    u32 selectable = 1;
    CtlDecodedText text;
    u32 textFlags = 0;
    CtlTextSelectableLabel label{-1, 0};

    static void OnClassQuery(FrClassQuery* q) { *q->outBase = CtlDefControlProc; }

    // For changes that can alter the entry's size. Redraw serves those that alter only its look.
    void Relayout() {
        FrameClearContentLayer(frameId, 1u << kTextLayer);
        FrameInvalidateLayout(frameId);
    }
    void Redraw() { FrameClearContent(frameId); }

    // The old result is dropped before the request because OnText appends what arrives. The tag is
    // handed back to the parent in the DECODED notification.
    void Decode(u32 tag) {
        KV_ASSERTM(!text.Literal(), "CtlTextSelectable: decoding a literal");
        if (text.Empty()) return;
        text.DropDecoded();
        CtlRequestDecode(frameId, text, tag);
    }

    // param is the source text, or null for an entry that starts empty. textFlags is set once here
    // and used by both OnPaint and OnMeasure, so the measured and drawn layouts agree.
    void OnAttach(const FrMsgInfo*, uintptr_t param) {
        textFlags = FrameTestStyle(frameId, CTL_SELTEXT_SINGLE_LINE) ? 0x10 : 0;
        FrameRegisterNotify(frameId, FrMsgFontsChanged);
        if (const auto* source = reinterpret_cast<const char16_t*>(param)) {
            text.SetSource(source);
            Decode(0);
        }
    }

    // The text layer is cleared because DrawText picks its colour by the enabled state. A selected
    // entry that gets disabled reports LOST but keeps its flag; clearing it is left to the parent.
    void OnEnable(const FrMsgInfo*, uintptr_t enable, uintptr_t) {
        FrameClearContentLayer(frameId, 1u << kTextLayer);
        if (!enable && selected) FrameNotifyParent(frameId, CTL_SELTEXT_NOTIFY_LOST, 0, 0);
    }

    void OnGetMargins(const FrMsgInfo*, uintptr_t, uintptr_t out) {
        *reinterpret_cast<FrRectF*>(out) = {1.0f, 0.0f, 1.0f, 2.0f};
    }

    void OnPaint(const FrMsgInfo*, uintptr_t wparam, uintptr_t) {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(wparam);
        if (!(p->layers & (1u << kTextLayer))) return;
        // A handler may destroy the frame during a send, and this object with it, so the id is
        // kept in a local and tested before any member is used again.
        const u32 frame = frameId;
        FrRectF r = p->client;
        if (label.number != -1) {
            // The longest value, -2147483648, takes 11 characters and a terminator. The loop runs
            // up to and including n to copy that terminator.
            char buf[16];
            const int n = std::snprintf(buf, sizeof buf, "%i", label.number);
            char16_t wide[16];
            for (int i = 0; i <= n; ++i) wide[i] = char16_t(buf[i]);
            FrRectF lr = r;
            // With a client area from 0 to 100 and a width of 20, the label takes 0 to 20 and the
            // text 20 to 100. In an area narrower than the label the text is left with no width.
            lr.x1 = std::min(r.x0 + label.width, r.x1);
            FrameSendRectMessage(frame, CTL_SELTEXT_MSG_DRAW_LABEL, wide, ~0u, lr, 0, 0, 0, nullptr, nullptr);
            if (!FrameIsValid(frame)) return;
            r.x0 = lr.x1;
        }
        // While start is -1 there is nothing to show, so Shown is not called; OnMeasure and
        // GET_TEXT make the same test.
        if (!text.Empty() && text.start != -1) {
            FrameSendRectMessage(frame, CTL_SELTEXT_MSG_DRAW_TEXT, text.Shown(), ~0u, r, textFlags, 0, 0,
                                 nullptr, nullptr);
            if (!FrameIsValid(frame)) return;
        }
        FrameSendMessage(frame, CTL_SELTEXT_MSG_DRAW_BACKGROUND, wparam, 0);
    }

    void DrawText(const FrTextDrawMsg* r) {
        const u32 color = FrameIsEnabled(frameId) ? 0 : 0xFF808080;
        FrameAddText(frameId, r->text, r->length, r->rect, r->layoutFlags, -1, r->styleFlags, color,
                     static_cast<FrTextLayoutOut*>(r->info), kTextLayer);
    }

    // Fills the client area with an opaque grey whose three channels share one level, so 128 gives
    // 0xFF808080. An entry neither selected nor under the mouse gets no quad.
    void DrawBackground(const FrPaintInfo* p) {
        if (!(p->layers & 1) || !selectable) return;
        const bool over = FrameIsMouseOver(frameId);
        u8 level;
        if (selected && over)
            level = 150;
        else if (selected)
            level = 128;
        else if (over)
            level = 64;
        else
            return;
        CtlAddColorQuad(frameId, p->client, 0xFF000000u | u32(level) << 16 | u32(level) << 8 | level, 0);
    }

    // WANTS goes out before ACTIVATED, so a parent that selects at once has the entry selected
    // when the activation arrives. The activation does not depend on whether the parent did so.
    void OnMouseDown(const FrMsgInfo*, uintptr_t wparam, uintptr_t) {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        if (!selectable || m->button != 0) return;
        const u32 frame = frameId;
        if (!selected) {
            FrameNotifyParent(frame, CTL_SELTEXT_NOTIFY_WANTS, 0, 0);
            if (!FrameIsValid(frame)) return;
        }
        if (!FrameTestStyle(frame, CTL_SELTEXT_ON_RELEASE))
            FrameNotifyParent(frame, CTL_SELTEXT_NOTIFY_ACTIVATED, wparam, 0);
    }
    // DrawBackground depends on whether the mouse is over the frame, so a hover change needs a
    // repaint.
    void OnMouseHover(const FrMsgInfo*, uintptr_t, uintptr_t) {
        if (selectable) Redraw();
    }
    // The request is repeated on each move until the parent selects the entry.
    void OnMouseMove(const FrMsgInfo*, uintptr_t, uintptr_t) {
        if (selectable && !selected && FrameTestStyle(frameId, CTL_SELTEXT_HOVER_SELECTS))
            FrameNotifyParent(frameId, CTL_SELTEXT_NOTIFY_WANTS, 0, 0);
    }
    // The over field has to be set, so a release away from the entry does not activate it.
    void OnMouseUp(const FrMsgInfo*, uintptr_t wparam, uintptr_t) {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        if (selectable && FrameTestStyle(frameId, CTL_SELTEXT_ON_RELEASE) && m->over && m->button == 0)
            FrameNotifyParent(frameId, CTL_SELTEXT_NOTIFY_ACTIVATED, wparam, 0);
    }

    // The available size caps the result: text 80 wide with a label of 20 gives 90 when only 90 is
    // available. A label also makes the entry at least one line high, even without text.
    void OnMeasure(const FrMsgInfo*, FrMeasureMsg* m) {
        const float line = FrameGetTextHeight(frameId);
        FrSizeF size{0, 0};
        if (!text.Empty() && text.start != -1)
            size = FrameMeasureText(frameId, text.Shown(), ~0u, {0, 0, m->availableWidth, m->availableHeight},
                                    textFlags, -1, 0);
        else if (FrameTestStyle(frameId, CTL_SELTEXT_SINGLE_LINE))
            size = {0, std::min(m->availableHeight, line)};
        if (label.number != -1) {
            size.w = std::min(size.w + label.width, m->availableWidth);
            size.h = std::min(std::max(size.h, line), m->availableHeight);
        }
        *m->out = size;
    }

    void OnFont(const FrMsgInfo*, uintptr_t, uintptr_t) { Relayout(); }

    // A result that arrives after a literal was set is ignored. The parent is told last, when the
    // new text is stored and the layout invalidated.
    void OnText(const FrMsgInfo*, uintptr_t wparam, uintptr_t) {
        if (text.Literal()) return;
        const auto* t = reinterpret_cast<const FrTextReadyMsg*>(wparam);
        text.Append(t->text);
        Relayout();
        FrameNotifyParent(frameId, CTL_SELTEXT_NOTIFY_DECODED, t->index, 0);
    }

    void OnFontsChanged(const FrMsgInfo*, uintptr_t wparam, uintptr_t) {
        if (text.Literal() || text.Empty()) return;
        Decode(reinterpret_cast<const FrFontsChangedMsg*>(wparam)->flag);
    }

    // SELECT and DESELECT assert a real change, so the parent has to keep track of the selected
    // entry. SET_LABEL and SET_SELECTABLE ignore a repeated value.
    void OnControl(const FrMsgInfo* info, uintptr_t wparam, uintptr_t out) {
        switch (info->code) {
            case CTL_SELTEXT_MSG_DESELECT:
                KV_ASSERTM(selected, "CtlTextSelectable: deselecting an entry not selected");
                selected = 0;
                Redraw();
                break;
            case CTL_SELTEXT_MSG_SELECT:
                KV_ASSERTM(!selected && selectable, "CtlTextSelectable: selecting a selected or unselectable entry");
                selected = 1;
                Redraw();
                break;
            case CTL_SELTEXT_MSG_GET_LABEL:
                KV_ASSERTM(out, "CtlTextSelectable: no out record");
                *reinterpret_cast<CtlTextSelectableLabel*>(out) = label;
                break;
            case CTL_SELTEXT_MSG_IS_SELECTABLE:
            case CTL_SELTEXT_MSG_IS_SELECTED:
                KV_ASSERTM(out, "CtlTextSelectable: no out word");
                *reinterpret_cast<u32*>(out) = info->code == CTL_SELTEXT_MSG_IS_SELECTED ? selected : selectable;
                break;
            case CTL_SELTEXT_MSG_GET_TEXT: {
                KV_ASSERTM(out, "CtlTextSelectable: no out array");
                auto* a = reinterpret_cast<TArray<char16_t>*>(out);
                const char16_t* s = !text.Empty() && text.start != -1 ? text.Shown() : u"";
                a->SetCount(0);
                // The loop adds the terminator as well, so an empty text yields one element.
                do a->Add(*s); while (*s++);
                break;
            }
            case CTL_SELTEXT_MSG_SET_LABEL: {
                const auto* l = reinterpret_cast<const CtlTextSelectableLabel*>(wparam);
                if (l->number == label.number && l->width == label.width) break;
                label = *l;
                Relayout();
                break;
            }
            case CTL_SELTEXT_MSG_SET_SELECTABLE: {
                const u32 v = wparam ? 1 : 0;
                if (v == selectable) break;
                selectable = v;
                Redraw();
                // selectable is already 0 at this point, so the parent can answer with DESELECT,
                // but a SELECT would assert.
                if (!v && selected) FrameNotifyParent(frameId, CTL_SELTEXT_NOTIFY_LOST, 0, 0);
                break;
            }
            case CTL_SELTEXT_MSG_SET_TEXT: SetSource(reinterpret_cast<const char16_t*>(wparam)); break;
            case CTL_SELTEXT_MSG_SET_LITERAL: SetLiteral(reinterpret_cast<const char16_t*>(wparam)); break;
            case CTL_SELTEXT_MSG_DRAW_TEXT:
            case CTL_SELTEXT_MSG_DRAW_LABEL: DrawText(reinterpret_cast<const FrTextDrawMsg*>(wparam)); break;
            case CTL_SELTEXT_MSG_DRAW_BACKGROUND: DrawBackground(reinterpret_cast<const FrPaintInfo*>(wparam)); break;
            default: break;
        }
    }

    bool SameAsStored(const char16_t* s) const {
        const char16_t* t = text.Empty() ? u"" : text.text.Ptr();
        while (*s && *s == *t) ++s, ++t;
        return *s == *t;
    }

    // Null clears the text. The same source again is ignored, but a literal with the same
    // characters is replaced, since it was never decoded. The relayout for a new source is left to
    // OnText.
    void SetSource(const char16_t* s) {
        if (!s) {
            if (text.Empty()) return;
            text.Clear();
            Relayout();
            return;
        }
        if (SameAsStored(s) && !text.Literal()) return;
        text.SetSource(s);
        Decode(0);
    }

    // No decode follows a literal, so the relayout is done here.
    void SetLiteral(const char16_t* s) {
        if (!s) {
            if (text.Empty()) return;
            text.Clear();
        } else {
            if (text.Literal() && SameAsStored(s)) return;
            text.SetLiteral(s);
        }
        Relayout();
    }
};

}  // namespace ICtlTextSelectable

u32 CtlTextSelectableProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return CtlInstance<ICtlTextSelectable::CtlTextSelectable>::Proc(info, wparam, lparam);
}

namespace {
// v starts at 0, so a frame that does not answer counts as "no".
u32 AskWord(u32 frame, u32 code) {
    u32 v = 0;
    FrameSendMessage(frame, code, 0, reinterpret_cast<uintptr_t>(&v));
    return v;
}
}  // namespace

u32 CtlTextSelectableIsSelectable(u32 frame) {
    return AskWord(frame, CTL_SELTEXT_MSG_IS_SELECTABLE);
}

u32 CtlTextSelectableIsSelected(u32 frame) {
    return AskWord(frame, CTL_SELTEXT_MSG_IS_SELECTED);
}

void CtlTextSelectableGetText(u32 frame, TArray<char16_t>* out) {
    out->SetCount(0);
    FrameSendMessage(frame, CTL_SELTEXT_MSG_GET_TEXT, 0, reinterpret_cast<uintptr_t>(out));
}

// The record lives on this stack; the SET_LABEL handler copies it.
void CtlTextSelectableSetLabel(u32 frame, s32 number, float width) {
    const CtlTextSelectableLabel l{number, width};
    FrameSendMessage(frame, CTL_SELTEXT_MSG_SET_LABEL, reinterpret_cast<uintptr_t>(&l), 0);
}

// Ties give 0 in both directions, so texts such as "a1" and "a01" have no order between them.
u32 CtlTextSelectableSortGreater(u32 a, u32 b) {
    TArray<char16_t> ta{128}, tb{128};
    CtlTextSelectableGetText(a, &ta);
    CtlTextSelectableGetText(b, &tb);
    return StrCmpNatural(ta.Ptr(), tb.Ptr()) > 0 ? 1 : 0;
}
