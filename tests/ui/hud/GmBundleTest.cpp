// The bundle link of the running world view: it fades in when the own
// character takes a bundle and out when it drops it, ignores other agents
// and a second bundle, and a click asks the server to drop the bundle.

#include "../GameUi.h"
#include "HudHostile.h"

#include "client/CliUiMsg.h"
#include "engine/controls/CtlTextBtn.h"
#include "frames/FrContent.h"
#include "ui/hud/GmBundle.h"

namespace kvtest {
namespace {

constexpr u32 kOwn = 40, kOther = 41, kBundle = 900;

class GmBundleTest : public GameUi {
protected:
    void SetUp() override {
        GameUi::SetUp();
        EnterWorld(12, 0, kOwn);
        bundle = Find(u"Bundle");
        ASSERT_NE(bundle, 0u);
        Do([&] { link = FrameGetChild(bundle, kGmBundleLink); });
        ASSERT_NE(link, 0u);
        ForgetSent();
    }
    void Held(u32 agent, u32 item) {
        const u32 r[2] = {agent, item};
        Notify(UI_MSG_AGENT_BUNDLE_HELD, uintptr_t(r));
    }
    void Dropped(u32 agent) {
        const u32 r[2] = {agent, 0};
        Notify(UI_MSG_AGENT_BUNDLE_DROPPED, uintptr_t(r));
    }
    float Alpha() {
        float a = 0;
        Do([&] { a = FrameGetAlpha(link); });
        return a;
    }
    bool Enabled() {
        bool e = false;
        Do([&] { e = FrameIsEnabled(link) != 0; });
        return e;
    }
    u32 bundle = 0, link = 0;
};

TEST_F(GmBundleTest, TheOwnBundleFadesTheLinkInAndItsDropFadesItOut) {
    EXPECT_EQ(Alpha(), 0.0f);
    EXPECT_FALSE(Enabled());
    Held(kOther, kBundle);
    Run(200);
    EXPECT_EQ(Alpha(), 0.0f) << "another agent's bundle";
    EXPECT_FALSE(Enabled());

    Held(kOwn, kBundle);
    EXPECT_TRUE(Enabled());
    Run(64);
    const float midway = Alpha();
    EXPECT_GT(midway, 0.0f);
    EXPECT_LT(midway, 1.0f);
    Run(160);
    EXPECT_EQ(Alpha(), 1.0f);

    // A second bundle while one is shown fades nothing again.
    Held(kOwn, kBundle + 1);
    EXPECT_EQ(Alpha(), 1.0f);
    Run(16);
    EXPECT_EQ(Alpha(), 1.0f);

    Dropped(kOther);
    Run(200);
    EXPECT_EQ(Alpha(), 1.0f);
    EXPECT_TRUE(Enabled());

    Dropped(kOwn);
    EXPECT_FALSE(Enabled());
    Run(64);
    EXPECT_GT(Alpha(), 0.0f);
    EXPECT_LT(Alpha(), 1.0f);
    Run(160);
    EXPECT_EQ(Alpha(), 0.0f);
}

// The drop request goes out only while the client itself records a bundle in
// the own hand: a link shown by a bare notification sends nothing.
TEST_F(GmBundleTest, AClickWithoutABundleTheClientKnowsSendsNothing) {
    Held(kOwn, kBundle);
    Run(200);
    Do([&] { FrameNotifyParent(link, CTL_TEXT_BTN_NOTIFY_CLICK, 0, 0); });
    Do([&] { FrameNotifyParent(link, CTL_TEXT_BTN_NOTIFY_HOVER, 1, 0); });
    EXPECT_TRUE(Sent().empty());
}

TEST_F(GmBundleTest, HostilePayloadsEndNothing) {
    for (u32 code : {UI_MSG_AGENT_BUNDLE_HELD, UI_MSG_AGENT_BUNDLE_DROPPED})
        HudHostileFeed(code, kHudRecord, {0u, kOwn, 0xFFFFFFu, 0xFFFFFFFFu},
                       [&](u32 c, uintptr_t w) { Notify(c, w, 0); });
    Run(200);
    bool live = false;
    Do([&] { live = FrameIdIsLive(bundle) && FrameIdIsLive(link); });
    EXPECT_TRUE(live);
}

}  // namespace
}  // namespace kvtest
