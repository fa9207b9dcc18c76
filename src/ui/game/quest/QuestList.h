#pragma once
// The quest log's list: the character's quests and the mission-objectives
// entry in collapsible groups by place (the current map's first), exactly one
// entry selected across all groups. Selections travel as quest-list keys.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"
#include "text/TextEncode.h"
#include "ui/UiCtlInstance.h"

// A quest-list key: a quest (id the quest id), the objectives entry (id
// ignored) or nothing.
enum : u32 {
    kQuestKeyQuest = 0,
    kQuestKeyMission = 1,
    kQuestKeyNone = 2,
};
struct QuestKey {
    u32 kind;
    u32 id;
    bool operator==(const QuestKey&) const = default;
};
constexpr QuestKey kQuestNoKey{kQuestKeyNone, 0xFFFFFFFF};
constexpr QuestKey kQuestMissionKey{kQuestKeyMission, 0xFFFFFFFF};
// Quest ids above this make no entry.
constexpr u32 kQuestIdMax = 0x7FFFFFFE;

// Quest flags the list and the log read.
enum : u32 {
    kQuestFlagNameFormat = 0x02,
    kQuestFlagFirst = 0x04,
    kQuestFlagNoAbandon = 0x08,
    kQuestFlagCurrentMap = 0x10,
    kQuestFlagPrimary = 0x20,
    kQuestFlagPlace2 = 0x40,
};

// The list's messages (each wparam a const QuestKey*, 65 lparam QuestKey* out).
enum : u32 {
    QUEST_LIST_MSG_ADD = 64,
    QUEST_LIST_MSG_SELECTION = 65,
    QUEST_LIST_MSG_REMOVE = 66,
    QUEST_LIST_MSG_SELECT = 67,
};
// Its notifications: an entry lost or gained the selection (wparam const QuestKey*).
enum : u32 {
    QUEST_LIST_NOTIFY_DESELECTED = 6,
    QUEST_LIST_NOTIFY_SELECTED = 7,
};

// A group's messages (keys by const QuestKey*, outs by lparam).
enum : u32 {
    QUEST_GROUP_MSG_DESELECT = 64,
    QUEST_GROUP_MSG_SELECTED = 65,
    QUEST_GROUP_MSG_ADD = 66,
    QUEST_GROUP_MSG_IS_EMPTY = 67,  // u32*
    QUEST_GROUP_MSG_TITLE = 68,     // TArray<char16_t>*
    QUEST_GROUP_MSG_SELECTION = 69, // QuestKey*
    QUEST_GROUP_MSG_KIND = 70,      // u32*
    QUEST_GROUP_MSG_REMOVE = 71,
    QUEST_GROUP_MSG_SELECT = 72,
};
// Its notifications: select this group; an entry lost or gained the
// selection (wparam const QuestKey*); the title changed.
enum : u32 {
    QUEST_GROUP_NOTIFY_SELECT_ME = 7,
    QUEST_GROUP_NOTIFY_DESELECTED = 8,
    QUEST_GROUP_NOTIFY_SELECTED = 9,
    QUEST_GROUP_NOTIFY_RESORT = 10,
};
// Group kinds: the current map, the primary quests, two kinds of places.
enum : u32 {
    kQuestGroupCurrentMap = 0,
    kQuestGroupPrimary = 1,
    kQuestGroupPlace2 = 2,
    kQuestGroupPlace = 3,
};
// A group's creation record.
struct QuestGroupCreate {
    const u16* title;
    u32 kind;
};
// Children of a group.
enum : u32 {
    kQuestGroupHeader = 0,
    kQuestGroupEntries = 1,
};

// An entry's messages: deselected, selected; its flag (u32*), its laid-out
// name (TArray<char16_t>*), its key (QuestKey*), refresh; what a subclass
// answers: the name (const u16** out) and the flag (u32*).
enum : u32 {
    QUEST_ENTRY_MSG_DESELECT = 64,
    QUEST_ENTRY_MSG_SELECT = 65,
    QUEST_ENTRY_MSG_FLAG = 66,
    QUEST_ENTRY_MSG_NAME = 67,
    QUEST_ENTRY_MSG_KEY = 68,
    QUEST_ENTRY_MSG_REFRESH = 69,
    QUEST_ENTRY_MSG_SUB_NAME = 70,
    QUEST_ENTRY_MSG_SUB_FLAG = 71,
};
enum : u32 {
    QUEST_ENTRY_NOTIFY_SELECT_ME = 7,
    QUEST_ENTRY_NOTIFY_RESORT = 8,
};
enum : u32 {
    kQuestEntrySelection = 0,
    kQuestEntryName = 1,
};

// A quest text (a coded string, empty when the server sent none) as raw
// string parameter slot (1..3) of a text; an empty one as an empty plain text.
TextParam QuestTextParam(u32 slot, const char16_t* coded);
// A map's name text (word 29 of its row); null for no map.
const u16* QuestMapName(u32 map);

u32 QuestListProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 QuestEntryGroupProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 QuestEntryProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// A kind of entry: its class names the entry as its base.
class QuestEntryInstance : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), QuestEntryProc); }
};
u32 QuestChallengeEntryProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 QuestMissionEntryProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The child id of a key's entry inside its group; 0 for the objectives.
u32 QuestEntryGroupEntryKey(const QuestKey& key);

// Which groups are open, by title, for the whole run. A title not stored
// yet is open; at most 1024 titles are kept, a further one stays open.
constexpr u32 kQuestGroupStateLimit = 1024;
u32 QuestGroupStateFind(const char16_t* title);
void QuestGroupStateSet(const char16_t* title, u32 open);
u32 QuestGroupStateCount();
// Forgets every title (the end of the run).
void QuestGroupStateClear();
