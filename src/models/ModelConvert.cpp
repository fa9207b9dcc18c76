// The model system does not convert fetched files yet: they are kept as they came.
#include "models/ModelConvert.h"

u32 MdlConvertFetched(u32 baseId, u32 size, const u8* data, void** slot) {
    (void)baseId;
    (void)size;
    (void)data;
    if (slot) *slot = nullptr;
    return 1;
}
