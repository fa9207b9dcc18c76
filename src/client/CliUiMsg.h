#pragma once
// The UI notifications of the mission and character clients, with the records
// they carry. A record lives on the broadcaster's stack for the broadcast only.

#include "base/rtl/Types.h"
#include "engine/map/MapPath.h"

// Mission client.
constexpr u32 UI_MSG_CHAPTER_ACCESS_CHANGED = 0x10000006;   // none
constexpr u32 UI_MSG_NOTICE_TEXT = 0x10000029;              // const MsCliNoticeText*
constexpr u32 UI_MSG_FEATURED_READY = 0x10000084;           // const u32* {list kind, list page}
constexpr u32 UI_MSG_ENTRY_FLAGS_CHANGED = 0x10000089;      // none
constexpr u32 UI_MSG_CHARACTER_CREATE = 0x10000092;         // none
constexpr u32 UI_MSG_CHARACTER_CREATED = 0x10000093;        // const MsCliCharacterCreated*
constexpr u32 UI_MSG_CHARACTER_CREATE_FAILED = 0x10000094;  // const u32* {value}
constexpr u32 UI_MSG_MAP_LOAD = 0x10000095;                 // MsCliMapLoad*
constexpr u32 UI_MSG_MISSION_BYTE = 0x10000096;             // const u32* {value}
constexpr u32 UI_MSG_MISSION_STATE = 0x10000097;            // const u32* {0, flag}
constexpr u32 UI_MSG_SUMMARY_UPDATE = 0x10000098;           // const u32* {map id, value, extra}
constexpr u32 UI_MSG_CLOCK_REMOVED = 0x10000090;            // none
constexpr u32 UI_MSG_CLOCK_CHANGED = 0x10000091;            // const MsCliClockChanged*
constexpr u32 UI_MSG_PROGRESS_ADDED = 0x100000ab;           // const u32* {bar}
constexpr u32 UI_MSG_PROGRESS_REMOVED = 0x100000ac;         // const u32* {bar}
constexpr u32 UI_MSG_PROGRESS_CHANGED = 0x100000ad;         // const u32* {bar}
constexpr u32 UI_MSG_SCORE_BOX_ADDED = 0x100000ae;         // const MsCliScoreBoxAdded*
constexpr u32 UI_MSG_SCORE_BOX_REMOVED = 0x100000af;       // const u32* {box}
constexpr u32 UI_MSG_SERVER_TEXT = 0x1000009f;              // const char16_t*
constexpr u32 UI_MSG_PARTY_SERVER_TEXT = 0x100000a7;        // const char16_t*
constexpr u32 UI_MSG_DISTRICT_CHANGED = 0x100000c2;         // first value: the district
constexpr u32 UI_MSG_OBSERVE_LIST = 0x1000010c;             // none
constexpr u32 UI_MSG_TOURNAMENT_BANK_READY = 0x10000159;    // none
constexpr u32 UI_MSG_TOURNAMENT_ROUND = 0x1000015a;         // const u32* {tournament, round}
constexpr u32 UI_MSG_TOURNAMENT_NOTICE = 0x1000003a;        // const MsCliTournNotice*
constexpr u32 UI_MSG_GAME_CONNECTION_CLOSED = 0x1000010d;   // const u32* {reason}
constexpr u32 UI_MSG_GAME_CONNECTING = 0x1000010e;          // const u32* {map id, same map, notify value}
constexpr u32 UI_MSG_GAME_CONNECT_RESULT = 0x1000010f;      // const MsCliConnectResult*

// Item client (the rest of its notifications: client/ItCliApi.h).
constexpr u32 UI_MSG_ITEM_CHANGED = 0x100000F4;             // const u32* {item}, changed in place
constexpr u32 UI_MSG_ITEM_CREATED = 0x100000F5;             // const u32* {item}, new or replacing another
constexpr u32 UI_MSG_ITEM_REPLACED = 0x100000F8;            // const u32* {item}, replaced by itself

// Character client.
// The own character changed; the outer UI hears it as UI_MSG_AGENT_INIT_REPORTING.
constexpr u32 UI_MSG_OWN_CHARACTER_CHANGED = 0x10000013;    // none
constexpr u32 UI_MSG_MINION_NAME = 0x1000001E;              // const MsCliAgentName* {agent, name}
constexpr u32 UI_MSG_CONTROLLED_PLAYER = 0x10000021;        // const u32* {player index}
// UI_MSG_FOCUS_AGENT_CHANGED (0x10000022) is the agent views': avatars/AvApi.h.
constexpr u32 UI_MSG_OWN_CHARACTER_CREATED = 0x1000002A;    // payload word: const ChCliOwnCharacter*
constexpr u32 UI_MSG_OWN_CHARACTER_RENAMED = 0x1000002B;    // payload word: const ChCliOwnCharacter*
constexpr u32 UI_MSG_OWN_CHARACTER_VALUES = 0x1000002C;     // payload word: const ChCliOwnCharacter*
constexpr u32 UI_MSG_AGENT_LEFT_SET = 0x10000037;           // const u32* {agent}
constexpr u32 UI_MSG_CONTROLLED_STOPPED = 0x1000004f;       // none
constexpr u32 UI_MSG_LAST_POSITION = 0x1000009E;            // const MapPos*

// {text, second line or null, 0, -1.0, colour}
struct MsCliNoticeText {
    const char16_t* text;
    const char16_t* second;
    u32 b;
    float duration;
    u32 colour;
};

struct MsCliCharacterCreated {
    u32 key[4];
    const char16_t* name;
    u32 value;
    u32 dataCount;
    const u8* data;
};

struct MsCliConnectResult {
    u32 result;
    u8 address[24];
    u32 extra;
};

// A listener that cannot load the map clears *position.
struct MsCliMapLoad {
    const char16_t* fileName;  // the map file's file-id name
    u32 mapId;
    u32 instanceType;
    float x;
    float y;
    float angle;
    u32 value;
    MapPos** position;
};

struct MsCliAgentName {
    u32 agent;
    const char16_t* name;
};
