#pragma once
// Text services back end of the input-method layer: a text store mirroring the
// focused edit control, the composition owner, and the candidate and reading
// elements, all turned into the records of ImeInput.h and queued as messages
// 0x8004 to 0x800A. The host offers no text services, so TsfInit fails and the
// layer uses the input-method service (or plain keyboard input).

#include "base/rtl/Types.h"
#include "host/win/HostWin.h"

int TsfInit();
void TsfAttach(host::WinId window);
void TsfShutdown();
void TsfEnable();
void TsfDisable();
bool TsfPeekMessage(host::Msg* msg);
bool TsfGetMessage(host::Msg* msg);
int TsfKeyDown(const host::Msg& msg);
int TsfKeyUp(const host::Msg& msg);
void TsfCandidateSelect(u32 index);
void TsfCandidateAbort();
void TsfTerminateComposition();
void TsfSetText(const char16_t* text, u32 count);
void TsfSetSelection(u32 caret, u32 a, u32 b);
void TsfSetTextExtent(const host::Rect& rect);
void TsfSetUiLessMode(int programDraws);
