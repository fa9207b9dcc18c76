#pragma once
// The equipment preview (wizard child 4, states 3 to 5): sends the pregame
// scene the character's appearance and the starting items the server made
// for the preview, but puts an item on only once every file it needs is on
// disk; until then it asks the downloader for them and the download
// indicator (CrDownload) shows the position waiting. Creation parameter: the
// CrContext. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

enum : u32 {
    kCrDollDownload = 0,
};
constexpr u32 kCrEquipPositions = 9;

u32 CrAppearanceDollProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// Whether every file of an item is on disk (asking the downloader for each
// file once); no while a created character waits to be used.
u32 CrAppearanceDollFilesReady(u32 item);
// The positions waiting for files (bit mask), for tests.
u32 CrAppearanceDollWaiting(u32 frame);
// Tests only: forget which files were seen ready (the program never does;
// the table only grows while it runs).
void CrAppearanceDollResetFilesForTest();
