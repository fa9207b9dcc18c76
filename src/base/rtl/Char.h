#pragma once
// Character classes for names and text input, and ASCII case helpers.

#include "base/rtl/Types.h"

// A-Z, a-z, Latin-1 and Latin Extended-A letters, Greek and Cyrillic, Hangul,
// Bopomofo, kana, CJK ideographs and compatibility ideographs, fullwidth Latin.
bool CharIsLetter(char16_t ch);

// Row of the character ranges table holding ch (0..16), or -1.
constexpr u32 CHAR_RANGE_COUNT = 17;
constexpr u32 CHAR_RANGE_IDEOGRAPHS = 11;
s32 CharGetRangeIndex(char16_t ch);

// The ideograph class table: one flag byte per character U+4E00..U+9FA5. It comes
// with the game's data; the data layer installs it at start-up, before lookups.
constexpr char16_t CHAR_CJK_FIRST = 0x4E00;
constexpr char16_t CHAR_CJK_LAST = 0x9FA5;
constexpr u32 CHAR_CJK_CLASS_TABLE_SIZE = CHAR_CJK_LAST - CHAR_CJK_FIRST + 1;  // 20,902
// False (table unchanged) unless size is exactly CHAR_CJK_CLASS_TABLE_SIZE.
bool CharLoadCjkClassTable(const void* data, u32 size);
bool CharIsCjkClassTableLoaded();
// The class byte of an ideograph, 0 for other characters. Without a table every
// ideograph reads as 0 (no class) and the first such lookup logs that the table
// is not available.
u8 CharGetCjkClass(char16_t ch);

char16_t CharToUpperAscii(char16_t ch);
char16_t CharToLowerAscii(char16_t ch);
