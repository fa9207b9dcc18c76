#include "platform/system/OsPath.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Mem.h"
#include "base/rtl/OsStr.h"
#include "base/rtl/Path.h"
#include "base/rtl/Str.h"

namespace IOsPath {

bool IsSep(char16_t c) {
    return c == u'\\' || c == u'/';
}

bool IsDrive(const char16_t* p) {
    return ((p[0] >= u'A' && p[0] <= u'Z') || (p[0] >= u'a' && p[0] <= u'z')) && p[1] == u':';
}

// A copy of a path of at most kPathMax units, so outputs may alias inputs.
struct PathBuf {
    char16_t text[kPathMax];
    explicit PathBuf(const char16_t* path) { StrCopyW(text, path ? path : u"", kPathMax); }
};

u32 Fail(char16_t* out, u32 size, const char* what) {
    u32 error = OsGetLastError();
    if (out && size) out[0] = 0;
    LogPrintA(2, "%s failed %#x", what, error);
    return 0;
}

// Length of the path's root: 3 for "X:\", 2 for "X:", 1 for a leading separator,
// the "\\server\share" part for a UNC path, else 0.
u32 RootLength(const char16_t* p) {
    if (IsDrive(p)) return IsSep(p[2]) ? 3 : 2;
    if (IsSep(p[0]) && IsSep(p[1])) {
        u32 i = 2;
        while (p[i] && !IsSep(p[i])) ++i;
        if (p[i]) ++i;
        while (p[i] && !IsSep(p[i])) ++i;
        return i;
    }
    return IsSep(p[0]) ? 1 : 0;
}

void FindIn(TArray<PathFindEntry>& found, const char16_t* pattern, u32 flags);

bool TakeEntry(const OsFindData& data, u32 flags, u32* kind) {
    bool dir = data.attributes & kOsAttrDirectory;
    if (dir) {
        if (!(flags & kPathFindDirectory)) return false;
        if (!StrCmpW(data.fileName, u".") || !StrCmpW(data.fileName, u"..")) return false;
    } else if (!(flags & kPathFindFile)) {
        return false;
    }
    *kind = dir ? kPathFindDirectory : kPathFindFile;
    if (data.attributes & kOsAttrHidden) {
        if (!(flags & kPathFindHidden)) return false;
        *kind |= kPathFindHidden;
    }
    if (data.attributes & kOsAttrSystem) {
        if (!(flags & kPathFindSystem)) return false;
        *kind |= kPathFindSystem;
    }
    return true;
}

void LogFindError(const char16_t* pattern) {
    u32 error = OsGetLastError();
    if (error != kOsErrFileNotFound && error != kOsErrPathNotFound)
        LogPrintW(2, u"PathFindFiles(%s) failed %#x", pattern, error);
    OsSetLastError(error);
}

void FindIn(TArray<PathFindEntry>& found, const char16_t* pattern, u32 flags) {
    char16_t folder[kPathMax];
    PathGetDir(folder, pattern, kPathMax);
    OsFindData data;
    if (HOsFind find = OsFindFirstFile(pattern, &data)) {
        do {
            u32 kind;
            if (!TakeEntry(data, flags, &kind)) continue;
            PathFindEntry* e = found.New();
            e->kind = kind;
            e->size = u64(data.sizeHigh) << 32 | data.sizeLow;
            e->lastWriteTime = data.lastWriteTime;
            PathCombine(e->path, folder, data.fileName, kPathMax);
        } while (OsFindNextFile(find, &data));
        OsFindClose(find);
    } else {
        LogFindError(pattern);
    }
    if (!(flags & kPathFindRecurse) && !StrStrW(pattern, u"**")) return;
    char16_t all[kPathMax];
    PathCombine(all, folder, u"*", kPathMax);
    HOsFind find = OsFindFirstFile(all, &data);
    if (!find) {
        LogFindError(all);
        return;
    }
    const char16_t* filePart = PathFindFileName(pattern);
    do {
        u32 kind;
        if (!TakeEntry(data, kPathFindDirectory | (flags & (kPathFindHidden | kPathFindSystem)), &kind)) continue;
        char16_t sub[kPathMax];
        PathCombine(sub, folder, data.fileName, kPathMax);
        PathCombine(sub, sub, filePart, kPathMax);
        FindIn(found, sub, flags);
    } while (OsFindNextFile(find, &data));
    OsFindClose(find);
}

}  // namespace IOsPath

using namespace IOsPath;

void GetModuleName(const void* module, char16_t* out, u32 size) {
    KV_ASSERT(out && size);
    u32 n = OsGetModuleFileName(module, out, size);
    if (n == 0 || n >= size) Fail(out, size, "GetModuleName()");
}

void GetProgramModuleName(char16_t* out, u32 size) {
    GetModuleName(nullptr, out, size);
}

void GetDir(char16_t* out, u32 size) {
    KV_ASSERT(out && size);
    u32 n = OsGetCurrentDirectory(size, out);
    if (n == 0 || n >= size) {
        if (n >= size) OsSetLastError(kOsErrInsufficientBuffer);
        Fail(out, size, "GetDir()");
    }
}

void GetPersonalDir(char16_t* out, u32 size) {
    KV_ASSERT(out && size);
    char16_t folder[kPathMax];
    u32 n = OsGetPersonalFolder(kPathMax, folder);
    if (n == 0 || n >= size) {
        if (n >= size) OsSetLastError(kOsErrInsufficientBuffer);
        Fail(out, size, "GetPersonalDir()");
        return;
    }
    StrCopyW(out, folder, size);
}

u32 PathGetTempDir(char16_t* out, u32 size) {
    KV_ASSERT(out && size);
    u32 n = OsGetTempPath(size, out);
    if (n == 0 || n >= size) {
        StrCopyW(out, u"\\tmp\\", size);
        return 0;
    }
    return n;
}

u32 PathSetCurrentDir(const char16_t* path) {
    KV_ASSERT(path);
    return OsSetCurrentDirectory(path) ? 1 : 0;
}

u32 PathSetCurrentDirToModule() {
    char16_t dir[kPathMax];
    PathGetModuleDir(dir, kPathMax);
    return dir[0] ? PathSetCurrentDir(dir) : 0;
}

u32 PathGetFullPath(char16_t* out, const char16_t* path, u32 size) {
    KV_ASSERT(out && path && size);
    PathBuf in(path);
    u32 n = in.text[0] ? OsGetFullPathName(in.text, size, out, nullptr) : 0;
    if (n == 0 || n >= size) {
        out[0] = 0;
        return 0;
    }
    // A full path expands to itself, which the I/O layer relies on. A name from
    // outside with a doubled leading separator and at most one name after it
    // ("//x", "/\\") does not: it is no path to open.
    PathBuf again(out);
    char16_t check[kPathMax];
    u32 m = OsGetFullPathName(again.text, kPathMax, check, nullptr);
    if (m == 0 || m >= kPathMax || !PathIsSame(check, out)) {
        OsSetLastError(kOsErrInvalidName);
        out[0] = 0;
        return 0;
    }
    return 1;
}

u32 PathGetFullPathFrom(char16_t* out, const char16_t* path, u32 size, const char16_t* base) {
    KV_ASSERT(out && path && size && base);
    u32 attributes = OsGetFileAttributes(base);
    if (attributes == kOsAttrInvalid || !(attributes & kOsAttrDirectory)) {
        out[0] = 0;
        return 0;
    }
    if (!PathIsRelative(path)) return PathGetFullPath(out, path, size);
    // Joined and folded as text: the current directory stays as it is.
    char16_t joined[2 * kPathMax];
    StrCopyW(joined, base, 2 * kPathMax);
    u32 n = StrLenW(joined);
    if (n && !IsSep(joined[n - 1])) StrCatW(joined, u"\\", 2 * kPathMax);
    StrCatW(joined, path, 2 * kPathMax);
    return PathGetFullPath(out, joined, size);
}

u32 PathIsRelative(const char16_t* path) {
    KV_ASSERT(path);
    if (!path[0]) return 1;
    return IsSep(path[0]) || IsDrive(path) ? 0 : 1;
}

const char16_t* PathFindFileName(const char16_t* path) {
    KV_ASSERT(path);
    const char16_t* p = path;
    if (IsSep(p[0]) && IsSep(p[1])) p += 2;
    const char16_t* name = p;
    for (; *p; ++p)
        if (IsSep(*p)) name = p + 1;
    return name;
}

const char16_t* PathFindExt(const char16_t* path) {
    const char16_t* name = PathFindFileName(path);
    const char16_t* dot = nullptr;
    const char16_t* p = name;
    for (; *p; ++p)
        if (*p == u'.') dot = p;
    return dot ? dot : p;
}

const char16_t* PathNextSeparator(const char16_t* path) {
    KV_ASSERT(path);
    const char16_t* p = path;
    while (*p && !IsSep(*p)) ++p;
    return *p ? p + 1 : p;
}

u32 PathCommonRootLength(const char16_t* a, const char16_t* b) {
    KV_ASSERT(a && b);
    u32 root = RootLength(a);
    u32 i = 0;
    u32 shared = 0;
    if (root != RootLength(b) || MemCompare(a, b, root * sizeof(char16_t)) != 0) return 0;
    if (root) {
        // The root is shared: a drive with its separator counts 3, a root separator 1.
        shared = i = root;
        if (IsSep(a[i]) && IsSep(b[i])) ++i;
    }
    for (;;) {
        u32 j = i;
        while (a[j] && !IsSep(a[j]) && a[j] == b[j]) ++j;
        bool endA = !a[j] || IsSep(a[j]);
        bool endB = !b[j] || IsSep(b[j]);
        if (!endA || !endB || j == i) break;
        shared = j;
        if (!a[j] || !b[j]) break;
        i = j + 1;
    }
    return shared;
}

u32 PathMakeRelative(char16_t* out, u32 baseFlags, const char16_t* base, const char16_t* target, u32 size) {
    KV_ASSERT(out && base && target && size);
    PathBuf baseFolder(base);
    PathBuf to(target);
    if (!(baseFlags & kPathBaseIsFolder)) PathGetDir(baseFolder.text, base, kPathMax);
    u32 shared = PathCommonRootLength(baseFolder.text, to.text);
    out[0] = 0;
    if (shared == 0) return 0;
    const char16_t* rest = baseFolder.text + shared;
    while (IsSep(*rest)) ++rest;
    if (!*rest) {
        StrCopyW(out, u".", size);
    } else {
        bool first = true;
        while (*rest) {
            while (*rest && !IsSep(*rest)) ++rest;
            while (IsSep(*rest)) ++rest;
            StrCatW(out, first ? u".." : u"\\..", size);
            first = false;
        }
    }
    const char16_t* tail = to.text + shared;
    while (IsSep(*tail)) ++tail;
    if (*tail) {
        StrCatW(out, u"\\", size);
        StrCatW(out, tail, size);
    }
    return 1;
}

void PathFindFiles(TArray<PathFindEntry>& found, const char16_t* pattern, u32 flags) {
    KV_ASSERT(pattern);
    FindIn(found, pattern, flags);
}

u32 PathCreateDirectory(const char16_t* path, u32 flags) {
    KV_ASSERT(path);
    char16_t full[kPathMax];
    if (!PathGetFullPath(full, path, kPathMax)) return flags & kPathCreateOsError ? OsGetLastError() : 1;
    if (flags & kPathNamesFile) PathGetDir(full, full, kPathMax);
    u32 n = StrLenW(full);
    while (n > RootLength(full) && IsSep(full[n - 1])) full[--n] = 0;
    bool ok = false;
    u32 error = 0;
    u32 start = (flags & kPathCreateParents) ? RootLength(full) : n;
    for (u32 i = start; i <= n; ++i) {
        if (i < n && !IsSep(full[i])) continue;
        if (i < n && (i == 0 || IsSep(full[i - 1]))) continue;
        char16_t saved = full[i];
        full[i] = 0;
        ok = OsCreateDirectory(full, nullptr);
        error = ok ? 0 : OsGetLastError();
        full[i] = saved;
    }
    if (ok) return 0;
    bool exists = error == kOsErrAlreadyExists || error == kOsErrFileExists;
    if (flags & kPathCreateOsError) {
        if (exists && !(flags & kPathCreateMustBeNew)) {
            u32 attributes = OsGetFileAttributes(full);
            if (attributes != kOsAttrInvalid && (attributes & kOsAttrDirectory)) return 0;
        }
        return error;
    }
    if (error == kOsErrAccessDenied) return 2;
    if (!exists) return 1;
    u32 attributes = OsGetFileAttributes(full);
    if (attributes == kOsAttrInvalid) return 1;
    if (!(attributes & kOsAttrDirectory)) return 3;
    return (flags & kPathCreateMustBeNew) ? 4 : 0;
}

void PathRemoveDirectory(const char16_t* path, u32 flags) {
    KV_ASSERT(path);
    char16_t full[kPathMax];
    if (!PathGetFullPath(full, path, kPathMax)) return;
    if (flags & kPathNamesFile) PathGetDir(full, full, kPathMax);
    u32 n = StrLenW(full);
    u32 root = RootLength(full);
    while (n > root && IsSep(full[n - 1])) full[--n] = 0;
    for (;;) {
        u32 attributes = OsGetFileAttributes(full);
        if (attributes == kOsAttrInvalid || !(attributes & kOsAttrDirectory) ||
            (attributes & kOsAttrReparsePoint) || !OsRemoveDirectory(full) || !(flags & kPathCreateParents))
            return;
        u32 cut = n;
        while (cut > root && !IsSep(full[cut - 1])) --cut;
        while (cut > root && IsSep(full[cut - 1])) --cut;
        if (cut >= n || cut <= root) return;
        n = cut;
        full[n] = 0;
    }
}

u32 PathIsFile(const char16_t* path) {
    KV_ASSERT(path);
    u32 attributes = OsGetFileAttributes(path);
    return attributes != kOsAttrInvalid && !(attributes & kOsAttrDirectory) ? 1 : 0;
}

u32 PathDeleteFile(const char16_t* path) {
    KV_ASSERT(path);
    return OsDeleteFile(path) ? 1 : 0;
}
