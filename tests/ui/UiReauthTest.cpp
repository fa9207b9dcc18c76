/*
 * Tests the prompt that asks for a fresh sign-in, and the mission picture, as frames inside the
 * options test scene. For the prompt, clicks and the login dialog's notifications go in, and after
 * a frame has run the button's state and the login child are read back. The picture is measured,
 * given mission numbers and asked for its file.
 */
#include <gtest/gtest.h>

#include "options/OptTestKit.h"

#include "frames/FrApi.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "engine/controls/CtlBtn.h"
#include "ui/account/ActDlgAuth.h"
#include "ui/UiReauth.h"

namespace kvtest {
namespace {

using UiReauthScene = OptScene;

// The login is the re-authentication box: giving up in its dialog gives the
// button back; signing in keeps it off (the panel replaces the prompt).
TEST_F(UiReauthScene, TheButtonOpensOneLoginAndOnlyGivingUpEnablesItAgain) {
    const u32 prompt = Child(dialog, UiReauthProc, 0, 0, 0, 600, 400);
    Frame();
    const u32 button = FrameGetChild(prompt, UI_REAUTH_BUTTON);
    // Gives the id of the login child after the click, or 0 if there is none, so comparing two
    // results tells whether a second box was made.
    const auto open = [&] {
        Click(button);
        Frame();
        return FrameGetChild(prompt, UI_REAUTH_LOGIN);
    };
    const u32 host = open();
    ASSERT_NE(host, 0u);
    EXPECT_FALSE(FrameIsEnabled(button));
    const u32 auth = FrameGetChild(host, 0);
    ASSERT_NE(auth, 0u);
    EXPECT_NE(FrameGetChild(auth, kActDlgAuthBtnCancel), 0u) << "the box holds the password dialog";
    EXPECT_EQ(open(), host) << "a disabled button opens no second login";

    CtlBtnClick(FrameGetChild(auth, kActDlgAuthBtnCancel));
    Frame();
    EXPECT_TRUE(FrameIsEnabled(button));
    EXPECT_EQ(FrameGetChild(prompt, UI_REAUTH_LOGIN), 0u) << "the box closes";

    const u32 again = open();
    ASSERT_NE(again, 0u);
    FrameNotifyParent(FrameGetChild(again, 0), kActDlgAuthNotifyDone, 0, 0);  // what a sign-in reports
    Frame();
    EXPECT_FALSE(FrameIsEnabled(button));
    EXPECT_EQ(FrameGetChild(prompt, UI_REAUTH_LOGIN), 0u);
}

TEST_F(UiReauthScene, TheMissionPictureIsSquareAndMissionZeroHasItsOwnFile) {
    const u32 picture = Child(dialog, UiMissionImageProc, 0, 0, 0, 200, 120, 877);
    // The picture takes the shorter side for both: 200 by 120 becomes 120 by 120.
    const FrSizeF s = FrameMeasure(picture, {200, 120});
    EXPECT_FLOAT_EQ(s.w, 120);
    EXPECT_FLOAT_EQ(s.h, 120);
    EXPECT_NE(FrameGetChild(picture, UI_MISSION_IMAGE_CAPTION), 0u);
    FrameSendMessage(picture, UI_MISSION_IMAGE_MSG_SET, 0, 0);  // no such file in the archive: no crash
    FrameSendMessage(picture, UI_MISSION_IMAGE_MSG_SET, 5000, 0);
    EXPECT_EQ(UiMissionImageFileId(0), 164483u);
    // Mission 877 has no file to name here, and 0 says so.
    EXPECT_EQ(UiMissionImageFileId(877), 0u);
    const u32 bare = Child(dialog, UiMissionImageProc, UI_MISSION_IMAGE_NO_CAPTION, 0, 0, 100, 100, 877);
    EXPECT_EQ(FrameGetChild(bare, UI_MISSION_IMAGE_CAPTION), 0u);
}

}  // namespace
}  // namespace kvtest
