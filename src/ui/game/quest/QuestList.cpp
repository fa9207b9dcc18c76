/*
 * Sorts quests and the objectives entry into groups and keeps the selection on two levels: an
 * outer list of group frames, each with its own list of entries. Requests arrive as messages
 * carrying a QuestKey. Locate turns the key into a group through the client's quest record, and
 * the group then handles the entry itself. Adding creates a missing group, and removing drops
 * groups left empty. Selection notices from the groups are passed up to the parent. The helpers at
 * the end, for text parameters and map names, also serve the detail pane.
 */
#include "ui/game/quest/QuestList.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/rtl/Array.h"
#include "base/rtl/Log.h"
#include "client/ChCliQuest.h"
#include "client/MsCliApi.h"
#include "const/ConstMission.h"
#include "engine/controls/CtlFrameList.h"
#include "frames/FrApi.h"
#include "frames/FrMargins.h"
#include "frames/FrMsg.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"

namespace IQuestList {

// These are item keys in the outer list, not group kinds. The first two match the kinds by value,
// but from 2 on keys are handed out in the order places are met, so key 2 may belong to either
// kind of place.
constexpr u32 kGroupCurrentMap = 0, kGroupPrimary = 1, kFirstPlaceGroup = 2;

// Asks for the displayed title, which is empty if the header has none yet, and cuts trailing zeros
// so that they do not affect the sorting.
std::u16string GroupTitle(u32 group) {
    TArray<char16_t> title;
    FrameSendMessage(group, QUEST_GROUP_MSG_TITLE, 0, uintptr_t(&title));
    std::u16string s(title.Ptr(), title.Count());
    while (!s.empty() && s.back() == 0) s.pop_back();
    return s;
}

u32 GroupKind(u32 group) {
    u32 kind = 0;
    FrameSendMessage(group, QUEST_GROUP_MSG_KIND, 0, uintptr_t(&kind));
    return kind;
}

// By kind, then by title.
u32 CompareGroups(u32 a, u32 b) {
    // The numeric values of the kinds are the display order. For kinds 3 and 1 the answer is 1, so
    // a goes after b; titles decide only between groups of the same kind.
    const u32 ka = GroupKind(a), kb = GroupKind(b);
    if (ka != kb) return ka > kb ? 1 : 0;
    return GroupTitle(a).compare(GroupTitle(b)) > 0 ? 1 : 0;
}

// Locate's answer: the item key of the group, its kind, and the coded title, which is needed only
// if the group has yet to be created.
struct GroupOf {
    u32 key = 0;
    u32 kind = 0;
    const u16* title = nullptr;
};

class CQuestList : public UiCtlInstance {
public:
    // Places by kind and location text: two places never share a group.
    std::map<std::pair<u32, std::u16string>, u32> places;
    // Goes up only when a new place is stored. Places are not erased when their group is removed,
    // so a place that returns gets its old key again.
    u32 nextPlace = kFirstPlaceGroup;

    u32 Groups() const { return FrameGetChild(frameId, 0); }

    void OnAttach(uintptr_t) override {
        const u32 list = FrameCreate(frameId, 896, 0, CtlFrameListGroupProc, 0, nullptr);
        if (list) CtlFrameListSetSortProc(list, CompareGroups);
    }

    const u16* CurrentMapTitle() {
        // The name is null for a map without one; QuestTextParam then supplies an empty text, so
        // the title is still formed.
        const u16* name = QuestMapName(MsCliGetMapId());
        return TextFormat(1123, {QuestTextParam(1, name ? TextChars(name) : nullptr)});
    }
    bool Locate(const QuestKey& key, GroupOf* out) {
        // The objectives entry needs no quest record and belongs with the current map.
        if (key.kind == kQuestKeyMission) {
            *out = {kGroupCurrentMap, kQuestGroupCurrentMap, CurrentMapTitle()};
            return true;
        }
        ChCliQuestInfo info{};
        if (key.kind != kQuestKeyQuest || !ChCliGetQuestInfo(key.id, &info)) return false;
        // The first matching flag wins. Flags 0x30 (current map and primary) give the current
        // map's group; 0x60 gives the primary group, and the place flag is then not looked at.
        if (info.flags & kQuestFlagCurrentMap) {
            *out = {kGroupCurrentMap, kQuestGroupCurrentMap, CurrentMapTitle()};
        } else if (info.flags & kQuestFlagPrimary) {
            *out = {kGroupPrimary, kQuestGroupPrimary, TextGet(1124)};
        } else {
            const u32 kind = (info.flags & kQuestFlagPlace2) ? kQuestGroupPlace2 : kQuestGroupPlace;
            const std::u16string place(info.text1 ? info.text1 : u"");
            // emplace leaves an existing place alone and returns it. The first place gets key 2,
            // the next one 3, and the first one again still 2. The same text under the other kind
            // counts as a different place.
            auto [it, added] = places.emplace(std::make_pair(kind, place), nextPlace);
            if (added) ++nextPlace;
            out->key = it->second;
            out->kind = kind;
            out->title = TextFormat(kind == kQuestGroupPlace2 ? 71288 : 1125, {QuestTextParam(1, info.text1)});
        }
        return true;
    }
    void Add(const QuestKey& key) {
        // Larger ids would break the entry keys inside a group, see QuestEntryGroupEntryKey.
        if (key.kind == kQuestKeyQuest && key.id > kQuestIdMax) {
            LogPrintA(2, "QuestList: quest %u is past the ids a list holds", key.id);
            return;
        }
        GroupOf g;
        if (!Locate(key, &g)) {
            LogPrintA(2, "QuestList: no group for key {%u, %u}", key.kind, key.id);
            return;
        }
        // An existing group is reused with the title it was created with. The creation record is a
        // local, so the group has to copy its title while it is being created.
        u32 group = CtlFrameListGetItem(Groups(), g.key);
        if (!group) {
            const QuestGroupCreate c{g.title, g.kind};
            group = CtlFrameListAddItem(Groups(), 0, g.key, QuestEntryGroupProc, uintptr_t(&c));
        }
        if (group) FrameSendMessage(group, QUEST_GROUP_MSG_ADD, uintptr_t(&key), 0);
    }
    // Walks through all groups and does not use Locate, because by now the client may have dropped
    // the quest or changed its flags, and Locate would fail or name another group.
    void Remove(const QuestKey& key) {
        const u32 list = Groups();
        u32 group = 0, groupKey = 0;
        CtlFrameListGetNextItem(list, CTL_FLIST_FIRST, 0, &group, &groupKey);
        while (group) {
            u32 next = 0, nextKey = 0;
            // The next group is fetched before anything is removed: the step starts from groupKey,
            // which may no longer be in the list afterwards.
            CtlFrameListGetNextItem(list, CTL_FLIST_AFTER, groupKey, &next, &nextKey);
            FrameSendMessage(group, QUEST_GROUP_MSG_REMOVE, uintptr_t(&key), 0);
            u32 empty = 0;
            FrameSendMessage(group, QUEST_GROUP_MSG_IS_EMPTY, 0, uintptr_t(&empty));
            // Applies to each group visited, whether or not it held the key.
            if (empty) FrameSendMessage(list, CTL_FLIST_MSG_REMOVE, groupKey, 0);
            group = next;
            groupKey = nextKey;
        }
    }
    QuestKey Selection() const {
        u32 key = 0;
        // The outer list knows the selected group, and that group knows its selected entry. If
        // either level has no selection, the answer is kQuestNoKey.
        if (!CtlFrameListGroupGet(Groups(), &key)) return kQuestNoKey;
        QuestKey out = kQuestNoKey;
        if (const u32 group = CtlFrameListGetItem(Groups(), key))
            FrameSendMessage(group, QUEST_GROUP_MSG_SELECTION, 0, uintptr_t(&out));
        return out;
    }
    void Select(const QuestKey& key) {
        if (key.kind == kQuestKeyNone) {
            CtlFrameListGroupReset(Groups());
            return;
        }
        GroupOf g;
        const u32 group = Locate(key, &g) ? CtlFrameListGetItem(Groups(), g.key) : 0;
        if (!group) {
            LogPrintA(2, "QuestList: key {%u, %u} is not listed", key.kind, key.id);
            return;
        }
        // The group selects its entry and then asks with SELECT_ME to become the selected group,
        // so the outer list is not set here.
        FrameSendMessage(group, QUEST_GROUP_MSG_SELECT, uintptr_t(&key), 0);
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || n->code != CTL_FLIST_NOTIFY_ITEM) return;
        // The outer list wraps the group's own notice in its wparam. The key pointer inside is
        // passed on as it came and points to a local of the group, so it is valid only while the
        // notification runs.
        const auto* g = reinterpret_cast<const FrNotifyInfo*>(n->wparam);
        if (!g) return;
        switch (g->code) {
            case QUEST_GROUP_NOTIFY_DESELECTED: FrameNotifyParent(frameId, QUEST_LIST_NOTIFY_DESELECTED, g->wparam, 0); return;
            case QUEST_GROUP_NOTIFY_SELECTED: FrameNotifyParent(frameId, QUEST_LIST_NOTIFY_SELECTED, g->wparam, 0); return;
            case QUEST_GROUP_NOTIFY_RESORT: CtlFrameListResortItem(Groups(), g->childId); return;
            default: return;
        }
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        if (const u32 list = Groups()) MarginsGetContentRect(list, 0x60, &r, nullptr);
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (m && m->out && Groups()) *m->out = FrameMeasure(Groups(), {m->availableWidth, m->availableHeight});
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        // For the messages that take a key, a null pointer is ignored.
        const auto* key = reinterpret_cast<const QuestKey*>(w);
        switch (info->code) {
            case QUEST_LIST_MSG_ADD:
                if (key) Add(*key);
                return 0;
            case QUEST_LIST_MSG_SELECTION:
                if (l) *reinterpret_cast<QuestKey*>(l) = Selection();
                return 0;
            case QUEST_LIST_MSG_REMOVE:
                if (key) Remove(*key);
                return 0;
            case QUEST_LIST_MSG_SELECT:
                if (key) Select(*key);
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

}  // namespace IQuestList

TextParam QuestTextParam(u32 slot, const char16_t* coded) {
    // slot counts from 1, so slot 1 uses the first tag of its range and slot 3 the one two further
    // on. Null, empty or uncoded text becomes an empty plain parameter, so the slot is filled in
    // each case.
    if (coded && *coded && TextIsCodedString(coded))
        return TextCoded(kTextTagCodedFirst + slot - 1, reinterpret_cast<const u16*>(coded));
    return TextStr(kTextTagStrFirst + slot - 1, u"");
}

const u16* QuestMapName(u32 map) {
    constexpr u32 kWordName = 29;
    // Both the map id and the text id found in the row are checked against their table sizes
    // before use. Callers must expect null.
    const u32* row = map < kConstMissionCount ? ConstMissionGet(map) : nullptr;
    return row && row[kWordName] < kTextIdCount ? TextGet(row[kWordName]) : nullptr;
}

u32 QuestListProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IQuestList::CQuestList>::Proc(info, w, l);
}
