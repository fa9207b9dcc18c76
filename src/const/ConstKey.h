#pragma once
// Names of keys and buttons, and the compiled-in default key map.

#include "base/rtl/Types.h"

constexpr u32 kConstKeyCount = 117;        // keyboard key codes 0..116
constexpr u32 kConstKeyButtonFirst = 128;  // further buttons 128..261
constexpr u32 kConstKeyButtonLast = 261;

// The coded string that names a key (0..116) or button (128..261).
const u16* ConstKeyGetName(u32 code);
// The button's second name (128..261).
const u16* ConstKeyGetName2(u32 code);
// 117 entries, one per key code: the action the key performs by default, or
// the key's own code when it is unbound.
const u32* ConstKeyGetDefaultMap();
