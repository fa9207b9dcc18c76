// Textures and render targets of the Direct3D 9 back end on the software device.

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "Dx9Kit.h"
#include "graphics/core/GrId.h"
#include "graphics/d3d9/Dx9Tex.h"
#include "host/gpu/GpuDiag.h"
#include "host/gpu/GpuResources.h"
#include "host/win/HostDisplay.h"
#include "image/ImgFmt.h"

using namespace host;
using IDx9::DxDevice;
using IDx9::DxTexture;

namespace {

// Drives the texture side of the Direct3D 9 back end: creation, binding, partial and cube uploads,
// render targets, the memory budget and device resets. The core's texture callbacks are replaced
// by fakes that describe textures from a global map and record what was asked of them. A test
// fills the map, sends commands or calls the back end directly, then compares the records, the
// device's texture data and the call log. The globals outlive a test, so SetUp empties them before
// opening the device.
constexpr u32 kDev = 1;

// What the fake core answers about one texture. Tests fill it by position: kind, width, height,
// levels, flags, formats. Kind 2 makes a cube texture.
struct FakeTexture {
    u32 kind = 0;
    u32 width = 16, height = 16, levels = 1, flags = 0;
    std::vector<std::pair<u32, u32>> formats{{A8R8G8B8, 32}};
};
// Looked up with operator[], so an id that no test described is added with the defaults: 16 x 16,
// one level, 32 bits. Tests rely on this when plain textures will do.
std::map<u32, FakeTexture> gTex;
std::vector<u32> gCreated;  // ids in the order their data were asked for
u32 gBlts = 0;

u32 GetKind(u32 id) { return gTex[id].kind; }
void GetData(u32 id, GrDdiSize* size, u32* levels, u32* flags) {
    gCreated.push_back(id);
    const FakeTexture& t = gTex[id];
    *size = {t.width, t.height};
    *levels = t.levels;
    *flags = t.flags;
}
// Formats are asked for by index, and 0 marks the end of the list. A texture that lists just P8
// therefore runs out without a usable format.
u32 GetFormat(u32 id, u32 i, u32* format, u32* bpp) {
    const FakeTexture& t = gTex[id];
    if (i >= t.formats.size()) return 0;
    *format = t.formats[i].first;
    *bpp = t.formats[i].second;
    return 1;
}
// Counts the upload and writes no pixels, so an ordinary texture doesn't get the green that BltEx
// writes later.
void Blt(u32, void*, u32, u32, u32) { ++gBlts; }
// Cube faces: the first pixel of each face and level says which it is.
std::vector<std::pair<u32, u32>> gCubeBlts;
// The tag puts the face above the level: face 5, level 2 becomes 0xFF000502. An upload that lands
// on the wrong face or level shows up when the texture is read back.
void CubeBlt(u32, u32 face, void* pixels, u32, u32, u32 level) {
    ++gBlts;
    gCubeBlts.emplace_back(face, level);
    static_cast<u32*>(pixels)[0] = 0xFF000000u | face << 8 | level;
}
// Partial uploads: what the core was asked for; green into level 0's rectangle.
struct BltExCall {
    u32 id;
    GrDdiPoint at;
    GrDdiSize size;
    GrDdiRect rect;
    u32 levels;
    // Row pitch of level 0 in bytes, which may be larger than the width times 4.
    u32 pitch0;
};
std::vector<BltExCall> gBltEx;
// The level pointers stand for the start of the whole level and not of the rectangle, so the
// rectangle's coordinates index it directly. With a pitch of 64, pixel (5, 2) is at byte 2 * 64 +
// 5 * 4 = 148. The right and bottom edges are exclusive.
void BltEx(u32 id, void* const* levels, u32, const GrDdiPoint* at, const GrDdiSize* size, const u32* pitches,
           const GrDdiRect* rect, u32 count) {
    gBltEx.push_back({id, *at, *size, *rect, count, pitches[0]});
    for (s32 y = rect->top; y < rect->bottom; ++y)
        for (s32 x = rect->left; x < rect->right; ++x)
            reinterpret_cast<u32*>(static_cast<u8*>(levels[0]) + size_t(y) * pitches[0])[x] = 0xFF00FF00u;
}
void IdSetBit(u32, u32, u32) {}
u32 Query(u32) { return 0; }

class Dx9TexTest : public ::testing::Test {
protected:
    // The fakes go into the table before the device is opened with it, so requests made from then
    // on reach them and not the core's own functions.
    void SetUp() override {
        Dx9PrepareTestHost();
        gTex.clear();
        gCreated.clear();
        gBlts = 0;
        gCubeBlts.clear();
        gBltEx.clear();
        table = core.Table();
        table.DdiTextureBltEx = BltEx;
        table.DdiTextureGetKind = GetKind;
        table.DdiTextureGetData = GetData;
        table.DdiTextureGetFormat = GetFormat;
        table.DdiTextureBlt = Blt;
        table.DdiTextureCubeBlt = CubeBlt;
        table.DdiTextureQuery = Query;
        table.GrIdSetBit = IdSetBit;
        d = Dx9OpenTestDevice(kDev, core, &table, 64, 48);
        ASSERT_TRUE(d && d->device);
        log().setEnabled(true);
        log().clear();
    }
    void TearDown() override {
        Dx9CloseTestDevice(kDev);
    }
    GpuCallLog& log() { return d->device->callLog(); }
    // Packs one update command with its ids behind it. The size given to GrDdiMake covers these 4
    // bytes per id, and the ids keep the order of the vector.
    u32 Update(std::vector<u32> ids) {
        CmdRun run;
        GrDdiTextureUpdate u = GrDdiMake<GrDdiTextureUpdate>(u32(4 * ids.size()));
        u.count = u32(ids.size());
        run.Add(u);
        for (u32 id : ids) run.Add(id);
        return run.Send(kDev);
    }
    // The edges travel as unsigned words, so -4 is sent as 0xFFFFFFFC and has to be read back as
    // signed for the clamping to work.
    u32 UpdateRect(u32 id, s32 left, s32 top, s32 right, s32 bottom) {
        GrDdiTextureUpdateRect c = GrDdiMake<GrDdiTextureUpdateRect>();
        c.textureId = id;
        c.rect[0] = u32(left), c.rect[1] = u32(top), c.rect[2] = u32(right), c.rect[3] = u32(bottom);
        return Send(kDev, c);
    }
    // Locks the whole level read-only and steps by the pitch, since rows may be padded. The check
    // is an EXPECT because an ASSERT can't be used in a function that returns a value.
    static u32 Pixel(GpuTexture* t, u32 level, u32 x, u32 y) {
        GpuLockedRect r;
        EXPECT_EQ(t->lockRect(level, r, nullptr, GpuLock::ReadOnly), GpuStatus::Ok);
        const u32 v = reinterpret_cast<const u32*>(static_cast<const u8*>(r.bits) + size_t(y) * size_t(r.pitch))[x];
        t->unlockRect(level);
        return v;
    }
    // The id 0xFFFFFFFF stands for no texture and ends rendering into one. A depth of 1 also asks
    // for a depth surface that fits the target.
    u32 SetTarget(u32 id, u32 depth) {
        GrDdiSetRenderTarget c = GrDdiMake<GrDdiSetRenderTarget>();
        c.textureId = id;
        c.depth = depth;
        return Send(kDev, c);
    }

    Dx9Core core;
    GrDdiCallbacks table{};
    DxDevice* d = nullptr;
};

// With more than one level the size is that of the first kept level times 4 / 3, rounded down:
// 262144 * 4 / 3 = 349525. Skipping two levels starts from 64 x 64, so 16384 * 4 / 3 = 21845.
// Sides stop at 1, which is why 4 x 4 with five skipped levels still counts 2 bytes. A texture
// with one level ignores the skip count.
TEST(Dx9TexSize, MemoryCountsLevelsAndSkippedLevels) {
    struct Case {
        u32 w, h, bpp, levels, skipped, bytes;
    } cases[] = {
        {256, 256, 32, 9, 0, 349525}, {256, 256, 32, 9, 2, 21845}, {256, 256, 32, 1, 2, 262144},
        {4, 4, 16, 3, 0, 42},  {4, 4, 16, 3, 5, 2},        {1, 512, 8, 10, 3, 85},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Dx9TexMemorySize(c.w, c.h, c.bpp, c.levels, c.skipped), c.bytes) << c.w << "x" << c.h;
}

TEST(Dx9TexSize, PixelFormatsMapToDeviceFormats) {
    bool alpha = false;
    EXPECT_EQ(Dx9TexFormat(V8U8, &alpha), GpuFormat::V8U8);
    EXPECT_FALSE(alpha);
    EXPECT_EQ(Dx9TexFormat(DXTN, &alpha), GpuFormat::Dxt5);
    // The alpha output may be left out.
    EXPECT_EQ(Dx9TexFormat(10), GpuFormat::Unknown);
    EXPECT_EQ(Dx9TexFormat(13), GpuFormat::Unknown);
    EXPECT_EQ(Dx9TexFormat(23), GpuFormat::Unknown);
}

TEST_F(Dx9TexTest, AnUpdateCreatesItsIdsInTheOrderGiven) {
    EXPECT_EQ(Update({31, 0}), u32(DDI_OK));
    EXPECT_EQ(gCreated, (std::vector<u32>{31, 0}));
    // The table is indexed by id and grows to the highest one plus one, here 31 + 1.
    EXPECT_EQ(d->textures.size(), 32u);
    ASSERT_TRUE(Dx9TexFind(d, 31) && Dx9TexFind(d, 0));
    EXPECT_TRUE(Dx9TexFind(d, 31)->texture);
    EXPECT_EQ(gBlts, 2u);
    EXPECT_EQ(d->textureBytesOfFrame, 2u * 16 * 16 * 4);
    // Touching again in the same frame adds nothing.
    Update({0});
    EXPECT_EQ(gCreated.size(), 2u);
    EXPECT_EQ(d->textureBytesOfFrame, 2u * 16 * 16 * 4);
}

// No update is sent first: binding creates the textures it needs.
TEST_F(Dx9TexTest, BindingChangesOnlyTheStagesThatDiffer) {
    u32 ids[3] = {1, 2, 3};
    Dx9TexBind(d, 3, ids, 1.0f);
    EXPECT_EQ(log().count(GpuCall::SetTexture), 3u);
    log().clear();
    Dx9TexBind(d, 3, ids, 1.0f);
    EXPECT_EQ(log().count(GpuCall::SetTexture), 0u) << "the same binding twice";
    // Stage 0 keeps texture 1, so just stages 1 and 2 are emptied.
    u32 fewer[1] = {1};
    Dx9TexBind(d, 1, fewer, 0.5f);
    EXPECT_EQ(log().count(GpuCall::SetTexture, 2, 0), 1u);
    EXPECT_EQ(log().count(GpuCall::SetTexture, 1, 0), 1u);
    EXPECT_EQ(log().count(GpuCall::SetTexture), 2u);
    log().clear();
    Dx9TexUnbindAll(d);
    EXPECT_EQ(log().count(GpuCall::SetTexture, 0, 0), 1u);
    EXPECT_EQ(d->boundStages, 0u);
    u32 two[1] = {2};
    // Texture 2 was bound with weight 1 earlier in this frame, so the larger 2 is not taken over.
    Dx9TexBind(d, 1, two, 2.0f);
    EXPECT_EQ(Dx9TexFind(d, 2)->weight, 1.0f) << "the smaller weight of the frame is kept";
}

// The two kinds of texture fail differently: a render target stays without a device texture and
// reports it, while an ordinary one gets a substitute that can be bound.
TEST_F(Dx9TexTest, ARenderTargetWithoutAUsableFormatKeepsNoTexture) {
    gTex[7].flags = DX9_TEX_RENDER_TARGET;
    gTex[7].formats = {{P8, 8}};
    u32 format = 0, w = 0, h = 0;
    GpuSurface* s = nullptr;
    EXPECT_EQ(Dx9TexSurface(d, 7, false, true, &format, &w, &h, &s), u32(DDI_OUT_OF_VIDEO_MEMORY));
    EXPECT_EQ(s, nullptr);
    u32 ids[1] = {7};
    Dx9TexBind(d, 1, ids, 1.0f);
    EXPECT_EQ(log().count(GpuCall::SetTexture, 0, 0), 1u) << "binding sets no texture";
    EXPECT_EQ(SetTarget(7, 1), u32(DDI_OUT_OF_VIDEO_MEMORY));
    // An ordinary texture without a usable format gets a 4 x 4 placeholder.
    gTex[8].formats = {{P8, 8}};
    DxTexture* t = Dx9TexCreate(d, 8);
    ASSERT_TRUE(t->texture);
    EXPECT_EQ(t->width, 4u);
}

// The back buffer is 64 x 48. The 128 x 96 target exceeds it and gets a depth surface of its own,
// 100 x 60 fits inside that one, and 32 x 32 fits the main one.
TEST_F(Dx9TexTest, TheRenderTargetDepthSurfaceGrowsAndIsReused) {
    gTex[1] = {0, 128, 96, 1, DX9_TEX_RENDER_TARGET, {{A8R8G8B8, 32}}};
    gTex[2] = {0, 100, 60, 1, DX9_TEX_RENDER_TARGET, {{A8R8G8B8, 32}}};
    gTex[3] = {0, 32, 32, 1, DX9_TEX_RENDER_TARGET, {{A8R8G8B8, 32}}};
    EXPECT_EQ(SetTarget(1, 1), u32(DDI_OK));
    GpuSurface* grown = d->targetDepth;
    ASSERT_TRUE(grown);
    EXPECT_EQ(d->targetDepthWidth, 128u);
    EXPECT_EQ(SetTarget(2, 1), u32(DDI_OK));
    EXPECT_EQ(d->targetDepth, grown) << "a smaller target reuses it";
    EXPECT_EQ(SetTarget(3, 1), u32(DDI_OK)) << "fits the back buffer: the main depth surface";
    EXPECT_EQ(d->targetDepth, grown);
    // Each of the three targets sets a depth surface, also when it is the one reused.
    EXPECT_EQ(log().count(GpuCall::SetDepthSurface, 1), 3u);
    EXPECT_EQ(SetTarget(0xFFFFFFFF, 0), u32(DDI_OK));
    Dx9TexRelease(d, 1);
    EXPECT_FALSE(Dx9TexFind(d, 1));
    Dx9TexRelease(d, 99);  // no record: nothing happens
}

// Five textures can be lowered, ids 0 to 4, and four of them are, which shows the limit per frame.
// Texture 5 is exempt by its flag and 6 by its size.
TEST_F(Dx9TexTest, OverBudgetAtMostFourTexturesLoseALevelPerFrame) {
    for (u32 id = 0; id < 6; ++id) gTex[id] = {0, 256, 256, 9, 0, {{A8R8G8B8, 32}}};
    gTex[5].flags = DX9_TEX_KEEP_DETAIL;
    gTex[6] = {0, 4, 4, 3, 0, {{A8R8G8B8, 32}}};
    Update({0, 1, 2, 3, 4, 5, 6});
    d->adapter.videoMemory = 1000000;  // below the 6 x 349525 bytes used
    Dx9TexFrameUpkeep(d, 0);
    u32 lowered = 0;
    for (u32 id = 0; id < 7; ++id) lowered += Dx9TexFind(d, id)->skipped;
    EXPECT_EQ(lowered, 4u);
    EXPECT_EQ(Dx9TexFind(d, 5)->skipped, 0u);
    EXPECT_EQ(Dx9TexFind(d, 6)->skipped, 0u) << "a 4 x 4 texture never loses detail";
    EXPECT_EQ(d->lastLowering, d->frameNumber);

    // Under budget, one level comes back, and only 600 frames after the last lowering.
    d->adapter.videoMemory = 64u << 20;
    d->frameNumber += 600;
    // The frame number has moved on, so the textures are touched again to count as used in the new
    // frame.
    for (u32 id = 0; id < 7; ++id) Dx9TexTouch(d, Dx9TexFind(d, id));
    Dx9TexFrameUpkeep(d, 0);
    lowered = 0;
    for (u32 id = 0; id < 7; ++id) lowered += Dx9TexFind(d, id)->skipped;
    EXPECT_EQ(lowered, 4u) << "600 frames are not enough";
    // Now 601 frames after the lowering, one more than the wait, so one of the four levels comes
    // back.
    d->frameNumber += 1;
    for (u32 id = 0; id < 7; ++id) Dx9TexTouch(d, Dx9TexFind(d, id));
    Dx9TexFrameUpkeep(d, 0);
    lowered = 0;
    for (u32 id = 0; id < 7; ++id) lowered += Dx9TexFind(d, id)->skipped;
    EXPECT_EQ(lowered, 3u);
}

// A Direct3D 9 reset needs default-pool resources such as render targets to be released, while
// managed ones are kept. Clearing the list of requests first leaves just those made by the reset.
TEST_F(Dx9TexTest, AfterAResetRenderTargetsAreRecreatedFirst) {
    gTex[1] = {0, 16, 16, 1, 0, {{A8R8G8B8, 32}}};
    gTex[2] = {0, 32, 32, 1, DX9_TEX_RENDER_TARGET, {{A8R8G8B8, 32}}};
    Update({1, 2});
    EXPECT_TRUE(Dx9TexFind(d, 2)->texture);
    gCreated.clear();
    ASSERT_EQ(Send(kDev, ResetCmd(0xFFFFFFFF)), u32(DDI_OK));
    EXPECT_EQ(gCreated, (std::vector<u32>{2})) << "managed textures survive";
    EXPECT_TRUE(Dx9TexFind(d, 2)->texture);
    EXPECT_TRUE(Dx9TexFind(d, 1)->texture);
}

}  // namespace

namespace {

// On a 16 x 16 texture the rectangle (-4, 2, 6, 40) is cut to (0, 2, 6, 16). The core gets the
// pointers of all three levels but a rectangle in level 0 coordinates.
TEST_F(Dx9TexTest, APartialUploadClampsItsRectangleAndWritesEveryLevel) {
    gTex[3] = {0, 16, 16, 3, 0, {{A8R8G8B8, 32}}};
    ASSERT_EQ(Update({3}), u32(DDI_OK));
    DxTexture* t = Dx9TexFind(d, 3);
    ASSERT_TRUE(t && t->texture);
    EXPECT_EQ(UpdateRect(3, -4, 2, 6, 40), u32(DDI_OK));
    ASSERT_EQ(gBltEx.size(), 1u);
    const BltExCall& c = gBltEx[0];
    EXPECT_EQ(c.id, 3u);
    EXPECT_EQ((std::vector<s32>{c.rect.left, c.rect.top, c.rect.right, c.rect.bottom}),
              (std::vector<s32>{0, 2, 6, 16}));
    EXPECT_EQ(c.at.x, 0);
    EXPECT_EQ(c.at.y, 2);
    EXPECT_EQ(c.size.width, 16u);
    EXPECT_EQ(c.levels, 3u);
    EXPECT_GE(c.pitch0, 64u);
    EXPECT_FALSE(t->staging) << "managed textures take the pixels directly";
    // (5, 2) is the last column of the first row in the rectangle. (6, 2) lies on the exclusive
    // right edge and (5, 1) one row above it, so both must stay as they were.
    EXPECT_EQ(Pixel(t->texture, 0, 5, 2), 0xFF00FF00u);
    EXPECT_NE(Pixel(t->texture, 0, 6, 2), 0xFF00FF00u);
    EXPECT_NE(Pixel(t->texture, 0, 5, 1), 0xFF00FF00u);

    // Empty after clamping, or unknown: nothing is asked of the core.
    struct Empty {
        u32 id;
        s32 l, t, r, b;
    } empties[] = {{3, 10, 5, 10, 9}, {3, 20, 0, 30, 16}, {3, 4, 9, 8, 3}, {40, 0, 0, 4, 4}, {2, 0, 0, 4, 4}};
    // In turn: no width, wholly to the right of the texture, bottom above top, an id past the
    // table's end, and an id inside the table without a record. All of them answer OK.
    for (const Empty& e : empties) EXPECT_EQ(UpdateRect(e.id, e.l, e.t, e.r, e.b), u32(DDI_OK));
    EXPECT_EQ(gBltEx.size(), 1u);
}

// A render target in the default pool can't be locked in Direct3D 9. The pixels are written into a
// lockable staging texture and copied over from there.
TEST_F(Dx9TexTest, APartialUploadOfARenderTargetGoesThroughItsStagingTexture) {
    gTex[4] = {0, 8, 8, 1, DX9_TEX_RENDER_TARGET, {{A8R8G8B8, 32}}};
    ASSERT_EQ(Update({4}), u32(DDI_OK));
    DxTexture* t = Dx9TexFind(d, 4);
    ASSERT_TRUE(t && t->texture);
    EXPECT_EQ(t->pool, 0u);
    EXPECT_EQ(UpdateRect(4, 1, 1, 3, 3), u32(DDI_OK));
    ASSERT_TRUE(t->staging);
    ASSERT_EQ(gBltEx.size(), 1u);
    // The render target itself now holds the pixels: read them back through its readable copy.
    u32 format = 0, w = 0, h = 0;
    GpuSurface* s = nullptr;
    ASSERT_EQ(Dx9TexSurface(d, 4, true, true, &format, &w, &h, &s), u32(DDI_OK));
    ASSERT_TRUE(s);
    GpuLockedRect r;
    ASSERT_EQ(s->lockRect(r, nullptr, GpuLock::ReadOnly), GpuStatus::Ok);
    auto at = [&](u32 x, u32 y) { return reinterpret_cast<const u32*>(static_cast<const u8*>(r.bits) + y * r.pitch)[x]; };
    EXPECT_EQ(at(2, 2), 0xFF00FF00u);
    EXPECT_NE(at(3, 3), 0xFF00FF00u);
    s->unlockRect();
    // Dx9TexSurface hands out a reference that the caller has to give back, after unlocking.
    s->release();
    // A second upload reuses the staging texture.
    GpuTexture* staging = t->staging;
    // The staging texture stays with the record, so a later upload doesn't create another one.
    EXPECT_EQ(UpdateRect(4, 0, 0, 1, 1), u32(DDI_OK));
    EXPECT_EQ(t->staging, staging);
}

// With the device lost no pixels can be uploaded. Dropping the record lets the texture be created
// afresh later, but the current target is still in use and must stay.
TEST_F(Dx9TexTest, WhileLostAPartialUploadReleasesTheRecordButNotTheCurrentTarget) {
    gTex[3] = {0, 16, 16, 1, 0, {{A8R8G8B8, 32}}};
    gTex[4] = {0, 8, 8, 1, DX9_TEX_RENDER_TARGET, {{A8R8G8B8, 32}}};
    ASSERT_EQ(Update({3, 4}), u32(DDI_OK));
    ASSERT_EQ(SetTarget(4, 0), u32(DDI_OK));
    d->lost = 1;
    // The executor passes this command on while lost.
    GrDdiTextureUpdateRect c = GrDdiMake<GrDdiTextureUpdateRect>();
    // A 4 x 4 rectangle at the origin, so the command isn't skipped for being empty.
    c.rect[2] = c.rect[3] = 4;
    c.textureId = 3;
    EXPECT_EQ(Dx9TexUpdateRectCommand(d, &c), u32(DDI_OK));
    EXPECT_FALSE(Dx9TexFind(d, 3));
    c.textureId = 4;
    EXPECT_EQ(Dx9TexUpdateRectCommand(d, &c), u32(DDI_OK));
    EXPECT_TRUE(Dx9TexFind(d, 4)) << "the current render target stays";
    EXPECT_TRUE(gBltEx.empty());
    // The lost mark is taken back before the target is, so that the command is carried out as
    // usual and the device closes without a texture target.
    d->lost = 0;
    ASSERT_EQ(SetTarget(0xFFFFFFFF, 0), u32(DDI_OK));
}

// With the capability all three levels are made and filled, 6 * 3 = 18 uploads. Without it the
// cube has a single level and 6 uploads, although the core still reports three.
TEST_F(Dx9TexTest, CubeTexturesUploadEveryFaceAndLevel) {
    ASSERT_TRUE(d->adapter.capabilities & DXCAPS_CUBE_MIP);
    struct Row {
        bool cubeMip;
        u32 levels;
    } rows[] = {{true, 3}, {false, 1}};
    u32 id = 10;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.cubeMip);
        // The capability stays off for the rest of the test, including the placeholder cube at the
        // end.
        if (!row.cubeMip) d->adapter.capabilities &= ~u32(DXCAPS_CUBE_MIP);
        gTex[id] = {2, 8, 8, 3, 0, {{A8R8G8B8, 32}}};
        gCubeBlts.clear();
        ASSERT_EQ(Update({id}), u32(DDI_OK));
        DxTexture* t = Dx9TexFind(d, id);
        ASSERT_TRUE(t && t->texture);
        EXPECT_EQ(t->kind, 2u);
        EXPECT_EQ(t->texture->levelCount(), row.levels);
        EXPECT_EQ(gCubeBlts.size(), 6 * row.levels);
        auto* cube = static_cast<GpuCubeTexture*>(t->texture);
        for (u32 face = 0; face < 6; ++face)
            for (u32 level = 0; level < row.levels; ++level) {
                GpuLockedRect r;
                ASSERT_EQ(cube->lockRect(face, level, r, nullptr, GpuLock::ReadOnly), GpuStatus::Ok);
                EXPECT_EQ(static_cast<const u32*>(r.bits)[0], 0xFF000000u | face << 8 | level) << face << " " << level;
                cube->unlockRect(face, level);
            }
        // The next row needs a new id, since an existing texture would not be created again under
        // the changed capability.
        ++id;
    }
    // A cube without a usable format: a 4 x 4 placeholder cube, nothing asked of the core.
    gTex[id] = {2, 64, 64, 1, 0, {{P8, 8}}};
    gCubeBlts.clear();
    ASSERT_EQ(Update({id}), u32(DDI_OK));
    DxTexture* t = Dx9TexFind(d, id);
    ASSERT_TRUE(t && t->texture);
    EXPECT_EQ(t->width, 4u);
    EXPECT_TRUE(gCubeBlts.empty());
    GpuCubeTexture* cube = static_cast<GpuCubeTexture*>(t->texture);
    GpuLockedRect r;
    // Face 5 is the last one, so this shows that the placeholder is a full cube and not a flat
    // texture.
    EXPECT_EQ(cube->lockRect(5, 0, r, nullptr, GpuLock::ReadOnly), GpuStatus::Ok);
    cube->unlockRect(5, 0);
}

}  // namespace

namespace {

// The copy doesn't scale: the target must match the back buffer's size, which is read from the
// device and not assumed.
TEST_F(Dx9TexTest, TheBackBufferIsCopiedIntoARenderTargetOfItsSize) {
    GpuSurface* bb = nullptr;
    ASSERT_EQ(d->device->getBackBuffer(0, 0, &bb), GpuStatus::Ok);
    const u32 w = bb->desc().width, h = bb->desc().height;
    // getBackBuffer adds a reference; one left open would keep the surface alive.
    bb->release();
    gTex[5] = {0, w, h, 1, DX9_TEX_RENDER_TARGET, {{A8R8G8B8, 32}}};
    gTex[6] = {0, w / 2, h, 1, DX9_TEX_RENDER_TARGET, {{A8R8G8B8, 32}}};
    GrDdiClear clear = GrDdiMake<GrDdiClear>();
    clear.flags = DDI_CLEAR_TARGET;
    clear.color = 0xFF336699;
    ASSERT_EQ(Send(kDev, clear), u32(DDI_OK));
    GrDdiCopyBackBuffer copy = GrDdiMake<GrDdiCopyBackBuffer>();
    copy.textureId = 5;
    EXPECT_EQ(Send(kDev, copy), u32(DDI_OK));
    u32 format = 0, tw = 0, th = 0;
    GpuSurface* s = nullptr;
    ASSERT_EQ(Dx9TexSurface(d, 5, true, true, &format, &tw, &th, &s), u32(DDI_OK));
    ASSERT_TRUE(s);
    GpuLockedRect r;
    ASSERT_EQ(s->lockRect(r, nullptr, GpuLock::ReadOnly), GpuStatus::Ok);
    // The bottom right pixel shows that the copy reached the far corner. The alpha byte is masked
    // off, so just the colour of the clear is compared.
    EXPECT_EQ(reinterpret_cast<const u32*>(static_cast<const u8*>(r.bits) + (h - 1) * r.pitch)[w - 1] & 0xFFFFFF,
              0x336699u);
    s->unlockRect();
    s->release();
    // Another size, or a texture without a device texture: 7.
    copy.textureId = 6;
    EXPECT_EQ(Send(kDev, copy), u32(DDI_NOT_POSSIBLE));
    // The size matches this time, but P8 leaves the target without a device texture, so there is
    // nothing to copy into.
    gTex[7] = {0, w, h, 1, DX9_TEX_RENDER_TARGET, {{P8, 8}}};
    copy.textureId = 7;
    EXPECT_EQ(Send(kDev, copy), u32(DDI_NOT_POSSIBLE));
}

}  // namespace
