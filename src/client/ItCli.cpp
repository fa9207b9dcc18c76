// Not built yet: each function does nothing (README, "Not yet built").
#include "client/ItCli.h"

void ItCliReset() {}

void ItCliMarkRefresh() {}

void ItCliDescribeUnlockItem(u32, u32, u32, const u32*, const u16** name, const u16** text) {
    if (name) *name = nullptr;
    if (text) *text = nullptr;
}
