// The post-processing passes. Their effect materials are written here by code
// from the computations each pass makes: every vertex program maps the unit
// quad (or grid) to the whole target, every pixel program runs within ps_1_1.

#include "graphics/d3d9/PostProc.h"

#include <cmath>
#include <cstring>

#include "base/rtl/ByteLe.h"
#include "graphics/core/GrDev.h"
#include "graphics/core/GrFvf.h"
#include "graphics/core/GrGeoset.h"
#include "graphics/material/GrMatFile.h"
#include "graphics/material/GrMaterial.h"
#include "graphics/core/GrModel.h"
#include "graphics/texture/GrTexture.h"
#include "graphics/core/GrTrans.h"
#include "graphics/d3d9/Dx9Dev.h"
#include "host/gpu/GpuTypes.h"
#include "host/gpu/ShaderWriter.h"
#include "image/ImgFmt.h"

const char* const kPostProcConstantNames[POSTPROC_CONSTANT_COUNT] = {
    "BloomAmount", "BlurParams", "DistortAFT", "MotionBlur", "Levels", "PostProcSaturation",
    "ScreenDimsInv", "PostProcTintColor", "PostProcTintColorComp", "TransferAmount",
};

namespace IPostProc {

using host::ShaderReg;
using R = host::ShaderReg;

constexpr float kPi = 3.14159265358979f;
constexpr float kSqrt2 = 1.41421356237310f;
// Luminance weights.
constexpr float kL[3] = {0.2125f, 0.7154f, 0.0721f};
// Blur taps: offsets in texels and their weights (sum 1).
constexpr float kTapOffsets[4] = {-2.24766f, -0.444672f, 1.33924f, 3.0f};
constexpr float kTapWeights[4] = {0.147914f, 0.487427f, 0.328026f, 0.0366328f};
// sin x = x (1 + u (c1 + u (c2 + ...))) with u = x * x: the Taylor terms to x^13.
constexpr float kSine[7] = {1.0f / 6227020800.0f, -1.0f / 39916800.0f, 1.0f / 362880.0f, -1.0f / 5040.0f,
                            1.0f / 120.0f, -1.0f / 6.0f, 1.0f};

// Vertex program registers: c0 the texel size of the source, c1 the pass's
// own constant, c8 and up the program's definitions.
enum : u32 { VC_TEXEL = 0, VC_OWN = 1, VC_CLIP = 8, VC_CLIP_OFFSET = 9, VC_HALF = 10, VC_MISC = 11, VC_RANGE = 12,
             VC_SINE0 = 13, VC_SINE1 = 14, VC_TAPS = 15, VC_STEPS = 16 };
// Pixel program registers: c0 "BloomAmount" (or the pass's own), c1 the saturation,
// c2 the luminance weights, c3 the tint, c4 its complement; c5 up definitions.
enum : u32 { PC_BLOOM = 0, PC_SATURATION = 1, PC_LUMA = 2, PC_TINT = 3, PC_TINT_COMP = 4, PC_QUARTER = 5 };

constexpr u32 kUsagePosition = 0;

// Sampler sets: mask of ADDRESSU 1, ADDRESSV 2, MAGFILTER 5, MINFILTER 6, MIPFILTER 7.
const std::vector<u32> kClampLinearPoint = {0xE6, 3, 3, 2, 2, 1};
const std::vector<u32> kClampPoint = {0x86, 3, 3, 1};
const std::vector<u32> kClampLinear = {0x66, 3, 3, 2, 2};
const std::vector<u32> kLinear = {0x60, 2, 2};
const std::vector<u32> kNoStates = {};

// (x, y) of the unit quad at clip position (2x - 1, 1 - 2y, 0, 1).
void ClipPosition(host::ShaderWriter& w, ShaderReg from) {
    w.mad(R::oPos().mask("xy"), from, R::c(VC_CLIP), R::c(VC_CLIP_OFFSET));
    w.mov(R::oPos().mask("zw"), R::c(VC_CLIP));
}

host::ShaderWriter VertexStart() {
    host::ShaderWriter w;
    w.def(VC_CLIP, 2, -2, 0, 1).def(VC_CLIP_OFFSET, -1, 1, 0, 0).def(VC_HALF, 0.5f, 0.125f, 0, 1);
    w.dcl(kUsagePosition, 0, R::v(0));
    return w;
}

// Texture coordinates (x, y) + scale x texel, with z 0 and w 1.
void Coord(host::ShaderWriter& w, u32 t, const char* scale) {
    w.mad(R::oT(t).mask("xy"), R::c(VC_TEXEL), R::c(VC_HALF).swz(scale), R::v(0));
    w.mov(R::oT(t).mask("zw"), R::c(VC_CLIP));
}

std::vector<u32> CopyVertex() {
    host::ShaderWriter w = VertexStart();
    ClipPosition(w, R::v(0));
    Coord(w, 0, "x");
    return w.finish();
}

std::vector<u32> CompositeVertex() {
    host::ShaderWriter w = VertexStart();
    ClipPosition(w, R::v(0));
    Coord(w, 0, "x");
    Coord(w, 1, "y");
    return w.finish();
}

std::vector<u32> MotionBlurVertex() {
    host::ShaderWriter w = VertexStart();
    ClipPosition(w, R::v(0));
    w.mad(R::r(0).mask("xy"), R::c(VC_TEXEL), R::c(VC_HALF).swz("x"), R::v(0));
    w.mad(R::oT(0).mask("xy"), R::r(0), R::c(VC_OWN).swz("y"), R::c(VC_OWN).swz("x"));
    w.mov(R::oT(0).mask("zw"), R::c(VC_CLIP));
    return w.finish();
}

// Four taps along x (horizontal) or y, shifted by k x texel x p.w.
std::vector<u32> BlurVertex(bool vertical) {
    host::ShaderWriter w = VertexStart();
    w.def(VC_TAPS, kTapOffsets[0], kTapOffsets[1], kTapOffsets[2], kTapOffsets[3]);
    ClipPosition(w, R::v(0));
    w.mad(R::r(0).mask("xy"), R::c(VC_TEXEL), R::c(VC_HALF).swz("x"), R::v(0));
    const char* along = vertical ? "y" : "x";
    const char* across = vertical ? "x" : "y";
    w.mul(R::r(1).mask("x"), R::c(VC_TEXEL).swz(along), R::c(VC_TEXEL).swz("w"));
    static const char* const taps[4] = {"x", "y", "z", "w"};
    for (u32 k = 0; k < 4; ++k) {
        w.mad(R::oT(k).mask(along), R::r(1).swz("x"), R::c(VC_TAPS).swz(taps[k]), R::r(0).swz(along));
        w.mov(R::oT(k).mask(across), R::r(0).swz(across));
        w.mov(R::oT(k).mask("zw"), R::c(VC_CLIP));
    }
    return w.finish();
}

// Four taps at (1, 1), (3, 1), (1, 3), (3, 3) texels.
std::vector<u32> DownsampleVertex() {
    host::ShaderWriter w = VertexStart();
    w.def(VC_STEPS, 1, 3, 0, 0);
    ClipPosition(w, R::v(0));
    static const char* const steps[4] = {"xxxx", "yxxx", "xyyy", "yyyy"};
    for (u32 k = 0; k < 4; ++k) {
        w.mad(R::oT(k).mask("xy"), R::c(VC_TEXEL), R::c(VC_STEPS).swz(steps[k]), R::v(0));
        w.mov(R::oT(k).mask("zw"), R::c(VC_CLIP));
    }
    return w.finish();
}

// The grid vertex displaced by a radial ripple and two diagonal waves, faded
// towards the edges; both textures are sampled where the vertex was.
std::vector<u32> DistortionVertex() {
    host::ShaderWriter w = VertexStart();
    w.def(VC_MISC, kSqrt2, 10, 0.001f, 1.0f / 3.0f);
    w.def(VC_RANGE, 1.0f / (2 * kPi), 0.5f, 2 * kPi, -kPi);
    w.def(VC_SINE0, kSine[0], kSine[1], kSine[2], kSine[3]);
    w.def(VC_SINE1, kSine[4], kSine[5], kSine[6], 0);
    const ShaderReg a = R::c(VC_OWN);  // amplitude, frequency, phase
    // r0.xy = (dx, dy); r1 = (d^2, 1 / r, r).
    w.add(R::r(0).mask("xy"), R::v(0), R::c(VC_HALF).swz("x").neg());
    w.mul(R::r(1).mask("xy"), R::r(0), R::r(0));
    w.add(R::r(1).mask("x"), R::r(1).swz("x"), R::r(1).swz("y"));
    w.rsq(R::r(1).mask("y"), R::r(1).swz("x"));
    w.mul(R::r(1).mask("z"), R::r(1).swz("x"), R::r(1).swz("y"));
    // Angles: r F + phase, sqrt2 (dx + dy) F + phase, sqrt2 (dy - dx) F + phase.
    w.mad(R::r(2).mask("x"), R::r(1).swz("z"), a.swz("y"), a.swz("z"));
    w.add(R::r(3).mask("x"), R::r(0).swz("x"), R::r(0).swz("y"));
    w.add(R::r(3).mask("y"), R::r(0).swz("y"), R::r(0).swz("x").neg());
    w.mul(R::r(3).mask("xy"), R::r(3), R::c(VC_MISC).swz("x"));
    w.mad(R::r(2).mask("yz"), R::r(3).swz("xxy"), a.swz("y"), a.swz("z"));
    // Range reduction to [-pi, pi): frc(a / 2pi + 0.5) x 2pi - pi (frc writes x and y only).
    w.mad(R::r(4).mask("xyz"), R::r(2), R::c(VC_RANGE).swz("x"), R::c(VC_RANGE).swz("y"));
    w.op(host::ShaderOp::Frc, R::r(5).mask("xy"), R::r(4));
    w.op(host::ShaderOp::Frc, R::r(6).mask("xy"), R::r(4).swz("z"));
    w.mov(R::r(5).mask("z"), R::r(6).swz("x"));
    w.mad(R::r(5).mask("xyz"), R::r(5), R::c(VC_RANGE).swz("z"), R::c(VC_RANGE).swz("w"));
    // The polynomial in u = x^2, then times x and the amplitude.
    w.mul(R::r(6).mask("xyz"), R::r(5), R::r(5));
    w.mad(R::r(7).mask("xyz"), R::r(6), R::c(VC_SINE0).swz("x"), R::c(VC_SINE0).swz("y"));
    w.mad(R::r(7).mask("xyz"), R::r(7), R::r(6), R::c(VC_SINE0).swz("z"));
    w.mad(R::r(7).mask("xyz"), R::r(7), R::r(6), R::c(VC_SINE0).swz("w"));
    w.mad(R::r(7).mask("xyz"), R::r(7), R::r(6), R::c(VC_SINE1).swz("x"));
    w.mad(R::r(7).mask("xyz"), R::r(7), R::r(6), R::c(VC_SINE1).swz("y"));
    w.mad(R::r(7).mask("xyz"), R::r(7), R::r(6), R::c(VC_SINE1).swz("z"));
    w.mul(R::r(7).mask("xyz"), R::r(7), R::r(5));
    w.mul(R::r(7).mask("xyz"), R::r(7), a.swz("x"));
    // offset = (dx, dy) / r x s1 + sqrt2 s2 (1, 1) + sqrt2 s3 (-1, 1)
    w.mul(R::r(8).mask("xy"), R::r(0), R::r(1).swz("y"));
    w.mul(R::r(8).mask("xy"), R::r(8), R::r(7).swz("x"));
    w.mul(R::r(9).mask("xy"), R::r(7).swz("yz"), R::c(VC_MISC).swz("x"));
    w.add(R::r(8).mask("xy"), R::r(8), R::r(9).swz("x"));
    w.add(R::r(8).mask("x"), R::r(8), R::r(9).swz("y").neg());
    w.add(R::r(8).mask("y"), R::r(8), R::r(9).swz("y"));
    // Edge fade e = min(10 min(x, 1 - x), 1) x min(10 min(y, 1 - y), 1), 0 below 0.001.
    w.add(R::r(10).mask("xy"), R::v(0).neg(), R::c(VC_CLIP).swz("w"));
    w.min(R::r(10).mask("xy"), R::r(10), R::v(0));
    w.mul(R::r(10).mask("xy"), R::r(10), R::c(VC_MISC).swz("y"));
    w.min(R::r(10).mask("xy"), R::r(10), R::c(VC_CLIP).swz("w"));
    w.mul(R::r(10).mask("x"), R::r(10).swz("x"), R::r(10).swz("y"));
    w.op(host::ShaderOp::Sge, R::r(10).mask("y"), R::r(10).swz("x"), R::c(VC_MISC).swz("z"));
    w.mul(R::r(10).mask("x"), R::r(10).swz("x"), R::r(10).swz("y"));
    // Displaced by offset x e / 3.
    w.mul(R::r(8).mask("xy"), R::r(8), R::r(10).swz("x"));
    w.mad(R::r(11).mask("xy"), R::r(8), R::c(VC_MISC).swz("w"), R::v(0));
    ClipPosition(w, R::r(11));
    Coord(w, 0, "x");
    Coord(w, 1, "y");
    return w.finish();
}

host::ShaderWriter PixelStart(u32 textures) {
    host::ShaderWriter w(host::ShaderVersion::Ps11);
    w.def(PC_LUMA, kL[0], kL[1], kL[2], 0);
    for (u32 t = 0; t < textures; ++t) w.tex(R::t(t));
    return w;
}

std::vector<u32> CopyPixel() {
    host::ShaderWriter w = PixelStart(1);
    w.mov(R::r(0), R::t(0));
    return w.finish();
}

// Colour from the sample, alpha from "MotionBlur".w for the blend.
std::vector<u32> MotionBlurPixel() {
    host::ShaderWriter w = PixelStart(1);
    w.mov(R::r(0).mask("rgb"), R::t(0)).coIssue().mov(R::r(0).mask("a"), R::c(0));
    return w.finish();
}

std::vector<u32> BlurPixel() {
    host::ShaderWriter w(host::ShaderVersion::Ps11);
    for (u32 k = 0; k < 4; ++k) w.def(k, kTapWeights[k], kTapWeights[k], kTapWeights[k], kTapWeights[k]);
    for (u32 t = 0; t < 4; ++t) w.tex(R::t(t));
    w.mul(R::r(0), R::t(0), R::c(0));
    for (u32 k = 1; k < 4; ++k) w.mad(R::r(0), R::t(k), R::c(k), R::r(0));
    return w.finish();
}

// The mean of four samples, times its own luminance.
std::vector<u32> DownsamplePixel() {
    host::ShaderWriter w = PixelStart(4);
    w.def(PC_QUARTER, 0.25f, 0.25f, 0.25f, 0.25f);
    w.mul(R::r(0), R::t(0), R::c(PC_QUARTER));
    for (u32 k = 1; k < 4; ++k) w.mad(R::r(0), R::t(k), R::c(PC_QUARTER), R::r(0));
    w.dp3(R::r(1), R::r(0), R::c(PC_LUMA));
    w.mul(R::r(0), R::r(0), R::r(1));
    return w.finish();
}

// r1 = 2 x bloom x blur.
void BloomTerm(host::ShaderWriter& w) {
    w.mul(R::r(1).x2(), R::t(1), R::c(PC_BLOOM));
}

std::vector<u32> BloomPixel() {
    host::ShaderWriter w = PixelStart(2);
    BloomTerm(w);
    w.add(R::r(0), R::t(0), R::r(1));
    return w.finish();
}

// 1 - (1 - scene) (1 - 2 b blur)
std::vector<u32> BloomAltPixel() {
    host::ShaderWriter w = PixelStart(2);
    BloomTerm(w);
    w.mul(R::r(0), R::t(0).mod(host::ShaderSrcMod::Complement), R::r(1).mod(host::ShaderSrcMod::Complement));
    w.mov(R::r(0), R::r(0).mod(host::ShaderSrcMod::Complement));
    return w.finish();
}

// g scene + (1 - g) luminance + 2 b blur, with g the saturation held to 0..1.
std::vector<u32> SaturationPixel() {
    host::ShaderWriter w = PixelStart(2);
    w.dp3(R::r(1), R::t(0), R::c(PC_LUMA));
    w.mov(R::r(0).sat(), R::c(PC_SATURATION));
    w.lrp(R::r(0), R::r(0), R::t(0), R::r(1));
    BloomTerm(w);
    w.add(R::r(0), R::r(0), R::r(1));
    return w.finish();
}

// Desaturated by q (not held), then bright pixels screened and dark ones
// multiplied by the tint, mixed in by the tint amount, plus the bloom.
std::vector<u32> TintPixel() {
    host::ShaderWriter w = PixelStart(2);
    // r1 = l; d.rgb = q c + (1 - q) l with d.a = l^2.
    w.dp3(R::r(1), R::t(0), R::c(PC_LUMA));
    w.lrp(R::r(0).mask("rgb"), R::c(PC_SATURATION), R::t(0), R::r(1))
        .coIssue()
        .mul(R::r(0).mask("a"), R::r(1), R::r(1));
    // multiplied = d T (into t0); (1 - d) T' (into r1), screened = 1 - r1.
    w.mul(R::t(0).mask("rgb"), R::r(0), R::c(PC_TINT));
    w.mul(R::r(1).mask("rgb"), R::r(0).mod(host::ShaderSrcMod::Complement), R::c(PC_TINT_COMP));
    // mixed = d.a screened + (1 - d.a) multiplied
    w.lrp(R::r(1).mask("rgb"), R::r(0).swz("a"), R::r(1).mod(host::ShaderSrcMod::Complement), R::t(0));
    // T.a mixed + (1 - T.a) d
    w.lrp(R::r(0).mask("rgb"), R::c(PC_TINT).swz("a"), R::r(1), R::r(0));
    BloomTerm(w);
    w.add(R::r(0).mask("rgb"), R::r(0), R::r(1));
    return w.finish();
}

struct PassShape {
    std::vector<u32> (*vertex)();
    std::vector<u32> (*pixel)();
    // {name, register} of each program's named constants.
    std::vector<std::pair<const char*, u32>> vertexConstants, pixelConstants;
    std::vector<u32> sampler0, sampler1;
    u32 textures;
};

std::vector<u32> BlurVertexH() { return BlurVertex(false); }
std::vector<u32> BlurVertexV() { return BlurVertex(true); }

const char* Name(u32 c) { return kPostProcConstantNames[c]; }

PassShape Shape(u32 pass) {
    const std::vector<std::pair<const char*, u32>> screen = {{Name(POSTPROC_C_SCREEN_DIMS_INV), VC_TEXEL}};
    const std::vector<std::pair<const char*, u32>> blur = {{Name(POSTPROC_C_BLUR_PARAMS), VC_TEXEL}};
    const std::vector<std::pair<const char*, u32>> bloom = {{Name(POSTPROC_C_BLOOM_AMOUNT), PC_BLOOM}};
    const std::vector<std::pair<const char*, u32>> tint = {{Name(POSTPROC_C_BLOOM_AMOUNT), PC_BLOOM},
                                                           {Name(POSTPROC_C_SATURATION), PC_SATURATION},
                                                           {Name(POSTPROC_C_TINT), PC_TINT},
                                                           {Name(POSTPROC_C_TINT_COMP), PC_TINT_COMP}};
    switch (pass) {
    case POSTPROC_MOTION_BLUR:
        return {MotionBlurVertex, MotionBlurPixel,
                {{Name(POSTPROC_C_SCREEN_DIMS_INV), VC_TEXEL}, {Name(POSTPROC_C_MOTION_BLUR), VC_OWN}},
                {{Name(POSTPROC_C_MOTION_BLUR), 0}}, kClampLinearPoint, {}, 1};
    case POSTPROC_BLUR_H: return {BlurVertexH, BlurPixel, blur, {}, kClampLinearPoint, {}, 1};
    case POSTPROC_BLUR_V: return {BlurVertexV, BlurPixel, blur, {}, kClampLinearPoint, {}, 1};
    case POSTPROC_COPY: return {CopyVertex, CopyPixel, screen, {}, kClampPoint, {}, 1};
    case POSTPROC_DOWNSAMPLE: return {DownsampleVertex, DownsamplePixel, screen, {}, kClampLinearPoint, {}, 1};
    case POSTPROC_BLOOM: return {CompositeVertex, BloomPixel, screen, bloom, kClampPoint, kClampLinearPoint, 2};
    case POSTPROC_BLOOM_ALT: return {CompositeVertex, BloomAltPixel, screen, bloom, kClampLinear, kClampLinear, 2};
    case POSTPROC_SATURATION: {
        auto constants = bloom;
        constants.push_back({Name(POSTPROC_C_SATURATION), PC_SATURATION});
        return {CompositeVertex, SaturationPixel, screen, constants, kClampPoint, kClampLinearPoint, 2};
    }
    case POSTPROC_TINT: return {CompositeVertex, TintPixel, screen, tint, kNoStates, kLinear, 2};
    default: {
        auto constants = screen;
        constants.push_back({Name(POSTPROC_C_DISTORT), VC_OWN});
        return {DistortionVertex, TintPixel, constants, tint, kLinear, kLinear, 2};
    }
    }
}

// 'AMAT' version 4 with 'GRMT' and 'DX9S'.
std::vector<u8> Image(u32 pass, const std::vector<u8>& effect) {
    std::vector<u8> out;
    auto put = [&](u32 v) {
        const size_t at = out.size();
        out.resize(at + 4);
        LePut32(out.data() + at, v);
    };
    put(0x54414D41);
    put(4);
    put(kChunkGrmt);
    put(24);
    const u32 textures = Shape(pass).textures;
    const u32 m = textures == 1 ? 1 : 3;
    const u8 sortCode = pass == POSTPROC_MOTION_BLUR ? 8 : 1;
    for (u8 b : {u8(0), u8(textures), u8(0), sortCode, u8(0), u8(0), u8(0), u8(0)}) out.push_back(b);
    for (u32 v : {0u, 0u, m, m}) put(v);
    out.insert(out.end(), effect.begin(), effect.end());
    return out;
}

}  // namespace IPostProc

using namespace IPostProc;

Dx9EffectDesc PostProcEffect(u32 pass) {
    const PassShape s = Shape(pass);
    Dx9EffectDesc desc;
    desc.samplerSets.push_back({0, s.sampler0});
    if (s.textures == 2) desc.samplerSets.push_back({1, s.sampler1});
    auto constants = [](const std::vector<std::pair<const char*, u32>>& list) {
        std::vector<std::pair<const char*, u32>> out;
        for (const auto& c : list) out.push_back({c.first, 1u << 16 | c.second});
        return out;
    };
    desc.programs = {{s.vertex(), constants(s.vertexConstants)}, {s.pixel(), constants(s.pixelConstants)}};
    Dx9EffectPassDesc p;
    p.pixelProgram = 1;
    p.vertexProgram = 0;
    // ps_1_1 samples texture register t<i> from sampler i: the four taps of
    // the blurs and the downsample read the one source through four samplers.
    const bool fourTaps = pass == POSTPROC_BLUR_H || pass == POSTPROC_BLUR_V || pass == POSTPROC_DOWNSAMPLE;
    if (fourTaps)
        p.samplers = {0, 0, 0, 0};
    else
        for (u32 i = 0; i < s.textures; ++i) p.samplers.push_back(i);
    if (pass == POSTPROC_MOTION_BLUR) p.renderWords = {(1u << 19) | (1u << 20) | (1u << 27), 0, 5, 6, 1};
    if (pass == POSTPROC_BLUR_H || pass == POSTPROC_BLUR_V) p.flags = 0x20;
    desc.techniques = {{"high", 0x101, 0x101, {p}}};
    return desc;
}

const std::vector<u8>& PostProcMaterialImage(u32 pass) {
    static std::vector<u8> images[POSTPROC_PASS_COUNT];
    std::vector<u8>& image = images[pass];
    if (image.empty()) image = Image(pass, Dx9EffectWrite(PostProcEffect(pass)));
    return image;
}

u32 PostProcTextureCount(u32 pass) {
    return Shape(pass).textures;
}

float PostProcProgramSine(float x) {
    // As the program: a / 2pi + 0.5, its fraction, back to [-pi, pi), then Horner in x^2.
    float f = x * (1.0f / (2 * kPi)) + 0.5f;
    f -= std::floor(f);
    const float a = f * (2 * kPi) - kPi;
    const float u = a * a;
    float p = u * kSine[0] + kSine[1];
    for (u32 i = 2; i < 7; ++i) p = p * u + kSine[i];
    return p * a;
}

// ---- render targets ----

void PostProcTargetsInit(PostProcTargets& t) {
    t.failed = 0;
    t.mask |= 0xE;
}

namespace IPostProc {
void ForgetSources();
}

void PostProcTargetsRelease(PostProcTargets& t) {
    // A handle made later may take a released one's place: no material may match it by handle.
    IPostProc::ForgetSources();
    for (HHandle& target : t.targets) {
        if (target) HandleFree(target);
        target = nullptr;
    }
    t.width = t.height = 0;
    t.mask = 0;
}

namespace IPostProc {

// Binds each existing target once; a flush that fails ends the check.
bool TargetsBind(const PostProcTargets& t) {
    bool ok = true;
    for (u32 i : {3u, 4u, 1u, 2u}) {
        if (!t.targets[i]) continue;
        if (!GrDeviceFlush(nullptr)) {
            ok = false;
            break;
        }
        GrDeviceSetRenderTarget(nullptr, t.targets[i], 0);
        if (!GrDeviceFlush(nullptr)) {
            ok = false;
            break;
        }
    }
    GrDeviceSetRenderTarget(nullptr, nullptr, 1);
    return ok;
}

}  // namespace IPostProc

bool PostProcTargetsCheck(PostProcTargets& t) {
    if (t.failed) return false;
    const u32 width = GrDeviceGetSetting(nullptr, 10), height = GrDeviceGetSetting(nullptr, 11);
    const u32 frame = GrDeviceGetFrameCount(nullptr);
    if (width == t.width && height == t.height) {
        if (frame == t.frame) return true;
        if (TargetsBind(t)) {
            t.frame = frame;
            return true;
        }
    }
    t.frame = frame;
    t.width = width;
    t.height = height;
    if (width == 0 || height == 0) return false;
    for (u32 i : {3u, 4u, 1u, 2u}) {
        if (!(t.mask >> i & 1)) continue;
        const u32 size[2] = {i >= 3 ? width : width >> 2, i >= 3 ? height : height >> 2};
        if (t.targets[i])
            GrTextureResizeTarget(t.targets[i], size, X8R8G8B8);
        else
            t.targets[i] = GrTextureCreateTargetEx(size, X8R8G8B8, 1);
    }
    if (TargetsBind(t)) {
        GrDeviceEndScene(nullptr);
        t.frame = GrDeviceGetFrameCount(nullptr);
        return true;
    }
    t.failed = 1;
    PostProcTargetsRelease(t);
    return false;
}

// ---- the pass cache ----

namespace IPostProc {

enum : u32 { SLOT_COMPOSITE, SLOT_GRID, SLOT_MOTION_BLUR, SLOT_COPY, SLOT_DOWNSAMPLE, SLOT_BLUR_H, SLOT_BLUR_V, SLOTS };

struct Slot {
    HHandle model = nullptr;
    HHandle material = nullptr;
    u32 pass = POSTPROC_PASS_COUNT;
    HHandle textures[2] = {};
};

struct Cache {
    Slot slots[SLOTS];
    HHandle quad = nullptr, grid = nullptr;
};

Cache& C() {
    static Cache c;
    return c;
}

u32 SlotOf(u32 pass) {
    switch (pass) {
    case POSTPROC_MOTION_BLUR: return SLOT_MOTION_BLUR;
    case POSTPROC_BLUR_H: return SLOT_BLUR_H;
    case POSTPROC_BLUR_V: return SLOT_BLUR_V;
    case POSTPROC_COPY: return SLOT_COPY;
    case POSTPROC_DOWNSAMPLE: return SLOT_DOWNSAMPLE;
    case POSTPROC_DISTORTION: return SLOT_GRID;
    default: return SLOT_COMPOSITE;
    }
}

HHandle Quad() {
    Cache& c = C();
    if (!c.quad) {
        const float v[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
        const u16 i[6] = {0, 1, 2, 2, 1, 3};
        c.quad = GrGeosetCreate(4, GR_FVF_POSITION, v, 6, i, 0);
    }
    return c.quad;
}

// 40 x 40 vertices, row-major; two triangles per cell.
HHandle Grid() {
    Cache& c = C();
    if (!c.grid) {
        std::vector<float> v;
        for (u32 row = 0; row < 40; ++row)
            for (u32 col = 0; col < 40; ++col)
                for (float f : {float(col) / 39.0f, float(row) / 39.0f, 0.0f}) v.push_back(f);
        std::vector<u16> idx;
        for (u32 row = 0; row < 39; ++row)
            for (u32 col = 0; col < 39; ++col) {
                const u16 d = u16(row * 40 + col);
                for (u16 k : {d, u16(d + 1), u16(d + 40), u16(d + 40), u16(d + 1), u16(d + 41)}) idx.push_back(k);
            }
        c.grid = GrGeosetCreate(40 * 40, GR_FVF_POSITION, v.data(), u32(idx.size()), idx.data(), 0);
    }
    return c.grid;
}

void ForgetSources() {
    for (Slot& s : C().slots) s.pass = POSTPROC_PASS_COUNT;
}

// Identity projection, view and model matrices for a pass model.
void IdentityTransforms(HHandle model) {
    for (u32 kind : {GR_TRANS_PROJECTION, GR_TRANS_VIEW, GR_TRANS_MODEL}) {
        GrTransPush(kind);
        GrTransIdentity(kind);
    }
    GrModelSetView(model);
    GrModelSetTransform(model, 0);
    for (u32 kind : {GR_TRANS_MODEL, GR_TRANS_VIEW, GR_TRANS_PROJECTION}) GrTransPop(kind, 1);
}

}  // namespace IPostProc

void PostProcDrawPass(u32 pass, HHandle destination, HHandle source0, HHandle source1) {
    Slot& s = C().slots[SlotOf(pass)];
    const HHandle textures[2] = {source0, source1};
    const u32 count = PostProcTextureCount(pass);
    if (!s.model || s.pass != pass || s.textures[0] != textures[0] || (count == 2 && s.textures[1] != textures[1])) {
        const std::vector<u8>& image = PostProcMaterialImage(pass);
        HHandle material = GrMaterialCreateFromData(u32(image.size()), image.data(), count, textures, 0, nullptr, 0);
        if (!s.model) {
            HHandle mesh = pass == POSTPROC_DISTORTION ? Grid() : Quad();
            s.model = GrModelCreate(1, &mesh, &material, nullptr, nullptr);
            IdentityTransforms(s.model);
        } else {
            GrModelSetMaterialAll(s.model, material);
        }
        if (s.material) HandleFree(s.material);
        s.material = material;
        s.pass = pass;
        s.textures[0] = textures[0];
        s.textures[1] = count == 2 ? textures[1] : nullptr;
    }
    GrDeviceSetRenderTarget(nullptr, destination, destination ? 0 : 1);
    GrDeviceRender(nullptr, 1, &s.model, 0);
    GrDeviceFlush(nullptr);
}

HHandle PostProcPassModel(u32 pass) {
    return C().slots[SlotOf(pass)].model;
}

void PostProcPassesRelease() {
    Cache& c = C();
    for (Slot& s : c.slots) {
        if (s.model) HandleFree(s.model);
        if (s.material) HandleFree(s.material);
        s = Slot{};
    }
    for (HHandle* h : {&c.quad, &c.grid}) {
        if (*h) HandleFree(*h);
        *h = nullptr;
    }
}

// The back end's part of a device reset: the passes draw through the core's
// render-target textures, which the texture module releases and rebuilds, so
// post-processing holds nothing of its own on the device.
void Dx9PostReleaseDefault(IDx9::DxDevice*) {}
