// The two language slots: which codes each accepts where, what a choice
// writes and what a preview leaves alone.

#include "UiStartKit.h"

#include "frames/FrApi.h"
#include "frames/FrFont.h"
#include "frames/FrMsg.h"
#include "base/rtl/Path.h"
#include "base/rtl/Str.h"
#include "platform/system/InInstall.h"
#include "platform/system/OsReg.h"
#include "prefs/PrConst.h"
#include "ui/UiLanguage.h"

namespace kvtest {
namespace {

// Read anew at each screen query, so changing it takes effect at once without telling anyone.
u32 s_screen = kUiScreenNone;

// The installation's territory, where the installer keeps it.
void SetTerritory(u32 territory) {
    char16_t path[260];
    StrPrintfW(path, 260, u"Software\\Quenstar\\%s", PathGetProductName());
    HRegKey key = OsRegCreateKey(kRegCurrentUser, path, kRegAccessAll);
    // A failed assertion here leaves only this helper; the calling test runs on and is marked as
    // failed.
    ASSERT_NE(key, nullptr);
    OsRegSetDword(key, u"Territory", territory);
    OsRegCloseKey(key);
    // Reads the value back through the game's own function, which would expose a wrong key path or
    // an old value kept in memory.
    ASSERT_EQ(InGetTerritory(), s32(territory));
}

// Answers the screen query as the game frame would.
u32 ScreenProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgAttach) FrameRegisterNotify(info->frameId, UI_MSG_SCREEN_QUERY);
    // The first message argument is the address of the asker's result, not a value.
    if (info->code == UI_MSG_SCREEN_QUERY) *reinterpret_cast<u32*>(w) = s_screen;
    return FrameDefProc(info, w, l);
}

class UiLanguageTest : public UiStartTest {
protected:
    void SetUp() override {
        UiStartTest::SetUp();
        ASSERT_EQ(Init(), 1u);
        // The frame can only be made once Init has set the UI up. Without it, nobody would answer
        // the screen query.
        FrameCreate(0, 0, 0, ScreenProc, 0, nullptr);
        Screen(kUiScreenCharSelect);
    }
    void TearDown() override {
        // Put back so that a test that chose territory 5 does not restrict the languages of the
        // next one.
        SetTerritory(0);
        UiStartTest::TearDown();
    }
    void Screen(u32 code) {
        s_screen = code;
        ASSERT_EQ(UiGetScreen(), code);
    }
};

TEST_F(UiLanguageTest, SlotsAcceptTheirCodes) {
    // With no screen, only the slot's own rule is left: text takes 0 to 10 except 7, audio takes 0
    // to 5 and 7.
    Screen(kUiScreenNone);
    for (u32 code = 0; code <= 10; ++code) {
        // 99 shows whether a reason was written at all. No code is refused by both slots, so a
        // reason left by the text check cannot pass for one from the audio check.
        u32 reason = 99;
        EXPECT_EQ(UiLanguageIsAllowed(code, kUiLanguageText, &reason), code != 7) << code;
        if (code == 7) {
            EXPECT_EQ(reason, kUiLanguageBadSlot);
        }
        const bool audio = code <= 5 || code == 7;
        EXPECT_EQ(UiLanguageIsAllowed(code, kUiLanguageAudio, &reason), audio) << code;
        if (!audio) {
            EXPECT_EQ(reason, kUiLanguageBadSlot) << code;
        }
    }
}

TEST_F(UiLanguageTest, StoreRefusesSomeCodesWithItsReason) {
    Screen(kUiScreenStore);
    u32 reason = 0;
    EXPECT_FALSE(UiLanguageIsAllowed(6, kUiLanguageText, &reason));
    EXPECT_EQ(reason, kUiLanguageInStore);
    // 11 lies outside the slot's range as well, but in the store the store's reason is the one
    // reported.
    EXPECT_FALSE(UiLanguageIsAllowed(11, kUiLanguageText, &reason));
    EXPECT_EQ(reason, kUiLanguageInStore);
    EXPECT_TRUE(UiLanguageIsAllowed(5, kUiLanguageText, &reason));
    Screen(kUiScreenCharSelect);
    // The same audio code passes when there is no screen, so this refusal comes from the account
    // check and not from the slot.
    EXPECT_FALSE(UiLanguageIsAllowed(7, kUiLanguageAudio, &reason)) << "not for this account";
    EXPECT_EQ(reason, kUiLanguageNotForAccount);
}

TEST_F(UiLanguageTest, LoginScreenOfTerritory5RefusesEveryTextLanguage) {
    Screen(kUiScreenLogin);
    SetTerritory(5);
    // The reason pointer may be null when the caller only wants the answer.
    for (u32 code = 0; code <= 10; ++code) EXPECT_FALSE(UiLanguageIsAllowed(code, kUiLanguageText, nullptr)) << code;
    EXPECT_TRUE(UiLanguageIsAllowed(0, kUiLanguageAudio, nullptr));
    EXPECT_TRUE(UiLanguageIsAllowed(7, kUiLanguageAudio, nullptr));
    // Audio is narrowed as well, but not closed: 0 and 7 pass and 3 does not. Back in territory 0,
    // text language 3 is allowed even on the login screen.
    EXPECT_FALSE(UiLanguageIsAllowed(3, kUiLanguageAudio, nullptr));
    SetTerritory(0);
    EXPECT_TRUE(UiLanguageIsAllowed(3, kUiLanguageText, nullptr));
}

TEST_F(UiLanguageTest, SettingTheCurrentLanguageWritesNothingAndKeepsThePreview) {
    UiLanguageSet(2, kUiLanguageText);
    EXPECT_EQ(PrGetNumber(kPrNumberLanguage), 2u);
    ASSERT_EQ(UiLanguagePreview(3, 3, kUiLanguageText), 3u);
    // A marker set behind the module's back. Had choosing 2 again written anything, the preference
    // would read 2 instead of 5.
    PrSetNumber(kPrNumberLanguage, 5);
    UiLanguageSet(2, kUiLanguageText);
    EXPECT_EQ(PrGetNumber(kPrNumberLanguage), 5u) << "no preference written";
    EXPECT_EQ(UiLanguageGetEffective(kUiLanguageText), 3) << "the preview goes on";
    UiLanguageSet(4, kUiLanguageText);
    EXPECT_EQ(UiLanguageGetEffective(kUiLanguageText), 4) << "a new choice ends it";
    EXPECT_EQ(PrGetNumber(kPrNumberLanguage), 4u);
}

TEST_F(UiLanguageTest, EnglishPreviewKeepsTheFontsAndOthersRebuildThem) {
    UiLanguageSet(2, kUiLanguageText);
    EXPECT_EQ(FrFontGetSet(), 2u);
    // The effective language changes to 0 while the font set stays at 2. Only the preview of 3
    // below moves the fonts, and ending it has to bring set 2 back.
    UiLanguagePreview(0, 0, kUiLanguageText);
    EXPECT_EQ(UiLanguageGetEffective(kUiLanguageText), 0);
    EXPECT_EQ(FrFontGetSet(), 2u) << "English keeps the fonts";
    UiLanguageEndPreview();
    EXPECT_EQ(UiLanguageGetEffective(kUiLanguageText), 2);
    UiLanguagePreview(3, 3, kUiLanguageText);
    EXPECT_EQ(FrFontGetSet(), 3u);
    UiLanguageEndPreview();
    EXPECT_EQ(FrFontGetSet(), 2u);
    EXPECT_EQ(PrGetNumber(kPrNumberLanguage), 2u) << "previews write no preference";
}

TEST_F(UiLanguageTest, EndingAPreviewWhileTheCurrentIsRefusedKeepsIt) {
    UiLanguageSet(6, kUiLanguageText);
    UiLanguagePreview(0, 0, kUiLanguageText);
    // The store refuses language 6, so the preview cannot fall back to it and stays at 0. The call
    // is not remembered: it has to be made again on a screen that accepts 6.
    Screen(kUiScreenStore);
    UiLanguageEndPreview();
    EXPECT_EQ(UiLanguageGetEffective(kUiLanguageText), 0);
    Screen(kUiScreenCharSelect);
    UiLanguageEndPreview();
    EXPECT_EQ(UiLanguageGetEffective(kUiLanguageText), 6);
}

TEST_F(UiLanguageTest, AlternatePreviewIsEnglishOrTheSystemLanguage) {
    UiLanguageSet(3, kUiLanguageText);
    UiLanguagePreviewAlternate();
    EXPECT_EQ(UiLanguageGetEffective(kUiLanguageText), 0);
    UiLanguageEndPreview();
    // With English already current, English would be no alternative, so the preview takes the
    // system's language. The earlier preview is ended first so that each half starts from its own
    // chosen language.
    UiLanguageSet(0, kUiLanguageText);
    UiLanguagePreviewAlternate();
    EXPECT_EQ(UiLanguageGetEffective(kUiLanguageText), s32(UiLanguageSystemDefault()));
}

}  // namespace
}  // namespace kvtest
