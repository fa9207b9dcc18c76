/*
 * Shows skills as a scrolling list of groups, each group a frame with an optional header and its
 * own inner list of entries. GmCtlSkListPlaceOf gives a skill's group key, order and title under
 * the current mode; adding, removing, counting and selecting go through that key, so a change of
 * mode rebuilds the groups. Picks in the group and display menus just write a preference, and the
 * list changes when the preference message comes back. Selections and drags climb from entry to
 * group to list to the list's parent as notifications.
 */
#include "ui/game/controls/GmCtlSkList.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/rtl/Array.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Log.h"
#include "client/ChCliProfession.h"
#include "client/CliUiMsg.h"
#include "client/MsCliApi.h"
#include "const/ConstAttrib.h"
#include "const/ConstChapter.h"
#include "const/ConstChar.h"
#include "const/ConstSealedDeck.h"
#include "const/ConstSkill.h"
#include "const/ConstTitle.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMargins.h"
#include "frames/FrModel.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "frames/FrTooltip.h"
#include "platform/storage/File.h"
#include "prefs/PrApi.h"
#include "prefs/UiPrefMap.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiMsg.h"
#include "ui/UiTip.h"
#include "ui/controls/UiCtlBorder.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiCtlMenu.h"
#include "ui/controls/UiMake.h"
#include "ui/game/controls/GmCtlSkCard.h"
#include "ui/game/controls/GmSkHelpers.h"

namespace IGmCtlSkList {

// Copies of one skill get the keys skill + n * 8192, so skill ids must stay below 8192. The third
// copy of skill 40 has the key 40 + 2 * 8192 = 16424.
constexpr u32 kCopyStep = 8192;
constexpr u32 kNoText = 100267;
constexpr float kCardHeight = 145, kCardGap = 3, kGroupsLeast = 60, kIndent = 10;
constexpr u32 kNumberTag = 1, kStringTag = 7, kCodedTag = 10;

// ---- Grouping ----

const ConstSkillRow* Row(u32 skill) { return skill && skill < kConstSkillCount ? ConstSkillGet(skill) : nullptr; }

const u16* Number(u32 id, u32 n) { return TextFormat(id, {TextNum(kNumberTag, n)}); }

// Attributes and titles share one key space, with titles moved up by 52: title 3 has the key 55.
// The order value puts attributes first, then titles, then the rest; within one rank
// SkListCompareGroups falls back to the title text.
SkListGroupPlace ByAttribute(const ConstSkillRow& r) {
    if (r.attribute <= kSkListLastAttribute) return {r.attribute, 0, TextGet(ConstAttribGetName(r.attribute))};
    if (r.title < kSkillNoTitle) {
        const ConstTitleRow* t = ConstTitleGet(r.title);
        return {52u + r.title, 1, TextGet(t ? t->name : kGmSkTextEmpty)};
    }
    return {kSkillNoAttribute, 2, TextGet(886)};
}

// The offsets keep the kinds of cost apart and in order: no cost, then charge at 0x10000, then the
// type row's cost at 0x20000. A skill with both goes by the type row's cost. A charge cap of 110
// gives 110 * 0.04 = 4.4, rounded up to 5, and so the key 0x10005.
SkListGroupPlace ByCost(const ConstSkillRow& r) {
    if (const u32 v = u32(ConstSkillGetTypeRow(r.costIndex))) return {0x20000 + v, 0x20000 + v, Number(58916, v)};
    if (r.chargeCap) {
        const u32 c = u32(std::ceil(double(r.chargeCap) * 0.04));
        return {0x10000 + c, 0x10000 + c, Number(58915, c)};
    }
    return {0, 0, TextGet(892)};
}

// The key is the profession itself, while the order value ranks it against the agent: none,
// primary, secondary, other. Without an agent there is nothing to rank against, so the professions
// share rank 4 and go by their names.
SkListGroupPlace ByProfession(const ConstSkillRow& r, u32 agent) {
    const u32 p = r.profession;
    u32 sort = 3;
    if (p == 0) sort = 0;
    else if (!agent) sort = 4;
    else if (p == ProfessionGetPrimary(agent)) sort = 1;
    else if (p == ProfessionGetSecondary(agent)) sort = 2;
    static constexpr u32 kTitles[4] = {57818, 57820, 57822, 57819};
    // Rank 4 has no entry in kTitles and builds its title from the profession's name.
    const u16* title = sort < 4 ? TextGet(kTitles[sort])
                                : TextFormat(57821, {TextCoded(kCodedTag, TextGet(ConstCharGetProfessionName(p)))});
    return {p, sort, title};
}

// Packs four fields into one key: c from bit 28, d from bit 16, the type from bit 8 and b below.
// An ordinary type 5 gives 0x4000050B. Type 16 is folded into 10 and so joins that group, type 6
// is split by one flag bit, and type 22 by profession. The order value is the same for all, so
// these groups sort by title.
SkListGroupPlace ByKind(u32 skill, const ConstSkillRow& r) {
    u32 t = r.type, b = 11, c = 4, d = 0;
    switch (r.type) {
        case 16: t = 10; break;
        case 6: d = r.flags >> 23 & 1; break;
        case 14:
            c = r.frameKind;
            d = r.itemBits;
            break;
        case 22: b = r.profession; break;
        default: break;
    }
    return {(c << 28) + (d << 16) + (t << 8) + b, 0, GmSkTypeName(skill)};
}

// 0x7FFFFFFF gets a title of its own and, as an ordinary large number, sorts behind the real
// recharge times.
SkListGroupPlace ByRecharge(const ConstSkillRow& r) {
    const u32 s = r.recharge;
    const u16* title = s == 0 ? Number(58917, 0) : s == 0x7FFFFFFF ? Number(58918, 0) : Number(58919, s);
    return {s, s, title};
}

SkListGroupPlace ByActivation(const ConstSkillRow& r) {
    // Rounding to whole milliseconds gives an integer key, so equal times meet in one group: 0.75
    // becomes 750.
    const u32 ms = u32(std::lround(double(r.useTime) * 1000));
    const u16* title =
        r.useTime > 0 ? TextFormat(58921, {TextCoded(kCodedTag, GmSkFormatSeconds(r.useTime))}) : TextGet(58920);
    return {ms, ms, title};
}

// ---- Compare procedures ----

std::u16string EntryName(u32 entry) {
    TArray<char16_t> name;
    FrameSendMessage(entry, GM_SKENTRY_MSG_GET_NAME, uintptr_t(&name), 0);
    std::u16string s(name.Ptr(), name.Count());
    while (!s.empty() && s.back() == 0) s.pop_back();
    return s;
}

// 1 means that a belongs after b; equal names give 0. The comparison goes by UTF-16 code units,
// not by language. Since the order depends on live text, a renamed entry must be sorted again,
// which GroupChildNotify does.
u32 SkListCompareEntryNames(u32 a, u32 b) { return EntryName(a).compare(EntryName(b)) > 0 ? 1 : 0; }

// The title as the header shows it, fetched through the group. A group without a header gives an
// empty string.
std::u16string GroupTitle(u32 group) {
    TArray<char16_t> title;
    FrameSendMessage(group, GM_SKGROUP_MSG_TITLE, 0, uintptr_t(&title));
    std::u16string s(title.Ptr(), title.Count());
    while (!s.empty() && s.back() == 0) s.pop_back();
    return s;
}

u32 GroupSortKey(u32 group) {
    u32 key = 0;
    FrameSendMessage(group, GM_SKGROUP_MSG_SORT_KEY, 0, uintptr_t(&key));
    return key;
}

// Several modes give many groups the same sort key, so the title decides between them. The title
// can change after the group was placed, which is what the RESORT notification is for.
u32 SkListCompareGroups(u32 a, u32 b) {
    const u32 ka = GroupSortKey(a), kb = GroupSortKey(b);
    if (ka != kb) return ka > kb ? 1 : 0;
    return GroupTitle(a).compare(GroupTitle(b)) > 0 ? 1 : 0;
}

// ---- Groups ----

struct GroupCreate {
    u32 sortKey;
    // Points to the caller's text, and the record itself lives on the caller's stack during
    // creation. CGroup::OnAttach must copy what it wants to keep.
    const u16* title;
    CtlFrameListCompare order;
};

struct SkListGroup : UiCtlInstance {
    u32 agent = 0;
    std::u16string title;  // coded
    // The number of entries, kept beside the inner list for the header text and the IS_EMPTY
    // answer.
    u32 count = 0;
    u32 open = 0;
    u32 sortKey = 0xFFFFFFFF;
    // Entries added while this is unset are not sent a display mode.
    u32 display = SKLIST_DISPLAY_UNSET;
};

u32 Entries(const SkListGroup& g) { return g.Child(kSkGroupEntries); }

// Calls f with each item and its key, in list order. The next item is looked up from the current
// key after f returns, so f must leave that item in the list.
template <typename F>
void EachEntry(u32 list, F f) {
    u32 item = 0, key = 0;
    CtlFrameListGetNextItem(list, CTL_FLIST_FIRST, 0, &item, &key);
    while (item) {
        // Copied because the next lookup overwrites key.
        const u32 at = key;
        f(item, at);
        CtlFrameListGetNextItem(list, CTL_FLIST_AFTER, at, &item, &key);
    }
}

// Rebuilds the header text from the stored title and the current count, so it must follow every
// change of count. A group without a header is left alone.
void Retitle(const SkListGroup& g) {
    if (const u32 header = g.Child(kSkGroupHeader)) {
        const u16* text = TextFormat(59833, {TextCoded(kCodedTag, reinterpret_cast<const u16*>(g.title.c_str())),
                                             TextNum(kNumberTag, g.count)});
        FrameSendMessage(header, UI_GROUP_MSG_SET_NAME, uintptr_t(TextChars(text)), 0);
    }
}

// Lays the entries out in rows of equal cells, centred across the width. With a width of 200 and
// cells 48 wide there are 4 columns, and the 8 left over become a margin of 4 on both sides. At
// least one column is used even when the list is narrower than a cell.
void GridLayout(const TArray<u32>& items, const FrSizeF* size) {
    if (!items.Count()) return;
    // The first entry stands for all of them. An empty size is refused, since it would divide by
    // zero below.
    const FrSizeF cell = FrameMeasure(items[0], *size);
    if (cell.w <= 0 || cell.h <= 0) return;
    const u32 columns = std::max(1u, u32(size->w / cell.w));
    FrRectF r{0, 0, size->w, size->h};
    MarginsInsetRect(MARGINS_LEFT | MARGINS_RIGHT, &r, (size->w - float(columns) * cell.w) / 2);
    const float left = r.x0;
    for (u32 i = 0; i < items.Count(); ++i) {
        // Each placed cell is cut from the left of r, so a new row has to restore the left edge
        // before it moves the top down by one cell.
        if (i && i % columns == 0) {
            r.x0 = left;
            MarginsInsetRect(MARGINS_TOP, &r, cell.h);
        }
        MarginsSpec spec{MARGINS_WIDTH | MARGINS_HEIGHT, cell.w, cell.h, 0, 0, 0, 0};
        MarginsGetContentRect(items[i], 0x94, &r, &spec);
    }
}

// Must count columns as GridLayout does, or the list's height would not match its rows. Rows are
// rounded up: 9 entries in 4 columns give (9 + 3) / 4 = 3 rows.
void GridMeasure(const TArray<u32>& items, const FrMeasureMsg* m) {
    *m->out = {0, 0};
    if (!items.Count()) return;
    const FrSizeF cell = FrameMeasure(items[0], {m->availableWidth, m->availableHeight});
    if (cell.w <= 0 || cell.h <= 0) return;
    const u32 columns = std::max(1u, u32(m->availableWidth / cell.w));
    const u32 rows = (items.Count() + columns - 1) / columns;
    *m->out = {float(columns) * cell.w, float(rows) * cell.h};
}

// Stores the mode for entries added later, passes it to the present ones, and switches the list's
// arrangement. The entries go first, because the grid takes its cell size from them.
void SetGroupDisplay(SkListGroup& g, u32 mode) {
    g.display = mode;
    const u32 list = Entries(g);
    EachEntry(list, [&](u32 entry, u32) { FrameSendMessage(entry, GM_SKENTRY_MSG_DISPLAY, mode, 0); });
    const bool grid = mode == SKLIST_DISPLAY_LARGE || mode == SKLIST_DISPLAY_SMALL;
    // Layout and measure procedures must change together. Null takes the grid away from both.
    CtlFrameListSetLayoutProc(list, grid ? GridLayout : nullptr);
    FrameSendMessage(list, CTL_FLIST_MSG_SET_MEASURE, uintptr_t(grid ? GridMeasure : nullptr), 0);
    FrameInvalidateLayout(g.frameId);
    FrameQueueLayout(g.frameId);
}

// Counts copies by probing their keys until one is missing, so it relies on the numbers running
// from 0 without a gap. The loop ends at 65536, the value for which Add refuses another copy.
u32 CopyCount(const SkListGroup& g, u32 skill) {
    u32 n = 0;
    while (n <= 0xFFFF && CtlFrameListGetItem(Entries(g), skill + n * kCopyStep)) ++n;
    return n;
}

// Asks for this group to become the selected one before the selection is reported, so the outer
// list knows where to look by then.
void ReportSelection(SkListGroup& g, u32 key) {
    // Kept in a local because the first notification can destroy the group. After it the code goes
    // through the frame id and no longer touches g.
    const u32 frame = g.frameId;
    FrameNotifyParent(frame, GM_SKGROUP_NOTIFY_SELECT_ME, 0, 0);
    if (!FrameIsValid(frame)) return;
    SkListItem item{};
    if (const u32 entry = CtlFrameListGetItem(FrameGetChild(frame, kSkGroupEntries), key))
        FrameSendMessage(entry, GM_SKENTRY_MSG_GET_ITEM, uintptr_t(&item), 0);
    // The item stays zero when the entry has gone meanwhile, and then nothing is reported.
    if (item.skill) FrameNotifyParent(frame, GM_SKGROUP_NOTIFY_SELECTED, uintptr_t(&item), 0);
}

// Translates what the header and the inner list report into the group's own notifications.
// Renaming is the exception: it changes just the order inside this group and is settled here.
void GroupChildNotify(SkListGroup& g, const FrNotifyInfo* n) {
    if (!n) return;
    if (n->childId == kSkGroupHeader) {
        if (n->code == UI_GROUP_NOTIFY_OPEN) FrameNotifyParent(g.frameId, GM_SKGROUP_NOTIFY_HEADER, n->wparam, 0);
        else if (n->code == UI_GROUP_NOTIFY_DECODED && n->wparam == 0)
            FrameNotifyParent(g.frameId, GM_SKGROUP_NOTIFY_RESORT, 0, 0);
        return;
    }
    if (n->childId != kSkGroupEntries) return;
    switch (n->code) {
        case CTL_FLIST_NOTIFY_ITEM: {
            // Item notifications are nested: wparam points to the entry's own notification, whose
            // childId is the entry's key.
            const auto* e = reinterpret_cast<const FrNotifyInfo*>(n->wparam);
            if (!e) return;
            if (e->code == GM_SKENTRY_NOTIFY_DRAG_SIZE)
                FrameNotifyParent(g.frameId, GM_SKGROUP_NOTIFY_DRAG_SIZE, e->wparam, e->lparam);
            else if (e->code == GM_SKENTRY_NOTIFY_DRAG_ALLOWED)
                FrameNotifyParent(g.frameId, GM_SKGROUP_NOTIFY_DRAG_ALLOWED, e->wparam, e->lparam);
            else if (e->code == GM_SKENTRY_NOTIFY_RENAMED)
                CtlFrameListResortItem(Entries(g), e->childId);
            return;
        }
        case CTL_FLIST_NOTIFY_DESELECTED: FrameNotifyParent(g.frameId, GM_SKGROUP_NOTIFY_CLEARED, 0, 0); return;
        case CTL_FLIST_NOTIFY_SELECTED: ReportSelection(g, u32(n->wparam)); return;
        default: return;
    }
}

// The header takes the top, and the list gets the rest, indented by 10 when there is a header. A
// closed group has a hidden list, which gets no rect.
void GroupLayout(const SkListGroup& g) {
    FrSizeF size{};
    FrameGetGeometry(g.frameId, nullptr, &size, nullptr, nullptr);
    FrRectF r{0, 0, size.w, size.h};
    const u32 header = g.Child(kSkGroupHeader);
    if (header) MarginsGetContentRect(header, 0x130, &r, nullptr);
    const u32 list = Entries(g);
    if (list && FrameIsVisible(list)) {
        if (header) MarginsInsetRect(MARGINS_LEFT, &r, kIndent);
        MarginsGetContentRect(list, 0x60, &r, nullptr);
    }
}

// Mirrors GroupLayout: the list is measured at the width it will be given, 290 of 300 under a
// header. Measuring at the full width could count more columns than fit later.
FrSizeF GroupMeasure(const SkListGroup& g, FrSizeF available) {
    FrSizeF out{available.w, 0};
    const u32 header = g.Child(kSkGroupHeader);
    if (header) out.h += FrameMeasure(header, available).h;
    const u32 list = Entries(g);
    if (list && FrameIsVisible(list))
        out.h += FrameMeasure(list, {std::max(0.0f, available.w - (header ? kIndent : 0)), available.h}).h;
    return out;
}

// ---- The list ----

struct SkList : UiCtlInstance {
    u32 agent = 0;
    u32 flags = 0xFFFFFFFF;
    bool hasProc = false;
    u32 view = SKLIST_VIEW_NONE;
    // Unset differs from any real mode, so the first SetGroupMode in OnAttach is not dismissed as
    // no change. The display mode below works the same way.
    u32 mode = SKLIST_GROUP_UNSET;
    u32 display = SKLIST_DISPLAY_UNSET;
};

u32 Groups(const SkList& s) { return s.Child(kSkListGroups); }

bool NoCard(const SkList& s) { return FrameTestStyle(s.frameId, kSkListStyleNoCard) != 0; }

// A skill the list cannot hold: none, past the table, or too many copies.
bool Holdable(const SkListItem* item, const char* what) {
    if (!item) return false;
    if (!Row(item->skill)) {
        LogPrintA(2, "GmCtlSkList: %s skill %u, which no list holds", what, item ? item->skill : 0);
        return false;
    }
    return true;
}

u32 GroupFrame(const SkList& s, u32 key) { return CtlFrameListGetItem(Groups(s), key); }

template <typename F>
void EachGroup(const SkList& s, F f) {
    EachEntry(Groups(s), f);
}

// Passes the card the skill and the low three bits of the item's flags. An empty item sends skill
// 0, which is how a cleared selection reaches the card.
void UpdateCard(const SkList& s, const SkListItem& item) {
    if (NoCard(s)) return;
    if (const u32 card = s.Child(kSkListCard)) {
        FrameSendMessage(card, GM_SKCARD_MSG_SKILL, item.skill, 0);
        FrameSendMessage(card, GM_SKCARD_MSG_FLAGS, item.flags & 7, 0);
    }
}

// Asks in two steps: the outer list for its selected group, then that group for its selected
// entry. The item stays zero when either has none.
SkListItem Selection(const SkList& s) {
    SkListItem item{};
    u32 key = 0;
    if (CtlFrameListGroupGet(Groups(s), &key))
        if (const u32 g = GroupFrame(s, key)) FrameSendMessage(g, GM_SKGROUP_MSG_SELECTION, 0, uintptr_t(&item));
    return item;
}

// Puts an item into its group and creates the group when it is the first of its kind. The caller
// must have checked the skill, as Holdable does.
void Add(SkList& s, const SkListItem& item) {
    const SkListGroupPlace place = GmCtlSkListPlaceOf(s.mode, item.skill, s.agent);
    const u32 groups = Groups(s);
    u32 group = GroupFrame(s, place.key);
    // Read before a group is added, since afterwards the list is no longer empty.
    const bool wasEmpty = CtlFrameListIsEmpty(groups) != 0;
    if (!group) {
        const u32 open = SkListContextIsGroupOpen(s.agent, s.view, s.mode, place.key);
        const GroupCreate create{place.sortKey, place.title, SkListCompareEntryNames};
        group = CtlFrameListAddItem(groups, NoCard(s) ? kSkListStyleNoCard : 0, place.key, GmCtlSkListGroupProc,
                                    uintptr_t(&create));
        if (!group) return;
        // A new group is told the agent, display mode and open state before its first entry
        // arrives, because it hands the first two on to the entries it creates.
        FrameSendMessage(group, GM_SKGROUP_MSG_AGENT, s.agent, 0);
        FrameSendMessage(group, GM_SKGROUP_MSG_DISPLAY, s.display, 0);
        FrameSendMessage(group, GM_SKGROUP_MSG_OPEN, open, 0);
    }
    FrameSendMessage(group, GM_SKGROUP_MSG_ADD, uintptr_t(&item), 0);
    // The first group becomes the selected one. The frame is tested again because the messages
    // above run other handlers.
    if (wasEmpty && FrameIsValid(s.frameId)) CtlFrameListGroupSet(groups, place.key);
}

// Finds the group by the current mode's key and does nothing if the list has no such group.
void Select(SkList& s, u32 skill) {
    const SkListGroupPlace place = GmCtlSkListPlaceOf(s.mode, skill, s.agent);
    const u32 group = GroupFrame(s, place.key);
    if (!group) return;
    FrameSendMessage(group, GM_SKGROUP_MSG_SELECT, skill, 0);
    // The card is filled from what is really selected, not from `skill`, because the group ignores
    // a skill it does not hold.
    if (FrameIsValid(s.frameId)) UpdateCard(s, Selection(s));
}

// Rebuilds the groups under the current mode, so the mode must be changed before the call.
// Selection and items are read out first, because the clear destroys the frames that hold them.
// Copies come back as separate items, and the selection is restored by skill, which picks the
// first copy.
void Regroup(SkList& s) {
    const SkListItem selected = Selection(s);
    std::vector<SkListItem> items;
    items.reserve(100);
    EachGroup(s, [&](u32 g, u32) { FrameSendMessage(g, GM_SKGROUP_MSG_ITEMS, 0, uintptr_t(&items)); });
    FrameSendMessage(Groups(s), CTL_FLIST_MSG_CLEAR, 0, 0);
    for (const SkListItem& item : items) Add(s, item);
    if (selected.skill) Select(s, selected.skill);
}

// Does nothing when the mode stays the same, which spares a full rebuild.
void SetGroupMode(SkList& s, u32 mode) {
    KV_ASSERTM(mode < kSkListGroupModes, "GmCtlSkList: group mode past its range");
    if (mode == s.mode) return;
    s.mode = mode;
    if (const u32 menu = s.Child(kSkListGroupMenu))
        FrameSendMessage(menu, GM_SKMENU_MSG_GROUP_MODE, mode, 0);
    s.hasProc = true;
    Regroup(s);
}

// Needs no rebuild, unlike a group mode: the groups stay and pass the mode on to their entries.
void SetDisplay(SkList& s, u32 mode) {
    KV_ASSERTM(mode <= SKLIST_DISPLAY_DETAIL, "GmCtlSkList: display mode past its range");
    if (mode == s.display) return;
    s.display = mode;
    if (const u32 menu = s.Child(kSkListDisplayMenu))
        FrameSendMessage(menu, GM_SKMENU_MSG_DISPLAY_MODE, mode, 0);
    EachGroup(s, [&](u32 g, u32) { FrameSendMessage(g, GM_SKGROUP_MSG_DISPLAY, mode, 0); });
}

// Needed after the agent or view changes, because the remembered open states are looked up by
// both.
void RereadOpen(const SkList& s) {
    EachGroup(s, [&](u32 g, u32 key) {
        FrameSendMessage(g, GM_SKGROUP_MSG_OPEN, SkListContextIsGroupOpen(s.agent, s.view, s.mode, key), 0);
    });
}

// A stored preference as the list reads it; the stored form never reaches a mode.
u32 PrefMode(u32 index, u32 last) {
    // A stored number past the last mode would trip the asserts in SetGroupMode and SetDisplay, so
    // it is replaced by group mode 0 or the detail display.
    const u32 v = PrGetNumber(index);
    if (v <= last) return v;
    LogPrintA(2, "GmCtlSkList: preference %u holds %u, past its modes", index, v);
    return index == kSkListPrefGroupMode ? 0u : u32(SKLIST_DISPLAY_DETAIL);
}

// Places the menus in a strip at the top with the caption in what they leave, then starts again
// from the full rect below the tallest menu. The card takes 145 at the bottom and the groups get
// the rest. With a height of 200 and menus 24 high, 174 remain; card and gap would leave 26, less
// than 60, so the card is hidden and the groups get all 174.
void Layout(const SkList& s) {
    FrSizeF size{};
    FrameGetGeometry(s.frameId, nullptr, &size, nullptr, nullptr);
    if (size.w <= 0 || size.h <= 0) return;
    const FrRectF full{0, 0, size.w, size.h};
    FrRectF r = full;
    float tallest = 0;
    for (u32 id : {kSkListDisplayMenu, kSkListGroupMenu, kSkListDeckMenu})
        if (const u32 menu = s.Child(id)) {
            MarginsSpec spec{};
            MarginsGetContentRect(menu, 0x98, &r, &spec);
            tallest = std::max(tallest, spec.outHeight);
        }
    MarginsInsetRect(MARGINS_TOP, &r, 4);
    if (const u32 caption = s.Child(kSkListCaption)) MarginsGetContentRect(caption, 0x14, &r, nullptr);
    r = full;
    MarginsInsetRect(MARGINS_TOP, &r, tallest);
    MarginsInsetRect(MARGINS_TOP, &r, 2);
    if (const u32 card = NoCard(s) ? 0 : s.Child(kSkListCard)) {
        // Kept so that the card's cut can be undone when too little is left for the groups.
        const FrRectF before = r;
        MarginsSpec spec{MARGINS_HEIGHT, 0, kCardHeight, 0, 0, 0, 0};
        // Shown before it is placed, since an earlier layout at a smaller size may have hidden it.
        FrameShow(card, 1);
        MarginsGetContentRect(card, 0x121, &r, &spec);
        MarginsInsetRect(MARGINS_BOTTOM, &r, kCardGap);
        if (r.y1 - r.y0 < kGroupsLeast) {
            r = before;
            FrameShow(card, 0);
        }
    }
    if (const u32 groups = Groups(s)) MarginsGetContentRect(groups, 0x60, &r, nullptr);
}

// Sends the current preferences together with the picked value. The words lie on this stack, so
// receivers must read them during the broadcast.
void DeckOption(u32 value) {
    const u32 words[8] = {PrGetNumber(34), PrGetNumber(35), PrGetFlag(73), PrGetFlag(74), PrGetFlag(75),
                          PrGetFlag(76),   PrGetFlag(77),   value};
    FrameBroadcast(UI_MSG_SKLIST_DECK_OPTION_CHANGED, uintptr_t(words), 0);
}

// Handles what a group reports. The child id of a group is also its key in the outer list.
void GroupNotify(SkList& s, const FrNotifyInfo* n, uintptr_t l) {
    const u32 key = n->childId;
    switch (n->code) {
        case GM_SKGROUP_NOTIFY_CLEARED: {
            // An empty item tells both the card and the parent that nothing is selected any more.
            const SkListItem none{};
            UpdateCard(s, none);
            FrameNotifyParent(s.frameId, GM_SKLIST_NOTIFY_SELECTED, uintptr_t(&none), 0);
            return;
        }
        case GM_SKGROUP_NOTIFY_DRAG_SIZE: FrameNotifyParent(s.frameId, GM_SKLIST_NOTIFY_DRAG_SIZE, n->wparam, n->lparam); return;
        case GM_SKGROUP_NOTIFY_DRAG_ALLOWED:
            FrameNotifyParent(s.frameId, GM_SKLIST_NOTIFY_DRAG_ALLOWED, n->wparam, n->lparam);
            return;
        case GM_SKGROUP_NOTIFY_HEADER:
            // When the context can remember the state, just the context is toggled here; the group
            // itself is opened or closed by the GROUP_STATE_CHANGED case in Notification.
            if (s.view < SKLIST_VIEW_NONE && s.mode < kSkListGroupModes && SkListContextSlotOf(s.agent) != kSkListSlotNone)
                SkListContextToggleGroup(s.agent, s.view, s.mode, key);
            else if (const u32 g = GroupFrame(s, key))  // nothing remembers it: the header's own state stands
                FrameSendMessage(g, GM_SKGROUP_MSG_OPEN, n->wparam ? 1 : 0, 0);
            return;
        case GM_SKGROUP_NOTIFY_RESORT: CtlFrameListResortItem(Groups(s), key); return;
        case GM_SKGROUP_NOTIFY_SELECTED: {
            const auto* item = reinterpret_cast<const SkListItem*>(n->wparam);
            if (!item || !item->skill) return;
            // Copied first because the pointer belongs to the sender, and the handlers run from
            // here may change or destroy it.
            const SkListItem copy = *item;
            UpdateCard(s, copy);
            FrameNotifyParent(s.frameId, GM_SKLIST_NOTIFY_SELECTED, uintptr_t(&copy), 0);
            return;
        }
        default: (void)l; return;
    }
}

// Group and display picks are written as preferences and nothing more; the list follows when the
// change message arrives. Codes 8 and 9 are those of kMenuCodes, and since the deck and display
// menus both send 9, the child id has to tell them apart.
void ChildNotify(SkList& s, const FrNotifyInfo* n) {
    if (!n) return;
    switch (n->childId) {
        case kSkListGroups:
            if (n->code == CTL_FLIST_NOTIFY_ITEM && n->wparam)
                GroupNotify(s, reinterpret_cast<const FrNotifyInfo*>(n->wparam), n->lparam);
            return;
        case kSkListDeckMenu:
            if (n->code == 9) DeckOption(u32(n->wparam));
            return;
        case kSkListGroupMenu:
            if (n->code == 8) PrSetNumber(kSkListPrefGroupMode, u32(n->wparam));
            return;
        case kSkListDisplayMenu:
            if (n->code == 9) PrSetNumber(kSkListPrefDisplay, u32(n->wparam));
            return;
        case kSkListCard:
            if (n->code == GM_SKCARD_NOTIFY_DRAG_SIZE || n->code == GM_SKCARD_NOTIFY_DRAG_ALLOWED)
                FrameNotifyParent(s.frameId, n->code, n->wparam, n->lparam);
            return;
        default: return;
    }
}

// Handles the messages registered in OnAttach. Codes without a case are ignored.
void Notification(SkList& s, u32 code, uintptr_t w, uintptr_t l) {
    switch (code) {
        case UI_MSG_PREF_NUMBER_CHANGED:
            // The value is read again through PrefMode instead of being taken from the message, so
            // a number past the modes is replaced here too.
            if (w == kSkListPrefGroupMode) SetGroupMode(s, PrefMode(kSkListPrefGroupMode, kSkListGroupModes - 1));
            else if (w == kSkListPrefDisplay) SetDisplay(s, PrefMode(kSkListPrefDisplay, SKLIST_DISPLAY_DETAIL));
            return;
        case UI_MSG_PROFESSION_CHANGED: {
            const auto* r = reinterpret_cast<const u32*>(w);
            // Ranks depend on the agent's professions in this one mode, so the others need no
            // rebuild.
            if (r && s.agent && r[0] == s.agent && s.mode == SKLIST_GROUP_PROFESSION) Regroup(s);
            return;
        }
        case UI_MSG_SKLIST_GROUP_STATE_CHANGED: {
            const auto* r = reinterpret_cast<const SkListGroupStateNote*>(w);
            // The note may concern another agent, view or mode, and its key means something else
            // there.
            if (!r || r->agent != s.agent || r->view != s.view || r->mode != s.mode) return;
            if (const u32 g = GroupFrame(s, r->key)) FrameSendMessage(g, GM_SKGROUP_MSG_OPEN, r->open ? 1 : 0, 0);
            return;
        }
        default: (void)l; return;
    }
}

// ---- Option menus ----

constexpr SkListMenuChoice kMode1[] = {{2, 2, 57742, 57743}, {1, 1, 57740, 57741}, {0, 0, 57738, 57739}};
// Each row holds value, icon code, title text and tip text. MenuFill adds the rows in array order,
// so the order in the menu does not depend on the values.
constexpr SkListMenuChoice kMode2[] = {{0, 4, 57749, 57750}, {1, 3, 57747, 57748}};
constexpr SkListMenuChoice kMode3[] = {{0, 5, 901, 57811},     {4, 8, 57816, 57817},  {6, 10, 57825, 57826},
                                       {2, 7, 57814, 57815},   {7, 11, 57827, 57828}, {5, 9, 57823, 57824},
                                       {3, 2, 59867, 59868},   {1, 6, 57812, 57813}};
constexpr SkListMenuChoice kMode4[] = {{2, 14, 57751, 57752}, {1, 13, 57755, 57756}, {0, 12, 57753, 57754}};
constexpr SkListMenuChoice kMode5[] = {{1, 15, 89070, 89071}, {0, 16, 89072, 89073}};
// The code a pick is reported with, by menu mode. ChildNotify compares against these numbers, so
// they must change together.
constexpr u32 kMenuCodes[6] = {0, 6, 7, 8, 9, 9};

struct SkListMenu : UiCtlInstance {
    // 0 means not configured yet: such a menu has no choices and ignores picks.
    u32 mode = 0;
    // Icon code 17 lies past the 17 cells known to GmCtlSkListMenuIconOf, so no picture is drawn
    // until a choice is set.
    SkListMenuChoice choice{0, 17, kNoText, kNoText};
};

// Puts the tip on the drop menu's button. A disabled menu gets another text, and the enabled state
// can change without a new choice, so OnEnable calls this as well.
void MenuTip(const SkListMenu& m) {
    const u32 drop = m.Child(0);
    if (!drop) return;
    u32 button = 0;
    FrameSendMessage(drop, UI_DROP_MENU_MSG_GET_BUTTON, 0, uintptr_t(&button));
    if (!button) return;
    const u32 id = FrameIsEnabled(m.frameId) ? m.choice.tip : (m.mode == 1 || m.mode == 2) ? 58762 : kGmSkTextMissing;
    UiSetTipText(button, id);
}

// Selects a choice by its value and updates rows, picture and tip. The mode is set before the
// refill, because MenuFill reads it.
void MenuSet(SkListMenu& m, u32 mode, u32 value) {
    const SkListMenuChoice* choices = nullptr;
    const u32 n = GmCtlSkListMenuChoices(mode, &choices);
    // This menu is a yes/no choice, so any nonzero value counts as 1.
    if (mode == 2) value = value ? 1 : 0;
    const SkListMenuChoice* pick = nullptr;
    for (u32 i = 0; i < n; ++i)
        if (choices[i].value == value) pick = &choices[i];
    KV_ASSERTM(pick, "GmCtlSkListMenu: a value outside the menu's choices");
    const u32 drop = m.Child(0);
    if (mode != m.mode) {
        m.mode = mode;
        if (drop) FrameSendMessage(drop, UI_DROP_MENU_MSG_REFILL, 0, 0);
    }
    m.choice = *pick;
    if (drop) FrameSendMessage(drop, UI_DROP_MENU_MSG_IMAGE, m.choice.code, 0);
    MenuTip(m);
}

// Adds one row per choice, each with its icon code as the parameter of the icon frame. A missing
// drop menu ends the loop at once.
void MenuFill(const SkListMenu& m) {
    const SkListMenuChoice* choices = nullptr;
    const u32 n = GmCtlSkListMenuChoices(m.mode, &choices);
    const u32 drop = m.Child(0);
    for (u32 i = 0; i < n && drop; ++i) {
        const UiDropMenuEntry e{choices[i].value, nullptr, GmCtlSkListMenuIconProc, choices[i].code,
                                TextChars(TextGet(choices[i].title))};
        FrameSendMessage(drop, UI_DROP_MENU_MSG_ADD, uintptr_t(&e), 0);
    }
}

// ---- Menu icons ----

HFrameImageList s_images[3] = {};

HFrameImageList LoadImages(u32 file, FrSizeF cell, FrSizeF texture, u32 count) {
    char16_t name[8] = {};
    FileIdToName(file, name);
    return FrameImageListLoad(17, 7, 0, cell, texture, name, count);
}

}  // namespace IGmCtlSkList

using namespace IGmCtlSkList;

// The one place where group keys are made. Adding, removing, counting and selecting compute the
// key anew, so the result must stay the same for a skill as long as mode and agent do; when a
// change alters the keys, Regroup has to run.
SkListGroupPlace GmCtlSkListPlaceOf(u32 mode, u32 skill, u32 agent) {
    const ConstSkillRow* r = Row(skill);
    KV_ASSERTM(mode < kSkListGroupModes, "GmCtlSkList: group mode past its range");
    // An unknown skill gets an empty title, which makes a group without a header.
    if (!r) return {0, 0, TextGet(kGmSkTextEmpty)};
    switch (mode) {
        case SKLIST_GROUP_ATTRIBUTE: return ByAttribute(*r);
        case SKLIST_GROUP_CHAPTER:
            return {r->chapter, r->chapter, TextGet(r->chapter == 0 ? 888 : ConstChapterGetTextB(r->chapter))};
        case SKLIST_GROUP_COST: return ByCost(*r);
        case SKLIST_GROUP_FLAG: {
            // Skills with the flag get key 0 and come first, those without it key 1.
            const u32 set = (r->flags & kSkillFlagOnePerBar) ? 1 : 0;
            return {set ? 0u : 1u, set ? 0u : 1u, TextGet(set ? 59869 : 59870)};
        }
        case SKLIST_GROUP_PROFESSION: return ByProfession(*r, agent);
        case SKLIST_GROUP_RECHARGE: return ByRecharge(*r);
        case SKLIST_GROUP_KIND: return ByKind(skill, *r);
        // The assert above has ruled out numbers past the modes, so this is the activation mode.
        default: return ByActivation(*r);
    }
}

// Gives the number pairs for a preference, or null and 0 for one it does not know. Group modes 0
// to 2 pair with themselves, 3 pairs with 7, and 4 to 7 with one less. Every number occurs once on
// each side, so the mapping can be turned around.
void GmCtlSkListPrefValueMap(u32 index, const UiPrefPair** pairs, u32* count) {
    static const UiPrefPair kSizes[] = {{2, 2}, {0, 0}, {1, 1}};
    static const UiPrefPair kModes[] = {{0, 0}, {1, 1}, {2, 2}, {3, 7}, {4, 3}, {5, 4}, {6, 5}, {7, 6}};
    *pairs = nullptr;
    *count = 0;
    if (index == kSkListPrefRarity || index == kSkListPrefDisplay) {
        *pairs = kSizes;
        *count = 3;
    } else if (index == kSkListPrefGroupMode) {
        *pairs = kModes;
        *count = 8;
    }
}

// The counts are written out by hand and must match the arrays. An unknown mode gives 0, so
// callers' loops do not run.
u32 GmCtlSkListMenuChoices(u32 mode, const SkListMenuChoice** out) {
    switch (mode) {
        case 1: *out = kMode1; return 3;
        case 2: *out = kMode2; return 2;
        case 3: *out = kMode3; return 8;
        case 4: *out = kMode4; return 3;
        case 5: *out = kMode5; return 2;
        default: *out = nullptr; return 0;
    }
}

// Picks an image list and a cell; image -1 means that nothing is drawn. Codes 4 and 5 use pairs of
// neighbouring cells: value 0 gives cell 17 for code 4 and 16 for code 5. The highest is 34 + 1 =
// 35, the last of the 36 cells. Cells 6 and 11 belong to no pair and serve the disabled state of
// values 0 to 4.
SkListMenuIcon GmCtlSkListMenuIconOf(u32 code, u32 value, u32 enabled) {
    static constexpr u32 kCells[17] = {16, 14, 12, 9, 7, 18, 20, 22, 24, 26, 28, 30, 4, 2, 0, 34, 32};
    switch (code) {
        case 1:
        case 2: return {0, !enabled ? 0u : code == 1 ? 2u : 1u};
        case 3: return {2, 0};
        case 4:
        case 5:
            if (value > 16) return {-1, 0};
            if (!enabled && (value == 3 || value == 4)) return {1, 6};
            if (!enabled && value <= 2) return {1, 11};
            return {1, kCells[value] + (code == 4 ? 1 : 0)};
        default: return {-1, 0};
    }
}

namespace IGmCtlSkList {

class CGroup final : public SkListGroup {
public:
    void OnAttach(uintptr_t w) override {
        // w points to the creation parameter, which is itself a pointer to the record, hence the
        // two steps.
        const auto* c = w ? *reinterpret_cast<const GroupCreate* const*>(w) : nullptr;
        KV_ASSERTM(c, "GmCtlSkListGroup: no creation record");
        sortKey = c->sortKey;
        // Copied because the record's text need not outlive the creation, while Retitle uses the
        // title again with every change of count.
        if (c->title) title.assign(TextChars(c->title), size_t(TextEnd(c->title) - c->title));
        // No title means no header. The group is then not indented, and OPEN keeps its list
        // visible.
        if (!title.empty()) FrameCreate(frameId, 0, kSkGroupHeader, UiCtlGroupHeaderProc, uintptr_t(title.c_str()), nullptr);
        const u32 list = FrameCreate(frameId, 0, kSkGroupEntries, CtlFrameListGroupProc, 0, nullptr);
        if (list && c->order) CtlFrameListSetSortProc(list, c->order);
        Retitle(*this);
    }
    void OnChildNotify(uintptr_t w) override { GroupChildNotify(*this, reinterpret_cast<const FrNotifyInfo*>(w)); }
    void OnSize(uintptr_t) override { GroupLayout(*this); }
    void OnMeasure(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w))
            FrameAnswerMeasure(w, GroupMeasure(*this, {m->availableWidth, m->availableHeight}));
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case GM_SKGROUP_MSG_DESELECT: CtlFrameListGroupReset(Entries(*this)); return 0;
            case GM_SKGROUP_MSG_SELECT_FIRST: {
                u32 key = 0, item = 0;
                // An existing selection is kept; otherwise the first visible entry is taken.
                if (CtlFrameListGroupGet(Entries(*this), &key)) return 0;
                CtlFrameListGetNextVisibleItem(Entries(*this), CTL_FLIST_FIRST, 0, &item, &key);
                if (item) CtlFrameListGroupSet(Entries(*this), key);
                return 0;
            }
            case GM_SKGROUP_MSG_ADD: Add(info, *reinterpret_cast<const SkListItem*>(w)); return 0;
            case GM_SKGROUP_MSG_REMOVE: {
                // The last copy is the one removed, which keeps the numbers free of gaps as
                // CopyCount needs. With three copies of skill 40 under 40, 8232 and 16424, the key
                // 16424 goes.
                const u32 n = CopyCount(*this, u32(w));
                if (!n || !count) {
                    LogPrintA(2, "GmCtlSkList: skill %u is not in its group", u32(w));
                    return 0;
                }
                FrameSendMessage(Entries(*this), CTL_FLIST_MSG_REMOVE, u32(w) + (n - 1) * kCopyStep, 0);
                --count;
                Retitle(*this);
                return 0;
            }
            // The list asks this after a removal, to decide whether the group goes too.
            case GM_SKGROUP_MSG_IS_EMPTY: *reinterpret_cast<u32*>(l) = count == 0; return 0;
            case GM_SKGROUP_MSG_TITLE:
                // Emptied first, so a group without a header answers with an empty title and not
                // with the caller's old text.
                reinterpret_cast<TArray<char16_t>*>(l)->SetCount(0);
                if (const u32 header = Child(kSkGroupHeader)) FrameSendMessage(header, UI_GROUP_MSG_GET_NAME, 0, l);
                return 0;
            // The answer is zeroed first, so skill 0 means no selection.
            case GM_SKGROUP_MSG_SELECTION: {
                *reinterpret_cast<SkListItem*>(l) = {};
                u32 key = 0;
                const u32 list = Entries(*this);
                if (CtlFrameListGroupGet(list, &key))
                    if (const u32 entry = CtlFrameListGetItem(list, key)) FrameSendMessage(entry, GM_SKENTRY_MSG_GET_ITEM, l, 0);
                return 0;
            }
            case GM_SKGROUP_MSG_COUNT: *reinterpret_cast<u32*>(l) = CopyCount(*this, u32(w)); return 0;
            case GM_SKGROUP_MSG_ITEMS: {
                // Appends without clearing, which lets Regroup collect the groups into one vector.
                auto* out = reinterpret_cast<std::vector<SkListItem>*>(l);
                EachEntry(Entries(*this), [&](u32 entry, u32) {
                    SkListItem item{};
                    FrameSendMessage(entry, GM_SKENTRY_MSG_GET_ITEM, uintptr_t(&item), 0);
                    out->push_back(item);
                });
                return 0;
            }
            case GM_SKGROUP_MSG_SORT_KEY: *reinterpret_cast<u32*>(l) = sortKey; return 0;
            case GM_SKGROUP_MSG_SELECT: {
                // Kept in locals because setting the selection can run handlers that destroy this
                // group.
                const u32 list = Entries(*this), frame = frameId;
                // w is the bare skill, which is also the key of its first copy.
                if (!CtlFrameListGetItem(list, u32(w))) return 0;
                CtlFrameListGroupSet(list, u32(w));
                if (FrameIsValid(frame)) FrameNotifyParent(frame, GM_SKGROUP_NOTIFY_SELECT_ME, 0, 0);
                return 0;
            }
            // Stored for entries added later and passed on to those already there.
            case GM_SKGROUP_MSG_AGENT:
                agent = u32(w);
                EachEntry(Entries(*this), [&](u32 entry, u32) { FrameSendMessage(entry, GM_SKENTRY_MSG_AGENT, w, 0); });
                return 0;
            case GM_SKGROUP_MSG_DISPLAY: SetGroupDisplay(*this, u32(w)); return 0;
            case GM_SKGROUP_MSG_OPEN: {
                open = u32(w) ? 1 : 0;
                if (const u32 header = Child(kSkGroupHeader)) FrameSendMessage(header, UI_GROUP_MSG_SET_OPEN, open, 0);
                // A group without a header has nothing to open it with, so its list is shown
                // whatever the state. The new layout is needed because a hidden list counts for no
                // height.
                if (const u32 list = Entries(*this)) FrameShow(list, open || !Child(kSkGroupHeader));
                FrameInvalidateLayout(frameId);
                FrameQueueLayout(frameId);
                return 0;
            }
            default: return FrameDefProc(info, w, l);
        }
    }

private:
    // The number of copies present is also the next free number, so the new entry takes the key
    // skill + n * 8192. It is then given the agent and display mode that the group already has.
    void Add(const FrMsgInfo* info, const SkListItem& item) {
        const u32 n = CopyCount(*this, item.skill);
        if (n > 0xFFFF) {
            LogPrintA(2, "GmCtlSkList: skill %u has every copy a list can hold", item.skill);
            return;
        }
        const u32 entry = CtlFrameListAddItem(Entries(*this), info->style & kSkListStyleNoCard,
                                              item.skill + n * kCopyStep, GmCtlSkListEntryProc, uintptr_t(&item));
        if (entry) {
            FrameSendMessage(entry, GM_SKENTRY_MSG_AGENT, agent, 0);
            if (display != SKLIST_DISPLAY_UNSET) FrameSendMessage(entry, GM_SKENTRY_MSG_DISPLAY, display, 0);
        }
        ++count;
        Retitle(*this);
    }
};

class CList final : public SkList {
public:
    void OnAttach(uintptr_t) override {
        const CtlViewCreate content{CTL_FLIST_GROUP_MOVE, CtlFrameListGroupProc, 0};
        if (const u32 view = FrameCreate(frameId, 0x8000, kSkListGroups, UiCtlViewProc, uintptr_t(&content), nullptr)) {
            CtlViewSetLineStep(view, 64);
            // Set before any group is added, so they are placed in order from the start.
            CtlFrameListSetSortProc(view, SkListCompareGroups);
            FramePushHandler(view, UiCtlBorderProc, 0);
        }
        // The deck menu exists on the special sealed-deck maps alone; Layout copes with its
        // absence.
        if (ConstSealedDeckIsSpecialMap(MsCliGetMapId()))
            if (const u32 deck = FrameCreate(frameId, 256, kSkListDeckMenu, GmCtlSkListMenuProc, 0, nullptr))
                FrameSendMessage(deck, GM_SKMENU_MSG_DECK, 0, 0);
        FrameCreate(frameId, 256, kSkListGroupMenu, GmCtlSkListMenuProc, 0, nullptr);
        FrameCreate(frameId, 256, kSkListDisplayMenu, GmCtlSkListMenuProc, 0, nullptr);
        if (!NoCard(*this)) FrameCreate(frameId, 0, kSkListCard, GmCtlSkCardProc, 0, nullptr);
        FrameCreate(frameId, 0x20100, kSkListCaption, UiCtlDropMenuEntryProc, 0, nullptr);
        // Comes after the menus are created, because both calls send them their current choice.
        // The list is still empty, so the rebuild inside costs nothing.
        SetGroupMode(*this, PrefMode(kSkListPrefGroupMode, kSkListGroupModes - 1));
        SetDisplay(*this, PrefMode(kSkListPrefDisplay, SKLIST_DISPLAY_DETAIL));
        // Without these registrations Notification would not hear of later changes; the values
        // above were read directly.
        for (u32 code : {UI_MSG_ATTRIBUTE_CHANGED, UI_MSG_PROFESSION_CHANGED, UI_MSG_PREF_CHANGED,
                         UI_MSG_PREF_NUMBER_CHANGED, UI_MSG_SKLIST_GROUP_STATE_CHANGED})
            FrameRegisterNotify(frameId, code);
    }
    void OnChildNotify(uintptr_t w) override { ChildNotify(*this, reinterpret_cast<const FrNotifyInfo*>(w)); }
    void OnSize(uintptr_t) override { Layout(*this); }
    // The list takes whatever space is offered and leaves the scrolling to the view that holds the
    // groups.
    void OnMeasure(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w)) FrameAnswerMeasure(w, {m->availableWidth, m->availableHeight});
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case GM_SKLIST_MSG_CLEAR: FrameSendMessage(Groups(*this), CTL_FLIST_MSG_CLEAR, 0, 0); return 0;
            case GM_SKLIST_MSG_ADD: {
                const auto* item = reinterpret_cast<const SkListItem*>(w);
                if (Holdable(item, "adding")) IGmCtlSkList::Add(*this, *item);
                return 0;
            }
            case GM_SKLIST_MSG_REMOVE: Remove(reinterpret_cast<const SkListItem*>(w)); return 0;
            case GM_SKLIST_MSG_IS_EMPTY: *reinterpret_cast<u32*>(l) = CtlFrameListIsEmpty(Groups(*this)); return 0;
            case GM_SKLIST_MSG_SELECTION: *reinterpret_cast<SkListItem*>(l) = Selection(*this); return 0;
            case GM_SKLIST_MSG_COUNT:
                *reinterpret_cast<u32*>(l) = 0;
                // The answer is already 0 here, so an unknown skill or a missing group counts as
                // none.
                if (!Row(u32(w))) return 0;
                if (const u32 g = GroupFrame(*this, GmCtlSkListPlaceOf(mode, u32(w), agent).key))
                    FrameSendMessage(g, GM_SKGROUP_MSG_COUNT, w, l);
                return 0;
            case GM_SKLIST_MSG_SELECT: {
                const auto* item = reinterpret_cast<const SkListItem*>(w);
                if (Holdable(item, "selecting")) Select(*this, item->skill);
                return 0;
            }
            case GM_SKLIST_MSG_AGENT:
                agent = u32(w);
                if (const u32 card = Child(kSkListCard)) FrameSendMessage(card, GM_SKCARD_MSG_AGENT, w, 0);
                EachGroup(*this, [&](u32 g, u32) { FrameSendMessage(g, GM_SKGROUP_MSG_AGENT, w, 0); });
                // This is the one mode whose keys and ranks use the agent, so the other groups can
                // stay as they are.
                if (mode == SKLIST_GROUP_PROFESSION) Regroup(*this);
                RereadOpen(*this);
                return 0;
            case GM_SKLIST_MSG_FLAGS: flags = u32(w); return 0;
            case GM_SKLIST_MSG_VIEW:
                KV_ASSERTM(w <= SKLIST_VIEW_NONE, "GmCtlSkList: view kind past its range");
                view = u32(w);
                // The remembered open states are kept per view, so the groups have to take over
                // those of the new one.
                RereadOpen(*this);
                return 0;
            case GM_SKLIST_MSG_CAPTION:
                if (const u32 caption = Child(kSkListCaption))
                    CtlTextSetText(caption, w ? TextChars(reinterpret_cast<const u16*>(w)) : u"");
                return 0;
            default:
                // Codes from FrMsgUiBase up are the broadcast UI messages; what lies below and has
                // no case here goes to the default handling.
                if (info->code >= FrMsgUiBase) return Notification(*this, info->code, w, l), 0;
                return FrameDefProc(info, w, l);
        }
    }

private:
    void Remove(const SkListItem* item) {
        if (!Holdable(item, "removing")) return;
        // Uses the current mode and agent, which must be those the item was grouped under. Regroup
        // keeps that true after a change of mode.
        const u32 key = GmCtlSkListPlaceOf(mode, item->skill, agent).key;
        const u32 group = GroupFrame(*this, key);
        if (!group) {
            LogPrintA(2, "GmCtlSkList: removing skill %u, which the list does not hold", item->skill);
            return;
        }
        FrameSendMessage(group, GM_SKGROUP_MSG_REMOVE, item->skill, 0);
        u32 empty = 0;
        FrameSendMessage(group, GM_SKGROUP_MSG_IS_EMPTY, 0, uintptr_t(&empty));
        // A group that lost its last entry is removed, so no empty header stays behind.
        if (empty) FrameSendMessage(Groups(*this), CTL_FLIST_MSG_REMOVE, key, 0);
    }
};

// Wraps a drop menu, child 0, and gives it the choices of one menu mode. The mode comes by a
// control message after creation; rows are added when the menu opens.
class CMenu final : public SkListMenu {
public:
    void OnAttach(uintptr_t) override {
        const UiDropMenuParam param{GmCtlSkListMenuEntryProc, 0};
        FrameCreate(frameId, 0x280, 0, UiCtlDropMenuProc, uintptr_t(&param), nullptr);
    }
    void OnEnable(uintptr_t w) override {
        if (const u32 drop = Child(0)) FrameEnable(drop, u32(w));
        // The tip text differs between the enabled and the disabled state.
        MenuTip(*this);
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || n->childId != 0) return;
        if (n->code == UI_DROP_MENU_NOTIFY_OPENED) {
            MenuFill(*this);
        } else if (n->code == UI_DROP_MENU_NOTIFY_PICKED && mode) {
            MenuSet(*this, mode, u32(n->wparam));
            FrameNotifyParent(frameId, kMenuCodes[mode], choice.value, 0);
        }
    }
    // Asks for the size of the drop menu inside, which OnSize then stretches over the whole frame.
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        const u32 drop = Child(0);
        if (m) FrameAnswerMeasure(w, drop ? FrameMeasure(drop, {m->availableWidth, m->availableHeight}) : FrSizeF{0, 0});
    }
    void OnSize(uintptr_t) override {
        FrSizeF size{};
        FrameGetGeometry(frameId, nullptr, &size, nullptr, nullptr);
        if (const u32 drop = Child(0)) FrameSetRect(drop, {0, 0}, size);
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case GM_SKMENU_MSG_MODE_1:
            case GM_SKMENU_MSG_MODE_2:
            case GM_SKMENU_MSG_GROUP_MODE:
            // Turns the message into the menu mode 1 to 4, so these four codes must stay
            // consecutive and in this order.
            case GM_SKMENU_MSG_DISPLAY_MODE: MenuSet(*this, info->code - GM_SKMENU_MSG_MODE_1 + 1, u32(w)); return 0;
            // Mode 5 starts at value 0, the second row of its choices.
            case GM_SKMENU_MSG_DECK: MenuSet(*this, 5, 0); return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

}  // namespace IGmCtlSkList

u32 GmCtlSkListGroupProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CGroup>::Proc(info, w, l);
}

u32 GmCtlSkListProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CList>::Proc(info, w, l);
}

u32 GmCtlSkListMenuProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CMenu>::Proc(info, w, l);
}

namespace {

// A sort menu's entry button: its icon drawn in place of the button's face.
class CMenuEntry final : public UiCtlInstance {
public:
    // Names the drop menu's button as the base of this class; OnAnswer takes over just the size
    // and the picture.
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), UiCtlDropMenuButtonProc); }
    // The three lists are shared with CMenuIcon, which loads none itself and draws nothing while
    // they are null.
    static void OnClassInit() {
        KV_ASSERTM(!s_images[0] && !s_images[1] && !s_images[2], "GmCtlSkListMenuEntry: images loaded twice");
        s_images[0] = LoadImages(293022, {24, 24}, {64, 64}, 3);
        s_images[1] = LoadImages(277156, {24, 24}, {256, 128}, 36);
        s_images[2] = LoadImages(152636, {32, 32}, {32, 32}, 1);
    }
    static void OnClassExit() {
        for (HFrameImageList& list : s_images) {
            HandleClose(list);
            list = nullptr;
        }
    }
    // The enabled state decides which cell is drawn, so the old picture has to go.
    void OnEnable(uintptr_t) override { FrameClearContent(frameId); }
    // True means the message is answered here; false passes it on.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        if (info->code == FrMsgMeasure) {
            FrameAnswerMeasure(w, {23, 23});
            return true;
        }
        if (info->code != FrMsgUpdate) return false;
        const auto* u = reinterpret_cast<const FrUpdateMsg*>(w);
        // The deep test also counts disabled parents, so the icon greys out together with its
        // menu.
        const SkListMenuIcon icon = GmCtlSkListMenuIconOf(u->a, u->b, FrameIsEnabledDeep(frameId));
        if (icon.image >= 0 && s_images[icon.image])
            FrameAddImage(frameId, u->rect, s_images[icon.image], icon.cell, u->c, reinterpret_cast<HHandle*>(u->d));
        return true;
    }
};

// A sort menu's row icon: the key's picture.
class CMenuIcon final : public UiCtlInstance {
public:
    // The parameter is the icon code that MenuFill put into the row, read through a pointer.
    void OnAttach(uintptr_t w) override {
        key = w ? u32(*reinterpret_cast<const uintptr_t*>(w)) : 0;
        FrameSetMouseFlags(frameId, 0, ~0u);
    }
    void OnEnable(uintptr_t) override { FrameClearContent(frameId); }
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        if (info->code == FrMsgMeasure) {
            FrameAnswerMeasure(w, {23, 23});
            return true;
        }
        if (info->code != FrMsgPaint) return false;
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        // Other layers count as answered although nothing is drawn in them.
        if (!(p->layers & 1)) return true;
        // Code 5 picks the first cell of each pair; code 4 would pick its neighbour.
        const SkListMenuIcon icon = GmCtlSkListMenuIconOf(5, key, FrameIsEnabledDeep(frameId));
        if (icon.image >= 0 && s_images[icon.image])
            FrameAddImage(frameId, p->client, s_images[icon.image], icon.cell, 0, nullptr);
        return true;
    }

    u32 key = 0;
};

}  // namespace

u32 GmCtlSkListMenuEntryProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CMenuEntry>::Proc(info, w, l);
}

u32 GmCtlSkListMenuIconProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CMenuIcon>::Proc(info, w, l);
}
