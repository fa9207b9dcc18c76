#pragma once
// Coded strings: the zero-terminated word sequences that carry every text the
// player sees as string ids, parameters and literal text. This module writes
// them into growable word buffers and checks them.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"

#include <cstdint>
#include <initializer_list>

// Word classes.
constexpr u16 TERM_END = 0;
constexpr u16 TERM_INTERMEDIATE = 1;
constexpr u16 PART_SEPARATOR = 2;
constexpr u16 CONCAT_LITERAL = 3;
constexpr u16 STRING_CHAR_FIRST = 10;
constexpr u16 WORD_VALUE_BASE = 0x100;
constexpr u32 WORD_VALUE_RANGE = 0x7F00;
constexpr u16 WORD_BIT_MORE = 0x8000;

// The number of string ids; also the id that stands for no text.
constexpr u32 kTextIdCount = 100267;
constexpr u32 kTextNone = 100267;

// Parameter tags: 1..6 numbers, 7..9 plain text, 10..12 nested coded strings,
// 13..15 numbers bound later to nested strings.
constexpr u32 kTextTagNumFirst = 1;
constexpr u32 kTextTagStrFirst = 7;
constexpr u32 kTextTagCodedFirst = 10;
constexpr u32 kTextTagDeferredFirst = 13;
constexpr u32 kTextTagLast = 15;

inline bool TextIsValueWord(u16 w) {
    return (w & ~WORD_BIT_MORE) >= WORD_VALUE_BASE;
}
inline bool IsParam(u16 w) {
    return w >= 0x101 && w <= 0x10F;
}
inline bool IsParamSegment(u16 w) {
    return w >= 0x10A && w <= 0x10C;
}
inline bool IsParamNumeric(u16 w) {
    return (w >= 0x101 && w <= 0x106) || (w >= 0x10D && w <= 0x10F);
}
inline bool IsParamText(u16 w) {
    return w >= 0x107 && w <= 0x109;
}

// One parameter: a tag and its payload, a number or a pointer to a text or a
// coded string.
struct TextParam {
    u32 tag;
    uintptr_t payload;
};
inline TextParam TextNum(u32 tag, u32 value) {
    return {tag, value};
}
inline TextParam TextStr(u32 tag, const char16_t* text) {
    return {tag, reinterpret_cast<uintptr_t>(text)};
}
inline TextParam TextCoded(u32 tag, const u16* coded) {
    return {tag, reinterpret_cast<uintptr_t>(coded)};
}
using TextParams = std::initializer_list<TextParam>;

// A growable word array holding one coded string.
class TextBuffer : public TArray<u16> {
public:
    TextBuffer() : TArray<u16>(128) {}
};

// Values in value words: the shortest form on writing; readers accept leading
// zero digits. The readers expect value words (checked by the caller).
void TextWriteValue(TArray<u16>* out, u32 value);
u32 TextReadValue(const u16** cursor);
u64 TextReadValue64(const u16** cursor);

// The encoder. Each appends one id part to the buffer's string (its final 0
// becomes the separator) and ends the string with 0.
void TextEncodeId(TArray<u16>* buffer, u32 id, TextParams params);
// id points at an id already in value words, with its key if it has one.
void TextEncodeCodedId(TArray<u16>* buffer, const u16* id, TextParams params);
// Appends every part of a coded string.
void TextEncodeConcat(TArray<u16>* buffer, const u16* coded);

// The enciphered-id table, shared by every thread: bit n of word n / 32 marks
// id n. Installed once.
void TextSetEncryptedIds(u32 count, const u32* bits);
bool TextIdIsEncrypted(u32 id);

// Checks [first, end) against the grammar. Strict: a fault logs the string and
// ends the program. Otherwise a fault returns false. end is one past the 0.
bool TextCheck(const u16* first, const u16* end, bool strict);
// The end of a zero-terminated word string, one past its 0.
const u16* TextEnd(const u16* coded);
// A strict check of a whole zero-terminated coded string.
void TextCheckStrict(const u16* coded);

// The string under work, logged before a strict check ends the program.
void TextParserSetSubstitution(u32 id, const char16_t* text);
[[noreturn]] void TextParserFail(const char* what, const u16* first, const u16* end);
