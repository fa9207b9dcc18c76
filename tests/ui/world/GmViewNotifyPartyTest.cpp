// The world view's answers to the party, heroes and pets: the party window
// following the own or the observed party, the leader's battle window and
// command results, the skill list and the hero slots told of heroes and
// attributes, the commander windows by hero slot and pet owner, and the
// heroes' reminders.

#include "../GameUi.h"

#include <algorithm>

#include "avatars/AvChar.h"
#include "client/ChCliApi.h"
#include "client/ChCliAttrib.h"
#include "client/ChCliHero.h"
#include "client/ChCliPet.h"
#include "client/ChCliSkill.h"
#include "client/CliNotify.h"
#include "client/CommCli.h"
#include "client/FriendApi.h"
#include "client/FriendTable.h"
#include "client/PyCliCmd.h"
#include "client/PyCliParty.h"
#include "const/ConstMission.h"
#include "net/LogCapture.h"
#include "prefs/PrApi.h"
#include "text/TextApi.h"
#include "ui/UiMsg.h"
#include "ui/game/windows/GmAgentCommander.h"
#include "ui/game/windows/GmHeroCommander.h"
#include "ui/game/windows/GmPetCommander.h"
#include "ui/world/GmApi.h"
#include "../RecordingFrame.h"
#include "ui/hud/GmCoreAction.h"
#include "ui/world/GmContext.h"
#include "ui/world/GmViewInput.h"
#include "ui/world/GmViewNotify.h"
#include "ui/world/GmViewNotifyItems.h"
#include "ui/world/GmViewWindows.h"

namespace kvtest {
namespace {

using loopsrv::Num;
using loopsrv::Text;

constexpr u32 kMap = 12, kOwn = 40, kOther = 41, kOtherPlayer = 6, kParty = 3;
constexpr u32 kHero = 4, kHeroAgent = 60;
constexpr u32 kRowBattle = 27, kRowMapWindow = 23, kRowPetPlayer = 30, kRowPetHero = 31;

struct ChatLine {
    u32 kind;
    std::vector<u16> text;  // coded, terminated
};
std::vector<ChatLine> s_chat;
std::vector<std::string> s_hooks;
std::vector<u32> s_closed;  // the heroes of the commander closings heard

// A pet commander that knows its pet (its user value) and answers for it.
u32 PetCommanderProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgAttach) FrameRegisterNotify(info->frameId, UI_MSG_PET_COMMANDER_QUERY);
    if (info->code == GM_PET_COMMANDER_MSG_GET_PET) return FrameGetUserValue(info->frameId);
    if (info->code == UI_MSG_PET_COMMANDER_QUERY && w && l &&
        *reinterpret_cast<const u32*>(w) == FrameGetUserValue(info->frameId))
        *reinterpret_cast<u32*>(l) = 1;
    return FrameDefProc(info, w, l);
}

// Hears the hero commanders' closings as their windows do.
u32 CloseListenerProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgAttach) FrameRegisterNotify(info->frameId, UI_MSG_HERO_COMMANDER_CLOSE);
    if (info->code == UI_MSG_HERO_COMMANDER_CLOSE && w) s_closed.push_back(*reinterpret_cast<const u32*>(w));
    return FrameDefProc(info, w, l);
}

class GmViewNotifyPartyTest : public GameUi {
protected:
    void SetUp() override {
        GameUi::SetUp();
        RecordingFrameForget();
        s_chat.clear();
        s_hooks.clear();
        s_closed.clear();
        GmContextSetHooksForTest([](const char* h) { s_hooks.push_back(h); });
        CliSetBroadcastHooksForTest([](u32 code, uintptr_t first, uintptr_t) {
            if (code != UI_MSG_CHAT_LINE) return;
            const auto* line = reinterpret_cast<const CommCliChatLine*>(first);
            ChatLine c{line->kind, {0}};
            if (line->text) c.text.assign(line->text, line->text + std::char_traits<char16_t>::length(TextChars(line->text)) + 1);
            s_chat.push_back(c);
        });
    }
    void TearDown() override {
        CliSetBroadcastHooksForTest(nullptr);
        GmContextSetHooksForTest(nullptr);
        Do([] {
            GmCoreActionResetForTest();
            GmApiSetOwnerLookupForTest(nullptr);
        });
        ConstMissionSetForTest(kMap, nullptr);
        GameUi::TearDown();
    }
    // The map's flags word, before the entry.
    static void MapFlags(u32 flags) {
        u32 row[kConstMissionWords];
        std::memcpy(row, ConstMissionGet(kMap), sizeof row);
        row[4] = flags;
        ConstMissionSetForTest(kMap, row);
    }
    void Enter(u32 instance, u32 observer = 0) {
        EnterWorld(kMap, instance, kOwn, observer);
        ASSERT_NE(View(), 0u);
    }
    // The own party with these players, as the party channel sends it.
    void Party(std::vector<u32> players, u32 leader = 0) {
        ASSERT_TRUE(Recv(468, {Num(kParty)}));
        for (u32 p : players) ASSERT_TRUE(Recv(461, {Num(kParty), Num(p), Num(1)}));
        ASSERT_TRUE(Recv(469, {Num(kParty)}));
        ASSERT_TRUE(Recv(436, {Num(kParty), Num(leader)}));
    }
    void AddOther() {
        OtherArrives(kOtherPlayer, kOther, u"Bo", 300, 200);
    }
    // A hero of the player's pool, active on an agent that is its inventory too.
    // Agent 0: in the pool only.
    void Hero(u32 hero, u32 agent) {
        Do([&] {
            ChCliHeroData data{};
            data.hero = hero;
            HeroDataAdd(&data);
            if (agent) HeroActivate(hero, agent, agent, 0);
        });
    }
    u32 Child(u32 id) { return FrameGetChild(View(), id); }
    u32 Window(u32 row) { return Child(kGmChildWindowFirst + row); }
    void NotifyWords(u32 code, std::vector<u32> words) { Notify(code, uintptr_t(words.data())); }
    static bool Has(const ChatLine& line, u32 id) { return CodedHoldsText(line.text.data(), id); }
    bool Registered(u32 code) {
        u32 n = 0;
        const u32* codes = GmViewRegisteredCodes(&n);
        return std::find(codes, codes + n, code) != codes + n;
    }
};

TEST_F(GmViewNotifyPartyTest, TheOwnPartyIsRememberedAndItsWindowBuiltAgain) {
    Enter(1);
    AddOther();
    EXPECT_TRUE(Registered(UI_MSG_PARTY_OWN_SET));
    EXPECT_FALSE(Registered(UI_MSG_PARTY_SERVER_FLAG_SET)) << "the observed party is the observer's";
    Party({kPlayer, kOtherPlayer});
    Do([&] {
        EXPECT_EQ(FriendFindByName(u"Aria"), nullptr) << "not the own player";
        const FriendEntry* f = FriendFindByName(u"Bo");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->type, 3u);
    });
    const u32 party = Child(kGmChildParty);
    ASSERT_NE(party, 0u);
    // The hero slots follow the party: a hero whose record went gets it back.
    Do([] {
        PyCliHeroAdd(kParty, kPlayer, kHeroAgent, kHero, 0);
        GmHeroCommanderRemove(kHero);
    });
    // Again: the window is made anew.
    Do([&] { FrameSetUserValue(party, 77); });
    NotifyWords(UI_MSG_PARTY_OWN_SET, {kParty, 0});
    ASSERT_NE(Child(kGmChildParty), 0u);
    EXPECT_NE(FrameGetUserValue(Child(kGmChildParty)), 77u);
    Do([] { EXPECT_NE(GmHeroRecordFind(kHero), nullptr); });
    // Neither the observer's code nor, in this map, the party's state move it.
    Notify(UI_MSG_PARTY_SERVER_FLAG_SET);
    EXPECT_EQ(Window(kRowMapWindow), 0u);
    NotifyWords(UI_MSG_PARTY_STATE_ACTIVE, {1});
    EXPECT_TRUE(GmViewChildVisible(kGmChildParty));
}

// In view mode 1 a henchman's view takes the party flag when it joins after
// it came into view, and loses it when it leaves.
TEST_F(GmViewNotifyPartyTest, AHenchmanTakesThePartyFlagWhenItJoins) {
    constexpr u32 kHenchman = 70;
    Enter(1);
    Party({kPlayer});
    const float inf = __builtin_inff();
    Recv(34, {Num(kHenchman), Num(kChCliNpcBase + 5), Num(1), Num(0), Pt(120, 200), Num(0), Pt(1, 0), Num(0),
              F32(100), F32(1), F32(10), Num(0), F32(0), Num(0), Num(0), Num(1000), Num(0), Pt(0, 0), Pt(inf, inf),
              Num(0), Num(0), Pt(inf, inf), Num(0)});
    Recv(36, {Num(kHenchman), Num(3)});
    Run(4);
    const auto inParty = [&] {
        bool on = false;
        Do([&] {
            const CCharView* v = AvCharView(kHenchman);
            ASSERT_NE(v, nullptr);
            on = v->charFlags & kCharParty;
        });
        return on;
    };
    EXPECT_FALSE(inParty());
    Do([] { PyCliHenchmanAdd(kParty, kHenchman, u"Tam", 0, 0); });
    EXPECT_TRUE(inParty());
    Do([] { PyCliHenchmanRemove(kParty, kHenchman); });
    EXPECT_FALSE(inParty());
}

TEST_F(GmViewNotifyPartyTest, AnObserverFollowsTheObservedPartyShownAsItsPreferenceSays) {
    Do([] { PrSetFlag(36, 0); });
    Enter(1, 1);
    EXPECT_TRUE(Registered(UI_MSG_PARTY_SERVER_FLAG_SET));
    EXPECT_FALSE(Registered(UI_MSG_PARTY_OWN_SET));
    Notify(UI_MSG_PARTY_SERVER_FLAG_SET);
    ASSERT_NE(Child(kGmChildParty), 0u);
    EXPECT_FALSE(GmViewChildHiddenFor(kGmChildParty, kGmHideOwn));
    EXPECT_FALSE(FrameIsVisible(Child(kGmChildParty)));
    EXPECT_NE(Window(kRowMapWindow), 0u);
    Do([] { PrSetFlag(36, 1); });
    Notify(UI_MSG_PARTY_SERVER_FLAG_SET);
    EXPECT_TRUE(GmViewChildHiddenFor(kGmChildParty, kGmHideOwn));
    Do([] { PrSetFlag(36, 0); });
}

// In an outpost whose map asks for it, the party window steps aside while
// the party is active; after it, the leader's battle window opens unless an
// error box is up.
TEST_F(GmViewNotifyPartyTest, ThePartyWindowStepsAsideWhileThePartyIsActive) {
    MapFlags(ConstMissionGet(kMap)[4] | 0x80000);
    Enter(0);
    Party({kPlayer}, 1);
    Do([] { PyCliBattleSelectionOn(); });
    // The party panel opened the battle guide as the selection began; what
    // follows is the world view's own part.
    Do([&] { GmViewWindowShow(View(), kRowBattle, 0, 0); });
    NotifyWords(UI_MSG_PARTY_STATE_ACTIVE, {1});
    EXPECT_FALSE(GmViewChildVisible(kGmChildParty));
    EXPECT_EQ(Window(kRowBattle), 0u);
    NotifyWords(UI_MSG_PARTY_STATE_ACTIVE, {0});
    EXPECT_TRUE(GmViewChildVisible(kGmChildParty));
    EXPECT_NE(Window(kRowBattle), 0u);
    Do([&] {
        FrameDestroy(Window(kRowBattle));
        FrameCreate(View(), 0, kGmChildPartyError, RecordingFrameProc, 0, nullptr);
    });
    NotifyWords(UI_MSG_PARTY_STATE_ACTIVE, {0});
    EXPECT_EQ(Window(kRowBattle), 0u);
}

TEST_F(GmViewNotifyPartyTest, TheBattleWindowIsTheLeaders) {
    Enter(1);
    Party({kPlayer});
    NotifyWords(UI_MSG_PARTY_BATTLE_SHOW, {1});
    EXPECT_EQ(Window(kRowBattle), 0u) << "not the leader";
    ASSERT_TRUE(Recv(436, {Num(kParty), Num(1)}));
    NotifyWords(UI_MSG_PARTY_BATTLE_SHOW, {1});
    EXPECT_NE(Window(kRowBattle), 0u);
    NotifyWords(UI_MSG_PARTY_BATTLE_MODE, {1});
    EXPECT_NE(Window(kRowBattle), 0u) << "a battle that starts keeps it";
    NotifyWords(UI_MSG_PARTY_BATTLE_MODE, {0});
    EXPECT_EQ(Window(kRowBattle), 0u);
    NotifyWords(UI_MSG_PARTY_BATTLE_SHOW, {1});
    NotifyWords(UI_MSG_PARTY_BATTLE_SHOW, {0});
    EXPECT_EQ(Window(kRowBattle), 0u);
}

// A battle command's result reaches the leader as an error box; the server's
// own text comes plain and is shown as it is.
TEST_F(GmViewNotifyPartyTest, ACommandResultShowsTheLeaderAnErrorBox) {
    Enter(1);
    Party({kPlayer}, 1);
    enum { kNone, kCoded, kPlain };
    struct Case {
        u32 leader, code, value, text;
        bool box;
    } cases[] = {
        {1, 42, 8, kCoded, true},
        {1, kPyCliCodeSuccess, 8, kPlain, true},
        {1, kPyCliCodeSuccess, 3, kCoded, false},  // a result value, not kind 8
        {0, 42, 8, kCoded, false},
        {1, 42, 8, kNone, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Recv(436, {Num(kParty), Num(c.leader)}));
        Do([&] {
            if (const u32 box = Child(kGmChildPartyError)) FrameDestroy(box);
        });
        const void* text = c.text == kCoded ? static_cast<const void*>(TextGet(33))
                           : c.text == kPlain ? static_cast<const void*>(u"Ready [now]")
                                              : nullptr;
        const PyCliCommandResult r{c.code, c.value, text};
        Notify(UI_MSG_PARTY_COMMAND_RESULT, uintptr_t(&r));
        EXPECT_EQ(Child(kGmChildPartyError) != 0, c.box) << c.code << " " << c.value << " " << c.leader;
    }
}

TEST_F(GmViewNotifyPartyTest, HeroesAndAttributesReachTheSkillListAndTheHeroSlots) {
    Enter(1);
    Party({kPlayer});
    // The own hero stands in the party; its slot record goes, so that the
    // party's note makes it again.
    Do([] {
        PyCliHeroAdd(kParty, kPlayer, kHeroAgent, kHero, 0);
        GmHeroCommanderRemove(kHero);
    });
    const PartyHeroEntry own{kHeroAgent, kPlayer, kHero, {}, 0}, other{61, kOtherPlayer, 9, {}, 0};
    const PyCliHeroNote ownNote{0, &own}, otherNote{0, &other}, empty{0, nullptr};
    ChCliAttribute entry{7, 1, 1, 0, 1}, past{51, 1, 1, 0, 1};
    const ChCliAttribChanged changed{kOwn, &entry}, pastChanged{kOwn, &past}, noEntry{kOwn, nullptr};
    const u32 attribute[2] = {kOwn, 3}, attributePast[2] = {kOwn, 51};
    const u32 removedOwn[4] = {0, kHeroAgent, kPlayer, kHero}, removedOther[4] = {0, 61, kOtherPlayer, 9};
    Do([&] { FrameCreate(View(), 0, 298, CloseListenerProc, 0, nullptr); });
    struct Case {
        u32 code;
        const void* payload;
        bool heroSlot;  // the own hero has its commander slot after it
    } cases[] = {
        {UI_MSG_PARTY_HERO_ADDED, &otherNote, false},
        {UI_MSG_PARTY_HERO_ADDED, &empty, false},
        {UI_MSG_PARTY_HERO_ADDED, &ownNote, true},
        {UI_MSG_ATTRIBUTE_REMOVED, attribute, true},
        {UI_MSG_ATTRIBUTE_REMOVED, attributePast, true},
        {UI_MSG_ATTRIBUTE_CHANGED, &changed, true},
        {UI_MSG_ATTRIBUTE_CHANGED, &pastChanged, true},
        {UI_MSG_ATTRIBUTE_CHANGED, &noEntry, true},
        {UI_MSG_PARTY_HERO_REMOVED, removedOther, true},
        {UI_MSG_PARTY_HERO_REMOVED, removedOwn, false},
    };
    for (const Case& c : cases) {
        Notify(c.code, uintptr_t(c.payload));
        bool slot = false;
        Do([&] { slot = GmHeroRecordFind(kHero) != nullptr; });
        EXPECT_EQ(slot, c.heroSlot) << std::hex << c.code;
    }
    EXPECT_EQ(s_closed, std::vector<u32>{kHero}) << "the own hero's commander is told to close";
}

TEST_F(GmViewNotifyPartyTest, HeroCommandersOpenInTheirHerosSlot) {
    Enter(1);
    Hero(kHero, kHeroAgent);
    Do([] { GmHeroRecordSetForTest(kHero, 2); });
    NotifyWords(UI_MSG_HERO_COMMANDER_OPEN, {kHero});
    ASSERT_NE(Window(2), 0u);
    u32 agent = 0;
    Do([&] { agent = FrameSendMessage(Window(2), GM_AGENT_COMMANDER_MSG_GET_AGENT, 0, 0); });
    EXPECT_EQ(agent, kHeroAgent) << "told its hero";
    NotifyWords(UI_MSG_HERO_COMMANDER_TOGGLE, {kHero});
    EXPECT_EQ(Window(2), 0u);
    NotifyWords(UI_MSG_HERO_COMMANDER_TOGGLE, {kHero});
    EXPECT_NE(Window(2), 0u);
    NotifyWords(UI_MSG_HERO_COMMANDER_CLOSE, {kHero});
    EXPECT_EQ(Window(2), 0u);
    // A hero without a slot, a slot past the seven and a hero without an
    // agent open nothing; each but the toggle without a slot says why.
    Hero(5, 0);
    Do([] {
        GmHeroRecordSetForTest(7, 9);
        GmHeroRecordSetForTest(5, 4);
    });
    struct Case {
        u32 code, hero, logs;
    } cases[] = {
        {UI_MSG_HERO_COMMANDER_TOGGLE, 99, 0}, {UI_MSG_HERO_COMMANDER_OPEN, 99, 1},
        {UI_MSG_HERO_COMMANDER_CLOSE, 99, 1},  {UI_MSG_HERO_COMMANDER_OPEN, 7, 2},
        {UI_MSG_HERO_COMMANDER_OPEN, 5, 1},
    };
    for (const Case& c : cases) {
        LogCapture log;
        NotifyWords(c.code, {c.hero});
        EXPECT_EQ(log.Count("GmView"), c.logs) << std::hex << c.code << " " << std::dec << c.hero;
        for (u32 slot = 0; slot < 7; ++slot) EXPECT_EQ(Window(slot), 0u) << slot;
    }
}

TEST_F(GmViewNotifyPartyTest, PetCommandersStandBesideTheirOwners) {
    constexpr u32 kOwnPet = 70, kHeroPet = 71, kStray = 72;
    Enter(1);
    Hero(kHero, kHeroAgent);
    Do([] {
        GmHeroRecordSetForTest(kHero, 3);
        PetAdd(kOwnPet, kOwn, u"Rex", 0, 0, 0);
        PetAdd(kHeroPet, kHeroAgent, nullptr, 0, 0, 0);
        PetAdd(kStray, 99, nullptr, 0, 0, 0);
    });
    NotifyWords(UI_MSG_PET_COMMANDER_OPEN, {kOwnPet});
    EXPECT_NE(Window(kRowPetPlayer), 0u);
    NotifyWords(UI_MSG_PET_COMMANDER_OPEN, {kHeroPet});
    EXPECT_NE(Window(kRowPetHero + 3), 0u);
    for (u32 pet : {kStray, kOwn}) {
        LogCapture log;
        NotifyWords(UI_MSG_PET_COMMANDER_OPEN, {pet});
        EXPECT_EQ(log.Count("GmView"), 1u) << pet;
    }
    for (u32 slot = 0; slot < 7; ++slot) EXPECT_EQ(Window(kRowPetHero + slot) != 0, slot == 3) << slot;
    // Commanders that know their pets: closing and toggling find them.
    Do([&] {
        for (const auto& [row, pet] : {std::pair{kRowPetPlayer, kOwnPet}, std::pair{kRowPetHero + 3, kHeroPet}}) {
            FrameDestroy(Window(row));
            const u32 f = FrameCreate(View(), 0, kGmChildWindowFirst + row, PetCommanderProc, 0, nullptr);
            FrameSetUserValue(f, pet);
        }
    });
    NotifyWords(UI_MSG_PET_COMMANDER_CLOSE, {kHeroPet});
    EXPECT_EQ(Window(kRowPetHero + 3), 0u);
    EXPECT_NE(Window(kRowPetPlayer), 0u);
    NotifyWords(UI_MSG_PET_COMMANDER_CLOSE, {0});
    EXPECT_NE(Window(kRowPetPlayer), 0u) << "no pet 0";
    NotifyWords(UI_MSG_PET_COMMANDER_TOGGLE, {kOwnPet});
    EXPECT_EQ(Window(kRowPetPlayer), 0u) << "shown: closed";
    NotifyWords(UI_MSG_PET_COMMANDER_TOGGLE, {kOwnPet});
    EXPECT_NE(Window(kRowPetPlayer), 0u) << "not shown: opened";
    // The keys name the pet: 223 the own agent's, 224 to 226 and 254 to 257
    // the pet of the hero in commander slot 0 to 6.
    Do([&] {
        for (u32 row : {kRowPetPlayer, kRowPetHero + 3}) GmViewWindowShow(View(), row, 0, 0);
    });
    auto key = [&](u32 action) {
        const FrKeyMsg k{action, 0, 0};
        Do([&] {
            GmViewOnKeyDown(View(), &k);
            GmViewOnKeyUp(View(), &k);
        });
    };
    key(224);
    EXPECT_EQ(Window(kRowPetHero + 3), 0u) << "no hero in slot 0";
    key(254);
    EXPECT_NE(Window(kRowPetHero + 3), 0u);
    key(223);
    EXPECT_NE(Window(kRowPetPlayer), 0u);
}

// Unspent points are named when above 9 and above half of the total.
TEST_F(GmViewNotifyPartyTest, AHerosUnspentPointsAreNamedAboveNineAndHalfTheTotal) {
    Enter(1);
    Hero(kHero, kHeroAgent);
    ASSERT_TRUE(Recv(57, {Num(kHeroAgent), Num(0), Num(0)}));
    struct Case {
        u32 points, total;
        bool reminded;
    } cases[] = {{16, 30, true}, {15, 30, false}, {10, 10, true}, {9, 10, false}, {40, 100, false}};
    for (const Case& c : cases) {
        ASSERT_TRUE(Recv(58, {Num(kHeroAgent), Num(c.points)}));
        ASSERT_TRUE(Recv(59, {Num(kHeroAgent), Num(c.total)}));
        s_chat.clear();
        Do([] { FrameBroadcast(UI_MSG_HERO_ACTIVATED, uintptr_t(ChCliGetHeroEntry(kHeroAgent)), 0); });
        ASSERT_EQ(s_chat.size(), c.reminded ? 1u : 0u) << c.points << " of " << c.total;
        if (c.reminded) {
            EXPECT_EQ(s_chat[0].kind, 11u);
            EXPECT_TRUE(Has(s_chat[0], 1643) && Has(s_chat[0], 56362));
        }
    }
}

// At the map's entry each hero is reminded of what it lacks: an empty skill
// bar and a missing weapon only in an explorable instance; the map's own
// hero in a map that has one.
class GmViewHeroReminderTest : public GmViewNotifyPartyTest, public ::testing::WithParamInterface<u32> {};

TEST_P(GmViewHeroReminderTest, TheHeroesAreRemindedAtTheEntry) {
    const u32 instance = GetParam();
    MapFlags(ConstMissionGet(kMap)[4] | 0x40000);
    Travel(kMap, instance);
    LoadMap();
    // Hero 16 with unspent points; hero 5 with an empty bar and no weapon;
    // hero 6 with a skill and a weapon.
    Hero(16, 60);
    Hero(5, 61);
    Hero(6, 62);
    ASSERT_TRUE(Recv(57, {Num(60), Num(12), Num(10)}));
    const u32 none[8] = {}, one[8] = {0, 0, 0, 5, 0, 0, 0, 0};
    Do([&] {
        SkillbarSetFromServer(61, 8, none, none, 1);
        SkillbarSetFromServer(62, 8, one, none, 1);
    });
    ASSERT_TRUE(Recv(328, {Num(kOwn), Num(0)}));
    for (u32 agent : {61u, 62u}) ASSERT_TRUE(Recv(328, {Num(agent), Num(1)}));
    ASSERT_TRUE(Recv(323, {Num(62), Num(2), Num(6), Num(90), Num(9), Num(0)}));
    ASSERT_TRUE(Recv(355, {Num(91), Num(77), Num(2), Num(0), Num(0), Num(0), Num(0), Num(0), Num(0)}));
    ASSERT_TRUE(Recv(357, {Num(91), Num(0), Num(1), Text(u"Axe"), Num(0)}));
    ASSERT_TRUE(Recv(322, {Num(62), Num(91), Num(90), Num(0)}));
    s_chat.clear();
    Arrive(kOwn);
    ASSERT_NE(View(), 0u);
    std::vector<std::pair<u32, u32>> got;  // {kind, reminder text}
    for (const ChatLine& c : s_chat)
        for (u32 id : {56362u, 56560u, 56561u, 82876u})
            if (Has(c, id)) got.push_back({c.kind, id});
    std::vector<std::pair<u32, u32>> want = {{11, 56362}, {10, 82876}};
    if (instance == 1) want.insert(want.end(), {{11, 56560}, {11, 56561}});
    EXPECT_EQ(got, want);
}

INSTANTIATE_TEST_SUITE_P(Instances, GmViewHeroReminderTest, ::testing::Values(0u, 1u));

}  // namespace
}  // namespace kvtest
