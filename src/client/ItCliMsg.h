#pragma once
// The item channel's senders that only the item client itself calls.

#include "base/rtl/Types.h"

void ItCliSendMsg139(u32 agent);
