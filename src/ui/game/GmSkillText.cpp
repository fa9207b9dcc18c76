/*
 * Looks up a skill's short or full description, giving null outside the skill table.
 */
#include "ui/game/GmSkillText.h"

#include "const/ConstSkill.h"
#include "text/TextApi.h"

const u16* SkillDescriptionText(u32 skill, u32 concise) {
    if (skill >= kConstSkillCount) return nullptr;
    const ConstSkillRow* row = ConstSkillGet(skill);
    return TextGet(concise ? row->concise : row->description);
}
