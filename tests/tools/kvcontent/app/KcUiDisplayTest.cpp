// The screens pictured on the virtual display: the login road, the loading
// screen, the world and its overhead attachments, the options, the account
// wizard, the progress bars and the clock, and the store in its states.
#include "KcUiKit.h"

#include "const/ConstCountry.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlText.h"
#include "ui/controls/UiCtlLabelEdit.h"
#include "ui/store/Store.h"
#include "ui/store/StoreCheckout.h"
#include "ui/store/StoreCtl.h"
#include "ui/store/StoreShopCart.h"
#include "ui/store/StoreStates.h"

namespace kcui {
namespace {

// The login screen and character select, kept as login-app.png and
// character-select.png.
TEST_F(KcUiDisplayTest, TheLoginScreenAndCharacterSelectArePictured) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    StartToTheLoginScreen();
    if (HasFatalFailure()) return;
    Show();
    Settle();
    Keep("login-app.png");
    // Behind the dialogs the inside of the set's sky box, which wears the
    // dialog background (the bloom lifts it a little); below the horizon the
    // set's blocks stand out from it.
    const u32 sky = Pixel(0.2f, 0.05f);
    EXPECT_TRUE(NearRgb(sky, 0x222631, 8)) << std::hex << sky;
    u32 set = 0;
    for (float fx = 0.05f; fx < 0.3f; fx += 0.01f) set += !NearRgb(Pixel(fx, 0.85f), sky, 8);
    EXPECT_GT(set, 10u) << "the set below the horizon";
    TypeTheLogin();
    if (HasFatalFailure()) return;
    // The selected character's body has loaded, the camera framed it and has
    // glided to rest.
    ASSERT_TRUE(WaitFor([] {
        const UiPregameCamera* c = UiPregameSceneGetCamera(UiPregameGetScene());
        const s32 selected = UiPregameGetSelectedSlot();
        UiChModel* body = selected >= 0 ? UiPregameGetSlotModel(u32(selected)) : nullptr;
        if (!c || !body) return false;
        float range[2] = {}, height = 0;
        body->MeasureHeight(range, &height);
        const auto still = [](const float value, const float target) { return std::fabs(value - target) < 0.05f; };
        return height > 0 && std::fabs(c->height - height) <= 1 && still(c->lookOffset.value[0], c->lookOffset.target[0]) &&
               still(c->lookOffset.value[1], c->lookOffset.target[1]) && still(c->distance.value, c->distance.target) &&
               still(c->pitch.value, c->pitch.target);
    }));
    Settle(4);
    Keep("character-select.png");
    // The spot's pad lies brighter than the floor beside it, under the middle.
    const u32 pad = Brightness(Pixel(0.5f, 0.97f)), floor = Brightness(Pixel(0.05f, 0.97f));
    EXPECT_GT(pad, floor + 20) << std::hex << Pixel(0.5f, 0.97f) << " " << Pixel(0.05f, 0.97f);
    // The body stands on the pad, whole and in its pictures' colours: down
    // the middle of the picture the shirt comes first, well below the top
    // edge, then the trousers, then (past the boots) the pad.
    const u32 w = sink.last.width, h = sink.last.height, x = w / 2;
    const auto at = [&](u32 y) { return sink.last.at(x, y) & 0xFFFFFF; };
    const auto shirt = [](u32 c) {
        const s32 r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
        return g > r + 50 && b > r + 50;
    };
    const auto trousers = [](u32 c) {
        const s32 r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
        return r > b + 15 && r > g && r > 60 && r < 160;
    };
    u32 shirtTop = h, trousersBottom = 0, padTop = h - h / 32;
    for (u32 y = 0; y < h; ++y) {
        if (shirtTop == h && shirt(at(y))) shirtTop = y;
        if (shirtTop < y && trousers(at(y))) trousersBottom = y;
    }
    while (padTop > 0 && Brightness(at(padTop - 1)) > floor + 20) --padTop;
    EXPECT_GT(shirtTop, h / 10) << "the body's top is in the picture";
    EXPECT_GT(trousersBottom, shirtTop + h / 10) << "the trousers below the shirt";
    EXPECT_LT(trousersBottom, padTop) << "the body above the pad";
    EXPECT_LT(padTop - trousersBottom, h / 5) << "the feet on the pad: " << trousersBottom << " " << padTop;
    // The body is drawn at its model's size: the shirt's top edge is the
    // trunk's front top edge (57.6 units up and 6.4 towards the camera in the
    // content's body, times the model's scale) taken through the camera, whose
    // field of view of 75 degrees runs across the diagonal. A body at about
    // 1.85 times its size (as it looks if the angle is read as the vertical
    // one) would reach far above.
    const UiPregameCamera* camera = UiPregameSceneGetCamera(UiPregameGetScene());
    UiChModel* body = UiPregameGetSlotModel(u32(UiPregameGetSelectedSlot()));
    ASSERT_TRUE(camera && body);
    const float scale = body->GetModelScale();
    const auto unit = [](Vec3 v) {
        const float n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        return Vec3{v.x / n, v.y / n, v.z / n};
    };
    const auto dot = [](Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    const Vec3 eye = camera->eye, toEye = unit({eye.x - camera->spot.x, eye.y - camera->spot.y, 0});
    const Vec3 forward = unit({camera->target.x - eye.x, camera->target.y - eye.y, camera->target.z - eye.z});
    const Vec3 up = unit({forward.z * forward.x, forward.z * forward.y, forward.z * forward.z - 1});  // -z, square to forward
    const Vec3 edge{camera->spot.x + toEye.x * 6.4f * scale - eye.x, camera->spot.y + toEye.y * 6.4f * scale - eye.y,
                    camera->spot.z - 57.6f * scale - eye.z};
    const float aspect = float(w) / float(h);
    const float halfTan = std::tan(camera->fov.value / 2) / std::sqrt(aspect * aspect + 1);
    const float expected = float(h) / 2 * (1 - dot(edge, up) / dot(edge, forward) / halfTan);
    EXPECT_NEAR(float(shirtTop), expected, float(h) / 50) << "the body's scale " << scale;
}

// The login screen with the set's announcement, and the agreement that an
// older accepted version brings after the login, kept as login-motd.png and
// agreement.png.
TEST_F(KcUiDisplayTest, TheAnnouncementAndTheAgreementArePictured) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    std::string why;
    std::vector<u8> file10;
    const std::filesystem::path set = std::filesystem::path(accountsPath).parent_path().parent_path();
    ASSERT_TRUE(loopsrv::MotdLoad((set / "motd.ini").string(), &file10, &why)) << why;
    config.auth.file10 = file10;
    loopsrv::ServerSetAuthScenario(server, config.auth);
    config.login.agreement = ConstEulaGet(0)->version + 1;
    loopsrv::ServerSetLoginScenario(server, config.login);
    StartToTheLoginScreen();
    if (HasFatalFailure()) return;
    Show();
    ASSERT_TRUE(WaitFor([] { return GcGetFile10Status() == 0; }));
    // The panel reads the file when it is made: made again as the file's
    // arrival makes it when there is none.
    const u32 login = FrameGetChild(pregame, kUiPregameLogin);
    FrameDestroy(FrameGetChild(login, kActFrLoginMotd));
    StepAfter(16);
    Enter();
    GcPostUi(51, 0, nullptr);
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(login, kActFrLoginMotd) != 0; }));
    Settle(60);
    Keep("login-motd.png");
    SignIn();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(login, u32(kActFrLoginDialogs) + kActFrLoginEula) != 0; }));
    Settle(60);
    Keep("agreement.png");
}

// In full screen on a display of another shape than the picture (the test
// runs at 1280 x 1024 and 1920 x 1080): a click where Password is drawn on
// the screen focuses Password. The screen, bars and all, is kept as
// login-fullscreen-WxH.png.
TEST_F(KcUiDisplayTest, AFullScreenClickOnPasswordFocusesIt) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    if (!host::DisplayAvailable()) GTEST_SKIP() << "no display";
    // The display first, so that the full-screen window takes the whole screen.
    shown = host::DisplayStart(host::DisplayKind::Sdl);
    ASSERT_TRUE(shown);
    StartToTheLoginScreen();
    if (HasFatalFailure()) return;
    Show();
    Settle();
    const host::Rect screen = host::ScreenGetRect();
    host::Rect client;
    host::WinGetClientRect(host::WinId(window), client);
    ASSERT_EQ(client.width(), screen.width()) << "full screen";
    const u32 password = FrameGetChild(LoginPage(), kActCtlLoginEditPassword);
    ASSERT_NE(password, 0u);
    ASSERT_NE(FrameGetFocus(), password);
    // Where Password is drawn: its centre in the picture, then on the screen.
    const FrRectF r = FrFrameFromId(password)->rect.outer, root = FrRectRoot();
    const s32 px = s32(((r.x0 + r.x1) / 2 - root.x0) / (root.x1 - root.x0) * float(sink.last.width));
    const s32 py = s32((1 - ((r.y0 + r.y1) / 2 - root.y0) / (root.y1 - root.y0)) * float(sink.last.height));
    const host::Placement place =
        host::PlacementFit(s32(sink.last.width), s32(sink.last.height), screen.width(), screen.height());
    s32 sx, sy;
    host::PlacementFromPicture(place, px, py, sx, sy);
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    XWarpPointer(x, None, DefaultRootWindow(x), 0, 0, 0, 0, screen.left + sx, screen.top + sy);
    XSync(x, False);
    Steps(4);
    for (bool down : {true, false}) {
        Window rootWindow, child;
        int rx, ry, wx, wy;
        unsigned mask;
        XQueryPointer(x, DefaultRootWindow(x), &rootWindow, &child, &rx, &ry, &wx, &wy, &mask);
        ASSERT_NE(child, 0u) << "a window under the pointer";
        XEvent e{};
        e.xbutton.type = down ? ButtonPress : ButtonRelease;
        e.xbutton.display = x;
        e.xbutton.window = child;
        e.xbutton.root = rootWindow;
        e.xbutton.x = rx - screen.left;
        e.xbutton.y = ry - screen.top;
        e.xbutton.x_root = rx;
        e.xbutton.y_root = ry;
        e.xbutton.button = Button1;
        e.xbutton.same_screen = True;
        XSendEvent(x, child, True, down ? ButtonPressMask : ButtonReleaseMask, &e);
        XSync(x, False);
        Steps(2);
    }
    EXPECT_TRUE(WaitFor([&] { return FrameGetFocus() == password; })) << "focus " << FrameGetFocus();
    Settle(6);
    // The screen as the player sees it.
    XImage* img = XGetImage(x, DefaultRootWindow(x), 0, 0, u32(screen.width()), u32(screen.height()), AllPlanes, ZPixmap);
    ASSERT_NE(img, nullptr);
    std::vector<u32> pixels(size_t(screen.width()) * size_t(screen.height()));
    for (s32 yy = 0; yy < screen.height(); ++yy)
        for (s32 xx = 0; xx < screen.width(); ++xx) pixels[size_t(yy) * size_t(screen.width()) + size_t(xx)] = u32(XGetPixel(img, xx, yy)) | 0xFF000000u;
    XDestroyImage(img);
    XCloseDisplay(x);
    // The bars beside or above the picture are black.
    const u32 bar = place.y > 0 ? pixels[size_t(place.y / 2) * size_t(screen.width()) + size_t(screen.width() / 2)]
                                : pixels[size_t(screen.height() / 2) * size_t(screen.width()) + size_t(place.x / 2)];
    EXPECT_EQ(bar & 0xFFFFFF, 0u) << "a black bar";
    std::filesystem::create_directories(keep);
    ASSERT_TRUE(host::GpuWritePng(keep + "/login-fullscreen-" + std::to_string(screen.width()) + "x" +
                                      std::to_string(screen.height()) + ".png",
                                  u32(screen.width()), u32(screen.height()), pixels.data(), u32(screen.width()), false));
}

// Mouse look with a pointer that reports where it is (a tablet, a remote or
// virtual display; here the X pointer placed by the test): a right-button
// drag of ten small steps down turns the camera's pitch a little. Measured
// from the point the program puts the cursor back to, every step read as the
// whole way from there and the pitch went to its limit.
TEST_F(KcUiDisplayTest, MouseLookWithAnAbsolutePointerTurnsByItsMoves) {
    if (!host::DisplayAvailable()) GTEST_SKIP() << "no display";
    // The world's character comes from the display road's accounts.
    if (accountsPath.empty()) GTEST_SKIP() << "KV_DISPLAY_ACCOUNTS names no accounts";
    JoinTheWorld();
    if (HasFatalFailure()) return;
    StartToTheLoginScreen();
    if (HasFatalFailure()) return;
    Show();
    TypeTheLogin();
    if (HasFatalFailure()) return;
    Settle();
    ASSERT_NE(PlayIntoTheMap(), 0u);
    ASSERT_TRUE(UntilTheWorldShows()) << Transcript();
    Settle();
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    const Window root = DefaultRootWindow(x);
    // The window under the middle of the screen is the program's; its origin.
    const Screen* screen = DefaultScreenOfDisplay(x);
    XWarpPointer(x, None, root, 0, 0, 0, 0, WidthOfScreen(screen) / 2, HeightOfScreen(screen) / 2);
    XSync(x, False);
    Window rootWindow, child;
    int rx, ry, wx, wy;
    unsigned mask;
    XQueryPointer(x, root, &rootWindow, &child, &rx, &ry, &wx, &wy, &mask);
    ASSERT_NE(child, 0u) << "a window under the pointer";
    int ox = 0, oy = 0;
    Window unused;
    XTranslateCoordinates(x, child, root, 0, 0, &ox, &oy, &unused);
    const s32 px = ox + s32(sink.last.width) / 2, py = oy + s32(sink.last.height) / 2 + 150;
    const auto pointer = [&](s32 ax, s32 ay) {
        XWarpPointer(x, None, root, 0, 0, 0, 0, ax, ay);
        XSync(x, False);
        Steps(2);
    };
    const auto button = [&](bool down, s32 ax, s32 ay) {
        XEvent e{};
        e.xbutton.type = down ? ButtonPress : ButtonRelease;
        e.xbutton.display = x;
        e.xbutton.window = child;
        e.xbutton.root = root;
        e.xbutton.x = ax - ox;
        e.xbutton.y = ay - oy;
        e.xbutton.x_root = ax;
        e.xbutton.y_root = ay;
        e.xbutton.button = Button3;
        e.xbutton.same_screen = True;
        XSendEvent(x, child, True, down ? ButtonPressMask : ButtonReleaseMask, &e);
        XSync(x, False);
        Steps(2);
    };
    pointer(px, py);
    const float pitch = GmCamGetState()->goalPitch;
    button(true, px, py);
    for (s32 i = 1; i <= 10; ++i) pointer(px, py + 2 * i);
    button(false, px, py + 20);
    XCloseDisplay(x);
    const float turned = std::fabs(GmCamGetState()->goalPitch - pitch);
    EXPECT_GT(turned, 0.0f) << "the steps turn the camera";
    EXPECT_LT(turned, 0.2f) << "twenty pixels turn it a little, from " << pitch << " to " << GmCamGetState()->goalPitch;
}

// Behind an error box the screen is dimmed, not blacked out: away from the
// box the login screen keeps about four fifths of its brightness.
TEST_F(KcUiDisplayTest, AnErrorBoxDimsTheScreenBehindIt) {
    StartToTheLoginScreen();
    if (HasFatalFailure()) return;
    Show();
    Settle();
    const auto brightness = [&] {
        u64 sum = 0;
        for (float fy = 0.2f; fy < 0.7f; fy += 0.01f)
            for (float fx = 0.75f; fx < 0.95f; fx += 0.01f) {
                const u32 p = Pixel(fx, fy);
                sum += (p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF);
            }
        return double(sum);
    };
    const double before = brightness();
    ASSERT_GT(before, 0.0);
    SignInAs(u"tester@example.invalid", u"not-the-password");
    if (HasFatalFailure()) return;
    const u32 dialog = LoginDialog();
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(dialog, kActDlgLoginError) != 0; }));
    Settle(30);
    const double ratio = brightness() / before;
    EXPECT_GT(ratio, 0.7) << "the screen behind the box is dimmed, not blacked out";
    EXPECT_LT(ratio, 0.9) << "the screen behind the box is dimmed";
}

// A wrong password's error box, kept as login-error.png: the box is drawn
// over the login screen (its light text on the dark box near the middle).
TEST_F(KcUiDisplayTest, TheWrongPasswordsErrorBoxIsPictured) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    StartToTheLoginScreen();
    if (HasFatalFailure()) return;
    Show();
    Settle();
    SignInAs(u"tester@example.invalid", u"not-the-password");
    if (HasFatalFailure()) return;
    const u32 dialog = LoginDialog();
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(dialog, kActDlgLoginError) != 0; }));
    Settle(30);
    Keep("login-error.png");
    // The box's text: bright pixels inside the message's rectangle.
    const FrRectF m = FrFrameFromId(FrameGetChild(FrameGetChild(dialog, kActDlgLoginError), 0))->rect.outer;
    const FrRectF root = FrRectRoot();
    u32 bright = 0;
    for (float fy = 0.1f; fy < 0.9f; fy += 0.02f)
        for (float fx = 0.05f; fx < 0.95f; fx += 0.01f) {
            const float X = (m.x0 + fx * (m.x1 - m.x0) - root.x0) / (root.x1 - root.x0);
            const float Y = 1 - (m.y0 + fy * (m.y1 - m.y0) - root.y0) / (root.y1 - root.y0);
            bright += Brightness(Pixel(X, Y)) > 180;
        }
    EXPECT_GT(bright, 20u) << "the box's text";
    Press(0x0D);
    EXPECT_TRUE(WaitFor([&] { return FrameGetChild(dialog, kActDlgLoginError) == 0; }));
}

// After Play: the loading screen of the test map, kept as loading.png, with
// its picture (sky over a field) and the white status line under the bar.
TEST_F(KcUiDisplayTest, TheLoadingScreenIsPictured) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    StartToTheLoginScreen();
    if (HasFatalFailure()) return;
    Show();
    TypeTheLogin();
    if (HasFatalFailure()) return;
    Settle();
    FrameSendMessage(FrameGetChild(pregame, kUiPregameCharSelect), kUiChSelectPlayName, uintptr_t(u"Test One"), 0);
    const u32 game = FrameGetChild(UiRootGet(), kUiRootGame);
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(game, kUiGameLoad) != 0; }));
    Settle(20);
    Keep("loading.png");
    ExpectTheLoadingScreen(sink.last);
}

// The loading screen's golden (tests/data/ui/loading-screen.png; see
// tests/ui/GameUi.h for writing it again): the set's picture through its
// effect, "Test Map", the bar at 40 %, the status text 682 with a remaining
// count, the art band and a fixed server address. The progress and the
// address come from the screen's seams, so the picture holds still.
TEST_F(KcUiDisplayTest, TheLoadingScreenMatchesItsGolden) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    JoinTheWorld();
    if (HasFatalFailure()) return;
    StartToTheLoginScreen();
    if (HasFatalFailure()) return;
    Show();
    TypeTheLogin();
    if (HasFatalFailure()) return;
    Settle();
    LdFrameSetProgressForTest([](DnProgress* out) {
        // 1.5 MB at 1 KB/s, 12 files to come.
        *out = {7, 40, 40 * 4096 / 100, 2, 1536 * 1024, 1024, 12};
    });
    LdFrameSetServerAddressForTest([](u8* out) {
        std::memset(out, 0, 24);
        const u8 address[8] = {2, 0, 0x1A, 0x0B, 10, 1, 2, 3};  // 10.1.2.3
        std::memcpy(out, address, sizeof address);
    });
    FrameSendMessage(FrameGetChild(pregame, kUiPregameCharSelect), kUiChSelectPlayName, uintptr_t(u"Test One"), 0);
    const u32 game = FrameGetChild(UiRootGet(), kUiRootGame);
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(game, kUiGameLoad) != 0; }));
    EXPECT_EQ(LdFrameLastBackgroundForTest().shaderMaterial, 1u);
    Settle(30);
    LdFrameSetProgressForTest(nullptr);
    LdFrameSetServerAddressForTest(nullptr);
    Keep("loading-golden.png");
    // The map's name stands in the header style's font, clearly taller than
    // the status line's body text (it was the same small size).
    const host::GpuFrameBuffer& f = sink.last;
    const auto inkRows = [&](float x0, float x1, float y0, float y1) {
        u32 first = 0, last = 0;
        for (u32 y = u32(y0 * float(f.height)); y < u32(y1 * float(f.height)); ++y)
            for (u32 x = u32(x0 * float(f.width)); x < u32(x1 * float(f.width)); ++x)
                if (Brightness(f.at(x, y) & 0xFFFFFF) > 180) {
                    if (!first) first = y;
                    last = y;
                    break;
                }
        return first ? last - first + 1 : 0;
    };
    const u32 name = inkRows(0.3f, 0.7f, 0.5f, 0.85f), status = inkRows(0.09f, 0.3f, 0.9f, 0.955f);
    EXPECT_GT(status, 0u);
    EXPECT_GE(name * 2, status * 3) << "the map name's " << name << " rows, the status line's " << status;
    host::test::ExpectGoldenAt(std::string(KV_TEST_DATA) + "/ui/loading-screen.png", "loading-screen",
                               sink.last.pixels, sink.last.width, sink.last.height, 8, 64);
}

// The milestone on screen: Play on "Test One" in the test world; the load
// screen while the map's files arrive and the world view after the entry,
// kept as map-load.png and world-entry.png. The load screen shows its
// picture and its status line; in the world view the camera looks
// down on the ground, so most of the lower half of the picture is ground:
// lit (not black) and textured (many colours).
TEST_F(KcUiDisplayTest, TheMapLoadAndTheWorldEntryArePictured) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    JoinTheWorld();
    if (HasFatalFailure()) return;
    StartToTheLoginScreen();
    if (HasFatalFailure()) return;
    Show();
    TypeTheLogin();
    if (HasFatalFailure()) return;
    Settle();
    const u32 game = FrameGetChild(UiRootGet(), kUiRootGame);
    sink.during = [game] { return FrameGetChild(game, kUiGameLoad) != 0; };
    ASSERT_NE(PlayIntoTheMap(), 0u);
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(game, kUiGameWorld) != 0; })) << Transcript();
    sink.during = nullptr;
    KeepFrame("map-load.png", sink.held);
    ExpectTheLoadingScreen(sink.held);
    // The loading screen fades over the world and then goes.
    ASSERT_TRUE(UntilTheWorldShows());
    Settle();
    Keep("world-entry.png");
    EXPECT_TRUE(Varied(sink.last));
    u32 lit = 0, total = 0;
    std::set<u32> colours;
    const host::GpuFrameBuffer& f = sink.last;
    for (u32 y = f.height / 2; y < f.height; y += 2)
        for (u32 x = 0; x < f.width; x += 2) {
            const u32 rgb = f.at(x, y) & 0xFFFFFF;
            ++total;
            if (std::max({rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF}) >= 24) ++lit;
            colours.insert(rgb);
        }
    EXPECT_GE(lit * 10, total * 7) << lit << " of " << total << " ground pixels lit";
    EXPECT_GE(colours.size(), 64u) << "the ground is textured";
    // Above the horizon the test map's sky texture shows (a blue from 200 up)
    // under its white clouds, not the black of the cleared frame.
    u32 sky = 0, above = 0;
    for (u32 y = f.height / 16; y < f.height / 4; y += 2)
        for (u32 x = 0; x < f.width * 85 / 100; x += 2) {
            const u32 rgb = f.at(x, y) & 0xFFFFFF;
            ++above;
            if ((rgb & 0xFF) >= 200 && (rgb & 0xFF) >= (rgb >> 16 & 0xFF)) ++sky;
        }
    EXPECT_GE(sky * 10, above * 9) << sky << " of " << above << " pixels above the horizon show the sky";
    // Where nothing is drawn (between the sky dome's lowest ring and the far
    // water) the picture shows the map's fog colour, not a black line.
    u32 black = 0;
    for (u32 y = f.height / 8; y < f.height / 2; ++y)
        for (u32 x = 0; x < f.width * 85 / 100; ++x) black += (f.at(x, y) & 0xFFFFFF) == 0;
    EXPECT_LT(black, f.width / 10) << black << " black pixels in the upper half";
}

// The world picture of the program's own set, the map scripts/run.sh plays:
// the pond ahead of the spawn shows its water, and clouds drift over the sky.
// Kept as world-water-clouds.png when KV_DISPLAY_KEEP names a folder.
class KcUiWorldPictureTest : public KcUiDisplayTest {
protected:
    KcUiWorldPictureTest() {
        contentDat = std::string(KV_CONTENT_SET) + "/content.dat";
        manifestPath = std::string(KV_CONTENT_SOURCE) + "/manifest.tsv";
        accountsPath = std::string(KV_CONTENT_SOURCE) + "/server/accounts.ini";
    }
    // Into the test map on the shown display, its world settled in the picture.
    void EnterTheShownWorld() {
        JoinTheWorld();
        if (HasFatalFailure()) return;
        StartToTheLoginScreen();
        if (HasFatalFailure()) return;
        Show();
        TypeTheLogin();
        if (HasFatalFailure()) return;
        ASSERT_NE(PlayIntoTheMap(), 0u);
        ASSERT_TRUE(UntilTheWorldShows()) << Transcript();
        Settle(30);
    }
};

TEST_F(KcUiWorldPictureTest, TheTestMapShowsItsPondsWaterAndItsClouds) {
    EnterTheShownWorld();
    if (HasFatalFailure()) return;
    const host::GpuFrameBuffer& f = sink.last;
    if (!keep.empty()) Keep("world-water-clouds.png");
    const auto rgb = [&](u32 x, u32 y) {
        const u32 c = f.at(x, y);
        return std::array<s32, 3>{s32(c >> 16 & 0xFF), s32(c >> 8 & 0xFF), s32(c & 0xFF)};
    };
    // Clouds: white patches with the blue sky between them, above the horizon.
    u32 white = 0, blue = 0, above = 0;
    for (u32 y = f.height / 50; y < f.height / 5; y += 2)
        for (u32 x = 0; x < f.width; x += 2) {
            const auto c = rgb(x, y);
            ++above;
            white += std::min({c[0], c[1], c[2]}) >= 225;
            blue += c[2] > c[0] + 30 && std::min({c[0], c[1], c[2]}) < 225;
        }
    EXPECT_GE(white * 50, above) << white << " of " << above << " pixels of the sky are cloud";
    EXPECT_GE(blue * 10, above) << blue << " of " << above << " pixels of the sky are clear";
    // Water: where the ground under a pixel lies well inside the pond's shore
    // (390 units round (1500, -700)) the picture is mostly the water's dark
    // blue-green (the character and the plants stand in front of some of
    // it); on the rock around the pond hardly any pixel is.
    u32 inPond = 0, water = 0, onRock = 0, dark = 0;
    for (u32 y = f.height / 3; y < f.height * 2 / 3; y += 3)
        for (u32 x = 0; x < f.width; x += 3) {
            Vec3 under{};
            const float mx = (float(x) + 0.5f) * 2.0f / float(f.width) - 1.0f;
            const float my = 1.0f - (float(y) + 0.5f) * 2.0f / float(f.height);
            if (!GmGroundUnder(mx, my, &under)) continue;
            const float r = std::hypot(under.x - 1500.0f, under.y + 700.0f);
            const auto c = rgb(x, y);
            const bool w = c[2] >= c[0] && std::max({c[0], c[1], c[2]}) < 110;
            if (r < 300.0f) ++inPond, water += w;
            else if (r > 550.0f && r < 900.0f) ++onRock, dark += w;
        }
    ASSERT_GE(inPond, 50u) << "the pond lies ahead of the spawn, in the picture";
    ASSERT_GE(onRock, 50u);
    EXPECT_GE(water * 100, inPond * 45) << water << " of " << inPond << " pixels over the pond show water";
    EXPECT_LE(dark * 10, onRock) << dark << " of " << onRock << " pixels of the rock around it look like water";
}

// The ground cover on the rock ahead of the spawn: plants drawn from their
// picture of leaves, the ground showing between the leaves, not white cards
// (the plants' texture and its alpha test reach their draw). Kept as
// world-plants.png when KV_DISPLAY_KEEP names a folder.
TEST_F(KcUiWorldPictureTest, TheGroundCoverShowsLeavesWithTheGroundBetweenThem) {
    EnterTheShownWorld();
    if (HasFatalFailure()) return;
    const host::GpuFrameBuffer& f = sink.last;
    if (!keep.empty()) Keep("world-plants.png");
    // Pixels over the grey rock east of the ridge, inside the plants' square
    // and away from the pond and its pale shore.
    u32 ground = 0, white = 0, leaf = 0;
    for (u32 y = f.height / 3; y < f.height * 2 / 3; y += 2)
        for (u32 x = 0; x < f.width; x += 2) {
            Vec3 under{};
            const float mx = (float(x) + 0.5f) * 2.0f / float(f.width) - 1.0f;
            const float my = 1.0f - (float(y) + 0.5f) * 2.0f / float(f.height);
            if (!GmGroundUnder(mx, my, &under)) continue;
            if (under.x < 200.0f || under.x > 1400.0f || std::fabs(under.y) > 1400.0f) continue;
            if (std::hypot(under.x - 1500.0f, under.y + 700.0f) < 600.0f) continue;
            const u32 c = f.at(x, y);
            const s32 r = s32(c >> 16 & 0xFF), g = s32(c >> 8 & 0xFF), b = s32(c & 0xFF);
            ++ground;
            white += std::min({r, g, b}) >= 225;
            leaf += g > r + 30 && g > b + 30;
        }
    ASSERT_GE(ground, 500u) << "the rock ahead of the spawn is in the picture";
    EXPECT_LE(white * 200, ground) << white << " of " << ground << " pixels over the rock are white";
    EXPECT_GE(leaf * 200, ground) << leaf << " of " << ground << " pixels over the rock show leaves";
}

// The own character on entering the world stands on the ridge's crest with
// the camera behind it over the grass slope, which fills the picture's lower
// part up to the crest: the feet meet the ground inside the picture, and the
// body is drawn down to them (its picture's boots, a dark band, right above
// that row, its brown trousers above them), not cut off by the nearer slope.
// Kept as world-feet.png when KV_DISPLAY_KEEP names a folder.
TEST_F(KcUiWorldPictureTest, TheOwnCharacterIsSeenDownToItsFeet) {
    EnterTheShownWorld();
    if (HasFatalFailure()) return;
    const host::GpuFrameBuffer& f = sink.last;
    if (!keep.empty()) Keep("world-feet.png");
    const u32 feet = FeetRow(f);
    ASSERT_GT(feet, f.height / 3) << "the feet stand below the horizon";
    ASSERT_LT(feet, f.height - 1) << "the feet are below the picture";
    const u32 cx = f.width / 2;
    const auto rgb = [&](u32 x, u32 y) {
        const u32 c = f.at(x, y);
        return std::array<s32, 3>{s32(c >> 16 & 0xFF), s32(c >> 8 & 0xFF), s32(c & 0xFF)};
    };
    u32 boots = 0, near = 0;
    for (u32 y = feet - 6; y <= feet - 2; ++y)
        for (u32 x = cx - 4; x <= cx + 4; ++x) {
            const auto c = rgb(x, y);
            ++near;
            boots += std::max({c[0], c[1], c[2]}) < 56;
        }
    EXPECT_GE(boots * 10, near * 8) << boots << " of " << near << " pixels right above the feet's row " << feet
                                    << " show the boots";
    u32 trousers = 0;
    for (u32 y = feet - std::min(feet, f.height / 12); y < feet - 6; ++y) {
        const auto c = rgb(cx, y);
        trousers += c[0] >= 80 && c[0] > c[1] + 16 && c[1] > c[2];
    }
    EXPECT_GE(trousers * 48, f.height) << trousers << " rows of the trousers above the boots";
}

// The overhead attachments' golden (tests/data/ui/plate-avoidance.png, the
// part of the picture around the own character): three plates on one spot
// stacked by their name lines (a plate's description hangs below its name
// line, over the plate beneath, as the avoidance counts the name line only),
// dark and light backgrounds, a party marker with its count and a speech
// bubble with its tail, after the world entry, as the world view's rows will
// create them.
TEST_F(KcUiDisplayTest, TheOverheadAttachmentsMatchTheirGolden) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    JoinTheWorld();
    if (HasFatalFailure()) return;
    StartToTheLoginScreen();
    if (HasFatalFailure()) return;
    Show();
    TypeTheLogin();
    if (HasFatalFailure()) return;
    Settle();
    const u32 game = FrameGetChild(UiRootGet(), kUiRootGame);
    ASSERT_NE(PlayIntoTheMap(), 0u);
    ASSERT_TRUE(UntilTheWorldShows()) << Transcript();
    Settle();
    const u32 view = FrameGetChild(game, kUiGameWorld), own = ChCliGetOwnAgentId();
    ASSERT_NE(own, 0u);
    const AtNameDesc plates[3] = {{own, 1, 0, u"Aria", -3, 0, 0, 0, nullptr, 0, 0},
                                  {own, 1, 0, u"Bo", -2, 0, 0, 0, u"Guard", 0, 0},
                                  {own, 1, 0, u"Cyrus of the Hills", -3, 0, 0, 0, nullptr, 0, 0}};
    const AtPartyDesc party{1, 3, 0xFF00FFFF};
    std::vector<u16> said;
    for (const u16* c = TextFormat(8, {TextStr(7, u"Over here!")}); c && *c; ++c) said.push_back(*c);
    said.push_back(0);
    const AtMonologDesc bubble{own, said.data(), 0, 0};
    auto make = [&](u32 id, FrProc proc, const void* desc) {
        const u32 f = FrameCreate(view, 0, id, proc, uintptr_t(desc), nullptr);
        FrameSetLayer(f, kAtLayer);
        return f;
    };
    for (u32 i = 0; i < 3; ++i) ASSERT_NE(make(kAtBasePlate + i + 1, AtNameProc, &plates[i]), 0u);
    ASSERT_NE(make(kAtBaseMarker + own, AtPartyProc, &party), 0u);
    ASSERT_NE(make(kAtBaseBubble + own, AtMonologProc, &bubble), 0u);
    Settle();
    Keep("plate-avoidance.png");
    // The middle of the picture, where the own character stands: the world
    // around it moves a little (the character breathes), the rest of the
    // heads-up windows are other tests' business.
    const host::GpuFrameBuffer& f = sink.last;
    const u32 w = 480, h = 360, x0 = (f.width - w) / 2, y0 = f.height / 2 - h / 2;
    std::vector<u32> crop;
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x) crop.push_back(f.at(x0 + x, y0 + y));
    host::test::ExpectGoldenAt(std::string(KV_TEST_DATA) + "/ui/plate-avoidance.png", "plate-avoidance", crop, w, h,
                               8, w * h / 50);
}

// The width and height of a JPEG file's frame, from its start-of-frame marker.
bool JpegSize(const std::string& path, u32* width, u32* height) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<u8> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t i = 2; i + 9 < b.size();) {
        if (b[i] != 0xFF) return false;
        const u8 marker = b[i + 1];
        const size_t length = size_t(b[i + 2]) << 8 | b[i + 3];
        if (marker >= 0xC0 && marker <= 0xC2) {
            *height = u32(b[i + 5]) << 8 | b[i + 6];
            *width = u32(b[i + 7]) << 8 | b[i + 8];
            return true;
        }
        i += 2 + length;
    }
    return false;
}

std::string s_shots;

// The login screen's options button opens the options frame with its title
// and the General, Graphics and Sound tabs; the Graphics tab lists the
// windowed mode first. A screenshot of that run reads back at the window's
// size. Kept as options-general.png and options-graphics.png.
TEST_F(KcUiDisplayTest, TheOptionsButtonOpensTheOptionsAndAShotIsTheWindowsSize) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    StartToTheLoginScreen();
    if (HasFatalFailure()) return;
    Show();
    Settle();
    const u32 button = FrameGetChild(FrameGetChild(pregame, kUiPregameLogin), kActFrLoginOptions);
    ASSERT_NE(button, 0u);
    ClickFrame(button);
    ASSERT_TRUE(WaitFor([] { return FrameGetChild(UiRootGet(), kUiRootOptions) != 0; }));
    const u32 options = FrameGetChild(UiRootGet(), kUiRootOptions);
    for (u32 tab : {kUiOptionsTabGeneral, kUiOptionsTabGraphics, kUiOptionsTabSound})
        EXPECT_NE(UiOptionsGetPage(options, tab), 0u) << tab;
    EXPECT_EQ(UiOptionsGetPage(options, kUiOptionsTabKeys), 0u) << "no key page outside the world";
    EXPECT_NE(FrameGetChild(options, 0), 0u) << "title";
    Settle(90);
    Keep("options-general.png");
    FrameSendMessage(FrameGetChild(options, 1), CTL_PAGE_MSG_SHOW, kUiOptionsTabGraphics, 0);
    Settle(90);
    const u32 modes = FrameGetChild(UiOptionsGetPage(options, kUiOptionsTabGraphics), kDlgOptGrResolution);
    ASSERT_NE(modes, 0u);
    ASSERT_GT(CtlDropListGetCount(modes), 0u);
    char16_t first[128] = {};
    CtlDropListCopyItemText(modes, 0, 128, first);
    EXPECT_EQ(std::u16string(first), u"Windowed") << "the windowed entry first";
    Keep("options-graphics.png");
    // A shot of the next drawn frame, into a folder of the test's own.
    s_shots = folder.Native("shots");
    std::filesystem::create_directories(s_shots);
    UiScreenServices services = UiScreenRealServices();
    services.GetFolder = [](u32 capacity, char16_t* out) {
        u32 i = 0;
        for (; i + 1 < capacity && i < s_shots.size(); ++i) out[i] = char16_t(s_shots[i]);
        out[i] = 0;
    };
    UiScreenSetHooksForTest(&services);
    // The screenshot key, as the test's key map binds it.
    u32 map[kFrKeyCount];
    for (u32 i = 0; i < kFrKeyCount; ++i) map[i] = i;
    map[79] = kUiKeyScreenshot;
    FrameSetKeyMap(kFrKeyCount, map);
    FrKeyOnKeyDown(EvtKeyPayload{79, 0, 0});
    FrKeyOnKeyUp(EvtKeyPayload{79, 0, 0});
    auto shot = [] {
        for (const auto& e : std::filesystem::directory_iterator(s_shots))
            if (e.path().extension() == ".jpg") return e.path().string();
        return std::string();
    };
    // The file may still be on its way to the disk: wait for a whole header.
    u32 width = 0, height = 0;
    const bool written = WaitFor([&] { return !shot().empty() && JpegSize(shot(), &width, &height); });
    UiScreenSetHooksForTest(nullptr);
    ASSERT_TRUE(written);
    EXPECT_EQ(width, sink.last.width);
    EXPECT_EQ(height, sink.last.height);
}

// The login dialog's create button opens the account wizard; its start page
// leads to the address page, pictured with a typed address as
// account-wizard-address.png.
TEST_F(KcUiDisplayTest, TheAccountWizardsAddressPageIsPictured) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    StartToTheLoginScreen();
    if (HasFatalFailure()) return;
    Show();
    Settle();
    const u32 dialog =
        FrameGetChild(FrameGetChild(pregame, kUiPregameLogin), u32(kActFrLoginDialogs) + kActFrLoginDialog);
    ASSERT_NE(FrameGetChild(dialog, kActDlgLoginBtnCreate), 0u);
    ClickFrame(FrameGetChild(dialog, kActDlgLoginBtnCreate));
    const auto wizard = [] { return FrameGetChild(FrameGetChild(UiRootGet(), kUiRootGame), kUiGameAccountWizard); };
    ASSERT_TRUE(WaitFor([&] { return wizard() != 0; }));
    Settle();
    CtlBtnClick(FrameGetChild(FrameGetChild(wizard(), kActCreateLogin), kActCreateLoginBtnCreate));
    CtlBtnClick(FrameGetChild(wizard(), kActCreateBtnNext));
    ASSERT_EQ(ActCreateGetState(wizard()), kActCreateStateAddress);
    const u32 page = FrameGetChild(wizard(), kActCreateAddress);
    ASSERT_NE(page, 0u);
    Type(FrameGetChild(page, kActCrFirstName), u"Ann");
    Type(FrameGetChild(page, kActCrLastName), u"Lee");
    Type(FrameGetChild(page, kActCrAddress1), u"1 Harbour Road");
    Type(FrameGetChild(page, kActCrCity), u"Port Town");
    Type(FrameGetChild(page, kActCrPostal), u"12345");
    Settle(60);
    EXPECT_TRUE(FrameIsVisible(page));
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(wizard(), kActCreateBtnNext))) << "no country chosen yet";
    Keep("account-wizard-address.png");
}

// A test frame with the four progress bar looks at half, a recharge clock at
// half over a white icon and an open district list, kept as progress-bars.png.
// The Effect bar's fill ends at half its inner width; the clock darkens the
// icon's left half.
GmClock s_clock;
FrRectF s_icon{};

u32 ClockFrameProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgPaint) {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        const FrRectF& c = p->client;
        s_icon = {c.x1 - 80, c.y1 - 80, c.x1 - 16, c.y1 - 16};
        if (p->layers & 1) {
            static const u8 kPanel[4] = {30, 34, 44, 255};
            HHandle material = FrGr().GrMaterialCreateColor(kPanel, 0x3E0, 0);
            FrameAddModel(info->frameId, c, material, {1, 1}, {0, 0}, 0, nullptr);
            HandleClose(material);
        }
        if (p->layers & 0x10) {
            static const u8 kWhite[4] = {255, 255, 255, 255};
            HHandle material = FrGr().GrMaterialCreateColor(kWhite, 0x3E0, 0);
            FrameAddModel(info->frameId, s_icon, material, {1, 1}, {0, 0}, 4, nullptr);
            HandleClose(material);
        }
        if (p->layers & 0x20) {
            HHandle m = GmClockMakeModel(&s_clock, s_icon);
            if (m) FrameAddContent(info->frameId, 1, &m, 5);
            HandleClose(m);
        }
    }
    return FrameDefProc(info, w, l);
}

TEST_F(KcUiDisplayTest, TheProgressBarsAndTheClockArePictured) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    StartToTheLoginScreen();
    if (HasFatalFailure()) return;
    Show();
    Settle();
    GmClockCreate(&s_clock, 10);
    GmClockSet(&s_clock, 5, 10);
    const float u = FrameGetPixelUnit();
    const u32 panel = FrameCreate(0, FR_STYLE_TOPLEVEL, 0, ClockFrameProc, 0, nullptr);
    FrameSetRect(panel, {40 * u, 300 * u}, {520 * u, 320 * u});
    struct BarRow {
        FrProc proc;
        u32 style;
        u32 message;
        uintptr_t value;  // the bar's kind, type or colour
    };
    static const u8 kGreen[4] = {0, 255, 0, 255};
    const BarRow rows[] = {
        {UiCtlProgressLoadProc, 0, UI_PROGRESS_LOAD_MSG_KIND, 0},
        {UiCtlProgressMissionProc, 0, UI_PROGRESS_MISSION_MSG_ARROWS, 2},
        {UiCtlProgressEffectProc, 0, UI_PROGRESS_EFFECT_MSG_COLOR, uintptr_t(kGreen)},
        {UiCtlProgressAttribProc, 0, UI_PROGRESS_ATTRIB_MSG_TYPE, 2},
    };
    u32 bars[4] = {};
    for (u32 i = 0; i < 4; ++i) {
        bars[i] = FrameCreate(panel, 0, i + 1, rows[i].proc, 0, nullptr);
        FrameSetRect(bars[i], {20 * u, (260 - 50 * float(i)) * u}, {360 * u, (i == 2 ? 12 : 30) * u});
        FrameSendMessage(bars[i], CTL_PROGRESS_MSG_SET_MAX, 100, 0);
        FrameSendMessage(bars[i], CTL_PROGRESS_MSG_SET_VALUE, 50, 0);
        FrameSendMessage(bars[i], rows[i].message, rows[i].value, 0);
    }
    // An open district list below them, without counts: its fixed entries.
    const u32 selector = FrameCreate(panel, 0, 10, UiCtlDistrictProc, 0, nullptr);
    FrameSetRect(selector, {20 * u, 50 * u}, {240 * u, 30 * u});
    const UiDistrictRecord here{0, 0, 0, 1};
    FrameSendMessage(selector, UI_DISTRICT_MSG_SET, uintptr_t(&here), 0);
    const u32 list = FrameGetChild(selector, kUiDistrictList);
    ASSERT_NE(list, 0u);
    FrameSendMessage(bars[0], CTL_PROGRESS_MSG_SET_CAPTION, uintptr_t(TextFormat(8, {TextStr(7, u"Loading")})), 0);
    FrameSendMessage(bars[3], CTL_PROGRESS_MSG_SET_CAPTION, uintptr_t(TextFormat(8, {TextStr(7, u"Level 5")})), 0);
    Settle(60);
    CtlDropListOpen(list);
    Settle(60);
    EXPECT_TRUE(CtlDropListIsOpen(list));
    EXPECT_GE(CtlDropListGetCount(list), 2u) << "the list shows its entries";
    Keep("progress-bars.png");
    // Window pixels of a rectangle in a frame's own units.
    auto pixels = [&](u32 frame, FrRectF r, s32* x0, s32* y0, s32* x1, s32* y1) {
        const FrRectF f = FrFrameFromId(frame)->rect.outer, root = FrRectRoot();
        const float sx = float(sink.last.width) / (root.x1 - root.x0), sy = float(sink.last.height) / (root.y1 - root.y0);
        *x0 = s32(std::lround((f.x0 + r.x0 - root.x0) * sx)), *x1 = s32(std::lround((f.x0 + r.x1 - root.x0) * sx));
        *y0 = s32(std::lround((root.y1 - (f.y0 + r.y1)) * sy)), *y1 = s32(std::lround((root.y1 - (f.y0 + r.y0)) * sy));
    };
    auto rgb = [&](s32 x, s32 y) { return sink.last.at(u32(x), u32(y)) & 0xFFFFFF; };
    // The Effect bar: green from one pixel in, over half the inner width.
    s32 x0, y0, x1, y1;
    FrSizeF size{};
    FrameGetGeometry(bars[2], nullptr, &size, nullptr, nullptr);
    pixels(bars[2], {0, 0, size.w, size.h}, &x0, &y0, &x1, &y1);
    const s32 row = (y0 + y1) / 2;
    s32 first = -1, last = -1;
    for (s32 x = x0; x < x1; ++x) {
        const u32 c = rgb(x, row);
        if ((c >> 8 & 0xFF) > 200 && (c >> 16 & 0xFF) < 60 && (c & 0xFF) < 60) {
            if (first < 0) first = x;
            last = x;
        }
    }
    ASSERT_GE(first, 0) << "no green fill";
    const s32 inner = (x1 - x0) - 2;
    EXPECT_NEAR(first, x0 + 1, 1);
    EXPECT_NEAR(last - first + 1, inner / 2, 2) << "half the inner width";
    // The clock over the white icon: the left half darkened, the right half white.
    pixels(panel, s_icon, &x0, &y0, &x1, &y1);
    u32 darkLeft = 0, whiteRight = 0, total = 0;
    for (s32 y = y0 + 2; y < y1 - 2; ++y)
        for (s32 x = x0 + 2; x < x1 - 2; ++x) {
            if (x == (x0 + x1) / 2 || x == (x0 + x1) / 2 - 1) continue;
            const u32 c = rgb(x, y) & 0xFF;
            ++total;
            if (x < (x0 + x1) / 2) darkLeft += c < 160;
            else whiteRight += c > 240;
        }
    EXPECT_GT(darkLeft, total * 45 / 100) << "the dark wedge covers the left half";
    EXPECT_GT(whiteRight, total * 45 / 100) << "the right half is recharged";
    FrameDestroy(panel);
    GmClockDestroy(&s_clock);
}

// The store over character select, through its states: the promotion
// (state 7), the start page (8), a showcase (9) with the cart panel open,
// the checkout (0), Confirm (1), pay by phone (6), then, for an account
// without a payment account, the link page (4); kept as store-*.png.
// Each page is checked where the store's forms place it: its panel art lies
// over the backdrop, and the backdrop's clear colour shows in the top band
// in the browsing states.
class KcStoreDisplayTest : public KcUiDisplayTest {
protected:
    static u32 Bits(float f) {
        u32 b;
        std::memcpy(&b, &f, 4);
        return b;
    }
    void SetUp() override {
        KcUiDisplayTest::SetUp();
        if (HasFatalFailure()) return;
        for (u32 entry : {17u, 28u}) {
            loopsrv::StoreEntry e;
            e.value = StoreGetProductCode(entry);
            const float price = 4.5f;
            for (u32 k = 0; k < 4; ++k) std::memcpy(e.a.data() + 4 * k, &price, 4);
            scenario.entries.push_back(e);
        }
        scenario.end1 = 1;
        scenario.prices = {0, 0, 1, Bits(4.5f), 0, 0, 0, Bits(4.5f)};
        scenario.checkoutText = "4111222233334444:123";
        scenario.priced = {0, 4242, 1, Bits(4.5f), 0, 0, 0, Bits(4.5f)};
        NetSettingsSetCredentialKey(config.keys.credKey.data(), u32(config.keys.credKey.size()));
        for (u32 id : {100u, 101u}) ConstCountrySetRowForTest(id, id == 100 ? u"DE" : u"US", 30001 + id);
    }
    void TearDown() override {
        for (u32 id : {100u, 101u}) ConstCountrySetRowForTest(id, nullptr, 0);
        NetSettingsSetCredentialKey(nullptr, 0);
        KcUiDisplayTest::TearDown();
    }
    u32 Game() const { return FrameGetChild(UiRootGet(), kUiRootGame); }
    u32 Store() const { return FrameGetChild(Game(), kUiGameStore); }
    // The pregame asks the game frame for the store, as character select does.
    void OpenStore(u32 promotion) {
        loopsrv::ServerSetStoreScenario(server, scenario);
        static u32 s_promotion;
        s_promotion = promotion;
        InStep([] {
            const u32 request[3] = {0, s_promotion, 1};  // offer flags, promotion, store argument
            const u32 game = FrameGetChild(UiRootGet(), kUiRootGame);
            FrameNotifyParent(FrameGetChild(game, kUiGamePregame), kUiPregameNotifyStore, uintptr_t(request), 0);
        });
        ASSERT_NE(Store(), 0u);
    }
    bool At(u32 state) { return Store() && StoreGetState(Store()) == state && !StoreChild(Store(), kStoreNetWait); }
    // A store page notifies the store frame, as its button does.
    void Raise(u32 child, u32 code) {
        const u32 page = StoreChild(Store(), child);
        ASSERT_NE(page, 0u) << "child " << child;
        FrameNotifyParent(page, code, 0, 0);
        Steps(2);
    }
    // The window rectangle of a point range of the store's forms (units of
    // its 1024 x 768 design), in pixels of the last frame.
    void Design(float x0, float y0, float x1, float y1, s32* px0, s32* py0, s32* px1, s32* py1) const {
        const float w = float(sink.last.width), h = float(sink.last.height);
        const float sx = w / 1024, sy = h / 768;
        *px0 = s32(x0 * sx), *px1 = s32(x1 * sx), *py0 = s32(y0 * sy), *py1 = s32(y1 * sy);
    }
    // Share of the pixels of a design rectangle that are near a colour.
    float Share(float x0, float y0, float x1, float y1, u32 rgb, s32 within) const {
        s32 a, b, c, d;
        Design(x0, y0, x1, y1, &a, &b, &c, &d);
        u32 n = 0, total = 0;
        for (s32 y = b; y < d; ++y)
            for (s32 x = a; x < c; ++x) {
                ++total;
                n += NearRgb(sink.last.at(u32(x), u32(y)) & 0xFFFFFF, rgb, within);
            }
        return total ? float(n) / float(total) : 0;
    }
    // The TopBar strip (design row 97 to 105) in its colour.
    void ExpectTopBar(const char* what) {
        EXPECT_GT(Share(100, 99, 900, 103, 0xE6BE3C, 40), 0.5f) << what << ": the TopBar's strip";
    }
    // The Logo's texture in its place: not the backdrop's one colour.
    void ExpectLogo(const char* what, u32 clear) {
        EXPECT_LT(Share(20, 10, 480, 90, clear, 6), 0.9f) << what << ": the Logo";
    }
    static u32 Overlaid(u32 rgb) {
        const u32 art[3] = {20, 24, 40};
        u32 out = 0;
        for (u32 i = 0; i < 3; ++i) {
            const u32 c = rgb >> (16 - 8 * i) & 0xFF;
            out |= ((c * 145 + art[i] * 110) / 255) << (16 - 8 * i);
        }
        return out;
    }
    loopsrv::StoreScenario scenario;
};

TEST_F(KcStoreDisplayTest, TheStoreIsPicturedInItsStates) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    StartToTheLoginScreen();
    if (HasFatalFailure()) return;
    Show();
    TypeTheLogin();
    if (HasFatalFailure()) return;
    Settle(30);

    // The promotion, right after the first catalogue.
    OpenStore(1);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitFor([&] { return At(STORE_STATE_PROMO); })) << "state " << StoreGetState(Store());
    Settle(120);
    Keep("store-promo.png");
    ExpectTopBar("state 7");
    ExpectLogo("state 7", 0x3C1927);

    // The promotion's own button leads on to the start page (state 8).
    Raise(kStorePromo, 6);
    ASSERT_TRUE(WaitFor([&] { return At(STORE_STATE_START); }));
    Settle(120);
    Keep("store-start.png");
    ExpectTopBar("state 8");
    EXPECT_GT(Share(780, 560, 1000, 740, 0x4D251A, 8), 0.5f) << "state 8's clear colour beside the page";

    // A showcase (state 9): its clear colour in the top band, the overlay
    // over the backdrop below it.
    FrameBroadcast(STORE_MSG_GOTO_KIND, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return At(STORE_STATE_SHOWCASE_0); }));
    Settle(120);
    Keep("store-showcase.png");
    // The set's backdrop blocks fill the view's upper half: the clear colour
    // shows below them, under the overlay (its art: 20, 24, 40 at 110/255).
    EXPECT_GT(Share(780, 560, 1000, 740, Overlaid(0x5F4216), 10), 0.5f) << "state 9's clear colour under the overlay";
    const u32 band = Brightness(Pixel(900 / 1024.0f, 60 / 768.0f)), below = Brightness(Pixel(900 / 1024.0f, 200 / 768.0f));
    EXPECT_GT(band, below + 8) << "the overlay leaves the top band of 105 units";
    ExpectTopBar("state 9");

    // Two products in the cart: the cart panel opens over the NavBar.
    StoreCart* cart = nullptr;
    FrameBroadcast(STORE_MSG_GET_CART, uintptr_t(&cart), 0);
    ASSERT_NE(cart, nullptr);
    StoreCartAdd(cart, 17);
    StoreCartAdd(cart, 28);
    Settle(60);
    Keep("store-cart.png");
    const u32 nav = StoreChild(Store(), kStoreNavBar);
    ASSERT_NE(nav, 0u);
    EXPECT_EQ(StoreNavBarPanelTarget(nav), 1.0f);
    EXPECT_LT(Share(790, 130, 1010, 400, 0x5F4216, 6), 0.2f) << "the cart panel's art";

    // The checkout (state 0) with its prices.
    CtlBtnClick(StoreChild(nav, 1));
    ASSERT_TRUE(WaitFor([&] {
        const u32 page = StoreChild(Store(), kStoreCheckout);
        return At(STORE_STATE_CHECKOUT) && page && (StoreCheckoutReadiness(page) & kStoreReadyPriced);
    }));
    Settle(60);
    Keep("store-checkout.png");
    const u32 clear0 = 0x041061;
    EXPECT_LT(Share(60, 130, 960, 690, clear0, 6), 0.5f) << "the checkout's panels";

    // Confirm (state 1) after an order the server accepts.
    const u32 checkout = StoreChild(Store(), kStoreCheckout);
    const u32 pay = StoreChild(checkout, kStoreCheckoutPayment), bill = StoreChild(checkout, kStoreCheckoutBilling);
    StoreFieldSet(pay, kStorePayName, u"Zed Quimby");
    StoreFieldSet(pay, kStorePayCard, u"4111222233334444");
    StoreFieldSet(pay, kStorePayCode, u"123");
    StoreFieldSet(bill, kStoreBillLine1, u"1 Long Road");
    StoreFieldSet(bill, kStoreBillCity, u"Bonn");
    StoreFieldSet(bill, kStoreBillPostal, u"53111");
    const u32 country = StoreChild(bill, kStoreBillCountry);
    ASSERT_TRUE(StoreDropListSelectData(country, 101));
    FrameNotifyParent(country, CTL_DROP_NOTIFY_SELECTED, u32(CtlDropListGetSelection(country)), 0);
    for (u32 id : {kStorePayName, kStorePayCard, kStorePayCode})
        FrameNotifyParent(StoreChild(StoreChild(pay, id), kUiLabelEditBox), CTL_EDIT_NOTIFY_CHANGED, 0, 0);
    for (u32 id : {kStoreBillLine1, kStoreBillCity, kStoreBillPostal})
        FrameNotifyParent(StoreChild(StoreChild(bill, id), kUiLabelEditBox), CTL_EDIT_NOTIFY_CHANGED, 0, 0);
    Steps(2);
    ASSERT_EQ(StoreCheckoutReadiness(checkout), u32(kStoreReadyAll));
    Raise(kStoreCheckoutNext, 6);
    ASSERT_TRUE(WaitFor([&] { return At(STORE_STATE_CONFIRM); }));
    Settle(60);
    Keep("store-confirm.png");
    EXPECT_LT(Share(232, 180, 792, 580, 0x5F4216, 6), 0.5f) << "Confirm's panel";

    // Continue, then a product paid by phone (state 6).
    Raise(kStoreConfirm, 7);
    ASSERT_TRUE(WaitFor([&] { return At(STORE_STATE_START); }));
    StoreCartSetPhoneProduct(cart, 17);
    ASSERT_TRUE(WaitFor([&] { return At(STORE_STATE_PHONE_PAY); }));
    Settle(60);
    Keep("store-phone.png");
    EXPECT_LT(Share(20, 125, 1004, 690, 0x003399, 6), 0.5f) << "the phone page's panel";

    // The store ends: the pregame's picture is back.
    InStep([] {
        const u32 game = FrameGetChild(UiRootGet(), kUiRootGame);
        FrameNotifyParent(FrameGetChild(game, kUiGameStore), 6, 0, 0);
    });
    ASSERT_TRUE(WaitFor([&] { return Store() == 0; }));
    Settle(60);
    Keep("store-closed.png");
    EXPECT_EQ(UiGetScreen(), 2u) << "character select again";
    EXPECT_LT(Share(100, 99, 900, 103, 0xE6BE3C, 40), 0.1f) << "no store bar over the pregame";

    // Unlinked: the link page (state 4), then pay by phone (state 6).
    scenario.openResult = 176;
    OpenStore(0);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitFor([&] { return At(STORE_STATE_START); }));
    cart = nullptr;
    FrameBroadcast(STORE_MSG_GET_CART, uintptr_t(&cart), 0);
    ASSERT_NE(cart, nullptr);
    StoreCartAdd(cart, 17);
    Steps(2);
    CtlBtnClick(StoreChild(StoreChild(Store(), kStoreNavBar), 1));
    ASSERT_TRUE(WaitFor([&] { return At(STORE_STATE_LINK); }));
    Settle(60);
    Keep("store-link.png");
    EXPECT_LT(Share(282, 160, 742, 600, 0x003399, 6), 0.5f) << "the link page's panel";

}

}  // namespace
}  // namespace kcui
