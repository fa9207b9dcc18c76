#pragma once
// The item-name composer: an item's display name with and without its count,
// and up to three lines describing it, as coded strings in the thread's text
// ring. Each out pointer may be null; -> the last output produced.

#include "base/rtl/Types.h"

const u16* ItemNameCompose(const u16* baseName, u32 quantity, u32 type, u32 word, u32 displayFlags, u32 itemFlags,
                           u32 unitValue, u32 extra, u32 modifierCount, const u32* modifiers, const u16** outName,
                           const u16** outNameNoCount, const u16** outText);
