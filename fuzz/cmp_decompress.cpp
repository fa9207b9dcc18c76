// The decompressor on hostile streams: bytes 1-2 give the output length (at
// least the input's length, so the call is legal); with bit 1 of byte 0 the
// last 16 * byte 3 bytes are the reference; the bytes between are the stream.
// Nothing may be read or written outside the buffers.
#include "base/compress/CmpApi.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    u32 refLength = 0;
    if (data[0] & 2) refLength = std::min<u32>(u32(size - 4), u32(data[3]) * 16);
    const u8* in = data + 4;
    const u32 inLength = u32(size - 4) - refLength;
    const u8* ref = refLength ? data + size - refLength : nullptr;
    u32 outLength = 1 + (data[1] | (u32(data[2]) << 8));
    if (outLength < inLength) outLength = inLength + (data[1] & 1);
    std::vector<u8> out(outLength);
    CmpDecompress(out.data(), outLength, in, inLength, ref, refLength);
    return 0;
}
