#include "host/gpu/ShaderProgram.h"
#include "host/gpu/ShaderWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace host {
namespace {

using R = ShaderReg;
using IGpu::PixelProgram;

// Inputs every case shares.
const float kV[2][4] = {{0.2f, 0.4f, 0.6f, 0.75f}, {0.9f, 0.5f, 0.1f, 0.25f}};
const float kC[8][4] = {{0.5f, 0.5f, 0.5f, 0.5f},   {0.1f, 0.3f, 0.7f, 0.9f},   {0.25f, 0.5f, 0.75f, 1.0f},
                        {0.8f, 0.6f, 0.4f, 0.2f},   {-0.5f, 0.0f, 0.25f, -1.0f}, {2.0f, 2.0f, 2.0f, 2.0f},
                        {0.1f, 0.1f, 0.1f, 0.1f},   {NAN, INFINITY, -INFINITY, 0.5f}};
const float kT[4][4] = {{0.3f, 0.6f, 0.2f, 0.4f}, {0.5f, -0.25f, 1.5f, 0.8f}, {0.1f, 0.2f, 0.3f, 0.6f},
                        {0.7f, 0.1f, 0.4f, 0.9f}};
const float kBump[4] = {0.5f, 0.25f, -0.25f, 0.5f};

// The fake texture of every stage answers its coordinates, with an alpha that names the stage.
void EchoSample(void*, u32 stage, const float* const c[3], int n, float* const out[4]) {
    for (int i = 0; i < n; ++i) {
        out[0][i] = c[0][i];
        out[1][i] = c[1][i];
        out[2][i] = c[2][i];
        out[3][i] = 0.5f + 0.1f * float(stage);
    }
}

// One pixel's inputs, as the cases write them.
struct Pixel {
    float color[2][4];
    float coord[4][4];
    s8 project[4];
    float bumpMat[4][4];
    float lumScale[4], lumOffset[4];
};

Pixel Inputs() {
    Pixel in{};
    std::memcpy(in.color, kV, sizeof in.color);
    std::memcpy(in.coord, kT, sizeof in.coord);
    for (int s = 0; s < 4; ++s) {
        in.project[s] = -1;
        std::memcpy(in.bumpMat[s], kBump, sizeof kBump);
        in.lumScale[s] = 0.5f;
        in.lumOffset[s] = 0.25f;
    }
    return in;
}

// What the program gave one pixel.
struct Result {
    float color[4];
    bool killed;
    bool hasDepth;
    float depth;
};

// Runs the program over a run of pixels (values of pixel p at index p of each array).
using SampleProc = void (*)(void*, u32, const float* const[3], int, float* const[4]);

std::vector<Result> RunPixels(const PixelProgram& program, const float (*consts)[4], const std::vector<Pixel>& pixels,
                              SampleProc sample = &EchoSample) {
    const int n = int(pixels.size());
    std::vector<float> lanes(size_t(6 * 4 * IGpu::kPsSpan));
    auto lane = [&](int reg, int k) { return lanes.data() + size_t((reg * 4 + k) * IGpu::kPsSpan); };
    IGpu::PixelInputs in{};
    in.n = n;
    for (int k = 0; k < 4; ++k) {
        for (int c = 0; c < 2; ++c) {
            in.color[c][k] = lane(c, k);
            for (int p = 0; p < n; ++p) lane(c, k)[p] = pixels[size_t(p)].color[c][k];
        }
        for (int t = 0; t < 4; ++t) {
            in.coord[t][k] = lane(2 + t, k);
            for (int p = 0; p < n; ++p) lane(2 + t, k)[p] = pixels[size_t(p)].coord[t][k];
        }
    }
    // Stage settings are the same for the whole run: the first pixel's.
    const Pixel& first = pixels.front();
    std::memcpy(in.project, first.project, sizeof in.project);
    std::memcpy(in.bumpMat, first.bumpMat, sizeof in.bumpMat);
    std::memcpy(in.lumScale, first.lumScale, sizeof in.lumScale);
    std::memcpy(in.lumOffset, first.lumOffset, sizeof in.lumOffset);
    in.sample = sample;
    auto out = std::make_unique<IGpu::PixelResult>();
    IGpu::PixelProgramRun(program, consts, in, *out);
    std::vector<Result> results(static_cast<size_t>(n));
    for (int p = 0; p < n; ++p) {
        Result& r = results[size_t(p)];
        for (int k = 0; k < 4; ++k) r.color[k] = out->color[k][p];
        r.killed = out->killed[p];
        r.hasDepth = out->hasDepth;
        r.depth = out->depth[p];
    }
    return results;
}

float Sat(float f) {
    return f != f ? 0.0f : std::fmin(std::fmax(f, 0.0f), 1.0f);
}
float Dot3(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

struct ProgramRun {
    Result result;
    GpuStatus status;
};

ProgramRun RunProgram(u32 version, const std::function<void(ShaderWriter&)>& body, const Pixel& in) {
    ShaderWriter w(version);
    body(w);
    std::vector<u32> tokens = w.finish();
    std::unique_ptr<PixelProgram> program;
    ProgramRun run{};
    run.status = IGpu::PixelProgramDecode(tokens.data(), tokens.size(), 0, program);
    if (run.status != GpuStatus::Ok) return run;
    float consts[8][4];
    std::memcpy(consts, kC, sizeof consts);
    for (const PixelProgram::Literal& lit : program->literals) std::memcpy(consts[lit.reg], lit.v, 16);
    run.result = RunPixels(*program, consts, {in}).front();
    return run;
}

struct Case {
    const char* name;
    std::function<void(ShaderWriter&)> body;
    std::function<void(float out[4])> expected;  // r0 before the final saturation
};

const Case kCases[] = {
    {"mov", [](ShaderWriter& w) { w.mov(R::r(0), R::v(0)); },
     [](float o[4]) { std::memcpy(o, kV[0], 16); }},
    {"add", [](ShaderWriter& w) { w.add(R::r(0), R::v(0), R::c(1)); },
     [](float o[4]) { for (int i = 0; i < 4; ++i) o[i] = kV[0][i] + kC[1][i]; }},
    {"sub, negative parts saturate to 0", [](ShaderWriter& w) { w.sub(R::r(0), R::v(0), R::c(1)); },
     [](float o[4]) { for (int i = 0; i < 4; ++i) o[i] = kV[0][i] - kC[1][i]; }},
    {"mul_x2", [](ShaderWriter& w) { w.mul(R::r(0).x2(), R::v(0), R::v(1)); },
     [](float o[4]) { for (int i = 0; i < 4; ++i) o[i] = kV[0][i] * kV[1][i] * 2.0f; }},
    {"mad_d2", [](ShaderWriter& w) { w.mad(R::r(0).d2(), R::v(0), R::c(1), R::v(1)); },
     [](float o[4]) { for (int i = 0; i < 4; ++i) o[i] = (kV[0][i] * kC[1][i] + kV[1][i]) * 0.5f; }},
    {"lrp", [](ShaderWriter& w) { w.lrp(R::r(0), R::c(2), R::v(0), R::v(1)); },
     [](float o[4]) { for (int i = 0; i < 4; ++i) o[i] = kC[2][i] * kV[0][i] + (1.0f - kC[2][i]) * kV[1][i]; }},
    {"dp3 of signed-scaled sources",
     [](ShaderWriter& w) { w.dp3(R::r(0), R::v(0).mod(ShaderSrcMod::Sign), R::c(1).mod(ShaderSrcMod::Sign)); },
     [](float o[4]) {
         float a[3], b[3];
         for (int i = 0; i < 3; ++i) a[i] = 2.0f * kV[0][i] - 1.0f, b[i] = 2.0f * kC[1][i] - 1.0f;
         for (int i = 0; i < 4; ++i) o[i] = Dot3(a, b);
     }},
    {"dp4", [](ShaderWriter& w) { w.dp4(R::r(0), R::v(0), R::c(2)); },
     [](float o[4]) { for (int i = 0; i < 4; ++i) o[i] = Dot3(kV[0], kC[2]) + kV[0][3] * kC[2][3]; }},
    {"complement and bias",
     [](ShaderWriter& w) { w.add(R::r(0), R::v(0).mod(ShaderSrcMod::Complement), R::c(1).mod(ShaderSrcMod::Bias)); },
     [](float o[4]) { for (int i = 0; i < 4; ++i) o[i] = (1.0f - kV[0][i]) + (kC[1][i] - 0.5f); }},
    {"negated bias and sign",
     [](ShaderWriter& w) {
         w.add(R::r(0).d2(), R::v(1).mod(ShaderSrcMod::BiasNegate), R::c(3).mod(ShaderSrcMod::SignNegate));
     },
     [](float o[4]) { for (int i = 0; i < 4; ++i) o[i] = ((0.5f - kV[1][i]) + (1.0f - 2.0f * kC[3][i])) * 0.5f; }},
    {"alpha and blue replicated", [](ShaderWriter& w) { w.add(R::r(0), R::v(0).swz("a"), R::c(1).swz("b").neg()); },
     [](float o[4]) { for (int i = 0; i < 4; ++i) o[i] = kV[0][3] - kC[1][2]; }},
    {"write masks", [](ShaderWriter& w) { w.mov(R::r(0), R::c(2)).mov(R::r(0).mask("a"), R::v(1)); },
     [](float o[4]) { o[0] = kC[2][0], o[1] = kC[2][1], o[2] = kC[2][2], o[3] = kV[1][3]; }},
    {"co-issued pair reads the registers from before it",
     [](ShaderWriter& w) {
         w.mov(R::r(0), R::c(1)).mul(R::r(0).mask("rgb"), R::v(0), R::c(2)).coIssue().mov(R::r(0).mask("a"),
                                                                                          R::r(0).swz("b"));
     },
     [](float o[4]) {
         for (int i = 0; i < 3; ++i) o[i] = kV[0][i] * kC[2][i];
         o[3] = kC[1][2];
     }},
    {"cnd on r0.a above one half",
     [](ShaderWriter& w) { w.mov(R::r(0), R::v(0)).cnd(R::r(0), R::r(0).swz("a"), R::c(1), R::c(2)); },
     [](float o[4]) { std::memcpy(o, kC[1], 16); }},
    {"cnd on r0.a at or below one half",
     [](ShaderWriter& w) { w.mov(R::r(0), R::c(0)).cnd(R::r(0), R::r(0).swz("a"), R::c(1), R::c(2)); },
     [](float o[4]) { std::memcpy(o, kC[2], 16); }},
    {"cmp per component against 0", [](ShaderWriter& w) { w.cmp(R::r(0), R::c(4), R::v(0), R::v(1)); },
     [](float o[4]) { for (int i = 0; i < 4; ++i) o[i] = kC[4][i] >= 0.0f ? kV[0][i] : kV[1][i]; }},
    {"intermediates keep at most 8",
     [](ShaderWriter& w) { w.mul(R::r(1).x4(), R::c(5), R::c(5)).mul(R::r(0), R::r(1), R::c(6)); },
     [](float o[4]) { for (int i = 0; i < 4; ++i) o[i] = 8.0f * kC[6][i]; }},
    {"NaN counts as 0, infinities as the ends", [](ShaderWriter& w) { w.mov(R::r(0), R::c(7)); },
     [](float o[4]) { o[0] = 0.0f, o[1] = 8.0f, o[2] = -8.0f, o[3] = 0.5f; }},
    {"def replaces the constant", [](ShaderWriter& w) { w.def(1, 0.125f, 0.25f, 0.375f, 0.5f).mov(R::r(0), R::c(1)); },
     [](float o[4]) { o[0] = 0.125f, o[1] = 0.25f, o[2] = 0.375f, o[3] = 0.5f; }},
    {"temporary t registers take arithmetic",
     [](ShaderWriter& w) { w.tex(R::t(0)).mul(R::t(0), R::t(0), R::c(0)).mov(R::r(0), R::t(0)); },
     [](float o[4]) {
         for (int i = 0; i < 3; ++i) o[i] = kT[0][i] * 0.5f;
         o[3] = 0.5f * 0.5f;
     }},
    // Texture instructions; the fake texture answers its coordinates.
    {"tex", [](ShaderWriter& w) { w.tex(R::t(2)).mov(R::r(0), R::t(2)); },
     [](float o[4]) { o[0] = kT[2][0], o[1] = kT[2][1], o[2] = kT[2][2], o[3] = 0.7f; }},
    {"texcoord saturates", [](ShaderWriter& w) { w.op(ShaderOp::TexCoord, R::t(1)).mov(R::r(0), R::t(1)); },
     [](float o[4]) { o[0] = 0.5f, o[1] = 0.0f, o[2] = 1.0f, o[3] = 1.0f; }},
    {"texbem",
     [](ShaderWriter& w) { w.tex(R::t(0)).op(ShaderOp::TexBem, R::t(2), R::t(0)).mov(R::r(0), R::t(2)); },
     [](float o[4]) {
         o[0] = kT[2][0] + kBump[0] * kT[0][0] + kBump[2] * kT[0][1];
         o[1] = kT[2][1] + kBump[1] * kT[0][0] + kBump[3] * kT[0][1];
         o[2] = 0.0f;
         o[3] = 0.7f;
     }},
    {"texbeml scales colour by the luminance",
     [](ShaderWriter& w) { w.tex(R::t(0)).op(ShaderOp::TexBemL, R::t(2), R::t(0)).mov(R::r(0), R::t(2)); },
     [](float o[4]) {
         const float l = kT[0][2] * 0.5f + 0.25f;
         o[0] = (kT[2][0] + kBump[0] * kT[0][0] + kBump[2] * kT[0][1]) * l;
         o[1] = (kT[2][1] + kBump[1] * kT[0][0] + kBump[3] * kT[0][1]) * l;
         o[2] = 0.0f;
         o[3] = 0.7f;
     }},
    {"texreg2ar", [](ShaderWriter& w) { w.tex(R::t(0)).op(ShaderOp::TexReg2Ar, R::t(1), R::t(0)).mov(R::r(0), R::t(1)); },
     [](float o[4]) { o[0] = 0.5f, o[1] = kT[0][0], o[2] = 0.0f, o[3] = 0.6f; }},
    {"texreg2gb", [](ShaderWriter& w) { w.tex(R::t(0)).op(ShaderOp::TexReg2Gb, R::t(1), R::t(0)).mov(R::r(0), R::t(1)); },
     [](float o[4]) { o[0] = kT[0][1], o[1] = kT[0][2], o[2] = 0.0f, o[3] = 0.6f; }},
    {"texreg2rgb",
     [](ShaderWriter& w) { w.tex(R::t(0)).op(ShaderOp::TexReg2Rgb, R::t(1), R::t(0)).mov(R::r(0), R::t(1)); },
     [](float o[4]) { o[0] = kT[0][0], o[1] = kT[0][1], o[2] = kT[0][2], o[3] = 0.6f; }},
    {"texm3x2tex",
     [](ShaderWriter& w) {
         w.tex(R::t(0)).op(ShaderOp::TexM3x2Pad, R::t(1), R::t(0)).op(ShaderOp::TexM3x2Tex, R::t(2), R::t(0));
         w.mov(R::r(0), R::t(2));
     },
     [](float o[4]) { o[0] = Dot3(kT[1], kT[0]), o[1] = Dot3(kT[2], kT[0]), o[2] = 0.0f, o[3] = 0.7f; }},
    {"texm3x3tex",
     [](ShaderWriter& w) {
         w.tex(R::t(0)).op(ShaderOp::TexM3x3Pad, R::t(1), R::t(0)).op(ShaderOp::TexM3x3Pad, R::t(2), R::t(0));
         w.op(ShaderOp::TexM3x3Tex, R::t(3), R::t(0)).mov(R::r(0), R::t(3));
     },
     [](float o[4]) { o[0] = Dot3(kT[1], kT[0]), o[1] = Dot3(kT[2], kT[0]), o[2] = Dot3(kT[3], kT[0]), o[3] = 0.8f; }},
    {"texm3x3 gives the vector",
     [](ShaderWriter& w) {
         w.tex(R::t(0)).op(ShaderOp::TexM3x3Pad, R::t(1), R::t(0)).op(ShaderOp::TexM3x3Pad, R::t(2), R::t(0));
         w.op(ShaderOp::TexM3x3, R::t(3), R::t(0)).mov(R::r(0), R::t(3));
     },
     [](float o[4]) { o[0] = Dot3(kT[1], kT[0]), o[1] = Dot3(kT[2], kT[0]), o[2] = Dot3(kT[3], kT[0]), o[3] = 1.0f; }},
    {"texm3x3spec reflects the constant eye vector",
     [](ShaderWriter& w) {
         w.tex(R::t(0)).op(ShaderOp::TexM3x3Pad, R::t(1), R::t(0)).op(ShaderOp::TexM3x3Pad, R::t(2), R::t(0));
         w.op(ShaderOp::TexM3x3Spec, R::t(3), R::t(0), R::c(3)).mov(R::r(0), R::t(3));
     },
     [](float o[4]) {
         const float n[3] = {Dot3(kT[1], kT[0]), Dot3(kT[2], kT[0]), Dot3(kT[3], kT[0])};
         const float k = 2.0f * Dot3(n, kC[3]) / Dot3(n, n);
         for (int i = 0; i < 3; ++i) o[i] = k * n[i] - kC[3][i];
         o[3] = 0.8f;
     }},
    {"texm3x3vspec takes the eye vector from the fourth coordinates",
     [](ShaderWriter& w) {
         w.tex(R::t(0)).op(ShaderOp::TexM3x3Pad, R::t(1), R::t(0)).op(ShaderOp::TexM3x3Pad, R::t(2), R::t(0));
         w.op(ShaderOp::TexM3x3VSpec, R::t(3), R::t(0)).mov(R::r(0), R::t(3));
     },
     [](float o[4]) {
         const float n[3] = {Dot3(kT[1], kT[0]), Dot3(kT[2], kT[0]), Dot3(kT[3], kT[0])};
         const float e[3] = {kT[1][3], kT[2][3], kT[3][3]};
         const float k = 2.0f * Dot3(n, e) / Dot3(n, n);
         for (int i = 0; i < 3; ++i) o[i] = k * n[i] - e[i];
         o[3] = 0.8f;
     }},
    {"texdp3tex",
     [](ShaderWriter& w) { w.tex(R::t(0)).op(ShaderOp::TexDp3Tex, R::t(1), R::t(0)).mov(R::r(0), R::t(1)); },
     [](float o[4]) { o[0] = Dot3(kT[1], kT[0]), o[1] = 0.0f, o[2] = 0.0f, o[3] = 0.6f; }},
    {"texdp3", [](ShaderWriter& w) { w.tex(R::t(0)).op(ShaderOp::TexDp3, R::t(1), R::t(0)).mov(R::r(0), R::t(1)); },
     [](float o[4]) { for (int i = 0; i < 4; ++i) o[i] = Dot3(kT[1], kT[0]); }},
};

TEST(PixelProgram, EachInstructionModifierAndMaskComputesItsValue) {
    const Pixel in = Inputs();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ProgramRun run = RunProgram(ShaderVersion::Ps13, c.body, in);
        ASSERT_EQ(run.status, GpuStatus::Ok);
        float expected[4];
        c.expected(expected);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(run.result.color[i], Sat(expected[i]), 1e-6f) << "component " << i;
        EXPECT_FALSE(run.result.killed);
    }
}

TEST(PixelProgram, TexkillAndDepthAndProjection) {
    Pixel in = Inputs();
    // Set 1 has a negative coordinate, set 0 none.
    auto kill = [](u32 t) { return [t](ShaderWriter& w) { w.op(ShaderOp::TexKill, R::t(t)).mov(R::r(0), R::v(0)); }; };
    EXPECT_FALSE(RunProgram(ShaderVersion::Ps11, kill(0), in).result.killed);
    EXPECT_TRUE(RunProgram(ShaderVersion::Ps11, kill(1), in).result.killed);

    ProgramRun depth = RunProgram(ShaderVersion::Ps13, [](ShaderWriter& w) {
        w.tex(R::t(0)).op(ShaderOp::TexM3x2Pad, R::t(2), R::t(0)).op(ShaderOp::TexM3x2Depth, R::t(3), R::t(0));
        w.mov(R::r(0), R::v(0));
    }, in);
    ASSERT_EQ(depth.status, GpuStatus::Ok);
    EXPECT_TRUE(depth.result.hasDepth);
    EXPECT_NEAR(depth.result.depth, Dot3(kT[2], kT[0]) / Dot3(kT[3], kT[0]), 1e-6f);

    // A projected stage divides its coordinates by the named component.
    in.project[3] = 3;
    ProgramRun projected = RunProgram(ShaderVersion::Ps11, [](ShaderWriter& w) { w.tex(R::t(3)).mov(R::r(0), R::t(3)); }, in);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(projected.result.color[i], Sat(kT[3][i] / kT[3][3]), 1e-6f);
}

// Pixels of one run do not leak into each other: each gets what it gets alone.
TEST(PixelProgram, EachPixelOfARunGetsWhatItGetsAlone) {
    std::vector<Pixel> pixels;
    for (int p = 0; p < 37; ++p) {
        Pixel px = Inputs();
        const float f = 0.5f + 0.04f * float(p);
        for (auto& c : px.color)
            for (float& x : c) x *= f;
        for (int t = 0; t < 4; ++t)
            for (int k = 0; k < 4; ++k) px.coord[t][k] = kT[t][k] * f - (p % 5 == 0 && t == 1 ? 1.0f : 0.0f);
        pixels.push_back(px);
    }
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ShaderWriter w(ShaderVersion::Ps13);
        c.body(w);
        const std::vector<u32> tokens = w.finish();
        std::unique_ptr<PixelProgram> program;
        ASSERT_EQ(IGpu::PixelProgramDecode(tokens.data(), tokens.size(), 0, program), GpuStatus::Ok);
        float consts[8][4];
        std::memcpy(consts, kC, sizeof consts);
        for (const PixelProgram::Literal& lit : program->literals) std::memcpy(consts[lit.reg], lit.v, 16);
        const std::vector<Result> together = RunPixels(*program, consts, pixels);
        for (size_t p = 0; p < pixels.size(); ++p) {
            const Result alone = RunPixels(*program, consts, {pixels[p]}).front();
            for (int k = 0; k < 4; ++k) EXPECT_EQ(together[p].color[k], alone.color[k]) << "pixel " << p;
            EXPECT_EQ(together[p].killed, alone.killed) << "pixel " << p;
            EXPECT_EQ(together[p].depth, alone.depth) << "pixel " << p;
        }
    }
}

// A texture whose texels scatter with the coordinates over values a sampler
// gives and values it never does (below 0, above 1, undefined, infinite).
void ScatterSample(void*, u32 stage, const float* const c[3], int n, float* const out[4]) {
    static const float kOdd[] = {NAN, INFINITY, -INFINITY, -0.0f, 9.5f, -3.0f, 1.0f, 0.0f};
    for (int i = 0; i < n; ++i) {
        u32 h = stage * 0x9E3779B9u;
        for (int k = 0; k < 3; ++k) {
            u32 bits;
            std::memcpy(&bits, &c[k][i], 4);
            h = (h ^ bits) * 0x85EBCA6Bu;
            h ^= h >> 13;
        }
        for (int k = 0; k < 4; ++k) {
            h = (h ^ u32(k)) * 0xC2B2AE35u;
            h ^= h >> 16;
            out[k][i] = h % 8 == 0 ? kOdd[(h >> 3) % 8] : float(h % 1021) / 1020.0f;
        }
    }
}

// The programs that run as kernels draw what the interpreter draws, to the bit,
// for every pixel of a run of any length; programs that differ from them in one
// detail are not taken for them.
TEST(PixelProgram, KernelsDrawTheInterpretersPicture) {
    using Body = std::function<void(ShaderWriter&)>;
    const Body terrainHigh = [](ShaderWriter& w) {
        w.tex(R::t(0)).tex(R::t(1)).tex(R::t(2)).tex(R::t(3));
        w.lrp(R::r(1), R::t(1).swz("a"), R::t(1), R::t(0));
        w.lrp(R::r(1), R::t(2).swz("a"), R::t(2), R::r(1));
        w.mul(R::r(0), R::v(0), R::r(1));
        w.mul(R::r(1), R::v(1), R::r(1));
        w.lrp(R::r(0), R::t(3).swz("a"), R::r(1), R::r(0));
    };
    const Body terrainLow = [](ShaderWriter& w) {
        w.tex(R::t(0)).tex(R::t(1));
        w.mul(R::r(0), R::v(0), R::t(0));
        w.mul(R::t(0), R::v(1), R::t(0));
        w.lrp(R::r(0), R::t(1).swz("a"), R::t(0), R::r(0));
    };
    const Body skyLayer = [](ShaderWriter& w) {
        w.tex(R::t(0)).tex(R::t(1));
        w.mul(R::t(0), R::t(0), R::t(0).swz("a"));
        w.lrp(R::r(0), R::t(1).swz("a"), R::t(1), R::t(0));
    };
    struct KernelCase {
        const char* name;
        u32 version;
        Body body;
        bool kernel;  // one of the programs the kernels run
    };
    const KernelCase cases[] = {
        {"terrain, four layers", ShaderVersion::Ps11, terrainHigh, true},
        {"terrain, four layers, 1.3", ShaderVersion::Ps13, terrainHigh, true},
        {"terrain, two layers", ShaderVersion::Ps11, terrainLow, true},
        {"sky layer", ShaderVersion::Ps11, skyLayer, true},
        {"terrain with a constant", ShaderVersion::Ps11,
         [&](ShaderWriter& w) {
             w.def(7, 0.25f, 0.5f, 0.75f, 1.0f);
             terrainHigh(w);
         },
         true},
        {"terrain, the last blend saturated", ShaderVersion::Ps11,
         [](ShaderWriter& w) {
             w.tex(R::t(0)).tex(R::t(1)).tex(R::t(2)).tex(R::t(3));
             w.lrp(R::r(1), R::t(1).swz("a"), R::t(1), R::t(0));
             w.lrp(R::r(1), R::t(2).swz("a"), R::t(2), R::r(1));
             w.mul(R::r(0), R::v(0), R::r(1));
             w.mul(R::r(1), R::v(1), R::r(1));
             w.lrp(R::r(0).sat(), R::t(3).swz("a"), R::r(1), R::r(0));
         },
         false},
        {"terrain, light doubled", ShaderVersion::Ps11,
         [](ShaderWriter& w) {
             w.tex(R::t(0)).tex(R::t(1)).tex(R::t(2)).tex(R::t(3));
             w.lrp(R::r(1), R::t(1).swz("a"), R::t(1), R::t(0));
             w.lrp(R::r(1), R::t(2).swz("a"), R::t(2), R::r(1));
             w.mul(R::r(0).x2(), R::v(0), R::r(1));
             w.mul(R::r(1), R::v(1), R::r(1));
             w.lrp(R::r(0), R::t(3).swz("a"), R::r(1), R::r(0));
         },
         false},
        {"terrain, second layer by its blue", ShaderVersion::Ps11,
         [](ShaderWriter& w) {
             w.tex(R::t(0)).tex(R::t(1)).tex(R::t(2)).tex(R::t(3));
             w.lrp(R::r(1), R::t(1).swz("b"), R::t(1), R::t(0));
             w.lrp(R::r(1), R::t(2).swz("a"), R::t(2), R::r(1));
             w.mul(R::r(0), R::v(0), R::r(1));
             w.mul(R::r(1), R::v(1), R::r(1));
             w.lrp(R::r(0), R::t(3).swz("a"), R::r(1), R::r(0));
         },
         false},
        {"two layers, shadow colour inverted", ShaderVersion::Ps11,
         [](ShaderWriter& w) {
             w.tex(R::t(0)).tex(R::t(1));
             w.mul(R::r(0), R::v(0), R::t(0));
             w.mul(R::t(0), R::v(1).mod(ShaderSrcMod::Complement), R::t(0));
             w.lrp(R::r(0), R::t(1).swz("a"), R::t(0), R::r(0));
         },
         false},
        {"sky layer, colours swapped", ShaderVersion::Ps11,
         [](ShaderWriter& w) {
             w.tex(R::t(0)).tex(R::t(1));
             w.mul(R::t(0), R::t(0), R::t(0).swz("a"));
             w.lrp(R::r(0), R::t(1).swz("a"), R::t(0), R::t(1));
         },
         false},
        {"sky layer, the blend on colour alone", ShaderVersion::Ps11,
         [](ShaderWriter& w) {
             w.tex(R::t(0)).tex(R::t(1));
             w.mul(R::t(0), R::t(0), R::t(0).swz("a"));
             w.lrp(R::r(0).mask("rgb"), R::t(1).swz("a"), R::t(1), R::t(0));
         },
         false},
    };
    // Colours past the range a rasteriser gives too, and coordinates that
    // differ from pixel to pixel, so every texel differs.
    const float kOddColor[] = {NAN, INFINITY, -2.0f, 3.5f, -0.0f};
    std::vector<Pixel> pixels;
    for (int p = 0; p < 61; ++p) {
        Pixel px = Inputs();
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 4; ++k)
                px.color[c][k] = (p + c + k) % 9 == 0 ? kOddColor[(p + k) % 5] : float((p * 7 + c * 3 + k) % 17) / 16.0f;
        for (int t = 0; t < 4; ++t)
            for (int k = 0; k < 4; ++k) px.coord[t][k] = float(p) / 64.0f + float(t * 4 + k) * 0.37f;
        pixels.push_back(px);
    }
    float consts[8][4];
    std::memcpy(consts, kC, sizeof consts);
    for (const KernelCase& c : cases) {
        SCOPED_TRACE(c.name);
        ShaderWriter w(c.version);
        c.body(w);
        const std::vector<u32> tokens = w.finish();
        std::unique_ptr<PixelProgram> program;
        ASSERT_EQ(IGpu::PixelProgramDecode(tokens.data(), tokens.size(), 0, program), GpuStatus::Ok);
        EXPECT_EQ(program->kernel != 0, c.kernel);
        PixelProgram interpreted = *program;
        interpreted.kernel = 0;
        for (size_t n : {size_t(1), size_t(3), size_t(4), size_t(29), pixels.size()}) {
            const std::vector<Pixel> run(pixels.begin(), pixels.begin() + long(n));
            const std::vector<Result> got = RunPixels(*program, consts, run, &ScatterSample);
            const std::vector<Result> want = RunPixels(interpreted, consts, run, &ScatterSample);
            for (size_t p = 0; p < n; ++p) {
                EXPECT_EQ(std::memcmp(got[p].color, want[p].color, sizeof got[p].color), 0)
                    << "pixel " << p << " of " << n << ": " << got[p].color[0] << " " << got[p].color[1] << " "
                    << got[p].color[2] << " " << got[p].color[3] << " against " << want[p].color[0] << " "
                    << want[p].color[1] << " " << want[p].color[2] << " " << want[p].color[3];
                EXPECT_EQ(got[p].killed, want[p].killed);
                EXPECT_EQ(got[p].hasDepth, want[p].hasDepth);
            }
        }
    }
}

std::vector<u32> Tokens(u32 version, const std::function<void(ShaderWriter&)>& body) {
    ShaderWriter w(version);
    body(w);
    return w.finish();
}

TEST(PixelProgram, StreamsTheVersionCannotRunAreRefused) {
    const u32 mov = ShaderOp::Mov;
    auto plain = [](ShaderWriter& w) { w.mov(R::r(0), R::v(0)); };
    struct Bad {
        const char* name;
        std::vector<u32> tokens;
    };
    std::vector<Bad> cases = {
        {"version 1.4", Tokens(ShaderVersion::Ps14, plain)},
        {"a vertex program", Tokens(ShaderVersion::Vs11, plain)},
        {"no end token", {ShaderVersion::Ps11, mov, 0x800F0000, 0x90E40000}},
        {"operand past the end", {ShaderVersion::Ps11, mov, 0x800F0000}},
        {"r2", Tokens(ShaderVersion::Ps11, [](ShaderWriter& w) { w.mov(R::r(2), R::v(0)); })},
        {"c8", Tokens(ShaderVersion::Ps11, [](ShaderWriter& w) { w.mov(R::r(0), R::c(8)); })},
        {"t4", Tokens(ShaderVersion::Ps11, [](ShaderWriter& w) { w.tex(R::t(4)); })},
        {"v2", Tokens(ShaderVersion::Ps11, [](ShaderWriter& w) { w.mov(R::r(0), R::v(2)); })},
        {"a colour as destination", Tokens(ShaderVersion::Ps11, [](ShaderWriter& w) { w.mov(R::v(0), R::r(0)); })},
        {"relative addressing", Tokens(ShaderVersion::Ps11, [](ShaderWriter& w) { w.mov(R::r(0), R::c(1).rel()); })},
        {"cmp before 1.2", Tokens(ShaderVersion::Ps11, [](ShaderWriter& w) { w.cmp(R::r(0), R::c(0), R::v(0), R::v(1)); })},
        {"texm3x2depth before 1.3", Tokens(ShaderVersion::Ps12, [](ShaderWriter& w) {
             w.tex(R::t(0)).op(ShaderOp::TexM3x2Pad, R::t(1), R::t(0)).op(ShaderOp::TexM3x2Depth, R::t(2), R::t(0));
         })},
        {"texture instruction after arithmetic",
         Tokens(ShaderVersion::Ps11, [](ShaderWriter& w) { w.mov(R::r(0), R::v(0)).tex(R::t(0)); })},
        {"pad without its row", Tokens(ShaderVersion::Ps11, [](ShaderWriter& w) {
             w.tex(R::t(0)).op(ShaderOp::TexM3x2Pad, R::t(1), R::t(0)).mov(R::r(0), R::t(0));
         })},
        {"texm3x3tex without pads",
         Tokens(ShaderVersion::Ps11, [](ShaderWriter& w) { w.tex(R::t(0)).op(ShaderOp::TexM3x3Tex, R::t(1), R::t(0)); })},
        {"rows out of order", Tokens(ShaderVersion::Ps11, [](ShaderWriter& w) {
             w.tex(R::t(0)).op(ShaderOp::TexM3x2Pad, R::t(2), R::t(0)).op(ShaderOp::TexM3x2Tex, R::t(1), R::t(0));
         })},
        {"texture source not earlier", Tokens(ShaderVersion::Ps11, [](ShaderWriter& w) {
             w.tex(R::t(1)).op(ShaderOp::TexBem, R::t(0), R::t(1));
         })},
        {"pair writing colour twice", Tokens(ShaderVersion::Ps11, [](ShaderWriter& w) {
             w.mov(R::r(0).mask("rgb"), R::v(0)).coIssue().mov(R::r(1).mask("rgb"), R::v(1));
         })},
        {"pair without a first half",
         Tokens(ShaderVersion::Ps11, [](ShaderWriter& w) { w.coIssue().mov(R::r(0).mask("a"), R::v(0)); })},
        {"cnd on r1.a",
         Tokens(ShaderVersion::Ps11, [](ShaderWriter& w) { w.cnd(R::r(0), R::r(1).swz("a"), R::v(0), R::v(1)); })},
        {"free swizzle", Tokens(ShaderVersion::Ps11, [](ShaderWriter& w) { w.mov(R::r(0), R::v(0).swz("yxzw")); })},
        {"doubling source modifier",
         Tokens(ShaderVersion::Ps11, [](ShaderWriter& w) { w.mov(R::r(0), R::v(0).mod(ShaderSrcMod::X2)); })},
        {"shift by 3", Tokens(ShaderVersion::Ps11, [](ShaderWriter& w) { w.mov(R::r(0).shifted(3), R::v(0)); })},
        {"comment past the end", {ShaderVersion::Ps11, ShaderOp::Comment | (9u << 16), 0, ShaderVersion::End}},
        {"vertex-only opcode", Tokens(ShaderVersion::Ps11, [](ShaderWriter& w) { w.rcp(R::r(0), R::v(0)); })},
        {"phase", Tokens(ShaderVersion::Ps13, [](ShaderWriter& w) { w.op(ShaderOp::Phase, R::r(0)); })},
    };
    for (const Bad& b : cases) {
        std::unique_ptr<PixelProgram> program;
        EXPECT_EQ(IGpu::PixelProgramDecode(b.tokens.data(), b.tokens.size(), 0, program), GpuStatus::InvalidCall)
            << b.name;
        EXPECT_FALSE(program) << b.name;
    }
}

TEST(PixelProgram, WriterAndDisassemblerKnowTheModifiers) {
    std::vector<u32> tokens = Tokens(ShaderVersion::Ps11, [](ShaderWriter& w) {
        w.tex(R::t(0))
            .mul(R::r(0).mask("rgb").x2(), R::t(0), R::v(0).mod(ShaderSrcMod::Sign))
            .coIssue()
            .add(R::r(0).mask("a").sat(), R::v(1).mod(ShaderSrcMod::Complement), R::c(2).swz("b"));
    });
    const std::vector<u32> expected = {0xFFFF0101, 0x00000042, 0xB00F0000,           // tex t0
                                       0x00000005, 0x81070000, 0xB0E40000, 0x94E40000,  // mul_x2 r0.xyz, t0, v0_bx2
                                       0x40000002, 0x80180000, 0x96E40001, 0xA0AA0002,  // +add_sat r0.w, 1-v1, c2.z
                                       0x0000FFFF};
    EXPECT_EQ(tokens, expected);
    EXPECT_EQ(ShaderDisassemble(tokens.data(), tokens.size()),
              "ps_1_1\n"
              "tex t0\n"
              "mul_x2 r0.xyz, t0, v0_bx2\n"
              "+add_sat r0.w, 1-v1, c2.zzzz\n");
}

}  // namespace
}  // namespace host
