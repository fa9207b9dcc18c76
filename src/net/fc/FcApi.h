#pragma once
// The file cache: callers ask for content files by file id; the cache expands
// each request with what the files depend on, asks the store which are
// missing, requests those from the current file server in batches, hands what
// arrives to the store and tells the requester when the whole request is
// satisfied. Requests are grouped by priority and can be cancelled.

#include "base/rtl/Types.h"
#include "platform/storage/ExeFile.h"

constexpr u32 kFcRootFileId = 0x1006;

// FcRequest flags.
constexpr u32 kFcPriorityMask = 3;
constexpr u32 kFcPostCompletion = 0x10;
constexpr u32 kFcWithoutDependencies = 0x20;
constexpr u32 kFcAllFiles = 0x40;

// Status values.
constexpr u32 kFcLookingUp = 0;
constexpr u32 kFcNoServer = 1;
constexpr u32 kFcConnected = 2;
constexpr u32 kFcComplete = 3;
constexpr u32 kFcNotFound = 4;

struct FcStats {
    u32 received;       // of the file now arriving
    u32 size;           // of that file
    u32 done;
    u32 doneLocal;      // without a transfer
    u32 destroyed;
    u32 created;
    u32 totalReceived;  // since start-up
    u32 waiting;        // unexpanded requests or no root id yet
};

void FcInit(ExeArchiveFile* archive, u32 hostParameter);
void FcShutdown();
u32 FcRequest(const u32* ids, u32 count, u32 flags);
u32 FcRequestRoot();
u32 FcGetRootId(u32* baseId);
u32 FcGetStatus(u32 key);
u32 FcGetStats(FcStats* stats);
void FcCancel(u32 key);
// Bits 0-1 the lowest priority stored at once, bit 30 busy, bit 31 interactive.
void FcSetPolicy(u32 policy);
u32 FcProcessGameThread();
u32 FcGetClientPort();
// Tests: whether another thread could take the cache lock at this moment.
bool FcCacheLockIsFreeForTest();

// From the store.
void FcReRequest(u32 baseId, u32 fileId);
void FcAfterStore(u32 written);
void FcTableParsed();
