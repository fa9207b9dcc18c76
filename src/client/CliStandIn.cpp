/*
 * Answers guild queries with fixed empty results, whatever the arguments.
 */
#include "client/CliStandIn.h"

#include <cstring>


void GuCliClear() {}

u32 GuCliGetOwnGuildKey(u32 out[4]) {
    // 16 bytes cover the four u32; sizeof(out) would give only a pointer's size.
    std::memset(out, 0, 16);
    return 0;
}

const char16_t* GuCliGetOwnName() {
    return u"";
}

u32 GuCliGetRosterCount(u32) {
    return 0;
}

const GuCliRosterEntry* GuCliGetRosterEntry(u32, u32) {
    return nullptr;
}
