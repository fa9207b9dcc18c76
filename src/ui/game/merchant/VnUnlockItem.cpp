/*
 * Runs the item unlock page: a type button asks the server for the items of one type, the offer
 * that answers fills the list, and the selected item is shown with its price and can be unlocked.
 * The page holds a list of groups and each group a list of rows, so a selection is a selected
 * group plus a selected row in it. Notices climb from row to group to page, while messages go down
 * the same way. Items are passed around as ids and their facts looked up when needed. A pending
 * request keeps the unlock button off.
 */
#include "ui/game/merchant/VnUnlockItem.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Log.h"
#include "client/ChCliApi.h"
#include "client/ChCliCmd.h"
#include "client/ChCliProfession.h"
#include "client/ChCliVendor.h"
#include "client/CharMsg.h"
#include "client/CliUiMsg.h"
#include "client/ItCliApi.h"
#include "const/ConstChar.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrForm.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMargins.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrText.h"
#include "frames/FrTooltip.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiTip.h"
#include "ui/controls/UiCtlBorder.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiCtlMenu.h"
#include "ui/controls/UiMake.h"
#include "ui/game/merchant/VnFrame.h"
#include "ui/game/merchant/VnItem.h"
#include "ui/game/merchant/VnShared.h"
#include "ui/game/controls/GmTipItem.h"
#include "ui/game/controls/GmItemHelpers.h"

namespace {

constexpr u32 kNoText = 100267;
constexpr u32 kUnlockedType = 8;
constexpr float kListLeast = 60;

// The item client's facts of an id it may not hold: an unknown item has no
// price (so it can't be unlocked) and no unlock type.
bool Known(u32 item) { return item && ItCliItemExists(item) && ItCliItemIsComplete(item); }
// A result of 0 means either unknown or already unlocked, since Unlocked tests the same value for
// 0. Code that must tell the two apart has to ask Unlocked.
u32 Price(u32 item) { return Known(item) ? ItCliGetModifier614(item) : 0; }
u32 UnlockType(u32 item) { return Known(item) ? ItCliGetModifier603(item) : kVnUnlockItemTypeNone; }
// The Known test is needed: without it an item whose facts have not arrived would count as
// unlocked.
bool Unlocked(u32 item) { return Known(item) && ItCliGetModifier614(item) == 0; }

// The result is below kVnUnlockItemNoHeader in each case, because Add uses it as a group header
// and that value is reserved there for a group without one. The reserved value itself turns into 0
// silently, and anything above it turns into 0 with a log line.
u32 Profession(u32 item) {
    const u32 p = Known(item) ? ItCliGetItemClassByte(item) : 0;
    if (p > kVnUnlockItemNoHeader) {
        LogPrintA(2, "VnUnlockItem: item %u has profession byte %u; listed without a profession", item, p);
        return 0;
    }
    return p == kVnUnlockItemNoHeader ? 0 : p;
}

// ---------------------------------------------------------------- type button

struct TypeRow {
    u32 type, cell;
};
// The order of the rows is the order of the buttons, since VnUnlockItemButtonType indexes by child
// id. The cells don't follow that order: the last button has type 40 and uses cell 18.
constexpr TypeRow kTypes[12] = {{0, 0},   {27, 2},  {2, 4},   {15, 6},  {5, 8},   {26, 10},
                                {32, 12}, {35, 14}, {36, 16}, {12, 20}, {22, 22}, {40, 18}};

const u16* TypePart(u32 text) { return TextFormat(54505, {TextCoded(10, TextGet(text))}); }

// Builds a tooltip from one or two names. Types 40 and 12 use fixed texts, the others two lookups
// where kNoText means there is no name. If only the second lookup finds one, that name is returned
// alone without the joining format.
const u16* TypeTooltip(u32 t) {
    const u16 *first = nullptr, *second = nullptr;
    if (t == 40) {
        first = TypePart(39906);
    } else if (t == 12) {
        first = TypePart(39659);
        second = TypePart(39661);
    } else {
        u32 a = GmTypeFlagsTextId(t, 0x10000), b = GmTypeFlagsTextId(t, 0x100000);
        // Type 0 shows its two names the other way round, the 0x100000 text first.
        if (t == 0) {
            const u32 swap = a;
            a = b;
            b = swap;
        }
        if (a != kNoText) first = TypePart(a);
        if (b != kNoText) second = TypePart(b);
    }
    KV_ASSERTM(first || second, "VnUnlockItem: an item type without a name");
    if (first && second) return TextFormat(54506, {TextCoded(10, first), TextCoded(11, second)});
    return first ? first : second;
}

// ---------------------------------------------------------------- item row

class CUnlockRow : public VnItem {
public:
    // The base sets the flags first and bit 0 is cleared afterwards; the other way round the base
    // could put the bit back.
    void VnItemAdjustFlags(u32* flags) override {
        VnItem::VnItemAdjustFlags(flags);
        if (Unlocked(item)) *flags &= ~1u;
    }
    void VnItemUpdate(u32 changed) override {
        // The tag and the layout are redone only when something changed, whereas the base update
        // runs on each call. The layout depends on two things, unlocked or not and detail or not,
        // which gives the four names below.
        if (changed) {
            const bool unlocked = Unlocked(item);
            if (const u32 tag = Child(kVnUnlockItemRowTag)) FrameShow(tag, unlocked);
            const char16_t* layout = unlocked ? (Detail() ? u"VnUnlockItem-Item-Unlocked-Detail" : u"VnUnlockItem-Item-Unlocked")
                                              : (Detail() ? u"VnUnlockItem-Item-Detail" : u"VnUnlockItem-Item");
            FrameApplyLayout(frameId, layout);
        }
        VnItem::VnItemUpdate(changed);
    }
    void VnItemSetTooltip() override {
        const GmTipItemRecord tip{item, kVnUnlockItemTipFlags};
        FrameSetTooltip(frameId, 0, GmTipItemProc, &tip, sizeof tip);
    }

    void OnAttach(uintptr_t w) override {
        // The tag starts hidden, and VnItemUpdate shows it once the item is known to be unlocked.
        if (const u32 tag = UiMakeText(frameId, kVnUnlockItemRowTag, 0x22000, 1076, u"TxtTag")) FrameShow(tag, 0);
        VnItemAttach(w, u"VnUnlockItem-Item", u"VnUnlockItem-Item-Detail", true);
        if (const u32 name = Child(kVnItemName)) CtlTextMlSetTextColor(name, &kVnColorNormal);
    }
};

// ---------------------------------------------------------------- group

class CUnlockGroup : public UiCtlInstance {
public:
    // Holds kVnUnlockItemNoHeader for a plain group, 0 for the general heading, or a profession
    // whose name becomes the heading.
    u32 header = kVnUnlockItemNoHeader;

    u32 Header() const { return Child(kVnUnlockItemGroupHeader); }
    u32 List() const { return Child(kVnUnlockItemGroupList); }

    void OnAttach(uintptr_t w) override {
        const uintptr_t param = w ? *reinterpret_cast<const uintptr_t*>(w) : 0;
        // A parameter out of range is treated as no header, so it never reaches the profession
        // name lookup.
        header = u32(param) <= kVnUnlockItemNoHeader ? u32(param) : kVnUnlockItemNoHeader;
        const u32 list = FrameCreate(frameId, 0x300, kVnUnlockItemGroupList, CtlFrameListGroupProc, 0, u"ListRows");
        if (header != kVnUnlockItemNoHeader) {
            const u16* name = TextGet(header == 0 ? 61766 : ConstCharGetProfessionName(header));
            const u32 h = FrameCreate(frameId, 0x300, kVnUnlockItemGroupHeader, UiCtlGroupHeaderProc, uintptr_t(TextChars(name)), nullptr);
            // The general group and the one of the player's primary profession start open. With
            // primary profession 5, the group of profession 3 starts closed and its list hidden.
            const bool open = header == 0 || header == ProfessionGetPrimary(ChCliGetOwnAgentId());
            // The header's state and the list's visibility are set separately and have to agree
            // from the start.
            if (h) FrameSendMessage(h, UI_GROUP_MSG_SET_OPEN, open ? 1 : 0, 0);
            if (list) FrameShow(list, open);
        }
        FrameRegisterNotify(frameId, UI_MSG_TRANSACTION_VALUE);
    }

    void Notify(u32 code, uintptr_t w) { FrameNotifyParent(frameId, code, w, 0); }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        if (n->childId == kVnUnlockItemGroupHeader) {
            if (n->code != UI_GROUP_NOTIFY_OPEN) return;
            if (const u32 list = List()) FrameShow(list, n->wparam == 1);
            // Showing or hiding the list changes what OnMeasure returns, so a new layout is needed
            // for the space to follow.
            FrameInvalidateLayout(frameId);
            FrameQueueLayout(frameId);
            return;
        }
        if (n->childId != kVnUnlockItemGroupList) return;
        switch (n->code) {
            case CTL_FLIST_NOTIFY_ITEM:
                if (const auto* inner = reinterpret_cast<const FrNotifyInfo*>(n->wparam);
                    inner && inner->code == VN_ITEM_NOTIFY_DOUBLE)
                    Notify(VN_UNLOCK_GROUP_NOTIFY_DOUBLE, 0);
                return;
            case CTL_FLIST_NOTIFY_DESELECTED: Notify(VN_UNLOCK_GROUP_NOTIFY_CLEARED, 0); return;
            case CTL_FLIST_NOTIFY_SELECTED: {
                // Both values are copied to locals because the notice below may end with this
                // group destroyed, after which neither the members nor n may be touched.
                const u32 frame = frameId, item = u32(n->wparam);
                // The enclosing list takes the selection from the other group first.
                Notify(VN_UNLOCK_GROUP_NOTIFY_SELECT_ME, 0);
                // The order matters: the page answers this notice by reading the selected item
                // through the selected group, so this group has to hold the outer selection
                // already.
                if (FrameIsValid(frame)) Notify(VN_UNLOCK_GROUP_NOTIFY_ITEM, item);
                return;
            }
            default: return;
        }
    }

    void Add(u32 item) {
        // The item id is also the row's key, by which Replaced and Listed find it again.
        const VnItemCreate create{item};
        if (const u32 list = List()) CtlFrameListAddItem(list, 0, item, VnUnlockItemRowProc, uintptr_t(&create));
    }

    // The server replaced an item (after an unlock): the new row takes the old
    // one's place and, when the old one was selected, its selection.
    void Replaced(const u32* words) {
        const u32 list = List();
        // words[0] is the kind, words[1] the old item and words[2] the new one. Each group hears
        // the notice, and those that don't list the old item leave here.
        if (!words || words[0] != kVnKindItemUnlock || !list || !words[1] || !CtlFrameListGetItem(list, words[1])) return;
        const u32 old = words[1], now = words[2];
        u32 near = 0, nearKey = 0, mode = CTL_FLIST_AFTER;
        // The neighbour has to be found while the old row still exists. With rows A, B, C,
        // replacing B remembers A and puts the new row after it; replacing A finds nothing before
        // it, so it remembers B and puts the new row before that. A sole row has no neighbour and
        // needs no move.
        CtlFrameListGetNextItem(list, CTL_FLIST_BEFORE, old, &near, &nearKey);
        if (!near) {
            CtlFrameListGetNextItem(list, CTL_FLIST_AFTER, old, &near, &nearKey);
            mode = CTL_FLIST_BEFORE;
        }
        u32 selected = 0;
        // The selection is also read before the removal, as the old key can't be compared once its
        // row is gone.
        const bool wasSelected = CtlFrameListGroupGet(list, &selected) && selected == old;
        FrameSendMessage(list, CTL_FLIST_MSG_REMOVE, old, 0);
        // A new id of 0 means the item was taken away without a successor.
        if (!now) return;
        // Keys must stay unique within the list, so a row that is already there is kept where it
        // is and no second one is added.
        if (CtlFrameListGetItem(list, now)) {
            LogPrintA(2, "VnUnlockItem: item %u replaced by %u, which is listed already", old, now);
            return;
        }
        Add(now);
        const u32 row = CtlFrameListGetItem(list, now);
        if (!row) return;
        if (near) CtlFrameListMoveItem(list, now, mode, nearKey);
        // Selecting notifies the page through the list's selection notice.
        if (wasSelected && FrameIsVisible(row)) CtlFrameListGroupSet(list, now);
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case VN_UNLOCK_GROUP_MSG_DESELECT:
                if (const u32 list = List()) CtlFrameListGroupReset(list);
                return 0;
            case VN_UNLOCK_GROUP_MSG_ADD:
                if (const auto* item = reinterpret_cast<const u32*>(w)) Add(*item);
                return 0;
            case VN_UNLOCK_GROUP_MSG_SELECTED: {
                KV_ASSERTM(w, "VnUnlockItemGroup: no out pointer");
                // The key is used only when the list reports a selection; otherwise the answer is
                // 0, which the page reads as no item.
                u32 key = 0;
                *reinterpret_cast<u32*>(w) = List() && CtlFrameListGroupGet(List(), &key) ? key : 0;
                return 0;
            }
            case UI_MSG_TRANSACTION_VALUE: Replaced(reinterpret_cast<const u32*>(w)); return 0;
            default: return FrameDefProc(info, w, l);
        }
    }

    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s || s->clientWidth <= 0 || s->clientHeight <= 0) return;
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        if (const u32 h = Header()) MarginsGetContentRect(h, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, &r, nullptr);
        // A closed group's list is left out here and in OnMeasure alike.
        if (const u32 list = List(); list && FrameIsVisible(list))
            MarginsGetContentRect(list, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &r, nullptr);
    }

    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        // Adds up the parts OnSize places: with a header of 20 and a list of 90, an open group
        // asks for 110 and a closed one for 20. Both methods must count the same parts, or the
        // group gets too much or too little room.
        FrSizeF out{m->availableWidth, 0};
        if (const u32 h = Header()) out.h += FrameMeasure(h, {m->availableWidth, m->availableHeight}).h;
        if (const u32 list = List(); list && FrameIsVisible(list))
            out.h += FrameMeasure(list, {m->availableWidth, m->availableHeight}).h;
        *m->out = out;
    }
};

// ---------------------------------------------------------------- page

class CVnUnlockItem : public CVnPendingPage {
public:
    CVnUnlockItem() : CVnPendingPage({kVnKindItemUnlock, kVnUnlockItemError, kVnUnlockItemSound}) {}

    // The groups sit in the view's content frame, not in the view itself. The result is 0 when
    // either is absent.
    u32 Groups() const {
        const u32 view = Child(kVnUnlockItemList);
        return view ? CtlViewGetContent(view) : 0;
    }

    void OnAttach(uintptr_t w) override {
        const auto* r = w ? *reinterpret_cast<const ChCliTransaction* const*>(w) : nullptr;
        // The record must be of the item unlock kind; its other fields are not used here.
        KV_ASSERTM(r && r->kind == kVnKindItemUnlock, "VnUnlockItem: not an item unlock record");
        if (const u32 f = FrameCreate(frameId, 0x500, kVnUnlockItemFeatures, VnAccountFeaturesSummaryProc, 0, u"Features"))
            FramePushHandler(f, UiCtlBorderProc, 8);
        UiMakeButton(frameId, kVnUnlockItemBtnUnlock, 0x8100, 1072, u"BtnUnlock");
        UiMakeButton(frameId, kVnUnlockItemBtnExit, 0x8100, 967, u"BtnExit");
        // The detail is an ordinary row frame created without an item, hidden until ShowItem gives
        // it one.
        if (const u32 d = FrameCreate(frameId, 0x500, kVnUnlockItemDetail, VnUnlockItemRowProc, 0, u"ItemDetail")) FrameShow(d, 0);
        const CtlViewCreate content{0x6000, CtlFrameListGroupProc, 0};
        if (const u32 v = FrameCreate(frameId, 0x8100, kVnUnlockItemList, UiCtlViewProc, uintptr_t(&content), u"ListItems"))
            FramePushHandler(v, UiCtlBorderProc, 0);
        FrameCreate(frameId, 0x900, kVnUnlockItemBalance, VnRewardPointsProc, 0, u"Balance");
        if (const u32 p = FrameCreate(frameId, 0x500, kVnUnlockItemPrice, VnRewardPointsProc, 0, u"Price")) FrameShow(p, 0);
        if (const u32 t = FrameCreate(frameId, 0x100, kVnUnlockItemHelp, CtlTextMlProc, 0, u"TxtHelp"))
            CtlTextMlSetText(t, TextChars(TextGet(1073)));
        // The ids are unsigned and count down, so kVnUnlockItemTypeFirst must be above 0: the loop
        // ends only when id drops below it.
        for (u32 id = kVnUnlockItemTypeLast; id >= kVnUnlockItemTypeFirst; --id) {
            const u32 style = id == kVnUnlockItemTypeLast ? 0x30000u : 0x10000u;
            if (const u32 b = FrameCreate(frameId, style, id, VnUnlockItemTypeButtonProc, 0, nullptr))
                FrameSendMessage(b, VN_ITEM_TYPE_MSG_SET, VnUnlockItemButtonType(id), 0);
        }
        // Checked without a notification: opening asks the server nothing.
        if (const u32 b = Child(kVnUnlockItemTypeFirst)) CtlBtnSetChecked(b, 1);
        // Nothing is selected yet, so this turns the unlock button off.
        Refresh();
        RegisterResults();
        for (u32 code : {UI_MSG_ACCT_FEATURE, UI_MSG_CHAR_STAT_CHANGED, UI_MSG_OFFER_SHOW, UI_MSG_TRANSACTION_VALUE})
            FrameRegisterNotify(frameId, code);
    }

    void Settled() override { Refresh(); }

    // The page also registers for UI_MSG_TRANSACTION_VALUE but has no case for it, so that message
    // goes on to CVnPendingPage.
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case UI_MSG_ACCT_FEATURE:
                // OnSize asks the features line whether it is empty, so a change of features needs
                // a new layout.
                FrameInvalidateLayout(frameId);
                FrameQueueLayout(frameId);
                return 0;
            case UI_MSG_CHAR_STAT_CHANGED:
                // Affordability depends on this counter, so a new balance can switch the button on
                // or off.
                if (u32(w) == kVnPointsCounter) Refresh();
                return 0;
            case UI_MSG_OFFER_SHOW:
                if (w) Offer(*reinterpret_cast<const CharMsgOffer*>(w));
                return 0;
            default: return CVnPendingPage::OnControl(info, w, l);
        }
    }

    // Works in two steps: the outer list names the selected group, and that group reports its
    // selected row. If either has no selection the result is 0.
    u32 SelectedItem() const {
        const u32 list = Groups();
        u32 key = 0, item = 0;
        if (!list || !CtlFrameListGroupGet(list, &key)) return 0;
        if (const u32 group = CtlFrameListGetItem(list, key))
            FrameSendMessage(group, VN_UNLOCK_GROUP_MSG_SELECTED, uintptr_t(&item), 0);
        return item;
    }

    // Decides whether the unlock button is on. There must be a selected item, no pending request,
    // a price above 0 (which rules out unknown and unlocked items) and enough points. The last is
    // answered by the price frame from the amount it was given, so Category has to run before this
    // for a new item.
    void Refresh() {
        const u32 item = SelectedItem();
        u32 affordable = 0;
        if (const u32 price = Child(kVnUnlockItemPrice); price && item)
            FrameSendMessage(price, VN_POINTS_MSG_AFFORDABLE, uintptr_t(&affordable), 0);
        const bool can = !pending.pending && item && Price(item) != 0 && affordable;
        if (const u32 b = Child(kVnUnlockItemBtnUnlock)) FrameEnable(b, can ? 1 : 0);
    }

    // The test is against kVnCategoryNone and not against 0, because 0 is the category of unlock
    // type 0. Without a category the price is hidden and keeps its old amount.
    void Category(u32 category, u32 price) {
        if (const u32 f = Child(kVnUnlockItemFeatures)) FrameSendMessage(f, VN_FEATURES_MSG_CATEGORY, category, 0);
        if (const u32 p = Child(kVnUnlockItemPrice)) {
            FrameSendMessage(p, VN_POINTS_MSG_CATEGORY, category, 0);
            if (category != kVnCategoryNone) FrameSendMessage(p, VN_POINTS_MSG_AMOUNT, price, 0);
            FrameShow(p, category != kVnCategoryNone);
        }
    }

    void ClearDetail() {
        Category(kVnCategoryNone, 0);
        if (const u32 d = Child(kVnUnlockItemDetail)) {
            // Hiding alone would not last: OnSize shows the detail again whenever it still holds
            // an item, so the item has to be forgotten too.
            FrameSendMessage(d, VN_ITEM_MSG_FORGET, 0, 0);
            FrameShow(d, 0);
        }
        Refresh();
    }

    void ShowItem(u32 item) {
        const u32 price = Price(item);
        // An item with no price, such as one already unlocked, gets no category, so the price line
        // is hidden while the detail still shows.
        Category(price ? VnUnlockItemCategory(UnlockType(item)) : kVnCategoryNone, price);
        if (const u32 d = Child(kVnUnlockItemDetail)) {
            const VnItemCreate create{item};
            FrameSendMessage(d, VN_ITEM_MSG_SET_ITEM, uintptr_t(&create), 0);
            FrameShow(d, 1);
        }
        // The detail needs room from the list now, and only OnSize hands it out.
        FrameInvalidateLayout(frameId);
        FrameQueueLayout(frameId);
        Refresh();
    }

    // The old rows and detail go before the request is sent, so nothing of the previous type can
    // be selected while waiting. The answer arrives as UI_MSG_OFFER_SHOW and is handled by Offer.
    void RequestType(u32 type) {
        if (const u32 list = Groups()) FrameSendMessage(list, CTL_FLIST_MSG_CLEAR, 0, 0);
        ClearDetail();
        ChCliSendVendorRequest(VnUnlockItemTypeRequest(type));
    }

    bool Listed(u32 item) const {
        const u32 list = Groups();
        u32 group = 0, key = 0;
        // Walks the groups by key, starting at the first and then asking for the one after the
        // current key, and looks into each group's row list. All groups have to be searched, since
        // the id alone doesn't tell which one holds it.
        for (CtlFrameListGetNextItem(list, CTL_FLIST_FIRST, 0, &group, &key); group;
             CtlFrameListGetNextItem(list, CTL_FLIST_AFTER, key, &group, &key))
            if (const u32 rows = FrameGetChild(group, kVnUnlockItemGroupList); rows && CtlFrameListGetItem(rows, item)) return true;
        return false;
    }

    void Add(u32 item) {
        const u32 list = Groups();
        if (!list) return;
        // Items of unlock type 0 are grouped by profession, the others share the group with key 0
        // and no header. Type 0 with profession 3 gives key 3 and header 3; type 27 gives key 0
        // and kVnUnlockItemNoHeader. The header counts only when the group is created.
        const u32 key = UnlockType(item) == 0 ? Profession(item) : 0;
        const u32 header = UnlockType(item) == 0 ? key : kVnUnlockItemNoHeader;
        u32 group = CtlFrameListGetItem(list, key);
        if (!group) group = CtlFrameListAddItem(list, 0x300, key, VnUnlockItemGroupProc, header);
        KV_ASSERTM(group, "VnUnlockItem: a group could not be added");
        FrameSendMessage(group, VN_UNLOCK_GROUP_MSG_ADD, uintptr_t(&item), 0);
    }

    void Offer(const CharMsgOffer& o) {
        // Offers of other kinds reach this page too and must leave its list alone.
        if (o.value != kVnKindItemUnlock) return;
        if (const u32 list = Groups()) FrameSendMessage(list, CTL_FLIST_MSG_CLEAR, 0, 0);
        u32 skipped = 0;
        // A missing id array is treated as an empty offer. For the ids 7, 0, 7, 9 the list gets
        // rows 7 and 9, and skipped ends at 2.
        for (u32 i = 0; o.list && i < o.count; ++i) {
            // A row is keyed by its id: none and repeats can't be rows.
            if (!o.list[i] || Listed(o.list[i])) {
                ++skipped;
                continue;
            }
            Add(o.list[i]);
        }
        if (skipped) LogPrintA(2, "VnUnlockItem: %u listed ids were none or repeated; skipped", skipped);
        Refresh();
    }

    void Send() {
        const u32 item = SelectedItem();
        // A second request is refused while one is pending, whatever the state of the button.
        if (pending.pending || !item) return;
        const u8 quantity = 1;
        ChCliVendorTransact(kVnKindItemUnlock, 0, 0, nullptr, nullptr, 0, 1, &item, &quantity);
        // The flag has to be set before Refresh, which reads it to turn the button off.
        pending.pending = 1;
        Refresh();
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        if (n->childId >= kVnUnlockItemTypeFirst && n->childId <= kVnUnlockItemTypeLast) {
            u32 type = kVnUnlockItemTypeNone;
            FrameSendMessage(Child(n->childId), VN_ITEM_TYPE_MSG_GET, uintptr_t(&type), 0);
            // Only the button that becomes checked sends a request; other notices from the type
            // buttons end here without effect.
            if (n->code == CTL_BTN_NOTIFY_CHECKED) RequestType(type);
            return;
        }
        if (n->childId == kVnUnlockItemBtnUnlock && n->code == CTL_BTN_NOTIFY_ACTIVATED) return Send();
        if (n->childId == kVnUnlockItemBtnExit && n->code == CTL_BTN_NOTIFY_ACTIVATED)
            return void(FrameNotifyParent(frameId, VN_PAGE_NOTIFY_CLOSE, 0, 0));
        // From here on only notices wrapped by the outer list matter: the group's own code and
        // value are in the inner record.
        if (n->childId != kVnUnlockItemList || n->code != CTL_FLIST_NOTIFY_ITEM) return;
        const auto* inner = reinterpret_cast<const FrNotifyInfo*>(n->wparam);
        if (!inner) return;
        switch (inner->code) {
            case VN_UNLOCK_GROUP_NOTIFY_DOUBLE:
                // A double press presses the button instead of calling Send, so it takes the same
                // path as a press on the button itself.
                if (const u32 b = Child(kVnUnlockItemBtnUnlock)) CtlBtnClick(b);
                break;
            case VN_UNLOCK_GROUP_NOTIFY_CLEARED: ClearDetail(); break;
            case VN_UNLOCK_GROUP_NOTIFY_ITEM: ShowItem(u32(inner->wparam)); break;
            default: break;
        }
    }

    // With a TAKE flag the child's size is taken off r, so the order of the calls in OnSize
    // decides where things go.
    void Place(u32 id, u32 flags, FrRectF* r) {
        if (const u32 c = Child(id)) MarginsGetContentRect(c, flags, r, nullptr);
    }

    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s || s->clientWidth <= 0 || s->clientHeight <= 0) return;
        const float h = FrameGetTextHeight(frameId);
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        Place(kVnUnlockItemHelp, MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_HEIGHT, &r);
        MarginsInsetRect(MARGINS_TOP, &r, h / 2);
        Place(kVnUnlockItemBalance, MARGINS_TOP | MARGINS_RIGHT | MARGINS_TAKE_HEIGHT, &r);
        MarginsInsetRect(MARGINS_TOP, &r, 4);
        // The type buttons use up a copy from the left, so r keeps its full width for the parts
        // below them.
        FrRectF row = r;
        float tallest = 0;
        for (u32 id = kVnUnlockItemTypeFirst; id <= kVnUnlockItemTypeLast; ++id)
            if (const u32 b = Child(id)) {
                // A fresh spec for each button, because its outHeight is read back to find the
                // tallest.
                MarginsSpec spec{};
                MarginsGetContentRect(b, MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_WIDTH, &row, &spec);
                MarginsInsetRect(MARGINS_LEFT, &row, 4);
                tallest = spec.outHeight > tallest ? spec.outHeight : tallest;
            }
        // The copy's changes don't reach r, so the strip's height is taken off here: with buttons
        // 24, 24 and 26 high the top moves down by 30.
        MarginsInsetRect(MARGINS_TOP, &r, tallest + 4);
        const float buttons = VnPlaceButtons(frameId, {kVnUnlockItemBtnExit, kVnUnlockItemBtnUnlock}, 100, r);
        MarginsInsetRect(MARGINS_BOTTOM, &r, buttons > 0 ? buttons : 0);
        Place(kVnUnlockItemPrice, MARGINS_BOTTOM | MARGINS_RIGHT | MARGINS_TAKE_HEIGHT, &r);
        MarginsInsetRect(MARGINS_BOTTOM, &r, 5);
        // The area left once the fixed parts are placed; the fallback below starts again from it.
        const FrRectF kept = r;
        const u32 features = Child(kVnUnlockItemFeatures), detail = Child(kVnUnlockItemDetail);
        u32 empty = 1;
        if (features) {
            FrameSendMessage(features, VN_FEATURES_MSG_IS_EMPTY, uintptr_t(&empty), 0);
            FrameShow(features, !empty);
            if (!empty) {
                MarginsGetContentRect(features, MARGINS_BOTTOM | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, &r, nullptr);
                MarginsInsetRect(MARGINS_BOTTOM, &r, 2);
            }
        }
        // The detail row shows only while it holds the selected item.
        u32 held = 0;
        if (detail) FrameSendMessage(detail, VN_ITEM_MSG_GET_ITEM, uintptr_t(&held), 0);
        // Works on r by reference and may run twice, the second time after r has been put back to
        // kept. An empty detail is hidden and takes no space.
        auto placeDetail = [&] {
            if (!detail) return;
            FrameShow(detail, held != 0);
            if (!held) return;
            MarginsGetContentRect(detail, MARGINS_BOTTOM | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, &r, nullptr);
            MarginsInsetRect(MARGINS_BOTTOM, &r, 8);
        };
        placeDetail();
        // Say 130 are left, features take 30 + 2 and the detail 50 + 8: that leaves 40 for the
        // list, under 60. Without the features it is 72, so the detail stays. Starting from 100 it
        // would be 42, so the detail is hidden too and the list gets all 100.
        if (r.y1 - r.y0 < kListLeast) {
            // Too little for the list: the features line goes first, then the detail.
            r = kept;
            if (features) FrameShow(features, 0);
            placeDetail();
            if (r.y1 - r.y0 < kListLeast) {
                r = kept;
                if (detail) FrameShow(detail, 0);
            }
        }
        Place(kVnUnlockItemList, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &r);
    }
};

}  // namespace

u32 VnUnlockItemButtonType(u32 child) {
    KV_ASSERTM(child >= kVnUnlockItemTypeFirst && child <= kVnUnlockItemTypeLast, "VnUnlockItem: type button");
    // The table needs a row for each child id from the first type button to the last, in the same
    // order.
    return kTypes[child - kVnUnlockItemTypeFirst].type;
}

// Goes from a type to its picture cell. Only types in kTypes may be passed; any other asserts.
u32 VnUnlockItemTypeCell(u32 type) {
    for (const TypeRow& row : kTypes)
        if (row.type == type) return row.cell;
    KV_ASSERTM(false, "VnUnlockItem: a type button of a type outside the table");
    return 0;
}

// Maps an unlock type to the category the features and price frames are set to: 0 stays 0, the
// listed types and 35 to 41 give 1, so 40 gives 1 and 33 gives kVnCategoryNone, which hides the
// price.
u32 VnUnlockItemCategory(u32 unlockType) {
    switch (unlockType) {
        case 0: return 0;
        case 2: case 5: case 12: case 15: case 22: case 24: case 26: case 27: case 32: return 1;
        default: return unlockType >= 35 && unlockType <= 41 ? 1 : kVnCategoryNone;
    }
}

namespace {
// One object describes the whole strip and is shared by its buttons. It is a template argument of
// CStripButton, so it has to be a static object and can't be a local.
VnStripKind s_types{152635, 24, 152636, kVnUnlockItemTypeNone, kVnUnlockItemTypeNone, VnUnlockItemTypeCell, TypeTooltip, {}};
}  // namespace

u32 VnUnlockItemTypeButtonProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CStripButton<s_types>>::Proc(info, w, l);
}

u32 VnUnlockItemGroupProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return UiCtlBind<CUnlockGroup>::Proc(info, w, l); }

u32 VnUnlockItemRowProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return UiCtlBind<CUnlockRow>::Proc(info, w, l); }

u32 VnUnlockItemProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return UiCtlBind<CVnUnlockItem>::Proc(info, w, l); }
