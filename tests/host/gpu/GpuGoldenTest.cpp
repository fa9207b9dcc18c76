// Pictures that say more than single values: a cube-mapped quad across face
// seams, a bump-mapped quad and wireframe, each 32 x 32, against their goldens.

#include "GpuGolden.h"
#include "GpuTestKit.h"

#include <cmath>
#include <functional>

namespace host::test {
namespace {

using R = ShaderReg;

// Draws three small scenes on the device and holds the pixels read back against stored pictures. A
// test calls useQuadProgram, changes the vertex program or the stage states, then lets drawInto
// run its draw on a square target and hands the result to ExpectGolden. Stage and sampler states
// are set before drawInto and have to last into the draw, while depth testing is switched off
// inside it. Textures go into textures_ right after they are made, so TearDown releases them even
// when a later assertion ends the test early.
class GpuGoldenTest : public GpuFixture {
protected:
    static constexpr u32 kEdge = 32;

    void TearDown() override {
        for (GpuTexture* t : textures_) t->release();
        GpuFixture::TearDown();
    }

    // Draws into a kEdge x kEdge target with the quad program's matrix set for it.
    std::vector<u32> drawInto(const std::function<void()>& draw) {
        return drawIntoTarget(kEdge, GpuFormat::X8R8G8B8, GpuClear::Target | GpuClear::Depth, 0xFF202020, [&] {
            dev_->setRenderState(GpuRs::DepthEnable, 0);
            draw();
        });
    }

    // Pixel centres lie on whole numbers, so corners at -0.5 and 31.5 cover pixels 0 to 31
    // exactly, and pixel x samples u = (x + 0.5) / 32.
    void quad() {
        const float e = kEdge - 0.5f;
        const QuadVertex q[4] = {{-0.5f, -0.5f, 0.5f, 0xFFFFFFFF, 0, 0}, {e, -0.5f, 0.5f, 0xFFFFFFFF, 1, 0},
                                 {-0.5f, e, 0.5f, 0xFFFFFFFF, 0, 1}, {e, e, 0.5f, 0xFFFFFFFF, 1, 1}};
        EXPECT_EQ(dev_->drawPrimitiveUP(GpuPrimitive::TriangleStrip, 2, q, sizeof(QuadVertex)), GpuStatus::Ok);
    }

    void replaceVertexProgram(const std::function<void(ShaderWriter&)>& outputs) {
        ShaderWriter w;
        w.dcl(GpuDeclUsage::Position, 0, R::v(0)).dcl(GpuDeclUsage::Color, 0, R::v(1)).dcl(GpuDeclUsage::TexCoord, 0, R::v(2));
        w.m4x4(R::oPos(), R::v(0), R::c(0)).mov(R::oD(0), R::v(1));
        outputs(w);
        std::vector<u32> tokens = w.finish();
        vs_->release();
        vs_ = nullptr;
        ASSERT_EQ(dev_->createVertexShader(tokens.data(), tokens.size(), &vs_), GpuStatus::Ok);
        dev_->setVertexShader(vs_);
    }

    void setFloat(u32 stage, u32 state, float f) {
        // The state takes raw bits: 0.1f has to arrive as 0x3DCCCCCD, where a plain conversion to
        // u32 would give 0.
        u32 bits;
        std::memcpy(&bits, &f, 4);
        dev_->setTextureStageState(stage, state, bits);
    }

    std::vector<GpuTexture*> textures_;
};

TEST_F(GpuGoldenTest, CubeMappedQuadAcrossFaceSeams) {
    useQuadProgram();
    // Directions (2u - 1, 1 - 2v, 0.6): +z in the middle, the side faces at the edges.
    replaceVertexProgram([](ShaderWriter& w) { w.mad(R::oT(0), R::v(2), R::c(5), R::c(6)); });
    // Register 5 scales and 6 shifts, clear of the matrix in 0 to 3: u 0.75, v 0.25 become (0.5,
    // 0.5, 0.6). In the middle rows columns 6 to 25 keep |x| under 0.6 and show +z; the columns
    // outside them show side faces.
    const float c[2][4] = {{2, -2, 0, 0}, {-1, 1, 0.6f, 0}};
    dev_->setVertexShaderConstantF(5, &c[0][0], 2);
    GpuCubeTexture* cube = nullptr;
    ASSERT_EQ(dev_->createCubeTexture(8, 1, 0, GpuFormat::A8R8G8B8, GpuPool::Managed, &cube), GpuStatus::Ok);
    textures_.push_back(cube);
    const u32 base[6] = {0xFFE03030, 0xFF30E0E0, 0xFF30E030, 0xFFE030E0, 0xFF3030E0, 0xFFE0E030};
    for (u32 f = 0; f < 6; ++f) {
        GpuLockedRect lr;
        ASSERT_EQ(cube->lockRect(f, 0, lr, nullptr, 0), GpuStatus::Ok);
        // Odd texels get the full colour, even ones half of it. The mask drops the bit a channel
        // receives from its neighbour, so 0xE0 becomes 0x70, and the alpha is put back to 255.
        for (u32 y = 0; y < 8; ++y)
            for (u32 x = 0; x < 8; ++x)
                reinterpret_cast<u32*>(static_cast<u8*>(lr.bits) + y * lr.pitch)[x] =
                    ((x + y) & 1) ? base[f] : ((base[f] >> 1) & 0x7F7F7F7F) | 0xFF000000u;
        cube->unlockRect(f, 0);
    }
    dev_->setTexture(0, cube);
    dev_->setSamplerState(0, GpuSamp::MagFilter, GpuFilter::Linear);
    dev_->setSamplerState(0, GpuSamp::MinFilter, GpuFilter::Linear);
    dev_->setTextureStageState(0, GpuTss::ColorOp, GpuTop::SelectArg1);
    dev_->setTextureStageState(0, GpuTss::ColorArg1, GpuTa::Texture);
    ExpectGolden("cube_quad", drawInto([&] { quad(); }), kEdge, kEdge);
}

TEST_F(GpuGoldenTest, BumpMappedQuad) {
    useQuadProgram();
    // Stage 0 offsets the coordinates of stage 1 by a V8U8 map of waves.
    GpuTexture* map = nullptr;
    ASSERT_EQ(dev_->createTexture(8, 8, 1, 0, GpuFormat::V8U8, GpuPool::Managed, &map), GpuStatus::Ok);
    textures_.push_back(map);
    GpuLockedRect lr;
    ASSERT_EQ(map->lockRect(0, lr, nullptr, 0), GpuStatus::Ok);
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 8; ++x) {
            s8* p = reinterpret_cast<s8*>(static_cast<u8*>(lr.bits) + y * lr.pitch + x * 2);
            // One whole period over eight texels: 0, 71, 100, 71, 0, -71, -100, -71, within the
            // range of a signed byte.
            p[0] = s8(std::lround(100.0 * std::sin(6.283185307 * x / 8)));
            p[1] = s8(std::lround(100.0 * std::cos(6.283185307 * y / 8)));
        }
    map->unlockRect(0);
    u32 checker[8 * 8];
    for (u32 i = 0; i < 64; ++i) checker[i] = (((i % 8) / 2 + (i / 8) / 2) & 1) ? 0xFFF0C040 : 0xFF304080;
    GpuTexture* t = makeTexture(8, 8, GpuFormat::A8R8G8B8, checker, 32, 8);
    textures_.push_back(t);
    dev_->setTexture(0, map);
    dev_->setTexture(1, t);
    dev_->setTextureStageState(0, GpuTss::ColorOp, GpuTop::BumpEnvMap);
    dev_->setTextureStageState(0, GpuTss::ColorArg1, GpuTa::Texture);
    // With only the diagonal set, u moves by the first byte and v by the second. A peak of 100/127
    // times 0.1 is about 0.079, or 2.5 of the 32 pixels.
    setFloat(0, GpuTss::BumpEnvMat00, 0.1f);
    setFloat(0, GpuTss::BumpEnvMat01, 0.0f);
    setFloat(0, GpuTss::BumpEnvMat10, 0.0f);
    setFloat(0, GpuTss::BumpEnvMat11, 0.1f);
    // The quad's vertices carry a single coordinate set, so stage 1 has to read set 0 as well.
    dev_->setTextureStageState(1, GpuTss::TexCoordIndex, 0);
    dev_->setTextureStageState(1, GpuTss::ColorOp, GpuTop::SelectArg1);
    dev_->setTextureStageState(1, GpuTss::ColorArg1, GpuTa::Texture);
    dev_->setSamplerState(1, GpuSamp::MagFilter, GpuFilter::Linear);
    ExpectGolden("bump_quad", drawInto([&] { quad(); }), kEdge, kEdge);
}

TEST_F(GpuGoldenTest, WireframeStrip) {
    useQuadProgram();
    dev_->setTextureStageState(0, GpuTss::ColorOp, GpuTop::SelectArg1);
    dev_->setTextureStageState(0, GpuTss::ColorArg1, GpuTa::Diffuse);
    dev_->setRenderState(GpuRs::FillMode, GpuFill::Wireframe);
    // Six vertices make four triangles with nine different edges, three of them shared and so
    // drawn by two triangles. The vertices lie inside the target, so clipping plays no part.
    const QuadVertex strip[6] = {{2, 4, 0.5f, 0xFFFF4040, 0, 0},  {9, 28, 0.5f, 0xFF40FF40, 0, 0},
                                 {14, 3, 0.5f, 0xFF4040FF, 0, 0}, {20, 27, 0.5f, 0xFFFFFF40, 0, 0},
                                 {29, 6, 0.5f, 0xFF40FFFF, 0, 0}, {30, 30, 0.5f, 0xFFFF40FF, 0, 0}};
    ExpectGolden("wireframe_strip", drawInto([&] {
                     EXPECT_EQ(dev_->drawPrimitiveUP(GpuPrimitive::TriangleStrip, 4, strip, sizeof(QuadVertex)),
                               GpuStatus::Ok);
                 }),
                 kEdge, kEdge);
}

}  // namespace
}  // namespace host::test
