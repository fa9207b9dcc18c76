#pragma once
// Compiled-in lists of archive file ids (the start-up sets) and the base id of
// this build's own executable.

#include "base/rtl/Types.h"

constexpr u32 kConstManifestLists = 3;

// List 0 the start-up set, 1 and 2 the sets the game requests after it. The
// lists come with the game's data; until then they are empty. Any other list
// is fatal.
const u32* ConstManifest(u32 list, u32* count);
u32 ConstBuildRootId();

// Tests: replaces a list (null restores the built-in one). The ids are copied.
void ConstManifestSetForTest(u32 list, const u32* ids, u32 count);
