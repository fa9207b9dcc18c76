#pragma once
// The attribute list: every attribute of one agent as a row with its name,
// its current level and the buttons that spend and refund the agent's free
// attribute points through the character client. The rows follow the
// client's broadcasts only. The deck builder shows it. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// A row's parameter, and that of its level and buttons.
struct AttribItemParam {
    u32 agent;
    u32 attribute;  // 0..50
};

// Children of the list control and of a row.
enum : u32 {
    kAttribListView = 0,
};
enum : u32 {
    kAttribItemDec = 0,
    kAttribItemInc = 1,
    kAttribItemLevel = 2,
    kAttribItemName = 3,
};

// The list's messages.
enum : u32 {
    ATTRIB_LIST_MSG_AGENT = 64,  // wparam the agent (0 none); the same agent keeps the rows
};
// List style: no border around the rows.
constexpr u32 ATTRIB_LIST_STYLE_NO_BORDER = 0x400;

// The buttons' picture: 32 x 32 cells of a 128 x 64 texture, a row of four
// states (normal, hovered, pressed, disabled) per kind.
constexpr u32 kAttribButtonArt = 109042;

// Level colours.
constexpr u32 kAttribLevelBelow = 0xFFE65046;
constexpr u32 kAttribLevelAbove = 0xFF4BB3F6;
constexpr u32 kAttribLevelEqual = 0xFFF0F0F0;

u32 AttribListProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// Parameter: const AttribItemParam*.
u32 AttribListItemProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 AttribLevelProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 AttribBtnDecProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 AttribBtnIncProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// Pushed on the buttons' engine button: their cells and label placement.
u32 AttribBtnPaintProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The level's colour for the current against the raised level.
u32 AttribLevelColour(s32 current, s32 raised);
