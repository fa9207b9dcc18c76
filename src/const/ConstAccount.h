#pragma once
// Account kinds and the texts of territory codes.

#include "base/rtl/Types.h"

constexpr u32 kConstAccountKindCount = 131;
constexpr u32 kConstAccountRowCount = 10;

// Kind 0..130 -> its text, 100267 for none.
u32 ConstAccountGetKindText(u32 kind);
// Texts by territory code.
u32 ConstAccountGetTerritoryText(u32 code);
u32 ConstAccountGetTerritoryText2(u32 code);
u32 ConstAccountGetTerritoryText3(u32 code);
u32 ConstAccountGetTerritoryValue(u32 code);
// Row 0..9 of the territory rows: its text (code 79 has its own), number, and
// third text (codes 79, 81 and 82 have their own).
u32 ConstAccountGetRowText(u32 row, u32 code);
u32 ConstAccountGetRowNumber(u32 row);
u32 ConstAccountGetRowText2(u32 row, u32 code);
