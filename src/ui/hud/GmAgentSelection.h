#pragma once
// The target frame: the status bar of the agent under the cursor (or the
// selected one while something is hovered), on a panel tinted in the agent's
// colour where sides matter, with a small button that clears the hover.
// Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// The children.
enum : u32 { kGmSelectionStatus = 0, kGmSelectionPanel = 1, kGmSelectionClear = 2 };

u32 GmAgentSelectionProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmAgentSelectionClearBtnProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The panel's colour for an agent (bytes red, green, blue, alpha; 0 when the
// panel stays clear).
u32 GmAgentSelectionPanelColour(u32 agent);
