#pragma once
// The chat filter every window that shows player text calls: the word trie
// of the constant tables, then (above level 0) the account server's word list.

#include "base/rtl/Types.h"

#include <string>
#include <vector>

// Copies source into destination (room for the source with its terminator)
// and filters it at level 0 to 3. The length never changes.
void CtFilterApply(const char16_t* source, u32 level, char16_t* destination);

// Tests give the word list directly (null: the delivered file again, loaded
// on the next use).
void CtFilterSetWordsForTest(const std::vector<std::u16string>* words);
