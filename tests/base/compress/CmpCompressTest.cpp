#include "base/compress/CmpApi.h"
#include "base/rtl/Crc.h"
#include "base/rtl/Log.h"

#include "base/compress/CmpStream.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace cmptest;

namespace {

using Bytes = std::vector<u8>;

// Text-like input: words of a made-up vocabulary, frequent ones more often.
Bytes Text(size_t n, u32 seed) {
    std::mt19937 gen(seed);
    static const char* syllables[] = {"ka", "ro", "ven", "el", "ith", "mor", "an", "ul", "dra",
                                      "sel", "ta", "qu", "is", "on", "ber", "the", "of", "ar"};
    std::vector<std::string> words;
    for (int i = 0; i < 400; ++i) {
        std::string w;
        for (u32 k = 1 + gen() % 3; k > 0; --k) w += syllables[gen() % 18];
        words.push_back(w);
    }
    Bytes out;
    while (out.size() < n) {
        double r = std::uniform_real_distribution<double>(0, 1)(gen);
        const std::string& w = words[size_t(400 * r * r * r)];
        out.insert(out.end(), w.begin(), w.end());
        u32 p = gen() % 20;
        out.push_back(p == 0 ? '.' : p == 1 ? ',' : p == 2 ? '\n' : ' ');
    }
    out.resize(n);
    return out;
}

Bytes Random(size_t n, u32 seed) {
    std::mt19937 gen(seed);
    Bytes v(n);
    for (auto& b : v) b = u8(gen());
    return v;
}

// Runs of equal bytes and short repeating patterns.
Bytes Repetitive(size_t n, u32 seed) {
    std::mt19937 gen(seed);
    Bytes v;
    while (v.size() < n) {
        u32 kind = gen() % 3;
        u32 len = 1 + gen() % 600;
        if (kind == 0) {
            v.insert(v.end(), len, u8(gen()));
        } else {
            u32 period = 2 + gen() % 13;
            Bytes pat = Random(period, gen());
            for (u32 i = 0; i < len; ++i) v.push_back(pat[i % period]);
        }
    }
    v.resize(n);
    return v;
}

// Compresses into a buffer of exactly the input's length with guard bytes
// after it; returns the coded bytes.
Bytes Compress(const Bytes& in, const Bytes& ref = {}) {
    constexpr size_t kGuard = 32;
    Bytes buf(in.size() + kGuard, 0xC3);
    u32 n = CmpCompress(buf.data(), u32(in.size()), in.data(), u32(in.size()),
                        ref.empty() ? nullptr : ref.data(), u32(ref.size()), 0);
    EXPECT_LE(n, in.size());
    for (size_t i = in.size(); i < buf.size(); ++i) EXPECT_EQ(0xC3, buf[i]) << "past the room";
    buf.resize(n);
    return buf;
}

bool Decompress(const Bytes& coded, size_t size, Bytes* out, const Bytes& ref = {}) {
    constexpr size_t kGuard = 32;
    Bytes buf(size + kGuard, 0x3C);
    bool ok = CmpDecompress(buf.data(), u32(size), coded.data(), u32(coded.size()),
                            ref.empty() ? nullptr : ref.data(), u32(ref.size()));
    for (size_t i = size; i < buf.size(); ++i) EXPECT_EQ(0x3C, buf[i]) << "past the output";
    buf.resize(size);
    *out = std::move(buf);
    return ok;
}

void ExpectRoundTrip(const Bytes& in, const Bytes& ref = {}) {
    Bytes coded = Compress(in, ref);
    Bytes back;
    ASSERT_TRUE(Decompress(coded, in.size(), &back, ref));
    ASSERT_TRUE(back == in);
}

TEST(CmpCompress, RoundTripsAcrossKindsAndSizes) {
    const size_t sizes[] = {0,    1,    2,     3,     4,     5,     7,     8,      9,     15,
                            16,   17,   31,    64,    100,   255,   256,   1000,   4095,  4096,
                            4097, 9999, 65535, 65536, 65537, 70001, 200000};
    struct Kind {
        const char* name;
        Bytes (*make)(size_t, u32);
    } kinds[] = {{"text", Text}, {"random", Random}, {"repetitive", Repetitive}};
    for (const Kind& kind : kinds)
        for (size_t n : sizes) {
            SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(n));
            const Bytes in = kind.make(n, u32(n));
            const Bytes coded = Compress(in);
            Bytes back;
            ASSERT_TRUE(Decompress(coded, n, &back));
            ASSERT_TRUE(back == in);
            if (kind.make == Random) {
                EXPECT_EQ(n, coded.size()) << "random data is stored";
            } else if (n >= 1000) {
                EXPECT_LT(coded.size(), n * 6 / 10);
            }
            if (coded.size() != n) {
                EXPECT_EQ(0u, coded.size() % 4) << "coded streams are words";
            }
        }
}

TEST(CmpCompress, StoredWhenCodingGainsLessThanFourBytes) {
    EXPECT_EQ(0u, Compress({}).size());
    const Bytes noise = Random(1000, 9);
    EXPECT_EQ(noise, Compress(noise));
    // Short inputs cannot gain 4 bytes over a header and two tables.
    for (size_t n = 1; n <= 12; ++n) {
        Bytes in(n, 'z');
        EXPECT_EQ(in, Compress(in)) << n;
    }
}

// A corpus whose coded bytes are pinned: the archive compares stored streams
// byte for byte, so a faster match finder must find the very same matches.
// Integer-only generators, so the inputs are the same with every library.
namespace corpus {

// Prose from a vocabulary of 3000 made-up words, frequent ones far more often
// (long chains of common three-byte starts, most matches shorter than 10).
Bytes Prose(size_t n, u32 seed) {
    std::mt19937 gen(seed);
    static const char* parts[] = {"st", "a", "e", "i", "o", "u", "th", "r", "n", "l", "k", "ea",
                                  "ou", "m", "d", "s", "t", "ing", "er", "v"};
    std::vector<std::string> words(3000);
    for (std::string& w : words)
        for (u32 k = 2 + gen() % 4; k > 0; --k) w += parts[gen() % 20];
    Bytes out;
    while (out.size() < n) {
        const u64 a = gen() % 3000, b = gen() % 3000;
        const std::string& w = words[size_t(a * b / 3000 * (gen() % 3000) / 3000)];
        out.insert(out.end(), w.begin(), w.end());
        const u32 p = gen() % 16;
        out.push_back(p == 0 ? '.' : p == 1 ? ',' : p == 2 ? '\n' : ' ');
    }
    out.resize(n);
    return out;
}

// Fixed-size records with counters and slowly changing fields, as tables are.
Bytes Records(size_t n, u32 seed) {
    std::mt19937 gen(seed);
    Bytes out;
    u32 id = 1000, level = 3;
    while (out.size() < n) {
        ++id;
        if (gen() % 7 == 0) level = gen() % 40;
        const u32 fields[8] = {id, level, u32(gen() % 4), 0, id * 3, u32(gen() % 100000), 0xFFFFFFFFu, u32(gen() % 2)};
        for (u32 f : fields)
            for (u32 k = 0; k < 4; ++k) out.push_back(u8(f >> (8 * k)));
    }
    out.resize(n);
    return out;
}

// Earlier stretches copied again with small edits: long matches up to the
// longest length, lazy steps, far distances.
Bytes Edited(size_t n, u32 seed) {
    std::mt19937 gen(seed);
    Bytes out = Prose(4096, seed);
    while (out.size() < n) {
        const size_t len = 20 + gen() % 900;
        const size_t from = gen() % (out.size() - std::min(out.size() - 1, len));
        for (size_t i = 0; i < len && from + i < out.size(); ++i) {
            const u8 b = out[from + i];
            out.push_back(gen() % 97 == 0 ? u8('A' + gen() % 26) : b);
        }
    }
    out.resize(n);
    return out;
}

// Four symbols at random: few distinct three-byte starts, so every chain is
// full and long matches end the walks early.
Bytes FewSymbols(size_t n, u32 seed) {
    std::mt19937 gen(seed);
    Bytes out(n);
    for (u8& b : out) b = u8("ACGT"[gen() % 4]);
    return out;
}

}  // namespace corpus

TEST(CmpCompress, TheCorpusCodesToTheSameBytesAsBefore) {
    struct Case {
        const char* name;
        Bytes in;
        Bytes ref;
        u32 size;  // of the coded bytes
        u32 crc;   // of the coded bytes
    };
    const Bytes prose = corpus::Prose(300000, 4);
    Bytes revised = prose;
    for (size_t i = 0; i < revised.size(); i += 997) revised[i] = u8('#');
    revised.insert(revised.begin() + 150000, prose.begin(), prose.begin() + 5000);
    Case cases[] = {
        {"prose", corpus::Prose(512 << 10, 1), {}, 201724, 0x0A663AE3},
        {"records", corpus::Records(512 << 10, 2), {}, 152580, 0xEF9A26D4},
        {"edited", corpus::Edited(512 << 10, 3), {}, 62456, 0x46EF0009},
        {"four symbols", corpus::FewSymbols(256 << 10, 5), {}, 76904, 0xCAE610BA},
        {"repetitive", Repetitive(200000, 6), {}, 5816, 0xA19367FC},
        {"small prose", corpus::Prose(5000, 7), {}, 2352, 0xD986C57E},
        {"delta", revised, prose, 732, 0x00041C56},
    };
    for (const Case& c : cases) {
        const Bytes coded = Compress(c.in, c.ref);
        EXPECT_EQ(coded.size(), c.size) << c.name;
        EXPECT_EQ(CrcCompute(0, coded.data(), coded.size()), c.crc) << c.name;
    }
}

// 1000 equal bytes: one literal, then three matches of 258 and one of 225 at
// distance 1. The code lengths follow from the frequencies (1, 1, 3), so the
// whole stream is fixed.
TEST(CmpCompress, RunOfEqualBytesCodesExactly) {
    std::vector<u32> mainLengths(285, 0);
    mainLengths['a'] = 2;
    mainLengths[256 + 26] = 2;  // value 222 = 192 + 30
    mainLengths[256 + 28] = 1;  // value 255
    auto main = CanonicalCodes(mainLengths);
    StreamWriter w;
    w.Pattern("0000 0010");
    w.Table(mainLengths);
    w.Table({0});  // only distance code 0 is used: it costs no bits
    w.Bits(0, 4);
    w.Put(main['a']);
    for (int i = 0; i < 3; ++i) w.Put(main[256 + 28]);
    w.Put(main[256 + 26]);
    w.Bits(30, 5);
    const Bytes expect = w.Finish();

    const Bytes in(1000, 'a');
    const Bytes coded = Compress(in);
    EXPECT_EQ(expect, coded);
    Bytes back;
    ASSERT_TRUE(Decompress(coded, in.size(), &back));
    EXPECT_EQ(in, back);
}

TEST(CmpCompress, DeltaModeOnlyForReferencesOfComparableSize) {
    const Bytes in = Text(1000, 4);
    auto mode = [](const Bytes& coded) { return coded.at(3) >> 4; };
    EXPECT_EQ(0, mode(Compress(in, Text(300, 5))));  // 2 x 300 < 1000
    EXPECT_EQ(1, mode(Compress(in, Text(500, 5))));
    EXPECT_EQ(1, mode(Compress(in, Text(2000, 5))));
    EXPECT_EQ(0, mode(Compress(in, Text(2001, 5))));
    ExpectRoundTrip(in, Text(300, 5));
    ExpectRoundTrip(in, Text(500, 5));
}

// A new version of a file against the old one: edits of every kind, and the
// copies from the old version make the result far smaller than plain coding.
TEST(CmpCompress, DeltaRoundTripsOfEditedVersions) {
    std::mt19937 gen(21);
    const Bytes old = Text(120000, 22);
    Bytes edited = old;
    for (int i = 0; i < 60; ++i) {
        size_t at = gen() % edited.size();
        switch (gen() % 3) {
            case 0: {
                Bytes ins = Random(1 + gen() % 200, gen());
                edited.insert(edited.begin() + long(at), ins.begin(), ins.end());
                break;
            }
            case 1:
                edited.erase(edited.begin() + long(at),
                             edited.begin() + long(std::min(edited.size(), at + gen() % 3000)));
                break;
            default:
                for (size_t k = at; k < std::min(edited.size(), at + 50); ++k) edited[k] ^= 0x20;
        }
    }
    // Moving a block far away exercises copies that do not follow the prediction.
    Bytes moved(edited.begin() + 1000, edited.begin() + 21000);
    edited.erase(edited.begin() + 1000, edited.begin() + 21000);
    edited.insert(edited.end() - 5000, moved.begin(), moved.end());

    const Bytes plain = Compress(edited);
    const Bytes delta = Compress(edited, old);
    EXPECT_LT(delta.size() * 8, plain.size());
    Bytes back;
    ASSERT_TRUE(Decompress(delta, edited.size(), &back, old));
    EXPECT_TRUE(back == edited);

    // The same file against itself codes to almost nothing; random data
    // against a related reference is no longer incompressible.
    EXPECT_LT(Compress(old, old).size(), old.size() / 100);
    ExpectRoundTrip(old, old);
    const Bytes noise = Random(50000, 23);
    Bytes noise2 = noise;
    for (size_t k = 0; k < noise2.size(); k += 997) noise2[k] ^= 1;
    const Bytes coded = Compress(noise2, noise);
    EXPECT_LT(coded.size(), noise2.size() / 4);
    ExpectRoundTrip(noise2, noise);
    ExpectRoundTrip(Bytes(100, 'x'), Random(150, 24));
}

// What the compressor writes reads back through the test's own reader of the
// format, so a rule both library sides bent alike shows here.
TEST(CmpCompress, StreamsReadBackThroughAnIndependentReader) {
    // Copies of the reference at 0, then exactly 261 bytes on (followed by the
    // prediction), then elsewhere: a prediction off by one names wrong bytes.
    const Bytes ref = Random(6000, 31);
    Bytes near261(ref.begin(), ref.begin() + 100);
    near261.insert(near261.end(), ref.begin() + 261, ref.begin() + 461);
    near261.insert(near261.end(), ref.begin() + 700, ref.begin() + 900);
    near261.insert(near261.end(), ref.begin() + 438, ref.begin() + 538);  // 262 back from 700
    near261.insert(near261.end(), ref.begin() + 1500, ref.end());  // long enough to be worth coding

    Bytes edited = Text(20000, 32);
    const Bytes old = edited;
    for (size_t k = 500; k < edited.size(); k += 1500) edited.insert(edited.begin() + long(k), 'Q');
    Bytes moved(edited.begin() + 100, edited.begin() + 3000);
    edited.erase(edited.begin() + 100, edited.begin() + 3000);
    edited.insert(edited.end() - 700, moved.begin(), moved.end());

    struct Case {
        const char* name;
        Bytes in, ref;
    } cases[] = {
        {"copy 261 bytes from the previous", near261, ref},
        {"edited version", edited, old},
        {"plain text", Text(20000, 33), {}},
        {"plain runs", Repetitive(20000, 34), {}},
    };
    for (const Case& c : cases) {
        const Bytes coded = Compress(c.in, c.ref);
        ASSERT_LT(coded.size(), c.in.size()) << c.name;
        std::optional<Bytes> back = ReadStream(coded, c.in.size(), c.ref);
        ASSERT_TRUE(back.has_value()) << c.name;
        EXPECT_TRUE(*back == c.in) << c.name;
    }
}

// Damaged streams: a truncation or a flipped bit either decodes to something
// of the right size or is rejected with the warning; nothing is touched
// outside the buffers (the guards here, the sanitizer build for reads).
TEST(CmpCompress, DamagedStreamsFailCleanly) {
    const Bytes in = Text(20000, 31);
    const Bytes coded = Compress(in);
    ASSERT_LT(coded.size(), in.size());

    struct Certain {
        const char* name;
        size_t keep;      // bytes kept
        size_t flipBit;   // bit of the stream flipped, or ~0
    } certain[] = {
        {"no input", 0, ~size_t(0)},
        {"less than a word", 3, ~size_t(0)},
        {"mode 8", coded.size(), 31},
        {"mode 4", coded.size(), 30},
        {"mode 2", coded.size(), 29},
    };
    for (const Certain& c : certain) {
        SCOPED_TRACE(c.name);
        Bytes bad(coded.begin(), coded.begin() + long(c.keep));
        if (c.flipBit != ~size_t(0)) bad[c.flipBit / 8] ^= u8(1 << (c.flipBit % 8));
        LogQueueReader* log = LogQueueOpenReader(0);
        Bytes out;
        EXPECT_FALSE(Decompress(bad, in.size(), &out));
        u32 level = 0;
        const char16_t* line = LogQueueRead(log, &level);
        ASSERT_NE(nullptr, line);
        EXPECT_EQ(std::u16string(u"CmpDecompress(): corrupt data"), line);
        EXPECT_EQ(2u, level);
        LogQueueCloseReader(log);
    }

    size_t rejected = 0, total = 0;
    auto attempt = [&](const Bytes& bad) {
        Bytes out;
        bool ok = Decompress(bad, in.size(), &out);
        ++total;
        if (!ok) ++rejected;
        if (ok) {
            EXPECT_EQ(in.size(), out.size());
        }
    };
    for (size_t keep = 0; keep < coded.size(); keep += 1 + keep / 8)
        attempt(Bytes(coded.begin(), coded.begin() + long(keep)));
    std::mt19937 gen(32);
    for (int i = 0; i < 400; ++i) {
        Bytes bad = coded;
        size_t bit = i < 200 ? size_t(i) : gen() % (coded.size() * 8);
        bad[bit / 8] ^= u8(1 << (bit % 8));
        attempt(bad);
    }
    // Most damage is caught by the decoder's own checks; the rest is left to
    // the caller's CRC.
    EXPECT_GT(rejected * 2, total);
}

TEST(CmpCompress, MisuseIsFatal) {
    Bytes in = Text(100, 1), out(100);
    EXPECT_EXIT(CmpCompress(out.data(), 100, in.data(), 100, nullptr, 0, 1),
                testing::ExitedWithCode(1), "CmpApi.cpp");
    EXPECT_EXIT(CmpCompress(out.data(), 99, in.data(), 100, nullptr, 0, 0),
                testing::ExitedWithCode(1), "CmpApi.cpp");
    EXPECT_EXIT(CmpCompress(in.data() + 10, 50, in.data(), 50, nullptr, 0, 0),
                testing::ExitedWithCode(1), "CmpApi.cpp");
    EXPECT_EXIT(CmpCompress(out.data(), 50, in.data(), 50, out.data() + 40, 40, 0),
                testing::ExitedWithCode(1), "CmpApi.cpp");
}

}  // namespace
