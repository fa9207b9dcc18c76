// Not built yet: each function does nothing (README, "Not yet built").
#include "client/GuCli.h"

void GuCliReset() {}

u32 GuCliGetConnectValue() {
    return 0;
}

void GuCliClearMapWords() {}

void GuCliClearOwnGuild() {}
