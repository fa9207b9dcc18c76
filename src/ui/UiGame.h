#pragma once
// The "Game" frame: it owns every full-window screen as a numbered child,
// switches between them on the notifications of the servers and the screens,
// starts map travel and answers which screen is shown. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"
#include "ui/UiMsg.h"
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

// Notifications of the screens the game frame hosts: done (the world and the
// load screen: leave to character select), and character creation abandoned.
constexpr u32 kUiGameScreenNotifyDone = 6;
constexpr u32 kUiGameScreenNotifyCancel = 7;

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
// The number preferences where entering a map remembers its district.
constexpr u32 kUiPrefDistrictLanguage = 3, kUiPrefDistrictRegion = 4;
// Chooses the region and language of a district of the map (877 and above: none).
void UiChooseDistrict(u32 map, s32* region, s32* language);

void UiGameEnterWorld(u32 frame, s32 map, const u8 key[16], u32 status);
void UiGameTravel(u32 frame, const UiTravelRequest& request, u32 partyFlag);
void UiGameLogout(u32 frame);
void UiGameBackToSelect(u32 frame);
void UiGameSetDownloadMode(u32 frame, u32 mode);
// The login reply: the account's login result block and its length.
void UiGameLoginSucceeded(u32 frame, const u8* result, u32 length);

