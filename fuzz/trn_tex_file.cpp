// A terrain texture file's bytes: loaded as the file's contents (the stored
// form read, or a source form converted and read) and converted on their own,
// as the archive store's conversion does with downloaded files.
#include "terrain/TrnTexFile.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x200000) return 0;
    TrnTexFile tex;
    TrnTexFileLoadMemory(&tex, u32(size), data);
    TArray<u8> out;
    if (TrnTexFileBloat(u32(size), data, &out)) {
        // The conversion's output is a stored file.
        TrnTexFile again;
        if (!TrnTexFileLoadMemory(&again, out.Count(), out.Ptr())) __builtin_trap();
    }
    return 0;
}
