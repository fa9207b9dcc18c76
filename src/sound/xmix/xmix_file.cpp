// The file base, its buffering and read-ahead, the file threads, and the disk,
// memory and null kinds.

#include "sound/xmix/xmix_file.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "base/rtl/OsStr.h"
#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_string.h"
#include "sound/xmix/xmix_thread.h"

// Gives callers buffered reads, seeks and opens over the raw reads of a disk, memory or null
// source. XMixFileRead copies out of the file's buffer and calls XMixFileRefill before each copy;
// the refill keeps the position inside the loaded window by waiting, reloading or queueing.
// XMixFileEnableAsync grows the buffer to two blocks and links the file to a thread, which fills
// one block while the reader empties the other. The semaphore marks a block read in progress, the
// thread's lock guards its list of files, and a close must wait for the read before it frees
// anything.
struct XMixFileThread {
    XMixFileThread* next;  // the global list of file threads
    XMixFileThread* previous;
    XMixThread thread;
    XMixFile files;        // sentinel of its files
    // During a pass this holds the file to visit next, not the one being read, so that a close can
    // move it on.
    XMixFile* current;     // the file being served
    XMixCrit* lock;
    std::atomic<u8> running;  // read by the thread's pass, cleared by its stop
    u32 kind;              // 5 shared by ordinary files, 3 a net stream's own
    // When 1, the thread serves a single file and XMixFileClose frees it with that file.
    u8 owned;
};

namespace {
const char kSrc[] = "xmix_file";
constexpr u32 kThreadShared = 5;
constexpr u32 kThreadOwn = 3;

// The head is a sentinel: an empty list points at itself, so linking and unlinking need no null
// checks.
struct ThreadList {
    XMixFileThread head;
    XMixCrit* lock = nullptr;
    ThreadList() {
        head.next = &head;
        head.previous = &head;
    }
};

ThreadList& Threads() {
    static ThreadList* list = new ThreadList();  // outlives every file, never destroyed
    return *list;
}

// Makes the lock on first use; XMixFileThreadsRelease frees it and clears the pointer, after which
// the next call makes a new one.
XMixCrit* ThreadListLock() {
    ThreadList& t = Threads();
    if (!t.lock) XMixCritCreate(&t.lock, false);
    return t.lock;
}

// Reverses the bit order by swapping nibbles, then pairs, then neighbours: 0x01 becomes 0x10, 0x40
// and finally 0x80.
u8 Reverse8(u8 b) {
    b = u8((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = u8((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return u8((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// True once XMixFileEnableAsync has made the buffer two blocks long. A plain open gives one block,
// where bufferSize equals blockSize.
bool DoubleBuffered(const XMixFile* f) {
    return f->blockSize != 0 && f->bufferSize > f->blockSize;
}

// A negative length stands for one not known yet; ReadBlock may fill it in when the source reports
// its end.
bool LengthUnknown(const XMixFile* f) {
    return f->length < 0;
}

// Takes the semaphore, which is free only when no block read runs, and gives it straight back so
// the next read can take it. Files without a semaphore read on the caller's thread and have
// nothing to wait for.
void WaitInFlight(XMixFile* f) {
    if ((f->flags & kXMixFileReadInFlight) && f->semaphore) {
        XMixSemWait(f->semaphore);
        XMixSemSignal(f->semaphore, 0);
    }
}

// The share of the whole buffer that lies loaded ahead of the reader: with a 4096-byte buffer, a
// position of 5120 and data up to 6144, it is 1024 * 100 / 4096 = 25.
void UpdatePercent(XMixFile* f) {
    if (f->bufferSize == 0) return;
    s64 ahead = s64(f->lastBlockPosition) - s64(f->position);
    f->percentBuffered = ahead <= 0 ? 0 : u32(std::min<s64>(100, ahead * 100 / f->bufferSize));
}

// Reads the free part of the block at the write offset.
XMixResult ReadBlock(XMixFile* f, bool wait) {
    // With wait set the semaphore is taken here. The file thread passes false because
    // XMixFileRefill already took it when it queued the block; taking it again would block for
    // good. Either way it is given back at the end.
    if (wait && f->semaphore) XMixSemWait(f->semaphore);
    f->flags |= kXMixFileReadInFlight;
    // Bytes kept from before the buffer grew already fill the first partial bytes of the block, so
    // the read continues behind them and asks for that much less.
    u8* dest = f->buffer + f->bufferWriteOffset + f->partial;
    const u32 want = f->blockSize > f->partial ? f->blockSize - f->partial : 0;
    const u32 startPosition = f->lastBlockPosition;
    u32 total = 0;
    XMixResult r = kXMixOk;
    // A source may deliver less than asked without being at its end, so the loop goes on until the
    // block is full, an error or the end comes, or the file is cancelled.
    while (total < want) {
        u32 got = 0;
        const u32 asked = want - total;
        r = f->reallyRead(dest + total, asked, &got);
        // Must come before lastBlockPosition moves, since the end is counted from where this read
        // began. XMixFileRead stops at dataEnd, so the unfilled rest of the block is never handed
        // out.
        if (r == kXMixErrFileEof) f->dataEnd = f->lastBlockPosition + std::min(got, asked);
        if (r == kXMixErrFileEof && LengthUnknown(f) && startPosition != 0) {
            f->length = s32(std::min<u32>(startPosition, 0x7FFFFFFF));
            f->fullLength = f->size = u32(f->length);
        }
        // The user's callback only sees the bytes already read; its count and result are dropped.
        if (f->userCallbacks && f->userCallbacks->read) {
            u32 ignored = 0;
            f->userCallbacks->read(f->userHandle, dest + total, got, &ignored, f->userData);
        }
        // Nothing read would loop forever, and a count above what was asked cannot be believed;
        // neither moves the positions.
        if (got == 0 || got > asked) break;
        f->lastBlockPosition += got;
        total += got;
        UpdatePercent(f);
        if (r != kXMixOk || (f->flags & kXMixFileCancelled)) break;
    }
    f->halfFull[f->bufferWriteOffset >= f->blockSize ? 1 : 0] = 1;
    // The write offset moves by a whole block even after a short read, so the two halves keep
    // alternating: with blocks of 2048 it goes 0, 2048, 0.
    f->bufferWriteOffset += f->blockSize;
    if (f->bufferWriteOffset >= f->bufferSize) f->bufferWriteOffset = 0;
    if (f->partial) f->partial = 0;
    // Kept for the next XMixFileRefill, which is how an error on the file thread reaches the
    // reader.
    f->backgroundResult = r;
    // Cleared last: a reader that sees the read done sees all it wrote.
    f->flags &= ~(kXMixFileReadInFlight | kXMixFileBlockRequested);
    if (f->semaphore) XMixSemSignal(f->semaphore, 0);
    return r;
}

// Drops what is buffered and moves the source to the start of the window that holds the position.
// With a 4096-byte buffer and position 5000 the window starts at 4096 and the read offset is 904.
// It loads nothing itself, and bufferSize must not be 0.
XMixResult Resynchronise(XMixFile* f) {
    // A block read still running would write into the buffer and move the source while both are
    // being reset.
    WaitInFlight(f);
    f->bufferWriteOffset = 0;
    f->partial = 0;
    f->halfFull[0] = f->halfFull[1] = 0;
    f->bufferReadOffset = f->position % f->bufferSize;
    f->bufferedEnd = f->lastBlockPosition = f->position - f->position % f->bufferSize;
    XMixResult r = f->reallySeek(f->bufferedEnd);
    if (f->userCallbacks && f->userCallbacks->seek) f->userCallbacks->seek(f->userHandle, f->bufferedEnd, f->userData);
    return r;
}

// One synchronous block read at the buffered end.
XMixResult ReadNextBlock(XMixFile* f) {
    // ReadBlock counts lastBlockPosition up byte by byte, so it has to start at the block's
    // beginning.
    f->lastBlockPosition = f->bufferedEnd;
    XMixResult r = ReadBlock(f, true);
    if (r != kXMixOk && r != kXMixErrFileEof) return r;
    if (r == kXMixErrFileEof && !DoubleBuffered(f) && LengthUnknown(f)) return r;
    // Moves by a full block even when the data ended early, which keeps bufferedEnd on block
    // boundaries; dataEnd marks where the real bytes stop.
    f->bufferedEnd += f->blockSize;
    return r;
}

// The caller holds the thread's lock, or the thread has ended. The file is left linked to itself,
// so unlinking it again changes nothing.
void Unlink(XMixFile* f) {
    f->threadPrevious->threadNext = f->threadNext;
    f->threadNext->threadPrevious = f->threadPrevious;
    f->threadNext = f->threadPrevious = f;
}

// One walk over the thread's files, reading a block for each that has a request.
int FileThreadPass(void* data) {
    auto* t = static_cast<XMixFileThread*>(data);
    if (!t->running) return 0;
    XMixCritEnter(t->lock);
    for (XMixFile* f = t->files.threadNext; f != &t->files;) {
        // Stored in the thread and not in a local because the lock is let go during the read: if
        // the next file is closed meanwhile, XMixFileClose moves this pointer past it.
        t->current = f->threadNext;
        if (f->flags & kXMixFileBlockRequested) {
            // The read can be slow, and holding the lock through it would stall files being opened
            // or closed on this thread.
            XMixCritLeave(t->lock);
            ReadBlock(f, false);
            XMixCritEnter(t->lock);
        }
        f = t->current;
    }
    t->current = nullptr;
    XMixCritLeave(t->lock);
    return 0;
}

XMixResult FileThreadCreate(u32 kind, bool owned, XMixFileThread** out) {
    void* block = XMixMemCalloc(sizeof(XMixFileThread), kSrc, __LINE__, 0);
    if (!block) return kXMixErrMemory;
    auto* t = new (block) XMixFileThread();
    t->files.threadNext = t->files.threadPrevious = &t->files;
    t->kind = kind;
    t->owned = owned ? 1 : 0;
    XMixResult r = XMixCritCreate(&t->lock, false);
    if (r == kXMixOk) {
        // Set before the thread starts, because a pass returns at once while it is 0.
        t->running = 1;
        r = XMixThreadCreate(&t->thread, "XMix file thread", FileThreadPass, t, 1, 0, 0, true, 0);
    }
    if (r != kXMixOk) {
        // Undoes the steps by hand, as the record was built in place in a raw block: lock first,
        // then destructor, then memory.
        if (t->lock) XMixCritFree(t->lock);
        t->~XMixFileThread();
        XMixMemFree(t, kSrc, __LINE__, 0);
        return r;
    }
    XMixCritHold hold(ThreadListLock());
    ThreadList& list = Threads();
    t->next = &list.head;
    t->previous = list.head.previous;
    list.head.previous->next = t;
    list.head.previous = t;
    *out = t;
    return kXMixOk;
}

void FileThreadFree(XMixFileThread* t) {
    // The thread is stopped before its files are touched, which is why the list below is walked
    // without the lock.
    t->running = 0;
    XMixThreadDestroy(&t->thread);
    // Files still served (streams that outlive their system) read their
    // requested block here and read on the caller's thread from now on.
    while (t->files.threadNext != &t->files) {
        XMixFile* f = t->files.threadNext;
        // A queued request holds the file's semaphore; without this read nobody would give it
        // back, and the next wait on the file would hang.
        if (f->flags & kXMixFileBlockRequested) ReadBlock(f, false);
        Unlink(f);
        f->thread = nullptr;
    }
    {
        XMixCritHold hold(ThreadListLock());
        t->previous->next = t->next;
        t->next->previous = t->previous;
    }
    XMixCritFree(t->lock);
    t->~XMixFileThread();
    XMixMemFree(t, kSrc, __LINE__, 0);
}

// Looks at the name kept by the open, as 16-bit text when the wide flag is set. A kind that keeps
// no name, such as a memory file, never matches.
bool IsNetName(const XMixFile* f) {
    if (f->flags & kXMixFileWideName) {
        return XMixWideStrICmpN(reinterpret_cast<const char16_t*>(f->name), u"http://", 7) == 0;
    }
    return XMixStrICmpN(f->name, "http://", 7) == 0;
}
}  // namespace

XMixFile::XMixFile() {
    XMixFileConstruct(this);
}

XMixFile::~XMixFile() = default;

XMixResult XMixFile::getTags(XMixTagList**) {
    return kXMixErrTagNotFound;
}

// An unknown length is negative and so comes out as a value above 0x7FFFFFFF.
XMixResult XMixFile::getSize(u32* out) {
    if (!out) return kXMixErrInvalidParam;
    *out = u32(length);
    return kXMixOk;
}

XMixResult XMixFile::reallyOpen(const void*, u32*) {
    return kXMixOk;
}
XMixResult XMixFile::reallyClose() {
    return kXMixOk;
}
// Reading and seeking are refused by default while opening, closing and cancelling succeed, so a
// kind overrides just what it has a source for.
XMixResult XMixFile::reallyRead(void*, u32, u32* read) {
    if (read) *read = 0;
    return kXMixErrUnsupported;
}
XMixResult XMixFile::reallySeek(u32) {
    return kXMixErrUnsupported;
}
XMixResult XMixFile::reallyCancel() {
    return kXMixOk;
}

// Returns a zeroed raw block with no constructor run; the caller builds the file in place, and
// XMixFileFree destroys and releases it.
void* XMixFileAllocate(u32 bytes) {
    return XMixMemCalloc(bytes, kSrc, __LINE__, 0);
}

// Does not call XMixFileClose, so an open file has to be closed first.
void XMixFileFree(XMixFile* file) {
    if (!file) return;
    file->~XMixFile();
    XMixMemFree(file, kSrc, __LINE__, 0);
}

// Frees the buffer through its allocation (an aligned block lent at the
// open has one of its own).
static void FreeBuffer(XMixFile* file) {
    XMixMemFree(file->bufferAllocation ? file->bufferAllocation : file->buffer, kSrc, __LINE__, 0);
    file->buffer = nullptr;
    file->bufferAllocation = nullptr;
    // A size of 0 is what makes XMixFileRead go straight to the source.
    file->bufferSize = 0;
}

// The buffer pointers, callbacks and system are cleared here because XMixFileInit leaves them as
// they are.
void XMixFileConstruct(XMixFile* file) {
    file->threadNext = file->threadPrevious = file;
    file->userHandle = file->userData = nullptr;
    file->kind = 0;
    file->userCallbacks = nullptr;
    file->system = nullptr;
    file->buffer = nullptr;
    file->bufferAllocation = nullptr;
    file->semaphore = nullptr;
    XMixFileInit(file, 0, kXMixFileDefaultBlock);
}

// Meant for a file that is not open: the semaphore and thread are forgotten, not freed or
// unlinked. The length is capped at 0x7FFFFFFF while size keeps the full value.
void XMixFileInit(XMixFile* file, u32 size, u32 blockSize) {
    file->length = s32(std::min<u32>(size, 0x7FFFFFFF));
    file->fullLength = file->size = size;
    std::memset(file->name, 0, sizeof(file->name));
    std::memset(file->key, 0, sizeof(file->key));
    file->keyLength = file->keyIndex = 0;
    file->bufferReadOffset = file->bufferSize = file->partial = file->bufferWriteOffset = 0;
    file->blockSize = blockSize;
    file->position = file->bufferedEnd = file->lastBlockPosition = file->startOffset = 0;
    file->dataEnd = 0xFFFFFFFF;
    file->percentBuffered = 0;
    file->backgroundResult = kXMixOk;
    file->thread = nullptr;
    file->semaphore = nullptr;
    file->flags = kXMixFileSeekable | kXMixFileKeepName;
    file->halfFull[0] = file->halfFull[1] = 0;
}

XMixResult XMixFileOpen(XMixFile* file, const void* name, u32 size, bool wide, const char* key) {
    if (!file) return kXMixErrInvalidParam;
    // Lengths and positions are signed 32-bit counts from here on.
    if (size > 0x7FFFFFFF) return kXMixErrFileBad;
    file->flags &= ~(kXMixFileCancelled | kXMixFileStarving | kXMixFileSwapBytes);
    file->position = file->bufferedEnd = file->lastBlockPosition = 0;
    file->dataEnd = 0xFFFFFFFF;
    file->bufferReadOffset = file->bufferWriteOffset = 0;
    file->partial = 0;
    file->percentBuffered = 0;
    file->keyIndex = 0;
    file->length = s32(size);
    file->fullLength = size;
    // Only these flags survive an open, so others, such as kXMixFileSwapBytes, have to be set
    // after it.
    file->flags &= kXMixFileSeekable | kXMixFileKeepName | kXMixFileReadInFlight | kXMixFileBlockRequested;
    if (wide) file->flags |= kXMixFileWideName;
    if (key) {
        // The key is cut to the space for it and stored without a terminator; keyLength alone says
        // where it ends.
        file->keyLength = s32(std::min<u32>(XMixStrLen(key), kXMixFileKeyBytes));
        std::memcpy(file->key, key, size_t(file->keyLength));
    } else {
        file->keyLength = 0;
    }
    // A buffer lent before the open is kept with its own size. A block size of 0 leaves the file
    // unbuffered.
    if (file->blockSize != 0 && !file->buffer) {
        file->buffer = static_cast<u8*>(XMixMemAlloc(file->blockSize, kSrc, __LINE__, 0, false));
        if (!file->buffer) return kXMixErrMemory;
        file->bufferSize = file->blockSize;
    }
    // Passed in as the caller's size; the kind may replace it with the real one or leave it.
    u32 opened = size;
    XMixResult r = file->reallyOpen(name, &opened);
    if (r != kXMixOk) {
        FreeBuffer(file);
        return r;
    }
    if (opened > 0x7FFFFFFF) {
        file->reallyClose();
        FreeBuffer(file);
        return kXMixErrFileBad;
    }
    file->size = opened;
    if ((file->flags & kXMixFileKeepName) && name) {
        std::memset(file->name, 0, sizeof(file->name));
        if (wide) {
            // Wide names share the same bytes, so half as many characters fit. The cleared array
            // supplies the terminator.
            XMixWideStrCopyN(reinterpret_cast<char16_t*>(file->name), static_cast<const char16_t*>(name),
                             kXMixFileNameBytes / 2 - 1);
        } else {
            XMixStrCopyN(file->name, static_cast<const char*>(name), kXMixFileNameBytes - 1);
        }
    }
    if (file->userCallbacks && file->userCallbacks->open) {
        u32 ignored = 0;
        file->userCallbacks->open(name, wide, &ignored, &file->userHandle, &file->userData);
    }
    // A size given by the caller limits the file, and 0 means all of it: asking for 1000 of a
    // 5000-byte file gives length 1000 and size 5000.
    if (file->length == 0) file->length = s32(file->size);
    file->fullLength = u32(file->length);
    return kXMixOk;
}

// The flag ends ReadBlock's loop after the read it is in, and reallyCancel lets the kind react as
// well.
XMixResult XMixFileCancel(XMixFile* file) {
    if (!file) return kXMixErrInvalidParam;
    file->flags |= kXMixFileCancelled;
    return file->reallyCancel();
}

XMixResult XMixFileClose(XMixFile* file) {
    if (!file) return kXMixErrInvalidParam;
    XMixFileCancel(file);
    // The read must be over before the source, semaphore and buffer go, since the file thread uses
    // all three.
    WaitInFlight(file);
    if (XMixFileThread* t = file->thread) {
        {
            XMixCritHold hold(t->lock);
            // Has to precede Unlink, which points the file at itself; the walk would otherwise
            // continue on a closed file.
            if (t->current == file) t->current = file->threadNext;
            Unlink(file);
        }
        file->thread = nullptr;
        // Outside the hold's scope, because FileThreadFree frees the very lock it held.
        if (t->owned) FileThreadFree(t);
    }
    XMixResult r = file->reallyClose();
    if (file->semaphore) {
        XMixSemFree(file->semaphore);
        file->semaphore = nullptr;
    }
    if (file->userCallbacks && file->userCallbacks->close) file->userCallbacks->close(file->userHandle, file->userData);
    FreeBuffer(file);
    return r;
}

// Makes sure the bytes at the position are in the buffer, and starts read-ahead where it can. An
// earlier hard error is returned again; a try-again or end result does not stop further reads.
XMixResult XMixFileRefill(XMixFile* file) {
    XMixFile* f = file;
    if (f->backgroundResult != kXMixOk && f->backgroundResult != kXMixErrFileTryAgain &&
        f->backgroundResult != kXMixErrFileEof) {
        return f->backgroundResult;
    }
    const bool twoBlocks = DoubleBuffered(f);
    // Counts the blocks from the position to bufferedEnd, rounded up; -1 means the position is not
    // in the loaded window. With blocks of 2048, position 2148 and an end of 6144, 3996 bytes
    // remain, which makes 2.
    s32 ahead = -1;
    if (f->bufferedEnd >= f->position) {
        const u32 between = f->bufferedEnd - f->position;
        if (!twoBlocks || (f->flags & (kXMixFileNoReadAhead | kXMixFileBlockRequested)) ||
            between / f->blockSize <= 1) {
            ahead = s32((u64(between) + f->blockSize - 1) / f->blockSize);
            if (f->partial) {
                f->percentBuffered = 0;
            } else {
                UpdatePercent(f);
            }
        }
    }
    if (f->partial) {
        // After the buffer grew, the old counts no longer fit the new block size, so the window is
        // started again. A seekable file is reloaded from its source; any other keeps its old
        // bytes and ReadBlock adds the rest behind them.
        if (ahead < 3) {
            f->lastBlockPosition = f->partial;
            f->bufferedEnd = f->position - f->bufferReadOffset;
            ahead = -1;
        } else {
            f->partial = 0;
        }
    }
    // With 2 the reader is still in the earlier block and may go on while the later one loads.
    // With 1 it has entered the last block, which must be complete.
    if (ahead != 2) WaitInFlight(f);
    // The reader has left one half, so the thread may refill it. The semaphore is taken here on
    // the thread's behalf, and the flags and positions are set before the wake so that the pass
    // finds a finished request.
    if (twoBlocks && ahead == 1 && f->thread) {
        if (f->semaphore) XMixSemWait(f->semaphore);
        f->flags |= kXMixFileReadInFlight | kXMixFileBlockRequested;
        f->lastBlockPosition = f->bufferedEnd;
        f->bufferedEnd += f->blockSize;
        XMixThreadWake(&f->thread->thread, 0);
        return kXMixOk;
    }
    if ((twoBlocks && ahead == 2) || (!twoBlocks && ahead == 1)) return kXMixOk;
    // With 0 the source already stands at the next block and no seek is needed.
    if (ahead != 0 && (f->flags & kXMixFileSeekable)) {
        XMixResult r = Resynchronise(f);
        if (r != kXMixOk) return r;
    }
    XMixResult r = ReadNextBlock(f);
    if (r != kXMixOk && r != kXMixErrFileEof) return r;
    if (r == kXMixErrFileEof && !twoBlocks && LengthUnknown(f)) return r;
    // The position lies in the second half, so the first block alone does not reach it: position
    // 7000 in a 4096-byte buffer has window 4096 and offset 2904, past a block of 2048.
    if (twoBlocks && f->bufferReadOffset >= f->blockSize) {
        XMixResult second = ReadNextBlock(f);
        if (second != kXMixOk && second != kXMixErrFileEof) return second;
        if (second == kXMixErrFileEof) r = second;
    }
    return r;
}

XMixResult XMixFileRead(XMixFile* file, void* buffer, u32 elementSize, u32 count, u32* read) {
    if (read) *read = 0;
    // Computed in 64 bits so that a large element size times count cannot wrap round the limit.
    const u64 wanted = u64(elementSize) * count;
    if (!file || !buffer || wanted > 0x7FFFFFFF) return kXMixErrInvalidParam;
    XMixFile* f = file;
    u32 bytes = u32(wanted);
    bool cut = false;
    if (!LengthUnknown(f)) {
        const u64 end = u64(f->startOffset) + u64(u32(f->length));
        if (f->position > end) return kXMixErrFileBad;
        // A request across the end is shortened and reported as the end afterwards: start offset
        // 100, length 50 and position 140 leave 10 of 20 bytes.
        if (f->position + u64(bytes) > end) {
            bytes = u32(end - f->position);
            cut = true;
        }
    }
    u8* out = static_cast<u8*>(buffer);
    u32 served = 0;
    XMixResult result = kXMixOk;
    while (served < bytes) {
        const u32 remaining = bytes - served;
        // Unbuffered files, and single-block seekable ones at a block start wanting more than a
        // block, read straight into the caller's memory. With blocks of 2048, a request for 5000
        // takes 4096 this way and the last 904 through the buffer.
        if (f->bufferSize == 0 || (!DoubleBuffered(f) && (f->flags & kXMixFileSeekable) && f->bufferReadOffset == 0 &&
                                   remaining > f->blockSize)) {
            // The source stands at bufferedEnd, so a position anywhere else needs a seek first.
            if (f->bufferSize != 0 && f->position != f->bufferedEnd) {
                XMixResult r = Resynchronise(f);
                if (r != kXMixOk) {
                    result = r;
                    break;
                }
            }
            const u32 whole = f->bufferSize == 0 ? remaining : remaining / f->blockSize * f->blockSize;
            u32 got = 0;
            XMixResult r = f->reallyRead(out + served, whole, &got);
            got = std::min(got, whole);
            if (f->userCallbacks && f->userCallbacks->read) {
                u32 ignored = 0;
                f->userCallbacks->read(f->userHandle, out + served, got, &ignored, f->userData);
            }
            if (r != kXMixOk && r != kXMixErrFileEof) {
                result = r;
                break;
            }
            f->lastBlockPosition = f->bufferedEnd;
            f->bufferedEnd += got;
            served += got;
            f->position += got;
            if (f->bufferSize != 0) {
                // The buffer's blocks stay on block boundaries: after a short read the
                // next refill starts again from the window that holds the position.
                f->bufferReadOffset = f->position % f->bufferSize;
                if (f->position % f->blockSize != 0) f->bufferedEnd = f->position - f->position % f->bufferSize;
            }
            // No bytes and no error would otherwise repeat this loop forever.
            if (got == 0) r = kXMixErrFileEof;
            if (r == kXMixErrFileEof) {
                result = r;
                break;
            }
            continue;
        }
        XMixResult r = XMixFileRefill(f);
        // The refill met the end while loading, but the reader may still have bytes before it; the
        // check against dataEnd decides.
        if (r == kXMixErrFileEof && (DoubleBuffered(f) || !LengthUnknown(f))) r = kXMixOk;
        if (r != kXMixOk) {
            result = r;
            break;
        }
        // A kind whose data ran out before its length said serves no stale bytes.
        const u32 dataEnd = f->dataEnd;
        if (f->position >= dataEnd) {
            result = kXMixErrFileEof;
            break;
        }
        // Stops at the block's edge so that the next refill can wait for or queue a block: offset
        // 3000 in blocks of 2048 is 952 into the second, leaving 1096.
        const u32 take = std::min({remaining, f->blockSize - f->bufferReadOffset % f->blockSize, dataEnd - f->position});
        std::memcpy(out + served, f->buffer + f->bufferReadOffset, take);
        f->bufferReadOffset += take;
        if (f->bufferReadOffset >= f->bufferSize) f->bufferReadOffset = 0;
        served += take;
        f->position += take;
    }
    if ((f->flags & kXMixFileSwapBytes) && (elementSize == 2 || elementSize == 4)) {
        // Only whole elements are turned; bytes of a last incomplete one stay as read.
        for (u32 i = 0; i + elementSize <= served; i += elementSize) std::reverse(out + i, out + i + elementSize);
    }
    // Runs after the byte swap. Each byte is xored with the next key byte and then has its bits
    // reversed; keyIndex carries on from one read to the next.
    if (f->keyLength > 0) {
        for (u32 i = 0; i < served; ++i) {
            out[i] = Reverse8(u8(out[i] ^ f->key[f->keyIndex]));
            if (++f->keyIndex >= f->keyLength) f->keyIndex = 0;
        }
    }
    // Counts whole elements only: 10 bytes of 4-byte elements report 2, though the position has
    // moved by 10.
    if (read) *read = elementSize ? served / elementSize : 0;
    if (result != kXMixOk) return result;
    return cut ? kXMixErrFileEof : kXMixOk;
}

// Origin 0 counts from the start offset, 1 from the position and 2 from the end. Targets outside
// the file are clamped, not refused: start 100, length 50, origin 2 and offset -80 give 70, which
// becomes 100.
XMixResult XMixFileSeek(XMixFile* file, s32 offset, s32 origin) {
    if (!file || origin < 0 || origin > 2) return kXMixErrInvalidParam;
    XMixFile* f = file;
    const bool known = !LengthUnknown(f);
    const s64 end = s64(f->startOffset) + (known ? s64(f->length) : 0);
    s64 base = origin == 0 ? s64(f->startOffset) : origin == 1 ? s64(f->position.load()) : end;
    s64 target = base + offset;
    if (target < s64(f->startOffset) || (known && target > end)) target = offset < 0 ? f->startOffset : end;
    if (target > 0xFFFFFFFFll) target = 0xFFFFFFFFll;
    const u32 to = u32(target);
    // Such a source cannot go back, so a single-block file may move only within the loaded block
    // or the next one: with blocks of 2048 and bufferedEnd 4096, from 2048 to 6143.
    if (!(f->flags & kXMixFileSeekable)) {
        if (f->bufferedEnd == 0 && to >= f->blockSize) return kXMixErrFileCouldNotSeek;
        if (!DoubleBuffered(f) && f->bufferedEnd != 0) {
            const u64 blockStart = f->bufferedEnd >= f->blockSize ? f->bufferedEnd - f->blockSize : 0;
            if (to < blockStart || u64(to) >= u64(f->bufferedEnd) + f->blockSize) return kXMixErrFileCouldNotSeek;
        }
    }
    f->position = to;
    // The key's phase follows the absolute position, so a read after a seek uses the same key
    // bytes as reading straight through: position 10 with a 4-byte key gives index 2.
    f->keyIndex = f->keyLength > 0 ? s32(to % u32(f->keyLength)) : 0;
    if (f->bufferSize != 0) {
        // Only the bookkeeping moves here. The next refill compares the position with the window
        // and seeks the source if it has to.
        f->bufferReadOffset = to % f->bufferSize;
        return kXMixOk;
    }
    XMixResult r = f->reallySeek(to);
    if (f->userCallbacks && f->userCallbacks->seek) f->userCallbacks->seek(f->userHandle, to, f->userData);
    return r;
}

XMixResult XMixFileTell(XMixFile* file, u32* position) {
    if (!file || !position) return kXMixErrInvalidParam;
    *position = file->position - file->startOffset;
    return kXMixOk;
}

// Leaves the position alone, so a caller that wants the new start must seek. The length shrinks to
// what is left: size 5000 with offset 4500 gives at most 500.
XMixResult XMixFileSetStartOffset(XMixFile* file, u32 offset) {
    if (!file) return kXMixErrInvalidParam;
    file->startOffset = offset;
    const u32 left = file->size > offset ? file->size - offset : 0;
    file->length = s32(std::min(file->fullLength, left));
    return kXMixOk;
}

XMixResult XMixFileGetStartOffset(XMixFile* file, u32* offset) {
    if (!file || !offset) return kXMixErrInvalidParam;
    *offset = file->startOffset;
    return kXMixOk;
}

XMixResult XMixFileSetName(XMixFile* file, const char* name) {
    if (!file || !name) return kXMixErrInvalidParam;
    std::memset(file->name, 0, sizeof(file->name));
    XMixStrCopyN(file->name, name, kXMixFileNameBytes - 1);
    return kXMixOk;
}

XMixResult XMixFileEnableAsync(XMixFile* file, u32 minimumBlock, const void* data) {
    if (!file) return kXMixErrInvalidParam;
    XMixFile* f = file;
    if (f->blockSize == 0) return kXMixOk;
    // The block grows to the largest multiple of the old size within the minimum, and never below
    // one: 2048 with a minimum of 5000 gives 4096, so a buffer of 8192.
    const u64 block = u64(f->blockSize) * std::max<u64>(1, std::max<u32>(minimumBlock, 2048) / f->blockSize);
    const u64 total = block * 2;
    if (total > 0x7FFFFFFF) return kXMixErrMemory;
    if (!f->semaphore) {
        XMixResult r = XMixSemCreate(&f->semaphore);
        if (r != kXMixOk) return r;
        // Signalled once at the start to stand for no read in progress, so the first wait passes.
        XMixSemSignal(f->semaphore, 0);
    }
    const u32 oldSize = f->bufferSize;
    u8* grown = nullptr;
    if (data || f->bufferAllocation) {
        // A lent block is not grown in place.
        grown = static_cast<u8*>(XMixMemAlloc(u32(total), kSrc, __LINE__, 0, false));
        if (!grown) return kXMixErrMemory;
        // When data is given it must hold at least the old buffer's size. The copy comes before
        // FreeBuffer, since the source may be that buffer.
        std::memcpy(grown, data ? data : f->buffer, oldSize);
        FreeBuffer(f);
    } else {
        grown = static_cast<u8*>(XMixMemRealloc(f->buffer, u32(total), kSrc, __LINE__, 0));
        if (!grown) return kXMixErrMemory;
    }
    f->buffer = grown;
    // Tells the refill that the front of the first, now larger, block already holds this many
    // bytes.
    f->partial = oldSize;
    f->blockSize = u32(block);
    f->bufferSize = u32(total);
    XMixFileThread* t = nullptr;
    if (IsNetName(f)) {
        // A pass reads its files one after another, so a slow net stream on the shared thread
        // would hold up the others.
        XMixResult r = FileThreadCreate(kThreadOwn, true, &t);
        if (r != kXMixOk) return r;
    } else {
        XMixCrit* lock = ThreadListLock();
        XMixCritEnter(lock);
        ThreadList& list = Threads();
        for (XMixFileThread* x = list.head.next; x != &list.head; x = x->next) {
            if (x->kind == kThreadShared) {
                t = x;
                break;
            }
        }
        XMixCritLeave(lock);
        if (!t) {
            XMixResult r = FileThreadCreate(kThreadShared, false, &t);
            if (r != kXMixOk) return r;
        }
    }
    {
        // The thread may be walking its list at this moment.
        XMixCritHold hold(t->lock);
        f->threadNext = &t->files;
        f->threadPrevious = t->files.threadPrevious;
        t->files.threadPrevious->threadNext = f;
        t->files.threadPrevious = f;
        f->thread = t;
    }
    // Loads the first data on the caller's thread. Meeting the end here only means a short file,
    // so it counts as success.
    XMixResult r = XMixFileRefill(f);
    return r == kXMixErrFileEof ? kXMixOk : r;
}

// Each round picks the first thread under the lock but frees it after letting go, because
// FileThreadFree takes the list lock itself. That call also unlinks the thread, so the loop ends.
XMixResult XMixFileThreadsRelease() {
    ThreadList& list = Threads();
    for (;;) {
        XMixFileThread* t = nullptr;
        {
            XMixCritHold hold(ThreadListLock());
            if (list.head.next != &list.head) t = list.head.next;
        }
        if (!t) break;
        FileThreadFree(t);
    }
    if (list.lock) {
        XMixCritFree(list.lock);
        list.lock = nullptr;
    }
    return kXMixOk;
}

const char* XMixFileThreadName(const XMixFileThread* thread) {
    return thread ? thread->thread.name : nullptr;
}

s32 XMixFileThreadFileCount(XMixFileThread* thread) {
    if (!thread) return 0;
    XMixCritHold hold(thread->lock);
    s32 n = 0;
    for (XMixFile* f = thread->files.threadNext; f != &thread->files; f = f->threadNext) ++n;
    return n;
}

// Disk files.

XMixResult XMixDiskFile::reallyOpen(const void* name, u32* outSize) {
    const bool wide = (flags & kXMixFileWideName) != 0;
    if (!name || (wide ? XMixWideStrLen(static_cast<const char16_t*>(name)) == 0
                       : XMixStrLen(static_cast<const char*>(name)) == 0)) {
        return kXMixErrFileNotFound;
    }
    // The absolute form must fit the 2047 characters a path may have.
    std::u16string text;
    if (wide) {
        text = static_cast<const char16_t*>(name);
    } else {
        const char* narrow = static_cast<const char*>(name);
        // The first call only measures; counting the converted characters makes the limit apply to
        // the path's length as 16-bit text.
        const s32 n = OsStrFromAnsi(nullptr, narrow, 0);
        text.resize(size_t(n) + 1);
        OsStrFromAnsi(text.data(), narrow, n + 1);
        text.resize(size_t(n));
    }
    // A leading slash or backslash, or a colon as second character as in a drive name, makes the
    // path absolute. Others have the working directory and one separator added to their length.
    const bool absolute = text[0] == u'/' || text[0] == u'\\' || (text.size() > 1 && text[1] == u':');
    size_t total = text.size();
    if (!absolute) {
        char cwd[kXMixFileAbsolutePathBytes];
        if (!getcwd(cwd, sizeof(cwd))) return kXMixErrInvalidParam;
        total += std::strlen(cwd) + 1;
    }
    if (total > kXMixFileAbsolutePathBytes - 1) return kXMixErrInvalidParam;
    // The file is opened by the name as given; the converted text served only the length check.
    return XMixOsFileOpen(name, "rb", wide, outSize, &handle);
}

XMixResult XMixDiskFile::reallyClose() {
    // Closing twice is harmless, as the handle is reset after the first.
    if (handle == kXMixInvalidFile) return kXMixOk;
    XMixResult r = XMixOsFileClose(handle);
    handle = kXMixInvalidFile;
    return r;
}

XMixResult XMixDiskFile::reallyRead(void* out, u32 bytes, u32* read) {
    *read = 0;
    // Reads off the system's thread go one at a time once the disk lock exists.
    const bool locked = system && XMixDiskLock(true) == kXMixOk;
    u32 count = 0;
    XMixResult r = XMixOsFileRead(handle, out, bytes, &count);
    if (locked) XMixDiskLock(false);
    *read = count;
    if (r != kXMixOk) return r;
    // The system call reports a short count as success; the callers here need it as the end of the
    // file.
    return count < bytes ? kXMixErrFileEof : kXMixOk;
}

XMixResult XMixDiskFile::reallySeek(u32 to) {
    return XMixOsFileSeek(handle, to);
}

// Memory files.

XMixResult XMixMemoryFile::reallyOpen(const void* given, u32*) {
    readPosition = 0;
    // What is given is the data itself, not a name, and clearing the flag keeps XMixFileOpen from
    // copying it as text. The bytes are not copied either, so they must outlive the file.
    flags &= ~kXMixFileKeepName;
    data = static_cast<const u8*>(given);
    return kXMixOk;
}

XMixResult XMixMemoryFile::reallyRead(void* out, u32 bytes, u32* read) {
    const u32 total = size;
    const u32 left = total > readPosition ? total - readPosition : 0;
    const u32 n = std::min(bytes, left);
    if (n && data) std::memcpy(out, data + readPosition, n);
    *read = n;
    readPosition += n;
    return n < bytes ? kXMixErrFileEof : kXMixOk;
}

XMixResult XMixMemoryFile::reallySeek(u32 to) {
    readPosition = std::min(to, size);
    return kXMixOk;
}

// Null files.

XMixResult XMixNullFile::reallyOpen(const void*, u32* outSize) {
    readPosition = 0;
    *outSize = 0;
    return kXMixOk;
}

// Moves the position and reports bytes as read but leaves the caller's buffer untouched. An
// unknown, negative length counts as empty.
XMixResult XMixNullFile::reallyRead(void*, u32 bytes, u32* read) {
    const u32 total = u32(std::max(length, 0));
    const u32 left = total > readPosition ? total - readPosition : 0;
    const u32 n = std::min(bytes, left);
    *read = n;
    readPosition += n;
    return n < bytes ? kXMixErrInvalidParam : kXMixOk;
}

XMixResult XMixNullFile::reallySeek(u32 to) {
    readPosition = std::min(to, u32(std::max(length, 0)));
    return kXMixOk;
}
