// The worker that opens sounds and changes a stream's sub-sound without
// blocking the caller: it takes one queued sound per wake-up, records the
// result in the sound's open state and calls the sound's completion.

#include "sound/xmix/xmix_async.h"

#include <new>

#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_os_misc.h"
#include "sound/xmix/xmix_output.h"
#include "sound/xmix/xmix_sample.h"
#include "sound/xmix/xmix_soundi.h"
#include "sound/xmix/xmix_systemi.h"

namespace {

const char kSrc[] = "xmix_async";

// Head of the ring of workers. It links to itself from the start, so a next pointer equal to the
// head means no worker exists, even before the first call. Changes to the ring are made under
// s_globalLock.
XMixAsyncThread s_workers = {&s_workers, &s_workers, nullptr, {}, {}, {}, nullptr, 0, {}, {}, {}};
std::atomic<XMixCrit*> s_globalLock{nullptr};

// Several threads may get here at once: each makes a lock, the compare-exchange lets one pointer
// in, and a loser frees its own. The lock then stays until XMixAsyncReleaseAll.
XMixResult GlobalLock() {
    if (s_globalLock.load()) return kXMixOk;
    XMixCrit* made = nullptr;
    XMixResult r = XMixCritCreate(&made, false);
    if (r != kXMixOk) return r;
    XMixCrit* expected = nullptr;
    if (!s_globalLock.compare_exchange_strong(expected, made)) XMixCritFree(made);
    return kXMixOk;
}

void QueueInit(XMixAsyncQueueNode* head) {
    head->next = head->previous = head;
    head->sound = nullptr;
}

// The node ends up linked to itself, so unlinking it a second time changes nothing.
void QueueUnlink(XMixAsyncQueueNode* n) {
    n->previous->next = n->next;
    n->next->previous = n->previous;
    n->next = n->previous = n;
}

// Adding at the tail while the worker takes from the front keeps first-in, first-out order. The
// node must not be in a queue already, because its old neighbours are not relinked.
void QueueAppend(XMixAsyncQueueNode* head, XMixAsyncQueueNode* n) {
    n->next = head;
    n->previous = head->previous;
    head->previous->next = n;
    head->previous = n;
}

int ThreadProc(void* data) {
    return XMixAsyncThreadProc(static_cast<XMixAsyncThread*>(data));
}

// Records the result and tells the caller: the state first, then the callback.
void Complete(XMixSoundObject* sound, XMixAsyncRecord* record, XMixResult result, XMixAsyncThread* worker) {
    record->worker = nullptr;
    record->result = result;
    // The flag covers both the state change and the callback and is cleared in the last line, so
    // the sound must still exist when the callback returns.
    sound->internalFlags |= kXMixSoundReading;
    const u32 state = result != kXMixOk ? kXMixOpenError : kXMixOpenReady;
    sound->openState = state;
    if (sound->parent) sound->parent->openState = state;
    // Only a failure is stored; success leaves the earlier value in place.
    if (result != kXMixOk) sound->asyncResult = result;
    if (worker) worker->busy = 0;
    if (record->hasExtra && record->extra.nonBlockCallback) {
        // The user data is set before the call so that the callback can read it from the sound.
        // Both callers have let go of the worker's lock by now, so the callback may queue another
        // sound.
        sound->userData = record->extra.userData;
        record->extra.nonBlockCallback(sound, result);
    }
    sound->internalFlags &= ~kXMixSoundReading;
}

}  // namespace

XMixResult XMixAsyncRecordCreate(XMixSoundObject* sound) {
    void* block = XMixMemCalloc(sizeof(XMixAsyncRecord), kSrc, __LINE__, 0);
    if (!block) return kXMixErrMemory;
    auto* record = new (block) XMixAsyncRecord();
    // A self-linked node is a valid list of one, ready for QueueAppend.
    QueueInit(&record->node);
    record->node.sound = sound;
    sound->asyncRecord = record;
    return kXMixOk;
}

// The destructor is called by hand because the record was built with placement new. The node is
// not unlinked here, so the sound must be off the worker's queue first.
void XMixAsyncRecordFree(XMixSoundObject* sound) {
    if (!sound->asyncRecord) return;
    sound->asyncRecord->~XMixAsyncRecord();
    XMixMemFree(sound->asyncRecord, kSrc, __LINE__, 0);
    sound->asyncRecord = nullptr;
}

// Builds empty rings but no lock or thread. Because the worker links to itself,
// XMixAsyncThreadRelease can also unlink one that never joined the global ring.
XMixResult XMixAsyncThreadInit(XMixAsyncThread* worker) {
    new (worker) XMixAsyncThread();
    worker->next = worker->previous = worker;
    QueueInit(&worker->queue);
    worker->callbacks.next = worker->callbacks.previous = &worker->callbacks;
    worker->callbacks.callback = nullptr;
    return GlobalLock();
}

// Joining the ring is the last step, so XMixAsyncGetThread cannot find a worker without a lock and
// a thread. After a failure the caller must release the worker.
XMixResult XMixAsyncThreadStart(XMixAsyncThread* worker, bool releaseWhenIdle) {
    worker->releaseWhenIdle = releaseWhenIdle;
    XMixResult r = XMixCritCreate(&worker->lock, false);
    if (r != kXMixOk) return r;
    r = XMixThreadCreate(&worker->thread, "XMix thread for XMIX_NONBLOCKING", ThreadProc, worker, 1, 0, 32768, true,
                         0);
    if (r != kXMixOk) return r;
    worker->started = 1;
    XMixCritHold hold(s_globalLock.load());
    worker->next = &s_workers;
    worker->previous = s_workers.previous;
    s_workers.previous->next = worker;
    s_workers.previous = worker;
    return kXMixOk;
}

XMixResult XMixAsyncGetThread(XMixSoundObject* sound, XMixAsyncThread** out) {
    XMixResult r = GlobalLock();
    if (r != kXMixOk) return r;
    XMixAsyncThread* worker = nullptr;
    {
        // Held across both the look-up and the creation; otherwise two threads could each see an
        // empty ring and start a worker.
        XMixCritHold hold(s_globalLock.load());
        if (s_workers.next != &s_workers) {
            worker = s_workers.next;
            // Not past the worker while it is inside its locked section.
            XMixCritEnter(worker->lock);
            XMixCritLeave(worker->lock);
        } else {
            void* block = XMixMemCalloc(sizeof(XMixAsyncThread), kSrc, __LINE__, 0);
            if (!block) return kXMixErrMemory;
            worker = static_cast<XMixAsyncThread*>(block);
            XMixAsyncThreadInit(worker);
            // The global lock is re-entered by its owner: the start links the worker.
            r = XMixAsyncThreadStart(worker, false);
            if (r != kXMixOk) {
                XMixAsyncThreadRelease(worker);
                return r;
            }
        }
    }
    if (sound && sound->asyncRecord) sound->asyncRecord->worker = worker;
    if (out) *out = worker;
    return kXMixOk;
}

XMixResult XMixAsyncQueue(XMixSoundObject* sound, u32 openState) {
    if (!sound->asyncRecord) return kXMixErrInvalidParam;
    // Set before the node is queued, because XMixAsyncThreadProc picks the kind of work from this
    // state.
    sound->openState = openState;
    XMixAsyncThread* worker = nullptr;
    XMixResult r = XMixAsyncGetThread(sound, &worker);
    if (r != kXMixOk) return r;
    {
        XMixCritHold hold(worker->lock);
        QueueAppend(&worker->queue, &sound->asyncRecord->node);
    }
    return XMixThreadWake(&worker->thread, 0);
}

XMixResult XMixAsyncThreadProc(XMixAsyncThread* worker) {
    if (!worker->started) return kXMixOk;
    XMixSoundObject* sound = nullptr;
    {
        // The lock covers only the removal from the queue. Opening and seeking run without it, so
        // other threads can go on queuing sounds meanwhile.
        XMixCritHold hold(worker->lock);
        if (worker->queue.next != &worker->queue) {
            XMixAsyncQueueNode* node = worker->queue.next;
            sound = node->sound;
            QueueUnlink(node);
            worker->busy = 1;
        }
    }
    if (sound) {
        XMixAsyncRecord* record = sound->asyncRecord;
        XMixResult result = kXMixOk;
        switch (sound->openState.load()) {
        case kXMixOpenLoading: {
            const bool memory = sound->mode & (kXMixModeOpenMemory | kXMixModeCallerData);
            const char* source = memory ? static_cast<const char*>(record->memory) : record->name;
            XMixSoundObject* made = sound;
            result = XMixSystemCreateSoundInternal(sound->system, source, sound->mode,
                                                   record->hasExtra ? &record->extra : nullptr, true, &made);
            break;
        }
        case kXMixOpenSeeking:
            // Each step runs only if the one before succeeded, and the first failure becomes the
            // sound's result. A stream is also moved back to sample 0 and flushed.
            result = XMixSoundSelectSubSound(sound, sound->currentSubsound, false);
            if (result == kXMixOk && sound->isStream()) {
                auto* stream = static_cast<XMixStreamSound*>(sound);
                result = XMixStreamSeek(stream, 0, kXMixTimeUnitPcm);
                if (result == kXMixOk) result = XMixStreamFlush(stream);
            }
            break;
        default: break;
        }
        Complete(sound, record, result, worker);
        XMixAsyncMarkIdle(worker);
    }
    // The lock is taken for each step along the ring and dropped before the callback runs. A null
    // n starts at the head, and a failing callback ends the pass.
    for (XMixAsyncCallbackNode* n = nullptr;;) {
        {
            XMixCritHold hold(worker->lock);
            n = (n ? n : &worker->callbacks)->next;
            if (n == &worker->callbacks) break;
        }
        XMixResult r = n->callback ? n->callback() : kXMixOk;
        if (r != kXMixOk) return r;
    }
    return kXMixOk;
}

// This only raises a request. XMixAsyncUpdate does the release later, so the worker does not have
// to destroy its own thread.
void XMixAsyncMarkIdle(XMixAsyncThread* worker) {
    if (worker->releaseWhenIdle) worker->releaseRequested = 1;
}

// The order matters: leave the ring so nobody new finds the worker, end the thread, then empty the
// queue, and free the memory last.
XMixResult XMixAsyncThreadRelease(XMixAsyncThread* worker) {
    if (worker->lock) {
        XMixCritHold hold(worker->lock);
        while (worker->callbacks.next != &worker->callbacks) {
            XMixAsyncCallbackNode* n = worker->callbacks.next;
            worker->callbacks.next = n->next;
            n->next->previous = &worker->callbacks;
            XMixMemFree(n, kSrc, __LINE__, 0);
        }
    }
    {
        XMixCritHold hold(s_globalLock.load());
        worker->previous->next = worker->next;
        worker->next->previous = worker->previous;
        worker->next = worker->previous = worker;
    }
    worker->started = 0;
    XMixThreadDestroy(&worker->thread);
    // Sounds still queued are not worked on: they end in the error state.
    for (;;) {
        XMixSoundObject* sound = nullptr;
        {
            XMixCritHold hold(worker->lock);
            if (worker->queue.next == &worker->queue) break;
            XMixAsyncQueueNode* node = worker->queue.next;
            sound = node->sound;
            QueueUnlink(node);
        }
        // No worker is passed, since this one is about to be freed. Each sound is taken off under
        // the lock and completed outside it.
        if (sound && sound->asyncRecord) Complete(sound, sound->asyncRecord, kXMixErrUninitialised, nullptr);
    }
    if (worker->lock) XMixCritFree(worker->lock);
    worker->lock = nullptr;
    worker->~XMixAsyncThread();
    XMixMemFree(worker, kSrc, __LINE__, 0);
    return kXMixOk;
}

XMixResult XMixAsyncUpdate() {
    XMixCrit* lock = s_globalLock.load();
    if (!lock) return kXMixOk;
    XMixCritHold hold(lock);
    for (XMixAsyncThread* w = s_workers.next; w != &s_workers;) {
        // Read before the release, which frees w.
        XMixAsyncThread* next = w->next;
        if (w->releaseRequested) XMixAsyncThreadRelease(w);
        w = next;
    }
    return kXMixOk;
}

XMixResult XMixAsyncReleaseAll() {
    XMixCrit* lock = s_globalLock.load();
    if (!lock) return kXMixOk;
    {
        XMixCritHold hold(lock);
        while (s_workers.next != &s_workers) XMixAsyncThreadRelease(s_workers.next);
    }
    // The inner scope has already let go of the lock, which must happen before it is freed. With
    // the pointer null, a later GlobalLock makes a new one.
    s_globalLock = nullptr;
    return XMixCritFree(lock);
}

s32 XMixAsyncWorkerCount() {
    XMixCrit* lock = s_globalLock.load();
    if (!lock) return 0;
    XMixCritHold hold(lock);
    s32 n = 0;
    for (XMixAsyncThread* w = s_workers.next; w != &s_workers; w = w->next) ++n;
    return n;
}
