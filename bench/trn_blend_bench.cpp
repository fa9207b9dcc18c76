// The terrain's hot path for every chunk entering the window: the
// low-quality composition in the compressed domain (TrnDxtSelect and
// TrnDxtBlend at level 0, TrnDxtReduce for the mip levels) beside libsquish
// (range fit) and stb_dxt, which encode the same blended texels after a
// plain decode and blend; and the DXT5 light blocks beside stb_dxt's alpha
// block. Each encoder's mean squared error against a float blend is a counter.
#include <benchmark/benchmark.h>
#include <squish.h>
#include <stb/stb_dxt.h>

#include <cstring>
#include <random>
#include <vector>

#include "base/rtl/ByteLe.h"
#include "engine/services/MsProgress.h"
#include "terrain/TrnCreate.h"
#include "terrain/TrnData.h"
#include "terrain/TrnTexBlend.h"
#include "trnwrite/TwLayer.h"
#include "terrain/TrnTexLight.h"

namespace {

constexpr u32 kBlocks = 4096;  // one chunk's level 0 (256 x 256 texels... per layer set)

struct Layers {
    std::vector<u8> blocks[3];  // DXT3, bottom to top
};

// Random layers with the alpha shapes of transition tiles: the top two are
// partly transparent, some blocks opaque, some clear.
const Layers& Input() {
    // Built once on first call and then shared, with a fixed seed, so every compose case reads the
    // same blocks and the error counters can be compared.
    static const Layers layers = [] {
        Layers l;
        std::mt19937 rng(11);
        for (auto& b : l.blocks) b.resize(kBlocks * 16);
        for (u32 i = 0; i < kBlocks; ++i)
            for (u32 k = 0; k < 3; ++k) {
                u8* p = &l.blocks[k][i * 16];
                // Kind 0 makes an upper layer's block opaque, 1 makes it clear, and 2 and 3 give
                // random 4-bit alphas, so about half of the upper blocks need a real blend. The
                // bottom layer is opaque whatever the draw, so something always shows through a
                // clear block.
                const u32 kind = rng() % 4;
                for (u32 a = 0; a < 8; ++a)
                    p[a] = k == 0 || kind == 0 ? 0xFF : kind == 1 ? 0x00 : u8(rng());
                for (u32 c = 8; c < 16; ++c) p[c] = u8(rng());
            }
        return l;
    }();
    return layers;
}

// Expands a block's two 5:6:5 endpoints to 0..255 floats and adds the two colours between them,
// four in all whatever the endpoints' order, as DXT3 colour blocks decode.
void Palette(const u8* colour, float pal[4][3]) {
    const u16 c[2] = {LeGet16(colour), LeGet16(colour + 2)};
    for (u32 i = 0; i < 2; ++i) {
        // Scaled exactly rather than by repeating bits: 31 becomes 255, and 16 becomes 131.6 with
        // no rounding, so the reference carries no error of its own from this step.
        pal[i][0] = float(c[i] >> 11) * 255.0f / 31.0f;
        pal[i][1] = float((c[i] >> 5) & 63) * 255.0f / 63.0f;
        pal[i][2] = float(c[i] & 31) * 255.0f / 31.0f;
    }
    for (u32 k = 0; k < 3; ++k) {
        // Entry 2 lies a third of the way from the first endpoint, entry 3 two thirds: 255 and 0
        // give 170 and 85.
        pal[2][k] = (2 * pal[0][k] + pal[1][k]) / 3;
        pal[3][k] = (pal[0][k] + 2 * pal[1][k]) / 3;
    }
}

// The plain decode and float blend of one block's three layers: RGBA bytes
// for the peers and floats for the error.
void PlainBlend(u32 i, u8 rgba[64], float exact[16][3]) {
    const Layers& l = Input();
    float out[16][3] = {};
    for (u32 k = 0; k < 3; ++k) {
        const u8* b = &l.blocks[k][i * 16];
        float pal[4][3];
        Palette(b + 8, pal);
        // Two bits per texel, texel 0 in the lowest: texel 5 takes bits 10 and 11.
        const u32 bits = LeGet32(b + 12);
        for (u32 t = 0; t < 16; ++t) {
            // Four bits of alpha per texel, the even texel in the low half of its byte: texel 5 is
            // the high half of byte 2. The bottom layer's stored alpha is ignored, so the zeros
            // that out starts with never show.
            const float a = k == 0 ? 1.0f : float((b[t / 2] >> (4 * (t & 1))) & 15) / 15.0f;
            const float* c = pal[(bits >> (2 * t)) & 3];
            // Each layer goes over the result so far, so the loop must run bottom to top. Alpha 5
            // of 15 with 240 over 60 gives 80 + 40 = 120.
            for (u32 ch = 0; ch < 3; ++ch) out[t][ch] = a * c[ch] + (1 - a) * out[t][ch];
        }
    }
    for (u32 t = 0; t < 16; ++t) {
        for (u32 ch = 0; ch < 3; ++ch) {
            exact[t][ch] = out[t][ch];
            // Rounded to nearest for the encoders that take bytes. The blend is a weighted mean of
            // values in 0..255, so the cast can't wrap.
            rgba[t * 4 + ch] = u8(out[t][ch] + 0.5f);
        }
        rgba[t * 4 + 3] = 255;
    }
}

// Mean squared error over the block's 48 values (16 texels by 3 channels), in squared steps of
// 0..255: being off by 2 everywhere gives 4.
double Error(const u8* dxt1, const float exact[16][3]) {
    float pal[4][3];
    Palette(dxt1, pal);
    const u32 bits = LeGet32(dxt1 + 4);
    double e = 0;
    for (u32 t = 0; t < 16; ++t)
        for (u32 ch = 0; ch < 3; ++ch) {
            const double d = pal[(bits >> (2 * t)) & 3][ch] - exact[t][ch];
            e += d * d;
        }
    return e / 48;
}

void Ours(benchmark::State& state) {
    const Layers& l = Input();
    std::vector<u8> out(kBlocks * 8);
    for (auto _ : state) {
        for (u32 i = 0; i < kBlocks; ++i) {
            const u8* layers[3] = {&l.blocks[0][i * 16], &l.blocks[1][i * 16], &l.blocks[2][i * 16]};
            // Only this call is timed for our side: it goes from the three DXT3 blocks to one
            // 8-byte DXT1 block with no texels in between. The input is the same every pass, so
            // what the last pass leaves in out serves for the error below.
            TrnDxtSelect(layers, &out[i * 8]);
        }
        benchmark::DoNotOptimize(out.data());
    }
    double e = 0;
    for (u32 i = 0; i < kBlocks; ++i) {
        u8 rgba[64];
        float exact[16][3];
        PlainBlend(i, rgba, exact);
        e += Error(&out[i * 8], exact);
    }
    state.counters["mse"] = e / kBlocks;
    // The rate flag scales the block count by the iterations and divides by the time, and the
    // inversion makes it time per block. The value is in seconds, so the console shows it with an
    // n suffix for nanoseconds.
    state.counters["ns_per_block"] =
        benchmark::Counter(double(kBlocks), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <bool kSquish>
void Peer(benchmark::State& state) {
    std::vector<u8> out(kBlocks * 8);
    double e = 0;
    for (auto _ : state) {
        for (u32 i = 0; i < kBlocks; ++i) {
            u8 rgba[64];
            float exact[16][3];
            // Inside the timing on purpose: these encoders take texels, so the decode and the
            // blend are part of what they cost against the compressed-domain path.
            PlainBlend(i, rgba, exact);
            if (kSquish) squish::Compress(rgba, &out[i * 8], squish::kDxt1 | squish::kColourRangeFit);
            else stb_compress_dxt_block(&out[i * 8], rgba, 0, STB_DXT_NORMAL);
        }
        benchmark::DoNotOptimize(out.data());
    }
    for (u32 i = 0; i < kBlocks; ++i) {
        u8 rgba[64];
        float exact[16][3];
        // Blended again outside the timing, since the loop kept only the encoded blocks.
        PlainBlend(i, rgba, exact);
        e += Error(&out[i * 8], exact);
    }
    state.counters["mse"] = e / kBlocks;
    state.counters["ns_per_block"] =
        benchmark::Counter(double(kBlocks), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Reduce(benchmark::State& state) {
    std::vector<u8> src(kBlocks * 8), out(kBlocks / 4 * 8);
    std::mt19937 rng(3);
    for (u8& b : src) b = u8(rng());
    for (auto _ : state) {
        for (u32 i = 0; i < kBlocks / 4; ++i) {
            // Four consecutive 8-byte blocks feed one output block. The bytes are random, so it
            // doesn't matter that they aren't laid out as neighbours in a picture.
            const u8* four[4] = {&src[i * 32], &src[i * 32 + 8], &src[i * 32 + 16], &src[i * 32 + 24]};
            TrnDxtReduce(four, &out[i * 8]);
        }
        benchmark::DoNotOptimize(out.data());
    }
    // Counted per block written, 1024 a pass, not per block read.
    state.counters["ns_per_block"] = benchmark::Counter(
        double(kBlocks / 4), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <bool kStb>
void LightBlocks(benchmark::State& state) {
    std::vector<u8> values(kBlocks * 16), out(kBlocks * 16);
    std::mt19937 rng(5);
    for (u32 i = 0; i < kBlocks; ++i) {
        // Each block gets a narrow range of its own. The largest value is 199 + 55 = 254, so the
        // sum fits a byte.
        const u32 base = rng() % 200, span = rng() % 56;
        for (u32 t = 0; t < 16; ++t) values[i * 16 + t] = u8(base + rng() % (span + 1));
    }
    for (auto _ : state) {
        for (u32 i = 0; i < kBlocks; ++i) {
            // The peer writes 8 bytes, a single alpha block, at the same 16-byte stride.
            if (kStb) stb_compress_bc4_block(&out[i * 16], &values[i * 16]);
            else TrnLightBlockEncode(&values[i * 16], 0x1234, &out[i * 16]);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["ns_per_block"] =
        benchmark::Counter(double(kBlocks), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A camera flight over a writer terrain of 24 x 24 chunks: the time of the
// frames over the work units they charged (the budgets' units).
void Flight(benchmark::State& state) {
    trnwrite::Layer l;
    // 32 cells to a chunk and 96 units to a cell make a chunk 3072 units wide and the terrain
    // 73728 on each side.
    l.width = l.height = 24 * 32;
    l.heights = trnwrite::NoiseHeights(l.width, l.height, 7, 400);
    std::vector<u8> compact;
    trnwrite::WriteLayer(l, compact);
    const float rect[4] = {0, 0, 96.0f * float(l.width), 96.0f * float(l.height)};
    MsProgress progress;
    MsProgressInit(&progress, nullptr, 0);
    TArray<u8> expanded;
    // Expanded once, before the loop; each iteration imports the same expanded bytes.
    TrnBloat(rect, u32(compact.size()), compact.data(), &progress, &expanded);
    double units = 0;
    for (auto _ : state) {
        // The import and the destruction are kept out of the timing, so only the frames' updates
        // count. Every iteration starts from a fresh terrain, as a flown one would already have
        // its chunks loaded.
        state.PauseTiming();
        TrnTerrain* t = TrnImport(rect, 0, expanded.Count(), expanded.Ptr(), u"a\0", &progress);
        Vec3 cam = {5 * 3072.0f, rect[3] - 5 * 3072.0f, -900};
        state.ResumeTiming();
        for (u32 frame = 0; frame < 400; ++frame) {
            // Over 400 frames the camera moves 16000 units in x and 10000 in y, about five and
            // three chunks, and stays inside the terrain. Crossing chunks is what brings new ones
            // into the window.
            cam.x += 40;
            cam.y -= 25;
            TrnUpdate(t, cam, cam, 1);
            units += double(t->update.runBudget - t->update.runLeft);
        }
        state.PauseTiming();
        TrnDestroy(t);
        state.ResumeTiming();
    }
    state.counters["units"] = units / double(state.iterations());
    // units is already the sum over all iterations, so this uses the plain rate, where the other
    // counters give a per-pass count and let the library scale it.
    state.counters["ns_per_unit"] =
        benchmark::Counter(units, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(Flight)->Name("flight/ns_per_unit")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Ours)->Name("compose/ours");
BENCHMARK(Peer<true>)->Name("compose/squish_range_fit");
BENCHMARK(Peer<false>)->Name("compose/stb_dxt");
BENCHMARK(Reduce)->Name("reduce/ours");
BENCHMARK(LightBlocks<false>)->Name("light/ours");
BENCHMARK(LightBlocks<true>)->Name("light/stb_bc4");

}  // namespace

BENCHMARK_MAIN();
