#pragma once
// The chat filter's trie, generated from tables/chat-filter.tsv (word, then
// the actions at strengths 1 to 3) as ChatFilter.inc:
//   KV_FILTER_ROOT(count)                              the root's edge count
//   KV_FILTER_EDGE(char, first, count, a1, a2, a3)     one edge per line, in order

#include "KcTables.h"

namespace kvcontent {

// name -> text of the include file; a missing word list gives an empty trie.
bool FilterTableMake(const std::string& tablesDir, std::map<std::string, std::string>* out, Failure* failure);

}  // namespace kvcontent
