// Composite textures: pictures blitted into a player model's textures by their
// regions (read back as texels), the texture cache with its interim pictures,
// the dyed box's texture, capes and item UI pictures. Texture files are written
// into the fixture's archive under their file ids.

#include "avatars/CpsCache.h"
#include "avatars/CpsData.h"
#include "avatars/CpsTex.h"
#include "base/rtl/Heap.h"
#include "engine/map/CubeMapApi.h"
#include "engine/map/Map.h"
#include "graphics/texture/GrImage.h"
#include "kvcontent/KcWriters.h"
#include "mapwrite/LayerWrite.h"
#include "models/MdlApi.h"
#include "platform/storage/ArchiveTestUtil.h"

#include "models/MdlInstKit.h"

namespace {

using kvcontent::CompositeData;
using kvcontent::CompositeRecord;

constexpr u32 kSkeleton = 14500;
constexpr u32 kPicture = 14600;  // low-resolution companion 14601
constexpr u32 kRed = 0xFFFF0000, kBlue = 0xFF0000FF;

// An A8R8G8B8 DDS picture: red left of `split`, blue from it on.
std::vector<u8> Picture(u32 width, u32 height, u32 split) {
    // The picture has a single level whose rows follow each other without padding, so texel (x, y)
    // is at y * width + x. The image is freed only after it has been encoded into out.
    u8** image = ImgMemCreate(A8R8G8B8, {width, height}, 1, nullptr);
    u32* p = reinterpret_cast<u32*>(image[0]);
    for (u32 y = 0; y < height; ++y)
        for (u32 x = 0; x < width; ++x) p[y * width + x] = x < split ? kRed : kBlue;
    TArray<u8> out;
    EXPECT_TRUE(GrImageSaveMemory(out, u"x.dds", image, nullptr, A8R8G8B8, {width, height}, 1));
    MemFree(image);
    return std::vector<u8>(out.Ptr(), out.Ptr() + out.Count());
}

// Loading advances only as frames are processed, so up to 200 frames are run until the texture is
// ready. Beyond the 4 x 4 minimum, width and height must be the texture's real size, because the
// copy writes whole rows of w texels.
std::vector<u32> Texels(HGrTexture t, u32 width, u32 height) {
    for (u32 i = 0; i < 200 && !GrTextureGetData(t)->IsReady(); ++i) {
        GrTexturesResetWork();
        GrTexturesProcessFrame();
    }
    // Block formats decode whole 4 x 4 blocks.
    const u32 w = std::max(width, 4u), h = std::max(height, 4u);
    std::vector<u32> all(w * h);
    DdiTextureBlt(GrTextureGetData(t)->Id(), all.data(), A8R8G8B8, w * 4, 0);
    std::vector<u32> out;
    // Only the requested corner is kept. For a 1 x 1 request sixteen texels are read and the first
    // is returned.
    for (u32 y = 0; y < height; ++y) out.insert(out.end(), all.begin() + y * w, all.begin() + y * w + width);
    return out;
}

// A texture file's size once it has been read, so that a load completes in the
// frame that starts it (bounded for a loaded machine).
u32 ReadSize(HHandle file) {
    for (u32 i = 0; i < 30000 && !FileIsReady(file); ++i) ExeIoSleep(1);
    return FileGetSize(file);
}

class CpsTexTest : public mdltest::ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        Store(kSkeleton, mdltest::InstModel());
        CompositeData d;
        d.races = 1;
        // Bit 0x2 marks word 2 as present, and that word names the picture. The list of records
        // below makes this composite 1 and the bare item composite 2, the ids the tests use.
        CompositeRecord skin;  // a base body part: its picture 0 goes to blit 1
        skin.words[0] = 3u << 22 | 0x2;
        skin.words[2] = kPicture;
        CompositeRecord bare;  // an item without geometry
        bare.words[0] = 15u << 22;
        d.records = {CompositeRecord{}, skin, bare};
        const std::vector<u8> bytes = kvcontent::CompositeWrite(d);
        ASSERT_EQ(CpsDataLoadBytes(bytes.data(), u32(bytes.size())), 1u);
        GrTextureSetWorkBudget(0);
        GrTextureSetFileSizeProbe(ReadSize);
    }
    // The cache, tables, regions, work budget and size probe are all global, so each is put back
    // for the next test. The cached textures are dropped while the model fixture is still up.
    void TearDown() override {
        CpsCacheFlushAll();
        CpsDataClear();
        ConstCompositeSetRegionsForTest(1, 0, 1, 3, nullptr, 0);
        GrTextureSetWorkBudget(1);
        GrTextureSetFileSizeProbe(nullptr);
        ModelFixture::TearDown();
    }
};

TEST_F(CpsTexTest, PicturesCoverTheirRegionsBoxAndLandOnTheRegions) {
    // A region is left, top, right, bottom. The two leave a gap from x 64 to 128 and differ in
    // height, so their common box 0, 0, 192, 64 covers places that belong to neither.
    const ConstCompositeRect regions[2] = {{0, 0, 64, 64}, {128, 0, 192, 32}};
    ConstCompositeSetRegionsForTest(1, 0, 1, 3, regions, 2);
    s32 box[4];
    CpsRegionsBox(1, regions, 2, box);
    EXPECT_EQ((std::vector<s32>{box, box + 4}), (std::vector<s32>{0, 0, 192, 64}));
    // The colour changes at x 128, where the second region starts, so the first region must turn
    // red and the second blue. The low-resolution companion has the same layout at half size, with
    // its split at 64.
    Put(kPicture, 0, Picture(256, 64, 128));
    Put(kPicture + 1, 0, Picture(128, 32, 64));
    struct Case {
        u32 low, side;
        u32 red[2], blue[2], untouched[2][2];
    } cases[] = {
        {0, 512, {10, 10}, {130, 10}, {{130, 40}, {70, 10}}},
        {1, 256, {5, 5}, {65, 5}, {{65, 20}, {35, 5}}},
    };
    for (const Case& c : cases) {
        HModel model = CpsCreatePlayerModel(kSkeleton, c.low, nullptr, 0);
        CICompositeComponent part;
        u32 pending = 9;
        // Pending starts at 9, so the 0 checked next was really written. It says that the picture
        // itself is loaded and no interim one is in use, which the blit needs for its colours to
        // be the expected ones.
        ASSERT_EQ(part.Set(1, 0, c.low, &pending), 1u);
        EXPECT_EQ(pending, 0u);
        part.Blit(model, 1, 0, 3, c.low);
        HGrTexture target = nullptr;
        ModelGetTexture(model, 1, &target, nullptr);
        ASSERT_NE(target, nullptr);
        const std::vector<u32> t = Texels(target, c.side, c.side);
        EXPECT_EQ(t[c.red[1] * c.side + c.red[0]], kRed) << c.low;
        EXPECT_EQ(t[c.blue[1] * c.side + c.blue[0]], kBlue) << c.low;
        for (const auto& u : c.untouched) EXPECT_NE(t[u[1] * c.side + u[0]], kBlue) << c.low << " " << u[0];
        HandleFree(target);
        part.Destroy();
        HandleClose(model);
    }
}

// Each box side is rounded up to a power of two, and then the width is raised to the height if it
// is smaller. The box 8, 0, 40, 200 is 32 by 200, which gives 32 by 256 and finally 256 by 256.
// Low resolution halves the result, so 128 by 64 becomes 64 by 32.
TEST_F(CpsTexTest, AMaskedDyeUsesAPowerOfTwoTextureAtLeastAsWideAsHigh) {
    struct Case {
        s32 box[4];
        u32 low, size[2];
    } cases[] = {
        {{0, 0, 100, 40}, 0, {128, 64}},
        {{0, 0, 100, 40}, 1, {64, 32}},
        {{8, 0, 40, 200}, 0, {256, 256}},
        {{0, 0, 2, 1}, 1, {4, 4}},  // block-compressed: never below 4 x 4
    };
    for (const Case& c : cases) {
        u32 size[2];
        CpsDyedTextureSize(c.box, c.low, size);
        EXPECT_EQ(size[0], c.size[0]);
        EXPECT_EQ(size[1], c.size[1]);
    }
}

TEST_F(CpsTexTest, AnInterimPictureStandsInUntilItsFileArrives) {
    // Only the companion file exists at first, so a request for the full picture can be met only
    // by the interim one and has to report itself as pending.
    Put(kPicture + 1, 0, Picture(8, 8, 4));
    archive_test::LogCapture log;
    u32 first = 9, second = 9;
    HGrTexture a = CpsCacheGetTexture(kPicture, kCpsCacheInterim, &first);
    HGrTexture b = CpsCacheGetTexture(kPicture, kCpsCacheInterim, &second);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 1u);
    EXPECT_EQ(GrTextureGetData(a), GrTextureGetData(b)) << "the same interim picture";
    for (const std::string& l : log.Lines()) EXPECT_EQ(l.find("missing"), std::string::npos) << l;

    // A component waits for it; a low-resolution request leaves it alone.
    CICompositeComponent part;
    // Composite 1 uses the same picture, so its component is pending too. The first retry changes
    // nothing because the file has still not been stored.
    u32 pending = 0;
    part.Set(1, 0, 0, &pending);
    EXPECT_EQ(pending, 1u);
    EXPECT_EQ(part.RetryTextures(), 1u);
    Put(kPicture, 0, Picture(16, 16, 8));
    // The full file exists by now, but this request is for low resolution and must not settle the
    // component's wait. The retry that follows does that and returns 0.
    HGrTexture low = CpsCacheGetTexture(kPicture, kCpsCacheLow, nullptr);
    EXPECT_EQ(part.RetryTextures(), 0u);
    u32 now = 9;
    HGrTexture c = CpsCacheGetTexture(kPicture, kCpsCacheInterim, &now);
    EXPECT_EQ(now, 0u);
    // Handle a is still held, so the interim texture is alive and its address cannot have been
    // reused. That makes the comparison of pointers meaningful, and it is why the handles are
    // freed only afterwards.
    EXPECT_NE(GrTextureGetData(c), GrTextureGetData(a));
    EXPECT_EQ(GrTextureGetData(part.pictures[0]), GrTextureGetData(c));
    for (HGrTexture t : {a, b, c, low}) HandleFree(t);

    // Without leave to stand in, a missing file is said and loaded as it is.
    HGrTexture missing = CpsCacheGetTexture(14700, 0, nullptr);
    EXPECT_TRUE(log.Has("Composite texture file 14700 missing."));
    HandleFree(missing);

    // The data file may name the last id, which has no companion after it.
    for (u32 flags : {u32(kCpsCacheLow), u32(kCpsCacheInterim)}) {
        HGrTexture last = CpsCacheGetTexture(kCpsLastFileId, flags, nullptr);
        EXPECT_NE(last, nullptr) << flags;
        HandleFree(last);
    }
}

TEST_F(CpsTexTest, AnItemWithoutGeometryHasAWhitePicture) {
    archive_test::LogCapture log;
    // Composite 2 is the fixture's bare item, whose header has no presence bits. The request logs
    // the reason and still returns a usable texture.
    HGrTexture t = CpsLoadUiPicture(2, 0x4, 0, 0, 0);
    EXPECT_EQ(Texels(t, 1, 1)[0], 0xFFFFFFFFu);
    EXPECT_TRUE(log.Has("LoadUiTexture(): Composite 2 does not have geometry."));
    HandleFree(t);
}

TEST_F(CpsTexTest, ATeamCapeIgnoresTheRecordsColours) {
    struct Case {
        u32 team;
        bool same;
    } cases[] = {{3, true}, {0, false}};
    // Both targets start from the same grey and differ only in the two colour values of the
    // record. With team 3 the results must be identical, so the record's colours had no effect.
    // With team 0 they must differ, which also shows that the colours reach the texture at all.
    for (const Case& c : cases) {
        std::vector<u32> texels[2];
        for (u32 k = 0; k < 2; ++k) {
            std::vector<u32> grey(256 * 128, 0xFF808080);
            u8* levels[1] = {reinterpret_cast<u8*>(grey.data())};
            const u32 size[2] = {256, 128};
            HGrTexture target = GrTextureCreate(levels, A8R8G8B8, size, 1, GR_TEX_DYNAMIC);
            const CpsCape cape{k ? 0x35u : 0xC2u, k ? 0x11u : 0x99u, 0, 0, 0, kCpsEmblemFileCount, 0};
            CpsCompositeCape(target, 0, c.team, &cape);
            texels[k] = Texels(target, 256, 128);
            HandleFree(target);
        }
        EXPECT_EQ(texels[0] == texels[1], c.same) << c.team;
    }
}

}  // namespace

namespace {

// The composite models' reflection: the current map's first cube-map sample
// when it asks for it, else the cube of file 296939.
class CpsCubeTest : public mdltest::ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        Store(kSkeleton, mdltest::InstModel());
    }
    void TearDown() override {
        // The current map is global, and leaving it set would change the reflection chosen in
        // later tests.
        MapSetCurrent(nullptr);
        ModelFixture::TearDown();
    }
    // The handle is closed before the pointer is returned, so the result is meant for comparison
    // while the model that uses the texture is still open.
    static CIGrTextureData* Slot4(HModel model) {
        HGrTexture t = nullptr;
        ModelGetTexture(model, 4, &t, nullptr);
        CIGrTextureData* data = t ? GrTextureGetData(t) : nullptr;
        HandleClose(t);
        return data;
    }
};

}  // namespace

TEST_F(CpsCubeTest, TheMapsCubeSampleOrFile296939) {
    mapw::Map m;
    mapw::CubeMaps cubes;
    cubes.samples = {{0, 0, 0, 1, mapw::DdsCube(4, 1, {1, 2, 3, 4, 5, 6})}};
    m.chunks.push_back({mapw::DataId(mapw::kLayerCubeMap, mapw::kFormBloated), mapw::CubeMapStream(cubes)});
    const mapw::Bytes image = mapw::Write(m);
    MsProgress p;
    MsProgressInit(&p, nullptr, 0);
    // The map is read from an image in memory and made current before the model is created,
    // because the model gets its reflection at creation.
    MapSetCurrent(MapLoadImage(0, u"cube.map", 0, u32(image.size()), image.data(), &p));
    ASSERT_NE(MapGetCurrent(), nullptr);
    HHandle sample = MapCubeMapQuery(1);
    ASSERT_NE(sample, nullptr);
    HModel model = CpsCreatePlayerModel(kSkeleton, 0, nullptr, 0);
    // Comparing the data objects shows that the model shares the map's own sample and not merely a
    // texture with equal content.
    EXPECT_EQ(Slot4(model), GrTextureGetData(sample));
    HandleClose(model);
    HandleClose(sample);

    MapSetCurrent(nullptr);
    // A second model is needed, since the first was created while the map was current. Without a
    // map, texture 4 must be the same object that a direct load of the cube file gives.
    model = CpsCreatePlayerModel(kSkeleton, 0, nullptr, 0);
    HGrTexture file = GrTextureCubeLoad(Name(kCpsEnvironmentCubeFile).c_str(), 0);
    EXPECT_EQ(Slot4(model), GrTextureGetData(file));
    HandleClose(file);
    HandleClose(model);
}
