#pragma once
// The tournament page of the tournament window: the details, a status line,
// the round selector, the view menu (pairs or a list) and the party list.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

enum : u32 {
    kAtnPageDetail = 0,
    kAtnPageBack = 1,
    kAtnPageClose = 2,
    kAtnPageStatus = 3,
    kAtnPageRounds = 4,
    kAtnPageMenu = 5,
    kAtnPageParties = 6,
};
enum : u32 {
    ATN_PAGE_MSG_BACK = 64,        // wparam: show the back button
    ATN_PAGE_MSG_REFRESH = 65,     // re-read the round's parties
    ATN_PAGE_MSG_ROUND = 66,       // wparam the round, from 1
    ATN_PAGE_MSG_VIEW_MODE = 67,   // wparam 0 pairs, 1 list
    ATN_PAGE_MSG_REREAD = 68,      // re-read the tournament
    ATN_PAGE_MSG_TOURNAMENT = 69,  // wparam the id
};
// Notifications: 6 back to the list, 7 close, 8 a round (wparam), 9 a view mode.
enum : u32 {
    ATN_PAGE_NOTIFY_BACK = 6,
    ATN_PAGE_NOTIFY_CLOSE = 7,
    ATN_PAGE_NOTIFY_ROUND = 8,
    ATN_PAGE_NOTIFY_VIEW_MODE = 9,
};

u32 AtnTournPageProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The view menu's button and its entries' icons.
u32 AtnViewMenuEntryProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 AtnViewMenuIconProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// Rounds offered in the selector at most: the mission client keeps no round
// past this.
constexpr u32 kAtnRoundsShown = 255;
