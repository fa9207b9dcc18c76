#pragma once
// The deck builder window: edits the skill bar of the own character or of
// one of the player's heroes outside combat. A companion roster chooses
// whose deck it is, a drop list changes the secondary profession, an
// attribute panel shows the attributes with the free and total points, the
// skill template menu saves and loads templates, and the deck pane lists the
// skills beside the bar. While it shows a character the skill bars darken
// their editable slots. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Children of the window.
enum : u32 {
    kGmDeckBuilderAttributes = 0,
    kGmDeckBuilderProfessions = 1,
    kGmDeckBuilderSeparator = 2,
    kGmDeckBuilderLabel = 3,
    kGmDeckBuilderRoster = 4,
    kGmDeckBuilderPane = 5,
    kGmDeckBuilderTemplates = 6,
};
// Children of the attribute panel.
enum : u32 {
    kGmDeckAttribList = 0,
    kGmDeckAttribHeader = 1,
};
// Control message of the attribute panel.
constexpr u32 GM_DECK_ATTRIB_MSG_AGENT = 64;  // agent id
// Preference flag 11: the attribute list is open.
constexpr u32 kGmDeckPrefAttributesOpen = 11;

// Creation record: {agent id}, or a null parameter (the roster's choice).
struct GmDeckBuilderOpen {
    u32 agent;
};

u32 GmDeckBuilderProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmDeckAttribPanelProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
