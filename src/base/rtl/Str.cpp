/*
 * Implements copying, comparing, searching, number parsing, tokenizing, UTF-8 encoding and hashing
 * for zero-terminated strings. Most of the work is done by templates in IStr, written once for
 * both unit types; the public A and W functions are thin wrappers that choose the type and flags
 * such as case folding. The functions keep no state between calls: the tokenizers store their
 * position in the caller's cursor, and the parsers report where they stopped through end.
 */
#include "base/rtl/Str.h"

#include "base/rtl/Heap.h"
#include "base/rtl/Mem.h"
#include "base/rtl/StrHashBytes.h"

#include <cstdio>
#include <cstdlib>

namespace IStr {

template <class C>
inline u32 Len(const C* s) {
    u32 n = 0;
    while (s[n]) ++n;
    return n;
}

// Takes an int so that signed bytes and UTF-16 units both pass through unchanged unless they are
// A-Z.
inline int LowerAscii(int c) {
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

template <class C>
void Copy(C* dst, const C* src, u32 size, bool lower, u32* copied) {
    u32 n = 0;
    if (size) {
        // The n + 1 keeps one unit free for the terminator: with size 4, "abcdef" is stored as
        // "abc" and copied is 3.
        for (; n + 1 < size && src[n]; ++n) dst[n] = lower ? C(LowerAscii(src[n])) : src[n];
        dst[n] = 0;
    }
    if (copied) *copied = n;
}

template <class C>
void Cat(C* dst, const C* src, u32 size) {
    if (!size) return;
    u32 end = 0;
    while (end + 1 < size && dst[end]) ++end;
    if (dst[end]) {  // no terminator within size - 1 units: cut there
        dst[end] = 0;
        return;
    }
    // With dst "ab", size 5 and src "xyz", end starts at 2 and two units fit, giving "abxy".
    for (; end + 1 < size && *src; ++end, ++src) dst[end] = *src;
    dst[end] = 0;
}

// Units are made comparable by Unit: signed for 8-bit, unsigned for UTF-16.
inline int Unit(char c) {
    // The cast fixes the order whatever the platform's plain char is: byte 0xE9 becomes -23 and
    // sorts before 'A'.
    return s8(c);
}
inline int Unit(char16_t c) {
    return c;
}

template <class C>
int Cmp(const C* a, const C* b, u32 max, bool fold) {
    for (u32 i = 0; i < max; ++i) {
        int x = Unit(a[i]);
        int y = Unit(b[i]);
        // Folding goes to lower case, which also affects order: '_' (95) sorts after 'A' (65)
        // unfolded, but before it once 'A' has become 97.
        if (fold) {
            x = LowerAscii(x);
            y = LowerAscii(y);
        }
        if (x != y) return x < y ? -1 : 1;
        // Both units are equal here, so a zero means that both strings ended together.
        if (!x) return 0;
    }
    return 0;
}

template <class C>
const C* Chr(const C* s, C ch, u32 max) {
    for (u32 i = 0; i < max; ++i) {
        // Tested before the terminator check, so that a search for 0 returns the terminator's
        // address.
        if (s[i] == ch) return s + i;
        if (!s[i]) break;
    }
    return nullptr;
}

template <class C>
const C* RChr(const C* s, C ch) {
    const C* found = nullptr;
    for (; *s; ++s)
        if (*s == ch) found = s;
    return found;
}

template <class C>
const C* Str(const C* s, const C* pattern, bool fold) {
    for (;; ++s) {
        u32 i = 0;
        while (pattern[i] && s[i] &&
               (fold ? LowerAscii(Unit(s[i])) == LowerAscii(Unit(pattern[i])) : s[i] == pattern[i]))
            ++i;
        // Checked before the end of s, so an empty pattern matches at once and a match that
        // reaches the end of the text still counts.
        if (!pattern[i]) return s;
        if (!*s) return nullptr;
    }
}

template <class C>
C* Dup(const C* s, int line) {
    // In bytes, terminator included: a two-unit UTF-16 string takes 6.
    u32 size = (Len(s) + 1) * sizeof(C);
    return static_cast<C*>(MemAllocCopy(s, size, 0, "Str", line));
}

}  // namespace IStr

using namespace IStr;

u32 StrLenA(const char* str) { return Len(str); }
u32 StrLenW(const char16_t* str) { return Len(str); }
u32 StrSizeA(const char* str) { return Len(str) + 1; }
u32 StrSizeW(const char16_t* str) { return 2 * Len(str) + 2; }

void StrCopyA(char* dst, const char* src, u32 size) { Copy(dst, src, size, false, nullptr); }
void StrCopyW(char16_t* dst, const char16_t* src, u32 size) { Copy(dst, src, size, false, nullptr); }
u32 StrCopyCountW(char16_t* dst, const char16_t* src, u32 size) {
    u32 n;
    Copy(dst, src, size, false, &n);
    return n;
}
void StrCopyLowerW(char16_t* dst, const char16_t* src, u32 size) { Copy(dst, src, size, true, nullptr); }
void StrCatA(char* dst, const char* src, u32 size) { Cat(dst, src, size); }
void StrCatW(char16_t* dst, const char16_t* src, u32 size) { Cat(dst, src, size); }

char* StrDupA(const char* str) { return Dup(str, __LINE__); }
char16_t* StrDupW(const char16_t* str) { return Dup(str, __LINE__); }

void StrSetCopy(char16_t*& owner, const char16_t* text) {
    char16_t* copy = text ? StrDupW(text) : nullptr;  // text may be owner's own string
    MemFree(owner);
    owner = copy;
}

int StrCmpA(const char* a, const char* b, u32 max) { return Cmp(a, b, max, false); }
int StrCmpW(const char16_t* a, const char16_t* b, u32 max) { return Cmp(a, b, max, false); }
int StrCmpIA(const char* a, const char* b, u32 max) { return Cmp(a, b, max, true); }
int StrCmpIW(const char16_t* a, const char16_t* b, u32 max) { return Cmp(a, b, max, true); }

const char* StrChrA(const char* str, char ch, u32 max) { return Chr(str, ch, max); }
const char16_t* StrChrW(const char16_t* str, char16_t ch, u32 max) { return Chr(str, ch, max); }
const char* StrRChrA(const char* str, char ch) { return RChr(str, ch); }
const char16_t* StrRChrW(const char16_t* str, char16_t ch) { return RChr(str, ch); }
const char* StrStrA(const char* str, const char* pattern) { return Str(str, pattern, false); }
const char16_t* StrStrW(const char16_t* str, const char16_t* pattern) { return Str(str, pattern, false); }
const char* StrStrIA(const char* str, const char* pattern) { return Str(str, pattern, true); }
const char16_t* StrStrIW(const char16_t* str, const char16_t* pattern) { return Str(str, pattern, true); }

char16_t StrCharLowerW(char16_t ch) {
    if ((ch >= u'A' && ch <= u'Z') || (ch >= 0xC0 && ch <= 0xD6) || (ch >= 0xD9 && ch <= 0xDD))
        return char16_t(ch + 32);
    return ch;
}

void StrLowerW(char16_t* str, u32 max) {
    for (u32 i = 0; i + 1 < max && str[i]; ++i) str[i] = char16_t(LowerAscii(str[i]));
}

// ---------------------------------------------------------------------------
// Numbers

namespace IStr {

template <class C>
inline bool IsSpace(C c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Letters count on from 10 to 35 in either case; 99 lies above the largest base, so any other unit
// ends a number.
inline int DigitValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

// Parses like the C library's strtoul; magnitude saturates at 2^64 - 1.
template <class C>
u64 ParseUnsigned(const C* str, const C** end, int base, bool* negative, bool* overflow) {
    const C* s = str;
    while (IsSpace(*s)) ++s;
    *negative = false;
    *overflow = false;
    if (*s == '-' || *s == '+') *negative = *s++ == '-';
    // The prefix is taken only when a hex digit follows. With base 0, "0xg" is therefore read as
    // octal 0, and end points at the 'x'.
    if ((base == 0 || base == 16) && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') &&
        DigitValue(s[2]) < 16) {
        s += 2;
        base = 16;
    } else if (base == 0) {
        base = s[0] == '0' ? 8 : 10;
    }
    u64 value = 0;
    const C* digits = s;
    // A base outside 2 to 36 consumes no digit and so takes the no-number path below.
    if (base >= 2 && base <= 36) {
        for (int d; (d = DigitValue(*s)) < base; ++s) {
            // Tests by division before multiplying, as the product itself could wrap. The loop
            // carries on after an overflow so that end still lands behind the last digit.
            if (value > (~u64(0) - u64(d)) / u64(base)) *overflow = true;
            value = value * u64(base) + u64(d);
        }
    }
    if (s == digits) {  // no number
        // Back to the very start, before any blanks or sign, so a caller can tell "no number" from
        // a parsed 0.
        if (end) *end = str;
        *negative = false;
        return 0;
    }
    if (end) *end = s;
    return *overflow ? ~u64(0) : value;
}

template <class C>
s32 ToInt(const C* str, const C** end) {
    bool negative, overflow;
    u64 v = ParseUnsigned(str, end, 0, &negative, &overflow);
    // The negative range reaches one further than the positive: a magnitude of 0x80000000 is still
    // exact, and anything above it saturates to the same minimum.
    if (negative) return v > 0x80000000ull ? s32(-0x7FFFFFFF - 1) : s32(-s64(v));
    return v > 0x7FFFFFFFull ? s32(0x7FFFFFFF) : s32(v);
}

template <class C>
u32 ToUInt(const C* str, const C** end, int base) {
    bool negative, overflow;
    u64 v = ParseUnsigned(str, end, base, &negative, &overflow);
    // Saturation comes before the sign. "-1" wraps to 0xFFFFFFFF as in strtoul, and a magnitude
    // beyond 32 bits gives 0xFFFFFFFF with or without a minus.
    if (v > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    return negative ? u32(0u - u32(v)) : u32(v);
}

}  // namespace IStr

s32 StrToIntA(const char* str, const char** end) { return ToInt(str, end); }
s32 StrToIntW(const char16_t* str, const char16_t** end) { return ToInt(str, end); }
u32 StrToUIntA(const char* str, const char** end, int base) { return ToUInt(str, end, base); }
u32 StrToUIntW(const char16_t* str, const char16_t** end, int base) { return ToUInt(str, end, base); }

double StrToFloatW(const char16_t* str, const char16_t** end) {
    // A number is ASCII: parse the ASCII prefix with the C library.
    char text[512];
    u32 n = 0;
    while (n + 1 < sizeof(text) && str[n] && str[n] < 0x80) {
        text[n] = char(str[n]);
        ++n;
    }
    text[n] = 0;
    char* stop = nullptr;
    double value = std::strtod(text, &stop);
    // Each unit became exactly one byte, so the byte offset is also the unit offset: for "1.5m"
    // strtod stops at 3 and end is str + 3.
    if (end) *end = str + (stop - text);
    return value;
}

// ---------------------------------------------------------------------------
// Tokens

namespace IStr {

inline bool InSet(char16_t c, const char16_t* set) {
    for (; *set; ++set)
        if (*set == c) return true;
    return false;
}

// Walks one token, handing each unit to put. True when a token or a quote was found.
template <class Put>
bool Token(const char16_t*& cursor, const char16_t* delimiters, Put&& put) {
    // A quote is special only if the delimiters contain it. When one turns up among the leading
    // delimiters, the token runs to the next quote and keeps other delimiters: with space and
    // quote as delimiters, ' "a b" c' gives 'a b' and then 'c'.
    const char16_t* s = cursor;
    bool quoted = false;
    while (*s && InSet(*s, delimiters)) {
        if (*s++ == u'"') {
            quoted = true;
            break;
        }
    }
    // An opening quote alone counts as found, so "" yields an empty token instead of looking like
    // the end of the text.
    bool found = quoted;
    for (; *s; ++s) {
        if (quoted ? *s == u'"' : InSet(*s, delimiters)) break;
        put(*s);
        found = true;
    }
    // Steps over the closing quote, which would otherwise open a new token on the next call. The
    // check keeps an unclosed quote from moving past the terminator.
    if (quoted && *s == u'"') ++s;
    cursor = s;
    return found;
}

}  // namespace IStr

bool StrTokenW(const char16_t*& cursor, char16_t* buffer, u32 size, const char16_t* delimiters) {
    u32 n = 0;
    bool found = Token(cursor, delimiters, [&](char16_t c) {
        // The cursor still passes the whole token, so a cut token's remainder does not come back
        // as the next one.
        if (n + 1 < size) buffer[n++] = c;  // units beyond the buffer are dropped
    });
    if (size) buffer[n] = 0;
    return found;
}

bool StrTokenArrayW(const char16_t*& cursor, TArray<char16_t>& array, const char16_t* delimiters) {
    KV_ASSERT(array.Count() == 0);
    bool found = Token(cursor, delimiters, [&](char16_t c) { array.Add(c); });
    // Added even when nothing was found, so the array must be emptied before it is passed in
    // again.
    array.Add(0);
    return found;
}

// ---------------------------------------------------------------------------
// Encoding

u32 StrToUtf8(char* out, const char16_t* str, u32 outSize) {
    u32 n = 0;
    for (; *str; ++str) {
        u32 u = *str;
        u32 need = u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
        // Reserves the terminator and never splits a sequence. U+20AC needs 3 bytes plus 1, so
        // with outSize 3 the loop stops and only the terminator is written.
        if (n + need + 1 > outSize) break;
        if (need == 1) {
            out[n++] = char(u);
        } else if (need == 2) {
            // For example, U+00E9 becomes 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
            out[n++] = char(0xC0 | u >> 6);
            out[n++] = char(0x80 | (u & 0x3F));
        } else {
            out[n++] = char(0xE0 | u >> 12);
            out[n++] = char(0x80 | ((u >> 6) & 0x3F));
            out[n++] = char(0x80 | (u & 0x3F));
        }
    }
    if (n < outSize) out[n] = 0;
    return n;
}

u32 StrUtf8MaxSize(const char16_t* str) {
    // No unit encodes to more than 3 bytes, and one more holds the terminator: a two-unit string
    // asks for 7.
    return 3 * Len(str) + 1;
}

char StrHexDigit(u32 value) {
    // Only the low four bits count, so 0x2F gives 'F' and the index stays inside the string.
    return "0123456789ABCDEF"[value & 15];
}

// ---------------------------------------------------------------------------
// Hashes

namespace IStr {

constexpr u32 kHashT[16] = {0x92B9A528, 0x25D4FC88, 0xEDCBEFB8, 0x51063A80, 0x91341C61, 0x0261229D,
                            0x726F48ED, 0xCE1C088C, 0x76253EB5, 0x31E3A0DE, 0xA2AAD215, 0xCA7D6D27,
                            0xA5F98970, 0x0541C365, 0x3C14FF04, 0x5056AF4F};

template <class C, class Map>
u32 Hash(const C* str, u32 max, Map&& map) {
    u32 result = 0x325D1EAE, h = 0xE2C15C9D, a = 0x2170A28A;
    for (u32 i = 0; i < max && str[i]; ++i) {
        // The shift makes the order of units matter and pushes a unit out of h after 11 more
        // steps; the running sum in a keeps the earlier table picks in play.
        h = map(str[i]) ^ (h << 3);
        a += kHashT[h & 15];
        result ^= a + h;
    }
    return result;
}

}  // namespace IStr

u32 StrHashA(const char* str, u32 max) {
    // Sign-extends whatever plain char is, so 0xE9 enters as 0xFFFFFFE9. Pure ASCII text hashes
    // the same here as in StrHashW.
    return Hash(str, max, [](char c) { return u32(s32(s8(c))); });
}

u32 StrHashW(const char16_t* str, u32 max) {
    return Hash(str, max, [](char16_t c) { return u32(c); });
}

u32 StrHashIW(const char16_t* str, u32 max) {
    // Folds a-z only, the same letters as StrCmpIW, so strings equal under that comparison share a
    // hash. It folds upward, so "abc" hashes as StrHashW does "ABC".
    return Hash(str, max, [](char16_t c) { return u32(c >= u'a' && c <= u'z' ? c - 32 : c); });
}

u32 HashKeyFromBytes(const void* data, u32 length) {
    return HashKeyFromBytesConst(static_cast<const u8*>(data), length);
}

u32 HashDwordKey(u32 key) {
    // Hashes the key's four bytes as they lie in memory.
    return HashKeyFromBytes(&key, sizeof(key));
}
