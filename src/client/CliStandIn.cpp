#include "client/CliStandIn.h"

#include <cstring>

#include "base/rtl/Log.h"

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

const char16_t* GuCliGetOwnName() {
    return u"";
}

u32 PyCliGetPartyPlayerEntryCount(u32) {
    return 0;
}

const PyCliPlayerEntry* PyCliGetPartyPlayerEntry(u32, u32) {
    return nullptr;
}

u32 GuCliGetRosterCount(u32) {
    return 0;
}

const GuCliRosterEntry* GuCliGetRosterEntry(u32, u32) {
    return nullptr;
}
