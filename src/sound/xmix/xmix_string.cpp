// 8-bit string helpers.

#include "sound/xmix/xmix_string.h"

#include "sound/xmix/xmix_memory.h"

namespace {
// Supplies string and memory primitives for 8-bit and UTF-16 text that fold the case of A to Z
// alone. The four 8-bit comparisons share one template, with folding fixed at compile time and the
// length limit passed at run time. Pointers must be valid and destinations large enough, which is
// left to the caller. XMixStrDup is the one function that allocates, and its caller owns the copy.
const char kSrc[] = "xmix_string";

template <bool Fold>
s32 Compare(const char* a, const char* b, u32 n, bool limited) {
    for (u32 i = 0;; ++i) {
        char x = Fold ? XMixCharToLower(a[i]) : a[i];
        char y = Fold ? XMixCharToLower(b[i]) : b[i];
        // Characters count as signed bytes, so those from 0x80 up sort before ASCII: 0xE9 against
        // 'a' gives -23 - 97 = -120.
        if (x != y) return s32(s8(x)) - s32(s8(y));
        if (x == 0) return 0;
        // The first character is compared even when n is 0.
        if (limited && i + 1 >= n) return 0;
    }
}
}  // namespace

u32 XMixStrLen(const char* s) {
    u32 n = 0;
    while (s[n]) ++n;
    return n;
}

char* XMixStrCopy(char* destination, const char* source) {
    u32 i = 0;
    do {
        destination[i] = source[i];
    } while (source[i++]);
    return destination;
}

char* XMixStrCopyN(char* destination, const char* source, u32 n) {
    // A source shorter than n ends the copy right after its terminator; the rest of the
    // destination is not padded as strncpy would do.
    for (u32 i = 0; i < n; ++i) {
        destination[i] = source[i];
        if (!source[i]) break;
    }
    return destination;
}

char* XMixStrCat(char* destination, const char* source) {
    XMixStrCopy(destination + XMixStrLen(destination), source);
    return destination;
}

char* XMixStrCatN(char* destination, const char* source, u32 n) {
    if (n == 0) return destination;
    char* end = destination + XMixStrLen(destination);
    u32 i = 0;
    for (; i < n; ++i) {
        end[i] = source[i];
        if (!source[i]) return destination;
    }
    // Reached when n characters were copied without meeting a terminator, so the destination needs
    // room for its old length plus n + 1.
    end[i] = 0;
    return destination;
}

char XMixCharToLower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

s32 XMixStrCmp(const char* a, const char* b) {
    return Compare<false>(a, b, 0, false);
}

s32 XMixStrCmpN(const char* a, const char* b, u32 n) {
    return Compare<false>(a, b, n, true);
}

s32 XMixStrICmp(const char* a, const char* b) {
    return Compare<true>(a, b, 0, false);
}

s32 XMixStrICmpN(const char* a, const char* b, u32 n) {
    return Compare<true>(a, b, n, true);
}

const char* XMixStrStr(const char* text, const char* pattern) {
    // An empty pattern matches at the start, even in an empty text, which the loop below would not
    // enter.
    if (!pattern[0]) return text;
    for (; *text; ++text) {
        u32 i = 0;
        while (pattern[i] && text[i] == pattern[i]) ++i;
        if (!pattern[i]) return text;
    }
    return nullptr;
}

s32 XMixMemCmpN(const void* a, const void* b, u32 n) {
    const auto* x = static_cast<const u8*>(a);
    const auto* y = static_cast<const u8*>(b);
    for (u32 i = 0; i < n; ++i) {
        // Bytes count as unsigned here, unlike in the string comparisons above.
        if (x[i] != y[i]) return s32(x[i]) - s32(y[i]);
    }
    return 0;
}

void* XMixMemMove(void* destination, const void* source, u32 n) {
    auto* d = static_cast<u8*>(destination);
    const auto* s = static_cast<const u8*>(source);
    // When the destination lies above the source, copying from the end keeps overlapping bytes
    // from being overwritten before they are read.
    if (s < d) {
        while (n--) d[n] = s[n];
    } else {
        for (u32 i = 0; i < n; ++i) d[i] = s[i];
    }
    return destination;
}

char* XMixStrDup(const char* s) {
    u32 length = XMixStrLen(s);
    auto* copy = static_cast<char*>(XMixMemAlloc(length + 1, kSrc, __LINE__, 0, false));
    if (copy) XMixStrCopy(copy, s);
    return copy;
}

const char* XMixSkipSpaces(const char* s) {
    while (*s == '\t' || *s == '\n' || *s == ' ') ++s;
    return s;
}

u32 XMixWideStrLen(const char16_t* s) {
    u32 n = 0;
    while (s[n]) ++n;
    return n;
}

char16_t* XMixWideStrCopyN(char16_t* destination, const char16_t* source, u32 n) {
    for (u32 i = 0; i < n; ++i) {
        destination[i] = source[i];
        if (!source[i]) break;
    }
    return destination;
}

char16_t XMixWideCharToLower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

s32 XMixWideStrICmpN(const char16_t* a, const char16_t* b, u32 n) {
    // With n = 0 nothing is compared, unlike the 8-bit versions, which still look at the first
    // character.
    if (n == 0) return 0;
    s32 ca = 0, cb = 0;
    for (u32 i = 0; i < n; ++i) {
        ca = XMixWideCharToLower(a[i]);
        cb = XMixWideCharToLower(b[i]);
        // Leaves the deciding pair in ca and cb. If all n characters match, the last pair is equal
        // and the difference is 0.
        if (ca != cb || !a[i]) break;
    }
    return ca - cb;
}
