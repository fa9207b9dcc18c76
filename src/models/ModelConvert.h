#pragma once
// The conversion of fetched model files into the client's model chunks.

#include "base/rtl/Types.h"

// A conversion that cannot finish at once keeps its state in *slot and is
// called again. 1 on success (the file is then stored as it came while the
// model system does not convert).
u32 MdlConvertFetched(u32 baseId, u32 size, const u8* data, void** slot);
