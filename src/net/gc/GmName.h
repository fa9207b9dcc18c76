#pragma once
// What a player may type as an account e-mail address and as a name, and
// which characters a chat line may hold in a region. Each check copies the
// input to out, puts "#" in place of every character it refuses, and reports
// flags or a code. The server decides in the end.

#include "base/rtl/Types.h"

// Codes.
constexpr u32 kGmNameTooShort = 27;  // also: a part of the address is missing
constexpr u32 kGmNameBadChar = 28;
constexpr u32 kGmNameNoEnd = 30;
constexpr u32 kGmChatRefused = 138;

// Name flags (0 = acceptable).
constexpr u32 kGmNameFlagLong = 0x01;
constexpr u32 kGmNameFlagShort = 0x02;
constexpr u32 kGmNameFlagNoLetter = 0x04;
constexpr u32 kGmNameFlagNoSpace = 0x08;
constexpr u32 kGmNameFlagBadChar = 0x10;
constexpr u32 kGmNameFlagDigits = 0x20;
constexpr u32 kGmNameFlagSpaces = 0x40;

// Caller flags of the name checks.
constexpr u32 kGmNameOneWord = 0x1;    // no space needed (type 2)
constexpr u32 kGmNameFreeCase = 0x2;   // capitals anywhere; the start is not a word start
constexpr u32 kGmNameCountOnce = 0x4;  // every character counts once
// Caller flags of the address check.
constexpr u32 kGmMailNoDot = 0x2;      // "*@*" in place of "*@*.*"
constexpr u32 kGmMailBackslash = 0x4;  // a backslash stands for "@"; ";" allowed

// Words joined by single spaces, each capitalised. -> 0, or 27 when fewer
// than 2 characters remain.
u32 GmNameNormalize(char16_t* name);
// The e-mail address check. -> 0, 27, 28 or 30.
u32 GmNameCheck(char16_t* out, const char16_t* input, u32 size, u32 flags);
// Name kinds A (names), B (long names) and C (short names): *flags holds the
// caller flags on entry and the result flags on return. -> the result flags.
u32 GmCheckName(char16_t* out, const char16_t* input, u32 size, u32 type, u32* flags, u32* remaining);
u32 GmCheckLongName(char16_t* out, const char16_t* input, u32 size, u32 type, u32* flags, u32* remaining);
u32 GmCheckShortName(char16_t* out, const char16_t* input, u32 size, u32 type, u32* flags, u32* remaining);
void GmGetNameLimits(u32 type, u32* minimum, u32* maximum);
void GmGetLongNameLimits(u32 type, u32* minimum, u32* maximum);
void GmGetShortNameLimits(u32 type, u32* minimum, u32* maximum);
u32 GmGetNameRules(u32 type);
u32 GmGetShortNameRules();
const u32* GmGetNameTypes(u32 region, u32* count);
u32 GmGetDefaultNameType(u32 region, u32* count);
u32 GmRegionMatches(u32 region, s32 districtLanguage);
const u32* GmGetRegionLanguages(u32 region, u32* count);
u32 GmCheckRegionLanguage(u32 region, u32 language);

// The chat-line check: flags 1 no terminator, 2 a character of no range, 8 a
// character the region does not allow. -> 138 when any flag is set, else 0.
u32 GmChatTextCheck(char16_t* out, const char16_t* input, u32 size, u32 region, u32 allowAll, u32* flags);
