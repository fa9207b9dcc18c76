// Not built yet: each function does nothing (README, "Not yet built").
#include "client/TrdCli.h"

void TrdCliReset() {}
