#pragma once
// What the options pages' tests share: the UI scene over an empty default
// archive (the art draws as the placeholder), the preference store on its
// own services, and a way to hand a frame a toolkit message as the toolkit
// would (a timer with a chosen elapsed time, a key).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "avatars/AvShadow.h"
#include "base/rtl/Array.h"
#include "engine/map/MapDetail.h"
#include "avatars/CpsCache.h"
#include "engine/controls/UiScene.h"
#include "frames/FrApi.h"
#include "frames/FrMsg.h"
#include "graphics/d3d9/PostProcManager.h"
#include "platform/storage/File.h"
#include "platform/storage/FileTestUtil.h"
#include "prefs/PrApi.h"
#include "text/TextApi.h"

namespace kvtest {

// Control message kOptRelay {code, wparam, lparam} reaches the handlers
// below the relay as that toolkit message.
constexpr u32 kOptRelay = 0x7000;
struct OptRelayed {
    u32 code;
    uintptr_t wparam, lparam;
};
inline u32 OptRelayProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code != kOptRelay) return FrameDefProc(info, w, l);
    const auto* r = reinterpret_cast<const OptRelayed*>(w);
    FrMsgInfo copy = *info;
    copy.code = r->code;
    return FrameDefProc(&copy, r->wparam, r->lparam);
}
inline u32 OptSend(u32 frame, u32 code, const void* wparam, uintptr_t lparam = 0) {
    if (!FrameHasHandler(frame, OptRelayProc)) FramePushHandler(frame, OptRelayProc, 0);
    OptRelayed r{code, reinterpret_cast<uintptr_t>(wparam), lparam};
    return FrameSendMessage(frame, kOptRelay, reinterpret_cast<uintptr_t>(&r), 0);
}

class OptScene : public UiScene {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kvoptXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        char16_t path[1024];
        OsPathFromNative(path, (folder + "/data.dat").c_str(), 1024);
        u32 error = 0;
        archive = ArchiveOpen(path, kFileWrite, &error, nullptr);
        ASSERT_NE(archive, nullptr) << error;
        ArchiveSetDefault(archive);
        // The world's detail levels, shadows and post-processing are
        // process-wide; the graphics pages change them. Each test gives them
        // back, or the 3-D scene of a later test in the process differs.
        UiScene::SetUp();
        for (u32 which = 0; which <= kMapDetailTerrain; ++which) worldLevels[which] = MapGetDetailLevel(which);
        shadowQuality = AvGetShadowQuality();
        postProc = PostProcGetState() != 0;
        PrSetHooksForTest(nullptr);
        PrInit();
        dialog = Dialog(20, 20, 760, 560);
    }
    void TearDown() override {
        for (u32 which = 0; which <= kMapDetailTerrain; ++which) MapSetDetailLevel(which, worldLevels[which]);
        AvSetShadowQuality(shadowQuality);
        if (postProc != (PostProcGetState() != 0)) postProc ? PostProcEnable() : PostProcDisable();
        UiScene::TearDown();
        PrSetHooksForTest(nullptr);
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
    static std::u16string Coded(const u16* coded) { return TextChars(coded); }
    std::string folder;
    HHandle archive = nullptr;
    u32 worldLevels[kMapDetailTerrain + 1] = {};
    u32 shadowQuality = 0;
    bool postProc = false;
    u32 dialog = 0;
};

}  // namespace kvtest
