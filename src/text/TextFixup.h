#pragma once
// Grammar fix-ups: the bracket tokens of a decoded text (number separators and
// agreement, articles, plural endings, Korean particles, form-dependent words)
// turned into the words of the text's language.

#include "base/rtl/Types.h"

struct TextFixupRule {
    u32 language;  // 0..5, or 18 for every language
    u32 kind;      // 0 boundary, 1 escape, 2 form text, 3 plural ending, 4 marker, 5 article, 6 particle
    u32 hash;      // StrHashIW of the token's name
    u32 position;  // 0 after a word, 1 where no word precedes, 2 both
};

constexpr u32 kTextFixupRuleCount = 59;
// The rule table, sorted by hash.
const TextFixupRule* TextFixupGetRules();
