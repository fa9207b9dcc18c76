#pragma once
// The sex step (wizard child 8): two carousel cards that show the character
// as it would look with either sex, rendered live into two shared render
// targets where the device has them, else the two static pictures.
// Creation parameter: the CrContext. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

enum : u32 {
    kCrSexCards = 0,
};
// The card pictures of sex 0 and 1.
extern const u32 kCrSexPictures[2];
// Device setting 18's bit for render targets.
constexpr u32 kCrSexTargetBit = 0x10000;

u32 CrSexProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// For tests: whether the shared render target of a sex exists, and the
// material a card of the step shows now.
u32 CrSexHasTarget(u32 sex);
const void* CrSexTargetMaterial(u32 sex);
