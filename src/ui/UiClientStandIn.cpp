/*
 * Takes the account name and does nothing with it.
 */
#include "ui/UiClientStandIn.h"

void UiMsCliSetAccountName(const char16_t*) {}

