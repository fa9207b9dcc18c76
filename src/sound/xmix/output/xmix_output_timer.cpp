// The timer-driven block feeder of the outputs that are fed through their own
// position, lock and unlock.

#include "host/audio/HostAudio.h"
#include "sound/xmix/xmix_os_misc.h"
#include "sound/xmix/xmix_output.h"
#include "sound/xmix/xmix_systemi.h"

namespace {

// A host timer drives the mixer and writes its blocks straight into an output's own buffer.
// OutputTimerStart works out the period from the system's block length and rate and starts the
// tick. Each tick takes feederLock and runs OutputTimerFeed, which asks the output where it is
// playing and fills blocks from nextBlock up to that place. OutputTimerStop ends the timer before
// it frees the lock that the tick takes.
void FeederTick(u32, void* data) {
    auto* output = static_cast<XMixOutputObject*>(data);
    XMixCritHold guard(output->feederLock);
    // Errors are left to the next period.
    OutputTimerFeed(output);
}

}  // namespace

// The class is joined by the thread that makes the call, so it has to be made from the thread that
// mixes. A missing library or entry point is passed over without an error.
void XMixJoinProAudioClass() {
    void* avrt = nullptr;
    if (XMixLibraryLoad("avrt.dll", &avrt) != kXMixOk) return;
    void* entry = nullptr;
    if (XMixLibraryGetSymbol(avrt, "AvSetMmThreadCharacteristicsA", &entry) == kXMixOk) {
        u32 taskIndex = 0;
        reinterpret_cast<void* (*)(const char*, u32*)>(entry)("Pro Audio", &taskIndex);
    }
    XMixLibraryFree(avrt);
}

XMixResult OutputTimerStart(XMixOutputObject* output) {
    XMixSystemObject* system = output->system;
    if (!system) return kXMixErrUninitialised;
    u32 blockLength = 0;
    s32 rate = 0;
    XMixSystemGetDSPBufferSize(system, &blockLength, nullptr);
    XMixSystemGetSoftwareFormat(system, &rate, nullptr, nullptr, nullptr, nullptr, nullptr);
    output->timerPeriod = XMixBlockRefillPeriod(blockLength, rate);
    output->timerActive = 1;
    // Made before the timer starts, since the first tick already takes it.
    XMixResult r = XMixCritCreate(&output->feederLock, false);
    if (r != kXMixOk) return r;
    output->timerPrioritySet = 0;
    output->timerId = host::AudioTimerStart(u32(output->timerPeriod), FeederTick, output);
    if (output->timerId == 0) {
        // Nothing runs: leave no lock behind.
        output->timerActive = 0;
        XMixCritFree(output->feederLock);
        output->feederLock = nullptr;
        return kXMixErrOutputInit;
    }
    return kXMixOk;
}

XMixResult OutputTimerStop(XMixOutputObject* output) {
    // The kill returns once a running feed has ended, and none starts after it.
    if (output->timerId) host::AudioTimerKill(output->timerId);
    output->timerActive = 0;
    output->timerId = 0;
    if (output->feederLock) {
        // Taken and let go once, so that another holder is out before the lock is freed.
        XMixCritEnter(output->feederLock);
        XMixCritLeave(output->feederLock);
        XMixCritFree(output->feederLock);
        output->feederLock = nullptr;
    }
    return kXMixOk;
}

// An error ends the pass before nextBlock moves on, so the next tick begins at the same block
// unless getPosition changes it.
XMixResult OutputTimerFeed(XMixOutputObject* output) {
    if (!output->timerActive) return kXMixOk;
    if (!output->timerPrioritySet) {
        // Once, also when it fails.
        output->timerPrioritySet = 1;
        XMixJoinProAudioClass();
    }
    XMixSystemObject* system = output->system;
    XMixProfileTimerStart(&system->dspTimer);
    u32 blockLength = 0;
    s32 blocks = 0;
    XMixResult r = XMixSystemGetDSPBufferSize(system, &blockLength, &blocks);
    u32 format = 0;
    s32 channels = 0;
    if (r == kXMixOk) r = XMixSystemGetSoftwareFormat(system, nullptr, &format, &channels, nullptr, nullptr, nullptr);
    if (r != kXMixOk) return r;
    if (blockLength == 0 || blocks <= 0) return kXMixErrInvalidParam;
    OutputDescription& d = output->description;
    u32 position = 0;
    if (d.getPosition) {
        r = d.getPosition(&output->state, &position);
        if (r != kXMixOk) return r;
    }
    // From samples to a block index: with 4 blocks of 1024, position 5000 is block 4, which wraps
    // to 0.
    const s32 current = s32((position / blockLength) % u32(blocks));
    // The block being played is left alone: with current 1 and nextBlock 2, blocks 2, 3 and 0 are
    // filled.
    while (output->nextBlock != current) {
        u32 blockBytes = 0, offset = 0;
        XMixGetBytesFromSamples(blockLength, &blockBytes, channels, format);
        XMixGetBytesFromSamples(u32(output->nextBlock) * blockLength, &offset, channels, format);
        void* p1 = nullptr;
        void* p2 = nullptr;
        u32 l1 = 0, l2 = 0;
        if (d.lock) {
            r = d.lock(&output->state, offset, blockBytes, &p1, &p2, &l1, &l2);
            if (r != kXMixOk) return r;
        }
        u32 frames = 0;
        XMixGetSamplesFromBytes(l1, &frames, channels, format);
        // A lock that finds no room gives no pointer. Nothing is mixed then, but nextBlock still
        // moves on.
        if (p1 && frames) {
            r = XMixDspReadSoundCard(output, p1, frames);
            if (r != kXMixOk) return r;
        }
        if (d.unlock) {
            r = d.unlock(&output->state, p1, p2, l1, l2);
            if (r != kXMixOk) return r;
        }
        output->nextBlock = (output->nextBlock + 1) % blocks;
    }
    XMixProfileTimerEnd(&system->dspTimer, 95);
    return kXMixOk;
}
