#pragma once
// The account screen: pages that send the player to the account web site to
// change the account name, the password or the postal address, a password
// reset notice, and the account content page that lists what the account
// owns with a link to the store. It tells its parent 6 when it closes and 7
// when the player follows the store link.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

constexpr u32 kActEditStyleReset = 0x800;      // opens on the password reset notice
constexpr u32 kActEditStyleAfterLogin = 0x1000;  // opens on the content page

// Children of the screen.
enum : u32 {
    kActEditBottomBar = 3,
    kActEditBtnCancel = 7,
    kActEditBtnNext = 10,
    kActEditBtnReset = 12,
    kActEditTitle = 13,
    kActEditWebNotice = 16,
    kActEditTypeExplain = 17,
    kActEditTypeAccountName = 18,
    kActEditTypePassword = 20,
    kActEditTypeAddress = 21,
    kActEditBorder = 22,
    kActEditZanthir = 23,
    kActEditContent = 24,
};
// Children of the content page.
enum : u32 {
    kActEdContentMajorText = 0,
    kActEdContentMajor = 1,
    kActEdContentMinorText = 2,
    kActEdContentMinor = 3,
    kActEdContentStore = 5,
    kActEdContentBilling = 6,
};
constexpr u32 kActEditNotifyClosed = 6, kActEditNotifyStore = 7;

u32 ActEditProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 ActEdContentProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The state a screen frame shows, -1 when the frame is none.
s32 ActEditGetState(u32 frame);
s32 ActEditGetNext(u32 frame);

// The content page's two lists as text ids and counts, apart from the frames.
struct ActContentLine {
    u32 text;
    u32 chapter;        // formatted with the chapter's name (rows of the tables)
    u32 count;          // kinds shown with their count
    bool fromTable, withCount;
};
struct ActContentLists {
    ActContentLine major[8];
    u32 majorCount = 0;
    ActContentLine minor[200];
    u32 minorCount = 0;
};
struct ActAccount;
void ActEdContentBuildLists(const ActAccount& account, u32 (*kindCount)(u32 kind), ActContentLists* out);
