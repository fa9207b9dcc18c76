// The program's printf: one formatter for 8-bit and UTF-16 output, so that %s
// and %S keep the program's meaning in both forms and UTF-16 needs no wchar_t.

#include "base/rtl/Heap.h"
#include "base/rtl/Str.h"

#include <cstdio>

namespace IStrFormat {

// Output that counts every unit and stores those that fit before the terminator.
template <class C>
struct Out {
    C* buffer;
    u64 room;  // units that may be stored
    u64 total = 0;

    void Put(C c) {
        if (total < room) buffer[total] = c;
        ++total;
    }
    void Fill(C c, s64 n) {
        for (; n > 0; --n) Put(c);
    }
};

// --- UTF-8 <-> code points -------------------------------------------------

constexpr u32 kReplacement = 0xFFFD;

// Next code point of 8-bit text (UTF-8); a malformed byte gives U+FFFD.
inline u32 DecodeUtf8(const u8*& s) {
    u32 c = *s++;
    if (c < 0x80) return c;
    int extra = c >= 0xF0 && c < 0xF5 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : -1;
    if (extra < 0 || c >= 0xF5) return kReplacement;
    u32 cp = c & (0x3F >> extra);
    for (int i = 0; i < extra; ++i) {
        if ((s[i] & 0xC0) != 0x80) return kReplacement;
        cp = cp << 6 | (s[i] & 0x3F);
    }
    static constexpr u32 kMin[4] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return kReplacement;
    s += extra;
    return cp;
}

// Next code point of UTF-16 text; a lone surrogate gives U+FFFD.
inline u32 DecodeUtf16(const char16_t*& s) {
    u32 c = *s++;
    if (c >= 0xD800 && c < 0xDC00 && *s >= 0xDC00 && *s < 0xE000)
        return 0x10000 + ((c - 0xD800) << 10) + (*s++ - 0xDC00);
    if (c >= 0xD800 && c < 0xE000) return kReplacement;
    return c;
}

// Units of one code point in the output form.
inline int Encode(u32 cp, char* out) {
    if (cp < 0x80) {
        out[0] = char(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = char(0xC0 | cp >> 6);
        out[1] = char(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = char(0xE0 | cp >> 12);
        out[1] = char(0x80 | ((cp >> 6) & 0x3F));
        out[2] = char(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | cp >> 18);
    out[1] = char(0x80 | ((cp >> 12) & 0x3F));
    out[2] = char(0x80 | ((cp >> 6) & 0x3F));
    out[3] = char(0x80 | (cp & 0x3F));
    return 4;
}
inline int Encode(u32 cp, char16_t* out) {
    if (cp < 0x10000) {
        out[0] = char16_t(cp);
        return 1;
    }
    cp -= 0x10000;
    out[0] = char16_t(0xD800 + (cp >> 10));
    out[1] = char16_t(0xDC00 + (cp & 0x3FF));
    return 2;
}

// The fewest output units the character that starts with this unit can give:
// a 4-byte UTF-8 lead gives a surrogate pair, a high surrogate 4 bytes when
// its pair follows (the pair is only read when those fit).
inline u64 LeastUnits(char s) {
    const u8 c = u8(s);
    return c >= 0xF0 && c < 0xF5 ? 2 : 1;
}
inline u64 LeastUnits(char16_t c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c >= 0xD800 && c < 0xDC00 ? 4 : 3;
}

// Emits a string of the other (or same) form, at most limit output units and
// never half a character. Returns the units it emitted (or would emit).
template <class C, class S, class Emit>
u64 Transcode(const S* s, u64 limit, Emit&& emit) {
    u64 n = 0;
    if constexpr (sizeof(C) == sizeof(S)) {
        // The limit first: a precision may bound text that has no terminator.
        for (; n < limit && *s; ++s, ++n) emit(C(*s));
    } else {
        // The limit before each read, and a character whose least output no
        // longer fits is not read on: text bounded by a precision may have no
        // terminator, and no unit past what the output needs is touched.
        while (n < limit && *s) {
            if (n + LeastUnits(*s) > limit) break;
            u32 cp;
            if constexpr (sizeof(S) == 1) {
                const u8* p = reinterpret_cast<const u8*>(s);
                cp = DecodeUtf8(p);
                s = reinterpret_cast<const S*>(p);
            } else {
                cp = DecodeUtf16(s);
            }
            C units[4];
            int k = Encode(cp, units);
            if (n + u64(k) > limit) break;
            for (int i = 0; i < k; ++i) emit(units[i]);
            n += u64(k);
        }
    }
    return n;
}

// --- the conversion spec --------------------------------------------------

enum Size { kDefault, kChar, kShort, kLong64, kWord, kLongDouble, kNarrow, kWide };

struct Spec {
    bool left = false, plus = false, space = false, alt = false, zero = false;
    s64 width = 0;
    s64 precision = -1;
    Size size = kDefault;
};

// One more decimal digit of a width or precision, capped at 2^31 - 1.
template <class C>
inline s64 Accumulate(s64 value, C digit) {
    value = value * 10 + (digit - '0');
    return value > 0x7FFFFFFF ? 0x7FFFFFFF : value;
}

template <class C>
void PadAndEmit(Out<C>& out, const Spec& spec, u64 length, const auto& emitBody) {
    s64 pad = spec.width > s64(length) ? spec.width - s64(length) : 0;
    if (!spec.left) out.Fill(C(' '), pad);
    emitBody();
    if (spec.left) out.Fill(C(' '), pad);
}

template <class C, class S>
void EmitString(Out<C>& out, const Spec& spec, const S* s) {
    static const S kNull[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
    if (!s) s = kNull;
    u64 limit = spec.precision >= 0 ? u64(spec.precision) : ~u64(0);
    u64 length = Transcode<C>(s, limit, [](C) {});
    PadAndEmit(out, spec, length, [&] { Transcode<C>(s, limit, [&](C c) { out.Put(c); }); });
}

template <class C>
void EmitInteger(Out<C>& out, const Spec& spec, u64 magnitude, bool negative, int base,
                 bool upper, bool pointer, bool isSigned = false) {
    char digits[72];
    int n = 0;
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    for (u64 v = magnitude; v; v /= u64(base)) digits[n++] = set[v % u64(base)];
    s64 precision = spec.precision;
    if (pointer) precision = s64(2 * sizeof(void*));
    s64 zeros = precision > n ? precision - n : 0;
    if (precision < 0 && magnitude == 0) zeros = 1;  // "0"; precision 0 prints no digit
    char prefix[3] = {};
    int prefixLength = 0;
    // As the C library: + and blank only for signed conversions; # with o
    // makes the first digit a 0, even for 0 at precision 0.
    if (negative)
        prefix[prefixLength++] = '-';
    else if (spec.plus && isSigned)
        prefix[prefixLength++] = '+';
    else if (spec.space && isSigned)
        prefix[prefixLength++] = ' ';
    if (spec.alt && !pointer) {
        if (base == 16 && magnitude != 0) {
            prefix[prefixLength++] = '0';
            prefix[prefixLength++] = upper ? 'X' : 'x';
        } else if (base == 8 && zeros == 0) {
            zeros = 1;
        }
    }
    s64 length = prefixLength + zeros + n;
    if (spec.zero && !spec.left && spec.precision < 0 && spec.width > length) {
        zeros += spec.width - length;
        length = spec.width;
    }
    PadAndEmit(out, spec, u64(length), [&] {
        for (int i = 0; i < prefixLength; ++i) out.Put(C(prefix[i]));
        out.Fill(C('0'), zeros);
        while (n) out.Put(C(digits[--n]));
    });
}

template <class C>
void EmitFloat(Out<C>& out, const Spec& spec, char conv, long double value, bool isLong) {
    char format[16];
    int k = 0;
    format[k++] = '%';
    if (spec.left) format[k++] = '-';
    if (spec.plus) format[k++] = '+';
    if (spec.space) format[k++] = ' ';
    if (spec.alt) format[k++] = '#';
    if (spec.zero) format[k++] = '0';
    format[k++] = '*';
    format[k++] = '.';
    format[k++] = '*';
    if (isLong) format[k++] = 'L';
    format[k++] = conv;
    format[k] = 0;
    int width = spec.width > 0x7FFFFFF ? 0x7FFFFFF : int(spec.width);
    int precision = spec.precision > 0x7FFFFFF ? 0x7FFFFFF : int(spec.precision);
    char local[128];
    char* text = local;
    int n = isLong ? std::snprintf(local, sizeof(local), format, width, precision, value)
                   : std::snprintf(local, sizeof(local), format, width, precision, double(value));
    if (n < 0) return;
    if (size_t(n) >= sizeof(local)) {
        text = static_cast<char*>(MemAlloc(size_t(n) + 1, 0, __FILE_NAME__, __LINE__));
        if (isLong)
            std::snprintf(text, size_t(n) + 1, format, width, precision, value);
        else
            std::snprintf(text, size_t(n) + 1, format, width, precision, double(value));
    }
    for (int i = 0; i < n; ++i) out.Put(C(u8(text[i])));
    if (text != local) MemFree(text);
}

// Format into out; returns nothing, out.total is the full length.
template <class C>
void Format(Out<C>& out, const C* f, va_list args) {
    constexpr bool kWideForm = sizeof(C) == 2;
    while (*f) {
        if (*f != '%') {
            out.Put(*f++);
            continue;
        }
        const C* start = f++;
        Spec spec;
        for (;; ++f) {
            if (*f == '-') spec.left = true;
            else if (*f == '+') spec.plus = true;
            else if (*f == ' ') spec.space = true;
            else if (*f == '#') spec.alt = true;
            else if (*f == '0') spec.zero = true;
            else break;
        }
        if (*f == '*') {
            int w = va_arg(args, int);
            if (w < 0) {
                spec.left = true;
                w = w == -0x7FFFFFFF - 1 ? 0x7FFFFFFF : -w;
            }
            spec.width = w;
            ++f;
        } else {
            while (*f >= '0' && *f <= '9') spec.width = Accumulate(spec.width, *f++);
        }
        if (*f == '.') {
            ++f;
            if (*f == '*') {
                int p = va_arg(args, int);
                spec.precision = p < 0 ? -1 : p;
                ++f;
            } else {
                spec.precision = 0;
                while (*f >= '0' && *f <= '9') spec.precision = Accumulate(spec.precision, *f++);
            }
        }
        // Length modifiers with the program's meanings: l is 32 bits, I64/ll 64,
        // I/z/t/j the width of a pointer.
        if (f[0] == 'h' && f[1] == 'h') spec.size = kChar, f += 2;
        else if (f[0] == 'h') spec.size = kShort, ++f;
        else if (f[0] == 'l' && f[1] == 'l') spec.size = kLong64, f += 2;
        else if (f[0] == 'l' || f[0] == 'w') spec.size = kWide, ++f;
        else if (f[0] == 'I' && f[1] == '6' && f[2] == '4') spec.size = kLong64, f += 3;
        else if (f[0] == 'I' && f[1] == '3' && f[2] == '2') spec.size = kDefault, f += 3;
        else if (f[0] == 'I' || f[0] == 'z' || f[0] == 't' || f[0] == 'j') spec.size = kWord, ++f;
        else if (f[0] == 'L' || f[0] == 'q') spec.size = kLongDouble, ++f;

        C conv = *f;
        if (!conv) {  // a lone '%' at the end
            for (const C* p = start; p < f; ++p) out.Put(*p);
            break;
        }
        ++f;
        switch (conv) {
        case 'd':
        case 'i': {
            s64 v;
            switch (spec.size) {
            case kChar: v = s8(va_arg(args, int)); break;
            case kShort: v = s16(va_arg(args, int)); break;
            case kLong64: case kLongDouble: v = va_arg(args, long long); break;
            case kWord: v = va_arg(args, intptr_t); break;
            default: v = va_arg(args, int); break;
            }
            EmitInteger(out, spec, v < 0 ? 0 - u64(v) : u64(v), v < 0, 10, false, false, true);
            break;
        }
        case 'u':
        case 'o':
        case 'x':
        case 'X': {
            u64 v;
            switch (spec.size) {
            case kChar: v = u8(va_arg(args, unsigned)); break;
            case kShort: v = u16(va_arg(args, unsigned)); break;
            case kLong64: case kLongDouble: v = va_arg(args, unsigned long long); break;
            case kWord: v = va_arg(args, uintptr_t); break;
            default: v = va_arg(args, unsigned); break;
            }
            int base = conv == 'u' ? 10 : conv == 'o' ? 8 : 16;
            EmitInteger(out, spec, v, false, base, conv == 'X', false);
            break;
        }
        case 'p':
            EmitInteger(out, spec, reinterpret_cast<uintptr_t>(va_arg(args, void*)), false, 16,
                        true, true);
            break;
        case 'c':
        case 'C': {
            // %c is the form's own unit, %C the other form's; h and l/w force one.
            bool wide = spec.size == kWide || (spec.size != kShort && ((conv == 'c') == kWideForm));
            int v = va_arg(args, int);
            if (wide) {
                char16_t s[2] = {char16_t(v), 0};
                EmitString(out, spec, s);
            } else {
                char s[2] = {char(v), 0};
                EmitString(out, spec, s);
            }
            break;
        }
        case 's':
        case 'S': {
            bool wide = spec.size == kWide || (spec.size != kShort && ((conv == 's') == kWideForm));
            if (wide)
                EmitString(out, spec, va_arg(args, const char16_t*));
            else
                EmitString(out, spec, va_arg(args, const char*));
            break;
        }
        case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A': {
            bool isLong = spec.size == kLongDouble;
            long double v = isLong ? va_arg(args, long double) : va_arg(args, double);
            EmitFloat(out, spec, char(conv), v, isLong);
            break;
        }
        case 'n':
            // Never writes through the argument.
            (void)va_arg(args, void*);
            break;
        case '%':
            out.Put(C('%'));
            break;
        default:
            for (const C* p = start; p < f; ++p) out.Put(*p);
            break;
        }
    }
}

template <class C>
u32 VPrintf(C* buffer, u32 size, const C* format, va_list args) {
    KV_ASSERT(format != nullptr);
    if (size == 0) return 0;
    Out<C> out{buffer, u64(size) - 1};
    Format(out, format, args);
    u64 n = out.total < out.room ? out.total : out.room;
    buffer[n] = 0;
    return u32(n);
}

template <class C>
C* AppendVPrintf(TArray<C>& array, const C* format, va_list args) {
    KV_ASSERT(format != nullptr);
    if (array.Count() && array[array.Count() - 1] == 0) array.Truncate(array.Count() - 1);
    u32 old = array.Count();
    va_list measure;
    va_copy(measure, args);
    Out<C> counter{nullptr, 0};
    Format(counter, format, measure);
    va_end(measure);
    KV_ASSERT(counter.total < 0x7FFFFFFF - u64(old));
    u32 n = u32(counter.total);
    // The window doubles from 128 units until the text fits.
    u32 window = 128;
    while (window <= n) window *= 2;
    array.Reserve(old + window);
    array.SetCount(old + window);
    Out<C> out{array.Ptr() + old, window};
    Format(out, format, args);
    array.SetCount(old + n + 1);
    array[old + n] = 0;
    return array.Ptr();
}

}  // namespace IStrFormat

using namespace IStrFormat;

u32 StrVPrintfA(char* buffer, u32 size, const char* format, va_list args) {
    return VPrintf(buffer, size, format, args);
}

u32 StrVPrintfW(char16_t* buffer, u32 size, const char16_t* format, va_list args) {
    return VPrintf(buffer, size, format, args);
}

u32 StrPrintfA(char* buffer, u32 size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    u32 n = VPrintf(buffer, size, format, args);
    va_end(args);
    return n;
}

u32 StrPrintfW(char16_t* buffer, u32 size, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    u32 n = VPrintf(buffer, size, format, args);
    va_end(args);
    return n;
}

char* StrAppendVPrintfA(TArray<char>& array, const char* format, va_list args) {
    return AppendVPrintf(array, format, args);
}

char16_t* StrAppendVPrintfW(TArray<char16_t>& array, const char16_t* format, va_list args) {
    return AppendVPrintf(array, format, args);
}

char* StrAppendPrintfA(TArray<char>& array, const char* format, ...) {
    va_list args;
    va_start(args, format);
    char* r = AppendVPrintf(array, format, args);
    va_end(args);
    return r;
}

char16_t* StrAppendPrintfW(TArray<char16_t>& array, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    char16_t* r = AppendVPrintf(array, format, args);
    va_end(args);
    return r;
}
