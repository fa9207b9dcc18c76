/*
 * Serves whole disk files out of one block in memory and writes new contents back asynchronously.
 * Opening starts the read, readers lock the block, and a write swaps in a new block and turns into
 * write and truncation requests. One request runs at a time: the rest wait in the file's queue,
 * and each finished write or flush starts the next from OnComplete. The public functions hold the
 * storage lock around all use of the object, whose references keep it alive while requests wait.
 */
#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/List.h"
#include "base/rtl/Mem.h"
#include "base/rtl/OsStr.h"
#include "platform/storage/ExeFile.h"
#include "platform/io/W9xFile.h"

#include <new>

namespace IExeFileDisk {

// A queued write (with a block) or truncation (without one).
struct Request {
    // For a truncation this is the new end of the file, and length is 0.
    u64 offset;
    u32 length;
    // Set when everything written before must be flushed before this write may start.
    u32 flushFirst;
    // A queued block carries its own reference, so a later ExeFileWriteDisk can drop the file's
    // block before this one is written.
    ExeFileBlock* block;
    TLink link;
};

// Block sizes and request lengths are u32, so a file from this size on cannot be held or split in
// one block.
constexpr u64 k4GiB = u64(1) << 32;

}  // namespace IExeFileDisk

using namespace IExeFileDisk;

struct ExeDiskFile final : ExeFileObject {
    // Current contents for readers; stays null until the file is opened for reading or written.
    ExeFileBlock* block = nullptr;
    u32 flushes = 0;
    TList<Request> queue{ListLinkOffset(&Request::link)};
    // Where the file ends on disk once the started requests are done. It exceeds logicalSize after
    // a shorter unordered write, and the destructor then cuts the file.
    u64 physicalEnd;
    u64 logicalSize;
    u32 writes = 0;

    ExeDiskFile(const char16_t* path, const ExeFileOpenInfo& info)
        : ExeFileObject(path, kExeFileKindDisk, info), physicalEnd(info.size), logicalSize(info.size) {}

    ~ExeDiskFile() override {
        if (block) block->Release();
        // A shorter unordered write left a stale tail: it goes now.
        ExeIoFileClose(file, physicalEnd > logicalSize ? logicalSize : kExeIoKeepSize);
    }

    bool Busy() const { return flushes || writes || !ListIsEmpty(queue); }

    // Also serves as truncation: a newEnd other than kExeIoKeepSize sets the file's end along with
    // the flush.
    void StartFlush(u64 newEnd) {
        ExeFileAddPending(this);
        ++flushes;
        if (newEnd != kExeIoKeepSize) physicalEnd = newEnd;
        // The cast to the base class comes before the integer conversion, so the integer must be
        // turned back into an ExeFileObject pointer, not an ExeDiskFile one.
        ExeIoFileFlush(file, kExeIoNotify, newEnd, reinterpret_cast<uintptr_t>(static_cast<ExeFileObject*>(this)));
    }

    void StartWrite(ExeFileBlock* b, u64 offset, u32 length) {
        KV_ASSERTM(writes == 0, "ExeFileDisk: two writes at once");
        ExeFileAddPending(this);
        ++writes;
        if (offset + length > physicalEnd) physicalEnd = offset + length;
        ExeFileBlockStartWrite(b, this, file, offset, length, this);
    }

    // A write (block) or truncation (no block) in queue order.
    void QueueRequest(ExeFileBlock* b, bool flushFirst, u64 offset, u32 length) {
        // Taken before the insertion below, since Busy() also counts a queue that is not empty.
        bool busy = Busy();
        if (!b && !busy) {
            KV_ASSERT(length == 0 && !flushFirst);
            StartFlush(offset);
            return;
        }
        if (b && !flushFirst && !busy) {
            StartWrite(b, offset, length);
            return;
        }
        Request* r = new (MemAlloc(sizeof(Request), 0, __FILE__, __LINE__)) Request{offset, length, flushFirst, b, {}};
        // Taken on the first insertion and dropped by OnComplete when the queue runs empty, so
        // there is one reference however many requests wait.
        if (ListIsEmpty(queue)) AddRef();  // the queue's own reference
        if (b) b->AddRef();
        ListInsert(queue, r, LIST_INSERT_BEFORE, nullptr);
        // On an idle file no completion would come to move the queue, so the flush is started
        // here; its completion then starts the write.
        if (flushFirst && !busy) StartFlush(kExeIoKeepSize);
    }

    // Moves the queue on by at most one step. Completions of other kinds leave the queue alone,
    // but still end their pending reference.
    void OnComplete(u32 kind) override {
        if (kind == kExeIoOpFlush) {
            KV_ASSERTM(flushes > 0, "ExeFileDisk: flush count below zero");
            --flushes;
        } else if (kind == kExeIoOpWrite) {
            KV_ASSERTM(writes > 0, "ExeFileDisk: write count below zero");
            --writes;
        }
        // The object may go with the last pending reference: keep it until done.
        AddRef();
        Request* head = ListFirst(queue);
        if (head && (kind == kExeIoOpFlush || kind == kExeIoOpWrite)) {
            if (kind == kExeIoOpFlush && flushes > 0) {
                // Another flush still runs; the head waits for it.
            } else if (kind == kExeIoOpWrite && head->flushFirst) {
                // The head stays queued; the completion of this flush comes back here and starts
                // it.
                StartFlush(kExeIoKeepSize);
            } else {
                KV_ASSERTM(writes == 0, "ExeFileDisk: two writes at once");
                ListUnlink(queue, head);
                if (head->block) {
                    StartWrite(head->block, head->offset, head->length);
                    // Drops the queue's reference only after the write has been started with the
                    // block.
                    head->block->Release();
                } else {
                    StartFlush(head->offset);
                }
                head->~Request();
                MemFree(head);
                if (ListIsEmpty(queue)) Release();
            }
        }
        ExeFileEndPending(this);
        Release();
    }
};

ExeDiskFile* ExeFileOpenDisk(const char16_t* fullPath, u32 flags, u32* error) {
    KV_ASSERT(fullPath && fullPath[0] && error);
    ExeFileLock();
    ExeFileWaitInFlight();
    bool found;
    ExeFileOpenInfo info;
    ExeFileObject* object = ExeFileTableOpen(fullPath, flags, kExeFileKindDisk, &found, error, &info);
    ExeDiskFile* disk = static_cast<ExeDiskFile*>(object);
    // Nothing in the table and a file that did open: a new object takes over the opened file.
    if (!object && !found && info.file) {
        disk = new ExeDiskFile(fullPath, info);
        disk->AddRef();
    }
    // A later reader shares the block that is already there, whether it was read or written.
    if (disk && (flags & kExeFileRead) && !disk->block) {
        if (disk->physicalEnd) {
            KV_ASSERTM(disk->physicalEnd < k4GiB, "ExeFileDisk: file too large for one block");
            disk->block = ExeFileBlockCreate(u32(disk->physicalEnd), 0);
            if (disk->physicalEnd <= kExeFileDeferLimit && !disk->Busy())
                ExeFileBlockDeferRead(disk->block, disk, disk->file, 0, u32(disk->physicalEnd));
            else
                ExeFileBlockStartRead(disk->block, disk, disk->file, 0, u32(disk->physicalEnd));
        } else {
            disk->block = ExeFileBlockCreate(0, 0);
        }
    }
    ExeFileUnlock();
    return disk;
}

void ExeFileReleaseDisk(ExeDiskFile* file) {
    KV_ASSERT(file);
    ExeFileLock();
    file->Release();
    ExeFileUnlock();
}

u32 ExeFileIsDiskReady(ExeDiskFile* file) {
    KV_ASSERT(file);
    ExeFileLock();
    // A file opened only for writing has no block before its first write.
    KV_ASSERTM(file->block, "ExeFileDisk: not opened for reading");
    u32 ready = ExeFileBlockIsReady(file->block);
    ExeFileUnlock();
    return ready;
}

const u8* ExeFileReadDisk(ExeDiskFile* file, u32* size) {
    KV_ASSERT(file && size);
    ExeFileLock();
    KV_ASSERTM(file->block, "ExeFileDisk: not opened for reading");
    const u8* data = ExeFileBlockLock(file->block, size, nullptr, nullptr);
    ExeFileUnlock();
    return data;
}

// Replaces the whole contents. Unordered, a shorter write leaves the old tail on disk until the
// file closes; ordered, the file is cut right after the write.
void ExeFileWriteDisk(ExeDiskFile* file, const void* data, u32 size, bool ordered) {
    KV_ASSERT(file && (data || size == 0));
    ExeFileLock();
    ExeFileWaitInFlight();
    if (file->block) {
        // The old block may still be in a reader's hands, so it is waited for before the file lets
        // go of it.
        ExeFileBlockAwaitReader(file->block);
        file->block->Release();
    }
    ExeFileBlock* block = file->block = ExeFileBlockCreateCopy(data, size, 0);
    const u64 old = file->logicalSize;
    if (!ordered || (size == old && old < k4GiB)) {
        if (size) file->QueueRequest(block, false, 0, size);
    } else if (old < k4GiB && old < size) {
        // The new tail reaches the disk, and a flush, before the old head is replaced.
        ExeFileBlock* tail = ExeFileBlockCreateTail(block, u32(old));
        // Growing from 100 to 250 bytes writes 150 bytes at offset 100, flushes, then writes bytes
        // 0 to 99. With an old size of 0 the tail is everything and no second write follows.
        file->QueueRequest(tail, false, old, size - u32(old));
        tail->Release();
        if (old) file->QueueRequest(block, true, 0, u32(old));
    } else {
        // Shrinking from 250 to 100 bytes writes 100 bytes at 0, then truncates at 100. A new size
        // of 0 leaves just the truncation.
        if (size) file->QueueRequest(block, false, 0, size);
        file->QueueRequest(nullptr, false, size, 0);
    }
    file->logicalSize = size;
    ExeFileUnlock();
}

// A path found among the open files is refused with error 5 before the system is asked; a deletion
// that fails gives 4.
u32 ExeFileDeleteDisk(const char16_t* fullPath, u32* error) {
    KV_ASSERT(fullPath && error);
    ExeFileLock();
    u32 ok = 0;
    if (ExeFileTableFind(fullPath))
        *error = 5;
    else if (!ExeIoFileDelete(fullPath))
        *error = 4;
    else
        *error = 0, ok = 1;
    ExeFileUnlock();
    return ok;
}

// Takes over the caller's lock on data, which must come from a locked block. Little-endian text
// with its mark returns as is; otherwise the old block is unlocked and the result lies in a new
// locked one, so the caller frees only the returned pointer.
const char16_t* ExeFileToUtf16(const void* data, u32 bytes, u32* outBytes) {
    KV_ASSERT(data && outBytes);
    const u8* in = static_cast<const u8*>(data);
    if (bytes >= 2 && in[0] == 0xFF && in[1] == 0xFE) {
        *outBytes = bytes;
        return reinterpret_cast<const char16_t*>(data);
    }
    ExeFileLock();
    ExeFileBlock* block;
    if (bytes >= 2 && in[0] == 0xFE && in[1] == 0xFF) {
        block = ExeFileBlockCreate(bytes, 0);
        u8* out = block->Data();
        // FE FF 00 41 becomes FF FE 41 00; an odd last byte is carried over unswapped.
        for (u32 i = 0; i + 1 < bytes; i += 2) {
            out[i] = in[i + 1];
            out[i + 1] = in[i];
        }
        if (bytes & 1) out[bytes - 1] = in[bytes - 1];
    } else {
        // 8-bit text in the program's code page, with a mark put in front.
        block = ExeFileBlockCreate(2 * bytes + 4, 0);
        char16_t* out = reinterpret_cast<char16_t*>(block->Data());
        out[0] = 0xFEFF;
        s32 units = OsStrFromAnsi(out + 1, reinterpret_cast<const char*>(in), s32(bytes) + 1);
        ExeFileBlockSetLength(block, u32(2 * (units + 1)), 0);
    }
    ExeFileBlockUnlock(ExeFileBlockFromData(data));
    u8* result = ExeFileBlockLock(block, outBytes, nullptr, nullptr);
    block->Release();  // the lock holds it now
    ExeFileUnlock();
    return reinterpret_cast<const char16_t*>(result);
}
