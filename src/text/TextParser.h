#pragma once
// Walks over checked coded strings: the ids a decode still needs, the key
// beside an id, the substitution of an id by its text, the formatting of a
// string's placeholders, and the binding of deferred numbers.

#include "text/TextApi.h"

#include <vector>

// Appends the ids whose nested parameters hold no id part, innermost first.
void TextParserCollect(const u16* coded, std::vector<u32>* ids);
// The key beside the last occurrence of id that carries one, else 0.
u64 TextParserFindKey(const u16* coded, u32 id);
// Rewrites coded into out with each ready occurrence of id replaced by a
// literal part of its formatted text; appends the ids that became ready.
void TextParserSubstitute(const u16* coded, u32 id, const char16_t* text, TArray<u16>* out,
                          std::vector<u32>* ready);
// Appends text with its placeholders filled from the parameters that start at
// params; returns the word after the parameters.
const u16* TextParserFormat(const char16_t* text, const u16* params, TArray<u16>* out);
// Writes a number as digits with "[sep]" and "[sing]" or "[plur]".
void TextParserWriteNumber(u32 value, TArray<u16>* out);
// Rebuilds coded into out, turning numbers of tags first..last into nested
// strings through the resolver (or empty text parameters).
void TextParserBind(TArray<u16>* out, const u16* coded, u32 firstTag, u32 lastTag, TextResolveProc resolver);
