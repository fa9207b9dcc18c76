#pragma once
// The text ids of the chapters 0..5.

#include "base/rtl/Types.h"

constexpr u32 kConstChapterCount = 6;

u32 ConstChapterGetTextA(u32 chapter);
u32 ConstChapterGetTextB(u32 chapter);
u32 ConstChapterGetName(u32 chapter);
