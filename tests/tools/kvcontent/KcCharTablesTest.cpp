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

class KcCharTablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kvchartblXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }
    void Write(const std::string& name, const std::string& text) { std::ofstream(fs::path(dir) / name) << text; }
    std::string dir;
};

TEST_F(KcCharTablesTest, RowsBecomeMacroLines) {
    Write("skills.tsv", "# a comment\n7\t3\t16\t48\t0\t0x10\t1\t3410\t100267\n");
    Write("sealed-deck.tsv", "3\t0\t7\n3\t1\t3410\n");
    std::map<std::string, std::string> out;
    Failure failure;
    ASSERT_TRUE(CharTablesMake(dir, &out, &failure)) << failure.Describe();
    EXPECT_NE(out["Skills.inc"].find("\nKV_SKILL(7, 3, 16, 48, 0, 16, 1, 3410, 100267)\n"), std::string::npos);
    EXPECT_NE(out["SealedDeck.inc"].find("\nKV_DECK_SKILL(3, 1, 3410)\n"), std::string::npos);
    for (const char* name : {"Appearance.inc", "Attributes.inc", "Titles.inc", "Heroes.inc", "Items.inc"})
        EXPECT_NE(out[name].find("Generated"), std::string::npos) << name << ": a table without rows still exists";
}

TEST_F(KcCharTablesTest, RefusedRows) {
    struct Case {
        const char* file;
        std::string text;
        const char* why;
    } cases[] = {
        {"skills.tsv", "3410\t0\t0\t48\t0\t0\t1\t3410\t100267\n", "skill must be"},
        {"skills.tsv", "5\t0\t0\t48\t0\t0\t1\t3410\n", "expected"},
        {"attributes.tsv", "4\t1\t100267\t100267\n4\t2\t100267\t100267\n", "a second row"},
        {"heroes.tsv", "0\t10\t1\t1\t1\n", "hero must be"},
        {"sealed-deck.tsv", [] {
             std::string s;  // profession 9's second table holds 15
             for (int i = 0; i < 16; ++i) s += "9\t1\t5\n";
             return s;
         }(), "more skills than"},
    };
    for (const Case& c : cases) {
        for (const auto& e : fs::directory_iterator(dir)) fs::remove(e.path());
        Write(c.file, c.text);
        std::map<std::string, std::string> out;
        Failure failure;
        EXPECT_FALSE(CharTablesMake(dir, &out, &failure)) << c.file;
        EXPECT_NE(failure.text.find(c.why), std::string::npos) << c.file << ": " << failure.Describe();
    }
}

}  // namespace
