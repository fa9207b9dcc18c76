#pragma once
// Calls of the outer UI into the mission client that it does not offer yet.
// Each reports that it is not available (see README, "Not yet built").

#include "base/rtl/Types.h"

// The account name the mission client keeps (64 units).
void UiMsCliSetAccountName(const char16_t* name);

