// The data archive of the run, and installation from discs.
#include "net/dn/DnArchive.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/OsStr.h"
#include "base/rtl/Path.h"
#include "base/rtl/Profile.h"
#include "base/rtl/Str.h"
#include "base/rtl/Time.h"
#include "net/dn/DnDlg.h"
#include "platform/io/ExeIo.h"
#include "platform/system/InInstall.h"
#include "platform/system/OsPath.h"
#include "const/ConstTxtEmb.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>
#include <string>

namespace IDnArchive {

constexpr u32 kPathChars = 260;
constexpr u32 kAttempts = 10;

// Counts users, not successful opens: DnArchiveOpen raises it even when it opens nothing or fails,
// and DnArchiveClose closes the archive only when it is back at 0.
u32 g_count = 0;
HArchive g_archive = nullptr;
// While the first character is 0, ArchivePath uses the file beside the program.
char16_t g_testPath[kPathChars] = {};
u32 g_retryWait = 500;

constexpr DnColour kBarColour{200, 160, 60, 255};
constexpr DnColour kTextColour{255, 255, 255, 255};
constexpr DnColour kButtonFace{200, 208, 212, 255};
constexpr DnColour kBlack{0, 0, 0, 255};

std::string Utf8(const char16_t* text) {
    // A UTF-16 unit needs at most three bytes in UTF-8, so a text that fits kPathChars fits here.
    char out[kPathChars * 3];
    OsStrToUtf8(out, text, sizeof out);
    return out;
}

std::string Caption() {
    return Utf8(PathGetProductName());
}

// The picture-and-bar page shared by the repair and disc windows.
class ProgressWindow final : public DnDlg {
public:
    ProgressWindow() : DnDlg(Caption().c_str(), 512, 360, true) {}
    // Only raises a flag; the loop in Prompt polls it after pumping messages.
    void OnCommand(u32 id) override {
        if (id == 1) ok = true;
    }
    // Control 2 is the bar on both variants, so the callers set it by id. Its scale differs:
    // 0..100 when percent is true, 0..4096 otherwise.
    void ProgressPage(const char* line1, const char* line2, bool percent) {
        ClearControls();
        const DnPicture* picture = DnSplashPicture();
        const s32 px = (512 - picture->width) / 2;
        // The pattern repeats per column, so this gives upright stripes, two pixels dark and two
        // pixels lighter.
        static constexpr DnColour kPattern[4] = {{115, 115, 115, 255}, {115, 115, 115, 255},
                                                 {125, 125, 125, 255}, {125, 125, 125, 255}};
        AddControls({
            DnCtlPattern({0, 0, 512, 360}, kPattern, 4),
            DnCtlPicture({px, 50, px + picture->width, 50 + picture->height}, picture, false),
            DnCtlText(3, {28, 214, 484, 234}, line1, kTextColour, 0),
            DnCtlText(4, {28, 234, 484, 254}, line2 ? line2 : "", kTextColour, 0),
            percent ? DnCtlPercentBar(2, {28, 254, 484, 278}, kBarColour, kTextColour)
                    : DnCtlFractionBar(2, {28, 254, 484, 278}, kBarColour),
        });
    }
    void PromptPage(const char* text) {
        ClearControls();
        // A previous prompt leaves this true, which would end the next wait at once.
        ok = false;
        static constexpr DnColour kPattern[4] = {{115, 115, 115, 255}, {115, 115, 115, 255},
                                                 {125, 125, 125, 255}, {125, 125, 125, 255}};
        AddControls({
            DnCtlPattern({0, 0, 512, 360}, kPattern, 4),
            DnCtlText(0, {28, 150, 484, 230}, text, kTextColour, kDnTextCentre | kDnTextWrap | kDnTextMidFont),
            DnCtlButton(1, {216, 258, 296, 282}, ConstTxtEmbGet(13), kButtonFace, kBlack,
                        kDnCtlDefault | kDnCtlOutlined),
        });
    }
    bool ok = false;
};

// Exists from the first unfinished progress report until the repair completes or DnArchiveOpen
// gives up its attempts.
std::unique_ptr<ProgressWindow> g_repair;

void RepairProgress(u32 done, u32 total) {
    if (!g_repair) {
        // A repair that is already complete at its first report shows no window.
        if (done == total) return;
        g_repair = std::make_unique<ProgressWindow>();
        g_repair->ProgressPage(ConstTxtEmbGet(7), nullptr, false);
    }
    // Scales to the bar's 0..4096: 3 of 12 gives 1024. The product is 64 bits wide because done *
    // 4096 passes 32 bits once done reaches 1048576. A total of 0 counts as complete.
    const u32 value = total ? u32(std::min<u64>(u64(done) * 4096 / total, 4096)) : 4096;
    g_repair->SetControlValue(2, value);
    g_repair->Redraw();
    if (done == total) {
        g_repair.reset();
        return;
    }
    DnDlgRunModalHook(g_repair.get());  // tests watch the window while the archive repairs
    // ArchiveOpen has not returned to its caller yet, so messages must be handled here or the
    // window would stand still.
    DnDlgPumpOnce();
}

// The buffer must hold kPathChars characters. The test path wins; otherwise the file is the
// product's short name plus ".dat" in the program's folder.
void ArchivePath(char16_t* out) {
    if (g_testPath[0]) {
        StrCopyW(out, g_testPath, kPathChars);
        return;
    }
    char16_t program[kPathChars], folder[kPathChars], name[kPathChars];
    GetProgramModuleName(program, kPathChars);
    PathGetDir(folder, program, kPathChars);
    StrPrintfW(name, kPathChars, u"%s.dat", PathGetProductShortName());
    PathCombine(out, folder, name, kPathChars);
}

// The page says the archive may be in use or damaged; stderr and the log say
// what the system found: a folder or a file that cannot be written, and why.
void SayWhyNotOpened(const std::string& archive, u32 error) {
    char why[1024];
    struct stat st {};
    if (stat(archive.c_str(), &st) == 0) {
        // Asks for the same read and write access as the archive does, without O_CREAT, so the
        // check cannot create a file.
        const int fd = open(archive.c_str(), O_RDWR | O_CLOEXEC);
        if (fd >= 0) {
            close(fd);
            std::snprintf(why, sizeof why, "the data archive %s could not be opened (error %u): it may be damaged",
                          archive.c_str(), error);
        } else {
            std::snprintf(why, sizeof why, "the data archive %s cannot be opened for writing (%s)", archive.c_str(),
                          std::strerror(errno));
        }
    } else {
        const size_t slash = archive.rfind('/');
        // "/a/b.dat" gives "/a", "/b.dat" gives "/" and a bare "b.dat" gives ".".
        const std::string folder = slash == std::string::npos ? "." : slash ? archive.substr(0, slash) : "/";
        struct stat dir {};
        // The tests go from general to specific, each relying on the one before: the folder
        // exists, is a folder, can be written. Only when all hold is the archive's own error
        // number reported.
        if (stat(folder.c_str(), &dir) != 0)
            std::snprintf(why, sizeof why, "the program folder %s cannot be read (%s): the data archive %s cannot "
                          "be made there", folder.c_str(), std::strerror(errno), archive.c_str());
        else if (!S_ISDIR(dir.st_mode))
            std::snprintf(why, sizeof why, "the program folder %s is not a folder: the data archive %s cannot be "
                          "made there", folder.c_str(), archive.c_str());
        else if (access(folder.c_str(), W_OK) != 0)
            std::snprintf(why, sizeof why, "the program folder %s is not writable (%s): the data archive %s cannot "
                          "be made there", folder.c_str(), std::strerror(errno), archive.c_str());
        else
            std::snprintf(why, sizeof why, "the data archive %s could not be made (error %u)", archive.c_str(),
                          error);
    }
    LogPrintA(2, "DnArchiveOpen: %s", why);
    std::fprintf(stderr, "korvane: %s\n", why);
}

// ---- Disc installation ----

struct Disc {
    // The defaults describe a single disc, with no zero in bytes or total. bytes is the size of
    // this disc, total that of the whole set.
    u64 bytes = 1, total = 1;
    u32 number = 1, count = 1, chapter = 0;
};

// Leaves d untouched when it returns false, so callers must test the result before looking at the
// fields.
bool ReadDisc(const char16_t* source, Disc* d) {
    char16_t path[kPathChars];
    // The description lies one folder above the one that holds the archives.
    PathCombine(path, source, u"..\\CDROM.ini", kPathChars);
    if (!PathIsFile(path)) return false;
    HProfile p = ProfileCreate();
    const bool opened = ProfileAddFile(p, path) != 0;
    if (opened) {
        // The last argument picks a value within the key: Bytes holds this disc's size and then
        // the total, Disc its number and then the count.
        d->bytes = ProfileGetUInt(p, u"CDROM", u"Bytes", 1, 0);
        d->total = ProfileGetUInt(p, u"CDROM", u"Bytes", 1, 1);
        d->number = ProfileGetUInt(p, u"CDROM", u"Disc", 1, 0);
        d->count = ProfileGetUInt(p, u"CDROM", u"Disc", 1, 1);
        d->chapter = ProfileGetUInt(p, u"CDROM", u"Chapter", 0, 0);
    }
    HandleClose(p);
    return opened;
}

// Reaches CopyProgress through its user pointer. done counts the bytes of the discs before this
// one, not those of the current copy.
struct CopyState {
    ProgressWindow* window;
    u64 discBytes, done, total;
    u32 lastDraw;
    bool first;
};

// Returns 1 to go on, and 0 once the window has been closed.
u32 CopyProgress(void* user, u64 copied, u64 toCopy) {
    CopyState& s = *static_cast<CopyState*>(user);
    const u32 now = TimeGetRealMs();
    // Redraws at most every 500 ms, but the first and the last report are drawn regardless of the
    // time. The signed difference survives a wrap of the millisecond counter: from 0xFFFFFF00 to
    // 100 it is 356.
    if (s.first || s32(now - s.lastDraw) >= 500 || copied == toCopy) {
        s.first = false;
        s.lastDraw = now;
        s.window->SetControlValue(2, DnDiscPercent(copied, toCopy, s.discBytes, s.done, s.total));
        s.window->Redraw();
    }
    // Runs on each report, not just on redraws, so that closing the window is noticed early.
    DnDlgRunModalHook(s.window);
    DnDlgPumpOnce();
    return s.window->IsOpen() ? 1 : 0;
}

// Asks for disc i until OK (1: look again) or the window closes (0).
u32 Prompt(ProgressWindow& w, u32 disc) {
    char text[256];
    DnTextFormat(text, sizeof text, ConstTxtEmbGet(25), disc);
    if (DnDlgEndsAtOnce()) {
        // Nobody can insert a disc: as if the prompt were closed.
        std::fprintf(stderr, "korvane: %s (disc %u)\n", text, disc);
        return 0;
    }
    w.PromptPage(text);
    w.Redraw();
    // A request to quit the program ends the wait too, and then counts as a closed prompt below.
    while (w.IsOpen() && !w.ok && !ExeIoQuitRequested()) {
        DnDlgRunModalHook(&w);
        DnDlgPumpOnce();
        ExeIoSleep(10);
    }
    if (!w.IsOpen() || !w.ok) return 0;
    // The prompt page has no control 2, so the progress page must be back before CopyProgress sets
    // the bar.
    w.ProgressPage(ConstTxtEmbGet(24), ConstTxtEmbGet(26), true);
    w.Redraw();
    return 1;
}

}  // namespace IDnArchive

using namespace IDnArchive;

// Adds this disc's share to that of the earlier discs. With total 800, done 400 and a disc of 400
// half copied, that is 0.25 + 0.5, so 75.
u32 DnDiscPercent(u64 copied, u64 toCopy, u64 discBytes, u64 done, u64 total) {
    if (!total) total = 1;
    if (done >= total) done = total - 1;
    // A disc with nothing to copy counts as fully copied, which also avoids dividing by zero.
    const double part = toCopy ? double(copied) / double(toCopy) : 1.0;
    const double value = (part * double(discBytes) / double(total) + double(done) / double(total)) * 100.0;
    // The limits come before the cast because converting a double that does not fit is undefined.
    // Fractions are cut off, so 99.9 shows as 99.
    return value >= 100.0 ? 100 : value <= 0 ? 0 : u32(value);
}

u32 DnArchiveOpen(u32 open) {
    // Comes before the early return, so a call that opens nothing is still a user.
    ++g_count;
    if (g_archive || !open) return 1;
    char16_t path[kPathChars];
    ArchivePath(path);
    u32 error = 0;
    for (u32 attempt = 0; attempt < kAttempts && !ExeIoQuitRequested(); ++attempt) {
        // Waits before a retry only, so neither the first attempt nor the final failure is
        // delayed.
        if (attempt) ExeIoSleep(g_retryWait);
        g_archive = ArchiveOpen(path, kFileRead | kFileWrite, &error, RepairProgress);
        if (g_archive) break;
        LogPrintA(2, "DnArchiveOpen: attempt %u failed (error %u)", attempt + 1, error);
    }
    // RepairProgress closes its window only at completion; an attempt that failed midway leaves it
    // standing.
    g_repair.reset();
    if (!g_archive) {
        char text[1024];
        const std::string shown = DnHostPath(path);
        DnTextFormat(text, sizeof text, ConstTxtEmbGet(10), shown.c_str());
        // Keeps the error window from being blank if the formatted text comes out empty.
        if (!text[0]) std::snprintf(text, sizeof text, "The data archive %s cannot be opened.", shown.c_str());
        LogPrintA(2, "DnArchiveOpen: the archive cannot be opened");
        // Must precede DnErrorShow, which can wait for the user before it returns.
        SayWhyNotOpened(shown, error);
        DnErrorShow(text);
        return 0;
    }
    OsFileAllowEveryone(path);
    ArchiveSetDefault(g_archive);
    return 1;
}

void DnArchiveClose() {
    KV_ASSERTM(g_count > 0, "DnArchive");
    if (--g_count) return;
    // Happens when the users only counted themselves or the opening failed.
    if (!g_archive) return;
    ArchiveSetAutoFlush(g_archive, true);
    HandleClose(g_archive);
    // Lets a later DnArchiveOpen open the archive again.
    g_archive = nullptr;
}

ExeArchiveFile* DnArchiveGet() {
    KV_ASSERTM(g_archive, "DnArchive");
    return static_cast<ExeArchiveFile*>(FileGetImpl(g_archive));
}

u32 DnArchiveIsOpen() {
    return g_archive ? 1 : 0;
}

// The handle stays owned here; the last DnArchiveClose closes it.
HArchive DnArchiveGetHandle() {
    KV_ASSERTM(g_archive, "DnArchive");
    return g_archive;
}

void DnArchiveSetDeferredWrite(u32 on) {
    KV_ASSERTM(g_archive, "DnArchive");
    ArchiveSetAutoFlush(g_archive, on != 0);
}

// Takes the discs in order: checks the description, prompts until it fits, copies the disc's
// archive into the run's archive, then goes on to the next. The run's archive must already be
// open, as DnArchiveGet asserts it.
u32 DnInstallFromDisc() {
    char16_t source[kPathChars];
    InGetCd(source, kPathChars);
    if (!source[0]) return 1;
    ProgressWindow w;
    w.ProgressPage(ConstTxtEmbGet(24), ConstTxtEmbGet(26), true);
    w.Redraw();
    bool cancelled = false;
    // The description of disc 1 rules the whole installation: its count, total and chapter apply
    // to the later discs.
    Disc first;
    u64 done = 0;
    // i has no step here; it moves on only after a disc has been copied whole.
    for (u32 i = 1; !cancelled;) {
        Disc d;
        bool read = ReadDisc(source, &d);
        if (read && i == 1 && done == 0) first = d;
        // Disc 1 is compared with its own chapter, so any chapter may start. After that both must
        // fit: disc 2 of chapter 4 is refused while disc 2 of chapter 3 is awaited.
        while (!read || d.number != i || d.chapter != first.chapter) {
            if (!Prompt(w, i)) {
                cancelled = true;
                break;
            }
            read = ReadDisc(source, &d);
            if (read && i == 1) first = d;
        }
        if (cancelled) break;
        char16_t name[kPathChars], path[kPathChars];
        // Only the first disc's archive has no number: with a short name of X they are X.dat,
        // X2.dat, X3.dat.
        if (i == 1) StrPrintfW(name, kPathChars, u"%s.dat", PathGetProductShortName());
        else StrPrintfW(name, kPathChars, u"%s%u.dat", PathGetProductShortName(), i);
        PathCombine(path, source, name, kPathChars);
        HArchive disc = nullptr;
        // A disc archive is opened read-only and without a repair callback. On failure the user is
        // asked for the disc and OK tries the same path again.
        while (!(disc = ArchiveOpen(path, kFileRead | kFileReadOnly, nullptr, nullptr))) {
            LogPrintA(2, "DnInstallFromDisc: the archive of disc %u cannot be opened", i);
            if (!Prompt(w, i)) {
                cancelled = true;
                break;
            }
        }
        if (cancelled) break;
        // A description that claims no bytes, or less than is done, must not
        // stop the installation.
        const u64 total = std::max<u64>(first.total, 1);
        // total is at least 1 here, so total - 1 cannot wrap, and done stays below total as
        // DnDiscPercent requires.
        CopyState state{&w, d.bytes, std::min(done, total - 1), total, TimeGetRealMs(), true};
        ExeArchiveFile* from = static_cast<ExeArchiveFile*>(FileGetImpl(disc));
        TArray<ArchiveListRecord> list(64);
        ExeFileListArchive(from, list);
        u32 stopped = 0;
        ExeFileCopyArchive(from, DnArchiveGet(), list, CopyProgress, &state, &stopped);
        // Closed before the result is examined, so a stopped copy releases the disc as well.
        HandleClose(disc);
        if (stopped) {
            cancelled = true;
            break;
        }
        // Using >= makes a described count of 0 end after the first disc.
        if (i >= first.count) {
            // Reached only after the last disc, so a cancelled installation does not set the
            // chapter.
            InSetChapter(first.chapter);
            LogPrintA(1, "DnInstallFromDisc: %u disc(s) installed, chapter %u", i, first.chapter);
            break;
        }
        done += d.bytes;
        ++i;
    }
    return cancelled ? 0 : 1;
}

// Takes effect at the next actual opening, when ArchivePath reads it; an archive already open is
// not moved.
void DnArchiveSetPathForTest(const char16_t* path) {
    StrCopyW(g_testPath, path ? path : u"", kPathChars);
}

void DnArchiveSetRetryWaitForTest(u32 ms) {
    g_retryWait = ms;
}
