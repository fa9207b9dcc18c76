/*
 * Shows the player's friend records in collapsible groups below an own-status panel, and turns
 * clicks and typed names into friend API calls. The window holds either the body or the login
 * prompt and swaps them on login events. The body hands a record to one group, whose nested list
 * makes an entry keyed by the record's slot. Actions and names climb back as notifications,
 * wrapped again at each list on the way; the friend messages reach the body, which passes them
 * down to the groups. Groups must exist before records are put into them.
 */
#include "ui/game/windows/GmFriendsList.h"

#include <string>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/CliNotify.h"
#include "client/CliUiMsg.h"
#include "client/FriendApi.h"
#include "const/ConstMission.h"
#include "engine/controls/CtlDef.h"
#include "engine/controls/CtlDropList.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrForm.h"
#include "frames/FrKey.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "net/gc/GcApi.h"
#include "net/gc/GcReq.h"
#include "net/gc/GmName.h"
#include "text/TextApi.h"
#include "ui/UiCtlDefInstance.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiMsg.h"
#include "ui/UiReauth.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiCtlMenu.h"
#include "ui/controls/UiCtlSmall.h"
#include "ui/hud/GmCharAction.h"

namespace IGmFriends {

struct Group {
    u32 header;
    u32 flags;  // bits 0..4 the actions offered (bit 0 also the double click), 0x20 friend edit, 0x40 ignore edit
    u32 nameColour;
};
// Indexed by the group number from GmFriendsGroupOf. Row 0 has 0x2D: 0x20 gives the friend edit
// and 0x0D offers actions 0, 2 and 3. Row 2 has 0x52: 0x40 gives the ignore edit and 0x12 offers
// actions 1 and 4. CGroup::Act carries the actions out.
constexpr Group kGroups[kGmFriendsGroups] = {
    {486, 0x2D, 0xFFFFEAB8}, {487, 0x0C, 0xFFA0A0A0}, {488, 0x52, 0xFFF0F0F0},
    {59771, 0x0B, 0xFFF0F0F0}, {59772, 0x0B, 0xFFF0F0F0},
};
constexpr u32 kFriendEditFlag = 0x20, kIgnoreEditFlag = 0x40, kActionMask = 0x1F;
constexpr u32 kFriendHint = 497, kIgnoreHint = 498;
constexpr u32 kNameStyle[kGmFriendsGroups] = {0x28000, 0x28002, 0x28002, 0x28000, 0x28000};
constexpr u32 kHoverColour = 0xFFFFF5DF, kStatusColour = 0xFFF0F0F0, kOwnNameColour = 0xFFFFEAB8;
constexpr u32 kStatusTexts[4] = {494, 491, 492, 493};  // entries 0..3
// This table and the next must stay inverse to each other: entry 1 gives status 3, and status 3
// gives entry 1. Reordering the texts above means changing both.
constexpr u32 kStatusOfEntry[4] = {1, 3, 2, 0};
constexpr u32 kEntryOfStatus[4] = {3, 0, 2, 1};
constexpr u32 kStatusLabel = 490, kAwayText = 496, kBusyText = 495;
constexpr u32 kNameText = 8, kBothNamesText = 489, kMapText = 2067;
constexpr u32 kMissionNameWord = 29;
constexpr u32 kMaxNameUnits = 20;  // 19 characters and the zero

// Incremented on attach and decremented on detach; the asserts in CWindow hold it to one window at
// a time.
u32 s_windows = 0;
// Kept outside the frames, so a group made anew after a login change or a reopened window comes
// back as the player left it. It starts at 0, with every group closed.
u32 s_open = 0;  // one bit per group, for the life of the program

u32 Child(u32 frame, u32 id) {
    return frame ? FrameGetChild(frame, id) : 0;
}

// Folds only A to Z; other characters compare by their code unit. The closing zero is below every
// other unit, so a name sorts before a longer one that starts with it: "Bob" equals "bob" and
// precedes "Bobby".
int CompareIgnoringCase(const char16_t* a, const char16_t* b) {
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    for (;; ++a, ++b) {
        const char16_t x = lower(*a), y = lower(*b);
        if (x != y) return x < y ? -1 : 1;
        if (!x) return 0;
    }
}

// The record type a name added through a group's edit becomes.
u32 RecordType(u32 group) {
    // Groups 0 and 1 both hold type 1 and differ by status alone, so either gives type 1. For
    // groups 2 to 4 the type equals the group number.
    return group <= 1 ? 1 : group;
}

// ---- Member entry ----

struct EntryCreate {
    // Borrowed for the length of the creation call; CEntry copies the name and the group and keeps
    // no pointer to the record.
    const FriendEntry* entry;
    u32 group;
};

// One row of a group: the action control on the left, the name in the middle and an optional
// status text on the right. It changes no record itself but reports the chosen action to its
// parent.
class CEntry final : public UiCtlDefInstance {
public:
    void OnAttach(uintptr_t w) override {
        // The parameter points to the creation word, and that word is the EntryCreate address,
        // hence the two steps. A bad parameter leaves the row without children, and OnMeasure then
        // gives it height 0.
        const auto* c = w ? *reinterpret_cast<const EntryCreate* const*>(w) : nullptr;
        if (!c || !c->entry || c->group >= kGmFriendsGroups) return;
        const FriendEntry& e = *c->entry;
        group = c->group;
        name = e.name;
        const u32 f = frameId;
        // The mask strips the edit flags, which belong to the group and are not actions: 0x2D is
        // passed on as 0x0D.
        const GmCharActionCreate action{kGroups[group].flags & kActionMask, e.name};
        FrameCreate(f, 0, kGmFriendsEntryAction, GmCharActionProc, uintptr_t(&action), nullptr);
        if (const u32 t = FrameCreate(f, kNameStyle[group], kGmFriendsEntryName, CtlTextProc, 0, nullptr)) {
            CtlTextSetText(t, TextChars(NameText(e)));
            FrameSetMouseFlags(t, 0, ~0u);
            Colour();
        }
        // Only statuses 2 and 3 get a text. For the others no child is made, and OnSize leaves the
        // name the space up to the right edge.
        const u32 status = e.status == 2 ? kAwayText : e.status == 3 ? kBusyText : 0;
        if (status)
            if (const u32 t = FrameCreate(f, 0x28000, kGmFriendsEntryStatus, CtlTextProc, 0, nullptr)) {
                CtlTextSetText(t, TextChars(TextGet(status)));
                CtlTextSetColor(t, &kStatusColour);
                FrameSetMouseFlags(t, 0, ~0u);
            }
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        // Lends the entry's own string, valid while the entry lives and its name is unchanged.
        // CompareMembers reads it at once.
        if (info->code == GM_FRIENDS_ENTRY_MSG_NAME) {
            if (w) *reinterpret_cast<const char16_t**>(w) = name.c_str();
            return 0;
        }
        return FrameDefProc(info, w, l);
    }

    void OnGetMargins(uintptr_t w) override {
        if (auto* m = reinterpret_cast<float*>(w)) {
            m[0] = 0;
            m[1] = 1;
            m[2] = 0;
            m[3] = 1;
        }
    }

    void OnMouseDown(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
        // A double click with button 0 stands for action 0, so it counts only where the group
        // offers that action; groups 1 and 2 do not.
        if (m && m->button == 0 && m->doubleClick && (kGroups[group].flags & 1))
            FrameNotifyParent(frameId, GM_FRIENDS_NOTIFY_ACTION, 0, 0);
    }

    void OnMouseHover(uintptr_t w) override {
        over = w != 0;
        Colour();
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        // The entry does not send its slot: the member list wraps this notification with the
        // entry's child id, which is the slot, and CGroup reads it from there.
        if (n && n->childId == kGmFriendsEntryAction && n->code == GM_CHAR_ACTION_NOTIFY_CHOSEN)
            FrameNotifyParent(frameId, GM_FRIENDS_NOTIFY_ACTION, n->wparam, 0);
    }

    // The outer children take their measured widths and the name gets the rest. With width 200, an
    // action control of 20 and a status of 50, the name starts at 20 and is 130 wide. If the two
    // overlap, its width is 0 rather than negative.
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        const float width = s->clientWidth, height = s->clientHeight;
        float left = 0, right = width;
        if (const u32 b = IGmFriends::Child(frameId, kGmFriendsEntryAction)) {
            const FrSizeF size = FrameMeasure(b, {0, height});
            FrameSetRect(b, {0, 0}, {size.w, height});
            left = size.w;
        }
        if (const u32 t = IGmFriends::Child(frameId, kGmFriendsEntryStatus)) {
            const FrSizeF size = FrameMeasure(t, {0, height});
            right = width - size.w;
            FrameSetRect(t, {right, 0}, {size.w, height});
        }
        if (const u32 t = IGmFriends::Child(frameId, kGmFriendsEntryName))
            FrameSetRect(t, {left, 0}, {right > left ? right - left : 0, height});
    }

    // The row takes the full width offered, and its height comes from the action control alone.
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        const u32 b = IGmFriends::Child(frameId, kGmFriendsEntryAction);
        *m->out = {m->availableWidth, b ? FrameMeasure(b, {0, 0}).h : 0};
    }

private:
    // Groups 1 and 2 show just the record's name. The others add the display name when it is set
    // and differs by more than the case of A to Z, and then the map if the record has one.
    const u16* NameText(const FriendEntry& e) const {
        const bool rich = group != 1 && group != 2;
        const u16* text = rich && e.displayName[0] && CompareIgnoringCase(e.displayName, e.name) != 0
                              ? TextFormat(kBothNamesText, {TextStr(7, e.name), TextStr(8, e.displayName)})
                              : TextFormat(kNameText, {TextStr(7, e.name)});
        if (rich && e.value) {
            // The range check comes before the table lookup, since the value comes from the
            // record. An unknown map is logged and the text stays without it.
            const u32* row = e.value < kConstMissionCount ? ConstMissionGet(e.value) : nullptr;
            if (row)
                // The map's name is a coded text: it nests as one (tag 11), not as plain text.
                text = TextConcat(text, TextFormat(kMapText, {TextStr(kTextTagStrFirst, u""),
                                                              TextCoded(kTextTagCodedFirst + 1, TextGet(row[kMissionNameWord]))}));
            else
                LogPrintA(2, "GmFriendsList: map %u of a friend is not known", e.value);
        }
        return text;
    }

    void Colour() {
        if (const u32 t = IGmFriends::Child(frameId, kGmFriendsEntryName)) {
            const u32 colour = over ? kHoverColour : kGroups[group].nameColour;
            CtlTextSetColor(t, &colour);
        }
    }

    std::u16string name;
    u32 group = 0;
    bool over = false;
};

// Sort test for the member list: 1 only if a's name comes after b's, 0 for equal names. The names
// start as empty strings, so a frame that does not answer is still compared on valid text.
u32 CompareMembers(u32 a, u32 b) {
    const char16_t* na = u"";
    const char16_t* nb = u"";
    FrameSendMessage(a, GM_FRIENDS_ENTRY_MSG_NAME, uintptr_t(&na), 0);
    FrameSendMessage(b, GM_FRIENDS_ENTRY_MSG_NAME, uintptr_t(&nb), 0);
    return CompareIgnoringCase(na, nb) > 0 ? 1 : 0;
}

// ---- Group ----

class CGroup final : public UiCtlDefInstance {
public:
    void OnAttach(uintptr_t w) override {
        // A missing parameter gives an index out of range. The group then builds nothing, and
        // OnControl leaves its messages to the default handling, so kGroups is not read past its
        // end.
        index = w ? u32(*reinterpret_cast<const uintptr_t*>(w)) : kGmFriendsGroups;
        if (index >= kGmFriendsGroups) return;
        const u32 flags = kGroups[index].flags;
        const u32 list = FrameCreate(frameId, 0x300, kGmFriendsGroupList, CtlFrameListProc, 0, nullptr);
        if (!list) return;
        // The new header is told its state at once, because the open bit may already be set from
        // an earlier window.
        if (const u32 h = CtlFrameListAddItem(list, 0, kGmFriendsItemHeader, UiCtlGroupHeaderProc,
                                              uintptr_t(TextGet(kGroups[index].header))))
            FrameSendMessage(h, UI_GROUP_MSG_SET_OPEN, Open() ? 1 : 0, 0);
        if (flags & kFriendEditFlag) Edit(list, kGmFriendsItemFriendEdit, kFriendHint);
        if (flags & kIgnoreEditFlag) Edit(list, kGmFriendsItemIgnoreEdit, kIgnoreHint);
        // The entries sit in a list of their own, so hiding this one item closes the whole group,
        // and slots used as keys cannot collide with the header and edit keys.
        if (const u32 members = CtlFrameListAddItem(list, 0, kGmFriendsItemMembers, CtlFrameListProc, 0))
            CtlFrameListSetSortProc(members, CompareMembers);
        Refresh();
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (index >= kGmFriendsGroups) return FrameDefProc(info, w, l);
        // Each handled message ends in the Refresh below the switch; only the default case returns
        // before it.
        switch (info->code) {
            case GM_FRIENDS_GROUP_MSG_ADD:
                if (const auto* e = reinterpret_cast<const FriendEntry*>(w)) AddMember(*e);
                break;
            case GM_FRIENDS_GROUP_MSG_EDITS: allowed = w != 0; break;
            case GM_FRIENDS_GROUP_MSG_REMOVE:
                // The parameter points to the slot instead of being it, so the null test does not
                // reject slot 0. The body sends the removal to every group, so a group without
                // that slot must ignore it.
                if (const u32 members = Members(); members && w) {
                    const u32 slot = *reinterpret_cast<const u32*>(w);
                    if (CtlFrameListGetItem(members, slot)) FrameSendMessage(members, CTL_FLIST_MSG_REMOVE, slot, 0);
                }
                break;
            case GM_FRIENDS_GROUP_MSG_RESET:
                // Any answer unlocks the edits. With w set the name was dealt with and the text is
                // cleared; after an error w is 0 and the typed name stays for another try.
                waiting = false;
                for (u32 key : {kGmFriendsItemFriendEdit, kGmFriendsItemIgnoreEdit})
                    if (const u32 e = Item(key)) {
                        if (w) {
                            CtlEditSetText(e, u"");
                            if (FrameHasFocus(e)) FrameSetFocus(0);
                        }
                    }
                break;
            default: return FrameDefProc(info, w, l);
        }
        Refresh();
        return 0;
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        // The list's notification carries a pointer to the item's own notification, which is
        // unwrapped here. One from an entry has passed through the member list too and needs a
        // second unwrapping below.
        if (!n || n->childId != kGmFriendsGroupList || n->code != CTL_FLIST_NOTIFY_ITEM || !n->wparam) return;
        const auto& item = *reinterpret_cast<const FrNotifyInfo*>(n->wparam);
        switch (item.childId) {
            case kGmFriendsItemHeader:
                if (item.code == UI_GROUP_NOTIFY_OPEN) {
                    // Sets or clears this group's bit alone: for index 2, the bit 4. Refresh reads
                    // it back, so it has to be stored first.
                    s_open = item.wparam ? (s_open | (1u << index)) : (s_open & ~(1u << index));
                    Refresh();
                }
                break;
            case kGmFriendsItemFriendEdit:
            case kGmFriendsItemIgnoreEdit: EditKey(item.childId, item.code); break;
            case kGmFriendsItemMembers:
                if (item.code == CTL_FLIST_NOTIFY_ITEM && item.wparam) {
                    const auto& member = *reinterpret_cast<const FrNotifyInfo*>(item.wparam);
                    if (member.code == GM_FRIENDS_NOTIFY_ACTION) Act(member.childId, u32(member.wparam));
                }
                break;
            default: break;
        }
    }

    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (const u32 list = IGmFriends::Child(frameId, kGmFriendsGroupList); s && list)
            FrameSetRect(list, {0, 0}, {s->clientWidth, s->clientHeight});
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        const u32 list = IGmFriends::Child(frameId, kGmFriendsGroupList);
        *m->out = list ? FrameMeasure(list, {m->availableWidth, m->availableHeight}) : FrSizeF{0, 0};
    }

private:
    bool Open() const { return (s_open >> index) & 1; }
    u32 List() const { return IGmFriends::Child(frameId, kGmFriendsGroupList); }
    u32 Item(u32 key) const {
        const u32 list = List();
        return list ? CtlFrameListGetItem(list, key) : 0;
    }
    u32 Members() const { return Item(kGmFriendsItemMembers); }

    void Edit(u32 list, u32 key, u32 hint) {
        if (const u32 e = CtlFrameListAddItem(list, 0x24B800, key, UiCtlEditProc, 0)) {
            CtlEditSetHint(e, TextChars(TextGet(hint)));
            // The limit leaves out the closing zero: 19 characters fill the 20 units of the buffer
            // in EditKey.
            CtlEditSetMaxLength(e, kMaxNameUnits - 1);
        }
    }

    void AddMember(const FriendEntry& e) {
        const u32 members = Members();
        if (!members) return;
        // A slot already listed is removed first, so that a repeated add rebuilds the row from the
        // new record instead of using the same key twice.
        if (CtlFrameListGetItem(members, e.slot)) FrameSendMessage(members, CTL_FLIST_MSG_REMOVE, e.slot, 0);
        const EntryCreate c{&e, index};
        CtlFrameListAddItem(members, 0, e.slot, GmFriendsEntryProc, uintptr_t(&c));
    }

    // Enter submits a name, Escape clears the text, and both of these and Tab give up the focus.
    // Enter on an empty edit submits nothing.
    void EditKey(u32 key, u32 code) {
        const u32 e = Item(key);
        if (!e) return;
        if (code == CTL_EDIT_NOTIFY_ENTER && CtlEditGetTextLength(e)) {
            char16_t name[kMaxNameUnits] = {};
            CtlEditGetText(e, kMaxNameUnits, name);
            // The length was tested on the raw text; normalizing can change it, so the name is
            // tested for empty once more before it is sent.
            GmNameNormalize(name);
            if (name[0]) {
                // Set before the parent is told. Should the answer arrive during that call, its
                // reset must come last; setting the flag afterwards would leave the edits
                // disabled.
                waiting = true;
                Refresh();
                // The name is a local buffer, so receivers may use it only during this call.
                FrameNotifyParent(frameId, GM_FRIENDS_NOTIFY_NAME, uintptr_t(name), 0);
            }
        } else if (code == CTL_EDIT_NOTIFY_ESCAPE) {
            CtlEditSetText(e, u"");
        }
        // The notification above has run other code, so the edit's frame is checked again before
        // its focus is queried.
        if ((code == CTL_EDIT_NOTIFY_ENTER || code == CTL_EDIT_NOTIFY_ESCAPE || code == CTL_EDIT_NOTIFY_TAB) &&
            FrameIsValid(e) && FrameHasFocus(e))
            FrameSetFocus(0);
    }

    void Act(u32 slot, u32 action) {
        u32 cursor = slot;
        // The search starts at the slot, and the comparison rejects any other record it returns,
        // so an action cannot fall on a different friend.
        const FriendEntry* e = FriendNext(&cursor);
        if (!e || e->slot != slot) {
            // The record can go between the click and the action.
            LogPrintA(2, "GmFriendsList: action %u on record %u, which is gone", action, slot);
            return;
        }
        switch (action) {
            case 0: {
                // Copied so that the text outlasts the record, should a receiver of the broadcast
                // change or remove it.
                const std::u16string name = e->name;
                FrameBroadcast(UI_MSG_WHISPER_TO, uintptr_t(name.c_str()), 0);
                break;
            }
            // Changing the type does not move the row here. The move comes with the change
            // message, when the body removes the row and puts the record in its new group.
            case 1: FriendSetType(slot, 1); break;
            case 2:
            // Both numbers remove the record: kGroups offers 2 in groups 0 and 1, and 4 in group
            // 2.
            case 4: FriendRemove(slot); break;
            case 3: FriendSetType(slot, 2); break;
            default: break;
        }
    }

    // Items by the open bit and the edits' state; the group by its content.
    void Refresh() {
        const u32 list = List();
        if (!list) return;
        const bool open = Open();
        for (u32 key : {kGmFriendsItemFriendEdit, kGmFriendsItemIgnoreEdit})
            if (const u32 e = CtlFrameListGetItem(list, key)) {
                // A pending name disables the edit but leaves it visible, whereas a full list
                // hides it.
                FrameEnable(e, allowed && !waiting);
                CtlFrameListShowItem(list, key, open && allowed);
            }
        CtlFrameListShowItem(list, kGmFriendsItemMembers, open);
        const u32 members = Members();
        // A group with a usable edit stays visible without members, so that a first name can be
        // added. Groups 1, 3 and 4 have no edit and vanish when empty. A closed group still counts
        // its members, so its header stays.
        const bool shown = (members && !CtlFrameListIsEmpty(members)) ||
                           ((kGroups[index].flags & (kFriendEditFlag | kIgnoreEditFlag)) && allowed);
        const u32 parent = FrameGetParent(frameId);
        // The parent is asked to show or hide the item only if it holds this very frame under the
        // group's key; under another parent that key could be absent or mean something else.
        if (parent && CtlFrameListGetItem(parent, kGmFriendsGroupKey + index) == frameId)
            CtlFrameListShowItem(parent, kGmFriendsGroupKey + index, shown);
        FrameQueueLayout(frameId);
    }

    u32 index = kGmFriendsGroups;
    bool allowed = true;   // the module's count leaves room
    bool waiting = false;  // a submitted name awaits the module's answer
};

// ---- Status panel ----

class CStatus final : public UiCtlDefInstance {
public:
    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        if (const u32 t = FrameCreate(f, 0x28000, kGmFriendsCharName, CtlTextProc, 0, u"CharName")) {
            char16_t own[kGcNameUnits] = {};
            GcGetCurrentCharacter(own);
            CtlTextSetLiteral(t, own);
            CtlTextSetColor(t, &kOwnNameColour);
            FrameSetFont(t, 8);
        }
        if (const u32 t = FrameCreate(f, 0x20000, kGmFriendsStatusLabel, CtlTextProc, 0, u"StatusLabel"))
            CtlTextSetText(t, TextChars(TextGet(kStatusLabel)));
        if (const u32 d = FrameCreate(f, 0x100, kGmFriendsStatusList, UiCtlDropListProc, 0, u"StatusList")) {
            for (u32 i = 0; i < 4; ++i) CtlDropListAddItem(d, TextChars(TextGet(kStatusTexts[i])), i);
            const u32 status = FriendGetStatus();
            // A status out of range has no entry, so nothing is selected. Status 0 selects entry
            // 3, for example.
            if (status < 4) FrameSendMessage(d, CTL_DROP_MSG_SET_SELECTION, GmFriendsStatusEntry(status), 0);
        }
        // Comes after the children are made, so that the layout finds them all.
        FrameApplyLayout(f, u"FriendsListStatus");
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        // The range check matters because GmFriendsEntryStatus turns any entry above 3 into status
        // 0, which would then be set as if chosen.
        if (n && n->childId == kGmFriendsStatusList && n->code == CTL_DROP_NOTIFY_SELECTED && n->wparam < 4)
            FriendSetStatus(GmFriendsEntryStatus(u32(n->wparam)));
    }
};

// ---- Body ----

class CBody final : public UiCtlDefInstance {
public:
    void OnAttach(uintptr_t) override {
        const u32 view = FrameCreate(frameId, 0x8080, kGmFriendsView, UiCtlViewProc, 0, nullptr);
        const u32 list = view ? CtlViewCreateContent(view, 0, CtlFrameListProc, 0) : 0;
        if (!list) return;
        CtlFrameListAddItem(list, 0, kGmFriendsStatusKey, GmFriendsStatusProc, 0);
        // All groups are made before the records are read, since Put drops a record whose group
        // frame does not exist. The creation word is the group number.
        for (u32 g = 0; g < kGmFriendsGroups; ++g) CtlFrameListAddItem(list, 0, kGmFriendsGroupKey + g, GmFriendsGroupProc, g);
        u32 cursor = 0;
        while (const FriendEntry* e = FriendNext(&cursor)) Put(*e);
        for (u32 code : {UI_MSG_FRIEND_ADDED, UI_MSG_FRIEND_ERROR, UI_MSG_FRIEND_REMOVED, UI_MSG_FRIEND_CHANGED})
            FrameRegisterNotify(frameId, code);
        Evaluate();
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case UI_MSG_FRIEND_ADDED:
                if (const auto* e = reinterpret_cast<const FriendEntry*>(w)) Put(*e);
                Answered(1);
                return 0;
            case UI_MSG_FRIEND_ERROR: Answered(0); return 0;
            case UI_MSG_FRIEND_REMOVED: {
                // Here the message word is the slot itself; RemoveEverywhere passes its address on
                // to the groups.
                const u32 slot = u32(w);
                RemoveEverywhere(slot);
                Answered(1);
                return 0;
            }
            case UI_MSG_FRIEND_CHANGED:
                if (const auto* c = reinterpret_cast<const FriendChanged*>(w); c && c->entry) {
                    // The old group is not known, and the change may have moved the record: a
                    // friend going from status 0 to 1 moves from group 1 to group 0. So the row is
                    // removed from all groups before it is put back.
                    RemoveEverywhere(c->entry->slot);
                    Put(*c->entry);
                }
                Answered(1);
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || n->childId != kGmFriendsView || n->code != CTL_FLIST_NOTIFY_ITEM || !n->wparam) return;
        const auto& item = *reinterpret_cast<const FrNotifyInfo*>(n->wparam);
        // Other items' notifications are dropped here. The status panel is an item of the same
        // list, so the key is checked before the group number is subtracted from it.
        if (item.code != GM_FRIENDS_NOTIFY_NAME || item.childId < kGmFriendsGroupKey || !item.wparam) return;
        const u32 group = item.childId - kGmFriendsGroupKey;
        if (group >= kGmFriendsGroups) return;
        const auto* name = reinterpret_cast<const char16_t*>(item.wparam);
        const u32 type = RecordType(group);
        // A name already on record changes type instead of being added twice: a friend's name
        // entered in the ignore edit becomes type 2.
        if (const FriendEntry* e = FriendFindByName(name)) FriendSetType(e->slot, type);
        else FriendAdd(name, name, type);
    }

    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (const u32 v = IGmFriends::Child(frameId, kGmFriendsView); s && v) FrameSetRect(v, {0, 0}, {s->clientWidth, s->clientHeight});
    }

private:
    u32 List() const {
        const u32 view = IGmFriends::Child(frameId, kGmFriendsView);
        return view ? CtlViewGetContent(view) : 0;
    }
    u32 GroupFrame(u32 g) const {
        const u32 list = List();
        return list ? CtlFrameListGetItem(list, kGmFriendsGroupKey + g) : 0;
    }
    // The record is passed by address, and the group builds the row during the call. A group
    // number out of range puts it nowhere.
    void Put(const FriendEntry& e) {
        const u32 g = GmFriendsGroupOf(e);
        if (const u32 group = g < kGmFriendsGroups ? GroupFrame(g) : 0)
            FrameSendMessage(group, GM_FRIENDS_GROUP_MSG_ADD, uintptr_t(&e), 0);
    }
    void RemoveEverywhere(u32 slot) {
        for (u32 g = 0; g < kGmFriendsGroups; ++g)
            if (const u32 group = GroupFrame(g)) FrameSendMessage(group, GM_FRIENDS_GROUP_MSG_REMOVE, uintptr_t(&slot), 0);
    }
    // Compares the counts of types 1 and 2 with their limits. Groups 0 and 1 share the count of
    // type 1, so friends listed in either use up the room for the edit in group 0.
    void Evaluate() {
        const bool friends = FriendGetTypeCount(1) < kGmFriendsMaxFriends;
        const bool ignored = FriendGetTypeCount(2) < kGmFriendsMaxIgnored;
        for (u32 g = 0; g < kGmFriendsGroups; ++g) {
            const u32 flags = kGroups[g].flags;
            if (!(flags & (kFriendEditFlag | kIgnoreEditFlag))) continue;
            if (const u32 group = GroupFrame(g))
                FrameSendMessage(group, GM_FRIENDS_GROUP_MSG_EDITS, (flags & kFriendEditFlag) ? friends : ignored, 0);
        }
    }
    void Answered(u32 clear) {
        // The limits are brought up to date first, so that the reset does not reopen an edit whose
        // list has just become full.
        Evaluate();
        for (u32 g = 0; g < kGmFriendsGroups; ++g)
            if (const u32 group = GroupFrame(g)) FrameSendMessage(group, GM_FRIENDS_GROUP_MSG_RESET, clear, 0);
    }
};

// ---- Window ----

class CWindow final : public UiCtlDefInstance {
public:
    void OnAttach(uintptr_t) override {
        KV_ASSERTM(s_windows == 0, "GmFriendsList: a second window");
        ++s_windows;
        FrameRegisterNotify(frameId, FrMsgPosted);
        Build(GcGetLoginFlag());
    }
    void OnDetach() override {
        KV_ASSERTM(s_windows == 1, "GmFriendsList: detach without attach");
        --s_windows;
    }
    void OnPosted(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPostedMsg*>(w);
        if (!p || p->code != kGcEventLoginState) return;
        // Reads four bytes, lowest first: 01 00 00 00 gives 1. Missing or short data leaves 0,
        // which leads to the prompt. The bytes are widened before the shift, so the top one does
        // not run into a sign bit.
        u32 flag = 0;
        if (p->data && p->length >= 4) {
            const auto* b = static_cast<const u8*>(p->data);
            flag = u32(b[0]) | u32(b[1]) << 8 | u32(b[2]) << 16 | u32(b[3]) << 24;
        }
        // The old children go first, so that the body and the prompt do not stand side by side.
        // The body is rebuilt from the current records, while the open bits survive.
        FrameDestroyChildren(frameId);
        Build(flag);
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        for (u32 id : {kGmFriendsBody, kGmFriendsPrompt})
            if (const u32 c = IGmFriends::Child(frameId, id)) FrameSetRect(c, {0, 0}, {s->clientWidth, s->clientHeight});
    }

private:
    void Build(u32 loggedIn) {
        if (loggedIn) FrameCreate(frameId, 128, kGmFriendsBody, GmFriendsListMainProc, 0, nullptr);
        else FrameCreate(frameId, 128, kGmFriendsPrompt, UiReauthProc, 0, nullptr);
        // The new child gets its size in OnSize, so a layout has to be requested after the swap.
        FrameQueueLayout(frameId);
    }
};


}  // namespace IGmFriends

using namespace IGmFriends;

// Only type 1 depends on the status: 0 and 4 go to group 1, any other to group 0. The result also
// indexes kGroups, so the numbers must match its rows.
u32 GmFriendsGroupOf(const FriendEntry& e) {
    switch (e.type) {
        case 1: return e.status == 0 || e.status == 4 ? 1 : 0;
        case 2: return 2;
        case 3: return 3;
        case 4: return 4;
        default: return kGmFriendsNoGroup;
    }
}

u32 GmFriendsStatusEntry(u32 status) {
    // 4 is one past the last entry and means that no entry fits.
    return status < 4 ? kEntryOfStatus[status] : 4;
}
u32 GmFriendsEntryStatus(u32 entry) {
    return entry < 4 ? kStatusOfEntry[entry] : 0;
}

bool GmFriendsGroupIsOpen(u32 group) {
    // The bound is tested before the shift, so a large group number cannot shift past the width of
    // the word.
    return group < kGmFriendsGroups && ((s_open >> group) & 1);
}
void GmFriendsResetForTest() {
    // Clears the stored bits only; groups already on screen are not told and follow at their next
    // Refresh.
    s_open = 0;
}

u32 GmFriendsListProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CWindow>::Proc(info, w, l);
}
u32 GmFriendsListMainProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CBody>::Proc(info, w, l);
}
u32 GmFriendsStatusProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CStatus>::Proc(info, w, l);
}
u32 GmFriendsGroupProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CGroup>::Proc(info, w, l);
}
u32 GmFriendsEntryProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CEntry>::Proc(info, w, l);
}
