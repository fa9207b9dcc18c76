// Not built yet: each function does nothing (README, "Not yet built").
#include "client/AcctCli.h"

void AcctCliReset() {}

void AcctCliEnterGame() {}
