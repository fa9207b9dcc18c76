// The equipment pane on the running client: the player's and a hero's view,
// the equip check, equip drops, and the armour visibility selectors.

#include "InvFixture.h"

#include "ui/UiMsg.h"
#include "ui/game/inventory/InvEquipment.h"

namespace kvtest {
namespace {

// Each test starts from the same state: SetUp dresses the player and a hero, creates the pane
// under a recorder frame and points it at the player. The tests then switch the viewed agent by
// message, send drag and mouse messages to the child slots, or feed in server packets and
// notifications. Results are read back through SlotView, the recorder's list and the sent packets.
// A drop or a chosen option only asks; what the pane shows changes with the answer.
constexpr u32 kHero = 60, kHeroEquip = 61;
enum : u32 { kSword = 10, kShield = 11, kHelm = 12, kAxe = 13, kHeroCoat = 14, kHeroSword = 15 };

class InvEquipmentTest : public InvFixture {
protected:
    void SetUp() override {
        InvFixture::SetUp();
        Item(kSword, 2);
        Equip(kSword, 0);
        Item(kHelm, 16);
        Equip(kHelm, 4);
        Hero(kHero, kHeroEquip);
        Item(kHeroCoat, 7);
        // Equip always addresses the player's equipment bag, so the hero's items are sent with the
        // hero's own inventory and bag ids.
        ASSERT_TRUE(Recv(322, {Num(kHero), Num(kHeroCoat), Num(kHeroEquip), Num(2)}));
        Item(kHeroSword, 2);
        ASSERT_TRUE(Recv(322, {Num(kHero), Num(kHeroSword), Num(kHeroEquip), Num(0)}));
        parent = Recorder({UI_MSG_ITEM_DROP_ON_AGENT});
        Do([&] {
            pane = FrameCreate(parent, 0, 7, InvEquipmentProc, 0, nullptr);
            // Agent 0 stands for the player; the tests read the player's sword and helm without
            // setting another agent.
            FrameSendMessage(pane, INV_EQUIP_MSG_SET_AGENT, 0, 0);
        });
        ForgetSent();
    }
    u32 Child(u32 id) { return FrameGetChild(pane, id); }
    bool Shown(u32 id) { return FrameIsVisible(Child(id)) != 0; }

    u32 parent = 0, pane = 0;
};

TEST_F(InvEquipmentTest, AHeroShowsWeaponsOnlyAsChangeable) {
    EXPECT_EQ(SlotView(Child(kInvEquipSlotFirst + 0)).item, u32(kSword));
    EXPECT_EQ(SlotView(Child(kInvEquipSlotFirst + 4)).item, u32(kHelm));
    EXPECT_EQ(SlotView(Child(kInvEquipSlotFirst + 4)).background, u32(kInvSlotBgEquipped));
    EXPECT_EQ(SlotView(Child(kInvEquipSlotFirst + 5)).background, 5u) << "the empty boots";
    // Controls that the player's view shows and a hero's view hides. The first visibility selector
    // is not in the list, as only its hidden state is checked, further down.
    const u32 ownOnly[] = {kInvEquipConfigSets, kInvEquipGold, kInvEquipCape, kInvEquipSlotFirst + 7,
                           kInvEquipSlotFirst + 8, kInvEquipVisFirst + 1, kInvEquipVisFirst + 2,
                           kInvEquipVisFirst + 3};
    for (u32 id : ownOnly) EXPECT_TRUE(Shown(id)) << id;
    Send(pane, INV_EQUIP_MSG_SET_AGENT, kHero);
    for (u32 id : ownOnly) EXPECT_FALSE(Shown(id)) << id;
    EXPECT_FALSE(Shown(kInvEquipVisFirst));
    EXPECT_EQ(SlotView(Child(kInvEquipSlotFirst + 2)).item, u32(kHeroCoat));
    // On a hero, positions 0 and 1 are weapons and stay unlocked; every position from 2 up is
    // locked.
    for (u32 p = 0; p < kInvEquipPositions; ++p) {
        const InvSlotView v = SlotView(Child(kInvEquipSlotFirst + p));
        EXPECT_EQ((v.flags & INV_SLOT_LOCKED) != 0, p >= 2) << p;
        EXPECT_EQ((v.flags & INV_SLOT_WEAPON) != 0, p <= 1) << p;
    }
    // The hero's armour neither answers an equip drop nor starts a drag; its weapons take one.
    Item(30, 7);
    Put(30, 0, 0);
    // Item 30 has the coat's type, so the zero answer comes from the lock and not from a wrong
    // kind of item.
    EXPECT_EQ(Query(Child(kInvEquipSlotFirst + 2), kInvDragItem, 30), 0u);
    EXPECT_EQ(Query(Child(kInvEquipSlotFirst + 0), kInvDragItem, kSword), u32(kInvDropEquip));
    const FrMouseMsg down{0, 0, 10, 10, 1, 1, 0}, far{0, 0, 20, 20, 1, 1, 0};
    Send(Child(kInvEquipSlotFirst + 2), FrMsgMouseDown, uintptr_t(&down));
    Send(Child(kInvEquipSlotFirst + 2), FrMsgMouseMove, uintptr_t(&far));
    EXPECT_FALSE(SlotView(Child(kInvEquipSlotFirst + 2)).dragging);
    // The agent query names the viewed hero.
    u32 agent = kOwn;
    // The variable starts as the player's id, so the check passes only if the pane writes the
    // hero's id into it.
    Notify(UI_MSG_EQUIP_AGENT_QUERY, uintptr_t(&agent));
    EXPECT_EQ(agent, kHero);
}

TEST_F(InvEquipmentTest, EquipDropsAskForTheViewedAgentUnlessAlreadyThere) {
    const u32 weapons = Child(kInvEquipSlotFirst + 0);
    // The sword is already worn at position 0 by the viewed agent, so this drop must not produce a
    // request.
    DropOn(weapons, kInvDragItem, kSword, kInvDropEquip);
    EXPECT_TRUE(Heard(UI_MSG_ITEM_DROP_ON_AGENT).empty());
    Item(kAxe, 2);
    Put(kAxe, 0, 0);
    DropOn(weapons, kInvDragItem, kAxe, kInvDropEquip);
    ASSERT_EQ(Heard(UI_MSG_ITEM_DROP_ON_AGENT).size(), 1u);
    EXPECT_EQ(Heard(UI_MSG_ITEM_DROP_ON_AGENT)[0].words[0], u32(kAxe));
    EXPECT_EQ(Heard(UI_MSG_ITEM_DROP_ON_AGENT)[0].words[1], kOwn);
    // The pane follows the item client: the axe is worn after the server's answer.
    Move(kSword, 0, 1);
    // Position 0 has been freed first, with the sword sent to bag slot 1 because the axe still
    // occupies slot 0.
    MoveToEquip(kAxe, 0);
    EXPECT_EQ(SlotView(weapons).item, u32(kAxe));
}

TEST_F(InvEquipmentTest, AnItemThatFailsTheEquipCheckShowsTheFailureState) {
    // A two-handed sword leaves the shield of the second hand unused.
    Item(kAxe, 2, 0x200000);
    Move(kSword, 0, 1);
    Equip(kAxe, 0);
    Item(kShield, 12);
    Equip(kShield, 1);
    const InvSlotView v = SlotView(Child(kInvEquipSlotFirst + 1));
    EXPECT_EQ(v.item, u32(kShield));
    EXPECT_TRUE(v.flags & INV_SLOT_FAILS_CHECK);
    // The failure state sits in the low four bits; the mask keeps other state bits out of the
    // comparison.
    EXPECT_EQ(v.state & 0xF, 6u);
}

TEST_F(InvEquipmentTest, VisibilityOptionsMapToFlagsAndBack) {
    struct Case {
        u32 piece, flags, option, pattern, mask;
    };
    // Each piece owns two bits, so its mask is 3 shifted left by twice its number: piece 2 gives
    // 0x30. Foreign bits are ignored, as with piece 0 and flags 0xFC, which reads as neither bit
    // set and gives option 6. Option numbers for the same bit pattern differ between pieces.
    const Case cases[] = {
        {0, 0x3, 0, 0x3, 0x3},    {0, 0x1, 2, 0x1, 0x3},    {0, 0x2, 5, 0x2, 0x3},    {0, 0xFC, 6, 0x0, 0x3},
        {1, 0xC, 0, 0xC, 0xC},    {1, 0x4, 2, 0x4, 0xC},    {1, 0x8, 4, 0x8, 0xC},    {1, 0x3, 3, 0x0, 0xC},
        {2, 0x30, 1, 0x30, 0x30}, {2, 0x10, 2, 0x10, 0x30}, {2, 0x20, 4, 0x20, 0x30}, {2, 0x0, 3, 0x0, 0x30},
        {3, 0xC0, 1, 0xC0, 0xC0}, {3, 0x40, 2, 0x40, 0xC0}, {3, 0x80, 4, 0x80, 0xC0}, {3, 0x3F, 3, 0x0, 0xC0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InvVisibilityOption(c.piece, c.flags), c.option) << c.piece << " " << c.flags;
        // 99 occurs in no expected result, so an output left unwritten fails the checks.
        u32 pattern = 99, mask = 99;
        ASSERT_TRUE(InvVisibilityPattern(c.piece, c.option, &pattern, &mask));
        EXPECT_EQ(pattern, c.pattern);
        EXPECT_EQ(mask, c.mask);
    }
    u32 pattern = 0, mask = 0;
    EXPECT_FALSE(InvVisibilityPattern(0, 4, &pattern, &mask)) << "the cape has no option 4";
    // Pieces run from 0 to 3; a piece past them yields 7, which no valid case returns.
    EXPECT_EQ(InvVisibilityOption(4, 0), 7u);
}

TEST_F(InvEquipmentTest, ChoosingAnOptionAsksTheServerAndFollowsItsAnswer) {
    const u32 helm = Child(kInvEquipVisFirst + 1);
    const u32 now = InvVisibilityGetOption(helm);
    Do([&] { InvVisibilityChoose(helm, now); });
    EXPECT_TRUE(Sent().empty()) << "the current option";
    Do([&] { InvVisibilityChoose(helm, 4); });
    // Option 4 of piece 1 is pattern 0x8 under mask 0xC, and the request carries the pattern
    // first.
    ExpectSent(93, {0x8, 0xC});
    EXPECT_EQ(InvVisibilityGetOption(helm), now) << "until the server answers";
    // The answer has the opposite order to the request: mask 0xC first, then the new bits 0x8.
    const u32 answer[2] = {0xC, 0x8};
    Notify(UI_MSG_VISIBILITY_FLAGS, uintptr_t(answer));
    EXPECT_EQ(InvVisibilityGetOption(helm), 4u);
    // A change of other pieces leaves it.
    const u32 other[2] = {0x3, 0x1};
    Notify(UI_MSG_VISIBILITY_FLAGS, uintptr_t(other));
    EXPECT_EQ(InvVisibilityGetOption(helm), 4u);
    // Mask 0x3 with bits 0x1 belongs to piece 0, whose low bit alone means option 2.
    EXPECT_EQ(InvVisibilityGetOption(Child(kInvEquipVisFirst)), 2u);
}

}  // namespace
}  // namespace kvtest
