/*
 * Packs bits into a byte vector that gains a zero byte at each multiple of eight, so aligning only
 * rounds up the count.
 */
#include "trnwrite/TwBits.h"

namespace trnwrite {

void BitWriter::Put(u32 n, u32 value) {
    for (u32 i = n; i-- > 0;) {
        const u32 bit = (value >> i) & 1;
        if (m_bits % 8 == 0) m_bytes.push_back(0);
        if (bit) m_bytes.back() |= u8(0x80 >> (m_bits % 8));
        ++m_bits;
    }
}

void BitWriter::Align() {
    m_bits = (m_bits + 7) / 8 * 8;
}

}  // namespace trnwrite
