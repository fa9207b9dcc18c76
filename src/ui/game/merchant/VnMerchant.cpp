/*
 * Turns a merchant's offer and the player's own items into prices, quantities and a transaction
 * request. Each page pairs a list with one detail row: picking an entry hands its item to the
 * detail row, whose quantity entry then drives the total. Buy rows hold no price factor; they ask
 * the page for it by notification, and the detail row reports whether the total can be paid, which
 * switches the buy button. A click reads the quantity back from the detail row, recomputes the
 * price with the functions the rows use, sends the request and marks the page pending.
 */
#include "ui/game/merchant/VnMerchant.h"

#include <bit>
#include <vector>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/RtlMath.h"
#include "client/ChCliCmd.h"
#include "client/ChCliVendor.h"
#include "client/CliUiMsg.h"
#include "client/ItCliApi.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlView.h"
#include "engine/controls/DlgMsg.h"
#include "frames/FrApi.h"
#include "frames/FrForm.h"
#include "frames/FrMsg.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlBorder.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiMake.h"
#include "ui/game/merchant/VnFrame.h"
#include "ui/game/merchant/VnItem.h"
#include "ui/game/merchant/VnPlayerInventory.h"
#include "ui/game/merchant/VnShared.h"
#include "ui/game/controls/GmGold.h"

namespace {

constexpr u32 kStackable = 0x80000;
constexpr u32 kBuyCap = 10, kBuyStackCap = 250, kQuantityByte = 255;

bool Known(u32 item) { return item && ItCliItemExists(item) && ItCliItemIsComplete(item); }
// An item whose data is not complete counts as worth 0, which on the sell page keeps the sell
// button off.
u32 ValueOf(u32 item) { return Known(item) ? ItCliGetItemInfo(item)->unitValue : 0; }

u32 Gold() { return ItCliHasOwnInventory() ? ItCliGetGoldCharacter() : 0; }

void SetGold(u32 display, u32 amount) {
    if (display) FrameSendMessage(display, GM_GOLD_MSG_SET_AMOUNT, amount, 0);
}

// A row in list form has no quantity entry and answers 1.
u32 RowQuantity(const VnItem& row, uintptr_t w, u32 entryId) {
    KV_ASSERTM(row.item && w, "VnMerchant: a quantity asked of a row without an item");
    const u32 entry = row.Child(entryId);
    *reinterpret_cast<u32*>(w) = entry ? VnQuantityGet(entry) : 1;
    return 0;
}

// The buy row: the price of the merchant's good, and in the detail form the
// quantity to buy.
class CBuyRow : public VnItem {
public:
    // The last answer given to the page. It starts at 0 to match the buy button, which starts
    // disabled.
    u32 affordable = 0;

    // The parent writes the factor into the local during the notification; if nobody answers, it
    // stays 1.0. The detail row reaches the page directly, a list row through the list's wrapped
    // notification.
    u32 Unit() {
        float factor = 1.0f;
        FrameNotifyParent(frameId, VN_ROW_NOTIFY_FACTOR, uintptr_t(&factor), 0);
        return item ? VnBuyUnitPrice(ValueOf(item), factor) : 0;
    }
    // Sends the entry its new maximum and returns the quantity in force. A new item starts at 1,
    // while a change of gold alone reads back what the entry then holds.
    u32 QuantityUpdate(u32 changed) {
        const u32 entry = Child(kVnBuyRowQuantity);
        if (!entry) return 1;
        const bool stackable = Known(item) && (ItCliGetItemInfo(item)->flags & kStackable);
        const u32 maximum = VnBuyMaximum(Gold(), Unit(), stackable);
        FrameSendMessage(entry, VN_QUANTITY_MSG_MAX, maximum, 0);
        FrameShow(entry, maximum > 1);
        if (!changed) return VnQuantityGet(entry);
        FrameSendMessage(entry, VN_QUANTITY_MSG_SET, 1, 0);
        return 1;
    }
    void PriceDisplay(u32 changed, u32 quantity) {
        const u32 unit = Unit();
        if (Detail()) {
            // Widened to 64 bits so that the comparison cannot wrap. With 1000 gold and a unit
            // price of 300, 3 pieces (900) can be paid and 4 (1200) cannot.
            const u32 can = u64(Gold()) >= u64(quantity) * unit ? 1 : 0;
            // A new item is reported even when the answer stays the same, because the page
            // disables its button on a deselection without telling the row.
            if (changed || can != affordable) {
                affordable = can;
                FrameNotifyParent(frameId, VN_ROW_NOTIFY_AFFORDABLE, can, 0);
            }
        }
        SetGold(Child(kVnRowGold), quantity * unit);
    }
    void VnItemUpdate(u32 changed) override {
        VnItem::VnItemUpdate(changed);
        PriceDisplay(changed, Detail() ? QuantityUpdate(changed) : 1);
    }

    void OnAttach(uintptr_t w) override {
        FrameCreate(frameId, GM_GOLD_RED_CARRIED, kVnRowGold, GmGoldProc, 0, u"Gold");
        if (Detail()) FrameCreate(frameId, 1, kVnBuyRowQuantity, VnQuantityProc, 0, u"QuantityEdit");
        FrameRegisterNotify(frameId, UI_MSG_GOLD_CHANGED);
        VnItemAttach(w, u"VnBuy-Item", u"VnBuy-Item-Detail", true);
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (n && n->childId == kVnBuyRowQuantity && n->code == VN_QUANTITY_NOTIFY_CHANGED) PriceDisplay(0, u32(n->wparam));
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case VN_ROW_MSG_GET_QUANTITY: return RowQuantity(*this, w, kVnBuyRowQuantity);
            case UI_MSG_GOLD_CHANGED:
                // A list row shows the price of one piece, which does not depend on gold, so just
                // the detail row recomputes. The maximum is renewed before the price because it
                // follows the gold.
                if (Detail() && item) PriceDisplay(0, QuantityUpdate(0));
                return 0;
            default: return VnItem::OnControl(info, w, l);
        }
    }
};

// The sell row: what the merchant pays for a stack, or in the detail form for the quantity chosen.
// It asks the page for nothing, since the selling price has no factor.
class CSellRow : public VnItem {
public:
    void Total(u32 quantity) { SetGold(Child(kVnRowGold), quantity * VnSellUnitPrice(ValueOf(item))); }
    void VnItemUpdate(u32 changed) override {
        VnItem::VnItemUpdate(changed);
        const u32 stack = Known(item) ? ItCliGetItemQuantity(item) : 0;
        // A list row totals its whole stack, so 12 pieces worth 5 show 60. In the detail form the
        // entry's value replaces the stack.
        u32 quantity = stack;
        if (const u32 entry = Child(kVnSellRowQuantity)) {
            FrameSendMessage(entry, VN_QUANTITY_MSG_MAX, VnSellMaximum(stack), 0);
            // A newly shown item is offered as a whole stack, or as 255 pieces of a larger one.
            if (changed) FrameSendMessage(entry, VN_QUANTITY_MSG_SET, VnSellMaximum(stack), 0);
            quantity = VnQuantityGet(entry);
            FrameShow(entry, stack > 1);
        }
        if (const u32 count = Child(kVnSellRowCount)) {
            FrameShow(count, stack > 1);
            if (stack > 1) CtlTextSetText(count, TextChars(TextFormat(1044, {TextNum(1, stack)})));
        }
        Total(quantity);
    }

    void OnAttach(uintptr_t w) override {
        FrameCreate(frameId, 0, kVnRowGold, GmGoldProc, 0, u"Gold");
        // The detail form gets an entry to edit, the list form a plain count. VnItemUpdate tells
        // the two apart by which child exists.
        if (Detail()) FrameCreate(frameId, 0, kVnSellRowQuantity, VnQuantityProc, 0, u"QuantityEdit");
        else if (const u32 t = UiMakeText(frameId, kVnSellRowCount, 0x8000, UI_NO_TEXT, u"TxtQuantity"))
            CtlTextSetStyleFlags(t, 16);
        VnItemAttach(w, u"VnSell-Item", u"VnSell-Item-Detail", true);
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (n && n->childId == kVnSellRowQuantity && n->code == VN_QUANTITY_NOTIFY_CHANGED) Total(u32(n->wparam));
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code == VN_ROW_MSG_GET_QUANTITY) return RowQuantity(*this, w, kVnSellRowQuantity);
        return VnItem::OnControl(info, w, l);
    }
};

}  // namespace

// Twice the value times the factor, rounded: a value of 25 at factor 1.5 costs 75.
u32 VnBuyUnitPrice(u32 value, float factor) {
    const float price = float(static_cast<long double>(value) * factor * 2);
    // Written as a negated comparison so that a price that is not a number also ends at the limit.
    if (!(price <= float(kVnPriceLimit))) return kVnPriceLimit;
    return MathRoundU(price < 0 ? 0 : price);
}

u32 VnSellUnitPrice(u32 value) {
    const float price = float(value);
    return price > float(kVnPriceLimit) ? kVnPriceLimit : MathRoundU(price);
}

// 730 gold at 100 each allows 7. Too little gold still gives 1, and the affordability report then
// keeps the button off. A unit price of 0 sets no bound, so the cap applies: 250 for stackable
// goods, 10 for others.
u32 VnBuyMaximum(u32 gold, u32 unit, bool stackable) {
    u32 m = unit ? gold / unit : 0xFFFFFFFFu;
    if (m < 1) m = 1;
    const u32 cap = stackable ? kBuyStackCap : kBuyCap;
    return m > cap ? cap : m;
}

u32 VnSellMaximum(u32 quantity) { return quantity > kQuantityByte ? kQuantityByte : quantity; }

u32 VnBuyItemProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return UiCtlBind<CBuyRow>::Proc(info, w, l); }
u32 VnSellItemProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return UiCtlBind<CSellRow>::Proc(info, w, l); }

namespace {

// The buy page. It stores no selection: the detail row holds the picked item and Buy asks it.
class CVnBuy : public CVnPendingPage {
public:
    CVnBuy() : CVnPendingPage({kVnKindBuy, kVnBuyError, kVnBuySound}) {}
    float factor = 1.0f;

    void OnAttach(uintptr_t w) override {
        const auto* r = w ? *reinterpret_cast<const ChCliTransaction* const*>(w) : nullptr;
        KV_ASSERTM(r && r->kind == kVnKindBuy, "VnBuy: not a buy record");
        // The word holds the raw bits of a float, so 0x3F800000 means 1.0. It is stored before any
        // row is created, because rows ask the page for it.
        factor = std::bit_cast<float>(r->values[0]);
        // The record lives only during this call.
        std::vector<u32> goods;
        u32 unknown = 0;
        for (u32 i = 0; r->list && i < r->count; ++i) {
            if (Known(r->list[i])) goods.push_back(r->list[i]);
            else ++unknown;
        }
        if (unknown) LogPrintA(2, "VnBuy: %u offered items are unknown and not listed", unknown);
        UiMakeText(frameId, kVnBuyHelp, 0x10000, 965, u"TxtHelp");
        FrameCreate(frameId, 0x3000, kVnBuyGold, GmGoldProc, 0, u"GoldInv");
        if (const u32 t = UiMakeText(frameId, kVnBuyGoldText, 0xA000, 1043, u"TxtGold")) CtlTextSetColor(t, &kVnColorAmount);
        const CtlViewCreate content{0x6000, CtlFrameListGroupProc, 0};
        if (const u32 view = FrameCreate(frameId, 0x8000, kVnBuyList, UiCtlViewProc, uintptr_t(&content), u"ListItems"))
            FramePushHandler(view, UiCtlBorderProc, 0);
        if (const u32 d = FrameCreate(frameId, 0x401, kVnBuyDetail, VnBuyItemProc, 0, u"Detail")) FrameShow(d, 0);
        UiMakeButton(frameId, kVnBuyBtnBuy, 0x8002, 964, u"BtnBuy");
        UiMakeButton(frameId, kVnBuyBtnExit, 0x8000, 967, u"BtnExit");
        if (const u32 b = Child(kVnBuyBtnBuy)) FrameEnable(b, 0);
        FrameApplyLayout(frameId, u"VnBuy");
        if (const u32 list = Child(kVnBuyList))
            for (u32 item : goods) {
                const VnItemCreate create{item};
                // The item id is the row's key, and the list's selected notification hands that
                // key back to OnList.
                CtlFrameListAddItem(list, 0, item, VnBuyItemProc, uintptr_t(&create));
            }
        RegisterResults();
    }

    void Buy() {
        u32 item = 0, q = 0;
        if (const u32 d = Child(kVnBuyDetail)) FrameSendMessage(d, VN_ITEM_MSG_GET_ITEM_2, uintptr_t(&item), 0);
        // A click before any selection sends nothing.
        if (!item) return;
        FrameSendMessage(Child(kVnBuyDetail), VN_ROW_MSG_GET_QUANTITY, uintptr_t(&q), 0);
        const u32 unit = VnBuyUnitPrice(ValueOf(item), factor);
        // Capped before the narrowing to a byte, where 300 would turn into 44. Even 250 pieces at
        // the price limit come to 1048575750, which fits 32 bits.
        const u8 quantity = u8(q > kBuyStackCap ? kBuyStackCap : q);
        // The first group of arguments is what the player gives, here gold and no items; the
        // second is what the player gets.
        ChCliVendorTransact(kVnKindBuy, unit * quantity, 0, nullptr, nullptr, 0, 1, &item, &quantity);
        pending.pending = 1;
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        switch (n->childId) {
            case kVnBuyBtnBuy:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) Buy();
                break;
            case kVnBuyBtnExit:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) FrameNotifyParent(frameId, VN_PAGE_NOTIFY_CLOSE, 0, 0);
                break;
            case kVnBuyList: OnList(*n); break;
            case kVnBuyDetail:
                if (n->code == VN_ROW_NOTIFY_AFFORDABLE) FrameEnable(Child(kVnBuyBtnBuy), n->wparam ? 1 : 0);
                else if (n->code == VN_ROW_NOTIFY_FACTOR && n->wparam) *reinterpret_cast<float*>(n->wparam) = factor;
                break;
            default: break;
        }
    }

    // The list wraps a row's notification in its own, so the row's code and parameter sit one
    // level deeper, behind wparam.
    void OnList(const FrNotifyInfo& n) {
        const u32 detail = Child(kVnBuyDetail);
        if (n.code == CTL_FLIST_NOTIFY_ITEM && n.wparam) {
            const auto* row = reinterpret_cast<const FrNotifyInfo*>(n.wparam);
            if (row->code == VN_ITEM_NOTIFY_DOUBLE) {
                // Going through the button makes a double click obey the same affordability check
                // as a click on the button.
                if (const u32 b = Child(kVnBuyBtnBuy); b && FrameIsEnabled(b)) CtlBtnClick(b);
            } else if (row->code == VN_ROW_NOTIFY_FACTOR && row->wparam) {
                *reinterpret_cast<float*>(row->wparam) = factor;
            }
        } else if (n.code == CTL_FLIST_NOTIFY_DESELECTED) {
            if (detail) {
                FrameSendMessage(detail, VN_ITEM_MSG_FORGET, 0, 0);
                FrameShow(detail, 0);
            }
            // Switched off after the row has dropped its item: without an item the unit price is
            // 0, and a total of 0 counts as affordable.
            FrameEnable(Child(kVnBuyBtnBuy), 0);
        } else if (n.code == CTL_FLIST_NOTIFY_SELECTED && detail) {
            u32 item = 0;
            if (const u32 row = CtlFrameListGetItem(Child(kVnBuyList), u32(n.wparam)))
                FrameSendMessage(row, VN_ITEM_MSG_GET_ITEM, uintptr_t(&item), 0);
            const VnItemCreate create{item};
            FrameSendMessage(detail, VN_ITEM_MSG_SET_ITEM, uintptr_t(&create), 0);
            FrameShow(detail, 1);
        }
    }

};

// The sell page. The inventory pane owns the selection and announces it by pointer to a local
// value, so the page copies the id into item.
class CVnSell : public CVnPendingPage {
public:
    CVnSell() : CVnPendingPage({kVnKindSell, kVnSellError, kVnSellSound}) {}
    u32 item = 0;

    void OnAttach(uintptr_t w) override {
        const auto* r = w ? *reinterpret_cast<const ChCliTransaction* const*>(w) : nullptr;
        KV_ASSERTM(r && r->kind == kVnKindSell, "VnSell: not a sell record");
        UiMakeText(frameId, kVnSellHelp, 0x10000, 1046, u"TxtHelp");
        if (const u32 d = FrameCreate(frameId, 0x401, kVnSellDetail, VnSellItemProc, 0, u"ItemDetail")) FrameShow(d, 0);
        UiMakeButton(frameId, kVnSellBtnSell, 0x8002, 1045, u"BtnSell");
        UiMakeButton(frameId, kVnSellBtnExit, 0x8000, 967, u"BtnExit");
        if (const u32 b = Child(kVnSellBtnSell)) FrameEnable(b, 0);
        const VnPlayerInventoryParams params{0, nullptr, 0, VnSellItemProc};
        FrameCreate(frameId, 0, kVnSellInventory, VnPlayerInventoryProc, uintptr_t(&params), u"PlayerInventory");
        FrameApplyLayout(frameId, u"VnSell");
        // The pane chose its first selection before the page could hear it.
        const VnInvSelection s = VnPlayerInventorySelection(Child(kVnSellInventory));
        Selected(s.item ? &s.item : nullptr);
        RegisterResults();
    }

    void Selected(const u32* picked) {
        // An open question names the earlier item, but its answer sells whatever item holds by
        // then. The box therefore goes before the selection changes.
        if (const u32 box = Child(kVnSellConfirm)) FrameDestroy(box);
        const u32 detail = Child(kVnSellDetail);
        const u32 sell = Child(kVnSellBtnSell);
        if (picked && *picked) {
            item = *picked;
            if (sell) FrameEnable(sell, VnSellUnitPrice(ValueOf(item)) != 0);
            if (detail) {
                FrameShow(detail, 1);
                const VnItemCreate create{item};
                FrameSendMessage(detail, VN_ITEM_MSG_SET_ITEM, uintptr_t(&create), 0);
            }
            return;
        }
        if (detail) {
            FrameSendMessage(detail, VN_ITEM_MSG_FORGET, 0, 0);
            FrameShow(detail, 0);
        }
        item = 0;
        if (sell) FrameEnable(sell, 0);
    }

    void Send() {
        // Send may run long after the click, once the question is answered, so the item's
        // existence is checked again here.
        if (!item || !ItCliItemExists(item)) return;
        u32 q = 0;
        FrameSendMessage(Child(kVnSellDetail), VN_ROW_MSG_GET_QUANTITY, uintptr_t(&q), 0);
        const u8 quantity = u8(VnSellMaximum(q));
        const u32 id = item;
        // The reverse of a purchase: items go in the first group and gold in the second. 12 pieces
        // at 5 ask for 60 gold.
        ChCliVendorTransact(kVnKindSell, 0, 1, &id, &quantity, VnSellUnitPrice(ValueOf(item)) * quantity, 0, nullptr,
                            nullptr);
        pending.pending = 1;
    }

    void Sell() {
        // A click before any selection sends nothing.
        if (!item || !Known(item)) return;
        // Position 9 means the item is not worn. Worn items, items with custom text and items with
        // a nonzero flag byte need a confirmation; others sell at once.
        const bool ask = ItCliHasCustomText(item) || ItCliGetItemEquipPosition(item) != 9 || ItCliGetItemFlagByte(item);
        if (!ask) return Send();
        // A second click while the question is open replaces the box, so that one child at a time
        // carries this id.
        if (const u32 old = Child(kVnSellConfirm)) FrameDestroy(old);
        const u16* text = TextFormat(36303, {TextCoded(10, ItCliGetItemName(item, 255, 0))});
        const u32 box = FrameCreate(frameId, 0x95000, kVnSellConfirm, UiCtlMsgBoxProc, uintptr_t(text), nullptr);
        if (!box) return;
        FramePushHandler(box, UiCtlDlgProc, 0);
        // Button 6 leads to Send. Button 4 needs no handler, because declining just means that
        // nothing is sent.
        DlgMsgSetButton6Text(box, TextChars(TextGet(25)));
        DlgMsgSetButton4Text(box, TextChars(TextGet(26)));
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        switch (n->childId) {
            case kVnSellBtnExit:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) FrameNotifyParent(frameId, VN_PAGE_NOTIFY_CLOSE, 0, 0);
                break;
            case kVnSellBtnSell:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) Sell();
                break;
            case kVnSellInventory:
                // A null pointer means that nothing is selected. An activated row counts only if
                // it is the selected item, since the detail row's quantity belongs to that one.
                if (n->code == VN_INV_NOTIFY_SELECTION) Selected(reinterpret_cast<const u32*>(n->wparam));
                else if (n->code == VN_INV_NOTIFY_ACTIVATED && u32(n->wparam) == item && item)
                    if (const u32 b = Child(kVnSellBtnSell); b && FrameIsEnabled(b)) CtlBtnClick(b);
                break;
            case kVnSellConfirm:
                if (n->code == DLG_MSG_NOTIFY_BUTTON6) Send();
                break;
            default: break;
        }
    }
};

}  // namespace

u32 VnBuyProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return UiCtlBind<CVnBuy>::Proc(info, w, l); }
u32 VnSellProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return UiCtlBind<CVnSell>::Proc(info, w, l); }
