#pragma once
// The program's own door to the operating system for text, files and folders.
// UTF-16 at this interface, UTF-8 at the Linux border. Paths keep the program's
// spelling inside (backslash separators, optional drive "X:"); they are turned
// into POSIX paths only here.

#include "base/rtl/Types.h"

// ---------------------------------------------------------------------------
// 8-bit code pages

// Code page numbers the content may use; the program's "ANSI" code page is one
// process-wide setting, UTF-8 unless changed.
constexpr u32 kOsCodePageUtf8 = 65001;
constexpr u32 kOsCodePageWestern = 1252;
constexpr u32 kOsCodePageKorean = 949;
constexpr u32 kOsCodePageSimplifiedChinese = 936;
constexpr u32 kOsCodePageTraditionalChinese = 950;
constexpr u32 kOsCodePageJapanese = 932;

// Sets the program's 8-bit code page. Returns false (setting unchanged) for a code
// page this build cannot convert. Set it before other threads start.
bool OsSetAnsiCodePage(u32 codePage);
u32 OsGetAnsiCodePage();

// Conversions. Results exclude the terminator; the output is always terminated.
// outSize counts bytes for 8-bit output and units for UTF-16 output.
// - outSize 0: nothing is written (out may be null); the result is the length the
//   whole conversion would have.
// - Output too small: it is cut at a whole character, its last element becomes the
//   terminator and the result is outSize - 1.
// - outSize -1 or a null output with a non-zero size: fatal assertion.
// Characters the code page cannot hold become '?'; malformed 8-bit input becomes
// U+FFFD. An unknown code page gives 0 and an empty output.
s32 OsStrToAnsi(char* out, const char16_t* str, s32 outSize);
s32 OsStrToCodePage(char* out, const char16_t* str, s32 outSize, u32 codePage);
s32 OsStrFromAnsi(char16_t* out, const char* str, s32 outSize);
s32 OsStrFromCodePage(char16_t* out, const char* str, s32 outSize, u32 codePage);

// UTF-8 at the Linux border (surrogate pairs become one 4-byte sequence, lone
// surrogates U+FFFD), with the same size rules as above.
s32 OsStrToUtf8(char* out, const char16_t* str, s32 outSize);
s32 OsStrFromUtf8(char16_t* out, const char* str, s32 outSize);

// ---------------------------------------------------------------------------
// Paths at the Linux border

// Program path -> POSIX path in UTF-8: '\' becomes '/', a leading drive "X:" is
// dropped (so "C:\a" is "/a" and "C:a" is "a"). -> bytes written, or 0 with an
// empty output when the path is empty or does not fit (never cut).
s32 OsPathToNative(char* out, const char16_t* path, s32 outSize);
// POSIX path -> program path: '/' becomes '\'. -> units written, or 0 with an empty
// output when it is empty or does not fit.
s32 OsPathFromNative(char16_t* out, const char* path, s32 outSize);

// ---------------------------------------------------------------------------
// Errors: the thread's last error, in the program's (Win32) numbering.

constexpr u32 kOsErrSuccess = 0;
constexpr u32 kOsErrFileNotFound = 2;
constexpr u32 kOsErrPathNotFound = 3;
constexpr u32 kOsErrTooManyOpenFiles = 4;
constexpr u32 kOsErrAccessDenied = 5;
constexpr u32 kOsErrInvalidHandle = 6;
constexpr u32 kOsErrNotEnoughMemory = 8;
constexpr u32 kOsErrNotSameDevice = 17;
constexpr u32 kOsErrNoMoreFiles = 18;
constexpr u32 kOsErrSharingViolation = 32;
constexpr u32 kOsErrNotSupported = 50;
constexpr u32 kOsErrFileExists = 80;
constexpr u32 kOsErrInvalidParameter = 87;
constexpr u32 kOsErrDiskFull = 112;
constexpr u32 kOsErrInsufficientBuffer = 122;
constexpr u32 kOsErrInvalidName = 123;
constexpr u32 kOsErrDirNotEmpty = 145;
constexpr u32 kOsErrAlreadyExists = 183;
constexpr u32 kOsErrFilenameTooLong = 206;
constexpr u32 kOsErrDirectory = 267;
constexpr u32 kOsErrInvalidWindowHandle = 1400;

u32 OsGetLastError();
void OsSetLastError(u32 error);
// Maps a POSIX errno value to the program's numbering (unknown: 0x20000000 | errno).
u32 OsErrorFromErrno(int err);

// ---------------------------------------------------------------------------
// Atomics (reference counts and flags of the event system and network layer)

// -> the previous value.
s32 OsAtomicAdd(s32* address, s32 addend);
s32 OsAtomicExchange(s32* address, s32 value);

// ---------------------------------------------------------------------------
// Files and folders

constexpr u32 kOsMaxPath = 260;

// Attribute bits as the program reads them. Hidden: a name starting with '.'.
// Read-only: the owner may not write. Reparse point: a symbolic link.
constexpr u32 kOsAttrReadOnly = 0x1;
constexpr u32 kOsAttrHidden = 0x2;
constexpr u32 kOsAttrSystem = 0x4;
constexpr u32 kOsAttrDirectory = 0x10;
constexpr u32 kOsAttrArchive = 0x20;
constexpr u32 kOsAttrNormal = 0x80;
constexpr u32 kOsAttrReparsePoint = 0x400;
constexpr u32 kOsAttrInvalid = 0xFFFFFFFF;

// Access, sharing and creation words of OsCreateFile.
constexpr u32 kOsAccessRead = 0x80000000;
constexpr u32 kOsAccessWrite = 0x40000000;
constexpr u32 kOsShareRead = 0x1;
constexpr u32 kOsShareWrite = 0x2;
constexpr u32 kOsShareDelete = 0x4;
constexpr u32 kOsCreateNew = 1;
constexpr u32 kOsCreateAlways = 2;
constexpr u32 kOsOpenExisting = 3;
constexpr u32 kOsOpenAlways = 4;
constexpr u32 kOsTruncateExisting = 5;

// One entry of a directory search. Times are 100 ns units since 1601-01-01 UTC.
struct OsFindData {
    u32 attributes;
    u64 creationTime;
    u64 lastAccessTime;
    u64 lastWriteTime;
    u32 sizeHigh;
    u32 sizeLow;
    u32 reserved0;
    u32 reserved1;
    char16_t fileName[kOsMaxPath];
    char16_t alternateName[14];
};

struct OsFindState;
using HOsFind = OsFindState*;  // null: the search failed (see OsGetLastError)

// Text results: the length without terminator; when the buffer is too small, the
// size needed including the terminator; 0 on failure (last error set).

// module null: the running program (from /proc/self/exe). Other modules: 0.
u32 OsGetModuleFileName(const void* module, char16_t* out, u32 size);
// Resolves lexically against the current directory ("." and ".." folded); the
// directory is never changed. filePart, when given, points at the name in out.
u32 OsGetFullPathName(const char16_t* name, u32 size, char16_t* out, char16_t** filePart);
// $TMPDIR or /tmp, ending in a separator.
u32 OsGetTempPath(u32 size, char16_t* out);
// The user's documents folder (XDG), created when missing. size >= 260 (asserted);
// on failure an empty text and 0.
u32 OsGetPersonalFolder(u32 size, char16_t* out);
// The user's shell folders: the desktop (XDG, else ~/Desktop) and the programs
// menu ($XDG_DATA_HOME/applications). Not created here.
constexpr u32 kOsFolderDesktop = 1;
constexpr u32 kOsFolderPrograms = 2;
u32 OsGetUserShellFolder(u32 folder, u32 size, char16_t* out);
u32 OsGetCurrentDirectory(u32 size, char16_t* out);
bool OsSetCurrentDirectory(const char16_t* path);

// Patterns use '*' and '?' on the name part, matched without ASCII case; "*.*"
// also matches names without a dot. "." and ".." are reported as the system does.
HOsFind OsFindFirstFile(const char16_t* pattern, OsFindData* out);
bool OsFindNextFile(HOsFind find, OsFindData* out);  // false and kOsErrNoMoreFiles at the end
void OsFindClose(HOsFind find);

bool OsCreateDirectory(const char16_t* path, const void* security);
bool OsRemoveDirectory(const char16_t* path);
u32 OsGetFileAttributes(const char16_t* path);  // kOsAttrInvalid on failure
bool OsSetFileAttributes(const char16_t* path, u32 attributes);
// -> a POSIX file descriptor, or -1 (last error set). A share mode without write
// sharing takes an advisory lock (exclusive without any sharing, else shared);
// a conflicting lock fails with kOsErrSharingViolation.
int OsCreateFile(const char16_t* path, u32 access, u32 shareMode, const void* security,
                 u32 disposition, u32 flagsAndAttributes, int templateFile);
bool OsDeleteFile(const char16_t* path);
// Fails with kOsErrAlreadyExists when the target exists.
bool OsMoveFile(const char16_t* from, const char16_t* to);
// The native folder of the program's lock files: $XDG_RUNTIME_DIR, else the
// settings folder ($XDG_CONFIG_HOME/Korvane, ~/.config/Korvane), made with every
// missing parent (mode 0700). false (last error set) when it cannot be made.
bool OsGetLockFolder(char* out, u32 size);

// The system's text for an error of the numbering above, on one line (line breaks
// become blanks). size must be non-zero. -> units written.
u32 OsFormatSystemMessage(u32 error, u32 size, char16_t* out);

// Bytes the caller may still write on the volume holding folderPath; 0 on failure.
u64 OsGetDiskFreeSpace(const char16_t* folderPath);

// ---------------------------------------------------------------------------
// Processor identification

// Feature bits of OsCpuInfo.
constexpr u16 kOsCpu3DNow = 0x1;
constexpr u16 kOsCpuCmov = 0x2;
constexpr u16 kOsCpuEcx7 = 0x4;
constexpr u16 kOsCpuHtt = 0x8;
constexpr u16 kOsCpuMmx = 0x10;
constexpr u16 kOsCpuSerial = 0x20;
constexpr u16 kOsCpuSse = 0x40;
constexpr u16 kOsCpuSse2 = 0x80;
constexpr u16 kOsCpuSse3 = 0x100;
constexpr u16 kOsCpuTsc = 0x200;

// vendor: 12 characters, not terminated. signature: family in bits 8-11, model in
// 4-7, stepping in 0-3. Without CPUID: signature 0, vendor starts with four zeros.
void OsGetCpuId(char vendor[12], u32* signature);
// Feature bits are OR-ed into *mask.
void OsCpuInfo(u16* mask, char vendor[12], u32* signature);

// The raw registers the two calls above read, so the mask rules can be checked.
struct OsCpuRegisters {
    bool hasCpuid;
    u32 maxLeaf;        // leaf 0 EAX
    char vendor[12];    // leaf 0 EBX, EDX, ECX
    u32 leaf1Eax;
    u32 leaf1Ecx;
    u32 leaf1Edx;
    u32 maxExtLeaf;     // 0x80000000 EAX
    u32 ext1Edx;        // 0x80000001 EDX
};
void OsCpuReadRegisters(OsCpuRegisters* regs);
void OsCpuInfoFromRegisters(const OsCpuRegisters& regs, u16* mask, char vendor[12],
                            u32* signature);
