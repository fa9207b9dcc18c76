#include <gtest/gtest.h>

#include "options/OptTestKit.h"

#include "frames/FrApi.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "ui/UiReauth.h"

namespace kvtest {
namespace {

using UiReauthScene = OptScene;

TEST_F(UiReauthScene, TheButtonOpensOneLoginAndOnlyASignInEnablesItAgain) {
    const u32 prompt = Child(dialog, UiReauthProc, 0, 0, 0, 600, 400);
    Frame();
    const u32 button = FrameGetChild(prompt, UI_REAUTH_BUTTON);
    Click(button);
    Frame();
    const u32 host = FrameGetChild(prompt, UI_REAUTH_LOGIN);
    ASSERT_NE(host, 0u);
    EXPECT_FALSE(FrameIsEnabled(button));
    Click(button);
    Frame();
    EXPECT_EQ(FrameGetChild(prompt, UI_REAUTH_LOGIN), host);
    FrameNotifyParent(host, UI_REAUTH_LOGIN_CANCELLED, 0, 0);
    EXPECT_FALSE(FrameIsEnabled(button));
    FrameNotifyParent(host, UI_REAUTH_LOGIN_DONE, 0, 0);
    EXPECT_TRUE(FrameIsEnabled(button));
}

TEST_F(UiReauthScene, TheMissionPictureIsSquareAndMissionZeroHasItsOwnFile) {
    const u32 picture = Child(dialog, UiMissionImageProc, 0, 0, 0, 200, 120, 877);
    const FrSizeF s = FrameMeasure(picture, {200, 120});
    EXPECT_FLOAT_EQ(s.w, 120);
    EXPECT_FLOAT_EQ(s.h, 120);
    EXPECT_NE(FrameGetChild(picture, UI_MISSION_IMAGE_CAPTION), 0u);
    FrameSendMessage(picture, UI_MISSION_IMAGE_MSG_SET, 0, 0);  // no such file in the archive: no crash
    FrameSendMessage(picture, UI_MISSION_IMAGE_MSG_SET, 5000, 0);
    EXPECT_EQ(UiMissionImageFileId(0), 164483u);
    EXPECT_EQ(UiMissionImageFileId(877), 0u);
    const u32 bare = Child(dialog, UiMissionImageProc, UI_MISSION_IMAGE_NO_CAPTION, 0, 0, 100, 100, 877);
    EXPECT_EQ(FrameGetChild(bare, UI_MISSION_IMAGE_CAPTION), 0u);
}

}  // namespace
}  // namespace kvtest
