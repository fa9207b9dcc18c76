#include "platform/storage/ExeFile.h"

#include "base/rtl/Crc.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Mem.h"
#include "base/rtl/Str.h"
#include "platform/io/W9xFile.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>

namespace IExeFile {

constexpr u32 kBlockMagic = FourCC("fblk");
// The block's mark sits in the four bytes before its data, read as plain bytes:
// a pointer that was never a block's data must be told apart without treating
// foreign memory as a block object.
constexpr size_t kMarkSize = sizeof(u32);
constexpr size_t kDataOffset = (sizeof(ExeFileBlock) + kMarkSize + 15) & ~size_t(15);

struct State {
    ExeCritSect lock;
    // Wakes the waiters of reads that run on a caller's thread.
    std::mutex syncMutex;
    std::condition_variable syncDone;
    u64 syncGeneration = 0;
    // Wakes writers held back by the in-flight limit (under syncMutex).
    std::condition_variable drained;
    u64 drainGeneration = 0;
    u32 drainWaiters = 0;  // under the storage lock
    u32 inFlight = 0;
    u32 inFlightLimit = kExeFileDefaultInFlightLimit;
    THash<ExeFileObject> table{HashNodeOffset(&ExeFileObject::node), 8};
};

// Never destroyed: workers may still complete requests while the process ends.
State& S() {
    static State* s = new State;
    return *s;
}

thread_local u32 t_depth = 0;

// Leaves every level of the lock for a wait; -> the levels to take again.
u32 LeaveAll() {
    u32 depth = t_depth;
    for (u32 i = 0; i < depth; ++i) ExeFileUnlock();
    return depth;
}
void EnterAgain(u32 depth) {
    for (u32 i = 0; i < depth; ++i) ExeFileLock();
}

void AssertLocked() {
    KV_ASSERTM(t_depth > 0, "ExeFile: the storage lock is not held");
}

u32 PathHash(const char16_t* path) {
    return StrHashW(path);
}

// The CRC of a block's data, computed before the lock is taken when a check is
// expected then; kNoCrc otherwise.
constexpr u64 kNoCrc = ~u64(0);

u64 CrcBeforeLock(ExeFileBlock* block) {
    return block->expectedCrc.load() ? CrcCompute(0, block->Data(), block->length) : kNoCrc;
}

void CheckReadCrc(ExeFileBlock* block, u64 computed) {
    if (u32 expected = block->expectedCrc.load()) {
        if (computed == kNoCrc) computed = CrcCompute(0, block->Data(), block->length);
        if (u32(computed) != expected) ExeFileBlockMarkCorrupt(block);
    }
    block->expectedCrc = 0;
}

// Performs a deferred read on this thread, outside the lock (every level of it).
void ReadHere(ExeFileBlock* block) {
    block->deferred = 0;
    block->syncReading = 1;
    block->deferOwner = nullptr;
    ExeIoFile* file = block->ioFile;
    const u64 offset = block->readOffset;
    const u32 length = block->length;
    u32 depth = LeaveAll();
    ExeIoFileRead(file, block->Data(), offset, length, kExeIoSync, 0);
    u64 crc = CrcBeforeLock(block);
    EnterAgain(depth);
    CheckReadCrc(block, crc);
    block->syncReading = 0;
    block->ioFile = nullptr;
    block->state = kExeFileBlockIdle;
    {
        std::lock_guard<std::mutex> hold(S().syncMutex);
        ++S().syncGeneration;
    }
    S().syncDone.notify_all();
}

// Waits (outside the lock) until another thread's read on its own thread ends.
void WaitForReader() {
    u64 seen;
    {
        std::lock_guard<std::mutex> hold(S().syncMutex);
        seen = S().syncGeneration;
    }
    u32 depth = LeaveAll();
    {
        std::unique_lock<std::mutex> wait(S().syncMutex);
        S().syncDone.wait(wait, [&] { return S().syncGeneration != seen; });
    }
    EnterAgain(depth);
}

// Under the storage lock. Held-back writers go on once a quarter of the limit
// has drained, so they refill in bursts rather than one request at a time.
void WakeDrainWaiters(bool always) {
    State& st = S();
    if (!st.drainWaiters) return;
    if (!always && st.inFlightLimit && st.inFlight > st.inFlightLimit - st.inFlightLimit / 4) return;
    {
        std::lock_guard<std::mutex> hold(st.syncMutex);
        ++st.drainGeneration;
    }
    st.drained.notify_all();
}

void BlockComplete(ExeFileBlock* block, u32 op, const ExeIoFileNote* note, u64 crc) {
    u32 expected = op == kExeIoOpRead ? kExeFileBlockReading : kExeFileBlockWriting;
    KV_ASSERTM(block->state == expected, "ExeFile: completion does not match the block's state");
    block->state = kExeFileBlockIdle;
    KV_ASSERT(S().inFlight >= note->length);
    S().inFlight -= note->length;
    WakeDrainWaiters(false);
    if (op == kExeIoOpRead) CheckReadCrc(block, crc);
    block->expectedCrc = 0;
    CRefObject* owner = block->owner;
    block->owner = nullptr;
    block->ioFile = nullptr;
    block->key = 0;
    if (owner) owner->Release();
    block->Release();
}

}  // namespace IExeFile

using namespace IExeFile;

void ExeFileLock() {
    S().lock.lock();
    ++t_depth;
}

void ExeFileUnlock() {
    KV_ASSERT(t_depth > 0);
    --t_depth;
    S().lock.unlock();
}

u32 ExeFileLeaveAll() {
    return LeaveAll();
}

void ExeFileEnterAgain(u32 depth) {
    EnterAgain(depth);
}

// ---- Blocks ----

u8* ExeFileBlock::Data() {
    return reinterpret_cast<u8*>(this) + kDataOffset;
}

void ExeFileBlock::operator delete(void* block) {
    MemFree(block);
}

ExeFileBlock* ExeFileBlockCreate(u32 length, u32 trailer) {
    KV_ASSERT(trailer <= length);
    KV_ASSERTM(length <= MEM_MAX_SIZE - kDataOffset - kExeFileBlockPad, "ExeFile: block too large");
    void* memory = MemAlloc(kDataOffset + length + kExeFileBlockPad, 0, __FILE__, __LINE__);
    ExeFileBlock* block = ::new (memory) ExeFileBlock;
    std::memcpy(block->Data() - kMarkSize, &kBlockMagic, kMarkSize);
    block->length = length;
    block->trailer = trailer;
    MemZero(block->Data() + length, kExeFileBlockPad);
    block->AddRef();
    return block;
}

ExeFileBlock* ExeFileBlockCreateCopy(const void* data, u32 length, u32 trailer) {
    KV_ASSERT(data || length == 0);
    ExeFileBlock* block = ExeFileBlockCreate(length, trailer);
    MemCopy(block->Data(), data, length);
    return block;
}

ExeFileBlock* ExeFileBlockCreateTail(ExeFileBlock* source, u32 offset) {
    KV_ASSERT(source);
    KV_ASSERTM(offset <= source->length, "ExeFile: tail beyond the block");
    return ExeFileBlockCreateCopy(source->Data() + offset, source->length - offset, 0);
}

void ExeFileBlockSetLength(ExeFileBlock* block, u32 length, u32 trailer) {
    KV_ASSERT(block);
    KV_ASSERTM(length <= block->length && trailer <= length, "ExeFile: block length may only shrink");
    block->length = length;
    block->trailer = trailer;
    MemZero(block->Data() + length, kExeFileBlockPad);
}

void ExeFileBlockStartRead(ExeFileBlock* block, CRefObject* owner, ExeIoFile* file, u64 offset, u32 length) {
    AssertLocked();
    KV_ASSERT(block && file);
    KV_ASSERTM(block->state == kExeFileBlockIdle && length == block->length, "ExeFile: block busy or wrong length");
    block->AddRef();
    if (owner) owner->AddRef();
    block->owner = owner;
    S().inFlight += length;
    block->corrupt = 0;
    block->ioFile = file;
    block->state = kExeFileBlockReading;
    block->key = ExeIoFileRead(file, block->Data(), offset, length, kExeIoNotify, 0);
    KV_ASSERTM(block->key != 0, "ExeFile: no request key");
}

void ExeFileBlockStartWrite(ExeFileBlock* block, CRefObject* owner, ExeIoFile* file, u64 offset, u32 length,
                            ExeFileObject* target) {
    AssertLocked();
    KV_ASSERT(block && file);
    KV_ASSERTM(block->state == kExeFileBlockIdle && length <= block->length && block->expectedCrc == 0,
               "ExeFile: block busy or wrong length");
    block->AddRef();
    if (owner) owner->AddRef();
    block->owner = owner;
    S().inFlight += length;
    block->ioFile = file;
    block->state = kExeFileBlockWriting;
    block->key = ExeIoFileWrite(file, block->Data(), offset, length, kExeIoNotify,
                                reinterpret_cast<uintptr_t>(target));
    KV_ASSERTM(block->key != 0, "ExeFile: no request key");
}

void ExeFileBlockDeferRead(ExeFileBlock* block, CRefObject* owner, ExeIoFile* file, u64 offset, u32 length) {
    AssertLocked();
    KV_ASSERT(block && file);
    KV_ASSERTM(block->state == kExeFileBlockIdle && length == block->length, "ExeFile: block busy or wrong length");
    block->corrupt = 0;
    block->ioFile = file;
    block->readOffset = offset;
    block->deferOwner = owner;
    block->deferred = 1;
    block->state = kExeFileBlockReading;
}

u32 ExeFileBlockIsReady(ExeFileBlock* block) {
    AssertLocked();
    KV_ASSERT(block);
    if (block->deferred) {
        // Someone polls: the data should arrive meanwhile, so a worker reads it.
        block->deferred = 0;
        block->state = kExeFileBlockIdle;
        ExeFileBlockStartRead(block, block->deferOwner, block->ioFile, block->readOffset, block->length);
    }
    return block->state != kExeFileBlockReading;
}

void ExeFileBlockAwaitReader(ExeFileBlock* block) {
    AssertLocked();
    KV_ASSERT(block);
    while (block->syncReading) WaitForReader();
}

u8* ExeFileBlockLock(ExeFileBlock* block, u32* length, u32* trailer, u32* corrupt) {
    AssertLocked();
    KV_ASSERT(block);
    if (block->lockers++ == 0) block->AddRef();
    while (block->state == kExeFileBlockReading) {
        if (block->deferred) {
            ReadHere(block);
            continue;
        }
        if (block->syncReading) {
            WaitForReader();
            continue;
        }
        ExeIoFile* file = block->ioFile;
        u32 key = block->key;
        u32 depth = LeaveAll();
        ExeIoFileWait(file, key, kExeInfinite);
        EnterAgain(depth);
    }
    if (length) *length = block->length;
    if (trailer) *trailer = block->trailer;
    if (corrupt) *corrupt = block->corrupt;
    return block->Data();
}

void ExeFileBlockUnlock(ExeFileBlock* block) {
    AssertLocked();
    KV_ASSERT(block);
    KV_ASSERTM(block->lockers > 0, "ExeFile: block unlocked more often than locked");
    if (--block->lockers == 0) block->Release();
}

void ExeFileBlockMarkCorrupt(ExeFileBlock* block) {
    KV_ASSERT(block);
    block->corrupt = 1;
    block->length = 0;
    block->trailer = 0;
    MemZero(block->Data(), kExeFileBlockPad);
}

ExeFileBlock* ExeFileBlockFromData(const void* data) {
    KV_ASSERT(data);
    u8* bytes = const_cast<u8*>(static_cast<const u8*>(data));
    u32 mark;
    std::memcpy(&mark, bytes - kMarkSize, kMarkSize);
    KV_ASSERTM(mark == kBlockMagic, "ExeFile: not the data of a block");
    return reinterpret_cast<ExeFileBlock*>(bytes - kDataOffset);
}

void ExeFileFreeData(const void* data) {
    KV_ASSERTM(data, "ExeFile: null data");
    ExeFileLock();
    ExeFileBlockUnlock(ExeFileBlockFromData(data));
    ExeFileUnlock();
}

// ---- In-flight limit ----

void ExeFileSetInFlightLimit(u32 bytes) {
    ExeFileLock();
    S().inFlightLimit = bytes;
    WakeDrainWaiters(true);
    ExeFileUnlock();
}

u32 ExeFileGetInFlightLimit() {
    ExeFileLock();
    u32 n = S().inFlightLimit;
    ExeFileUnlock();
    return n;
}

u32 ExeFileGetInFlight() {
    ExeFileLock();
    u32 n = S().inFlight;
    ExeFileUnlock();
    return n;
}

void ExeFileWaitInFlight() {
    AssertLocked();
    State& st = S();
    while (st.inFlightLimit && st.inFlight >= st.inFlightLimit) {
        u64 seen;
        {
            std::lock_guard<std::mutex> hold(st.syncMutex);
            seen = st.drainGeneration;
        }
        ++st.drainWaiters;
        u32 depth = LeaveAll();
        {
            std::unique_lock<std::mutex> wait(st.syncMutex);
            st.drained.wait(wait, [&] { return st.drainGeneration != seen; });
        }
        EnterAgain(depth);
        --st.drainWaiters;
    }
}

// ---- Open files ----

ExeFileObject::ExeFileObject(const char16_t* path, u32 k, const ExeFileOpenInfo& info)
    : name(StrDupW(path)), file(info.file), openError(info.error), kind(k) {
    AssertLocked();
    HashInsert(S().table, this, PathHash(name));
}

ExeFileObject::~ExeFileObject() {
    HashRemove(S().table, this);
    MemFree(name);
}

void ExeFileObject::OnComplete(u32) {}

ExeFileObject* ExeFileTableFind(const char16_t* path) {
    AssertLocked();
    return HashFind(S().table, PathHash(path),
                    [&](const ExeFileObject* o) { return StrCmpW(o->name, path) == 0; });
}

ExeFileObject* ExeFileTableOpen(const char16_t* path, u32 flags, u32 kind, bool* found, u32* error,
                                ExeFileOpenInfo* info) {
    AssertLocked();
    KV_ASSERT(path && found && error && info);
    *info = ExeFileOpenInfo{nullptr, 0, 0};
    *error = 0;
    if (ExeFileObject* o = ExeFileTableFind(path)) {
        *found = true;
        if (o->kind != kind) {
            *error = 5;
            return nullptr;
        }
        if ((flags & kExeFileWrite) && o->openError) {
            *error = o->openError;
            return nullptr;
        }
        o->AddRef();
        return o;
    }
    *found = false;
    u32 backFlags = 0;
    if (flags & kExeFileWrite) backFlags |= kExeIoOpenWrite;
    if (flags & kExeFileReadOnly) backFlags |= kExeIoOpenReadOnly;
    ExeIoFileOpenArgs args{&info->error, backFlags, 0, &info->size, nullptr};
    info->file = ExeIoFileOpen(path, ExeFileOnIoComplete, &args);
    if (!info->file) {
        KV_ASSERTM(info->error != 0, "ExeFile: open failed without an error");
        *error = info->error;
    }
    return nullptr;
}

void ExeFileAddPending(ExeFileObject* object) {
    AssertLocked();
    if (object->pending++ == 0) object->AddRef();
}

void ExeFileEndPending(ExeFileObject* object) {
    AssertLocked();
    KV_ASSERT(object->pending > 0);
    if (--object->pending == 0) object->Release();
}

void ExeFileOnIoComplete(ExeIoFile*, u32 op, ExeIoFileNote* note, uintptr_t*) {
    // The read's own reference keeps the block; its data no longer changes.
    const u64 crc = op == kExeIoOpRead ? CrcBeforeLock(ExeFileBlockFromData(note->buffer)) : kNoCrc;
    ExeFileLock();
    ExeFileObject* target = reinterpret_cast<ExeFileObject*>(note->target);
    if (op == kExeIoOpRead || op == kExeIoOpWrite) {
        ExeFileBlock* block = ExeFileBlockFromData(note->buffer);
        if (target) target->OnComplete(op);
        BlockComplete(block, op, note, crc);
    } else if (target) {
        target->OnComplete(op);
    }
    ExeFileUnlock();
}
