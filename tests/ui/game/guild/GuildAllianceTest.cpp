// The alliance page over the real guild client: the categories by
// standing, the buttons by who leads and what is selected, confirmed
// removals, and the incoming invitations' list.

#include <string>
#include <vector>

#include "GuildFixture.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlTextMl.h"
#include "engine/controls/CtlView.h"
#include "engine/controls/DlgMsg.h"
#include "ui/game/guild/GuildAlliance.h"
#include "ui/game/guild/GuildRoster.h"

namespace kvtest {
namespace {

using loopsrv::Num;
using loopsrv::Text;

// Runs the alliance page against the real guild client, fed with server messages by number. Set-up
// stores three guild records, Alliance sets the player's member type and gives each guild a
// standing (3 for the own guild, 2 for the ally, 1 for the invited one), and Open then creates the
// page. From there a test selects a guild, presses buttons or sends further messages, and checks
// the button states, the category list and the requests that went out. The fixture keeps one page
// id, so a case that opens another page destroys the current one first.
constexpr u32 kOwn = kGuildOwnIndex, kAlly = 6, kInvited = 7;

class GuildAllianceTest : public GuildUi {
protected:
    void SetUp() override {
        GuildUi::SetUp();
        OwnRecord();
        Guild(kAlly, 0xB2, u"Ally", 50);
        Guild(kInvited, 0xC3, u"Newcomer", 50);
    }
    void Guild(u32 index, u8 key, const char16_t* name, u32 status) { GuildRecord(index, key, name, u"TAG", status); }
    // The keys repeat those of the records stored in set-up, 0xB2 for the ally and 0xC3 for the
    // newcomer. The number after the key is the standing, which later serves as the category's key
    // in the page's list. Whether the player counts as a leader comes from memberType: 5 does, 4
    // does not.
    void Alliance(u32 memberType) {
        Join(memberType);
        ASSERT_TRUE(Recv(282, {Num(kOwn), GuildKey(kGuildOwnKey), Num(3), Num(0)}));
        ASSERT_TRUE(Recv(282, {Num(kAlly), GuildKey(0xB2), Num(2), Num(0)}));
        ASSERT_TRUE(Recv(282, {Num(kInvited), GuildKey(0xC3), Num(1), Num(0)}));
    }
    // Dropping the sent messages last means that whatever the page requests while opening does not
    // count in later checks.
    void Open() {
        Do([&] { page = FrameCreate(View(), 0, 7700, GuildAllianceProc, 0, nullptr); });
        ForgetSent();
    }
    std::vector<u32> Standings() {
        u32 list = 0;
        Do([&] { list = CtlViewGetContent(FrameGetChild(page, kGuildAllianceList)); });
        return Keys(list);
    }
    void Select(u32 guild) {
        Do([&] { FrameSendMessage(page, GUILD_ALLIANCE_MSG_SELECT, guild, 0); });
    }
    // Presses a button and answers its confirmation box with the first button.
    void Confirmed(u32 button) {
        Do([&] { CtlBtnClick(FrameGetChild(page, button)); });
        u32 box = 0;
        Do([&] { box = FrameGetChild(page, kGuildAllianceConfirm); });
        ASSERT_NE(box, 0u) << button;
        Do([&] {
            // Sends the page the notification the box would send, naming the box and its child id,
            // so the page's own handler runs without a click inside the dialog.
            const FrNotifyInfo n{box, kGuildAllianceConfirm, DLG_MSG_NOTIFY_BUTTON6, 0, 0};
            FrMsgSend(FrFrameFromId(page), FrMsgChildNotify, uintptr_t(&n), 0);
        });
    }
    // The info text and invite field of the invited guilds' category.
    std::pair<std::u16string, bool> InviteCategory() {
        std::pair<std::u16string, bool> v{u"", false};
        Do([&] {
            const u32 list = CtlViewGetContent(FrameGetChild(page, kGuildAllianceList));
            const u32 c = CtlFrameListGetItem(list, GUILD_STANDING_INVITED);
            if (!c) return;
            v.second = FrameGetChild(c, kGuildCategoryInvite) != 0;
            if (const u32 t = FrameGetChild(c, kGuildCategoryInfo)) {
                TArray<char16_t> text;
                CtlTextMlGetSourceText(t, &text);
                v.first.assign(text.Ptr(), text.Count());
                while (!v.first.empty() && v.first.back() == 0) v.first.pop_back();
            }
        });
        return v;
    }
    // Yields the coded form of a text id, the same form the control returns as its source, so the
    // two compare directly.
    std::u16string Str(u32 id) {
        std::u16string s;
        Do([&] { s = TextChars(TextGet(id)); });
        return s;
    }
    // {shown, enabled} of a button; {false, false} when it does not exist.
    std::pair<bool, bool> Button(u32 id) {
        std::pair<bool, bool> v{false, false};
        Do([&] {
            if (const u32 b = FrameGetChild(page, id)) v = {FrameIsVisible(b) != 0, FrameIsEnabled(b) != 0};
        });
        return v;
    }
    u32 page = 0;
};

TEST_F(GuildAllianceTest, CategoriesStandLeadingFirst) {
    Alliance(5);
    Open();
    EXPECT_EQ(Standings(), (std::vector<u32>{3, 2, 1}));
    // The invited guild leaves the list; its emptied category stays while the player leads.
    const u32 removed[1] = {kInvited};
    // Tells the page directly, with a pointer to the guild index. The category of standing 1
    // remains because the member type is still 5; message 289 then lowers the type to 4, and the
    // category goes.
    Notify(UI_MSG_ALLIANCE_MEMBER_REMOVED, uintptr_t(removed));
    EXPECT_EQ(Standings(), (std::vector<u32>{3, 2, 1}));
    ASSERT_TRUE(Recv(289, {Num(4)}));
    EXPECT_EQ(Standings(), (std::vector<u32>{3, 2})) << "not for a player who does not lead";
}

TEST_F(GuildAllianceTest, ButtonsFollowWhoLeadsAndWhatIsSelected) {
    using B = std::pair<bool, bool>;
    // A leader removes an ally but cancels an invitation, so exactly one of those two buttons
    // shows for each of these guilds. An invited guild shows Travel without enabling it, and the
    // own leading guild does the same with Leave. With type 4 an ally offers travel alone.
    struct Case {
        u32 memberType, guild;
        B travel, remove, leave, cancel;
    } cases[] = {
        {5, kAlly, {true, true}, {true, true}, {false, false}, {false, false}},
        {5, kInvited, {true, false}, {false, false}, {false, false}, {true, true}},
        {5, kOwn, {true, true}, {false, false}, {true, false}, {false, false}},  // the leading guild cannot leave
        {4, kAlly, {true, true}, {false, false}, {false, false}, {false, false}},
    };
    for (const Case& c : cases) {
        Alliance(c.memberType);
        Open();
        Select(c.guild);
        u32 selected = 0;
        Do([&] { selected = FrameSendMessage(page, GUILD_ALLIANCE_MSG_SELECTED, 0, 0); });
        EXPECT_EQ(selected, c.guild);
        EXPECT_EQ(Button(kGuildAllianceTravel), c.travel) << c.memberType << " " << c.guild;
        EXPECT_EQ(Button(kGuildAllianceRemove), c.remove) << c.memberType << " " << c.guild;
        EXPECT_EQ(Button(kGuildAllianceLeave), c.leave) << c.memberType << " " << c.guild;
        EXPECT_EQ(Button(kGuildAllianceCancel), c.cancel) << c.memberType << " " << c.guild;
        Do([&] { FrameDestroy(page); });
    }
}

TEST_F(GuildAllianceTest, ALowStatusGuildCannotBeTravelledTo) {
    // Sent again under the same index, the record replaces the status of 50 from set-up. 39 leaves
    // the button visible but disabled, while 50 enables it in the table above.
    Guild(kAlly, 0xB2, u"Ally", 39);
    Alliance(5);
    Open();
    Select(kAlly);
    EXPECT_EQ(Button(kGuildAllianceTravel), (std::pair<bool, bool>{true, false}));
}

TEST_F(GuildAllianceTest, RemovingAGuildIsConfirmedAndPends) {
    Alliance(5);
    Open();
    Select(kAlly);
    Do([&] { CtlBtnClick(FrameGetChild(page, kGuildAllianceRemove)); });
    u32 box = 0;
    Do([&] { box = FrameGetChild(page, kGuildAllianceConfirm); });
    ASSERT_NE(box, 0u);
    // The steps of Confirmed are written out here to look between them: the click alone must open
    // the box and send nothing.
    EXPECT_FALSE(WasSent(193));
    Do([&] {
        const FrNotifyInfo n{box, kGuildAllianceConfirm, DLG_MSG_NOTIFY_BUTTON6, 0, 0};
        FrMsgSend(FrFrameFromId(page), FrMsgChildNotify, uintptr_t(&n), 0);
    });
    ExpectSent(193);
    u32 pending = 0;
    Do([&] { pending = FrameSendMessage(page, GUILD_ALLIANCE_MSG_PENDING, 0, 0); });
    EXPECT_NE(pending, 0u);
    EXPECT_FALSE(Button(kGuildAllianceRemove).second) << "disabled while the request waits";
    // The first word is the pending request's id, by which the result finds its request. The
    // fixture's listener hands this record to the request queue, and the button is enabled again
    // once the request is answered.
    const u32 r[2] = {pending, 13};
    Notify(UI_MSG_GUILD_REQUEST_RESULT, uintptr_t(r));
    EXPECT_TRUE(Button(kGuildAllianceRemove).second);
}

TEST_F(GuildAllianceTest, IncomingInvitationsGetTheirList) {
    Alliance(5);
    Open();
    Do([&] { EXPECT_EQ(FrameGetChild(page, kGuildAllianceInvites), 0u); });
    ASSERT_TRUE(Recv(295, {GuildKey(0xD4), Text(u"Other"), Text(u"OTH"), Text(u"Aria"), Num(1), Num(0), Num(0)}));
    Do([&] { EXPECT_NE(FrameGetChild(page, kGuildAllianceInvites), 0u); });
}

TEST_F(GuildAllianceTest, TabardsShowForGuildsThatHaveOneAndFollowTheirRecords) {
    Guild(kAlly, 0xB2, u"Ally", 10);  // below 20 a guild has no tabard
    Alliance(5);
    Open();
    u32 leader = 0, ally = 0;
    Do([&] {
        leader = FrameGetChild(page, kGuildAllianceTabard);
        // Two nested lists: the outer one is keyed by standing, so 2 gives the member category;
        // its rows are keyed by guild index, so kAlly gives the ally's row.
        const u32 list = CtlViewGetContent(FrameGetChild(page, kGuildAllianceList));
        const u32 members = FrameGetChild(CtlFrameListGetItem(list, 2), kGuildCategoryRows);
        ally = FrameGetChild(CtlFrameListGetItem(members, kAlly), kGuildAllyRowTabard);
    });
    ASSERT_NE(leader, 0u);
    // The ally's tabard frame exists even while hidden, which is what lets the later record show
    // it under the same frame id.
    ASSERT_NE(ally, 0u);
    auto shown = [&](u32 f) {
        bool v = false;
        Do([&] { v = FrameIsVisible(f) != 0; });
        return v;
    };
    EXPECT_TRUE(shown(leader)) << "the leading guild's";
    EXPECT_FALSE(shown(ally));
    Guild(kAlly, 0xB2, u"Ally", 50);
    EXPECT_TRUE(shown(ally)) << "the row follows its guild's record";
    OwnRecord(10);
    EXPECT_FALSE(shown(leader)) << "the page follows the leading guild's record";
}

// The invited guilds' category tells who may invite and why not, and follows
// the player's member type and the own guild's values as they change.
TEST_F(GuildAllianceTest, TheInvitedCategoryExplainsWhoMayInvite) {
    // Each of the first three cases breaks a single condition and expects its own text. 19 and 20
    // mark the boundary: a status of 19 is refused, 20 is enough.
    struct Case {
        const char* what;
        u32 memberType, status, allegiance, info;
        bool field;
    } cases[] = {
        {"not the alliance's leader", 4, 50, 1, 33164, false},
        {"a leader whose guild is below 20", 5, 19, 1, 33165, false},
        {"a leader of allegiance 4", 5, 50, 4, 33162, false},
        {"a leader who may invite", 5, 20, 1, 514, true},
    };
    for (const Case& c : cases) {
        OwnRecord(c.status);
        ASSERT_TRUE(Recv(294, {Num(kOwn), Num(c.allegiance), Num(0)}));
        Alliance(c.memberType);
        Open();
        u32 field = 0, info = 0;
        Do([&] { info = GuildAllianceInviteInfo(&field); });
        EXPECT_EQ(info, c.info) << c.what;
        EXPECT_EQ(field != 0, c.field) << c.what;
        EXPECT_EQ(InviteCategory(), std::make_pair(Str(c.info), c.field)) << c.what;
        Do([&] { FrameDestroy(page); });
    }
    // A member who becomes the leader gets the field without reopening the page.
    OwnRecord(50);
    ASSERT_TRUE(Recv(294, {Num(kOwn), Num(1), Num(0)}));
    Alliance(5);
    Open();
    // Dropping to 4 first makes the 5 a real change, with the page open throughout.
    ASSERT_TRUE(Recv(289, {Num(4)}));
    ASSERT_TRUE(Recv(289, {Num(5)}));
    EXPECT_EQ(InviteCategory(), std::make_pair(Str(514), true));
}

TEST_F(GuildAllianceTest, LeavingAndCancellingSendTheirRequests) {
    // A member guild's leader leaves the alliance; the request names no guild.
    Join(5);
    // Alliance is not used, because it makes the own guild the leading one, for which Leave is
    // disabled. Here the ally gets 3 and the own guild 2.
    ASSERT_TRUE(Recv(282, {Num(kAlly), GuildKey(0xB2), Num(3), Num(0)}));
    ASSERT_TRUE(Recv(282, {Num(kOwn), GuildKey(kGuildOwnKey), Num(2), Num(0)}));
    Open();
    Select(kOwn);
    ASSERT_EQ(Button(kGuildAllianceLeave), (std::pair<bool, bool>{true, true}));
    Confirmed(kGuildAllianceLeave);
    ExpectSent(196);
    Do([&] { FrameDestroy(page); });

    // The leader cancels the invited guild's invitation by its name.
    Alliance(5);
    Open();
    Select(kInvited);
    Confirmed(kGuildAllianceCancel);
    const std::vector<loopsrv::Msg> sent = AllSent(199);
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_GE(sent[0].fields.size(), 3u);
    EXPECT_EQ(sent[0].fields[1].num, 0u) << "kind 0: a guild";
    EXPECT_EQ(sent[0].fields[2].text, u"Newcomer");
}

TEST_F(GuildAllianceTest, TheInvitationListGoesWithTheLastInvitation) {
    Alliance(5);
    Open();
    auto has = [&] {
        bool v = false;
        Do([&] { v = FrameGetChild(page, kGuildAllianceInvites) != 0; });
        return v;
    };
    // Both invitations carry the same name and tag, so the key alone tells them apart when message
    // 296 takes one back.
    for (u8 key : {u8(0xD4), u8(0xD5)})
        ASSERT_TRUE(Recv(295, {GuildKey(key), Text(u"Other"), Text(u"OTH"), Text(u"Aria"), Num(1), Num(0), Num(0)}));
    ASSERT_TRUE(has());
    ASSERT_TRUE(Recv(296, {GuildKey(0xD4), Num(0)}));
    EXPECT_TRUE(has()) << "one invitation remains";
    ASSERT_TRUE(Recv(296, {GuildKey(0xD5), Num(0)}));
    EXPECT_FALSE(has());
    ASSERT_TRUE(Recv(295, {GuildKey(0xD6), Text(u"Third"), Text(u"THD"), Text(u"Aria"), Num(1), Num(0), Num(0)}));
    EXPECT_TRUE(has()) << "and comes back with the next";
}

}  // namespace
}  // namespace kvtest
