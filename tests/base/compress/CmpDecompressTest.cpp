#include "base/compress/CmpApi.h"
#include "base/rtl/Log.h"

#include "base/compress/CmpStream.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace cmptest;

namespace {

constexpr char kCorrupt[] = "CmpDecompress(): corrupt data";

struct Result {
    bool ok;
    std::vector<u8> out;
    std::vector<std::u16string> log;  // lines logged at level 2
};

// Decodes into a buffer with guard bytes on both sides and checks they stay.
Result Decode(const std::vector<u8>& in, u32 outLength, const std::vector<u8>& ref = {}) {
    constexpr size_t kGuard = 64;
    std::vector<u8> buf(outLength + 2 * kGuard, 0xA5);
    LogQueueReader* reader = LogQueueOpenReader(0);
    Result r;
    r.ok = CmpDecompress(buf.data() + kGuard, outLength, in.data(), u32(in.size()),
                         ref.empty() ? nullptr : ref.data(), u32(ref.size()));
    u32 level = 0;
    while (const char16_t* line = LogQueueRead(reader, &level))
        if (level == 2) r.log.push_back(line);
    LogQueueCloseReader(reader);
    for (size_t i = 0; i < kGuard; ++i) {
        EXPECT_EQ(0xA5, buf[i]) << "written before the output";
        EXPECT_EQ(0xA5, buf[kGuard + outLength + i]) << "written past the output";
    }
    r.out.assign(buf.begin() + kGuard, buf.begin() + kGuard + outLength);
    return r;
}

void ExpectCorrupt(const Result& r) {
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(1u, r.log.size());
    EXPECT_EQ(std::u16string(u"CmpDecompress(): corrupt data"), r.log[0]);
}

std::vector<u32> Flat(u32 n, u32 length) { return std::vector<u32>(n, length); }

// Lengths where only the listed symbols have codes, all of one length.
std::vector<u32> Only(u32 n, std::initializer_list<u32> symbols, u32 length) {
    std::vector<u32> v(n, 0);
    for (u32 s : symbols) v[s] = length;
    return v;
}

void PlainHeader(StreamWriter& w, u32 m = 2) {
    w.Bits(0, 4);
    w.Bits(m, 4);
}

// A plain block whose main code is `symbol` alone, without bits.
void LoneLiteralBlock(StreamWriter& w, u32 symbol, u32 k) {
    w.Table(Flat(symbol + 1, 0));
    w.Table({});
    w.Bits(k, 4);
}

std::vector<u8> RandomBytes(size_t n, u32 seed) {
    std::mt19937 gen(seed);
    std::vector<u8> v(n);
    for (auto& b : v) b = u8(gen());
    return v;
}

TEST(CmpDecompress, EqualLengthsMeanStoredAndAreCopiedUnread) {
    // As a stream these bytes would be mode 15, which is corrupt.
    std::vector<u8> in(100, 0xFF);
    in[50] = 7;
    Result r = Decode(in, 100);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(in, r.out);
    EXPECT_TRUE(r.log.empty());

    Result empty = Decode({}, 0);
    EXPECT_TRUE(empty.ok);
}

// A stream written bit by bit from the format alone. The fixed code's
// shortest codes, by the canonical rule with complemented codes: length byte
// 8 = 111, 9 = 110, 10 = 101, 0 = 1001, 224 (eight zero lengths) = 01000.
TEST(CmpDecompress, HandWrittenStream) {
    StreamWriter w;
    w.Pattern("0000 1111");              // plain, m = 15: matches of value + 16
    w.Pattern("0000000100000001");       // main code: n = 257
    w.Pattern("111");                    // symbol 256: length 8
    for (int i = 0; i < 31; ++i) w.Pattern("01000");  // symbols 255..8: none
    for (int i = 0; i < 7; ++i) w.Pattern("1001");    // symbols 7..1: none
    w.Pattern("110");                    // symbol 0: length 9
    w.Pattern("0000000000000001 1001");  // distance code: n = 1, symbol 0 alone
    w.Pattern("0000");                   // k = 0
    // Codes: symbol 256 = 11111111, symbol 0 = 111111101 (after the shorter
    // code, complemented); distance symbol 0 (distance 1) takes no bits.
    w.Pattern("111111101");
    for (int i = 0; i < 20; ++i) w.Pattern("11111111");
    const std::vector<u8> in = w.Finish();
    ASSERT_EQ(52u, in.size());
    Result r = Decode(in, 321);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(std::vector<u8>(321, 0), r.out);

    // Words are little-endian and read from their top bit.
    EXPECT_EQ(0x0F, in[3]);
    EXPECT_EQ(0x01, in[2]);
    EXPECT_EQ(0x01, in[1]);
    EXPECT_EQ(0xE8, in[0]);  // 111 then 01000
}

TEST(CmpDecompress, LoneSymbolWithoutLengthReadsNoBits) {
    // n = 1 with length 0: symbol 0 for every position. k = 15 allows 65536
    // symbols, all from a stream of a few bytes.
    StreamWriter w;
    PlainHeader(w);
    w.Table({0});
    w.Table({});
    w.Bits(15, 4);
    Result r = Decode(w.Finish(), 65536);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(std::vector<u8>(65536, 0), r.out);

    // With n > 1 and no lengths, the last symbol stands alone.
    StreamWriter w2;
    PlainHeader(w2);
    LoneLiteralBlock(w2, 'q', 0);
    Result r2 = Decode(w2.Finish(), 100);
    EXPECT_TRUE(r2.ok);
    EXPECT_EQ(std::vector<u8>(100, 'q'), r2.out);
}

// A literal "a", then a match of distance 1 whose length is 10 for every m:
// the overlapping copy repeats the byte. (A longer match follows only so that
// the output outgrows the stream.)
TEST(CmpDecompress, OverlappingMatchRepeatsThePattern) {
    for (u32 m : {0u, 2u, 7u}) {
        SCOPED_TRACE(m);
        const Coded len = LengthValue(10 - m - 1);
        const Coded tail = LengthValue(255);
        std::vector<u32> mainLengths = Only(285, {'a', 256 + len.code, 256 + tail.code}, 2);
        auto main = CanonicalCodes(mainLengths);
        StreamWriter w;
        PlainHeader(w, m);
        w.Table(mainLengths);
        w.Table({0});  // distance symbol 0 (distance 1) without bits
        w.Bits(0, 4);
        w.Put(main['a']);
        w.Put(main[256 + len.code]);
        w.Bits(len.extra, len.extraBits);
        w.Put(main[256 + tail.code]);
        const u32 total = 11 + 255 + m + 1;
        Result r = Decode(w.Finish(), total);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(std::vector<u8>(total, 'a'), r.out);
    }
}

TEST(CmpDecompress, LengthAndDistanceTablesAtTheirEdges) {
    // Every length value 0..255 and distances up to 32768, against a
    // reference decoder of the same symbols.
    std::vector<u8> expect;
    StreamWriter w;
    PlainHeader(w);
    auto mainLengths = Flat(285, 9);
    auto distLengths = Flat(30, 5);
    auto main = CanonicalCodes(mainLengths);
    auto dist = CanonicalCodes(distLengths);
    w.Table(mainLengths);
    w.Table(distLengths);
    w.Bits(15, 4);
    std::mt19937 gen(3);
    for (u32 i = 0; i < 33000; ++i) {
        u8 b = u8(gen());
        w.Put(main[b]);
        expect.push_back(b);
    }
    u32 symbols = 33000;
    for (u32 v = 0; v <= 255; ++v) {
        for (u32 d : {1u, 2u, 5u, 16u, 300u, 32767u, 32768u}) {
            Coded lc = LengthValue(v);
            Coded dc = DistValue(d - 1);
            w.Put(main[256 + lc.code]);
            w.Bits(lc.extra, lc.extraBits);
            w.Put(dist[dc.code]);
            w.Bits(dc.extra, dc.extraBits);
            for (u32 k = 0; k < v + 3; ++k) expect.push_back(expect[expect.size() - d]);
            ++symbols;
        }
    }
    ASSERT_LE(symbols, 65536u);
    Result r = Decode(w.Finish(), u32(expect.size()));
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.out == expect);
}

// k = 0 allows 4096 symbols; the next block starts with its own tables.
TEST(CmpDecompress, BlocksEndAfterTheirSymbolCount) {
    StreamWriter w;
    PlainHeader(w);
    LoneLiteralBlock(w, 'x', 0);
    LoneLiteralBlock(w, 'y', 0);
    Result r = Decode(w.Finish(), 5000);
    EXPECT_TRUE(r.ok);
    std::vector<u8> expect(4096, 'x');
    expect.resize(5000, 'y');
    EXPECT_EQ(expect, r.out);

    // A block stops early when the output is full: 4096 symbols with k = 1
    // but only 3000 bytes wanted, and nothing after.
    StreamWriter w2;
    PlainHeader(w2);
    LoneLiteralBlock(w2, 'x', 1);
    Result r2 = Decode(w2.Finish(), 3000);
    EXPECT_TRUE(r2.ok);
}

TEST(CmpDecompress, BytesAfterTheLastWholeWordAreIgnored) {
    StreamWriter w;
    PlainHeader(w);
    auto mainLengths = Flat(256, 8);
    auto main = CanonicalCodes(mainLengths);
    w.Table(mainLengths);
    w.Table({});
    w.Bits(0, 4);
    const std::string text = "whole words only";
    for (char c : text) w.Put(main[u8(c)]);
    std::vector<u8> stream = w.Finish();
    // Past the stream the reader supplies zero bits, which here decode as
    // further literals; the partial word must not change them.
    std::vector<u8> first;
    for (u8 extra : {0, 1, 2, 3}) {
        std::vector<u8> in = stream;
        for (u8 i = 0; i < extra; ++i) in.push_back(0x5A);
        Result r = Decode(in, 200);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(text, std::string(r.out.begin(), r.out.begin() + text.size()));
        if (first.empty()) first = r.out;
        EXPECT_EQ(first, r.out);
    }
}

// Delta mode: copies from the reference are placed relative to a predicted
// position that literals and matches advance, and that follows a copy lying
// close to the previous one.
TEST(CmpDecompress, DeltaCopiesFollowThePrediction) {
    const std::vector<u8> ref = RandomBytes(6000, 11);
    auto mainLengths = Flat(314, 9);
    auto posLengths = Flat(124, 7);
    auto main = CanonicalCodes(mainLengths);
    auto pos = CanonicalCodes(posLengths);
    std::vector<u8> expect;
    StreamWriter w;
    w.Pattern("0001 0010 0101");  // delta, m1 = 2, m2 = 5
    w.Table(mainLengths);
    w.Table({});
    w.Table(posLengths);
    w.Bits(0, 4);
    auto copy = [&](s64 delta, u32 length, u32 expectFrom) {
        Coded lc = LengthValue(length - 6);
        w.Put(main[285 + lc.code]);
        w.Bits(lc.extra, lc.extraBits);
        Coded pc = DistValue(u32(delta < 0 ? -delta : delta));
        w.Put(pos[2 * pc.code + (delta < 0 ? 1 : 0)]);
        w.Bits(pc.extra, pc.extraBits);
        expect.insert(expect.end(), ref.begin() + expectFrom, ref.begin() + expectFrom + length);
    };
    copy(0, 10, 0);        // P = 10 (R = 0 is near)
    copy(890, 50, 900);    // from 900, far from R = 0: P = 60
    copy(940, 50, 1000);   // from 1000, near 900: P = 1050
    w.Put(main['Z']);      // a literal: P = 1051
    expect.push_back('Z');
    copy(0, 6, 1051);      // P = 1057
    copy(3943, 50, 5000);  // far: P advances to 1107
    copy(0, 6, 1107);      // from the prediction, far from 5000: P = 1113
    copy(-13, 261, 1100);  // negative delta: P = 1361
    // A copy exactly 261 bytes from the previous one is followed; 262 is not.
    w.Put(main['Y']);      // P = 1362
    expect.push_back('Y');
    copy(-1, 10, 1361);    // 1100 + 261: P = 1371
    copy(0, 6, 1371);      // P = 1377
    copy(261, 10, 1638);   // 1371 + 262 is far: P advances to 1387
    copy(0, 6, 1387);      // P = 1393
    copy(-267, 10, 1126);  // 1387 - 261, behind the previous copy: P = 1136
    copy(0, 6, 1136);
    Result r = Decode(w.Finish(), u32(expect.size()), ref);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.out == expect);
}

// Corrupt streams: each is rejected with the warning, never read or written
// out of bounds.
TEST(CmpDecompress, CorruptStreamsAreRejected) {
    struct Case {
        const char* name;
        std::function<void(StreamWriter&)> write;
        u32 outLength = 200;
        bool withReference = false;
    };
    static const auto main = CanonicalCodes(Flat(285, 9));
    static const auto dist = CanonicalCodes(Flat(30, 5));
    auto literals = [](StreamWriter& w) {
        PlainHeader(w);
        w.Table(Flat(285, 9));
        w.Table(Flat(30, 5));
        w.Bits(0, 4);
    };
    auto deltaHeader = [](StreamWriter& w) { w.Pattern("0001 0010 0101"); };
    const std::vector<Case> cases = {
        {"mode 2", [](StreamWriter& w) { w.Pattern("0010 0010"); }},
        {"mode 15", [](StreamWriter& w) { w.Pattern("1111 0010"); }},
        {"empty input, zero bits", [](StreamWriter&) {}},
        {"three codes of length 1",
         [](StreamWriter& w) {
             PlainHeader(w);
             w.Table({1, 1, 1});
         }},
        {"over-subscribed long codes",
         [](StreamWriter& w) {
             PlainHeader(w);
             w.Table(Flat(285, 8));  // 285 codes of 8 bits
         }},
        {"repeat beyond the symbols left",
         [](StreamWriter& w) {
             PlainHeader(w);
             w.Bits(2, 16);
             w.Byte(5 | (2 << 5));  // three symbols of length 5
         }},
        {"empty main code",
         [](StreamWriter& w) {
             PlainHeader(w);
             w.Table({});
             w.Table({});
             w.Bits(0, 4);
         }},
        {"bit pattern without a code",
         [](StreamWriter& w) {
             PlainHeader(w);
             w.Table(Only(256, {'a'}, 2));  // only 11 is a code
             w.Table({});
             w.Bits(0, 4);
             w.Pattern("11 00");
         }},
        {"long bit pattern without a code",
         [](StreamWriter& w) {
             PlainHeader(w);
             w.Table(Only(256, {'a', 'b'}, 20));
             w.Table({});
             w.Bits(0, 4);
             w.Pattern(std::string(20, '1'));
             w.Pattern(std::string(19, '1') + "0");
             w.Pattern(std::string(18, '1') + "01");
         }},
        {"main symbol beyond the alphabet",
         [](StreamWriter& w) {
             PlainHeader(w);
             auto lengths = Only(300, {'a', 290}, 1);
             auto codes = CanonicalCodes(lengths);
             w.Table(lengths);
             w.Table({});
             w.Bits(0, 4);
             w.Put(codes['a']);
             w.Put(codes[290]);
         }},
        {"lone symbol beyond the alphabet",
         [](StreamWriter& w) {
             PlainHeader(w);
             w.Table(Flat(2000, 0));
             w.Table({});
             w.Bits(0, 4);
         }},
        {"reference copy symbol in plain mode",
         [](StreamWriter& w) {
             PlainHeader(w);
             w.Table(Only(314, {300}, 1));
             w.Table({});
             w.Bits(0, 4);
             w.Pattern("1");
         }},
        {"distance symbol 30",
         [](StreamWriter& w) {
             PlainHeader(w);
             auto m = Only(285, {'a', 256}, 1);
             auto d = Only(32, {0, 30}, 1);
             w.Table(m);
             w.Table(d);
             w.Bits(0, 4);
             w.Put(CanonicalCodes(m)['a']);
             w.Put(CanonicalCodes(m)[256]);
             w.Put(CanonicalCodes(d)[30]);
         }},
        {"match before any output",
         [&](StreamWriter& w) {
             literals(w);
             w.Put(main[256]);
             w.Put(dist[0]);
         }},
        {"distance beyond the output so far",
         [&](StreamWriter& w) {
             literals(w);
             w.Put(main['a']);
             w.Put(main['b']);
             w.Put(main[256]);
             w.Put(dist[2]);  // distance 3 after 2 bytes
         }},
        {"match longer than the room left",
         [&](StreamWriter& w) {
             literals(w);
             w.Put(main['a']);
             w.Put(main[256 + 28]);  // 258 bytes after 1, into 200
             w.Put(dist[0]);
         }},
        {"second match past the end",
         [&](StreamWriter& w) {
             literals(w);
             w.Put(main['a']);
             w.Put(main[256 + 28]);
             w.Put(dist[0]);
             w.Put(main[256 + 28]);
             w.Put(dist[0]);
         },
         300},
        {"reference copy without a reference",
         [&](StreamWriter& w) {
             deltaHeader(w);
             w.Table(Only(314, {285}, 1));
             w.Table({});
             w.Table({0});
             w.Bits(0, 4);
             w.Pattern("1");
         }},
        {"reference copy before the reference",
         [&](StreamWriter& w) {
             deltaHeader(w);
             w.Table(Only(314, {285}, 1));
             w.Table({});
             w.Table(Flat(4, 0));  // lone symbol 3: delta -1
             w.Bits(0, 4);
             w.Pattern("1");
         },
         200, true},
        {"reference copy past the reference end",
         [&](StreamWriter& w) {
             deltaHeader(w);
             w.Table(Only(314, {285 + 28}, 0));  // copies of 261 from a 300-byte reference
             w.Table({});
             w.Table({0});                        // lone symbol 0: delta 0
             w.Bits(0, 4);
         },
         1000, true},
    };
    const std::vector<u8> ref = RandomBytes(300, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamWriter w;
        c.write(w);
        std::vector<u8> in = w.Finish();
        ASSERT_LT(in.size(), c.outLength);
        ExpectCorrupt(Decode(in, c.outLength, c.withReference ? ref : std::vector<u8>{}));
    }
}

TEST(CmpDecompress, MisuseIsFatal) {
    std::vector<u8> out(16), in(32);
    u8 shared[64] = {};
    EXPECT_EXIT(CmpDecompress(out.data(), 16, in.data(), 32, nullptr, 0),
                testing::ExitedWithCode(1), "CmpApi.cpp");
    EXPECT_EXIT(CmpDecompress(shared, 40, shared + 32, 8, nullptr, 0), testing::ExitedWithCode(1),
                "CmpApi.cpp");
    EXPECT_EXIT(CmpDecompress(shared, 32, in.data(), 8, shared + 16, 16),
                testing::ExitedWithCode(1), "CmpApi.cpp");
    EXPECT_EXIT(CmpDecompress(out.data(), 16, in.data(), 8, nullptr, 5), testing::ExitedWithCode(1),
                "CmpApi.cpp");
}

}  // namespace
