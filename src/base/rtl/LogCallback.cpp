/*
 * Passes a finished text to the log as a "%s" argument.
 */
#include "base/rtl/LogCallback.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"

void LogTextCallback(uintptr_t data, const char16_t* text) {
    KV_ASSERT(text);
    LogPrintW(u32(data), u"%s", text);
}
