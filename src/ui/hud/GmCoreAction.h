#pragma once
// Core actions: what the player's character does with another agent when
// the player interacts with it (talk, walk to, pick up, use, trade, ...),
// which of them an agent offers and which is its default; and the control
// that offers them as a drop menu. Game thread only.

#include <vector>

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"
#include "ui/UiMsg.h"

constexpr u32 kGmCoreActionNone = 6;

// The default kind 0..5 of an agent, 6 when it has none (or is not valid).
u32 GmCoreActionDefault(u32 agent);
// Performs a kind on an agent; clickStyle: a click in the world, which
// never calls the party's attention.
void GmCoreActionPerform(u32 kind, u32 agent, u32 clickStyle);
// The menu values the agent offers now, in menu order (24 + kind, then 3);
// empty for an agent that is not valid or while observing.
std::vector<u32> GmCoreActionMenu(u32 agent);

// The control: its parent sets the agent with control message 64.
constexpr u32 GM_CORE_ACTION_MSG_SET_AGENT = 64;  // wparam the agent
u32 GmCoreActionProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// Tests of the world view's interaction rule: once a default is set, every
// agent answers it and performs are recorded instead of done.
void GmCoreActionSetDefaultForTest(u32 kind);
struct GmCoreActionCall {
    u32 action, agent, clickStyle;
};
std::vector<GmCoreActionCall> GmCoreActionPerformed();
void GmCoreActionResetForTest();
