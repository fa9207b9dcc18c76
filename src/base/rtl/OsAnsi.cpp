// File and folder wrappers: program paths in, POSIX calls underneath.
#include "base/rtl/OsStr.h"

#include "base/rtl/EdAssert.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace IOsAnsi {

// Carries out the program's file, folder, search and path calls with POSIX calls, while callers
// see UTF-16 paths with '\' separators. Incoming paths go through ToNative and native ones come
// back through FromNative; PutText then applies one length rule to the text results. A failed call
// returns 0, false, null, -1 or kOsAttrInvalid, and the reason is left in the thread's last error,
// often translated from errno. A search runs from OsFindFirstFile through OsFindNextFile to
// OsFindClose, and an OsFindState holds its open directory and pattern between the calls. Relative
// paths depend on the process-wide current directory.
constexpr s32 kNativeMax = PATH_MAX;

bool IsSep(char16_t c) { return c == u'\\' || c == u'/'; }

// Takes the errno value as an argument, so a caller that must clean up first can save it before
// close or delete changes errno.
void SetErrno(int err) { OsSetLastError(OsErrorFromErrno(err)); }

// Program path -> POSIX path; false (invalid name) when empty or too long.
bool ToNative(const char16_t* path, std::string& out) {
    char buf[kNativeMax];
    // OsPathToNative returns 0 instead of cutting a path that does not fit, so a shortened path
    // can never reach a POSIX call and name a different file.
    if (!path || OsPathToNative(buf, path, kNativeMax) == 0) {
        OsSetLastError(path && path[0] ? kOsErrFilenameTooLong : kOsErrPathNotFound);
        return false;
    }
    out = buf;
    return true;
}

std::u16string FromNative(const char* path) {
    // The first call only measures. The string gets one extra unit because the second call writes
    // a terminator inside the given size; pop_back then removes it, so size() is the plain text
    // length.
    std::u16string s(size_t(OsStrFromUtf8(nullptr, path, 0)) + 1, u'\0');
    OsStrFromUtf8(s.data(), path, s32(s.size()));
    s.pop_back();
    for (char16_t& c : s) {
        if (c == u'/') c = u'\\';
    }
    return s;
}

// The text-result rule of the wrappers: length, or the size needed with the
// terminator when it does not fit (then out is left empty).
u32 PutText(const std::u16string& text, char16_t* out, u32 size) {
    // The terminator counts: "abc" needs size 4. With size 3 the result is 4, so a result of at
    // least size means it did not fit. A size of 0 lands here for every text, which lets callers
    // pass a null out to ask for the size.
    if (text.size() + 1 > size) {
        if (out && size) out[0] = 0;
        OsSetLastError(kOsErrInsufficientBuffer);
        return u32(text.size() + 1);
    }
    std::memcpy(out, text.data(), text.size() * sizeof(char16_t));
    out[text.size()] = 0;
    return u32(text.size());
}

bool CurrentDir(std::u16string& out) {
    char buf[kNativeMax];
    if (!getcwd(buf, sizeof buf)) {
        SetErrno(errno);
        return false;
    }
    out = FromNative(buf);
    return true;
}

u64 FileTimeFrom(const timespec& ts) {
    // Moves Unix seconds onto a base 11644473600 seconds earlier and counts in 100 ns ticks. For 1
    // s and 250 ns this gives 11644473601 * 10000000 + 2; the rest below 100 ns is dropped.
    return (u64(s64(ts.tv_sec) + 11644473600LL) * 10000000u) + u64(ts.tv_nsec / 100);
}

// Folds ASCII letters only, so names that differ in the case of an accented letter do not match
// each other.
char16_t AsciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }

// Matches the whole name, not a part of it, without regard to ASCII case. '?' stands for one
// UTF-16 unit, so a character stored as a surrogate pair needs two of them.
bool WildMatch(const char16_t* p, const char16_t* n) {
    // Iterative '*' matching with one backtrack point.
    const char16_t* star = nullptr;
    // Where the name is tried again after a mismatch. For "*ab" against "aab" the first try fails
    // at the second 'a'; resume moves on by one and the rest "ab" matches there. Only the last '*'
    // needs remembering, since an earlier one could not match more by taking more.
    const char16_t* resume = nullptr;
    while (*n) {
        if (*p == u'*') {
            star = p++;
            resume = n;
        } else if (*p == u'?' || (*p && AsciiUpper(*p) == AsciiUpper(*n))) {
            ++p;
            ++n;
        } else if (star) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (*p == u'*') ++p;
    // The name is used up here, so the match holds only if the pattern is used up too; trailing
    // stars were skipped because they may stand for nothing.
    return *p == 0;
}

// Names as the program's patterns expect: a trailing ".*" also matches a name
// with no extension, so "*.*" matches everything.
bool PatternMatch(const std::u16string& pattern, const std::u16string& name) {
    if (WildMatch(pattern.c_str(), name.c_str())) return true;
    size_t n = pattern.size();
    // With "read.*" the name "read" fails the plain match for lack of a dot, then matches the
    // shortened pattern "read". A name that has a dot anywhere gets no second try.
    if (n >= 2 && pattern[n - 2] == u'.' && pattern[n - 1] == u'*' &&
        name.find(u'.') == std::u16string::npos) {
        return WildMatch(pattern.substr(0, n - 2).c_str(), name.c_str());
    }
    return false;
}

// Needs the name apart from the native path because the hidden bit comes from its leading dot. *ok
// is true only when the result is a real set of bits; on failure the last error is set.
u32 AttributesOf(const std::string& native, const std::u16string& name, bool* ok) {
    struct stat st;
    *ok = false;
    // lstat looks at the link itself, so a link whose target is gone still has attributes.
    if (lstat(native.c_str(), &st) != 0) {
        SetErrno(errno);
        return kOsAttrInvalid;
    }
    u32 attrs = 0;
    if (S_ISLNK(st.st_mode)) {
        attrs |= kOsAttrReparsePoint;
        struct stat target;
        // A link reports its target's type and write bit in addition to the reparse bit. If the
        // target cannot be read, st keeps the link's own data, so the entry does not count as a
        // folder.
        if (stat(native.c_str(), &target) == 0) st = target;
    }
    if (S_ISDIR(st.st_mode)) attrs |= kOsAttrDirectory;
    // Looks at the owner's write bit alone, whoever runs the program; OsSetFileAttributes sets
    // that same bit when it makes a file writable.
    if (!(st.st_mode & S_IWUSR)) attrs |= kOsAttrReadOnly;
    // "." and ".." are folder entries and not hidden names; the size test excludes the first and
    // the comparison the second.
    if (name.size() > 1 && name[0] == u'.' && name != u"..") attrs |= kOsAttrHidden;
    // The normal value stands alone: it is used only when no other bit was set.
    if (attrs == 0) attrs = kOsAttrNormal;
    *ok = true;
    return attrs;
}

// Last component without trailing separators: "\a\b\" gives "b", and a path made only of
// separators gives an empty name.
std::u16string NameOf(const std::u16string& path) {
    size_t end = path.size();
    while (end > 0 && IsSep(path[end - 1])) --end;
    size_t start = end;
    while (start > 0 && !IsSep(path[start - 1])) --start;
    return path.substr(start, end - start);
}

}  // namespace IOsAnsi

// State of one search, allocated by OsFindFirstFile and freed by OsFindClose. The folder is kept
// as text because each entry's attributes and times are read through its full path.
struct OsFindState {
    DIR* dir = nullptr;
    std::string folder;           // native, ends in '/'
    std::u16string namePattern;
};

using namespace IOsAnsi;

namespace IOsAnsi {

// Reads on until an entry passes every test, fills out from it and returns true. Entries that do
// not match or cannot be read are skipped without ending the search. "." and ".." get no special
// treatment, so "*" returns them when the directory lists them.
bool FillNext(OsFindState* find, OsFindData* out) {
    while (dirent* e = readdir(find->dir)) {
        std::u16string name = FromNative(e->d_name);
        // A '\' in a Linux name cannot be spelled in a program path.
        if (name.find(u'\\') != std::u16string::npos || name.size() >= kOsMaxPath) continue;
        // Tested before the stat calls below, so entries outside the pattern cost no further file
        // system access.
        if (!PatternMatch(find->namePattern, name)) continue;
        std::string native = find->folder + e->d_name;
        bool ok;
        u32 attrs = AttributesOf(native, name, &ok);
        if (!ok) continue;  // vanished meanwhile
        struct stat st;
        // stat describes the target of a link; lstat is the fallback that keeps a link with a
        // missing target in the listing.
        if (stat(native.c_str(), &st) != 0 && lstat(native.c_str(), &st) != 0) continue;
        // Clearing the record also supplies the terminator of fileName, as the copy below writes
        // the name's units alone.
        std::memset(out, 0, sizeof *out);
        out->attributes = attrs;
        // stat has no creation time, so the last modification time stands in for it and both
        // fields are equal.
        out->creationTime = FileTimeFrom(st.st_mtim);
        out->lastAccessTime = FileTimeFrom(st.st_atim);
        out->lastWriteTime = FileTimeFrom(st.st_mtim);
        // Folders report size 0, not the size of their directory data. The 64-bit size is then
        // split in two halves: 0x100000005 gives sizeHigh 1 and sizeLow 5.
        u64 size = S_ISDIR(st.st_mode) ? 0 : u64(st.st_size);
        out->sizeHigh = u32(size >> 32);
        out->sizeLow = u32(size);
        std::memcpy(out->fileName, name.data(), name.size() * sizeof(char16_t));
        return true;
    }
    OsSetLastError(kOsErrNoMoreFiles);
    return false;
}

}  // namespace IOsAnsi

// ---------------------------------------------------------------------------

u32 OsGetModuleFileName(const void* module, char16_t* out, u32 size) {
    KV_ASSERTM(out && size, "OsAnsi");
    out[0] = 0;
    // Only the running program itself can be asked for, by passing null; any other module is
    // refused.
    if (module) {
        OsSetLastError(kOsErrNotSupported);
        return 0;
    }
    char buf[kNativeMax];
    // readlink writes no terminator, so one byte of the buffer is held back for the one added
    // below.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) {
        SetErrno(errno);
        return 0;
    }
    buf[n] = 0;
    return PutText(FromNative(buf), out, size);
}

u32 OsGetFullPathName(const char16_t* name, u32 size, char16_t* out, char16_t** filePart) {
    KV_ASSERTM(name && (out || size == 0), "OsAnsi");
    // Cleared first, so it stays null on every failure, when the buffer is too small, and when the
    // result ends in a separator or is a bare root.
    if (filePart) *filePart = nullptr;
    if (!name[0]) {
        OsSetLastError(kOsErrInvalidName);
        return 0;
    }
    std::u16string path(name);
    std::u16string root;
    size_t pos = 0;
    auto isDrive = [](const std::u16string& s) {
        return s.size() >= 2 && s[1] == u':' &&
               ((s[0] >= u'A' && s[0] <= u'Z') || (s[0] >= u'a' && s[0] <= u'z'));
    };
    // A drive counts as absolute only with a separator after the colon; "X:name" falls through to
    // the relative case, which drops its two drive characters.
    if (isDrive(path) && path.size() >= 3 && IsSep(path[2])) {
        root = path.substr(0, 2) + u"\\";
        pos = 3;
    } else if (path.size() >= 2 && IsSep(path[0]) && IsSep(path[1])) {
        // "\\server\share\": both names belong to the root.
        size_t p = 2;
        // For "\\srv\share\dir" the first round stops at index 5 and steps over the separator, the
        // second stops at 11. The root becomes "\\srv\share\" and parsing goes on at 12, so ".."
        // cannot remove the server or share name.
        for (int part = 0; part < 2; ++part) {
            while (p < path.size() && !IsSep(path[p])) ++p;
            if (part == 0 && p < path.size()) ++p;
        }
        root = path.substr(0, p);
        for (char16_t& c : root) {
            if (c == u'/') c = u'\\';
        }
        root += u'\\';
        pos = p < path.size() ? p + 1 : p;
    } else if (IsSep(path[0])) {
        root = u"\\";
        pos = 1;
    } else {
        // Relative (also "X:name"): against the current directory, read, not changed.
        std::u16string cwd;
        if (!CurrentDir(cwd)) return 0;
        if (isDrive(path)) pos = 2;
        path = cwd + u"\\" + path.substr(pos);
        root = u"\\";
        pos = 1;
        while (pos < path.size() && IsSep(path[pos])) ++pos;
    }
    std::vector<std::u16string> parts;
    // Noted before splitting, because the split loses separators. The pos test keeps a bare root
    // such as "C:\" from counting as a path with a trailing separator.
    bool trailingSep = IsSep(path.back()) && path.size() > pos;
    while (pos < path.size()) {
        size_t end = pos;
        while (end < path.size() && !IsSep(path[end])) ++end;
        std::u16string part = path.substr(pos, end - pos);
        if (part == u"..") {
            // A ".." with nothing left to remove is dropped, so the path cannot climb above its
            // root.
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != u".") {
            parts.push_back(part);
        }
        pos = end + 1;
    }
    size_t count = parts.size();
    std::u16string full = root;
    for (size_t i = 0; i < count; ++i) {
        if (i) full += u'\\';
        full += parts[i];
    }
    if (trailingSep && count) full += u'\\';
    u32 r = PutText(full, out, size);
    // r equals the text length only when the text was written; a too small buffer gives one more.
    // Without this test the pointer could lie outside out.
    if (filePart && r == full.size() && count && !trailingSep) {
        *filePart = out + (full.size() - parts[count - 1].size());
    }
    return r;
}

u32 OsGetTempPath(u32 size, char16_t* out) {
    const char* tmp = std::getenv("TMPDIR");
    // A relative TMPDIR would change meaning with the current directory, so it is ignored like an
    // empty one.
    if (!tmp || !tmp[0] || tmp[0] != '/') tmp = "/tmp";
    std::u16string path = FromNative(tmp);
    // Callers may append a file name directly, since the result always ends in a separator.
    if (path.back() != u'\\') path += u'\\';
    return PutText(path, out, size);
}

namespace {

// The user's home folder, empty when unknown.
std::string HomeFolder() {
    // HOME wins when it is absolute; otherwise the user database is asked. The strings in pw point
    // into buf, and the std::string result copies the folder before buf goes away.
    if (const char* h = std::getenv("HOME"); h && h[0] == '/') return h;
    passwd pw;
    passwd* found = nullptr;
    char buf[4096];
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir) return found->pw_dir;
    return {};
}

// A folder of the XDG user folder list (key "XDG_..._DIR"), relative to $HOME
// or absolute; fallback (below $HOME) without it.
std::string XdgUserDir(const std::string& home, const char* name, const char* fallback) {
    std::string dir = home + "/" + fallback;
    std::string config;
    if (const char* c = std::getenv("XDG_CONFIG_HOME"); c && c[0] == '/') {
        config = c;
    } else {
        config = home + "/.config";
    }
    if (FILE* f = std::fopen((config + "/user-dirs.dirs").c_str(), "r")) {
        // The key includes the equals sign and opening quote and must start the line, so comments,
        // indented lines and longer names do not match.
        const std::string key = std::string(name) + "=\"";
        char line[1024];
        while (std::fgets(line, sizeof line, f)) {
            if (std::strncmp(line, key.c_str(), key.size()) != 0) continue;
            std::string v = line + key.size();
            size_t q = v.find('"');
            // The first line with the key decides. If its closing quote is missing, perhaps
            // because the line exceeded the buffer, the fallback stays in force.
            if (q == std::string::npos) break;
            v.resize(q);
            if (v.rfind("$HOME", 0) == 0) {
                // 5 is the length of "$HOME": with home "/home/u" the value "$HOME/Desk" becomes
                // "/home/u/Desk". A value that is neither of this form nor absolute leaves the
                // fallback.
                dir = home + v.substr(5);
            } else if (!v.empty() && v[0] == '/') {
                dir = v;
            }
            break;
        }
        std::fclose(f);
    }
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

}  // namespace

// Unlike the other folder calls this returns a native path in 8-bit text, with '/' separators. It
// prefers the runtime folder, then the configuration folder, then one below home, and creates what
// is missing.
bool OsGetLockFolder(char* out, u32 size) {
    KV_ASSERTM(out && size, "OsAnsi");
    out[0] = 0;
    std::string dir;
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && run[0] == '/') {
        dir = run;
    } else if (const char* cfg = std::getenv("XDG_CONFIG_HOME"); cfg && cfg[0] == '/') {
        dir = std::string(cfg) + "/Korvane";
    } else {
        const std::string home = HomeFolder();
        dir = (home.empty() ? std::string("/tmp") : home) + "/.config/Korvane";
    }
    // Every missing level, private to the user.
    for (size_t i = 1; i <= dir.size(); ++i) {
        // Stops at each '/' and at the end: "/a/b" makes "/a" at i = 2 and "/a/b" at i = 4.
        // Starting at 1 skips the root. Levels that exist keep their permissions.
        if (i < dir.size() && dir[i] != '/') continue;
        const std::string part = dir.substr(0, i);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            SetErrno(errno);
            return false;
        }
    }
    // Equal lengths fail as well, because the terminator needs a byte.
    if (dir.size() >= size) {
        OsSetLastError(kOsErrFilenameTooLong);
        return false;
    }
    std::memcpy(out, dir.c_str(), dir.size() + 1);
    return true;
}

u32 OsGetPersonalFolder(u32 size, char16_t* out) {
    KV_ASSERTM(out && size >= kOsMaxPath, "OsAnsi");
    out[0] = 0;
    const std::string home = HomeFolder();
    if (home.empty()) {
        OsSetLastError(kOsErrPathNotFound);
        return 0;
    }
    // Without the XDG user folder list the folder is ~/Documents.
    const std::string docs = XdgUserDir(home, "XDG_DOCUMENTS_DIR", "Documents");
    // Creates the last level only; a missing parent makes the call fail. An existing folder is
    // fine.
    if (mkdir(docs.c_str(), 0777) != 0 && errno != EEXIST) {
        SetErrno(errno);
        return 0;
    }
    u32 r = PutText(FromNative(docs.c_str()), out, size);
    // PutText reports a short buffer by returning the size needed; here that becomes 0, so callers
    // have a single failure value to test.
    if (r >= size) {
        out[0] = 0;
        return 0;
    }
    return r;
}

u32 OsGetUserShellFolder(u32 folder, u32 size, char16_t* out) {
    KV_ASSERTM(out && size, "OsAnsi");
    out[0] = 0;
    const std::string home = HomeFolder();
    if (home.empty()) {
        OsSetLastError(kOsErrPathNotFound);
        return 0;
    }
    std::string dir;
    if (folder == kOsFolderDesktop) {
        dir = XdgUserDir(home, "XDG_DESKTOP_DIR", "Desktop");
    } else {
        const char* data = std::getenv("XDG_DATA_HOME");
        // Every folder value other than the desktop ends up here. Neither folder is created, so
        // the result may name one that does not exist.
        dir = (data && data[0] == '/' ? std::string(data) : home + "/.local/share") + "/applications";
    }
    u32 r = PutText(FromNative(dir.c_str()), out, size);
    if (r >= size) {
        out[0] = 0;
        return 0;
    }
    return r;
}

u32 OsGetCurrentDirectory(u32 size, char16_t* out) {
    std::u16string cwd;
    if (!CurrentDir(cwd)) {
        if (out && size) out[0] = 0;
        return 0;
    }
    return PutText(cwd, out, size);
}

// Changes the directory for all threads, and with it the meaning of every relative path used
// afterwards.
bool OsSetCurrentDirectory(const char16_t* path) {
    KV_ASSERTM(path, "OsAnsi");
    std::string native;
    if (!ToNative(path, native)) return false;
    if (chdir(native.c_str()) != 0) {
        SetErrno(errno);
        return false;
    }
    return true;
}

// Splits the pattern at its last separator: the folder part is taken literally and wildcards work
// in the last component alone. On success out already holds the first match, and the caller owns
// the handle until OsFindClose.
HOsFind OsFindFirstFile(const char16_t* pattern, OsFindData* out) {
    KV_ASSERTM(pattern && out, "OsAnsi");
    std::u16string p(pattern);
    size_t sep = p.size();
    while (sep > 0 && !IsSep(p[sep - 1])) --sep;
    std::u16string folder = p.substr(0, sep);
    std::u16string name = p.substr(sep);
    if (name.empty()) {
        OsSetLastError(kOsErrFileNotFound);
        return nullptr;
    }
    // A pattern without a folder searches the current directory.
    std::string nativeFolder = ".";
    if (!folder.empty() && !ToNative(folder.c_str(), nativeFolder)) return nullptr;
    if (nativeFolder.empty()) nativeFolder = "/";
    auto* find = new OsFindState;
    find->dir = opendir(nativeFolder.c_str());
    if (!find->dir) {
        // Saved before delete, which may change errno.
        int err = errno;
        delete find;
        OsSetLastError(err == ENOENT ? kOsErrPathNotFound : OsErrorFromErrno(err));
        return nullptr;
    }
    find->folder = nativeFolder.back() == '/' ? nativeFolder : nativeFolder + "/";
    find->namePattern = name;
    if (!FillNext(find, out)) {
        OsFindClose(find);
        // Set after the close, replacing the "no more files" code from FillNext: a search without
        // a first match reports "file not found".
        OsSetLastError(kOsErrFileNotFound);
        return nullptr;
    }
    return find;
}

bool OsFindNextFile(HOsFind find, OsFindData* out) {
    KV_ASSERTM(find && out, "OsAnsi");
    return FillNext(find, out);
}

void OsFindClose(HOsFind find) {
    if (!find) return;
    if (find->dir) closedir(find->dir);
    delete find;
}

// Creates one level and fails if the name already exists. The second parameter is accepted but
// ignored.
bool OsCreateDirectory(const char16_t* path, const void*) {
    std::string native;
    if (!ToNative(path, native)) return false;
    if (mkdir(native.c_str(), 0777) != 0) {
        SetErrno(errno);
        return false;
    }
    return true;
}

bool OsRemoveDirectory(const char16_t* path) {
    std::string native;
    if (!ToNative(path, native)) return false;
    if (rmdir(native.c_str()) != 0) {
        SetErrno(errno);
        return false;
    }
    return true;
}

u32 OsGetFileAttributes(const char16_t* path) {
    std::string native;
    if (!ToNative(path, native)) return kOsAttrInvalid;
    bool ok;
    // NameOf comes after ToNative has refused a null path, as building a string from null is
    // undefined.
    return AttributesOf(native, NameOf(path), &ok);
}

bool OsSetFileAttributes(const char16_t* path, u32 attributes) {
    std::string native;
    if (!ToNative(path, native)) return false;
    struct stat st;
    if (stat(native.c_str(), &st) != 0) {
        SetErrno(errno);
        return false;
    }
    // Only the read-only bit has a meaning here.
    mode_t mode = st.st_mode & 07777;
    // Making a file read-only removes write permission for everyone, but making it writable
    // restores it for the owner alone: 0664 becomes 0444 and then 0644, not 0664 again.
    if (attributes & kOsAttrReadOnly) {
        mode &= ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH);
    } else {
        mode |= S_IWUSR;
    }
    if (chmod(native.c_str(), mode) != 0) {
        SetErrno(errno);
        return false;
    }
    return true;
}

// Opens in fixed steps: open or create, check that it is a plain file, lock, then truncate. Each
// step closes the descriptor if it fails. The result is a POSIX descriptor owned by the caller, or
// -1.
int OsCreateFile(const char16_t* path, u32 access, u32 shareMode, const void*, u32 disposition,
                 u32 flagsAndAttributes, int) {
    std::string native;
    if (!ToNative(path, native)) return -1;
    // Never blocks in the open (a FIFO would wait for a writer for ever); the
    // descriptor blocks again once it is known to be a plain file.
    int flags = O_CLOEXEC | O_NONBLOCK;
    bool write = access & kOsAccessWrite;
    if (write && (access & kOsAccessRead)) {
        flags |= O_RDWR;
    } else if (write) {
        flags |= O_WRONLY;
    } else {
        flags |= O_RDONLY;
    }
    // The permissions apply to later opens; the descriptor that creates a read-only file can still
    // write to it.
    mode_t mode = (flagsAndAttributes & kOsAttrReadOnly) ? 0444 : 0666;
    bool truncate = false;
    bool existed = false;
    int fd = -1;
    switch (disposition) {
    case kOsCreateNew:
        fd = open(native.c_str(), flags | O_CREAT | O_EXCL, mode);
        break;
    case kOsCreateAlways:
    case kOsOpenAlways:
        // Trying an exclusive create first tells a new file from an existing one without a
        // separate check. Only when the name is taken does the second, plain open run, and existed
        // records that.
        fd = open(native.c_str(), flags | O_CREAT | O_EXCL, mode);
        if (fd < 0 && errno == EEXIST) {
            existed = true;
            fd = open(native.c_str(), flags);
        }
        truncate = disposition == kOsCreateAlways && existed;
        break;
    case kOsOpenExisting:
        fd = open(native.c_str(), flags);
        break;
    case kOsTruncateExisting:
        if (!write) {
            OsSetLastError(kOsErrInvalidParameter);
            return -1;
        }
        fd = open(native.c_str(), flags);
        truncate = true;
        break;
    default:
        OsSetLastError(kOsErrInvalidParameter);
        return -1;
    }
    if (fd < 0) {
        SetErrno(errno);
        return -1;
    }
    // The program opens files only: a folder is denied, a FIFO or a device is
    // no disk file.
    struct stat st {};
    // The type must be known before O_NONBLOCK is removed, or a FIFO could block later. st starts
    // zeroed, so a failed fstat is not mistaken for a folder.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        const bool folder = S_ISDIR(st.st_mode);
        close(fd);
        OsSetLastError(folder ? kOsErrAccessDenied : kOsErrFileNotFound);
        return -1;
    }
    // Lock before truncating, so that a file held by another opener is never cut.
    if (!(shareMode & kOsShareWrite)) {
        // Share mode 0 asks for sole use; sharing without write takes a lock that other such
        // openers can hold too. LOCK_NB makes a conflict fail at once. The lock belongs to this
        // open, so a second open in the same process conflicts as well.
        int op = (shareMode == 0 ? LOCK_EX : LOCK_SH) | LOCK_NB;
        if (flock(fd, op) != 0) {
            int err = errno;
            close(fd);
            OsSetLastError(err == EWOULDBLOCK ? kOsErrSharingViolation : OsErrorFromErrno(err));
            return -1;
        }
    }
    if (truncate && ftruncate(fd, 0) != 0) {
        int err = errno;
        close(fd);
        SetErrno(err);
        return -1;
    }
    // The last error is set on success too: "already exists" tells that kOsCreateAlways or
    // kOsOpenAlways found a file. Callers must judge failure by the descriptor, not by this code.
    OsSetLastError(existed ? kOsErrAlreadyExists : kOsErrSuccess);
    return fd;
}

bool OsDeleteFile(const char16_t* path) {
    std::string native;
    if (!ToNative(path, native)) return false;
    if (unlink(native.c_str()) != 0) {
        int err = errno;
        // Linux answers EISDIR when asked to unlink a folder; callers get the same "access denied"
        // as for opening one.
        OsSetLastError(err == EISDIR ? kOsErrAccessDenied : OsErrorFromErrno(err));
        return false;
    }
    return true;
}

bool OsMoveFile(const char16_t* from, const char16_t* to) {
    std::string a, b;
    if (!ToNative(from, a) || !ToNative(to, b)) return false;
    // RENAME_NOREPLACE makes the kernel refuse an existing target in the same step as the rename,
    // so no file is overwritten.
    if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE) == 0) return true;
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {
        // File systems without the no-replace form: check, then rename.
        struct stat st;
        if (lstat(b.c_str(), &st) == 0) {
            OsSetLastError(kOsErrAlreadyExists);
            return false;
        }
        if (rename(a.c_str(), b.c_str()) == 0) return true;
        err = errno;
    }
    OsSetLastError(err == EEXIST ? kOsErrAlreadyExists : OsErrorFromErrno(err));
    return false;
}

u64 OsGetDiskFreeSpace(const char16_t* folderPath) {
    KV_ASSERTM(folderPath, "OsAnsi");
    char16_t path[kOsMaxPath + 1];
    u32 n = 0;
    // Stops early enough to leave room for an added separator and the terminator; a longer path is
    // cut.
    while (folderPath[n] && n < kOsMaxPath - 1) {
        path[n] = folderPath[n];
        ++n;
    }
    if (n == 0 || !IsSep(path[n - 1])) path[n++] = u'\\';
    path[n] = 0;
    std::string native;
    if (!ToNative(path, native)) return 0;
    struct statvfs vfs;
    if (statvfs(native.c_str(), &vfs) != 0) {
        SetErrno(errno);
        return 0;
    }
    // What an unprivileged caller may still use, never more than is free.
    u64 avail = u64(vfs.f_bavail) * vfs.f_frsize;
    u64 free = u64(vfs.f_bfree) * vfs.f_frsize;
    // 0 also stands for failure, so only the last error can tell a full disk from a path that
    // could not be read.
    return avail < free ? avail : free;
}
