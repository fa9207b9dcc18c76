#pragma once
// The trade client, as far as the mission client calls it.

#include "base/rtl/Types.h"

// Clears both offers, the flags and the pending request (the map was left).
void TrdCliReset();
