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

// Pauses a waiter spends before it sleeps (about a microsecond): what the
// storage lock and the guards cover takes microseconds, a sleep and a wake-up
// take longer on a busy machine.
constexpr u32 kSpins = 64;

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// The storage lock. Readers count themselves in a slot on a cache line of
// their own, so readers on different cores write no common line; a writer shuts
// the door (`writer`) and waits until every slot is empty. A writer holds
// `writers` from start to end: a reader that still finds the door shut after a
// short spin queues behind it on that mutex and enters while holding it, so a
// stream of writers cannot starve readers, nor readers a writer.
class LayerLock {
public:
    void LockShared(u32 slot) {
        Slot& s = m_slots[slot % kSlots];
        for (u32 spin = 0; spin < kSpins; ++spin) {
            s.readers.fetch_add(1);
            if (!m_writer.load()) return;
            LeaveSlot(s);
            while (m_writer.load(std::memory_order_relaxed) && ++spin < kSpins) Pause();
        }
        std::lock_guard<std::mutex> behind(m_writers);  // no writer is inside meanwhile
        s.readers.fetch_add(1);
    }
    void UnlockShared(u32 slot) { LeaveSlot(m_slots[slot % kSlots]); }
    void Lock() {
        m_writers.lock();
        m_writer.store(1);
        for (u32 spin = 0; spin < kSpins; ++spin) {
            if (Empty()) return;
            Pause();
        }
        std::unique_lock<std::mutex> wait(m_gate);
        m_drained.wait(wait, [&] { return Empty(); });
    }
    void Unlock() {
        m_writer.store(0);
        m_writers.unlock();
    }

private:
    static constexpr u32 kSlots = 8;
    struct alignas(64) Slot {
        std::atomic<u32> readers{0};
    };
    void LeaveSlot(Slot& s) {
        // The waiting writer raised its flag before it looked at the slots: one
        // of the two sees the other. The gate orders the wake-up after the
        // writer's last look.
        if (s.readers.fetch_sub(1) == 1 && m_writer.load()) {
            { std::lock_guard<std::mutex> hold(m_gate); }
            m_drained.notify_one();
        }
    }
    bool Empty() const {
        for (const Slot& s : m_slots)
            if (s.readers.load()) return false;
        return true;
    }

    Slot m_slots[kSlots];
    alignas(64) std::atomic<u32> m_writer{0};  // a writer is inside or waits
    std::mutex m_writers;
    std::mutex m_gate;  // the writer's wait for the slots to empty
    std::condition_variable m_drained;
};

struct State {
    LayerLock lock;
    std::atomic<u32> nextSlot{0};
    // Wakes the waiters of reads that run on a caller's thread.
    std::mutex syncMutex;
    std::condition_variable syncDone;
    u64 syncGeneration = 0;
    // Wakes writers held back by the in-flight limit (under syncMutex).
    std::condition_variable drained;
    u64 drainGeneration = 0;
    std::atomic<u32> drainWaiters{0};
    // Changed by shared holders that start reads, under different guards.
    std::atomic<u32> inFlight{0};
    u32 inFlightLimit = kExeFileDefaultInFlightLimit;
    THash<ExeFileObject> table{HashNodeOffset(&ExeFileObject::node), 8};
};

// Never destroyed: workers may still complete requests while the process ends.
State& S() {
    static State* s = new State;
    return *s;
}

// What this thread holds: levels of the storage lock, their kind, its guard.
thread_local u32 t_depth = 0;
thread_local bool t_shared = false;
thread_local ExeFileGuard* t_guard = nullptr;
thread_local u32 t_slot = ~0u;

u32 Slot() {
    if (t_slot == ~0u) t_slot = S().nextSlot.fetch_add(1, std::memory_order_relaxed);
    return t_slot;
}

// Leaves every level of the lock, and the guard, for a wait.
ExeFileHeld LeaveAll() {
    ExeFileHeld held{t_depth, t_shared, t_guard};
    if (t_guard) ExeFileGuardLeave();
    if (t_depth) {
        t_depth = 0;
        if (held.shared)
            S().lock.UnlockShared(Slot());
        else
            S().lock.Unlock();
    }
    return held;
}
void EnterAgain(const ExeFileHeld& held) {
    KV_ASSERT(t_depth == 0 && !t_guard);
    if (held.depth) {
        if (held.shared)
            S().lock.LockShared(Slot());
        else
            S().lock.Lock();
        t_depth = held.depth;
        t_shared = held.shared;
    }
    if (held.guard) ExeFileGuardEnter(held.guard);
}

void AssertExclusive() {
    KV_ASSERTM(t_depth > 0 && !t_shared, "ExeFile: the exclusive storage lock is not held");
}

// Blocks change under the exclusive lock or, shared, under a guard.
void AssertBlockGuarded(const ExeFileBlock* block) {
    KV_ASSERTM(t_depth > 0 && (!t_shared || (t_guard && t_guard == block->guard)),
               "ExeFile: the block's guard is not held");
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
    ExeFileHeld held = LeaveAll();
    ExeIoFileRead(file, block->Data(), offset, length, kExeIoSync, 0);
    u64 crc = CrcBeforeLock(block);
    EnterAgain(held);
    CheckReadCrc(block, crc);
    block->syncReading = 0;
    block->ioFile = nullptr;
    block->state = kExeFileBlockIdle;
    if (block->syncWaiters) {
        {
            std::lock_guard<std::mutex> hold(S().syncMutex);
            ++S().syncGeneration;
        }
        S().syncDone.notify_all();
    }
}

// Waits (outside the lock) until another thread's read of the block on its own
// thread ends. The waiter counts itself under the block's guard, before the
// reader can finish, so the reader knows to wake it.
void WaitForReader(ExeFileBlock* block) {
    u64 seen;
    {
        std::lock_guard<std::mutex> hold(S().syncMutex);
        seen = S().syncGeneration;
    }
    ++block->syncWaiters;
    ExeFileHeld held = LeaveAll();
    {
        std::unique_lock<std::mutex> wait(S().syncMutex);
        S().syncDone.wait(wait, [&] { return S().syncGeneration != seen; });
    }
    EnterAgain(held);
    --block->syncWaiters;
}

// Under the storage lock. Held-back writers go on once a quarter of the limit
// has drained, so they refill in bursts rather than one request at a time.
void WakeDrainWaiters(bool always) {
    State& st = S();
    if (!st.drainWaiters.load()) return;
    if (!always && st.inFlightLimit && st.inFlight.load() > st.inFlightLimit - st.inFlightLimit / 4) return;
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
    KV_ASSERT(S().inFlight.load() >= note->length);
    S().inFlight.fetch_sub(note->length);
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
    if (t_depth) {
        KV_ASSERTM(!t_shared, "ExeFile: a shared holder asked for the exclusive storage lock");
        ++t_depth;
        return;
    }
    S().lock.Lock();
    t_shared = false;
    t_depth = 1;
}

void ExeFileLockShared() {
    if (t_depth) {
        ++t_depth;
        return;
    }
    S().lock.LockShared(Slot());
    t_shared = true;
    t_depth = 1;
}

void ExeFileUnlock() {
    KV_ASSERT(t_depth > 0);
    if (--t_depth) return;
    KV_ASSERTM(!t_guard, "ExeFile: the storage lock left while a guard is held");
    if (t_shared)
        S().lock.UnlockShared(Slot());
    else
        S().lock.Unlock();
}

bool ExeFileHoldsExclusive() {
    return t_depth > 0 && !t_shared;
}

void ExeFileGuardEnter(ExeFileGuard* guard) {
    KV_ASSERT(guard);
    KV_ASSERTM(!t_guard, "ExeFile: a guard is already held");
    bool held = guard->mutex.try_lock();
    for (u32 spin = 0; !held && spin < kSpins; ++spin) {
        Pause();
        held = guard->mutex.try_lock();
    }
    if (!held) guard->mutex.lock();
    t_guard = guard;
}

void ExeFileGuardLeave() {
    KV_ASSERT(t_guard);
    ExeFileGuard* guard = t_guard;
    t_guard = nullptr;
    guard->mutex.unlock();
}

void ExeFileAssertGuarded(const ExeFileGuard* guard) {
    KV_ASSERTM(t_depth > 0 && (!t_shared || (t_guard && t_guard == guard)),
               "ExeFile: the guard is not held");
}

ExeFileHeld ExeFileLeaveAll() {
    return LeaveAll();
}

void ExeFileEnterAgain(const ExeFileHeld& held) {
    EnterAgain(held);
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
    KV_ASSERT(block && file);
    AssertBlockGuarded(block);
    KV_ASSERTM(block->state == kExeFileBlockIdle && length == block->length, "ExeFile: block busy or wrong length");
    block->AddRef();
    if (owner) owner->AddRef();
    block->owner = owner;
    S().inFlight.fetch_add(length);
    block->corrupt = 0;
    block->ioFile = file;
    block->state = kExeFileBlockReading;
    block->key = ExeIoFileRead(file, block->Data(), offset, length, kExeIoNotify, 0);
    KV_ASSERTM(block->key != 0, "ExeFile: no request key");
}

void ExeFileBlockStartWrite(ExeFileBlock* block, CRefObject* owner, ExeIoFile* file, u64 offset, u32 length,
                            ExeFileObject* target) {
    KV_ASSERT(block && file);
    AssertBlockGuarded(block);
    KV_ASSERTM(block->state == kExeFileBlockIdle && length <= block->length && block->expectedCrc == 0,
               "ExeFile: block busy or wrong length");
    block->AddRef();
    if (owner) owner->AddRef();
    block->owner = owner;
    S().inFlight.fetch_add(length);
    block->ioFile = file;
    block->state = kExeFileBlockWriting;
    block->key = ExeIoFileWrite(file, block->Data(), offset, length, kExeIoNotify,
                                reinterpret_cast<uintptr_t>(target));
    KV_ASSERTM(block->key != 0, "ExeFile: no request key");
}

void ExeFileBlockDeferRead(ExeFileBlock* block, CRefObject* owner, ExeIoFile* file, u64 offset, u32 length) {
    KV_ASSERT(block && file);
    AssertBlockGuarded(block);
    KV_ASSERTM(block->state == kExeFileBlockIdle && length == block->length, "ExeFile: block busy or wrong length");
    block->corrupt = 0;
    block->ioFile = file;
    block->readOffset = offset;
    block->deferOwner = owner;
    block->deferred = 1;
    block->state = kExeFileBlockReading;
}

u32 ExeFileBlockIsReady(ExeFileBlock* block) {
    KV_ASSERT(block);
    AssertBlockGuarded(block);
    if (block->deferred) {
        // Someone polls: the data should arrive meanwhile, so a worker reads it.
        block->deferred = 0;
        block->state = kExeFileBlockIdle;
        ExeFileBlockStartRead(block, block->deferOwner, block->ioFile, block->readOffset, block->length);
    }
    return block->state != kExeFileBlockReading;
}

void ExeFileBlockAwaitReader(ExeFileBlock* block) {
    KV_ASSERT(block);
    AssertBlockGuarded(block);
    while (block->syncReading) WaitForReader(block);
}

u8* ExeFileBlockLock(ExeFileBlock* block, u32* length, u32* trailer, u32* corrupt) {
    KV_ASSERT(block);
    AssertBlockGuarded(block);
    if (block->lockers++ == 0) block->AddRef();
    while (block->state == kExeFileBlockReading) {
        if (block->deferred) {
            ReadHere(block);
            continue;
        }
        if (block->syncReading) {
            WaitForReader(block);
            continue;
        }
        ExeIoFile* file = block->ioFile;
        u32 key = block->key;
        ExeFileHeld held = LeaveAll();
        ExeIoFileWait(file, key, kExeInfinite);
        EnterAgain(held);
    }
    if (length) *length = block->length;
    if (trailer) *trailer = block->trailer;
    if (corrupt) *corrupt = block->corrupt;
    return block->Data();
}

void ExeFileBlockUnlock(ExeFileBlock* block) {
    KV_ASSERT(block);
    AssertBlockGuarded(block);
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
    ExeFileBlock* block = ExeFileBlockFromData(data);
    if (ExeFileGuard* guard = block->guard) {
        ExeFileLockShared();
        ExeFileGuardEnter(guard);
        ExeFileBlockUnlock(block);
        ExeFileGuardLeave();
    } else {
        ExeFileLock();
        ExeFileBlockUnlock(block);
    }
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
    return S().inFlight.load();
}

void ExeFileWaitInFlight() {
    KV_ASSERT(t_depth > 0);
    State& st = S();
    while (st.inFlightLimit && st.inFlight.load() >= st.inFlightLimit) {
        u64 seen;
        {
            std::lock_guard<std::mutex> hold(st.syncMutex);
            seen = st.drainGeneration;
        }
        st.drainWaiters.fetch_add(1);
        ExeFileHeld held = LeaveAll();
        {
            std::unique_lock<std::mutex> wait(st.syncMutex);
            st.drained.wait(wait, [&] { return st.drainGeneration != seen; });
        }
        EnterAgain(held);
        st.drainWaiters.fetch_sub(1);
    }
}

// ---- Open files ----

ExeFileObject::ExeFileObject(const char16_t* path, u32 k, const ExeFileOpenInfo& info)
    : name(StrDupW(path)), file(info.file), openError(info.error), kind(k) {
    AssertExclusive();
    HashInsert(S().table, this, PathHash(name));
}

ExeFileObject::~ExeFileObject() {
    HashRemove(S().table, this);
    MemFree(name);
}

void ExeFileObject::OnComplete(u32) {}

ExeFileObject* ExeFileTableFind(const char16_t* path) {
    AssertExclusive();
    return HashFind(S().table, PathHash(path),
                    [&](const ExeFileObject* o) { return StrCmpW(o->name, path) == 0; });
}

ExeFileObject* ExeFileTableOpen(const char16_t* path, u32 flags, u32 kind, bool* found, u32* error,
                                ExeFileOpenInfo* info) {
    AssertExclusive();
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
    AssertExclusive();
    if (object->pending++ == 0) object->AddRef();
}

void ExeFileEndPending(ExeFileObject* object) {
    AssertExclusive();
    KV_ASSERT(object->pending > 0);
    if (--object->pending == 0) object->Release();
}

void ExeFileOnIoComplete(ExeIoFile*, u32 op, ExeIoFileNote* note, uintptr_t*) {
    // Joined reads complete under one hold of the lock.
    if (op == kExeIoOpJoinedBegin) {
        ExeFileLock();
        return;
    }
    if (op == kExeIoOpJoinedEnd) {
        ExeFileUnlock();
        return;
    }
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
