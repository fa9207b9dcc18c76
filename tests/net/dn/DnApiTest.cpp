// The downloader's start-up over a temporary archive and the loopback
// server's file role: the archive opened, the start-up set fetched behind the
// splash, an update refused, no server, and requests batched by mode.
#include "net/dn/DnApi.h"

#include "base/rtl/ByteLe.h"
#include "events/EvtTestUtil.h"
#include "host/registry/Registry.h"
#include "host/win/HostDisplay.h"
#include "loopsrv/LsServer.h"
#include "net/DnStartKit.h"
#include "net/dn/DnArchive.h"
#include "net/dn/DnDlg.h"
#include "net/fc/FcSrv.h"
#include "net/dn/DnSplash.h"
#include "const/ConstTxtEmb.h"
#include "net/LogCapture.h"
#include "net/gc/NetSettings.h"
#include "platform/input/OsClipboard.h"
#include "platform/io/ExeIo.h"
#include "platform/system/InInstall.h"
#include "platform/system/OsPatch.h"
#include "base/rtl/Path.h"
#include "platform/storage/FileTestUtil.h"
#include "const/ConstManifest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

std::vector<u8> Words(std::initializer_list<u32> words) {
    std::vector<u8> out(words.size() * 4);
    u32 i = 0;
    for (u32 w : words) LePut32(out.data() + 4 * i++, w);
    return out;
}

std::vector<u8> Pattern(u32 size, u32 seed) {
    std::vector<u8> v(size);
    for (u32 i = 0; i < size; ++i) v[i] = u8((i * 7 + seed) ^ (i >> 5));
    return v;
}

constexpr u32 kTable = 0x9000;
constexpr u32 kF = 0x2001, kG = 0x2002;
constexpr u32 kBF = 0x3001, kBG = 0x3002;

// Percent-bar samples read from the splash while the loop runs.
std::vector<u32> g_greens;

u32 g_now = 0;
u32 FakeNow() {
    return g_now;
}

class DnApiTest : public kvtest::GameContextTest {
protected:
    void SetUp() override {
        GameContextTest::SetUp();
        std::string why;
        server = dnkit::Begin(folderUtf8(), path, &why);
        ASSERT_NE(server, nullptr) << why;
        scenario.depTableId = kTable;
        scenario.files[kTable] = {Words({0, kBF, kF, 0, kBG, kG, 0}), loopsrv::FileMode::Compressed};
        scenario.files[kBF] = {Pattern(300000, 1), loopsrv::FileMode::Stored};
        scenario.files[kBG] = {Pattern(5000, 2), loopsrv::FileMode::Compressed};
        const u32 manifest[] = {kF};
        ConstManifestSetForTest(0, manifest, 1);
        g_greens.clear();
    }
    void TearDown() override {
        dnkit::End(server);
        GameContextTest::TearDown();
    }
    std::string folderUtf8() {
        std::string out = folder.Native("");
        if (!out.empty() && out.back() == '/') out.pop_back();
        return out;
    }
    // Main thread start-up, then the data start-up in the game context.
    u32 StartUp(u32 installMode = 0) {
        DnSetEnabled(1);
        EXPECT_EQ(DnStartup(), 1u);
        Start();
        Enter();
        return DnInitData(installMode, 0, 0, 0, 0);
    }
    std::vector<u8> Read(u32 id) {
        ExeArchiveFile* a = DnArchiveGet();
        u32 opened = 0;
        if (!ExeFileOpenStream(a, id, 0, kExeFileRead, &opened)) return {};
        u32 size = 0;
        const u8* data = ExeFileReadStream(a, id, 0, &size);
        std::vector<u8> out(data, data + size);
        ExeFileFreeData(data);
        ExeFileCloseStream(a, id, 0, &opened);
        return out;
    }
    u32 Requests(u32 baseId) {
        u32 n = 0;
        for (const loopsrv::Event& e : loopsrv::ServerEvents(server)) {
            if (e.kind != loopsrv::EventKind::Recv || e.role != loopsrv::Role::File || e.msg.code != 3) continue;
            for (size_t i = 0; i + 1 < e.msg.fields.size(); i += 2) n += e.msg.fields[i].num == baseId;
        }
        return n;
    }
    // Bounded in time, not in steps: the file-server client runs on the real
    // clock, and on a loaded machine a connection it dropped is tried again
    // only after its 10 s retry delay. Only a failure waits the bound out.
    bool WaitFor(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
        while (std::chrono::steady_clock::now() < end) {
            if (done()) return true;
            ExeIoSleep(2);
        }
        return false;
    }
    filetest::TempFolder folder;
    std::u16string path = folder.Path("Kv.dat");
    loopsrv::Server* server = nullptr;
    loopsrv::FileScenario scenario;
};

// The bar's green channel: how far the percent bar is filled on row 266.
// Each pass lets 250 ms pass, so that every pass reads the progress afresh.
void SampleSplash(OsWindow*) {
    g_now += 250;
    const host::WinId w = DnSplashGetWindow();
    std::vector<u8> bgr;
    s32 width = 0, height = 0;
    if (!w || !host::WinReadPixels(w, bgr, width, height) || height < 270) return;
    u32 filled = 0;
    for (s32 x = 30; x < 482; ++x) filled += bgr[(266 * size_t(width) + x) * 3 + 1] == 160;
    g_greens.push_back(filled);
}

TEST_F(DnApiTest, TheStartUpOpensTheArchiveAndFetchesTheStartUpSetBehindTheSplash) {
    loopsrv::ServerSetFileScenario(server, scenario);
    DnDlgSetModalHooksForTest(SampleSplash);
    DnTrackSetClockForTest(FakeNow);
    ASSERT_EQ(StartUp(), 1u);
    DnTrackSetClockForTest(nullptr);
    EXPECT_EQ(Read(kBF), scenario.files[kBF].data);
    EXPECT_EQ(Requests(kBG), 0u);
    EXPECT_NE(DnSplashGetWindow(), 0u);  // hidden, until the game's window takes over
    EXPECT_FALSE(host::WinIsVisible(DnSplashGetWindow()));
    DnCloseSplash();
    EXPECT_EQ(DnSplashGetWindow(), 0u);
    // The bar, read from the window, grew and never went back.
    ASSERT_FALSE(g_greens.empty());
    // Empty while the version is checked: nothing asked for is no full bar.
    EXPECT_EQ(g_greens.front(), 0u);
    for (size_t i = 1; i < g_greens.size(); ++i) EXPECT_GE(g_greens[i], g_greens[i - 1]) << i;
    EXPECT_GT(g_greens.back(), 400u);
}

TEST_F(DnApiTest, AnotherRootIdIsRefusedOnceAndTheStartUpGoesOn) {
    scenario.root = 0x123456;
    loopsrv::ServerSetFileScenario(server, scenario);
    kvtest::LogCapture log;
    ASSERT_EQ(StartUp(), 1u);
    EXPECT_EQ(log.Count("updates from a server are refused"), 1u);
    EXPECT_EQ(Requests(0x123456), 0u);
    EXPECT_TRUE(Read(0x123456).empty());
    EXPECT_EQ(Read(kBF), scenario.files[kBF].data);
}

TEST_F(DnApiTest, WithoutAFileServerTheFailurePageEndsTheStartUp) {
    NetSettingsSetFileServer(1, nullptr);
    NetSettingsReload();
    kvtest::LogCapture log;
    testing::internal::CaptureStderr();
    EXPECT_EQ(StartUp(), 0u);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(DnSplashGetWindow(), 0u);
    // The page keeps its text; stderr and the log name the cause.
    EXPECT_NE(said.find("no file server is configured"), std::string::npos) << said;
    EXPECT_EQ(log.Count("Start-up: no file server can be reached; no file server is configured"), 1u);
}

TEST_F(DnApiTest, AServerThatAnswersAtOnceLeavesNoWaitingLine) {
    loopsrv::ServerSetFileScenario(server, scenario);
    testing::internal::CaptureStderr();
    ASSERT_EQ(StartUp(), 1u);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find("waiting for a file server"), std::string::npos) << said;
    DnCloseSplash();
}

// The clock moves only once the fault has happened, 5 s a pass, so the
// deadline counts from the fault however slowly the machine runs.
std::function<bool()> g_faultSeen;
u32 g_faultAt = 0, g_passesAfter = 0;
bool g_failurePageSeen = false;
u32 g_passesBefore = 0;
void TickAfterTheFault(OsWindow* w) {
    if (!g_faultAt) {
        // Never hang a test: about 30 s of 10 ms passes.
        if (++g_passesBefore > 3000) host::InjectClose(OsWindowGetHandle(w));
        if (!g_faultSeen()) return;
        g_faultAt = g_now = std::max(g_now, 1u);
    }
    g_now += 5000;
    if (++g_passesAfter > 200) host::InjectClose(OsWindowGetHandle(w));  // never hang a test
    auto* d = dynamic_cast<DnDlg*>(w);
    if (d && d->FindId(6) && !g_failurePageSeen) {  // the failure page's OK
        g_failurePageSeen = true;
        host::InjectVk(OsWindowGetHandle(w), host::KeyReturn, true);
        host::InjectVk(OsWindowGetHandle(w), host::KeyReturn, false);
    }
}

// One deadline for every file fault: no byte of progress from any file server
// for 60 s ends the start-up, with or without a display, and stderr and the
// log name the cause; a server that answers the version and then nothing
// more (connected all along) ends the same way.
// The page says a server that sent what the client could not read is not the
// player's connection.
struct FileFault {
    const char* fault;
    const char* cause;
    bool unreadable;
};
const FileFault kFileFaults[] = {
    {"silent", "no file server sent anything for 60 s", false},
    {"bad-sequence", "malformed reply: sequence number", true},
    {"data-first", "malformed reply: file data before any file header", true},
    {"second-header", "malformed reply: a header of file", true},
    {"bad-crc=1000", "damaged (it failed verification)", true},
    {"transfer-above-size", "malformed reply: file 0x", true},
    {"drop-mid-file", "dropped mid-file", false},
};

bool AFaultWasSeen() {
    char fault[256];
    FcSrvGetFault(fault, sizeof fault);
    return fault[0] != 0;
}

class DnGiveUpTest : public DnApiTest {
protected:
    // Runs the data start-up until it gives up, the clock moving only once
    // faultSeen holds -> what it said on stderr. It gives up within one
    // deadline of the fault, on the failure page with a display, and says
    // on the way that it waits.
    std::string StartUpUntilItGivesUp(bool display, std::function<bool()> faultSeen) {
        g_faultSeen = std::move(faultSeen);
        g_now = 1;
        g_faultAt = g_passesAfter = g_passesBefore = 0;
        g_failurePageSeen = false;
        DnDlgSetKeepOpen(display);
        DnDlgSetModalHooksForTest(TickAfterTheFault);
        DnTrackSetClockForTest(FakeNow);
        testing::internal::CaptureStderr();
        EXPECT_EQ(StartUp(), 0u);
        const std::string said = testing::internal::GetCapturedStderr();
        DnTrackSetClockForTest(nullptr);
        DnDlgSetKeepOpen(false);
        g_faultSeen = nullptr;
        EXPECT_NE(g_faultAt, 0u) << said;
        EXPECT_LE(g_now - g_faultAt, 75000u) << said;  // and the page's few passes
        EXPECT_EQ(g_failurePageSeen, display);
        EXPECT_NE(said.find("korvane: waiting for a file server to answer"), std::string::npos) << said;
        EXPECT_EQ(DnSplashGetWindow(), 0u);
        return said;
    }
};

class DnFileFaultTest : public DnGiveUpTest, public testing::WithParamInterface<std::tuple<FileFault, bool>> {};

TEST_P(DnFileFaultTest, EndsTheStartUpWithinOneDeadlineNamingTheCause) {
    const FileFault& c = std::get<0>(GetParam());
    const bool display = std::get<1>(GetParam());
    loopsrv::Role role;
    u32 ordinal = 0;
    loopsrv::Faults faults;
    std::string error;
    ASSERT_TRUE(loopsrv::FaultParse(std::string("file:") + c.fault, &role, &ordinal, &faults, &error)) << error;
    loopsrv::ServerSetFaults(server, role, ordinal, faults);
    loopsrv::ServerSetFileScenario(server, scenario);
    // Silent: once the start-up set is asked for; the others: once the client saw the fault.
    const bool silent = faults.fileSilent;
    kvtest::LogCapture log;
    const std::string said = StartUpUntilItGivesUp(display, [this, silent] {
        return silent ? Requests(kBF) + Requests(kTable) > 0 : AFaultWasSeen();
    });
    EXPECT_NE(said.find(c.cause), std::string::npos) << said;
    EXPECT_GE(log.Count(c.cause), 1u);
    EXPECT_EQ(FcSrvSentUnreadable(), c.unreadable);
    // Without a display the page's text is on stderr.
    if (!display) {
        const char* page = ConstTxtEmbGet(c.unreadable ? kConstTxtEmbUnreadable : 8);
        EXPECT_NE(said.find(page), std::string::npos) << said;
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, DnFileFaultTest, testing::Combine(testing::ValuesIn(kFileFaults), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<FileFault, bool>>& info) {
                             std::string name;
                             for (const char* p = std::get<0>(info.param).fault; *p; ++p)
                                 name.push_back(std::isalnum(u8(*p)) ? *p : '_');
                             return name + (std::get<1>(info.param) ? "_display" : "_headless");
                         });

// The first quit signal ends the data start-up's wait at once, with or
// without a display.
u32 g_quitAfter = 0;
void QuitOnTheThirdPass(OsWindow* w) {
    g_now += 100;
    if (++g_quitAfter == 3) ExeIoSetQuitRequested(true);
    if (g_quitAfter > 2000) host::InjectClose(OsWindowGetHandle(w));  // never hang a test
}

class DnQuitTest : public DnApiTest, public testing::WithParamInterface<bool> {};

TEST_P(DnQuitTest, AQuitRequestEndsTheWaitForAFileServerAtOnce) {
    loopsrv::ServerStop(server);  // its port now refuses every connection
    server = nullptr;
    g_now = 0;
    g_quitAfter = 0;
    DnDlgSetKeepOpen(GetParam());
    DnDlgSetModalHooksForTest(QuitOnTheThirdPass);
    DnTrackSetClockForTest(FakeNow);
    EXPECT_EQ(StartUp(), 0u);
    DnTrackSetClockForTest(nullptr);
    DnDlgSetKeepOpen(false);
    ExeIoSetQuitRequested(false);
    EXPECT_LE(g_quitAfter, 4u);
    EXPECT_EQ(DnSplashGetWindow(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Display, DnQuitTest, testing::Bool());

// File servers that never answer end the start-up on the failure page, with a
// display (the player answers it) or without (nobody can close the splash);
// stderr says what it waited for and why.
class DnClosedPortTest : public DnGiveUpTest, public testing::WithParamInterface<bool> {};

TEST_P(DnClosedPortTest, FileServersThatNeverAnswerEndTheStartUp) {
    const bool display = GetParam();
    loopsrv::ServerStop(server);  // its port now refuses every connection
    server = nullptr;
    kvtest::LogCapture log;
    const std::string said = StartUpUntilItGivesUp(display, AFaultWasSeen);
    // The cause, on stderr and in the log.
    EXPECT_NE(said.find("no connection to the file server at 127.0.0.1"), std::string::npos) << said;
    EXPECT_GE(log.Count("no connection to the file server at 127.0.0.1"), 1u);
    const size_t waited = said.find("korvane: waiting for a file server to answer");
    EXPECT_NE(waited, std::string::npos) << said;
    // Then the failure page's text.
    if (!display) {
        EXPECT_NE(said.find("korvane: ", waited + 1), std::string::npos) << said;
    }
}

INSTANTIATE_TEST_SUITE_P(Display, DnClosedPortTest, testing::Bool());

bool g_failureAnswered = false;
void TickAndAnswerTheFailurePage(OsWindow* w) {
    g_now += 100;
    const host::WinId h = OsWindowGetHandle(w);
    if (g_now > 600000) host::InjectClose(h);  // never hang a test
    auto* d = dynamic_cast<DnDlg*>(w);
    if (!d || !d->FindId(4) || g_failureAnswered) return;  // answered once
    g_failureAnswered = true;
    host::InjectVk(h, host::KeyReturn, true);
    host::InjectVk(h, host::KeyReturn, false);
}

TEST_F(DnApiTest, InstallModeNeverFetchesTheServersProgramAndEndsOnItsFailurePage) {
    loopsrv::ServerSetFileScenario(server, scenario);
    host::RegistrySetFolders(folder.Native("reg/user"), folder.Native("reg/machine"));
    const std::u16string product = u"Software\\Quenstar\\Korvane";
    host::RegistryCreateKey(host::RegRoot::User, product);
    host::RegistrySetText(host::RegRoot::User, product, u"Path", folder.Path("game/korvane"));
    // The running program's image cannot be read: the installation fails.
    const std::u16string missing = folder.Path("no-such-program");
    InSetProgramPathForTest(missing.c_str());
    DnTrackSetClockForTest(FakeNow);
    // Kept open, the failure page waits for its OK (pressed with Enter).
    DnDlgSetKeepOpen(true);
    g_failureAnswered = false;
    DnDlgSetModalHooksForTest(TickAndAnswerTheFailurePage);
    kvtest::LogCapture log;
    EXPECT_EQ(StartUp(1), 0u);
    DnDlgSetKeepOpen(false);
    EXPECT_TRUE(g_failureAnswered);
    EXPECT_LT(g_now, 600000u) << "the OK button did not close the page";
    EXPECT_EQ(Requests(379372), 0u);
    EXPECT_EQ(log.Count("the program's own image cannot be read"), 1u);
    EXPECT_FALSE(std::filesystem::exists(folder.Native("game/korvane")));
    DnTrackSetClockForTest(nullptr);
    InSetProgramPathForTest(nullptr);
    host::RegistrySetFolders("", "");
}

std::vector<std::string> g_spawned;  // the program a start would run, then its arguments
int RecordSpawn(const char* path, const std::vector<std::string>& args) {
    g_spawned.assign(1, path);
    g_spawned.insert(g_spawned.end(), args.begin() + 1, args.end());
    return 0;
}

std::vector<std::string> g_folderPages;  // the folder each folder page proposed
// The clock moves 100 ms a pass; the folder page is answered with Enter (install here).
void InstallHere(OsWindow* w) {
    g_now += 100;
    if (g_now > 600000) host::InjectClose(OsWindowGetHandle(w));  // never hang a test
    auto* d = dynamic_cast<DnDlg*>(w);
    if (!d || !d->FindId(3) || !(d->FindId(3)->flags & kDnCtlActivatable)) return;
    std::string text;  // the folder's line, above the buttons
    for (u32 i = 0; i < d->controls.Count(); ++i)
        if (d->controls[i]->id == 0 && d->controls[i]->rect.y0 == 200) text = d->controls[i]->Text();
    if (!g_folderPages.empty() && g_folderPages.back() == text) return;  // answered already
    g_folderPages.push_back(text);
    const host::WinId h = OsWindowGetHandle(w);
    host::InjectVk(h, host::KeyReturn, true);
    host::InjectVk(h, host::KeyReturn, false);
}

TEST_F(DnApiTest, InstallModeAsksForTheFolderThenInstallsTheRunningProgramAndStartsIt) {
    loopsrv::ServerSetFileScenario(server, scenario);
    host::RegistrySetFolders(folder.Native("reg/user"), folder.Native("reg/machine"));
    const char* home = std::getenv("HOME");
    const std::string savedHome = home ? home : "";
    setenv("HOME", folder.Native("home").c_str(), 1);
    setenv("XDG_DATA_HOME", folder.Native("home/data").c_str(), 1);
    // Not installed: the folder proposed is the running program's.
    std::filesystem::create_directories(folder.Native("games"));
    folder.Write("games/korvane", "the running program's image");
    const std::u16string program = folder.Path("games/korvane");
    InSetProgramPathForTest(program.c_str());
    OsPatchSetSpawn(RecordSpawn);
    g_spawned.clear();
    g_folderPages.clear();
    g_now = 0;
    DnTrackSetClockForTest(FakeNow);
    DnDlgSetKeepOpen(true);
    DnDlgSetModalHooksForTest(InstallHere);

    // Installed, the installed copy goes on: this one stops.
    EXPECT_EQ(StartUp(1), 0u);
    DnDlgSetKeepOpen(false);
    // Shown as this system spells it.
    EXPECT_EQ(g_folderPages, std::vector<std::string>{folder.Native("games/")});
    EXPECT_EQ(Requests(379372), 0u);
    std::u16string path;
    host::RegistryGetText(host::RegRoot::User, u"Software\\Quenstar\\Korvane", u"Path", &path);
    ASSERT_FALSE(path.empty());
    EXPECT_NE(path, program);
    const std::string target(path.begin(), path.end());
    std::string unixTarget = target;
    std::replace(unixTarget.begin(), unixTarget.end(), '\\', '/');
    EXPECT_EQ(unixTarget.rfind(folder.Native("games/"), 0), 0u) << unixTarget;
    EXPECT_EQ(folder.Read(unixTarget.substr(folder.Native("").size())), "the running program's image");
    ASSERT_FALSE(g_spawned.empty());
    EXPECT_EQ(g_spawned[0], unixTarget);

    OsPatchSetSpawn(nullptr);
    OsPatchUnlock();
    DnTrackSetClockForTest(nullptr);
    InSetProgramPathForTest(nullptr);
    host::RegistrySetFolders("", "");
    unsetenv("XDG_DATA_HOME");
    if (home) setenv("HOME", savedHome.c_str(), 1);
    else unsetenv("HOME");
}

u32 g_passes = 0;
void CountPasses(OsWindow* w) {
    g_now += 100;
    if (++g_passes > 500) host::InjectClose(OsWindowGetHandle(w));  // never hang a test
}

// Without a display nobody can agree to an installation: nothing is
// installed, and stderr says how to install.
TEST_F(DnApiTest, WithoutADisplayTheInstallerInstallsNothingAndSaysHow) {
    loopsrv::ServerSetFileScenario(server, scenario);
    host::RegistrySetFolders(folder.Native("reg/user"), folder.Native("reg/machine"));
    folder.Write("korvane", "the running program's image");
    const std::u16string program = folder.Path("korvane");
    InSetProgramPathForTest(program.c_str());
    const char* home = getenv("HOME");
    const std::string savedHome = home ? home : "";
    setenv("HOME", folder.Native("home").c_str(), 1);
    setenv("XDG_DATA_HOME", folder.Native("data").c_str(), 1);
    g_now = 0;
    g_passes = 0;
    DnTrackSetClockForTest(FakeNow);
    DnDlgSetModalHooksForTest(CountPasses);
    testing::internal::CaptureStderr();
    EXPECT_EQ(StartUp(1), 0u);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("nothing was installed"), std::string::npos) << said;
    EXPECT_LT(g_passes, 100u);
    std::u16string path;
    host::RegistryGetText(host::RegRoot::User, u"Software\\Quenstar\\Korvane", u"Path", &path);
    EXPECT_TRUE(path.empty()) << "nothing was installed";
    EXPECT_FALSE(std::filesystem::exists(folder.Native("data/applications")));
    DnTrackSetClockForTest(nullptr);
    InSetProgramPathForTest(nullptr);
    host::RegistrySetFolders("", "");
    unsetenv("XDG_DATA_HOME");
    if (home) setenv("HOME", savedHome.c_str(), 1);
    else unsetenv("HOME");
}

// Another copy holds the single-instance lock for the whole wait.
TEST_F(DnApiTest, ASecondCopySaysAlreadyRunningAndStops) {
    std::string lock = folderUtf8() + "/QN-Mutex-Window-";
    for (const char16_t* c = PathGetProductName(); *c; ++c)
        lock.push_back(std::isalnum(int(*c)) || *c == u'.' || *c == u'-' || *c == u'_' ? char(*c) : '_');
    const int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    OsSingleInstanceSetTimeout(0);
    DnDlgSetKeepOpen(true);
    std::vector<std::string> shown;
    static std::function<void(OsWindow*)> answer;
    answer = [&](OsWindow* w) {
        auto* d = dynamic_cast<DnDlg*>(w);
        if (!d || !d->FindId(1)) return;
        for (u32 i = 0; i < d->controls.Count(); ++i)
            if (d->controls[i]->id == 0 && d->controls[i]->Text()[0]) shown.push_back(d->controls[i]->Text());
        host::InjectVk(OsWindowGetHandle(w), host::KeyReturn, true);
        host::InjectVk(OsWindowGetHandle(w), host::KeyReturn, false);
    };
    DnDlgSetModalHooksForTest([](OsWindow* w) { answer(w); });
    DnSetEnabled(1);
    EXPECT_EQ(DnStartup(), 0u);
    EXPECT_EQ(DnArchiveIsOpen(), 0u);
    ASSERT_FALSE(shown.empty());
    EXPECT_NE(shown[0].find("already running"), std::string::npos) << shown[0];
    DnShutdown();
    // Without a display the window ends at once, with the same answer.
    DnDlgSetKeepOpen(false);
    shown.clear();
    EXPECT_EQ(DnStartup(), 0u);
    EXPECT_TRUE(shown.empty());
    EXPECT_FALSE(std::filesystem::exists(folder.Native("Kv.dat")));
    DnDlgSetModalHooksForTest(nullptr);
    answer = nullptr;
    OsSingleInstanceSetTimeout(60000);
    close(fd);
}

std::vector<std::string> g_calls;
void CallA() {
    g_calls.push_back("A");
}
void CallB() {
    g_calls.push_back("B");
}

TEST_F(DnApiTest, InMode4AnotherFlagSendsTheBatchAtOnceAndCompletionsFollowArrival) {
    loopsrv::ServerSetFileScenario(server, scenario);
    ConstManifestSetForTest(0, nullptr, 0);
    ASSERT_EQ(StartUp(), 1u);
    g_calls.clear();
    DnOnComplete(CallA, 0);  // nothing outstanding: at once
    EXPECT_EQ(g_calls, (std::vector<std::string>{"A"}));
    DnSetMode(4);
    const u32 f[] = {kF}, g[] = {kG};
    DnRequestFiles(1, f, kDnPriority2);
    DnRequestFiles(1, g, kDnPriority2 | kDnTrackB);
    // F's batch went out with the second request; G waits for the flush.
    ASSERT_TRUE(WaitFor([&] { return Requests(kBF) == 1; }));
    DnOnComplete(CallA, 1);
    DnOnComplete(CallB, 0);
    DnOnComplete(CallB, 0);  // once only
    DnFlush();
    ASSERT_TRUE(WaitFor([&] {
        DnPoll();
        return g_calls.size() == 3;
    }));
    EXPECT_EQ(Requests(kBG), 1u);
    EXPECT_EQ(Read(kBG), scenario.files[kBG].data);
    std::sort(g_calls.begin() + 1, g_calls.end());
    EXPECT_EQ(g_calls, (std::vector<std::string>{"A", "A", "B"}));
    DnSetMode(0);
}

TEST_F(DnApiTest, AnArchiveThatCannotBeOpenedStopsTheStartUp) {
    DnArchiveSetRetryWaitForTest(0);
    folder.Write("a-file", "not a folder");
    std::filesystem::create_directories(folder.Native("read-only"));
    std::filesystem::permissions(folder.Native("read-only"), std::filesystem::perms::owner_read |
                                                                 std::filesystem::perms::owner_exec);
    struct Case {
        const char* archive;
        std::string cause;  // on stderr and in the log: what the system found
        bool asRootToo;
    };
    const Case cases[] = {
        {"missing/folder/Kv.dat",
         "the program folder " + folder.Native("missing/folder") + " cannot be read (No such file or directory)",
         true},
        {"a-file/Kv.dat", "the program folder " + folder.Native("a-file") + " is not a folder", true},
        // The superuser writes anywhere: only a user meets this one.
        {"read-only/Kv.dat",
         "the program folder " + folder.Native("read-only") + " is not writable (Permission denied)", false},
    };
    for (const Case& c : cases) {
        if (geteuid() == 0 && !c.asRootToo) continue;
        SCOPED_TRACE(c.archive);
        const std::u16string bad = folder.Path(c.archive);
        DnArchiveSetPathForTest(bad.c_str());
        DnSetEnabled(1);
        kvtest::LogCapture log;
        testing::internal::CaptureStderr();
        EXPECT_EQ(DnStartup(), 0u);
        const std::string said = testing::internal::GetCapturedStderr();
        // The page keeps its text, naming the archive as this system spells its path.
        EXPECT_EQ(log.Count("Error window: Unable To Open Archive File"), 1u);
        EXPECT_EQ(log.Count("The data archive " + folder.Native(c.archive) + " could not be opened"), 1u);
        EXPECT_NE(said.find("korvane: " + c.cause), std::string::npos) << said;
        EXPECT_EQ(log.Count(c.cause), 1u);
        DnShutdown();
    }
    std::filesystem::permissions(folder.Native("read-only"), std::filesystem::perms::owner_all);
    DnArchiveSetRetryWaitForTest(500);
}

}  // namespace
