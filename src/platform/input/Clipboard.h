#pragma once
// Clipboard text for the shared tools' callers; the work is the clipboard layer's.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"

// As OsClipboardGetText: the text cut to capacity - 1 units and terminated;
// returns the units stored including the terminator.
u32 ClipboardGetText(u32 capacity, TArray<char16_t>* text);
// 0 when the clipboard cannot be opened.
int ClipboardSetText(const char16_t* text);
