// The UI's start against the fixture content set: the data start-up fills an
// empty archive from the loopback server, then the UI starts headless on it
// with the set's string files, fonts, styles, markup bullet and forms.
#include "events/EvtTestUtil.h"
#include "const/ConstFont.h"
#include "const/ConstText.h"
#include "const/ConstTxtStyle.h"
#include "frames/FrApi.h"
#include "frames/FrForm.h"
#include "frames/FrFont.h"
#include "frames/FrText.h"
#include "kvcontent/KcManifest.h"
#include "loopsrv/LsContent.h"
#include "net/dn/DnApi.h"
#include "net/DnStartKit.h"
#include "platform/storage/FileTestUtil.h"
#include "prefs/PrApi.h"
#include "ui/UiApi.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

class KcUiStartTest : public kvtest::GameContextTest {
protected:
    void SetUp() override {
        GameContextTest::SetUp();
        setenv("XDG_CONFIG_HOME", folder.Native("config").c_str(), 1);
        std::string why;
        std::string native = folder.Native("");
        if (!native.empty() && native.back() == '/') native.pop_back();
        server = dnkit::Begin(native, folder.Path("Kv.dat"), &why);
        ASSERT_NE(server, nullptr) << why;
        loopsrv::FileScenario files;
        ASSERT_TRUE(loopsrv::ContentLoad(KV_CONTENT_FIXTURE "/content.dat", &files, &why)) << why;
        loopsrv::ServerSetFileScenario(server, files);
        kvcontent::Failure failure;
        ASSERT_TRUE(kvcontent::ManifestLoad(std::string(KV_TEST_DATA) + "/content/manifest.tsv", &manifest, &failure))
            << failure.Describe();
        list0 = manifest.List(0);
        ConstManifestSetForTest(0, list0.data(), u32(list0.size()));
        PrSetServices(nullptr);
        PrInit();
    }
    void TearDown() override {
        if (live) InStep([] { UiShutdown(); });
        dnkit::End(server);
        PrSetServices(nullptr);
        GameContextTest::TearDown();
    }
    // Runs fn inside a step of the context, as its handlers run.
    void InStep(void (*fn)()) {
        static void (*s_fn)();
        s_fn = fn;
        kvtest::World().react = [](const EvtInfo* info, const void* payload) {
            if (info->code == EVT_POSTED && static_cast<const EvtPostHeader*>(payload)->code == 0x7E570002) s_fn();
        };
        EvtPost(created, 0x7E570002, 0, 0, nullptr);
        StepAfter(16);
        kvtest::World().react = nullptr;
        Enter();
    }
    filetest::TempFolder folder;
    loopsrv::Server* server = nullptr;
    kvcontent::Manifest manifest;
    std::vector<u32> list0;
};

TEST_F(KcUiStartTest, TheUiStartsHeadlessOnTheSet) {
    DnSetEnabled(1);
    ASSERT_EQ(DnStartup(), 1u);
    Start();
    Enter();
    ASSERT_EQ(DnInitData(0, 0, 0, 0, 0), 1u);
    static u32 s_started = ~0u;
    InStep([] {
        static u8 login[1132] = {};
        s_started = UiInit(reinterpret_cast<const LoginInfo*>(login));
    });
    ASSERT_EQ(s_started, 1u);
    // The string files of every language are the set's.
    ASSERT_NE(ConstTextGetFiles(0), nullptr);
    // Every text style, opaque; every font id of the current set has a font.
    for (u32 i = 0; i < kConstTxtStyleRows; ++i)
        EXPECT_EQ(FrTextGetStyle(ConstTxtStyleGet(i)->style).color >> 24, 0xFFu) << i;
    for (u32 font = 0; font < 8; ++font) {
        float height = 0;
        FrFontGet(font, nullptr, &height, nullptr);
        EXPECT_GT(height, 0.0f) << "font " << font;
    }
    // The set's forms loaded: each applies.
    for (const char16_t* form : {u"SCREEN", u"UiRoot", u"ActDlgLogin", u"UiCharSelect"})
        EXPECT_NE(FrameApplyLayout(0, form), 0u);
    InStep([] { UiCreateRoot(); });
    StepAfter(16);
    Enter();
    EXPECT_EQ(UiGetScreen(), kUiScreenLogin) << "the pregame opens with the login screen";
}

}  // namespace
