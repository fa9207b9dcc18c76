// Channel pool, speaker-level pool, sound groups and CPU timers.

#include "sound/xmix/xmix_pools.h"
#include "sound/xmix/xmix_soundi.h"

#include <cstring>
#include <new>

#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_os_misc.h"
#include "sound/xmix/xmix_systemi.h"

namespace {
const char kSrc[] = "xmix_channelpool";

u32 NowUs() {
    u32 now = 0;
    XMixTimeGetUs(&now);
    return now;
}

// Row count of a speaker-level matrix. Pro Logic mode gets 6 rows whatever the number of output
// channels; other modes get one row per output channel.
s32 SpeakerRows(const XMixSystemObject* system) {
    return system->speakerMode == kXMixSpeakerProLogic ? 6 : system->outputChannels;
}

s32 SystemChannelCount(const XMixSystemObject* system) {
    return system->maxChannels;
}
}  // namespace

void XMixChannelPoolInit(XMixChannelPool* pool) {
    std::memset(pool, 0, sizeof(*pool));
}

// Needs a pool cleared by XMixChannelPoolInit: a count of 0 makes no array and leaves the channel
// pointer as it was. With a positive count the slots start null, and XMixChannelPoolSetChannel
// fills them one by one.
XMixResult XMixChannelPoolSetup(XMixChannelPool* pool, XMixSystemObject* system, XMixOutputObject* output,
                                s32 count) {
    if (count < 0) return kXMixErrInvalidParam;
    if (count > 0) {
        pool->channels = static_cast<ChannelReal**>(
            XMixMemCalloc(u32(count) * sizeof(ChannelReal*), kSrc, __LINE__, 0));
        if (!pool->channels) return kXMixErrInvalidParam;
    }
    pool->count = count;
    pool->system = system;
    pool->output = output;
    return kXMixOk;
}

XMixResult XMixChannelPoolSetChannel(XMixChannelPool* pool, s32 index, ChannelReal* channel, void* extra) {
    if (!channel || index < 0 || index >= pool->count) return kXMixErrInvalidParam;
    // The slot and the back pointer are set before init runs, so a channel whose init fails stays
    // in the pool and is still closed by XMixChannelPoolRelease.
    pool->channels[index] = channel;
    channel->pool = pool;
    return channel->init(index, pool->system, pool->output, extra);
}

// An index in range whose slot has not been filled yields null together with kXMixOk, so callers
// must test the pointer too.
XMixResult XMixChannelPoolGetChannel(XMixChannelPool* pool, s32 index, ChannelReal** out) {
    if (!out || index < 0 || index >= pool->count) return kXMixErrInvalidParam;
    *out = pool->channels[index];
    return kXMixOk;
}

XMixResult XMixChannelPoolGetCount(XMixChannelPool* pool, s32* out) {
    if (!out) return kXMixErrInvalidParam;
    *out = pool->count;
    return kXMixOk;
}

XMixResult XMixChannelPoolGetUsedCount(XMixChannelPool* pool, s32* out) {
    if (!out) return kXMixErrInvalidParam;
    *out = pool->usedCount;
    return kXMixOk;
}

// With an index of 0 or more it takes exactly that channel; with a negative one it gathers free
// channels in index order, all or nothing. The array out must have room for the wanted number.
// Example: 2 wanted, channel 0 allocated, 1 free, 2 playing, 3 kept back and not allowed: only
// channel 1 is found, got becomes 1, channel 1 is made idle again and the result is
// kXMixErrNoChannel.
XMixResult XMixChannelPoolAllocate(XMixChannelPool* pool, ChannelReal** out, s32 index, s32 wanted, s32* got,
                                   bool allowKeptBack) {
    if (!out) {
        if (got) *got = 0;
        return kXMixErrInvalidParam;
    }
    if (index >= 0) {
        if (index >= pool->count || !pool->channels[index]) {
            if (got) *got = 0;
            return kXMixErrNoChannel;
        }
        if (wanted > 1) return kXMixErrNoChannel;
        ChannelReal* channel = pool->channels[index];
        // Neither the flags nor isPlaying are consulted here: a caller who names an index gets
        // that channel even if it is already taken.
        channel->flags = (channel->flags | kXMixRealAllocated | kXMixRealTaken) & ~kXMixRealIdle;
        out[0] = channel;
        return kXMixOk;
    }
    s32 taken = 0;
    for (s32 i = 0; i < pool->count && taken < wanted; ++i) {
        ChannelReal* channel = pool->channels[i];
        if (!channel) continue;
        if (channel->flags & (kXMixRealAllocated | kXMixRealTaken)) continue;
        if ((channel->flags & kXMixRealKeptBack) && !allowKeptBack) continue;
        // Starts as true, and a failing isPlaying also skips the channel, so one whose state is
        // unknown counts as busy.
        bool playing = true;
        if (channel->isPlaying(&playing) != kXMixOk || playing) continue;
        channel->flags = (channel->flags | kXMixRealAllocated | kXMixRealTaken) & ~(kXMixRealIdle | kXMixRealKeptBack);
        out[taken++] = channel;
    }
    if (got) *got = taken;
    if (taken >= wanted) return kXMixOk;
    // Too few were found, so the claims made above are undone. The pointers remain in out but no
    // longer belong to the caller.
    for (s32 i = 0; i < taken; ++i) {
        out[i]->flags = (out[i]->flags & ~(kXMixRealAllocated | kXMixRealTaken)) | kXMixRealIdle;
    }
    return kXMixErrNoChannel;
}

// A null pool counts as success. The channel objects are closed, not freed; the array goes before
// the pool because its pointer lives in the pool.
XMixResult XMixChannelPoolRelease(XMixChannelPool* pool) {
    if (!pool) return kXMixOk;
    for (s32 i = 0; i < pool->count; ++i) {
        if (pool->channels[i]) pool->channels[i]->close();
    }
    XMixMemFree(pool->channels, kSrc, __LINE__, 0);
    XMixMemFree(pool, kSrc, __LINE__, 0);
    return kXMixOk;
}

void XMixSpeakerLevelsPoolInit(XMixSpeakerLevelsPool* pool, XMixSystemObject* system) {
    pool->entries = nullptr;
    pool->system = system;
}

// The first pass reuses a matrix that was given back, the second makes a new one in the first
// empty entry, so memory grows only when no made matrix is free. The system's channel count sizes
// the array on first use and bounds the later loops, so it must not change before the pool is
// released.
XMixResult XMixSpeakerLevelsPoolAlloc(XMixSpeakerLevelsPool* pool, float** out) {
    if (!out || !pool->system) return kXMixErrInvalidParam;
    s32 count = SystemChannelCount(pool->system);
    if (!pool->entries) {
        if (count <= 0) return kXMixErrMemory;
        pool->entries = static_cast<XMixSpeakerLevelsEntry*>(
            XMixMemCalloc(u32(count) * sizeof(XMixSpeakerLevelsEntry), "xmix_speakerlevels_pool", __LINE__, 0));
        if (!pool->entries) return kXMixErrMemory;
    }
    // For example 6 rows and 16 input channels give 96 floats, 384 bytes. A matrix keeps the size
    // it was made with, while this size is worked out anew at each call; neither factor may grow
    // while the pool holds matrices.
    u32 bytes = u32(SpeakerRows(pool->system) * pool->system->maxInputChannels) * sizeof(float);
    for (s32 i = 0; i < count; ++i) {
        XMixSpeakerLevelsEntry& entry = pool->entries[i];
        if (entry.matrix && !entry.inUse) {
            // The levels of the previous user are still in a reused matrix.
            std::memset(entry.matrix, 0, bytes);
            entry.inUse = 1;
            *out = entry.matrix;
            return kXMixOk;
        }
    }
    for (s32 i = 0; i < count; ++i) {
        XMixSpeakerLevelsEntry& entry = pool->entries[i];
        if (entry.matrix) continue;
        entry.matrix = static_cast<float*>(XMixMemCalloc(bytes, "xmix_speakerlevels_pool", __LINE__, 0));
        if (!entry.matrix) return kXMixErrMemory;
        entry.inUse = 1;
        *out = entry.matrix;
        return kXMixOk;
    }
    // Every entry holds a matrix in use: refuse rather than write past the array.
    return kXMixErrMemory;
}

// Marks the entry free and keeps its matrix for the next XMixSpeakerLevelsPoolAlloc. A pointer
// that is not in the pool matches nothing and still gives kXMixOk.
XMixResult XMixSpeakerLevelsPoolFree(XMixSpeakerLevelsPool* pool, float* matrix) {
    if (!pool->entries || !matrix) return kXMixOk;
    for (s32 i = 0; i < SystemChannelCount(pool->system); ++i) {
        if (pool->entries[i].matrix == matrix) pool->entries[i].inUse = 0;
    }
    return kXMixOk;
}

// Frees the matrices in use as well, so no pointer handed out may be used afterwards. With entries
// back at null, a later allocation builds a new array.
XMixResult XMixSpeakerLevelsPoolRelease(XMixSpeakerLevelsPool* pool) {
    if (!pool->entries) return kXMixOk;
    for (s32 i = 0; i < SystemChannelCount(pool->system); ++i) {
        XMixMemFree(pool->entries[i].matrix, "xmix_speakerlevels_pool", __LINE__, 0);
    }
    XMixMemFree(pool->entries, "xmix_speakerlevels_pool", __LINE__, 0);
    pool->entries = nullptr;
    return kXMixOk;
}

void XMixSoundGroupInit(XMixSoundGroupObject* group) {
    std::memset(group, 0, sizeof(*group));
    group->next = group;
    group->previous = group;
    // An empty list is a head that points at itself. The head is the address of soundsNext seen as
    // an XMixSoundLink, so soundsNext, soundsPrevious and soundsOwner must keep the order and
    // layout of that type.
    group->soundsNext = &group->soundsNext;
    group->soundsPrevious = &group->soundsNext;
    group->maxAudible = -1;
    group->volume = 1.0f;
}

XMixResult XMixSoundGroupRelease(XMixSoundGroupObject* group) {
    if (!group) return kXMixErrInvalidParam;
    // Its sounds belong to no group from now on: none keeps a link into the freed record.
    auto* head = reinterpret_cast<XMixSoundLink*>(&group->soundsNext);
    while (head->next != head) {
        auto* link = static_cast<XMixSoundLink*>(head->next);
        static_cast<XMixSoundLink*>(link->previous)->next = link->next;
        static_cast<XMixSoundLink*>(link->next)->previous = link->previous;
        // The link is left pointing at itself, so unlinking it once more would touch nothing but
        // the link.
        link->next = link->previous = link;
        if (auto* sound = static_cast<XMixSoundObject*>(link->owner)) sound->soundGroup = nullptr;
        link->owner = nullptr;
    }
    XMixMemFree(group->name, "xmix_soundgroupi", __LINE__, 0);
    // The group leaves the ring of groups before its memory goes; otherwise its neighbours would
    // point at a freed record. A group alone in its ring just writes to itself.
    group->previous->next = group->next;
    group->next->previous = group->previous;
    XMixMemFree(group, "xmix_soundgroupi", __LINE__, 0);
    return kXMixOk;
}

XMixResult XMixSoundGroupGetNumPlaying(XMixSoundGroupObject* group, s32* out) {
    if (!group || !out) return kXMixErrInvalidParam;
    s32 n = 0;
    auto* head = reinterpret_cast<XMixSoundLink*>(&group->soundsNext);
    // Walks the ring until it is back at the head, so an empty group gives 0. Each link must have
    // its owner set, as the owner is read directly.
    for (auto* l = static_cast<XMixSoundLink*>(head->next); l != head; l = static_cast<XMixSoundLink*>(l->next)) {
        n += static_cast<XMixSoundObject*>(l->owner)->playingCount;
    }
    *out = n;
    return kXMixOk;
}

// Clears the time marks but carries the smoothed values and the usage over, so a restarted timer
// goes on from its last reading. As they are read first, a new timer must already hold valid
// values there.
void XMixProfileTimerInit(XMixProfileTimer* timer) {
    float busy = timer->smoothedBusy;
    float period = timer->smoothedPeriod;
    float usage = timer->usage;
    std::memset(timer, 0, sizeof(*timer));
    timer->smoothedBusy = busy;
    timer->smoothedPeriod = period;
    timer->usage = usage;
}

void XMixProfileTimerStart(XMixProfileTimer* timer) {
    timer->start = NowUs();
    timer->started = 1;
}

// Pauses nest, and just the outermost stretch is counted: pausing at 100 and 120, then resuming at
// 150 and 180, adds 80 microseconds. Without XMixProfileTimerStart the call does nothing.
void XMixProfileTimerPause(XMixProfileTimer* timer, bool pausing) {
    if (!timer->started) return;
    if (pausing) {
        if (timer->pauseNesting == 0) timer->pauseStart = NowUs();
        ++timer->pauseNesting;
    } else {
        --timer->pauseNesting;
        if (timer->pauseNesting == 0) {
            timer->pauseEnd = NowUs();
            if (timer->pauseEnd > timer->pauseStart) timer->pausedTotal += timer->pauseEnd - timer->pauseStart;
        }
    }
    timer->paused = pausing ? 1 : 0;
}

// Both sums decay by f at each call. With 90 percent smoothing, a steady period of 10000 and 2500
// busy, smoothedPeriod nears 100000, each call adds 2500 x 100 / (0.1 x 100000) = 25, smoothedBusy
// nears 250, and the usage is 0.1 x 250 = 25 percent. The smoothing must stay below 100, since 1 -
// f is a divisor.
void XMixProfileTimerEnd(XMixProfileTimer* timer, s32 smoothingPercent) {
    float f = float(smoothingPercent) * 0.01f;
    u32 now = NowUs();
    timer->end = now;
    // A clock reading below the previous end, as after a wrap, counts as a period of 0 instead of
    // a huge unsigned difference.
    u32 period = now >= timer->previousEnd ? now - timer->previousEnd : 0;
    timer->smoothedPeriod = float(period) + f * timer->smoothedPeriod;
    timer->smoothedBusy = f * timer->smoothedBusy;
    if (now > timer->start && timer->smoothedPeriod > 0.0f) {
        timer->smoothedBusy +=
            float(now - timer->pausedTotal - timer->start) * 100.0f / ((1.0f - f) * timer->smoothedPeriod);
    }
    // Updated after the period was measured from the old value; the next call measures from here.
    timer->previousEnd = now;
    timer->endCopy = now;
    timer->pausedTotal = 0;
    timer->pauseNesting = 0;
    timer->started = 0;
    timer->usage = (1.0f - f) * timer->smoothedBusy;
}

XMixResult XMixProfileTimerGetUsage(const XMixProfileTimer* timer, float* out) {
    if (!out) return kXMixErrInvalidParam;
    *out = timer->usage;
    return kXMixOk;
}
