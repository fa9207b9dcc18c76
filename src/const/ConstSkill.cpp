/*
 * Holds the skill rows and the rules that work on them. On first use the table is filled with
 * empty rows, overlaid with the generated content and then copied: reads use the copy, and a test
 * can put a row back from the original.
 */
#include "const/ConstSkill.h"

#include "base/rtl/EdAssert.h"
#include "text/TextEncode.h"

#include <cmath>

namespace {

// Up to 10 the cost equals the index; beyond that it jumps, so index 13 costs 40.
constexpr s32 kTypeRow[19] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15, 25, 40, 60, 90, 135, 200, -1};

// Attribute, title and skill 0 are real, so an empty row needs explicit none values.
ConstSkillRow NoneRow(u32 id) {
    ConstSkillRow r{};
    r.id = id;
    r.attribute = kSkillNoAttribute;
    r.title = kSkillNoTitle;
    r.counterpart = kConstSkillCount;
    for (u32& e : r.effects) e = kSkillNoEffect;
    r.name = r.concise = r.description = kTextNone;
    return r;
}

struct Skills {
    ConstSkillRow built[kConstSkillCount];
    ConstSkillRow rows[kConstSkillCount];

    Skills() {
        for (u32 i = 0; i < kConstSkillCount; ++i) built[i] = NoneRow(i);
        // Fields not passed here, such as concise, description and effects, keep NoneRow's values.
        [[maybe_unused]] auto skill = [this](u32 id, u32 profession, u32 attribute, u32 title, u32 type, u32 flags,
                                             u32 availability, u32 counterpart, u32 name, u32 icon) {
            KV_ASSERTM(id < kConstSkillCount, "ConstSkill");
            ConstSkillRow& r = built[id];
            r.profession = u8(profession);
            r.attribute = u8(attribute);
            r.title = u8(title);
            r.type = type;
            r.flags = flags;
            r.availability = u8(availability);
            r.counterpart = counterpart;
            r.name = name;
            r.icon = icon;
        };
#define KV_SKILL(id, profession, attribute, title, type, flags, availability, counterpart, name, icon) \
    skill(id, profession, attribute, title, type, flags, availability, counterpart, name, icon);
#include "gen/const/Skills.inc"
#undef KV_SKILL
        for (u32 i = 0; i < kConstSkillCount; ++i) rows[i] = built[i];
    }
};

Skills& TheSkills() {
    static Skills s;
    return s;
}

}  // namespace

const ConstSkillRow* ConstSkillGet(u32 skill) {
    KV_ASSERTM(skill < kConstSkillCount, "ConstSkill");
    return &TheSkills().rows[skill];
}

void ConstSkillSetForTest(u32 skill, const ConstSkillRow* row) {
    KV_ASSERTM(skill < kConstSkillCount, "ConstSkill");
    Skills& s = TheSkills();
    s.rows[skill] = row ? *row : s.built[skill];
}

s32 ConstSkillGetTypeRow(u32 index) {
    KV_ASSERTM(index < 19, "ConstSkill");
    return kTypeRow[index];
}

s32 ConstSkillScaleValue(u32 rank, s32 rank0, s32 rank15) {
    // Doubles keep the subtraction from overflowing s32. With 10 at rank 0 and 40 at rank 15, rank
    // 12 gives a step of 24 and a value of 34; rank 18 carries on along the line to 46.
    const double step = (double(rank15) - double(rank0)) * double(rank) / 15.0;
    const double v = double(rank0) + std::round(step);
    return v < 0 ? 0 : s32(v);
}

u32 ConstSkillIsSpecialType(u32 type) {
    return type == 3 || type == 15 || type == 16 || type == 20;
}

// Bar entries go through ConstSkillGet, so they have to be below 3410; the no-skill id is outside
// that range. Bits follow slot numbers: conflicts in slots 2 and 5 give 4 + 32 = 36.
u32 ConstSkillBarConflicts(u32 skill, u32 slot, const u32 bar[kConstSkillBarSlots]) {
    KV_ASSERTM(skill < kConstSkillCount && slot < kConstSkillBarSlots && bar, "ConstSkill");
    const ConstSkillRow* a = ConstSkillGet(skill);
    u32 mask = 0, twoPerBar = 0;
    for (u32 i = kConstSkillBarSlots; i-- > 0;) {
        const ConstSkillRow* s = ConstSkillGet(bar[i]);
        bool marked = false;
        // Looks at `slot` too, unlike the flag tests below, so a non-repeatable skill already
        // there marks its own slot.
        if (bar[i] == skill && !(a->flags & kSkillFlagRepeatable)) marked = true;
        if ((a->flags & kSkillFlagOnePerBar) && (s->flags & kSkillFlagOnePerBar) && i != slot) marked = true;
        if ((a->flags & kSkillFlagTwoPerBar) && (s->flags & kSkillFlagTwoPerBar) && i != slot && ++twoPerBar >= 3)
            marked = true;
        if ((a->title == 5 && s->title == 6) || (a->title == 6 && s->title == 5)) marked = true;
        if (marked) mask |= 1u << i;
    }
    return mask;
}
