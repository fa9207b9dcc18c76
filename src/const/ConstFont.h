#pragma once
// Font rows and the character ranges of their glyph sets.

#include "base/rtl/Types.h"

constexpr u32 kConstFontRows = 120;
constexpr u32 kConstFontFaces = 13;
constexpr u32 kConstFontRangeBounds = 26;

struct ConstFontRow {
    u32 group;  // language group 0, 1, 6, 7, 8
    u32 size;   // interface size 0..2
    u32 font;   // 0..7
    u32 flag;
    u32 a;
    u32 b;
    const char16_t* faces[kConstFontFaces];  // file-id names, null where a set is missing
};

const ConstFontRow* ConstFontGet(u32 index);
// Pairs of first and end code point, one pair per face.
const u32* ConstFontGetRanges();
