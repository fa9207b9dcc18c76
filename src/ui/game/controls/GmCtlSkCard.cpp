/*
 * Shows one skill as a card of child frames: icon, name, description, tag and up to four stats.
 * CCard stores what the control messages bring in its Card base, and the free helpers push that
 * state into the children. A new skill goes through Rebuild, which remakes the stats; a new agent,
 * a changed tag or a relevant game notification only needs RefreshTexts. A mouse press runs Drag,
 * which asks the parent for permission before it starts.
 */
#include "ui/game/controls/GmCtlSkCard.h"

#include "base/rtl/EdAssert.h"
#include "client/ChCliAttrib.h"
#include "client/CliUiMsg.h"
#include "const/ConstSkill.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrForm.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "prefs/PrApi.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiMake.h"
#include "ui/game/controls/GmCtlSkImage.h"
#include "ui/game/controls/GmCtlSkListEntry.h"
#include "ui/game/controls/GmCtlSkStat.h"
#include "ui/game/controls/GmSkHelpers.h"

namespace IGmCtlSkCard {

constexpr float kDragSide = 56;
constexpr u32 kPrefConcise = kGmSkPrefConcise;

// An agent of 0 selects the general description instead of the one at that agent's rank.
struct Card : UiCtlInstance {
    u32 skill = 0;
    u32 flags = 0;
    u32 agent = 0;
};

// Null for skill 0 and for ids past the table, which the callers treat as an empty card.
const ConstSkillRow* Row(u32 skill) { return skill && skill < kConstSkillCount ? ConstSkillGet(skill) : nullptr; }

u32 Named(u32 parent, u32 style, u32 id, FrProc proc, uintptr_t param, const char16_t* name) {
    return FrameCreate(parent, style, id, proc, param, name);
}

// Writes all texts from the current state, so it can be called after any change. The layout is
// applied each time because the card has separate arrangements with and without a tag.
void RefreshTexts(const Card& c) {
    const ConstSkillRow* row = Row(c.skill);
    const u16* description = !row       ? TextGet(kGmSkTextEmpty)
                             : c.agent ? GmSkDescriptionTextAt(c.skill, GmSkAgentSkillRank(c.skill, c.agent))
                                       : GmSkDescriptionText(c.skill);
    if (const u32 d = c.Child(kSkCardDescription)) CtlTextMlSetText(d, TextChars(description));
    UiSetText(c.Child(kSkCardName), row ? row->name : kGmSkTextEmpty);
    const u32 tag = GmCtlSkListTagText(c.flags);
    const u32 t = c.Child(kSkCardTag);
    if (tag) {
        if (t) {
            UiSetText(t, tag);
            FrameShow(t, 1);
        }
        FrameApplyLayout(c.frameId, u"GmCtlSkList-Description-Tag");
    } else {
        if (t) FrameShow(t, 0);
        FrameApplyLayout(c.frameId, u"GmCtlSkList-Description-NoTag");
    }
}

void Stat(const Card& c, u32 id, u32 kind, const char16_t* name) {
    // Kind 0 means the skill has no such stat, and no child is created.
    if (!kind) return;
    const GmCtlSkStatCreate create{c.skill, kind};
    Named(c.frameId, 0, id, GmCtlSkStatProc, uintptr_t(&create), name);
}

// The skill is stored first because Stat and RefreshTexts read it from the card. Old stats are
// destroyed before new ones are made, since both use the same child ids; an empty card ends up
// with none.
void Rebuild(Card& c, u32 skill) {
    c.skill = skill;
    if (const u32 icon = c.Child(kSkCardIcon)) {
        FrameSendMessage(icon, GM_SKIMAGE_MSG_SKILL, skill, 0);
        FrameSendMessage(icon, GM_SKIMAGE_MSG_UNAVAILABLE, GmSkIsUsableHere(skill) ? 0 : 1, 0);
    }
    for (u32 id : {kSkCardStat1, kSkCardStat4, kSkCardStat3, kSkCardStat2})
        if (const u32 stat = c.Child(id)) FrameDestroy(stat);
    if (Row(skill)) {
        const GmSkStatKinds k = GmCtlSkStatKindsOf(skill);
        Stat(c, kSkCardStat2, k.cost, u"SkillStat2");
        Stat(c, kSkCardStat3, k.time, u"SkillStat3");
        Stat(c, kSkCardStat4, k.recharge, u"SkillStat4");
        Stat(c, kSkCardStat1, k.extra, u"SkillStat1");
    }
    RefreshTexts(c);
    // Without this a new description would open at the scroll position of the previous one.
    if (const u32 d = c.Child(kSkCardDescription)) CtlViewSetVertPos(d, 0);
}

void Drag(const Card& c, const FrMouseMsg* m) {
    if (!c.skill || !m || m->button != 0) return;
    // Copied because the parent may destroy this card while handling a notification, after which c
    // must not be read. For the same reason the frame is checked again after each of the two
    // calls.
    const u32 frame = c.frameId, skill = c.skill, agent = c.agent;
    u32 allowed = 0;
    FrameNotifyParent(frame, GM_SKCARD_NOTIFY_DRAG_ALLOWED, 0, uintptr_t(&allowed));
    if (!allowed || !FrameIsValid(frame)) return;
    // The default holds unless the parent writes another size; 56 by 56 puts the grip point at 28,
    // 28.
    FrSizeF side{kDragSide, kDragSide};
    FrameNotifyParent(frame, GM_SKCARD_NOTIFY_DRAG_SIZE, 0, uintptr_t(&side));
    if (!FrameIsValid(frame)) return;
    if (const u32 cursor = FrameCreateDragImage(0, GmCtlSkImageProc, 0, side, {side.w / 2, side.h / 2}))
        FrameSendMessage(cursor, GM_SKIMAGE_MSG_SKILL, skill, 0);
    const GmSkDragData data{skill, agent, kGmSkDragOutside};
    FrameBeginDrag(frame, 0, 0, kGmSkDragKind, &data, sizeof data);
}

// The meaning of w depends on the code: a record, a title or a preference id. Texts are refreshed
// only if the change touches this card, such as the skill's own attribute on the card's own agent.
void Notification(const Card& c, u32 code, uintptr_t w) {
    const ConstSkillRow* row = Row(c.skill);
    switch (code) {
        case UI_MSG_ATTRIBUTE_CHANGED: {
            const auto* a = reinterpret_cast<const ChCliAttribChanged*>(w);
            if (row && a && a->entry && a->agent == c.agent && u32(a->entry->id) == row->attribute) RefreshTexts(c);
            return;
        }
        case UI_MSG_TITLE_CHANGED:
            if (row && u32(w) == row->title) RefreshTexts(c);
            return;
        case UI_MSG_PREF_CHANGED:
            if (u32(w) == kPrefConcise) RefreshTexts(c);
            return;
        default: return;
    }
}

class CCard final : public Card {
public:
    void OnAttach(uintptr_t) override {
        if (const u32 icon = Named(frameId, 0, kSkCardIcon, GmCtlSkImageProc, 0, u"ImgIcon"))
            FrameSetMouseFlags(icon, 0, ~0u);
        const CtlViewCreate content{0, CtlTextMlProc, 0};
        Named(frameId, 0x8000, kSkCardDescription, UiCtlViewProc, uintptr_t(&content), u"TxtDesc");
        UiMakeText(frameId, kSkCardName, 0x20000, UI_NO_TEXT, u"TxtName", 8);
        if (const u32 tag = UiMakeText(frameId, kSkCardTag, 0x22000, UI_NO_TEXT, u"TxtTag", 2)) FrameShow(tag, 0);
        FrameApplyLayout(frameId, u"GmCtlSkList-Description-NoTag");
        // No skill is set yet, so this fills in the empty text; stats first appear with Rebuild.
        RefreshTexts(*this);
        FrameRegisterNotify(frameId, UI_MSG_ATTRIBUTE_CHANGED);
        FrameRegisterNotify(frameId, UI_MSG_TITLE_CHANGED);
        FrameRegisterNotify(frameId, UI_MSG_PREF_CHANGED);
    }
    void OnMouseDown(uintptr_t w) override { Drag(*this, reinterpret_cast<const FrMouseMsg*>(w)); }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case GM_SKCARD_MSG_AGENT:
                if (u32(w) == agent) return 0;
                agent = u32(w);
                RefreshTexts(*this);
                return 0;
            case GM_SKCARD_MSG_FLAGS: {
                // The exclusive or leaves just the bits that differ: going from 2 to 3 gives 1.
                // Icon and texts are then updated only for their own bits.
                const u32 next = u32(w) & 7, changed = next ^ flags;
                if (!changed) return 0;
                flags = next;
                if (changed & kSkListItemAlternate)
                    if (const u32 icon = Child(kSkCardIcon)) FrameSendMessage(icon, GM_SKIMAGE_MSG_DIMMED, next & kSkListItemAlternate, 0);
                if (changed & (kSkListItemTagA | kSkListItemTagB)) RefreshTexts(*this);
                return 0;
            }
            case GM_SKCARD_MSG_SKILL:
                // Sending the same skill again does nothing, so the reader's scroll position is
                // kept.
                if (u32(w) != skill) Rebuild(*this, u32(w));
                return 0;
            default:
                // Codes from FrMsgUiBase up are the notifications registered in OnAttach; they are
                // answered with 0 and do not reach FrameDefProc.
                if (info->code >= FrMsgUiBase) return Notification(*this, info->code, w), 0;
                return FrameDefProc(info, w, l);
        }
    }
};

}  // namespace IGmCtlSkCard

using namespace IGmCtlSkCard;

u32 GmCtlSkCardProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CCard>::Proc(info, w, l);
}
