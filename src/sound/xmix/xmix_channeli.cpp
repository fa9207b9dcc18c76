// The channel object: handles, the lists a channel moves through, finding a
// channel for a play, start, stop and the public channel operations.

#include "sound/xmix/xmix_channeli.h"

#include <algorithm>
#include <cstdlib>

#include "sound/xmix/xmix_channel_real.h"
#include "sound/xmix/xmix_channel_stream.h"
#include "sound/xmix/xmix_channelgroupi.h"
#include "sound/xmix/xmix_dspi.h"
#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_output.h"
#include "sound/xmix/xmix_sample.h"
#include "sound/xmix/xmix_soundi.h"
#include "sound/xmix/xmix_systemi.h"

namespace {

// Runs the life of a channel, the handle-addressed slot through which a sound plays on one or more
// voices. A play finds a slot and voices, binds the sound to them while paused, applies defaults,
// starts the voices, ranks the channel and stamps a new handle. A slot sits in the free or the
// used list, while a separate sorted list decides which channel gives way when none is free.
// Stopping undoes this in a fixed order, and a sort key of -1 marks a channel that has dropped out
// of the ranking. The setters store the value in the channel and then pass it to its voices, so it
// can be applied again after a change of group or mode.
constexpr u32 kGenerationMask = 0xFFFF;
constexpr u32 kXMixModeUnique = 0x20000;
constexpr u32 kSpeakerMapAllStereo = 0x20000000;

// The list is circular and the node ends up linked to itself, so unlinking it a second time does
// no harm.
void ListUnlink(XMixChannelObject* c) {
    c->previous->next = c->next;
    c->next->previous = c->previous;
    c->next = c->previous = c;
}

// The node must be unlinked first; its old neighbours are not repaired here.
void ListPushFront(XMixChannelObject* head, XMixChannelObject* c) {
    c->next = head->next;
    c->previous = head;
    head->next->previous = c;
    head->next = c;
}

// Inserting before the head of a circular list puts the node at its tail.
void ListAppend(XMixChannelObject* head, XMixChannelObject* c) {
    c->next = head;
    c->previous = head->previous;
    head->previous->next = c;
    head->previous = c;
}

void SortUnlink(XMixChannelSortNode* n) {
    n->previous->next = n->next;
    n->next->previous = n->previous;
    n->next = n->previous = n;
}

// Passing the list head as the position places the node last in the ranking.
void SortInsertBefore(XMixChannelSortNode* at, XMixChannelSortNode* n) {
    n->next = at;
    n->previous = at->previous;
    at->previous->next = n;
    at->previous = n;
}

// The first voice answers for the whole channel; one without voices counts as 2D.
bool Is3D(const XMixChannelObject* c) {
    return c->realCount > 0 && c->real[0] && (c->real[0]->mode & kXMixMode3D);
}

// The first error of an operation on every real channel.
template <typename Op>
XMixResult EachReal(XMixChannelObject* c, Op op) {
    for (s32 i = 0; i < c->realCount; ++i) {
        if (!c->real[i]) continue;
        XMixResult r = op(c->real[i], i);
        if (r != kXMixOk) return r;
    }
    return kXMixOk;
}

XMixSoundObject* UserSound(XMixSoundObject* s) {
    if (!s) return nullptr;
    // A ring or a sub-sample answers for the sound the caller made.
    return s->parent ? s->parent : s;
}

// Adds the sound's random variation to its defaults and sends the result through the public
// setters, which clamp it.
XMixResult ApplyDefaults(XMixChannelObject* c, XMixSoundObject* sound) {
    if (c->realCount == 0 || !c->real[0]) return kXMixErrInvalidHandle;
    if (!sound) return kXMixErrInternal;
    c->priority = sound->defaultPriority;
    c->directOcclusion = c->reverbOcclusion = 0.0f;
    float frequency = sound->defaultFrequency, volume = sound->defaultVolume, pan = sound->defaultPan;
    // The factor runs from -1 to just under 1: a draw of 0 gives -1, 16384 gives 0 and 32767 gives
    // about 0.9999. A variation of 1000 therefore shifts the frequency by up to 1000 either way.
    if (sound->frequencyVariation > 0.0f) {
        frequency += (float(std::rand() % 32768) * (1.0f / 16384.0f) - 1.0f) * sound->frequencyVariation;
    }
    if (sound->volumeVariation > 0.0f) {
        volume += (float(std::rand() % 32768) * (1.0f / 16384.0f) - 1.0f) * sound->volumeVariation;
    }
    // The scale is twice as wide here, from -2 to just under 2, so a variation of 0.5 can shift
    // the pan by a full 1.0 before it is clamped.
    if (sound->panVariation > 0.0f) {
        pan += (float(std::rand() % 32768) * (1.0f / 8192.0f) - 2.0f) * sound->panVariation;
    }
    XMixResult r = XMixChannelSetFrequency(c, frequency);
    if (r != kXMixOk) return r;
    // Forced, because the volume may equal the one left from the slot's previous sound while the
    // new voices have not been given it yet.
    XMixChannelSetVolume(c, volume, true);
    // A sound with one of these mask bits set takes a speaker mix, and the pan computed above is
    // not applied.
    if (sound->speakerMask & 0xFFFFF) {
        float levels[8] = {};
        s32 next = 0;
        for (s32 bit = 0; bit < sound->channels && bit < 20 && next < 8; ++bit) {
            if (sound->speakerMask & (1u << bit)) levels[next++] = 1.0f;
        }
        return XMixChannelSetSpeakerMix(c, levels, true);
    }
    return XMixChannelSetPan(c, pan, true);
}

// Wipes what the slot kept from its last sound, copies the sound's 3D settings and attaches the
// voices. The voices must already be in c->real.
XMixResult Bind(XMixChannelObject* c, XMixSoundObject* sound) {
    // A container of subsounds has nothing of its own to play unless a sentence strings them
    // together and gives it a length.
    if (sound->subsoundCount > 0 && (sound->length == 0 || !sound->sentence)) return kXMixErrSubsounds;
    XMixSystemObject* system = c->system;
    c->syncPoint = nullptr;
    // Membership alone is enough here, as the voices are not set up for the new sound until
    // allocate below.
    XMixChannelGroupLink(c, system->masterGroup);
    c->flags &= ~(kXMixChannelPaused | kXMixChannelMuted | kXMixChannelEffectivelyMuted | kXMixChannelMadeVirtual);
    c->flags &= ~kXMixChannel3DChanged;
    std::fill(std::begin(c->inputLevels), std::end(c->inputLevels), 1.0f);
    c->inputLevelsSet = 0;
    c->endDelay = 0;
    c->dspClockEnd = 0;
    {
        // The mixer counts its samples under the DSP lock.
        XMixSystemLockDSP(system);
        c->dspClockStart = system->mixedSamples;
        XMixSystemUnlockDSP(system);
    }
    c->distanceVolume = c->coneVolume = c->dopplerPitch = c->directGain = 1.0f;
    c->minDistance = sound->minDistance;
    c->maxDistance = sound->maxDistance;
    c->coneInsideAngle = sound->coneInsideAngle;
    c->coneOutsideAngle = sound->coneOutsideAngle;
    c->coneOutsideVolume = sound->coneOutsideVolume;
    c->rolloffPoints = sound->rolloffPoints;
    c->rolloffPointCount = sound->rolloffPointCount;
    c->distance = 0.0f;
    c->coneOrientation = {0.0f, 0.0f, 1.0f};
    c->dopplerLevel = 1.0f;
    // With several voices, each plays its own sub-sample. A stream is excluded because its single
    // holder spreads the data over its voices itself.
    const bool several = c->realCount > 1 && !sound->isStream();
    for (s32 i = 0; i < c->realCount; ++i) {
        ChannelReal* real = c->real[i];
        if (!real) return kXMixErrInvalidHandle;
        XMixSoundObject* played = sound;
        if (several && sound->subsampleCount > 0) {
            // Surplus voices repeat the last sub-sample: with two sub-samples, voice 2 takes
            // number 1.
            played = sound->subsamples[std::min(i, sound->subsampleCount - 1)];
            if (!played) return kXMixErrInvalidParam;
        }
        real->sound = played;
        real->subIndex = i;
        real->playedDsp = nullptr;
        // Mode and loop are copied to the voice so that a channel can change them without altering
        // the shared sound. They are in place before allocate runs.
        real->mode = played->mode;
        real->loopStart = played->loopStart;
        real->loopLength = played->loopLength;
        real->loopCount = played->loopCount;
        real->publicChannel = c;
        real->flags |= kXMixRealBound;
        XMixResult r = real->allocate(played);
        if (r != kXMixOk) return r;
    }
    return kXMixOk;
}

}  // namespace

// The voices a sound needs: one per sub-sample, else one when the output
// mixes that many channels in one voice.
s32 XMixChannelVoicesNeeded(XMixOutputObject* output, XMixSoundObject* sound) {
    // A stream is judged by the sample that serves as its ring, not by the stream object. Without
    // that sample the answer is one voice.
    XMixSoundObject* data = sound;
    if (sound->mode & kXMixModeStream) {
        data = static_cast<XMixStreamSound*>(sound)->streamSample;
        if (!data) return 1;
    }
    if (data->subsampleCount > 0) return data->subsampleCount;
    // For stereo data, a limit of 2 gives one voice, while a limit of 1 or an output that reports
    // none gives two. A channel count of zero is treated as one.
    s32 channels = std::max(data->channels, 1);
    s32 limit = 1;
    if (output && output->description.sampleChannelLimit &&
        output->description.sampleChannelLimit(&output->state, data->mode, &limit) == kXMixOk && channels <= limit) {
        return 1;
    }
    return channels;
}

// Builds the object in storage the caller provides. A handle holds the system index in the top 4
// bits, the channel index in the next 12 and a generation in the low 16, so system 1 and index 3
// start as 0x10030001.
void XMixChannelConstruct(XMixChannelObject* c, s32 index, XMixSystemObject* system) {
    new (c) XMixChannelObject();
    c->index = index;
    c->system = system;
    if (index >= 0 && system) {
        c->handle = (system->index << 28) | (((u32(index) << 16) + 1) & 0x0FFFFFFF);
    }
    c->lastHandle = c->handle;
}

// Turns a handle back into its channel and tells a recently ended play from a slot that has since
// been given to another.
XMixResult XMixChannelValidate(XMix::Channel channel, XMixChannelObject** out) {
    if (!out) return kXMixErrInvalidParam;
    *out = nullptr;
    const u32 h = channel.handle();
    XMixSystemObject* system = nullptr;
    if (XMixSystemFindByIndex(h >> 28, &system) != kXMixOk || !system) return kXMixErrInvalidHandle;
    if (!system->channels) return kXMixErrUninitialised;
    const s32 index = s32((h >> 16) & 0xFFF);
    if (index >= system->maxChannels) return kXMixErrInvalidHandle;
    XMixChannelObject* c = &system->channels[index];
    const u32 generation = h & kGenerationMask;
    // Generation 0 matches whatever the slot holds now, which is the form XMixSystemGetChannel
    // hands out.
    if (generation != 0 && h != c->handle) {
        // If the slot is at generation 6, a handle of 5 is one behind and merely invalid; at 7 it
        // is two behind and reported as reused. The subtraction is done in 16 bits, so it wraps
        // with the counter.
        const u16 behind = u16((c->handle & kGenerationMask) - generation);
        return behind < 2 ? kXMixErrInvalidHandle : kXMixErrChannelReused;
    }
    *out = c;
    return kXMixOk;
}

// A play stamps both handles, while a stop moves handle one past lastHandle and leaves lastHandle
// alone. Starting from 5 and 5, a stop gives 6 and 5, and the next play gives 7 and 7. Stopping
// twice still gives 6, because the count starts from lastHandle.
XMixResult XMixChannelRestamp(XMixChannelObject* c, bool newStamp) {
    const u32 base = newStamp ? c->handle : c->lastHandle;
    u32 generation = (base & kGenerationMask) + 1;
    // Zero is skipped on wrap, since it means that the generation is not checked.
    if (generation > kGenerationMask) generation = 1;
    c->handle = (base & ~kGenerationMask) | generation;
    if (newStamp) c->lastHandle = c->handle;
    return kXMixOk;
}

// The slot goes to the front of the free list, so the one freed last is the first to be used
// again. The caller has to set sortKey to -1 itself.
XMixResult XMixChannelReturnToFree(XMixChannelObject* c) {
    XMixSystemObject* system = c->system;
    SortUnlink(&c->sortNode);
    c->sortNode.key = 0xFFFFFFFF;
    ListUnlink(c);
    ListPushFront(&system->freeChannels, c);
    return kXMixOk;
}

XMixResult XMixChannelSort(XMixChannelObject* c) {
    // Once the channel has been unpaused, the normal ranking takes over.
    if (!(c->flags & kXMixChannelNotYetUnpaused)) return XMixChannelUpdateSortPosition(c);
    // Started paused: placed by priority and audibility, the volume rule waits.
    float a = 0.0f;
    XMixChannelGetAudibility(c, &a, false);
    // A lower key ranks as more important. Priority 128 at audibility 0.5 gives 128128 - 500 +
    // 1000 = 128628. With audibility between 0 and 1 a priority covers 1001 values, so loudness
    // decides only between channels of equal priority.
    c->sortKey = c->priority * 1001 - s32(a * 1000.0f) + 1000;
    c->sortNode.key = u32(c->sortKey);
    XMixChannelInsertSorted(c);
    return kXMixOk;
}

// The generation bits stay 0, so the handle keeps naming the slot whichever sound it plays: system
// 1 and index 3 give 0x10030000.
XMixResult XMixSystemGetChannel(XMixSystemObject* system, s32 index, u32* handle) {
    if (!handle || index < 0 || index >= system->maxChannels) return kXMixErrInvalidParam;
    *handle = ((system->index << 12) | (u32(index) & 0xFFF)) << 16;
    return kXMixOk;
}

// Chooses a slot, stopping its current play if needed, and then gathers voices for it. An index of
// -1 takes whichever slot is available, -2 reuses the one passed in, and 0 or more names a slot.
XMixResult XMixSystemFindChannel(XMixSystemObject* system, s32 index, XMixSoundObject* sound,
                                 XMixChannelObject** channel) {
    if (!channel || !sound) return kXMixErrInvalidParam;
    u32 mode = 0;
    sound->getMode(&mode);
    // Such a sound plays once at a time, so channels already playing it are stopped first.
    if (mode & kXMixModeUnique) {
        for (XMixChannelObject* c = system->usedChannels.next; c != &system->usedChannels;) {
            // Read before the stop, which can move the channel to another list and change its next
            // link.
            XMixChannelObject* next = c->next;
            if (c->realCount > 0 && c->real[0] && UserSound(c->real[0]->sound) == sound) {
                XMixResult r = XMixChannelStop(c);
                if (r != kXMixOk) return r;
            }
            c = next;
        }
    }
    XMixChannelObject* c = nullptr;
    bool keepPlace = false;
    // Without a usable channel to reuse, the request becomes a plain search.
    if (index == -2 && !*channel) index = -1;
    if (index == -2) {
        c = *channel;
        // A channel that is still busy is stopped but keeps its place in the used list. An idle
        // one is picked up by its index like an ordinary slot.
        if (c->realCount > 0 && c->real[0] && !(c->real[0]->flags & kXMixRealIdle)) {
            XMixResult r = XMixChannelStopEx(c, {false, false, false, true, true, true, true, false});
            if (r != kXMixOk) return r;
            keepPlace = true;
        } else {
            index = c->index;
        }
    }
    if (!keepPlace) {
        if (index == -1) {
            if (system->freeChannels.next != &system->freeChannels) {
                c = system->freeChannels.next;
            } else {
                if (system->sortedChannels.next == &system->sortedChannels) return kXMixErrNoChannel;
                // The tail of the ranking is the least important channel, and also where finished
                // ones are put.
                c = system->sortedChannels.previous->owner;
                // Out of the sorted list first, so that the stop restamps it: the
                // caller's old handle is then two generations behind after the play.
                SortUnlink(&c->sortNode);
                c->sortNode.key = 0xFFFFFFFF;
                c->sortKey = -1;
                XMixResult r = XMixChannelStopEx(c, {true, false, true, true, true, true, true, false});
                if (r != kXMixOk) return r;
            }
        } else if (index >= 0 && index < system->maxChannels) {
            c = &system->channels[index];
            XMixChannelStop(c);
        } else {
            return kXMixErrInvalidParam;
        }
        // The slot may be in the free or the used list at this point. Unlinking works for both,
        // and the append puts the newest play last.
        ListUnlink(c);
        ListAppend(&system->usedChannels, c);
    }
    XMixOutputObject* pool = nullptr;
    const bool software = mode & kXMixModeSoftware;
    // Hardware voices are preferred when the sound allows them and the output has a pool;
    // otherwise the software output supplies them.
    if (!software && system->output && system->output->pool) {
        pool = system->output;
    } else {
        pool = system->softwareOutput;
    }
    const s32 needed = std::clamp(XMixChannelVoicesNeeded(pool, sound), 1, kXMixMaxRealChannels);
    ChannelReal* voices[kXMixMaxRealChannels] = {};
    s32 got = 0;
    bool real = false;
    const bool compressed = mode & kXMixModeCompressedSample;
    const bool noVoices = compressed && (software || (system->outputType == 8 && !system->output->pool));
    if (pool && !noVoices) {
        // Part of the voices is no use, since the sound's channels would be incomplete.
        real = pool->getFreeChannel(mode, voices, needed, 0, &got, false) == kXMixOk && got >= needed;
        if (!real) {
            // The voices gathered so far are marked idle again, or the pool would go on treating
            // them as taken.
            for (s32 i = 0; i < got; ++i) voices[i]->flags = (voices[i]->flags & ~(kXMixRealAllocated | kXMixRealTaken)) | kXMixRealIdle;
        }
    }
    // With no real voices the channel still starts, as a virtual one on a single emulated voice.
    if (!real) {
        if (!system->emulatedOutput) return kXMixErrNoChannel;
        XMixResult r = system->emulatedOutput->getFreeChannel(0, voices, 1, 0, &got, true);
        if (r != kXMixOk) return r;
        got = 1;
    }
    c->flags &= ~kXMixChannelStartedVirtual;
    if (!real) c->flags |= kXMixChannelStartedVirtual;
    // Clears the whole array, because the last sound may have used more voices than this one.
    std::fill(std::begin(c->real), std::end(c->real), nullptr);
    // The channel sees a stream's voices as one: the holder takes slot 0 and passes operations on
    // to them. A virtual stream skips this and uses its emulated voice directly.
    if (sound->isStream() && real) {
        auto* stream = static_cast<XMixStreamSound*>(sound);
        // The holder is made on the first real play and kept by the stream for later ones.
        if (!stream->streamChannel) {
            XMixResult r = XMixChannelStreamCreate(stream);
            if (r != kXMixOk) {
                // The voices were already taken, so they are handed back before the error is
                // returned.
                for (s32 i = 0; i < got; ++i) voices[i]->flags = (voices[i]->flags & ~(kXMixRealAllocated | kXMixRealTaken)) | kXMixRealIdle;
                return r;
            }
        }
        XMixChannelStream* holder = stream->streamChannel;
        holder->voiceCount = got;
        for (s32 i = 0; i < got; ++i) holder->voices[i] = voices[i];
        holder->publicChannel = c;
        holder->system = system;
        c->realCount = 1;
        c->real[0] = holder;
    } else {
        c->realCount = got;
        for (s32 i = 0; i < got; ++i) c->real[i] = voices[i];
    }
    *channel = c;
    return kXMixOk;
}

// Needs the voices that XMixSystemFindChannel placed in the channel. They stay paused until the
// settings and position are in place, so nothing sounds with the values of an earlier play.
XMixResult XMixChannelStart(XMixChannelObject* c, XMixSoundObject* sound, bool paused, bool reset,
                            bool startSilent) {
    if (!sound) return kXMixErrInvalidParam;
    if (c->realCount == 0 || !c->real[0]) return kXMixErrInvalidHandle;
    XMixResult r = Bind(c, sound);
    if (r != kXMixOk) return r;
    // Set before the pause below; the first real unpause clears it and ranks the channel again.
    c->flags |= kXMixChannelNotYetUnpaused;
    XMixChannelSetPaused(c, true);
    if (reset) {
        // The fade starts at 0 for a play that exceeded its group's limit and must begin unheard.
        c->fadeVolume = c->fadeTarget = startSilent ? 0.0f : 1.0f;
        r = ApplyDefaults(c, sound);
        if (r != kXMixOk) return r;
        r = XMixChannelSetPosition(c, 0, kXMixTimeUnitPcm);
        if (r != kXMixOk) return r;
    }
    r = EachReal(c, [](ChannelReal* real, s32) {
        XMixResult s = real->start();
        // A voice loses its idle mark once its own start has succeeded; the stop relies on that
        // mark to recognise a stopped channel.
        if (s == kXMixOk) real->flags = (real->flags & ~(kXMixRealIdle | kXMixRealAllocated)) | kXMixRealPlaying;
        return s;
    });
    if (r != kXMixOk) return r;
    c->flags &= ~kXMixChannelEndDelayWait;
    // Counted once per channel however many voices it has, and matched by the single decrement in
    // XMixChannelStopEx.
    ++sound->playingCount;
    // The group moves to the front of the system's active list. That list is shared, so the lock
    // covers both the unlink and the insert.
    if (XMixSoundGroupObject* group = sound->soundGroup) {
        XMixCritHold hold(XMixGetGlobalState()->listLock);
        group->previous->next = group->next;
        group->next->previous = group->previous;
        XMixSoundGroupObject* head = &c->system->activeSoundGroups;
        group->next = head->next;
        group->previous = head;
        head->next->previous = group;
        head->next = group;
    }
    if (reset) {
        ChannelGroup* master = c->system->masterGroup;
        // The channel has just joined the master group and must take on its mute. Passing the
        // channel's own flag keeps the two apart.
        if (master && master->mute) XMixChannelSetMute(c, (c->flags & kXMixChannelMuted) != 0);
    }
    // Head and tail are markers, so the list is empty when one follows the other directly.
    // Otherwise the first real point is the next to be reached.
    if (sound->syncHead && sound->syncHead->next != sound->syncTail) {
        c->syncPoint = sound->syncHead->next;
        c->syncChecked = 0;
    }
    if (!paused) return XMixChannelSetPaused(c, false);
    return kXMixOk;
}

// Stops the voices and then takes the channel apart as far as the flags ask. Later steps depend on
// earlier ones: the callback needs the handle and sound intact, and the voices are let go after
// it.
XMixResult XMixChannelStopEx(XMixChannelObject* c, const XMixStopFlags& how) {
    if (c->realCount == 0 || !c->real[0]) return kXMixErrInvalidHandle;
    // A channel that is already idle counts as success, and none of the clean-up below runs again.
    if (c->real[0]->flags & kXMixRealIdle) return kXMixOk;
    // The stop is put off: the channel is only marked as waiting and its voices play on.
    if (how.honourEndDelay && c->endDelay > 0) {
        c->flags |= kXMixChannelEndDelayWait;
        return kXMixOk;
    }
    // Done before the voices are stopped, so a voice already carries the idle mark while its own
    // stop runs.
    if (how.markStopped) {
        EachReal(c, [](ChannelReal* real, s32) {
            real->flags = (real->flags & ~(kXMixRealAllocated | kXMixRealPaused | kXMixRealPlaying | kXMixRealTaken)) |
                          kXMixRealIdle;
            return kXMixOk;
        });
    }
    if (how.resetGroup && c->group != c->system->masterGroup) XMixChannelGroupLink(c, c->system->masterGroup);
    XMixResult result = kXMixOk;
    for (s32 i = 0; i < c->realCount; ++i) {
        ChannelReal* real = c->real[i];
        if (!real) continue;
        // Read before the stop, in case the voice lets go of its sound there.
        XMixSoundObject* played = UserSound(real->sound);
        XMixResult r = real->stop(how.markStopped);
        // The first error is kept, but the remaining voices are still stopped.
        if (r != kXMixOk && result == kXMixOk) result = r;
        if (i == 0 && played && played->playingCount > 0) --played->playingCount;
    }
    // On an error the channel keeps its slot, voices and handle, and the callback is not run.
    if (result != kXMixOk) return result;
    if (how.returnToFree) {
        c->endDelay = 0;
        c->dspClockStart = 0;
        XMixChannelReturnToFree(c);
        // Besides taking the channel out of the ranking, this makes the block near the end drop
        // the voices and restamp the handle.
        c->sortKey = -1;
        c->flags &= ~kXMixChannelStartedVirtual;
    }
    c->flags &= ~(kXMixChannelDspAdded | kXMixChannelNotYetUnpaused);
    // Runs while the handle is not yet restamped and the voices still name their sound, so the
    // callback can query the channel.
    if (how.endCallback && c->callbacks[kXMixCallbackEnd]) {
        c->callbacks[kXMixCallbackEnd](c->handle, kXMixCallbackEnd, c->callbackData[kXMixCallbackEnd], nullptr,
                                       nullptr);
    }
    for (s32 i = 0; i < c->realCount; ++i) {
        ChannelReal* real = c->real[i];
        // A voice that belongs to another channel by now, or is marked as playing, keeps its
        // links.
        if (!real || real->publicChannel != c || (real->flags & kXMixRealPlaying)) continue;
        // The stream lock is held so that the code that updates streams under it does not see a
        // holder half cleared.
        if (real->isStream() && c->system->streamChannelLock) {
            XMixCritHold hold(c->system->streamChannelLock);
            real->sound = nullptr;
            real->playedDsp = nullptr;
            real->publicChannel = nullptr;
        } else {
            real->sound = nullptr;
            real->playedDsp = nullptr;
            real->publicChannel = nullptr;
        }
    }
    // A channel that is still ranked, such as one restarted in place, keeps its voices, callbacks
    // and handle.
    if (c->sortKey == -1) {
        std::fill(std::begin(c->real), std::end(c->real), nullptr);
        c->realCount = 0;
        if (how.clearCallbacks) {
            std::fill(std::begin(c->callbacks), std::end(c->callbacks), nullptr);
            std::fill(std::begin(c->callbackData), std::end(c->callbackData), nullptr);
            c->syncPoint = nullptr;
        }
        if (how.restamp) XMixChannelRestamp(c, false);
    }
    // The matrix comes from a shared pool. Clearing the pointer makes XMixChannelSetSpeakerLevels
    // fetch a new one for the next play.
    if (c->speakerLevels) {
        XMixSpeakerLevelsPoolFree(&c->system->speakerLevels, c->speakerLevels);
        c->speakerLevels = nullptr;
    }
    return kXMixOk;
}

// Checks the sound and its group's limit, finds a channel, starts it, ranks it and gives the
// caller a handle. On failure the caller's handle is set to 0.
XMixResult XMixSystemPlaySound(XMixSystemObject* system, s32 index, XMixSoundObject* sound, bool paused,
                               u32* handle) {
    XMixChannelObject* c = nullptr;
    // If the handle no longer validates, c stays null and the search falls back to a free slot.
    if (index == -2 && handle && *handle) XMixChannelValidate(XMix::Channel(*handle), &c);
    const u32 given = handle ? *handle : 0;
    auto fail = [&](XMixResult r) {
        if (handle) *handle = 0;
        return r;
    };
    if (!sound) return fail(kXMixErrInvalidParam);
    if (sound->openState != kXMixOpenReady) return fail(kXMixErrNotReady);
    if (sound->type == 15) return fail(kXMixErrFormat);
    bool startSilent = false;
    // A negative maximum means no limit. At a maximum of 3, the fourth play is refused, started
    // silent or given the place of another, depending on the group's behaviour.
    if (XMixSoundGroupObject* group = sound->soundGroup; group && group->maxAudible >= 0) {
        s32 playing = 0;
        XMixSoundGroupGetNumPlaying(group, &playing);
        if (playing >= group->maxAudible) {
            switch (group->maxAudibleBehavior) {
            case 0: return fail(kXMixErrMaxAudible);
            case 1: startSilent = true; break;
            default:
                // Walks from the least important channel upwards and takes the first that plays a
                // sound of the same group. If none is found, the index stays as requested.
                for (XMixChannelSortNode* n = system->sortedChannels.previous; n != &system->sortedChannels;
                     n = n->previous) {
                    XMixChannelObject* o = n->owner;
                    if (o->realCount > 0 && o->real[0] && o->real[0]->sound &&
                        UserSound(o->real[0]->sound)->soundGroup == group) {
                        index = o->index;
                        break;
                    }
                }
                break;
            }
        }
    }
    XMixResult r = XMixSystemFindChannel(system, index, sound, &c);
    if (r != kXMixOk) return fail(r);
    r = XMixChannelStart(c, sound, paused, true, startSilent);
    if (r != kXMixOk) {
        // A start that fails before its real channels begin leaves the first of them
        // idle (a stream's holder is idle until then), which the stop would take for a
        // channel already stopped: the channel must still go back to the free list and
        // its voices to their pool, or it goes on naming a holder its stream frees.
        if (c->realCount > 0 && c->real[0]) c->real[0]->flags &= ~kXMixRealIdle;
        XMixChannelStopEx(c, {false, true, true, true, false, true, true, false});
        return fail(r);
    }
    r = XMixChannelSort(c);
    if (r != kXMixOk) return fail(r);
    // Going back to lastHandle undoes the step made by the stop, so a caller who reuses a channel
    // can go on using the same handle.
    if (index == -2 && given) {
        c->handle = c->lastHandle;
    } else {
        XMixChannelRestamp(c, true);
    }
    if (handle) *handle = c->handle;
    return kXMixOk;
}

XMixResult XMixChannelStop(XMixChannelObject* c) {
    return XMixChannelStopEx(c, {true, true, true, true, true, true, true, false});
}

XMixResult XMixChannelSetPaused(XMixChannelObject* c, bool paused) {
    if (c->realCount == 0 || !c->real[0]) return kXMixErrInvalidHandle;
    c->flags = paused ? c->flags | kXMixChannelPaused : c->flags & ~kXMixChannelPaused;
    if (!paused && (c->flags & kXMixChannelNotYetUnpaused)) {
        // Cleared before the sort, which would otherwise take the branch for channels that have
        // not yet been unpaused.
        c->flags &= ~kXMixChannelNotYetUnpaused;
        XMixChannelSort(c);
    }
    // The flag records the channel's own wish, while the voices get it merged with the groups
    // above: unpausing a channel in a paused group leaves it silent until the group resumes.
    const bool effective = paused || ChannelGroupAnyPaused(c->group);
    return EachReal(c, [effective](ChannelReal* real, s32) { return real->setPaused(effective); });
}

// Reports the channel's own flag; a pause that comes from a group does not show here.
XMixResult XMixChannelGetPaused(XMixChannelObject* c, bool* paused) {
    if (!paused) return kXMixErrInvalidParam;
    if (c->realCount == 0 || !c->real[0]) return kXMixErrInvalidHandle;
    *paused = (c->flags & kXMixChannelPaused) != 0;
    return kXMixOk;
}

// The clamped value is stored before the early return. With force set, the voices are told even
// when it has not changed.
XMixResult XMixChannelSetVolume(XMixChannelObject* c, float volume, bool force) {
    if (c->realCount == 0 || !c->real[0]) return kXMixErrInvalidHandle;
    volume = std::clamp(volume, 0.0f, 1.0f);
    const bool changed = volume != c->volume;
    c->volume = volume;
    if (!changed && !force) return kXMixOk;
    // A muted channel sends 0 but remembers the volume for when it is unmuted.
    const float passed = (c->flags & kXMixChannelEffectivelyMuted) ? 0.0f : volume;
    XMixResult last = kXMixOk;
    for (s32 i = 0; i < c->realCount; ++i) {
        if (!c->real[i]) continue;
        // With several voices and a level matrix, the volume has to scale each voice's speaker
        // levels rather than replace them.
        last = (c->realCount > 1 && c->speakerLevels) ? c->real[i]->applySpeakerLevelMatrix(passed)
                                                       : c->real[i]->setVolume(passed);
    }
    // Volume affects the ranking, so a change moves the channel there. One that has dropped out is
    // not put back.
    if (changed && c->sortKey != -1) return XMixChannelSort(c);
    return last;
}

XMixResult XMixChannelGetVolume(XMixChannelObject* c, float* volume) {
    if (!volume) return kXMixErrInvalidParam;
    *volume = c->volume;
    return kXMixOk;
}

XMixResult XMixChannelSetFrequency(XMixChannelObject* c, float frequency) {
    if (c->realCount == 0 || !c->real[0]) return kXMixErrInvalidHandle;
    // The limits are those of the first voice, and the clamped value goes to all of them.
    frequency = std::clamp(frequency, c->real[0]->minFrequency, c->real[0]->maxFrequency);
    c->frequency = frequency;
    return EachReal(c, [frequency](ChannelReal* real, s32) { return real->setFrequency(frequency); });
}

XMixResult XMixChannelGetFrequency(XMixChannelObject* c, float* frequency) {
    if (!frequency) return kXMixErrInvalidParam;
    *frequency = c->frequency;
    return kXMixOk;
}

XMixResult XMixChannelSetPan(XMixChannelObject* c, float pan, bool apply) {
    if (c->realCount == 0 || !c->real[0]) return kXMixErrInvalidHandle;
    pan = std::clamp(pan, -1.0f, 1.0f);
    c->speakerControl = kXMixSpeakerControlPan;
    c->pan = pan;
    // In 3D the pan is stored for later but not sent to the voices.
    if (Is3D(c) || !apply) return kXMixOk;
    XMixSoundObject* sound = c->real[0]->sound;
    // Two voices, or an all-stereo map, are treated as left and right pairs: even voices go to -1
    // and odd ones to 1. The requested pan then stays in c->pan and is not passed on.
    const bool split = c->realCount > 1 &&
                       (c->realCount == 2 || (sound && u32(sound->speakerMask) == kSpeakerMapAllStereo));
    return EachReal(c, [split, pan](ChannelReal* real, s32 i) {
        return real->setPan(split ? ((i & 1) ? 1.0f : -1.0f) : pan, 1.0f);
    });
}

XMixResult XMixChannelSetSpeakerMix(XMixChannelObject* c, const float levels[8], bool apply) {
    if (!levels) return kXMixErrInvalidParam;
    if (c->realCount == 0 || !c->real[0]) return kXMixErrInvalidHandle;
    // The levels may be the channel's own speakerMix, as when a mix is applied again; clamping in
    // place makes that harmless. Values above 1 are accepted up to 5.
    for (s32 i = 0; i < 8; ++i) c->speakerMix[i] = std::clamp(levels[i], 0.0f, 5.0f);
    c->speakerControl = kXMixSpeakerControlMix;
    if (!apply || Is3D(c)) return kXMixOk;
    const float* mix = c->speakerMix;
    return EachReal(c, [mix](ChannelReal* real, s32) { return real->setSpeakerMix(mix); });
}

namespace {
// Tells which speakers can be set in a speaker mode. Quad accepts no more than stereo does, and
// surround leaves out 3.
bool SpeakerAllowed(s32 mode, s32 speaker) {
    switch (mode) {
    case kXMixSpeakerMono: return speaker == 0;
    case kXMixSpeakerStereo:
    case kXMixSpeakerQuad:
    case kXMixSpeakerProLogic: return speaker == 0 || speaker == 1;
    case kXMixSpeakerSurround: return speaker == 0 || speaker == 1 || speaker == 2 || speaker == 4;
    case kXMixSpeaker51: return speaker >= 0 && speaker <= 5;
    case kXMixSpeaker71: return speaker >= 0 && speaker <= 7;
    case kXMixSpeakerRaw: return true;
    default: return false;
    }
}
}  // namespace

XMixResult XMixChannelSetSpeakerLevels(XMixChannelObject* c, s32 speaker, const float* levels, s32 count,
                                       bool apply) {
    XMixSystemObject* system = c->system;
    if (!levels) return kXMixErrInvalidParam;
    // A longer list would run past the speaker's row of the matrix into the next one.
    if (count > system->maxInputChannels) return kXMixErrTooManyChannels;
    if (speaker < 0 || speaker >= system->outputChannels) return kXMixErrInvalidParam;
    if (!SpeakerAllowed(system->speakerMode, speaker)) return kXMixErrInvalidSpeaker;
    // The matrix is fetched on first use and goes back to the pool when the channel stops.
    if (!c->speakerLevels) {
        if (XMixSpeakerLevelsPoolAlloc(&system->speakerLevels, &c->speakerLevels) != kXMixOk) return kXMixErrMemory;
    }
    for (s32 i = 0; i < count; ++i) {
        // There is one row per speaker, maxInputChannels wide: with 16 inputs, speaker 2 and input
        // 3 are at 2 * 16 + 3 = 35.
        c->speakerLevels[speaker * system->maxInputChannels + i] = std::clamp(levels[i], 0.0f, 1.0f);
    }
    c->speakerControl = kXMixSpeakerControlLevels;
    if (Is3D(c) || !apply) return kXMixOk;
    return EachReal(c, [speaker, levels, count](ChannelReal* real, s32) {
        return real->setSpeakerLevels(speaker, levels, count);
    });
}

XMixResult XMixChannelGetSpeakerLevels(XMixChannelObject* c, s32 speaker, float* levels, s32 count) {
    XMixSystemObject* system = c->system;
    if (!levels || count <= 0 || speaker < 0 || speaker >= system->outputChannels) return kXMixErrInvalidParam;
    for (s32 i = 0; i < count; ++i) {
        // Without a matrix, or past the last input, the level reads as 0 rather than as an error.
        levels[i] = (c->speakerLevels && i < system->maxInputChannels)
                        ? c->speakerLevels[speaker * system->maxInputChannels + i]
                        : 0.0f;
    }
    return kXMixOk;
}

// The muted flag holds the channel's own wish, and the effective one adds the groups above it.
// c->volume is left alone throughout, so unmuting can restore it.
XMixResult XMixChannelSetMute(XMixChannelObject* c, bool mute) {
    if (c->realCount == 0 || !c->real[0]) return kXMixErrInvalidHandle;
    c->flags = mute ? c->flags | kXMixChannelMuted : c->flags & ~kXMixChannelMuted;
    if (mute || ChannelGroupAnyMuted(c->group)) {
        c->flags |= kXMixChannelEffectivelyMuted;
        return EachReal(c, [](ChannelReal* real, s32) { return real->setVolume(0.0f); });
    }
    c->flags &= ~kXMixChannelEffectivelyMuted;
    // Forced, since the stored volume has not changed and would otherwise not reach the voices.
    // The effective flag is cleared first because the setter reads it.
    return XMixChannelSetVolume(c, c->volume, true);
}

XMixResult XMixChannelGetMute(XMixChannelObject* c, bool* mute) {
    if (!mute) return kXMixErrInvalidParam;
    *mute = (c->flags & kXMixChannelMuted) != 0;
    return kXMixOk;
}

// The two clock times are 64-bit sample counts split in halves: high 1 and low 0 mean 4294967296.
// The end delay uses high alone and is not passed to the voices, as the stop code handles it.
XMixResult XMixChannelSetDelay(XMixChannelObject* c, s32 kind, u32 high, u32 low) {
    switch (kind) {
    case 0: c->endDelay = high; return kXMixOk;
    case 1: c->dspClockStart = (u64(high) << 32) | low; break;
    case 2: c->dspClockEnd = (u64(high) << 32) | low; break;
    default: return kXMixErrInvalidParam;
    }
    return EachReal(c, [](ChannelReal* real, s32) { return real->setDelay(); });
}

XMixResult XMixChannelSetChannelGroup(XMixChannelObject* c, ChannelGroup* group, bool reapply) {
    ChannelGroup* old = c->group;
    // Null stands for the master group. The move takes place even when the channel has no voices,
    // though the call then returns an error.
    XMixChannelGroupLink(c, group ? group : c->system->masterGroup);
    if (c->realCount == 0 || !c->real[0]) return kXMixErrInvalidHandle;
    if (!reapply) return kXMixOk;
    // The voices reconnect first and then take the remaining settings. Each setter merges in the
    // new group's state, so passing the channel's own stored values is enough.
    XMixResult r = EachReal(c, [old, c](ChannelReal* real, s32) { return real->changeGroup(old, c->group); });
    if (r == kXMixOk) r = XMixChannelSetMute(c, (c->flags & kXMixChannelMuted) != 0);
    if (r == kXMixOk) r = XMixChannelSetPaused(c, (c->flags & kXMixChannelPaused) != 0);
    if (r == kXMixOk) r = XMixChannelSetVolume(c, c->volume, true);
    if (r == kXMixOk && !Is3D(c)) {
        switch (c->speakerControl) {
        case kXMixSpeakerControlMix: r = XMixChannelSetSpeakerMix(c, c->speakerMix, true); break;
        case kXMixSpeakerControlLevels: break;  // the voices read the stored matrix
        default: r = XMixChannelSetPan(c, c->pan, true); break;
        }
    }
    if (r == kXMixOk) r = XMixChannelSetFrequency(c, c->frequency);
    return r;
}

// More than a query: when the voices turn out to have finished, it also changes the channel's
// ranking.
XMixResult XMixChannelIsPlaying(XMixChannelObject* c, bool* playing) {
    if (!playing) return kXMixErrInvalidParam;
    *playing = false;
    // The two differ from the moment a stop restamps the channel until the next play.
    if (c->handle != c->lastHandle) return kXMixErrChannelReused;
    if (c->realCount == 0 || !c->real[0]) return kXMixErrInvalidHandle;
    if (c->real[0]->flags & kXMixRealIdle) return kXMixOk;
    for (s32 i = 0; i < c->realCount; ++i) {
        if (!c->real[i]) continue;
        bool one = false;
        XMixResult r = c->real[i]->isPlaying(&one);
        if (r != kXMixOk) return r;
        if (one) {
            *playing = true;
            return kXMixOk;
        }
    }
    // The voices are done but the end delay is still to run, so the channel counts as playing and
    // is marked as waiting.
    if (c->endDelay > 0) {
        c->flags |= kXMixChannelEndDelayWait;
        *playing = true;
        return kXMixOk;
    }
    // A finished channel goes to the tail of the ranking, where XMixSystemFindChannel looks first
    // when no slot is free.
    c->sortKey = -1;
    SortUnlink(&c->sortNode);
    c->sortNode.key = 0xFFFFFFFF;
    SortInsertBefore(&c->system->sortedChannels, &c->sortNode);
    return kXMixOk;
}

XMixResult XMixChannelIsVirtual(XMixChannelObject* c, bool* isVirtual) {
    if (!isVirtual) return kXMixErrInvalidParam;
    if (c->realCount == 0 || !c->real[0]) return kXMixErrInvalidHandle;
    return c->real[0]->isVirtual(isVirtual);
}

XMixResult XMixChannelGetCurrentSound(XMixChannelObject* c, XMixSoundObject** sound) {
    if (!sound) return kXMixErrInvalidParam;
    *sound = (c->realCount > 0 && c->real[0]) ? UserSound(c->real[0]->sound) : nullptr;
    return kXMixOk;
}

XMixResult XMixChannelGetCurrentDSP(XMixChannelObject* c, XMixDspUnit** unit) {
    if (!unit) return kXMixErrInvalidParam;
    *unit = (c->realCount > 0 && c->real[0]) ? c->real[0]->playedDsp : nullptr;
    return kXMixOk;
}

// Checks the position and passes it to the voices. A position inside a sentence is first turned
// into an offset from the start of the whole sentence.
XMixResult XMixChannelSetPosition(XMixChannelObject* c, u32 position, u32 unit) {
    if (c->realCount == 0 || !c->real[0]) return kXMixErrInvalidHandle;
    XMixSoundObject* sound = UserSound(c->real[0]->sound);
    if (!sound) return kXMixErrInvalidParam;
    const bool sentenceUnit = unit == kXMixTimeUnitSentenceMs || unit == kXMixTimeUnitSentencePcm ||
                              unit == kXMixTimeUnitSentenceBytes || unit == kXMixTimeUnitSentenceSubsound;
    if (sentenceUnit) {
        if (!sound->sentence || sound->sentenceCount <= 0) return kXMixErrInvalidParam;
        s32 entry = 0;
        // Here the position is an entry number and means the start of that entry.
        if (unit == kXMixTimeUnitSentenceSubsound) {
            if (position >= u32(sound->sentenceCount)) return kXMixErrInvalidParam;
            entry = s32(position);
            position = 0;
            unit = kXMixTimeUnitPcm;
        } else {
            u32 current = 0;
            c->real[0]->getPosition(&current, kXMixTimeUnitSentence);
            // The other sentence units count from the start of the entry playing now, limited to
            // the last one.
            entry = std::min(s32(current), sound->sentenceCount - 1);
            // Turns the sentence unit into its plain counterpart, which inUnit and the voices work
            // with.
            unit >>= 16;
        }
        auto inUnit = [&](u32 samples) -> u32 {
            switch (unit) {
            case kXMixTimeUnitMs: return u32(double(samples) * 1000.0 / double(sound->defaultFrequency));
            case kXMixTimeUnitPcmBytes: {
                u32 bytes = 0;
                XMixGetBytesFromSamples(samples, &bytes, sound->channels, sound->format);
                return bytes;
            }
            default: return samples;
            }
        };
        // A position beyond the entry is refused. An entry of length 0 skips the test.
        if (position >= inUnit(sound->sentence[entry].length) && sound->sentence[entry].length > 0) {
            return kXMixErrInvalidParam;
        }
        // With entries of 1000 and 2000 samples before it, entry 2 starts at 3000.
        for (s32 i = 0; i < entry; ++i) position += inUnit(sound->sentence[i].length);
    } else {
        u32 length = 0;
        // The check is skipped when the length is unknown or cannot be given in this unit.
        // Position 0 is accepted for an empty sound, so that a start can rewind it.
        if (sound->getLength(&length, unit) == kXMixOk && length != kXMixLengthUnknown && position >= length &&
            !(position == 0 && length == 0)) {
            return kXMixErrInvalidParam;
        }
    }
    for (s32 i = 0; i < c->realCount; ++i) {
        if (!c->real[i]) continue;
        XMixResult r = c->real[i]->setPosition(position, unit);
        // A voice that rejects the position does not stop the others from being set; other errors
        // do.
        if (r != kXMixOk && r != kXMixErrInvalidParam) return r;
    }
    return kXMixOk;
}

XMixResult XMixChannelGetPosition(XMixChannelObject* c, u32* position, u32 unit) {
    if (!position) return kXMixErrInvalidParam;
    if (c->realCount == 0 || !c->real[0]) return kXMixErrInvalidHandle;
    return c->real[0]->getPosition(position, unit);
}

XMixResult XMixChannelSetLoopCount(XMixChannelObject* c, s32 count) {
    if (c->realCount == 0 || !c->real[0]) return kXMixErrInvalidHandle;
    return EachReal(c, [count](ChannelReal* real, s32) { return real->setLoopCount(count); });
}

// Read from the first voice, which stands for the channel.
XMixResult XMixChannelGetLoopCount(XMixChannelObject* c, s32* count) {
    if (!count) return kXMixErrInvalidParam;
    if (c->realCount == 0 || !c->real[0]) return kXMixErrInvalidHandle;
    *count = c->real[0]->loopCount;
    return kXMixOk;
}

namespace {
// Fractions of a sample are dropped: 500 ms at 48000 Hz gives 24000. Units other than these three
// are refused.
XMixResult ToPcm(XMixSoundObject* s, u32 value, u32 unit, u32* out) {
    switch (unit) {
    case kXMixTimeUnitMs: *out = u32(double(value) * double(s->defaultFrequency) * 0.001); return kXMixOk;
    case kXMixTimeUnitPcm: *out = value; return kXMixOk;
    case kXMixTimeUnitPcmBytes: return XMixGetSamplesFromBytes(value, out, s->channels, s->format);
    default: return kXMixErrFormat;
    }
}

// The reverse of ToPcm. It rounds down as well, so a time converted there and back may come out
// slightly lower.
XMixResult FromPcm(XMixSoundObject* s, u32 value, u32 unit, u32* out) {
    switch (unit) {
    case kXMixTimeUnitMs: *out = u32(double(value) * 1000.0 / double(s->defaultFrequency)); return kXMixOk;
    case kXMixTimeUnitPcm: *out = value; return kXMixOk;
    case kXMixTimeUnitPcmBytes: return XMixGetBytesFromSamples(value, out, s->channels, s->format);
    default: return kXMixErrFormat;
    }
}
}  // namespace

XMixResult XMixChannelSetLoopPoints(XMixChannelObject* c, u32 start, u32 startUnit, u32 end, u32 endUnit) {
    if (c->realCount == 0 || !c->real[0]) return kXMixErrInvalidHandle;
    auto plain = [](u32 u) { return u == kXMixTimeUnitMs || u == kXMixTimeUnitPcm || u == kXMixTimeUnitPcmBytes; };
    if (!plain(startUnit) || !plain(endUnit)) return kXMixErrFormat;
    XMixSoundObject* sound = UserSound(c->real[0]->sound);
    if (!sound) return kXMixErrInvalidParam;
    u32 s = 0, e = 0;
    XMixResult r = ToPcm(sound, start, startUnit, &s);
    if (r == kXMixOk) r = ToPcm(sound, end, endUnit, &e);
    if (r != kXMixOk) return r;
    // Compared after conversion, because the two ends may come in different units. Equal ends are
    // refused too.
    if (s >= e) return kXMixErrInvalidParam;
    // The end is the last sample played, so it counts towards the length: 100 to 199 makes a loop
    // of 100 samples.
    return EachReal(c, [s, e](ChannelReal* real, s32) { return real->setLoopPoints(s, e - s + 1); });
}

XMixResult XMixChannelGetLoopPoints(XMixChannelObject* c, u32* start, u32 startUnit, u32* end, u32 endUnit) {
    if (c->realCount == 0 || !c->real[0]) return kXMixErrInvalidHandle;
    XMixSoundObject* sound = UserSound(c->real[0]->sound);
    if (!sound) return kXMixErrInvalidParam;
    ChannelReal* real = c->real[0];
    XMixResult r = kXMixOk;
    // Either end may be null when the caller does not want it.
    if (start) r = FromPcm(sound, real->loopStart, startUnit, start);
    // Gives back the last sample inside the loop: a start of 100 and a length of 100 yield 199.
    if (r == kXMixOk && end) r = FromPcm(sound, real->loopStart + real->loopLength - 1, endUnit, end);
    return r;
}

XMixResult XMixChannelSetMode(XMixChannelObject* c, u32 mode) {
    if (c->realCount == 0 || !c->real[0]) return kXMixErrInvalidHandle;
    // Must be read before the voices take the new mode.
    const bool was3D = Is3D(c);
    XMixResult r = EachReal(c, [mode](ChannelReal* real, s32) { return real->setMode(mode); });
    if (r != kXMixOk) return r;
    // While the channel was 3D, the pan and mix setters stored their values without sending them.
    // A software channel that turns 2D therefore sends its volume and placement again.
    if ((c->real[0]->mode & kXMixModeSoftware) && was3D && !Is3D(c)) {
        r = XMixChannelSetVolume(c, c->volume, true);
        if (r != kXMixOk) return r;
        switch (c->speakerControl) {
        case kXMixSpeakerControlMix: return XMixChannelSetSpeakerMix(c, c->speakerMix, true);
        case kXMixSpeakerControlLevels: return kXMixOk;
        default: return XMixChannelSetPan(c, c->pan, true);
        }
    }
    return kXMixOk;
}

XMixResult XMixChannelGetMode(XMixChannelObject* c, u32* mode) {
    if (!mode) return kXMixErrInvalidParam;
    if (c->realCount == 0 || !c->real[0]) return kXMixErrInvalidHandle;
    *mode = c->real[0]->mode;
    return kXMixOk;
}

XMixResult XMixChannelGetDSPHead(XMixChannelObject* c, XMixDspUnit** unit) {
    if (!unit) return kXMixErrInvalidParam;
    if (c->realCount == 0 || !c->real[0]) return kXMixErrInvalidHandle;
    return c->real[0]->getDspHead(unit);
}

// Puts a unit, with whatever chain of inserted units hangs behind it, between the channel's head
// and the head's present input.
XMixResult XMixChannelAddDSP(XMixChannelObject* c, XMixDspUnit* unit) {
    if (!unit) return kXMixErrInvalidParam;
    XMixDspUnit* head = nullptr;
    XMixResult r = XMixChannelGetDSPHead(c, &head);
    if (r != kXMixOk) return r;
    if (!head) return kXMixErrInvalidHandle;
    s32 inputs = 0;
    XMixDspGetNumInputs(head, &inputs, true);
    // With two or more inputs there is no single place to insert the unit.
    if (inputs > 1) return kXMixErrDspTooMany;
    if (!(unit->flags & kXMixDspInserted)) return kXMixErrDspConnection;
    XMixDspUnit* former = nullptr;
    // The present input is cut off here and joined again behind the new unit, so the signal passes
    // through that unit on its way to the head.
    if (inputs == 1) {
        XMixDspGetInput(head, 0, &former, nullptr, true);
        r = XMixDspQueueDisconnect(head, former);
        if (r != kXMixOk) return r;
    }
    r = XMixDspQueueAddInput(head, unit, true, nullptr, nullptr);
    if (r != kXMixOk) return r;
    if (former) {
        // Follows the first inputs to the far end of the chain, so the former input feeds the last
        // unit and none is bypassed.
        XMixDspUnit* end = unit;
        for (;;) {
            XMixDspUnit* next = nullptr;
            if (XMixDspGetInput(end, 0, &next, nullptr, true) != kXMixOk || !next ||
                !(next->flags & kXMixDspInserted)) {
                break;
            }
            end = next;
        }
        r = XMixDspQueueAddInput(end, former, true, nullptr, nullptr);
        if (r != kXMixOk) return r;
    }
    unit->reset();
    unit->flags |= kXMixDspInserted | kXMixDspActive;
    // Cleared when the channel stops.
    c->flags |= kXMixChannelDspAdded;
    return kXMixOk;
}

XMixResult XMixChannelSetReverbProperties(XMixChannelObject* c, const XMixReverbChannelProperties* properties) {
    if (!properties) return kXMixErrInvalidParam;
    if (c->realCount == 0 || !c->real[0]) return kXMixErrInvalidHandle;
    return EachReal(c, [properties](ChannelReal* real, s32) { return real->setReverbProperties(properties); });
}

XMixResult XMixChannelGetReverbProperties(XMixChannelObject* c, XMixReverbChannelProperties* properties) {
    if (!properties) return kXMixErrInvalidParam;
    if (c->realCount == 0 || !c->real[0]) return kXMixErrInvalidHandle;
    return c->real[0]->getReverbProperties(properties);
}

// The callback and its data are kept per kind; a null callback switches that kind off.
XMixResult XMixChannelSetCallback(XMixChannelObject* c, s32 kind, XMixChannelCallback callback, void* data) {
    if (kind < 0 || kind > 2) return kXMixErrInvalidParam;
    c->callbacks[kind] = callback;
    c->callbackData[kind] = data;
    return kXMixOk;
}
