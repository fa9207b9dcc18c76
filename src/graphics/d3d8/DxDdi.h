#pragma once
// Entry of the Direct3D 8 back end: runs a command run for a device index and
// returns the result of the last command (2 and 3 reported as 0).

#include "base/rtl/Types.h"

u32 DxDdiExecute(u32 deviceIndex, u32 byteCount, const void* commands);
