/*
 * Runs the page on which a player spends points to unlock heroes. Server entries fill the list and
 * a set of unlocked heroes; a selection in the list then sets the price text and the button.
 * Unlock sends one request and holds its hero in pending until a done or failed message for this
 * vendor kind arrives. The text and button are derived from selected, pending, the unlocked set
 * and the balance, so code that changes one of these has to call the matching Refresh methods
 * afterwards.
 */
#include "ui/game/merchant/VnUnlockHero.h"

#include <vector>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/ChCliCmd.h"
#include "client/ChCliValues.h"
#include "client/CharMsg.h"
#include "client/CliUiMsg.h"
#include "const/ConstHero.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "frames/FrApi.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMargins.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiError.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiMake.h"
#include "ui/game/merchant/VnFrame.h"
#include "ui/game/merchant/VnShared.h"

namespace {

// A negative balance is clamped to 0: cast directly, -5 would become a huge unsigned number and
// pass every price check.
u32 Balance() {
    const s32 b = ChCliGetPointBalance(kVnHeroCounter);
    return b < 0 ? 0 : u32(b);
}

class HeroPage : public UiCtlInstance {
public:
    // Nonzero blocks a further unlock, and results that arrive while it is 0 are ignored.
    u32 pending = 0;   // hero id of the outstanding request
    u32 selected = 0;  // 0 = none
    // One bit per hero, 32 to a word: hero 37 is bit 5 of word 1.
    std::vector<u32> unlocked;
    u32 warned = 0;

    // A hero beyond the end of the vector is simply not unlocked; the size check comes first and
    // keeps the index in range.
    bool IsUnlocked(u32 hero) const { return hero / 32 < unlocked.size() && (unlocked[hero / 32] >> (hero % 32) & 1); }
    // Grows in steps of 64 words, enough for 2048 heroes, and the new words start at 0. Hero 37 on
    // an empty set needs word 1 and gets the first 64.
    void SetUnlocked(u32 hero) {
        // Callers pass only heroes of the table, so the set stays small.
        if (hero / 32 >= unlocked.size()) unlocked.resize((hero / 32 / 64 + 1) * 64, 0);
        unlocked[hero / 32] |= 1u << (hero % 32);
    }
    u32 Price(u32 hero) const {
        const ConstHeroRow* row = ConstHeroGet(hero);
        return row ? row->price : 0;
    }

    void RefreshBalance() {
        if (const u32 t = Child(kVnHeroBalance)) CtlTextSetText(t, TextChars(TextFormat(1070, {TextNum(1, Balance())})));
    }
    // Three cases: without a selection the text is hidden, an unlocked hero gets a text with its
    // name, and a locked one its price. A balance equal to the price keeps the normal colour, the
    // same limit RefreshButton uses.
    void RefreshPrice() {
        const u32 t = Child(kVnHeroPrice);
        if (!t) return;
        FrameShow(t, selected != 0);
        if (!selected) return;
        if (IsUnlocked(selected)) {
            const ConstHeroRow* row = ConstHeroGet(selected);
            CtlTextSetText(t, TextChars(TextFormat(54559, {TextCoded(10, TextGet(row ? row->name : kTextNone))})));
            CtlTextSetColor(t, &kVnColorSecondary);
        } else {
            const u32 price = Price(selected);
            CtlTextSetText(t, TextChars(TextFormat(54516, {TextNum(1, price)})));
            CtlTextSetColor(t, Balance() < price ? &kVnColorShort : &kVnColorNormal);
        }
    }
    // Enabled only for a selected, still locked and affordable hero with no request under way.
    // Unlock asserts the selection and the absence of a request, so this state has to be kept
    // current.
    void RefreshButton() {
        const bool on = selected && !pending && !IsUnlocked(selected) && Balance() >= Price(selected);
        if (const u32 b = Child(kVnHeroBtnUnlock)) FrameEnable(b, on ? 1 : 0);
    }

    void OnAttach(uintptr_t w) override {
        // At creation w points to the parameter given to FrameCreate, and that parameter is itself
        // the pointer to the record.
        const uintptr_t param = w ? *reinterpret_cast<const uintptr_t*>(w) : 0;
        const auto* r = reinterpret_cast<const ChCliTransaction*>(param);
        KV_ASSERTM(r && r->kind == kVnKindHeroUnlock, "VnUnlockHero: not a hero unlock record");
        if (const u32 t = FrameCreate(frameId, 0x100, kVnHeroHelp, CtlTextMlProc, 0, nullptr))
            CtlTextMlSetText(t, TextChars(TextGet(54517)));
        if (const u32 t = FrameCreate(frameId, 0x100, kVnHeroBalance, CtlTextProc, 0, nullptr))
            CtlTextSetColor(t, &kVnColorAmount);
        if (const u32 t = FrameCreate(frameId, 0x100, kVnHeroPrice, CtlTextProc, 0, nullptr)) FrameSetLayer(t, 1);
        UiMakeButton(frameId, kVnHeroBtnUnlock, 0x8100, 35046);
        UiMakeButton(frameId, kVnHeroBtnExit, 0x8100, 967);
        FrameCreate(frameId, 0, kVnHeroList, VnUnlockHeroListProc, 0, nullptr);
        // With nothing selected yet, these calls fill in the balance, hide the price and disable
        // the button.
        RefreshBalance();
        RefreshPrice();
        RefreshButton();
        for (u32 code : {UI_MSG_CHAR_STAT_CHANGED, UI_MSG_TRANSACTION_FAILED, UI_MSG_SERVER_ENTRIES, UI_MSG_TRANSACTION_DONE})
            FrameRegisterNotify(frameId, code);
    }

    void Unlock() {
        KV_ASSERTM(!pending && selected, "VnUnlockHero: an unlock while one is pending or without a hero");
        pending = selected;
        // The hero id travels in the same word as the request code, joined by OR. Since pending is
        // set beforehand, the RefreshButton that follows turns the button off until the answer is
        // in.
        ChCliSendVendorRequest(kVnHeroRequest | pending);
        RefreshButton();
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        // A double click is passed to the button and does not call Unlock directly, as Unlock
        // asserts when a request is pending or no hero is selected.
        if (n->childId == kVnHeroList && n->code == VN_HERO_NOTIFY_DOUBLE) {
            // The button's own rule decides.
            if (const u32 b = Child(kVnHeroBtnUnlock)) FrameSendMessage(b, 64, 0, 0);
        } else if (n->childId == kVnHeroList && n->code == VN_HERO_NOTIFY_SELECT) {
            // Must be stored before the two refreshes, which both read it.
            selected = u32(n->wparam);
            RefreshButton();
            RefreshPrice();
        } else if (n->childId == kVnHeroBtnUnlock && n->code == CTL_BTN_NOTIFY_ACTIVATED) {
            Unlock();
        } else if (n->childId == kVnHeroBtnExit && n->code == CTL_BTN_NOTIFY_ACTIVATED) {
            FrameNotifyParent(frameId, VN_PAGE_NOTIFY_CLOSE, 0, 0);
        }
    }

    // Adds to the list and never clears it, so entries may come in several messages. A hero
    // already listed is skipped, and its flags are not read again.
    void Heroes(const CharMsgEntries& e) {
        const u32 list = Child(kVnHeroList);
        u32 dropped = 0;
        std::vector<u32> seen;
        for (u32 i = 0; e.entries && i < e.count; ++i) {
            // Records lie back to back, kCharMsgEntryWords words each; the index is widened before
            // the multiplication so the offset is not computed in 32 bits.
            const u32* r = e.entries + size_t(i) * kCharMsgEntryWords;
            // Checked before the id is used, which keeps SetUnlocked to heroes of the table.
            if (!VnHeroRecordIsUsable(r)) {
                ++dropped;
                continue;
            }
            const u32 hero = r[kVnHeroWordId];
            if (list && CtlFrameListHas(list, hero)) {
                ++dropped;
                continue;
            }
            // Marked before the row is added, so a selection raised by the add would already find
            // the right state.
            if (r[kVnHeroWordFlags] & kVnHeroUnlocked) SetUnlocked(hero);
            if (list) FrameSendMessage(list, VN_HERO_LIST_MSG_ADD, uintptr_t(r), 0);
        }
        // Logged once per page however many messages contain bad records; the number is that of
        // the first message with any.
        if (dropped && !warned) {
            warned = 1;
            LogPrintA(2, "VnUnlockHero: %u hero records name no hero of the table or one listed already; skipped", dropped);
        }
    }
    static bool CtlFrameListHas(u32 list, u32 hero);

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        const auto* words = reinterpret_cast<const u32*>(w);
        switch (info->code) {
            case UI_MSG_CHAR_STAT_CHANGED:
                // Here w is the number of the changed value itself, not a pointer as in the other
                // messages.
                if (u32(w) == kVnHeroCounter) {
                    RefreshBalance();
                    RefreshPrice();
                    RefreshButton();
                }
                break;
            case UI_MSG_SERVER_ENTRIES:
                if (w) Heroes(*reinterpret_cast<const CharMsgEntries*>(w));
                break;
            case UI_MSG_TRANSACTION_FAILED:
                if (!words || words[0] != kVnKindHeroUnlock || !pending) break;
                // Cleared before RefreshButton, which would otherwise keep the button off; the
                // player can then try again. An old error frame shares the child id and is removed
                // before the new one is made.
                pending = 0;
                RefreshButton();
                if (const u32 old = Child(kVnHeroError)) FrameDestroy(old);
                UiErrorFrameCreate(frameId, kVnHeroError, TextGet(VnTransactionErrorText(kVnKindHeroUnlock, words[1])), 0, 0);
                break;
            case UI_MSG_TRANSACTION_DONE:
                if (!words || words[0] != kVnKindHeroUnlock || !pending) break;
                // The set and the list row are updated while pending still names the hero. The
                // balance text is not touched here; it follows with its own stat message.
                SetUnlocked(pending);
                if (const u32 list = Child(kVnHeroList)) FrameSendMessage(list, VN_HERO_LIST_MSG_UNLOCKED, pending, 0);
                pending = 0;
                RefreshPrice();
                RefreshButton();
                break;
            default: break;
        }
        return FrameDefProc(info, w, l);
    }

    // Lays the page out by cutting strips from r: help and balance from the top, then buttons and
    // price from the bottom, and the list gets what is left. The order of the calls is therefore
    // the layout. Sizes of zero or less are skipped.
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s || s->clientWidth <= 0 || s->clientHeight <= 0) return;
        const float h = FrameGetTextHeight(frameId);
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        if (const u32 c = Child(kVnHeroHelp)) MarginsGetContentRect(c, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, &r, nullptr);
        MarginsInsetRect(MARGINS_TOP, &r, h);
        if (const u32 c = Child(kVnHeroBalance)) MarginsGetContentRect(c, MARGINS_TOP | MARGINS_RIGHT | MARGINS_TAKE_HEIGHT, &r, nullptr);
        MarginsInsetRect(MARGINS_TOP, &r, h);
        // The buttons are placed in a copy, so taking the exit button's width out of it does not
        // narrow the price and the list.
        FrRectF b = r;
        MarginsSpec wide{MARGINS_WIDTH_MAX, 100, 0, 0, 0, 0, 0};
        if (const u32 c = Child(kVnHeroBtnExit)) MarginsGetContentRect(c, MARGINS_BOTTOM | MARGINS_RIGHT | MARGINS_TAKE_WIDTH, &b, &wide);
        float unlockHeight = 0;
        if (const u32 c = Child(kVnHeroBtnUnlock)) {
            MarginsSpec spec{MARGINS_WIDTH_MAX, 100, 0, 0, 0, 0, 0};
            MarginsGetContentRect(c, MARGINS_BOTTOM | MARGINS_RIGHT, &b, &spec);
            unlockHeight = spec.outHeight;
        }
        // Reserves the button row and half a text line above it: a text height of 16 and a button
        // height of 24 take 32 off the bottom. Without an unlock button only the half line is
        // taken.
        MarginsInsetRect(MARGINS_BOTTOM, &r, h / 2 + unlockHeight);
        if (const u32 c = Child(kVnHeroPrice)) MarginsGetContentRect(c, MARGINS_BOTTOM | MARGINS_RIGHT | MARGINS_TAKE_HEIGHT, &r, nullptr);
        MarginsInsetRect(MARGINS_BOTTOM, &r, h);
        if (const u32 c = Child(kVnHeroList)) MarginsGetContentRect(c, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &r, nullptr);
    }
};

// The list answers through the pointer, and entry stays 0 if it does not hold the hero. The caller
// checks beforehand that the list exists.
bool HeroPage::CtlFrameListHas(u32 list, u32 hero) {
    u32 entry = 0;
    FrameSendMessage(list, VN_HERO_LIST_MSG_HAS, hero, uintptr_t(&entry));
    return entry != 0;
}

}  // namespace

u32 VnUnlockHeroProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return UiCtlBind<HeroPage>::Proc(info, w, l); }
