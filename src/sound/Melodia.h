#pragma once
// The music add-on. Not built yet: it is never found.

#include "base/rtl/Types.h"

u32 MusicLinkGetState();  // 0: no add-on
