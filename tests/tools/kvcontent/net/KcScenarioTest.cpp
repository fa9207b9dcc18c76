// The loopback server's scenario files: the accounts file packs each
// character's appearance word and version-6 summary from its own fields, and
// a typo is refused with its line; the message of the day becomes file 10.
#include "base/rtl/ByteLe.h"
#include "loopsrv/LsContent.h"

#include <gtest/gtest.h>

namespace {

std::string Fixture(const char* name) {
    return std::string(KV_TEST_DATA) + "/content/server/" + name;
}

TEST(KcScenario, TheAccountsFileGivesTheCharactersAndTheirSummaries) {
    loopsrv::LoginScenario login;
    std::string error;
    ASSERT_TRUE(loopsrv::AccountsLoad(Fixture("accounts.ini"), &login, &error)) << error;
    EXPECT_EQ(login.account, u"tester@example.invalid");
    EXPECT_EQ(login.password, u"test-only");
    EXPECT_EQ(login.agreement, std::optional<u32>(17)) << "the accepted agreement version";
    EXPECT_TRUE(login.matrixCells.empty());
    ASSERT_EQ(login.characters.size(), 2u);
    struct Expect {
        std::u16string name;
        u32 profession, sex, chapter, mapId, items;
    } expect[] = {{u"Test One", 1, 0, 1, 0, 0}, {u"Test Two", 2, 1, 1, 0, 1}};
    for (size_t i = 0; i < 2; ++i) {
        const auto& ch = login.characters[i];
        const auto& e = expect[i];
        EXPECT_EQ(ch.name, e.name);
        // The summary block, read as its layout says.
        const std::vector<u8>& b = ch.appearance;
        ASSERT_EQ(b.size(), 37u + 5u * e.items);
        EXPECT_EQ(LeGet16(b.data()), 6u);
        EXPECT_EQ(LeGet16(b.data() + 2), e.mapId);
        const u32 look = LeGet32(b.data() + 8);
        EXPECT_EQ(look >> 20 & 0xF, e.profession);
        EXPECT_EQ(look & 1, e.sex);
        EXPECT_EQ(LeGet32(b.data() + 28) & 0xF, e.chapter);
        EXPECT_EQ(b[32], e.items);
    }
    // Body scale 8 is stored as 0; 0 as 1000 (-8); 15 as 0111.
    for (auto [choice, bits] : {std::pair{8u, 0u}, {0u, 8u}, {15u, 7u}}) {
        loopsrv::Appearance a;
        a.bodyScale = choice;
        EXPECT_EQ(loopsrv::AppearancePack(a) >> 1 & 0xF, bits) << choice;
    }
}

TEST(KcScenario, TheMatrixCardCellsAreThreeWords) {
    loopsrv::LoginScenario login;
    std::string error;
    ASSERT_TRUE(loopsrv::AccountsParse("accounts.ini", "[Account]\nEmail=a@example.invalid\nPassword=x\nMatrixCard=1, 2,300\n",
                                       &login, &error))
        << error;
    EXPECT_EQ(login.matrixCells, (std::vector<u8>{1, 0, 0, 0, 2, 0, 0, 0, 44, 1, 0, 0}));
    EXPECT_FALSE(login.agreement) << "no agreement version unless given";
}

TEST(KcScenario, AScenarioFileWithATypoIsRefusedWithItsLine) {
    struct Case {
        const char* what;
        std::string text, where;
    } cases[] = {
        {"an unknown key", "[Account]\nEmail=a@example.invalid\nPasword=x\n", "accounts.ini:3:"},
        {"an unknown section", "[Account]\nEmail=a@example.invalid\nPassword=x\n[Charakter]\n", "accounts.ini:4:"},
        {"a profession past 10", "[Account]\nEmail=a@example.invalid\nPassword=x\n[Character]\nName=A\nProfession=11\n",
         "accounts.ini:6:"},
        {"a short key", "[Account]\nEmail=a@example.invalid\nPassword=x\nAccess1=0102\n", "accounts.ini:4:"},
        {"two matrix cells", "[Account]\nEmail=a@example.invalid\nPassword=x\nMatrixCard=1,2\n", "accounts.ini:4:"},
        {"six items", "[Account]\nEmail=a@example.invalid\nPassword=x\n[Character]\nName=A\n"
                      "Items=1:0:0,2:0:0,3:0:0,4:0:0,5:0:0,6:0:0\n",
         "accounts.ini:6:"},
    };
    for (const Case& c : cases) {
        loopsrv::LoginScenario login;
        std::string error;
        EXPECT_FALSE(loopsrv::AccountsParse("accounts.ini", c.text, &login, &error)) << c.what;
        EXPECT_EQ(error.rfind(c.where, 0), 0u) << c.what << ": " << error;
    }
}

TEST(KcScenario, TheMessageOfTheDayBecomesProfileTextForFileTen) {
    std::vector<u8> file10;
    std::string error;
    ASSERT_TRUE(loopsrv::MotdLoad(Fixture("motd.ini"), &file10, &error)) << error;
    ASSERT_GE(file10.size(), 4u);
    EXPECT_EQ(file10[0], 0xFF);
    EXPECT_EQ(file10[1], 0xFE);
    EXPECT_EQ(file10[2], '[');
    EXPECT_EQ(file10[3], 0);
}

}  // namespace
