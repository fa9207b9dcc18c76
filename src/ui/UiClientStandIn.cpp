#include "ui/UiClientStandIn.h"

void UiMsCliSetAccountName(const char16_t*) {}

u32 UiGmNameIsRegionAllowed(s32) {
    return 0;
}

u32 UiGmNameGetLanguage(s32) {
    return 0;
}

