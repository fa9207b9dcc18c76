// The item gestures on the running client: the own inventory and a hero's,
// the slot masks, and the requests a use, a move and a take-off send.

#include "../../GameUi.h"

#include "client/ChCliHero.h"
#include "client/ItCliApi.h"
#include "ui/game/controls/GmItemHelpers.h"

namespace kvtest {
namespace {

using loopsrv::Num;
using loopsrv::Text;

// The first two are agents, the others bag ids. Bag ids are not bag numbers: a move is asked for
// with number 1, while the take-off requests carry kBag1.
constexpr u32 kOwn = 40, kHero = 60, kBag1 = 41, kEquip = 50, kHeroEquip = 51;

class GmItemHelpersTest : public GameUi {
protected:
    void SetUp() override {
        GameUi::SetUp();
        EnterWorld(12, 1, kOwn);
        ASSERT_TRUE(Recv(328, {Num(kOwn), Num(0)}));
        // Bag number 1 has 10 slots, the equipment has 9. The item 0 means that no item stands for
        // the bag.
        ASSERT_TRUE(Bag(1, 1, kBag1, 10, 0, kOwn));
        ASSERT_TRUE(Bag(2, 6, kEquip, 9, 0, kOwn));
        // Drops whatever entering the world sent, so the tests see their own requests only.
        ForgetSent();
    }
    // The message wants the agent first, while this helper takes it last. A nonzero item ties the
    // bag to the item that represents it.
    bool Bag(u32 kind, u32 index, u32 bagId, u32 slots, u32 item, u32 agent) {
        return Recv(323, {Num(agent), Num(kind), Num(index), Num(bagId), Num(slots), Num(item)});
    }
    // Two messages describe one item: 355 gives its type, 357 its quantity and name. The quantity
    // matters to the moves, which compare it with the amount asked for.
    void Item(u32 item, u32 quantity, u32 type = 2) {
        ASSERT_TRUE(Recv(355, {Num(item), Num(77), Num(type), Num(0), Num(0), Num(0), Num(0), Num(0), Num(0)}));
        ASSERT_TRUE(Recv(357, {Num(item), Num(0), Num(quantity), Text(u"Sword"), Num(0)}));
    }
    bool Place(u32 item, u32 bagId, u32 slot, u32 agent = kOwn) {
        return Recv(322, {Num(agent), Num(item), Num(bagId), Num(slot)});
    }
    // The hero is added and activated before its inventory and equipment arrive. The agent kHero
    // also names that inventory, as the mapping test checks.
    void Hero() {
        Do([] {
            ChCliHeroData data{};
            data.hero = 3;
            data.name = u"Koss";
            HeroDataAdd(&data);
            HeroActivate(3, kHero, kHero, 0);
        });
        ASSERT_TRUE(Recv(328, {Num(kHero), Num(1)}));
        ASSERT_TRUE(Bag(2, 6, kHeroEquip, 9, 0, kHero));
    }
};

// Bits 0 and 1 are the hands and bits 2 to 8 the worn slots, so 0x1FC is worn alone. Bit 9 counts
// for neither: 0x200 fails both tests, and 0x201 passes for hands through bit 0.
TEST_F(GmItemHelpersTest, SlotMasksLookAtTheirNineBitsOnly) {
    struct Case {
        u32 mask;
        bool worn, hands;
    };
    const Case cases[] = {{0x003, false, true}, {0x004, true, false}, {0x002, false, true},
                          {0x1FC, true, false}, {0x200, false, false}, {0x201, false, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(GmItemSlotMaskTest(c.mask), c.worn) << c.mask;
        EXPECT_EQ(GmItemSlotMaskTestHands(c.mask), c.hands) << c.mask;
    }
}

TEST_F(GmItemHelpersTest, InventoriesAndAgentsMapBothWays) {
    Hero();
    Do([] {
        EXPECT_EQ(GmItemAgentOfInventory(ItCliGetInventoryAgent()), kOwn);
        EXPECT_EQ(GmItemAgentOfInventory(kHero), kHero);
        // 77 belongs to neither the own agent nor an active hero, so both directions give 0.
        EXPECT_EQ(GmItemAgentOfInventory(77), 0u) << "a pet's or another player's";
        EXPECT_EQ(GmItemInventoryOfAgent(kOwn), ItCliGetInventoryAgent());
        EXPECT_EQ(GmItemInventoryOfAgent(kHero), kHero);
        EXPECT_EQ(GmItemInventoryOfAgent(77), 0u);
    });
}

TEST_F(GmItemHelpersTest, UsingAnItemSendsItForTheOwnAgentOrAHero) {
    Hero();
    Item(9, 1);
    ForgetSent();
    Do([] { GmItemUseOnAgent(9, kOwn); });
    ExpectSent(55, {9});
    Do([] { GmItemUseOnAgent(9, kHero); });
    ExpectSent(56, {kHero, 9});
    // Nothing is forgotten by hand before this call, so the empty check relies on ExpectSent
    // having taken out the requests it matched.
    Do([] { GmItemUseOnAgent(9, 77); });
    EXPECT_TRUE(Sent().empty()) << "anyone else: logged, nothing sent";
}

TEST_F(GmItemHelpersTest, AMoveIsWholeSplitAsABagOrATakeOff) {
    Item(9, 10);
    ASSERT_TRUE(Place(9, kBag1, 0));
    ForgetSent();
    // Asking for all 10 moves the stack with 120. Asking for 4 of the 10 splits it with 123, which
    // carries the amount.
    Do([] { GmItemMove(9, 10, 1, 3); });
    ExpectSent(120, {9});
    Do([] { GmItemMove(9, 4, 1, 3); });
    ExpectSent(123, {9, 4});
    // An equipped weapon goes into bag 1 with 86, a hero's with 87.
    Item(11, 1);
    ASSERT_TRUE(Place(11, kEquip, 0));
    ForgetSent();
    Do([] { GmItemMove(11, 1, 1, 255); });
    // The request names the equipment slot 0 and the bag by its id. The slot 255 is passed through
    // as given.
    ExpectSent(86, {0, kBag1, 255});
    Hero();
    Item(12, 1);
    ASSERT_TRUE(Place(12, kHeroEquip, 0, kHero));
    ForgetSent();
    // The hero's agent comes first in the request, while the target is still the own bag.
    Do([] { GmItemMove(12, 1, 1, 255); });
    ExpectSent(87, {kHero, 0, kBag1, 255});
    // A part of an equipped stack, and an item that is gone, send nothing.
    Item(13, 5);
    ASSERT_TRUE(Place(13, kEquip, 1));
    ForgetSent();
    // Two of five is a split, which is refused from equipment. Item 999 was not announced in this
    // test, so the lookup finds nothing.
    Do([] { GmItemMove(13, 2, 1, 255); });
    Do([] { GmItemMove(999, 1, 1, 255); });
    EXPECT_TRUE(Sent().empty());
}

TEST_F(GmItemHelpersTest, ABagItemMovesOnlyWhenEmpty) {
    // Type 3 marks the item as a bag. It lies in bag 1, and the bag with id 42 below refers to it.
    Item(20, 1, 3);
    ASSERT_TRUE(Place(20, kBag1, 1));
    ASSERT_TRUE(Bag(1, 2, 42, 5, 20, kOwn));
    ForgetSent();
    Do([] { GmItemMove(20, 1, 1, 4); });
    ExpectSent(131, {20});
    Item(21, 1);
    ASSERT_TRUE(Place(21, 42, 0));
    ForgetSent();
    // The same call as before, now with item 21 inside bag 42. That alone turns the move into
    // nothing sent.
    Do([] { GmItemMove(20, 1, 1, 4); });
    EXPECT_TRUE(Sent().empty()) << "a bag that still holds items";
}

TEST(GmItemTypeText, KindsAndFlagsNameTheirText) {
    struct Case {
        u32 kind, flags, text;
    };
    // The flag 0x4000000 wins over kind and other flags: 27 changes from 8628 to 39906, and even
    // the unknown kind 99 gives 39906. Without it, an unknown pair falls back to 100267, as kind
    // 27 with no flags does.
    const Case cases[] = {
        {12, 0x10000, 100267}, {12, 0x100000, 39659}, {27, 0x4010000, 39906}, {27, 0x10000, 8628},
        {27, 0x100000, 8640},  {27, 0, 100267},        {0, 0, 8629},          {16, 0x10000, 53717},
        {19, 0x100000, 8629},  {32, 0x110000, 21694},  {36, 0x100000, 39540}, {24, 0x110000, 39661},
        {22, 0, 100267},       {99, 0x10000, 100267},  {99, 0x4000000, 39906},
    };
    for (const Case& c : cases) EXPECT_EQ(GmTypeFlagsTextId(c.kind, c.flags), c.text) << c.kind << " " << c.flags;
}

}  // namespace
}  // namespace kvtest
