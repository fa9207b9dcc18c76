/*
 * Walks the skill table upward by id, returning listed skills of one campaign and profession; the
 * caller's cursor carries the position, and 0 starts it.
 */
#include "client/ChCliApi.h"
#include "const/ConstSkill.h"

namespace {
constexpr u32 kLastSkill = 3409;
}  // namespace

u32 ChCliNextListedSkill(u32 campaign, u32 profession, u32* cursor, u32* skill) {
    for (u32 id = *cursor + 1; id <= kLastSkill; ++id) {
        const ConstSkillRow* row = ConstSkillGet(id);
        if (!row || row->availability != 1 || row->chapter != campaign || row->profession != profession) continue;
        *cursor = id;
        *skill = id;
        return 1;
    }
    *cursor = kLastSkill;
    return 0;
}
