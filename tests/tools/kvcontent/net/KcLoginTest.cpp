// A login against the loopback server fed by the fixture accounts file: the
// client gets the file's characters, and each summary the server packed reads
// back as the file says.
#include "base/rtl/ByteLe.h"
#include "loopsrv/LsContent.h"
#include "net/GcApiWorld.h"

namespace {

using namespace kvtest;

class KcLoginTest : public GcApiTest {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(loopsrv::AccountsLoad(std::string(KV_TEST_DATA) + "/content/server/accounts.ini", &config.login,
                                          &error))
            << error;
        GcApiTest::SetUp();
    }
};

TEST_F(KcLoginTest, TheAccountsFileGivesTheCharacterListWithItsSummaries) {
    GcLogin(u"tester@example.invalid", u"test-only", nullptr, u"", 0);
    ASSERT_TRUE(WaitPosted(kGcEventLogin));
    EXPECT_EQ(Posted(kGcEventLogin)->Word(kGcLoginResult), 0u);
    ASSERT_EQ(GcGetCharacterCount(), 2u);
    struct Expect {
        std::u16string name;
        u32 profession, sex, items;
    } expect[] = {{u"Test One", 1, 0, 0}, {u"Test Two", 2, 1, 1}};
    for (u32 i = 0; i < 2; ++i) {
        u8 c[kGcCharacterBytes];
        ASSERT_EQ(GcGetCharacterInfo(i, c), 1u);
        std::u16string name;
        for (u32 k = 0; k < kGcNameUnits && LeGet16(c + 24 + 2 * k); ++k) name += char16_t(LeGet16(c + 24 + 2 * k));
        EXPECT_EQ(name, expect[i].name);
        // The summary as stored: version 6, the appearance word's profession
        // and sex, chapter 1, the item count.
        const u32 size = LeGet32(c + 4);
        const u8* summary = c + 64;
        ASSERT_EQ(size, 37u + 5u * expect[i].items);
        EXPECT_EQ(LeGet16(summary), 6u);
        const u32 look = LeGet32(summary + 8);
        EXPECT_EQ(look >> 20 & 0xF, expect[i].profession);
        EXPECT_EQ(look & 1, expect[i].sex);
        EXPECT_EQ(LeGet32(summary + 28) & 0xF, 1u);
        EXPECT_EQ(summary[32], expect[i].items);
    }
}

}  // namespace
