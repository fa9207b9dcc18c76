// Staging streams read back from disk and the classification of fetched
// files: any bytes are refused or accepted without harm, an accepted stream's
// bytes lie inside it, and rebuilding an accepted stream gives it back.
#include "net/fc/FcStaging.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
void Check(bool ok) {
    if (!ok) abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const u32 type = DnBloatClassify(u32(size), data);
    Check(type <= kDnBloatChunked8 || type == kDnBloatCorrupt);
    FcStaged s{};
    if (!FcStagingRestore(u32(size), data, &s)) return 0;
    const u32 length = s.transferSize ? s.transferSize : s.size;
    Check(s.data == data && length + 12 <= size);
    TArray<u8> again;
    FcStagingBuild(s.data, s.crc, s.size, s.transferSize, again);
    Check(again.Count() == size);
    // The padding need not be zero on disk; everything else comes back.
    Check(std::memcmp(again.Ptr(), data, length) == 0);
    Check(std::memcmp(again.Ptr() + size - 12, data + size - 12, 12) == 0);
    return 0;
}
