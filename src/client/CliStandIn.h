#pragma once
// The friends, guild and party modules are not built yet: nothing is kept,
// the getters answer 0 and every send reports that it is not available (see
// README, "Not yet built").

#include "base/rtl/Types.h"

void FriendStart();
void FriendStop();
void FriendSetStatus(u32 status);
void GuCliClear();
u32 GuCliGetOwnGuildKey(u32 out[4]);
void PtSendTravelKey(const u8 key[16], u32 partyFlag);
void PtSendTravelMap(s32 map, s32 region, s32 district, s32 language, u32 partyFlag);
void PtSendReturn(u32 partyFlag);
