#pragma once
// Folders, full and relative paths, file search and directory chains, over the
// program's own path spelling (Path.h) and the OS wrappers (OsStr.h). Full paths
// are resolved lexically: the process's current directory is never changed
// behind other threads' backs.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"

// Folders: each asserts a buffer and a non-zero size; on failure it logs at level
// 2 and returns an empty text.
void GetModuleName(const void* module, char16_t* out, u32 size);
void GetProgramModuleName(char16_t* out, u32 size);
void GetDir(char16_t* out, u32 size);
void GetPersonalDir(char16_t* out, u32 size);
// The temporary folder ending in a separator -> its length; when it cannot be
// read or does not fit, "\tmp\" and 0.
u32 PathGetTempDir(char16_t* out, u32 size);
// -> 1 on success. Only the start-up changes the current directory.
u32 PathSetCurrentDir(const char16_t* path);
u32 PathSetCurrentDirToModule();

// -> 1, or 0 with an empty result when the full path is empty or does not fit.
// out may be path.
u32 PathGetFullPath(char16_t* out, const char16_t* path, u32 size);
// As above, resolving a relative path against base instead of the current
// directory; 0 and an empty result when base is not a directory.
u32 PathGetFullPathFrom(char16_t* out, const char16_t* path, u32 size, const char16_t* base);

// 1 for an empty path or one that starts neither with a separator nor a drive.
u32 PathIsRelative(const char16_t* path);
// After a leading pair of separators, the position after the last separator.
const char16_t* PathFindFileName(const char16_t* path);
// The last "." of the file name, or its end.
const char16_t* PathFindExt(const char16_t* path);
// The position after the next separator, or the end.
const char16_t* PathNextSeparator(const char16_t* path);
// Characters of the leading components both paths share; 0 when even the first
// ones differ; 3 for a shared drive alone ("X:" and its separator) and 1 for a
// shared root separator alone. Compared exactly: Linux names keep their case.
u32 PathCommonRootLength(const char16_t* a, const char16_t* b);

// Base flags of PathMakeRelative.
constexpr u32 kPathBaseIsFolder = 2;
// target relative to base ("." or ".." steps first) -> 1, or 0 when they share no
// root.
u32 PathMakeRelative(char16_t* out, u32 baseFlags, const char16_t* base, const char16_t* target,
                     u32 size);

// One found entry.
constexpr u32 kPathFindFile = 1;
constexpr u32 kPathFindDirectory = 2;
constexpr u32 kPathFindHidden = 4;
constexpr u32 kPathFindSystem = 8;
constexpr u32 kPathFindRecurse = 0x10;
struct PathFindEntry {
    u32 kind;            // file or directory, plus hidden and system
    u64 size;
    u64 lastWriteTime;   // 100 ns units since 1601
    char16_t path[260];  // the pattern's folder joined with the name
};
// Appends the entries that match pattern; flags: kPathFind* (files, directories,
// include hidden, include system, search the subdirectories too). A pattern with
// "**" searches the subdirectories as well.
void PathFindFiles(TArray<PathFindEntry>& found, const char16_t* pattern, u32 flags);

// PathCreateDirectory flags.
constexpr u32 kPathCreateParents = 1;      // every directory along the path
constexpr u32 kPathCreateMustBeNew = 2;    // an existing directory is a failure
constexpr u32 kPathCreateOsError = 4;      // return the system error instead of a code
constexpr u32 kPathNamesFile = 8;          // the path names a file: use its folder
// -> 0 success; without kPathCreateOsError: 1 failure, 2 access denied, 3 a file
// is in the way, 4 it exists (with kPathCreateMustBeNew).
u32 PathCreateDirectory(const char16_t* path, u32 flags);
// Removes the directory, and with kPathCreateParents each parent that becomes
// empty; kPathNamesFile: the path names a file.
void PathRemoveDirectory(const char16_t* path, u32 flags);
u32 PathIsFile(const char16_t* path);
u32 PathDeleteFile(const char16_t* path);
