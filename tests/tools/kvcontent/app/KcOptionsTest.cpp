// The options frame on the fixture content set: the login screen's options
// notification opens it on a started UI with its first three tabs.
#include "events/EvtTestUtil.h"
#include "ui/UiStartDetails.h"
#include "engine/controls/CtlPage.h"
#include "frames/FrApi.h"
#include "kvcontent/KcManifest.h"
#include "loopsrv/LsContent.h"
#include "net/dn/DnApi.h"
#include "net/DnStartKit.h"
#include "platform/storage/FileTestUtil.h"
#include "prefs/PrApi.h"
#include "ui/UiApi.h"
#include "ui/UiRoot.h"
#include "ui/options/UiOptions.h"
#include "ui/options/UiScreen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Joins a loopback server, an archive in a temporary folder and the fixture's list 0, so that the
// UI can start on real content. InStep runs UI calls from inside an event step.
class KcOptionsTest : public kvtest::GameContextTest {
protected:
    void SetUp() override {
        GameContextTest::SetUp();
        // Has to come before PrInit, so that preferences are looked up in the temporary folder and
        // not in the user's own configuration.
        setenv("XDG_CONFIG_HOME", folder.Native("config").c_str(), 1);
        std::string why;
        std::string native = folder.Native("");
        if (!native.empty() && native.back() == '/') native.pop_back();
        server = dnkit::Begin(native, folder.Path("Kv.dat"), &why);
        ASSERT_NE(server, nullptr) << why;
        loopsrv::FileScenario files;
        ASSERT_TRUE(loopsrv::ContentLoad(std::string(KV_CONTENT_FIXTURE) + "/content.dat", &files, &why)) << why;
        loopsrv::ServerSetFileScenario(server, files);
        kvcontent::Failure failure;
        ASSERT_TRUE(kvcontent::ManifestLoad(std::string(KV_TEST_DATA) + "/content/manifest.tsv", &manifest, &failure))
            << failure.Describe();
        list0 = manifest.List(0);
        // The call gets a bare pointer, and list0 is a member so that the numbers outlive SetUp.
        ConstManifestSetForTest(0, list0.data(), u32(list0.size()));
        PrSetHooksForTest(nullptr);
        PrInit();
    }
    void TearDown() override {
        // The UI goes down first, while the server and the event context it runs on still exist.
        if (live) InStep([] { UiShutdown(); });
        dnkit::End(server);
        PrSetHooksForTest(nullptr);
        GameContextTest::TearDown();
    }
    void InStep(void (*fn)()) {
        // The function is kept in a static because the reaction captures nothing. The reaction
        // answers only the posted code used below, and is removed after the step so that later
        // events don't run the function again.
        static void (*s_fn)();
        s_fn = fn;
        kvtest::World().react = [](const EvtInfo* info, const void* payload) {
            if (info->code == EVT_POSTED && static_cast<const EvtPostHeader*>(payload)->code == 0x7E570003) s_fn();
        };
        EvtPost(created, 0x7E570003, 0, 0, nullptr);
        StepAfter(16);
        kvtest::World().react = nullptr;
        Enter();
    }
    filetest::TempFolder folder;
    loopsrv::Server* server = nullptr;
    kvcontent::Manifest manifest;
    std::vector<u32> list0;
};

TEST_F(KcOptionsTest, TheOptionsNotificationOpensTheFrame) {
    DnSetEnabled(1);
    ASSERT_EQ(DnStartup(), 1u);
    Start();
    Enter();
    ASSERT_EQ(DnInitData(0, 0, 0, 0, 0), 1u);
    // Starts at a value that is not success, so a step that never ran fails the check as well.
    static u32 s_started = ~0u;
    InStep([] {
        static u8 login[1132] = {};
        kvtest::UiStartCarryDetails(login);
        s_started = UiInit(reinterpret_cast<const LoginInfo*>(login));
    });
    ASSERT_EQ(s_started, 1u);
    InStep([] { UiCreateRoot(); });
    // Sent in a step of its own, after the root exists, since the options frame is looked up as
    // the root's child.
    InStep([] { FrameBroadcast(UI_MSG_OPTIONS, 0, 0); });
    StepAfter(16);
    Enter();
    const u32 options = FrameGetChild(UiRootGet(), kUiRootOptions);
    ASSERT_NE(options, 0u);
    for (u32 tab : {kUiOptionsTabGeneral, kUiOptionsTabGraphics, kUiOptionsTabSound})
        EXPECT_NE(UiOptionsGetPage(options, tab), 0u) << tab;
    EXPECT_EQ(UiOptionsGetPage(options, kUiOptionsTabKeys), 0u) << "outside the world";
}

}  // namespace
