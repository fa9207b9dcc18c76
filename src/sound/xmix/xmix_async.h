#pragma once
// Opening sounds and changing a stream's sub-sound without blocking: one
// worker thread, made on first need, serves every system of the process until
// the last initialised system closes.

#include <atomic>

#include "sound/xmix/xmix.h"
#include "sound/xmix/xmix_thread.h"

struct XMixCrit;
struct XMixAsyncThread;

// The record size callers give in their extra creation information.
constexpr s32 kXMixCreateSoundExInfoSize = 108;
constexpr u32 kXMixAsyncNameBytes = 256;

struct XMixAsyncQueueNode {
    XMixAsyncQueueNode* next;
    XMixAsyncQueueNode* previous;
    XMixSoundObject* sound;  // null for a queue head
};

// What a sound carries while it opens or seeks on the worker.
struct XMixAsyncRecord {
    char name[kXMixAsyncNameBytes];  // 8-bit, or UTF-16 with the wide mode bit
    std::atomic<XMixAsyncThread*> worker;
    XMixAsyncQueueNode node;
    const void* memory;
    XMixCreateSoundExInfo extra;
    u8 hasExtra;
    XMixResult result;
};

using XMixAsyncCallback = XMixResult (*)();

struct XMixAsyncCallbackNode {
    XMixAsyncCallbackNode* next;
    XMixAsyncCallbackNode* previous;
    XMixAsyncCallback callback;  // null for the head
};

struct XMixAsyncThread {
    XMixAsyncThread* next;
    XMixAsyncThread* previous;
    void* data;
    XMixThread thread;
    std::atomic<u8> started;
    XMixAsyncQueueNode queue;
    XMixCrit* lock;
    u8 releaseWhenIdle;
    std::atomic<u8> busy;
    std::atomic<u8> releaseRequested;
    XMixAsyncCallbackNode callbacks;
};

// The worker to use (made and started when none exists), stored in the
// sound's record when a sound is given.
XMixResult XMixAsyncGetThread(XMixSoundObject* sound, XMixAsyncThread** out = nullptr);
// Sets the open state, appends the sound to the worker's queue and wakes it.
XMixResult XMixAsyncQueue(XMixSoundObject* sound, u32 openState);
XMixResult XMixAsyncThreadInit(XMixAsyncThread* worker);
XMixResult XMixAsyncThreadStart(XMixAsyncThread* worker, bool releaseWhenIdle);
XMixResult XMixAsyncThreadProc(XMixAsyncThread* worker);
void XMixAsyncMarkIdle(XMixAsyncThread* worker);
XMixResult XMixAsyncThreadRelease(XMixAsyncThread* worker);
XMixResult XMixAsyncUpdate();
// At the last close: every worker ends after its current pass and the sounds
// still queued end in the error state, their completion called once.
XMixResult XMixAsyncReleaseAll();
// Tests: how many workers exist.
s32 XMixAsyncWorkerCount();
// Allocates the sound's record (42 without memory).
XMixResult XMixAsyncRecordCreate(XMixSoundObject* sound);
void XMixAsyncRecordFree(XMixSoundObject* sound);
