#pragma once
// A hero's commander window: its figure, health, effects and skill bar,
// three stance buttons and a target button, which drops a carried bundle
// instead. Registry rows "AgentCommander0" to 6; the world view sets the
// hero's agent with GM_AGENT_COMMANDER_MSG_SET_AGENT (64). Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Children.
enum : u32 {
    kGmAgentCommanderMode0 = 0,  // to 2
    kGmAgentCommanderDoll = 3,
    kGmAgentCommanderEffects = 4,
    kGmAgentCommanderSkillBar = 5,
    kGmAgentCommanderStatus = 6,
    kGmAgentCommanderStatusUpper = 7,
    kGmAgentCommanderTarget = 8,
    kGmAgentCommanderEffectsLower = 9,
};

// Control messages.
enum : u32 {
    GM_AGENT_COMMANDER_MSG_SET_AGENT = 64,  // wparam the hero's agent
    GM_AGENT_COMMANDER_MSG_GET_AGENT = 65,  // answers the agent
};

// The skill bar's style in an instance of this type.
u32 GmAgentCommanderBarStyle(u32 instanceType);
u32 GmAgentCommanderProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
