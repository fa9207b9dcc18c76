// The real channel base: the state every voice shares and the default
// behaviour of each operation.

#include "sound/xmix/xmix_channel_real.h"

#include <algorithm>
#include <cmath>

#include "sound/xmix/xmix_output.h"
#include "sound/xmix/xmix_soundi.h"
#include "sound/xmix/xmix_systemi.h"

// Holds a voice's bookkeeping (flags, position, loop data, a playing count shared with its pool)
// and answers kXMixOk where a plain voice has no work to do. Speaker mixes and level matrices are
// boiled down to one volume and one pan and sent on through the virtual setVolume and setPan, so a
// derived voice that overrides those two gets the rest from here. init comes first, as it ties the
// voice to its system and count; setupDsp then raises the count and stop lowers it.
s32 ChannelRealSoundChannels(const XMixSoundObject* sound) {
    return sound ? sound->channels : 0;
}

// Puts a reused voice back to idle, with no sound and loop count -1. The pool pointer must be set
// before this call, or playingCount keeps its old value. publicChannel, subIndex and the loop
// points are left alone.
XMixResult ChannelReal::init(s32 index_, XMixSystemObject* system_, XMixOutputObject* output_, void* extra_) {
    index = index_;
    system = system_;
    output = output_;
    extra = extra_;
    sound = subSound = nullptr;
    flags = kXMixRealIdle;
    mode = 0;
    position = 0;
    loopCount = -1;
    enabled = 1;
    if (pool) playingCount = &pool->usedCount;
    return kXMixOk;
}

XMixResult ChannelReal::update3D() {
    return kXMixOk;
}

XMixResult ChannelReal::hook() {
    return kXMixOk;
}

XMixResult ChannelReal::changeGroup(ChannelGroup*, ChannelGroup*) {
    return kXMixOk;
}

XMixResult ChannelReal::close() {
    return stop(true);
}

XMixResult ChannelReal::setupDsp(XMixDspUnit*) {
    if (playingCount) ++*playingCount;
    position = 0;
    return kXMixOk;
}

// The qualified call skips virtual dispatch: a derived setupDsp such as ChannelSoftware's expects
// a real unit and refuses null.
XMixResult ChannelReal::allocate(XMixSoundObject*) {
    return ChannelReal::setupDsp(nullptr);
}

XMixResult ChannelReal::start() {
    return kXMixOk;
}

XMixResult ChannelReal::update(s32) {
    return kXMixOk;
}

XMixResult ChannelReal::update2() {
    return kXMixOk;
}

XMixResult ChannelReal::finish(bool reset) {
    return stop(reset);
}

XMixResult ChannelReal::stop(bool reset) {
    if (playingCount && *playingCount > 0) --*playingCount;
    // Clears the four state bits 0x10 to 0x80 and sets idle; higher bits such as kXMixRealTaken
    // survive, so 0x150 becomes 0x180. Without reset the flags stay as they were.
    if (reset) flags = (flags & ~0xF0u) | kXMixRealIdle;
    return kXMixOk;
}

XMixResult ChannelReal::setPaused(bool paused) {
    flags = paused ? flags | kXMixRealPaused : flags & ~kXMixRealPaused;
    return kXMixOk;
}

XMixResult ChannelReal::getPaused(bool* paused) {
    if (!paused) return kXMixErrInvalidParam;
    *paused = (flags & kXMixRealPaused) != 0;
    return kXMixOk;
}

XMixResult ChannelReal::setVolume(float) {
    return kXMixOk;
}

XMixResult ChannelReal::setFrequency(float) {
    return kXMixOk;
}

XMixResult ChannelReal::setPan(float, float) {
    return kXMixOk;
}

XMixResult ChannelReal::setDelay() {
    return kXMixOk;
}

XMixResult ChannelReal::setSpeakerMix(const float l[8]) {
    const float volume = publicChannel ? publicChannel->volume : 1.0f;
    // A voice with one channel gets the whole mix as volume and pan. With l[0] = 0.25 and l[1] =
    // 0.75 the total is 1, so the public volume passes unscaled, and pan is 0.5.
    if (ChannelRealSoundChannels(playedSound()) < 2) {
        float total = 0.0f;
        for (s32 i = 0; i < 8; ++i) total += l[i];
        XMixResult r = setVolume(volume * std::min(total, 1.0f));
        if (r != kXMixOk) return r;
        const float pan = std::clamp((l[1] + l[5] + l[7]) - (l[0] + l[4] + l[6]), -1.0f, 1.0f);
        const float frontBack = std::clamp((l[0] + l[1] + l[2]) - l[4] - l[5], -1.0f, 1.0f);
        return setPan(pan, frontBack);
    }
    if (subIndex < 0 || subIndex > 7) return kXMixOk;
    // Here the voice plays one channel of a wider sound: even channels go hard left and odd ones
    // hard right, so subIndex 3 gets pan 1.
    XMixResult r = setPan((subIndex & 1) ? 1.0f : -1.0f, 1.0f);
    if (r != kXMixOk) return r;
    return setVolume(l[subIndex]);
}

XMixResult ChannelReal::setSpeakerLevels(s32, const float*, s32) {
    return applySpeakerLevelMatrix(publicChannel ? publicChannel->volume : 1.0f);
}

XMixResult ChannelReal::applySpeakerLevelMatrix(float volume) {
    if (!publicChannel || !publicChannel->speakerLevels || !system) return kXMixOk;
    const s32 stride = std::max(system->maxInputChannels, 1);
    const s32 column = std::clamp(subIndex, 0, stride - 1);
    float total = 0.0f, pan = 0.0f;
    for (s32 i = 0; i < system->outputChannels && i < s32(kXMixSpeakers); ++i) {
        // Rows are speakers and columns are input channels: with a stride of 2, column 1 of row 3
        // is entry 7. The absolute value lets an inverted level count as loudness.
        const float b = std::fabs(publicChannel->speakerLevels[i * stride + column]);
        total += b;
        if (i == 0 || i == 4 || i == 6) pan -= b;
        if (i == 1 || i == 5 || i == 7) pan += b;
    }
    XMixResult r = setVolume(std::min(total, 1.0f) * volume);
    if (r != kXMixOk) return r;
    return setPan(std::clamp(pan, -1.0f, 1.0f), 1.0f);
}

XMixResult ChannelReal::setPosition(u32 value, u32 unit) {
    XMixSoundObject* s = playedSound();
    if (!s) return kXMixErrInvalidParam;
    u32 samples = 0;
    switch (unit) {
    case kXMixTimeUnitMs: samples = u32(double(value) * double(s->defaultFrequency) * 0.001); break;
    case kXMixTimeUnitPcm: samples = value; break;
    case kXMixTimeUnitPcmBytes: {
        XMixResult r = XMixGetSamplesFromBytes(value, &samples, s->channels, s->format);
        if (r != kXMixOk) return r;
        break;
    }
    default: return kXMixErrFormat;
    }
    // A position past the end is pulled back to the length instead of failing: 1000 ms at 44100 Hz
    // asks for sample 44100, and a sound of 30000 samples stops at 30000.
    position = std::min(samples, s->length);
    return kXMixOk;
}

XMixResult ChannelReal::getPosition(u32* out, u32 unit) {
    return reportPosition(position, out, unit);
}

XMixResult ChannelReal::reportPosition(u32 samples, u32* out, u32 unit) {
    if (!out) return kXMixErrInvalidParam;
    XMixSoundObject* s = sound;
    if (!s) return kXMixErrInvalidParam;
    unit &= ~kXMixTimeUnitBuffered;
    auto inUnit = [&](u32 value, u32 plain) -> XMixResult {
        switch (plain) {
        case kXMixTimeUnitMs:
            *out = s->defaultFrequency > 0.0f ? u32(double(value) / double(s->defaultFrequency) * 1000.0) : 0;
            return kXMixOk;
        case kXMixTimeUnitPcm: *out = value; return kXMixOk;
        default: return XMixGetBytesFromSamples(value, out, s->channels, s->format);
        }
    };
    switch (unit) {
    case kXMixTimeUnitMs:
    case kXMixTimeUnitPcm:
    case kXMixTimeUnitPcmBytes: return inUnit(samples, unit);
    case kXMixTimeUnitSentenceMs:
    case kXMixTimeUnitSentencePcm:
    case kXMixTimeUnitSentenceBytes:
    case kXMixTimeUnitSentence:
    case kXMixTimeUnitSentenceSubsound: break;
    default: return kXMixErrFormat;
    }
    if (!s->sentence || s->sentenceCount <= 0) return kXMixErrInvalidParam;
    s32 entry = 0;
    u32 before = 0;
    // Finds the entry that holds the sample. With lengths 1000, 500 and 800, sample 1200 gives
    // entry 1 and before = 1000. The last entry is not tested, so it takes whatever lies past the
    // end.
    while (entry < s->sentenceCount - 1 && samples >= before + s->sentence[entry].length) {
        before += s->sentence[entry].length;
        ++entry;
    }
    switch (unit) {
    case kXMixTimeUnitSentence: *out = u32(entry); return kXMixOk;
    case kXMixTimeUnitSentenceSubsound: *out = u32(s->sentence[entry].subsound); return kXMixOk;
    // The rest counts from the start of the entry, 200 in that example. The shift relies on each
    // sentence unit lying sixteen bits above its plain one, as 0x20000 becomes 2.
    default: return inUnit(samples - std::min(samples, before), unit >> 16);
    }
}

XMixResult ChannelReal::setLoopPoints(u32 start, u32 length) {
    XMixSoundObject* s = playedSound();
    // Summed in 64 bits, since a start of 10 with a length of 0xFFFFFFFF would wrap in 32 and
    // pass. A loop may end exactly at the sound's length.
    if (!s || start >= s->length || u64(start) + length > s->length) return kXMixErrInvalidParam;
    loopStart = start;
    loopLength = length;
    return kXMixOk;
}

XMixResult ChannelReal::setLoopCount(s32 count) {
    loopCount = count;
    return kXMixOk;
}

XMixResult ChannelReal::set3DAttributes() {
    return kXMixOk;
}

XMixResult ChannelReal::set3DMinMaxDistance() {
    return kXMixOk;
}

XMixResult ChannelReal::setOcclusion(float, float) {
    return setVolume(publicChannel ? publicChannel->volume : 1.0f);
}

// The system's reverb instances come with the reverb set-up; until then the
// properties have nowhere to go but the channel's own record.
XMixResult ChannelReal::setReverbProperties(const XMixReverbChannelProperties* properties) {
    if (!properties) return kXMixErrInvalidParam;
    if (!publicChannel) return kXMixOk;
    publicChannel->reverb = *properties;
    return kXMixOk;
}

XMixResult ChannelReal::getReverbProperties(XMixReverbChannelProperties* properties) {
    if (!properties) return kXMixErrInvalidParam;
    if (!publicChannel) return kXMixOk;
    *properties = publicChannel->reverb;
    return kXMixOk;
}

// Either flag is enough, and the paused flag is not looked at, so a paused voice still counts as
// playing.
XMixResult ChannelReal::isPlaying(bool* playing) {
    if (!playing) return kXMixErrInvalidParam;
    *playing = (flags & (kXMixRealAllocated | kXMixRealPlaying)) != 0;
    return kXMixOk;
}

XMixResult ChannelReal::isVirtual(bool* isVirtual) {
    if (!isVirtual) return kXMixErrInvalidParam;
    *isVirtual = false;
    return kXMixOk;
}

XMixResult ChannelReal::getSpectrum(float*, s32, s32, s32) {
    return kXMixErrNeedsSoftware;
}

XMixResult ChannelReal::getWaveData(float*, s32, s32) {
    return kXMixErrNeedsSoftware;
}

XMixResult ChannelReal::getDspHead(XMixDspUnit** out) {
    if (out) *out = nullptr;
    return kXMixErrNeedsSoftware;
}

XMixResult ChannelReal::setMode(u32 m) {
    mode = XMixMergeModeBits(mode, m);
    // The 2D test looks at the bits passed in, not at the merged mode. Factors left over from 3-D
    // placement go back to 1, or they would go on scaling the voice.
    if (!(mode & kXMixModeHardware) && (m & kXMixMode2D) && publicChannel) {
        XMixChannelObject* c = publicChannel;
        c->directGain = c->distanceVolume = c->dopplerPitch = c->coneVolume = c->reverbGain = 1.0f;
    }
    return kXMixOk;
}
