/*
 * Exercises a simulated graphics device from the caller's side: clearing, presenting, loss and
 * reset, injected faults, call logging, locking, copies between surfaces, vertex format decoding
 * and PNG output. Device tests run on a fixture that supplies the device, its creation parameters
 * and a sink that receives presented frames. Failures are provoked through a shared set of fault
 * switches, set just before the call they should affect. Results are checked by reading pixels
 * back, by locking resources, or by parsing written PNG files with small helpers that rely on
 * zlib. Resources a test creates are released by that same test, because held references can block
 * a reset.
 */
#include "GpuTestKit.h"

#include "host/gpu/GpuDeviceState.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <fstream>
#include <iterator>
#include <string>

namespace host::test {
namespace {

using GpuDeviceTest = GpuFixture;

TEST_F(GpuDeviceTest, ClearFillsTheViewportAndPresentDeliversTheFrame) {
    // This clear has to come before setViewport: clears are confined to the viewport, so
    // afterwards the border could no longer be given its own colour.
    ASSERT_EQ(dev_->clear(0, nullptr, GpuClear::Target | GpuClear::Depth, 0x00102030, 1.0f, 0), GpuStatus::Ok);
    GpuViewport vp{4, 2, 8, 6, 0, 1};
    ASSERT_EQ(dev_->setViewport(vp), GpuStatus::Ok);
    ASSERT_EQ(dev_->clear(0, nullptr, GpuClear::Target, 0x00A0B0C0, 1.0f, 0), GpuStatus::Ok);
    // Rectangles are cut to the viewport.
    GpuRect rect{0, 0, 6, 4};
    // The rectangle holds edges, not a size. Cut to the viewport, which spans x 4 to 11 and y 2 to
    // 7, it leaves x 4 to 5 and y 2 to 3, four red pixels.
    ASSERT_EQ(dev_->clear(1, &rect, GpuClear::Target, 0x00FF0000, 1.0f, 0), GpuStatus::Ok);

    // Read before present so the same pixels can later be compared with what the sink received.
    std::vector<u32> pixels = readBack();
    ASSERT_EQ(pixels.size(), kSize * kSize);
    for (u32 y = 0; y < kSize; ++y) {
        for (u32 x = 0; x < kSize; ++x) {
            bool inView = x >= 4 && x < 12 && y >= 2 && y < 8;
            bool inRect = inView && x < 6 && y < 4;
            // The clear colours carry alpha 0, yet the pixels are expected back as opaque:
            // 0x00102030 reads as 0xFF102030.
            u32 expected = inRect ? 0xFFFF0000 : inView ? 0xFFA0B0C0 : 0xFF102030;
            ASSERT_EQ(pixels[y * kSize + x], expected) << x << "," << y;
        }
    }
    ASSERT_EQ(dev_->present(), GpuStatus::Ok);
    EXPECT_EQ(sink_.frames, 1u);
    EXPECT_EQ(sink_.width, kSize);
    EXPECT_EQ(sink_.pixels, pixels);
    EXPECT_EQ(dev_->presentCount(), 1u);

    // Scenes nest only once; a present inside one is refused.
    ASSERT_EQ(dev_->beginScene(), GpuStatus::Ok);
    // Neither refused call disturbs the open scene, which is why the first endScene still succeeds
    // and the second finds nothing to end.
    EXPECT_EQ(dev_->beginScene(), GpuStatus::InvalidCall);
    EXPECT_EQ(dev_->present(), GpuStatus::InvalidCall);
    EXPECT_EQ(dev_->endScene(), GpuStatus::Ok);
    EXPECT_EQ(dev_->endScene(), GpuStatus::InvalidCall);
}

TEST_F(GpuDeviceTest, InjectedLossIsRepairedByResetOnceTheCallerLetsGo) {
    // One texture from each pool, because a reset treats them differently: the managed one may
    // stay alive through it, while the default-pool one must be released first.
    GpuTexture* managed = nullptr;
    GpuTexture* target = nullptr;
    ASSERT_EQ(dev_->createTexture(4, 4, 1, 0, GpuFormat::A8R8G8B8, GpuPool::Managed, &managed), GpuStatus::Ok);
    ASSERT_EQ(dev_->createTexture(4, 4, 1, GpuUsage::RenderTarget, GpuFormat::A8R8G8B8, GpuPool::Default, &target),
              GpuStatus::Ok);
    GpuLockedRect lr;
    ASSERT_EQ(managed->lockRect(0, lr, nullptr, 0), GpuStatus::Ok);
    // A marker pixel, written before the loss and looked up again after the reset.
    static_cast<u32*>(lr.bits)[0] = 0x12345678;
    managed->unlockRect(0);
    dev_->setRenderState(GpuRs::AlphaBlendEnable, 1);

    // The next present loses the device. With lostChecks at 1, one cooperative-level check answers
    // DeviceLost and the following one answers NotReset, the state in which a reset can work.
    GpuFaults::get().loseOnNextPresent = true;
    GpuFaults::get().lostChecks = 1;
    EXPECT_EQ(dev_->present(), GpuStatus::DeviceLost);
    EXPECT_EQ(dev_->testCooperativeLevel(), GpuStatus::DeviceLost);
    EXPECT_EQ(dev_->testCooperativeLevel(), GpuStatus::NotReset);
    // Reaching NotReset does not bring presenting back; that takes a successful reset.
    EXPECT_EQ(dev_->present(), GpuStatus::DeviceLost);
    // Drawing while lost is accepted and does nothing.
    EXPECT_EQ(dev_->clear(0, nullptr, GpuClear::Target, 0, 1.0f, 0), GpuStatus::Ok);

    // Held default-pool resources and surfaces make the reset fail.
    GpuSurface* back = nullptr;
    ASSERT_EQ(dev_->getBackBuffer(0, 0, &back), GpuStatus::Ok);
    // Two references block the reset here, the back buffer surface and the render target texture.
    // They are dropped one at a time to show that either is enough to refuse it, and that a
    // refused reset leaves the device at NotReset, ready for another try.
    EXPECT_EQ(dev_->reset(params_), GpuStatus::InvalidCall);
    back->release();
    EXPECT_EQ(dev_->reset(params_), GpuStatus::InvalidCall);
    target->release();
    EXPECT_EQ(dev_->testCooperativeLevel(), GpuStatus::NotReset);
    ASSERT_EQ(dev_->reset(params_), GpuStatus::Ok);
    EXPECT_EQ(dev_->testCooperativeLevel(), GpuStatus::Ok);

    // States are back at their defaults; managed textures keep their pixels.
    u32 blend = 1;
    dev_->getRenderState(GpuRs::AlphaBlendEnable, blend);
    EXPECT_EQ(blend, 0u);
    ASSERT_EQ(managed->lockRect(0, lr, nullptr, GpuLock::ReadOnly), GpuStatus::Ok);
    EXPECT_EQ(static_cast<u32*>(lr.bits)[0], 0x12345678u);
    managed->unlockRect(0);
    managed->release();
    // A full clear and present shows that the device delivers frames again, not merely that it
    // reports Ok.
    ASSERT_EQ(dev_->clear(0, nullptr, GpuClear::Target, 0x00445566, 1.0f, 0), GpuStatus::Ok);
    EXPECT_EQ(dev_->present(), GpuStatus::Ok);
    EXPECT_EQ(sink_.at(3, 3), 0xFF445566u);
}

TEST_F(GpuDeviceTest, ResetFailingForADepthFormatLeavesTheDeviceLostUntilAnotherWorks) {
    // The reset is refused while the parameters ask for a depth format on this list. The device
    // was working until then, so the failed reset alone is what moves it to NotReset.
    GpuFaults::get().resetFailsForDepth = {GpuFormat::D24S8};
    EXPECT_EQ(dev_->reset(params_), GpuStatus::NotAvailable);
    EXPECT_EQ(dev_->testCooperativeLevel(), GpuStatus::NotReset);
    params_.autoDepthStencilFormat = GpuFormat::D16;
    ASSERT_EQ(dev_->reset(params_), GpuStatus::Ok);
    EXPECT_EQ(dev_->testCooperativeLevel(), GpuStatus::Ok);
    GpuSurface* depth = nullptr;
    ASSERT_EQ(dev_->getDepthStencilSurface(&depth), GpuStatus::Ok);
    // Confirms that the depth buffer was rebuilt from the new parameters and not carried over from
    // before the reset.
    EXPECT_EQ(depth->desc().format, GpuFormat::D16);
    depth->release();
    // A 16-bit depth buffer has no stencil to clear.
    EXPECT_EQ(dev_->clear(0, nullptr, GpuClear::Stencil, 0, 1.0f, 0), GpuStatus::InvalidCall);
}

TEST_F(GpuDeviceTest, FaultSwitchesReportTheirFailures) {
    GpuFaults& faults = GpuFaults::get();
    GpuSurface* surface = nullptr;
    // The switch works once: the first create fails and the identical call after it succeeds.
    faults.outOfVideoMemoryOnNextCreate = true;
    EXPECT_EQ(dev_->createDepthStencilSurface(32, 32, GpuFormat::D24S8, 0, 0, true, &surface),
              GpuStatus::OutOfVideoMemory);
    ASSERT_EQ(dev_->createDepthStencilSurface(32, 32, GpuFormat::D24S8, 0, 0, true, &surface), GpuStatus::Ok);
    surface->release();

    // A 64 KiB budget cannot hold the 128 KiB default-pool buffer requested next.
    faults.videoMemoryBytes = 64 * 1024;
    GpuVertexBuffer* vb = nullptr;
    EXPECT_EQ(dev_->createVertexBuffer(128 * 1024, GpuUsage::Dynamic | GpuUsage::WriteOnly, 0, GpuPool::Default, &vb),
              GpuStatus::OutOfVideoMemory);
    // Managed resources are not counted against video memory.
    GpuTexture* tex = nullptr;
    // The top level alone takes 256 * 256 * 4 bytes, 256 KiB, four times the budget. A level count
    // of 0 asks for the full chain, 256 down to 1, which is nine levels.
    ASSERT_EQ(dev_->createTexture(256, 256, 0, 0, GpuFormat::A8R8G8B8, GpuPool::Managed, &tex), GpuStatus::Ok);
    EXPECT_EQ(tex->levelCount(), 9u);
    tex->release();
    // Raises the budget to 256 MiB so that the rest of the test is not held to the small one.
    faults.videoMemoryBytes = u64(256) << 20;

    useQuadProgram();
    // Also a one-time switch: the same triangle draws successfully on the second call, inside the
    // same scene.
    faults.internalErrorOnNextDraw = true;
    QuadVertex tri[3] = {{0, 0, 0, 0xFFFFFFFF, 0, 0}, {8, 0, 0, 0xFFFFFFFF, 0, 0}, {0, 8, 0, 0xFFFFFFFF, 0, 0}};
    dev_->beginScene();
    EXPECT_EQ(dev_->drawPrimitiveUP(GpuPrimitive::TriangleList, 1, tri, sizeof(QuadVertex)),
              GpuStatus::DriverInternalError);
    EXPECT_EQ(dev_->drawPrimitiveUP(GpuPrimitive::TriangleList, 1, tri, sizeof(QuadVertex)), GpuStatus::Ok);
    dev_->endScene();

    // Programs over the limit are refused: m4x4 counts four slots.
    ShaderWriter w;
    w.dcl(GpuDeclUsage::Position, 0, ShaderReg::v(0)).m4x4(ShaderReg::oPos(), ShaderReg::v(0), ShaderReg::c(0));
    std::vector<u32> tokens = w.finish();
    GpuShader* shader = nullptr;
    // Limits of 3 and 4 bracket the cost exactly. As the program passes at 4, its declaration
    // takes up no slot.
    faults.maxProgramInstructions = 3;
    EXPECT_EQ(dev_->createVertexShader(tokens.data(), tokens.size(), &shader), GpuStatus::InvalidCall);
    faults.maxProgramInstructions = 4;
    ASSERT_EQ(dev_->createVertexShader(tokens.data(), tokens.size(), &shader), GpuStatus::Ok);
    EXPECT_EQ(shader->tokens(), tokens);
    shader->release();
}

TEST_F(GpuDeviceTest, CallLogRecordsSetCallsWhenEnabled) {
    dev_->setRenderState(GpuRs::FogEnable, 1);
    // Logging is off until enabled, so the call above leaves no entry.
    EXPECT_TRUE(dev_->callLog().entries().empty());
    dev_->callLog().setEnabled(true);
    // Fog is already on from the earlier call, yet this repeat is expected in the log: calls are
    // recorded even when they change nothing.
    dev_->setRenderState(GpuRs::FogEnable, 1);
    dev_->setRenderState(GpuRs::FogEnable, 0);
    dev_->setTextureStageState(2, GpuTss::ColorOp, GpuTop::Add);
    // Eight floats fill two constant registers of four each, matching the count of 2 passed below.
    const float c[8] = {};
    dev_->setVertexShaderConstantF(53, c, 2);
    const GpuCallLog& log = dev_->callLog();
    EXPECT_EQ(log.count(GpuCall::SetRenderState), 2u);
    EXPECT_EQ(log.count(GpuCall::SetRenderState, GpuRs::FogEnable, 0), 1u);
    EXPECT_EQ(log.count(GpuCall::SetTextureStageState, 2, GpuTss::ColorOp), 1u);
    // Two render states, one stage state and one constant upload make four entries, kept in call
    // order, so the upload is at index 3 with its start register in a and its register count in b.
    ASSERT_EQ(log.entries().size(), 4u);
    EXPECT_EQ(log.entries()[3].call, GpuCall::SetVertexShaderConstant);
    EXPECT_EQ(log.entries()[3].a, 53u);
    EXPECT_EQ(log.entries()[3].b, 2u);
    dev_->callLog().clear();
    // The reference taken earlier sees the clear, since it names the device's own log and not a
    // copy.
    EXPECT_TRUE(log.entries().empty());
}

TEST_F(GpuDeviceTest, LocksFollowThePoolAndFormatRules) {
    GpuLockedRect lr;
    GpuSurface* depth = nullptr;
    ASSERT_EQ(dev_->getDepthStencilSurface(&depth), GpuStatus::Ok);
    // The automatic depth buffer cannot be locked, even for the whole surface.
    EXPECT_EQ(depth->lockRect(lr, nullptr, 0), GpuStatus::InvalidCall);
    depth->release();

    GpuTexture* dxt = nullptr;
    ASSERT_EQ(dev_->createTexture(8, 8, 1, 0, GpuFormat::Dxt5, GpuPool::Managed, &dxt), GpuStatus::Ok);
    // Compressed formats are locked in whole 4 x 4 blocks. A left edge of 2 falls inside a block
    // and is refused, while 4,4 to 8,8 covers exactly one.
    GpuRect unaligned{2, 0, 4, 4}, block{4, 4, 8, 8};
    EXPECT_EQ(dxt->lockRect(0, lr, &unaligned, 0), GpuStatus::InvalidCall);
    ASSERT_EQ(dxt->lockRect(0, lr, &block, 0), GpuStatus::Ok);
    // The pitch belongs to the whole 8-pixel-wide level, although the locked rectangle is one
    // block wide.
    EXPECT_EQ(lr.pitch, 32);  // two blocks of 16 bytes per row of blocks
    EXPECT_EQ(dxt->lockRect(0, lr, nullptr, 0), GpuStatus::InvalidCall);  // already locked
    dxt->unlockRect(0);
    dxt->release();

    GpuTexture* fixed = nullptr;
    ASSERT_EQ(dev_->createTexture(4, 4, 1, 0, GpuFormat::A8R8G8B8, GpuPool::Default, &fixed), GpuStatus::Ok);
    // A default-pool texture created without the Dynamic usage cannot be locked.
    EXPECT_EQ(fixed->lockRect(0, lr, nullptr, 0), GpuStatus::InvalidCall);
    fixed->release();

    GpuIndexBuffer* ib = nullptr;
    ASSERT_EQ(dev_->createIndexBuffer(64, GpuUsage::WriteOnly, GpuFormat::Index16, GpuPool::Managed, &ib),
              GpuStatus::Ok);
    void* p = nullptr;
    // Bytes 60 to 67 would run past the end of the 64-byte buffer. The refusal leaves it unlocked,
    // so the next lock can succeed.
    EXPECT_EQ(ib->lock(60, 8, &p, 0), GpuStatus::InvalidCall);
    EXPECT_EQ(ib->lock(0, 0, &p, GpuLock::Discard), GpuStatus::Ok);
    EXPECT_EQ(ib->unlock(), GpuStatus::Ok);
    // Each unlock needs a matching lock; a second one has nothing to close.
    EXPECT_EQ(ib->unlock(), GpuStatus::InvalidCall);
    ib->release();
}

// Binary mode keeps the bytes unaltered. A file that cannot be opened yields an empty vector,
// which the signature check in DecodePng then reports.
std::vector<u8> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

u32 Be32(const u8* p) {
    // Bytes are widened to unsigned before shifting, because a plain byte promotes to signed int
    // and a high value shifted by 24 would not fit. The bytes 00 00 01 02 give 258.
    return (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | p[3];
}

// Checks a PNG's chunks with zlib and returns its decompressed scanlines.
std::vector<u8> DecodePng(const std::vector<u8>& file, u32& width, u32& height, u32& colorType) {
    static const u8 sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // EXPECT is used throughout this helper because the ASSERT macros return without a value and
    // so cannot appear in a function that returns one.
    EXPECT_TRUE(file.size() > 8 && std::equal(sig, sig + 8, file.begin()));
    std::vector<u8> idat;
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum, so 12 bytes is
    // the least that can remain for another one.
    for (size_t p = 8; p + 12 <= file.size();) {
        u32 len = Be32(&file[p]);
        std::string type(file.begin() + p + 4, file.begin() + p + 8);
        const u8* data = &file[p + 8];
        // The checksum covers the type and the data but not the length field, hence len + 4 bytes
        // starting at the type. For a 13-byte IHDR that is 17 bytes.
        EXPECT_EQ(Be32(data + len), u32(crc32(0, &file[p + 4], len + 4))) << type;
        if (type == "IHDR") {
            width = Be32(data);
            height = Be32(data + 4);
            // Byte 8 of the header is the bit depth; the colour type follows it at 9.
            colorType = data[9];
        }
        // The image data is one zlib stream that may be split over several chunks, so the pieces
        // are joined before decompressing.
        if (type == "IDAT") idat.insert(idat.end(), data, data + len);
        p += 12 + len;
    }
    // Sized for four channels plus one filter byte per row, the larger of the two layouts in use.
    // zlib replaces size with the real length: a 3 x 2 RGB image reserves 26 bytes and is trimmed
    // to 20, which lets callers tell the layouts apart.
    std::vector<u8> raw(size_t(height) * (1 + width * 4));
    uLongf size = raw.size();
    EXPECT_EQ(uncompress(raw.data(), &size, idat.data(), idat.size()), Z_OK);
    raw.resize(size);
    return raw;
}

TEST(GpuPng, WritesRgbAndRgbaThatZlibReads) {
    // Alpha varies from 0x00 to 0xFF so that a writer that blended, forced or dropped it wrongly
    // would show up in one of the two passes.
    const u32 pixels[6] = {0xFF112233, 0x80445566, 0x00778899, 0xFFAABBCC, 0x01DDEEFF, 0xFE000000};
    std::string path = ::testing::TempDir() + "kvgpu-png-test.png";
    for (bool alpha : {false, true}) {
        ASSERT_TRUE(GpuWritePng(path, 3, 2, pixels, 3, alpha));
        u32 w = 0, h = 0, type = 0;
        std::vector<u8> raw = DecodePng(ReadFile(path), w, h, type);
        EXPECT_EQ(w, 3u);
        EXPECT_EQ(h, 2u);
        // In PNG, colour type 6 is RGB with alpha and 2 is plain RGB.
        EXPECT_EQ(type, alpha ? 6u : 2u);
        u32 channels = alpha ? 4 : 3;
        ASSERT_EQ(raw.size(), 2 * (1 + 3 * channels));
        for (u32 y = 0; y < 2; ++y) {
            const u8* row = &raw[y * (1 + 3 * channels)];
            // Filter type 0 means the row is stored unfiltered, which is what allows the bytes
            // below to be compared directly with the source pixels.
            EXPECT_EQ(row[0], 0);
            for (u32 x = 0; x < 3; ++x) {
                u32 c = pixels[y * 3 + x];
                const u8* px = row + 1 + x * channels;
                // Pixels are packed with alpha on top, while PNG stores red first and alpha last:
                // 0x80445566 becomes 44 55 66, then 80 when alpha is written.
                EXPECT_EQ(px[0], Ch(c, 16));
                EXPECT_EQ(px[1], Ch(c, 8));
                EXPECT_EQ(px[2], Ch(c, 0));
                if (alpha) {
                    EXPECT_EQ(px[3], Ch(c, 24));
                }
            }
        }
    }
    std::remove(path.c_str());
}

TEST(GpuFrameDump, PresentWritesNumberedPngFilesIntoTheNamedFolder) {
    std::string folder = ::testing::TempDir() + "kvgpu-dump-XXXXXX";
    // mkdtemp replaces the six X characters in place, so folder holds the real name from here on.
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    setenv("KORVANE_FRAME_DUMP", folder.c_str(), 1);
    // This test does not use the fixture, so it clears the shared fault switches itself.
    GpuFaults::reset();
    GpuSystem9* system = bindGpuSystem9();
    GpuPresentParams p;
    p.backBufferWidth = 5;
    p.backBufferHeight = 4;
    GpuDevice9* dev = nullptr;
    ASSERT_EQ(system->createDevice(0, GpuDeviceType::Hal, 0, GpuCreate::HardwareVertexProcessing, p, &dev),
              GpuStatus::Ok);
    // The folder must already have been picked up by now, as the present below still writes there.
    // Removing the variable keeps devices created later in this process from dumping frames.
    unsetenv("KORVANE_FRAME_DUMP");
    dev->clear(0, nullptr, GpuClear::Target, 0x00336699, 1.0f, 0);
    ASSERT_EQ(dev->present(), GpuStatus::Ok);
    dev->release();
    system->release();

    std::string found;
    // The exact number is not assumed; the first file found from /frame-000001.png up to 999 is
    // taken.
    for (u32 n = 1; n < 1000 && found.empty(); ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%06u.png", n);
        if (std::ifstream(folder + name).good()) found = folder + name;
    }
    ASSERT_FALSE(found.empty());
    u32 w = 0, h = 0, type = 0;
    std::vector<u8> raw = DecodePng(ReadFile(found), w, h, type);
    EXPECT_EQ(w, 5u);
    EXPECT_EQ(h, 4u);
    // Four rows of one filter byte and 5 * 3 colour bytes. The total of 64 shows that frames are
    // dumped without alpha.
    ASSERT_EQ(raw.size(), 4u * 16u);
    // Index 0 is the filter byte, so the first pixel's red is at 1.
    EXPECT_EQ(raw[1], 0x33);
    EXPECT_EQ(raw[2], 0x66);
    EXPECT_EQ(raw[3], 0x99);
    std::remove(found.c_str());
    // rmdir removes a folder only when it is empty, so the image has to go first.
    rmdir(folder.c_str());
}


TEST(GpuVertexFormat, WordsBecomeTheElementsTheyDescribe) {
    struct Element {
        u16 offset;
        u8 type, usage, index;
    };
    struct Row {
        u32 fvf;
        bool valid;
        u32 stride;
        std::vector<Element> elements;
    };
    namespace T = GpuDeclType;
    namespace U = GpuDeclUsage;
    // Offsets add up to the stride: 0x112 gives 12 + 12 + 8 = 32. A last-beta flag turns the final
    // blend value into packed indices, so 0x8106 has indices and no weight, while XyzB2 keeps one
    // weight before them. In the third row 0x200 asks for two coordinate sets, and the bits at 18
    // widen the second to three floats, for 16 + 4 + 4 + 8 + 12 = 44.
    const Row rows[] = {
        {0x112, true, 32, {{0, T::Float3, U::Position, 0}, {12, T::Float3, U::Normal, 0}, {24, T::Float2, U::TexCoord, 0}}},
        {0x8106, true, 24,
         {{0, T::Float3, U::Position, 0}, {12, T::Color, U::BlendIndices, 0}, {16, T::Float2, U::TexCoord, 0}}},
        {GpuFvf::XyzRhw | GpuFvf::Diffuse | GpuFvf::Specular | 0x200 | (1u << 18), true, 44,
         {{0, T::Float4, U::PositionT, 0},
          {16, T::Color, U::Color, 0},
          {20, T::Color, U::Color, 1},
          {24, T::Float2, U::TexCoord, 0},
          {32, T::Float3, U::TexCoord, 1}}},
        {GpuFvf::XyzB2 | GpuFvf::LastBetaUByte4, true, 20,
         {{0, T::Float3, U::Position, 0}, {12, T::Float1, U::BlendWeight, 0}, {16, T::UByte4, U::BlendIndices, 0}}},
        {GpuFvf::Xyz | GpuFvf::LastBetaColor, false, 0, {}},  // indices without a blend position
        {GpuFvf::Normal, false, 0, {}},                          // no position
        {GpuFvf::Xyz | 0x900, false, 0, {}},                     // nine coordinate sets
    };
    for (const Row& r : rows) {
        std::vector<GpuVertexElement> out;
        u32 stride = 0;
        ASSERT_EQ(IGpu::FvfToElements(r.fvf, out, stride), r.valid) << std::hex << r.fvf;
        // For a rejected format the outputs are left unchecked.
        if (!r.valid) continue;
        EXPECT_EQ(stride, r.stride) << std::hex << r.fvf;
        // Must stop the test on a mismatch, since the loop below indexes both lists with the same
        // counter.
        ASSERT_EQ(out.size(), r.elements.size()) << std::hex << r.fvf;
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].offset, r.elements[i].offset) << std::hex << r.fvf << " element " << i;
            EXPECT_EQ(out[i].type, r.elements[i].type) << std::hex << r.fvf << " element " << i;
            EXPECT_EQ(out[i].usage, r.elements[i].usage) << std::hex << r.fvf << " element " << i;
            EXPECT_EQ(out[i].usageIndex, r.elements[i].index) << std::hex << r.fvf << " element " << i;
        }
    }
}

TEST_F(GpuDeviceTest, UpdateAndStretchCopyBetweenSurfaces) {
    // A system-memory chain copied into a one-level dynamic texture takes its second level.
    GpuTexture* src = nullptr;
    GpuTexture* dst = nullptr;
    ASSERT_EQ(dev_->createTexture(4, 4, 2, 0, GpuFormat::A8R8G8B8, GpuPool::SystemMem, &src), GpuStatus::Ok);
    ASSERT_EQ(dev_->createTexture(2, 2, 1, GpuUsage::Dynamic, GpuFormat::A8R8G8B8, GpuPool::Default, &dst),
              GpuStatus::Ok);
    GpuLockedRect lr;
    // Level 1 of the 4 x 4 source is 2 x 2, the size of the destination's single level. It is the
    // only source level given known pixels.
    ASSERT_EQ(src->lockRect(1, lr, nullptr, 0), GpuStatus::Ok);
    for (u32 y = 0; y < 2; ++y)
        for (u32 x = 0; x < 2; ++x) reinterpret_cast<u32*>(static_cast<u8*>(lr.bits) + y * lr.pitch)[x] = 0xA0000000 + y * 2 + x;
    src->unlockRect(1);
    ASSERT_EQ(dev_->updateTexture(src, dst), GpuStatus::Ok);
    ASSERT_EQ(dst->lockRect(0, lr, nullptr, GpuLock::ReadOnly), GpuStatus::Ok);
    // Rows are stepped in bytes by the pitch before the cast to pixels. Pixel 1,1 was written as
    // 0xA0000000 + 1 * 2 + 1.
    EXPECT_EQ(reinterpret_cast<u32*>(static_cast<u8*>(lr.bits) + lr.pitch)[1], 0xA0000003u);
    dst->unlockRect(0);
    // The copy goes one way, from system memory to the default pool; swapping the arguments is
    // refused.
    EXPECT_EQ(dev_->updateTexture(dst, src), GpuStatus::InvalidCall);
    src->release();
    dst->release();

    // Four quadrants of the back buffer shrink onto an 8 x 8 target of another format.
    const u32 colors[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF};
    for (u32 q = 0; q < 4; ++q) {
        // The low bit of q picks the column and the high bit the row, so q = 3 gives the rectangle
        // 8,8 to 16,16.
        GpuRect r{s32(q % 2) * 8, s32(q / 2) * 8, s32(q % 2) * 8 + 8, s32(q / 2) * 8 + 8};
        dev_->clear(1, &r, GpuClear::Target, colors[q], 1.0f, 0);
    }
    GpuTexture* target = nullptr;
    ASSERT_EQ(dev_->createTexture(8, 8, 1, GpuUsage::RenderTarget, GpuFormat::R5G6B5, GpuPool::Default, &target),
              GpuStatus::Ok);
    GpuSurface* back = nullptr;
    GpuSurface* level = nullptr;
    GpuSurface* copy = nullptr;
    ASSERT_EQ(dev_->getBackBuffer(0, 0, &back), GpuStatus::Ok);
    ASSERT_EQ(target->getSurfaceLevel(0, &level), GpuStatus::Ok);
    // Null rectangles select both surfaces in full. Point filtering takes single source pixels, so
    // colours do not mix along the quadrant borders.
    ASSERT_EQ(dev_->stretchRect(back, nullptr, level, nullptr, GpuFilter::Point), GpuStatus::Ok);
    // The target is a default-pool texture without Dynamic usage and cannot be locked, so its
    // pixels are fetched through a system-memory surface of the same size and format.
    ASSERT_EQ(dev_->createOffscreenPlainSurface(8, 8, GpuFormat::R5G6B5, GpuPool::SystemMem, &copy), GpuStatus::Ok);
    ASSERT_EQ(dev_->getRenderTargetData(level, copy), GpuStatus::Ok);
    ASSERT_EQ(copy->lockRect(lr, nullptr, GpuLock::ReadOnly), GpuStatus::Ok);
    // Full channels in 5-6-5 form: red 31 << 11, green 63 << 5, blue 31, and white with every bit
    // set.
    const u16 expected565[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 8; ++x)
            EXPECT_EQ(reinterpret_cast<u16*>(static_cast<u8*>(lr.bits) + y * lr.pitch)[x],
                      expected565[(y / 4) * 2 + x / 4])
                << x << "," << y;
    copy->unlockRect();
    copy->release();
    level->release();
    back->release();
    target->release();
}

}  // namespace
}  // namespace host::test
