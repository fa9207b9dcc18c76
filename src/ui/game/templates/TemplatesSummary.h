#pragma once
// The read-only pane that shows one template: a caption, the body of its
// kind (professions, attributes and skills; or the required profession and
// the items with their upgrades) and, on request, a button that opens the
// code window for it. It takes a record, or the id of a stored template that
// it reads itself at every refresh.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Styles.
enum : u32 {
    TEMPLATES_SUMMARY_CODE_BUTTON = 0x400,
    TEMPLATES_SUMMARY_COMPACT = 0x800,  // a tooltip's display: no mouse, small icons
};

// Control messages.
enum : u32 {
    TEMPLATES_SUMMARY_MSG_CAPTION = 64,  // const char16_t* or null
    TEMPLATES_SUMMARY_MSG_TITLE = 65,    // const char16_t*
    TEMPLATES_SUMMARY_MSG_AGENT = 66,    // agent id
    TEMPLATES_SUMMARY_MSG_EQUIP = 67,    // const AcctEquipmentTemplate*
    TEMPLATES_SUMMARY_MSG_STORED = 68,   // template id or 0
    TEMPLATES_SUMMARY_MSG_SKILL = 69,    // const AcctSkillTemplate*
};

// Control messages of the two bodies.
enum : u32 {
    TEMPLATES_BODY_MSG_AGENT = 64,   // agent id
    TEMPLATES_BODY_MSG_RECORD = 65,  // the record of the body's kind
};

// Children.
enum : u32 {
    kTemplatesSummaryCode = 0,
    kTemplatesSummarySkills = 1,
    kTemplatesSummaryEquip = 2,
    kTemplatesSummaryError = 4,
    kTemplatesSummaryCaption = 5,
};
// Children of the skill body: the icons 0..7, then these.
constexpr u32 kTemplatesSkillAttributes = 9, kTemplatesSkillProfessions = 10;
// Children of the equipment body: the profession line; entry e's item icon is
// e + 1 and its upgrades e + 11, e + 21, e + 31.
constexpr u32 kTemplatesEquipProfession = 0;

u32 TemplatesSummaryProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The warning colouring of a coded text.
const u16* TemplatesWarning(const u16* coded);
