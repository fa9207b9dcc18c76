#pragma once
// The character client's context, shared by its modules (not for callers
// outside them).

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"
#include "client/ChCliApi.h"
#include "engine/map/MapPath.h"

#include <array>
#include <set>
#include <string>
#include <vector>

class CChCliBase;
struct ChCliSkillStores;
struct ChCliStores;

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

struct Quest {
    u32 id = 0;
    u32 flags = 0;
    std::u16string text[3];
    u32 value = 0;
    MapPos marker{};
    u32 map = 0;
    std::u16string description[2];
};

struct LogEntry {
    u32 id = 0;
    std::u16string text;
    u32 value = 0;
};

struct Marker {
    u32 key = 0;  // 0: none
    MapPos position{};
    u32 kind = 0;
    u32 value1 = 0;
    u32 value2 = 0;
    std::u16string name;
};

// The explored cells of the current map, and the encoded form in transfer.
struct Explored {
    u32 width = 0, height = 0;
    std::vector<u32> words;
    std::vector<u8> transfer;
    u32 transferWidth = 0, transferHeight = 0;
    u32 fill = 0;
    bool open = false;
};

struct Context {
    ChCliOwnCharacter* own = nullptr;
    std::vector<Minion> minions;  // sorted by agent
    MapPos lastReported{};
    u32 flags = 0;
    // Agent events: the five pending values, the pending hit value, the last
    // agent of kind 64 and the sounds started at map positions.
    u32 pendingEvent[5] = {};
    u32 pendingHit = 0;
    u32 value1700 = 0;
    std::vector<HHandle> sounds;
    // Quests (sorted by id), the completed-quest bits, log entries (sorted by
    // id), map markers (by key), the five map-state sets and explored cells.
    std::vector<Quest> quests;
    u32 activeQuest = 0;  // 0 none, ~0 cleared by the client
    std::vector<u32> questBits;
    std::vector<LogEntry> logEntries;
    std::vector<Marker> markers;
    std::vector<u32> mapState[5];
    Explored explored;
    std::set<u32> agentSet;
    // Game-channel notices: the pending coded text of the next chat line, the
    // pending dialog text, the collected records of message 154, the agent
    // pairs of message 149, the files asked for, and the values kept for the
    // user interface.
    std::u16string pendingText, pendingDialog;
    std::vector<std::array<u32, 8>> collected;
    std::vector<std::pair<u32, u32>> agentPairs;
    std::set<u32> fileRequests;
    // Records {key, owned record}: no message fills them yet; the user
    // interface enumerates them.
    std::vector<std::pair<u32, uintptr_t>> keyedRecords;
    u32 value113 = 0, value125 = 0, value126 = 0;
    u32 ownPlayerId = 0;
    CChCliBase* controlled = nullptr;
    CChCliBase* records = nullptr;  // every base record, linked
    std::u16string ownName;
    bool hasOwnName = false;
    MapPos lastSent{};
    u32 turnedMs = 0;  // the last turn order of the controlled record (0: none)
    std::vector<AgentEntry> agents;
    std::vector<Npc> npcs;
    std::vector<Player> players;
    ChCliSkillStores* skills = nullptr;  // skills, effects, attributes, professions
    ChCliStores* stores = nullptr;  // pets, heroes, titles, values, pools, observer, scores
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
