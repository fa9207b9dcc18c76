#pragma once
// The data archive's metadata: header, master file table (MFT), directory and
// free space. Content is addressed by a file id (never 0) and a stream number
// (0..255); each holds one byte string stored with its length, a trailer length
// and a CRC-32. The module does no I/O of its own: every read and write goes
// through the callbacks of the archive-file layer, which calls every operation
// under its own lock: exclusively, except the look-ups (ExeArchiveFindStream,
// ExeArchiveGetStream, ExeArchiveReadStream), which change nothing here and may
// run side by side under the shared lock. Nothing here may change on a look-up.
//
// Metadata is never written over what the header currently names: streams, the
// directory and the MFT always go to new extents, and space falling out of use
// is reused only after a later commit has completed. A commit writes the
// directory and the MFT, flushes, rewrites the header's tail and flushes again.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"

struct ExeArchiveRec;

// The archive's I/O, supplied by the archive-file layer. Data handed to a write
// is valid only during the call (the layer copies it unless it owns it).
// An archive opened without write access has no commit flush, barrier or write
// callbacks.
struct ArchiveIoCallbacks {
    // Queues a flush whose completion comes back as ExeArchiveOnComplete (kind 0).
    void (*commitFlush)(void* user);
    // Queues the read of a stream's stored bytes into buffer.
    void (*streamRead)(void* user, void* buffer, u64 offset, u32 size);
    // Reads at once (short reads are zero-filled); used while opening and repairing.
    void (*syncRead)(void* user, void* buffer, u64 offset, u32 size);
    // Queues a request that only reports its completion (kind 2).
    void (*barrier)(void* user);
    // Queues a write: stream bytes, the directory, the MFT and the header tail.
    void (*write)(void* user, const void* data, u64 offset, u32 size);
    // Writes at once: the 32-byte header of a new archive, and the pieces of a
    // directory or MFT larger than one piece.
    void (*syncWrite)(void* user, const void* data, u64 offset, u32 size);
    // Optional: a buffer the layer owns, for the directory or MFT about to be
    // written; the next write of exactly that buffer takes it without a copy.
    void* (*writeBuffer)(void* user, u32 size) = nullptr;
    // Optional: an MFT entry left use (its file was deleted or relinked away); a
    // later write may take the same entry for another stream.
    void (*entryFreed)(void* user, u32 entry) = nullptr;
};

// Repair progress: (step, total) with 0 <= step <= total; (total, total) at the end.
using ArchiveProgressProc = void (*)(u32 step, u32 total);

// Kinds of ExeArchiveOnComplete.
constexpr u32 kArchiveCompleteFlush = 0;
constexpr u32 kArchiveCompleteBarrier = 2;

// One record of ExeArchiveList (24 bytes).
struct ArchiveListRecord {
    u64 offset;
    u32 size;  // stored size plus trailer length
    u8 stream;
    u8 flags;  // 0 here; the archive copy uses it
    u16 zero;
    u32 lowId;
    u32 highId;
};

// Loads (and repairs when needed) the archive in a file of fileSize bytes. With
// create, an empty file becomes a new archive and a repaired archive is committed
// at once. Null when nothing can be read: a file with bytes in it is never
// written over.
ExeArchiveRec* ExeArchiveOpen(bool create, const ArchiveIoCallbacks* io, void* user, u64 fileSize,
                              ArchiveProgressProc progress);
// Frees the record; -> the end of used space, to which the file may be cut.
u64 ExeArchiveClose(ExeArchiveRec* rec);

// MFT entry index of (id, stream), 0 when absent.
u32 ExeArchiveFindStream(ExeArchiveRec* rec, u32 id, u32 stream);
// 1 found / 0 (all outputs 0).
u32 ExeArchiveGetStream(ExeArchiveRec* rec, u32 id, u32 stream, u32* entry, u32* size,
                        u32* trailer);
// Starts the read of an entry's stored bytes; *crc receives the expected CRC-32.
void ExeArchiveReadStream(ExeArchiveRec* rec, u32 entry, void* buffer, u32* crc);
// Stores a stream in a new extent and queues its write; *entry receives its index.
void ExeArchiveWriteStream(ExeArchiveRec* rec, u32 id, u32 stream, const void* data, u32 size,
                           u32 trailer, u32* entry);
// 1 when the id existed. The file goes when its last id goes.
u32 ExeArchiveDeleteFile(ExeArchiveRec* rec, u32 id);
// newId names the file of existingId from now on. 0 when existingId is unknown.
u32 ExeArchiveLinkFile(ExeArchiveRec* rec, u32 newId, u32 existingId);
// The lowest and highest id sharing the id's file; 0 (both 0) when unknown.
u32 ExeArchiveGetIdRange(ExeArchiveRec* rec, u32 id, u32* lowest, u32* highest);
// Appends a record per stream of every file, files in directory bucket order.
void ExeArchiveList(ExeArchiveRec* rec, TArray<ArchiveListRecord>& out);
// Stores the flag; commits at once when dirty and idle, whatever the value.
void ExeArchiveSetAutoFlush(ExeArchiveRec* rec, bool on);
// The next open verifies every stream (header flag bit 1).
void ExeArchiveMarkVerify(ExeArchiveRec* rec);
// A flush (kind 0) or barrier (kind 2) of the archive file completed.
void ExeArchiveOnComplete(ExeArchiveRec* rec, u32 kind);
// True while a commit runs or changes wait for one.
bool ExeArchiveIsBusy(const ExeArchiveRec* rec);
// Every extent starts on a multiple of it and takes whole blocks.
u32 ExeArchiveGetBlockSize(const ExeArchiveRec* rec);
