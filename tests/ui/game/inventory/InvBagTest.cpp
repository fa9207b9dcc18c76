// Bag panes and the auxiliary bag window on the running client: the grid,
// the item client's notifications, using items, trade marks, and the window
// that closes when its last item goes.

#include "InvFixture.h"

#include "ui/UiMsg.h"
#include "ui/game/inventory/InvBag.h"
#include "ui/game/inventory/InvEquipment.h"
#include "ui/world/GmViewWindows.h"

namespace kvtest {
namespace {

enum : u32 { kStack = 10, kDye = 11, kSalvageKit = 12, kSword = 13, kTonic = 14, kGift = 20, kGift2 = 21 };

class InvBagTest : public InvFixture {
protected:
    void SetUp() override {
        InvFixture::SetUp();
        Item(kStack, 11, 0, 5);
        Put(kStack, 0, 0);
        Item(kDye, 10, kUsable);
        Put(kDye, 0, 1);
        Item(kSalvageKit, 29, kUsable, 1, {Modifier(606, 2)});
        Put(kSalvageKit, 0, 2);
        Item(kSword, 2);
        Put(kSword, 0, 3);
        Item(kTonic, 9, kUsable);
        Put(kTonic, 1, 0);
        parent = Recorder({UI_MSG_ITEM_DROP_ON_AGENT, UI_MSG_ITEM_MOVE_REQUEST});
        ForgetSent();
    }
    u32 Pane(u32 bag, u32 style = 0) {
        u32 pane = 0;
        Do([&] { pane = FrameCreate(parent, style, bag, InvBagProc, bag, nullptr); });
        return pane;
    }
    std::vector<u32> Items(u32 pane) {
        u32 count = 0;
        const u32* items = nullptr;
        Do([&] { EXPECT_TRUE(InvBagGetItems(pane, nullptr, &count, &items)); });
        return std::vector<u32>(items, items + count);
    }
    u32 SlotOf(u32 pane, u32 i) { return FrameGetChild(pane, kInvBagSlotFirst + i); }
    void DoublePress(u32 slot) {
        const FrMouseMsg twice{0, 1, 10, 10, 1, 1, 0};
        Send(slot, FrMsgMouseDown, uintptr_t(&twice));
    }

    u32 parent = 0;
};

TEST_F(InvBagTest, TheGridCountsAPartialLastRow) {
    struct Case {
        u32 count;
        float width, height;
    };
    for (const Case& c : {Case{10, 211, 106}, Case{20, 211, 206}, Case{12, 211, 156}, Case{0, 211, 6}}) {
        const FrSizeF size = InvBagMeasure(c.count);
        EXPECT_EQ(size.w, c.width) << c.count;
        EXPECT_EQ(size.h, c.height) << c.count;
        for (u32 i = 0; i < c.count; ++i) {
            const FrPointF at = InvBagSlotPosition(i, size.h);
            EXPECT_GE(at.y, 0) << c.count << " slot " << i;
            EXPECT_LE(at.y + 48, size.h) << c.count << " slot " << i;
            EXPECT_LE(at.x + 39, size.w) << c.count << " slot " << i;
        }
    }
    EXPECT_EQ(InvBagSlotPosition(0, 106).x, 4);
    EXPECT_EQ(InvBagSlotPosition(0, 106).y, 54);
    EXPECT_EQ(InvBagSlotPosition(6, 106).x, 45);
    EXPECT_EQ(InvBagSlotPosition(6, 106).y, 4);
}

TEST_F(InvBagTest, ThePaneMirrorsItsBagOnly) {
    const u32 pane = Pane(0);
    EXPECT_EQ(Items(pane).size(), 10u);
    EXPECT_EQ(Items(pane)[1], u32(kDye));
    EXPECT_EQ(SlotView(SlotOf(pane, 0)).item, u32(kStack));
    EXPECT_EQ(SlotView(SlotOf(pane, 0)).flags, 0xA05u);
    // An item of another bag leaves it as it was.
    const std::vector<u32> before = Items(pane);
    Destroy(kTonic);
    EXPECT_EQ(Items(pane), before);
    // Its own items come and go.
    Destroy(kDye);
    EXPECT_EQ(Items(pane)[1], 0u);
    EXPECT_EQ(SlotView(SlotOf(pane, 1)).item, 0u);
    Move(kStack, 0, 5);
    EXPECT_EQ(Items(pane)[0], 0u);
    EXPECT_EQ(SlotView(SlotOf(pane, 5)).item, u32(kStack));
    // A slot past the pane's array makes it read its bag again.
    const u32 bogus[4] = {kOwn, kSword, 0, 40};
    Notify(UI_MSG_ITEM_ADDED, uintptr_t(bogus));
    EXPECT_EQ(Items(pane).size(), 10u);
    EXPECT_EQ(Items(pane)[3], u32(kSword));
}

TEST_F(InvBagTest, OfferedTradeItemsAreMarkedAndUnmarked) {
    const u32 pane = Pane(0);
    const u32 item[1] = {kSword};
    Notify(UI_MSG_TRADE_ITEM_ADDED, uintptr_t(item));
    EXPECT_TRUE(SlotView(SlotOf(pane, 3)).marked);
    Notify(UI_MSG_TRADE_ITEM_REMOVED, uintptr_t(item));
    EXPECT_FALSE(SlotView(SlotOf(pane, 3)).marked);
}

TEST_F(InvBagTest, UsingItemsStartsTargetedDragsOrAsksToEquip) {
    const u32 pane = Pane(0);
    DoublePress(SlotOf(pane, 1));
    EXPECT_TRUE(SlotView(SlotOf(pane, 1)).dragging) << "the dye";
    Do([] { FrameEndDrag(); });
    EXPECT_FALSE(SlotView(SlotOf(pane, 1)).dragging);
    DoublePress(SlotOf(pane, 2));
    EXPECT_TRUE(SlotView(SlotOf(pane, 2)).dragging) << "the salvage kit";
    EXPECT_FALSE(SlotView(SlotOf(pane, 2)).hasDragTexture);
    Do([] { FrameEndDrag(); });
    // A usable item is used.
    const u32 other = Pane(1);
    DoublePress(SlotOf(other, 0));
    ExpectSent(132, {kTonic});
    // Something wearable goes to the agent the equipment pane shows.
    DoublePress(SlotOf(pane, 3));
    ASSERT_EQ(Heard(UI_MSG_ITEM_DROP_ON_AGENT).size(), 1u);
    EXPECT_EQ(Heard(UI_MSG_ITEM_DROP_ON_AGENT)[0].words[0], u32(kSword));
    EXPECT_EQ(Heard(UI_MSG_ITEM_DROP_ON_AGENT)[0].words[1], kOwn);
    // A move drop on a slot asks the world view, with the split only for a stack.
    DropOn(SlotOf(pane, 7), kInvDragItem, kStack, kInvDropMove, 4);
    DropOn(SlotOf(pane, 8), kInvDragItem, kSword, kInvDropMove, 4);
    const auto moves = Heard(UI_MSG_ITEM_MOVE_REQUEST);
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0].words, (std::vector<u32>{kStack, 0, 7, 1}));
    EXPECT_EQ(moves[1].words, (std::vector<u32>{kSword, 0, 8, 0}));
}

TEST_F(InvBagTest, SwappedOrRemovedBagsCloseTheirPane) {
    const u32 pane = Pane(2);
    const u32 swapped[3] = {kOwn, 1, 3};
    Notify(UI_MSG_BAGS_SWAPPED, uintptr_t(swapped));
    Do([&] { EXPECT_TRUE(FrameIsValid(pane)); });
    const u32 removed[2] = {kOwn, 2};
    Notify(UI_MSG_BAG_REMOVED, uintptr_t(removed));
    Do([&] { EXPECT_FALSE(FrameIsValid(pane)); });
}

TEST_F(InvBagTest, TheAuxiliaryWindowClosesAfterItsLastItem) {
    Item(kGift, 11);
    Item(kGift2, 11);
    ASSERT_TRUE(Bag(3, 0, kAuxBag, 4, 0));
    ASSERT_TRUE(Recv(322, {Num(kOwn), Num(kGift), Num(kAuxBag), Num(0)}));
    ASSERT_TRUE(Recv(322, {Num(kOwn), Num(kGift2), Num(kAuxBag), Num(1)}));
    u32 window = 0;
    Do([&] { window = FrameCreate(parent, 0, 40, InvAuxProc, 0, nullptr); });
    Do([&] { EXPECT_EQ(InvAuxRemaining(window), 2u); });
    EXPECT_EQ(SlotView(FrameGetChild(window, 1)).item, u32(kGift));
    // The accept button asks for the whole bag.
    const FrNotifyInfo pressed{window, kInvAuxAccept, 6, 0, 0};
    Send(window, FrMsgChildNotify, uintptr_t(&pressed));
    ExpectSent(121, {kAuxBag});
    // One item dragged out into a carried bag, the other taken by the server.
    Move(kGift, 0, 9);
    Do([&] { EXPECT_EQ(InvAuxRemaining(window), 1u); });
    Destroy(kGift2);
    Do([&] { EXPECT_FALSE(FrameIsValid(window)); });
}

// The map entry: items the server handed over before it wait in the
// auxiliary bag, and the world view shows them at once.
class InvAuxEntryTest : public GameUi {
protected:
    static constexpr u32 kOwn = 40, kAuxBag = 56, kGift = 20;
    // Enters the map with the own inventory known, its auxiliary bag holding
    // the gift or nothing.
    void EnterHolding(bool gift) {
        Travel(12, 0);
        LoadMap();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(Recv(328, {Num(kOwn), Num(0)}));
        ASSERT_TRUE(Recv(323, {Num(kOwn), Num(3), Num(0), Num(kAuxBag), Num(4), Num(0)}));
        if (gift) {
            ASSERT_TRUE(Recv(355, {Num(kGift), Num(77), Num(11), Num(0), Num(0), Num(1), Num(0), Num(0), Num(0)}));
            ASSERT_TRUE(Recv(357, {Num(kGift), Num(0), Num(1), Text(u"Thing"), Num(0)}));
            ASSERT_TRUE(Recv(322, {Num(kOwn), Num(kGift), Num(kAuxBag), Num(0)}));
        }
        Arrive(kOwn);
        Run(16);
        ASSERT_NE(View(), 0u);
    }
    u32 Aux() { return FrameGetChild(View(), kGmChildWindowFirst + kGmRowInvAuxiliary); }
};

TEST_F(InvAuxEntryTest, ItemsWaitingAtTheEntryOpenTheAuxiliaryBag) {
    EnterHolding(true);
    const u32 aux = Aux();
    ASSERT_NE(aux, 0u);
    EXPECT_EQ(Find(u"InvAuxiliary"), aux);
    InvSlotView slot{};
    Do([&] { EXPECT_TRUE(InvSlotGetView(FrameGetChild(aux, 1), &slot)); });
    EXPECT_EQ(slot.item, u32(kGift));
}

TEST_F(InvAuxEntryTest, AnEmptyAuxiliaryBagStaysClosedAtTheEntry) {
    EnterHolding(false);
    EXPECT_EQ(Aux(), 0u);
}

// Laid out by the content's form, the accept button spans the window's foot.
class InvAuxLaidOutTest : public InvAuxEntryTest {
protected:
    InvAuxLaidOutTest() {
        layOut = true;
        moreForms = ContentForms("Inventory-Aux");
    }
};

TEST_F(InvAuxLaidOutTest, TheAcceptButtonSpansTheFoot) {
    ShowWindow();
    EnterHolding(true);
    const u32 aux = Aux();
    ASSERT_NE(aux, 0u);
    Run(16);
    FrRectF client{}, button{};
    Do([&] {
        client = FrFrameFromId(aux)->rect.client;
        button = FrFrameFromId(FrameGetChild(aux, kInvAuxAccept))->rect.outer;
    });
    EXPECT_GT(client.x1 - client.x0, 0.0f);
    EXPECT_NEAR(button.x0, client.x0, 1);
    EXPECT_NEAR(button.x1, client.x1, 1);
    EXPECT_NEAR(button.y0, client.y0 + 2, 1) << "at the foot";
    EXPECT_NEAR(button.y1 - button.y0, 26, 1);
}

}  // namespace
}  // namespace kvtest
