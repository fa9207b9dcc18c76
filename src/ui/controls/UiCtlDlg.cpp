/*
 * Draws and runs the dialog frame, and fits the engine's message box and view with this
 * interface's own child controls. Paint, HitTest and the margins answer each work out the same
 * geometry from the same style flags, with y growing upward, so a change to one has to be carried
 * into the others. The close key is registered from the style and a preference, and bound again
 * when that preference changes. Close box images are shared by the dialogs, while the fill colour
 * belongs to each instance. The free functions lower down take a frame or a message and hold no
 * state.
 */
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiCtlSmall.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Str.h"
#include "engine/controls/CtlView.h"
#include "engine/controls/DlgMsg.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrGraphics.h"
#include "frames/FrNonclient.h"
#include "frames/FrText.h"
#include "graphics/core/GrModel.h"
#include "prefs/PrApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiArt.h"
#include "ui/controls/UiCtlBtn.h"

namespace IUiCtlDlg {

constexpr u32 kEscape = 9;

HFrameImageList s_close = nullptr;

// Keeps the low eight style bits and makes either resize corner imply a title bar. Painting, hit
// testing, margins and key handling all take their flags from here, so they agree on whether a
// title exists.
u32 Flags(u32 handlerFlags) {
    u32 f = handlerFlags & 0xFF;
    if (f & (UI_DLG_SIZE_CORNER3 | UI_DLG_SIZE_CORNER4)) f |= UI_DLG_TITLE_BAR;
    return f;
}

// Repeats the conditions of UiCtlDlgApplyCloseKey at the moment of the key press, so the
// preference is honoured even if the key is still registered.
bool CloseKeyCloses(u32 flags) {
    return (flags & UI_DLG_CLOSE_BUTTON) && !(flags & UI_DLG_NO_CLOSE_KEY) && !PrGetFlag(UI_PREF_NO_CLOSE_KEY);
}

void BindCloseKey(u32 frame, u32 flags) {
    UiCtlDlgApplyCloseKey(frame, flags & UI_DLG_CLOSE_BUTTON, !(flags & UI_DLG_NO_CLOSE_KEY));
}

void Paint(u32 frame, u32 f, u32 fill, const FrPaintInfo* p) {
    const FrRectF& o = p->outer;
    // The art overhangs the frame by 3 at the sides, 5 below and 12 above. The 32 high title piece
    // therefore covers just the top 20 of the frame itself, the same 20 used by the margins, the
    // caption hit test and the title strip.
    const FrRectF R{o.x0 - 3, o.y0 - 5, o.x1 + 3, o.y1 + 12};
    const bool title = f & UI_DLG_TITLE_BAR;
    if (!title) {
        if (p->layers & 2) {
            HHandle model = nullptr;
            // A model is requested only for the tinted style, and the handle received is closed
            // here once its colour is set.
            UiArtThirds(frame, UI_ART_DLG_BACKGROUND, R, 1, (f & UI_DLG_TINT) ? &model : nullptr);
            if (model) {
                const u32 tint = 0x50FFFFFF;
                GrModelSetColor(model, &tint);
                HandleClose(model);
            }
        }
    } else {
        if (p->layers & 2) UiArtThirds(frame, UI_ART_DLG_TITLE, {R.x0, R.y1 - 32, R.x1, R.y1}, 1);
        UiArtPiece body = UI_ART_DLG_BODY;
        // A fill with any alpha outranks the corner art, so a resizable dialog with a fill gets
        // the filled body, although HitTest still reports its corners.
        if (fill >> 24)
            body = UI_ART_DLG_BODY_FILLED;
        else if (f & UI_DLG_SIZE_CORNER4)
            body = (f & UI_DLG_SIZE_CORNER3) ? UI_ART_DLG_BODY_SIZE34 : UI_ART_DLG_BODY_SIZE4;
        else if (f & UI_DLG_SIZE_CORNER3)
            body = UI_ART_DLG_BODY_SIZE3;
        if ((p->layers & 1) && (fill >> 24)) UiCtlAddFill(frame, {R.x0 + 10, R.y0 + 14, R.x1 - 10, R.y1 - 32}, fill, 0);
        if (p->layers & 2) UiArtThirds(frame, body, {R.x0, R.y0, R.x1, R.y1 - 32}, 1);
        // The title in the top band of the frame itself, beside the close box: R
        // reaches above the frame, where its drawing is clipped away.
        if (p->layers & 8) UiCtlDlgDrawTitle(frame, f, o);
    }
    if ((p->layers & 4) && (f & UI_DLG_CLOSE_BUTTON)) {
        // These offsets are repeated in HitTest and must match. In a titled frame 400 by 300 the
        // box spans x 376 to 392 and y 282 to 298.
        const float dx = title ? -8 : -10, dy = title ? -2 : 2;
        // Loaded by the first paint that needs it, then reused until OnClassExit closes it and
        // resets it to null, which lets a later paint load it again.
        if (!s_close) s_close = UiArtLoadCells(UI_ART_DLG_CLOSE, {16, 16}, 3);
        FrameAddImage(frame, {o.x1 + dx - 16, o.y1 + dy - 16, o.x1 + dx, o.y1 + dy}, s_close, UiCtlCloseCell(p), 2, nullptr);
    }
}

// The order decides overlaps: resize corner, then close box, then caption. The close box lies
// inside the caption band, so testing the caption first would swallow its clicks. When nothing
// matches, the result keeps the value the caller put there.
void HitTest(u32 f, const FrHitTestMsg* m) {
    const bool title = f & UI_DLG_TITLE_BAR;
    const float dx = title ? -8 : -10, dy = title ? -2 : 2;
    // The grip is the bottom right 28 by 24 of the frame, since y starts at the bottom edge.
    if ((f & (UI_DLG_SIZE_CORNER3 | UI_DLG_SIZE_CORNER4)) && m->width - 28 <= m->x && m->x < m->width && 0 <= m->y &&
        m->y < 24) {
        const u32 corners = f & (UI_DLG_SIZE_CORNER3 | UI_DLG_SIZE_CORNER4);
        *m->result = corners == UI_DLG_SIZE_CORNER3 ? 9 : corners == UI_DLG_SIZE_CORNER4 ? 10 : 6;
        return;
    }
    if ((f & UI_DLG_CLOSE_BUTTON) && m->width + dx - 16 <= m->x && m->x < m->width + dx &&
        m->height + dy - 16 <= m->y && m->y < m->height + dy) {
        *m->result = FR_HIT_CLOSE;
        return;
    }
    if (title && 0 <= m->x && m->x < m->width && m->height - 20 <= m->y && m->y < m->height) *m->result = FR_HIT_CAPTION;
}

}  // namespace IUiCtlDlg

void UiCtlDlgApplyCloseKey(u32 frame, u32 closable, u32 keyCloses) {
    if (closable && keyCloses && !PrGetFlag(UI_PREF_NO_CLOSE_KEY))
        FrameRegisterKey(frame, IUiCtlDlg::kEscape, 0);
    else
        FrameUnregisterKey(frame, IUiCtlDlg::kEscape, 0);
}

namespace IUiCtlDlg {

class CDlg final : public UiCtlInstance {
public:
    static void OnClassExit() {
        HandleClose(s_close);
        s_close = nullptr;
    }
    // The notification keeps the key binding in step with later preference changes, which
    // OnControl handles.
    void OnAttach(uintptr_t) override {
        BindCloseKey(frameId, Flags(handlerFlags));
        FrameRegisterNotify(frameId, UI_MSG_PREF_CHANGED);
    }
    void OnPaint(uintptr_t w) override {
        Paint(frameId, Flags(handlerFlags), u32(fill), reinterpret_cast<const FrPaintInfo*>(w));
    }
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        // Copied to a local because the broadcast below may destroy the frame, and the validity
        // check afterwards must not depend on this instance.
        const u32 frame = frameId;
        const u32 f = Flags(info->flags);
        switch (info->code) {
            case FrMsgGetMargins: {
                // The top margin is y1. A normal titled dialog gets 10 + 20 = 30 and a narrow one
                // 3 + 20 = 23. Without a title, a close button sets it to 16, enough to clear the
                // 14 by which the box reaches into the frame.
                FrRectF m = (f & UI_DLG_NARROW) ? FrRectF{9, 10, 9, 3} : FrRectF{14, 16, 14, 10};
                if (f & UI_DLG_TITLE_BAR)
                    m.y1 += 20;
                else if (f & UI_DLG_CLOSE_BUTTON)
                    m.y1 = 16;
                *reinterpret_cast<FrRectF*>(l) = m;
                return true;
            }
            case FrMsgHitTest: HitTest(f, reinterpret_cast<const FrHitTestMsg*>(w)); return true;
            case FrMsgKeyDown:
                if (reinterpret_cast<const FrKeyMsg*>(w)->key != kEscape || !CloseKeyCloses(f)) return false;
                FrameClose(frame);
                return true;
            case FrMsgDragEnd:
            case FrMsgResizeEnd:
                if (!(f & UI_DLG_NO_PLACEMENT_NOTICE)) FrameBroadcast(UI_MSG_WINDOW_PLACEMENT_CHANGED, frame, 0);
                // A frame gone with the notice has nothing left to pass it to.
                return !FrameIsValid(frame);
            default: return UiCtlFillMessage(info, w, &fill);
        }
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code == UI_MSG_PREF_CHANGED && w == UI_PREF_NO_CLOSE_KEY) BindCloseKey(frameId, Flags(info->flags));
        if (UiCtlFillMessage(info, w, &fill)) return 0;
        return FrameDefProc(info, w, l);
    }

private:
    uintptr_t fill = 0;  // the fill colour, none while its alpha is 0
};

}  // namespace IUiCtlDlg

using namespace IUiCtlDlg;

u32 UiCtlDlgProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CDlg>::Proc(info, wparam, lparam);
}

// Takes the colour as alpha, red, green, blue from the high byte down and reorders it: 0x80FF4000
// becomes {255, 64, 0, 128}. Zero alpha or an empty rectangle adds nothing.
void UiCtlAddFill(u32 frame, FrRectF r, u32 color, u32 layer) {
    if (!(color >> 24) || !(r.x1 > r.x0 && r.y1 > r.y0)) return;
    const u8 rgba[4] = {u8(color >> 16), u8(color >> 8), u8(color), u8(color >> 24)};
    HHandle material = FrGr().GrMaterialCreateColor(rgba, 0x3E0, 0);
    FrameAddModel(frame, r, material, {1, 1}, {0, 0}, layer, nullptr);
    HandleClose(material);
}

// The pressed cell needs the pointer still over the box; dragging off while holding the button
// shows the normal cell.
u32 UiCtlCloseCell(const FrPaintInfo* p) {
    if (p->pressedPart == FR_HIT_CLOSE && p->hoveredPart == FR_HIT_CLOSE) return 2;
    return p->hoveredPart == FR_HIT_CLOSE ? 1 : 0;
}

// Returns true just for the set-fill message, which is then fully handled. Detach and nonclient
// changes are acted on but reported as unhandled, so the caller goes on processing them. A null
// fill is accepted: the colour is dropped, yet the content is still cleared.
bool UiCtlFillMessage(const FrMsgInfo* info, uintptr_t wparam, uintptr_t* fill) {
    switch (info->code) {
        case FrMsgDetach:
            if (fill) *fill = 0;
            return false;
        case FrMsgNonclientState:
            // The close button is drawn anew.
            if (reinterpret_cast<const FrNonclientStateMsg*>(wparam)->changed & 4)
                FrameClearContentLayer(info->frameId, 4);
            return false;
        case UI_CTL_MSG_SET_FILL:
            if (fill) *fill = *reinterpret_cast<const u32*>(wparam);
            FrameClearContent(info->frameId);
            return true;
        default: return false;
    }
}

// Draws the title followed by the key text in brackets, such as "Map  [M]". A key without a title
// is still drawn, because the text then starts with spaces and isn't empty.
void UiCtlDlgDrawTitle(u32 frame, u32 flags, FrRectF rect) {
    const char16_t* title = FrameGetTitle(frame);
    const char16_t* key = FrameGetKeyText(frame);
    char16_t text[64];
    if (key && *key)
        StrPrintfW(text, 64, u"%s  [%s]", title ? title : u"", key);
    else
        StrPrintfW(text, 64, u"%s", title ? title : u"");
    if (!text[0]) return;
    // The right inset of 28 keeps text off the close box, which starts 24 from the edge. With a
    // close button, a frame 44 wide or less has no room and gets no title.
    const FrRectF strip{rect.x0 + 16, rect.y1 - 20, rect.x1 - ((flags & UI_DLG_CLOSE_BUTTON) ? 28 : 16), rect.y1};
    if (!(strip.x1 > strip.x0)) return;
    FrameAddText(frame, text, ~0u, strip, 20, 1, 64, 0xFFDCDCDC, nullptr, 3);
}

namespace IUiCtlDlg {

// The engine's message box with the product's button and text view.
class CMsgBox final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), DlgMsgProc); }
    // Answers the base's skin query with the button and view procedures. Since that view is
    // UiCtlViewProc, text in a message box also gets the scroll bar CView supplies.
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != DLG_MSG_QUERY_SKIN) return FrameDefProc(info, w, l);
        *reinterpret_cast<DlgMsgSkin*>(l) = {UiCtlBtnProc, UiCtlViewProc};
        return 0;
    }
};

// The engine's view with the product's scroll bar.
class CView final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), CtlViewProc); }
    // Hands the base view its scroll bar procedure when asked for its look; every other message
    // goes on to the default handling.
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != CTL_VIEW_MSG_LOOK) return FrameDefProc(info, w, l);
        *reinterpret_cast<FrProc*>(l) = UiCtlScrollProc;
        return 0;
    }
};

}  // namespace IUiCtlDlg

u32 UiCtlMsgBoxProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CMsgBox>::Proc(info, wparam, lparam);
}

u32 UiCtlViewProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CView>::Proc(info, wparam, lparam);
}
