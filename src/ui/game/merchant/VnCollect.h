#pragma once
// The collector's vendor page: the collector wants a number of items of one
// sort and gives a reward of the player's choice for them. It shows the
// wanted item and count, the collector's text, how many are still missing and
// the rewards; Collect hands over exactly the wanted count from the smallest
// matching stacks. A collector without a wanted item just hands out the
// chosen reward. Game thread only.

#include <vector>

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Children of the page.
enum : u32 {
    kVnCollectCount = 0,
    kVnCollectMissing = 1,
    kVnCollectText = 2,
    kVnCollectIcon = 3,
    kVnCollectList = 4,
    kVnCollectDetail = 5,
    kVnCollectBtnCollect = 6,
    kVnCollectBtnExit = 7,
    kVnCollectError = 8,
};
constexpr u32 kVnCollectSound = 144760;

u32 VnCollectProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// How many of the required count the stacks (in id order) leave missing.
u32 VnCollectMissing(u32 required, const std::vector<u32>& quantities);
// The hand-over of a requirement from stacks {id, quantity}: the smallest
// stacks first, each giving at most what is still needed. False when the
// stacks do not cover it or the sender cannot carry it (more than 16 stacks
// or more than 255 units from one stack).
struct VnCollectStack {
    u32 item, quantity;
};
bool VnCollectHandOver(u32 required, std::vector<VnCollectStack> stacks, std::vector<u32>* ids, std::vector<u8>* amounts);
