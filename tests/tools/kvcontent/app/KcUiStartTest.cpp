// The UI's start against the fixture content set: the data start-up fills an
// empty archive from the loopback server, then the UI starts headless on it
// with the set's string files, fonts, styles, markup bullet and forms.
#include "KcUiKit.h"
#include "ui/UiStartDetails.h"
#include "ui/options/DlgGraphics.h"

namespace kcui {
namespace {

TEST_F(KcUiStartTest, TheUiStartsHeadlessOnTheSet) {
    DnSetEnabled(1);
    ASSERT_EQ(DnStartup(), 1u);
    Start();
    Enter();
    ASSERT_EQ(DnInitData(0, 0, 0, 0, 0), 1u);
    static u32 s_started = ~0u;
    InStep([] {
        static u8 login[1132] = {};
        kvtest::UiStartCarryDetails(login);
        s_started = UiInit(reinterpret_cast<const LoginInfo*>(login));
    });
    ASSERT_EQ(s_started, 1u);
    // The string files of every language are the set's.
    ASSERT_NE(ConstTextGetFiles(0), nullptr);
    // Every text style, opaque; every font id of the current set has a font.
    for (u32 i = 0; i < kConstTxtStyleRows; ++i)
        EXPECT_EQ(FrTextGetStyle(ConstTxtStyleGet(i)->style).color >> 24, 0xFFu) << i;
    for (u32 font = 0; font < 8; ++font) {
        float height = 0;
        FrFontGet(font, nullptr, &height, nullptr);
        EXPECT_GT(height, 0.0f) << "font " << font;
    }
    // The set's forms loaded: each applies.
    for (const char16_t* form : {u"SCREEN", u"UiRoot", u"ActDlgLogin", u"UiCharSelect"})
        EXPECT_NE(FrameApplyLayout(0, form), 0u);
    InStep([] { UiCreateRoot(); });
    StepAfter(16);
    Enter();
    EXPECT_EQ(UiGetScreen(), kUiScreenLogin) << "the pregame opens with the login screen";
}

// The login screen takes the typed password and reaches character select
// with the account's characters; Play starts the travel into the game.
TEST_F(KcUiStartTest, ATypedLoginReachesCharacterSelectAndPlayHandsOnATravel) {
    LogInToCharacterSelect();
    if (HasFatalFailure()) return;
    // Play on the second: the server is asked (0x0A); after its answer the
    // game frame waits while the mission client asks for a game server (0x29)
    // for map 0 with the server kind of map 0's type.
    const u32 select = FrameGetChild(pregame, kUiPregameCharSelect);
    ASSERT_NE(select, 0u);
    FrameSendMessage(select, kUiChSelectPlayName, uintptr_t(u"Test Two"), 0);
    ASSERT_TRUE(WaitFor([&] { return Received(0x29); }));
    EXPECT_TRUE(Received(0x0A));
    for (const loopsrv::Event& e : Events()) {
        if (e.kind != loopsrv::EventKind::Recv || e.msg.code != 0x29) continue;
        ASSERT_GE(e.msg.fields.size(), 3u);
        const u32 type = ConstMissionGet(0)[3];
        EXPECT_EQ(e.msg.fields[1].num, MsCliGetServerKind(0, type == 2 || type == 14 || type == 18));
        EXPECT_EQ(e.msg.fields[2].num, 0u) << "map";
    }
}

// A click on the second card of the strip selects "Test Two"; playing the
// selection then asks the server for that character (0x0A).
TEST_F(KcUiStartTest, AClickOnTheSecondCardSelectsItAndPlayStillAsks) {
    LogInToCharacterSelect();
    if (HasFatalFailure()) return;
    const u32 select = FrameGetChild(pregame, kUiPregameCharSelect);
    const u32 cards = FrameGetChild(FrameGetChild(select, kUiChSelectSelector), 0);
    ASSERT_NE(cards, 0u);
    // The cards rise one after another; the click waits for the second.
    UiCardSelectCardState card{};
    ASSERT_TRUE(WaitFor([&] {
        return UiCardSelectGetCardState(cards, 1, &card) && (card.flags & kUiCardDrawn) && card.rise > 0.99f;
    }));
    // The card's centre in window pixels (the frame's -1..1 to the root, y down).
    const FrRectF r = FrFrameFromId(cards)->rect.clip, root = FrRectRoot();
    const float fx = (r.x0 + (card.screen[0] + 1) / 2 * (r.x1 - r.x0) - root.x0) / (root.x1 - root.x0);
    const float fy = (r.y0 + (card.screen[1] + 1) / 2 * (r.y1 - r.y0) - root.y0) / (root.y1 - root.y0);
    // In the picture's pixels: the window layer hands the mouse over in them.
    const IDx9::DxDevice* dx = IDx9::DeviceRecord(GrDeviceDefaultId());
    ASSERT_NE(dx, nullptr);
    const s32 x = s32(fx * float(dx->clientRect.width())), y = s32((1 - fy) * float(dx->clientRect.height()));
    const host::WinId w = host::WinId(window);
    host::InjectMouseMove(w, x, y);
    StepAfter(16);
    Enter();
    host::InjectMouseButton(w, 0, true, x, y);
    StepAfter(16);
    Enter();
    host::InjectMouseButton(w, 0, false, x, y);
    ASSERT_TRUE(WaitFor([] { return UiPregameGetSelectedSlot() == 1; })) << "selected " << UiPregameGetSelectedSlot();
    EXPECT_EQ(std::u16string(UiPregameGetSlotName(1)), u"Test Two");
    EXPECT_FALSE(Received(0x0A));
    // This fixture's account may not play from the button (its restriction
    // text shows): Play goes through the screen's own request, as above.
    FrameSendMessage(select, kUiChSelectPlayName, uintptr_t(UiPregameGetSlotName(u32(UiPregameGetSelectedSlot()))), 0);
    ASSERT_TRUE(WaitFor([&] { return Received(0x0A); }));
}

// At character select the exit action (a key the test's key map binds to it)
// opens the two-button box; its first button logs out and the login screen
// returns.
TEST_F(KcUiStartTest, TheExitActionAtCharacterSelectLogsOut) {
    LogInToCharacterSelect();
    if (HasFatalFailure()) return;
    u32 map[kFrKeyCount];
    for (u32 i = 0; i < kFrKeyCount; ++i) map[i] = i;
    map[79] = kUiKeyExitMenu;
    FrameSetKeyMap(kFrKeyCount, map);
    FrKeyOnKeyDown(EvtKeyPayload{79, 0, 0});
    FrKeyOnKeyUp(EvtKeyPayload{79, 0, 0});
    const u32 box = FrameGetChild(UiRootGet(), kUiRootExitMenu);
    ASSERT_NE(box, 0u);
    ASSERT_NE(FrameGetChild(box, DLG_MSG_CHILD_BUTTON6), 0u);
    ASSERT_NE(FrameGetChild(box, DLG_MSG_CHILD_BUTTON4), 0u);
    EXPECT_EQ(FrameGetChild(box, DLG_MSG_CHILD_BUTTON2), 0u) << "two buttons outside the world";
    EXPECT_FALSE(Received(0x0D));
    CtlBtnClick(FrameGetChild(box, DLG_MSG_CHILD_BUTTON6));
    ASSERT_TRUE(WaitFor([&] { return Received(0x0D); }));
    ASSERT_TRUE(WaitFor([] { return UiGetScreen() == kUiScreenLogin; })) << "screen " << UiGetScreen();
    EXPECT_EQ(FrameGetChild(UiRootGet(), kUiRootExitMenu), 0u);
}

// A district selector at character select, against the server's counts:
// opening its list asks for them (0x0B); when 0x1A reports three districts
// of language 0 the list offers districts 1 to 3 and opens; with style 0x800
// a confirmed pick makes the game frame ask for that district (0x29).
u32 s_relayCode = 0x7E57;
u32 DistrictRelayProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code != s_relayCode) return FrameDefProc(info, w, l);
    FrMsgInfo copy = *info;
    copy.code = FrMsgChildNotify;
    return FrameDefProc(&copy, w, l);
}

TEST_F(KcUiStartTest, TheDistrictSelectorAsksForCountsAndAConfirmedPickTravels) {
    config.login.districtCounts = {{0, 3}, {2, 1}};
    loopsrv::ServerSetLoginScenario(server, config.login);
    LogInToCharacterSelect();
    if (HasFatalFailure()) return;
    const u32 selector = FrameCreate(UiRootGet(), UI_DISTRICT_STYLE_TRAVEL, 0x7E57, UiCtlDistrictProc, 0, nullptr);
    FrameSetRect(selector, {100, 300}, {300, 40});
    const UiDistrictRecord here{0, 0, 0, 1};
    FrameSendMessage(selector, UI_DISTRICT_MSG_SET, uintptr_t(&here), 0);
    StepAfter(16);
    Enter();
    const u32 list = FrameGetChild(selector, kUiDistrictList);
    ASSERT_EQ(CtlDropListGetCount(list), 4u) << "without counts: any, district 1, international, other";
    // The player clicks the list.
    const FrRectF r = FrFrameFromId(list)->rect.outer, root = FrRectRoot();
    const float unit = FrameGetPixelUnit();
    const s32 x = s32(((r.x0 + r.x1) / 2 - root.x0) / unit), y = s32((root.y1 - (r.y0 + r.y1) / 2) / unit);
    host::InjectMouseMove(host::WinId(window), x, y);
    host::InjectMouseButton(host::WinId(window), 0, true, x, y);
    host::InjectMouseButton(host::WinId(window), 0, false, x, y);
    ASSERT_TRUE(WaitFor([&] { return Received(0x0B); })) << "busy " << UiCtlDistrictGetBusy(selector);
    ASSERT_TRUE(WaitFor([&] { return CtlDropListIsOpen(list) != 0; }));
    std::vector<s32> numbers;
    for (u32 i = 0; i < CtlDropListGetCount(list); ++i) {
        const UiDistrictKey k = UiCtlDistrictDecodeKey(CtlDropListGetItemData(list, s32(i)));
        if (k.kind == 3) numbers.push_back(k.number);
    }
    EXPECT_EQ(numbers, (std::vector<s32>{1, 2, 3}));
    // District 2 is picked (as the list reports a choice) and confirmed.
    s32 index = -1;
    for (u32 i = 0; i < CtlDropListGetCount(list); ++i) {
        const UiDistrictKey k = UiCtlDistrictDecodeKey(CtlDropListGetItemData(list, s32(i)));
        if (k.kind == 3 && k.number == 2) index = s32(i);
    }
    ASSERT_GE(index, 0);
    CtlDropListClose(list);
    FrameSendMessage(list, CTL_DROP_MSG_SET_SELECTION, uintptr_t(index), 0);
    FramePushHandler(selector, DistrictRelayProc, 0);
    FrNotifyInfo n{list, kUiDistrictList, CTL_DROP_NOTIFY_SELECTED, uintptr_t(index), 0};
    FrameSendMessage(selector, s_relayCode, uintptr_t(&n), 0);
    const u32 box = FrameGetChild(selector, kUiDistrictConfirm);
    ASSERT_NE(box, 0u);
    EXPECT_FALSE(Received(0x29) || Received(0x25));
    CtlBtnClick(FrameGetChild(box, DLG_MSG_CHILD_BUTTON6));
    ASSERT_TRUE(WaitFor([&] { return Received(0x29) || Received(0x25); }));
    for (const loopsrv::Event& e : Events()) {
        if (e.kind != loopsrv::EventKind::Recv || e.msg.code != 0x29) continue;
        ASSERT_GE(e.msg.fields.size(), 6u);
        EXPECT_EQ(e.msg.fields[2].num, 0u) << "map";
        EXPECT_EQ(e.msg.fields[3].num, 2u) << "district";
        EXPECT_EQ(e.msg.fields[4].num, 0u) << "region";
        EXPECT_EQ(e.msg.fields[5].num, 0u) << "language";
    }
    FrameDestroy(selector);
}

// The program's own content set and its test account, headless.
class KcUiProgramSetTest : public KcUiStartTest {
protected:
    KcUiProgramSetTest() {
        contentDat = std::string(KV_PROGRAM_CONTENT) + "/content.dat";
        manifestPath = std::string(KV_PROGRAM_SOURCE) + "/manifest.tsv";
        accountsPath = std::string(KV_PROGRAM_SOURCE) + "/server/accounts.ini";
    }
};

// The failed logins a new player meets: each shows the login dialog's error
// box, on the screen with its text, holding the focus until one Return
// dismisses it; the focus is then in Password.
enum class LoginFailure { WrongPassword, UnknownAccount, NoServer, DropAfterHandshake };

class KcUiLoginFailureTest : public KcUiProgramSetTest, public ::testing::WithParamInterface<LoginFailure> {};

TEST_P(KcUiLoginFailureTest, TheErrorBoxIsShownUntilOneReturn) {
    std::u16string account = u"tester@example.invalid", password = u"test-only";
    switch (GetParam()) {
        case LoginFailure::WrongPassword: password = u"not-the-password"; break;
        case LoginFailure::UnknownAccount: account = u"nobody@example.invalid"; break;
        case LoginFailure::NoServer: authPort = kvtest::RefusedPort(); break;
        case LoginFailure::DropAfterHandshake: {
            loopsrv::Faults faults;
            faults.dropAfterHandshake = true;
            loopsrv::ServerSetFaults(server, loopsrv::Role::Auth, 0, faults);
            break;
        }
    }
    StartToTheLoginScreen();
    if (HasFatalFailure()) return;
    LaidOut().clear();
    FrTextSetWatchForTest(NoteLaidOut);
    SignInAs(account, password);
    if (HasFatalFailure()) return;
    const u32 dialog = LoginDialog();
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(dialog, kActDlgLoginError) != 0; })) << "no error box";
    const u32 box = FrameGetChild(dialog, kActDlgLoginError);
    Steps(10);
    FrTextSetWatchForTest(nullptr);
    // Drawn: its message lies on the screen with a size, and its text was laid out.
    ExpectOnTheScreen(box);
    EXPECT_TRUE(WasLaidOut(u"(Error ")) << "the box's text";
    // The text names the cause.
    switch (GetParam()) {
        case LoginFailure::WrongPassword:
        case LoginFailure::UnknownAccount: EXPECT_TRUE(WasLaidOut(u"password is incorrect")); break;
        case LoginFailure::NoServer: EXPECT_TRUE(WasLaidOut(u" reach")); break;
        case LoginFailure::DropAfterHandshake: break;
    }
    EXPECT_FALSE(WasLaidOut(u"(code ")) << "no bare code in place of a cause";
    // One Return dismisses it and the password may be typed again.
    Press(0x0D);
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(dialog, kActDlgLoginError) == 0; })) << "the box stays";
    EXPECT_EQ(FrameGetFocus(), FrameGetChild(LoginPage(), kActCtlLoginEditPassword));
}

INSTANTIATE_TEST_SUITE_P(Failures, KcUiLoginFailureTest,
                         ::testing::Values(LoginFailure::WrongPassword, LoginFailure::UnknownAccount,
                                           LoginFailure::NoServer, LoginFailure::DropAfterHandshake));

// A game connection the server drops at once shows the game frame's error
// box for a lost connection.
TEST_F(KcUiStartTest, ADroppedGameConnectionShowsItsErrorBox) {
    loopsrv::Faults faults;
    faults.dropAtOnce = true;
    loopsrv::ServerSetFaults(server, loopsrv::Role::Game, 0, faults);
    LogInToCharacterSelect();
    if (HasFatalFailure()) return;
    FrameSendMessage(FrameGetChild(pregame, kUiPregameCharSelect), kUiChSelectPlayName, uintptr_t(u"Test Two"), 0);
    const u32 game = FrameGetChild(UiRootGet(), kUiRootGame);
    const auto box = [&] {
        return FrameGetChild(game, kUiGameError17) ? FrameGetChild(game, kUiGameError17)
                                                   : FrameGetChild(game, kUiGameError16);
    };
    ASSERT_TRUE(WaitFor([&] { return box() != 0; })) << "screen " << UiGetScreen();
    Steps(4);
    ExpectOnTheScreen(box());
}

// The screens of the road show words, never a text id: the login screen,
// the Options window with each of its tabs, the account wizard and
// character select.
TEST_F(KcUiProgramSetTest, NoTextOnTheRoadReadsAsANumber) {
    LaidOut().clear();
    FrTextSetWatchForTest(NoteLaidOut);
    StartToTheLoginScreen();
    if (HasFatalFailure()) return;
    Steps(10);
    // Options, each tab.
    CtlBtnClick(FrameGetChild(FrameGetChild(pregame, kUiPregameLogin), kActFrLoginOptions));
    ASSERT_TRUE(WaitFor([] { return FrameGetChild(UiRootGet(), kUiRootOptions) != 0; }));
    const u32 options = FrameGetChild(UiRootGet(), kUiRootOptions);
    for (u32 tab : {kUiOptionsTabGeneral, kUiOptionsTabGraphics, kUiOptionsTabSound}) {
        FrameSendMessage(FrameGetChild(options, 1), CTL_PAGE_MSG_SHOW, tab, 0);
        Steps(6);
    }
    FrameDestroy(options);
    Steps(2);
    // The account wizard's first pages.
    const auto wizard = [] { return FrameGetChild(FrameGetChild(UiRootGet(), kUiRootGame), kUiGameAccountWizard); };
    CtlBtnClick(FrameGetChild(LoginDialog(), kActDlgLoginBtnCreate));
    ASSERT_TRUE(WaitFor([&] { return wizard() != 0; }));
    Steps(6);
    CtlBtnClick(FrameGetChild(FrameGetChild(wizard(), kActCreateLogin), kActCreateLoginBtnCreate));
    Steps(6);
    CtlBtnClick(FrameGetChild(wizard(), kActCreateBtnNext));
    Steps(6);
    // Closed as the wizard closes itself, back to the login screen.
    FrameNotifyParent(wizard(), kActCreateNotifyClosed, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return wizard() == 0; }));
    Steps(4);
    // Character select.
    TypeTheLogin();
    if (HasFatalFailure()) return;
    Steps(30);
    FrTextSetWatchForTest(nullptr);
    std::set<std::string> numbers;
    const std::regex id("#[0-9]+");
    for (const std::u16string& t : LaidOut()) {
        std::string narrow;
        for (char16_t c : t) narrow += c < 128 ? char(c) : '?';
        for (auto m = std::sregex_iterator(narrow.begin(), narrow.end(), id); m != std::sregex_iterator(); ++m)
            numbers.insert(m->str());
    }
    std::string list;
    for (const std::string& n : numbers) list += n + " ";
    EXPECT_TRUE(numbers.empty()) << "texts without words: " << list;
}

// The Options window: its title lies inside the window, and Escape closes
// it as its close box does.
TEST_F(KcUiProgramSetTest, EscapeClosesTheOptionsAndTheTitleLiesInside) {
    StartToTheLoginScreen();
    if (HasFatalFailure()) return;
    CtlBtnClick(FrameGetChild(FrameGetChild(pregame, kUiPregameLogin), kActFrLoginOptions));
    ASSERT_TRUE(WaitFor([] { return FrameGetChild(UiRootGet(), kUiRootOptions) != 0; }));
    const u32 options = FrameGetChild(UiRootGet(), kUiRootOptions);
    Steps(6);
    const FrRectF outer = FrFrameFromId(options)->rect.outer;
    const FrRectF title = FrFrameFromId(FrameGetChild(options, 0))->rect.outer;
    EXPECT_GT(title.y1 - title.y0, 8.0f);
    EXPECT_LE(title.y1, outer.y1) << "the title's top inside the window";
    EXPECT_GE(title.y0, outer.y0);
    Press(0x1B);
    EXPECT_TRUE(WaitFor([] { return FrameGetChild(UiRootGet(), kUiRootOptions) == 0; })) << "Escape";
}

// The graphics tab gets the width its form was drawn at, so the advanced
// panel's lists show whole words ("Medium", "Terrain and sky"), not "Medi".
TEST_F(KcUiProgramSetTest, TheGraphicsTabKeepsItsPanelsDesignWidths) {
    StartToTheLoginScreen();
    if (HasFatalFailure()) return;
    CtlBtnClick(FrameGetChild(FrameGetChild(pregame, kUiPregameLogin), kActFrLoginOptions));
    ASSERT_TRUE(WaitFor([] { return FrameGetChild(UiRootGet(), kUiRootOptions) != 0; }));
    const u32 options = FrameGetChild(UiRootGet(), kUiRootOptions);
    FrameSendMessage(FrameGetChild(options, 1), CTL_PAGE_MSG_SHOW, kUiOptionsTabGraphics, 0);
    Steps(6);
    const u32 page = UiOptionsGetPage(options, kUiOptionsTabGraphics);
    ASSERT_NE(page, 0u);
    const u32 advanced = FrameGetChild(page, kDlgOptGrAdvanced);
    ASSERT_NE(advanced, 0u);
    for (u32 frame : {page, advanced}) {
        FrFrame* f = FrFrameFromId(frame);
        const FrRectF r = f->rect.outer;
        EXPECT_GE(r.x1 - r.x0, FrFormGetDesignSize(f).w) << "frame " << frame;
    }
    // Every entry of every list on the tab fits its box on one line.
    const std::pair<u32, u32> lists[] = {
        {page, kDlgOptGrResolution},   {page, kDlgOptGrRefresh},          {page, kDlgOptGrMultiSample},
        {page, kDlgOptGrScale},        {advanced, kDlgGraphicsTerrain},   {advanced, kDlgGraphicsReflections},
        {advanced, kDlgGraphicsTextures}, {advanced, kDlgGraphicsShadows}, {advanced, kDlgGraphicsShaders},
    };
    for (const auto& [parent, id] : lists) {
        const u32 list = FrameGetChild(parent, id);
        ASSERT_NE(list, 0u) << id;
        const FrRectF box = FrFrameFromId(list)->rect.client;
        for (u32 i = 0; i < CtlDropListGetCount(list); ++i) {
            char16_t text[128] = {};
            CtlDropListCopyItemText(list, s32(i), 128, text);
            const u32 length = u32(std::char_traits<char16_t>::length(text));
            const FrSizeF s = FrameMeasureText(list, text, length, {0, 0, 10000, 10000}, FR_TEXT_VCENTER, -1, 0x10);
            EXPECT_LE(s.w, box.x1 - box.x0) << std::string(text, text + length);
        }
    }
}

}  // namespace
}  // namespace kcui
