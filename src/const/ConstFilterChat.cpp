/*
 * Masks listed words in a chat text by walking a trie over a folded copy of it. Filter starts a
 * record at each non-space character and moves the live records forward together; Advance follows
 * one edge, notes the longest match and writes the dashes once no edge fits. Matching reads the
 * folded copy and masking writes the original, so one record's dashes do not disturb another's
 * match. The trie in use sits in s_trie, which tests can swap.
 */
#include "const/ConstFilterChat.h"

#include "const/ConstFilterTrie.h"

#include <memory>

namespace {

// The include is read twice: this pass takes the root count, and the next turns each edge into ten
// bytes.
#define KV_FILTER_ROOT(count) constexpr u32 kRootCount = count;
#define KV_FILTER_EDGE(c, first, count, a1, a2, a3)
#include "gen/const/ChatFilter.inc"
#undef KV_FILTER_EDGE
#undef KV_FILTER_ROOT

#define KV_FILTER_ROOT(count)
#define KV_FILTER_EDGE(c, first, count, a1, a2, a3)                                                              \
    u8((c) & 0xFF), u8((c) >> 8), u8((first) & 0xFF), u8((first) >> 8), u8((count) & 0xFF), u8((count) >> 8), \
        u8(a1), u8(a2), u8(a3), 0,
// One spare zero edge keeps the array non-empty when no word is listed.
constexpr u8 kEdges[] = {
#include "gen/const/ChatFilter.inc"
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
#undef KV_FILTER_EDGE
#undef KV_FILTER_ROOT

struct Trie {
    const u8* edges;
    u32 edgeCount;
    u32 rootCount;
};
// The subtraction leaves the spare zero edge out of the count.
Trie s_trie = {kEdges, u32(sizeof kEdges / kConstFilterEdgeBytes) - 1, kRootCount};

// The records form a ring, so one is overwritten after 17 steps: 16 matched characters and the one
// that ends the run. A longer trie path would lose its record before it could be masked.
constexpr u32 kRecords = 17;
constexpr u32 kFree = ~0u;
// Texts up to this length are folded on the stack; longer ones on the heap.
constexpr u32 kStackUnits = 512;

struct Record {
    u32 start = kFree;
    u32 end = kFree;  // one past the longest match so far
    u32 first = 0;
    u32 count = 0;
    bool wordStart = false;
};

u16 Get16(const u8* p) {
    return u16(p[0] | p[1] << 8);
}

// The edge of c among the state's run, or null.
const u8* FindEdge(u32 first, u32 count, char16_t c) {
    // The sum is taken in 64 bits so that it cannot wrap, and a run reaching past the table counts
    // as no edge.
    if (u64(first) + count > s_trie.edgeCount) return nullptr;
    // The binary search needs the edges of a run in ascending order of character.
    u32 lo = first, hi = first + count;
    while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2;
        const u8* e = s_trie.edges + size_t(mid) * kConstFilterEdgeBytes;
        const char16_t ec = Get16(e);
        if (ec == c) return e;
        if (ec < c)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

bool SpaceBetween(const char16_t* folded, u32 from, u32 to) {
    for (u32 k = from; k <= to; ++k)
        if (folded[k] == u' ') return true;
    return false;
}

void Advance(Record& r, const char16_t* folded, u32 at, char16_t* text, u32 strength) {
    const char16_t c = folded[at];
    // The terminator has no edge, so at the end of the text each live record is finished and its
    // match masked.
    const u8* e = c ? FindEdge(r.first, r.count, c) : nullptr;
    if (!e) {
        if (r.end != kFree)
            for (u32 k = r.start; k < r.end; ++k)
                if (folded[k] != u' ') text[k] = u'-';
        r = Record{};
        return;
    }
    r.first = Get16(e + 2);
    r.count = Get16(e + 4);
    // Bytes 6, 7 and 8 of an edge hold the actions for strengths 1, 2 and 3.
    const u8 action = e[5 + strength];
    bool mark = false;
    switch (action) {
        // This action skips the space check below: with "bad" listed, "b ad" becomes "- --".
        case kConstFilterAnywhere:
            r.end = at + 1;
            return;
        case kConstFilterWhole:
            if (!r.wordStart || (folded[at + 1] != 0 && folded[at + 1] != u' ')) return;
            mark = true;
            break;
        case kConstFilterWordStart:
            mark = r.wordStart;
            break;
        case kConstFilterNoSpace:
            mark = true;
            break;
        // No word ends here at this strength; the record walks on and keeps an earlier match.
        default:
            return;
    }
    if (mark && !SpaceBetween(folded, r.start, at)) r.end = at + 1;
}

void Filter(char16_t* text, const char16_t* folded, u32 strength) {
    Record records[kRecords];
    u32 slot = 0;
    bool wordStart = true;
    for (u32 at = 0;; ++at) {
        // Spaces are stepped over without moving the records, so a word can match across them;
        // they only mark the next character as a word start.
        while (folded[at] == u' ') {
            wordStart = true;
            ++at;
        }
        records[slot] = Record{at, kFree, 0, s_trie.rootCount, wordStart};
        slot = (slot + 1) % kRecords;
        for (Record& r : records)
            if (r.start != kFree) Advance(r, folded, at, text, strength);
        // The return comes after the records have seen the terminator; leaving earlier would drop
        // matches that reach the end of the text.
        if (!folded[at]) return;
        wordStart = false;
    }
}

}  // namespace

void ConstFilterChat(char16_t* text, u32 strength) {
    if (!text || strength < 1 || strength > kConstFilterStrengths) return;
    u32 length = 0;
    while (text[length]) ++length;
    char16_t stackCopy[kStackUnits + 1];
    std::unique_ptr<char16_t[]> heapCopy;
    if (length > kStackUnits) heapCopy.reset(new char16_t[size_t(length) + 1]);
    char16_t* folded = heapCopy ? heapCopy.get() : stackCopy;
    // Folding goes unit by unit, so an index means the same place in both texts.
    for (u32 i = 0; i < length; ++i) folded[i] = ConstFilterFold(text[i]);
    folded[length] = 0;
    Filter(text, folded, strength);
}

void ConstFilterChatSetTrieForTest(const u8* edges, u32 edgeCount, u32 rootCount) {
    if (edges)
        s_trie = {edges, edgeCount, rootCount};
    else
        s_trie = {kEdges, u32(sizeof kEdges / kConstFilterEdgeBytes) - 1, kRootCount};
}
