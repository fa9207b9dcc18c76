// The height codec over streams the terrain writer made, and the shadow
// codec's rows byte for byte.

#include "base/rtl/Heap.h"
#include "terrain/TrnCodecHeight.h"
#include "terrain/TrnCodecShadow.h"
#include "trnwrite/TwHeight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

using trnwrite::BitWriter;

// One chunk by hand: header, code set, then 64 blocks from a callback.
template <class Blocks>
std::vector<u8> HandChunk(s32 dcBase, u32 dcWidth, s32 escBase, u32 escWidth, const std::vector<u32>& lengths,
                          Blocks blocks) {
    BitWriter w;
    // Bases are stored as the low 16 bits of their two's complement, so -20000 goes in as 45536.
    // Widths are stored less one, which lets 4 bits cover 1 to 16.
    w.Put(16, u32(dcBase) & 0xFFFF);
    w.Put(4, dcWidth - 1);
    w.Put(16, u32(escBase) & 0xFFFF);
    w.Put(4, escWidth - 1);
    w.Align();
    trnwrite::WriteCodeSet(w, lengths, 18);
    // The blocks must be written with codes made from the same lengths and limit as the set in the
    // stream, or the decoder would read other symbols.
    blocks(w, trnwrite::CanonicalCodes(lengths, 18));
    w.Align();
    return w.Take();
}

// Decodes a single 32 x 32 chunk. The output is an array of bytes holding floats, so they are
// copied out and not read through a cast pointer.
std::vector<float> DecodeOne(const std::vector<u8>& bytes, bool* ok) {
    TArray<u8> out;
    const u8* cursor = bytes.data();
    *ok = TrnHeightDecode({32, 32}, &cursor, bytes.data() + bytes.size(), out) != 0;
    std::vector<float> v(out.Count() / 4);
    std::memcpy(v.data(), out.Ptr(), out.Count());
    return v;
}

TEST(TrnCodecHeightTest, BlockSymbolsAndEscapes) {
    // Symbols 0, 512, 1022 give -512, 0 and 510; 1023 reads the escape bits.
    std::vector<u32> lengths(1024, 0);
    // Four codes of 2 bits use up the code space exactly, which makes the set complete.
    for (u32 s : {0u, 512u, 1022u, 1023u}) lengths[s] = 2;
    const auto bytes = HandChunk(-32768, 16, -20000, 16, lengths, [](BitWriter& w, const std::vector<trnwrite::Code>& codes) {
        for (u32 b = 0; b < 64; ++b) {
            // The stored value is the DC less the base of -32768: 0 gives -32768, 65535 gives
            // 32767 and 32768 + b gives b.
            w.Put(16, b == 0 ? 0 : b == 1 ? 65535 : 32768 + b);  // DC -32768, 32767, then b
            for (u32 i = 1; i < 16; ++i) {
                u32 symbol = 512;
                if (b == 2) symbol = i == 1 ? 0 : i == 2 ? 1022 : i == 3 ? 1023 : 512;
                trnwrite::WriteSymbol(w, codes, symbol);
                if (symbol == 1023) w.Put(16, 20005);  // -20000 + 20005 = 5
            }
        }
    });
    bool ok = false;
    const std::vector<float> h = DecodeOne(bytes, &ok);
    ASSERT_TRUE(ok);
    // Fifteen zero details: every sample is the DC.
    for (u32 j = 0; j < 4; ++j)
        for (u32 i = 0; i < 4; ++i) {
            // Blocks of 4 x 4 run along the chunk eight to a row. Block 0 covers columns 0 to 3,
            // block 1 covers columns 4 to 7, and block 63 starts at column 28 of row 28.
            EXPECT_EQ(h[j * 32 + i], -32768.0f);
            EXPECT_EQ(h[j * 32 + 4 + i], 32767.0f);
            EXPECT_EQ(h[(28 + j) * 32 + 28 + i], 63.0f);
        }
    // Block 2: C[0][1] = -512, C[0][2] = 510, C[0][3] = 5 over DC 2.
    s32 c[16] = {2, -512, 510, 5};
    float want[4 * 32];
    // The expected block comes from the same inverse transform the codec offers, so the loop below
    // checks the decoded coefficients and their placing. The last line pins the transform itself:
    // 2 + 512 - 510 = 4. The result has a row stride of 32, like the chunk.
    TrnHeightInverseTransform(c, want);
    for (u32 j = 0; j < 4; ++j)
        for (u32 i = 0; i < 4; ++i) EXPECT_EQ(h[j * 32 + 8 + i], want[j * 32 + i]) << j << "," << i;
    EXPECT_EQ(want[0], 2.0f + 512 - 510);  // a - b - c along the row
}

std::vector<s32> RandomTerrain(std::mt19937& rng, u32 w, u32 h, bool multiplesOf16) {
    std::vector<s32> v(size_t(w) * h);
    // A smooth ridge with noise, steep enough in places to need escapes.
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x) {
            // The ridge and noise stay within about 5700 of zero and the rare spikes add up to
            // 6000, so heights keep well inside 16 bits.
            s32 value = s32(3000 * std::sin(x * 0.07) + 2500 * std::cos(y * 0.05)) + s32(rng() % 400) - 200;
            if (rng() % 50 == 0) value += s32(rng() % 12000) - 6000;
            // Division truncates towards zero, so 37 becomes 32 and -37 becomes -32. Multiples of
            // 16 are the heights expected back without loss.
            v[size_t(y) * w + x] = multiplesOf16 ? value / 16 * 16 : value;
        }
    return v;
}

TEST(TrnCodecHeightTest, WriterTerrainsComeBack) {
    std::mt19937 rng(15141);
    const u32 sizes[][2] = {{32, 32}, {64, 32}, {32, 96}, {128, 64}};
    for (const auto& size : sizes)
        for (bool exact : {true, false}) {
            const u32 w = size[0], h = size[1];
            const std::vector<s32> heights = RandomTerrain(rng, w, h, exact);
            std::vector<u8> stream;
            ASSERT_TRUE(trnwrite::EncodeHeights(heights.data(), w, h, stream));
            stream.push_back(0x77);  // what follows the stream stays unread
            TArray<u8> out;
            // The three bytes already there must survive in the count, and they put the floats at
            // odd offsets, which is why each one is copied out with memcpy below.
            out.SetCount(3);  // decoding appends
            const u8* cursor = stream.data();
            ASSERT_TRUE(TrnHeightDecode({w, h}, &cursor, stream.data() + stream.size(), out));
            EXPECT_EQ(cursor, stream.data() + stream.size() - 1);
            ASSERT_EQ(out.Count(), 3 + w * h * 4);
            std::vector<float> rows(size_t(w) * h), chunks(size_t(w) * h);
            for (size_t i = 0; i < rows.size(); ++i) rows[i] = float(heights[i]);
            // The decoder's output goes chunk by chunk, while the source heights are row-major, so
            // the expected values are rearranged before the comparison.
            TrnHeightRowsToChunks({w, h}, rows.data(), chunks.data());
            float decoded;
            for (size_t i = 0; i < chunks.size(); ++i) {
                std::memcpy(&decoded, out.Ptr() + 3 + 4 * i, 4);
                if (exact)
                    ASSERT_EQ(decoded, chunks[i]) << w << "x" << h << " sample " << i;
                else
                    ASSERT_LE(std::fabs(decoded - chunks[i]), float(trnwrite::kHeightMaxError)) << i;
            }
        }
}

TEST(TrnCodecHeightTest, EveryCutOfAStreamFailsCleanly) {
    std::mt19937 rng(3);
    const std::vector<s32> heights = RandomTerrain(rng, 64, 32, false);
    std::vector<u8> stream;
    ASSERT_TRUE(trnwrite::EncodeHeights(heights.data(), 64, 32, stream));
    for (size_t cut = 0; cut < stream.size(); ++cut) {
        // An exact-size copy, so that a read past the cut shows under the sanitizers.
        std::vector<u8> part(stream.begin(), stream.begin() + cut);
        TArray<u8> out;
        const u8* cursor = part.data();
        const u32 ok = TrnHeightDecode({64, 32}, &cursor, part.data() + part.size(), out);
        // A cut may still decode, and then the cursor must not have passed the cut. After a
        // failure the cursor has to be back where it started, so the caller can tell that nothing
        // was consumed.
        if (ok) EXPECT_LE(cursor, part.data() + part.size());
        else EXPECT_EQ(cursor, part.data());
    }
}

TEST(TrnCodecHeightTest, ShortStreamsFailBeforeAnyAllocation) {
    // 4096 x 4096 samples would be 64 MB of output; 127 bytes per chunk is refused first.
    std::vector<u8> bytes(size_t(128) * 128 * 127, 0);
    TArray<u8> out;
    const u8* cursor = bytes.data();
    EXPECT_FALSE(TrnHeightDecode({4096, 4096}, &cursor, bytes.data() + bytes.size(), out));
    EXPECT_EQ(out.Count(), 0u);
    // The count alone could be zero after a failed decode that had reserved memory; the capacity
    // shows that none was.
    EXPECT_EQ(out.Capacity(), 0u);
}

TEST(TrnCodecHeightTest, MalformedCodeSetsFailTheDecode) {
    std::mt19937 rng(5);
    const std::vector<s32> heights = RandomTerrain(rng, 32, 32, true);
    trnwrite::HeightFaults faults;
    faults.codeSet.countWidth = 32;
    std::vector<u8> stream;
    ASSERT_TRUE(trnwrite::EncodeHeights(heights.data(), 32, 32, stream, &faults));
    // The padding leaves the decoder plenty of input, so that a short stream is not what makes it
    // fail.
    stream.resize(std::max<size_t>(stream.size(), 4096), 0xFF);
    // Starts as true so that the false below has to come from the decoder.
    bool ok = true;
    DecodeOne(stream, &ok);
    EXPECT_FALSE(ok);
}

// ---- Shadows ----

std::vector<u8> Row(const std::vector<u32>& runs) {
    // A 272-bit row from alternating runs, starting with 0s.
    std::vector<u8> row(TRN_SHADOW_STRIDE, 0);
    // Bits go from the most significant down, so x = 10 sets 0x20 in byte 1. A run of length 0
    // only flips the value, which is how a row starts with 1s.
    u32 x = 0, value = 0;
    for (u32 n : runs) {
        for (u32 k = 0; k < n; ++k, ++x)
            if (value) row[x / 8] |= u8(0x80 >> (x % 8));
        value ^= 1;
    }
    EXPECT_EQ(x, TRN_SHADOW_SIZE);
    return row;
}

std::vector<u8> Encode(const std::vector<u8>& bitmap, u32 rows) {
    // A row of alternating bits that starts with 1 takes a leading 0 and 272 ones, 273 bytes,
    // which fits the 274 allowed here.
    std::vector<u8> out(size_t(TRN_SHADOW_SIZE + 2) * rows);  // the worst case: alternating bits
    u32 count = 0;
    EXPECT_EQ(TrnShadowEncode(bitmap.data(), TRN_SHADOW_SIZE, TRN_SHADOW_STRIDE, rows, out.data(),
                              out.data() + out.size(), &count),
              1u);
    out.resize(count);
    return out;
}

TEST(TrnCodecShadowTest, RowsCodeToTheirBytes) {
    std::vector<u32> alternating(272, 1);
    alternating.insert(alternating.begin(), 0);
    std::vector<u8> alternatingCode(273, 1);
    alternatingCode[0] = 0;
    struct Case {
        const char* name;
        std::vector<u32> runs;
        std::vector<u8> code;
    };
    // Each byte is a run length, and the runs alternate from 0s. A byte of 255 stands for 254 bits
    // with the run going on in the next byte, so 272 is 255, 18 (254 + 18) and 255 is 255, 1. A
    // byte of 254 ends its run, which keeps 254 followed by 18 distinct from one long run.
    const Case cases[] = {
        {"all zeros", {272}, {255, 18}},
        {"all ones", {0, 272}, {0, 255, 18}},
        {"alternating from 1", alternating, alternatingCode},
        {"254 then 18", {254, 18}, {254, 18}},
        {"255 then 17", {255, 17}, {255, 1, 17}},
        {"10 then 254", {10, 254, 8}, {10, 254, 8}},
        {"ones of 255", {0, 255, 17}, {0, 255, 1, 17}},
    };
    for (const Case& c : cases) {
        const std::vector<u8> row = Row(c.runs);
        EXPECT_EQ(Encode(row, 1), c.code) << c.name;
        // The filler shows whether the decoder writes the clear bits too, and not just the set
        // ones.
        std::vector<u8> back(TRN_SHADOW_STRIDE, 0xCC);
        EXPECT_EQ(TrnShadowDecode(u32(c.code.size()), c.code.data(), back.data(), TRN_SHADOW_SIZE,
                                  TRN_SHADOW_STRIDE, 1),
                  1u)
            << c.name;
        EXPECT_EQ(back, row) << c.name;
    }
    // A run of 508 bits: 255, 254 (a 1008-bit row to hold it).
    std::vector<u8> wide(126, 0);
    std::vector<u8> code(8);
    u32 count = 0;
    TrnShadowEncode(wide.data(), 508, 126, 1, code.data(), code.data() + code.size(), &count);
    EXPECT_EQ(std::vector<u8>(code.begin(), code.begin() + count), (std::vector<u8>{255, 254}));
}

TEST(TrnCodecShadowTest, RowsThatDoNotAddUpFail) {
    // A row must come to exactly 272 bits: 255, 19 gives 254 + 19 = 273, and a lone 255 gives 254
    // with its run unfinished.
    const std::vector<std::vector<u8>> bad = {
        {255, 19},       // W + 1
        {255},           // ends one byte early
        {0, 255, 19},    // ones overshoot
        {},              // nothing at all
    };
    for (const auto& code : bad) {
        std::vector<u8> bitmap(TRN_SHADOW_STRIDE);
        EXPECT_EQ(TrnShadowDecode(u32(code.size()), code.data(), bitmap.data(), TRN_SHADOW_SIZE,
                                  TRN_SHADOW_STRIDE, 1),
                  0u);
    }
}

TEST(TrnCodecShadowTest, RandomBitmapsComeBack) {
    std::mt19937 rng(144);
    for (u32 round = 0; round < 6; ++round) {
        std::vector<u8> bitmap(TRN_SHADOW_BYTES, 0);
        // Blobs of shade over clear ground, and noise in one round.
        for (u32 y = 0; y < TRN_SHADOW_SIZE; ++y)
            for (u32 x = 0; x < TRN_SHADOW_SIZE; ++x) {
                // The blobs grow from 8 x 5 bits in round 0 to 60 x 33 in round 4, with about a
                // third of them in shade. Round 5 is noise, whose short runs make the code long.
                const bool set = round == 5 ? rng() % 2 : ((x / (8 + round * 13)) + (y / (5 + round * 7))) % 3 == 0;
                if (set) bitmap[y * TRN_SHADOW_STRIDE + x / 8] |= u8(0x80 >> (x % 8));
            }
        const std::vector<u8> code = Encode(bitmap, TRN_SHADOW_SIZE);
        std::vector<u8> back(TRN_SHADOW_BYTES, 0x5A);
        ASSERT_EQ(TrnShadowDecode(u32(code.size()), code.data(), back.data(), TRN_SHADOW_SIZE, TRN_SHADOW_STRIDE,
                                  TRN_SHADOW_SIZE),
                  1u);
        EXPECT_EQ(back, bitmap) << round;
    }
}

TEST(TrnCodecShadowTest, EncodingIntoASmallBufferTruncates) {
    const std::vector<u8> bitmap(TRN_SHADOW_BYTES, 0);
    std::vector<u8> out(100, 0xEE);
    u32 count = 0;
    // The clear bitmap would need 272 * 2 = 544 bytes. The encoder stops at the end pointer, in
    // the middle of a row, and still returns 1, so a result of 1 does not mean that the whole
    // bitmap was coded. The byte at 99 guards the end.
    EXPECT_EQ(TrnShadowEncode(bitmap.data(), TRN_SHADOW_SIZE, TRN_SHADOW_STRIDE, TRN_SHADOW_SIZE, out.data(),
                              out.data() + 99, &count),
              1u);
    EXPECT_EQ(count, 99u);
    EXPECT_EQ(out[99], 0xEE);
}

}  // namespace
