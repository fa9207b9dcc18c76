// Guild invitations over the real guild client: the guest invitation's
// remaining time, who sees which buttons, pending accepts, the guest list's
// travel, and the invite field's gold check and confirmation.

#include <string>
#include <vector>

#include "GuildFixture.h"
#include "client/ItCliApi.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlView.h"
#include "engine/controls/DlgMsg.h"
#include "ui/game/guild/GuildInvite.h"

namespace kvtest {
namespace {

using loopsrv::Num;
using loopsrv::Text;

// Drives the invitation list and the invite field as live frames over the client: server messages
// go in through Recv, clicks and notifications are sent to the frames, and the results are read
// from row keys, button states and the recorded outgoing messages. A test feeds its invitations or
// guild record first and creates the frame afterwards. Creation is followed by ForgetSent, so
// later checks of sent messages see just what the test itself caused.
constexpr u32 kAgent = kGuildOwnAgent;

class GuildInviteTest : public GuildUi {
protected:
    void SetUp() override {
        GuildUi::SetUp();
        ASSERT_TRUE(Recv(328, {Num(kAgent), Num(0)}));
    }
    // The key byte fills all sixteen bytes of the guild key, which is how a test recognises the
    // guild later. The elapsed time is in minutes.
    void Invitation(u8 key, u32 kind, u32 elapsed = 0) {
        ASSERT_TRUE(Recv(295, {GuildKey(key), Text(u"Order"), Text(u"ORD"), Text(u"Aria"), Num(1), Num(elapsed), Num(kind)}));
    }
    // The record comes before the membership, and both must stand before a list is created for
    // that rank.
    void OwnGuild(u32 memberType) {
        OwnRecord();
        Join(memberType);
    }
    // Takes a fresh child id on each call, so several lists can stand under the same view within
    // one test.
    u32 List(u32 kind) {
        u32 f = 0;
        Do([&] { f = FrameCreate(View(), 0, next++, GuildInvitationListProc, kind, nullptr); });
        ForgetSent();
        return f;
    }
    // The rows are not direct children of the list: they hang in the content frame of its
    // scrolling view.
    u32 Rows(u32 list) {
        u32 rows = 0;
        Do([&] { rows = CtlViewGetContent(FrameGetChild(list, kGuildInviteListRows)); });
        return rows;
    }
    std::vector<u32> Slots(u32 list) { return Keys(Rows(list)); }
    // Sets the choice in the row group directly, without a mouse press.
    void Select(u32 list, u32 slot) {
        Do([&] { CtlFrameListGroupSet(CtlViewGetContent(FrameGetChild(list, kGuildInviteListRows)), slot); });
    }
    // The first value is visibility and the second is enablement, because a hidden button and a
    // disabled one mean different things in these tests.
    std::pair<bool, bool> State(u32 list, u32 button) {
        std::pair<bool, bool> v;
        Do([&] {
            const u32 b = FrameGetChild(list, button);
            v = {FrameIsVisible(b) != 0, FrameIsEnabled(b) != 0};
        });
        return v;
    }
    void Click(u32 frame, u32 child) {
        Do([&] { CtlBtnClick(FrameGetChild(frame, child)); });
    }
    // Sends the missing difference, so with 40 carried, Carry(500) adds 460. It can't lower the
    // gold: when the player already has enough, nothing is sent.
    void Carry(u32 gold) {
        u32 now = 0;
        Do([&] { now = ItCliGetGoldCharacter(); });
        if (gold > now) ASSERT_TRUE(Recv(324, {Num(kAgent), Num(gold - now)}));
    }
    u32 next = 7500;
};

// An invitation lasts 480 minutes, less the elapsed minutes and the whole minutes in ms: 400 and
// 59999 leave 80, while 60000 leaves 79. Oversized inputs stop at zero instead of wrapping. From
// 60 minutes up, text 519 gives hours rounded up, so 61 shows 2; below that, text 520 gives the
// minutes.
TEST_F(GuildInviteTest, AGuestInvitationsRemainingTime) {
    struct Case {
        u32 elapsed, ms, remaining, text, number;
    } cases[] = {
        {470, 0, 10, 520, 10},        {419, 0, 61, 519, 2},    {0, 0, 480, 519, 8},
        {479, 0, 1, 520, 1},          {480, 0, 0, 520, 0},     {0xFFFFFFFF, 0xFFFFFFFF, 0, 520, 0},
        {400, 59999, 80, 519, 2},     {400, 60000, 79, 519, 2}, {420, 0, 60, 519, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GuildInviteRemainingMinutes(c.elapsed, c.ms), c.remaining) << c.elapsed << " " << c.ms;
        std::u16string got, want;
        // Both texts are copied up to their terminator, so the comparison is by content and not by
        // pointer.
        Do([&] {
            const u16* g = GuildInviteRemainingText(c.remaining);
            const u16* w = TextFormat(c.text, {TextNum(1, c.number)});
            for (const u16* p = g; *p; ++p) got.push_back(char16_t(*p));
            for (const u16* p = w; *p; ++p) want.push_back(char16_t(*p));
        });
        EXPECT_EQ(got, want) << c.remaining;
    }
}

TEST_F(GuildInviteTest, TheGuestListTravelsAndNeverDeclines) {
    // With 470 of 480 minutes gone, ten remain and the invitation is still open.
    Invitation(0xC3, GUILD_INVITE_GUEST, 470);
    const u32 list = List(GUILD_INVITE_GUEST);
    ASSERT_EQ(Slots(list).size(), 1u);
    // Decline is hidden and not just disabled, which is why visibility is checked both before and
    // after a row is chosen.
    EXPECT_FALSE(State(list, kGuildInviteListDecline).first);
    Select(list, Slots(list)[0]);
    EXPECT_TRUE(State(list, kGuildInviteListAccept).second);
    EXPECT_FALSE(State(list, kGuildInviteListDecline).first);
    Click(list, kGuildInviteListAccept);
    ASSERT_EQ(Travel().size(), 1u);
    EXPECT_EQ(Travel()[0], std::vector<u8>(16, 0xC3));
    EXPECT_FALSE(WasSent(189) || WasSent(191)) << "the list itself answers nothing";
}

TEST_F(GuildInviteTest, AnAcceptPendsForTheWholeListAndDeclineStaysPossible) {
    Invitation(0xC1, GUILD_INVITE_MEMBER);
    Invitation(0xC2, GUILD_INVITE_MEMBER);
    const u32 list = List(GUILD_INVITE_MEMBER);
    const std::vector<u32> slots = Slots(list);
    ASSERT_EQ(slots.size(), 2u);
    Select(list, slots[0]);
    Click(list, kGuildInviteListAccept);
    ExpectSent(189);
    // The id is kept because the result sent further down has to name this same request.
    u32 pending = 0;
    Do([&] { pending = GuildInvitationListPending(list); });
    EXPECT_NE(pending, 0u);
    Select(list, slots[1]);
    EXPECT_FALSE(State(list, kGuildInviteListAccept).second) << "the list's accept is pending";
    EXPECT_TRUE(State(list, kGuildInviteListDecline).second) << "another row may be declined";
    Click(list, kGuildInviteListDecline);
    ExpectSent(191);
    // The accept's result ends the pending state; the accepted row goes.
    const u32 r[2] = {pending, 0};
    Notify(UI_MSG_GUILD_REQUEST_RESULT, uintptr_t(r));
    // With the pending id back at zero, the list no longer waits for an answer.
    Do([&] { EXPECT_EQ(GuildInvitationListPending(list), 0u); });
    const u32 removed[1] = {slots[0]};
    Notify(UI_MSG_GUILD_INVITE_REMOVED, uintptr_t(removed));
    // The declined row still stands, because sending 191 removes nothing by itself; a row goes
    // when its own removal notification arrives.
    EXPECT_EQ(Slots(list), std::vector<u32>{slots[1]});
}

TEST_F(GuildInviteTest, OnlyALeaderAnswersAllianceInvitations) {
    for (u32 type : {3u, 4u, 5u}) {
        // The rank is set before the list is made, so each round tests a list built for that rank.
        // The buttons are hidden for ranks 3 and 4, not disabled.
        OwnGuild(type);
        const u32 list = List(GUILD_INVITE_ALLIANCE);
        EXPECT_EQ(State(list, kGuildInviteListAccept).first, type == 5) << type;
        EXPECT_EQ(State(list, kGuildInviteListDecline).first, type == 5) << type;
    }
}

TEST_F(GuildInviteTest, TheInviteFieldChecksTheGoldAndAsks) {
    OwnGuild(5);
    u32 field = 0;
    Do([&] { field = FrameCreate(View(), 0, next++, GuildInviteEditProc, GUILD_INVITE_MEMBER, nullptr); });
    ForgetSent();
    // Typing reports a change, which enables the button.
    Do([&] {
        const u32 edit = FrameGetChild(field, kGuildInviteEditName);
        CtlEditSetText(edit, u"Dara");
        // The text is set by code, so the change notification is sent to the field by hand, as
        // from its edit child.
        const FrNotifyInfo n{edit, kGuildInviteEditName, CTL_EDIT_NOTIFY_CHANGED, 0, 0};
        FrMsgSend(FrFrameFromId(field), FrMsgChildNotify, uintptr_t(&n), 0);
        EXPECT_TRUE(FrameIsEnabled(FrameGetChild(field, kGuildInviteEditButton)));
    });
    // The short amount has to come first, since Carry can only raise the gold: 40 is too little
    // for an invitation and 500 is enough.
    Carry(40);
    Do([&] { CtlBtnClick(FrameGetChild(field, kGuildInviteEditButton)); });
    Do([&] {
        EXPECT_NE(FrameGetChild(field, kGuildInviteEditError), 0u) << "the missing gold";
        EXPECT_EQ(FrameGetChild(field, kGuildInviteEditConfirm), 0u);
    });
    EXPECT_FALSE(WasSent(188));
    Carry(500);
    Do([&] { CtlBtnClick(FrameGetChild(field, kGuildInviteEditButton)); });
    u32 box = 0;
    Do([&] {
        // A new attempt with enough gold takes the earlier error away, so the error and the
        // confirmation don't stand together.
        EXPECT_EQ(FrameGetChild(field, kGuildInviteEditError), 0u);
        box = FrameGetChild(field, kGuildInviteEditConfirm);
    });
    ASSERT_NE(box, 0u);
    EXPECT_FALSE(WasSent(188)) << "not before the confirmation";
    Do([&] {
        const FrNotifyInfo n{box, kGuildInviteEditConfirm, DLG_MSG_NOTIFY_BUTTON6, 0, 0};
        FrMsgSend(FrFrameFromId(field), FrMsgChildNotify, uintptr_t(&n), 0);
    });
    const std::vector<loopsrv::Msg> sent = AllSent(188);
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_GE(sent[0].fields.size(), 3u);
    EXPECT_EQ(sent[0].fields[1].text, u"Dara");
    EXPECT_EQ(sent[0].fields[2].num, 2u) << "a member invitation";
    // Sending empties the name and disables the button, so a further click can't repeat the
    // invitation.
    Do([&] {
        EXPECT_EQ(CtlEditGetTextLength(FrameGetChild(field, kGuildInviteEditName)), 0u);
        EXPECT_FALSE(FrameIsEnabled(FrameGetChild(field, kGuildInviteEditButton)));
    });
}

}  // namespace
}  // namespace kvtest
