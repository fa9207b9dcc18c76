#pragma once
// Countries in the order of their names: the two-letter codes and name texts.

#include "base/rtl/Types.h"

constexpr u32 kConstCountryCount = 196;

// Null for 196 and above, and where the code is not known.
const char16_t* ConstCountryGetCode(u32 index);
// The coded name; null for 196 and above.
const u16* ConstCountryGetName(u32 index);

// Tests: a row in place of the table's (null code restores the table's row).
void ConstCountrySetRowForTest(u32 index, const char16_t* code, u32 text);
