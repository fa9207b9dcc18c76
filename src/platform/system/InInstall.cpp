/*
 * Installs and removes the program, and reads and writes its registry values. InBuildPlan lists
 * the steps of an installation as InAction objects; InRunPlan carries them out and undoes them
 * last first when one stops it, while InUninstall builds the same plan and calls Undo alone. The
 * registry is searched in the user's root before the machine's, and the root that holds "Path"
 * tells how the program was installed. InCheckInstallFolder tries a target folder by creating it
 * and writing in it, then removes what it created. InSetup supplies the installer texts, which
 * read as empty until then.
 */
#include "platform/system/InInstall.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Mem.h"
#include "base/rtl/Path.h"
#include "base/rtl/Str.h"
#include "platform/system/OsPath.h"
#include "platform/system/OsReg.h"

#include "base/rtl/OsStr.h"
#include "host/win/HostMessage.h"
#include "platform/system/OsPatch.h"

#include <atomic>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

namespace IInInstall {
// Pointers to the caller's strings, not copies: the strings passed to InSetup must stay alive.
const char* s_texts[kInTextCount];
u8 s_identifier[kInIdentifierBytes];
std::atomic<bool> s_setUp{false};

void ProductKey(char16_t* out, u32 size) {
    StrPrintfW(out, size, u"Software\\Quenstar\\%s", PathGetProductName());
}

// The root where "Path" is found, user first; null when not installed.
HRegKey OpenInstallKey(u32 access, char16_t* path, u32 size, HRegKey* where = nullptr) {
    char16_t key[kInPathChars];
    ProductKey(key, kInPathChars);
    for (HRegKey root : {kRegCurrentUser, kRegLocalMachine}) {
        HRegKey k = OsRegOpenKey(root, key, access);
        if (!k) continue;
        OsRegGetString(k, u"Path", size, path);
        // A key without "Path" does not count as an installation, so the search goes on to the
        // next root. The key returned is open, and the caller closes it.
        if (path[0]) {
            if (where) *where = root;
            return k;
        }
        OsRegCloseKey(k);
    }
    return nullptr;
}

void ProgramPath(char16_t* out, u32 size);

}  // namespace IInInstall

using namespace IInInstall;

void InSetup(const char* const* texts, const u8* identifier) {
    KV_ASSERT(texts && identifier);
    KV_ASSERTM(!s_setUp.exchange(true), "InInstall");
    for (u32 i = 0; i < kInTextCount; ++i) s_texts[i] = texts[i] ? texts[i] : "";
    MemCopy(s_identifier, identifier, kInIdentifierBytes);
}

const char* InGetTextA(u32 index) {
    KV_ASSERT(index < kInTextCount);
    return s_texts[index] ? s_texts[index] : "";
}

void InGetInstallPath(u32 size, char16_t* out) {
    KV_ASSERT(size && out);
    out[0] = 0;
    char16_t path[kInPathChars] = {};
    HRegKey key = OpenInstallKey(kRegAccessRead, path, kInPathChars);
    if (!key) return;
    OsRegCloseKey(key);
    if (!PathGetFullPath(out, path, size)) out[0] = 0;
}

u32 InVerifyGameAccess() {
    return 1;  // no per-game access control on this platform
}

void InGetUserDir(char16_t* out, u32 size) {
    KV_ASSERT(out && size);
    char16_t documents[kInPathChars];
    GetPersonalDir(documents, kInPathChars);
    if (!documents[0]) {
        out[0] = 0;
        return;
    }
    // The product title is installer text 0; without the texts the folder
    // takes the product's own name.
    char16_t title[kInPathChars];
    const char* text = s_setUp.load() ? InGetTextA(0) : "";
    u32 n = 0;
    for (; text[n] && n + 1 < kInPathChars; ++n) title[n] = char16_t(u8(text[n]));
    title[n] = 0;
    PathCombine(out, documents, title[0] ? title : PathGetProductName(), size);
}

s32 InGetTerritory() {
    char16_t key[kInPathChars];
    ProductKey(key, kInPathChars);
    for (HRegKey root : {kRegCurrentUser, kRegLocalMachine}) {
        HRegKey k = OsRegOpenKey(root, key, kRegAccessRead);
        if (!k) continue;
        u32 value = 0;
        const u32 found = OsRegGetDword(k, u"Territory", &value);
        OsRegCloseKey(k);
        // Whether the value exists decides, not what it holds: a stored 0 is returned, and -1
        // means neither root has it. "Path" is not required here.
        if (found) return s32(value);
    }
    return -1;
}

void InSetTerritory(u32 territory) {
    char16_t path[kInPathChars] = {};
    HRegKey key = OpenInstallKey(kRegAccessAll, path, kInPathChars);
    if (!key) return;
    OsRegSetDword(key, u"Territory", territory);
    OsRegCloseKey(key);
}


void InGetCd(char16_t* out, u32 size) {
    KV_ASSERT(out && size);
    out[0] = 0;
    char16_t key[kInPathChars];
    ProductKey(key, kInPathChars);
    for (HRegKey root : {kRegCurrentUser, kRegLocalMachine}) {
        HRegKey k = OsRegOpenKey(root, key, kRegAccessRead);
        if (!k) continue;
        OsRegGetString(k, u"CD", size, out);
        OsRegCloseKey(k);
        // An empty string in the user's root falls through to the machine's; if both are empty,
        // out stays empty.
        if (out[0]) return;
    }
}

void InSetChapter(u32 chapter) {
    char16_t path[kInPathChars] = {};
    HRegKey key = OpenInstallKey(kRegAccessAll, path, kInPathChars);
    if (!key) return;
    char16_t name[32];
    StrPrintfW(name, 32, u"%s %d", u"Chapter", s32(chapter));
    OsRegSetString(key, name, u"1");
    OsRegCloseKey(key);
}

void InGetDefaultInstallFolder(u32 size, char16_t* out) {
    KV_ASSERT(out && size);
    char16_t path[kInPathChars];
    // The registered path names the program file, so its folder is taken at the end; when not
    // installed, the running program's path stands in.
    InGetInstallPath(kInPathChars, path);
    if (!path[0]) ProgramPath(path, kInPathChars);
    PathGetDir(out, path, size);
}

void InGetTextW(u32 index, u32 size, char16_t* out) {
    KV_ASSERT(out && size);
    OsStrFromAnsi(out, InGetTextA(index), s32(size));
}

const char16_t* InGetProductTitle() {
    // One static buffer, filled again by each call: a caller that keeps the title copies it, as
    // the actions do.
    static char16_t title[kInPathChars];
    InGetTextW(0, kInPathChars, title);
    // Without the texts the product's own name.
    if (!title[0]) StrCopyW(title, PathGetProductName(), kInPathChars);
    return title;
}

// ---- Actions and plans ----

namespace IInInstall {

std::string Utf8(const char16_t* text) {
    char out[4 * kInPathChars];
    OsStrToUtf8(out, text, s32(sizeof out));
    return out;
}

void ShowMessage(const char16_t* text, u32 captionText) {
    host::MessageShow(Utf8(text), InGetTextA(captionText), {"OK"}, 0);
}

// The running program's path (the self-update's view of it, for tests).
std::u16string g_programPath;
// All bits set means no override, and the real free space is asked for.
u64 g_freeSpaceOverride = ~u64(0);

void ProgramPath(char16_t* out, u32 size) {
    if (!g_programPath.empty()) StrCopyW(out, g_programPath.c_str(), size);
    else GetProgramModuleName(out, size);
}

// A text's "%u" and "%d" replaced by the numbers in order ("%%" is one "%");
// the text is data, so it is never handed to a formatter.
std::string FormatNumbers(const char* format, std::initializer_list<u64> numbers) {
    std::string out;
    auto next = numbers.begin();
    // "%u of %u, 100%%" with 500 and 20 gives "500 of 20, 100%". A placeholder with no number left
    // is copied as it stands.
    for (const char* c = format; *c; ++c) {
        if (c[0] == '%' && c[1] == '%') {
            out += '%';
            ++c;
        } else if (c[0] == '%' && (c[1] == 'u' || c[1] == 'd') && next != numbers.end()) {
            out += std::to_string(*next++);
            ++c;
        } else {
            out += *c;
        }
    }
    return out;
}

bool HasControl(const char16_t* text) {
    for (; *text; ++text)
        if (*text < 0x20 || *text == 0x7F) return true;
    return false;
}

// A desktop entry's string value: backslashes doubled.
std::string EntryString(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// One argument of an Exec line, quoted so that blanks, quotes, "$", "`" and
// "\" stay part of it; "%" is doubled (field codes). The string escape comes on
// top of this.
std::string ExecArgument(const std::string& arg) {
    // With EntryString on top, one backslash becomes two here and four in the file, and a "$" ends
    // up behind two backslashes; a reader undoes the two layers in the opposite order. "50%"
    // becomes "50%%".
    std::string out = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    return out + "\"";
}

bool WriteWholeFile(const char16_t* path, const std::string& bytes) {
    int fd = OsCreateFile(path, kOsAccessWrite, 0, nullptr, kOsCreateAlways, 0, -1);
    if (fd < 0) return false;
    bool ok = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    ::close(fd);
    return ok;
}

// One step of a plan. Do reports whether the step took effect. Undo must work from the
// constructor's data alone, because InUninstall calls it on steps whose Do never ran, and it must
// also stand being called after a Do that failed.
struct InAction {
    explicit InAction(u32 f) : flags(f) {}
    virtual ~InAction() = default;
    virtual bool Do() = 0;
    virtual void Undo() = 0;
    u32 flags;
};

using InPlan = std::vector<std::unique_ptr<InAction>>;

struct InActionCreateDir : InAction {
    // keep is set for the menu and desktop folders, which Undo then leaves in place.
    InActionCreateDir(const char16_t* p, u32 f, bool keep = false) : InAction(f), path(p), keepIt(keep) {}
    bool Do() override { return PathCreateDirectory(path.c_str(), kPathCreateParents) == 0; }
    void Undo() override {
        if (!keepIt) PathRemoveDirectory(path.c_str(), kPathCreateParents);
    }
    std::u16string path;
    bool keepIt;
};

struct InActionWriteFile : InAction {
    InActionWriteFile(const char16_t* p, std::string b, u32 f) : InAction(f), path(p), bytes(std::move(b)) {}
    bool Do() override {
        if (WriteWholeFile(path.c_str(), bytes)) return true;
        // InRunPlan also undoes the step that stopped it. An empty path keeps that Undo from
        // deleting a file which this step did not write.
        path.clear();
        return false;
    }
    void Undo() override {
        if (!path.empty()) OsDeleteFile(path.c_str());
    }
    std::u16string path;
    std::string bytes;
};

// The program image. Linux lets the name of a running program go at once, so
// undoing never needs to wait for the program to end.
struct InActionWriteExe : InAction {
    // The image is borrowed, so it must outlive the plan's run; for an uninstall data is null and
    // Do is not called.
    InActionWriteExe(const char16_t* p, const u8* d, u32 n, u32 f) : InAction(f), path(p), data(d), size(n) {}
    bool Do() override {
        if (OsPatch(path.c_str(), data, size, 0)) return true;
        path.clear();
        return false;
    }
    void Undo() override {
        if (!path.empty()) OsDeleteFile(path.c_str());
    }
    std::u16string path;
    const u8* data;
    u32 size;
};

// A desktop entry (<name>.desktop) in place of a shell link or an internet
// shortcut. The one on the desktop is executable: desktops start only an
// entry its owner marked so.
struct InActionDesktopEntry : InAction {
    InActionDesktopEntry(const char16_t* folder, const char16_t* n, std::u16string t, std::u16string a, bool link,
                         u32 f, bool onDesktop = false)
        : InAction(f), name(n), target(std::move(t)), arguments(std::move(a)), isLink(link), executable(onDesktop) {
        char16_t file[kInPathChars * 2];
        StrPrintfW(file, kInPathChars * 2, u"%s.desktop", n);
        char16_t full[kInPathChars * 2];
        PathCombine(full, folder, file, kInPathChars * 2);
        path = full;
    }
    bool Do() override {
        // A line break would start a new key; an empty name names no file.
        if (name.empty() || target.empty() || HasControl(name.c_str()) || HasControl(target.c_str()) ||
            HasControl(arguments.c_str())) {
            path.clear();
            return false;
        }
        std::string text = "[Desktop Entry]\n";
        text += isLink ? "Type=Link\n" : "Type=Application\n";
        text += "Name=" + EntryString(Utf8(name.c_str())) + "\n";
        if (isLink) {
            text += "URL=" + EntryString(Utf8(target.c_str())) + "\n";
            text += "Icon=web-browser\n";
        } else {
            char native[4 * kInPathChars];
            OsPathToNative(native, target.c_str(), s32(sizeof native));
            std::string exec = ExecArgument(native);
            if (!arguments.empty()) exec += " " + ExecArgument(Utf8(arguments.c_str()));
            text += "Exec=" + EntryString(exec) + "\n";
            text += "Icon=applications-games\nCategories=Game;RolePlaying;\n";
        }
        if (WriteWholeFile(path.c_str(), text)) {
            char native[4 * kInPathChars];
            if (!executable || (OsPathToNative(native, path.c_str(), s32(sizeof native)) && chmod(native, 0755) == 0))
                return true;
            // The entry exists but could not be made executable. It goes here, because the path is
            // cleared next and Undo could no longer find it.
            OsDeleteFile(path.c_str());
        }
        path.clear();
        return false;
    }
    void Undo() override {
        if (!path.empty()) OsDeleteFile(path.c_str());
    }
    std::u16string path, name, target, arguments;
    bool isLink, executable;
};

struct InActionReg : InAction {
    InActionReg(HRegKey r, const char16_t* k, const char16_t* n, u32 f) : InAction(f), root(r), key(k), name(n ? n : u"") {}
    bool Do() override {
        HRegKey k = OsRegCreateKey(root, key.c_str(), kRegAccessAll);
        if (!k) return false;
        // An empty name stands for the key alone: nothing is set in it, and Undo goes straight to
        // the key.
        if (!name.empty()) Set(k);
        OsRegCloseKey(k);
        return true;
    }
    void Undo() override {
        if (!name.empty()) {
            HRegKey k = OsRegOpenKey(root, key.c_str(), kRegAccessAll);
            OsRegDeleteValue(k, name.c_str());
            OsRegCloseKey(k);
        }
        OsRegDeleteKey(root, key.c_str());
    }
    virtual void Set(HRegKey k) = 0;
    HRegKey root;
    std::u16string key, name;
};

struct InActionRegString : InActionReg {
    InActionRegString(HRegKey r, const char16_t* k, const char16_t* n, const char16_t* t, u32 f)
        : InActionReg(r, k, n, f), text(t ? t : u"") {}
    void Set(HRegKey k) override { OsRegSetString(k, name.c_str(), text.c_str()); }
    std::u16string text;
};

// No Games Explorer exists here: the action fails (it is optional).
struct InActionGameExplorer : InAction {
    explicit InActionGameExplorer(u32 f) : InAction(f) {}
    // In a per-user install InRunPlan reaches this, sees it fail and goes on because it is
    // optional; in a machine install the step is skipped.
    bool Do() override {
        LogPrintA(2, "AddGame failed with 0x%08x", kNoGamesExplorer);
        return false;
    }
    void Undo() override {}
    static constexpr u32 kNoGamesExplorer = 0x80040154;  // class not registered
};

// Does its work in Undo alone: it is for files that an uninstall removes but an installation does
// not create.
struct InActionDeleteFile : InAction {
    InActionDeleteFile(const char16_t* p, u32 f) : InAction(f), path(p) {}
    bool Do() override { return true; }
    void Undo() override { OsDeleteFile(path.c_str()); }
    std::u16string path;
};

constexpr u32 kScopeMachine = 1;
constexpr u32 kScopeUser = 2;
constexpr u32 kOptional = 4;
constexpr u32 kTellShell = 8;  // nothing to tell here

// The program's own logs; other ".log" files in the folder are not ours.
constexpr const char16_t* kOwnLogs[] = {u"Quenstar.log", u"NetworkDiag.log", u"MemLeak.log", u"MemErr.log"};

void AddRegPair(InPlan& plan, const char16_t* key, const char16_t* name, const char16_t* text) {
    // The machine step must stand before the user step: if it succeeds, InRunPlan fixes the scope
    // to the machine and skips the user's; if the first one fails, the scope turns to the user.
    plan.push_back(std::make_unique<InActionRegString>(kRegLocalMachine, key, name, text, kScopeMachine));
    plan.push_back(std::make_unique<InActionRegString>(kRegCurrentUser, key, name, text, kScopeUser));
}

// A path as this system writes it ("/home/p/games/korvane"): what the registry
// keeps is read by people and scripts as well as by the program.
std::u16string NativeForm(const char16_t* path) {
    char native[4 * kInPathChars];
    char16_t out[kInPathChars];
    if (!OsPathToNative(native, path, s32(sizeof native)) || !OsStrFromUtf8(out, native, s32(kInPathChars)))
        return path;
    return out;
}

// The program's menu entry and desktop entry, and the two support links.
void AddShortcuts(InPlan& plan, const char16_t* target) {
    const char16_t* title = InGetProductTitle();
    char16_t folder[kInPathChars];
    if (OsGetUserShellFolder(kOsFolderPrograms, kInPathChars, folder)) {
        char16_t sub[kInPathChars];
        PathCombine(sub, folder, title, kInPathChars);
        // Tied to the user scope, so a machine install leaves the shortcuts out, and optional, so
        // a failure does not stop the plan.
        const u32 f = kScopeUser | kOptional;
        plan.push_back(std::make_unique<InActionCreateDir>(sub, f, true));
        plan.push_back(std::make_unique<InActionDesktopEntry>(sub, title, target, u"", false, f));
        for (u32 i = 0; i < 2; ++i) {
            char16_t name[kInPathChars], address[kInPathChars];
            // Texts 9 and 10 are the links' names, and 11 and 12 their addresses. A missing text
            // is empty, and the optional step then fails without stopping the plan.
            InGetTextW(9 + i, kInPathChars, name);
            InGetTextW(11 + i, kInPathChars, address);
            plan.push_back(std::make_unique<InActionDesktopEntry>(sub, name, address, u"", true, f));
        }
    }
    if (OsGetUserShellFolder(kOsFolderDesktop, kInPathChars, folder)) {
        const u32 f = kScopeUser | kOptional | kTellShell;
        plan.push_back(std::make_unique<InActionCreateDir>(folder, f, true));
        plan.push_back(std::make_unique<InActionDesktopEntry>(folder, title, target, u"", false, f, true));
    }
}

// target: where the program is installed; file: what is written (target, or
// its patch copy when target is the running program); data null: uninstall.
void InBuildPlan(InPlan& plan, const char16_t* target, const char16_t* file, const u8* data, u32 size) {
    char16_t folder[kInPathChars];
    PathGetDir(folder, target, kInPathChars);
    // Order matters in both directions: the folder is made before the program is written into it,
    // and since undoing runs backwards, its removal comes last.
    plan.push_back(std::make_unique<InActionCreateDir>(folder, 0));
    plan.push_back(std::make_unique<InActionWriteExe>(file, data, size, 0));
    char16_t key[kInPathChars];
    ProductKey(key, kInPathChars);
    AddRegPair(plan, key, nullptr, nullptr);
    AddRegPair(plan, key, u"Path", NativeForm(target).c_str());
    char16_t program[kInPathChars];
    ProgramPath(program, kInPathChars);
    AddRegPair(plan, key, u"Src", NativeForm(program).c_str());
    plan.push_back(std::make_unique<InActionGameExplorer>(kScopeUser | kOptional | kTellShell));
    AddShortcuts(plan, target);
    char16_t uninstallKey[kInPathChars];
    StrPrintfW(uninstallKey, kInPathChars, u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\%s",
               PathGetProductName());
    AddRegPair(plan, uninstallKey, nullptr, nullptr);
    AddRegPair(plan, uninstallKey, u"DisplayName", InGetProductTitle());
    char16_t command[kInPathChars * 2];
    StrPrintfW(command, kInPathChars * 2, u"\"%s\" -uninstall", NativeForm(target).c_str());
    AddRegPair(plan, uninstallKey, u"UninstallString", command);
    // These steps stand at the end of the list, so an uninstall deletes the data, the patch copy
    // and the logs before it comes to the folder that holds them.
    if (!data) {
        char16_t path[kInPathChars];
        PathSetExt(path, target, u".dat", kInPathChars);
        plan.push_back(std::make_unique<InActionDeleteFile>(path, 0));
        // The data archive the start-up looks for beside the program.
        char16_t archive[kInPathChars], name[32];
        StrPrintfW(name, 32, u"%s.dat", PathGetProductShortName());
        PathCombine(archive, folder, name, kInPathChars);
        // When the program file has the product's short name, both paths are the same file, which
        // is then listed once.
        if (StrCmpW(archive, path) != 0) plan.push_back(std::make_unique<InActionDeleteFile>(archive, 0));
        // The name InInstall gives the patch copy when it installs over the running program.
        StrPrintfW(path, kInPathChars, u"%s.tmp", target);
        plan.push_back(std::make_unique<InActionDeleteFile>(path, 0));
        for (const char16_t* log : kOwnLogs) {
            PathCombine(path, folder, log, kInPathChars);
            plan.push_back(std::make_unique<InActionDeleteFile>(path, 0));
        }
    }
}

// With scope 0 every step applies. Once the scope is the machine (1), a step flagged for the user
// (2) is skipped, and the reverse; steps with no scope flag run in both.
bool Applies(u32 flags, u32 scope) {
    if ((flags & kScopeMachine) && (scope & kScopeUser)) return false;
    if ((flags & kScopeUser) && (scope & kScopeMachine)) return false;
    return true;
}

// -> true when no action stopped the plan; a stopped plan is undone, last first.
bool InRunPlan(InPlan& plan) {
    u32 scope = 0;
    size_t i = 0;
    bool stopped = false;
    for (; i < plan.size(); ++i) {
        InAction& a = *plan[i];
        if (!Applies(a.flags, scope)) continue;
        if (a.Do()) {
            scope |= a.flags & (kScopeMachine | kScopeUser);
            continue;
        }
        // Before the scope is settled, a failure switches to the other one: a machine write that
        // is refused has own = 1, so scope becomes 1 ^ 3 = 2, and the user steps that follow
        // apply. Once the scope is set, a failure there stops the plan unless the step is
        // optional.
        const u32 own = a.flags & (kScopeMachine | kScopeUser);
        if (own && own != (kScopeMachine | kScopeUser) && scope == 0) {
            scope = own ^ (kScopeMachine | kScopeUser);
            continue;
        }
        if (a.flags & kOptional) continue;
        stopped = true;
        break;
    }
    // Starts at the failed step itself, j = i, since it may have done part of its work. Steps
    // outside the final scope, such as a refused machine write, are left alone.
    if (stopped)
        for (size_t j = i + 1; j-- > 0;)
            if (Applies(plan[j]->flags, scope)) plan[j]->Undo();
    plan.clear();
    return !stopped;
}

}  // namespace IInInstall

u32 InInstall(const void* data, u32 size, const char16_t* target, u32 relaunch) {
    KV_ASSERT(target && target[0]);
    (void)size;
    if (data)
        LogPrintA(2, "InInstall: an executable image from outside is never written; the program installs itself");
    char16_t program[kInPathChars];
    ProgramPath(program, kInPathChars);
    // InActionWriteExe keeps a pointer into this array, so it must live until InRunPlan returns.
    TArray<u8> image;
    if (!OsPatchReadFile(program, image)) {
        LogPrintA(2, "InInstall: the program's own image cannot be read");
        return 0;
    }
    char16_t full[kInPathChars];
    if (!PathGetFullPath(full, target, kInPathChars)) return 0;
    // Over the running program: the new image goes beside it and replaces it
    // through the self-update.
    char16_t file[kInPathChars];
    // The registry still gets full as the path; file is just where the image is written. An
    // install of /opt/game over itself writes /opt/game.tmp.
    if (PathIsSame(full, program)) StrPrintfW(file, kInPathChars, u"%s.tmp", full);
    else StrCopyW(file, full, kInPathChars);
    InPlan plan;
    InBuildPlan(plan, full, file, image.Ptr(), image.Count());
    if (!InRunPlan(plan)) return 0;
    OsPatchRelaunch(nullptr, 0, file, relaunch);
    return 1;
}

u32 InUninstall() {
    char16_t path[kInPathChars] = {};
    HRegKey where = nullptr;
    HRegKey key = OpenInstallKey(kRegAccessRead, path, kInPathChars, &where);
    if (!key) return 0;
    OsRegCloseKey(key);
    char16_t target[kInPathChars];
    if (!PathGetFullPath(target, path, kInPathChars)) return 0;
    const u32 scope = where == kRegCurrentUser ? kScopeUser : kScopeMachine;
    InPlan plan;
    // No step is carried out here: with null data the plan gains the files to delete, and Undo
    // runs backwards over the steps of the scope found above.
    InBuildPlan(plan, target, target, nullptr, 0);
    for (size_t j = plan.size(); j-- > 0;)
        if (Applies(plan[j]->flags, scope)) plan[j]->Undo();
    plan.clear();
    char16_t product[kInPathChars];
    ProductKey(product, kInPathChars);
    // The product key is deleted in both roots, whatever the scope was; the plan's Undo covered
    // just one of them.
    OsRegDeleteKey(kRegLocalMachine, product);
    OsRegDeleteKey(kRegCurrentUser, product);
    char16_t text[1024];
    InGetTextW(14, 1024, text);
    ShowMessage(text, 0);
    return 1;
}

// ---- The folder chooser ----

u32 InCheckInstallFolder(u32 size, char16_t* path) {
    KV_ASSERT(path && size);
    // From here on error is an OS error code, with 0 for none; message carries the verdict, and an
    // empty message means the folder passed.
    u32 error = 0;
    char16_t full[kInPathChars] = {};
    if (!path[0]) {
        error = kOsErrPathNotFound;
    } else if (!PathGetFullPath(full, path, kInPathChars)) {
        // A failure that left no error code still needs one, or it would pass as success.
        error = OsGetLastError() ? OsGetLastError() : kOsErrInvalidName;
    }
    // The deepest folder that exists: what the test creates is removed again.
    char16_t existing[kInPathChars] = {};
    if (!error) {
        StrCopyW(existing, full, kInPathChars);
        // Walks up to what is already there: for /a/b/c with just /a present, existing goes
        // through /a/b and ends at /a.
        while (existing[0] && OsGetFileAttributes(existing) == kOsAttrInvalid) {
            char16_t parent[kInPathChars];
            PathGetDir(parent, existing, kInPathChars);
            // Trailing separators are cut so that this walk and the removal below spell a folder
            // alike; n > 1 keeps the root "/".
            u32 n = StrLenW(parent);
            while (n > 1 && (parent[n - 1] == u'\\' || parent[n - 1] == u'/')) parent[--n] = 0;
            // At the root the parent is the folder itself, and the loop would not end.
            if (StrCmpW(parent, existing) == 0) break;
            StrCopyW(existing, parent, kInPathChars);
        }
        error = PathCreateDirectory(full, kPathCreateParents | kPathCreateOsError);
    }
    if (!error) {
        char16_t probe[kInPathChars];
        // A folder can exist and still refuse writing, so a file is created in it. kOsCreateNew
        // fails if the name is taken, which keeps a file already there from being overwritten and
        // deleted.
        PathCombine(probe, full, u"_temp$.dat", kInPathChars);
        int fd = OsCreateFile(probe, kOsAccessWrite, 0, nullptr, kOsCreateNew, 0, -1);
        if (fd < 0) {
            error = OsGetLastError();
        } else {
            ::close(fd);
            OsDeleteFile(probe);
        }
    }
    char16_t message[1024] = {};
    if (error) {
        char16_t system[256];
        OsFormatSystemMessage(error, 256, system);
        char16_t prefix[512];
        InGetTextW(error == kOsErrPathNotFound ? 4 : 5, 512, prefix);
        StrPrintfW(message, 1024, u"%s %s (%u)", prefix, system, error);
    } else {
        const u64 free = g_freeSpaceOverride != ~u64(0) ? g_freeSpaceOverride : OsGetDiskFreeSpace(full);
        // Decimal megabytes, rounded down: 1,999,999 bytes count as 1. The space is measured while
        // the folder still exists.
        const u64 megabytes = free / 1000000;
        if (megabytes < kInRequiredMegabytes) {
            const std::string text = FormatNumbers(InGetTextA(13), {kInRequiredMegabytes, megabytes});
            OsStrFromAnsi(message, text.c_str(), 1024);
            // Without the installer texts the result is empty, which would read as a folder that
            // passed, so the bare numbers are shown.
            if (!message[0]) StrPrintfW(message, 1024, u"%u MB %u MB", u32(kInRequiredMegabytes), u32(megabytes));
        }
    }
    // Folders the test created go again in every case.
    if (full[0] && StrCmpW(existing, full) != 0) {
        char16_t at[kInPathChars];
        // With /a/b/c tested and /a as existing, /a/b/c and then /a/b are removed, and the walk
        // stops at /a. A folder that cannot be removed ends it early.
        StrCopyW(at, full, kInPathChars);
        while (at[0] && StrCmpW(at, existing) != 0 && OsRemoveDirectory(at)) {
            char16_t parent[kInPathChars];
            PathGetDir(parent, at, kInPathChars);
            u32 n = StrLenW(parent);
            while (n > 1 && (parent[n - 1] == u'\\' || parent[n - 1] == u'/')) parent[--n] = 0;
            StrCopyW(at, parent, kInPathChars);
        }
    }
    if (message[0]) {
        ShowMessage(message, 4);
        return 0;
    }
    StrCopyW(path, full, size);
    return 1;
}

u32 InChooseFolder(u32 size, char16_t* path) {
    KV_ASSERT(path && size);
    // No folder tree here: the folder given is checked as the dialog's OK would.
    return InCheckInstallFolder(size, path);
}

void InSetFreeSpaceForTest(u64 bytes) {
    g_freeSpaceOverride = bytes;
}

void InSetProgramPathForTest(const char16_t* path) {
    // Both modules get the path, so that this code and the self-update agree on which program is
    // running. Null ends the override here.
    g_programPath = path ? path : u"";
    OsPatchSetProgramPath(path);
}
