// The network diagnostic mode is not built yet: it says so and reports failure.
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "net/DnApi.h"

const char16_t* DiagGetLogName() {
    return u"NetworkDiag.log";
}

u32 DiagRunDialog(const char16_t* reportPath) {
    KV_ASSERT(reportPath);
    LogPrintA(2, "Network diagnostics: not available");
    return 0;
}
