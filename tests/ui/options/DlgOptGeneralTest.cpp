// The general page: the language lists and the native names, the audio
// entry that follows the text language, a refused language, the chat
// filter and the check boxes.

#include "ui/options/OptTestKit.h"

#include <vector>

#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlDropList.h"
#include "text/LangApi.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiApi.h"
#include "ui/UiLanguage.h"
#include "ui/options/DlgGraphics.h"
#include "ui/options/DlgOptGeneral.h"

namespace kvtest {
namespace {

// Opens the general options page under a test dialog and checks how its lists and boxes read and
// write the preferences and languages. Two file-level values stand for the current screen and the
// account's language; a frame and a service hook hand them out at each query, so a test can change
// them before opening the page or between two choices. Choices are made by setting a list's entry
// and then notifying the page, as a user's selection would.
u32 s_screen = kUiScreenNone;
u32 s_accountLanguage = 0;

// Answers the screen query as the game frame would.
u32 ScreenProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    // The asker passes the address of its own variable, which is filled before the message goes on
    // to the default.
    if (info->code == UI_MSG_SCREEN_QUERY) *reinterpret_cast<u32*>(w) = s_screen;
    return FrameDefProc(info, w, l);
}

class DlgOptGeneralTest : public OptScene {
protected:
    void SetUp() override {
        OptScene::SetUp();
        s_screen = kUiScreenCharSelect;
        s_accountLanguage = 0;
        // Starts from the real services and replaces only the account language, so the other
        // preference calls work as usual. The hooks go in before PrInit, so the preferences start
        // up with them.
        PrServices services = PrRealServices();
        services.GetAccountLanguage = [] { return s_accountLanguage; };
        PrSetHooksForTest(&services);
        PrInit();
        FrameRegisterNotify(FrameCreate(dialog, FR_STYLE_HIDDEN, 99, ScreenProc, 0, nullptr), UI_MSG_SCREEN_QUERY);
        // Text and audio both start at language 0, which the tests take as the current one.
        UiLanguageSet(0, kUiLanguageText);
        UiLanguageSet(0, kUiLanguageAudio);
    }
    void TearDown() override {
        UiLanguageReset();
        OptScene::TearDown();
    }
    u32 Open(u32 flag = 0) {
        // Static because the page is given its address and may read it after this returns. All
        // pages share it, so a later Open also changes what an earlier page would read there.
        static u32 s_flag;
        s_flag = flag;
        page = Child(dialog, DlgOptGeneralProc, 0, 10, 10, 700, 500, reinterpret_cast<uintptr_t>(&s_flag));
        return page;
    }
    u32 List(u32 id) const { return FrameGetChild(page, id); }
    // Sets the entry first and then reports it to the page, because the page's reaction is what
    // the tests look at.
    void Pick(u32 id, s32 i) {
        const u32 list = List(id);
        FrameSendMessage(list, CTL_DROP_MSG_SET_SELECTION, u32(i), 0);
        FrameNotifyParent(list, CTL_DROP_NOTIFY_SELECTED, u32(i), 0);
    }
    std::u16string Entry(u32 id, s32 i) const {
        char16_t text[256];
        CtlDropListCopyItemText(List(id), i, 256, text);
        return text;
    }
    // Delivers one decoded name to the page by hand, with the language as the index, so a test
    // controls when each arrives.
    void Name(u32 index, const char16_t* text) {
        const FrTextReadyMsg m{index, text};
        OptSend(page, FrMsgTextReady, &m);
    }
    u32 page = 0;
};

TEST_F(DlgOptGeneralTest, TheListsWaitForAllElevenNativeNames) {
    // Made without a frame step: no decoded name has arrived yet.
    static u32 s_flag = 0;
    const char16_t* names[11] = {u"English", u"Korean", u"French", u"German", u"Italian", u"Spanish",
                                 u"Chinese", u"Seven",  u"Japanese", u"Polish", u"Russian"};
    // Gives the decoder the same names, so the frames run later on agree with those delivered by
    // hand.
    for (u32 i = 0; i < 11; ++i) decoded[Coded(TextGet(LangGetNameText(i)))] = names[i];
    page = FrameCreate(dialog, 0, 0, DlgOptGeneralProc, reinterpret_cast<uintptr_t>(&s_flag), nullptr);
    EXPECT_FALSE(FrameIsEnabled(List(kDlgOptGeneralLanguages)));
    // Ten of the eleven names are not enough; both lists stay disabled until the last one comes.
    for (u32 i = 0; i < 10; ++i) Name(i, names[i]);
    EXPECT_FALSE(FrameIsEnabled(List(kDlgOptGeneralLanguages)));
    EXPECT_FALSE(FrameIsEnabled(List(kDlgOptGeneralAudio)));
    Name(10, names[10]);
    EXPECT_TRUE(FrameIsEnabled(List(kDlgOptGeneralLanguages)));
    EXPECT_TRUE(FrameIsEnabled(List(kDlgOptGeneralAudio)));
    Frames(3);
    // The current language (0) shows its name alone, another its own name beside.
    const u32 text = List(kDlgOptGeneralLanguages);
    // Entries are found by their language, since their position in the list is not fixed by it.
    const s32 english = DlgGraphicsFindData(text, 0), french = DlgGraphicsFindData(text, 2);
    ASSERT_GE(english, 0);
    ASSERT_GE(french, 0);
    EXPECT_EQ(DlgGraphicsFindData(text, 7), -1) << "7 is never a text language";
    EXPECT_EQ(Entry(kDlgOptGeneralLanguages, english), u"English");
    TextBuffer name;
    TextBufferSet(&name, LangGetNameText(2));
    // Text 71289 joins the language's name in the current language with its native name.
    EXPECT_EQ(Entry(kDlgOptGeneralLanguages, french), Coded(TextFormat(71289, {TextCoded(10, name.Ptr()), TextStr(8, names[2])})));
    EXPECT_EQ(CtlDropListGetSelection(text), english);
}

TEST_F(DlgOptGeneralTest, TheFirstAudioEntryFollowsTheTextLanguage) {
    // Set before the page opens, so the list starts on the entry that follows the text language.
    PrSetFlag(19, 1);
    Open();
    const u32 audio = List(kDlgOptGeneralAudio);
    EXPECT_EQ(CtlDropListGetSelection(audio), 0);
    EXPECT_EQ(CtlDropListGetItemData(audio, 0), kDlgOptGeneralAudioFollows);
    Pick(kDlgOptGeneralAudio, 0);
    EXPECT_EQ(PrGetFlag(19), 1u) << "choosing it again changes nothing";
    EXPECT_EQ(UiLanguageGet(kUiLanguageAudio), 0);
    // Choosing a language of its own clears flag 19 and sets the audio apart from the text.
    Pick(kDlgOptGeneralAudio, DlgGraphicsFindData(audio, 3));
    EXPECT_EQ(PrGetFlag(19), 0u);
    EXPECT_EQ(UiLanguageGet(kUiLanguageAudio), 3);
    Pick(kDlgOptGeneralAudio, 0);
    EXPECT_EQ(PrGetFlag(19), 1u);
    EXPECT_EQ(UiLanguageGet(kUiLanguageAudio), 0) << "back to the text language";
}

TEST_F(DlgOptGeneralTest, ARefusedTextLanguageKeepsTheCurrentOne) {
    Open();
    const u32 text = List(kDlgOptGeneralLanguages);
    const s32 six = DlgGraphicsFindData(text, 6);
    ASSERT_GE(six, 0);
    // Changed after the page has opened, so the refusal must come from a query made when the
    // choice is reported.
    s_screen = kUiScreenStore;  // no language 6 in the store
    Pick(kDlgOptGeneralLanguages, six);
    EXPECT_EQ(UiLanguageGet(kUiLanguageText), 0);
    // Pick had already moved the list to language 6, so the page must put the selection back
    // itself.
    EXPECT_EQ(CtlDropListGetSelection(text), DlgGraphicsFindData(text, 0));
}

TEST_F(DlgOptGeneralTest, TheChatFilterFollowsTheAccountAndTheFlags) {
    struct Case {
        u32 accountLanguage, pageFlag, high, off;
        bool enabled;
        s32 entry;
    };
    // Entry 0 is off, 1 the middle level and 2 high. With account language 0 the two flags decide.
    // Languages 5 and 6 force entry 2 and lock the list, even with the off flag set. A page flag
    // of 1 locks the list too but leaves the entry to the flags.
    for (const Case& c : {Case{0, 0, 0, 0, true, 1}, Case{0, 0, 1, 0, true, 2}, Case{0, 0, 0, 1, true, 0},
                          Case{5, 0, 0, 0, false, 2}, Case{6, 0, 0, 1, false, 2}, Case{0, 1, 0, 0, false, 1}}) {
        s_accountLanguage = c.accountLanguage;
        PrSetFlag(2, c.high);
        PrSetFlag(3, c.off);
        Open(c.pageFlag);
        EXPECT_EQ(FrameIsEnabled(List(kDlgOptGeneralFilter)) != 0, c.enabled) << c.accountLanguage << " " << c.pageFlag;
        EXPECT_EQ(CtlDropListGetSelection(List(kDlgOptGeneralFilter)), c.entry) << c.accountLanguage;
        FrameDestroy(page);
    }
    s_accountLanguage = 0;
    Open();
    // The last case left both flags clear, so the values below come from this choice.
    Pick(kDlgOptGeneralFilter, 2);
    EXPECT_EQ(PrGetFlag(2), 1u);
    EXPECT_EQ(PrGetFlag(3), 0u);
    EXPECT_EQ(PrGetChatFilterLevel(), 2u);
}

TEST_F(DlgOptGeneralTest, InvertedBoxesStoreTheOpposite) {
    PrSetFlag(23, 0);
    PrSetFlag(22, 0);
    Open();
    const u32 walk = FrameGetChild(page, 8), invert = FrameGetChild(page, 9);
    EXPECT_TRUE(CtlBtnIsChecked(walk)) << "flag 23 clear shows the box checked";
    EXPECT_FALSE(CtlBtnIsChecked(invert));
    // One click on each box stores 1 in both flags from opposite states: the first box goes from
    // checked to clear, the second from clear to checked.
    CtlBtnClick(walk);
    CtlBtnClick(invert);
    EXPECT_EQ(PrGetFlag(23), 1u);
    EXPECT_EQ(PrGetFlag(22), 1u);
}

}  // namespace
}  // namespace kvtest
