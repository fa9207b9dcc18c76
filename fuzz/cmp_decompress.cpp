// The decompressor on hostile input. Two forms, chosen by bit 0 of byte 0:
// - raw: bytes 1-2 give the output length (at least the input's length, so
//   the call is legal); with bit 1 the first 16 * byte 3 bytes also serve as
//   the reference; the rest is the stream.
// - damaged: the rest is compressed first (with bits 1 and 2 in delta mode
//   against a variant of itself; its tables make that slow under the
//   sanitizers, so it is the rarer case), must round-trip, and is then
//   damaged: byte 1 gives the number of flipped bits (low 3 bits), whether to
//   truncate (bit 3) and whether to ask for one byte more (bit 4); bytes 2-3
//   seed the positions.
// Either way nothing may be touched outside the buffers.
#include "base/compress/CmpApi.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<u8>;

void Raw(const u8* data, size_t size) {
    const u8* in = data + 4;
    const u32 inLength = u32(size - 4);
    u32 outLength = 1 + (data[1] | (u32(data[2]) << 8));
    if (outLength < inLength) outLength = inLength + (data[1] & 1);
    u32 refLength = 0;
    if (data[0] & 2) refLength = std::min<u32>(inLength, u32(data[3]) * 16);
    Bytes out(outLength);
    CmpDecompress(out.data(), outLength, in, inLength, refLength ? in : nullptr, refLength);
}

void Damaged(const u8* data, size_t size) {
    const Bytes input(data + 4, data + size);
    Bytes ref;
    if ((data[0] & 6) == 6) {
        ref = input;
        for (size_t i = 0; i < ref.size(); i += 7) ref[i] ^= data[3];
        if (ref.size() > 16) ref.erase(ref.begin() + long(ref.size() / 3), ref.begin() + long(ref.size() / 2));
    }
    const u32 inLength = u32(input.size());
    Bytes coded(inLength);
    const u32 n = CmpCompress(coded.data(), inLength, input.data(), inLength,
                              ref.empty() ? nullptr : ref.data(), u32(ref.size()), 0);
    if (n > inLength) std::abort();
    coded.resize(n);

    Bytes out(inLength);
    if (!CmpDecompress(out.data(), inLength, coded.data(), n, ref.empty() ? nullptr : ref.data(),
                       u32(ref.size())) ||
        out != input)
        std::abort();  // the codec must round-trip
    if (n == inLength || n == 0) return;  // stored

    u32 seed = data[2] | (u32(data[3]) << 8);
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (u32 flips = data[1] & 7; flips > 0; --flips) {
        u32 bit = next() % (n * 8);
        coded[bit / 8] ^= u8(1u << (bit % 8));
    }
    if (data[1] & 8) coded.resize(next() % n);
    const u32 outLength = inLength + ((data[1] >> 4) & 1);
    out.assign(outLength, 0);
    CmpDecompress(out.data(), outLength, coded.data(), u32(coded.size()),
                  ref.empty() ? nullptr : ref.data(), u32(ref.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    if (data[0] & 1)
        Damaged(data, size);
    else
        Raw(data, size);
    return 0;
}
