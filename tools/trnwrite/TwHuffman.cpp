/*
 * Turns symbol frequencies into a code set in three steps that must agree. CodeLengths builds a
 * Huffman tree, keeps only how many codes each depth has, limits those counts and hands the
 * lengths back out to symbols. CanonicalCodes derives the code values from the lengths alone, and
 * WriteCodeSet lists symbols in that same order, so a reader can rebuild the codes from counts and
 * symbols.
 */
#include "trnwrite/TwHuffman.h"

#include <algorithm>
#include <queue>

namespace trnwrite {

std::vector<u32> CodeLengths(const std::vector<u32>& frequencies, u32 maxLength) {
    const u32 n = u32(frequencies.size());
    std::vector<u32> lengths(n, 0);
    std::vector<u32> used;
    for (u32 s = 0; s < n; ++s)
        if (frequencies[s] > 0) used.push_back(s);
    if (used.empty()) return lengths;
    // A lone leaf would have depth 0, which means no code, so it is given one bit here.
    if (used.size() == 1) {
        lengths[used[0]] = 1;
        return lengths;
    }

    // The Huffman tree: leaves 0..m-1, inner nodes after them.
    struct Node {
        u64 weight;
        u32 parent;
    };
    std::vector<Node> nodes;
    using Item = std::pair<u64, u32>;  // weight, node; ties by node keep it deterministic
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> heap;
    for (u32 s : used) {
        // Leaves are added in the order of used, so node i is symbol used[i] when depths are
        // counted below.
        heap.push({frequencies[s], u32(nodes.size())});
        nodes.push_back({frequencies[s], ~0u});
    }
    while (heap.size() > 1) {
        const Item a = heap.top();
        heap.pop();
        const Item b = heap.top();
        heap.pop();
        const u32 inner = u32(nodes.size());
        nodes.push_back({a.first + b.first, ~0u});
        nodes[a.second].parent = inner;
        nodes[b.second].parent = inner;
        heap.push({a.first + b.first, inner});
    }
    std::vector<u32> count(64, 0);
    u32 deepest = 0;
    for (u32 i = 0; i < used.size(); ++i) {
        u32 depth = 0;
        // The root is the one node whose parent stays ~0u, so the steps up to it are the code
        // length.
        for (u32 p = nodes[i].parent; p != ~0u; p = nodes[p].parent) ++depth;
        ++count[depth];
        deepest = std::max(deepest, depth);
    }
    // Too deep: move pairs of the deepest codes up, each time splitting a
    // shorter code into two (the length adjustment of JPEG's Annex K).
    for (u32 i = deepest; i > maxLength; --i) {
        while (count[i] > 0) {
            u32 j = i - 2;
            while (count[j] == 0) --j;
            // Each round keeps both the number of codes and the sum of 2^-length, so the code
            // stays complete. Frequencies 1, 1, 2, 4 give one code of length 1, one of 2 and two
            // of 3; with a limit of 2, j is 1 and all four end at length 2.
            count[i] -= 2;
            count[i - 1] += 1;
            count[j + 1] += 2;
            count[j] -= 1;
        }
    }
    // Shorter codes to the more frequent symbols.
    std::sort(used.begin(), used.end(), [&](u32 a, u32 b) {
        // Equal frequencies fall back to symbol order, which keeps the result the same on every
        // run.
        return frequencies[a] != frequencies[b] ? frequencies[a] > frequencies[b] : a < b;
    });
    u32 len = 1;
    for (u32 s : used) {
        while (count[len] == 0) ++len;
        lengths[s] = len;
        --count[len];
    }
    return lengths;
}

std::vector<Code> CanonicalCodes(const std::vector<u32>& lengths, u32 maxLength) {
    std::vector<Code> codes(lengths.size());
    u32 code = 0;
    for (u32 len = 1; len <= maxLength; ++len) {
        for (u32 s = 0; s < lengths.size(); ++s)
            if (lengths[s] == len) codes[s] = {code++, len};
        // Moving to the next length appends a zero bit, so no code is a prefix of a longer one.
        // Lengths 2, 1, 2 give the codes 10, 0, 11.
        code <<= 1;
    }
    return codes;
}

void WriteCodeSet(BitWriter& out, const std::vector<u32>& lengths, u32 maxLength, const CodeSetFaults* faults) {
    std::vector<u32> counts(maxLength + 1, 0);
    std::vector<u32> order;
    for (u32 len = 1; len <= maxLength; ++len)
        for (u32 s = 0; s < lengths.size(); ++s)
            if (lengths[s] == len) {
                ++counts[len];
                order.push_back(s);
            }
    // Replaced before the width is computed, so the field widens to hold a large false count.
    if (faults && faults->countLength >= 1 && u32(faults->countLength) <= maxLength)
        counts[faults->countLength] = faults->countValue;

    u32 width = 1;
    for (u32 len = 1; len <= maxLength; ++len)
        while (width < 32 && (u64(counts[len]) >> width) != 0) ++width;
    // A forced width comes after that computation, so counts too big for it lose their high bits
    // in Put.
    if (faults && faults->countWidth >= 0) width = u32(faults->countWidth);
    out.Put(8, width - 1);
    if (width >= 32) return;
    for (u32 len = 1; len <= maxLength; ++len) out.Put(width, counts[len]);

    // Symbols take the fewest bits that can index lengths, at least one: 1024 entries need 10.
    u32 symbolBits = 1;
    while ((u64(1) << symbolBits) < lengths.size()) ++symbolBits;
    u32 kept = u32(order.size());
    if (faults && faults->symbolsKept >= 0) kept = std::min(kept, u32(faults->symbolsKept));
    for (u32 i = 0; i < kept; ++i) {
        u32 symbol = order[i];
        if (faults && faults->symbolIndex == s32(i)) symbol = faults->symbolValue;
        out.Put(symbolBits, symbol);
    }
}

}  // namespace trnwrite
