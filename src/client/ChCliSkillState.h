#pragma once
// The stores of skills, effects, attributes, professions and skill offers in
// the character client's context (not for callers outside these modules).

#include "base/rtl/Types.h"
#include "client/ChCliAttrib.h"
#include "client/ChCliBuff.h"

#include <initializer_list>
#include <utility>
#include <vector>

namespace IChCliSkill {

struct Slot {
    u32 charge = 0;
    u32 shown = 0;
    u32 rechargeEnd = 0;
    u32 skill = 0;
    u32 copy = 0;
};

struct Bar {
    u32 agent = 0;
    Slot slots[8];
    u32 flags = 0;
    // {(skill << 32) | copy, count}, sorted by key.
    std::vector<std::pair<u64, u32>> pending;
    u32 active = 8;
};

using SourceEntry = ChCliSourceEffect;
using TargetEntry = ChCliTargetEffect;
struct BuffState {
    u32 agent = 0;
    std::vector<SourceEntry> sources;  // sorted by buffId
    std::vector<TargetEntry> targets;  // sorted by buffId
};

using AttribEntry = ChCliAttribute;
struct AttribChange {
    u32 id, attribute;
    s32 rankDelta, pointsDelta;
};
struct AttribRecord {
    u32 agent = 0;
    AttribEntry entries[51] = {};
    std::vector<AttribChange> pending;
    std::vector<u32> freeIds;
    u32 nextId = 0;
    std::vector<u32> list;  // sorted
    s32 points = 0;
    u32 secondValue = 0;
};

struct Profession {
    u32 agent, primary, secondary, secondaryBits, flag;
};

struct Stores {
    std::vector<u32> known;                         // bit per skill
    std::vector<std::pair<u32, u32>> copies;        // {skill, count}, sorted
    std::vector<u32> secondBits;
    std::vector<Bar> bars;                          // sorted by agent
    std::vector<u32> refreshQueue;
    std::vector<BuffState> buffs;                   // sorted by agent
    std::vector<AttribRecord> attribs;              // sorted by agent
    std::vector<Profession> professions;            // sorted by agent
    std::vector<u32> listA, listB;                  // skill offers
};

// The calling thread's stores (made with the context).
Stores& S();

// Binary search of a vector sorted by a key member: the element or null.
template <class V, class K>
auto* FindSorted(V& v, u32 key, K keyOf) {
    size_t lo = 0, hi = v.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (keyOf(v[mid]) < key) lo = mid + 1;
        else hi = mid;
    }
    return lo < v.size() && keyOf(v[lo]) == key ? &v[lo] : nullptr;
}
// The index at which key belongs.
template <class V, class K>
size_t LowerSorted(const V& v, u32 key, K keyOf) {
    size_t lo = 0, hi = v.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (keyOf(v[mid]) < key) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

Bar* FindBar(u32 agent);
void Notify(u32 code, std::initializer_list<u32> words);
void AttribForget(u32 agent);
void BuffForget(u32 agent);

}  // namespace IChCliSkill

struct ChCliSkillStores;
void ChCliSkillStoresFree(ChCliSkillStores* stores);
