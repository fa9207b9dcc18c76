/*
 * Runs paying by phone: a page with two tiles, one for each way to pay, and two panels that slide
 * in. Choosing a way sends a query, disables the page and shows a waiting text; the posted reply
 * ends the waiting, fills the panel of the chosen way and brings it to the middle. The panel hands
 * the entered number up to the page, which sends the order, and the order-done message clears the
 * form again. The way number links it all: it picks the tile, the panel, the reply text and the
 * web pages.
 */
#include "ui/store/StorePhone.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <tuple>

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "const/ConstStore.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlImg.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "net/gc/GcStore.h"
#include "net/gc/NetSettings.h"
#include "platform/system/OsUrl.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiCtlSmall.h"
#include "ui/store/Store.h"
#include "ui/store/StoreCtl.h"
#include "ui/store/StoreShopCart.h"
#include "ui/store/StoreStates.h"

namespace IStorePhone {

// Passed to StoreRequestAllowed, which has to agree before the query or the order is sent.
constexpr u32 kMsgQuery = 0x34, kMsgOrder = 0x33;
constexpr u32 kEventDetails = kGcStoreEventPhoneQuery;
// One past the two real ways, so comparing it with 0 or 1 matches no tile or panel.
constexpr u32 kNoWay = 2;
constexpr u32 kWayQuery = 0x7FFF0030, kCountryQuery = 0x7FFF0031;
constexpr u32 kDetails = 65;  // panel: a PhoneDetails record
// The highest product code the page may put into an order; asserted before sending.
constexpr u32 kMaxPhoneProduct = 77;

void (*s_openHook)(const char*) = nullptr;
bool s_hostLogged = false;

// The reply's texts, bounded to their fields, without control characters.
struct PhoneDetails {
    u32 result, value;
    // Each array has one unit more than ReadDetails reads for it (2, 20 and 16), which leaves room
    // for the closing zero.
    char16_t country[3];
    char16_t way1[21];
    char16_t way0[17];
};

// out needs units + 1 places. Reading stops at the first zero or after units characters, and
// control characters are dropped, not replaced: the units 'A', 9, 'B', 0 give "AB".
void ReadText(const u8* at, u32 units, char16_t* out) {
    u32 n = 0;
    for (u32 i = 0; i < units; ++i) {
        const char16_t c = char16_t(LeGet16(at + 2 * i));
        if (!c) break;
        if (c < 0x20 || c == 0x7F) continue;
        out[n++] = c;
    }
    out[n] = 0;
}

// Reads up to byte 92 without a length of its own, so the caller must have checked the size first,
// as Page::OnPosted does. The texts lie at 12 (4 bytes), 20 (40 bytes) and 60 (32 bytes); bytes 8
// to 11 and 16 to 19 are not used.
PhoneDetails ReadDetails(const u8* b) {
    PhoneDetails d{};
    d.result = LeGet32(b);
    d.value = LeGet32(b + 4);
    ReadText(b + 12, 2, d.country);
    ReadText(b + 20, 20, d.way1);
    ReadText(b + 60, 16, d.way0);
    return d;
}

// ---- Tile ----

class Tile final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t w) override {
        way = w ? u32(*reinterpret_cast<const uintptr_t*>(w)) : 0;
        const u32 f = frameId;
        FrameCreate(f, 0, 0, CtlImgProc, 0, nullptr);
        StoreCreateText(f, 1, 0, way == 0 ? 71949 : 71950, 0);
        FrameCreate(f, 0, 2, StorePriceTextProc, 0, nullptr);
        FramePushHandler(f, StorePanelProc, 0);
        FramePushHandler(f, StoreHoverHighlightProc, 0);
        FrameSetMouseFlags(f, FR_MOUSE_LEFT | FR_MOUSE_HOVER, 0);
    }
    void OnMouseUp(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
        if (!m || m->button != 0) return;
        FrameNotifyParent(frameId, kStorePhoneTileNotifyChosen, way, 0);
        if (!FrameIsValid(frameId)) return;
        FrameClearContent(frameId);
        StorePlayClick();
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        const u32 f = frameId;
        if (const u32 c = StoreChild(f, 0)) FrameSetRect(c, {0, 0}, {128, 128});
        if (const u32 c = StoreChild(f, 1)) FrameSetRect(c, {0, 130}, {128, 20});
        if (const u32 c = StoreChild(f, 2)) FrameSetRect(c, {0, 150}, {128, 20});
    }
    // 170 is the bottom of the price line placed in OnSize, 150 + 20. Page::Place counts on the
    // same 128 by 170 when it centres the tiles.
    void OnMeasure(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w); m && m->out) *m->out = {128, 170};
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        // The price record belongs to the sender, which keeps it on its stack during the message;
        // the tile just hands the pointer to its price child.
        if (info->code == kStorePhoneTilePrice) {
            if (const u32 price = StoreChild(frameId, 2)) FrameSendMessage(price, kStorePriceSet, w, 0);
            return 0;
        }
        return FrameDefProc(info, w, l);
    }
    u32 way = 0;
};

// ---- Panel ----

class Panel final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t w) override {
        way = w ? u32(*reinterpret_cast<const uintptr_t*>(w)) : 0;
        const u32 f = frameId;
        const u32 pay = FrameCreate(f, 0, kStorePhonePay, CtlBtnProc, 0, nullptr);
        FramePushHandler(pay, UiCtlBtnProc, 0);
        CtlBtnSetText(pay, TextChars(TextGet(31)));
        for (u32 id = 1; id <= 5; ++id) FrameCreate(f, 0, id, CtlImgProc, 0, nullptr);
        const u32 number = FrameCreate(f, 0x200000, kStorePhoneNumber, UiCtlEditProc, 0, nullptr);
        FramePushHandler(number, StoreCharFilterProc, 0);
        CtlEditSetMaxLength(number, 18);
        FrameCreate(f, 0, 7, StorePriceTextProc, 0, nullptr);
        StoreCreateText(f, 8, 0, 0, 0);
        StoreCreateText(f, kStorePhoneDetails, 0, 0, 0);
        for (const auto& [id, text] : {std::pair<u32, u32>{kStorePhoneInstructions, 63256}, {kStorePhonePrivacy, 63437},
                                      {kStorePhoneSupport, 68152}, {kStorePhoneTerms, 63436}}) {
            const u32 link = FrameCreate(f, 0, id, CtlTextMlProc, 0, nullptr);
            CtlTextMlSetText(link, TextChars(TextGet(text)));
        }
        StoreCreateText(f, 11, 0, 78153, 0);
        StoreCreateText(f, 12, 0, 63046, 0);
        FramePushHandler(f, StorePanelProc, 0);
        FrameRegisterNotify(f, STORE_MSG_ORDER_DONE);
        // Comes after the children exist, because it sets the states of the pay button and the
        // number field.
        Reset();
    }
    // Empties the field so that the phone number does not outlive the panel in the edit control.
    void OnDetach() override { StoreFieldSet(frameId, kStorePhoneNumber, u""); }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        const u32 f = frameId;
        switch (n->childId) {
            case kStorePhoneNumber:
                // The pay button follows the field: it is enabled while at least one character is
                // entered.
                if (n->code == CTL_EDIT_NOTIFY_CHANGED)
                    if (const u32 e = StoreChild(f, kStorePhoneNumber)) StoreEnableChild(f, kStorePhonePay, CtlEditGetTextLength(e) > 0);
                break;
            case kStorePhonePay:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) Pay();
                break;
            case kStorePhoneInstructions:
                if (n->code == CTL_TEXT_ML_NOTIFY_LINK) Instructions();
                break;
            case kStorePhonePrivacy:
            case kStorePhoneSupport:
            case kStorePhoneTerms:
                if (n->code == CTL_TEXT_ML_NOTIFY_LINK) {
                    // The numbers are indexes into kPaths: 0 terms, 1 privacy, 2 support.
                    Open(n->childId == kStorePhoneTerms ? 0 : n->childId == kStorePhonePrivacy ? 1 : 2);
                    StorePlayClick();
                }
                break;
            // Child 17 is the dialog built by Instructions. It is faded out but kept, so the next
            // opening finds it again.
            case 17:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) {
                    StorePlayClick();
                    if (const u32 d = StoreChild(f, 17)) FrameFade(d, 1, 0, 0.25f, 0);
                }
                break;
            default: break;
        }
    }
    // Page::Place uses the same 575 by 406 to centre the panels.
    void OnMeasure(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w); m && m->out) *m->out = {575, 406};
    }
    // Stacks the children in the order of the list, not of their ids, and skips missing or hidden
    // ones so that they leave no gap. Each gets at least 16 in height and 4 below it: a child
    // measuring 12 at y 10 takes 16, and the next one starts at 30.
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        const u32 f = frameId;
        float y = 10;
        for (u32 id : {8u, 7u, 9u, 11u, 6u, 0u, 10u, 12u, 13u, 14u, 15u}) {
            const u32 c = StoreChild(f, id);
            if (!c || !FrameIsVisible(c)) continue;
            const FrSizeF m = FrameMeasure(c, {s->clientWidth - 20, 0});
            FrameSetRect(c, {10, y}, {s->clientWidth - 20, std::max(m.h, 16.0f)});
            y += std::max(m.h, 16.0f) + 4;
        }
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        const u32 f = frameId;
        switch (info->code) {
            case kStorePhonePanelReset:
            case STORE_MSG_ORDER_DONE: Reset(); return 0;
            case kDetails:
                if (const auto* d = reinterpret_cast<const PhoneDetails*>(w)) Details(*d);
                return 0;
            case kStorePhonePanelPrice:
                if (const auto* r = reinterpret_cast<const StorePriceRecord*>(w)) {
                    if (const u32 price = StoreChild(f, 7)) FrameSendMessage(price, kStorePriceSet, uintptr_t(r), 0);
                    const StoreCart* cart = StoreGetCart();
                    const u32 entry = cart ? StoreCartGetPhoneProduct(cart) : kStoreNoEntry;
                    // The name is replaced just for a product inside the catalogue; otherwise the
                    // old text stays.
                    if (entry < kStoreEntryCount)
                        if (const u32 name = StoreChild(f, 8)) CtlTextSetText(name, TextChars(TextGet(ConstStoreGet(entry)->name)));
                }
                return 0;
            case kCountryQuery: return country;
            default: return FrameDefProc(info, w, l);
        }
    }

private:
    // Undoes the lock that Pay puts on the form. The pay button stays disabled until a number is
    // typed.
    void Reset() {
        const u32 f = frameId;
        StoreEnableChild(f, kStorePhonePay, false);
        StoreEnableChild(f, kStorePhoneNumber, true);
        StoreFieldSet(f, kStorePhoneNumber, u"");
    }

    void Details(const PhoneDetails& d) {
        const u32 f = frameId;
        if (std::u16string_view(d.country) == u"GB") country = 0;
        else if (std::u16string_view(d.country) == u"DE") country = 1;
        // Kept in a member because the instructions dialog formats it later, when the link is
        // clicked.
        text = way == 1 ? d.way1 : d.way0;
        if (const u32 t = StoreChild(f, kStorePhoneDetails))
            CtlTextSetText(t, TextChars(TextFormat(way == 1 ? 77599 : 63045, {TextStr(7, text.c_str())})));
        StoreShowChild(f, kStorePhoneInstructions, way == 0);
        // Picture 4 belongs to way 0 with country "GB"; the instructions link above needs just way
        // 0.
        StoreShowChild(f, 4, way == 0 && country == 0);
    }

    void Pay() {
        const u32 f = frameId;
        FrameBroadcast(STORE_MSG_BUSY, 0, 0);
        // Listeners of the broadcast may have destroyed the panel. The frame id was copied first,
        // so this test does not touch the object.
        if (!FrameIsValid(f)) return;
        StoreEnableChild(f, kStorePhonePay, false);
        StoreEnableChild(f, kStorePhoneNumber, false);
        char16_t number[18] = {};
        StoreFieldText(f, kStorePhoneNumber, number, 18);
        // The number is passed as a pointer into this stack buffer, so the page has to use it
        // before the call returns.
        FrameNotifyParent(f, kStorePhonePanelNotifyNumber, uintptr_t(number), 0);
        // explicit_bzero is not optimised away as a plain memset before the return could be, so
        // the number is really wiped from the stack.
        explicit_bzero(number, sizeof number);
    }

    // The dialog is built at the first click and used again later; each opening just renews the
    // caption with the text of the latest reply. Its children use 1 to 6 for pictures, 7 for the
    // caption, 8 to 12 for the fixed texts and 14 for the button, so the ids do not collide.
    void Instructions() {
        const u32 f = frameId;
        StorePlayClick();
        u32 dialog = StoreChild(f, 17);
        if (!dialog) {
            dialog = FrameCreate(f, 0, 17, [](const FrMsgInfo* i, uintptr_t w, uintptr_t l) { return FrameDefProc(i, w, l); },
                                 0, nullptr);
            FramePushHandler(dialog, UiCtlDlgProc, 0);
            FrameSetLayer(dialog, 2);
            StoreCreateText(dialog, 7, 0, 0, 0);
            static constexpr u32 kCaptions[5] = {63426, 63427, 63433, 63434, 63435};
            for (u32 i = 0; i < 5; ++i) StoreCreateText(dialog, 8 + i, 0, kCaptions[i], 0);
            for (u32 i = 0; i < 6; ++i) FrameCreate(dialog, 0, 1 + i, CtlImgProc, 0, nullptr);
            const u32 close = FrameCreate(dialog, 0, 14, CtlBtnProc, 0, nullptr);
            FramePushHandler(close, UiCtlBtnProc, 0);
            CtlBtnSetText(close, TextChars(TextGet(40)));
        }
        if (const u32 caption = StoreChild(dialog, 7)) CtlTextSetText(caption, TextChars(TextFormat(63377, {TextStr(7, text.c_str())})));
        FrameFade(dialog, 0, 1, 0.25f, 0);
    }

    void Open(u32 table) {
        const StoreCart* cart = StoreGetCart();
        const u32 index = StorePhoneUrlIndex(cart ? StoreCartGetPhoneProduct(cart) : kStoreNoEntry);
        // The "DE" pages take precedence over the way; otherwise the group equals the way.
        const u32 group = country == 1 ? 2 : way == 1 ? 1 : 0;
        char address[256];
        if (!StorePhoneAddress(table, group, index, address, sizeof address)) return;
        // A test hook replaces opening the address, it does not just watch it.
        if (s_openHook) s_openHook(address);
        else OsUrlOpen(address);
    }

    // country is 0 for "GB" and 1 for "DE"; it starts at 2, which stands for neither.
    u32 way = 0, country = 2;
    std::u16string text;
};

// ---- Page ----

class Page final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        for (u32 i = 0; i < 2; ++i) FrameCreate(f, 0, kStorePhoneTile0 + i, StorePhoneTileProc, i, nullptr);
        for (u32 i = 0; i < 2; ++i) FrameCreate(f, 0, kStorePhonePanel0 + i, StorePhonePanelProc, i, nullptr);
        for (u32 code : {u32(FrMsgDraw), u32(FrMsgPosted), u32(STORE_MSG_PAY_BY_PHONE)}) FrameRegisterNotify(f, code);
        // The slots first take their targets as positions, so the panels begin out of sight below
        // the page. The tiles are then lifted to y -100, from where OnDraw lets them slide down
        // into place.
        Place(false);
        for (Slot& s : slots) s.position[0] = s.target[0], s.position[1] = s.target[1];
        slots[0].position[0] = 0.33f * Size().w, slots[0].position[1] = -100;
        slots[1].position[0] = 0.66f * Size().w, slots[1].position[1] = -100;
        if (const StoreCart* cart = StoreGetCart()) Apply(StoreCartGetPhoneProduct(cart));
    }

    // Moves both tiles and both panels a step towards their targets, scaled by the seconds since
    // the last draw. The velocity is kept between calls, so a target that changes midway bends the
    // movement instead of restarting it.
    void OnDraw(uintptr_t w) override {
        const auto* d = reinterpret_cast<const FrDrawMsg*>(w);
        if (!d) return;
        for (u32 i = 0; i < 4; ++i) {
            Slot& s = slots[i];
            for (u32 k = 0; k < 2; ++k) s.position[k] = StoreSmoothStep(s.position[k], s.target[k], &s.velocity[k], 0.25f, d->seconds);
            if (const u32 c = StoreChild(frameId, i)) FrameMove(c, {s.position[0], s.position[1]});
        }
    }

    // The page stays disabled while it waits for the details, whatever the
    // store frame's refresh says.
    void OnEnable(uintptr_t) override {
        // Testing for the enabled state first ends the matter at once if the disabling itself
        // calls this method again.
        if (StoreChild(frameId, kStorePhoneWait) && FrameIsEnabled(frameId)) FrameEnable(frameId, 0);
    }

    void OnPosted(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrPostedMsg*>(w);
        if (!m || m->code != kEventDetails) return;
        const u32 f = frameId;
        // The waiting text must go before the page is enabled, since OnEnable disables the page
        // again while that child exists. Both happen before the reply is checked, so a bad reply
        // also unlocks the page.
        if (const u32 wait = StoreChild(f, kStorePhoneWait)) FrameDestroy(wait);
        FrameEnable(f, 1);
        // A reply after the store left the page only ends the waiting.
        const u32 store = FrameGetParent(f);
        // The state is tested just under a real store frame; with another parent the reply is
        // handled as usual.
        if (store && FrameHasHandler(store, StoreFrameProc) && StoreGetState(store) != STORE_STATE_PHONE_PAY) return;
        const u8* data = static_cast<const u8*>(m->data);
        // The length is tested before the value is read from it. A wrong length or a value above 3
        // is logged and reported to the parent as kStoreResultBadReply.
        if (!data || m->length != kStorePhoneReplyBytes || LeGet32(data + 4) > 3) {
            LogPrintA(2, "Store: event %u refused (%s %u)", kEventDetails, data && m->length == kStorePhoneReplyBytes ? "value" : "length",
                      data && m->length == kStorePhoneReplyBytes ? LeGet32(data + 4) : m->length);
            FrameNotifyParent(f, STORE_NOTIFY_ACTION, kStoreResultBadReply, 0);
            return;
        }
        const PhoneDetails d = ReadDetails(data);
        // Any result but 0 is passed up as it came and no panel is shown.
        if (d.result != 0) {
            FrameNotifyParent(f, STORE_NOTIFY_ACTION, d.result, 0);
            return;
        }
        // Apply may have reset the way while the reply was under way. With kNoWay there is no
        // panel, and 2 + way would index past the four slots.
        if (way > 1) return;
        Place(true);
        const u32 panel = StoreChild(f, kStorePhonePanel0 + way);
        const FrSizeF size = Size();
        // Place has just set the target in the middle; starting at -1500 with x already right
        // makes the panel drop straight down from above.
        slots[2 + way].position[1] = -1500;
        slots[2 + way].position[0] = (size.w - 575) / 2;
        if (panel) {
            // The form is cleared first, so a number entered for an earlier choice does not stay
            // beside the new details.
            FrameSendMessage(panel, kStorePhonePanelReset, 0, 0);
            FrameSendMessage(panel, kDetails, uintptr_t(&d), 0);
        }
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        // The child ids of the tiles are the way numbers, so the id goes straight to Choose. A
        // tile can also ask whether it is the chosen one; the answer is written through its
        // pointer.
        if (n->childId <= kStorePhoneTile1) {
            if (n->code == kStorePhoneTileNotifyChosen) Choose(n->childId);
            else if (n->code == kStorePhoneTileNotifyAskChosen && n->wparam) *reinterpret_cast<u32*>(n->wparam) = n->childId == way ? 1 : 0;
        } else if (n->childId <= kStorePhonePanel1 && n->code == kStorePhonePanelNotifyNumber && n->wparam) {
            const StoreCart* cart = StoreGetCart();
            // Without a cart the code is 0. The server's flag is the reverse of the way, 1 for way
            // 0 and 0 for way 1, the same as in the query sent by Choose.
            const u32 code = cart ? StorePhoneProductCode(cart) : 0;
            KV_ASSERTM(code <= kMaxPhoneProduct, "StorePhone: phone product code");
            const u32 panelWay = n->childId - kStorePhonePanel0;
            if (StoreRequestAllowed(kMsgOrder))
                GcStorePhoneOrder(code, panelWay == 0 ? 1 : 0, 1, reinterpret_cast<const char16_t*>(n->wparam));
        }
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case STORE_MSG_PAY_BY_PHONE: Apply(u32(w)); return 0;
            case kWayQuery: return way;
            default: return FrameDefProc(info, w, l);
        }
    }

private:
    // Index 0 is x and index 1 is y in each array.
    struct Slot {
        float position[2] = {}, velocity[2] = {}, target[2] = {};
    };

    FrSizeF Size() const {
        FrPointF at;
        FrSizeF size, parent;
        FrameGetGeometry(frameId, &at, &size, &parent, nullptr);
        return size;
    }

    // Sets targets and leaves the movement to OnDraw. With details, way must be set already, since
    // it decides which panel goes to the middle. On a 1000 by 600 page the tiles then go to x 10
    // at y 113 and 311, the chosen panel to (212.5, 97) and the other one to y 1006, below the
    // edge. Without details the tiles stand at x 266 and 596, y 215, and both panels are below.
    void Place(bool details) {
        const FrSizeF s = Size();
        const float W = s.w, H = s.h, tw = 128, th = 170, pw = 575, ph = 406;
        if (details) {
            slots[0].target[0] = 10, slots[0].target[1] = 0.33f * H - th / 2;
            slots[1].target[0] = 10, slots[1].target[1] = 0.66f * H - th / 2;
            for (u32 i = 0; i < 2; ++i) {
                Slot& p = slots[2 + i];
                p.target[0] = (W - pw) / 2;
                p.target[1] = i == way ? (H - ph) / 2 : H + ph;
            }
            return;
        }
        slots[0].target[0] = 0.33f * W - tw / 2, slots[0].target[1] = H / 2 - th / 2;
        slots[1].target[0] = 0.66f * W - tw / 2, slots[1].target[1] = H / 2 - th / 2;
        for (u32 i = 2; i < 4; ++i) slots[i].target[0] = (W - pw) / 2, slots[i].target[1] = H + ph;
    }

    // Starts the page over for a product: no way chosen, tiles in the middle, fresh prices.
    // Without a cart, or for a product outside the catalogue, the page stays as it is.
    void Apply(u32 product) {
        const u32 f = frameId;
        StoreCart* cart = StoreGetCart();
        if (!cart || product >= kStoreEntryCount) return;
        const bool both = StoreHasPhonePrice(cart, product);
        // Cleared first because Choose returns early for the way already set; this makes Choose(1)
        // below ask the server again.
        way = kNoWay;
        Place(false);
        // Without both ways there is nothing to pick, so way 1 is chosen at once and the tiles are
        // hidden.
        if (!both) Choose(1);
        for (u32 i = 0; i < 2; ++i) StoreShowChild(f, kStorePhoneTile0 + i, both);
        StorePriceRecord way0{}, way1{};
        way0.currency = way1.currency = cart->currency;
        StorePhonePrices3(cart, way0.prices);
        StorePhonePrices2(cart, way1.prices);
        // A tile and the panel of the same way get the same record, so the price is equal in both
        // places.
        for (const auto& [id, code, record] : {std::tuple<u32, u32, const StorePriceRecord*>{kStorePhoneTile0, kStorePhoneTilePrice, &way0},
                                              {kStorePhonePanel0, kStorePhonePanelPrice, &way0}, {kStorePhoneTile1, kStorePhoneTilePrice, &way1},
                                              {kStorePhonePanel1, kStorePhonePanelPrice, &way1}})
            if (const u32 c = StoreChild(f, id)) FrameSendMessage(c, code, uintptr_t(record), 0);
    }

    void Choose(u32 a) {
        // Clicking the chosen tile again sends no second query.
        if (a == way) return;
        way = a;
        if (a == kNoWay) {
            Place(false);
            return;
        }
        const StoreCart* cart = StoreGetCart();
        const u32 f = frameId;
        if (StoreRequestAllowed(kMsgQuery)) GcStorePhoneQuery(cart ? StorePhoneProductCode(cart) : 0, a == 0 ? 1 : 0);
        // The page stays disabled until OnPosted gets the reply; together with the waiting text
        // this keeps the user from choosing again meanwhile.
        FrameEnable(f, 0);
        // Replaces an older waiting text, so there is at most one child with this id.
        if (const u32 old = StoreChild(f, kStorePhoneWait)) FrameDestroy(old);
        const u32 wait = StoreCreateText(f, kStorePhoneWait, 0, 41250, 0);
        FramePushHandler(wait, UiCtlDlgProc, 0);
    }

    // The slot number is also the child id: 0 and 1 are the tiles, 2 and 3 the panels.
    Slot slots[4];
    u32 way = kNoWay;
};

// The provider's page numbers: group 0 way 0, group 1 way 1, group 2 "DE".
constexpr u32 kPaywin[3][8] = {
    {922, 921, 0, 0, 0, 0, 0, 0},
    {912, 911, 2102, 2122, 2124, 2126, 2128, 2130},
    {942, 941, 2105, 2123, 2125, 2127, 2129, 2131},
};
// The order is that of the table numbers Panel::Open receives.
constexpr const char* kPaths[3] = {"/terms.aspx", "/privacy.aspx", "/support.aspx"};

// A host name: letters, digits, '.', '-', and an optional ":port".
bool HostName(const char16_t* host, std::string* out) {
    // "a:80" passes, while an empty text, ":80", "a:" and "a:8x" fail. Slashes, '@' and blanks are
    // refused too, as the text goes straight into a web address. On failure out may already hold
    // the first characters.
    bool port = false, any = false;
    for (const char16_t* p = host; *p; ++p) {
        const char16_t c = *p;
        const bool digit = c >= u'0' && c <= u'9';
        if (port) {
            if (!digit) return false;
        } else if (c == u':') {
            if (!any) return false;
            port = true;
            if (!p[1]) return false;
        } else if (!digit && !(c >= u'a' && c <= u'z') && !(c >= u'A' && c <= u'Z') && c != u'.' && c != u'-') {
            return false;
        }
        any = true;
        // Just ASCII characters get this far, so narrowing to char loses nothing.
        out->push_back(char(c));
    }
    return any;
}

}  // namespace IStorePhone

using namespace IStorePhone;

u32 StorePhonePaymentProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<Page>::Proc(info, w, l);
}

u32 StorePhoneTileProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<Tile>::Proc(info, w, l);
}

u32 StorePhonePanelProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<Panel>::Proc(info, w, l);
}

// A zero in kPaywin means that the group has no page for the product, as for index 2 in group 0,
// and false is returned with out untouched. Group 2 with index 1 gives page number 941 and the
// added language parameter.
bool StorePhoneAddress(u32 table, u32 group, u32 index, char* out, u32 size) {
    if (table > 2 || group > 2 || index > 7 || !kPaywin[group][index] || !size) return false;
    std::string host;
    if (!HostName(NetSettingsGetPhonePayHost(), &host)) {
        // Logged once per run, not at every click on a link.
        if (!s_hostLogged) LogPrintA(2, "Store: no phone payment host is set (PhonePayHost); its pages do not open");
        s_hostLogged = true;
        return false;
    }
    std::snprintf(out, size, "https://%s%s?PaywinID=%u%s", host.c_str(), kPaths[table], kPaywin[group][index],
                  group == 2 ? "&langID=2" : "");
    return true;
}

// Gives the column of kPaywin: 37 to 42 share column 0, and 49 to 53 map to 3 to 7, so 51 gives 5.
// The 8 for everything else is past the last column and makes StorePhoneAddress refuse.
u32 StorePhoneUrlIndex(u32 entry) {
    if (entry >= 37 && entry <= 42) return 0;
    if (entry == 19) return 1;
    if (entry == 55) return 2;
    if (entry >= 49 && entry <= 53) return 3 + entry - 49;
    return 8;
}

// Answers 2 while no way is chosen.
u32 StorePhoneChosenWay(u32 page) {
    return FrameSendMessage(page, kWayQuery, 0, 0);
}

u32 StorePhonePanelCountry(u32 panel) {
    return FrameSendMessage(panel, kCountryQuery, 0, 0);
}

// A null hook brings back the real opening through OsUrlOpen.
void StorePhoneSetOpenHooksForTest(void (*hook)(const char* address)) {
    s_openHook = hook;
}
