#include "platform/system/OsPatch.h"

#include "base/rtl/Log.h"

u32 OsPatchRelaunch(const void* data, u32 size, const char16_t* target, u32 image) {
    (void)data;
    (void)size;
    (void)target;
    (void)image;
    LogPrintA(2, "Relaunch: not available");
    return 0;
}
