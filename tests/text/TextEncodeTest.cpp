// Coded strings: value words, the encoder's output and the grammar checks.

#include "text/TextApi.h"

#include "TextKit.h"

#include <gtest/gtest.h>

using textkit::Words;

namespace {

// Checks the 16-bit words of coded strings in both directions: what the encoder writes for values,
// ids and parameters, and what TextCheck accepts. Words from 0x100 up carry values, and the small
// ones give structure: 0 ends the string, 1 ends a parameter or literal, 2 separates parts and 3
// opens a literal. Tests that encode use the fixture for a fresh text state, while those on plain
// values and the grammar need none.
class TextEncode : public textkit::TextWorld {};

std::vector<u16> Value(u32 v) {
    TArray<u16> out;
    TextWriteValue(&out, v);
    return {out.begin(), out.end()};
}

bool Valid(std::vector<u16> w) {
    return TextCheck(w.data(), w.data() + w.size(), false);
}

}  // namespace

// One word holds a digit up to 0x7EFF plus 0x100, so 32511 becomes 0x7FFF and 32512 is the first
// value with two digits, 1 and 0. 40000 is 1 * 32512 + 7488, written as 0x8101 and 0x1D40 + 0x100.
TEST(TextValue, ShortestFormAndLeadingZeroDigits) {
    struct Case {
        u32 value;
        std::vector<u16> words;
    } cases[] = {
        {1635, {0x0763}},
        {32511, {0x7FFF}},
        {32512, {0x8101, 0x0100}},
        {40000, {0x8101, 0x1E40}},
        {100267, {0x8103, 0x0BAB}},
        {4294967295u, {0x8104, 0x8908, 0x08FF}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Value(c.value), c.words) << c.value;
        const u16* p = c.words.data();
        EXPECT_EQ(TextReadValue(&p), c.value);
        EXPECT_EQ(p, c.words.data() + c.words.size());
    }
    // The reader accepts a leading zero digit, 0 * 0x7F00 + 5, which the writer does not produce.
    const u16 padded[] = {0x8100, 0x0105};
    const u16* p = padded;
    EXPECT_EQ(TextReadValue(&p), 5u);
}

TEST_F(TextEncode, TextParametersAreEscapedAndPartsJoinedWithTheSeparator) {
    EXPECT_EQ(Words(TextFormat(1, {TextStr(7, u"A[b]")})),
              (std::vector<u16>{0x0101, 0x0107, 0x41, 0x5C, 0x5B, 0x62, 0x5C, 0x5D, 0x0001, 0x0000}));
    EXPECT_EQ(Words(TextFormat(1, {TextNum(1, 7)})), (std::vector<u16>{0x0101, 0x0101, 0x0107, 0}));
    EXPECT_EQ(Words(TextAppend(TextGet(1), 2)), (std::vector<u16>{0x0101, 0x0002, 0x0102, 0x0000}));
    // Inside a parameter the nested string ends with 1 where it had its own 0, since a 0 would end
    // the whole string.
    EXPECT_EQ(Words(TextConcat(TextGet(1), TextFormat(2, {TextCoded(10, TextGet(3))}))),
              (std::vector<u16>{0x0101, 2, 0x0102, 0x010A, 0x0103, 1, 0}));
}

TEST_F(TextEncode, UnitsBelowTenAreLeftOutOfTextParameters) {
    kvtest::LogCapture log;
    // The tab is 9 and the last unit is 1, which would close the parameter early if it were
    // copied. Both are dropped with a single log line.
    const u16* coded = TextFormat(1, {TextStr(7, u"a\tb\x01")});
    EXPECT_EQ(Words(coded), (std::vector<u16>{0x0101, 0x0107, u'a', u'b', 1, 0}));
    EXPECT_EQ(log.Count("control characters left out"), 1u);
    EXPECT_EQ(TextIsCodedString(TextChars(coded)), 1u);
}

TEST(TextCheck, TheGrammar) {
    struct Case {
        std::vector<u16> words;
        bool valid;
        const char* what;
    } cases[] = {
        {{0x0101, 0}, true, "an id"},
        {{0x0101, 0x8100, 0x0105, 0x0107, 'x', 1, 0x010A, 3, 'y', 1, 1, 2, 0x0102, 3, 'z', 1, 0}, true, "key, params, parts"},
        {{2, 0x0102, 0}, true, "a leading separator"},
        {{3, 1, 0}, true, "an empty literal"},
        {{0x0101, 0, 0x0102, 0}, false, "a 0 before the end"},
        {{0x0101, 0x010A, 0x0102, 0}, false, "a nested string ended by 0"},
        {{0x0101, 0x0107, 9, 1, 0}, false, "a unit below 10 in a text parameter"},
        {{3, 'a', 5, 1, 0}, false, "a unit below 10 in a literal"},
        {{0x0101, 1}, false, "ended by 1"},
        {{0x0101, 0x0110, 0}, false, "no parameter tag"},
        {{2, 3, 'a', 1, 0}, false, "a separator before a literal"},
        {{0}, false, "no part"},
        {{0x0101, 0x0107, 'x'}, false, "cut short"},
    };
    for (const Case& c : cases) EXPECT_EQ(Valid(c.words), c.valid) << c.what;

    // Only strings that start with a value word are coded strings.
    EXPECT_EQ(TextIsCodedString(u"\u0101"), 1u);
    // The same words pass TextCheck above as a leading separator.
    EXPECT_EQ(TextIsCodedString(u"\u0002\u0101"), 0u);
    EXPECT_EQ(TextIsCodedString(u"plain text"), 0u);
}

TEST_F(TextEncode, AnEncipheredIdIsLoggedAndWrittenAsZero) {
    // One bit for each id, 32 to a word, so id 5 is bit 5 of word 0.
    static u32 bits[kTextIdCount / 32 + 1] = {};
    bits[0] = 1u << 5;
    TextSetEncryptedIds(kTextIdCount, bits);
    kvtest::LogCapture log;
    // 0x0100 is the value 0: the id is replaced, and the string stays well formed.
    EXPECT_EQ(Words(TextGet(5)), (std::vector<u16>{0x0100, 0}));
    EXPECT_EQ(Words(TextGet(6)), (std::vector<u16>{0x0106, 0}));
    EXPECT_EQ(log.Count("Encoding encrypted string (5)"), 1u);
    // A coded id copies its words: servers' ids are not checked.
    const u16 id[] = {0x0105, 0};
    EXPECT_EQ(Words(TextFormatCoded(id, {})), (std::vector<u16>{0x0105, 0}));
    // Takes the bits away again, so that id 5 encodes normally afterwards.
    TextSetEncryptedIds(kTextIdCount, nullptr);
}
