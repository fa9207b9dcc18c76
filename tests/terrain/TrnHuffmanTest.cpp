// Canonical Huffman decoding of code sets the terrain writer made, and the
// malformed sets the reader refuses.

#include "terrain/TrnHuffman.h"
#include "trnwrite/TwHuffman.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using trnwrite::BitWriter;

// Reads a code set off the front of the data and leaves the reader at the first symbol. The reader
// points into bytes, so that vector must stay unchanged while decoding goes on.
struct Decoded {
    TrnHuffmanCodeSet set;
    TrnHuffmanDecoder decoder;
    TrnBitReader reader;
    std::vector<u8> bytes;
    bool ok = false;

    Decoded(std::vector<u8> data, u32 symbols, u32 maxLength) : bytes(std::move(data)) {
        TrnHuffmanCodeSetInit(&set, symbols, maxLength);
        TrnBitReaderInit(&reader, bytes.data(), bytes.data() + bytes.size());
        ok = TrnHuffmanReadCodeSet(&set, &reader, 8) != 0;
        if (ok) TrnHuffmanDecoderBuild(&decoder, &set);
    }
    ~Decoded() {
        // The decoder is built only after a successful read, so only then is there one to destroy;
        // the code set is initialised either way.
        if (ok) TrnHuffmanDecoderDestroy(&decoder);
        TrnHuffmanCodeSetDestroy(&set);
    }
    u32 BitsRead() const {
        // Bits fetched from memory less those the reader still holds. With 8 bytes fetched and 52
        // bits held in total, 12 have been consumed.
        return u32(8 * (reader.cursor - reader.start)) - reader.lowBits - reader.available;
    }
};

// With no codes at all, each symbol still consumes 18 bits and its value is the top 8 of them. For
// i = 7, 7 * 37 = 259 keeps only its low byte and decodes as 3; the filler 0x155 below must not
// show.
TEST(TrnHuffmanTest, AnEmptySetDecodesEveryPrefixTheSlowWay) {
    BitWriter w;
    trnwrite::WriteCodeSet(w, std::vector<u32>(1024, 0), 18);
    for (u32 i = 0; i < 20; ++i) w.Put(18, (i * 37u) << 10 | 0x155);
    w.Put(32, 0xFFFFFFFF);
    Decoded d(w.Take(), 1024, 18);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.set.codeCount, 0u);
    for (u32 i = 0; i < 20; ++i) {
        const u32 before = d.BitsRead();
        EXPECT_EQ(TrnHuffmanDecode(&d.decoder, &d.reader), ((i * 37u) >> 0) & 0xFF);
        EXPECT_EQ(d.BitsRead() - before, 18u);
    }
}

TEST(TrnHuffmanTest, ASingleCodeOfLengthOne) {
    std::vector<u32> lengths(1024, 0);
    lengths[700] = 1;
    BitWriter w;
    trnwrite::WriteCodeSet(w, lengths, 18);
    // Compared with BitsRead later, to show that reading the set stops exactly where the writer
    // stopped.
    const u32 headerBits = u32(w.BitCount());
    // Prefixes 0x00..0x7F decode to the symbol with one bit each.
    for (u32 i = 0; i < 40; ++i) w.Put(1, 0);
    w.Put(32, 0);
    Decoded d(w.Take(), 1024, 18);
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.BitsRead(), headerBits);
    for (u32 i = 0; i < 40; ++i) {
        EXPECT_EQ(TrnHuffmanDecode(&d.decoder, &d.reader), 700u);
        EXPECT_EQ(d.BitsRead(), headerBits + i + 1);
    }
}

// Code sets the writer made decode their symbol streams back.
TEST(TrnHuffmanTest, WriterMadeSetsDecodeBack) {
    // The fixed seed makes every run build the same forty sets.
    std::mt19937 rng(1089);
    for (u32 round = 0; round < 40; ++round) {
        std::vector<u32> freq(1024, 0);
        // Every fourth round draws at most three symbols, to cover tiny sets. Draws can repeat, so
        // this is an upper bound on distinct symbols.
        const u32 used = 1 + rng() % (round % 4 == 0 ? 3 : 1024);
        // About one draw in eight may add up to 5000, which skews the counts and pushes rare
        // symbols towards long codes.
        for (u32 i = 0; i < used; ++i) freq[rng() % 1024] += 1 + (rng() % 8 == 0 ? rng() % 5000 : rng() % 4);
        std::vector<u32> lengths = trnwrite::CodeLengths(freq, 18);
        std::vector<u32> stream;
        for (u32 s = 0; s < 1024; ++s)
            for (u32 k = 0; k < std::min(freq[s], 20u); ++k) stream.push_back(s);
        std::shuffle(stream.begin(), stream.end(), rng);
        const auto codes = trnwrite::CanonicalCodes(lengths, 18);
        BitWriter w;
        trnwrite::WriteCodeSet(w, lengths, 18);
        // Nothing is put after the symbols, so the last ones decode right at the end of the data.
        for (u32 s : stream) trnwrite::WriteSymbol(w, codes, s);
        Decoded d(w.Take(), 1024, 18);
        ASSERT_TRUE(d.ok) << round;
        for (size_t i = 0; i < stream.size(); ++i)
            ASSERT_EQ(TrnHuffmanDecode(&d.decoder, &d.reader), stream[i]) << round << " at " << i;
    }
}

TEST(TrnHuffmanTest, LongCodesGoThroughTheSlowPath) {
    // 256 codes of length 9 and one each of 10..18: every code is longer than 8 bits.
    std::vector<u32> lengths(1024, 0);
    // The lengths leave room: 256 / 512 is one half, and lengths 10 to 18 together add less than 1
    // / 512. Symbols 0 to 765 and 1010 to 1018 don't collide.
    for (u32 s = 0; s < 256; ++s) lengths[s * 3] = 9;
    for (u32 len = 10; len <= 18; ++len) lengths[1000 + len] = len;
    const auto codes = trnwrite::CanonicalCodes(lengths, 18);
    std::vector<u32> stream;
    for (u32 len = 18; len >= 10; --len) stream.push_back(1000 + len);
    for (u32 s = 0; s < 256; s += 17) stream.push_back(s * 3);
    BitWriter w;
    trnwrite::WriteCodeSet(w, lengths, 18);
    for (u32 s : stream) trnwrite::WriteSymbol(w, codes, s);
    Decoded d(w.Take(), 1024, 18);
    ASSERT_TRUE(d.ok);
    // A zero means that no code of 8 bits or fewer covers this prefix.
    for (u32 t = 0; t < 256; ++t) EXPECT_EQ(d.decoder.fastLength[t], 0u);
    for (u32 s : stream) {
        const u32 before = d.BitsRead();
        EXPECT_EQ(TrnHuffmanDecode(&d.decoder, &d.reader), s);
        EXPECT_EQ(d.BitsRead() - before, lengths[s]);
    }
}

TEST(TrnHuffmanTest, MalformedSetsFailTheRead) {
    std::vector<u32> lengths(1024, 0);
    // Six of the eight possible codes of length 3 are used, so the Kraft sum is 0.75 before a
    // fault is added.
    for (u32 s = 0; s < 6; ++s) lengths[100 + s] = 3;  // six codes of length 3
    struct Case {
        const char* name;
        trnwrite::CodeSetFaults faults;
        u32 symbols;
        u32 cutBytes;  // 0: whole
    };
    std::vector<Case> cases;
    auto add = [&](const char* name, auto edit, u32 symbols = 1024, u32 cut = 0) {
        Case c{name, {}, symbols, cut};
        edit(c.faults);
        cases.push_back(c);
    };
    // Each fault breaks one rule. Two codes of length 1 raise the sum to 1.75; 1019 codes of
    // length 18 fit the sum but bring the total to 1025; in an alphabet of 1000, symbol 1000 is
    // the first one outside.
    add("count width 32", [](auto& f) { f.countWidth = 32; });
    add("count width 256", [](auto& f) { f.countWidth = 256; });
    add("Kraft sum above 1", [](auto& f) { f.countLength = 1, f.countValue = 2; });
    add("more length-3 codes than fit", [](auto& f) { f.countLength = 3, f.countValue = 9; });
    add("1025 codes", [](auto& f) { f.countLength = 18, f.countValue = 1025 - 6; });
    add("a symbol past the alphabet", [](auto& f) { f.symbolIndex = 2, f.symbolValue = 1000; }, 1000);
    add("a repeated symbol", [](auto& f) { f.symbolIndex = 4, f.symbolValue = 101; });
    add("cut inside the counts", [](auto&) {}, 1024, 3);
    for (const Case& c : cases) {
        BitWriter w;
        trnwrite::WriteCodeSet(w, lengths, 18, &c.faults);
        std::vector<u8> bytes = w.Take();
        if (c.cutBytes) bytes.resize(c.cutBytes);
        Decoded d(bytes, c.symbols, 18);
        EXPECT_FALSE(d.ok) << c.name;
    }
    // The unmodified set reads.
    BitWriter w;
    trnwrite::WriteCodeSet(w, lengths, 18);
    w.Put(8, 0);
    Decoded d(w.Take(), 1024, 18);
    EXPECT_TRUE(d.ok);
}

}  // namespace
