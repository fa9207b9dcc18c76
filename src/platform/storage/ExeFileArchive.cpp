#include "base/compress/CmpApi.h"
#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Mem.h"
#include "platform/crash/EdError.h"
#include "platform/storage/ExeFile.h"
#include "platform/io/W9xFile.h"

#include <cstdio>
#include <string>

struct ExeFileStream;

struct ExeArchiveFile final : ExeFileObject {
    ExeFileStream* current = nullptr;  // set only during a call into the archive
    ExeFileBlock* metadata = nullptr;  // handed out for the next directory or MFT write
    u64 readOffset = 0;                // the extent the archive asked to read
    u32 readSize = 0;
    ExeArchiveRec* rec = nullptr;
    bool writable;
    bool written = false;
    THash<ExeFileStream> streams;  // by MFT entry
    THash<ExeFileStream> byName;   // by the (id, stream) that made it, for closes after a relink

    ExeArchiveFile(const char16_t* path, const ExeFileOpenInfo& info, bool write);
    ~ExeArchiveFile() override;
    void OnComplete(u32 kind) override;
};

struct ExeFileStream final : CRefObject {
    u32 hasEntry = 0;
    u32 entry = 0;
    ExeArchiveFile* archive;
    u32 id;
    u8 stream;
    ExeFileBlock* block = nullptr;
    THashNode node;
    THashNode nameNode;

    static u32 NameHash(u32 fileId, u32 streamNo) { return fileId * 0x9E3779B1u ^ streamNo; }

    ExeFileStream(ExeArchiveFile* a, u32 fileId, u32 streamNo) : archive(a), id(fileId), stream(u8(streamNo)) {
        archive->AddRef();
        HashInsert(archive->byName, this, NameHash(id, stream));
    }
    ~ExeFileStream() override {
        if (block) block->Release();
        if (hasEntry) HashRemove(archive->streams, this);
        HashRemove(archive->byName, this);
        archive->Release();
    }
    void SetEntry(u32 index) {
        hasEntry = 1;
        entry = index;
        HashInsert(archive->streams, this, index);
    }
    // The entry went to another stream or to none: this object no longer names
    // it (it lives on only for its close or its last write).
    void DropEntry() {
        HashRemove(archive->streams, this);
        hasEntry = 0;
        entry = 0;
    }
};

namespace IExeFileArchive {

constexpr u16 kTrailerSizeTag = 0x8001;
constexpr u32 kTrailerSizeField = 8;
// Sizes above this are no stream we could have written.
constexpr u32 kMaxStreamSize = 0x7FFFFFFE;

ExeArchiveFile* Of(void* user) {
    return static_cast<ExeArchiveFile*>(user);
}

void CommitFlush(void* user) {
    ExeArchiveFile* a = Of(user);
    ExeFileAddPending(a);
    ExeIoFileFlush(a->file, kExeIoNotify, kExeIoKeepSize, reinterpret_cast<uintptr_t>(static_cast<ExeFileObject*>(a)));
}

void Barrier(void* user) {
    ExeArchiveFile* a = Of(user);
    ExeFileAddPending(a);
    ExeIoFileBarrier(a->file, kExeIoNotify, reinterpret_cast<uintptr_t>(static_cast<ExeFileObject*>(a)));
}

// The archive names the extent to read; the read starts once the expected CRC
// is known (StartStreamRead), so the check can run outside the lock.
void StreamRead(void* user, void* buffer, u64 offset, u32 size) {
    ExeArchiveFile* a = Of(user);
    KV_ASSERTM(a->current && a->current->block && buffer == a->current->block->Data(),
               "ExeFileArchive: a stream read outside the current stream's block");
    a->readOffset = offset;
    a->readSize = size;
}

void StartStreamRead(ExeArchiveFile* a, ExeFileStream* s, u32 crc) {
    s->block->expectedCrc = crc;
    // A stream's extent is never written while it is named, so a small read may
    // wait for the thread that waits for it.
    if (a->readSize <= kExeFileDeferLimit)
        ExeFileBlockDeferRead(s->block, s, a->file, a->readOffset, a->readSize);
    else
        ExeFileBlockStartRead(s->block, s, a->file, a->readOffset, a->readSize);
}

void SyncRead(void* user, void* buffer, u64 offset, u32 size) {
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
    if (a->metadata && data == a->metadata->Data()) {
        ExeFileBlock* b = a->metadata;
        a->metadata = nullptr;
        ExeFileBlockStartWrite(b, a, a->file, offset, size, nullptr);
        b->Release();
        return;
    }
    if (a->current && a->current->block && data == a->current->block->Data()) {
        ExeFileBlockStartWrite(a->current->block, a->current, a->file, offset, size, nullptr);
        return;
    }
    ExeFileBlock* b = ExeFileBlockCreateCopy(data, size, 0);
    ExeFileBlockStartWrite(b, a, a->file, offset, size, nullptr);
    b->Release();
}

void SyncWrite(void* user, const void* data, u64 offset, u32 size) {
    ExeIoFileWrite(Of(user)->file, data, offset, size, kExeIoSync, 0);
}

ExeFileStream* FindByEntry(ExeArchiveFile* a, u32 entry) {
    if (!entry) return nullptr;
    return HashFind(a->streams, entry, [&](const ExeFileStream* s) { return s->entry == entry; });
}

// A stream object outlives its close while its write runs; once its entry is
// freed, a write that reuses the entry must not find it.
void EntryFreed(void* user, u32 entry) {
    if (ExeFileStream* s = FindByEntry(Of(user), entry)) s->DropEntry();
}

ExeFileStream* FindOpen(ExeArchiveFile* a, u32 id, u32 stream) {
    return FindByEntry(a, ExeArchiveFindStream(a->rec, id, stream));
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
    s->block = fresh;  // the creation reference passes to the stream
    u8* data = ExeFileBlockLock(fresh, length, nullptr, nullptr);
    ExeFileBlockUnlock(old);
    old->Release();
    return data;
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
        if (packed < size && size - packed >= kTrailerSizeField) {
            u8* t = block->Data() + packed;
            LePut16(t, u16(kTrailerSizeField));
            LePut16(t + 2, kTrailerSizeTag);
            LePut32(t + 4, size);
            ExeFileBlockSetLength(block, packed + kTrailerSizeField, kTrailerSizeField);
        } else if (packed < size) {
            MemCopy(block->Data(), data, size);  // no room for the trailer: stored raw
        }
    }
    return block;
}

}  // namespace IExeFileArchive

using namespace IExeFileArchive;

ExeArchiveFile::ExeArchiveFile(const char16_t* path, const ExeFileOpenInfo& info, bool write)
    : ExeFileObject(path, kExeFileKindArchive, info), writable(write),
      streams(HashNodeOffset(&ExeFileStream::node), 8), byName(HashNodeOffset(&ExeFileStream::nameNode), 8) {
    // One entry per open stream: a bulk reader or writer holds hundreds of thousands.
    streams.bucketLimit = HASH_BUCKET_GROW_ALWAYS;
    byName.bucketLimit = HASH_BUCKET_GROW_ALWAYS;
}

ExeArchiveFile::~ExeArchiveFile() {
    if (HashFirst(streams)) {
        std::string lines;
        for (ExeFileStream* s = HashFirst(streams); s; s = HashNext(streams, s)) {
            char line[48];
            std::snprintf(line, sizeof line, "File 0x%x:0x%x\r\n", s->id, unsigned(s->stream));
            lines += line;
        }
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
    archive->Release();
    ExeFileUnlock();
}

bool ExeFileIsArchiveWritable(ExeArchiveFile* archive) {
    KV_ASSERT(archive);
    return archive->writable;
}

bool ExeFileStreamExists(ExeArchiveFile* archive, u32 id, u32 stream) {
    KV_ASSERT(archive && id && stream < 256);
    ExeFileLock();
    bool found = ExeArchiveFindStream(archive->rec, id, stream) != 0;
    ExeFileUnlock();
    return found;
}

u32 ExeFileOpenStream(ExeArchiveFile* archive, u32 id, u32 stream, u32 flags, u32* opened) {
    KV_ASSERT(archive && id && stream < 256 && opened);
    KV_ASSERTM(*opened == 0, "ExeFileArchive: stream already opened by this caller");
    if (!(flags & (kExeFileRead | kExeFileWrite))) return ExeFileStreamExists(archive, id, stream);
    if (!(flags & kExeFileRead)) return 1;
    ExeFileLock();
    ExeFileWaitInFlight();
    u32 entry, size, trailer;
    if (ExeArchiveGetStream(archive->rec, id, stream, &entry, &size, &trailer)) {
        ExeFileStream* s = FindByEntry(archive, entry);
        if (!s) {
            s = new ExeFileStream(archive, id, stream);
            s->SetEntry(entry);
            if (trailer > size) {
                // A damaged entry: the stream reads as corrupt, without a read.
                s->block = ExeFileBlockCreate(0, 0);
                ExeFileBlockMarkCorrupt(s->block);
            } else {
                s->block = ExeFileBlockCreate(size, trailer);
            }
            if (size && !s->block->corrupt) {
                KV_ASSERTM(!archive->current, "ExeFileArchive: a current stream is already set");
                archive->current = s;
                u32 crc;
                ExeArchiveReadStream(archive->rec, entry, s->block->Data(), &crc);
                StartStreamRead(archive, s, crc);
                archive->current = nullptr;
            }
        }
        s->AddRef();
        archive->AddRef();
        *opened = 1;
    }
    ExeFileUnlock();
    return (flags & kExeFileWrite) ? 1 : *opened;
}

u32 ExeFileIsStreamReady(ExeArchiveFile* archive, u32 id, u32 stream) {
    KV_ASSERT(archive && id && stream < 256);
    ExeFileLock();
    ExeFileStream* s = FindOpen(archive, id, stream);
    if (!s) {
        LogPrintA(2, "File 0x%x stream 0x%x deleted while open for reading", id, stream);
        KV_ASSERTM(false, "ExeFileArchive: stream deleted while open for reading");
    }
    u32 ready = ExeFileBlockIsReady(s->block);
    ExeFileUnlock();
    return ready;
}

const u8* ExeFileReadStream(ExeArchiveFile* archive, u32 id, u32 stream, u32* size) {
    KV_ASSERT(archive && id && stream < 256 && size);
    ExeFileLock();
    ExeFileStream* s = FindOpen(archive, id, stream);
    KV_ASSERTM(s && s->block, "ExeFileArchive: stream read without being open");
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
            u32 depth = ExeFileLeaveAll();
            bool ok = CmpDecompress(out->Data(), decoded, data, stored, nullptr, 0);
            ExeFileEnterAgain(depth);
            if (!ok) {
                out->Release();
                corrupt = 1;
            } else if (s->block == block) {
                data = SwapBlock(s, block, out, &length);
            } else {
                // Another reader decoded it first, or a write replaced it: this
                // copy serves this caller alone.
                data = ExeFileBlockLock(out, &length, nullptr, nullptr);
                out->Release();
                ExeFileBlockUnlock(block);
            }
        }
    }
    if (corrupt) {
        LogPrintA(2, "File 0x%x stream 0x%x is corrupt", id, stream);
        if (s->block != block || !block->corrupt) {
            // A new empty block: the old one's bytes may still be on their way to the disk.
            ExeFileBlock* empty = ExeFileBlockCreate(0, 0);
            ExeFileBlockMarkCorrupt(empty);
            if (s->block == block) {
                data = SwapBlock(s, block, empty, &length);
            } else {
                data = ExeFileBlockLock(empty, &length, nullptr, nullptr);
                empty->Release();
                ExeFileBlockUnlock(block);
            }
        }
        length = 0;
        if (archive->writable) ExeArchiveMarkVerify(archive->rec);
    }
    *size = length;
    ExeFileUnlock();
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
    if (*opened == 0) {
        *opened = 1;
        s->AddRef();
        archive->AddRef();
    }
    KV_ASSERTM(s->RefCount() > 0, "ExeFileArchive: stream written without being open");
    if (s->block) s->block->Release();
    s->block = block;
    KV_ASSERTM(!archive->current, "ExeFileArchive: a current stream is already set");
    archive->current = s;
    u32 entry;
    ExeArchiveWriteStream(archive->rec, id, stream, block->Data(), block->length, block->trailer, &entry);
    archive->current = nullptr;
    if (!s->hasEntry)
        s->SetEntry(entry);
    else
        KV_ASSERTM(s->entry == entry, "ExeFileArchive: stream moved to another entry");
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
    ExeFileLock();
    ExeFileStream* s = FindOpen(archive, id, stream);
    // The id may have been deleted or relinked meanwhile: look for the object itself.
    if (!s)
        s = HashFind(archive->byName, ExeFileStream::NameHash(id, stream),
                     [&](const ExeFileStream* t) { return t->id == id && t->stream == stream; });
    KV_ASSERTM(s, "ExeFileArchive: closing a stream that is not open");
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
    u32 buckets = archive->streams.bucketCount;
    ExeFileUnlock();
    return buckets;
}

void ExeFileListArchive(ExeArchiveFile* archive, TArray<ArchiveListRecord>& out) {
    KV_ASSERT(archive);
    ExeFileLock();
    ExeArchiveList(archive->rec, out);
    ExeFileUnlock();
}
