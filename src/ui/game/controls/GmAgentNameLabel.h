#pragma once
// The agent name label: the profession text (the two profession words and
// the level) and, to its right, the name of an agent or a player, following
// their changes by itself. Used in the agent status control, the name plates
// over agents and the party window. Game thread only.

#include "avatars/AvAgent.h"
#include "base/rtl/Types.h"
#include "frames/FrTypes.h"
#include "ui/UiMsg.h"

// Style bits.
enum : u32 {
    GM_NAME_LABEL_NO_LEVEL = 0x400,
    GM_NAME_LABEL_NO_NAME = 0x800,
    GM_NAME_LABEL_HALF_ALPHA = 0x1000,
    GM_NAME_LABEL_CHARACTER = 0x2000,
};

// Control messages.
enum : u32 {
    GM_NAME_LABEL_SET_AGENT = 64,       // wparam agent id (0 clears)
    GM_NAME_LABEL_SET_COLOR = 65,       // wparam const u32* second colour
    GM_NAME_LABEL_SET_PRESENT = 66,     // wparam 0 freezes the texts, 1 refreshes them
    GM_NAME_LABEL_SET_FLAGS = 67,       // wparam the texts' layout flags
    GM_NAME_LABEL_SET_PLAYER = 68,      // wparam player id (0 clears)
    GM_NAME_LABEL_SET_NAME = 69,        // wparam a coded text
    GM_NAME_LABEL_SET_PROFESSION = 70,  // wparam const GmProfessionTriple*
};

// The children.
constexpr u32 kGmNameLabelName = 0;
constexpr u32 kGmNameLabelProfession = 1;

struct GmProfessionTriple {
    u32 primary, secondary;
    s32 level;  // -1: none
};

// The coded profession text of the triple: 1, 705, 825 or 826.
const u16* GmAgentProfessionTextOf(GmProfessionTriple p);
// The profession text of an agent, with its level when asked.
const u16* GmAgentProfessionText(u32 agent, u32 withLevel);

u32 GmAgentNameLabelProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
