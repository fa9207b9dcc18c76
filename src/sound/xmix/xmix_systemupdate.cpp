// The system's per-call update: channels and the virtual-voice sweep, sound
// group fades, the DSP clock without a mixer, the output's own work, the
// device-list watch and the listeners' per-update marks; with the listener and
// 3-D settings, the 3-D reverb blend and the CPU usage.

#include <algorithm>
#include <cmath>

#include "sound/xmix/xmix_async.h"
#include "sound/xmix/xmix_channel_real.h"
#include "sound/xmix/xmix_channel_stream.h"
#include "sound/xmix/xmix_channeli.h"
#include "sound/xmix/xmix_dspi.h"
#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_os_misc.h"
#include "sound/xmix/output/xmix_output_emulated.h"
#include "sound/xmix/xmix_output.h"
#include "sound/xmix/xmix_sample.h"
#include "sound/xmix/xmix_systemi.h"

#include "sound/xmix/net/xmix_profile.h"

namespace {

// The comparison is exact, with no tolerance, so the smallest change in one component counts as a
// move or a turn.
bool Differs(const XMixVector& a, const XMixVector& b) {
    return a.x != b.x || a.y != b.y || a.z != b.z;
}

// Climbs one level only: a sound with a parent is replaced by that parent, and null passes
// through, so callers must still test the result.
XMixSoundObject* UserSound(XMixSoundObject* s) {
    return s && s->parent ? s->parent : s;
}

// A channel without a real voice gives false together with kXMixErrInvalidHandle. The caller must
// look at the error before it takes false to mean that the channel is real.
bool IsVirtual(XMixChannelObject* c, XMixResult* error) {
    bool v = false;
    *error = c->realCount > 0 && c->real[0] ? c->real[0]->isVirtual(&v) : kXMixErrInvalidHandle;
    return v;
}

// Voice kinds of the sweep: 0 hardware 3-D, 1 hardware 2-D, 2 software.
s32 VoiceKind(const XMixSystemObject* system, u32 mode) {
    // The software bit decides before the output is looked at. When pool and pool2 of the output
    // are the same, 3-D and 2-D voices come from one place, so both count as kind 0 and share one
    // backward position in the sweep.
    if (mode & kXMixModeSoftware) return 2;
    const XMixOutputObject* output = system->output;
    if (output && output->pool == output->pool2) return 0;
    return (mode & kXMixMode3D) ? 0 : 1;
}

// Hands back voices that getFreeChannel granted but that were too few to use. Null entries are
// skipped, and only the state bits change.
void FreeVoices(ChannelReal** voices, s32 count) {
    for (s32 i = 0; i < count; ++i) {
        if (voices[i]) voices[i]->flags = (voices[i]->flags & ~(kXMixRealAllocated | kXMixRealTaken)) | kXMixRealIdle;
    }
}

// Stops a channel where it stands; its speaker matrix survives the stop.
void StopInPlace(XMixChannelObject* c, XMixChannelSavedState* saved, ChannelGroup** group) {
    *group = c->group;
    // The order matters: the group and the state are read while the channel still has them, then
    // the matrix pointer is dropped so that the stop finds none to deal with. Both callers pass
    // the saved state and the group on to XMixChannelRestartOn.
    XMixChannelSaveState(c, saved);
    c->speakerLevels = nullptr;
    XMixChannelStopEx(c, {false, false, false, true, false, false, true, false});
}

// Binds the voices to the candidate (a stream hands them to its holder).
XMixResult TakeVoices(XMixChannelObject* c, XMixSoundObject* sound, ChannelReal** voices, s32 got) {
    // All slots are cleared first, so that a channel that used more voices before keeps no old
    // pointer beyond its new realCount.
    std::fill(std::begin(c->real), std::end(c->real), nullptr);
    if (sound && sound->isStream()) {
        auto* stream = static_cast<XMixStreamSound*>(sound);
        // The holder is made once per stream and reused on later calls.
        if (!stream->streamChannel) {
            XMixResult r = XMixChannelStreamCreate(stream);
            if (r != kXMixOk) return r;
        }
        XMixChannelStream* holder = stream->streamChannel;
        holder->voiceCount = got;
        for (s32 i = 0; i < got; ++i) holder->voices[i] = voices[i];
        holder->publicChannel = c;
        holder->system = c->system;
        // The channel sees one voice, the holder, however many stand behind it: with got = 2 the
        // holder's voiceCount is 2 and realCount is still 1.
        c->realCount = 1;
        c->real[0] = holder;
        return kXMixOk;
    }
    c->flags &= ~kXMixChannelStartedVirtual;
    c->realCount = got;
    for (s32 i = 0; i < got; ++i) c->real[i] = voices[i];
    return kXMixOk;
}

// Gives the victim one emulated voice and starts it there as it was.
XMixResult MoveToEmulated(XMixChannelObject* victim, u32 mode) {
    XMixSystemObject* system = victim->system;
    XMixChannelSavedState saved;
    ChannelGroup* group = nullptr;
    StopInPlace(victim, &saved, &group);
    ChannelReal* voice = nullptr;
    s32 got = 0;
    XMixResult r = system->emulatedOutput->getFreeChannel(mode, &voice, 1, 0, &got, true);
    // A success that delivered no voice becomes an error here, so that null is not stored in
    // real[0] with a realCount of 1.
    if (r == kXMixOk && (got < 1 || !voice)) r = kXMixErrNoChannel;
    if (r != kXMixOk) return r;
    std::fill(std::begin(victim->real), std::end(victim->real), nullptr);
    victim->realCount = 1;
    victim->real[0] = voice;
    return XMixChannelRestartOn(victim, group, saved, false);
}

// The state of one sweep over the sorted channels. forward looks from the front for virtual
// channels that should become real, and backward[kind] looks from the tail for real channels to
// give up their voices, so a candidate takes voices only from channels behind it. A backward
// position equal to head has not started yet. The sweep ends when the two directions meet.
struct Sweep {
    XMixSystemObject* system;
    XMixChannelSortNode* head;
    XMixChannelSortNode* forward;
    XMixChannelSortNode* backward[3];

    // Comparing with a position still at head does no harm, because findCandidate leaves its loop
    // before n reaches head.
    bool isBackward(const XMixChannelSortNode* n) const {
        return n == backward[0] || n == backward[1] || n == backward[2];
    }

    // The next virtual channel not made so by the volume rule, from forward on.
    XMixResult findCandidate(XMixChannelObject** out) {
        *out = nullptr;
        // The search starts at forward itself, not after it: a candidate whose victims were just
        // moved away is still virtual and must be found again, to try once more for the voices.
        for (XMixChannelSortNode* n = forward; n != head; n = n->next) {
            XMixChannelObject* c = n->owner;
            XMixResult error = kXMixOk;
            const bool isVirtual = IsVirtual(c, &error);
            if (error != kXMixOk) return error;
            // Channels made virtual by the volume rule stay so here; giving them a real voice
            // would undo that rule.
            if (!isVirtual || (c->flags & kXMixChannelMadeVirtual)) continue;
            // A virtual channel on a backward position means that the walk from the tail has come
            // this far. The result stays null with kXMixOk, which the caller takes as the end of
            // the sweep.
            if (isBackward(n)) return kXMixOk;
            forward = n;
            *out = c;
            return kXMixOk;
        }
        return kXMixOk;
    }

    // Walks backwards for real channels of the kind; false when it ran out.
    bool steal(XMixChannelObject* candidate, s32 kind, s32 needed, s32 have, XMixChannelObject** victims,
               s32* victimCount) {
        // A reference, so the position outlives the call and later candidates of the same kind go
        // on from where this walk stopped.
        XMixChannelSortNode*& at = backward[kind];
        if (at == head) at = head->previous;
        const u32 candidateMode = candidate->real[0]->mode;
        const bool compressed = candidateMode & kXMixModeCompressedSample;
        XMixSoundObject* candidateSound = UserSound(candidate->real[0]->sound);
        // forward is the candidate's own node, so the walk stops before it could choose the
        // candidate as its own victim.
        while (at != forward && at != head) {
            XMixChannelObject* c = at->owner;
            XMixResult error = kXMixOk;
            const bool isVirtual = IsVirtual(c, &error);
            if (isVirtual) {
                c->flags &= ~kXMixChannelStartedVirtual;
            } else if (error == kXMixOk && c->realCount > 0 && VoiceKind(system, c->real[0]->mode) == kind) {
                bool fits = true;
                // A compressed candidate in software takes voices only from compressed channels
                // whose sound has the same format. For other candidates the kind alone decides.
                if (kind == 2 && compressed) {
                    XMixSoundObject* s = UserSound(c->real[0]->sound);
                    fits = (c->real[0]->mode & kXMixModeCompressedSample) && s && candidateSound &&
                           s->format == candidateSound->format;
                }
                if (fits) {
                    victims[(*victimCount)++] = c;
                    // have starts with the voices the pool had just granted. With needed = 2 and
                    // have = 1, one victim with a single voice is enough. A victim with several
                    // voices adds them all.
                    have += c->realCount;
                    // The walk rests on the last victim: the search resumes at the
                    // candidate, which must not meet this position.
                    if (have >= needed || *victimCount >= kXMixMaxRealChannels) return true;
                }
            }
            at = at->previous;
        }
        // Victims gathered so far are only listed, not stopped, so a walk that runs out leaves
        // them playing as they were.
        return false;
    }
};

}  // namespace

// Works in two passes. The first updates the playing channels and stops the finished ones, which
// can free voices; the second uses the free voices, and those taken from channels further back, to
// make virtual channels real.
XMixResult XMixSystemUpdateChannels(XMixSystemObject* system, s32 elapsedMs) {
    for (XMixChannelObject* c = system->usedChannels.next; c != &system->usedChannels;) {
        // Read before the body, so that the walk does not depend on c keeping its links through
        // the stop below.
        XMixChannelObject* next = c->next;
        bool playing = false;
        XMixChannelIsPlaying(c, &playing);
        if (playing) {
            XMixResult r = XMixChannelUpdate(c, elapsedMs);
            if (r != kXMixOk) return r;
            // Asked again because the update itself can end the channel; it is then stopped in
            // this same pass and not one call later.
            XMixChannelIsPlaying(c, &playing);
        }
        if (!playing && c->realCount > 0) {
            XMixChannelStopEx(c, {true, true, true, true, true, true, false, true});
        }
        c = next;
    }
    OutputEmulated* emulated = static_cast<OutputEmulated*>(system->emulatedOutput);
    // Virtual channels sit on emulated voices, so with none of those in use there is nothing to
    // make real and the sweep is skipped.
    if (!emulated || !emulated->pool || emulated->pool->usedCount <= 0) return kXMixOk;

    Sweep sweep = {system, &system->sortedChannels, system->sortedChannels.next, {}};
    for (auto& b : sweep.backward) b = sweep.head;
    // Every round makes a channel real or moves a backward position; the cap
    // only guards against a voice query that lies.
    for (s32 round = 0; round < 4 * system->maxChannels + 16; ++round) {
        XMixChannelObject* candidate = nullptr;
        XMixResult r = sweep.findCandidate(&candidate);
        // An error from the voice query ends the sweep but is not passed on, so the rest of the
        // system update still runs.
        if (r != kXMixOk || !candidate) return kXMixOk;
        ChannelReal* first = candidate->real[0];
        XMixSoundObject* sound = UserSound(first->sound);
        // A channel plays either a sound or a DSP; a candidate with neither cannot be restarted.
        if (!sound && !first->playedDsp) return kXMixErrInternal;
        const u32 mode = first->mode;
        XMixOutputObject* pool = nullptr;
        if (mode & kXMixModeHardware) {
            pool = system->output;
        } else if (!(mode & kXMixModeCompressedSample)) {
            pool = system->softwareOutput;
        }
        s32 needed = 1;
        // The clamp keeps the count within the voices array below and at least 1. A candidate that
        // plays a DSP has no sound to ask and takes one voice.
        if (sound) needed = std::clamp(XMixChannelVoicesNeeded(pool, sound), 1, kXMixMaxRealChannels);
        ChannelReal* voices[kXMixMaxRealChannels] = {};
        s32 got = 0;
        // A refusal is not an error here: it counts as no voices, and the sweep goes on to look
        // for victims.
        if (pool && pool->getFreeChannel(mode, voices, needed, 0, &got, false) != kXMixOk) got = 0;
        if (got >= needed) {
            XMixChannelSavedState saved;
            ChannelGroup* group = nullptr;
            StopInPlace(candidate, &saved, &group);
            r = TakeVoices(candidate, sound, voices, got);
            if (r == kXMixOk) r = XMixChannelRestartOn(candidate, group, saved, false);
            if (r != kXMixOk) return r;
            continue;
        }
        // A partial grant goes back before the walk. Its count is still passed to steal, because
        // those voices can be granted again in the next round.
        FreeVoices(voices, got);
        XMixChannelObject* victims[kXMixMaxRealChannels] = {};
        s32 victimCount = 0;
        const s32 kind = VoiceKind(system, mode);
        if (!sweep.steal(candidate, kind, needed, got, victims, &victimCount)) {
            candidate->flags &= ~kXMixChannelStartedVirtual;
            continue;  // the search meets the backward position and ends
        }
        for (s32 i = 0; i < victimCount; ++i) {
            r = MoveToEmulated(victims[i], mode);
            if (r != kXMixOk) return r;
        }
        // The search resumes at the candidate, which now finds the freed voices.
    }
    return kXMixOk;
}

// Works in two passes: the first sorts out which groups still need fading and resets their
// counters, the second walks the channels and moves each one's fade a step towards its target.
XMixResult XMixSystemUpdateSoundGroups(XMixSystemObject* system, s32 elapsedMs) {
    bool anyStayed = false;
    {
        XMixCritHold hold(XMixGetGlobalState()->listLock);
        XMixSoundGroupObject* head = &system->activeSoundGroups;
        for (XMixSoundGroupObject* g = head->next; g != head;) {
            // Read before the relinking below overwrites g->next; otherwise the walk would carry
            // on in the inactive list.
            XMixSoundGroupObject* next = g->next;
            g->audibleCount = 0;
            s32 playing = 0;
            XMixSoundGroupGetNumPlaying(g, &playing);
            // Only a group with behaviour 1 and something playing stays active. The others leave
            // the list, so later updates do not visit them here.
            if (g->maxAudibleBehavior == 1 && playing > 0) {
                anyStayed = true;
            } else {
                g->previous->next = g->next;
                g->next->previous = g->previous;
                XMixSoundGroupObject* inactive = &system->inactiveSoundGroups;
                g->next = inactive->next;
                g->previous = inactive;
                // The old first node must be linked back to g before inactive->next is
                // overwritten, as that is the only way to reach it.
                inactive->next->previous = g;
                inactive->next = g;
            }
            g = next;
        }
    }
    if (!anyStayed) return kXMixOk;
    // The sorted order decides who stays audible, because channels are counted in the order in
    // which they are met.
    for (XMixChannelSortNode* n = system->sortedChannels.next; n != &system->sortedChannels; n = n->next) {
        XMixChannelObject* c = n->owner;
        if (c->realCount <= 0 || !c->real[0]) continue;
        XMixSoundObject* sound = UserSound(c->real[0]->sound);
        XMixSoundGroupObject* g = sound ? sound->soundGroup : nullptr;
        if (!g) continue;
        // A negative maxAudible sets no limit, and the target stays as it was.
        if (g->maxAudibleBehavior == 1 && g->maxAudible >= 0) {
            ++g->audibleCount;
            // With maxAudible = 2, the first two channels of the group aim for 1 and the third, at
            // a count of 3, for 0. Channels already faded out are counted as well, so the result
            // depends on the position alone.
            c->fadeTarget = g->audibleCount > g->maxAudible ? 0.0f : 1.0f;
        }
        // An exact comparison works because the steps below are clamped to the target and so land
        // on it exactly.
        if (c->fadeVolume == c->fadeTarget) continue;
        // A fade time under a millisecond switches at once, which also keeps zero out of the
        // division.
        if (g->fadeTime >= 0.001f) {
            // With fadeTime = 0.5 and 20 ms elapsed the step is 20 / 500 = 0.04, so a full fade
            // takes about 25 such updates.
            const float step = float(elapsedMs) / (g->fadeTime * 1000.0f);
            c->fadeVolume = c->fadeVolume < c->fadeTarget ? std::min(c->fadeVolume + step, c->fadeTarget)
                                                          : std::max(c->fadeVolume - step, c->fadeTarget);
        } else {
            c->fadeVolume = c->fadeTarget;
        }
        // The channel's own volume is passed back unchanged. The fade lives apart in fadeVolume,
        // so the volume set on the channel survives a fade out and in.
        XMixChannelSetVolume(c, c->volume, true);
    }
    return kXMixOk;
}

// Measures each active reverb from the first listener only. Reverbs of mode 1 get their own gain
// updated; those of mode 2 are mixed by weight into one set of properties, which is then set on
// the system.
XMixResult XMixSystemUpdate3DReverbs(XMixSystemObject* system) {
    XMixReverbBlend blend = {};
    float total = 0.0f;
    const XMixVector at = system->listeners[0].position;
    for (XMixReverbObject* reverb = system->reverbs3D.next; reverb != &system->reverbs3D; reverb = reverb->next) {
        u8 active = 0;
        reverb->getActive(&active);
        if (!active) continue;
        float gain = 0.0f, weight = 0.0f;
        XMixResult r = XMixReverbGetGain(reverb, &at, &gain, &weight);
        if (r != kXMixOk) return r;
        // Geometry would occlude the reverb here; no system keeps any yet.
        if (reverb->mode == 1 && reverb->gain != gain) reverb->gain = gain;
        // Weights under 0.001 are left out of both the blend and the total, so the two stay in
        // step.
        if (reverb->mode == 2 && weight >= 0.001f) {
            XMixReverbBlendAdd(&blend, &reverb->instances[0].properties, weight);
            total += weight;
        }
    }
    // Tested after the loop, so the gains of mode 1 reverbs are kept up to date even when no blend
    // is wanted.
    if (!system->reverbs3DActive) return kXMixOk;
    // The ambient reverb fills what the weights leave open: weights of 0.3 and 0.2 leave it 0.5,
    // and the total becomes 1. Weights adding up to 1.6 leave it nothing and are scaled by 1 / 1.6
    // = 0.625. The divisor is therefore at least 1.
    if (total < 1.0f) {
        if (system->ambientReverb.Environment == -1) {
            // Changed in a copy, so that the system's ambient settings keep their own Room.
            XMixReverbProperties silent = system->ambientReverb;
            silent.Room = -10000;
            XMixReverbBlendRoom(&blend, &silent, 1.0f - total);
        } else {
            XMixReverbBlendAdd(&blend, &system->ambientReverb, 1.0f - total);
        }
        total = 1.0f;
    }
    XMixReverbProperties blended = {};
    XMixReverbBlendFinish(&blended, &blend, 1.0f / total);
    return XMixSystemSetSecondReverbProperties(system, &blended, true);
}

// The order carries meaning: the reverbs and channels run while the listeners' moved and turned
// marks are still up, and the marks are cleared only after that. An error in a step ends the call,
// and the later steps do not run.
XMixResult XMixSystemUpdate(XMixSystemObject* system) {
    if (!system->initialised) return kXMixErrUninitialised;
    XMixProfileTimerStart(&system->updateTimer);
    u32 now = 0;
    XMixTimeGetMs(&now);
    // Zero stands for "no update yet", so the first call works with an elapsed time of 0.
    if (system->previousUpdateMs == 0) system->previousUpdateMs = now;
    // When the millisecond counter has wrapped, the time since the wrap is used: from 4294967290
    // to 10 gives 10, and the 6 ms before the wrap are lost.
    const u32 elapsed = now >= system->previousUpdateMs ? now - system->previousUpdateMs : now;
    system->previousUpdateMs = now;
    XMixResult r = kXMixOk;
    if ((r = XMixSystemUpdate3DReverbs(system)) != kXMixOk) return r;
    if ((r = XMixSystemUpdateChannels(system, s32(elapsed))) != kXMixOk) return r;
    if ((r = XMixSystemUpdateSoundGroups(system, s32(elapsed))) != kXMixOk) return r;
    if (!system->softwareOutput) {
        XMixGlobalState* global = XMixGetGlobalState();
        global->updateLastMs = now;
        global->updateElapsedMs += elapsed;
        // Widened to 64 bits before multiplying: at 48000 Hz the product would pass 32 bits after
        // about 89 seconds. For 20 ms the result is 960 samples.
        const u64 advance = u64(s64(system->sampleRate)) * elapsed / 1000;
        XMixSystemLockDSP(system);
        system->mixedSamples += advance;
        XMixSystemUnlockDSP(system);
    }
    XMixOutputObject* output = system->output;
    if (output && output->description.update) {
        // The output's own work is kept out of the update time that XMixSystemGetCPUUsage reports.
        XMixProfileTimerPause(&system->updateTimer, true);
        output->state.readFromMixer = XMixOutputReadFromMixer;
        r = output->description.update(&output->state);
        XMixProfileTimerPause(&system->updateTimer, false);
        if (r != kXMixOk) return r;
    }
    if (system->deviceListCallback) {
        // Tested before this call's time is added, so the check runs on the first update that
        // finds at least 1000 ms gathered by earlier ones.
        if (system->msSinceDeviceCheck >= 1000) {
            system->msSinceDeviceCheck = 0;
            bool changed = false;
            if (XMixDeviceListChanged(&changed) == kXMixOk && changed && output) {
                // Both marks are cleared before the callback, so that a callback asking for the
                // drivers does not meet the old list's marks.
                output->driversEnumerated[0] = output->driversEnumerated[1] = 0;
                system->deviceListCallback(system, 0, nullptr, nullptr);
            }
        }
        system->msSinceDeviceCheck += elapsed;
    }
    // Lowered here, so that a change made between two updates stays visible through the whole of
    // the next one.
    for (s32 i = 0; i < system->listenerCount; ++i) system->listeners[i].moved = system->listeners[i].turned = 0;
    system->geometry.changed = 0;
    XMixAsyncUpdate();
    XMixProfileTimerEnd(&system->updateTimer, 95);
    // Placed after the timer's end, so stream work done from here does not count as update time.
    if (system->initFlags & kXMixInitStreamFromUpdate) {
        if ((r = XMixSystemUpdateStreams(system)) != kXMixOk) return r;
    }
    // The cast relies on description.polling being set only for outputs that really are
    // OutputPolled.
    if ((system->initFlags & kXMixInitEventDrivenMixer) && output && output->description.polling) {
        XMixThreadWake(&static_cast<OutputPolled*>(output)->thread, 0);
    }
    if (system->initFlags & kXMixInitProfile) {
        if ((r = ProfileServerUpdate(system, elapsed)) != kXMixOk) return r;
    }
    // The per-update list of units: no unit description here carries an update
    // callback, so there is nothing to call.
    return kXMixOk;
}

XMixResult XMixSystemSet3DSettings(XMixSystemObject* system, float doppler, float distanceFactor, float rolloff) {
    // Written as negated comparisons so that NaN is refused too. Doppler and rolloff may be 0, the
    // distance factor may not. Nothing is stored unless all three pass.
    if (!(doppler >= 0.0f) || !(distanceFactor > 0.0f) || !(rolloff >= 0.0f)) return kXMixErrInvalidParam;
    system->dopplerScale = doppler;
    system->distanceFactor = distanceFactor;
    system->rolloffScale = rolloff;
    return kXMixOk;
}

XMixResult XMixSystemGet3DSettings(XMixSystemObject* system, float* doppler, float* distanceFactor, float* rolloff) {
    if (doppler) *doppler = system->dopplerScale;
    if (distanceFactor) *distanceFactor = system->distanceFactor;
    if (rolloff) *rolloff = system->rolloffScale;
    return kXMixOk;
}

XMixResult XMixSystemSet3DListenerAttributes(XMixSystemObject* system, s32 index, const XMixVector* position,
                                            const XMixVector* velocity, const XMixVector* forward,
                                            const XMixVector* up) {
    // The limit is the size of the table, not listenerCount, so a listener can be prepared before
    // it is counted. XMixSystemGetListener is stricter.
    if (index < 0 || index >= kXMixMaxListeners) return kXMixErrInvalidParam;
    XMixListener& l = system->listeners[index];
    // A turn raises the flag for two calls: the value moves into "previous" one call late.
    if (forward) {
        if (Differs(*forward, l.previousForward)) l.turned = 1;
        l.previousForward = l.forward;
        l.forward = *forward;
    }
    if (up) {
        if (Differs(*up, l.previousUp)) l.turned = 1;
        l.previousUp = l.up;
        l.up = *up;
    }
    if (position) {
        if (Differs(*position, l.previousPosition)) l.moved = 1;
        // Both values change at once, so unlike a turn or a new velocity, a new position raises
        // the flag for one call only.
        l.position = l.previousPosition = *position;
    }
    if (velocity) {
        if (Differs(*velocity, l.previousVelocity)) l.moved = 1;
        l.previousVelocity = l.velocity;
        l.velocity = *velocity;
    }
    XMixVector f = l.forward, u = l.up;
    // The flip is made on local copies; the stored vectors, which the getter returns, stay in the
    // caller's own handedness.
    if (system->initFlags & kXMixInitRightHanded) {
        f.z = -f.z;
        u.z = -u.z;
    }
    // The cross product of up and forward: up (0, 1, 0) and forward (0, 0, 1) give right (1, 0,
    // 0). The length is not normalised, so it is 1 only for perpendicular unit vectors.
    l.right = {u.y * f.z - u.z * f.y, u.z * f.x - u.x * f.z, u.x * f.y - u.y * f.x};
    return kXMixOk;
}

XMixResult XMixSystemGet3DListenerAttributes(XMixSystemObject* system, s32 index, XMixVector* position,
                                            XMixVector* velocity, XMixVector* forward, XMixVector* up) {
    if (index < 0 || index >= kXMixMaxListeners) return kXMixErrInvalidParam;
    const XMixListener& l = system->listeners[index];
    if (position) *position = l.position;
    if (velocity) *velocity = l.velocity;
    if (forward) *forward = l.forward;
    if (up) *up = l.up;
    return kXMixOk;
}

XMixResult XMixSystemGet3DNumListeners(XMixSystemObject* system, s32* count) {
    if (!count) return kXMixErrInvalidParam;
    *count = system->listenerCount;
    return kXMixOk;
}

XMixResult XMixSystemGetListener(XMixSystemObject* system, s32 index, XMixListener** out) {
    if (!out || index < 0 || index >= system->listenerCount) return kXMixErrInvalidParam;
    *out = &system->listeners[index];
    return kXMixOk;
}

XMixResult XMixSystemGetCPUUsage(XMixSystemObject* system, float* dsp, float* stream, float* update, float* total) {
    // Starting at zero, so that a timer query that writes nothing adds nothing to the total.
    float d = 0.0f, s = 0.0f, u = 0.0f;
    XMixProfileTimerGetUsage(&system->dspTimer, &d);
    XMixProfileTimerGetUsage(&system->streamTimer, &s);
    XMixProfileTimerGetUsage(&system->updateTimer, &u);
    if (dsp) *dsp = d;
    if (stream) *stream = s;
    if (update) *update = u;
    if (total) *total = d + s + u;
    return kXMixOk;
}
