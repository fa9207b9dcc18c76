// ATEX reading and writing of a 1024 x 1024 DXT5 chain beside memcpy of its
// block data and zlib's uncompress of the same data; cubic resampling beside
// stb_image_resize (Catmull-Rom, wrapped edges).
#include <benchmark/benchmark.h>
#include <stb/stb_image_resize.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

#include "base/rtl/Heap.h"
#include "image/ImgAtex.h"
#include "image/ImgBlt.h"
#include "image/ImgScale.h"

namespace {

// BM_ResampleStbir repeats this size as the literals 1024 and 4096 (1024 pixels of 4 bytes), so a
// change here has to be made there too.
constexpr ImgSize kSize = {1024, 1024};

// A picture with flat areas, gradients and noise, so every ATEX mode has work.
std::vector<u32> Picture(ImgSize s) {
    std::vector<u32> px(size_t(s.width) * s.height);
    // The generator starts from the same seed on each call, so a given size gives the same pixels
    // in every run.
    std::mt19937 rng(1);
    for (u32 y = 0; y < s.height; ++y)
        for (u32 x = 0; x < s.width; ++x) {
            // Tiles of 64 pixels cycle through four kinds along each axis: x = 130, y = 70 gives 2
            // + 1 = 3, which is noise. A level of 64 pixels or less is one flat tile, since both
            // quotients are 0.
            const u32 area = (x / 64 + y / 64) % 4;
            u32 v = area == 0 ? 0xFF204060u
                    : area == 1 ? 0x00000000u
                    : area == 2 ? 0xFF000000u | (x & 255) << 16 | (y & 255) << 8
                                : rng();
            px[size_t(y) * s.width + x] = v;
        }
    return px;
}

// Holds the DXT5 levels that the read, write, memcpy and zlib benchmarks share. The constructor
// draws each level in A8R8G8B8, converts the whole chain in one call and then adds up the block
// bytes.
struct Chain {
    u8** levels;
    u32 count;
    u64 bytes;
    Chain() {
        count = ImgCalcLevelCount(kSize);
        levels = ImgMemCreate(DXT5, kSize, 0, nullptr);
        u8** argb = ImgMemCreate(A8R8G8B8, kSize, 0, nullptr);
        for (u32 k = 0; k < count; ++k) {
            // The clamp to 1 keeps a side from reaching 0 in a chain that is not square or runs on
            // past one pixel.
            ImgSize s = {std::max(kSize.width >> k, 1u), std::max(kSize.height >> k, 1u)};
            // Each level is drawn afresh at its own size, not scaled down from the one above, so
            // the tiles stay 64 pixels wide at every level.
            std::vector<u32> p = Picture(s);
            memcpy(argb[k], p.data(), p.size() * 4);
        }
        ImgBltConvert(levels, nullptr, DXT5, nullptr, argb, nullptr, A8R8G8B8, nullptr, &kSize,
                      count, 0, nullptr);
        MemFree(argb);
        bytes = 0;
        // Level 0 alone is 256 x 256 blocks of 16 bytes, 1,048,576 bytes. The benchmarks over the
        // chain all base their throughput on this sum, so their rates compare directly.
        for (u32 k = 0; k < count; ++k) bytes += ImgCalcLevelBytes(DXT5, kSize, k);
    }
};

Chain& TheChain() {
    static Chain c;
    return c;
}

void BM_AtexWrite(benchmark::State& state) {
    Chain& c = TheChain();
    for (auto _ : state) {
        // The array is made anew in each iteration, so growing and releasing it is part of the
        // time.
        TArray<u8> out;
        ImgAtexWrite(c.levels, DXT5, kSize, c.count, IMG_ATEX_MAGIC, out);
        benchmark::DoNotOptimize(out.Ptr());
    }
    state.SetBytesProcessed(state.iterations() * c.bytes);
}
BENCHMARK(BM_AtexWrite)->Unit(benchmark::kMillisecond);

void BM_AtexRead(benchmark::State& state) {
    Chain& c = TheChain();
    TArray<u8> file;
    // The file is encoded once before the loop, which leaves only decoding in the time.
    ImgAtexWrite(c.levels, DXT5, kSize, c.count, IMG_ATEX_MAGIC, file);
    u8** out = ImgMemCreate(DXT5, kSize, 0, nullptr);
    for (auto _ : state) {
        ImgAtexRead(file.Ptr(), file.Count(), DXT5, kSize, c.count, out, nullptr);
        benchmark::DoNotOptimize(out[0]);
    }
    // Compare with packed_bytes of BM_ZlibUncompress, the size of the same blocks after zlib.
    state.counters["file_bytes"] = file.Count();
    state.SetBytesProcessed(state.iterations() * c.bytes);
    MemFree(out);
}
BENCHMARK(BM_AtexRead)->Unit(benchmark::kMillisecond);

void BM_MemcpyBlocks(benchmark::State& state) {
    Chain& c = TheChain();
    std::vector<u8> dst(c.bytes);
    for (auto _ : state) {
        u64 at = 0;
        for (u32 k = 0; k < c.count; ++k) {
            const u64 n = ImgCalcLevelBytes(DXT5, kSize, k);
            memcpy(dst.data() + at, c.levels[k], n);
            // The levels are laid end to end, so the offset after the last one equals c.bytes, the
            // size of dst.
            at += n;
        }
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(state.iterations() * c.bytes);
}
BENCHMARK(BM_MemcpyBlocks)->Unit(benchmark::kMillisecond);

void BM_ZlibUncompress(benchmark::State& state) {
    Chain& c = TheChain();
    std::vector<u8> raw(c.bytes);
    u64 at = 0;
    for (u32 k = 0; k < c.count; ++k) {
        const u64 n = ImgCalcLevelBytes(DXT5, kSize, k);
        memcpy(raw.data() + at, c.levels[k], n);
        at += n;
    }
    // compressBound gives the largest size the output can need. compress then overwrites
    // packedSize with the real length, which uncompress needs as its input size.
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::vector<u8> packed(packedSize);
    compress(packed.data(), &packedSize, raw.data(), uLong(raw.size()));
    std::vector<u8> out(raw.size());
    for (auto _ : state) {
        // uncompress takes n as the room in out and writes back the length produced, so it is set
        // again for each pass.
        uLongf n = uLongf(out.size());
        uncompress(out.data(), &n, packed.data(), packedSize);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["packed_bytes"] = double(packedSize);
    state.SetBytesProcessed(state.iterations() * c.bytes);
}
BENCHMARK(BM_ZlibUncompress)->Unit(benchmark::kMillisecond);

const std::vector<u32>& Source() {
    static std::vector<u32> p = Picture(kSize);
    return p;
}

void BM_ResampleOurs(benchmark::State& state) {
    const u32 to = u32(state.range(0));
    std::vector<u32> dst(size_t(to) * to);
    for (auto _ : state) {
        ImgScaleResample(dst.data(), {to, to}, Source().data(), kSize, 0.5f);
        benchmark::DoNotOptimize(dst.data());
    }
}
// 512 halves the picture exactly, while 700 gives a ratio of about 1.46, where the filter's
// position shifts from pixel to pixel.
BENCHMARK(BM_ResampleOurs)->Arg(700)->Arg(512)->Unit(benchmark::kMillisecond);

void BM_ResampleStbir(benchmark::State& state) {
    const int to = int(state.range(0));
    std::vector<u32> dst(size_t(to) * to);
    for (auto _ : state) {
        // The strides are in bytes. Of the 4 channels, number 3 is alpha, the top byte of a
        // little-endian u32, and with flags 0 the colours are weighted by it. The linear colour
        // space leaves out any sRGB conversion.
        stbir_resize_uint8_generic(reinterpret_cast<const unsigned char*>(Source().data()), 1024,
                                   1024, 4096, reinterpret_cast<unsigned char*>(dst.data()), to,
                                   to, to * 4, 4, 3, 0, STBIR_EDGE_WRAP, STBIR_FILTER_CATMULLROM,
                                   STBIR_COLORSPACE_LINEAR, nullptr);
        benchmark::DoNotOptimize(dst.data());
    }
}
BENCHMARK(BM_ResampleStbir)->Arg(700)->Arg(512)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
