#pragma once
// The announcement window: one text of the server in a scrolling view.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

enum : u32 { kGmAnnouncementView = 0 };

// Creation parameter: the text (const char16_t*).
u32 GmAnnouncementProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
