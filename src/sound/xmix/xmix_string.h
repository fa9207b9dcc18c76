#pragma once
// 8-bit, zero-terminated string helpers of the library (no locale).

#include "base/rtl/Types.h"

u32 XMixStrLen(const char* s);
char* XMixStrCopy(char* destination, const char* source);
// Stops after the terminator or n characters; no terminator is added after n.
char* XMixStrCopyN(char* destination, const char* source, u32 n);
char* XMixStrCat(char* destination, const char* source);
// Appends at most n characters and then a terminator; n = 0 changes nothing.
char* XMixStrCatN(char* destination, const char* source, u32 n);
char XMixCharToLower(char c);
// The difference of the first differing characters as signed 8-bit values.
s32 XMixStrCmp(const char* a, const char* b);
s32 XMixStrCmpN(const char* a, const char* b, u32 n);
s32 XMixStrICmp(const char* a, const char* b);
s32 XMixStrICmpN(const char* a, const char* b, u32 n);
const char* XMixStrStr(const char* text, const char* pattern);
s32 XMixMemCmpN(const void* a, const void* b, u32 n);
void* XMixMemMove(void* destination, const void* source, u32 n);
// In XMix memory; null without memory.
char* XMixStrDup(const char* s);
// Past tabs, line feeds and spaces.
const char* XMixSkipSpaces(const char* s);

// 16-bit, zero-terminated text (names given as UTF-16).
u32 XMixWideStrLen(const char16_t* s);
// Stops after the terminator or n characters; no padding.
char16_t* XMixWideStrCopyN(char16_t* destination, const char16_t* source, u32 n);
char16_t XMixWideCharToLower(char16_t c);
s32 XMixWideStrICmpN(const char16_t* a, const char16_t* b, u32 n);
