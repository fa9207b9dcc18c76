// The run samplers of the rasteriser against the one-pixel sampler they stand in
// for: the same texel words for every address mode, filter, mip filter and level
// of detail, including coordinates and levels of detail far outside, NaN and
// levels exactly on a boundary.

#include "host/gpu/GpuRaster.h"

#include <gtest/gtest.h>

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

// Each pixel's level of detail as the plain formula gives it: the larger squared
// rate of the two screen directions, half its logarithm.
TEST(GpuSamplerTest, RunLevelsOfDetailAreEachPixelsOwn) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> any(-3.0f, 3.0f), positive(0.01f, 4.0f);
    for (int round = 0; round < 200; ++round) {
        IGpu::Plane pu{any(rng), any(rng) * 0.01f, any(rng) * 0.01f}, pv{any(rng), any(rng) * 0.01f, any(rng) * 0.01f},
            q{positive(rng), any(rng) * 0.001f, any(rng) * 0.001f};
        if (round % 10 == 0) pu.dx = pu.dy = pv.dx = pv.dy = q.dx = q.dy = 0.0f;  // no rate: below every level
        const int n = 1 + int(rng() % 64);
        float u[64], v[64], w[64], out[64];
        for (int i = 0; i < n; ++i) {
            u[i] = any(rng);
            v[i] = any(rng);
            w[i] = round % 7 == 3 && i == 2 ? NAN : positive(rng);
        }
        const float w0 = float(1 << (rng() % 9)), h0 = float(1 + rng() % 300), bias = any(rng);
        IGpu::LodRun(pu, pv, q, u, v, w, w0, h0, bias, out, n);
        for (int i = 0; i < n; ++i) {
            const float dudx = (pu.dx - u[i] * q.dx) * w[i] * w0, dudy = (pu.dy - u[i] * q.dy) * w[i] * w0;
            const float dvdx = (pv.dx - v[i] * q.dx) * w[i] * h0, dvdy = (pv.dy - v[i] * q.dy) * w[i] * h0;
            const float px = dudx * dudx + dvdx * dvdx, py = dudy * dudy + dvdy * dvdy;
            const float p = px > py ? px : py;
            const float expected = (p > 0.0f ? 0.5f * std::log2(p) : -1000.0f) + bias;
            ASSERT_EQ(std::memcmp(&out[i], &expected, 4), 0) << "round " << round << " pixel " << i << ": " << out[i]
                                                              << " against " << expected;
        }
    }
}

}  // namespace
}  // namespace host::test
