#pragma once
// The packed appearance word of a character, read and written field by
// field (fields 0..7 of CharData).

#include "client/CharData.h"

// One field 0..7; value ~0u packs the field's mask.
inline u32 ChCliAppearancePack(u32 field, u32 value) { return CharDataPackField(field, value); }
inline u32 ChCliAppearanceUnpack(u32 field, u32 word) { return CharDataUnpackField(field, word); }
