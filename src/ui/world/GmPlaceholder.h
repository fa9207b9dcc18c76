#pragma once
// What the world view calls before the windows and modules behind those
// calls exist: a placeholder frame procedure for children and registry
// windows, and empty hooks under the names the callers use. Each is replaced
// in place when its module lands. Game thread only.

#include <string>
#include <vector>

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Draws nothing, answers every control message with 0 and keeps the codes of
// the messages it gets (per frame id) for tests.
u32 GmPlaceholderProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The message codes the placeholder frame got, oldest first.
std::vector<u32> GmPlaceholderMessages(u32 frame);
void GmPlaceholderForget();

// Tests: every hook call by name, in order (null: none kept).
void GmPlaceholderSetHookRecorder(void (*recorder)(const char* hook));

// Hooks of the in-game contexts.
void AtnContextCreate();
void AtnContextDestroy();
void AtnContextReset();
void GuildContextCreate();
void GuildContextDestroy();
void GuildContextReset();
void GmHelpGuideContextCreate();
void GmHelpGuideContextDestroy();
void GmHelpGuideContextReset();
void GmHelpGuideMapEntered(u32 mapId, u32 instanceType);
void ObContextCreate();
void ObContextDestroy();
void ObContextReset();
void GmPersonCreate();
void GmPersonDestroy();
void GmPersonClear();
void GmPersonTick(float seconds);
void GmCtlSkListContextResetAll();
void GmCtlSkListContextRebuild();

// Hooks of the world view.
void GmViewStartMenuIconsCreate(u32 view);
void GmViewHeroRemindersShow(u32 view);
void GmViewTitleBannerShow(u32 view);
void GmViewTitleBannersFade(u32 view);
void GmMatchCreate(u32 view);
void GmViewPlayerMarkerCreate(u32 view, u32 playerId);

// 1 when the start-menu entry is available now; every entry until the start
// menu lands. Tests set entries off (null: all on again).
u32 GmStartMenuEntryAvailable(u32 entry);
void GmStartMenuSetAvailableForTest(u32 (*available)(u32 entry));

// The start-menu entries whose hotkey is the action (none until the start
// menu lands, unless a test sets one).
u32 GmStartMenuEntryForAction(u32 action, u32* entries, u32 capacity);
void GmStartMenuSetEntryForTest(u32 action, u32 entry);
void GmPlaceholderSeamsReset();
