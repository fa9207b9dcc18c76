// Guild invitations over the real guild client: the guest invitation's
// remaining time, who sees which buttons, pending accepts, the guest list's
// travel, and the invite field's gold check and confirmation.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../GameUi.h"
#include "client/GuCliApi.h"
#include "client/ItCliApi.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlView.h"
#include "engine/controls/DlgMsg.h"
#include "frames/FrMsg.h"
#include "ui/UiMsg.h"
#include "ui/UiRoot.h"
#include "ui/game/guild/GuildInvite.h"
#include "ui/game/guild/GuildTransaction.h"

namespace kvtest {
namespace {

using loopsrv::Num;
using loopsrv::Text;

constexpr u32 kAgent = 40;
std::vector<std::vector<u8>> s_travel;

loopsrv::Field Key(u8 b) { return loopsrv::Bytes(std::vector<u8>(16, b)); }

u32 ListenerProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == UI_MSG_GUILD_REQUEST_RESULT) {
        GuildTransactionOnResult(reinterpret_cast<const u32*>(w));
        return 0;
    }
    if (info->code == UI_MSG_TRAVEL_KEY) {
        const auto* key = reinterpret_cast<const u8*>(w);
        s_travel.emplace_back(key, key + 16);
        return 0;
    }
    return FrameDefProc(info, w, l);
}

class GuildInviteTest : public GameUi {
protected:
    void SetUp() override {
        GameUi::SetUp();
        s_travel.clear();
        // Before the world view, so that it hears a travel before the view acts on it.
        Do([] {
            const u32 f = FrameCreate(UiRootGet(), 0, 302, ListenerProc, 0, nullptr);
            FrameRegisterNotify(f, UI_MSG_GUILD_REQUEST_RESULT);
            FrameRegisterNotify(f, UI_MSG_TRAVEL_KEY);
            GuildTransactionCreate();
        });
        EnterWorld(12, 0, kAgent);
        ASSERT_TRUE(Recv(328, {Num(kAgent), Num(0)}));
    }
    void TearDown() override {
        Do([] { GuildTransactionDestroy(); });
        GameUi::TearDown();
    }
    void Invitation(u8 key, u32 kind, u32 elapsed = 0) {
        ASSERT_TRUE(Recv(295, {Key(key), Text(u"Order"), Text(u"ORD"), Text(u"Aria"), Num(1), Num(elapsed), Num(kind)}));
    }
    void OwnGuild(u32 memberType) {
        std::vector<loopsrv::Field> f = {Num(4), Key(0xA1), Text(u"Order"), Text(u"ORD"), Num(50)};
        for (u32 w : {1u, 2u, 3u, 4u, 5u, 600u, 7u}) f.push_back(Num(w));
        f.push_back(Num(3));
        f.push_back(Num(10));
        f.push_back(Num(0));
        ASSERT_TRUE(Recv(292, f));
        ASSERT_TRUE(Recv(284, {Num(4), Key(0xA1), Num(memberType)}));
    }
    u32 List(u32 kind) {
        u32 f = 0;
        Do([&] { f = FrameCreate(View(), 0, next++, GuildInvitationListProc, kind, nullptr); });
        ForgetSent();
        return f;
    }
    u32 Rows(u32 list) {
        u32 rows = 0;
        Do([&] { rows = CtlViewGetContent(FrameGetChild(list, kGuildInviteListRows)); });
        return rows;
    }
    std::vector<u32> Slots(u32 list) {
        std::vector<u32> out;
        Do([&] {
            const u32 rows = CtlViewGetContent(FrameGetChild(list, kGuildInviteListRows));
            u32 item = 0, key = 0;
            CtlFrameListGetNextItem(rows, CTL_FLIST_FIRST, 0, &item, &key);
            while (item) {
                out.push_back(key);
                CtlFrameListGetNextItem(rows, CTL_FLIST_AFTER, key, &item, &key);
            }
        });
        return out;
    }
    void Select(u32 list, u32 slot) {
        Do([&] { CtlFrameListGroupSet(CtlViewGetContent(FrameGetChild(list, kGuildInviteListRows)), slot); });
    }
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
    void Carry(u32 gold) {
        u32 now = 0;
        Do([&] { now = ItCliGetGoldCharacter(); });
        if (gold > now) ASSERT_TRUE(Recv(324, {Num(kAgent), Num(gold - now)}));
    }
    u32 next = 7500;
};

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
    Invitation(0xC3, GUILD_INVITE_GUEST, 470);
    const u32 list = List(GUILD_INVITE_GUEST);
    ASSERT_EQ(Slots(list).size(), 1u);
    EXPECT_FALSE(State(list, kGuildInviteListDecline).first);
    Select(list, Slots(list)[0]);
    EXPECT_TRUE(State(list, kGuildInviteListAccept).second);
    EXPECT_FALSE(State(list, kGuildInviteListDecline).first);
    Click(list, kGuildInviteListAccept);
    ASSERT_EQ(s_travel.size(), 1u);
    EXPECT_EQ(s_travel[0], std::vector<u8>(16, 0xC3));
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
    Do([&] { EXPECT_EQ(GuildInvitationListPending(list), 0u); });
    const u32 removed[1] = {slots[0]};
    Notify(UI_MSG_GUILD_INVITE_REMOVED, uintptr_t(removed));
    EXPECT_EQ(Slots(list), std::vector<u32>{slots[1]});
}

TEST_F(GuildInviteTest, OnlyALeaderAnswersAllianceInvitations) {
    for (u32 type : {3u, 4u, 5u}) {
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
        const FrNotifyInfo n{edit, kGuildInviteEditName, CTL_EDIT_NOTIFY_CHANGED, 0, 0};
        FrMsgSend(FrFrameFromId(field), FrMsgChildNotify, uintptr_t(&n), 0);
        EXPECT_TRUE(FrameIsEnabled(FrameGetChild(field, kGuildInviteEditButton)));
    });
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
    Do([&] {
        EXPECT_EQ(CtlEditGetTextLength(FrameGetChild(field, kGuildInviteEditName)), 0u);
        EXPECT_FALSE(FrameIsEnabled(FrameGetChild(field, kGuildInviteEditButton)));
    });
}

}  // namespace
}  // namespace kvtest
