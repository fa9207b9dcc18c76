#pragma once
// What the heads-up windows read of an agent's character view beyond the
// views' own queries: whether the view is in use, its record's flag 4, its
// marker kind byte, its colour index and the player it was made for. Each
// answers as for "no character" when the agent has no character view.

#include "base/rtl/Types.h"

u32 GmAgentIsCharActive(u32 agent);
u32 GmAgentIsCharFlag4(u32 agent);
u32 GmAgentMarkerKind(u32 agent);
// 7 when the agent has no character view.
u32 GmAgentColourIndex(u32 agent);
u32 GmAgentOwner(u32 agent);
// The flags word of the creature record the agent stands as; 0 for an agent
// the character client keeps no living record of.
u32 GmAgentRecordFlags(u32 agent);
// 1 while the client is not observing and a key bound to the call-out
// action (148) is down.
u32 GmCallKeyHeld();
