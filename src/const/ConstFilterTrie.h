#pragma once
// The chat filter's character folding and the builder of its word trie. The
// build step compiles the trie in from content/tables/chat-filter.tsv; tests
// build small ones of their own. Header only, so that the content tool can use
// it without the text library.
//
// Trie edge, 10 bytes little-endian: character, first edge of the target
// state, edge count of that state (0 for a leaf), the actions at strengths 1,
// 2 and 3, and a zero byte. The root's edges come first; every state's edges
// lie together, sorted by character.

#include "base/rtl/Types.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

constexpr u32 kConstFilterEdgeBytes = 10;
constexpr u32 kConstFilterStrengths = 3;

// Actions of an edge at one strength.
constexpr u8 kConstFilterNone = 0;
constexpr u8 kConstFilterNoSpace = 1;    // a match ends here if its span holds no space
constexpr u8 kConstFilterAnywhere = 2;   // a match ends here
constexpr u8 kConstFilterWordStart = 3;  // as 1, when the match began at a word start
constexpr u8 kConstFilterWhole = 4;      // as 3, when the text or a word ends next

// Half-width katakana U+FF66..U+FF9F: their hiragana (or, where there is
// none, their full-width form), as an offset from U+3041.
inline constexpr u8 kConstFilterHalfWidth[58] = {
    81, 0,  2,  4,  6,  8,  66, 68, 70, 34, 187, 1,  3,  5,  7,  9,  10, 12, 14, 16,
    18, 20, 22, 24, 26, 28, 30, 32, 35, 37, 39,  41, 42, 43, 44, 45, 46, 49, 52, 55,
    58, 61, 62, 63, 64, 65, 67, 69, 71, 72, 73,  74, 75, 76, 78, 82, 88, 89,
};

// The folded form of one character: full-width ASCII as ASCII, capitals as
// small letters, punctuation as a space, katakana as hiragana.
inline char16_t ConstFilterFold(char16_t c) {
    if (c >= 0xFF01 && c <= 0xFF5E) c = char16_t(c - 0xFEE0);
    if (c >= u'A' && c <= u'Z') return char16_t(c + 32);
    if ((c >= 32 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 191))
        return u' ';
    if ((c >= 0x3000 && c <= 0x301F) || (c >= 0x2010 && c <= 0x2670) || (c >= 0xFF61 && c <= 0xFF65)) return u' ';
    if (c >= 0x30A1 && c <= 0x30F6) return char16_t(c - 0x60);
    if (c >= 0xFF66 && c <= 0xFF9F) return char16_t(0x3041 + kConstFilterHalfWidth[c - 0xFF66]);
    return c;
}

struct ConstFilterWord {
    std::u16string word;
    u8 actions[kConstFilterStrengths];
};

// The trie of the words (folded first) -> true, with its edges and the root's
// edge count. A word that is empty, folds to a space somewhere, is listed
// twice or has an action above 4 fails with a reason; so does a trie past
// 65535 edges.
inline bool ConstFilterBuildTrie(const std::vector<ConstFilterWord>& words, std::vector<u8>* edges, u32* rootCount,
                                 std::string* reason) {
    struct Node {
        std::map<char16_t, std::unique_ptr<Node>> next;
        u8 actions[kConstFilterStrengths] = {};
        bool ends = false;
    };
    Node root;
    for (const ConstFilterWord& w : words) {
        if (w.word.empty()) return *reason = "an empty word", false;
        Node* n = &root;
        for (char16_t c : w.word) {
            const char16_t f = ConstFilterFold(c);
            if (f == u' ' || f == 0) return *reason = "a word with a space, punctuation or a zero", false;
            std::unique_ptr<Node>& child = n->next[f];
            if (!child) child = std::make_unique<Node>();
            n = child.get();
        }
        if (n->ends) return *reason = "a word listed twice", false;
        for (u32 s = 0; s < kConstFilterStrengths; ++s) {
            if (w.actions[s] > kConstFilterWhole) return *reason = "an action above 4", false;
            n->actions[s] = w.actions[s];
        }
        n->ends = true;
    }
    // Breadth first: each state's run follows the runs placed before it.
    std::vector<const Node*> order{&root};
    std::vector<u32> firstOf{0};
    u32 placed = u32(root.next.size());
    for (size_t i = 0; i < order.size(); ++i)
        for (const auto& [c, child] : order[i]->next) {
            order.push_back(child.get());
            firstOf.push_back(child->next.empty() ? 0 : placed);
            placed += u32(child->next.size());
        }
    if (placed > 0xFFFF) return *reason = "more than 65535 edges", false;
    edges->assign(size_t(placed) * kConstFilterEdgeBytes, 0);
    u32 at = 0;
    size_t state = 1;
    for (size_t i = 0; i < order.size(); ++i)
        for (const auto& [c, child] : order[i]->next) {
            u8* e = edges->data() + size_t(at++) * kConstFilterEdgeBytes;
            const u32 first = firstOf[state++];
            const u32 count = u32(child->next.size());
            e[0] = u8(c), e[1] = u8(c >> 8);
            e[2] = u8(first), e[3] = u8(first >> 8);
            e[4] = u8(count), e[5] = u8(count >> 8);
            for (u32 s = 0; s < kConstFilterStrengths; ++s) e[6 + s] = child->actions[s];
        }
    *rootCount = u32(root.next.size());
    return true;
}
