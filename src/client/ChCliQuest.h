#pragma once
// Quests, the quest log, map markers, map state and the explored cells of the
// current map, as the game server reports them; the map, compass and quest
// windows read them here. Game thread only.

#include "base/rtl/Types.h"
#include "client/CliUiMsg.h"
#include "engine/map/MapPath.h"

#include <vector>

constexpr u32 kChCliNoMap = 877;
constexpr u32 kChCliQuestIdLimit = 65536;  // quest ids below
constexpr u32 kChCliQuestLimit = 1024;     // quests, and log entries
constexpr u32 kChCliMarkerKeyLimit = 4096; // marker keys below
constexpr u32 kChCliExploreSideLimit = 4096;
constexpr u32 kChCliExploreBytesLimit = 1u << 20;
constexpr u32 kChCliQuestHasTexts = 0x1;
constexpr u32 kChCliQuestHasMarker = 0x2;

struct ChCliQuestNotice {
    u32 quest;
    MapPos position;
    u32 map;  // not filled for UI_MSG_QUEST_TEXTS
    u32 flags;
};
struct ChCliLogEntryNotice {
    u32 entry;
    const char16_t* text;
    u32 value;
};

// Server operations. Map ids of kChCliNoMap or more are stored as
// kChCliNoMap; texts that are no coded string are stored empty; an update of
// an unknown quest, a quest id or marker key past its limit, or a new quest
// or log entry past kChCliQuestLimit is logged and changes nothing.
void ChCliQuestSet(u32 quest, const MapPos* position, u32 map, u32 flags, const char16_t* text1,
                   const char16_t* text2, const char16_t* text3, u32 value);
void ChCliQuestAdd(u32 quest, u32 flags, const char16_t* text1, const char16_t* text2, const char16_t* text3,
                   u32 value);
void ChCliQuestComplete(u32 quest);
void ChCliQuestSetCompleted(u32 wordCount, const u32* words);
void ChCliQuestSetTexts(u32 quest, const char16_t* description1, const char16_t* description2);
void ChCliQuestSetText3(u32 quest, const char16_t* description);
void ChCliQuestSetMarker(u32 quest, const MapPos* position, u32 map);
void ChCliQuestMove(u32 quest, const MapPos* position, u32 map);
void ChCliQuestActivate(u32 quest, const MapPos* position, u32 map);
void ChCliQuestRemove(u32 quest);
void ChCliLogEntryAdd(u32 entry, u32 value, const char16_t* text);
void ChCliLogEntryMark(u32 entry);
void ChCliLogEntrySetText(u32 entry, const char16_t* text);
// Message 173 and ChCliReset: empties the log entries.
void ChCliQuestLogClear();
void ChCliMarkerSet(u32 key, const MapPos* position, u32 kind, u32 value1, u32 value2, const char16_t* name);
void ChCliMarkerRemove(u32 key);
void ChCliMarkerSetKind(u32 key, u32 kind);
void ChCliMarkerSetValue(u32 key, u32 value);
// Five (word count, words) pairs: B1, B2, A1, A2 and the fifth set.
void ChCliMapStateSetAll(const u32 counts[5], const u32* const words[5]);
void ChCliMapStateSet(u32 bit, u32 flags);
void ChCliMapStateMark(u32 bit, u32 value);
void ChCliExploreBegin(u32 width, u32 height, u32 size);
void ChCliExploreData(u32 count, const u32* words);
void ChCliExploreMark(u32 x, u32 y);

// Getters.
u32 ChCliQuestExists(u32 quest);
// From iterator 0; -> the next quest id in id order, ~0 at the end.
u32 ChCliQuestIterNext(u32* iterator);
struct ChCliQuestInfo {
    const char16_t* text1;
    const char16_t* text2;
    u32 flags;
};
struct ChCliQuestDetails {
    const char16_t* description1;
    const char16_t* description2;
    const char16_t* text3;
    u32 value;
};
// -> 0 for an unknown quest.
u32 ChCliGetQuestInfo(u32 quest, ChCliQuestInfo* out);
// -> 1 when the quest has its descriptions.
u32 ChCliGetQuestDetails(u32 quest, ChCliQuestDetails* out);
// Each out may be null; no active quest gives 0, no position and no map.
void ChCliGetActiveQuest(u32* quest, MapPos* position, u32* map);
const std::vector<u32>& ChCliGetMapMarkerArray();
u32 ChCliQuestEntryIterNext(u32* iterator);
struct ChCliQuestEntry {
    const char16_t* text;
    u32 value;
};
u32 ChCliGetQuestEntry(u32 entry, ChCliQuestEntry* out);
struct ChCliAgentMarker {
    u32 key;
    MapPos position;
    u32 kind;
    u32 value1;
    u32 value2;
    const char16_t* name;
};
u32 ChCliGetAgentMarker(u32 key, ChCliAgentMarker* out);
// From cursor 0: the next marker in key order (key 0 skipped), the cursor
// past it; 0 at the end.
u32 ChCliNextMapMarker(u32* cursor, ChCliAgentMarker* out);
u32 ChCliGetMapStateA(u32 bit);
u32 ChCliGetMapStateB(u32 bit);
const std::vector<u32>& ChCliGetMapBitsA1();
const std::vector<u32>& ChCliGetMapBitsA2();
const std::vector<u32>& ChCliGetMapBitsB1();
const std::vector<u32>& ChCliGetMapBitsB2();
const std::vector<u32>& ChCliGetMapBitsMarked();
// The explored grid: width and height in cells, and 1 when cell (x, y) is set.
void ChCliGetExploredSize(u32* width, u32* height);
u32 ChCliIsExplored(u32 x, u32 y);
// The explored grid's bit words, row by row (bit b in word b / 32); empty
// without a grid.
const std::vector<u32>& ChCliGetExploreGrid();
// The maps the character has unlocked, one bit per map id: the fifth map-state
// set (the whole set comes with message 150, a map's bit with 155).
const std::vector<u32>& ChCliGetUnlockedMaps();
// Tests: the unlocked set to answer in place of the map-state set (null: the
// map-state set again).
void ChCliSetUnlockedMapsForTest(const std::vector<u32>* bits);

// The player's quest commands (messages 19, 20, 21, 23). Each refuses an
// unknown quest with a log line and sends nothing.
void ChCliQuestLogSend(u32 quest);
void ChCliQuestChallengeSend(u32 quest);
void ChCliQuestClearActive();
void ChCliQuestSelect(u32 quest);

// Part of ChCliReset.
void ChCliQuestReset();
