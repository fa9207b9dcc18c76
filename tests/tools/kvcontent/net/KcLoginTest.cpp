// A login against the loopback server fed by the fixture accounts file: the
// client gets the file's characters, and each summary the server packed reads
// back as the file says.
#include "base/rtl/ByteLe.h"
#include "client/MsCliSummary.h"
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
        // The summary as the client's reader sees it: the appearance word's
        // profession and sex, chapter 1, map 0, the item count.
        MsCliSummary summary{};
        u32 flag = 1;
        ASSERT_EQ(MsCliReadCharacterSummary(LeGet32(c + 4), c + 64, &summary, &flag), 1u) << i;
        EXPECT_EQ(flag, 0u);
        EXPECT_EQ(summary.words[0] >> 20 & 0xF, expect[i].profession);
        EXPECT_EQ(summary.words[0] & 1, expect[i].sex);
        EXPECT_EQ(summary.words[1], 1u);
        EXPECT_EQ(summary.words[23], 0u);
        EXPECT_EQ(summary.words[6], expect[i].items);
    }
}

}  // namespace
