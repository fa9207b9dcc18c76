#pragma once
// The file manifests: three ascending lists of archive file ids.

#include "base/rtl/Types.h"

constexpr u32 kConstManifestLists = 3;

// List 0 the start-up set, 1 and 2 the sets requested after it.
const u32* ConstManifestGet(u32 list, u32* count);
// Above every id of the lists.
u32 ConstManifestGetIdLimit();

// Tests: replaces a list (null restores the built-in one). The ids are copied.
void ConstManifestSetForTest(u32 list, const u32* ids, u32 count);
