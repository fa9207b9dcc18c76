#pragma once
// The trade client, as far as the mission client calls it.

#include "base/rtl/Types.h"

void TrdCliReset();
