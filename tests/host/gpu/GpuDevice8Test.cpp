// The Direct3D 8 face: system and device, declarations and program handles, the
// transform and lighting written from the state (blending, lights, coordinates,
// fog, depth bias), validation and copies.

#include "host/gpu/GpuDevice8.h"
#include "host/gpu/GpuDeviceState.h"
#include "host/gpu/ShaderWriter.h"

#include "GpuGolden.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace host::test {
namespace {

using R = ShaderReg;

// The target is 16 pixels across, so one unit of clip space spans 8 pixels and pixel (8, 8) lies
// at clip (0, 0), the probe point of many tests. placeTexture also relies on 16: texel 15 gives 16
// * 15 + 8 = 248, which still fits a byte.
constexpr u32 kSize = 16;

// Render states take a u32, so float states such as the fog distances travel as their bit pattern:
// 1.0f goes in as 0x3F800000. memcpy reads the bits without breaking the aliasing rules.
u32 FloatBits(float f) {
    u32 v;
    std::memcpy(&v, &f, 4);
    return v;
}

// Takes the byte that starts at bit shift: Ch(0xFF336699, 16) is 0x33.
u32 Ch(u32 c, int shift) {
    return (c >> shift) & 255;
}

// Clamps before scaling, so a sum of lights above 1 saturates at 255 instead of spilling into the
// next channel. Rounds to nearest: 0.5f gives 127.5 and so 128.
u32 ToByte(float f) {
    return u32(std::lround(std::clamp(f, 0.0f, 1.0f) * 255.0f));
}

// Alpha is set to 255 to match readBack, which forces the same byte into each pixel it returns.
u32 Rgb(float r, float g, float b) {
    return 0xFF000000u | (ToByte(r) << 16) | (ToByte(g) << 8) | ToByte(b);
}

// Each channel within one step.
::testing::AssertionResult Near(u32 actual, u32 expected) {
    // The shift takes 0, 8, 16 and 24, so alpha is compared too. The casts to int come before the
    // subtraction because an unsigned difference would wrap.
    for (int s = 0; s < 32; s += 8)
        if (std::abs(int(Ch(actual, s)) - int(Ch(expected, s))) > 1)
            return ::testing::AssertionFailure() << std::hex << "0x" << actual << " != 0x" << expected;
    return ::testing::AssertionSuccess();
}

// Points are row vectors, so the offset sits in the fourth row. The other cells keep what a new
// GpuMatrix holds, and the tests count on that being the identity.
GpuMatrix Translate(float x, float y, float z) {
    GpuMatrix m;
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// Position, normal, colour.
struct LitVertex {
    // The order and size of the members must match kFvfLit, since drawStrip hands the raw bytes
    // over with sizeof(V) as the stride: six floats, 24 bytes, no padding.
    float x, y, z, nx, ny, nz;
};
// Position, colour.
struct ColorVertex {
    // Matches kFvfColor: the packed ARGB colour follows the position at byte 12, for a stride of
    // 16.
    float x, y, z;
    u32 color;
};
// Position, normal, one coordinate pair.
struct TexVertex {
    // Matches kFvfTex with a stride of 32. The written-program test reads the same bytes through a
    // declaration, so a change here must be made in its tokens as well.
    float x, y, z, nx, ny, nz, u, v;
};

constexpr u32 kFvfLit = GpuFvf::Xyz | GpuFvf::Normal;
constexpr u32 kFvfColor = GpuFvf::Xyz | GpuFvf::Diffuse;
// The number of coordinate sets is a count stored from TexCountShift upwards, not a flag per set;
// 1 there means one set.
constexpr u32 kFvfTex = GpuFvf::Xyz | GpuFvf::Normal | (1u << GpuFvf::TexCountShift);

// Each test gets its own system and device. Injected faults live in the global GpuFaults object,
// so the fixture resets them on both sides of a test.
class Gpu8Test : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first so that no fault switch left on can make the binding or the device creation
        // below fail.
        GpuFaults::reset();
        system_ = bindGpuSystem8();
        ASSERT_NE(system_, nullptr);
        params_.backBufferWidth = kSize;
        params_.backBufferHeight = kSize;
        params_.backBufferFormat = GpuFormat::X8R8G8B8;
        params_.windowed = true;
        params_.autoDepthStencil = true;
        params_.autoDepthStencilFormat = GpuFormat::D24S8;
        params_.frameSink = &sink_;
        // A failed ASSERT here leaves SetUp early. GoogleTest then skips the test body but still
        // runs TearDown, which is why the pointers are checked for null there.
        ASSERT_EQ(system_->createDevice(0, GpuDeviceType::Hal, 0, GpuCreate::HardwareVertexProcessing, params_, &dev_),
                  GpuStatus::Ok);
        // The vertex colour alone, no culling; the camera space is clip space.
        dev_->setTextureStageState(0, GpuTss::ColorOp, GpuTop::SelectArg1);
        dev_->setTextureStageState(0, GpuTss::ColorArg1, GpuTa::Diffuse);
        dev_->setTextureStageState(0, GpuTss::AlphaOp, GpuTop::SelectArg1);
        dev_->setTextureStageState(0, GpuTss::AlphaArg1, GpuTa::Diffuse);
        dev_->setRenderState(GpuRs::CullMode, GpuCull::None);
        // Lighting is on by default, as the reset test shows, so it has to be turned off here. A
        // test that calls reset loses these settings.
        dev_->setRenderState(GpuRs::Lighting, 0);
    }

    void TearDown() override {
        // Resources go before the device that made them, and the device before its system. sink_
        // is a member, so it is still alive while the device is released.
        for (GpuObject* o : owned_) o->release();
        if (dev_) dev_->release();
        if (system_) system_->release();
        GpuFaults::reset();
    }

    // The word in fvf may be a vertex format or a handle from createVertexShader, because
    // setVertexShader takes both. V must have exactly the layout that the word describes.
    template <class V>
    GpuStatus drawStrip(u32 fvf, const V* v, u32 count) {
        dev_->setVertexShader(fvf);
        EXPECT_EQ(dev_->beginScene(), GpuStatus::Ok);
        // A strip of count vertices holds count - 2 triangles, so 4 vertices give 2; count must be
        // at least 3. The status is returned rather than checked, since some callers expect a
        // refusal, and the scene is closed either way.
        GpuStatus status = dev_->drawPrimitiveUP(GpuPrimitive::TriangleStrip, count - 2, v, sizeof(V));
        dev_->endScene();
        return status;
    }

    // A quad over the whole target at camera depth z.
    GpuStatus drawLitQuad(float z, float nx, float ny, float nz) {
        // Strip order is top left, top right, bottom left, bottom right. With identity matrices
        // the corners at -1 and 1 are the edges of the target.
        const LitVertex q[4] = {{-1, 1, z, nx, ny, nz}, {1, 1, z, nx, ny, nz}, {-1, -1, z, nx, ny, nz},
                                {1, -1, z, nx, ny, nz}};
        return drawStrip(kFvfLit, q, 4);
    }

    // (x0, y0) is the top left corner and (x1, y1) the bottom right. Camera y points up, so a full
    // quad is (-1, 1) to (1, -1).
    GpuStatus drawColorQuad(float x0, float y0, float x1, float y1, float z, u32 color) {
        const ColorVertex q[4] = {{x0, y0, z, color}, {x1, y0, z, color}, {x0, y1, z, color}, {x1, y1, z, color}};
        return drawStrip(kFvfColor, q, 4);
    }

    // Depth goes back to 1.0, the far end, so that a quad of an earlier case cannot hide the next
    // one. Stencil is left as it is.
    void clearTo(u32 color) { dev_->clear(0, nullptr, GpuClear::Target | GpuClear::Depth, color, 1.0f, 0); }

    // Copies the back buffer into an image surface that can be locked and returns it row by row
    // from the top. It reads the back buffer even if another render target is set. If a surface or
    // the copy fails, the result is empty.
    std::vector<u32> readBack() {
        GpuSurface* back = nullptr;
        GpuSurface* copy = nullptr;
        std::vector<u32> out;
        EXPECT_EQ(dev_->getBackBuffer(0, &back), GpuStatus::Ok);
        EXPECT_EQ(dev_->createImageSurface(kSize, kSize, GpuFormat::X8R8G8B8, &copy), GpuStatus::Ok);
        if (back && copy && dev_->copyRects(back, nullptr, 0, copy, nullptr) == GpuStatus::Ok) {
            GpuLockedRect lr;
            EXPECT_EQ(copy->lockRect(lr, nullptr, GpuLock::ReadOnly), GpuStatus::Ok);
            // Rows are found through the pitch, which may be larger than 16 * 4 bytes. The top
            // byte of an X8R8G8B8 pixel carries no meaning, so it is set to 255 to let tests
            // compare whole words.
            for (u32 y = 0; y < kSize; ++y)
                for (u32 x = 0; x < kSize; ++x)
                    out.push_back(reinterpret_cast<const u32*>(static_cast<u8*>(lr.bits) + y * lr.pitch)[x] |
                                  0xFF000000u);
            copy->unlockRect();
        }
        // createImageSurface and getBackBuffer each handed over a reference, which ends here on
        // the failure path too.
        if (copy) copy->release();
        if (back) back->release();
        return out;
    }

    // Reads the whole target for one pixel, so tests that probe several points call readBack once
    // instead. at() throws on the empty vector of a failed read, which GoogleTest reports as a
    // failure.
    u32 pixel(u32 x, u32 y) { return readBack().at(y * kSize + x); }

    // A point-sampled texture whose texel (i, j) tells its own place: red 16 i + 8, green 16 j + 8.
    GpuTexture* placeTexture() {
        // Neighbouring texels differ by 16 in one channel, so a sample from the wrong texel cannot
        // pass as the right one: texel (3, 0) is 0xFF380800.
        GpuTexture* t = nullptr;
        EXPECT_EQ(dev_->createTexture(kSize, kSize, 1, 0, GpuFormat::A8R8G8B8, GpuPool::Managed, &t), GpuStatus::Ok);
        GpuLockedRect lr;
        EXPECT_EQ(t->lockRect(0, lr, nullptr, 0), GpuStatus::Ok);
        for (u32 j = 0; j < kSize; ++j)
            for (u32 i = 0; i < kSize; ++i)
                reinterpret_cast<u32*>(static_cast<u8*>(lr.bits) + j * lr.pitch)[i] =
                    0xFF000000u | ((16 * i + 8) << 16) | ((16 * j + 8) << 8);
        t->unlockRect(0);
        // The reference from the creation stays with owned_ until TearDown, so callers must not
        // release the pointer they get.
        owned_.push_back(t);
        return t;
    }

    // Replaces the diffuse colour as first argument of stage 0. Point filtering returns a texel's
    // bytes unmixed, which lets the tests tell which texel was hit.
    void useTexture(GpuTexture* t) {
        dev_->setTexture(0, t);
        dev_->setTextureStageState(0, GpuTss::ColorArg1, GpuTa::Texture);
        dev_->setTextureStageState(0, GpuTss8::MagFilter, GpuFilter::Point);
        dev_->setTextureStageState(0, GpuTss8::MinFilter, GpuFilter::Point);
    }

    GpuSystem8* system_ = nullptr;
    GpuDevice8* dev_ = nullptr;
    GpuPresentParams params_;
    GpuFrameBuffer sink_;
    // Objects that TearDown releases once each. Push a pointer only where the test holds a
    // reference to it.
    std::vector<GpuObject*> owned_;
};

// ---- system and device ----

TEST_F(Gpu8Test, SystemReportsTheOlderInterfacesLimits) {
    GpuCaps caps;
    ASSERT_EQ(system_->deviceCaps(0, GpuDeviceType::Hal, caps), GpuStatus::Ok);
    EXPECT_EQ(caps.vertexShaderVersion, ShaderVersion::Vs11);
    // 96 constants means c0 to c95; the program token test probes both sides of that edge.
    EXPECT_EQ(caps.maxVertexShaderConst, 96u);
    EXPECT_EQ(caps.pixelShaderVersion, ShaderVersion::Ps13);
    EXPECT_EQ(caps.maxTextureBlendStages, 8u);
    EXPECT_EQ(caps.maxUserClipPlanes, 0u);
    // This capability is a negative one: the bit set means that byte indices are not supported, so
    // 0 is the good answer here.
    EXPECT_EQ(caps.vertexProcessingCaps & GpuVtxPCaps::NoVsdtUByte4, 0u);
    EXPECT_TRUE(caps.caps2 & GpuCaps2::FullScreenGamma);
    EXPECT_TRUE(caps.caps2 & GpuCaps2::CanRenderWindowed);
    EXPECT_TRUE(caps.devCaps & GpuDevCaps::HwTransformAndLight);
    EXPECT_EQ(caps.maxActiveLights, 8u);
    GpuAdapterIdentifier id;
    ASSERT_EQ(system_->adapterIdentifier(0, 0, id), GpuStatus::Ok);
    EXPECT_EQ(id.vendorId, 0u);
    EXPECT_EQ(system_->videoMemoryText(), "256 MB");

    // Every mode of both display formats, the 32-bit ones first.
    const u32 modes = system_->adapterModeCount(0);
    ASSERT_GT(modes, 2u);
    GpuDisplayMode first, last;
    ASSERT_EQ(system_->enumAdapterModes(0, 0, first), GpuStatus::Ok);
    ASSERT_EQ(system_->enumAdapterModes(0, modes - 1, last), GpuStatus::Ok);
    EXPECT_EQ(first.format, GpuFormat::X8R8G8B8);
    EXPECT_EQ(last.format, GpuFormat::R5G6B5);
    // Valid modes run from 0 to modes - 1, so the count itself is the first index to be refused.
    EXPECT_EQ(system_->enumAdapterModes(0, modes, last), GpuStatus::InvalidCall);

    // The device already exists at this point, so the switch must take effect when the
    // capabilities are asked for, not when the device is made.
    GpuFaults::get().noUByte4 = true;
    ASSERT_EQ(dev_->getDeviceCaps(caps), GpuStatus::Ok);
    EXPECT_TRUE(caps.vertexProcessingCaps & GpuVtxPCaps::NoVsdtUByte4);
}

TEST_F(Gpu8Test, MultisampleChecksAnswerTwoToFourSamplesWhenReported) {
    struct Case {
        bool reported;
        u32 samples;
        GpuStatus expected;
    };
    // With reporting on, 2 and 4 samples pass but 3, which lies between them, does not. 0 asks for
    // no multisampling and passes, while 1 is refused.
    const Case cases[] = {{false, 2, GpuStatus::NotAvailable}, {true, 2, GpuStatus::Ok},
                          {true, 4, GpuStatus::Ok},            {true, 3, GpuStatus::NotAvailable},
                          {true, 0, GpuStatus::Ok},            {true, 1, GpuStatus::NotAvailable}};
    for (const Case& c : cases) {
        GpuFaults::get().reportMultisample = c.reported;
        EXPECT_EQ(system_->checkDeviceMultiSampleType(0, GpuDeviceType::Hal, GpuFormat::X8R8G8B8, false, c.samples),
                  c.expected)
            << c.samples;
    }
}

TEST_F(Gpu8Test, SystemOffAndCreationWithEachProcessingKind) {
    // The switch affects new bindings; system_, bound in SetUp, keeps working and creates the
    // devices below.
    GpuFaults::get().system8Unavailable = true;
    EXPECT_EQ(bindGpuSystem8(), nullptr);
    GpuFaults::get().system8Unavailable = false;
    const u32 behaviours[] = {GpuCreate::HardwareVertexProcessing | GpuCreate::PureDevice,
                              GpuCreate::HardwareVertexProcessing, GpuCreate::SoftwareVertexProcessing};
    for (u32 b : behaviours) {
        GpuDevice8* dev = nullptr;
        GpuPresentParams p = params_;
        EXPECT_EQ(system_->createDevice(0, GpuDeviceType::Hal, 0, b, p, &dev), GpuStatus::Ok) << b;
        // Each of these devices lives next to dev_ for a moment and has to go before TearDown
        // releases the system.
        if (dev) dev->release();
    }
    GpuDevice8* dev = nullptr;
    EXPECT_EQ(system_->createDevice(0, GpuDeviceType::Ref, 0, GpuCreate::HardwareVertexProcessing, params_, &dev),
              GpuStatus::NotAvailable);
    EXPECT_EQ(dev, nullptr);
}

TEST_F(Gpu8Test, ResetRestoresDefaultStatesAndKeepsPrograms) {
    // A register token is (2 << 29) | (type << 16) | register. 0x40020000 thus loads type 2, three
    // floats, into v0.
    const u32 decl[] = {GpuVsd::Stream0, 0x40020000, GpuVsd::End};
    std::vector<u32> prog = ShaderWriter().mov(R::oPos(), R::v(0)).finish();
    u32 handle = 0;
    ASSERT_EQ(dev_->createVertexShader(decl, 3, prog.data(), prog.size(), handle, 0), GpuStatus::Ok);
    // One value from each group of state, each different from its default, so that a reset which
    // skips a group shows up.
    dev_->setRenderState(GpuRs8::ZBias, 3);
    dev_->setTextureStageState(1, GpuTss::TexCoordIndex, GpuTci::CameraSpaceNormal);
    dev_->setTransform(GpuTransform::View, Translate(1, 2, 3));
    ASSERT_EQ(dev_->reset(params_), GpuStatus::Ok);
    // Starts at a value that none of the getters should return, so a getter that writes nothing
    // fails the first check.
    u32 v = 99;
    dev_->getRenderState(GpuRs8::ZBias, v);
    EXPECT_EQ(v, 0u);
    dev_->getRenderState(GpuRs::Lighting, v);
    // SetUp had turned lighting off, so 1 shows that the device default came back and not the
    // fixture's setting.
    EXPECT_EQ(v, 1u);
    dev_->getTextureStageState(1, GpuTss::TexCoordIndex, v);
    // The default coordinate set of a stage is its own number, hence 1 for stage 1 and not 0.
    EXPECT_EQ(v, 1u);
    GpuMatrix m;
    dev_->getTransform(GpuTransform::View, m);
    EXPECT_EQ(m.m[3][2], 0.0f);
    EXPECT_EQ(dev_->setVertexShader(handle), GpuStatus::Ok);
}

TEST_F(Gpu8Test, TargetChangeWithAndWithoutDepthAndItsInternalError) {
    GpuSurface* target = nullptr;
    GpuSurface* back = nullptr;
    ASSERT_EQ(dev_->createRenderTarget(8, 8, GpuFormat::X8R8G8B8, 0, false, &target), GpuStatus::Ok);
    owned_.push_back(target);
    dev_->getRenderTarget(&back);
    // getRenderTarget adds a reference, which owned_ gives back in TearDown.
    owned_.push_back(back);
    // A null depth surface along with a new target takes the depth buffer away; it does not keep
    // the old one.
    EXPECT_EQ(dev_->setRenderTarget(target, nullptr), GpuStatus::Ok);
    GpuSurface* depth = nullptr;
    dev_->getDepthStencilSurface(&depth);
    EXPECT_EQ(depth, nullptr);
    GpuViewport vp;
    dev_->getViewport(vp);
    // Setting a target also resizes the viewport, here from 16 to the 8 pixels of the new surface.
    EXPECT_EQ(vp.width, 8u);
    GpuFaults::get().internalErrorOnNextCopyOrTarget = true;
    // The fault works once: this call fails and uses it up, and the same call right after it
    // succeeds.
    EXPECT_EQ(dev_->setRenderTarget(back, nullptr), GpuStatus::DriverInternalError);
    EXPECT_EQ(dev_->setRenderTarget(back, nullptr), GpuStatus::Ok);
    // No new target: the current one stays and takes the depth surface.
    GpuSurface* d = nullptr;
    ASSERT_EQ(dev_->createDepthStencilSurface(16, 16, GpuFormat::D24S8, 0, &d), GpuStatus::Ok);
    owned_.push_back(d);
    EXPECT_EQ(dev_->setRenderTarget(nullptr, d), GpuStatus::Ok);
    dev_->getDepthStencilSurface(&depth);
    EXPECT_EQ(depth, d);
    // The getter added a reference of its own, apart from the one that owned_ holds for d.
    if (depth) depth->release();
    // A colour surface is refused in the place of the depth surface.
    EXPECT_EQ(dev_->setRenderTarget(nullptr, target), GpuStatus::InvalidCall);
}

// ---- declarations and programs ----

TEST_F(Gpu8Test, DeclarationTokensAreCheckedAgainstTheirLength) {
    // One valid program serves all the cases, so a refusal can come from the declaration alone.
    std::vector<u32> prog = ShaderWriter().mov(R::oPos(), R::v(0)).finish();
    struct Case {
        std::vector<u32> decl;
        size_t count;  // 0: all
        bool noUByte4;
        GpuStatus expected;
    };
    // The top three bits of a token give its kind, the type sits from bit 16 and the register in
    // the low bits. The first case is the smallest valid declaration, and the refused ones bend it
    // in one place each: 0x40080000 has type 8, 0x40020010 has register 16. The last case is valid
    // as such and fails because byte indices are switched off.
    const Case cases[] = {
        {{GpuVsd::Stream0, 0x40020000, GpuVsd::End}, 0, false, GpuStatus::Ok},
        {{GpuVsd::Stream0, 0x40020000, 0x40050002, 0x40020003, 0x40040005, 0x40010007, GpuVsd::End}, 0, false,
         GpuStatus::Ok},
        {{GpuVsd::Nop, GpuVsd::Stream0, 0x50020000, 0x40020000, GpuVsd::End}, 0, false, GpuStatus::Ok},  // skip 2 words
        {{GpuVsd::Stream0, 0x40020000, GpuVsd::End}, 2, false, GpuStatus::InvalidCall},   // end past the length
        {{GpuVsd::Stream0, 0x40020000}, 0, false, GpuStatus::InvalidCall},                // no end
        {{0x20000001, 0x40020000, GpuVsd::End}, 0, false, GpuStatus::InvalidCall},        // stream 1
        {{0x40020000, GpuVsd::End}, 0, false, GpuStatus::InvalidCall},                    // no stream
        {{GpuVsd::Stream0, 0x40080000, GpuVsd::End}, 0, false, GpuStatus::InvalidCall},   // unknown type
        {{GpuVsd::Stream0, 0x40020010, GpuVsd::End}, 0, false, GpuStatus::InvalidCall},   // register 16
        {{GpuVsd::Stream0, 0x40020000, 0x40010000, GpuVsd::End}, 0, false, GpuStatus::InvalidCall},  // twice
        {{GpuVsd::Stream0, 0x40020100, GpuVsd::End}, 0, false, GpuStatus::InvalidCall},   // stray bits
        {{GpuVsd::Stream0, 0x80000000, GpuVsd::End}, 0, false, GpuStatus::InvalidCall},   // constants
        {{GpuVsd::Stream0, 0x60000000, GpuVsd::End}, 0, false, GpuStatus::InvalidCall},   // extension
        {{GpuVsd::Stream0, GpuVsd::End}, 0, false, GpuStatus::InvalidCall},               // no register
        {{GpuVsd::Stream0, 0x40020000, 0x40050002, GpuVsd::End}, 0, true, GpuStatus::InvalidCall},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        GpuFaults::get().noUByte4 = c.noUByte4;
        // A nonzero start value, so the check below proves that a refused creation writes 0 to the
        // handle.
        u32 handle = 77;
        // The count is what the caller claims, not what the array holds: one case passes 2 for
        // three tokens, which puts the end token out of reach.
        EXPECT_EQ(dev_->createVertexShader(c.decl.data(), c.count ? c.count : c.decl.size(), prog.data(), prog.size(),
                                           handle, 0),
                  c.expected)
            << "case " << i;
        if (c.expected != GpuStatus::Ok) {
            EXPECT_EQ(handle, 0u) << "case " << i;
        }
    }
}

TEST_F(Gpu8Test, ProgramTokensStayInsideTheOlderLimits) {
    const u32 decl[] = {GpuVsd::Stream0, 0x40020000, GpuVsd::End};
    struct Case {
        std::vector<u32> tokens;
        u32 usage;
        GpuStatus expected;
    };
    // Inputs are described by the separate declaration here, so a program that declares them
    // itself is refused.
    std::vector<u32> withDcl = ShaderWriter().dcl(GpuDeclUsage::Position, 0, R::v(0)).mov(R::oPos(), R::v(0)).finish();
    std::vector<u32> noEnd = ShaderWriter().mov(R::oPos(), R::v(0)).finish();
    noEnd.pop_back();
    std::vector<u32> vs10 = ShaderWriter().mov(R::oPos(), R::v(0)).finish();
    // The first token of a program is its version, so this turns the same instructions into a 1.0
    // program.
    vs10[0] = ShaderVersion::Vs10;
    // m4x4 reads four registers in a row. From c92 it ends at c95, the last of the 96; from c93 it
    // would need c96. Defining c96 breaks the same limit. Software processing is accepted as a
    // usage, while the value 4 is not.
    const Case cases[] = {
        {ShaderWriter().m4x4(R::oPos(), R::v(0), R::c(92)).finish(), 0, GpuStatus::Ok},
        {vs10, 0, GpuStatus::Ok},
        {ShaderWriter().mov(R::oPos(), R::v(0)).finish(), GpuUsage::SoftwareProcessing, GpuStatus::Ok},
        {ShaderWriter().m4x4(R::oPos(), R::v(0), R::c(93)).finish(), 0, GpuStatus::InvalidCall},  // reaches c96
        {ShaderWriter().def(96, 1, 1, 1, 1).mov(R::oPos(), R::v(0)).finish(), 0, GpuStatus::InvalidCall},
        {withDcl, 0, GpuStatus::InvalidCall},
        {noEnd, 0, GpuStatus::InvalidCall},
        {ShaderWriter(ShaderVersion::Ps11).mov(R::r(0), R::v(0)).finish(), 0, GpuStatus::InvalidCall},
        {ShaderWriter().mov(R::oPos(), R::v(0)).finish(), 4, GpuStatus::InvalidCall},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        u32 handle = 0;
        EXPECT_EQ(dev_->createVertexShader(decl, 3, cases[i].tokens.data(), cases[i].tokens.size(), handle,
                                           cases[i].usage),
                  cases[i].expected)
            << "case " << i;
    }
}

TEST_F(Gpu8Test, HandlesAreNeverFormatWordsAndDeletionUnbinds) {
    const u32 decl[] = {GpuVsd::Stream0, 0x40020000, GpuVsd::End};
    std::vector<u32> prog = ShaderWriter().mov(R::oPos(), R::v(0)).finish();
    u32 a = 0, b = 0;
    ASSERT_EQ(dev_->createVertexShader(decl, 3, prog.data(), prog.size(), a, 0), GpuStatus::Ok);
    ASSERT_EQ(dev_->createVertexShader(decl, 3, prog.data(), prog.size(), b, 0), GpuStatus::Ok);
    EXPECT_NE(a, b);
    for (u32 h : {a, b}) {
        EXPECT_NE(h, 0u);
        std::vector<GpuVertexElement> e;
        u32 stride;
        // setVertexShader has one argument for both formats and handles. A handle that also
        // decoded as a vertex format would be ambiguous, so the format decoder must reject each
        // handle.
        EXPECT_FALSE(IGpu::FvfToElements(h, e, stride)) << h;
    }
    // Two handles have been given out on this device, and b + 2 is neither of them.
    EXPECT_EQ(dev_->setVertexShader(b + 2), GpuStatus::InvalidCall);
    ASSERT_EQ(dev_->setVertexShader(a), GpuStatus::Ok);
    ASSERT_EQ(dev_->deleteVertexShader(a), GpuStatus::Ok);
    // Deleting the bound program leaves 0 bound, so no stale handle can reach a later draw.
    EXPECT_EQ(dev_->vertexShader(), 0u);
    EXPECT_EQ(dev_->setVertexShader(a), GpuStatus::InvalidCall);
    EXPECT_EQ(dev_->deleteVertexShader(a), GpuStatus::InvalidCall);
    EXPECT_EQ(dev_->setVertexShader(b), GpuStatus::Ok);
    const float v[3] = {0, 0, 0};
    dev_->deleteVertexShader(b);
    dev_->beginScene();
    // With b deleted while bound, no format or program is left to read the vertices by, and the
    // draw is refused.
    EXPECT_EQ(dev_->drawPrimitiveUP(GpuPrimitive::TriangleList, 1, v, 12), GpuStatus::InvalidCall);
    dev_->endScene();

    std::vector<u32> ps = ShaderWriter(ShaderVersion::Ps11).mov(R::r(0), R::v(0)).finish();
    u32 p = 0;
    ASSERT_EQ(dev_->createPixelShader(ps.data(), ps.size(), p), GpuStatus::Ok);
    EXPECT_NE(p, 0u);
    ASSERT_EQ(dev_->setPixelShader(p), GpuStatus::Ok);
    ASSERT_EQ(dev_->deletePixelShader(p), GpuStatus::Ok);
    EXPECT_EQ(dev_->pixelShader(), 0u);
    EXPECT_EQ(dev_->setPixelShader(p), GpuStatus::InvalidCall);
    EXPECT_EQ(dev_->deletePixelShader(p), GpuStatus::InvalidCall);
    // 0 is not a deleted handle but the request for no pixel program, so it stays valid.
    EXPECT_EQ(dev_->setPixelShader(0), GpuStatus::Ok);
    // Version 1.4 lies above the 1.3 that the capabilities report.
    std::vector<u32> ps14 = ShaderWriter(ShaderVersion::Ps14).mov(R::r(0), R::v(0)).finish();
    EXPECT_EQ(dev_->createPixelShader(ps14.data(), ps14.size(), p), GpuStatus::InvalidCall);
}

TEST_F(Gpu8Test, BoneIndicesAsUByte4OrColourPickTheSameRegister) {
    // The program takes index byte n scaled to three registers per bone (a colour
    // component read back times 3 x 256) and colours the vertex with c[10 + 3 n].
    struct Vertex {
        float x, y, z;
        u8 idx[4];
    };
    struct Case {
        u32 type;
        u8 index;
    };
    // Type 5 delivers the four bytes as plain numbers, type 4 as a colour with components from 0
    // to 1.
    const Case cases[] = {{5, 0}, {5, 1}, {5, 2}, {4, 0}, {4, 1}, {4, 2}};
    for (const Case& c : cases) {
        const u32 decl[] = {GpuVsd::Stream0, 0x40020000, (2u << 29) | (c.type << 16) | 2, GpuVsd::End};
        ShaderWriter w;
        if (c.type == 5) {
            // The first byte arrives in x as its own value, so c0.x = 3 is the whole scale: index
            // 2 gives 6.
            w.mul(R::r(0).mask("x"), R::v(2).swz("x"), R::c(0).swz("x"));
        } else {
            // A colour stores blue in its lowest byte, so the first byte in memory arrives in z,
            // as n / 255. Times 768 this is slightly more than 3 n: index 1 gives 3.01, which the
            // address register rounds down to 3. A factor of 765 could land just under 3 and pick
            // the wrong register. The surplus grows with n and reaches a whole register at n = 85.
            w.mul(R::r(0).mask("x"), R::v(2).swz("z"), R::c(0).swz("y"));
        }
        // The address register is loaded before the read of c[10 + a0.x]. The position goes
        // through without a matrix, so the vertices are given in clip space.
        w.mov(R::a0().mask("x"), R::r(0).swz("x")).mov(R::oPos(), R::v(0)).mov(R::oD(0), R::c(10).rel());
        std::vector<u32> prog = w.finish();
        u32 h = 0;
        ASSERT_EQ(dev_->createVertexShader(decl, 4, prog.data(), prog.size(), h, 0), GpuStatus::Ok);
        const float scale[4] = {3.0f, 768.0f, 0, 0};
        dev_->setVertexShaderConstant(0, scale, 1);
        // Fills c10, c13 and c16 with red, green and blue, one for each index, in steps of the
        // three registers that a bone takes.
        for (u32 n = 0; n < 3; ++n) {
            const float colour[4] = {n == 0 ? 1.0f : 0.0f, n == 1 ? 1.0f : 0.0f, n == 2 ? 1.0f : 0.0f, 1};
            dev_->setVertexShaderConstant(10 + 3 * n, colour, 1);
        }
        const Vertex q[4] = {{-1, 1, 0.5f, {c.index, 0, 0, 0}},
                             {1, 1, 0.5f, {c.index, 0, 0, 0}},
                             {-1, -1, 0.5f, {c.index, 0, 0, 0}},
                             {1, -1, 0.5f, {c.index, 0, 0, 0}}};
        clearTo(0);
        EXPECT_EQ(drawStrip(h, q, 4), GpuStatus::Ok);
        const u32 expected[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
        EXPECT_EQ(pixel(8, 8), expected[c.index]) << "type " << c.type << " index " << int(c.index);
    }
}

// ---- transform and lighting from the state ----

TEST_F(Gpu8Test, IndexedBlendingUsesTheWorldMatrixOfTheFirstIndexByte) {
    struct Vertex {
        float x, y, z;
        u8 idx[4];
        u32 color;
    };
    // The format announces one blend value, but the flag turns that last value into four index
    // bytes. No weight is stored, so the first index gets the full weight.
    constexpr u32 kFvf = GpuFvf::XyzB1 | GpuFvf::LastBetaUByte4 | GpuFvf::Diffuse;
    dev_->setTransform(GpuTransform::World0 + 3, Translate(0.5f, 0, 0));
    dev_->setTransform(GpuTransform::World0 + 7, Translate(0, -0.5f, 0));
    dev_->setTransform(GpuTransform::World0 + 200, Translate(-0.5f, 0, 0));
    struct Case {
        bool blend;
        u8 index;
        float dx, dy;  // where the quad lands
    };
    // Index 5 has no matrix set and stays in place. Index 200 also stays in place although World0
    // + 200 was given a shift, so that matrix must not be used. In the last case blending is off
    // and the index byte is ignored.
    const Case cases[] = {{true, 0, 0, 0},     {true, 3, 0.5f, 0},  {true, 7, 0, -0.5f}, {true, 5, 0, 0},
                          {true, 200, 0, 0},  {false, 3, 0, 0}};
    for (const Case& c : cases) {
        dev_->setRenderState(GpuRs8::VertexBlend, c.blend ? GpuVertexBlend::ZeroWeights : GpuVertexBlend::Disable);
        dev_->setRenderState(GpuRs8::IndexedVertexBlendEnable, c.blend ? 1 : 0);
        // A quad over clip x, y in [-0.25, 0.25].
        const u8 i = c.index;
        const Vertex q[4] = {{-0.25f, 0.25f, 0.5f, {i, 0, 0, 0}, 0xFFFFFFFF},
                             {0.25f, 0.25f, 0.5f, {i, 0, 0, 0}, 0xFFFFFFFF},
                             {-0.25f, -0.25f, 0.5f, {i, 0, 0, 0}, 0xFFFFFFFF},
                             {0.25f, -0.25f, 0.5f, {i, 0, 0, 0}, 0xFFFFFFFF}};
        clearTo(0);
        ASSERT_EQ(drawStrip(kFvf, q, 4), GpuStatus::Ok);
        const std::vector<u32> px = readBack();
        // Clip units to pixels: dx = 0.5 gives column 12, and dy = -0.5 gives row 12, as rows
        // count downwards.
        const u32 cx = u32(std::lround(8 + 8 * c.dx)), cy = u32(std::lround(8 - 8 * c.dy));
        EXPECT_EQ(px[cy * kSize + cx], 0xFFFFFFFFu) << "index " << int(i);
        // The quad is 4 pixels wide, so a point 8 columns away must show the background. This
        // catches a quad that is too large or drawn in two places.
        EXPECT_EQ(px[cy * kSize + ((cx + 8) % kSize)], 0xFF000000u) << "index " << int(i);
    }
    // Blending was turned off by the last case, so this refusal comes from the byte indices in the
    // format.
    GpuFaults::get().noUByte4 = true;
    const Vertex one[3] = {};
    EXPECT_EQ(drawStrip(kFvf, one, 3), GpuStatus::InvalidCall);
}

TEST_F(Gpu8Test, LightingSumsAmbientAndEachLightsDiffuseTerm) {
    dev_->setRenderState(GpuRs::Lighting, 1);
    dev_->setRenderState(GpuRs::NormalizeNormals, 1);
    GpuMaterial mat;
    // A white material passes the light colours on unchanged, so the expected values follow from
    // the light alone. The quad has no vertex colour that could stand in for it.
    mat.diffuse = {1, 1, 1, 1};
    mat.ambient = {1, 1, 1, 1};
    dev_->setMaterial(mat);
    // The quad faces the viewer (normal -z) at depth 0.5; a point light h in front of
    // its centre is sqrt(2 + h^2) from every corner, so all corners light alike.
    struct Case {
        const char* name;
        GpuLightType type;
        float dir[3];
        float h;
        float att[3];
        float range;
        u32 ambientState;
        float lightAmbient;
        float expected[3];  // computed below when negative
    };
    // The distance from the light to a corner for h = 1, about 1.732. The normal component of that
    // vector is 1, so the cosine nl1 is 1 / 1.732, about 0.577.
    const float d1 = std::sqrt(2.0f + 1.0f);
    const float nl1 = 1.0f / d1;
    // A light shines along dir, so (0, 0, 1) meets the normal (0, 0, -1) head on, and the slanted
    // one has cosine 0.8. Point lights are divided by a0 + a1 d + a2 d d: with d d = 3 the
    // quadratic case gives 0.5 + 0.75 = 1.25. A distance equal to the range is already out of
    // reach. A divisor of zero saturates to white, whereas an undefined or negative one gives no
    // light.
    const Case cases[] = {
        {"facing", GpuLightType::Directional, {0, 0, 1}, 0, {}, 0, 0, 0, {0.8f, 0.4f, 0.2f}},
        {"slanted", GpuLightType::Directional, {0, 0.6f, 0.8f}, 0, {}, 0, 0, 0, {0.64f, 0.32f, 0.16f}},
        {"behind", GpuLightType::Directional, {0, 0, -1}, 0, {}, 0, 0, 0, {0, 0, 0}},
        {"ambient", GpuLightType::Directional, {0, 0, -1}, 0, {}, 0, 0x00402010, 0.25f,
         {64 / 255.0f + 0.25f, 32 / 255.0f + 0.25f, 16 / 255.0f + 0.25f}},
        {"point", GpuLightType::Point, {}, 1, {1, 0, 0}, 10, 0, 0, {0.8f * nl1, 0.4f * nl1, 0.2f * nl1}},
        {"point linear", GpuLightType::Point, {}, 1, {0, 0.5f, 0}, 10, 0, 0,
         {0.8f * nl1 / (0.5f * d1), 0.4f * nl1 / (0.5f * d1), 0.2f * nl1 / (0.5f * d1)}},
        {"point quadratic", GpuLightType::Point, {}, 1, {0.5f, 0, 0.25f}, 10, 0, 0,
         {0.8f * nl1 / (0.5f + 0.75f), 0.4f * nl1 / 1.25f, 0.2f * nl1 / 1.25f}},
        {"point past its range", GpuLightType::Point, {}, 1, {1, 0, 0}, 1.5f, 0, 0, {0, 0, 0}},
        {"point at its range", GpuLightType::Point, {}, 1, {1, 0, 0}, d1, 0, 0, {0, 0, 0}},
        {"zero attenuation saturates", GpuLightType::Point, {}, 1, {0, 0, 0}, 10, 0, 0, {1, 1, 1}},
        {"undefined attenuation lights nothing", GpuLightType::Point, {}, 1, {NAN, 0, 0}, 10, 0, 0, {0, 0, 0}},
        {"negative attenuation lights nothing", GpuLightType::Point, {}, 1, {-1, 0, 0}, 10, 0, 0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        GpuLight light;
        light.type = c.type;
        light.diffuse = {0.8f, 0.4f, 0.2f, 0};
        light.ambient = {c.lightAmbient, c.lightAmbient, c.lightAmbient, 0};
        std::memcpy(light.direction, c.dir, sizeof c.dir);
        // Puts the light h in front of the quad, towards the viewer. Directional cases have h = 0,
        // and their result does not depend on the position.
        light.position[2] = 0.5f - c.h;
        light.attenuation0 = c.att[0];
        light.attenuation1 = c.att[1];
        light.attenuation2 = c.att[2];
        light.range = c.range;
        // Slot 2 is used while 0 and 1 stay off, so enabled lights need not start at 0. Each case
        // overwrites the same slot.
        ASSERT_EQ(dev_->setLight(2, light), GpuStatus::Ok);
        dev_->lightEnable(2, true);
        dev_->setRenderState(GpuRs::Ambient, c.ambientState);
        // Magenta differs from the black that several cases expect, so a quad that was not drawn
        // cannot pass for an unlit one.
        clearTo(0xFF00FF);
        ASSERT_EQ(drawLitQuad(0.5f, 0, 0, -1), GpuStatus::Ok) << c.name;
        EXPECT_TRUE(Near(pixel(8, 8), Rgb(c.expected[0], c.expected[1], c.expected[2]))) << c.name;
    }
    // A disabled light adds nothing; a zero normal lights by the ambient term alone.
    dev_->setRenderState(GpuRs::Ambient, 0x00202020);
    dev_->lightEnable(2, false);
    clearTo(0);
    drawLitQuad(0.5f, 0, 0, -1);
    EXPECT_TRUE(Near(pixel(8, 8), Rgb(32 / 255.0f, 32 / 255.0f, 32 / 255.0f)));
    dev_->lightEnable(2, true);
    clearTo(0);
    drawLitQuad(0.5f, 0, 0, 0);
    EXPECT_TRUE(Near(pixel(8, 8), Rgb(32 / 255.0f, 32 / 255.0f, 32 / 255.0f)));
}

TEST_F(Gpu8Test, LightingOffTakesTheVertexColourOrWhite) {
    clearTo(0);
    drawColorQuad(-1, 1, 1, -1, 0.5f, 0xFF336699);
    EXPECT_EQ(pixel(8, 8), 0xFF336699u);
    clearTo(0);
    // This format carries no colour, and the diffuse value then counts as opaque white. The normal
    // plays no part with lighting off.
    drawLitQuad(0.5f, 0, 0, -1);
    EXPECT_EQ(pixel(8, 8), 0xFFFFFFFFu);
}

TEST_F(Gpu8Test, TextureCoordinatesAreGeneratedTransformedAndProjected) {
    useTexture(placeTexture());
    // Pixel (x, y) sits at camera (x / 8 - 1, 1 - y / 8, 0.5); each case names the
    // texel it should show there.
    struct Case {
        const char* name;
        u32 tci;
        u32 ttff;
        GpuMatrix m;
        std::function<void(u32 x, u32 y, u32& i, u32& j)> texel;
    };
    // The 1/32 is half a texel and moves the result to a texel centre. Pixel x at camera x / 8 - 1
    // becomes x / 16 + 1/32, which is (x + 0.5) / 16, the middle of texel x. Negating y makes rows
    // count downwards.
    GpuMatrix half;  // (x, y) -> (x / 2 + 0.5 + 1/32, -y / 2 + 0.5 + 1/32)
    half.m[0][0] = 0.5f;
    half.m[1][1] = -0.5f;
    half.m[3][0] = half.m[3][1] = 0.5f + 1.0f / 32;
    // Holds twice the values of half. At the quad's depth of 0.5 the third component is 4 * 0.5 =
    // 2, and dividing by it brings back the same texels.
    GpuMatrix proj;  // the same, with q = 4 z = 2 to divide by
    proj.m[0][0] = 1.0f;
    proj.m[1][1] = -1.0f;
    proj.m[3][0] = proj.m[3][1] = 1.0f + 1.0f / 16;
    proj.m[2][2] = 4.0f;
    proj.m[3][2] = 0.0f;
    // The third and fourth inputs are both 1, so row 2 adds 0.25 to u and row 3 adds 0.5 to v.
    // That is 4 and 8 texels, wrapping round at 16.
    GpuMatrix uvShift;  // two components go in as (u, v, 1, 1)
    uvShift.m[2][0] = 0.25f;
    uvShift.m[3][1] = 0.5f;
    const Case cases[] = {
        {"pass-through", 0, GpuTtff::Disable, GpuMatrix{},
         [](u32 x, u32 y, u32& i, u32& j) { i = x; j = y; }},
        {"pass-through transformed", 0, GpuTtff::Count2, uvShift,
         [](u32 x, u32 y, u32& i, u32& j) { i = (x + 4) % 16; j = (y + 8) % 16; }},
        {"camera position", GpuTci::CameraSpacePosition, GpuTtff::Count2, half,
         [](u32 x, u32 y, u32& i, u32& j) { i = x % 16; j = y % 16; }},
        {"camera position projected", GpuTci::CameraSpacePosition, GpuTtff::Count3 | GpuTtff::Projected, proj,
         [](u32 x, u32 y, u32& i, u32& j) { i = x % 16; j = y % 16; }},
        {"camera normal", GpuTci::CameraSpaceNormal, GpuTtff::Count2, half,
         [](u32, u32, u32& i, u32& j) {
             // (0.5, 0.5, -1) normalised, through the matrix.
             const float n = 0.5f / std::sqrt(1.5f);
             // The normal is the same at each corner, so one texel covers the quad: n is about
             // 0.408, which gives i = 11 and j = 5.
             i = u32(16 * (0.5f * n + 0.5f + 1.0f / 32));
             j = u32(16 * (-0.5f * n + 0.5f + 1.0f / 32));
         }},
    };
    for (const Case& c : cases) {
        dev_->setTextureStageState(0, GpuTss::TexCoordIndex, c.tci);
        dev_->setTextureStageState(0, GpuTss::TextureTransformFlags, c.ttff);
        dev_->setTransform(GpuTransform::Texture0, c.m);
        // Coordinates (x + 0.5) / 16 at the pixels, the normal (0.5, 0.5, -1) / |.|.
        const float n = 1.0f / std::sqrt(1.5f);
        const float k = 0.5f / 16;
        // The corners move half a pixel (1/16) to the left and up, so that pixel centres fall
        // inside the quad and not on its edge. The two 1/32 terms cancel, so u and v run from 0 to
        // 1 and pixel x receives (x + 0.5) / 16.
        const TexVertex q[4] = {{-1 - 1.0f / 16, 1 + 1.0f / 16, 0.5f, 0.5f * n, 0.5f * n, -n, 0 + k - 1.0f / 32, 0 + k - 1.0f / 32},
                                {1 - 1.0f / 16, 1 + 1.0f / 16, 0.5f, 0.5f * n, 0.5f * n, -n, 1 + k - 1.0f / 32, 0 + k - 1.0f / 32},
                                {-1 - 1.0f / 16, -1 + 1.0f / 16, 0.5f, 0.5f * n, 0.5f * n, -n, 0 + k - 1.0f / 32, 1 + k - 1.0f / 32},
                                {1 - 1.0f / 16, -1 + 1.0f / 16, 0.5f, 0.5f * n, 0.5f * n, -n, 1 + k - 1.0f / 32, 1 + k - 1.0f / 32}};
        clearTo(0);
        ASSERT_EQ(drawStrip(kFvfTex, q, 4), GpuStatus::Ok) << c.name;
        const std::vector<u32> px = readBack();
        // The probes have x and y different at each of the nine points, so swapped axes cannot go
        // unnoticed.
        for (u32 y : {1u, 6u, 13u})
            for (u32 x : {2u, 9u, 14u}) {
                u32 i = 0, j = 0;
                c.texel(x, y, i, j);
                EXPECT_EQ(px[y * kSize + x], 0xFF000000u | ((16 * i + 8) << 16) | ((16 * j + 8) << 8))
                    << c.name << " at " << x << "," << y;
            }
    }
}

TEST_F(Gpu8Test, ReflectionCoordinatesMirrorTheEyeRayOnTheNormal) {
    useTexture(placeTexture());
    dev_->setTextureStageState(0, GpuTss::TexCoordIndex, GpuTci::CameraSpaceReflection);
    dev_->setTextureStageState(0, GpuTss::TextureTransformFlags, GpuTtff::Count2);
    GpuMatrix half;
    half.m[0][0] = 0.5f;
    half.m[1][1] = -0.5f;
    half.m[3][0] = half.m[3][1] = 0.5f + 1.0f / 32;
    dev_->setTransform(GpuTransform::Texture0, half);
    // A small quad straight ahead at depth 1: the eye ray is about (0, 0, 1).
    const float n[3] = {0.28f, 0.0f, -0.96f};
    const TexVertex q[4] = {{-0.1f, 0.1f, 1, n[0], n[1], n[2], 0, 0},
                            {0.1f, 0.1f, 1, n[0], n[1], n[2], 0, 0},
                            {-0.1f, -0.1f, 1, n[0], n[1], n[2], 0, 0},
                            {0.1f, -0.1f, 1, n[0], n[1], n[2], 0, 0}};
    clearTo(0);
    ASSERT_EQ(drawStrip(kFvfTex, q, 4), GpuStatus::Ok);
    const float dot = -n[2];  // eye ray . normal, negated
    // The reflection is e - 2 (e . n) n. With e = (0, 0, 1) the x and y parts are just 2 * 0.96 *
    // n, that is 0.5376 and 0. Through the matrix this gives texel (12, 8).
    const float r[2] = {2 * dot * n[0], 2 * dot * n[1]};
    const u32 i = u32(16 * (0.5f * r[0] + 0.5f + 1.0f / 32)), j = u32(16 * (-0.5f * r[1] + 0.5f + 1.0f / 32));
    EXPECT_EQ(pixel(8, 8), 0xFF000000u | ((16 * i + 8) << 16) | ((16 * j + 8) << 8));
}

TEST_F(Gpu8Test, CallLogRecordsThisFacesCallsNotTheCoresOwn) {
    GpuCallLog& log = dev_->callLog();
    // Logging starts after SetUp, so the state calls of the fixture are not in the counts.
    log.setEnabled(true);
    dev_->setTextureStageState(0, GpuTss8::MinFilter, GpuFilter::Linear);
    dev_->setRenderState(GpuRs8::ZBias, 2);
    dev_->setTransform(GpuTransform::View, GpuMatrix{});
    GpuLight light;
    dev_->setLight(1, light);
    dev_->lightEnable(1, true);
    u32 passes = 0;
    dev_->validateDevice(passes);
    drawColorQuad(-1, 1, 1, -1, 0.5f, 0xFFFFFFFF);
    struct Case {
        GpuCall call;
        u32 count;
    };
    // The rows with 0 are calls of the layer below. MinFilter, for instance, must count as a
    // texture stage state and leave no sampler state call behind. The one SetVertexShader8 and the
    // one DrawUser come from drawColorQuad.
    const Case cases[] = {{GpuCall::SetTextureStageState, 1}, {GpuCall::SetSamplerState, 0},
                          {GpuCall::SetRenderState, 1},       {GpuCall::SetTransform, 1},
                          {GpuCall::SetLight, 1},             {GpuCall::LightEnable, 1},
                          {GpuCall::ValidateDevice, 1},       {GpuCall::SetVertexShader8, 1},
                          {GpuCall::SetVertexShader, 0},      {GpuCall::SetFvf, 0},
                          {GpuCall::SetVertexShaderConstant, 0}, {GpuCall::CreateVertexShader, 0},
                          {GpuCall::DrawUser, 1}};
    for (const Case& c : cases) EXPECT_EQ(log.count(c.call), c.count) << u32(c.call);
    // Further arguments narrow the count to calls made with those values: stage 0 and MinFilter
    // here.
    EXPECT_EQ(log.count(GpuCall::SetTextureStageState, 0, GpuTss8::MinFilter), 1u);
    EXPECT_EQ(log.count(GpuCall::SetRenderState, GpuRs8::ZBias), 1u);
    EXPECT_EQ(log.count(GpuCall::SetVertexShader8, kFvfColor), 1u);
}

TEST_F(Gpu8Test, LinearVertexFogFollowsCameraDepth) {
    const u32 fogColor = 0x00FF8010, color = 0xFF204060;
    dev_->setRenderState(GpuRs::FogEnable, 1);
    dev_->setRenderState(GpuRs::FogColor, fogColor);
    dev_->setRenderState(GpuRs::FogVertexMode, GpuFogMode::Linear);
    struct Case {
        float start, end, z;
        float expected;  // the colour's share
    };
    // The colour's share is (end - z) / (end - start), held to 0..1: (0.6 - 0.5) / 0.4 = 0.25, and
    // z = 0.1 gives 1.25 and so 1. Where start equals end, or start is not a number, the quotient
    // is useless and the result must be fog alone.
    const Case cases[] = {{0.0f, 1.0f, 0.25f, 0.75f}, {0.2f, 0.6f, 0.5f, 0.25f}, {0.2f, 0.6f, 0.1f, 1.0f},
                          {0.2f, 0.6f, 0.9f, 0.0f},   {0.5f, 0.5f, 0.25f, 0.0f}, {NAN, 0.5f, 0.25f, 0.0f}};
    for (const Case& c : cases) {
        dev_->setRenderState(GpuRs::FogStart, FloatBits(c.start));
        dev_->setRenderState(GpuRs::FogEnd, FloatBits(c.end));
        clearTo(0);
        ASSERT_EQ(drawColorQuad(-1, 1, 1, -1, c.z, color), GpuStatus::Ok);
        // The share is rounded to a byte before mixing: 0.75 becomes 191. Red is then (32 * 191 +
        // 255 * 64) / 255, about 88. Alpha is left out of the loop, as fog does not change it.
        const u32 k = u32(std::lround(c.expected * 255.0));
        u32 expected = 0xFF000000u;
        for (int s = 0; s < 24; s += 8)
            expected |= u32(std::lround((Ch(color, s) * k + Ch(fogColor, s) * (255 - k)) / 255.0)) << s;
        EXPECT_TRUE(Near(pixel(8, 8), expected)) << c.start << ".." << c.end << " at " << c.z;
    }
}

TEST_F(Gpu8Test, ZBiasMovesDepthTowardsTheViewerInFixedSteps) {
    dev_->setRenderState(GpuRs::DepthEnable, 1);
    // With Less, a quad at equal depth loses, so the second one shows up only if the bias brings
    // it truly in front.
    dev_->setRenderState(GpuRs::DepthFunc, GpuCmp::Less);
    struct Case {
        u32 bias;
        float behind;  // steps the second quad lies behind the first
        bool wins;
    };
    // The second quad wins when its bias is larger than the steps it lies behind: 4 beats 3.5 but
    // not 4.5.
    const Case cases[] = {{0, 0.5f, false}, {1, 0.5f, true}, {1, 2.0f, false}, {4, 3.5f, true}, {4, 4.5f, false}};
    for (const Case& c : cases) {
        clearTo(0);
        // The state lasts from case to case. Without this line the first quad would be drawn with
        // the bias of the case before.
        dev_->setRenderState(GpuRs8::ZBias, 0);
        drawColorQuad(-1, 1, 1, -1, 0.5f, 0xFFFF0000);
        dev_->setRenderState(GpuRs8::ZBias, c.bias);
        drawColorQuad(-1, 1, 1, -1, 0.5f + c.behind * IGpu::kZBiasStep, 0xFF00FF00);
        EXPECT_EQ(pixel(8, 8), c.wins ? 0xFF00FF00u : 0xFFFF0000u) << c.bias << " " << c.behind;
    }
}

TEST_F(Gpu8Test, ZeroProjectionDivisorsDrawNothing) {
    GpuMatrix proj;
    proj.m[2][3] = 1.0f;  // w = camera depth
    // Clears the 1 of the identity; otherwise w would be depth + 1. At depth 0 each corner now has
    // w = 0, and the draw must report success yet leave the target black.
    proj.m[3][3] = 0.0f;
    dev_->setTransform(GpuTransform::Projection, proj);
    clearTo(0);
    EXPECT_EQ(drawColorQuad(-1, 1, 1, -1, 0.0f, 0xFFFFFFFF), GpuStatus::Ok);
    const std::vector<u32> px = readBack();
    EXPECT_EQ(std::count(px.begin(), px.end(), 0xFF000000u), std::ptrdiff_t(px.size()));
}

TEST_F(Gpu8Test, ProgramsAreCachedByTheStatesThatShapeThem) {
    clearTo(0);
    drawColorQuad(-1, 1, 1, -1, 0.5f, 0xFFFFFFFF);
    // Another depth and colour are vertex data, not state, so the program made by the first draw
    // is used again.
    drawColorQuad(-1, 1, 1, -1, 0.25f, 0xFF000000);
    EXPECT_EQ(dev_->fixedProgramCount(), 1u);
    dev_->setRenderState(GpuRs::FogColor, 0x123456);  // not shaping
    drawColorQuad(-1, 1, 1, -1, 0.5f, 0xFFFFFFFF);
    EXPECT_EQ(dev_->fixedProgramCount(), 1u);
    // The vertex fog mode alone asks for a second program; this test never turns FogEnable on.
    dev_->setRenderState(GpuRs::FogVertexMode, GpuFogMode::Linear);
    drawColorQuad(-1, 1, 1, -1, 0.5f, 0xFFFFFFFF);
    EXPECT_EQ(dev_->fixedProgramCount(), 2u);
}

// ---- validation, copies, drawing from memory ----

TEST_F(Gpu8Test, ValidationRefusesMoreStagesThanTheLimit) {
    struct Case {
        u32 stages, limit;
        GpuStatus expected;
    };
    // A limit of 0 means no limit, so 4 stages pass. Otherwise the count of active stages may
    // equal the limit but not exceed it.
    const Case cases[] = {{1, 0, GpuStatus::Ok},           {4, 0, GpuStatus::Ok},
                          {3, 3, GpuStatus::Ok},           {4, 3, GpuStatus::TooManyOperations},
                          {8, 2, GpuStatus::TooManyOperations}, {2, 2, GpuStatus::Ok}};
    for (const Case& c : cases) {
        // Sets all eight stages, because stages left active by an earlier case would count as
        // well.
        for (u32 s = 0; s < 8; ++s)
            dev_->setTextureStageState(s, GpuTss::ColorOp, s < c.stages ? GpuTop::Modulate : GpuTop::Disable);
        GpuFaults::get().validateStageLimit = c.limit;
        // Starts at 9, so the check below shows that a refusal writes 0 passes.
        u32 passes = 9;
        EXPECT_EQ(dev_->validateDevice(passes), c.expected) << c.stages << " " << c.limit;
        EXPECT_EQ(passes, c.expected == GpuStatus::Ok ? 1u : 0u);
    }
}

TEST_F(Gpu8Test, CopyRectsCopiesWholeSurfacesOnly) {
    GpuTexture* target = nullptr;
    GpuTexture* twin = nullptr;
    // The source is a render target in the default pool and the destination lies in system memory,
    // which makes this a read back from the device. Size and format are equal, as the copy
    // requires.
    ASSERT_EQ(dev_->createTexture(4, 4, 1, GpuUsage::RenderTarget, GpuFormat::R5G6B5, GpuPool::Default, &target),
              GpuStatus::Ok);
    ASSERT_EQ(dev_->createTexture(4, 4, 1, 0, GpuFormat::R5G6B5, GpuPool::SystemMem, &twin), GpuStatus::Ok);
    owned_.push_back(target);
    owned_.push_back(twin);
    GpuSurface* from = nullptr;
    GpuSurface* to = nullptr;
    GpuSurface* other = nullptr;
    target->getSurfaceLevel(0, &from);
    twin->getSurfaceLevel(0, &to);
    ASSERT_EQ(dev_->createImageSurface(4, 4, GpuFormat::X8R8G8B8, &other), GpuStatus::Ok);
    // A surface carries a reference of its own, apart from its texture, so both are kept in
    // owned_.
    owned_.push_back(from);
    owned_.push_back(to);
    owned_.push_back(other);
    GpuSurface* back = nullptr;
    dev_->getRenderTarget(&back);
    owned_.push_back(back);
    // A render target is filled by clearing it. The back buffer is set again before the copies, so
    // the source is not the current target while it is read.
    dev_->setRenderTarget(from, nullptr);
    dev_->clear(0, nullptr, GpuClear::Target, 0xFF00FF00, 1, 0);
    dev_->setRenderTarget(back, nullptr);

    const GpuRect whole{0, 0, 4, 4}, part{0, 0, 2, 2};
    const s32 origin[2] = {0, 0}, moved[2] = {1, 0};
    struct Case {
        GpuSurface* dest;
        const GpuRect* rect;
        const s32* point;
        bool fault;
        GpuStatus expected;
    };
    // Rectangle and point may be given if they describe the full copy, as whole and origin do.
    // Part of the surface, a moved destination, another format (other) and another size (back) are
    // refused. The last case is a valid copy that the fault makes fail.
    const Case cases[] = {{to, nullptr, nullptr, false, GpuStatus::Ok},
                          {to, &whole, origin, false, GpuStatus::Ok},
                          {to, &part, nullptr, false, GpuStatus::InvalidCall},
                          {to, &whole, moved, false, GpuStatus::InvalidCall},
                          {other, nullptr, nullptr, false, GpuStatus::InvalidCall},
                          {back, nullptr, nullptr, false, GpuStatus::InvalidCall},
                          {to, nullptr, nullptr, true, GpuStatus::DriverInternalError}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        GpuFaults::get().internalErrorOnNextCopyOrTarget = c.fault;
        GpuLockedRect lr;
        to->lockRect(lr, nullptr, 0);
        // Empties the destination before each case, so the result of an earlier copy cannot pass
        // for a new one.
        std::memset(lr.bits, 0, size_t(lr.pitch) * 4);
        to->unlockRect();
        EXPECT_EQ(dev_->copyRects(from, c.rect, c.rect ? 1 : 0, c.dest, c.point), c.expected) << "case " << i;
        to->lockRect(lr, nullptr, GpuLock::ReadOnly);
        u16 texel;
        // Row 3, byte 6 at two bytes per texel is texel (3, 3), the last one. A copy that stops
        // early would miss it.
        std::memcpy(&texel, static_cast<u8*>(lr.bits) + lr.pitch * 3 + 6, 2);
        to->unlockRect();
        // Pure green in 5-6-5 is the six bits from bit 5 up, 0x07E0. A refused copy must leave the
        // destination at 0.
        EXPECT_EQ(texel, c.expected == GpuStatus::Ok && c.dest == to ? 0x07E0 : 0) << "case " << i;
    }
}

TEST_F(Gpu8Test, TransformedVerticesDrawFromMemoryAsLinesStripsAndTriangles) {
    struct Vertex {
        float x, y, z, rhw;
        u32 color;
    };
    constexpr u32 kFvf = GpuFvf::XyzRhw | GpuFvf::Diffuse;
    // These positions are target pixels, not camera space, and no matrix applies to them. An rhw
    // of 1 means no perspective.
    const Vertex tri[3] = {{0, 0, 0.5f, 1, 0xFFFF0000}, {8, 0, 0.5f, 1, 0xFFFF0000}, {0, 8, 0.5f, 1, 0xFFFF0000}};
    const Vertex strip[4] = {{8, 8, 0.5f, 1, 0xFF00FF00}, {16, 8, 0.5f, 1, 0xFF00FF00},
                             {8, 16, 0.5f, 1, 0xFF00FF00}, {16, 16, 0.5f, 1, 0xFF00FF00}};
    const Vertex line[2] = {{0, 12.0f, 0.5f, 1, 0xFF0000FF}, {6, 12.0f, 0.5f, 1, 0xFF0000FF}};
    clearTo(0);
    dev_->setVertexShader(kFvf);
    dev_->beginScene();
    EXPECT_EQ(dev_->drawPrimitiveUP(GpuPrimitive::TriangleList, 1, tri, sizeof(Vertex)), GpuStatus::Ok);
    EXPECT_EQ(dev_->drawPrimitiveUP(GpuPrimitive::TriangleStrip, 2, strip, sizeof(Vertex)), GpuStatus::Ok);
    EXPECT_EQ(dev_->drawPrimitiveUP(GpuPrimitive::LineList, 1, line, sizeof(Vertex)), GpuStatus::Ok);
    dev_->endScene();
    const std::vector<u32> px = readBack();
    // One probe inside each shape, and a last one at column 12, row 4, which none of them touches.
    EXPECT_EQ(px[2 * kSize + 2], 0xFFFF0000u);
    EXPECT_EQ(px[12 * kSize + 12], 0xFF00FF00u);
    EXPECT_EQ(px[12 * kSize + 3], 0xFF0000FFu);
    EXPECT_EQ(px[4 * kSize + 12], 0xFF000000u);
}

TEST_F(Gpu8Test, IndexedDrawsFromBuffersAddTheBaseVertex) {
    GpuVertexBuffer* vb = nullptr;
    GpuIndexBuffer* ib = nullptr;
    // Room for two quads of four vertices each; the index buffer's 12 bytes hold six 16-bit
    // indices.
    ASSERT_EQ(dev_->createVertexBuffer(8 * sizeof(ColorVertex), GpuUsage::WriteOnly | GpuUsage::Dynamic, kFvfColor,
                                       GpuPool::Default, &vb),
              GpuStatus::Ok);
    ASSERT_EQ(dev_->createIndexBuffer(12, GpuUsage::WriteOnly, GpuFormat::Index16, GpuPool::Default, &ib),
              GpuStatus::Ok);
    owned_.push_back(vb);
    owned_.push_back(ib);
    ColorVertex* v = nullptr;
    ASSERT_EQ(vb->lock(0, 0, reinterpret_cast<void**>(&v), GpuLock::Discard), GpuStatus::Ok);
    // Quad 0 is red and fills the left half of the target, quad 1 is blue and fills the right
    // half.
    for (u32 q = 0; q < 2; ++q) {
        const u32 c = q ? 0xFF0000FF : 0xFFFF0000;
        const float x0 = q ? 0.0f : -1.0f;
        v[4 * q + 0] = {x0, 1, 0.5f, c};
        v[4 * q + 1] = {x0 + 1, 1, 0.5f, c};
        v[4 * q + 2] = {x0, -1, 0.5f, c};
        v[4 * q + 3] = {x0 + 1, -1, 0.5f, c};
    }
    vb->unlock();
    u16* idx = nullptr;
    ASSERT_EQ(ib->lock(0, 0, reinterpret_cast<void**>(&idx), 0), GpuStatus::Ok);
    // The list names vertices 0 to 3, which are the red quad unless a base is added.
    const u16 list[6] = {0, 1, 2, 1, 3, 2};
    std::memcpy(idx, list, sizeof list);
    ib->unlock();
    dev_->setVertexShader(kFvfColor);
    dev_->setStreamSource(0, vb, sizeof(ColorVertex));
    clearTo(0);
    dev_->beginScene();
    // The base vertex is given along with the indices, not with the draw. Adding 4 turns indices 0
    // to 3 into vertices 4 to 7, the blue quad.
    dev_->setIndices(ib, 4);
    EXPECT_EQ(dev_->drawIndexedPrimitive(GpuPrimitive::TriangleList, 0, 4, 0, 2), GpuStatus::Ok);
    dev_->endScene();
    EXPECT_EQ(pixel(12, 8), 0xFF0000FFu);
    // Were the base ignored, this pixel on the left would be red.
    EXPECT_EQ(pixel(3, 8), 0xFF000000u);
}

// ---- the fixed path against a written program, and a golden ----

// Directional light, linear fog and a transformed coordinate set, once from the
// state and once through a program that does the same arithmetic.
TEST_F(Gpu8Test, FixedPathEqualsTheSameDrawThroughAWrittenProgram) {
    GpuTexture* tex = placeTexture();
    useTexture(tex);
    dev_->setTextureStageState(0, GpuTss::ColorOp, GpuTop::Modulate);
    dev_->setTextureStageState(0, GpuTss::ColorArg2, GpuTa::Diffuse);
    dev_->setRenderState(GpuRs::FogEnable, 1);
    dev_->setRenderState(GpuRs::FogColor, 0x00406080);
    dev_->setRenderState(GpuRs::FogStart, FloatBits(0.25f));
    dev_->setRenderState(GpuRs::FogEnd, FloatBits(1.25f));
    // Its length is about 1.118, and the written program uses it as it stands. The pictures can
    // agree only if the fixed path does not normalise a light's direction either.
    const float light[4] = {0, 0.5f, -1, 0};  // towards the light
    const float diffuse[4] = {0.75f, 0.5f, 0.25f, 0};
    GpuMatrix texm;
    // u is halved and v moves by 0.25; the other cells stay those of the identity. c7 and c8 below
    // hold the first two columns of this matrix.
    texm.m[0][0] = 0.5f;
    texm.m[3][1] = 0.25f;
    // The four depths give four fog shares, 1.25 - z: 1, 0.5, 0.75 and 0.25. Two normals are not
    // of unit length, so normalising matters as well.
    const TexVertex mesh[4] = {{-1, 1, 0.25f, 0, 0, -1, 0, 0},
                               {1, 1, 0.75f, 0, 0.5f, -1, 1, 0},
                               {-1, -1, 0.5f, 0.5f, 0, -1, 0, 1},
                               {1, -1, 1.0f, 0, 0, -1, 1, 1}};

    dev_->setRenderState(GpuRs::Lighting, 1);
    dev_->setRenderState(GpuRs::NormalizeNormals, 1);
    GpuLight l;
    l.type = GpuLightType::Directional;
    l.diffuse = {diffuse[0], diffuse[1], diffuse[2], 0};
    // The device wants the direction in which the light travels, the program the vector towards
    // the light, hence the sign.
    for (int i = 0; i < 3; ++i) l.direction[i] = -light[i];
    dev_->setLight(0, l);
    dev_->lightEnable(0, true);
    GpuMaterial mat;
    mat.diffuse = {1, 1, 1, 1};
    dev_->setMaterial(mat);
    dev_->setRenderState(GpuRs::FogVertexMode, GpuFogMode::Linear);
    dev_->setTextureStageState(0, GpuTss::TextureTransformFlags, GpuTtff::Count2);
    dev_->setTransform(GpuTransform::Texture0, texm);
    clearTo(0);
    ASSERT_EQ(drawStrip(kFvfTex, mesh, 4), GpuStatus::Ok);
    const std::vector<u32> fixed = readBack();

    // c0-c3 position (identity), c4 light, c5 diffuse, c6 (0, 1, fog scale, fog offset), c7-c8 texture columns.
    const u32 decl[] = {GpuVsd::Stream0, 0x40020000, 0x40020003, 0x40010007, GpuVsd::End};
    ShaderWriter w;
    // First the position, then the normal divided by its length; the squared length is held to at
    // least c9.x = 1e-30, so a zero normal does not reach rsq as 0. The cosine is cut off at 0 and
    // scales the diffuse colour, with alpha 1. Fog is z * scale + offset, held to 0..1. The
    // coordinate becomes (u, v, 1, 1) and is multiplied by the two matrix columns.
    w.m4x4(R::oPos(), R::v(0), R::c(0))
        .dp3(R::r(1).mask("w"), R::v(3), R::v(3))
        .max(R::r(1).mask("w"), R::r(1).swz("w"), R::c(9).swz("x"))
        .rsq(R::r(1).mask("w"), R::r(1).swz("w"))
        .mul(R::r(1).mask("xyz"), R::v(3), R::r(1).swz("w"))
        .dp3(R::r(3).mask("x"), R::r(1), R::c(4))
        .max(R::r(3).mask("x"), R::r(3).swz("x"), R::c(6).swz("x"))
        .mad(R::r(2).mask("xyz"), R::r(3).swz("x"), R::c(5), R::c(6).swz("x"))
        .mov(R::oD(0).mask("xyz"), R::r(2))
        .mov(R::oD(0).mask("w"), R::c(6).swz("y"))
        .mad(R::r(7).mask("x"), R::v(0).swz("z"), R::c(6).swz("z"), R::c(6).swz("w"))
        .max(R::r(7).mask("x"), R::r(7).swz("x"), R::c(6).swz("x"))
        .min(R::oFog(), R::r(7).swz("x"), R::c(6).swz("y"))
        .mov(R::r(10).mask("xy"), R::v(7))
        .mov(R::r(10).mask("zw"), R::c(6).swz("y"))
        .dp4(R::r(11).mask("x"), R::r(10), R::c(7))
        .dp4(R::r(11).mask("y"), R::r(10), R::c(8))
        .mov(R::oT(0).mask("xy"), R::r(11));
    std::vector<u32> prog = w.finish();
    u32 h = 0;
    ASSERT_EQ(dev_->createVertexShader(decl, std::size(decl), prog.data(), prog.size(), h, 0), GpuStatus::Ok);
    // The fog pair follows from the state: the scale is -1 / (1.25 - 0.25) = -1 and the offset is
    // 1.25 / (1.25 - 0.25) = 1.25. Changing FogStart or FogEnd above means changing both.
    const float consts[10][4] = {{1, 0, 0, 0},          {0, 1, 0, 0},
                                 {0, 0, 1, 0},          {0, 0, 0, 1},
                                 {light[0], light[1], light[2], 0},
                                 {diffuse[0], diffuse[1], diffuse[2], 0},
                                 {0, 1, -1.0f, 1.25f},  {0.5f, 0, 0, 0},
                                 {0, 1, 0, 0.25f},      {1e-30f, 0, 0, 0}};
    dev_->setVertexShaderConstant(0, &consts[0][0], 10);
    // The program has already transformed the coordinates, so the stage must pass them on
    // unchanged.
    dev_->setTextureStageState(0, GpuTss::TextureTransformFlags, GpuTtff::Disable);
    clearTo(0);
    ASSERT_EQ(drawStrip(h, mesh, 4), GpuStatus::Ok);
    const std::vector<u32> written = readBack();
    // Compared exactly, not within a step, so both paths have to agree down to the rounding.
    EXPECT_EQ(fixed, written);
    // Lit, fogged and textured: not a flat picture.
    EXPECT_NE(fixed[1 * kSize + 1], fixed[14 * kSize + 14]);
}

TEST_F(Gpu8Test, GoldenLitFoggedTexgenMesh) {
    useTexture(placeTexture());
    dev_->setTextureStageState(0, GpuTss::ColorOp, GpuTop::Modulate);
    dev_->setTextureStageState(0, GpuTss::ColorArg2, GpuTa::Diffuse);
    dev_->setTextureStageState(0, GpuTss::TexCoordIndex, GpuTci::CameraSpaceReflection);
    dev_->setTextureStageState(0, GpuTss::TextureTransformFlags, GpuTtff::Count2);
    GpuMatrix texm;
    // Brings reflection components from -1..1 into the 0..1 of the texture.
    texm.m[0][0] = texm.m[1][1] = 0.5f;
    texm.m[3][0] = texm.m[3][1] = 0.5f;
    dev_->setTransform(GpuTransform::Texture0, texm);
    dev_->setRenderState(GpuRs::Lighting, 1);
    dev_->setRenderState(GpuRs::NormalizeNormals, 1);
    dev_->setRenderState(GpuRs::Ambient, 0x00202020);
    dev_->setRenderState(GpuRs::FogEnable, 1);
    dev_->setRenderState(GpuRs::FogColor, 0x00303870);
    dev_->setRenderState(GpuRs::FogVertexMode, GpuFogMode::Linear);
    // Camera depth is grid z + 3, so a vertex at z = 0 keeps (6 - 3) / 4 = 0.75 of its colour.
    dev_->setRenderState(GpuRs::FogStart, FloatBits(2.0f));
    dev_->setRenderState(GpuRs::FogEnd, FloatBits(6.0f));
    dev_->setRenderState(GpuRs::DepthEnable, 1);
    GpuMaterial mat;
    mat.diffuse = mat.ambient = {1, 1, 1, 1};
    dev_->setMaterial(mat);
    GpuLight sun;
    sun.type = GpuLightType::Directional;
    sun.diffuse = {0.9f, 0.8f, 0.6f, 0};
    sun.direction[0] = 0.5f;
    sun.direction[1] = -0.5f;
    sun.direction[2] = 0.7071f;
    dev_->setLight(0, sun);
    dev_->lightEnable(0, true);
    GpuLight lamp;
    lamp.type = GpuLightType::Point;
    lamp.diffuse = {0.2f, 0.4f, 1.0f, 0};
    lamp.position[0] = -1;
    lamp.position[2] = 2;
    lamp.attenuation1 = 0.5f;
    lamp.range = 6;
    dev_->setLight(1, lamp);
    dev_->lightEnable(1, true);
    // A perspective camera 3 units back looking down +z at a bumpy 4 x 4 grid.
    GpuMatrix proj;
    proj.m[0][0] = proj.m[1][1] = 2.5f;
    proj.m[2][2] = 1.0f;
    // w is the camera depth, and the depth written becomes (z - 0.5) / z: 0 at distance 0.5 and
    // about 0.83 at distance 3.
    proj.m[2][3] = 1.0f;
    proj.m[3][2] = -0.5f;
    proj.m[3][3] = 0.0f;
    dev_->setTransform(GpuTransform::Projection, proj);
    dev_->setTransform(GpuTransform::View, Translate(0, 0, 3));
    std::vector<TexVertex> grid;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            // Heights alternate between 0 and 0.5 like a chessboard. One inner vertex is pushed 2
            // units further back, to camera depth 5.5, where fog leaves an eighth of the colour.
            const float x = -1.5f + i, y = 1.5f - j, z = ((i + j) % 2) * 0.5f;
            const float nx = (i % 2 ? 0.4f : -0.4f), ny = (j % 2 ? 0.3f : -0.3f);
            grid.push_back({x, y, z + (i == 1 && j == 2 ? 2.0f : 0.0f), nx, ny, -1, 0, 0});
        }
    std::vector<u16> idx;
    for (u16 j = 0; j < 3; ++j)
        for (u16 i = 0; i < 3; ++i) {
            // a is the top left vertex of a cell, a + 1 its right neighbour and a + 4 the one
            // below. The nine cells give two triangles each, the 18 that the draw call names.
            const u16 a = u16(j * 4 + i);
            for (u16 k : {a, u16(a + 1), u16(a + 4), u16(a + 1), u16(a + 5), u16(a + 4)}) idx.push_back(k);
        }
    dev_->setVertexShader(kFvfTex);
    // A dark grey rather than black keeps uncovered pixels apart from unlit ones.
    clearTo(0xFF101010);
    dev_->beginScene();
    ASSERT_EQ(dev_->drawIndexedPrimitiveUP(GpuPrimitive::TriangleList, 0, 16, 18, idx.data(), GpuFormat::Index16,
                                           grid.data(), sizeof(TexVertex)),
              GpuStatus::Ok);
    dev_->endScene();
    ExpectGolden("dx8_lit_fogged_texgen", readBack(), kSize, kSize);
}

}  // namespace
}  // namespace host::test
