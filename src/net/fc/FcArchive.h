#pragma once
// The archive store's work on the data archive. A fetched version B of file F
// lives under id B (stream 0), F refers to it, and the previous version of F
// is kept under F | 0x80000000 as the dictionary of the next download.
// Downloads not yet finished wait in B's staging stream.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"
#include "net/fc/FcStaging.h"
#include "platform/storage/ExeFile.h"

constexpr u32 kFcPreviousBit = 0x80000000u;

// Writes a download not yet finished to B's staging stream (raw).
void FcArchiveStage(ExeArchiveFile* archive, u32 baseId, const u8* data, u32 crc, u32 size, u32 transferSize);

constexpr u32 kFcRestoreNone = 0;       // no staging stream
constexpr u32 kFcRestoreOk = 1;         // *out and bytes filled
constexpr u32 kFcRestoreMalformed = 2;  // deleted with id B: fetch the file again
// Reads B's staging stream (waiting for the read). bytes receives the file's
// bytes (the transferred or the decompressed ones, as *out says).
u32 FcArchiveRestore(ExeArchiveFile* archive, u32 baseId, FcStaged* out, TArray<u8>& bytes);

// Deletes the four ids (B, F and both with the high bit) of every file the new
// dependency table no longer lists. -> 0, or the new table's FcDep error (then
// nothing is deleted: the new table is the corrupt file). An old table that
// does not parse has nothing to compare.
u32 FcArchiveDropVanished(ExeArchiveFile* archive, u32 oldSize, const u8* oldTable, u32 newSize,
                          const u8* newTable);

// The conversions of fetched models, maps and terrain textures belong to the
// layers above the network; the start-up registers them before the store
// starts. A kind without one is stored as it came.
struct FcArchiveConverters {
    // 1 on success; a conversion that cannot finish at once keeps its state
    // in *slot and is called again.
    u32 (*modelFetched)(u32 baseId, u32 size, const u8* data, void** slot) = nullptr;
    // Game thread only. 1 on success.
    u32 (*mapFetched)(u32 baseId, u32 size, const u8* data) = nullptr;
    // An empty out keeps the file as it came.
    void (*terrainTexture)(u32 size, const u8* data, TArray<u8>& out) = nullptr;
};
void FcArchiveSetConverters(const FcArchiveConverters& converters);

// ---- The store of fetched files ----
// Each base id being fetched has a job: it waits for its data (or finds it in
// its staging stream), is verified (decompressed against the previous version
// when it came compressed, CRC-32 over the bytes and the base id), converted
// into the client's form and committed: written to id B, F made to refer to
// it. Jobs wait on two lists (the background list of the store timer and the
// game-thread list for map conversions), highest priority first, then in
// order of arrival. Jobs below the minimum priority wait in their staging
// streams. Stream reads are started and polled by later passes, never waited
// for.

constexpr u32 kFcListBackground = 0;
constexpr u32 kFcListGame = 1;

// Pass results.
constexpr u32 kFcPassWritten = 1;
constexpr u32 kFcPassMore = 2;

// -> 1 when B is stored for F. Otherwise a job exists afterwards: *dictBaseId
// is the older version to name in the request (0: none) and *held is 1 when
// the store already has the file's bytes. A higher priority than the job's
// raises it and every job of the files it depends on.
u32 FcArchiveQuery(u32 priority, u32 baseId, u32 fileId, u32* dictBaseId, u32* held);
void FcArchiveStart(ExeArchiveFile* archive);
// Needs the game thread forgotten (FcArchiveGameQuit). Drains both lists:
// each job is staged, a conversion under way is finished first.
void FcArchiveStop();
void FcArchiveSetPolicy(u32 minPriority, u32 busy);
void FcArchiveDemoteAll();
// The store owns data (delete[]).
void FcArchiveReceive(u32 baseId, u32 dictBaseId, u32 crc, u32 size, u32 transferSize, u8* data);
// One pass over a list -> kFcPassWritten | kFcPassMore bits. A pass while
// another runs reports kFcPassMore only.
u32 FcArchiveRunList(u32 list, u32 drain);
// The calling thread becomes the game thread: maps are converted there.
void FcArchiveGameStart();
// At the game context's quit: forgets the game thread and drains its list.
void FcArchiveGameQuit();
// On the game thread: one pass of its list unless a pass is running -> result.
u32 FcArchiveRunGame();
// Clean-up after the dependency table loaded: files whose table entry names
// another version than the one stored become previous versions.
void FcArchiveCleanup();
u32 FcArchiveJobCount();
// Tests: no store timer is created; the test runs the passes.
void FcArchiveSetManualForTest(u32 manual);
// Tests: called by the hand-over of an arrived file with the store lock held.
void FcArchiveSetReceiveHooksForTest(void (*hook)(u32 baseId));
// Tests: called when a pass has taken a job, without the store lock.
void FcArchiveSetPassHooksForTest(void (*hook)(u32 baseId));
