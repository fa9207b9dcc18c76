#include "ui/UiClientStandIn.h"

#include "base/rtl/Log.h"

void UiMsCliDisconnect() {
    LogPrintA(2, "Mission client: dropping the game connection is not available");
}

void UiMsCliTravelByKey(const u8*) {
    LogPrintA(2, "Mission client: travel is not available");
}

namespace {
struct LastTravel {
    bool asked = false;
    s32 map = 0;
} s_lastTravel;
}  // namespace

bool UiMsCliStandInLastTravel(s32* map) {
    if (map) *map = s_lastTravel.map;
    return s_lastTravel.asked;
}

void UiMsCliTravel(u32, s32 map, s32, s32, s32) {
    s_lastTravel = {true, map};
    LogPrintA(2, "Mission client: travel is not available");
}

void UiMsCliConnectForCreation(u32) {
    LogPrintA(2, "Mission client: character creation is not available");
}

void UiMsCliSetAccountName(const char16_t*) {}

u32 UiGmNameIsRegionAllowed(s32) {
    return 0;
}

u32 UiGmNameGetLanguage(s32) {
    return 0;
}

