// The account storage: the panes the account may use and their tabs, the
// gold moved both ways, items dropped on a tab or on the element bag, the
// storage bags window, and a storage opened without panes.

#include "InvDialogFixture.h"

#include "client/MsCliGame.h"
#include "const/ConstItem.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlPage.h"
#include "frames/FrFrame.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "prefs/PrApi.h"
#include "ui/UiMsg.h"
#include "ui/game/inventory/InvAccount.h"
#include "ui/game/windows/GmGoldSplit.h"
#include "ui/game/controls/GmGold.h"

namespace kvtest {
namespace {

using loopsrv::Num;

// Opens the account storage by notification, then works its buttons, tabs and slots with frame
// messages and checks what is sent: 130 for gold and 120 for item moves. SetUp fixes the account's
// access and adds bags with known ids, so the expected panes and packets can be written out. Recv
// changes the inventory as the server would, Run lets the windows follow, and ForgetSent keeps
// that preparation out of the checks. The element slot is also tested alone, under a parent that
// records its notifications.
constexpr u32 kRowAccount = 18, kRowAggregate = 19;

// Chapters 1 and 2 of the account's access bits.
u64 s_access = 0;

class InvAccountTest : public InvDialogFixture {
protected:
    static constexpr u32 kElementBag = 60, kMaterial = 61, kPlain = 62;
    void SetUp() override {
        InvDialogFixture::SetUp();
        s_access = 0b11;
        // Starts as a copy of the current services, so only the two access calls are replaced and
        // the others keep working.
        MsCliServices fake = MsCliGetServices();
        fake.AccountAccess = [](u32) { return s_access; };
        fake.AccountAccess2 = [](u32) { return u64(0); };
        Do([&] { MsCliSetHooksForTest(&fake); });
        // Storage panes 7..15 (the fixture made pane 8) and the element bag.
        for (u32 i = 7; i <= 15; ++i)
            if (i != kStorageIndex) Bag(4, i, 100 + i, 20);
        Bag(5, kInvElementBagIndex, kElementBag, 40);
        Run(16);
        ForgetSent();
    }
    void TearDown() override {
        Do([] { MsCliSetHooksForTest(nullptr); });
        InvDialogFixture::TearDown();
    }
    // Returns the account window's frame, or 0 if none opened. The array is a local, so the
    // notification has to be handled before Notify returns; the run afterwards lets the window
    // finish building.
    u32 Open(u32 elementPage, u32 extraPane) {
        const u32 r[3] = {kAgent, elementPage, extraPane};
        Notify(UI_MSG_AGENT_KIND_0, uintptr_t(r));
        Run(16);
        return Row(kRowAccount);
    }
    // Takes the wanted totals and sends the difference, with one message for a rise and another
    // for a fall. Going from 1 to 500 carried sends 324 with 499, and going back sends 339 with
    // 499. A total that already matches sends nothing.
    void Gold(u32 carried, u32 stored) {
        // The server's gold records add to what the inventory holds.
        u32 now[2] = {};
        Do([&] {
            now[0] = ItCliGetGoldCharacter();
            now[1] = ItCliGetGoldStorage();
        });
        if (carried != now[0]) {
            // The smaller total is taken from the larger because the values are unsigned and would
            // otherwise wrap.
            const u32 delta = carried > now[0] ? carried - now[0] : now[0] - carried;
            ASSERT_TRUE(Recv(carried > now[0] ? 324 : 339, {Num(kAgent), Num(delta)}));
        }
        if (stored != now[1]) {
            const u32 delta = stored > now[1] ? stored - now[1] : now[1] - stored;
            ASSERT_TRUE(Recv(stored > now[1] ? 325 : 340, {Num(kAgent), Num(delta)}));
        }
        Run(16);
    }
    // The first element kind that has an element slot.
    u32 ElementKind() {
        // The same value means "not found yet" and "none at all": it keeps the loop going until
        // the first match, and callers assert against it.
        u32 kind = kInvElementNone;
        Do([&] {
            for (u32 k = 0; k < kInvElementIcons && kind == kInvElementNone; ++k)
                if (InvElementSlotNumber(k) != kInvElementNone) kind = k;
        });
        return kind;
    }
    u32 Pages(u32 window) { return FrameGetChild(window, kInvAccountPages); }
    // A tab is a child of the page control under the complement of its page number, which keeps it
    // apart from the page itself: the tab of page 2 is child 0xFFFFFFFD.
    u32 Tab(u32 window, u32 page) { return FrameGetChild(Pages(window), ~page); }
};

TEST_F(InvAccountTest, ChaptersUnlockPanesAndTheOtherTabsAreDisabled) {
    Do([] { EXPECT_EQ(InvAccountUnlockedPanes(0), 3u) << "two chapters besides bit 0 and no purchase"; });
    Do([] { EXPECT_EQ(InvAccountUnlockedPanes(1), 4u); });
    const u32 window = Open(1, 0);
    ASSERT_NE(window, 0u);
    // Open passed no extra pane, so three panes are unlocked: pages 0, 1 and 2 must be enabled and
    // the later ones up to the count disabled.
    for (u32 page = 0; page < kInvAccountPageCount; ++page) {
        u32 enabled = 0;
        Do([&] { enabled = CtlPageIsTabEnabled(Pages(window), s32(page)); });
        EXPECT_EQ(enabled != 0, page < 3) << page;
    }
    u32 element = 0;
    Do([&] { element = CtlPageGetPage(Pages(window), s32(kInvAccountElementPage)); });
    EXPECT_NE(element, 0u);
}

TEST_F(InvAccountTest, TheExtraPaneTakesItsIconAndTheOthersMoveOn) {
    struct Case {
        u32 tab, extra, icon, tip;
    } cases[] = {
        {0, 0, 0, 47760}, {3, 0, 3, 47763}, {9, 0, 9, 18435},
        {3, 1, 8, 87538},  // the extra pane after three unlocked
        {4, 1, 3, 47763}, {2, 1, 2, 47762}, {9, 1, 9, 18435},
    };
    // With three panes unlocked, the extra one takes tab 3 and icon 8. Tab 4 then shows icon 3 and
    // tip 47763, just what tab 3 shows without the extra pane, while tab 2 before it and tab 9
    // stay as they are.
    for (const Case& c : cases) {
        u32 tip = 0;
        EXPECT_EQ(InvAccountTabIcon(c.tab, 3, c.extra, &tip), c.icon) << c.tab << " " << c.extra;
        EXPECT_EQ(tip, c.tip) << c.tab << " " << c.extra;
    }
}

TEST_F(InvAccountTest, GoldMovesAtOnceForOneAndThroughThePromptForMore) {
    const u32 window = Open(0, 0);
    ASSERT_NE(window, 0u);
    struct Case {
        u32 carried, stored, button;
        // The words are the totals after the move, carried first, and not the amount: depositing
        // the only coin from 1 and 0 sends 0 and 1.
        u32 sent[2];   // 130's words; 0, 0 none
        u32 prompt;    // the prompt child that opens; 0 none
    } cases[] = {
        {1, 0, kInvAccountDeposit, {0, 1}, 0},
        {0, 1, kInvAccountWithdraw, {1, 0}, 0},
        {500, 10, kInvAccountDeposit, {0, 0}, kInvAccountDepositPrompt},
        {500, 10, kInvAccountWithdraw, {0, 0}, kInvAccountWithdrawPrompt},
    };
    for (const Case& c : cases) {
        Gold(c.carried, c.stored);
        ForgetSent();
        Do([&] { CtlBtnClick(FrameGetChild(window, c.button)); });
        const auto moves = AllSent(130);
        if (c.prompt) {
            // Opening the prompt must not move gold yet; the packet waits for the prompt's answer.
            EXPECT_TRUE(moves.empty());
            const u32 prompt = FrameGetChild(window, c.prompt);
            ASSERT_NE(prompt, 0u);
            EXPECT_TRUE(FrameTestStyle(prompt, c.prompt == kInvAccountDepositPrompt ? GM_GOLD_SPLIT_DEPOSIT
                                                                                   : GM_GOLD_SPLIT_WITHDRAW));
            // The prompt's amount moves.
            const GmGoldSplitAnswer amount{7};
            ForgetSent();
            // Answers for the player by sending the prompt's own notification to the window, with
            // 7 as the amount.
            Do([&] { FrameNotifyParent(prompt, GM_GOLD_SPLIT_NOTIFY_ACCEPTED, uintptr_t(&amount), 0); });
            const bool deposit = c.prompt == kInvAccountDepositPrompt;
            // From 500 carried and 10 stored, a deposit of 7 sends 493 and 17, and a withdrawal of
            // 7 sends 507 and 3.
            ExpectSent(130, {deposit ? c.carried - 7 : c.carried + 7, deposit ? c.stored + 7 : c.stored - 7});
            // Removed here so that the next case starts without a prompt.
            Do([&] { FrameDestroy(prompt); });
        } else {
            ASSERT_EQ(moves.size(), 1u);
            EXPECT_EQ(moves[0].fields.at(0).num, c.sent[0]);
            EXPECT_EQ(moves[0].fields.at(1).num, c.sent[1]);
        }
        sent.clear();
    }
    // Nothing to move: a programmatic click does nothing.
    Gold(0, 0);
    ForgetSent();
    Do([&] { CtlBtnClick(FrameGetChild(window, kInvAccountDeposit)); });
    EXPECT_TRUE(AllSent(130).empty());
}

TEST_F(InvAccountTest, CarriedGoldDroppedOnTheWindowDepositsAndStoredGoldTakenOutWithdraws) {
    const u32 window = Open(0, 0);
    Gold(1, 1);
    ForgetSent();
    u32 accepted = 0;
    // The fifth field carries the address of accepted, through which the window under the drag
    // reports whether it takes the gold.
    FrDragMsg drag{0, 0, kGmDragKindGoldCarried, 0, uintptr_t(&accepted), 0, 0};
    Do([&] {
        FrMsgSend(FrFrameFromId(window), FrMsgDragOver, uintptr_t(&drag), 0);
        FrMsgSend(FrFrameFromId(window), FrMsgDrop, uintptr_t(&drag), 0);
    });
    EXPECT_EQ(accepted, 5u);
    // One coin was carried and one stored, so the drop deposits at once, without a prompt, and
    // sends the new totals 0 and 2.
    ExpectSent(130, {0, 2});
    Gold(0, 2);
    ForgetSent();
    Gold(99999, 2);
    ForgetSent();
    FrDragMsg out{0, 0, kGmDragKindGoldStored, 0, 1, 0, 0};
    Do([&] { FrameNotifyParent(FrameGetChild(window, kInvAccountGold), GM_GOLD_NOTIFY_DRAGGED, uintptr_t(&out), 0); });
    // Taking one stored coin out turns 99999 and 2 into 100000 and 1.
    ExpectSent(130, {100000, 1});
}

TEST_F(InvAccountTest, AnItemHoveredOverATabOpensItsPageAndDroppedMovesIntoIt) {
    constexpr u32 kItem = 63;
    Item(kItem);
    Place(kItem, kBag1, 0);
    const u32 window = Open(1, 0);
    ASSERT_NE(window, 0u);
    const u32 tab = Tab(window, 2);
    ASSERT_NE(tab, 0u);
    u32 accepted = 0;
    // An item drag carries the item id itself, as a slot starts it.
    FrDragMsg drag{0, 0, 5, kItem, uintptr_t(&accepted), 4, 0};
    Do([&] {
        FrMsgSend(FrFrameFromId(tab), FrMsgDragOver, uintptr_t(&drag), 0);
        // Marks the tab as the drop target, as a drag resting on it would; the page is opened by
        // that, with no click.
        FrMsgSend(FrFrameFromId(tab), FrMsgDropTarget, 1, 0);
    });
    EXPECT_EQ(accepted, 5u);
    // Lets time pass while the drag rests on the tab. The page that opens is also written to the
    // preference checked below.
    Run(520);
    s32 current = 99;
    Do([&] { FrameSendMessage(Pages(window), CTL_PAGE_MSG_GET_CURRENT, 0, uintptr_t(&current)); });
    EXPECT_EQ(current, 2);
    EXPECT_EQ(PrGetNumber(kInvAccountPagePref), 2u);
    Do([&] { FrMsgSend(FrFrameFromId(tab), FrMsgDrop, uintptr_t(&drag), 0); });
    u32 page = 0, bag = 0, count = 0;
    const u32* items = nullptr;
    Do([&] { page = CtlPageGetPage(Pages(window), 2); });
    ASSERT_TRUE(InvBagGetItems(page, &bag, &count, &items));
    EXPECT_EQ(bag, kInvAccountFirstBag + 2);
    // Into the page's bag (id 100 + index), at the first free slot.
    ExpectSent(120, {kItem, 100 + kInvAccountFirstBag + 2, 255});
    // The element tab takes only materials.
    accepted = 0;
    Do([&] { FrMsgSend(FrFrameFromId(Tab(window, kInvAccountElementPage)), FrMsgDragOver, uintptr_t(&drag), 0); });
    EXPECT_EQ(accepted, 0u);
}

TEST_F(InvAccountTest, TheElementBagHighlightsTheMaterialsSlotAndMovesItThere) {
    // Kind 3 has element slot 5.
    Do([] {
        // Covers every item kind, including those past the icons: the answer is a slot number or
        // kInvElementNone, never anything larger.
        for (u32 k = 0; k < kConstItemKindCount; ++k) EXPECT_LE(InvElementSlotNumber(k), kInvElementNone);
        EXPECT_EQ(InvElementSlotNumber(40), kInvElementNone) << "past the icons";
        EXPECT_EQ(InvElementSlotNumber(41), kInvElementNone);
    });
    const u32 kind = ElementKind();
    ASSERT_NE(kind, kInvElementNone) << "no kind with an element slot";
    // Modifier 592 carries the material's kind, which the bag needs to find the slot. The plain
    // item has no such modifier and is refused below.
    Item(kMaterial, 0, 4, {Modifier(592, kind)}, u"Dust", 11);
    Item(kPlain);
    Place(kMaterial, kBag1, 0);
    Place(kPlain, kBag1, 1);
    const u32 window = Open(1, 0);
    u32 bag = 0;
    Do([&] { bag = CtlPageGetPage(Pages(window), s32(kInvAccountElementPage)); });
    ASSERT_NE(bag, 0u);
    u32 slotNumber = 0;
    Do([&] { slotNumber = InvElementSlotNumber(kind); });
    // Slot frames are numbered from 1 in the bag, so slot number 0 is child 1.
    const u32 slot = FrameGetChild(bag, slotNumber + 1);
    ASSERT_NE(slot, 0u);
    u32 accepted = 0;
    FrDragMsg refused{0, 0, 5, kPlain, uintptr_t(&accepted), 0, 0};
    Do([&] { FrMsgSend(FrFrameFromId(bag), FrMsgDragOver, uintptr_t(&refused), 0); });
    EXPECT_EQ(accepted, 0u);
    FrDragMsg drag{0, 0, 5, kMaterial, uintptr_t(&accepted), 0, 0};
    Do([&] { FrMsgSend(FrFrameFromId(bag), FrMsgDragOver, uintptr_t(&drag), 0); });
    // The element bag answers 3, where the tabs answered 5 for an item they take.
    EXPECT_EQ(accepted, 3u);
    ForgetSent();
    Do([&] { FrMsgSend(FrFrameFromId(bag), FrMsgDrop, uintptr_t(&drag), 0); });
    // The packet's slot word is the material's kind, not the slot number that placed the frame in
    // the window. Mixing up the two would put the material in another slot.
    ExpectSent(120, {kMaterial, kElementBag, kind});
}

// Over a drag's source: the kind and data of the drag as it finishes.
u32 s_caughtKind = 0, s_caughtData = 0;
// Sits on top of the slot's own handler and passes every message on, so it can note the finished
// drag without changing how the slot behaves.
u32 DragWatchProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgDragFinished)
        if (const auto* d = reinterpret_cast<const FrDragMsg*>(w)) s_caughtKind = d->kind, s_caughtData = u32(d->data);
    return FrameDefProc(info, w, l);
}

TEST_F(InvAccountTest, AnElementSlotDragsItsMaterialAndLightsItsIcon) {
    static constexpr u32 kSack = 63;
    const u32 kind = ElementKind();
    ASSERT_NE(kind, kInvElementNone) << "no kind with an element slot";
    Item(kMaterial, 0, 4, {Modifier(592, kind)}, u"Dust", 11);
    Item(kSack, 0, 1, {}, u"Sack", 3);
    Place(kMaterial, kElementBag, kind);
    Run(16);
    u32 users = 0;
    // Taken before the slot exists, so the checks below hold even if other windows already use the
    // icon lists.
    Do([&] { users = InvElementIconListUsers(); });
    u32 holder = 0, slot = 0;
    Do([&] {
        // The slot gets a parent of its own whose procedure records notifications, so InvAnswers
        // shows what the slot tells its bag.
        holder = FrameCreate(game, 0, 251, InvParentProc, 0, nullptr);
        FrameSetRect(holder, {100, 100}, {50, 16});
        slot = FrameCreate(holder, 0, 1, InvElementSlotProc, kind, nullptr);
        FrameSetRect(slot, {0, 0}, {50, 16});
        FramePushHandler(slot, DragWatchProc, 0);
    });
    Do([&] { EXPECT_EQ(InvElementIconListUsers(), users + 1) << "the slot holds the icon lists"; });
    const auto view = [&] {
        InvElementSlotView v{};
        Do([&] { EXPECT_TRUE(InvElementSlotGetView(slot, &v)); });
        return v;
    };
    const auto set = [&](u32 item) { Do([&] { FrameSendMessage(slot, INV_ELEMENT_SLOT_MSG_SET_ITEM, item, 0); }); };
    const auto mouse = [&](u32 code, const FrMouseMsg& m) {
        Do([&] { FrMsgSend(FrFrameFromId(slot), code, uintptr_t(&m), 0); });
    };
    // Counts only the drag-ended notices, so other answers recorded during the same drag do not
    // disturb the check.
    const auto ended = [&] {
        size_t n = 0;
        for (const InvAnswer& a : InvAnswers()) n += a.code == INV_ELEMENT_SLOT_NOTIFY_DRAG_ENDED;
        return n;
    };
    // The icon's light: dim with nothing held, as drawn with a material,
    // brightened while highlighted.
    EXPECT_EQ(view().light, kInvElementLightDim);
    set(kMaterial);
    EXPECT_EQ(view().light, kInvElementLightHeld);
    Do([&] { FrameSendMessage(slot, INV_ELEMENT_SLOT_MSG_HIGHLIGHT, 1, 0); });
    EXPECT_EQ(view().light, kInvElementLightBright);
    Do([&] { FrameSendMessage(slot, INV_ELEMENT_SLOT_MSG_HIGHLIGHT, 0, 0); });
    // A press that moves less than 3 units is a click, told with its point.
    const FrMouseMsg down{0, 0, 10, 8, 1, 1, 0}, near{0, 0, 11.5f, 9.5f, 1, 1, 0}, up{0, 0, 11.5f, 9.5f, 1, 0, 0},
        far{0, 0, 10, 11, 1, 1, 0};
    InvAnswers().clear();
    mouse(FrMsgMouseDown, down);
    mouse(FrMsgMouseMove, near);
    mouse(FrMsgMouseUp, up);
    // A single answer also shows that a click sends no drag-ended notice.
    ASSERT_EQ(InvAnswers().size(), 1u);
    EXPECT_EQ(InvAnswers()[0].code, u32(INV_ELEMENT_SLOT_NOTIFY_CLICK));
    EXPECT_FALSE(view().dragging);
    // Three units drag the material as an item (5), a bag item as one (6);
    // the slot tells its bag when the drag ends.
    struct Case {
        u32 item, kind;
    };
    for (const Case& c : {Case{kMaterial, kInvDragItem}, Case{kSack, kInvDragBagItem}}) {
        set(c.item);
        // Zeroed for each case, so the values caught from the previous drag cannot satisfy the
        // checks.
        s_caughtKind = s_caughtData = 0;
        InvAnswers().clear();
        mouse(FrMsgMouseDown, down);
        mouse(FrMsgMouseMove, far);
        EXPECT_TRUE(view().dragging) << c.item;
        EXPECT_EQ(view().flags & kInvElementSlotDragging, kInvElementSlotDragging) << c.item;
        // Finishes the drag before the button is released, which is when DragWatchProc catches its
        // kind and data.
        Do([] { FrameEndDrag(); });
        mouse(FrMsgMouseUp, up);
        EXPECT_EQ(s_caughtKind, c.kind) << c.item;
        EXPECT_EQ(s_caughtData, c.item) << c.item;
        EXPECT_FALSE(view().dragging) << c.item;
        EXPECT_EQ(view().flags & kInvElementSlotDragging, 0u) << c.item;
        // The end of the drag and the release of the button both reach the slot, but the bag must
        // be told once.
        EXPECT_EQ(ended(), 1u) << c.item;
    }
    // The material leaving the slot ends its drag; a slot without one starts none.
    set(kMaterial);
    InvAnswers().clear();
    mouse(FrMsgMouseDown, down);
    mouse(FrMsgMouseMove, far);
    ASSERT_TRUE(view().dragging);
    set(0);
    // The button is still down here: emptying the slot is enough to end the drag and tell the bag,
    // once.
    EXPECT_FALSE(view().dragging);
    EXPECT_EQ(ended(), 1u);
    // Releases the button held since the cancelled drag, so that the next press starts afresh on
    // the empty slot.
    mouse(FrMsgMouseUp, up);
    mouse(FrMsgMouseDown, down);
    mouse(FrMsgMouseMove, far);
    EXPECT_FALSE(view().dragging) << "nothing to drag";
    mouse(FrMsgMouseUp, up);
    // Takes the slot down with its parent, which must bring the user count back to where it began.
    Do([&] { FrameDestroy(holder); });
    Do([&] { EXPECT_EQ(InvElementIconListUsers(), users) << "the lists go with their last slot"; });
}

TEST_F(InvAccountTest, TheStorageBagsWindowFollowsTheCarriedBags) {
    Do([&] { GmViewWindowShow(View(), kRowAggregate, 1, 0); });
    const u32 window = Row(kRowAggregate);
    ASSERT_NE(window, 0u);
    EXPECT_NE(FrameGetChild(window, 1), 0u);
    EXPECT_EQ(FrameGetChild(window, 2), 0u);
    // The bag is added while the window is open. Panes are children numbered by bag index, so
    // index 2 must appear as child 2 without reopening.
    Bag(1, 2, 50, 10);
    Run(16);
    EXPECT_NE(FrameGetChild(window, 2), 0u) << "a new bag gets its pane";
}

TEST_F(InvAccountTest, AStorageWithoutPanesShowsTheGoldAndTheElementPage) {
    // A character whose inventory lost its panes: the server's record says
    // so, and the window still opens.
    for (u32 i = 7; i <= 15; ++i) ASSERT_TRUE(Recv(338, {Num(kAgent), Num(i == kStorageIndex ? kStorage : 100 + i)}));
    // By now all nine panes, 7 to 15, have been named in a 338 record; the element bag was not, so
    // its page can still be shown.
    Run(16);
    const u32 window = Open(1, 0);
    ASSERT_NE(window, 0u);
    EXPECT_NE(FrameGetChild(window, kInvAccountGold), 0u);
    u32 element = 0;
    Do([&] { element = CtlPageGetPage(Pages(window), s32(kInvAccountElementPage)); });
    EXPECT_NE(element, 0u);
}

}  // namespace
}  // namespace kvtest

namespace kvtest {
namespace {

// Every code the storage, salvage and upgrade windows listen to, with
// payloads no window can use: none, zeros, indices past every table, items
// and agents nobody knows. Nothing ends the program, nothing is sent, and
// every window stays.
TEST_F(InvAccountTest, HostilePayloadsChangeNothing) {
    constexpr u32 kKit = 64, kTarget = 65;
    Item(kKit, 0, 1, {Modifier(606, 8)}, u"Kit");
    Item(kTarget, 0x400000);
    Place(kKit, kBag1, 2);
    Place(kTarget, kBag1, 3);
    const u32 account = Open(1, 1);
    Do([&] { GmViewWindowShow(View(), kRowAggregate, 1, 0); });
    const u32 pair[2] = {kTarget, kKit};
    // The pair names the target first and the kit second. With the request answer that follows, it
    // brings up the salvage window in row 40, so that window is listening too.
    Notify(UI_MSG_SALVAGE_KIT, uintptr_t(pair));
    const u32 answer[5] = {kAgent, kTarget, kTarget, 0, 0};
    Notify(UI_MSG_SALVAGE_REQUEST, uintptr_t(answer));
    const u32 salvage = Row(40);
    ASSERT_NE(account, 0u);
    ASSERT_NE(Row(kRowAggregate), 0u);
    ASSERT_NE(salvage, 0u);
    ForgetSent();
    const u32 codes[] = {UI_MSG_ITEM_REMOVED,  UI_MSG_ITEM_ADDED,  UI_MSG_ITEM_UPDATED, UI_MSG_BAG_COMPACTED,
                         UI_MSG_BAG_ADDED,     UI_MSG_BAGS_SWAPPED, UI_MSG_BAG_REMOVED, UI_MSG_GOLD_CHANGED,
                         UI_MSG_STORAGE_GOLD_CHANGED};
    // Each payload gets a different distance. The far one names the right agent with indices past
    // the tables, the stranger an agent and item nobody knows. The last has the right agent and
    // element bag, so a handler that checks only those would go on to use 999 as a slot.
    const u32 zeros[8] = {}, far[8] = {kAgent, 0xFFFFFFFF, 999, 999, 999, 999, 999, 999},
              stranger[8] = {0x7FFF, 77777, kInvElementBagIndex, 41, 0, 0, 0, 0},
              pastElements[8] = {kAgent, 77777, kInvElementBagIndex, 999, 0, 0, 0, 0};
    // Nine codes with five payloads each make 45 notifications, sent without a pause, so a bad
    // state left by one would meet the next.
    for (u32 code : codes)
        for (const u32* payload : {static_cast<const u32*>(nullptr), zeros, far, stranger, pastElements})
            EXPECT_NO_THROW(Notify(code, uintptr_t(payload))) << std::hex << code;
    EXPECT_NO_THROW(Notify(UI_MSG_ICON_INVALIDATED, 0xFFFFFFFF));
    Run(16);
    // The same frame id as before shows that the window stayed, rather than closing and opening
    // again.
    EXPECT_EQ(Row(kRowAccount), account);
    EXPECT_NE(Row(kRowAggregate), 0u);
    EXPECT_EQ(Row(40), salvage);
    EXPECT_TRUE(AllSent(130).empty());
    EXPECT_TRUE(AllSent(126).empty());
    // A storage opened again without a payload is refused by the world view.
    EXPECT_NO_THROW(Notify(UI_MSG_AGENT_KIND_0, 0));
    EXPECT_EQ(Row(kRowAccount), account);
}

}  // namespace
}  // namespace kvtest
