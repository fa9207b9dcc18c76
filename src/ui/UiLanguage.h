#pragma once
// The two language slots of the interface (0 text, 1 audio): which codes may
// be chosen where the player is, the stored choice pushed to every consumer,
// and a text preview that never touches the preferences. Game thread only.

#include "base/rtl/Types.h"

constexpr u32 kUiLanguageText = 0;
constexpr u32 kUiLanguageAudio = 1;
constexpr u32 kUiLanguageCodes = 18;  // 0..17 are codes; 18 or more (or -1): none set

// Refusal reasons.
constexpr u32 kUiLanguageRefused = 0;
constexpr u32 kUiLanguageNotForAccount = 1;  // code 7 for this account
constexpr u32 kUiLanguageBadSlot = 2;
constexpr u32 kUiLanguageInStore = 3;
constexpr u32 kUiLanguageRegion = 4;  // accounts of region code 5 or 6

s32 UiLanguageGet(u32 slot);
s32 UiLanguageGetEffective(u32 slot);
bool UiLanguageIsSeven(u32 code);
bool UiLanguageIsAllowed(u32 code, u32 slot, u32* reason);
bool UiLanguageTrySet(u32 code, u32 slot, u32* reason);
void UiLanguageSet(u32 code, u32 slot);
u32 UiLanguageSystemDefault();
void UiLanguageResetDefaults();
// 0 when nothing changed, else the previewed code.
u32 UiLanguagePreview(u32 a, u32 b, u32 slot);
void UiLanguagePreviewAlternate();
void UiLanguagePreviewSystem();
void UiLanguageEndPreview();
void UiLanguageTextSetup();
// Both slots unset again (UI shutdown, tests).
void UiLanguageReset();
