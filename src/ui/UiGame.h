#pragma once
// The "Game" frame: it owns every full-window screen as a numbered child,
// switches between them on the notifications of the servers and the screens,
// starts map travel and answers which screen is shown. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"
#include "ui/UiPregame.h"

// Children of the game frame.
constexpr u32 kUiGameLoad = 0;
constexpr u32 kUiGameAccountWizard = 1;
constexpr u32 kUiGameAccount = 2;
constexpr u32 kUiGameCreation = 3;
constexpr u32 kUiGameStore = 4;
constexpr u32 kUiGamePregame = 5;
constexpr u32 kUiGameWorld = 6;
constexpr u32 kUiGameSkillOffer = 7;
constexpr u32 kUiGameWaitCreation = 8;
constexpr u32 kUiGameReconnectAsk = 9;
constexpr u32 kUiGameReconnectOffer = 10;
constexpr u32 kUiGameServerText = 11;
constexpr u32 kUiGameTravelAsk = 12;
constexpr u32 kUiGameWaitTravel = 13;
constexpr u32 kUiGameError14 = 14;
constexpr u32 kUiGameError16 = 16;
constexpr u32 kUiGameError17 = 17;

// Notifications the game frame handles (wparam as noted).
constexpr u32 UI_MSG_LOAD_SCREEN_READY = 0x10000075;
constexpr u32 UI_MSG_DROP_GAME_SERVER = 0x1000008C;
constexpr u32 UI_MSG_OPEN_CREATION = 0x10000092;
constexpr u32 UI_MSG_LOAD_MAP = 0x10000095;
constexpr u32 UI_MSG_SEND_SUMMARY = 0x10000098;      // const u32[3] {map, value, flag}
constexpr u32 UI_MSG_SERVER_TEXT_BOX = 0x100000A7;   // const char16_t*
constexpr u32 UI_MSG_GAME_CONNECTION_ENDED = 0x1000010D;  // const u32* {code}
constexpr u32 UI_MSG_SHOW_LOAD_SCREEN = 0x1000010E;       // const u32[3]
constexpr u32 UI_MSG_TRAVEL_FAILED = 0x1000010F;          // const UiTravelFailure*
constexpr u32 UI_MSG_TRAVEL_QUESTION = 0x1000013B;        // const UiTravelQuestion*
constexpr u32 UI_MSG_PREGAME_SHOWN = 0x10000141;
constexpr u32 UI_MSG_CREATION_OPEN_QUERY = 0x10000165;    // u32* out
constexpr u32 UI_MSG_LEAVE_QUERY = 0x10000166;            // u32* out
constexpr u32 UI_MSG_TRAVEL_CANCELLED = 0x1000016F;
constexpr u32 UI_MSG_TRAVEL_549 = 0x10000174;
constexpr u32 UI_MSG_TRAVEL_KEY = 0x10000175;       // const u8[16]
constexpr u32 UI_MSG_TRAVEL_RETURN_MAP = 0x10000176;
constexpr u32 UI_MSG_TRAVEL_BACK = 0x10000177;
constexpr u32 UI_MSG_TRAVEL_DISTRICT = 0x10000178;  // const s32[4] {map, region, language, district}

// The game connection's failure to reach a map.
struct UiTravelFailure {
    u32 code;
    u8 record[24];
    u32 value;
};

struct UiTravelQuestion {
    u32 value;
    const char16_t* text;
};

struct UiTravelRequest {
    u8 key[16] = {};
    s32 district = 0;
    s32 language = -1;
    s32 map = 877;
    s32 region = -3;
    s32 kind = 3;
};

u32 UiGameProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The travel request of entering the world: map 877 means none given;
// lastMap and lastKey come from the character's summary.
UiTravelRequest UiGameEnterRequest(s32 map, const u8 key[16], u32 lastMap, const u32 lastKey[4], bool resetMap);
// Chooses the region and language of a district of the map (877 and above: none).
void UiChooseDistrict(u32 map, s32* region, s32* language);

void UiGameEnterWorld(u32 frame, s32 map, const u8 key[16], u32 status);
void UiGameTravel(u32 frame, const UiTravelRequest& request, u32 partyFlag);
void UiGameLogout(u32 frame);
void UiGameBackToSelect(u32 frame);
void UiGameSetDownloadMode(u32 frame, u32 mode);
// The login reply: the account's login result block and its length.
void UiGameLoginSucceeded(u32 frame, const u8* result, u32 length);

// The screens built by later work share this procedure: one line naming the
// screen and a Back button. Its creation parameter is the game frame's child id.
u32 UiGameStandInScreenProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
