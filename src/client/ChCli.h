#pragma once
// What the preferences ask of the character client.

#include "base/rtl/Types.h"

// Sends the character preference record to the game server with the character
// message while connected; does nothing otherwise. The character client is not
// built: it is never connected.
void ChCliSetCharacterPrefs(u32 size, const void* record);
