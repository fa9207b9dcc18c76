#pragma once
// Calls of the outer UI into the mission client that it does not offer yet.
// Each reports that it is not available (see README, "Not yet built").

#include "base/rtl/Types.h"

// Drops the game-server connection.
void UiMsCliDisconnect();

// Travel through the mission client and the connection for character creation.
void UiMsCliTravelByKey(const u8 key[16]);
void UiMsCliTravel(u32 travelKind, s32 map, s32 region, s32 district, s32 language);
void UiMsCliConnectForCreation(u32 choice);
// The last map travel handed to the stand-in, for tests: false when none was.
bool UiMsCliStandInLastTravel(s32* map);
// The account name the mission client keeps (64 units).
void UiMsCliSetAccountName(const char16_t* name);

// The region rules of the game names: no region is allowed yet, and every
// region's language is English.
u32 UiGmNameIsRegionAllowed(s32 region);
u32 UiGmNameGetLanguage(s32 region);
