#include "app/ExeMain.h"

#include "avatars/AvApi.h"
#include "avatars/AvChar.h"
#include "avatars/AvReact.h"
#include "avatars/AvGadget.h"
#include "avatars/AvItem.h"
#include "avatars/AvPrefs.h"
#include "avatars/CpsApi.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Mem.h"
#include "base/rtl/OsStr.h"
#include "base/rtl/Path.h"
#include "base/rtl/Random.h"
#include "base/rtl/Str.h"
#include "base/rtl/Time.h"
#include "client/ChCliCmd.h"
#include "client/CharMsg.h"
#include "client/ChCliEvent.h"
#include "client/ChCliSkillUse.h"
#include "client/ChCliViews.h"
#include "client/CliRegister.h"
#include "client/GdCliApi.h"
#include "client/ItCliApi.h"
#include "client/CtChatLog.h"
#include "client/MsCliGame.h"
#include "client/MsCliMan.h"
#include "engine/agent/AgApi.h"
#include "engine/map/Map.h"
#include "engine/map/MapSight.h"
#include "events/EvtApi.h"
#include "host/win/HostDisplay.h"
#include "graphics/texture/MdlImp.h"
#include "models/MdlDecomp.h"
#include "models/MdlBuild.h"
#include "models/MdlTex.h"
#include "models/ModelApi.h"
#include "models/ModelConvert.h"
#include "net/dn/DnApi.h"
#include "net/fc/FcApi.h"
#include "net/fc/FcArchive.h"
#include "net/gc/GcApi.h"
#include "net/gc/GcConn.h"
#include "net/gc/GcGameCmd.h"
#include "platform/crash/EdError.h"
#include "platform/io/ExeIo.h"
#include "platform/io/ExeSync.h"
#include "platform/io/ExeThread.h"
#include "platform/io/W9xFile.h"
#include "prefs/PrApi.h"
#include "platform/system/InInstall.h"
#include "platform/input/OsInput.h"
#include "platform/system/OsPatch.h"
#include "platform/system/OsPath.h"
#include "platform/system/OsUrl.h"
#include "platform/system/Param.h"
#include "platform/system/ParamUsage.h"
#include "sound/SndMain.h"
#include "sound/SndUtility.h"
#include "const/ConstText.h"
#include "const/ConstTxtEmb.h"
#include "text/TextEncode.h"
#include "ui/UiApi.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

constexpr u32 kPathChars = 260;
constexpr u32 kMaxTerritory = 6;
constexpr u32 kCrashTextFirst = 42;
constexpr u32 kCrashTextCount = 10;
constexpr u32 kInstallTextFirst = 27;

// Identifies this product's installation to the installer.
constexpr u8 kInstallIdentifier[kInIdentifierBytes] = {0x4B, 0x76, 0x3A, 0x91, 0x0E, 0x5C, 0x47, 0xD2,
                                                       0xA8, 0x13, 0x6F, 0x20, 0xB4, 0x7E, 0xC5, 0x39};

// Sound profiles by file-id name.
constexpr char16_t kSoundCategories[] = {0xAF57, 0x0102, 0};
constexpr char16_t kSoundEnvironments[] = {0xAF56, 0x0102, 0};

MainServices s_services = MainRealServices();
std::atomic<u32> s_downloaderStarted{0};
std::atomic<u32> s_displayStarted{0};
std::atomic<u32> s_installedCopy{0};
LogQueueReader* s_logReader = nullptr;
std::atomic<const char*> s_stopReason{""};
std::atomic<int> s_exitCode{kMainExitOk};
// How a stop of the install check ends the process: handing over to the
// installed copy and an uninstall are done work; a refusal or a cancel is not.
int s_installExit = kMainExitFailed;
const char* s_installTexts[kInTextCount];

MainServices& S() {
    return s_services;
}

void Wipe(void* data, size_t length) {
    explicit_bzero(data, length);
}

// Logs why the start-up ended; stderr too, as the log stays in memory.
void NoteStop(const char* reason, int exitCode) {
    // A wait that a quit signal ended is a quit, not a failure.
    if (ExeIoQuitRequested() && exitCode != kMainExitOk) {
        reason = "a quit was asked for";
        exitCode = kMainExitOk;
    }
    const char* none = "";
    if (s_stopReason.compare_exchange_strong(none, reason)) s_exitCode = exitCode;
    LogPrintA(1, "Start-up stopped: %s", reason);
    std::fprintf(stderr, "korvane: start-up stopped: %s\n", reason);
}

// While the start-up runs, a full disk stops it (status 3) and names the
// program's folder, where the data lives; after it, a full disk is fatal.
void DiskFullStopsStartup(bool on) {
    if (!on) {
        W9xFileSetDiskFullExit(1, nullptr);
        return;
    }
    char16_t program[kPathChars] = {}, folder[kPathChars] = {};
    if (S().GetProgramPath) S().GetProgramPath(program, kPathChars);
    PathGetDir(folder, program, kPathChars);
    char path[3 * kPathChars] = {};
    OsStrToUtf8(path, folder, s32(sizeof path));
    const std::string line = std::string("korvane: start-up stopped: the disk holding ") + path + " is full";
    W9xFileSetDiskFullExit(kMainExitFailed, line.c_str());
}

void Stop(const char* reason, int exitCode = kMainExitFailed) {
    NoteStop(reason, exitCode);
    S().Stop();
}

u32 PrefFlag(u32 index) {
    return S().PrGetFlag(index);
}

u32 PrefNumber(u32 index) {
    return S().PrGetNumber(index);
}

u32 PrefChoice(u32 index) {
    return u32(S().PrGetChoice(index));
}

// The option's text, or the saved preference when the option is empty.
void OptionOrPref(char16_t* out, u32 size, u32 slot, u32 prefIndex) {
    const char16_t* text = ParamGetString(slot);
    if (!text || !text[0]) {
        text = S().PrGetString(prefIndex);
        KV_ASSERTM(text, "ExeMain");
    }
    StrCopyW(out, text, size);
}

// ---- Quit signals ----
// Ctrl+C and SIGTERM ask for the quit a player would ask for, so the program
// shuts down in order; a second one ends it at once.

int s_signalPipe[2] = {-1, -1};
HThread s_signalThread = nullptr;
std::atomic<int> s_signalsSeen{0};

void OnQuitSignal(int sig) {
    const int saved = errno;
    if (s_signalsSeen.fetch_add(1) > 0) {
        signal(sig, SIG_DFL);
        raise(sig);
    }
    const char b = char(sig);
    if (write(s_signalPipe[1], &b, 1) < 0) {
        // Nothing to do from here: the next signal ends the process.
    }
    errno = saved;
}

u32 SignalThreadProc(ThreadRec*) {
    char sig = 0;
    for (;;) {
        const ssize_t n = read(s_signalPipe[0], &sig, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || sig == 0) return 0;  // the program ends
        LogNoticeA(1, "%s received: shutting down", sig == SIGINT ? "SIGINT" : "SIGTERM");
        // Every wait of the start-up looks at this and ends.
        ExeIoSetQuitRequested(true);
        S().Stop();
    }
}

// The Media Center shell has no counterpart here.
bool IsMediaCenter() {
    return false;
}

}  // namespace

MainServices MainRealServices() {
    MainServices s{};
    s.SetCurrentDirToModule = PathSetCurrentDirToModule;
    s.WatchdogStart = ExeWatchdogStart;
    s.ParamParse = ParamParse;
    s.DisplayStart = [] { return u32(host::DisplayStartAuto()); };
    s.DisplayStop = host::DisplayStop;
    s.InSetup = InSetup;
    s.InGetUserDir = InGetUserDir;
    s.SetLogFolder = ExeSetLogFolder;
    s.DiagRunDialog = DiagRunDialog;
    s.InGetInstallPath = InGetInstallPath;
    s.InVerifyGameAccess = InVerifyGameAccess;
    s.GetProgramPath = GetProgramModuleName;
    s.IsFile = PathIsFile;
    s.DnChooseInstallAction = DnChooseInstallAction;
    s.PatchRelaunch = OsPatchRelaunch;
    s.InUninstall = InUninstall;
    s.GcConnSetAuthServer = GcConnSetAuthServer;
    s.SetFrameRate = EvtSetFrameRate;
    s.DnSetEnabled = DnSetEnabled;
    s.DnStartup = DnStartup;
    s.DnStartupFoundOtherCopy = DnStartupFoundOtherCopy;
    s.PrInit = PrInit;
    s.PrGetFlag = PrGetFlag;
    s.PrGetNumber = PrGetNumber;
    s.PrGetChoice = PrGetChoice;
    s.PrGetString = PrGetString;
    s.StartGame = EvtStartGame;
    s.Stop = EvtStop;
    s.DnShutdown = DnShutdown;
    s.TextSetEncryptedIds = TextSetEncryptedIds;
    s.ModelKeepCache = ModelKeepCache;
    s.InGetTerritory = InGetTerritory;
    s.InSetTerritory = InSetTerritory;
    s.DnInitData = DnInitData;
    s.FcGetClientPort = FcGetClientPort;
    s.CpsStart = CpsStart;
    s.CliRegisterAll = CliRegisterAll;
    s.GcApiStart = GcApiStart;
    s.UiInit = UiInit;
    s.SndSetDeviceChoice = SndSetDeviceChoice;
    s.SndSetParam = SndSetParam;
    s.SndLoadCategorySettings = SndLoadCategorySettings;
    s.SndLoadReverbSettings = SndLoadReverbSettings;
    s.SndInitialize = SndInitialize;
    s.UiCreateRoot = UiCreateRoot;
    s.ModelForceFullDetail = ModelForceFullDetail;
    s.ModelDisableImpostors = ModelDisableImpostors;
    s.DnCloseSplash = DnCloseSplash;
    s.UiShutdown = UiShutdown;
    s.PrSavePending = PrSavePending;
    s.AgApiRemoveAll = AgApiRemoveAll;
    s.GcApiShutdown = GcApiShutdown;
    s.CpsStop = CpsStop;
    s.ModelFlushCaches = ModelFlushCaches;
    s.SndShutdown = SndShutdown;
    s.SndSetFocus = SndSetFocus;
    return s;
}

void MainSetHooksForTest(const MainServices* services) {
    s_services = services ? *services : MainRealServices();
    s_downloaderStarted = 0;
    s_displayStarted = 0;
    s_installedCopy = 0;
    ExeIoSetQuitRequested(false);
    s_stopReason = "";
    s_exitCode = kMainExitOk;
}

const char* MainGetStopReason() {
    return s_stopReason.load();
}

int MainGetExitCode() {
    return s_exitCode.load();
}

// ---- Entry point ----

void MainSignalsStart() {
    if (s_signalThread) return;
    s_signalsSeen = 0;
    ExeIoSetQuitRequested(false);
    KV_ASSERTM(pipe2(s_signalPipe, O_CLOEXEC) == 0, "ExeMain: the signal pipe cannot be made");
    s_signalThread = ThreadCreate(SignalThreadProc, 0, u"QuitSignals");
    struct sigaction sa{};
    sa.sa_handler = OnQuitSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

void MainSignalsStop() {
    if (!s_signalThread) return;
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    // A zero byte, or the end of the pipe, tells the thread to end.
    const char end = 0;
    if (write(s_signalPipe[1], &end, 1) != 1) {
        close(s_signalPipe[1]);
        s_signalPipe[1] = -1;
    }
    ThreadWait(s_signalThread, kExeInfinite);
    ThreadClose(s_signalThread);
    s_signalThread = nullptr;
    for (int& fd : s_signalPipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

int WinMainRun() {
    // On the original platform the static initialisers start the I/O layer.
    ExeIoEnsureStarted();
    // The 1 ms timer period needs no request here: it counts as granted.
    MainSignalsStart();
    MainStart();
    ExeIoRun();
    MainShutdown();
    MainSignalsStop();
    return MainGetExitCode();
}

// ---- Product start ----

void MainSetCrashTexts() {
    for (u32 i = 0; i < kCrashTextCount; ++i) EdSetDialogText(i, ConstTxtEmbGet(kCrashTextFirst + i));
}

void MainSetInstallTexts() {
    for (u32 i = 0; i < kInTextCount; ++i) s_installTexts[i] = ConstTxtEmbGet(kInstallTextFirst + i);
    S().InSetup(s_installTexts, kInstallIdentifier);
}

void MainOpenLogReader() {
    if (!s_logReader) s_logReader = LogQueueOpenReader(0);
}

void MainCloseLogReader() {
    if (!s_logReader) return;
    LogQueueCloseReader(s_logReader);
    s_logReader = nullptr;
}

void MainStart() {
    S().SetCurrentDirToModule();
    DiskFullStopsStartup(true);
    OsUrlSetLanguage(OsGetLanguageFromLocale());
    MainSetCrashTexts();
    MainOpenLogReader();
    S().WatchdogStart(kWatchdogChord, 0);
    S().ParamParse();
    if (ParamAskedForHelp()) {
        ParamPrintUsage(stdout);
        return Stop("the option list was asked for", kMainExitOk);
    }
    // Nothing starts on a line only partly understood (a mistyped option may
    // have been meant to change what this run does).
    if (ParamWasRefused()) return Stop("the command line was refused", kMainExitCommandLine);
    if (ParamGetSwitch(kParamExit)) return Stop("the exit option was given", kMainExitOk);
    // Before the first native window; without a display they stay headless.
    s_displayStarted = S().DisplayStart();

    MainSetInstallTexts();
    char16_t userDir[kPathChars];
    S().InGetUserDir(userDir, kPathChars);
    S().SetLogFolder(userDir);

    if (ParamGetSwitch(kParamDiag)) {
        char16_t report[kPathChars];
        PathCombine(report, userDir, DiagGetLogName(), kPathChars);
        const u32 ran = S().DiagRunDialog(report);
        if (ran) return Stop("the network diagnostics ended", kMainExitOk);
        return Stop("the network diagnostics are not available");
    }
    if (!MainInstallCheck()) return Stop("the installation check ended this copy", s_installExit);

    MainSetAuthServer();
    const u32 fps = ParamGetNumber(kParamFps);
    S().SetFrameRate(fps ? fps : s_displayStarted ? kMainDisplayFps : kMainHeadlessFps);
    s_downloaderStarted = 1;
    S().DnSetEnabled(1);
    FcArchiveConverters converters;
    converters.modelFetched = MdlConvertFetched;
    converters.mapFetched = [](u32 baseId, u32 size, const u8* data) {
        return MapBloatFile(baseId, size, data, nullptr, nullptr, 0);
    };
    converters.terrainTexture = [](u32 size, const u8* data, TArray<u8>& out) { MapTerrainBloatFile(size, data, &out); };
    FcArchiveSetConverters(converters);
    if (!S().DnStartup()) {
        if (S().DnStartupFoundOtherCopy()) return Stop("another copy of the program runs", kMainExitOtherCopy);
        return Stop("the downloader did not start");
    }
    S().PrInit();

    LoginInfo login;
    MainBuildLogin(&login);
    const u32 started = S().StartGame(MainOnStart, sizeof login, &login, nullptr);
    // The context holds its own copy; no one needs the password any more.
    Wipe(&login, sizeof login);
    Wipe(const_cast<char16_t*>(ParamGetString(kParamPassword)), kParamStringChars * sizeof(char16_t));
    if (!started) Stop("the game context could not be started");
}

bool MainIsPatchCopy(const char16_t* exePath) {
    // The program has no extension here; the self-update writes its new copy
    // under the ".tmp" suffix.
    const u32 length = StrLenW(exePath);
    return length >= 4 && StrCmpW(exePath + length - 4, u".tmp") == 0;
}

u32 MainInstallCheck(u32 argument) {
    s_installExit = kMainExitFailed;
    char16_t installPath[kPathChars];
    S().InGetInstallPath(kPathChars, installPath);
    if (!S().InVerifyGameAccess()) return 0;
    if (!installPath[0]) return 1;

    const u32 uninstall = ParamGetSwitch(kParamUninstall);
    char16_t exePath[kPathChars];
    S().GetProgramPath(exePath, kPathChars);
    if (MainIsPatchCopy(exePath)) return 1;
    if (!uninstall) {
        // Exactly: this file system tells case apart.
        if (PathIsSame(exePath, installPath)) {
            s_installedCopy = 1;
            return 1;
        }
        char16_t folder[kPathChars], name[kPathChars], archive[kPathChars];
        PathGetDir(folder, exePath, kPathChars);
        StrPrintfW(name, kPathChars, u"%s.dat", PathGetProductShortName());
        PathCombine(archive, folder, name, kPathChars);
        if (S().IsFile(archive)) {
            s_installedCopy = 1;
            return 1;
        }
    }
    switch (S().DnChooseInstallAction(installPath, uninstall, argument)) {
    case kDnUseInstalled:
        if (!S().IsFile(installPath)) return 1;
        if (S().PatchRelaunch(nullptr, 0, installPath, 0)) s_installExit = kMainExitOk;
        return 0;
    case kDnRunThisCopy:
        s_installedCopy = 0;
        return 1;
    case kDnUninstall:
        if (S().InUninstall()) s_installExit = kMainExitOk;
        return 0;
    case kDnCancel:
        return 0;
    default:
        KV_ASSERTM(false, "ExeMain");
        return 0;
    }
}

u32 MainIsInstalledCopy() {
    return s_installedCopy.load();
}

void MainSetAuthServer() {
    const char16_t* text = ParamGetString(kParamAuthSrv);
    if (text && text[0]) S().GcConnSetAuthServer(text);
}

u32 MainBuildLogin(LoginInfo* login) {
    KV_ASSERT(login);
    MemZero(login, sizeof *login);
    login->flags = 0;
    login->soundEax = PrefFlag(54);
    login->soundOptimizeStereo = PrefFlag(78);
    OptionOrPref(login->email, kLoginEmailChars, kParamEmail, 0);
    login->keysHeld = OsInputIsKeyDown(OS_KEY_ALT) && OsInputIsKeyDown(OS_KEY_CTRL) &&
                      OsInputIsKeyDown(OS_KEY_SHIFT);
    login->postProcess = PrefFlag(44);
    login->soundGlobalFocus = PrefFlag(55);
    login->soundHardware3d = PrefFlag(56);
    StrCopyW(login->password, ParamGetString(kParamPassword), kLoginPasswordChars);
    OptionOrPref(login->character, kLoginCharacterChars, kParamCharacter, 2);
    login->reflections = PrefChoice(2);
    login->shadowQuality = PrefChoice(4);
    login->terrainQuality = PrefChoice(5);
    login->textureLod = PrefNumber(22);
    login->volMusic = PrefNumber(27);
    login->volBackground = PrefNumber(24);
    login->volDialog = PrefNumber(25);
    login->volEffect = PrefNumber(26);
    login->volUi = PrefNumber(28);
    login->soundQuality = PrefNumber(19);
    return login->keysHeld;
}

void MainSetClientServices() {
    // A server's number outside the preference's range is refused here: the
    // store treats a client value out of range as a programming error.
    static const ChCliSkillUseServices prefs{
        [](u32 index, u32 value) -> u32 {
            if (PrCheckNumberRange(index, value) != value) {
                LogPrintA(2, "MainSetClientServices: preference %u refuses %u", index, value);
                return 0;
            }
            PrSetNumber(index, value);
            return 1;
        },
        [](u32 index, u32 value) -> u32 {
            PrSetFlag(index, value);
            return 1;
        },
    };
    ChCliSkillUseSetServices(&prefs);
}

// ---- Game thread ----

void MainOnStart(const EvtInfo* info, const void* payload) {
    KV_ASSERT(info && payload);
    KV_ASSERT(info->size == sizeof(EvtStartHeader) + sizeof(LoginInfo));
    const auto* header = static_cast<const EvtStartHeader*>(payload);
    KV_ASSERT(header->dataLength == sizeof(LoginInfo));
    // The context's copy of the start data; it is wiped on every way out.
    auto* login = reinterpret_cast<LoginInfo*>(static_cast<u8*>(const_cast<void*>(payload)) +
                                               sizeof(EvtStartHeader));
    struct WipeOnExit {
        LoginInfo* login;
        ~WipeOnExit() { Wipe(login, sizeof *login); }
    } wipe{login};

    EvtRegisterHandler(EVT_QUIT, MainOnQuit, 0);
    EvtRegisterHandler(EVT_FOCUS_GAINED, MainOnFocusGain, 0);
    EvtRegisterHandler(EVT_FOCUS_LOST, MainOnFocusLoss, 0);

    const u64 t = TimeGetFileTime();
    const u32 low = u32(t);
    const u32 a = u32(t >> 10) ^ ~low;
    const u32 b = ~u32(t >> 32) ^ low;
    RandomSeed(HashDwordKey(a), HashDwordKey(b));

    S().TextSetEncryptedIds(kTextBuiltinCount, ConstTextGetEncryptedIds());
    AvSeqRegisterVariants();
    S().ModelKeepCache(1);
    // Model UI pictures are unpacked by the model bloat; a picture that fails is the models' blank.
    MdlImpSetServices({IMdlDecompUnpackUiImpostor, ModelTexCreateBlank4x4});
    MainSetClientServices();

    const s32 territory = S().InGetTerritory();
    if (territory < 0 || territory > s32(kMaxTerritory)) S().InSetTerritory(PrefNumber(21));

    const u32 started = S().DnInitData(!MainIsInstalledCopy(), ParamGetSwitch(kParamImage),
                                        ParamGetSwitch(kParamUpdate) || ParamGetSwitch(kParamRepair), 0,
                                        ParamGetSwitch(kParamFqdn));
    if (!started) return Stop("the data layer did not start");

    if (const char* why = S().CpsStart()) return Stop(why);
    // The agents sit above the network library: they hear of the game
    // connection through this hook. The game modules' channels join the game
    // connection's own before it starts.
    GcGameSetConnServices(AgApiSetConnection);
    // The preference store and the agent views sit above the game modules;
    // they meet through these hooks.
    PrSetCharacterRecordServices(ChCliSavePreferences);
    CharMsgSetPrefsLoader(PrLoadCharacter);
    MsCliSetPrefReader(PrGetNumber);
    MsCliManSetCompositeFiles(CpsCollectAllFiles, CpsGetManifestFiles);
    CtChatLogSetFlagReader(PrGetFlag);
    AvPrefSetFlagReader(PrGetFlag);
    AvJoinClient();
    CpsSetCharacterServices(AvCharCharacterCalls());
    S().CliRegisterAll();
    S().GcApiStart(S().FcGetClientPort());
    const u32 ui = S().UiInit(login);
    Wipe(login, sizeof *login);  // the UI has taken its copy
    // The UI has posted the quit event itself.
    if (!ui) return NoteStop("the UI did not start", kMainExitFailed);

    if (ParamGetSwitch(kParamNoSound)) {
        S().SndSetDeviceChoice(kSndChoiceNone);
    } else if (ParamGetSwitch(kParamMute)) {
        S().SndSetDeviceChoice(kSndChoiceMute);
    } else if (ParamGetSwitch(kParamDSound)) {
        S().SndSetDeviceChoice(kSndChoiceDirect);
    } else if (ParamGetSwitch(kParamSndAsio)) {
        S().SndSetParam(kSndParamAsio, 1);
        S().SndSetDeviceChoice(kSndChoiceXMix);
    } else if (ParamGetSwitch(kParamSndWinMm)) {
        S().SndSetParam(kSndParamWinMm, 1);
        S().SndSetDeviceChoice(kSndChoiceXMix);
    } else if (ParamGetSwitch(kParamSndFastBuf)) {
        S().SndSetParam(kSndParamFastBuffers, 1);
    }
    S().SndLoadCategorySettings(kSoundCategories);
    S().SndLoadReverbSettings(kSoundEnvironments);
    SndSetMapServices(MapExists, MapQueryLineOfSight);
    S().SndInitialize(0);

    S().UiCreateRoot();
    if (ParamGetSwitch(kParamLodFull)) {
        S().ModelForceFullDetail(1);
        S().ModelDisableImpostors(1);
    }
    S().DnCloseSplash();
    DiskFullStopsStartup(false);
}

void MainOnQuit(const EvtInfo*, const void*) {
    S().UiShutdown();
    // The UI's last changes (window positions among them) are in; the saves
    // still waiting go out now, while the connection and the archive are open.
    S().PrSavePending();
    S().AgApiRemoveAll(1);
    S().GcApiShutdown();
    S().CpsStop();
    S().ModelKeepCache(0);
    S().ModelFlushCaches();
    S().SndShutdown();
}

void MainOnFocusGain(const EvtInfo*, const void*) {
    S().SndSetFocus(1);
}

void MainOnFocusLoss(const EvtInfo*, const void*) {
    S().SndSetFocus(0);
}

// ---- Product shutdown ----

void MainShutdown() {
    if (s_downloaderStarted.exchange(0)) S().DnShutdown();
    // Every native window is gone with the downloader.
    if (s_displayStarted.exchange(0)) S().DisplayStop();
    MainCloseLogReader();
    if (ParamGetSwitch(kParamMce) && IsMediaCenter()) {
        // Nothing to start again: there is no Media Center shell.
    }
}
