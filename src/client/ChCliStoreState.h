#pragma once
// The state of the character client's pet, hero, title, value, pool,
// observer and score stores, one per context (not for callers outside them).

#include "base/rtl/Types.h"
#include "client/CharPool.h"
#include "client/ChCliHero.h"
#include "client/ChCliValues.h"
#include "engine/agent/AgTimer.h"
#include "engine/map/MapPath.h"

#include <array>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <vector>

namespace IChCliStores {

struct Pet {
    u32 agent = 0;
    u32 owner = 0;
    std::u16string name;
    bool hasName = false;
    u32 value1 = 0, value2 = 0, aiMode = 0, target = 0;
};

struct Title {
    u32 words[8] = {};  // flags, points, five tier words, value
    std::u16string text[2];
    bool hasText[2] = {};
};

struct Tier {
    u32 flags = 0, rank = 0;
    std::u16string name;
    bool hasName = false;
};

struct Pools {
    CharPool pool[3];
    u32 flags = 0;
};

class CObserver final : public AgTimerItem {
public:
    void OnTimer() override;
};

struct Group {
    float score;
    u32 group;
};

struct Stores {
    std::vector<Pet> pets;  // sorted by agent
    std::vector<ChCliHeroRecord> heroes;  // sorted by hero
    std::vector<ChCliHeroEntry> entries;  // sorted by agent
    std::vector<Title> titles;
    std::vector<Tier> tiers;
    std::unordered_map<u32, u32> morale;
    std::vector<Pools> pools;  // by agent
    // Observer.
    CObserver observer;
    std::vector<Group> groups;  // by group word between rankings
    u32 focusAgent = 0, focusPoint = 0, hovered = 0;
    std::vector<MapPos> points;
    // Scores.
    std::vector<u32> scoreWords;
    std::vector<std::vector<std::array<u32, 3>>> rows;
    u32 nextEntry = 0;
    // Values.
    s32 current[kPointKinds] = {}, reported[kPointKinds] = {};
    u32 reportPending = 0;
    u32 values[4] = {};
    u32 visibility = 0;
    u32 ownGroup = 0;
    std::vector<u32> serverBits;
    u32 pair[2] = {};
};

// The calling thread's stores (made with the context).
Stores& St();
// A broadcast of a few words on the caller's stack.
void Tell(u32 code, std::initializer_list<u32> words);
// A call of the agent views, by the views' own name for it.
void View(const char* name, u32 agent, std::initializer_list<u32> args = {});
u32 Bits(float f);

}  // namespace IChCliStores

struct ChCliStores;
void ChCliStoresFree(ChCliStores* stores);
// Part of ChCliReset.
void ChCliStoresReset();
