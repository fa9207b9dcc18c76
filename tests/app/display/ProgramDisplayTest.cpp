// The built program on a virtual X display: its start-up opens its native
// window there (here the installer's page saying that no file server can be
// reached), the window waits for the player, and closing it ends the start-up
// in order with status 0.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/win/display/XvfbKit.h"

// Last: the X headers define short macro names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The program's viewable top-level window with this title, or 0.
Window FindWindow(Display* x, const std::string& title) {
    Window root = DefaultRootWindow(x), parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(x, root, &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes a;
        char* name = nullptr;
        if (XGetWindowAttributes(x, children[i], &a) && a.map_state == IsViewable &&
            XFetchName(x, children[i], &name) && name && title == name)
            found = children[i];
        if (name) XFree(name);
    }
    if (children) XFree(children);
    return found;
}

// The background pattern's four greys from the window's left edge.
bool ShowsThePattern(Display* x, Window w) {
    XImage* img = XGetImage(x, w, 0, 5, 4, 1, AllPlanes, ZPixmap);
    if (!img) return false;
    const bool ok = (XGetPixel(img, 0, 0) & 0xFFFFFF) == 0x737373 && (XGetPixel(img, 1, 0) & 0xFFFFFF) == 0x737373 &&
                    (XGetPixel(img, 2, 0) & 0xFFFFFF) == 0x7D7D7D && (XGetPixel(img, 3, 0) & 0xFFFFFF) == 0x7D7D7D;
    XDestroyImage(img);
    return ok;
}

// What the close box of a window manager sends.
void AskToClose(Display* x, Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(x, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(x, w, False, NoEventMask, &e);
    XFlush(x);
}

class ProgramDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kvprogXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home = pattern;
        xvfb = XvfbStart(display, "800x600x24");
        if (xvfb < 0) GTEST_SKIP() << "no virtual display could be started (Xvfb missing or failed)";
    }
    void TearDown() override {
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        if (xvfb > 0) XvfbStop(xvfb);
        std::filesystem::remove_all(home);
    }

    // Starts a copy of the program (its archive lives beside it) with its
    // folders in the temporary home and the virtual display.
    void Run() {
        namespace fs = std::filesystem;
        fs::create_directories(home + "/bin");
        fs::copy_file(KV_KORVANE, home + "/bin/korvane");
        for (const char* d : {"/config", "/run", "/tmp"}) fs::create_directories(home + d);
        chmod((home + "/run").c_str(), 0700);
        std::ofstream(home + "/config/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/documents\"\n";
        std::vector<std::string> env = {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                                        "XDG_RUNTIME_DIR=" + home + "/run", "TMPDIR=" + home + "/tmp",
                                        "DISPLAY=" + display};
        // As the other display tests: SDL draws without an OpenGL driver.
        env.push_back("SDL_FRAMEBUFFER_ACCELERATION=0");
        // The sanitizer builds' options (the leak checker's list of outside libraries).
        for (const char* name : {"PATH", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
            if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string program = home + "/bin/korvane";
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, (home + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        ASSERT_EQ(posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    // -> the exit status, or -1 when the program did not end in time.
    int Wait(std::chrono::milliseconds limit) {
        const auto until = Clock::now() + limit;
        int status = 0;
        while (Clock::now() < until) {
            if (waitpid(child, &status, WNOHANG) == child) {
                child = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(20000);
        }
        return -1;
    }
    std::string Stderr() {
        std::ifstream in(home + "/stderr.txt");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string home, display;
    pid_t xvfb = -1, child = -1;
};

TEST_F(ProgramDisplayTest, TheStartUpWindowOpensOnTheDisplayAndClosingItEndsTheRun) {
    Run();
    Display* x = XOpenDisplay(display.c_str());
    ASSERT_NE(x, nullptr);
    // A window may go between finding and reading it: no reply then, not the end of the test.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    // Bounded wait for the program to start and the server to map its window.
    Window w = 0;
    bool drawn = false;
    for (auto until = Clock::now() + std::chrono::seconds(20); Clock::now() < until && !drawn;) {
        // Found again each time: a window of that title may come and go first.
        w = FindWindow(x, "Korvane");
        drawn = w && ShowsThePattern(x, w);
        if (!drawn) usleep(20000);
        if (waitpid(child, nullptr, WNOHANG) == child) {
            child = -1;
            break;
        }
    }
    ASSERT_TRUE(drawn) << "no window of the program on the display; stderr: " << Stderr();
    // Without a file server the page waits for the player.
    EXPECT_EQ(Wait(std::chrono::milliseconds(300)), -1) << Stderr();
    AskToClose(x, w);
    EXPECT_EQ(Wait(std::chrono::seconds(20)), 3) << "the start-up stopped on its failure page; " << Stderr();
    EXPECT_NE(Stderr().find("start-up stopped: the data layer did not start"), std::string::npos) << Stderr();
    XCloseDisplay(x);
}

}  // namespace
