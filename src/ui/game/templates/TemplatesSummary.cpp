/*
 * Shows one template as a caption, a body of icons and text, an error line and an optional button
 * that opens its code. CSummary takes either a record or the id of a stored template, keeps the
 * record in equip or skill, and holds one body child that matches bodyKind. Its Refresh rereads a
 * stored template, then sends the body the agent and the record. CSkillBody and CEquipBody keep
 * their own copy and mark professions that do not fit the agent. Children come and go with their
 * content, so measuring and layout skip whatever is absent.
 */
#include "ui/game/templates/TemplatesSummary.h"

#include <cstring>
#include <string>

#include "base/rtl/Array.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/AcctCliTemplate.h"
#include "client/ChCliApi.h"
#include "client/CliUiMsg.h"
#include "client/MsCliApi.h"
#include "const/ConstAttrib.h"
#include "const/ConstChar.h"
#include "const/ConstSealedDeck.h"
#include "const/ConstSkill.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "frames/FrApi.h"
#include "frames/FrMargins.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrText.h"
#include "frames/FrTooltip.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiMsg.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/game/controls/GmCtlItemImage.h"
#include "ui/game/controls/GmCtlSkImage.h"
#include "ui/game/templates/TemplatesHelpers.h"
#include "ui/game/templates/TemplatesList.h"
#include "ui/hud/GmChatLog.h"
#include "ui/game/controls/GmTipSkill.h"

namespace ITemplatesSummary {

constexpr u32 kTextNone = 3, kTextPlain = 8, kTextSeparator = 9, kTextTwoProfessions = 767;
constexpr u32 kTextAttribute = 47348, kTextBadContents = 47349, kTextOtherError = 47350, kTextNotRead = 47351;
constexpr u32 kTextCode = 59953;
constexpr u32 kCaptionColor = 0xFFFFEAB8;
constexpr u32 kCaptionFont = 7;
constexpr u32 kVersusMapFlag = 0x40000, kVersusMapType = 4;
constexpr u32 kSkillStored = 411, kSkillSpecial = 3068;
constexpr float kIconCompact = 32, kEquipColumn = 29.25f, kEquipIcon = 36, kEquipMinWidth = 400, kGap = 2;

// Turns plain text into a coded one for the text controls; null becomes the empty string.
const u16* Plain(const char16_t* text) {
    return TextFormat(kTextPlain, {TextStr(7, text ? text : u"")});
}

u32 Child(u32 f, u32 id) {
    return f ? FrameGetChild(f, id) : 0;
}

// Tooltip displays take no mouse, nor does anything in them.
void NoMouse(u32 f) {
    FrameSetMouseFlags(f, 0, ~0u);
}

// A missing size message gives an empty rectangle, so callers need no null test of their own.
FrRectF ClientRect(uintptr_t w) {
    const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
    return s ? FrRectF{0, 0, s->clientWidth, s->clientHeight} : FrRectF{};
}

// Without a map the answer is no, decided before the map's flags and type are read. Either the
// flag or the type is enough.
bool VersusMap() {
    if (MsCliGetMapId() == kMsCliNoMap) return false;
    return (MsCliGetMapFlags() & kVersusMapFlag) || MsCliGetMapType() == kVersusMapType;
}

// ---- The skill body.

class CSkillBody final : public UiCtlInstance {
public:
    AcctSkillTemplate record{};
    u32 agent = 0;
    // False until the first record arrives. Professions waits for it, since an agent can be set
    // before there is a record to check.
    bool hasRecord = false;

    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        for (u32 i = 0; i < 8; ++i) FrameCreate(f, 0x300, i, GmCtlSkImageProc, 0, nullptr);
        // Hidden until Attributes has lines to show, because OnSize and OnMeasure reserve room for
        // it whenever it is visible.
        if (const u32 t = FrameCreate(f, 0x300, kTemplatesSkillAttributes, CtlTextMlProc, 0, nullptr)) FrameShow(t, 0);
        FrameCreate(f, 0x300, kTemplatesSkillProfessions, CtlTextMlProc, 0, nullptr);
        // 0x400 is the bit that CSummary adds for a compact body, 0x700 instead of 0x300. The
        // children are muted one by one, over the ids up to kTemplatesSkillProfessions; a child
        // with a higher id would need its own call.
        if (FrameTestStyle(f, 0x400)) {
            NoMouse(f);
            for (u32 i = 0; i <= kTemplatesSkillProfessions; ++i)
                if (const u32 c = ITemplatesSummary::Child(f, i)) NoMouse(c);
        }
        FrameRegisterNotify(f, UI_MSG_PROFESSION_SECONDARY_BITS);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case TEMPLATES_BODY_MSG_AGENT:
                // Of what this body shows, just the profession line depends on the agent, so the
                // icons and attributes are left as they are.
                if (u32(w) != agent) {
                    agent = u32(w);
                    Professions();
                }
                return 0;
            case TEMPLATES_BODY_MSG_RECORD:
                if (w) SetRecord(*reinterpret_cast<const AcctSkillTemplate*>(w));
                return 0;
            case UI_MSG_PROFESSION_SECONDARY_BITS: {
                const u32* p = reinterpret_cast<const u32*>(w);
                // A change in the agent's secondary professions can alter which warnings apply, so
                // the line is built again for that agent alone.
                if (p && agent && p[0] == agent) Professions();
                return 0;
            }
            default: return FrameDefProc(info, w, l);
        }
    }
    // The rectangle is used up from the bottom: first the professions, then the attributes if
    // visible, and the icons get what is left. Each icon is an eighth of the width and square, so
    // a width of 400 gives icons of 50.
    void OnSize(uintptr_t w) override {
        FrRectF r = ClientRect(w);
        const u32 f = frameId;
        if (const u32 line = ITemplatesSummary::Child(f, kTemplatesSkillProfessions)) MarginsGetContentRect(line, 0x121, &r, nullptr);
        MarginsInsetRect(MARGINS_BOTTOM, &r, kGap);
        if (const u32 lines = ITemplatesSummary::Child(f, kTemplatesSkillAttributes); lines && FrameIsVisible(lines)) {
            MarginsGetContentRect(lines, 0x121, &r, nullptr);
            MarginsInsetRect(MARGINS_BOTTOM, &r, kGap);
        }
        const float icon = (r.x1 - r.x0) / 8;
        for (u32 i = 0; i < 8; ++i)
            if (const u32 c = ITemplatesSummary::Child(f, i)) FrameSetRect(c, {r.x0 + icon * float(i), r.y0}, {icon, icon});
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        const u32 f = frameId;
        // Has to agree with OnSize. A compact body has a fixed width of 8 * 32 = 256; otherwise
        // the icons share the width on offer. With a profession line of 14 and no attributes, the
        // compact height is 32 + 14 + 2 = 48.
        const float icon = FrameTestStyle(f, 0x400) ? kIconCompact : m->availableWidth / 8;
        FrSizeF out{icon * 8, icon};
        const FrSizeF avail{icon * 8, m->availableHeight};
        if (const u32 line = ITemplatesSummary::Child(f, kTemplatesSkillProfessions)) out.h += FrameMeasure(line, avail).h + kGap;
        if (const u32 lines = ITemplatesSummary::Child(f, kTemplatesSkillAttributes); lines && FrameIsVisible(lines))
            out.h += FrameMeasure(lines, avail).h + kGap;
        *m->out = out;
    }

private:
    void SetRecord(const AcctSkillTemplate& t) {
        // CSummary sends its record at each refresh, even if just the caption changed; comparing
        // the bytes avoids rebuilding the icons and tooltips for nothing.
        if (hasRecord && std::memcmp(&t, &record, sizeof t) == 0) return;
        record = t;
        hasRecord = true;
        Professions();
        const u32 f = frameId;
        // Ranks indexed by attribute id, for the tooltips below. Attributes {5, 9} with ranks {12,
        // 10} set ranks[5] to 12 and ranks[9] to 10; an attribute the template does not list keeps
        // 0. Ids of 51 and above are skipped, as they would fall outside the array.
        u32 ranks[51] = {};
        // Capped at 12, the size of the arrays in Attributes, which relies on this limit and does
        // not test it again.
        const u32 count = record.attributeCount < 12 ? record.attributeCount : 12;
        for (u32 i = 0; i < count; ++i)
            if (record.attributes[i] < 51) ranks[record.attributes[i]] = record.ranks[i];
        const bool versus = VersusMap();
        const bool sealed = MsCliGetMapId() != kMsCliNoMap && ConstSealedDeckIsSpecialSkill(MsCliGetMapId());
        for (u32 slot = 8; slot-- > 0;) {
            // A skill number beyond the table is treated as an empty slot, so ConstSkillGet is not
            // called with it.
            u32 skill = record.skills[slot] < kConstSkillCount ? record.skills[slot] : 0;
            if (skill && versus) {
                const ConstSkillRow* row = ConstSkillGet(skill);
                // On a versus map a skill is swapped for its counterpart. A counterpart of
                // kConstSkillCount means there is none, and a skill that is itself flagged as a
                // variant stays as it is.
                if (row->counterpart != kConstSkillCount && !(row->flags & kSkillFlagVariant)) skill = row->counterpart;
            }
            // Tested after the versus swap, so it applies to the skill that would actually be
            // shown.
            if (skill == kSkillStored && sealed) skill = kSkillSpecial;
            const u32 icon = ITemplatesSummary::Child(f, slot);
            if (!icon) continue;
            FrameSendMessage(icon, GM_SKIMAGE_MSG_SKILL, skill, 0);
            // A compact body takes no mouse, so tooltips would never appear and are not set.
            if (FrameTestStyle(f, 0x400)) continue;
            if (!skill) {
                // Icons are reused from one record to the next, so an empty slot has to drop the
                // tooltip of the skill it held before.
                FrameSetTooltip(icon, 0, nullptr, nullptr, 0);
                continue;
            }
            const u32 attribute = ConstSkillGet(skill)->attribute;
            // The tooltip uses the rank from the template, not the character's own. A skill whose
            // attribute id is above 50 gets rank 0.
            const GmTipSkillRecord tip{skill, 0, kGmTipSkillFixedRank, 0, attribute <= 50 ? ranks[attribute] : 0};
            GmTipSkillSet(icon, tip);
        }
        Attributes(count);
    }
    // Highest rank first; equal ranks keep their order.
    void Attributes(u32 count) {
        u32 ids[12], ranks[12];
        for (u32 i = 0; i < count; ++i) ids[i] = record.attributes[i], ranks[i] = record.ranks[i];
        // Written with additions on the left, because count - 1 would wrap around for a count of
        // 0. The strict comparison further down is what leaves equal ranks in place.
        for (u32 pass = 0; pass + 1 < count; ++pass)
            for (u32 i = 0; i + 1 < count - pass; ++i)
                if (ranks[i] < ranks[i + 1]) std::swap(ranks[i], ranks[i + 1]), std::swap(ids[i], ids[i + 1]);
        const u32 lines = ITemplatesSummary::Child(frameId, kTemplatesSkillAttributes);
        if (!lines) return;
        // With no attributes the line is hidden instead of emptied, so that measuring and layout
        // give it no room.
        if (!count) return void(FrameShow(lines, 0));
        TextBuffer text;
        for (u32 i = count; i-- > 0;) {
            // The separator goes before each entry except the first one appended, which is the one
            // at i = count - 1.
            if (i + 1 != count) TextBufferAppend(&text, kTextSeparator);
            const u16* name = ids[i] <= 50 ? TextGet(ConstAttribGetName(ids[i])) : TextGet(kTextNone);
            TextBufferAppendFormat(&text, kTextAttribute, {TextNum(1, ranks[i]), TextCoded(10, name)});
        }
        CtlTextMlSetText(lines, TextChars(text.Ptr()));
        FrameShow(lines, 1);
    }
    void Professions() {
        const u32 line = ITemplatesSummary::Child(frameId, kTemplatesSkillProfessions);
        if (!line || !hasRecord) return;
        u32 reasons = 0;
        // Without an agent there is nobody to check against: reasons stays 0 and no name is
        // marked.
        if (agent) {
            const u32 fits = TemplatesCheckSkill(agent, &record, &reasons);
            KV_ASSERTM(!fits || !reasons, "TemplatesSummary");
        }
        const u16* primary = nullptr;
        // Profession numbers 1 to 10 have names here; 0 or a larger number leaves primary null,
        // which is shown as the none text below.
        if (record.primary && record.primary <= 10) {
            primary = TextGet(ConstCharGetProfessionName(record.primary));
            if (reasons & TEMPLATE_FIT_PRIMARY) primary = TemplatesWarning(primary);
        }
        // The trim call takes a pointer it can write through, so it works on a copy and the record
        // stays as received. The secondary profession is shown only if that call returns nonzero.
        AcctSkillTemplate copy = record;
        const u16* text;
        if (record.secondary && record.secondary <= 10 && AcctTemplateTrimSecondary(&copy)) {
            const u16* secondary = TextGet(ConstCharGetProfessionName(record.secondary));
            // Three different findings about the secondary profession lead to the same mark; the
            // text does not tell them apart.
            if (reasons & (TEMPLATE_FIT_SECONDARY_LOCKED | TEMPLATE_FIT_CAMPAIGN_MISSING | TEMPLATE_FIT_CAMPAIGN_ALT))
                secondary = TemplatesWarning(secondary);
            text = TextFormat(kTextTwoProfessions,
                              {TextCoded(10, primary ? primary : TextGet(kTextNone)), TextCoded(11, secondary)});
        } else {
            text = primary ? primary : TextGet(kTextNone);
        }
        CtlTextMlSetText(line, TextChars(text));
    }
};

// ---- The equipment body.

class CEquipBody final : public UiCtlInstance {
public:
    AcctEquipmentTemplate record{};
    u32 agent = 0;
    bool hasRecord = false;

    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        FrameCreate(f, 0x300, kTemplatesEquipProfession, CtlTextMlProc, 0, nullptr);
        // The child id encodes piece and row: e + 1 + 10 * k, where k 0 is the item and k 1 to 3
        // are its modifiers. Piece 2 has its item at 3 and its first modifier at 13. Show in
        // SetRecord and the layout use the same formula.
        for (u32 e = 0; e < 7; ++e)
            for (u32 k = 0; k < 4; ++k)
                if (const u32 icon = FrameCreate(f, 0, e + 1 + 10 * k, GmCtlItemImageProc, 0, nullptr))
                    FrameShow(icon, 0);
        if (FrameTestStyle(f, 0x400)) {
            NoMouse(f);
            // The largest icon id is 6 + 1 + 10 * 3 = 37, hence the limit of 38. Ids in the gaps,
            // such as 8, have no child and are passed over.
            for (u32 id = 0; id < 38; ++id)
                if (const u32 c = ITemplatesSummary::Child(f, id)) NoMouse(c);
        }
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case TEMPLATES_BODY_MSG_AGENT:
                if (u32(w) != agent) {
                    agent = u32(w);
                    Profession();
                }
                return 0;
            case TEMPLATES_BODY_MSG_RECORD:
                if (w) SetRecord(*reinterpret_cast<const AcctEquipmentTemplate*>(w));
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
    void OnSize(uintptr_t w) override {
        FrRectF r = ClientRect(w);
        const u32 f = frameId;
        if (const u32 line = ITemplatesSummary::Child(f, kTemplatesEquipProfession); line && FrameIsVisible(line))
            MarginsGetContentRect(line, 0x121, &r, nullptr);
        MarginsInsetRect(MARGINS_BOTTOM, &r, kGap);
        float x = r.x0;
        for (u32 e = 0; e < 7; ++e) {
            const u32 item = ITemplatesSummary::Child(f, e + 1);
            // A hidden item takes no column, so the visible pieces close up to the left. Its
            // modifiers are not placed either, as x moves on just for visible pieces.
            if (!item || !FrameIsVisible(item)) continue;
            for (u32 k = 0; k < 4; ++k)
                if (const u32 icon = ITemplatesSummary::Child(f, e + 1 + 10 * k))
                    FrameSetRect(icon, {x, r.y0 + kEquipIcon * float(k)}, {kEquipColumn, kEquipIcon});
            x += kEquipColumn;
        }
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        const u32 f = frameId;
        FrSizeF line{};
        if (const u32 l = ITemplatesSummary::Child(f, kTemplatesEquipProfession); l && FrameIsVisible(l))
            line = FrameMeasure(l, {m->availableWidth, m->availableHeight});
        float width = 0;
        u32 most = 0;
        // The piece count comes from the record, so it is limited to the 7 pieces that have icons.
        for (u32 e = 0; e < record.pieceCount && e < 7; ++e) {
            if (!record.pieces[e].row) continue;
            width += kEquipIcon;
            if (record.pieces[e].modifierCount > most) most = record.pieces[e].modifierCount;
        }
        *m->out = {width > line.w ? width : line.w, line.h + kGap + kEquipIcon * float(1 + (most < 3 ? most : 3))};
    }

private:
    // Fills the icon before showing it. When hiding, the old content stays in the icon, and the
    // remaining arguments are not used.
    void Show(u32 id, bool on, u32 first = 0, u32 item = 0, u32 kind = 0) {
        const u32 icon = ITemplatesSummary::Child(frameId, id);
        if (!icon) return;
        if (on) {
            const GmCtlItemImageItem r{first, item, kind};
            FrameSendMessage(icon, GM_ITEMIMAGE_MSG_ITEM, uintptr_t(&r), 0);
        }
        FrameShow(icon, on);
    }
    void SetRecord(const AcctEquipmentTemplate& t) {
        if (hasRecord && std::memcmp(&t, &record, sizeof t) == 0) return;
        record = t;
        hasRecord = true;
        Profession();
        const u32 count = record.pieceCount < 7 ? record.pieceCount : 7;
        for (u32 e = 0; e < count; ++e) {
            const AcctEquipmentPiece& p = record.pieces[e];
            const u32 slot = p.slot & kTemplateSlotMask;
            if (slot == 7 || slot == 8) continue;
            const bool item = p.row != 0;
            Show(e + 1, item, p.dye, p.row, 1);
            // Modifier k of piece e has the id e + 11 + 10 * k, so the third modifier of piece 2
            // is 2 + 11 + 20 = 33. Slots past modifierCount are hidden, as are the modifiers of a
            // piece without an item.
            for (u32 k = 0; k < 3; ++k) Show(e + 11 + 10 * k, item && k < p.modifierCount, 0, p.modifiers[k], 2);
        }
        // An earlier record may have had more pieces; their items and modifiers are hidden here.
        for (u32 e = count; e < 7; ++e)
            for (u32 k = 0; k < 4; ++k) Show(e + 1 + 10 * k, false);
        // Showing or hiding an item shifts the columns after it, so the layout has to run again.
        FrameQueueLayout(frameId);
    }
    void Profession() {
        const u32 line = ITemplatesSummary::Child(frameId, kTemplatesEquipProfession);
        if (!line || !hasRecord) return;
        // Unlike the skill body, this one falls back to the player's own character when no agent
        // is set, so warnings can appear in that case too.
        const u32 who = agent ? agent : ChCliGetOwnAgentId();
        u32 reasons = 0, required = kTemplateProfessionNone;
        if (who) {
            const u32 fits = TemplatesCheckEquip(who, &record, &reasons, &required);
            KV_ASSERTM(!fits || !reasons, "TemplatesSummary");
        }
        // A number above 10 has no profession name here, so the line is hidden and takes no room.
        if (required > 10) return void(FrameShow(line, 0));
        const u16* name = TextGet(ConstCharGetProfessionName(required));
        CtlTextMlSetText(line, TextChars((reasons & TEMPLATE_FIT_PRIMARY) ? TemplatesWarning(name) : name));
        FrameShow(line, 1);
    }
};

u32 SkillBodyProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CSkillBody>::Proc(info, w, l);
}
u32 EquipBodyProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CEquipBody>::Proc(info, w, l);
}

// ---- The summary.

class CSummary final : public UiCtlInstance {
public:
    u32 agent = 0;
    // Says which of equip and skill is in use and which body child exists. Only SetBodyKind
    // changes it, so that the value and the child stay in step.
    u32 bodyKind = kTemplateNone;
    AcctEquipmentTemplate equip{};
    AcctSkillTemplate skill{};
    // The id of the store template being followed, or 0 when a record was handed over or there is
    // nothing to show.
    u32 stored = 0;
    // The title is plain text and the caption is already coded. In Refresh the caption wins over
    // the title, and the title over the name of a stored template.
    std::u16string title, caption;
    bool hasTitle = false, hasCaption = false;

    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        KV_ASSERTM(!(FrameTestStyle(f, TEMPLATES_SUMMARY_CODE_BUTTON) && FrameTestStyle(f, TEMPLATES_SUMMARY_COMPACT)),
                   "TemplatesSummary: a code button on a compact summary");
        if (Compact()) NoMouse(f);
        FrameRegisterNotify(f, UI_MSG_TEMPLATE_REPLACED);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case TEMPLATES_SUMMARY_MSG_CAPTION: {
                // A coded text.
                const auto* text = reinterpret_cast<const char16_t*>(w);
                // Null removes the caption, while an empty string still counts as one and hides
                // the title or stored name. An unchanged caption returns early and causes no
                // refresh.
                if (!text ? !hasCaption : (hasCaption && caption == text)) return 0;
                hasCaption = text != nullptr;
                caption = text ? text : u"";
                Refresh();
                return 0;
            }
            case TEMPLATES_SUMMARY_MSG_TITLE: {
                const auto* text = reinterpret_cast<const char16_t*>(w);
                // An empty title counts as none. There is no refresh here, so the title appears
                // with the next message that causes one; send it before the content.
                hasTitle = text && *text;
                title = text ? text : u"";
                return 0;
            }
            case TEMPLATES_SUMMARY_MSG_AGENT:
                if (u32(w) == agent) return 0;
                agent = u32(w);
                Refresh();
                return 0;
            case TEMPLATES_SUMMARY_MSG_EQUIP:
                if (!w) return 0;
                equip = *reinterpret_cast<const AcctEquipmentTemplate*>(w);
                // Clearing stored cuts the link to the store: Refresh then keeps the record just
                // copied instead of reading one over it. The body kind is set before Refresh,
                // which sends the record to whatever body exists.
                stored = 0;
                SetBodyKind(kTemplateEquipment);
                Refresh();
                return 0;
            case TEMPLATES_SUMMARY_MSG_SKILL:
                if (!w) return 0;
                skill = *reinterpret_cast<const AcctSkillTemplate*>(w);
                stored = 0;
                SetBodyKind(kTemplateSkills);
                Refresh();
                return 0;
            case TEMPLATES_SUMMARY_MSG_STORED:
                // The same id again changes nothing. An id of 0 is ignored just when there is no
                // body either; if a handed-over record is showing, it still has to be cleared.
                if (u32(w) == stored && (stored || bodyKind == kTemplateNone)) return 0;
                stored = u32(w);
                if (!stored) SetBodyKind(kTemplateNone);
                Refresh();
                return 0;
            case UI_MSG_TEMPLATE_REPLACED: {
                const auto* note = reinterpret_cast<const AcctCliTemplateNote*>(w);
                // The followed template was replaced in the store under the same id, so Refresh
                // reads its new contents.
                if (note && stored && note->templateId == stored) Refresh();
                return 0;
            }
            default: return FrameDefProc(info, w, l);
        }
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || n->childId != kTemplatesSummaryCode || n->code != CTL_BTN_NOTIFY_ACTIVATED) return;
        if (bodyKind == kTemplateNone) return;
        char16_t code[kAcctTemplateCodeUnits] = {};
        // The check comes before encoding, so a record that cannot be written as a code is logged
        // and no window is requested.
        if (bodyKind == kTemplateSkills ? !TemplatesSkillEncodable(&skill) : !TemplatesEquipEncodable(&equip))
            return void(LogPrintA(2, "TemplatesSummary: the template cannot be written as a code"));
        if (bodyKind == kTemplateSkills) AcctTemplateEncodeSkill(&skill, code);
        else AcctTemplateEncodeEquipment(&equip, code);
        // The name sent along is the text the caption shows, whatever its source. It and the code
        // live in local buffers, valid just during the broadcast.
        TArray<char16_t> name(64);
        if (const u32 c = ITemplatesSummary::Child(frameId, kTemplatesSummaryCaption)) CtlTextGetText(c, &name);
        const GmChatTemplateOpen open{0, bodyKind, code, name.Count() ? name.Ptr() : u""};
        FrameBroadcast(UI_MSG_TEMPLATE_OPEN, uintptr_t(&open), 0);
    }
    void OnSize(uintptr_t w) override {
        FrRectF r = ClientRect(w);
        const u32 f = frameId;
        const float half = FrameGetTextHeight(f) / 2;
        if (const u32 c = ITemplatesSummary::Child(f, kTemplatesSummaryCaption)) {
            MarginsGetContentRect(c, 0x125, &r, nullptr);
            MarginsInsetRect(MARGINS_BOTTOM, &r, kGap);
        }
        if (const u32 body = Body()) {
            MarginsGetContentRect(body, 0x121, &r, nullptr);
            MarginsInsetRect(MARGINS_BOTTOM, &r, half);
        }
        if (const u32 e = ITemplatesSummary::Child(f, kTemplatesSummaryError)) {
            MarginsGetContentRect(e, 0x121, &r, nullptr);
            MarginsInsetRect(MARGINS_BOTTOM, &r, half);
        }
        if (const u32 b = ITemplatesSummary::Child(f, kTemplatesSummaryCode)) MarginsGetContentRect(b, 0x105, &r, nullptr);
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        const u32 f = frameId;
        const float half = FrameGetTextHeight(f) / 2;
        const FrSizeF avail{m->availableWidth, m->availableHeight};
        FrSizeF out{0, 0};
        // A child that does not exist adds neither height nor gap. Heights are summed and the
        // widest child sets the width; the gaps are those used in OnSize.
        auto add = [&](u32 c, float gap) {
            if (!c) return;
            const FrSizeF s = FrameMeasure(c, avail);
            out.h += s.h + gap;
            if (s.w > out.w) out.w = s.w;
        };
        add(ITemplatesSummary::Child(f, kTemplatesSummaryCaption), kGap);
        add(Body(), half);
        add(ITemplatesSummary::Child(f, kTemplatesSummaryError), half);
        add(ITemplatesSummary::Child(f, kTemplatesSummaryCode), 0);
        // A compact summary takes its body's width, so a long caption does not widen it. The
        // equipment minimum comes after the cap and wins over it: with 300 available the width is
        // still 400.
        if (Compact()) {
            if (const u32 body = Body()) out.w = FrameMeasure(body, avail).w;
            if (out.w > avail.w) out.w = avail.w;
            if (bodyKind == kTemplateEquipment && out.w < kEquipMinWidth) out.w = kEquipMinWidth;
        }
        *m->out = out;
    }

private:
    bool Compact() const { return FrameTestStyle(frameId, TEMPLATES_SUMMARY_COMPACT) != 0; }
    u32 Body() const { return bodyKind == kTemplateNone ? 0 : ITemplatesSummary::Child(frameId, bodyKind + 1); }

    void SetBodyKind(u32 kind) {
        KV_ASSERTM(kind <= kTemplateNone, "TemplatesSummary");
        if (kind == bodyKind) return;
        const u32 f = frameId;
        // The old body has to go while bodyKind still has its former value, because Body derives
        // the child id from it.
        if (const u32 old = Body()) FrameDestroy(old);
        bodyKind = kind;
        if (kind != kTemplateNone) {
            const u32 style = Compact() ? 0x700 : 0x300;
            const u32 body = FrameCreate(f, style, kind + 1, kind == kTemplateSkills ? SkillBodyProc : EquipBodyProc,
                                         0, nullptr);
            if (body && Compact()) NoMouse(body);
        }
        // The code button exists just as long as there is a body, since without a record there is
        // nothing to encode.
        if (FrameTestStyle(f, TEMPLATES_SUMMARY_CODE_BUTTON)) {
            const u32 button = ITemplatesSummary::Child(f, kTemplatesSummaryCode);
            if (kind != kTemplateNone && !button) {
                if (const u32 b = FrameCreate(f, 0x8300, kTemplatesSummaryCode, UiCtlBtnProc, 0, nullptr))
                    CtlBtnSetText(b, TextChars(TextGet(kTextCode)));
            } else if (kind == kTemplateNone && button) {
                FrameDestroy(button);
            }
        }
    }

    void Refresh() {
        const u32 f = frameId;
        const u16* captionText = nullptr;
        u32 error = 0;
        u32 kind = kTemplateNone;
        // The stored template is handled first, because reading it decides the body, the default
        // caption and the error. One that has left the store loses its body and gives the general
        // error.
        if (stored && !TemplatesIdLive(stored, &kind)) {
            LogPrintA(2, "TemplatesSummary: template %u is not in the store", stored);
            error = kTextOtherError;
            SetBodyKind(kTemplateNone);
        } else if (stored) {
            const char16_t* name = AcctCliTemplateGetName(stored);
            // Set before the contents are read, so a template that fails to load still shows its
            // name above the error.
            captionText = Plain(name ? name : u"");
            u32 result = kAcctTemplateOk, read = 0;
            if (kind == kTemplateSkills) read = AcctCliTemplateGetSkill(stored, &skill, &result);
            else if (kind == kTemplateEquipment) read = AcctCliTemplateGetEquipment(stored, &equip, &result);
            else LogPrintA(2, "TemplatesSummary: template %u is of kind %u", stored, kind);
            if (read) {
                SetBodyKind(kind);
            } else {
                // If the kind was neither skills nor equipment, nothing was read and result is
                // still kAcctTemplateOk, which ends in the general error.
                error = result == kAcctTemplateInvalid ? kTextBadContents
                        : result == kAcctTemplateFileError ? kTextNotRead
                                                           : kTextOtherError;
                SetBodyKind(kTemplateNone);
            }
        }
        if (hasTitle) captionText = Plain(title.c_str());
        if (const u32 body = Body()) {
            // The agent goes first: a new body has no record yet and does nothing more with it, so
            // the professions are checked once, when the record follows.
            FrameSendMessage(body, TEMPLATES_BODY_MSG_AGENT, agent, 0);
            FrameSendMessage(body, TEMPLATES_BODY_MSG_RECORD, bodyKind == kTemplateSkills ? uintptr_t(&skill) : uintptr_t(&equip), 0);
        }
        if (hasCaption) captionText = reinterpret_cast<const u16*>(caption.c_str());
        u32 e = ITemplatesSummary::Child(f, kTemplatesSummaryError);
        if (error) {
            if (!e) e = FrameCreate(f, 0x300, kTemplatesSummaryError, CtlTextMlProc, 0, nullptr);
            if (e) {
                if (Compact()) NoMouse(e);
                CtlTextMlSetText(e, TextChars(TextGet(error)));
            }
        } else if (e) {
            // The error line is destroyed, not emptied, because layout and measuring give room to
            // it as long as it exists.
            FrameDestroy(e);
        }
        u32 c = ITemplatesSummary::Child(f, kTemplatesSummaryCaption);
        if (captionText) {
            if (!c) {
                c = FrameCreate(f, 0x300, kTemplatesSummaryCaption, CtlTextProc, 0, nullptr);
                if (c) {
                    // Font and colour are set once, when the label is created; later refreshes
                    // change just its text.
                    FrameSetFont(c, kCaptionFont);
                    CtlTextSetColor(c, &kCaptionColor);
                    if (Compact()) NoMouse(c);
                }
            }
            if (c) CtlTextSetText(c, TextChars(captionText));
        } else if (c) {
            FrameDestroy(c);
        }
        FrameQueueLayout(f);
    }
};

}  // namespace ITemplatesSummary

using namespace ITemplatesSummary;

// Wraps a coded text in the warning colour by joining three coded parts: opening tag, text,
// closing tag. The tags are made into coded texts first, because the text between them is already
// coded.
const u16* TemplatesWarning(const u16* coded) {
    const u16* open = TextFormat(kTextPlain, {TextStr(7, u"<c=@Warning>")});
    const u16* close = TextFormat(kTextPlain, {TextStr(7, u"</c>")});
    return TextConcat(TextConcat(open, coded), close);
}

u32 TemplatesSummaryProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CSummary>::Proc(info, w, l);
}
