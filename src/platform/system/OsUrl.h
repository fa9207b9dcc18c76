#pragma once
// The language of the web addresses.

#include "base/rtl/Types.h"

constexpr u32 kOsLangEnglish = 0;
constexpr u32 kOsUrlLangLast = 10;
constexpr u32 kOsLangUnknown = 0xFFFFFFFF;

// The language code of the user's locale. Not available yet: kOsLangUnknown.
u32 OsGetLanguageFromLocale();
// A code outside 0..10 selects English.
void OsUrlSetLanguage(u32 language);
u32 OsUrlGetLanguage();
