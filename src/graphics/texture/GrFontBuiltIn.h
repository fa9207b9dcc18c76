#pragma once
// The built-in font's glyph records, characters 33 to 126 (generated).

#include "base/rtl/Types.h"

extern const u8 GrFontBuiltInData[];
extern const u32 GrFontBuiltInSize;
