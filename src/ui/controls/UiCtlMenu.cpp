/*
 * Builds small frame controls, each a message-handling class reached through a free procedure that
 * binds it to its frame. The drop menu ties several of them together: a press flips the button's
 * open bit and notifies the menu, the menu makes a list as child 1 and tells its own parent, and
 * the parent then sends the entries to add. A click on an entry comes back through the list to the
 * menu, which closes the list and reports the entry's value. Parents find their parts by the fixed
 * child ids 0 and 1, so creation ids must not change. Bullets share one image list, loaded and
 * released with their class.
 */
#include "ui/controls/UiCtlMenu.h"

#include <optional>
#include <utility>

#include "base/rtl/Array.h"
#include "base/rtl/EdAssert.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlEditAutoComplete.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlImageList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextBtn.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrForm.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrText.h"
#include "platform/storage/File.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiArt.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiCtlSmall.h"
#include "ui/controls/UiCtlStat.h"
#include "ui/controls/UiCtlTip.h"

namespace IUiCtlMenu {

// The colour messages take the address of a colour, not its value, so these two need storage that
// outlives the call.
constexpr u32 kNameColour = 0xFFFFEAB8, kNameHover = 0xFFFFF5DF;
constexpr u32 kDividerWide = 294789, kDividerAlt = 329728, kDivider = 143760;
constexpr u32 kBulletTexture = 108147, kPopupTexture = 142998;

// Group header.
class GroupHeader : public UiCtlInstance {
public:
    void OnAttach(uintptr_t wparam) override {
        // The creation parameter sits one level down: wparam points at the slot that holds it. A
        // null wparam or a zero name leaves the label without text.
        const uintptr_t name = wparam ? *reinterpret_cast<const uintptr_t*>(wparam) : 0;
        const u32 f = frameId;
        // A check box, so that it holds the open state.
        FrameCreate(f, CTL_BTN_CHECK_BOX, 0, UiCtlExpandBtnProc, 0, u"CheckOpen");
        const u32 text = FrameCreate(f, 0x28000, 1, CtlTextBtnProc, 0, u"TxtName");
        if (name) CtlTextBtnSetText(text, reinterpret_cast<const char16_t*>(name));
        FrameSendMessage(text, CTL_TEXT_BTN_MSG_SET_COLOR, reinterpret_cast<uintptr_t>(&kNameColour), 0);
        FrameSendMessage(text, CTL_TEXT_BTN_MSG_SET_HOVER_COLOR, reinterpret_cast<uintptr_t>(&kNameHover), 0);
        CtlTextBtnSetTextFlags(text, 16);
        FrameSetFont(text, 8);
        // The label stops taking the mouse in this style, so it raises no press for OnChildNotify
        // to turn into a click on the check box.
        if (FrameTestStyle(f, 0x800)) FrameSetMouseFlags(text, 0, ~0u);
        FrameApplyLayout(f, u"UiCtlGroupHeader");
        // The check box is hidden, not left out, because the open state lives in it and
        // UI_GROUP_MSG_IS_OPEN and UI_GROUP_MSG_SET_OPEN still go to child 0.
        if (FrameTestStyle(f, 0x400)) {
            FrameShow(FrameGetChild(f, 0), 0);
            FrameEnable(text, 0);
        }
    }
    // A left press on the label is turned into a click on the check box. That branch sends no open
    // notice of its own; the parent is told from the box's checked or unchecked notice, so both
    // ways of toggling share one path.
    void OnChildNotify(uintptr_t wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(wparam);
        if (n->childId == 0 && (n->code == CTL_BTN_NOTIFY_CHECKED || n->code == CTL_BTN_NOTIFY_UNCHECKED)) {
            FrameNotifyParent(frameId, UI_GROUP_NOTIFY_OPEN, n->code == CTL_BTN_NOTIFY_CHECKED ? 1 : 0, 0);
        } else if (n->childId == 1 && n->code == CTL_TEXT_BTN_NOTIFY_DECODED) {
            FrameNotifyParent(frameId, UI_GROUP_NOTIFY_DECODED, n->wparam, 0);
        } else if (n->childId == 1 && n->code == FrNotifyMouseDown && n->wparam &&
                   reinterpret_cast<const FrMouseMsg*>(n->wparam)->button == 0) {
            // The notice carries the press's record, whose first word is the button.
            CtlBtnClick(FrameGetChild(frameId, 0));
        }
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
        const u32 button = FrameGetChild(frameId, 0), name = FrameGetChild(frameId, 1);
        switch (info->code) {
            case UI_GROUP_MSG_IS_OPEN: *reinterpret_cast<u32*>(lparam) = button ? CtlBtnIsChecked(button) : 0; return 0;
            case UI_GROUP_MSG_GET_NAME: {
                auto* out = reinterpret_cast<TArray<char16_t>*>(lparam);
                const u32 n = name ? CtlTextBtnGetTextLength(name) : 0;
                // The length leaves out the terminator, so a name of 5 characters needs 6
                // elements. Without a label n is 0 and the caller gets an array holding just the
                // terminator.
                out->SetCount(n + 1);
                if (name) CtlTextBtnGetText(name, out->Ptr(), n + 1);
                (*out)[n] = 0;
                return 0;
            }
            case UI_GROUP_MSG_SET_OPEN:
                if (button) CtlBtnSetChecked(button, u32(wparam));
                return 0;
            case UI_GROUP_MSG_SET_NAME:
                KV_ASSERTM(wparam != 0, "UiCtlGroupHeader: no name");
                if (name) CtlTextBtnSetText(name, reinterpret_cast<const char16_t*>(wparam));
                return 0;
            default: return 0;
        }
    }
};

// Drop-menu button.
class DropMenuButton : public UiCtlInstance {
public:
    void OnAttach(uintptr_t wparam) override {
        image = wparam ? u32(*reinterpret_cast<const uintptr_t*>(wparam)) : 0;
        if (FrameTestStyle(frameId, 0x400)) FrameSetMouseFlags(frameId, 0, ~0u);
    }
    // Each layer asks for its art by an update code sent to the button's own frame: 1 or 2 for the
    // background, 4 or 5 for the image, the first of each pair when open. The highlight, code 3,
    // is left out while the button is open.
    void OnPaint(uintptr_t wparam) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(wparam);
        const bool open = state & 2;
        if ((p->layers & 1) && !FrameTestStyle(frameId, 0x400)) FrameSendUpdate(frameId, open ? 1 : 2, 0, p->client, 0, 0);
        if (p->layers & 2) FrameSendUpdate(frameId, open ? 4 : 5, image, p->client, 1, 0);
        if ((p->layers & 4) && !open && ((state & 1) || FrameIsMouseOver(frameId))) FrameSendUpdate(frameId, 3, 0, p->client, 2, 0);
    }
    void OnMouseDown(uintptr_t wparam) override {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        if (m->button != 0) return;
        // The bit flips before the notice goes up, because the menu may answer with
        // UI_DROP_BTN_MSG_OPEN and 0 to take the opening back. With the mouse over the button,
        // state goes from 1 to 3 on one press and back to 1 on the next.
        state ^= 2;
        FrameClearContent(frameId);
        FrameNotifyParent(frameId, (state & 2) ? UI_DROP_BTN_NOTIFY_OPENED : UI_DROP_BTN_NOTIFY_CLOSED, 0, 0);
    }
    // Hover and UI_DROP_BTN_MSG_HIGHLIGHT share bit 1, so the mouse leaving also ends a highlight
    // that was set by message.
    void OnMouseHover(uintptr_t wparam) override { Set(1, wparam != 0); }
    void OnMeasure(uintptr_t wparam) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(wparam);
        // The button is a square on the shorter side, at most 24: 100 by 18 gives 18 by 18, and 60
        // by 40 gives 24 by 24.
        float side = m->availableWidth < m->availableHeight ? m->availableWidth : m->availableHeight;
        if (side > 24) side = 24;
        *m->out = {side, side};
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t wparam, uintptr_t) {
        switch (info->code) {
            case UI_DROP_BTN_MSG_HIGHLIGHT: Set(1, wparam != 0); break;
            case UI_DROP_BTN_MSG_IMAGE:
                if (image != u32(wparam)) image = u32(wparam), FrameClearContent(frameId);
                break;
            // Changes the open bit without a notice, so the menu can correct the button without
            // being called back about it.
            case UI_DROP_BTN_MSG_OPEN: Set(2, wparam != 0); break;
            default: break;
        }
        return 0;
    }

private:
    // Repaints only when a bit really changes, so repeated hover or open messages cost nothing.
    void Set(u32 bit, bool on) {
        const u32 next = on ? (state | bit) : (state & ~bit);
        if (next == state) return;
        state = next;
        FrameClearContent(frameId);
    }
    // Bit 1 is the highlight, bit 2 the open state.
    u32 state = 0;
    u32 image = 0;
};

// Callers need not reset the button: destroying the list raises FrNotifyDestroying, and the menu's
// OnChildNotify does it there. Without a list this does nothing.
void CloseList(u32 menu) {
    if (const u32 list = FrameGetChild(menu, 1)) FrameDestroy(list);
}

// Needs the list to exist, which holds from the menu's UI_DROP_MENU_NOTIFY_OPENED until the list
// is destroyed.
void AddEntry(u32 menu, const UiDropMenuEntry* e, bool enabled) {
    const u32 list = FrameGetChild(menu, 1);
    KV_ASSERTM(list != 0, "UiCtlDropMenu: entries are added while the menu is open");
    KV_ASSERTM(e != nullptr, "UiCtlDropMenu: no entry");
    // The entry's address is the item's creation parameter, so a custom itemProc receives the
    // whole UiDropMenuEntry just as the default item does.
    const u32 item = CtlFrameListAddItem(list, 0, 0, e->itemProc ? e->itemProc : UiCtlDropMenuDefaultItemProc,
                                         reinterpret_cast<uintptr_t>(e));
    if (!item) return;
    // The value rides on the item frame as its user value. On a pick the menu reads it from there,
    // so item procedures need not report it themselves.
    FrameSetUserValue(item, e->value);
    if (!enabled) FrameEnable(item, 0);
}

// Shared by the bullets and owned by the class: OnClassInit loads it and OnClassExit closes it. It
// is tested before use, so a bullet can exist without pictures.
HFrameImageList s_bullets = nullptr;

}  // namespace IUiCtlMenu

using namespace IUiCtlMenu;

u32 UiCtlGroupHeaderProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<GroupHeader>::Proc(info, wparam, lparam);
}

u32 UiCtlDropMenuButtonProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<DropMenuButton>::Proc(info, wparam, lparam);
}

namespace IUiCtlMenu {

// A line between entries; the frame takes no mouse.
class CDivider final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override { FrameSetMouseFlags(frameId, 0, ~0u); }
    // The wide look is tested first and wins over vertical. With a pixel unit of 1, a vertical
    // line keeps 3 free on both sides, and a horizontal one 3 before it and 4 after.
    void OnGetMargins(uintptr_t l) override {
        const float u = FrameGetPixelUnit();
        FrRectF* m = reinterpret_cast<FrRectF*>(l);
        if (FrameTestStyle(frameId, UI_DIVIDER_WIDE)) *m = {0, 0, 0, 0};
        else if (FrameTestStyle(frameId, UI_DIVIDER_VERTICAL)) *m = {3 * u, 0, 3 * u, 0};
        else *m = {0, 3 * u, 0, 4 * u};
    }
    // The line takes all the available length and is one pixel unit thick, or 12 in the wide look.
    // With a unit of 1 and 200 available, a plain horizontal divider asks for 200 by 1.
    void OnMeasure(uintptr_t w) override {
        const float u = FrameGetPixelUnit();
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        const float cross = FrameTestStyle(frameId, UI_DIVIDER_WIDE) ? 12 * u : u;
        if (FrameTestStyle(frameId, UI_DIVIDER_VERTICAL)) *m->out = {cross, m->availableHeight};
        else *m->out = {m->availableWidth, cross};
    }
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        if (!(p->layers & 1)) return;
        FrRectF r = p->client;
        char16_t name[16];
        if (FrameTestStyle(frameId, UI_DIVIDER_WIDE)) {
            // The wide art reaches past the client area, 7 on the left and 8 on the right, so a
            // client 200 wide is drawn 215 wide.
            r.x0 -= 7, r.x1 += 8;
            FileIdToName(kDividerWide, name);
            FrameAddTextureEx(frameId, r, {5, 0, 5, 0}, name, {32, 16}, 7, 0, 0, nullptr);
        } else {
            // Style 0x400 matters only here; the wide look has a single texture and ignores it.
            FileIdToName(FrameTestStyle(frameId, 0x400) ? kDividerAlt : kDivider, name);
            FrameAddTexture(frameId, r, name, {32, 4}, {0, 0}, {32, 1}, 7, 0, 0, nullptr);
        }
    }
};

}  // namespace IUiCtlMenu

// The divider, the drop menu and its default entry have no base: the default
// processing after their slots has nothing below to reach.
u32 UiCtlDividerProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CDivider>::Proc(info, wparam, lparam);
}

namespace IUiCtlMenu {

// A text that fades to a ghost while the pointer is over its watched sibling.
class CShy : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override { FrameRegisterNotify(frameId, FrMsgHoverChanged); }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != UI_SHY_MSG_WATCH) return FrameDefProc(info, w, l);
        const u32 hover = FrameGetMouseOver();
        // The old answer must be taken before watched_ changes. The pointer has not moved, so
        // comparing old and new sibling against the same frame tells whether to fade now: if the
        // pointer already rests on the new sibling, the text fades at once.
        const bool was = Inside(hover);
        watched_ = s32(u32(w));
        Fade(Inside(hover), was);
        return 0;
    }
    static void OnClassQuery(FrClassQuery* q) { *q->outBase = CtlTextProc; }
    // The notice carries two frame ids, the one now under the pointer and the one before it.
    void OnHoverChanged(uintptr_t w) override {
        if (const auto* ids = reinterpret_cast<const u32*>(w)) Fade(Inside(ids[0]), Inside(ids[1]));
    }

private:
    // The sibling is looked up by child id on each call, so it may be created later or made again
    // under the same id. Frames inside it count as the sibling itself; a missing parent or sibling
    // counts as not inside.
    bool Inside(u32 hover) const {
        if (watched_ < 0 || !hover) return false;
        const u32 parent = FrameGetParent(frameId);
        const u32 w = parent ? FrameGetChild(parent, u32(watched_)) : 0;
        return w && (hover == w || FrameContains(w, hover));
    }
    void Fade(bool in, bool was) const {
        // Moving between two frames that both lie inside the sibling changes nothing, so no fade
        // is started again halfway.
        if (in == was) return;
        if (in) FrameFade(frameId, 1.0f, 0.2f, 0.2f, 0);
        else FrameFade(frameId, 0.2f, 1.0f, 0.6f, 0);
    }
    // A negative id watches nothing. Sending such an id while the text is faded brings it back.
    s32 watched_ = -1;
};

}  // namespace IUiCtlMenu

u32 UiCtlTextShyProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CShy>::Proc(info, wparam, lparam);
}

namespace IUiCtlMenu {

// Pushed on the button when the open list was destroyed in this frame: the
// button's press must not reopen it, and the mark is cleared on the next
// frame's update.
class CClearMark final : public UiCtlInstance {
public:
    void OnUpdateAll(uintptr_t) override {
        // Runs once for each mark: it clears the mark and drops its own registration. The handler
        // stays on the button, which is why the menu looks for it before pushing it again.
        FrameSetUserValue(frameId, 0);
        FrameUnregisterNotify(frameId, FrMsgUpdateAll);
    }
};

u32 DropMenuClearMark(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CClearMark>::Proc(info, wparam, lparam);
}

// A button that opens a list of entries below it.
class CDropMenu final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t w) override {
        const auto* p = reinterpret_cast<const UiDropMenuParam*>(w ? *reinterpret_cast<const uintptr_t*>(w) : 0);
        KV_ASSERTM(p != nullptr && p->buttonProc != nullptr, "UiCtlDropMenu: no button");
        // The button is child 0 and its procedure is the caller's choice. It has to speak the
        // UI_DROP_BTN messages and notices, since the menu drives it with nothing else but
        // enabling and measuring.
        FrameCreate(frameId, 128, 0, p->buttonProc, p->buttonParam, nullptr);
    }
    void OnEnable(uintptr_t w) override {
        // The list goes before the button is disabled, so a disabled menu has no entries left to
        // pick.
        if (!w) CloseList(frameId);
        if (const u32 button = Child(0)) FrameEnable(button, u32(w));
    }
    // The menu is as large as its button; the open list does not count towards its size.
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        const u32 button = Child(0);
        *m->out = button ? FrameMeasure(button, {m->availableWidth, m->availableHeight}) : FrSizeF{0, 0};
    }
    void OnChildNotify(uintptr_t w) override {
        // Kept in a local because the calls below can destroy this menu and the instance with it.
        const u32 frame = frameId, button = Child(0);
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (n->childId == 0 && n->code == UI_DROP_BTN_NOTIFY_OPENED) {
            // A press may first destroy the open list and then reach the button, which was just
            // set to closed and so flips to open. The mark, 1 at that point, shows that the list
            // went in this same frame, so the button is put back and the list stays closed.
            if (FrameGetUserValue(button)) {
                FrameSendMessage(button, UI_DROP_BTN_MSG_OPEN, 0, 0);
                return;
            }
            KV_ASSERTM(FrameGetChild(frame, 1) == 0, "UiCtlDropMenu: a list is open");
            const u32 list = FrameCreate(frame, 0x1028, 1, CtlFrameListProc, 0, nullptr);
            if (!list) return;
            FramePushHandler(list, UiCtlTipProc, 0);
            const FrAnchor anchor{18, {0, 0, 0, 0}};
            FrameSetAnchors(list, &anchor);
            // Sent last, because the parent answers by adding entries, and AddEntry asserts that
            // child 1 is there.
            FrameNotifyParent(frame, UI_DROP_MENU_NOTIFY_OPENED, 0, 0);
        } else if (n->childId == 0 && n->code == UI_DROP_BTN_NOTIFY_CLOSED) {
            CloseList(frame);
        } else if (n->childId == 1 && n->code == FrNotifyDestroying) {
            // This is the one place that resets the button, whether the list was closed by a
            // press, a pick, disabling or some other cause.
            FrameSetUserValue(button, 1);
            if (!FrameHasHandler(button, DropMenuClearMark)) FramePushHandler(button, DropMenuClearMark, 0);
            // Registered for each mark, as the handler unregisters itself after clearing one.
            FrameRegisterNotify(button, FrMsgUpdateAll);
            FrameSendMessage(button, UI_DROP_BTN_MSG_OPEN, 0, 0);
        } else if (n->childId == 1 && n->code == CTL_FLIST_NOTIFY_ITEM) {
            // The list wraps the item's notice in its own, so the item's frame and code are one
            // level further in.
            const auto* item = reinterpret_cast<const FrNotifyInfo*>(n->wparam);
            if (item && item->code == UI_DROP_ITEM_NOTIFY_CLICK) {
                // Read before CloseList, since the value is kept on an item that goes away with
                // the list.
                const u32 value = FrameGetUserValue(item->frameId);
                CloseList(frame);
                // The pick is reported after the list is gone, so the parent finds the menu closed
                // and may open or change it. Destroying the list can run other handlers, so the
                // menu itself is checked first.
                if (FrameIsValid(frame)) FrameNotifyParent(frame, UI_DROP_MENU_NOTIFY_PICKED, value, 0);
            }
        }
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        const u32 button = Child(0);
        switch (info->code) {
            case UI_DROP_MENU_MSG_ADD:
            case UI_DROP_MENU_MSG_ADD_DISABLED:
                AddEntry(frameId, reinterpret_cast<const UiDropMenuEntry*>(w), info->code == UI_DROP_MENU_MSG_ADD);
                return 0;
            case UI_DROP_MENU_MSG_SEPARATOR: {
                const u32 list = Child(1);
                KV_ASSERTM(list != 0, "UiCtlDropMenu: separators are added while the menu is open");
                // A null wparam gives the ordinary divider; otherwise wparam is the procedure for
                // the separating item.
                CtlFrameListAddItem(list, 0, 0, w ? reinterpret_cast<FrProc>(w) : UiCtlDividerProc, 0);
                return 0;
            }
            case UI_DROP_MENU_MSG_GET_BUTTON: *reinterpret_cast<u32*>(l) = button; return 0;
            case UI_DROP_MENU_MSG_REFILL:
                // The list frame is kept and only emptied, so neither the mark nor the button
                // changes. Repeating the opened notice makes the parent add its entries again; a
                // closed menu ignores the message.
                if (const u32 list = Child(1)) {
                    FrameSendMessage(list, CTL_FLIST_MSG_CLEAR, 0, 0);
                    FrameNotifyParent(frameId, UI_DROP_MENU_NOTIFY_OPENED, 0, 0);
                }
                return 0;
            case UI_DROP_MENU_MSG_IMAGE:
                if (button) FrameSendMessage(button, UI_DROP_BTN_MSG_IMAGE, w, 0);
                return 0;
            default: return 0;
        }
    }
};

// An entry with an optional icon and a text, lit under the mouse.
class CDefaultItem final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t w) override {
        const auto* e = reinterpret_cast<const UiDropMenuEntry*>(w ? *reinterpret_cast<const uintptr_t*>(w) : 0);
        KV_ASSERTM(e != nullptr, "UiCtlDropMenuDefaultItem: no entry");
        // The icon is child 0 and the text child 1. Either may be absent, so Colours and Layout
        // test both before using them.
        if (e->iconProc) FrameCreate(frameId, 0x700, 0, e->iconProc, e->iconParam, nullptr);
        if (e->text) {
            const u32 t = FrameCreate(frameId, 0x28200, 1, CtlTextProc, 0, nullptr);
            CtlTextSetText(t, e->text);
            CtlTextSetStyleFlags(t, 64);
        }
        // Comes last because it colours the children created above.
        Colours();
    }
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        if (p->layers & 1) UiArtDrawBorder(frameId, p->client, 0, FrameIsMouseOver(frameId), 0, nullptr);
    }
    void OnEnable(uintptr_t) override { Colours(); }
    void OnMouseHover(uintptr_t) override { Colours(); }
    void OnGetMargins(uintptr_t l) override { *reinterpret_cast<FrRectF*>(l) = {0, 2, 0, 2}; }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        Layout(s->clientWidth, s->clientHeight, true);
    }
    // Measuring and placing go through the same Layout, so the size asked for matches the way the
    // parts are later set out.
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        *m->out = Layout(m->availableWidth, m->availableHeight, false);
    }
    void OnMouseUp(uintptr_t w) override {
        // The click carries no value. It reaches the menu through the list, and the menu takes the
        // value from this frame.
        if (reinterpret_cast<const FrMouseMsg*>(w)->button == 0) FrameNotifyParent(frameId, UI_DROP_ITEM_NOTIFY_CLICK, 0, 0);
    }

private:
    void Colours() const {
        const bool enabled = FrameIsEnabled(frameId), over = FrameIsMouseOver(frameId);
        // Disabled wins over hover: a disabled entry stays grey under the mouse, and its icon is
        // told 0.
        const u32 colour = !enabled ? 0xFFA0A0A0 : over ? 0xFFFFEAB8 : 0xFFF0F0F0;
        if (const u32 text = Child(1)) CtlTextSetColor(text, &colour);
        if (const u32 icon = Child(0)) FrameSendMessage(icon, UI_DROP_MENU_ICON_MSG_HOVER, enabled && over ? 1 : 0, 0);
        FrameClearContent(frameId);
    }
    // Places the icon and the text in w by h when asked to, and gives the
    // entry's size.
    FrSizeF Layout(float w, float h, bool place) const {
        const u32 icon = Child(0), text = Child(1);
        const FrSizeF is = icon ? FrameMeasure(icon, {w, h}) : FrSizeF{0, 0};
        // The text starts after a gap of 2, the icon and 4 more. An icon 16 wide puts it at 2 + 16
        // + 4 = 22; without an icon it starts at 2.
        const float tx = 2 + is.w + (icon ? 4 : 0);
        const FrSizeF ts = text ? FrameMeasure(text, {w - tx - 2, h}) : FrSizeF{0, 0};
        if (place) {
            if (icon) FrameSetRect(icon, {2, (h - is.h) / 2}, is);
            // The text takes the rest of the row, less 2 on each outer side. In a row 20 wide with
            // tx at 22 the rest would be -4, so it is held at 0.
            if (text) FrameSetRect(text, {tx, 2}, {w - tx - 2 > 0 ? w - tx - 2 : 0, h - 4 > 0 ? h - 4 : 0});
        }
        // The taller part sets the height. A 16 by 16 icon with text of 50 by 14 gives 22 + 50 + 2
        // = 74 wide and 16 + 4 = 20 high.
        return {tx + ts.w + 2, (is.h > ts.h ? is.h : ts.h) + 4};
    }
};

class CDropMenuEntry final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), CtlTextProc); }
    void OnAttach(uintptr_t) override { FrameSetFont(frameId, 8); }
    bool OnAnswer(const FrMsgInfo* info, uintptr_t, uintptr_t l) {
        if (info->code != FrMsgGetMargins) return false;
        // Style 0x8000 sets the entry apart by half a line on either side: a text height of 14
        // gives 7 and 7. The height follows the font set in OnAttach.
        const float half = FrameTestStyle(frameId, 0x8000) ? FrameGetTextHeight(frameId) / 2 : 0;
        *reinterpret_cast<FrRectF*>(l) = {0, half, 0, half};
        return true;
    }
};

class CBullet final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), CtlImageListProc); }
    static void OnClassInit() {
        KV_ASSERTM(s_bullets == nullptr, "UiCtlBullet: images loaded twice");
        char16_t name[16];
        FileIdToName(kBulletTexture, name);
        s_bullets = FrameImageListLoad(0, 7, 0, {13, 13}, {32, 16}, name, 2);
    }
    static void OnClassExit() {
        HandleClose(s_bullets);
        // Cleared so that a later OnClassInit passes its assertion and no bullet picks up a closed
        // handle.
        s_bullets = nullptr;
    }
    // A value ends the message with that result. The empty optional lets it go on, which is how
    // UI_BULLET_MSG_SET still reaches OnControl.
    std::optional<u32> OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case FrMsgCreate: {
                // The image list takes its pictures once it is made.
                const u32 frame = frameId;
                const u32 r = FrameDefProc(info, w, l);
                // The base creation may destroy the frame, so the id saved before it is checked
                // before the list is set.
                if (s_bullets && FrameIsValid(frame)) {
                    const CtlImageListRecord record{s_bullets, 0};
                    CtlImageListSetList(frame, &record);
                }
                return r;
            }
            case FrMsgGetMargins:
                // The base answers first and its margins are then overwritten, so the 2 set here
                // is what remains.
                FrameDefProc(info, w, l);
                *reinterpret_cast<FrRectF*>(l) = {0, 0, 2, 0};
                return 0;
            case FrMsgMeasure: *reinterpret_cast<const FrMeasureMsg*>(w)->out = {10, 10}; return 0;
            default: return std::nullopt;
        }
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code == UI_BULLET_MSG_SET) CtlImageListSetIndex(frameId, w ? 0 : 1);
        return FrameDefProc(info, w, l);
    }
};

class CEditAutoComplete final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), CtlEditAutoCompleteProc); }
    void OnAttach(uintptr_t) override { FramePushHandler(frameId, UiCtlEditBoxPaintProc, 0); }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        // The skin request is answered here in full and kept from the base. It names the row and
        // popup procedures, which is how CAutoCompletePopup comes into use.
        if (info->code != CTL_AUTOCOMPLETE_MSG_SKIN) return FrameDefProc(info, w, l);
        *reinterpret_cast<CtlEditAutoCompleteSkin*>(l) = {UiCtlImeRowProc, UiCtlAutoCompletePopupProc, 1.0f, -1.0f,
                                                          0.0f, 0.0f, 100.0f};
        return 0;
    }
};

// The suggestions' popup, its art upside down when it opens upwards.
class CAutoCompletePopup final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), UiCtlViewProc); }
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case FrMsgUpdate: {
                const auto* u = reinterpret_cast<const FrUpdateMsg*>(w);
                // Only update code 0 is the popup's own art; other codes go on to the base view.
                if (u->a != 0) return false;
                FrRectF r = u->rect;
                // Swapping the two y edges mirrors the art: a rectangle with y from 0 to 60 is
                // drawn from 60 to 0.
                if (OpensUp()) std::swap(r.y0, r.y1);
                UiCtlArtThirds(frameId, kPopupTexture, {32, 32}, r, u->c, reinterpret_cast<HHandle*>(u->d));
                return true;
            }
            case FrMsgGetMargins: {
                // The narrow margin of 2 follows the art: opening upwards turns 4 and 2 into 2 and
                // 4.
                FrRectF m{4, 4, 4, 2};
                if (OpensUp()) std::swap(m.y0, m.y1);
                *reinterpret_cast<FrRectF*>(l) = m;
                return true;
            }
            default: return false;
        }
    }

private:
    bool OpensUp() const {
        FrPointF pos{};
        FrSizeF size{}, parent{};
        FrameGetGeometry(frameId, &pos, &size, &parent, nullptr);
        // The direction is judged from where the popup lies. In a parent 600 high, a popup 100
        // high at y 300 has its middle at 350 and opens up; at y 200 the middle is 250 and it
        // opens down. One at y 0 or less counts as opening down even when its middle is past the
        // parent's.
        return pos.y + size.h / 2 < parent.h / 2 ? false : pos.y > 0;
    }
};

}  // namespace IUiCtlMenu

u32 UiCtlDropMenuProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CDropMenu>::Proc(info, wparam, lparam);
}

// AddEntry falls back to this procedure for entries whose itemProc is null.
u32 UiCtlDropMenuDefaultItemProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CDefaultItem>::Proc(info, wparam, lparam);
}

u32 UiCtlDropMenuEntryProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CDropMenuEntry>::Proc(info, wparam, lparam);
}

u32 UiCtlBulletProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CBullet>::Proc(info, wparam, lparam);
}

u32 UiCtlEditAutoCompleteProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CEditAutoComplete>::Proc(info, wparam, lparam);
}

// Handed out in the skin that CEditAutoComplete returns, so the edit creates its popup with this
// look.
u32 UiCtlAutoCompletePopupProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CAutoCompletePopup>::Proc(info, wparam, lparam);
}
