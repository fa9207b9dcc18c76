#pragma once

// Inline forms of the fast table approximations, for loops that call them
// very often; the results are those of MathSqrtFast, MathRsqrtFast and
// MathRecipFast.

#include "base/rtl/Types.h"

#include <bit>

namespace IMath {
extern const u32 kRecipTable[256];
extern const u32 kRsqrtTable[256];
extern const u32 kSqrtTable[256];
}  // namespace IMath

inline float MathSqrtFastInline(float x) {
    const u32 bits = std::bit_cast<u32>(x);
    return std::bit_cast<float>(IMath::kSqrtTable[(bits >> 16) & 0xFF] + (((bits >> 24) + 63) << 23));
}

inline float MathRsqrtFastInline(float x) {
    const u32 bits = std::bit_cast<u32>(x);
    return std::bit_cast<float>(IMath::kRsqrtTable[(bits >> 16) & 0xFF] - ((bits >> 24) << 23) + 0x5E800000u);
}

inline float MathRecipFastInline(float x) {
    const u32 bits = std::bit_cast<u32>(x);
    return std::bit_cast<float>(IMath::kRecipTable[(bits >> 15) & 0xFF] - (bits & 0xFF800000u) + 0x7E800001u);
}
