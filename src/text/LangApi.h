#pragma once
// The languages the client knows, in display order with the system's language
// first, and which of them each language setting accepts.

#include "base/rtl/Types.h"

constexpr u32 kLangCount = 12;

u32 LangGetCount();
// The language id at a position of the display order (0..11).
u32 LangGetOrdered(u32 position);
// Name text ids; 100267 for an id not in the table.
u32 LangGetNameText(u32 language);
u32 LangGetNameText2(u32 language);
// 1 for 0..5 and 7: the ids of the second language setting.
u32 LangIsSupported(u32 language);
// 1 for every id but 7: the ids of the text language setting.
u32 LangIsNotSeven(u32 language);
// The language when supported, else the system language when supported, else 0.
u32 LangGetValidOrSystem(u32 language);

// Tests: rebuilds the display order for this system language.
void LangSetSystemForTest(u32 language);
