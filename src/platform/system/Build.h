#pragma once
// The program's build number: sent at login, written into crash reports and
// shown by the network diagnostic mode.

#include "base/rtl/Types.h"

constexpr u32 kBuildNumber = 36659;
u32 BuildGetNumber();
