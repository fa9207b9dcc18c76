// The chat filter: folding, the trie builder and masking at each strength.

#include "const/ConstFilterChat.h"
#include "const/ConstFilterTrie.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The filter works on the bytes in edges through a plain pointer, so the fixture keeps the vector
// alive during a test, and TearDown withdraws the pointer before the vector is destroyed.
class FilterTest : public ::testing::Test {
protected:
    void Use(std::vector<ConstFilterWord> words) {
        std::string reason;
        u32 root = 0;
        ASSERT_TRUE(ConstFilterBuildTrie(words, &edges, &root, &reason)) << reason;
        // The size is passed in edges, not bytes, hence the division.
        ConstFilterChatSetTrieForTest(edges.data(), u32(edges.size() / kConstFilterEdgeBytes), root);
    }
    void TearDown() override { ConstFilterChatSetTrieForTest(nullptr, 0, 0); }
    // The filter gets only a pointer and overwrites characters in place, so it works on this
    // by-value copy, relies on the terminating zero and cannot change the length.
    static std::u16string Run(std::u16string text, u32 strength) {
        ConstFilterChat(text.data(), strength);
        return text;
    }
    std::vector<u8> edges;
};

// The three numbers of a word are its actions at strengths 1, 2 and 3. Strengths 0 and 4 mask
// nothing. Matching uses folded characters, but the mask replaces the original ones one for one.
TEST_F(FilterTest, MasksListedWordsAtEachStrength) {
    // "abc": anywhere at 1, whole word at 2, no space at 3. "kana" in hiragana: anywhere.
    Use({{u"abc", {2, 4, 1}}, {u"\u304b\u306a", {2, 2, 2}}});
    struct Case {
        const char16_t* text;
        u32 strength;
        const char16_t* want;
    } cases[] = {
        {u"abc", 0, u"abc"},
        {u"abc", 4, u"abc"},
        {u"say abc now", 1, u"say --- now"},
        {u"ABC", 1, u"---"},
        {u"\uff21\uff42\uff43!", 1, u"---!"},           // full width
        {u"\u30ab\u30ca", 1, u"--"},                    // katakana
        {u"\uff76\uff85", 1, u"--"},                    // half-width katakana
        {u"xabcx", 1, u"x---x"},                        // inside a longer word, action 2
        {u"xabcx", 2, u"xabcx"},                        // inside a longer word, action 4
        {u"abcx", 2, u"abcx"},
        {u"xabc", 2, u"xabc"},
        {u"oh abc.", 2, u"oh ---."},                    // punctuation ends a word
        {u"a b c", 1, u"- - -"},                        // spaces stay spaces
        {u"a_b.c", 1, u"-_-.-"},
        {u"a b c", 3, u"a b c"},                        // action 1 refuses a span with a space
        {u"abc", 3, u"---"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run(c.text, c.strength), c.want) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text))
                                                   << " at " << c.strength;
}

// Action 3 asks for a word start, so the "ab" inside "xab" stays and the separate one is masked.
// In "abcx" the walk goes on past "ab" towards "abcd" and fails at x.
TEST_F(FilterTest, WordStartAndLongestMatch) {
    Use({{u"ab", {3, 3, 3}}, {u"abcd", {2, 2, 2}}});
    EXPECT_EQ(Run(u"xab ab", 1), u"xab --");
    EXPECT_EQ(Run(u"abcd", 1), u"----");
    EXPECT_EQ(Run(u"abcx", 1), u"--cx");  // the shorter match stands when the longer one fails
}

// Of the 18 matched characters 16 can be masked, so 18 - 16 = 2 stay readable at the front. The
// masked part is also exactly the shorter word.
TEST_F(FilterTest, SeventeenRecordsDropTheOldest) {
    const std::u16string fits = std::u16string(15, u'a') + u"b";   // 16 characters
    const std::u16string tooLong = std::u16string(17, u'a') + u"b";  // 18 characters
    Use({{fits, {2, 2, 2}}, {tooLong, {2, 2, 2}}});
    EXPECT_EQ(Run(fits, 1), std::u16string(16, u'-'));
    EXPECT_EQ(Run(tooLong, 1), std::u16string(2, u'a') + std::u16string(16, u'-'));  // only the later 16
}

// The word lies at 4990 to 4992, near the end, so a filter that handled only a first part of the
// text would miss it.
TEST_F(FilterTest, LongTextsKeepTheirLength) {
    Use({{u"abc", {2, 2, 2}}});
    std::u16string text(5000, u'x');
    text.replace(4990, 3, u"abc");
    std::u16string want = text;
    want.replace(4990, 3, u"---");
    EXPECT_EQ(Run(text, 1), want);
}

TEST(FilterTrie, BuilderRefusesBadLists) {
    std::vector<u8> edges;
    u32 root = 0;
    std::string reason;
    // In order: an empty word, a word with a space, two words that are equal once folded, and an
    // action of 5, above the highest one in use, 4.
    const std::vector<std::vector<ConstFilterWord>> bad = {
        {{u"", {1, 1, 1}}},
        {{u"a b", {1, 1, 1}}},
        {{u"ab", {1, 1, 1}}, {u"AB", {2, 2, 2}}},
        {{u"ab", {5, 1, 1}}},
    };
    for (const auto& words : bad) EXPECT_FALSE(ConstFilterBuildTrie(words, &edges, &root, &reason));
}

TEST(FilterTrie, RootFirstAndRunsSorted) {
    std::vector<u8> edges;
    u32 root = 0;
    std::string reason;
    ASSERT_TRUE(ConstFilterBuildTrie({{u"zb", {1, 2, 3}}, {u"za", {0, 0, 4}}, {u"c", {2, 0, 0}}}, &edges, &root, &reason));
    // Five letters need only four edges because "zb" and "za" share their z. The words are given
    // unsorted, yet each run comes out in ascending order.
    ASSERT_EQ(edges.size(), 4u * kConstFilterEdgeBytes);
    EXPECT_EQ(root, 2u);
    // An edge takes ten bytes: the letter in two, two numbers of two bytes, the three actions and
    // a zero. For z both numbers are 2, as its run starts at edge 2 and has two edges. The root's
    // run is edges 0 and 1, so the root value of 2 is its length, not its start.
    const std::vector<u8> want = {
        'c', 0, 0, 0, 0, 0, 2, 0, 0, 0,  // leaf
        'z', 0, 2, 0, 2, 0, 0, 0, 0, 0,  // to the run at edge 2
        'a', 0, 0, 0, 0, 0, 0, 0, 4, 0,
        'b', 0, 0, 0, 0, 0, 1, 2, 3, 0,
    };
    EXPECT_EQ(edges, want);
}

// Full-width katakana lies 0x60 above hiragana (0x30F6 becomes 0x3096). The half-width block has
// another order, 0xFF66 going to 0x3092 but 0xFF67 to 0x3041, so no single offset would do.
TEST(FilterTrie, HalfWidthKatakanaFoldsToHiragana) {
    struct Case {
        char16_t in, want;
    } cases[] = {{0xFF66, 0x3092}, {0xFF67, 0x3041}, {0xFF6F, 0x3063}, {0xFF70, 0x30FC}, {0xFF71, 0x3042},
                 {0xFF82, 0x3064}, {0xFF9D, 0x3093}, {0xFF9E, 0x3099}, {0xFF9F, 0x309A}, {0x30F6, 0x3096},
                 {0xFF5E, u' '},   {0x00BF, u' '},   {0x00C0, 0x00C0}, {u'Q', u'q'},   {u'7', u'7'}};
    for (const Case& c : cases) EXPECT_EQ(ConstFilterFold(c.in), c.want) << std::hex << unsigned(c.in);
}

}  // namespace

namespace {

// No test trie is set, so the built list applies. The capital Z is folded, and the plural stays
// because the s continues the word.
TEST(FilterBuiltIn, TheShippedListMasksItsWords) {
    std::u16string t = u"a Zorkmid or two, zorkmids";
    ConstFilterChat(t.data(), 1);
    EXPECT_EQ(t, u"a ------- or two, zorkmids");
}

}  // namespace
