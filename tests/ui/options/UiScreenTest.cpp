// The root's screenshot, exit menu and options key: file numbering, the
// written pictures, the menu's buttons by screen and the options toggle.

#include "ui/UiStartKit.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/rtl/OsStr.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlPage.h"
#include "engine/controls/DlgMsg.h"
#include "events/EvtTypes.h"
#include "frames/FrApi.h"
#include "frames/FrKey.h"
#include "frames/FrMsg.h"
#include "platform/system/Param.h"
#include "text/TextApi.h"
#include "ui/UiGame.h"
#include "ui/UiRoot.h"
#include "ui/options/UiOptions.h"
#include "ui/options/UiScreen.h"

namespace kvtest {
namespace {

// Runs against an interface started by UiStartTest, with the screenshot services replaced so that
// pictures land in the test's own folder and chat lines collect in s_chat. Touch() and MakeName()
// work on that folder alone; tests that need frames call Up() first, which creates the root and
// keeps its handle and that of its game child. The menu and options tests then broadcast messages
// or press a key and look for the root's child frames that appear or vanish.
std::string s_shots;
std::vector<std::u16string> s_chat;

class UiScreenTest : public UiStartTest {
protected:
    void SetUp() override {
        UiStartTest::SetUp();
        // The base SetUp() provides folder, so it has to run first. The directory itself is not
        // created here; Touch() makes it when a test needs files.
        s_shots = folder + "/Screens";
        s_chat.clear();
        UiScreenServices fakes{
            [](u32 kind, const u16* coded) {
                EXPECT_EQ(kind, kUiScreenChatKind);
                s_chat.push_back(TextChars(coded));
            },
            [](u32 capacity, char16_t* out) { OsPathFromNative(out, s_shots.c_str(), capacity); },
        };
        UiScreenSetHooksForTest(&fakes);
        // The reset takes no frame: the tab is remembered outside any options frame and would
        // carry over from an earlier test.
        UiOptionsResetTab();
    }
    void TearDown() override {
        // The fakes stay in until the interface has been taken down, so nothing it does while
        // closing reaches the real services.
        UiStartTest::TearDown();
        UiScreenSetHooksForTest(nullptr);
    }
    void Up() {
        ASSERT_EQ(Init(), 1u);
        InStep([] { UiCreateRoot(); });
        root = UiRootGet();
        ASSERT_NE(root, 0u);
        game = FrameGetChild(root, kUiRootGame);
        // No forms here: the root gets the screen by hand.
        FrameSetRect(root, {0, 0}, {1024, 768});
        Frame();
    }
    // A screen outside the world where the exit menu opens (the store).
    u32 Elsewhere() { return FrameCreate(game, 0, kUiGameStore, FrameDefProc, kUiGameStore, nullptr); }
    void Frame() {
        StepAfter(16);
        Enter();
    }
    static void Touch(const std::string& name) {
        std::filesystem::create_directories(s_shots);
        // The numbering goes by file names, so one character of content is enough.
        std::ofstream(s_shots + "/" + name) << "x";
    }
    static std::string MakeName() {
        char16_t path[260];
        // A failure comes back as an empty name, which the test of the full folder relies on.
        if (!UiScreenMakeName(260, path)) return "";
        char native[1024];
        OsPathToNative(native, path, 1024);
        return std::filesystem::path(native).filename().string();
    }
    static std::u16string Coded(const u16* coded) { return TextChars(coded); }
    u32 Buttons(u32 box) {
        u32 n = 0;
        // A button counts only if it exists and is visible, so one that the box creates but hides
        // is left out.
        for (u32 id : {DLG_MSG_CHILD_BUTTON2, DLG_MSG_CHILD_BUTTON4, DLG_MSG_CHILD_BUTTON5, DLG_MSG_CHILD_BUTTON6})
            if (const u32 b = FrameGetChild(box, id); b && FrameIsVisible(b)) ++n;
        return n;
    }
    static void Broadcast(u32 code, uintptr_t w = 0) { FrameBroadcast(code, w, 0); }
    u32 root = 0, game = 0;
};

TEST_F(UiScreenTest, NamesNumberUpwardThenTakeTheLowestFree) {
    struct Case {
        std::vector<std::string> present;
        std::string next;
    };
    // The next number is one above the highest present: 998 gives 999. Once 999 is taken, the
    // lowest free number is sought from 1, not 0, so the third row yields 001 although 000 is
    // free. A .bmp occupies its number just as a .jpg does, so 001 and 002 lead to 003. Names
    // without a number, such as kvabc.jpg, are ignored.
    const std::vector<Case> cases = {
        {{}, "kv000.jpg"},
        {{"kv998.jpg"}, "kv999.jpg"},
        {{"kv999.jpg"}, "kv001.jpg"},
        {{"kv999.jpg", "kv001.bmp", "kv002.jpg"}, "kv003.jpg"},
        {{"kv004.jpg", "kvabc.jpg", "readme.txt"}, "kv005.jpg"},
    };
    for (const Case& c : cases) {
        // Files left by the previous row would raise the next number, so each row starts without
        // the folder.
        std::filesystem::remove_all(s_shots);
        for (const std::string& name : c.present) Touch(name);
        EXPECT_EQ(MakeName(), c.next) << c.present.size();
    }
}

TEST_F(UiScreenTest, AFullFolderWritesNothingAndSaysSo) {
    Up();
    // Takes every number that three digits can hold, 000 to 999.
    for (u32 n = 0; n < 1000; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "kv%03u.jpg", n);
        Touch(name);
    }
    EXPECT_EQ(MakeName(), "");
    // Prepare arms the shot and Capture takes it, so they must run in this order.
    InStep([] {
        UiScreenPrepare(1);
        UiScreenCapture();
    });
    ASSERT_EQ(s_chat.size(), 1u);
    EXPECT_EQ(s_chat[0], Coded(TextGet(1863)));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(s_shots), {}), 1000);
    // The failed attempt must also drop the prepared state, or the shot would remain pending.
    EXPECT_FALSE(UiScreenIsPrepared());
}

TEST_F(UiScreenTest, TheShotIsWrittenAsJpegOrWithTheSwitchAsBmp) {
    Up();
    struct Case {
        u32 bmp;
        std::string file;
        std::vector<u8> magic;
    };
    // The rows share one folder: the first leaves kv000.jpg, so the second becomes 001 despite its
    // other extension. The picture's format is told from its first two bytes, FF D8 for a JPEG and
    // BM for a bitmap, not from the name.
    for (const Case& c : {Case{0, "kv000.jpg", {0xFF, 0xD8}}, Case{1, "kv001.bmp", {'B', 'M'}}}) {
        ParamSetSwitch(kParamBmp, c.bmp);
        // Cleared for each row, so the count below covers this shot's line alone.
        s_chat.clear();
        InStep([] {
            UiScreenPrepare(1);
            UiScreenCapture();
        });
        const std::string path = s_shots + "/" + c.file;
        char16_t wide[260];
        OsPathFromNative(wide, path.c_str(), 260);
        // The file may still be open for writing when the step ends, so the test waits for it to
        // close before reading.
        ASSERT_TRUE(filetest::WaitClosed(wide));
        ASSERT_TRUE(std::filesystem::exists(path)) << c.file;
        std::ifstream in(path, std::ios::binary);
        u8 head[2] = {};
        in.read(reinterpret_cast<char*>(head), 2);
        EXPECT_EQ(head[0], c.magic[0]) << c.file;
        EXPECT_EQ(head[1], c.magic[1]) << c.file;
        ASSERT_EQ(s_chat.size(), 1u);
        EXPECT_EQ(s_chat[0], Coded(TextFormat(1862, {TextStr(7, wide)})));
    }
}

TEST_F(UiScreenTest, TheExitMenuHasThreeButtonsInTheWorldAndTwoElsewhere) {
    Up();
    // The pregame starts at the login screen, where the menu never opens.
    Broadcast(UI_MSG_EXIT_MENU);
    EXPECT_EQ(FrameGetChild(root, kUiRootExitMenu), 0u);
    const u32 store = Elsewhere();
    Broadcast(UI_MSG_EXIT_MENU);
    u32 box = FrameGetChild(root, kUiRootExitMenu);
    ASSERT_NE(box, 0u);
    EXPECT_EQ(Buttons(box), 2u);
    // The old box must go first, because the next lookup uses the same child id and could find it
    // again.
    FrameDestroy(box);
    FrameDestroy(store);
    // A bare frame with the world's id under the game frame is enough for the menu to take its
    // world form.
    FrameCreate(game, 0, kUiGameWorld, FrameDefProc, kUiGameWorld, nullptr);
    Broadcast(UI_MSG_EXIT_MENU);
    box = FrameGetChild(root, kUiRootExitMenu);
    ASSERT_NE(box, 0u);
    EXPECT_EQ(Buttons(box), 3u);
}

// Answers the exit menu with the button; the leave broadcasts it caused,
// as 10 * first word + second word.
std::vector<u32> s_leave;

u32 LeaveListener(const FrMsgInfo* i, uintptr_t w, uintptr_t l) {
    if (i->code == UI_MSG_LEAVE_WORLD) {
        const u32* v = reinterpret_cast<const u32*>(w);
        s_leave.push_back(v[0] * 10 + v[1]);
    }
    return FrameDefProc(i, w, l);
}

TEST_F(UiScreenTest, TheExitMenusAnswers) {
    struct Case {
        bool world;
        u32 button;
        std::vector<u32> leave;
    };
    // Each leave ends the screen, so each row runs on a fresh interface.
    for (const Case& c : {Case{false, DLG_MSG_CHILD_BUTTON6, {10}}, Case{false, DLG_MSG_CHILD_BUTTON4, {}},
                          Case{true, DLG_MSG_CHILD_BUTTON4, {11}}, Case{true, DLG_MSG_CHILD_BUTTON2, {}},
                          Case{true, DLG_MSG_CHILD_BUTTON6, {10}}}) {
        // gtest has already run SetUp() before the body and runs TearDown() after it, so tearing
        // down first keeps the calls paired.
        TearDown();
        SetUp();
        Up();
        s_leave.clear();
        // The listener has to be registered before the click, since the leave message is sent
        // while the click is handled.
        FrameRegisterNotify(FrameCreate(root, FR_STYLE_HIDDEN, 77, LeaveListener, 0, nullptr), UI_MSG_LEAVE_WORLD);
        if (c.world) FrameCreate(game, 0, kUiGameWorld, FrameDefProc, kUiGameWorld, nullptr);
        else Elsewhere();
        Broadcast(UI_MSG_EXIT_MENU);
        // The options are opened as well, so the last check can tell an answer that leaves, and
        // closes them, from one that stays.
        Broadcast(UI_MSG_OPTIONS);
        const u32 box = FrameGetChild(root, kUiRootExitMenu);
        ASSERT_NE(box, 0u);
        CtlBtnClick(FrameGetChild(box, c.button));
        EXPECT_EQ(FrameGetChild(root, kUiRootExitMenu), 0u) << "every answer closes the box";
        // Button 4 depends on the screen: outside the world it just closes the box, while in the
        // world it leaves with 11. Button 6 leaves with 10 in both.
        EXPECT_EQ(s_leave, c.leave) << c.world << " " << c.button;
        EXPECT_EQ(FrameGetChild(root, kUiRootOptions) != 0, c.leave.empty()) << "leaving closes the options";
    }
}

TEST_F(UiScreenTest, TheOptionsKeyTogglesTheFrame) {
    Up();
    // A key the key map turns into the options action.
    u32 map[kFrKeyCount];
    // The map starts as the identity, so key 79 is the only one that changes its meaning.
    for (u32 i = 0; i < kFrKeyCount; ++i) map[i] = i;
    map[79] = kUiKeyOptions;
    FrameSetKeyMap(kFrKeyCount, map);
    auto press = [] {
        // Down and up together make a whole press, so the next call starts with the key released.
        FrKeyOnKeyDown(EvtKeyPayload{79, 0, 0});
        FrKeyOnKeyUp(EvtKeyPayload{79, 0, 0});
    };
    press();
    const u32 options = FrameGetChild(root, kUiRootOptions);
    ASSERT_NE(options, 0u);
    EXPECT_EQ(std::u16string(FrameGetKeyText(options) ? FrameGetKeyText(options) : u""),
              std::u16string(u"")) << "the key's name arrives decoded later";
    press();
    EXPECT_EQ(FrameGetChild(root, kUiRootOptions), 0u);
    Broadcast(UI_MSG_OPTIONS);
    EXPECT_NE(FrameGetChild(root, kUiRootOptions), 0u) << "the login screen's button";
    Broadcast(UI_MSG_OPTIONS);
    EXPECT_EQ(FrameGetChild(root, kUiRootOptions), 0u);
}

TEST_F(UiScreenTest, OuterOptionsHaveThreeTabsAndTheWorldFive) {
    Up();
    Broadcast(UI_MSG_OPTIONS);
    u32 options = FrameGetChild(root, kUiRootOptions);
    ASSERT_NE(options, 0u);
    EXPECT_NE(UiOptionsGetPage(options, kUiOptionsTabSound), 0u);
    EXPECT_EQ(UiOptionsGetPage(options, kUiOptionsTabKeys), 0u);
    // The same message toggles, so this one closes the outer options. The frame opened after the
    // world exists is a new one and chooses its tabs afresh.
    Broadcast(UI_MSG_OPTIONS);
    FrameCreate(game, 0, kUiGameWorld, FrameDefProc, kUiGameWorld, nullptr);
    Broadcast(UI_MSG_OPTIONS);
    options = FrameGetChild(root, kUiRootOptions);
    ASSERT_NE(options, 0u);
    EXPECT_TRUE(FrameTestStyle(options, 32));
    const u32 pages = FrameGetChild(options, 1);
    for (u32 tab = 0; tab < kUiOptionsTabCount; ++tab) {
        // The page comes back through the pointer; starting from zero for each tab keeps a missing
        // page from passing with the previous handle.
        u32 page = 0;
        FrameSendMessage(pages, CTL_PAGE_MSG_GET_PAGE, tab, reinterpret_cast<uintptr_t>(&page));
        EXPECT_NE(page, 0u) << tab;
    }
}

}  // namespace
}  // namespace kvtest
