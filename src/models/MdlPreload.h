#pragma once
// Read-ahead of models that will soon be needed: each record ends up holding
// one live instance of its file so that the file's geometry and skeleton stay
// cached. At most 32 finished records are kept. Game thread only.

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"

// 1 when the model can be created now without waiting for its data.
u32 ModelPreload(const char16_t* name);
// Once per frame: completes pending records, then trims the oldest.
void ModelPreloadUpdate();
void ModelPreloadFlush();
// Records kept, and whether one is held for the id (tests, diagnostics).
u32 ModelPreloadGetCount();
u32 ModelPreloadIsHeld(u32 id, u32* pending);
// The size check of a pending record's file, replaceable by tests (null
// restores the file layer's).
void MdlPreloadSetSizeCall(u32 (*size)(HHandle file));
