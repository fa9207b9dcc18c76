// The deck builder on the running client: the character it shows and the
// skill bars' darkening, the secondary profession list, the roster's choice,
// skills dragged off a bar; and its deck pane: the skills it lists for the
// own character, a sealed deck and a hero, the empty-list note, the mode
// toggle, the list position per deck and the descriptions of the bar.

#include "../../GameUiContent.h"

#include <algorithm>
#include <string>
#include <vector>

#include "client/AcctCliApi.h"
#include "client/ChCliAttrib.h"
#include "client/ChCliHero.h"
#include "client/CliUiMsg.h"
#include "client/CommCli.h"
#include "client/PyCliParty.h"
#include "const/ConstMission.h"
#include "const/ConstSealedDeck.h"
#include "const/ConstSkill.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlDropList.h"
#include "engine/controls/CtlTextMl.h"
#include "engine/controls/CtlView.h"
#include "frames/FrMouse.h"
#include "frames/FrNonclient.h"
#include "frames/FrMsg.h"
#include "frames/FrFrame.h"
#include "net/LogCapture.h"
#include "prefs/PrApi.h"
#include "text/TextApi.h"
#include "ui/UiMsg.h"
#include "ui/game/controls/GmCtlSkList.h"
#include "ui/game/controls/GmCtlSkListEntry.h"
#include "ui/game/templates/TemplatesStorageMenu.h"
#include "ui/game/windows/GmDeckBuilder.h"
#include "ui/game/windows/GmDeckPane.h"
#include "ui/hud/GmPosseRoster.h"
#include "ui/game/controls/GmSkHelpers.h"
#include "ui/hud/GmSkBar.h"
#include "ui/game/attributes/AttribList.h"
#include "ui/world/GmView.h"
#include "ui/world/GmViewWindows.h"

namespace kvtest {
namespace {

using loopsrv::Num;

// kOwn is the agent id of the character that EnterWorld places on map kMap. Messages and roster
// choices name characters by such ids.
constexpr u32 kOwn = 40, kParty = 3, kMap = 12;
// The number is the hero's key in the player's pool. The agent id is what it gets once activated,
// and it is the id that Professions, Bar and ChooseInRoster take.
constexpr u32 kHeroNumber = 5, kHeroAgent = 105;
// Professions: the character's primary, its secondary, another it may take.
constexpr u32 kPrimary = 1, kSecondary = 7, kOther = 3;
// Skills: of the primary, of the secondary (and an elite one), of no
// profession, of another profession, and a skill with its versus variant.
constexpr u32 kSkPrimary = 201, kSkSecondary = 202, kSkSecondaryElite = 203, kSkCommon = 204, kSkOther = 205;
// The first two name each other as counterpart, and only the second carries the variant flag. The
// third is a primary skill with title 3, which keeps it off a hero's list even when the account
// has it.
constexpr u32 kSkBase = 206, kSkVariant = 207, kSkTitled = 208;

// The probe procedures are plain functions with no pointer to the fixture, so what they hear is
// kept at file level, in order of arrival. SetUp empties it before each test.
std::vector<u32> s_highlights;
// Registers for the message when the frame is attached, records the first parameter of every one
// it hears and passes each message on to the default procedure. A recorded value is the agent
// being edited, or 0 once the window has closed.
u32 HighlightProbeProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgAttach) FrameRegisterNotify(info->frameId, UI_MSG_SKILLBAR_HIGHLIGHT);
    if (info->code == UI_MSG_SKILLBAR_HIGHLIGHT) s_highlights.push_back(u32(w));
    return FrameDefProc(info, w, l);
}

std::vector<std::u16string> s_lines;
// Works like the highlight probe, but w is a pointer to the line here, so it is tested before it
// is read.
u32 ChatProbeProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgAttach) FrameRegisterNotify(info->frameId, UI_MSG_CHAT_LINE);
    if (info->code == UI_MSG_CHAT_LINE && w) {
        const auto* line = reinterpret_cast<const CommCliChatLine*>(w);
        // Only lines of kind 10 that have a text are kept. The text is copied into the vector, so
        // the entry stays valid after the message's own buffer is gone.
        if (line->kind == 10 && line->text) s_lines.emplace_back(reinterpret_cast<const char16_t*>(line->text));
    }
    return FrameDefProc(info, w, l);
}

// Shared ground for the tests. SetUp plants skill rows, Enter builds world, party and character
// through server messages, Hero adds a companion, and Open brings up the window. Query,
// Professions(), Listed and Shown then read back what it displays. MapRow changes the map a test
// is about to enter, so it is called before Enter.
class GmDeckBuilderTest : public GameUiContent {
protected:
    void SetUp() override {
        GameUiContent::SetUp();
        // A fatal failure in the base's SetUp returns from that function only, so it has to be
        // checked before anything here uses the client.
        if (HasFatalFailure()) return;
        s_highlights.clear();
        s_lines.clear();
        // kConstSkillCount as counterpart stands for no variant: on versus maps such a skill is
        // shown as itself.
        Skill(kSkPrimary, kPrimary, 0, kConstSkillCount);
        Skill(kSkSecondary, kSecondary, 0, kConstSkillCount);
        Skill(kSkSecondaryElite, kSecondary, kSkillFlagOnePerBar, kConstSkillCount);
        Skill(kSkCommon, 0, 0, kConstSkillCount);
        Skill(kSkOther, kOther, 0, kConstSkillCount);
        Skill(kSkBase, kPrimary, 0, kSkVariant);
        Skill(kSkVariant, kPrimary, kSkillFlagVariant, kSkBase);
        Skill(kSkTitled, kPrimary, 0, kConstSkillCount, 3);
        // The mode is a stored preference, so it is set here to give each test the list and bar
        // view to start from.
        Do([] { PrSetFlag(kGmDeckPrefListMode, 1); });
    }
    // Undoes what lives outside the fixture: preferences, the account's unlocked skills and the
    // planted rows. It runs before the base's TearDown because Do still needs the client.
    void TearDown() override {
        Do([] {
            PrSetFlag(kGmDeckPrefListMode, 1);
            PrSetNumber(34, 0);
            // A count of zero leaves the account with no unlocked skills, which the empty-list
            // test relies on when it chooses a hero.
            AcctCliUnlockReplaceSkills(0, nullptr);
        });
        // A null row removes the planted one. A test that plants the same id again has it in the
        // list twice, and it is then cleared twice.
        for (u32 id : skills) ConstSkillSetForTest(id, nullptr);
        ConstMissionSetForTest(kMap, nullptr);
        // Clears tables 0 and 1 of both professions, the same four that the sealed deck test
        // fills.
        for (u32 p : {kPrimary, kSecondary}) ConstSealedDeckSetTableForTest(p, 0, nullptr, 0);
        for (u32 p : {kPrimary, kSecondary}) ConstSealedDeckSetTableForTest(p, 1, nullptr, 0);
        GameUiContent::TearDown();
    }

    // Plants a row that is zero except for the fields set here. A second call with the same id
    // replaces the row, which the hero test uses to change a flag. The id is remembered for
    // TearDown and for the pictures of the golden test.
    void Skill(u32 id, u32 profession, u32 flags, u32 counterpart, u32 title = kSkillNoTitle) {
        ConstSkillRow row{};
        row.id = id;
        row.type = 4;
        row.flags = flags;
        row.profession = u8(profession);
        row.attribute = kSkillNoAttribute;
        row.title = u8(title);
        row.counterpart = counterpart;
        row.availability = kSkillAvailablePlayer;
        row.name = 1;
        ConstSkillSetForTest(id, &row);
        skills.push_back(id);
    }
    // The current map's row: its class (word 0), type (3) and flags (4).
    void MapRow(u32 kind, u32 type, u32 flags) {
        u32 row[kConstMissionWords];
        // Drops the row planted by an earlier call first, so the copy below starts from the map's
        // real data and one case's words do not leak into the next.
        ConstMissionSetForTest(kMap, nullptr);
        for (u32 i = 0; i < kConstMissionWords; ++i) row[i] = ConstMissionGet(kMap)[i];
        row[0] = kind;
        row[3] = type;
        row[4] = flags;
        ConstMissionSetForTest(kMap, row);
    }

    // Packs the words least significant byte first, whatever the host's byte order. 201 is 0xC9
    // and becomes C9 00 00 00, so a bar of eight slots gives 32 bytes.
    static loopsrv::Field Words(const std::vector<u32>& w) {
        std::vector<u8> b(w.size() * 4);
        for (size_t i = 0; i < w.size(); ++i)
            for (u32 k = 0; k < 4; ++k) b[4 * i + k] = u8(w[i] >> (8 * k));
        return loopsrv::Bytes(b);
    }
    // The world (outpost unless told), a party, the character's professions
    // and known skills (the primary's twice), and a listener of the bars'
    // darkening.
    void Enter(u32 instance = 0) {
        EnterWorld(kMap, instance, kOwn);
        // A failed assertion in here leaves only Enter, not the calling test, so each test still
        // has to check what Open returns.
        ASSERT_NE(View(), 0u);
        ASSERT_TRUE(Recv(468, {Num(kParty)}));
        ASSERT_TRUE(Recv(461, {Num(kParty), Num(kPlayer), Num(1)}));
        ASSERT_TRUE(Recv(469, {Num(kParty)}));
        // Bit n stands for profession n: bits 7 and 3 give 128 + 8 = 136, so the profession list
        // offers 3 and 7.
        Professions(kOwn, kPrimary, kSecondary, (1u << kSecondary) | (1u << kOther));
        for (u32 s : {kSkSecondary, kSkCommon}) Recv(223, {Num(s), Num(1)});
        // The second number is the count of copies, which is why the own character's list reports
        // 2 for this skill and 1 for the others.
        Recv(223, {Num(kSkPrimary), Num(2)});
        // Only slots 0 and 7 hold a skill. The test of the descriptions expects exactly this
        // layout.
        Bar(kOwn, {kSkPrimary, 0, 0, 0, 0, 0, 0, kSkSecondary});
        // The probe exists before a test calls Open, so it also hears the highlight that opening
        // the window causes.
        Do([&] { FrameCreate(View(), 0, 903, HighlightProbeProc, 0, nullptr); });
        Run(16);
        // Drops what the client sent while entering, so a later ExpectSent sees only what the test
        // itself provoked.
        ForgetSent();
    }
    // Two messages are needed: the first sets the current primary and secondary, the second the
    // bit mask of professions the character may take.
    void Professions(u32 agent, u32 primary, u32 secondary, u32 bits) {
        Recv(185, {Num(agent), Num(primary), Num(secondary), Num(1)});
        Recv(184, {Num(agent), Num(bits)});
    }
    // The message carries two arrays, each preceded by its length: the skills and an equally long
    // one of zeros.
    void Bar(u32 agent, const std::vector<u32>& bar) {
        Recv(220, {Num(agent), Num(u32(bar.size())), Words(bar), Num(u32(bar.size())),
                   Words(std::vector<u32>(bar.size(), 0)), Num(1)});
    }
    // A hero of the player in the party (flags: the pool record's).
    void Hero(u32 primary, u32 secondary, u32 disabled = 0) {
        // The steps build on each other: the pool record comes first, activation ties its number
        // to an agent, and the party entry then refers to both. Professions and bar follow, as
        // they are addressed to that agent.
        Do([&] {
            ChCliHeroData data{};
            data.hero = kHeroNumber;
            data.disabled = disabled;
            HeroDataAdd(&data);
            HeroActivate(kHeroNumber, kHeroAgent, kHeroAgent, 0);
            PyCliHeroAdd(kParty, kPlayer, kHeroAgent, kHeroNumber, 0);
        });
        Professions(kHeroAgent, primary, secondary, 0);
        // Gives the hero a bar of eight empty slots, so nothing in its list can come from its bar.
        Bar(kHeroAgent, {0, 0, 0, 0, 0, 0, 0, 0});
    }

    // The edit message is a toggle: sent again for the character on show, it closes the window.
    // Call this only while the window is closed. It returns 0 if no window came up.
    u32 Open(u32 agent = kOwn) {
        Notify(UI_MSG_SKILLBAR_EDIT, agent);
        Run(16);
        return Window();
    }
    // Looked up afresh on each call, so the result is 0 as soon as the window is gone. An id kept
    // from Open would not show that.
    u32 Window() { return FrameGetChild(View(), kGmChildWindowFirst + kGmRowDeckBuilder); }
    u32 Pane() { return FrameGetChild(Window(), kGmDeckBuilderPane); }
    u32 List() { return FrameGetChild(Pane(), kGmDeckPaneList); }
    // The roster tells the window of a click on a companion.
    void ChooseInRoster(u32 agent) {
        // Sent in the name of the roster's frame, so the window handles it like a real click. The
        // agent is not checked here, which lets tests choose characters the roster does not hold.
        Do([&] { FrameNotifyParent(FrameGetChild(Window(), kGmDeckBuilderRoster), GM_POSSE_NOTIFY_SELECTED, agent, 0); });
        Run(16);
    }
    // The broadcast carries the address of the answer, to be filled in by whoever knows it. With
    // no window open nobody writes, and the result stays 0.
    u32 Query() {
        u32 answer = 0;
        Do([&] { FrameBroadcast(UI_MSG_SKILLBAR_HIGHLIGHT_QUERY, uintptr_t(&answer), 0); });
        return answer;
    }
    // The drop list's state as one value: the professions in display order, the selected index and
    // whether the list can be used. The defaulted comparison lets a test check all three at once.
    struct Entries {
        std::vector<u32> data;
        s32 selected;
        bool enabled;
        bool operator==(const Entries&) const = default;
    };
    // Without arguments this reads the window's list, unlike the overload that sends messages.
    // After a plain Enter and Open the result is {3, 7}, index 1, enabled.
    Entries Professions() {
        Entries e{{}, -1, false};
        Do([&] {
            const u32 drop = FrameGetChild(Window(), kGmDeckBuilderProfessions);
            for (u32 i = 0; i < CtlDropListGetCount(drop); ++i) e.data.push_back(CtlDropListGetItemData(drop, s32(i)));
            e.selected = CtlDropListGetSelection(drop);
            e.enabled = FrameIsEnabled(drop) != 0;
        });
        return e;
    }
    // Copies of the skill in the pane's list.
    u32 Listed(u32 skill) {
        // The list writes its count through the pointer in the message; without an answer the
        // result is 0.
        u32 n = 0;
        Do([&] { FrameSendMessage(List(), GM_SKLIST_MSG_COUNT, skill, uintptr_t(&n)); });
        return n;
    }
    std::vector<u32> ListedOf(std::initializer_list<u32> ids) {
        std::vector<u32> out;
        for (u32 id : ids) out.push_back(Listed(id));
        return out;
    }
    // False both for a child that is missing and for one that is hidden. Tests that must tell the
    // two apart ask FrameGetChild as well.
    bool Shown(u32 parent, u32 id) {
        const u32 c = FrameGetChild(parent, id);
        return c && FrameIsVisible(c);
    }

    // Ids in the order they were planted. The golden test derives each skill's picture from its
    // position here.
    std::vector<u32> skills;
};

// ---- The window.

TEST_F(GmDeckBuilderTest, ShowsTheEditedCharacterAndDarkensTheBarsUntilClosed) {
    Enter();
    const u32 w = Open();
    ASSERT_NE(w, 0u);
    // Comparing the whole vector also proves that opening sends the message exactly once.
    EXPECT_EQ(s_highlights, (std::vector<u32>{kOwn}));
    EXPECT_EQ(Query(), kOwn) << "a bar asking while it shows the character";
    EXPECT_TRUE(FrameHasHandler(FrameGetChild(w, kGmDeckBuilderTemplates), TemplatesStorageMenuProc));
    EXPECT_TRUE(FrameHasHandler(FrameGetChild(FrameGetChild(w, kGmDeckBuilderAttributes), kGmDeckAttribList),
                                AttribListProc));
    for (u32 id : {kGmDeckBuilderAttributes, kGmDeckBuilderProfessions, kGmDeckBuilderRoster, kGmDeckBuilderPane,
                   kGmDeckBuilderTemplates})
        EXPECT_TRUE(Shown(w, id)) << id;

    // The bar's edit button again closes it: the bars light up again.
    Notify(UI_MSG_SKILLBAR_EDIT, kOwn);
    Run(16);
    EXPECT_EQ(Window(), 0u);
    EXPECT_EQ(s_highlights.back(), 0u);
    EXPECT_EQ(Query(), 0u);
}

TEST_F(GmDeckBuilderTest, OnMapsOfKindFiveOnlyTheDeckPaneShows) {
    // The row has to be in place before Enter, since the window is opened on the map as it was
    // entered.
    MapRow(5, 0, 0);
    Enter(1);
    const u32 w = Open();
    ASSERT_NE(w, 0u);
    for (u32 id : {kGmDeckBuilderAttributes, kGmDeckBuilderProfessions, kGmDeckBuilderSeparator, kGmDeckBuilderLabel,
                   kGmDeckBuilderRoster, kGmDeckBuilderTemplates})
        EXPECT_FALSE(Shown(w, id)) << id;
    // The pane stays but draws on another source: the primary skill counts once although the
    // character knows two copies, and the common skill, known but not on the bar, is absent.
    EXPECT_TRUE(Shown(w, kGmDeckBuilderPane));
    // The pane lists the bar's own skills there.
    EXPECT_EQ(ListedOf({kSkPrimary, kSkSecondary, kSkCommon}), (std::vector<u32>{1, 1, 0}));
}

TEST_F(GmDeckBuilderTest, TheProfessionListOffersWhatTheCharacterMayTake) {
    Enter();
    struct Case {
        const char* name;
        u32 agent, primary, secondary, bits;
        Entries want;
    };
    // In the first case bits 1 and 0 are set too, yet neither the primary nor profession 0 is
    // offered. Without a secondary, entry 0 leads the list and is selected; if it is the only
    // entry, the list is disabled. The hero is offered everything from 0 to 10 except its own
    // primary 2, although its mask is 0. Equal professions leave a single disabled entry.
    const Case cases[] = {
        {"own, a secondary", kOwn, kPrimary, kSecondary, (1u << kSecondary) | (1u << kOther) | (1u << kPrimary) | 1,
         {{kOther, kSecondary}, 1, true}},
        {"own, none yet", kOwn, kPrimary, 0, 1u << kOther, {{0, kOther}, 0, true}},
        {"own, nothing to take", kOwn, kPrimary, 0, 0, {{0}, 0, false}},
        {"a hero takes any", kHeroAgent, 2, 0, 0, {{0, 1, 3, 4, 5, 6, 7, 8, 9, 10}, 0, true}},
        {"the server's two equal professions", kOwn, kPrimary, kPrimary, 1u << kOther, {{kPrimary}, 0, false}},
    };
    Hero(2, 0);
    Open();
    ASSERT_NE(Window(), 0u);
    for (const Case& c : cases) {
        ChooseInRoster(c.agent);
        // Started after the roster's choice, so it counts only what the new professions cause.
        LogCapture log;
        // The window is already open, so this also tests that the list is rebuilt in place.
        Professions(c.agent, c.primary, c.secondary, c.bits);
        Run(16);
        EXPECT_EQ(Professions(), c.want) << c.name;
        // Only the case with equal professions is reported, and it is reported once.
        EXPECT_EQ(log.Count("GmDeckBuilder"), c.primary == c.secondary ? 1u : 0u) << c.name;
    }
}

TEST_F(GmDeckBuilderTest, TheProfessionListIsLockedOutsideOutposts) {
    // An instance instead of an outpost. The entries and the selection stay as in an outpost; only
    // the enabled state differs.
    Enter(1);
    ASSERT_NE(Open(), 0u);
    EXPECT_EQ(Professions(), (Entries{{kOther, kSecondary}, 1, false}));
}

TEST_F(GmDeckBuilderTest, ChoosingAProfessionAsksTheServer) {
    Enter();
    const u32 w = Open();
    ASSERT_NE(w, 0u);
    // Announces a selection of index 0. The list is {3, 7}, so the request to the server must name
    // profession 3 for agent 40.
    Do([&] { FrameNotifyParent(FrameGetChild(w, kGmDeckBuilderProfessions), CTL_DROP_NOTIFY_SELECTED, 0, 0); });
    ExpectSent(72, {kOwn, kOther});
}

TEST_F(GmDeckBuilderTest, TheRostersChoiceIsShownEverywhere) {
    Enter();
    Hero(2, 0);
    // A hero's list is drawn from what the account has unlocked, not from what the own character
    // knows, so this is the one skill of the test the hero can show.
    Do([] { AcctCliUnlockSetSkill(kSkCommon, 1); });
    const u32 w = Open();
    ASSERT_NE(w, 0u);
    // Opening has already recorded the own character. Clearing leaves only the messages that the
    // choices cause.
    s_highlights.clear();
    ChooseInRoster(kHeroAgent);
    EXPECT_EQ(s_highlights, (std::vector<u32>{kHeroAgent}));
    EXPECT_EQ(Query(), kHeroAgent);
    EXPECT_EQ(ListedOf({kSkPrimary, kSkCommon}), (std::vector<u32>{0, 1})) << "the hero's deck";
    ChooseInRoster(kHeroAgent);
    EXPECT_EQ(s_highlights.size(), 1u) << "the same character again changes nothing";
}

TEST_F(GmDeckBuilderTest, ASkillDraggedOffABarIsTakenInOutpostsOnly) {
    struct Case {
        const char* name;
        u32 instance, kind, slot;
        u32 effect;
    };
    const Case cases[] = {
        {"from a bar slot in an outpost", 0, kGmSkDragKind, 3, 5},
        {"from a list in an outpost", 0, kGmSkDragKind, kGmSkDragOutside, 0},
        {"another kind", 0, kGmSkDragKind + 1, 3, 0},
        {"in an instance", 1, kGmSkDragKind, 3, 0},
    };
    for (const Case& c : cases) {
        Enter(c.instance);
        const u32 w = Open();
        ASSERT_NE(w, 0u) << c.name;
        const GmSkDragData data{kSkPrimary, kOwn, c.slot};
        // The window answers through the pointer in the drag message, so an effect still 0
        // afterwards means the drag was not accepted.
        u32 effect = 0;
        FrDragMsg m{0, 0, c.kind, uintptr_t(&data), uintptr_t(&effect), 0, 0};
        // Only the drag passing over the window is sent, never the drop, so the bar stays
        // unchanged.
        Do([&] { FrMsgSend(FrFrameFromId(w), FrMsgDragOver, uintptr_t(&m), 0); });
        EXPECT_EQ(effect, c.effect) << c.name;
        // Closes the window again. Otherwise the next case's Open would toggle it shut instead of
        // opening it.
        Notify(UI_MSG_SKILLBAR_EDIT, kOwn);
        Run(16);
    }
}

// ---- The deck pane.

TEST_F(GmDeckBuilderTest, TheOwnCharacterListsItsKnownSkillsWithTheirCopies) {
    Enter();
    ASSERT_NE(Open(), 0u);
    // The counts are the ones Enter sent: 2, 1 and 1. The last skill was never learned and is not
    // listed.
    EXPECT_EQ(ListedOf({kSkPrimary, kSkSecondary, kSkCommon, kSkOther}), (std::vector<u32>{2, 1, 1, 0}));
    // Learning and losing one skill follow at once.
    Recv(222, {Num(kSkOther), Num(1)});
    Run(16);
    EXPECT_EQ(Listed(kSkOther), 1u);
}

TEST_F(GmDeckBuilderTest, VersusMapsListTheVariants) {
    struct Case {
        const char* name;
        u32 type, flags;
        u32 shown;  // what the base skill lists as
    };
    const Case cases[] = {
        {"an ordinary map", 0, 0, kSkBase},
        {"a map of flag 0x40000", 0, 0x40000, kSkVariant},
        {"a map of type 4", 4, 0, kSkVariant},
    };
    for (const Case& c : cases) {
        // Either the flag or the type alone makes a versus map, so the cases set one of them at a
        // time.
        MapRow(0, c.type, c.flags);
        Enter();
        u32 base = 0, variant = 0, plain = 0;
        // Asks the mapping function directly, with no window open. On a versus map 206 becomes
        // 207, while 207 and 201 come back unchanged.
        Do([&] {
            base = GmDeckShownSkill(kSkBase);
            variant = GmDeckShownSkill(kSkVariant);
            plain = GmDeckShownSkill(kSkPrimary);
        });
        EXPECT_EQ(base, c.shown) << c.name;
        EXPECT_EQ(variant, kSkVariant) << c.name << ": a variant stays itself";
        EXPECT_EQ(plain, kSkPrimary) << c.name << ": a skill without a variant stays itself";
    }
}

TEST_F(GmDeckBuilderTest, ASealedDeckListsTheDealtSkillsOfTheCharactersProfessions) {
    // Every table of the two professions holds the same few skills.
    const u32 primary[3] = {kSkPrimary, kSkCommon, kSkOther};
    const u32 secondary[2] = {kSkSecondary, kSkSecondaryElite};
    // Both tables are filled alike, so the expected skills do not depend on which one is used for
    // the deal.
    for (u32 t = 0; t < 2; ++t) {
        ConstSealedDeckSetTableForTest(kPrimary, t, primary, 3);
        ConstSealedDeckSetTableForTest(kSecondary, t, secondary, 2);
    }
    Enter();
    ASSERT_NE(Open(), 0u);
    struct Step {
        const char* name;
        u32 showAll;
        std::vector<u32> listed;  // primary, secondary, its elite, common, other
    };
    // With show all off, the skill of another profession goes, and so does the elite one of the
    // secondary profession. The plain skill of the secondary and the one of no profession stay.
    for (const Step& s : {Step{"show all", 1, {1, 1, 1, 1, 1}},
                          Step{"the character's professions", 0, {1, 1, 0, 1, 0}}}) {
        // Only the last word, the show-all switch, differs between the two steps.
        const u32 words[8] = {77, 20, 1, 1, 1, 1, 1, s.showAll};
        Notify(UI_MSG_SKLIST_DECK_OPTION_CHANGED, uintptr_t(words));
        std::vector<u32> have;
        // Reduced to present or absent, since this test does not fix how many copies are dealt.
        for (u32 id : {kSkPrimary, kSkSecondary, kSkSecondaryElite, kSkCommon, kSkOther}) have.push_back(Listed(id) ? 1 : 0);
        EXPECT_EQ(have, s.listed) << s.name;
    }
    // The server's seed starts a deck of 20 with every switch on.
    Notify(UI_MSG_SEALED_DECK, 78);
    EXPECT_EQ(Listed(kSkSecondaryElite), 0u);
    EXPECT_GT(Listed(kSkPrimary), 0u);
}

TEST_F(GmDeckBuilderTest, ASealedDeckMapSaysSoOnceAndClampsTheCount) {
    // Written before the world is entered, so the pane finds them when it is created. The 5000 is
    // deliberately out of range and must cost one logged message, not the window.
    Do([] {
        PrSetNumber(34, 77);
        PrSetNumber(35, 5000);
    });
    LogCapture log;
    // Enter is not used because it is tied to kMap; this test needs another map.
    EnterWorld(796, 0, kOwn);
    ASSERT_NE(View(), 0u);
    // Created before Open, so that a line written while the window opens is heard.
    Do([&] { FrameCreate(View(), 0, 904, ChatProbeProc, 0, nullptr); });
    ASSERT_NE(Open(), 0u);
    const std::u16string sealed(reinterpret_cast<const char16_t*>(TextGet(82871)));
    u32 lines = 0;
    // Searches within each line, so text around the note does not matter. Each comparison adds 0
    // or 1, which makes the sum the number of lines that hold it.
    for (const std::u16string& line : s_lines) lines += line.find(sealed) != std::u16string::npos;
    EXPECT_EQ(lines, 1u);
    EXPECT_EQ(log.Count("GmDeckPane"), 1u) << "the count past the generator's tables";
}

TEST_F(GmDeckBuilderTest, AHeroListsTheAccountsSkillsOfItsProfessions) {
    Enter();
    Hero(kPrimary, kSecondary);
    Do([] {
        // All of these are unlocked, so a skill absent from the list was filtered out and not
        // merely unavailable.
        for (u32 s : {kSkPrimary, kSkSecondary, kSkCommon, kSkOther, kSkTitled}) AcctCliUnlockSetSkill(s, 1);
    });
    // Replaces the row from SetUp, changing the flag from one per bar to two per bar. The skill's
    // profession fits the hero, so the flag is what keeps it off the list.
    Skill(kSkSecondaryElite, kSecondary, kSkillFlagTwoPerBar, kConstSkillCount);
    Do([] { AcctCliUnlockSetSkill(kSkSecondaryElite, 1); });
    ASSERT_NE(Open(), 0u);
    ChooseInRoster(kHeroAgent);
    // The first three pass by profession: 1, 7 and none. The others are left out for their
    // profession, their title and the two-per-bar flag, in that order.
    EXPECT_EQ(ListedOf({kSkPrimary, kSkSecondary, kSkCommon, kSkOther, kSkTitled, kSkSecondaryElite}),
              (std::vector<u32>{1, 1, 1, 0, 0, 0}));
    // A skill the account unlocks now joins.
    const u32 added[1] = {kSkBase};
    // The account's set is changed before the message goes out, so a handler that looks the skill
    // up already finds it.
    Do([] { AcctCliUnlockSetSkill(kSkBase, 1); });
    Notify(UI_MSG_ACCT_SKILL_ADDED, uintptr_t(added));
    EXPECT_EQ(Listed(kSkBase), 1u);
}

TEST_F(GmDeckBuilderTest, AnEmptyListShowsItsNoteUntilASkillArrives) {
    Enter();
    // Nothing is unlocked for the account yet, so this hero has nothing to list, even though the
    // own character knows skills.
    Hero(kPrimary, 0);
    ASSERT_NE(Open(), 0u);
    ChooseInRoster(kHeroAgent);
    EXPECT_NE(FrameGetChild(Pane(), kGmDeckPaneEmpty), 0u);
    EXPECT_FALSE(Shown(Pane(), kGmDeckPaneList));
    const u32 added[1] = {kSkPrimary};
    Do([] { AcctCliUnlockSetSkill(kSkPrimary, 1); });
    Notify(UI_MSG_ACCT_SKILL_ADDED, uintptr_t(added));
    // The note is removed and not just hidden, so the test asks for the frame itself instead of
    // its visibility.
    EXPECT_EQ(FrameGetChild(Pane(), kGmDeckPaneEmpty), 0u);
    EXPECT_TRUE(Shown(Pane(), kGmDeckPaneList));
}

TEST_F(GmDeckBuilderTest, TheToggleSwitchesBetweenTheListAndTheDescriptions) {
    Enter();
    ASSERT_NE(Open(), 0u);
    const u32 pane = Pane();
    // The pane and its button outlive the switch, so both ids can be kept through the test.
    const u32 toggle = FrameGetChild(pane, kGmDeckPaneToggle);
    struct Want {
        bool checked, list, bar, descriptions;
    };
    auto state = [&] {
        Want w{};
        // The button's checked state is the inverse of the preference: flag 1 shows list and bar
        // with the button up, flag 0 shows the descriptions with it down.
        Do([&] { w.checked = CtlBtnIsChecked(toggle) != 0; });
        w.list = Shown(pane, kGmDeckPaneList);
        w.bar = Shown(pane, kGmDeckPaneBar);
        w.descriptions = Shown(pane, kGmDeckPaneDescriptions);
        return w;
    };
    auto same = [](Want a, Want b) {
        return a.checked == b.checked && a.list == b.list && a.bar == b.bar && a.descriptions == b.descriptions;
    };
    EXPECT_TRUE(same(state(), {false, true, true, false}));
    Do([&] { CtlBtnClick(toggle); });
    Run(16);
    EXPECT_EQ(PrGetFlag(kGmDeckPrefListMode), 0u);
    EXPECT_TRUE(same(state(), {true, false, false, true}));
    Do([&] { CtlBtnClick(toggle); });
    Run(16);
    EXPECT_EQ(PrGetFlag(kGmDeckPrefListMode), 1u);
    EXPECT_TRUE(same(state(), {false, true, true, false}));
}

TEST_F(GmDeckBuilderTest, EachDeckKeepsItsListPosition) {
    Enter();
    Hero(kPrimary, 0);
    // Gives the hero a list of two skills. The common one is in the own deck as well, so getting
    // the secondary skill back later proves that a position is kept for each deck.
    Do([] {
        for (u32 s : {kSkPrimary, kSkCommon}) AcctCliUnlockSetSkill(s, 1);
    });
    ASSERT_NE(Open(), 0u);
    auto select = [&](u32 skill) {
        const SkListItem item{skill, 0};
        Do([&] { FrameSendMessage(List(), GM_SKLIST_MSG_SELECT, uintptr_t(&item), 0); });
    };
    auto selected = [&] {
        // Starts from 9, which is none of the test's skills, so an unanswered message cannot pass
        // for a selection.
        SkListItem item{9, 9};
        Do([&] { FrameSendMessage(List(), GM_SKLIST_MSG_SELECTION, 0, uintptr_t(&item)); });
        return item.skill;
    };
    select(kSkSecondary);
    ChooseInRoster(kHeroAgent);
    select(kSkCommon);
    EXPECT_EQ(selected(), kSkCommon);
    ChooseInRoster(kOwn);
    EXPECT_EQ(selected(), kSkSecondary) << "the own deck's position";
    ChooseInRoster(kHeroAgent);
    EXPECT_EQ(selected(), kSkCommon) << "the hero's";
}

TEST_F(GmDeckBuilderTest, TheDescriptionsDescribeTheBarsEightSlots) {
    struct Case {
        const char* name;
        u32 kind;
        u32 emptyText;
    };
    for (const Case& c : {Case{"a map", 0, 58888}, Case{"a map of kind 5", 5, 78940}}) {
        MapRow(c.kind, 0, 0);
        Enter();
        ASSERT_NE(Open(), 0u) << c.name;
        // The texts are children of the scroll view's content frame, not of the view itself.
        const u32 content = CtlViewGetContent(FrameGetChild(Pane(), kGmDeckPaneDescriptions));
        ASSERT_NE(content, 0u);
        for (u32 slot = 0; slot < 8; ++slot) {
            std::u16string source;
            Do([&] {
                TArray<char16_t> text;
                CtlTextMlGetSourceText(FrameGetChild(content, kGmDeckDescTextFirst + slot), &text);
                // Copied out while the array still exists; it goes away when the lambda ends.
                source.assign(text.Ptr(), text.Count());
            });
            // Slots 0 and 7 hold the skills that Enter put on the bar. The six between are empty
            // and show the text that depends on the map's kind.
            const u32 want = slot == 0 || slot == 7 ? 58889 : c.emptyText;
            const std::u16string id(reinterpret_cast<const char16_t*>(TextGet(want)));
            EXPECT_NE(source.find(id), std::u16string::npos) << c.name << " slot " << slot;
        }
        Notify(UI_MSG_SKILLBAR_EDIT, kOwn);
        Run(16);
    }
}

TEST_F(GmDeckBuilderTest, ACharacterOfNobodysDeckListsNothing) {
    Enter();
    ASSERT_NE(Open(), 0u);
    LogCapture log;
    // Agent 41 is neither the own character nor a hero, so the pane has no deck for it: it logs
    // this once and falls back to the empty note.
    ChooseInRoster(kOwn + 1);
    EXPECT_EQ(log.Count("GmDeckPane"), 1u);
    EXPECT_NE(FrameGetChild(Pane(), kGmDeckPaneEmpty), 0u);
    EXPECT_EQ(Listed(kSkPrimary), 0u);
}

// ---- What the windows hear from outside.

TEST_F(GmDeckBuilderTest, HostilePayloadsChangeNothingAndEndNothing) {
    Enter();
    Hero(kPrimary, 0);
    const u32 w = Open();
    ASSERT_NE(w, 0u);
    // Puts the pane into its description mode, so the messages below meet that view and not the
    // list.
    Do([&] { PrSetFlag(kGmDeckPrefListMode, 0); });
    const u32 codes[] = {UI_MSG_PROFESSION_SECONDARY_BITS, UI_MSG_PROFESSION_CHANGED, UI_MSG_SKILLBAR_HIGHLIGHT_QUERY,
                         UI_MSG_SKILL_LEARNED, UI_MSG_SKILLBAR_CHANGED, UI_MSG_SKILLS_RESET, UI_MSG_SKILL_LOST,
                         UI_MSG_ACCT_SKILL_ADDED, UI_MSG_ACCT_SKILLS_REPLACED, UI_MSG_PREF_CHANGED, UI_MSG_SEALED_DECK,
                         UI_MSG_SKLIST_DECK_OPTION_CHANGED, UI_MSG_ATTRIB_POINTS, UI_MSG_ATTRIB_SECOND_VALUE,
                         UI_MSG_TITLE_CHANGED};
    // Each payload has eight words, so the longest record used in these tests, that of the deck
    // option, can be read in full. The array called ones holds 255 in each word.
    const u32 zeros[8] = {}, ones[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const u32 huge[8] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    const u32 agents[8] = {0x1000000, 0xFFFFFF, 3409, 3410, 0, 0, 0, 0};
    for (u32 code : codes) {
        // Five payloads, null among them, with three second words make 15 messages for each code.
        for (const u32* payload : {static_cast<const u32*>(nullptr), zeros, ones, huge, agents}) {
            for (uintptr_t word : {uintptr_t(0), uintptr_t(12), uintptr_t(0xFFFFFFFF)}) {
                // These two carry plain numbers and no pointer, so the payload's first word is
                // passed by value.
                if (code == UI_MSG_PREF_CHANGED || code == UI_MSG_SEALED_DECK)
                    Notify(code, word, payload ? payload[0] : 0);
                else
                    Notify(code, uintptr_t(payload), word);
            }
        }
        // Checked after each code, so a failure names the message that closed or replaced the
        // window. Comparing with w also catches a window that was closed and opened anew.
        ASSERT_EQ(Window(), w) << std::hex << code;
        ASSERT_NE(Pane(), 0u) << std::hex << code;
    }
    // A record that carries pointers is the client's own: only its agent varies.
    for (u32 agent : {0u, kHeroAgent, 0xFFFFFFFFu}) {
        const ChCliAttribChanged change{agent, nullptr};
        Notify(UI_MSG_ATTRIBUTE_CHANGED, uintptr_t(&change));
    }
    Notify(UI_MSG_ATTRIBUTE_CHANGED, 0);
    ChooseInRoster(0xFFFFFFFF);
    EXPECT_EQ(Window(), w);
}

}  // namespace
}  // namespace kvtest

// What the player sees of the deck builder, drawn with the test content set
// and laid out by its placement: the roster with the own character and a
// hero, the deck pane's list in large icons and the bar beside it, each
// skill in a picture of its own, every label in its text. Planted faults (a
// skill with another picture, the title with another text) must change the
// picture. To make the golden again after a deliberate change:
//   KV_UPDATE_GOLDENS=1 build/tests/kv_ui_tests --gtest_filter='GmDeckBuilderGolden.*'

namespace kvtest {
namespace {

// The content's skill pictures, one for each skill of the test.
constexpr u32 kDeckIconFirst = 14790;

// Zero in either number means that fault is not planted, so a bare name gives the correct picture.
// The order of the fields matters, as the faults are written as plain initialiser lists.
struct DeckFault {
    const char* what;
    u32 title = 0;
    u32 swapIcon = 0;  // this skill takes the next one's picture
};

// Adds what a picture needs to the behaviour fixture: the content set, large icons and a window on
// show. Its Shown does the whole build-up, with or without a planted fault, so the golden and the
// faulty pictures differ only by the fault.
class GmDeckBuilderGolden : public GmDeckBuilderTest {
protected:
    // Chosen in the constructor because that runs before SetUp, which starts from the chosen set.
    GmDeckBuilderGolden() { UseContentSet(); }
    void SetUp() override {
        GmDeckBuilderTest::SetUp();
        if (HasFatalFailure()) return;
        Do([] {
            // The player's display choice is kept so that TearDown can put it back. It is a static
            // member because this lambda captures nothing.
            keptDisplay = PrGetNumber(kSkListPrefDisplay);
            PrSetNumber(kSkListPrefDisplay, SKLIST_DISPLAY_LARGE);
        });
    }
    void TearDown() override {
        // Has to come before the base's TearDown, while the client can still take the preference.
        Do([] { PrSetNumber(kSkListPrefDisplay, keptDisplay); });
        GmDeckBuilderTest::TearDown();
    }
    // Within this class the name hides the base's Shown(parent, id). Returns the window, or 0 if
    // it did not open.
    u32 Shown(const DeckFault& fault) {
        for (u32 i = 0; i < skills.size(); ++i) {
            ConstSkillRow row = *ConstSkillGet(skills[i]);
            // The comparison adds 0 or 1. The primary skill is at position 0 and normally gets
            // 14790; as swapIcon it gets 14791, the picture of the secondary skill behind it.
            row.icon = kDeckIconFirst + i + (skills[i] == fault.swapIcon);
            ConstSkillSetForTest(skills[i], &row);
        }
        Enter();
        Hero(2, 0);
        ShowWindow();
        const u32 w = Open();
        if (!w) return 0;
        Run(400);
        // Confirms the list's contents first, so that a wrong deck is reported as such and not
        // only as a differing picture.
        EXPECT_EQ(ListedOf({kSkPrimary, kSkSecondary, kSkCommon}), (std::vector<u32>{2, 1, 1}));
        // Overwrites the title after the window has set its own; done earlier, it would have no
        // window to act on.
        if (fault.title) Do([&] { FrameSetTitle(w, TextGet(fault.title)); });
        // Waits until at least three texts have been drawn, so no picture is taken of a window
        // still without its labels.
        EXPECT_TRUE(RunUntil([&] { return DrawnTexts(w).size() >= 3; })) << "the window's texts";
        Settle();
        return w;
    }
    static inline u32 keptDisplay = 0;
};

TEST_F(GmDeckBuilderGolden, TheRosterTheListInLargeIconsAndTheBar) {
    ASSERT_NE(Shown({"none"}), 0u);
    // Every file is read before the picture is taken: a few strays where
    // the world behind moves along the horizon.
    Golden("deck-builder", 8, 40);
}

// The golden sees what it is for: another title, a skill in another skill's
// picture, each changes the picture beyond the strays allowed.
const DeckFault kDeckFaults[] = {
    {"the window titled \"Log In\"", 173},
    {"the primary skill in the next skill's picture", 0, kSkPrimary},
};

// The parameter is an index into kDeckFaults, not the fault itself.
class GmDeckBuilderGoldenFault : public GmDeckBuilderGolden, public ::testing::WithParamInterface<u32> {};

TEST_P(GmDeckBuilderGoldenFault, DiffersFromTheGolden) {
    const DeckFault& f = kDeckFaults[GetParam()];
    SCOPED_TRACE(f.what);
    ASSERT_NE(Shown(f), 0u);
    // The golden's name and both limits repeat those of the matching test. Keep them equal: with
    // other limits this would no longer show that the golden test notices the fault.
    ExpectDiffersFromGolden("deck-builder", 8, 40);
}

// The range excludes its end, so two faults give 0 and 1, and a fault added to the array is run
// without a change here. The cast gives both bounds the same type, as Range requires.
INSTANTIATE_TEST_SUITE_P(Planted, GmDeckBuilderGoldenFault, ::testing::Range(0u, u32(std::size(kDeckFaults))));

}  // namespace
}  // namespace kvtest
