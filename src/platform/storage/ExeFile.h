#pragma once
// The storage layer under the file API. Its core: one lock for the whole layer
// (a reader/writer lock, see below), the reference-counted data blocks in which
// whole files and streams are read and written, the in-flight limit that
// throttles I/O, the open-file table in which every open archive and disk file
// is kept by full path, and the routing of I/O completions to blocks and files.
// Beside it the disk files: whole files outside the archive, read at open and
// rewritten as a whole.

#include "base/rtl/Handle.h"
#include "base/rtl/Hash.h"
#include "platform/storage/ExeArchive.h"
#include "platform/io/ExeIo.h"

#include <atomic>
#include <mutex>

struct ExeIoFileNote;
struct ExeFileObject;

// Open flags of the storage layer.
constexpr u32 kExeFileRead = 1;
constexpr u32 kExeFileWrite = 2;
constexpr u32 kExeFileOrdered = 4;   // disk files: a growing file's new tail reaches the disk first
constexpr u32 kExeFileReadOnly = 8;  // passed to the disk back end

// Kinds of open-file table entries.
constexpr u32 kExeFileKindDisk = 0;
constexpr u32 kExeFileKindArchive = 1;

// Block I/O states.
constexpr u32 kExeFileBlockIdle = 0;
constexpr u32 kExeFileBlockReading = 1;
constexpr u32 kExeFileBlockWriting = 2;

// ---- The lock ----
// A reader/writer lock over the whole layer. Held exclusively it serialises
// everything, as a single lock would: every public operation takes it so, except
// the read path of archive streams (opening for reading, readiness, reading,
// freeing the data, closing), which takes it shared. A shared holder only reads
// an archive's metadata; what it changes (an archive's open streams, their
// reference counts and their blocks) it changes under the guard those belong to
// (ExeFileGuard), which exclusive holders need not take.
// Lock order: the storage lock -> one guard -> the wake-up mutexes of this layer
// and the I/O layer's locks. A thread may take the lock again at any level it
// holds (a shared request inside an exclusive hold counts as exclusive); a shared
// holder may not ask for the exclusive lock.
void ExeFileLock();
void ExeFileLockShared();
void ExeFileUnlock();  // either kind
bool ExeFileHoldsExclusive();

// A leaf lock beneath the storage lock (see above). A thread holds one at a time.
// Held for a few hundred nanoseconds at most: a waiter spins a little before it
// sleeps.
struct ExeFileGuard {
    std::mutex mutex;
};
void ExeFileGuardEnter(ExeFileGuard* guard);
void ExeFileGuardLeave();
// Asserts that the thread may change what guard covers.
void ExeFileAssertGuarded(const ExeFileGuard* guard);

// What a thread held when it left every level for a wait.
struct ExeFileHeld {
    u32 depth;
    bool shared;
    ExeFileGuard* guard;
};
// Leaves every level the thread holds, and its guard (for work that needs no
// shared state); -> what to take again.
ExeFileHeld ExeFileLeaveAll();
void ExeFileEnterAgain(const ExeFileHeld& held);

// ---- Data blocks ----
// One heap allocation: the block, then its data followed by zero bytes, so any
// block reads as a terminated UTF-16 string (also after an odd byte count).
struct ExeFileBlock final : CRefObject {
    u32 corrupt = 0;
    // Checked after a read; 0: not checked. Set before the read starts, it is
    // checked outside the lock (set later, under it).
    std::atomic<u32> expectedCrc{0};
    u32 trailer = 0;
    ExeIoFile* ioFile = nullptr;
    u32 key = 0;
    u32 lockers = 0;
    CRefObject* owner = nullptr;  // held while the block's I/O runs
    u32 length = 0;
    u32 state = kExeFileBlockIdle;
    // A deferred read (state reading, no request yet): performed by the first
    // thread that waits for it, or queued when someone asks whether it is done.
    u32 deferred = 0;
    u32 syncReading = 0;  // a caller's thread performs the read now
    u32 syncWaiters = 0;  // threads waiting for that read
    u64 readOffset = 0;
    CRefObject* deferOwner = nullptr;  // not held: whoever asks about the read holds it
    // What guards the block under the shared lock (set before it is handed out,
    // never changed then); null: the exclusive lock only.
    ExeFileGuard* guard = nullptr;

    u8* Data();
    static void operator delete(void* block);
};
constexpr u32 kExeFileBlockPad = 3;

// Created with one reference (the creator's).
ExeFileBlock* ExeFileBlockCreate(u32 length, u32 trailer);
ExeFileBlock* ExeFileBlockCreateCopy(const void* data, u32 length, u32 trailer);
// The bytes of source from offset to its end.
ExeFileBlock* ExeFileBlockCreateTail(ExeFileBlock* source, u32 offset);
// The length may only shrink; the trailer may not exceed it.
void ExeFileBlockSetLength(ExeFileBlock* block, u32 length, u32 trailer);
void ExeFileBlockStartRead(ExeFileBlock* block, CRefObject* owner, ExeIoFile* file, u64 offset, u32 length);
// A small read the caller will most likely wait for at once: it runs on the
// waiting thread, outside the lock, instead of making a round trip to a worker.
// Nothing is queued and nothing is held until then.
void ExeFileBlockDeferRead(ExeFileBlock* block, CRefObject* owner, ExeIoFile* file, u64 offset, u32 length);
// 1 when the block is not being read; a deferred read is queued now.
u32 ExeFileBlockIsReady(ExeFileBlock* block);
// Waits (outside the lock) while a caller's thread reads the block, so that a
// write queued next cannot run under that read.
void ExeFileBlockAwaitReader(ExeFileBlock* block);
// Reads up to this size are deferred.
constexpr u32 kExeFileDeferLimit = 256 * 1024;
// target, when given, also hears of the completion (OnComplete).
void ExeFileBlockStartWrite(ExeFileBlock* block, CRefObject* owner, ExeIoFile* file, u64 offset, u32 length,
                            ExeFileObject* target);
// Waits (outside the lock) while a read runs. -> the data.
u8* ExeFileBlockLock(ExeFileBlock* block, u32* length, u32* trailer, u32* corrupt);
void ExeFileBlockUnlock(ExeFileBlock* block);
void ExeFileBlockMarkCorrupt(ExeFileBlock* block);
// The block behind a data pointer handed out by a lock.
ExeFileBlock* ExeFileBlockFromData(const void* data);

// Releases a block handed out by a read (it was locked for the caller).
void ExeFileFreeData(const void* data);

// ---- In-flight limit ----
// Without one a bulk writer queues without end, so there is one from the start.
// 4 MiB: at a million small streams, 64 MiB of them in flight cost some
// 350 MB of request records, 4 MiB stays far below, and a large writer still
// encodes its next stream while the last one goes to the disk.
constexpr u32 kExeFileDefaultInFlightLimit = 4u << 20;
void ExeFileSetInFlightLimit(u32 bytes);  // 0: none
u32 ExeFileGetInFlightLimit();
u32 ExeFileGetInFlight();
// Waits while the bytes of running I/O reach a nonzero limit.
void ExeFileWaitInFlight();

// ---- Open files ----
struct ExeFileOpenInfo {
    ExeIoFile* file;
    u64 size;
    u32 error;  // 0: opened for reading and writing; else why it is read-only
};

// An entry of the open-file table, named by its full path.
struct ExeFileObject : CRefObject {
    ExeFileObject(const char16_t* path, u32 kind, const ExeFileOpenInfo& info);
    ~ExeFileObject() override;
    // A flush (0), barrier (2), read (1) or write (3) naming this object completed.
    virtual void OnComplete(u32 kind);

    char16_t* name;
    // Apart from the reference count, which readers under the shared lock
    // change: the fields they only read stay in their caches.
    alignas(64) ExeIoFile* file;
    u32 openError;
    u32 pending = 0;
    u32 kind;
    THashNode node;
};

// Looks the path up. Found: the object gains a reference and is returned, or,
// when it is of the other kind (error 5) or read-only while writing is asked
// (its open error), null with *found set. Not found: the file is opened through
// the I/O layer and *info receives it (null and *error on failure); the caller
// then constructs the object.
ExeFileObject* ExeFileTableOpen(const char16_t* path, u32 flags, u32 kind, bool* found, u32* error,
                                ExeFileOpenInfo* info);
ExeFileObject* ExeFileTableFind(const char16_t* path);
void ExeFileAddPending(ExeFileObject* object);
void ExeFileEndPending(ExeFileObject* object);
// The notification procedure of every file the layer opens.
void ExeFileOnIoComplete(ExeIoFile* file, u32 op, ExeIoFileNote* note, uintptr_t* user);

// ---- Disk files ----
struct ExeDiskFile;

// flags: kExeFileRead, kExeFileWrite (created when missing), kExeFileReadOnly.
ExeDiskFile* ExeFileOpenDisk(const char16_t* fullPath, u32 flags, u32* error);
void ExeFileReleaseDisk(ExeDiskFile* file);
u32 ExeFileIsDiskReady(ExeDiskFile* file);
// The whole file (waits for its read); free with ExeFileFreeData.
const u8* ExeFileReadDisk(ExeDiskFile* file, u32* size);
// Replaces the whole content. ordered: a growing file's new tail is written and
// flushed before its head is rewritten; a shrinking one is cut after the write.
void ExeFileWriteDisk(ExeDiskFile* file, const void* data, u32 size, bool ordered);
// 0 with error 5 while the path is open here, 4 when the system refuses.
u32 ExeFileDeleteDisk(const char16_t* fullPath, u32* error);
// Whole-file data as UTF-16 with a byte-order mark (see the disk-file notes).
const char16_t* ExeFileToUtf16(const void* data, u32 bytes, u32* outBytes);

// ---- Archive files ----
// An opened data archive and its streams (file id, stream 0..255). A stream is
// read and written as a whole; it is stored compressed with a trailer unless
// the caller asks for raw storage or compression gains nothing.
struct ExeArchiveFile;

// Stream write flag: store the bytes as given.
constexpr u32 kExeFileStoreRaw = 1;

// flags: kExeFileWrite (a file that is no archive becomes a new one),
// kExeFileReadOnly. An archive already open is shared. Errors: 5 the path is
// open as a disk file, 6 no usable archive; else the disk back end's.
ExeArchiveFile* ExeFileOpenArchive(const char16_t* fullPath, u32 flags, u32* error,
                                   ArchiveProgressProc progress);
void ExeFileAddRefArchive(ExeArchiveFile* archive);
void ExeFileReleaseArchive(ExeArchiveFile* archive);
bool ExeFileIsArchiveWritable(ExeArchiveFile* archive);
bool ExeFileStreamExists(ExeArchiveFile* archive, u32 id, u32 stream);
// flags: kExeFileRead starts the read of the whole stream (0 when it does not
// exist); kExeFileWrite alone opens nothing (the write does). *opened must be 0
// on entry and is 1 when the caller holds the stream open.
u32 ExeFileOpenStream(ExeArchiveFile* archive, u32 id, u32 stream, u32 flags, u32* opened);
// 1 when the open stream's read has finished.
u32 ExeFileIsStreamReady(ExeArchiveFile* archive, u32 id, u32 stream);
// Whether the stream an opener holds was deleted (or replaced) since it was
// opened: the id no longer leads to an open stream. Never asserts.
bool ExeFileIsStreamGone(ExeArchiveFile* archive, u32 id, u32 stream);
// The decoded stream (waits for its read); size 0 when it is corrupt. Free with
// ExeFileFreeData.
const u8* ExeFileReadStream(ExeArchiveFile* archive, u32 id, u32 stream, u32* size);
// flags: kExeFileStoreRaw. Sets *opened when the caller did not hold the stream yet.
void ExeFileWriteStream(ExeArchiveFile* archive, u32 id, u32 stream, const void* data, u32 size, u32 flags,
                        u32* opened);
void ExeFileCloseStream(ExeArchiveFile* archive, u32 id, u32 stream, u32* opened);
// Writes a stream whose coded form (the plain mode, without a reference) the
// caller already holds and has checked against data, so that it is not coded
// again; written as ExeFileWriteStream would when the coded form leaves no room
// for the trailer.
void ExeFileWritePacked(ExeArchiveFile* archive, u32 id, u32 stream, const void* data, u32 size, const void* packed,
                        u32 packedLength, u32* opened);
// Writes a stream's stored form (encoded bytes ending in a trailer of that
// length) unchanged; the archive computes its CRC-32.
void ExeFileWriteStored(ExeArchiveFile* archive, u32 id, u32 stream, const void* data, u32 length, u32 trailer,
                        u32* opened);
u32 ExeFileDeleteId(ExeArchiveFile* archive, u32 id);
u32 ExeFileLinkId(ExeArchiveFile* archive, u32 newId, u32 existingId);
u32 ExeFileGetIdRange(ExeArchiveFile* archive, u32 id, u32* lowest, u32* highest);
void ExeFileSetAutoFlush(ExeArchiveFile* archive, bool on);
void ExeFileListArchive(ExeArchiveFile* archive, TArray<ArchiveListRecord>& out);
// The bucket count of the archive's open-stream table (for tests).
u32 ExeFileGetStreamBuckets(ExeArchiveFile* archive);

// ---- Archive copy ----
// Copies one stream as stored (no decoding). 1 when written; 0 when the source
// has no such stream or it failed its check. An empty stream is copied.
u32 ExeFileCopyStream(ExeArchiveFile* source, ExeArchiveFile* dest, u32 sourceId, u32 destId, u32 stream);

// Record flags of a copy list.
constexpr u8 kExeFileCopyStream = 1;
constexpr u8 kExeFileCopyCommit = 2;
// The id a file is copied under before it is switched into place.
constexpr u32 kExeFileStagingBit = 0x80000000u;
// In-flight limit while copying.
constexpr u32 kExeFileCopyInFlightLimit = 64u << 20;

// (user, bytes copied so far, total bytes to copy) -> 0 cancels.
using ExeFileCopyProgressProc = u32 (*)(void* user, u64 copied, u64 total);

// Plans the copy: sorts source (by lowest id, then stream) and dest the same
// way, and sets the flags of source's records. A file is copied whole when any
// of its streams is missing from dest, and left alone when dest holds a newer
// version (a higher highest id). -> the bytes to copy.
u64 ExeFileCopyPlan(TArray<ArchiveListRecord>& source, TArray<ArchiveListRecord>& dest);

// Fills dest with every stream of source it lacks, in source's on-disk order;
// each file is copied under its staging id and linked into place after its
// last stream. source is a list of the source archive (ExeFileListArchive); it
// is re-sorted and its flags are overwritten. progress is called after each
// stream. Metadata is committed once at the end, also after a cancel.
void ExeFileCopyArchive(ExeArchiveFile* source, ExeArchiveFile* dest, TArray<ArchiveListRecord>& sourceList,
                        ExeFileCopyProgressProc progress, void* user, u32* cancelled);
