#include "ui/UiClientStandIn.h"

#include "base/rtl/Log.h"

void UiMsCliDisconnect() {
    LogPrintA(2, "Mission client: dropping the game connection is not available");
}

void UiMsCliTravelByKey(const u8*) {
    LogPrintA(2, "Mission client: travel is not available");
}

void UiMsCliTravel(u32, s32, s32, s32, s32) {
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

u32 UiConstStoreGetName(u32) {
    return 100267;
}
