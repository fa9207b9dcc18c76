// The trade cart on the running client: which drops it takes, the stack
// prompt, its seven slots without gaps, what leaves it and how its owner
// hears of each change, the lock, and the summary.

#include "../GameUi.h"

#include "client/ItCliApi.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "text/TextApi.h"
#include "ui/hud/GmTradeCart.h"

namespace kvtest {
namespace {

using loopsrv::Num;
using loopsrv::Text;

// kOwn serves as the third argument of EnterWorld, the first field of the inventory packets and
// the first word of the removal broadcasts. kBag2 stays unregistered until the drop test needs it.
constexpr u32 kOwn = 40, kBag1 = 41, kBag2 = 42, kStore = 43;

struct Note {
    u32 code, item, quantity;
    bool operator==(const Note&) const = default;
};
// A global because OwnerProc is a plain function with no fixture to reach; SetUp and TearDown both
// clear it so no test sees another's notes.
std::vector<Note> g_notes;

// Stands in for the cart's owner. It swallows each child notification, recording the two kinds the
// tests compare, and passes other messages to the default procedure.
u32 OwnerProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgChildNotify) {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        const auto* item = reinterpret_cast<const GmTradeCartItem*>(n->wparam);
        if (item && (n->code == GM_TRADECART_NOTIFY_ADDED || n->code == GM_TRADECART_NOTIFY_REMOVED))
            g_notes.push_back({n->code, item->item, item->quantity});
        return 0;
    }
    return FrameDefProc(info, w, l);
}

class GmTradeCartTest : public GameUi {
protected:
    void SetUp() override {
        GameUi::SetUp();
        g_notes.clear();
        EnterWorld(12, 1, kOwn);
        ASSERT_TRUE(Recv(328, {Num(kOwn), Num(0)}));
        // The third field places the bag: 1 lies within the carried bags 0 to 4, while 8 for
        // kStore below lies outside them.
        ASSERT_TRUE(Recv(323, {Num(kOwn), Num(1), Num(1), Num(kBag1), Num(20), Num(0)}));
        ASSERT_TRUE(Recv(323, {Num(kOwn), Num(3), Num(8), Num(kStore), Num(20), Num(0)}));
        // Items 10 to 18, one piece each, take slots 0 to 8 of kBag1. That is more than the cart's
        // seven slots, and slots from 9 up stay free for the tests' own items.
        for (u32 i = 0; i < 9; ++i) Item(10 + i, 1, kBag1, i);
        Do([&] {
            // The owner comes first because the cart is created as its child; that parentage
            // brings the cart's notifications to OwnerProc.
            owner = FrameCreate(View(), 0, 300, OwnerProc, 0, nullptr);
            cart = FrameCreate(owner, 0, 7, GmTradeCartProc, 0, u"Cart");
        });
        ASSERT_NE(cart, 0u);
    }
    void TearDown() override {
        g_notes.clear();
        GameUi::TearDown();
    }
    // An item of a quantity, placed in a bag.
    void Item(u32 item, u32 quantity, u32 bag, u32 slot, u32 type = 2, u32 flags = 0) {
        ASSERT_TRUE(Recv(355, {Num(item), Num(77), Num(type), Num(0), Num(0), Num(0), Num(0), Num(flags), Num(0)}));
        ASSERT_TRUE(Recv(357, {Num(item), Num(0), Num(quantity), Text(u"Thing"), Num(0)}));
        ASSERT_TRUE(Recv(322, {Num(kOwn), Num(item), Num(bag), Num(slot)}));
    }
    // The underscore keeps this apart from View(), the parent frame used in SetUp. A failed read
    // leaves the view zeroed.
    GmTradeCartView View_() {
        GmTradeCartView v{};
        Do([&] { EXPECT_TRUE(GmTradeCartGetView(cart, &v)); });
        return v;
    }
    // Lists all slots, empty ones as 0, so a comparison also shows a gap or a wrong order.
    std::vector<u32> Items() {
        const GmTradeCartView v = View_();
        std::vector<u32> out;
        for (const GmTradeCartItem& s : v.slots) out.push_back(s.item);
        return out;
    }
    // Slots are children of the kGmTradeCartSlots frame, keyed from 0. Callers run this inside Do,
    // along with the message they send.
    u32 Slot(u32 key) { return FrameGetChild(FrameGetChild(cart, kGmTradeCartSlots), key); }
    // The answer a slot gives a drag over it.
    u32 Over(u32 key, u32 kind, u32 item) {
        u32 answer = 0;
        // The slot replies through the pointer to answer, which starts at 0, so a slot that writes
        // nothing reads as a refusal.
        const FrDragMsg d{1, 1, kind, item, uintptr_t(&answer), 0, 0};
        Do([&] { FrMsgSend(FrFrameFromId(Slot(key)), FrMsgDragOver, uintptr_t(&d), 0); });
        return answer;
    }
    // Sends the drop without a drag-over before it, so the cart's handling of the drop itself has
    // to refuse a bad item.
    void Drop(u32 key, u32 kind, u32 item) {
        u32 answer = 0;
        const FrDragMsg d{1, 1, kind, item, uintptr_t(&answer), 0, 0};
        Do([&] { FrMsgSend(FrFrameFromId(Slot(key)), FrMsgDrop, uintptr_t(&d), 0); });
    }
    // The owner's way in: unlike a drop it sends no notification, and a quantity above 1 goes in
    // without the stack prompt.
    void Add(u32 item, u32 quantity) {
        const GmTradeCartItem r{item, quantity};
        Do([&] { FrameSendMessage(cart, GM_TRADECART_MSG_ADD, uintptr_t(&r), 0); });
    }
    void Send(u32 message, uintptr_t w = 0) {
        Do([&] { FrameSendMessage(cart, message, w, 0); });
    }

    u32 owner = 0, cart = 0;
};

TEST_F(GmTradeCartTest, DropsAreTakenOnlyFromTheBagsForItemsNotYetInTheCart) {
    Item(30, 1, kStore, 0);                      // outside bags 0 to 4
    Item(31, 1, kBag1, 12, 2, 0x100);            // a record flag that keeps it out
    Item(32, 1, kBag1, 13, 3);                   // a bag item that provides bag 2
    // The last field names item 32 as the source of this bag, which is why a drag of kind 6 is
    // refused for it and one of kind 5 accepted.
    ASSERT_TRUE(Recv(323, {Num(kOwn), Num(1), Num(2), Num(kBag2), Num(5), Num(32)}));
    Add(11, 1);
    struct Case {
        u32 kind, item, readOnly, answer;
    };
    // Answer 3 means the slot would take the item, 0 that it refuses.
    const Case cases[] = {
        {5, 10, 0, 3}, {6, 10, 0, 3},  // from a carried bag, by either kind
        {5, 10, 1, 0},                 // read-only
        {5, 11, 0, 0},                 // already in the cart
        {6, 32, 0, 0}, {5, 32, 0, 3},  // a bag with its bag: only as an item
        {5, 30, 0, 0},                 // outside the carried bags
        {5, 31, 0, 0},                 // flag 0x100
        {7, 10, 0, 0},                 // not an inventory drag
    };
    for (const Case& c : cases) {
        // Set for every case, so the read-only case does not carry over into the next.
        Send(GM_TRADECART_MSG_READ_ONLY, c.readOnly);
        EXPECT_EQ(Over(3, c.kind, c.item), c.answer) << c.kind << " " << c.item << " " << c.readOnly;
    }
    Send(GM_TRADECART_MSG_READ_ONLY, 1);
    Drop(3, 5, 10);
    // The one item counted is 11, added by the owner earlier.
    EXPECT_EQ(View_().count, 1u) << "a read-only cart takes no drop";
    EXPECT_TRUE(g_notes.empty());
}

TEST_F(GmTradeCartTest, AnEighthItemChangesNothing) {
    for (u32 i = 0; i < 7; ++i) Drop(i, 5, 10 + i);
    ASSERT_EQ(View_().count, 7u);
    ASSERT_EQ(g_notes.size(), 7u);
    EXPECT_EQ(g_notes[6], (Note{GM_TRADECART_NOTIFY_ADDED, 16, 1}));
    // Slot 0 is occupied by item 10; the drop must neither replace it nor push another item out.
    Drop(0, 5, 17);
    EXPECT_EQ(View_().count, 7u);
    EXPECT_EQ(g_notes.size(), 7u);
    EXPECT_EQ(Items(), (std::vector<u32>{10, 11, 12, 13, 14, 15, 16}));
}

TEST_F(GmTradeCartTest, AStackAsksHowManyAndTheAnswerIsThePlayersAddition) {
    // Five pieces: a quantity above 1 makes the drop open the prompt instead of adding at once.
    Item(20, 5, kBag1, 15);
    Drop(0, 5, 20);
    u32 prompt = 0;
    Do([&] { prompt = FrameGetChild(cart, kGmTradeCartSplit); });
    ASSERT_NE(prompt, 0u) << "the stack prompt";
    EXPECT_EQ(View_().count, 0u) << "nothing added before the answer";
    EXPECT_TRUE(g_notes.empty());
    const GmTradeCartItem answer{20, 3};
    Do([&] {
        // Plays the prompt's part by notifying its parent, the cart, with 3 of the 5 pieces, then
        // removes the prompt.
        FrameNotifyParent(prompt, 6, uintptr_t(&answer), 0);
        FrameDestroy(prompt);
    });
    const GmTradeCartView v = View_();
    EXPECT_EQ(v.count, 1u);
    EXPECT_EQ(v.slots[0].item, 20u);
    EXPECT_EQ(v.slots[0].quantity, 3u);
    EXPECT_EQ(v.flags & GM_TRADECART_UNCONFIRMED, GM_TRADECART_UNCONFIRMED);
    // The owner hears the chosen 3, not the stack's 5, and hears it once.
    EXPECT_EQ(g_notes, (std::vector<Note>{{GM_TRADECART_NOTIFY_ADDED, 20, 3}}));
    Send(GM_TRADECART_MSG_CONFIRM);
    EXPECT_EQ(View_().flags, 0u);
}

TEST_F(GmTradeCartTest, EmptyingTellsEachItemAndTheNextAdditionStartsAtSlotZero) {
    for (u32 i = 0; i < 3; ++i) Add(10 + i, 1);
    EXPECT_TRUE(g_notes.empty()) << "the owner's additions are not the player's";
    Send(GM_TRADECART_MSG_EMPTY);
    // Emptying runs from the last slot to the first, so 12 is told before 11 and 10. The 7 is the
    // removed notification.
    EXPECT_EQ(g_notes, (std::vector<Note>{{7, 12, 1}, {7, 11, 1}, {7, 10, 1}}));
    // The item's own record says 1 piece; the cart shows 2 because it takes the quantity from the
    // message.
    Add(15, 2);
    const GmTradeCartView v = View_();
    EXPECT_EQ(v.count, 1u);
    EXPECT_EQ(v.slots[0].item, 15u);
    EXPECT_EQ(v.slots[0].quantity, 2u);
}

TEST_F(GmTradeCartTest, WhatLeavesTheCartClosesTheGap) {
    // The inventory losing the item of slot 1, a double click on slot 0, a
    // drag out of the last slot that ended on a taker (result 5).
    for (u32 i = 0; i < 4; ++i) Add(10 + i, 1);
    Do([] { const u32 r[4] = {kOwn, 11, 1, 1}; FrameBroadcast(UI_MSG_ITEM_REMOVED, uintptr_t(r), 0); });
    // Items 12 and 13 each move up one slot, leaving the zeros at the end.
    EXPECT_EQ(Items(), (std::vector<u32>{10, 12, 13, 0, 0, 0, 0}));
    const FrMouseMsg twice{0, 1, 5, 5, 1, 1, 0};
    Do([&] { FrMsgSend(FrFrameFromId(Slot(0)), FrMsgMouseDown, uintptr_t(&twice), 0); });
    EXPECT_EQ(Items(), (std::vector<u32>{12, 13, 0, 0, 0, 0, 0}));
    const FrDragMsg done{0, 0, 7, 13, 5, 0, 0};
    // Item 13 began in slot 3 and two removals have moved it to slot 1, so the message goes there.
    Do([&] { FrMsgSend(FrFrameFromId(Slot(1)), FrMsgDragFinished, uintptr_t(&done), 0); });
    EXPECT_EQ(Items(), (std::vector<u32>{12, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(View_().count, 1u);
    EXPECT_EQ(g_notes, (std::vector<Note>{{7, 11, 1}, {7, 10, 1}, {7, 13, 1}}));
}

TEST_F(GmTradeCartTest, ALockedCartKeepsItsItems) {
    for (u32 i = 0; i < 3; ++i) Add(10 + i, 1);
    Send(GM_TRADECART_MSG_LOCK, 1);
    Send(GM_TRADECART_MSG_EMPTY);
    // Even the inventory's loss of item 11 leaves a locked cart as it was.
    Do([] { const u32 r[4] = {kOwn, 11, 1, 1}; FrameBroadcast(UI_MSG_ITEM_REMOVED, uintptr_t(r), 0); });
    EXPECT_EQ(View_().count, 3u);
    EXPECT_EQ(Items(), (std::vector<u32>{10, 11, 12, 0, 0, 0, 0}));
    EXPECT_TRUE(g_notes.empty());
    Send(GM_TRADECART_MSG_LOCK, 0);
    // The same message that did nothing under the lock now clears all three items, so the lock
    // alone held them.
    Send(GM_TRADECART_MSG_EMPTY);
    EXPECT_EQ(View_().count, 0u);
}

TEST_F(GmTradeCartTest, TheOwnerTakesBackOnlyTheLastAdditionAndSilently) {
    Drop(0, 5, 10);
    Drop(1, 5, 11);
    // Drops the two added notes, so that an empty list below proves the take-back silent.
    g_notes.clear();
    Send(GM_TRADECART_MSG_TAKE_BACK);
    EXPECT_EQ(Items(), (std::vector<u32>{10, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(g_notes.empty());
}

TEST_F(GmTradeCartTest, TheSummaryJoinsTheDescriptionsOrSaysEmpty) {
    // Copies the summary up to its terminating zero; a null pointer gives an empty list.
    auto summary = [&] {
        const GmTradeCartView v = View_();
        std::vector<u16> words;
        for (const u16* p = v.summary; p && *p; ++p) words.push_back(*p);
        return words;
    };
    auto coded = [](const u16* text) {
        std::vector<u16> words;
        for (const u16* p = text; p && *p; ++p) words.push_back(*p);
        return words;
    };
    std::vector<u16> empty;
    // The expected text comes from the client's own text 1, so the test does not spell out its
    // words.
    Do([&] { empty = coded(TextGet(1)); });
    EXPECT_EQ(summary(), empty);
    Add(10, 1);
    const std::vector<u16> one = summary();
    Add(11, 2);
    const std::vector<u16> two = summary();
    EXPECT_NE(one, empty);
    ASSERT_GT(two.size(), one.size());
    EXPECT_TRUE(std::equal(one.begin(), one.end(), two.begin())) << "the first description leads";
    std::vector<u16> separator;
    // The separator is built in the same coded form as the summary, since the search compares
    // coded words and not plain characters.
    Do([&] { separator = coded(TextFormat(8, {TextStr(7, u". ")})); });
    EXPECT_NE(std::search(two.begin(), two.end(), separator.begin(), separator.end()), two.end()) << "joined by \". \"";
    Send(GM_TRADECART_MSG_EMPTY);
    EXPECT_EQ(summary(), empty);
}

TEST_F(GmTradeCartTest, HostileNotificationsChangeNothing) {
    Add(10, 1);
    Do([] {
        // Null payloads first, then an id that no item here has; the cart must survive each and
        // keep item 10.
        FrameBroadcast(UI_MSG_ITEM_REMOVED, 0, 0);
        FrameBroadcast(UI_MSG_ITEM_UPDATED, 0, 0);
        const u32 unknown = 999;
        FrameBroadcast(UI_MSG_ITEM_UPDATED, uintptr_t(&unknown), 0);
        FrameBroadcast(UI_MSG_ICON_INVALIDATED, 0, 0);
    });
    EXPECT_EQ(View_().count, 1u);
}

}  // namespace
}  // namespace kvtest
