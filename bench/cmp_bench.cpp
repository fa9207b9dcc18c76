// Throughput of our codec beside zlib (levels 6 and 1) on the same inputs: a
// generated text corpus of 12 MiB, 12 MiB of random bytes, the licence texts
// of the system and the first 12 MiB of its largest shared library; the
// compressors also on the first 1 and 4 MiB of each. Bytes per second
// count the uncompressed size both ways; "ratio" is coded size / input size.
// zlib runs raw deflate (no header or Adler-32), since our format carries no
// checksum either.
#include "base/compress/CmpApi.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<u8>;
constexpr size_t kSize = 12u << 20;

// Prose from a vocabulary of 6000 made-up words with Zipf-like frequencies,
// capitalised sentences, some numbers and names, wrapped at 72 columns.
const Bytes& Text() {
    static const Bytes text = [] {
        std::mt19937 gen(2024);
        static const char* onsets[] = {"", "b", "c", "d", "f", "g", "h", "k", "l", "m", "n",
                                       "p", "r", "s", "t", "v", "w", "th", "st", "br", "gr", "sh"};
        static const char* vowels[] = {"a", "e", "i", "o", "u", "ea", "ou", "ai", "y"};
        static const char* codas[] = {"", "", "n", "r", "s", "t", "l", "nd", "st", "ng", "th"};
        std::vector<std::string> words;
        for (int i = 0; i < 6000; ++i) {
            std::string w;
            int syllables = 1 + int(gen() % 3) + (i > 300 ? 1 : 0);
            for (int s = 0; s < syllables; ++s) {
                w += onsets[gen() % 22];
                w += vowels[gen() % 9];
                w += codas[gen() % 11];
            }
            words.push_back(w);
        }
        // Zipf with exponent 1 by inverse transform over the harmonic sums.
        std::vector<double> cumulative(words.size());
        double sum = 0;
        for (size_t i = 0; i < words.size(); ++i) cumulative[i] = (sum += 1.0 / double(i + 1));
        std::uniform_real_distribution<double> uni(0, sum);
        Bytes out;
        out.reserve(kSize + 100);
        size_t column = 0;
        bool sentenceStart = true;
        while (out.size() < kSize) {
            std::string w;
            u32 r = gen() % 100;
            if (r < 2) {
                w = std::to_string(gen() % 10000);
            } else {
                size_t i = size_t(std::lower_bound(cumulative.begin(), cumulative.end(),
                                                   uni(gen)) -
                                  cumulative.begin());
                w = words[std::min(i, words.size() - 1)];
            }
            if (sentenceStart || r == 3) w[0] = char(std::toupper(u8(w[0])));
            sentenceStart = false;
            u32 p = gen() % 24;
            if (p == 0) {
                w += '.';
                sentenceStart = true;
            } else if (p == 1) {
                w += ',';
            }
            if (column + w.size() + 1 > 72) {
                out.push_back('\n');
                column = 0;
            } else if (column) {
                out.push_back(' ');
                ++column;
            }
            out.insert(out.end(), w.begin(), w.end());
            column += w.size();
        }
        out.resize(kSize);
        return out;
    }();
    return text;
}

const Bytes& Random() {
    static const Bytes data = [] {
        std::mt19937_64 gen(7);
        Bytes v(kSize);
        for (size_t i = 0; i < kSize; i += 8) {
            u64 x = gen();
            for (int k = 0; k < 8; ++k) v[i + k] = u8(x >> (8 * k));
        }
        return v;
    }();
    return data;
}

// Every licence text on the system, concatenated in name order: real prose.
const Bytes& Licences() {
    static const Bytes data = [] {
        namespace fs = std::filesystem;
        std::vector<fs::path> files;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator("/usr/share/common-licenses", ec))
            if (e.is_regular_file() && !e.is_symlink()) files.push_back(e.path());
        std::sort(files.begin(), files.end());
        Bytes out;
        for (const fs::path& f : files) {
            std::ifstream in(f, std::ios::binary);
            out.insert(out.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        if (out.empty()) std::abort();
        return out;
    }();
    return data;
}

// The first 12 MiB of the largest shared library on the system: real machine code and data.
const Bytes& Library() {
    static const Bytes data = [] {
        namespace fs = std::filesystem;
        fs::path best;
        uintmax_t bestSize = 0;
        std::error_code ec;
        for (const char* dir : {"/usr/lib/x86_64-linux-gnu", "/usr/lib"}) {
            for (const auto& e : fs::directory_iterator(dir, ec)) {
                const std::string name = e.path().filename().string();
                if (name.find(".so") == std::string::npos || !e.is_regular_file(ec)) continue;
                const uintmax_t size = e.file_size(ec);
                if (!ec && size > bestSize) bestSize = size, best = e.path();
            }
        }
        std::ifstream in(best, std::ios::binary);
        Bytes out(std::min<uintmax_t>(bestSize, kSize));
        in.read(reinterpret_cast<char*>(out.data()), std::streamsize(out.size()));
        if (out.empty() || !in) std::abort();
        std::fprintf(stderr, "binary input: %s (%zu bytes)\n", best.c_str(), out.size());
        return out;
    }();
    return data;
}

// 0 generated text, 1 random bytes, 2 the licence texts, 3 a shared library.
const Bytes& Input(int which) {
    switch (which) {
    case 0: return Text();
    case 1: return Random();
    case 2: return Licences();
    default: return Library();
    }
}

Bytes CmpEncode(const Bytes& in) {
    Bytes out(in.size());
    out.resize(CmpCompress(out.data(), u32(out.size()), in.data(), u32(in.size()), nullptr, 0, 0));
    return out;
}

Bytes ZlibEncode(const Bytes& in, int level) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&z, uLong(in.size())));
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = uInt(in.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    int rc = deflate(&z, Z_FINISH);
    if (rc != Z_STREAM_END) std::abort();
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

void ZlibDecode(const Bytes& in, Bytes& out) {
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = uInt(in.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    int rc = inflate(&z, Z_FINISH);
    if (rc != Z_STREAM_END || z.total_out != out.size()) std::abort();
    inflateEnd(&z);
}

void Report(benchmark::State& state, size_t in, size_t coded) {
    state.SetBytesProcessed(s64(state.iterations()) * s64(in));
    state.counters["ratio"] = double(coded) / double(in);
}

// The first range(1) MiB of input range(0).
Bytes Prefix(benchmark::State& state) {
    const Bytes& all = Input(int(state.range(0)));
    return Bytes(all.begin(), all.begin() + std::min<std::ptrdiff_t>(std::ptrdiff_t(all.size()), state.range(1) << 20));
}

void BM_CmpCompress(benchmark::State& state) {
    const Bytes in = Prefix(state);
    Bytes out(in.size());
    u32 n = 0;
    for (auto _ : state) {
        n = CmpCompress(out.data(), u32(out.size()), in.data(), u32(in.size()), nullptr, 0, 0);
        benchmark::DoNotOptimize(out.data());
    }
    Report(state, in.size(), n);
}

void BM_CmpDecompress(benchmark::State& state) {
    const Bytes& in = Input(int(state.range(0)));
    const Bytes coded = CmpEncode(in);
    Bytes out(in.size());
    for (auto _ : state) {
        if (!CmpDecompress(out.data(), u32(out.size()), coded.data(), u32(coded.size()), nullptr, 0))
            std::abort();
        benchmark::DoNotOptimize(out.data());
    }
    if (out != in) std::abort();
    Report(state, in.size(), coded.size());
}

void BM_ZlibDeflate(benchmark::State& state) {
    const Bytes in = Prefix(state);
    const int level = int(state.range(2));
    size_t n = 0;
    for (auto _ : state) {
        Bytes coded = ZlibEncode(in, level);
        n = coded.size();
        benchmark::DoNotOptimize(coded.data());
    }
    Report(state, in.size(), n);
}

void BM_ZlibInflate(benchmark::State& state) {
    const Bytes& in = Input(int(state.range(0)));
    const Bytes coded = ZlibEncode(in, int(state.range(1)));
    Bytes out(in.size());
    for (auto _ : state) {
        ZlibDecode(coded, out);
        benchmark::DoNotOptimize(out.data());
    }
    if (out != in) std::abort();
    Report(state, in.size(), coded.size());
}

// range(0): the input (see Input). The compressors on its first 1, 4 and 12 MiB
// (range(1); the licence texts are shorter), zlib's level in range(2); the
// decoders on the whole input, zlib's level in range(1).
BENCHMARK(BM_CmpCompress)
    ->ArgNames({"input", "MiB"})
    ->ArgsProduct({{0, 1, 2, 3}, {1, 4, 12}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CmpDecompress)->ArgNames({"input"})->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibDeflate)
    ->ArgNames({"input", "MiB", "level"})
    ->ArgsProduct({{0, 1, 2, 3}, {1, 4, 12}, {6, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflate)
    ->ArgNames({"input", "level"})
    ->ArgsProduct({{0, 1, 2, 3}, {6, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
