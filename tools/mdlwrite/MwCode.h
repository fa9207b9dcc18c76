#pragma once
// The encoders of the stored model form, written from the decoders' rules
// alone: key times as deltas from a straight-line prediction, angles as signed
// 16-bit deltas, unit vectors in two words, texture coordinates as runs.

#include "base/rtl/Types.h"

#include <vector>

// Appends the code of value after previous and beforePrevious. False when the
// value lies below previous (the decoder refuses those).
bool MwEncodeTime(std::vector<u8>* out, u32 value, u32 previous, u32 beforePrevious);
// A non-decreasing sequence, starting from 0 and 0.
bool MwEncodeTimes(std::vector<u8>* out, const std::vector<u32>& times);
// Appends the code of value after previous (any 16-bit step).
void MwEncodeAngle(std::vector<u8>* out, u16 value, u16 previous);
// The angle word nearest to radians in -pi..pi.
u16 MwAngleWord(float radians);
// The two words of a unit vector.
void MwEncodeUnitVector(const float v[3], u16* a, u16* b);

// Texture coordinates of one part as the stored form keeps them: each value
// splits into an integer base, shared by a run of consecutive values, and a
// 16-bit fraction. Values are taken in stored order, set by set.
struct MwCoordRuns {
    std::vector<u16> uRuns, vRuns;
    std::vector<s16> uBases, vBases;
    std::vector<u16> fractions;  // u, v pairs
};
MwCoordRuns MwEncodeCoords(const std::vector<float>& uv);
