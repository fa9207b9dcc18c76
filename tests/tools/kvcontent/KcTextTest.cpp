// String files from the content tool, decoded by the text system: each record
// form reads back as its source, placeholders take their values, and an id
// without a label reads its number.
#include "kvcontent/KcWriters.h"
#include "text/TextKit.h"

#include <gtest/gtest.h>

using namespace textkit;

namespace {

constexpr u32 kFirst = 14000;

class KcText : public TextWorld {};

TEST_F(KcText, StringFilesDecodeThroughTheTextSystemToTheirSources) {
    kvcontent::StringSource src;
    src.labels = {
        {1, u"a\u4E00 plain"},       // plain UTF-16
        {2, u"sun 0"},               // packed at 5 bits
        {3, u"Log In"},              // packed at 7 bits
        {4, u"%num1%%%"},            // a number and a percent sign
        {5, u"first\nsecond"},       // a line feed
    };
    Register(0, kFirst, kvcontent::kStringFiles);
    std::map<u32, Bytes> records;
    Put(kFirst, kvcontent::StringFile(src, 0));
    struct Case {
        u32 id;
        const u16* coded;
        std::u16string text;
    } cases[] = {
        {1, TextGet(1), u"a\u4E00 plain"},
        {2, TextGet(2), u"sun 0"},
        {3, TextGet(3), u"Log In"},
        {4, TextFormat(4, {TextNum(1, 7)}), u"7%"},
        {5, TextGet(5), u"first\nsecond"},
        {6, TextGet(6), u"#6"},
    };
    for (const Case& c : cases) {
        const std::optional<std::u16string> text = Decode(c.coded);
        ASSERT_TRUE(text.has_value()) << c.id;
        EXPECT_EQ(*text, c.text) << c.id;
    }
    // A payload of odd length under base 0 and 16 bits is read as packed codes.
    Bytes odd = Header(9, 0, 16);
    odd.insert(odd.end(), {0x81, 0x00, 0x00});
    Put(kFirst + 1, StringFile({{0, odd}}));
    EXPECT_EQ(Decode(TextGet(1024)), std::optional<std::u16string>(u"a"));
}

}  // namespace
