#pragma once
// Texts compiled into the program (installer, crash dialog and start-up
// messages) and the compiled-in string table of the text system.

#include "base/rtl/Types.h"

constexpr u32 kConstTxtEmbRows = 61;
constexpr u32 kTextBuiltinCount = 100267;

// Row 0..60 in the current language. Until the text tables exist every row is
// the empty text (logged once).
const char* ConstTxtEmbGet(u32 row);
// The compiled-in string table, or null while it does not exist.
const void* ConstTxtGetBuiltinTable();
// Stores the compiled-in string table in the text system. 1 when stored; 0
// (logged) while the text system does not exist.
u32 TextSetBuiltinStrings(u32 count, const void* table);
