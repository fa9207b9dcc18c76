// The speech bubble's cleaning of chat text: arbitrary UTF-16 through the
// link and paragraph-tag passes, the chat filter at every level and the
// shortening. The result is never longer than the source, and nothing may
// crash or read out of bounds.

#include "ui/overhead/AtMonolog.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size < 1) return 0;
    const u8 mode = data[0];
    std::u16string text;
    for (size_t i = 1; i + 1 < size; i += 2) {
        const char16_t c = char16_t(data[i] | data[i + 1] << 8);
        text += c ? c : u' ';
    }
    std::u16string cleaned = text;
    AtMonologClean(&cleaned, mode & 3, mode & 4);
    if (cleaned.size() > text.size()) std::abort();
    if ((mode & 4) && cleaned.size() > 31) std::abort();
    return 0;
}
