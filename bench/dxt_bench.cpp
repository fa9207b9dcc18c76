// DXT1 and DXT5 encoding of 1024 x 1024 images, ours beside libsquish (range,
// cluster and iterative cluster fit) and stb_dxt (normal, high quality); every
// encoder's blocks are decoded by our decoder for the PSNR counters. Decoding of
// 2048 x 2048 beside squish::DecompressImage.
#include <benchmark/benchmark.h>
#include <squish.h>
#include <stb/stb_dxt.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "image/ImgBlt.h"

namespace {

// Compares block encoders and decoders for speed, and the encoders also for quality. main
// registers one run per format, picture number and encoder; BM_Encode fetches the picture from the
// list Pictures makes on first use, times Encode and hands the last output to Quality, which
// decodes it outside the timing. BM_Decode times two decoders on the same blocks. Pixels are held
// as A8R8G8B8 words, and Rgba makes the byte order the peers read.
constexpr u32 kSide = 1024;

// The pixels lie row by row without padding. Width and height have to be multiples of 4, as the
// block loops and BlockBytes drop any remainder.
struct Picture {
    std::string name;
    u32 width, height;
    std::vector<u32> argb;  // A8R8G8B8 words
};

// Nothing is masked, so each argument must be at most 255 or it spills into the channel above.
// Argb(255, 20, 60, 200) gives 0xFF143CC8.
u32 Argb(u32 a, u32 r, u32 g, u32 b) { return a << 24 | r << 16 | g << 8 | b; }

// ImageMagick's built-in picture, when ImageMagick is installed (scripts/deps.sh).
bool LoadMagick(const char* name, Picture& out) {
    // A first command asks for the size, so that the second one's raw pixels can be read into a
    // buffer of exactly that length. Without ImageMagick the shell prints nothing to the pipe, the
    // scan finds no numbers and the result is false.
    const std::string sizeCmd = std::string("convert ") + name + ": -format '%w %h' info: 2>/dev/null";
    FILE* p = popen(sizeCmd.c_str(), "r");
    if (!p) return false;
    u32 w = 0, h = 0;
    const int got = std::fscanf(p, "%u %u", &w, &h);
    pclose(p);
    // A zero size would also make the tiling below divide by zero.
    if (got != 2 || !w || !h) return false;
    p = popen((std::string("convert ") + name + ": -depth 8 rgba:- 2>/dev/null").c_str(), "r");
    if (!p) return false;
    std::vector<u8> rgba(size_t(w) * h * 4);
    const size_t n = std::fread(rgba.data(), 1, rgba.size(), p);
    pclose(p);
    // out is assigned only after this point, so a failed load leaves the caller's picture as it
    // was.
    if (n != rgba.size()) return false;
    // Tiled up to 1024 x 1024 so every input has the same size.
    out = {std::string("magick-") + name, kSide, kSide, std::vector<u32>(kSide * kSide)};
    for (u32 y = 0; y < kSide; ++y)
        for (u32 x = 0; x < kSide; ++x) {
            // The remainder repeats the picture: with a width of 70, column 75 reads column 5.
            const u8* s = &rgba[(size_t(y % h) * w + x % w) * 4];
            out.argb[y * kSide + x] = Argb(s[3], s[0], s[1], s[2]);
        }
    return true;
}

// The order counts. The four generated pictures always take places 0 to 3, and BM_Decode relies on
// place 3; those from ImageMagick follow, and when one fails to load the later ones move up a
// place, which is why runs carry the picture's name as label.
const std::vector<Picture>& Pictures() {
    static const std::vector<Picture> pictures = [] {
        std::vector<Picture> v;
        std::mt19937 rng(7);
        Picture gradient{"gradient", kSide, kSide, std::vector<u32>(kSide * kSide)};
        Picture edges{"edges", kSide, kSide, std::vector<u32>(kSide * kSide)};
        Picture noise{"noise", kSide, kSide, std::vector<u32>(kSide * kSide)};
        Picture ramps{"alpha-ramps", kSide, kSide, std::vector<u32>(kSide * kSide)};
        for (u32 y = 0; y < kSide; ++y) {
            for (u32 x = 0; x < kSide; ++x) {
                const u32 i = y * kSide + x;
                gradient.argb[i] = Argb(255, x / 4, y / 4, (x + y) / 8);
                // Cells of 37 by 53 pixels do not line up with the 4 x 4 blocks, so many edges run
                // through the middle of a block.
                const bool in = ((x / 37) + (y / 53)) % 2;
                // Rings 24 pixels wide cycle through 0, 1, 2: a distance of 100 gives 4 and then
                // 1, so green is 120 inside a cell of the first kind.
                const u32 ring = u32(std::hypot(double(x) - 512, double(y) - 512)) / 24 % 3;
                edges.argb[i] = in ? Argb(255, 230, 40 + 80 * ring, 20) : Argb(255, 20, 60, 200 - 60 * ring);
                // The base is at most 159, and with 63 added a channel reaches 222, so no sum
                // overflows its byte.
                const u32 base = 96 + (x / 8 + y / 8) % 64;
                noise.argb[i] = Argb(255, base + rng() % 64, base + rng() % 48, base + rng() % 32);
                // The only generated picture whose alpha varies. The ramp falls from 255 to 0
                // where it wraps, which puts both ends of the range into one block.
                ramps.argb[i] = Argb((x + 3 * y) % 256, 128 + x / 8, 255 - y / 4, 64 + (x ^ y) % 64);
            }
        }
        v.push_back(std::move(gradient));
        v.push_back(std::move(edges));
        v.push_back(std::move(noise));
        v.push_back(std::move(ramps));
        for (const char* name : {"wizard", "rose", "logo"}) {
            Picture p;
            if (LoadMagick(name, p)) v.push_back(std::move(p));
        }
        return v;
    }();
    return pictures;
}

std::vector<u8> Rgba(const Picture& p) {
    std::vector<u8> out(p.argb.size() * 4);
    for (size_t i = 0; i < p.argb.size(); ++i) {
        const u32 c = p.argb[i];
        out[4 * i] = u8(c >> 16);
        out[4 * i + 1] = u8(c >> 8);
        out[4 * i + 2] = u8(c);
        out[4 * i + 3] = u8(c >> 24);
    }
    return out;
}

// For 1024 x 1024 that is 65536 blocks, 512 KiB in DXT1 and 1 MiB in DXT5.
size_t BlockBytes(GrPixelFormat f, const Picture& p) { return size_t(p.width / 4) * (p.height / 4) * (f == DXT1 ? 8 : 16); }

// Both encodes and decodes, depending on which of the two formats is a block format. The pointers
// go in one-element arrays because the call takes lists of them.
void Convert(GrPixelFormat dst, void* out, GrPixelFormat src, const void* in, u32 w, u32 h) {
    u8* d[1] = {static_cast<u8*>(out)};
    const u8* s[1] = {static_cast<const u8*>(in)};
    const ImgSize size{w, h};
    ImgBltConvert(d, nullptr, dst, nullptr, s, nullptr, src, nullptr, &size, 1, 0, nullptr);
}

// PSNR of the blocks decoded by our decoder against the picture.
void Quality(benchmark::State& state, GrPixelFormat f, const Picture& p, const std::vector<u8>& blocks) {
    std::vector<u32> back(p.argb.size());
    Convert(A8R8G8B8, back.data(), f, blocks.data(), p.width, p.height);
    double rgb = 0, alpha = 0;
    for (size_t i = 0; i < back.size(); ++i) {
        // Shifts 0, 8 and 16 cover blue, green and red; alpha is summed apart, and reported for
        // DXT5 only.
        for (u32 s = 0; s < 24; s += 8) {
            const double d = double((back[i] >> s) & 0xFF) - double((p.argb[i] >> s) & 0xFF);
            rgb += d * d;
        }
        const double a = double(back[i] >> 24) - double(p.argb[i] >> 24);
        alpha += a * a;
    }
    // A perfect match has no error to divide by and is shown as 99. A mean squared error of 4
    // gives about 42.1 dB.
    const auto psnr = [](double mse) { return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0; };
    state.counters["psnr_rgb"] = psnr(rgb / (3.0 * back.size()));
    if (f == DXT5) state.counters["psnr_alpha"] = psnr(alpha / double(back.size()));
    // Set after the loop, when the iteration count is final; the library divides by the elapsed
    // time. 100 pictures of 1024 x 1024 in 2 s show as about 52.4.
    state.counters["Mpx/s"] = benchmark::Counter(double(p.argb.size()) * double(state.iterations()) / 1e6,
                                                  benchmark::Counter::kIsRate);
}

enum Encoder { kOurs, kSquishRange, kSquishCluster, kSquishIterative, kStbNormal, kStbHigh };

// Peers block by block on this thread (squish's whole-image call may spread
// over threads, which would not compare).
void Encode(Encoder e, GrPixelFormat f, const Picture& p, const std::vector<u8>& rgba, std::vector<u8>& out) {
    if (e == kOurs) {
        Convert(f, out.data(), A8R8G8B8, p.argb.data(), p.width, p.height);
        return;
    }
    const int squishFormat = f == DXT1 ? squish::kDxt1 : squish::kDxt5;
    // Read only by the squish branch; for the stb encoders the value is computed but plays no
    // part.
    const int fit = e == kSquishRange ? squish::kColourRangeFit
                                      : (e == kSquishCluster ? squish::kColourClusterFit : squish::kColourIterativeClusterFit);
    const size_t bb = f == DXT1 ? 8 : 16;
    u8 block[64];
    size_t k = 0;
    for (u32 by = 0; by < p.height / 4; ++by) {
        for (u32 bx = 0; bx < p.width / 4; ++bx, ++k) {
            // Gathers four rows of four pixels, 16 bytes each, into one 64-byte block. For a width
            // of 1024, block column 2, block row 1 and y = 3 the row starts at byte (7 x 1024 + 8)
            // x 4 = 28704.
            for (u32 y = 0; y < 4; ++y)
                std::memcpy(block + 16 * y, &rgba[((size_t(by) * 4 + y) * p.width + bx * 4) * 4], 16);
            if (e == kStbNormal || e == kStbHigh)
                stb_compress_dxt_block(out.data() + k * bb, block, f == DXT5, e == kStbHigh ? STB_DXT_HIGHQUAL : STB_DXT_NORMAL);
            else
                squish::Compress(block, out.data() + k * bb, squishFormat | fit);
        }
    }
}

void BM_Encode(benchmark::State& state, Encoder e, GrPixelFormat f, size_t picture) {
    // Register does not know how many pictures will load, so a number past the end is reported as
    // skipped.
    if (picture >= Pictures().size()) {
        state.SkipWithError("picture not available");
        return;
    }
    const Picture& p = Pictures()[picture];
    // Made before the loop, so the peers are not charged for the change of byte order.
    const std::vector<u8> rgba = Rgba(p);
    std::vector<u8> out(BlockBytes(f, p));
    for (auto _ : state) {
        Encode(e, f, p, rgba, out);
        benchmark::DoNotOptimize(out.data());
    }
    Quality(state, f, p, out);
    state.SetLabel(p.name);
}

void BM_Decode(benchmark::State& state, bool ours, GrPixelFormat f) {
    constexpr u32 side = 2048;
    Picture p{"gradient", side, side, std::vector<u32>(side * side)};
    // Repeats the alpha-ramps picture two by two, so DXT5 blocks carry changing alpha: row 1030,
    // column 1500 reads row 6, column 476.
    for (u32 i = 0; i < side * side; ++i) p.argb[i] = Pictures()[3].argb[(i / side % kSide) * kSide + i % kSide];
    std::vector<u8> blocks(BlockBytes(f, p));
    // Our encoder makes the input for both decoders, so they work on identical blocks.
    Convert(f, blocks.data(), A8R8G8B8, p.argb.data(), side, side);
    std::vector<u32> out(side * side);
    const int squishFormat = f == DXT1 ? squish::kDxt1 : squish::kDxt5;
    for (auto _ : state) {
        // The two outputs differ in byte order, words here and RGBA bytes from squish; they are
        // timed, not compared.
        if (ours) Convert(A8R8G8B8, out.data(), f, blocks.data(), side, side);
        else squish::DecompressImage(reinterpret_cast<u8*>(out.data()), int(side), int(side), blocks.data(), squishFormat);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["Mpx/s"] = benchmark::Counter(double(side) * side * double(state.iterations()) / 1e6,
                                                  benchmark::Counter::kIsRate);
}

void Register() {
    const struct {
        Encoder e;
        const char* name;
    } encoders[] = {{kOurs, "ours"},         {kSquishRange, "squish_range"}, {kSquishCluster, "squish_cluster"},
                    {kSquishIterative, "squish_iterative"}, {kStbNormal, "stb_normal"}, {kStbHigh, "stb_high"}};
    for (GrPixelFormat f : {DXT1, DXT5}) {
        // Four generated pictures and up to three from ImageMagick. Names come out as
        // Encode/DXT1/0/ours.
        for (size_t pic = 0; pic < 7; ++pic) {
            for (const auto& enc : encoders) {
                const std::string name = std::string("Encode/") + (f == DXT1 ? "DXT1/" : "DXT5/") + std::to_string(pic) +
                                         "/" + enc.name;
                benchmark::RegisterBenchmark(name.c_str(), BM_Encode, enc.e, f, pic)->Unit(benchmark::kMillisecond)->UseRealTime();
            }
        }
    }
    for (GrPixelFormat f : {DXT1, DXT5}) {
        benchmark::RegisterBenchmark((std::string("Decode/") + (f == DXT1 ? "DXT1" : "DXT5") + "/ours").c_str(),
                                     BM_Decode, true, f)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark((std::string("Decode/") + (f == DXT1 ? "DXT1" : "DXT5") + "/squish").c_str(),
                                     BM_Decode, false, f)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The runs are registered by code, so this has to happen before RunSpecifiedBenchmarks looks
    // for them.
    Register();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
