// The friends window as the player sees it, with the content's own English
// texts on the software device: the status line, and an online, an offline
// and an ignored member under their group headers. To make the golden again after
// a deliberate change:
//   KV_UPDATE_GOLDENS=1 build/tests/kv_ui_tests --gtest_filter='GmFriendsPicture.*'

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "client/FriendApi.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlView.h"
#include "engine/controls/UiScene.h"
#include "frames/FrApi.h"
#include "frames/FrFont.h"
#include "frames/FrMsg.h"
#include "host/gpu/GpuGolden.h"
#include "net/gc/GcReq.h"
#include "ui/controls/UiCtlMenu.h"
#include "ui/game/windows/GmFriendsList.h"

#include "../../UiContent.h"

namespace kvtest {
namespace {

// The friends module's requests go nowhere: the members come from the
// server's answers, handed to the module as the account channel does.
const FriendServices kNoServer{
    [](const char16_t*, u32) {},
    [](const char16_t*, const char16_t*, u32) {},
    [](u32) { return s32(0); },
};

class GmFriendsPicture : public UiTextScene {
protected:
    GmFriendsPicture() { strings = ContentStrings({8, 486, 487, 488, 489, 490, 491, 492, 493, 494, 495, 496, 497, 498, 2067, 59771, 59772}); }
    void SetUp() override {
        UiTextScene::SetUp();
        FrFontResetTable();
        FrFontSetStep(0);
        const u32 size[2] = {12, 28};
        FrFontDefine(0, 0, 0, 0, size, 0, nullptr, nullptr);
        FrFontClearCache();
        // The group headers' and the status panel's own layouts.
        LoadForms(ContentForms("UiCtlGroupHeader") + ContentForms("FriendsListStatus"));
        FriendSetHooksForTest(&kNoServer);
        FriendReset();
        GmFriendsResetForTest();
    }
    void TearDown() override {
        FriendReset();
        FriendSetHooksForTest(nullptr);
        GmFriendsResetForTest();
        UiTextScene::TearDown();
    }
    // The server's record for a name: its type, then its status.
    static void Member(const std::u16string& name, u32 type, u32 status) {
        std::vector<u8> update, state;
        auto word = [](std::vector<u8>& p, u32 v) {
            for (u32 i = 0; i < 4; ++i) p.push_back(u8(v >> 8 * i));
        };
        auto text = [](std::vector<u8>& p, const std::u16string& s) {
            for (u32 i = 0; i < 20; ++i) {
                const char16_t c = i < s.size() ? s[i] : 0;
                p.push_back(u8(c));
                p.push_back(u8(c >> 8));
            }
        };
        word(update, 0);
        word(update, type);
        text(update, name);
        text(update, name);
        text(state, name);
        text(state, name);
        word(state, status);
        FriendHandlePosted(38, update.data(), u32(update.size()));
        FriendHandlePosted(44, state.data(), u32(state.size()));
    }
};

TEST_F(GmFriendsPicture, TheMembersStandInTheirOpenGroups) {
    ASSERT_EQ(strings[486], u"Online") << "the content names the groups";
    MovePixel(790, 5);
    const u32 dialog = Dialog(240, 40, 320, 520);
    const u32 window = Child(dialog, GmFriendsListProc, 0, 10, 10, 300, 500);
    ASSERT_NE(window, 0u);
    const u32 login = 1;
    const FrPostedMsg m{kGcEventLoginState, 0, 4, &login};
    FrMsgBroadcast(FrMsgPosted, uintptr_t(&m), 0);
    Frames(4);
    Member(u"Kell Dunn", 1, 1);
    Member(u"Mara Vey", 1, 0);
    Member(u"Olan Rusk", 2, 1);
    Frames(4);
    const u32 body = FrameGetChild(window, kGmFriendsBody);
    ASSERT_NE(body, 0u) << "the login event shows the body";
    const u32 list = CtlViewGetContent(FrameGetChild(body, kGmFriendsView));
    for (u32 g : {0u, 1u, 2u}) {
        const u32 group = CtlFrameListGetItem(list, kGmFriendsGroupKey + g);
        ASSERT_NE(group, 0u) << g;
        FrameNotifyParent(CtlFrameListGetItem(FrameGetChild(group, kGmFriendsGroupList), kGmFriendsItemHeader),
                          UI_GROUP_NOTIFY_OPEN, 1, 0);
    }
    Frames(40);
    host::test::ExpectGoldenAt(std::string(KV_TEST_DATA) + "/ui/friends-list.png", "friends-list", frames.pixels,
                               frames.width, frames.height, 24, 40);
}

// A click on a group's name opens that group, where its name is drawn: the
// online group's add field appears, and a click on the ignored group's name
// opens that one and leaves the online group as it was.
TEST_F(GmFriendsPicture, AClickOnAGroupsNameOpensThatGroup) {
    const u32 dialog = Dialog(240, 40, 320, 520);
    const u32 window = Child(dialog, GmFriendsListProc, 0, 10, 10, 300, 500);
    ASSERT_NE(window, 0u);
    const u32 login = 1;
    const FrPostedMsg m{kGcEventLoginState, 0, 4, &login};
    FrMsgBroadcast(FrMsgPosted, uintptr_t(&m), 0);
    Frames(4);
    Member(u"Olan Rusk", 2, 1);
    Frames(4);
    const u32 list = CtlViewGetContent(FrameGetChild(FrameGetChild(window, kGmFriendsBody), kGmFriendsView));
    auto item = [&](u32 g, u32 key) {
        const u32 group = CtlFrameListGetItem(list, kGmFriendsGroupKey + g);
        return group ? CtlFrameListGetItem(FrameGetChild(group, kGmFriendsGroupList), key) : 0u;
    };
    auto open = [&](u32 g) {
        u32 is = 0;
        FrameSendMessage(item(g, kGmFriendsItemHeader), UI_GROUP_MSG_IS_OPEN, 0, uintptr_t(&is));
        return is;
    };
    constexpr u32 kOnline = 0, kIgnored = 2;
    ASSERT_NE(item(kOnline, kGmFriendsItemHeader), 0u);
    ASSERT_NE(item(kIgnored, kGmFriendsItemHeader), 0u);
    ASSERT_EQ(open(kOnline), 0u);
    ASSERT_EQ(open(kIgnored), 0u);
    const u32 edit = item(kOnline, kGmFriendsItemFriendEdit);
    ASSERT_NE(edit, 0u);
    EXPECT_FALSE(FrameIsVisible(edit));
    Click(FrameGetChild(item(kOnline, kGmFriendsItemHeader), 1));
    Frames(4);
    EXPECT_EQ(open(kOnline), 1u) << "a click on \"Online\" opens it";
    EXPECT_EQ(open(kIgnored), 0u) << "and not the group below";
    EXPECT_TRUE(FrameIsVisible(edit)) << "the add field shows";
    Click(FrameGetChild(item(kIgnored, kGmFriendsItemHeader), 1));
    Frames(4);
    EXPECT_EQ(open(kIgnored), 1u) << "a click on \"Ignored\" opens it";
    EXPECT_EQ(open(kOnline), 1u) << "and leaves \"Online\" open";
    Click(FrameGetChild(item(kOnline, kGmFriendsItemHeader), 0));
    Frames(4);
    EXPECT_EQ(open(kOnline), 0u) << "its toggle closes \"Online\"";
    EXPECT_EQ(open(kIgnored), 1u);
}

}  // namespace
}  // namespace kvtest
