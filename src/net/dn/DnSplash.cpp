// The start-up loop, the splash and installer windows, and the install-location window.
#include "net/dn/DnSplash.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/OsStr.h"
#include "base/rtl/Path.h"
#include "base/rtl/Str.h"
#include "base/rtl/Time.h"
#include "net/dn/DnApi.h"
#include "net/dn/DnArchive.h"
#include "net/dn/DnDlg.h"
#include "net/dn/DnTrack.h"
#include "net/fc/FcApi.h"
#include "net/fc/FcSrv.h"
#include "platform/io/ExeIo.h"
#include "platform/system/InInstall.h"
#include "platform/system/OsPath.h"
#include "const/ConstManifest.h"
#include "const/ConstTxtEmb.h"

#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace IDnSplash {

// Size in UTF-16 units, terminator included, of the path buffers in this code; passed along as the
// limit wherever a path is copied, combined or chosen.
constexpr u32 kPathChars = 260;

constexpr DnColour kWhite{255, 255, 255, 255};
constexpr DnColour kBlack{0, 0, 0, 255};
constexpr DnColour kBar{200, 160, 60, 255};
constexpr DnColour kFace{200, 208, 212, 255};
// Read in blue, green, red, alpha order: a mostly red panel with alpha 192 rather than 255.
constexpr DnColour kFailure{64, 32, 192, 192};
constexpr DnColour kPattern[4] = {{115, 115, 115, 255}, {115, 115, 115, 255}, {125, 125, 125, 255},
                                  {125, 125, 125, 255}};

// Handle of the start-up or install-location window now up, 0 when there is none. It is set once
// the window exists and cleared before the window is destroyed, so a reader does not keep finding
// a dead handle here.
std::atomic<host::WinId> g_window{0};

std::string Utf8(const char16_t* text) {
    // A UTF-16 unit takes at most 3 bytes in UTF-8 (a surrogate pair takes 4 for its two units),
    // so a full path of 259 units plus the terminator needs at most 778 of these 780 bytes.
    char out[kPathChars * 3];
    OsStrToUtf8(out, text, sizeof out);
    return out;
}

std::string Caption() {
    return Utf8(PathGetProductName());
}

const char* Row(u32 row) {
    return ConstTxtEmbGet(row);
}

// The page of a start-up no file server served: a server that answered with
// what the client cannot read is not the player's connection.
u32 ConnectFailureRow() {
    return FcSrvSentUnreadable() ? kConstTxtEmbUnreadable : 8;
}

// A window of the start-up loop.
class StartWindow : public DnDlg {
public:
    // Pages are laid out in fixed coordinates for this 512 by 360 area, so changing the size means
    // changing the rectangles of the pages too.
    StartWindow() : DnDlg(Caption().c_str(), 512, 360, true) {}
    // False once the window was closed.
    virtual bool Update(u32 status, const FcStats& stats) = 0;
    // Asked by the loop before it installs: true lets the installation start on that pass.
    virtual bool IsReady() = 0;

    // Adds the pattern and the picture. Controls are drawn in the order they were added, so a page
    // calls this right after clearing and before adding its own controls, or the background would
    // cover them.
    void Background() {
        const DnPicture* picture = DnSplashPicture();
        // Centred in its area, kept inside the window.
        s32 x = 28 + (460 - picture->width) / 2, y = 50 + (136 - picture->height) / 2;
        // A picture larger than its area gets a negative offset. At 500 wide, x is 28 + (460 -
        // 500) / 2 = 8 and fits; at 512 wide it is 2, which the limit 512 - 512 brings to 0.
        x = std::max(0, std::min(x, 512 - s32(picture->width)));
        y = std::max(0, std::min(y, 360 - s32(picture->height)));
        AddControls({DnCtlPattern({0, 0, 512, 360}, kPattern, 4),
                     DnCtlPicture({x, y, x + picture->width, y + picture->height}, picture, false)});
    }
    // The failure page: a panel with the text and OK, whose command closes.
    void FailurePage(u32 row, u32 okCommand) {
        // Takes the progress controls away as well, so callers must stop setting values by id once
        // this page is up.
        ClearControls();
        Background();
        AddControls({
            DnCtlPanel({40, 190, 472, 320}, kFailure),
            DnCtlFrame({40, 190, 472, 320}, kFailure),
            DnCtlText(0, {52, 200, 460, 280}, Row(row), kWhite, kDnTextWrap | kDnTextMidFont),
            DnCtlButton(okCommand, {380, 284, 460, 308}, Row(13), kFace, kBlack, kDnCtlDefault | kDnCtlOutlined),
        });
        // Nobody can press OK without a display. The text goes to stderr and closing is set, which
        // makes the Update that built this page return false at once. An empty row is replaced by
        // a fixed sentence: row 9 is the installation failure, other rows count as a connection
        // failure.
        if (DnDlgEndsAtOnce()) {
            const char* text = Row(row);
            std::fprintf(stderr, "korvane: %s\n",
                         text[0] ? text : (row == 9 ? "the program could not be installed"
                                                    : "unable to connect to the file servers"));
            closing = true;
        }
    }
    // Set by OK on the splash's failure page, or by the failure page itself without a display.
    // Update then returns false and the loop destroys the window.
    bool closing = false;
};

// The window of a normal start. It shows the bar with a phase text and a count of remaining files,
// and swaps them once for the failure page, which stays until OK or the close box.
class Splash final : public StartWindow {
public:
    bool Update(u32 status, const FcStats& stats) override {
        if (closing || !IsOpen()) return false;
        // Statuses past kFcComplete are failures. This is tested before the controls are built, so
        // a start that fails on its first pass goes straight to the failure page. The page is
        // built once; later passes only wait for closing.
        if (status > kFcComplete) {
            if (!failed) {
                failed = true;
                progress = false;
                FailurePage(ConnectFailureRow(), 6);
            }
            return !closing;
        }
        if (!built) {
            built = true;
            progress = true;
            Background();
            AddControls({
                DnCtlPercentBar(2, {28, 254, 484, 278}, kBar, kWhite),
                DnCtlText(3, {28, 234, 484, 254}, Row(14), kWhite, 0),
                DnCtlText(4, {28, 234, 484, 254}, "", kWhite, kDnTextRight),
            });
        }
        // Progress is false once the failure page has replaced the bar and its texts, so there is
        // nothing left to update.
        if (!progress) return true;
        const u32 now = DnTrackNow();
        DnProgress p;
        // The signed difference stays right when the millisecond clock wraps: from 0xFFFFFFF0 to
        // 0x10 it gives 32. The read flag lets the first pass through, when lastRead holds no real
        // time yet.
        if (s32(now - lastRead) < 200 && read) {
            // Refreshed at most every 200 ms, except to show the end.
            DnTrackRead(status, stats, &p);
            if (p.percent != 100) return true;
        } else {
            DnTrackRead(status, stats, &p);
        }
        read = true;
        lastRead = now;
        // An unchanged signature means the controls already show this state. The shown flag is
        // needed because signature starts at 0, which a first real signature could equal.
        if (p.signature == signature && shown) return true;
        shown = true;
        signature = p.signature;
        Show(p);
        return true;
    }
    bool IsReady() override { return progress; }
    void OnCommand(u32 id) override {
        if (id == 6) closing = true;
    }

    void Show(const DnProgress& p) {
        // The bar never goes back, also when a new request starts over.
        percent = std::max(percent, p.percent);
        SetControlValue(2, percent);
        char text[256] = "";
        switch (p.phase) {
        case kDnPhaseConnecting: std::snprintf(text, sizeof text, "%s", Row(14)); break;
        case kDnPhaseDownloading: DnSplashFormatBytes(text, sizeof text, Row(18), Row(17), p.bytes, p.speed); break;
        case kDnPhaseDecompressing: std::snprintf(text, sizeof text, "%s", Row(19)); break;
        case kDnPhaseLoading: std::snprintf(text, sizeof text, "%s", Row(20)); break;
        case kDnPhaseFailed: std::snprintf(text, sizeof text, "%s", Row(21)); break;
        default: break;
        }
        SetControlText(3, text);
        char files[64] = "";
        // A negative count leaves the text empty. Row 22 is the wording for exactly one file; row
        // 23 serves the other counts, 0 included.
        if (p.remaining >= 0) DnTextFormat(files, sizeof files, Row(p.remaining == 1 ? 22 : 23), u32(p.remaining));
        SetControlText(4, files);
    }

    bool built = false, progress = false, read = false, shown = false, failed = false;
    u32 lastRead = 0, signature = 0, percent = 0;
};

// The installer's pages.
enum class Page { Connecting, Folder, Creating, Downloading, ConnectFailure, InstallFailure, Closed };

// Connecting leads to Folder, or straight to Downloading when the folder is known. OK on Folder
// leads to Creating, which goes on to Downloading or back to Folder if the directory cannot be
// made. The loop does the installation itself once Downloading is up, reading the folder from
// here. Control ids are unique only within a page: 2 is the bar on one and the choose button on
// another.
class Installer final : public StartWindow {
public:
    Installer(const char16_t* proposed, bool known) : known(known) { StrCopyW(folder, proposed, kPathChars); }

    bool Update(u32 status, const FcStats& stats) override {
        // Checked first, so a page closed by a button between two passes ends the installer before
        // any more work is done for it.
        if (page == Page::Closed || closing || !IsOpen()) return false;
        const u32 now = DnTrackNow();
        switch (page) {
        case Page::Connecting:
            if (!built) {
                built = true;
                pageStart = now;
                Text(Row(15));
            }
            if (status > kFcComplete) {
                Failure(Page::ConnectFailure, ConnectFailureRow());
                break;
            }
            SetControlValue(2, ConnectingBar(now - pageStart));
            // Remembers the first connected pass only; a later status does not restart the wait.
            // Connected at 1000 ms, the next page comes at 2250 ms.
            if (status >= kFcConnected && !connectedAt) connectedAt = now;
            // Held for 750 ms once connected, then the next page 500 ms later.
            if (connectedAt && s32(now - connectedAt) >= 1250) {
                // Without a display the folder page gives the cautious answer, known folder or not.
                if (known && !DnDlgEndsAtOnce()) Downloading();
                else FolderPage();
            }
            break;
        case Page::Creating:
            // PathCreateDirectory returns 0 on success. On failure the folder page comes back with
            // the same folder, so another can be chosen.
            if (PathCreateDirectory(folder, kPathCreateParents) == 0) Downloading();
            // Without a display nobody can choose another folder: asking again
            // would take the same one for ever.
            else if (DnDlgEndsAtOnce()) Failure(Page::InstallFailure, 9);
            else FolderPage();
            break;
        case Page::Downloading: {
            DnProgress p;
            DnTrackRead(status, stats, &p);
            if (p.fraction != fraction) {
                // Only a larger fraction moves the bar, so a restarted transfer does not pull it
                // back.
                fraction = std::max(fraction, p.fraction);
                SetControlValue(2, fraction);
            }
            // A failed transfer is acted on here and on the connecting page. While the folder page
            // is up it goes unnoticed until the player has pressed OK.
            if (status > kFcComplete) Failure(Page::ConnectFailure, ConnectFailureRow());
            break;
        }
        default:
            break;
        }
        return !closing && page != Page::Closed;
    }
    // Holds the installation back until a folder is known or has been agreed to and created.
    bool IsReady() override { return page == Page::Downloading; }

    // Approaches the end of the bar without reaching it.
    static u32 ConnectingBar(u32 elapsed) {
        u32 value = 0;
        double divisor = 4000.0;
        double left = elapsed;
        // Counts steps that each last 1/1024 longer than the one before, starting at 4000 ms. 3999
        // ms gives 0 and 4000 ms gives 1; 10000 ms gives 2, as 6000 ms are left after the first
        // step, the second takes about 4004 and the rest is too short for a third. The count stops
        // at 4096.
        while (value < 4096 && left / divisor >= 1.0) {
            left -= divisor;
            divisor += divisor / 1024.0;
            ++value;
        }
        return value;
    }
    // Builds the page shared by connecting and downloading. The bar is a new control each time, so
    // its value must be set again afterwards.
    void Text(const char* text) {
        ClearControls();
        Background();
        AddControls({DnCtlText(3, {28, 214, 484, 234}, text, kWhite, 0),
                     DnCtlFractionBar(2, {28, 254, 484, 278}, kBar)});
    }
    // Also called after each choice of a folder: the path text is a copy, so the page is rebuilt
    // to show the new one.
    void FolderPage() {
        page = Page::Folder;
        ClearControls();
        Background();
        AddControls({
            DnCtlText(0, {28, 200, 484, 230}, DnHostPath(folder).c_str(), kWhite, kDnTextWrap),
            DnCtlButton(2, {296, 284, 376, 308}, Row(12), kFace, kBlack),
            DnCtlButton(3, {388, 284, 468, 308}, Row(13), kFace, kBlack, kDnCtlDefault | kDnCtlOutlined),
        });
        if (DnDlgEndsAtOnce()) {
            // Nobody can choose or agree: the cautious answer, as Cancel.
            std::fprintf(stderr,
                         "korvane: nothing was installed: installing asks where, and without a display nobody "
                         "can answer; start the program on a display to install it into %s, or set the installed "
                         "copy's \"Path\" in the settings (loopsrv client-settings --program does so for test "
                         "runs)\n",
                         DnHostPath(folder).c_str());
            page = Page::Closed;
        }
    }
    void Downloading() {
        page = Page::Downloading;
        Text(Row(16));
    }
    void Failure(Page which, u32 row) {
        page = which;
        FailurePage(row, 4);
    }
    void OnCommand(u32 id) override {
        switch (id) {
        case 2:
            // The chooser writes into folder directly; when it reports no choice, the page stays
            // as it is.
            if (InChooseFolder(kPathChars, folder)) FolderPage();
            break;
        // Only changes the page: the directory is created by the next Update, outside the handling
        // of the button.
        case 3: page = Page::Creating; break;
        case 4: page = Page::Closed; break;
        }
    }

    Page page = Page::Connecting;
    // Starts as the proposed folder and may be replaced by the chooser. The loop builds the target
    // path from it when no installed path is recorded.
    char16_t folder[kPathChars];
    bool known;
    bool built = false;
    u32 pageStart = 0, connectedAt = 0, fraction = 0;
};

// The one start-up window. The loop creates it when it is empty, and after a successful start it
// outlives the loop, hidden, until DnSplashClose.
std::unique_ptr<StartWindow> g_start;

// Harmless when there is no window, so the loop may call it again on its way out.
void Destroy() {
    g_window = 0;
    g_start.reset();
}

// How long the start-up waits without a byte of progress from any file
// server, with or without a display; reconnects do not restart the clock.
constexpr u32 kNoProgressMs = 60000;
// A shorter wait goes unsaid.
constexpr u32 kSayWaitingMs = 3000;

// A normal start goes VersionCheck, DiscInstall, FetchSet, Done. An installation goes
// VersionCheck, ApplyUpdate and returns from there. Failed is left only by closing the window or
// quitting.
enum class State { VersionCheck, FetchUpdate, ApplyUpdate, DiscInstall, FetchSet, Done, Failed };

// What counts as progress: the start-up moving on, a file done, or the file
// now arriving passing the most of it received so far. A file sent again from
// its start after a dropped connection is no progress until it passes that.
class Progress {
public:
    bool Advanced(State now, const FcStats& stats) {
        const u32 files = stats.done + stats.doneLocal;
        // The first call, a new state or a change in the number of finished files counts as
        // progress, and restarts the high-water mark from what is received now.
        if (!started_ || now != state_ || files != files_) {
            started_ = true;
            state_ = now;
            files_ = files;
            best_ = stats.received;
            return true;
        }
        // With 5000 bytes as the best so far, a file sent again from 0 gives false up to and
        // including 5000, and true from 5001.
        if (stats.received <= best_) return false;
        best_ = stats.received;
        return true;
    }

private:
    bool started_ = false;
    State state_ = State::VersionCheck;
    u32 files_ = 0, best_ = 0;
};

// Says on stderr and in the log why the start-up could not go on: the page
// keeps its own text, this names the cause.
void SayWhy(const char* what) {
    char fault[256];
    FcSrvGetFault(fault, sizeof fault);
    if (fault[0]) {
        LogPrintA(2, "Start-up: %s; %s", what, fault);
        std::fprintf(stderr, "korvane: %s; %s\n", what, fault);
    } else {
        LogPrintA(2, "Start-up: %s", what);
        std::fprintf(stderr, "korvane: %s\n", what);
    }
}

}  // namespace IDnSplash

using namespace IDnSplash;

void DnSplashFormatBytes(char* out, u32 size, const char* kbFormat, const char* mbFormat, u32 bytes, u32 speed) {
    // A megabyte here is 1000 units of 1024 bytes. 512000 bytes at speed 2000 give 500 and 2, the
    // speed being rounded to nearest. 5000000 bytes give 4 and tenth 8 (5000000 / 102400 = 48,
    // last digit 8), with the speed rounded down.
    if (bytes < 1024000) DnTextFormat(out, size, kbFormat, bytes / 1024, (speed + 512) / 1024);
    else DnTextFormat(out, size, mbFormat, bytes / 1024000, (bytes / 102400) % 10, speed / 1024);
}

// Each pass reads the status for the current state, applies the time limit, lets the window update
// and pumps its messages, and only then moves the state on. Result 1 leaves the splash hidden but
// alive for DnSplashClose; result 0 leaves no window.
u32 DnSplashRun(u32 installMode, u32 downloadAllThenStop, u32 installFromDisc, u32 patchArgument) {
    (void)patchArgument;  // no update is ever applied here
    char16_t installed[kPathChars], folder[kPathChars] = {};
    InGetInstallPath(kPathChars, installed);
    // Folder stays empty when no installed path is recorded. That selects the default proposal
    // below and also tells the installer to ask for a folder.
    if (installed[0]) PathGetDir(folder, installed, kPathChars);
    char16_t proposed[kPathChars];
    if (folder[0]) StrCopyW(proposed, folder, kPathChars);
    else InGetDefaultInstallFolder(kPathChars, proposed);

    State state = State::VersionCheck;
    u32 setKey = 0;
    bool refusedSaid = false;
    Progress progress;
    bool waitSaid = false, whySaid = false;
    u32 lastProgress = DnTrackNow();
    // Held until the start-up set is asked for: before that nothing is
    // outstanding, which would read as a full bar.
    DnTrackBegin(1, 0);
    u32 result = 0;
    for (;;) {
        FcProcessGameThread();
        FcStats stats{};
        const u32 cacheStatus = FcGetStats(&stats);
        u32 status = kFcLookingUp;
        u32 root = 0;
        switch (state) {
        case State::VersionCheck:
            status = FcGetRootId(&root);
            if (status < kFcComplete && cacheStatus >= kFcComplete) {
                u32 again = 0;
                status = FcGetRootId(&again);
            }
            break;
        case State::FetchSet:
            status = FcGetStatus(setKey);
            if (status < kFcComplete && cacheStatus >= kFcComplete) status = FcGetStatus(setKey);
            break;
        // Keeps reporting failure whatever the cache says later, so a splash that fails stays on
        // its failure page.
        case State::Failed: status = kFcNotFound; break;
        default: status = cacheStatus; break;
        }
        // A start-up that no file server moves on ends on its failure page
        // instead of trying for ever.
        if ((state == State::VersionCheck || state == State::FetchSet) && status < kFcComplete) {
            const u32 now = DnTrackNow();
            if (progress.Advanced(state, stats)) {
                lastProgress = now;
            } else if (now - lastProgress >= kNoProgressMs) {
                state = State::Failed;
                status = kFcNotFound;
                char what[96];
                std::snprintf(what, sizeof what, "no file server sent anything for %u s", kNoProgressMs / 1000);
                SayWhy(what);
                whySaid = true;
            } else if (now - lastProgress >= kSayWaitingMs && !waitSaid) {
                waitSaid = true;
                std::fprintf(stderr,
                             "korvane: waiting for a file server to answer; the start-up gives up after %u s "
                             "without one\n",
                             kNoProgressMs / 1000);
            }
        }
        if (ExeIoQuitRequested()) {
            // The user asked to quit: the wait ends here, in order.
            LogPrintA(1, "Start-up: a quit was asked for; the data start-up ends");
            Destroy();
            result = 0;
            break;
        }
        // Must come before the state moves to Failed below, as the state still tells which step
        // went wrong.
        if (status == kFcNotFound && !whySaid && (state == State::VersionCheck || state == State::FetchSet)) {
            whySaid = true;
            SayWhy(state == State::VersionCheck ? "no file server can be reached"
                                                : "the start-up's files could not be fetched");
        }
        // Created on the first pass, and again after a disc installation, which destroys the
        // window before it starts.
        if (!g_start) {
            if (installMode) g_start = std::make_unique<Installer>(proposed, folder[0] != 0);
            else g_start = std::make_unique<Splash>();
            KV_ASSERTM(g_start->IsOpen(), "DnSplash");
            g_window = OsWindowGetHandle(g_start.get());
        }
        if (!g_start->Update(status, stats)) {
            Destroy();
            result = 0;
            break;
        }
        DnDlgPumpOnce();
        DnDlgRunModalHook(g_start.get());  // tests see each pass's page as it was drawn
        // Tested after the update and the pump, so the window gets one more pass with the finished
        // state before the loop ends.
        if (state == State::Done) {
            result = downloadAllThenStop ? 0 : 1;
            break;
        }
        switch (state) {
        case State::VersionCheck:
            if (status == kFcNotFound) {
                state = State::Failed;
            } else if (status == kFcComplete) {
                // A different program id is only logged, and once; it does not change which state
                // follows.
                if (root != ConstManifestGetIdLimit() && !refusedSaid) {
                    refusedSaid = true;
                    if (!installMode)
                        LogPrintA(1, "Start-up: the server offers program %#x, this is %#x; updates from a server "
                                     "are refused here, going on with this program",
                                  root, ConstManifestGetIdLimit());
                }
                state = installMode ? State::ApplyUpdate : State::DiscInstall;
            }
            break;
        case State::ApplyUpdate: {
            // This state is entered only in install mode, where the window was created as an
            // Installer, and the cast below relies on that.
            if (!g_start->IsReady()) break;
            // The running program's own image is installed; nothing from the
            // server is ever written.
            // The installed program keeps its path; a new installation takes the
            // running program's name in the chosen folder.
            auto* installer = static_cast<Installer*>(g_start.get());
            char16_t program[kPathChars], name[kPathChars], target[kPathChars];
            GetProgramModuleName(program, kPathChars);
            // Finds the name after the last separator of either kind: "\home\a\b" gives "b". A
            // path without a separator is taken whole.
            const char16_t* base = program;
            for (const char16_t* p = program; *p; ++p)
                if (*p == u'/' || *p == u'\\') base = p + 1;
            StrCopyW(name, base, kPathChars);
            if (installed[0]) StrCopyW(target, installed, kPathChars);
            else PathCombine(target, installer->folder, name, kPathChars);
            // On success the function returns from here and skips the common ending, so the window
            // and the tracking are ended by hand.
            if (InInstall(nullptr, 0, target, downloadAllThenStop)) {
                LogPrintA(1, "Start-up: installed; the installed copy goes on");
                Destroy();
                DnTrackEnd();
                return 0;
            }
            // On this page the installer no longer looks at the status, so the installation text
            // is not replaced by the connection failure that State::Failed reports.
            installer->Failure(Page::InstallFailure, 9);
            state = State::Failed;
            break;
        }
        case State::DiscInstall:
            if (installFromDisc || installMode) {
                // The splash goes before the disc installation runs; if that ends the start-up,
                // only the tracking is left to end.
                Destroy();
                if (!DnInstallFromDisc()) {
                    DnTrackEnd();
                    return 0;
                }
            }
            state = State::FetchSet;
            {
                u32 count = 0;
                // A null list is replaced by the address of a static zero, so the request gets a
                // valid pointer. The key it returns is what FetchSet asks about.
                const u32* ids = ConstManifestGet(0, &count);
                static const u32 kNone = 0;
                setKey = FcRequest(ids ? ids : &kNone, count, downloadAllThenStop ? 0x42 : 2);
                DnTrackClearHold();
            }
            break;
        case State::FetchSet:
            if (status == kFcNotFound) state = State::Failed;
            else if (status == kFcComplete) state = State::Done;
            break;
        default:
            break;
        }
        // Paces the loop at no more than about a hundred passes a second.
        ExeIoSleep(10);
    }
    DnTrackEnd();
    if (result && g_start) {
        // Hidden until the game's own window takes over.
        host::WinShow(OsWindowGetHandle(g_start.get()), host::Show::Hide);
    }
    // Needed when everything was downloaded and the program is to stop: that exit leaves the
    // window up, unlike the quit and close exits.
    if (!result) Destroy();
    return result;
}

void DnSplashClose() {
    Destroy();
}

// Also gives the install-location window while DnChooseInstallAction runs.
host::WinId DnSplashGetWindow() {
    return g_window.load();
}

// ---- Install-location window ----

namespace {

class Location final : public DnDlg {
public:
    Location() : DnDlg(Caption().c_str(), 512, 360, true) {}
    void OnCommand(u32 id) override {
        // Options 1 to 3 become choices 0 to 2; other ids are ignored.
        if (id >= 1 && id <= 3) choice = id - 1;
    }
    // 3 means both undecided and closed: the modal loop runs while it holds, and it is the answer
    // if the window goes away first.
    u32 choice = 3;
};

}  // namespace

// Runs its own modal loop on a local window. The path must not be null. cafeMode only alters the
// wording of the heading and of the run option, so it has no effect together with noRunOption.
u32 DnChooseInstallAction(const char16_t* path, u32 noRunOption, u32 cafeMode) {
    KV_ASSERT(path);
    if (DnDlgEndsAtOnce()) {
        std::fprintf(stderr, "korvane: installed at %s; nobody can choose what to do with it\n", DnHostPath(path).c_str());
        return 3;
    }
    Location w;
    w.AddControls({DnCtlPattern({0, 0, 512, 360}, kPattern, 4),
                   DnCtlText(0, {28, 40, 484, 64}, Row(0), kWhite, kDnTextWrap),
                   DnCtlText(0, {28, 64, 484, 100}, DnHostPath(path).c_str(), kWhite, kDnTextWrap | kDnTextBold)});
    constexpr DnColour kFocus{100, 230, 255, 255};
    // Top of the first option. With the run option the three stand at 130, 162 and 194; without it
    // the other two move up to 130 and 162, and choice 0 cannot be made.
    s32 y = 130;
    if (noRunOption) {
        w.Add(DnCtlText(0, {28, 104, 484, 128}, Row(1), kWhite, 0));
    } else {
        w.Add(DnCtlText(0, {28, 104, 484, 128}, Row(cafeMode ? 2 : 1), kWhite, 0));
        w.Add(DnCtlOption(1, {40, y, 484, y + 28}, Row(cafeMode ? 6 : 3), kWhite, kFocus, kDnTextMidFont));
        y += 32;
    }
    w.Add(DnCtlOption(2, {40, y, 484, y + 28}, Row(4), kWhite, kFocus, kDnTextMidFont));
    w.Add(DnCtlOption(3, {40, y + 32, 484, y + 60}, Row(5), kWhite, kFocus, kDnTextMidFont));
    w.Redraw();
    g_window = OsWindowGetHandle(&w);
    while (w.choice == 3 && w.IsOpen() && !ExeIoQuitRequested()) {
        // Runs before the pump, so a test can inject input ahead of this pass's messages.
        DnDlgRunModalHook(&w);
        DnDlgPumpOnce();
        ExeIoSleep(10);
    }
    // Cleared while the window still exists, as it is destroyed on return.
    g_window = 0;
    return w.choice;
}
