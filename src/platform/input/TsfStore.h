#pragma once
// Text services back end of the input-method layer: a text store mirroring the
// focused edit control, the composition owner, and the candidate and reading
// elements, all turned into the records of ImeInput.h and queued as messages
// 0x8004 to 0x800A. It runs over the host's text service (HostTextSvc.h); this
// host installs none, so TsfInit fails and the layer uses the input-method
// service (or plain keyboard input). Game thread only.

#include "base/rtl/Types.h"
#include "host/win/HostTextSvc.h"
#include "host/win/HostWin.h"

// 1 when the service is up; 0 (nothing reported) when there is none or it failed.
int TsfInit();
void TsfAttach(host::WinId window);
void TsfShutdown();
void TsfEnable();
void TsfDisable();
bool TsfPeekMessage(host::Msg* msg);
bool TsfGetMessage(host::Msg* msg);
// 1 when the service ate the key.
int TsfKeyDown(const host::Msg& msg);
int TsfKeyUp(const host::Msg& msg);
void TsfCandidateSelect(u32 index);
void TsfCandidateAbort();
void TsfTerminateComposition();
// The edit control's text and selection; ignored while the service holds the store's lock.
void TsfSetText(const char16_t* text, u32 count);
void TsfSetSelection(u32 caret, u32 a, u32 b);
// The edit control's rectangle in the window's client coordinates.
void TsfSetTextExtent(const host::Rect& rect);
void TsfSetUiLessMode(int programDraws);

// Queues the status record (open state and language class) when enabled.
void TsfLanguageStatus(u32 langId);
bool TsfIsVerticalCandidates(const host::Guid& element);
void TsfNormalisePages(u32 element);
// Layout flag of the candidate records (0 for one keyboard profile).
u32 TsfProfileFlag();
