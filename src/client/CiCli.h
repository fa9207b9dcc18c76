#pragma once
// The cinematics client, as far as the mission client calls it.

#include "base/rtl/Types.h"

// Stops a running script and drops what it holds of the map.
void CiCliReset();
