#pragma once
// The feat board, game window "FeatBoard": the best results of a mission as
// three ranked pages with medals, under the board's description, refreshed
// every 30 seconds; an entry's tooltip names the party behind it. Game
// thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

constexpr u32 kFeatBoardNone = 13;
constexpr u32 kFeatPages = 3;
constexpr float kFeatRefreshSeconds = 30;
enum : u32 { kFeatDescription = 0, kFeatTabs = 1 };
enum : u32 { kFeatPageHeader = 0, kFeatPageList = 1 };
enum : u32 { kFeatRank = 0, kFeatScore = 1, kFeatName = 2, kFeatMedal = 3 };
enum : u32 { kFeatTrophy = 0, kFeatTitle = 1, kFeatMap = 2, kFeatMemberFirst = 3, kFeatBulletFirst = 11 };
constexpr u32 kFeatMembersMax = 8;
constexpr u32 kFeatBandColour = 0x20FFFFFF;
// A page's messages: add an entry (wparam const MsCliFeatEntry*), empty.
enum : u32 { FEAT_PAGE_MSG_ADD = 64, FEAT_PAGE_MSG_CLEAR = 65 };
// The tooltip's record.
struct FeatDetailKey {
    u32 board, page, rank;
};

u32 FeatBoardProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 FeatBoardPageProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 FeatEntryProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 FeatDetailProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The tooltip's placement for an entry centred at x on a screen that wide:
// right of the entry (4, 2) in the left half, left (2, 4) in the right.
void FeatTipPlacement(float centreX, float screenWidth, u32* horizontal, u32* vertical);
