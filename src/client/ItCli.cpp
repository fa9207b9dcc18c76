// Not built yet: each function does nothing (README, "Not yet built").
#include "client/ItCli.h"

void ItCliReset() {}

void ItCliMarkRefresh() {}
