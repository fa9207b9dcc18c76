/*
 * Shows the player's items in groups, one for equipped items and one per bag, with at most one
 * item selected. The selector's check boxes decide which groups are shown, and the pane asks the
 * selector for that state instead of storing it. Inventory notifications add, remove or refresh
 * rows; when the selected row is removed or its group is switched off, the selection moves to a
 * neighbour and the parent is told. Building runs in the order selector, groups, items, because
 * adding an item already consults the selector and may select that item.
 */
#include "ui/game/merchant/VnPlayerInventory.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Handle.h"
#include "client/CliUiMsg.h"
#include "client/ItCliApi.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrForm.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrRect.h"
#include "frames/FrTooltip.h"
#include "platform/storage/File.h"
#include "prefs/PrApi.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiTip.h"
#include "ui/controls/UiCtlBorder.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiCtlMenu.h"
#include "ui/controls/UiMake.h"
#include "ui/game/merchant/VnItem.h"
#include "ui/game/merchant/VnShared.h"
#include "ui/game/controls/GmGold.h"

namespace {

// The order from top to bottom and, for the selector, from left to right. VnGroupNext and
// VnGroupPrev walk the same circle, so a change here has to be made there too.
constexpr u32 kGroupOrder[6] = {kVnGroupEquipped, 0, 1, 2, 3, 4};
constexpr u32 kItemTypeHidden = 6;
constexpr u32 kEquipSlots = 9;

// The pane's state. group and item change together: with nothing selected they are -1 and 0. A
// filter that returns true hides the item's row.
struct Pane : UiCtlInstance {
    VnInventoryFilter filter = nullptr;
    uintptr_t filterData = 0;
    FrProc rowProc = nullptr;
    s32 group = -1;
    u32 item = 0;
};

bool IsBag(u32 g) { return g < kVnGroupBags; }
bool IsGroup(u32 g) { return g == kVnGroupEquipped || IsBag(g); }

// The group list sits inside a scroll view. This gives 0 until the view exists, and Header, List
// and Row then give 0 as well, so callers test the result instead of the build state.
u32 Content(const Pane& p) { return FrameGetChild(p.frameId, kVnInvList) ? CtlViewGetContent(FrameGetChild(p.frameId, kVnInvList)) : 0; }
u32 Header(const Pane& p, u32 g) { return Content(p) ? CtlFrameListGetItem(Content(p), VnGroupHeaderKey(g)) : 0; }
u32 List(const Pane& p, u32 g) { return Content(p) ? CtlFrameListGetItem(Content(p), VnGroupListKey(g)) : 0; }
u32 Row(const Pane& p, u32 g, u32 item) {
    const u32 list = List(p, g);
    return list && item ? CtlFrameListGetItem(list, item) : 0;
}

// Without a selector the answer stays 0, so the group counts as switched off.
bool IsOn(const Pane& p, u32 g) {
    u32 on = 0;
    if (const u32 sel = FrameGetChild(p.frameId, kVnInvSelector)) FrameSendMessage(sel, VN_BAGSEL_MSG_IS_ON, g, uintptr_t(&on));
    return on != 0;
}

bool Known(u32 item) { return item && ItCliItemExists(item) && ItCliItemIsComplete(item); }

// Null when the bag does not exist or its item data is not complete yet; the header then keeps its
// text and the button gets no tooltip.
const u16* BagName(u32 bag) {
    const u32 item = ItCliHasOwnInventory() ? ItCliGetBagItemId(bag) : 0;
    return Known(item) ? ItCliGetItemName(item, 2, 0) : nullptr;
}

// Visible rows decide the wording, so a group whose rows are all filtered out reads the same as
// one without items.
void RefreshHeader(const Pane& p, u32 g) {
    const u32 header = Header(p, g);
    if (!header) return;
    const u16* name = g == kVnGroupEquipped ? TextGet(1042) : BagName(g);
    if (!name) return;
    u32 visible = 0;
    if (const u32 list = List(p, g)) CtlFrameListGetNextVisibleItem(list, CTL_FLIST_FIRST, 0, &visible, nullptr);
    CtlTextSetText(header, TextChars(visible ? name : TextFormat(1041, {TextCoded(10, name)})));
}

void Select(Pane& p, s32 g, u32 item) {
    // Picking the same row again does nothing. The same item in another group does count as a
    // change, as its row is a different one.
    if (item == p.item && (item == 0 || g == p.group)) return;
    if (p.item && p.group >= 0)
        if (const u32 old = Row(p, u32(p.group), p.item)) FrameSendMessage(old, VN_ITEM_MSG_UNSELECT, 0, 0);
    // Stored before the parent is notified, so that a parent asking for the selection from its
    // handler gets the new one.
    p.group = item ? g : -1;
    p.item = item;
    u32 shown = 0;
    if (item)
        if (const u32 row = Row(p, u32(g), item)) {
            FrameSendMessage(row, VN_ITEM_MSG_SELECT, 0, 0);
            FrameSendMessage(row, VN_ITEM_MSG_GET_ITEM, uintptr_t(&shown), 0);
        }
    // The parent gets the address of a local that holds the id the row reports, valid during this
    // call only. Null means that nothing is selected.
    FrameNotifyParent(p.frameId, VN_INV_NOTIFY_SELECTION, item ? uintptr_t(&shown) : 0, 0);
}

// The first visible row of a group after (mode 0) or before (1) an item, or
// its first (2) or last (3) visible row; 0 when none.
u32 Visible(const Pane& p, u32 g, u32 mode, u32 item) {
    const u32 list = List(p, g);
    // The after and before modes need the item's own row as the starting point; without it there
    // is no answer.
    if (!list || ((mode == CTL_FLIST_AFTER || mode == CTL_FLIST_BEFORE) && !CtlFrameListGetItem(list, item))) return 0;
    u32 key = 0;
    CtlFrameListGetNextVisibleItem(list, mode, item, nullptr, &key);
    return key;
}

// Moves the selection to the nearest visible row, looking down first and then up. From an item in
// bag 2 it tries the rows below it, then bags 3 and 4, then the rows above it, bags 1 and 0 and
// the equipped group. Without a selection it takes the first visible row from the top.
void ChooseNext(Pane& p) {
    const bool had = p.item != 0 && p.group >= 0;
    const u32 start = had ? u32(p.group) : kVnGroupEquipped;
    u32 g = start;
    bool first = true;
    do {
        if (IsOn(p, g))
            if (const u32 key = Visible(p, g, first && had ? CTL_FLIST_AFTER : CTL_FLIST_FIRST, p.item)) return Select(p, s32(g), key);
        first = false;
        g = VnGroupNext(g);
    } while (g != kVnGroupEquipped);
    if (had) {
        g = start;
        first = true;
        // This circle runs back to its start and so passes the lower groups once more, which is
        // harmless: the first loop found nothing there.
        do {
            if (IsOn(p, g))
                if (const u32 key = Visible(p, g, first ? CTL_FLIST_BEFORE : CTL_FLIST_LAST, p.item)) return Select(p, s32(g), key);
            first = false;
            g = VnGroupPrev(g);
        } while (g != start);
    }
    // No shown group has another visible row, so the selection is cleared and the parent hears of
    // it.
    Select(p, -1, 0);
}

bool Hidden(const Pane& p, u32 item) { return p.filter && p.filter(item, p.filterData); }

void Add(Pane& p, u32 g, u32 item) {
    if (!ItCliItemExists(item) || ItCliGetItemInfo(item)->type == kItemTypeHidden) return;
    const u32 list = List(p, g);
    if (!list || !p.rowProc) return;
    // The id is the row's key, so an item announced twice gets a fresh row instead of a second
    // one.
    if (CtlFrameListGetItem(list, item)) FrameSendMessage(list, CTL_FLIST_MSG_REMOVE, item, 0);
    const VnItemCreate create{item};
    const u32 row = CtlFrameListAddItem(list, 0, item, p.rowProc, uintptr_t(&create));
    // Hidden before the header is refreshed, because the header's wording depends on visible rows.
    if (row && Hidden(p, item)) FrameShow(row, 0);
    RefreshHeader(p, g);
    // A replaced row is new and does not know that its item is selected, so it is told again.
    if (row && p.group == s32(g) && p.item == item) FrameSendMessage(row, VN_ITEM_MSG_SELECT, 0, 0);
    // With nothing selected, the first visible row to arrive becomes the selection; while filling,
    // that is the topmost one.
    if (!p.item && IsOn(p, g) && row && FrameIsVisible(row)) Select(p, s32(g), item);
    FrameNotifyParent(p.frameId, VN_INV_NOTIFY_ADDED, item, 0);
}

void Remove(Pane& p, u32 g, u32 item) {
    const u32 list = List(p, g);
    if (!list || !item || !CtlFrameListGetItem(list, item)) return;
    // The neighbour is chosen while the row still exists, because the search starts from it.
    if (p.group == s32(g) && p.item == item) ChooseNext(p);
    if (p.group == s32(g) && p.item == item) {
        // Nothing else to pick: the row goes, and with it the selection.
        p.group = -1;
        p.item = 0;
        FrameNotifyParent(p.frameId, VN_INV_NOTIFY_SELECTION, 0, 0);
    }
    FrameSendMessage(list, CTL_FLIST_MSG_REMOVE, item, 0);
    RefreshHeader(p, g);
}

// Header and list change first, then the selection. Switching a group on can supply a first
// selection, and switching off the group that holds the selection moves it elsewhere.
void ShowGroup(Pane& p, u32 g, bool on) {
    if (const u32 h = Header(p, g)) FrameShow(h, on);
    if (const u32 l = List(p, g)) FrameShow(l, on);
    if (on) {
        RefreshHeader(p, g);
        if (!p.item) ChooseNext(p);
    } else if (p.group == s32(g) && p.item) {
        ChooseNext(p);
    }
}

void Fill(Pane& p) {
    if (!ItCliHasOwnInventory()) return;
    const u32 agent = ItCliGetInventoryAgent();
    for (u32 slot = 0; slot < kEquipSlots; ++slot) {
        u32 shown = 0;
        if (const u32 item = ItCliGetEquippedItem(agent, slot, &shown)) Add(p, kVnGroupEquipped, item);
    }
    for (u32 bag = 0; bag < kVnGroupBags; ++bag) {
        u32 ids[256] = {};
        const u32 slots = ItCliGetBagItems(bag, ids, 256);
        // The returned slot count may exceed the buffer, so both bounds are checked. A zero id is
        // an empty slot.
        for (u32 s = 0; s < slots && s < 256; ++s)
            if (ids[s]) Add(p, bag, ids[s]);
    }
}

// The item of a bag 0..4 of the own inventory (not equipped): its bag.
u32 BagOf(u32 item) {
    // Position 9 is one past the equip slots 0 to 8 and marks an item that is not worn.
    if (!item || !ItCliItemExists(item) || ItCliGetItemEquipPosition(item) != 9) return kItCliBagNone;
    const u32 bag = ItCliGetItemBagIndex(item);
    return IsBag(bag) ? bag : kItCliBagNone;
}

// The first word of these notifications is the agent concerned; those for other agents'
// inventories are ignored.
bool Own(const u32* words) {
    return words && ItCliHasOwnInventory() && words[0] == ItCliGetInventoryAgent();
}

void OnNotification(Pane& p, u32 code, const u32* words) {
    switch (code) {
        case UI_MSG_ITEM_ADDED:
            if (Own(words) && IsBag(words[2])) Add(p, words[2], words[1]);
            break;
        case UI_MSG_ITEM_EQUIPPED:
            if (Own(words)) Add(p, kVnGroupEquipped, words[1]);
            break;
        case UI_MSG_ITEM_REMOVED:
            if (Own(words) && IsBag(words[2])) Remove(p, words[2], words[1]);
            break;
        case UI_MSG_ITEM_UNEQUIPPED:
            if (Own(words)) Remove(p, kVnGroupEquipped, words[1]);
            break;
        case UI_MSG_ITEM_UPDATED: {
            if (!words) break;
            // An update starts with the item id and not with an agent, so Own does not apply here.
            // The item is found by its bag, and its filter is asked again because the new data may
            // change the answer.
            const u32 bag = BagOf(words[0]);
            if (const u32 row = IsBag(bag) ? Row(p, bag, words[0]) : 0) {
                FrameShow(row, !Hidden(p, words[0]));
                RefreshHeader(p, bag);
            }
            break;
        }
        default: break;
    }
}

void OnChild(Pane& p, const FrNotifyInfo& n) {
    if (n.childId == kVnInvSelector) {
        if ((n.code == VN_BAGSEL_NOTIFY_ON || n.code == VN_BAGSEL_NOTIFY_OFF) && IsGroup(u32(n.wparam)))
            ShowGroup(p, u32(n.wparam), n.code == VN_BAGSEL_NOTIFY_ON);
        return;
    }
    // A row's event arrives wrapped twice: the outer list reports a group list, which in turn
    // reports the row. The middle level gives the group, the innermost the item id and the event.
    if (n.childId != kVnInvList || n.code != CTL_FLIST_NOTIFY_ITEM || !n.wparam) return;
    // A group list's notification, carrying its row's.
    const auto* fromList = reinterpret_cast<const FrNotifyInfo*>(n.wparam);
    if (fromList->code != CTL_FLIST_NOTIFY_ITEM || !fromList->wparam) return;
    const u32 key = fromList->childId;
    if (key < VnGroupListKey(kVnGroupEquipped) || key > VnGroupListKey(4)) return;
    // Undoes VnGroupListKey: key 7 is the equipped group and key 10 is bag 2.
    const u32 g = key == VnGroupListKey(kVnGroupEquipped) ? kVnGroupEquipped : key - 8;
    const auto* fromRow = reinterpret_cast<const FrNotifyInfo*>(fromList->wparam);
    if (fromRow->code == VN_ITEM_NOTIFY_PRESS) Select(p, s32(g), fromRow->childId);
    else if (fromRow->code == VN_ITEM_NOTIFY_DOUBLE) FrameNotifyParent(p.frameId, VN_INV_NOTIFY_ACTIVATED, fromRow->childId, 0);
}

void Build(Pane& p, const VnPlayerInventoryParams& params) {
    const u32 f = p.frameId;
    if (const u32 t = UiMakeText(f, kVnInvGoldText, 0x4000, 1043, u"TxtGold")) CtlTextSetColor(t, &kVnColorAmount);
    FrameCreate(f, 0x3000, kVnInvGold, GmGoldProc, 0, u"GoldInv");
    FrameCreate(f, params.selectorStyle, kVnInvSelector, VnBagSelectProc, 0, u"BagSelect");
    const CtlViewCreate content{0, CtlFrameListProc, 0};
    const u32 view = FrameCreate(f, 0x8000, kVnInvList, UiCtlViewProc, uintptr_t(&content), u"ListItems");
    if (view) FramePushHandler(view, UiCtlBorderProc, 0);
    const u32 list = Content(p);
    if (!list) return;
    for (u32 g : kGroupOrder) {
        CtlFrameListAddItem(list, 0x29000, VnGroupHeaderKey(g), UiCtlDropMenuEntryProc, 0);
        CtlFrameListAddItem(list, 0, VnGroupListKey(g), CtlFrameListProc, 0);
        // Visibility is settled before Fill, since Add selects a row only if its group is on and
        // the row is visible.
        const bool on = IsOn(p, g);
        if (const u32 h = Header(p, g)) FrameShow(h, on);
        if (const u32 l = List(p, g)) FrameShow(l, on);
    }
    Fill(p);
    // Add refreshes just the headers of groups that receive an item, so groups without items get
    // their text here.
    for (u32 g : kGroupOrder) RefreshHeader(p, g);
    FrameApplyLayout(f, u"VnPlayerInventory");
}

// The bag selector's buttons.
HFrameImageList s_bagArt = nullptr;
constexpr u32 kBagArtFile = 116978, kBagHoverFile = 134700;

void ButtonTooltip(u32 button, u32 g) {
    const u16* text = g == kVnGroupEquipped ? TextGet(1042) : BagName(g);
    if (!text) return FrameClearTooltipPlacement(button);
    // The length is passed in bytes: a text of 5 characters counts as 10.
    FrameSetTooltip(button, 0, UiTipProc, text, u32(TextEnd(text) - text) * sizeof(u16));
    FrameSetTooltipPlacement(button, 10, 3, {0, 0});
}

// A new bag is switched on whatever its stored preference says. The button changes before the
// notification goes out, because the pane asks for its state while handling it.
void BagChanged(u32 selector, u32 bag, bool added) {
    const u32 button = FrameGetChild(selector, bag);
    if (!button) return;
    if (added) {
        FrameEnable(button, 1);
        ButtonTooltip(button, bag);
        CtlBtnSetChecked(button, 1);
        FrameNotifyParent(selector, VN_BAGSEL_NOTIFY_ON, bag, 0);
        return;
    }
    FrameEnable(button, 0);
    // An unchecked bag's group is already hidden, so the pane has nothing to do.
    if (!CtlBtnIsChecked(button)) return;
    CtlBtnSetChecked(button, 0);
    FrameNotifyParent(selector, VN_BAGSEL_NOTIFY_OFF, bag, 0);
}

class CPane : public Pane {
public:
    void OnAttach(uintptr_t w) override {
        const auto* params = w ? *reinterpret_cast<const VnPlayerInventoryParams* const*>(w) : nullptr;
        KV_ASSERTM(params, "VnPlayerInventory: no parameters");
        // Copied before Build, which adds the first rows through rowProc and the filter. The
        // parameters may be a local of the creator, as on the sell page.
        filter = params->filter;
        filterData = params->filterData;
        rowProc = params->rowProc;
        for (u32 code : {UI_MSG_ITEM_ADDED, UI_MSG_ITEM_EQUIPPED, UI_MSG_ITEM_REMOVED, UI_MSG_ITEM_UNEQUIPPED, UI_MSG_ITEM_UPDATED})
            FrameRegisterNotify(frameId, code);
        Build(*this, *params);
    }

    void OnChildNotify(uintptr_t w) override {
        if (const auto* n = reinterpret_cast<const FrNotifyInfo*>(w)) OnChild(*this, *n);
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case VN_INV_MSG_GET_ROW:
            case VN_INV_MSG_IS_VISIBLE: {
                // Only the bag groups are searched; for an equipped item both questions answer 0.
                const u32 bag = BagOf(u32(w));
                const u32 row = IsBag(bag) ? Row(*this, bag, u32(w)) : 0;
                if (l) *reinterpret_cast<u32*>(l) = info->code == VN_INV_MSG_GET_ROW ? row : row && FrameIsVisible(row);
                return 0;
            }
            case VN_INV_MSG_GET_SELECTION:
                if (auto* out = reinterpret_cast<VnInvSelection*>(w)) *out = {group, item};
                return 0;
            case UI_MSG_ITEM_ADDED:
            case UI_MSG_ITEM_EQUIPPED:
            case UI_MSG_ITEM_REMOVED:
            case UI_MSG_ITEM_UNEQUIPPED:
            case UI_MSG_ITEM_UPDATED: OnNotification(*this, info->code, reinterpret_cast<const u32*>(w)); return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

// The bag selector: one check box per group.
class CBagSelect : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        const bool own = ItCliHasOwnInventory() != 0;
        for (u32 g : kGroupOrder) {
            const u32 b = FrameCreate(frameId, CTL_BTN_CHECK_BOX, g, VnBagSelectButtonProc, 0, nullptr);
            if (!b) continue;
            FrameSendMessage(b, VN_BAGBTN_MSG_SET_GROUP, g, 0);
            if (g == kVnGroupEquipped) {
                // The equipped group's first state comes from the frame style and is not saved,
                // unlike that of the bags.
                CtlBtnSetChecked(b, FrameTestStyle(frameId, VN_BAGSEL_EQUIPPED_ON) ? 1 : 0);
            } else {
                const bool exists = own && ItCliGetBagItemId(g) != 0;
                FrameEnable(b, exists);
                // A bag that does not exist stays unchecked even if its preference is on, which
                // keeps its group hidden.
                CtlBtnSetChecked(b, exists && PrGetFlag(VnBagPrefFlag(g)) ? 1 : 0);
            }
            ButtonTooltip(b, g);
        }
        FrameRegisterNotify(frameId, UI_MSG_BAG_ADDED);
        FrameRegisterNotify(frameId, UI_MSG_BAG_REMOVED);
    }

    void OnSize(uintptr_t) override {
        float x = 0;
        for (u32 g : kGroupOrder)
            if (const u32 b = Child(g)) {
                // The equipped button sits at 0, bag 0 at 32 and bag 4 at 160, which fills the
                // measured width of 192.
                FrameSetRect(b, {x, 0}, {32, 32});
                x += 32;
            }
    }

    void OnMeasure(uintptr_t w) override { FrameAnswerMeasure(w, {32.0f * 6, 32}); }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || (n->code != CTL_BTN_NOTIFY_CHECKED && n->code != CTL_BTN_NOTIFY_UNCHECKED) || !IsGroup(n->childId)) return;
        const bool on = n->code == CTL_BTN_NOTIFY_CHECKED;
        // The choice is saved per bag before the pane is told, so the next selector starts with
        // it.
        if (IsBag(n->childId)) PrSetFlag(VnBagPrefFlag(n->childId), on ? 1 : 0);
        FrameNotifyParent(frameId, on ? VN_BAGSEL_NOTIFY_ON : VN_BAGSEL_NOTIFY_OFF, n->childId, 0);
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case VN_BAGSEL_MSG_IS_ON: {
                const u32 b = IsGroup(u32(w)) ? Child(u32(w)) : 0;
                if (l) *reinterpret_cast<u32*>(l) = b ? CtlBtnIsChecked(b) : 0;
                return 0;
            }
            case UI_MSG_BAG_ADDED:
            case UI_MSG_BAG_REMOVED: {
                const auto* words = reinterpret_cast<const u32*>(w);
                if (Own(words) && IsBag(words[1])) BagChanged(frameId, words[1], info->code == UI_MSG_BAG_ADDED);
                return 0;
            }
            default: return FrameDefProc(info, w, l);
        }
    }
};

// A bag selector's check box; its group is the frame's user value.
void BagButtonPaint(u32 f, const FrPaintInfo& p);

class CBagButton : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), CtlBtnProc); }
    // The button measures and draws itself: the base button's answers would
    // replace its own.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        if (info->code == FrMsgMeasure) FrameAnswerMeasure(w, {32, 32});
        else if (info->code == FrMsgPaint && p && (p->layers & 1)) BagButtonPaint(frameId, *p);
        else return false;
        return true;
    }
    // The image list is shared by all buttons: loaded once for the class and closed with it.
    static void OnClassInit() {
        char16_t name[8] = {};
        FileIdToName(kBagArtFile, name);
        s_bagArt = FrameImageListLoad(17, 7, 0, {32, 32}, {256, 128}, name, 20);
    }
    static void OnClassExit() {
        HandleClose(s_bagArt);
        s_bagArt = nullptr;
    }

    // ~0 means that no group is set yet, and VnBagButtonImage then gives no image to draw.
    void OnAttach(uintptr_t) override { FrameSetUserValue(frameId, ~0u); }
    // The picture depends on the enabled state and on the mouse, so a change of either discards
    // the drawn content.
    void OnEnable(uintptr_t) override { FrameClearContent(frameId); }
    void OnMouseHover(uintptr_t) override { FrameClearContent(frameId); }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case VN_BAGBTN_MSG_SIZE:
                if (w) *reinterpret_cast<FrSizeF*>(w) = {32, 32};
                return 0;
            case VN_BAGBTN_MSG_SET_GROUP:
                // Passing ~0 leaves the group alone and turns the message into a plain query
                // through lparam.
                if (u32(w) != ~0u) {
                    FrameSetUserValue(frameId, u32(w));
                    FrameClearContent(frameId);
                }
                if (l) *reinterpret_cast<u32*>(l) = FrameGetUserValue(frameId);
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

void BagButtonPaint(u32 f, const FrPaintInfo& p) {
    const u32 image = VnBagButtonImage(FrameGetUserValue(f), FrameIsEnabled(f), CtlBtnIsPressed(f), CtlBtnIsChecked(f));
    if (image != ~0u && s_bagArt) FrameAddImage(f, p.client, s_bagArt, image, 0, nullptr);
    // The highlight is added after the image and so lies on top of it.
    if (!FrameIsMouseOver(f)) return;
    char16_t name[8] = {};
    FileIdToName(kBagHoverFile, name);
    FrameAddTexture(f, p.client, name, {32, 32}, {0, 0}, {32, 32}, 14, 0x100000, 0, nullptr);
}

}  // namespace

u32 VnGroupNext(u32 g) { return g == kVnGroupEquipped ? 0 : g < 4 ? g + 1 : kVnGroupEquipped; }
u32 VnGroupPrev(u32 g) { return g == kVnGroupEquipped ? 4 : g > 0 ? g - 1 : kVnGroupEquipped; }
// Headers take the keys 0 to 5 and lists 7 to 12, so both kinds share one list without a clash:
// bag 2 has header 3 and list 10.
u32 VnGroupHeaderKey(u32 g) { return g == kVnGroupEquipped ? 0 : g + 1; }
u32 VnGroupListKey(u32 g) { return g == kVnGroupEquipped ? 7 : g + 8; }

u32 VnBagPrefFlag(u32 bag) {
    // The flags are not consecutive, since bag 4 has 79, so they are looked up and not computed
    // from the bag.
    static constexpr u32 kFlags[kVnGroupBags] = {61, 62, 63, 64, 79};
    KV_ASSERTM(bag < kVnGroupBags, "VnPlayerInventory: bag index");
    return bag < kVnGroupBags ? kFlags[bag] : 83;
}

// Four images per group, picked by state. Bags 0 and 4 share the first set.
u32 VnBagButtonImage(u32 g, bool enabled, bool pressed, bool checked) {
    u32 art = 0;
    switch (g) {
        case 0:
        case 4: art = 0; break;
        case 1: art = 1; break;
        case 2: art = 2; break;
        case 3: art = 3; break;
        case kVnGroupEquipped: art = 4; break;
        default: return ~0u;
    }
    // A disabled button looks like a pressed, unchecked one whatever its other states. Bag 2,
    // enabled and checked, gives 2 + 4 * 2 = 10.
    const u32 state = !enabled ? 1 : pressed && checked ? 3 : pressed ? 1 : checked ? 2 : 0;
    return state + 4 * art;
}

VnInvSelection VnPlayerInventorySelection(u32 pane) {
    // Preset to no selection, which is what the caller gets when there is no pane.
    VnInvSelection out{-1, 0};
    if (pane) FrameSendMessage(pane, VN_INV_MSG_GET_SELECTION, uintptr_t(&out), 0);
    return out;
}

u32 VnPlayerInventoryProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return UiCtlBind<CPane>::Proc(info, w, l); }

u32 VnBagSelectProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return UiCtlBind<CBagSelect>::Proc(info, w, l); }

u32 VnBagSelectButtonProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CBagButton>::Proc(info, w, l);
}
