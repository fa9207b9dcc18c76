// Software channels.

#include "sound/xmix/xmix_channel_software.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sound/xmix/xmix_channelgroupi.h"
#include "sound/xmix/dsp/xmix_dsp_filter.h"
#include "sound/xmix/dsp/xmix_dsp_resampler.h"
#include "sound/xmix/dsp/xmix_dsp_wavetable.h"
#include "sound/xmix/xmix_os_misc.h"
#include "sound/xmix/xmix_pools.h"
#include "sound/xmix/xmix_soundi.h"
#include "sound/xmix/xmix_spectrum.h"
#include "sound/xmix/xmix_speakermix.h"
#include "sound/xmix/xmix_systemi.h"

// Plays a sound or a user's DSP unit through a short chain: a wavetable or a resampler as the
// source, for sounds an optional lowpass, then a head unit feeding the group's input. init builds
// head, wavetable and lowpass and close releases them; in between, allocate or setupDsp wires the
// chain for one play and stop takes it apart. groupConnection, the link from head to group,
// carries the voice's volume and speaker levels, which are written under the DSP lock. Rows kept
// per public channel hold its links to the reverbs.
const DspDescription* ChannelHeadDescription() {
    static const DspDescription d = [] {
        DspDescription x = {};
        std::strncpy(x.name, "XMix Channel DSPHead Unit", sizeof(x.name) - 1);
        x.version = kXMixPluginVersion;
        x.format = kXMixFormatFloat;
        x.category = kXMixDspCategoryEffect;
        return x;
    }();
    return &d;
}

// Unit flags change under both graph locks: the command runner and the mixer
// read them.
void ChannelSetUnitActive(XMixDspUnit* unit, bool active) {
    if (!unit) return;
    XMixDspGraphLock guard(unit->system, true);
    unit->flags = active ? unit->flags | kXMixDspActive : unit->flags & ~kXMixDspActive;
}

namespace {
void SetActive(XMixDspUnit* unit, bool active) {
    ChannelSetUnitActive(unit, active);
}

// Takes the pointer by reference to null it, so a second close does nothing and a later init can
// build the unit again.
void Release(XMixDspUnit*& unit) {
    if (unit) unit->release(true);
    unit = nullptr;
}

// Reads the layout number for XMixCalcSpeakerLevels from two mask bits; with both set, 0x10000000
// wins, and 0 means neither.
s32 Layout(const XMixSoundObject* s) {
    if (!s) return 0;
    if (s->speakerMask & 0x10000000) return 1;
    if (s->speakerMask & 0x20000000) return 2;
    return 0;
}
}  // namespace

namespace {
// Every reverb instance with a unit: the main reverb's four, the second
// system reverb and the 3-D reverbs.
template <typename Visit>
void EachReverb(XMixSystemObject* system, Visit visit) {
    if (!system) return;
    for (s32 i = 0; i < kXMixReverbInstances; ++i) visit(&system->mainReverb, i);
    visit(&system->secondReverb, 0);
    // The list is a ring that ends at its own anchor. A null next means it has not been linked,
    // and the loop would step onto null.
    if (!system->reverbs3D.next) return;
    for (XMixReverbObject* r = system->reverbs3D.next; r != &system->reverbs3D; r = r->next) visit(r, 0);
}

// Finds the row where a reverb instance keeps its link and send level for one public channel, or
// null when the instance has no unit or rows or the index is out of range. Voices of one channel
// share the row.
XMixReverbChannelRow* RowOf(XMixReverbObject* reverb, s32 instance, const XMixChannelObject* c) {
    XMixReverbInstance& in = reverb->instances[instance];
    if (!in.unit || !in.channels || !c || !reverb->system) return nullptr;
    if (c->index < 0 || c->index >= reverb->system->maxChannels) return nullptr;
    return &in.channels[c->index];
}
}  // namespace

XMixResult ChannelSoftware::connectReverbs(XMixDspUnit* from) {
    // Mode bit 0x800 keeps a voice out of the reverbs. Later voices of a multichannel sound are
    // left out as well, since the row is shared and the first voice holds the link.
    if (!from || !publicChannel || (mode & 0x800) || subIndex > 0) return kXMixOk;
    XMixResult result = kXMixOk;
    // Stored before any link is made, so disconnectReverbs can undo a set that failed halfway.
    reverbSource = from;
    EachReverb(system, [&](XMixReverbObject* reverb, s32 i) {
        XMixReverbChannelRow* row = RowOf(reverb, i, publicChannel);
        // Skipping linked rows makes the method repeatable: setReverbProperties calls it in
        // mid-play to pick up instances that have gained a unit.
        if (!row || row->connection) return;
        DspConnection* connection = nullptr;
        XMixResult r = XMixDspQueueAddInput(reverb->instances[i].unit, from, false, nullptr, &connection);
        if (r == kXMixOk) {
            row->connection = connection;
        } else if (result == kXMixOk) {
            result = r;
        }
    });
    if (result != kXMixOk) return result;
    return applyReverbSends(publicChannel->volume);
}

void ChannelSoftware::disconnectReverbs() {
    if (!reverbSource) return;
    EachReverb(system, [&](XMixReverbObject* reverb, s32 i) {
        XMixReverbInstance& in = reverb->instances[i];
        if (!in.unit || !in.channels || !publicChannel) return;
        if (publicChannel->index < 0 || publicChannel->index >= system->maxChannels) return;
        XMixReverbChannelRow& row = in.channels[publicChannel->index];
        if (!row.connection) return;
        // Needs the very unit that was linked, head or wavetable, which is why reverbSource is
        // remembered.
        XMixDspQueueDisconnect(in.unit, reverbSource);
        row.connection = nullptr;
        row.gain = 1.0f;  // the next sound on this channel is placed anew
    });
    reverbSource = nullptr;
}

XMixResult ChannelSoftware::applyReverbSends(float volume) {
    const XMixChannelObject* c = publicChannel;
    if (!c || !reverbSource || subIndex > 0) return kXMixOk;
    // The part shared by each send: volume 0.8, fade 1, reverb occlusion 0.25 and distance volume
    // 0.5 give 0.8 * 0.75 * 0.5 = 0.3.
    float common = volume * c->fadeVolume * (1.0f - c->reverbOcclusion) * c->distanceVolume;
    if (c->group) common *= c->group->reverbFactor * c->group->effectiveVolume;
    if (XMixSoundObject* s = playedSound(); s && s->soundGroup) common *= s->soundGroup->volume;
    // A muted channel still goes through the loop, so its sends are written as 0 rather than left
    // at their old level.
    if (c->flags & (kXMixChannelMuted | kXMixChannelEffectivelyMuted)) common = 0.0f;
    XMixResult result = kXMixOk;
    EachReverb(system, [&](XMixReverbObject* reverb, s32 i) {
        XMixReverbChannelRow* row = RowOf(reverb, i, c);
        if (!row || !row->connection) return;
        // Turns Room into a linear factor: 0 gives 1 and -2000 gives 10^-1 = 0.1.
        float room = std::pow(10.0f, float(row->properties.Room) * 0.0005f) * row->gain;
        if (reverb->is3D) room *= reverb->gain;
        if (reverb == &system->mainReverb && i == 0 && !(mode & kXMixMode3D)) room *= reverb->gain;
        row->sendLevel = room * common;
        XMixSystemLockDSP(system);
        XMixResult r = DspConnectionSetVolume(row->connection, row->sendLevel);
        XMixSystemUnlockDSP(system);
        if (r != kXMixOk && result == kXMixOk) result = r;
    });
    return result;
}

// Picks the unit the head feeds: the group's input, or else the unit the output handed over as
// extra. The cast holds only if init was given a DSP unit there.
XMixDspUnit* ChannelSoftware::groupHead() const {
    if (publicChannel && publicChannel->group && ChannelGroupInputUnit(publicChannel->group)) {
        return ChannelGroupInputUnit(publicChannel->group);
    }
    return static_cast<XMixDspUnit*>(extra);
}

s32 ChannelSoftware::playedChannels() const {
    if (XMixSoundObject* s = playedSound()) return s->channels;
    if (playedDsp) return playedDsp->channels > 0 ? playedDsp->channels : playedDsp->description.channels;
    return 0;
}

XMixResult ChannelSoftware::init(s32 index_, XMixSystemObject* system_, XMixOutputObject* output_, void* extra_) {
    XMixResult r = ChannelReal::init(index_, system_, output_, extra_);
    if (r != kXMixOk) return r;
    if (!system) return kXMixErrUninitialised;
    // Units are made just when missing, so a second init reuses those the voice already has.
    if (!head) {
        r = XMixDspCreate(system, ChannelHeadDescription(), &head);
        if (r != kXMixOk) return r;
        SetActive(head, true);
    }
    if (!lowpass && (system->initFlags & (kXMixInitDistanceFilter | kXMixInitAngleFilter))) {
        r = XMixDspCreate(system, XMixDspLowpassSimpleGetDescription(), &lowpass);
        if (r != kXMixOk) return r;
    }
    if (!wavetable) {
        const DspDescription d = DspWaveTableDescription(0, system->softwareFormat);
        r = XMixDspCreate(system, &d, &wavetable);
        if (r != kXMixOk) return r;
        SetActive(wavetable, true);
        wavetable->userData = this;
        wavetable->defaultFrequency = head->defaultFrequency;
        DspWaveTableFields(wavetable)->channel = this;
    }
    // Widens the range to -1000000 through 1000000 with the defaults. With the base minimum of
    // 100, setFrequency would turn a negative rate into 100.
    minFrequency = -maxFrequency;
    return kXMixOk;
}

XMixResult ChannelSoftware::close() {
    // Must come before the releases: the base close calls the virtual stop, which unlinks these
    // units while they still exist.
    XMixResult r = ChannelReal::close();
    Release(wavetable);
    Release(head);
    Release(resampler);
    Release(lowpass);
    source = nullptr;
    return r;
}

XMixResult ChannelSoftware::allocate(XMixSoundObject* s) {
    XMixResult r = ChannelSoftware3D::allocate(s);
    if (r != kXMixOk) return r;
    if (!s || !head || !wavetable) return kXMixErrInvalidParam;
    // Compressed samples play through a DSP codec unit of the system's.
    if (s->mode & kXMixModeCompressedSample) {
        XMixDspUnit* codecUnit = nullptr;
        r = XMixSystemGetDspCodec(nullptr, &codecUnit);
        if (r != kXMixOk) return r;
    }
    XMixDspUnit* target = groupHead();
    if (!target) return kXMixErrNotInitialisedFeature;
    sound = s;
    subSound = nullptr;
    playedDsp = nullptr;
    {
        // The wavetable reads the loop data during a pass.
        XMixDspGraphLock guard(system, true);
        mode = s->mode;
        loopStart = s->loopStart;
        loopLength = s->loopLength;
        loopCount = s->loopCount;
        wavetable->description.channels = std::clamp(s->channels, 1, s32(kXMixMaxMatrixChannels));
        wavetable->description.format = s->format;
        // Clears the mark left by an earlier play; otherwise isPlaying would report the new one as
        // ended.
        XMixDspSetFinished(wavetable, false, true);
        DspWaveTable* w = DspWaveTableFields(wavetable);
        w->sound = s;
        w->direction = 0;
        w->sentenceIndex = 0;
        w->sentenceBase = 0;
        w->startClock = publicChannel ? publicChannel->dspClockStart : 0;
        w->endClock = publicChannel ? publicChannel->dspClockEnd : 0;
        DspWaveTableSetPosition(wavetable, position);
    }
    source = wavetable;
    // The receiving unit comes first, so the chain is built from the group back to the source:
    // group, head, lowpass if there is one, wavetable.
    r = XMixDspQueueAddInput(target, head, false, nullptr, &groupConnection);
    if (r != kXMixOk) return r;
    if (lowpass) {
        r = XMixDspQueueAddInput(head, lowpass, false, nullptr, nullptr);
        if (r == kXMixOk) r = XMixDspQueueAddInput(lowpass, wavetable, false, nullptr, nullptr);
    } else {
        r = XMixDspQueueAddInput(head, wavetable, false, nullptr, nullptr);
    }
    if (r != kXMixOk) return r;
    // Tapped at the wavetable, the reverbs get the sound before the lowpass; tapped at the head,
    // they get it after.
    r = connectReverbs((system->initFlags & kXMixInitReverbFromHead) ? head : wavetable);
    if (r != kXMixOk) return r;
    flags |= kXMixRealPlaying;
    return kXMixOk;
}

XMixResult ChannelSoftware::setupDsp(XMixDspUnit* dsp) {
    XMixResult r = ChannelSoftware3D::setupDsp(dsp);
    if (r != kXMixOk) return r;
    if (!dsp || !head) return kXMixErrInvalidParam;
    XMixDspUnit* target = groupHead();
    if (!target) return kXMixErrNotInitialisedFeature;
    // Made on the first play of a user unit and then kept, as sounds do not need it.
    if (!resampler) {
        const DspDescription d = DspResamplerDescription();
        r = XMixDspCreate(system, &d, &resampler);
        if (r == kXMixOk) r = DspResamplerInit(resampler, 0, 0);
        if (r != kXMixOk) {
            // A resampler that failed its set-up must not be kept, or the next call would skip
            // creation and use it.
            Release(resampler);
            return r;
        }
        resampler->userData = this;
    }
    DspResamplerSetFrequency(resampler, target->defaultFrequency > 0.0f ? target->defaultFrequency
                                                                        : float(system->sampleRate));
    // With both pointers null, playedSound returns nothing, and later calls choose the resampler
    // side by playedDsp.
    sound = subSound = nullptr;
    playedDsp = dsp;
    XMixDspQueueDisconnectAll(head, true, true);
    if (lowpass) XMixDspQueueDisconnectAll(lowpass, true, true);
    XMixDspQueueDisconnectAll(wavetable, false, true);
    r = XMixDspQueueAddInput(head, resampler, false, nullptr, nullptr);
    if (r == kXMixOk) r = XMixDspQueueAddInput(resampler, dsp, false, nullptr, nullptr);
    if (r == kXMixOk) r = XMixDspQueueAddInput(target, head, false, nullptr, &groupConnection);
    if (r != kXMixOk) return r;
    DspResampler* rs = DspResamplerFields(resampler);
    {
        XMixDspGraphLock guard(system, true);
        resampler->description.channels = std::clamp(dsp->description.channels, 0, rs->channels);
        rs->loopStart = s32(loopStart);
        rs->loopLength = loopLength;
        rs->loopCount = loopCount;
        rs->mode = mode;
        rs->startClock = publicChannel ? publicChannel->dspClockStart : 0;
        rs->endClock = publicChannel ? publicChannel->dspClockEnd : 0;
        XMixDspSetFinished(resampler, false, true);
    }
    source = resampler;
    r = connectReverbs(head);
    if (r != kXMixOk) return r;
    SetActive(head, true);
    SetActive(resampler, true);
    SetActive(dsp, true);
    flags |= kXMixRealPlaying;
    return kXMixOk;
}

XMixResult ChannelSoftware::start() {
    unheard = (flags & kXMixRealPaused) != 0;
    SetActive(wavetable, true);
    SetActive(resampler, true);
    SetActive(lowpass, true);
    SetActive(playedDsp, true);
    if (flags & kXMixRealPaused) {
        // The source was switched on above and goes off again. The head is not touched;
        // setPaused(false) later switches both on.
        SetActive(source, false);
    } else {
        SetActive(head, true);
    }
    return kXMixOk;
}

XMixResult ChannelSoftware::stop(bool reset) {
    disconnectReverbs();
    if (head) {
        SetActive(head, false);
        XMixDspQueueDisconnectAll(head, true, true);
    }
    if (lowpass) XMixDspQueueDisconnectAll(lowpass, true, true);
    if (wavetable) {
        SetActive(wavetable, false);
        // Keeps the mixer from being inside a pass when the sound pointer goes.
        XMixDspGraphLock guard(system, true);
        wavetable->flags &= ~kXMixDspProcessed;
        DspWaveTableFields(wavetable)->sound = nullptr;
    }
    if (resampler) {
        SetActive(resampler, false);
        XMixDspQueueDisconnectAll(resampler, true, true);
    }
    // The user's unit is unlinked but not released; the voice does not own it.
    if (playedDsp) XMixDspQueueDisconnectAll(playedDsp, false, true);
    source = nullptr;
    // With this null, later volume and level calls return early instead of writing to a link that
    // is gone.
    groupConnection = nullptr;
    playedDsp = nullptr;
    sound = subSound = nullptr;
    return ChannelSoftware3D::stop(reset);
}

// Head and source are switched together. unheard is used up by the first resume, so later resumes
// skip the snap. The lock taken for the snap ends with its block, before SetActive takes its own.
XMixResult ChannelSoftware::setPaused(bool paused) {
    if (!paused && unheard) {
        // A voice started paused has its settings in place before its first
        // sample: it starts at its levels instead of ramping up from silence.
        unheard = 0;
        XMixDspGraphLock guard(system, true);
        if (groupConnection) DspConnectionSnapRamp(groupConnection);
    }
    SetActive(head, !paused);
    SetActive(source, !paused);
    return ChannelSoftware3D::setPaused(paused);
}

XMixResult ChannelSoftware::setVolume(float volume) {
    if (subIndex > 0) return kXMixOk;  // the first voice of a multichannel sound carries it
    XMixResult r = applyVolume(volume);
    if (r != kXMixOk || (mode & 0x800)) return r;
    return applyReverbSends(volume);
}

XMixResult ChannelSoftware::applyVolume(float v) {
    const XMixChannelObject* c = publicChannel;
    const float level = c ? c->level3D : 0.0f;
    float gain = v;
    float direct = 1.0f;
    if (c) {
        // level blends between no 3-D effect and the full one: at 0.5, a distance volume of 0.4
        // counts as 0.5 + 0.5 * 0.4 = 0.7.
        gain *= c->fadeVolume * c->directLevel * (1.0f - level + level * c->distanceVolume);
        if (c->group) gain *= c->group->effectiveVolume * c->group->directFactor;
        gain *= 1.0f - level + level * c->coneVolume;
        // The share of the direct sound that gets past occlusion. With a lowpass it lowers the
        // cutoff, without one it lowers the gain.
        direct = 1.0f - c->directOcclusion;
    }
    if (XMixSoundObject* s = playedSound(); s && s->soundGroup) gain *= s->soundGroup->volume;
    if (lowpass) {
        float cutoff = 22050.0f;
        if (system->initFlags & kXMixInitAngleFilter) {
            // Folds the angle into 0 to 180, so -270 becomes 270 and then 90.
            float a = std::fmod(std::fabs(angle3D), 360.0f);
            if (a > 180.0f) a = 360.0f - a;
            const float inner = system->lowpassInnerAngle / 2.0f, outer = system->lowpassOuterAngle / 2.0f;
            const float minimum = system->lowpassMinCutoff;
            if (a <= inner) {
                cutoff = 22050.0f;
            } else if (a >= outer) {
                cutoff = minimum;
            } else {
                // Falls in a straight line between the two angles. With inner 45, outer 90,
                // minimum 2050 and a = 67.5, half the span is left: 2050 + 0.5 * 20000 = 12050.
                cutoff = minimum + (1.0f - (a - inner) / (outer - inner)) * (22050.0f - minimum);
            }
        }
        const float used = level * cutoff + (1.0f - level) * 22050.0f;
        XMixDspGraphLock guard(system, true);
        if (direct >= 1.0f && used >= 22050.0f) {
            lowpass->flags |= kXMixDspBypass;
        } else {
            lowpass->flags &= ~kXMixDspBypass;
            // The lower of the two limits wins; a direct occlusion of 0.5 allows at most 0.25 *
            // 22050 = 5512.5.
            lowpass->setParameter(0, std::min(used, direct * direct * 22050.0f));
        }
    } else {
        gain *= direct;
    }
    if (!groupConnection) return kXMixOk;
    XMixSystemLockDSP(system);
    XMixResult r = DspConnectionSetVolume(groupConnection, gain);
    XMixSystemUnlockDSP(system);
    return r;
}

XMixResult ChannelSoftware::setFrequency(float frequency) {
    const XMixChannelObject* c = publicChannel;
    float f = frequency;
    if (c) {
        f *= 1.0f - c->level3D + c->level3D * c->dopplerPitch;
        if (c->group) f *= c->group->effectivePitch;
    }
    f = std::clamp(f, minFrequency, maxFrequency);
    if (playedDsp && resampler) return DspResamplerSetFrequency(resampler, f);
    if (wavetable && sound) {
        XMixCritHold guard(system->mixerLock);
        return DspWaveTableSetFrequency(wavetable, f);
    }
    return kXMixOk;
}

XMixResult ChannelSoftware::setPan(float pan, float) {
    // Maps pan -1 to 1 onto 0 to 1. A pan outside that range would hand one of the square roots a
    // negative number.
    const float e = (pan + 1.0f) / 2.0f;
    const s32 n = playedChannels();
    float levels[8] = {};
    if (n < 2) {
        // Equal power for one channel: the squares add up to 1, so the centre gives about 0.707 on
        // both sides.
        levels[0] = std::sqrt(1.0f - e);
        levels[1] = std::sqrt(e);
    } else {
        // Balance rather than pan for wider sounds: the side turned to stays at 1 and the other
        // fades, so pan 0.5 gives left 0.5 and right 1.
        const float left = e > 0.5f ? 2.0f * (1.0f - e) : 1.0f;
        const float right = e > 0.5f ? 1.0f : 2.0f * e;
        const XMixSoundObject* s = playedSound();
        const bool plainStereo = n == 2 && !(s && (s->speakerMask & 0x10000000));
        const float all[8] = {left, right, 1.0f, 1.0f, left, right, left, right};
        // An ordinary two-channel sound fills just entries 0 and 1; with mask bit 0x10000000 it
        // keeps all eight.
        for (s32 k = 0; k < 8; ++k) levels[k] = plainStereo && k >= 2 ? 0.0f : all[k];
    }
    return setSpeakerMix(levels);
}

XMixResult ChannelSoftware::setSpeakerMix(const float l[8]) {
    const s32 n = playedChannels();
    if (n <= 0) return kXMixErrInvalidHandle;
    float matrix[kXMixSpeakerLevelsCapacity] = {};
    s32 columns = 0;
    XMixCalcSpeakerLevels(l[0], l[1], l[2], l[3], l[4], l[5], l[6], l[7], system->speakerMode, n,
                          playedSound() ? Layout(playedSound()) : 0, matrix, &columns);
    if (columns == 0 || !groupConnection) return kXMixOk;
    if (publicChannel && publicChannel->inputLevelsSet) {
        const s32 rows = kXMixSpeakerLevelsCapacity / columns;
        for (s32 row = 0; row < rows; ++row) {
            for (s32 col = 0; col < columns && col < kXMixMaxRealChannels; ++col) {
                // The matrix is packed with columns entries per row, so with two columns, row 3,
                // column 1 is entry 7. Each input channel's own level scales its whole column.
                matrix[row * columns + col] *= publicChannel->inputLevels[col];
            }
        }
    }
    XMixSystemLockDSP(system);
    XMixResult r = DspConnectionSetLevels(groupConnection, matrix, columns);
    XMixSystemUnlockDSP(system);
    return r;
}

XMixResult ChannelSoftware::setSpeakerLevels(s32 speaker, const float* levels, s32 count) {
    if (!levels || !groupConnection) return kXMixOk;
    const s32 row = XMixSpeakerRow(system->speakerMode, speaker);
    if (row < 0 || row >= groupConnection->rows) return kXMixOk;
    float all[kXMixMaxMatrixChannels * kXMixMaxMatrixChannels] = {};
    // Held from read to write: one row is replaced in a copy of the whole matrix, and a change
    // made in between by another thread would be lost.
    XMixSystemLockDSP(system);
    DspConnectionGetLevels(groupConnection, all, kXMixMaxMatrixChannels);
    for (s32 col = 0; col < kXMixMaxMatrixChannels; ++col) {
        const float scale = publicChannel && publicChannel->inputLevelsSet ? publicChannel->inputLevels[col] : 1.0f;
        // Columns past count are silenced, not left at their old level.
        all[row * kXMixMaxMatrixChannels + col] = col < count ? levels[col] * scale : 0.0f;
    }
    XMixResult r = DspConnectionSetLevels(groupConnection, all, kXMixMaxMatrixChannels);
    XMixSystemUnlockDSP(system);
    return r;
}

XMixResult ChannelSoftware::setDelay() {
    const u64 start = publicChannel ? publicChannel->dspClockStart : 0;
    const u64 end = publicChannel ? publicChannel->dspClockEnd : 0;
    // Both clocks change under one lock, so a pass does not see a new start with an old end.
    XMixCritHold guard(system ? system->mixerLock : nullptr);
    if (DspWaveTable* w = DspWaveTableFields(wavetable)) {
        w->startClock = start;
        w->endClock = end;
    }
    if (DspResampler* rs = DspResamplerFields(resampler)) {
        rs->startClock = start;
        rs->endClock = end;
    }
    return kXMixOk;
}

XMixResult ChannelSoftware::setPosition(u32 value, u32 unit) {
    u32 samples = 0;
    XMixSoundObject* s = playedSound();
    // A user unit has no sound to ask, so milliseconds go by the resampler's rate and bytes are
    // refused below.
    const float rate = s ? s->defaultFrequency : (resampler ? DspResamplerFields(resampler)->rate : 0.0f);
    switch (unit) {
    case kXMixTimeUnitMs: samples = u32(double(value) * double(rate) * 0.001); break;
    case kXMixTimeUnitPcm: samples = value; break;
    case kXMixTimeUnitPcmBytes:
        if (!s) return kXMixErrFormat;
        if (XMixResult r = XMixGetSamplesFromBytes(value, &samples, s->channels, s->format); r != kXMixOk) return r;
        break;
    default: return kXMixErrFormat;
    }
    if (s) {
        const bool looping = (mode & (kXMixModeLoopNormal | kXMixModeLoopBidi)) && loopCount != 0 && loopLength > 0;
        // The loop end bounds the seek: a loop at 1000 of length 500 allows up to 1499. For an
        // empty sound the 64-bit subtraction wraps to a huge number, so the next line tests the
        // length first.
        const u64 last = looping ? u64(loopStart) + loopLength - 1 : u64(s->length) - 1;
        if (s->length == 0 || samples > last) return kXMixErrInvalidParam;
        position = samples;
        XMixCritHold guard(system->mixerLock);
        return DspWaveTableSetPosition(wavetable, samples);
    }
    if (playedDsp && resampler) {
        position = samples;
        XMixCritHold guard(system->mixerLock);
        return DspResamplerSetPosition(resampler, samples);
    }
    return kXMixErrInvalidParam;
}

XMixResult ChannelSoftware::getPosition(u32* out, u32 unit) {
    if (!out) return kXMixErrInvalidParam;
    u32 live = position;
    {
        XMixCritHold guard(system ? system->mixerLock : nullptr);
        if (sound && wavetable) live = DspWaveTableGetPosition(wavetable);
        // The upper 32 bits hold whole samples and the lower ones the fraction, so 0x280000000
        // reads as 2.
        if (playedDsp && resampler) live = u32(DspResamplerFields(resampler)->playedPosition >> 32);
    }
    if (!sound) {
        if ((unit & ~kXMixTimeUnitBuffered) != kXMixTimeUnitPcm) return kXMixErrFormat;
        *out = live;
        return kXMixOk;
    }
    return reportPosition(live, out, unit);
}

XMixResult ChannelSoftware::setLoopPoints(u32 start, u32 length) {
    XMixCritHold guard(system ? system->mixerLock : nullptr);
    XMixResult r = ChannelSoftware3D::setLoopPoints(start, length);
    if (r == kXMixOk && resampler && playedDsp) {
        DspResampler* rs = DspResamplerFields(resampler);
        rs->loopStart = s32(start);
        rs->loopLength = length;
    }
    return r;
}

// The wavetable reads (and counts down) these during a pass.
XMixResult ChannelSoftware::setLoopCount(s32 count) {
    XMixCritHold guard(system ? system->mixerLock : nullptr);
    return ChannelSoftware3D::setLoopCount(count);
}

XMixResult ChannelSoftware::setMode(u32 bits) {
    XMixCritHold guard(system ? system->mixerLock : nullptr);
    return ChannelSoftware3D::setMode(bits);
}

XMixResult ChannelSoftware::setOcclusion(float direct, float reverb) {
    if (subIndex > 0 || !publicChannel) return kXMixOk;
    publicChannel->directOcclusion = direct;
    publicChannel->reverbOcclusion = reverb;
    publicChannel->directGain = 1.0f - direct;
    // Changes just the direct path; applyReverbSends reads the stored reverb share when the sends
    // are next set.
    return applyVolume(publicChannel->volume);
}

XMixResult ChannelSoftware::isPlaying(bool* playing) {
    if (!playing) return kXMixErrInvalidParam;
    XMixResult r = ChannelSoftware3D::isPlaying(playing);
    if (r != kXMixOk || !*playing) return r;
    bool finished = false;
    {
        XMixDspGraphLock guard(system, true);
        if (playedDsp && resampler) {
            finished = (resampler->flags & kXMixDspFinished) || DspResamplerFields(resampler)->finished;
        } else if (wavetable) {
            finished = (wavetable->flags & kXMixDspFinished) || (head && (head->flags & kXMixDspFinished));
        }
    }
    if (finished) {
        // The query itself retires an ended voice, so the next call answers from the flags. Links
        // and the playing count stay until stop runs.
        flags &= ~(kXMixRealAllocated | kXMixRealPlaying);
        *playing = false;
    }
    return kXMixOk;
}

XMixResult ChannelSoftware::getSpectrum(float* values, s32 count, s32 channel, s32 window) {
    return ChannelSoftwareGetSpectrum(this, values, count, channel, window);
}

XMixResult ChannelSoftware::getWaveData(float* values, s32 count, s32 channel) {
    return ChannelSoftwareGetWaveData(this, values, count, channel);
}

XMixResult ChannelSoftware::getDspHead(XMixDspUnit** out) {
    if (!out) return kXMixErrInvalidParam;
    *out = head;
    return kXMixOk;
}

// The direct level acts on the volume; the rest goes to the chosen reverb
// instance's row of this channel, whose send it sets.
XMixResult ChannelSoftware::setReverbProperties(const XMixReverbChannelProperties* properties) {
    if (!properties) return kXMixErrInvalidParam;
    if (!publicChannel) return kXMixOk;
    const float direct = std::pow(10.0f, float(properties->Direct) * 0.0005f);
    publicChannel->reverb = *properties;
    if (direct != publicChannel->directLevel) {
        publicChannel->directLevel = direct;
        XMixResult r = applyVolume(publicChannel->volume);
        if (r != kXMixOk) return r;
    }
    const u32 f = properties->Flags;
    // One instance is chosen; with several bits set the lowest wins, and with none it is instance
    // 0.
    const s32 instance = (f & 0x10) ? 1 : (f & 0x20) ? 2 : (f & 0x40) ? 3 : 0;
    XMixReverbObject& reverb = system->mainReverb;
    if (reverb.instances[instance].channels) {
        XMixResult r = reverb.setChannelProperties(instance, publicChannel->index, properties, nullptr);
        // An invalid-parameter answer is let through, so the send can still be linked and set
        // below.
        if (r != kXMixOk && r != kXMixErrInvalidParam) return r;
    }
    if (reverb.instances[instance].unit && (sound || playedDsp)) {
        XMixDspUnit* from = reverbSource ? reverbSource
                                         : ((system->initFlags & kXMixInitReverbFromHead) || playedDsp ? head : wavetable);
        // Rows already linked are skipped, but the sends are set again at the end, which brings in
        // new levels.
        return connectReverbs(from);
    }
    return kXMixOk;
}

XMixResult ChannelSoftware::changeGroup(ChannelGroup* oldGroup, ChannelGroup* newGroup) {
    if (!head) return kXMixOk;
    XMixDspUnit* from = oldGroup ? ChannelGroupInputUnit(oldGroup) : static_cast<XMixDspUnit*>(extra);
    XMixDspUnit* to = newGroup ? ChannelGroupInputUnit(newGroup) : static_cast<XMixDspUnit*>(extra);
    // No link means the head feeds no group now; the next allocate or setupDsp picks up the group
    // through groupHead.
    if (!to || from == to || !groupConnection) return kXMixOk;
    if (from) XMixDspQueueDisconnect(from, head);
    // Copied first, because the call is given the old link and writes the new one into the same
    // member.
    const DspConnection* keep = groupConnection;
    return XMixDspQueueAddInput(to, head, false, keep, &groupConnection);
}
