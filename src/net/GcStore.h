#pragma once
// Store requests: the catalogue, the cart and the checkout through the
// authentication server. Game thread only.

#include "base/rtl/Types.h"

// The handler of the store's messages of channel 3.
int GcStoreOnAuthMessage(u32 code, const void* record);
