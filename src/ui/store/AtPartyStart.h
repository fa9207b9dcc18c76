#pragma once
// The overhead attachments' start-up, shutdown and per-frame step under the
// names the store's side knows them by. They are the world view's own
// entries (AtInit, AtShutdown, AtAvoidUpdate): one sequence of the kinds'
// steps and one party marker image list, whoever starts them. Game thread
// only.

#include "base/rtl/Types.h"

// Starting twice without a shutdown is a programming error.
void AtPartyStartup();
void AtPartyShutdown();
// The avoidance takes no value of its own: the value is not used.
void AtPartyStep(u32 value);
