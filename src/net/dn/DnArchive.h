#pragma once
// The client's data archive for the whole run (opened with retries, a window
// while it repairs itself), and the installation of its content from discs.

#include "base/rtl/Types.h"
#include "platform/storage/File.h"

// Counts one more user; opens the archive unless it is open or open is 0.
// 0 (after the error window) when it cannot be opened in 10 attempts.
u32 DnArchiveOpen(u32 open);
void DnArchiveClose();
ExeArchiveFile* DnArchiveGet();
u32 DnArchiveIsOpen();
HArchive DnArchiveGetHandle();
// on: metadata changes collect and are written later; 0 writes them now.
void DnArchiveSetDeferredWrite(u32 on);
// Installs from the discs named by the installation's "CD" value. 1 when done
// or when there is none; 0 when the user cancelled.
u32 DnInstallFromDisc();

// Progress of a disc, 0..100 (never more); done must stay below total.
u32 DnDiscPercent(u64 copied, u64 toCopy, u64 discBytes, u64 done, u64 total);

// Tests: the archive's path (null: beside the program), the wait between
// attempts.
void DnArchiveSetPathForTest(const char16_t* path);
void DnArchiveSetRetryWaitForTest(u32 ms);
