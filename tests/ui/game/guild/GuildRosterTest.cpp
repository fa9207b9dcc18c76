// The guild roster over the real guild client: categories by rank in their
// order, members moving with their rank, the member order, the menus by
// player and member rank, confirmed actions, double clicks and collapsed
// categories.

#include <string>
#include <vector>

#include "GuildFixture.h"
#include "engine/controls/CtlView.h"
#include "engine/controls/DlgMsg.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "ui/UiTabard.h"
#include "ui/controls/UiCtlMenu.h"
#include "ui/game/guild/GuildRoster.h"
#include "ui/game/guild/GuildWindow.h"

namespace kvtest {
namespace {

using loopsrv::Num;
using loopsrv::Text;

// Exercises the roster page on three levels: the member comparison and the menu contents as plain
// functions on entries built by hand, the page over members fed through Recv, and the member list
// by messages sent straight to its frame. On the page, categories are list items keyed by rank and
// their rows are keyed by roster slot, so the helpers walk from page to category to row and look
// names up by slot. A test joins with a rank and feeds members before opening the page, because
// the player's rank decides which categories and menus stand.
GuildRosterEntry Entry(const char16_t* name, u32 rank, u32 online, u32 seenMinutes, u32 clock = 0) {
    GuildRosterEntry e{};
    // The bound leaves the last unit at its initial zero, so a name that is too long is cut and
    // still terminated.
    for (u32 i = 0; name[i] && i + 1 < kGuCliNameUnits; ++i) e.name[i] = e.displayName[i] = name[i];
    // For the roster, kind holds the rank, thirdValue the online state and firstValue the minutes
    // since last seen, counted back from updateTime in milliseconds.
    e.kind = rank;
    e.thirdValue = online;
    e.firstValue = seenMinutes;
    e.updateTime = clock;
    return e;
}

class GuildRosterTest : public GuildUi {
protected:
    // Only the guild record is set here. Each test joins by itself, since the rank is what it
    // varies.
    void SetUp() override {
        GuildUi::SetUp();
        OwnRecord();
    }
    // Feeding a name that is already in the roster updates that member, which is how tests change
    // a rank or an online state.
    void Member(const char16_t* name, u32 rank, u32 online, u32 seen = 0) {
        ASSERT_TRUE(Recv(299, {Text(name), Text(name), Text(u""), Text(u""), Num(0), Num(seen), Num(0), Num(online),
                               Num(rank)}));
    }
    // The child id is fixed, so a test that opens the page twice destroys the first one in
    // between.
    void Open() {
        Do([&] { page = FrameCreate(View(), 0, 7600, GuildRosterProc, 0, nullptr); });
        ForgetSent();
    }
    u32 Categories() {
        u32 c = 0;
        Do([&] { c = CtlViewGetContent(FrameGetChild(page, kGuildRosterMembers)); });
        return c;
    }
    // Gives zero when no category stands for the rank. Categories enters Do itself, so the two
    // calls nest here.
    u32 Category(u32 rank) {
        u32 c = 0;
        Do([&] { c = CtlFrameListGetItem(Categories(), rank); });
        return c;
    }
    // Names come in display order. A row whose slot has no roster entry yields a question mark
    // instead of being dropped, so a stale row makes the comparison fail.
    std::vector<std::u16string> Names(u32 rank) {
        std::vector<std::u16string> out;
        const u32 c = Category(rank);
        if (!c) return out;
        u32 rows = 0;
        Do([&] { rows = FrameGetChild(c, kGuildCategoryRows); });
        for (u32 slot : Keys(rows)) {
            Do([&] {
                const GuildRosterEntry* e = GuCliGetRosterEntry(slot);
                out.push_back(e ? e->displayName : u"?");
            });
        }
        return out;
    }
    // Returns the row's frame, not its slot. Only categories 1 to 5 are searched, so a member the
    // client knows but the page doesn't show gives zero.
    u32 Row(const char16_t* name) {
        u32 found = 0;
        for (u32 rank = 1; rank <= 5; ++rank) {
            const u32 c = Category(rank);
            if (!c) continue;
            u32 rows = 0;
            Do([&] { rows = FrameGetChild(c, kGuildCategoryRows); });
            for (u32 slot : Keys(rows))
                Do([&] {
                    const GuildRosterEntry* e = GuCliGetRosterEntry(slot);
                    if (e && std::u16string(e->displayName) == name) found = CtlFrameListGetItem(rows, slot);
                });
        }
        return found;
    }
    u32 page = 0;
};

TEST_F(GuildRosterTest, CategoriesStandByRankAndMembersFollowTheirRank) {
    Join(5);
    for (auto [name, rank] : std::vector<std::pair<const char16_t*, u32>>{
             {u"Lead", 5}, {u"Offi", 4}, {u"Memb", 3}, {u"Mema", 3}, {u"Gues", 2}, {u"Invi", 1}})
        Member(name, rank, 0);
    Open();
    // The order isn't numeric: invited members, rank 1, stand above guests, rank 2.
    EXPECT_EQ(Keys(Categories()), (std::vector<u32>{5, 4, 3, 1, 2}));
    // Memb was fed before Mema, so this shows sorting by name and not by arrival.
    EXPECT_EQ(Names(3), (std::vector<std::u16string>{u"Mema", u"Memb"}));
    // The same name with a new rank has to move the row, not add a second one.
    Member(u"Offi", 3, 0);
    EXPECT_EQ(Category(4), 0u) << "the emptied officers' category goes";
    EXPECT_EQ(Names(3), (std::vector<std::u16string>{u"Mema", u"Memb", u"Offi"}));
    ASSERT_TRUE(Recv(300, {Text(u"Gues")}));
    EXPECT_NE(Category(2), 0u) << "the guest category stays while the player may invite";
    Do([&] { EXPECT_EQ(FrameGetChild(Row(u"Invi"), kGuildMemberStatus), 0u) << "invited rows show no status"; });
    // Ranks no category lists are not shown.
    Member(u"Odd", 7, 1);
    EXPECT_EQ(Row(u"Odd"), 0u);
}

TEST_F(GuildRosterTest, TheMemberOrder) {
    // Ten hours in milliseconds, far enough from zero that times of 5 and 120 minutes ago are
    // distinct.
    const u32 now = 10 * 60 * 60 * 1000;
    struct Case {
        GuildRosterEntry a, b;
        // One when a belongs after b, otherwise zero. Online comes first, then the more recently
        // seen, then the name; offline with zero minutes counts as never seen and goes last.
        // Online values 1 and 2 rank alike, so Abe and Bea are decided by name.
        u32 after;
    } cases[] = {
        {Entry(u"Zed", 3, 1, 0), Entry(u"Abe", 3, 0, 5, now), 0},          // online first
        {Entry(u"Abe", 3, 0, 120, now), Entry(u"Zed", 3, 0, 5, now), 1},  // seen earlier goes after
        {Entry(u"Abe", 3, 0, 0), Entry(u"Zed", 3, 0, 5, now), 1},         // no last-seen value last
        {Entry(u"Zed", 3, 0, 5, now), Entry(u"Abe", 3, 0, 0), 0},
        {Entry(u"Bea", 3, 0, 5, now), Entry(u"Abe", 3, 0, 5, now), 1},    // then by name
        {Entry(u"Abe", 3, 1, 0), Entry(u"Bea", 3, 2, 0), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GuildMemberCompare(c.a, c.b, now), c.after) << std::string(c.a.displayName, c.a.displayName + 3);
    // Seconds since last seen saturate instead of wrapping.
    EXPECT_EQ(GuildMemberSecondsSinceSeen(Entry(u"A", 3, 0, 0xFFFFFFFF, 0), 0), 0xFFFFFFFFu);
    // Two minutes are 120 seconds. The clock runs from 0xFFFFF000 past its wrap to 0x1000, which
    // is 0x2000 or 8192 milliseconds, so 8 whole seconds are added.
    EXPECT_EQ(GuildMemberSecondsSinceSeen(Entry(u"A", 3, 0, 2, 0xFFFFF000), 0x1000), 120u + 8u);
}

TEST_F(GuildRosterTest, MenusByPlayerAndMemberRank) {
    struct Case {
        u32 type, rank, online;
        // The order counts as well as the content. Value 19 appears just for online members, and
        // an officer gets nothing for another officer while a leader does.
        std::vector<u32> values;
    } cases[] = {
        {3, 3, 0, {}},
        {3, 3, 1, {19}},
        {4, 1, 0, {18}},
        {4, 2, 0, {11}},
        {4, 3, 0, {16, 13}},
        {4, 4, 0, {}},
        {5, 4, 1, {19, 13, 2, 1}},
        {5, 3, 0, {16, 13, 2}},
        {5, 2, 0, {11}},
    };
    for (const Case& c : cases) {
        // The player's own rank comes from the client and not from the entry, so it is set anew
        // for each case. The entry itself needn't be in the roster.
        Join(c.type);
        const GuildRosterEntry e = Entry(u"Other", c.rank, c.online, 0);
        std::vector<u32> values;
        Do([&] {
            for (const GuildMenuEntry& m : GuildMemberMenu(e)) values.push_back(m.value);
        });
        EXPECT_EQ(values, c.values) << c.type << " " << c.rank << " " << c.online;
    }
}

TEST_F(GuildRosterTest, AChosenActionIsConfirmedThenSent) {
    Join(5);
    Member(u"Memb", 3, 0);
    Open();
    const u32 row = Row(u"Memb");
    ASSERT_NE(row, 0u);
    // The child is looked up on each call, because the confirmation box exists only after an
    // action has been picked.
    auto notify = [&](u32 child, u32 code, uintptr_t w) {
        Do([&] {
            const FrNotifyInfo n{FrameGetChild(row, child), child, code, w, 0};
            FrMsgSend(FrFrameFromId(row), FrMsgChildNotify, uintptr_t(&n), 0);
        });
    };
    notify(kGuildMemberMenu, UI_DROP_MENU_NOTIFY_PICKED, GUILD_REQ_KICK_MEMBER);
    Do([&] { EXPECT_NE(FrameGetChild(row, kGuildMemberConfirm), 0u); });
    EXPECT_FALSE(WasSent(194)) << "not before the confirmation";
    notify(kGuildMemberConfirm, DLG_MSG_NOTIFY_BUTTON4, 0);
    EXPECT_FALSE(WasSent(194)) << "cancelled";
    // Picking again after the cancel shows that the row can ask a second time; button 6 confirms
    // where button 4 cancelled.
    notify(kGuildMemberMenu, UI_DROP_MENU_NOTIFY_PICKED, GUILD_REQ_KICK_MEMBER);
    notify(kGuildMemberConfirm, DLG_MSG_NOTIFY_BUTTON6, 0);
    const std::vector<loopsrv::Msg> sent = AllSent(194);
    // Exactly one message proves that the cancelled request wasn't kept and sent along.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].fields[1].text, u"Memb");
}

TEST_F(GuildRosterTest, ADoubleClickWhispersOnlyToOnlineMembers) {
    Join(3);
    Member(u"Away", 3, 0);
    Member(u"Here", 3, 1);
    Open();
    for (const char16_t* name : {u"Away", u"Here"}) {
        const u32 row = Row(name);
        ASSERT_NE(row, 0u);
        // Both rows get the same press, so the online state alone explains the single whisper.
        const FrMouseMsg press{0, 1, 5, 5, 1, 1, 0};
        Do([&] { FrMsgSend(FrFrameFromId(row), FrMsgMouseDown, uintptr_t(&press), 0); });
    }
    EXPECT_EQ(Whispers(), std::vector<std::u16string>{u"Here"});
}

TEST_F(GuildRosterTest, ACollapsedCategoryStaysCollapsed) {
    Join(3);
    Member(u"Memb", 3, 0);
    Open();
    const u32 c = Category(3);
    Do([&] {
        const FrNotifyInfo n{FrameGetChild(c, kGuildCategoryHeader), kGuildCategoryHeader, UI_GROUP_NOTIFY_OPEN, 0, 0};
        FrMsgSend(FrFrameFromId(c), FrMsgChildNotify, uintptr_t(&n), 0);
        EXPECT_FALSE(FrameIsVisible(FrameGetChild(c, kGuildCategoryRows)));
        // With the page gone, the collapsed state can survive only outside it, in the guild
        // context, where bit 3 stands for rank 3.
        FrameDestroy(page);
    });
    Open();
    Do([&] {
        EXPECT_FALSE(FrameIsVisible(FrameGetChild(Category(3), kGuildCategoryRows))) << "reopened, still collapsed";
        EXPECT_NE(GuildContextGet()->memberCollapsed & (1u << 3), 0u);
    });
}

TEST_F(GuildRosterTest, TheMemberListAnswersItsMessages) {
    Join(4);
    Member(u"Lead", 5, 0);
    Member(u"Memb", 3, 1);
    Member(u"Gues", 2, 0);
    Open();
    u32 list = 0;
    Do([&] { list = FrameGetChild(page, kGuildRosterMembers); });
    // The result starts at zero, so a message that writes no answer reads as zero.
    auto send = [&](u32 code, uintptr_t w) {
        u32 out = 0;
        Do([&] { FrameSendMessage(list, code, w, uintptr_t(&out)); });
        return out;
    };
    // Zero stands for no selection in that category.
    auto selected = [&](u32 rank) {
        u32 key = 0;
        Do([&] {
            if (!CtlFrameListGroupGet(FrameGetChild(Category(rank), kGuildCategoryRows), &key)) key = 0;
        });
        return key;
    };
    // The officer may invite: the invited and guest categories stand, even empty.
    EXPECT_EQ(Keys(Categories()), (std::vector<u32>{5, 3, 1, 2}));
    const u32 lead = send(GUILD_MEMBERS_MSG_SELECT_FIRST, 0);
    u32 leadKey = 0;
    // A row's child id is its roster slot, the same key the selection uses.
    Do([&] { leadKey = FrameGetChildId(Row(u"Lead")); });
    EXPECT_EQ(lead, leadKey) << "the first member of the first category";
    EXPECT_EQ(selected(5), leadKey);
    // Removing the selected member clears the selection and its emptied category.
    GuildRosterEntry gone{};
    // The slot alone identifies the member to remove; the other fields stay zero. The message goes
    // to the list only, so the category empties without word from the server.
    gone.slot = leadKey;
    send(GUILD_MEMBERS_MSG_REMOVE, uintptr_t(&gone));
    EXPECT_EQ(Category(5), 0u);
    u32 membKey = 0;
    Do([&] { membKey = FrameGetChildId(Row(u"Memb")); });
    EXPECT_EQ(send(GUILD_MEMBERS_MSG_SELECT_FIRST, 0), membKey);
    // A member who may no longer invite loses the empty invited category only.
    send(GUILD_MEMBERS_MSG_MAY_INVITE, 0);
    EXPECT_EQ(Keys(Categories()), (std::vector<u32>{3, 2}));
    send(GUILD_MEMBERS_MSG_MAY_INVITE, 1);
    // The invited category returns to its place before the guests, not to the end.
    EXPECT_EQ(Keys(Categories()), (std::vector<u32>{3, 1, 2}));
    // A collapsed category is skipped when the first member is selected.
    Do([&] { CtlFrameListShowItem(Categories(), 3, 0); });
    u32 guesKey = 0;
    Do([&] { guesKey = FrameGetChildId(Row(u"Gues")); });
    // Rank 3 is hidden and rank 1 is empty, so the guest is the first member that can be selected.
    EXPECT_EQ(send(GUILD_MEMBERS_MSG_SELECT_FIRST, 0), guesKey);
    send(GUILD_MEMBERS_MSG_CLEAR, 0);
    // Clearing also takes the empty invited category, although the player may still invite.
    EXPECT_TRUE(Keys(Categories()).empty());
    EXPECT_EQ(send(GUILD_MEMBERS_MSG_SELECT_FIRST, 0), 0u);
}

TEST_F(GuildRosterTest, ARowShowsTheOnlineStateAndTheLastMemberLeavingTakesTheCategory) {
    Join(5);
    Member(u"Memb", 3, 1);
    Open();
    ASSERT_NE(Category(3), 0u);
    Do([&] { EXPECT_EQ(FrameSendMessage(Row(u"Memb"), GUILD_MEMBER_MSG_ONLINE, 0, 0), 1u); });
    Member(u"Memb", 3, 0);
    // The row is looked up again after the update, so the check holds whether the row was changed
    // or rebuilt.
    Do([&] { EXPECT_EQ(FrameSendMessage(Row(u"Memb"), GUILD_MEMBER_MSG_ONLINE, 0, 0), 0u) << "shown offline"; });
    // The member leaves: the category goes.
    ASSERT_TRUE(Recv(300, {Text(u"Memb")}));
    // Unlike the invited and guest categories, this one isn't kept for a player who may invite.
    EXPECT_EQ(Category(3), 0u);
}

TEST_F(GuildRosterTest, TheMenuButtonHasTheMemberMenuLook) {
    Join(5);
    Member(u"Memb", 3, 0);
    Open();
    Do([&] {
        const u32 menu = FrameGetChild(Row(u"Memb"), kGuildMemberMenu);
        u32 button = 0;
        FrameSendMessage(menu, UI_DROP_MENU_MSG_GET_BUTTON, 0, uintptr_t(&button));
        ASSERT_NE(button, 0u);
        EXPECT_TRUE(FrameHasHandler(button, GuildMemberMenuLookProc));
        // The button is offered far more room than it needs, so 32 by 16 is its own size and not
        // the space it was given.
        const FrSizeF size = FrameMeasure(button, {200, 200});
        EXPECT_EQ(size.w, 32);
        EXPECT_EQ(size.h, 16);
    });
}

}  // namespace
}  // namespace kvtest
