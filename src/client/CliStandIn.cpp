#include "client/CliStandIn.h"

#include <cstring>

#include "base/rtl/Log.h"

void FriendStart() {}
void FriendStop() {}
void FriendSetStatus(u32) {}
void GuCliClear() {}

u32 GuCliGetOwnGuildKey(u32 out[4]) {
    std::memset(out, 0, 16);
    return 0;
}

void PtSendTravelKey(const u8*, u32) {
    LogPrintA(2, "Party: travel is not available");
}

void PtSendTravelMap(s32, s32, s32, s32, u32) {
    LogPrintA(2, "Party: travel is not available");
}

void PtSendReturn(u32) {
    LogPrintA(2, "Party: travel is not available");
}
