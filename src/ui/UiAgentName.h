#pragma once
// An agent's name as a coded text the text decoder takes. The server sends
// names as coded texts; one that is not (a plain name) would stop the
// decoder, so it is logged and shown as written, as a literal. Game thread.

#include "base/rtl/Types.h"

// Null when the agent has no name, or an empty one. who names the caller in
// the log line.
const u16* UiAgentName(u32 agent, const char* who);
