// The start-up and shutdown with every outside service replaced by a recorder:
// the order of the steps, where a failing service stops it, the shutdown
// order, the install check, the start data and what happens to the password.

#include "app/ExeMain.h"

#include <gtest/gtest.h>

#include "avatars/CpsApi.h"
#include "base/rtl/Log.h"
#include "base/rtl/Prop.h"
#include "base/rtl/Str.h"
#include "base/rtl/OsStr.h"
#include "client/ChCliSkillUse.h"
#include "client/MsCliMan.h"
#include "events/EvtApi.h"
#include "net/dn/DnApi.h"
#include "net/dn/DnArchive.h"
#include "platform/input/OsClipboard.h"
#include "platform/io/ExeIo.h"
#include "platform/system/Param.h"
#include "prefs/PrApi.h"
#include "sound/SndMain.h"

#include <algorithm>
#include <csignal>
#include <future>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Trace = std::vector<std::string>;

// Narrows each unit to one char, so the result is right only for ASCII text, which is what these
// tests use. Null gives an empty string.
std::string Utf8(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) out += char(*text);
    return out;
}

// What the fakes answer and what they saw.
struct Fake {
    // The defaults describe a run in which every service succeeds, access is granted, no display
    // starts and no installation is known. A test changes only the answers it is about.
    std::u16string commandLine;
    u32 access = 1;
    std::u16string installPath;
    std::u16string exePath = u"/opt/korvane/korvane";
    std::vector<std::u16string> files;
    // The choice in the installation dialog. In the cases below 0 hands over to the installed
    // copy, 1 runs this one, 2 uninstalls and 3 cancels.
    u32 decision = 3;
    u32 dnStartup = 1;
    u32 otherCopy = 0;
    u32 display = 0;  // whether a display could be started
    u32 startGame = 1;
    s32 territory = 3;
    u32 dnStartData = 1;
    u32 uiInit = 1;
    // Null means the composites started; any text becomes the reason for the stop.
    const char* cpsFailure = nullptr;
    Trace trace;
    // From the game start.
    EvtHandlerProc startProc = nullptr;
    // A copy of the bytes handed to StartGame, from which FirstStep later builds the game context.
    std::vector<u8> startData;
    // Points at the login data the UI was given, so that a later fake can look whether they were
    // wiped; uiCopy keeps the contents from before that.
    const LoginInfo* uiLogin = nullptr;
    LoginInfo uiCopy{};
    bool loginWipedAfterUi = false;
    // The clock the event scheduler sees. It moves only when Pass advances it, so no test waits
    // for real time.
    u32 now = 1000;
};

// The fakes capture nothing, so they share their answers and the trace through this one object.
Fake g;

void Note(const std::string& s) {
    g.trace.push_back(s);
}

// Starts from the real services and replaces them one by one, so a service without a fake here
// stays the real one. Most fakes note their name first and then answer from g.
MainServices Fakes() {
    MainServices s = MainRealServices();
    s.SetCurrentDirToModule = [] { return Note("SetCurrentDir"), 1u; };
    // Both arguments are written without a gap: "Watchdog 10" means set 1 and clear 0.
    s.WatchdogStart = [](u32 set, u32 clear) { Note("Watchdog " + std::to_string(set) + std::to_string(clear)); };
    s.ParamParse = [] {
        Note("ParamParse");
        // Parses the test's command line in place of the process's own.
        ParamParseText(g.commandLine.c_str());
    };
    s.DisplayStart = [] { return Note("DisplayStart"), g.display; };
    s.DisplayStop = [] { Note("DisplayStop"); };
    s.InSetup = [](const char* const* texts, const u8* id) {
        EXPECT_TRUE(texts && id);
        Note("InSetup");
    };
    s.InGetUserDir = [](char16_t* out, u32 size) {
        // The fixed folder turns up again in the expected SetLogFolder and Diag entries.
        Note("InGetUserDir");
        StrCopyW(out, u"/home/p/Documents/Korvane", size);
    };
    s.SetLogFolder = [](const char16_t* path) { Note("SetLogFolder " + Utf8(path)); };
    s.DiagRunDialog = [](const char16_t* path) { return Note("Diag " + Utf8(path)), 1u; };
    s.InGetInstallPath = [](u32 size, char16_t* out) {
        Note("InGetInstallPath");
        StrCopyW(out, g.installPath.c_str(), size);
    };
    s.InVerifyGameAccess = [] { return Note("InVerifyGameAccess"), g.access; };
    s.GetProgramPath = [](char16_t* out, u32 size) { StrCopyW(out, g.exePath.c_str(), size); };
    s.IsFile = [](const char16_t* path) {
        // Inside the program either separator may appear.
        std::u16string p(path);
        // Brings both separators to one form, so a test can list its files with forward slashes
        // only.
        std::replace(p.begin(), p.end(), u'\\', u'/');
        return u32(std::find(g.files.begin(), g.files.end(), p) != g.files.end());
    };
    s.DnChooseInstallAction = [](const char16_t*, u32 uninstall, u32) {
        Note("DnChooseInstallAction " + std::to_string(uninstall));
        return g.decision;
    };
    s.PatchRelaunch = [](const void* data, u32, const char16_t* target, u32) {
        // The program hands over to the installed copy without patch data.
        EXPECT_EQ(data, nullptr);
        return Note("Relaunch " + Utf8(target)), 1u;
    };
    s.InUninstall = [] { return Note("InUninstall"), 1u; };
    s.GcConnSetAuthServer = [](const char16_t* text) -> u32 {
        Note("GcConnSetAuthServer " + Utf8(text));
        return 1;
    };
    s.SetFrameRate = [](u32 fps) { Note("SetFrameRate " + std::to_string(fps)); };
    s.DnSetEnabled = [](u32 keep) { Note("DnSetEnabled " + std::to_string(keep)); };
    s.DnStartup = [] { return Note("DnStartup"), g.dnStartup; };
    s.DnStartupFoundOtherCopy = [] { return g.otherCopy; };
    s.PrInit = [] { Note("PrInit"); };
    // Saved preferences that differ from every default.
    s.PrGetFlag = [](u32 index) { return index & 1; };
    s.PrGetNumber = [](u32 index) { return index == 21 ? 4 : 100 + index; };  // 21: the territory
    s.PrGetChoice = [](u32 index) { return s32(index); };
    s.PrGetString = [](u32 index) -> const char16_t* {
        // Preference 0 is the saved e-mail address and 2 the saved character name; the rest have
        // no text.
        return index == 0 ? u"saved@x.y" : index == 2 ? u"Saved" : nullptr;
    };
    // Does not start the game, only keeps the procedure and its data. A test runs the game's first
    // step itself through FirstStep.
    s.StartGame = [](EvtHandlerProc proc, u32 length, const void* data, const char16_t* record) {
        Note("StartGame");
        EXPECT_EQ(record, nullptr);
        g.startProc = proc;
        g.startData.assign(static_cast<const u8*>(data), static_cast<const u8*>(data) + length);
        return g.startGame;
    };
    s.Stop = [] { Note("Stop"); };
    s.DnShutdown = [] { Note("DnShutdown"); };
    s.TextSetEncryptedIds = [](u32 count, const u32*) { Note("Text " + std::to_string(count)); };
    s.ModelKeepCache = [](u32 keep) { Note("ModelKeepCache " + std::to_string(keep)); };
    s.InGetTerritory = [] { return Note("InGetTerritory"), g.territory; };
    s.InSetTerritory = [](u32 t) { Note("InSetTerritory " + std::to_string(t)); };
    s.DnInitData = [](u32 notInstalled, u32 image, u32 update, u32 zero, u32 fqdn) {
        // The five arguments become five digits, so "DnInitData 10000" says not installed, with
        // the other four 0.
        Note("DnInitData " + std::to_string(notInstalled) + std::to_string(image) + std::to_string(update) +
             std::to_string(zero) + std::to_string(fqdn));
        return g.dnStartData;
    };
    s.CpsStart = [] { return Note("CpsStart"), g.cpsFailure; };
    s.FcGetClientPort = [] { return 6113u; };
    s.CliRegisterAll = [] { Note("CliRegisterAll"); };
    s.GcApiStart = [](u32 port) { Note(port == 6113 ? "GcApiStart 6113" : "GcApiStart ?"); };
    s.UiInit = [](const LoginInfo* login) {
        Note("UiInit");
        g.uiLogin = login;
        g.uiCopy = *login;
        // A failing UI posts a quit of its own, which is why the failure test expects no "Stop" in
        // the trace.
        if (!g.uiInit) EvtQuitContext();
        return g.uiInit;
    };
    s.SndSetDeviceChoice = [](u32 choice) { Note("SndSetDeviceChoice " + std::to_string(choice)); };
    s.SndSetParam = [](u32 key, u32 value) {
        char text[40];
        std::snprintf(text, sizeof text, "SndSetParam %08X %u", key, value);
        Note(text);
    };
    s.SndLoadCategorySettings = [](const char16_t* name) {
        // The start data must be gone from the context by now.
        const u8* p = reinterpret_cast<const u8*>(g.uiLogin);
        // True only if every byte of the block the UI received is zero, so no part of the login,
        // the password included, outlives the UI's start.
        g.loginWipedAfterUi = std::all_of(p, p + sizeof(LoginInfo), [](u8 b) { return b == 0; });
        EXPECT_EQ(name[0], 0xAF57);
        Note("SndLoadCategorySettings");
    };
    s.SndLoadReverbSettings = [](const char16_t* name) {
        EXPECT_EQ(name[0], 0xAF56);
        return Note("SndLoadReverbSettings"), 0u;
    };
    s.SndInitialize = [](u32 seed) {
        EXPECT_EQ(seed, 0u);
        Note("SndInitialize");
    };
    s.UiCreateRoot = [] { Note("UiCreateRoot"); };
    s.ModelForceFullDetail = [](u32 push) { Note("ModelForceFullDetail " + std::to_string(push)); };
    s.ModelDisableImpostors = [](u32 push) -> u32 {
        Note("ModelDisableImpostors " + std::to_string(push));
        return push;
    };
    s.DnCloseSplash = [] { Note("DnCloseSplash"); };
    s.UiShutdown = [] { Note("UiShutdown"); };
    s.PrSavePending = [] { Note("PrSavePending"); };
    s.AgApiRemoveAll = [](u32 flush) { Note("AgApiRemoveAll " + std::to_string(flush)); };
    s.GcApiShutdown = [] { Note("GcApiShutdown"); };
    s.CpsStop = [] { Note("CpsStop"); };
    s.ModelFlushCaches = [] { Note("ModelFlushCaches"); };
    s.SndShutdown = [] { Note("SndShutdown"); };
    s.SndSetFocus = [](u32 focus) { Note("SndSetFocus " + std::to_string(focus)); };
    return s;
}

// The steps shared by every start that gets through the installation check. Tests whose start ends
// earlier, or that use a real service, cut entries off its end.
const Trace kMainStart = {"SetCurrentDir", "Watchdog 10", "ParamParse", "DisplayStart", "InSetup", "InGetUserDir",
                          "SetLogFolder /home/p/Documents/Korvane", "InGetInstallPath", "InVerifyGameAccess"};

Trace Concat(Trace a, const Trace& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class ExeMainTest : public ::testing::Test {
protected:
    // Some tests call SetUp and TearDown themselves between cases. The fresh Fake drops the
    // answers, trace and start data of the case before.
    void SetUp() override {
        g = Fake{};
        const MainServices s = Fakes();
        MainSetHooksForTest(&s);
        // Static, so the table outlives SetUp. Two hooks do nothing, one notes "ioStop" when the
        // event system ends, and the last gives the fake clock.
        static const EvtTestHooks hooks{
            [](u32 (*)(u32, u32)) {},
            [](u32 (*)(u32, u32)) {},
            [] { Note("ioStop"); },
            [] { return g.now; },
        };
        EvtSetHooksForTest(&hooks);
    }
    void TearDown() override {
        // A test that leaves its game context running has it stopped and run to its end here,
        // while the fakes are still in place.
        if (context) {
            EvtStop();
            EndGame();
        }
        PropSetContextTable(nullptr);
        EvtSetHooksForTest(nullptr);
        MainSetHooksForTest(nullptr);
        // Parses an empty line so that options given in one test do not reach the next.
        ParamParseText(u"");
    }

    // MainStart with this command line; returns its trace.
    Trace Start(const char16_t* commandLine) {
        g.commandLine = commandLine;
        MainStart();
        // The trace is taken and then cleared, so each phase of a run can be compared alone.
        Trace t = g.trace;
        g.trace.clear();
        return t;
    }

    // Runs the game context the start asked for until its first step is done.
    Trace FirstStep() {
        // Needs a Start that reached StartGame, since the context is built from the procedure and
        // data recorded there.
        EXPECT_EQ(g.startProc, MainOnStart);
        context = EvtContextNew(EVT_CONTEXT_BOUND, g.startProc, u32(g.startData.size()), g.startData.data());
        EXPECT_EQ(EvtContextSchedule(context), 1u);
        Pass();
        Trace t = g.trace;
        g.trace.clear();
        return t;
    }

    void Pass() {
        // One scheduler round, 20 ms later on the fake clock. Once "ioStop" is in the trace the
        // context has ended, so the pointer is dropped and not used again.
        g.now += 20;
        EvtScheduler(g.now, 1);
        for (const auto& s : g.trace)
            if (s == "ioStop") context = nullptr;
    }

    // Steps until the context has ended; returns what happened.
    Trace EndGame() {
        // The bound of five rounds turns a context that never ends into a failed test instead of a
        // hang.
        for (int i = 0; i < 5 && context; ++i) Pass();
        EXPECT_EQ(context, nullptr) << "the game context did not end";
        context = nullptr;
        Trace t = g.trace;
        g.trace.clear();
        return t;
    }

    EvtContext* context = nullptr;
};

// The whole shutdown of a game context in order. Tests expect the same list after a full start and
// after a start that failed halfway.
const Trace kQuit = {"UiShutdown",        "PrSavePending",     "AgApiRemoveAll 1",     "GcApiShutdown", "CpsStop",
                     "ModelKeepCache 0", "ModelFlushCaches",  "SndShutdown",          "ioStop"};

TEST_F(ExeMainTest, ExitInEverySpellingStopsBeforeAnythingIsStarted) {
    // Covers dash and slash, upper case, a second option before it and two options run together
    // without a blank.
    for (const char16_t* line : {u"-exit", u"/exit", u"-EXIT", u"-windowed -exit", u"/nosound/exit"}) {
        g.trace.clear();
        // The hooks are taken out and set again for each spelling, because MainStart runs several
        // times within this one test.
        MainSetHooksForTest(nullptr);
        const MainServices s = Fakes();
        MainSetHooksForTest(&s);
        EXPECT_EQ(Start(line), (Trace{"SetCurrentDir", "Watchdog 10", "ParamParse", "Stop"})) << Utf8(line);
        EXPECT_STREQ(MainGetStopReason(), "the exit option was given");
        EXPECT_EQ(MainGetExitCode(), kMainExitOk);
        MainShutdown();
        EXPECT_TRUE(g.trace.empty()) << "no downloader was started, so none is shut down";
    }
}

TEST_F(ExeMainTest, AFullStartRunsEveryStepInOrderAndQuitShutsDownInOrder) {
    // Opened before the start, so that lines logged while the command line is handled are read as
    // well.
    LogQueueReader* log = LogQueueOpenReader(0);
    EXPECT_EQ(Start(u"-fps 60 -password s3cretWord -email a@b.c -authsrv 10.0.0.1:7000"),
              Concat(kMainStart, {"GcConnSetAuthServer 10.0.0.1:7000", "SetFrameRate 60", "DnSetEnabled 1",
                                  "DnStartup", "PrInit", "StartGame"}));
    EXPECT_STREQ(MainGetStopReason(), "");
    EXPECT_EQ(g.startData.size(), sizeof(LoginInfo));
    EXPECT_EQ(ParamGetString(kParamPassword)[0], 0) << "the option's copy of the password is wiped";

    // These are the game context's own steps. The UI starts before the sound, and the splash
    // closes only after the root has been created.
    EXPECT_EQ(FirstStep(), (Trace{"Text 100267", "ModelKeepCache 1", "InGetTerritory", "DnInitData 10000",
                                  "CpsStart", "CliRegisterAll", "GcApiStart 6113", "UiInit", "SndLoadCategorySettings",
                                  "SndLoadReverbSettings", "SndInitialize", "UiCreateRoot", "DnCloseSplash"}));
    EXPECT_EQ(Utf8(g.uiCopy.password), "s3cretWord");
    EXPECT_EQ(Utf8(g.uiCopy.email), "a@b.c");
    EXPECT_TRUE(g.loginWipedAfterUi);
    EXPECT_EQ(MsCliManGetServices().GetLoadedFiles, &CpsCollectAllFiles) << "the manifest reaches the composites";
    EXPECT_EQ(MsCliManGetServices().GetManifestFiles, &CpsGetManifestFiles);

    // Called directly, without an event behind them: losing focus gives 0 and gaining it 1.
    MainOnFocusLoss(nullptr, nullptr);
    MainOnFocusGain(nullptr, nullptr);
    EXPECT_EQ(g.trace, (Trace{"SndSetFocus 0", "SndSetFocus 1"}));
    g.trace.clear();

    EvtStop();
    EXPECT_EQ(EndGame(), kQuit);
    MainShutdown();
    // The downloader outlives the game context and is shut down last. No display was started, so
    // no "DisplayStop" follows.
    EXPECT_EQ(g.trace, (Trace{"DnShutdown"}));

    u32 level = 0;
    // Reads the whole log; the first part of the password must not appear in any line.
    while (const char16_t* line = LogQueueRead(log, &level))
        EXPECT_EQ(Utf8(line).find("s3cret"), std::string::npos) << Utf8(line);
    LogQueueCloseReader(log);
}

// The display starts before the first native window can open (the
// diagnostic dialog, the install-location window) and stops only after the
// downloader has taken its windows down; one that could not start is not stopped.
TEST_F(ExeMainTest, TheDisplayStartsBeforeAnyWindowAndStopsAfterTheDownloader) {
    for (u32 display : {0u, 1u}) {
        // Each case sets up again, so that the second start does not see the trace or state of the
        // first.
        SetUp();
        g.display = display;
        const Trace start = Start(u"");
        ASSERT_GE(start.size(), 5u);
        // Only the first five steps matter here: the display must start before InSetup and
        // whatever comes after it.
        EXPECT_EQ(Trace(start.begin(), start.begin() + 5),
                  (Trace{"SetCurrentDir", "Watchdog 10", "ParamParse", "DisplayStart", "InSetup"}));
        MainShutdown();
        EXPECT_EQ(g.trace, display ? (Trace{"DnShutdown", "DisplayStop"}) : (Trace{"DnShutdown"})) << display;
        TearDown();
    }
}

// Without a display nobody sees a frame: without -fps the loop runs at a low
// rate; on a display at the display's refresh, never as fast as it can; -fps
// holds everywhere.
TEST_F(ExeMainTest, WithoutFpsTheFrameLoopRunsAtTheHeadlessOrTheDisplaysRate) {
    struct Case {
        u32 display;
        const char16_t* line;
        const char* set;
    };
    // Without -fps the rate is 10 with no display and 60 with one; -fps 30 gives 30 in both.
    const Case cases[] = {
        {0, u"", "SetFrameRate 10"},
        {1, u"", "SetFrameRate 60"},
        {0, u"-fps 30", "SetFrameRate 30"},
        {1, u"-fps 30", "SetFrameRate 30"},
    };
    for (const Case& c : cases) {
        SetUp();
        g.display = c.display;
        const Trace t = Start(c.line);
        // Looks only for the entry itself, as the order of the steps is covered by the full start.
        EXPECT_NE(std::find(t.begin(), t.end(), c.set), t.end()) << c.set;
        MainShutdown();
        TearDown();
    }
}

TEST_F(ExeMainTest, AFailingServiceStopsTheStartWhereItFails) {
    // The downloader's start: the game is never created; the downloader still shuts down.
    g.dnStartup = 0;
    // Neither PrInit nor StartGame appears, so a downloader that fails ends the start before
    // preferences are read.
    EXPECT_EQ(Start(u""), Concat(kMainStart, {"SetFrameRate 10", "DnSetEnabled 1", "DnStartup", "Stop"}));
    EXPECT_STREQ(MainGetStopReason(), "the downloader did not start");
    EXPECT_EQ(MainGetExitCode(), kMainExitFailed);
    MainShutdown();
    EXPECT_EQ(g.trace, (Trace{"DnShutdown"}));
    // Another copy holds the single-instance lock: said as such, with its own status.
    SetUp();
    g.dnStartup = 0;
    g.otherCopy = 1;
    Start(u"");
    EXPECT_STREQ(MainGetStopReason(), "another copy of the program runs");
    EXPECT_EQ(MainGetExitCode(), kMainExitOtherCopy);
    MainShutdown();
}

TEST_F(ExeMainTest, ARefusedCommandLineStartsNothingAndEndsWithItsStatus) {
    // An unknown option, a value that is no number and a misspelt option. The first line also
    // holds -exit, and the refusal still decides the stop reason and the exit status.
    for (const char16_t* line : {u"-bogus -exit", u"-fps abc", u"-windowed -pasword=secret"}) {
        SetUp();
        EXPECT_EQ(Start(line), (Trace{"SetCurrentDir", "Watchdog 10", "ParamParse", "Stop"})) << Utf8(line);
        EXPECT_STREQ(MainGetStopReason(), "the command line was refused");
        EXPECT_EQ(MainGetExitCode(), kMainExitCommandLine);
        MainShutdown();
    }
}

TEST_F(ExeMainTest, AFailingDataOrCompositeStartStopsTheGame) {
    struct Case {
        u32 dataStarts;
        const char* composites;
        Trace trace;
        const char* reason;
    };
    // The steps before either failure. The first case stops right after them, the second only once
    // the composites have been tried.
    const Trace before = {"Text 100267", "ModelKeepCache 1", "InGetTerritory", "DnInitData 10000"};
    const Case cases[] = {
        {0, nullptr, Concat(before, {"Stop"}), "the data layer did not start"},
        {1, "Failed to open composite data file (file 13290, 0 bytes)", Concat(before, {"CpsStart", "Stop"}),
         "Failed to open composite data file (file 13290, 0 bytes)"},
    };
    for (const Case& c : cases) {
        g.dnStartData = c.dataStarts;
        g.cpsFailure = c.composites;
        Start(u"");
        EXPECT_EQ(FirstStep(), c.trace) << c.reason;
        // The text from the composites is passed on unchanged as the stop reason.
        EXPECT_STREQ(MainGetStopReason(), c.reason);
        EXPECT_EQ(MainGetExitCode(), kMainExitFailed);
        EvtStop();  // what the real stop does
        // The full shutdown runs even though the UI and the sound were never started.
        EXPECT_EQ(EndGame(), kQuit);
        // The fixture's own SetUp served the first case, so each round ends by preparing the next
        // one.
        TearDown();
        SetUp();
    }
}

// Ctrl+C or SIGTERM during a wait of the start-up (the single-instance wait,
// the data start-up's wait for a file server) ends that wait: a quit, status 0.
TEST_F(ExeMainTest, AWaitThatAQuitSignalEndedIsAQuitNotAFailure) {
    g.dnStartup = 0;
    g.otherCopy = 1;
    // The quit request takes precedence: the downloader fails and another copy is reported, yet
    // the reason is the quit and the status is success.
    ExeIoSetQuitRequested(true);
    Start(u"");
    EXPECT_STREQ(MainGetStopReason(), "a quit was asked for");
    EXPECT_EQ(MainGetExitCode(), kMainExitOk);
    MainShutdown();
    TearDown();
    SetUp();
    // The second half moves the interrupted wait into the game context, where the data start fails
    // while a quit is requested.
    g.dnStartData = 0;
    Start(u"");
    ExeIoSetQuitRequested(true);
    FirstStep();
    EXPECT_STREQ(MainGetStopReason(), "a quit was asked for");
    EXPECT_EQ(MainGetExitCode(), kMainExitOk);
    // Neither SetUp nor TearDown touches this request, so the test withdraws it itself.
    ExeIoSetQuitRequested(false);
    EvtStop();
    EXPECT_EQ(EndGame(), kQuit);
}

TEST_F(ExeMainTest, AFailingUiStartLeavesAtOnceAndItsQuitShutsDown) {
    g.uiInit = 0;
    Start(u"-password pw");
    EXPECT_EQ(FirstStep(), (Trace{"Text 100267", "ModelKeepCache 1", "InGetTerritory", "DnInitData 10000",
                                  "CpsStart", "CliRegisterAll", "GcApiStart 6113", "UiInit"}));
    EXPECT_STREQ(MainGetStopReason(), "the UI did not start");
    EXPECT_EQ(MainGetExitCode(), kMainExitFailed);
    // No EvtStop comes before this, unlike in the other tests: the quit posted by the UI has to be
    // enough.
    EXPECT_EQ(EndGame(), kQuit) << "the quit the UI posted ends the context";
}

TEST_F(ExeMainTest, OptionsChooseTheSoundOutputAndDetail) {
    struct Case {
        const char16_t* line;
        Trace sound;
    };
    // The first four combinations show which option wins: -nosound over -mute, -mute over -dsound,
    // and -dsound over -sndasio. In that last pair the parameter of -sndasio is not set either.
    const Case cases[] = {
        {u"", {}},
        {u"-nosound -mute", {"SndSetDeviceChoice 4"}},
        {u"-mute -dsound", {"SndSetDeviceChoice 3"}},
        {u"-dsound -sndasio", {"SndSetDeviceChoice 2"}},
        {u"-sndasio", {"SndSetParam 30027BEA 1", "SndSetDeviceChoice 1"}},
        {u"-sndwinmm", {"SndSetParam 30311CD0 1", "SndSetDeviceChoice 1"}},
        {u"-sndfastbuf", {"SndSetParam 636FFF0F 1"}},
    };
    for (const Case& c : cases) {
        SetUp();
        Start(c.line);
        const Trace start = FirstStep();
        const auto ui = std::find(start.begin(), start.end(), "UiInit");
        const auto categories = std::find(start.begin(), start.end(), "SndLoadCategorySettings");
        // Both entries must be there, since the slice below would otherwise run from or to the end
        // of the trace.
        ASSERT_TRUE(ui != start.end() && categories != start.end());
        // Compares only what lies between the UI start and the sound categories, the place where
        // the sound options take effect.
        EXPECT_EQ(Trace(ui + 1, categories), c.sound) << Utf8(c.line);
        TearDown();
    }
    SetUp();
    Start(u"-lodfull");
    const Trace start = FirstStep();
    // The detail options act after the root exists and before the splash closes, hence the last
    // four entries.
    EXPECT_EQ(Trace(start.end() - 4, start.end()),
              (Trace{"UiCreateRoot", "ModelForceFullDetail 1", "ModelDisableImpostors 1", "DnCloseSplash"}));
}

TEST_F(ExeMainTest, ATerritoryOutsideZeroToSixIsReplacedByThePreference) {
    // Both sides of each limit: 0 and 6 are kept, while -1 and 7 are replaced by 4, the fake's
    // answer for preference 21.
    for (s32 territory : {-1, 0, 6, 7}) {
        SetUp();
        g.territory = territory;
        Start(u"");
        const Trace start = FirstStep();
        const bool set = std::find(start.begin(), start.end(), "InSetTerritory 4") != start.end();
        EXPECT_EQ(set, territory < 0 || territory > 6) << territory;
        TearDown();
    }
}

TEST_F(ExeMainTest, DiagRunsTheDialogThenStopsWithoutTheInstallCheck) {
    // The last two entries of the usual start, the install path and the access check, are left out
    // because the dialog comes before them.
    EXPECT_EQ(Start(u"-diag"),
              Concat(Trace(kMainStart.begin(), kMainStart.end() - 2),
                     {"Diag /home/p/Documents/Korvane\\NetworkDiag.log", "Stop"}));
    EXPECT_EQ(MainGetExitCode(), kMainExitOk);
}

// Handing over to the installed copy and an uninstall end the process as
// done; a cancel or a refused access as a failure.
TEST_F(ExeMainTest, AStopOfTheInstallCheckEndsWithSuccessOnlyWhenItsWorkIsDone) {
    const std::u16string inst = u"/home/p/Korvane/korvane";
    // Handing over and uninstalling succeed; choosing cancel fails. The last case has the
    // handing-over choice too, but the refused access comes first and makes it a failure.
    struct Case {
        u32 access, decision;
        const char16_t* line;
        int exitCode;
    } cases[] = {{1, 0, u"", kMainExitOk}, {1, 2, u"-uninstall", kMainExitOk}, {1, 3, u"", kMainExitFailed},
                 {0, 0, u"", kMainExitFailed}};
    for (const Case& c : cases) {
        SetUp();
        g.installPath = inst;
        g.exePath = u"/tmp/korvane";
        // The installed program has to exist, because without the file the choice to use it lets
        // this copy run instead.
        g.files = {inst};
        g.access = c.access;
        g.decision = c.decision;
        Start(c.line);
        EXPECT_STREQ(MainGetStopReason(), "the installation check ended this copy") << c.decision;
        EXPECT_EQ(MainGetExitCode(), c.exitCode) << c.decision;
        MainShutdown();
    }
}

TEST_F(ExeMainTest, TheInstallCheckDecidesWhetherThisCopyRuns) {
    struct Case {
        const char* name;
        u32 access;
        std::u16string installPath;
        std::u16string exePath;
        std::vector<std::u16string> files;
        const char16_t* line;
        u32 decision;
        u32 result;
        u32 installed;
        Trace calls;  // beyond reading the path and the access
    };
    const std::u16string inst = u"/home/p/Korvane/korvane";
    // Paths are compared with either separator but with case: "Korvane" in place of "korvane"
    // makes it another copy and the dialog opens. A copy with the archive beside it counts as
    // installed, and a patch copy runs without being asked.
    const Case cases[] = {
        {"access denied", 0, inst, u"/tmp/korvane", {}, u"", 1, 0, 0, {}},
        {"not installed", 1, u"", u"/tmp/korvane", {}, u"", 3, 1, 0, {}},
        {"patch copy", 1, inst, u"/tmp/korvane.tmp", {}, u"", 3, 1, 0, {}},
        {"the installed copy", 1, inst, inst, {}, u"", 3, 1, 1, {}},
        {"the installed copy, other separators", 1, inst, u"\\home\\p\\Korvane\\korvane", {}, u"", 3, 1, 1, {}},
        {"case differs", 1, inst, u"/home/p/Korvane/Korvane", {}, u"", 1, 1, 0, {"DnChooseInstallAction 0"}},
        {"archive beside", 1, inst, u"/opt/k/korvane", {u"/opt/k/Kv.dat"}, u"", 3, 1, 1, {}},
        {"uninstall asks", 1, inst, inst, {}, u"-uninstall", 2, 0, 0, {"DnChooseInstallAction 1", "InUninstall"}},
        {"use installed", 1, inst, u"/tmp/korvane", {inst}, u"", 0, 0, 0,
         {"DnChooseInstallAction 0", "Relaunch /home/p/Korvane/korvane"}},
        {"installed missing", 1, inst, u"/tmp/korvane", {}, u"", 0, 1, 0, {"DnChooseInstallAction 0"}},
        {"run this copy", 1, inst, u"/tmp/korvane", {}, u"", 1, 1, 0, {"DnChooseInstallAction 0"}},
        {"cancel", 1, inst, u"/tmp/korvane", {}, u"", 3, 0, 0, {"DnChooseInstallAction 0"}},
    };
    for (const Case& c : cases) {
        SetUp();
        g.access = c.access;
        g.installPath = c.installPath;
        g.exePath = c.exePath;
        g.files = c.files;
        g.decision = c.decision;
        // MainInstallCheck is called without MainStart, so the options are parsed here directly.
        ParamParseText(c.line);
        EXPECT_EQ(MainInstallCheck(), c.result) << c.name;
        EXPECT_EQ(MainIsInstalledCopy(), c.installed) << c.name;
        // Skips the first two entries, which every case records.
        EXPECT_EQ(Trace(g.trace.begin() + 2, g.trace.end()), c.calls) << c.name;
        TearDown();
    }
}

TEST_F(ExeMainTest, TheStartDataComeFromOptionsElsePreferences) {
    struct Case {
        const char16_t* line;
        const char* email;
        const char* password;
        const char* character;
    };
    // An option wins over the saved preference, and a quoted value keeps its blank. The password
    // has no preference to fall back on, so without the option it is empty.
    const Case cases[] = {
        {u"", "saved@x.y", "", "Saved"},
        {u"-email me@x.y -password \"p w\" -character \"Two Words\"", "me@x.y", "p w", "Two Words"},
        {u"-character ThisNameIsFarLongerThanTwentyUnits", "saved@x.y", "", "ThisNameIsFarLonger"},
    };
    for (const Case& c : cases) {
        ParamParseText(c.line);
        LoginInfo login;
        // Filled with a non-zero pattern first, so a field that MainBuildLogin leaves unset does
        // not pass for a zero.
        std::memset(&login, 0xCC, sizeof login);
        EXPECT_EQ(MainBuildLogin(&login), 0u);
        EXPECT_EQ(Utf8(login.email), c.email);
        EXPECT_EQ(Utf8(login.password), c.password);
        EXPECT_EQ(Utf8(login.character), c.character);
        EXPECT_EQ(login.flags, 0u);
        // Each word from its preference.
        EXPECT_EQ(login.soundEax, 0u);
        // The zeros and ones here follow from the fake flags, where an even index gives 0 and an
        // odd one 1.
        EXPECT_EQ(login.soundOptimizeStereo, 0u);
        EXPECT_EQ(login.postProcess, 0u);
        EXPECT_EQ(login.soundGlobalFocus, 1u);
        EXPECT_EQ(login.soundHardware3d, 0u);
        EXPECT_EQ(login.reflections, 2u);
        EXPECT_EQ(login.shadowQuality, 4u);
        EXPECT_EQ(login.terrainQuality, 5u);
        // Numbers are 100 plus their index, so 122 shows that the value came from preference 22.
        EXPECT_EQ(login.textureLod, 122u);
        EXPECT_EQ(login.volMusic, 127u);
        EXPECT_EQ(login.volBackground, 124u);
        EXPECT_EQ(login.volDialog, 125u);
        EXPECT_EQ(login.volEffect, 126u);
        EXPECT_EQ(login.volUi, 128u);
        EXPECT_EQ(login.soundQuality, 119u);
        // The password sits where the UI reads it in the raw block.
        const u8* bytes = reinterpret_cast<const u8*>(&login);
        // Fixes the password's offset at 540, so a change to the layout of LoginInfo before that
        // field fails here.
        EXPECT_EQ(std::memcmp(bytes + 540, login.password, sizeof login.password), 0);
    }
}

TEST(ExeMainPatchCopyTest, OnlyTheSelfUpdatesSuffixMarksAPatchCopy) {
    EXPECT_TRUE(MainIsPatchCopy(u"/opt/k/korvane.tmp"));
    EXPECT_FALSE(MainIsPatchCopy(u"/opt/k/korvane"));
    EXPECT_FALSE(MainIsPatchCopy(u"/opt/k/korvane.exe"));
    // Only the end of the path counts: a folder ending in .tmp does not mark a patch copy, nor
    // does a bare "tmp" without the dot.
    EXPECT_FALSE(MainIsPatchCopy(u"/opt/k.tmp/korvane"));
    EXPECT_FALSE(MainIsPatchCopy(u"tmp"));
}

}  // namespace

namespace {

// Ctrl+C and SIGTERM stop the program as a quit does, so it shuts down in order.
TEST_F(ExeMainTest, SigintAndSigtermStopTheProgramAsAQuitDoes) {
    // The fake Stop captures nothing, so it reaches the current round's promise through this
    // static pointer.
    static std::promise<void>* stopped;
    for (int sig : {SIGINT, SIGTERM}) {
        SetUp();
        std::promise<void> p;
        stopped = &p;
        MainServices s = Fakes();
        // Fulfils the promise in place of a trace entry, which lets the test wait for the stop.
        s.Stop = [] { stopped->set_value(); };
        MainSetHooksForTest(&s);
        testing::internal::CaptureStderr();
        // Must come before raise: with the default action either signal would end the test
        // process.
        MainSignalsStart();
        raise(sig);
        // The time limit turns a signal that is never answered into a failure instead of an
        // endless wait.
        ASSERT_EQ(p.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready) << sig;
        MainSignalsStop();
        EXPECT_NE(testing::internal::GetCapturedStderr().find(sig == SIGINT ? "SIGINT received" : "SIGTERM received"),
                  std::string::npos);
        EXPECT_EQ(MainGetExitCode(), kMainExitOk);
        TearDown();
    }
}

// With the services as they are built today, the game stops at the first
// that is missing, the data layer, and still shuts down in order.
TEST_F(ExeMainTest, WithTodaysServicesTheGameStopsAtTheDataLayerAndEndsInOrder) {
    // The archive and the single-instance lock in a folder of the test's own.
    char folder[] = "/tmp/kvmainXXXXXX";
    // mkdtemp replaces the six X in place, so folder holds the real name from here on.
    ASSERT_NE(mkdtemp(folder), nullptr);
    setenv("XDG_RUNTIME_DIR", folder, 1);
    char16_t archive[260];
    OsPathFromNative(archive, (std::string(folder) + "/Kv.dat").c_str(), 260);
    DnArchiveSetPathForTest(archive);
    // The other way round from Fakes: the real services are the base, and only the listed ones are
    // replaced. Only the replaced ones leave entries in the trace.
    MainServices s = MainRealServices();
    const MainServices fakes = Fakes();
    // Keep the process's own state (folders, threads, the scheduler) out of it.
    s.SetCurrentDirToModule = fakes.SetCurrentDirToModule;
    s.WatchdogStart = fakes.WatchdogStart;
    s.ParamParse = fakes.ParamParse;
    s.DisplayStart = fakes.DisplayStart;
    s.DisplayStop = fakes.DisplayStop;
    s.InGetUserDir = fakes.InGetUserDir;
    s.SetLogFolder = fakes.SetLogFolder;
    s.InGetInstallPath = fakes.InGetInstallPath;
    s.InGetTerritory = fakes.InGetTerritory;
    s.InSetup = fakes.InSetup;
    s.StartGame = fakes.StartGame;
    s.Stop = fakes.Stop;
    MainSetHooksForTest(&s);
    // The downloader opens the archive; without file servers the data start stops.
    EXPECT_EQ(Start(u""), Concat(Trace(kMainStart.begin(), kMainStart.end() - 1), {"StartGame"}));
    EXPECT_EQ(FirstStep(), (Trace{"InGetTerritory", "Stop"}));
    EXPECT_STREQ(MainGetStopReason(), "the data layer did not start");
    EvtStop();
    // The shutdown steps run for real and unseen, so only the hook of the event system shows up.
    EXPECT_EQ(EndGame(), (Trace{"ioStop"}));
    PropSetContextTable(nullptr);
    // This test does not call MainShutdown, so it shuts the downloader down and releases the lock
    // itself before the folder that holds their files is removed.
    DnShutdown();
    OsSingleInstanceRelease();
    DnArchiveSetPathForTest(nullptr);
    unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::remove_all(folder);
}

}  // namespace

// Message 225 writes the sealed deck's preferences through the writers the
// start-up hands the client: numbers 34 and 35 and flags 73 to 77; a deck
// number outside its preference's range is refused, not fatal.
TEST(ExeMainClientHooksTest, MessageTwoTwentyFiveWritesTheDeckPreferences) {
    // Real preferences, but with timers, broadcasts and the account upload replaced, so that
    // writing a value has no effect outside the test.
    PrServices services = PrRealServices();
    services.SetTimer = [](EvtHandlerProc, u32, float) {};
    services.KillTimer = [](EvtHandlerProc, u32) {};
    services.Broadcast = [](u32, uintptr_t, uintptr_t) {};
    services.UploadAccount = [](u32, const void*) { return 1u; };
    PrSetHooksForTest(&services);
    PrInit();
    MainSetClientServices();
    // The 3 lands in number 34, while number 35 becomes 20 and the five flags are set without
    // being passed in.
    ChCliSetPreferences225(0, 3);
    EXPECT_EQ(PrGetNumber(34), 3u);
    EXPECT_EQ(PrGetNumber(35), 20u);
    for (u32 flag = 73; flag <= 77; ++flag) EXPECT_EQ(PrGetFlag(flag), 1u) << flag;
    // Runs only if the range check changes the huge value, which means it is out of range. The
    // refused write must leave the earlier 3 in place.
    if (PrCheckNumberRange(34, 0xFFFFFFF0u) != 0xFFFFFFF0u) {
        ChCliSetPreferences225(0, 0xFFFFFFF0u);
        EXPECT_EQ(PrGetNumber(34), 3u);
    }
    // Takes back both service tables, so that later tests do not run with these replacements.
    ChCliSkillUseSetServices(nullptr);
    PrSetHooksForTest(nullptr);
}
