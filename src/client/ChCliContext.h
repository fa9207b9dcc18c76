#pragma once
// The character client's context, shared by its modules (not for callers
// outside them).

#include "base/rtl/Types.h"
#include "client/ChCliApi.h"
#include "engine/map/MapPath.h"

#include <set>
#include <string>
#include <vector>

class CChCliBase;
struct ChCliSkillStores;

namespace IChCli {

struct Player {
    u32 agentId = 0;
    ChCliPlayerData data{};
    std::vector<u16> displayName;  // coded string, empty when none
    std::u16string plainName;
    bool hasName = false;
    u32 leader = 0;
    u32 value246 = 0;
    u32 groupIndex = 0;
    u32 groupValue = 0;
    std::vector<u32> members;
};

struct Npc {
    u32 data[8] = {};
    std::u16string name;
    bool hasName = false;
    std::vector<u32> values;
};

struct AgentEntry {
    u32 appearance = 0;
    u32 slots[5] = {};
    u32 slotData[5] = {};
    u32 eventValue = 0;
    u32 value = 0;
    std::u16string name;
    bool hasName = false;
};

struct Minion {
    u32 agent;
    u32 owner;
    u32 value;
};

struct Context {
    ChCliOwnCharacter* own = nullptr;
    std::vector<Minion> minions;  // sorted by agent
    MapPos lastReported{};
    u32 flags = 0;
    std::set<u32> agentSet;
    u32 ownPlayerId = 0;
    CChCliBase* controlled = nullptr;
    CChCliBase* records = nullptr;  // every base record, linked
    std::u16string ownName;
    bool hasOwnName = false;
    MapPos lastSent{};
    std::vector<AgentEntry> agents;
    std::vector<Npc> npcs;
    std::vector<Player> players;
    ChCliSkillStores* skills = nullptr;  // skills, effects, attributes, professions
};

// The calling thread's context (made when first needed).
Context* Ctx();
MapPos NoPosition();
// The record of a player or null; grows the table for writes.
Player* FindPlayer(u32 playerId);
Player& GrowPlayer(u32 playerId);
Npc* FindNpc(u32 index);
AgentEntry& GrowAgent(u32 agentId);

}  // namespace IChCli
