#pragma once
// The program's spine: the entry point, the product start on the main thread,
// the start callback that runs as the game context's first event, the quit
// and sound-focus handlers and the product shutdown.

#include "base/rtl/Types.h"
#include "events/EvtTypes.h"
#include "app/LoginInfo.h"

// The process's exit status. A fatal error (assertion, fatal signal) ends it
// with 1 from the crash reporter.
constexpr int kMainExitOk = 0;           // a normal quit, or -exit
constexpr int kMainExitCommandLine = 2;  // the command line was refused
constexpr int kMainExitFailed = 3;       // the start-up stopped on a failure
constexpr int kMainExitOtherCopy = 4;    // another copy of the program runs

// The frame rate without a display when -fps gives none: nobody sees a frame,
// so the loop draws (for frame dumps and tests) without keeping a core busy.
constexpr u32 kMainHeadlessFps = 10;
// The frame rate on a display when -fps gives none: the display's refresh. The
// platform's present waited for the retrace, so no frame was drawn that the
// screen could not show; uncapped, the login screen kept every core busy.
constexpr u32 kMainDisplayFps = 60;

// The whole entry point: start, run until the I/O layer stops, shut down.
// -> the exit status.
int WinMainRun();

// SIGINT and SIGTERM stop the program as a quit does (a second one ends it
// at once); stopped again after the shutdown.
void MainSignalsStart();
void MainSignalsStop();

void MainStart();
void MainShutdown();

void MainOnStart(const EvtInfo* info, const void* payload);
void MainOnQuit(const EvtInfo* info, const void* payload);
void MainOnFocusGain(const EvtInfo* info, const void* payload);
void MainOnFocusLoss(const EvtInfo* info, const void* payload);

// Fills login from the options and preferences; returns the keys-held flag.
u32 MainBuildLogin(LoginInfo* login);
// Hands the client the writers of the layers above it (the preferences).
void MainSetClientServices();
// 1 go on, 0 stop this process.
u32 MainInstallCheck(u32 argument = 0);
u32 MainIsInstalledCopy();
void MainSetAuthServer();
void MainSetCrashTexts();
void MainSetInstallTexts();
void MainOpenLogReader();
void MainCloseLogReader();

// Why the start-up stopped (empty while it has not): logged and printed to
// stderr, since the log lives only in memory.
const char* MainGetStopReason();
// The status the process ends with, from the first stop (kMainExitOk while none).
int MainGetExitCode();

// Whether the executable, by its file name, is a patch copy the self-update
// left behind: such a copy never makes the install decision.
bool MainIsPatchCopy(const char16_t* exePath);

// The services of the other subsystems and modules the start-up calls, so
// that tests can watch the sequence. Each member starts as the real one.
struct MainServices {
    // Main thread.
    u32 (*SetCurrentDirToModule)();
    void (*WatchdogStart)(u32 setBits, u32 clearBits);
    void (*ParamParse)();
    // The native windows' display: a real one when the environment names one.
    u32 (*DisplayStart)();
    void (*DisplayStop)();
    void (*InSetup)(const char* const* texts, const u8* identifier);
    void (*InGetUserDir)(char16_t* out, u32 size);
    void (*SetLogFolder)(const char16_t* path);
    u32 (*DiagRunDialog)(const char16_t* reportPath);
    void (*InGetInstallPath)(u32 size, char16_t* out);
    u32 (*InVerifyGameAccess)();
    void (*GetProgramPath)(char16_t* out, u32 size);
    u32 (*IsFile)(const char16_t* path);
    u32 (*DnChooseInstallAction)(const char16_t* installPath, u32 noRunOption, u32 cafeMode);
    u32 (*PatchRelaunch)(const void* data, u32 size, const char16_t* target, u32 image);
    u32 (*InUninstall)();
    u32 (*GcConnSetAuthServer)(const char16_t* text);
    void (*SetFrameRate)(u32 fps);
    void (*DnSetEnabled)(u32 enabled);
    u32 (*DnStartup)();
    u32 (*DnStartupFoundOtherCopy)();
    void (*PrInit)();
    u32 (*PrGetFlag)(u32 index);
    u32 (*PrGetNumber)(u32 index);
    s32 (*PrGetChoice)(u32 index);
    const char16_t* (*PrGetString)(u32 index);
    u32 (*StartGame)(EvtHandlerProc start, u32 length, const void* data, const char16_t* recordFile);
    void (*Stop)();
    void (*DnShutdown)();
    // Game thread.
    void (*TextSetEncryptedIds)(u32 count, const u32* bits);
    void (*ModelKeepCache)(u32 keep);
    s32 (*InGetTerritory)();
    void (*InSetTerritory)(u32 territory);
    u32 (*DnInitData)(u32 installMode, u32 downloadAllThenStop, u32 installFromDisc, u32 patchArgument,
                      u32 hostParameter);
    u32 (*FcGetClientPort)();
    const char* (*CpsStart)();  // null when started, else why not
    void (*CliRegisterAll)();
    void (*GcApiStart)(u32 clientPort);
    u32 (*UiInit)(const LoginInfo* login);
    void (*SndSetDeviceChoice)(u32 choice);
    void (*SndSetParam)(u32 key, u32 value);
    void (*SndLoadCategorySettings)(const char16_t* path);
    u32 (*SndLoadReverbSettings)(const char16_t* path);
    void (*SndInitialize)(u32 seed);
    void (*UiCreateRoot)();
    void (*ModelForceFullDetail)(u32 push);
    u32 (*ModelDisableImpostors)(u32 push);
    void (*DnCloseSplash)();
    void (*UiShutdown)();
    void (*PrSavePending)();
    void (*AgApiRemoveAll)(u32 flush);
    void (*GcApiShutdown)();
    void (*CpsStop)();
    void (*ModelFlushCaches)();
    void (*SndShutdown)();
    void (*SndSetFocus)(u32 focus);
};

// The real services.
MainServices MainRealServices();
// Tests: replaces the services (null: the real ones) and forgets the state of
// a previous start (flags, stop reason).
void MainSetHooksForTest(const MainServices* services);
