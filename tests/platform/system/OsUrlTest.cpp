/*
 * Checks the addresses built for pages and languages, the percent-encoding of wiki searches, the
 * language and territory read from the locale, and the rule on which addresses may be opened.
 * Built addresses are compared by their ends only, so the cases do not depend on the host names.
 * The language, the ANSI code page and the start function are process-wide, so each case sets what
 * it needs first, and the code page and start function are put back afterwards.
 */
#include "platform/system/OsUrl.h"

#include "../storage/ArchiveTestUtil.h"
#include "base/rtl/OsStr.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string Build(u32 page, const char* extra = "") {
    char out[256];
    OsUrlBuildText(page, extra, sizeof out, out);
    return out;
}

bool EndsWith(const std::string& s, const std::string& tail) {
    // The size test has to come first, because the subtraction is unsigned and would wrap for a
    // text shorter than the tail.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The locale variables set for one case, put back afterwards.
class Locale {
public:
    explicit Locale(const char* lang) {
        // LC_ALL outranks LC_MESSAGES, which outranks LANG, so all three are cleared before LANG
        // alone is set.
        for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* old = std::getenv(v);
            // The old value is copied because getenv's pointer may not survive the changes below.
            // The flag tells a variable that was set but empty from one that was not set.
            m_saved.push_back({v, old ? old : "", old != nullptr});
            unsetenv(v);
        }
        setenv("LANG", lang, 1);
    }
    ~Locale() {
        for (const Saved& s : m_saved) {
            if (s.set) setenv(s.name, s.value.c_str(), 1);
            else unsetenv(s.name);
        }
    }

private:
    struct Saved {
        const char* name;
        std::string value;
        bool set;
    };
    std::vector<Saved> m_saved;
};

std::vector<std::string> g_started;
// Takes the place of the program start: it keeps the two arguments and launches nothing. Its 0
// means success, which OsUrlOpen reports as 1.
int Record(const char* program, const char* address) {
    g_started = {program, address};
    return 0;
}

}  // namespace

TEST(OsUrl, AddressesFollowTheLanguage) {
    OsUrlSetLanguage(kOsLangGerman);
    EXPECT_TRUE(EndsWith(Build(17), "/support/support-de.html")) << Build(17);
    EXPECT_TRUE(EndsWith(Build(21), "/herald/default.php?id=2&lang=de"));
    // Page 18 differs by more than a language suffix: German and English use different entry
    // numbers, and Japanese leads to another page.
    EXPECT_TRUE(EndsWith(Build(18), "/php/enduser/std_adp.php?p_faqid=2536"));
    OsUrlSetLanguage(kOsLangJapanese);
    EXPECT_TRUE(EndsWith(Build(18), "/account/forget_pw.aspx"));
    OsUrlSetLanguage(11);  // out of range: English
    EXPECT_EQ(OsUrlGetLanguage(), kOsLangEnglish);
    EXPECT_TRUE(EndsWith(Build(17), "/support/support.html"));
    EXPECT_TRUE(EndsWith(Build(18), "?p_faqid=4401"));
    EXPECT_TRUE(EndsWith(Build(20), "/wiki/Main_Page"));
    EXPECT_TRUE(EndsWith(Build(11), "/ResetPassword"));
    EXPECT_TRUE(EndsWith(Build(34), "/support/account_edit-zanthir.html"));
    char out[256];
    OsUrlSearchWiki(u"a \u00e9", sizeof out, out);
    // The text is turned into UTF-8 before encoding, so one accented letter becomes two escapes,
    // and a space becomes a plus sign.
    EXPECT_TRUE(EndsWith(out, "/wiki/?search=a+%C3%A9")) << out;
    // A long search is cut between characters: 82 characters of three bytes
    // fill 82 x 9 = 738 encoded bytes, of which the query keeps whole ones.
    const std::u16string euros(82, u'\u20ac');
    char wide[1024];
    OsUrlSearchWiki(euros.c_str(), sizeof wide, wide);
    const std::string url(wide);
    const std::string query = url.substr(url.find("?search=") + 8);
    // The query stops at 27 x 9 = 243 bytes although the caller's buffer has room for more, so the
    // limit lies inside the search function.
    EXPECT_EQ(query.size(), 27u * 9) << query;
    for (size_t at = 0; at < query.size(); at += 9) EXPECT_EQ(query.substr(at, 9), "%E2%82%AC") << at;
    // Encoding stops before a byte that no longer fits.
    OsUrlEncode(out, "ab\xc3\xa9", 5);
    // The first escape needs three bytes and the terminator one: 2 + 3 + 1 = 6 is over the size of
    // 5, so nothing of it is written.
    EXPECT_STREQ(out, "ab");
    // The size covers the worst case, three bytes for each input byte and a terminator: 3 x 3 + 1
    // = 10.
    EXPECT_EQ(OsUrlEncodedSize("abc"), 10u);
}

TEST(OsUrl, LanguageAndTerritoryFromTheLocale) {
    struct Case {
        const char* locale;
        u32 language;
        s32 territory;
        u32 codePageClass;  // under UTF-8
    };
    // Chinese needs its region: SG gives simplified, MO traditional, and a bare "zh" falls back to
    // English, as an unsupported language does. Catalan is taken as Spanish. A territory is found
    // only in the US, Canadian and Korean rows; the others give -1.
    const Case cases[] = {
        {"de_DE.UTF-8", kOsLangGerman, -1, 1}, {"zh_SG", kOsLangSimplifiedChinese, -1, 4},
        {"zh_MO.UTF-8", kOsLangTraditionalChinese, -1, 3}, {"zh", kOsLangEnglish, -1, 1},
        {"pt_BR.UTF-8", kOsLangEnglish, -1, 1}, {"C", kOsLangEnglish, -1, 1},
        {"en_US.UTF-8", kOsLangEnglish, 0, 1}, {"fr_CA", kOsLangFrench, 0, 1},
        {"ko_KR.UTF-8", kOsLangKorean, 1, 2}, {"ca_ES@valencia", kOsLangSpanish, -1, 1},
        {"ja_JP.UTF-8", kOsLangJapanese, -1, 5}, {"ru_RU", kOsLangRussian, -1, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        Locale locale(c.locale);
        EXPECT_EQ(OsGetLanguageFromLocale(), c.language);
        EXPECT_EQ(OsGetTerritoryFromLocale(), c.territory);
        EXPECT_EQ(OsGetLanguageFromCodePage(), c.codePageClass);
    }
    // A legacy code page decides by itself.
    ASSERT_TRUE(OsSetAnsiCodePage(kOsCodePageKorean));
    {
        Locale locale("de_DE");
        // The German locale would give 1 under UTF-8; the Korean code page gives 2 whatever the
        // locale says.
        EXPECT_EQ(OsGetLanguageFromCodePage(), 2u);
    }
    OsSetAnsiCodePage(kOsCodePageUtf8);
}

TEST(OsUrl, OnlyWebAddressesAreOpenedAndNeverThroughAShell) {
    OsUrlSetStart(Record);
    archive_test::LogCapture log;
    g_started.clear();
    // The space, semicolon and $(x) have to arrive unchanged in one argument, which shows that no
    // shell has split or expanded them.
    EXPECT_EQ(OsUrlOpen("https://wiki.invalid/a b;$(x)"), 1u);
    EXPECT_EQ(g_started, (std::vector<std::string>{"xdg-open", "https://wiki.invalid/a b;$(x)"}));
    // The scheme is matched without regard to case, and the address is passed on as it was
    // written.
    EXPECT_EQ(OsUrlOpenW(u"HTTP://example.invalid/"), 1u);
    EXPECT_EQ(g_started[1], "HTTP://example.invalid/");
    // The third address begins properly but holds a line break, and the last would look like an
    // option to the started program.
    for (const char* bad : {"file:///etc/passwd", "javascript:x", "https://a.invalid/\nrm", "/usr/bin/x", "-x"}) {
        g_started.clear();
        EXPECT_EQ(OsUrlOpen(bad), 0u) << bad;
        EXPECT_TRUE(g_started.empty()) << bad;
    }
    EXPECT_TRUE(log.Has("OsUrlOpen: refused to open an address that is not http or https"));
    OsUrlSetStart(nullptr);
}
