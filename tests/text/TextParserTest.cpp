// The buffer ring, placeholders and numbers, the walks over nested strings and
// the binding of deferred numbers.

#include "text/TextParser.h"

#include "TextKit.h"
#include "text/TextApi.h"

#include <gtest/gtest.h>

using textkit::Words;

namespace {

// Checks coded strings, u16 arrays that end in 0 and hold text ids, keys and numbers with 0x100
// added. The tests build such strings with the text API, then either compare the raw words or run
// them through the parser, which expands placeholders, replaces ids and binds numbers to names.
// Strings made by the API sit in shared ring buffers, so the tests compare them before resetting
// those buffers.
class TextParser : public textkit::TextWorld {};

// Takes a whole coded string and passes coded + 1, because the parser wants the parameters that
// follow the id word. The result is built from the full length of out, so a terminator written
// into it would fail the comparison.
std::u16string Format(const char16_t* record, const u16* coded) {
    TArray<u16> out;
    const u16* after = TextParserFormat(record, coded + 1, &out);
    EXPECT_EQ(*after, 0) << "the occurrence's parameters are skipped";
    return std::u16string(out.begin(), out.end());
}

// Returns null for even values, which drives the empty-text branch of the binding.
const u16* ResolveOdd(u32 value) {
    return value % 2 ? TextGet(value) : nullptr;
}

}  // namespace

TEST_F(TextParser, RingBuffersKeepTheirWordsThroughTheFrame) {
    const u16* first = TextGet(1);
    std::vector<const u16*> more;
    for (u32 i = 0; i < 40; ++i) more.push_back(TextFormat(2, {TextNum(1, i)}));
    EXPECT_EQ(Words(first), (std::vector<u16>{0x0101, 0}));
    for (u32 i = 0; i < 40; ++i) EXPECT_EQ(Words(more[i]), (std::vector<u16>{0x0102, 0x0101, u16(0x100 + i), 0}));
    TextResetBuffers();
    EXPECT_EQ(Words(TextGet(7)), (std::vector<u16>{0x0107, 0}));

    const u16 empty[] = {0};
    // The joining word 2 is written even when the left side is empty, so the result starts with 2
    // rather than an id and does not count as a coded string.
    const u16* appended = TextAppend(empty, 7);
    EXPECT_EQ(Words(appended), (std::vector<u16>{2, 0x0107, 0}));
    EXPECT_EQ(TextIsCodedString(TextChars(appended)), 0u);

    TextBuffer own;
    TextBufferSet(&own, 4);
    TextBufferAppendFormat(&own, 5, {TextNum(1, 1)});
    EXPECT_EQ(Words(own.Ptr()), (std::vector<u16>{0x0104, 2, 0x0105, 0x0101, 0x0101, 0}));
}

TEST_F(TextParser, PlaceholdersAndNumbers) {
    struct Case {
        const char16_t* record;
        const u16* coded;
        std::u16string out;
    } cases[] = {
        {u"%num1%%%", TextFormat(1, {TextNum(1, 5)}), u"5[plur]%"},
        {u"%num1%", TextFormat(1, {TextNum(1, 0)}), u"0[plur]"},
        {u"%num1%", TextFormat(1, {TextNum(1, 1)}), u"1[sing]"},
        {u"%num1%", TextFormat(1, {TextNum(1, 1000)}), u"1[sep]000[plur]"},
        {u"%num1%", TextFormat(1, {TextNum(1, 1234567)}), u"1[sep]234[sep]567[plur]"},
        {u"<%NUM2%>", TextFormat(1, {TextNum(1, 3), TextNum(2, 4)}), u"<4[plur]>"},
        {u"a%str2%b", TextFormat(1, {TextStr(7, u"x")}), u"ab"},
        {u"%str1%", TextFormat(1, {TextStr(7, u"[n]")}), u"\\[n\\]"},
        {u"(%str3%)", TextFormat(1, {TextStr(7, u"x"), TextCoded(11, TextAppend(TextGet(2), 3))}), u"()"},
        {u"%num10%x", TextFormat(1, {TextNum(1, 9)}), u"x"},
        {u"%num13%", TextFormat(1, {TextNum(13, 9)}), u""},
        {u"tail %num1", TextFormat(1, {TextNum(1, 2)}), u"tail "},
    };
    // The cases cover zero taking the plural mark, upper-case names, escaped brackets, and missing
    // or unclosed placeholders that yield nothing. Format also checks that nested parameters are
    // stepped over.
    for (const Case& c : cases)
        EXPECT_EQ(Format(c.record, c.coded), c.out)
            << std::string(c.record, c.record + std::char_traits<char16_t>::length(c.record));
}

TEST_F(TextParser, AnIdWaitsForItsNestedString) {
    // X = 10 with %str1% the nested string of Y = 20.
    const u16* coded = TextFormat(10, {TextCoded(10, TextGet(20)), TextNum(1, 3)});
    std::vector<u32> ids;
    TextParserCollect(coded, &ids);
    EXPECT_EQ(ids, std::vector<u32>{20});

    TArray<u16> once;
    std::vector<u32> ready;
    // X still holds Y as a nested string, so its record is not applied: the words come out
    // unchanged and no id is reported ready.
    TextParserSubstitute(coded, 10, u"early", &once, &ready);
    EXPECT_TRUE(ready.empty());
    EXPECT_EQ(std::vector<u16>(once.begin(), once.end()), Words(coded)) << "X stays while Y is inside";

    TArray<u16> twice;
    TextParserSubstitute(coded, 20, u"pear", &twice, &ready);
    EXPECT_EQ(ready, std::vector<u32>{10});
    TArray<u16> done;
    ready.clear();
    // With Y now literal text, X expands fully. The leading word 3 opens literal text and 1 closes
    // it; the '3' after it is the digit of the number.
    TextParserSubstitute(twice.Ptr(), 10, u"%num1% %str1%", &done, &ready);
    EXPECT_EQ(Words(done.Ptr()), (std::vector<u16>{3, '3', '[', 'p', 'l', 'u', 'r', ']', ' ', 'p', 'e', 'a', 'r', 1, 0}));
    EXPECT_TRUE(ready.empty());
}

TEST_F(TextParser, BindingTurnsNumbersIntoNamesOrEmptyText) {
    const u16* coded = TextFormat(1, {TextNum(13, 3), TextNum(14, 4), TextNum(1, 4)});
    // Key 13 holds 3, which resolves and becomes a nested string under 0x010A, closed by 1. Key 14
    // holds 4, which resolves to null and becomes empty literal text, 0x0108 then 1. Key 1 lies
    // outside the bound range and keeps its number.
    const u16* bound = TextBindParameter(coded, 13, 15, ResolveOdd);
    EXPECT_EQ(Words(bound), (std::vector<u16>{0x0101, 0x010A, 0x0103, 1, 0x0108, 1, 0x0101, 0x0104, 0}));
    EXPECT_EQ(TextParserFindKey(bound, 1), 0u);
}
