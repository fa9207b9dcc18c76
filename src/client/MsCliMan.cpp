// Not built yet: each function does nothing (README, "Not yet built").
#include "client/MsCliMan.h"

void MsCliManStop() {}

void MsCliManSave() {}

void MsCliManUpdate() {}

void MsCliManBuildSkillFiles() {}

void MsCliManResetMapBits() {}
