// The input method's reading and candidate records carry packed strings from
// the operating system: any bytes unpack within the record, every string
// terminated, no more units than the record holds.
#include <cstdint>
#include <cstdlib>

#include "engine/controls/CtlIme.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const u32 count = data[0] % (CTL_IME_MAX_READING + 1);
    const u32 bytes = data[1] & 1 ? u32(size - 2) : u32(size - 2) / 2;  // a record may claim less than it has
    TArray<char16_t> strings[CTL_IME_MAX_READING];
    CtlImeUnpackStrings(data + 2, bytes, count, strings);
    u32 units = 0;
    for (u32 i = 0; i < count; ++i) {
        const TArray<char16_t>& s = strings[i];
        if (s.Count() == 0 || s[s.Count() - 1] != 0) abort();
        for (u32 j = 0; j + 1 < s.Count(); ++j)
            if (s[j] == 0) abort();
        units += s.Count() - 1;
    }
    if (units > bytes / 2) abort();
    return 0;
}
