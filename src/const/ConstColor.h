#pragma once
// Colours of teams, colour pairs and adjustments, and the skin and hair colour
// runs of each chapter and profession.

#include "base/rtl/Types.h"
#include "const/ConstItem.h"

constexpr u32 kConstColorTeamCount = 7;
constexpr u32 kConstColorSkinCount = 161;
constexpr u32 kConstColorHairCount = 243;

// Team 1..7 (0 asserts, a larger team counts as 7): first and second colour
// (0xAARRGGBB), the tint as five decoded floats, and the name text.
u32 ConstColorGetTeam(u32* out, u32 team);
u32 ConstColorGetTeamAlt(u32* out, u32 team);
const float* ConstColorGetTeamRow(u32 team);
u32 ConstColorGetTeamName(u32 team);

// A colour index 0..255 is the pair {index / 16, index % 16}.
void ConstColorSplitPair(u32 index, u32 pair[2]);
u32 ConstColorPackPair(u32 pair0, u32 pair1);
// Five floats: the first between the row's minimum and maximum by pair1 / 15.
void ConstColorResolve(u32 index, float out[5]);
// Hue step, a and b (signed bytes): {hue angle, a x 0.01 + 1, b x 0.01 + 1}.
void ConstColorAdjust(s32 hue, s32 a, s32 b, float out[3]);
// The byte colour levels 0..4 and the float offsets 0..7.
u8 ConstColorGetLevel(u32 index);
float ConstColorGetOffset(u32 index);

// Chapter 0..3, the base-set flag, profession 0..10: the run's first colour
// record and its count (0 where the content tables author no run).
const ConstColorRecord* ConstColorSkinGet(u32 chapter, u32 baseSet, u32 profession, u32* outCount);
const ConstColorRecord* ConstColorHairGet(u32 chapter, u32 baseSet, u32 profession, u32* outCount);
const ConstColorRecord* ConstColorSkinGetEntry(u32 index);
const ConstColorRecord* ConstColorHairGetEntry(u32 index);
