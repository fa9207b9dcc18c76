// Items against the loopback server: the inventory, the merchant, its
// services and unlocks, PvP items, observed games and the feat board.
#include "KcUiKit.h"

#include <bit>
#include "client/ItCliApi.h"
#include "client/FriendApi.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlPage.h"
#include "engine/controls/CtlView.h"
#include "frames/FrMouse.h"
#include "sound/SndMain.h"
#include "ui/game/merchant/VnFrame.h"
#include "ui/game/merchant/VnItem.h"
#include "ui/game/merchant/VnMerchant.h"
#include "ui/game/merchant/VnPlayerInventory.h"
#include "ui/game/controls/GmGold.h"
#include "client/ChCliProfession.h"
#include "ui/game/controls/GmCtlSkList.h"
#include "ui/game/merchant/VnCollect.h"
#include "ui/game/merchant/VnCraft.h"
#include "ui/game/merchant/VnElementCache.h"
#include "ui/game/merchant/VnLearnSkill.h"
#include "ui/game/merchant/VnTrade.h"
#include "ui/game/windows/GmNpc.h"
#include "ui/game/merchant/VnUnlockItem.h"
#include "client/CtApi.h"
#include "client/MsCliApi.h"
#include "ui/UiNameCreator.h"
#include "ui/game/merchant/VnAcctNameSet.h"
#include "ui/game/merchant/VnGuildAddService.h"
#include "ui/game/merchant/VnGuildAdjustFaction.h"
#include "ui/game/merchant/VnGuildRegister.h"
#include "ui/game/merchant/VnGuildTabard.h"
#include "ui/game/merchant/VnGuildTabardPickers.h"
#include "ui/game/merchant/VnUnlockHero.h"
#include "base/rtl/Array.h"
#include "client/MsCliObserve.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlView.h"
#include "frames/FrNonclient.h"
#include "frames/FrTooltip.h"
#include "ui/game/controls/CreditsWindow.h"
#include "ui/game/controls/FeatBoard.h"
#include "ui/game/controls/GmCtlColorPick.h"
#include "ui/game/observer/ObGameList.h"
#include "ui/game/observer/ObGameSelect.h"
#include "ui/game/pvpitem/PvpItemCreate.h"
#include "ui/game/pvpitem/PvpItemList.h"
#include "ui/world/GmViewNotify.h"

namespace kcui {
namespace {

// The inventory against the loopback server: the test, as the game role,
// sends the own inventory after the world scenario's entry and answers the
// item requests the way the server would, through the item channel's
// messages; the window is opened with its key and worked with the mouse's
// drags, presses and buttons.
class KcUiInventoryLoopTest : public KcUiWorldInputTest {
protected:
    static constexpr u32 kEquipBag = 50, kBagId = 41, kAuxBag = 56, kStorageId = 70;
    static constexpr u32 kBagItem = 100;
    enum : u32 {
        kStack = 10, kSword = 11, kJunk = 12, kKit = 13, kComponent = 14, kTarget = 15,
        kGift = 20, kGift2 = 21, kRune = 30, kRune2 = 31, kSplitOff = 40, kUpgraded = 41,
    };
    static constexpr u32 kUsable = 0x1000000, kSalvageable = 0x400000;
    // The registry rows of the storage, upgrade and salvage windows.
    static constexpr u32 kRowAccount = 18, kRowUpgrade = 22, kRowSalvage = 40;
    // The items move the server's inventory: the world is not handed on.
    void TearDown() override { TearDownWorld(); }
    void Send(u32 conn, const loopsrv::Msg& m) { loopsrv::ServerSend(server, conn, m); }
    void Item(u32 conn, u32 item, u32 type, u32 flags = 0, u32 quantity = 1, std::vector<u32> modifiers = {}) {
        using loopsrv::Num;
        Send(conn, {355, {Num(item), Num(77), Num(type), Num(0), Num(0), Num(1), Num(0), Num(flags), Num(0)}});
        std::vector<loopsrv::Field> info = {Num(item), Num(0), Num(quantity), loopsrv::Text(u"Thing"),
                                            Num(u32(modifiers.size()))};
        for (u32 m : modifiers) info.push_back(loopsrv::Num(m));
        Send(conn, {357, info});
    }
    static u32 Modifier(u32 id, u32 value) { return (id << 20) | (value << 8); }
    // The elements of an array field, after its count.
    static loopsrv::Field Longs(std::vector<u32> values) {
        std::vector<u8> b(values.size() * 4);
        if (!b.empty()) std::memcpy(b.data(), values.data(), b.size());
        return loopsrv::Bytes(b);
    }
    void Place(u32 conn, u32 item, u32 bag, u32 slot) {
        Send(conn, {322, {loopsrv::Num(world.agent), loopsrv::Num(item), loopsrv::Num(bag), loopsrv::Num(slot)}});
    }
    void Moved(u32 conn, u32 item, u32 bag, u32 slot) {
        Send(conn, {335, {loopsrv::Num(world.agent), loopsrv::Num(item), loopsrv::Num(bag), loopsrv::Num(slot)}});
    }
    void Bag(u32 conn, u32 kind, u32 index, u32 id, u32 slots, u32 item = 0) {
        using loopsrv::Num;
        Send(conn, {323, {Num(world.agent), Num(kind), Num(index), Num(id), Num(slots), Num(item)}});
    }
    // The server's one-off lines after the entry: the own inventory with two
    // carried bags, the equipment, gold, the storage panes and the
    // auxiliary bag with two items.
    void Stage(u32 conn) {
        using loopsrv::Num;
        Send(conn, {328, {Num(world.agent), Num(0)}});
        Bag(conn, 2, 0, kEquipBag, 9);
        for (u32 i = 0; i < 2; ++i) {
            Item(conn, kBagItem + i, 3);
            Bag(conn, 1, i, kBagId + i, 10, kBagItem + i);
        }
        Item(conn, kStack, 11, 0, 5);
        Item(conn, kSword, 2);
        Item(conn, kJunk, 11);
        Item(conn, kKit, 29, kUsable, 1, {Modifier(606, 2)});
        // The component fits weapons (modifier 603); the target can be
        // taken apart (modifier 603 of 46).
        Item(conn, kComponent, 8, kUsable | 0x10000, 1, {Modifier(603, 2)});
        Item(conn, kTarget, 2, kSalvageable, 1, {Modifier(603, 46)});
        const u32 placed[] = {kStack, kSword, kJunk, kKit, kComponent, kTarget};
        for (u32 i = 0; i < 6; ++i) Place(conn, placed[i], kBagId, i);
        for (u32 i = 7; i <= 15; ++i) Bag(conn, 4, i, kStorageId + i, 20);
        Send(conn, {324, {Num(world.agent), Num(3000)}});
        Bag(conn, 3, 0, kAuxBag, 4);
        Item(conn, kGift, 11);
        Item(conn, kGift2, 11);
        Place(conn, kGift, kAuxBag, 0);
        Place(conn, kGift2, kAuxBag, 1);
        Item(conn, kRune, 8);
        Item(conn, kRune2, 8);
    }
    u32 Inventory() { return FrameGetChild(view, kGmChildInventory); }
    u32 Row(u32 row) { return FrameGetChild(view, kGmChildWindowFirst + row); }
    u32 BagSlot(u32 slot) {
        const u32 pane = FrameGetChild(Inventory(), 0);
        return pane ? FrameGetChild(pane, kInvBagSlotFirst + slot) : 0;
    }
    u32 EquipSlot(u32 position) {
        return FrameGetChild(FrameGetChild(Inventory(), kInvChildEquipment), kInvEquipSlotFirst + position);
    }
    u32 SlotItem(u32 slot) {
        InvSlotView v{};
        return slot && InvSlotGetView(slot, &v) ? v.item : 0;
    }
    // A drag of kind carrying data dropped on a frame as the toolkit delivers
    // it: asked first, dropped only when taken; -> the answer.
    u32 Drop(u32 frame, u32 kind, uintptr_t data, u32 modifiers = 0) {
        if (!frame) return ADD_FAILURE() << "no frame to drop on", 0;
        u32 accepted = 0;
        FrDragMsg m{0, 0, kind, data, uintptr_t(&accepted), modifiers, 0};
        FrMsgSend(FrApiFrame(frame), FrMsgDragOver, uintptr_t(&m), 0);
        if (accepted) FrMsgSend(FrApiFrame(frame), FrMsgDrop, uintptr_t(&m), 0);
        Steps(4);
        return accepted;
    }
    // Text typed into an edit as its keys would leave it: the edit holds it
    // and tells its parent.
    void Type(u32 edit, const char16_t* text) {
        ASSERT_NE(edit, 0u);
        CtlEditSetText(edit, text);
        FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
        Steps(2);
    }
    void DoublePress(u32 slot) {
        const FrMouseMsg twice{0, 1, 10, 10, 1, 1, 0};
        FrMsgSend(FrApiFrame(slot), FrMsgMouseDown, uintptr_t(&twice), 0);
        Steps(2);
    }
    // The client's message since a mark, once it came.
    bool Came(u32 conn, u32 code, size_t at) {
        return WaitFor([&] { return !Got(conn, code, at).empty(); });
    }
    std::vector<u32> Words(const loopsrv::Msg& m) {
        std::vector<u32> out;
        for (const loopsrv::Field& f : m.fields) out.push_back(f.num);
        return out;
    }
};

TEST_F(KcUiInventoryLoopTest, TheInventoryIsWorkedAgainstTheServer) {
    using loopsrv::Num;
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    Stage(conn);
    ASSERT_TRUE(WaitFor([&] { return ItCliHasOwnInventory() && ItCliItemExists(kRune2); })) << Transcript();
    // 1. The key of action 139 opens the inventory, and its slot keeps it open.
    Bind(139, 'I');
    Press('I');
    ASSERT_TRUE(WaitFor([&] { return Inventory() != 0; })) << Transcript();
    EXPECT_NE(PrIsWindowPosSet(61), 0u) << "the open state in slot 61";
    if (InvWindowOpenBag(Inventory()) != 0) FrameSendMessage(Inventory(), INV_MSG_OPEN_BAG, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return SlotItem(BagSlot(0)) == kStack; })) << "the first bag";
    // 2. The stack dragged with Shift to the second bag asks how many; 3 of
    // 5 go as a split (123). A plain drag moves (120).
    size_t at = Mark();
    const u32 bagRow = FrameGetChild(Inventory(), kInvChildBags);
    EXPECT_EQ(Drop(FrameGetChild(bagRow, 1), kInvDragItem, kStack, 4), u32(kInvDropMove));
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(view, kGmChildMoveSplit) != 0; })) << Transcript();
    const u32 prompt = FrameGetChild(view, kGmChildMoveSplit);
    Type(FrameGetChild(prompt, kGmItemSplitEdit), u"3");
    Click(FrameGetChild(prompt, kGmItemSplitOk));
    ASSERT_TRUE(Came(conn, 123, at)) << Transcript();
    EXPECT_EQ(FrameGetChild(view, kGmChildMoveSplit), 0u) << "the prompt goes with its answer";
    EXPECT_EQ(Words(Got(conn, 123, at)[0])[0], u32(kStack));
    Item(conn, kSplitOff, 11, 0, 3);
    Place(conn, kSplitOff, kBagId + 1, 0);
    Send(conn, {317, {Num(kStack), Num(2)}});
    ASSERT_TRUE(WaitFor([&] { return ItCliItemExists(kSplitOff) && ItCliGetItemQuantity(kStack) == 2; }));
    at = Mark();
    EXPECT_EQ(Drop(BagSlot(8), kInvDragItem, kJunk), u32(kInvDropMove));
    ASSERT_TRUE(Came(conn, 120, at)) << Transcript();
    EXPECT_EQ(Words(Got(conn, 120, at)[0])[0], u32(kJunk));
    Moved(conn, kJunk, kBagId, 8);
    ASSERT_TRUE(WaitFor([&] { return SlotItem(BagSlot(8)) == kJunk; })) << Transcript();
    // 3. A double press on the weapon equips it (55); after the server's
    // answer the equipment pane and the doll's agent wear it.
    at = Mark();
    DoublePress(BagSlot(1));
    ASSERT_TRUE(Came(conn, 55, at)) << Transcript();
    EXPECT_EQ(Words(Got(conn, 55, at)[0])[0], u32(kSword));
    Moved(conn, kSword, kEquipBag, 0);
    ASSERT_TRUE(WaitFor([&] { return SlotItem(EquipSlot(0)) == kSword; })) << Transcript();
    // 4. The helm selector, at "hidden" with no flags, asks for the helm
    // always shown (93: both helm bits); its option follows the server's
    // answer (241).
    const u32 helm = FrameGetChild(FrameGetChild(Inventory(), kInvChildEquipment), kInvEquipVisFirst + 1);
    ASSERT_NE(helm, 0u);
    EXPECT_EQ(InvVisibilityGetOption(helm), 3u);
    at = Mark();
    InvVisibilityChoose(helm, 0);
    ASSERT_TRUE(Came(conn, 93, at)) << Transcript();
    EXPECT_EQ(Words(Got(conn, 93, at)[0]), (std::vector<u32>{0xC, 0xC}));
    EXPECT_EQ(InvVisibilityGetOption(helm), 3u) << "until the server answers";
    Send(conn, {241, {Num(0xC), Num(0xC)}});
    ASSERT_TRUE(WaitFor([&] { return InvVisibilityGetOption(helm) == 0; })) << Transcript();
    EXPECT_EQ(ChCliGetVisibilityFlags() & 0xC, 0xCu);
    // 5. The auxiliary bag, as the world view opens it when a map is entered
    // with items waiting: "AcceptAll" asks for the bag (121), and the window
    // closes when the server has moved both items out.
    GmViewWindowShow(view, kGmRowInvAuxiliary, 1, 0);
    const u32 aux = Row(kGmRowInvAuxiliary);
    ASSERT_NE(aux, 0u);
    ASSERT_TRUE(WaitFor([&] { return FrameIsEnabled(FrameGetChild(aux, kInvAuxAccept)) != 0; }));
    at = Mark();
    Click(FrameGetChild(aux, kInvAuxAccept));
    ASSERT_TRUE(Came(conn, 121, at)) << Transcript();
    EXPECT_EQ(Words(Got(conn, 121, at)[0])[0], kAuxBag);
    Moved(conn, kGift, kBagId + 1, 1);
    Moved(conn, kGift2, kBagId + 1, 2);
    ASSERT_TRUE(WaitFor([&] { return Row(kGmRowInvAuxiliary) == 0; })) << Transcript();
    // 6. The trash asks first, and destroys (111) after the confirmation.
    const u32 trash = FrameGetChild(bagRow, kInvBagsTrash);
    at = Mark();
    EXPECT_NE(Drop(trash, kInvDragItem, kJunk), 0u);
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(trash, 0) != 0; })) << "the confirmation";
    EXPECT_TRUE(Got(conn, 111, at).empty()) << "nothing before the answer";
    Click(FrameGetChild(FrameGetChild(trash, 0), DLG_MSG_CHILD_BUTTON5));
    ASSERT_TRUE(Came(conn, 111, at)) << Transcript();
    EXPECT_EQ(FrameGetChild(trash, 0), 0u) << "the question goes with its answer";
    EXPECT_EQ(Words(Got(conn, 111, at)[0])[0], u32(kJunk));
    Send(conn, {354, {Num(0), Num(kJunk)}});
    ASSERT_TRUE(WaitFor([&] { return !ItCliItemExists(kJunk); })) << Transcript();
    // 7. The storage opens (132) with the four panes the account unlocks; a
    // deposit through the gold prompt moves gold (130), and an item dropped on
    // a tab moves into that pane (120).
    Send(conn, {132, {Num(world.agent), Num(0), Num(0)}});
    ASSERT_TRUE(WaitFor([&] { return Row(kRowAccount) != 0; })) << Transcript();
    const u32 storage = Row(kRowAccount);
    const u32 pages = FrameGetChild(storage, kInvAccountPages);
    const u32 unlocked = InvAccountUnlockedPanes(0);
    EXPECT_EQ(unlocked, 4u) << "the test account owns every chapter: the most chapters unlock";
    for (u32 page = 0; page < 9; ++page) {
        const u32 tab = FrameGetChild(pages, ~page);
        if (tab) {
            EXPECT_EQ(FrameIsEnabled(tab) != 0, page < unlocked) << page;
        }
    }
    Click(FrameGetChild(storage, kInvAccountDeposit));
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(storage, kInvAccountDepositPrompt) != 0; })) << Transcript();
    at = Mark();
    const u32 deposit = FrameGetChild(storage, kInvAccountDepositPrompt);
    // 1000 gold is one platinum.
    Type(FrameGetChild(FrameGetChild(deposit, kGmGoldSplitEdit), kGmGoldEditPlat), u"1");
    ASSERT_TRUE(FrameIsEnabled(FrameGetChild(deposit, kGmGoldSplitOk)));
    Click(FrameGetChild(deposit, kGmGoldSplitOk));
    ASSERT_TRUE(Came(conn, 130, at)) << Transcript();
    EXPECT_EQ(Words(Got(conn, 130, at)[0]), (std::vector<u32>{2000, 1000}));
    at = Mark();
    EXPECT_NE(Drop(FrameGetChild(pages, ~1u), kInvDragItem, kSplitOff), 0u);
    ASSERT_TRUE(Came(conn, 120, at)) << Transcript();
    const std::vector<u32> moved = Words(Got(conn, 120, at)[0]);
    ASSERT_GE(moved.size(), 2u);
    EXPECT_EQ(moved[0], u32(kSplitOff));
    EXPECT_EQ(moved[1], kStorageId + kInvAccountFirstBag + 1) << "the second pane's bag";
    // The storage closes with its bags window; the first bag opens again.
    GmViewWindowShow(view, kRowAccount, 0, 0);
    GmViewWindowShow(view, kGmRowInvAggregate, 0, 0);
    Steps(2);
    if (InvWindowOpenBag(Inventory()) != 0) FrameSendMessage(Inventory(), INV_MSG_OPEN_BAG, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return SlotItem(BagSlot(5)) == kTarget; })) << "the first bag again";
    // 8. The salvage kit dropped on an item starts the salvage (125); the
    // server's answer with two components opens "Salvage", and the first
    // component chosen sends 129.
    at = Mark();
    EXPECT_NE(Drop(BagSlot(5), kInvDragSalvageKit, kKit), 0u);
    ASSERT_TRUE(Came(conn, 125, at)) << Transcript();
    Send(conn, {360, {Num(world.agent), Num(kTarget), Num(2), Longs({kRune, kRune2})}});
    ASSERT_TRUE(WaitFor([&] { return Row(kRowSalvage) != 0; })) << Transcript();
    const u32 salvage = Row(kRowSalvage);
    EXPECT_EQ(InvSalvageGetSelected(salvage), 0u) << "the first component";
    at = Mark();
    Click(FrameGetChild(salvage, kInvSalvageBtnSalvage));
    ASSERT_TRUE(Came(conn, 129, at)) << Transcript();
    Send(conn, {361, {}});
    ASSERT_TRUE(WaitFor([&] { return Row(kRowSalvage) == 0; })) << Transcript();
    // 9. The upgrade component dropped on the worn weapon asks about the
    // weapon (134); the server's answer (367, 0x10000105) names the item
    // the upgrade makes and the client asks for the upgrade (133); the
    // server's 366 opens "InvUpgrade", and confirming sends 136 alone.
    at = Mark();
    EXPECT_EQ(Drop(EquipSlot(0), kInvDragUpgrade, kComponent), u32(kInvDropUpgrade));
    ASSERT_TRUE(Came(conn, 134, at)) << Transcript();
    EXPECT_EQ(Words(Got(conn, 134, at)[0]), (std::vector<u32>{world.agent, kSword}));
    Item(conn, kUpgraded, 2);
    Send(conn, {367, {Num(world.agent), Num(kUpgraded), Num(1), Longs({kComponent})}});
    ASSERT_TRUE(Came(conn, 133, at)) << Transcript();
    EXPECT_EQ(Words(Got(conn, 133, at)[0]), (std::vector<u32>{kUpgraded, kSword}));
    Send(conn, {366, {Num(0), Num(kUpgraded)}});
    ASSERT_TRUE(WaitFor([&] { return Row(kRowUpgrade) != 0; })) << Transcript();
    at = Mark();
    Click(FrameGetChild(Row(kRowUpgrade), kInvUpgradeBtnConfirm));
    ASSERT_TRUE(Came(conn, 136, at)) << Transcript();
    EXPECT_EQ(Row(kRowUpgrade), 0u) << "the window goes at once";
    EXPECT_TRUE(Got(conn, 135, at).empty()) << "a confirmed upgrade is not also cancelled";
    // The item messages the server received, with their field words.
    for (u32 code : {55u, 93u, 111u, 121u, 123u, 129u, 130u, 133u, 134u, 136u})
        EXPECT_EQ(Got(conn, code).size(), 1u) << code << Transcript();
    for (const loopsrv::Event& e : Events())
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

// The merchant against the loopback server (the merchant scenario): the test,
// as the game role, places a merchant beside the own character of the
// inventory scenario, opens the interaction with its two service records
// and three offered goods, and answers the client's transactions with the
// item channel's changes and the results, or refuses them.
class KcUiMerchantLoopTest : public KcUiInventoryLoopTest {
protected:
    static constexpr u32 kNpc = 90, kNpcIndex = 3;
    enum : u32 { kOfferStack = 50, kOfferSword = 51, kOfferFree = 52, kWornHelm = 53 };
    static constexpr u32 kStackable = 0x80000;
    static loopsrv::Field Point(float x, float y) {
        std::vector<u8> b(8);
        std::memcpy(b.data(), &x, 4);
        std::memcpy(b.data() + 4, &y, 4);
        return loopsrv::Bytes(b);
    }
    static loopsrv::Field Float(float f) { return loopsrv::Num(std::bit_cast<u32>(f)); }
    void SetUp() override {
        KcUiInventoryLoopTest::SetUp();
        ISndMain::SetPlayTrace([](const char16_t* name, u32) { Played().push_back(name); });
        Played().clear();
    }
    void TearDown() override {
        ISndMain::SetPlayTrace(nullptr);
        Played().clear();
        KcUiInventoryLoopTest::TearDown();
    }
    static std::vector<std::u16string>& Played() {
        static std::vector<std::u16string> s;
        return s;
    }
    size_t Sounded(u32 file) {
        char16_t name[8] = {};
        FileIdToName(file, name);
        return size_t(std::count(Played().begin(), Played().end(), std::u16string(name)));
    }
    // An item with its value (the general record's last word).
    void Goods(u32 conn, u32 item, u32 type, u32 value, u32 flags = 0, u32 quantity = 1) {
        using loopsrv::Num;
        Send(conn, {355, {Num(item), Num(77), Num(type), Num(0), Num(0), Num(1), Num(0), Num(flags), Num(value)}});
        Send(conn, {357, {Num(item), Num(0), Num(quantity), loopsrv::Text(u"Thing"), Num(0)}});
    }
    // The merchant, named, beside the own character.
    void Merchant(u32 conn) {
        using loopsrv::Num;
        const float inf = __builtin_inff();
        // Non-player names come as coded texts (text 8 shows its string), at
        // most 8 units.
        std::u16string name;
        for (const u16* p = TextFormat(8, {TextStr(7, u"Tam")}); p && *p; ++p) name.push_back(char16_t(*p));
        Send(conn, {87, {Num(kNpcIndex), Num(0), Num(0), Num(0), Num(0), Num(0), Num(0), Num(0), loopsrv::Text(name)}});
        Send(conn, {34, {Num(kNpc), Num(kChCliNpcBase + kNpcIndex), Num(1), Num(0), Point(world.spawn[0] + 60, world.spawn[1]),
                         Num(world.plane), Point(1, 0), Num(0), Float(100), Float(1), Float(10), Num(0), Float(0), Num(0),
                         Num(0), Num(1000), Num(0), Point(0, 0), Point(inf, inf), Num(0), Num(0), Point(inf, inf), Num(0)}});
        Send(conn, {36, {Num(kNpc), Num(3)}});
    }
    // The interaction: the agent, the offered goods, their list, the buy
    // record at a factor of 1.0 and the sell record.
    void OpenInteraction(u32 conn) {
        using loopsrv::Num;
        Send(conn, {198, {Num(kNpc)}});
        Goods(conn, kOfferStack, 11, 7, kStackable, 1);
        Goods(conn, kOfferSword, 2, 20);
        Goods(conn, kOfferFree, 11, 0);
        Send(conn, {133, {Num(3), Longs({kOfferStack, kOfferSword, kOfferFree})}});
        Send(conn, {204, {Num(1), Float(1.0f)}});
        Send(conn, {197, {Num(11), Num(0)}});
    }
    u32 Vendor() { return FrameGetChild(view, u32(kGmChildWindowFirst) + u32(kGmRowVendor)); }
    u32 Page(u32 id) {
        const u32 pages = Vendor() ? FrameGetChild(Vendor(), kVnFrameChildPages) : 0;
        return pages ? CtlPageGetPage(pages, s32(id)) : 0;
    }
    u32 Of(u32 page, u32 child) { return page ? FrameGetChild(page, child) : 0; }
    u32 PaneRow(u32 group, u32 item) {
        const u32 pane = Of(Page(1), kVnSellInventory);
        if (!pane) return 0;
        const u32 content = CtlViewGetContent(FrameGetChild(pane, kVnInvList));
        return CtlFrameListGetItem(CtlFrameListGetItem(content, VnGroupListKey(group)), item);
    }
    u32 DetailItem(u32 detail) {
        u32 item = 0;
        if (detail) FrameSendMessage(detail, VN_ITEM_MSG_GET_ITEM, uintptr_t(&item), 0);
        return item;
    }
    void TypeInto(u32 entry, const char16_t* text) {
        ASSERT_NE(entry, 0u);
        const u32 edit = FrameGetChild(entry, kVnQuantityEdit);
        CtlEditSetText(edit, text);
        FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
        Steps(2);
    }
    void PressRow(u32 row) {
        ASSERT_NE(row, 0u);
        const FrMouseMsg m{0, 0, 5, 5, 1, 1, 0};
        FrMsgSend(FrApiFrame(row), FrMsgMouseDown, uintptr_t(&m), 0);
        Steps(2);
    }
    void ExpectNoBadInput() {
        for (const loopsrv::Event& e : Events())
            EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
    }
    std::vector<u32> ClientCodes(u32 conn, size_t from) {
        std::vector<u32> out;
        for (u32 code : {84u, 81u})
            for (size_t i = 0; i < Got(conn, code, from).size(); ++i) out.push_back(code);
        return out;
    }
};

TEST_F(KcUiMerchantLoopTest, TheMerchantBuysAndSellsAgainstTheServer) {
    using loopsrv::Num;
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    Stage(conn);
    Merchant(conn);
    ASSERT_TRUE(WaitFor([&] { return ItCliHasOwnInventory() && ItCliItemExists(kRune2); })) << Transcript();
    // A worn helm: equipped items ask before they are sold.
    Goods(conn, kWornHelm, 7, 9);
    Place(conn, kWornHelm, kEquipBag, 4);
    const size_t start = Mark();
    // 1. The interaction opens the window with its two tabs.
    OpenInteraction(conn);
    ASSERT_TRUE(WaitFor([&] { return Vendor() && VnFrameGetPageCount(Vendor()) == 2; })) << Transcript();
    const u32 buy = Page(0);
    ASSERT_TRUE(WaitFor([&] { return DetailItem(Of(buy, kVnBuyDetail)) == kOfferStack; })) << Transcript();
    // 2. Three of the stackable good: 84, and on the server's answer the
    // item shows in the sell pane, the gold drops by 42 and the sound plays.
    const u32 gold = ItCliGetGoldCharacter();
    TypeInto(Of(Of(buy, kVnBuyDetail), kVnBuyRowQuantity), u"3");
    size_t at = Mark();
    CtlBtnClick(Of(buy, kVnBuyBtnBuy));
    ASSERT_TRUE(Came(conn, 84, at)) << Transcript();
    const loopsrv::Msg bought = Got(conn, 84, at).front();
    EXPECT_EQ(bought.fields[1].num, 42u) << loopsrv::MsgText(bought);
    Place(conn, kOfferStack, kBagId + 1, 0);
    Send(conn, {339, {Num(world.agent), Num(42)}});
    Send(conn, {206, {Num(1)}});
    ASSERT_TRUE(WaitFor([&] { return PaneRow(1, kOfferStack) != 0; })) << Transcript();
    EXPECT_TRUE(WaitFor([&] { return ItCliGetGoldCharacter() == gold - 42; }));
    EXPECT_TRUE(WaitFor([&] { return Sounded(kVnBuySound) == 1; }));
    // 3. A refused buy shows its text under the page; a second refusal
    // replaces the first.
    at = Mark();
    CtlBtnClick(Of(buy, kVnBuyBtnBuy));
    ASSERT_TRUE(Came(conn, 84, at)) << Transcript();
    Send(conn, {200, {Num(1), Num(3)}});
    ASSERT_TRUE(WaitFor([&] { return Of(buy, kVnBuyError) != 0; })) << Transcript();
    const u32 first = Of(buy, kVnBuyError);
    at = Mark();
    CtlBtnClick(Of(buy, kVnBuyBtnBuy));
    ASSERT_TRUE(Came(conn, 84, at)) << Transcript();
    Send(conn, {200, {Num(1), Num(14)}});
    EXPECT_TRUE(WaitFor([&] { return Of(buy, kVnBuyError) != 0 && Of(buy, kVnBuyError) != first; })) << Transcript();
    // 4. Selling the worn sword asks first, then sends.
    const u32 sell = Page(1);
    ASSERT_NE(sell, 0u);
    CtlBtnClick(FrameGetChild(FrameGetChild(Of(sell, kVnSellInventory), kVnInvSelector), 16));
    Steps(2);
    PressRow(PaneRow(16, kWornHelm));
    ASSERT_EQ(DetailItem(Of(sell, kVnSellDetail)), u32(kWornHelm));
    at = Mark();
    CtlBtnClick(Of(sell, kVnSellBtnSell));
    ASSERT_NE(Of(sell, kVnSellConfirm), 0u) << "asked first";
    Steps(4);
    EXPECT_TRUE(Got(conn, 81, at).empty());
    FrameNotifyParent(Of(sell, kVnSellConfirm), DLG_MSG_NOTIFY_BUTTON6, 0, 0);
    ASSERT_TRUE(Came(conn, 81, at)) << Transcript();
    Send(conn, {354, {Num(0), Num(kWornHelm)}});
    Send(conn, {206, {Num(11)}});
    EXPECT_TRUE(WaitFor([&] { return PaneRow(16, kWornHelm) == 0; })) << Transcript();
    EXPECT_TRUE(WaitFor([&] { return Sounded(kVnSellSound) == 1; }));
    // The client sent exactly these transactions.
    const std::vector<u32> want = {84, 84, 84, 81};
    EXPECT_EQ(ClientCodes(conn, start), want) << Transcript();
    // 5. Records without a page leave none.
    for (u32 kind : {7u, 40u}) {
        Send(conn, {197, {Num(kind), Num(0)}});
        Steps(4);
        EXPECT_EQ(VnFrameGetPageCount(Vendor()), 2u) << kind;
    }
    ExpectNoBadInput();
}

// The crafting and service pages against the loopback server (the services
// scenario, ServicesScenario): the test, as the game role, stages the
// merchant fixture's inventory and merchant, then opens one service after
// another at that merchant with the server's records, and answers the
// client's transactions and requests (66, 81 to 84) as the server would.

class KcUiServicesLoopTest : public KcUiMerchantLoopTest {
protected:
    static constexpr u32 kMaterialKind = 5;
    enum : u32 {
        kOre1 = 60, kOre3 = 61, kOre10 = 62, kBlade = 63, kCharm = 64,  // crafter
        kTraded = 70,                                                  // trader
        kWanted = 95, kHeld4 = 96, kHeld3 = 97, kHeld7 = 98,           // collector
        kReward = 110, kReward2 = 111,
        kUnlockA = 120, kUnlockB = 121, kUnlockedB = 122,              // item unlock
    };
    static constexpr u32 kBladeRow = 100, kCharmRow = 101, kCollectorKey = 777;

    // The crafting rows of the content set: a blade of 4 units of kind 5 for
    // 300 gold, a charm that also costs skill points.
    void Product(u32 conn, u32 item, u32 row) {
        using loopsrv::Num;
        Send(conn, {355, {Num(item), Num(77), Num(2), Num(0), Num(0), Num(row), Num(1), Num(0), Num(10)}});
        Send(conn, {357, {Num(item), Num(0), Num(1), loopsrv::Text(u"Thing"), Num(0)}});
    }
    // An item of the collector's sort: the info record's value is the key.
    void Keyed(u32 conn, u32 item, u32 quantity) {
        using loopsrv::Num;
        Send(conn, {355, {Num(item), Num(77), Num(11), Num(0), Num(0), Num(1), Num(0), Num(0), Num(0)}});
        Send(conn, {357, {Num(item), Num(kCollectorKey), Num(quantity), loopsrv::Text(u"Thing"), Num(0)}});
    }
    void Unlockable(u32 conn, u32 item, u32 price) {
        Item(conn, item, 8, 0, 1, {Modifier(603, 27), (614u << 20) | price});
    }
    // A new interaction with the merchant: its service records follow, and
    // a new window takes the old one's place.
    void Interact(u32 conn, std::vector<loopsrv::Msg> records) {
        before = Page(0);
        Send(conn, {198, {loopsrv::Num(kNpc)}});
        for (const loopsrv::Msg& m : records) Send(conn, m);
    }
    template <class F>
    u32 PageWith(u32 child, F ready) {
        EXPECT_TRUE(WaitFor([&] { return Page(0) && Page(0) != before && Of(Page(0), child) != 0 && ready(Page(0)); }))
            << Transcript();
        return Page(0);
    }
    u32 before = 0;
    u32 ListOf(u32 page, u32 child) { return Of(page, child) ? CtlViewGetContent(Of(page, child)) : 0; }
    u32 RowOf(u32 page, u32 child, u32 item) {
        const u32 list = ListOf(page, child);
        return list ? CtlFrameListGetItem(list, item) : 0;
    }
    static std::vector<u32> Ids(const loopsrv::Field& f) {
        std::vector<u32> out(f.bytes.size() / 4);
        if (!out.empty()) std::memcpy(out.data(), f.bytes.data(), out.size() * 4);
        return out;
    }
    std::u16string Coded(const char16_t* text) {
        std::u16string s;
        for (const u16* p = TextFormat(8, {TextStr(7, text)}); p && *p; ++p) s.push_back(char16_t(*p));
        return s;
    }
};

TEST_F(KcUiServicesLoopTest, CraftingTradingCollectingLearningAndUnlockingAgainstTheServer) {
    using loopsrv::Num;
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    Stage(conn);
    Merchant(conn);
    // Three stacks of one material kind, 1000 gold, reward points and a
    // skill point.
    const u32 ores[3][2] = {{kOre1, 1}, {kOre3, 3}, {kOre10, 10}};
    for (u32 i = 0; i < 3; ++i) {
        Item(conn, ores[i][0], 11, kStackable, ores[i][1], {Modifier(592, kMaterialKind)});
        Place(conn, ores[i][0], kBagId + 1, i);
    }
    Send(conn, {339, {Num(world.agent), Num(2000)}});
    std::vector<loopsrv::Field> balances(15, Num(0));
    balances[11] = Num(1000);
    balances[13] = Num(1);
    Send(conn, {235, balances});
    ASSERT_TRUE(WaitFor([&] { return ItCliHasOwnInventory() && ItCliItemExists(kOre10) && ItCliGetGoldCharacter() == 1000; }))
        << Transcript();
    const size_t start = Mark();

    // 1. The crafter: the blade takes the stacks of 1 and 3.
    Product(conn, kBlade, kBladeRow);
    Product(conn, kCharm, kCharmRow);
    Interact(conn, {{133, {Num(2), Longs({kBlade, kCharm})}}, {204, {Num(kVnKindCrafter), Num(0)}}});
    u32 page = PageWith(kVnCraftList, [&](u32 p) { return RowOf(p, kVnCraftList, kBlade) != 0; });
    ASSERT_NE(page, 0u);
    EXPECT_NE(RowOf(page, kVnCraftList, kCharm), 0u);
    PressRow(RowOf(page, kVnCraftList, kBlade));
    ASSERT_TRUE(WaitFor([&] { return FrameIsEnabled(Of(page, kVnCraftBtnCraft)) != 0; })) << Transcript();
    size_t at = Mark();
    const size_t crafted = Sounded(kVnCraftSound);
    CtlBtnClick(Of(page, kVnCraftBtnCraft));
    ASSERT_TRUE(Came(conn, 84, at)) << Transcript();
    const loopsrv::Msg craft = Got(conn, 84, at).front();
    ASSERT_GE(craft.fields.size(), 4u) << loopsrv::MsgText(craft);
    EXPECT_EQ(craft.fields[0].num, u32(kVnKindCrafter));
    EXPECT_EQ(craft.fields[1].num, 300u) << loopsrv::MsgText(craft);
    EXPECT_EQ(Ids(craft.fields[3]), (std::vector<u32>{kOre1, kOre3})) << loopsrv::MsgText(craft);
    Send(conn, {354, {Num(0), Num(kOre1)}});
    Send(conn, {354, {Num(0), Num(kOre3)}});
    Place(conn, kBlade, kBagId + 1, 3);
    Send(conn, {339, {Num(world.agent), Num(300)}});
    Send(conn, {206, {Num(kVnKindCrafter)}});
    EXPECT_TRUE(WaitFor([&] { return VnElementCacheExists() && VnElementCacheGetCount(kMaterialKind) == 10; })) << Transcript();
    EXPECT_TRUE(WaitFor([&] { return Sounded(kVnCraftSound) == crafted + 1; }));
    // A refused craft shows its text.
    PressRow(RowOf(page, kVnCraftList, kBlade));
    ASSERT_TRUE(WaitFor([&] { return FrameIsEnabled(Of(page, kVnCraftBtnCraft)) != 0; })) << Transcript();
    at = Mark();
    CtlBtnClick(Of(page, kVnCraftBtnCraft));
    ASSERT_TRUE(Came(conn, 84, at)) << Transcript();
    Send(conn, {200, {Num(kVnKindCrafter), Num(3)}});
    EXPECT_TRUE(WaitFor([&] { return Of(page, kVnCraftError) != 0; })) << Transcript();

    // 2. The trader pair: a quote asked, shown and accepted.
    const u32 profession = ProfessionGetPrimary(world.agent);
    Item(conn, kTraded, 8);
    Send(conn, {351, {Num(kTraded), Num(profession)}});
    Interact(conn, {{207, {Num(kVnKindTraderBuy), Num(257), Num(1), Num(0)}},
                    {207, {Num(kVnKindTraderSell), Num(11), Num(10), Num(0)}},
                    {133, {Num(1), Longs({kTraded})}},
                    {251, {Num(1), Longs({400})}},
                    {135, {Num(kVnKindTraderBuy)}}});
    page = PageWith(kVnTradeBuyList, [&](u32 p) { return RowOf(p, kVnTradeBuyList, kTraded) != 0; });
    ASSERT_NE(page, 0u);
    EXPECT_EQ(VnFrameGetPageCount(Vendor()), 2u);
    PressRow(RowOf(page, kVnTradeBuyList, kTraded));
    ASSERT_TRUE(WaitFor([&] { return FrameIsEnabled(Of(page, kVnTradeBuyBtnQuote)) != 0; })) << Transcript();
    at = Mark();
    CtlBtnClick(Of(page, kVnTradeBuyBtnQuote));
    ASSERT_TRUE(Came(conn, 83, at)) << Transcript();
    const loopsrv::Msg quote = Got(conn, 83, at).front();
    EXPECT_EQ(quote.fields[0].num, u32(kVnKindTraderBuy)) << loopsrv::MsgText(quote);
    Send(conn, {249, {Num(kTraded), Num(450)}});
    ASSERT_TRUE(WaitFor([&] { return DetailItem(Of(page, kVnTradeBuyDetail)) == kTraded && FrameIsEnabled(Of(page, kVnTradeBuyBtnBuy)); }))
        << Transcript();
    at = Mark();
    const size_t traded = Sounded(kVnTradeSound);
    CtlBtnClick(Of(page, kVnTradeBuyBtnBuy));
    ASSERT_TRUE(Came(conn, 81, at)) << Transcript();
    const loopsrv::Msg bought = Got(conn, 81, at).front();
    EXPECT_EQ(bought.fields[1].num, 450u) << loopsrv::MsgText(bought);
    Send(conn, {339, {Num(world.agent), Num(450)}});
    Send(conn, {206, {Num(kVnKindTraderBuy)}});
    EXPECT_TRUE(WaitFor([&] { return Sounded(kVnTradeSound) == traded + 1; })) << Transcript();

    // 3. The collector takes 10 units from the stacks of 3, 4 and 7.
    Keyed(conn, kWanted, 10);
    const u32 held[3][2] = {{kHeld4, 4}, {kHeld3, 3}, {kHeld7, 7}};
    for (u32 i = 0; i < 3; ++i) {
        Keyed(conn, held[i][0], held[i][1]);
        Place(conn, held[i][0], kBagId + 1, 5 + i);
    }
    Goods(conn, kReward, 2, 10);
    Goods(conn, kReward2, 2, 10);
    ASSERT_TRUE(WaitFor([&] { return ItCliItemExists(kHeld7) && ItCliItemIsPlaced(kHeld7); })) << Transcript();
    Interact(conn, {{133, {Num(3), Longs({kWanted, kReward, kReward2})}},
                    {199, {Num(kVnKindCollector), loopsrv::Text(Coded(u"Bring me ten."))}}});
    page = PageWith(kVnCollectList, [&](u32 p) { return RowOf(p, kVnCollectList, kReward) != 0; });
    ASSERT_NE(page, 0u);
    PressRow(RowOf(page, kVnCollectList, kReward));
    ASSERT_TRUE(WaitFor([&] { return FrameIsEnabled(Of(page, kVnCollectBtnCollect)) != 0; })) << Transcript();
    at = Mark();
    CtlBtnClick(Of(page, kVnCollectBtnCollect));
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 84, at).empty() || !Got(conn, 81, at).empty(); })) << Transcript();
    const loopsrv::Msg given = Got(conn, 84, at).empty() ? Got(conn, 81, at).front() : Got(conn, 84, at).front();
    EXPECT_EQ(given.fields[0].num, u32(kVnKindCollector)) << loopsrv::MsgText(given);
    EXPECT_EQ(Ids(given.fields[3]), (std::vector<u32>{kHeld3, kHeld4, kHeld7})) << loopsrv::MsgText(given);
    const std::vector<u8> amounts = {3, 4, 3};
    bool counted = false;
    for (const loopsrv::Field& f : given.fields) counted = counted || f.bytes == amounts;
    EXPECT_TRUE(counted) << "3, 4 and 3 units: " << loopsrv::MsgText(given);
    const size_t collected = Sounded(kVnCollectSound);
    Send(conn, {354, {Num(0), Num(kHeld3)}});
    Send(conn, {354, {Num(0), Num(kHeld4)}});
    Place(conn, kReward, kBagId + 1, 8);
    Send(conn, {206, {Num(kVnKindCollector)}});
    EXPECT_TRUE(WaitFor([&] { return Sounded(kVnCollectSound) == collected + 1; })) << Transcript();

    // 4. The trainer teaches skill 1 for its price and the skill point.
    Interact(conn, {{133, {Num(2), Longs({1u | 0x80000000u, 2u})}}, {205, {Num(kVnKindTrainer)}}});
    page = PageWith(kVnLearnList, [](u32) { return true; });
    ASSERT_NE(page, 0u);
    const SkListItem one{1, 0};
    FrameSendMessage(Of(page, kVnLearnList), GM_SKLIST_MSG_SELECT, uintptr_t(&one), 0);
    ASSERT_TRUE(WaitFor([&] { return FrameIsEnabled(Of(page, kVnLearnBtnAccept)) != 0; })) << Transcript();
    at = Mark();
    const size_t learned = Sounded(kVnLearnSound);
    CtlBtnClick(Of(page, kVnLearnBtnAccept));
    ASSERT_TRUE(Came(conn, 66, at)) << Transcript();
    EXPECT_EQ(Got(conn, 66, at).front().fields[0].num, 1u | kVnLearnRequest) << loopsrv::MsgText(Got(conn, 66, at).front());
    Send(conn, {222, {Num(1), Num(1)}});
    Send(conn, {206, {Num(kVnKindTrainer)}});
    EXPECT_TRUE(WaitFor([&] { return Sounded(kVnLearnSound) == learned + 1; })) << Transcript();

    // 5. The item unlocker: a type's list, an unlock, and the unlocked item
    // in the old one's place.
    Interact(conn, {{197, {Num(kVnKindItemUnlock), Num(0)}}});
    page = PageWith(kVnUnlockItemList, [](u32) { return true; });
    ASSERT_NE(page, 0u);
    at = Mark();
    CtlBtnClick(Of(page, kVnUnlockItemTypeFirst + 1));
    ASSERT_TRUE(Came(conn, 66, at)) << Transcript();
    EXPECT_EQ(Got(conn, 66, at).front().fields[0].num, VnUnlockItemTypeRequest(27));
    Unlockable(conn, kUnlockA, 100);
    Unlockable(conn, kUnlockB, 200);
    Unlockable(conn, kUnlockedB, 0);
    Send(conn, {133, {Num(2), Longs({kUnlockA, kUnlockB})}});
    Send(conn, {134, {Num(kVnKindItemUnlock)}});
    const auto rows = [&] { return RowOf(page, kVnUnlockItemList, 0); };
    const auto row = [&](u32 item) {
        const u32 list = rows() ? FrameGetChild(rows(), kVnUnlockItemGroupList) : 0;
        return list ? CtlFrameListGetItem(list, item) : 0;
    };
    ASSERT_TRUE(WaitFor([&] { return row(kUnlockB) != 0; })) << Transcript();
    PressRow(row(kUnlockB));
    ASSERT_TRUE(WaitFor([&] { return FrameIsEnabled(Of(page, kVnUnlockItemBtnUnlock)) != 0; })) << Transcript();
    at = Mark();
    const size_t unlocked = Sounded(kVnUnlockItemSound);
    CtlBtnClick(Of(page, kVnUnlockItemBtnUnlock));
    ASSERT_TRUE(Came(conn, 84, at)) << Transcript();
    const loopsrv::Msg unlock = Got(conn, 84, at).front();
    EXPECT_EQ(unlock.fields[0].num, u32(kVnKindItemUnlock)) << loopsrv::MsgText(unlock);
    Send(conn, {208, {Num(kUnlockB), Num(kUnlockedB)}});
    Send(conn, {206, {Num(kVnKindItemUnlock)}});
    ASSERT_TRUE(WaitFor([&] { return row(kUnlockedB) != 0 && row(kUnlockB) == 0; })) << Transcript();
    u32 next = 0, key = 0;
    CtlFrameListGetNextItem(FrameGetChild(rows(), kVnUnlockItemGroupList), CTL_FLIST_AFTER, kUnlockA, &next, &key);
    EXPECT_EQ(key, u32(kUnlockedB)) << "the new row stands where the old one stood";
    EXPECT_EQ(DetailItem(Of(page, kVnUnlockItemDetail)), u32(kUnlockedB)) << "and stays selected";
    EXPECT_TRUE(WaitFor([&] { return Sounded(kVnUnlockItemSound) == unlocked + 1; })) << Transcript();

    // The client's transcript: the requests and transactions, in order.
    std::vector<u32> codes;
    const auto& events = Events();
    for (size_t i = start; i < events.size(); ++i) {
        const loopsrv::Event& e = events[i];
        if (e.kind == loopsrv::EventKind::Recv && e.conn == conn && (e.msg.code == 66 || (e.msg.code >= 81 && e.msg.code <= 84)))
            codes.push_back(e.msg.code);
    }
    const std::vector<u32> want = {84, 84, 83, 81, 84, 66, 66, 84};
    EXPECT_EQ(codes, want) << Transcript();
    ExpectNoBadInput();
}

// The unlock and guild service pages against the loopback server
// (UnlocksScenario): the test plays the game role beside the world scenario,
// placing the registrar and the unlockers near the spawn (the merchant's NPC
// stands for each), opening their records and answering the client's
// registration (61), service (59), tabard (63), donation (60), hero (66)
// and account name (85) requests as the server would.

class KcUiUnlocksLoopTest : public KcUiMerchantLoopTest {
protected:
    static constexpr u32 kFee = 100, kTabardFee = 500, kGuild = 4;
    static constexpr const char16_t* kGuildName = u"Iron Wolves";
    static constexpr const char16_t* kGuildTag = u"IWLF";
    // The NPC's records after the interaction begins.
    void Open(u32 conn, std::vector<loopsrv::Msg> records) {
        Send(conn, {198, {loopsrv::Num(kNpc)}});
        for (const loopsrv::Msg& m : records) Send(conn, m);
    }
    static loopsrv::Msg Record(u32 kind, u32 value = 0) { return {197, {loopsrv::Num(kind), loopsrv::Num(value)}}; }
    // The own guild's long record (with a tabard, of faction 0) and the
    // membership of type 5.
    void GuildRecord(u32 conn, const u32 (&tabard)[7]) {
        using loopsrv::Num;
        std::vector<loopsrv::Field> f = {Num(kGuild), loopsrv::Bytes(std::vector<u8>(16, 0xB2)), loopsrv::Text(kGuildName),
                                         loopsrv::Text(kGuildTag), Num(50), Num(0)};
        for (u32 w : tabard) f.push_back(Num(w));
        for (u32 w : {0u, 1200u, 0u, 0u, 0u, 0u}) f.push_back(Num(w));
        Send(conn, {293, f});
    }
    // Point balances: counter 1 (faction) and 11 (reward points).
    void Balances(u32 conn, u32 faction, u32 reward) {
        std::vector<loopsrv::Field> f(15, loopsrv::Num(0));
        f[1] = loopsrv::Num(faction);
        f[11] = loopsrv::Num(reward);
        Send(conn, {235, f});
    }
    u32 Interact2() { return FrameGetChild(view, u32(kGmChildWindowFirst) + u32(kGmRowNpcInteract2)); }
    u32 Interact2Page() {
        const u32 pages = Interact2() ? FrameGetChild(Interact2(), kVnFrameChildPages) : 0;
        return pages ? CtlPageGetPage(pages, 0) : 0;
    }
    void Type(u32 edit, const std::u16string& text) {
        ASSERT_NE(edit, 0u);
        CtlEditSetText(edit, text.c_str());
        FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
        Steps(2);
    }
    static std::u16string OwnName() {
        char16_t out[kVnAcctNameLength] = {};
        const char16_t* full = ChCliGetPlayerPlainName(MsCliGetPlayerId());
        CtCopyUntilBracket(out, full ? full : u"", kVnAcctNameLength);
        return out;
    }
    bool Enabled(u32 f) { return f && FrameIsEnabled(f); }
    void Click(u32 button) {
        ASSERT_TRUE(WaitFor([&] { return Enabled(button); })) << "the button is enabled";
        CtlBtnClick(button);
        Steps(2);
    }
    void ExpectNoBadInput() {
        for (const loopsrv::Event& e : Events())
            EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
    }
};

TEST_F(KcUiUnlocksLoopTest, GuildServicesAndUnlocksAreWorkedAgainstTheServer) {
    using loopsrv::Num;
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    Stage(conn);
    Merchant(conn);
    // Gold for the fees and the first service (10000).
    Send(conn, {324, {Num(world.agent), Num(20000)}});
    // Faction points for a donation and reward points for a hero.
    Balances(conn, 5000, 10000);
    ASSERT_TRUE(WaitFor([&] {
        return ItCliHasOwnInventory() && ItCliGetGoldCharacter() >= 23000 && ChCliGetPointBalance(11) == 10000;
    })) << Transcript();
    ASSERT_EQ(GuCliGetOwnGuildIndex(), 0u) << "the character starts without a guild";
    const size_t start = Mark();

    // 1. Registration: refused once (the name is taken), then granted; the
    // own guild's record closes the window.
    Open(conn, {Record(kVnKindGuildRegister, kFee)});
    ASSERT_TRUE(WaitFor([&] { return Vendor() && Page(0); })) << Transcript();
    const u32 reg = Page(0);
    const u32 form = CtlViewGetContent(Of(reg, kVnRegForm));
    Type(FrameGetChild(Of(form, kVnRegFormName), kUiNameCreatorEdit), kGuildName);
    Type(FrameGetChild(Of(form, kVnRegFormTag), kUiNameCreatorEdit), kGuildTag);
    size_t at = Mark();
    Click(Of(reg, kVnRegBtnRegister));
    ASSERT_TRUE(Came(conn, 61, at)) << Transcript();
    {
        const loopsrv::Msg m = Got(conn, 61, at).front();
        EXPECT_EQ(m.fields[0].num, kFee) << loopsrv::MsgText(m);
        EXPECT_EQ(m.fields[1].text, kGuildName) << loopsrv::MsgText(m);
        EXPECT_EQ(m.fields[2].text, kGuildTag) << loopsrv::MsgText(m);
    }
    Send(conn, {200, {Num(kVnKindGuildRegister), Num(14)}});
    ASSERT_TRUE(WaitFor([&] { return Of(reg, kVnRegError) != 0; })) << Transcript();
    at = Mark();
    Click(Of(reg, kVnRegBtnRegister));
    ASSERT_TRUE(Came(conn, 61, at)) << Transcript();
    const u32 tabard[7] = {0x3A, 0x52, 0xF1, 4, 17, 120, 77};
    GuildRecord(conn, tabard);
    Send(conn, {284, {Num(kGuild), loopsrv::Bytes(std::vector<u8>(16, 0xB2)), Num(5)}});
    Send(conn, {206, {Num(kVnKindGuildRegister)}});
    ASSERT_TRUE(WaitFor([&] { return GuCliGetOwnGuildIndex() != 0 && Vendor() == 0; })) << Transcript();

    // 2. The registrar's other services: a service bought, the tabard
    // redesigned and accepted (which closes the window), and the faction
    // page in the second window.
    Open(conn, {{202, {Num(kVnKindGuildServices), Num(0x0006), Num(0x0004)}},
                Record(kVnKindTabard, kTabardFee), {203, {Num(kVnKindGuildFaction), Num(0)}}});
    ASSERT_TRUE(WaitFor([&] { return Vendor() && VnFrameGetPageCount(Vendor()) == 2 && Interact2Page(); })) << Transcript();
    const u32 services = Page(0), designer = Page(1);
    CtlFrameListGroupSet(CtlViewGetContent(Of(services, kVnSvcList)), 1);
    Steps(2);
    at = Mark();
    Click(Of(services, kVnSvcBtnBuy));
    ASSERT_TRUE(Came(conn, 59, at)) << Transcript();
    {
        const loopsrv::Msg m = Got(conn, 59, at).front();
        EXPECT_EQ(m.fields[1].num, 1u) << loopsrv::MsgText(m);
        EXPECT_EQ(m.fields[2].num, 0u) << "no values: " << loopsrv::MsgText(m);
    }
    Send(conn, {206, {Num(kVnKindGuildServices)}});
    ASSERT_TRUE(WaitFor([&] {
        const u32 entry = CtlFrameListGetItem(CtlViewGetContent(Of(services, kVnSvcList)), 1);
        return entry && FrameIsVisible(FrameGetChild(entry, kVnSvcEntryOwned));
    })) << Transcript();

    CtlBtnClick(FrameGetChild(FrameGetChild(Vendor(), kVnFrameChildPages), ~1u));
    Steps(2);
    GuildTabard design{};
    ASSERT_NE(Of(designer, kVnTabPattern), 0u) << "the designer, for a member";
    Click(Of(Of(designer, kVnTabPattern), kVnPatternRight));
    for (u32 p : {kVnTabColor, kVnTabPattern, kVnTabEmblem})
        FrameSendMessage(Of(designer, p), VN_TABARD_MSG_GET, uintptr_t(&design), 0);
    EXPECT_EQ(design.words[kTabardVariant], 18u);
    at = Mark();
    Click(Of(designer, kVnTabAccept));
    ASSERT_TRUE(Came(conn, 63, at)) << Transcript();
    {
        const loopsrv::Msg m = Got(conn, 63, at).front();
        ASSERT_EQ(m.fields.size(), 8u) << loopsrv::MsgText(m);
        EXPECT_EQ(m.fields[0].num, kTabardFee);
        for (u32 i = 0; i < 5; ++i) EXPECT_EQ(m.fields[1 + i].num, design.words[i]) << i << " " << loopsrv::MsgText(m);
        EXPECT_EQ(m.fields[6].num, 120u) << loopsrv::MsgText(m);
        EXPECT_EQ(m.fields[7].num, 77u) << "the guild's word, carried over: " << loopsrv::MsgText(m);
    }
    u32 redesigned[7];
    std::copy(std::begin(design.words), std::end(design.words), redesigned);
    GuildRecord(conn, redesigned);
    Send(conn, {206, {Num(kVnKindTabard)}});
    ASSERT_TRUE(WaitFor([&] { return Vendor() == 0; })) << Transcript();
    EXPECT_EQ(GuCliGetGuildTabard(0)[kTabardVariant], 18u);

    // 3. 5000 faction points donated after typing the own name.
    const u32 faction = Interact2Page();
    ASSERT_TRUE(WaitFor([&] { return Of(faction, kVnFactionBtnDonate) && FrameIsVisible(Of(faction, kVnFactionBtnDonate)); }))
        << Transcript();
    const std::u16string own = OwnName();
    ASSERT_FALSE(own.empty());
    const u32 edit = Of(Of(faction, kVnFactionConfirm), kVnConfirmEdit);
    Type(edit, own);
    at = Mark();
    FrameNotifyParent(edit, CTL_EDIT_NOTIFY_ENTER, 0, 0);
    ASSERT_TRUE(Came(conn, 60, at)) << Transcript();
    EXPECT_EQ(Words(Got(conn, 60, at).front()), (std::vector<u32>{0, 0, kVnFactionDonation}));
    Balances(conn, 0, 10000);
    Send(conn, {206, {Num(kVnKindGuildFaction)}});
    EXPECT_TRUE(WaitFor([&] { return ChCliGetPointBalance(1) == 0; })) << Transcript();
    EXPECT_NE(Interact2(), 0u) << "the faction page stays open";

    // 4. A hero unlocked for reward points; hero 2 is unlocked already.
    Open(conn, {Record(kVnKindHeroUnlock),
                {121, {Num(0), Num(3), Num(1), Num(1), Num(0), Num(0), Num(0), Num(2), Num(2), Num(0), Num(0), Num(1),
                       Num(3), Num(3), Num(0), Num(0), Num(0)}}});
    ASSERT_TRUE(WaitFor([&] { return Vendor() && Page(0); })) << Transcript();
    const u32 heroes = Page(0);
    const u32 entries = CtlViewGetContent(Of(Of(heroes, kVnHeroList), kVnHeroListView));
    ASSERT_TRUE(WaitFor([&] { return CtlFrameListGetItem(entries, 3) != 0; })) << Transcript();
    CtlFrameListGroupSet(entries, 1);
    Steps(2);
    at = Mark();
    Click(Of(heroes, kVnHeroBtnUnlock));
    ASSERT_TRUE(Came(conn, 66, at)) << Transcript();
    EXPECT_EQ(Got(conn, 66, at).front().fields[0].num, kVnHeroRequest | 1u);
    Send(conn, {206, {Num(kVnKindHeroUnlock)}});
    EXPECT_TRUE(WaitFor([&] { return !Enabled(Of(heroes, kVnHeroBtnUnlock)); })) << "hero 1 is unlocked now";
    Click(Of(heroes, kVnHeroBtnExit));
    ASSERT_TRUE(WaitFor([&] { return Vendor() == 0; })) << Transcript();

    // 5. The account takes the other character's name, confirmed by typing it.
    Open(conn, {Record(kVnKindAccountName)});
    ASSERT_TRUE(WaitFor([&] { return Vendor() && Page(0); })) << Transcript();
    const u32 names = Page(0);
    const u32 list = CtlViewGetContent(Of(names, kVnAcctList));
    u32 other = ~0u;
    std::u16string chosen;
    for (u32 key = 0; key < 4 && other == ~0u; ++key)
        if (const u32 entry = CtlFrameListGetItem(list, key)) {
            char16_t name[kVnAcctNameLength] = {};
            FrameSendMessage(entry, VN_ACCT_ENTRY_MSG_NAME, uintptr_t(name), 0);
            if (name != own) other = key, chosen = name;
        }
    ASSERT_NE(other, ~0u) << "a second character's name";
    EXPECT_EQ(chosen, u"Test Two");
    CtlFrameListGroupSet(list, other);
    Steps(2);
    Click(Of(names, kVnAcctBtnSet));
    ASSERT_NE(Of(names, kVnAcctConfirm), 0u);
    Type(Of(Of(names, kVnAcctConfirm), kVnAcctConfirmEdit), chosen);
    at = Mark();
    Click(Of(Of(names, kVnAcctConfirm), kVnAcctConfirmOk));
    ASSERT_TRUE(Came(conn, 85, at)) << Transcript();
    {
        const loopsrv::Msg m = Got(conn, 85, at).front();
        EXPECT_EQ(m.fields[0].num, 0u) << loopsrv::MsgText(m);
        EXPECT_EQ(m.fields[1].text, chosen) << loopsrv::MsgText(m);
    }
    Send(conn, {206, {Num(kVnKindAccountName)}});
    EXPECT_TRUE(WaitFor([&] { return Vendor() == 0; })) << Transcript();

    // The client sent exactly these requests.
    std::vector<u32> sent;
    const auto& events = Events();
    for (size_t i = start; i < events.size(); ++i) {
        const loopsrv::Event& e = events[i];
        const u32 code = e.msg.code;
        if (e.kind == loopsrv::EventKind::Recv && e.conn == conn &&
            (code == 59 || code == 60 || code == 61 || code == 63 || code == 66 || code == 85))
            sent.push_back(code);
    }
    EXPECT_EQ(sent, (std::vector<u32>{61, 61, 59, 63, 60, 66, 85})) << Transcript();
    ExpectNoBadInput();
}

// The trader as serve plays her (the world's script, not the test): the
// player talks to Mira, her dialog's button opens her buy and sell pages,
// a quote asked for her dye is shown and accepted, and the dye arrives in
// a bag while its price leaves the gold.
class KcUiTownTraderLoopTest : public KcUiMerchantLoopTest {
protected:
    KcUiTownTraderLoopTest() { scripted = true; }
    void TearDown() override { TearDownWorld(); }
    u32 BuyRow(u32 item) {
        const u32 list = Of(Page(0), kVnTradeBuyList) ? CtlViewGetContent(Of(Page(0), kVnTradeBuyList)) : 0;
        return list ? CtlFrameListGetItem(list, item) : 0;
    }
};

TEST_F(KcUiTownTraderLoopTest, MirasDyeIsQuotedAndBoughtFromTheWorld) {
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    constexpr u32 kMira = 202, kAmber = 306, kPrice = 450;
    ASSERT_TRUE(WaitFor([&] { return AvIsAgentValid(kMira) && ItCliHasOwnInventory() && ItCliGetGoldCharacter() != 0; }))
        << Transcript();
    const u32 gold = ItCliGetGoldCharacter();
    AvSetSelected(kMira);
    AvSetHover(kMira);
    size_t at = Mark();
    Press(' ');
    ASSERT_TRUE(WaitFor([&] { return NpcButtons().size() == 1; })) << "Mira's dialog" << Transcript();
    CtlBtnClick(NpcButtons()[0]);
    ASSERT_TRUE(WaitFor([&] { return Vendor() && VnFrameGetPageCount(Vendor()) == 2 && BuyRow(kAmber); }))
        << "her buy and sell pages" << Transcript();
    PressRow(BuyRow(kAmber));
    ASSERT_TRUE(WaitFor([&] { return FrameIsEnabled(Of(Page(0), kVnTradeBuyBtnQuote)) != 0; })) << Transcript();
    at = Mark();
    CtlBtnClick(Of(Page(0), kVnTradeBuyBtnQuote));
    ASSERT_TRUE(Came(conn, 83, at)) << Transcript();
    ASSERT_TRUE(WaitFor([&] {
        return DetailItem(Of(Page(0), kVnTradeBuyDetail)) == kAmber && FrameIsEnabled(Of(Page(0), kVnTradeBuyBtnBuy));
    })) << "the quote is shown" << Transcript();
    at = Mark();
    CtlBtnClick(Of(Page(0), kVnTradeBuyBtnBuy));
    ASSERT_TRUE(Came(conn, 81, at)) << Transcript();
    EXPECT_EQ(Got(conn, 81, at).front().fields[1].num, kPrice) << loopsrv::MsgText(Got(conn, 81, at).front());
    EXPECT_TRUE(WaitFor([&] { return ItCliGetGoldCharacter() == gold - kPrice; })) << Transcript();
    EXPECT_TRUE(WaitFor([&] { return ItCliItemIsPlaced(kAmber) != 0; })) << Transcript();
    ExpectNoBadInput();
}

// PvP items, observed games, the feat board and the rolling credits through
// the whole program (ObserverScenario): the test plays the game role, with
// the account's PvP unlocks and the saved PvP equipment on the account and
// item channels, the observable games on the mission channel, a presented
// feat board with its ranked entries and the credits' chapter.

class KcUiObserverLoopTest : public KcUiInventoryLoopTest {
protected:
    static constexpr u32 kRowFeat = 12, kRowObserve = 26;
    static constexpr u32 kMade = 90;
    struct Game {
        u32 id, map, minutes, type, event;
        std::u16string team1, team2;
    };
    // The own player's record again, now made for PvP play (flag bit 11).
    void MadeForPvp(u32 conn) {
        using loopsrv::Num;
        Send(conn, {90, {Num(world.player), Num(world.agent), Num(world.appearance), Num(0), Num(0x800), Num(0),
                         loopsrv::Text(world.name)}});
    }
    // The mission channel's list: one 415 per game, 416 ends it.
    void List(u32 conn, const std::vector<Game>& games) {
        using loopsrv::Num;
        for (const Game& g : games) {
            std::vector<loopsrv::Field> f = {Num(g.id), Num(g.map), Num(g.minutes), Num(g.type), Num(g.event), Num(0), Num(2)};
            for (const std::u16string& name : {g.team1, g.team2})
                for (const loopsrv::Field& x : std::vector<loopsrv::Field>{Num(2), Num(3), Num(1), Num(2), Num(3), Num(4),
                                                                           Num(5), Num(6), Num(7), loopsrv::Text(name)})
                    f.push_back(x);
            Send(conn, {415, f});
        }
        Send(conn, {416, {}});
    }
    u32 Row(u32 row) { return FrameGetChild(view, kGmChildWindowFirst + row); }
    u32 ObList() { return FrameGetChild(Row(kRowObserve), kObSelectList); }
    u32 Category(u32 key) { return CtlFrameListGetItem(CtlViewGetContent(FrameGetChild(ObList(), kObListView)), key); }
    u32 Entry(u32 key, u32 game) {
        const u32 c = Category(key);
        return c ? CtlFrameListGetItem(FrameGetChild(c, kObCategoryEntries), game) : 0;
    }
    u32 Selected() { return ObList() ? FrameSendMessage(ObList(), OB_LIST_MSG_SELECTED, 0, 0) : 0; }
    std::u16string Source(u32 text) {
        TArray<char16_t> t;
        if (text) CtlTextGetSourceText(text, &t);
        std::u16string s(t.Ptr(), t.Count());
        while (!s.empty() && s.back() == 0) s.pop_back();
        return s;
    }
    static void Press(u32 frame, bool twice = false) {
        const FrMouseMsg m{0, twice ? 1u : 0u, 1, 1, 1, 1, 0};
        FrMsgSend(FrFrameFromId(frame), FrMsgMouseDown, uintptr_t(&m), 0);
    }
    void Key(u32 action, u32 vk) {
        Bind(action, vk);
        host::InjectVk(host::WinId(window), vk, true);
        Steps(2);
        host::InjectVk(host::WinId(window), vk, false);
        Steps(2);
    }
    void NoBadEvents() {
        for (const loopsrv::Event& e : Events())
            EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
    }
    // The PvP window's page 0 (weapons of slot 0) and its lists.
    u32 PvpPage() {
        const u32 pages = FrameGetChild(Row(kGmRowPvpItemCreate), kPvpCreatePages);
        return pages ? CtlPageGetPage(pages, 0) : 0;
    }
    u32 PvpList(u32 child) { return PvpPage() ? FrameGetChild(PvpPage(), child) : 0; }
    s32 PvpSelected(u32 list) {
        s32 key = kPvpNoKey;
        if (list) FrameSendMessage(list, PVP_LIST_MSG_SELECTED, 0, uintptr_t(&key));
        return key;
    }
    u32 PvpEntry(u32 list, u32 key) {
        return list ? CtlFrameListGetItem(CtlViewGetContent(FrameGetChild(list, kPvpListView)), key) : 0;
    }
};

// Key action 218 opens the PvP window in the outpost; the button waits for
// the unlocks and the saved block, the saved item is preselected, and the
// item made from the player's choice arrives in the slot.
TEST_F(KcUiObserverLoopTest, ThePvpWindowMakesTheChosenItemAndItArrivesEquipped) {
    using loopsrv::Num;
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    Send(conn, {328, {Num(world.agent), Num(0)}});
    Bag(conn, 2, 0, kEquipBag, 9);
    Send(conn, {387, {Num(3), Num(3), Num(3), Num(3)}});
    MadeForPvp(conn);
    ASSERT_TRUE(WaitFor([&] { return ChCliIsOwnPlayerFlag11() != 0; })) << Transcript();
    size_t at = Mark();
    Key(218, 'K');
    ASSERT_TRUE(WaitFor([&] { return Row(kGmRowPvpItemCreate) != 0 && PvpPage() != 0; })) << Transcript();
    ASSERT_TRUE(Came(conn, 139, at)) << Transcript();
    EXPECT_EQ(Got(conn, 139, at)[0].fields[0].num, world.agent);
    const u32 button = FrameGetChild(Row(kGmRowPvpItemCreate), kPvpCreateButton);
    ASSERT_NE(button, 0u);
    EXPECT_FALSE(FrameIsEnabled(button)) << "nothing has arrived yet";
    // The account's unlocks (rows 1 and 2 of the content) and their commit,
    // then the saved block: item row 11 with upgrade 1 in slot 0.
    Send(conn, {28, {Num(1), Num(0)}});
    Send(conn, {28, {Num(2), Num(0)}});
    Send(conn, {29, {}});
    Steps(4);
    EXPECT_FALSE(FrameIsEnabled(button)) << "the saved block is not in yet";
    Send(conn, {353, {Num(world.agent), Num(1), Num(0), Num(11), Num(1), Num(1), Num(0), Num(0), Num(0)}});
    ASSERT_TRUE(WaitFor([&] { return FrameIsEnabled(button) != 0; })) << Transcript();
    EXPECT_EQ(PvpSelected(PvpList(kPvpPageItems)), 11) << "the saved item";
    EXPECT_EQ(PvpSelected(PvpList(kPvpPageUpgrades1)), 1) << "its saved upgrade";

    // The player takes item row 1, upgrade 1 and the third dye.
    ASSERT_TRUE(WaitFor([&] { return PvpEntry(PvpList(kPvpPageItems), 1) != 0; }));
    Press(PvpEntry(PvpList(kPvpPageItems), 1));
    Steps(2);
    ASSERT_EQ(PvpSelected(PvpList(kPvpPageItems)), 1);
    ASSERT_TRUE(WaitFor([&] { return PvpEntry(PvpList(kPvpPageUpgrades1), 1) != 0; }));
    Press(PvpEntry(PvpList(kPvpPageUpgrades1), 1));
    FrameSendMessage(FrameGetChild(PvpPage(), kPvpPageDye), GM_COLORPICK_MSG_CLICK, 2, 0);
    Steps(2);
    at = Mark();
    CtlBtnClick(button);
    ASSERT_TRUE(Came(conn, 140, at)) << Transcript();
    // Agent, row, count, the upgrade rows (16-bit words), dye, slot, code.
    const loopsrv::Msg request = Got(conn, 140, at)[0];
    std::vector<u32> words;
    for (const loopsrv::Field& f : request.fields) {
        if (f.bytes.empty()) {
            words.push_back(f.num);
            continue;
        }
        for (size_t i = 0; i + 1 < f.bytes.size(); i += 2) words.push_back(u32(f.bytes[i]) | u32(f.bytes[i + 1]) << 8);
    }
    EXPECT_EQ(words, (std::vector<u32>{world.agent, 1, 1, 1, kPvpDyes[2], 0, 0})) << Transcript();
    EXPECT_FALSE(FrameIsEnabled(button)) << "until the next refresh";

    // As the server makes it: the item, in slot 0 of the equipment.
    Item(conn, kMade, 5, 0x10 | 0x10000000);
    Place(conn, kMade, kEquipBag, 0);
    ASSERT_TRUE(WaitFor([&] {
        u32 shown = 0;
        return ItCliGetEquippedItem(world.agent, 0, &shown) == kMade;
    })) << Transcript();
    GmViewWindowShow(view, kGmRowPvpItemCreate, 0, 0);
    Steps(2);
    NoBadEvents();
}

// Key action 194 opens the observer window: the games come in two
// categories, a selected game shows its teams on the card, the next list
// without it clears the choice, and another game is observed.
TEST_F(KcUiObserverLoopTest, TheObserverWindowListsTheGamesAndObservesTheChosenOne) {
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    size_t at = Mark();
    Key(194, 'O');
    ASSERT_TRUE(WaitFor([&] { return Row(kRowObserve) != 0; })) << Transcript();
    ASSERT_TRUE(Came(conn, 150, at)) << Transcript();
    // Two matches of type 9 (category 1) and one of type 3 (category 4).
    List(conn, {{21, 0, 12, 9, 0, u"Reds", u"Blues"}, {22, 0, 4, 9, 0, u"Owls", u"Hawks"}, {23, 0, 30, 3, 0, u"Elk", u"Fox"}});
    ASSERT_TRUE(WaitFor([&] { return Entry(1, 21) && Entry(1, 22) && Entry(4, 23); }))
        << "games " << MsCliGetObservedGameCount() << " list " << ObList() << " category " << Category(1) << "\n"
        << Transcript();
    EXPECT_EQ(MsCliGetObservedGameCount(), 3u);
    Press(Entry(1, 21));
    Steps(2);
    ASSERT_EQ(Selected(), 21u);
    const u32 card = FrameGetChild(ObList(), kObListCard);
    ASSERT_NE(card, 0u);
    // The names come as literal texts.
    EXPECT_NE(Source(FrameGetChild(card, kObCardTeam1)).find(u"Reds"), std::u16string::npos);
    EXPECT_NE(Source(FrameGetChild(card, kObCardTeam2)).find(u"Blues"), std::u16string::npos);

    // The window asks again after 15 seconds of the program's clock, here
    // passed in quarter-second frames (each frame draws the world); the
    // answer leaves game 21 out.
    at = Mark();
    WaitInFrames([&] { return !Got(conn, 150, at).empty(); }, 250, 16000);
    ASSERT_TRUE(Came(conn, 150, at)) << Transcript();
    List(conn, {{22, 0, 5, 9, 0, u"Owls", u"Hawks"}, {23, 0, 31, 3, 0, u"Elk", u"Fox"}});
    ASSERT_TRUE(WaitFor([&] { return Entry(1, 21) == 0; })) << Transcript();
    EXPECT_NE(Selected(), 21u) << "the gone game is not chosen";
    EXPECT_EQ(Source(FrameGetChild(card, kObCardTeam1)).find(u"Reds"), std::u16string::npos);

    // Another game observed.
    ASSERT_NE(Entry(4, 23), 0u);
    Press(Entry(4, 23));
    Steps(2);
    ASSERT_EQ(Selected(), 23u);
    const u32 observe = FrameGetChild(Row(kRowObserve), kObSelectObserve);
    ASSERT_TRUE(WaitFor([&] { return FrameIsEnabled(observe) != 0; }));
    at = Mark();
    CtlBtnClick(observe);
    ASSERT_TRUE(Came(conn, 148, at)) << Transcript();
    EXPECT_EQ(Got(conn, 148, at)[0].fields[0].num, 23u);
    GmViewWindowShow(view, kRowObserve, 0, 0);
    Steps(2);
    NoBadEvents();
}

// The server presents a feat board: the window opens titled with the
// presenter's name and asks for its first page, four ranked entries show,
// the first with its tooltip. Mission message 399 then rolls the credits,
// which close by themselves.
TEST_F(KcUiObserverLoopTest, AFeatBoardShowsTheServersRanksAndTheCreditsRollThrough) {
    using loopsrv::Num;
    using loopsrv::Text;
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    size_t at = Mark();
    Send(conn, {132, {Num(world.agent), Num(2), Num(0)}});
    ASSERT_TRUE(WaitFor([&] { return Row(kRowFeat) != 0; })) << Transcript();
    ASSERT_TRUE(Came(conn, 147, at)) << Transcript();
    const loopsrv::Msg asked = Got(conn, 147, at)[0];
    ASSERT_EQ(asked.fields.size(), 2u);
    EXPECT_EQ(asked.fields[0].num, 0u) << "board 0";
    EXPECT_EQ(asked.fields[1].num, 0u) << "its first page";
    EXPECT_EQ(std::u16string(FrameGetTitle(Row(kRowFeat))), world.name);
    for (u32 rank = 0; rank < 4; ++rank) {
        std::vector<loopsrv::Field> f = {Num(0), Num(rank == 0 ? 1u : 0u), Num(0), Num(rank), Num(900 - rank), Text(u"Party"),
                                         Num(rank == 0 ? 3u : 0u)};
        if (rank == 0)
            for (const char16_t* m : {u"Ann", u"Bo", u"Cy"}) f.push_back(Text(m));
        Send(conn, {405, f});
    }
    Send(conn, {406, {Num(0), Num(0)}});
    // The first page's list, once the page has its content.
    u32 list = 0;
    auto ranks = [&] {
        const u32 tabs = Row(kRowFeat) ? FrameGetChild(Row(kRowFeat), kFeatTabs) : 0;
        const u32 page = tabs ? CtlPageGetPage(tabs, 0) : 0;
        const u32 content = page ? CtlViewGetContent(page) : 0;
        list = content ? FrameGetChild(content, kFeatPageList) : 0;
        return list;
    };
    ASSERT_TRUE(WaitFor([&] {
        if (!ranks()) return false;
        for (u32 rank = 0; rank < 4; ++rank)
            if (!CtlFrameListGetItem(list, rank)) return false;
        return true;
    })) << Transcript();
    auto tip = [&](u32 rank) {
        const FrTooltip* t = FrFrameFromId(CtlFrameListGetItem(list, rank))->tooltip.tooltip;
        return t ? t->proc : nullptr;
    };
    EXPECT_EQ(tip(0), FeatDetailProc) << "the detail flag gives the first its tooltip";
    EXPECT_EQ(tip(1), nullptr);
    GmViewWindowShow(view, kRowFeat, 0, 0);
    Steps(2);

    // The credits of chapter 5 roll through once and close.
    Send(conn, {399, {Num(5)}});
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(view, kGmChildCredits) != 0; })) << Transcript();
    const u32 rolling = FrameGetChild(view, kGmChildCredits);
    // The list fills once the rolling form has its size; unlike the dialog's,
    // the rolling form's list is its own child, not a view's content.
    EXPECT_TRUE(WaitFor([&] {
        u32 first = 0, key = 0;
        if (const u32 items = FrameGetChild(view, kGmChildCredits) == rolling ? FrameGetChild(rolling, kCreditsList) : 0)
            CtlFrameListGetNextItem(items, CTL_FLIST_FIRST, 0, &first, &key);
        return first != 0;
    })) << "chapter 5's categories";
    // They roll the list and the screen's height through at 16 units a
    // second: about a minute of the program's clock for chapter 5 on this
    // screen, in quarter-second frames.
    auto closed = [&] { return FrameGetChild(view, kGmChildCredits) == 0; };
    EXPECT_FALSE(WaitInFrames(closed, 250, 20000)) << "still rolling after 20 s";
    EXPECT_TRUE(WaitInFrames(closed, 250, 180000)) << "the rolling credits close by themselves";
    NoBadEvents();
}

}  // namespace
}  // namespace kcui
