// The compact "Terrain" layer stream as a map file stores it. The rectangle
// comes from the stream's own header word so that inputs pass its first
// chunk; a stream that bloats is then imported.
#include "base/rtl/ByteLe.h"
#include "engine/services/MsProgress.h"
#include "terrain/TrnCreate.h"
#include "terrain/TrnData.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x100000 || size < 10) return 0;
    // Magic (4), version (1), chunk id (1), then the packed word.
    const u32 word = LeGet32(data + 6);
    const u32 width = ((word >> 24) + 1) * 32, height = (((word >> 16) & 0xFF) + 1) * 32;
    if (u64(width) * height > 0x40000) return 0;  // keeps each run small
    const float rect[4] = {0, 0, 96.0f * float(width), 96.0f * float(height)};
    MsProgress progress;
    MsProgressInit(&progress, nullptr, 0);
    TArray<u8> out;
    if (!TrnBloat(rect, u32(size), data, &progress, &out)) return 0;
    TrnTerrain* t = TrnImport(rect, 0, out.Count(), out.Ptr(), u"a\0b\0c\0d\0", &progress);
    if (t) TrnDestroy(t);
    return 0;
}
