// Not built yet: each function does nothing (README, "Not yet built").
#include "client/ChCliLater.h"

u32 ChCliPoolGetStateFlags(u32) {
    return 0;
}

u32 ChCliHeroGetNameText(u32, u32*) {
    return 0;
}
