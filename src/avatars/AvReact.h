#pragma once
// The agent views' reactions to the character client: each reaction comes by
// name with the agent and its argument words (a float as its bits) and is
// looked up in one table that calls the entry of the view API that fits it.
// A name without an entry is logged once while the views run (a map's
// shutdown forgets what was told) at level 3 and does nothing; a
// reaction with the wrong number of words, or a float word that is not a
// number, is dropped with one level-2 line. Game thread only.

#include "base/rtl/Types.h"

void AvReact(const char* reaction, u32 agentId, const u32* args, u32 count);
// 1 when the table has an entry for the name.
u32 AvReactKnows(const char* reaction);
// Forgets which names were told (the views' shutdown).
void AvReactShutdown();

struct ChCliEventViews;
// The table the start-up hands the character client.
const ChCliEventViews* AvGetEventViews();

// Hands the client modules every table of the views (character views and
// events, items, gadgets, the skills' preload and deferred call, the
// cinematics' view calls), as the start-up does; Leave takes them back.
void AvJoinClient();
struct CiCliServices;
// The cinematics' services AvJoinClient installs (the defaults with the
// views' members).
const CiCliServices* AvGetCinematicServices();
void AvLeaveClient();
