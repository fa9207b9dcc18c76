// The skill tome, placement and capture windows on the running client: what
// the tome lists and lets learn, when it closes; the placement's choice of a
// slot and its one answer; the capture's status, its button by campaign, and
// its answers; and the records from the server they cannot use.

#include "../../GameUi.h"
#include "../inventory/InvFixture.h"

#include <array>
#include <functional>

#include "client/AcctCliApi.h"
#include "client/ChCliSkill.h"
#include "client/ChCliSkillUse.h"
#include "client/CliUiMsg.h"
#include "client/MsCliApi.h"
#include "client/MsCliGame.h"
#include "const/ConstSkill.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "frames/FrMsg.h"
#include "frames/FrMouse.h"
#include "frames/FrRect.h"
#include "frames/FrTooltip.h"
#include "net/LogCapture.h"
#include "text/TextApi.h"
#include "ui/game/controls/GmCtlSkImage.h"
#include "ui/game/controls/GmCtlSkList.h"
#include "ui/game/windows/GmSkDialogs.h"

namespace kvtest {
namespace {

using loopsrv::Num;

// Profession 1: 1 plain, 10 elite, 11 elite of closed campaign 2, 300 known
// elite; profession 5: 40 elite.
constexpr u32 kPlain = 1, kElite = 10, kClosed = 11, kKnownElite = 300, kOther = 40;
constexpr u32 kTome = 70;
// An agent the client has no record of: its name is the unknown text.
constexpr u32 kFoeAgent = 41;
// Read by the AccountAccess hook below. That hook is a lambda without captures, so the value has
// to live outside the fixture object.
u64 s_access = 0;

// The fixture sets up five skills that differ in profession, elite flag, campaign and whether they
// are known, then drives the windows as the server would: each opener sends a record through
// Notify and finds the window by its frame name, getting 0 if none is there. What a window answers
// is read back from the sent messages, so a test calls ForgetSent whenever earlier traffic would
// blur the next check.
class GmSkDialogsTest : public InvFixture {
protected:
    void SetUp() override {
        InvFixture::SetUp();
        // Just the lowest bit is set. Skills of chapter 0 and 1 count as open with it, while
        // kClosed, of chapter 2, does not.
        s_access = 0b1;  // campaigns 0 and 1
        // Starts from a copy of the current services, so everything but the two access queries
        // keeps working as before. The chapter access is reset after the hooks go in, so that it
        // follows the fake values.
        MsCliServices fake = MsCliGetServices();
        fake.AccountAccess = [](u32) { return s_access; };
        fake.AccountAccess2 = [](u32) { return u64(0); };
        Do([&] {
            MsCliSetHooksForTest(&fake);
            MsCliResetChapterAccess();
        });
        // The arguments after the skill are profession, flags and chapter; flag 0x4 marks an elite
        // skill.
        Row(kPlain, 1, 0, 0);
        Row(kElite, 1, 0x4, 1);
        Row(kClosed, 1, 0x4, 2);
        Row(kKnownElite, 1, 0x4, 0);
        Row(kOther, 5, 0x4, 0);
        Do([] {
            // All five skills are unlocked for the account, so being locked never explains a
            // missing entry. The character itself knows just kKnownElite.
            for (u32 s : {kPlain, kElite, kClosed, kKnownElite, kOther}) AcctCliUnlockSetSkill(s, 1);
            SkillStoreSetCount(kKnownElite, 1);
        });
        Item(kTome, 11);
        Put(kTome, 0, 0);
        // Drops whatever the setup sent, so WasSent and AllSent see the test's own traffic.
        ForgetSent();
    }
    void TearDown() override {
        Do([] {
            // The row overrides and the hooks are not part of the fixture object; left in place
            // they would carry over into later tests. A null row or null hooks takes the override
            // away.
            for (u32 s : {kPlain, kElite, kClosed, kKnownElite, kOther}) ConstSkillSetForTest(s, nullptr);
            MsCliSetHooksForTest(nullptr);
            MsCliResetChapterAccess();
        });
        InvFixture::TearDown();
    }
    void Row(u32 skill, u32 profession, u32 flags, u32 chapter) {
        Do([&] {
            // Copies the skill's present row and changes four fields, so the rest stays valid.
            // Availability is the same for every test skill, which leaves profession, flags and
            // chapter to decide the outcome.
            ConstSkillRow row = *ConstSkillGet(skill);
            row.profession = u8(profession);
            row.flags = flags;
            row.chapter = u8(chapter);
            row.availability = kSkillAvailablePlayer;
            ConstSkillSetForTest(skill, &row);
        });
    }
    u32 Child(u32 window, u32 id) {
        u32 c = 0;
        Do([&] { c = FrameGetChild(window, id); });
        return c;
    }
    bool Enabled(u32 frame) {
        u32 on = 0;
        Do([&] { on = FrameIsEnabled(frame); });
        return on != 0;
    }
    void Click(u32 frame) {
        Do([&] { CtlBtnClick(frame); });
    }
    // How many entries the list holds for this skill: 1 when listed, 0 when not. The list writes
    // the count through the pointer, and n stays 0 if it doesn't answer.
    u32 Listed(u32 list, u32 skill) {
        u32 n = 0;
        Do([&] { FrameSendMessage(list, GM_SKLIST_MSG_COUNT, skill, uintptr_t(&n)); });
        return n;
    }
    void Select(u32 list, u32 skill) {
        const SkListItem item{skill, 0};
        Do([&] {
            // The message moves the list's selection; the notification then tells the window about
            // it, which is what updates its button.
            FrameSendMessage(list, GM_SKLIST_MSG_SELECT, uintptr_t(&item), 0);
            FrameNotifyParent(list, GM_SKLIST_NOTIFY_SELECTED, uintptr_t(&item), 0);
        });
    }
    SkListItem Selected(u32 list) {
        SkListItem s{0, 0};
        Do([&] { FrameSendMessage(list, GM_SKLIST_MSG_SELECTION, 0, uintptr_t(&s)); });
        return s;
    }
    u32 OpenTome(u32 item, u32 profession, u32 elite) {
        const GmSkTomeRecord r{item, profession, elite};
        // The record is a local, so its address is good just for the length of the notification.
        Notify(UI_MSG_SKILL_TOME_OPEN, uintptr_t(&r));
        Run(16);
        return Find(u"SkillTome");
    }
    u32 OpenPlace(u32 skill, u32 flag) {
        // The record is {agent, skill, flag}. The flag picks the set of texts and decides whether
        // the Later button exists.
        const u32 r[3] = {kOwn, skill, flag};
        Notify(UI_MSG_SKILL_PLACE_OFFER, uintptr_t(r));
        return Find(u"DlgSkillPlace");
    }
    u32 OpenCapture(std::vector<u32> agents, std::vector<u32> skills) {
        // Each list goes in as a count and a pointer, with null for an empty one. The pointers
        // lead into this function's own parameters, so they are valid until it returns and no
        // longer.
        const ChCliSkillOffer r{0, u32(skills.size()), skills.empty() ? nullptr : skills.data(), u32(agents.size()),
                                agents.empty() ? nullptr : agents.data()};
        Notify(UI_MSG_SKILL_CAPTURE_OFFER, uintptr_t(&r));
        return Find(u"DlgSkillCapture");
    }
    GmSkDialogState State(u32 window) {
        GmSkDialogState s{};
        Do([&] { FrameSendMessage(window, GM_SKDLG_MSG_GET_STATE, uintptr_t(&s), 0); });
        return s;
    }
    void PressIcon(u32 window, u32 slot) {
        Do([&] {
            const FrMouseMsg m{0, 0, 1, 1, 1, 1, 0};
            // Notifies the icon's frame directly, so the press needs no hit test and works
            // wherever the icon lies. Slots count from 0: slot 5 is the sixth of the eight icons.
            FrNotify(FrFrameFromId(FrameGetChild(window, kGmSkPlaceIcon0 + slot)), FrNotifyMouseDown, uintptr_t(&m), 0);
        });
    }
    // The answers 67 sent since the last call.
    std::vector<u32> All67() {
        std::vector<u32> out;
        // A message without fields is recorded as 99, which can't be mistaken for a slot from 0 to
        // 7 or for the decline, u32(-1). Forgetting afterwards makes each call cover just the
        // answers since the one before.
        for (const loopsrv::Msg& m : AllSent(67)) out.push_back(m.fields.empty() ? 99 : m.fields[0].num);
        ForgetSent();
        return out;
    }
};

TEST_F(GmSkDialogsTest, TheTomeListsItsKindOfItsProfessionInOpenCampaigns) {
    struct Case {
        u32 profession, elite;
        std::vector<u32> listed, not_listed;
    };
    // For profession 1 with elite set, the known elite is still listed, since knowing a skill bars
    // learning it, not seeing it. kClosed fails on its campaign, kPlain on the flag and kOther on
    // its profession.
    const Case cases[] = {
        {1, 1, {kElite, kKnownElite}, {kPlain, kClosed, kOther}},
        {1, 0, {kPlain}, {kElite, kClosed, kKnownElite, kOther}},
        {5, 1, {kOther}, {kPlain, kElite, kKnownElite}},
    };
    for (const Case& c : cases) {
        const u32 tome = OpenTome(kTome, c.profession, c.elite);
        ASSERT_NE(tome, 0u);
        const u32 list = Child(tome, kGmSkTomeList);
        for (u32 s : c.listed) EXPECT_EQ(Listed(list, s), 1u) << c.profession << "/" << c.elite << " " << s;
        for (u32 s : c.not_listed) EXPECT_EQ(Listed(list, s), 0u) << c.profession << "/" << c.elite << " " << s;
        Click(Child(tome, kGmSkTomeCancel));
        EXPECT_EQ(Find(u"SkillTome"), 0u);
    }
    // Opening, listing and cancelling must not ask the server to learn anything; 115 is the learn
    // request.
    EXPECT_FALSE(WasSent(115));
}

TEST_F(GmSkDialogsTest, OnlyASkillTheCharacterLacksCanBeLearned) {
    const u32 tome = OpenTome(kTome, 1, 1);
    ASSERT_NE(tome, 0u);
    const u32 list = Child(tome, kGmSkTomeList), learn = Child(tome, kGmSkTomeLearn);
    Select(list, kKnownElite);
    EXPECT_EQ(Selected(list).skill, kKnownElite);
    EXPECT_FALSE(Enabled(learn));
    // A click on the disabled button must do nothing, so this checks the effect as well as the
    // look.
    Click(learn);
    EXPECT_FALSE(WasSent(115));
    Select(list, kElite);
    EXPECT_TRUE(Enabled(learn));
    // Learning another skill meanwhile refills the list and keeps the choice.
    Do([] { SkillStoreSetCount(kPlain, 1); });
    // The skill store is changed before the notification, so the window finds the new count when
    // it reacts. The temporary array lives until the end of the full expression, long enough for
    // Notify to read it.
    Notify(UI_MSG_SKILL_LEARNED, uintptr_t(std::array<u32, 3>{kPlain, 0, ~0u}.data()));
    EXPECT_EQ(Selected(list).skill, kElite);
    EXPECT_TRUE(Enabled(learn));
    Click(learn);
    // The request names the item first and then the skill, and sending it closes the tome.
    ExpectSent(115, {kTome, kElite});
    EXPECT_EQ(Find(u"SkillTome"), 0u);
}

TEST_F(GmSkDialogsTest, TheTomeClosesWhenItsItemOrItsProfessionGoes) {
    struct Case {
        const char* what;
        std::function<void()> act;
        bool closes;
    };
    // Item records start with {agent, item}, profession records with {agent, primary, secondary}.
    // The tome is for profession 1, so {2, 1} keeps it open through the secondary and {2, 3}
    // closes it. The same kind of change on agent kOwn + 1 must not count, as it is not the
    // player's own.
    const Case cases[] = {
        {"another item leaves", [&] { const u32 r[4] = {kOwn, 999, 0, 0}; Notify(UI_MSG_ITEM_REMOVED, uintptr_t(r)); },
         false},
        {"its item leaves", [&] { const u32 r[4] = {kOwn, kTome, 0, 0}; Notify(UI_MSG_ITEM_REMOVED, uintptr_t(r)); },
         true},
        {"the secondary becomes its profession",
         [&] { const u32 r[3] = {kOwn, 2, 1}; Notify(UI_MSG_PROFESSION_CHANGED, uintptr_t(r)); }, false},
        {"another agent's professions",
         [&] { const u32 r[3] = {kOwn + 1, 2, 3}; Notify(UI_MSG_PROFESSION_CHANGED, uintptr_t(r)); }, false},
        {"neither profession is its own",
         [&] { const u32 r[3] = {kOwn, 2, 3}; Notify(UI_MSG_PROFESSION_CHANGED, uintptr_t(r)); }, true},
    };
    for (const Case& c : cases) {
        ASSERT_NE(OpenTome(kTome, 1, 0), 0u) << c.what;
        c.act();
        EXPECT_EQ(Find(u"SkillTome") == 0, c.closes) << c.what;
        // A tome that survived its case is cancelled, so the next case starts with none open and
        // can't find the old one by name.
        if (const u32 t = Find(u"SkillTome")) Click(Child(t, kGmSkTomeCancel));
    }
}

TEST_F(GmSkDialogsTest, ThePlacementMovesItsChoiceAndAnswersExactlyOnce) {
    const u32 bar[8] = {kPlain, 0, kElite, 0, 0, 0, 0, 0}, copies[8] = {};
    // Slots 0 and 2 hold skills and the rest are empty, so the presses below cover a filled slot
    // and an empty one.
    Do([&] { SkillbarSetFromServer(kOwn, 8, bar, copies, 1); });
    u32 place = OpenPlace(kOther, 0);
    ASSERT_NE(place, 0u);
    const u32 equip = Child(place, kGmSkPlaceEquip), image = Child(place, kGmSkPlaceChosen);
    // Until a slot is chosen there is nothing to equip: the button is off and the image of the
    // offered skill is hidden.
    EXPECT_FALSE(Enabled(equip));
    u32 shown = 0;
    Do([&] { shown = FrameIsVisible(image); });
    EXPECT_EQ(shown, 0u);
    // The form places the icons; here they get places of their own.
    Do([&] {
        // Icons are 44 wide and 50 apart, so they don't overlap and each has its own x: icon 5
        // starts at 10 + 50 * 5 = 260. Without distinct places the position check below could pass
        // for the wrong icon.
        for (u32 i = 0; i < kGmSkPlaceSlots; ++i)
            FrameSetRect(FrameGetChild(place, kGmSkPlaceIcon0 + i), {10.0f + 50 * i, 40}, {44, 44});
    });
    Run(16);
    // Two presses in a row: the second must replace the first, leaving one choice.
    PressIcon(place, 2);
    PressIcon(place, 5);
    Run(16);
    EXPECT_EQ(State(place).chosen, 5u);
    EXPECT_TRUE(Enabled(equip));
    FrPointF icon{}, at{};
    FrSizeF size{};
    Do([&] {
        FrameGetGeometry(FrameGetChild(place, kGmSkPlaceIcon0 + 5), &icon, &size, nullptr, nullptr);
        FrameGetGeometry(image, &at, nullptr, nullptr, nullptr);
        shown = FrameIsVisible(image);
    });
    EXPECT_EQ(shown, 1u);
    EXPECT_EQ(at.x, icon.x);
    // The image moves with the choice: same x as the icon, and past it by the icon's height plus a
    // gap of 2.
    EXPECT_EQ(at.y, icon.y + size.h + 2);
    PressIcon(place, 5);
    EXPECT_EQ(State(place).chosen, 5u) << "pressing the chosen icon again changes nothing";
    // Choosing stays local. The server hears nothing until Equip, which answers with the slot's
    // index.
    EXPECT_TRUE(All67().empty());
    Click(equip);
    EXPECT_EQ(All67(), (std::vector<u32>{5}));
    EXPECT_EQ(Find(u"DlgSkillPlace"), 0u);
    // Every way of closing declines once.
    place = OpenPlace(kOther, 1);
    Click(Child(place, kGmSkPlaceCancel));
    EXPECT_EQ(All67(), (std::vector<u32>{u32(-1)}));
    OpenPlace(kOther, 0);
    OpenPlace(kPlain, 0);  // a new offer replaces the window
    // This one decline belongs to the replaced window. The second offer is still open and
    // unanswered, and the FrameClose below brings its own decline.
    EXPECT_EQ(All67(), (std::vector<u32>{u32(-1)}));
    Do([&] { FrameClose(Find(u"DlgSkillPlace")); });
    EXPECT_EQ(All67(), (std::vector<u32>{u32(-1)}));
    EXPECT_EQ(Find(u"DlgSkillPlace"), 0u);
}

TEST_F(GmSkDialogsTest, ThePlacementTextsFollowTheFlag) {
    struct Case {
        u32 flag;
        u32 learned, noRoom, equip, cancel;
        bool later;
    };
    // Flag 1 announces the skill with text 871 and offers Later; flag 0 uses text 56176 and has no
    // Later button.
    for (const Case& c : {Case{1, 871, 872, 874, 875, true}, Case{0, 56176, 56177, 56175, 24, false}}) {
        const u32 place = OpenPlace(kPlain, c.flag);
        ASSERT_NE(place, 0u);
        EXPECT_EQ(Child(place, kGmSkPlaceLater) != 0, c.later) << c.flag;
        const std::u16string learned = TextChars(TextGet(c.learned));
        u32 equip = Child(place, kGmSkPlaceEquip);
        EXPECT_NE(equip, 0u);
        std::u16string title;
        Do([&] {
            TArray<char16_t> t;
            CtlTextGetSourceText(FrameGetChild(place, kGmSkPlaceLearned), &t);
            // Strips the trailing zeros, since the expected string has none and a terminator would
            // make equal texts differ.
            u32 n = t.Count();
            while (n && t[n - 1] == 0) --n;
            title.assign(t.Ptr(), n);
        });
        EXPECT_EQ(title, learned) << c.flag;
        Click(Child(place, kGmSkPlaceCancel));
    }
}

TEST_F(GmSkDialogsTest, TheCaptureStatusAndItsButtonFollowTheSkills) {
    struct Case {
        const char* what;
        std::vector<u32> skills;
        u32 status;
        u32 select;
        bool enabled;
    };
    // The status depends on the offer alone: 867 for no skills, 866 when all are known, 865 as
    // soon as one is new, even from a closed campaign. The button depends on the selection: it
    // needs a skill that is both new and from an open campaign. A select of 0 means nothing is
    // picked.
    const Case cases[] = {
        {"no skills", {}, 867, 0, false},
        {"only known skills", {kKnownElite}, 866, kKnownElite, false},
        {"a new skill", {kKnownElite, kElite}, 865, kElite, true},
        {"a new skill of a closed campaign", {kClosed}, 865, kClosed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case before ended in a capture or a cancel, so its messages must go before 97 is
        // checked again.
        ForgetSent();
        const u32 capture = OpenCapture({kFoeAgent}, c.skills);
        ASSERT_NE(capture, 0u);
        EXPECT_EQ(State(capture).status, c.status);
        const u32 take = Child(capture, kGmSkCaptureTake);
        // Nothing is selected yet, so the button starts off even when the offer holds a skill that
        // could be captured.
        EXPECT_FALSE(Enabled(take));
        if (c.select) Select(Child(capture, kGmSkCaptureList), c.select);
        EXPECT_EQ(Enabled(take), c.enabled);
        u32 tipped = 0;
        Do([&] { tipped = FrameHasTooltip(take); });
        EXPECT_EQ(tipped != 0, c.select == kClosed) << "only the closed campaign explains itself";
        Click(take);
        EXPECT_EQ(WasSent(97), c.enabled);
        // A capture closes the window by itself; in the other cases it is still open and has to be
        // cancelled before the next offer.
        if (const u32 w = Find(u"DlgSkillCapture")) Click(Child(w, kGmSkCaptureCancel));
    }
}

TEST_F(GmSkDialogsTest, TheCaptureAnswersCaptureCancelOrNothing) {
    u32 capture = OpenCapture({kFoeAgent}, {kElite});
    // Closing the frame without any button still owes the server an answer, exactly one 96. When
    // the game ends the choice itself, as below, no answer may follow.
    Do([&] { FrameClose(capture); });
    EXPECT_EQ(AllSent(96).size(), 1u) << "a close declines";
    ForgetSent();
    capture = OpenCapture({kFoeAgent}, {kElite});
    Notify(UI_MSG_SKILL_CAPTURE_END);
    EXPECT_EQ(Find(u"DlgSkillCapture"), 0u);
    EXPECT_TRUE(AllSent(96).empty()) << "the game ended the choice";
    capture = OpenCapture({kFoeAgent}, {kElite, kPlain});
    // A skill learned meanwhile turns known and can no longer be captured.
    Select(Child(capture, kGmSkCaptureList), kElite);
    ASSERT_TRUE(Enabled(Child(capture, kGmSkCaptureTake)));
    Do([] { SkillStoreSetCount(kElite, 1); });
    Notify(UI_MSG_SKILL_LEARNED, uintptr_t(std::array<u32, 3>{kElite, 0, ~0u}.data()));
    // Selects again after the notification, so the button is judged against the new skill count.
    // kPlain is still unknown and shows that the rest of the offer stays usable.
    Select(Child(capture, kGmSkCaptureList), kElite);
    EXPECT_FALSE(Enabled(Child(capture, kGmSkCaptureTake)));
    Select(Child(capture, kGmSkCaptureList), kPlain);
    ForgetSent();
    Click(Child(capture, kGmSkCaptureTake));
    ExpectSent(97, {kPlain});
    EXPECT_EQ(Find(u"DlgSkillCapture"), 0u);
}

TEST_F(GmSkDialogsTest, RecordsTheWindowsCannotUseAreLoggedAndHandled) {
    // Starts capturing before the first record, so the counts below cover every log line the
    // windows write in this test.
    LogCapture log;
    // A tome without an item or of an unknown profession closes at once.
    for (const GmSkTomeRecord r : {GmSkTomeRecord{kTome, 11, 0}, GmSkTomeRecord{kTome, 200, 1}}) {
        Notify(UI_MSG_SKILL_TOME_OPEN, uintptr_t(&r));
        // Gives the client time to take the tome down, as the check is that it doesn't stay, not
        // that it never appears.
        Run(32);
        EXPECT_EQ(Find(u"SkillTome"), 0u) << r.profession;
    }
    // Two bad records, one log line each.
    EXPECT_EQ(log.Count("GmSkTome"), 2u);
    // A capture without agents still lets the player capture or decline.
    std::vector<u32> many(2000, kElite);
    u32 capture = OpenCapture({}, many);
    ASSERT_NE(capture, 0u);
    EXPECT_EQ(log.Count("without agents"), 1u);
    Select(Child(capture, kGmSkCaptureList), kElite);
    EXPECT_TRUE(Enabled(Child(capture, kGmSkCaptureTake)));
    ForgetSent();
    Click(Child(capture, kGmSkCaptureCancel));
    EXPECT_EQ(AllSent(96).size(), 1u);
    ForgetSent();
    // A placement of a skill past the table shows nothing but still answers.
    const u32 place = OpenPlace(5000, 0);
    // The window opens even for skill 5000, because the offer still needs its answer: Cancel must
    // send the usual u32(-1).
    ASSERT_NE(place, 0u);
    Click(Child(place, kGmSkPlaceCancel));
    EXPECT_EQ(All67(), (std::vector<u32>{u32(-1)}));
}

TEST_F(GmSkDialogsTest, HostilePayloadsOnTheirCodesLeaveEveryWindowAsItWas) {
    Do([] { AcctCliSetFeature(121, 2, 0); });
    // All five windows are open together, so each payload below reaches every one of them and a
    // single close shows up.
    ASSERT_NE(OpenTome(kTome, 1, 1), 0u);
    ASSERT_NE(OpenPlace(kPlain, 1), 0u);
    ASSERT_NE(OpenCapture({kFoeAgent}, {kElite}), 0u);
    Notify(UI_MSG_HAIR_STYLE_OPEN);
    Notify(UI_MSG_MERCENARY_ROSTER_OPEN);
    const char16_t* windows[] = {u"SkillTome", u"DlgSkillPlace", u"DlgSkillCapture", u"HairStyle", u"MercenaryRoster"};
    for (const char16_t* w : windows) ASSERT_NE(Find(w), 0u);
    ForgetSent();
    // Unknown agents, items and skills past the table, and no payload at all.
    const u32 strange[4] = {0xFFFFFF, 5000, 0xFFFFFFFF, 77};
    const u32 unknownItem[4] = {0xFFFFFE, 0xFFFFFF, 0, 0};
    // Ten codes with three payloads each make 30 notifications. The windows are opened once and
    // never reopened, so they must survive the whole run.
    const u32 codes[] = {UI_MSG_PROFESSION_CHANGED, UI_MSG_SKILL_LEARNED,   UI_MSG_SKILL_LOST,
                         UI_MSG_SKILLS_RESET,       UI_MSG_ACCT_SKILL_ADDED, UI_MSG_ACCT_SKILLS_REPLACED,
                         UI_MSG_ITEM_REMOVED,       UI_MSG_SKILLBAR_CHANGED, UI_MSG_ITEM_EQUIPPED,
                         UI_MSG_ITEM_UNEQUIPPED};
    for (u32 code : codes)
        for (const u32* payload : {static_cast<const u32*>(nullptr), strange, unknownItem}) {
            // Each payload is followed by a short run, so a window that closes a little later is
            // caught under the code that caused it.
            Notify(code, uintptr_t(payload));
            Run(16);
            for (const char16_t* w : windows)
                EXPECT_NE(Find(w), 0u) << std::hex << code << " closed " << std::string(w, w + 4);
        }
    // A window that stays open must also stay silent: no placement answer 67, no capture answer 96
    // or 97 and no learn request 115.
    for (u32 code : {67u, 91u, 92u, 96u, 97u, 115u}) EXPECT_FALSE(WasSent(code)) << code;
    Do([] { AcctCliSetFeature(121, 0, 0); });
}

}  // namespace
}  // namespace kvtest

// What the player sees of the skill placement, laid out by the content's
// place and form: the own bar's eight slots with two skills, the fifth slot
// chosen with the offered skill under it, and the buttons. The art is
// flat-coloured sheets and the harness has no string file, so the picture
// holds icons and layout. To make the golden again after a deliberate
// change:
//   KV_UPDATE_GOLDENS=1 build/tests/kv_ui_tests --gtest_filter='GmSkPlaceGolden.*'
#include "../DialogArt.h"

namespace kvtest {
namespace {

// Each skill's icon: files no other test writes, as a texture stays known by
// its name for the rest of the process.
constexpr u32 kPlaceIconFirst = 633000;

// Builds on the dialog fixture for its skills, OpenPlace and PressIcon, and adds what a picture
// needs: real forms and an icon sheet for each skill.
class GmSkPlaceGolden : public GmSkDialogsTest {
protected:
    // Set in the constructor because gtest runs it before SetUp, so the base fixtures already find
    // both values when they start the client.
    GmSkPlaceGolden() {
        layOut = true;
        // The own skill bar where the content puts it, not over the whole view.
        moreForms = u"SkillBar=312,670,400,52,B\r\n";
    }
    void SetUp() override {
        GmSkDialogsTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so without this
        // check the setup would go on with a half-built client.
        if (HasFatalFailure()) return;
        // The forms file has to be written before DialogFormsLoad reads it, and both must happen
        // before the test opens a window.
        WriteText(kDialogFormsFile, ContentForms("GmView-Dialog") + ContentForms("GmSkillPlace"));
        Do([] { DialogFormsLoad(); });
        WriteDialogArt();
        // The skill images' shapes and default icon, and one icon per skill.
        InvWriteSheet(265556, 256, 256, 56, 56);
        InvWriteSheet(265559, 64, 64, 64, 64);
        for (u32 id : {kPlain, kElite, kOther}) {
            Do([&] {
                // Starts from the row the base SetUp put in place, so profession, flags and
                // chapter stay and just the icon changes, to 633001, 633010 and 633040. All three
                // skills are in the base TearDown's list, which takes these rows away too.
                ConstSkillRow row = *ConstSkillGet(id);
                row.icon = kPlaceIconFirst + id;
                ConstSkillSetForTest(id, &row);
            });
            InvWriteSheet(kPlaceIconFirst + id, 64, 64, 64, 64);
        }
    }
};

TEST_F(GmSkPlaceGolden, TheBarWithTheFifthSlotChosen) {
    const u32 bar[8] = {kPlain, 0, kElite, 0, 0, 0, 0, 0}, copies[8] = {};
    Do([&] { SkillbarSetFromServer(kOwn, 8, bar, copies, 1); });
    const u32 place = OpenPlace(kOther, 0);
    ASSERT_NE(place, 0u);
    // Lets the form lay the window out before the press; the run after it gives the picture time
    // to settle.
    Run(64);
    PressIcon(place, 5);
    Run(400);
    // Checks the choice itself first, so a press that missed shows as a wrong slot and not just as
    // a differing picture.
    EXPECT_EQ(State(place).chosen, 5u);
    Golden("skill-place", 8, 400);
}

}  // namespace
}  // namespace kvtest
