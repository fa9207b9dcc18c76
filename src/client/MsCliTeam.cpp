// Not built yet: each function does nothing (README, "Not yet built").
#include "client/MsCliTeam.h"

s32 MsCliFindTeam(u32, u32) {
    return -1;
}
