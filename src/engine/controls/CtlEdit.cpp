/*
 * Implements a text entry box, in a single-line and a multi-line form, as a message procedure over
 * a state object kept in the frame's data word. Keys, characters, mouse, focus, input-method and
 * control messages arrive in one procedure, change the text, caret or anchor held by the state,
 * and request a redraw. Painting then works out the scroll position and, for the multi-line form,
 * the line table and scroll targets that later key and mouse handling reads. One shared frame id
 * tells which box may talk to the input method. Attach must come before other state messages, and
 * detach frees the state.
 */
#include "engine/controls/CtlEdit.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "engine/controls/CtlDef.h"
#include "engine/controls/CtlIme.h"
#include "engine/controls/CtlScroll.h"
#include "engine/controls/CtlText.h"
#include "events/EvtOs.h"
#include "events/EvtTypes.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrGraphics.h"
#include "frames/FrModel.h"
#include "frames/FrRect.h"
#include "frames/FrFrame.h"
#include "frames/FrText.h"
#include "frames/FrMouse.h"
#include "graphics/core/GrDev.h"
#include "platform/input/ImeInput.h"
#include "platform/input/OsClipboard.h"

namespace ICtlEdit {

// The layers are bit numbers in the paint mask: 4 takes marks and clauses, 6 the text, 7 the
// caret, 8 the normal selection and 9 the input-method indicator. A paint may ask for some of
// them, so each drawing step tests its own bit.
constexpr u32 kTextLayer = 6;
// Child id 0 is taken by the scroll bar of the multi-line box, so these start at 1.
constexpr u32 kCandidateChild = 1, kReadingChild = 2, kCapsChild = 3;
constexpr u32 kCapsLockKey = 5;

// The letter keys carry the ASCII codes of their capitals, as 65 for A; typed text arrives
// separately through OnChar.
enum : u32 {
    KEY_CAPS = 5, KEY_ESCAPE = 9, KEY_BACKSPACE = 18, KEY_DELETE = 19, KEY_ENTER = 20,
    KEY_TAB = 22, KEY_END = 23, KEY_HOME = 24, KEY_PAGE_DOWN = 26, KEY_PAGE_UP = 27,
    KEY_DOWN = 28, KEY_LEFT = 29, KEY_RIGHT = 30, KEY_UP = 31, KEY_A = 65, KEY_C = 67,
    KEY_V = 86, KEY_X = 88, KEY_PAD_ENTER = 105,
};
// These are bits and may be combined, so they are tested with a mask rather than compared.
enum : u32 { MOD_ALT = 1, MOD_CTRL = 2, MOD_SHIFT = 4 };

// Device commands of the input method.
enum : u32 { IME_DETACH = 0, IME_ATTACH = 1, IME_CLOSE_CANDIDATES = 2, IME_CANCEL = 5, IME_COMPLETE = 6 };

// Zero means that no box has the focus. It is set even for a box without the CTL_EDIT_IME style,
// so code that publishes text tests the style as well.
u32 s_imeTarget = 0;  // the box with the focus

FrSizeF ClientSize(u32 frame) {
    return FrRectClientSize(FrFrameFromId(frame));
}

// State and behaviour of the single-line box, and the base of the multi-line one. The virtual
// methods are those where the two forms differ or where the base does nothing; the rest is shared.
class CtlEditState {
public:
    explicit CtlEditState(u32 frame) : frame(frame) {}
    virtual ~CtlEditState() = default;
    virtual u32 HitTest(FrPointF point);
    virtual void SetText(const char16_t* s);
    virtual void Paint(const FrPaintInfo* p);
    virtual void OnCreate() {}
    virtual void OnKey(const FrKeyMsg* key);
    virtual void OnMouseDown(const FrMouseMsg* m);
    virtual void OnWheel(const FrMouseMsg*) {}
    virtual void OnChildNotify(const FrNotifyInfo*) {}

    // Helpers shared with the multi-line box.
    bool HintShown() const { return t.Length() == 0 && !t.composing && hint.Shown() != nullptr; }
    // The text as shown: the hint, stars or the text itself.
    const char16_t* Shown(u32* length);
    // Measures without wrapping by offering a rectangle far larger than a line of text; an empty
    // run is 0 without asking the frame.
    float Width(const char16_t* s, u32 n) const;
    void Redraw() { FrameClearContent(frame); }
    // The parent may destroy this frame while it handles the notification. A false result means
    // the frame is gone, and the caller must stop there.
    bool Notify(u32 code) {
        FrameNotifyParent(frame, code, 0, 0);
        return FrameIsValid(frame) != 0;
    }
    // Either flag is enough to send: changed after an edit, publish to force it when the input
    // method is attached.
    void Publish(bool changed, bool publish);
    void TellSelection();
    void CompleteComposition();
    void AttachIme();
    void DetachIme(bool focusLost);
    void PlaceWindows();
    void ShowCaps(bool show);
    void Copy();
    void Background(const FrUpdateMsg* u);
    void DrawRanges(u32 layers, float scroll, const char16_t* shown, float y0, float y1, u32 from, u32 to);
    void OnImeMessage(u32 code, uintptr_t wparam);
    void OnFocus(bool gained);
    void OnChar(char16_t c);
    void OnMouseMove(const FrMouseMsg* m);
    void OnControl(u32 code, uintptr_t wparam, uintptr_t out);

    u32 frame;
    // Holds the characters, caret, anchor, style copy and composition state. Its editing calls
    // return bits that tell whether the text changed or the caret moved.
    CtlEditText t;
    // Nonzero between AttachIme and DetachIme, so that a second detach does nothing.
    u32 attached = 0;
    // Last mode reported by the input method; it is kept over a loss of focus and handed back on
    // the next attach.
    u32 conversionMode = 0;
    // Anchor for the candidate and reading windows in client coordinates, refreshed by a paint
    // while the input method is open.
    FrPointF windowPos{0, 0};
    // Offset of the text's left edge in the client area. It is negative when text is hidden on the
    // left and positive when room is kept for the indicator.
    float scroll = 0;
    CtlDecodedText hint;
    // One value per character index: 0 draws nothing, 1 to 11 select a coloured range in
    // DrawRanges.
    TArray<u32> marks{64};
    // Where the button last went down; OnMouseMove compares with it to tell a drag from a press at
    // rest.
    FrPointF pressPoint{0, 0};
    // Backing store for the masked text that Shown returns.
    TArray<char16_t> stars{128};
};

// Order matters: an empty box shows its hint even when it is masked, and the hint is not starred.
// For a masked text the result points into the stars buffer, which the next call fills again, so
// it must not be kept.
const char16_t* CtlEditState::Shown(u32* length) {
    if (HintShown()) {
        *length = hint.ShownLength();
        return hint.Shown();
    }
    *length = t.Length();
    if (!t.Masked()) return t.Ptr();
    // One star per character keeps caret and selection indexes valid for the shown text; the extra
    // element holds the terminating zero.
    stars.SetCount(t.Length() + 1);
    for (u32 i = 0; i < t.Length(); ++i) stars[i] = u'*';
    stars[t.Length()] = 0;
    return stars.Ptr();
}

float CtlEditState::Width(const char16_t* s, u32 n) const {
    if (n == 0) return 0;
    return FrameMeasureText(frame, s, n, {0, 0, 1e6f, 1e6f}, FR_TEXT_SINGLE_LINE, -1, 0).w;
}

void CtlEditState::TellSelection() {
    if (s_imeTarget == frame && FrameTestStyle(frame, CTL_EDIT_IME)) ImeSetRange(t.caret, t.SelStart(), t.SelEnd());
}

// Sends the whole text and then the selection, so a caller that publishes need not call
// TellSelection too. A box without the focus stays silent, since the input method serves one box
// at a time.
void CtlEditState::Publish(bool changed, bool publish) {
    if ((changed || publish) && s_imeTarget == frame && FrameTestStyle(frame, CTL_EDIT_IME)) {
        ImeCompositionSetText(t.Ptr(), t.Length());
        TellSelection();
    }
}

// Ends a running composition on both sides. The device is told only if this box has the focus,
// while the text object leaves the composing state in either case. Edits from outside call this
// first so that they don't work on a half-composed text.
void CtlEditState::CompleteComposition() {
    if (!t.composing) return;
    if (s_imeTarget == frame) GrDeviceImeControl(nullptr, IME_COMPLETE, 0, 0);
    t.EndComposition();
}

// Attaches first, then restores the remembered conversion mode, and finally publishes the present
// text and selection, because the input method knows nothing of this box yet.
void CtlEditState::AttachIme() {
    GrDeviceImeControl(nullptr, IME_ATTACH, 0, 0);
    const EvtImeStatus status{conversionMode, 5, EvtGetImeLanguage()};
    EvtSetImeStatus(&status);
    attached = 1;
    Publish(false, true);
}

// Undoes AttachIme: the composition is cancelled and its windows are closed while the device is
// still attached, and the detach comes after. With focusLost the parent gets a change notification
// whether or not a composition was running; the detach message passes false, as the frame is going
// away.
void CtlEditState::DetachIme(bool focusLost) {
    if (!attached) return;
    if (t.composing) {
        GrDeviceImeControl(nullptr, IME_CANCEL, 0, 0);
        t.EndComposition();
        t.targetShown = 0;
    }
    t.clauses.SetCount(0);
    if (const u32 c = FrameGetChild(frame, kCandidateChild)) {
        GrDeviceImeControl(nullptr, IME_CLOSE_CANDIDATES, 0, 0);
        FrameDestroy(c);
    }
    if (const u32 r = FrameGetChild(frame, kReadingChild)) FrameDestroy(r);
    GrDeviceImeControl(nullptr, IME_DETACH, 0, 0);
    attached = 0;
    t.imeOpen = 0;
    const EvtImeStatus status{conversionMode, 0, EvtGetImeLanguage()};
    EvtSetImeStatus(&status);
    Redraw();
    if (focusLost) Notify(CTL_EDIT_NOTIFY_CHANGED);
}

// Puts the candidate window at the caret and the reading window to its right, both with their top
// edge at windowPos.y, as y grows upward. Each is pushed left to stay inside the box: with a
// client width of 100, a caret at 90 and a window 40 wide, left is min(90, 60) = 60. A window
// wider than the box starts at 0.
void CtlEditState::PlaceWindows() {
    const FrSizeF client = ClientSize(frame);
    float x = windowPos.x;
    for (u32 id : {kCandidateChild, kReadingChild}) {
        const u32 child = FrameGetChild(frame, id);
        if (!child) continue;
        const FrSizeF size = FrameMeasure(child, {0, 0});
        const float left = std::max(0.0f, std::min(x, client.w - size.w));
        FrameSetRect(child, {left, windowPos.y - size.h}, size);
        x = left + size.w;
    }
}

// Applies to masked boxes only. The warning's text comes from whoever answers
// CTL_EDIT_MSG_CAPS_WARNING; if nobody fills it in, no warning appears. Hiding fades the child out
// and lets the fade destroy it.
void CtlEditState::ShowCaps(bool show) {
    if (!t.Masked()) return;
    u32 child = FrameGetChild(frame, kCapsChild);
    if (!show) {
        if (child) FrameFade(child, 1, 0, 0.15f, FR_FADE_DESTROY);
        return;
    }
    CtlEditCapsWarning w{nullptr, nullptr};
    FrameSendMessage(frame, CTL_EDIT_MSG_CAPS_WARNING, 0, reinterpret_cast<uintptr_t>(&w));
    // The frame may have been destroyed by the handler of the message, so this is tested before
    // the answer is used.
    if (!FrameIsValid(frame) || !w.text) return;
    if (!child) {
        child = FrameCreate(frame, 0x120, kCapsChild, CtlTextProc, reinterpret_cast<uintptr_t>(w.text), nullptr);
        if (w.proc) FramePushHandler(child, w.proc, 0);
        // The size message places this child, so a new one asks for a layout.
        FrameQueueLayout(frame);
    }
    FrameSetAlpha(child, 0);
    FrameFade(child, 0, 1, 0.15f, 0);
}

// A masked text is not put on the clipboard. With the hint showing, the hint itself is copied;
// otherwise an empty selection leaves the clipboard as it was.
void CtlEditState::Copy() {
    if (t.Masked()) return;
    TArray<char16_t> out{128};
    if (HintShown()) {
        const char16_t* h = hint.Shown();
        // The loop tests after adding, so the terminating zero is copied too.
        do out.Add(*h); while (*h++);
    } else {
        if (t.caret == t.anchor) return;
        for (u32 i = t.SelStart(); i < t.SelEnd(); ++i) out.Add(t.text[i]);
        out.Add(0);
    }
    OsClipboardSetText(out.Ptr());
}

// Replaces the text from code. Unlike typing, this sends no change notification to the parent, so
// a parent may call it from its own change handler without looping.
void CtlEditState::SetText(const char16_t* s) {
    CompleteComposition();
    t.SetText(s, true);
    Publish(true, false);
    Redraw();
}

// Returns the caret index nearest to the point. Widths come from the shown text, so stars are
// measured in a masked box. Points left of the text give 0 and points past the client's right edge
// give the end.
u32 CtlEditState::HitTest(FrPointF point) {
    if (HintShown()) return 0;
    u32 n = 0;
    const char16_t* shown = Shown(&n);
    const float x = point.x - scroll;
    if (x <= 0) return 0;
    if (point.x > ClientSize(frame).w) return n;
    // Rounding mid up makes the search end when hi is lo + 1. With five characters 10 wide and x =
    // 27, mid is 3 (30, too wide), then 1, then 2, leaving lo = 2.
    u32 lo = 0, hi = n;  // the most characters whose width fits before x
    while (lo < hi) {
        const u32 mid = (lo + hi + 1) / 2;
        if (Width(shown, mid) <= x) lo = mid;
        else hi = mid - 1;
    }
    // Rounds to the nearer side of the character: at x = 27 with lo = 2, 7 is left over and 3 is
    // missing to the next edge, so the caret goes to 3.
    if (lo < n && x - Width(shown, lo) > Width(shown, lo + 1) - x) ++lo;
    return lo;
}

// Draws the marks and the composition clauses as coloured quads on layer 4. Ranges are cut to
// from..to and measured from shown + from, with sx as the x of that character.
void CtlEditState::DrawRanges(u32 layers, float sx, const char16_t* shown, float y0, float y1, u32 from,
                              u32 to) {
    if (!(layers & (1u << 4))) return;
    auto range = [&](u32 a, u32 b, u32 kind) {
        a = std::max(a, from), b = std::min(b, to);
        if (a >= b) return;
        FrameSendUpdate(frame, kind, 0, {sx + Width(shown + from, a - from), y0, sx + Width(shown + from, b - from), y1},
                        4, 0);
    };
    // Equal neighbouring values are joined into one quad: marks 0, 3, 3, 3 give a single range
    // 1..4 of kind 5. Marks beyond the text are ignored, so the list may be longer than the text.
    for (u32 i = 0; i < marks.Count() && i < t.Length() && FrameIsValid(frame);) {
        u32 j = i + 1;
        while (j < marks.Count() && j < t.Length() && marks[j] == marks[i]) ++j;
        if (marks[i] && marks[i] <= 11) range(i, j, marks[i] + 2);
        i = j;
    }
    // Clause attributes 0 to 6 become kinds 5 to 11, which Background turns into an index in its
    // colour table by taking 5 off again.
    for (const CtlEditClause& c : t.clauses)
        if (c.attribute <= 6 && FrameIsValid(frame)) range(c.start, c.end, c.attribute + 5);
}

// Settles the scroll offset first, since everything drawn after it depends on it, then draws the
// layers asked for. Text and quads are sent as messages to the frame, so other handlers can take
// part; these may destroy the frame, hence the validity test after each step.
void CtlEditState::Paint(const FrPaintInfo* p) {
    u32 n = 0;
    const char16_t* shown = Shown(&n);
    const bool hinted = HintShown();
    const bool focus = FrameHasFocus(frame);
    const float w = p->clientWidth, h = p->clientHeight;
    const float line = FrameGetTextHeight(frame);
    // Room kept free at the left for the input method's indicator while it is open.
    const float indicator = t.imeOpen ? 1.2f * line : 0.0f;
    const float textWidth = Width(shown, n);
    // While the hint shows, the caret position is taken to be behind the hint.
    const u32 caret = hinted ? n : t.caret;
    const float caretX = Width(shown, caret);
    if (textWidth > w - indicator) {
        // Scrolls in whole steps so that the text doesn't shift with each key. With a pixel unit
        // of 1, a box 100 wide, a text 300 wide and the caret at 130, the caret is 30 too far
        // right; one step of 80 gives scroll = -80 and shows the caret at 50.
        const float step = 80 * FrameGetPixelUnit();
        if (scroll + caretX > w) scroll -= step * std::ceil((scroll + caretX - w) / step);
        if (scroll + caretX < indicator) scroll += step * std::ceil((indicator - scroll - caretX) / step);
        // Keeps the text's end from leaving a gap at the right and its start from passing the
        // indicator; in the example -80 lies between -200 and 0 and stays.
        scroll = std::max(w - textWidth, std::min(scroll, indicator));
    } else {
        // A text that fits is not scrolled, so an old offset is dropped once enough has been
        // deleted.
        scroll = indicator;
    }
    if ((p->layers & (1u << kTextLayer)) && n) {
        FrameSendRectMessage(frame, CTL_EDIT_MSG_DRAW_TEXT, shown, n, {scroll, 0, w, h},
                             FR_TEXT_SINGLE_LINE | FR_TEXT_VCENTER, 0, 0, nullptr, nullptr);
        if (!FrameIsValid(frame)) return;
    }
    u32 selStart = t.SelStart(), selEnd = t.SelEnd();
    // The hint is shown as wholly selected while the box has the focus and as unselected
    // otherwise; the real caret and anchor are not touched.
    if (hinted) selStart = 0, selEnd = focus ? n : 0;
    // A shown composition target moves the selection quad to layer 7, where the caret, suppressed
    // meanwhile, would be.
    const u32 selLayer = t.targetShown ? 7 : 8;
    if (selStart != selEnd && (p->layers & (1u << selLayer))) {
        // The quad is cut to the client area, and nothing is drawn if the selection is scrolled
        // out of sight.
        const float x0 = std::max(0.0f, scroll + Width(shown, selStart));
        const float x1 = std::min(w, scroll + Width(shown, selEnd));
        if (x1 > x0) FrameSendUpdate(frame, CTL_EDIT_KIND_SELECTION, 0, {x0, 0, x1, h}, selLayer, 0);
        if (!FrameIsValid(frame)) return;
    }
    if (selStart == selEnd && !t.readOnly && !t.targetShown && (p->layers & (1u << 7))) {
        const float unit = FrameGetPixelUnit();
        float x0 = scroll + caretX - unit, x1 = scroll + caretX + unit;
        // Moves the caret inside instead of cutting it, so it keeps its width of two units. With a
        // unit of 1, a caret at 0 spans 0..2 rather than -1..1, and one at the right edge of 100
        // spans 98..100.
        if (x0 < 0) x1 -= x0, x0 = 0;
        if (x1 > w) x0 -= x1 - w, x1 = w;
        FrameSendUpdate(frame, CTL_EDIT_KIND_CARET, 0, {x0, 0, x1, h}, 7, 0);
        if (!FrameIsValid(frame)) return;
    }
    if (t.imeOpen) {
        const float side = std::max(line, 16 * FrameGetPixelUnit());
        if (p->layers & (1u << 9)) FrameSendUpdate(frame, CTL_EDIT_KIND_INDICATOR, 0, {0, (h - side) / 2, side, (h + side) / 2}, 9, 0);
        if (!FrameIsValid(frame)) return;
        // The caret's x is known only after scrolling has been settled, so the input-method
        // windows are moved from here.
        windowPos = {caretX + scroll, 0};
        PlaceWindows();
    }
    if (!hinted) DrawRanges(p->layers, scroll, shown, 0, h, 0, n);
}

// Default look of the quads requested by the paint methods. Kinds 5 to 11 are looked up in the
// table, so kind 5 takes entry 0; a kind that has no case and lies outside that range draws
// nothing.
void CtlEditState::Background(const FrUpdateMsg* u) {
    static constexpr u32 kClauseColors[7] = {0x80C8C832, 0xFF64C864, 0x8064C864, 0xFF32C8C8,
                                             0x80FA3232, 0x4032C8C8, 0x40C8C832};
    KV_ASSERTM(u->a != 2, "CtlEdit: background request of kind 2");
    u32 color;
    FrRectF r = u->rect;
    switch (u->a) {
        case CTL_EDIT_KIND_BOX:
            color = FrameHasFocus(frame) && !t.readOnly ? 0xFF555555 : 0xFF464646;
            // The box is drawn one unit smaller on each side than the requested rectangle.
            r = {r.x0 + 1, r.y0 + 1, r.x1 - 1, r.y1 - 1};
            break;
        case CTL_EDIT_KIND_CARET: color = 0xFFF0F0F0; break;
        case 3: color = 0x80FA3232; break;
        case CTL_EDIT_KIND_SELECTION: color = 0x60A096DC; break;
        default:
            if (u->a < 5 || u->a > 11) return;
            color = kClauseColors[u->a - 5];
            break;
    }
    CtlAddColorQuad(frame, r, color, u->c, u->d);
}

// Inserts one typed character. Typing hides the caps-lock warning even when the text is full. A
// zero from TypeChar means that nothing happened, and then neither the input method nor the parent
// hears of it.
void CtlEditState::OnChar(char16_t c) {
    if (t.readOnly) return;
    ShowCaps(false);
    if (t.Room() == 0) return;
    // Taken before TypeChar, which may change the composing state.
    const bool wasComposing = t.composing;
    const u32 r = t.TypeChar(c);
    if (!r) return;
    if (wasComposing && s_imeTarget == frame) GrDeviceImeControl(nullptr, IME_COMPLETE, 0, 0);
    Publish(true, false);
    Redraw();
    // The notification comes last because the parent may destroy the box in answer to it.
    Notify(CTL_EDIT_NOTIFY_CHANGED);
}

// Cases that only notify or copy return at once; editing and moving cases leave their result bits
// in r for the common tail. Keys with Alt held are ignored here.
void CtlEditState::OnKey(const FrKeyMsg* key) {
    const u32 mods = key->modifiers;
    if (mods & MOD_ALT) return;
    const bool ctrl = mods & MOD_CTRL, shift = mods & MOD_SHIFT;
    u32 r = 0;
    switch (key->key) {
        case KEY_CAPS: ShowCaps(FrameIsKeyToggled(kCapsLockKey)); return;
        case KEY_ESCAPE: Notify(CTL_EDIT_NOTIFY_ESCAPE); return;
        case KEY_BACKSPACE:
        case KEY_DELETE:
            if (t.readOnly) return;
            CompleteComposition();
            r = key->key == KEY_BACKSPACE ? t.Backspace() : t.Delete();
            break;
        case KEY_ENTER:
        case KEY_PAD_ENTER: Notify(CTL_EDIT_NOTIFY_ENTER); return;
        case KEY_TAB: Notify(CTL_EDIT_NOTIFY_TAB); return;
        case KEY_END: r = t.End(shift); break;
        case KEY_HOME: r = t.Home(shift); break;
        case KEY_LEFT: r = t.Left(ctrl, shift); break;
        case KEY_RIGHT: r = t.Right(ctrl, shift); break;
        case KEY_A:
            if (ctrl) r = t.SelectAll();
            // Runs without Ctrl as well; the plain letter itself is entered through OnChar.
            Redraw();
            break;
        case KEY_C:
            if (ctrl) Copy();
            return;
        case KEY_V:
            if (ctrl) {
                TArray<char16_t> clip{128};
                OsClipboardGetText(t.Room() + 1, &clip);
                // A composition is completed before pasting, as before other edits, so the new
                // text doesn't land inside it.
                CompleteComposition();
                if (!t.readOnly && !(t.style & CTL_EDIT_NO_PASTE)) r = t.Paste(clip.Count() ? clip.Ptr() : u"");
            }
            Redraw();
            break;
        case KEY_X:
            if (ctrl) {
                Copy();
                // In a read-only box, cut does no more than copy.
                if (!t.readOnly && t.caret != t.anchor) {
                    CompleteComposition();
                    t.DeleteRange(t.SelStart(), t.SelEnd());
                    t.caret = t.anchor = t.SelStart();
                    t.Refilter(true);
                    r = CTL_EDIT_CHANGED | CTL_EDIT_MOVED;
                }
            }
            Redraw();
            break;
        default: return;
    }
    // Publish also sends the selection, so a change needs no separate TellSelection; a bare caret
    // move sends the selection alone.
    if (r & CTL_EDIT_CHANGED) Publish(true, false);
    else if (r & CTL_EDIT_MOVED) TellSelection();
    if (r) Redraw();
    if (r & CTL_EDIT_CHANGED) Notify(CTL_EDIT_NOTIFY_CHANGED);
}

// Handles the left button. During a composition a press merely completes it and doesn't move the
// caret. Otherwise a double click selects a word, and a press with Shift keeps the anchor and so
// extends the selection.
void CtlEditState::OnMouseDown(const FrMouseMsg* m) {
    if (m->button != 0) return;
    if (t.composing) {
        CompleteComposition();
        Redraw();
        return;
    }
    pressPoint = {m->x, m->y};
    if (m->doubleClick & 1) {
        t.SelectWord();
    } else {
        t.caret = HitTest({m->x, m->y});
        if (!(m->modifiers & MOD_SHIFT)) t.anchor = t.caret;
    }
    TellSelection();
    Redraw();
}

// Dragging moves the caret and leaves the anchor. A move message at the very point of the press is
// ignored; otherwise it would put the caret back under the mouse and spoil the word a double click
// has just selected.
void CtlEditState::OnMouseMove(const FrMouseMsg* m) {
    if (!(m->pressed & 1) || (m->x == pressPoint.x && m->y == pressPoint.y)) return;
    const u32 caret = HitTest({m->x, m->y});
    if (caret == t.caret) return;
    t.caret = caret;
    TellSelection();
    Redraw();
}

// On gain the box becomes the input-method target before the parent is told, and the input method
// is attached last, when the selection is settled and the frame is known to have survived the
// notification. On loss the target is cleared first and the input method detached before the
// selection collapses. CTL_EDIT_KEEP_SELECTION turns off both the select-all and the collapse.
void CtlEditState::OnFocus(bool gained) {
    const bool keep = FrameTestStyle(frame, CTL_EDIT_KEEP_SELECTION);
    if (gained) {
        s_imeTarget = frame;
        ShowCaps(FrameIsKeyToggled(kCapsLockKey));
        if (!t.readOnly && !keep) t.SelectAll();
        Redraw();
        if (!Notify(CTL_EDIT_NOTIFY_FOCUS)) return;
        if (FrameTestStyle(frame, CTL_EDIT_IME)) AttachIme();
        return;
    }
    if (s_imeTarget == frame) s_imeTarget = 0;
    ShowCaps(false);
    DetachIme(true);
    // DetachIme has notified the parent, which may have destroyed the frame.
    if (!FrameIsValid(frame)) return;
    if (!keep) t.anchor = t.caret;
    Redraw();
    Notify(CTL_EDIT_NOTIFY_BLUR);
}

// Follows the input method's progress. Candidate and reading windows are child frames made on
// demand; the text object receives the composition, and the parent is notified when that reports a
// change.
void CtlEditState::OnImeMessage(u32 code, uintptr_t wparam) {
    // Finds the child window or creates it. The structure starts with the standard procedures, and
    // whoever answers the message may replace them. The result is 0 if the frame dies meanwhile or
    // the window is absent and may not be created.
    auto window = [&](u32 id, bool create) -> u32 {
        u32 child = FrameGetChild(frame, id);
        if (!child && create) {
            CtlEditInputWindows procs{CtlImeCandProc, CtlImeReadingProc, CtlScrollProc};
            FrameSendMessage(frame, CTL_EDIT_MSG_INPUT_WINDOWS, 0, reinterpret_cast<uintptr_t>(&procs));
            if (!FrameIsValid(frame)) return 0;
            child = FrameCreate(frame, 0x120, id, id == kCandidateChild ? procs.candidate : procs.reading, 0,
                                nullptr);
        }
        return child;
    };
    switch (code) {
        case FrMsgImeCandidates:
        case FrMsgImeCandidatesOpened:
            // Only the opening message creates the window; a later candidate update without a
            // window is dropped.
            if (const u32 c = window(kCandidateChild, code == FrMsgImeCandidatesOpened)) {
                FrameSendMessage(c, CTL_IME_MSG_SET, wparam, 0);
                if (FrameIsValid(frame)) PlaceWindows();
            }
            break;
        case FrMsgImeCandidatesClosed: FrameDestroy(FrameGetChild(frame, kCandidateChild)); break;
        case FrMsgImeStatus: {
            const auto* w = reinterpret_cast<const u32*>(wparam);
            // The first word is the conversion mode, the second tells whether the input method is
            // open. Opening or closing changes the room kept for the indicator, so the box is
            // redrawn.
            if (w[0] != conversionMode || (w[1] != 0) != (t.imeOpen != 0)) Redraw();
            conversionMode = w[0];
            t.imeOpen = w[1] != 0;
            break;
        }
        case FrMsgImeReset: FrameDestroy(FrameGetChild(frame, kReadingChild)); break;
        case FrMsgImeReading:
            if (const u32 r = window(kReadingChild, true)) {
                FrameSendMessage(r, CTL_IME_MSG_SET, wparam, 0);
                if (FrameIsValid(frame)) PlaceWindows();
            }
            break;
        case FrMsgImeLayout: {
            const auto* w = reinterpret_cast<const u32*>(wparam);
            t.ImeLayout(w[0], w[1], w[2]);
            Redraw();
            break;
        }
        case FrMsgImeComposition:
            if (t.ImeComposition(*reinterpret_cast<const CtlEditCompositionMsg*>(wparam))) {
                Redraw();
                Notify(CTL_EDIT_NOTIFY_CHANGED);
            }
            break;
        default: break;
    }
}

// Answers the control messages sent by the public functions. None of the changes made here
// notifies the parent.
void CtlEditState::OnControl(u32 code, uintptr_t wparam, uintptr_t out) {
    switch (code) {
        case CTL_EDIT_MSG_IS_READ_ONLY:
            KV_ASSERTM(out, "CtlEdit: no out word");
            *reinterpret_cast<u32*>(out) = t.readOnly;
            break;
        case CTL_EDIT_MSG_GET_TEXT:
        case CTL_EDIT_MSG_GET_TEXT_LENGTH: {
            KV_ASSERTM(out, "CtlEdit: no out buffer");
            u32 n = t.Length();
            // With collapsed blanks a single trailing blank may stand in the box while the user is
            // still typing. Text and length both leave it out, so "Ann " is reported as three
            // characters.
            if ((t.style & CTL_EDIT_COLLAPSE_BLANKS) && n && CtlEditIsBlank(t.text[n - 1])) --n;
            if (code == CTL_EDIT_MSG_GET_TEXT_LENGTH) {
                *reinterpret_cast<u32*>(out) = n;
                break;
            }
            const u32 size = u32(wparam);
            // The size counts the terminating zero. A buffer of 4 gets three characters of "Hello"
            // and a zero; a size of 0 writes nothing.
            if (size == 0) break;
            n = std::min(n, size - 1);
            auto* buffer = reinterpret_cast<char16_t*>(out);
            for (u32 i = 0; i < n; ++i) buffer[i] = t.text[i];
            buffer[n] = 0;
            break;
        }
        case CTL_EDIT_MSG_SET_VALUE_LIST: {
            const auto* v = reinterpret_cast<const CtlEditValueList*>(wparam);
            // An unchanged list is recognised by comparing it and causes no redraw, so callers may
            // send it freely. The values are copied, so the caller's array need not outlive the
            // call.
            bool same = v->count == marks.Count();
            for (u32 i = 0; same && i < v->count; ++i) same = marks[i] == v->values[i];
            if (same) break;
            marks.SetCount(v->count);
            for (u32 i = 0; i < v->count; ++i) marks[i] = v->values[i];
            Redraw();
            break;
        }
        case CTL_EDIT_MSG_SET_MAX_LENGTH:
            KV_ASSERTM(wparam != 0, "CtlEdit: maximum 0");
            // A composition is completed first if the text plus one no longer fits: for a maximum
            // of 8, a length of 8 gives 9 > 8, while 7 leaves it running.
            if (t.Length() + 1 > u32(wparam)) CompleteComposition();
            t.SetMaximum(u32(wparam));
            Publish(false, false);
            Redraw();
            break;
        case CTL_EDIT_MSG_SET_READ_ONLY:
            t.readOnly = u32(wparam);
            if (t.readOnly) CompleteComposition();
            Redraw();
            break;
        case CTL_EDIT_MSG_SET_HINT: {
            const auto* s = reinterpret_cast<const char16_t*>(wparam);
            // The old hint goes in any case, so a null or empty text removes it. A new one is
            // decoded on request and its result is taken in by the FrMsgTextReady case; the font
            // notification lets it be decoded again later.
            hint.Clear();
            if (s && *s) {
                hint.SetSource(s);
                CtlRequestDecode(frame, hint, 0);
                FrameRegisterNotify(frame, FrMsgFontsChanged);
            }
            Redraw();
            break;
        }
        case CTL_EDIT_MSG_SET_SELECTION: {
            const auto* s = reinterpret_cast<const CtlEditSelection*>(wparam);
            // Both positions may equal the length, which is the place behind the last character.
            KV_ASSERTM(s->caret <= t.Length() && s->anchor <= t.Length(), "CtlEdit: selection past the text");
            t.caret = s->caret;
            t.anchor = s->anchor;
            Redraw();
            TellSelection();
            break;
        }
        case CTL_EDIT_MSG_SET_TEXT:
            KV_ASSERTM(wparam, "CtlEdit: null text");
            SetText(reinterpret_cast<const char16_t*>(wparam));
            break;
        // Default drawing of the text that Paint sends as a message; a handler that takes the
        // message earlier can draw it differently.
        case CTL_EDIT_MSG_DRAW_TEXT: {
            const auto* r = reinterpret_cast<const FrTextDrawMsg*>(wparam);
            FrameAddText(frame, r->text, r->length, r->rect, r->layoutFlags, -1, r->styleFlags, 0,
                         static_cast<FrTextLayoutOut*>(r->info), kTextLayer);
            break;
        }
        default: break;
    }
}


// --- The multi-line box ---

struct EditLine {
    // Indexes into the shown text. Y grows upward, so top is greater than bottom and later lines
    // have lower values.
    u32 start, end;  // end: past the line's break
    float top, bottom;
};

// Wraps its text into lines and scrolls by whole lines. Paint builds the line table and works out
// where each scroll command would lead; keys, wheel and scroll bar then just pick one of these
// targets, so they work with the layout of the last paint.
class CtlEditMultiState : public CtlEditState {
public:
    using CtlEditState::CtlEditState;
    u32 HitTest(FrPointF point) override;
    void SetText(const char16_t* s) override;
    void Paint(const FrPaintInfo* p) override;
    void OnCreate() override;
    void OnKey(const FrKeyMsg* key) override;
    void OnWheel(const FrMouseMsg* m) override;
    void OnChildNotify(const FrNotifyInfo* n) override;

    // Windows are kept as their first line's first character.
    u32 visible[2] = {0, 0}, lineUp = 0, lineDown = 0, pageUp = 0, pageDown = 0, caretWindow = 0;
    u32 caretLine[2] = {0, 0}, prevLine[2] = {0, 0}, nextLine[2] = {0, 0};
    // Line index asked for by dragging the scroll bar, or -1 for none; a paint whose text
    // overflows the box uses it up.
    s32 requestedFirst = -1;
    // The x that Up and Down aim for, measured from the text's left edge. It stays put while the
    // caret passes shorter lines, so the caret returns to its column afterwards.
    float caretColumn = 0;
    // Asks the next paint to take the caret's x as the new column, because the exact x is known
    // only there.
    u32 updateColumn = 0;
    // Area for the text: the client area less the indicator's room and a visible scroll bar.
    FrRectF textRect{0, 0, 0, 0};
    TArray<EditLine> lines{64};
    u32 first = 0;  // first visible line at the last paint

    void Layout(const char16_t* shown, u32 n, float width);
    // A position at a line's end belongs to the next line, as end is exclusive; the last line
    // takes whatever lies beyond. An empty table gives 0.
    u32 LineOf(u32 index) const {
        for (u32 i = 0; i < lines.Count(); ++i)
            if (index < lines[i].end || i + 1 == lines.Count()) return i;
        return 0;
    }
    // Lines a..b fit in the text rectangle's height.
    bool Fit(u32 a, u32 b) const { return lines[a].top - lines[b].bottom <= textRect.y1 - textRect.y0 + 0.01f; }
    // Gives the caret position in a line whose x is closest to the column.
    u32 Nearest(u32 line, float column) const;
    // Takes a line's first character, not a line number, so the window still points to the same
    // text after the lines have been wrapped anew.
    void Show(u32 windowStart) {
        if (windowStart != visible[0]) visible[0] = windowStart, Redraw();
    }
    // The end of the window is exclusive except at the end of the text, where the caret stands
    // behind the last character.
    bool Visible(u32 index) const { return index >= visible[0] && (index < visible[1] || (index == visible[1] && index == t.Length())); }
};

// Rebuilds the line table for a width, with the first line near y = 0 and later lines below it at
// negative y. The table has at least one line afterwards, which Paint relies on when it reads the
// last line.
void CtlEditMultiState::Layout(const char16_t* shown, u32 n, float width) {
    lines.SetCount(0);
    TArray<FrTextLine> pieces{64};
    // Practically unlimited in height, so the layout isn't cut off at the bottom; the width is
    // kept at 1 or more.
    const FrRectF r{0, -4000000.0f, std::max(width, 1.0f), 0};
    FrTextLayoutOut out{FR_TEXT_WANT_LINES, nullptr, nullptr, &pieces, nullptr};
    if (n) FrTextLayout(FrFrameFromId(frame)->textStyle, {shown, n, &r, 0, -1, 0, 0, &out, nullptr});
    const float line = FrameGetTextHeight(frame);
    const float gap = 2 * FrameGetPixelUnit();
    for (const FrTextLine& l : pieces) {
        const u32 start = u32(l.text - shown);
        lines.Add({start, start + l.consumed, l.y1, l.y0});
    }
    // The caret needs a line behind a final line feed, and in an empty text.
    if (!lines.Count() || (n && shown[n - 1] == u'\n') || lines[lines.Count() - 1].end < n) {
        const float top = lines.Count() ? lines[lines.Count() - 1].bottom - gap : 0;
        lines.Add({n, n, top, top - line});
    }
}

// A final line feed is left out, because the position behind it already belongs to the next line.
// Ties go to the earlier position: with characters 10 wide and a column of 25, indexes 2 and 3 are
// both 5 away and 2 is returned.
u32 CtlEditMultiState::Nearest(u32 li, float column) const {
    const EditLine& l = lines[li];
    u32 end = l.end;
    if (end > l.start && end <= t.Length() && t.text[end - 1] == u'\n') --end;
    u32 best = l.start;
    float bestDistance = 1e30f;
    for (u32 i = l.start; i <= end; ++i) {
        const float d = std::fabs(Width(t.Ptr() + l.start, i - l.start) - column);
        if (d < bestDistance) bestDistance = d, best = i;
    }
    return best;
}

// Creates the scroll bar as child 0, with a procedure the owner may supply. Without a wish for a
// bar it is hidden rather than left out, since Paint needs the child to exist.
void CtlEditMultiState::OnCreate() {
    CtlEditInputWindows procs{CtlImeCandProc, CtlImeReadingProc, CtlScrollProc};
    FrameSendMessage(frame, CTL_EDIT_MSG_INPUT_WINDOWS, 0, reinterpret_cast<uintptr_t>(&procs));
    if (!FrameIsValid(frame)) return;
    const u32 bar = FrameCreate(frame, 0, 0, procs.scrollBar ? procs.scrollBar : CtlScrollProc, 0, nullptr);
    if (FrameTestStyle(frame, CTL_EDIT_NO_SCROLL_BAR)) FrameShow(bar, 0);
    FrameSetMouseFlags(frame, FR_MOUSE_WHEEL, 0);
}

// The window, scroll targets and column are positions in the old text and mean nothing in the new
// one, so they go back to the start before the text is replaced.
void CtlEditMultiState::SetText(const char16_t* s) {
    visible[0] = visible[1] = lineUp = lineDown = pageUp = pageDown = caretWindow = 0;
    requestedFirst = -1;
    caretColumn = 0;
    CompleteComposition();
    t.SetText(s, false);
    Publish(true, false);
    Redraw();
}

// Runs in a fixed order: text area, line table, first visible line and scroll targets, then the
// drawing. The key and mouse handlers use the numbers stored here until the next paint.
void CtlEditMultiState::Paint(const FrPaintInfo* p) {
    const u32 bar = FrameGetChild(frame, 0);
    KV_ASSERTM(bar != 0, "CtlEdit: a multi-line box without its scroll bar");
    u32 n = 0;
    const char16_t* shown = Shown(&n);
    const bool hinted = HintShown();
    const float line = FrameGetTextHeight(frame);
    const float indicator = t.imeOpen ? 1.2f * line : 0.0f;
    textRect = {std::min(indicator, p->clientWidth), 0, p->clientWidth, p->clientHeight};
    // The bar's width and a quarter of a line height are taken off before the layout, since the
    // wrapping depends on the width that is left.
    if (FrameIsVisible(bar))
        textRect.x1 = std::max(textRect.x0, textRect.x1 - FrameMeasure(bar, {p->clientWidth, p->clientHeight}).w - line / 4);
    Layout(shown, n, textRect.x1 - textRect.x0);
    const u32 count = lines.Count();
    // When everything fits, the first line is 0 and all targets are the start of the text, so
    // scroll commands lead nowhere else.
    if (Fit(0, count - 1)) {
        CtlScrollSetPage(bar, count);
        CtlScrollSetRange(bar, 0, s32(count) - 1);
        first = 0;
        lineUp = lineDown = pageUp = pageDown = caretWindow = 0;
    } else {
        // The last useful first line, from which the rest of the text just fills the box. With 10
        // lines of which 4 fit, it goes down from 9 to 6. Starting at the last line keeps it valid
        // even if a single line is taller than the box.
        u32 lastFirst = count - 1;
        while (lastFirst > 0 && Fit(lastFirst - 1, count - 1)) --lastFirst;
        CtlScrollSetPage(bar, 1);
        CtlScrollSetRange(bar, 0, s32(lastFirst));
        if (requestedFirst >= 0) {
            first = std::min(u32(requestedFirst), count - 1);
            requestedFirst = -1;
        } else {
            first = LineOf(visible[0]);
        }
        // Also catches a window left too far down after text was deleted or the box grew.
        first = std::min(first, lastFirst);
        CtlScrollSetPos(bar, s32(first));
        u32 last = first;
        while (last + 1 < count && Fit(first, last + 1)) ++last;
        lineUp = lines[first ? first - 1 : 0].start;
        lineDown = lines[std::min(first + 1, lastFirst)].start;
        u32 up = first;
        while (up > 0 && Fit(up - 1, first)) --up;
        pageUp = lines[up].start;
        pageDown = lines[std::min(last + 1, lastFirst)].start;
        const u32 ci = LineOf(hinted ? n : t.caret);
        // Widens a window evenly around the caret's line as long as it fits. If 4 lines fit, k = 1
        // covers three lines and k = 2 would need five, so the window starts one line above the
        // caret.
        u32 k = 0;
        while (ci >= k + 1 && ci + k + 1 < count && Fit(ci - k - 1, ci + k + 1)) ++k;
        caretWindow = lines[ci - k].start;
    }
    u32 last = first;
    while (last + 1 < count && Fit(first, last + 1)) ++last;
    visible[0] = lines[first].start;
    visible[1] = lines[last].end;
    const u32 caret = hinted ? n : t.caret;
    const u32 ci = LineOf(caret);
    caretLine[0] = lines[ci].start, caretLine[1] = lines[ci].end;
    const u32 pi = ci ? ci - 1 : ci, ni = ci + 1 < count ? ci + 1 : ci;
    prevLine[0] = lines[pi].start, prevLine[1] = lines[pi].end;
    nextLine[0] = lines[ni].start, nextLine[1] = lines[ni].end;
    const float caretX = Width(shown + lines[ci].start, caret - lines[ci].start);
    // Screen y of a line: the first visible line's top at the rectangle's top.
    const float shift = textRect.y1 - lines[first].top;
    // The slice starts at the beginning of a line and is drawn in the rectangle whose width Layout
    // used, so it wraps at the same places.
    if ((p->layers & (1u << 6)) && visible[1] > visible[0]) {
        FrameSendRectMessage(frame, CTL_EDIT_MSG_DRAW_TEXT, shown + visible[0], visible[1] - visible[0], textRect, 0, 0, 0,
                             nullptr, nullptr);
        if (!FrameIsValid(frame)) return;
    }
    u32 selStart = t.SelStart(), selEnd = t.SelEnd();
    if (hinted) selStart = 0, selEnd = FrameHasFocus(frame) ? n : 0;
    const u32 selLayer = t.targetShown ? 7 : 8;
    for (u32 i = first; i <= last && selStart != selEnd; ++i) {
        const u32 a = std::max(selStart, lines[i].start), b = std::min(selEnd, lines[i].end);
        if (a >= b || !(p->layers & (1u << selLayer))) continue;
        const float x0 = textRect.x0 + Width(shown + lines[i].start, a - lines[i].start);
        const float x1 = textRect.x0 + Width(shown + lines[i].start, b - lines[i].start);
        // At least one unit wide, so that a selected part without width, such as a lone line feed,
        // can still be seen.
        FrameSendUpdate(frame, CTL_EDIT_KIND_SELECTION, 0, {x0, lines[i].bottom + shift, std::max(x1, x0 + 1), lines[i].top + shift},
                        selLayer, 0);
        if (!FrameIsValid(frame)) return;
    }
    const bool caretShown = ci >= first && ci <= last;
    if (selStart == selEnd && !t.readOnly && !t.targetShown && caretShown && (p->layers & (1u << 7))) {
        const float unit = FrameGetPixelUnit(), x = textRect.x0 + caretX;
        FrameSendUpdate(frame, CTL_EDIT_KIND_CARET, 0, {x - unit, lines[ci].bottom + shift, x + unit, lines[ci].top + shift}, 7, 0);
        if (!FrameIsValid(frame)) return;
    }
    if (t.imeOpen) {
        const float side = std::max(line, 16 * FrameGetPixelUnit());
        if (p->layers & (1u << 9))
            FrameSendUpdate(frame, CTL_EDIT_KIND_INDICATOR, 0, {0, p->clientHeight - side, side, p->clientHeight}, 9, 0);
        if (!FrameIsValid(frame)) return;
        windowPos = {textRect.x0 + caretX, caretShown ? lines[ci].top + shift : textRect.y0};
        PlaceWindows();
    }
    if (!hinted)
        for (u32 i = first; i <= last && FrameIsValid(frame); ++i)
            DrawRanges(p->layers, textRect.x0, shown + lines[i].start, lines[i].bottom + shift, lines[i].top + shift, 0,
                       lines[i].end - lines[i].start);
    // Done last, once the caret's x is known; a later Up or Down starts from it.
    if (updateColumn) caretColumn = caretX, updateColumn = 0;
}

// Goes down from the first visible line to the first one whose bottom isn't above the point, so
// points above the text hit the first visible line. A point below the last line leaves the caret
// where it is.
u32 CtlEditMultiState::HitTest(FrPointF point) {
    if (HintShown() || !lines.Count()) return 0;
    const float shift = textRect.y1 - lines[first].top;
    for (u32 i = first; i < lines.Count(); ++i) {
        if (lines[i].bottom + shift > point.y) continue;
        const float x = point.x - textRect.x0;
        u32 end = lines[i].end;
        // Keeps the caret in front of the line feed, so a click far to the right doesn't put it on
        // the next line.
        if (end > lines[i].start && t.text[end - 1] == u'\n') --end;
        u32 best = lines[i].start;
        for (u32 j = lines[i].start; j <= end; ++j) {
            const float w = Width(t.Ptr() + lines[i].start, j - lines[i].start);
            if (w <= x) best = j;
        }
        if (best < end) {
            const float a = Width(t.Ptr() + lines[i].start, best - lines[i].start);
            const float b = Width(t.Ptr() + lines[i].start, best + 1 - lines[i].start);
            if (x - a > b - x) ++best;
        }
        updateColumn = 1;
        return best;
    }
    return t.caret;
}

// In a wheel message the button field holds the signed turn; a negative one scrolls down. Each
// message scrolls by one line, whatever its size.
void CtlEditMultiState::OnWheel(const FrMouseMsg* m) {
    if (t.Length() == 0) return;
    Show(s32(m->button) < 0 ? lineDown : lineUp);
}

// Listens to child 0, the scroll bar, alone. Steps and pages use the targets from the last paint;
// a jump is stored as a line number and turned into a position by the next one.
void CtlEditMultiState::OnChildNotify(const FrNotifyInfo* n) {
    if (n->childId != 0) return;
    switch (n->code) {
        case CTL_SCROLL_NOTIFY_STEP_FWD: Show(lineDown); break;
        case CTL_SCROLL_NOTIFY_STEP_BACK: Show(lineUp); break;
        case CTL_SCROLL_NOTIFY_PAGE_FWD: Show(pageDown); break;
        case CTL_SCROLL_NOTIFY_PAGE_BACK: Show(pageUp); break;
        case CTL_SCROLL_NOTIFY_GOTO:
            KV_ASSERTM(s32(n->wparam) >= 0, "CtlEdit: a negative first line");
            requestedFirst = s32(n->wparam);
            Redraw();
            break;
        default: break;
    }
}

// Handles the keys that depend on lines and leaves the others to the single-line code. Lines and
// scroll targets are those of the last paint. The caret is moved first, and the window follows if
// the caret has left it.
void CtlEditMultiState::OnKey(const FrKeyMsg* key) {
    const u32 mods = key->modifiers;
    if (mods & MOD_ALT) return;
    const bool ctrl = mods & MOD_CTRL, shift = mods & MOD_SHIFT;
    const u32 before = t.caret;
    const u32 count = lines.Count();
    // Without Shift the anchor goes with the caret and the selection collapses; with Shift it
    // stays and the selection grows.
    auto follow = [&]() {
        if (!shift) t.anchor = t.caret;
    };
    switch (key->key) {
        case KEY_ENTER:
        case KEY_PAD_ENTER:
            // Goes through OnChar so that the line feed obeys the same limits and sends the same
            // notifications as a typed character. The parent may destroy the box there, so it is
            // tested before the Enter notification.
            OnChar(u'\n');
            if (FrameIsValid(frame)) Notify(CTL_EDIT_NOTIFY_ENTER);
            return;
        case KEY_END:
        case KEY_HOME:
            // End aims at the full width, so Up and Down afterwards keep to the line ends; Home
            // aims at the left edge. With Ctrl the keys act on the whole text instead.
            caretColumn = key->key == KEY_END ? textRect.x1 - textRect.x0 : 0;
            if (ctrl) {
                CtlEditState::OnKey(key);
                return;
            }
            if (count) {
                const EditLine& l = lines[LineOf(t.caret)];
                u32 end = l.end;
                if (end > l.start && end <= t.Length() && t.text[end - 1] == u'\n') --end;
                t.caret = key->key == KEY_END ? std::min(end, t.Length()) : l.start;
            }
            follow();
            break;
        case KEY_PAGE_DOWN:
        case KEY_PAGE_UP: {
            const bool down = key->key == KEY_PAGE_DOWN;
            if (down ? t.caret == t.Length() : t.caret == 0) return;
            const u32 to = down ? pageDown : pageUp;
            Show(to);
            t.caret = std::min(to, t.Length());
            follow();
            break;
        }
        case KEY_DOWN:
        case KEY_UP: {
            if (!count) return;
            const u32 li = LineOf(t.caret);
            const bool down = key->key == KEY_DOWN;
            if (down ? (li + 1 == count && t.caret == t.Length()) : (li == 0 && t.caret == 0)) return;
            const u32 target = down ? (li + 1 < count ? li + 1 : li) : (li ? li - 1 : li);
            // Uses the remembered column rather than the present x, which a short line may have
            // pulled to the left.
            t.caret = std::min(Nearest(target, caretColumn), t.Length());
            follow();
            if (!Visible(t.caret)) {
                const u32 window = down ? lineDown : lineUp;
                const u32 wl = LineOf(window);
                const bool contains = t.caret >= window && LineOf(t.caret) < wl + (LineOf(visible[1] ? visible[1] - 1 : 0) - LineOf(visible[0]) + 1);
                Show(contains ? window : caretWindow);
            }
            break;
        }
        default: {
            CtlEditState::OnKey(key);
            if (!FrameIsValid(frame)) return;
            // The base has already redrawn whatever it changed, so with an unmoved caret there is
            // nothing left to do.
            if (t.caret == before) return;
            if (!Visible(t.caret)) {
                const u32 span = LineOf(visible[1] ? visible[1] - 1 : 0) - LineOf(visible[0]) + 1;
                const bool contains = t.caret >= lineDown && LineOf(t.caret) < LineOf(lineDown) + span;
                Show(contains ? lineDown : caretWindow);
            } else {
                // A sideways move or an edit sets a new column for Up and Down.
                updateColumn = 1;
            }
            return;
        }
    }
    Redraw();
    if (t.caret != before) TellSelection();
}

// Valid between attach and detach, when the frame's data word holds the state.
CtlEditState* State(const FrMsgInfo* info) {
    KV_ASSERTM(info->data && *info->data, "CtlEdit: no state");
    return reinterpret_cast<CtlEditState*>(*info->data);
}

// Checks the style for combinations that contradict each other, makes the box a tab stop and names
// the procedure it builds on.
void ClassQuery(FrClassQuery* q) {
    const u32 style = *q->style;
    KV_ASSERTM(!((style & CTL_EDIT_IME) && (style & CTL_EDIT_MASKED)), "CtlEdit: a masked box with composition");
    KV_ASSERTM(!(style & CTL_EDIT_COLLAPSE_BLANKS) || (style & (CTL_EDIT_LETTERS | CTL_EDIT_DIGITS)),
               "CtlEdit: collapsed blanks without letters or digits");
    KV_ASSERTM(!((style & CTL_EDIT_COLLAPSE_BLANKS) && (style & CTL_EDIT_NO_BLANKS)),
               "CtlEdit: collapsed and refused blanks");
    *q->style |= CTL_STYLE_TAB_STOP;
    *q->outBase = CtlDefControlProc;
}

}  // namespace ICtlEdit

using namespace ICtlEdit;

// Entry point for the frame's messages. Cases that return are finished here; those that break go
// on to the default procedure, provided the frame has survived the handling.
u32 CtlEditProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    const u32 frame = info->frameId;
    switch (info->code) {
        case FrMsgClassQuery: ClassQuery(reinterpret_cast<FrClassQuery*>(wparam)); return 0;
        case FrMsgUpdate: State(info)->Background(reinterpret_cast<const FrUpdateMsg*>(wparam)); return 0;
        case FrMsgAttach: {
            KV_ASSERTM(*info->data == 0, "CtlEdit: second attach");
            CtlEditState* s;
            if (FrameTestStyle(frame, CTL_EDIT_MULTI_LINE))
                s = new (MemAlloc(sizeof(CtlEditMultiState), 0, "CtlEdit", __LINE__)) CtlEditMultiState(frame);
            else
                s = new (MemAlloc(sizeof(CtlEditState), 0, "CtlEdit", __LINE__)) CtlEditState(frame);
            // The text object keeps this copy of the style, taken once at attach, while other code
            // asks the frame itself.
            s->t.style = FrameTestStyle(frame, ~0u);
            *info->data = reinterpret_cast<uintptr_t>(s);
            break;
        }
        case FrMsgCreate: State(info)->OnCreate(); break;
        case FrMsgDetach: {
            CtlEditState* s = State(info);
            // The target is cleared so that no later message takes this frame for the focused one;
            // the input method is then released without notifying the parent.
            if (s_imeTarget == frame) s_imeTarget = 0;
            s->DetachIme(false);
            // The state was built in place in heap memory, so it is destroyed explicitly and then
            // freed. The virtual destructor reaches the multi-line form's own arrays.
            s->~CtlEditState();
            MemFree(s);
            *info->data = 0;
            break;
        }
        case FrMsgChar: State(info)->OnChar(char16_t(reinterpret_cast<const FrKeyMsg*>(wparam)->key)); break;
        case FrMsgPaint: State(info)->Paint(reinterpret_cast<const FrPaintInfo*>(wparam)); break;
        case FrMsgGetMargins: *reinterpret_cast<FrRectF*>(lparam) = {4, 4, 4, 4}; return 0;
        case FrMsgImeCandidates:
        case FrMsgImeCandidatesClosed:
        case FrMsgImeCandidatesOpened:
        case FrMsgImeStatus:
        case FrMsgImeReset:
        case FrMsgImeReading:
        case FrMsgImeLayout:
        case FrMsgImeComposition: State(info)->OnImeMessage(info->code, wparam); break;
        case FrMsgKeyDown: State(info)->OnKey(reinterpret_cast<const FrKeyMsg*>(wparam)); break;
        case FrMsgFocus: State(info)->OnFocus(wparam != 0); break;
        case FrMsgMouseDown: State(info)->OnMouseDown(reinterpret_cast<const FrMouseMsg*>(wparam)); break;
        case FrMsgMouseMove: State(info)->OnMouseMove(reinterpret_cast<const FrMouseMsg*>(wparam)); break;
        case FrMsgWheel: State(info)->OnWheel(reinterpret_cast<const FrMouseMsg*>(wparam)); break;
        case FrMsgChildNotify: State(info)->OnChildNotify(reinterpret_cast<const FrNotifyInfo*>(wparam)); break;
        case FrMsgSize: {
            const auto* m = reinterpret_cast<const FrSizeMsg*>(wparam);
            // Child 0 is the scroll bar in a multi-line box only; it takes the full height at the
            // right edge.
            if (const u32 bar = FrameTestStyle(frame, CTL_EDIT_MULTI_LINE) ? FrameGetChild(frame, 0) : 0) {
                const float w = FrameMeasure(bar, {m->clientWidth, m->clientHeight}).w;
                FrameSetRect(bar, {m->clientWidth - w, 0}, {w, m->clientHeight});
            }
            const u32 caps = FrameGetChild(frame, kCapsChild);
            if (!caps) break;
            const FrSizeF size = FrameMeasure(caps, {200, 0});
            // The caps-lock warning sits in the upper right corner, 16 units from the edge.
            FrameSetRect(caps, {m->clientWidth - size.w - 16, m->clientHeight - size.h}, size);
            break;
        }
        case FrMsgMeasure: {
            const auto* m = reinterpret_cast<const FrMeasureMsg*>(wparam);
            CtlEditState* s = State(info);
            u32 n = 0;
            const char16_t* shown = s->Shown(&n);
            const float line = FrameGetTextHeight(frame);
            // The default procedure runs before the size is written, so the size worked out here
            // is the one that stands.
            const u32 r = FrameDefProc(info, wparam, lparam);
            if (n == 0)
                *m->out = {line, line};
            else
                *m->out = FrameMeasureText(frame, shown, n, {0, 0, m->availableWidth, m->availableHeight},
                                           FR_TEXT_SINGLE_LINE, -1, 0);
            return r;
        }
        case FrMsgFont: State(info)->Redraw(); break;
        case FrMsgTextReady: {
            CtlEditState* s = State(info);
            const auto* t = reinterpret_cast<const FrTextReadyMsg*>(wparam);
            // A result that arrives after the hint was removed is dropped, since there is no
            // source text left for it.
            if (t->index != 0 || s->hint.text.Count() < 2) break;
            s->hint.DropDecoded();
            s->hint.Append(t->text);
            // The hint can show only while the text is empty, so otherwise no redraw is needed.
            if (s->t.Length() == 0) s->Redraw();
            break;
        }
        case FrMsgFontsChanged: {
            CtlEditState* s = State(info);
            // A decoded hint is thrown away and requested again; FrMsgTextReady delivers the new
            // one.
            if (s->hint.DropDecoded()) CtlRequestDecode(frame, s->hint, 0);
            break;
        }
        default:
            if (info->code >= FrMsgFirstControl && info->code < FrMsgUiBase)
                State(info)->OnControl(info->code, wparam, lparam);
            break;
    }
    if (!FrameIsValid(frame)) return 0;
    return FrameDefProc(info, wparam, lparam);
}

// --- Public functions ---

u32 CtlEditIsReadOnly(u32 frame) {
    // Starts at 0 so that the result is defined even if no one answers the message.
    u32 v = 0;
    FrameSendMessage(frame, CTL_EDIT_MSG_IS_READ_ONLY, 0, reinterpret_cast<uintptr_t>(&v));
    return v;
}

// The buffer size counts the terminating zero; a longer text is cut to fit.
void CtlEditGetText(u32 frame, u32 bufferSize, char16_t* buffer) {
    FrameSendMessage(frame, CTL_EDIT_MSG_GET_TEXT, bufferSize, reinterpret_cast<uintptr_t>(buffer));
}

u32 CtlEditGetTextLength(u32 frame) {
    u32 v = 0;
    FrameSendMessage(frame, CTL_EDIT_MSG_GET_TEXT_LENGTH, 0, reinterpret_cast<uintptr_t>(&v));
    return v;
}

// The structure lives on the stack, which is enough because the box copies the values while it
// handles the message.
void CtlEditSetValueList(u32 frame, u32 count, const u32* values) {
    const CtlEditValueList v{count, values};
    FrameSendMessage(frame, CTL_EDIT_MSG_SET_VALUE_LIST, reinterpret_cast<uintptr_t>(&v), 0);
}

void CtlEditSetMaxLength(u32 frame, u32 maximum) {
    FrameSendMessage(frame, CTL_EDIT_MSG_SET_MAX_LENGTH, maximum, 0);
}

void CtlEditSetReadOnly(u32 frame, u32 value) {
    FrameSendMessage(frame, CTL_EDIT_MSG_SET_READ_ONLY, value, 0);
}

// A null or empty text removes the hint.
void CtlEditSetHint(u32 frame, const char16_t* text) {
    FrameSendMessage(frame, CTL_EDIT_MSG_SET_HINT, reinterpret_cast<uintptr_t>(text), 0);
}

// Passing the same position twice places the caret without a selection; neither may lie beyond the
// text's length.
void CtlEditSetSelection(u32 frame, u32 caret, u32 anchor) {
    const CtlEditSelection s{caret, anchor};
    FrameSendMessage(frame, CTL_EDIT_MSG_SET_SELECTION, reinterpret_cast<uintptr_t>(&s), 0);
}

// The text must not be null; an empty string clears the box.
void CtlEditSetText(u32 frame, const char16_t* text) {
    FrameSendMessage(frame, CTL_EDIT_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(text), 0);
}
