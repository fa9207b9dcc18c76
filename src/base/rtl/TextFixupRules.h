#pragma once
// The compiled-in grammar fix-up rules that the text system resolves its
// bracketed tokens against, and the one search over them.

#include "base/rtl/Types.h"

struct TextFixupRule {
    u32 language;  // 0 English, 1 Korean, 2 French, 3 German, 4 Italian, 5 Spanish; 18 = every one
    u32 kind;      // 0 boundary, 1 escape, 2 form text, 3 plural ending, 4 marker, 5 article, 6 particle
    u32 key;       // StrHashIW of the token's name
    u32 position;  // 0 follows a word, 1 starts a word, 2 either
};

inline constexpr u32 kTextFixupRuleCount = 59;
// Ascending by key; rows with equal keys stand in the order they are tried.
// The two form markers are "[form0]" and "[form1]".
extern const TextFixupRule TextFixupRuleTable[kTextFixupRuleCount];

// The first row with this key whose language and position match (18 and 2
// match anything, in the row or the query), or null. The result points into
// the constant table.
const TextFixupRule* TextFixupFindRule(u32 key, u32 language, u32 position);
