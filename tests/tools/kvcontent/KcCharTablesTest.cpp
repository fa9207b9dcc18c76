// The character and skill tables' rows from tables/*.tsv: what they become, and
// the rows the generator refuses.

#include "kvcontent/KcTables.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace kvcontent;

// Feeds small tab-separated tables to CharTablesMake and checks the macro rows it generates or the
// reason it gives for refusing. Each test gets its own temporary directory, and the generator
// reads whatever tables are in it. A test therefore adds files to build on earlier rows, or
// empties the directory first so that one case cannot affect the next.
class KcCharTablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so the pattern has to be a
        // writable array and not a string literal.
        char pattern[] = "/tmp/kvchartblXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // generator runs. Writing a name again replaces its old content.
    void Write(const std::string& name, const std::string& text) { std::ofstream(fs::path(dir) / name) << text; }
    std::string dir;
};

// The tables pile up in one directory, so each later call also reads the earlier ones again, and
// all of them must stay valid to the end of the test.
TEST_F(KcCharTablesTest, RowsBecomeMacroLines) {
    Write("skills.tsv", "# a comment\n7\t3\t16\t48\t0\t0x10\t1\t3410\t100267\t14790\n");
    Write("sealed-deck.tsv", "3\t0\t7\n3\t1\t3410\n");
    std::map<std::string, std::string> out;
    Failure failure;
    ASSERT_TRUE(CharTablesMake(dir, &out, &failure)) << failure.Describe();
    // Numbers may be written in hex in the source but come out in decimal: 0x10 becomes 16. The
    // newline at the front of the pattern makes sure the row starts a line.
    EXPECT_NE(out["Skills.inc"].find("\nKV_SKILL(7, 3, 16, 48, 0, 16, 1, 3410, 100267, 14790)\n"), std::string::npos);
    EXPECT_NE(out["SealedDeck.inc"].find("\nKV_DECK_SKILL(3, 1, 3410)\n"), std::string::npos);
    Write("keys.tsv", "87\t173\n20\t136\n");
    ASSERT_TRUE(CharTablesMake(dir, &out, &failure)) << failure.Describe();
    EXPECT_NE(out["KeyMap.inc"].find("\nKV_KEY_BIND(87, 173)\nKV_KEY_BIND(20, 136)\n"), std::string::npos);
    // A trailing list becomes its count and the words padded with 0.
    Write("pvp-items.tsv", "4\t14600\t100267\t2\t0\t1\t0\t0\t0x20B00400\t7\n");
    ASSERT_TRUE(CharTablesMake(dir, &out, &failure)) << failure.Describe();
    // Eight fixed columns, then the count 2, then the two words padded to six. 0x20B00400 is
    // 548406272.
    EXPECT_NE(out["ItemPvp.inc"].find("\nKV_PVP_ITEM(4, 14600, 100267, 2, 0, 1, 0, 0, 2, 548406272, 7, 0, 0, 0, 0)\n"),
              std::string::npos);
    // A crafting row: its materials in pairs, padded to four.
    Write("crafting.tsv", "100\t300\t0\t5\t4\n");
    ASSERT_TRUE(CharTablesMake(dir, &out, &failure)) << failure.Describe();
    // The count 2 is in words, not pairs: the single pair 5, 4 is followed by six zeros to fill
    // four pairs.
    EXPECT_NE(out["Items.inc"].find("\nKV_CRAFT(100, 300, 0, 2, 5, 4, 0, 0, 0, 0, 0, 0)\n"), std::string::npos);
    // Outfits, heroes' figures and chapter outposts.
    Write("outfits.tsv", "2\t7\t3\t31\t0\n");
    Write("hero-models.tsv", "3\t14500\t14501\n");
    Write("chapter-outposts.tsv", "1\t0\n");
    // Empties the map so that the tables checked from here on come from the later runs and not
    // from an earlier one.
    out.clear();
    ASSERT_TRUE(CharTablesMake(dir, &out, &failure)) << failure.Describe();
    EXPECT_NE(out["Outfits.inc"].find("\nKV_OUTFIT(2, 7, 3, 31, 0)\n"), std::string::npos);
    EXPECT_NE(out["Heroes.inc"].find("\nKV_HERO_MODEL(3, 14500, 14501)\n"), std::string::npos);
    EXPECT_NE(out["Missions.inc"].find("\nKV_CHAPTER_OUTPOST(1, 0)\n"), std::string::npos);
    EXPECT_EQ(out["Sounds.inc"].find("\nKV_INTERFACE_SOUND("), std::string::npos) << "no row without the file";
    Write("interface-sounds.tsv", "22\t17022\n0\t17000\n");
    ASSERT_TRUE(CharTablesMake(dir, &out, &failure)) << failure.Describe();
    EXPECT_NE(out["Sounds.inc"].find("\nKV_INTERFACE_SOUND(22, 17022)\nKV_INTERFACE_SOUND(0, 17000)\n"),
              std::string::npos);
    // Looking up a missing table gives an empty string, which lacks the word and so fails the
    // check.
    for (const char* name : {"Appearance.inc", "Attributes.inc", "Titles.inc", "Heroes.inc", "Items.inc", "Store.inc",
                             "ItemColors.inc", "Colors.inc", "Outfits.inc", "Sounds.inc"})
        EXPECT_NE(out[name].find("Generated"), std::string::npos) << name << ": a table without rows still exists";
}

// Each case breaks one rule and names part of the message, so a row refused for some other reason
// does not pass. Many sit just past a limit or one column short: pvp-unlocks.tsv has nine fixed
// columns and then four words where 3 or 5 are allowed, and crafting.tsv ends in three words,
// which cannot form pairs.
TEST_F(KcCharTablesTest, RefusedRows) {
    struct Case {
        const char* file;
        // A std::string rather than a literal, because the sealed-deck case builds its rows in a
        // loop.
        std::string text;
        const char* why;
    } cases[] = {
        {"skills.tsv", "3410\t0\t0\t48\t0\t0\t1\t3410\t100267\t0\n", "skill must be"},
        {"skills.tsv", "5\t0\t0\t48\t0\t0\t1\t3410\t100267\n", "expected"},
        {"attributes.tsv", "4\t1\t100267\t100267\n4\t2\t100267\t100267\n", "a second row"},
        {"heroes.tsv", "0\t10\t1\t1\t1\n", "hero must be"},
        {"keys.tsv", "116\t173\n", "key must be"},
        {"outfits.tsv", "6\t1\t0\t29\t0\n", "set must be"},
        {"outfits.tsv", "1\t1\t0\t0\t0\n", "item must be"},
        {"outfits.tsv", "1\t1\t0\t29\t0\n1\t1\t0\t30\t0\n", "a second row"},
        {"hero-models.tsv", "1\t0\t0\n", "model must be"},
        {"chapter-outposts.tsv", "6\t0\n", "chapter must be"},
        {"chapter-outposts.tsv", "1\t877\n", "map must be"},
        {"keys.tsv", "87\t12\n", "action must be"},
        {"interface-sounds.tsv", "23\t17000\n", "sound must be"},
        {"interface-sounds.tsv", "3\t0\n", "file must be"},
        {"interface-sounds.tsv", "3\t17000\n3\t17001\n", "a second row"},
        {"keys.tsv", "87\t173\n87\t172\n", "a second row"},
        {"sealed-deck.tsv", [] {
             std::string s;  // profession 9's second table holds 15
             for (int i = 0; i < 16; ++i) s += "9\t1\t5\n";
             return s;
         }(), "more skills than"},
        {"pvp-unlocks.tsv", "0\t14601\t1\t0\t0\t0\t0\t1\t0\t1\t2\t3\t4\n", "3 or 5 modifier words"},
        {"pvp-unlocks.tsv", "0\t14601\t1\t0\t0\t0\t0\t1\t0\t1\t2\n", "expected"},
        {"pvp-items.tsv", "0\t0\t1\t2\t0\t1\t0\t0\n", "model must be"},
        {"store.tsv", "0\t0\t7\t0\t1\t1\t0\t1\t0\t0\t0\t0\n", "count must be"},
        {"book-pages.tsv", "0\t0\t1\t0\t0\n0\t2\t1\t0\t0\n", "in order"},
        {"books.tsv", "0\t4\t0\t100267\t0\n", "value1 must be"},
        {"hair-runs.tsv", "3\t1\t10\t242\t2\n", "passes the list"},
        {"crafting.tsv", "0\t1\t0\t5\t4\n", "row must be"},
        {"crafting.tsv", "1\t1\t0\t5\t4\t6\n", "in {kind, amount} pairs"},
        {"crafting.tsv", "1\t1\t0\t41\t4\n", "from 0 to 40"},
        {"crafting.tsv", "1\t1\t0\t5\t0\n", "from 1 to 65535"},
        {"crafting.tsv", "1\t1\t0\n", "expected"},
    };
    for (const Case& c : cases) {
        // Clears the tables of the case before, whose bad row would otherwise be refused again and
        // hide this one.
        for (const auto& e : fs::directory_iterator(dir)) fs::remove(e.path());
        Write(c.file, c.text);
        std::map<std::string, std::string> out;
        Failure failure;
        EXPECT_FALSE(CharTablesMake(dir, &out, &failure)) << c.file;
        EXPECT_NE(failure.text.find(c.why), std::string::npos) << c.file << ": " << failure.Describe();
    }
}

// The limits the book viewer relies on, across the book and page tables.
TEST_F(KcCharTablesTest, BooksBeyondTheViewersLimitsAreRefused) {
    // Makes count page rows for one book, numbered from 0 without gaps because pages out of order
    // are refused for a different reason. The last column is the picture, where 0 means none.
    auto pages = [](u32 book, u32 count, u32 file) {
        std::string s;
        for (u32 i = 0; i < count; ++i) s += std::to_string(book) + "\t" + std::to_string(i) + "\t7\t0\t" + std::to_string(file) + "\n";
        return s;
    };
    // The second column of a book row selects its kind: 0 page-turning, 1 cipher, 2 album. Each
    // limit is tried at the last count accepted and one above it: 18 and 19, 9 and 10, 32 and 33.
    struct Case {
        const char* what;
        std::string books, pages;
        const char* why;  // null: accepted
    } cases[] = {
        {"page-turning book of 18", "0\t0\t0\t100267\t0\n", pages(0, 18, 0), nullptr},
        {"page-turning book of 19", "0\t0\t0\t100267\t0\n", pages(0, 19, 0), "at most 18"},
        {"cipher book of 9", "3\t1\t0\t100267\t0\n", pages(3, 9, 5), nullptr},
        {"cipher book of 10", "3\t1\t0\t100267\t0\n", pages(3, 10, 5), "at most 9"},
        {"cipher page without a picture", "3\t1\t0\t100267\t0\n", pages(3, 2, 0), "needs a picture"},
        {"album without pages", "2\t2\t0\t100267\t0\n", "", "an album needs pages"},
        {"album of 32", "2\t2\t0\t100267\t0\n", pages(2, 32, 0), nullptr},
        {"album of 33", "2\t2\t0\t100267\t0\n", pages(2, 33, 0), "at most 32"},
    };
    for (const Case& c : cases) {
        for (const auto& e : fs::directory_iterator(dir)) fs::remove(e.path());
        Write("books.tsv", c.books);
        Write("book-pages.tsv", c.pages);
        std::map<std::string, std::string> out;
        Failure failure;
        // The build must succeed exactly when no reason is given, so one comparison serves both
        // the accepted and the refused cases.
        EXPECT_EQ(CharTablesMake(dir, &out, &failure), c.why == nullptr) << c.what << ": " << failure.Describe();
        // Guarded because find must not be given a null pointer.
        if (c.why) EXPECT_NE(failure.text.find(c.why), std::string::npos) << c.what << ": " << failure.Describe();
    }
}

}  // namespace
