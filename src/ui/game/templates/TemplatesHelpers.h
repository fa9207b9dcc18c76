#pragma once
// What every template window shares on the two template records: whether a
// template fits a character (with the reasons and the text that explains
// them), a skill template taken from a character's current state, and a
// template applied to a character. Apply only sends requests; the server's
// answer comes back through the usual notifications. Game thread only.

#include <initializer_list>
#include <string>

#include "base/rtl/Types.h"
#include "client/AcctTemplate.h"
#include "frames/FrTypes.h"

// TemplateKind.
constexpr u32 kTemplateSkills = 0;
constexpr u32 kTemplateEquipment = 1;
constexpr u32 kTemplateNone = 2;

// Fit reasons.
enum : u32 {
    TEMPLATE_FIT_NOT_HERE = 0x1,           // observing, or an instance of another type
    TEMPLATE_FIT_SECONDARY_LOCKED = 0x2,   // the secondary profession is not available
    TEMPLATE_FIT_CAMPAIGN_MISSING = 0x4,   // its campaign is missing from the account's access
    TEMPLATE_FIT_CAMPAIGN_ALT = 0x8,       // ... from the alternative access mask
    TEMPLATE_FIT_PRIMARY = 0x10,           // another primary profession
};

constexpr u32 kTemplateProfessionNone = 11;
// An equipment template's slots 7 and 8 are never captured or shown.
constexpr u32 kTemplateSlotMask = 0x1F;

u32 TemplatesCheckSkill(u32 agent, const AcctSkillTemplate* t, u32* reasons);
// required: the profession the items ask for, 11 when none.
u32 TemplatesCheckEquip(u32 agent, const AcctEquipmentTemplate* t, u32* reasons, u32* required);
void TemplatesCaptureSkill(u32 agent, AcctSkillTemplate* out);
// Copies an equipment record from the item client's 200-byte block: its
// count, and its entries other than slots 7 and 8, packed. -> 0 when the
// block breaks the record's limits (nothing is kept then).
u32 TemplatesCaptureEquipBlock(const u8 block[200], AcctEquipmentTemplate* out);
void TemplatesApplySkill(u32 agent, const AcctSkillTemplate* t);
void TemplatesApplyEquip(u32 agent, const AcctEquipmentTemplate* t);
// The explanation of the reasons, or null when there is none to give.
const u16* TemplatesFitText(u32 agent, u32 reasons, u32 primary, u32 secondary);
const u16* TemplatesKindName(u32 zero, u32 kind);

// Whether the template codec can write the record (a captured one can break
// its limits); the windows give no code and save nothing otherwise.
bool TemplatesSkillEncodable(const AcctSkillTemplate* t);
bool TemplatesEquipEncodable(const AcctEquipmentTemplate* t);
// The skill a bar or a code keeps for a shown one: a paired variant as its
// base, 3068 as 411.
u32 TemplatesBaseSkill(u32 skill);

// A character's equipment: Ask requests the item client's block (0 when the
// agent has no inventory); Take copies the block once it arrived (0 while
// it is missing or broken).
u32 TemplatesEquipAsk(u32 agent);
u32 TemplatesEquipTake(u32 agent, AcctEquipmentTemplate* out);

// The request of a load or save window: {kind, agent}, and for a save
// without an agent the record itself (35 skill or 50 equipment words). A save
// request is always sent whole, since its window reads the record whenever the
// agent is 0.
struct TemplatesOpenRecord {
    u32 kind;
    u32 agent;
    u32 record[kAcctTemplateEquipmentWords];
};

// Window pieces the template windows share: a product button with a text,
// the red overlay that says the character went away (text with the
// character's coded name), and the name of a folder or template entry of a
// list selection (".." for folder 0).
u32 TemplatesButton(u32 parent, u32 id, u32 style, u32 text, const char16_t* name);
void TemplatesButtonText(u32 button, u32 text);
u32 TemplatesGoneOverlay(u32 parent, u32 id, u32 text, const char16_t* codedName);
// The coded name of an agent as a string (empty when it has none).
std::u16string TemplatesAgentName(u32 agent);
// Reports a result line in the chat log.
void TemplatesReport(const u16* coded);

// The buttons of a window's top row, placed from the right edge (at least
// 100 units wide each; hidden ones skipped) with one button (or none) at the
// left edge; the rectangle loses the row and the gap below it. -> the row's
// height.
constexpr u32 kTemplatesNoButton = ~0u;
float TemplatesPlaceButtons(u32 frame, FrRectF* rect, std::initializer_list<u32> rightToLeft, u32 leftmost,
                            float gap = 2);
// Destroys a window unless it is going already.
void TemplatesClose(u32 frame);
