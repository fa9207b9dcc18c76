#pragma once
// The real channels of one output handed out to logical channels, reusable
// speaker-level matrices, sound groups, and the smoothed CPU-usage timers.

#include "sound/xmix/xmix.h"
#include "sound/xmix/xmix_channel_real.h"

class XMixOutputObject;
struct XMixChannelPool;

struct XMixChannelPool {
    s32 count;
    s32 usedCount;  // voices count themselves here while they play
    XMixSystemObject* system;
    XMixOutputObject* output;
    ChannelReal** channels;
};

void XMixChannelPoolInit(XMixChannelPool* pool);
XMixResult XMixChannelPoolSetup(XMixChannelPool* pool, XMixSystemObject* system, XMixOutputObject* output,
                                s32 count);
XMixResult XMixChannelPoolSetChannel(XMixChannelPool* pool, s32 index, ChannelReal* channel, void* extra);
XMixResult XMixChannelPoolGetChannel(XMixChannelPool* pool, s32 index, ChannelReal** out);
XMixResult XMixChannelPoolGetCount(XMixChannelPool* pool, s32* out);
XMixResult XMixChannelPoolGetUsedCount(XMixChannelPool* pool, s32* out);
// index -1: any free channels; got may be null.
XMixResult XMixChannelPoolAllocate(XMixChannelPool* pool, ChannelReal** out, s32 index, s32 wanted, s32* got,
                                   bool allowKeptBack);
// Closes the channels and frees the array and the pool (allocated with XMixMemAlloc).
XMixResult XMixChannelPoolRelease(XMixChannelPool* pool);

struct XMixSpeakerLevelsEntry {
    u8 inUse;
    float* matrix;
};

struct XMixSpeakerLevelsPool {
    XMixSpeakerLevelsEntry* entries;  // one per channel of the system, null until first use
    XMixSystemObject* system;
};

void XMixSpeakerLevelsPoolInit(XMixSpeakerLevelsPool* pool, XMixSystemObject* system);
// A zeroed matrix of speakers x maximum input channels; 42 when every entry
// already holds a matrix in use.
XMixResult XMixSpeakerLevelsPoolAlloc(XMixSpeakerLevelsPool* pool, float** out);
XMixResult XMixSpeakerLevelsPoolFree(XMixSpeakerLevelsPool* pool, float* matrix);
XMixResult XMixSpeakerLevelsPoolRelease(XMixSpeakerLevelsPool* pool);

struct XMixSoundGroupObject {
    XMixSoundGroupObject* next;
    XMixSoundGroupObject* previous;
    void* owner;
    void* systemWords[2];
    void* soundsNext;  // list head of its sounds
    void* soundsPrevious;
    void* soundsOwner;
    char* name;
    s32 maxAudible;  // -1: no limit
    s32 maxAudibleBehavior;  // at the limit: 0 fail, 1 start silent, 2 steal the least important
    s32 audibleCount;        // counted by the system's update
    float fadeTime;          // seconds
    float volume;
};

void XMixSoundGroupInit(XMixSoundGroupObject* group);
XMixResult XMixSoundGroupRelease(XMixSoundGroupObject* group);
// The sum of the playing counts of the group's sounds.
XMixResult XMixSoundGroupGetNumPlaying(XMixSoundGroupObject* group, s32* out);

struct XMixProfileTimer {
    u32 start;
    u32 end;
    u32 pauseStart;
    u32 pauseEnd;
    u32 previousEnd;
    u32 endCopy;
    float smoothedBusy;
    float smoothedPeriod;
    float usage;  // percent
    u8 paused;
    u32 pausedTotal;
    s32 pauseNesting;
    u8 started;
};

void XMixProfileTimerInit(XMixProfileTimer* timer);
void XMixProfileTimerStart(XMixProfileTimer* timer);
void XMixProfileTimerPause(XMixProfileTimer* timer, bool pausing);
void XMixProfileTimerEnd(XMixProfileTimer* timer, s32 smoothingPercent);
XMixResult XMixProfileTimerGetUsage(const XMixProfileTimer* timer, float* out);
