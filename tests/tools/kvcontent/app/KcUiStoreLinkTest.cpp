// The store as a player reaches it from the screens: character select's
// purchase panel, shown when the server's purchase-offer reply arrives, asks
// before it opens the product's store page.
#include "KcUiKit.h"

#include "engine/controls/DlgMsg.h"
#include "platform/system/OsUrl.h"
#include "ui/UiRoot.h"

namespace kcui {
namespace {

std::vector<std::string> s_opened;

// The program's own services, but the browser only notes the addresses it
// is handed.
class KcUiStoreLinkTest : public KcUiWorldActTest {
protected:
    void SetUp() override {
        s_opened.clear();
        UiRootServices services = UiRootRealServices();
        services.OpenAddress = [](const char* address) { return s_opened.push_back(address), 1u; };
        UiRootSetHooksForTest(&services);
        KcUiWorldActTest::SetUp();
    }
    void TearDown() override {
        KcUiWorldActTest::TearDown();
        UiRootSetHooksForTest(nullptr);
    }
    static std::string StorePage() {
        char url[512] = {};
        OsUrlBuild(48, sizeof url, url);
        return url;
    }
    static u32 Question() { return FrameGetChild(UiRootGet(), kUiRootUrlBox); }
};

TEST_F(KcUiStoreLinkTest, ThePurchasePanelAsksThenOpensTheStorePage) {
    LogInToCharacterSelect();
    if (HasFatalFailure()) return;
    const u32 select = FrameGetChild(pregame, kUiPregameCharSelect);
    ASSERT_NE(select, 0u);
    u32 panel = 0;
    ASSERT_TRUE(WaitFor([&] {
        panel = FrameGetChild(select, kUiChSelectPurchase);
        return panel && FrameIsVisible(panel);
    })) << "the server's purchase offer shows its panel\n"
        << Transcript();
    EXPECT_TRUE(Received(0x35)) << "character select asked for the offer";
    Steps(4);
    Click(panel);
    ASSERT_TRUE(WaitFor([] { return Question() != 0; })) << "a click on the panel asks about the web page";
    EXPECT_TRUE(s_opened.empty()) << "nothing opens before the answer";
    const u32 yes = FrameGetChild(Question(), DLG_MSG_CHILD_BUTTON5);
    ASSERT_NE(yes, 0u);
    Steps(2);
    Click(yes);
    ASSERT_TRUE(WaitFor([] { return !s_opened.empty(); })) << "the answer opens the page";
    ASSERT_FALSE(StorePage().empty());
    EXPECT_EQ(s_opened, std::vector<std::string>{StorePage()}) << "the product's store page";
    EXPECT_EQ(Question(), 0u) << "the question is answered";
}

}  // namespace
}  // namespace kcui
