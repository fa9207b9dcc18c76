// The item slot on the running client: its drop-query answers from the item
// client's data, the drops it carries out, click and drag, the display
// state, the drag pointer, the cancelled drag and the hover timer.

#include "InvFixture.h"

#include "ui/UiMsg.h"
#include "ui/game/controls/GmItemHelpers.h"

namespace kvtest {
namespace {

// These are the ids SetUp gives its items. Bags have item ids of their own: kBagItem + n is the
// item that forms bag n.
enum : u32 {
    kWeapon = 10,     // type 2: the primary hand, in bag 0
    kArmour = 11,     // type 7: the chest, worn
    kStack = 12,      // not equippable, five of them
    kDye = 13,        // a dye
    kSalvageKit = 14, // kit kind 2
    kKit = 15,        // kit kind 1
    kLoose = 16,      // a bag item that forms no bag
    kDye2 = 17,
    kCoat = 18,       // type 7 in bag 0
    kPvp = 20,        // targets for salvage: info flags
    kUpgradable = 21,
    kLocked = 22,
    kSalvage6 = 23,   // kit kind 6
    kSalvage3 = 24,   // kit kind 3
    kComponent = 25,
    kBit8 = 26,       // info flags 0x100 and 0x1000: no materials to salvage
    kBit12 = 27,
};

// A window that closes when its slot asks it to move an item in.
u32 CloseOnMoveProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    // The slot is a child of this window, so destroying the window here also takes away the slot,
    // while the slot is still inside the drop that sent the notification.
    if (info->code == FrMsgChildNotify)
        if (const auto* n = reinterpret_cast<const FrNotifyInfo*>(w); n && n->code == INV_SLOT_NOTIFY_MOVE) FrameDestroy(info->frameId);
    return FrameDefProc(info, w, l);
}

// SetUp stocks the client with one item for each rule under test, and Slot() builds a single slot
// to try them on. A test then drives the slot with Query, DropOn or raw mouse messages, and reads
// the outcome from SlotView, from Heard for what the parent was told, and from Sent for what went
// to the server.
class InvSlotTest : public InvFixture {
protected:
    void SetUp() override {
        InvFixture::SetUp();
        Item(kWeapon, 2);
        Put(kWeapon, 0, 0);
        Item(kArmour, 7);
        // The armour is worn and lies in no bag, which the "worn item" rows of the drop table
        // depend on.
        Equip(kArmour, 2);
        Item(kStack, 11, 0, 5);
        Put(kStack, 0, 1);
        Item(kDye, 10, kUsable);
        Put(kDye, 0, 2);
        // The kit's kind travels in modifier 606, not in its type: the four kits share type 29 and
        // differ just in that value.
        Item(kSalvageKit, 29, kUsable, 1, {Modifier(606, 2)});
        Put(kSalvageKit, 0, 3);
        Item(kKit, 29, kUsable, 1, {Modifier(606, 1)});
        Put(kKit, 0, 4);
        Item(kLoose, 3);
        Put(kLoose, 0, 5);
        Item(kDye2, 10, kUsable);
        Put(kDye2, 0, 6);
        Item(kCoat, 7);
        Put(kCoat, 0, 7);
        // The targets in bag 1 share type 11 with the plain stack, so a different salvage answer
        // comes from the info flag and not from the type.
        Item(kPvp, 11, 0x10000000);
        Put(kPvp, 1, 0);
        Item(kUpgradable, 11, 0x10000);
        Put(kUpgradable, 1, 1);
        Item(kLocked, 11, 0x800000);
        Put(kLocked, 1, 2);
        Item(kSalvage6, 29, kUsable, 1, {Modifier(606, 6)});
        Put(kSalvage6, 1, 3);
        Item(kSalvage3, 29, kUsable, 1, {Modifier(606, 3)});
        Put(kSalvage3, 1, 4);
        Item(kComponent, 8, kUsable | 0x10000, 1, {Modifier(603, 2)});
        Put(kComponent, 1, 5);
        Item(kBit8, 11, 0x100);
        Put(kBit8, 1, 6);
        Item(kBit12, 11, 0x1000);
        Put(kBit12, 1, 7);
        // Whatever the setup itself caused to be sent must not count in a test's ExpectSent or
        // Sent().empty().
        ForgetSent();
    }
    // A slot under a recorder, showing an item with flags and a mask.
    u32 Slot(u32 item, u32 flags, u32 mask = 0) {
        // Each slot gets its own recorder as parent. Heard() selects by message code alone, so
        // when a test builds several slots it counts the notifications of all of them together.
        const u32 parent = Recorder();
        u32 slot = 0;
        Do([&] {
            // The slot starts without an item. What it shows and what it accepts arrive afterwards
            // by message, and item 0 leaves it empty.
            slot = FrameCreate(parent, 0, 1, InvSlotProc, 0, nullptr);
            FrameSendMessage(slot, INV_SLOT_MSG_ITEM, item, 0);
            FrameSendMessage(slot, INV_SLOT_MSG_FLAGS, flags, 0);
            FrameSendMessage(slot, INV_SLOT_MSG_MASK, mask, 0);
        });
        return slot;
    }
};

TEST_F(InvSlotTest, DropQueriesFollowTheKindTheSlotAndTheItems) {
    // Bag 0 counts as full because SetUp put eight items in it; bag 2 stays empty. The drop rules
    // look at that content, so adding an item to bag 2 in SetUp would change the bag rows below.
    const u32 bag4 = kBagItem + 4, fullBag = kBagItem, emptyBag = kBagItem + 2;
    struct Case {
        const char* what;
        // The flags and the mask belong to the slot, the other inputs to the drag. An answer of 0
        // means the slot refuses.
        u32 kind, dragged, slotItem, flags, mask, answer;
    };
    // The mask names the equip positions a slot stands for. The weapon fits mask 0x1 and is
    // equipped there; on mask 0x2 it does not fit, and flag 0x4 lets it be moved in instead. Flag
    // 0x100 bars equipping, yet 0x104 still gives a move because 0x4 is looked at separately.
    const Case cases[] = {
        {"equippable on its position", kInvDragItem, kWeapon, 0, 0, 0x1, kInvDropEquip},
        {"equippable elsewhere with 0x4", kInvDragItem, kWeapon, 0, 0x4, 0x2, kInvDropMove},
        {"equippable on a locked position", kInvDragItem, kWeapon, 0, 0x100, 0x1, 0},
        {"locked but taking items", kInvDragItem, kWeapon, 0, 0x104, 0x1, kInvDropMove},
        {"worn item on an occupied bag slot", kInvDragItem, kArmour, kStack, 0xA05, 0, 0},
        {"worn item on an empty bag slot", kInvDragItem, kArmour, 0, 0xA05, 0, kInvDropMove},
        {"an item on its own slot", kInvDragItem, kStack, kStack, 0xA05, 0, 0},
        {"bag 4 refuses what cannot be worn", kInvDragItem, kStack, bag4, 0x7, 0, 0},
        {"bag 4 takes what can be worn", kInvDragItem, kCoat, bag4, 0x7, 0, kInvDropMove},
        {"over a bag in use", kInvDragItem, kStack, emptyBag, 0, 0, kInvDropBagInUse},
        {"a bag item that forms no bag, 0x1", kInvDragBagItem, kLoose, 0, 0x1, 0, kInvDropMove},
        {"a full bag, 0x1 only", kInvDragBagItem, fullBag, 0, 0x1, 0, 0},
        {"a full bag, 0x2", kInvDragBagItem, fullBag, 0, 0x2, 0, kInvDropMove},
        {"an empty bag, 0x2 only", kInvDragBagItem, emptyBag, 0, 0x2, 0, 0},
        {"a bag item on its own slot", kInvDragBagItem, kLoose, kLoose, 0x3, 0, 0},
        {"a dye on a dyeable item", kInvDragDye, kDye, kCoat, 0, 0, kInvDropDye},
        {"a dye on a dye mixes", kInvDragDye, kDye, kDye2, 0, 0, kInvDropDye},
        {"a dye on itself", kInvDragDye, kDye, kDye, 0, 0, 0},
        {"a dye on nothing", kInvDragDye, kDye, 0, 0, 0, 0},
        {"a kit on another item", kInvDragKit, kKit, kWeapon, 0, 0, kInvDropKit},
        {"a kit on itself", kInvDragKit, kKit, kKit, 0, 0, 0},
        {"salvage: materials only", kInvDragSalvageKit, kSalvageKit, kWeapon, 0, 0, kInvDropSalvageMaterials},
        {"salvage: upgrades", kInvDragSalvageKit, kSalvageKit, kUpgradable, 0, 0, kInvDropSalvage},
        {"salvage: a PvP item", kInvDragSalvageKit, kSalvageKit, kPvp, 0, 0, 0},
        {"salvage: a bag item", kInvDragSalvageKit, kSalvageKit, kLoose, 0, 0, 0},
        {"salvage: a component", kInvDragSalvageKit, kSalvageKit, kComponent, 0, 0, 0},
        {"salvage: info bit 8, no materials", kInvDragSalvageKit, kSalvageKit, kBit8, 0, 0, 0},
        {"salvage: info bit 12, no materials", kInvDragSalvageKit, kSalvageKit, kBit12, 0, 0, 0},
        {"salvage: no materials with kit 6", kInvDragSalvageKit, kSalvage6, kWeapon, 0, 0, 0},
        {"salvage: kit 6 and upgrades", kInvDragSalvageKit, kSalvage6, kUpgradable, 0, 0, kInvDropSalvage},
        {"salvage: 0x800000 without materials", kInvDragSalvageKit, kSalvage6, kLocked, 0, 0, 0},
        {"salvage: kit 3 takes the materials cursor", kInvDragSalvageKit, kSalvage3, kUpgradable, 0, 0,
         kInvDropSalvageMaterials},
        {"salvage kit over a bag in use", kInvDragSalvageKit, kSalvageKit, emptyBag, 0, 0, kInvDropBagInUse},
        {"an unknown dragged item", kInvDragItem, 999, 0, 0x4, 0, 0},
        {"a kind nobody answers", 9, kStack, 0, 0x7, 0, 0},
        {"a book entry on an empty slot", kInvDragBookEntry, 0, 0, 0, 0, kInvDropMove},
        {"a book entry on an occupied slot", kInvDragBookEntry, 0, kStack, 0, 0, 0},
    };
    Do([&] {
        // The answer is computed from plain values, with no slot frame involved, but it reads the
        // client's items and therefore runs inside Do.
        for (const Case& c : cases)
            EXPECT_EQ(InvSlotDropAnswer(c.kind, c.dragged, c.slotItem, c.flags, c.mask), c.answer) << c.what;
    });
    // The slot answers through the toolkit's query and lights up while it takes the drag.
    const u32 slot = Slot(0, 0x4, 0x1);
    // This slot would also take the weapon as a move, since it has flag 0x4. A fitting position
    // wins over that.
    EXPECT_EQ(Query(slot, kInvDragItem, kWeapon), u32(kInvDropEquip));
    EXPECT_TRUE(SlotView(slot).highlighted);
    // Kind 9 is refused, and the refusal must also take back the highlight that the accepted query
    // before it switched on.
    EXPECT_EQ(Query(slot, 9, kWeapon), 0u);
    EXPECT_FALSE(SlotView(slot).highlighted);
}

TEST_F(InvSlotTest, DropsRequestDyesKitsSalvageAndUpgrades) {
    // The dye, salvage and upgrade messages are broadcasts, which a slot's own parent is not set
    // up to record. This listener has to exist before the first drop.
    const u32 listener = Recorder({UI_MSG_DYE_OPEN, UI_MSG_SALVAGE_KIT, UI_MSG_UPGRADE_REQUEST});
    (void)listener;
    // A dye on another dye mixes them.
    DropOn(Slot(kDye2, 0), kInvDragDye, kDye, kInvDropDye);
    ExpectSent(112, {kDye2, 1});
    // On equipment it opens the dye window with {dye, target}.
    DropOn(Slot(kCoat, 0), kInvDragDye, kDye, kInvDropDye);
    ASSERT_EQ(Heard(UI_MSG_DYE_OPEN).size(), 1u);
    EXPECT_EQ(Heard(UI_MSG_DYE_OPEN)[0].words[0], u32(kDye));
    EXPECT_EQ(Heard(UI_MSG_DYE_OPEN)[0].words[1], u32(kCoat));
    // A kit applies to the item.
    DropOn(Slot(kWeapon, 0), kInvDragKit, kKit, kInvDropKit);
    ExpectSent(114, {kKit, kWeapon});
    // A salvage kit names the pair, then starts the salvage for the owner.
    DropOn(Slot(kUpgradable, 0), kInvDragSalvageKit, kSalvageKit, kInvDropSalvage);
    ASSERT_EQ(Heard(UI_MSG_SALVAGE_KIT).size(), 1u);
    // The broadcast names the target first and the kit second, {21, 14}. The request to the server
    // below has them the other way round, after the owner.
    EXPECT_EQ(Heard(UI_MSG_SALVAGE_KIT)[0].words[0], u32(kUpgradable));
    EXPECT_EQ(Heard(UI_MSG_SALVAGE_KIT)[0].words[1], u32(kSalvageKit));
    ExpectSent(125, {kOwn, kSalvageKit, kUpgradable});
    // An upgrade broadcasts {0, sound class, target, component}.
    DropOn(Slot(kWeapon, 0), kInvDragUpgrade, kComponent, kInvDropUpgrade);
    ASSERT_EQ(Heard(UI_MSG_UPGRADE_REQUEST).size(), 1u);
    EXPECT_EQ(Heard(UI_MSG_UPGRADE_REQUEST)[0].words, (std::vector<u32>{0, 0, kWeapon, kComponent}));
    // A drop over a bag in use, or on the dragged item itself, does nothing.
    ForgetSent();
    // DropOn is handed the answer to act on, so a test can pair a drop with an answer that the
    // query would not have given.
    DropOn(Slot(kWeapon, 0), kInvDragKit, kKit, kInvDropBagInUse);
    // A query for a kit on itself answers 0. Passing kInvDropKit anyway shows that the drop
    // compares the two items again before it sends a request.
    DropOn(Slot(kKit, 0), kInvDragKit, kKit, kInvDropKit);
    EXPECT_TRUE(Sent().empty());
    // Moves and equips go to the window: the split flag is Shift.
    const u32 slot = Slot(0, 0x4, 0x1);
    // The last argument is the modifier state, and 4 stands for Shift. It comes out as the second
    // word of the move notification, {12, 1}.
    DropOn(slot, kInvDragItem, kStack, kInvDropMove, 4);
    DropOn(slot, kInvDragItem, kWeapon, kInvDropEquip);
    ASSERT_EQ(Heard(INV_SLOT_NOTIFY_MOVE).size(), 1u);
    EXPECT_EQ(Heard(INV_SLOT_NOTIFY_MOVE)[0].words, (std::vector<u32>{kStack, 1}));
    // The equip carries the item id directly in w, while the move above needs a payload for its
    // two words. One of each shows that neither drop raises the other's notification.
    ASSERT_EQ(Heard(INV_SLOT_NOTIFY_EQUIP).size(), 1u);
    EXPECT_EQ(Heard(INV_SLOT_NOTIFY_EQUIP)[0].w, uintptr_t(kWeapon));
}

TEST_F(InvSlotTest, UpgradeSoundsFollowTheClassTable) {
    struct Case {
        u32 cls, flags, sound;
    };
    // For class 2 the flags choose between three sounds: 0x10000 gives 144763, 0x100000 gives
    // 144764 and neither gives 144762. Class 7 gets that same 144762 even with 0x10000 set. The
    // last row sets both bits at once.
    const Case cases[] = {{2, 0x10000, 144763},  {2, 0x100000, 144764}, {2, 0, 144762},        {15, 0x10000, 144767},
                          {32, 0x100000, 144772}, {35, 0x10000, 144770}, {7, 0x10000, 144762}, {36, 0x110000, 144770}};
    for (const Case& c : cases) EXPECT_EQ(InvSlotUpgradeSound(c.cls, c.flags), c.sound) << c.cls << " " << c.flags;
}

TEST_F(InvSlotTest, APressThatMovesLessThanThreeUnitsIsAClick) {
    const u32 slot = Slot(kStack, 0xA05);
    // The near point lies 1.5 away on both axes. The straight distance is about 2.12, below the
    // limit of three, although the two offsets add up to exactly 3; summing them would be the
    // wrong measure here.
    const FrMouseMsg down{0, 0, 10, 10, 1, 1, 0}, near{0, 0, 11.5f, 11.5f, 1, 1, 0}, up{0, 0, 11.5f, 11.5f, 1, 0, 0};
    Send(slot, FrMsgMouseDown, uintptr_t(&down));
    Send(slot, FrMsgMouseMove, uintptr_t(&near));
    Send(slot, FrMsgMouseUp, uintptr_t(&up));
    EXPECT_EQ(Heard(INV_SLOT_NOTIFY_CLICK).size(), 1u);
    EXPECT_FALSE(SlotView(slot).dragging);
    // Three units start a drag of the item instead.
    const FrMouseMsg far{0, 0, 10, 13, 1, 1, 0};
    Send(slot, FrMsgMouseDown, uintptr_t(&down));
    Send(slot, FrMsgMouseMove, uintptr_t(&far));
    EXPECT_TRUE(SlotView(slot).dragging);
    EXPECT_TRUE(SlotView(slot).flags & INV_SLOT_DRAGGING);
    // The release that ends a drag must not also be reported as a click, so the count stays at the
    // one from the first press.
    Send(slot, FrMsgMouseUp, uintptr_t(&up));
    EXPECT_EQ(Heard(INV_SLOT_NOTIFY_CLICK).size(), 1u);
    // A locked slot starts none, and a double press uses an occupied slot only.
    const u32 locked = Slot(kArmour, 0x100);
    Send(locked, FrMsgMouseDown, uintptr_t(&down));
    Send(locked, FrMsgMouseMove, uintptr_t(&far));
    EXPECT_FALSE(SlotView(locked).dragging);
    // The second field is 1 here and 0 in the single press above; that is what makes this a double
    // press.
    const FrMouseMsg twice{0, 1, 10, 10, 1, 1, 0};
    Send(locked, FrMsgMouseDown, uintptr_t(&twice));
    Send(Slot(0, 0xA05), FrMsgMouseDown, uintptr_t(&twice));
    // The one use comes from the locked slot: flag 0x100 stops drags but not a double press. The
    // empty slot adds nothing.
    EXPECT_EQ(Heard(INV_SLOT_NOTIFY_USE).size(), 1u);
}

TEST_F(InvSlotTest, ADropThatClosesTheSlotsWindowEndsWithTheSlot) {
    u32 window = 0, slot = 0;
    Do([&] {
        window = FrameCreate(game, 0, 299, CloseOnMoveProc, 0, nullptr);
        // The slot must sit directly under this window, because its move notification goes to the
        // parent and the parent's procedure does the closing.
        slot = FrameCreate(window, 0, 1, InvSlotProc, 0, nullptr);
        FrameSendMessage(slot, INV_SLOT_MSG_FLAGS, INV_SLOT_TAKES_ITEMS, 0);
    });
    ASSERT_EQ(Query(slot, kInvDragItem, kStack), u32(kInvDropMove));
    // The window is gone by the time the notification returns to the slot. The slot's drop code
    // must then stop without touching its own state again.
    DropOn(slot, kInvDragItem, kStack, kInvDropMove);
    Do([&] {
        EXPECT_FALSE(FrameIsValid(window));
        // The view can no longer be read once the slot is gone, and the call reports that by
        // returning false.
        InvSlotView v{};
        EXPECT_FALSE(InvSlotGetView(slot, &v));
    });
}

TEST_F(InvSlotTest, RemovingTheDraggedItemCancelsTheDrag) {
    const u32 slot = Slot(kStack, 0xA05);
    // From (10, 10) to (20, 20) is about 14 units, well past the three that start a drag.
    const FrMouseMsg down{0, 0, 10, 10, 1, 1, 0}, far{0, 0, 20, 20, 1, 1, 0};
    Send(slot, FrMsgMouseDown, uintptr_t(&down));
    Send(slot, FrMsgMouseMove, uintptr_t(&far));
    ASSERT_TRUE(SlotView(slot).dragging);
    // The item disappears while the pointer still holds it, with no mouse release. The slot has to
    // end the drag by itself and tell its parent, which otherwise would go on waiting for the end.
    Destroy(kStack);
    const InvSlotView v = SlotView(slot);
    EXPECT_FALSE(v.dragging);
    // The drag is recorded twice, as a state of its own and as a bit in the flags. Both have to be
    // cleared.
    EXPECT_FALSE(v.flags & INV_SLOT_DRAGGING);
    EXPECT_EQ(Heard(INV_SLOT_NOTIFY_DRAG_ENDED).size(), 1u);
}

TEST_F(InvSlotTest, DisplayStateFollowsTheFlags) {
    struct Case {
        u32 flags;
        bool highlighted, marked;
        u32 background, item, state;
    };
    // The word combines separate parts. Flag 0x800 gives 0x20 and a highlight gives 0x800, while
    // the low bits follow the background: 3 for the open bag or equipped one, 6 when flag 0x8
    // joins the equipped one. Marking the slot, or flag 0x1000, gives 0x1000 in place of those low
    // bits. Background 10 gives 1 just while the slot is empty.
    const Case cases[] = {
        {0, false, false, kInvSlotBgNone, 0, 0},
        {0x800, false, false, kInvSlotBgNone, 1, 0x20},
        {0x20 | 0x40 | 0x80, false, false, kInvSlotBgNone, 1, 0x40 | 0x80 | 0x100},
        {0, true, false, kInvSlotBgNone, 1, 0x800},
        {0x1000 | 0x8, false, false, kInvSlotBgOpenBag, 1, 0x1000},
        {0, false, true, kInvSlotBgEquipped, 1, 0x1000},
        {0x8, false, false, kInvSlotBgEquipped, 1, 6},
        {0, false, false, kInvSlotBgOpenBag, 1, 3},
        {0, false, false, kInvSlotBgEquipped, 1, 3},
        {0, false, false, 10, 0, 1},
        {0, false, false, 10, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InvSlotDisplayState(c.flags, c.highlighted, c.marked, c.background, c.item), c.state) << c.flags;
    // The slot hands the word to its item image.
    const u32 slot = Slot(kStack, 0x800);
    Send(slot, INV_SLOT_MSG_BACKGROUND, kInvSlotBgEquipped);
    // 0x20 from flag 0x800 plus 3 from the equipped background.
    EXPECT_EQ(SlotView(slot).state, 0x23u);
    Send(slot, INV_SLOT_MSG_MARK, 1);
    // The mark replaces the background's 3 with 0x1000 and leaves the 0x20 alone.
    EXPECT_EQ(SlotView(slot).state, 0x1020u);
}

TEST_F(InvSlotTest, TheDragPointerFollowsKindAndAnswer) {
    struct Case {
        u32 kind, answer, file;
        bool picture, refused;
    };
    // Items and bag items switch to another file when accepted. Dyes, upgrades and used items keep
    // file 9085 and ask for the item's picture with it. The salvage kit judges the answer more
    // closely: 8, 11 and 12 are accepted, with a file of its own for 11, but 3 is refused although
    // it is not 0.
    const Case cases[] = {
        {kInvDragItem, 0, 8957, false, true},        {kInvDragItem, 3, 9075, false, false},
        {kInvDragBagItem, 6, 9075, false, false},    {kInvDragDye, 0, 9085, true, true},
        {kInvDragUpgrade, 2, 9085, true, false},     {kInvDragUseItem, 5, 9085, true, false},
        {kInvDragSalvageKit, 0, 111825, false, true}, {kInvDragSalvageKit, 8, 111825, false, false},
        {kInvDragSalvageKit, 12, 111825, false, false}, {kInvDragSalvageKit, 11, 265534, false, false},
        {kInvDragSalvageKit, 3, 111825, false, true},
    };
    for (const Case& c : cases) {
        InvSlotPointer p{};
        // A false return would leave the pointer zeroed, so comparing its fields after that would
        // say nothing.
        ASSERT_TRUE(InvSlotPointerFor(c.kind, c.answer, &p)) << c.kind;
        EXPECT_EQ(p.file, c.file) << c.kind << " " << c.answer;
        EXPECT_EQ(p.picture, c.picture) << c.kind << " " << c.answer;
        EXPECT_EQ(p.refused, c.refused) << c.kind << " " << c.answer;
    }
    InvSlotPointer p{};
    // Kind 3 has no pointer, which the function reports by returning false.
    EXPECT_FALSE(InvSlotPointerFor(3, 0, &p));
}

TEST_F(InvSlotTest, HoveringHalfASecondNotifiesExceptNonWearablesOverBagFour) {
    const u32 bag0 = Slot(kBagItem, 0x7), bag4 = Slot(kBagItem + 4, 0x7);
    for (u32 slot : {bag0, bag4}) {
        // The enter message starts the hover, and the query tells the slot what is being dragged.
        // Bag 4 needs both, because it judges the hover by the item.
        Send(slot, FrMsgDropTarget, 1);
        Query(slot, kInvDragItem, kStack);
    }
    // 400 ms is short of the half second, and the further 200 ms bring the total to 600. Just bag
    // 0 reports, as the stack cannot be worn.
    Run(400);
    EXPECT_TRUE(Heard(INV_SLOT_NOTIFY_HOVER).empty());
    Run(200);
    ASSERT_EQ(Heard(INV_SLOT_NOTIFY_HOVER).size(), 1u);
    EXPECT_EQ(Heard(INV_SLOT_NOTIFY_HOVER)[0].w, uintptr_t(kBagItem));
    // Something wearable over bag 4 opens it too.
    Send(bag4, FrMsgDropTarget, 0);
    // Leaving and entering again starts a new hover for bag 4, this time with the coat.
    Send(bag4, FrMsgDropTarget, 1);
    Query(bag4, kInvDragItem, kCoat);
    Run(600);
    // Bag 0 never got a leave message and has now been hovered for another 600 ms. The count of
    // two shows that a hover is reported once and not repeated.
    ASSERT_EQ(Heard(INV_SLOT_NOTIFY_HOVER).size(), 2u);
    EXPECT_EQ(Heard(INV_SLOT_NOTIFY_HOVER)[1].w, uintptr_t(kBagItem + 4));
}

TEST_F(InvSlotTest, TheSlotImageListLivesWithTheSlots) {
    u32 slot = Slot(kStack, 0);
    // The count is read as above zero and not as an exact number, so the test does not fix how
    // many uses one slot takes.
    Do([&] { EXPECT_GT(InvSlotImageListUsers(), 0u); });
    Do([&] { FrameDestroy(slot); });
    // Zero is reached because this test creates no other slot; a slot left open elsewhere would
    // keep the list alive.
    Do([&] { EXPECT_EQ(InvSlotImageListUsers(), 0u); });
}

}  // namespace
}  // namespace kvtest
