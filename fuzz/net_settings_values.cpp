// The operator's network settings as text from the registry file: the
// hexadecimal key blocks (exactly 136 and 259 bytes, whitespace allowed) and
// the file servers' "a.b.c.d:port" addresses. Any text is refused or read
// within its buffer; a block is only ever of its exact size.

#include "net/gc/NetSettings.h"
#include "platform/io/ExeAddr.h"
#include "platform/io/ExeIo.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) return 0;
    const u32 capacity = data[0] & 1 ? 136 : kNetCredentialKeyBytes;
    data += 1;
    size -= 1;
    std::vector<char16_t> text(size / 2 + 1, 0);
    for (size_t i = 0; i < size / 2; ++i) text[i] = char16_t(data[2 * i] | data[2 * i + 1] << 8);
    // Exactly the block's size: a write past it is the sanitizer's to see.
    std::vector<u8> block(capacity);
    const u32 n = NetSettingsParseHex(text.data(), block.data(), capacity);
    if (n > capacity) std::abort();
    u8 address[kExeIoAddrBytes];
    ExeAddrParse(address, text.data(), 0);
    ExeAddrParse(address, text.data(), 6112);
    return 0;
}
