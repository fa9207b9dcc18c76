// The screen overlay's flash as the player sees it, half way through its
// fade: the whole view tinted with the colour the character view asked for.
// To make the golden again after a deliberate change:
//   KV_UPDATE_GOLDENS=1 build/tests/kv_ui_tests --gtest_filter='GmOverlayGolden.*'

#include "../GameUi.h"

#include "client/CliUiMsg.h"
#include "ui/UiMsg.h"
#include "ui/hud/GmOverlay.h"
#include "ui/world/GmViewNotify.h"

namespace kvtest {
namespace {

class GmOverlayGolden : public GameUi {
protected:
    GmOverlayGolden() { layOut = true; }
};

TEST_F(GmOverlayGolden, TheFlashTintsTheViewHalfWayThroughItsFade) {
    EnterWorld(12, 0, 40);
    ASSERT_NE(View(), 0u);
    Run(64);
    const u32 colour[2] = {0xFF2040E0, 1};
    Notify(UI_MSG_SCREEN_OVERLAY, uintptr_t(colour));
    u32 overlay = 0;
    Do([&] { overlay = FrameGetChild(View(), kGmChildOverlay); });
    ASSERT_NE(overlay, 0u);
    // From 0.5 to 0 in a quarter of a second: about 0.25 after an eighth.
    Run(112);
    float alpha = 0;
    Do([&] { alpha = FrameIdIsLive(overlay) ? FrameGetAlpha(overlay) : -1; });
    EXPECT_GT(alpha, 0.2f);
    EXPECT_LT(alpha, 0.3f);
    Golden("overlay-flash", 8, 400);
}

}  // namespace
}  // namespace kvtest
