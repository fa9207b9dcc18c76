// Hardware channels of the OpenAL output.

#include "sound/xmix/output/xmix_channel_openal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sound/xmix/dsp/xmix_dsp_filter.h"
#include "sound/xmix/dsp/xmix_dsp_resampler.h"
#include "sound/xmix/dsp/xmix_dsp_wavetable.h"
#include "sound/xmix/output/xmix_eax.h"
#include "sound/xmix/output/xmix_output_openal.h"
#include "sound/xmix/xmix_channel_software.h"
#include "sound/xmix/xmix_channelgroupi.h"
#include "sound/xmix/xmix_convert.h"
#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_output.h"
#include "sound/xmix/xmix_reverbi.h"
#include "sound/xmix/xmix_soundi.h"
#include "sound/xmix/xmix_spectrum.h"
#include "sound/xmix/xmix_systemi.h"

using namespace IXMixEax;

namespace {
// The EAX 4.0 slots OpenAL's reverb instances 0, 1 and 2 use.
constexpr Guid kAlEax4Slots[3] = {kEax4Slots[0], kEax4Slots[2], kEax4Slots[3]};
}  // namespace

namespace {

// Plays a sound or a DSP unit on OpenAL sources, each carrying one channel of it. allocate or
// setupDsp builds a chain under head, takes free sources and leaves the units inactive; start
// places the sources and activates the chain. From then on service renders blocks from head,
// splits them by channel and queues them, until stop gives the sources back. Service reads the
// source list and firstFill under the DSP lock, so both are changed under it. The EAX classes
// replace the reverb methods alone and write their properties to each source.
const char kSrc[] = "xmix_channel_openal";

constexpr u32 kMode2D = 0x8;
constexpr u32 kRealPaused = kXMixRealPaused;
constexpr u32 kPropertyAll = 1;
constexpr u32 kSourceFlags = 22;
constexpr u32 kSourceActiveSlots = 27;
constexpr u32 kSourceSpeakerLevels = 29;
// The bit in a source's EAX flags that writeSpeakerFlags sets for a 3-D pan level of 0.5 or more
// and clears below it.
constexpr u32 kSpeakerFlag3D = 0x20;

// OpenALChannelAt steps through one untyped store by sizeof(OpenALChannel), whichever class was
// built there. A derived class with a field of its own would put every later channel at the wrong
// address.
static_assert(sizeof(OpenALChannelEax2) == sizeof(OpenALChannel) && sizeof(OpenALChannelEax3) == sizeof(OpenALChannel) &&
              sizeof(OpenALChannelEax4) == sizeof(OpenALChannel) && sizeof(OpenALChannelEax5) == sizeof(OpenALChannel));


// Spread of a source about the listener, by source count and index.
float SpreadOf(s32 count, s32 i) {
    static const float k2[] = {-0.5f, 0.5f};
    static const float k4[] = {-0.5f, 0.5f, 0.0f, 0.0f};
    static const float k6[] = {-0.25f, 0.25f, 0.0f, 0.0f, -0.5f, 0.5f};
    static const float k8[] = {-0.17f, 0.17f, 0.0f, 0.0f, -0.5f, 0.5f, -0.33f, 0.33f};
    switch (count) {
    case 2: return i < 2 ? k2[i] : 0.0f;
    case 4: return i < 4 ? k4[i] : 0.0f;
    case 6: return i < 6 ? k6[i] : 0.0f;
    case 8: return i < 8 ? k8[i] : 0.0f;
    default: return 0.0f;
    }
}

// Where a 2-D sound's source i stands, by the sound's channel count.
XMixVector SpeakerPosition(s32 channels, s32 i) {
    // Together with 0.5 this gives points at distance 1, 30 degrees off the front or back axis; -z
    // is ahead in OpenAL. The fourth entry, the LFE, sits at the listener, as does a mono sound.
    constexpr float s = 0.866f;
    static const XMixVector k8[] = {{-0.5f, 0, -s}, {0.5f, 0, -s}, {0, 0, -1}, {0, 0, 0},
                                    {-0.5f, 0, s},  {0.5f, 0, s},  {-1, 0, 0}, {1, 0, 0}};
    static const XMixVector k4[] = {{-0.5f, 0, -s}, {0.5f, 0, -s}, {-0.5f, 0, s}, {0.5f, 0, s}};
    switch (channels) {
    case 2: return i < 2 ? k8[i] : XMixVector{};
    case 4: return i < 4 ? k4[i] : XMixVector{};
    case 6: return i < 6 ? k8[i] : XMixVector{};
    case 8: return i < 8 ? k8[i] : XMixVector{};
    default: return {};
    }
}

// Modes not listed count as two speakers.
s32 SpeakersOf(s32 speakerMode) {
    switch (speakerMode) {
    case kXMixSpeakerMono: return 1;
    case kXMixSpeakerQuad: return 4;
    case kXMixSpeaker51: return 6;
    case kXMixSpeaker71: return 8;
    default: return 2;
    }
}

s32 LayoutOf(s32 channels) {
    switch (channels) {
    case 1: return kXMixSpeakerMono;
    case 2: return kXMixSpeakerStereo;
    case 4: return kXMixSpeakerQuad;
    case 6: return kXMixSpeaker51;
    case 8: return kXMixSpeaker71;
    default: return kXMixSpeakerRaw;
    }
}

void SetActive(XMixDspUnit* unit, bool active) {
    ChannelSetUnitActive(unit, active);
}

void ReleaseUnit(XMixDspUnit*& unit) {
    if (unit) unit->release(true);
    unit = nullptr;
}

// OpenAL's axes are right-handed, so vectors of a left-handed system have z negated. Position,
// velocity and the listener's vectors all have to pass through here, or they would disagree.
XMixVector Flip(XMixVector v, bool rightHanded) {
    if (!rightHanded) v.z = -v.z;
    return v;
}

// Turns p about the axis through centre by angle radians (Rodrigues).
XMixVector Rotate(XMixVector p, XMixVector centre, XMixVector axis, float angle) {
    const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    // An axis of length zero gives no direction to turn about, so the point stays where it is and
    // the division below is avoided.
    if (length <= 0.0f) return p;
    const XMixVector k = {axis.x / length, axis.y / length, axis.z / length};
    const XMixVector v = {p.x - centre.x, p.y - centre.y, p.z - centre.z};
    const float c = std::cos(angle), s = std::sin(angle);
    const float dot = k.x * v.x + k.y * v.y + k.z * v.z;
    const XMixVector cross = {k.y * v.z - k.z * v.y, k.z * v.x - k.x * v.z, k.x * v.y - k.y * v.x};
    return {centre.x + v.x * c + cross.x * s + k.x * dot * (1 - c),
            centre.y + v.y * c + cross.y * s + k.y * dot * (1 - c),
            centre.z + v.z * c + cross.z * s + k.z * dot * (1 - c)};
}

}  // namespace

OpenALChannel* OpenALChannelAt(OpenALOutput* o, s32 i) {
    return reinterpret_cast<OpenALChannel*>(static_cast<u8*>(o->channelStore) + size_t(i) * sizeof(OpenALChannel));
}

// The sound's own mode decides when there is one; the channel's mode counts only while a DSP unit
// or nothing is played.
bool OpenALChannel::is3D() const {
    const XMixSoundObject* s = playedSound();
    return s ? (s->mode & kXMixMode3D) != 0 : (mode & kXMixMode3D) != 0;
}

// Units and blocks are made only where they are missing, so a repeated init keeps those it has.
// The resampler is left to setupDsp, since a sound does not need it.
XMixResult OpenALChannel::init(s32 index_, XMixSystemObject* system_, XMixOutputObject* output_, void* extra_) {
    XMixResult r = ChannelReal::init(index_, system_, output_, extra_);
    if (r != kXMixOk) return r;
    if (!system || !output) return kXMixErrUninitialised;
    if (!head && (r = XMixDspCreate(system, ChannelHeadDescription(), &head)) != kXMixOk) return r;
    // The low-pass unit exists only if the system was initialised with one of these flags, so the
    // other methods have to allow for a null filter.
    if (!filter && (system->initFlags & 0x18) &&
        (r = XMixDspCreate(system, XMixDspLowpassSimpleGetDescription(), &filter)) != kXMixOk) {
        return r;
    }
    if (!wavetable) {
        const DspDescription d = DspWaveTableDescription(1, system->softwareFormat);
        if ((r = XMixDspCreate(system, &d, &wavetable)) != kXMixOk) return r;
        wavetable->userData = this;
        wavetable->defaultFrequency = 44100.0f;
        DspWaveTableFields(wavetable)->channel = this;
    }
    // Lets a sound have a negative frequency down to the mirror of the maximum; setupDsp raises
    // the limit to 0 for a DSP unit.
    minFrequency = -maxFrequency;
    sourceCount = 0;
    alOutput = OpenALData(&output->state);
    if (!alOutput) return kXMixErrUninitialised;
    const u32 length = u32(std::max(alOutput->blockLength, 1));
    // Each block holds one source's share of a mix block: mono samples, first as floats and then
    // as 16-bit values.
    if (!block16) block16 = static_cast<s16*>(XMixMemCalloc(length * 2, kSrc, __LINE__, 0));
    if (!blockFloat) blockFloat = static_cast<float*>(XMixMemCalloc(length * 4, kSrc, __LINE__, 0));
    if (!block16 || !blockFloat) return kXMixErrMemory;
    return kXMixOk;
}

void OpenALChannel::releaseUnits() {
    ReleaseUnit(wavetable);
    ReleaseUnit(head);
    ReleaseUnit(resampler);
    ReleaseUnit(filter);
}

// The pointers are left null, which is what init tests to create units and blocks anew.
XMixResult OpenALChannel::close() {
    XMixResult r = ChannelReal::close();
    releaseUnits();
    XMixMemFree(block16, kSrc, __LINE__, 0);
    XMixMemFree(blockFloat, kSrc, __LINE__, 0);
    block16 = nullptr;
    blockFloat = nullptr;
    return r;
}

// Takes free sources of the output's hardware side, in order, up to one per
// sound channel the speakers can place.
XMixResult OpenALChannel::takeSources(s32 soundChannels) {
    OpenALOutput* o = alOutput;
    if (!o || !o->slots) return kXMixErrUninitialised;
    // A six-channel sound on stereo speakers gets two sources, a mono sound on eight speakers gets
    // one.
    const s32 wanted =
        std::min({SpeakersOf(system->speakerMode), std::max(soundChannels, 1), kOpenALChannelMaxSources});
    // The feeder's service reads the list under the DSP lock.
    XMixSystemLockDSP(system);
    // The count is simply set back, so sources held before must already have been returned by
    // stop, or they would stay marked in use.
    sourceCount = 0;
    // Sources from firstMixSource on are not for channels. When too few are free the channel gets
    // fewer than wanted, perhaps none, and this still succeeds.
    for (s32 i = 0; i < o->firstMixSource && sourceCount < wanted; ++i) {
        if (o->slots[i].inUse) continue;
        o->slots[i].inUse = 1;
        sources[sourceCount++] = &o->slots[i];
    }
    firstFill = 0;
    XMixSystemUnlockDSP(system);
    return kXMixOk;
}

// Prepares a sound without starting it: the chain becomes head, then the filter if there is one,
// then the wavetable that reads the sound. Old connections are cut first, as the last use may have
// left a DSP unit's chain in place.
XMixResult OpenALChannel::allocate(XMixSoundObject* s) {
    if (!s || !head || !wavetable) return kXMixErrInvalidParam;
    if (s->mode & kXMixModeCompressedSample) {
        XMixDspUnit* codec = nullptr;
        XMixResult r = XMixSystemGetDspCodec(nullptr, &codec);
        if (r != kXMixOk) return r;
    }
    XMixResult r = ChannelReal::allocate(s);
    if (r != kXMixOk) return r;
    XMixDspDisconnectAllNow(head, true, false, true);
    if (filter) XMixDspDisconnectAllNow(filter, true, false, true);
    XMixDspDisconnectAllNow(wavetable, true, false, true);
    if (filter) {
        r = XMixDspAddInputNow(head, filter, false, nullptr, nullptr, true);
        if (r == kXMixOk) r = XMixDspAddInputNow(filter, wavetable, false, nullptr, nullptr, true);
    } else {
        r = XMixDspAddInputNow(head, wavetable, false, nullptr, nullptr, true);
    }
    if (r != kXMixOk) return r;
    minFrequency = -maxFrequency;
    {
        // The played sound, the loop and the wavetable's state change together under the graph
        // lock, so the mixer cannot run the chain with half of them set.
        XMixDspGraphLock guard(system, true);
        sound = s;
        subSound = nullptr;
        playedDsp = nullptr;
        mode = s->mode;
        loopStart = s->loopStart;
        loopLength = s->loopLength;
        loopCount = s->loopCount;
        wavetable->description.channels = std::clamp(s->channels, 1, s32(kXMixMaxMatrixChannels));
        wavetable->description.format = s->format;
        DspWaveTable* w = DspWaveTableFields(wavetable);
        w->sound = s;
        w->direction = 0;
        w->sentenceIndex = 0;
        w->sentenceBase = 0;
        w->startClock = w->endClock = 0;
        DspWaveTableSetPosition(wavetable, 0);
        XMixDspSetFinished(wavetable, false, true);
        XMixDspSetFinished(head, false, true);
        if (filter) XMixDspSetFinished(filter, false, true);
        // The units stay inactive until start, so nothing is consumed from the sound before the
        // sources are ready.
        wavetable->flags &= ~kXMixDspActive;
        head->flags &= ~kXMixDspActive;
        if (filter) filter->flags &= ~kXMixDspActive;
    }
    if ((r = takeSources(s->channels)) != kXMixOk) return r;
    if ((r = resetReverbProperties()) != kXMixOk) return r;
    flags |= kXMixRealPlaying;
    XMixCritHold guard(system->mixerLock);
    return DspWaveTableSetFrequency(wavetable, s->defaultFrequency);
}

// The counterpart of allocate for a DSP unit: the chain is head, the filter if there is one, a
// resampler and then the unit. The wavetable is disconnected and left idle.
XMixResult OpenALChannel::setupDsp(XMixDspUnit* dsp) {
    if (!dsp || !head) return kXMixErrInvalidParam;
    XMixResult r = ChannelReal::setupDsp(dsp);
    if (r != kXMixOk) return r;
    if (!resampler) {
        const DspDescription d = DspResamplerDescription();
        r = XMixDspCreate(system, &d, &resampler);
        if (r == kXMixOk) r = DspResamplerInit(resampler, 0, 0);
        // A resampler that was created but not set up is dropped, since the null test above would
        // otherwise take it for a finished one next time.
        if (r != kXMixOk) {
            ReleaseUnit(resampler);
            return r;
        }
        resampler->userData = this;
    }
    XMixDspUnit* group = publicChannel && publicChannel->group ? ChannelGroupInputUnit(publicChannel->group) : nullptr;
    // The channel group's input rate, without its fraction, or 44100 when there is no group. It is
    // also the starting rate of a unit that names none of its own.
    const float rate = group && group->defaultFrequency > 0.0f ? std::floor(group->defaultFrequency) : 44100.0f;
    DspResamplerSetFrequency(resampler, rate);
    minFrequency = 0.0f;
    XMixDspDisconnectAllNow(head, true, false, true);
    if (filter) XMixDspDisconnectAllNow(filter, true, false, true);
    XMixDspDisconnectAllNow(wavetable, true, false, true);
    XMixDspUnit* top = head;
    if (filter) {
        r = XMixDspAddInputNow(head, filter, false, nullptr, nullptr, true);
        top = filter;
    }
    if (r == kXMixOk) r = XMixDspAddInputNow(top, resampler, false, nullptr, nullptr, true);
    if (r == kXMixOk) r = XMixDspAddInputNow(resampler, dsp, false, nullptr, nullptr, true);
    if (r != kXMixOk) return r;
    {
        XMixDspGraphLock guard(system, true);
        sound = subSound = nullptr;
        playedDsp = dsp;
        DspResampler* rs = DspResamplerFields(resampler);
        // The unit may ask for more channels than the resampler was set up with, so the count is
        // held within the resampler's own.
        resampler->description.channels = std::clamp(dsp->description.channels, 0, rs->channels);
        rs->loopStart = s32(loopStart);
        rs->loopLength = loopLength;
        rs->loopCount = loopCount;
        rs->mode = mode;
        rs->startClock = rs->endClock = 0;
        XMixDspSetFinished(resampler, false, true);
        XMixDspSetFinished(head, false, true);
        resampler->flags &= ~kXMixDspActive;
        head->flags &= ~kXMixDspActive;
    }
    // The unit's actual channel count goes first; a unit that has none yet is taken by its
    // description.
    const s32 channels = dsp->channels > 0 ? dsp->channels : dsp->description.channels;
    if ((r = takeSources(channels)) != kXMixOk) return r;
    if ((r = resetReverbProperties()) != kXMixOk) return r;
    flags |= kXMixRealPlaying;
    return DspResamplerSetFrequency(resampler, dsp->defaultFrequency > 0.0f ? dsp->defaultFrequency : rate);
}

XMixResult OpenALChannel::start() {
    if (!sound && !playedDsp) return kXMixErrInvalidParam;
    if (!alOutput) return kXMixErrUninitialised;
    const OpenALApi& al = alOutput->api;
    XMixSystemLockDSP(system);
    // Tells service that the sources' queues are empty, so it fills each source's own buffers
    // instead of taking played ones back.
    firstFill = 1;
    XMixSystemUnlockDSP(system);
    const bool threeD = sound && (sound->mode & kXMixMode3D);
    const s32 channels = sound ? sound->channels : 0;
    for (s32 i = 0; i < sourceCount; ++i) {
        const u32 source = sources[i]->source;
        if (threeD) {
            al.alSourcei(source, kAlSourceRelative, 0);
        } else {
            // Relative to the listener, so a 2-D sound stays put when the listener moves. A DSP
            // unit passes 0 channels and has its sources at the listener. A 3-D source gets its
            // position from set3DAttributes instead.
            const XMixVector at = SpeakerPosition(channels, i);
            al.alSourcei(source, kAlSourceRelative, 1);
            al.alSourcef(source, kAlReferenceDistance, 1.0f);
            al.alSourcef(source, kAlMaxDistance, 1.0f);
            al.alSource3f(source, kAlPosition, at.x, at.y, at.z);
        }
        al.alSourcei(source, kAlLooping, 0);
        al.alSourcef(source, kAlPitch, 1.0f);
    }
    // A channel paused before its start keeps head inactive; setPaused(false) activates it.
    if (!(flags & kRealPaused)) SetActive(head, true);
    if (sound) SetActive(wavetable, true);
    SetActive(resampler, true);
    SetActive(filter, true);
    SetActive(playedDsp, true);
    return kXMixOk;
}

XMixResult OpenALChannel::service() {
    // The names array below holds 16 sources, which the upper bound respects.
    if (sourceCount <= 0 || sourceCount > 15 || (flags & kRealPaused) || !alOutput || !head) return kXMixOk;
    OpenALOutput* o = alOutput;
    const OpenALApi& al = o->api;
    s32 refills = o->blockCount;
    if (!firstFill) {
        for (s32 i = 0; i < sourceCount; ++i) {
            s32 processed = 0;
            al.alGetSourcei(sources[i]->source, kAlBuffersProcessed, &processed);
            // The source that has played the fewest blocks sets the number, so all sources advance
            // by the same blocks and the channels stay together. With 2 and 1 blocks played, one
            // is refilled.
            refills = std::min(refills, std::max(processed, 0));
        }
    }
    const u32 length = u32(o->blockLength);
    for (s32 b = 0; b < refills; ++b) {
        float* data = nullptr;
        u32 frames = length;
        s32 channels = sourceCount;
        XMixResult r = head->execute(nullptr, &data, &frames, sourceCount, &channels, LayoutOf(sourceCount));
        // Without this the next pass of the loop would find head already processed and would not
        // get the block that follows.
        XMixDspClearProcessed(head);
        if (r != kXMixOk) return r;
        const bool heard = data && frames > 0 && !(head->flags & kXMixDspIdle);
        for (s32 i = 0; i < sourceCount; ++i) {
            // A source without data still gets a block of silence; otherwise its queue would run
            // dry and it would stop.
            std::memset(block16, 0, length * 2);
            if (heard && i < channels) {
                // Picks one channel out of the interleaved output: for source 1 of 2 channels,
                // frame 3 is at index 7. Frames beyond those delivered remain silent.
                for (u32 k = 0; k < std::min(frames, length); ++k) blockFloat[k] = data[size_t(k) * u32(channels) + u32(i)];
                XMixConvertSamples(block16, blockFloat, kXMixFormatPcm16, kXMixFormatFloat, std::min(frames, length), 1,
                                   1, 1.0f);
            }
            u32 buffer = 0;
            if (firstFill) {
                buffer = sources[i]->buffers[b];
            } else if (!OpenALUnqueue(o, sources[i]->source, &buffer)) {
                return kXMixOk;
            }
            al.alBufferData(buffer, kAlFormatMono16, block16, s32(length * 2), 44100);
            al.alSourceQueueBuffers(sources[i]->source, 1, &buffer);
        }
    }
    // All blocks being refilled means either the first fill or queues that ran out. OpenAL stops a
    // source whose queue has been played to the end, so in both cases the sources have to be
    // started.
    if (refills == o->blockCount) {
        u32 names[16];
        for (s32 i = 0; i < sourceCount; ++i) names[i] = sources[i]->source;
        al.alSourcePlayv(sourceCount, names);
    }
    firstFill = 0;
    return kXMixOk;
}

// Takes the chain apart, gives the sources back and forgets what was played. The next allocate or
// setupDsp relies on this.
XMixResult OpenALChannel::stop(bool reset) {
    if (head) {
        SetActive(head, false);
        XMixDspDisconnectAllNow(head, true, false, true);
    }
    if (filter) {
        SetActive(filter, false);
        XMixDspDisconnectAllNow(filter, true, false, true);
    }
    if (resampler) {
        SetActive(resampler, false);
        XMixDspDisconnectAllNow(resampler, true, false, true);
        // The resampler lives for one DSP unit only; setupDsp makes a new one.
        ReleaseUnit(resampler);
    }
    if (wavetable) {
        SetActive(wavetable, false);
        // The sound may be released after the stop, so the wavetable's pointer to it is cleared
        // while the mixer is kept out.
        XMixDspGraphLock guard(system, true);
        DspWaveTableFields(wavetable)->sound = nullptr;
    }
    if (alOutput && system) {
        const OpenALApi& al = alOutput->api;
        XMixSystemLockDSP(system);
        for (s32 i = 0; i < sourceCount; ++i) {
            al.alSourceStop(sources[i]->source);
            // OpenAL refuses to change the buffer of a playing source, hence the stop first.
            // Buffer 0 empties the queue, so the next user of the source starts with none of this
            // sound.
            al.alSourcei(sources[i]->source, kAlBuffer, 0);
            sources[i]->inUse = 0;
            sources[i] = nullptr;
        }
        sourceCount = 0;
        firstFill = 0;
        XMixSystemUnlockDSP(system);
    }
    sound = subSound = nullptr;
    playedDsp = nullptr;
    return ChannelReal::stop(reset);
}

XMixResult OpenALChannel::setPaused(bool paused) {
    SetActive(head, !paused);
    if (alOutput && sourceCount > 0) {
        u32 names[16];
        for (s32 i = 0; i < sourceCount; ++i) names[i] = sources[i]->source;
        // Read before the base method gets the new state. alSourcePlayv starts a source that is
        // already playing from its beginning, so it is called only for a real change from paused
        // to running.
        const bool was = (flags & kRealPaused) != 0;
        if (paused && !was) alOutput->api.alSourcePausev(sourceCount, names);
        if (!paused && was) alOutput->api.alSourcePlayv(sourceCount, names);
    }
    return ChannelReal::setPaused(paused);
}

// Multiplies v by the factors that apply and sets the result as the gain of every source. It
// starts from the channel's plain volume each time, so callers pass that and not an earlier
// result.
XMixResult OpenALChannel::applyVolume(float v) {
    if (!alOutput) return kXMixErrUninitialised;
    const XMixChannelObject* c = publicChannel;
    const ChannelGroup* group = c ? c->group : nullptr;
    // Without EAX the gain is the only means of occlusion. With EAX setOcclusion puts it into the
    // source's properties, and multiplying here as well would apply it twice. A volume of 0.8 with
    // a direct gain of 0.75 gives 0.6.
    if (alOutput->eaxLevel == kOpenALEaxNone) {
        if (group) v *= group->directFactor;
        if (c) v *= c->directGain;
    }
    if (group) v *= group->effectiveVolume;
    if (c && is3D()) {
        // In these cases set3DAttributes keeps the source at distance 1, where OpenAL does not
        // weaken it, so the fall-off has to come from here.
        if ((mode & kOpenALSoftwareRolloff) || system->rolloffCallback) v *= c->distanceVolume;
        v *= c->coneVolume;
    }
    if (const XMixSoundObject* s = playedSound(); s && s->soundGroup) v *= s->soundGroup->volume;
    if (c) v *= c->fadeVolume;
    for (s32 i = 0; i < sourceCount; ++i) alOutput->api.alSourcef(sources[i]->source, kAlGain, v);
    return kXMixOk;
}

XMixResult OpenALChannel::setVolume(float volume) {
    return applyVolume(volume);
}

XMixResult OpenALChannel::setFrequency(float frequency) {
    if (!alOutput) return kXMixErrUninitialised;
    const XMixSoundObject* s = playedSound();
    float base = s ? s->defaultFrequency : (playedDsp ? playedDsp->defaultFrequency : 0.0f);
    if (base <= 0.0f) base = 44100.0f;
    // OpenAL takes a ratio: 22050 for a sound of 44100 gives pitch 0.5, and a group pitch of 2
    // brings it back to 1.
    float pitch = frequency / base;
    if (publicChannel && publicChannel->group) pitch *= publicChannel->group->effectivePitch;
    for (s32 i = 0; i < sourceCount; ++i) alOutput->api.alSourcef(sources[i]->source, kAlPitch, pitch);
    return kXMixOk;
}

XMixResult OpenALChannel::setPan(float pan, float) {
    if (is3D()) return kXMixErrInvalidParam;
    if (!alOutput) return kXMixErrUninitialised;
    // A full pan is 30 degrees. Pan 1 puts the sources at (0.5, 0, -0.866), the place of the front
    // right speaker above, and pan 0 straight ahead. All sources move to the same point.
    const float angle = pan * 0.5235988f;
    for (s32 i = 0; i < sourceCount; ++i) {
        alOutput->api.alSource3f(sources[i]->source, kAlPosition, std::sin(angle), 0.0f, -std::cos(angle));
    }
    return kXMixOk;
}

XMixResult OpenALChannel::set3DAttributes() {
    if (!is3D() || !alOutput) return kXMixErrInvalidParam;
    const XMixChannelObject* c = publicChannel;
    if (!c) return kXMixOk;
    const bool rightHanded = system->rightHanded != 0;
    XMixVector listener = {}, up = {0, 1, 0};
    // With any number of listeners but one, no direction holds for all of them. The source is then
    // put on the z axis at the channel's distance from the origin, without velocity.
    XMixVector position = {0, 0, c->distance}, velocity = {};
    if (system->listenerCount == 1) {
        position = c->position;
        velocity = c->velocity;
        listener = Flip(system->listeners[0].position, rightHanded);
        up = Flip(system->listeners[0].up, rightHanded);
    }
    position = Flip(position, rightHanded);
    velocity = Flip(velocity, rightHanded);
    float reference = c->minDistance, maximum = c->maxDistance;
    if ((mode & kOpenALSoftwareRolloff) || system->rolloffCallback) {
        // The distance volume is computed in software here, so the source is moved to distance 1
        // with both limits at 1, and only its direction is left to OpenAL. From a listener at the
        // origin, (0, 3, 4) becomes (0, 0.6, 0.8).
        reference = maximum = 1.0f;
        const XMixVector to = {position.x - listener.x, position.y - listener.y, position.z - listener.z};
        const float length = std::sqrt(to.x * to.x + to.y * to.y + to.z * to.z);
        // At the listener there is no direction: the zero vector.
        const float k = length > 0.0f ? 1.0f / length : 0.0f;
        position = {listener.x + to.x * k, listener.y + to.y * k, listener.z + to.z * k};
        applyVolume(c->volume);
    } else if (c->coneInsideAngle < 360.0f || c->coneOutsideAngle < 360.0f) {
        // The cone's volume changes with position and is part of the gain, so it is set again
        // here. Without a cone or software fall-off the gain does not depend on the position.
        applyVolume(c->volume);
    }
    const OpenALApi& al = alOutput->api;
    for (s32 i = 0; i < sourceCount; ++i) {
        XMixVector at = position;
        // Turns the source about the listener's up axis; the last factor converts degrees to
        // radians.
        if (c->spread != 0.0f) at = Rotate(position, listener, up, c->spread * SpreadOf(sourceCount, i) * -0.017453292f);
        const float p[3] = {at.x, at.y, at.z};
        const float v[3] = {velocity.x, velocity.y, velocity.z};
        const u32 source = sources[i]->source;
        al.alSourcefv(source, kAlPosition, p);
        al.alSourcefv(source, kAlVelocity, v);
        al.alSourcef(source, kAlReferenceDistance, reference);
        al.alSourcef(source, kAlMaxDistance, maximum);
    }
    return kXMixOk;
}

XMixResult OpenALChannel::set3DMinMaxDistance() {
    if (!is3D() || !alOutput) return kXMixErrInvalidParam;
    if (!publicChannel) return kXMixOk;
    for (s32 i = 0; i < sourceCount; ++i) {
        alOutput->api.alSourcef(sources[i]->source, kAlReferenceDistance, publicChannel->minDistance);
        alOutput->api.alSourcef(sources[i]->source, kAlMaxDistance, publicChannel->maxDistance);
    }
    return kXMixOk;
}

// Occlusion runs from 0, open, to 1, fully blocked. Both values are kept in the channel even if
// the output has no EAX; in that case only the direct part is heard, as a lower gain.
XMixResult OpenALChannel::setOcclusion(float direct, float reverb) {
    XMixChannelObject* c = publicChannel;
    if (!c || !alOutput) return kXMixOk;
    c->directOcclusion = direct;
    c->reverbOcclusion = reverb;
    c->directGain = 1.0f - direct;
    if (alOutput->eaxLevel == kOpenALEaxNone) return applyVolume(c->volume);
    const float directFactor = c->group ? c->group->directFactor : 1.0f;
    const float reverbFactor = c->group ? c->group->reverbFactor : 1.0f;
    const s32 directMb = Millibels((1.0f - direct) * directFactor);
    const s32 roomMb = Millibels((1.0f - reverb) * reverbFactor);
    // The present properties are read and three of them replaced, so the channel's other reverb
    // settings survive.
    XMixReverbChannelProperties p = {};
    XMixResult r = getReverbProperties(&p);
    if (r != kXMixOk) return r;
    // The whole direct path gets a quarter of the loss that its high frequencies get: -2000
    // millibels give Direct -500 and DirectHF -2000.
    p.Direct = directMb >> 2;
    p.DirectHF = directMb;
    p.Room = roomMb;
    return setReverbProperties(&p);
}

// The answer of an output without EAX: a 2-D channel is told that it needs 3-D, any other that
// this is not supported. The EAX classes override it.
XMixResult OpenALChannel::setReverbProperties(const XMixReverbChannelProperties*) {
    return (mode & kMode2D) ? kXMixErrNeeds3D : kXMixErrUnsupported;
}

XMixResult OpenALChannel::getReverbProperties(XMixReverbChannelProperties*) {
    return (mode & kMode2D) ? kXMixErrNeeds3D : kXMixErrUnsupported;
}

// Succeeds with nothing to do, because allocate and setupDsp call it on every channel and would
// fail without EAX otherwise.
XMixResult OpenALChannel::resetReverbProperties() {
    return kXMixOk;
}

XMixResult OpenALChannel::setPosition(u32 value, u32 unit) {
    if (unit != kXMixTimeUnitMs && unit != kXMixTimeUnitPcm && unit != kXMixTimeUnitPcmBytes) return kXMixErrFormat;
    const XMixSoundObject* s = playedSound();
    float rate = 0.0f;
    s32 channels = 1;
    u32 format = kXMixFormatFloat;
    if (s) {
        rate = s->defaultFrequency;
        channels = s->channels;
        format = s->format;
    } else if (playedDsp && resampler) {
        rate = DspResamplerFields(resampler)->rate;
        channels = std::max(resampler->description.channels, 1);
    } else {
        return kXMixErrInvalidHandle;
    }
    u32 samples = value;
    // In double, since value times rate soon passes 32 bits: 500 ms at 44100 give 22050 samples,
    // but 100 seconds already make a product of 4.41e9 before the scaling.
    if (unit == kXMixTimeUnitMs) samples = u32(double(value) * double(rate) * 0.001);
    if (unit == kXMixTimeUnitPcmBytes) {
        if (XMixResult r = XMixGetSamplesFromBytes(value, &samples, channels, format); r != kXMixOk) return r;
    }
    if (s) {
        // The last sample that may be chosen: the sound's end without a loop, otherwise the
        // loop's. A loop of 500 from 1000 allows up to 1499. For an empty sound the first form
        // wraps to a huge number, hence the separate test of length.
        const u64 last = (mode & kXMixModeLoopOff) ? u64(s->length) - 1 : u64(loopStart) + loopLength - 1;
        if (s->length == 0 || samples > last) return kXMixErrInvalidParam;
    }
    position = samples;
    XMixCritHold guard(system->mixerLock);
    if (s && wavetable) return DspWaveTableSetPosition(wavetable, samples);
    if (resampler) return DspResamplerSetPosition(resampler, samples);
    return head ? head->setPosition(samples, false) : kXMixOk;
}

XMixResult OpenALChannel::getPosition(u32* out, u32 unit) {
    if (!out) return kXMixErrInvalidParam;
    u32 live = position;
    {
        XMixCritHold guard(system ? system->mixerLock : nullptr);
        if (sound && wavetable) live = DspWaveTableGetPosition(wavetable);
        // The resampler counts in 32.32 fixed point; the upper half is the whole samples.
        if (playedDsp && resampler) live = u32(DspResamplerFields(resampler)->playedPosition >> 32);
    }
    position = live;
    if (!sound) {
        // A DSP unit has no length or format to convert by, so its position is given in PCM
        // samples only, with or without the buffered flag.
        if ((unit & ~kXMixTimeUnitBuffered) != kXMixTimeUnitPcm) return kXMixErrFormat;
        *out = live;
        return kXMixOk;
    }
    return reportPosition(live, out, unit);
}

// Asking also updates the channel: once the played unit has finished, the allocated and playing
// flags are cleared, so the end of a sound is noticed here. A channel with neither sound nor unit
// counts as finished.
XMixResult OpenALChannel::isPlaying(bool* playing) {
    if (!playing) return kXMixErrInvalidParam;
    XMixResult r = ChannelReal::isPlaying(playing);
    if (r != kXMixOk || !*playing) return r;
    bool finished = false;
    {
        XMixDspGraphLock guard(system, true);
        if (playedDsp && resampler) {
            finished = (resampler->flags & kXMixDspFinished) || DspResamplerFields(resampler)->finished;
        } else if (sound && wavetable) {
            finished = (wavetable->flags & kXMixDspFinished) != 0;
        } else {
            finished = true;
        }
    }
    if (finished) {
        flags &= ~(kXMixRealAllocated | kXMixRealPlaying);
        *playing = false;
    }
    return kXMixOk;
}

XMixResult OpenALChannel::getSpectrum(float* values, s32 count, s32 which, s32 window) {
    const s32 channels = sound ? sound->channels : (playedDsp ? playedDsp->channels : 0);
    return XMixHeadGetSpectrum(head, channels, values, count, which, window);
}

XMixResult OpenALChannel::getWaveData(float* values, s32 count, s32 which) {
    const s32 channels = sound ? sound->channels : (playedDsp ? playedDsp->channels : 0);
    return XMixHeadGetWaveData(head, channels, values, count, which);
}

XMixResult OpenALChannel::getDspHead(XMixDspUnit** out) {
    if (!out) return kXMixErrInvalidParam;
    *out = head;
    return kXMixOk;
}

// EAX.

XMixResult OpenALChannel::eaxEach(bool set, const void* guid, u32 property, void* value, u32 size) {
    if (!alOutput) return kXMixErrUninitialised;
    OpenALEaxProc call = set ? alOutput->eaxSet : alOutput->eaxGet;
    if (!call) return kXMixErrOutputDriverCall;
    for (s32 i = 0; i < sourceCount; ++i) {
        call(guid, property, sources[i]->source, value, size);
        // Stops at the first source that fails; those before it keep the new value. alGetError
        // also clears the error, so the next call starts without it.
        if (alOutput->api.alGetError() != 0) return kXMixErrOutputDriverCall;
    }
    return kXMixOk;
}

// Properties are read from the first source alone, as eaxEach gives all of them the same values.
// Without sources this succeeds and leaves value untouched, which is why callers clear their
// buffers first.
XMixResult OpenALChannel::eaxFirst(bool set, const void* guid, u32 property, void* value, u32 size) {
    if (!alOutput) return kXMixErrUninitialised;
    OpenALEaxProc call = set ? alOutput->eaxSet : alOutput->eaxGet;
    if (!call) return kXMixErrOutputDriverCall;
    if (sourceCount == 0) return kXMixOk;
    call(guid, property, sources[0]->source, value, size);
    return alOutput->api.alGetError() != 0 ? kXMixErrOutputDriverCall : kXMixOk;
}

XMixResult OpenALChannel::setSlotted(const XMixReverbChannelProperties* p, const void* sourceSet, const void* slotList,
                                     s32 slotCount, u32 recordSize) {
    if (!p) return kXMixErrInvalidParam;
    const auto* slots = static_cast<const Guid*>(slotList);
    s32 present[4], n = 0;
    // Collects the reverb instances named in the flags. The callers pass 3 or 4 slots, so present
    // is large enough.
    for (s32 i = 0; i < slotCount; ++i) {
        if (p->Flags & XMixReverbInstanceFlag(i)) present[n++] = i;
    }
    // A source can feed two of these slots at a time, so a third instance is refused before
    // anything is written. No instance at all means the first.
    if (n > 2) return kXMixErrUnsupported;
    u8 chosen[64] = {};
    std::memcpy(chosen, slots[n > 0 ? present[0] : 0].b, 16);
    if (n > 1) std::memcpy(chosen + 16, slots[present[1]].b, 16);
    u8 current[4] = {};
    XMixResult r = eaxFirst(false, sourceSet, kSourceFlags, current, 4);
    if (r != kXMixOk) return r;
    u8 words[76];
    ChannelWords(*p, words);
    // The low three bits come from the caller, the rest stay as the source has them: 0x27 with new
    // bits 5 becomes 0x25. This keeps the 3-D speaker bit that writeSpeakerFlags manages.
    Put(words + 68, (Get(current) & ~7u) | (p->Flags & 7u));
    Put(words + 72, 1.0f);  // macro FX factor (EAX 5.0)
    r = eaxEach(true, sourceSet, kSourceActiveSlots, chosen, slotCount == 4 ? 64 : 32);
    if (r != kXMixOk) return r;
    // recordSize decides whether the last word goes along: 72 bytes end after the flags, 76 take
    // in the factor.
    return eaxEach(true, sourceSet, kPropertyAll, words, recordSize);
}

// The reverse of setSlotted: reads the record, then turns the identifiers of the active slots back
// into instance flags.
XMixResult OpenALChannel::getSlotted(XMixReverbChannelProperties* p, const void* sourceSet, const void* slotList,
                                     s32 slotCount) {
    if (!p) return kXMixErrInvalidParam;
    const auto* slots = static_cast<const Guid*>(slotList);
    u8 words[76] = {}, active[64] = {};
    XMixResult r = eaxFirst(false, sourceSet, kPropertyAll, words, slotCount == 4 ? 76 : 72);
    if (r == kXMixOk) r = eaxFirst(false, sourceSet, kSourceActiveSlots, active, slotCount == 4 ? 64 : 32);
    if (r != kXMixOk) return r;
    ChannelFromWords(words, p);
    u32 instances = 0;
    const s32 listed = slotCount == 4 ? 4 : 2;
    for (s32 k = 0; k < listed; ++k) {
        for (s32 i = 0; i < slotCount; ++i) {
            if (std::memcmp(active + 16 * k, slots[i].b, 16) == 0) instances |= XMixReverbInstanceFlag(i);
        }
    }
    // Instance bits come from the active slots, not from the record. If none matches, the first
    // instance is reported, which is also what setSlotted picks when none is named.
    p->Flags = (p->Flags & 7u) | (instances ? instances : XMixReverbInstanceFlag(0));
    return kXMixOk;
}

namespace {
XMixReverbChannelProperties ResetRecord(float occlusionRoomRatio, float doppler, u32 flags) {
    XMixReverbChannelProperties p = {};
    p.OcclusionLFRatio = 0.25f;
    p.OcclusionRoomRatio = occlusionRoomRatio;
    p.Flags = flags;
    p.DopplerFactor = doppler;
    return p;
}
}  // namespace

XMixResult OpenALChannelEax2::setReverbProperties(const XMixReverbChannelProperties* p) {
    if (!p) return kXMixErrInvalidParam;
    u8 words[72], out[52];
    ChannelWords(*p, words);
    // The EAX 2 record has 13 of the common words in an order of its own; kEax2SourceWords[i] says
    // which common word goes to place i.
    for (s32 i = 0; i < 13; ++i) std::memcpy(out + 4 * i, words + 4 * kEax2SourceWords[i], 4);
    return eaxEach(true, kEax2Buffer.b, kPropertyAll, out, sizeof(out));
}

XMixResult OpenALChannelEax2::getReverbProperties(XMixReverbChannelProperties* p) {
    if (!p) return kXMixErrInvalidParam;
    // Words that EAX 2 does not have stay zero and come out that way in p.
    u8 in[52] = {}, words[72] = {};
    XMixResult r = eaxFirst(false, kEax2Buffer.b, kPropertyAll, in, sizeof(in));
    if (r != kXMixOk) return r;
    for (s32 i = 0; i < 13; ++i) std::memcpy(words + 4 * kEax2SourceWords[i], in + 4 * i, 4);
    ChannelFromWords(words, p);
    return kXMixOk;
}

XMixResult OpenALChannelEax2::resetReverbProperties() {
    XMixReverbChannelProperties p = ResetRecord(0.5f, 0.0f, 7);
    p.AirAbsorptionFactor = 1.0f;
    return setReverbProperties(&p);
}

XMixResult OpenALChannelEax3::setReverbProperties(const XMixReverbChannelProperties* p) {
    if (!p) return kXMixErrInvalidParam;
    u8 words[72];
    ChannelWords(*p, words);
    return eaxEach(true, kEax3Buffer.b, kPropertyAll, words, sizeof(words));
}

XMixResult OpenALChannelEax3::getReverbProperties(XMixReverbChannelProperties* p) {
    if (!p) return kXMixErrInvalidParam;
    u8 words[72] = {};
    XMixResult r = eaxFirst(false, kEax3Buffer.b, kPropertyAll, words, sizeof(words));
    if (r == kXMixOk) ChannelFromWords(words, p);
    return r;
}

XMixResult OpenALChannelEax3::resetReverbProperties() {
    XMixReverbChannelProperties p = ResetRecord(1.5f, 0.0f, 7);
    p.OcclusionDirectRatio = 1.0f;
    p.ExclusionLFRatio = 1.0f;
    p.AirAbsorptionFactor = 1.0f;
    return setReverbProperties(&p);
}

XMixResult OpenALChannelEax4::setReverbProperties(const XMixReverbChannelProperties* p) {
    return setSlotted(p, kEax4Source.b, kAlEax4Slots, 3, 72);
}

XMixResult OpenALChannelEax4::getReverbProperties(XMixReverbChannelProperties* p) {
    return getSlotted(p, kEax4Source.b, kAlEax4Slots, 3);
}

// Writes the slots and the whole record itself instead of going through setSlotted, so flags left
// by the source's last user are replaced and not merged.
XMixResult OpenALChannelEax4::resetReverbProperties() {
    XMixReverbChannelProperties p = ResetRecord(1.5f, 1.0f, 7);
    p.OcclusionDirectRatio = 1.0f;
    p.ExclusionLFRatio = 1.0f;
    u8 slots[32] = {};
    std::memcpy(slots, kAlEax4Slots[0].b, 16);
    XMixResult r = eaxEach(true, kEax4Source.b, kSourceActiveSlots, slots, sizeof(slots));
    if (r != kXMixOk) return r;
    u8 words[72];
    ChannelWords(p, words);
    return eaxEach(true, kEax4Source.b, kPropertyAll, words, sizeof(words));
}

XMixResult OpenALChannelEax5::setReverbProperties(const XMixReverbChannelProperties* p) {
    return setSlotted(p, kEax5Source.b, kEax5Slots, 4, 76);
}

XMixResult OpenALChannelEax5::getReverbProperties(XMixReverbChannelProperties* p) {
    return getSlotted(p, kEax5Source.b, kEax5Slots, 4);
}

XMixResult OpenALChannelEax5::resetReverbProperties() {
    // Each entry is a pair of 4-byte words, a speaker's number and its level, so eight make 64
    // bytes. The level of -10000 millibels is -100 dB, which leaves every speaker silent until
    // levels are set.
    static const u32 kIds[8] = {1, 2, 3, 4, 5, 7, 8, 9};
    u8 levels[64];
    for (s32 i = 0; i < 8; ++i) {
        Put(levels + 8 * i, kIds[i]);
        Put(levels + 8 * i + 4, s32(-10000));
    }
    XMixResult r = eaxEach(true, kEax5Source.b, kSourceSpeakerLevels, levels, sizeof(levels));
    if (r != kXMixOk) return r;
    u8 slots[64] = {};
    std::memcpy(slots, kEax5Slots[0].b, 16);
    if ((r = eaxEach(true, kEax5Source.b, kSourceActiveSlots, slots, sizeof(slots))) != kXMixOk) return r;
    XMixReverbChannelProperties p = ResetRecord(1.5f, 1.0f, 0x17);
    p.OcclusionDirectRatio = 1.0f;
    p.ExclusionLFRatio = 1.0f;
    u8 words[76];
    ChannelWords(p, words);
    // The record's last word is outside what ChannelWords fills from the properties, so it is set
    // by hand, as in setSlotted.
    Put(words + 72, 1.0f);
    return eaxEach(true, kEax5Source.b, kPropertyAll, words, sizeof(words));
}

// Changes one bit and writes the others back as read, since they belong to the reverb properties.
// A channel without a public object counts as not 3-D.
XMixResult OpenALChannelEax5::writeSpeakerFlags() {
    u8 current[4] = {};
    XMixResult r = eaxFirst(false, kEax5Source.b, kSourceFlags, current, 4);
    if (r != kXMixOk) return r;
    u32 f = Get(current);
    f = publicChannel && publicChannel->panLevel3D >= 0.5f ? f | kSpeakerFlag3D : f & ~kSpeakerFlag3D;
    Put(current, f);
    return eaxEach(true, kEax5Source.b, kSourceFlags, current, 4);
}

XMixResult OpenALChannelEax5::setSpeakerMix(const float l[8]) {
    if (!l) return kXMixErrInvalidParam;
    // front left, front right, center, LFE, back left, back right, side left, side right
    static const struct {
        // id is the EAX speaker number, level the index in l. The two orders differ: speaker 2
        // takes the center at l[2], and speaker 9 the LFE at l[3].
        u32 id;
        s32 level;
    } kPairs[8] = {{1, 0}, {2, 2}, {3, 1}, {4, 7}, {5, 5}, {7, 4}, {8, 6}, {9, 3}};
    u8 pairs[64];
    for (s32 i = 0; i < 8; ++i) {
        Put(pairs + 8 * i, kPairs[i].id);
        Put(pairs + 8 * i + 4, Millibels(l[kPairs[i].level]));
    }
    XMixResult r = writeSpeakerFlags();
    if (r != kXMixOk) return r;
    return eaxEach(true, kEax5Source.b, kSourceSpeakerLevels, pairs, sizeof(pairs));
}

// Sets one speaker's level for each source, so levels[i] is how much of sound channel i goes to
// it. Levels beyond the number of sources are ignored. levels may be null only when count is not
// positive.
XMixResult OpenALChannelEax5::setSpeakerLevels(s32 speaker, const float* levels, s32 count) {
    // Turns the caller's speaker number into the EAX one: 1 becomes 3, and 2 stays 2.
    static const u32 kIds[11] = {1, 3, 2, 9, 7, 5, 8, 4, 1, 1, 6};
    if (speaker < 0 || speaker > 10 || (!levels && count > 0)) return kXMixErrInvalidParam;
    XMixResult r = writeSpeakerFlags();
    if (r != kXMixOk) return r;
    for (s32 i = 0; i < std::min(count, sourceCount); ++i) {
        u8 pair[8];
        Put(pair, kIds[speaker]);
        Put(pair + 4, Millibels(levels[i]));
        // alOutput and eaxSet are known to be set here, because writeSpeakerFlags goes through
        // eaxEach, which fails without them. eaxEach cannot do this write, as every source gets a
        // different level.
        alOutput->eaxSet(kEax5Source.b, kSourceSpeakerLevels, sources[i]->source, pair, 8);
        if (alOutput->api.alGetError() != 0) return kXMixErrOutputDriverCall;
    }
    return kXMixOk;
}
