#pragma once
// The numbered toggle on hero and pet entries that opens or closes the
// commander window of that hero or pet: an engine check button with its own
// look. It tells its parent 7 (checked) and 8 (unchecked).

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

u32 PtAgentCommanderBtnProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// Labels the button with the number.
void PtAgentCommanderBtnSetNumber(u32 frame, u32 number);
