#pragma once
// The friends window: the player's own online status and five groups of
// names the friends module keeps (online and offline friends, ignored
// players, two local kinds), each member with its action button, two groups
// with an edit to add a name. Without the account server's login it shows the
// sign-in prompt instead. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

struct FriendEntry;

// Window children: the body, or the sign-in prompt.
enum : u32 { kGmFriendsBody = 0, kGmFriendsPrompt = 1 };
// Body child: the view, whose content is the frame list of the status panel
// (key 1) and the groups (keys 2 to 6).
enum : u32 { kGmFriendsView = 0 };
constexpr u32 kGmFriendsStatusKey = 1, kGmFriendsGroupKey = 2, kGmFriendsGroups = 5;
// A group's child 0 is its frame list, whose items are these keys.
enum : u32 { kGmFriendsGroupList = 0 };
enum : u32 {
    kGmFriendsItemFriendEdit = 1,
    kGmFriendsItemIgnoreEdit = 2,
    kGmFriendsItemMembers = 3,
    kGmFriendsItemHeader = 4,
};
// A member entry's children.
enum : u32 { kGmFriendsEntryAction = 0, kGmFriendsEntryName = 1, kGmFriendsEntryStatus = 2 };
// The status panel's children.
enum : u32 { kGmFriendsCharName = 0, kGmFriendsStatusLabel = 1, kGmFriendsStatusList = 2 };

// A group's control messages.
enum : u32 {
    GM_FRIENDS_GROUP_MSG_ADD = 64,     // wparam const FriendEntry*
    GM_FRIENDS_GROUP_MSG_EDITS = 65,   // wparam 1 enable, 0 disable
    GM_FRIENDS_GROUP_MSG_REMOVE = 66,  // wparam const u32* record slot
    GM_FRIENDS_GROUP_MSG_RESET = 67,   // wparam 1: also clear their texts
};
// A member entry's question: its name (wparam const char16_t** out).
constexpr u32 GM_FRIENDS_ENTRY_MSG_NAME = 64;
// A group's name submitted (wparam const char16_t*); a member's action
// (wparam the action index 0..4).
constexpr u32 GM_FRIENDS_NOTIFY_NAME = 6, GM_FRIENDS_NOTIFY_ACTION = 6;

constexpr u32 kGmFriendsNoGroup = kGmFriendsGroups;
constexpr u32 kGmFriendsMaxFriends = 50, kGmFriendsMaxIgnored = 10;

// The group a record is shown in (kGmFriendsNoGroup: none).
u32 GmFriendsGroupOf(const FriendEntry& entry);
// The own status list: the entry showing a status (4: none), and the status
// an entry sets.
u32 GmFriendsStatusEntry(u32 status);
u32 GmFriendsEntryStatus(u32 entry);
// Whether the player left a group open (for as long as the program runs).
bool GmFriendsGroupIsOpen(u32 group);
void GmFriendsResetForTest();

u32 GmFriendsListProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmFriendsListMainProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmFriendsStatusProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmFriendsGroupProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmFriendsEntryProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
