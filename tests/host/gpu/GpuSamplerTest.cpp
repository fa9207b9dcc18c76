// The run samplers of the rasteriser against the one-pixel sampler they stand in
// for: the same texel words for every address mode, filter, mip filter and level
// of detail, including coordinates and levels of detail far outside, NaN and
// levels exactly on a boundary.

#include "host/gpu/GpuRaster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace host::test {
namespace {

using IGpu::SamplerSetup;

struct Chain {
    std::vector<std::vector<u32>> texels;
};

// A chain of levels from w x h down to 1 x 1 (at most `levels`), random texels.
void MakeChain(SamplerSetup& s, Chain& c, s32 w, s32 h, u32 levels, std::mt19937& rng) {
    c.texels.clear();
    s.levelCount = 0;
    for (u32 k = 0; k < levels; ++k) {
        c.texels.emplace_back(size_t(w) * size_t(h));
        for (u32& t : c.texels.back()) t = rng();
        s.levels[k].texels = c.texels.back().data();
        s.levels[k].width = w;
        s.levels[k].height = h;
        ++s.levelCount;
        if (w == 1 && h == 1) break;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
}

float Coordinate(std::mt19937& rng) {
    std::uniform_real_distribution<float> near(-2.5f, 3.5f);
    switch (rng() % 16) {
    case 0: return 1.0e12f;
    case 1: return -3.0e10f;
    case 2: return NAN;
    case 3: return float(rng() % 9) * 0.125f;  // texel edges and centres
    default: return near(rng);
    }
}

float Lod(std::mt19937& rng, u32 levels) {
    std::uniform_real_distribution<float> spread(-2.0f, float(levels) + 1.5f);
    switch (rng() % 12) {
    case 0: return NAN;
    case 1: return float(rng() % (levels + 1));  // on a level
    case 2: return -1000.0f;
    case 3: return 0.0f;
    default: return spread(rng);
    }
}

TEST(GpuSamplerTest, RunsSampleTheSameTexelsAsOnePixelAtATime) {
    std::mt19937 rng(122);
    const u32 addresses[] = {GpuAddress::Wrap, GpuAddress::Mirror, GpuAddress::Clamp, GpuAddress::Border,
                             GpuAddress::MirrorOnce};
    const u32 filters[] = {GpuFilter::Point, GpuFilter::Linear};
    const u32 mips[] = {GpuFilter::None, GpuFilter::Point, GpuFilter::Linear, GpuFilter::Anisotropic};
    const s32 sizes[][2] = {{16, 8}, {7, 5}, {1, 1}, {64, 64}};
    SamplerSetup s;
    Chain chain;
    int cases = 0;
    for (const auto& size : sizes)
        for (u32 au : addresses)
            for (u32 av : {GpuAddress::Wrap, au})
                for (u32 mag : filters)
                    for (u32 min : filters)
                        for (u32 mip : mips) {
                            MakeChain(s, chain, size[0], size[1], 1 + rng() % 8, rng);
                            s.addressU = au;
                            s.addressV = av;
                            s.border = 0x80402010;
                            s.magFilter = mag;
                            s.minFilter = min;
                            s.mipFilter = mip;
                            const int n = 1 + int(rng() % 64);
                            float u[64], v[64], lod[64];
                            for (int i = 0; i < n; ++i) {
                                u[i] = Coordinate(rng);
                                v[i] = Coordinate(rng);
                                lod[i] = Lod(rng, s.levelCount);
                            }
                            u32 run[64], constant[64];
                            IGpu::SampleRunLod(s, u, v, lod, run, n);
                            IGpu::SampleRunConstant(s, u, v, lod[0], constant, n);
                            for (int i = 0; i < n; ++i) {
                                ASSERT_EQ(run[i], IGpu::SampleLod(s, u[i], v[i], lod[i]))
                                    << "case " << cases << " pixel " << i << " u " << u[i] << " v " << v[i] << " lod "
                                    << lod[i];
                                ASSERT_EQ(constant[i], IGpu::SampleLod(s, u[i], v[i], lod[0]))
                                    << "case " << cases << " pixel " << i;
                            }
                            ++cases;
                        }
}

// Runs whose pixels all read the same level, or blend the same two, as a
// ground seen in perspective gives them; with one pixel on a level boundary
// (which reads its first level alone) the run mixes them again.
TEST(GpuSamplerTest, RunsWithinOneLevelOrOnePairSampleTheSameTexelsAsOnePixelAtATime) {
    std::mt19937 rng(1220);
    const u32 filters[] = {GpuFilter::Point, GpuFilter::Linear};
    const u32 mips[] = {GpuFilter::None, GpuFilter::Point, GpuFilter::Linear, GpuFilter::Anisotropic};
    const s32 sizes[][2] = {{64, 64}, {16, 8}, {7, 5}};
    std::uniform_real_distribution<float> fraction(0.05f, 0.95f);
    SamplerSetup s;
    Chain chain;
    for (const auto& size : sizes)
        for (u32 address : {GpuAddress::Wrap, GpuAddress::Clamp, GpuAddress::Mirror})
            for (u32 mag : filters)
                for (u32 min : filters)
                    for (u32 mip : mips)
                        for (int shape = 0; shape < 4; ++shape) {
                            MakeChain(s, chain, size[0], size[1], 8, rng);
                            s.addressU = s.addressV = address;
                            s.magFilter = mag;
                            s.minFilter = min;
                            s.mipFilter = mip;
                            const int n = shape == 3 ? 64 : 1 + int(rng() % 64);
                            const u32 level = rng() % s.levelCount;
                            float u[64], v[64], lod[64];
                            for (int i = 0; i < n; ++i) {
                                u[i] = Coordinate(rng);
                                v[i] = Coordinate(rng);
                                // 0: magnified; 1: past the last level; 2 and 3: between
                                // one level and the next.
                                lod[i] = shape == 0   ? -fraction(rng)
                                         : shape == 1 ? float(s.levelCount) + fraction(rng)
                                                      : float(level) + fraction(rng);
                            }
                            if (shape == 3) lod[n / 2] = float(level);
                            u32 run[64];
                            IGpu::SampleRunLod(s, u, v, lod, run, n);
                            for (int i = 0; i < n; ++i)
                                ASSERT_EQ(run[i], IGpu::SampleLod(s, u[i], v[i], lod[i]))
                                    << "shape " << shape << " pixel " << i << " lod " << lod[i];
                        }
}

// A level of detail per 2x2 quad: the larger squared texel rate of the two
// screen directions at the quad's centre, half its logarithm. Both pixels of a
// quad in a run, both rows of it, and runs split anywhere read the same level,
// so a picture does not depend on where runs or bands begin.
TEST(GpuSamplerTest, RunLevelsOfDetailAreEachQuadsOwn) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> any(-3.0f, 3.0f), positive(0.5f, 4.0f);
    for (int round = 0; round < 200; ++round) {
        IGpu::Plane pu{any(rng), any(rng) * 0.01f, any(rng) * 0.01f}, pv{any(rng), any(rng) * 0.01f, any(rng) * 0.01f},
            q{positive(rng), any(rng) * 0.0001f, any(rng) * 0.0001f};
        const bool still = round % 10 == 0;
        if (still) pu.dx = pu.dy = pv.dx = pv.dy = q.dx = q.dy = 0.0f;  // no rate: below every level
        const int n = 1 + int(rng() % 64);
        const s32 x = s32(rng() % 900), y = s32(rng() % 700);
        const double ox = double(rng() % 4096) / 256.0 + 100.0, oy = double(rng() % 4096) / 256.0 + 50.0;
        const float w0 = float(1 << (rng() % 9)), h0 = float(1 + rng() % 300), bias = any(rng);
        float out[64], other[64], split[64];
        IGpu::LodRun(pu, pv, q, x, y, ox, oy, w0, h0, bias, out, n);
        IGpu::LodRun(pu, pv, q, x, y ^ 1, ox, oy, w0, h0, bias, other, n);
        const int cut = int(rng() % u32(n));
        IGpu::LodRun(pu, pv, q, x, y, ox, oy, w0, h0, bias, split, cut);
        IGpu::LodRun(pu, pv, q, x + cut, y, ox, oy, w0, h0, bias, split + cut, n - cut);
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(std::memcmp(&out[i], &other[i], 4), 0) << "round " << round << " pixel " << i;
            ASSERT_EQ(std::memcmp(&out[i], &split[i], 4), 0) << "round " << round << " pixel " << i << " cut " << cut;
            if (i > 0 && ((x + i) & 1)) {
                ASSERT_EQ(std::memcmp(&out[i], &out[i - 1], 4), 0) << "round " << round;
            }
            // The formula in double at the quad's centre.
            const double cx = double((x + i) & ~1) + 0.5 - ox, cy = double(y & ~1) + 0.5 - oy;
            const double w = 1.0 / (q.base + q.dx * cx + q.dy * cy);
            const double u = (pu.base + pu.dx * cx + pu.dy * cy) * w, v = (pv.base + pv.dx * cx + pv.dy * cy) * w;
            const double dudx = (pu.dx - u * q.dx) * w * w0, dudy = (pu.dy - u * q.dy) * w * w0;
            const double dvdx = (pv.dx - v * q.dx) * w * h0, dvdy = (pv.dy - v * q.dy) * w * h0;
            const double p = std::max(dudx * dudx + dvdx * dvdx, dudy * dudy + dvdy * dvdy);
            if (still) {
                ASSERT_EQ(out[i], -1000.0f + bias) << "round " << round;
            } else {
                ASSERT_NEAR(out[i], 0.5 * std::log2(p) + bias, 1e-3) << "round " << round << " pixel " << i;
            }
        }
    }
}

}  // namespace
}  // namespace host::test
