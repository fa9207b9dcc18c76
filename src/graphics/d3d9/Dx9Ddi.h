#pragma once
// Entry of the Direct3D 9 back end: runs a command run for a device index and
// returns the result of the last command (2 and 3 reported as 0).

#include "base/rtl/Types.h"

u32 Dx9DdiExecute(u32 deviceIndex, u32 byteCount, const void* commands);

namespace IDx9 {
struct DxDevice;
}
// Runs one command on a device record (null when the index has none); advance
// receives the bytes after which the next command starts.
u32 Dx9DdiDispatch(u32 deviceIndex, IDx9::DxDevice* device, const void* command, u32* advance);
