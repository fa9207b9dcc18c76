#pragma once
// The completion banner: a finished quest, mission or match is celebrated
// with a 3-D banner model played full screen for one animation sequence, a
// title panel near the top and a rewards panel near the bottom (seven seconds
// each), and the title and reward lines in the chat. The world view creates
// it as its child 8 and hands it the first notification; it hears the later
// ones itself and ends itself once it has nothing left to show. Game thread
// only.

#include <string>

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

enum : u32 { kGmCompleteTitle = 0, kGmCompleteRewards = 1 };
enum : u32 {
    kGmCompleteTimerModel = 0,
    kGmCompleteTimerTitle = 1,
    kGmCompleteTimerRewards = 2,
    kGmCompleteTimerCheck = 3,
};
constexpr float kGmCompleteHold = 7.0f;

// A completion notification read by position: title (or null), the reward
// entries (eight words each; only kind, a, b and c are read), words 3 and 4.
struct GmCompletion {
    const char16_t* title;
    u32 count;
    const u32* rewards;
    u32 word3;
    u32 word4;
};
// The landed payload of a completion code in that form (0: not a completion
// code or no payload).
u32 GmQuestCompleteRead(u32 code, uintptr_t payload, GmCompletion* out);

// The banner a completion shows: the model's file name and sequence (both 0
// when the notice falls outside the listed cases) and whether its rewards go
// to the chat.
struct GmCompleteBanner {
    const char16_t* model;
    u32 sequence;
    u32 chat;
};
GmCompleteBanner GmQuestCompleteBannerFor(u32 code, const GmCompletion& c);
// The rewards text, coded (empty when there is none to show).
std::u16string GmQuestCompleteRewardsText(const u32* rewards, u32 count);

u32 GmQuestCompleteProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The model the banner plays (null: none), for tests.
void* GmQuestCompleteModel(u32 frame);
