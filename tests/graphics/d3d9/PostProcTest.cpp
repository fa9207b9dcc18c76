// Post-processing: the pass programs run on the software device against the
// formulas they implement, the effect springs and the per-frame outputs.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <string>

#include "graphics/RecordingBackEnd.h"
#include "base/rtl/ByteLe.h"
#include "graphics/mesh/GrBuild.h"
#include "graphics/core/GrDev.h"
#include "graphics/material/GrMatFile.h"
#include "graphics/material/GrMaterial.h"
#include "graphics/core/GrModel.h"
#include "graphics/texture/GrTexture.h"
#include "graphics/core/GrTrans.h"
#include "graphics/d3d9/PostProc.h"
#include "graphics/d3d9/PostProcManager.h"
#include "graphics/d3d9/Dx9Dev.h"
#include "host/gpu/GpuGolden.h"
#include "host/gpu/GpuTestKit.h"
#include "host/win/HostDisplay.h"
#include "image/ImgFmt.h"

using namespace host;
using host::test::GpuFixture;

namespace {

constexpr u32 kN = 16;  // the fixture's back buffer is 16 x 16

// The three weights sum to 1, so a grey input returns its own level. The saturation and tint
// formulas below rely on this: mixing a colour with its luminance leaves the luminance unchanged.
float Luma(const float* c) {
    return 0.2125f * c[0] + 0.7154f * c[1] + 0.0721f * c[2];
}

float Clamp01(float v) {
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}

// Clamps each channel, rounds it to a byte and puts red at bit 16, green at 8 and blue at 0, with
// alpha at 255. For example {0.2, 0.4, 0.6} becomes 51, 102, 153, which is 0xFF336699.
u32 Pack(const float* c) {
    u32 out = 0xFF000000u;
    for (u32 i = 0; i < 3; ++i) out |= u32(std::lround(Clamp01(c[i]) * 255)) << (16 - 8 * i);
    return out;
}

// Runs one pass program at a time on the fixture's device and reads the 16 x 16 result back. The
// fixture owns the shaders of the latest Draw and every texture made through Texture, so a test
// may draw several times and never releases anything itself.
class PostProcProgram : public GpuFixture {
protected:
    // The textures and shaders go before the base fixture tears down, while it is still set up.
    // The shader pointers may be null if a test never drew or if creation failed.
    void TearDown() override {
        for (GpuTexture* t : textures_) t->release();
        if (ps_) ps_->release();
        if (passVs_) passVs_->release();
        GpuFixture::TearDown();
    }

    // The texels are rows of w values without padding, so the row pitch is w * 4 bytes and the
    // vector has to hold w * h entries.
    GpuTexture* Texture(u32 w, u32 h, const std::vector<u32>& texels) {
        GpuTexture* t = makeTexture(w, h, GpuFormat::A8R8G8B8, texels.data(), w * 4, h);
        textures_.push_back(t);
        return t;
    }
    GpuTexture* Uniform(u32 w, u32 h, u32 argb) { return Texture(w, h, std::vector<u32>(size_t(w) * h, argb)); }

    // Draws a pass over the whole back buffer with the given sources and named
    // constants; the mesh is the unit quad, or the 40 x 40 grid.
    std::vector<u32> Draw(u32 pass, std::vector<GpuTexture*> sources,
                          const std::map<std::string, std::vector<float>>& constants, bool grid = false,
                          u32 clearColor = 0xFF000000) {
        // Program 0 of the effect is the vertex program and program 1 the pixel program, and only
        // the first pass of the first technique is drawn. An empty result means a shader could not
        // be created, so callers check the size before they index it.
        const Dx9EffectDesc desc = PostProcEffect(pass);
        if (ps_) ps_->release();
        if (passVs_) passVs_->release();
        // Cleared before creation, so that a failed create is seen as null below and the shader
        // just released is not released again by TearDown.
        ps_ = passVs_ = nullptr;
        const auto& vs = desc.programs[0].tokens;
        const auto& ps = desc.programs[1].tokens;
        EXPECT_EQ(dev_->createVertexShader(vs.data(), vs.size(), &passVs_), GpuStatus::Ok) << pass;
        EXPECT_EQ(dev_->createPixelShader(ps.data(), ps.size(), &ps_), GpuStatus::Ok) << pass;
        if (!passVs_ || !ps_) return {};
        // One position of three floats makes a 12-byte vertex, which has to agree with the stride
        // given to the draw call.
        const GpuVertexElement elements[] = {{0, 0, GpuDeclType::Float3, 0, GpuDeclUsage::Position, 0},
                                             GpuVertexElementEnd};
        GpuVertexLayout* layout = nullptr;
        EXPECT_EQ(dev_->createVertexLayout(elements, &layout), GpuStatus::Ok);
        dev_->setVertexLayout(layout);
        dev_->setVertexShader(passVs_);
        dev_->setPixelShader(ps_);
        // With culling and depth off, neither the winding of the triangles nor an earlier depth
        // value can remove pixels. These are set first so that the pass's own states can override
        // them.
        dev_->setRenderState(GpuRs::CullMode, GpuCull::None);
        dev_->setRenderState(GpuRs::DepthEnable, 0);
        // The pass's render states and sampler sets, as the effect object applies them.
        const Dx9EffectPassDesc& p = desc.techniques[0].passes[0];
        // The first two words form a 64-bit mask of state numbers, and the values follow in
        // ascending bit order. With states 3 and 40 set, the words are 8, 0x100, then the value
        // for state 3 and the value for state 40. Skipping a set bit without advancing the index
        // would shift all later values.
        if (!p.renderWords.empty()) {
            u32 at = 2;
            for (u32 bit = 0; bit < 64; ++bit)
                if (p.renderWords[bit / 32] >> (bit % 32) & 1) dev_->setRenderState(bit, p.renderWords[at++]);
        }
        // Each sampler slot names a sampler set, and the set's first member picks the source
        // texture. Several slots may therefore share one source, as the four taps of a blur do. A
        // source index past the end of the list throws from at().
        for (u32 s = 0; s < p.samplers.size(); ++s) {
            const auto& set = desc.samplerSets[p.samplers[s]];
            dev_->setTexture(s, sources.at(set.first));
            const std::vector<u32>& words = set.second;
            if (words.empty()) continue;
            // Sampler states use a single mask word, so their values begin at index 1, not 2 as
            // for the render states.
            u32 at = 1;
            for (u32 bit = 0; bit < 32; ++bit)
                if (words[0] >> bit & 1) dev_->setSamplerState(s, bit, words[at++]);
        }
        // The low 16 bits of a constant's word are its register, and each constant fills one
        // register of four floats. A name the pass wants but the map lacks fails the test, while
        // extra names in the map are ignored, so one map can serve several passes.
        for (u32 which = 0; which < 2; ++which) {
            for (const auto& [name, word] : desc.programs[which].constants) {
                auto it = constants.find(name);
                EXPECT_NE(it, constants.end()) << name;
                if (it == constants.end()) continue;
                if (which == 0)
                    dev_->setVertexShaderConstantF(word & 0xFFFF, it->second.data(), 1);
                else
                    dev_->setPixelShaderConstantF(word & 0xFFFF, it->second.data(), 1);
            }
        }
        std::vector<float> vertices;
        std::vector<u16> indices;
        // A side of 2 gives 4 vertices and 2 triangles. A side of 40 gives 1600 vertices and 39 *
        // 39 * 2 = 3042 triangles, and the highest index, 1599, still fits in 16 bits.
        const u32 n = grid ? 40 : 2;
        for (u32 row = 0; row < n; ++row)
            for (u32 col = 0; col < n; ++col)
                for (float f : {float(col) / float(n - 1), float(row) / float(n - 1), 0.0f}) vertices.push_back(f);
        for (u32 row = 0; row + 1 < n; ++row)
            for (u32 col = 0; col + 1 < n; ++col) {
                // The cell's first corner. Its two triangles share the edge from d + 1 to d + n,
                // so the cells cover the square without gaps.
                const u16 d = u16(row * n + col);
                for (u16 k : {d, u16(d + 1), u16(d + n), u16(d + n), u16(d + 1), u16(d + n + 1)}) indices.push_back(k);
            }
        // The clear colour matters for a pass that blends: it is the picture the pass is laid
        // over.
        dev_->clear(0, nullptr, GpuClear::Target, clearColor, 1.0f, 0);
        EXPECT_EQ(dev_->beginScene(), GpuStatus::Ok);
        EXPECT_EQ(dev_->drawIndexedPrimitiveUP(GpuPrimitive::TriangleList, 0, n * n, u32(indices.size() / 3),
                                               indices.data(), GpuFormat::Index16, vertices.data(), 12),
                  GpuStatus::Ok);
        EXPECT_EQ(dev_->endScene(), GpuStatus::Ok);
        layout->release();
        return readBack();
    }

    // Compares red, green and blue as bytes and ignores alpha. The expected value is clamped
    // first, so a formula that runs past 1 is held to 255 as the render target would hold it. The
    // tolerance is in byte steps.
    static void ExpectNear(u32 actual, const float* expected, const std::string& what, u32 tolerance = 2) {
        for (u32 i = 0; i < 3; ++i) {
            const s32 got = s32(actual >> (16 - 8 * i) & 255);
            const s32 want = s32(std::lround(Clamp01(expected[i]) * 255));
            EXPECT_LE(std::abs(got - want), s32(tolerance)) << what << " channel " << i << ": " << got << " vs " << want;
        }
    }

    GpuShader* ps_ = nullptr;
    GpuShader* passVs_ = nullptr;
    std::vector<GpuTexture*> textures_;
};

// Gives four floats every time, because Draw uploads a whole register from the vector's data.
std::vector<float> V(float x, float y = 0, float z = 0, float w = 0) {
    return {x, y, z, w};
}

}  // namespace

TEST(PostProcBlocks, EveryPassIsAMaterialImageWithOneHighTechnique) {
    for (u32 pass = 0; pass < POSTPROC_PASS_COUNT; ++pass) {
        const std::vector<u8>& image = PostProcMaterialImage(pass);
        // The size has to be checked before the fixed offsets below are read: the grmt data starts
        // at byte 16 and the effect at byte 40.
        ASSERT_GT(image.size(), 40u + 32u);
        EXPECT_EQ(LeGet32(image.data()), 0x54414D41u);
        EXPECT_EQ(LeGet32(image.data() + 4), 4u);
        EXPECT_EQ(LeGet32(image.data() + 8), kChunkGrmt);
        const u8* grmt = image.data() + 16;
        const u32 textures = PostProcTextureCount(pass);
        EXPECT_EQ(grmt[1], textures) << pass;
        EXPECT_EQ(grmt[3], pass == POSTPROC_MOTION_BLUR ? 8 : 1) << pass;
        const u32 m = textures == 1 ? 1 : 3;
        EXPECT_EQ(LeGet32(grmt + 8), 0u);
        EXPECT_EQ(LeGet32(grmt + 16), m);
        EXPECT_EQ(LeGet32(grmt + 20), m);
        const u8* effect = image.data() + 40;
        EXPECT_EQ(LeGet32(effect), u32(IDx9::DX9_TAG_DX9S));
        IDx9::DxEffectBlock block;
        ASSERT_TRUE(Dx9EffectParse(effect, image.size() - 40, &block)) << pass;
        ASSERT_EQ(block.techniques.size(), 1u);
        EXPECT_STREQ(block.techniques[0].name, "high");
        EXPECT_EQ(block.techniques[0].minVertex, 0x101u);
        EXPECT_EQ(block.techniques[0].minPixel, 0x101u);
        ASSERT_EQ(block.techniques[0].passes.size(), 1u);
        const IDx9::DxEffectPass& p = block.techniques[0].passes[0];
        // The high half tells the kind of shader, 0xFFFE for vertex and 0xFFFF for pixel, and the
        // low half is version 1.1, the same version the technique asks for as its minimum.
        EXPECT_EQ(block.programs[p.vertexProgram].version, 0xFFFE0101u);
        EXPECT_EQ(block.programs[p.pixelProgram].version, 0xFFFF0101u);
        // Pixel shader 1.1 samples each texture stage once, so reading one picture at four places
        // takes four samplers that all refer to texture 0. The other passes have one sampler for
        // each texture, in order.
        const bool fourTaps = pass == POSTPROC_BLUR_H || pass == POSTPROC_BLUR_V || pass == POSTPROC_DOWNSAMPLE;
        EXPECT_EQ(p.samplerCount, fourTaps ? 4u : textures);
        for (u32 i = 0; i < p.samplerCount; ++i)
            EXPECT_EQ(block.samplerSets[LeGet32(p.samplers + 4 * i)].texture, fourTaps ? 0u : i) << pass;
        EXPECT_EQ(p.flags, pass == POSTPROC_BLUR_H || pass == POSTPROC_BLUR_V ? 0x20u : 0u) << pass;
        EXPECT_EQ(p.renderCount, pass == POSTPROC_MOTION_BLUR ? 5u : 0u) << pass;
    }
}

TEST(PostProcBlocks, TheDistortionSineStaysWithinItsPolynomialError) {
    // Range-reduced to [-pi, pi) and the odd Taylor polynomial to x^13: the
    // remainder is below pi^15 / 15! (about 2.2e-5) plus float rounding.
    float worst = 0;
    // The step is 1/512, which a float holds exactly, so x gathers no rounding error over the
    // loop. The range covers about nineteen periods and so exercises the range reduction as well
    // as the polynomial.
    for (float x = -60.0f; x <= 60.0f; x += 0.001953125f) worst = std::max(worst, std::fabs(PostProcProgramSine(x) - std::sin(x)));
    EXPECT_LT(worst, 5e-5f);
    // The lower bound would fail if the function simply returned std::sin, whose difference here
    // would be zero.
    EXPECT_GT(worst, 1e-7f);
}

TEST_F(PostProcProgram, CopyReproducesItsSourcePixelForPixel) {
    // A fixed seed keeps the picture the same on every run.
    std::mt19937 random(7);
    std::vector<u32> texels(kN * kN);
    for (u32& t : texels) t = 0xFF000000u | (random() & 0xFFFFFF);
    GpuTexture* source = Texture(kN, kN, texels);
    const std::vector<u32> out = Draw(POSTPROC_COPY, {source}, {{"ScreenDimsInv", V(1.0f / kN, 1.0f / kN)}});
    ASSERT_EQ(out.size(), texels.size());
    // Exact equality needs each sample to fall on a texel centre. With a linear filter, a shift of
    // half a texel would mix neighbouring random texels and almost no pixel would match.
    EXPECT_EQ(out, texels);
}

TEST_F(PostProcProgram, DownsampleAveragesSixteenPixelsTimesTheirLuminance) {
    // 64 x 64 onto 16 x 16: each output pixel is the mean of its 4 x 4 block.
    std::mt19937 random(11);
    std::vector<u32> texels(64 * 64);
    for (u32& t : texels) t = 0xFF000000u | (random() & 0xFFFFFF);
    // ScreenDimsInv is the size of one texel of the 64 x 64 source, not of the 16 x 16 target.
    const std::vector<u32> out = Draw(POSTPROC_DOWNSAMPLE, {Texture(64, 64, texels)},
                                      {{"ScreenDimsInv", V(1.0f / 64, 1.0f / 64)}});
    ASSERT_EQ(out.size(), kN * kN);
    for (u32 y = 0; y < kN; ++y)
        for (u32 x = 0; x < kN; ++x) {
            float mean[3] = {};
            for (u32 j = 0; j < 4; ++j)
                for (u32 i = 0; i < 4; ++i) {
                    // Output pixel (1, 2) covers source columns 4 to 7 and rows 8 to 11. Four taps
                    // can cover these sixteen texels because a bilinear sample at a corner shared
                    // by four texels returns their mean.
                    const u32 t = texels[(4 * y + j) * 64 + 4 * x + i];
                    for (u32 c = 0; c < 3; ++c) mean[c] += float(t >> (16 - 8 * c) & 255) / 255.0f / 16.0f;
                }
            // Multiplying by the luminance of the mean dims dark areas far more than bright ones:
            // a grey of 0.5 falls to 0.25, while white stays at 1.
            const float l = Luma(mean);
            const float want[3] = {mean[0] * l, mean[1] * l, mean[2] * l};
            ExpectNear(out[y * kN + x], want, "pixel " + std::to_string(x) + "," + std::to_string(y), 3);
        }
}

TEST_F(PostProcProgram, BlursSpreadALineByTheirTapWeights) {
    // A white column (or row) at 8 on black: each output is the taps' bilinear
    // samples of it, weighted 0.147914, 0.487427, 0.328026, 0.0366328.
    const float offsets[4] = {-2.24766f, -0.444672f, 1.33924f, 3.0f};
    // The weights sum to 1 within rounding, so a flat picture would keep its level.
    const float weights[4] = {0.147914f, 0.487427f, 0.328026f, 0.0366328f};
    for (bool vertical : {false, true}) {
        std::vector<u32> texels(kN * kN, 0xFF000000u);
        // The same line is written across or down, so the one-dimensional expectation below serves
        // both passes.
        for (u32 i = 0; i < kN; ++i) texels[vertical ? 8 * kN + i : i * kN + 8] = 0xFFFFFFFFu;
        const std::vector<u32> out = Draw(vertical ? POSTPROC_BLUR_V : POSTPROC_BLUR_H, {Texture(kN, kN, texels)},
                                          {{"BlurParams", V(1.0f / kN, 1.0f / kN, 0, 1.0f)}});
        ASSERT_EQ(out.size(), kN * kN);
        for (u32 i = 0; i < kN; ++i) {
            // Texel position of tap k for output i: i + offset (texel centres at integers).
            float v = 0;
            for (u32 k = 0; k < 4; ++k) {
                const float s = float(i) + offsets[k];
                const float f = std::floor(s), frac = s - f;
                // Only texel 8 is lit. For output 7 the third tap lands at 8.339, so it takes
                // 0.661 of that texel: 0.328026 * 0.661 is about 0.217, or byte 55, and the other
                // taps miss. Taps beyond the border count as black, which holds for clamped or
                // wrapped reads alike, since the line is far from both edges.
                auto at = [](float t) { return t == 8.0f ? 1.0f : 0.0f; };
                v += weights[k] * (at(f) * (1 - frac) + at(f + 1) * frac);
            }
            const float want[3] = {v, v, v};
            // Pixels along the line's own direction are equal, so one row or column through the
            // picture is enough.
            const u32 got = vertical ? out[i * kN + 3] : out[3 * kN + i];
            ExpectNear(got, want, std::string(vertical ? "vertical " : "horizontal ") + std::to_string(i));
        }
    }
}

TEST_F(PostProcProgram, MotionBlurBlendsTheZoomedSourceOverTheTarget) {
    // A horizontal ramp (texel i = 16 i): the zoom about the centre moves samples inwards.
    std::vector<u32> ramp(kN * kN);
    // The ramp lies in red alone, leaving blue free to show how much of the cleared target
    // remains. The last texel is 16 * 15 = 240, so the shift never spills into alpha.
    for (u32 y = 0; y < kN; ++y)
        for (u32 x = 0; x < kN; ++x) ramp[y * kN + x] = 0xFF000000u | (16 * x) << 16;
    // For a scale of 1.5 the constant's first two values are 0.25 and 0.5, so a coordinate u is
    // read at 0.5 * u + 0.25, which leaves the centre 0.5 where it is.
    const float amount = 0.75f, scale = 1.5f;
    const std::vector<u32> out =
        Draw(POSTPROC_MOTION_BLUR, {Texture(kN, kN, ramp)},
             {{"ScreenDimsInv", V(1.0f / kN, 1.0f / kN)},
              {"MotionBlur", V((scale - 1) * 0.5f, 1 - (scale - 1), 0, amount)}},
             false, 0xFF0000FF);
    ASSERT_EQ(out.size(), kN * kN);
    for (u32 x = 0; x < kN; ++x) {
        // Pixel 0 gives u = 0.265625 and s = 3.75, so the sampled red is 60 and the blended red
        // 45, with blue at 64. Over all pixels s runs from 3.75 to 11.25, so the border texels
        // never come into play.
        const float u = (float(x) + 0.5f) / kN * 0.5f + 0.25f;  // the coordinate after the zoom
        const float s = u * kN - 0.5f;                          // in texels
        const float red = 16.0f * s / 255.0f;                   // a ramp samples linearly
        const float want[3] = {amount * red, 0, (1 - amount) * 1.0f};
        ExpectNear(out[5 * kN + x], want, "pixel " + std::to_string(x));
    }
}

TEST_F(PostProcProgram, CompositesFollowTheirFormulas) {
    // One composite with flat inputs: b is the bloom amount, q the saturation, and amount the
    // strength of the tint.
    struct Case {
        u32 pass;
        float scene[3], blur[3];
        float b, q;
        float tint[3], amount;
    } cases[] = {
        {POSTPROC_BLOOM, {0.2f, 0.4f, 0.6f}, {0.5f, 0.25f, 0.1f}, 0.5f, 1, {1, 1, 1}, 0},
        {POSTPROC_BLOOM, {0.9f, 0.1f, 0.0f}, {0.8f, 0.8f, 0.8f}, 1.0f, 1, {1, 1, 1}, 0},
        {POSTPROC_BLOOM_ALT, {0.2f, 0.4f, 0.6f}, {0.5f, 0.25f, 0.1f}, 0.5f, 1, {1, 1, 1}, 0},
        {POSTPROC_BLOOM_ALT, {0.7f, 0.3f, 0.1f}, {0.9f, 0.2f, 0.6f}, 0.3f, 1, {1, 1, 1}, 0},
        {POSTPROC_SATURATION, {0.2f, 0.4f, 0.6f}, {0.5f, 0.25f, 0.1f}, 0.2f, 0.5f, {1, 1, 1}, 0},
        {POSTPROC_SATURATION, {0.8f, 0.2f, 0.1f}, {0.1f, 0.1f, 0.1f}, 0.1f, 1.5f, {1, 1, 1}, 0},  // q held to 1
        {POSTPROC_SATURATION, {0.8f, 0.2f, 0.1f}, {0.0f, 0.0f, 0.0f}, 0.0f, -0.5f, {1, 1, 1}, 0},  // q held to 0
        {POSTPROC_TINT, {0.2f, 0.4f, 0.6f}, {0.5f, 0.25f, 0.1f}, 0.1f, 0.7f, {1.0f, 0.5f, 0.2f}, 0.6f},
        {POSTPROC_TINT, {0.9f, 0.8f, 0.7f}, {0.0f, 0.0f, 0.0f}, 0.0f, 1.0f, {0.2f, 0.4f, 1.0f}, 1.0f},
        {POSTPROC_TINT, {0.1f, 0.1f, 0.3f}, {0.2f, 0.2f, 0.2f}, 0.3f, 1.2f, {0.9f, 0.3f, 0.1f}, 0.3f},
        {POSTPROC_DISTORTION, {0.3f, 0.6f, 0.2f}, {0.1f, 0.2f, 0.3f}, 0.2f, 0.8f, {0.5f, 1.0f, 0.5f}, 0.5f},
    };
    for (const Case& c : cases) {
        float want[3];
        float d[3], l = Luma(c.scene);
        for (u32 i = 0; i < 3; ++i) {
            // The blur counts double: with b at 0.5 it is added at its full value.
            const float bloom = 2 * c.b * c.blur[i];
            switch (c.pass) {
            case POSTPROC_BLOOM: want[i] = c.scene[i] + bloom; break;
            // A screen blend, which approaches 1 instead of running past it. With scene 0.2 and
            // bloom 0.5 it gives 1 - 0.8 * 0.5 = 0.6, where the additive pass gives 0.7.
            case POSTPROC_BLOOM_ALT: want[i] = 1 - (1 - c.scene[i]) * (1 - bloom); break;
            case POSTPROC_SATURATION: {
                // This pass holds q to the range 0 to 1, so 1.5 leaves the scene's colour alone
                // and -0.5 gives pure grey.
                const float g = Clamp01(c.q);
                want[i] = g * c.scene[i] + (1 - g) * l + bloom;
                break;
            }
            // Tint and distortion share this formula, since the distortion's amplitude is zero in
            // this test.
            default: {
                // Here q is not held to 1. With q at 1.2, the blue 0.3 of the third tint case
                // moves away from its luminance of about 0.114 and becomes about 0.337.
                d[i] = c.q * c.scene[i] + (1 - c.q) * l;
                // The squared luminance chooses between the two tint blends: dark scenes are
                // mostly multiplied by the tint and bright ones mostly screened with it. At a
                // luminance of 0.5 the screen gets a quarter of the weight.
                const float da = l * l;
                const float multiplied = d[i] * c.tint[i];
                const float screened = 1 - (1 - d[i]) * (1 - c.tint[i]);
                const float mixed = da * screened + (1 - da) * multiplied;
                want[i] = c.amount * mixed + (1 - c.amount) * d[i] + bloom;
            }
            }
        }
        const std::map<std::string, std::vector<float>> constants = {
            {"ScreenDimsInv", V(1.0f / kN, 1.0f / kN)},
            {"BloomAmount", V(c.b, c.b, c.b, c.b)},
            {"PostProcSaturation", V(c.q, c.q, c.q, c.q)},
            {"PostProcTintColor", V(c.tint[0], c.tint[1], c.tint[2], c.amount)},
            {"PostProcTintColorComp", V(1 - c.tint[0], 1 - c.tint[1], 1 - c.tint[2], c.amount)},
            {"DistortAFT", V(0, 0, 0, 0)},
        };
        // Flat textures give the same value wherever they are sampled, so only the arithmetic is
        // tested and the blur can be as small as 4 x 4. Distortion is drawn with the fine grid,
        // the others with the quad.
        const std::vector<u32> out = Draw(c.pass, {Uniform(kN, kN, Pack(c.scene)), Uniform(4, 4, Pack(c.blur))},
                                          constants, c.pass == POSTPROC_DISTORTION);
        ASSERT_EQ(out.size(), kN * kN);
        // The textures hold bytes: the expected value uses what they hold.
        ExpectNear(out[7 * kN + 9], want, "pass " + std::to_string(c.pass), 3);
        // The corner pixel also shows that the mesh reaches the edge of the target.
        ExpectNear(out[0], want, "pass " + std::to_string(c.pass) + " corner", 3);
    }
}

TEST_F(PostProcProgram, DistortionWarpsThePictureOnlyWithAnAmplitude) {
    // In a checker every neighbour differs, so even a shift of part of a texel alters the colours.
    std::vector<u32> checker(kN * kN);
    for (u32 y = 0; y < kN; ++y)
        for (u32 x = 0; x < kN; ++x) checker[y * kN + x] = (x + y) % 2 ? 0xFFFFFFFFu : 0xFF000000u;
    GpuTexture* scene = Texture(kN, kN, checker);
    GpuTexture* blur = Uniform(4, 4, 0xFF000000u);
    // No bloom, a saturation of 1 and a tint amount of 0 reduce the composite to the plain scene,
    // so any change between two draws comes from the amplitude alone.
    auto draw = [&](float amplitude) {
        return Draw(POSTPROC_DISTORTION, {scene, blur},
                    {{"ScreenDimsInv", V(1.0f / kN, 1.0f / kN)},
                     {"BloomAmount", V(0)},
                     {"PostProcSaturation", V(1, 1, 1, 1)},
                     {"PostProcTintColor", V(1, 1, 1, 0)},
                     {"PostProcTintColorComp", V(0, 0, 0, 0)},
                     {"DistortAFT", V(amplitude, 3.14159f * 8, 0.5f, 0)}},
                    true);
    };
    const std::vector<u32> still = draw(0);
    ASSERT_EQ(still.size(), kN * kN);
    // Undisplaced, the composite passes the checker through: the linear filter at
    // coordinates interpolated over the grid's cells mixes in at most a trace of
    // the neighbouring texels.
    for (u32 i = 0; i < kN * kN; ++i) {
        const float want = (checker[i] & 0xFF) / 255.0f;
        const float c[3] = {want, want, want};
        ExpectNear(still[i], c, "pixel " + std::to_string(i), 4);
    }
    const std::vector<u32> warped = draw(0.05f);
    u32 changed = 0;
    // The outer three pixels are left out, which leaves 10 x 10 pixels, of which more than ten
    // must change.
    for (u32 y = 3; y < kN - 3; ++y)
        for (u32 x = 3; x < kN - 3; ++x) changed += warped[y * kN + x] != still[y * kN + x];
    EXPECT_GT(changed, 10u);
}

// ---------------------------------------------------------------------------
// Springs and the per-frame outputs.

TEST(PostProcSpring, ACriticallyDampedStepNeverOvershoots) {
    // Each run lasts 600 frames, or ten seconds, which is five times the longest spring time. The
    // step updates value and velocity in place, so the caller carries the spring's state between
    // frames.
    for (float time : {0.1f, 0.5f, 2.0f}) {
        float value = 1, velocity = 0, previous = 1;
        for (int frame = 0; frame < 600; ++frame) {
            PostProcSpringStep(value, velocity, 0, time, 1.0f / 60);
            EXPECT_GE(value, 0.0f);
            EXPECT_LE(value, previous);
            previous = value;
        }
        EXPECT_LT(value, 1e-3f) << time;
    }
    // The starting velocity would carry the value past the target, so the step must clear it as
    // well as set the value.
    float value = 0.3f, velocity = 2;
    PostProcSpringStep(value, velocity, 0.7f, 0, 1.0f / 60);  // no time: at the target at once
    EXPECT_EQ(value, 0.7f);
    EXPECT_EQ(velocity, 0.0f);
}

// The post-processing state is shared by the whole program, so it is reset on both sides of each
// test to keep one test's environment or effect out of the next.
class PostProcState : public ::testing::Test {
protected:
    void SetUp() override { PostProcReset(); }
    void TearDown() override { PostProcReset(); }
    // Steps at 60 frames a second, so Run(60) is one second. It returns the outputs after the last
    // step only.
    PostProcOutputs Run(u32 frames) {
        for (u32 i = 0; i < frames; ++i) PostProcUpdate(1.0f / 60);
        return PostProcGetOutputs();
    }
};

TEST_F(PostProcState, FadeZeroEndsAtOnceAndFadeTwoFallsWithoutOvershoot) {
    PostProcEffectStart(0.5f);
    PostProcSetEffectBloom(1.0f);
    PostProcOutputs o = Run(60);
    EXPECT_GT(o.strength, 0.9f);
    EXPECT_LE(o.strength, 1.0f);
    EXPECT_EQ(o.channels, 1u);
    PostProcEffectFade(0);
    o = Run(1);
    EXPECT_EQ(o.strength, 0.0f);
    EXPECT_EQ(o.channels, 0u);  // faded out: the channels drop
    EXPECT_EQ(o.bloom, 0.0f);   // the environment's value
    EXPECT_EQ(o.enabled, 0u);

    // The finished fade dropped the channels, so the bloom has to be set again after the new
    // start.
    PostProcEffectStart(0.5f);
    PostProcSetEffectBloom(1.0f);
    Run(120);
    PostProcEffectFade(2.0f);
    float previous = PostProcGetOutputs().strength;
    // Fifteen seconds, well beyond the fade time of two, checked frame by frame so that a brief
    // rise would be caught too.
    for (u32 i = 0; i < 900; ++i) {
        o = Run(1);
        EXPECT_LE(o.strength, previous);
        EXPECT_GE(o.strength, 0.0f);
        previous = o.strength;
    }
    EXPECT_LT(o.strength, 1.0f / 512);
    EXPECT_EQ(o.channels, 0u);
}

TEST_F(PostProcState, TheEnvironmentDecidesWhatIsEnabled) {
    const u8 white[3] = {255, 255, 255};
    // Bit 1 of enabled stands for bloom, and bit 8 for the colour composite, which either a tint
    // amount or a saturation away from 1 turns on; both together give 9. Tiny departures count as
    // nothing: a bloom of 0.001 with a saturation of 0.99 still enables neither.
    struct Case {
        float bloom, tintAmount, saturation;
        u32 enabled;
    } cases[] = {
        {0, 0, 1.0f, 0},      {0, 0, 0.9f, 8},        {0.5f, 0, 1.0f, 1},     {0, 0.01f, 1.0f, 8},
        {0.001f, 0, 0.99f, 0}, {1.0f, 0.5f, 0.5f, 9},
    };
    for (const Case& c : cases) {
        PostProcSetEnvironment(0, c.bloom);
        PostProcSetEnvironmentColor(c.tintAmount, c.saturation, white);
        EXPECT_EQ(Run(1).enabled, c.enabled) << c.bloom << " " << c.tintAmount << " " << c.saturation;
    }
}

TEST_F(PostProcState, EffectsBlendFromTheEnvironmentByTheirStrength) {
    const u8 bgr[3] = {0, 128, 255};  // stored reversed: red 1, green 0.5, blue 0
    PostProcSetEnvironmentColor(0.25f, 1.0f, bgr);
    PostProcOutputs o = Run(1);
    EXPECT_FLOAT_EQ(o.tint[0], 1.0f);
    EXPECT_NEAR(o.tint[1], 128 / 255.0f, 1e-6);
    EXPECT_FLOAT_EQ(o.tint[2], 0.0f);
    PostProcSetEnvironment(0, 0.2f);
    PostProcEffectStart(1.0f);
    PostProcSetEffectBloom(1.0f);
    const float distortion[3] = {0.5f, 2.0f, 3.0f};
    PostProcSetEffectDistortion(distortion);
    PostProcSetEffectParams(0.6f, 1.2f);
    o = Run(1);
    // Each of the three setters marks its own channel bit; bloom's is 1.
    EXPECT_EQ(o.channels, 1u | 2u | 4u);
    // One frame into a one-second start the value has only just left the environment's 0.2. For a
    // linear blend towards 1.0, staying below 0.3 means a strength under 0.125.
    EXPECT_GT(o.bloom, 0.2f);
    EXPECT_LT(o.bloom, 0.3f);
    o = Run(600);
    EXPECT_NEAR(o.strength, 1.0f, 1e-3);
    EXPECT_NEAR(o.bloom, 1.0f, 1e-3);
    EXPECT_NEAR(o.motion[0], 0.6f, 1e-3);
    EXPECT_NEAR(o.motion[1], 1.2f, 1e-3);
    EXPECT_NEAR(o.distortion[1], 2.0f, 1e-3);
    // Only bits 1 and 4 are tested, since the environment's tint amount of 0.25 bears on bit 8.
    EXPECT_EQ(o.enabled & 5u, 5u);
    // The phase grows by the third component each second.
    const float phase = o.phase;
    o = Run(60);
    EXPECT_NEAR(o.phase - phase, 3.0f, 0.01f);
    PostProcReset();
    o = Run(1);
    EXPECT_EQ(o.channels, 0u);
    // The neutral value of these two outputs is 1, not 0.
    EXPECT_EQ(o.motion[1], 1.0f);
    EXPECT_EQ(o.saturation, 1.0f);
}

// ---------------------------------------------------------------------------
// The frame's chain on the core's device, seen through the commands it sends.

namespace {

// InitTestsTheDeviceAndMakesTheTargets shows that both bits are needed and that adding 0x80
// refuses the device again.
constexpr u32 kCapable = 0x10000 | 0x800;

// Runs the frame code against a back end that records its commands, so the tests check which
// targets are drawn and in what order, not pixels. The recorder is a member and thus exists before
// SetUp creates the device and until after TearDown frees it.
class PostProcChain : public ::testing::Test {
protected:
    void SetUp() override {
        device = GrDeviceCreate(GR_API_D3D9, 0, nullptr);
        ASSERT_NE(device, nullptr);
        GrDeviceSetDefault(device);
        Screen(64, 48);
        GrDeviceSetSetting(device, 2, 23, 64u << 20);
        GrDeviceSetModeCurrent(device, 2);
        PostProcReset();
        const u8 rgba[4] = {200, 100, 50, 255};
        material = GrMaterialCreateColor(rgba, 0, 0);
        const float rect[4] = {0, 0, 1, 1};
        scene = GrModelCreateQuad(rect, 1, 0, material);
        for (u32 kind : {GR_TRANS_PROJECTION, GR_TRANS_VIEW, GR_TRANS_MODEL}) GrTransIdentity(kind);
        GrTransMultOrthographic(GR_TRANS_PROJECTION, rect, 1);
        GrModelSetView(scene);
        GrModelSetTransform(scene, 0);
        // The transforms are shared state, so the orthographic projection is taken off again once
        // the model has its view and transform.
        GrTransIdentity(GR_TRANS_PROJECTION);
    }
    void TearDown() override {
        // Shutdown comes first, while the device still exists, and the device is freed last, after
        // the model and its material.
        PostProcShutdown();
        HandleFree(scene);
        HandleFree(material);
        HandleFree(device);
    }
    void Screen(u32 w, u32 h) {
        GrDeviceSetSetting(device, 2, 10, w);
        GrDeviceSetSetting(device, 2, 11, h);
    }
    // The capability setting has to be written before PostProcInit, which decides from it whether
    // the chain is allowed.
    void Init(u32 caps) {
        GrDeviceSetSetting(device, 2, 18, caps);
        PostProcInit();
    }
    // Renders one frame and ends it; the indices of the targets the frame drew into, in order (0 the back buffer).
    std::vector<u32> Frame(bool second = false) {
        back.Clear();
        PostProcUpdate(1.0f / 60);
        const u32 black = 0;
        PostProcRender(1, &scene, second ? 1 : 0, second ? &scene : nullptr, 1, &black);
        GrDeviceEndScene(device);
        std::vector<u32> drawn;
        // Draws that come before any target command count as going to the back buffer. A copy is
        // listed as 100 plus its target, so 103 means the back buffer was copied into target 3.
        u32 current = 0;
        for (const RecordedCommand& c : back.commands) {
            if (c.opcode == DDI_SET_RENDER_TARGET) current = TargetIndex(c.As<GrDdiSetRenderTarget>().textureId);
            if (c.opcode == DDI_COPY_BACK_BUFFER) drawn.push_back(100 + TargetIndex(c.As<GrDdiCopyBackBuffer>().textureId));
            if (c.opcode == DDI_DRAW_BATCH) drawn.push_back(current);
        }
        return drawn;
    }
    static u32 TargetIndex(u32 textureId) {
        if (textureId == 0xFFFFFFFF) return 0;
        for (u32 i = 1; i < POSTPROC_TARGETS; ++i)
            if (PostProcTarget(i) && ObjGetInnerId(HandleGetObject(PostProcTarget(i), FourCC("grtx"))) == textureId)
                return i;
        // An unknown texture gets a number that no expected list contains, so it shows up as a
        // mismatch.
        return 99;
    }
    static GrDdiSize Size(u32 index) {
        GrDdiSize size{};
        u32 levels = 0, flags = 0;
        // Asks the back end for the size, so a target that was not re-made after a resolution
        // change is noticed.
        DdiTextureGetData(ObjGetInnerId(HandleGetObject(PostProcTarget(index), FourCC("grtx"))), &size, &levels, &flags);
        return size;
    }

    RecordingBackEnd back;
    HGrDevice device = nullptr;
    HHandle material = nullptr, scene = nullptr;
};

}  // namespace

TEST_F(PostProcChain, InitTestsTheDeviceAndMakesTheTargets) {
    struct Case {
        u32 caps, memory, allowed;
    } cases[] = {{kCapable, 64u << 20, 0xFFFFFFFF}, {kCapable | 0x80, 64u << 20, 0}, {0x10000, 64u << 20, 0},
                 {0x800, 64u << 20, 0},           {kCapable, 0x1FFFFFF, 0},        {kCapable, 0x2000000, 0xFFFFFFFF}};
    // The memory limit is 0x2000000 bytes, 32 MB: exactly that much is accepted and one byte less
    // is refused. A refused device still counts as initialised, with state 1, but gets no targets.
    for (const Case& c : cases) {
        GrDeviceSetSetting(device, 2, 23, c.memory);
        Init(c.caps);
        EXPECT_EQ(PostProcGetState(), 1u);
        EXPECT_EQ(PostProcGetOutputs().allowed, c.allowed) << std::hex << c.caps << " " << c.memory;
        EXPECT_EQ(PostProcTarget(1) != nullptr, c.allowed != 0);
        PostProcShutdown();
        EXPECT_EQ(PostProcGetState(), 0u);
    }
    // The last case left the memory setting at 32 MB.
    GrDeviceSetSetting(device, 2, 23, 64u << 20);
    Init(kCapable);
    ASSERT_TRUE(PostProcTarget(3));
    EXPECT_EQ(PostProcTarget(4), nullptr);  // never wanted
    // Target 3 has the size of the screen, 64 x 48, and targets 1 and 2 a quarter of each side, 16
    // x 12.
    EXPECT_EQ(Size(3).width, 64u);
    EXPECT_EQ(Size(1).width, 16u);
    EXPECT_EQ(Size(2).height, 12u);
}

TEST_F(PostProcChain, NothingEnabledDrawsTheSceneStraightToTheBackBuffer) {
    Init(kCapable);
    PostProcSetEnvironment(0, 0);
    const u8 white[3] = {255, 255, 255};
    PostProcSetEnvironmentColor(0, 1.0f, white);
    EXPECT_EQ(Frame(), (std::vector<u32>{0}));
    EXPECT_TRUE(back.Find(DDI_COPY_BACK_BUFFER).empty());
}

TEST_F(PostProcChain, TheChainDrawsDownsampleBlursAndComposite) {
    Init(kCapable);
    const u8 white[3] = {255, 255, 255};
    // A saturation of 0.9 enables the colour composite even without bloom.
    PostProcSetEnvironmentColor(0, 0.9f, white);
    // The scene goes to target 3 and the downsample to 1. Four blur draws then alternate between 2
    // and 1, because a pass cannot read the target it is drawing to, and the blurred picture ends
    // in 1. The composite goes to the back buffer.
    EXPECT_EQ(Frame(), (std::vector<u32>{3, 1, 2, 1, 2, 1, 0}));
    EXPECT_EQ(PostProcPassModel(POSTPROC_SATURATION), PostProcPassModel(POSTPROC_BLOOM));  // one composite slot
    // With a second list: drawn on top of the composite, without post-processing.
    EXPECT_EQ(Frame(true), (std::vector<u32>{3, 1, 2, 1, 2, 1, 0, 0}));
    // Only a second list: the scene comes back through the copy pass.
    PostProcSetEnvironmentColor(0, 1.0f, white);
    // With a neutral environment there is no downsample or blur, only the scene, the copy and the
    // second list.
    EXPECT_EQ(Frame(true), (std::vector<u32>{3, 0, 0}));
    // Motion blur: the scene on the back buffer, last frame's picture over it, then the copy into target 3.
    PostProcEffectStart(0);
    PostProcSetEffectParams(0.5f, 1.1f);
    for (u32 i = 0; i < 30; ++i) PostProcUpdate(1.0f / 60);  // the channel's own spring rises
    EXPECT_EQ(Frame(), (std::vector<u32>{0, 0, 103}));
}

TEST_F(PostProcChain, TheQuarterTargetsAreRemadeAfterAResolutionChange) {
    Init(kCapable);
    PostProcSetEnvironment(0, 1.0f);
    Frame();
    EXPECT_EQ(Size(1).width, 16u);
    Screen(128, 80);
    // The frame itself notices the new size, without another PostProcInit. 128 x 80 makes the
    // quarter targets 32 x 20.
    EXPECT_EQ(Frame(), (std::vector<u32>{3, 1, 2, 1, 2, 1, 0}));
    EXPECT_EQ(Size(3).width, 128u);
    EXPECT_EQ(Size(1).width, 32u);
    EXPECT_EQ(Size(2).height, 20u);
}

TEST_F(PostProcChain, ATargetThatCannotBeBoundTurnsTheChainOffUntilTheNextInit) {
    Init(kCapable);
    PostProcSetEnvironment(0, 1.0f);
    Screen(96, 64);  // the targets are re-made and bound again before the next chain
    // A nonzero result makes the command fail. The scene must still reach the back buffer, and the
    // targets are given up.
    back.result[DDI_SET_RENDER_TARGET] = 8;
    EXPECT_EQ(Frame(), (std::vector<u32>{0}));
    EXPECT_EQ(PostProcTarget(3), nullptr);
    back.result[DDI_SET_RENDER_TARGET] = 0;
    // Binding works again here, yet the chain stays off, so a failure is not retried every frame.
    EXPECT_EQ(Frame(), (std::vector<u32>{0}));
    PostProcInit();
    EXPECT_EQ(Frame(), (std::vector<u32>{3, 1, 2, 1, 2, 1, 0}));
}

TEST_F(PostProcChain, AnUnsupportedDeviceBrightensWithTheGreyOverlay) {
    Init(0);
    // The greys fit 127.5 + 63.75 * bloom, cut at 255, with the bloom halved when alternative is
    // 1. A bloom of 1 gives 191, half of it 159, and 8 runs into the limit.
    struct Case {
        u32 alternative;
        float bloom;
        u32 grey;
    } cases[] = {{0, 1.0f, 191}, {1, 1.0f, 159}, {0, 0.5f, 159}, {0, 8.0f, 255}};
    for (const Case& c : cases) {
        PostProcSetEnvironment(c.alternative, c.bloom);
        EXPECT_EQ(Frame(), (std::vector<u32>{0}));
        ASSERT_TRUE(PostProcOverlayModel());
        // The multiplication copies the grey into all four bytes, alpha included: 191 becomes
        // 0xBFBFBFBF.
        EXPECT_EQ(GrModelFromHandle(PostProcOverlayModel())->parts[0].color, c.grey * 0x01010101u) << c.bloom;
    }
    // The overlay joins the scene's list: two models in the batch.
    const std::vector<RecordedCommand> batches = back.Find(DDI_DRAW_BATCH);
    // Frame clears the recorder each time, so this counts the last frame alone.
    ASSERT_EQ(batches.size(), 1u);
}

// ---------------------------------------------------------------------------
// Whole frames through the core's device, the Direct3D 9 back end and the
// software device, against goldens (KV_UPDATE_GOLDENS=1 remakes them).

namespace {

// Draws real pixels, so unlike the recording tests it also covers the shaders, the blending and
// the back end's handling of the targets.
class PostProcFrame : public ::testing::Test {
protected:
    static constexpr u32 kW = 64, kH = 48;
    void SetUp() override {
        GpuFaults::reset();
        HostReset();
        ScreenSet({0, 0, 1920, 1080}, {0, 0, 1920, 1040});
        device = GrDeviceCreate(GR_API_D3D9, 0, nullptr);
        ASSERT_NE(device, nullptr);
        GrDeviceSetDefault(device);
        GrDeviceSetSetting(device, 2, 10, kW);
        GrDeviceSetSetting(device, 2, 11, kH);
        GrDeviceSetModeCurrent(device, 2);
        GrDeviceApplySettings(device);
        PostProcReset();
        // A dark blue field behind a white square and an orange bar (depths
        // decide, whatever order the core draws them in).
        Quad({0, 0, 1, 1}, {20, 30, 60, 255}, 0.5f);
        Quad({0.4f, 0.35f, 0.6f, 0.65f}, {255, 255, 255, 255}, 0);
        Quad({0.1f, 0.1f, 0.3f, 0.2f}, {240, 140, 20, 255}, 0);
    }
    void TearDown() override {
        // Post-processing lets go of its resources before the device does. Models are freed before
        // the materials they use, and the binding is reset only once the device is gone. The
        // device may be null if SetUp stopped at its assertion.
        PostProcShutdown();
        for (HHandle h : models) HandleFree(h);
        for (HHandle h : materials) HandleFree(h);
        if (device) HandleFree(device);
        Dx9BindResetForTests();
        HostReset();
    }
    // The rectangle is in fractions of the screen. Both handles are kept for TearDown, and the
    // model joins the list that Frame draws.
    void Quad(std::array<float, 4> rect, std::array<u8, 4> rgba, float z) {
        HHandle m = GrMaterialCreateColor(rgba.data(), 0, 0);
        HHandle model = GrModelCreateQuad(rect.data(), 1, z, m);
        const float unit[4] = {0, 0, 1, 1};
        for (u32 kind : {GR_TRANS_PROJECTION, GR_TRANS_VIEW, GR_TRANS_MODEL}) GrTransIdentity(kind);
        GrTransMultOrthographic(GR_TRANS_PROJECTION, unit, 1);
        GrModelSetView(model);
        GrModelSetTransform(model, 0);
        GrTransIdentity(GR_TRANS_PROJECTION);
        materials.push_back(m);
        models.push_back(model);
    }
    std::vector<u32> Frame() {
        PostProcUpdate(1.0f / 60);
        const u32 black = 0xFF000000u;
        PostProcRender(u32(models.size()), models.data(), 0, nullptr, 1, &black);
        std::vector<u32> pixels(kW * kH);
        const u32 size[2] = {kW, kH};
        // The capture comes before the present, since Direct3D 9 does not promise the back
        // buffer's contents afterwards.
        GrDeviceCapture(device, A8R8G8B8, size, pixels.data());
        GrDevicePresent(device);
        return pixels;
    }

    HGrDevice device = nullptr;
    std::vector<HHandle> models, materials;
};

}  // namespace

TEST_F(PostProcFrame, ABloomFrame) {
    PostProcInit();
    ASSERT_EQ(PostProcGetOutputs().allowed, 0xFFFFFFFFu);
    PostProcSetEnvironment(0, 1.0f);
    const std::vector<u32> plain = Frame();
    host::test::ExpectGolden("postproc_bloom", plain, kW, kH);
    // The glow spreads past the white square's edge onto the blue field.
    const u32 beside = plain[24 * kW + 22] & 0xFFFFFF, far = plain[40 * kW + 60] & 0xFFFFFF;
    // The white square starts at x = 0.4 * 64 = 25.6, so column 22 is bare field a few pixels to
    // its left. Both pixels show the same blue quad, so a higher blue beside the square can come
    // only from the glow.
    EXPECT_GT(beside & 0xFF, far & 0xFF);
}

TEST_F(PostProcFrame, ATintFrame) {
    PostProcInit();
    const u8 bgr[3] = {40, 160, 255};  // red 1.0, green 0.63, blue 0.16
    PostProcSetEnvironmentColor(0.7f, 0.6f, bgr);
    // Tint and bloom are both on, so the golden also covers the glow that the tint composite adds
    // after its colour mix.
    PostProcSetEnvironment(0, 0.3f);
    host::test::ExpectGolden("postproc_tint", Frame(), kW, kH);
}
