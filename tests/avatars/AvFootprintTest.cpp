// Footprints on the flat-map double and the software device: the laying
// rules, the cut along the terrain's cells and diagonals, the bucket ring and
// the bucket limit, and the travel marks.

#include "AvKit.h"

#include "avatars/AvFootprint.h"
#include "base/rtl/Random.h"
#include "graphics/core/GrDev.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"
#include "graphics/d3d9/Dx9Dev.h"
#include "graphics/d3d9/Dx9Effect.h"
#include "graphics/material/GrMaterial.h"
#include "graphics/mesh/GrBuild.h"
#include "graphics/texture/GrImage.h"
#include "graphics/texture/GrTexture.h"

#include <array>
#include <chrono>
#include <cstring>
#include <thread>
#include "host/gpu/GpuDiag.h"
#include "host/win/HostWin.h"

using namespace avtest;

namespace {

// Lays prints on the map double's sloping or flat ground and reads the resulting geometry back
// from the module, as the last print or as the contents of a bucket. The module keeps its state
// between calls and takes the map's rectangle and the device's capabilities at start-up, so a test
// that changes either starts it again before laying. Most checks need no drawing; one test renders
// a collected print on the software device and counts pixels.
class AvFootprintTest : public AvTest {
protected:
    // The device and the random generator must be in place before the module starts, since
    // start-up reads the device's capability word. The fixed seed makes runs repeat.
    void SetUp() override {
        AvTest::SetUp();
        host::GpuFaults::reset();
        host::HostReset();
        host::ScreenSet({0, 0, 1920, 1080}, {0, 0, 1920, 1040});
        m_device = GrDeviceCreate(GR_API_D3D9, 0, nullptr);
        ASSERT_NE(m_device, nullptr);
        GrDeviceSetDefault(m_device);
        RandomMwcSeed(&random, 3, 4);
        PropSet(kPropSlotRandom, &random);
        AvFootprintStartup();
    }
    // Undoes SetUp in reverse: the module goes first, while its device and generator still exist,
    // and the device stops being the default before it is freed.
    void TearDown() override {
        AvFootprintShutdown();
        PropSet(kPropSlotRandom, nullptr);
        GrDeviceSetDefault(nullptr);
        HandleFree(m_device);
        Dx9BindResetForTests();
        host::HostReset();
        AvTest::TearDown();
    }
    // Puts the print on the double's plane, z = a*x + b*y; with a = 0.1 and b = -0.05 the place
    // (100, 90) gets z = 5.5. At scale 1 a print reaches 7 units along its facing and 3.5 to
    // either side.
    static void Lay(float x, float y, float scale = 1, u32 plane = 0, float fx = 1, float fy = 0) {
        const float forward[2] = {fx, fy};
        const MapPos ground = {x, y, plane, 0};
        AvFootprintAdd(ground, {x, y, Map().a * x + Map().b * y}, forward, scale, 0);
    }
    // Gives 0 for a bucket that does not exist as well as for an empty one. Buckets are 3072 units
    // wide, so cell (0, 0) holds prints such as the one at (1000, 1000).
    static u32 Vertices(s32 cx = 0, s32 cy = 0) {
        std::vector<AvFootprintVertex> v;
        return AvFootprintGetBucket(cx, cy, &v, nullptr) ? u32(v.size()) : 0;
    }
    // The device's capability word with the given bits set and cleared; the
    // module started again to read it.
    void Caps(u32 set, u32 clear) {
        // Other bits keep their value, and a bit in both arguments ends up cleared.
        const u32 caps = GrDeviceGetSetting(m_device, GR_SETTING_CAPS);
        GrDeviceSetSetting(m_device, GrDeviceGetMode(m_device), GR_SETTING_CAPS, (caps | set) & ~clear);
        AvFootprintStartup();
    }
    HGrDevice m_device = nullptr;
    RandomMwc random;
};

TEST_F(AvFootprintTest, PrintsThatAreNotLaid) {
    Lay(1000, 1000);
    const u32 one = Vertices();
    ASSERT_GT(one, 0u);
    Lay(1002, 1001);  // 2.2 units on
    EXPECT_EQ(Vertices(), one) << "closer than 3 to the last";
    Lay(1100, 1000, 1, 5);
    EXPECT_EQ(Vertices(), one) << "on a prop plane";
    // The places run from x = 1280 to 1600, far more than 3 units from the last print, so only the
    // ground kind can be the reason for a refusal.
    for (u32 kind : {8u, 12u, 28u, 40u}) {
        Map().surfaceKind = kind;
        Lay(1200.0f + float(kind) * 10, 1000);
        EXPECT_EQ(Vertices(), one) << kind;
    }
    Map().surfaceKind = 4;
    Lay(19995, 0);  // the 7-unit square passes x = 20000
    // Facing +x, this print would reach only 3.5 along y, to -19998.5, and still fit. It is
    // refused because the limit takes 7 on both axes, which gives -20002.
    Lay(0, -19995);
    // Vertices() looks at cell (0, 0) alone, so the bucket count has to show that nothing was laid
    // at the edges: those prints would have opened cells (6, 0) and (0, -7).
    EXPECT_EQ(AvFootprintBucketCount(), 1u);
    Lay(1500, 1000);
    EXPECT_GT(Vertices(), one);
}

TEST_F(AvFootprintTest, InsideOneCellOnlyTheDiagonalCuts) {
    Lay(150, 150);  // x 143..157, y 146.5..153.5: cell (1, 1), its diagonal y = x crosses it
    std::vector<AvFootprintVertex> v;
    std::vector<u16> i;
    AvFootprintLastPrint(&v, &i);
    // The diagonal cuts both long sides, at (146.5, 146.5) and (153.5, 153.5), leaving two
    // four-sided pieces of two triangles, or 12 indices.
    EXPECT_LE(i.size(), 3u * 4u) << "two pieces at most";
    for (const AvFootprintVertex& p : v) {
        EXPECT_GE(p.x, 96.0f);
        EXPECT_LE(p.x, 192.0f);
        EXPECT_GE(p.y, 96.0f);
        EXPECT_LE(p.y, 192.0f);
    }
    EXPECT_GT(v.size(), 4u) << "the diagonal splits it";
}

TEST_F(AvFootprintTest, OnASlopeTheCutCoversTheQuadOnTheGround) {
    Map().a = 0.1f;
    Map().b = -0.05f;
    const float places[2][2] = {{100.0f, 90.0f}, {500.0f, 700.0f}};
    for (const auto& at : places) {
        const float x = at[0], y = at[1], s = 12;
        Lay(x, y, s, 0, 0.6f, 0.8f);
        std::vector<AvFootprintVertex> v;
        std::vector<u16> idx;
        AvFootprintLastPrint(&v, &idx);
        ASSERT_GT(idx.size(), 6u) << "cut across several cells";
        // Sums the triangles' areas as seen from above. A gap between pieces lowers the sum and an
        // overlap raises it.
        double area = 0;
        for (size_t k = 0; k < idx.size(); k += 3) {
            const auto &a = v[idx[k]], &b = v[idx[k + 1]], &c = v[idx[k + 2]];
            area += std::fabs(double(b.x - a.x) * (c.y - a.y) - double(c.x - a.x) * (b.y - a.y)) / 2;
        }
        // The quad's corners from the ground normal and the facing, as laid.
        const float l = std::sqrt(0.1f * 0.1f + 0.05f * 0.05f + 1);
        const Vec3 n = {0.1f / l, -0.05f / l, -1 / l};
        auto cross = [](Vec3 p, Vec3 q) { return Vec3{p.y * q.z - p.z * q.y, p.z * q.x - p.x * q.z, p.x * q.y - p.y * q.x}; };
        // Takes the part of the facing along the normal away, which leaves the direction of travel
        // within the sloping ground.
        Vec3 f = cross(n, cross({0.6f, 0.8f, 0}, n));
        const float fl = std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z);
        f = {f.x / fl, f.y / fl, f.z / fl};
        const Vec3 side = cross(n, f);
        // The quad is 84 by 168, or 14112, on the slope. The last factor is the cosine of the
        // slope, 1 / 1.00623, so about 14024.6 is left when seen from above.
        const double quad = std::fabs(double(2 * 3.5f * s) * (2 * 7 * s) * (side.x * f.y - side.y * f.x));
        EXPECT_NEAR(area, quad, quad * 1e-4);
        // Up is negative z, so the -1 puts the print one unit above the ground.
        for (const AvFootprintVertex& p : v) EXPECT_NEAR(p.z, 0.1f * p.x - 0.05f * p.y - 1, 1e-3f);
    }
}

TEST_F(AvFootprintTest, TheRingOverwritesTheOldestPrint) {
    std::vector<AvFootprintVertex> v;
    std::vector<u16> i;
    float x = 1000;
    u32 firstIndices = 0;
    while (true) {
        // Read before laying, because the overflow is recognised by the old size plus the new
        // print's vertices. Steps of 20 pass the minimum distance and allow about 100 prints
        // before x reaches the next bucket at 3072.
        const u32 before = Vertices(0, 0);
        Lay(x, 1000);
        std::vector<AvFootprintVertex> pv;
        std::vector<u16> pi;
        AvFootprintLastPrint(&pv, &pi);
        if (!firstIndices) firstIndices = u32(pi.size());
        if (before + pv.size() > kAvFootprintRing) {
            AvFootprintGetBucket(0, 0, &v, &i);
            // A print that does not fit in the rest of the ring starts again at slot 0 and is not
            // split, so the tail stays as it was.
            EXPECT_EQ(v.size(), before) << "the ring keeps its size";
            EXPECT_EQ(v[0].x, pv[0].x) << "the oldest print's first slot is overwritten";
            break;
        }
        AvFootprintGetBucket(0, 0, nullptr, &i);
        x += 20;
    }
    // The oldest print's indices are gone: the list starts with the second print's.
    for (u16 k : std::vector<u16>(i.begin(), i.begin() + 3)) EXPECT_GE(k, 1u);
}

TEST_F(AvFootprintTest, A257thCellDropsTheLeastRecentlyDrawnBucket) {
    for (int k = 0; k < 4; ++k) Map().rect[k] = k < 2 ? -30000.0f : 30000.0f;
    AvFootprintStartup();
    // Steps of one bucket width, starting 1820 units inside bucket -10, so that a print never
    // straddles two buckets and 16 x 16 places fill exactly 256.
    auto at = [](u32 k) { return -29000.0f + 3072.0f * float(k) + 100.0f; };
    for (u32 k = 0; k < 256; ++k) Lay(at(k % 16), at(k / 16));
    EXPECT_EQ(AvFootprintBucketCount(), 256u);
    // The floor matters for negative places: -28900 / 3072 is -9.41, which belongs to bucket -10,
    // while a bare cast would give -9.
    const s32 first = s32(std::floor(at(0) / 3072)), third = s32(std::floor(at(2) / 3072));
    ASSERT_TRUE(AvFootprintGetBucket(first, first, nullptr, nullptr));
    // Drawing around the first print makes the 3 x 3 buckets there the most
    // recent; the third print's bucket is then the least recently drawn.
    AvSetCamera({at(0), at(0), -1000}, {at(0), at(0) + 100, 0});
    TArray<HModel> list;
    AvFootprintCollect(&list);
    // Place 17 falls in bucket 7, beyond the columns -10 to 5 already used, so this print needs a
    // 257th bucket.
    Lay(at(17), at(17));
    EXPECT_EQ(AvFootprintBucketCount(), 256u);
    EXPECT_TRUE(AvFootprintGetBucket(first, first, nullptr, nullptr));
    EXPECT_FALSE(AvFootprintGetBucket(third, first, nullptr, nullptr));
}

TEST_F(AvFootprintTest, TheShaderPathNeedsItsTwoCapabilitiesWithoutTheThird) {
    const struct {
        u32 set, clear, shader;
    } cases[] = {
        {0x1000 | 0x100000, 0x80, 1},
        {0x1000, 0x100000 | 0x80, 0},
        {0x100000, 0x1000 | 0x80, 0},
        {0x1000 | 0x100000 | 0x80, 0, 0},
    };
    for (const auto& c : cases) {
        Caps(c.set, c.clear);
        EXPECT_EQ(AvFootprintShaderPath(), c.shader) << std::hex << c.set;
        Lay(1000, 1000 + 10.0f * float(&c - cases));
        EXPECT_GT(Vertices(), 0u) << "both paths lay prints";
        // The next case starts the module again through Caps. After the last one TearDown shuts it
        // down a second time, so shutdown has to bear being repeated.
        AvFootprintShutdown();
    }
}

TEST_F(AvFootprintTest, TheGroundKindGivesTheBumpStrengthAndTheTextureRows) {
    // {ground kind, strength on the shader path, deep on the shader path, deep on the plain path}
    const struct {
        u32 kind;
        float strength;
        u32 shaderDeep, plainDeep;
    } cases[] = {
        {0, 0.0f, 0, 1}, {16, 4.0f, 0, 1}, {24, 0.1f, 0, 0}, {44, 0.15f, 0, 0}, {48, 4.0f, 1, 0}, {60, 1.0f, 0, 1},
    };
    for (u32 shader : {1u, 0u}) {
        Caps(shader ? 0x1000 | 0x100000 : 0, shader ? 0x80 : 0x100000);
        ASSERT_EQ(AvFootprintShaderPath(), shader);
        float y = 1000;
        for (const auto& c : cases) {
            Map().surfaceKind = c.kind;
            // Moving on by 20 keeps the print clear of the minimum distance to the one before.
            Lay(1000, y += 20, 2);
            std::vector<AvFootprintVertex> v;
            std::vector<u16> i;
            AvFootprintLastPrint(&v, &i);
            ASSERT_FALSE(v.empty()) << c.kind;
            const u32 deep = shader ? c.shaderDeep : c.plainDeep;
            for (const AvFootprintVertex& p : v) {
                // Deep prints take the lower half of the texture, v from 0.5 to 1, and the others
                // the upper half.
                EXPECT_GE(p.v, deep ? 0.5f : 0.0f) << c.kind;
                EXPECT_LE(p.v, deep ? 1.0f : 0.5f) << c.kind;
            }
            Vec3 t, b;
            AvFootprintLastFrame(&t, &b);
            // The plain path does not scale the frame by the ground. On the shader path kind 16
            // gives lengths of 7 * 4 = 28 and 14 * 4 = 56, and kind 0 gives none at all.
            const float strength = shader ? c.strength : 1.0f;
            EXPECT_NEAR(std::sqrt(t.x * t.x + t.y * t.y + t.z * t.z), 3.5f * 2 * strength, 1e-4f) << c.kind;
            EXPECT_NEAR(std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z), 7.0f * 2 * strength, 1e-4f) << c.kind;
        }
    }
}

TEST_F(AvFootprintTest, TheShaderPathsMaterialIsOneTheDeviceAccepts) {
    const std::vector<u8>& image = AvFootprintMaterialImage();
    ASSERT_GT(image.size(), 40u);
    EXPECT_EQ(std::memcmp(image.data(), "AMAT", 4), 0);
    EXPECT_EQ(std::memcmp(image.data() + 8, "GRMT", 4), 0);
    EXPECT_EQ(std::memcmp(image.data() + 40, "DX9S", 4), 0);
    IDx9::DxEffectBlock block;
    // The device's block begins at byte 40 of the image, so the length passed leaves those first
    // 40 bytes out.
    ASSERT_TRUE(Dx9EffectParse(image.data() + 40, image.size() - 40, &block));
    ASSERT_EQ(block.techniques.size(), 1u);
    EXPECT_EQ(block.techniques[0].passes.size(), 1u);
    HHandle texture = GrTextureCreateColorEx(std::array<u8, 4>{128, 128, 255, 255}.data(), 0);
    HHandle material = GrMaterialCreateFromData(u32(image.size()), image.data(), 1, &texture, 0, nullptr, 0);
    ASSERT_NE(material, nullptr);
    GrDeviceSetModeCurrent(m_device, 2);
    GrDeviceApplySettings(m_device);
    EXPECT_EQ(GrDevicePrepareMaterial(m_device, material), 1u) << "the programs are accepted";
    HandleClose(material);
    HandleClose(texture);
}

TEST_F(AvFootprintTest, AShaderPathPrintDrawsOnTheDevice) {
    GrDeviceSetSetting(m_device, 2, 10, 64);
    GrDeviceSetSetting(m_device, 2, 11, 64);
    GrDeviceSetModeCurrent(m_device, 2);
    GrDeviceApplySettings(m_device);
    // The print texture: a flat normal, fully opaque.
    std::vector<u32> texels(16, 0xFF8080FFu);
    const u8* levels[1] = {reinterpret_cast<const u8*>(texels.data())};
    TArray<u8> tga;
    ASSERT_TRUE(GrImageSaveMemory(tga, u"print.tga", levels, nullptr, A8R8G8B8, {4, 4}, 1));
    Put(191423, 0, mdltest::Bytes(tga.Ptr(), tga.Ptr() + tga.Count()));
    Caps(0x1000 | 0x100000, 0x80);
    ASSERT_EQ(AvFootprintShaderPath(), 1u);
    Lay(1000, 1000, 2);
    AvSetCamera({1000, 1000, -1000}, {1000, 1001, 0});
    TArray<HModel> list;
    AvFootprintCollect(&list);
    ASSERT_EQ(list.Count(), 1u);
    // Looking down on the print from above; the texture arrives in the background.
    for (u32 kind : {GR_TRANS_PROJECTION, GR_TRANS_VIEW, GR_TRANS_MODEL}) GrTransIdentity(kind);
    // Shows 40 units across 64 pixels, 1.6 pixels to the unit. At scale 2 the print is 28 by 14
    // units, or about 45 by 22 pixels: roughly 1000 of the 4096, under the half allowed below and
    // short of the corner pixel.
    const float rect[4] = {-20, -20, 20, 20};
    GrTransMultOrthographic(GR_TRANS_PROJECTION, rect, 2000);
    const float eye[3] = {1000, 1000, -1000}, target[3] = {1000, 1000, 0}, up[3] = {0, 1, 0};
    GrTransLookAt(GR_TRANS_VIEW, eye, target, up);
    GrModelsSetView(list.Count(), list.Ptr());
    std::vector<u32> pixels(64 * 64);
    u32 drawn = 0;
    // Draws again until something other than the grey shows, for at least five seconds if nothing
    // does; the count restarts with each attempt.
    for (u32 attempt = 0; attempt < 500 && !drawn; ++attempt) {
        if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        GrTexturesProcessFrame();
        const u32 grey = 0xFF404040u;
        GrDeviceClear(m_device, 3, &grey);
        GrDeviceRender(m_device, list.Count(), list.Ptr(), 0);
        const u32 size[2] = {64, 64};
        GrDeviceCapture(m_device, A8R8G8B8, size, pixels.data());
        GrDevicePresent(m_device);
        drawn = 0;
        for (u32 p : pixels) drawn += (p & 0xFFFFFF) != 0x404040u;
    }
    EXPECT_GT(drawn, 0u) << "the print covers the ground";
    EXPECT_LT(drawn, 64u * 64u / 2);
    EXPECT_EQ(pixels[0] & 0xFFFFFF, 0x404040u);
}

TEST_F(AvFootprintTest, TravelMarks) {
    Map().rect[0] = 0;
    Map().rect[1] = 0;
    Map().rect[2] = 6144;
    Map().rect[3] = 6144;
    AvFootprintStartup();
    u32 columns = 0, rows = 0;
    // Fetched once and read again after later calls, so the pointer must go on showing the
    // module's current marks.
    const u16* marks = AvFootprintGetMarks(&columns, &rows);
    ASSERT_TRUE(marks);
    EXPECT_EQ(columns, 6u);
    EXPECT_EQ(rows, 6u);
    AvFootprintMarkTravel(1100, 100);
    EXPECT_NE(marks[0], 0u);
    AvFootprintMarkTravel(2100, 100);  // 1000 on, in the next cell
    EXPECT_EQ(marks[1], 0u);
    // The distance runs from the last mark at 1100, not from the last call: 2300 is only 200 past
    // the unmarked 2100.
    AvFootprintMarkTravel(2300, 100);  // 1200 on
    EXPECT_NE(marks[1] & 0x8000, 0u);
    // Both places lie outside the 0 to 6144 map; the calls only have to return.
    AvFootprintMarkTravel(7000, 100);
    AvFootprintMarkTravel(-1, 100);
}

}  // namespace
