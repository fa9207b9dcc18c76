#pragma once
// Which of the language codes (those of OsUrl.h) the game's texts and voices
// exist in.

#include "base/rtl/Types.h"

// 1 for 0..5 and 7.
u32 LangIsSupported(u32 language);
u32 LangIsNotSeven(u32 language);
// The language when supported, else the system language when supported, else 0.
u32 LangGetValidOrSystem(u32 language);
