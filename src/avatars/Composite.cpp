// The composite models are not built yet.
#include "avatars/Composite.h"

#include "base/rtl/Log.h"

u32 CompositeStartup() {
    LogPrintA(2, "Composite models: not available");
    return 0;
}

uintptr_t CompositeShutdown() {
    return 0;
}
