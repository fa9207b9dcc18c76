#pragma once
// The observer window's game list: the observable games grouped into
// categories that open and close (and remember it), one row per game, and
// the card of the selected game with its teams, tabards, mission and elapsed
// time. Entries keep their own copy of their game: the mission client frees
// its records when it publishes a new list. Game thread only.

#include <string>

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

struct MsCliObservedGame;

// What an entry keeps of its game.
struct ObTeamCopy {
    u32 colour;
    u32 hasTabard;
    u8 tabard[28];
    std::u16string name;
    bool known;
};
struct ObGameCopy {
    u32 id, mapId, minutes, gameType, eventKind, teamMode;
    ObTeamCopy teams[2];
};
ObGameCopy ObGameCopyOf(const MsCliObservedGame& g);

// The category key of a game and the title of a category it creates.
u32 ObGameCategoryKey(u32 gameType, u32 eventKind);
const u16* ObGameCategoryTitle(u32 key, u32 gameType, u32 eventKind);
// The cell of the entry's icon in the icon strip (31: none).
constexpr u32 kObIconNone = 31;
u32 ObGameEntryIcon(u32 eventKind, u32 mapId);
// The entry's title text.
const u16* ObGameEntryTitle(const ObGameCopy& g);
// The first category key with a flag preference, and the flags it uses.
constexpr u32 kObFlagFirstCategory = 27, kObFlagCategories = 9;

// Children.
enum : u32 { kObListView = 0, kObListCard = 1 };
enum : u32 { kObCategoryHeader = 0, kObCategoryEntries = 1 };
enum : u32 { kObEntryIcon = 0, kObEntrySelect = 1, kObEntryEvent = 2, kObEntryTitle = 3 };
enum : u32 {
    kObCardTeam1 = 0,
    kObCardTeam2 = 1,
    kObCardVersus = 2,
    kObCardMission = 3,
    kObCardTime = 4,
    kObCardTabard1 = 5,
    kObCardTabard2 = 6,
    kObCardImage = 7,
};

// Id-collecting kinds of message 66.
enum : u32 { kObCollectClosed = 1, kObCollectOpen = 2, kObCollectAll = 3 };
struct ObCollect {
    u32 kind;
    TArray<u32>* ids;
};

// The list's messages.
enum : u32 {
    OB_LIST_MSG_ADD = 64,        // wparam const MsCliObservedGame*
    OB_LIST_MSG_DESELECT = 65,
    OB_LIST_MSG_COLLECT = 66,    // wparam const ObCollect*
    OB_LIST_MSG_REMOVE = 67,     // wparam the game id
    OB_LIST_MSG_FIRST = 68,      // answers the game now selected
    OB_LIST_MSG_SELECTED = 69,   // answers the selected game
};
// To the window: 6 a category opened or closed, 7 a game activated, 8 the
// selection changed (wparam the game id).
enum : u32 {
    OB_LIST_NOTIFY_TOGGLED = 6,
    OB_LIST_NOTIFY_ACTIVATED = 7,
    OB_LIST_NOTIFY_SELECTED = 8,
};

// A category's creation record and messages.
struct ObCategoryCreate {
    u32 key;
    const u16* title;
};
enum : u32 {
    OB_CAT_MSG_DESELECT = 64,
    OB_CAT_MSG_ADD = 66,       // wparam const MsCliObservedGame*
    OB_CAT_MSG_COLLECT = 67,   // wparam const ObCollect*
    OB_CAT_MSG_IS_EMPTY = 68,
    OB_CAT_MSG_TITLE = 69,     // lparam TArray<char16_t>*
    OB_CAT_MSG_SELECTED = 70,
    OB_CAT_MSG_REMOVE = 71,    // wparam the game id
    OB_CAT_MSG_FIRST = 72,
    OB_CAT_MSG_SELECT = 73,    // wparam the game id, no notification
};
enum : u32 {
    OB_CAT_NOTIFY_CLICKED = 7,
    OB_CAT_NOTIFY_ACTIVATED = 8,
    OB_CAT_NOTIFY_TOGGLED = 9,
    OB_CAT_NOTIFY_RESORT = 10,
    OB_CAT_NOTIFY_SELECTED = 11,
};
// An entry's messages and its notifications (7 clicked, 8 double click).
enum : u32 {
    OB_ENTRY_MSG_DESELECT = 64,
    OB_ENTRY_MSG_SELECT = 65,
    OB_ENTRY_MSG_GAME = 66,  // lparam ObGameCopy* out
};
enum : u32 { OB_ENTRY_NOTIFY_CLICKED = 7, OB_ENTRY_NOTIFY_DOUBLE = 8 };
// The card: show game (wparam its id, 0 hides).
constexpr u32 OB_CARD_MSG_SHOW = 65;
constexpr u32 kObIconStripFile = 158156;

u32 ObGameListProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 ObGameCategoryProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 ObGameEntryProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 ObGameCardProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The shared icon strip (tests; null until an entry needs it).
void ObGameIconStripRelease();
