#pragma once
// The compiled-in default key map.

#include "base/rtl/Types.h"

constexpr u32 kConstKeyCount = 117;

// 117 entries, one per key. Until the game's constant tables exist every key
// maps to itself, which the key map's callers read as "unbound".
const u32* ConstKeyGetDefaultMap();
