#pragma once
// The feat boards: 13 rows of four words (word 2 the description text).

#include "base/rtl/Types.h"

constexpr u32 kConstFeatCount = 13;

const u32* ConstFeatGet(u32 index);
// The rows' indexes sorted by their second word.
const u32* ConstFeatGetSorted();
