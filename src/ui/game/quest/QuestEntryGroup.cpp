/*
 * Shows one collapsible group of quest entries under a header and remembers by title which groups
 * are open. A group owns a header and an inner list of entry frames; the quest list drives it with
 * messages and hears back through notifications. When the inner list reports a selected entry, the
 * group first asks to become the selected group and then reports the entry's key. Sorting reads
 * flags and names back from the entries by message. The open states sit in one map shared by all
 * groups, so they outlast the group frames.
 */
#include <algorithm>
#include <string>
#include <unordered_map>

#include "base/rtl/Array.h"
#include "base/rtl/Log.h"
#include "engine/controls/CtlFrameList.h"
#include "frames/FrApi.h"
#include "frames/FrLayout.h"
#include "frames/FrMargins.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlMenu.h"
#include "ui/game/quest/QuestList.h"

namespace IQuestEntryGroup {

std::unordered_map<std::u16string, u32>& States() {
    static std::unordered_map<std::u16string, u32> s;
    return s;
}

// The key starts as kQuestNoKey, so a missing entry, or one that does not answer, reads as no
// selection.
QuestKey KeyOfEntry(u32 entry) {
    QuestKey key = kQuestNoKey;
    if (entry) FrameSendMessage(entry, QUEST_ENTRY_MSG_KEY, 0, uintptr_t(&key));
    return key;
}

// Returns the text as laid out, not the coded string. Trailing zeros are cut because they would
// take part in the comparison: "a" and "a" followed by a zero are not equal as strings.
std::u16string EntryName(u32 entry) {
    TArray<char16_t> name;
    FrameSendMessage(entry, QUEST_ENTRY_MSG_NAME, 0, uintptr_t(&name));
    std::u16string s(name.Ptr(), name.Count());
    while (!s.empty() && s.back() == 0) s.pop_back();
    return s;
}

u32 EntryFlag(u32 entry) {
    u32 flag = 0;
    FrameSendMessage(entry, QUEST_ENTRY_MSG_FLAG, 0, uintptr_t(&flag));
    return flag;
}

// Flagged entries first, then by name.
u32 CompareEntries(u32 a, u32 b) {
    // 1 means that a belongs after b; 0 covers both the right order and equality. With flags 0 for
    // a and 1 for b the answer is 1, so the flagged b comes first. Names are compared only when
    // the flags are equal, by code unit and not by any language's alphabet.
    const u32 fa = EntryFlag(a), fb = EntryFlag(b);
    if (fa != fb) return fb ? 1 : 0;
    return EntryName(a).compare(EntryName(b)) > 0 ? 1 : 0;
}

class CEntryGroup : public UiCtlInstance {
public:
    std::u16string title;  // the coded title
    u32 kind = 0;

    u32 Header() const { return FrameGetChild(frameId, kQuestGroupHeader); }
    u32 Entries() const { return FrameGetChild(frameId, kQuestGroupEntries); }

    void OnAttach(uintptr_t w) override {
        const auto* c = w ? *reinterpret_cast<const QuestGroupCreate* const*>(w) : nullptr;
        KV_ASSERTM(c, "QuestEntryGroup: no creation record");
        // The record's title pointer belongs to the creator, so the coded text is copied. The copy
        // is also the key under which the open state is stored, which ties the state to the coded
        // title and not to the displayed one.
        if (c->title) title.assign(TextChars(c->title), size_t(TextEnd(c->title) - c->title));
        kind = c->kind;
        FrameCreate(frameId, 768, kQuestGroupHeader, UiCtlGroupHeaderProc, uintptr_t(title.c_str()), nullptr);
        const u32 list = FrameCreate(frameId, 768, kQuestGroupEntries, CtlFrameListGroupProc, 0, nullptr);
        if (list) CtlFrameListSetSortProc(list, CompareEntries);
        // Looking up an unknown title also stores it as open while there is room. Header and list
        // are then both set from the same value so that they start in agreement.
        const u32 open = QuestGroupStateFind(title.c_str());
        if (const u32 header = Header()) FrameSendMessage(header, UI_GROUP_MSG_SET_OPEN, open, 0);
        if (list) FrameShow(list, open);
    }
    void Relayout() {
        FrameInvalidateLayout(frameId);
        FrameQueueLayout(frameId);
    }
    void Report(u32 code, u32 entryKey) {
        // The key is a local and the parent gets its address, so a receiver that needs it after
        // the notification must copy it.
        const QuestKey key = KeyOfEntry(CtlFrameListGetItem(Entries(), entryKey));
        FrameNotifyParent(frameId, code, uintptr_t(&key), 0);
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        if (n->childId == kQuestGroupHeader) {
            if (n->code == UI_GROUP_NOTIFY_OPEN) {
                // The list is shown or hidden before the new layout is queued, because OnSize and
                // OnMeasure both skip a hidden list.
                if (const u32 list = Entries()) FrameShow(list, n->wparam != 0);
                Relayout();
                QuestGroupStateSet(title.c_str(), n->wparam != 0);
            } else if (n->code == UI_GROUP_NOTIFY_DECODED && n->wparam == 0) {
                // The enclosing list orders groups by the displayed title, which has just become
                // known or changed.
                FrameNotifyParent(frameId, QUEST_GROUP_NOTIFY_RESORT, 0, 0);
            }
            return;
        }
        if (n->childId != kQuestGroupEntries) return;
        switch (n->code) {
            case CTL_FLIST_NOTIFY_ITEM:
                // The notice is nested: n comes from the inner list, and its wparam points to the
                // notice the entry itself sent. The inner childId is the entry's key in the list,
                // so just that item is sorted again.
                if (const auto* e = reinterpret_cast<const FrNotifyInfo*>(n->wparam);
                    e && e->code == QUEST_ENTRY_NOTIFY_RESORT)
                    CtlFrameListResortItem(Entries(), e->childId);
                return;
            case CTL_FLIST_NOTIFY_DESELECTED: Report(QUEST_GROUP_NOTIFY_DESELECTED, u32(n->wparam)); return;
            case CTL_FLIST_NOTIFY_SELECTED: {
                // Both values are copied to locals first, since handling SELECT_ME may destroy
                // this frame and this object with it. The frame is checked before Report touches
                // members. SELECT_ME goes first so that the enclosing list can move the selection
                // to this group before the new entry is announced.
                const u32 frame = frameId, entryKey = u32(n->wparam);
                FrameNotifyParent(frame, QUEST_GROUP_NOTIFY_SELECT_ME, 0, 0);
                if (FrameIsValid(frame)) Report(QUEST_GROUP_NOTIFY_SELECTED, entryKey);
                return;
            }
            default: return;
        }
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        // The same rectangle goes through both calls, header first, so the list is placed with
        // what the header's call left in it.
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        if (const u32 header = Header()) MarginsGetContentRect(header, 0x130, &r, nullptr);
        const u32 list = Entries();
        if (list && FrameIsVisible(list)) MarginsGetContentRect(list, 0x60, &r, nullptr);
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        // A closed group is as tall as its header: with a header of 20 and a list of 100 it
        // measures 120 open and 20 closed.
        FrSizeF out{m->availableWidth, 0};
        if (const u32 header = Header()) out.h += FrameMeasure(header, {m->availableWidth, m->availableHeight}).h;
        const u32 list = Entries();
        if (list && FrameIsVisible(list)) out.h += FrameMeasure(list, {m->availableWidth, m->availableHeight}).h;
        *m->out = out;
    }
    // The kind must be tested before the lookup: QuestEntryGroupEntryKey gives 0 for a none key
    // too, which would otherwise match the objectives entry.
    bool Has(const QuestKey* key) const {
        return key && key->kind != kQuestKeyNone && CtlFrameListGetItem(Entries(), QuestEntryGroupEntryKey(*key));
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        const auto* key = reinterpret_cast<const QuestKey*>(w);
        switch (info->code) {
            case QUEST_GROUP_MSG_DESELECT: CtlFrameListGroupReset(Entries()); return 0;
            case QUEST_GROUP_MSG_SELECTED: {
                u32 selected = 0, item = 0, first = 0;
                // When the group was reached by choosing one of its entries, that entry is already
                // selected and must stay. Only a group without a selection falls back to its first
                // visible entry; if there is none, nothing is selected.
                if (CtlFrameListGroupGet(Entries(), &selected)) return 0;
                CtlFrameListGetNextVisibleItem(Entries(), CTL_FLIST_FIRST, 0, &item, &first);
                if (!item) return 0;
                CtlFrameListGroupSet(Entries(), first);
                return 0;
            }
            case QUEST_GROUP_MSG_ADD:
                // A key already present is ignored, so adding a quest twice leaves one entry.
                if (!key || key->kind == kQuestKeyNone || Has(key)) return 0;
                CtlFrameListAddItem(Entries(), 0, QuestEntryGroupEntryKey(*key),
                                    key->kind == kQuestKeyQuest ? QuestChallengeEntryProc : QuestMissionEntryProc,
                                    uintptr_t(key));
                return 0;
            case QUEST_GROUP_MSG_IS_EMPTY:
                if (l) *reinterpret_cast<u32*>(l) = CtlFrameListIsEmpty(Entries());
                return 0;
            case QUEST_GROUP_MSG_TITLE:
                if (auto* out = reinterpret_cast<TArray<char16_t>*>(l)) {
                    out->SetCount(0);
                    // The header supplies its displayed name, which differs from the coded title
                    // member. Without a header the array stays empty.
                    if (const u32 header = Header()) FrameSendMessage(header, UI_GROUP_MSG_GET_NAME, 0, l);
                }
                return 0;
            case QUEST_GROUP_MSG_SELECTION:
                if (auto* out = reinterpret_cast<QuestKey*>(l)) {
                    u32 selected = 0;
                    *out = CtlFrameListGroupGet(Entries(), &selected) ? KeyOfEntry(CtlFrameListGetItem(Entries(), selected))
                                                                       : kQuestNoKey;
                }
                return 0;
            case QUEST_GROUP_MSG_KIND:
                if (l) *reinterpret_cast<u32*>(l) = kind;
                return 0;
            case QUEST_GROUP_MSG_REMOVE:
                if (Has(key)) FrameSendMessage(Entries(), CTL_FLIST_MSG_REMOVE, QuestEntryGroupEntryKey(*key), 0);
                return 0;
            case QUEST_GROUP_MSG_SELECT: {
                if (!Has(key)) return 0;
                // Selecting in the inner list sends notifications that may end this frame, so its
                // id is kept in a local and checked before the parent is told.
                const u32 frame = frameId;
                CtlFrameListGroupSet(Entries(), QuestEntryGroupEntryKey(*key));
                if (FrameIsValid(frame)) FrameNotifyParent(frame, QUEST_GROUP_NOTIFY_SELECT_ME, 0, 0);
                return 0;
            }
            default: return FrameDefProc(info, w, l);
        }
    }
};

}  // namespace IQuestEntryGroup

u32 QuestEntryGroupEntryKey(const QuestKey& key) {
    // The offset keeps quests away from 0, the key of the objectives entry: quest 0 becomes
    // 0x80000000 and quest 5 becomes 0x80000005. The largest allowed id, 0x7FFFFFFE, gives
    // 0xFFFFFFFE, while an id of 0x80000000 would wrap round to 0. This is why ids above
    // kQuestIdMax get no entry.
    return key.kind == kQuestKeyQuest ? key.id + 0x80000000u : 0;
}

u32 QuestGroupStateFind(const char16_t* title) {
    auto& states = IQuestEntryGroup::States();
    const std::u16string key(title ? title : u"");
    if (const auto it = states.find(key); it != states.end()) return it->second;
    // With the map full the title is still answered as open, but it is not stored.
    if (states.size() >= kQuestGroupStateLimit) return 1;
    states.emplace(key, 1);
    return 1;
}

void QuestGroupStateSet(const char16_t* title, u32 open) {
    auto& states = IQuestEntryGroup::States();
    const std::u16string key(title ? title : u"");
    // Stored titles are updated even when the map is full; the limit holds back new titles alone.
    if (const auto it = states.find(key); it != states.end()) {
        it->second = open ? 1 : 0;
        return;
    }
    if (states.size() >= kQuestGroupStateLimit) {
        LogPrintA(2, "QuestEntryGroup: %u group titles are remembered already", kQuestGroupStateLimit);
        return;
    }
    states.emplace(key, open ? 1 : 0);
}

u32 QuestGroupStateCount() {
    return u32(IQuestEntryGroup::States().size());
}

// Groups on screen are not told and keep their present look; a group created afterwards starts
// open.
void QuestGroupStateClear() {
    IQuestEntryGroup::States().clear();
}

u32 QuestEntryGroupProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IQuestEntryGroup::CEntryGroup>::Proc(info, w, l);
}
