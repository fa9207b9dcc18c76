#pragma once
// Bit writer of the terrain writer: one big-endian bit string, most
// significant bit first, values most significant bit first.

#include "base/rtl/Types.h"

#include <vector>

namespace trnwrite {

class BitWriter {
public:
    // n <= 32 bits of value; higher bits of value are ignored.
    void Put(u32 n, u32 value);
    // Zero bits up to the next byte boundary.
    void Align();
    u64 BitCount() const { return m_bits; }
    // The bytes so far, the last one zero-padded.
    const std::vector<u8>& Bytes() const { return m_bytes; }
    std::vector<u8> Take() { return std::move(m_bytes); }

private:
    std::vector<u8> m_bytes;
    u64 m_bits = 0;
};

}  // namespace trnwrite
