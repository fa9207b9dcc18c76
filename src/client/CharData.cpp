#include "client/CharData.h"

u32 CharDataPackField(u32, u32) { return 0; }
u32 CharDataUnpackField(u32, u32) { return 0; }
u32 CharDataPackBodyScale(u32) { return 0; }
u32 CharDataUnpackBodyScale(u32) { return 0; }
s32 CharDataRankCost(u32) { return 0; }
s32 CharDataNextRankCost(u32) { return 0; }
u32 CharDataXpOfLevel(u32) { return 0; }
u32 CharDataLevelOfXp(u32) { return 0; }
u32 CharDataLevelSpan(u32, u32* s, u32* e) { *s = *e = 0; return 0; }
u32 CharDataSkillPrice(u32) { return 0; }
void CharDataScheduleEarliest(AgTimerItem*, u32, u32, const u32*) {}
