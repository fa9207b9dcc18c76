// The speech bubble's cleaning of chat text: links, paragraph tags and the
// shortening, each scan stopping where the Part's form ends.

#include <gtest/gtest.h>

#include <string>

#include "ui/overhead/AtMonolog.h"

namespace {

// Runs AtMonologClean in place on a copy of each chat line and compares the whole result.
TEST(AtMonologTest, CleaningTable) {
    struct Case {
        const char16_t* in;
        u32 shorten;
        const char16_t* out;
    };
    // A link with nothing before or after its semicolon ends the link scan, so [Bow;c3] stays
    // whole behind [;x]; another tag ends the paragraph scan likewise. Shortening leaves 31
    // characters alone and turns 32 into 28 plus three dots.
    const Case cases[] = {
        {u"see [Sword;a1] and [Shield;b2] here", 0, u"see [Sword] and [Shield] here"},
        {u"[;x1] then [Sword;a1]", 0, u"[;x1] then [Sword;a1]"},
        {u"[Sword;a1] [;x] [Bow;c3]", 0, u"[Sword] [;x] [Bow;c3]"},
        {u"[Sword;]", 0, u"[Sword;]"},
        {u"<p>word<p>", 0, u"word"},
        {u"<b>bold<p>tail", 0, u"<b>bold<p>tail"},
        {u"a<p>b<x>c<p>", 0, u"ab<x>c<p>"},
        {u"trailing [", 0, u"trailing ["},
        {u"trailing <", 0, u"trailing <"},
        {u"abcdefghijklmnopqrstuvwxyz01234", 1, u"abcdefghijklmnopqrstuvwxyz01234"},
        {u"abcdefghijklmnopqrstuvwxyz012345", 1, u"abcdefghijklmnopqrstuvwxyz01..."},
        {u"abcdefghijklmnopqrstuvwxyz012345", 0, u"abcdefghijklmnopqrstuvwxyz012345"},
        {u"", 1, u""},
    };
    for (const Case& c : cases) {
        std::u16string t = c.in;
        AtMonologClean(&t, 0, c.shorten);
        EXPECT_EQ(t, std::u16string(c.out)) << std::string(t.begin(), t.end());
        // Holds for shortening too, as the dots replace more than they add.
        EXPECT_LE(t.size(), std::u16string(c.in).size());
    }
}

}  // namespace
