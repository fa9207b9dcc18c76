/*
 * Runs one skill's frame from creation to drag. Attaching copies the skill and flags and requests
 * the name, which comes back through OnText. No child exists until the first display message, when
 * SetDisplay builds the image and, for a detail row, the highlight, the name and either a tag or
 * figures. A new mode destroys and rebuilds the children, so whatever must outlast them is held in
 * Entry. Layout, hover and selection look children up by id and skip those the current mode lacks.
 */
#include "ui/game/controls/GmCtlSkListEntry.h"

#include <algorithm>
#include <bitset>
#include <string>

#include "base/rtl/Array.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "const/ConstSkill.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMargins.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "frames/FrTooltip.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiMake.h"
#include "ui/game/controls/GmCtlSelection.h"
#include "ui/game/controls/GmCtlSkImage.h"
#include "ui/game/controls/GmCtlSkStat.h"
#include "ui/game/controls/GmSkHelpers.h"
#include "ui/game/controls/GmTipSkill.h"

namespace IGmCtlSkListEntry {

constexpr u32 kFlagsUnset = 0xFFFFFFFFu;
constexpr u32 kNameColor = 0xFFE6B932;
constexpr float kColumn = 35;
constexpr float kDragSide = 56;

// The display starts at the unset mode, which SetDisplay does not accept as an argument, so the
// first mode sent counts as a change and builds the children. The name is kept here to refill the
// text child after a rebuild.
struct Entry : UiCtlInstance {
    u32 skill = 0;
    u32 flags = kFlagsUnset;
    u32 agent = 0;
    std::u16string name;
    u32 display = SKLIST_DISPLAY_UNSET;
};


// With an agent the tip is set for that agent's rank, without one for a range of ranks, so this
// has to run again when the agent changes.
void SetTooltip(const Entry& e) {
    const GmTipSkillRecord record = e.agent ? GmTipSkillRecord{e.skill, 0, kGmTipSkillAtAgentRank, e.agent, 0}
                                            : GmTipSkillRecord{e.skill, 0, kGmTipSkillRankRange, 0, 0};
    GmTipSkillSet(e.frameId, record);
}

// Icons use one fixed placement. A detail row chooses by the half of the screen that holds its
// centre: on a screen 1600 wide, a centre at 900 takes the first branch and one at 800 the second.
// The choice depends on position, so it is made again on message 42 as well as after a change of
// mode.
void PlaceTooltip(const Entry& e) {
    if (e.display != SKLIST_DISPLAY_DETAIL) return FrameSetTooltipPlacement(e.frameId, 12, 3, {0, 0});
    FrSizeF size{}, screen{};
    FrameGetGeometry(e.frameId, nullptr, &size, nullptr, nullptr);
    FrameGetGeometry(FrameGetRoot(), nullptr, &screen, nullptr, nullptr);
    FrPointF centre{};
    FrameMapPoint(&centre, e.frameId, {size.w / 2, size.h / 2}, FrameGetRoot());
    if (centre.x > screen.w / 2) FrameSetTooltipPlacement(e.frameId, 3, 12, {0, 0});
    else FrameSetTooltipPlacement(e.frameId, 5, 10, {0, 0});
}

// The three messages every image of the skill gets.
void TellImage(u32 image, u32 skill, u32 flags) {
    FrameSendMessage(image, GM_SKIMAGE_MSG_UNAVAILABLE, GmSkIsUsableHere(skill) ? 0 : 1, 0);
    FrameSendMessage(image, GM_SKIMAGE_MSG_DIMMED, flags & kSkListItemAlternate, 0);
    FrameSendMessage(image, GM_SKIMAGE_MSG_SKILL, skill, 0);
}

// A tag gets a child of its own when the alternate bit is set too. Flags 2 join the tag to the
// name and keep the figures; flags 3 show the tag in place of the figures.
bool ShowsTag(const Entry& e) { return GmCtlSkListTagText(e.flags) && (e.flags & kSkListItemAlternate); }

// Runs at the end of Build and again when the text arrives, since the name may come before or
// after the text child is made. Icon modes have no such child and return at once.
void RefreshName(const Entry& e) {
    const u32 name = e.Child(kSkEntryName);
    if (!name) return;
    const u32 tag = GmCtlSkListTagText(e.flags);
    if (tag && !ShowsTag(e)) {
        CtlTextSetText(name, TextChars(TextFormat(31485, {TextStr(7, e.name.c_str()), TextCoded(11, TextGet(tag))})));
        return;
    }
    CtlTextSetLiteral(name, e.name.c_str());
}

// Kind 0 makes no child, and Layout later treats the missing id as an empty column.
void Stat(const Entry& e, u32 id, u32 kind) {
    if (!kind) return;
    const GmCtlSkStatCreate create{e.skill, kind};
    const u32 stat = FrameCreate(e.frameId, 256, id, GmCtlSkStatProc, uintptr_t(&create), nullptr);
    if (stat) FrameSetMouseFlags(stat, 0, ~0u);
}

// Expects the old children to be gone, because the ids are fixed. The mode and flags must be final
// too, as they decide which children are made.
void Build(Entry& e) {
    const u32 image = FrameCreate(e.frameId, 0, kSkEntryImage, GmCtlSkImageProc, 0, nullptr);
    if (image) {
        FrameSetMouseFlags(image, 0, ~0u);
        TellImage(image, e.skill, e.flags);
    }
    if (e.display != SKLIST_DISPLAY_DETAIL) return;
    if (const u32 highlight = FrameCreate(e.frameId, 0, kSkEntryHighlight, GmCtlSelectionProc, 0, nullptr))
        FrameSetLayer(highlight, -1);
    if (const u32 name = FrameCreate(e.frameId, 0x20100, kSkEntryName, CtlTextProc, 0, nullptr)) {
        FrameSetFont(name, 0);
        const ConstSkillRow* row = ConstSkillGet(e.skill);
        if (row && (row->flags & kSkillFlagOnePerBar)) CtlTextSetColor(name, &kNameColor);
    }
    if (ShowsTag(e)) {
        UiMakeText(e.frameId, kSkEntryTag, 0x22100, GmCtlSkListTagText(e.flags), nullptr, 2);
    } else {
        const GmSkStatKinds k = GmCtlSkStatKindsOf(e.skill);
        Stat(e, kSkEntryStatCost, k.cost);
        Stat(e, kSkEntryStatTime, k.time);
        Stat(e, kSkEntryStatRecharge, k.recharge);
        Stat(e, kSkEntryStatExtra, k.extra);
    }
    RefreshName(e);
}

// Children of different modes do not match, so the whole set is replaced. The layout is
// invalidated as well because the measured size differs by mode, for example 44 high for a small
// icon and 26 for a detail row.
void SetDisplay(Entry& e, u32 mode) {
    KV_ASSERTM(mode <= SKLIST_DISPLAY_DETAIL, "GmCtlSkListEntry: display mode past its range");
    if (mode == e.display) return;
    e.display = mode;
    FrameDestroyChildren(e.frameId);
    Build(e);
    PlaceTooltip(e);
    FrameInvalidateLayout(e.frameId);
    FrameQueueLayout(e.frameId);
}

// Frame 0 is skipped, so Layout can pass children that were not built. A negative width means no
// fixed width; 0 and above is passed on as one.
void Place(u32 frame, u32 flags, FrRectF* r, float width = -1) {
    if (!frame) return;
    MarginsSpec spec{};
    if (width >= 0) {
        spec.sizeFlags = MARGINS_WIDTH;
        spec.width = width;
    }
    MarginsGetContentRect(frame, flags, r, width >= 0 ? &spec : nullptr);
}

// Narrows one rectangle step by step, so the order of the calls is the order of the columns: the
// image, then the tag or figures from the right edge, then the name in what is left. Moving a call
// moves its column.
void Layout(const Entry& e) {
    FrSizeF size{};
    FrameGetGeometry(e.frameId, nullptr, &size, nullptr, nullptr);
    FrRectF r{0, 0, size.w, size.h};
    if (e.display != SKLIST_DISPLAY_DETAIL) {
        MarginsInsetRect(MARGINS_BOTTOM | MARGINS_TOP | MARGINS_LEFT | MARGINS_RIGHT, &r, 2);
        Place(e.Child(kSkEntryImage), 0x60, &r);
        return;
    }
    MarginsInsetRect(MARGINS_BOTTOM, &r, 1);
    Place(e.Child(kSkEntryHighlight), 0x60, &r);
    MarginsInsetRect(MARGINS_LEFT, &r, 1);
    if (const u32 image = e.Child(kSkEntryImage)) {
        // A row 26 high has 25 left after the bottom inset, which gives an image side of 23. The
        // clamp stops a row lower than 3 from asking for a negative side.
        const float side = std::max(0.0f, (r.y1 - r.y0) - 2);
        MarginsSpec spec{MARGINS_WIDTH | MARGINS_HEIGHT, side, side, 0, 0, 0, 0};
        MarginsGetContentRect(image, 0x86, &r, &spec);
    }
    MarginsInsetRect(MARGINS_RIGHT, &r, 2);
    if (const u32 tag = e.Child(kSkEntryTag)) {
        // The top edge is put back after the tag because the name applies its own inset of 8
        // below; without that the name would be inset twice.
        const float top = r.y1;
        MarginsInsetRect(MARGINS_TOP, &r, 8);
        Place(tag, 0x98, &r);
        r.y1 = top;
    } else {
        // Goes from the right edge inwards. A missing figure still gives up its 35 units, so the
        // same figure lines up from row to row. The extra figure takes room just where it exists,
        // leaving the name wider elsewhere.
        for (u32 id : {kSkEntryStatRecharge, kSkEntryStatTime, kSkEntryStatCost}) {
            if (const u32 stat = e.Child(id)) Place(stat, 0x8A, &r, kColumn);
            else r.x1 -= kColumn;
        }
        if (const u32 extra = e.Child(kSkEntryStatExtra)) Place(extra, 0x8A, &r, kColumn);
    }
    MarginsInsetRect(MARGINS_LEFT, &r, 3);
    MarginsInsetRect(MARGINS_RIGHT, &r, 5);
    MarginsInsetRect(MARGINS_TOP, &r, 8);
    Place(e.Child(kSkEntryName), 0x94, &r);
}

// Tells the parent in three steps: a drag may start, is it allowed, how large is the cursor.
// Permission starts at 0, so a parent that does not answer stops the drag, while an unanswered
// size stays 56 by 56. The frame is checked after each step, and the copied values are used from
// then on instead of the entry.
void Drag(const Entry& e, const FrMouseMsg* m) {
    if (!m || m->button != 0) return;
    // The parent may destroy the entry while it answers.
    const u32 frame = e.frameId, skill = e.skill, flags = e.flags, agent = e.agent;
    FrameNotifyParent(frame, GM_SKENTRY_NOTIFY_DRAG, 0, 0);
    if (!FrameIsValid(frame)) return;
    u32 allowed = 0;
    FrameNotifyParent(frame, GM_SKENTRY_NOTIFY_DRAG_ALLOWED, 0, uintptr_t(&allowed));
    if (!FrameIsValid(frame) || !allowed) return;
    FrSizeF side{kDragSide, kDragSide};
    FrameNotifyParent(frame, GM_SKENTRY_NOTIFY_DRAG_SIZE, 0, uintptr_t(&side));
    if (!FrameIsValid(frame)) return;
    // A missing cursor image does not stop the drag; it begins without one.
    if (const u32 cursor = FrameCreateDragImage(0, GmCtlSkImageProc, 0, side, {side.w / 2, side.h / 2}))
        TellImage(cursor, skill, flags);
    const GmSkDragData data{skill, agent, kGmSkDragOutside};
    FrameBeginDrag(frame, 0, 0, kGmSkDragKind, &data, sizeof data);
}

// One bit per skill, shared by all callers of GmCtlSkStatKindsOf, so a skill is logged once
// however often its row is rebuilt.
std::bitset<kConstSkillCount> s_reported;

}  // namespace IGmCtlSkListEntry

using namespace IGmCtlSkListEntry;

// Tag A wins when both bits are set: flags 6 give 903.
u32 GmCtlSkListTagText(u32 flags) {
    if (flags & kSkListItemTagA) return 903;
    if (flags & kSkListItemTagB) return 904;
    return 0;
}

// Fills each place from the first matching field of the skill's row; skill 0, a skill past the
// table or a missing row gives four zeros.
GmSkStatKinds GmCtlSkStatKindsOf(u32 skill) {
    GmSkStatKinds k{};
    const ConstSkillRow* row = skill && skill < kConstSkillCount ? ConstSkillGet(skill) : nullptr;
    if (!row) return k;
    // The type's own cost goes before the charge cap. A row with both gets kind 3, not 1, and is
    // marked as selecting twice.
    const bool typeCost = ConstSkillGetTypeRow(row->costIndex) != 0;
    bool twice = typeCost && row->chargeCap;
    k.cost = typeCost ? 3 : row->chargeCap ? 1 : 0;
    k.time = row->useTime != 0 ? 5 : 0;
    k.recharge = row->recharge != 0 && row->recharge != 0x7FFFFFFF ? 6 : 0;
    // The order of these tests is the priority of the extra place. A first number of 0x20000 gives
    // 7 even when figure2 is set, and that pair is reported; figure2 without it gives 4.
    if (u32(row->number3[0]) == 0x20000) {
        k.extra = 7;
        twice = twice || row->figure2;
    } else if (row->figure2) {
        k.extra = 4;
    } else if (row->figure && (row->flags & kSkillFlagShowFigure)) {
        k.extra = 9;
    }
    // A row was found, so the skill is below kConstSkillCount and inside the bitset.
    if (twice && !s_reported.test(skill)) {
        s_reported.set(skill);
        LogPrintA(2, "GmCtlSkList: skill %u selects two figures for one place; the first is shown", skill);
    }
    return k;
}

namespace IGmCtlSkListEntry {

class CEntry final : public Entry {
public:
    // The message carries the address of the creation parameter, hence the double indirection. The
    // item's fields are copied, so the entry keeps no pointer to it.
    void OnAttach(uintptr_t w) override {
        const auto* item = w ? *reinterpret_cast<const SkListItem* const*>(w) : nullptr;
        KV_ASSERTM(item && item->skill, "GmCtlSkListEntry: no skill");
        skill = item->skill;
        flags = item->flags;
        if (const ConstSkillRow* row = Row()) FrTextSetString(FrFrameFromId(frameId), TextGet(row->name), 0);
        SetTooltip(*this);
        FrameRegisterNotify(frameId, FrMsgFontsChanged);
    }
    void OnMouseDown(uintptr_t w) override { Drag(*this, reinterpret_cast<const FrMouseMsg*>(w)); }
    // The hover look belongs to the highlight in a detail row and to the image's own marker in the
    // icon modes.
    void OnMouseHover(uintptr_t w) override {
        if (display == SKLIST_DISPLAY_DETAIL) {
            if (const u32 h = Child(kSkEntryHighlight)) FrameSendMessage(h, GM_SELECTION_MSG_HOVER, w ? 1 : 0, 0);
        } else if (const u32 image = Child(kSkEntryImage)) {
            FrameSendMessage(image, GM_SKIMAGE_MSG_MARKER_C, w ? 1 : 0, 0);
        }
    }
    void OnMsg42(uintptr_t) override { PlaceTooltip(*this); }
    void OnSize(uintptr_t) override { Layout(*this); }
    // Icons have fixed sizes; a detail row, and an entry whose mode is still unset, takes the
    // available width at a height of 26.
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m) return;
        FrameAnswerMeasure(w, display == SKLIST_DISPLAY_LARGE   ? FrSizeF{84, 84}
                              : display == SKLIST_DISPLAY_SMALL ? FrSizeF{44, 44}
                                                                : FrSizeF{m->availableWidth, 26});
    }
    // A missing text is stored as an empty name. The parent is told about text 0 after the name is
    // stored, so it can ask for the new name from within the notification.
    void OnText(uintptr_t w) override {
        const auto* t = reinterpret_cast<const FrTextReadyMsg*>(w);
        name = t && t->text ? t->text : u"";
        RefreshName(*this);
        if (t && t->index == 0) FrameNotifyParent(frameId, GM_SKENTRY_NOTIFY_RENAMED, 0, 0);
    }
    // The name is requested again and returns through OnText, which also repeats the rename
    // notification.
    void OnFontsChanged(uintptr_t w) override {
        const auto* f = reinterpret_cast<const FrFontsChangedMsg*>(w);
        if (const ConstSkillRow* row = Row(); row && f) FrTextSetString(FrFrameFromId(frameId), TextGet(row->name), f->flag);
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case CTL_FLIST_ITEM_DESELECT:
            case CTL_FLIST_ITEM_SELECT: {
                // The no-card style leaves the selection look untouched in both directions.
                if (info->style & kSkListStyleNoCard) return 0;
                const u32 on = info->code == CTL_FLIST_ITEM_SELECT;
                if (display == SKLIST_DISPLAY_DETAIL) {
                    if (const u32 h = Child(kSkEntryHighlight)) FrameSendMessage(h, GM_SELECTION_MSG_SELECT, on, 0);
                } else if (const u32 image = Child(kSkEntryImage)) {
                    FrameSendMessage(image, GM_SKIMAGE_MSG_MARKER_E, on, 0);
                }
                return 0;
            }
            case GM_SKENTRY_MSG_GET_NAME:
                if (auto* out = reinterpret_cast<TArray<char16_t>*>(w)) {
                    // The old content is dropped and a closing zero is added, so an entry whose
                    // name has not arrived yields one element, not an empty array.
                    out->SetCount(0);
                    for (char16_t c : name) out->Add(c);
                    out->Add(0);
                }
                return 0;
            case GM_SKENTRY_MSG_GET_ITEM:
                if (auto* out = reinterpret_cast<SkListItem*>(w)) *out = {skill, flags};
                return 0;
            case GM_SKENTRY_MSG_AGENT:
                // An unchanged agent keeps its tooltip record.
                if (u32(w) == agent) return 0;
                agent = u32(w);
                SetTooltip(*this);
                return 0;
            case GM_SKENTRY_MSG_DISPLAY: SetDisplay(*this, u32(w)); return 0;
            default: return FrameDefProc(info, w, l);
        }
    }

private:
    // The range check comes first because the assert in OnAttach rules out skill 0 but not a skill
    // past the table.
    const ConstSkillRow* Row() const { return skill < kConstSkillCount ? ConstSkillGet(skill) : nullptr; }
};

}  // namespace IGmCtlSkListEntry

u32 GmCtlSkListEntryProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IGmCtlSkListEntry::CEntry>::Proc(info, w, l);
}
