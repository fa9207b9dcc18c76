/*
 * Expands compact row lists and a set of formulas into the lookup tables an MP3 decoder reads:
 * two-level Huffman lookups, side-information maps, gains, windows and transform cosines.
 * Mp3BuildTables runs the three builders once and then publishes the result through s_built.
 * Mp3GetTables reads that pointer without a check, so a build has to finish before the first read.
 * The finished tables point into the static row arrays and into the vectors of the same Built
 * object, which must therefore stay unchanged afterwards.
 */
#include "sound/Mp3Tables.h"

#include "base/rtl/EdAssert.h"

#include <array>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

namespace IMp3 {

namespace {

const HuffCode kHuffCodes[] = {
#include "sound/tables/Mp3Huffman.inc"
};
const QuadCode kQuadCodes[] = {
#include "sound/tables/Mp3Quad.inc"
};
const BandRow kBandRows[] = {
#include "sound/tables/Mp3Bands.inc"
};

struct PretabRow {
    u8 sfb, value;
};
const PretabRow kPretabRows[] = {
#include "sound/tables/Mp3Pretab.inc"
};
struct SlenRow {
    u8 compress, slen1, slen2;
};
const SlenRow kSlenRows[] = {
#include "sound/tables/Mp3Slen.inc"
};
struct ScfsiRow {
    u8 group, first, last;
};
const ScfsiRow kScfsiRows[] = {
#include "sound/tables/Mp3Scfsi.inc"
};
struct NrRow {
    u8 kind, block, n[4];
};
const NrRow kNrRows[] = {
#include "sound/tables/Mp3NrOfSfb.inc"
};
const LsfSlenRow kLsfRows[] = {
#include "sound/tables/Mp3LsfSlen.inc"
};
struct WindowRow {
    u16 i;
    s32 k;
};
const WindowRow kWindowRows[] = {
#include "sound/tables/Mp3Window.inc"
};
struct AntialiasRow {
    u8 i;
    double c, cs, ca;
};
const AntialiasRow kAntialiasRows[] = {
#include "sound/tables/Mp3Antialias.inc"
};

template <typename Row, size_t N>
constexpr u32 Count(const Row (&)[N]) {
    return u32(N);
}

// The counts prove how many rows there are, not that their indexes are distinct. The 18 band rows
// are 3 versions x 3 rates x long and short blocks.
static_assert(Count(kPretabRows) == 22 && Count(kSlenRows) == 16 && Count(kScfsiRows) == 4);
static_assert(Count(kNrRows) == 18 && Count(kLsfRows) == 768 && Count(kWindowRows) == 512);
static_assert(Count(kAntialiasRows) == 8 && Count(kBandRows) == 18 && Count(kQuadCodes) == 32);

// tables.huff and tables.second point into the two vectors, so a copied Built would still refer to
// the vectors of its source.
struct Built {
    Tables tables;
    std::vector<HuffEntry> first;   // kHuffSlots x 256
    std::vector<HuffEntry> second;
};

Built* s_built = nullptr;
std::once_flag s_once;

// The code bits are right-aligned. For a quad code, x carries the four packed values and y is 0.
struct Code {
    u32 code, length;
    u8 x, y;
};

// The first level resolves codes of up to 8 bits; a longer code's first 8 bits
// lead to a second level sized for the longest code behind that prefix.
void BuildLookup(Built& b, u32 slot, const std::vector<Code>& codes) {
    HuffEntry* first = b.first.data() + slot * 256;
    u32 subBits[256] = {};
    for (const Code& c : codes) {
        if (c.length <= 8) {
            // Left-aligns the code in the 8-bit index and fills the whole range that begins with
            // it: the 3-bit code 101 gives base 160 and fills entries 160 to 191.
            u32 base = c.code << (8 - c.length);
            for (u32 j = 0; j < (1u << (8 - c.length)); ++j)
                first[base + j] = {u8(c.length), c.x, c.y, 0, 0};
        } else {
            u32 prefix = c.code >> (c.length - 8);
            if (c.length - 8 > subBits[prefix])
                subBits[prefix] = c.length - 8;
        }
    }
    for (u32 p = 0; p < 256; ++p) {
        if (!subBits[p])
            continue;
        // Length 0 with a non-zero subBits marks a link. The link stores an index, not a pointer,
        // because the resize below may move the second-level storage.
        first[p] = {0, 0, 0, u8(subBits[p]), u32(b.second.size())};
        b.second.resize(b.second.size() + (size_t(1) << subBits[p]));
    }
    for (const Code& c : codes) {
        if (c.length <= 8)
            continue;
        const HuffEntry& link = first[c.code >> (c.length - 8)];
        u32 rest = c.length - 8;
        // The bits after the first 8 are left-aligned in the second-level index. For a 10-bit code
        // under a prefix with subBits 4, rest is 2; low bits 10 give base 8 and fill 8 to 11. The
        // stored length is that of the full code, prefix included.
        u32 base = (c.code & ((1u << rest) - 1)) << (link.subBits - rest);
        for (u32 j = 0; j < (1u << (link.subBits - rest)); ++j)
            b.second[link.subIndex + base + j] = {u8(c.length), c.x, c.y, 0, 0};
    }
}

void BuildHuffman(Built& b) {
    // Sized once for all slots, so pointers into it hold while the slots are filled. Entries no
    // code reaches keep length 0 and subBits 0.
    b.first.assign(size_t(kHuffSlots) * 256, HuffEntry{});
    std::vector<Code> codes[kHuffSlots];
    u32 linbits[kHuffSlots] = {};
    for (const HuffCode& c : kHuffCodes) {
        codes[c.table].push_back({c.code, c.length, c.x, c.y});
        linbits[c.table] = c.linbits;
    }
    // Quad tables take the slots from 32 up. The four one-bit values are packed with v highest: v,
    // w, x, y = 1, 0, 1, 1 gives 11.
    for (const QuadCode& c : kQuadCodes)
        codes[32 + c.table].push_back({c.code, c.length, u8(c.v << 3 | c.w << 2 | c.x << 1 | c.y), 0});
    for (u32 slot = 0; slot < kHuffSlots; ++slot)
        if (!codes[slot].empty())
            BuildLookup(b, slot, codes[slot]);
    for (u32 slot = 0; slot < kHuffSlots; ++slot) {
        b.tables.huff[slot].first = codes[slot].empty() ? nullptr : b.first.data() + slot * 256;
        b.tables.huff[slot].linbits = linbits[slot];
    }
    // Taken last, since each BuildLookup call may still grow and move the vector.
    b.tables.second = b.second.data();
}

void BuildSmall(Tables& t) {
    for (const PretabRow& r : kPretabRows)
        t.pretab[r.sfb] = r.value;
    for (const SlenRow& r : kSlenRows) {
        t.slen[r.compress][0] = r.slen1;
        t.slen[r.compress][1] = r.slen2;
    }
    for (const ScfsiRow& r : kScfsiRows) {
        t.scfsi[r.group][0] = r.first;
        t.scfsi[r.group][1] = r.last;
    }
    for (const NrRow& r : kNrRows)
        for (u32 i = 0; i < 4; ++i)
            t.nrOfSfb[r.kind][r.block][i] = r.n[i];
    // Stores the address of the row itself, which is valid because kLsfRows is static.
    for (const LsfSlenRow& r : kLsfRows)
        t.lsf[r.isRight][r.value] = &r;
    for (const LsfSlenRow*& row : t.lsf[1])
        if (!row)
            row = t.lsf[1][0];  // the intensity rows cover 0-255, the half of a 9-bit value
    // The first index is the version (MPEG-2, MPEG-1, MPEG-2.5) and matches versions below; the
    // second follows the order of the frame header's sampling rate field.
    const u32 rates[3][3] = {{22050, 24000, 16000}, {44100, 48000, 32000}, {11025, 12000, 8000}};
    const u8 versions[3] = {20, 10, 25};
    for (u32 v = 0; v < 3; ++v)
        for (u32 r = 0; r < 3; ++r)
            for (const BandRow& row : kBandRows)
                if (row.version == versions[v] && row.rate == rates[v][r])
                    (row.shortBlock ? t.bands[v][r].s : t.bands[v][r].l) = row.edges;
}

void BuildArithmetic(Tables& t) {
    // 4/3 as a single-precision constant, widened; the powers in double.
    const double exponent = double(4.0f / 3.0f);
    for (u32 i = 0; i < kPowEntries; ++i)
        t.pow43[i] = float(std::pow(double(i), exponent));
    for (u32 i = 0; i < 256; ++i) {
        // A gain of 210 means a factor of 1, and 4 steps double it: 214 gives 2.
        t.globalGain[i] = float(std::pow(2.0L, (s32(i) - 210) / 4.0L));  // in extended precision
        t.gainHalf[i] = float(std::pow(2.0, -0.5 * i));
        // Falls below the float range quickly: 2^-148 at i = 74 is still a denormal, and from i =
        // 75 on the entries are 0.
        t.gainTwo[i] = float(std::pow(2.0, -2.0 * i));
    }
    const long double pi36 = 0.0872664600610733L;  // pi/36 and pi/12 as single-precision constants
    const long double pi12 = 0.2617993950843811L;
    for (u32 i = 0; i < 36; ++i) {
        float normal = float(std::sin(pi36 * (i + 0.5L)));
        t.imdctWindow[0][i] = normal;
        // Long slope up, flat at 1 for 18-23, the falling half of the short window for 24-29, then
        // zeros. The stop window is its mirror image, so neighbouring long and short blocks
        // overlap with matching slopes.
        float start = i < 18 ? normal : i < 24 ? 1.0f : i < 30 ? float(std::sin(pi12 * (i - 18 + 0.5L))) : 0.0f;
        float stop = i < 6 ? 0.0f : i < 12 ? float(std::sin(pi12 * (i - 6 + 0.5L))) : i < 18 ? 1.0f : normal;
        t.imdctWindow[1][i] = start;
        t.imdctWindow[2][i] = normal;  // block type 2 uses the short window; this row is not read
        t.imdctWindow[3][i] = stop;
    }
    for (u32 i = 0; i < 12; ++i)
        t.shortWindow[i] = float(std::sin(pi12 * (i + 0.5L)));
    // The 36-point transform has 18 distinct outputs: 0-8 and 18-26 (the others
    // follow by symmetry).
    for (u32 k = 0; k < 18; ++k)
        for (u32 j = 0; j < 18; ++j) {
            // Maps the 18 stored columns to output positions: j = 8 is output 8, j = 9 is output
            // 18.
            u32 i = j < 9 ? j : j + 9;
            t.imdctLongCos[k][j] = float(std::cos(M_PI / 72.0 * (2 * i + 1 + 18) * (2 * k + 1)));
        }
    for (u32 k = 0; k < 6; ++k)
        for (u32 i = 0; i < 12; ++i)
            t.imdctShortCos[k][i] = float(std::cos(M_PI / 24.0 * (2 * i + 1 + 6) * (2 * k + 1)));
    for (const AntialiasRow& r : kAntialiasRows) {
        // Normalises the pair so that cs^2 + ca^2 = 1.
        double root = std::sqrt(1.0 + r.c * r.c);
        t.cs[r.i] = float(1.0 / root);
        t.ca[r.i] = float(r.c / root);
    }
    for (u32 p = 0; p < 7; ++p) {
        // tan(6 pi / 12) has no finite value, so the limit of the two ratios is written directly:
        // all left, nothing right.
        if (p == 6) {
            t.isRatio1[p][0] = 1.0f;
            t.isRatio1[p][1] = 0.0f;
            continue;
        }
        // The two factors add up to 1: p = 0 gives 0 and 1, p = 3 gives one half each.
        double r = std::tan(p * M_PI / 12.0);
        t.isRatio1[p][0] = float(r / (1.0 + r));
        t.isRatio1[p][1] = float(1.0 / (1.0 + r));
    }
    for (u32 scale = 0; scale < 2; ++scale) {
        double base = scale ? std::sqrt(0.5) : std::pow(2.0, -0.25);
        for (u32 p = 0; p < 32; ++p) {
            float left = 1.0f, right = 1.0f;
            // An odd p lowers the left channel, an even p the right, and the other stays at 1.
            // With scale 1 and p = 3 the left factor is sqrt(0.5)^2 = 0.5.
            if (p & 1)
                left = float(std::pow(base, (p + 1) / 2));
            else if (p)
                right = float(std::pow(base, p / 2));
            t.isRatio2[scale][p][0] = left;
            t.isRatio2[scale][p][1] = right;
        }
    }
    // Folds the PCM scale into the window (k = 65536 becomes 32767), so Mp3Window's sums need
    // rounding and clipping but no further scaling.
    for (const WindowRow& r : kWindowRows)
        t.synthWindow[r.i] = float(double(r.k) * 32767.0 / 65536.0);
    // 1 / (2 cos((2n + 1) pi / 2N)) for the halving steps N = 32, 16, 8, 4, 2,
    // stored from offset N - ... : N = 32 at 0, 16 at 16, 8 at 24, 4 at 28, 2 at 30.
    u32 at = 0;
    // The sizes must run downwards without gaps: Dct<N> reads its factors from offset 32 - N, and
    // 16 + 8 + 4 + 2 + 1 makes 31 entries.
    for (u32 n = 32; n >= 2; n /= 2)
        for (u32 i = 0; i < n / 2; ++i)
            t.dctCoef[at++] = float(1.0 / (2.0 * std::cos((2 * i + 1) * M_PI / (2.0 * n))));
}

}  // namespace

const HuffCode* HuffCodes(u32* count) {
    *count = Count(kHuffCodes);
    return kHuffCodes;
}

const QuadCode* QuadCodes(u32* count) {
    *count = Count(kQuadCodes);
    return kQuadCodes;
}

const BandRow* BandRows(u32* count) {
    *count = Count(kBandRows);
    return kBandRows;
}

const s32* WindowK() {
    // Puts the rows in index order on the first call; later calls return the same static array.
    static const auto k = [] {
        std::array<s32, 512> out{};
        for (const WindowRow& r : kWindowRows)
            out[r.i] = r.k;
        return out;
    }();
    return k.data();
}

// Concurrent first callers wait in call_once until the winner has finished, so each returns
// complete tables.
const Tables& Mp3BuildTables() {
    std::call_once(s_once, [] {
        // Kept for the process, like the other shared tables.
        static std::unique_ptr<Built> built = std::make_unique<Built>();
        BuildHuffman(*built);
        BuildSmall(built->tables);
        BuildArithmetic(built->tables);
        s_built = built.get();
    });
    return s_built->tables;
}

// Requires that Mp3BuildTables has returned before; until then s_built is null.
const Tables& Mp3GetTables() {
    return s_built->tables;
}

}  // namespace IMp3
