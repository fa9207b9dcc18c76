// The codec's own streams, damaged: the input from byte 4 on, repeated eight
// times with small changes so that it compresses, is compressed (with bit 1
// of byte 0 in delta mode, against a variant of itself), must round-trip,
// and is then damaged before it is decompressed again: byte 1 gives the
// number of flipped bits (low 3 bits), whether to truncate (bit 3) and
// whether to ask for one byte more (bit 4); bytes 2-3 seed the positions.
// The decompressor may reject the result or decode something else, but never
// touch anything outside its buffers. Slower than cmp_decompress: the
// compressor's tables are large.
#include "base/compress/CmpApi.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using Bytes = std::vector<u8>;
    if (size < 5) return 0;
    const size_t payload = size - 4;
    Bytes input;
    for (int copy = 0; copy < 8; ++copy) {
        input.insert(input.end(), data + 4, data + size);
        input[input.size() - 1 - (copy * 7) % payload] ^= u8(copy);
    }
    Bytes ref;
    if (data[0] & 2) {
        ref = input;
        for (size_t i = 0; i < ref.size(); i += 7) ref[i] ^= data[3];
        if (ref.size() > 16)
            ref.erase(ref.begin() + long(ref.size() / 3), ref.begin() + long(ref.size() / 2));
    }
    const u8* refData = ref.empty() ? nullptr : ref.data();
    const u32 inLength = u32(input.size());
    Bytes coded(inLength);
    const u32 n = CmpCompress(coded.data(), inLength, input.data(), inLength, refData,
                              u32(ref.size()), 0);
    if (n > inLength) std::abort();
    coded.resize(n);

    Bytes out(inLength);
    if (!CmpDecompress(out.data(), inLength, coded.data(), n, refData, u32(ref.size())) ||
        out != input)
        std::abort();  // the codec must round-trip
    if (n == inLength) return 0;  // stored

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
    CmpDecompress(out.data(), outLength, coded.data(), u32(coded.size()), refData,
                  u32(ref.size()));
    return 0;
}
