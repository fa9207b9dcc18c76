#pragma once
// The map manifest, as far as map travel calls it.

#include "base/rtl/Types.h"

// Stops the download in progress and saves the store.
void MsCliManStop();
void MsCliManSave();
// The manifest update of a map that is ready.
void MsCliManUpdate();
// Builds the skill-file id set once.
void MsCliManBuildSkillFiles();
// Forgets which maps are fetched (the text language changed).
void MsCliManResetMapBits();
