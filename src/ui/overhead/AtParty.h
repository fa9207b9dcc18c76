#pragma once
// The party marker over another player: that player's icon, or, for a
// party of two or more, the party icon with the count. An avoiding
// attachment. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrModel.h"
#include "frames/FrTypes.h"

struct AtPartyDesc {
    u32 player;
    u32 count;
    u32 colour;  // 0xAARRGGBB; white for one player, cyan for a party
};

u32 AtPartyProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The party icon list, loaded by AtInit and closed by AtShutdown.
void AtPartyLoadIcons();
void AtPartyFreeIcons();
// The loaded list (null outside them).
HFrameImageList AtPartyIcons();
