// Not built yet: each function does nothing (README, "Not yet built").
#include "client/CommCli.h"

void CommCliResetHistory() {}
