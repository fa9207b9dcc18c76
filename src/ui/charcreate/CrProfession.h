#pragma once
// The profession step (wizard child 7): one carousel card per profession the
// chosen chapter allows, the chosen profession's name and description.
// Creation parameter: the CrContext. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Children.
enum : u32 {
    kCrProfessionCards = 0,
    kCrProfessionDescription = 1,
    kCrProfessionName = 2,
};

// The card picture and the description text of profession 1..10.
extern const u32 kCrProfessionPictures[10];
extern const u32 kCrProfessionDescriptions[10];

// Control message: the professions on the cards, in card order; wparam the
// capacity, lparam u32* out; answers their count.
constexpr u32 kCrProfessionGetCards = FrMsgFirstControl;

u32 CrProfessionProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
