#pragma once
// Animation sets: per model file, a summary of its sequence runs, special
// sequence keys and attachment points that the character views read. One set
// per file name (letter case aside), shared and reference-counted; a set that
// only the cache holds is freed by the first purge a minute after its last
// release. Game thread only.

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"
#include "models/MdlBuild.h"

#include <string>
#include <vector>

constexpr u32 kAvAnimLookupSize = 756;  // (animation kind, letter) at kind x 12 + letter
constexpr u32 kAvAnimMaxRuns = 65535;

struct AvSeqRun {
    u32 key, first, count;
};

class CAvAnimSet : public CRefObject {
public:
    std::u16string name;
    u16 lookup[kAvAnimLookupSize] = {};
    std::vector<AvSeqRun> runs;  // ascending by key
    std::vector<u32> specialKeys;
    std::vector<u32> points;     // attachment point ids, ascending
    u32 lastRelease = 0;
    bool idle = false;
};

CAvAnimSet* AvCharAnimAcquire(HModel model, u32 special);
void AvCharAnimRelease(CAvAnimSet* set);
// Every set must be held by the cache alone.
void AvCharAnimReleaseAll();
u32 AvCharAnimCount();
// Whether a key is one of the six special keys.
u32 AvCharAnimIsSpecial(u32 key);
