/*
 * Shows a skill's name, a row of figures and its description. OnAttach copies the record and
 * Create makes a child for each figure the skill's row calls for, using the figure's kind as the
 * child id. Measure and Size both measure the children anew and have to agree on gaps and least
 * widths. While the tooltip is open, Notification replaces just the description, when an
 * attribute, title or preference it depends on changes. GmTipSkillDescription builds that text
 * from a record alone and needs no tooltip.
 */
#include "ui/game/controls/GmTipSkill.h"

#include <algorithm>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/ChCliAttrib.h"
#include "client/ChCliTitle.h"
#include "const/ConstKey.h"
#include "const/ConstSkill.h"
#include "engine/controls/CtlTextMl.h"
#include "frames/FrApi.h"
#include "frames/FrKey.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMouse.h"
#include "frames/FrRect.h"
#include "frames/FrTooltip.h"
#include "prefs/PrApi.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlTip.h"
#include "ui/game/controls/GmCtlSkStat.h"
#include "ui/game/controls/GmSkHelpers.h"

namespace IGmTipSkill {

constexpr u32 kTextStyle = 0x300, kFigureStyle = 0x300;
constexpr u32 kHeroKeyAction = 208;
// Figures and Size both apply kFigureMin, so the width asked for matches the columns placed.
// kDescriptionMin is the width tried for the description when name and figures are narrower.
constexpr float kFigureMin = 35, kGap = 5, kDescriptionMin = 200;
// The figures from the right edge.
constexpr u32 kFigureOrder[] = {6, 5, 1, 3, 9, 4, 7};
constexpr u32 kNameColor = 0xFFFFEAB8, kDescriptionColor = 0xFFF0F0F0;

// Holds its own copy of the record. A skill of 0 means that no children were made, and OnControl
// then skips the updates.
struct Tip : UiCtlInstance {
    GmTipSkillRecord record{};
};

u32 Text(u32 frame, u32 id, u32 color) {
    const u32 c = FrameCreate(frame, kTextStyle, id, CtlTextMlProc, 0, nullptr);
    FrameSetMouseFlags(c, 0, ~0u);
    CtlTextMlSetTextColor(c, &color);
    return c;
}

// Since kind is also the child id, it has to stay within 0 to 9, the range Figures walks, and
// clear of 11 and 12, the description and the name.
void Figure(u32 frame, u32 skill, u32 kind) {
    const GmCtlSkStatCreate create{skill, kind};
    if (const u32 c = FrameCreate(frame, kFigureStyle, kind, GmCtlSkStatProc, uintptr_t(&create), nullptr))
        FrameSetMouseFlags(c, 0, ~0u);
}

void ShowDescription(const Tip& t) {
    if (const u32 c = t.Child(kGmTipSkillDescription))
        CtlTextMlSetText(c, TextChars(GmTipSkillDescription(t.record)));
}

// The figures' row: total width (each at least 35) and height (4 less, not below 0).
FrSizeF Figures(u32 frame, FrSizeF available) {
    // Figures that measure 28 by 20 and 50 by 24 give a width of 35 + 50 = 85 and a height of 24 -
    // 4 = 20.
    FrSizeF out{0, 0};
    for (u32 kind = 0; kind <= 9; ++kind) {
        const u32 c = FrameGetChild(frame, kind);
        if (!c) continue;
        const FrSizeF s = FrameMeasure(c, available);
        out.w += std::max(s.w, kFigureMin);
        out.h = std::max(out.h, s.h);
    }
    // Without the lower bound a skill with no figures would report a height of -4.
    out.h = std::max(out.h - 4, 0.0f);
    return out;
}

void Measure(const Tip& t, uintptr_t w) {
    const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
    if (!m) return;
    const FrSizeF available{m->availableWidth, m->availableHeight};
    const u32 name = t.Child(kGmTipSkillName);
    const u32 description = t.Child(kGmTipSkillDescription);
    const FrSizeF n = name ? FrameMeasure(name, available) : FrSizeF{0, 0};
    const FrSizeF f = Figures(t.frameId, available);
    float width = n.w + f.w + 2;
    // A name of 90 and figures of 70 make 162, so the description is measured at a width of 200.
    // If it uses 180 of that, the tip becomes 180 wide; if it uses 150, the tip stays at 162.
    if (width < kDescriptionMin && description)
        width = std::max(width, FrameMeasure(description, {kDescriptionMin, available.h}).w);
    // Measured again at the final width, because the height of wrapped text depends on it.
    const float dh = description ? FrameMeasure(description, {width, available.h}).h : 0;
    FrameAnswerMeasure(w, {width, std::max(n.h, f.h) + dh + kGap});
}

void Size(const Tip& t) {
    FrSizeF size{};
    FrameGetGeometry(t.frameId, nullptr, &size, nullptr, nullptr);
    const u32 name = t.Child(kGmTipSkillName);
    const FrSizeF n = name ? FrameMeasure(name, size) : FrSizeF{0, 0};
    if (name) FrameSetRect(name, {0, size.h - n.h}, n);
    const FrSizeF f = Figures(t.frameId, size);
    // Columns are handed out leftwards from the right edge. In a width of 200, a first figure of
    // 28 gets 35 at x = 165 and a second of 50 goes to x = 115. A kind that Create makes but
    // kFigureOrder lacks would add to the width and never be placed.
    float right = size.w;
    for (u32 kind : kFigureOrder) {
        const u32 c = t.Child(kind);
        if (!c) continue;
        const FrSizeF s = FrameMeasure(c, size);
        const float w = std::max(s.w, kFigureMin);
        right -= w;
        FrameSetRect(c, {right, size.h - s.h}, {w, s.h});
    }
    if (const u32 d = t.Child(kGmTipSkillDescription)) {
        // The description gets what the taller of name and figures leaves, less the gap, and never
        // a negative height.
        const float top = size.h - std::max(n.h, f.h) - kGap;
        FrameSetRect(d, {0, 0}, {size.w, std::max(top, 0.0f)});
    }
}

// Needs a skill that has a row, since the row is used unchecked; OnAttach sees to that. The order
// in which figures are created does not matter, as Size places them by kFigureOrder.
void Create(Tip* t) {
    const u32 skill = t->record.skill;
    const ConstSkillRow* row = ConstSkillGet(skill);
    if (row->chargeCap) Figure(t->frameId, skill, 1);
    if (ConstSkillGetTypeRow(row->costIndex) > 0) Figure(t->frameId, skill, 3);
    if (row->figure2) Figure(t->frameId, skill, 4);
    if (row->figure && (row->flags & kSkillFlagShowFigure)) Figure(t->frameId, skill, 9);
    // Neither 0 nor 0x7FFFFFFF, the largest signed 32-bit value, gets a figure.
    if (row->recharge != 0 && row->recharge != 0x7FFFFFFF) Figure(t->frameId, skill, 6);
    if (row->useTime != 0) Figure(t->frameId, skill, 5);
    if (row->number3[0] == 0x20000) Figure(t->frameId, skill, 7);
    CtlTextMlSetText(Text(t->frameId, kGmTipSkillName, kNameColor), TextChars(TextGet(row->name)));
    Text(t->frameId, kGmTipSkillDescription, kDescriptionColor);
    ShowDescription(*t);
    // Only this description kind reads the agent's rank, so the others have no use for attribute
    // and title changes.
    if (t->record.kind == kGmTipSkillAtAgentRank) {
        FrameRegisterNotify(t->frameId, UI_MSG_ATTRIBUTE_CHANGED);
        FrameRegisterNotify(t->frameId, UI_MSG_TITLE_CHANGED);
    }
    FrameRegisterNotify(t->frameId, UI_MSG_PREF_CHANGED);
}

void Notification(Tip* t, u32 code, uintptr_t w) {
    if (!t) return;
    const ConstSkillRow* row = ConstSkillGet(t->record.skill);
    switch (code) {
        case UI_MSG_ATTRIBUTE_CHANGED: {
            const auto* c = reinterpret_cast<const ChCliAttribChanged*>(w);
            // The change must concern both the record's agent and the attribute of this skill.
            if (c && c->entry && c->agent == t->record.agent && u32(c->entry->id) == row->attribute) ShowDescription(*t);
            break;
        }
        case UI_MSG_TITLE_CHANGED:
            // Here w is the title itself, not a pointer as for attributes.
            if (u32(w) == row->title) ShowDescription(*t);
            break;
        case UI_MSG_PREF_CHANGED:
            if (u32(w) == kGmSkPrefConcise) ShowDescription(*t);
            break;
        default: break;
    }
}

}  // namespace IGmTipSkill

using namespace IGmTipSkill;

const u16* GmTipSkillDescription(const GmTipSkillRecord& r) {
    const u16* text = nullptr;
    switch (r.kind) {
        case kGmTipSkillAtAgentRank: text = GmSkDescriptionTextAt(r.skill, GmSkAgentSkillRank(r.skill, r.agent)); break;
        case kGmTipSkillRankRange: text = GmSkDescriptionText(r.skill); break;
        // A fixed rank is capped, so 18 is described as 15. A kind with no case of its own also
        // ends here.
        default: text = GmSkDescriptionTextAt(r.skill, r.rank > 15 ? 15 : r.rank); break;
    }
    if (r.mode & (kGmTipSkillHeroOn | kGmTipSkillHeroOff)) {
        u32 index = 0, key = 0;
        const u16* name = FrameFindKeyMapping(kHeroKeyAction, &index, &key) ? ConstKeyGetName(key)
                                                                            : ConstKeyGetName(kHeroKeyAction);
        // The on bit wins if both are set, a combination OnAttach asserts against.
        const u32 id = (r.mode & kGmTipSkillHeroOn) ? 54515 : 56680;
        text = TextConcat(TextConcat(text, TextGet(7)), TextFormat(id, {TextCoded(10, name)}));
    }
    return text;
}

// FrameSetTooltip copies the record, so the caller's may be a temporary.
void GmTipSkillSet(u32 frame, const GmTipSkillRecord& record) {
    FrameSetTooltip(frame, 0, GmTipSkillProc, &record, sizeof record);
}

namespace IGmTipSkill {

class CTip final : public Tip {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), UiCtlTipProc); }
    // The skill tip lays itself out and keeps its size: the plain tip below
    // sees neither message.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        if (info->code == FrMsgSize) Size(*this);
        else if (info->code == FrMsgMeasure) Measure(*this, w);
        else return false;
        return true;
    }
    void OnAttach(uintptr_t w) override {
        // The creation data is the address of a pointer to the record, not of the record itself.
        const auto* r = w ? *reinterpret_cast<const GmTipSkillRecord* const*>(w) : nullptr;
        KV_ASSERTM(r && r->skill, "GmTipSkill: no skill");
        KV_ASSERTM((r->mode & 3) != 3, "GmTipSkill: a hero's skill both on and off");
        KV_ASSERTM(r->kind <= kGmTipSkillFixedRank, "GmTipSkill: description kind");
        record = *r;
        // Create and Notification look the row up without a range check, so an id past the table
        // becomes 0 here and the tooltip stays empty.
        if (record.skill >= kConstSkillCount) {
            LogPrintA(2, "GmTipSkill: skill %u has no row", record.skill);
            record.skill = 0;
        }
        if (record.skill) Create(this);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case UI_MSG_ATTRIBUTE_CHANGED:
            case UI_MSG_TITLE_CHANGED:
            case UI_MSG_PREF_CHANGED:
                if (record.skill) Notification(this, info->code, w);
                break;
            default: break;
        }
        return FrameDefProc(info, w, l);
    }
};

}  // namespace IGmTipSkill

u32 GmTipSkillProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CTip>::Proc(info, w, l);
}
