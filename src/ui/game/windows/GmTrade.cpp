/*
 * Drives the trade window as a state machine: clicks and cart notices enter through OnChildNotify,
 * replies and partner events through OnControl. A player's action goes to Start, which sends one
 * request, records it in m_tradeTransaction and disables the controls until End takes the reply,
 * moves m_tradeState and enables them again. Removals wait in queue, and WorkQueue first brings a
 * submitted or accepted offer back to editing, then takes the items out. The partner's side is
 * held in partnerFlags and redrawn from what the trade client reports. Close ends the window, and
 * Rows both measures and places its children.
 */
#include "ui/game/windows/GmTrade.h"

#include <vector>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/ChCliApi.h"
#include "client/CliUiMsg.h"
#include "client/CommCli.h"
#include "client/ItCliApi.h"
#include "client/TrdCliApi.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/DlgMsg.h"
#include "frames/FrApi.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMsg.h"
#include "frames/FrNonclient.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiCtlMenu.h"
#include "ui/controls/UiCtlTip.h"
#include "ui/game/controls/GmGold.h"
#include "ui/hud/GmTradeCart.h"
#include "ui/world/GmApi.h"
#include "ui/world/GmView.h"

namespace {

constexpr u32 kChatKind = 10;
constexpr u32 kSoundCancelled = 134907, kSoundCompleted = 134909;
constexpr u32 kWarnColor = 0xFFFC423B;
// Both masks are tested against the flags of an item's record: the first picks items that Accept
// must ask about, the second picks items whose chat name carries a quantity.
constexpr u32 kFlagCustomised = 0x40000000, kFlagStack = 0x80000;
constexpr u32 kNameForm = 1, kNameFormQuantity = 1027;
// Partner flags.
constexpr u32 kPartnerChanged = 0x1, kPartnerSubmitted = 0x2;

void Sound(u32 file) {
    char16_t name[8] = {};
    FileIdToName(file, name);
    UiSoundPlay(name, 0);
}

// An item that no longer exists yields 0, so every flag test on it fails and its record is never
// read.
u32 RecordFlags(u32 item) {
    return ItCliItemExists(item) ? ItCliGetItemInfo(item)->flags : 0;
}

// An offer's list for the chat: its items' names, then its gold.
void OfferList(TextBuffer* out, u32 gold, u32 count, const TrdCliEntry* entries) {
    // Items that are gone or have no name are skipped. The separator is written only when the
    // buffer already holds something, so a skipped first item leaves no stray separator in front.
    for (u32 i = 0; i < count; ++i) {
        const u32 item = entries[i].itemId;
        if (!ItCliItemExists(item)) continue;
        const u16* name = (RecordFlags(item) & kFlagStack) ? ItCliGetItemName(item, kNameFormQuantity, entries[i].quantity)
                                                           : ItCliGetItemName(item, kNameForm, 0);
        if (!name) continue;
        if (out->Count()) TextBufferAppend(out, 9);
        TextBufferConcat(out, name);
    }
    // Gold of 0 adds nothing, so an offer without gold and without existing items leaves the
    // buffer empty, which Close tests for.
    if (gold) {
        if (out->Count()) TextBufferAppend(out, 9);
        TextBufferConcat(out, ItCliFormatMoney(gold, 0));
    }
}

class Trade;
// Lists the attached windows so that GmTradeGetView can find one by its frame. OnAttach adds to it
// and OnDetach takes out.
std::vector<Trade*>& Windows() {
    static std::vector<Trade*> s;
    return s;
}

// At most one request waits at a time, and m_tradeTransaction names it. Replies carry no request
// of their own here, so End relies on that field to know what was answered.
class Trade : public UiCtlInstance {
public:
    // Bits of the partner's side. A reset assigns 1 (changed, not submitted) and a submission adds
    // 2, so a first offer gives 2 and an offer made again after a reset gives 3, which brings up
    // the warning text.
    u32 partnerFlags = 0;
    u32 partnerValue = 0;
    u32 partner = 0;
    // Item ids to take out of the player's offer, oldest first. An entry of 0 stands for no item:
    // it only forces the offer back to editing. While a removal request waits, its id stays at the
    // front until End erases it.
    std::vector<u32> queue;
    u32 m_tradeState = kGmTradeStatePrompt;
    // The request awaiting its reply, or 0 when a new one may start.
    u32 m_tradeTransaction = 0;
    // The text id last given to the modify button, kept so that GmTradeGetView can report it;
    // kGmNoText until BuildTrade has made the button.
    u32 modifyText = kGmNoText;

    void OnAttach(uintptr_t param) override {
        // The parameter points at a slot that holds the record's address, hence the two steps. A
        // null at either level ends in the assertion below.
        const auto* create = reinterpret_cast<const GmTradeCreate*>(param ? *reinterpret_cast<const uintptr_t*>(param) : 0);
        KV_ASSERTM(create, "GmTrade: no creation record");
        partner = create->partner;
        Windows().push_back(this);
        // These messages are not sent by a child or the parent, so the frame has to register for
        // them; OnControl handles each one.
        for (u32 code : {UI_MSG_TRADE_CLOSED, UI_MSG_TRADE_PARTNER_GOLD, UI_MSG_TRADE_ENDED, UI_MSG_TRADE_PARTNER_READY,
                         UI_MSG_TRADE_PARTNER_RESET, UI_MSG_TRADE_NOTICE, UI_MSG_TRADE_VALUE,
                         UI_MSG_TRADE_REQUEST_REFUSED, UI_MSG_TRADE_REQUEST_DONE})
            FrameRegisterNotify(frameId, code);
        // A trade the partner asked for starts with the invitation, while one the player began
        // goes straight to editing.
        if (create->incoming) {
            m_tradeState = kGmTradeStatePrompt;
            BuildPrompt();
        } else {
            m_tradeState = kGmTradeStateEditing;
            BuildTrade();
        }
        const u16* name = PartnerName();
        FrameSetTitle(frameId, name ? TextFormat(1099, {TextCoded(10, name)}) : TextGet(3));
    }

    void OnDetach() override {
        auto& all = Windows();
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i] == this) all.erase(all.begin() + long(i));
    }

    // Answers 1 and asks the server to cancel; the window itself goes away in Close. With a
    // request already waiting or the trade client busy, nothing is sent, because Start allows no
    // second request.
    void OnCloseQuery(uintptr_t out) override {
        if (out) *reinterpret_cast<u32*>(out) = 1;
        if (!TrdCliIsBusy() && !m_tradeTransaction) Start(kGmTradeTxCancel);
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        switch (n->childId) {
            case kGmTradeBtnModify:
                if (n->code == 6) Modify();
                break;
            case kGmTradeBtnCancel:
            case kGmTradeBtnDecline:
                // The cancel request is not started here but in OnCloseQuery, so these buttons
                // share the path of any other close query.
                if (n->code == 6) FrameClose(frameId);
                break;
            case kGmTradeBtnAccept:
                // The disabled button is not enough of a guard: UpdateAccept can enable it again
                // when a partner message arrives during a waiting request, and Start would then
                // assert.
                if (n->code == 6 && !TrdCliIsBusy() && !m_tradeTransaction) Accept();
                break;
            case kGmTradeCartPlayer: {
                const auto* item = reinterpret_cast<const GmTradeCartItem*>(n->wparam);
                if (!item) break;
                if (n->code == GM_TRADECART_NOTIFY_ADDED) {
                    // The cart already shows the dropped item. If no request can be sent now it is
                    // taken back at once; otherwise End confirms it or takes it back when the
                    // reply comes.
                    if (TrdCliIsBusy() || m_tradeTransaction) Cart(GM_TRADECART_MSG_TAKE_BACK, 0);
                    else Start(kGmTradeTxOffer, item->item, item->quantity);
                } else if (n->code == GM_TRADECART_NOTIFY_REMOVED && m_tradeState != kGmTradeStateLocked) {
                    // Queued rather than sent, since a submitted or accepted offer must first
                    // return to editing. A removal made while another request waits is picked up
                    // when End calls WorkQueue.
                    queue.push_back(item->item);
                    WorkQueue();
                }
                break;
            }
            case kGmTradeGoldEditPlayer:
                // Lowering the gold below the submitted amount pulls the offer back. With 500
                // submitted, typing 300 queues a 0, WorkQueue retracts the offer, and once editing
                // the 0 is dropped without a removal request; typing 600 does nothing here. A
                // queue that is not empty already leads back to editing, so no marker is added.
                if (n->code == GM_GOLD_EDIT_NOTIFY_VALUE &&
                    (m_tradeState == kGmTradeStateSubmitted || m_tradeState == kGmTradeStateAccepted) && queue.empty()) {
                    u32 gold = 0, count = 0;
                    const TrdCliEntry* entries = nullptr;
                    TrdCliGetSessionState(&gold, &count, &entries);
                    if (u32(n->wparam) < gold) {
                        queue.push_back(0);
                        WorkQueue();
                    }
                }
                break;
            case kGmTradeConfirm:
                // Button 6 of the box that Accept puts up sends the acceptance which Accept held
                // back.
                if (n->code == DLG_MSG_NOTIFY_BUTTON6 && !m_tradeTransaction) Start(kGmTradeTxAccept);
                break;
            case kGmTradeBtnView:
                if (n->code == 6) View();
                break;
            default: break;
        }
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case GM_TRADE_MSG_VIEW:
                // View asserts that the invitation still shows, so a late or repeated message is
                // filtered here, as is one sent while a cancel waits.
                if (m_tradeState == kGmTradeStatePrompt && !m_tradeTransaction) View();
                return 0;
            case GM_TRADE_MSG_IS_BUSY: {
                const u32 shown = m_tradeState != kGmTradeStatePrompt ? 1 : 0;
                if (w) *reinterpret_cast<u32*>(w) = shown;
                return shown;
            }
            case GM_TRADE_MSG_PARTNER:
                if (w) *reinterpret_cast<u32*>(w) = partner;
                return partner;
            case UI_MSG_TRADE_CLOSED: Close(false); return 0;
            case UI_MSG_TRADE_PARTNER_GOLD:
                // Recorded even under the invitation, where there is nothing to redraw; BuildTrade
                // reads the flags later and shows the partner's offer at once.
                partnerFlags |= kPartnerSubmitted;
                if (m_tradeState != kGmTradeStatePrompt) {
                    UpdateAccept();
                    RefreshPartner();
                }
                return 0;
            case UI_MSG_TRADE_ENDED: Close(true); return 0;
            case UI_MSG_TRADE_PARTNER_READY:
                if (const u16* name = PartnerName()) CommCliShowText(kChatKind, TextFormat(1103, {TextCoded(10, name)}));
                return 0;
            case UI_MSG_TRADE_PARTNER_RESET:
                // Assigned, not added, so the submitted bit is cleared along with setting the
                // changed bit.
                partnerFlags = kPartnerChanged;
                if (m_tradeState != kGmTradeStatePrompt) {
                    // The player's acceptance was for an offer that no longer stands. Falling back
                    // to submitted lets UpdateAccept enable the button again once the partner
                    // submits anew.
                    if (m_tradeState == kGmTradeStateAccepted) m_tradeState = kGmTradeStateSubmitted;
                    RefreshPartner();
                    UpdateModifying();
                    UpdateAccept();
                }
                return 0;
            case UI_MSG_TRADE_NOTICE:
                // From here on cart removals are ignored, and WorkQueue only logs what is still
                // queued instead of sending it.
                m_tradeState = kGmTradeStateLocked;
                Cart(GM_TRADECART_MSG_LOCK, 1);
                if (const u32 gold = Child(kGmTradeGoldEditPlayer)) FrameSendMessage(gold, GM_GOLD_EDIT_MSG_TRACK, 0, 0);
                return 0;
            case UI_MSG_TRADE_VALUE: {
                const u32* r = reinterpret_cast<const u32*>(w);
                if (!r) {
                    LogPrintA(2, "GmTrade: a partner value without its record");
                    return 0;
                }
                partnerValue = r[0];
                // The value appears only in the line shown while the partner is still editing, so
                // after a submission it is stored without a redraw.
                if (m_tradeState != kGmTradeStatePrompt && !(partnerFlags & kPartnerSubmitted)) UpdateModifying();
                return 0;
            }
            case UI_MSG_TRADE_REQUEST_REFUSED: End(false); return 0;
            case UI_MSG_TRADE_REQUEST_DONE: End(true); return 0;
            default: return FrameDefProc(info, w, l);
        }
    }

    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        float width = 0, height = 0;
        // Passing false makes Rows add up sizes without moving a child.
        Rows(m->availableWidth, &width, &height, false);
        *m->out = {width, height};
    }

    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        // The height goes in as the starting top edge: y grows upwards, so Rows begins at the
        // client height and works down towards 0.
        float width = s->clientWidth, height = s->clientHeight;
        Rows(s->clientWidth, &width, &height, true);
    }

private:
    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }
    const u16* PartnerName() const { return ChCliGetPlayerName(partner); }
    // Reaches the player's cart only. Under the invitation no cart exists and the message is
    // dropped, so callers need not check the state.
    void Cart(u32 message, uintptr_t w) const {
        if (const u32 cart = Child(kGmTradeCartPlayer)) FrameSendMessage(cart, message, w, 0);
    }
    void Enable(u32 id, bool on) const {
        if (const u32 f = Child(id)) FrameEnable(f, on ? 1 : 0);
    }
    void Show(u32 id, bool on) const {
        if (const u32 f = Child(id)) FrameShow(f, on ? 1 : 0);
    }
    u32 Button(u32 id, const char16_t* name, u32 text) const {
        const u32 b = FrameCreate(frameId, 0x8300, id, UiCtlBtnProc, 0, name);
        if (b) CtlBtnSetText(b, TextChars(TextGet(text)));
        return b;
    }
    // A null text leaves the control empty for a later fill, as with the partner's modifying line,
    // which UpdateModifying writes.
    u32 Text(u32 id, const char16_t* name, u32 style, const u16* text) const {
        const u32 t = FrameCreate(frameId, style, id, CtlTextProc, 0, name);
        if (t && text) CtlTextSetText(t, TextChars(text));
        return t;
    }
    // Without a partner name the whole sentence is replaced by text 3, rather than formatted with
    // an empty name.
    const u16* WithName(u32 text) const {
        const u16* name = PartnerName();
        return name ? TextFormat(text, {TextCoded(10, name)}) : TextGet(3);
    }

    void BuildPrompt() {
        Text(kGmTradeTxtPrompt, u"TxtPrompt", 0x10300, WithName(1108));
        Button(kGmTradeBtnView, u"BtnView", 1109);
        Button(kGmTradeBtnDecline, u"BtnDecline", 19);
    }

    // Builds for both a trade the player began and an invitation just viewed. In the second case
    // partner messages may already have set the flags, so the last calls bring the new children up
    // to date.
    void BuildTrade() {
        Button(kGmTradeBtnModify, u"BtnModify", 1107);
        modifyText = 1107;
        Button(kGmTradeBtnCancel, u"BtnCancel", 24);
        Button(kGmTradeBtnAccept, u"BtnAccept", 35);
        Text(kGmTradeTxtPartnerOffer, u"TxtPartnerOffer", 0x8300, WithName(1104));
        FrameCreate(frameId, 0x20300, kGmTradeGoldPartner, GmGoldProc, 0, u"GoldPartner");
        if (const u32 t = Text(kGmTradeTxtPartnerModifying, u"TxtPartnerModifying", 0x9300, nullptr))
            FramePushHandler(t, UiCtlTipProc, 0);
        if (const u32 warn = FrameCreate(frameId, 0x9300, kGmTradeTxtWarnModified, UiCtlTextShyProc, 0, u"TxtWarnModified")) {
            FramePushHandler(warn, UiCtlTipProc, 0);
            CtlTextSetText(warn, TextChars(TextGet(40466)));
            CtlTextSetColor(warn, &kWarnColor);
            // Rows gives this text the same rectangle as the partner's cart, so it is put on a
            // layer of its own.
            FrameSetLayer(warn, 1);
            FrameSendMessage(warn, UI_SHY_MSG_WATCH, kGmTradeCartPartner, 0);
        }
        Text(kGmTradeTxtPlayerOffer, u"TxtPlayerOffer", 0x8300, TextGet(1106));
        FrameCreate(frameId, 0x1300, kGmTradeGoldEditPlayer, GmGoldEditProc, 0, u"GoldEditPlayer");
        FrameCreate(frameId, 0x700, kGmTradeCartPartner, GmTradeCartProc, 0, u"CartPartner");
        FrameCreate(frameId, 0x300, kGmTradeCartPlayer, GmTradeCartProc, 0, u"CartPlayer");
        UpdateAccept();
        RefreshPartner();
        if (!(partnerFlags & kPartnerSubmitted)) UpdateModifying();
    }

    // Opening the trade sends no request; the state changes locally. It must change before
    // BuildTrade, whose UpdateAccept reads it.
    void View() {
        KV_ASSERTM(m_tradeState == kGmTradeStatePrompt, "GmTrade: the invitation is answered once");
        m_tradeState = kGmTradeStateEditing;
        for (u32 id : {kGmTradeTxtPrompt, kGmTradeBtnView, kGmTradeBtnDecline})
            if (const u32 f = Child(id)) FrameDestroy(f);
        BuildTrade();
        FrameNotifyParent(frameId, GM_TRADE_NOTIFY_SHOW_INVENTORY, 0, 0);
    }

    // Shows either the modifying line or the submitted offer, never both, then reloads gold and
    // items from the trade client.
    void RefreshPartner() {
        const bool submitted = partnerFlags & kPartnerSubmitted;
        Show(kGmTradeTxtPartnerModifying, !submitted);
        Show(kGmTradeTxtPartnerOffer, submitted);
        Show(kGmTradeGoldPartner, submitted);
        Show(kGmTradeCartPartner, submitted);
        Show(kGmTradeTxtWarnModified, submitted && (partnerFlags & kPartnerChanged));
        u32 gold = 0, count = 0;
        const TrdCliEntry* entries = nullptr;
        TrdCliGetPartnerOffer(&gold, &count, &entries);
        if (const u32 g = Child(kGmTradeGoldPartner)) FrameSendMessage(g, GM_GOLD_MSG_SET_AMOUNT, gold, 0);
        if (const u32 cart = Child(kGmTradeCartPartner)) {
            // Emptied first because the loop adds the full list again; without this, each refresh
            // would repeat the items already shown.
            FrameSendMessage(cart, GM_TRADECART_MSG_EMPTY, 0, 0);
            for (u32 i = 0; i < count; ++i) {
                const GmTradeCartItem item{entries[i].itemId, entries[i].quantity};
                FrameSendMessage(cart, GM_TRADECART_MSG_ADD, uintptr_t(&item), 0);
            }
        }
    }

    void UpdateModifying() const {
        const u32 t = Child(kGmTradeTxtPartnerModifying);
        if (!t) return;
        const u16* name = PartnerName();
        const u16* text = name ? nullptr : TextGet(3);
        // After a reset the line names the partner only. Before any reset it also carries
        // partnerValue, so a value of 3 is formatted as number 1 of text 73528.
        if (name && (partnerFlags & kPartnerChanged)) text = TextFormat(1105, {TextCoded(10, name)});
        else if (name) text = TextFormat(73528, {TextCoded(10, name), TextNum(1, partnerValue)});
        CtlTextSetText(t, TextChars(text));
    }

    void UpdateAccept() const {
        // Both sides must have submitted. A waiting request is not considered here, which is why
        // the press itself is checked again in OnChildNotify.
        Enable(kGmTradeBtnAccept, m_tradeState == kGmTradeStateSubmitted && (partnerFlags & kPartnerSubmitted));
    }

    void SetModifyText(u32 text) {
        modifyText = text;
        if (const u32 b = Child(kGmTradeBtnModify)) CtlBtnSetText(b, TextChars(TextGet(text)));
    }

    // Undoes the disabling done by Start and fits the controls to the state reached. Call it only
    // when no request waits.
    void UpdateControls() {
        if (m_tradeState == kGmTradeStatePrompt) {
            Enable(kGmTradeBtnView, true);
            Enable(kGmTradeBtnDecline, true);
            return;
        }
        // The cart and the gold entry can be changed in editing alone, but removals are still
        // noticed in the later states and lead back through the queue.
        Cart(GM_TRADECART_MSG_READ_ONLY, m_tradeState != kGmTradeStateEditing);
        Enable(kGmTradeGoldEditPlayer, m_tradeState == kGmTradeStateEditing);
        Enable(kGmTradeBtnCancel, true);
        Enable(kGmTradeBtnModify, true);
        SetModifyText(m_tradeState == kGmTradeStateEditing ? 1107
                      : m_tradeState == kGmTradeStateSubmitted || m_tradeState == kGmTradeStateAccepted ? 1102
                                                                                                          : kGmNoText);
        UpdateAccept();
    }

    // Starts a request; false when the trade client refused to send it.
    bool Start(u32 t, u32 a = 0, u32 b = 0) {
        // A second request would overwrite the first in m_tradeTransaction, and End would then
        // apply the first reply to the wrong one.
        KV_ASSERTM(!m_tradeTransaction, "GmTrade: a request while another waits");
        // Close destroys the frame, so after this branch the caller must not touch the window.
        // OnCloseQuery is the only place that starts a cancel, and it does nothing afterwards.
        if (t == kGmTradeTxCancel && !(TrdCliGetFlags() & kTrdFlagOpen)) {
            // No trade to cancel: nothing would answer.
            Close(false);
            return true;
        }
        u32 sent = 0;
        switch (t) {
            case kGmTradeTxCancel: sent = TrdCliCancel(); break;
            case kGmTradeTxAccept: sent = TrdCliAccept(); break;
            case kGmTradeTxModify: sent = TrdCliWithdrawAcceptance(); break;
            case kGmTradeTxOffer: sent = TrdCliAddItem(a, b); break;
            case kGmTradeTxRemove: sent = TrdCliRemoveItem(a); break;
            case kGmTradeTxSubmit: sent = TrdCliSubmitOffer(a); break;
            case kGmTradeTxRetract: sent = TrdCliRetractOffer(); break;
            default: KV_ASSERTM(false, "No valid case for switch variable 'm_tradeTransaction'");
        }
        if (!sent) {
            LogPrintA(2, "GmTrade: the trade client refused request %u", t);
            // A request that was not sent gets no reply, so End will not take the item back; it
            // has to happen here.
            if (t == kGmTradeTxOffer) Cart(GM_TRADECART_MSG_TAKE_BACK, 0);
            return false;
        }
        m_tradeTransaction = t;
        if (m_tradeState != kGmTradeStatePrompt) {
            Cart(GM_TRADECART_MSG_READ_ONLY, 1);
            // Held disabled until End finds no further work and calls UpdateControls. This also
            // keeps Modify, which does not check for a waiting request, from being pressed into
            // the assertion above.
            for (u32 id : {kGmTradeGoldEditPlayer, kGmTradeBtnAccept, kGmTradeBtnCancel, kGmTradeBtnModify}) Enable(id, false);
        } else {
            Enable(kGmTradeBtnView, false);
            Enable(kGmTradeBtnDecline, false);
        }
        return true;
    }

    void End(bool success) {
        const u32 t = m_tradeTransaction;
        // A reply when nothing waits belongs to no request of this window and is ignored.
        if (!t) return;
        // Kept because Close decides by the state whether to notify the parent. A cancelled
        // invitation goes from 0 to 5 and back to 0, so no notice is sent; a cancel during editing
        // is put back to 1 and the parent is told.
        const u32 before = m_tradeState;
        switch (t) {
            case kGmTradeTxCancel:
                if (success) m_tradeState = kGmTradeStateFinished;
                break;
            case kGmTradeTxAccept:
                if (success) m_tradeState = kGmTradeStateAccepted;
                break;
            case kGmTradeTxSubmit:
                if (success) m_tradeState = kGmTradeStateSubmitted;
                break;
            case kGmTradeTxModify:
            case kGmTradeTxRetract:
                if (success) m_tradeState = kGmTradeStateEditing;
                break;
            // The offer's state does not change; the reply only settles the item the cart holds
            // provisionally.
            case kGmTradeTxOffer: Cart(success ? GM_TRADECART_MSG_CONFIRM : GM_TRADECART_MSG_TAKE_BACK, 0); break;
            case kGmTradeTxRemove:
                // Taken off the queue either way: a refused removal is not sent again.
                KV_ASSERTM(!queue.empty(), "GmTrade: a removal without its queue entry");
                queue.erase(queue.begin());
                break;
            default: KV_ASSERTM(false, "No valid case for switch variable 'm_tradeTransaction'");
        }
        // Must be cleared before WorkQueue, which starts nothing while a request is recorded.
        m_tradeTransaction = 0;
        if (m_tradeState == kGmTradeStateFinished) {
            m_tradeState = before;
            Close(false);
            return;
        }
        WorkQueue();
        // If the queue started another request, or still has entries, the controls stay disabled
        // instead of flickering on between two steps.
        if (m_tradeTransaction || !queue.empty()) return;
        UpdateControls();
    }

    // Advances the queue by one request at a time; the next step comes from End. For item 7
    // removed from an accepted offer, the queue is {7}: the acceptance is withdrawn, its reply
    // sets editing, the removal of 7 is sent, and that reply erases the 7.
    void WorkQueue() {
        while (!queue.empty() && !m_tradeTransaction && !TrdCliIsBusy()) {
            switch (m_tradeState) {
                case kGmTradeStateEditing:
                    while (!queue.empty() && queue.front() == 0) queue.erase(queue.begin());
                    if (queue.empty()) return;
                    // An item the trade client no longer offers cannot be taken out.
                    if (!Start(kGmTradeTxRemove, queue.front())) queue.erase(queue.begin());
                    break;
                case kGmTradeStateSubmitted:
                    // On a refusal the entries stay queued and the loop is left, since repeating
                    // at once would only be refused again or spin.
                    if (!Start(kGmTradeTxRetract)) return;
                    break;
                case kGmTradeStateAccepted:
                    if (!Start(kGmTradeTxModify)) return;
                    break;
                default:
                    LogPrintA(2, "GmTrade: %u removals wait in state %u", u32(queue.size()), m_tradeState);
                    return;
            }
        }
    }

    // One button with two roles: it submits from editing and takes the offer back from the later
    // states.
    void Modify() {
        switch (m_tradeState) {
            case kGmTradeStateEditing: {
                const u32 gold = Child(kGmTradeGoldEditPlayer);
                // Items were sent one by one as they were added, but gold is read from the entry
                // only now and travels with the submission.
                Start(kGmTradeTxSubmit, gold ? FrameSendMessage(gold, GM_GOLD_EDIT_MSG_GET_VALUE, 0, 0) : 0);
                break;
            }
            case kGmTradeStateSubmitted: Start(kGmTradeTxRetract); break;
            case kGmTradeStateAccepted: Start(kGmTradeTxModify); break;
            default: LogPrintA(2, "GmTrade: \"BtnModify\" does nothing in state %u", m_tradeState); break;
        }
        // Nothing is waiting if the request was refused or the state has no action, so no reply
        // will refresh the controls.
        if (!m_tradeTransaction) UpdateControls();
    }

    // Sends the acceptance at once unless the partner offers items that are customised or carry
    // custom text; those are listed in a box and the request waits for its button 6.
    void Accept() {
        if (m_tradeState == kGmTradeStatePrompt) {
            LogPrintA(2, "GmTrade: accepting while the invitation shows");
            return;
        }
        u32 gold = 0, count = 0;
        const TrdCliEntry* entries = nullptr;
        TrdCliGetPartnerOffer(&gold, &count, &entries);
        TextBuffer custom, marked;
        for (u32 i = 0; i < count; ++i) {
            const u32 item = entries[i].itemId;
            if (!ItCliItemExists(item)) continue;
            // The flag is tested first, so an item with both the flag and custom text is listed
            // once, under the flagged ones.
            TextBuffer* list = (RecordFlags(item) & kFlagCustomised) ? &marked
                               : ItCliHasCustomText(item)            ? &custom
                                                                     : nullptr;
            if (!list) continue;
            if (list->Count()) TextBufferAppend(list, 2);
            TextBufferConcat(list, ItCliGetItemName(item, kNameForm, 0));
        }
        if (!custom.Count() && !marked.Count()) {
            if (!Start(kGmTradeTxAccept)) UpdateControls();
            return;
        }
        TextBuffer text;
        if (custom.Count()) {
            TextBufferAppendFormat(&text, 1110, {TextCoded(10, custom.Ptr())});
            TextBufferAppend(&text, 2);
            TextBufferAppend(&text, 2);
        }
        if (marked.Count()) {
            TextBufferAppendFormat(&text, 77619, {TextCoded(10, marked.Ptr())});
            TextBufferAppend(&text, 2);
            TextBufferAppend(&text, 2);
        }
        TextBufferAppend(&text, 77620);
        // The box is looked up by its child id, so an earlier one is removed before a second takes
        // the same id.
        if (const u32 old = Child(kGmTradeConfirm)) FrameDestroy(old);
        const u32 box = FrameCreate(frameId, 0xA5030, kGmTradeConfirm, UiCtlMsgBoxProc, uintptr_t(text.Ptr()), nullptr);
        if (!box) return;
        FramePushHandler(box, UiCtlDlgProc, 0);
        DlgMsgSetButton6Text(box, TextChars(TextGet(25)));
        DlgMsgSetButton4Text(box, TextChars(TextGet(26)));
    }

    // Ends the window; the world view hears of it unless it was still the
    // invitation (the state is the one before the end).
    void Close(bool completed) {
        const u32 frame = frameId;
        if (completed) {
            const u16* name = PartnerName();
            u32 gold = 0, count = 0;
            const TrdCliEntry* entries = nullptr;
            // Side 0 is the partner's offer and side 1 the player's own. A side that gave nothing,
            // or whose items no longer have names to show, gets no chat line.
            for (u32 side = 0; side < 2; ++side) {
                if (side == 0) TrdCliGetPartnerOffer(&gold, &count, &entries);
                else TrdCliGetSessionState(&gold, &count, &entries);
                if (!gold && !count) continue;
                TextBuffer list;
                OfferList(&list, gold, count, entries);
                if (!list.Count()) continue;
                const u16* who = name ? name : TextGet(3);
                CommCliShowText(kChatKind, TextFormat(side == 0 ? 1100 : 1101, {TextCoded(10, who), TextCoded(11, list.Ptr())}));
            }
            FrameNotifyParent(frame, GM_TRADE_NOTIFY_DONE, 0, 0);
            FrameDestroy(frame);
            Sound(kSoundCompleted);
            return;
        }
        if (m_tradeState != kGmTradeStatePrompt) FrameNotifyParent(frame, GM_TRADE_NOTIFY_DONE, 0, 0);
        CommCliShowText(kChatKind, TextGet(1113));
        FrameDestroy(frame);
        Sound(kSoundCancelled);
    }

    // Lays the rows out from the top (place) or adds up their size.
    void Rows(float width, float* outWidth, float* outHeight, bool place) const {
        const float gap = FrameGetTextHeight(frameId) / 2;
        // When placing, outHeight is an input holding the top edge; when measuring, top merely
        // runs below 0 and the results are written at the end.
        float top = place ? *outHeight : 0, used = 0, widest = 0;
        // A missing or hidden child measures 0 by 0, so it takes up no room and its row can
        // collapse.
        auto size = [&](u32 id) -> FrSizeF {
            const u32 f = Child(id);
            if (!f || !FrameIsVisible(f)) return {0, 0};
            return FrameMeasure(f, {width, 0});
        };
        auto row = [&](std::initializer_list<u32> left, std::initializer_list<u32> right, float minHeight, float minWidth) {
            float h = minHeight, w = 0;
            for (u32 id : left) {
                const FrSizeF s = size(id);
                h = s.h > h ? s.h : h;
                // The minimum width applies to visible children on the left only. With a minimum
                // of 100, left buttons of 80 and 120 and a right one of 90 give 100 + 120 + 90 =
                // 310.
                w += s.w > minWidth || !Child(id) || !FrameIsVisible(Child(id)) ? s.w : minWidth;
            }
            for (u32 id : right) {
                const FrSizeF s = size(id);
                h = s.h > h ? s.h : h;
                w += s.w;
            }
            // A row with nothing visible and no minimum height takes no space, though the gap that
            // follows it is still added.
            if (!h) return;
            if (place) {
                float x = 0;
                for (u32 id : left) {
                    const u32 f = Child(id);
                    if (!f || !FrameIsVisible(f)) continue;
                    FrSizeF s = size(id);
                    if (s.w < minWidth) s.w = minWidth;
                    // Rectangles are given by their lower left corner. With top at 200 and a row
                    // height of 20, y is 180, and the next row starts at 180.
                    FrameSetRect(f, {x, top - h}, {s.w, h});
                    x += s.w;
                }
                float r = width;
                // Filled from the right edge inwards, so the first id listed ends up outermost.
                for (u32 id : right) {
                    const u32 f = Child(id);
                    if (!f || !FrameIsVisible(f)) continue;
                    const FrSizeF s = size(id);
                    r -= s.w;
                    FrameSetRect(f, {r, top - h}, {s.w, h});
                }
            }
            top -= h;
            used += h;
            widest = w > widest ? w : widest;
        };
        auto space = [&] {
            top -= gap;
            used += gap;
        };
        if (m_tradeState == kGmTradeStatePrompt) {
            row({kGmTradeTxtPrompt}, {}, 0, 0);
            space();
            row({kGmTradeBtnDecline, kGmTradeBtnView}, {}, 0, 100);
        } else {
            // The minimum height of 14 keeps this row open while the partner has not submitted and
            // both of its children are hidden.
            row({kGmTradeTxtPartnerOffer}, {kGmTradeGoldPartner}, 14, 0);
            space();
            row({kGmTradeTxtPartnerModifying}, {}, 0, 0);
            // Remembers the cart's upper edge for the warning, which covers the cart and adds
            // nothing to the measured size. If the cart spans 170 down to 110, the warning gets y
            // 110 and height 60.
            const float cartTop = top;
            row({kGmTradeCartPartner}, {}, 0, 0);
            if (place)
                if (const u32 warn = Child(kGmTradeTxtWarnModified))
                    FrameSetRect(warn, {0, top}, {width, cartTop - top});
            space();
            row({kGmTradeTxtPlayerOffer}, {kGmTradeGoldEditPlayer}, 0, 0);
            space();
            row({kGmTradeCartPlayer}, {}, 0, 0);
            space();
            row({kGmTradeBtnModify, kGmTradeBtnCancel}, {kGmTradeBtnAccept}, 0, 100);
        }
        if (!place) {
            *outWidth = widest;
            *outHeight = used;
        }
    }

public:
    // Activation is the trade window's alone: nothing below hears of it.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t, uintptr_t) { return info->code == FrMsgActivate; }
};

}  // namespace

u32 GmTradeProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<Trade>::Proc(info, wparam, lparam);
}

// Returns false for a null out or a frame that is not an attached trade window; in the second case
// out is left as it was.
bool GmTradeGetView(u32 frame, GmTradeView* out) {
    if (!out) return false;
    for (const Trade* t : Windows()) {
        if (t->frameId != frame) continue;
        *out = {t->m_tradeState, t->m_tradeTransaction, t->partnerFlags, t->partnerValue, t->partner,
                u32(t->queue.size()), t->modifyText};
        return true;
    }
    return false;
}
