#pragma once
// Preferences until the preference store exists: loading reports that it is
// missing, and each preference reads as its built-in default.

#include "base/rtl/Types.h"

enum PrKind : u32 { kPrFlag, kPrNumber, kPrChoice, kPrString };

// Loads the preferences. Not available yet: logs and returns 0.
u32 PrInit();
// The default of preference index of kind: flags, numbers and choices (as the
// allowed value) in the result; strings through text (numbers give 0 there).
// Values the graphics recommendation would give read 0, the lowest setting.
u32 PrGetDefault(PrKind kind, u32 index, const char16_t** text = nullptr);
