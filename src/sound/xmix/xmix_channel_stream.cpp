// The stream channel: voices over a stream's ring, its play position and the
// ring's refill.

#include "sound/xmix/xmix_channel_stream.h"

#include <algorithm>
#include <new>

#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_os_misc.h"
#include "sound/xmix/xmix_sample.h"

namespace {
// Plays a stream through one or more voices that loop over a ring buffer while the stream's data
// is written behind them. allocate ties the voices to the ring and links the channel into the
// system's list, start sets them going, and updateStream measures how far voice 0 has moved,
// refills what was played and advances the stream position, looping or ending it. Most setters
// just pass their value to each voice. Position and stop state are shared between threads under
// streamChannelLock; streamUpdateLock, where both are needed, is taken before it.
const char kSrc[] = "xmix_channel_stream";
// Marks pendingSeek as empty. Position 0 is a real target, so zero could not serve.
constexpr u32 kNoSeek = 0xFFFFFFFF;
constexpr u32 kSpeakerMapAllStereo = 0x20000000;
constexpr u32 kLoopBits = kXMixModeLoopOff | kXMixModeLoopNormal | kXMixModeLoopBidi;

// Takes the link out of its circular list and leaves it pointing at itself. A null owner is how
// the rest of the code knows it is not in a list. The caller must hold streamListLock.
void LinkRemove(XMixStreamChannelLink* link) {
    link->previous->next = link->next;
    link->next->previous = link->previous;
    link->next = link->previous = link;
    link->owner = nullptr;
}
}  // namespace

// Calls op on each voice in use and goes on after a failure. The result is that of the last voice
// called, or ok when there are none.
template <typename Op>
XMixResult XMixChannelStream::forward(Op op) {
    XMixResult r = kXMixOk;
    for (s32 i = 0; i < voiceCount; ++i) {
        if (voices[i]) r = op(voices[i], i);
    }
    return r;
}

// Pauses the voices alone, without ChannelReal::setPaused on the holder, so internal pauses around
// a seek or at the end do not go through the channel's own pause.
void XMixChannelStream::pauseVoices(bool paused) {
    forward([paused](ChannelReal* v, s32) { return v->setPaused(paused); });
}

// Tells stop and setPosition that they run on the system's own thread, where a non-blocking stream
// must not wait for streamUpdateLock.
bool XMixChannelStream::fromSystemThread() const {
    u32 id = 0;
    XMixGetCurrentThreadId(&id);
    return system && id == system->threadId;
}

XMixResult XMixChannelStream::update(s32 ms) {
    return forward([ms](ChannelReal* v, s32) { return v->update(ms); });
}

XMixResult XMixChannelStream::changeGroup(ChannelGroup* o, ChannelGroup* n) {
    return forward([o, n](ChannelReal* v, s32) { return v->changeGroup(o, n); });
}

// The caller must have filled voices, voiceCount and publicChannel first. A failure returns before
// the channel is linked, with earlier voices still allocated; stop releases them.
XMixResult XMixChannelStream::allocate(XMixSoundObject* s) {
    if (!s || !s->isStream()) return kXMixErrInvalidParam;
    stream = static_cast<XMixStreamSound*>(s);
    sound = s;
    flags &= ~kXMixRealIdle;
    system = stream->system;
    stopFlag = 0;
    lastPlayPosition = writePosition = 0;
    // A subsound of a stream takes its start position from the parent stream.
    const XMixStreamSound* source =
        stream->parent && stream->parent->isStream() ? static_cast<XMixStreamSound*>(stream->parent) : stream;
    position = source->startPosition;
    pendingSeek = kNoSeek;
    // Equal totals mean that nothing in the ring has been played and needs writing again.
    skip = playedTotal = writtenTotal = 0;
    if (voiceCount > 0 && voices[0]) {
        minFrequency = voices[0]->minFrequency;
        maxFrequency = std::max(voices[0]->maxFrequency, 100.0f);
    }
    XMixSampleSound* ring = stream->streamSample;
    if (!ring) return kXMixErrInvalidParam;
    for (s32 i = 0; i < voiceCount; ++i) {
        ChannelReal* v = voices[i];
        if (!v) continue;
        // One subsample per voice, with surplus voices sharing the last: for two subsamples,
        // voices 0, 1 and 2 get 0, 1 and 1.
        XMixSoundObject* sample = ring->subsampleCount > 0 ? ring->subsamples[std::min(i, ring->subsampleCount - 1)]
                                                           : static_cast<XMixSoundObject*>(ring);
        if (!sample) return kXMixErrInvalidParam;
        sample->parent = stream;
        v->sound = sample;
        v->subIndex = i;
        v->mode = sample->mode;
        v->loopStart = sample->loopStart;
        v->loopLength = sample->loopLength;
        // The voices go round the ring without a count; the stream's own loops are counted in
        // updateStream through this channel's loopCount.
        v->loopCount = -1;
        v->publicChannel = publicChannel;
        XMixResult r = v->allocate(sample);
        if (r != kXMixOk) return r;
    }
    if (system) {
        XMixCritHold hold(system->streamListLock);
        // Linking a node that is already in the list would break the chain, so a reused channel is
        // taken out first. It then goes in at the tail, just before the head node.
        if (link.owner) LinkRemove(&link);
        XMixStreamChannelLink* head = &system->streamChannels;
        link.owner = this;
        link.next = head;
        link.previous = head->previous;
        head->previous->next = &link;
        head->previous = &link;
    }
    return kXMixOk;
}

XMixResult XMixChannelStream::start() {
    if (voiceCount == 0 || !voices[0]) return kXMixErrInvalidHandle;
    for (s32 i = 0; i < voiceCount; ++i) {
        if (!voices[i]) continue;
        XMixResult r = voices[i]->start();
        // Voices started before the failing one keep playing; the caller has to stop the channel.
        if (r != kXMixOk) return r;
        voices[i]->flags = (voices[i]->flags & ~(kXMixRealIdle | kXMixRealAllocated)) | kXMixRealPlaying;
    }
    return kXMixOk;
}

XMixResult XMixChannelStream::update2() {
    return forward([](ChannelReal* v, s32) { return v->update2(); });
}

// One step of the stream: carry out a waiting seek, refill what earlier steps found played, then
// work out how far playback has moved since the last step. Samples counted in this step are
// refilled in the next one.
XMixResult XMixChannelStream::updateStream() {
    if (!stream) return kXMixOk;
    if (stream->openState != kXMixOpenReady) return kXMixErrNotReady;
    XMixSampleSound* ring = stream->streamSample;
    // An empty ring would make the modulo below divide by zero.
    if (!ring || ring->length == 0) return kXMixErrInvalidParam;
    XMixCrit* lock = system ? system->streamChannelLock : nullptr;
    XMixCritHold hold(lock);
    stream->internalFlags |= kXMixSoundStreamStarted;
    if (stopFlag) {
        stream->internalFlags |= kXMixSoundStreamFinished;
        return kXMixOk;
    }
    if (pendingSeek != kNoSeek) {
        XMixStreamSeek(stream, pendingSeek, pendingSeekUnit);
        position = pendingSeek;
        pendingSeek = kNoSeek;
        // The ring still holds audio from before the seek. The reported position is already the
        // new one, so it stands still until one ring length has been played.
        skip = ring->length;
    }
    if (voiceCount == 0 || !voices[0]) return kXMixOk;
    XMixResult r = voices[0]->updateStream();
    if (r != kXMixOk) return r;
    u32 play = 0;
    r = voices[0]->getPosition(&play, kXMixTimeUnitPcm);
    if (r != kXMixOk) return r;
    const u32 block = std::max<u32>(stream->blockSize, 1);
    // The difference is the played part not yet overwritten. With 10000 played, 8000 written and a
    // block of 1000, two blocks are filled. If more was written than played, the unsigned
    // difference wraps to 0x80000000 or above, and the second test stops the loop.
    while (u32(playedTotal - writtenTotal) >= block && u32(playedTotal - writtenTotal) < 0x80000000u) {
        // A fill never crosses the ring's end: at 9600 of 10000 with a block of 1000 it writes
        // 400, and the next one starts at 0.
        const u32 n = writePosition >= ring->length ? 0 : std::min(block, ring->length - writePosition);
        if (n == 0) break;
        // The lock is let go while data is read, so that isPlaying and getPosition need not wait
        // for it. A stop on another path can run meanwhile and clear the voices, so code after
        // this point must not assume that voices[0] is still there.
        if (lock) XMixCritLeave(lock);
        u32 read = 0;
        XMixResult fill = XMixStreamFill(stream, writePosition, n, &read, false);
        if (lock) XMixCritEnter(lock);
        // Reaching the end of the file is not an error: the block still counts as written. Other
        // failures pause the voices and put the stream in its error state.
        if (fill != kXMixOk && fill != kXMixErrFileEof) {
            pauseVoices(true);
            stream->openState = kXMixOpenError;
            stream->asyncResult = fill;
            stopFlag = 1;
            return fill;
        }
        // From here on the stream has been read past its opening fill, so setPosition can no
        // longer take its early return.
        stream->internalFlags |= kXMixSoundReread;
        writePosition = (writePosition + n) % ring->length;
        writtenTotal += n;
    }
    s64 d = s64(play) - s64(lastPlayPosition);
    // The play position has gone round the ring: from 7600 to 300 in a ring of 8000 is 700
    // samples. This holds only if steps come more often than once per ring length, as a full lap
    // cannot be seen.
    if (d < 0) d += ring->length;
    if (d < 0) d = 0;
    const u32 length = stream->length;
    // Trims a loop that runs past a known end: start 4000 and length 9000 in a stream of 10000
    // leave 6000. The sum is 64-bit so that it cannot overflow.
    if (u64(loopStart) + loopLength > length && length != kXMixLengthUnknown) {
        loopLength = loopStart < length ? length - loopStart : 0;
    }
    const bool looping = (mode & kXMixModeLoopNormal) && loopCount != 0;
    // The last sample still to be played, inclusive. Once loopCount reaches 0 the end moves from
    // the loop's end to the stream's.
    const u64 end = looping ? u64(loopStart) + loopLength - 1 : u64(length) - 1;
    if (skip > 0) {
        // Old audio uses up skip first, and position does not move in that step even if d is
        // larger than what was left.
        skip = u32(std::max<s64>(s64(skip) - d, 0));
    } else {
        position += u32(d);
    }
    if (length != 0 && u64(position) > end) {
        if ((looping || length == kXMixLengthUnknown) && loopLength > 0) {
            // Going back by the loop length keeps the overshoot: with a loop from 1000 to 4999,
            // position 5200 becomes 1200. Negative counts are not decremented, so they loop
            // without end.
            position -= loopLength;
            // A count of 2 allows two jumps back, after which the stream plays on to its end.
            if (loopCount > 0) --loopCount;
        } else if (stream->internalFlags & kXMixSoundStreamFinished) {
            position = length;
            pauseVoices(true);
            stopFlag = 1;
        }
    }
    playedTotal += u32(d);
    lastPlayPosition = play;
    return kXMixOk;
}

XMixResult XMixChannelStream::stop(bool reset) {
    XMixCrit* updateLock = nullptr;
    // A non-blocking stream stopped from the system's thread skips this lock, so the call does not
    // wait for whoever holds it during an update.
    if (system && !((mode & kXMixModeNonBlocking) && fromSystemThread())) updateLock = system->streamUpdateLock;
    XMixResult last = kXMixOk;
    {
        XMixCritHold update(updateLock);
        XMixCritHold channel(system ? system->streamChannelLock : nullptr);
        stopFlag = 1;
        for (s32 i = 0; i < voiceCount; ++i) {
            ChannelReal* v = voices[i];
            if (!v) continue;
            if (reset) {
                v->flags = (v->flags & ~(kXMixRealTaken | kXMixRealAllocated | kXMixRealPlaying | kXMixRealPaused)) |
                           kXMixRealIdle;
            }
            // The voices are fully stopped whatever reset says, since their slots are emptied
            // below. New voices must be assigned before the channel can be allocated again.
            last = v->stop(true);
            v->sound = nullptr;
            v->playedDsp = nullptr;
            v->publicChannel = nullptr;
            voices[i] = nullptr;
        }
        voiceCount = 0;
    }
    if (system) {
        // Taken only after the other two locks are released, so it is not nested inside them here.
        XMixCritHold list(system->streamListLock);
        // A walk over the list may be resting on this link. It has to move on before LinkRemove,
        // which makes link.next point back at the link itself.
        if (system->streamCursor == &link) system->streamCursor = link.next;
        if (link.owner) LinkRemove(&link);
    }
    // The holder itself is given back: no ring keeps playing after its channel is.
    ChannelReal::stop(reset);
    return last;
}

XMixResult XMixChannelStream::setPaused(bool paused) {
    ChannelReal::setPaused(paused);
    return forward([paused](ChannelReal* v, s32) { return v->setPaused(paused); });
}

XMixResult XMixChannelStream::setVolume(float volume) {
    // Several voices with a speaker mask each need their own place in the speaker layout, so the
    // volume is applied through the level matrix instead of directly.
    const bool levels = voiceCount > 1 && stream && stream->speakerMask != 0;
    return forward([volume, levels](ChannelReal* v, s32) {
        return levels ? v->applySpeakerLevelMatrix(volume) : v->setVolume(volume);
    });
}

XMixResult XMixChannelStream::setFrequency(float frequency) {
    return forward([frequency](ChannelReal* v, s32) { return v->setFrequency(frequency); });
}

XMixResult XMixChannelStream::setPan(float pan, float frontBack) {
    // Here each voice carries one side of a stereo pair, so even voices go hard left and odd ones
    // hard right, and the pan passed in is not used. Otherwise all voices get that pan.
    const bool split =
        voiceCount == 2 || (voiceCount > 2 && stream && u32(stream->speakerMask) == kSpeakerMapAllStereo);
    return forward([=](ChannelReal* v, s32 i) { return v->setPan(split ? ((i & 1) ? 1.0f : -1.0f) : pan, frontBack); });
}

XMixResult XMixChannelStream::setDelay() {
    return forward([](ChannelReal* v, s32) { return v->setDelay(); });
}

XMixResult XMixChannelStream::setSpeakerMix(const float levels[8]) {
    return forward([levels](ChannelReal* v, s32) { return v->setSpeakerMix(levels); });
}

XMixResult XMixChannelStream::setSpeakerLevels(s32 speaker, const float* levels, s32 count) {
    return forward([=](ChannelReal* v, s32) { return v->setSpeakerLevels(speaker, levels, count); });
}

XMixResult XMixChannelStream::applySpeakerLevelMatrix(float volume) {
    return forward([volume](ChannelReal* v, s32) { return v->applySpeakerLevelMatrix(volume); });
}

// Converts the request to samples, then either leaves the seek for updateStream or carries it out
// at once and refills the ring.
XMixResult XMixChannelStream::setPosition(u32 value, u32 unit) {
    if (flags & kXMixRealIdle) return kXMixErrInvalidHandle;
    if (!stream) return kXMixErrInvalidParam;
    u32 pcm = value;
    switch (unit) {
    // 1500 ms at 44100 Hz becomes sample 66150; the arithmetic is in double so that large values
    // do not overflow.
    case kXMixTimeUnitMs: pcm = u32(double(u64(value)) * double(stream->defaultFrequency) * 0.001); break;
    case kXMixTimeUnitPcm: break;
    case kXMixTimeUnitPcmBytes: {
        XMixResult r = XMixGetSamplesFromBytes(value, &pcm, stream->channels, stream->format);
        if (r != kXMixOk) return r;
        break;
    }
    case kXMixTimeUnitSentence: {
        if (!stream->sentence || value >= u32(stream->sentenceCount)) return kXMixErrInvalidParam;
        stream->currentSubsound = stream->sentence[value].subsound;
        pcm = 0;
        // The target is the sum of the entries before it: with lengths 1000 and 2000, entry 2
        // starts at 3000.
        for (u32 e = 0; e < value; ++e) pcm += stream->sentence[e].length;
        break;
    }
    default: return kXMixErrFormat;
    }
    const bool onCodecSubsound = !stream->codec || stream->currentSubsound == stream->codec->currentSubsound;
    if (onCodecSubsound && !(stream->internalFlags & kXMixSoundReread) &&
        (!(flags & kXMixRealPlaying) || (publicChannel && (publicChannel->flags & kXMixChannelStartedVirtual)))) {
        if (stream->sentence && stream->subsoundBlock && stream->currentSubsound != stream->codec->currentSubsound) {
            XMixSoundSelectSubSound(stream, stream->currentSubsound, true);
        }
        return kXMixOk;
    }
    bool paused = false;
    // Must be read before pauseVoices(true) below, or the old state would be lost and playback
    // would stay paused.
    if (voiceCount > 0 && voices[0]) voices[0]->getPaused(&paused);
    if ((stream->mode & kXMixModeNonBlocking) && fromSystemThread()) {
        XMixCritHold hold(system ? system->streamChannelLock : nullptr);
        // Only notes the target; updateStream does the seek. getPosition already reports this
        // value in the meantime.
        pendingSeek = pcm;
        pendingSeekUnit = kXMixTimeUnitPcm;
        // Wipes the old audio from a paused ring so that it is not heard when playback resumes.
        if (paused && stream->streamSample) XMixSoundClearRange(stream->streamSample, 0, stream->streamSample->length);
        return kXMixOk;
    }
    XMixCritHold hold(system ? system->streamUpdateLock : nullptr);
    // The voices must not run while the ring is rewritten beneath them.
    pauseVoices(true);
    XMixResult r = XMixStreamSeek(stream, pcm, kXMixTimeUnitPcm);
    if (r == kXMixOk) {
        forward([](ChannelReal* v, s32) { return v->setPosition(0, kXMixTimeUnitPcm); });
        // The voices are back at the ring's start and the flush below fills it anew, so both
        // totals restart equal and no refill is due.
        lastPlayPosition = writePosition = playedTotal = writtenTotal = 0;
        position = pcm;
        r = XMixStreamFlush(stream);
    }
    // Restores the earlier pause state after a failed seek too.
    pauseVoices(paused);
    return r;
}

XMixResult XMixChannelStream::getPosition(u32* out, u32 unit) {
    if (!out || !stream) return kXMixErrInvalidParam;
    const bool sentenceUnit = unit == kXMixTimeUnitSentenceMs || unit == kXMixTimeUnitSentencePcm ||
                              unit == kXMixTimeUnitSentenceBytes || unit == kXMixTimeUnitSentence ||
                              unit == kXMixTimeUnitSentenceSubsound;
    const bool plain = unit == kXMixTimeUnitMs || unit == kXMixTimeUnitPcm || unit == kXMixTimeUnitPcmBytes;
    if (!sentenceUnit && !plain) return XMixStreamGetPosition(stream, out, unit);
    u32 p = 0;
    {
        // The stream thread moves the position under this lock.
        XMixCritHold hold(system ? system->streamChannelLock : nullptr);
        // A seek that has not been carried out yet counts as the current position.
        p = pendingSeek != kNoSeek ? pendingSeek : position;
    }
    s32 entry = 0;
    if (sentenceUnit) {
        if (!stream->sentence || stream->sentenceCount <= 0) return kXMixErrInvalidParam;
        // Turns the position into an entry and an offset: with lengths 1000 and 2000, 2500 is
        // entry 1 at offset 1500. The last entry is not left, so a position past the end gives a
        // larger offset there.
        while (entry < stream->sentenceCount - 1 && p >= stream->sentence[entry].length) {
            p -= stream->sentence[entry].length;
            ++entry;
        }
        if (unit == kXMixTimeUnitSentence) {
            *out = u32(entry);
            return kXMixOk;
        }
        if (unit == kXMixTimeUnitSentenceSubsound) {
            *out = u32(stream->sentence[entry].subsound);
            return kXMixOk;
        }
        // The remaining sentence units are the plain ones shifted up by 16 bits, so the switch
        // below can convert the offset within the entry.
        unit >>= 16;
    }
    switch (unit) {
    case kXMixTimeUnitMs: *out = u32(double(p) / double(stream->defaultFrequency) * 1000.0); return kXMixOk;
    case kXMixTimeUnitPcm: *out = p; return kXMixOk;
    default: return XMixGetBytesFromSamples(p, out, stream->channels, stream->format);
    }
}

XMixResult XMixChannelStream::setLoopPoints(u32 start, u32 length) {
    XMixResult r = ChannelReal::setLoopPoints(start, length);
    if (r != kXMixOk || !stream) return r;
    // The stream takes an inclusive end: start 1000 and length 4000 give 4999. The voices are not
    // told, because their loop is the ring and not the stream's loop.
    return stream->setLoopPoints(start, kXMixTimeUnitPcm, start + length - 1, kXMixTimeUnitPcm);
}

XMixResult XMixChannelStream::setLoopCount(s32 count) {
    XMixResult r = ChannelReal::setLoopCount(count);
    if (r != kXMixOk || !stream) return r;
    return stream->setLoopCount(count);
}

XMixResult XMixChannelStream::set3DAttributes() {
    return forward([](ChannelReal* v, s32) { return v->set3DAttributes(); });
}

XMixResult XMixChannelStream::set3DMinMaxDistance() {
    return forward([](ChannelReal* v, s32) { return v->set3DMinMaxDistance(); });
}

XMixResult XMixChannelStream::setOcclusion(float direct, float reverb) {
    return forward([=](ChannelReal* v, s32) { return v->setOcclusion(direct, reverb); });
}

XMixResult XMixChannelStream::setReverbProperties(const XMixReverbChannelProperties* properties) {
    return forward([properties](ChannelReal* v, s32) { return v->setReverbProperties(properties); });
}

XMixResult XMixChannelStream::getReverbProperties(XMixReverbChannelProperties* properties) {
    // Voice 0 answers for all voices here, as it does in getSpectrum, getWaveData and getDspHead.
    if (voiceCount == 0 || !voices[0]) return kXMixErrInvalidHandle;
    return voices[0]->getReverbProperties(properties);
}

XMixResult XMixChannelStream::isPlaying(bool* playing) {
    if (!playing) return kXMixErrInvalidParam;
    XMixCritHold hold(system ? system->streamChannelLock : nullptr);
    *playing = stopFlag == 0;
    return kXMixOk;
}

XMixResult XMixChannelStream::isVirtual(bool* isVirtual) {
    if (voiceCount == 0 || !voices[0]) return ChannelReal::isVirtual(isVirtual);
    return voices[0]->isVirtual(isVirtual);
}

XMixResult XMixChannelStream::getSpectrum(float* values, s32 count, s32 channel, s32 window) {
    if (voiceCount == 0 || !voices[0]) return kXMixErrInvalidHandle;
    return voices[0]->getSpectrum(values, count, channel, window);
}

XMixResult XMixChannelStream::getWaveData(float* values, s32 count, s32 channel) {
    if (voiceCount == 0 || !voices[0]) return kXMixErrInvalidHandle;
    return voices[0]->getWaveData(values, count, channel);
}

XMixResult XMixChannelStream::getDspHead(XMixDspUnit** out) {
    if (voiceCount == 0 || !voices[0]) return kXMixErrInvalidHandle;
    return voices[0]->getDspHead(out);
}

XMixResult XMixChannelStream::setMode(u32 m) {
    XMixResult r = ChannelReal::setMode(m);
    if (r != kXMixOk) return r;
    if (stream) {
        r = stream->setMode(m);
        if (r != kXMixOk) return r;
    }
    // Loop modes belong to the stream and are handled in updateStream, so the voices get the mode
    // without them.
    const u32 voiceMode = m & ~kLoopBits;
    return forward([voiceMode](ChannelReal* v, s32) { return v->setMode(voiceMode); });
}

XMixResult XMixChannelStreamCreate(XMixStreamSound* stream) {
    if (!stream) return kXMixErrInvalidParam;
    // A second call keeps the existing channel, which makes creation safe to repeat.
    if (stream->streamChannel) return kXMixOk;
    void* block = XMixMemCalloc(sizeof(XMixChannelStream), kSrc, __LINE__, 0);
    if (!block) return kXMixErrMemory;
    // The object is built inside a block from XMixMemCalloc, so freeing it takes an explicit
    // destructor call and XMixMemFree rather than delete.
    auto* channel = new (block) XMixChannelStream();
    channel->system = stream->system;
    channel->flags = kXMixRealIdle;
    channel->stream = stream;
    stream->streamChannel = channel;
    return kXMixOk;
}

void XMixChannelStreamFree(XMixStreamSound* stream) {
    XMixChannelStream* channel = stream ? stream->streamChannel : nullptr;
    if (!channel) return;
    // A logical channel still playing the stream lets go of it first.
    if (XMixChannelObject* owner = channel->publicChannel) {
        // publicChannel may point to a logical channel that now uses another real channel; that
        // one must not be stopped.
        if (owner->realCount > 0 && owner->real[0] == channel) XMixChannelStop(owner);
    }
    // Catches a channel that its owner did not stop. If the link stayed in the system's list, the
    // list would point into freed memory.
    if (channel->voiceCount > 0 || channel->link.owner) channel->stop(true);
    stream->streamChannel = nullptr;
    channel->~XMixChannelStream();
    XMixMemFree(channel, kSrc, __LINE__, 0);
}
