/*
 * Accepts the character preferences and does nothing with them.
 */
#include "client/ChCli.h"

void ChCliSetCharacterPrefs(u32, const void*) {}
