// The help guide on the running client: the history of recent maps and
// skills with its limits, the map type texts, the search box's addresses,
// the recent-skills group's cap, groups that come and go with their links,
// and the open states that outlive the window.

#include "../../GameUi.h"

#include "client/CharMsg.h"
#include "client/CliUiMsg.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlView.h"
#include "frames/FrMsg.h"
#include "net/LogCapture.h"
#include "net/gc/GcReq.h"
#include "platform/system/OsUrl.h"
#include "text/TextEncode.h"
#include "ui/UiCtlWebLink.h"
#include "ui/UiMsg.h"
#include "ui/controls/UiCtlMenu.h"
#include "ui/game/windows/GmHelpGuide.h"
#include "ui/world/GmViewWindows.h"

namespace kvtest {
namespace {

// kOwn is handed to EnterWorld; kRowHelp is the registry row that Open and Close pass to
// GmViewWindowShow.
constexpr u32 kOwn = 40, kRowHelp = 16;

// These are globals because RecorderProc is a plain function without a pointer to the test. They
// outlive each fixture, so SetUp clears them.
std::vector<std::string> s_opened;
u32 s_mapsChanged = 0, s_skillsChanged = 0;
// Stands under the view as a listener: it registers for the three notifications when it attaches,
// records them, and still passes every message on to FrameDefProc.
u32 RecorderProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgAttach)
        for (u32 code : {UI_MSG_OPEN_URL, UI_MSG_HELP_GUIDE_MAPS_CHANGED, UI_MSG_HELP_GUIDE_SKILLS_CHANGED})
            FrameRegisterNotify(info->frameId, code);
    // The address is copied into a string, so the record does not depend on the sender's buffer. A
    // message without an address is not counted.
    if (info->code == UI_MSG_OPEN_URL && w) s_opened.emplace_back(reinterpret_cast<const char*>(w));
    if (info->code == UI_MSG_HELP_GUIDE_MAPS_CHANGED) ++s_mapsChanged;
    if (info->code == UI_MSG_HELP_GUIDE_SKILLS_CHANGED) ++s_skillsChanged;
    return FrameDefProc(info, w, l);
}

// The helpers make their game calls inside Do and hand results out through locals captured by
// reference.
class GmHelpGuideTest : public GameUi {
protected:
    // The recorder needs the view as its parent, so the view is checked first. The history is
    // reset before the recorder exists, which keeps entries of an earlier test out of the counts.
    void SetUp() override {
        GameUi::SetUp();
        EnterWorld(12, 0, kOwn);
        ASSERT_NE(View(), 0u);
        s_opened.clear();
        s_mapsChanged = s_skillsChanged = 0;
        Do([&] {
            GmHelpGuideContextReset();
            FrameCreate(View(), 0, 779, RecorderProc, 0, nullptr);
        });
    }
    void Map(u32 map, u32 instance = 0) {
        Do([&] { GmHelpGuideMapEntered(map, instance); });
    }
    void Skill(u32 skill) {
        Do([&] { GmHelpGuideNoteSkill(skill); });
    }
    // Newest first, map ids only: the instance is dropped, so one map noted under two instances
    // shows up here as the same number twice.
    std::vector<u32> Maps() {
        std::vector<u32> out;
        Do([&] {
            for (const GmHelpRecentMap& m : GmHelpGuideRecentMaps()) out.push_back(m.map);
        });
        return out;
    }
    // Returns the window's frame, or 0 when none carries the name; the Run lets the window settle
    // before the search.
    u32 Open() {
        Do([&] { GmViewWindowShow(View(), kRowHelp, 1, 0); });
        Run(32);
        return Find(u"HelpGuide");
    }
    void Close() {
        Do([&] { GmViewWindowShow(View(), kRowHelp, 0, 0); });
        Run(16);
    }
    // The group of a kind in the groups' list (0 for the fixed pages' list).
    u32 Group(u32 kind) {
        // One key counter: the fixed pages take 0, then kinds 0, 4, 3, 2, 1.
        constexpr u32 kKeyOf[5] = {1, 5, 4, 3, 2};
        u32 out = 0;
        Do([&] {
            const u32 content = CtlViewGetContent(FrameGetChild(Find(u"HelpGuide"), kGmHelpView));
            const u32 list = FrameGetChild(content, kind == kGmHelpFixed ? kGmHelpFixedList : kGmHelpGroupList);
            // The list is keyed by creation order, not by kind: kind 1 sits under key 5 and kind 4
            // under key 2. A kind other than kGmHelpFixed must be below 5, the table's length.
            out = CtlFrameListGetItem(list, kind == kGmHelpFixed ? 0 : kKeyOf[kind]);
        });
        return out;
    }
    // Counts what the player sees: the walk goes from the first child to its next siblings until
    // 0, and hidden links add nothing.
    u32 Links(u32 kind) {
        u32 n = 0;
        const u32 g = Group(kind);
        Do([&] {
            const u32 list = FrameGetChild(g, kGmHelpGroupEntries);
            for (u32 c = list ? FrameGetRelative(list, FR_REL_FIRST_SIBLING, 0) : 0; c;
                 c = FrameGetRelative(list, FR_REL_NEXT_SIBLING, c))
                n += FrameIsVisible(c) ? 1 : 0;
        });
        return n;
    }
    // False both for a group that does not exist and for one that exists but is hidden.
    bool Shown(u32 kind) {
        bool shown = false;
        const u32 g = Group(kind);
        Do([&] { shown = g && FrameIsVisible(g); });
        return shown;
    }
};

TEST_F(GmHelpGuideTest, RecentMapsKeepTheNewestFiveWithoutRepeats) {
    Map(1);
    // The first Map(1) counts as a change itself, so the counter restarts here to measure the
    // repeat alone.
    s_mapsChanged = 0;
    Map(1);
    EXPECT_EQ(s_mapsChanged, 0u) << "the newest again changes nothing";
    for (u32 m : {2, 3, 4, 5}) Map(m);
    EXPECT_EQ(Maps(), (std::vector<u32>{5, 4, 3, 2, 1}));
    Map(3);
    EXPECT_EQ(Maps(), (std::vector<u32>{3, 5, 4, 2, 1})) << "a known map moves to the front";
    Map(6);
    EXPECT_EQ(Maps(), (std::vector<u32>{6, 3, 5, 4, 2})) << "a sixth drops the oldest";
    Map(6, 1);
    EXPECT_EQ(Maps(), (std::vector<u32>{6, 6, 3, 5, 4})) << "another instance type is another entry";
    // Counted since the restart: four for maps 2 to 5, one for moving 3 to the front, one for 6,
    // and one for 6 with instance 1. The repeated 1 adds none.
    EXPECT_EQ(s_mapsChanged, 7u);

    for (u32 s = 1; s <= 20; ++s) Skill(s);
    std::vector<u32> skills;
    Do([&] { skills = GmHelpGuideRecentSkills(); });
    // Skills 20 down to 3 remain, so the cap is 18 and skills 1 and 2 have dropped out. Stopping
    // on a wrong size also keeps front and back off an empty vector.
    ASSERT_EQ(skills.size(), kGmHelpRecentSkills);
    EXPECT_EQ(skills.front(), 20u);
    EXPECT_EQ(skills.back(), 3u);
    // A new skill notifies even when the list is full and an older one has to leave.
    EXPECT_EQ(s_skillsChanged, 20u);
}

// Values from outside the tables are logged and leave the history alone.
TEST_F(GmHelpGuideTest, MapsAndSkillsPastTheirTablesAreIgnored) {
    LogCapture log;
    Map(877);
    Skill(3410);
    Skill(0xFFFFFFFF);
    EXPECT_TRUE(Maps().empty());
    Do([&] { EXPECT_TRUE(GmHelpGuideRecentSkills().empty()); });
    EXPECT_EQ(log.Count("GmHelpGuide: map 877 not noted"), 1u);
    // One line for the map and one for each of the two skills.
    EXPECT_EQ(log.Count("not noted"), 3u);
    EXPECT_EQ(s_mapsChanged + s_skillsChanged, 0u);
}

// Needs no running client, because the text id follows from the arguments alone.
TEST(GmHelpGuideTypes, MapTypeTextsByInstanceTypeWithText3WhereNone) {
    struct Case {
        u32 type, instance, text;
    };
    // The instance can decide the text: type 0 gives 70143 with instance 1 and 70144 with instance
    // 0. The last case expects text 3 too, but the log is not captured yet, so only its result is
    // checked.
    for (const Case& c : {Case{0, 1, 70143}, Case{0, 0, 70144}, Case{1, 1, 70150}, Case{12, 0, 70151}, Case{2, 1, 70145},
                          Case{4, 0, 70147}, Case{7, 1, 70148}, Case{9, 0, 70149}, Case{15, 0, 70142}, Case{16, 1, 70140},
                          Case{18, 1, 71286}, Case{19, 0, 77604}, Case{20, 1, 3}}) {
        EXPECT_EQ(GmHelpGuideMapTypeText(c.type, c.instance, 1), c.text) << c.type << "/" << c.instance;
    }
    LogCapture log;
    struct None {
        u32 type, instance;
    };
    // A type with a text for one instance can lack it for the other: type 2 has 70145 with
    // instance 1 and nothing with 0. Each of the five cases must log once, with the 7 passed here
    // as the mission id.
    for (const None& c : {None{2, 0}, None{4, 1}, None{14, 0}, None{21, 1}, None{0, 2}}) {
        EXPECT_EQ(GmHelpGuideMapTypeText(c.type, c.instance, 7), 3u) << c.type << "/" << c.instance;
    }
    EXPECT_EQ(log.Count("There's no type string for missionId 7 and missionMap"), 5u);
}

TEST_F(GmHelpGuideTest, TheSearchOpensPage20OrTheWikiSearch) {
    const u32 w = Open();
    ASSERT_NE(w, 0u);
    const u32 edit = [&] {
        u32 e = 0;
        Do([&] { e = FrameGetChild(w, kGmHelpSearchEdit); });
        return e;
    }();
    // Enter on the still empty box asks for page 20; the second Enter, after text is set, asks for
    // the wiki search. Their order fixes the indexes checked below.
    Do([&] { FrameNotifyParent(edit, CTL_EDIT_NOTIFY_ENTER, 0, 0); });
    Run(16);
    Do([&] {
        CtlEditSetText(edit, u"Healing Breeze");
        FrameNotifyParent(edit, CTL_EDIT_NOTIFY_ENTER, 0, 0);
    });
    Run(16);
    ASSERT_EQ(s_opened.size(), 2u);
    char page20[256];
    Do([&] { OsUrlBuild(20, sizeof page20, page20); });
    EXPECT_EQ(s_opened[0], page20);
    // Only the first word is compared, which leaves open how the space is encoded.
    EXPECT_NE(s_opened[1].find("search=Healing"), std::string::npos) << s_opened[1];
}

// Recent skills show at most ten; the recent maps' group goes when its
// links go and comes back with the next one.
TEST_F(GmHelpGuideTest, GroupsFollowTheirLinks) {
    // Fourteen skills fit in the history of 18, so it is the group's own limit that cuts the links
    // to ten.
    for (u32 s = 1; s <= 14; ++s) Skill(s);
    Open();
    EXPECT_EQ(Links(kGmHelpSkills), kGmHelpShownSkills);
    EXPECT_EQ(Links(kGmHelpFixed), 4u);
    Map(1);
    EXPECT_EQ(Links(kGmHelpMaps), 1u);
    EXPECT_TRUE(Shown(kGmHelpMaps));
    // The reset empties the history, and the broadcast sent by hand makes the open window read it
    // again.
    Do([&] {
        GmHelpGuideContextReset();
        FrameBroadcast(UI_MSG_HELP_GUIDE_MAPS_CHANGED, 0, 0);
    });
    Run(16);
    EXPECT_FALSE(Shown(kGmHelpMaps));
    Map(2);
    Run(16);
    EXPECT_TRUE(Shown(kGmHelpMaps));
}

// A map's link names the map and its type, both coded texts of the content.
TEST_F(GmHelpGuideTest, AMapLinkReadsTheMapsNameAndItsType) {
    Open();
    Map(0);
    Run(64);
    const u32 g = Group(kGmHelpMaps);
    std::u16string label;
    Do([&] {
        const u32 list = FrameGetChild(g, kGmHelpGroupEntries);
        const u32 link = list ? FrameGetRelative(list, FR_REL_FIRST_SIBLING, 0) : 0;
        // A failed ASSERT leaves only this lambda, not the test; the label then stays empty and
        // the two EXPECT_TRUE checks below fail as well.
        ASSERT_NE(link, 0u);
        FrameSendMessage(link, UI_WEBLINK_MSG_GET_LABEL, uintptr_t(&label), 0);
    });
    // The test's texts stay coded: the map's name and its type must nest as
    // coded strings (tags 10 and 11), which the text layer decodes; as plain
    // text (7 and 8) their words showed as "( )".
    const auto has = [&](char16_t w) { return label.find(w) != std::u16string::npos; };
    // A tag appears in the text as one unit, 0x100 plus its number: 0x10A and 0x10B for the coded
    // pair, 0x107 and 0x108 for the plain pair.
    EXPECT_TRUE(has(char16_t(0x100 + kTextTagCodedFirst)));
    EXPECT_TRUE(has(char16_t(0x100 + kTextTagCodedFirst + 1)));
    EXPECT_FALSE(has(char16_t(0x100 + kTextTagStrFirst)));
    EXPECT_FALSE(has(char16_t(0x100 + kTextTagStrFirst + 1)));
}

TEST_F(GmHelpGuideTest, AClosedGroupStaysClosedWhenTheWindowReopens) {
    // Noted before the window opens, so the maps group has a link and its header can be found.
    Map(1);
    Open();
    const u32 header = [&] {
        u32 h = 0;
        const u32 g = Group(kGmHelpMaps);
        Do([&] { h = FrameGetChild(g, kGmHelpGroupHeader); });
        return h;
    }();
    ASSERT_NE(header, 0u);
    EXPECT_TRUE(GmHelpGuideGroupIsOpen(kGmHelpMaps));
    // The first argument is the new state: 0 closes the group, 1 opens it.
    Do([&] { FrameNotifyParent(header, UI_GROUP_NOTIFY_OPEN, 0, 0); });
    Run(16);
    Close();
    Open();
    EXPECT_FALSE(GmHelpGuideGroupIsOpen(kGmHelpMaps));
    // Looked up afresh, since the header found earlier belongs to the window before it was closed.
    const u32 g = Group(kGmHelpMaps);
    Do([&] { EXPECT_FALSE(FrameIsVisible(FrameGetChild(g, kGmHelpGroupEntries))); });
    // Puts the group back to open, because its state is kept outside the window.
    Do([&] { FrameNotifyParent(FrameGetChild(g, kGmHelpGroupHeader), UI_GROUP_NOTIFY_OPEN, 1, 0); });
}

}  // namespace
}  // namespace kvtest

namespace kvtest {
namespace {

// Every code the friends window, the dialog window and the help guide
// listen to, fed without a record and with a zeroed one (unknown agents,
// records and kinds, no texts): nothing ends and every window stays.
TEST_F(GmHelpGuideTest, TheirCodesStandHostilePayloads) {
    Open();
    Do([&] { GmViewWindowShow(View(), 13, 1, 0); });
    Run(16);
    Do([&] {
        // The friends window shows its body only after the login event, so without it the friend
        // codes would not reach the list.
        const u32 flag = 1;
        const FrPostedMsg m{kGcEventLoginState, 0, 4, &flag};
        FrMsgBroadcast(FrMsgPosted, uintptr_t(&m), 0);
    });
    Run(16);
    // The dialog window refuses a text that is not coded, so a real game text is copied out. The
    // dialog record only points at it, so the string must outlive the Notify.
    const std::u16string coded = [&] {
        std::u16string s;
        Do([&] { s = TextChars(TextGet(8)); });
        return s;
    }();
    const CharMsgDialog dialog{1, 0x7FFFFF, coded.c_str()};
    Notify(UI_MSG_DIALOG_OPEN, uintptr_t(&dialog));
    Run(32);
    ASSERT_NE(Find(u"NPCInteract"), 0u);
    // Large and aligned enough to be read as any of the records below, with every pointer in it
    // null.
    alignas(8) static const u8 zeros[256] = {};
    const u32 hugeAgent[4] = {0xFFFFFF, 0xFFFFFFFF, 3410, 0xFFFFFFFF};
    for (u32 code : {UI_MSG_FRIEND_ADDED, UI_MSG_FRIEND_ERROR, UI_MSG_FRIEND_REMOVED, UI_MSG_FRIEND_CHANGED,
                     UI_MSG_DIALOG_TEXT, UI_MSG_URL_DECLINED, UI_MSG_URL_OPENED, UI_MSG_PROFESSION_CHANGED,
                     UI_MSG_SKILLBAR_CHANGED, UI_MSG_ALLIANCE_MEMBER_ADDED, UI_MSG_ALLIANCE_MEMBER_REMOVED,
                     UI_MSG_ALLIANCE_CLEARED, UI_MSG_GUILD_UPDATED, UI_MSG_GUILD_CLEARED, UI_MSG_GUILD_DATA_READY,
                     UI_MSG_GUILD_INVITE_ADDED, UI_MSG_GUILD_INVITE_REMOVED, UI_MSG_QUEST_SET, UI_MSG_QUEST_REMOVED,
                     UI_MSG_LOG_ENTRY_ADDED, UI_MSG_HELP_GUIDE_MAPS_CHANGED, UI_MSG_HELP_GUIDE_SKILLS_CHANGED}) {
        // These three codes skip the empty call and get only the zeroed record in this loop.
        if (code != UI_MSG_FRIEND_REMOVED && code != UI_MSG_URL_DECLINED && code != UI_MSG_URL_OPENED)
            Notify(code, 0);
        Notify(code, uintptr_t(zeros));
        if (code == UI_MSG_PROFESSION_CHANGED || code == UI_MSG_SKILLBAR_CHANGED) Notify(code, uintptr_t(hugeAgent));
        Run(16);
    }
    // This code carries a bare number where others carry a record, so it gets the largest 32-bit
    // value.
    Notify(UI_MSG_FRIEND_REMOVED, 0xFFFFFFFF);
    Run(16);
    EXPECT_NE(Find(u"HelpGuide"), 0u);
    EXPECT_NE(Find(u"Friends"), 0u);
    EXPECT_NE(Find(u"NPCInteract"), 0u);
}

}  // namespace
}  // namespace kvtest
