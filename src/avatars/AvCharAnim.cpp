/*
 * Keeps a cache of per-model summaries in chains keyed by a hash of the model's file name.
 * Acquiring either finds the name in its chain and adds a reference, or builds the set from the
 * model and stores it with one reference for the cache and one for the caller. A release that
 * leaves only the cache's reference puts the set on the idle list, from which a later acquire can
 * take it back. Both calls purge first, so ageing needs no timer of its own.
 */
#include "avatars/AvCharAnim.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Str.h"
#include "base/rtl/Time.h"
#include "models/MdlApi.h"
#include "models/MdlSeq.h"

#include <algorithm>
#include <unordered_map>

namespace IAvCharAnim {

// Must stay in ascending order, since AvCharAnimIsSpecial finds keys by binary search.
constexpr u32 kSpecial[6] = {0x3036F616, 0x313AC9D1, 0x358F8A7B, 0x48A1B171, 0x5E4178FF, 0xBEC590C6};
constexpr u32 kPurgeEveryMs = 15000;
constexpr u32 kIdleMs = 60000;

struct State {
    std::unordered_map<u32, std::vector<CAvAnimSet*>> hash;  // by StrHashIW of the name
    std::vector<CAvAnimSet*> idle;                             // oldest release first
    u32 lastPurge = TimeGetMs();
    u32 count = 0;
};

State& S() {
    static State s;
    return s;
}

void Unlink(CAvAnimSet* set) {
    State& s = S();
    if (set->idle) {
        s.idle.erase(std::find(s.idle.begin(), s.idle.end(), set));
        set->idle = false;
    }
    auto it = s.hash.find(StrHashIW(set->name.c_str()));
    if (it != s.hash.end()) {
        auto& chain = it->second;
        chain.erase(std::remove(chain.begin(), chain.end(), set), chain.end());
        if (chain.empty()) s.hash.erase(it);
    }
    --s.count;
}

// Unlinks before the last release, because Unlink still reads the set's name and idle flag.
void Destroy(CAvAnimSet* set) {
    Unlink(set);
    KV_ASSERTM(set->RefCount() == 1, "AvCharAnim");
    set->Release();
}

void Purge() {
    State& s = S();
    const u32 now = TimeGetMs();
    if (s.idle.empty() || now - s.lastPurge < kPurgeEveryMs) return;
    s.lastPurge = now;
    // Works on a copy, because Destroy takes each set out of s.idle while the loop runs.
    const std::vector<CAvAnimSet*> idle = s.idle;
    for (CAvAnimSet* set : idle)
        if (now - set->lastRelease > kIdleMs) Destroy(set);
}

CAvAnimSet* Build(HModel model, const char16_t* name, u32 special) {
    auto* set = new CAvAnimSet;
    set->name = name;
    std::vector<u32> keys;
    ModelGetSequenceIds(model, &keys);
    ModelGetAttachKeys(model, &set->points);
    std::sort(set->points.begin(), set->points.end());
    for (u32 k = 0; k < keys.size();) {
        u32 end = k + 1;
        while (end < keys.size() && keys[end] == keys[k]) ++end;
        if (set->runs.size() == kAvAnimMaxRuns) {
            // The runs come from the file: keep what the lookup can index.
            LogPrintW(2, u"AvCharAnim: %s has more than 65535 sequence runs; the rest are left out", name);
            break;
        }
        // Keys 5, 5, 9 give the runs {5, 0, 2} and {9, 2, 1}.
        set->runs.push_back({keys[k], k, end - k});
        k = end;
    }
    if (special)
        for (const AvSeqRun& run : set->runs)
            if (AvCharAnimIsSpecial(run.key) && set->specialKeys.size() < 6) set->specialKeys.push_back(run.key);
    set->runs.shrink_to_fit();
    set->points.shrink_to_fit();
    return set;
}

}  // namespace IAvCharAnim

using namespace IAvCharAnim;

u32 AvCharAnimIsSpecial(u32 key) {
    // All six keys leave remainder 4, so this rejects most others before the search: 0x3036F616 -
    // 0x30000000 is 3601942, or 23 x 156606 + 4.
    if ((key - 0x30000000u) % 23u != 4) return 0;
    return std::binary_search(std::begin(kSpecial), std::end(kSpecial), key) ? 1 : 0;
}

CAvAnimSet* AvCharAnimAcquire(HModel model, u32 special) {
    // Comes before the chain is looked up, since a purge can erase the very hash entry the
    // reference below points at.
    Purge();
    char16_t name[260] = {};
    ModelGetFileName(model, 260, name);
    State& s = S();
    const u32 hash = StrHashIW(name);
    auto& chain = s.hash[hash];
    for (CAvAnimSet* set : chain) {
        if (StrCmpIW(set->name.c_str(), name) != 0) continue;
        if (set->idle) {
            s.idle.erase(std::find(s.idle.begin(), s.idle.end(), set));
            set->idle = false;
        }
        set->AddRef();
        return set;
    }
    CAvAnimSet* set = Build(model, name, special);
    set->AddRef();  // the cache's
    set->AddRef();  // the caller's
    chain.push_back(set);
    ++s.count;
    return set;
}

void AvCharAnimRelease(CAvAnimSet* set) {
    KV_ASSERTM(set && set->RefCount() > 1, "AvCharAnim");
    Purge();
    set->Release();
    if (set->RefCount() == 1) {
        set->idle = true;
        set->lastRelease = TimeGetMs();
        S().idle.push_back(set);
    }
}

void AvCharAnimReleaseAll() {
    State& s = S();
    while (!s.hash.empty()) Destroy(s.hash.begin()->second.front());
    s.idle.clear();
}

u32 AvCharAnimCount() {
    return S().count;
}
