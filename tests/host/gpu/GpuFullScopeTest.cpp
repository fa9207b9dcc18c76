// Pixel programs, texture kinds, projection, render-target textures, stencil,
// fill modes, gamma and the multisample switch, drawn on the 16 x 16 test device.

#include "GpuTestKit.h"
#include "host/gpu/GpuThreads.h"

#include <functional>

namespace host::test {
namespace {

using R = ShaderReg;

// Both comparisons are false for a NaN, which therefore ends at 0 like a negative input. Adding
// 0.5 before the cast rounds to nearest: 0.75 gives 191.25 + 0.5, cut to 191. Expected pixels are
// built with this, so they depend on the same clamp and rounding as the drawn ones.
inline u32 UnitByte(float f) {
    f = f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f;
    return u32(f * 255.0f + 0.5f);
}

// Holds one pixel program and a list of textures on behalf of a test, so a test that stops at an
// ASSERT still gives them back in TearDown. Surfaces fetched by a test are not covered and are
// released by the test itself.
class GpuScopeTest : public GpuFixture {
protected:
    // A fatal failure inside the base SetUp returns only from that function, so this one still
    // runs and has to check dev_. The clear gives a test opaque black, the farthest depth and a
    // zero stencil to start from.
    void SetUp() override {
        GpuFixture::SetUp();
        if (dev_) dev_->clear(0, nullptr, GpuClear::Target | GpuClear::Depth | GpuClear::Stencil, 0xFF000000, 1.0f, 0);
    }

    // Also runs after a failed SetUp or a test cut short, hence the check on ps_. The list needs
    // no such check because keep() drops null pointers. References held here go before the base
    // class takes its own state down.
    void TearDown() override {
        if (ps_) ps_->release();
        for (GpuTexture* t : textures_) t->release();
        GpuFixture::TearDown();
    }

    // Binds a pixel program built by body.
    void usePixelProgram(u32 version, const std::function<void(ShaderWriter&)>& body) {
        // The version is the caller's choice, while the default writer used for the vertex
        // programs below takes none.
        ShaderWriter w(version);
        body(w);
        std::vector<u32> tokens = w.finish();
        // The old reference is dropped and the pointer cleared before creation. If creation then
        // fails, the ASSERT leaves this helper at once and TearDown has no stale pointer to
        // release a second time.
        if (ps_) ps_->release();
        ps_ = nullptr;
        // An ASSERT in a helper ends only the helper. The calling test carries on with the failure
        // recorded, so later pixel checks may fail as a consequence of this one.
        ASSERT_EQ(dev_->createPixelShader(tokens.data(), tokens.size(), &ps_), GpuStatus::Ok);
        ASSERT_EQ(dev_->setPixelShader(ps_), GpuStatus::Ok);
    }

    // The quad program, but with oT0 = v2 * c5 (coordinates scaled for projection).
    void useScaledCoordinates(float q) {
        // With q = 2, a vertex coordinate of (u, v, 0, 1) leaves the program as (2u, 2v, 0, 2).
        // Dividing by the fourth component gives (u, v) back, and skipping the division shows the
        // texture at twice the rate.
        ShaderWriter w;
        w.dcl(GpuDeclUsage::Position, 0, R::v(0))
            .dcl(GpuDeclUsage::Color, 0, R::v(1))
            .dcl(GpuDeclUsage::TexCoord, 0, R::v(2))
            .m4x4(R::oPos(), R::v(0), R::c(0))
            .mov(R::oD(0), R::v(1))
            .mul(R::oT(0), R::v(2), R::c(5));
        std::vector<u32> tokens = w.finish();
        // Released without a null check, so a vertex program must already be in place; the tests
        // call useQuadProgram first. The pointer is cleared for the same reason as ps_ above.
        vs_->release();
        vs_ = nullptr;
        ASSERT_EQ(dev_->createVertexShader(tokens.data(), tokens.size(), &vs_), GpuStatus::Ok);
        dev_->setVertexShader(vs_);
        // The fourth component is scaled along with the others, since it is the divisor. Register
        // 5 lies clear of c0 to c3, which hold the position matrix that m4x4 reads.
        const float c[4] = {q, q, q, q};
        dev_->setVertexShaderConstantF(5, c, 1);
    }

    // Takes over the caller's reference, which TearDown releases once. A texture passed here must
    // not be released by the test as well, nor passed twice. Returning the pointer lets a creation
    // call be wrapped in place.
    GpuTexture* keep(GpuTexture* t) {
        if (t) textures_.push_back(t);
        return t;
    }

    // Colour and alpha both come from the texture alone, so the vertex colour has no part in the
    // result and a drawn pixel can be compared with a texel directly.
    void selectTexture(u32 stage) {
        dev_->setTextureStageState(stage, GpuTss::ColorOp, GpuTop::SelectArg1);
        dev_->setTextureStageState(stage, GpuTss::ColorArg1, GpuTa::Texture);
        dev_->setTextureStageState(stage, GpuTss::AlphaOp, GpuTop::SelectArg1);
        dev_->setTextureStageState(stage, GpuTss::AlphaArg1, GpuTa::Texture);
    }

    // Null until usePixelProgram succeeds. Unbinding the program from the device leaves this
    // reference in place.
    GpuShader* ps_ = nullptr;
    // One owned reference per entry, cube textures included, released in the order they were
    // added.
    std::vector<GpuTexture*> textures_;
};

// Row by row from the top left. The four words differ in red, green and blue, so a sample from the
// wrong column or row shows in each channel. Drawn over the whole 16 x 16 target, each texel
// covers 8 x 8 pixels.
const u32 kQuadTexels[4] = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0};

TEST_F(GpuScopeTest, PixelProgramModulatesTextureAndColour) {
    useQuadProgram();
    // The last two arguments are the bytes in a row and the number of rows: two texels of four
    // bytes make 8.
    GpuTexture* t = keep(makeTexture(2, 2, GpuFormat::A8R8G8B8, kQuadTexels, 8, 2));
    dev_->setTexture(0, t);
    usePixelProgram(ShaderVersion::Ps11, [](ShaderWriter& w) { w.tex(R::t(0)).mul(R::r(0), R::t(0), R::v(0)); });
    drawQuad(0, 0, 16, 16, 0.5f, 0xFFFFFFFF);
    // Pixels 3 and 12 lie well inside their halves, at about 3/16 and 12/16 of the texture, so the
    // answer does not hinge on where exactly a pixel's centre is taken.
    EXPECT_EQ(pixel(3, 3), kQuadTexels[0]);
    EXPECT_EQ(pixel(12, 3), kQuadTexels[1]);
    EXPECT_EQ(pixel(3, 12), kQuadTexels[2]);
    EXPECT_EQ(pixel(12, 12), kQuadTexels[3]);

    // Half the colour: each channel is the product of the two values.
    drawQuad(0, 0, 16, 16, 0.5f, 0xFF808080);
    // The vertex colour's 0x80 is 128/255, slightly more than a half, and the expected value has
    // to use the same fraction.
    const float half = 128.0f / 255.0f;
    u32 expected = 0xFF000000;
    // Alpha is left at 0xFF and only the three colour channels are computed. For the blue of
    // 0xFFA0B0C0, 192/255 times 128/255 is about 0.378, or 96 as a byte; red gives 80 and green
    // 88.
    for (int shift : {0, 8, 16})
        expected |= UnitByte(float(Ch(kQuadTexels[3], shift)) * (1.0f / 255.0f) * half) << shift;
    EXPECT_EQ(pixel(12, 12), expected);
}

TEST_F(GpuScopeTest, TexkillLeavesThePixelAndItsDepth) {
    useQuadProgram();
    // Coordinates run 0..1 across the quad; the program's constant shifts u below 0 on the left half.
    usePixelProgram(ShaderVersion::Ps11, [](ShaderWriter& w) { w.op(ShaderOp::TexKill, R::t(0)).mov(R::r(0), R::v(0)); });
    // texkill drops a pixel when a coordinate is below zero, so the coordinates themselves have to
    // go negative. The addition of c5 does that: pixel 2 gets u near 2/16 - 0.5 = -0.375, and
    // pixel 12 gets about 0.25.
    ShaderWriter vw;
    vw.dcl(GpuDeclUsage::Position, 0, R::v(0))
        .dcl(GpuDeclUsage::Color, 0, R::v(1))
        .dcl(GpuDeclUsage::TexCoord, 0, R::v(2))
        .m4x4(R::oPos(), R::v(0), R::c(0))
        .mov(R::oD(0), R::v(1))
        .add(R::oT(0), R::v(2), R::c(5));
    std::vector<u32> tokens = vw.finish();
    vs_->release();
    vs_ = nullptr;
    ASSERT_EQ(dev_->createVertexShader(tokens.data(), tokens.size(), &vs_), GpuStatus::Ok);
    dev_->setVertexShader(vs_);
    // Only u is moved. A negative shift in v or the third component would kill pixels by those
    // components too and blur the left and right split.
    const float shift[4] = {-0.5f, 0, 0, 0};
    dev_->setVertexShaderConstantF(5, shift, 1);
    dev_->clear(0, nullptr, GpuClear::Target | GpuClear::Depth, 0xFF000000, 1.0f, 0);
    // Depth has to be tested and written in the first draw, because the second draw uses what was
    // stored to tell killed pixels from kept ones.
    dev_->setRenderState(GpuRs::DepthEnable, 1);
    dev_->setRenderState(GpuRs::DepthWrite, 1);
    dev_->setRenderState(GpuRs::DepthFunc, GpuCmp::Less);
    drawQuad(0, 0, 16, 16, 0.5f, 0xFFFF0000);
    EXPECT_EQ(pixel(2, 8), 0xFF000000u);
    EXPECT_EQ(pixel(12, 8), 0xFFFF0000u);
    // Behind the kept half, in front of the killed half: the depth was written only where drawn.
    dev_->setPixelShader(nullptr);
    // With the pixel program gone the stages decide the colour. Taking the vertex colour alone
    // keeps the still shifted coordinates out of the result.
    dev_->setTextureStageState(0, GpuTss::ColorOp, GpuTop::SelectArg1);
    dev_->setTextureStageState(0, GpuTss::ColorArg1, GpuTa::Diffuse);
    // At 0.75 the quad passes Less against the cleared 1.0 on the left and fails against the
    // stored 0.5 on the right. Had a killed pixel written its depth, the left would stay black.
    drawQuad(0, 0, 16, 16, 0.75f, 0xFF00FF00);
    EXPECT_EQ(pixel(2, 8), 0xFF00FF00u);
    EXPECT_EQ(pixel(12, 8), 0xFFFF0000u);
}

TEST_F(GpuScopeTest, SignedAndFloatTexturesSampleTheirValues) {
    useQuadProgram();
    // Used as both factor and offset in the mad below, 0.5 turns the range -1..1 into 0..1, so
    // that negative samples survive the trip through an unsigned target.
    const float c0[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    dev_->setPixelShaderConstantF(0, c0, 1);

    // V8U8: u = -64, v = 32; blue and alpha read 1.
    const u8 bump[2] = {0xC0, 0x20};
    GpuTexture* v8 = keep(makeTexture(1, 1, GpuFormat::V8U8, bump, 2, 1));
    dev_->setTexture(0, v8);
    usePixelProgram(ShaderVersion::Ps11, [](ShaderWriter& w) { w.tex(R::t(0)).mad(R::r(0), R::t(0), R::c(0), R::c(0)); });
    drawQuad(0, 0, 16, 16, 0.5f, 0xFFFFFFFF);
    // Signed bytes divide by 127, so 127 is exactly 1. The byte 0xC0 is -64, about -0.504, and
    // comes out as 63; 0x20 is 32, about 0.252, and comes out as 160. The missing blue reads 1 and
    // stays 255.
    const float u = float(-64) / 127.0f, v = float(32) / 127.0f;
    EXPECT_EQ(pixel(5, 5), Argb(255, UnitByte(u * 0.5f + 0.5f), UnitByte(v * 0.5f + 0.5f), 255));

    // R32F: values beyond 1 keep their size until the program scales them.
    const float values[2] = {0.25f, 3.0f};
    GpuTexture* r32 = keep(makeTexture(2, 1, GpuFormat::R32F, values, 8, 1));
    dev_->setTexture(0, r32);
    // Replaces the 0.5 in c0 before the next draw. The factor brings 3.0 down to 0.75, which the
    // target can hold; a sample clamped to 1 would give 64 in red instead of 191.
    const float quarter[4] = {0.25f, 0.25f, 0.25f, 0.25f};
    dev_->setPixelShaderConstantF(0, quarter, 1);
    usePixelProgram(ShaderVersion::Ps11, [](ShaderWriter& w) { w.tex(R::t(0)).mul(R::r(0), R::t(0), R::c(0)); });
    drawQuad(0, 0, 16, 16, 0.5f, 0xFFFFFFFF);
    // Red is 0.25 * 0.25 = 0.0625, or 16 as a byte. Green and blue are absent from the format,
    // read 1, and leave the program as 0.25, which is 64.
    EXPECT_EQ(pixel(3, 5), Argb(255, UnitByte(0.0625f), 64, 64));  // the target keeps no alpha
    EXPECT_EQ(pixel(12, 5), Argb(255, UnitByte(0.75f), 64, 64));
}

// Signed texels filter as the colour words that hold them (offset by 128):
// the filtered picture of a V8U8 map reads, pixel by pixel, as the same words
// filtered through a colour texture.
TEST_F(GpuScopeTest, FilteredSignedTexelsReadAsTheirFilteredWords) {
    useQuadProgram();
    u8 bump[4 * 4 * 2];
    u32 words[4 * 4];
    // The casts keep the low eight bits, so both sequences wrap and give a mix of positive and
    // negative texels with uneven steps between neighbours.
    for (u32 i = 0; i < 16; ++i) {
        const u8 u = u8(i * 37 + 5), v = u8(200 - i * 23);
        bump[2 * i] = u, bump[2 * i + 1] = v;
        // Adding 128 and keeping eight bits turns a signed byte into an offset one. For i = 0, u =
        // 5 becomes 133, and v = 200, which is -56 as a signed byte, becomes 72. Blue is held at
        // 255 to match what a V8U8 sample reads there.
        words[i] = 0xFF0000FFu | u32(u8(u + 128)) << 16 | u32(u8(v + 128)) << 8;
    }
    // Four pixels fall on each texel, so linear filtering produces values between texels, which is
    // where the two formats could part.
    dev_->setSamplerState(0, GpuSamp::MagFilter, GpuFilter::Linear);
    dev_->setSamplerState(0, GpuSamp::MinFilter, GpuFilter::Linear);
    dev_->setTexture(0, keep(makeTexture(4, 4, GpuFormat::A8R8G8B8, words, 16, 4)));
    usePixelProgram(ShaderVersion::Ps11, [](ShaderWriter& w) { w.tex(R::t(0)).mov(R::r(0), R::t(0)); });
    drawQuad(0, 0, 16, 16, 0.5f, 0xFFFFFFFF);
    // Copied out before the second draw, which covers the same pixels and replaces the picture.
    const std::vector<u32> filtered = readBack();

    const float half[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    dev_->setPixelShaderConstantF(0, half, 1);
    dev_->setTexture(0, keep(makeTexture(4, 4, GpuFormat::V8U8, bump, 8, 4)));
    usePixelProgram(ShaderVersion::Ps11, [](ShaderWriter& w) { w.tex(R::t(0)).mad(R::r(0), R::t(0), R::c(0), R::c(0)); });
    drawQuad(0, 0, 16, 16, 0.5f, 0xFFFFFFFF);
    const std::vector<u32> signedPicture = readBack();
    // Undoes the offset: 133 gives 5/127 and 72 gives -56/127. The lower bound matters for byte 0,
    // where -128/127 would fall just below -1.
    auto signedUnit = [](u32 byte) { return std::max(-1.0f, (float(byte) - 128.0f) / 127.0f); };
    for (size_t i = 0; i < filtered.size(); ++i) {
        const u32 w = filtered[i];
        // The expected value starts from a filtered word already rounded to bytes and then passes
        // through the program's scaling. The signed path has to round its filtered value at the
        // same point to agree exactly.
        const u32 expect = Argb(255, UnitByte(signedUnit((w >> 16) & 255) * 0.5f + 0.5f),
                                UnitByte(signedUnit((w >> 8) & 255) * 0.5f + 0.5f), 255);
        ASSERT_EQ(signedPicture[i], expect) << "pixel " << i;
    }
}

TEST_F(GpuScopeTest, ProjectedCoordinatesDivideByTheFourthComponent) {
    useQuadProgram();
    GpuTexture* t = keep(makeTexture(2, 2, GpuFormat::A8R8G8B8, kQuadTexels, 8, 2));
    dev_->setTexture(0, t);
    selectTexture(0);
    drawQuad(0, 0, 16, 16, 0.5f, 0xFFFFFFFF);
    const std::vector<u32> reference = readBack();
    // Guards the comparisons below: a blank reference would let other blank pictures count as
    // equal.
    ASSERT_EQ(reference[3 * 16 + 3], kQuadTexels[0]);

    // Coordinates (2u, 2v, 0, 2): unprojected they would wrap four times over the quad.
    useScaledCoordinates(2.0f);
    // Wipes the reference picture off the target, so a draw that did nothing could not pass by
    // leaving it there.
    dev_->clear(0, nullptr, GpuClear::Target, 0, 1.0f, 0);
    // Count4 makes the fourth component the divisor: (2u, 2v, 0, 2) becomes (u, v), and the
    // picture has to equal the reference in all its pixels.
    dev_->setTextureStageState(0, GpuTss::TextureTransformFlags, GpuTtff::Count4 | GpuTtff::Projected);
    drawQuad(0, 0, 16, 16, 0.5f, 0xFFFFFFFF);
    EXPECT_EQ(readBack(), reference);

    dev_->clear(0, nullptr, GpuClear::Target, 0, 1.0f, 0);
    // The projection flag is still set on stage 0, and the program's tex has to honour it as the
    // fixed stages did.
    usePixelProgram(ShaderVersion::Ps11, [](ShaderWriter& w) { w.tex(R::t(0)).mov(R::r(0), R::t(0)); });
    drawQuad(0, 0, 16, 16, 0.5f, 0xFFFFFFFF);
    EXPECT_EQ(readBack(), reference);

    // Without the flag the same coordinates repeat the texture.
    dev_->setTextureStageState(0, GpuTss::TextureTransformFlags, GpuTtff::Disable);
    drawQuad(0, 0, 16, 16, 0.5f, 0xFFFFFFFF);
    // At pixel (5, 1) the doubled u is about 10/16, in the right half of the texture, while v
    // stays in the top row. With the division u would be about 5/16 and the texel kQuadTexels[0],
    // so this pixel tells the two apart.
    EXPECT_EQ(pixel(5, 1), kQuadTexels[1]);
}

TEST_F(GpuScopeTest, RenderTargetTextureIsDrawnIntoThenSampled) {
    useQuadProgram();
    GpuTexture* target = nullptr;
    ASSERT_EQ(dev_->createTexture(8, 8, 1, GpuUsage::RenderTarget, GpuFormat::A8R8G8B8, GpuPool::Default, &target),
              GpuStatus::Ok);
    keep(target);
    // Both calls that fill these pointers hand out a reference, released once the old target is
    // back in place. The back buffer has to be fetched before the switch, as there is nothing to
    // restore from afterwards.
    GpuSurface* level = nullptr;
    GpuSurface* back = nullptr;
    ASSERT_EQ(target->getSurfaceLevel(0, &level), GpuStatus::Ok);
    ASSERT_EQ(dev_->getRenderTarget(0, &back), GpuStatus::Ok);
    ASSERT_EQ(dev_->setRenderTarget(0, level), GpuStatus::Ok);
    dev_->setRenderState(GpuRs::DepthEnable, 0);
    dev_->clear(0, nullptr, GpuClear::Target, 0xFF336699, 1.0f, 0);
    // The quad program maps 16 pixels across clip space: x 0..8 is the whole 8-pixel target.
    const float s = 2.0f / 8;
    // Each row is dotted with the position. For x this is 2x/8 - 1, so 0, 4 and 8 map to -1, 0 and
    // 1. The y row has the opposite sign because clip space points up while pixel rows run down.
    const float m[4][4] = {{s, 0, 0, -1}, {0, -s, 0, 1}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    dev_->setVertexShaderConstantF(0, &m[0][0], 4);
    dev_->setTextureStageState(0, GpuTss::ColorOp, GpuTop::SelectArg1);
    dev_->setTextureStageState(0, GpuTss::ColorArg1, GpuTa::Diffuse);
    // Fills x from 0 to 4, the left half of the texture, and leaves the cleared colour in the
    // right half. Both colours have to arrive when it is sampled.
    drawQuad(0, 0, 4, 8, 0.5f, 0xFFCC0000);
    // The texture must stop being the target before it is sampled. The surface references can go
    // too, since the test still holds the texture through keep().
    ASSERT_EQ(dev_->setRenderTarget(0, back), GpuStatus::Ok);
    back->release();
    level->release();

    // The matrix for the 8-pixel target would stretch a 16-pixel quad to twice the size, so the
    // 16-pixel mapping is set again before drawing to the back buffer.
    const float s1 = 2.0f / kSize;
    const float m1[4][4] = {{s1, 0, 0, -1}, {0, -s1, 0, 1}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    dev_->setVertexShaderConstantF(0, &m1[0][0], 4);
    dev_->setTexture(0, target);
    selectTexture(0);
    drawQuad(0, 0, 16, 16, 0.5f, 0xFFFFFFFF);
    // Pixel 2 falls on texel column 1, inside the drawn half, and pixel 12 on column 6, which
    // holds only the cleared colour.
    EXPECT_EQ(pixel(2, 8), 0xFFCC0000u);
    EXPECT_EQ(pixel(12, 8), 0xFF336699u);
}

// One row of the table: the state for a single draw, the stencil value beforehand, and the
// outcome. drawn tells whether the colour reached the target, expectedStencil what the stencil
// holds afterwards; the two are separate because a rejected pixel can still change the stencil.
struct StencilCase {
    const char* name;
    u32 func, ref, readMask, writeMask, failOp, depthFailOp, passOp;
    u32 initial;
    bool depthFails;
    u32 expectedStencil;
    bool drawn;
};

// The reference stands on the left of the comparison: Less with 3 against 5 means 3 < 5 and
// passes. Invert turns 5 into 250. In the mask case 0x15 and 0x25 agree in their low four bits,
// and the write mask 0xF0 then takes the high bits of 0x15 and keeps the low bits of 0x25, giving
// 0x15.
const StencilCase kStencilCases[] = {
    {"always keeps", GpuCmp::Always, 0, 0xFF, 0xFF, GpuStencilOp::Zero, GpuStencilOp::Zero, GpuStencilOp::Keep, 5, false, 5, true},
    {"never fails: replace", GpuCmp::Never, 7, 0xFF, 0xFF, GpuStencilOp::Replace, GpuStencilOp::Keep, GpuStencilOp::Keep, 5, false, 7, false},
    {"equal passes: incr", GpuCmp::Equal, 5, 0xFF, 0xFF, GpuStencilOp::Keep, GpuStencilOp::Keep, GpuStencilOp::Incr, 5, false, 6, true},
    {"equal fails: zero", GpuCmp::Equal, 4, 0xFF, 0xFF, GpuStencilOp::Zero, GpuStencilOp::Keep, GpuStencilOp::Keep, 5, false, 0, false},
    {"reference less: decr", GpuCmp::Less, 3, 0xFF, 0xFF, GpuStencilOp::Keep, GpuStencilOp::Keep, GpuStencilOp::Decr, 5, false, 4, true},
    {"reference not greater: invert", GpuCmp::Greater, 3, 0xFF, 0xFF, GpuStencilOp::Invert, GpuStencilOp::Keep, GpuStencilOp::Keep, 5, false, 250, false},
    {"less-equal on equal values", GpuCmp::LessEqual, 5, 0xFF, 0xFF, GpuStencilOp::Keep, GpuStencilOp::Keep, GpuStencilOp::Zero, 5, false, 0, true},
    {"greater-equal fails", GpuCmp::GreaterEqual, 4, 0xFF, 0xFF, GpuStencilOp::IncrSat, GpuStencilOp::Keep, GpuStencilOp::Keep, 5, false, 6, false},
    {"not-equal passes", GpuCmp::NotEqual, 4, 0xFF, 0xFF, GpuStencilOp::Keep, GpuStencilOp::Keep, GpuStencilOp::Replace, 5, false, 4, true},
    {"read mask compares low bits, write mask keeps low bits", GpuCmp::Equal, 0x15, 0x0F, 0xF0, GpuStencilOp::Keep, GpuStencilOp::Keep, GpuStencilOp::Replace, 0x25, false, 0x15, true},
    {"incr wraps", GpuCmp::Always, 0, 0xFF, 0xFF, GpuStencilOp::Keep, GpuStencilOp::Keep, GpuStencilOp::Incr, 255, false, 0, true},
    {"incr saturates", GpuCmp::Always, 0, 0xFF, 0xFF, GpuStencilOp::Keep, GpuStencilOp::Keep, GpuStencilOp::IncrSat, 255, false, 255, true},
    {"decr wraps", GpuCmp::Always, 0, 0xFF, 0xFF, GpuStencilOp::Keep, GpuStencilOp::Keep, GpuStencilOp::Decr, 0, false, 255, true},
    {"decr saturates", GpuCmp::Always, 0, 0xFF, 0xFF, GpuStencilOp::Keep, GpuStencilOp::Keep, GpuStencilOp::DecrSat, 0, false, 0, true},
    {"depth fails: its own operation", GpuCmp::Always, 9, 0xFF, 0xFF, GpuStencilOp::Zero, GpuStencilOp::Replace, GpuStencilOp::Zero, 5, true, 9, false},
};

TEST_F(GpuScopeTest, StencilFunctionsOperationsAndMasks) {
    useQuadProgram();
    dev_->setTextureStageState(0, GpuTss::ColorOp, GpuTop::SelectArg1);
    dev_->setTextureStageState(0, GpuTss::ColorArg1, GpuTa::Diffuse);
    for (const StencilCase& c : kStencilCases) {
        SCOPED_TRACE(c.name);
        // A cleared depth of 0.25 makes the quad at 0.5 fail Less; 1.0 lets it pass. The clear
        // also removes what the previous row left behind.
        dev_->clear(0, nullptr, GpuClear::Target | GpuClear::Depth | GpuClear::Stencil, 0xFF000000,
                    c.depthFails ? 0.25f : 1.0f, c.initial);
        // The whole state is set again for each row, because the probe further down turns depth
        // off and replaces the function, the reference, the read mask and the three operations.
        dev_->setRenderState(GpuRs::DepthEnable, 1);
        dev_->setRenderState(GpuRs::DepthFunc, GpuCmp::Less);
        dev_->setRenderState(GpuRs::StencilEnable, 1);
        dev_->setRenderState(GpuRs::StencilFunc, c.func);
        dev_->setRenderState(GpuRs::StencilRef, c.ref);
        dev_->setRenderState(GpuRs::StencilMask, c.readMask);
        dev_->setRenderState(GpuRs::StencilWriteMask, c.writeMask);
        dev_->setRenderState(GpuRs::StencilFail, c.failOp);
        dev_->setRenderState(GpuRs::StencilDepthFail, c.depthFailOp);
        dev_->setRenderState(GpuRs::StencilPass, c.passOp);
        drawQuad(4, 4, 12, 12, 0.5f, 0xFFFF0000);
        EXPECT_EQ(pixel(8, 8), c.drawn ? 0xFFFF0000u : 0xFF000000u);

        // A second quad draws only where the stencil holds the expected value.
        dev_->setRenderState(GpuRs::DepthEnable, 0);
        dev_->setRenderState(GpuRs::StencilFunc, GpuCmp::Equal);
        dev_->setRenderState(GpuRs::StencilRef, c.expectedStencil);
        // The probe compares all eight bits. Under a row's own read mask of 0x0F, a wrong high
        // half would go unnoticed.
        dev_->setRenderState(GpuRs::StencilMask, 0xFF);
        for (u32 op : {GpuRs::StencilFail, GpuRs::StencilDepthFail, GpuRs::StencilPass})
            dev_->setRenderState(op, GpuStencilOp::Keep);
        drawQuad(4, 4, 12, 12, 0.5f, 0xFF00FF00);
        EXPECT_EQ(pixel(8, 8), 0xFF00FF00u);
        // Outside the quad the stencil is untouched.
        EXPECT_EQ(pixel(1, 1), 0xFF000000u);
    }
}

TEST_F(GpuScopeTest, CubeDirectionsPickTheirFaceAndTexel) {
    useQuadProgram();
    // The direction comes from c5 instead of the vertices, so it is the same over the whole quad
    // and one pixel is enough to check it.
    ShaderWriter vw;
    vw.dcl(GpuDeclUsage::Position, 0, R::v(0)).dcl(GpuDeclUsage::Color, 0, R::v(1))
        .m4x4(R::oPos(), R::v(0), R::c(0)).mov(R::oD(0), R::v(1)).mov(R::oT(0), R::c(5));
    std::vector<u32> tokens = vw.finish();
    vs_->release();
    vs_ = nullptr;
    ASSERT_EQ(dev_->createVertexShader(tokens.data(), tokens.size(), &vs_), GpuStatus::Ok);
    dev_->setVertexShader(vs_);

    GpuCubeTexture* cube = nullptr;
    // An edge of 2 and a single level: each face has four texels, so a direction only has to be
    // right to the quarter of the face.
    ASSERT_EQ(dev_->createCubeTexture(2, 1, 0, GpuFormat::A8R8G8B8, GpuPool::Managed, &cube), GpuStatus::Ok);
    keep(cube);
    // Texel (x, y) of face f: red names the face, green x, blue y.
    for (u32 f = 0; f < 6; ++f) {
        GpuLockedRect lr;
        ASSERT_EQ(cube->lockRect(f, 0, lr, nullptr, 0), GpuStatus::Ok);
        // Rows are found through the returned pitch, which need not equal two texels. The factor
        // 40 keeps the last face at 200, within a byte, so a wrong face, column or row can be read
        // off the failing colour.
        for (u32 y = 0; y < 2; ++y)
            for (u32 x = 0; x < 2; ++x)
                reinterpret_cast<u32*>(static_cast<u8*>(lr.bits) + y * lr.pitch)[x] = Argb(255, 40 * f, 100 * x, 100 * y);
        cube->unlockRect(f, 0);
    }
    dev_->setTexture(0, cube);
    selectTexture(0);
    // The expected face index, 0 to 5 for +x, -x, +y, -y, +z and -z, and the texel column and row
    // within that face.
    struct Dir {
        float x, y, z;
        u32 face, tx, ty;
    };
    // The largest component picks the face, and the other two, divided by it, give the place on
    // it. For (1, 0.5, 0.5) on +x, column and row follow -z and -y, so both are (1 - 0.5) / 2 =
    // 0.25, texel 0. The zero and NaN directions have no largest component; they must land in the
    // middle of face 0, where 0.5 selects texel 1.
    const Dir dirs[] = {
        {1, 0.5f, 0.5f, 0, 0, 0},   {1, -0.5f, -0.5f, 0, 1, 1}, {-1, 0.5f, -0.5f, 1, 0, 0},
        {0.5f, 1, 0.5f, 2, 1, 1},   {0.5f, -1, 0.5f, 3, 1, 0},  {0.5f, 0.5f, 1, 4, 1, 0},
        {0.5f, -0.5f, -1, 5, 0, 1}, {0, 0, 0, 0, 1, 1},          {NAN, NAN, NAN, 0, 1, 1},
    };
    for (const Dir& d : dirs) {
        const float c[4] = {d.x, d.y, d.z, 1};
        dev_->setVertexShaderConstantF(5, c, 1);
        drawQuad(0, 0, 16, 16, 0.5f, 0xFFFFFFFF);
        EXPECT_EQ(pixel(8, 8), Argb(255, 40 * d.face, 100 * d.tx, 100 * d.ty)) << d.x << " " << d.y << " " << d.z;
    }
}

TEST_F(GpuScopeTest, CubeTexturesUpdateFromSystemMemory) {
    GpuCubeTexture* source = nullptr;
    GpuCubeTexture* dest = nullptr;
    // Zero levels asks for the full chain: edges 4, 2 and 1, three levels. Source and destination
    // are alike except for their pools.
    ASSERT_EQ(dev_->createCubeTexture(4, 0, 0, GpuFormat::A8R8G8B8, GpuPool::SystemMem, &source), GpuStatus::Ok);
    ASSERT_EQ(dev_->createCubeTexture(4, 0, 0, GpuFormat::A8R8G8B8, GpuPool::Default, &dest), GpuStatus::Ok);
    keep(source);
    keep(dest);
    EXPECT_EQ(source->levelCount(), 3u);
    GpuLockedRect lr;
    // Writes to the last face and a level other than the top one, so an update that copied only
    // the first face or the first level would be caught.
    ASSERT_EQ(source->lockRect(5, 1, lr, nullptr, 0), GpuStatus::Ok);
    *static_cast<u32*>(lr.bits) = 0x12345678;
    source->unlockRect(5, 1);
    EXPECT_EQ(dest->lockRect(5, 1, lr, nullptr, 0), GpuStatus::InvalidCall);  // default pool: not lockable
    ASSERT_EQ(dev_->updateTexture(source, dest), GpuStatus::Ok);
    GpuTexture* plain = nullptr;
    // Matches the cube in edge, format and level count. Only the kind of texture differs, so the
    // refusal below is due to that alone.
    ASSERT_EQ(dev_->createTexture(4, 4, 0, 0, GpuFormat::A8R8G8B8, GpuPool::Default, &plain), GpuStatus::Ok);
    keep(plain);
    EXPECT_EQ(dev_->updateTexture(source, plain), GpuStatus::InvalidCall);
    GpuSurface* face = nullptr;
    ASSERT_EQ(dest->getCubeMapSurface(5, 1, &face), GpuStatus::Ok);
    // The lowest byte of 0x12345678 comes first in memory on a little-endian machine.
    EXPECT_EQ(face->bits()[0], 0x78);
    EXPECT_EQ(face->desc().width, 2u);
    face->release();
    // Faces are numbered 0 to 5, so 6 is the first index outside the range.
    EXPECT_EQ(dest->getCubeMapSurface(6, 0, &face), GpuStatus::InvalidCall);
}

TEST_F(GpuScopeTest, BumpStageOffsetsTheNextStagesCoordinates) {
    useQuadProgram();
    // Stage 0: a V8U8 map of one texel (u = 127 -> 1.0, v = 0); stage 1 samples a
    // 2 x 2 texture at the coordinates moved by the stage's matrix.
    const u8 bump[2] = {0x7F, 0x00};
    GpuTexture* map = keep(makeTexture(1, 1, GpuFormat::V8U8, bump, 2, 1));
    GpuTexture* t = keep(makeTexture(2, 2, GpuFormat::A8R8G8B8, kQuadTexels, 8, 2));
    dev_->setTexture(0, map);
    dev_->setTexture(1, t);
    dev_->setTextureStageState(0, GpuTss::ColorOp, GpuTop::BumpEnvMap);
    dev_->setTextureStageState(0, GpuTss::ColorArg1, GpuTa::Texture);
    dev_->setTextureStageState(0, GpuTss::ColorArg2, GpuTa::Diffuse);
    // The state call takes a 32-bit word, and these states expect the float's bit pattern. Passing
    // 0.5 directly would convert it to the integer 0, so the bytes are copied instead.
    auto setFloat = [&](u32 stage, u32 state, float f) {
        u32 bits;
        std::memcpy(&bits, &f, 4);
        dev_->setTextureStageState(stage, state, bits);
    };
    setFloat(0, GpuTss::BumpEnvMat00, 0.0f);
    setFloat(0, GpuTss::BumpEnvMat01, 0.5f);  // du moves v by half the texture
    setFloat(0, GpuTss::BumpEnvMat10, 0.0f);
    setFloat(0, GpuTss::BumpEnvMat11, 0.0f);
    // Both stages read coordinate set 0, the one the quad's vertices carry. The offset from stage
    // 0 is added to it before stage 1 samples.
    dev_->setTextureStageState(1, GpuTss::TexCoordIndex, 0);
    selectTexture(1);
    drawQuad(0, 0, 16, 16, 0.5f, 0xFFFFFFFF);
    // du is 1, so v moves by 0.5: pixel row 3 goes from about 0.19 to 0.69, into the lower texel
    // row. Row 12 goes from about 0.75 to 1.25 and wraps to 0.25, the upper row.
    EXPECT_EQ(pixel(3, 3), kQuadTexels[2]);
    EXPECT_EQ(pixel(12, 3), kQuadTexels[3]);
    EXPECT_EQ(pixel(3, 12), kQuadTexels[0]);  // wrapped
}

TEST_F(GpuScopeTest, WireframeDrawsEdgesAndPointFillCorners) {
    useQuadProgram();
    dev_->setTextureStageState(0, GpuTss::ColorOp, GpuTop::SelectArg1);
    dev_->setTextureStageState(0, GpuTss::ColorArg1, GpuTa::Diffuse);
    // Drawn as a single triangle, since a quad's shared diagonal would add an edge of its own. The
    // slanted side joins (13, 2) and (2, 13), where x + y is 15; the pixel checked on it is (8,
    // 7), while (5, 5) lies inside.
    const QuadVertex tri[3] = {{2, 2, 0.5f, 0xFFFFFFFF, 0, 0}, {13, 2, 0.5f, 0xFFFFFFFF, 0, 0},
                               {2, 13, 0.5f, 0xFFFFFFFF, 0, 0}};
    dev_->setRenderState(GpuRs::FillMode, GpuFill::Wireframe);
    dev_->clear(0, nullptr, GpuClear::Target, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(dev_->beginScene(), GpuStatus::Ok);
    ASSERT_EQ(dev_->drawPrimitiveUP(GpuPrimitive::TriangleList, 1, tri, sizeof(QuadVertex)), GpuStatus::Ok);
    dev_->endScene();
    // Pixels are stored row by row, so an index is y * 16 + x.
    std::vector<u32> img = readBack();
    EXPECT_EQ(img[2 * 16 + 8], 0xFFFFFFFFu);  // top edge
    EXPECT_EQ(img[8 * 16 + 2], 0xFFFFFFFFu);  // left edge
    EXPECT_EQ(img[5 * 16 + 5], 0xFF000000u);  // inside stays empty
    EXPECT_EQ(img[7 * 16 + 8], 0xFFFFFFFFu);  // the diagonal

    dev_->setRenderState(GpuRs::FillMode, GpuFill::Point);
    dev_->clear(0, nullptr, GpuClear::Target, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(dev_->beginScene(), GpuStatus::Ok);
    ASSERT_EQ(dev_->drawPrimitiveUP(GpuPrimitive::TriangleList, 1, tri, sizeof(QuadVertex)), GpuStatus::Ok);
    dev_->endScene();
    img = readBack();
    // Counting over the whole picture shows that the three corners are the only white pixels;
    // checking the corners alone would miss leftover edges.
    u32 lit = 0;
    for (u32 p : img) lit += p == 0xFFFFFFFFu;
    EXPECT_EQ(lit, 3u);
    EXPECT_EQ(img[2 * 16 + 2], 0xFFFFFFFFu);
    EXPECT_EQ(img[2 * 16 + 13], 0xFFFFFFFFu);
    EXPECT_EQ(img[13 * 16 + 2], 0xFFFFFFFFu);
}

TEST_F(GpuScopeTest, GammaRampAppliesToFullScreenFramesOnly) {
    GpuGammaRamp ramp;
    // Ramp entries are 16 bits wide, and multiplying by 257 repeats a byte in both halves, so 255
    // becomes 65535 and the high byte is the value itself. Red is reversed, green unchanged and
    // blue switched off, which tells the channels apart.
    for (u32 i = 0; i < 256; ++i) {
        ramp.red[i] = u16((255 - i) * 257);
        ramp.green[i] = u16(i * 257);
        ramp.blue[i] = 0;
    }
    dev_->setGammaRamp(0, 0, ramp);
    dev_->clear(0, nullptr, GpuClear::Target, 0xFF204080, 1.0f, 0);
    ASSERT_EQ(dev_->present(), GpuStatus::Ok);
    EXPECT_EQ(sink_.pixels.at(0), 0xFF204080u);  // windowed: unchanged

    // The ramp is not set a second time, so the full-screen check below also requires it to
    // outlast the reset.
    params_.windowed = false;
    params_.backBufferWidth = 800;
    params_.backBufferHeight = 600;
    ASSERT_EQ(dev_->reset(params_), GpuStatus::Ok);
    dev_->clear(0, nullptr, GpuClear::Target, 0xFF204080, 1.0f, 0);
    ASSERT_EQ(dev_->present(), GpuStatus::Ok);
    // Red 0x20 becomes 255 - 32 = 0xDF, green 0x40 stays as it is, and blue goes to 0.
    EXPECT_EQ(sink_.pixels.at(0), 0xFFDF4000u);
    GpuSurface* back = nullptr;
    ASSERT_EQ(dev_->getBackBuffer(0, 0, &back), GpuStatus::Ok);
    // The top byte is forced to 0xFF on the buffer's side, so the comparison concerns colour only.
    EXPECT_EQ(reinterpret_cast<const u32*>(back->bits())[0] | 0xFF000000u, 0xFF204080u);  // the buffer itself is not
    back->release();
}

TEST_F(GpuScopeTest, FourSamplesAreAcceptedAndDrawnSingleSampled) {
    useQuadProgram();
    dev_->setTextureStageState(0, GpuTss::ColorOp, GpuTop::SelectArg1);
    dev_->setTextureStageState(0, GpuTss::ColorArg1, GpuTa::Diffuse);
    // Corners off the pixel grid and a different colour at each give slanted edges and a gradient.
    // Averaging over four samples would change pixels along those edges, so equality with the
    // first picture rules it out.
    const QuadVertex tri[3] = {{1, 1, 0.5f, 0xFFFF8000, 0, 0}, {14.3f, 3.7f, 0.5f, 0xFF0080FF, 0, 0},
                               {4.2f, 13.9f, 0.5f, 0xFF80FF00, 0, 0}};
    auto draw = [&] {
        dev_->clear(0, nullptr, GpuClear::Target, 0xFF000000, 1.0f, 0);
        dev_->beginScene();
        dev_->drawPrimitiveUP(GpuPrimitive::TriangleList, 1, tri, sizeof(QuadVertex));
        dev_->endScene();
        return readBack();
    };
    // Taken before the switch is turned on and before another target is bound, as the reference
    // for the four-sample draw.
    const std::vector<u32> single = draw();

    // Makes the device report multisampling as available, which the creation with four samples
    // below relies on.
    GpuFaults::get().reportMultisample = true;
    GpuSurface* target = nullptr;
    ASSERT_EQ(dev_->createRenderTarget(kSize, kSize, format_, 4, 0, false, &target), GpuStatus::Ok);
    GpuSurface* back = nullptr;
    ASSERT_EQ(dev_->getRenderTarget(0, &back), GpuStatus::Ok);
    ASSERT_EQ(dev_->setRenderTarget(0, target), GpuStatus::Ok);
    dev_->clear(0, nullptr, GpuClear::Target, 0xFF000000, 1.0f, 0);
    dev_->beginScene();
    dev_->drawPrimitiveUP(GpuPrimitive::TriangleList, 1, tri, sizeof(QuadVertex));
    dev_->endScene();
    // The resolve: a stretch onto the back buffer.
    ASSERT_EQ(dev_->stretchRect(target, nullptr, back, nullptr, GpuFilter::None), GpuStatus::Ok);
    // The original target has to be bound again before readBack, and both surface references are
    // released only after that.
    ASSERT_EQ(dev_->setRenderTarget(0, back), GpuStatus::Ok);
    back->release();
    target->release();
    EXPECT_EQ(readBack(), single);
}

}  // namespace
}  // namespace host::test

namespace host::test {
namespace {

// A busy scene on a 256 x 256 target (sixteen bands of rows): overlapping
// textured, blended, depth- and stencil-tested triangles, drawn with 1 to 4 threads.
class GpuThreadsTest : public GpuScopeTest {
protected:
    // The thread count is set by a free function rather than on the device, so it would carry over
    // into later tests unless it is put back here.
    void TearDown() override {
        GpuSetThreadCount(0);
        GpuScopeTest::TearDown();
    }

    std::vector<u32> drawScene(u32 threads) {
        GpuSetThreadCount(threads);
        constexpr u32 kEdge = 256;
        std::vector<QuadVertex> tris;
        // The seed starts from the same number in each call, so the triangles are identical from
        // run to run and the thread count is the only thing that varies.
        u32 seed = 12345;
        auto next = [&] {
            // The low bits of a generator like this repeat after short periods, so they are
            // shifted away. What remains is a 24-bit number.
            seed = seed * 1664525u + 1013904223u;
            return seed >> 8;
        };
        // Enough vertices that the vertex program runs on the drawing threads.
        for (int i = 0; i < 400 * 3; ++i) {
            QuadVertex v;
            // Positions run from -20 to 279.9, so triangles cross all four sides of the 256-pixel
            // target and clipping at the edges is part of the comparison.
            v.x = float(next() % 3000) / 10.0f - 20.0f;
            v.y = float(next() % 3000) / 10.0f - 20.0f;
            v.z = float(next() % 1000) / 1000.0f;
            // The generator leaves the top byte empty, so the alpha is 0x20 throughout. Such a
            // thin layer lets earlier triangles show through, which makes the result sensitive to
            // the order of blending.
            v.color = next() | 0x20000000;
            v.u = float(next() % 400) / 100.0f;
            v.v = float(next() % 400) / 100.0f;
            tris.push_back(v);
        }
        return drawIntoTarget(kEdge, GpuFormat::A8R8G8B8, GpuClear::Target | GpuClear::Depth | GpuClear::Stencil,
                              0x40102030, [&] {
            // Each call has to set these again, because the previous one ended with depth off, the
            // stencil comparing with Less and its pass operation at Keep.
            dev_->setRenderState(GpuRs::DepthEnable, 1);
            dev_->setRenderState(GpuRs::DepthWrite, 1);
            dev_->setRenderState(GpuRs::AlphaBlendEnable, 1);
            dev_->setRenderState(GpuRs::SrcBlend, GpuBlend::SrcAlpha);
            dev_->setRenderState(GpuRs::DestBlend, GpuBlend::InvSrcAlpha);
            dev_->setRenderState(GpuRs::StencilEnable, 1);
            dev_->setRenderState(GpuRs::StencilFunc, GpuCmp::Always);
            // The pass operation applies only where the depth test succeeds as well, so the
            // stencil counts the triangles that reached a pixel, not those that merely covered it.
            dev_->setRenderState(GpuRs::StencilPass, GpuStencilOp::Incr);
            dev_->setSamplerState(0, GpuSamp::MagFilter, GpuFilter::Linear);
            dev_->setSamplerState(0, GpuSamp::MinFilter, GpuFilter::Linear);
            dev_->setTextureStageState(0, GpuTss::ColorOp, GpuTop::Modulate);
            dev_->setTextureStageState(0, GpuTss::ColorArg1, GpuTa::Texture);
            dev_->setTextureStageState(0, GpuTss::ColorArg2, GpuTa::Diffuse);
            dev_->setTextureStageState(0, GpuTss::AlphaOp, GpuTop::Modulate);
            EXPECT_EQ(dev_->drawPrimitiveUP(GpuPrimitive::TriangleList, 400, tris.data(), sizeof(QuadVertex)), GpuStatus::Ok);
            // The second pass draws where the first drew twice or more.
            dev_->setRenderState(GpuRs::StencilFunc, GpuCmp::Less);
            // The reference is on the left, so the test reads 1 < stencil and holds from a count
            // of 2 upwards.
            dev_->setRenderState(GpuRs::StencilRef, 1);
            dev_->setRenderState(GpuRs::StencilPass, GpuStencilOp::Keep);
            // The second pass repeats the first 100 triangles with the stencil as their only gate.
            // Its picture is right only if the counts from the first pass were complete
            // beforehand.
            dev_->setRenderState(GpuRs::DepthEnable, 0);
            EXPECT_EQ(dev_->drawPrimitiveUP(GpuPrimitive::TriangleList, 100, tris.data(), sizeof(QuadVertex)), GpuStatus::Ok);
        });
    }
};

TEST_F(GpuThreadsTest, BusySceneIsTheSameForAnyThreadCount) {
    useQuadProgram();
    // Four different alphas make the blend weights vary from texel to texel.
    const u32 texels[4] = {0xFFFF0000, 0x8000FF00, 0xC00000FF, 0x40FFFFFF};
    GpuTexture* t = keep(makeTexture(2, 2, GpuFormat::A8R8G8B8, texels, 8, 2));
    dev_->setTexture(0, t);
    // The counter runs on over the device's life, so each scene is measured as a difference.
    const u64 before = dev_->pixelsDrawn();
    const std::vector<u32> one = drawScene(1);
    const u64 drawnByOne = dev_->pixelsDrawn() - before;
    ASSERT_EQ(one.size(), 256u * 256u);
    u32 distinct = 0;
    // Adds up the places where a pixel differs from the one before it. Without this check, an
    // empty scene would be equal for all thread counts and pass.
    for (size_t i = 1; i < one.size(); ++i) distinct += one[i] != one[i - 1];
    EXPECT_GT(distinct, 1000u);  // a busy picture, not a flat one
    for (u32 threads : {2u, 3u, 4u}) {
        const u64 start = dev_->pixelsDrawn();
        EXPECT_EQ(drawScene(threads), one) << threads << " threads";
        EXPECT_EQ(dev_->pixelsDrawn() - start, drawnByOne) << threads << " threads";
    }
}

// A large texture drawn into and then sampled is decoded by the drawing
// threads, each a run of rows: every stripe of four rows reads what this frame
// wrote into it, for any number of threads.
TEST_F(GpuThreadsTest, LargeTargetTextureIsDecodedWholeForAnyThreadCount) {
    useQuadProgram();
    GpuTexture* texture = nullptr;
    ASSERT_EQ(dev_->createTexture(512, 256, 1, GpuUsage::RenderTarget, GpuFormat::X8R8G8B8, GpuPool::Default, &texture),
              GpuStatus::Ok);
    keep(texture);
    GpuSurface* level = nullptr;
    ASSERT_EQ(texture->getSurfaceLevel(0, &level), GpuStatus::Ok);
    // Adjacent stripes differ by 0x030507, and the thread count shifts the whole set: stripe 1
    // with 1 thread is 0xFF14273A. Rows left over from an earlier round therefore do not match. A
    // sum that runs past 24 bits is absorbed by the 0xFF in the top byte.
    auto stripe = [](u32 k, u32 threads) { return 0xFF000000u | (k * 0x030507u + threads * 0x112233u); };
    for (u32 threads : {1u, 3u, 8u}) {
        GpuSetThreadCount(threads);
        GpuSurface* back = nullptr;
        ASSERT_EQ(dev_->getRenderTarget(0, &back), GpuStatus::Ok);
        ASSERT_EQ(dev_->setRenderTarget(0, level), GpuStatus::Ok);
        for (u32 k = 0; k < 64; ++k) {
            // Sixty-four stripes of four rows fill the 256 rows, each across the full width of
            // 512.
            const GpuRect r{0, s32(4 * k), 512, s32(4 * k + 4)};
            dev_->clear(1, &r, GpuClear::Target, stripe(k, threads), 1.0f, 0);
        }
        // The texture is released from its role as target before the draw below samples it.
        ASSERT_EQ(dev_->setRenderTarget(0, back), GpuStatus::Ok);
        back->release();
        const std::vector<u32> picture = drawIntoTarget(256, GpuFormat::A8R8G8B8, GpuClear::Target, 0, [&] {
            dev_->setRenderState(GpuRs::DepthEnable, 0);
            dev_->setTexture(0, texture);
            // Point filtering keeps neighbouring stripes from mixing. The texture is 256 rows high
            // and drawn over 256 pixel rows, so picture row y reads texture row y.
            dev_->setSamplerState(0, GpuSamp::MagFilter, GpuFilter::Point);
            dev_->setSamplerState(0, GpuSamp::MinFilter, GpuFilter::Point);
            dev_->setTextureStageState(0, GpuTss::ColorOp, GpuTop::SelectArg1);
            dev_->setTextureStageState(0, GpuTss::ColorArg1, GpuTa::Texture);
            dev_->setTextureStageState(0, GpuTss::AlphaOp, GpuTop::SelectArg1);
            dev_->setTextureStageState(0, GpuTss::AlphaArg1, GpuTa::Texture);
            const QuadVertex quad[6] = {{0, 0, 0.5f, 0xFFFFFFFF, 0, 0},     {256, 0, 0.5f, 0xFFFFFFFF, 1, 0},
                                        {0, 256, 0.5f, 0xFFFFFFFF, 0, 1},   {256, 0, 0.5f, 0xFFFFFFFF, 1, 0},
                                        {256, 256, 0.5f, 0xFFFFFFFF, 1, 1}, {0, 256, 0.5f, 0xFFFFFFFF, 0, 1}};
            EXPECT_EQ(dev_->drawPrimitiveUP(GpuPrimitive::TriangleList, 2, quad, sizeof(QuadVertex)), GpuStatus::Ok);
        });
        ASSERT_EQ(picture.size(), 256u * 256u);
        u32 wrong = 0;
        // Stripes have one colour over their whole width, so a single column reaches all of them;
        // row 9, for example, must show stripe 2. Mismatches are counted so that a failure gives
        // one message instead of hundreds.
        for (u32 y = 0; y < 256; ++y) wrong += picture[y * 256 + 100] != stripe(y / 4, threads);
        EXPECT_EQ(wrong, 0u) << threads << " threads";
    }
    level->release();
}

// A full-screen frame large enough that the drawing threads convert it: what
// goes out is the back buffer through the gamma ramp, opaque, for any number.
TEST(GpuPresentThreads, LargeFrameGoesOutThroughTheRampForAnyThreadCount) {
    // There is no fixture here, so the fault switches are reset by hand and the system, device and
    // surfaces are released at the end of the test. The frame sink is a local that the device
    // writes to, and it has to outlive the device.
    GpuFaults::reset();
    GpuSystem9* system = bindGpuSystem9();
    ASSERT_NE(system, nullptr);
    GpuFrameBuffer sink;
    GpuPresentParams p;
    p.backBufferWidth = 800;
    p.backBufferHeight = 600;
    p.backBufferFormat = GpuFormat::X8R8G8B8;
    p.windowed = false;
    p.frameSink = &sink;
    GpuDevice9* dev = nullptr;
    ASSERT_EQ(system->createDevice(0, GpuDeviceType::Hal, 0, GpuCreate::HardwareVertexProcessing, p, &dev),
              GpuStatus::Ok);
    GpuGammaRamp ramp;
    for (u32 i = 0; i < 256; ++i) {
        // Each channel has a different curve, so exchanged channels show up. Since 7 is odd, green
        // maps the 256 inputs to 256 different outputs, out of order; blue is halved.
        ramp.red[i] = u16((255 - i) * 257);
        ramp.green[i] = u16(((i * 7) & 255) * 257);
        ramp.blue[i] = u16(i / 2 * 257);
    }
    dev->setGammaRamp(0, 0, ramp);
    std::vector<GpuRect> rects;
    // Forty rectangles of 31 x 23, each moved by 7 and 5, overlap down a diagonal. The last one
    // ends at (304, 218), inside the frame, so much of it keeps the plain clear colour.
    for (s32 k = 0; k < 40; ++k) rects.push_back({k * 7, k * 5, k * 7 + 31, k * 5 + 23});
    GpuSurface* copy = nullptr;
    ASSERT_EQ(dev->createOffscreenPlainSurface(800, 600, GpuFormat::X8R8G8B8, GpuPool::SystemMem, &copy), GpuStatus::Ok);
    // Each thread count draws other colours, so no frame repeats the last.
    for (u32 threads : {1u, 3u, 8u}) {
        GpuSetThreadCount(threads);
        // The top byte is 0 on purpose: the frame that goes out must still be opaque. The product
        // for the rectangles is cut to 32 bits, and its top byte does not matter in this format
        // either.
        dev->clear(0, nullptr, GpuClear::Target, 0x00204060 + threads, 1.0f, 0);
        for (size_t k = 0; k < rects.size(); ++k)
            dev->clear(1, &rects[k], GpuClear::Target, u32(0x00010305 * (k + threads) * 37), 1.0f, 0);
        ASSERT_EQ(dev->present(), GpuStatus::Ok);
        ASSERT_EQ(sink.pixels.size(), 800u * 600u);
        GpuSurface* back = nullptr;
        ASSERT_EQ(dev->getBackBuffer(0, 0, &back), GpuStatus::Ok);
        // The expectation is computed from the buffer's own pixels, copied into a surface that can
        // be locked, so it does not depend on how the clears were carried out.
        ASSERT_EQ(dev->getRenderTargetData(back, copy), GpuStatus::Ok);
        back->release();
        GpuLockedRect lr;
        ASSERT_EQ(copy->lockRect(lr, nullptr, GpuLock::ReadOnly), GpuStatus::Ok);
        u32 wrong = 0;
        for (u32 y = 0; y < 600; ++y)
            for (u32 x = 0; x < 800; ++x) {
                u32 c;
                std::memcpy(&c, static_cast<const u8*>(lr.bits) + y * lr.pitch + x * 4, 4);
                // Each channel looks up its own table and keeps the entry's high byte. With one
                // thread the clear colour 0x204061 becomes 0xFFDFC030: 0x20 reversed is 0xDF, 64 *
                // 7 keeps 0xC0 in its low byte, and 97 / 2 is 0x30.
                const u32 want = 0xFF000000u | (u32(ramp.red[Ch(c, 16)] >> 8) << 16) |
                                 (u32(ramp.green[Ch(c, 8)] >> 8) << 8) | u32(ramp.blue[Ch(c, 0)] >> 8);
                wrong += sink.pixels[y * 800 + x] != want;
            }
        copy->unlockRect();
        EXPECT_EQ(wrong, 0u) << threads << " threads";
    }
    copy->release();
    // Returned to the value the threaded fixture also leaves behind, before the device is let go.
    GpuSetThreadCount(0);
    dev->release();
    system->release();
}

}  // namespace
}  // namespace host::test

namespace host::test {
namespace {

// A 16-bit target with dithering: a red of 4 lies below half a 5-bit step, so
// rounding gives 0 everywhere and the 4 x 4 pattern lifts half of each block to 1.
TEST_F(GpuScopeTest, DitheringSpreadsSixteenBitRoundingOverAnOrderedPattern) {
    useQuadProgram();
    dev_->setTextureStageState(0, GpuTss::ColorOp, GpuTop::SelectArg1);
    dev_->setTextureStageState(0, GpuTss::ColorArg1, GpuTa::Diffuse);
    dev_->setRenderState(GpuRs::DepthEnable, 0);
    GpuSurface* target = nullptr;
    GpuSurface* copy = nullptr;
    GpuSurface* back = nullptr;
    ASSERT_EQ(dev_->createRenderTarget(kSize, kSize, GpuFormat::R5G6B5, 0, 0, false, &target), GpuStatus::Ok);
    // The copy has the target's own 16-bit format, so the checks below see the stored bits and not
    // a widened colour.
    ASSERT_EQ(dev_->createOffscreenPlainSurface(kSize, kSize, GpuFormat::R5G6B5, GpuPool::SystemMem, &copy), GpuStatus::Ok);
    ASSERT_EQ(dev_->getRenderTarget(0, &back), GpuStatus::Ok);
    dev_->setRenderTarget(0, target);
    auto redOnes = [&](bool dither) {
        dev_->setRenderState(GpuRs::DitherEnable, dither ? 1 : 0);
        drawQuad(0, 0, 16, 16, 0.5f, 0xFF040000);
        EXPECT_EQ(dev_->getRenderTargetData(target, copy), GpuStatus::Ok);
        GpuLockedRect lr;
        EXPECT_EQ(copy->lockRect(lr, nullptr, GpuLock::ReadOnly), GpuStatus::Ok);
        u32 ones = 0;
        // The pattern repeats in 4 x 4 blocks, so one block contains all of its positions.
        for (u32 y = 0; y < 4; ++y)
            for (u32 x = 0; x < 4; ++x) {
                u16 v;
                std::memcpy(&v, static_cast<u8*>(lr.bits) + y * lr.pitch + x * 2, 2);
                // Red occupies the top five bits. Dithering may lift it by one step at most, and
                // green and blue, drawn as 0, must not be lifted at all.
                EXPECT_LE(v >> 11, 1u);
                EXPECT_EQ(v & 0x7FF, 0u);
                ones += v >> 11;
            }
        copy->unlockRect();
        return ones;
    };
    EXPECT_EQ(redOnes(false), 0u);
    // 4 * 31 / 255 is about 0.49 of a step, so close to half of the sixteen positions round up.
    EXPECT_EQ(redOnes(true), 8u);
    dev_->setRenderTarget(0, back);
    back->release();
    copy->release();
    target->release();
}

}  // namespace
}  // namespace host::test

namespace host::test {
namespace {

TEST_F(GpuScopeTest, PixelProgramsAboveTheSwitchedLimitAreRefused) {
    ShaderWriter w(ShaderVersion::Ps11);
    // Three instructions in all, which makes 2 the largest limit that refuses the program and 3
    // the smallest that accepts it.
    w.tex(R::t(0)).mul(R::r(0), R::t(0), R::v(0)).add(R::r(0), R::r(0), R::c(0));
    const std::vector<u32> tokens = w.finish();
    GpuShader* ps = nullptr;
    GpuFaults::get().maxProgramInstructions = 2;
    EXPECT_EQ(dev_->createPixelShader(tokens.data(), tokens.size(), &ps), GpuStatus::InvalidCall);
    EXPECT_EQ(ps, nullptr);
    GpuFaults::get().maxProgramInstructions = 3;
    ASSERT_EQ(dev_->createPixelShader(tokens.data(), tokens.size(), &ps), GpuStatus::Ok);
    EXPECT_FALSE(ps->isVertex());
    // The program hands back the tokens it was made from, and its kind is fixed at creation:
    // binding it as a vertex program is refused.
    EXPECT_EQ(ps->tokens(), tokens);
    EXPECT_EQ(dev_->setVertexShader(ps), GpuStatus::InvalidCall);
    ps->release();
}

}  // namespace
}  // namespace host::test

namespace host::test {
namespace {

// The common textured pass has a one-sweep path; a second stage that passes the
// colour on sends the same pass through the general stages. Both must agree to
// the byte, over a busy background with depth-rejected pixels.
TEST_F(GpuScopeTest, OneSweepPassMatchesTheGeneralStages) {
    useQuadProgram();
    u32 texels[16];
    // Alpha climbs from 0 to 255 in steps of 17, so blending covers fully clear, partial and fully
    // opaque texels.
    for (u32 i = 0; i < 16; ++i) texels[i] = Argb(i * 17, 255 - i * 13, i * 7 + 30, (i * 53) & 255);
    GpuTexture* t = keep(makeTexture(4, 4, GpuFormat::A8R8G8B8, texels, 16, 4));
    struct Mode {
        u32 colorOp, alphaOp;
        bool blend;
    };
    const Mode modes[] = {{GpuTop::Modulate, GpuTop::Modulate, true}, {GpuTop::SelectArg1, GpuTop::Modulate, true},
                          {GpuTop::Modulate, GpuTop::SelectArg1, true}, {GpuTop::Modulate, GpuTop::Modulate, false},
                          {GpuTop::SelectArg1, GpuTop::SelectArg1, false}};
    // Sets the state both runs depend on from scratch, because the previous call may have left
    // stage 1 on, blending on and the texture bound. passOn must be the only difference between
    // two pictures of the same mode.
    auto draw = [&](const Mode& m, bool passOn) {
        dev_->clear(0, nullptr, GpuClear::Target | GpuClear::Depth, 0x80402010, 1.0f, 0);
        dev_->setTexture(0, nullptr);
        dev_->setTextureStageState(0, GpuTss::ColorOp, GpuTop::SelectArg1);
        dev_->setTextureStageState(0, GpuTss::ColorArg1, GpuTa::Diffuse);
        dev_->setTextureStageState(0, GpuTss::AlphaOp, GpuTop::SelectArg1);
        dev_->setTextureStageState(0, GpuTss::AlphaArg1, GpuTa::Diffuse);
        // A disabled colour operation ends the chain at stage 1, so the background is drawn the
        // same way in both runs.
        dev_->setTextureStageState(1, GpuTss::ColorOp, GpuTop::Disable);
        dev_->setRenderState(GpuRs::AlphaBlendEnable, 0);
        dev_->setRenderState(GpuRs::DepthEnable, 1);
        dev_->setRenderState(GpuRs::DepthWrite, 1);
        // A shaded background in front of part of the quad.
        const QuadVertex bg[4] = {{-0.5f, -0.5f, 0.2f, 0x20FF0000, 0, 0}, {9.5f, -0.5f, 0.2f, 0xE000FF00, 0, 0},
                                  {-0.5f, 15.5f, 0.8f, 0x700000FF, 0, 0}, {9.5f, 15.5f, 0.8f, 0xFFFFFFFF, 0, 0}};
        // The background's depth runs from 0.2 at the top to 0.8 at the bottom. The quad at 0.5 is
        // rejected in the upper part of those columns and drawn in the lower part, so rows mix
        // rejected and accepted pixels.
        drawStrip(bg, 4);
        dev_->setTexture(0, t);
        dev_->setTextureStageState(0, GpuTss::ColorOp, m.colorOp);
        dev_->setTextureStageState(0, GpuTss::ColorArg1, GpuTa::Texture);
        dev_->setTextureStageState(0, GpuTss::ColorArg2, GpuTa::Diffuse);
        dev_->setTextureStageState(0, GpuTss::AlphaOp, m.alphaOp);
        dev_->setTextureStageState(0, GpuTss::AlphaArg1, GpuTa::Texture);
        dev_->setTextureStageState(0, GpuTss::AlphaArg2, GpuTa::Diffuse);
        if (passOn) {
            // Selecting Current returns the result of stage 0 unchanged, so the extra stage alters
            // the route but not the colour.
            dev_->setTextureStageState(1, GpuTss::ColorOp, GpuTop::SelectArg1);
            dev_->setTextureStageState(1, GpuTss::ColorArg1, GpuTa::Current);
            dev_->setTextureStageState(1, GpuTss::AlphaOp, GpuTop::SelectArg1);
            dev_->setTextureStageState(1, GpuTss::AlphaArg1, GpuTa::Current);
        }
        dev_->setRenderState(GpuRs::AlphaBlendEnable, m.blend ? 1 : 0);
        dev_->setRenderState(GpuRs::SrcBlend, GpuBlend::SrcAlpha);
        dev_->setRenderState(GpuRs::DestBlend, GpuBlend::InvSrcAlpha);
        drawQuad(1, 1, 16, 15, 0.5f, 0xB0C08040);
        return readBack();
    };
    // One format stores alpha and the other does not, and the two may differ in how the top byte
    // is written.
    for (GpuFormat target : {GpuFormat::X8R8G8B8, GpuFormat::A8R8G8B8}) {
        GpuSurface* rt = nullptr;
        GpuSurface* back = nullptr;
        ASSERT_EQ(dev_->createRenderTarget(kSize, kSize, target, 0, 0, false, &rt), GpuStatus::Ok);
        ASSERT_EQ(dev_->getRenderTarget(0, &back), GpuStatus::Ok);
        dev_->setRenderTarget(0, rt);
        for (const Mode& m : modes) {
            // The whole words, alpha included.
            auto picture = [&](bool passOn) {
                // The returned picture is ignored, since the comparison needs the stored words
                // with their top byte; these are copied from the target below.
                draw(m, passOn);
                std::vector<u32> out;
                GpuSurface* copy = nullptr;
                EXPECT_EQ(dev_->createOffscreenPlainSurface(kSize, kSize, target, GpuPool::SystemMem, &copy), GpuStatus::Ok);
                EXPECT_EQ(dev_->getRenderTargetData(rt, copy), GpuStatus::Ok);
                GpuLockedRect lr;
                EXPECT_EQ(copy->lockRect(lr, nullptr, GpuLock::ReadOnly), GpuStatus::Ok);
                for (u32 y = 0; y < kSize; ++y) {
                    // Rows are taken one at a time through the pitch, so padding at the end of a
                    // row does not enter the comparison.
                    const u32* row = reinterpret_cast<const u32*>(static_cast<u8*>(lr.bits) + y * lr.pitch);
                    out.insert(out.end(), row, row + kSize);
                }
                copy->unlockRect();
                copy->release();
                return out;
            };
            // The two calls may be evaluated in either order, which is harmless because draw()
            // starts by resetting what the other run changed.
            EXPECT_EQ(picture(false), picture(true)) << "format " << u32(target) << " ops " << m.colorOp << "/"
                                                     << m.alphaOp << " blend " << m.blend;
        }
        dev_->setRenderTarget(0, back);
        back->release();
        rt->release();
    }
}

}  // namespace
}  // namespace host::test

namespace host::test {
namespace {

// A 64-texel cube seen across 16 pixels: the direction's y runs over the whole +x
// face, 4 texels a pixel, so point mip filtering reads level 2.
TEST_F(GpuScopeTest, CubeMipLevelFollowsTheFaceRate) {
    useQuadProgram();
    ShaderWriter vw;
    vw.dcl(GpuDeclUsage::Position, 0, R::v(0)).dcl(GpuDeclUsage::Color, 0, R::v(1)).dcl(GpuDeclUsage::TexCoord, 0, R::v(2))
        .m4x4(R::oPos(), R::v(0), R::c(0)).mov(R::oD(0), R::v(1)).mad(R::oT(0), R::v(2), R::c(5), R::c(6));
    std::vector<u32> tokens = vw.finish();
    vs_->release();
    vs_ = nullptr;
    ASSERT_EQ(dev_->createVertexShader(tokens.data(), tokens.size(), &vs_), GpuStatus::Ok);
    dev_->setVertexShader(vs_);
    // With c5 as factor and c6 as offset, the direction is (1, 0.999 - 1.998v, 0). Stopping short
    // of 1 keeps y smaller than x, so +x remains the chosen face up to both ends.
    const float c[2][4] = {{0, -1.998f, 0, 0}, {1, 0.999f, 0, 0}};
    dev_->setVertexShaderConstantF(5, &c[0][0], 2);

    GpuCubeTexture* cube = nullptr;
    ASSERT_EQ(dev_->createCubeTexture(64, 0, 0, GpuFormat::X8R8G8B8, GpuPool::Managed, &cube), GpuStatus::Ok);
    keep(cube);
    // The loop below locks exactly seven levels, edges 64 down to 1, so the count is checked
    // first.
    ASSERT_EQ(cube->levelCount(), 7u);
    for (u32 f = 0; f < 6; ++f)
        for (u32 l = 0; l < 7; ++l) {
            GpuLockedRect lr;
            ASSERT_EQ(cube->lockRect(f, l, lr, nullptr, 0), GpuStatus::Ok);
            const u32 edge = 64u >> l;
            for (u32 y = 0; y < edge; ++y)
                for (u32 x = 0; x < edge; ++x)
                    reinterpret_cast<u32*>(static_cast<u8*>(lr.bits) + y * lr.pitch)[x] = Argb(255, 40 * l, 0, 10 * f);
            cube->unlockRect(f, l);
        }
    dev_->setTexture(0, cube);
    dev_->setSamplerState(0, GpuSamp::MipFilter, GpuFilter::Point);
    selectTexture(0);
    drawQuad(0, 0, 16, 16, 0.5f, 0xFFFFFFFF);
    // A red of 80 is 40 * 2, level 2, since 64 texels over 16 pixels make 4 a pixel and log2 of 4
    // is 2. Blue 0 confirms the +x face.
    EXPECT_EQ(pixel(8, 8), Argb(255, 80, 0, 0));
}

}  // namespace
}  // namespace host::test

namespace host::test {
namespace {

// A quad tilted away, over a texture whose levels differ: a pixel program's tex
// picks the same level at each pixel as the stage does.
TEST_F(GpuScopeTest, PixelProgramSamplesMipLevelsPerPixelUnderPerspective) {
    useQuadProgram();
    const float s = 2.0f / kSize;
    // The last row makes w grow with y, from 1 at y = 0 to 4 at y = 16. The quad shrinks towards
    // its lower edge, and the texture rate changes from row to row.
    const float m[4][4] = {{s, 0, 0, -1}, {0, -s, 0, 1}, {0, 0, 1, 0}, {0, 3.0f / kSize, 0, 1}};
    dev_->setVertexShaderConstantF(0, &m[0][0], 4);
    GpuTexture* t = nullptr;
    ASSERT_EQ(dev_->createTexture(32, 32, 0, 0, GpuFormat::X8R8G8B8, GpuPool::Managed, &t), GpuStatus::Ok);
    keep(t);
    // Red holds the level, up to 40 * 5 = 200 for the 1 x 1 level, while green and blue hold the
    // texel's column and row. Two pictures therefore agree only if level and texel both agree.
    for (u32 l = 0; l < t->levelCount(); ++l) {
        GpuLockedRect lr;
        ASSERT_EQ(t->lockRect(l, lr, nullptr, 0), GpuStatus::Ok);
        const u32 edge = 32u >> l;
        for (u32 y = 0; y < edge; ++y)
            for (u32 x = 0; x < edge; ++x)
                reinterpret_cast<u32*>(static_cast<u8*>(lr.bits) + y * lr.pitch)[x] = Argb(255, 40 * l, 8 * x, 8 * y);
        t->unlockRect(l);
    }
    dev_->setTexture(0, t);
    dev_->setSamplerState(0, GpuSamp::MipFilter, GpuFilter::Point);
    selectTexture(0);
    // Coordinates run to 3, so the 32-texel texture repeats three times, about 6 texels a pixel
    // before the tilt, which takes sampling away from the top level.
    const QuadVertex q[4] = {{-0.5f, -0.5f, 0.5f, 0xFFFFFFFF, 0, 0}, {15.5f, -0.5f, 0.5f, 0xFFFFFFFF, 3, 0},
                             {-0.5f, 15.5f, 0.5f, 0xFFFFFFFF, 0, 3}, {15.5f, 15.5f, 0.5f, 0xFFFFFFFF, 3, 3}};
    drawStrip(q, 4);
    const std::vector<u32> stages = readBack();
    u32 levels = 0;
    for (u32 y = 0; y < kSize; ++y) levels |= 1u << (Ch(stages[y * kSize], 16) / 40);
    EXPECT_GE(__builtin_popcount(levels), 2);  // the tilt crosses levels
    // Clears the first picture away, so the second comparison depends on the pixel program's own
    // draw.
    dev_->clear(0, nullptr, GpuClear::Target, 0, 1.0f, 0);
    usePixelProgram(ShaderVersion::Ps11, [](ShaderWriter& w) { w.tex(R::t(0)).mov(R::r(0), R::t(0)); });
    drawStrip(q, 4);
    EXPECT_EQ(readBack(), stages);
}

}  // namespace
}  // namespace host::test
