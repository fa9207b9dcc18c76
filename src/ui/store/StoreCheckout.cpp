/*
 * Takes a filled cart through pricing, payment and billing entry to a complete order form. The
 * checkout page requests prices from a timer; the reply comes back as a posted message, and once
 * checked its raw bytes go on to the totals and the payment panel. Payment and billing report to
 * the page whether their own fields are complete, and the page merges those reports with its own
 * line and price state into readiness bits for its parent. When the parent asks for the order
 * form, the page writes the cart lines and then has each panel write its part into the same form.
 * The confirm page reuses the totals panel, and the country and state list helpers at the end
 * supply the codes the billing panel works with.
 */
#include "ui/store/StoreCheckout.h"

#include <algorithm>
#include <initializer_list>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/rtl/ByteLe.h"
#include "base/rtl/Log.h"
#include "base/rtl/Str.h"
#include "base/rtl/Time.h"
#include "const/ConstCountry.h"
#include "const/ConstState.h"
#include "const/ConstTime.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlDropList.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlImg.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrKey.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "frames/FrTimer.h"
#include "net/gc/GcStore.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiError.h"
#include "ui/account/ActCrPages.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/store/Store.h"
#include "ui/store/StoreCtl.h"
#include "ui/store/StoreShopCart.h"
#include "ui/store/StoreStates.h"

namespace IStoreCheckout {

constexpr u32 kMsgPriceCheck = 0x2B;
constexpr u32 kEventPrice = kGcStoreEventCart;
constexpr u32 kTimerPrice = 0, kTimerIdle = 1;
// Control messages of the panels: the totals and the confirm page take a price
// reply; the payment panel clears, fills the order form or builds its kinds
// from a price reply; the billing panel fills the order form.
constexpr u32 kMsgPriceReply = 64;
// The numbers overlap between panels: 64 carries a price reply to the totals, empties the payment
// panel and carries an order form to the billing panel. A message sent to the wrong child would
// therefore be taken for another one, with its pointer read as the wrong type.
constexpr u32 kPaymentMsgClear = 64, kPaymentMsgFill = 65, kPaymentMsgKinds = 66;
constexpr u32 kBillingMsgFill = 64;
// Ten minutes. The time starts over with each report from a panel and each time the order form is
// filled.
constexpr float kIdleSeconds = 600;

constexpr u32 kStyleIme = 0x8000, kStyleDigits = 0x200000;
// Stands for no choice made. Both list code functions return it when nothing is selected, and the
// billing panel counts as incomplete while the country has this code.
constexpr char16_t kNoCountry[] = u"__";
// Serves as a country code and as a state code. As the country it brings up the region field, as
// the state under US the other-state field, and it is also the state code sent for countries other
// than US.
constexpr char16_t kOther[] = u"Ot";

// Taking the field as an array reference lets the compiler supply its size, so the limit cannot
// drift from the field. A null text is stored as an empty one.
template <size_t N>
void Copy(char16_t (&field)[N], const char16_t* text) {
    StrCopyW(field, text ? text : u"", N);
}

// A year as a list shows it: its decimal text through text 8.
const char16_t* YearText(u32 year) {
    // A u32 has at most 10 digits, so 12 characters hold it with the terminator. The zeroed wide
    // buffer supplies its own terminator after the digits are copied.
    char text[12];
    std::snprintf(text, sizeof text, "%u", year);
    char16_t wide[12] = {};
    for (u32 i = 0; text[i]; ++i) wide[i] = char16_t(text[i]);
    return TextChars(TextFormat(8, {TextStr(7, wide)}));
}

u32 ThisYear() {
    OsTimeFields now{};
    OsTimeFileTimeToFields(&now, TimeGetFileTime());
    return now.year;
}

// ---- The reply of the price check ----

struct PriceReply {
    // The decoded part of a reply that the pages share. kinds[i] and values[i] belong together,
    // and only the first count entries mean anything.
    u32 result = 0, currency = 0, count = 0;
    u32 kinds[16] = {};
    s32 values[16] = {};
};

// Reads at fixed little-endian offsets without knowing the length, so the caller must have made
// sure that the block is kStorePriceReplyBytes long.
PriceReply ReadPriceReply(const u8* b) {
    PriceReply r;
    r.result = LeGet32(b);
    r.currency = LeGet32(b + kStorePriceReplyCurrency);
    r.count = LeGet32(b + kStorePriceReplyKindCount);
    // Reads the full arrays whatever count says, so a bad count cannot drive this loop;
    // PriceReplyUsable judges the count afterwards.
    for (u32 i = 0; i < 16; ++i) {
        r.kinds[i] = LeGet32(b + kStorePriceReplyKinds + 4 * i);
        r.values[i] = s32(LeGet32(b + kStorePriceReplyValues + 4 * i));
    }
    return r;
}

// A successful reply the pages cannot use: why names the field.
bool PriceReplyUsable(const PriceReply& r, const char** why, u32* value) {
    // The comma expressions set both outputs and then yield false, so why and value are written
    // only on failure. The currency has to be in range because the totals use it as an array
    // index.
    if (r.currency >= kStoreCurrencyCount) return *why = "currency", *value = r.currency, false;
    // Must come before the loop below, which uses count to index kinds.
    if (r.count > kStorePaymentKindsMax) return *why = "kind count", *value = r.count, false;
    for (u32 i = 0; i < r.count; ++i)
        if (r.kinds[i] == 0) return *why = "kind", *value = 0, false;
    return true;
}

// ---- Checkout page ----

class Checkout final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        const u32 pay = FrameCreate(f, 0, kStoreCheckoutPayment, StorePaymentPanelProc, 0, u"Payment");
        FramePushHandler(pay, StorePanelProc, 0);
        const u32 bill = FrameCreate(f, 0, kStoreCheckoutBilling, StoreBillingPanelProc, 0, u"Billing");
        FramePushHandler(bill, StorePanelProc, 0);
        const CtlViewCreate items{0x400 | 768, StoreCartListProc, 0};
        FrameCreate(f, 0x8300, kStoreCheckoutItems, UiCtlViewProc, uintptr_t(&items), u"Items");
        const u32 totals = FrameCreate(f, 0, kStoreCheckoutTotals, StoreTotalsProc, 0, u"Totals");
        FramePushHandler(totals, StorePanelProc, 0);
        StoreCreateText(f, 4, 0, 37711, 0);
        // These two registrations go with OnPosted, which takes the price replies, and with the
        // order-done case in OnControl.
        FrameRegisterNotify(f, FrMsgPosted);
        FrameRegisterNotify(f, STORE_MSG_ORDER_DONE);
        // The first price check is left to the timer, so it runs through OnTimer like the later
        // ones. OnTimer kills the timer when it fires, which makes each setting good for one
        // check.
        FrameSetTimer(f, kTimerPrice, 0);
    }

    void OnDetach() override {
        FrameKillTimer(frameId, kTimerPrice);
        FrameKillTimer(frameId, kTimerIdle);
    }

    // Lays out two columns under the heading: items over totals on the left, payment over billing
    // on the right. With a client area of 800 by 600 and a heading ending at 40, items get 390 by
    // 280 at (0, 40), totals 390 by 270 at (0, 330), payment 400 by 270 at (400, 40) and billing
    // 400 by 280 at (400, 320). The maxima keep heights from going negative in a very small
    // window.
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        const u32 f = frameId;
        const float half = s->clientWidth / 2, gap = 10;
        const float top = StoreStackLayout(f, {4u}, 0, 0, s->clientWidth);
        if (const u32 items = StoreChild(f, kStoreCheckoutItems))
            FrameSetRect(items, {0, top}, {half - gap, std::max(0.0f, (s->clientHeight - top) / 2)});
        if (const u32 totals = StoreChild(f, kStoreCheckoutTotals)) {
            const float y = top + (s->clientHeight - top) / 2 + gap;
            FrameSetRect(totals, {0, y}, {half - gap, std::max(0.0f, s->clientHeight - y)});
        }
        if (const u32 pay = StoreChild(f, kStoreCheckoutPayment))
            FrameSetRect(pay, {half, top}, {half, std::max(0.0f, (s->clientHeight - top) / 2 - gap)});
        if (const u32 bill = StoreChild(f, kStoreCheckoutBilling)) {
            const float y = top + (s->clientHeight - top) / 2;
            FrameSetRect(bill, {half, y}, {half, std::max(0.0f, s->clientHeight - y)});
        }
    }

    void OnTimer(uintptr_t w) override {
        const auto* t = reinterpret_cast<const FrTimerMsg*>(w);
        if (!t) return;
        if (t->id == kTimerPrice) {
            // Killed before the check runs, so that a timer set again in the course of it is not
            // lost.
            FrameKillTimer(frameId, kTimerPrice);
            PriceCheck();
        } else if (t->id == kTimerIdle) {
            FrameKillTimer(frameId, kTimerIdle);
            // The confirm page sends its parent this same code for its button 0.
            FrameNotifyParent(frameId, STORE_NOTIFY_CHOICE, 0, 0);
        }
    }

    void OnPosted(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrPostedMsg*>(w);
        if (!m || m->code != kEventPrice) return;
        // A reply that arrives after the store left the checkout changes
        // nothing: the store prices the cart anew when it comes back.
        if (!FrameIsEnabled(frameId)) return;
        const u8* data = static_cast<const u8*>(m->data);
        // The exact length is required before anything is decoded, because ReadPriceReply reads at
        // fixed offsets. A missing or odd-sized block goes to Refuse, which accepts null data.
        if (!data || m->length != kStorePriceReplyBytes) return Refuse(data, m->length, "length", m->length);
        const PriceReply r = ReadPriceReply(data);
        // Busy is not treated as an error: the page drops only the priced bit, keeps what the user
        // has entered and asks again a second later.
        if (r.result == kStoreResultBusy) {
            SetBits(readiness & ~kStoreReadyPriced);
            FrameSetTimer(frameId, kTimerPrice, 1.0f);
            return;
        }
        // PriceCheck took the priced bit down before it sent the request, and this path does not
        // raise it. The totals and the payment kinds also stay as they were.
        if (r.result != 0) {
            UiErrorShowFor(frameId, kStorePriceCheckError, {kEventPrice, data, m->length, nullptr, 0});
            return;
        }
        const char* why = nullptr;
        u32 value = 0;
        if (!PriceReplyUsable(r, &why, &value)) return Refuse(data, m->length, why, value);
        // Reached only after the length, the result and the fields have passed. Both panels get
        // the raw bytes and decode what they need: the totals read the amounts, the payment panel
        // the kinds.
        SetBits(readiness | kStoreReadyPriced);
        const u32 f = frameId;
        if (const u32 totals = StoreChild(f, kStoreCheckoutTotals)) FrameSendMessage(totals, kMsgPriceReply, uintptr_t(data), 0);
        if (const u32 pay = StoreChild(f, kStoreCheckoutPayment)) FrameSendMessage(pay, kPaymentMsgKinds, uintptr_t(data), 0);
    }

    // A panel sends a nonzero wparam when its fields are complete and zero when they are not. The
    // child id selects the readiness bit; other children are ignored and do not restart the idle
    // timer.
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || n->code != STORE_NOTIFY_ACTION) return;
        u32 bit = 0;
        if (n->childId == kStoreCheckoutPayment) bit = kStoreReadyPayment;
        else if (n->childId == kStoreCheckoutBilling) bit = kStoreReadyBilling;
        else return;
        // Runs even when the report repeats the last one. The panels report again on each edit
        // change, so typing keeps the page from timing out.
        RestartIdle();
        SetBits(n->wparam ? readiness | bit : readiness & ~bit);
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        const u32 f = frameId;
        switch (info->code) {
            case STORE_PAGE_FILL:
                if (auto* form = reinterpret_cast<StoreOrderForm*>(w)) Fill(form);
                return 0;
            // Waits a second before pricing instead of asking at once. The readiness bits keep
            // their values until PriceCheck runs.
            case STORE_PAGE_REFRESH: FrameSetTimer(f, kTimerPrice, 1.0f); return 0;
            case STORE_MSG_ORDER_DONE:
                // Undoes the disabling done in Fill. It comes before the test of w because the
                // cart must be editable again after a failed order too.
                StoreEnableChild(f, kStoreCheckoutItems, true);
                if (w) {
                    // A nonzero w means the order went through. Clearing also empties the list of
                    // kinds, which is what allows the next price reply to build it again. After a
                    // failure the entries stay, so the user can try again without retyping.
                    if (const u32 pay = StoreChild(f, kStoreCheckoutPayment)) FrameSendMessage(pay, kPaymentMsgClear, 0, 0);
                    SetBits(readiness & ~(kStoreReadyPayment | kStoreReadyLines));
                }
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }

    // The kStoreReady bits: lines and priced come from the price check and its reply, payment and
    // billing from the panels. Change it through SetBits so the parent hears of it;
    // StoreCheckoutReadiness reads it from outside.
    u32 readiness = 0;

private:
    void SetBits(u32 bits) {
        const bool changed = bits != readiness;
        // Stored before the notice goes out, so a parent that calls StoreCheckoutReadiness from
        // its handler sees the new bits. The notice is sent on any change of bits, even when the
        // page was not ready before and still is not.
        readiness = bits;
        if (changed) FrameNotifyParent(frameId, STORE_NOTIFY_ACTION, readiness == kStoreReadyAll ? 1 : 0, 0);
    }

    void RestartIdle() {
        FrameKillTimer(frameId, kTimerIdle);
        FrameSetTimer(frameId, kTimerIdle, kIdleSeconds);
    }

    // Sends the lines with a nonzero count and recomputes the lines bit. For counts 2, 0 and 1 the
    // request holds two lines, so the user still sees a price, but the lines bit goes down and the
    // order stays blocked by the zero line.
    void PriceCheck() {
        StoreCart* cart = StoreGetCart();
        if (!cart) return;
        u32 codes[kStoreOrderLines] = {}, counts[kStoreOrderLines] = {};
        u32 n = 0;
        bool zero = false;
        for (const StoreCartLine& line : cart->lines) {
            if (line.count == 0) {
                zero = true;
                continue;
            }
            // The code and count arrays hold kStoreOrderLines entries. Fill stops at the same
            // limit when it writes the order.
            if (n == kStoreOrderLines) break;
            codes[n] = StoreGetProductCode(line.row->entry);
            counts[n++] = line.count;
        }
        // The priced bit falls on every check, since the old price may no longer fit the cart, and
        // only a good reply raises it. An empty cart has no zero line, so its lines bit is set,
        // but no request follows to price it.
        u32 bits = (zero ? readiness & ~kStoreReadyLines : readiness | kStoreReadyLines) & ~kStoreReadyPriced;
        SetBits(bits);
        if (n) {
            if (StoreRequestAllowed(kMsgPriceCheck)) GcStorePriceCart(n, codes, counts);
            return;
        }
        // An empty cart gets a made-up reply in place of a request. Zero bytes read as 0.0f, so
        // the totals show zero in the cart's currency and hide their optional rows. It goes to the
        // totals only, as it has no payment kinds to offer.
        u8 empty[kStorePriceReplyBytes] = {};
        LePut32(empty + kStorePriceReplyCurrency, cart->currency);
        if (const u32 totals = StoreChild(frameId, kStoreCheckoutTotals)) FrameSendMessage(totals, kMsgPriceReply, uintptr_t(empty), 0);
    }

    // A reply that would break the pages: the store error of the price check
    // with the local result, and everything else stays as it was.
    void Refuse(const u8* data, u32 length, const char* why, u32 value) {
        LogPrintA(2, "Store: event %u refused (%s %u)", kEventPrice, why, value);
        // The error display gets a block of the full reply size whatever arrived. Of a 10-byte
        // reply, 10 bytes are copied and the rest stays zero; a longer one is cut. The first word
        // is then overwritten, so the local result replaces the received one.
        std::vector<u8> copy(kStorePriceReplyBytes, 0);
        if (data) std::memcpy(copy.data(), data, std::min(length, kStorePriceReplyBytes));
        LePut32(copy.data(), kStoreResultBadReply);
        UiErrorShowFor(frameId, kStorePriceCheckError, {kEventPrice, copy.data(), u32(copy.size()), nullptr, 0});
    }

    void Fill(StoreOrderForm* form) {
        const u32 f = frameId;
        if (StoreCart* cart = StoreGetCart()) {
            // Copies the lines in cart order, with codes and quantities at matching indexes.
            // Without a cart, lineCount and the line arrays are left as they came in.
            u32 n = 0;
            for (const StoreCartLine& line : cart->lines) {
                if (n == kStoreOrderLines) break;
                form->productCodes[n] = StoreGetProductCode(line.row->entry);
                form->quantities[n++] = line.count;
            }
            form->lineCount = n;
        }
        if (const u32 pay = StoreChild(f, kStoreCheckoutPayment)) FrameSendMessage(pay, kPaymentMsgFill, uintptr_t(form), 0);
        if (const u32 bill = StoreChild(f, kStoreCheckoutBilling)) FrameSendMessage(bill, kBillingMsgFill, uintptr_t(form), 0);
        // The item list is locked from here until STORE_MSG_ORDER_DONE, so the cart on the page
        // cannot drift from the lines just written.
        StoreEnableChild(f, kStoreCheckoutItems, false);
        RestartIdle();
    }
};

// ---- Payment panel ----

struct Field {
    // One edit field of a panel: its child id, the text id of its label, its style flags and its
    // length limit, passed on to StoreCreateField.
    u32 id, label, style, max;
};
constexpr Field kPayFields[] = {
    {kStorePayName, 34879, kStyleIme, 64},  {kStorePayCard, 34882, kStyleDigits, 19},
    {kStorePayCode, 34884, kStyleDigits, 4}, {kStorePayBankA, 43664, 0, 64},
    {kStorePayBankB, 43663, 0, 64},         {kStorePayBankC, 43662, kStyleDigits, 8},
    {kStorePayIssue, 43665, kStyleDigits, 32},
};
// The fields that hold secrets, emptied after an order and when the panel goes.
constexpr u32 kPaySecrets[] = {kStorePayCard, kStorePayCode, kStorePayBankC, kStorePayBankB, kStorePayBankA,
                               kStorePayIssue};

// The selected payment kind drives this panel: it decides which fields show, what counts as
// complete and what is written to the order. A price reply fills the list in BuildKinds, then
// Apply adjusts the fields and Validate reports to the page. Selecting another kind enters at
// Apply, and a plain edit at Validate.
class Payment final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        for (const Field& field : kPayFields) StoreCreateField(f, field.id, field.style, field.label, field.max);
        StoreCreateText(f, 7, 0, 40462, 7);
        StoreCreateText(f, 8, 0, 34886, 0);
        StoreCreateText(f, kStorePayValue, 0, 1, 0);
        StoreCreateText(f, 10, 0, 43666, 0);
        const u32 year = ThisYear();
        for (u32 id : std::initializer_list<u32>{kStorePayExpiryMonth, kStorePayStartMonth}) {
            const u32 list = StoreCreateDropList(f, id);
            // The item data is the month number, 1 to 12, not the list position. Complete and Fill
            // read that data.
            for (u32 m = 1; m <= 12; ++m) CtlDropListAddItem(list, TextChars(TextGet(ConstTimeGetMonthName(m, 0))), m);
        }
        const u32 expiry = StoreCreateDropList(f, kStorePayExpiryYear);
        // Gives 21 entries: in 2024 the list would run from 2024 to 2044.
        for (u32 y = year; y <= year + 20; ++y) CtlDropListAddItem(expiry, YearText(y), y);
        const u32 start = StoreCreateDropList(f, kStorePayStartYear);
        // The maximum guards against a clock set before 2000, which would otherwise leave the list
        // empty.
        for (u32 y = 2000; y <= std::max(year, 2000u); ++y) CtlDropListAddItem(start, YearText(y), y);
        const u32 box = FrameCreate(f, CTL_BTN_CHECK_BOX, kStorePayWaiver, CtlBtnProc, 0, nullptr);
        FramePushHandler(box, UiCtlBtnProc, 0);
        CtlBtnSetText(box, TextChars(TextGet(44249)));
        FrameCreate(f, 0, 16, CtlImgProc, 0, nullptr);
        FrameCreate(f, 0, 17, CtlImgProc, 0, nullptr);
        // Stays empty until a price reply brings the kinds.
        StoreCreateDropList(f, kStorePayKinds);
        // Runs last because it needs the children: it sets the starting visibility and sends the
        // first report, which is incomplete as no kind is selected.
        Clear();
    }

    void OnDetach() override {
        for (u32 id : kPaySecrets) StoreFieldSet(frameId, id, u"");
    }

    void OnSize(uintptr_t w) override {
        if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w))
            StoreStackLayout(frameId, {7u, 18u, 9u, 0u, 1u, 2u, 3u, 4u, 5u, 8u, 11u, 12u, 10u, 6u, 13u, 14u, 15u, 16u, 17u}, 0, 0,
                             s->clientWidth);
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        const u32 f = frameId;
        if (n->childId == kStorePayKinds && n->code == CTL_DROP_NOTIFY_SELECTED) {
            Apply();
        } else if (n->childId == kStorePayWaiver && (n->code == CTL_BTN_NOTIFY_CHECKED || n->code == CTL_BTN_NOTIFY_UNCHECKED)) {
            // The checked box stands in for the start date: its lists are disabled, Complete skips
            // the date comparison for kind 8, and Fill leaves the start date out of the order.
            const bool on = n->code == CTL_BTN_NOTIFY_CHECKED;
            StoreEnableChild(f, kStorePayStartMonth, !on);
            StoreEnableChild(f, kStorePayStartYear, !on);
            Validate();
        } else if (n->code == CTL_EDIT_NOTIFY_CHANGED) {
            Validate();
        }
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case kPaymentMsgClear: Clear(); return 0;
            case kPaymentMsgFill:
                if (auto* form = reinterpret_cast<StoreOrderForm*>(w)) Fill(form);
                return 0;
            case kPaymentMsgKinds:
                if (w) BuildKinds(reinterpret_cast<const u8*>(w));
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }

private:
    struct Offered {
        // value is -1 for a plain entry. Any other value gives the entry a different text and
        // makes it the candidate for preselection.
        u32 kind;
        s32 value;
    };

    u32 List() const { return StoreChild(frameId, kStorePayKinds); }

    // The kind of the selected entry, or 0 without a selection.
    u32 Kind(s32* value = nullptr) const {
        const u32 list = List();
        const s32 at = list ? CtlDropListGetSelection(list) : -1;
        // The list position is used directly as an index into offered, which works because both
        // are filled in the same order and this list gets no compare function. value is written
        // only when an entry is selected, so the caller's default survives otherwise.
        if (at < 0 || u32(at) >= offered.size()) return 0;
        if (value) *value = offered[at].value;
        return offered[at].kind;
    }

    void Clear() {
        const u32 f = frameId;
        // The list and offered must be emptied together, or a position in one would name the wrong
        // kind in the other.
        if (const u32 list = List()) FrameSendMessage(list, CTL_DROP_MSG_CLEAR, 0, 0);
        offered.clear();
        for (u32 id : kPaySecrets) StoreFieldSet(f, id, u"");
        // Relies on the ids from kStorePayExpiryMonth to kStorePayStartYear being consecutive. The
        // count test keeps the selection from being set on a list without entries.
        for (u32 id = kStorePayExpiryMonth; id <= kStorePayStartYear; ++id)
            if (const u32 list = StoreChild(f, id); list && CtlDropListGetCount(list))
                FrameSendMessage(list, CTL_DROP_MSG_SET_SELECTION, 0, 0);
        // With no kind selected the panel takes the look of an ordinary card: name, number, code
        // and expiry show, while the bank, issue, start date and waiver fields are hidden.
        for (u32 id : std::initializer_list<u32>{kStorePayName, kStorePayCard, kStorePayCode, kStorePayExpiryMonth, kStorePayExpiryYear, 8u})
            StoreShowChild(f, id, true);
        for (u32 id : std::initializer_list<u32>{kStorePayBankA, kStorePayBankB, kStorePayBankC, kStorePayIssue, 10u, kStorePayStartMonth,
                       kStorePayStartYear, kStorePayWaiver, 17u})
            StoreShowChild(f, id, false);
        Validate();
    }

    void BuildKinds(const u8* data) {
        const u32 list = List();
        // A list that already has entries is left alone, so a repeated price check does not throw
        // away the user's selection. Only Clear makes room for new kinds.
        if (!list || CtlDropListGetCount(list)) return;
        const PriceReply r = ReadPriceReply(data);
        offered.clear();
        s32 marked = -1;
        for (u32 i = 0; i < std::min(r.count, kStorePaymentKindsMax); ++i) {
            const u32 kind = r.kinds[i];
            if (kind == 3 || kind == 0) continue;
            const s32 value = r.values[i];
            // The names have consecutive text ids: kind 5 gives 34854 + 5 - 1 = 34858. Kinds above
            // 13 share the text of 13.
            const u16* name = TextGet(34854 + std::min(kind, 13u) - 1);
            if (value == -1) {
                CtlDropListAddItem(list, TextChars(name), u32(offered.size()));
            } else {
                CtlDropListAddItem(list, TextChars(TextFormat(34866, {TextCoded(10, name)})), u32(offered.size()));
                // Taken before the push, so the size is the index the new entry will have. If the
                // reply holds kind 1 with -1, kind 3 with -1 and kind 13 with 250, kind 3 is
                // skipped, offered holds two entries and marked is 1. The last such entry wins;
                // without one, the first entry is selected.
                marked = s32(offered.size());
            }
            offered.push_back({kind, value});
        }
        if (!offered.empty()) FrameSendMessage(list, CTL_DROP_MSG_SET_SELECTION, u32(marked < 0 ? 0 : marked), 0);
        FrameEnable(list, 1);
        Apply();
    }

    void Apply() {
        const u32 f = frameId;
        s32 value = -1;
        const u32 kind = Kind(&value);
        // Kinds 1 to 12 show name, number and code. Of these, 1 to 11 add the expiry date, 12 adds
        // the bank fields, and 8 and 9 add the issue number and start date, with the waiver for 8
        // alone. Kind 13 shows its value line and none of the entry fields, and 0, for no
        // selection, shows nothing of either.
        const bool valid = kind >= 1 && kind <= 13;
        const bool card = valid && kind != 13;
        for (u32 id : std::initializer_list<u32>{kStorePayName, kStorePayCard, kStorePayCode}) StoreShowChild(f, id, card);
        for (u32 id : std::initializer_list<u32>{kStorePayBankA, kStorePayBankB, kStorePayBankC}) StoreShowChild(f, id, kind == 12);
        for (u32 id : std::initializer_list<u32>{kStorePayExpiryMonth, kStorePayExpiryYear, 8u}) StoreShowChild(f, id, kind >= 1 && kind <= 11);
        const bool dated = kind == 8 || kind == 9;
        for (u32 id : std::initializer_list<u32>{kStorePayIssue, 10u, kStorePayStartMonth, kStorePayStartYear}) StoreShowChild(f, id, dated);
        StoreShowChild(f, kStorePayWaiver, kind == 8);
        StoreShowChild(f, 17, kind == 8);
        StoreShowChild(f, kStorePayValue, kind == 13);
        if (kind == 13) {
            char text[4];
            std::snprintf(text, sizeof text, "%d", value);
            char16_t wide[4] = {};
            for (u32 i = 0; i < 3 && text[i]; ++i) wide[i] = char16_t(text[i]);
            if (const u32 line = StoreChild(f, kStorePayValue)) CtlTextSetText(line, TextChars(TextFormat(36099, {TextStr(7, wide)})));
        }
        if (const u32 focus = StoreChild(f, kind == 13 ? kStorePayName : kStorePayCard)) FrameSetFocus(focus);
        Validate();
        // Fields have appeared or gone, so the stack has to be laid out again.
        FrameQueueLayout(f);
    }

    bool Waived() const {
        const u32 box = StoreChild(frameId, kStorePayWaiver);
        return box && CtlBtnIsChecked(box);
    }

    bool Complete() const {
        const u32 f = frameId, kind = Kind();
        if (!kind) return false;
        // This kind has no fields to fill in, so selecting it is enough.
        if (kind == 13) return true;
        // Kinds 4 and 5 need a security code of four characters, the others three.
        const u32 code = kind == 4 || kind == 5 ? 4 : 3;
        if (!StoreFieldLength(f, kStorePayName) || !StoreFieldLength(f, kStorePayCard) ||
            StoreFieldLength(f, kStorePayCode) < code)
            return false;
        if (kind == 8 || kind == 9) {
            if (kind == 8 && Waived()) return true;
            const u32 ey = StoreDropListData(f, kStorePayExpiryYear, 0), sy = StoreDropListData(f, kStorePayStartYear, 0);
            const u32 em = StoreDropListData(f, kStorePayExpiryMonth, 0), sm = StoreDropListData(f, kStorePayStartMonth, 0);
            // The expiry must be later than the start, by month. Start 5/2021 with expiry 5/2021
            // fails, and expiry 6/2021 passes. In a later expiry year the months do not matter.
            return ey > sy || (ey == sy && sm < em);
        }
        if (kind == 12)
            return StoreFieldLength(f, kStorePayBankA) && StoreFieldLength(f, kStorePayBankB) &&
                   StoreFieldLength(f, kStorePayBankC);
        return true;
    }

    // Reports on every call, changed or not. The page filters out repeats in SetBits but still
    // needs them to restart its idle timer.
    void Validate() { FrameNotifyParent(frameId, STORE_NOTIFY_ACTION, Complete() ? 1 : 0, 0); }

    // Reads straight into the form's fields.
    void Fill(StoreOrderForm* o) {
        const u32 f = frameId;
        const u32 kind = Kind();
        o->paymentKind = kind;
        StoreFieldText(f, kStorePayCode, o->securityCode, std::size(o->securityCode));
        StoreFieldText(f, kStorePayName, o->cardholder, std::size(o->cardholder));
        StoreFieldText(f, kStorePayCard, o->cardNumber, std::size(o->cardNumber));
        if (kind == 8 || kind == 9) {
            char16_t issue[33] = {};
            StoreFieldText(f, kStorePayIssue, issue, 33);
            u32 number = 0;
            // Stops at the first character that is not a digit, which includes the terminator, so
            // an empty field gives 0. Leading zeros are lost: 07 becomes 7.
            for (u32 i = 0; issue[i] >= u'0' && issue[i] <= u'9'; ++i) number = number * 10 + u32(issue[i] - u'0');
            // Wipes the local copy of a secret field. A plain memset before the end of the scope
            // could be dropped as a dead store; explicit_bzero is not.
            explicit_bzero(issue, sizeof issue);
            o->issueNumber = number;
            // With the waiver set, the start date in the form is left as it came in.
            if (!(kind == 8 && Waived())) {
                o->startMonth = StoreDropListData(f, kStorePayStartMonth, 0);
                // The start year goes out with two digits, so 2017 becomes 17. The expiry text
                // below keeps the full year.
                o->startYear = StoreDropListData(f, kStorePayStartYear, 0) % 100;
            }
        }
        if (kind == 12) {
            StoreFieldText(f, kStorePayBankA, o->bankA, std::size(o->bankA));
            StoreFieldText(f, kStorePayBankB, o->bankB, std::size(o->bankB));
            StoreFieldText(f, kStorePayBankC, o->bankC, std::size(o->bankC));
        } else {
            char text[64];
            // Month 5 of 2027 becomes 05/2027, which takes seven characters and a terminator.
            std::snprintf(text, sizeof text, "%02u/%u", StoreDropListData(f, kStorePayExpiryMonth, 1),
                          StoreDropListData(f, kStorePayExpiryYear, 0));
            // Stops one short of the end of the field but writes no terminator, so the form has to
            // arrive zeroed.
            for (u32 i = 0; i + 1 < std::size(o->expiry) && text[i]; ++i) o->expiry[i] = char16_t(text[i]);
        }
    }

    // Entry i is the kind behind position i of the kinds list. Change the two together, as Clear
    // and BuildKinds do.
    std::vector<Offered> offered;
};

// ---- Billing panel ----

constexpr Field kBillFields[] = {
    {kStoreBillLine1, 34872, kStyleIme, 32},      {kStoreBillLine2, 1, kStyleIme, 32},
    {kStoreBillCity, 36095, kStyleIme, 28},       {kStoreBillOtherState, 40399, kStyleIme, 28},
    {kStoreBillRegion, 40399, kStyleIme, 28},     {kStoreBillPostal, 34887, 0, 12},
};

// Keeps no state of its own: the country and state codes are read from the lists whenever they are
// needed. Country US brings up the state list, state Ot under US adds the other-state field, and
// country Ot brings up the region field. Shown and Complete use the same tests, so a hidden field
// is not demanded.
class Billing final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        for (const Field& field : kBillFields) StoreCreateField(f, field.id, field.style, field.label, field.max);
        StoreCreateText(f, 6, 0, 40461, 0);
        StoreCreateText(f, 7, 0, 36097, 0);
        StoreCreateText(f, kStoreBillStateLabel, 0, 36096, 0);
        StoreFillCountryList(StoreCreateDropList(f, kStoreBillCountry));
        StoreFillStateList(StoreCreateDropList(f, kStoreBillState));
        // Follows the filling of the lists, because visibility depends on the codes selected in
        // them.
        Shown();
        Validate();
    }

    void OnFontsChanged(uintptr_t) override {
        const u32 f = frameId;
        // The choices are copied out before the lists are cleared, as a cleared list has no
        // selection to read. Three characters hold a two-letter code and its terminator. Refilling
        // fetches the names again, and the codes then find the same entries even if their
        // positions have changed.
        char16_t country[3], state[3];
        StrCopyW(country, StoreCountryListCode(StoreChild(f, kStoreBillCountry)), 3);
        StrCopyW(state, StoreStateListCode(StoreChild(f, kStoreBillState)), 3);
        if (const u32 list = StoreChild(f, kStoreBillCountry)) {
            FrameSendMessage(list, CTL_DROP_MSG_CLEAR, 0, 0);
            StoreFillCountryList(list);
            StoreCountryListSelect(list, country);
        }
        if (const u32 list = StoreChild(f, kStoreBillState)) {
            FrameSendMessage(list, CTL_DROP_MSG_CLEAR, 0, 0);
            StoreFillStateList(list);
            StoreStateListSelect(list, state);
        }
        Shown();
    }

    void OnEnable(uintptr_t) override { Shown(); }

    void OnSize(uintptr_t w) override {
        if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w))
            StoreStackLayout(frameId, {6u, 0u, 1u, 2u, 7u, 9u, 8u, 10u, 3u, 4u, 5u}, 0, 0, s->clientWidth);
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || (n->code != CTL_EDIT_NOTIFY_CHANGED && n->code != CTL_DROP_NOTIFY_SELECTED)) return;
        // Only these two lists affect which fields show, so other changes need no new layout.
        if (n->childId == kStoreBillCountry || n->childId == kStoreBillState) {
            Shown();
            FrameQueueLayout(frameId);
        }
        Validate();
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code == kBillingMsgFill) {
            if (auto* form = reinterpret_cast<StoreOrderForm*>(w)) Fill(form);
            return 0;
        }
        return FrameDefProc(info, w, l);
    }

private:
    const char16_t* Country() const { return StoreCountryListCode(StoreChild(frameId, kStoreBillCountry)); }
    const char16_t* State() const { return StoreStateListCode(StoreChild(frameId, kStoreBillState)); }
    bool Us() const { return StrCmpW(Country(), u"US") == 0; }
    bool OtherStateShown() const { return Us() && StrCmpW(State(), kOther) == 0; }
    bool RegionShown() const { return StrCmpW(Country(), kOther) == 0; }

    void Shown() {
        const u32 f = frameId;
        StoreShowChild(f, kStoreBillStateLabel, Us());
        StoreShowChild(f, kStoreBillState, Us());
        StoreShowChild(f, kStoreBillOtherState, OtherStateShown());
        StoreShowChild(f, kStoreBillRegion, RegionShown());
    }

    bool Complete() const {
        const u32 f = frameId;
        if (!StoreFieldLength(f, kStoreBillLine1) || !StoreFieldLength(f, kStoreBillCity) ||
            !StoreFieldLength(f, kStoreBillPostal))
            return false;
        if (OtherStateShown() && !StoreFieldLength(f, kStoreBillOtherState)) return false;
        // Country Ot has a code of its own and would pass the last test, so the region text is
        // demanded here first.
        if (RegionShown()) return StoreFieldLength(f, kStoreBillRegion) != 0;
        return StrCmpW(Country(), kNoCountry) != 0;
    }

    void Validate() { FrameNotifyParent(frameId, STORE_NOTIFY_ACTION, Complete() ? 1 : 0, 0); }

    void Fill(StoreOrderForm* o) {
        const u32 f = frameId;
        StoreFieldText(f, kStoreBillLine1, o->street, std::size(o->street));
        if (StoreFieldLength(f, kStoreBillLine2)) {
            const u32 used = StrLenW(o->street);
            // Joins the two address lines with a line feed. If the first line has 9 characters,
            // the line feed goes to index 9 and the second line starts at 10, with the size less
            // 10 left for it. The test makes sure of room for the line feed, one character and the
            // terminator; otherwise the second line is left out.
            if (used + 2 < std::size(o->street)) {
                o->street[used] = 10;
                StoreFieldText(f, kStoreBillLine2, o->street + used + 1, u32(std::size(o->street)) - used - 1);
            }
        }
        StoreFieldText(f, kStoreBillCity, o->city, std::size(o->city));
        // Outside US the state list is hidden and its selection means nothing, so the fixed code
        // is sent in its place.
        Copy(o->stateCode, Us() ? State() : kOther);
        if (OtherStateShown()) StoreFieldText(f, kStoreBillOtherState, o->otherState, std::size(o->otherState));
        Copy(o->country, Country());
        if (RegionShown()) StoreFieldText(f, kStoreBillRegion, o->region, std::size(o->region));
        StoreFieldText(f, kStoreBillPostal, o->postalCode, std::size(o->postalCode));
    }
};

// ---- Totals ----

struct TotalsRow {
    // label and value are child ids, and offset is where the row's float amount lies in the price
    // reply. A row without always set shows only for an amount above zero.
    u32 label, value, offset;
    bool always;
};
// The table order is the order on screen from top to bottom, which differs from the order of the
// child ids.
constexpr TotalsRow kTotalsRows[5] = {
    {7, 2, 16, true}, {6, 1, 20, false}, {5, 0, 24, false}, {8, 3, 28, false}, {9, 4, 32, true},
};
// Indexed by label child id minus 5: child 7, the label of the top row, takes entry 2, text 34880.
constexpr u32 kTotalsLabels[5] = {34893, 34885, 34880, 34883, 34881};

// Used on both the checkout page and the confirm page. The amounts live in the value children, and
// a label's visibility tells the layout and the measuring whether its row counts.
class Totals final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        for (u32 i = 0; i < 5; ++i) {
            const StorePriceRecord zero{};
            FrameCreate(f, 768, i, StorePriceTextProc, uintptr_t(&zero), nullptr);
        }
        for (u32 i = 0; i < 5; ++i) StoreCreateText(f, 5 + i, 8960, kTotalsLabels[i], 0);
    }

    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        const u32 f = frameId;
        const float h = FrameGetTextHeight(f) / 2;
        float column = 0;
        // The first pass finds the widest amount, hidden ones included, so that all values share
        // one column on the right. With a client width of 300, a column of 60 and h of 8, labels
        // get 232 and values start at 240. Hidden rows are skipped in the second pass, so the rows
        // below move up.
        for (const TotalsRow& row : kTotalsRows)
            if (const u32 v = StoreChild(f, row.value)) column = std::max(column, FrameMeasure(v, {0, 0}).w);
        float y = 0;
        for (const TotalsRow& row : kTotalsRows) {
            const u32 label = StoreChild(f, row.label), value = StoreChild(f, row.value);
            if (!label || !value || !FrameIsVisible(label)) continue;
            const float labelWidth = std::max(0.0f, s->clientWidth - column - h);
            const FrSizeF lm = FrameMeasure(label, {labelWidth, 0}), vm = FrameMeasure(value, {column, 0});
            const float rowHeight = std::max(lm.h, vm.h);
            FrameSetRect(label, {0, y}, {labelWidth, rowHeight});
            FrameSetRect(value, {s->clientWidth - column, y}, {column, rowHeight});
            y += rowHeight + h;
        }
    }

    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        const u32 f = frameId;
        const float h = FrameGetTextHeight(f) / 2;
        // One h above the rows and one after each: two rows 16 high with h of 8 give 8 + 24 + 24 =
        // 56.
        float width = 0, height = h;
        for (const TotalsRow& row : kTotalsRows) {
            const u32 label = StoreChild(f, row.label), value = StoreChild(f, row.value);
            if (!label || !value || !FrameIsVisible(label)) continue;
            const FrSizeF lm = FrameMeasure(label, {0, 0}), vm = FrameMeasure(value, {0, 0});
            width = std::max(width, lm.w + vm.w);
            height += std::max(lm.h, vm.h) + h;
        }
        *m->out = {width + 3 * h, height};
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != kMsgPriceReply) return FrameDefProc(info, w, l);
        if (const u8* reply = reinterpret_cast<const u8*>(w)) Fill(reply);
        return 0;
    }

private:
    void Fill(const u8* reply) {
        const u32 f = frameId;
        // Clamped because it indexes prices below. The confirm page passes its reply on without
        // the check that the checkout page makes with PriceReplyUsable.
        const u32 currency = std::min(LeGet32(reply + kStorePriceReplyCurrency), kStoreCurrencyCount - 1);
        for (const TotalsRow& row : kTotalsRows) {
            float amount;
            // memcpy reads the float out of the byte block without alignment or aliasing trouble.
            std::memcpy(&amount, reply + row.offset, 4);
            // An amount that is negative or not a number fails the comparison, so an optional row
            // is hidden and its record set to 0.
            const bool shown = row.always || amount > 0;
            StorePriceRecord record{};
            record.currency = currency;
            record.prices[currency] = shown ? amount : 0;
            if (const u32 v = StoreChild(f, row.value)) FrameSendMessage(v, kStorePriceSet, uintptr_t(&record), 0);
            StoreShowChild(f, row.value, shown);
            StoreShowChild(f, row.label, shown);
        }
        FrameQueueLayout(f);
    }
};

// ---- Confirm ----

class Confirm final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        // Created with text id 0; the real line is set when a price reply arrives.
        StoreCreateText(f, 2, 0, 0, 0);
        FrameCreate(f, 0, 3, StoreTotalsProc, 0, nullptr);
        for (u32 i = 0; i < 2; ++i) {
            const u32 button = FrameCreate(f, 0, i, CtlBtnProc, 0, nullptr);
            FramePushHandler(button, UiCtlBtnProc, 0);
            CtlBtnSetText(button, TextChars(TextGet(i == 0 ? 38394 : 38393)));
        }
    }

    void OnSize(uintptr_t w) override {
        if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w)) StoreStackLayout(frameId, {2u, 3u, 0u, 1u}, 10, 10, s->clientWidth - 20);
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        // Only the buttons, children 0 and 1, pass. Button 0 is reported as a choice and button 1
        // as an action.
        if (!n || n->code != CTL_BTN_NOTIFY_ACTIVATED || n->childId > 1) return;
        StorePlayClick();
        FrameNotifyParent(frameId, n->childId == 0 ? STORE_NOTIFY_CHOICE : STORE_NOTIFY_ACTION, 0, 0);
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != kMsgPriceReply) return FrameDefProc(info, w, l);
        const u8* reply = reinterpret_cast<const u8*>(w);
        if (!reply) return 0;
        char number[21];
        // Takes the signed number at byte 12 of the reply for the text line; the same reply then
        // goes unchanged to the totals child. At most 11 characters are needed, so the buffers
        // have room to spare.
        std::snprintf(number, sizeof number, "%d", s32(LeGet32(reply + 12)));
        char16_t wide[21] = {};
        for (u32 i = 0; i < 20 && number[i]; ++i) wide[i] = char16_t(number[i]);
        if (const u32 text = StoreChild(frameId, 2)) CtlTextSetText(text, TextChars(TextFormat(34894, {TextStr(7, wide)})));
        if (const u32 totals = StoreChild(frameId, 3)) FrameSendMessage(totals, kMsgPriceReply, w, 0);
        return 0;
    }
};

// ---- Country and state lists ----

const char16_t* CountryCode(u32 value) {
    // The item data of a country is its index plus one, which keeps 0 free for no choice. Data 5
    // therefore asks for the code at index 4. A null code becomes an empty text, so callers can
    // compare without a test.
    if (value == 0) return kNoCountry;
    const char16_t* code = ConstCountryGetCode(value - 1);
    return code ? code : u"";
}

const char16_t* StateCode(u32 value) {
    // State data is the plain index, without the shift that countries use, as the state list gets
    // no entry for no choice.
    const char16_t* code = ConstStateGetCode(value);
    return code ? code : u"";
}

// Compare function of the country list: a and b are the entry names, va and vb their item data,
// turned back into codes for the ordering.
u32 CountryAfter(const char16_t* a, u32 va, const char16_t* b, u32 vb) {
    return StoreCountryOrder(a, CountryCode(va), b, CountryCode(vb));
}

u32 StateAfter(const char16_t* a, u32 va, const char16_t* b, u32 vb) {
    return StoreCountryOrder(a, StateCode(va), b, StateCode(vb));
}

}  // namespace IStoreCheckout

using namespace IStoreCheckout;

// Also the key by which StoreCheckoutReadiness finds the page object, so a checkout page has to be
// created with this procedure.
u32 StoreCheckoutProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<Checkout>::Proc(info, w, l);
}

u32 StoreConfirmProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<Confirm>::Proc(info, w, l);
}

u32 StorePaymentPanelProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<Payment>::Proc(info, w, l);
}

u32 StoreBillingPanelProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<Billing>::Proc(info, w, l);
}

u32 StoreTotalsProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<Totals>::Proc(info, w, l);
}

u32 StoreCountryOrder(const char16_t* nameA, const char16_t* codeA, const char16_t* nameB, const char16_t* codeB) {
    return ActCrCountryAfter(nameA, codeA, nameB, codeB);
}

void StoreFillCountryList(u32 list) {
    if (!list) return;
    CtlDropListAddItem(list, TextChars(TextGet(79)), 0);
    // Countries without a code are left out, and sorting moves entries about. The list position is
    // thus no guide to the country, and the item data carries the index instead.
    for (u32 i = 0; i < kConstCountryCount; ++i)
        if (ConstCountryGetCode(i)) CtlDropListAddItem(list, TextChars(ConstCountryGetName(i)), i + 1);
    FrameSendMessage(list, CTL_DROP_MSG_SET_COMPARE, uintptr_t(&CountryAfter), 0);
    // Selects by data, not by position, because the compare function decides where the entry for
    // no choice ends up.
    StoreDropListSelectData(list, 0);
}

void StoreFillStateList(u32 list) {
    if (!list) return;
    for (u32 i = 0; i < kConstStateCount; ++i) CtlDropListAddItem(list, TextChars(ConstStateGetName(i)), i);
    FrameSendMessage(list, CTL_DROP_MSG_SET_COMPARE, uintptr_t(&StateAfter), 0);
    // Selects the second entry in list order; a list with fewer than two entries is left as it is.
    if (CtlDropListGetCount(list) > 1) FrameSendMessage(list, CTL_DROP_MSG_SET_SELECTION, 1, 0);
}

const char16_t* StoreCountryListCode(u32 list) {
    // A missing list counts as one without a selection, so callers can pass the result of
    // StoreChild unchecked.
    const s32 at = list ? CtlDropListGetSelection(list) : -1;
    return at < 0 ? kNoCountry : CountryCode(CtlDropListGetItemData(list, at));
}

const char16_t* StoreStateListCode(u32 list) {
    const s32 at = list ? CtlDropListGetSelection(list) : -1;
    return at < 0 ? kNoCountry : StateCode(CtlDropListGetItemData(list, at));
}

bool StoreCountryListSelect(u32 list, const char16_t* code) {
    // The inverse of CountryCode: a match at index 4 selects item data 5. A code that matches no
    // country, such as the one for no choice, falls through to entry 0.
    for (u32 i = 0; i < kConstCountryCount; ++i)
        if (const char16_t* c = ConstCountryGetCode(i); c && StrCmpW(c, code) == 0) return StoreDropListSelectData(list, i + 1);
    return StoreDropListSelectData(list, 0);
}

bool StoreStateListSelect(u32 list, const char16_t* code) {
    for (u32 i = 0; i < kConstStateCount; ++i)
        if (StrCmpW(ConstStateGetCode(i), code) == 0) return StoreDropListSelectData(list, i);
    // Falls back to the same entry StoreFillStateList starts with, and returns false because the
    // code was not found.
    if (list && CtlDropListGetCount(list) > 1) FrameSendMessage(list, CTL_DROP_MSG_SET_SELECTION, 1, 0);
    return false;
}

u32 StoreCheckoutReadiness(u32 page) {
    const Checkout* c = UiCtlInstanceOf<Checkout>(page, StoreCheckoutProc);
    // A frame that holds no checkout page gives 0, which reads as nothing ready.
    return c ? c->readiness : 0;
}
