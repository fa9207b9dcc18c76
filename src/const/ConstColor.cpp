/*
 * Answers colour lookups from a constant team array and from one table object that C() builds on
 * first use. The getters assert their arguments and then index; team lookups share TeamIndex,
 * which turns a one-based team into a row. Skin and hair records sit in two flat lists, and a run
 * names the slice for a chapter, set and profession. Returned pointers lead into static tables, so
 * callers do not free them.
 */
#include "const/ConstColor.h"

#include "base/rtl/EdAssert.h"

#include <numbers>

namespace {

constexpr u32 kTeamColors[kConstColorTeamCount][2] = {
    {0xFF3060E0, 0xFF1838A0}, {0xFFE03030, 0xFFA01818}, {0xFF30C040, 0xFF188020}, {0xFFE0D030, 0xFFA09018},
    {0xFFA040E0, 0xFF6820A0}, {0xFFE08030, 0xFFA05018}, {0xFFC0C0C0, 0xFF808080},
};

// A run of a colour list: its first entry and count.
struct Run {
    u32 first, count;
};

// The high half of a colour index picks the row; the low half places the first output between
// minimum and maximum, and rest is copied behind it.
struct PairRow {
    float minimum, maximum;
    float rest[4];
};

struct Colors {
    float teamRows[kConstColorTeamCount][5];
    PairRow pairs[16];
    u8 levels[5];
    float offsets[8];
    ConstColorRecord skin[kConstColorSkinCount];
    ConstColorRecord hair[kConstColorHairCount];
    // Runs by [chapter][set flag][profession]; a cell not authored is empty.
    Run skinRuns[4][2][11] = {};
    Run hairRuns[4][2][11] = {};
    Colors() {
        const float pi = std::numbers::pi_v<float>;
        for (u32 t = 0; t < kConstColorTeamCount; ++t) {
            // The third float spreads the teams evenly round a full turn: t = 3 gives 6 pi / 7,
            // about 2.69.
            const float row[5] = {0.0f, 1.0f, 2.0f * pi * float(t) / 7.0f, 1.0f, 1.0f};
            for (u32 i = 0; i < 5; ++i) teamRows[t][i] = row[i];
        }
        // Minimum climbs from -0.5 in row 0 to 0.4375 in row 15, so it stays below the shared
        // maximum of 0.5.
        for (u32 r = 0; r < 16; ++r) pairs[r] = {-0.5f + 0.0625f * float(r), 0.5f, {1.0f, 2.0f * pi * float(r) / 16.0f, 1.0f, 1.0f}};
        const u8 l[5] = {0, 96, 153, 204, 255};
        for (u32 i = 0; i < 5; ++i) levels[i] = l[i];
        const float o[8] = {-1.0f, -0.75f, -0.5f, -0.25f, 0.0f, 0.2f, 0.4f, 0.6f};
        for (u32 i = 0; i < 8; ++i) offsets[i] = o[i];
        // The lists and runs of the content tables; an entry not authored
        // there is the neutral colour.
        for (auto& e : skin) e = {{128, 64, 0, 64, 128}};
        // Both fills must come before the include, whose macros overwrite single entries.
        for (auto& e : hair) e = {{128, 64, 0, 64, 128}};
#define KV_SKIN_COLOR(i, b0, b1, b2, b3, b4) skin[i] = {{u8(b0), u8(b1), u8(b2), u8(b3), u8(b4)}};
#define KV_HAIR_COLOR(i, b0, b1, b2, b3, b4) hair[i] = {{u8(b0), u8(b1), u8(b2), u8(b3), u8(b4)}};
// first + count must stay inside the colour list, since the getters hand out a bare pointer and a
// count.
#define KV_SKIN_RUN(chapter, set, profession, first, count) skinRuns[chapter][set][profession] = {first, count};
#define KV_HAIR_RUN(chapter, set, profession, first, count) hairRuns[chapter][set][profession] = {first, count};
#include "gen/const/Colors.inc"
#undef KV_SKIN_COLOR
#undef KV_HAIR_COLOR
#undef KV_SKIN_RUN
#undef KV_HAIR_RUN
    }
};

const Colors& C() {
    static const Colors c;
    return c;
}

// Team 1 gives row 0, and team 9 is cut to 7 and gives row 6. Zero is ruled out because the
// subtraction would wrap.
u32 TeamIndex(u32 team) {
    KV_ASSERTM(team != 0, "ConstColor");
    return (team > kConstColorTeamCount ? kConstColorTeamCount : team) - 1;
}


}  // namespace

u32 ConstColorGetTeam(u32* out, u32 team) {
    const u32 c = kTeamColors[TeamIndex(team)][0];
    if (out) *out = c;
    return c;
}

u32 ConstColorGetTeamAlt(u32* out, u32 team) {
    const u32 c = kTeamColors[TeamIndex(team)][1];
    if (out) *out = c;
    return c;
}

const float* ConstColorGetTeamRow(u32 team) {
    return C().teamRows[TeamIndex(team)];
}

u32 ConstColorGetTeamName(u32 team) {
    return 2174 + TeamIndex(team);
}

void ConstColorSplitPair(u32 index, u32 pair[2]) {
    KV_ASSERTM(index < 256, "ConstColor");
    pair[0] = index / 16;
    pair[1] = index % 16;
}

u32 ConstColorPackPair(u32 pair0, u32 pair1) {
    KV_ASSERTM(pair0 <= 15 && pair1 <= 15, "ConstColor");
    return pair0 * 16 + pair1;
}

// Index 37 splits into {2, 5}: row 2 runs from -0.375 to 0.5, so out[0] is -0.375 + 0.875 * 5 /
// 15, about -0.083.
void ConstColorResolve(u32 index, float out[5]) {
    u32 pair[2];
    ConstColorSplitPair(index, pair);
    const PairRow& r = C().pairs[pair[0]];
    out[0] = r.minimum + (r.maximum - r.minimum) * float(pair[1]) / 15.0f;
    for (u32 i = 0; i < 4; ++i) out[i + 1] = r.rest[i];
}

void ConstColorAdjust(s32 hue, s32 a, s32 b, float out[3]) {
    s32 h = hue;
    // Bit 7 marks a negative signed byte, which is moved up by one turn of 100 steps: -25 becomes
    // 75, or 1.5 pi.
    if (u32(hue) & 0x80) h = s8(u8(hue + 100));
    out[0] = float(h) * 2.0f * std::numbers::pi_v<float> / 100.0f;
    out[1] = float(a) * 0.01f + 1.0f;
    out[2] = float(b) * 0.01f + 1.0f;
}

u8 ConstColorGetLevel(u32 index) {
    KV_ASSERTM(index < 5, "ConstColor");
    return C().levels[index];
}

float ConstColorGetOffset(u32 index) {
    KV_ASSERTM(index < 8, "ConstColor");
    return C().offsets[index];
}

// An empty run has first 0, so the result then points at entry 0 rather than being null; callers
// must go by the count.
const ConstColorRecord* ConstColorSkinGet(u32 chapter, u32 baseSet, u32 profession, u32* outCount) {
    KV_ASSERTM(chapter <= 3 && profession <= 10 && outCount, "ConstColor");
    const Run r = C().skinRuns[chapter][baseSet ? 1 : 0][profession];
    *outCount = r.count;
    return &C().skin[r.first];
}

const ConstColorRecord* ConstColorHairGet(u32 chapter, u32 baseSet, u32 profession, u32* outCount) {
    KV_ASSERTM(chapter <= 3 && profession <= 10 && outCount, "ConstColor");
    const Run r = C().hairRuns[chapter][baseSet ? 1 : 0][profession];
    *outCount = r.count;
    return &C().hair[r.first];
}

const ConstColorRecord* ConstColorSkinGetEntry(u32 index) {
    KV_ASSERTM(index < kConstColorSkinCount, "ConstColor");
    return &C().skin[index];
}

const ConstColorRecord* ConstColorHairGetEntry(u32 index) {
    KV_ASSERTM(index < kConstColorHairCount, "ConstColor");
    return &C().hair[index];
}
