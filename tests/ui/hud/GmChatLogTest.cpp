// The chat log's line rewriting: the body after "<quote>" is quoted piece by
// piece, template groups become links, and names or filtered words cannot
// break or inject markup.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/AcctTemplate.h"
#include "client/CtFilter.h"
#include "ui/hud/GmChatLog.h"

namespace kvtest {
namespace {

std::u16string SkillCode() {
    AcctSkillTemplate t{};
    t.primary = 1;
    char16_t code[kAcctTemplateCodeUnits] = {};
    AcctTemplateEncodeSkill(&t, code);
    return code;
}

std::u16string Q(const std::u16string& s) {
    const std::string n = std::to_string(s.size());
    return u"<quote=" + std::u16string(n.begin(), n.end()) + u">" + s;
}

TEST(GmChatLogRewrite, QuotesTheBodyAndLinksTemplateGroups) {
    const std::u16string code = SkillCode();
    ASSERT_EQ(AcctTemplateDecodeAny(code.c_str()), 0u);
    const std::u16string labels[2] = {u"Build", u"Gear"};
    const std::u16string link = u"<a=2 color=@Quest>[" + Q(u"Build") + u"</a><a=2 color=" +
                                std::u16string(u"4292927712") + u">" + Q(u"Mine") + u"</a><a=2 color=@Quest>]</a>";
    struct Case {
        u32 kind;
        std::u16string text, out;
        size_t links;
    } cases[] = {
        // One link, then an unclosed group stays plain.
        {0, u"Al: <quote>see [Mine;" + code + u"] or [x", u"Al: " + Q(u"see ") + link + Q(u" or [x"), 1},
        // An undecodable code ends the scan: the body is plain.
        {0, u"<quote>[Mine;abc] ok", Q(u"[Mine;abc] ok"), 0},
        // Kinds 3 and 12 never link.
        {3, u"<quote>[Mine;" + code + u"]", u"<quote=" + std::u16string(u"") + u"", 0},
        {12, u"<quote>[a;b]", Q(u"[a;b]"), 0},
        // Kind 11 joins the words of "<p>".
        {11, u"<quote>one<p>two", Q(u"one") + Q(u"two"), 0},
        // Names that look like markup show as written.
        {0, u"<quote><a=1>", Q(u"<a=1>"), 0},
        {0, u"<quote><quote>", Q(u"<quote>"), 0},
        {0, u"<quote>[x;y]", Q(u"[x;y]"), 0},
        // No marker: unchanged.
        {0, u"plain <b>text</b>", u"plain <b>text</b>", 0},
    };
    // Kind 3's body holds the code, longer than one digit of length.
    const std::u16string body3 = u"[Mine;" + code + u"]";
    cases[2].out = Q(body3);
    for (const Case& c : cases) {
        std::vector<GmChatLinkRecord> links;
        EXPECT_EQ(GmChatLogRewrite(c.kind, c.text, labels, 0, &links), c.out) << c.kind;
        EXPECT_EQ(links.size(), c.links) << c.kind;
    }
    std::vector<GmChatLinkRecord> links;
    GmChatLogRewrite(0, u"<quote>[Mine;" + code + u"]", labels, 0, &links);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].id, 2u);
    EXPECT_EQ(links[0].code, code);
    EXPECT_EQ(links[0].name, u"Mine");
    EXPECT_EQ(links[0].templateKind, 0u);
    // A missing label draws an empty one.
    const std::u16string none[2] = {u"", u""};
    EXPECT_NE(GmChatLogRewrite(0, u"<quote>[Mine;" + code + u"]", none, 0, &links).find(u"@Quest>[</a>"),
              std::u16string::npos);
}

TEST(GmChatLogRewrite, TheFilterRunsOverThePlainPiecesOnly) {
    const std::vector<std::u16string> words = {u"quote", u"bad"};
    CtFilterSetWordsForTest(&words);
    const std::u16string labels[2] = {u"Build", u"Gear"};
    // The word inside the body is filtered; the tags the log writes are not.
    const std::u16string out = GmChatLogRewrite(0, u"<quote>a bad quote", labels, 3, nullptr);
    EXPECT_EQ(out.rfind(u"<quote=11>", 0), 0u) << std::string(out.begin(), out.end());
    EXPECT_EQ(out.find(u"bad"), std::u16string::npos);
    CtFilterSetWordsForTest(nullptr);
}

TEST(GmChatLogRewrite, KindsAboveFourteenTakeTheOtherColours) {
    struct Case {
        u32 kind, name, text;
    } cases[] = {{0, 0xFFFFC060, 0xFFE0E0E0}, {3, 0xFFFFFF80, 0xFFFFFFFF}, {9, 0xFF00FF60, 0xFFE0E0E0},
                 {11, 0xFF80C0FF, 0xFFE0E0E0}, {13, 0xFFFF9020, 0xFFFF9020}, {14, 0xFF80C0FF, 0xFFE0E0E0},
                 {15, 0xFFCCCCCC, 0xFFCCCCCC}, {0xFFFFFFFF, 0xFFCCCCCC, 0xFFCCCCCC}};
    for (const Case& c : cases) {
        EXPECT_EQ(GmChatChannelNameColor(c.kind), c.name) << c.kind;
        EXPECT_EQ(GmChatChannelTextColor(c.kind), c.text) << c.kind;
    }
}

}  // namespace
}  // namespace kvtest
