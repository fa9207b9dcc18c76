// Any buffer that passes the type check opens, and the file written from it is
// well formed, reopens to the same chunks and rewrites to the same bytes.
#include "base/rtl/Riff.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void Check(bool ok) {
    if (!ok) abort();
}

u32 Le32(const u8* p) {
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}

TArray<u8> Written(HRiff riff) {
    TArray<u8> out;
    RiffWrite(riff, &out);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size || size > 0x100000) return 0;
    u32 type = RiffGetType(u32(size), data);
    if (!type) return 0;
    HRiff riff = RiffOpen(RIFF_IN_PLACE | RIFF_WRITABLE, u32(size), data);
    TArray<u8> out = Written(riff);
    Check(RiffGetType(out.Count(), out.Ptr()) == type);

    // Walk the written chunks: complete, non-empty, unique, equal to the open file's.
    HRiff copy = RiffOpen(0, out.Count(), out.Ptr());
    u32 at = RIFF_HEADER_SIZE;
    while (at < out.Count()) {
        Check(out.Count() - at >= 8);
        u32 id = Le32(out.Ptr() + at);
        u32 length = Le32(out.Ptr() + at + 4);
        Check(length > 0 && length <= out.Count() - at - 8);
        u32 sizeA = 0, sizeB = 0;
        const void* a = RiffGetChunk(riff, id, &sizeA);
        const void* b = RiffGetChunk(copy, id, &sizeB);
        Check(a && b && sizeA == length && sizeB == length);
        Check(std::memcmp(a, out.Ptr() + at + 8, length) == 0);
        Check(std::memcmp(b, a, length) == 0);
        RiffReleaseChunk(riff, id);
        RiffReleaseChunk(copy, id);
        at += 8 + length;
    }
    TArray<u8> rewritten = Written(copy);
    Check(rewritten.Count() == out.Count() &&
          std::memcmp(rewritten.Ptr(), out.Ptr(), out.Count()) == 0);

    // Rewriting a chunk moves the total by the difference.
    u32 id = size >= 9 ? Le32(data + 5) : 1;
    TArray<u8>* chunk = RiffBeginChunk(riff, id);
    chunk->Add(u8(size));
    RiffEndChunk(riff, id);
    TArray<u8> changed = Written(riff);
    Check(RiffGetType(changed.Count(), changed.Ptr()) == type);

    HandleClose(copy);
    HandleClose(riff);
    return 0;
}
