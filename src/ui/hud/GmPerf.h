#pragma once
// The performance line: once a second a heads-up text of graphics and
// network figures, and the performance graph of five sound statistics,
// shared by every open window.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"
#include "graphics/core/GrPerf.h"

u32 GmPerfProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The graph while a performance window is open, else null.
HGrPerfGraph GmPerfGetGraph();

// Tests: stand-ins for the sound statistics and the connection's byte rates
// (a null member keeps the real one; null restores both).
struct GmPerfTestHooks {
    u32 (*stat)(u32 kind);
    u32 (*rate)(u32 direction);
};
void GmPerfSetHooksForTest(const GmPerfTestHooks* hooks);
