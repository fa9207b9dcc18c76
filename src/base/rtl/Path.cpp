/*
 * Cuts program paths into root, folder, name and extension and joins such parts again, as plain
 * text work on UTF-16 buffers. The functions that take a directory or change an extension run
 * PathSplit into local buffers and then PathMake, so their output may be the same buffer as their
 * path. PathGetModuleDir is the one that asks the operating system for its input.
 */
#include "base/rtl/Path.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/OsStr.h"
#include "base/rtl/Str.h"

namespace IPath {

bool IsSep(char16_t c) { return c == u'\\' || c == u'/'; }

bool IsLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// Copies n units of src (or fewer, to fit size) and terminates.
void CopyPart(char16_t* dst, u32 size, const char16_t* src, u32 n) {
    if (!dst) return;
    // The limit counts the terminator, so n + 1 ends the copy at the part's end although src runs
    // on.
    StrCopyW(dst, src, n + 1 < size ? n + 1 : size);
}

// Length of the root: "X:" or "\\server\share" (without the separator after it).
u32 RootLength(const char16_t* path) {
    // path[1] is read only after path[0] matched, so an empty path is never read past its
    // terminator.
    if (IsLetter(path[0]) && path[1] == u':') return 2;
    if (IsSep(path[0]) && IsSep(path[1])) {
        u32 i = 2;
        while (path[i] && !IsSep(path[i])) ++i;  // server
        if (path[i]) {
            ++i;
            while (path[i] && !IsSep(path[i])) ++i;  // share
        }
        // For "\\srv\pub\x" this is 9, which leaves "\x" to the folder and name.
        return i;
    }
    return 0;
}

// Appends src to out at *len, turning '/' into '\', stopping at size - 1.
void Append(char16_t* out, u32 size, u32* len, const char16_t* src, u32 n) {
    // One unit stays free for the terminator, so text that does not fit is cut silently. *len must
    // be below size on entry.
    for (u32 i = 0; i < n && *len + 1 < size; ++i) {
        out[(*len)++] = src[i] == u'/' ? u'\\' : src[i];
    }
    out[*len] = 0;
}

}  // namespace IPath

using namespace IPath;

void PathSplit(const char16_t* path, char16_t* root, char16_t* folder, char16_t* name,
               char16_t* ext) {
    KV_ASSERTM(path, "Path");
    KV_ASSERTM(root != path && folder != path && name != path && ext != path, "Path");
    u32 len = StrLenW(path);
    u32 rootLen = RootLength(path);
    u32 lastSep = rootLen;  // start of the file part
    for (u32 i = rootLen; i < len; ++i) {
        if (IsSep(path[i])) lastSep = i + 1;
    }
    u32 dot = len;
    // Searching back only as far as lastSep keeps a dot in a folder name from starting an
    // extension. "C:\a\b.tar.gz" has lastSep 5 and dot 10, giving name "b.tar" and extension
    // ".gz"; ".cfg" gives an empty name.
    for (u32 i = len; i > lastSep; --i) {
        if (path[i - 1] == u'.') {
            dot = i - 1;
            break;
        }
    }
    CopyPart(root, kPathMax, path, rootLen);
    CopyPart(folder, kPathMax, path + rootLen, lastSep - rootLen);
    CopyPart(name, kPathMax, path + lastSep, dot - lastSep);
    CopyPart(ext, kPathMaxExt + 1, path + dot, len - dot);
}

void PathMake(char16_t* out, u32 size, const char16_t* root, const char16_t* folder,
              const char16_t* name, const char16_t* ext) {
    KV_ASSERTM(out && size, "Path");
    u32 len = 0;
    out[0] = 0;
    // No separator follows the root: "C:" and name "a" alone make "C:a".
    if (root && root[0]) {
        u32 n = StrLenW(root);
        KV_ASSERTM(!IsSep(root[n - 1]), "Path");
        Append(out, size, &len, root, n);
    }
    if (folder && folder[0]) {
        u32 n = StrLenW(folder);
        Append(out, size, &len, folder, n);
        if (!IsSep(folder[n - 1])) Append(out, size, &len, u"\\", 1);
    }
    if (name) {
        while (IsSep(*name)) ++name;
        Append(out, size, &len, name, StrLenW(name));
    }
    if (ext && ext[0]) {
        if (ext[0] != u'.') Append(out, size, &len, u".", 1);
        Append(out, size, &len, ext, StrLenW(ext));
    }
}

void PathGetModuleDir(char16_t* out, u32 size) {
    KV_ASSERTM(out && size, "Path");
    char16_t module[kPathMax];
    u32 n = OsGetModuleFileName(nullptr, module, kPathMax);
    // A result of kPathMax or more is the size needed, not a length, so module holds no usable
    // path then.
    if (n == 0 || n >= kPathMax) {
        out[0] = 0;
        return;
    }
    PathGetDir(out, module, size);
}

void PathCombine(char16_t* out, const char16_t* dir, const char16_t* file, u32 size) {
    KV_ASSERTM(out && size && dir && file, "Path");
    char16_t dirCopy[kPathMax];
    char16_t fileCopy[kPathMax];
    if (out == dir) {
        StrCopyW(dirCopy, dir, kPathMax);
        dir = dirCopy;
    }
    // Writing dir to out would destroy file before it is appended, so it is saved first.
    if (out == file) {
        StrCopyW(fileCopy, file, kPathMax);
        file = fileCopy;
    }
    StrCopyW(out, dir, size);
    u32 n = StrLenW(out);
    if (n > 0 && !IsSep(out[n - 1])) StrCatW(out, u"\\", size);
    StrCatW(out, file, size);
}

bool PathIsSame(const char16_t* a, const char16_t* b) {
    KV_ASSERTM(a && b, "Path");
    for (; *a && *b; ++a, ++b)
        if (*a != *b && !(IsSep(*a) && IsSep(*b))) return false;
    // Equal here only if both texts ended together, so "a" and "a\" differ.
    return *a == *b;
}

void PathGetDir(char16_t* out, const char16_t* path, u32 size) {
    KV_ASSERTM(out && size && path, "Path");
    char16_t root[kPathMax];
    char16_t folder[kPathMax];
    PathSplit(path, root, folder, nullptr, nullptr);
    PathMake(out, size, root, folder, nullptr, nullptr);
}

void PathStripExt(char16_t* out, const char16_t* path, u32 size) {
    KV_ASSERTM(out && size && path, "Path");
    char16_t root[kPathMax];
    char16_t folder[kPathMax];
    char16_t name[kPathMax];
    PathSplit(path, root, folder, name, nullptr);
    PathMake(out, size, root, folder, name, nullptr);
}

void PathSetExt(char16_t* out, const char16_t* path, const char16_t* ext, u32 size) {
    KV_ASSERTM(out && size && path, "Path");
    // PathMake empties out before it reads ext, so a shared buffer would lose the extension.
    KV_ASSERTM(out != ext, "Path");
    char16_t root[kPathMax];
    char16_t folder[kPathMax];
    char16_t name[kPathMax];
    PathSplit(path, root, folder, name, nullptr);
    PathMake(out, size, root, folder, name, ext);
}

void PathSetDefaultExt(char16_t* out, const char16_t* path, const char16_t* ext, u32 size) {
    KV_ASSERTM(out && size && path, "Path");
    char16_t current[kPathMaxExt + 1];
    PathSplit(path, nullptr, nullptr, nullptr, current);
    // A lone final dot counts as an extension, so "file." is copied unchanged.
    if (current[0]) {
        if (out != path) StrCopyW(out, path, size);
        return;
    }
    PathSetExt(out, path, ext, size);
}

const char16_t* PathGetProductName() { return u"Korvane"; }

const char16_t* PathGetProductShortName() { return u"Kv"; }
