/*
 * Builds web addresses from page ids, passes them to xdg-open, and derives a language and a
 * territory from the locale variables. OsUrlBuildText does the building: the page's row in kPages
 * picks a pattern, Host supplies the front part and g_language the language text. The opening
 * calls all end in OsUrlOpen, which checks the address before it starts a program. The shared
 * state is the language, the start function and the host table, and only the host table has a
 * lock. The locale functions read the environment anew at each call and do not touch g_language.
 */
#include "platform/system/OsUrl.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/OsStr.h"
#include "base/rtl/Str.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <spawn.h>

extern char** environ;

namespace IOsUrl {

std::atomic<u32> g_language{kOsLangEnglish};
OsUrlStartProc g_start = nullptr;

// Indexed by the kOsLang codes, so the order must match those constants: code 8 gives "jpn".
// OsUrlSetLanguage keeps g_language within this table, which is why OsUrlBuildText indexes it
// without a test of its own.
const char* const kLanguageText[] = {"en", "kr", "fr", "de", "it", "es", "cht", "chs", "jpn", "pl", "ru"};

// Selects the address pattern in OsUrlBuildText. kNews and kNews2 give the same pattern and differ
// in the check on extra text, which refuses it for kNews.
enum Kind : u32 { kNews = 0, kFixed = 1, kSupport = 2, kWiki = 3, kAccountHelp = 4, kNews2 = 5 };

struct Page {
    u32 kind;
    const char* role;  // the host of a fixed address ("" for none)
    // What this holds depends on the kind: the id in the query for news, the path after the host
    // for a fixed address, the page name for support. The wiki and account help rows leave it
    // empty because their patterns do not read it.
    const char* text;
};

// Page ids 1..51.
const Page kPages[kOsUrlPageCount] = {
    {kSupport, "", "3d-init-failure"},         // 1
    {kSupport, "", "unsupported-hardware"},    // 2
    {kSupport, "", "fan-site-listing"},        // 3
    {kSupport, "", "game-home"},               // 4
    {kSupport, "", "game-manuals"},            // 5
    {kSupport, "", "graphics-driver-failure"}, // 6
    {kSupport, "", "hardware-failure"},        // 7
    {kSupport, "", "networknews"},             // 8
    {kSupport, "", "new-player-faq"},          // 9
    {kFixed, "portal", ""},                    // 10
    {kFixed, "portal", "/ResetPassword"},      // 11
    {kFixed, "portal", "/Account/ChangePassword/"},
    {kSupport, "", "blocked-region"},          // 13
    {kSupport, "", "gold-buying"},
    {kSupport, "", "log-in-security"},
    {kSupport, "", "open-proxy"},
    {kSupport, "", "support"},                 // 17
    {kAccountHelp, "", ""},                    // 18
    {kSupport, "", "update-notes"},            // 19
    {kWiki, "", ""},                           // 20
    {kNews, "", "2"},                          // 21
    {kNews, "", "4"},
    {kNews, "", "5"},
    {kNews, "", "1"},
    {kNews, "", "3"},                          // 25
    {kFixed, "site", "/support/account_create-chs.html"},
    {kFixed, "site", "/support/account_create-jpn.html"},
    {kFixed, "site", "/support/account_create-kr.html"},
    {kFixed, "store", ""},                     // 29
    {kFixed, "site", "/support/account_create-cht.html"},
    {kFixed, "site", "/support/account_edit-chs.html"},
    {kFixed, "site", "/support/account_edit-jpn.html"},
    {kFixed, "secure", "/cgi-bin/accountManagement.pl"},  // 33
    {kFixed, "site", "/support/account_edit-zanthir.html"},
    {kFixed, "site", "/support/account_edit-cht.html"},
    {kFixed, "site", "/support/account_edit_password-cht.html"},
    {kFixed, "secure", "/login"},              // 37
    {kFixed, "sibling", ""},                   // 38
    {kNews2, "", "6"},                         // 39
    {kNews2, "", "11"},
    {kNews2, "", "12"},
    {kNews2, "", "13"},
    {kNews2, "", "14"},
    {kNews2, "", "15"},
    {kNews2, "", "16"},
    {kNews2, "", "17"},
    {kNews2, "", "18"},                        // 47
    {kFixed, "store", ""},                     // 48
    {kNews2, "", "20"},
    {kNews2, "", "21"},
    {kNews2, "", "23"},                        // 51
};

// Guards the map that Hosts returns. Hosts takes no lock itself, so its callers must hold this one
// for as long as they use the reference or an iterator.
std::mutex g_hostsLock;
std::map<std::string, std::string>& Hosts() {
    // Built at the first call, so a host can be set before any address has been built. The entries
    // here are the defaults that OsUrlSetHost replaces.
    static std::map<std::string, std::string> hosts{
        {"site", "https://www.korvane.invalid"},
        {"wiki", "https://wiki.korvane.invalid"},
        {"store", "https://store.korvane.invalid"},
        {"portal", "https://account.korvane.invalid"},
        {"secure", "https://secure.publisher.invalid"},
        {"sibling", "https://www.sibling.invalid"},
        {"jpaccount", "https://account.publisher-jp.invalid"},
        {"help", "https://help.publisher.invalid/cgi-bin/help"},
        {"support-fr", "https://support-fr.publisher.invalid/cgi-bin/support_fr"},
        {"support-de", "https://support-de.publisher.invalid/cgi-bin/support_de"},
        {"support-it", "https://support-it.publisher.invalid/cgi-bin/support_it"},
        {"support-es", "https://support-es.publisher.invalid/cgi-bin/support_es"},
    };
    return hosts;
}

// Returns a copy, so the text stays valid after the lock is released even if OsUrlSetHost replaces
// the entry meanwhile. An unknown role gives an empty string, and an address built from it then
// has no host part.
std::string Host(const char* role) {
    std::lock_guard<std::mutex> hold(g_hostsLock);
    auto it = Hosts().find(role);
    return it == Hosts().end() ? std::string() : it->second;
}

// The locale name the program follows.
std::string LocaleName() {
    // The first variable that is set and not empty wins. An empty LC_ALL therefore does not hide a
    // LANG that has a value.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* v = std::getenv(name); v && *v) return v;
    return "";
}

// The language and territory parts of "ll_TT.codeset@modifier".
void SplitLocale(std::string& language, std::string& territory) {
    std::string name = LocaleName();
    // The codeset and modifier go first, so that neither can end up in the territory. For example,
    // "de_DE.UTF-8" becomes "de_DE" and then "de" and "DE", while "C" gives the language "C" and
    // an empty territory.
    name = name.substr(0, name.find_first_of(".@"));
    const size_t bar = name.find('_');
    language = name.substr(0, bar);
    territory = bar == std::string::npos ? "" : name.substr(bar + 1);
}

bool SafeToOpen(const char* address) {
    std::string a = address;
    size_t colon = a.find(':');
    if (colon == std::string::npos) return false;
    std::string scheme = a.substr(0, colon);
    // The cast to u8 matters because tolower is undefined for negative values, which a signed char
    // gives for bytes from 0x80 up.
    for (char& c : scheme) c = char(std::tolower(u8(c)));
    if (scheme != "http" && scheme != "https") return false;
    // Refuses bytes 0x00 to 0x1F and 0x7F anywhere in the address. Bytes from 0x80 up pass, so
    // UTF-8 text is accepted.
    for (char c : a)
        if (u8(c) < 0x20 || u8(c) == 0x7F) return false;
    return true;
}

// Searches PATH for the program and passes the address as one argument, with no shell to interpret
// its characters. posix_spawnp returns the error number itself, so the result is used directly and
// errno is not read.
int Start(const char* program, const char* address) {
    char* argv[] = {const_cast<char*>(program), const_cast<char*>(address), nullptr};
    pid_t pid;
    return posix_spawnp(&pid, program, nullptr, nullptr, argv, environ);
}

}  // namespace IOsUrl

using namespace IOsUrl;

// Replaces the entry of a role, or adds one if the role is new. Addresses built afterwards use the
// new host; those already written to a caller's buffer do not change.
void OsUrlSetHost(const char* role, const char* host) {
    KV_ASSERT(role && host);
    std::lock_guard<std::mutex> hold(g_hostsLock);
    Hosts()[role] = host;
}

void OsUrlSetStart(OsUrlStartProc start) {
    g_start = start;
}

void OsUrlSetLanguage(u32 language) {
    g_language = language <= kOsUrlLangLast ? language : kOsLangEnglish;
}

u32 OsUrlGetLanguage() {
    return g_language.load();
}

const char* OsUrlLanguageText(u32 language) {
    KV_ASSERTM(language <= kOsUrlLangLast, "OsUrl: language code");
    return kLanguageText[language];
}

// The row's kind decides which of text, extra and language take part in the address. The result
// goes into the caller's buffer of size bytes.
void OsUrlBuildText(u32 page, const char* extra, u32 size, char* out) {
    KV_ASSERTM(page >= 1 && page <= kOsUrlPageCount && extra && size && out, "OsUrl: page");
    // Page ids start at 1 and the table at 0, so page 20 is kPages[19], the wiki row that
    // OsUrlSearchWiki relies on. Inserting a row would shift the ids of all the rows after it.
    const Page& p = kPages[page - 1];
    KV_ASSERTM(p.kind <= kNews2, "OsUrl: page kind");
    KV_ASSERTM(!extra[0] || (p.kind != kNews && p.kind != kFixed && p.kind != kSupport), "OsUrl: extra text");
    // Read once, so the whole address uses one language even if another thread changes the setting
    // during the build.
    const u32 lang = OsUrlGetLanguage();
    const char* code = kLanguageText[lang];
    switch (p.kind) {
        case kNews:
        case kNews2:
            // The temporary string from Host lives until the end of the full expression, so its
            // c_str() is valid throughout the print call. The other cases rely on the same rule.
            StrPrintfA(out, size, "%s/herald/default.php?id=%s&lang=%s", Host("site").c_str(), p.text, code);
            break;
        case kFixed:
            StrPrintfA(out, size, "%s%s", Host(p.role).c_str(), p.text);
            break;
        case kSupport:
            // English pages have no language suffix. Page 9 gives "/support/new-player-faq.html"
            // in English and "/support/new-player-faq-fr.html" in French.
            StrPrintfA(out, size, "%s/support/%s%s%s.html", Host("site").c_str(), p.text, lang ? "-" : "",
                       lang ? code : "");
            break;
        case kWiki:
            // The extra text is an argument and not part of the format, so the percent signs of an
            // encoded search pass through unchanged. Without extra text the address is that of
            // Main_Page.
            StrPrintfA(out, size, "%s/wiki/%s", Host("wiki").c_str(), extra[0] ? extra : "Main_Page");
            break;
        case kAccountHelp: {
            // Japanese has a host and a path of its own, so it leaves before the article number is
            // chosen.
            if (lang == kOsLangJapanese) {
                StrPrintfA(out, size, "%s/account/forget_pw.aspx", Host("jpaccount").c_str());
                break;
            }
            // These two are the values for every language without a line below. Role and article
            // have to change together, because each article number is paired with one host.
            const char* role = "help";
            u32 article = 4401;
            if (lang == kOsLangFrench) role = "support-fr", article = 5215;
            if (lang == kOsLangGerman) role = "support-de", article = 2536;
            if (lang == kOsLangItalian) role = "support-it", article = 2482;
            if (lang == kOsLangSpanish) role = "support-es", article = 5235;
            StrPrintfA(out, size, "%s/php/enduser/std_adp.php?p_faqid=%u", Host(role).c_str(), article);
            break;
        }
    }
}

void OsUrlBuild(u32 page, u32 size, char* out) {
    OsUrlBuildText(page, "", size, out);
}

u32 OsUrlEncodedSize(const char* text) {
    KV_ASSERT(text);
    // The worst case is three characters for each byte, plus the terminator. "a b&" has 4 bytes
    // and gives 13, although its encoded form "a+b%26" needs only 7.
    return 3 * StrLenA(text) + 1;
}

// Letters, digits and the underscore are copied, a blank becomes a plus sign, and every other byte
// becomes a percent sign and two hex digits. The output is terminated even when the text does not
// fit.
void OsUrlEncode(char* out, const char* text, u32 size) {
    KV_ASSERT(out && text && size);
    static const char kHex[] = "0123456789ABCDEF";
    u32 at = 0;
    for (const char* c = text; *c; ++c) {
        const u8 b = u8(*c);
        const bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_';
        const u32 need = plain || b == ' ' ? 1 : 3;
        // The test uses >= to keep one byte for the terminator, and it counts the whole escape, so
        // no escape is cut in half. With size 4 one escape fits exactly: 0 + 3 is below 4, and the
        // terminator goes to index 3.
        if (at + need >= size) break;
        if (plain) {
            out[at++] = char(b);
        } else if (b == ' ') {
            out[at++] = '+';
        } else {
            out[at++] = '%';
            out[at++] = kHex[b >> 4];
            out[at++] = kHex[b & 15];
        }
    }
    out[at] = 0;
}

// Converts the text to UTF-8, encodes as many whole characters as the query can hold, and passes
// the result to OsUrlBuildText as the extra text of the wiki page.
void OsUrlSearchWiki(const char16_t* text, u32 size, char* out) {
    KV_ASSERTM(text && text[0] && size && out, "OsUrl: empty search");
    const s32 bytes = OsStrToUtf8(nullptr, text, 0);
    std::string utf8(size_t(bytes) + 1, '\0');
    OsStrToUtf8(utf8.data(), text, bytes + 1);
    // The query holds 256 bytes: the text is cut between characters, never
    // inside one, so a long search stays valid UTF-8 once decoded.
    static const char kPrefix[] = "?search=";
    // The prefix is 8 characters, which leaves 248 for the encoded text and the terminator. The
    // loop below therefore stops at 247 characters at the latest.
    const size_t room = 256 - (sizeof kPrefix - 1);
    std::string encoded;
    // Holds one encoded character: at most 4 UTF-8 bytes, 3 characters for each, and the
    // terminator.
    char one[13];
    for (size_t at = 0; at < size_t(bytes);) {
        // Bytes of the form 10xxxxxx continue a character, so next moves to the start of the
        // following one. For "é", bytes C3 A9, both are taken together and encode to "%C3%A9".
        size_t next = at + 1;
        while (next < size_t(bytes) && (u8(utf8[next]) & 0xC0) == 0x80) ++next;
        const std::string character = utf8.substr(at, next - at);
        OsUrlEncode(one, character.c_str(), sizeof one);
        if (encoded.size() + StrLenA(one) >= room) break;
        encoded += one;
        at = next;
    }
    char query[256];
    StrPrintfA(query, sizeof query, "%s%s", kPrefix, encoded.c_str());
    OsUrlBuildText(20, query, size, out);
}

u32 OsUrlOpenPage(u32 page) {
    char address[256];
    OsUrlBuild(page, sizeof address, address);
    return OsUrlOpen(address);
}

u32 OsUrlOpen(const char* address) {
    KV_ASSERTM(address && address[0], "OsUrl: empty address");
    if (!SafeToOpen(address)) {
        LogPrintA(2, "OsUrlOpen: refused to open an address that is not http or https");
        return 0;
    }
    // A start function set by OsUrlSetStart takes the place of Start, and both report success as
    // 0.
    const int error = (g_start ? g_start : Start)("xdg-open", address);
    if (error) {
        LogPrintA(2, "OsUrlOpen: xdg-open could not be started [%u]", u32(error));
        return 0;
    }
    return 1;
}

// The first conversion call only measures, the second writes with room for the terminator. The
// result goes through OsUrlOpen, so the same checks apply to it.
u32 OsUrlOpenW(const char16_t* address) {
    KV_ASSERTM(address && address[0], "OsUrl: empty address");
    const s32 bytes = OsStrToUtf8(nullptr, address, 0);
    std::string utf8(size_t(bytes) + 1, '\0');
    OsStrToUtf8(utf8.data(), address, bytes + 1);
    return OsUrlOpen(utf8.c_str());
}

u32 OsGetLanguageFromLocale() {
    std::string language, territory;
    SplitLocale(language, territory);
    if (language == "fr") return kOsLangFrench;
    if (language == "de") return kOsLangGerman;
    if (language == "it") return kOsLangItalian;
    // Catalan, Basque and Galician have no code of their own here and take Spanish.
    if (language == "es" || language == "ca" || language == "eu" || language == "gl") return kOsLangSpanish;
    // The language alone does not tell which Chinese script is meant, so the territory decides:
    // "zh_TW" gives traditional and "zh_SG" simplified. Without one of the listed territories the
    // result is English.
    if (language == "zh") {
        if (territory == "CN" || territory == "SG") return kOsLangSimplifiedChinese;
        if (territory == "TW" || territory == "HK" || territory == "MO") return kOsLangTraditionalChinese;
        return kOsLangEnglish;
    }
    if (language == "ja") return kOsLangJapanese;
    if (language == "ko") return kOsLangKorean;
    if (language == "pl") return kOsLangPolish;
    if (language == "ru") return kOsLangRussian;
    return kOsLangEnglish;
}

u32 OsGetLanguageFromCodePage() {
    // The results are class numbers and not kOsLang codes: Korean is class 2 but language code 1.
    // The two must not be mixed.
    switch (OsGetAnsiCodePage()) {
        case 1252: return 1;
        case 949: return 2;
        case 950: return 3;
        case 936: return 4;
        case 932: return 5;
        case 1250: return 6;
        case 1251: return 7;
        case kOsCodePageUtf8:
            // Every language fits: the class of the locale's own language.
            switch (OsGetLanguageFromLocale()) {
                case kOsLangKorean: return 2;
                case kOsLangTraditionalChinese: return 3;
                case kOsLangSimplifiedChinese: return 4;
                case kOsLangJapanese: return 5;
                case kOsLangPolish: return 6;
                case kOsLangRussian: return 7;
                // The languages without a case above share class 1 with code page 1252, so
                // "fr_FR.UTF-8" gives 1.
                default: return 1;
            }
        default: return 0;
    }
}

// Only the territory part counts, not the language: "en_CA.UTF-8" and "fr_CA" both give 0 and
// "ko_KR" gives 1. A locale without a territory, such as "C", gives -1.
s32 OsGetTerritoryFromLocale() {
    std::string language, territory;
    SplitLocale(language, territory);
    // The places with telephone country code 1: the North American numbering plan.
    static const char* const kPlan[] = {"US", "CA", "AG", "AI", "AS", "BB", "BM", "BS", "DM", "DO", "GD",
                                        "GU", "JM", "KN", "KY", "LC", "MP", "MS", "PR", "SX", "TC", "TT",
                                        "UM", "VC", "VG", "VI"};
    for (const char* t : kPlan)
        if (territory == t) return 0;
    if (territory == "KR") return 1;
    return -1;
}
