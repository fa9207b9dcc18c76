#pragma once
// The bundle link: a link text that fades in while the own character carries
// a bundle and out when it drops it; a click asks the server to drop it.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

enum : u32 { kGmBundleLink = 0 };

u32 GmBundleProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
