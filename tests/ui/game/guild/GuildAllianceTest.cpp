// The alliance page over the real guild client: the categories by
// standing, the buttons by who leads and what is selected, confirmed
// removals, and the incoming invitations' list.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../GameUi.h"
#include "client/GuCliApi.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlView.h"
#include "engine/controls/DlgMsg.h"
#include "frames/FrMsg.h"
#include "ui/UiRoot.h"
#include "ui/game/guild/GuildAlliance.h"
#include "ui/game/guild/GuildTransaction.h"

namespace kvtest {
namespace {

using loopsrv::Num;
using loopsrv::Text;

constexpr u32 kOwn = 4, kAlly = 6, kInvited = 7;

loopsrv::Field Key(u8 b) { return loopsrv::Bytes(std::vector<u8>(16, b)); }

class GuildAllianceTest : public GameUi {
protected:
    void SetUp() override {
        GameUi::SetUp();
        Do([] { GuildTransactionCreate(); });
        EnterWorld(12, 0, 40);
        Guild(kOwn, 0xA1, u"Order", 50);
        Guild(kAlly, 0xB2, u"Ally", 50);
        Guild(kInvited, 0xC3, u"Newcomer", 50);
    }
    void TearDown() override {
        Do([] { GuildTransactionDestroy(); });
        GameUi::TearDown();
    }
    void Guild(u32 index, u8 key, const char16_t* name, u32 status) {
        std::vector<loopsrv::Field> f = {Num(index), Key(key), Text(name), Text(u"TAG"), Num(status)};
        for (u32 w : {1u, 2u, 3u, 4u, 5u, 600u, 7u}) f.push_back(Num(w));
        f.push_back(Num(3));
        f.push_back(Num(10));
        f.push_back(Num(0));
        ASSERT_TRUE(Recv(292, f));
    }
    void Alliance(u32 memberType) {
        ASSERT_TRUE(Recv(284, {Num(kOwn), Key(0xA1), Num(memberType)}));
        ASSERT_TRUE(Recv(282, {Num(kOwn), Key(0xA1), Num(3), Num(0)}));
        ASSERT_TRUE(Recv(282, {Num(kAlly), Key(0xB2), Num(2), Num(0)}));
        ASSERT_TRUE(Recv(282, {Num(kInvited), Key(0xC3), Num(1), Num(0)}));
    }
    void Open() {
        Do([&] { page = FrameCreate(View(), 0, 7700, GuildAllianceProc, 0, nullptr); });
        ForgetSent();
    }
    std::vector<u32> Standings() {
        std::vector<u32> out;
        Do([&] {
            const u32 list = CtlViewGetContent(FrameGetChild(page, kGuildAllianceList));
            u32 item = 0, key = 0;
            CtlFrameListGetNextItem(list, CTL_FLIST_FIRST, 0, &item, &key);
            while (item) {
                out.push_back(key);
                CtlFrameListGetNextItem(list, CTL_FLIST_AFTER, key, &item, &key);
            }
        });
        return out;
    }
    void Select(u32 guild) {
        Do([&] { FrameSendMessage(page, GUILD_ALLIANCE_MSG_SELECT, guild, 0); });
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
    Notify(UI_MSG_ALLIANCE_MEMBER_REMOVED, uintptr_t(removed));
    EXPECT_EQ(Standings(), (std::vector<u32>{3, 2, 1}));
    ASSERT_TRUE(Recv(289, {Num(4)}));
    EXPECT_EQ(Standings(), (std::vector<u32>{3, 2})) << "not for a player who does not lead";
}

TEST_F(GuildAllianceTest, ButtonsFollowWhoLeadsAndWhatIsSelected) {
    using B = std::pair<bool, bool>;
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
    const u32 r[2] = {pending, 13};
    Notify(UI_MSG_GUILD_REQUEST_RESULT, uintptr_t(r));
    EXPECT_TRUE(Button(kGuildAllianceRemove).second);
}

TEST_F(GuildAllianceTest, IncomingInvitationsGetTheirList) {
    Alliance(5);
    Open();
    Do([&] { EXPECT_EQ(FrameGetChild(page, kGuildAllianceInvites), 0u); });
    ASSERT_TRUE(Recv(295, {Key(0xD4), Text(u"Other"), Text(u"OTH"), Text(u"Aria"), Num(1), Num(0), Num(0)}));
    Do([&] { EXPECT_NE(FrameGetChild(page, kGuildAllianceInvites), 0u); });
}

}  // namespace
}  // namespace kvtest
