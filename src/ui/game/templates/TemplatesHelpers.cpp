/*
 * Moves templates between an agent and their stored form: capture reads an agent, the checks tell
 * whether a template fits one and why not, and apply checks again and then sends the requests.
 * Equipment takes two steps, TemplatesEquipAsk and later TemplatesEquipTake, because its block has
 * to be requested first. The encodable tests guard the text codes and are stricter than capture.
 * The rest are small helpers for names, buttons and texts. No state is kept here between calls.
 */
#include "ui/game/templates/TemplatesHelpers.h"

#include <algorithm>
#include <cstring>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/ChCliApi.h"
#include "client/ChCliAttrib.h"
#include "client/ChCliCmd.h"
#include "client/ChCliProfession.h"
#include "client/ChCliSkill.h"
#include "client/CommCli.h"
#include "client/ItCliApi.h"
#include "client/MsCliApi.h"
#include "const/ConstChapter.h"
#include "const/ConstChar.h"
#include "const/ConstItemPvp.h"
#include "const/ConstSkill.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrMargins.h"
#include "text/TextApi.h"
#include "ui/UiAgentName.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlTip.h"
#include "ui/game/controls/GmItemHelpers.h"

namespace ITemplatesHelpers {

constexpr u32 kSkillStored = 411, kSkillShown = 3068;
constexpr u32 kMaxAttributes = 12;
constexpr u32 kMaxProfession = 10;
constexpr u32 kCreateValue = 255;
// An item that the server made from the item table, which a template may replace.
constexpr u32 kItemFromTable = 0x10000000;
constexpr u32 kTextPrimary = 47356, kTextSecondaryLocked = 47352;
constexpr u32 kTextBothMissing = 47353, kTextAccessMissing = 47354, kTextAltMissing = 47355;
constexpr u32 kTextSkills = 54246, kTextEquipment = 54245;

// The trim edits the template it is given, so it runs on a copy and only its answer is used.
bool UsesSecondary(const AcctSkillTemplate* t) {
    AcctSkillTemplate copy = *t;
    return AcctTemplateTrimSecondary(&copy) != 0;
}

const u16* ProfessionName(u32 profession) {
    return TextGet(ConstCharGetProfessionName(profession));
}

// The profession an equipment entry asks for (11: any). Rows past the
// tables ask for none; the decoders never give them.
u32 ItemProfession(u32 row) {
    return row < kConstItemPvpCount ? ConstItemPvpGet(row)->value4 : kTemplateProfessionNone;
}
u32 UpgradeProfession(u32 row) {
    return row < kConstItemPvpUnlockCount ? ConstItemPvpGetUnlock(row)->value6 : kTemplateProfessionNone;
}

// The agent's inventory key, 0 when it has none (yet).
u32 InventoryOf(u32 agent) {
    // The answer is just 1 or 0. For the player's own character the own inventory must exist
    // before the lookup is made.
    if (!agent || (agent == ChCliGetOwnAgentId() && !ItCliHasOwnInventory())) return 0;
    return GmItemInventoryOfAgent(agent) && ItCliHasInventory(agent) ? 1 : 0;
}

// Turns a slot number into its bit, so slot 3 tests the mask 8. Bits of the word outside the slot
// mask do not count.
bool TakesPart(u32 slotWord) {
    return GmItemSlotMaskTest(1u << (slotWord & kTemplateSlotMask));
}

}  // namespace ITemplatesHelpers

using namespace ITemplatesHelpers;

// Gives the id under which a skill is stored in a template. A row is followed to its counterpart
// only when it is flagged as a variant and has one; kConstSkillCount there means none. The fixed
// pair is applied last, so a variant whose counterpart is 3068 ends at 411 too. Ids past the table
// become 0.
u32 TemplatesBaseSkill(u32 skill) {
    if (skill >= kConstSkillCount) return 0;
    const ConstSkillRow* row = ConstSkillGet(skill);
    if (row->counterpart != kConstSkillCount && (row->flags & kSkillFlagVariant)) skill = row->counterpart;
    return skill == kSkillShown ? kSkillStored : skill;
}

u32 TemplatesCheckSkill(u32 agent, const AcctSkillTemplate* t, u32* reasons) {
    KV_ASSERTM(t, "TemplatesHelpers");
    u32 r = 0;
    // Answered before the agent is asserted, so an observer with agent 0 gets a refusal and not a
    // failed assert.
    if (MsCliIsObserving()) {
        if (reasons) *reasons = TEMPLATE_FIT_NOT_HERE;
        return 0;
    }
    KV_ASSERTM(agent, "TemplatesHelpers: no agent");
    if (MsCliGetInstanceType() != 0) r |= TEMPLATE_FIT_NOT_HERE;
    if (ProfessionGetPrimary(agent) != t->primary) r |= TEMPLATE_FIT_PRIMARY;
    // The secondary counts only when the template uses it and the agent is the player's own, as
    // the chapter access calls take no agent. The bound on the secondary also keeps the shifts
    // below in range.
    if (t->secondary <= kMaxProfession && UsesSecondary(t) && agent == ChCliGetOwnAgentId()) {
        const u32 bit = 1u << ConstCharGetProfessionChapter(t->secondary);
        const bool missingAlt = !(MsCliGetChapterAccessAlt() & bit);
        const bool missing = !(MsCliGetChapterAccess() & bit);
        // The own player's flag picks which access set decides. Once that one fails, both are
        // reported, so that TemplatesFitText can choose between its three texts. With the flag set
        // and just the other set missing, no reason is added.
        if (ChCliIsOwnPlayerFlag11() ? missingAlt : missing) {
            if (missingAlt) r |= TEMPLATE_FIT_CAMPAIGN_ALT;
            if (missing) r |= TEMPLATE_FIT_CAMPAIGN_MISSING;
        }
        if (!(ProfessionGetSecondaryBits(agent) & (1u << t->secondary))) r |= TEMPLATE_FIT_SECONDARY_LOCKED;
    }
    if (reasons) *reasons = r;
    return r == 0;
}

u32 TemplatesCheckEquip(u32 agent, const AcctEquipmentTemplate* t, u32* reasons, u32* required) {
    KV_ASSERTM(t, "TemplatesHelpers");
    u32 r = 0, need = kTemplateProfessionNone;
    // Written before the early returns, so the caller's variable is set on those paths too.
    if (required) *required = need;
    if (MsCliIsObserving()) {
        if (reasons) *reasons = TEMPLATE_FIT_NOT_HERE;
        return 0;
    }
    KV_ASSERTM(agent, "TemplatesHelpers: no agent");
    // A refusal without a reason: the result is 0 and the reasons are 0. Callers must go by the
    // return value, not by empty reasons.
    if (agent == ChCliGetOwnAgentId() && !ChCliIsOwnPlayerFlag11()) {
        if (reasons) *reasons = 0;
        return 0;
    }
    if (MsCliGetInstanceType() != 0) r |= TEMPLATE_FIT_NOT_HERE;
    const u32 primary = ProfessionGetPrimary(agent);
    const u32 count = t->pieceCount < 7 ? t->pieceCount : 7;
    for (u32 i = 0; i < count; ++i) {
        const AcctEquipmentPiece& e = t->pieces[i];
        // A piece whose slot is not in the item slot mask asks for nothing, whatever its row says.
        if (!TakesPart(e.slot)) continue;
        u32 asked[3], n = 0;
        // A piece with a row is judged by its item alone. One with row 0 is judged by its
        // upgrades, taken from last to first, so among several that ask, the first modifier sets
        // the value left in need.
        if (e.row) {
            asked[n++] = ItemProfession(e.row);
        } else {
            for (u32 k = e.modifierCount < 3 ? e.modifierCount : 3; k-- > 0;) asked[n++] = UpgradeProfession(e.modifiers[k]);
        }
        for (u32 k = 0; k < n; ++k) {
            if (asked[k] == kTemplateProfessionNone) continue;
            need = asked[k];
            if (need != primary) r |= TEMPLATE_FIT_PRIMARY;
        }
    }
    if (required) *required = need;
    if (reasons) *reasons = r;
    return r == 0;
}

void TemplatesCaptureSkill(u32 agent, AcctSkillTemplate* out) {
    KV_ASSERTM(out, "TemplatesHelpers");
    // Cleared first, so an agent without attributes or a skill bar gives empty parts and not old
    // values.
    std::memset(out, 0, sizeof *out);
    out->primary = ProfessionGetPrimary(agent);
    out->secondary = ProfessionGetSecondary(agent);
    if (AttribHas(agent)) {
        u32 cursor = 0;
        bool told = false;
        while (const ChCliAttribute* a = ChCliGetAttributeList(agent, &cursor)) {
            // Both fields are signed and are stored as unsigned below, so a negative one must be
            // dropped here.
            if (a->base <= 0 || a->id < 0) continue;
            // The rest of the list is still walked, and the flag holds the log to a single line.
            if (out->attributeCount == kMaxAttributes) {
                if (!told) LogPrintA(2, "Templates: agent %u has more than 12 ranked attributes; the first 12 are kept", agent);
                told = true;
                continue;
            }
            out->attributes[out->attributeCount] = u32(a->id);
            out->ranks[out->attributeCount] = u32(a->base);
            ++out->attributeCount;
        }
    }
    if (SkillbarHas(agent)) {
        for (u32 slot = 8; slot-- > 0;) {
            u32 skill = 0, copy = 0;
            ChCliGetSkillbarSlot(agent, slot, &skill, &copy);
            // Variants are stored under their base id, so the same bar gives the same template
            // whichever form the agent has.
            out->skills[slot] = TemplatesBaseSkill(skill);
        }
    }
    // Runs last, because whether the secondary is used can be told only after the attributes and
    // skills are filled in.
    if (out->secondary <= kMaxProfession) AcctTemplateTrimSecondary(out);
}

u32 TemplatesCaptureEquipBlock(const u8 block[200], AcctEquipmentTemplate* out) {
    KV_ASSERTM(block && out, "TemplatesHelpers");
    AcctEquipmentTemplate raw;
    static_assert(sizeof raw == 200);
    // Little-endian words, as the item client keeps the block.
    u32 words[kAcctTemplateEquipmentWords];
    // Built by shifts, so the result does not depend on the machine's byte order: the bytes 7, 0,
    // 0, 0 give 7.
    for (u32 i = 0; i < kAcctTemplateEquipmentWords; ++i)
        words[i] = u32(block[4 * i]) | u32(block[4 * i + 1]) << 8 | u32(block[4 * i + 2]) << 16 |
                   u32(block[4 * i + 3]) << 24;
    std::memcpy(&raw, words, sizeof raw);
    std::memset(out, 0, sizeof *out);
    // Refused before the loop, which would otherwise read past the seven entries. The output is
    // already zeroed.
    if (raw.pieceCount > 7) {
        LogPrintA(2, "Templates: an equipment block of %u entries", raw.pieceCount);
        return 0;
    }
    for (u32 i = 0; i < raw.pieceCount; ++i) {
        const AcctEquipmentPiece& e = raw.pieces[i];
        const u32 slot = e.slot & kTemplateSlotMask;
        // Entries for slots 7 and 8 are left out without failing the block, and the rest close up:
        // slots 0, 7 and 1 give two pieces.
        if (slot == 7 || slot == 8) continue;
        // The modifier count is tested before the loop below uses it as a bound.
        bool ok = slot < 7 && e.row < kConstItemPvpCount && e.modifierCount <= 3 && e.dye <= 15;
        for (u32 k = 0; ok && k < e.modifierCount; ++k) ok = e.modifiers[k] < kConstItemPvpUnlockCount;
        // One bad entry refuses the whole block. Earlier entries are already in the output, so it
        // is cleared again and the caller does not see half a set.
        if (!ok) {
            LogPrintA(2, "Templates: equipment block entry %u is out of range", i);
            std::memset(out, 0, sizeof *out);
            return 0;
        }
        out->pieces[out->pieceCount++] = e;
    }
    return 1;
}

void TemplatesApplySkill(u32 agent, const AcctSkillTemplate* t) {
    KV_ASSERTM(agent && t, "TemplatesHelpers");
    // The character may have changed since the window checked: nothing is sent then.
    if (!TemplatesCheckSkill(agent, t, nullptr) || ProfessionGetPrimary(agent) != t->primary || !AttribHas(agent))
        return void(LogPrintA(2, "Templates: a skill template that no longer fits agent %u", agent));
    // The secondary goes out first, since the attributes and skills that follow may belong to it.
    // It is not sent when the template makes no use of it.
    if (t->secondary <= kMaxProfession && UsesSecondary(t)) ChCliSendMsg72(agent, t->secondary);
    const u32 count = t->attributeCount < kMaxAttributes ? t->attributeCount : kMaxAttributes;
    ChCliSetAttributes(agent, count, t->attributes, t->ranks);
    ChCliSetSkillbar(agent, 8, t->skills);
}

// Sends one request for each piece that passes its tests. A piece that fails is skipped and the
// others still go out, so a template may be applied in part.
void TemplatesApplyEquip(u32 agent, const AcctEquipmentTemplate* t) {
    KV_ASSERTM(agent && t, "TemplatesHelpers");
    if (!TemplatesCheckEquip(agent, t, nullptr, nullptr))
        return void(LogPrintA(2, "Templates: an equipment template that no longer fits agent %u", agent));
    if (!InventoryOf(agent))
        return void(LogPrintA(2, "Templates: agent %u has no inventory to dress", agent));
    const bool own = agent == ChCliGetOwnAgentId();
    const u32 count = t->pieceCount < 7 ? t->pieceCount : 7;
    for (u32 i = 0; i < count; ++i) {
        const AcctEquipmentPiece& e = t->pieces[i];
        const u32 slot = e.slot & kTemplateSlotMask;
        if (slot > 8 || e.slot > 9 || e.modifierCount > 3) continue;
        u32 shown = 0;
        const u32 item = ItCliGetEquippedItem(agent, slot, &shown);
        // An equipped item without the table flag is kept and its piece skipped. An empty slot
        // passes.
        if (item && !(ItCliGetItemFlags(item) & kItemFromTable)) continue;
        u32 id = e.row;
        // Row 0 names no item: for the player's own character the item now worn is asked for
        // again, with the template's upgrades and dye. With nothing worn there is nothing to ask
        // for, and the piece is skipped. For another agent the 0 is sent as it is.
        if (!id && item && own) id = ItCliGetItemPvpIndex(item);
        if (own && !id) continue;
        // Tested after the replacement above, so an id read from the worn item is held to the
        // table as well.
        bool ok = id < kConstItemPvpCount;
        for (u32 k = 0; ok && k < e.modifierCount; ++k) ok = e.modifiers[k] < kConstItemPvpUnlockCount;
        if (!ok) continue;
        ItCliRequestPvpItem(agent, id, e.modifierCount, e.modifiers, e.dye, e.slot, kCreateValue);
    }
}

// Gives one text even when several reasons are set: the primary comes first, then the campaign,
// then the locked secondary. The answer is null when none of these applies, for instance when
// TEMPLATE_FIT_NOT_HERE is the only reason, so callers must expect it.
const u16* TemplatesFitText(u32 agent, u32 reasons, u32 primary, u32 secondary) {
    KV_ASSERTM(primary <= kTemplateProfessionNone && secondary <= kMaxProfession, "TemplatesHelpers");
    if (reasons & TEMPLATE_FIT_PRIMARY) {
        const u32 own = ProfessionGetPrimary(agent);
        const u16* name = UiAgentName(agent, "TemplatesHelpers");
        return TextFormat(kTextPrimary,
                          {TextCoded(10, primary <= kMaxProfession ? ProfessionName(primary) : TextGet(3)),
                           TextCoded(11, own <= kMaxProfession ? ProfessionName(own) : TextGet(3)),
                           TextCoded(12, name ? name : TextGet(3))});
    }
    if (!secondary) return nullptr;
    if (reasons & (TEMPLATE_FIT_CAMPAIGN_MISSING | TEMPLATE_FIT_CAMPAIGN_ALT)) {
        const u32 both = TEMPLATE_FIT_CAMPAIGN_MISSING | TEMPLATE_FIT_CAMPAIGN_ALT;
        // Both bits give 47353, the first alone 47354 and the second alone 47355.
        const u32 id = (reasons & both) == both                    ? kTextBothMissing
                       : (reasons & TEMPLATE_FIT_CAMPAIGN_MISSING) ? kTextAccessMissing
                                                                   : kTextAltMissing;
        return TextFormat(id, {TextCoded(10, ProfessionName(secondary)),
                               TextCoded(11, TextGet(ConstChapterGetName(ConstCharGetProfessionChapter(secondary))))});
    }
    if (reasons & TEMPLATE_FIT_SECONDARY_LOCKED)
        return TextFormat(kTextSecondaryLocked, {TextCoded(10, ProfessionName(secondary))});
    return nullptr;
}

const u16* TemplatesKindName(u32 zero, u32 kind) {
    KV_ASSERTM(zero == 0 && kind <= kTemplateEquipment, "TemplatesHelpers");
    return TextGet(kind == kTemplateSkills ? kTextSkills : kTextEquipment);
}

// Capture keeps up to 12 attributes and any positive rank, while this allows 11 attributes and
// ranks up to 12. A captured template can therefore be complete and still have no code.
bool TemplatesSkillEncodable(const AcctSkillTemplate* t) {
    if (!t || t->primary > kMaxProfession || t->secondary > kMaxProfession || t->attributeCount > 11) return false;
    for (u32 i = 0; i < t->attributeCount; ++i)
        if (t->attributes[i] > 50 || t->ranks[i] > 12) return false;
    for (u32 skill : t->skills)
        if (skill >= kConstSkillCount) return false;
    return true;
}

// Here the slot word is tested whole, whereas capture masks it first, so an entry with bits above
// the slot can be captured and still fail. Rows and modifiers pass up to 511.
bool TemplatesEquipEncodable(const AcctEquipmentTemplate* t) {
    if (!t || t->pieceCount > 7) return false;
    for (u32 i = 0; i < t->pieceCount; ++i) {
        const AcctEquipmentPiece& e = t->pieces[i];
        if (e.slot > 7 || e.row >= 512 || e.modifierCount > 3 || e.dye > 15) return false;
        for (u32 k = 0; k < e.modifierCount; ++k)
            if (e.modifiers[k] >= 512) return false;
    }
    return true;
}

// 1 means only that the request was sent. The caller has to wait for the inventory block message
// before it calls TemplatesEquipTake.
u32 TemplatesEquipAsk(u32 agent) {
    if (!InventoryOf(agent)) {
        LogPrintA(2, "Templates: agent %u has no inventory to take equipment from", agent);
        return 0;
    }
    ItCliRequestInventoryBlock(agent);
    return 1;
}

// The local buffer is read only after the item client has reported success. Without a block the
// output stays untouched, but a block that fails its checks leaves it zeroed.
u32 TemplatesEquipTake(u32 agent, AcctEquipmentTemplate* out) {
    u8 block[200];
    if (!agent || !ItCliHasInventory(agent) || !ItCliGetInventoryBlock(agent, block)) {
        LogPrintA(2, "Templates: no equipment block for agent %u", agent);
        return 0;
    }
    return TemplatesCaptureEquipBlock(block, out);
}

u32 TemplatesButton(u32 parent, u32 id, u32 style, u32 text, const char16_t* name) {
    const u32 b = FrameCreate(parent, style, id, UiCtlBtnProc, 0, name);
    if (b) CtlBtnSetText(b, TextChars(TextGet(text)));
    return b;
}

void TemplatesButtonText(u32 button, u32 text) {
    if (button) CtlBtnSetText(button, TextChars(TextGet(text)));
}

u32 TemplatesGoneOverlay(u32 parent, u32 id, u32 text, const char16_t* codedName) {
    // An overlay that exists is returned as it is, so a different text or name has no effect until
    // the old one is destroyed.
    if (const u32 old = FrameGetChild(parent, id)) return old;
    const u32 t = FrameCreate(parent, 0x9080, id, CtlTextProc, 0, nullptr);
    if (!t) return 0;
    static constexpr u32 kRed = 0xFFFC423B;
    FramePushHandler(t, UiCtlTipProc, 0);
    FrameSetMouseFlags(t, 0x11, 0);
    FrameSetLayer(t, 1);
    CtlTextSetColor(t, &kRed);
    CtlTextSetText(t, TextChars(TextFormat(text, {TextCoded(10, reinterpret_cast<const u16*>(codedName))})));
    return t;
}

std::u16string TemplatesAgentName(u32 agent) {
    std::u16string out;
    const u16* n = agent ? ChCliGetAgentName(agent) : nullptr;
    // Agent 0 gives an empty name without a log line; a real agent without a name is logged.
    if (agent && !n) LogPrintA(2, "Templates: agent %u has no name", agent);
    for (const u16* p = n; p && *p; ++p) out.push_back(char16_t(*p));
    return out;
}

void TemplatesReport(const u16* coded) {
    static constexpr u32 kChatKindNotice = 10;
    CommCliShowText(kChatKindNotice, coded);
}

// Places the listed buttons in a row and takes it off the rectangle. Missing or hidden ones use no
// room. With a tallest button of 22 and a gap of 8 the rectangle loses 30 at the top, and with no
// button at all it still loses the gap.
float TemplatesPlaceButtons(u32 frame, FrRectF* rect, std::initializer_list<u32> rightToLeft, u32 leftmost, float gap) {
    static constexpr float kButtonWidth = 100;
    // The measured width, but never less than 100.
    MarginsSpec spec{MARGINS_WIDTH_MAX, kButtonWidth, 0, 0, 0, 0, 0};
    FrRectF row = *rect;
    float tallest = 0;
    for (u32 id : rightToLeft) {
        const u32 b = FrameGetChild(frame, id);
        if (!b || !FrameIsVisible(b)) continue;
        MarginsGetContentRect(b, 0x98, &row, &spec);
        tallest = std::max(tallest, spec.outHeight);
    }
    if (const u32 b = leftmost != kTemplatesNoButton ? FrameGetChild(frame, leftmost) : 0) {
        // Starts from the full rectangle again, as row has already been narrowed by the other
        // buttons.
        FrRectF left = *rect;
        MarginsGetContentRect(b, 0x14, &left, &spec);
        tallest = std::max(tallest, spec.outHeight);
    }
    MarginsInsetRect(MARGINS_TOP, rect, tallest + gap);
    return tallest;
}

void TemplatesClose(u32 frame) {
    // A second close while the frame is already going away does nothing.
    if (FrameIsValid(frame) && !FrameIsDestroying(frame)) FrameDestroy(frame);
}
