#pragma once
// The chat filter of the constant tables: masks the listed words of a chat
// text in place with "-", at one of three strengths. The word trie is compiled
// in (ConstFilterTrie.h describes it).

#include "base/rtl/Types.h"

// strength 1..3 filters; 0 or above 3 leaves the text as it is. The length
// never changes and only non-space characters of a match become "-".
void ConstFilterChat(char16_t* text, u32 strength);

// Tests install a trie of their own (edges as ConstFilterBuildTrie makes
// them); null: the compiled-in one again. The caller keeps the edges alive.
void ConstFilterChatSetTrieForTest(const u8* edges, u32 edgeCount, u32 rootCount);
