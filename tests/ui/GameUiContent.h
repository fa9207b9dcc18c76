#pragma once
// The game-UI harness on the test content set: a fixture that calls
// UseContentSet() in its constructor starts the UI with the set's forms, and
// the archive then becomes a copy of the set, so that windows draw its texts
// in its fonts, its item pictures and its figures. Goldens drawn this way are
// checked by planted faults: a wrong text or a wrong picture must change the
// picture (ExpectDiffersFromGolden).

#include "GameUi.h"
#include "KvTestPath.h"
#include "UiContent.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "avatars/CpsApi.h"
#include "avatars/CpsData.h"
#include "graphics/texture/GrTexture.h"
#include "graphics/texture/MdlImp.h"
#include "host/gpu/GpuGolden.h"
#include "models/MdlDecomp.h"
#include "models/MdlTex.h"

namespace kvtest {

class GameUiContent : public GameUi {
protected:
    void SetUp() override {
        GameUi::SetUp();
        if (HasFatalFailure() || contentSet.empty()) return;
        UseContentArchive();
        GrTextureSetFileSizeProbe(SizeOnceRead);
    }
    void TearDown() override {
        GameUi::TearDown();
        if (contentSet.empty()) return;
        GrTextureSetFileSizeProbe(nullptr);
        CpsStop();
        CpsDataClear();
        MdlImpSetServices({nullptr, nullptr});
        Unpacked().clear();
    }

    // Called by a fixture's constructor: the UI starts with the set's forms
    // after the harness's own sections (which the set's repeat), and the
    // files are the set's.
    void UseContentSet() {
        const char* set = KvTestPath("KV_CONTENT_SET");
        ASSERT_NE(set, nullptr);
        contentSet = std::string(set) + "/content.dat";
        layOut = true;
        moreForms = ContentForms("");
    }

    // The models whose interface pictures were unpacked, in order: an item's
    // picture in a slot is its model's.
    static std::vector<u32>& Unpacked() {
        static std::vector<u32> s;
        return s;
    }
    static bool PicturesUnpacked(std::initializer_list<u32> models) {
        for (u32 m : models)
            if (std::find(Unpacked().begin(), Unpacked().end(), m) == Unpacked().end()) return false;
        return true;
    }
    // Frames are stepped until ready() holds: pictures and texts come from
    // files read on the archive's thread, which a loaded machine answers
    // later. The minute only ends a test whose wait would never end.
    bool RunUntil(const std::function<bool()>& ready) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!ready() && std::chrono::steady_clock::now() < until) Run(16);
        return ready();
    }

    // Frames are stepped until the texture loader has read no file for twice
    // its spacing: every texture asked for has its picture. (The loader tries
    // a waiting texture every tenth frame; those the harness's first start
    // asked for find their files in the set's copy only then.)
    void Settle() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (u32 quiet = 0; quiet < 20 && std::chrono::steady_clock::now() < until;) {
            const u32 before = TextureReads();
            Run(16);
            quiet = TextureReads() == before ? quiet + 1 : 0;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), until) << "the texture loader kept reading files";
    }

    // A planted fault's picture against the same golden: more than strays
    // pixels must differ, or the golden cannot see that fault. Compared, never
    // written, also while the goldens are being made again.
    void ExpectDiffersFromGolden(const std::string& name, u32 tolerance, u32 strays = 0) {
        const u32 before = Picture().frames;
        for (u32 i = 0; i < 8 && Picture().frames == before; ++i) Run(16);
        ASSERT_GT(Picture().frames, before) << "no frame presented: the window has no size (ShowWindow)";
        u32 w = 0, h = 0;
        std::vector<u32> golden;
        ASSERT_TRUE(host::test::ReadPng(goldenFolder + "/" + name + ".png", w, h, golden)) << "no golden " << name;
        ASSERT_EQ(golden.size(), Picture().pixels.size()) << name;
        u32 differing = 0;
        for (size_t i = 0; i < golden.size(); ++i)
            for (u32 shift : {0u, 8u, 16u}) {
                const int a = int(Picture().pixels[i] >> shift & 0xFF), b = int(golden[i] >> shift & 0xFF);
                if (u32(std::abs(a - b)) > tolerance) {
                    ++differing;
                    break;
                }
            }
        EXPECT_GT(differing, strays) << "the planted fault leaves " << name << " as it was (" << differing
                                     << " pixels differ)";
    }

    // The content.dat the archive becomes (UseContentSet); empty: none.
    std::string contentSet;

private:
    // A texture's file is read as soon as the texture asks for it: its
    // stream is waited for, so that a golden never catches a texture on its
    // way from the archive's thread.
    static u32 SizeOnceRead(HHandle file) {
        while (!FileIsReady(file) && !FileIsGone(file)) std::this_thread::yield();
        ++TextureReads();
        return FileGetSize(file);
    }
    static u32& TextureReads() {
        static u32 s = 0;
        return s;
    }
    // The harness's small archive gives way to a copy of the set, with the
    // interface's files the set's own; the flat map is written again. The
    // default archive is set outside the game context, as at the start.
    void UseContentArchive() {
        PropSetContextTable(nullptr);
        ArchiveSetDefault(nullptr);
        HandleClose(archive);
        archive = nullptr;
        char16_t path[1024];
        OsPathFromNative(path, (folder + "/data.dat").c_str(), 1024);
        filetest::WaitClosed(path);
        std::filesystem::copy_file(contentSet, folder + "/data.dat", std::filesystem::copy_options::overwrite_existing);
        u32 error = 0;
        archive = ArchiveOpen(path, kFileWrite, &error, nullptr);
        ASSERT_NE(archive, nullptr) << error;
        ArchiveSetDefault(archive);
        UiFilesGet() = files;
        Enter();
        WriteFlatMap(flatMapHalfWidth);
        // As the program starts: a model's interface picture is unpacked from
        // its file when first asked for (an item's picture in a slot), and the
        // composite data gives the characters their bodies.
        Unpacked().clear();
        MdlImpSetServices({[](u32 model) {
                               Unpacked().push_back(model);
                               return IMdlDecompUnpackUiImpostor(model);
                           },
                           ModelTexCreateBlank4x4});
        const char* why = CpsStart();
        ASSERT_EQ(why, nullptr) << why;
    }
};

}  // namespace kvtest
