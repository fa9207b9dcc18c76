#pragma once
// The hero unlock page: the heroes a trader offers for the account, each with
// its price in reward points or the mark that it is unlocked already, a
// detail pane with the selected hero's figure, name, profession and
// description, the balance and the unlock button. Four frames: the page,
// the hero list, one entry per hero and the detail pane. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Children of the page.
enum : u32 {
    kVnHeroHelp = 0,
    kVnHeroBalance = 1,
    kVnHeroPrice = 2,
    kVnHeroList = 3,
    kVnHeroBtnUnlock = 4,
    kVnHeroBtnExit = 5,
    kVnHeroError = 6,
};
// Children of the list: the detail pane and the view holding the entries.
enum : u32 { kVnHeroListInfo = 0, kVnHeroListView = 1 };
// Children of an entry.
enum : u32 { kVnHeroEntryName = 0, kVnHeroEntryPrice = 2, kVnHeroEntrySelection = 3 };
// Children of the detail pane.
enum : u32 { kVnHeroInfoDoll = 0, kVnHeroInfoName = 1, kVnHeroInfoProfession = 2, kVnHeroInfoText = 3 };

// A hero record's words this page reads, and the unlocked flag.
enum : u32 { kVnHeroWordId = 0, kVnHeroWordProfession = 3, kVnHeroWordLookB = 5, kVnHeroWordLookA = 6, kVnHeroWordFlags = 8 };
constexpr u32 kVnHeroUnlocked = 2;

// The copy of an entry's facts the list hands around.
struct VnHeroData {
    u32 hero, profession, lookA, lookB, price, flags;
};

// List messages.
enum : u32 {
    VN_HERO_LIST_MSG_ADD = 64,       // wparam const u32* record
    VN_HERO_LIST_MSG_GET = 65,       // wparam hero, lparam VnHeroData* out
    VN_HERO_LIST_MSG_UNLOCKED = 66,  // wparam hero
    VN_HERO_LIST_MSG_HAS = 67,       // wparam hero, lparam u32* out: 1 when listed
};
// List notifications to the page.
enum : u32 { VN_HERO_NOTIFY_DOUBLE = 6, VN_HERO_NOTIFY_SELECT = 7 };
// Entry messages (64 and 65 are the list's selection looks).
enum : u32 { VN_HERO_ENTRY_MSG_GET = 66, VN_HERO_ENTRY_MSG_UNLOCKED = 67 };
// Detail pane messages.
enum : u32 { VN_HERO_INFO_MSG_CLEAR = 64, VN_HERO_INFO_MSG_SET = 65 };

// The reward-point counter prices are paid from.
constexpr u32 kVnHeroCounter = 11;
// The request word of an unlock.
constexpr u32 kVnHeroRequest = 0x0E000000;

u32 VnUnlockHeroProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 VnUnlockHeroListProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 VnUnlockHeroEntryProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 VnUnlockHeroInfoProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// Whether a hero record can be listed: a hero of the table with a known
// profession.
bool VnHeroRecordIsUsable(const u32* record);
