#pragma once
// Self-update: the program replaces its own executable and relaunches. A new
// copy beside the running one, named with ".tmp" appended, copies itself over
// the program, starts it and ends; the program then cleans up. One per-user
// lock, "QN-Mutex-OsPatch", keeps the copies from racing each other.
//
// No executable image from outside (a server, a disc) is ever written or
// started: there is no signature to check it against. A relaunch with data is
// refused; the program copies only its own image.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"

#include <string>
#include <vector>

// Takes the lock, waiting without limit; a lock whose owner ended is free.
void OsPatchLock();
void OsPatchUnlock();
// A file descriptor or -1. Writing: exclusive, created when missing; a file
// that cannot be opened is first moved aside to ".000" ... ".099", then
// sharing conflicts are retried while timeMs lasts. Reading: shared, existing.
int OsPatchOpenFile(const char16_t* path, bool write, u32 timeMs);
// Replaces the file's content by data (mode 0755). 1 on success.
u32 OsPatch(const char16_t* path, const void* data, u32 size, u32 timeMs);
// The whole file. 1 when every byte was read.
u32 OsPatchReadFile(const char16_t* path, TArray<u8>& out);
// Starts the program at path with the current arguments (never the password),
// and "-image" when asked. Nonzero when started.
u32 OsPatchExecute(const char16_t* path, u32 image);
// Starts target (when it names a file, else the running program); the caller
// ends the process afterwards. With data: refused (logged), 0. Nonzero when
// started; a start that fails ends the program through the fatal report.
u32 OsPatchRelaunch(const void* data, u32 size, const char16_t* target, u32 image);
// The first step of every start. 0: this is a patch copy that has put itself
// in place and started it, so this process ends; 1: go on (the leftovers of an
// update are cleaned up).
u32 OsPatchApplyPending();

// ---- Seams for tests ----
// Starts a program: (path, argument vector) -> 0 or the errno of the failure.
using OsPatchSpawnProc = int (*)(const char* path, const std::vector<std::string>& args);
// null: posix_spawn.
void OsPatchSetSpawn(OsPatchSpawnProc spawn);
// null: the running program's own path.
void OsPatchSetProgramPath(const char16_t* path);
