/*
 * Runs the account storage window, the tabs of its page control, and a second window that stacks
 * the panes of carried bags 0 to 3. A gold move starts as a button click, asks the limit
 * functions, then goes straight to MoveGold or first through a prompt, and MoveGold checks the
 * amount once more before it sends the request. Tabs hold no page number of their own: they ask
 * their parent by notice, and CTabs answers before the page control sees it. Limits and unlocked
 * panes are computed from client state at each call, while the tab pictures are one image list
 * that lives by a user count.
 */
#include "ui/game/inventory/InvAccount.h"

#include <bit>
#include <optional>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Log.h"
#include "client/AcctCliApi.h"
#include "client/ItCliApi.h"
#include "client/MsCliApi.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlDef.h"
#include "engine/controls/CtlPage.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "frames/FrTimer.h"
#include "frames/FrTooltip.h"
#include "platform/storage/File.h"
#include "prefs/PrApi.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiMsg.h"
#include "ui/controls/UiCtlBorder.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiCtlSmall.h"
#include "ui/controls/UiMake.h"
#include "ui/UiTip.h"
#include "ui/game/inventory/InvBag.h"
#include "ui/game/windows/GmGoldSplit.h"
#include "ui/game/controls/GmGold.h"

namespace IInvAccount {

constexpr u32 kDragKindItem = 5;
// Bit of a drag's modifiers that turns a drop on a tab into a split move.
constexpr u32 kShift = 4;
// Both caps can be reached exactly: a storage holding 999999 still takes 1 gold, and at 1000000
// the deposit limit becomes 0.
constexpr u32 kStorageMax = 1000000, kCarriedMax = 100000;
constexpr u32 kDepositText = 796, kWithdrawText = 799, kDepositPrompt = 800, kWithdrawPrompt = 801;
constexpr u32 kPromptAccept = 797, kPromptAcceptWithdraw = 798, kSinglePaneTitle = 18434;
constexpr u32 kTabIconsFile = 277149;
// Indexed by the icon number that InvAccountTabIcon returns, not by the page, so it needs one
// entry for each icon 0 to 9.
constexpr u32 kTabTips[10] = {47760, 47761, 47762, 47763, 87534, 87535, 87536, 87537, 87538, 18435};
constexpr u32 kExtraPaneIcon = 8, kElementIcon = 9;
// Notifications of a tab to the page control.
enum : u32 { kTabDrop = 9, kTabAskPage = 18, kTabAskExtra = 36 };
// How long a drag must rest on a tab before the timer clicks it.
constexpr float kHoverSeconds = 0.5f;

// Zero stands for no item and never reaches the client lookup.
bool ItemKnown(u32 item) {
    return item && ItCliItemExists(item);
}

// ---- the storage window ----

class CInvAccount final : public UiCtlInstance {
public:
    // The parameter is a pointer to the record, and w points at that parameter, hence the two
    // levels of indirection.
    void OnAttach(uintptr_t w) override {
        const auto* p = w ? *reinterpret_cast<const InvAccountCreate* const*>(w) : nullptr;
        // Without a record the window gets neither an element page nor the extra pane.
        const InvAccountCreate record = p ? *p : InvAccountCreate{0, 0, 0};
        // Reduced to 0 or 1 because the tabs later add this value to a pane count when they decide
        // which tabs to fade.
        extraPane = record.extraPane != 0;
        const u32 f = frameId;
        // The storage may come before the own inventory: then it shows nothing.
        const bool own = ItCliHasOwnInventory() != 0;
        // A count of 0 skips the first loop below, and the second one then fills all nine pane
        // pages with disabled tabs.
        const u32 count = own ? ItCliGetStoragePaneCount() : 0;
        // The server opens the storage only with panes; without, the gold
        // and the element page still work.
        if (!count) LogPrintA(2, "InvAccount: the storage has no panes");
        const u32 remembered = PrGetNumber(kInvAccountPagePref);
        // The extra pane is counted here: 3 panes plus the extra one give 4, so the tabs of pages
        // 0 to 3 stay enabled.
        const u32 unlocked = InvAccountUnlockedPanes(extraPane);
        // With at most one pane and no element page there is nothing to switch between; the pages
        // are then added with a title and style 0.
        const bool tabs = record.elementPage || count > 1;
        const u32 pages = FrameCreate(f, 0x8B00, kInvAccountPages, InvAccountTabsProc, extraPane, nullptr);
        if (pages) {
            const u32 style = tabs ? 1024 : 0;
            const char16_t* title = tabs ? nullptr : TextChars(TextGet(kSinglePaneTitle));
            // Page id 9 belongs to the element page, so pane pages must stop at id 8 however many
            // panes the client reports.
            const u32 panes = count < kInvAccountPageCount ? count : kInvAccountPageCount;
            for (u32 i = 0; i < panes; ++i) {
                // An index without a bag gets no page, which leaves a gap in the ids. The ids are
                // not closed up, so page i still means bag 7 + i; page 2 is bag 9.
                if (!ItCliGetBagId(s32(kInvAccountFirstBag + i))) continue;
                CtlPageAddPage(pages, title, style, s32(i), InvBagProc, kInvAccountFirstBag + i);
                // A locked pane keeps its tab, which is only disabled.
                if (i >= unlocked) FrameSendMessage(pages, CTL_PAGE_MSG_DISABLE_TAB, i, 0);
                // Compared inside the loop, so a remembered number that has no page now has no
                // effect.
                if (i == remembered) FrameSendMessage(pages, CTL_PAGE_MSG_SHOW, i, 0);
            }
            // The remaining ids up to 8 get pages with disabled tabs: with 5 panes these are pages
            // 5 to 8.
            for (u32 i = panes; i < kInvAccountPageCount; ++i) {
                CtlPageAddPage(pages, title, style, s32(i), InvBagProc, 0);
                FrameSendMessage(pages, CTL_PAGE_MSG_DISABLE_TAB, i, 0);
            }
            // The element page needs the own inventory, the record's flag and an existing bag 5;
            // if one is lacking, the page is not added at all.
            if (own && record.elementPage && ItCliGetBagId(kInvElementBagIndex)) {
                CtlPageAddPage(pages, nullptr, 1024, s32(kInvAccountElementPage), InvElementBagProc,
                               kInvElementBagIndex);
                if (remembered == kInvAccountElementPage)
                    FrameSendMessage(pages, CTL_PAGE_MSG_SHOW, kInvAccountElementPage, 0);
            }
        }
        if (const u32 gold = FrameCreate(f, 0x4300, kInvAccountGold, GmGoldProc, 0, nullptr))
            FramePushHandler(gold, UiCtlBorderProc, 0);
        Button(kInvAccountDeposit, kDepositText);
        Button(kInvAccountWithdraw, kWithdrawText);
        FrameSetMouseFlags(f, 8, 0);
        // Each button depends on both balances, so either message has to lead to EnableButtons.
        FrameRegisterNotify(f, UI_MSG_GOLD_CHANGED);
        FrameRegisterNotify(f, UI_MSG_STORAGE_GOLD_CHANGED);
        // Comes after both Button calls because it finds the buttons by child id; it gives them
        // their first state without waiting for a gold message.
        EnableButtons();
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        switch (n->childId) {
            case kInvAccountPages:
                // The page id is stored, not a position, since OnAttach compares it with its loop
                // index and with the element page's id.
                if (n->code == CTL_PAGE_NOTIFY_SHOWN) PrSetNumber(kInvAccountPagePref, u32(n->wparam));
                return;
            case kInvAccountGold: {
                // The cast happens before the notice code is known; the pointer is followed only
                // after the code test in the next condition.
                const auto* drag = reinterpret_cast<const FrDragMsg*>(n->wparam);
                // Gold dragged out to a taker counts as a click on the withdraw button, so it
                // takes the same path through Move as the user's own click.
                if (n->code == GM_GOLD_NOTIFY_DRAGGED && drag && drag->accepted) Click(kInvAccountWithdraw);
                return;
            }
            case kInvAccountDeposit:
            case kInvAccountWithdraw:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) Move(n->childId == kInvAccountDeposit);
                return;
            case kInvAccountDepositPrompt:
            case kInvAccountWithdrawPrompt: {
                const auto* answer = reinterpret_cast<const GmGoldSplitAnswer*>(n->wparam);
                if (n->code != GM_GOLD_SPLIT_NOTIFY_ACCEPTED || !answer) return;
                // The balances may have changed while the prompt was open, so the amount goes
                // through MoveGold's check and not straight into a request.
                MoveGold(n->childId == kInvAccountDepositPrompt, answer->amount);
                return;
            }
            default: return;
        }
    }

    // The messages serve only as a signal; EnableButtons reads the balances from the client and
    // not from the parameters.
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code == UI_MSG_GOLD_CHANGED || info->code == UI_MSG_STORAGE_GOLD_CHANGED) {
            EnableButtons();
            return 0;
        }
        return FrameDefProc(info, w, l);
    }

    void OnSize(uintptr_t w) override {
        if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w)) Layout(s->clientWidth, s->clientHeight, true);
    }
    // Measuring runs the same Layout as placing, so the two cannot drift apart. The height of 0
    // does no harm, because it only affects positions, which are not set here.
    void OnMeasure(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w)) FrameAnswerMeasure(w, Layout(m->availableWidth, 0, false));
    }

    bool extraPane = false;

private:
    void Button(u32 id, u32 text) const {
        if (const u32 b = UiMakeButton(frameId, id, 0x8300, UI_NO_TEXT)) {
            FramePushHandler(b, UiCtlBtnProc, UI_BTN_SMALL);
            UiSetButtonText(b, text);
        }
    }
    void Click(u32 id) const {
        if (const u32 b = Child(id)) CtlBtnClick(b);
    }
    // The conditions match the limit functions: a button is enabled exactly when its limit is
    // above 0. With 500 carried and 1000000 stored, only the withdrawal is open. Without an own
    // inventory the buttons stay as they are.
    void EnableButtons() const {
        if (!ItCliHasOwnInventory()) return;
        const u32 carried = ItCliGetGoldCharacter(), stored = ItCliGetGoldStorage();
        if (const u32 b = Child(kInvAccountDeposit)) FrameEnable(b, carried && stored < kStorageMax);
        if (const u32 b = Child(kInvAccountWithdraw)) FrameEnable(b, stored && carried < kCarriedMax);
    }
    // The request names the two resulting balances, not the difference: with 300 carried and 50
    // stored, a deposit of 100 asks for 200 and 150.
    void MoveGold(bool deposit, u32 amount) const {
        if (!ItCliHasOwnInventory()) return;
        const u32 carried = ItCliGetGoldCharacter(), stored = ItCliGetGoldStorage();
        const u32 limit = deposit ? InvAccountDepositLimit() : InvAccountWithdrawLimit();
        // The limit never exceeds the balance the gold comes from, so this test also keeps the
        // unsigned subtractions below from wrapping.
        if (!amount || amount > limit)
            return void(LogPrintA(2, "InvAccount: %u gold past the limit %u", amount, limit));
        if (deposit) ItCliRequestGold(carried - amount, stored + amount);
        else ItCliRequestGold(carried + amount, stored - amount);
    }
    // The deposit or the withdrawal: one gold at once, more through the prompt.
    void Move(bool deposit) {
        const u32 limit = deposit ? InvAccountDepositLimit() : InvAccountWithdrawLimit();
        // A click without a button (a drop, a drag) may come after the gold changed.
        if (!limit) return void(LogPrintA(2, "InvAccount: nothing to %s", deposit ? "deposit" : "withdraw"));
        // With a limit of 1 there is no amount to choose, so the prompt is skipped.
        if (limit == 1) return MoveGold(deposit, 1);
        const u32 id = deposit ? kInvAccountDepositPrompt : kInvAccountWithdrawPrompt;
        // A second click replaces the open prompt of the same direction, whose child id the new
        // one takes over. A prompt of the other direction stays open.
        if (const u32 old = Child(id)) FrameDestroy(old);
        // The record is on the stack, so the address given to FrameCreate is good only until Move
        // returns.
        const GmGoldSplitCreate texts{TextGet(deposit ? kDepositPrompt : kWithdrawPrompt),
                                      TextGet(deposit ? kPromptAccept : kPromptAcceptWithdraw)};
        const u32 style = deposit ? GM_GOLD_SPLIT_DEPOSIT : GM_GOLD_SPLIT_WITHDRAW;
        if (const u32 box = FrameCreate(frameId, style, id, GmGoldSplitProc, uintptr_t(&texts), nullptr))
            FramePushHandler(box, UiCtlDlgProc, 0);
    }
    // From the top: the gold, the two buttons, the pages in the rest.
    FrSizeF Layout(float width, float height, bool place) const {
        const float line = FrameGetTextHeight(frameId);
        // The y axis points up: top starts at the full height and sinks with each row. With a
        // height of 400 the gold, 24 high, lies at y 376, and a text line of 16 then brings top to
        // 368.
        float top = height, used = 0, widest = 0;
        auto row = [&](u32 id, float fixed, float minWidth) {
            const u32 c = Child(id);
            if (!c) return;
            FrSizeF s = FrameMeasure(c, {width, 0});
            // A fixed height of 0 means the measured height is kept; the gold row is 24 high
            // whatever it measures.
            if (fixed) s.h = fixed;
            if (s.w < minWidth) s.w = minWidth;
            if (place) FrameSetRect(c, {(width - s.w) / 2, top - s.h}, s);
            top -= s.h;
            used += s.h;
            widest = s.w > widest ? s.w : widest;
        };
        row(kInvAccountGold, 24, 0);
        // The gaps go into used as well as top, otherwise the measured height would be too small
        // for what is placed.
        top -= line / 2, used += line / 2;
        row(kInvAccountDeposit, 0, 120);
        row(kInvAccountWithdraw, 0, 120);
        top -= line, used += line;
        if (const u32 c = Child(kInvAccountPages)) {
            const FrSizeF s = FrameMeasure(c, {width, 0});
            // The pages stand on the bottom edge and take all the height that is left, cut to 0 in
            // a window too short for the rows above. Their measured height counts only towards the
            // wanted size.
            if (place) FrameSetRect(c, {(width - s.w) / 2, 0}, {s.w, top > 0 ? top : 0});
            used += s.h;
            widest = s.w > widest ? s.w : widest;
        }
        return {widest, used};
    }

public:
    // Carried gold dropped on the window is a deposit; nothing below hears of
    // the drag.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        const auto* d = reinterpret_cast<const FrDragMsg*>(w);
        if (info->code == FrMsgDragOver) {
            // A full storage, no carried gold or no own inventory makes the limit 0, and the drag
            // then stays unaccepted.
            if (d && d->kind == kGmDragKindGoldCarried && d->accepted && InvAccountDepositLimit())
                *reinterpret_cast<u32*>(d->accepted) = 5;
        } else if (info->code == FrMsgDrop) {
            // The drop goes through the button, so Move asks for the limit again at that moment.
            if (d && d->kind == kGmDragKindGoldCarried)
                if (const u32 b = Child(kInvAccountDeposit)) CtlBtnClick(b);
        } else {
            return false;
        }
        return true;
    }
};

// ---- the storage tabs ----

HFrameImageList s_tabIcons = nullptr;
// Counts OnClassInit calls not yet matched by OnClassExit; the image list is kept while this is
// above 0.
u32 s_tabUsers = 0;

// Lies over the page control: it answers the questions of the tabs and puts the storage's look on
// tabs as pages are added.
class CTabs final : public UiCtlInstance {
public:
    // Here the parameter is the flag itself, so one level of indirection is enough, unlike in the
    // storage window.
    void OnAttach(uintptr_t w) override { extraPane = u32(w ? *reinterpret_cast<const uintptr_t*>(w) : 0); }
    // Naming UiCtlPageProc as the base is what makes this class a page control; the style bit is
    // added to the creator's style, not put in its place.
    static void OnClassQuery(FrClassQuery* q) {
        if (q && q->style) *q->style |= 0x2000;
        FrameAnswerBase(uintptr_t(q), UiCtlPageProc);
    }
    // An empty result means the message was not handled here. A value, even 0, is the final
    // answer.
    std::optional<u32> OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t l);

    u32 extraPane = 0;
};

// A tab's question to the tabs (whose object may not be attached yet),
// answered here and kept from the page control; false for every other notice.
bool AnswerTab(u32 tabs, const CTabs* t, const FrNotifyInfo* n) {
    // Tabs have the complement of their page id as child id.
    if (!n || !(n->childId & 0x80000000u) || !n->wparam) return false;
    // Page 2 has the child id 0xFFFFFFFD, and its complement is 2 again. Ids of real pages are
    // small, so the top bit tested above is enough to tell a tab from a page.
    const s32 page = s32(~n->childId);
    // For the two questions wparam is the address the answer is written to; for a drop it is the
    // address of the move record.
    switch (n->code) {
        case kTabAskPage: *reinterpret_cast<s32*>(n->wparam) = page; return true;
        case kTabAskExtra: *reinterpret_cast<u32*>(n->wparam) = t ? t->extraPane : 0; return true;
        case kTabDrop:
            // The move goes to the page's own frame, which knows its bag. The notice counts as
            // answered even when there is no such page.
            if (const u32 target = CtlPageGetPage(tabs, page)) FrameSendMessage(target, INV_ACCOUNT_PAGE_MSG_MOVE_IN, n->wparam, 0);
            return true;
        default: return false;
    }
}

std::optional<u32> CTabs::OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == CTL_PAGE_MSG_ADD) {
        // The tabs that have the page control's look by now (none while it
        // has one page) get the storage's over it.
        const u32 frame = frameId;
        // The base has to add the page first, because the walk below looks for the tabs that exist
        // afterwards.
        const u32 r = FrameDefProc(info, w, l);
        // The base call may have ended the frame and this object with it, so only the local copy
        // of the id is used for this check.
        if (!FrameIsValid(frame)) return r;
        // Each added page walks over all children again; the test for InvAccountTabProc keeps a
        // tab dressed by an earlier walk from getting the handler twice.
        for (u32 c = FrameGetRelative(frame, FR_REL_FIRST_SIBLING, 0); c; c = FrameGetRelative(frame, FR_REL_NEXT_SIBLING, c))
            if ((FrameGetChildId(c) & 0x80000000u) && FrameHasHandler(c, UiCtlPageTabProc) &&
                !FrameHasHandler(c, InvAccountTabProc))
                FramePushHandler(c, InvAccountTabProc, 0);
        return r;
    }
    if (info->code == FrMsgChildNotify && AnswerTab(frameId, this, reinterpret_cast<const FrNotifyInfo*>(w))) return 0;
    return std::nullopt;
}

// ---- the storage bags window ----

class CInvAggregate final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        FrameSetMouseFlags(frameId, 8, 0);
        FrameRegisterNotify(frameId, UI_MSG_BAG_ADDED);
        FrameRegisterNotify(frameId, UI_MSG_BAGS_SWAPPED);
        FrameRegisterNotify(frameId, UI_MSG_BAG_REMOVED);
        Build();
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        // The bag panes destroy themselves when their bag is swapped or removed. Build clears
        // whatever children are left and starts anew, so it does not matter whether it runs before
        // or after them.
        switch (info->code) {
            case UI_MSG_BAG_ADDED:
            case UI_MSG_BAGS_SWAPPED:
            case UI_MSG_BAG_REMOVED: Build(); return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (n && n->code == kPaneResized) Build();
    }
    void OnSize(uintptr_t w) override {
        if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w)) Layout(s->clientWidth, s->clientHeight, true);
    }
    void OnMeasure(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w)) FrameAnswerMeasure(w, Layout(m->availableWidth, 0, false));
    }

private:
    static constexpr u32 kPaneResized = 7;
    static constexpr float kGap = 4;

    void Build() {
        const u32 f = frameId;
        // Comes before the inventory check, so that panes do not outlive the inventory they show.
        FrameDestroyChildren(f);
        if (!ItCliHasOwnInventory()) return;
        // The child id is the bag index; a missing bag leaves a gap that Layout steps over.
        for (u32 i = 0; i < 4; ++i)
            if (ItCliGetBagId(s32(i))) FrameCreate(f, 768, i, InvBagProc, i, nullptr);
        FrameQueueLayout(f);
    }
    FrSizeF Layout(float width, float height, bool place) const {
        float top = height, used = 0, widest = 0;
        bool any = false;
        for (u32 i = 0; i <= 4; ++i) {
            const u32 c = FrameGetChild(frameId, i);
            if (!c) continue;
            const FrSizeF s = FrameMeasure(c, {width, 0});
            if (place) FrameSetRect(c, {(width - s.w) / 2, top - s.h}, s);
            // A gap follows each pane, the last one too, and is taken back after the loop: panes
            // of 56 and 106 give 56 + 4 + 106 + 4 - 4 = 166.
            top -= s.h + kGap;
            used += s.h + kGap;
            widest = s.w > widest ? s.w : widest;
            any = true;
        }
        if (any) used -= kGap;
        return {widest, used > 0 ? used : 0};
    }
};

}  // namespace IInvAccount

using namespace IInvAccount;

u32 InvAccountUnlockedPanes(u32 extraPane) {
    // Bit 0 is masked out and the other set bits are counted, so a mask of 0b0111 gives 2.
    const u32 chapters = u32(std::popcount(MsCliGetChapterMaskC() & ~1u));
    const u32 bought = AcctCliGetFeatureValue(100);
    // Each part is capped at 4, so the sum is at most 8 and with the extra pane 9, the number of
    // pane pages. A count of 2 and 2 bought panes give 3 + 2 = 5.
    const u32 unlocked = (chapters + 1 < 4 ? chapters + 1 : 4) + (bought < 4 ? bought : 4);
    return unlocked + (extraPane ? 1 : 0);
}

// The smaller of the carried gold and the room left: 5000 carried with 998000 stored gives 2000.
u32 InvAccountDepositLimit() {
    if (!ItCliHasOwnInventory()) return 0;
    const u32 carried = ItCliGetGoldCharacter(), stored = ItCliGetGoldStorage();
    // Returning early for a full storage also keeps the subtraction below from wrapping should the
    // balance lie above the cap.
    if (stored > kStorageMax - 1) return 0;
    return carried < kStorageMax - stored ? carried : kStorageMax - stored;
}

// The mirror of the deposit: 3000 stored with 99500 carried gives 500.
u32 InvAccountWithdrawLimit() {
    if (!ItCliHasOwnInventory()) return 0;
    const u32 carried = ItCliGetGoldCharacter(), stored = ItCliGetGoldStorage();
    if (carried > kCarriedMax - 1) return 0;
    return stored < kCarriedMax - carried ? stored : kCarriedMax - carried;
}

// The extra pane's tab comes right after the unlocked ones and pushes the locked ones on by one.
// With 5 unlocked and the flag set, tab 5 gets icon 8, tabs 6 to 8 get icons 5 to 7, and tab 9
// keeps icon 9. Callers must pass the unlocked count without the extra pane, or the shift starts
// one tab too late.
u32 InvAccountTabIcon(u32 tab, u32 unlocked, u32 extraPane, u32* tooltip) {
    u32 icon = tab;
    if (extraPane) {
        if (tab == unlocked) icon = kExtraPaneIcon;
        else if (tab == kInvAccountElementPage) icon = kElementIcon;
        else if (tab > unlocked) icon = tab - 1;
    }
    // Keeps the index inside kTabTips for any tab number.
    if (icon > 9) icon = 9;
    if (tooltip) *tooltip = kTabTips[icon];
    return icon;
}

u32 InvAccountProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CInvAccount>::Proc(info, w, l);
}

u32 InvAccountTabsProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CTabs>::Proc(info, w, l);
}

namespace {

// A storage tab: its pane's icon, its tip, and the items dropped on it.
class CTab final : public UiCtlInstance {
public:
    static void OnClassInit() {
        char16_t name[16];
        FileIdToName(kTabIconsFile, name);
        // The first user loads the list; later ones only raise the count.
        if (s_tabUsers++ == 0) s_tabIcons = FrameImageListLoad(0, 7, 0, {32, 32}, {128, 128}, name, 10);
    }
    static void OnClassExit() {
        if (s_tabUsers && --s_tabUsers == 0) {
            HandleClose(s_tabIcons);
            // OnPaint tests the pointer for null, so it must not keep a closed handle.
            s_tabIcons = nullptr;
        }
    }
    void OnAttach(uintptr_t) override {
        const u32 tab = frameId;
        const s32 id = Page();
        u32 extra = 0, tip = 0;
        // The parent writes into the local during the call; unanswered, the flag stays 0.
        FrameNotifyParent(tab, kTabAskExtra, uintptr_t(&extra), 0);
        // A negative id means nobody answered the page question, and the tab then gets no tip.
        if (id >= 0) {
            InvAccountTabIcon(u32(id), InvAccountUnlockedPanes(0), extra, &tip);
            UiSetTipText(tab, tip);
            FrameSetTooltipPlacement(tab, 10, 5, {0, 0});
        }
        FrameSetMouseFlags(tab, 8, 0);
    }
    void OnPaint(uintptr_t w) override {
        const u32 tab = frameId;
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        const s32 id = Page();
        if (!p || !s_tabIcons || id < 0) return;
        u32 extra = 0;
        // Asked anew at each paint, because at the time of attaching the tabs object may not have
        // been there to answer.
        FrameNotifyParent(tab, kTabAskExtra, uintptr_t(&extra), 0);
        const u32 unlocked = InvAccountUnlockedPanes(0);
        const u32 icon = InvAccountTabIcon(u32(id), unlocked, extra, nullptr);
        // The picture is a square with the shorter side of the tab, so it is not stretched.
        const float side = p->clientWidth < p->clientHeight ? p->clientWidth : p->clientHeight;
        const float x = 10, top = p->clientHeight - 4;
        FrameAddImage(tab, {x, top - side, x + side, top}, s_tabIcons, icon, 3, nullptr);
        // Fades the locked panes: with 5 unlocked and the extra pane, tabs 6 to 8. The element
        // page lies past that count too, so it is exempted by its icon.
        if (u32(id) >= unlocked + extra && icon != kElementIcon) FrameFade(tab, 0.5f, 0.5f, 0, 0);
    }
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        const u32 tab = frameId;
        switch (info->code) {
            case FrMsgGetMargins:
                if (auto* m = reinterpret_cast<float*>(l)) m[0] = m[1] = m[2] = m[3] = 0;
                return true;
            case FrMsgDrop: {
                const auto* d = reinterpret_cast<const FrDragMsg*>(w);
                // The drop ends the hover; a timer left running would click the tab afterwards.
                FrameKillTimer(tab, 0);
                if (!d || d->kind != kDragKindItem) return true;
                const u32 split = (d->modifiers & kShift) ? 1 : 0;
                // A split drop also clicks the tab, while a plain drop leaves the shown page as it
                // is.
                if (split) CtlBtnClick(tab);
                const u32 item = u32(d->data);  // an item drag carries the item id itself
                // A stack record is enough, because the notice is handled before FrameNotifyParent
                // returns.
                const InvAccountMove move{item, split};
                FrameNotifyParent(tab, kTabDrop, uintptr_t(&move), 0);
                return true;
            }
            case FrMsgDropTarget:
                // A nonzero w starts the hover and zero ends it, so a drag that merely crosses the
                // tab does not click it.
                if (w) FrameSetTimer(tab, 0, kHoverSeconds);
                else FrameKillTimer(tab, 0);
                return true;
            case FrMsgDragOver: {
                const auto* d = reinterpret_cast<const FrDragMsg*>(w);
                if (!d || !d->accepted || d->kind != kDragKindItem) return true;
                const u32 item = u32(d->data);  // an item drag carries the item id itself
                // The element page takes only items that have an element slot; the other tabs
                // accept any item drag. Refusing means leaving the accepted value untouched.
                if (Page() == s32(kInvAccountElementPage) &&
                    (!ItemKnown(item) || InvElementSlotNumber(ItCliGetModifier592(item)) == kInvElementNone))
                    return true;
                *reinterpret_cast<u32*>(d->accepted) = 5;
                return true;
            }
            case FrMsgMeasure: FrameAnswerMeasure(w, {43, 32}); return true;
            case FrMsgTimer:
                // Stopped before the click, so one hover gives one click.
                FrameKillTimer(tab, 0);
                CtlBtnClick(tab);
                return true;
            default: return false;
        }
    }

private:
    s32 Page() const {
        // Stays -1 when no parent answers, which callers take as no page.
        s32 p = -1;
        FrameNotifyParent(frameId, kTabAskPage, uintptr_t(&p), 0);
        return p;
    }
};

}  // namespace

u32 InvAccountTabProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CTab>::Proc(info, w, l);
}

u32 InvAggregateProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CInvAggregate>::Proc(info, w, l);
}
