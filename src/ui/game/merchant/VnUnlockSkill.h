#pragma once
// The skill unlock vendor page: the player picks a profession, the server
// lists its skills, locked and unlocked for the account, and the player
// unlocks the chosen one with reward points or a free unlock. Game thread
// only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

enum : u32 {
    kVnUnlockSkillFeatures = 0,
    kVnUnlockSkillBtnUnlock = 1,
    kVnUnlockSkillBtnCancel = 2,
    kVnUnlockSkillError = 3,
    kVnUnlockSkillList = 4,
    kVnUnlockSkillBalance = 5,
    kVnUnlockSkillPrice = 6,
    kVnUnlockSkillHelp = 7,
    kVnUnlockSkillProfFirst = 8,  // to 17: professions 1..8, 10, 9
    kVnUnlockSkillProfLast = 17,
};
constexpr u32 kVnUnlockSkillRequest = 0x10000000;
constexpr u32 kVnUnlockSkillSound = 144759;

u32 VnUnlockSkillProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The profession of button child 8..17.
u32 VnUnlockSkillButtonProfession(u32 child);
// The request that asks for a profession's skill lists.
constexpr u32 VnUnlockSkillProfessionRequest(u32 p) { return ((p & 0xFF) | 0x1000) << 16; }
