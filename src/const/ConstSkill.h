#pragma once
// The skill table and the rules of a skill bar. Skill ids are below 3410;
// 3410 is no skill.

#include "base/rtl/Types.h"

constexpr u32 kConstSkillCount = 3410;  // also the id of no skill
constexpr u32 kConstSkillBarSlots = 8;

// Flags of a skill row.
constexpr u32 kSkillFlagShowFigure = 0x1;
constexpr u32 kSkillFlagOnePerBar = 0x4;
constexpr u32 kSkillFlagRepeatable = 0x10;
constexpr u32 kSkillFlagItemQualifierA = 0x10000;
constexpr u32 kSkillFlagItemQualifierB = 0x20000;
constexpr u32 kSkillFlagTwoPerBar = 0x80000;
constexpr u32 kSkillFlagVariant = 0x400000;
constexpr u32 kSkillFlagOffer = 0x800000;

constexpr u32 kSkillNoAttribute = 51;
constexpr u32 kSkillNoTitle = 48;
constexpr u32 kSkillNoEffect = 2077;
constexpr u32 kSkillAvailablePlayer = 1;

struct ConstSkillRow {
    u32 id;
    u32 value1;
    u8 chapter;          // 0..5, a bit of the account's chapter masks
    u32 type;            // 0..29
    u32 flags;           // kSkillFlag*
    u32 stance;          // low 5 bits compared with the own stance
    u32 values[3];
    u32 itemBits;        // compared with the equipped item
    u8 profession;       // 0..10
    u8 attribute;        // 0..50, 51 none
    u8 title;            // 0..47, 48 none
    u32 counterpart;     // the other version of the skill, 3410 none
    u8 frameKind;        // 0..3
    u8 targetType;
    u8 value15;
    u8 availability;     // 1: players can hold it
    u8 figure;           // shown with kSkillFlagShowFigure
    u8 costIndex;        // 0..18, into ConstSkillGetTypeRow
    u8 figure2;          // 0..100
    u16 chargeCap;
    float useTime;       // seconds
    float time2;         // seconds
    s32 number3[2];      // third description number at rank 0 and 15
    u32 recharge;
    u32 values25[2];
    u8 value25;
    s32 number1[2];      // first description number at rank 0 and 15
    s32 number2[2];      // second description number at rank 0 and 15
    float floats[2];
    u32 effects[6];      // 2077 none
    u32 icon;            // archive file ids, 0 none
    u32 iconAlt;
    u32 name;            // text ids
    u32 concise;
    u32 description;
};

const ConstSkillRow* ConstSkillGet(u32 skill);
// The cost a row's cost index selects (0..18); the last is -1.
s32 ConstSkillGetTypeRow(u32 index);
// rank-0 value + round((rank-15 value - rank-0 value) x rank / 15), at least 0.
s32 ConstSkillScaleValue(u32 rank, s32 rank0, s32 rank15);
u32 ConstSkillIsSpecialType(u32 type);
// Bit mask of the slots of `bar` that conflict with placing `skill` in `slot`.
u32 ConstSkillBarConflicts(u32 skill, u32 slot, const u32 bar[kConstSkillBarSlots]);

// Tests: replaces a skill's row (null: the built row again).
void ConstSkillSetForTest(u32 skill, const ConstSkillRow* row);
