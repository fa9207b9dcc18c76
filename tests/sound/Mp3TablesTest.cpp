// The compiled-in standard tables, checked the way a slip in the copy would
// show: complete prefix codes, band edges, the window's symmetry; then the
// synthesis stage's conversion and its behaviour over silence and full scale.
#include "sound/Mp3Api.h"
#include "sound/Mp3Tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace IMp3;

// Checks the fixed decoder tables against rules they must obey, and the synthesis and spectrum
// steps against known results. Huffman rows are grouped by table number and each group passes
// through one shared check for complete prefix codes, while band edges, window and derived tables
// are tested by shape and at chosen entries. The synthesis test calls Mp3Matrix and then Mp3Window
// once per slot on a single Mp3Synth, whose history carries over from slot to slot. The spectrum
// test decodes a zeroed stream over values filled beforehand, so that unwritten entries show.
struct CodeWord {
    u32 code, length;
};

// Kraft sum exactly 1 (in units of 2^-19) and no code a prefix of another.
void ExpectCompletePrefixCode(const std::vector<CodeWord>& codes, const std::string& name) {
    // A code of length n adds 2^(19-n), so a one-bit code adds 262144, half of the whole. A
    // smaller sum means some bit patterns decode to nothing, a larger one that codes overlap. The
    // shift needs lengths of at most 19.
    u64 kraft = 0;
    for (const CodeWord& c : codes)
        kraft += u64(1) << (19 - c.length);
    EXPECT_EQ(kraft, u64(1) << 19) << name;
    for (size_t i = 0; i < codes.size(); ++i)
        for (size_t j = 0; j < codes.size(); ++j) {
            // Only a code that is no longer than the other can be its prefix. Equal lengths stay
            // in, with a shift of 0, so a duplicated code fails too.
            if (i == j || codes[i].length > codes[j].length)
                continue;
            bool prefix = codes[j].code >> (codes[j].length - codes[i].length) == codes[i].code;
            EXPECT_FALSE(prefix) << name << " codes " << i << " and " << j;
        }
}

TEST(Mp3Tables, HuffmanTablesAreCompletePrefixCodes) {
    u32 count = 0;
    const HuffCode* codes = HuffCodes(&count);
    std::map<u32, std::vector<CodeWord>> tables;
    std::map<u32, u32> linbits;
    for (u32 i = 0; i < count; ++i) {
        tables[codes[i].table].push_back({codes[i].code, codes[i].length});
        linbits[codes[i].table] = codes[i].linbits;
        // The code must fit in its own length: code 4 with length 2 would give 1 here. A stray
        // high bit would also hide a clash from the prefix comparison.
        ASSERT_LT(codes[i].code >> codes[i].length, 1u);
    }
    EXPECT_EQ(tables.size(), 29u);  // 1-31 without 4 and 14
    for (u32 absent : {0u, 4u, 14u})
        EXPECT_EQ(tables.count(absent), 0u);
    // Indexed by table number. Both 16 to 23 and 24 to 31 climb to 13, but by different steps, so
    // a row filed under the wrong group shows up.
    const u32 expectLinbits[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                   1, 2, 3, 4, 6, 8, 10, 13, 4, 5, 6, 7, 8, 9, 11, 13};
    for (auto& [table, words] : tables) {
        ExpectCompletePrefixCode(words, "table " + std::to_string(table));
        EXPECT_EQ(linbits[table], expectLinbits[table]) << table;
    }
    u32 quadCount = 0;
    const QuadCode* quads = QuadCodes(&quadCount);
    std::vector<CodeWord> a, b;
    for (u32 i = 0; i < quadCount; ++i)
        (quads[i].table ? b : a).push_back({quads[i].code, quads[i].length});
    ExpectCompletePrefixCode(a, "count1 A");
    ExpectCompletePrefixCode(b, "count1 B");
}

TEST(Mp3Tables, BandEdgesRiseToTheirEnd) {
    u32 count = 0;
    const BandRow* rows = BandRows(&count);
    EXPECT_EQ(count, 18u);
    for (u32 i = 0; i < count; ++i) {
        const BandRow& r = rows[i];
        // 23 edges bound 22 long bands over 576 lines; 14 edges bound 13 short bands over 192
        // lines, since three short windows share the 576.
        u32 edges = r.shortBlock ? 14 : 23;
        EXPECT_EQ(r.edges[0], 0) << r.rate;
        EXPECT_EQ(r.edges[edges - 1], r.shortBlock ? 192 : 576) << r.rate;
        for (u32 e = 1; e < edges; ++e) {
            EXPECT_GT(r.edges[e], r.edges[e - 1]) << r.rate << " edge " << e;
            // Big values are coded in pairs, so an odd edge would split a pair between two bands.
            EXPECT_EQ(r.edges[e] % 2, 0) << r.rate << " edge " << e;
        }
    }
}

TEST(Mp3Tables, SynthesisWindowIsSymmetric) {
    const s32* k = WindowK();
    EXPECT_EQ(k[0], 0);
    EXPECT_EQ(k[256], 75038);
    for (u32 i = 1; i < 256; ++i) {
        // Mirrored entries change sign except at multiples of 64: k[511] is -k[1], but k[448]
        // equals k[64].
        bool even = i == 64 || i == 128 || i == 192;
        EXPECT_EQ(k[512 - i], even ? k[i] : -k[i]) << i;
        EXPECT_LT(std::abs(k[i]), k[256]) << i;
    }
}

TEST(Mp3Tables, DerivedTablesAtTheirEdges) {
    const Tables& t = Mp3BuildTables();
    // 8206 = 15 + 8191, the largest value 13 linbits reach.
    EXPECT_NEAR(t.pow43[8206], std::pow(8206.0, 4.0 / 3.0), 0.02 * 8206);
    EXPECT_EQ(t.pow43[0], 0.0f);
    EXPECT_EQ(t.pow43[1], 1.0f);
    // These two entries fit 2^(-i/2) at i = 2 and 2^(-2i) at i = 1.
    EXPECT_FLOAT_EQ(t.gainHalf[2], 0.5f);
    EXPECT_FLOAT_EQ(t.gainTwo[1], 0.25f);
    // Comparing two truth values checks both directions: slots 4 and 14 must be empty and the
    // other slots must be filled.
    for (u32 slot = 1; slot < kHuffSlots; ++slot)
        EXPECT_EQ(t.huff[slot].first == nullptr, slot == 4 || slot == 14) << slot;
    EXPECT_EQ(t.huff[0].first, nullptr);
}

// Ties separate the rounding modes: 0.5 gives 0 while 1.5 gives 2. 32766.6 must reach 32767 by
// rounding, which a plain cast would cut to 32766, and 40000 gets there by clipping.
TEST(Mp3Synthesis, ConversionRoundsToEvenAndClips) {
    struct Case {
        double sum;
        s16 pcm;
    } cases[] = {{0.0, 0},         {-0.7, -1},          {0.5, 0},            {1.5, 2},
                 {-2.5, -2},        {32766.6, 32767},    {32767.4, 32767},    {40000.0, 32767},
                 {-32768.4, -32768}, {-99999.0, -32768}};
    for (const Case& c : cases)
        EXPECT_EQ(Mp3ToPcm(c.sum), c.pcm) << c.sum;
}

TEST(Mp3Synthesis, SilenceAfterSixteenSlotsAndFullScaleClips) {
    Mp3Initialize();
    auto synth = std::make_unique<Mp3Synth>();
    *synth = {};
    float loud[32];
    for (u32 i = 0; i < 32; ++i)
        loud[i] = (i & 1) ? -40000.0f : 40000.0f;
    s16 out[32];
    // The flags gather over all eight slots, because the clipped peaks need not fall in one
    // particular slot.
    bool high = false, low = false;
    for (u32 slot = 0; slot < 8; ++slot) {
        Mp3Matrix(loud, synth.get());
        Mp3Window(synth.get(), out, 1);
        for (s16 v : out) {
            high = high || v == 32767;
            low = low || v == -32768;
        }
    }
    EXPECT_TRUE(high);
    EXPECT_TRUE(low);
    const float silence[32] = {};
    // The window spans 16 slots of history, so after 16 silent ones the loud input has left it.
    // Only the last slot's output is checked.
    for (u32 slot = 0; slot < 16; ++slot) {
        Mp3Matrix(silence, synth.get());
        Mp3Window(synth.get(), out, 1);
    }
    for (s16 v : out)
        EXPECT_EQ(v, 0);
}

}  // namespace

namespace {

// A count1 quadruple that starts at line 574 writes into the spare values; the
// count stays 576 and the granule still ends at its own length.
TEST(Mp3Spectrum, Count1PastTheSpectrumIsClamped) {
    Mp3Initialize();
    auto stream = std::make_unique<Mp3Stream>();
    std::memset(static_cast<void*>(stream.get()), 0, sizeof(Mp3Stream));
    stream->header.version = 1;
    stream->channels = 1;
    IMp3::Mp3GranuleInfo& g = stream->side.gr[0][0];
    g.part23Length = 100;
    g.bigValues = 287;  // 574 values from table 0: zeros, no bits
    g.count1Table = 1;  // table B: 0000 is the quadruple 1 1 1 1
    for (u32 i = 0; i < IMp3::kLines + IMp3::kLinesSpare; ++i)
        stream->values[i] = 7;
    Mp3DecodeSpectrum(stream.get(), 0, 0, 0);
    EXPECT_EQ(stream->count[0], 576u);
    EXPECT_EQ(stream->values[573], 0);
    EXPECT_EQ(stream->values[574], 1);
    EXPECT_EQ(stream->values[575], 1);
    for (u32 i = 576; i < IMp3::kLines + IMp3::kLinesSpare; ++i)
        EXPECT_EQ(stream->values[i], 0) << i;
    // One quadruple here takes 4 code bits and 4 sign bits, so position 100 can only come from
    // part23Length, not from the bits read.
    EXPECT_EQ(stream->bitPos, 100);
}

}  // namespace
