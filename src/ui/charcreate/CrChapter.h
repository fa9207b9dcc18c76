#pragma once
// The chapter step (wizard child 3): one carousel card per chapter, dimmed
// where the account has no access; a click on such a card opens the
// advertisement panel. Creation parameter: the CrContext. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Children.
enum : u32 {
    kCrChapterCards = 0,
    kCrChapterAdvertisement = 1,
};
// Children of the advertisement panel.
enum : u32 {
    kCrAdvertComingSoon = 0,
    kCrAdvertImage = 1,
    kCrAdvertOk = 2,
    kCrAdvertUrl = 3,
};
constexpr u32 kCrChapterCount = 3;
// The confirmation a step sends the wizard.
constexpr u32 kCrStepNotifyConfirmed = 6;

// The chapter card pictures: kCrChapterPictures[c - 1] for chapter c; the
// advertisement's picture of card index i.
extern const u32 kCrChapterPictures[kCrChapterCount];
extern const u32 kCrAdvertPictures[kCrChapterCount];

u32 CrChapterProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// Creation parameter: the index of the clicked card.
u32 CrAdvertisementProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
