// The sound engine is not built yet: its settings are accepted (they need no
// device) and starting it reports that it is missing.
#include "sound/SndApi.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"

void SndSetDeviceKind(u32 kind) {
    KV_ASSERT(kind >= kSndDeviceDriver && kind <= kSndDeviceNone);
}

void SndSetParam(u32 key, u32 value) {
    (void)key;
    (void)value;
}

void SndLoadCategories(const char16_t* name) {
    (void)name;
    LogPrintA(2, "Sound categories: not available");
}

void SndLoadEnvironments(const char16_t* name) {
    (void)name;
    LogPrintA(2, "Sound environments: not available");
}

u32 SndInitialize(const u32* seed) {
    (void)seed;
    LogPrintA(2, "Sound engine: not available");
    return 0;
}

void SndShutdown() {
}

void SndSetFocus(u32 focus) {
    (void)focus;
}
