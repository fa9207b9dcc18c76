/*
 * Drives the two trader pages and the rows they list. Both pages derive from CTradePage, which
 * holds one quote at a time and moves it through Idle, Requested, Shown and Sent; the pages supply
 * the child ids, the selection, the outgoing commands and the reaction to price lists. A click
 * leads to Request, the server's answer to QuoteArrived, a second click to Accept, and Result
 * closes the deal, with Reset as the common way back to Idle. Prices and lot sizes reach the rows
 * as frame messages, so a page needs just the row's frame id. Attaching builds the children first
 * and registers for notifications last.
 */
#include "ui/game/merchant/VnTrade.h"

#include <algorithm>
#include <type_traits>
#include <vector>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/ChCliApi.h"
#include "client/ChCliCmd.h"
#include "client/ChCliProfession.h"
#include "client/ChCliVendor.h"
#include "client/CharMsg.h"
#include "client/CliUiMsg.h"
#include "client/ItCliApi.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrForm.h"
#include "frames/FrMsg.h"
#include "frames/FrTooltip.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "ui/UiApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiError.h"
#include "ui/controls/UiCtlBorder.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiMake.h"
#include "ui/game/merchant/VnFrame.h"
#include "ui/game/merchant/VnItem.h"
#include "ui/game/merchant/VnPlayerInventory.h"
#include "ui/game/merchant/VnShared.h"
#include "ui/game/controls/GmGold.h"
#include "ui/game/controls/GmTipItem.h"

namespace {

constexpr u32 kStackable = 0x80000;
constexpr u32 kTipVendor = 255;

// Asked before quantities, flags or other properties are read: an id of zero, an item the client
// lacks and one whose data is incomplete all count as unknown.
bool Known(u32 item) { return item && ItCliItemExists(item) && ItCliItemIsComplete(item); }
// The item's profession byte; 11 (none) for an item the client does not hold.
u32 ProfessionOf(u32 item) { return Known(item) ? ItCliGetItemClassByte(item) : kVnProfessionNone; }
// Without an own inventory the gold reads as 0, so a quote with a price above 0 cannot be
// accepted.
u32 Gold() { return ItCliHasOwnInventory() ? ItCliGetGoldCharacter() : 0; }

void PlaySound(u32 file) {
    char16_t name[8] = {};
    FileIdToName(file, name);
    UiSoundPlay(name, 0);
}

void Background(u32 parent, u32 id) {
    if (const u32 b = FrameCreate(parent, 0, id, UiCtlBorderProc, 0, u"QuoteBackground")) {
        FrameSetHandlerFlags(b, UiCtlBorderProc, 2, 0);
        FrameSetLayer(b, -1);
    }
}

// The trader rows: the price of one lot once the trader named it; the sell
// row also the number of lots its stack makes.
class CTradeRow : public VnItem {
public:
    // Set by the CTradeSellRow constructor, hence before OnAttach picks texts, children and layout
    // by it.
    bool sell = false;
    // Stays at 1 or more, because VnItemUpdate divides the stack by it.
    u32 lot = 1;
    u32 price = 0;

    // A price of 0 means unknown here: a list row then swaps its gold for the unknown text. The
    // detail view has no such text and shows its gold even at 0. Both children are looked up on
    // each call, so a missing one is skipped.
    void ShowPrice() {
        if (const u32 gold = Child(kVnTradeRowGold)) {
            FrameSendMessage(gold, GM_GOLD_MSG_SET_AMOUNT, price, 0);
            FrameShow(gold, Detail() || price != 0);
        }
        if (const u32 unknown = Child(kVnTradeRowGoldUnknown)) FrameShow(unknown, price == 0);
    }
    // Only the sell page's list rows carry a quantity. Buy rows and the detail view stop after the
    // base update.
    void VnItemUpdate(u32 changed) override {
        VnItem::VnItemUpdate(changed);
        if (!sell || Detail()) return;
        const u32 t = Child(kVnTradeRowQuantity);
        if (!t) return;
        const u32 stack = Known(item) ? ItCliGetItemQuantity(item) : 0;
        // Whole lots only, the rest is cut off: a stack of 25 with a lot of 10 makes 2 lots, a
        // stack of 7 makes 0 and gets the short colour.
        const u32 lots = stack / lot;
        // With a lot of 1, a single item shows no count while a stack of 3 does. With a larger lot
        // the count stays visible even at 0 or 1, as the player has to see whether a lot is
        // complete.
        FrameShow(t, lot > 1 || lots > 1);
        CtlTextSetText(t, TextChars(TextFormat(1044, {TextNum(1, lots)})));
        const u32 colour = stack < lot ? kVnColorShort : kVnColorAmount;
        CtlTextSetColor(t, &colour);
    }
    // A lot of 1 keeps the ordinary item tooltip. From 2 upwards the tooltip is built from a
    // record that also carries the lot size.
    void VnItemSetTooltip() override {
        if (!sell || lot < 2) return VnItem::VnItemSetTooltip();
        const GmTipItemStackRecord tip{item, lot, kTipVendor};
        FrameSetTooltip(frameId, 0, GmTipItemStackProc, &tip, sizeof tip);
    }

    // The children are made before VnItemAttach receives the form names, and ShowPrice runs last,
    // when the gold and unknown children exist to be switched.
    void OnAttach(uintptr_t w) override {
        const bool detail = Detail();
        const u32 goldStyle = !sell && detail ? u32(GM_GOLD_RED_CARRIED) : 0u;
        if (const u32 gold = FrameCreate(frameId, goldStyle, kVnTradeRowGold, GmGoldProc, 0, u"Gold")) FrameShow(gold, 0);
        if (!detail) {
            if (const u32 t = UiMakeText(frameId, kVnTradeRowGoldLabel, 0x2000, sell ? 1062 : 1053, u"TxtGoldLabel"))
                CtlTextSetColor(t, &kVnColorSecondary);
            UiMakeText(frameId, kVnTradeRowGoldUnknown, 0x2000, sell ? 1063 : 1054, u"TxtGoldUnknown");
            if (sell)
                if (const u32 t = UiMakeText(frameId, kVnTradeRowQuantity, 0x8000, UI_NO_TEXT, u"TxtQuantity"))
                    CtlTextSetStyleFlags(t, 16);
        }
        const char16_t* form = u"VnTradeBuy-Item";
        if (sell) {
            // At creation w points to the pointer that was handed to FrameCreate, hence the double
            // step. The detail view is created with 0, so c is null there and counts as not
            // stackable.
            const auto* c = w ? *reinterpret_cast<const VnItemCreate* const*>(w) : nullptr;
            const bool stackable = c && Known(c->item) && (ItCliGetItemInfo(c->item)->flags & kStackable);
            form = stackable ? u"VnTradeSell-Item" : u"VnTradeSell-Item-NonStackable";
        }
        VnItemAttach(w, form, sell ? u"VnTradeSell-Item-Detail" : u"VnTradeBuy-Item-Detail", true);
        ShowPrice();
    }

    // The two trader messages end here; everything else goes on to the item row.
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case VN_TRADE_ROW_MSG_PRICE:
                price = u32(w);
                ShowPrice();
                return 0;
            case VN_TRADE_ROW_MSG_LOT:
                if (!sell) return 0;
                // A lot of 0 is read as 1 to keep the division in VnItemUpdate defined.
                lot = w ? u32(w) : 1;
                // The lot must be stored first, since both the tooltip and the quantity text are
                // worked out from it. A row without an item has nothing to describe yet.
                if (!Detail() && item) VnItemSetTooltip();
                VnItemUpdate(0);
                return 0;
            default: return VnItem::OnControl(info, w, l);
        }
    }
};

class CTradeBuyRow : public CTradeRow {};
class CTradeSellRow : public CTradeRow {
public:
    CTradeSellRow() { sell = true; }
};

// Building lasts until the first Reset or the end of the sell page's attach. Requested waits for a
// price, Shown holds a price the player may accept, and Sent waits for the outcome of the deal.
enum class State { Building, Idle, Requested, Shown, Sent };

// What both trader pages share: the quote state machine.
class CTradePage : public UiCtlInstance {
public:
    // Compared with the kind in incoming offers and results, so that answers meant for another
    // vendor page are ignored.
    u32 kind = 0;
    u32 category = 0;
    u32 lot = 1;
    State state = State::Building;
    // The item the current quote is about, which may differ from the selected one once the player
    // picks another row. It is 0 in Idle.
    u32 quoted = 0;
    u32 price = 0;

    // Has to run first in an attach: category chooses the goods and help text, and lot goes to
    // each row. As in the rows, w points to a pointer to the record.
    void ReadRecord(uintptr_t w, u32 expected) {
        const auto* r = w ? *reinterpret_cast<const ChCliTransaction* const*>(w) : nullptr;
        KV_ASSERTM(r && r->kind == expected, "VnTrade: not a trader record");
        kind = r->kind;
        category = r->values[0];
        lot = r->values[1];
        if (!lot) {
            // A lot of nothing would divide by zero and trip the lot tooltip.
            LogPrintA(2, "VnTrade: a trader's lot size of 0 is read as 1");
            lot = 1;
        }
    }

    virtual u32 DetailId() const = 0;
    virtual u32 ActionId() const = 0;
    virtual u32 QuoteId() const = 0;
    virtual u32 HelpQuoteId() const = 0;
    virtual u32 ErrorId() const = 0;
    // The sell page's version demands Idle, so callers must ask before they leave that state or
    // after they have returned to it.
    virtual bool CanQuote() = 0;
    virtual u32 Selected() = 0;
    virtual u32 RowOfItem(u32 item) = 0;
    virtual void SendQuote(u32 item) = 0;
    virtual void SendAccept() = 0;
    virtual bool CanAccept() { return true; }

    // Brings the page back to Idle from whichever state it is in and restores the look of a page
    // without a quote. It also serves as the final step of the buy page's attach, taking it out of
    // Building.
    void Reset() {
        if (state != State::Idle) {
            // Only a quote that is asked for or on display is withdrawn at the server. From
            // Building there is none yet, and from Sent the accept has already gone out.
            if (state == State::Requested || state == State::Shown) ChCliSendMsg82(kind);
            state = State::Idle;
            quoted = price = 0;
        }
        if (const u32 d = Child(DetailId())) {
            FrameSendMessage(d, VN_ITEM_MSG_FORGET, 0, 0);
            FrameShow(d, 0);
        }
        if (const u32 b = Child(ActionId())) FrameEnable(b, 0);
        if (const u32 b = Child(QuoteId())) {
            FrameShow(b, 1);
            // Evaluated after state became Idle above; the sell page's CanQuote would otherwise
            // refuse and leave the button disabled.
            FrameEnable(b, CanQuote() ? 1 : 0);
        }
        if (const u32 t = Child(HelpQuoteId())) FrameShow(t, 1);
    }

    // Does nothing while another quote is open, so one request is outstanding at most. The item is
    // remembered in quoted because the selection can change before the answer arrives.
    void Request() {
        const u32 item = Selected();
        if (state != State::Idle || !item || !CanQuote()) return;
        SendQuote(item);
        if (const u32 b = Child(QuoteId())) FrameEnable(b, 0);
        state = State::Requested;
        quoted = item;
    }

    // The first word is the item, the second its price. An answer that names another item than
    // quoted, such as a late one for an earlier request, is dropped.
    void QuoteArrived(const u32* words) {
        if (!words || state != State::Requested || words[0] != quoted) return;
        state = State::Shown;
        price = words[1];
        if (const u32 d = Child(DetailId())) {
            // The page's own id is the fallback; if the row exists it can replace it with the item
            // it holds.
            u32 item = quoted;
            if (const u32 row = RowOfItem(quoted)) FrameSendMessage(row, VN_ITEM_MSG_GET_ITEM, uintptr_t(&item), 0);
            const VnItemCreate create{item};
            // The item goes in first, then its lot and price, and the detail is revealed only once
            // it is filled.
            FrameSendMessage(d, VN_ITEM_MSG_SET_ITEM, uintptr_t(&create), 0);
            FrameSendMessage(d, VN_ITEM_MSG_SET_SECONDARY, lot, 0);
            FrameSendMessage(d, VN_TRADE_ROW_MSG_PRICE, price, 0);
            FrameShow(d, 1);
        }
        if (const u32 b = Child(QuoteId())) FrameShow(b, 0);
        if (const u32 t = Child(HelpQuoteId())) FrameShow(t, 0);
        if (const u32 b = Child(ActionId())) FrameEnable(b, CanAccept() ? 1 : 0);
    }

    // Moving to Sent makes a second click fall through the state check. The values in quoted and
    // price are kept, as Succeeded still needs them.
    void Accept() {
        if (state != State::Shown || !quoted) return;
        SendAccept();
        state = State::Sent;
        if (const u32 b = Child(ActionId())) FrameEnable(b, 0);
    }

    // The price just dealt at becomes the row's price, which has to be written before quoted and
    // price are cleared. With state already Idle, Reset skips its withdrawal and only restores the
    // controls.
    virtual void Succeeded() {
        if (const u32 row = RowOfItem(quoted)) FrameSendMessage(row, VN_TRADE_ROW_MSG_PRICE, price, 0);
        // The deal is done: nothing to withdraw.
        state = State::Idle;
        quoted = price = 0;
        Reset();
        PlaySound(kVnTradeSound);
    }

    // An earlier error frame has the same child id and is destroyed before the new one is made.
    // OnRefused runs while state and quoted still describe the refused request, as it reads both.
    virtual void Failed(u32 code) {
        if (const u32 old = Child(ErrorId())) FrameDestroy(old);
        OnRefused(code);
        UiErrorFrameCreate(frameId, ErrorId(), TextGet(VnTransactionErrorText(kind, code)), 0, 0);
        // The server dropped the quote or the deal itself.
        state = State::Idle;
        quoted = price = 0;
        Reset();
    }
    virtual void OnRefused(u32) {}

    // The first word is the kind; for a failure the second is the error code. Success counts only
    // in Sent, failure in Requested or Sent, so a result that arrives in Idle changes nothing.
    void Result(u32 code, const u32* words) {
        if (!words || words[0] != kind) return;
        if (code == UI_MSG_TRANSACTION_DONE && state == State::Sent) Succeeded();
        else if (code == UI_MSG_TRANSACTION_FAILED && (state == State::Requested || state == State::Sent)) Failed(words[1]);
    }

    // Called at the end of both attaches, when the children that the handlers look up have been
    // created. The sell page also follows its own items, since a quoted one can vanish or shrink.
    void Register(bool sell) {
        for (u32 code : {UI_MSG_TRANSACTION_FAILED, UI_MSG_OFFER_SHOW_2, UI_MSG_TRANSACTION_DONE, UI_MSG_SERVER_VALUE_249})
            FrameRegisterNotify(frameId, code);
        if (sell) {
            FrameRegisterNotify(frameId, UI_MSG_ITEM_REMOVED);
            FrameRegisterNotify(frameId, UI_MSG_ITEM_UPDATED);
        }
    }

    virtual void Prices(const CharMsgOffer2& offer) = 0;

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case VN_PAGE_MSG_TAB_SHOWN: Reset(); return 0;
            case UI_MSG_TRANSACTION_FAILED:
            case UI_MSG_TRANSACTION_DONE: Result(info->code, reinterpret_cast<const u32*>(w)); return 0;
            case UI_MSG_SERVER_VALUE_249: QuoteArrived(reinterpret_cast<const u32*>(w)); return 0;
            case UI_MSG_OFFER_SHOW_2: {
                const auto* offer = reinterpret_cast<const CharMsgOffer2*>(w);
                // Missing lists are tolerated only with a count of 0. Such an empty offer still
                // reaches Prices, where the buy page clears its list.
                if (offer && offer->value == kind && (offer->count == 0 || (offer->listA && offer->listB))) Prices(*offer);
                return 0;
            }
            default: return FrameDefProc(info, w, l);
        }
    }

    // Closing the page withdraws an open quote by the same rule as Reset, but leaves the children
    // alone.
    void OnDetach() override {
        if (state == State::Requested || state == State::Shown) ChCliSendMsg82(kind);
        state = State::Idle;
    }
};

class CVnTradeBuy : public CTradePage {
public:
    u32 selected = 0;
    bool professions = false;

    u32 DetailId() const override { return kVnTradeBuyDetail; }
    u32 ActionId() const override { return kVnTradeBuyBtnBuy; }
    u32 QuoteId() const override { return kVnTradeBuyBtnQuote; }
    u32 HelpQuoteId() const override { return kVnTradeBuyHelpQuote; }
    u32 ErrorId() const override { return kVnTradeBuyError; }
    bool CanQuote() override { return selected != 0; }
    u32 Selected() override { return selected; }
    // Rows are children of the view's content frame and not of the view itself, so list calls need
    // this id. It is 0 when the view does not exist.
    u32 List() const { return Child(kVnTradeBuyList) ? CtlViewGetContent(Child(kVnTradeBuyList)) : 0; }
    // Buy rows are added under their item id, which makes the item id the child id to look up.
    u32 RowOfItem(u32 item) override { return item && List() ? FrameGetChild(List(), item) : 0; }
    // The item goes into the last count and pointer pair; the sell page puts its item into the
    // first pair instead.
    void SendQuote(u32 item) override { ChCliSendMsg83(kind, 0, 0, 0, nullptr, 0, 1, &item); }
    void SendAccept() override {
        const u32 item = quoted;
        ChCliVendorTransact(kind, price, 0, nullptr, nullptr, 0, 1, &item, nullptr);
    }
    // Gold equal to the price is enough.
    bool CanAccept() override { return Gold() >= price; }

    void OnAttach(uintptr_t w) override {
        ReadRecord(w, kVnKindTraderBuy);
        professions = category == kVnTradeCategoryProfession;
        // Counts n from 10 down to 0: after 0 the unsigned n wraps to its largest value, n + 1
        // becomes 0 and the loop ends. The child ids therefore run from 13 down to 3.
        if (professions)
            for (u32 n = 10; n + 1 > 0; --n) {
                const u32 id = kVnTradeBuyProfFirst + n;
                char16_t name[12] = u"profBtn";
                // The seven letters fill indexes 0 to 6, so the digits start at index 7. The rest
                // of the array is zero and ends the string: n = 10 gives profBtn10, n = 4 gives
                // profBtn4.
                if (n >= 10) name[7] = u'1', name[8] = u'0';
                else name[7] = char16_t(u'0' + n);
                const u32 style = id == kVnTradeBuyProfLast ? 0x30100u : 0x10100u;
                if (const u32 b = FrameCreate(frameId, style, id, VnProfessionButtonProc, 0, name))
                    FrameSendMessage(b, VN_PROF_MSG_SET, VnTradeProfessionOfButton(n), 0);
            }
        Background(frameId, kVnTradeBuyBackground);
        UiMakeButton(frameId, kVnTradeBuyBtnBuy, 0x8000, 964, u"BtnBuy");
        UiMakeButton(frameId, kVnTradeBuyBtnExit, 0x8000, 967, u"BtnExit");
        UiMakeButton(frameId, kVnTradeBuyBtnQuote, 0x8000, 1050, u"BtnRequestQuote");
        FrameCreate(frameId, 0x3000, kVnTradeBuyGold, GmGoldProc, 0, u"GoldInv");
        if (const u32 d = FrameCreate(frameId, 0x400, kVnTradeBuyDetail, VnTradeBuyItemProc, 0, u"ItemDetail"))
            FrameShow(d, 0);
        const CtlViewCreate content{0x6000, CtlFrameListGroupProc, 0};
        if (const u32 view = FrameCreate(frameId, 0x8000, kVnTradeBuyList, UiCtlViewProc, uintptr_t(&content), u"ListItems"))
            FramePushHandler(view, UiCtlBorderProc, 0);
        if (const u32 t = UiMakeText(frameId, kVnTradeBuyGoldText, 0xA000, 1043, u"TxtGoldLabel"))
            CtlTextSetColor(t, &kVnColorAmount);
        UiMakeText(frameId, kVnTradeBuyHelp, 0, category == kVnTradeCategoryRunes ? 99907 : 1051, u"TxtHelp");
        UiMakeText(frameId, kVnTradeBuyHelpQuote, 0, 1052, u"TxtHelpQuote");
        FrameApplyLayout(frameId, u"VnTradeBuy");
        // Ends Building. No withdrawal is sent, and the quote button starts disabled as long as
        // nothing is selected.
        Reset();
        FrameRegisterNotify(frameId, UI_MSG_GOLD_CHANGED);
        Register(false);
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != UI_MSG_GOLD_CHANGED) return CTradePage::OnControl(info, w, l);
        GoldChanged();
        return 0;
    }

    // Runs only for code 10 on a request still waiting for its price. The row is taken out of the
    // list, and the selection moves to whatever row the list's group then reports, so that the
    // Reset in Failed sets the quote button by the new choice.
    void OnRefused(u32 code) override {
        // The trader no longer deals in the item it was asked about.
        if (code != 10 || state != State::Requested || !RowOfItem(quoted)) return;
        if (selected == quoted) selected = 0;
        FrameSendMessage(List(), CTL_FLIST_MSG_REMOVE, quoted, 0);
        u32 key = 0;
        if (CtlFrameListGroupGet(List(), &key)) selected = key;
    }

    // The selection cleared (the list emptied or its row hidden): a shown
    // quote ends with it.
    void SelectionGone() {
        // If the group still has a selected row, nothing was lost and an open quote goes on. A
        // deal in Sent keeps its quote data until the server answers.
        u32 key = 0;
        if (List() && CtlFrameListGroupGet(List(), &key)) return;
        selected = 0;
        if (state != State::Sent) Reset();
    }

    // Walks the rows by key and hides or shows them without removing any, so another filter can
    // bring them back. The walk ends when the next row comes back as 0.
    void Filter(u32 p) {
        const u32 list = List();
        if (!list) return;
        u32 row = 0, key = 0;
        for (CtlFrameListGetNextItem(list, CTL_FLIST_FIRST, 0, &row, &key); row;
             CtlFrameListGetNextItem(list, CTL_FLIST_AFTER, key, &row, &key))
            CtlFrameListShowItem(list, key, VnTradeProfessionShows(p, ProfessionOf(key)) ? 1 : 0);
        SelectionGone();
    }

    // Each offer replaces the whole list. The first Reset withdraws a quote whose row is about to
    // go; the list is then cleared and filled again.
    void Prices(const CharMsgOffer2& offer) override {
        Reset();
        const u32 list = List();
        if (!list) return;
        FrameSendMessage(list, CTL_FLIST_MSG_CLEAR, 0, 0);
        selected = 0;
        for (u32 i = 0; i < offer.count; ++i) {
            const u32 item = offer.listA[i];
            // Zero ids and repeats are skipped, because the id doubles as the row's key. For items
            // 5, 5 with prices 100, 120 one row remains, priced 100.
            if (!item || FrameGetChild(list, item)) continue;
            const VnItemCreate create{item};
            if (const u32 row = CtlFrameListAddItem(list, 0, item, VnTradeBuyItemProc, uintptr_t(&create))) {
                FrameSendMessage(row, VN_ITEM_MSG_SET_SECONDARY, lot, 0);
                FrameSendMessage(row, VN_TRADE_ROW_MSG_PRICE, offer.listB[i], 0);
            }
        }
        // Filling the list can change selected through OnChildNotify, so the controls are set once
        // more by the final selection.
        Reset();
        if (!professions) return;
        const u32 p = ProfessionGetPrimary(ChCliGetOwnAgentId());
        for (u32 id = kVnTradeBuyProfFirst; id <= kVnTradeBuyProfLast; ++id) {
            // Starts again at none for each button, so a missing one cannot match with the value
            // of the button before it.
            u32 value = kVnProfessionNone;
            const u32 b = Child(id);
            if (b) FrameSendMessage(b, VN_PROF_MSG_GET, uintptr_t(&value), 0);
            if (value == p) {
                CtlBtnSetChecked(b, 1);
                break;
            }
        }
        // Applied even if no button carried the character's primary profession; the list is
        // filtered by it either way.
        Filter(p);
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        // The profession buttons are handled as a range, and only the one becoming checked
        // matters. Its value is asked from the button itself and not worked out from the child id.
        if (n->childId >= kVnTradeBuyProfFirst && n->childId <= kVnTradeBuyProfLast) {
            if (n->code != CTL_BTN_NOTIFY_CHECKED) return;
            u32 p = kVnProfessionNone;
            FrameSendMessage(Child(n->childId), VN_PROF_MSG_GET, uintptr_t(&p), 0);
            return Filter(p);
        }
        switch (n->childId) {
            case kVnTradeBuyBtnExit:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) FrameNotifyParent(frameId, VN_PAGE_NOTIFY_CLOSE, 0, 0);
                break;
            case kVnTradeBuyBtnQuote:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) Request();
                break;
            case kVnTradeBuyBtnBuy:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) Accept();
                break;
            case kVnTradeBuyList:
                // The list reports a deselection before every new selection;
                // only rows going away leave it without one (SelectionGone).
                if (n->code == CTL_FLIST_NOTIFY_DESELECTED) {
                    selected = 0;
                } else if (n->code == CTL_FLIST_NOTIFY_SELECTED) {
                    selected = u32(n->wparam);
                    // While a quote is open, a new selection is just noted: the quote stays with
                    // its own item, and the next Reset enables the button for the new one.
                    if (state == State::Idle)
                        if (const u32 b = Child(kVnTradeBuyBtnQuote)) FrameEnable(b, 1);
                }
                break;
            default: break;
        }
    }

    // Gold matters only while a price is on display, when it decides whether the buy button is
    // usable.
    void GoldChanged() {
        if (state == State::Shown)
            if (const u32 b = Child(kVnTradeBuyBtnBuy)) FrameEnable(b, CanAccept() ? 1 : 0);
    }
};

class CVnTradeSell : public CTradePage {
public:
    u32 selected = 0;
    // Items whose list price is still to be asked, each at most once. The order carries no
    // meaning, which lets Forget and Flush work from the end.
    std::vector<u32> queue;

    u32 DetailId() const override { return kVnTradeSellDetail; }
    u32 ActionId() const override { return kVnTradeSellBtnSell; }
    u32 QuoteId() const override { return kVnTradeSellBtnQuote; }
    u32 HelpQuoteId() const override { return kVnTradeSellHelpQuote; }
    u32 ErrorId() const override { return kVnTradeSellError; }
    u32 Pane() const { return Child(kVnTradeSellInventory); }
    // With a lot of 10, a stack of 10 qualifies and a stack of 9 does not.
    bool WholeLot(u32 item) const { return Known(item) && ItCliGetItemQuantity(item) >= lot; }
    bool CanQuote() override { return state == State::Idle && selected && WholeLot(selected); }
    u32 Selected() override { return selected; }
    // The pane writes the row through the pointer; row stays 0 if it has none for the item.
    u32 RowOfItem(u32 item) override {
        u32 row = 0;
        if (item && Pane()) FrameSendMessage(Pane(), VN_INV_MSG_GET_ROW, item, uintptr_t(&row));
        return row;
    }
    void SendQuote(u32 item) override { ChCliSendMsg83(kind, 0, 0, 1, &item, 0, 0, nullptr); }
    void SendAccept() override {
        const u32 item = quoted;
        ChCliVendorTransact(kind, 0, 1, &item, nullptr, price, 0, nullptr, nullptr);
    }

    void OnAttach(uintptr_t w) override {
        ReadRecord(w, kVnKindTraderSell);
        queue.reserve(32);
        Background(frameId, kVnTradeSellBackground);
        UiMakeButton(frameId, kVnTradeSellBtnExit, 0x8000, 967, u"BtnExit");
        UiMakeButton(frameId, kVnTradeSellBtnQuote, 0x8000, 1057, u"BtnRequestQuote");
        UiMakeButton(frameId, kVnTradeSellBtnSell, 0x8000, 1045, u"BtnSell");
        if (const u32 d = FrameCreate(frameId, 0x400, kVnTradeSellDetail, VnTradeSellItemProc, 0, u"ItemDetail"))
            FrameShow(d, 0);
        const VnPlayerInventoryParams params{0, VnTradeSellFilter, category, VnTradeSellItemProc};
        // The category in params becomes the data that VnTradeSellFilter switches on, which is why
        // the record is read beforehand.
        FrameCreate(frameId, 0, kVnTradeSellInventory, VnPlayerInventoryProc, uintptr_t(&params), u"PlayerInventory");
        UiMakeText(frameId, kVnTradeSellHelp, 0, 1058, u"TxtHelp");
        UiMakeText(frameId, kVnTradeSellHelpQuote, 0, 1059, u"TxtHelpQuote");
        FrameApplyLayout(frameId, u"VnTradeSell");
        // The pane chose its first selection before the page could hear it.
        selected = VnPlayerInventorySelection(Pane()).item;
        // Items added during Building were only queued; this sends them together in batches
        // instead of one request per item.
        Flush();
        state = State::Idle;
        Reset();
        Register(true);
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code == UI_MSG_ITEM_REMOVED) {
            // The removed item is the second word of this message, whereas the update message
            // below carries its item in the first.
            if (const auto* words = reinterpret_cast<const u32*>(w)) Removed(words[1]);
            return 0;
        }
        if (info->code == UI_MSG_ITEM_UPDATED) {
            if (const auto* updated = reinterpret_cast<const u32*>(w)) Updated(*updated);
            return 0;
        }
        return CTradePage::OnControl(info, w, l);
    }

    // The row learns the lot size in any case, but a price is asked only for an item that is
    // visible and not queued already. Once the page is built, the request leaves at once.
    void Added(u32 item) {
        const u32 row = RowOfItem(item);
        if (!row) return;
        FrameSendMessage(row, VN_ITEM_MSG_SET_SECONDARY, lot, 0);
        FrameSendMessage(row, VN_TRADE_ROW_MSG_LOT, lot, 0);
        u32 visible = 0;
        FrameSendMessage(Pane(), VN_INV_MSG_IS_VISIBLE, item, uintptr_t(&visible));
        if (!visible || std::find(queue.begin(), queue.end(), item) != queue.end()) return;
        queue.push_back(item);
        if (state != State::Building) Flush();
    }

    // Takes batches from the tail, which avoids shifting the rest: 40 items go out as 16, 16 and
    // 8. The queue is shortened after the send, because the command is given a pointer into it.
    void Flush() {
        while (!queue.empty()) {
            const u32 n = std::min<u32>(u32(queue.size()), kVnTradePriceBatch);
            ChCliSendMsg83(kind, 1, 0, n, queue.data() + queue.size() - n, 0, 0, nullptr);
            queue.resize(queue.size() - n);
        }
    }

    // Only the rows are updated and a running quote is left alone. Rows that went away since the
    // request are skipped.
    void Prices(const CharMsgOffer2& offer) override {
        for (u32 i = 0; i < offer.count; ++i)
            if (const u32 row = RowOfItem(offer.listA[i])) FrameSendMessage(row, VN_TRADE_ROW_MSG_PRICE, offer.listB[i], 0);
    }

    // Overwrites the entry with the last one and drops the tail, so nothing has to be shifted.
    void Forget(u32 item) {
        const auto it = std::find(queue.begin(), queue.end(), item);
        if (it == queue.end()) return;
        *it = queue.back();
        queue.pop_back();
    }

    // Losing the quoted item before the accept ends the quote. In each case the item also leaves
    // the queue, so no price is asked for it later.
    void Removed(u32 item) {
        if (item == quoted && (state == State::Requested || state == State::Shown)) {
            Reset();
        } else if (item == quoted && state == State::Sent) {
            // The sale went through: the item left with it.
            Succeeded();
        }
        Forget(item);
    }

    // In Idle only the quote button can change. With a quote open, what counts is whether the
    // stack still holds a lot: at a lot of 10, a sale that takes 25 down to 15 waits for the
    // result message, while one that takes 10 down to 0 is settled here.
    void Updated(u32 item) {
        if (state == State::Idle) {
            if (item == selected)
                if (const u32 b = Child(kVnTradeSellBtnQuote)) FrameEnable(b, CanQuote() ? 1 : 0);
        } else if (item == quoted && state != State::Building && !WholeLot(item)) {
            if (state == State::Sent) Succeeded();
            else Reset();
        }
    }

    // Reached from Result, Removed or Updated, whichever comes first. It leaves Sent, so the later
    // messages about the same sale do not settle it again or repeat the sound. The row may be gone
    // by now, in which case no price is written.
    void Succeeded() override {
        if (const u32 row = RowOfItem(quoted)) FrameSendMessage(row, VN_TRADE_ROW_MSG_PRICE, price, 0);
        state = State::Idle;
        quoted = price = 0;
        Reset();
        PlaySound(kVnTradeSound);
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        switch (n->childId) {
            case kVnTradeSellBtnExit:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) FrameNotifyParent(frameId, VN_PAGE_NOTIFY_CLOSE, 0, 0);
                break;
            case kVnTradeSellBtnQuote:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) Request();
                break;
            case kVnTradeSellBtnSell:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) Accept();
                break;
            case kVnTradeSellInventory:
                if (n->code == VN_INV_NOTIFY_ADDED) {
                    Added(u32(n->wparam));
                } else if (n->code == VN_INV_NOTIFY_SELECTION) {
                    const auto* item = reinterpret_cast<const u32*>(n->wparam);
                    // Stored before Reset, which sets the quote button by it. Picking another item
                    // withdraws an open quote, unlike on the buy page, but does not disturb a sent
                    // deal.
                    selected = item ? *item : 0;
                    if (state != State::Sent && state != State::Building) Reset();
                }
                break;
            default: break;
        }
    }
};

}  // namespace

u32 VnTradeProfessionOfButton(u32 n) {
    // Buttons 0 to 7 carry 1 to 8, then the order changes: button 8 carries 10 and button 9
    // carries 9. Button 10 carries 0, the filter for items without a profession.
    constexpr u32 kValues[11] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 9, 0};
    KV_ASSERTM(n < 11, "VnTrade: profession button");
    return kValues[n];
}

// Filter 0 accepts both 0 and the none value 11, so items the client does not know appear there.
// Another filter needs an exact match: 3 shows only 3.
bool VnTradeProfessionShows(u32 p, u32 a) { return p == 0 ? (a == 0 || a == kVnProfessionNone) : a == p; }

// Works towards shown and inverts it at the end, as the pane expects nonzero for hidden. Unknown
// items are hidden before their info is read, and a category without a case hides everything.
u32 VnTradeSellFilter(u32 item, uintptr_t data) {
    if (!Known(item)) return 1;
    const ItemInfo* info = ItCliGetItemInfo(item);
    const u32 type = info->type, flags = info->flags;
    bool shown = false;
    switch (u32(data)) {
        case 10: {
            u32 raw = 0;
            const s32 dye = s32(ItCliGetDyeModifier(item, &raw));
            // Dye values 0, 1 and 14 are hidden; negative ones, 2 to 13 and 15 upwards pass.
            shown = type == 10 && !(flags & 0x100) && (dye < 0 || dye > 1) && dye != 14;
            break;
        }
        // Categories 11 and 258 share item type 11 and are split by flag 0x20: this one requires
        // it, the other requires it to be clear, so no item appears under both.
        case 11: shown = type == 11 && !(flags & 0x100) && (flags & 0x20); break;
        case 14: shown = type == 14; break;
        case 31: shown = type == 31; break;
        case 257: shown = type == 8 && ItCliGetModifier603(item) == 0 && !(flags & (1u << 23)); break;
        case 258: shown = type == 11 && !(flags & (0x100 | 0x20 | (1u << 17))); break;
        default: break;
    }
    return shown ? 0 : 1;
}

// Serves the list rows and the page's detail child alike; the row tells them apart through
// Detail().
u32 VnTradeBuyItemProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return UiCtlBind<CTradeBuyRow>::Proc(info, w, l); }
u32 VnTradeSellItemProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return UiCtlBind<CTradeSellRow>::Proc(info, w, l); }
u32 VnTradeBuyProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return UiCtlBind<CVnTradeBuy>::Proc(info, w, l); }
u32 VnTradeSellProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return UiCtlBind<CVnTradeSell>::Proc(info, w, l); }
