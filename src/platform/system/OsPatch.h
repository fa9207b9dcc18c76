#pragma once
// Self-update: relaunching the program, with or without a new executable.

#include "base/rtl/Types.h"

// Starts target (or the running executable) after writing data to its patch
// copy. 1 when started. Not available yet: logs and returns 0. Never passes
// the password on.
u32 OsPatchRelaunch(const void* data, u32 size, const char16_t* target, u32 image);
