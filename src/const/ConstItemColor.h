#pragma once
// Item colours: a packed colour value, or up to four dyes mixed for the item's
// material, as the five floats of a decoded colour record.

#include "base/rtl/Types.h"
#include "const/ConstItem.h"

constexpr u32 kConstItemColorDyed = 0x20000000;  // dye flag: the dye decides
constexpr u32 kConstItemColorPresetCount = 8;

// With kConstItemColorDyed in `flags` the dye is mixed for `material`,
// otherwise `packed` is unpacked. A dye of 0 gives the packed (default) colour.
void ConstItemColorResolve(u32 packed, u32 flags, u32 dye, u32 material, float out[5]);
u32 ConstItemColorIsDefault(u32 dye, u32 flags);
// Null for 8 and above.
const ConstColorRecord* ConstItemColorGetPreset(u32 index);
// Dye: up to four dye indices in nibbles, low first; a larger material counts
// as 1. Nibbles 0, 14 and 15 add nothing; past four contributions the rest is
// ignored, and a dye with none gives the first dye's colour.
void ConstItemColorMix(u32 dye, u32 material, ConstColorRecord* out);
void ConstItemColorUnpack(u32 packed, float out[5]);
// A colour record as a packed value (each channel to its nearest step).
u32 ConstItemColorPack(const ConstColorRecord& r);
