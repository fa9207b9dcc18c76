/*
 * Copies a name word by word, leaving off a bracketed suffix and the blanks before it.
 */
#include "client/CtApi.h"

#include "base/rtl/EdAssert.h"

namespace {

bool IsBlank(char16_t c) {
    return (c >= 9 && c <= 13) || c == u' ';
}

}  // namespace

char16_t CtCopyUntilBracket(char16_t* destination, const char16_t* source, u32 size) {
    KV_ASSERTM(destination, "CtApi");
    KV_ASSERTM(source, "CtApi");
    KV_ASSERTM(size, "CtApi");
    for (;;) {
        // Blanks are copied with the word after them: "Ann Lee (2)" gives "Ann Lee" and returns
        // "(". A bracket inside a word, as in "a(b", does not stop the copy.
        const char16_t* word = source;
        while (IsBlank(*word)) ++word;
        if (*word == 0 || *word == u'(' || *word == u'[') {
            *destination = 0;
            return *word;
        }
        const char16_t* end = word;
        while (*end && !IsBlank(*end)) ++end;
        u32 n = u32(end - source);
        if (n > size - 1) n = size - 1;
        for (u32 i = 0; i < n; ++i) destination[i] = source[i];
        destination += n;
        source += n;
        size -= n;
        // An exact fit also ends here: "Ann" with size 4 returns 1, not 0.
        if (size == 1) {
            *destination = 0;
            return 1;
        }
    }
}
