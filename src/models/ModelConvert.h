#pragma once
// The conversion of fetched model files into the client's model streams.

#include "base/rtl/Types.h"

// MdlBloat: a type-5 file with a slot finishes in two calls, keeping its state
// in *slot meanwhile. 0 when a chunk could not be converted.
u32 MdlConvertFetched(u32 baseId, u32 size, const u8* data, void** slot);
