#pragma once
// The mission client: which map the player is in (a row of the map table),
// which kind of instance, which district, whether the player only observes,
// which chapters the account may use. Its state lives in the game thread's
// context slot 17 and changes only through the mission channel's messages and
// the game connection's events. Game thread only.

#include "base/rtl/Types.h"

constexpr u32 kMsCliNoMap = 877;
constexpr u32 kMsCliInstanceOwn = 0;
constexpr u32 kMsCliInstanceTeams = 1;
constexpr u32 kMsCliInstanceNone = 2;
constexpr u32 kMsCliNameUnits = 20;
constexpr u32 kMsCliStartupTextUnits = 64;
constexpr u32 kMsCliNoServerKind = 17;
// Pieces of a long server text beyond this many units are dropped.
constexpr u32 kMsCliTextLimit = 8192;

// Entry flags.
constexpr u32 kMsCliEntryBit0 = 0x1;
constexpr u32 kMsCliEntryInGame = 0x2;
constexpr u32 kMsCliEntryFlag4 = 0x4;
constexpr u32 kMsCliEntryFlag8 = 0x8;
constexpr u32 kMsCliEntryObserving = 0x10;

// Context slot.
void* MsCliContextCreate();
void MsCliContextDestroy(void* context);

// Life on the game thread: the game frame calls them.
void MsCliInit();
void MsCliShutdown();
// Leaves the map when in game: the context and every module's per-map state
// are reset.
void MsCliLeaveMap();

u32 MsCliGetMapId();
// The per-frame step of what the mission client advances, with the raw seconds.
void MsCliTick(float seconds);
// Recomputes the notice of the next tournament that concerns the player
// (the party client calls it when the party's state changes).
void MsCliRefreshTournamentNotice();
u32 MsCliGetReturnMapId();
u32 MsCliGetInstanceType();
s32 MsCliGetDistrict();
u32 MsCliGetDistrictRegion();
u32 MsCliGetPlayerId();
u32 MsCliIsObserving();
u32 MsCliIsInGame();
u32 MsCliHasEntryFlag4();
u32 MsCliHasEntryFlag8();
u32 MsCliGetStateBit0();
u32 MsCliIsBusy();
// Row getters: only while a map is known.
u32 MsCliGetMapRegion();
u32 MsCliGetMapType();
u32 MsCliGetMapFlags();
u32 MsCliIsMapClass5();
u32 MsCliIsOpenChatMap();
u32 MsCliIsState5Or6();
const char16_t* MsCliGetCharacterName();
const u8* MsCliGetAccessKey();
const char16_t* MsCliGetStartupText();
u32 MsCliGetServerValue();
u32 MsCliGetChapterAccess();
u32 MsCliGetChapterMaskC();
u32 MsCliGetChapterAccessAlt();
// -> the server kind of the map for the flag; kMsCliNoServerKind when none.
u32 MsCliGetServerKind(u32 mapId, u32 flag);

// Set by the outer user interface.
void MsCliSetAccessKey(const u8 key[16]);
void MsCliSetCharacterName(const char16_t* name);
void MsCliSetStartupText(const char16_t* text);
void MsCliResetChapterAccess();
void MsCliSetTextLanguage(s32 id);
void MsCliSetSecondLanguage(s32 id);
