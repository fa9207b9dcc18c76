// The file cache's conversion of fetched model files is the model bloat.
#include "models/ModelConvert.h"

#include "models/MdlDecomp.h"

u32 MdlConvertFetched(u32 baseId, u32 size, const u8* data, void** slot) {
    return MdlBloat(baseId, size, data, slot);
}
