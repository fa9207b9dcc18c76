/*
 * Implements push buttons, check boxes and radio buttons as one frame procedure, the kind being
 * chosen by style bits. CtlBtnProc handles mouse, key, text and paint messages and passes the
 * control range to Control, where the messages of the public functions arrive. Mouse, keys and
 * CtlBtnClick all end in Activate, which updates the check state and notifies the parent; that can
 * end the frame, so validity is tested afterwards. Each frame's CtlBtnState lives in its data word
 * from attach to detach, and a change to it clears the affected content so that a later paint
 * rebuilds it.
 */
#include "engine/controls/CtlBtn.h"

#include <algorithm>
#include <new>

#include "base/rtl/Char.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "engine/controls/CtlDef.h"
#include "engine/controls/CtlText.h"
#include "frames/FrContent.h"
#include "frames/FrGraphics.h"
#include "frames/FrText.h"
#include "frames/FrTimer.h"

namespace ICtlBtn {

enum : u32 {
    MSG_CLICK = 64,
    MSG_SET_CHECKED = 65,
    MSG_IS_CHECKED = 66,
    MSG_IS_PRESSED = 67,
    MSG_SET_IMAGE_INDEX = 68,
    MSG_SET_IMAGE_LIST = 69,
    MSG_SET_TEXT = 70,
    MSG_SET_BLINK = 71,
    MSG_SET_LITERAL = 72,
};

// STATE_HIDDEN is the dark phase of a blinking label, and STATE_HELD means the mouse is pressing
// the button.
enum : u32 {
    STATE_CHECKED = 1,
    STATE_HIDDEN = 2,
    STATE_HELD = 4,
};

// Plain layer numbers; masks are built from them as 1u << layer, so the text layer's bit is 64.
constexpr u32 kImageLayer = 4, kTextLayer = 6;
constexpr u32 kBlinkTimer = 0;
constexpr u32 kAltBinding = FR_KEY_PRIORITY | FR_KEY_ALT;

// list is the button's own reference, null for no image. blink is the timer interval, with 0
// meaning no blinking.
struct CtlBtnState {
    u32 state = 0;
    CtlDecodedText text;
    HFrameImageList list = nullptr;
    u32 index = 0;
    float blink = 0;
    u32 mnemonic = kFrNoKey;  // the key bound for the label
};

CtlBtnState* State(const FrMsgInfo* info) {
    KV_ASSERTM(info->data && *info->data, "CtlBtn: no state");
    return reinterpret_cast<CtlBtnState*>(*info->data);
}

bool HasIndicator(u32 frame) {
    return FrameTestStyle(frame, CTL_BTN_CHECK_BOX | CTL_BTN_RADIO) &&
           !FrameTestStyle(frame, CTL_BTN_NO_INDICATOR);
}

// True for a frame that has this procedure among its handlers, which is how UncheckGroup tells
// where a group ends.
bool IsButton(u32 frame) {
    return FrameHasHandler(frame, CtlBtnProc) != 0;
}

void Redraw(u32 frame) {
    FrameClearContent(frame);
    FrameQueueLayout(frame);
}

// Removes the plain and the Alt binding with the flags Bind used. Must run while mnemonic still
// names the old key, so callers do it before they change the text.
void Unbind(u32 frame, CtlBtnState* s) {
    if (s->mnemonic == kFrNoKey) return;
    FrameUnregisterKey(frame, s->mnemonic, 0);
    FrameUnregisterKey(frame, s->mnemonic, kAltBinding);
    s->mnemonic = kFrNoKey;
}

void Bind(u32 frame, CtlBtnState* s) {
    Unbind(frame, s);
    const char16_t* shown = s->text.Shown();
    // Shown may be null, in which case no key is bound.
    s->mnemonic = shown ? CtlBtnMnemonicKey(shown) : kFrNoKey;
    if (s->mnemonic == kFrNoKey) return;
    FrameRegisterKey(frame, s->mnemonic, 0);
    FrameRegisterKey(frame, s->mnemonic, kAltBinding);
}

// The label changed: shown anew and its layout redone.
void LabelChanged(u32 frame) {
    FrameClearContentLayer(frame, 1u << kTextLayer);
    FrameInvalidateLayout(frame);
}

void SetChecked(u32 frame, CtlBtnState* s, u32 checked) {
    // Compares as truth values, so checked = 5 on a checked button changes nothing. Past this line
    // the two differ, and flipping the bit gives the wanted state. The parent is not told from
    // here; Activate does that.
    if (!(s->state & STATE_CHECKED) == !checked) return;
    s->state ^= STATE_CHECKED;
    Redraw(frame);
}

// The other radio buttons of the group: back to its first button, then on
// to the next group's first; anything that is not a button ends the group.
void UncheckGroup(u32 frame) {
    // With buttons A (first of its group), B, C and D (first of the next), a call for B clears A
    // and stops there, then clears C and stops before D. Buttons of other kinds are stepped over
    // without ending the group.
    for (u32 cur = frame; !FrameTestStyle(cur, CTL_BTN_GROUP_FIRST);) {
        const u32 prev = CtlDefGetSibling(cur, true);
        if (!prev || !IsButton(prev)) break;
        if (FrameTestStyle(prev, CTL_BTN_RADIO)) CtlBtnSetChecked(prev, 0);
        cur = prev;
    }
    for (u32 next = CtlDefGetSibling(frame, false);
         next && IsButton(next) && !FrameTestStyle(next, CTL_BTN_GROUP_FIRST);
         next = CtlDefGetSibling(next, false))
        if (FrameTestStyle(next, CTL_BTN_RADIO)) CtlBtnSetChecked(next, 0);
}

// Shared by mouse, keys and CtlBtnClick. A disabled button ignores all of them. The frame may be
// gone on return, so callers must not touch it or its state without testing.
void Activate(u32 frame, CtlBtnState* s) {
    if (!FrameIsEnabled(frame)) return;
    if (FrameTestStyle(frame, CTL_BTN_CHECK_BOX)) {
        const bool now = !(s->state & STATE_CHECKED);
        SetChecked(frame, s, now);
        FrameNotifyParent(frame, now ? CTL_BTN_NOTIFY_CHECKED : CTL_BTN_NOTIFY_UNCHECKED, 0, 0);
    } else if (FrameTestStyle(frame, CTL_BTN_RADIO)) {
        // Choosing a radio button that is already checked sends no CHECKED notice, though
        // ACTIVATED still follows.
        const bool was = s->state & STATE_CHECKED;
        SetChecked(frame, s, 1);
        if (!was) FrameNotifyParent(frame, CTL_BTN_NOTIFY_CHECKED, 0, 0);
        // The parent's handler may have destroyed the frame, and UncheckGroup would then walk from
        // a dead one. During that notice the group's former choice is still checked, as the others
        // are cleared afterwards.
        if (!FrameIsValid(frame)) return;
        UncheckGroup(frame);
    }
    if (FrameIsValid(frame)) FrameNotifyParent(frame, CTL_BTN_NOTIFY_ACTIVATED, 0, 0);
}

void SetHeld(u32 frame, CtlBtnState* s, bool held) {
    if (!(s->state & STATE_HELD) == !held) return;
    s->state ^= STATE_HELD;
    Redraw(frame);
}

u32 Ask(u32 frame, u32 code) {
    // Stays 0 if no handler writes an answer.
    u32 answer = 0;
    FrameSendMessage(frame, code, 0, reinterpret_cast<uintptr_t>(&answer));
    return answer;
}

// Asks the frame's handlers for the indicator's size and its gap to the label; without an answer
// all are 0 and it takes no room.
CtlBtnIndicator Indicator(u32 frame) {
    CtlBtnIndicator m{0, 0, 0};
    FrameSendMessage(frame, CTL_BTN_MSG_INDICATOR, 0, reinterpret_cast<uintptr_t>(&m));
    return m;
}

void Background(u32 frame, const FrUpdateMsg* u) {
    u32 color = 0xFF404040;
    // Checked or pressed wins over the mouse being above the button.
    if (Ask(frame, MSG_IS_CHECKED) || Ask(frame, MSG_IS_PRESSED))
        color = 0xFF8080FF;
    else if (FrameIsMouseOver(frame))
        color = 0xFF808080;
    // The colour is written as alpha, red, green, blue and reordered to red, green, blue, alpha:
    // 0xFF8080FF becomes 128, 128, 255, 255.
    const u8 rgba[4] = {u8(color >> 16), u8(color >> 8), u8(color), u8(color >> 24)};
    HHandle material = FrGr().GrMaterialCreateColor(rgba, 0x3E0, 0);
    const FrRectF r{u->rect.x0 + 1, u->rect.y0 + 1, u->rect.x1 - 1, u->rect.y1 - 1};
    FrameAddModel(frame, r, material, {1, 1}, {0, 0}, u->c, reinterpret_cast<HHandle*>(u->d));
    HandleClose(material);
}

// Rebuilds just the layers the paint asks for. An image list takes the place of the indicator, and
// the label starts at the right edge of whichever is shown.
void Paint(u32 frame, CtlBtnState* s, const FrPaintInfo* p) {
    const CtlBtnIndicator m = Indicator(frame);
    const bool indicator = HasIndicator(frame);
    const float h = p->clientHeight;
    // Zero width, so that without image or indicator the label's area begins at x = 0.
    FrRectF image{0, 0, 0, h};
    if (s->list) {
        const FrSizeF cell = FrameImageListGetImageSize(s->list);
        // Centres the image vertically: a cell 16 high in a client height of 40 runs from 12 to
        // 28.
        image = {0, (h - cell.h) / 2, cell.w, (h + cell.h) / 2};
    } else if (indicator) {
        image = {0, (h - m.height) / 2, m.width, (h + m.height) / 2};
    }
    if (p->layers & (1u << kImageLayer)) {
        if (s->list)
            FrameAddImage(frame, image, s->list, s->index, kImageLayer, nullptr);
        else if (indicator)
            FrameSendUpdate(frame, 1, 0, image, kImageLayer, 0);
        // Drawing the indicator runs other handlers, which may have ended the frame.
        if (!FrameIsValid(frame)) return;
    }
    if ((p->layers & (1u << kTextLayer)) && s->text.ShownLength()) {
        const float x0 = image.x1 + (indicator ? m.gap : 0);
        // The label goes out as a message and comes back to DrawLabel through Control. The blink
        // phase travels as bit 1 of the extra word, since DrawLabel is not given the state.
        FrameSendRectMessage(frame, CTL_BTN_MSG_DRAW_LABEL, s->text.Shown(), ~0u,
                             {x0, 0, p->clientWidth, h}, indicator ? u32(FR_TEXT_VCENTER) : u32(FR_TEXT_CENTER | FR_TEXT_VCENTER),
                             2, (s->state & STATE_HIDDEN) ? 1 : 0, nullptr, nullptr);
    }
}

void DrawLabel(u32 frame, const FrTextDrawMsg* r) {
    // The dark phase of a blink: the layer stays empty until the timer flips it.
    if (r->extra & 1) return;
    u32 color = 0xFFDCDCDC;
    if (!FrameIsEnabled(frame))
        color = 0xFF808080;
    else if (FrameIsMouseOver(frame))
        color = 0xFFFFFFFF;
    FrameAddText(frame, r->text, r->length, r->rect, r->layoutFlags, -1, r->styleFlags, color,
                 static_cast<FrTextLayoutOut*>(r->info), kTextLayer);
}

// Without a label the size is that of the image cell, or a square one text line high. Otherwise it
// is the text's size, widened to a minimum and enlarged for an indicator.
void Measure(u32 frame, CtlBtnState* s, const FrMeasureMsg* msg) {
    const CtlBtnIndicator m = Indicator(frame);
    const bool indicator = HasIndicator(frame);
    const float textX = indicator ? m.gap + m.width : 0;
    const char16_t* shown = s->text.Shown();
    if (!shown || !*shown) {
        if (s->list) {
            *msg->out = FrameImageListGetImageSize(s->list);
        } else {
            const float line = FrameGetTextHeight(frame);
            *msg->out = {line, line};
        }
        return;
    }
    // Held at 0 when the indicator alone is wider than the space offered.
    const FrRectF area{0, 0, std::max(0.0f, msg->availableWidth - textX), msg->availableHeight};
    FrSizeF size = FrameMeasureText(frame, shown, ~0u, area, indicator ? 0u : u32(FR_TEXT_SINGLE_LINE), -1, 2);
    static constexpr float kFactor[4] = {1, 3, 4.5f, 6};
    // The style bits, shifted down, index kFactor, so FrameTestStyle has to return the bits
    // themselves and not just a truth value. Index 2 with text 20 high gives a width of at least
    // 90.
    const u32 wide = FrameTestStyle(frame, CTL_BTN_WIDE6) >> 18;
    size.w = std::max(size.w, kFactor[wide] * size.h);
    if (indicator) {
        // Added after the minimum width, which therefore applies to the label alone.
        size.w += textX;
        size.h = std::max(size.h, m.height);
    }
    *msg->out = size;
}

// A null interval stops the blinking.
void SetBlink(u32 frame, CtlBtnState* s, const float* interval) {
    if (interval) {
        // Blinking starts with the label hidden; a call while it already runs sets the interval
        // and leaves the phase as it is.
        if (s->blink == 0) s->state |= STATE_HIDDEN, FrameClearContentLayer(frame, 1u << kTextLayer);
        s->blink = *interval;
        FrameSetTimer(frame, kBlinkTimer, *interval);
    } else if (s->blink != 0) {
        FrameKillTimer(frame, kBlinkTimer);
        s->blink = 0;
        // Blinking may stop in its dark phase, so the label has to be made visible again.
        s->state &= ~STATE_HIDDEN;
        FrameClearContentLayer(frame, 1u << kTextLayer);
    }
}

void Attach(const FrMsgInfo* info, uintptr_t wparam) {
    KV_ASSERTM(*info->data == 0, "CtlBtn: second attach");
    // Built in memory from MemAlloc, which is why detach calls the destructor by hand and then
    // MemFree.
    auto* s = new (MemAlloc(sizeof(CtlBtnState), MEM_ZERO, "CtlBtn", __LINE__)) CtlBtnState;
    *info->data = reinterpret_cast<uintptr_t>(s);
    const u32 frame = info->frameId;
    // wparam points to a pointer to the text, and either may be null. The label appears, and its
    // key is bound, when the decode answers with FrMsgTextReady.
    if (const auto* initial = wparam ? *reinterpret_cast<const char16_t* const*>(wparam) : nullptr) {
        s->text.SetSource(initial);
        CtlRequestDecode(frame, s->text, 0);
    }
    if (FrameTestStyle(frame, CTL_BTN_ESCAPE)) FrameRegisterKey(frame, 9, FR_KEY_PRIORITY);
    if (FrameTestStyle(frame, CTL_BTN_ENTER)) {
        FrameRegisterKey(frame, 20, FR_KEY_PRIORITY);
        FrameRegisterKey(frame, 105, FR_KEY_PRIORITY);
        FrameRegisterKey(frame, 21, 0);
    }
    // Binds the same three keys as CTL_BTN_ENTER, but none of them with priority.
    if (FrameTestStyle(frame, CTL_BTN_ENTER_PLAIN)) {
        FrameRegisterKey(frame, 20, 0);
        FrameRegisterKey(frame, 105, 0);
        FrameRegisterKey(frame, 21, 0);
    }
    FrameRegisterNotify(frame, FrMsgFontsChanged);
}

void Control(const FrMsgInfo* info, CtlBtnState* s, uintptr_t wparam, uintptr_t out) {
    const u32 frame = info->frameId;
    switch (info->code) {
        case MSG_CLICK:
            // A click from code is ignored while the mouse holds the button down.
            if (!(s->state & STATE_HELD)) Activate(frame, s);
            break;
        case MSG_SET_CHECKED: SetChecked(frame, s, u32(wparam)); break;
        case MSG_IS_CHECKED:
            KV_ASSERTM(out, "CtlBtn: no out word");
            *reinterpret_cast<u32*>(out) = s->state & STATE_CHECKED ? 1 : 0;
            break;
        case MSG_IS_PRESSED:
            KV_ASSERTM(out, "CtlBtn: no out word");
            *reinterpret_cast<u32*>(out) = s->state & STATE_HELD ? 1 : 0;
            break;
        case MSG_SET_IMAGE_INDEX:
            s->index = u32(wparam);
            FrameClearContentLayer(frame, 1u << kImageLayer);
            break;
        case MSG_SET_IMAGE_LIST: {
            HFrameImageList list = reinterpret_cast<HFrameImageList>(wparam);
            // The old reference is closed before the new one is taken, so a caller who sets the
            // same list again must hold a reference of its own.
            HandleClose(s->list);
            s->list = list ? HandleDuplicate(list) : nullptr;
            FrameClearContentLayer(frame, 1u << kImageLayer);
            // An image list sets the size of a button without a label, so the layout is redone
            // too.
            FrameInvalidateLayout(frame);
            break;
        }
        case MSG_SET_TEXT:
            KV_ASSERTM(wparam, "CtlBtn: null text");
            // The old label's key must not fire while the new text is being decoded;
            // FrMsgTextReady binds the new one.
            Unbind(frame, s);
            s->text.SetSource(reinterpret_cast<const char16_t*>(wparam));
            CtlRequestDecode(frame, s->text, 0);
            break;
        case MSG_SET_BLINK: SetBlink(frame, s, reinterpret_cast<const float*>(wparam)); break;
        case MSG_SET_LITERAL:
            KV_ASSERTM(wparam, "CtlBtn: null text");
            Unbind(frame, s);
            // A literal needs no decoding, so label and key change at once.
            s->text.SetLiteral(reinterpret_cast<const char16_t*>(wparam));
            LabelChanged(frame);
            Bind(frame, s);
            break;
        case CTL_BTN_MSG_DRAW_LABEL: DrawLabel(frame, reinterpret_cast<const FrTextDrawMsg*>(wparam)); break;
        default: break;
    }
}

}  // namespace ICtlBtn

using namespace ICtlBtn;

// The first underscore decides: "_Save" gives S and "Page _2" gives 2. "a__b" gives no key,
// because the character after the first underscore is another one, and so does a final underscore,
// which is followed by the terminator. The label must not be null.
u32 CtlBtnMnemonicKey(const char16_t* label) {
    for (const char16_t* p = label; *p; ++p) {
        if (*p != u'_') continue;
        const char16_t c = CharToUpperAscii(p[1]);
        // Only characters that are key codes themselves can be bound.
        if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z' && CharIsLetter(c))) return c;
        return kFrNoKey;
    }
    return kFrNoKey;
}

// Cases that break go on to FrameDefProc as long as the frame is still valid; those that return 0
// have answered in full.
u32 CtlBtnProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    const u32 frame = info->frameId;
    switch (info->code) {
        case FrMsgClassQuery:
            *reinterpret_cast<FrClassQuery*>(wparam)->outBase = CtlDefControlProc;
            return 0;
        case FrMsgAttach: Attach(info, wparam); break;
        case FrMsgDetach: {
            CtlBtnState* s = State(info);
            HandleClose(s->list);
            s->~CtlBtnState();
            MemFree(s);
            *info->data = 0;
            break;
        }
        case FrMsgUpdate: {
            const auto* u = reinterpret_cast<const FrUpdateMsg*>(wparam);
            // Just updates whose a is 0 are drawn as the background; the rest are left to the
            // default handling.
            if (u->a != 0) break;
            Background(frame, u);
            return 0;
        }
        case FrMsgPaint: Paint(frame, State(info), reinterpret_cast<const FrPaintInfo*>(wparam)); break;
        // Text colour depends on enabling and hover, and the background on hover as well, so all
        // content is dropped.
        case FrMsgEnable:
        case FrMsgFocus:
        case FrMsgShow:
        case FrMsgMouseHover: FrameClearContent(frame); break;
        case FrMsgGetMargins:
            *reinterpret_cast<FrRectF*>(lparam) = {4, 4, 4, 4};
            return 0;
        // Which key it was is not looked at, so all bound keys act alike.
        case FrMsgKeyDown: Activate(frame, State(info)); break;
        case FrMsgMouseDown: {
            const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
            CtlBtnState* s = State(info);
            if (m->button != 0 || !FrameIsEnabled(frame) || (s->state & STATE_HELD)) break;
            // Held is set before Activate runs, since Activate may end the frame and s with it.
            SetHeld(frame, s, true);
            if (FrameTestStyle(frame, CTL_BTN_ON_PRESS)) Activate(frame, s);
            break;
        }
        case FrMsgMouseMove: {
            const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
            // With the button down, moving off releases the hold and moving back restores it, so a
            // release outside does not activate.
            if (!(m->pressed & 1)) break;
            CtlBtnState* s = State(info);
            if (!m->over)
                SetHeld(frame, s, false);
            else if (FrameIsEnabled(frame))
                SetHeld(frame, s, true);
            break;
        }
        case FrMsgMouseUp: {
            const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
            CtlBtnState* s = State(info);
            if (m->button != 0 || !(s->state & STATE_HELD)) break;
            // Released before Activate for two reasons: the frame may not outlive it, and a
            // CtlBtnClick sent from the parent's handler would be ignored while the button is
            // held.
            SetHeld(frame, s, false);
            if (m->over && !FrameTestStyle(frame, CTL_BTN_ON_PRESS)) Activate(frame, s);
            break;
        }
        case FrMsgMeasure: Measure(frame, State(info), reinterpret_cast<const FrMeasureMsg*>(wparam)); break;
        case FrMsgFont:
            FrameClearContentLayer(frame, 1);
            FrameInvalidateLayout(frame);
            break;
        case FrMsgTextReady: {
            CtlBtnState* s = State(info);
            // The added text can change which character is the mnemonic, so the key is released
            // and bound afresh from the label now shown.
            Unbind(frame, s);
            s->text.Append(reinterpret_cast<const FrTextReadyMsg*>(wparam)->text);
            LabelChanged(frame);
            Bind(frame, s);
            break;
        }
        case FrMsgTimer: {
            CtlBtnState* s = State(info);
            // A timer message that arrives after blinking stopped is ignored, or it would hide the
            // label for good.
            if (reinterpret_cast<const FrTimerMsg*>(wparam)->id != kBlinkTimer || s->blink == 0) break;
            s->state ^= STATE_HIDDEN;
            // Set again at each tick with the interval now stored, so a changed interval carries
            // on from here.
            FrameSetTimer(frame, kBlinkTimer, s->blink);
            FrameClearContentLayer(frame, 1u << kTextLayer);
            break;
        }
        case FrMsgFontsChanged: {
            CtlBtnState* s = State(info);
            Unbind(frame, s);
            if (s->text.DropDecoded()) CtlRequestDecode(frame, s->text, 0);
            break;
        }
        default:
            if (info->code >= FrMsgFirstControl && info->code < FrMsgUiBase)
                Control(info, State(info), wparam, lparam);
            break;
    }
    // A handler above may have ended the frame, and the default procedure must not see it then.
    if (!FrameIsValid(frame)) return 0;
    return FrameDefProc(info, wparam, lparam);
}

// --- Public functions ---

void CtlBtnClick(u32 frame) {
    FrameSendMessage(frame, MSG_CLICK, 0, 0);
}

void CtlBtnSetChecked(u32 frame, u32 checked) {
    FrameSendMessage(frame, MSG_SET_CHECKED, checked ? 1 : 0, 0);
}

u32 CtlBtnIsChecked(u32 frame) {
    // 1 or 0; a frame that does not answer the message also counts as unchecked.
    return Ask(frame, MSG_IS_CHECKED);
}

u32 CtlBtnIsPressed(u32 frame) {
    return Ask(frame, MSG_IS_PRESSED);
}

void CtlBtnSetImageIndex(u32 frame, u32 index) {
    FrameSendMessage(frame, MSG_SET_IMAGE_INDEX, index, 0);
}

void CtlBtnSetImageList(u32 frame, HFrameImageList list) {
    FrameSendMessage(frame, MSG_SET_IMAGE_LIST, reinterpret_cast<uintptr_t>(list), 0);
}

// The text is decoded before it is shown, so the label changes with a later FrMsgTextReady;
// CtlBtnSetLiteral shows its text directly.
void CtlBtnSetText(u32 frame, const char16_t* text) {
    KV_ASSERTM(text, "CtlBtn: null text");
    FrameSendMessage(frame, MSG_SET_TEXT, reinterpret_cast<uintptr_t>(text), 0);
}

// The interval is copied while the message is handled, so the pointer need not outlive the call.
// Null ends the blinking and shows the label.
void CtlBtnSetBlink(u32 frame, const float* interval) {
    FrameSendMessage(frame, MSG_SET_BLINK, reinterpret_cast<uintptr_t>(interval), 0);
}

void CtlBtnSetLiteral(u32 frame, const char16_t* text) {
    KV_ASSERTM(text, "CtlBtn: null text");
    FrameSendMessage(frame, MSG_SET_LITERAL, reinterpret_cast<uintptr_t>(text), 0);
}
