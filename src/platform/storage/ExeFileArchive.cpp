#include "base/compress/CmpApi.h"
#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Mem.h"
#include "base/rtl/OsStr.h"
#include "base/rtl/Str.h"
#include "platform/crash/EdError.h"
#include "platform/storage/ExeFile.h"
#include "platform/io/W9xFile.h"

#include <cstdio>
#include <string>

struct ExeFileStream;

// The references a stream's openers hold, by the (id, stream) they opened it
// under: a close names only that, and after a delete or a relink the name may
// no longer lead to the stream's entry, nor the stream's own name to the
// caller's. A reference of the stream's own I/O is never one of these.
struct ExeFileOpenName {
    THashNode node;
    ExeFileStream* stream;
    u32 id;
    u8 streamNo;
    u32 count = 0;

    static u32 Hash(u32 fileId, u32 streamNo) { return fileId * 0x9E3779B1u ^ streamNo; }
};

// A share of an archive's open streams, with the guard under which shared
// holders of the storage lock change them, their openers, reference counts and
// blocks. A stream belongs to the shard of the MFT entry it first names, for
// its whole life; readers of different parts of the archive meet no common
// guard.
struct alignas(64) StreamShard {  // readers on other shards write none of its lines
    ExeFileGuard guard;
    THash<ExeFileStream> streams;    // by MFT entry
    THash<ExeFileOpenName> openers;  // names with openers, by name

    StreamShard();
};

struct GatherBatch;

struct ExeArchiveFile final : ExeFileObject {
    static constexpr u32 kShards = 64;

    ExeFileBlock* metadata = nullptr;  // handed out for the next directory or MFT write
    // Small stream writes whose extents follow one another, gathered into one
    // write (exclusive lock): the bytes from gatherStart, the gaps between
    // extents (the unused end of an extent's last block) zeroed, and the streams
    // held until the write is done, so that their bytes are read from memory
    // meanwhile as with any write under way.
    ExeFileBlock* gather = nullptr;
    u64 gatherStart = 0;
    u32 gatherUsed = 0;
    GatherBatch* gatherBatch = nullptr;
    ExeArchiveRec* rec = nullptr;
    bool writable;
    bool written = false;
    StreamShard shards[kShards];

    ExeArchiveFile(const char16_t* path, const ExeFileOpenInfo& info, bool write);
    ~ExeArchiveFile() override;
    void OnComplete(u32 kind) override;
    // Runs of 64 entries share a shard: the streams of one file, or of files
    // written together, lie in one run, so a thread reading them in order keeps
    // to one shard's lines while threads elsewhere in the archive keep to others
    // (entry by entry, threads reading in step would meet at every shard).
    static constexpr u32 kRunBits = 6;
    StreamShard& ShardOf(u32 entry) { return shards[(entry >> kRunBits) % kShards]; }
    // An entry's key within its shard: the entry without the shard's bits.
    static u32 KeyOf(u32 entry) {
        return (entry & ((1u << kRunBits) - 1)) | ((entry >> kRunBits) / kShards << kRunBits);
    }
};

struct ExeFileStream final : CRefObject {
    u32 hasEntry = 0;
    u32 entry = 0;
    ExeArchiveFile* archive;
    // False once a close gave the stream's archive reference back together with
    // its own (in one step that cannot be the archive's last).
    bool holdsArchive = true;
    u32 id;
    u8 stream;
    StreamShard* shard = nullptr;  // set with the first entry
    ExeFileBlock* block = nullptr;
    THashNode node;
    ExeFileOpenName own;  // openers under the name that made the stream; others get a record of their own

    ExeFileStream(ExeArchiveFile* a, u32 fileId, u32 streamNo) : archive(a), id(fileId), stream(u8(streamNo)) {
        own.stream = this;
        own.id = fileId;
        own.streamNo = u8(streamNo);
        archive->AddRef();
    }
    ~ExeFileStream() override {
        KV_ASSERTM(own.count == 0, "ExeFileArchive: a stream goes while openers hold it");
        if (block) block->Release();
        if (hasEntry) HashRemove(shard->streams, this);
        if (holdsArchive) archive->Release();
    }
    void SetEntry(u32 index) {
        KV_ASSERTM(!shard, "ExeFileArchive: a stream takes its entry once");
        shard = &archive->ShardOf(index);
        hasEntry = 1;
        entry = index;
        HashInsert(shard->streams, this, ExeArchiveFile::KeyOf(index));
        if (block) block->guard = &shard->guard;
    }
    // The entry went to another stream or to none: this object no longer names
    // it (it lives on only for its close or its last write).
    void DropEntry() {
        HashRemove(shard->streams, this);
        hasEntry = 0;
        entry = 0;
    }
    // The new block (its creation reference passes to the stream) is guarded
    // with the stream.
    void SetBlock(ExeFileBlock* fresh) {
        if (block) block->Release();
        block = fresh;
        if (shard) fresh->guard = &shard->guard;
    }
    // One more opener under (fileId, streamNo); the caller adds the references.
    void AddOpener(u32 fileId, u32 streamNo) {
        ExeFileOpenName* name = nullptr;
        if (own.id == fileId && own.streamNo == streamNo) {
            name = &own;
        } else {
            name = HashFind(shard->openers, ExeFileOpenName::Hash(fileId, streamNo), [&](const ExeFileOpenName* n) {
                return n->stream == this && n->id == fileId && n->streamNo == streamNo;
            });
            if (!name) name = new ExeFileOpenName{{}, this, fileId, u8(streamNo)};
        }
        if (name->count++ == 0) HashInsert(shard->openers, name, ExeFileOpenName::Hash(fileId, streamNo));
    }
};

// One opener fewer; the caller drops the references.
void DropOpener(ExeFileOpenName* name) {
    KV_ASSERT(name->count > 0);
    if (--name->count) return;
    HashRemove(name->stream->shard->openers, name);
    if (name != &name->stream->own) delete name;
}

StreamShard::StreamShard()
    : streams(HashNodeOffset(&ExeFileStream::node), 8), openers(HashNodeOffset(&ExeFileOpenName::node), 8) {
    // One entry per open stream: a bulk reader or writer holds hundreds of thousands.
    streams.bucketLimit = HASH_BUCKET_GROW_ALWAYS;
    openers.bucketLimit = HASH_BUCKET_GROW_ALWAYS;
}

// The streams of one gathered write; the write holds it as its owner.
struct GatherBatch final : CRefObject {
    TArray<ExeFileStream*> streams;
    ~GatherBatch() override {
        for (ExeFileStream* s : streams) s->Release();
    }
};

namespace IExeFileArchive {

constexpr u16 kTrailerSizeTag = 0x8001;
constexpr u32 kTrailerSizeField = 8;
// Sizes above this are no stream we could have written.
constexpr u32 kMaxStreamSize = 0x7FFFFFFE;
// Stream writes up to this size are gathered, into writes up to kGatherBytes
// (small enough that the heap reuses their blocks instead of mapping new pages).
constexpr u32 kGatherLimit = 16384;
constexpr u32 kGatherBytes = 65536;

ExeArchiveFile* Of(void* user) {
    return static_cast<ExeArchiveFile*>(user);
}

// The stream this thread's call into the archive is about, so that the read
// and write callbacks know which block is meant, and the extent a read names.
// Per thread: shared holders call into one archive side by side.
struct CurrentCall {
    ExeFileStream* stream = nullptr;
    u64 readOffset = 0;
    u32 readSize = 0;
};
thread_local CurrentCall t_call;

void SetCurrent(ExeFileStream* s) {
    KV_ASSERTM(!t_call.stream, "ExeFileArchive: a current stream is already set");
    t_call.stream = s;
}

// Exclusive lock. Queues the gathered write; every other request on the file
// (a flush, a barrier, a metadata write, the close) queues this first, so the
// requests keep the order in which they were made.
void SubmitGather(ExeArchiveFile* a) {
    if (!a->gatherBatch) return;
    ExeFileBlockSetLength(a->gather, a->gatherUsed, 0);
    ExeFileBlockStartWrite(a->gather, a->gatherBatch, a->file, a->gatherStart, a->gatherUsed, nullptr);
    a->gather->Release();
    a->gather = nullptr;
    a->gatherBatch->Release();
    a->gatherBatch = nullptr;
}

// Exclusive lock. Adds a stream's write to the gathered one when its extent
// starts in the block after the last one's end, else queues that first.
void Gather(ExeArchiveFile* a, ExeFileStream* s, const void* data, u64 offset, u32 size) {
    if (a->gatherBatch) {
        const u64 block = ExeArchiveGetBlockSize(a->rec);
        const u64 end = a->gatherStart + a->gatherUsed;
        if (offset != (end + block - 1) / block * block || offset + size - a->gatherStart > kGatherBytes)
            SubmitGather(a);
    }
    if (!a->gatherBatch) {
        a->gatherBatch = new GatherBatch;
        a->gatherBatch->AddRef();
        a->gather = ExeFileBlockCreate(kGatherBytes, 0);
        a->gatherStart = offset;
        a->gatherUsed = 0;
    }
    const u32 at = u32(offset - a->gatherStart);
    MemZero(a->gather->Data() + a->gatherUsed, at - a->gatherUsed);
    MemCopy(a->gather->Data() + at, data, size);
    a->gatherUsed = at + size;
    s->AddRef();
    a->gatherBatch->streams.Add(s);
}

void CommitFlush(void* user) {
    ExeArchiveFile* a = Of(user);
    SubmitGather(a);
    ExeFileAddPending(a);
    ExeIoFileFlush(a->file, kExeIoNotify, kExeIoKeepSize, reinterpret_cast<uintptr_t>(static_cast<ExeFileObject*>(a)));
}

void Barrier(void* user) {
    ExeArchiveFile* a = Of(user);
    SubmitGather(a);
    ExeFileAddPending(a);
    ExeIoFileBarrier(a->file, kExeIoNotify, reinterpret_cast<uintptr_t>(static_cast<ExeFileObject*>(a)));
}

// The archive names the extent to read; the read starts once the expected CRC
// is known (StartStreamRead), so the check can run outside the lock.
void StreamRead(void*, void* buffer, u64 offset, u32 size) {
    ExeFileStream* s = t_call.stream;
    KV_ASSERTM(s && s->block && buffer == s->block->Data(),
               "ExeFileArchive: a stream read outside the current stream's block");
    t_call.readOffset = offset;
    t_call.readSize = size;
}

void StartStreamRead(ExeArchiveFile* a, ExeFileStream* s, u32 crc) {
    s->block->expectedCrc = crc;
    // A stream's extent is never written while it is named, so a small read may
    // wait for the thread that waits for it.
    if (t_call.readSize <= kExeFileDeferLimit)
        ExeFileBlockDeferRead(s->block, s, a->file, t_call.readOffset, t_call.readSize);
    else
        ExeFileBlockStartRead(s->block, s, a->file, t_call.readOffset, t_call.readSize);
}

void SyncRead(void* user, void* buffer, u64 offset, u32 size) {
    SubmitGather(Of(user));
    if (size) ExeIoFileRead(Of(user)->file, buffer, offset, size, kExeIoSync, 0);
}

void* WriteBuffer(void* user, u32 size) {
    ExeArchiveFile* a = Of(user);
    KV_ASSERTM(!a->metadata, "ExeFileArchive: a metadata buffer is already out");
    a->metadata = ExeFileBlockCreate(size, 0);
    return a->metadata->Data();
}

void Write(void* user, const void* data, u64 offset, u32 size) {
    ExeArchiveFile* a = Of(user);
    if (ExeFileStream* s = t_call.stream; s && s->block && data == s->block->Data() && size <= kGatherLimit) {
        Gather(a, s, data, offset, size);
        return;
    }
    SubmitGather(a);
    if (a->metadata && data == a->metadata->Data()) {
        ExeFileBlock* b = a->metadata;
        a->metadata = nullptr;
        ExeFileBlockStartWrite(b, a, a->file, offset, size, nullptr);
        b->Release();
        return;
    }
    if (ExeFileStream* s = t_call.stream; s && s->block && data == s->block->Data()) {
        ExeFileBlockStartWrite(s->block, s, a->file, offset, size, nullptr);
        return;
    }
    ExeFileBlock* b = ExeFileBlockCreateCopy(data, size, 0);
    ExeFileBlockStartWrite(b, a, a->file, offset, size, nullptr);
    b->Release();
}

void SyncWrite(void* user, const void* data, u64 offset, u32 size) {
    SubmitGather(Of(user));
    ExeIoFileWrite(Of(user)->file, data, offset, size, kExeIoSync, 0);
}

// Under the exclusive lock or the entry's shard guard.
ExeFileStream* FindByEntry(ExeArchiveFile* a, u32 entry) {
    if (!entry) return nullptr;
    StreamShard& shard = a->ShardOf(entry);
    ExeFileAssertGuarded(&shard.guard);
    return HashFind(shard.streams, ExeArchiveFile::KeyOf(entry),
                    [&](const ExeFileStream* s) { return s->entry == entry; });
}

// A stream object outlives its close while its write runs; once its entry is
// freed, a write that reuses the entry must not find it.
void EntryFreed(void* user, u32 entry) {
    if (ExeFileStream* s = FindByEntry(Of(user), entry)) s->DropEntry();
}

// Under the exclusive lock.
ExeFileStream* FindOpen(ExeArchiveFile* a, u32 id, u32 stream) {
    return FindByEntry(a, ExeArchiveFindStream(a->rec, id, stream));
}

// An opener record of (id, stream) in a shard, or null. Several streams may be
// held under one name (it was relinked meanwhile): the one at `entry`, where
// the name leads now, comes first.
ExeFileOpenName* FindOpener(StreamShard& shard, u32 id, u32 stream, u32 entry) {
    ExeFileAssertGuarded(&shard.guard);
    const u32 hash = ExeFileOpenName::Hash(id, stream);
    const TListRaw& bucket = *HashGetBucket(shard.openers, hash & shard.openers.mask);
    ExeFileOpenName* any = nullptr;
    for (void* e = IList::First(bucket); e; e = IList::Next(bucket, e)) {
        ExeFileOpenName* n = static_cast<ExeFileOpenName*>(e);
        if (n->id != id || n->streamNo != stream) continue;
        if (entry && n->stream->hasEntry && n->stream->entry == entry) return n;
        if (!any) any = n;
    }
    return any;
}

// Under the shared lock: looks (id, stream) up and enters the guard of its
// entry's shard (left with ExeFileGuardLeave) -> the open stream, or null (and
// no guard when (id, stream) has no entry).
// The open stream with its shard's guard entered; null (no guard held) when
// the stream is not open, as when another thread deleted it meanwhile.
ExeFileStream* FindOpenGuarded(ExeArchiveFile* a, u32 id, u32 stream) {
    u32 entry = ExeArchiveFindStream(a->rec, id, stream);
    if (!entry) return nullptr;
    ExeFileGuardEnter(&a->ShardOf(entry).guard);
    ExeFileStream* s = FindByEntry(a, entry);
    if (!s) ExeFileGuardLeave();
    return s;
}

// The uncompressed size a trailer names (0: none). false: the trailer is invalid.
bool ParseTrailer(const u8* p, u32 length, u32* size) {
    *size = 0;
    u32 at = 0;
    while (at < length) {
        if (length - at < 4) return false;
        u32 field = LeGet16(p + at);
        u32 tag = LeGet16(p + at + 2);
        if (field < 4 || field > length - at) return false;
        if (tag == kTrailerSizeTag) {
            if (field != kTrailerSizeField) return false;
            *size = LeGet32(p + at + 4);
        } else if (tag & 0x8000) {
            return false;
        }
        at += field;
    }
    return true;
}

// Replaces the stream's locked block by a new one (locked for the caller).
u8* SwapBlock(ExeFileStream* s, ExeFileBlock* old, ExeFileBlock* fresh, u32* length) {
    KV_ASSERT(s->block == old);
    s->SetBlock(fresh);  // the caller's lock still holds the old one
    u8* data = ExeFileBlockLock(fresh, length, nullptr, nullptr);
    ExeFileBlockUnlock(old);
    return data;
}

// A block that serves one caller alone (locked for it), guarded like the
// stream's own so that freeing it takes the same path.
u8* LockPrivate(ExeFileStream* s, ExeFileBlock* block, u32* length) {
    block->guard = s->shard ? &s->shard->guard : nullptr;
    u8* data = ExeFileBlockLock(block, length, nullptr, nullptr);
    block->Release();
    return data;
}

// Coded bytes of this length leave room for the size trailer.
bool PackedFits(u32 packed, u32 size) {
    return packed < size && size - packed >= kTrailerSizeField;
}

// Ends the block's first `packed` bytes with the size trailer.
void PutTrailer(ExeFileBlock* block, u32 packed, u32 size) {
    u8* t = block->Data() + packed;
    LePut16(t, u16(kTrailerSizeField));
    LePut16(t + 2, kTrailerSizeTag);
    LePut32(t + 4, size);
    ExeFileBlockSetLength(block, packed + kTrailerSizeField, kTrailerSizeField);
}

// The stored form of a stream: raw, or compressed with the size trailer when
// that leaves room for it.
ExeFileBlock* EncodeBlock(const void* data, u32 size, u32 flags) {
    ExeFileBlock* block;
    if ((flags & kExeFileStoreRaw) || size == 0) {
        block = ExeFileBlockCreateCopy(data, size, 0);
    } else {
        block = ExeFileBlockCreate(size, 0);
        u32 packed = CmpCompress(block->Data(), size, data, size, nullptr, 0, 0);
        if (PackedFits(packed, size))
            PutTrailer(block, packed, size);
        else if (packed < size)
            MemCopy(block->Data(), data, size);  // no room for the trailer: stored raw
    }
    return block;
}

// Moves a file that holds no readable archive to "<name>.bad" (".bad.1", ...
// when taken), so that a new archive never takes its place over its bytes.
bool SetAside(const char16_t* path) {
    char name[kOsMaxPath * 3];
    OsPathToNative(name, path, s32(sizeof name));
    for (u32 i = 0; i < 100; ++i) {
        char16_t bad[kOsMaxPath];
        StrCopyW(bad, path, kOsMaxPath);
        StrCatW(bad, u".bad", kOsMaxPath);
        if (i) {
            char16_t n[16];
            StrPrintfW(n, 16, u".%u", i);
            StrCatW(bad, n, kOsMaxPath);
        }
        if (OsMoveFile(path, bad)) {
            char badName[kOsMaxPath * 3];
            OsPathToNative(badName, bad, s32(sizeof badName));
            LogNoticeA(1, "the archive %s could not be read; it was moved to %s and a new one is made", name,
                       badName);
            return true;
        }
        if (OsGetLastError() != kOsErrAlreadyExists) break;
    }
    LogNoticeA(1, "the archive %s could not be read and could not be moved aside (error %u)", name,
               OsGetLastError());
    return false;
}

}  // namespace IExeFileArchive

using namespace IExeFileArchive;

ExeArchiveFile::ExeArchiveFile(const char16_t* path, const ExeFileOpenInfo& info, bool write)
    : ExeFileObject(path, kExeFileKindArchive, info), writable(write) {}

ExeArchiveFile::~ExeArchiveFile() {
    std::string lines;
    for (StreamShard& shard : shards) {
        for (ExeFileStream* s = HashFirst(shard.streams); s; s = HashNext(shard.streams, s)) {
            char line[48];
            std::snprintf(line, sizeof line, "File 0x%x:0x%x\r\n", s->id, unsigned(s->stream));
            lines += line;
        }
    }
    if (!lines.empty()) {
        EdLogSection("Open files", lines.c_str());
        KV_ASSERTM(false, "ExeFileArchive: archive closed with streams still open");
    }
    u64 end = rec ? ExeArchiveClose(rec) : 0;
    ExeIoFileClose(file, rec && written ? end : kExeIoKeepSize);
}

void ExeArchiveFile::OnComplete(u32 kind) {
    if (kind != kExeIoOpFlush && kind != kExeIoOpBarrier) return;
    ExeArchiveOnComplete(rec, kind);
    ExeFileEndPending(this);
}

ExeArchiveFile* ExeFileOpenArchive(const char16_t* fullPath, u32 flags, u32* error, ArchiveProgressProc progress) {
    KV_ASSERT(fullPath && fullPath[0] && error);
    ExeFileLock();
    bool found;
    ExeFileOpenInfo info;
    ExeFileObject* object =
        ExeFileTableOpen(fullPath, flags | kExeFileRead, kExeFileKindArchive, &found, error, &info);
    ExeArchiveFile* a = static_cast<ExeArchiveFile*>(object);
    if (!object && !found && info.file) {
        bool writable = flags & kExeFileWrite;
        a = new ExeArchiveFile(fullPath, info, writable);
        a->AddRef();
        ArchiveIoCallbacks io{nullptr, StreamRead, SyncRead, nullptr, nullptr, nullptr};
        if (writable) io = {CommitFlush, StreamRead, SyncRead, Barrier, Write, SyncWrite, WriteBuffer, EntryFreed};
        a->rec = ExeArchiveOpen(writable, &io, a, info.size, progress);
        if (!a->rec) {
            a->Release();
            a = nullptr;
            *error = 6;
            if (writable && info.size != 0 && SetAside(fullPath)) {
                ExeFileUnlock();
                return ExeFileOpenArchive(fullPath, flags, error, progress);
            }
        }
    }
    ExeFileUnlock();
    return a;
}

void ExeFileAddRefArchive(ExeArchiveFile* archive) {
    KV_ASSERT(archive);
    ExeFileLock();
    archive->AddRef();
    ExeFileUnlock();
}

void ExeFileReleaseArchive(ExeArchiveFile* archive) {
    KV_ASSERT(archive);
    ExeFileLock();
    // The gathered streams hold the archive: their write goes out now, so that
    // the last release closes it.
    SubmitGather(archive);
    archive->Release();
    ExeFileUnlock();
}

bool ExeFileIsArchiveWritable(ExeArchiveFile* archive) {
    KV_ASSERT(archive);
    return archive->writable;
}

bool ExeFileStreamExists(ExeArchiveFile* archive, u32 id, u32 stream) {
    KV_ASSERT(archive && id && stream < 256);
    ExeFileLockShared();
    bool found = ExeArchiveFindStream(archive->rec, id, stream) != 0;
    ExeFileUnlock();
    return found;
}

// The read path below runs under the shared lock: it reads the archive's
// metadata and changes only open streams, under their shard's guard.

u32 ExeFileOpenStream(ExeArchiveFile* archive, u32 id, u32 stream, u32 flags, u32* opened) {
    KV_ASSERT(archive && id && stream < 256 && opened);
    KV_ASSERTM(*opened == 0, "ExeFileArchive: stream already opened by this caller");
    if (!(flags & (kExeFileRead | kExeFileWrite))) return ExeFileStreamExists(archive, id, stream);
    if (!(flags & kExeFileRead)) return 1;
    ExeFileLockShared();
    ExeFileWaitInFlight();
    u32 entry, size, trailer;
    if (ExeArchiveGetStream(archive->rec, id, stream, &entry, &size, &trailer)) {
        ExeFileGuardEnter(&archive->ShardOf(entry).guard);
        ExeFileStream* s = FindByEntry(archive, entry);
        if (!s) {
            s = new ExeFileStream(archive, id, stream);
            s->SetEntry(entry);
            if (trailer > size) {
                // A damaged entry: the stream reads as corrupt, without a read.
                s->SetBlock(ExeFileBlockCreate(0, 0));
                ExeFileBlockMarkCorrupt(s->block);
            } else {
                s->SetBlock(ExeFileBlockCreate(size, trailer));
            }
            if (size && !s->block->corrupt) {
                SetCurrent(s);
                u32 crc;
                ExeArchiveReadStream(archive->rec, entry, s->block->Data(), &crc);
                StartStreamRead(archive, s, crc);
                t_call.stream = nullptr;
            }
        }
        s->AddOpener(id, stream);
        s->AddRef();
        archive->AddRef();
        *opened = 1;
        ExeFileGuardLeave();
    }
    ExeFileUnlock();
    return (flags & kExeFileWrite) ? 1 : *opened;
}

u32 ExeFileIsStreamReady(ExeArchiveFile* archive, u32 id, u32 stream) {
    KV_ASSERT(archive && id && stream < 256);
    ExeFileLockShared();
    ExeFileStream* s = FindOpenGuarded(archive, id, stream);
    if (!s) {
        // Another thread deleted it: never ready; the reader sees it gone.
        ExeFileUnlock();
        LogPrintA(2, "File 0x%x stream 0x%x deleted while open for reading", id, stream);
        return 0;
    }
    u32 ready = ExeFileBlockIsReady(s->block);
    ExeFileGuardLeave();
    ExeFileUnlock();
    return ready;
}

bool ExeFileIsStreamGone(ExeArchiveFile* archive, u32 id, u32 stream) {
    KV_ASSERT(archive && id && stream < 256);
    ExeFileLockShared();
    const u32 entry = ExeArchiveFindStream(archive->rec, id, stream);
    bool gone = true;
    if (entry) {
        ExeFileGuardEnter(&archive->ShardOf(entry).guard);
        gone = FindByEntry(archive, entry) == nullptr;
        ExeFileGuardLeave();
    }
    ExeFileUnlock();
    return gone;
}

const u8* ExeFileReadStream(ExeArchiveFile* archive, u32 id, u32 stream, u32* size) {
    KV_ASSERT(archive && id && stream < 256 && size);
    ExeFileLockShared();
    ExeFileStream* s = FindOpenGuarded(archive, id, stream);
    if (!s) {
        ExeFileUnlock();
        LogPrintA(2, "File 0x%x stream 0x%x deleted while open for reading; nothing read", id, stream);
        *size = 0;
        return nullptr;
    }
    KV_ASSERTM(s->block, "ExeFileArchive: stream read without being open");
    ExeFileBlock* block = s->block;
    u32 length, trailer, corrupt;
    u8* data = ExeFileBlockLock(block, &length, &trailer, &corrupt);
    while (s->block != block) {  // replaced while we waited
        ExeFileBlockUnlock(block);
        block = s->block;
        data = ExeFileBlockLock(block, &length, &trailer, &corrupt);
    }
    if (!corrupt && trailer) {
        u32 stored = length - trailer;
        u32 decoded = 0;
        if (!ParseTrailer(data + stored, trailer, &decoded)) {
            corrupt = 1;
        } else if (decoded == 0) {
            data = SwapBlock(s, block, ExeFileBlockCreateCopy(data, stored, 0), &length);
        } else if (decoded < stored || decoded > kMaxStreamSize) {
            corrupt = 1;
        } else {
            // Decoding needs nothing shared: it runs outside the lock, so readers
            // of other streams go on meanwhile. The encoded block stays locked and
            // unchanged.
            ExeFileBlock* out = ExeFileBlockCreate(decoded, 0);
            ExeFileHeld held = ExeFileLeaveAll();
            bool ok = CmpDecompress(out->Data(), decoded, data, stored, nullptr, 0);
            ExeFileEnterAgain(held);
            if (!ok) {
                out->Release();
                corrupt = 1;
            } else if (s->block == block) {
                data = SwapBlock(s, block, out, &length);
            } else {
                // Another reader decoded it first, or a write replaced it: this
                // copy serves this caller alone.
                data = LockPrivate(s, out, &length);
                ExeFileBlockUnlock(block);
            }
        }
    }
    bool verify = false;
    if (corrupt) {
        LogPrintA(2, "File 0x%x stream 0x%x is corrupt", id, stream);
        if (s->block != block || !block->corrupt) {
            // A new empty block: the old one's bytes may still be on their way to the disk.
            ExeFileBlock* empty = ExeFileBlockCreate(0, 0);
            ExeFileBlockMarkCorrupt(empty);
            if (s->block == block) {
                data = SwapBlock(s, block, empty, &length);
            } else {
                data = LockPrivate(s, empty, &length);
                ExeFileBlockUnlock(block);
            }
        }
        length = 0;
        verify = archive->writable;
    }
    *size = length;
    ExeFileGuardLeave();
    ExeFileUnlock();
    if (verify) {
        // Changes the archive: under the exclusive lock.
        ExeFileLock();
        ExeArchiveMarkVerify(archive->rec);
        ExeFileUnlock();
    }
    return data;
}

namespace IExeFileArchive {

// Stores a block in its stored form (the stream takes the creation reference).
void WriteBlock(ExeArchiveFile* archive, u32 id, u32 stream, ExeFileBlock* block, u32* opened) {
    ExeFileLock();
    ExeFileWaitInFlight();
    archive->written = true;
    ExeFileStream* s = FindOpen(archive, id, stream);
    if (!s) s = new ExeFileStream(archive, id, stream);
    const bool opening = *opened == 0;
    if (opening) {
        *opened = 1;
        s->AddRef();
        archive->AddRef();
    }
    KV_ASSERTM(s->RefCount() > 0, "ExeFileArchive: stream written without being open");
    s->SetBlock(block);
    SetCurrent(s);
    u32 entry;
    ExeArchiveWriteStream(archive->rec, id, stream, block->Data(), block->length, block->trailer, &entry);
    t_call.stream = nullptr;
    if (!s->hasEntry)
        s->SetEntry(entry);
    else
        KV_ASSERTM(s->entry == entry, "ExeFileArchive: stream moved to another entry");
    if (opening) s->AddOpener(id, stream);  // a new stream has its shard now
    ExeFileUnlock();
}

}  // namespace IExeFileArchive

void ExeFileWriteStream(ExeArchiveFile* archive, u32 id, u32 stream, const void* data, u32 size, u32 flags,
                        u32* opened) {
    KV_ASSERT(archive && id && stream < 256 && opened && (data || size == 0));
    KV_ASSERTM(archive->writable, "ExeFileArchive: write to an archive opened for reading");
    // Encoding needs only the caller's bytes: it runs before the lock is taken.
    WriteBlock(archive, id, stream, EncodeBlock(data, size, flags), opened);
}

void ExeFileWritePacked(ExeArchiveFile* archive, u32 id, u32 stream, const void* data, u32 size, const void* packed,
                        u32 packedLength, u32* opened) {
    KV_ASSERT(archive && id && stream < 256 && opened && (data || size == 0) && (packed || packedLength == 0));
    KV_ASSERTM(archive->writable, "ExeFileArchive: write to an archive opened for reading");
    if (!PackedFits(packedLength, size)) {
        WriteBlock(archive, id, stream, EncodeBlock(data, size, 0), opened);
        return;
    }
    ExeFileBlock* block = ExeFileBlockCreate(packedLength + kTrailerSizeField, 0);
    MemCopy(block->Data(), packed, packedLength);
    PutTrailer(block, packedLength, size);
    WriteBlock(archive, id, stream, block, opened);
}

void ExeFileWriteStored(ExeArchiveFile* archive, u32 id, u32 stream, const void* data, u32 length, u32 trailer,
                        u32* opened) {
    KV_ASSERT(archive && id && stream < 256 && opened && (data || length == 0) && trailer <= length);
    KV_ASSERTM(archive->writable, "ExeFileArchive: write to an archive opened for reading");
    WriteBlock(archive, id, stream, ExeFileBlockCreateCopy(data, length, trailer), opened);
}

u32 ExeFileCopyStream(ExeArchiveFile* source, ExeArchiveFile* dest, u32 sourceId, u32 destId, u32 stream) {
    KV_ASSERT(source && dest && sourceId && destId && stream < 256);
    u32 copied = 0;
    ExeFileLock();
    u32 opened = 0;
    // Opening waits for the in-flight limit.
    if (ExeFileOpenStream(source, sourceId, stream, kExeFileRead, &opened)) {
        ExeFileStream* s = FindOpen(source, sourceId, stream);
        ExeFileBlock* block = s->block;
        u32 length, trailer, corrupt;
        u8* data = ExeFileBlockLock(block, &length, &trailer, &corrupt);
        if (corrupt) {
            LogPrintA(2, "File 0x%x stream 0x%x is corrupt", sourceId, stream);
            if (source->writable) ExeArchiveMarkVerify(source->rec);
        } else {
            KV_ASSERTM(!FindOpen(dest, destId, stream), "ExeFileArchive: copy onto a stream that is open");
            u32 written = 0;
            ExeFileWriteStored(dest, destId, stream, data, length, trailer, &written);
            ExeFileCloseStream(dest, destId, stream, &written);
            copied = 1;
        }
        ExeFileBlockUnlock(block);
        ExeFileCloseStream(source, sourceId, stream, &opened);
    }
    ExeFileUnlock();
    return copied;
}

void ExeFileCloseStream(ExeArchiveFile* archive, u32 id, u32 stream, u32* opened) {
    KV_ASSERT(archive && id && stream < 256 && opened);
    if (!*opened) return;
    // Shared, when the name still leads to the shard of the stream the caller
    // holds and the references this close drops (the caller's, and the stream's
    // own when it goes) cannot be the archive's last: destroying the archive
    // needs the exclusive lock.
    bool closed = false;
    ExeFileLockShared();
    if (u32 entry = ExeArchiveFindStream(archive->rec, id, stream)) {
        StreamShard& shard = archive->ShardOf(entry);
        ExeFileGuardEnter(&shard.guard);
        if (ExeFileOpenName* name = FindOpener(shard, id, stream, entry)) {
            ExeFileStream* s = name->stream;
            const bool last = s->RefCount() == 1;  // changes only under this guard
            if (archive->ReleaseUnlessLast(last ? 2 : 1)) {
                if (last) s->holdsArchive = false;
                DropOpener(name);
                *opened = 0;
                s->Release();
                closed = true;
            }
        }
        ExeFileGuardLeave();
    }
    ExeFileUnlock();
    if (closed) return;
    // The id may have been deleted or relinked meanwhile: any shard may hold it.
    ExeFileLock();
    const u32 entry = ExeArchiveFindStream(archive->rec, id, stream);
    ExeFileOpenName* name = entry ? FindOpener(archive->ShardOf(entry), id, stream, entry) : nullptr;
    for (u32 i = 0; !name && i < ExeArchiveFile::kShards; ++i) name = FindOpener(archive->shards[i], id, stream, 0);
    KV_ASSERTM(name, "ExeFileArchive: closing a stream that is not open");
    ExeFileStream* s = name->stream;
    DropOpener(name);
    *opened = 0;
    s->Release();
    archive->Release();
    ExeFileUnlock();
}

u32 ExeFileDeleteId(ExeArchiveFile* archive, u32 id) {
    KV_ASSERT(archive && id);
    ExeFileLock();
    u32 ok = ExeArchiveDeleteFile(archive->rec, id);
    if (ok) archive->written = true;
    ExeFileUnlock();
    return ok;
}

u32 ExeFileLinkId(ExeArchiveFile* archive, u32 newId, u32 existingId) {
    KV_ASSERT(archive && newId && existingId);
    ExeFileLock();
    u32 ok = ExeArchiveLinkFile(archive->rec, newId, existingId);
    if (ok) archive->written = true;
    ExeFileUnlock();
    return ok;
}

u32 ExeFileGetIdRange(ExeArchiveFile* archive, u32 id, u32* lowest, u32* highest) {
    KV_ASSERT(archive && id && lowest && highest);
    ExeFileLock();
    u32 found = ExeArchiveGetIdRange(archive->rec, id, lowest, highest);
    ExeFileUnlock();
    return found;
}

void ExeFileSetAutoFlush(ExeArchiveFile* archive, bool on) {
    KV_ASSERT(archive);
    ExeFileLock();
    ExeArchiveSetAutoFlush(archive->rec, on);
    ExeFileUnlock();
}

u32 ExeFileGetStreamBuckets(ExeArchiveFile* archive) {
    KV_ASSERT(archive);
    ExeFileLock();
    u32 buckets = 0;
    for (StreamShard& shard : archive->shards) buckets += shard.streams.bucketCount;
    ExeFileUnlock();
    return buckets;
}

void ExeFileListArchive(ExeArchiveFile* archive, TArray<ArchiveListRecord>& out) {
    KV_ASSERT(archive);
    ExeFileLock();
    ExeArchiveList(archive->rec, out);
    ExeFileUnlock();
}
