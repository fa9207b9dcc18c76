// Not built yet: each function does nothing (README, "Not yet built").
#include "client/PyCli.h"

void PyCliReset() {}

void PyCliAddMinion(s32, u32, u32) {}

void PyCliRemoveMinion(s32, u32) {}

u32 PyCliGetOwnGroup(u32*) {
    return 0;
}

u32 PyCliIsPartyAgent(u32) {
    return 0;
}
