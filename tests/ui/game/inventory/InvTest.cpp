// The inventory window on the running client, opened through the world
// view's registry: opening bags by key, click and hover, the storage bags
// window's hold on it, the bag row's drops and key labels, and the trash.

#include "InvFixture.h"

#include "engine/controls/DlgMsg.h"
#include "frames/FrKey.h"
#include "prefs/PrApi.h"
#include "ui/UiMsg.h"
#include "ui/game/inventory/Inv.h"
#include "ui/game/inventory/InvBag.h"
#include "ui/game/inventory/InvEquipment.h"
#include "ui/hud/GmPosseRoster.h"
#include "ui/world/GmView.h"
#include "ui/world/GmViewWindows.h"

namespace kvtest {
namespace {

// The ids are local to these tests. The loose item is of the bag type but forms no bag, as the row
// and trash tests need.
enum : u32 { kStack = 10, kLoose = 11 };

// SetUp leaves the inventory window open with no bag showing. The helpers then reach it by the
// routes it serves: Key sends a bound action, FromRow imitates a notification from the bag row,
// and Aggregate shows or hides the storage bags window. OpenBag asks the window which bag is open
// after each step.
class InvTest : public InvFixture {
protected:
    void SetUp() override {
        InvFixture::SetUp();
        Item(kStack, 11, 0, 5);
        Put(kStack, 0, 0);
        Item(kLoose, 3);
        Put(kLoose, 0, 1);
        // Preference 9 remembers the open bag, and 0 means none. It must be cleared before Open(),
        // or the window would come up with the bag an earlier run left there.
        Do([] { PrSetNumber(9, 0); });
        Open();
        ForgetSent();
    }
    void Open() {
        Do([&] { window = GmViewWindowShow(View(), kGmRowInventory, 1, 0); });
        // A failed ASSERT leaves just this helper, not the test that called it.
        ASSERT_NE(window, 0u);
        ASSERT_EQ(window, Find(u"Inventory"));
    }
    u32 OpenBag() {
        u32 bag = 0;
        Do([&] { bag = InvWindowOpenBag(window); });
        return bag;
    }
    u32 Row() { return FrameGetChild(window, kInvChildBags); }
    u32 RowSlot(u32 i) { return FrameGetChild(Row(), i); }
    void Key(u32 action) {
        // The message carries the bound action, not a physical key: 178 opens bag 0 and 179 opens
        // bag 1.
        const FrKeyMsg k{action, 0, 0};
        Send(window, FrMsgKeyDown, uintptr_t(&k));
    }
    void FromRow(u32 code, u32 bag) {
        // The window sees the row's child id and the bag number, just as if the row had sent this,
        // so no mouse movement is needed.
        const FrNotifyInfo n{window, kInvChildBags, code, bag, 0};
        Send(window, FrMsgChildNotify, uintptr_t(&n));
    }
    void Aggregate(bool open) {
        Do([&] { GmViewWindowShow(View(), kGmRowInvAggregate, open ? 1 : 0, 0); });
    }

    u32 window = 0;
};

TEST_F(InvTest, BagKeysAndClicksOpenABagAndKeepItOpen) {
    EXPECT_EQ(OpenBag(), kInvNoBag);
    Key(179);
    EXPECT_EQ(OpenBag(), 1u);
    // A bag's pane uses the bag number as its child id, so child 1 is the pane of bag 1.
    Do([&] { EXPECT_NE(FrameGetChild(window, 1), 0u); });
    // The preference stores the bag number plus one, 2 for bag 1, which keeps 0 free for no bag.
    Do([] { EXPECT_EQ(PrGetNumber(9), 2u); });
    Key(179);
    EXPECT_EQ(OpenBag(), 1u) << "the key of the open bag";
    FromRow(INV_BAGS_NOTIFY_CLICK, 1);
    EXPECT_EQ(OpenBag(), 1u) << "a click on its slot";
    EXPECT_EQ(SlotView(RowSlot(1)).background, u32(kInvSlotBgOpenBag));
    FromRow(INV_BAGS_NOTIFY_CLICK, 3);
    EXPECT_EQ(OpenBag(), 3u);
    // Opening bag 3 by a click destroys the pane of bag 1. Opening by hover, tested further down,
    // treats the old pane differently.
    Do([&] { EXPECT_EQ(FrameGetChild(window, 1), 0u); });
    EXPECT_EQ(SlotView(RowSlot(1)).background, 12u);
    // 67 toggles; the remembered bag opens again with the window.
    Send(window, INV_MSG_TOGGLE_BAG, 3);
    EXPECT_EQ(OpenBag(), kInvNoBag);
    Send(window, INV_MSG_OPEN_BAG, 2);
    // Bag 2 is open when the window closes. Open() then stores the new window's id, and the bag
    // has to come from the preference.
    Do([&] { GmViewWindowShow(View(), kGmRowInventory, 0, 0); });
    Open();
    EXPECT_EQ(OpenBag(), 2u);
}

TEST_F(InvTest, TheStorageBagsWindowHoldsTheBagsAtBagFour) {
    Key(179);
    // The storage bags window takes bag 1 away and puts bag 4 in its place.
    Aggregate(true);
    EXPECT_EQ(OpenBag(), 4u);
    Send(window, INV_MSG_OPEN_BAG, 2);
    // Without the hold this toggle would close bag 4, since it is the open one. The open message
    // and the hover try to switch to bag 2 and are ignored as well.
    Send(window, INV_MSG_TOGGLE_BAG, 4);
    FromRow(INV_BAGS_NOTIFY_HOVER, 2);
    EXPECT_EQ(OpenBag(), 4u);
    Aggregate(false);
    EXPECT_EQ(OpenBag(), 4u) << "bag 4 became the remembered bag";
    // The same message that was ignored above works again, so the hold ended with the storage bags
    // window.
    Send(window, INV_MSG_OPEN_BAG, 2);
    EXPECT_EQ(OpenBag(), 2u);
}

TEST_F(InvTest, HoveringOpensABagUntilTheDragEnds) {
    Key(178);
    // The pane's id is kept to follow this very frame, which may hold the slot the drag came from.
    const u32 first = FrameGetChild(window, 0);
    FromRow(INV_BAGS_NOTIFY_HOVER, 2);
    EXPECT_EQ(OpenBag(), 2u);
    Do([&] {
        EXPECT_TRUE(FrameIsValid(first));
        EXPECT_FALSE(FrameIsVisible(first)) << "hidden, not destroyed";
    });
    // The notification comes from child 2, the pane the hover opened. It tells the window that the
    // drag is over, so the hidden pane of bag 0 can go while bag 2 stays.
    const FrNotifyInfo ended{window, 2, INV_BAG_NOTIFY_DRAG_ENDED, 0, 0};
    Send(window, FrMsgChildNotify, uintptr_t(&ended));
    Do([&] {
        EXPECT_FALSE(FrameIsValid(first));
        EXPECT_NE(FrameGetChild(window, 2), 0u);
    });
    // A bag slot reports its hover after half a second of a drag over it.
    Send(RowSlot(3), FrMsgDropTarget, 1);
    Query(RowSlot(3), kInvDragItem, kStack);
    Run(600);
    EXPECT_EQ(OpenBag(), 3u);
}

TEST_F(InvTest, TheRosterChoosesWhoseEquipmentShows) {
    Hero(60, 61);
    // The same pane id is asked after each choice: the pane changes its agent in place and is not
    // created anew.
    const u32 pane = FrameGetChild(window, kInvChildEquipment);
    Do([&] { EXPECT_EQ(InvEquipmentGetAgent(pane), kOwn); });
    graphics.decodes.clear();
    const FrNotifyInfo chosen{window, kInvChildRoster, GM_POSSE_NOTIFY_SELECTED, 60, 0};
    Send(window, FrMsgChildNotify, uintptr_t(&chosen));
    Do([&] { EXPECT_EQ(InvEquipmentGetAgent(pane), 60u); });
    const FrNotifyInfo own{window, kInvChildRoster, GM_POSSE_NOTIFY_SELECTED, kOwn, 0};
    Send(window, FrMsgChildNotify, uintptr_t(&own));
    Do([&] { EXPECT_EQ(InvEquipmentGetAgent(pane), kOwn); });
}

TEST_F(InvTest, AStoragePaneHasNoTitleOrKeyText) {
    ASSERT_TRUE(Bag(4, 7, 70, 20, 0));
    Bind(178, 33);
    Run(16);
    // Cleared after a step has run, so text decoded by the opened window or by the new binding is
    // not counted against the storage pane.
    graphics.decodes.clear();
    u32 storage = 0;
    // The flag drops the caption, and the last argument picks bag 7, which was added above with 20
    // places.
    Do([&] { storage = FrameCreate(window, INV_BAG_NO_CAPTION, 20, InvBagProc, 7, nullptr); });
    Run(16);
    EXPECT_TRUE(graphics.decodes.empty());
    // The counterpart without the flag. It shows that the empty list above comes from the flag and
    // the bag, and not from a recorder that never fills.
    Do([&] { FrameCreate(window, 0, 21, InvBagProc, 0, nullptr); });
    Run(16);
    EXPECT_FALSE(graphics.decodes.empty()) << "a carried bag's key text";
    u32 count = 0;
    Do([&] { EXPECT_TRUE(InvBagGetItems(storage, nullptr, &count, nullptr)); });
    // Going without a caption does not affect the content: the pane still reports the 20 places of
    // its bag.
    EXPECT_EQ(count, 20u);
}

TEST_F(InvTest, TheBagRowLabelsFourSlotsFromTheKeyMap) {
    // The map is indexed by key and holds the action bound to it. Action 180 is on keys 21 and 30,
    // and the later one wins.
    u32 map[117] = {};
    map[20] = 178;
    map[21] = 180;
    map[30] = 180;
    map[40] = 181;
    // The nines show that each entry is written: slot 1, whose action 179 has no key, and slot 4,
    // which gets no label, both come back as 0.
    u32 keys[kInvCarriedBags] = {9, 9, 9, 9, 9};
    InvBagsKeyLabels(117, map, keys);
    EXPECT_EQ(std::vector<u32>(keys, keys + 5), (std::vector<u32>{20, 0, 30, 40, 0}));
    // Binding a key on the running client must reach the row by itself. Action 179 belongs to bag
    // 1, so slot 1 alone gets a label.
    Bind(179, 33);
    for (u32 i = 0; i < 5; ++i) EXPECT_EQ(SlotView(RowSlot(i)).key != 0, i == 1) << i;
}

TEST_F(InvTest, BagItemsDroppedOnTheRowBecomeBagsOrGoIntoThem) {
    // The empty bag 1 dropped on bag 0's slot goes into bag 0.
    DropOn(RowSlot(0), kInvDragBagItem, kBagItem + 1, kInvDropMove);
    ExpectSent(131, {kBagItem + 1, kBagId + 0});
    // A bag item that forms no bag, on an empty slot, becomes that bag.
    ASSERT_TRUE(Recv(338, {Num(kOwn), Num(kBagId + 3)}));
    EXPECT_EQ(SlotView(RowSlot(3)).item, 0u);
    DropOn(RowSlot(3), kInvDragBagItem, kLoose, kInvDropMove);
    // This request counts the bag places from one, so slot 3 is sent as 4. The move request below
    // counts from zero and sends {2, 3}.
    ExpectSent(113, {kLoose, 4});
    // A bag dropped on an empty slot moves there.
    DropOn(RowSlot(3), kInvDragBagItem, kBagItem + 2, kInvDropMove);
    ExpectSent(122, {2, 3});
}

TEST_F(InvTest, TheTrashAsksBeforeItDestroys) {
    const u32 trash = FrameGetChild(Row(), kInvBagsTrash);
    struct Case {
        u32 kind, item, answer;
    };
    // A bag can be thrown away while it is empty. Bag 0 holds the stack and the loose item and is
    // refused, bags 1 and 2 are accepted, and the unknown item 999 is refused.
    for (const Case& c : {Case{kInvDragItem, kStack, kInvDropTrash}, Case{kInvDragBagItem, kLoose, kInvDropTrash},
                          Case{kInvDragBagItem, kBagItem + 1, kInvDropTrash}, Case{kInvDragBagItem, kBagItem, 0},
                          Case{kInvDragBagItem, kBagItem + 2, kInvDropTrash}, Case{kInvDragItem, 999, 0}})
        EXPECT_EQ(Query(trash, c.kind, c.item), c.answer) << c.item;
    // Moving the stack turns bag 2 from an accepted bag into a refused one, so the trash looks at
    // the current content on each query.
    Move(kStack, 2, 0);
    EXPECT_EQ(Query(trash, kInvDragBagItem, kBagItem + 2), 0u) << "bag 2 holds the stack";
    DropOn(trash, kInvDragItem, kStack, kInvDropTrash);
    // The drop opens a message box as child 0 of the trash. Its answers are imitated below by
    // notifications with that child id.
    const u32 box = FrameGetChild(trash, 0);
    ASSERT_NE(box, 0u);
    EXPECT_TRUE(Sent().empty());
    const FrNotifyInfo refused{trash, 0, DLG_MSG_NOTIFY_BUTTON2, 0, 0};
    Send(trash, FrMsgChildNotify, uintptr_t(&refused));
    EXPECT_TRUE(Sent().empty());
    const FrNotifyInfo confirmed{trash, 0, DLG_MSG_NOTIFY_BUTTON5, 0, 0};
    Send(trash, FrMsgChildNotify, uintptr_t(&confirmed));
    ExpectSent(111, {kStack});
    // An item that vanished meanwhile is not asked for.
    DropOn(trash, kInvDragItem, kLoose, kInvDropTrash);
    // The item goes while the box is still open. The trash has to look it up again on the answer,
    // and then sends nothing.
    Destroy(kLoose);
    Send(trash, FrMsgChildNotify, uintptr_t(&confirmed));
    EXPECT_TRUE(Sent().empty());
}

}  // namespace
}  // namespace kvtest

namespace kvtest {
namespace {

// Every notification the inventory's frames register, with payloads that name
// nothing the client knows or nothing at all: nothing ends the program and
// the window keeps its bag and its items.
TEST_F(InvTest, HostilePayloadsAreRefusedQuietly) {
    Key(178);
    Do([&] { FrameShow(window, 1); });
    const u32 pane = FrameGetChild(window, 0);
    ASSERT_NE(pane, 0u);
    u32 count = 0;
    const u32* items = nullptr;
    Do([&] { ASSERT_TRUE(InvBagGetItems(pane, nullptr, &count, &items)); });
    // The pointer leads to the pane's own list, which the notifications below may change or move.
    // A copy is needed to compare against.
    const std::vector<u32> before(items, items + count);
    // Each of the 16 codes is sent once without a payload and once with each of the six payloads,
    // 112 notifications in all.
    const u32 codes[] = {UI_MSG_ITEM_REMOVED,      UI_MSG_ICON_INVALIDATED,   UI_MSG_EQUIP_AGENT_QUERY,
                         UI_MSG_GUILD_UPDATED,     UI_MSG_GUILD_CLEARED,      UI_MSG_GUILD_STATUS_CHANGED,
                         UI_MSG_ITEM_EQUIPPED,     UI_MSG_ITEM_UNEQUIPPED,    UI_MSG_ITEM_UPDATED,
                         UI_MSG_VISIBILITY_FLAGS,  UI_MSG_BAG_COMPACTED,      UI_MSG_BAG_RESIZED,
                         UI_MSG_ITEM_ADDED,        UI_MSG_TRADE_ITEM_ADDED,   UI_MSG_TRADE_ITEM_REMOVED,
                         UI_MSG_BAG_ADDED};
    // The rows mix the own agent with an unknown item, places far beyond a bag's size, unknown
    // agents, and words with all bits set, which a signed comparison would read as -1.
    const u32 payloads[][6] = {
        {kOwn, 999, 99, 99, 0, 0},          {kOwn, 999, 0, 4000000, 0, 0},  {77, 999, 0, 0, 0, 0},
        {kOwn, 0, 16, 255, 0, 0},           {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0},
        {999, 0, 0, 0, 0, 0},
    };
    for (u32 code : codes) {
        Notify(code, 0);
        for (const auto& p : payloads) {
            u32 words[6];
            // The handlers get a writable address. The copy keeps the table's row intact for the
            // next code, whatever a handler writes.
            std::copy(p, p + 6, words);
            Notify(code, uintptr_t(words));
        }
    }
    EXPECT_EQ(OpenBag(), 0u);
    Do([&] {
        ASSERT_TRUE(FrameIsValid(pane));
        // The list is fetched again because the earlier pointer and count may no longer be
        // current.
        ASSERT_TRUE(InvBagGetItems(pane, nullptr, &count, &items));
    });
    EXPECT_EQ(std::vector<u32>(items, items + count), before);
    EXPECT_TRUE(Sent().empty());
}

}  // namespace
}  // namespace kvtest
