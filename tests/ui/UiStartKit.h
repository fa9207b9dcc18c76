#pragma once
// The outer UI started for real, headless: a game context stepped on a fixed
// clock, the software device through the Direct3D 9 back end, the preference
// store on its real services in a temporary configuration folder, and start
// data built by the test.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "UiStartDetails.h"

#include "avatars/CpsCache.h"
#include "base/rtl/ByteLe.h"
#include "base/rtl/OsStr.h"
#include "platform/storage/File.h"
#include "platform/storage/FileTestUtil.h"
#include "events/EvtTestUtil.h"
#include "frames/FrMain.h"
#include "graphics/core/GrDev.h"
#include "graphics/d3d9/Dx9Dev.h"
#include "host/gpu/GpuDiag.h"
#include "host/win/HostWin.h"
#include "platform/system/Param.h"
#include "prefs/PrApi.h"
#include "ui/UiApi.h"
#include "ui/UiRoot.h"

namespace kvtest {

// The start data's layout: byte offsets of the fields the tests set.
constexpr u32 kLoginBlock = 1132;
constexpr u32 kLoginEmailAt = 12;
constexpr u32 kLoginKeysHeldAt = 524;
constexpr u32 kLoginPasswordAt = 540;
constexpr u32 kLoginCharacterAt = 1052;
constexpr u32 kLoginReflectionsAt = 1092;
constexpr u32 kLoginShadowQualityAt = 1096;
constexpr u32 kLoginTerrainQualityAt = 1100;

template <class Base = GameContextTest>
class UiStartFixture : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        host::GpuFaults::reset();
        Dx9BindResetForTests();
        host::HostReset();
        host::ScreenSet({0, 0, 1920, 1080}, {0, 0, 1920, 1040});
        char pattern[] = "/tmp/kv-ui-XXXXXX";
        folder = mkdtemp(pattern);
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        // The default archive is set outside the game context.
        char16_t path[1024];
        OsPathFromNative(path, (folder + "/data.dat").c_str(), 1024);
        u32 error = 0;
        archive = ArchiveOpen(path, kFileWrite, &error, nullptr);
        ASSERT_NE(archive, nullptr) << error;
        ArchiveSetDefault(archive);
        PrSetHooksForTest(nullptr);
        PrInit();
        for (u32 slot = 0; slot <= kParamSwitchLast; ++slot) ParamSetSwitch(slot, 0);
        std::memset(login, 0, sizeof login);
        UiStartCarryDetails(login);
        // A small archive made here: none of the content set's files.
        files = UiFilesGet();
        UiFilesGet() = UiFiles{};
        // The processor self-test spends 5 ms of real time in every frame and
        // tests run thousands of frames; it has tests of its own.
        UiRootServices services = UiRootRealServices();
        services.SelfTest = [](u32) { return 1u; };
        UiRootSetHooksForTest(&services);
        this->Start();
        this->Enter();
    }

    void TearDown() override {
        Shutdown();
        UiRootSetHooksForTest(nullptr);
        for (u32 slot = 0; slot <= kParamSwitchLast; ++slot) ParamSetSwitch(slot, 0);
        PrSetHooksForTest(nullptr);
        Base::TearDown();
        Dx9BindResetForTests();
        host::GpuFaults::reset();
        host::HostReset();
        UiFilesGet() = files;
        // As the program's stop does: a cached cape texture still waiting for its
        // file would otherwise be read after the archive is gone.
        CpsCacheFlushAll();
        ArchiveSetDefault(nullptr);
        HandleClose(archive);
        char16_t path[1024];
        OsPathFromNative(path, (folder + "/data.dat").c_str(), 1024);
        filetest::WaitClosed(path);
        std::filesystem::remove_all(folder);
    }

    void SetText(u32 at, const char16_t* text) {
        for (u32 i = 0; text[i]; ++i) LePut16(login + at + 2 * i, u16(text[i]));
    }

    // The adapter the software device reports from its next binding.
    void SetAdapter(u32 vendor, u32 device) {
        host::GpuFaults::get().vendorId = vendor;
        host::GpuFaults::get().deviceId = device;
        Dx9BindResetForTests();
    }

    // Runs fn inside a step of the context, as its handlers run.
    void InStep(void (*fn)()) {
        static void (*s_fn)();
        s_fn = fn;
        World().react = [](const EvtInfo* info, const void* payload) {
            if (info->code == EVT_POSTED && static_cast<const EvtPostHeader*>(payload)->code == kStepPost) s_fn();
        };
        EvtPost(this->created, kStepPost, 0, 0, nullptr);
        stepEvents = this->StepAfter(16);
        World().react = nullptr;
        this->Enter();
    }

    // Shuts the UI down inside a step, as the quit handler does.
    void Shutdown() {
        if (this->live) InStep([] { UiShutdown(); });
    }

    // Starts the UI inside a step of the context, as the start callback does.
    u32 Init() {
        static const u8* s_login;
        static u32 s_result;
        s_login = login;
        s_result = ~0u;
        InStep([] {
            // The program's quit handler shuts the UI down.
            EvtRegisterHandler(EVT_QUIT, [](const EvtInfo*, const void*) { UiShutdown(); }, 0);
            s_result = UiInit(reinterpret_cast<const LoginInfo*>(s_login));
        });
        EXPECT_NE(s_result, ~0u) << "the start did not run";
        return s_result;
    }
    static constexpr u32 kStepPost = 0x7E570001;
    std::vector<Delivered> stepEvents;

    // The quit event reached the context in the start's step or the next.
    bool QuitPosted() {
        auto has = [](const std::vector<Delivered>& events) {
            for (const Delivered& e : events)
                if (e.code == EVT_QUIT) return true;
            return false;
        };
        return has(stepEvents) || has(this->StepAfter(16));
    }

    HGrDevice Device() { return static_cast<HGrDevice>(IUiApi::Device()); }

    // An archive file of UTF-16 text with its byte-order mark.
    void WriteText(u32 id, const std::u16string& text) {
        std::vector<u8> bytes = {0xFF, 0xFE};
        for (char16_t c : text) bytes.insert(bytes.end(), {u8(c), u8(c >> 8)});
        HFile w = FileOpenId(id, kFileWrite, nullptr);
        ASSERT_NE(w, nullptr);
        FileWrite(w, bytes.data(), u32(bytes.size()));
        HandleClose(w);
    }

    u8 login[kLoginBlock];
    HArchive archive = nullptr;
    UiFiles files{};
    std::string folder;
};

using UiStartTest = UiStartFixture<>;

}  // namespace kvtest
