/*
 * Runs the start menu as three nested window classes: a button, the popup it opens as its child,
 * and the popup's rows, whose child ids are the entry numbers. News climbs one level at a time: a
 * row notifies the popup, which adds the entry and notifies the button, which notifies its own
 * parent and then closes the popup. Points are mapped into the next window's coordinates on the
 * way. Messages go down the same chain while a press on the button is dragged over the rows.
 * Whether an entry is shown, available or has a key comes from the GmStartMenuEntry functions. In
 * this layout y grows upward.
 */
#include "ui/hud/GmStartMenu.h"

#include <algorithm>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Handle.h"
#include "const/ConstKey.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrCursor.h"
#include "frames/FrKey.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrText.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlMenu.h"
#include "ui/game/controls/GmCtlSelection.h"
#include "ui/hud/GmStartMenuBase.h"
#include "ui/hud/GmStartMenuIcon.h"

constexpr u32 N = kGmStartMenuNone;
// Listed from the popup's bottom upward, since CPopup::OnSize stacks rows from y 0: entry 3 is the
// lowest row and entry 1 the highest. The 17 entries appear once each, with three separators
// between groups.
const u32 kGmStartMenuOrder[kGmStartMenuRows] = {3, 12, 6, N, 16, 13, 14, 5, 4, N, 10, 11, 9, 8, N, 15, 2, 0, 7, 1};

namespace IGmStartMenu {

constexpr char16_t kButtonArt[3] = {0x34A3, 0x0102, 0};
constexpr char16_t kPopupArt[3] = {0x34A1, 0x0102, 0};
constexpr u32 kLabel = 842;
constexpr u32 kFont = 7;
constexpr u32 kNameColour = 0xFFFFEAB8, kGreyColour = 0xFFA0A0A0, kLabelColour = 0xFFF0F0F0;
// Short key names are centred in a column kKeyColumn wide at the row's right edge. kOverlap is how
// far the popup reaches over the button.
constexpr float kRowHeight = 24, kIconSide = 21, kKeyColumn = 26, kOverlap = 15;

// side is 1 when the picture is anchored at the left edge and 0 when it is mirrored to the right.
// press is the point of the last left press, against which OnMouseMove measures; dragging stays
// set from the first real movement until the release.
struct Button : UiCtlInstance {
    u32 side = 1;
    FrPointF press{};
    u32 dragging = 0;
};

// separators counts the separators made so far and so gives each its id: 100, 101, 102. EachRow
// counts the same way to find them again.
struct Popup : UiCtlInstance {
    u32 highlighted = N;
    u32 separators = 0;
};

// entry is N only until OnAttach reads the creation parameter. press and dragging tell a click
// from the start of a drag.
struct Row : UiCtlInstance {
    FrPointF press{};
    u32 dragging = 0;
    u32 entry = N;
};

// One image list shared by the buttons of the class, held from OnClassInit to OnClassExit. While
// it is null DrawPicture draws nothing.
HFrameImageList s_button = nullptr;

// Compares centres, not edges; a centre exactly on the middle counts as right.
bool LeftOfParentMiddle(u32 frame, float* x = nullptr) {
    FrPointF at{};
    FrSizeF size{}, parent{};
    FrameGetGeometry(frame, &at, &size, &parent, nullptr);
    if (x) *x = at.x;
    return at.x + size.w / 2 < parent.w / 2;
}
bool BelowParentMiddle(u32 frame) {
    FrPointF at{};
    FrSizeF size{}, parent{};
    FrameGetGeometry(frame, &at, &size, &parent, nullptr);
    return at.y + size.h / 2 < parent.h / 2;
}

// The button's picture.

void DrawPicture(u32 frame, const Button& b, const FrUpdateMsg* u) {
    if (!s_button) return;
    // The image index is the sum of two independent states: 0 at rest, 1 under the mouse or
    // focused, 2 with the menu open or the button pressed, 3 for both.
    const u32 lit = FrameIsMouseOver(frame) || FrameHasFocus(frame) ? 1 : 0;
    const u32 down = FrameGetChild(frame, kGmStartMenuPopup) || CtlBtnIsPressed(frame) ? 2 : 0;
    const GmStartMenuPicture p = GmStartMenuPictureRect(u->rect, b.side);
    FrUv size{}, origin{};
    HHandle material = FrameImageListGetEntry(s_button, lit + down, &size, &origin);
    if (!material) return;
    FrUv a{origin.u, origin.v}, z{origin.u + size.u, origin.v + size.v};
    // Swapping only the u coordinates flips the picture left to right; its rectangle has already
    // been moved to the right edge.
    if (p.mirrored) std::swap(a.u, z.u);
    FrameAddImageModel(frame, p.rect, material, a, z, u->c, reinterpret_cast<HHandle*>(u->d));
    // The list entry is a handle of our own and must be closed on each draw; the list itself stays
    // open.
    HandleClose(material);
}

void DrawLabel(u32 frame, const Button& b, const FrTextDrawMsg* r) {
    // Clear of the arrow on the picture's side, closer on the other.
    FrRectF rect = r->rect;
    if (b.side) rect.x0 += 22, rect.x1 -= 9;
    else rect.x0 += 9, rect.x1 -= 22;
    FrameAddText(frame, r->text, r->length, rect, r->layoutFlags, s32(kFont), r->styleFlags | 64, kLabelColour,
                 static_cast<FrTextLayoutOut*>(r->info), 6);
}

void OpenPopup(u32 button) {
    const u32 popup = FrameCreate(button, 768, kGmStartMenuPopup, GmStartMenuPopupProc, 0, nullptr);
    if (!popup) return;
    FrSizeF size{}, bs{};
    FrameGetGeometry(button, nullptr, &bs, nullptr, nullptr);
    // The size can only be asked once the popup exists, because its rows are created as it
    // attaches and they decide the measure. Position follows from size, so the order is create,
    // measure, place.
    size = FrameMeasure(popup, {0, 0});
    FrameSetRect(popup, GmStartMenuPopupAt(bs, size, LeftOfParentMiddle(button), BelowParentMiddle(button)), size);
    // Makes the button redraw, as its picture depends on having a popup child.
    FrameClearContent(button);
}

// Mouse points arrive in the button's coordinates while RowAt compares with row rectangles in the
// popup's, hence the mapping. Without an open popup nothing is sent.
void ToPopup(u32 button, u32 message, const FrMouseMsg* m) {
    const u32 popup = FrameGetChild(button, kGmStartMenuPopup);
    if (!popup) return;
    FrPointF at{};
    FrameMapPoint(&at, button, {m->x, m->y}, popup);
    FrameSendMessage(popup, message, uintptr_t(&at), 0);
}

void ButtonChild(u32 button, const FrNotifyInfo* n) {
    if (!n || n->childId != kGmStartMenuPopup) return;
    // The popup can close without the button asking, on Escape for one, so the checked state and
    // the picture are reset here rather than where the button destroys it.
    if (n->code == FrNotifyDestroying) {
        CtlBtnSetChecked(button, 0);
        FrameClearContent(button);
        return;
    }
    const u32 popup = FrameGetChild(button, kGmStartMenuPopup);
    if (n->code == GM_STARTMENU_ROW_NOTIFY_DRAGGED) {
        const auto* p = reinterpret_cast<const GmStartMenuPlace*>(n->wparam);
        if (!p) return;
        // Copied because the notification's pointer leads to a local of PopupChild; the parent
        // gets the button's own copy.
        const GmStartMenuPlace place = *p;
        FrameNotifyParent(button, GM_STARTMENU_NOTIFY_PLACE, uintptr_t(&place), 0);
        if (popup) FrameDestroy(popup);
    } else if (n->code == GM_STARTMENU_ROW_NOTIFY_CHOSEN) {
        const u32 entry = u32(n->wparam);
        // Greyed rows still report a click, so availability is tested here, and an unavailable
        // choice leaves the popup open.
        if (entry >= kGmStartMenuEntries || !GmStartMenuEntryAvailable(entry)) return;
        FrameNotifyParent(button, GM_STARTMENU_NOTIFY_CHOOSE, entry, 0);
        // Looked up afresh, since the parent's answer to the choice may already have closed the
        // popup.
        if (const u32 still = FrameGetChild(button, kGmStartMenuPopup)) FrameDestroy(still);
    }
}

// The popup.

void BuildRows(Popup& p) {
    for (u32 entry : kGmStartMenuOrder) {
        if (entry == N) {
            FrameCreate(p.frameId, 768, kGmStartMenuSeparatorFirst + p.separators++, UiCtlTextShyProc, 0, nullptr);
        } else if (GmStartMenuEntryShown(entry)) {
            FrameCreate(p.frameId, 0, entry, GmStartMenuItemProc, entry, nullptr);
        }
    }
}

// The popup's rows in creation order.
template <class F>
void EachRow(u32 popup, F f) {
    u32 separator = 0;
    for (u32 entry : kGmStartMenuOrder) {
        const u32 id = entry == N ? kGmStartMenuSeparatorFirst + separator++ : entry;
        if (const u32 row = FrameGetChild(popup, id); row && FrameIsVisible(row)) f(id, row);
    }
}

u32 RowAt(u32 popup, FrPointF at) {
    u32 found = N;
    EachRow(popup, [&](u32 id, u32 row) {
        FrPointF p{};
        FrSizeF s{};
        FrameGetGeometry(row, &p, &s, nullptr, nullptr);
        // Bounds are half open, so a point on the line between two rows belongs to one of them: a
        // row at y 24 and 24 high takes 24 up to but not including 48. Separators fail the id test
        // and leave N.
        if (id < kGmStartMenuEntries && at.x >= p.x && at.x < p.x + s.w && at.y >= p.y && at.y < p.y + s.h) found = id;
    });
    return found;
}

// At most one row is lit through this path: the old row is told 0 before the new one is told 1.
// Passing N, as when the pointer leaves the rows, only clears.
void Highlight(Popup& p, u32 entry) {
    if (entry == p.highlighted) return;
    if (p.highlighted != N)
        if (const u32 old = FrameGetChild(p.frameId, p.highlighted)) FrameSendMessage(old, GM_STARTMENU_ROW_MSG_HIGHLIGHT, 0, 0);
    p.highlighted = entry;
    if (entry != N)
        if (const u32 row = FrameGetChild(p.frameId, entry)) FrameSendMessage(row, GM_STARTMENU_ROW_MSG_HIGHLIGHT, 1, 0);
}

void PopupChild(Popup& p, const FrNotifyInfo* n) {
    if (!n || n->childId >= kGmStartMenuEntries) return;
    if (n->code == GM_STARTMENU_ROW_NOTIFY_DRAGGED) {
        const auto* at = reinterpret_cast<const FrPointF*>(n->wparam);
        if (!at) return;
        const u32 button = FrameGetParent(p.frameId);
        GmStartMenuPlace place{n->childId, {}};
        // A row reports its point in the button's coordinates. The free icon will live beside the
        // button, so the point is carried on into the button's parent.
        FrameMapPoint(&place.point, button, *at, FrameGetParent(button));
        FrameNotifyParent(p.frameId, GM_STARTMENU_ROW_NOTIFY_DRAGGED, uintptr_t(&place), 0);
    } else if (n->code == GM_STARTMENU_ROW_NOTIFY_CHOSEN) {
        FrameNotifyParent(p.frameId, GM_STARTMENU_ROW_NOTIFY_CHOSEN, n->childId, 0);
    }
}

// A row.

u32 MakeText(u32 row, u32 style, u32 id, u32 colour) {
    const u32 t = FrameCreate(row, style, id, CtlTextProc, 0, nullptr);
    if (!t) return 0;
    FrameSetFont(t, kFont);
    CtlTextSetColor(t, &colour);
    CtlTextSetStyleFlags(t, 16);
    return t;
}

// Colours are settled once, when the row is created; each opening of the menu builds new rows and
// so reads the state afresh. An entry without a mapped key gets no key child, and RowSize and
// RowMeasure take that absence to mean no key column.
void BuildRow(const Row& r) {
    if (const u32 icon = FrameCreate(r.frameId, 0x600300, kGmStartMenuRowIcon, GmStartMenuEntryIconProc, r.entry, nullptr))
        FrameSetMouseFlags(icon, 16, 1);
    if (const u32 hl = FrameCreate(r.frameId, 128, kGmStartMenuRowHighlight, GmCtlSelectionProc, 0, nullptr))
        FrameSetLayer(hl, -1);
    // Drawn enabled only when choosing it would open something: the party
    // search's need of a party is no flag of the table.
    const bool enabled = GmStartMenuEntryAvailable(r.entry) != 0;
    if (const u32 name = MakeText(r.frameId, 0x8B00, kGmStartMenuRowName, enabled ? kNameColour : kGreyColour))
        CtlTextSetText(name, TextChars(GmStartMenuEntryName(r.entry)));
    u32 index = 0, key = 0;
    GmStartMenuEntryHotkey(r.entry, &index, &key);
    if (index < kGmStartMenuNoKey)
        if (const u32 k = MakeText(r.frameId, 0x9300, kGmStartMenuRowKey, enabled ? kNameColour : kGreyColour))
            CtlTextSetText(k, TextChars(ConstKeyGetName(key)));
}

void RowHighlight(const Row& r, uintptr_t on) {
    if (const u32 hl = FrameGetChild(r.frameId, kGmStartMenuRowHighlight)) FrameSendMessage(hl, GM_SELECTION_MSG_HOVER, on, 0);
    if (const u32 icon = FrameGetChild(r.frameId, kGmStartMenuRowIcon)) FrameSendMessage(icon, GM_STARTMENU_ICON_MSG_SELECT, on, 0);
}

void RowMove(Row& r, const FrMouseMsg* m) {
    if (r.dragging || !(m->pressed & 1)) return;
    const float dx = m->x - r.press.x, dy = m->y - r.press.y;
    // A drag starts at a distance of 4, compared squared to avoid a root: a move of 3 and 2 gives
    // 13 and is still a click, while 4 and 0 gives 16 and drags.
    if (dx * dx + dy * dy < 16) return;
    r.dragging = 1;
    // The image is 24 wide and held at its centre. RowFinished subtracts the same 12, so these
    // numbers must change together.
    FrameCreateDragImage(GM_STARTMENU_ICON_NO_TIP, GmStartMenuEntryIconProc, r.entry, {24, 24}, {12, 12});
    FrameBeginDrag(r.frameId, 0, 0, kGmStartMenuDragRow, reinterpret_cast<const void*>(uintptr_t(r.entry)), 0);
}

void RowFinished(Row& r, const FrDragMsg* m) {
    // Cleared before the tests below, so that a refused or cancelled drag also leaves the row
    // ready for the next click.
    r.dragging = 0;
    FrameClearCursor(r.frameId);
    if (!m || !m->accepted) return;
    const u32 popup = FrameGetParent(r.frameId);
    FrPointF at{};
    // Reports the image's corner, not the pointer: a drop at 100, 50 gives 88, 38, so the icon
    // lands where its image was seen.
    FrameMapPoint(&at, r.frameId, {m->x - 12, m->y - 12}, FrameGetParent(popup));
    // Must stay last: the button answers by destroying the popup, and this row goes with it.
    FrameNotifyParent(r.frameId, GM_STARTMENU_ROW_NOTIFY_DRAGGED, uintptr_t(&at), 0);
}

// A missing child, id 0, measures as zero, so callers need not test for it.
FrSizeF Measured(u32 frame) {
    return frame ? FrameMeasure(frame, {0, 0}) : FrSizeF{};
}

void RowSize(const Row& r, const FrSizeMsg* s) {
    const float w = s->clientWidth, h = s->clientHeight;
    if (const u32 icon = FrameGetChild(r.frameId, kGmStartMenuRowIcon)) FrameSetRect(icon, {0, (h - kIconSide) / 2}, {kIconSide, kIconSide});
    if (const u32 hl = FrameGetChild(r.frameId, kGmStartMenuRowHighlight)) FrameSetRect(hl, {0, 0}, {w, h});
    if (const u32 name = FrameGetChild(r.frameId, kGmStartMenuRowName))
        FrameSetRect(name, {28, 0}, {Measured(name).w, kRowHeight});
    if (const u32 key = FrameGetChild(r.frameId, kGmStartMenuRowKey)) {
        const float a = Measured(key).w;
        // A key up to 26 wide is centred 13 from the right edge; a wider one ends 4 before it. In
        // a row 180 wide, a key 10 wide starts at 162 and one 40 wide at 136.
        FrameSetRect(key, {a <= kKeyColumn ? w - 13 - a / 2 : w - a - 4, 0}, {a, h});
    }
}

FrSizeF RowMeasure(const Row& r) {
    // Must agree with RowSize: 24 and 4 make the 28 at which the name starts. A name 90 wide needs
    // 118, or 148 with a short key and 166 with a key 40 wide.
    float w = 24 + Measured(FrameGetChild(r.frameId, kGmStartMenuRowName)).w + 4;
    if (const u32 key = FrameGetChild(r.frameId, kGmStartMenuRowKey)) {
        const float a = Measured(key).w;
        w += a > kKeyColumn ? a + 8 : 30;
    }
    return {w, kRowHeight};
}

class CButton : public Button {
public:
    static void OnClassInit() { s_button = FrameImageListLoad(2, 7, 18, {128, 27}, {128, 128}, kButtonArt, 4); }
    static void OnClassExit() {
        if (s_button) HandleClose(s_button);
        s_button = nullptr;
    }
    // The button has to accept drops, because a free icon can be dragged back onto it; see the
    // drag-over answer in Consume.
    void OnAttach(uintptr_t) override { FrameSetMouseFlags(frameId, FR_MOUSE_DROP, 0); }
    void OnMouseMove(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
        // Only a held left button with the menu open counts, which is the press that opened it.
        if (!m || !(m->pressed & 1) || !Child(kGmStartMenuPopup)) return;
        const float dx = m->x - press.x, dy = m->y - press.y;
        // Once the threshold is passed dragging stays set, so returning close to the press point
        // still updates the highlight.
        if (dragging || dx * dx + dy * dy > 16) {
            ToPopup(frameId, GM_STARTMENU_POPUP_MSG_HIGHLIGHT, m);
            dragging = 1;
        }
    }
    void OnMsg42(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPlacedMsg*>(w);
        if (!p) return;
        const u32 s = p->x < p->parentWidth / 2 ? 1 : 0;
        // Picture and label both depend on side, so they are redrawn only when the button crosses
        // to the other half.
        if (s != side) {
            side = s;
            FrameClearContent(frameId);
        }
    }
    // After the button below has taken the press: the popup reads its state.
    void AfterMouseDown(const FrMouseMsg* m) {
        if (!m || m->button != 0) return;
        // A press toggles: with the menu open it closes it, and ButtonChild then resets the
        // button.
        if (const u32 popup = Child(kGmStartMenuPopup)) FrameDestroy(popup);
        else OpenPopup(frameId);
        press = {m->x, m->y};
        dragging = 0;
    }
    void AfterMouseUp(const FrMouseMsg* m) {
        // A release without movement leaves the menu open for a separate click on a row. After a
        // drag, a release on no row also leaves it open, as RowAt then gives N.
        if (!m || m->button != 0 || !dragging) return;
        dragging = 0;
        ToPopup(frameId, GM_STARTMENU_POPUP_MSG_CHOOSE, m);
    }
    // The button's own answer; the button below draws, measures and
    // notifies otherwise.
    void Consume(u32 code, uintptr_t w, uintptr_t l) {
        switch (code) {
            case FrMsgUpdate:
                if (const auto* u = reinterpret_cast<const FrUpdateMsg*>(w); u && u->a == 0) DrawPicture(frameId, *this, u);
                return;
            case FrMsgGetMargins:
                if (l) *reinterpret_cast<FrRectF*>(l) = {0, 0, 0, 0};
                return;
            case FrMsgDragOver:
                if (const auto* m = reinterpret_cast<const FrDragMsg*>(w); m && m->kind == kGmStartMenuDragIcon && m->accepted)
                    *reinterpret_cast<u32*>(m->accepted) = kGmStartMenuDragRow;
                return;
            case FrMsgChildNotify: ButtonChild(frameId, reinterpret_cast<const FrNotifyInfo*>(w)); return;
            // At this height of 21 the scale in GmStartMenuPictureRect is exactly 1.
            case FrMsgMeasure: FrameAnswerMeasure(w, {84, 21}); return;
            default: return;
        }
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != CTL_BTN_MSG_DRAW_LABEL) return FrameDefProc(info, w, l);
        if (const auto* r = reinterpret_cast<const FrTextDrawMsg*>(w)) DrawLabel(frameId, *this, r);
        return 0;
    }
    static void OnClassQuery(FrClassQuery* q) {
        if (q && q->style) *q->style |= 0xE000;
        // Supplies the label text as the creation parameter for the button class below, which
        // hands it back for drawing through CTL_BTN_MSG_DRAW_LABEL.
        if (q && q->outParam) *q->outParam = reinterpret_cast<uintptr_t>(TextChars(TextGet(kLabel)));
        FrameAnswerBase(uintptr_t(q), UiCtlBtnProc);
    }
    // The button below must not draw, measure or hear of some messages; a
    // press and a release reach it first, since the popup reads its pressed
    // state.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case FrMsgUpdate:
            case FrMsgGetMargins:
            case FrMsgDragOver:
            case FrMsgChildNotify:
            case FrMsgMeasure: Consume(info->code, w, l); return true;
            case FrMsgMouseDown:
            case FrMsgMouseUp: {
                // Kept in a local because the members cannot be read once the object is gone.
                const u32 f = frameId;
                UiCtlDispatch(this, info, w, l);
                // The press may have closed the menu, and this object with it.
                if (!FrameIsValid(f)) return true;
                const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
                if (info->code == FrMsgMouseDown) AfterMouseDown(m);
                else AfterMouseUp(m);
                return true;
            }
            default: return false;
        }
    }
};

class CPopup : public Popup {
public:
    // A top-level popup: in front of the heads-up windows whatever was opened
    // before it, and closed by Escape or a press elsewhere.
    static void OnClassQuery(FrClassQuery* q) {
        if (q && q->style) *q->style |= FR_STYLE_POPUP | FR_STYLE_TOPLEVEL;
    }
    void OnAttach(uintptr_t) override {
        FrameSetMouseFlags(frameId, 0, ~0u);
        BuildRows(*this);
    }
    void OnPaint(uintptr_t w) override {
        if (const auto* paint = reinterpret_cast<const FrPaintInfo*>(w); paint && (paint->layers & 1))
            FrameAddTextureThirds(frameId, paint->outer, kPopupArt, {128, 128}, 7, 0, 7, nullptr);
    }
    void OnGetMargins(uintptr_t l) override {
        FrRectF* m = reinterpret_cast<FrRectF*>(l);
        if (!m) return;
        const u32 button = FrameGetParent(frameId);
        // Mirrored toward the screen's middle, as the popup opens.
        FrPointF at{};
        FrSizeF size{};
        FrameGetGeometry(button, nullptr, &size, nullptr, nullptr);
        FrameMapPoint(&at, button, {size.w / 2, size.h / 2}, 0);
        const FrSizeF root = FrRootGetSize();
        // The wide margin of 24 lies on the button's side. The popup overlaps the button by 15
        // there, so the rows stay 9 clear of it. A button in the upper half has the popup hanging
        // below, and the 24 moves to the top.
        float left = 4, bottom = 24, right = 10, top = 10;
        if (at.x > root.w / 2) std::swap(left, right);
        if (at.y > root.h / 2) std::swap(bottom, top);
        *m = {left, bottom, right, top};
    }
    void OnChildNotify(uintptr_t w) override { PopupChild(*this, reinterpret_cast<const FrNotifyInfo*>(w)); }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        float y = 0;
        // Walks the same rows as OnMeasure with the same heights, so the stack fills the client
        // height exactly. Rows take the full width, which lines up their keys.
        EachRow(frameId, [&](u32, u32 row) {
            const float h = Measured(row).h;
            FrameSetRect(row, {0, y}, {s->clientWidth, h});
            y += h;
        });
    }
    void OnMeasure(uintptr_t w) override {
        // 180 is the least width; a longer row widens the whole popup.
        FrSizeF total{180, 0};
        EachRow(frameId, [&](u32, u32 row) {
            const FrSizeF s = Measured(row);
            total.w = std::max(total.w, s.w);
            total.h += s.h;
        });
        FrameAnswerMeasure(w, total);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case GM_STARTMENU_POPUP_MSG_CHOOSE:
                if (const auto* at = reinterpret_cast<const FrPointF*>(w))
                    if (const u32 entry = RowAt(frameId, *at); entry != N)
                        FrameNotifyParent(frameId, GM_STARTMENU_ROW_NOTIFY_CHOSEN, entry, 0);
                return 0;
            case GM_STARTMENU_POPUP_MSG_HIGHLIGHT:
                if (const auto* at = reinterpret_cast<const FrPointF*>(w)) Highlight(*this, RowAt(frameId, *at));
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

class CRow : public Row {
public:
    void OnAttach(uintptr_t w) override {
        // The creation parameter arrives through a pointer. The entry must be known before
        // BuildRow, which takes icon, name and key from it.
        entry = w ? u32(*reinterpret_cast<const uintptr_t*>(w)) : N;
        KV_ASSERTM(entry < kGmStartMenuEntries, "GmStartMenu: entry");
        BuildRow(*this);
    }
    void OnMouseDown(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrMouseMsg*>(w); m && m->button == 0) {
            press = {m->x, m->y};
            dragging = 0;
        }
    }
    void OnMouseHover(uintptr_t w) override { RowHighlight(*this, w ? 1 : 0); }
    void OnMouseMove(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrMouseMsg*>(w)) RowMove(*this, m);
    }
    void OnMouseUp(uintptr_t) override {
        // Sends no entry: the popup knows the row by its child id and fills it in. While a drag is
        // running a release is not a choice.
        if (!dragging) FrameNotifyParent(frameId, GM_STARTMENU_ROW_NOTIFY_CHOSEN, 0, 0);
    }
    // The drag messages have no slot of the binding.
    void OnDrag(u32 code, uintptr_t w) {
        const auto* m = reinterpret_cast<const FrDragMsg*>(w);
        if (code == FrMsgDragFinished) RowFinished(*this, m);
        else if (m) GmStartMenuDragCursor(frameId, m->accepted == kGmStartMenuDragRow);
    }
    void OnChildNotify(uintptr_t w) override {
        if (const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
            n && n->childId == kGmStartMenuRowIcon && n->code == GM_STARTMENU_NOTIFY_HOVER)
            RowHighlight(*this, n->wparam);
    }
    void OnSize(uintptr_t w) override {
        if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w)) RowSize(*this, s);
    }
    void OnMeasure(uintptr_t w) override { FrameAnswerMeasure(w, RowMeasure(*this)); }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != GM_STARTMENU_ROW_MSG_HIGHLIGHT) return FrameDefProc(info, w, l);
        RowHighlight(*this, w ? 1 : 0);
        return 0;
    }
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        if (info->code != FrMsgDragMove && info->code != FrMsgDragFinished) return false;
        OnDrag(info->code, w);
        return true;
    }
};

}  // namespace IGmStartMenu

using namespace IGmStartMenu;

GmStartMenuPicture GmStartMenuPictureRect(FrRectF c, u32 side) {
    // The picture cell is 128 by 27 around a content height of 21, hence 3 units beyond it above
    // and below. For a content of 84 by 21 at the origin, side 1 gives x 0 to 128 and side 0 gives
    // -44 to 84, both with y -3 to 24.
    const float e = (c.y1 - c.y0) / 21;
    const float y0 = c.y0 - 3 * e, y1 = c.y1 + 3 * e;
    if (side) return {{c.x0, y0, c.x0 + 128 * e, y1}, 0};
    return {{c.x1 - 128 * e, y0, c.x1, y1}, 1};
}

FrPointF GmStartMenuPopupAt(FrSizeF button, FrSizeF popup, u32 left, u32 lower) {
    // Opens toward the parent's middle. With a button of 84 by 21 and a popup of 190 by 400, lower
    // left gives 0, 6 and upper right gives -106, -385.
    return {left ? 0 : button.w - popup.w, lower ? button.h - kOverlap : kOverlap - popup.h};
}

u32 GmStartMenuPopupHighlighted(u32 popup) {
    // Yields null unless the window is a start menu popup, and N is returned then.
    const CPopup* p = UiCtlInstanceOf<CPopup>(popup, GmStartMenuPopupProc);
    return p ? p->highlighted : N;
}

u32 GmStartMenuProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CButton>::Proc(info, w, l);
}

u32 GmStartMenuPopupProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CPopup>::Proc(info, w, l);
}

u32 GmStartMenuItemProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CRow>::Proc(info, w, l);
}
