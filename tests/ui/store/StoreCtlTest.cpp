// The store's shared controls: price texts, the character filter, the tab
// button and the category bar with their click sound.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/controls/CtlEdit.h"
#include "engine/controls/UiScene.h"
#include "frames/FrApi.h"
#include "frames/FrKey.h"
#include "frames/FrMsg.h"
#include "host/win/HostDisplay.h"
#include "host/win/HostTyping.h"
#include "text/TextApi.h"
#include "ui/store/StoreCtl.h"
#include "ui/store/StoreStates.h"

namespace kvtest {
namespace {

// Runs the store's shared controls inside a UI text scene and checks what they show, send and
// play. An observer hook puts sound ids into s_sounds, and a registered listener puts requested
// kinds into s_kinds, so a test acts on a control first and reads these lists afterwards. Both
// lists are file-wide and outlive a test, which is why SetUp empties them.
std::vector<u32> s_sounds;
std::vector<u32> s_kinds;

u32 KindListener(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == STORE_MSG_GOTO_KIND) {
        s_kinds.push_back(u32(w));
        return 0;
    }
    return FrameDefProc(info, w, l);
}

// Copies the units unchanged up to the zero. A null pointer gives an empty string too, so
// comparing two results cannot tell a missing text from an empty one.
std::u16string Words(const u16* coded) {
    std::u16string s;
    for (; coded && *coded; ++coded) s += char16_t(*coded);
    return s;
}

class StoreCtlTest : public UiTextScene {
protected:
    void SetUp() override {
        UiTextScene::SetUp();
        s_sounds.clear();
        s_kinds.clear();
        StoreSetSoundObserverForTest([](u32 id) { s_sounds.push_back(id); });
    }
    // The observer outlives the fixture object, so it is taken out here, before the scene goes,
    // and cannot record into the next test.
    void TearDown() override {
        StoreSetSoundObserverForTest(nullptr);
        UiTextScene::TearDown();
    }
    // As the window layer delivers typing: each character while a key is held.
    void TypeHeld(const std::u16string& text) {
        // The characters go to the window and not to a frame, so a test must set the focus before
        // it calls this.
        kvtest::TypeText(host::WinId(window), text);
        Frame();
    }
};

TEST_F(StoreCtlTest, PriceTextsByCurrency) {
    char16_t text[kStorePriceUnits];
    StorePriceFormat(2, 12.5f, text);
    EXPECT_EQ(std::u16string(text), u"12,50");
    StorePriceFormat(1, 12.5f, text);
    EXPECT_EQ(std::u16string(text), u"12.50");
    // The currency picks the text around the amount as well as its decimal sign: 34889 for 2,
    // 33142 for 1 and 34891 for 3. A whole amount keeps two decimals, so 2.0 reads 2.00.
    EXPECT_EQ(Words(StorePriceText(2, 12.5f)), Words(TextFormat(34889, {TextStr(7, u"12,50")})));
    EXPECT_EQ(Words(StorePriceText(1, 12.5f)), Words(TextFormat(33142, {TextStr(7, u"12.50")})));
    EXPECT_EQ(Words(StorePriceText(3, 2.0f)), Words(TextFormat(34891, {TextStr(7, u"2.00")})));
}

TEST_F(StoreCtlTest, HugeAndInfiniteAmountsStayInsideTheBuffer) {
    // Eight spare units filled with # stand behind the buffer, so a write past its end changes
    // text[kStorePriceUnits]. The amount 3.0e38 alone needs 39 digits before its comma.
    char16_t text[kStorePriceUnits + 8];
    for (char16_t& c : text) c = u'#';
    StorePriceFormat(0, std::numeric_limits<float>::infinity(), text);
    EXPECT_EQ(std::u16string(text), u"inf");
    StorePriceFormat(2, 3.0e38f, text);
    const std::u16string big(text);
    EXPECT_LT(big.size(), kStorePriceUnits);
    EXPECT_NE(big.find(u','), std::u16string::npos);
    EXPECT_EQ(text[kStorePriceUnits], u'#') << "nothing written past the buffer";
}

TEST_F(StoreCtlTest, PriceRecords) {
    // The prices are indexed by currency, so 4.49 belongs to 2 and 2.99 to 3. The field after them
    // chooses one currency; with 0 there the text carries both of these prices.
    const StorePriceRecord both{{0, 1.0f, 4.49f, 2.99f}, 0, 0, 0};
    const std::u16string two = Words(StorePriceRecordText(both));
    EXPECT_NE(two.find(u"4,49"), std::u16string::npos) << "currency 2 with its comma";
    EXPECT_NE(two.find(u"2.99"), std::u16string::npos);
    const StorePriceRecord plain{{0, 4.95f, 0, 0}, 1, 0, 0};
    EXPECT_EQ(Words(StorePriceRecordText(plain)), Words(StorePriceText(1, 4.95f))) << "no struck price";
    // The field after the currency is the struck price: 9.95 adds a second amount, while 0 leaves
    // just the plain price text.
    const StorePriceRecord struck{{0, 4.95f, 0, 0}, 1, 9.95f, 0};
    const std::u16string both2 = Words(StorePriceRecordText(struck));
    EXPECT_NE(both2.find(u"9.95"), std::u16string::npos);
    EXPECT_NE(both2.find(u"4.95"), std::u16string::npos);
}

TEST_F(StoreCtlTest, TheFilterSwallowsAngleBrackets) {
    const u32 d = Dialog(0, 0, 300, 100);
    const u32 edit = Child(d, CtlEditProc, 0, 10, 10, 200, 30);
    FramePushHandler(edit, StoreCharFilterProc, 0);
    Frame();
    FrameSetFocus(edit);
    TypeHeld(u"a<b>c");
    char16_t text[16] = {};
    CtlEditGetText(edit, 16, text);
    EXPECT_EQ(std::u16string(text), u"abc");
}

TEST_F(StoreCtlTest, PressingATabChecksItRaisesSixAndClicks) {
    const u32 d = Dialog(0, 0, 300, 100);
    const u32 tab = Child(d, StoreTabButtonProc, 0x400, 10, 10, 120, 40, uintptr_t(TextGet(32943)));
    Frame();
    EXPECT_EQ(StoreTabIsChecked(tab), 0u);
    Click(tab);
    Frame();
    EXPECT_EQ(StoreTabIsChecked(tab), 1u);
    // Whole lists are compared, so a second notification or a second click sound from one press
    // would fail here.
    EXPECT_EQ(Codes(tab), (std::vector<u32>{kStoreTabNotifyPressed}));
    EXPECT_EQ(s_sounds, (std::vector<u32>{kStoreClickSound}));
    // The glow pulses while the frames go by and stops when switched off.
    FrameSendMessage(tab, kStoreTabGlow, 1, 0);
    Frames(5);
    FrameSendMessage(tab, kStoreTabGlow, 0, 0);
    Frame();
}

TEST_F(StoreCtlTest, TheCategoryBarChecksOneTabAndAsksForItsKind) {
    const u32 d = Dialog(0, 0, 400, 100);
    const u32 bar = Child(d, StoreCategoriesProc, 0, 0, 0, 400, 64);
    const u32 listener = Child(d, KindListener, 0, 0, 0, 1, 1);
    FrameRegisterNotify(listener, STORE_MSG_GOTO_KIND);
    Frame();
    // The bar's child order is the reverse of the kinds: child 0 asks for kind 1 and child 1 for
    // kind 0.
    const u32 kind1 = FrameGetChild(bar, 0), kind0 = FrameGetChild(bar, 1);
    ASSERT_TRUE(kind1 && kind0);
    FrameSendMessage(kind0, kStoreTabPress, 0, 0);
    EXPECT_EQ(s_kinds, (std::vector<u32>{0}));
    EXPECT_EQ(StoreTabIsChecked(kind0), 1u);
    EXPECT_EQ(StoreTabIsChecked(kind1), 0u);
    // The second press has to check its own tab and also clear the one checked before.
    FrameSendMessage(kind1, kStoreTabPress, 0, 0);
    EXPECT_EQ(s_kinds, (std::vector<u32>{0, 1}));
    EXPECT_EQ(StoreTabIsChecked(kind0), 0u);
    EXPECT_EQ(StoreTabIsChecked(kind1), 1u);
    EXPECT_EQ(s_sounds.size(), 4u) << "each press clicks, in the tab and in the bar";
}

TEST_F(StoreCtlTest, TheSmoothStepSettlesOnItsTarget) {
    float v = 0, velocity = 0;
    // The caller keeps the velocity between steps, so the same variable must be passed each time.
    // The loop covers 200 * 0.016 = 3.2 units of time, long enough to settle within 0.001 of the
    // target.
    for (u32 i = 0; i < 200; ++i) v = StoreSmoothStep(v, 1, &velocity, 0.25f, 0.016f);
    EXPECT_NEAR(v, 1.0f, 1e-3f);
    EXPECT_LE(v, 1.0f + 1e-4f) << "critically damped: no overshoot";
}

}  // namespace
}  // namespace kvtest
