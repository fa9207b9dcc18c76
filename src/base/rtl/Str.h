#pragma once
// Zero-terminated strings, 8-bit (A) and UTF-16 (W). Sizes count units of the
// string's form and include the terminator; a max of STR_NO_LIMIT is unlimited.
//
// Formatting follows the program's own conversions: in the W forms %s and %c are
// UTF-16 and %S and %C 8-bit; in the A forms the reverse (%hs is always 8-bit,
// %ls/%ws always UTF-16). 8-bit text meets UTF-16 as UTF-8. Integer sizes: l is
// 32 bits, ll and I64 64 bits, I, z, t and j pointer-wide. %p prints the address
// in upper-case hex at full width; %n writes nothing.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"

#include <cstdarg>

constexpr u32 STR_NO_LIMIT = 0xFFFFFFFF;

u32 StrLenA(const char* str);
u32 StrLenW(const char16_t* str);
u32 StrSizeA(const char* str);      // length + 1 bytes
u32 StrSizeW(const char16_t* str);  // 2 * length + 2 bytes

// Copy at most size - 1 units and always terminate (size 0 writes nothing).
void StrCopyA(char* dst, const char* src, u32 size);
void StrCopyW(char16_t* dst, const char16_t* src, u32 size);
u32 StrCopyCountW(char16_t* dst, const char16_t* src, u32 size);
void StrCopyLowerW(char16_t* dst, const char16_t* src, u32 size);
// Appends what fits; a dst without terminator in size - 1 units is cut there.
void StrCatA(char* dst, const char* src, u32 size);
void StrCatW(char16_t* dst, const char16_t* src, u32 size);
// Heap copies; free with MemFree.
char* StrDupA(const char* str);
char16_t* StrDupW(const char16_t* str);
// Frees owner's string and stores a copy of text (null for null).
void StrSetCopy(char16_t*& owner, const char16_t* text);

// -1, 0 or 1. A compares signed bytes, W unsigned units; I folds A-Z.
int StrCmpA(const char* a, const char* b, u32 max = STR_NO_LIMIT);
int StrCmpW(const char16_t* a, const char16_t* b, u32 max = STR_NO_LIMIT);
int StrCmpIA(const char* a, const char* b, u32 max = STR_NO_LIMIT);
int StrCmpIW(const char16_t* a, const char16_t* b, u32 max = STR_NO_LIMIT);

// The terminator is examined: searching for 0 finds it.
const char* StrChrA(const char* str, char ch, u32 max = STR_NO_LIMIT);
const char16_t* StrChrW(const char16_t* str, char16_t ch, u32 max = STR_NO_LIMIT);
const char* StrRChrA(const char* str, char ch);
const char16_t* StrRChrW(const char16_t* str, char16_t ch);
const char* StrStrA(const char* str, const char* pattern);
const char16_t* StrStrW(const char16_t* str, const char16_t* pattern);
const char* StrStrIA(const char* str, const char* pattern);
const char16_t* StrStrIW(const char16_t* str, const char16_t* pattern);
inline char* StrChrA(char* s, char c, u32 max = STR_NO_LIMIT) {
    return const_cast<char*>(StrChrA(static_cast<const char*>(s), c, max));
}
inline char16_t* StrChrW(char16_t* s, char16_t c, u32 max = STR_NO_LIMIT) {
    return const_cast<char16_t*>(StrChrW(static_cast<const char16_t*>(s), c, max));
}
inline char* StrRChrA(char* s, char c) {
    return const_cast<char*>(StrRChrA(static_cast<const char*>(s), c));
}
inline char16_t* StrRChrW(char16_t* s, char16_t c) {
    return const_cast<char16_t*>(StrRChrW(static_cast<const char16_t*>(s), c));
}

// A-Z and the Latin-1 capitals (not U+00D7, U+00DE) lowered.
char16_t StrCharLowerW(char16_t ch);
// Lowers A-Z in place in at most max - 1 units.
void StrLowerW(char16_t* str, u32 max);

// Units written; text that does not fit in size - 1 units is cut there.
u32 StrPrintfA(char* buffer, u32 size, const char* format, ...);
u32 StrPrintfW(char16_t* buffer, u32 size, const char16_t* format, ...);
u32 StrVPrintfA(char* buffer, u32 size, const char* format, va_list args);
u32 StrVPrintfW(char16_t* buffer, u32 size, const char16_t* format, va_list args);
// Appends to a growing string (count includes the terminator); returns its data.
char* StrAppendPrintfA(TArray<char>& array, const char* format, ...);
char16_t* StrAppendPrintfW(TArray<char16_t>& array, const char16_t* format, ...);
char* StrAppendVPrintfA(TArray<char>& array, const char* format, va_list args);
char16_t* StrAppendVPrintfW(TArray<char16_t>& array, const char16_t* format, va_list args);

// Signed, base from the prefix (0x hex, leading 0 octal); saturates at 32 bits.
s32 StrToIntA(const char* str, const char** end);
s32 StrToIntW(const char16_t* str, const char16_t** end);
u32 StrToUIntA(const char* str, const char** end, int base);
u32 StrToUIntW(const char16_t* str, const char16_t** end, int base);
double StrToFloatW(const char16_t* str, const char16_t** end);

// Next token at cursor; see the module for the quote rule. True when a token or
// a quote was found.
bool StrTokenW(const char16_t*& cursor, char16_t* buffer, u32 size, const char16_t* delimiters);
// The same into a growing string, which must be empty on entry.
bool StrTokenArrayW(const char16_t*& cursor, TArray<char16_t>& array,
                    const char16_t* delimiters);

// Each unit encoded on its own (surrogates as two 3-byte sequences); returns the
// bytes written, terminator excluded.
u32 StrToUtf8(char* out, const char16_t* str, u32 outSize);
u32 StrUtf8MaxSize(const char16_t* str);
char StrHexDigit(u32 value);

// Table hashes; no stored data depends on them.
u32 StrHashA(const char* str, u32 max = STR_NO_LIMIT);
u32 StrHashW(const char16_t* str, u32 max = STR_NO_LIMIT);
u32 StrHashIW(const char16_t* str, u32 max = STR_NO_LIMIT);
u32 HashKeyFromBytes(const void* data, u32 length);
u32 HashDwordKey(u32 key);
