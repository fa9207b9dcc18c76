#pragma once
// Keyword tables: words mapped to values, matched without regard to ASCII case.
// The keyword strings belong to the caller and must outlive the table; a built
// table may be read by several threads.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"

struct TokenPair {
    const char16_t* text;
    u32 value;
};

struct TokenEntry {
    const char16_t* text;  // null: empty entry
    u32 value;
    u32 hash;
    u32 length;
};

struct TokenTable {
    TArray<TokenEntry> entries;
    u32 shortest = 0;  // length of the shortest keyword: every hash covers this many units
    u32 mask = 0;      // entry count - 1
};

constexpr u32 TOKEN_NOT_FOUND = 0xFFFFFFFF;

// count > 0 non-empty keywords; earlier pairs win among equal probes.
void TokenTableInit(TokenTable* table, u32 count, const TokenPair* pairs);
// True and the value when word equals a keyword; else false and TOKEN_NOT_FOUND.
bool TokenTableFind(const TokenTable* table, const char16_t* word, u32* value);
// True when the text at cursor starts with a keyword: the cursor moves past it.
// Else false, TOKEN_NOT_FOUND and the cursor unchanged.
bool TokenTableMatch(const TokenTable* table, const char16_t** cursor, u32* value);
// Sets the entry array's capacity and count.
void TokenTableResize(TokenTable* table, u32 capacity, u32 count);
