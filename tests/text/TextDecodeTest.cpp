// Decoding end to end: string files in a temporary archive, the cache and its
// schedule, string records, cancelling, and the grammar fix-ups of the results.

#include "text/TextApi.h"

#include "../KvTestData.h"
#include "../ui/UiContent.h"
#include "TextKit.h"
#include "base/rtl/Str.h"
#include "platform/storage/File.h"
#include "base/rtl/TextFixupRules.h"

#include <gtest/gtest.h>

using namespace textkit;

namespace {

// Runs coded strings through the decoder against string files that the tests write into a
// temporary archive. Records() supplies file 0, PutAll() registers it for six languages and stores
// it, and Decode() steps the cache until the callback delivers the text. An id splits into file
// and record by 1024, so id 1025 is record 1 of file 1. Several tests leave file 1 unwritten at
// first to hold requests open. The tests advance the cache's time with TextStep, in milliseconds.
constexpr u32 kFile = 20000;  // string file 0 of every language; file 1 is kFile + 1

// Base 0 and 16 bits but an odd payload: packed codes of 16 bits (0x61 and
// 0x62, each less 32), not UTF-16 units.
Bytes OddSixteenBitRecord() {
    // Size 9 is the 6 header bytes plus 3 payload bytes, which is one and a half codes of 16 bits.
    Bytes r = Header(9, 0, 16);
    r.insert(r.end(), {0x61, 0x00, 0x62});
    return r;
}

class TextDecode : public TextWorld {
protected:
    // Records of file 0, by string id.
    std::map<u32, Bytes> Records() {
        // A packed record needs a width that fits its largest code. "%num1%" uses only fixed codes
        // below 32 and fits in 5 bits; other letters become c - 0x40 + 32, such as 0x49 for 'i',
        // and need 7.
        return {
            {1, RecordPacked(u"%num1% item[s]", 7, 0x40)},
            {2, RecordPacked(u"%num1%", 5, 0)},
            {3, RecordPlain(u"[nosep]%num1%")},
            {4, RecordPlain(u"%str1%")},
            {5, RecordPacked(u"[an] apple", 7, 0x40)},
            {6, RecordPacked(u"[an] pear", 7, 0x40)},
            {7, RecordPlain(u"[an] [u]water")},
            {8, RecordPlain(u"[le] arbre")},
            {9, RecordPlain(u"\uAC80[\uC744\uB97C]")},
            {10, RecordPlain(u"\uB098\uBB34[\uC744\uB97C]")},
            {11, RecordPlain(u"%num1% apple[\"apples\"]")},
            {12, RecordPlain(u"he[f:\"she\"]")},
            {13, RecordPlain(u"[form0]he[f:\"she\"]")},
            {14, RecordPlain(u"[form1]he[f:\"she\"]")},
            {15, RecordPlain(u"a\rb")},
            {16, RecordPlain(u"a\nb")},
            {17, Header(6, 0, 16)},
            {18, RecordPlain(u"tab\tbed")},
            {19, Encipher(RecordPacked(u"secret %num1%", 7, 0x40), 0x123456789ull)},
            {20, RecordPlain(u"%str1% and %str2%")},
            {21, RecordPlain(u"Y")},
            {22, RecordPlain(u"[der] [f]Katze")},
            {23, RecordPlain(u"[el] [f]casa")},
            {24, RecordPlain(u"[il] [m]studente")},
            {25, RecordPlain(u"[un] [f]amica")},
            {26, RecordPlain(u"[un] [f]pomme")},
            {27, OddSixteenBitRecord()},
            {28, RecordPlain(u"[a [an] b")},
            {29, RecordPlain(u"x [ [the] sword")},
            // The content's short dates.
            {30, RecordPlain(kvtest::ContentStrings({1630})[1630].c_str())},
            {31, RecordPlain(kvtest::ContentStrings({61774})[61774].c_str())},
        };
    }
    void PutAll() {
        // The same records serve each language, so a test picks the grammar by the current
        // language alone. File 1 is registered but not stored: ids 1024 to 2047 are valid, yet
        // stay pending until a test puts that file.
        for (u32 language : {0, 1, 2, 3, 4, 5}) Register(language, kFile, 2);
        Put(kFile, StringFile(Records()));
    }
};

const u16* Num(u32 id, u32 n) {
    return TextFormat(id, {TextNum(1, n)});
}

}  // namespace

TEST_F(TextDecode, TheFileIsRequestedOnceAndRetriedOnItsSchedule) {
    Register(0, kFile, 2);
    Result r;
    TextDecodeStart(Num(1, 3), OnDone, &r);  // attempt at 0 ms: no file yet
    EXPECT_EQ(requests(), std::vector<u32>{kFile});
    TextStep(10);  // the first step of the entry still counts as its first attempt
    Put(kFile, StringFile(Records()));
    TextStep(10);  // 20 ms: no 32 ms mark crossed
    EXPECT_FALSE(r.done);
    TextStep(12);  // 32 ms
    ASSERT_TRUE(r.done);
    EXPECT_EQ(r.text, u"3 items");
    // The retry at 32 ms must not ask for the file again.
    EXPECT_EQ(requests(), std::vector<u32>{kFile});

    // File 1 is missing past 256 ms: from there on every 128 ms.
    Result late;
    TextDecodeStart(Num(1024 + 1, 1), OnDone, &late);
    for (u32 t = 0; t < 320; t += 32) TextStep(32);  // accumulated 320
    Put(kFile + 1, StringFile({{1, RecordPlain(u"late %num1%")}}));
    // Ten steps brought the entry to 320 ms, and the next multiple of 128 is 384. 60 ms stop just
    // short of it, and the 4 ms below reach it.
    TextStep(60);  // 380: no 128 ms mark crossed
    EXPECT_FALSE(late.done);
    TextStep(4);  // 384
    ASSERT_TRUE(late.done);
    EXPECT_EQ(late.text, u"late 1");
    EXPECT_EQ(requests(), (std::vector<u32>{kFile, kFile + 1}));
}

// A string file deleted from the archive while the cache holds it, waiting
// for its data: the cache lets go of it and takes the file that comes next.
TEST_F(TextDecode, AFileDeletedWhileAwaitedIsOpenedAgain) {
    Register(0, kFile, 2);
    Result r;
    TextDecodeStart(Num(1, 3), OnDone, &r);
    HFile w = FileOpenId(kFile, kFileWrite, nullptr);
    ASSERT_NE(w, nullptr);
    FileWrite(w, "", 0);  // there, but without its data yet
    HandleClose(w);
    for (u32 t = 0; t < 4; ++t) TextStep(32);
    EXPECT_FALSE(r.done);
    ASSERT_EQ(ArchiveFileDelete(nullptr, kFile), 1u);
    for (u32 t = 0; t < 4; ++t) TextStep(32);
    EXPECT_FALSE(r.done);
    Put(kFile, StringFile(Records()));
    // A step of 128 ms crosses a retry mark each time, whether the entry is on the 32 ms or the
    // 128 ms part of its schedule.
    for (u32 t = 0; t < 8 && !r.done; ++t) TextStep(128);
    ASSERT_TRUE(r.done);
    EXPECT_EQ(r.text, u"3 items");
}

TEST_F(TextDecode, NumbersArticlesParticlesAndForms) {
    PutAll();
    // Some cases come in pairs that differ in one thing. [nosep] turns 2,006 into 2006, and a
    // "[sep]" passed as a text parameter stays text because its brackets are escaped. [form0] and
    // [form1] in a record win over the form set for the character. In language 1 the particle
    // follows the last syllable: U+AC80 ends in a consonant, (0xAC80 - 0xAC00) % 28 = 16, and
    // takes U+C744; U+BB34 gives remainder 0 and takes U+B97C. A bracket that is never closed
    // stays as text.
    struct Case {
        u32 language, form;
        // All coded strings are built before the first is decoded, so the pointers from TextGet
        // and TextFormat have to stay valid across later calls.
        const u16* coded;
        std::u16string text;
    } cases[] = {
        {0, 0, Num(1, 1), u"1 item"},
        {0, 0, Num(1, 3), u"3 items"},
        {0, 0, Num(1, 1000), u"1,000 items"},
        {3, 0, Num(1, 1000), u"1.000 items"},
        {0, 0, Num(2, 2006), u"2,006"},
        {0, 0, Num(3, 2006), u"2006"},
        {0, 0, TextFormat(4, {TextStr(7, u"[sep]")}), u"[sep]"},
        {0, 0, TextGet(5), u"an apple"},
        {0, 0, TextGet(6), u"a pear"},
        {0, 0, TextGet(7), u"water"},
        {2, 0, TextGet(8), u"l'arbre"},
        {1, 0, TextGet(9), u"\uAC80\uC744"},
        {1, 0, TextGet(10), u"\uB098\uBB34\uB97C"},
        {1, 0, TextFormat(4, {TextCoded(10, TextGet(9))}), u"\uAC80\uC744"},
        {0, 0, Num(11, 1), u"1 apple"},
        {0, 0, Num(11, 2), u"2 apples"},
        {0, 0, TextGet(12), u"he"},
        {0, 1, TextGet(12), u"she"},
        {0, 1, TextGet(13), u"he"},
        {0, 0, TextGet(14), u"she"},
        {0, 0, TextFormat(20, {TextCoded(10, TextGet(21)), TextCoded(11, Num(2, 5))}), u"Y and 5"},
        {3, 0, TextGet(22), u"die Katze"},
        {5, 0, TextGet(23), u"la casa"},
        {4, 0, TextGet(24), u"lo studente"},
        {4, 0, TextGet(25), u"un'amica"},
        {2, 0, TextGet(26), u"une pomme"},
        {0, 0, TextGet(28), u"[a a b"},
        {0, 0, TextGet(29), u"x [ the sword"},
        {0, 0, TextFormat(4, {TextCoded(10, TextFormat(4, {TextStr(7, u"in")}))}), u"in"},
        // A year is no amount: no digit separator in the content's dates.
        {0, 0, TextFormat(30, {TextNum(2, 21), TextNum(3, 7), TextNum(4, 2079)}), u"7/21/2079"},
        {3, 0, TextFormat(31, {TextNum(2, 21), TextNum(3, 7), TextNum(4, 2079)}), u"21.7.2079"},
    };
    for (const Case& c : cases) {
        // Language and form are settings of the decoder and not part of the coded string, so both
        // are set before each decode.
        TextSetLanguage(c.language);
        TextSetCharacterForm(c.form);
        EXPECT_EQ(Decode(c.coded), c.text) << "language " << c.language << " words " << c.coded[0];
    }
}

TEST_F(TextDecode, RecordsThatShowNoText) {
    PutAll();
    kvtest::LogCapture log;
    // A carriage return is refused although its value 13 is not below 10, while the line feed in
    // the next record, 10, is kept.
    EXPECT_EQ(Decode(TextGet(15)), u"");
    EXPECT_EQ(log.Count("Invalid string:"), 1u);
    EXPECT_EQ(Decode(TextGet(16)), u"a\nb");
    EXPECT_EQ(Decode(TextGet(17)), u"") << "a record of size 6";
    // Drops the entry of record 15, so that the count below sees only the one for the tab.
    log.Clear();
    EXPECT_EQ(Decode(TextGet(18)), u"") << "a unit below 10";
    EXPECT_EQ(log.Count("Invalid string:"), 1u);
    // An id beyond the language's 2 files: the empty text at once, the rest decodes.
    log.Clear();
    // 5000 / 1024 is 4, and the language has only files 0 and 1. The outer string 4 still decodes,
    // with its %str1% replaced by nothing.
    EXPECT_EQ(Decode(TextFormat(4, {TextCoded(10, TextGet(5000))})), u"");
    EXPECT_EQ(log.Count("string 5000 is beyond"), 1u);
}

TEST_F(TextDecode, ASixteenBitRecordOfOddLengthIsReadAsPackedCodes) {
    PutAll();
    // The first 16 bits are code 0x0061, which gives 0x61 - 32 = 'A'. The single byte left over
    // still counts as code 0x62 and gives 'B'.
    EXPECT_EQ(Decode(TextGet(27)), u"AB");
}

TEST_F(TextDecode, AnEncipheredRecordDecodesWithItsKey) {
    PutAll();
    // Id 19 with the key 0x123456789 in value words.
    TArray<u16> coded;
    TextWriteValue(&coded, 19);
    const u64 key = 0x123456789ull;
    const u64 r = 0x7F00;
    // The key follows the id as digits in base 0x7F00, highest first. Each word is its digit plus
    // 0x100, with the top bit set while more digits follow. Here the digits are 4, 20257 and 2185,
    // so the words are 0x8104, 0xD021 and 0x0989.
    coded.Add(u16(0x8000 | (key / (r * r) + 0x100)));
    coded.Add(u16(0x8000 | (key / r % r + 0x100)));
    coded.Add(u16(key % r + 0x100));
    // Parameter tag 1, the number 7 as 0x100 + 7, and the closing 0. The tag has to come after the
    // key, since a value word directly after the id is read as the key.
    coded.Add(0x0101);
    coded.Add(0x0107);
    coded.Add(0);
    EXPECT_EQ(Decode(coded.Ptr()), u"secret 7");
}

TEST_F(TextDecode, AFaultyRecordEndsTheFileAndKeepsWhatCameBefore) {
    Register(0, kFile, 2);
    std::map<u32, Bytes> records;
    for (u32 i = 0; i < 10; ++i) records[i] = RecordPlain(u"r" + std::u16string(1, char16_t(u'0' + i)));
    // The size 8 matches the header and its two payload bytes, so only the width of 17 bits makes
    // this record faulty.
    records[10] = Header(8, 0, 17);
    records[10].insert(records[10].end(), {0, 0});
    Put(kFile + 1, StringFile(records));
    kvtest::LogCapture log;
    // Record 12 is itself well formed, but it lies behind the faulty record 10, where reading
    // stops. The log therefore names string 1024 + 10 = 1034 and not the string asked for.
    EXPECT_EQ(Decode(TextGet(1024 + 12)), std::nullopt);
    EXPECT_EQ(log.Count("Invalid text string file data at language 0 string 1034"), 1u);
    Result r;
    TextDecodeStart(TextGet(1024 + 5), OnDone, &r);
    EXPECT_TRUE(r.done) << "cached: answered inside the start";
    EXPECT_EQ(r.text, u"r5");
}

TEST_F(TextDecode, RecordsTooShortOrWithoutWidthAreFaulty) {
    // Each faulty record gets a language and a file of its own, so the strings cached for one case
    // cannot answer for the next.
    for (u32 language : {0u, 1u, 2u}) Register(language, kFile + 2 * language, 2);
    // Two sizes smaller than the 6 header bytes, then a correct size with a width of 0 bits.
    const Bytes bad[] = {Header(4, 0, 16), Header(0, 0, 16), Header(6, 0, 0)};
    for (u32 i = 0; i < 3; ++i) {
        Put(kFile + 2 * i, StringFile({{0, RecordPlain(u"ok")}, {1, bad[i]}}, 2));
        kvtest::LogCapture log;
        TextSetLanguage(i);
        EXPECT_EQ(Decode(TextGet(1)), std::nullopt) << i;
        EXPECT_EQ(log.Count("Invalid text string file data at language " + std::to_string(i) + " string 1"), 1u) << i;
        // Record 0 stands before the faulty one and stays usable.
        EXPECT_EQ(Decode(TextGet(0)), u"ok") << i;
    }
}

TEST_F(TextDecode, EvictionKeepsStringsUsedWithinAMinute) {
    PutAll();
    EXPECT_EQ(Decode(TextGet(5)), u"an apple");
    TextStep(30000);
    EXPECT_EQ(Decode(TextGet(6)), u"a pear");
    TextStep(40000);  // 5 is 70000 ms old, 6 only 40000
    // Put() keeps a read handle open on each file. The handles are closed before the file is
    // deleted, and the list is cleared because TearDown closes whatever is still in it.
    for (HFile f : held) HandleClose(f);
    held.clear();
    // Without the file an evicted string cannot be loaded again, so only a string still in the
    // cache can be answered.
    ASSERT_EQ(ArchiveFileDelete(nullptr, kFile), 1u);
    Result kept, gone;
    TextDecodeStart(TextGet(6), OnDone, &kept);
    TextDecodeStart(TextGet(5), OnDone, &gone);
    EXPECT_TRUE(kept.done);
    EXPECT_FALSE(gone.done) << "evicted, and its file is gone";
    // The pending request holds a pointer to a local variable and has to go before the test
    // returns.
    TextDecodeCancel(OnDone, &gone);
}

TEST_F(TextDecode, CancelNeedsBothCallbackAndContext) {
    Register(0, kFile, 2);
    Result a, b;
    // Does not store the text, so the check of a.text below also proves that OnDone was the
    // callback that ran.
    auto other = [](void* context, const char16_t*) { static_cast<Result*>(context)->done = true; };
    TextDecodeStart(TextGet(1024 + 1), OnDone, &a);  // file 1 is not there yet
    TextDecodeStart(TextGet(1024 + 2), OnDone, &b);
    // The context matches but the callback does not, so request a has to survive this call. The
    // next one matches in both and removes b.
    TextDecodeCancel(other, &a);
    TextDecodeCancel(OnDone, &b);
    Put(kFile + 1, StringFile({{1, RecordPlain(u"x")}, {2, RecordPlain(u"y")}}));
    for (u32 i = 0; i < 8 && !a.done; ++i) TextStep(32);
    EXPECT_EQ(a.text, u"x");
    EXPECT_FALSE(b.done);
}

TEST_F(TextDecode, ACallbackMayStartAndCancelRequests) {
    PutAll();
    struct Chain {
        Result inner;
        Result victim;
    } chain;
    // Changes the set of requests while the decoder is delivering an answer: it removes one that
    // waits for the same file and adds one that may complete before TextDecodeStart returns.
    auto outer = [](void* context, const char16_t*) {
        Chain* c = static_cast<Chain*>(context);
        TextDecodeCancel(OnDone, &c->victim);
        TextDecodeStart(TextGet(6), OnDone, &c->inner);  // cached: answered inside this call
    };
    TextDecodeStart(TextGet(1024 + 1), outer, &chain);
    TextDecodeStart(TextGet(1024 + 2), OnDone, &chain.victim);
    Put(kFile + 1, StringFile({{1, RecordPlain(u"x")}, {2, RecordPlain(u"y")}}));
    // Brings in file 0, which also holds string 6 that the callback asks for.
    EXPECT_EQ(Decode(TextGet(5)), u"an apple");
    for (u32 i = 0; i < 8 && !chain.inner.done; ++i) TextStep(32);
    EXPECT_EQ(chain.inner.text, u"a pear");
    EXPECT_FALSE(chain.victim.done);
}

TEST(TextFixupTable, HashesAreThoseOfTheNames) {
    const TextFixupRule* rules = TextFixupRuleTable;
    // Equal neighbours are allowed, because one name may have several rules.
    for (u32 i = 1; i < kTextFixupRuleCount; ++i) EXPECT_LE(rules[i - 1].key, rules[i].key);
    const char16_t* names[] = {u"m", u"proper", u"u", u"e", u"\uACFC\uC640", u"einem", u"pn", u"pf", u"den",
                               u"an", u"nosep", u"s", u"_", u"f", u"rbracket", u"\uC740\uB294", u"en", u"un",
                               u"plur", u"a", u"eines", u"el", u"lbracket", u"hi", u"i", u"\uC73C\uB85C\uB85C",
                               u"er", u"sep", u"der", u"f:\"", u"des", u"einen", u"null", u"n", u"sing", u"le",
                               u"p", u"es", u"ein", u"the", u"al", u"pm", u"dem", u"\uC774\uAC00", u"il", u"\"",
                               u"b", u"\uC744\uB97C", u"pl:\"", u"x", u"form0", u"form1"};
    for (const char16_t* name : names) {
        const u32 h = StrHashIW(name);
        bool found = false;
        for (u32 i = 0; i < kTextFixupRuleCount; ++i) found |= rules[i].key == h;
        EXPECT_TRUE(found) << std::string(name, name + std::char_traits<char16_t>::length(name));
    }
    EXPECT_EQ(StrHashIW(u"form0"), 0xDD141C82u);
    EXPECT_EQ(StrHashIW(u"form1"), 0x92DA6168u);
    // Equal keys are adjacent in a sorted table, so counting the changes from one rule to the
    // next, plus one for the first rule, gives the number of distinct keys.
    u32 distinct = 1;
    for (u32 i = 1; i < kTextFixupRuleCount; ++i) distinct += rules[i].key != rules[i - 1].key;
    // Each name was found above, so equal counts mean that the table has no key beyond this list.
    // A rule with a new name needs its name added there.
    EXPECT_EQ(distinct, std::size(names));
}
