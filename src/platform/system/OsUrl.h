#pragma once
// Web pages by page id, in the player's language, opened in the user's
// browser; and the language and territory guessed from the locale.

#include "base/rtl/Types.h"

#include <string>

// Language codes (address texts "en", "kr", "fr", "de", "it", "es", "cht",
// "chs", "jpn", "pl", "ru").
constexpr u32 kOsLangEnglish = 0;
constexpr u32 kOsLangKorean = 1;
constexpr u32 kOsLangFrench = 2;
constexpr u32 kOsLangGerman = 3;
constexpr u32 kOsLangItalian = 4;
constexpr u32 kOsLangSpanish = 5;
constexpr u32 kOsLangTraditionalChinese = 6;
constexpr u32 kOsLangSimplifiedChinese = 7;
constexpr u32 kOsLangJapanese = 8;
constexpr u32 kOsLangPolish = 9;
constexpr u32 kOsLangRussian = 10;
constexpr u32 kOsUrlLangLast = 10;
constexpr u32 kOsUrlPageCount = 51;

// A code outside 0..10 selects English.
void OsUrlSetLanguage(u32 language);
u32 OsUrlGetLanguage();
const char* OsUrlLanguageText(u32 language);
// The address of page 1..51 with the caller's extra text (wiki pages only).
void OsUrlBuildText(u32 page, const char* extra, u32 size, char* out);
void OsUrlBuild(u32 page, u32 size, char* out);
// The wiki's search address for a text.
void OsUrlSearchWiki(const char16_t* text, u32 size, char* out);
u32 OsUrlEncodedSize(const char* text);
void OsUrlEncode(char* out, const char* text, u32 size);
// Opens the page / the address in the user's browser. Only http and https
// addresses without control characters are opened; others are refused with a
// log line. 1 when handed to the browser.
u32 OsUrlOpenPage(u32 page);
u32 OsUrlOpen(const char* address);
u32 OsUrlOpenW(const char16_t* address);

// The locale (LC_ALL, else LC_MESSAGES, else LANG) as a language code.
u32 OsGetLanguageFromLocale();
// The code-page class of the ANSI code page (1252 1, 949 2, 950 3, 936 4,
// 932 5, 1250 6, 1251 7, other 0); UTF-8 holds every language and takes the
// class that pairs with the locale's language.
u32 OsGetLanguageFromCodePage();
// 0 for the North American numbering plan, 1 for Korea, -1 otherwise.
s32 OsGetTerritoryFromLocale();

// ---- Deployment values and seams ----
// The hosts of the address table (placeholders under ".invalid" until a
// deployment sets them): "site", "wiki", "store", "portal", "secure", "sibling",
// "jpaccount", "help" and "support-fr", "support-de", "support-it", "support-es"
// (the last five as "host/config", the support site and its configuration name).
void OsUrlSetHost(const char* role, const char* host);
// Starts the browser: (program, address) -> 0 or the errno. null: posix_spawnp.
using OsUrlStartProc = int (*)(const char* program, const char* address);
void OsUrlSetStart(OsUrlStartProc start);
