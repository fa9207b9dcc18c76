#include "ui/game/observer/ObContext.h"

#include "base/rtl/EdAssert.h"
#include "ui/world/GmPlaceholder.h"

namespace {
bool s_live = false;
}  // namespace

void ObContextCreate() {
    GmPlaceholderRecordHook("ObContextCreate");
    KV_ASSERTM(!s_live, "ObContext: created twice");
    s_live = true;
}

void ObContextDestroy() {
    GmPlaceholderRecordHook("ObContextDestroy");
    s_live = false;
}

void ObContextReset() { GmPlaceholderRecordHook("ObContextReset"); }
