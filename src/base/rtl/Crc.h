#pragma once
// CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320), as used by the
// archive and by downloaded files.

#include "base/rtl/Types.h"

#include <cstddef>

// Starting from 0 gives the standard CRC-32 of the data; passing a previous
// result continues it over the next buffer. data may be null only when length is 0.
u32 CrcCompute(u32 crc, const void* data, size_t length);

namespace ICrc {
// The implementations behind CrcCompute, for tests and benchmarks.
u32 ComputeSliced(u32 crc, const void* data, size_t length);  // eight bytes per step
u32 ComputeClmul(u32 crc, const void* data, size_t length);   // needs HasClmul()
bool HasClmul();
u32 ComputeWide(u32 crc, const void* data, size_t length);    // 64 bytes per register; needs HasWide()
bool HasWide();
}  // namespace ICrc
