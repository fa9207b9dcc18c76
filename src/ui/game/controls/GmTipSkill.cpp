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
#include "ui/controls/UiCtlTip.h"
#include "ui/game/controls/GmCtlSkStat.h"
#include "ui/game/controls/GmSkHelpers.h"

namespace IGmTipSkill {

constexpr u32 kTextStyle = 0x300, kFigureStyle = 0x300;
constexpr u32 kHeroKeyAction = 208;
constexpr float kFigureMin = 35, kGap = 5, kDescriptionMin = 200;
// The figures from the right edge.
constexpr u32 kFigureOrder[] = {6, 5, 1, 3, 9, 4, 7};
constexpr u32 kNameColor = 0xFFFFEAB8, kDescriptionColor = 0xFFF0F0F0;

struct Tip {
    u32 frame = 0;
    GmTipSkillRecord record{};
};

Tip* Of(const FrMsgInfo* info) { return info->data ? reinterpret_cast<Tip*>(*info->data) : nullptr; }

u32 Text(u32 frame, u32 id, u32 color) {
    const u32 c = FrameCreate(frame, kTextStyle, id, CtlTextMlProc, 0, nullptr);
    FrameSetMouseFlags(c, 0, ~0u);
    CtlTextMlSetTextColor(c, &color);
    return c;
}

void Figure(u32 frame, u32 skill, u32 kind) {
    const GmCtlSkStatCreate create{skill, kind};
    if (const u32 c = FrameCreate(frame, kFigureStyle, kind, GmCtlSkStatProc, uintptr_t(&create), nullptr))
        FrameSetMouseFlags(c, 0, ~0u);
}

void ShowDescription(const Tip& t) {
    if (const u32 c = FrameGetChild(t.frame, kGmTipSkillDescription))
        CtlTextMlSetText(c, TextChars(GmTipSkillDescription(t.record)));
}

// The figures' row: total width (each at least 35) and height (4 less, not below 0).
FrSizeF Figures(u32 frame, FrSizeF available) {
    FrSizeF out{0, 0};
    for (u32 kind = 0; kind <= 9; ++kind) {
        const u32 c = FrameGetChild(frame, kind);
        if (!c) continue;
        const FrSizeF s = FrameMeasure(c, available);
        out.w += std::max(s.w, kFigureMin);
        out.h = std::max(out.h, s.h);
    }
    out.h = std::max(out.h - 4, 0.0f);
    return out;
}

void Measure(const Tip& t, const FrMeasureMsg* m) {
    const FrSizeF available{m->availableWidth, m->availableHeight};
    const u32 name = FrameGetChild(t.frame, kGmTipSkillName);
    const u32 description = FrameGetChild(t.frame, kGmTipSkillDescription);
    const FrSizeF n = name ? FrameMeasure(name, available) : FrSizeF{0, 0};
    const FrSizeF f = Figures(t.frame, available);
    float width = n.w + f.w + 2;
    if (width < kDescriptionMin && description)
        width = std::max(width, FrameMeasure(description, {kDescriptionMin, available.h}).w);
    const float dh = description ? FrameMeasure(description, {width, available.h}).h : 0;
    *m->out = {width, std::max(n.h, f.h) + dh + kGap};
}

void Size(const Tip& t) {
    FrSizeF size{};
    FrameGetGeometry(t.frame, nullptr, &size, nullptr, nullptr);
    const u32 name = FrameGetChild(t.frame, kGmTipSkillName);
    const FrSizeF n = name ? FrameMeasure(name, size) : FrSizeF{0, 0};
    if (name) FrameSetRect(name, {0, size.h - n.h}, n);
    const FrSizeF f = Figures(t.frame, size);
    float right = size.w;
    for (u32 kind : kFigureOrder) {
        const u32 c = FrameGetChild(t.frame, kind);
        if (!c) continue;
        const FrSizeF s = FrameMeasure(c, size);
        const float w = std::max(s.w, kFigureMin);
        right -= w;
        FrameSetRect(c, {right, size.h - s.h}, {w, s.h});
    }
    if (const u32 d = FrameGetChild(t.frame, kGmTipSkillDescription)) {
        const float top = size.h - std::max(n.h, f.h) - kGap;
        FrameSetRect(d, {0, 0}, {size.w, std::max(top, 0.0f)});
    }
}

void Create(Tip* t) {
    const u32 skill = t->record.skill;
    const ConstSkillRow* row = ConstSkillGet(skill);
    if (row->chargeCap) Figure(t->frame, skill, 1);
    if (ConstSkillGetTypeRow(row->costIndex) > 0) Figure(t->frame, skill, 3);
    if (row->figure2) Figure(t->frame, skill, 4);
    if (row->figure && (row->flags & kSkillFlagShowFigure)) Figure(t->frame, skill, 9);
    if (row->recharge != 0 && row->recharge != 0x7FFFFFFF) Figure(t->frame, skill, 6);
    if (row->useTime != 0) Figure(t->frame, skill, 5);
    if (row->number3[0] == 0x20000) Figure(t->frame, skill, 7);
    CtlTextMlSetText(Text(t->frame, kGmTipSkillName, kNameColor), TextChars(TextGet(row->name)));
    Text(t->frame, kGmTipSkillDescription, kDescriptionColor);
    ShowDescription(*t);
    if (t->record.kind == kGmTipSkillAtAgentRank) {
        FrameRegisterNotify(t->frame, UI_MSG_ATTRIBUTE_CHANGED);
        FrameRegisterNotify(t->frame, UI_MSG_TITLE_CHANGED);
    }
    FrameRegisterNotify(t->frame, UI_MSG_PREF_CHANGED);
}

void Notification(Tip* t, u32 code, uintptr_t w) {
    if (!t) return;
    const ConstSkillRow* row = ConstSkillGet(t->record.skill);
    switch (code) {
        case UI_MSG_ATTRIBUTE_CHANGED: {
            const auto* c = reinterpret_cast<const ChCliAttribChanged*>(w);
            if (c && c->entry && c->agent == t->record.agent && u32(c->entry->id) == row->attribute) ShowDescription(*t);
            break;
        }
        case UI_MSG_TITLE_CHANGED:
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
        default: text = GmSkDescriptionTextAt(r.skill, r.rank > 15 ? 15 : r.rank); break;
    }
    if (r.mode & (kGmTipSkillHeroOn | kGmTipSkillHeroOff)) {
        u32 index = 0, key = 0;
        const u16* name = FrameFindKeyMapping(kHeroKeyAction, &index, &key) ? ConstKeyGetName(key)
                                                                            : ConstKeyGetName(kHeroKeyAction);
        const u32 id = (r.mode & kGmTipSkillHeroOn) ? 54515 : 56680;
        text = TextConcat(TextConcat(text, TextGet(7)), TextFormat(id, {TextCoded(10, name)}));
    }
    return text;
}

void GmTipSkillSet(u32 frame, const GmTipSkillRecord& record) {
    FrameSetTooltip(frame, 0, GmTipSkillProc, &record, sizeof record);
}

u32 GmTipSkillProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    switch (info->code) {
        case FrMsgClassQuery: *reinterpret_cast<FrClassQuery*>(w)->outBase = UiCtlTipProc; return 0;
        case FrMsgAttach: {
            const auto* r = w ? *reinterpret_cast<const GmTipSkillRecord* const*>(w) : nullptr;
            KV_ASSERTM(r && r->skill, "GmTipSkill: no skill");
            KV_ASSERTM((r->mode & 3) != 3, "GmTipSkill: a hero's skill both on and off");
            KV_ASSERTM(r->kind <= kGmTipSkillFixedRank, "GmTipSkill: description kind");
            auto* t = new Tip{info->frameId, *r};
            if (t->record.skill >= kConstSkillCount) {
                LogPrintA(2, "GmTipSkill: skill %u has no row", t->record.skill);
                t->record.skill = 0;
            }
            *info->data = reinterpret_cast<uintptr_t>(t);
            if (t->record.skill) Create(t);
            break;
        }
        case FrMsgDetach:
            delete Of(info);
            *info->data = 0;
            break;
        case FrMsgSize:
            if (const Tip* t = Of(info)) Size(*t);
            return 0;
        case FrMsgMeasure:
            if (const Tip* t = Of(info)) Measure(*t, reinterpret_cast<const FrMeasureMsg*>(w));
            return 0;
        case UI_MSG_ATTRIBUTE_CHANGED:
        case UI_MSG_TITLE_CHANGED:
        case UI_MSG_PREF_CHANGED:
            if (Tip* t = Of(info); t && t->record.skill) Notification(t, info->code, w);
            break;
        default: break;
    }
    return FrameDefProc(info, w, l);
}
