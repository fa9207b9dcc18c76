// The name, address and chat-line checks over any characters: the check, the
// name type, the region and the flags from the first bytes, then the text,
// which fills the checks' buffer of that many units with or without a
// terminator. Each check copies into a buffer of the same size with "#" for
// what it refuses; nothing may read or write past either buffer, and every
// result is one the header names.

#include "net/gc/GmName.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6 || size > 4096) return 0;
    const u32 which = data[0] % 6, type = data[1] % 5, region = data[2], callerFlags = data[3];
    data += 4;
    size -= 4;
    // Exactly the units the input holds: the sanitizer sees the unit past them.
    const u32 units = u32(size / 2);
    std::vector<char16_t> input(units), out(units, 0);
    for (u32 i = 0; i < units; ++i) input[i] = char16_t(data[2 * i] | data[2 * i + 1] << 8);
    u32 flags = callerFlags & 7, remaining = 0;
    switch (which) {
        case 0: {
            std::vector<char16_t> name = input;
            name.push_back(0);  // the normaliser works in place on a terminated name
            const u32 r = GmNameNormalize(name.data());
            if (r != 0 && r != kGmNameTooShort) std::abort();
            break;
        }
        case 1: {
            const u32 r = GmNameCheck(out.data(), input.data(), units, callerFlags);
            if (r != 0 && r != kGmNameTooShort && r != kGmNameBadChar && r != kGmNameNoEnd) std::abort();
            break;
        }
        case 2: GmCheckName(out.data(), input.data(), units, type, &flags, &remaining); break;
        case 3: GmCheckLongName(out.data(), input.data(), units, type, &flags, &remaining); break;
        case 4: GmCheckShortName(out.data(), input.data(), units, type, &flags, &remaining); break;
        default: {
            const u32 r = GmChatTextCheck(out.data(), input.data(), units, region, callerFlags >> 7, &flags);
            if (r != 0 && r != kGmChatRefused) std::abort();
            break;
        }
    }
    return 0;
}
