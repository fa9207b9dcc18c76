// Interface pictures come from the archive by file id, which the downloader
// fills: a picture that has not come yet, or came damaged or cut short, must
// not stop the game. It draws nothing, and a file that cannot be read says so
// in the log, not on every frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/Array.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Log.h"
#include "engine/controls/UiScene.h"
#include "frames/FrApi.h"
#include "frames/FrModel.h"
#include "frames/FrMsg.h"
#include "graphics/texture/GrImage.h"
#include "image/ImgMem.h"
#include "platform/io/ExeIo.h"
#include "platform/storage/File.h"

namespace kvtest {
namespace {

constexpr u32 kMagenta = 0xFF00FF;  // exact in every block format

std::vector<std::u16string> s_log;
void Sink(u32, const char16_t* text) { s_log.emplace_back(text); }

u32 Lines(const std::u16string& part) {
    u32 n = 0;
    for (const std::u16string& line : s_log) n += line.find(part) != std::u16string::npos;
    return n;
}

std::vector<u8> Picture() {
    u8** image = ImgMemCreate(X8R8G8B8, {32, 32}, 1, nullptr);
    u32* p = reinterpret_cast<u32*>(image[0]);
    for (u32 i = 0; i < 32 * 32; ++i) p[i] = 0xFF000000u | kMagenta;
    TArray<u8> bytes(256);
    EXPECT_TRUE(GrImageSaveMemory(bytes, u"art.bmp", image, nullptr, X8R8G8B8, {32, 32}, 1));
    MemFree(image);
    return std::vector<u8>(bytes.Ptr(), bytes.Ptr() + bytes.Count());
}

// The picture drawn twice: as the first cell of an image list (left half)
// and as a texture quad by name (right half).
HFrameImageList s_list = nullptr;
char16_t s_name[8];
u32 ArtProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgPaint) {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        if (p->layers & 4) {
            const float half = p->client.x1 / 2;
            FrameAddImage(info->frameId, {0, 0, half, p->client.y1}, s_list, 0, 2, nullptr);
            FrameAddTexture(info->frameId, {half, 0, p->client.x1, p->client.y1}, s_name, {32, 32}, {0, 0},
                            {32, 32}, 7, 0, 2, nullptr);
        }
    }
    return FrameDefProc(info, w, l);
}

class UiArtFileTest : public UiTextScene {
protected:
    void SetUp() override {
        UiTextScene::SetUp();
        s_log.clear();
        LogAddSink(Sink);
    }
    void TearDown() override {
        LogRemoveSink(Sink);
        UiTextScene::TearDown();
    }
};

TEST_F(UiArtFileTest, APictureThatIsMissingDamagedOrCutShortDrawsNothing) {
    const std::vector<u8> whole = Picture();
    const std::string junk = "this is no picture of any kind";
    struct Case {
        const char* what;
        u32 id;
        std::vector<u8> bytes;  // none: not in the archive (still on its way)
        bool drawn;
        const char* logged;  // the line a file that cannot be read gives
    };
    const Case cases[] = {
        {"whole", 0x7A01, whole, true, nullptr},
        {"missing", 0x7A02, {}, false, nullptr},
        {"damaged header", 0x7A03, std::vector<u8>(junk.begin(), junk.end()), false, "' format unrecognized"},
        {"cut short", 0x7A04, std::vector<u8>(whole.begin(), whole.begin() + 100), false, "' format unrecognized"},
    };
    const u32 dialog = Dialog(0, 0, 400, 300);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_log.clear();
        if (!c.bytes.empty()) {
            HFile out = FileOpenId(c.id, kFileWrite, nullptr);
            ASSERT_NE(out, nullptr);
            FileWrite(out, c.bytes.data(), u32(c.bytes.size()));
            HandleClose(out);
        }
        FileIdToName(c.id, s_name);
        s_list = FrameImageListLoad(2, 7, 18, {32, 32}, {32, 32}, s_name, 1);
        const u32 f = Child(dialog, ArtProc, 0, 100, 100, 128, 64);
        // A cell copied out of the list reads its page as well.
        FrUv size, halfTexel;
        HHandle cell = FrameImageListGetEntryRect(s_list, 0, &size, &halfTexel);
        EXPECT_NE(cell, nullptr);
        s32 x0, y0, x1, y1;
        Pixel(f, 0, 0, &x0, &y0);
        Pixel(f, 1, 1, &x1, &y1);
        const s32 middle = (x0 + x1) / 2, top = std::min(y0, y1), bottom = std::max(y0, y1);
        const auto drawnLeft = [&] { return Count(kMagenta, x0, top, middle, bottom) > 0; };
        const auto drawnRight = [&] { return Count(kMagenta, middle, top, x1, bottom) > 0; };
        char shown[32];
        std::snprintf(shown, sizeof shown, "Texture '%#08x", c.id);
        const std::u16string prefix(shown, shown + std::strlen(shown));
        // The archive finishes its write on its own thread; a texture looks
        // again some frames after it found the file empty.
        const auto settled = [&] { return c.drawn ? drawnLeft() && drawnRight() : !c.logged || Lines(prefix); };
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        Frames(4);
        while (!settled() && std::chrono::steady_clock::now() < end) {
            Frame();
            ExeIoSleep(2);
        }
        Frames(12);
        EXPECT_EQ(drawnLeft(), c.drawn) << "image list";
        EXPECT_EQ(drawnRight(), c.drawn) << "texture quad";
        if (c.logged) {
            EXPECT_GE(Lines(prefix + std::u16string(c.logged, c.logged + std::strlen(c.logged))), 1u);
            // The list's page takes an editable copy, which may read the file
            // once more: at most twice, not on every frame.
            EXPECT_LE(Lines(prefix), 2u);
        } else {
            EXPECT_EQ(Lines(prefix), 0u);
        }
        FrameDestroy(f);
        HandleClose(cell);
        HandleClose(s_list);
        s_list = nullptr;
        Frame();
    }
}

}  // namespace
}  // namespace kvtest
