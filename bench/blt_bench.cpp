// Conversions of 1024 x 1024 images between A8R8G8B8 and the 16- and 24-bit
// formats, and the mode-1 blend, ours beside pixman (SRC and OVER on the same
// formats) and memcpy; L8 beside memcpy only.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <random>
#include <vector>

#include "image/ImgBlt.h"

namespace {

// Times pixel conversion, blending and copying on square noise images and reports megapixels per
// second. Register pairs each case of ours with a pixman or memcpy run where there is one, and
// names them alike up to the last part so that they can be read side by side. The buffers are
// filled before the timed loops, which then do nothing but the conversion or copy itself.
constexpr u32 kSide = 1024;

struct Format {
    GrPixelFormat ours;
    pixman_format_code_t pixman;
    u32 bytes;
    const char* name;
};

// Register takes entry 4 as the A8R8G8B8 side of its conversions, so that entry must keep its
// place.
const Format kFormats[] = {{R5G6B5, PIXMAN_r5g6b5, 2, "R5G6B5"},
                           {A1R5G5B5, PIXMAN_a1r5g5b5, 2, "A1R5G5B5"},
                           {A4R4G4B4, PIXMAN_a4r4g4b4, 2, "A4R4G4B4"},
                           {R8G8B8, PIXMAN_r8g8b8, 3, "R8G8B8"},
                           {A8R8G8B8, PIXMAN_a8r8g8b8, 4, "A8R8G8B8"}};

// The seed is fixed, so runs are repeatable and both libraries get the same bytes for the same
// format. Filling the destination too touches its memory before timing starts.
std::vector<u8> Noise(size_t bytes) {
    std::mt19937 rng(3);
    std::vector<u8> v(bytes);
    for (u8& b : v) b = u8(rng());
    return v;
}

// Rows padded to 4 bytes, as pixman wants its strides.
u32 Stride(u32 bytes) { return (kSide * bytes + 3) & ~3u; }

void Pixels(benchmark::State& state) {
    // 1000 iterations make 1048.576 megapixels, which the rate flag then divides by the elapsed
    // time.
    state.counters["Mpx/s"] = benchmark::Counter(double(kSide) * kSide * double(state.iterations()) / 1e6,
                                                  benchmark::Counter::kIsRate);
}

void BM_Ours(benchmark::State& state, Format dst, Format src, ImgBltMode mode) {
    // For R8G8B8 the stride is 1024 * 3 = 3072, already a multiple of 4, and the buffer takes 3
    // MiB. The destination is not refilled between iterations, so a blend after the first works on
    // the result of the one before.
    std::vector<u8> in = Noise(size_t(Stride(src.bytes)) * kSide), out = Noise(size_t(Stride(dst.bytes)) * kSide);
    // The pointers and pitches go in as arrays of one entry, matching the count of 1 in the call.
    u8* d[1] = {out.data()};
    const u8* s[1] = {in.data()};
    const u32 dp[1] = {Stride(dst.bytes)}, sp[1] = {Stride(src.bytes)};
    const ImgSize size{kSide, kSide};
    for (auto _ : state) {
        ImgBltConvert(d, nullptr, dst.ours, dp, s, nullptr, src.ours, sp, &size, 1, mode, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    Pixels(state);
}

void BM_Pixman(benchmark::State& state, Format dst, Format src, pixman_op_t op) {
    std::vector<u8> in = Noise(size_t(Stride(src.bytes)) * kSide), out = Noise(size_t(Stride(dst.bytes)) * kSide);
    // The images use the vectors' memory without owning it, so they are released while in and out
    // are still alive.
    pixman_image_t* si = pixman_image_create_bits(src.pixman, kSide, kSide, reinterpret_cast<uint32_t*>(in.data()),
                                                  int(Stride(src.bytes)));
    pixman_image_t* di = pixman_image_create_bits(dst.pixman, kSide, kSide, reinterpret_cast<uint32_t*>(out.data()),
                                                  int(Stride(dst.bytes)));
    for (auto _ : state) {
        pixman_image_composite32(op, si, nullptr, di, 0, 0, 0, 0, 0, 0, kSide, kSide);
        benchmark::DoNotOptimize(out.data());
    }
    pixman_image_unref(si);
    pixman_image_unref(di);
    Pixels(state);
}

void BM_Memcpy(benchmark::State& state, u32 bytes) {
    std::vector<u8> in = Noise(size_t(kSide) * kSide * bytes), out(in.size());
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size());
        benchmark::DoNotOptimize(out.data());
    }
    Pixels(state);
}

void Register() {
    const Format argb = kFormats[4];
    for (const Format& f : kFormats) {
        const std::string n = f.name;
        // A8R8G8B8 to itself would be a plain copy, which has its own entries beside memcpy below.
        // The other four formats give 4 entries each, the blends 5 * 2 and the lines after the
        // loop 6: 32 in all.
        if (f.ours != A8R8G8B8) {
            benchmark::RegisterBenchmark(("ToFormat/" + n + "/ours").c_str(), BM_Ours, f, argb, 0);
            benchmark::RegisterBenchmark(("ToFormat/" + n + "/pixman").c_str(), BM_Pixman, f, argb, PIXMAN_OP_SRC);
            benchmark::RegisterBenchmark(("FromFormat/" + n + "/ours").c_str(), BM_Ours, argb, f, 0);
            benchmark::RegisterBenchmark(("FromFormat/" + n + "/pixman").c_str(), BM_Pixman, argb, f, PIXMAN_OP_SRC);
        }
        benchmark::RegisterBenchmark(("Blend/" + n + "/ours").c_str(), BM_Ours, f, argb, IMG_BLT_BLEND);
        benchmark::RegisterBenchmark(("Blend/" + n + "/pixman").c_str(), BM_Pixman, f, argb, PIXMAN_OP_OVER);
    }
    const Format l8{L8, PIXMAN_a8, 1, "L8"};
    benchmark::RegisterBenchmark("Copy/A8R8G8B8/ours", BM_Ours, argb, argb, 0);
    benchmark::RegisterBenchmark("Copy/A8R8G8B8/memcpy", BM_Memcpy, 4);
    benchmark::RegisterBenchmark("Copy/L8/ours", BM_Ours, l8, l8, 0);
    benchmark::RegisterBenchmark("Copy/L8/memcpy", BM_Memcpy, 1);
    benchmark::RegisterBenchmark("ToFormat/L8/ours", BM_Ours, l8, argb, 0);
    benchmark::RegisterBenchmark("FromFormat/L8/ours", BM_Ours, argb, l8, 0);
}

}  // namespace

int main(int argc, char** argv) {
    // The benchmarks are registered at run time, so this must come before they are run.
    Register();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
