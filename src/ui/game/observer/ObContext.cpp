/*
 * Keeps one flag for whether the observer part exists, so creating it twice without a destroy
 * between asserts; each call is recorded.
 */
#include "ui/game/observer/ObContext.h"

#include "base/rtl/EdAssert.h"
#include "ui/world/GmContext.h"

namespace {
bool s_live = false;
}  // namespace

void ObContextCreate() {
    GmContextRecordHook("ObContextCreate");
    KV_ASSERTM(!s_live, "ObContext: created twice");
    s_live = true;
}

void ObContextDestroy() {
    GmContextRecordHook("ObContextDestroy");
    s_live = false;
}

void ObContextReset() { GmContextRecordHook("ObContextReset"); }
