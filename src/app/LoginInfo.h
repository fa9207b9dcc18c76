#pragma once
// The start data of the game: built by the start-up on the main thread,
// copied into the game context and taken by the UI. It holds the password, so
// every copy is zeroed once it has been taken.

#include "base/rtl/Types.h"

#include <cstddef>

constexpr u32 kLoginEmailChars = 256;
constexpr u32 kLoginPasswordChars = 256;
constexpr u32 kLoginCharacterChars = 20;

// Fixed-width fields only, in this order, with no padding: the block is
// handed on as raw bytes of exactly this size.
struct LoginInfo {
    u32 flags;
    u32 soundEax;
    u32 soundOptimizeStereo;
    char16_t email[kLoginEmailChars];
    u32 keysHeld;  // Alt, Ctrl and Shift all held while the block was built
    u32 postProcess;
    u32 soundGlobalFocus;
    u32 soundHardware3d;
    char16_t password[kLoginPasswordChars];
    char16_t character[kLoginCharacterChars];
    u32 reflections;
    u32 shadowQuality;
    u32 terrainQuality;
    u32 textureLod;
    u32 volMusic;
    u32 volBackground;
    u32 volDialog;
    u32 volEffect;
    u32 volUi;
    u32 soundQuality;
};

constexpr u32 kLoginInfoBytes = 1132;
static_assert(sizeof(LoginInfo) == kLoginInfoBytes);
static_assert(offsetof(LoginInfo, email) == 12 && offsetof(LoginInfo, keysHeld) == 524);
static_assert(offsetof(LoginInfo, password) == 540 && offsetof(LoginInfo, character) == 1052);
static_assert(offsetof(LoginInfo, reflections) == 1092 && offsetof(LoginInfo, soundQuality) == 1128);
