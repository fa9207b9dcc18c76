#pragma once
// The archive store's work on the data archive. A fetched version B of file F
// lives under id B (stream 0), F refers to it, and the previous version of F
// is kept under F | 0x80000000 as the dictionary of the next download.
// Downloads not yet finished wait in B's staging stream.

#include "base/rtl/Types.h"
#include "net/FcStaging.h"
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
