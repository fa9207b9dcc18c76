#pragma once
// The dialogue bubble: a non-player character's line with its name and 3-D
// figure, an item of the world view's heads-up queues "NpcDialogue1" and
// "NpcDialogue2". It waits hidden for its turn, fades in, stays for a time
// that follows the text's length (shorter once another line waits), writes
// its line to the chat and fades out. Style 0x400 puts the figure on the
// right. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// The creation parameter points at the payload of the dialogue line
// notification, a CharMsgNamedText {agent, name, line (coded), display
// milliseconds (0: from the text), kind}.

enum : u32 {
    kGmAgentDialogueName = 0,
    kGmAgentDialogueLine = 1,
    kGmAgentDialogueFigure = 2,
};
constexpr u32 kGmAgentDialogueFigureRight = 0x400;
constexpr u32 kGmAgentDialogueSound = 175322;

u32 GmAgentDialogueProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// How long the bubble stays once shown (tests; 0 while it waits for its text).
float GmAgentDialogueSeconds(u32 bubble);
