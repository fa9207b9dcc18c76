/*
 * Answers each request with a fixed result: an empty string, a null table or 0.
 */
#include "text/ConstTxt.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"

#include <atomic>

namespace {
std::atomic<bool> s_embLogged{false};
}  // namespace

const char* ConstTxtEmbGet(u32 row) {
    KV_ASSERT(row < kConstTxtEmbRows);
    // exchange returns the old value, so of several threads calling at once just one logs.
    if (!s_embLogged.exchange(true)) LogPrintA(2, "Embedded texts: not available");
    return "";
}

const void* ConstTxtGetBuiltinTable() {
    return nullptr;
}

u32 TextSetBuiltinStrings(u32 count, const void* table) {
    (void)count;
    (void)table;
    LogPrintA(2, "Text system: not available");
    return 0;
}
