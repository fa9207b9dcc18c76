#pragma once
// Paths as the program spells them: UTF-16, at most 260 units, backslash as the
// separator (a forward slash is read as one too), an optional drive "X:" or a
// "\\server\share" root. Pure string work; the Linux border is in OsStr.h.

#include "base/rtl/Types.h"

constexpr u32 kPathMax = 260;
constexpr u32 kPathMaxExt = 256;  // extension limit of PathSplit, dot included

// Splits a path into root (drive "X:" or "\\server\share"), folder (up to and
// including the last separator), name and extension (from the last "." of the
// file part, with its dot, at most kPathMaxExt units). Any output may be null;
// root, folder and name hold kPathMax units, extension kPathMaxExt + 1. No output
// may alias path (fatal assertion).
void PathSplit(const char16_t* path, char16_t* root, char16_t* folder, char16_t* name,
               char16_t* ext);
// Joins root, folder (a backslash added when missing), name (without a leading
// separator) and extension (a "." added when missing); any input may be null.
// Every "/" becomes "\"; stops at size. A root ending in a separator is fatal.
void PathMake(char16_t* out, u32 size, const char16_t* root, const char16_t* folder,
              const char16_t* name, const char16_t* ext);

// Drive and directory of the running program, ending in a backslash.
void PathGetModuleDir(char16_t* out, u32 size);
// dir + "\" + file (no separator after an empty dir or one ending in one); out may
// alias either input.
void PathCombine(char16_t* out, const char16_t* dir, const char16_t* file, u32 size);
// Drive and directory, ending in a backslash; empty when the path has neither.
void PathGetDir(char16_t* out, const char16_t* path, u32 size);
// Exact comparison (case counts) in which both separators count as one.
bool PathIsSame(const char16_t* a, const char16_t* b);
void PathStripExt(char16_t* out, const char16_t* path, u32 size);
// The extension replaced (with or without its dot); out must not alias ext.
void PathSetExt(char16_t* out, const char16_t* path, const char16_t* ext, u32 size);
// The extension set only when the path has none.
void PathSetDefaultExt(char16_t* out, const char16_t* path, const char16_t* ext, u32 size);

// The product's name ("Korvane"), used as its folder name, and its two-letter short
// name ("Kv"), used as a file name prefix.
const char16_t* PathGetProductName();
const char16_t* PathGetProductShortName();
