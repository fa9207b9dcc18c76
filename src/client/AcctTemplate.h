#pragma once
// Skill and equipment templates and their text codes: a bit stream of the
// record's fields, least significant bit first, cut into 6-bit characters.

#include "base/rtl/Types.h"

// Results of the template operations.
constexpr u32 kAcctTemplateInvalid = 0;    // not a valid code or file
constexpr u32 kAcctTemplateEmptyName = 1;  // nothing left of the name after cleaning
constexpr u32 kAcctTemplateFileError = 2;  // the file could not be read, written or deleted
constexpr u32 kAcctTemplateOk = 3;

constexpr u32 kAcctTemplateSkill = 0;
constexpr u32 kAcctTemplateEquipment = 1;

struct AcctSkillTemplate {
    u32 primary;    // 1..10
    u32 secondary;  // 0..10
    u32 attributeCount;
    u32 attributes[12];
    u32 ranks[12];
    u32 skills[8];  // 0: empty slot
};

struct AcctEquipmentPiece {
    u32 slot;       // 0..8
    u32 row;        // PvP item row 0..339
    u32 modifierCount;
    u32 modifiers[3];  // PvP unlock rows 0..389
    u32 dye;        // 0 or 2..13
};

struct AcctEquipmentTemplate {
    u32 pieceCount;
    AcctEquipmentPiece pieces[7];
};

constexpr u32 kAcctTemplateSkillWords = 35;
constexpr u32 kAcctTemplateEquipmentWords = 50;
static_assert(sizeof(AcctSkillTemplate) == 4 * kAcctTemplateSkillWords);
static_assert(sizeof(AcctEquipmentTemplate) == 4 * kAcctTemplateEquipmentWords);

// Room of an encoded code, terminator included.
constexpr u32 kAcctTemplateCodeUnits = 96;

// The record must keep the writer's limits (a fatal assertion otherwise).
void AcctTemplateEncodeSkill(const AcctSkillTemplate* record, char16_t (&out)[kAcctTemplateCodeUnits]);
void AcctTemplateEncodeEquipment(const AcctEquipmentTemplate* record, char16_t (&out)[kAcctTemplateCodeUnits]);
// -> 1 and result 3, or 0 and result 0 for a text that is no valid code.
u32 AcctTemplateDecodeSkill(const char16_t* text, AcctSkillTemplate* record, u32* result);
u32 AcctTemplateDecodeEquipment(const char16_t* text, AcctEquipmentTemplate* record, u32* result);
// 0 a valid skill code, 1 a valid equipment code, 2 neither.
u32 AcctTemplateDecodeAny(const char16_t* text);
// 1 when the secondary profession is used; otherwise clears it and gives 0.
u32 AcctTemplateTrimSecondary(AcctSkillTemplate* record);

// The same decoders over 8-bit code characters (template files).
u32 AcctTemplateDecodeSkillBytes(const u8* chars, u32 count, AcctSkillTemplate* record);
u32 AcctTemplateDecodeEquipmentBytes(const u8* chars, u32 count, AcctEquipmentTemplate* record);
