// 2-D textures on the recording back end: sharing, failed loads, load pacing,
// residency and the editing queue. Texture files are written by the image
// writers into a temporary folder; frames are stepped by hand.
#include "graphics/texture/GrTexture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/storage/FileTestUtil.h"
#include "graphics/RecordingBackEnd.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Log.h"
#include "base/rtl/Str.h"
#include "graphics/core/GrDev.h"
#include "graphics/texture/GrImage.h"
#include "platform/storage/File.h"

namespace {

// Filled by Sink and searched by Logged. It is emptied before each test, and inside a test
// wherever earlier messages would blur the result.
std::vector<std::u16string> g_log;
void Sink(u32, const char16_t* text) { g_log.emplace_back(text); }

bool Logged(const std::u16string& text) {
    for (const auto& l : g_log)
        if (l.find(text) != std::u16string::npos) return true;
    return false;
}

// Widens byte by byte, which is right for the plain ASCII names and messages used here.
std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Files count as empty while the test holds them back.
bool g_hold = false;
u32 g_probes = 0;
// Installed as the file size probe of the load queue. While g_hold is set it reports 0, which
// keeps a load waiting; otherwise it waits up to 10000 times 1 ms for the file to become ready, so
// that the frame in which a load ends does not depend on disk speed.
u32 HeldSize(HHandle file) {
    ++g_probes;
    if (g_hold) return 0;
    for (u32 i = 0; i < 10000 && !FileIsReady(file); ++i) usleep(1000);
    return FileGetSize(file);
}

class GrTextures : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/grtexXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        g_log.clear();
        LogAddSink(Sink);
        // The budget and the work already counted are shared by all textures, so both are set here
        // to give each test the same starting point.
        GrTextureSetWorkBudget(1);
        GrTexturesResetWork();
    }
    void TearDown() override {
        LogRemoveSink(Sink);
        // The probe and the hold flag outlive a test, so both are undone here. g_probes is not
        // reset, so a test has to compare differences of it.
        GrTextureSetFileSizeProbe(nullptr);
        g_hold = false;
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    std::u16string Path(const std::string& name) const { return U16(dir + "/" + name); }

    // A 32-bit BMP file filled with one colour.
    void WriteImage(const std::string& name, u32 width, u32 height, u32 argb) {
        // One level is enough, because a BMP file stores a single image; the smaller levels of a
        // loaded texture are generated.
        u8** image = ImgMemCreate(X8R8G8B8, {width, height}, 1, nullptr);
        u32* p = reinterpret_cast<u32*>(image[0]);
        for (u32 i = 0; i < width * height; ++i) p[i] = argb;
        ASSERT_TRUE(GrImageSaveFile(Path(name).c_str(), image, nullptr, X8R8G8B8, {width, height}, 1));
        MemFree(image);
    }

    std::string dir;
};

// A level of the texture as the back end reads it, in A8R8G8B8.
std::vector<u32> Read(u32 id, u32 level, u32 width, u32 height) {
    // The buffer is sized from the caller's width and height, so these must be the real size of
    // the level asked for: level 1 of an 8 x 8 texture needs 4 and 4.
    std::vector<u32> out(width * height);
    DdiTextureBlt(id, out.data(), A8R8G8B8, width * 4, level);
    return out;
}

// Ask again after an edit instead of keeping the id: the first edit of a shared texture can move
// the handle to another data object with its own id.
u32 IdOf(HGrTexture h) { return GrTextureGetData(h)->Id(); }

// The pixel vector ends with this function, so the texture has to make its own copy. Flags must
// therefore not contain GR_TEX_ADOPT, which would make the texture the owner of this memory.
HGrTexture Solid(u32 width, u32 height, u32 argb, u32 flags) {
    std::vector<u32> pixels(width * height, argb);
    u8* levels[1] = {reinterpret_cast<u8*>(pixels.data())};
    const u32 size[2] = {width, height};
    return GrTextureCreate(levels, A8R8G8B8, size, 1, flags);
}

}  // namespace

TEST_F(GrTextures, SharingByFileAndCopyOnWrite) {
    WriteImage("a.bmp", 8, 8, 0xFF102030);
    const std::u16string a = Path("a.bmp");
    HGrTexture h1 = GrTextureLoad(a.c_str(), 0);
    HGrTexture h2 = GrTextureLoad(a.c_str(), 0);
    // Each load returns a new handle even when the object behind it is shared, so each one is
    // freed on its own at the end.
    EXPECT_NE(h1, h2);
    EXPECT_EQ(HandleGetObject(h1, FourCC("grtx")), HandleGetObject(h2, FourCC("grtx")));
    // Single-level and mipmapped loads of one file are different textures.
    HGrTexture single = GrTextureLoad(Path("A.BMP").c_str(), 0x20);
    EXPECT_NE(GrTextureGetData(single), GrTextureGetData(h1));

    WriteImage("d.bmp", 8, 8, 0xFF102030);
    // With flag 0x40 the two loads get separate handle objects but one data object. That is the
    // state in which an edit through one handle must not show through the other.
    HGrTexture d1 = GrTextureLoad(Path("d.bmp").c_str(), 0x40);
    HGrTexture d2 = GrTextureLoad(Path("d.bmp").c_str(), 0x40);
    EXPECT_NE(HandleGetObject(d1, FourCC("grtx")), HandleGetObject(d2, FourCC("grtx")));
    CIGrTextureData* shared = GrTextureGetData(d1);
    EXPECT_EQ(GrTextureGetData(d2), shared);
    // Brings the load to its end first, so that the edit below works on a finished 8 x 8 image and
    // the clone counter is read just before it.
    GrTexPrepare(HandleGetObject(d1, FourCC("grtx")));
    const u32 clones = GrTextureGetCloneCount();
    GrTextureRemoveLevel(d2, 1);  // the first edit gives d2 its own copy
    EXPECT_EQ(GrTextureGetCloneCount(), clones + 1);
    EXPECT_EQ(GrTextureGetData(d1), shared);
    EXPECT_NE(GrTextureGetData(d2), shared);
    GrDdiSize size;
    u32 levels, flags;
    DdiTextureGetData(IdOf(d1), &size, &levels, &flags);
    EXPECT_EQ(size.width, 8u);
    EXPECT_EQ(levels, 4u);
    DdiTextureGetData(IdOf(d2), &size, &levels, &flags);
    // Dropping the top level of 8, 4, 2, 1 leaves 4, 2, 1, so width and level count both change
    // for d2, while d1 still reports 8 and 4.
    EXPECT_EQ(size.width, 4u);
    EXPECT_EQ(levels, 3u);
    EXPECT_EQ(Read(IdOf(d2), 0, 4, 4)[5], 0xFF102030u);
    // The data object left the registry: a new load makes a fresh texture.
    HGrTexture d3 = GrTextureLoad(Path("d.bmp").c_str(), 0x40);
    EXPECT_NE(GrTextureGetData(d3), GrTextureGetData(d2));
    for (HGrTexture h : {h1, h2, single, d1, d2, d3}) HandleFree(h);
}

TEST_F(GrTextures, FailedLoadsShowTheTransparentPlaceholder) {
    struct Case {
        const char* file;
        u32 width, height;  // 0: no file
        const char* message;
    };
    // A width of 3 is no power of two either, yet the message expected for it is the one about
    // size. The last row is a good file of the placeholder's own size.
    const Case cases[] = {
        {"missing.bmp", 0, 0, "' file not found"},
        {"thin.bmp", 3, 8, "' dimensions too small"},
        {"odd.bmp", 6, 8, "' dimensions not a power of two"},
        {"fine.bmp", 4, 4, nullptr},
    };
    for (const Case& c : cases) {
        if (c.width) WriteImage(c.file, c.width, c.height, 0xFFFFFFFF);
        g_log.clear();
        HGrTexture h = GrTextureLoad(Path(c.file).c_str(), 0);
        GrTexPrepare(HandleGetObject(h, FourCC("grtx")));
        GrDdiSize size;
        u32 levels, flags;
        DdiTextureGetData(IdOf(h), &size, &levels, &flags);
        // This holds for each row, because the good file is 4 x 4 like the placeholder. Message,
        // format and alpha are what tell them apart.
        EXPECT_EQ(size.width, 4u) << c.file;
        EXPECT_EQ(size.height, 4u) << c.file;
        if (c.message) {
            EXPECT_TRUE(Logged(u"Texture '" + Path(c.file) + U16(c.message))) << c.file;
            EXPECT_EQ(GrTextureGetData(h)->GetFormat(), u32(DXT1));
            for (u32 p : Read(IdOf(h), 0, 4, 4)) EXPECT_EQ(p >> 24, 0u) << c.file;
        } else {
            // The log was cleared before the load, so an empty log proves that the good file gave
            // no message at all.
            EXPECT_TRUE(g_log.empty());
            EXPECT_EQ(levels, 3u);
            EXPECT_EQ(Read(IdOf(h), 0, 4, 4), std::vector<u32>(16, 0xFFFFFFFFu));
        }
        HandleFree(h);
    }
}

// The comments below count frames from the start of the test. A waiting load is looked at every
// tenth frame after it was queued, and a frame stops loading once it has read more than its byte
// limit.
TEST_F(GrTextures, LoadsArePacedByFrameAndBytes) {
    GrTextureSetFileSizeProbe(HeldSize);
    // With all files held back, none of the loads can end before the test lets it, so only the
    // frame count decides what happens.
    g_hold = true;
    WriteImage("big1.bmp", 256, 256, 0xFF0000FF);
    WriteImage("big2.bmp", 256, 256, 0xFF00FF00);
    WriteImage("late.bmp", 8, 8, 0xFF00FF00);
    HGrTexture a = GrTextureLoad(Path("big1.bmp").c_str(), 0);
    HGrTexture b = GrTextureLoad(Path("big2.bmp").c_str(), 0);
    EXPECT_FALSE(GrTextureGetData(a)->IsReady());
    for (u32 frame = 1; frame <= 5; ++frame) GrTexturesProcessFrame();
    HGrTexture late = GrTextureLoad(Path("late.bmp").c_str(), 0);  // 5 frames behind
    g_hold = false;
    // The files can be read from here on, but frames 6 to 9 are not the turn of the first two
    // loads, so nothing changes yet.
    for (u32 frame = 6; frame < 10; ++frame) GrTexturesProcessFrame();
    EXPECT_FALSE(GrTextureGetData(a)->IsReady());
    // The pixels alone are 256 x 256 x 4 = 262144 bytes, four times the limit. The second file is
    // due in the same frame but has to wait for frame 11.
    GrTexturesProcessFrame();  // frame 10: the first file is more than 64 KiB, the frame stops
    EXPECT_TRUE(GrTextureGetData(a)->IsReady());
    EXPECT_FALSE(GrTextureGetData(b)->IsReady());
    GrTexturesProcessFrame();
    EXPECT_TRUE(GrTextureGetData(b)->IsReady());
    // The late load was queued after frame 5, so its turn is 5 + 10 = 15; frames 12 to 14 must
    // leave it alone.
    for (u32 frame = 12; frame < 15; ++frame) GrTexturesProcessFrame();
    EXPECT_FALSE(GrTextureGetData(late)->IsReady());
    GrTexturesProcessFrame();  // frame 15
    EXPECT_TRUE(GrTextureGetData(late)->IsReady());

    // A file held back is looked at once every 10 frames.
    g_hold = true;
    WriteImage("held.bmp", 8, 8, 0xFF00FF00);
    HGrTexture held = GrTextureLoad(Path("held.bmp").c_str(), 0);
    // Taken after the load call, so that a look made by the call itself does not count.
    const u32 probes = g_probes;
    for (u32 frame = 0; frame < 25; ++frame) GrTexturesProcessFrame();
    // In 25 frames the looks fall on frames 10 and 20; the next would be frame 30.
    EXPECT_EQ(g_probes - probes, 2u);
    for (HGrTexture h : {a, b, late, held}) HandleFree(h);
}

// A step that fails inside the frame's walk of the load queue (here a file
// whose bytes are no image by the time it is read) ends like any failed load.
TEST_F(GrTextures, ALoadFailingInTheFrameStepGivesThePlaceholder) {
    GrTextureSetFileSizeProbe(HeldSize);
    // The load has to be still waiting when GrTextureLoad returns, or the failure would happen in
    // that call and not in the frame step.
    g_hold = true;
    FILE* out = std::fopen((dir + "/junk.bmp").c_str(), "wb");
    std::fputs("no image here", out);
    std::fclose(out);
    HGrTexture h = GrTextureLoad(Path("junk.bmp").c_str(), 0);
    // Fetched before the load fails: the placeholder has to appear under the same id, since
    // whoever stored it would otherwise hold a dead one.
    const u32 id = IdOf(h);
    EXPECT_FALSE(GrTextureGetData(h)->IsReady());
    g_hold = false;
    // Ten frames are enough to reach the one turn this load needs.
    for (u32 frame = 0; frame < 10; ++frame) GrTexturesProcessFrame();
    EXPECT_TRUE(Logged(u"Texture '" + Path("junk.bmp") + u"' format unrecognized"));
    EXPECT_TRUE(GrTextureGetData(h)->IsReady());
    GrDdiSize size;
    u32 levels, flags;
    DdiTextureGetData(id, &size, &levels, &flags);
    EXPECT_EQ(size.width, 4u);
    for (u32 p : Read(id, 0, 4, 4)) EXPECT_EQ(p >> 24, 0u);
    HandleFree(h);
}

// The test plays the part of the back end: it pulls sizes and pixels through the callbacks, sets
// the device's bit for the texture, then edits, flushes and searches the recorded commands. Clear
// between the phases keeps commands of one phase out of the counts of the next.
TEST_F(GrTextures, ResidencyOnTheRecordingBackEnd) {
    RecordingBackEnd back;
    HGrDevice device = GrDeviceCreate(GR_API_D3D9, 0, nullptr);
    const u32 deviceId = GrIdObjectFromHandle(GR_ID_DEVICE, device)->Id();
    HGrTexture t = Solid(8, 8, 0xFF000000, 0x40);
    HGrTexture dot = Solid(4, 4, 0xFFFFFFFF, 0);
    const u32 id = IdOf(t);

    // Upload as a back end does it.
    GrDdiSize size;
    u32 levels, flags;
    back.callbacks->DdiTextureGetData(id, &size, &levels, &flags);
    EXPECT_EQ(levels, 4u);
    // Bit 0x40 was passed at creation; 0x2 was not, and has been added by the texture code.
    EXPECT_EQ(flags & 0x42, 0x42u);
    std::vector<u32> level1(16);
    // Level 1 is 4 x 4 with 4 bytes a pixel, hence the pitch of 16. Index 15 is its last pixel, so
    // the generated level is filled to the end.
    back.callbacks->DdiTextureBlt(id, level1.data(), A8R8G8B8, 16, 1);
    EXPECT_EQ(level1[15], 0xFF000000u);
    // Marks the texture as held by this device. The same call is repeated after the release
    // further down, before the next update rectangle is expected.
    back.callbacks->GrIdSetBit(deviceId, GR_ID_TEXTURE, id);
    back.Clear();

    // Two dirty rectangles go out as their union.
    const s32 at1[2] = {1, 1}, at2[2] = {4, 5};
    const s32 two[4] = {0, 0, 2, 2};
    GrTextureBlt(t, at1, dot, two, 0, 0);
    GrTextureBlt(t, at2, dot, two, 0, 0);
    GrDeviceFlush(device);
    auto rects = back.Find(DDI_TEXTURE_UPDATE_RECT);
    ASSERT_EQ(rects.size(), 1u);
    const auto cmd = rects[0].As<GrDdiTextureUpdateRect>();
    EXPECT_EQ(cmd.textureId, id);
    // The blits cover 1,1 to 3,3 and 4,5 to 6,7. The smallest rectangle around both is 1,1 to 6,7,
    // with right and bottom exclusive.
    EXPECT_EQ(std::vector<u32>(cmd.rect, cmd.rect + 4), (std::vector<u32>{1, 1, 6, 7}));
    // Row 5, column 4 is the first pixel of the second blit.
    EXPECT_EQ(Read(id, 0, 8, 8)[5 * 8 + 4], 0xFFFFFFFFu);

    // Whole-dirty: the back end drops its copy and uploads again.
    back.Clear();
    // The top level goes from 8 x 8 to 4 x 4, a change that no update rectangle can express, so
    // the device has to let go of the old copy.
    GrTextureRemoveLevel(t, 1);
    GrDeviceFlush(device);
    auto releases = back.Find(DDI_RELEASE_OBJECT);
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].As<GrDdiReleaseObject>().id, id);
    back.callbacks->DdiTextureGetData(id, &size, &levels, &flags);
    EXPECT_EQ(size.width, 4u);
    EXPECT_EQ(levels, 3u);
    back.callbacks->GrIdSetBit(deviceId, GR_ID_TEXTURE, id);
    back.Clear();
    // The texture is now 4 x 4, and the 2 x 2 piece at 1,1 still fits inside it.
    GrTextureBlt(t, at1, dot, two, 0, 0);
    GrDeviceFlush(device);
    EXPECT_EQ(back.Find(DDI_TEXTURE_UPDATE_RECT).size(), 1u);

    EXPECT_EQ(back.callbacks->DdiTextureGetKind(id), 0u);
    EXPECT_EQ(back.callbacks->DdiTextureExists(id), 1u);
    HandleFree(t);
    // The id dies with the last handle, so a back end must not go on using it after this point.
    EXPECT_EQ(back.callbacks->DdiTextureExists(id), 0u);
    HandleFree(dot);
    HandleFree(device);
}

TEST(GrTextureFormats, FallbackListsOfEveryFormat) {
    // Row n is the list expected for the format whose value is n, so the order of the rows is part
    // of the data. A new format needs its row at the matching place.
    const std::vector<u32> lists[GR_PIXEL_FORMAT_COUNT] = {
        {A8R8G8B8, A4R4G4B4},
        {X8R8G8B8, R5G6B5, X1R5G5B5, A1R5G5B5, A4R4G4B4, R8G8B8, A8R8G8B8},
        {A4R4G4B4, A8R8G8B8},
        {A1R5G5B5, A4R4G4B4, A8R8G8B8},
        {R8G8B8, A8R8G8B8, R5G6B5, X1R5G5B5, A1R5G5B5, A4R4G4B4},
        {R5G6B5, X1R5G5B5, A1R5G5B5, A4R4G4B4, R8G8B8, X8R8G8B8, A8R8G8B8},
        {X1R5G5B5, A1R5G5B5, R5G6B5, A4R4G4B4, R8G8B8, X8R8G8B8, A8R8G8B8},
        {R32F, R5G6B5, X1R5G5B5, A1R5G5B5, A4R4G4B4, R8G8B8, X8R8G8B8, A8R8G8B8},
        {A8L8, A4R4G4B4, A8R8G8B8},
        {A4L4, A8L8, A4R4G4B4, A8R8G8B8},
        {I8, A8L8, A4R4G4B4, A8R8G8B8},
        {L8, A8L8, R5G6B5, X1R5G5B5, A1R5G5B5, A4R4G4B4, R8G8B8, X8R8G8B8, A8R8G8B8},
        {A8, A4R4G4B4, A8R8G8B8},
        {P8, A1R5G5B5, A4R4G4B4, A8R8G8B8},
        {V8U8},
        {DXT1, DXT3, A1R5G5B5, A4R4G4B4, A8R8G8B8},
        {DXT2, A4R4G4B4, A8R8G8B8},
        {DXT3, A4R4G4B4, A8R8G8B8},
        {DXT4, A4R4G4B4, A8R8G8B8},
        {DXT5, A4R4G4B4, A8R8G8B8},
        {DXTA, DXT5, A4R4G4B4, A8R8G8B8},
        {DXTL, R5G6B5, X1R5G5B5, A1R5G5B5, A4R4G4B4, R8G8B8, X8R8G8B8, A8R8G8B8},
        {DXTN, R5G6B5, X1R5G5B5, A1R5G5B5, A4R4G4B4, R8G8B8, X8R8G8B8, A8R8G8B8},
    };
    const u32 size[2] = {64, 64};
    for (u32 format = 0; format < GR_PIXEL_FORMAT_COUNT; ++format) {
        // A target needs no source pixels, so every format can be created the same way.
        HGrTexture target = GrTextureCreateTargetEx(size, format, 0);
        std::vector<u32> got;
        u32 out = 0, bits = 0;
        // The index runs until the call returns 0. That last call also overwrites both outputs,
        // which is why the checks after the loop find the none format and 0 bits and not the
        // values of the last entry.
        for (u32 i = 0; DdiTextureGetFormat(IdOf(target), i, &out, &bits); ++i) {
            got.push_back(out);
            EXPECT_EQ(bits, ImgFormatBitsPerPixel(out));
        }
        EXPECT_EQ(out, u32(GR_PIXEL_FORMAT_NONE));
        EXPECT_EQ(bits, 0u);
        EXPECT_EQ(got, lists[format]) << format;
        HandleFree(target);
    }
}

TEST_F(GrTextures, QueuedEditsRunInLaterFramesInOrder) {
    HGrTexture big = Solid(128, 128, 0xFF0000FF, 0x20);
    HGrTexture red = Solid(4, 4, 0xFFFF0000, 0x20);
    HGrTexture green = Solid(4, 4, 0xFF00FF00, 0x20);
    HGrTexture t = Solid(8, 8, 0xFF000000, 0x40);
    const s32 origin[2] = {0, 0};
    const s32 corner[4] = {0, 0, 2, 2};
    // Six blits from the 128 x 128 source use up the 60 units of work. They still run at once, so
    // the pixel read next is already blue.
    for (u32 i = 0; i < 6; ++i) GrTextureBlt(t, origin, big, corner, 0, 1);  // 10 units each
    EXPECT_EQ(Read(IdOf(t), 0, 8, 8)[0], 0xFF0000FFu);
    GrTextureBlt(t, origin, red, corner, 0, 0);
    GrTextureBlt(t, origin, green, corner, 0, 0);
    // The two small blits come after the work is spent, so they wait in the queue. The pixel stays
    // blue, and the texture counts as not ready while edits are pending.
    EXPECT_EQ(Read(IdOf(t), 0, 8, 8)[0], 0xFF0000FFu);
    EXPECT_FALSE(GrTextureGetData(t)->IsReady());
    // Clears the work counted so far; without it the frame step would find the allowance still
    // spent.
    GrTexturesResetWork();
    GrTexturesProcessFrame();
    EXPECT_TRUE(GrTextureGetData(t)->IsReady());
    EXPECT_EQ(Read(IdOf(t), 0, 8, 8)[0], 0xFF00FF00u);  // red, then green

    // Twelve big blits queued behind a used-up budget take two frames.
    for (u32 i = 0; i < 6 + 12; ++i) GrTextureBlt(t, origin, big, corner, 0, 1);
    GrTexturesResetWork();
    GrTexturesProcessFrame();
    EXPECT_FALSE(GrTextureGetData(t)->IsReady());
    GrTexturesResetWork();
    GrTexturesProcessFrame();
    EXPECT_TRUE(GrTextureGetData(t)->IsReady());
    for (HGrTexture h : {big, red, green, t}) HandleFree(h);
}

TEST_F(GrTextures, ABlitFromATextureStillLoadingWaitsForIt) {
    GrTextureSetFileSizeProbe(HeldSize);
    g_hold = true;
    WriteImage("src.bmp", 4, 4, 0xFFFF0000);
    HGrTexture src = GrTextureLoad(Path("src.bmp").c_str(), 0x20);
    HGrTexture t = Solid(8, 8, 0xFF000000, 0x40);
    const s32 origin[2] = {2, 2};
    // The -1 values stand for the far edges of the source, so this means the whole 4 x 4 image
    // without knowing its size, which is not loaded yet.
    const s32 all[4] = {0, 0, -1, -1};
    GrTextureBlt(t, origin, src, all, 0, 0);
    GrTexturesProcessFrame();
    // A frame passes while the source is held back, and the target must still show its own black.
    EXPECT_EQ(Read(IdOf(t), 0, 8, 8)[2 * 8 + 2], 0xFF000000u);
    g_hold = false;
    for (u32 frame = 0; frame < 10; ++frame) GrTexturesProcessFrame();
    EXPECT_TRUE(GrTextureGetData(t)->IsReady());
    const auto pixels = Read(IdOf(t), 0, 8, 8);
    EXPECT_EQ(pixels[2 * 8 + 2], 0xFFFF0000u);
    // Four pixels placed at 2 cover 2 to 5, so 5,5 is the last one written and 6,6 the first one
    // left black.
    EXPECT_EQ(pixels[5 * 8 + 5], 0xFFFF0000u);
    EXPECT_EQ(pixels[6 * 8 + 6], 0xFF000000u);
    HandleFree(t);
    HandleFree(src);
}

TEST_F(GrTextures, ABlitFromATextureWhosePixelsTheBackEndDroppedReadsThemAgain) {
    GrTextureSetFileSizeProbe(HeldSize);  // the file read waits for the file
    WriteImage("src.bmp", 4, 4, 0xFFFF0000);
    HGrTexture src = GrTextureLoad(Path("src.bmp").c_str(), 0x20 | GR_TEX_RELOADABLE);
    for (u32 frame = 0; frame < 10 && !GrTextureGetData(src)->IsReady(); ++frame) GrTexturesProcessFrame();
    ASSERT_TRUE(GrTextureGetData(src)->IsReady());
    // If the load had removed the flag, the pixels would stay in memory and the rest of the test
    // would pass without reading the file again.
    ASSERT_NE(GrTextureGetData(src)->GetFlags() & GR_TEX_RELOADABLE, 0u);
    DdiTextureQuery(IdOf(src));  // uploaded: the back end keeps its own copy
    HGrTexture t = Solid(8, 8, 0xFF000000, 0x40);
    const s32 origin[2] = {2, 2};
    const s32 all[4] = {0, 0, -1, -1};
    GrTextureBlt(t, origin, src, all, 0, 0);
    // The blit waits until the source pixels have been read from the file once more, and these
    // frames give that read its turn.
    for (u32 frame = 0; frame < 10; ++frame) GrTexturesProcessFrame();
    const auto pixels = Read(IdOf(t), 0, 8, 8);
    EXPECT_EQ(pixels[2 * 8 + 2], 0xFFFF0000u);
    EXPECT_EQ(pixels[6 * 8 + 6], 0xFF000000u);
    HandleFree(t);
    HandleFree(src);
}

TEST_F(GrTextures, AWholeBlitOfTheSameSizeFillsEveryLevel) {
    HGrTexture src = Solid(8, 8, 0xFF00FF00, 0x20);
    const u32 size[2] = {8, 8};
    // A level count of 0 gives the full chain, so there are levels 1 to 3 that the blit has to
    // fill as well.
    HGrTexture t = GrTextureCreateBlank(A8R8G8B8, size, 0, 0);
    // A null point means the origin. The source was made with flag 0x20 from a single level, yet
    // level 3 of the target must carry its colour too.
    GrTextureBltAll(t, nullptr, src, 0);
    GrDdiSize got;
    u32 levels, flags;
    DdiTextureGetData(IdOf(t), &got, &levels, &flags);
    ASSERT_EQ(levels, 4u);
    EXPECT_EQ(Read(IdOf(t), 0, 8, 8), std::vector<u32>(64, 0xFF00FF00u));
    EXPECT_EQ(Read(IdOf(t), 3, 1, 1)[0], 0xFF00FF00u);

    // A point on the far edge leaves nothing to copy.
    const s32 edge[2] = {8, 0};
    g_log.clear();
    GrTextureBltAll(t, edge, src, 0);
    EXPECT_TRUE(Logged(u"ProcessBlt(): Rectangle entirely outside bounds"));
    HandleFree(t);
    HandleFree(src);
}

TEST_F(GrTextures, TheLastLevelOfABlockTextureStays) {
    // A DXT5 block is 16 bytes for 4 x 4 pixels, so this one block is the complete top level.
    std::vector<u8> block(16, 0);
    u8* levels[1] = {block.data()};
    const u32 size[2] = {4, 4};
    HGrTexture t = GrTextureCreate(levels, DXT5, size, 1, 0x40);
    // The top level is just one block in size, and the edit is refused with a message. Size and
    // level count below must therefore be unchanged.
    GrTextureRemoveLevel(t, 1);
    EXPECT_TRUE(Logged(u"ProcessRemoveLevel(): Attempted to remove last level"));
    GrDdiSize got;
    u32 count, flags;
    DdiTextureGetData(IdOf(t), &got, &count, &flags);
    EXPECT_EQ(got.width, 4u);
    EXPECT_EQ(count, 3u);  // the full chain down to 1 x 1 of a 4 x 4 block texture
    HandleFree(t);
}

TEST_F(GrTextures, ReleasingTheLastHandleDropsItsOwnQueuedEdits) {
    GrTextureSetFileSizeProbe(HeldSize);
    g_hold = true;
    WriteImage("slow.bmp", 4, 4, 0xFFFF0000);
    HGrTexture src = GrTextureLoad(Path("slow.bmp").c_str(), 0x20);
    CIGrTextureData* data = GrTextureGetData(src);
    // Taken as a base value because the waiting load may hold references of its own; only the
    // differences matter.
    const u32 refs = data->RefCount();
    HGrTexture t = Solid(8, 8, 0xFF000000, 0x40);
    GrTextureBltAll(t, nullptr, src, 0);
    EXPECT_EQ(data->RefCount(), refs + 1);  // the queued blit holds its source
    // Frees the target while its blit is still waiting for the source. The queued edit has to go
    // too and give back its reference, or the source could never be released.
    HandleFree(t);
    EXPECT_EQ(data->RefCount(), refs);
    g_hold = false;
    for (u32 frame = 0; frame < 10; ++frame) GrTexturesProcessFrame();
    // The source's own load is not affected by the dropped edit. The raw pointer is still valid
    // because src keeps the data object alive until the next line.
    EXPECT_TRUE(data->IsReady());
    HandleFree(src);
}

// An adopted block belongs to the texture whether it is used in place, copied
// (a layout the image functions do not make) or refused (a cursor of another
// size): it is freed exactly once, with the texture or at once.
TEST_F(GrTextures, AnAdoptedImageIsTheTexturesToFreeInEveryCase) {
    // Block tracking has to be on before the image is allocated, so that the walk at the end can
    // find it if it is still live.
    MemTrackBlocks();
    struct Case {
        const char* what;
        ImgSize made;
        u32 flags;
    };
    // The texture is always 8 x 8. A block made as 16 x 16 does not have the layout asked for and
    // is copied; an 8 x 8 cursor fails the 32 x 32 rule.
    for (const Case& c : {Case{"in place", {8, 8}, GR_TEX_ADOPT}, Case{"copied", {16, 16}, GR_TEX_ADOPT},
                          Case{"refused cursor", {8, 8}, GR_TEX_ADOPT | GR_TEX_CURSOR}}) {
        SCOPED_TRACE(c.what);
        u8** image = ImgMemCreate(A8R8G8B8, c.made, 1, nullptr);
        std::memset(image[0], 0x40, size_t(c.made.width) * c.made.height * 4);
        const u32 size[2] = {8, 8};
        HGrTexture t = GrTextureCreate(image, A8R8G8B8, size, 1, c.flags);
        HandleFree(t);
        bool live = false;
        // The walk takes a plain function, so its lambda cannot capture anything; the address to
        // look for and the result travel through this struct.
        struct Find {
            const void* block;
            bool* live;
        } find{image, &live};
        MemWalkBlocks([](void* context, const void* block, size_t, const char*, int) {
            auto* f = static_cast<Find*>(context);
            // Only addresses are compared, so the block, which should be freed by now, is never
            // read.
            if (block == f->block) *f->live = true;
        }, &find);
        EXPECT_FALSE(live) << "the block outlives its texture";
    }
}

TEST_F(GrTextures, CreationChecksAndFlagRules) {
    const u32 size[2] = {8, 8};
    // Each refused creation ends the process with code 1, so it runs in a child and the test goes
    // on.
    EXPECT_EXIT(GrTextureCreateBlank(P8, size, 0, 0), testing::ExitedWithCode(1), "");
    const u32 odd[2] = {6, 8};
    EXPECT_EXIT(GrTextureCreateBlank(A8R8G8B8, odd, 0, 0), testing::ExitedWithCode(1), "");
    // Two levels for an 8 x 8 texture stop short of the full chain of four. That is refused with
    // flags 0, but accepted with 0x100 on the next line.
    EXPECT_EXIT(GrTextureCreateBlank(A8R8G8B8, size, 2, 0), testing::ExitedWithCode(1), "");
    HGrTexture blank = GrTextureCreateBlank(A8R8G8B8, size, 2, 0x100);
    // 0x100 was passed in; creation added 0x40 and 0x2.
    EXPECT_EQ(GrTextureGetData(blank)->GetFlags(), 0x142u);
    HGrTexture target = GrTextureCreateTarget(size, 1);
    EXPECT_EQ(GrTextureGetData(target)->GetFlags(), 0x10110u);
    // A cursor texture must be 32 x 32.
    HGrTexture cursor = Solid(8, 8, 0xFFFFFFFF, 0x4);
    EXPECT_TRUE(Logged(u"Cursor dimensions must be 32x32"));
    // The wrong size is only logged: the texture exists and keeps its cursor bit 0x4, with 0x10
    // and 0x20 added.
    EXPECT_EQ(GrTextureGetData(cursor)->GetFlags(), 0x34u);
    // Clones of a dynamic texture get handle objects of their own.
    HGrTexture clone = GrTextureCloneHandle(blank);
    EXPECT_NE(HandleGetObject(clone, FourCC("grtx")), HandleGetObject(blank, FourCC("grtx")));
    EXPECT_EQ(GrTextureGetData(clone), GrTextureGetData(blank));
    // The counterpart to the clone above: without the dynamic flag, a clone is a new handle on the
    // same object.
    HGrTexture plain = Solid(8, 8, 0xFFFFFFFF, 0);
    HGrTexture same = GrTextureCloneHandle(plain);
    EXPECT_EQ(HandleGetObject(same, FourCC("grtx")), HandleGetObject(plain, FourCC("grtx")));
    for (HGrTexture h : {blank, target, cursor, clone, plain, same}) HandleFree(h);
}

TEST_F(GrTextures, AdjustsAndUnpacksCountOneUnitEach) {
    HGrTexture big = Solid(128, 128, 0xFF0000FF, 0x20);
    HGrTexture t = Solid(8, 8, 0xFF000000, 0x40);
    const s32 origin[2] = {0, 0};
    const s32 corner[4] = {0, 0, 2, 2};
    for (u32 i = 0; i < 5; ++i) GrTextureBlt(t, origin, big, corner, 0, 1);  // 50 units
    // 50 units from the blits and 10 from these adjusts make 60, so the unpack and the blit that
    // follow must wait. If adjusts cost nothing, the total would stay at 50 and the texture would
    // be ready at once.
    for (u32 i = 0; i < 10; ++i) GrTextureAdjust(t, 0.5f, 1.0f, 0.0f, 1.0f, 1.0f);  // 60 reached
    GrTextureUnpack(t, 1);
    GrTextureBlt(t, origin, big, corner, 0, 1);
    EXPECT_FALSE(GrTextureGetData(t)->IsReady());
    GrTexturesResetWork();
    GrTexturesProcessFrame();
    EXPECT_TRUE(GrTextureGetData(t)->IsReady());
    HandleFree(t);
    HandleFree(big);
}

TEST_F(GrTextures, AdjustAndUnpackEditsChangeThePixels) {
    struct Case {
        const char* what;
        void (*edit)(HGrTexture);
        u32 in, out;
    };
    // Colours are ARGB. The adjusts keep alpha at 0x80, and contrast 0 pulls every colour channel
    // to the middle, 0x80. Grey 0x404040 has no saturation to lose and stays as it is. For the
    // masks, 0x40 is the middle of the lower half of the alpha range and 0xC0 that of the upper
    // half; both become 0x80, the middle of the whole range.
    const Case cases[] = {
        {"brightness 1", [](HGrTexture t) { GrTextureAdjust(t, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f); }, 0x80102030, 0x80FFFFFF},
        {"contrast 0", [](HGrTexture t) { GrTextureAdjust(t, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f); }, 0x80102030, 0x80808080},
        {"no saturation", [](HGrTexture t) { GrTextureAdjust(t, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f); }, 0xFF404040,
         0xFF404040},
        {"low alpha mask", [](HGrTexture t) { GrTextureUnpack(t, 1); }, 0x40102030, 0x80102030},
        {"high alpha mask", [](HGrTexture t) { GrTextureUnpack(t, 0); }, 0xC0102030, 0x80102030},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HGrTexture t = Solid(8, 8, c.in, 0x40);
        c.edit(t);
        GrTexturesResetWork();
        GrTexturesProcessFrame();
        ASSERT_TRUE(GrTextureGetData(t)->IsReady());
        const u32 got = Read(IdOf(t), 0, 8, 8)[9];
        // Channels are compared one by one with a tolerance of 1 for rounding. On the whole value,
        // a difference of 1 in red would count as 65536.
        for (u32 shift = 0; shift < 32; shift += 8)
            EXPECT_NEAR(int(got >> shift & 0xFF), int(c.out >> shift & 0xFF), 1) << std::hex << got;
        HandleFree(t);
    }
}

TEST_F(GrTextures, AFileIdNameIsShownAsItsNumber) {
    u32 error = 0;
    HArchive archive = ArchiveOpen(Path("data.dat").c_str(), kFileWrite, &error, nullptr);
    ASSERT_NE(archive, nullptr) << error;
    // From here on a file name without a folder is looked up in this archive, which is how both
    // the write and the texture load reach the same entry.
    ArchiveSetDefault(archive);
    char16_t name[4] = {};
    // Packs the number into a short name that is not readable text, so the message has to show the
    // number instead, padded to six hex digits.
    FileIdToName(0x1234, name);
    HFile file = FileOpen(name, kFileWrite, nullptr);
    ASSERT_NE(file, nullptr);
    FileWrite(file, "no image", 8);
    HandleClose(file);
    HGrTexture h = GrTextureLoad(name, 0);
    GrTexPrepare(HandleGetObject(h, FourCC("grtx")));
    // The entry exists but its eight bytes are no image, so the load gets past the file search and
    // fails on the format, with the name in the message.
    EXPECT_TRUE(Logged(u"Texture '0x001234' format unrecognized"));
    HandleFree(h);
    // Withdrawn before the archive is closed, so that no later open goes to a closed archive.
    ArchiveSetDefault(nullptr);
    HandleClose(archive);
    EXPECT_TRUE(filetest::WaitClosed(Path("data.dat")));  // before the folder is removed
}
