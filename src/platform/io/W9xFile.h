#pragma once
// The disk-file back end of the I/O layer: opens files and performs their
// reads, writes, flushes and truncations, at once on the caller's thread or as
// requests run by the I/O workers one at a time per file, in queue order.
//
// Opening without sharing takes an advisory lock (exclusive for writers, shared
// for readers), so two programs never write one file; a conflict is code 5.
// A write that fails because the disk is full ends the program.

#include "platform/io/ExeIo.h"

// Operations, as the notification procedure receives them.
constexpr u32 kExeIoOpFlush = 0;
constexpr u32 kExeIoOpRead = 1;
constexpr u32 kExeIoOpBarrier = 2;
constexpr u32 kExeIoOpWrite = 3;
// Around the notifications of reads that ran as one system call (a note of
// length 0): the owner may take once what each notification would take.
constexpr u32 kExeIoOpJoinedBegin = 4;
constexpr u32 kExeIoOpJoinedEnd = 5;

// What a finished request hands its owner.
struct ExeIoFileNote {
    uintptr_t target;  // the caller's word
    u32 key;           // filled when the request runs
    u32 result;        // flush: 0 or the portable error code
    u64 offset;        // read and write
    void* buffer;      // read and write
    u32 length;        // read and write
    u64 newSize;       // flush: the new end of file, or kExeIoKeepSize
};

ExeIoFile* W9xFileOpen(const char16_t* fullPath, ExeIoFileNotify notify, ExeIoFileOpenArgs* args);
void W9xFileClose(ExeIoFile* file, u64 newSize);
u32 W9xFileRead(ExeIoFile* file, void* buffer, u64 offset, u32 length, u32 flags, uintptr_t target);
u32 W9xFileWrite(ExeIoFile* file, const void* buffer, u64 offset, u32 length, u32 flags, uintptr_t target);
u32 W9xFileFlush(ExeIoFile* file, u32 notify, u64 newSize, uintptr_t target);
u32 W9xFileBarrier(ExeIoFile* file, u32 notify, uintptr_t target);
u32 W9xFileWaitFile(ExeIoFile* file, u32 key, u32 ms);
// Sets the file's last-write time (FILETIME: 100 ns units since 1601).
bool W9xFileSetLastWriteTime(ExeIoFile* file, u64 fileTime);
// Fills the table's file slots with this back end.
void W9xFileInstall(ExeIoBackend& table);

// What a full disk ends the program with: the status and the line on stderr
// and in the log (null: "Error: Disk full!"). The start-up names the folder
// and its own status while it runs; after it, a full disk is a fatal error
// (status 1).
void W9xFileSetDiskFullExit(int status, const char* message);

// Test switch: the next requests of op (kExeIoOpRead, kExeIoOpWrite or
// kExeIoOpFlush) fail with the POSIX error, after skip requests that succeed;
// error 0 switches it off.
void W9xFileSetFault(u32 op, int error, u32 skip = 0);
// Test switch: called on the worker as a queued read, write or flush starts
// its system call (once for reads that join into one), with none of the
// file's locks held.
void W9xFileSetIoHooksForTest(void (*hook)(ExeIoFile* file, u32 op));
