// The companions' commanders on the running client: the hero slots that keep
// hero number n in window n through party changes, the pet commander's
// stance buttons with the target of button 0, and the hero's agent commander
// with its stance buttons, target button and title.

#include "../DialogArt.h"

#include "avatars/AvApi.h"
#include "avatars/AvChar.h"
#include "avatars/AvModules.h"
#include "avatars/AvSelect.h"
#include "client/ChCliHero.h"
#include "client/ChCliPet.h"
#include "client/CliUiMsg.h"
#include "client/MsCliTourn.h"
#include "client/PyCliParty.h"
#include "engine/controls/CtlBtn.h"
#include "frames/FrForm.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "net/LogCapture.h"
#include "prefs/PrApi.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiMsg.h"
#include "ui/game/windows/GmAgentCommander.h"
#include "ui/game/windows/GmHeroCommander.h"
#include "ui/game/windows/GmPetCommander.h"
#include "ui/world/GmView.h"
#include "ui/world/GmViewWindows.h"

namespace kvtest {
namespace {

using loopsrv::Num;

constexpr u32 kOwn = 40, kFoe = 41, kFoePlayer = 6, kParty = 3, kPet = 70;
constexpr u32 kRowPetPlayer = 30;

// Answers the pet number question with its user value (0: stays silent).
u32 PetNumberProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgAttach) FrameRegisterNotify(info->frameId, UI_MSG_PET_NUMBER_QUERY);
    if (info->code == UI_MSG_PET_NUMBER_QUERY && l && FrameGetUserValue(info->frameId))
        *reinterpret_cast<u32*>(l) = FrameGetUserValue(info->frameId);
    return FrameDefProc(info, w, l);
}

std::vector<u32> s_renumbered;
u32 RenumberListenerProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgAttach) FrameRegisterNotify(info->frameId, UI_MSG_HERO_NUMBER_CHANGED);
    if (info->code == UI_MSG_HERO_NUMBER_CHANGED && w) s_renumbered.push_back(*reinterpret_cast<const u32*>(w));
    return FrameDefProc(info, w, l);
}

class GmCommanderTest : public GameUi {
protected:
    // Shown, so that the agent views take a marked agent.
    GmCommanderTest() { layOut = true; }
    void SetUp() override {
        GameUi::SetUp();
        s_renumbered.clear();
    }
    void TearDown() override {
        Do([] {
            for (u32 slot = 0; slot < kGmHeroSlots; ++slot) PrSetWindowPosFlags(slot < 3 ? 50 + slot : 90 + slot, 0);
        });
        GameUi::TearDown();
    }
    void Enter(u32 instance) {
        EnterWorld(12, instance, kOwn);
        ASSERT_NE(View(), 0u);
        ASSERT_TRUE(Recv(468, {Num(kParty)}));
        ASSERT_TRUE(Recv(461, {Num(kParty), Num(kPlayer), Num(1)}));
        ASSERT_TRUE(Recv(469, {Num(kParty)}));
        ASSERT_TRUE(Recv(436, {Num(kParty), Num(0)}));
        ForgetSent();
    }
    // A foe standing beside the own character, of this allegiance.
    void Foe(u32 allegiance) {
        OtherArrives(kFoePlayer, kFoe, u"Bo", 300, 200);
        Do([&] {
            if (CCharView* v = AvCharView(kFoe)) v->allegiance = u8(allegiance);
        });
    }
    // The marked agent: the candidate the next action aims at.
    void Select(u32 agent) {
        Do([&] { AvSelectSetTargets(0, agent); });
    }
    // A hero of the pool, active on agent 100 + hero, and in the own party.
    static u32 AgentOf(u32 hero) { return 100 + hero; }
    void Hero(u32 hero, u32 mode = 0) {
        Do([&] {
            ChCliHeroData data{};
            data.hero = hero;
            HeroDataAdd(&data);
            HeroActivate(hero, AgentOf(hero), AgentOf(hero), mode);
            PyCliHeroAdd(kParty, kPlayer, AgentOf(hero), hero, 0);
        });
    }
    void Leave(u32 hero) {
        Do([&] { PyCliHeroRemove(kParty, kPlayer, AgentOf(hero)); });
    }
    u32 SlotOf(u32 hero) {
        u32 slot = kGmHeroSlots;
        Do([&] {
            if (const GmHeroRecord* r = GmHeroRecordFind(hero)) slot = r->slot;
        });
        return slot;
    }
    s32 NumberOf(u32 hero) {
        s32 n = -2;
        Do([&] {
            if (const GmHeroRecord* r = GmHeroRecordFind(hero)) n = r->partyNumber;
        });
        return n;
    }
    u32 Window(u32 row) { return FrameGetChild(View(), kGmChildWindowFirst + row); }
    u32 Button(u32 window, u32 child) { return FrameGetChild(window, child); }
    u32 Cell(u32 window, u32 child) {
        u32 c = 0;
        Do([&] { c = GmCommanderBtnGetCell(Button(window, child)); });
        return c;
    }
    std::vector<u32> Cells(u32 window) { return {Cell(window, 0), Cell(window, 1), Cell(window, 2)}; }
    const u16* Tip(u32 window, u32 child) { return GmCommanderBtnGetTip(Button(window, child)); }
    bool Enabled(u32 window, u32 child) {
        u32 on = 0;
        Do([&] { on = FrameIsEnabled(Button(window, child)); });
        return on != 0;
    }
    void Click(u32 window, u32 child) {
        Do([&] { CtlBtnClick(Button(window, child)); });
    }
    u32 OpenPet(u32 row = kRowPetPlayer) {
        const u32 pet[1] = {kPet};
        Notify(UI_MSG_PET_COMMANDER_OPEN, uintptr_t(pet));
        return Window(row);
    }
    // The words of each message sent since the last call, by code.
    std::vector<std::pair<u32, std::vector<u32>>> SentOrders() {
        std::vector<std::pair<u32, std::vector<u32>>> out;
        for (const loopsrv::Msg& m : Sent()) {
            std::vector<u32> words;
            for (const loopsrv::Field& f : m.fields) words.push_back(f.num);
            out.push_back({m.code, words});
        }
        return out;
    }
    // The content's dialog layout, which places the registry's windows.
    void DialogForms() {
        WriteText(kDialogFormsFile, ContentForms("GmView-Dialog"));
        Do([] { DialogFormsLoad(); });
    }
    // Whether a title with this text and number 1 was decoded since the
    // last clear.
    bool TitleShown(u32 text, u32 number) {
        const u16* want = TextFormat(text, {TextNum(1, number)});
        const std::u16string prefix(reinterpret_cast<const char16_t*>(want),
                                    std::char_traits<char16_t>::length(reinterpret_cast<const char16_t*>(want)));
        for (const std::u16string& d : graphics.decodes)
            if (d.compare(0, prefix.size(), prefix) == 0) return true;
        return false;
    }
};

using OrderList = std::vector<std::pair<u32, std::vector<u32>>>;

// ---- Hero slots.

TEST(GmHeroMargin, WideForFourLanguages) {
    for (u32 language = 0; language < 12; ++language) {
        const bool wide = language == 1 || language == 6 || language == 7 || language == 8;
        EXPECT_EQ(GmHeroMarginForLanguage(language), wide ? 6.0f : 2.0f) << language;
    }
}

TEST_F(GmCommanderTest, AHeroKeepsItsSlotAndANewOneTakesTheFirstFree) {
    Enter(1);
    for (u32 hero : {1, 2, 3}) Hero(hero);
    EXPECT_EQ((std::vector<u32>{SlotOf(1), SlotOf(2), SlotOf(3)}), (std::vector<u32>{0, 1, 2}));
    Leave(2);
    EXPECT_EQ(SlotOf(2), kGmHeroSlots);
    EXPECT_EQ(SlotOf(3), 2u) << "slot 2 stays";
    Hero(4);
    EXPECT_EQ(SlotOf(4), 1u);
    // The party again, as its own-party message brings it: the records stay.
    Notify(UI_MSG_PARTY_OWN_SET, uintptr_t(std::array<u32, 2>{kParty, 0}.data()));
    EXPECT_EQ((std::vector<u32>{SlotOf(1), SlotOf(3), SlotOf(4)}), (std::vector<u32>{0, 2, 1}));
    EXPECT_EQ((std::vector<s32>{NumberOf(1), NumberOf(3), NumberOf(4)}), (std::vector<s32>{0, 1, 2}));
}

TEST_F(GmCommanderTest, RemovingAHeroRenumbersTheOnesBehindIt) {
    Enter(1);
    Do([&] { FrameCreate(View(), 0, 298, RenumberListenerProc, 0, nullptr); });
    for (u32 hero : {1, 2, 3}) Hero(hero);
    Notify(UI_MSG_HERO_COMMANDER_OPEN, uintptr_t(std::array<u32, 1>{3}.data()));
    ASSERT_NE(Window(2), 0u);
    graphics.decodes.clear();
    Leave(2);
    EXPECT_EQ(NumberOf(1), 0);
    EXPECT_EQ(NumberOf(3), 1);
    EXPECT_EQ(s_renumbered, std::vector<u32>{AgentOf(3)});
    EXPECT_TRUE(TitleShown(50497, 2)) << "the window's title numbers the hero from 1";
}

TEST_F(GmCommanderTest, AWindowMarkedOpenReopensOnASync) {
    Enter(1);
    for (u32 hero = 1; hero <= 7; ++hero) Hero(hero);
    for (u32 row = 0; row < kGmHeroSlots; ++row) ASSERT_EQ(Window(row), 0u);
    // Placements 51 and 94: the windows of slots 1 and 4.
    Do([] {
        PrSetWindowPosFlags(51, 1);
        PrSetWindowPosFlags(94, 1);
    });
    Notify(UI_MSG_PARTY_OWN_SET, uintptr_t(std::array<u32, 2>{kParty, 0}.data()));
    for (u32 row = 0; row < kGmHeroSlots; ++row) EXPECT_EQ(Window(row) != 0, row == 1 || row == 4) << row;
}

// The party's faults: an eighth own hero, a hero the party does not list,
// a removal of a hero without a record.
TEST_F(GmCommanderTest, HeroSlotFaultsChangeNothing) {
    Enter(1);
    for (u32 hero = 1; hero <= 7; ++hero) Hero(hero);
    {
        LogCapture log;
        Hero(8);
        EXPECT_EQ(SlotOf(8), kGmHeroSlots);
        EXPECT_EQ(log.Count("GmHeroCommander"), 1u);
    }
    {
        LogCapture log;
        Notify(UI_MSG_PARTY_OWN_SET, uintptr_t(std::array<u32, 2>{kParty, 0}.data()));
        EXPECT_EQ(log.Count("GmHeroCommander"), 1u) << "the eighth is left out";
        EXPECT_EQ(SlotOf(8), kGmHeroSlots);
    }
    {
        LogCapture log;
        Do([] { GmHeroCommanderAdd(30); });
        EXPECT_EQ(SlotOf(30), kGmHeroSlots);
        EXPECT_EQ(log.Count("GmHeroCommander"), 1u);
    }
    Do([] { GmHeroCommanderRemove(30); });
    for (u32 hero = 1; hero <= 7; ++hero) EXPECT_EQ(SlotOf(hero), hero - 1);
}

// ---- The pet commander.

class GmPetCommanderTest : public GmCommanderTest {
protected:
    void SetUp() override {
        GmCommanderTest::SetUp();
        Enter(1);
        Foe(3);
    }
    void Pet(u32 mode, u32 target = 0) {
        Do([&] {
            PetAdd(kPet, kOwn, u"Rex", 0, 0, mode);
            if (target) PetSetTarget(kPet, target);
        });
    }
};

TEST_F(GmPetCommanderTest, ButtonZeroOnItsOwnTargetTakesTheOrderBack) {
    Pet(2, kFoe);
    Select(kFoe);
    const u32 w = OpenPet();
    ASSERT_NE(w, 0u);
    EXPECT_EQ(Cells(w), (std::vector<u32>{1, 2, 4})) << "a target shows the attack";
    ForgetSent();
    Click(w, 0);
    EXPECT_EQ(SentOrders(), (OrderList{{25, {kPet, 0}}, {24, {kPet, 2}}}));
    EXPECT_EQ(Cells(w), (std::vector<u32>{0, 2, 5}));
    // Again: the foe becomes the target.
    Click(w, 0);
    EXPECT_EQ(SentOrders(), (OrderList{{25, {kPet, kFoe}}, {24, {kPet, 0}}}));
}

TEST_F(GmPetCommanderTest, AStanceButtonDropsTheTargetAndShowsItself) {
    Pet(0, kFoe);
    const u32 w = OpenPet();
    ASSERT_NE(w, 0u);
    ForgetSent();
    Click(w, 1);
    EXPECT_EQ(SentOrders(), (OrderList{{25, {kPet, 0}}, {24, {kPet, 1}}}));
    EXPECT_EQ(Cells(w), (std::vector<u32>{0, 3, 4}));
    // The server's answers: a mode while a target is set waits behind it.
    Notify(UI_MSG_PET_TARGET, uintptr_t(std::array<u32, 2>{kPet, kFoe}.data()));
    Notify(UI_MSG_PET_AI_MODE, uintptr_t(std::array<u32, 2>{kPet, 2}.data()));
    EXPECT_EQ(Cells(w), (std::vector<u32>{1, 2, 4}));
    Notify(UI_MSG_PET_TARGET, uintptr_t(std::array<u32, 2>{kPet, 0}.data()));
    EXPECT_EQ(Cells(w), (std::vector<u32>{0, 3, 4})) << "the mode stayed 1";
    // A mode the buttons cannot show selects none.
    Notify(UI_MSG_PET_AI_MODE, uintptr_t(std::array<u32, 2>{kPet, 7}.data()));
    EXPECT_EQ(Cells(w), (std::vector<u32>{0, 2, 4}));
}

TEST_F(GmPetCommanderTest, ButtonZeroIsForAttackableTargets) {
    struct Case {
        u32 allegiance, target;
        bool enabled;
        u32 tip;
    } cases[] = {
        {1, 0, false, 56287},
        {2, 0, true, 56285},
        {3, 0, true, 56285},
        {1, kFoe, true, 56286},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "allegiance " << c.allegiance << ", target " << c.target);
        Do([&] {
            if (CCharView* v = AvCharView(kFoe)) v->allegiance = u8(c.allegiance);
        });
        Pet(0, c.target);
        Select(kFoe);
        const u32 w = OpenPet();
        ASSERT_NE(w, 0u);
        EXPECT_EQ(Enabled(w, 0), c.enabled);
        EXPECT_TRUE(CodedHoldsText(Tip(w, 0), c.tip));
        EXPECT_TRUE(CodedHoldsText(Tip(w, 1), 58775));
        Do([&] { PetRemove(kPet); });
        Run(16);
        EXPECT_EQ(Window(kRowPetPlayer), 0u) << "gone with its pet";
        Select(0);
    }
}

TEST_F(GmPetCommanderTest, TheTitleNumbersThePetWhenSomeoneKnowsTheNumber) {
    Pet(0);
    graphics.decodes.clear();
    ASSERT_NE(OpenPet(), 0u);
    EXPECT_TRUE(TitleShown(63271, 0));
    Do([&] { GmViewWindowShow(View(), kRowPetPlayer, 0, 0); });
    Do([&] { FrameSetUserValue(FrameCreate(View(), 0, 298, PetNumberProc, 0, nullptr), 3); });
    graphics.decodes.clear();
    ASSERT_NE(OpenPet(), 0u);
    EXPECT_TRUE(TitleShown(63271, 3));
}

TEST_F(GmPetCommanderTest, AWindowWithoutItsPetClosesAtOnce) {
    Do([&] { GmViewWindowShow(View(), kRowPetPlayer, 1, kPet); });
    LogCapture log;
    Run(16);
    EXPECT_EQ(Window(kRowPetPlayer), 0u);
}

// ---- The agent commander.

TEST(GmAgentCommanderBar, TheSkillBarIsUsedOnlyInAnExplorableInstance) {
    EXPECT_EQ(GmAgentCommanderBarStyle(1), 0x5100u);
    EXPECT_EQ(GmAgentCommanderBarStyle(0), 0x5900u);
}

TEST_F(GmCommanderTest, TheStanceButtonsFollowTheirHerosModeOnly) {
    Enter(1);
    Hero(1, 1);
    Notify(UI_MSG_HERO_COMMANDER_OPEN, uintptr_t(std::array<u32, 1>{1}.data()));
    const u32 w = Window(0);
    ASSERT_NE(w, 0u);
    EXPECT_EQ(Cells(w), (std::vector<u32>{0, 3, 4}));
    Do([] { HeroSetAiMode(AgentOf(1), 2); });
    EXPECT_EQ(Cells(w), (std::vector<u32>{0, 2, 5}));
    // The tournament notice shares the code: nothing moves, no chat line.
    const MsCliTournNotice notice{TextGet(3), 1, 2, 60};
    Notify(UI_MSG_TOURNAMENT_NOTICE, uintptr_t(&notice));
    EXPECT_EQ(Cells(w), (std::vector<u32>{0, 2, 5}));
    ForgetSent();
    Click(w, 0);
    EXPECT_EQ(SentOrders(), (OrderList{{24, {AgentOf(1), 0}}}));
    EXPECT_TRUE(CodedHoldsText(Tip(w, 2), 44158));
}

TEST_F(GmCommanderTest, TheTargetButtonByState) {
    struct Case {
        u32 instance, allegiance;
        bool selected, heroTarget;
        u32 cell;
        bool enabled;
        u32 tip;
    } cases[] = {
        {1, 1, false, false, 2, false, 56287},
        {1, 3, true, false, 0, true, 56285},
        {1, 1, false, true, 1, true, 56286},
        {0, 3, true, false, 2, false, 56288},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "instance " << c.instance << ", allegiance " << c.allegiance);
        Enter(c.instance);
        Foe(c.allegiance);
        Hero(1);
        if (c.heroTarget) Do([] { HeroSetTarget(AgentOf(1), kFoe); });
        Select(c.selected ? kFoe : 0);
        Notify(UI_MSG_HERO_COMMANDER_OPEN, uintptr_t(std::array<u32, 1>{1}.data()));
        const u32 w = Window(0);
        ASSERT_NE(w, 0u);
        EXPECT_EQ(Cell(w, kGmAgentCommanderTarget), c.cell);
        EXPECT_EQ(Enabled(w, kGmAgentCommanderTarget), c.enabled);
        EXPECT_TRUE(CodedHoldsText(Tip(w, kGmAgentCommanderTarget), c.tip));
        if (c.enabled) {
            ForgetSent();
            Click(w, kGmAgentCommanderTarget);
            EXPECT_EQ(SentOrders(), (OrderList{{25, {AgentOf(1), c.heroTarget ? 0 : kFoe}}}));
        }
        TearDown();
        SetUp();
    }
}

TEST_F(GmCommanderTest, TheTitleNumbersAHeroWithASlot) {
    Enter(1);
    Hero(1);
    graphics.decodes.clear();
    Notify(UI_MSG_HERO_COMMANDER_OPEN, uintptr_t(std::array<u32, 1>{1}.data()));
    ASSERT_NE(Window(0), 0u);
    EXPECT_TRUE(TitleShown(50497, 1));
    // Another agent's commander is no hero's.
    graphics.decodes.clear();
    Do([&] { FrameSendMessage(Window(0), GM_AGENT_COMMANDER_MSG_SET_AGENT, kOwn, 0); });
    EXPECT_TRUE(TitleShown(44155, 0) || [&] {
        for (const std::u16string& d : graphics.decodes)
            if (CodedHoldsText(reinterpret_cast<const u16*>(d.c_str()), 44155)) return true;
        return false;
    }());
    // Its hero query answers for its agent only.
    u32 shown = 0;
    Notify(UI_MSG_HERO_COMMANDER_QUERY, uintptr_t(std::array<u32, 1>{AgentOf(1)}.data()), uintptr_t(&shown));
    EXPECT_EQ(shown, 0u);
    Notify(UI_MSG_HERO_COMMANDER_QUERY, uintptr_t(std::array<u32, 1>{kOwn}.data()), uintptr_t(&shown));
    EXPECT_EQ(shown, 1u);
}

}  // namespace
}  // namespace kvtest

namespace kvtest {
namespace {

// Every code the commanders hear, with no payload, unknown agents and
// overfull values: the windows stay, send nothing and keep their buttons.
TEST_F(GmPetCommanderTest, HostilePayloadsChangeNothing) {
    Pet(1);
    Hero(1, 2);
    const u32 pet = OpenPet();
    Notify(UI_MSG_HERO_COMMANDER_OPEN, uintptr_t(std::array<u32, 1>{1}.data()));
    const u32 hero = Window(0);
    ASSERT_NE(pet, 0u);
    ASSERT_NE(hero, 0u);
    const std::vector<u32> petCells = Cells(pet), heroCells = Cells(hero);
    ForgetSent();
    // As long as the longest record read (a target change's six words).
    const std::array<u32, 6> unknown{999, 0xFFFFFFFF, 7, 3410, 999, 1};
    const MsCliAgentName noName{999, nullptr};
    const MsCliTournNotice notice{nullptr, 0, 0xFFFFFFFF, 0};
    const u32 pointerCodes[] = {UI_MSG_PET_AI_MODE,       UI_MSG_PET_TARGET,          UI_MSG_PET_COMMANDER_QUERY,
                                UI_MSG_TARGET_CHANGED,    UI_MSG_AGENT_INFO_CHANGED,  UI_MSG_AGENT_PROFESSIONS_CHANGED,
                                UI_MSG_HERO_COMMANDER_QUERY, UI_MSG_HERO_NUMBER_CHANGED, UI_MSG_AGENT_BUNDLE_HELD,
                                UI_MSG_AGENT_BUNDLE_DROPPED, UI_MSG_HERO_TARGET,      UI_MSG_PET_NUMBER_QUERY};
    for (u32 code : pointerCodes) {
        SCOPED_TRACE(testing::Message() << std::hex << code);
        Notify(code, 0, 0);
        Notify(code, uintptr_t(unknown.data()), 0);
    }
    for (u32 code : {UI_MSG_PET_REMOVED, UI_MSG_PET_NAME_CHANGED, UI_MSG_AGENT_VIEW_ADDED}) {
        Notify(code, 0);
        Notify(code, 999);
    }
    Notify(UI_MSG_AGENT_NAME_CHANGED, 0);
    Notify(UI_MSG_AGENT_NAME_CHANGED, uintptr_t(&noName));
    Notify(UI_MSG_HERO_AI_MODE, uintptr_t(&notice));
    Notify(UI_MSG_HERO_AI_MODE, 0);
    Run(16);
    EXPECT_EQ(Window(kRowPetPlayer), pet);
    EXPECT_EQ(Window(0), hero);
    EXPECT_EQ(Cells(pet), petCells);
    EXPECT_EQ(Cells(hero), heroCells);
    EXPECT_TRUE(SentOrders().empty());
}

// ---- Places of a new player.

// A new player has no saved places: the content's dialog layout gives each
// commander, the friends list and the help guide a size and a place on the
// screen (without one they opened in the corner at whatever they measured),
// and no two commanders cover each other.
TEST_F(GmCommanderTest, ANewPlayersWindowsTakeTheContentsPlaces) {
    constexpr u32 kRowFriends = 13, kRowHelpGuide = 16, kRowPetHero0 = 31;
    DialogForms();
    Enter(1);
    struct Row {
        u32 row;
        const char16_t* name;
        float minWidth, minHeight;
    };
    std::vector<Row> rows = {{kRowFriends, u"Friends", 200, 200}, {kRowHelpGuide, u"HelpGuide", 200, 200},
                             {kRowPetPlayer, u"PetCommanderPlayer", 120, 40}};
    for (u32 slot = 0; slot < kGmHeroSlots; ++slot) {
        rows.push_back({slot, nullptr, 200, 60});
        rows.push_back({kRowPetHero0 + slot, nullptr, 120, 40});
    }
    Do([&] {
        for (const Row& r : rows) {
            const u32 slot = GmViewWindowGetRow(r.row).slot;
            PrResetWindowPos(slot);
        }
    });
    for (u32 hero = 1; hero <= kGmHeroSlots; ++hero) {
        Hero(hero);
        Notify(UI_MSG_HERO_COMMANDER_OPEN, uintptr_t(std::array<u32, 1>{hero}.data()));
        Do([&] { PetAdd(kPet + hero, AgentOf(hero), u"Rex", 0, 0, 1); });
        const u32 pet[1] = {kPet + hero};
        Notify(UI_MSG_PET_COMMANDER_OPEN, uintptr_t(pet));
    }
    Do([] { PetAdd(kPet, kOwn, u"Rex", 0, 0, 1); });
    OpenPet();
    Do([&] {
        GmViewWindowShow(View(), kRowFriends, 1, 0);
        GmViewWindowShow(View(), kRowHelpGuide, 1, 0);
    });
    Run(64);
    FrSizeF root{};
    Do([&] { root = FrRootGetSize(); });
    std::vector<FrRectF> commanders;
    for (const Row& r : rows) {
        const std::u16string name(r.name ? r.name : GmViewWindowGetRow(r.row).name);
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        const u32 w = Window(r.row);
        ASSERT_NE(w, 0u);
        FrPointF at{};
        FrSizeF size{};
        Do([&] { FrameGetGeometry(w, &at, &size, nullptr, nullptr); });
        EXPECT_GE(size.w, r.minWidth);
        EXPECT_GE(size.h, r.minHeight);
        EXPECT_GT(at.x, 0.0f) << "not the corner";
        EXPECT_GT(at.y, 0.0f) << "not the corner";
        EXPECT_LE(at.x + size.w, root.w);
        EXPECT_LE(at.y + size.h, root.h);
        const FrRectF mine{at.x, at.y, at.x + size.w, at.y + size.h};
        if (r.row != kRowFriends && r.row != kRowHelpGuide) {
            for (const FrRectF& o : commanders)
                EXPECT_FALSE(mine.x0 < o.x1 && o.x0 < mine.x1 && mine.y0 < o.y1 && o.y0 < mine.y1) << "covers another";
            commanders.push_back(mine);
        }
    }
}

}  // namespace
}  // namespace kvtest

// What the player sees of a hero's commander, laid out by the content's
// place: the figure, the status bars, the three stance buttons with stance 1
// selected, and the target button. The art is flat-coloured sheets and the
// harness has no string file, so the picture holds shapes and layout. To make
// the golden again after a deliberate change:
//   KV_UPDATE_GOLDENS=1 build/tests/kv_ui_tests --gtest_filter='GmCommanderGolden.*'
namespace kvtest {
namespace {

class GmCommanderGolden : public GmCommanderTest {
protected:
    void SetUp() override {
        GmCommanderTest::SetUp();
        if (HasFatalFailure()) return;
        DialogForms();
        WriteDialogArt();
        // The stance and target buttons' cells and their hover.
        InvWriteSheet(283999, 128, 64, 32, 32);
        InvWriteSheet(265563, 128, 64, 32, 32);
        InvWriteSheet(265564, 128, 32, 32, 32);
        InvWriteSheet(152636, 32, 32, 32, 32);
    }
};

TEST_F(GmCommanderGolden, AHerosStanceButtonsOneSelectedAndTheTargetButton) {
    Enter(1);
    Hero(1, 1);
    Foe(3);
    Select(kFoe);
    Do([] { PrResetWindowPos(50); });
    Notify(UI_MSG_HERO_COMMANDER_OPEN, uintptr_t(std::array<u32, 1>{1}.data()));
    const u32 w = Window(0);
    ASSERT_NE(w, 0u);
    Run(400);
    EXPECT_EQ(Cells(w), (std::vector<u32>{0, 3, 4})) << "stance 1 selected";
    EXPECT_EQ(Cell(w, kGmAgentCommanderTarget), 0u) << "a foe to attack";
    Golden("agent-commander", 8, 400);
}

}  // namespace
}  // namespace kvtest
