// Decoding 1024 x 1024 TGA (raw and run-length) and PSD (raw and PackBits)
// files beside stb_image's stbi_load_from_memory on the same bytes. Our reader
// runs its probe, allocates the image and reads it, as the loader does; stb
// decodes to four bytes per pixel.
#include <benchmark/benchmark.h>
#include <stb/stb_image.h>

#include <cstring>
#include <random>
#include <vector>

#include "base/rtl/ByteLe.h"
#include "base/rtl/Heap.h"
#include "image/ImgMem.h"
#include "image/ImgPsd.h"
#include "image/ImgTga.h"

namespace {

// Both pictures have this size, and PackRow's callers and the byte rates rely on it as well.
constexpr ImgSize kSize = {1024, 1024};

// Noise (nothing to compress) or bands with short runs, as pictures have.
u8** Picture(bool noise) {
    // Creates a single level, reached as image[0]. The caller owns the block and frees it with
    // MemFree.
    u8** image = ImgMemCreate(A8R8G8B8, kSize, 1, nullptr);
    // The fixed seed gives the same noise, and so the same file, on every run.
    std::mt19937 rng(3);
    for (u32 y = 0; y < kSize.height; ++y)
        for (u32 x = 0; x < kSize.width; ++x) {
            // Bands are grey steps seven pixels wide, shifted every five rows: x = 20, y = 12
            // gives (2 + 2) % 9 = 4, and 4 * 0x1C = 0x70, so 0xFF707070. The largest step is 8 *
            // 0x1C = 0xE0, so no channel carries into the next.
            const u32 v = noise ? u32(rng()) : 0xFF000000u | ((x / 7 + y / 5) % 9) * 0x1C1C1Cu;
            LePut32(image[0] + 4 * (size_t(y) * kSize.width + x), v);
        }
    return image;
}

std::vector<u8> Bytes(const TArray<u8>& a) {
    return std::vector<u8>(a.Ptr(), a.Ptr() + a.Count());
}

std::vector<u8> Tga(bool noise) {
    u8** image = Picture(noise);
    TArray<u8> out;
    ImgTgaWrite(image, nullptr, A8R8G8B8, kSize, 1, out);  // raw for noise, run-length for bands
    MemFree(image);
    return Bytes(out);
}

// PackBits of one row.
void PackRow(const u8* row, u32 n, std::vector<u8>* out) {
    u32 i = 0;
    while (i < n) {
        // Counts equal bytes from i, up to the 128 that one packet can hold. The row 5 5 5 9 8 8
        // becomes 254 5, 0 9, 255 8.
        u32 run = 1;
        while (i + run < n && run < 128 && row[i + run] == row[i]) ++run;
        if (run >= 2) {
            // Runs of 2 to 128 give headers 255 down to 129, so the value 128 is never written.
            out->push_back(u8(257 - run));
            out->push_back(row[i]);
            i += run;
            continue;
        }
        // A literal starts with one byte, known to differ from its neighbour or to be the last. It
        // grows until a pair of equal bytes begins, which the next round packs as a run, and the
        // bounds test keeps the look-ahead inside the row.
        u32 lit = 1;
        while (i + lit < n && lit < 128 && !(i + lit + 1 < n && row[i + lit] == row[i + lit + 1])) ++lit;
        out->push_back(u8(lit - 1));
        out->insert(out->end(), row + i, row + i + lit);
        i += lit;
    }
}

// Our writer's uncompressed document, or the same with its planes packed.
std::vector<u8> Psd(bool packBits) {
    // Noise goes into the raw document and bands into the packed one, where runs make packing
    // worthwhile.
    u8** image = Picture(!packBits);
    TArray<u8> out;
    ImgPsdWrite(image, nullptr, A8R8G8B8, kSize, 1, out);
    MemFree(image);
    std::vector<u8> raw = Bytes(out);
    if (!packBits) return raw;
    // Header 26 bytes, then three sections with big-endian lengths, then the data.
    size_t at = 26;
    // Each section is a four-byte length followed by that many bytes. After three of them, at
    // stands on the two-byte compression field.
    for (int s = 0; s < 3; ++s) at += 4 + (u32(raw[at]) << 24 | raw[at + 1] << 16 | raw[at + 2] << 8 | raw[at + 3]);
    const u32 channels = u32(raw[12]) << 8 | raw[13];
    std::vector<u8> doc(raw.begin(), raw.begin() + long(at));
    // Compression 1 stands for PackBits. It replaces the field of the raw document, which the + 2
    // below skips.
    doc.push_back(0);
    doc.push_back(1);
    // The format wants the lengths of all rows before the first row, so the two are collected
    // apart and joined at the end.
    std::vector<u8> counts, rows;
    const u8* planes = raw.data() + at + 2;
    for (u32 c = 0; c < channels; ++c)
        for (u32 y = 0; y < kSize.height; ++y) {
            const size_t before = rows.size();
            // Planes follow one another with one byte per sample, so row y of channel c starts at
            // (c * height + y) * width.
            PackRow(planes + (size_t(c) * kSize.height + y) * kSize.width, kSize.width, &rows);
            const size_t n = rows.size() - before;
            // Lengths are big-endian 16-bit values. A row of 1024 bytes packs to 1032 at worst,
            // eight literals of 128 with a header each, so it fits.
            counts.push_back(u8(n >> 8));
            counts.push_back(u8(n));
        }
    doc.insert(doc.end(), counts.begin(), counts.end());
    doc.insert(doc.end(), rows.begin(), rows.end());
    return doc;
}

using Probe = bool (*)(const u8*, u32, GrPixelFormat*, ImgSize*, u32*);
using Read = bool (*)(const u8*, u32, GrPixelFormat, ImgSize, u32, u8* const*, u32*);

// Probing, allocating, reading and freeing are all timed. The probe's format and size decide the
// allocation, and one level is read.
void Ours(benchmark::State& state, const std::vector<u8>& file, Probe probe, Read read) {
    for (auto _ : state) {
        GrPixelFormat format;
        ImgSize size;
        u32 levels = 0;
        if (!probe(file.data(), u32(file.size()), &format, &size, &levels)) {
            state.SkipWithError("probe refused the file");
            break;
        }
        u8** image = ImgMemCreate(format, size, 1, nullptr);
        if (!read(file.data(), u32(file.size()), format, size, 1, image, nullptr)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(image[0][0]);
        MemFree(image);
    }
    // Counts decoded bytes, 4 MiB per iteration, and not file bytes, so raw and packed files can
    // be compared by rate.
    state.SetBytesProcessed(state.iterations() * int64_t(kSize.width) * kSize.height * 4);
    state.counters["file_bytes"] = double(file.size());
}

void Stb(benchmark::State& state, const std::vector<u8>& file) {
    for (auto _ : state) {
        int w = 0, h = 0, n = 0;
        // The last argument asks for four channels whatever the file holds, and n receives the
        // file's own number.
        stbi_uc* px = stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &n, 4);
        if (!px) {
            state.SkipWithError(stbi_failure_reason());
            break;
        }
        benchmark::DoNotOptimize(px[0]);
        stbi_image_free(px);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kSize.width) * kSize.height * 4);
    state.counters["file_bytes"] = double(file.size());
}

const std::vector<u8>& TgaRaw() {
    // Built on the first call, while the argument is being evaluated and thus before the timed
    // loop. Both decoders then share the same bytes.
    static const std::vector<u8> f = Tga(true);
    return f;
}
const std::vector<u8>& TgaRle() {
    static const std::vector<u8> f = Tga(false);
    return f;
}
const std::vector<u8>& PsdRaw() {
    static const std::vector<u8> f = Psd(false);
    return f;
}
const std::vector<u8>& PsdPackBits() {
    static const std::vector<u8> f = Psd(true);
    return f;
}

void BM_TgaRaw_Ours(benchmark::State& s) { Ours(s, TgaRaw(), ImgTgaProbe, ImgTgaRead); }
void BM_TgaRaw_Stb(benchmark::State& s) { Stb(s, TgaRaw()); }
void BM_TgaRle_Ours(benchmark::State& s) { Ours(s, TgaRle(), ImgTgaProbe, ImgTgaRead); }
void BM_TgaRle_Stb(benchmark::State& s) { Stb(s, TgaRle()); }
void BM_PsdRaw_Ours(benchmark::State& s) { Ours(s, PsdRaw(), ImgPsdProbe, ImgPsdRead); }
void BM_PsdRaw_Stb(benchmark::State& s) { Stb(s, PsdRaw()); }
void BM_PsdPackBits_Ours(benchmark::State& s) { Ours(s, PsdPackBits(), ImgPsdProbe, ImgPsdRead); }
void BM_PsdPackBits_Stb(benchmark::State& s) { Stb(s, PsdPackBits()); }

BENCHMARK(BM_TgaRaw_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TgaRaw_Stb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TgaRle_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TgaRle_Stb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PsdRaw_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PsdRaw_Stb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PsdPackBits_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PsdPackBits_Stb)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
