#pragma once
// The account client context, shared by the account client's modules (not
// for callers outside them).

#include "base/rtl/Types.h"
#include "client/AcctCliTemplate.h"

#include <vector>

namespace IAcctCli {

struct Feature {
    u32 key, total, used;
};

struct PvpEntry {
    u32 row, offset, count;
};

// A PvP unlock table: the value pool, the index sorted by row and the bits.
struct PvpTable {
    std::vector<u32> pool;
    std::vector<PvpEntry> index;
    std::vector<u32> bits;
};

struct Context {
    std::vector<Feature> features;  // sorted by key
    IAcctCliTemplate::Catalogue templates;
    std::vector<u32> heroes;
    PvpTable active;
    PvpTable pending;
    std::vector<u32> skills;
    u32 ready = 0;
};

Context* Ctx();

// Bit arrays keep no trailing zero words.
void BitSet(std::vector<u32>& bits, u32 n);
void BitClear(std::vector<u32>& bits, u32 n);
bool BitTest(const std::vector<u32>& bits, u32 n);

}  // namespace IAcctCli
