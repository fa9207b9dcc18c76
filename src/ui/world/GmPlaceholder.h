#pragma once
// What the world view calls before the windows and modules behind those
// calls exist: a placeholder frame procedure for children and registry
// windows, and empty hooks under the names the callers use. Each is replaced
// in place when its module lands. Game thread only.

#include <string>
#include <vector>

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

struct MsCliNoticeText;

// Draws nothing, answers every control message with 0 and keeps the codes of
// the messages it gets (per frame id) for tests.
u32 GmPlaceholderProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The message codes the placeholder frame got, oldest first.
std::vector<u32> GmPlaceholderMessages(u32 frame);
void GmPlaceholderForget();

// Tests: every hook call by name, in order (null: none kept).
void GmPlaceholderSetHookRecorder(void (*recorder)(const char* hook));
// Landed hooks of the in-game contexts tell the recorder too.
void GmPlaceholderRecordHook(const char* hook);

void GmPlaceholderSeamsReset();
