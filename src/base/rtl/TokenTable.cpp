/*
 * Builds and searches an open-addressing hash table of keywords. TokenTableInit hashes only as
 * many units as the shortest keyword has, so text that merely starts with a keyword hashes the
 * same as the keyword itself. TokenTableFind and TokenTableMatch share Probe and differ in the
 * comparison they pass: the whole word or just the keyword's length.
 */
#include "base/rtl/TokenTable.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Str.h"

namespace {

// A power of two, so a mask can wrap the slot, and at least twice the keyword count, so empty
// entries remain to end each probe: 5 keywords give 16 entries.
u32 EntryCountFor(u32 keywords) {
    u32 n = 1;
    while (n < 2 * keywords) n <<= 1;
    return n;
}

// Probes from the word's hash to the first empty entry; the first entry that
// accepts wins.
template <class Accept>
const TokenEntry* Probe(const TokenTable* table, const char16_t* word, Accept&& accept) {
    if (!table->entries.Count()) return nullptr;
    u32 hash = StrHashIW(word, table->shortest);
    for (u32 slot = hash & table->mask;; slot = (slot + 1) & table->mask) {
        const TokenEntry& entry = table->entries[slot];
        if (!entry.text) return nullptr;
        if (entry.hash == hash && accept(entry)) return &entry;
    }
}

}  // namespace

void TokenTableResize(TokenTable* table, u32 capacity, u32 count) {
    table->entries.SetCapacity(capacity, count);
}

void TokenTableInit(TokenTable* table, u32 count, const TokenPair* pairs) {
    KV_ASSERT(count > 0 && pairs);
    u32 shortest = 0xFFFFFFFF;
    for (u32 i = 0; i < count; ++i) {
        KV_ASSERT(pairs[i].text && pairs[i].text[0]);
        u32 length = StrLenW(pairs[i].text);
        if (length < shortest) shortest = length;
    }
    u32 size = EntryCountFor(count);
    TokenTableResize(table, size, size);
    // Null text marks an empty entry, which both the insertion below and Probe rely on.
    MemZero(table->entries.Ptr(), size * sizeof(TokenEntry));
    table->shortest = shortest;
    table->mask = size - 1;
    for (u32 i = 0; i < count; ++i) {
        u32 hash = StrHashIW(pairs[i].text, shortest);
        // Equal hashes start at the same slot, so the earlier pair is met first: with "on" listed
        // before "online", TokenTableMatch on "online" stops at "on" and moves two units.
        u32 slot = hash & table->mask;
        while (table->entries[slot].text) slot = (slot + 1) & table->mask;
        TokenEntry& entry = table->entries[slot];
        entry.text = pairs[i].text;
        entry.value = pairs[i].value;
        entry.hash = hash;
        entry.length = StrLenW(pairs[i].text);
    }
}

bool TokenTableFind(const TokenTable* table, const char16_t* word, u32* value) {
    const TokenEntry* found = Probe(table, word, [word](const TokenEntry& entry) {
        return StrCmpIW(entry.text, word) == 0;
    });
    *value = found ? found->value : TOKEN_NOT_FOUND;
    return found != nullptr;
}

bool TokenTableMatch(const TokenTable* table, const char16_t** cursor, u32* value) {
    const char16_t* text = *cursor;
    const TokenEntry* found = Probe(table, text, [text](const TokenEntry& entry) {
        return StrCmpIW(entry.text, text, entry.length) == 0;
    });
    *value = found ? found->value : TOKEN_NOT_FOUND;
    if (found) *cursor = text + found->length;
    return found != nullptr;
}
