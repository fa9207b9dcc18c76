// The agent doll on the running client: what it tells its doll child for the
// own character, another player and the agents it cannot dress, the drops it
// takes, the equipment it follows, the tabard and the display flags.

#include "../GameUi.h"

#include "client/ChCliHero.h"
#include "client/ItCliApi.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "ui/UiMsg.h"
#include "ui/hud/GmAgentDoll.h"
#include "ui/game/controls/GmDoll.h"

namespace kvtest {
namespace {

using loopsrv::Num;
using loopsrv::Text;

// Besides kOwn, SetUp gives only kHero an inventory. kOther is never given one, so it stands for
// an agent whose drops must be refused.
constexpr u32 kOwn = 40, kHero = 60, kOther = 35, kOtherPlayer = 7, kBag1 = 41, kEquip = 50, kHeroEquip = 51;
// Item() places an item in bag slot item - kWeapon, so these ids must run upward from kWeapon and
// stay within the bag's ten slots: 20, 21 and 22 land in slots 0, 1 and 2.
constexpr u32 kWeapon = 20, kArmour = 21, kPotion = 22;

// What the doll child got: a message and its words.
struct Got {
    u32 code;
    std::vector<u32> words;
};
// Kept at file scope because the frame procs are plain functions with no fixture to reach. SetUp
// and TearDown clear both lists, so no test sees another's messages.
std::vector<Got> g_got;
std::vector<std::vector<u32>> g_drops;

// Copies the payload's values at the time of the call and keeps no pointer, so a test can compare
// them after the sender's record is gone. A message without a case here is still recorded, by its
// code and with no words.
u32 DollRecorder(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    Got g{info->code, {}};
    switch (info->code) {
        case GmDollSetAppearance:
        case GmDollSetHiddenParts: g.words = {u32(w)}; break;
        // The pointer itself has no value a test could predict, so just its presence is kept, as 1
        // or 0.
        case GmDollAttachComposite:
        case GmDollAttachCompositeNarrow: g.words = {w ? 1u : 0u}; break;
        case GmDollSetSlot: {
            const auto* m = reinterpret_cast<const GmDollSlotMsg*>(w);
            g.words = {m->item, m->slot, m->dye};
            break;
        }
        case GmDollSetEmblem: {
            // A null design leaves the words empty, which the tabard tests read as "no emblem"; a
            // real one gives seven words.
            const auto* c = reinterpret_cast<const u32*>(w);
            if (c) g.words.assign(c, c + 7);
            break;
        }
        case GmDollSetDisplayFlags: {
            const auto* m = reinterpret_cast<const GmDollDisplayFlagsMsg*>(w);
            g.words = {m->clear, m->set};
            break;
        }
        default: break;
    }
    // The frame's own messages below the control range, and the UI messages from FrMsgUiBase up,
    // are left out. The tests compare exact sequences and positions, which such traffic would
    // shift.
    if (info->code >= FrMsgFirstControl && info->code < FrMsgUiBase) g_got.push_back(g);
    return FrameDefProc(info, w, l);
}

// Stands in for whatever acts on a drop: it keeps the first two words, the item and then the
// agent, and ends the message there.
u32 DropListener(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == UI_MSG_ITEM_DROP_ON_AGENT) {
        const auto* r = reinterpret_cast<const u32*>(w);
        g_drops.push_back({r[0], r[1]});
        return 0;
    }
    return FrameDefProc(info, w, l);
}

// Each test starts with two inventories, the own character's and hero 3's, three items in the own
// bag, and a fresh doll with no agent set. Tests drive the doll through Send and Over and read
// what came out from g_got and g_drops.
class GmAgentDollTest : public GameUi {
protected:
    void SetUp() override {
        GameUi::SetUp();
        g_got.clear();
        g_drops.clear();
        EnterWorld(12, 1, kOwn);
        ASSERT_TRUE(Recv(328, {Num(kOwn), Num(0)}));
        ASSERT_TRUE(Bag(1, 1, kBag1, 10, kOwn));
        ASSERT_TRUE(Bag(2, 6, kEquip, 9, kOwn));
        // The hero's data goes in before the activation that refers to it by number 3; the
        // inventory messages below then use its agent id, kHero.
        Do([] {
            ChCliHeroData data{};
            data.hero = 3;
            data.name = u"Koss";
            HeroDataAdd(&data);
            HeroActivate(3, kHero, kHero, 0);
        });
        ASSERT_TRUE(Recv(328, {Num(kHero), Num(1)}));
        ASSERT_TRUE(Bag(2, 6, kHeroEquip, 9, kHero));
        // The items come after the bags because Item() puts them into kBag1.
        Item(kWeapon, 2);
        Item(kArmour, 4);
        Item(kPotion, 10);
        Do([&] {
            const u32 listener = FrameCreate(View(), 0, 401, DropListener, 0, nullptr);
            FrameRegisterNotify(listener, UI_MSG_ITEM_DROP_ON_AGENT);
        });
        Create(GM_AGENTDOLL_FLOOR);
    }
    void TearDown() override {
        g_got.clear();
        g_drops.clear();
        GameUi::TearDown();
    }
    bool Bag(u32 kind, u32 index, u32 bagId, u32 slots, u32 agent) {
        return Recv(323, {Num(agent), Num(kind), Num(index), Num(bagId), Num(slots), Num(0)});
    }
    // Three messages make an item usable here: two describe it under the same id, and the last
    // places it in the own character's bag. The type decides what the drop tests expect: 2 is
    // taken as a weapon, 4 as armour, 10 as not equippable.
    void Item(u32 item, u32 type) {
        ASSERT_TRUE(Recv(355, {Num(item), Num(77), Num(type), Num(0), Num(0), Num(0), Num(0), Num(0), Num(0)}));
        ASSERT_TRUE(Recv(357, {Num(item), Num(0), Num(1), Text(u"Thing"), Num(0)}));
        ASSERT_TRUE(Recv(322, {Num(kOwn), Num(item), Num(kBag1), Num(item - kWeapon)}));
    }
    // Replaces an earlier doll, if there is one. The recorder is pushed once the child exists, so
    // messages sent while the doll is being created are not in g_got.
    void Create(u32 style) {
        Do([&] {
            if (doll) FrameDestroy(doll);
            doll = FrameCreate(View(), style, 400, GmAgentDollProc, 0, nullptr);
            FramePushHandler(FrameGetChild(doll, kGmAgentDollDoll), DollRecorder, 0);
        });
        ASSERT_NE(doll, 0u);
    }
    void Send(u32 message, uintptr_t w) {
        Do([&] { FrameSendMessage(doll, message, w, 0); });
    }
    // The doll answers by writing through the pointer in the drag record. The answer starts at 0,
    // so a doll that writes nothing counts as refusing.
    u32 Over(u32 kind, u32 data) {
        u32 answer = 0;
        const FrDragMsg d{1, 1, kind, data, uintptr_t(&answer), 0, 0};
        Do([&] { FrMsgSend(FrFrameFromId(doll), FrMsgDragOver, uintptr_t(&d), 0); });
        return answer;
    }
    // The slot messages the doll child got, as {item, slot}.
    std::vector<std::pair<u32, u32>> Slots() {
        std::vector<std::pair<u32, u32>> out;
        for (const Got& g : g_got)
            if (g.code == GmDollSetSlot) out.push_back({g.words[0], g.words[1]});
        return out;
    }
    std::vector<u32> Codes() {
        std::vector<u32> out;
        for (const Got& g : g_got) out.push_back(g.code);
        return out;
    }
    // Searches from the newest back, since one action can send the same code more than once. The
    // pointer goes into g_got, so it is good only until the next recorded message or clear.
    const Got* Last(u32 code) {
        for (size_t i = g_got.size(); i-- > 0;)
            if (g_got[i].code == code) return &g_got[i];
        return nullptr;
    }

    u32 doll = 0;
};

TEST_F(GmAgentDollTest, TheSameAgentTwiceChangesNothingAndNoneHidesTheFigure) {
    Send(GmAgentDollSetAgent, kOwn);
    EXPECT_FALSE(g_got.empty());
    EXPECT_EQ(GmAgentDollGetAgent(doll), kOwn);
    // Cleared between the two sends so that the check below sees the second one alone.
    g_got.clear();
    Send(GmAgentDollSetAgent, kOwn);
    EXPECT_TRUE(g_got.empty());
    Send(GmAgentDollSetAgent, 0);
    EXPECT_FALSE(FrameIsVisible(FrameGetChild(doll, kGmAgentDollDoll)));
    Send(GmAgentDollSetAgent, kOwn);
    EXPECT_TRUE(FrameIsVisible(FrameGetChild(doll, kGmAgentDollDoll)));
}

TEST_F(GmAgentDollTest, TheOwnCharacterIsDressedFromItsInventory) {
    // Built by hand instead of through Item() because it must go straight into slot 5 of the
    // equipment bag, not into kBag1.
    ASSERT_TRUE(Recv(355, {Num(23), Num(77), Num(4), Num(0), Num(0), Num(0), Num(0), Num(0), Num(0)}));
    ASSERT_TRUE(Recv(357, {Num(23), Num(0), Num(1), Text(u"Coat"), Num(0)}));
    ASSERT_TRUE(Recv(322, {Num(kOwn), Num(23), Num(kEquip), Num(5)}));
    Send(GmAgentDollSetAgent, kOwn);
    const std::vector<u32> codes = Codes();
    // Entries 0 to 8 are the nine emptied slots, 9 is the composite and 10 the appearance, so the
    // checks below need at least 11.
    ASSERT_GE(codes.size(), 11u);
    EXPECT_EQ(codes[9], u32(GmDollAttachComposite)) << "after emptying the nine slots";
    EXPECT_EQ(codes[10], u32(GmDollSetAppearance));
    const std::vector<std::pair<u32, u32>> slots = Slots();
    ASSERT_EQ(slots.size(), 18u) << "emptied, then dressed";
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(slots[i], std::make_pair(0u, i));
    // Dressing sends a message for every slot again, in slot order, so slot 5 of the second round
    // is entry 14.
    EXPECT_EQ(slots[9 + 5], std::make_pair(23u, 5u));
}

// A hero is built from its row's part list (hero 3: the content's skeleton
// and trunk), not borrowed from an agent view it may not have.
TEST_F(GmAgentDollTest, AHeroIsBuiltFromItsPartList) {
    g_got.clear();
    Send(GmAgentDollSetAgent, kHero);
    EXPECT_NE(Last(GmDollAttachComposite), nullptr);
}

TEST_F(GmAgentDollTest, DropsOnTheFigureAreAnsweredByAgentAndItem) {
    struct Case {
        u32 agent, kind, item, answer;
    };
    // An answer of 6 means the drop is taken and 0 that it is refused. With kind 5 the data is an
    // item id; kind 4 is gold.
    const Case cases[] = {
        {kOwn, 5, kWeapon, 6},  {kOwn, 5, kArmour, 6},   // the own character takes any equippable item
        {kHero, 5, kWeapon, 6}, {kHero, 5, kArmour, 0},  // a hero only weapons
        {kOwn, 5, kPotion, 0},                            // not equippable
        {kOther, 5, kWeapon, 0},                          // no inventory
        {kOwn, 4, 0, 0},                                  // no gold in storage to move
    };
    for (const Case& c : cases) {
        Send(GmAgentDollSetAgent, c.agent);
        EXPECT_EQ(Over(c.kind, c.item), c.answer) << c.agent << " " << c.kind << " " << c.item;
    }
    Send(GmAgentDollSetAgent, kHero);
    // The armour goes first: had the hero accepted it, it would stand ahead of the weapon in
    // g_drops and the comparison below would fail.
    for (u32 item : {kArmour, kWeapon}) {
        u32 answer = 0;
        const FrDragMsg d{1, 1, 5, item, uintptr_t(&answer), 0, 0};
        Do([&] { FrMsgSend(FrFrameFromId(doll), FrMsgDrop, uintptr_t(&d), 0); });
    }
    EXPECT_EQ(g_drops, (std::vector<std::vector<u32>>{{kWeapon, kHero}}));
}

TEST_F(GmAgentDollTest, EquipmentNotificationsOfTheShownInventoryOnly) {
    Send(GmAgentDollSetAgent, kOwn);
    g_got.clear();
    struct Case {
        u32 code, inventory, item, slot, flag;
        std::vector<std::pair<u32, u32>> slots;
    };
    // Slots are given as {item, slot}, so item 0 means the slot was emptied. An equip notice with
    // flag 0 empties its slot just as an unequip does, and the item it names is not passed on.
    // Another inventory's notice, or slot 12 of a doll with nine slots, sends no slot message.
    const Case cases[] = {
        {UI_MSG_ITEM_EQUIPPED, kHero, kWeapon, 0, 1, {}},
        {UI_MSG_ITEM_EQUIPPED, kOwn, kWeapon, 0, 1, {{kWeapon, 0}}},
        {UI_MSG_ITEM_EQUIPPED, kOwn, kWeapon, 0, 0, {{0, 0}}},
        {UI_MSG_ITEM_UNEQUIPPED, kOwn, kArmour, 5, 0, {{0, 5}}},
        {UI_MSG_ITEM_EQUIPPED, kOwn, kWeapon, 12, 1, {}},  // no such slot
    };
    for (const Case& c : cases) {
        g_got.clear();
        const u32 r[4] = {c.inventory, c.item, c.slot, c.flag};
        Notify(c.code, uintptr_t(r));
        EXPECT_EQ(Slots(), c.slots) << c.code << " " << c.inventory << " " << c.flag;
    }
    // A notice with no record must simply be survived; reaching the end of the test is the check.
    Notify(UI_MSG_ITEM_EQUIPPED, 0);
}

TEST_F(GmAgentDollTest, AStoredTabardAlwaysShowsItsEmblemAndHidesSlotsSevenAndEight) {
    Send(GmAgentDollSetAgent, kOwn);
    const u32 design[7] = {1, 2, 3, 4, 5, 6, 7};
    g_got.clear();
    Send(GmAgentDollSetTabard, uintptr_t(design));
    const Got* emblem = Last(GmDollSetEmblem);
    ASSERT_NE(emblem, nullptr);
    EXPECT_EQ(emblem->words, std::vector<u32>(design, design + 7));
    const Got* flags = Last(GmDollSetDisplayFlags);
    ASSERT_NE(flags, nullptr);
    // The second word is the set mask. 0xD picks bits 0, 2 and 3, and 0xC wants bit 0 clear, so
    // the emblem is not hidden, with bits 2 and 3 set for slots 7 and 8. Bit 1 is left out of the
    // comparison.
    EXPECT_EQ(flags->words[1] & 0xD, 0xCu) << "the emblem shows, slots 7 and 8 hidden";
    Send(GmAgentDollSetTabard, 0);
    EXPECT_TRUE(Last(GmDollSetEmblem)->words.empty()) << "no guild: no emblem";
}

TEST_F(GmAgentDollTest, TheOwnGuildsTabardShowsOnlyWithinTheDesignersRanges) {
    struct Case {
        const char* what;
        // The bad rows differ from the good one in a single word, the fourth for the shape and the
        // sixth for the emblem, so each refusal has one possible cause.
        std::vector<u32> tabard;
        bool shown;
    } cases[] = {{"a design", {0x3A, 0x52, 0xF1, 4, 17, 120, 77}, true},
                 {"a shape past the shapes", {0x3A, 0x52, 0xF1, 9, 17, 120, 77}, false},
                 {"an emblem past the emblems", {0x3A, 0x52, 0xF1, 4, 17, 0xFFFFFFFF, 77}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<loopsrv::Field> f = {Num(4), loopsrv::Bytes(std::vector<u8>(16, 0xA1)), Text(u"Iron Order"),
                                         Text(u"IRN"), Num(50)};
        for (u32 w : c.tabard) f.push_back(Num(w));
        for (u32 w : {3u, 10u, 0u}) f.push_back(Num(w));
        ASSERT_TRUE(Recv(292, f));
        ASSERT_TRUE(Recv(284, {Num(4), loopsrv::Bytes(std::vector<u8>(16, 0xA1)), Num(5)}));
        g_got.clear();
        // Setting the agent already shown changes nothing, and from the second round on that is
        // kOwn. Going through another agent makes the doll read the guild's tabard again.
        Send(GmAgentDollSetAgent, kOther);
        Send(GmAgentDollSetAgent, kOwn);
        const Got* emblem = Last(GmDollSetEmblem);
        ASSERT_NE(emblem, nullptr);
        // A refused design still sends the emblem message, but with no design, so an old emblem is
        // cleared and does not linger.
        EXPECT_EQ(emblem->words, c.shown ? c.tabard : std::vector<u32>{});
    }
}

TEST_F(GmAgentDollTest, DisplayFlagsFollowVisibilityByInstanceType) {
    struct Case {
        bool own;
        u32 visibility, type, mapFlags;
        bool tabard;
        u32 flags;
    };
    // A set flag hides. Visibility holds two bits per flag: type 0 reads the odd ones (0xAA),
    // types 1 and 2 the even ones (0x55). So 0xAA clears all four flags in type 0 but leaves 0xF
    // in type 1. Map flag 0x40000 sets the upper two again, giving 0xC, unless 0x40000000 is there
    // too. A tabard clears bit 0, turning 0xF into 0xE; for another's figure it gives 0xC.
    const Case cases[] = {
        {false, 0, 1, 0, false, 0},
        {true, 0, 0, 0, false, 0xF},         {true, 0xAA, 0, 0, false, 0},  {true, 0x55, 0, 0, false, 0xF},
        {true, 0, 1, 0, false, 0xF},         {true, 0x55, 1, 0, false, 0},  {true, 0xAA, 1, 0, false, 0xF},
        {true, 0x55, 1, 0x40000, false, 0xC}, {true, 0x55, 1, 0x40040000, false, 0},
        {true, 0x55, 2, 0, false, 0},
        {true, 0, 1, 0, true, 0xE},          {false, 0, 1, 0, true, 0xC},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmAgentDollDisplayFlags(c.own, c.visibility, c.type, c.mapFlags, c.tabard), c.flags)
            << c.own << " " << c.visibility << " " << c.type << " " << c.mapFlags << " " << c.tabard;
}

TEST_F(GmAgentDollTest, ThePassThroughsReachTheDoll) {
    const GmDollFloorColorMsg floor{{1, 2, 3, 255}, 1};
    Send(GmAgentDollSetFloorColor, uintptr_t(&floor));
    // The exact list also shows that creating the doll left nothing in the record.
    EXPECT_EQ(Codes(), (std::vector<u32>{GmDollSetFloorColor, GmDollSetAppearance, GmDollSetHiddenParts}))
        << "only the floor shows without an agent";
    g_got.clear();
    const GmDollFrameMsg framing{3, 1};
    Send(GmAgentDollFrame, uintptr_t(&framing));
    ASSERT_NE(Last(GmDollSetHiddenParts), nullptr);
    // 0xFFFFFF70 is the complement of 0x8F: with the framing's second word at 1, all parts but
    // bits 0 to 3 and 7 are hidden. With 0 there, as below, none are.
    EXPECT_EQ(Last(GmDollSetHiddenParts)->words[0], 0xFFFFFF70u);
    const GmDollFrameMsg later{3, 0};
    Send(GmAgentDollFrame, uintptr_t(&later));
    EXPECT_EQ(Last(GmDollSetHiddenParts)->words[0], 0u);
    Send(GmAgentDollSetFrontHighlight, 1);
    EXPECT_NE(FrameGetChild(doll, kGmAgentDollOverlay), 0u);
    // The child's messages must go through the agent doll's own counterparts; sent to it directly
    // they raise the assert.
    EXPECT_THROW(Send(GmDollSetSlot, 0), GameUiAssert) << "the doll's own messages";
}

TEST_F(GmAgentDollTest, TheFiguresClicksReachTheParentAsEightAndNine) {
    std::vector<u32> notes;
    // A lambda used as a frame proc cannot capture, so it reaches the local list through this
    // static. It is reset at the end because the list dies with the test.
    static std::vector<u32>* s_notes = nullptr;
    s_notes = &notes;
    u32 parent = 0;
    Do([&] {
        parent = FrameCreate(View(), 0, 402, [](const FrMsgInfo* info, uintptr_t w, uintptr_t l) -> u32 {
            if (info->code == FrMsgChildNotify) {
                const u32 code = reinterpret_cast<const FrNotifyInfo*>(w)->code;
                // Lower codes are other notices the doll may send its parent, and they would spoil
                // the exact comparison.
                if (code >= GM_AGENTDOLL_NOTIFY_MOUSE_DOWN) s_notes->push_back(code);
            }
            return FrameDefProc(info, w, l);
        }, 0, nullptr);
        // A second doll under a listening parent, since the fixture's own doll reports to the
        // view. The notices are raised from its figure, so they pass through the agent doll's
        // handler and come out under its own codes.
        const u32 d = FrameCreate(parent, 0, 1, GmAgentDollProc, 0, nullptr);
        FrameNotifyParent(FrameGetChild(d, kGmAgentDollDoll), GmDollNotifyMouseDown, 0, 0);
        FrameNotifyParent(FrameGetChild(d, kGmAgentDollDoll), GmDollNotifyMouseHover, 0, 0);
    });
    EXPECT_EQ(notes, (std::vector<u32>{GM_AGENTDOLL_NOTIFY_MOUSE_DOWN, GM_AGENTDOLL_NOTIFY_HOVER}));
    s_notes = nullptr;
}

TEST_F(GmAgentDollTest, HostileNotificationsChangeNothing) {
    // With an agent shown, the empty notices have a figure they could wrongly change; without one
    // the check would prove little.
    Send(GmAgentDollSetAgent, kOwn);
    g_got.clear();
    for (u32 code : {UI_MSG_AGENT_VIEW_ADDED, UI_MSG_HERO_VALUE, UI_MSG_ITEM_EQUIPPED, UI_MSG_ITEM_UNEQUIPPED})
        Notify(code, 0);
    EXPECT_TRUE(Slots().empty());
}

}  // namespace
}  // namespace kvtest
