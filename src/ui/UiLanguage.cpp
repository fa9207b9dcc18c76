/*
 * Keeps a chosen code and a preview override for each slot, and decides by screen, territory and
 * account region which codes may be chosen. UiLanguageTrySet asks UiLanguageIsAllowed before it
 * calls UiLanguageSet, which makes no such check itself and passes the code on to the preferences,
 * text, fonts and network clients. Previews write only the override and, for the text slot, the
 * text language and font set; ending one goes back to the chosen code. Both arrays are indexed by
 * slot, with -1 for unset.
 */
#include "ui/UiLanguage.h"

#include "base/rtl/EdAssert.h"
#include "const/ConstText.h"
#include "frames/FrApi.h"
#include "net/dn/DnApi.h"
#include "net/gc/GcApi.h"
#include "net/gc/GcAuthCmd.h"
#include "platform/system/InInstall.h"
#include "platform/system/OsUrl.h"
#include "prefs/PrApi.h"
#include "text/LangApi.h"
#include "text/TextApi.h"
#include "ui/UiApi.h"
#include "client/MsCliApi.h"

namespace IUiLanguage {
s32 s_current[2] = {-1, -1};
s32 s_override[2] = {-1, -1};

constexpr u32 kPrefLanguage = 10;
constexpr u32 kPrefLanguageAudio = 11;
constexpr u32 kStringsPerFile = 1024;
constexpr u32 kFilesPerLanguage = 99;

bool IsSet(s32 code) {
    return code >= 0 && code < s32(kUiLanguageCodes);
}

// With no chosen code, or one not allowed on the present screen, the override stays: there would
// be nothing valid to go back to.
void EndPreview(u32 slot) {
    KV_ASSERTM(slot <= 1, "UiLanguage: slot");
    const s32 current = s_current[slot];
    if (!IsSet(s_override[slot]) || !IsSet(current)) return;
    if (!UiLanguageIsAllowed(u32(current), slot, nullptr)) return;
    s_override[slot] = -1;
    if (slot == kUiLanguageText) {
        TextSetLanguage(u32(current));
        FrameSetFontSet(u32(current), 2);
    }
}

void OnFileMissing(u32 fileId) {
    DnRequestFiles(1, &fileId, 0x10);
}
}  // namespace IUiLanguage

using namespace IUiLanguage;

s32 UiLanguageGet(u32 slot) {
    KV_ASSERTM(slot <= 1, "UiLanguage: slot");
    return s_current[slot];
}

s32 UiLanguageGetEffective(u32 slot) {
    KV_ASSERTM(slot <= 1, "UiLanguage: slot");
    return s_override[slot] != -1 ? s_override[slot] : s_current[slot];
}

bool UiLanguageIsSeven(u32 code) {
    return code == 7;
}

// The reason is preset before the checks and not cleared on success, so it means something only
// when the result is false.
bool UiLanguageIsAllowed(u32 code, u32 slot, u32* reason) {
    if (reason) *reason = kUiLanguageRefused;
    // Text takes codes other than 7; audio takes 0 to 5 and 7. Audio code 6 therefore fails with
    // kUiLanguageBadSlot on whatever screen.
    const bool slotOk = slot == kUiLanguageText ? code != 7 : slot == kUiLanguageAudio && (code <= 5 || code == 7);
    if (!slotOk) {
        if (reason) *reason = kUiLanguageBadSlot;
        return false;
    }
    const u32 screen = UiGetScreen();
    if (screen == kUiScreenLogin || screen == kUiScreenNone) {
        // On these two screens the install's territory decides, not the account code.
        const s32 territory = InGetTerritory();
        if (territory != 5 && territory != 6) return true;
        return slot == kUiLanguageAudio && (code == 0 || code == 7);
    }
    if (MsCliHasEntryFlag8()) return true;
    if (screen == kUiScreenStore && (code == 6 || code >= 11)) {
        if (reason) *reason = kUiLanguageInStore;
        return false;
    }
    const s32 region = s32(GcGetAccountCode());
    // Code 7 has already failed for text above, so in these regions only audio passes, with 0 or
    // 7.
    if (region == 5 || region == 6) {
        if (code == 7 || (code == 0 && slot == kUiLanguageAudio)) return true;
        if (reason) *reason = kUiLanguageRegion;
        return false;
    }
    if (code == 7) {
        if (reason) *reason = kUiLanguageNotForAccount;
        return false;
    }
    return true;
}

bool UiLanguageTrySet(u32 code, u32 slot, u32* reason) {
    if (!UiLanguageIsAllowed(code, slot, reason)) return false;
    UiLanguageSet(code, slot);
    return true;
}

void UiLanguageSet(u32 code, u32 slot) {
    KV_ASSERTM(code < kUiLanguageCodes, "UiLanguage: language code");
    KV_ASSERTM(slot <= 1, "UiLanguage: slot");
    if (s_current[slot] == s32(code)) return;
    s_current[slot] = s32(code);
    s_override[slot] = -1;
    if (slot == kUiLanguageText) {
        PrSetNumber(kPrefLanguage, code);
        TextSetLanguage(code);
        // Codes above 10 stay off the two network clients: 17 is still stored and reaches the
        // text, the fonts and OsUrl.
        if (code <= 10) GcAuthSetLanguage(code);
        OsUrlSetLanguage(code);
        if (code <= 10) MsCliSetTextLanguage(s32(code));
        FrameSetFontSet(code, 0);
    } else {
        if (code <= 10) MsCliSetSecondLanguage(s32(code));
        PrSetNumber(kPrefLanguageAudio, code);
    }
}

// Tries the locale's language, then codes 0 to 10 in ascending order. When all are refused the
// locale's code comes back anyway, so the result is not proof of permission.
u32 UiLanguageSystemDefault() {
    const u32 locale = OsGetLanguageFromLocale();
    if (UiLanguageIsAllowed(locale, kUiLanguageText, nullptr)) return locale;
    for (u32 code = 0; code <= 10; ++code)
        if (UiLanguageIsAllowed(code, kUiLanguageText, nullptr)) return code;
    return locale;
}

void UiLanguageResetDefaults() {
    const u32 text = UiLanguageSystemDefault();
    UiLanguageSet(text, kUiLanguageText);
    UiLanguageSet(LangIsSupported(text) ? text : LangGetValidOrSystem(text), kUiLanguageAudio);
}

u32 UiLanguagePreview(u32 a, u32 b, u32 slot) {
    KV_ASSERTM(a < kUiLanguageCodes, "UiLanguage: preview code");
    KV_ASSERTM(b < kUiLanguageCodes, "UiLanguage: alternate preview code");
    KV_ASSERTM(slot <= 1, "UiLanguage: slot");
    const s32 effective = UiLanguageGetEffective(slot);
    // The pair works as a toggle: with a = 0 and b = 2, an effective 0 previews 2, and any other
    // effective code previews 0.
    if (s32(a) == effective) {
        if (s32(b) == effective) return b;
        a = b;
    }
    if (!UiLanguageIsAllowed(a, slot, nullptr)) return 0;
    s_override[slot] = s32(a);
    if (slot == kUiLanguageText) {
        TextSetLanguage(a);
        FrameSetFontSet(a, a == 0 ? 3 : 2);
    }
    return a;
}

void UiLanguagePreviewAlternate() {
    UiLanguagePreview(0, UiLanguageSystemDefault(), kUiLanguageText);
}

void UiLanguagePreviewSystem() {
    const u32 system = UiLanguageSystemDefault();
    UiLanguagePreview(system, system, kUiLanguageText);
}

void UiLanguageEndPreview() {
    EndPreview(kUiLanguageText);
    EndPreview(kUiLanguageAudio);
}

void UiLanguageTextSetup() {
    TextSetFileHandler(OnFileMissing, kStringsPerFile);
    static constexpr u32 kOrder[] = {0, 1, 2, 3, 4, 5, 6, 8, 17, 7, 9, 10};
    for (u32 language : kOrder)
        if (const char16_t* const* files = ConstTextGetFiles(language))
            TextSetLanguageFiles(language, kFilesPerLanguage, files);
}

// Clears the stored state only; no consumer is told and the preferences keep their values.
void UiLanguageReset() {
    s_current[0] = s_current[1] = -1;
    s_override[0] = s_override[1] = -1;
}
