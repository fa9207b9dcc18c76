#pragma once
// The game's door to content: the data archive opened at start-up, the file
// cache started behind the splash, and from then on requests for file ids from
// every part of the game, batched per frame, tracked for the loading screens,
// with callbacks when everything asked for has arrived.

#include "base/rtl/Types.h"
#include "net/dn/DnSplash.h"
#include "net/dn/DnTrack.h"

#include "net/dn/DiagLib.h"

// ---- Downloader ----
// Answers of DnChooseInstallAction.
constexpr u32 kDnUseInstalled = 0;
constexpr u32 kDnRunThisCopy = 1;
constexpr u32 kDnUninstall = 2;
constexpr u32 kDnCancel = 3;

// DnRequestFiles flags.
constexpr u32 kDnTrackB = 1;
constexpr u32 kDnReleaseHold = 2;
constexpr u32 kDnNoDependencies = 4;
constexpr u32 kDnPriority0 = 8;
constexpr u32 kDnPriority2 = 0x10;
constexpr u32 kDnAllFiles = 0x20;
constexpr u32 kDnTrackA = 0x10000;

using DnCallback = void (*)();

void DnSetEnabled(u32 enabled);
u32 DnIsEnabled();
// Main thread, before any event context: the pending update, the single
// instance, the archive. 1 go on, 0 stop the process.
u32 DnStartup();
// After a DnStartup that stopped: whether another copy of the program holds
// the single-instance lock.
u32 DnStartupFoundOtherCopy();
// Game thread: starts the file cache and runs the start-up loop. 1 go on.
u32 DnInitData(u32 installMode, u32 downloadAllThenStop, u32 installFromDisc, u32 patchArgument,
               u32 hostParameter);
void DnRequestFiles(u32 count, const u32* ids, u32 flags);
// Per frame: sends the batch and runs the store's game-thread step; 1 when a file was written.
u32 DnFlush();
void DnSetMode(u32 mode);
// The file cache's transfer setting of a download mode (0..4).
u32 DnModePolicy(u32 mode);
void DnCancelAll();
void DnRequestStartupSet(u32 priorityTracked);
void DnOnComplete(DnCallback callback, u32 allComplete);
void DnRemoveOnComplete(DnCallback callback);
// 1 when the current mode's cache policy has bit 1 set (modes 1, 2 and 4).
u32 DnTestFlag2();
// The bytes received since tracking began.
u32 DnPoll();
// The full progress read.
void DnPollProgress(DnProgress* out);
// The download indicator's view: the bytes received since its last reset and
// whether entries are still outstanding. Both null: takes a new baseline.
void DnGetTrackStatus(u32* bytes, u32* pending);
void DnCloseSplash();
void DnShutdown();
