// Samples and streams.

#include "sound/xmix/xmix_sample.h"

#include <algorithm>
#include <cstring>

#include "sound/xmix/xmix_codec.h"
#include "sound/xmix/xmix_file.h"
#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_os_misc.h"
#include "sound/xmix/xmix_systemi.h"

namespace {
// Lets a sample whose channels lie in separate sub-samples be locked as one interleaved block, and
// keeps a stream's ring filled from its source. Locking gathers the sub-samples into the block and
// unlocking spreads it back, with the system's sample lock held in between. A fill writes at a
// ring position and follows loops and sentences of subsounds; a seek moves the codec and the
// counters so that the next fill goes on from the new place. Fills and seeks share the stream's
// position, finished flag, current subsound and sentence entry.
const char kSrc[] = "xmix_sample";

// Bytes of one interleaved element of a sub-sample's format; 0 for none.
u32 ElementBytes(u32 format, u32 count) {
    switch (format) {
    case 1:
    case 9: return 1;
    case 2:
    case 6: return 2;
    case 3: return 3;
    case 4:
    case 5: return 4;
    // The count is the number of sub-samples, and only this format looks at it.
    case 7: return count == 2 ? 4 : 16;
    case 8: return 16;
    default: return 0;
    }
}

// The shared interleave block, grown to hold at least bytes (under the sample lock).
void* InterleaveBuffer(XMixSampleSound* sample, u32 bytes) {
    // With a system, samples share one block, which is why lock holds sampleLock around its use.
    // Without one, the sample has its own block, and the length of its last lock serves as the
    // size.
    XMixSystemObject* system = sample->system;
    void** block = system ? &system->interleaveBuffer : &sample->interleave;
    u32 have = system ? system->interleaveBytes : (sample->interleave ? sample->lockedLength : 0);
    if (*block && have >= bytes) {
        // A sample is counted as a user once, when its interleave pointer is first set, and
        // release gives that one count back.
        if (system && !sample->interleave) {
            sample->interleave = *block;
            ++system->interleaveUsers;
        }
        return *block;
    }
    // At least one byte is asked for, so null means failure alone; the recorded block and size
    // then stay as they were.
    void* grown = XMixMemRealloc(*block, std::max<u32>(bytes, 1), kSrc, __LINE__, 0);
    if (!grown) return nullptr;
    *block = grown;
    if (system) {
        system->interleaveBytes = std::max<u32>(bytes, 1);
        if (!sample->interleave) ++system->interleaveUsers;
    }
    sample->interleave = grown;
    return grown;
}

// Copies channel i of n between the interleave block and a sub-sample's two parts.
void CopyChannel(u8* interleaved, u32 i, u32 n, u32 width, u8* p1, u32 l1, u8* p2, u32 l2, bool toInterleave) {
    const u32 elements = (l1 + l2) / width;
    for (u32 k = 0; k < elements; ++k) {
        // Channel i of frame k is element k * n + i: with 2 channels of 2 bytes, channel 1 of
        // frame 3 starts at byte 14. The 64-bit product keeps large blocks from overflowing.
        u8* at = interleaved + (u64(k) * n + i) * width;
        for (u32 b = 0; b < width; ++b) {
            // The part is chosen for each byte, since an element may straddle the two: with l1 = 3
            // and 2-byte elements, byte 2 is the last of p1 and byte 3 the first of p2.
            const u32 byte = k * width + b;
            u8* part = byte < l1 ? p1 + byte : p2 + (byte - l1);
            if (toInterleave) {
                at[b] = *part;
            } else {
                *part = at[b];
            }
        }
    }
}

// Locks and unlocks each sub-sample around its own copy, in both directions, so none stays locked
// between the outer lock and unlock. The first error ends the work, and channels already copied
// stay copied.
XMixResult CopySubSamples(XMixSampleSound* s, bool toInterleave) {
    const u32 n = u32(s->subsampleCount);
    auto* interleaved = static_cast<u8*>(s->interleave);
    for (u32 i = 0; i < n; ++i) {
        XMixSampleSound* sub = s->subsamples[i];
        // A skipped channel reads as the zeros that lock put in the block, and unlock writes
        // nothing back for it.
        if (!sub || !sub->lockable) continue;
        const u32 width = ElementBytes(sub->format, n);
        if (width == 0) return kXMixErrFormat;
        void* p1 = nullptr;
        void* p2 = nullptr;
        u32 l1 = 0, l2 = 0;
        // A sub-sample holds one channel, so it gets an n-th of the range: offset 800 and length
        // 400 with two channels become 400 and 200.
        XMixResult r = sub->lock(s->lockedOffset / n, s->lockedLength / n, &p1, &p2, &l1, &l2);
        if (r != kXMixOk) return r;
        if (!p1) l1 = 0;
        if (!p2) l2 = 0;
        // Never more than the interleave block holds for this channel.
        const u32 room = s->lockedLength / n;
        if (l1 > room) l1 = room;
        if (l1 + l2 > room) l2 = room - l1;
        CopyChannel(interleaved, i, n, width, static_cast<u8*>(p1), l1, static_cast<u8*>(p2), l2, toInterleave);
        r = sub->unlock(p1, p2, l1, l2);
        if (r != kXMixOk) return r;
    }
    return kXMixOk;
}

// A count of 0 means the loops are used up. A negative count loops for ever, because the fills
// lower only positive ones.
bool Looping(const XMixStreamSound* stream) {
    return (stream->mode & kXMixModeLoopNormal) && stream->streamLoopCount != 0;
}

// The end is the last sample itself: a loop from 1000 with length 500 gives 1499. Once the loops
// are used up the loop end no longer counts, so what follows it plays out. 0xFFFFFFFF means no
// known end, and the fill then relies on the load reporting end of file.
u32 SourceEnd(const XMixStreamSound* stream, const XMixSoundObject* source) {
    if (Looping(stream)) return stream->loopStart + stream->loopLength - 1;
    if (source->codec && (source->codec->flags & kXMixCodecLengthExact) && source->length != kXMixLengthUnknown) {
        return source->length - 1;
    }
    return 0xFFFFFFFF;
}

// A sub-stream without a ring uses its parent's, looked up one level only.
XMixSampleSound* RingOf(XMixStreamSound* stream) {
    if (stream->streamSample) return stream->streamSample;
    if (stream->parent && stream->parent->isStream()) return static_cast<XMixStreamSound*>(stream->parent)->streamSample;
    return nullptr;
}

// Both are marked, since the fill loops test the flag on the stream while the read position
// belongs to the source. Without subsounds the two are the same object.
void MarkFinished(XMixStreamSound* stream, XMixSoundObject* source) {
    stream->internalFlags |= kXMixSoundStreamFinished;
    stream->position = stream->length;
    source->internalFlags |= kXMixSoundStreamFinished;
    source->position = source->length;
}
}  // namespace

// Samples.

XMixSampleSound::XMixSampleSound() {
    subsampleCount = 0;
    lockable = 1;
}

XMixResult XMixSampleSound::lockRaw(u32, u32, void**, void**, u32*, u32*) {
    return kXMixErrSubsounds;
}

XMixResult XMixSampleSound::unlockRaw(void*, void*, u32, u32) {
    return kXMixOk;
}

XMixResult XMixSampleSound::kindOperation() {
    return kXMixErrNeedsSoftware;
}

XMixResult XMixSampleSound::release(bool freeMemory) {
    if (internalFlags & kXMixSoundReleased) return kXMixErrInvalidHandle;
    // No channel plays a sample until the channel objects come, so none needs stopping.
    if (interleave) {
        // A grown block leaves older holders with its former address: each
        // holder still counts once.
        if (system && system->interleaveUsers > 0) {
            // The last user frees the shared block and clears its record, so the next lock starts
            // with a new one.
            if (--system->interleaveUsers <= 0) {
                XMixMemFree(system->interleaveBuffer, kSrc, __LINE__, 0);
                system->interleaveBuffer = nullptr;
                system->interleaveBytes = 0;
                system->interleaveUsers = 0;
            }
        } else if (!system) {
            XMixMemFree(interleave, kSrc, __LINE__, 0);
        }
        interleave = nullptr;
    }
    for (s32 i = 0; i < subsampleCount; ++i) {
        if (!subsamples[i]) continue;
        // Taken off first, so the sub-sample's release cannot reach the codec through this
        // pointer.
        subsamples[i]->codec = nullptr;
        subsamples[i]->release(true);
        subsamples[i] = nullptr;
    }
    subsampleCount = 0;
    if (holdsSharedBlock && system) XMixSharedBlockRelease(system, kSrc, __LINE__);
    holdsSharedBlock = 0;
    // Comes last, since nothing of the object may be touched once its memory can be gone.
    return baseRelease(freeMemory);
}

// A sample without sub-samples goes straight to lockRaw. Otherwise a successful return keeps
// sampleLock held until unlock, so the two must be paired; the failure paths leave it themselves.
XMixResult XMixSampleSound::lock(u32 offset, u32 bytes, void** ptr1, void** ptr2, u32* len1, u32* len2) {
    if (!ptr1 || !len1) return kXMixErrInvalidParam;
    if (subsampleCount <= 0) return lockRaw(offset, bytes, ptr1, ptr2, len1, len2);
    if (mode & kXMixModeCompressedSample) return kXMixErrFormat;
    XMixCrit* sampleLock = system ? system->sampleLock : nullptr;
    if (sampleLock) XMixCritEnter(sampleLock);
    void* block = InterleaveBuffer(this, bytes);
    if (!block) {
        if (sampleLock) XMixCritLeave(sampleLock);
        return kXMixErrMemory;
    }
    // unlock takes the range from these two fields, not from its own arguments.
    lockedOffset = offset;
    lockedLength = bytes;
    // The shared block may still hold another sample's data, and channels that CopySubSamples
    // skips would show it.
    std::memset(block, 0, bytes);
    XMixResult r = CopySubSamples(this, true);
    if (r != kXMixOk) {
        if (sampleLock) XMixCritLeave(sampleLock);
        return r;
    }
    *ptr1 = block;
    *len1 = bytes;
    if (ptr2) *ptr2 = nullptr;
    if (len2) *len2 = 0;
    return kXMixOk;
}

// With sub-samples the whole locked range is written back, whatever length is passed. sampleLock
// is left even when that copy fails.
XMixResult XMixSampleSound::unlock(void* ptr1, void* ptr2, u32 len1, u32 len2) {
    if (!ptr1 || !len1) return kXMixErrInvalidParam;
    if (subsampleCount <= 0) return unlockRaw(ptr1, ptr2, len1, len2);
    XMixResult r = CopySubSamples(this, false);
    if (system && system->sampleLock) XMixCritLeave(system->sampleLock);
    return r;
}

// The qualified call runs the base version; a plain one would come back to the same method. If the
// base refuses, the sub-samples are left alone, so they do not drift from their parent. Errors
// from the sub-samples themselves are dropped.
#define XMIX_SAMPLE_FORWARD(call)                                         \
    XMixResult r = XMixSoundObject::call;                                \
    if (r != kXMixOk) return r;                                          \
    for (s32 i = 0; i < subsampleCount; ++i) {                           \
        if (subsamples[i]) subsamples[i]->call;                          \
    }                                                                    \
    return kXMixOk

XMixResult XMixSampleSound::setDefaults(float frequency, float volume, float pan, s32 priority) {
    XMIX_SAMPLE_FORWARD(setDefaults(frequency, volume, pan, priority));
}
XMixResult XMixSampleSound::setVariations(float frequency, float volume, float pan) {
    XMIX_SAMPLE_FORWARD(setVariations(frequency, volume, pan));
}
XMixResult XMixSampleSound::set3DMinMaxDistance(float minimum, float maximum) {
    XMIX_SAMPLE_FORWARD(set3DMinMaxDistance(minimum, maximum));
}
XMixResult XMixSampleSound::set3DConeSettings(float insideAngle, float outsideAngle, float outsideVolume) {
    XMIX_SAMPLE_FORWARD(set3DConeSettings(insideAngle, outsideAngle, outsideVolume));
}
XMixResult XMixSampleSound::setMode(u32 bits) {
    XMIX_SAMPLE_FORWARD(setMode(bits));
}
XMixResult XMixSampleSound::setLoopCount(s32 count) {
    XMIX_SAMPLE_FORWARD(setLoopCount(count));
}
XMixResult XMixSampleSound::setLoopPoints(u32 start, u32 startUnit, u32 end, u32 endUnit) {
    XMIX_SAMPLE_FORWARD(setLoopPoints(start, startUnit, end, endUnit));
}

#undef XMIX_SAMPLE_FORWARD

// Streams.

XMixStreamSound::XMixStreamSound() {
    // A link to itself is an empty list, so no null tests are needed to join or leave one.
    streamLink.next = streamLink.previous = &streamLink;
    streamLink.owner = nullptr;
}

bool XMixStreamSound::isStream() {
    return true;
}

XMixResult XMixStreamSound::setLoopCount(s32 count) {
    if (openState != kXMixOpenReady) return kXMixErrNotReady;
    // The fills count this one down, while loopCount keeps the number asked for.
    streamLoopCount = count;
    loopCount = count;
    return kXMixOk;
}

namespace {
// Fills from the subsounds a sentence names, entry by entry. p, remaining and total are the
// caller's own variables, so XMixStreamFill carries on exactly where this stops.
XMixResult FillSentence(XMixStreamSound* stream, XMixSampleSound* ring, u32& p, u32& remaining, u32& total) {
    s32 skipped = 0;
    while (remaining > 0 && !(stream->internalFlags & kXMixSoundStreamFinished)) {
        const XMixSentenceEntry& entry = stream->sentence[stream->currentSentenceEntry];
        XMixSoundObject* sub = stream->subsounds[entry.subsound];
        // Starting from end of file makes an entry without a stream count as used up, so it is
        // passed over.
        XMixResult r = kXMixErrFileEof;
        u32 got = 0;
        if (sub && sub->isStream()) {
            // With stopAtEnd set, the subsound reports its end instead of looping or being marked
            // finished, and the sentence decides what follows.
            r = XMixStreamFill(static_cast<XMixStreamSound*>(sub), p, remaining, &got, true);
            if (r != kXMixOk && r != kXMixErrFileEof) return r;
            got = std::min(got, remaining);
            p = (p + got) % ring->length;
            remaining -= got;
            total += got;
            if (got) skipped = 0;
        }
        if (r != kXMixErrFileEof) continue;
        // The entry is used up: on to the next one with something in it.
        if (++skipped > stream->sentenceCount + 1) break;
        s32 next = stream->currentSentenceEntry + 1;
        if (next >= stream->sentenceCount) {
            if (!Looping(stream)) {
                MarkFinished(stream, stream);
                break;
            }
            next = 0;
            if (stream->streamLoopCount > 0) --stream->streamLoopCount;
        }
        stream->currentSentenceEntry = next;
        XMixSoundObject* nextSub = stream->subsounds[stream->sentence[next].subsound];
        stream->currentSubsound = stream->sentence[next].subsound;
        if (nextSub) {
            if (stream->subsoundBlock) {
                XMixResult s = XMixSoundSelectSubSound(nextSub, stream->currentSubsound, true);
                if (s != kXMixOk) return s;
            }
            // A flag left from an earlier turn would make the subsound's fill stop before reading
            // anything. The ring's codec has to follow to the new subsound too, rewound to its
            // start.
            nextSub->internalFlags &= ~kXMixSoundStreamFinished;
            ring->codec = nextSub->codec;
            if (nextSub->codec) {
                XMixResult s = XMixSoundSeekCodec(nextSub, stream->currentSubsound, 0);
                if (s != kXMixOk && s != kXMixErrFileEof) return s;
            }
            nextSub->position = 0;
        }
    }
    return kXMixOk;
}
}  // namespace

// Fills the ring from ringPosition, wrapping at its end. *read stays 0 until the last step, so an
// early error return reports nothing read, even if some data was loaded.
XMixResult XMixStreamFill(XMixStreamSound* stream, u32 ringPosition, u32 samples, u32* read, bool stopAtEnd) {
    if (read) *read = 0;
    if (!stream) return kXMixErrInvalidParam;
    XMixSampleSound* ring = RingOf(stream);
    if (!ring || ring->length == 0) return kXMixErrInvalidParam;
    u32 p = ringPosition % ring->length;
    u32 remaining = samples;
    u32 total = 0;
    XMixResult result = kXMixOk;
    if (stream->sentence && stream->subsounds && stream->sentenceCount > 0) {
        result = FillSentence(stream, ring, p, remaining, total);
    } else {
        // A loop that yields nothing (an empty source, a loop start past the
        // end) would turn for ever: a second empty turn ends the fill.
        u32 totalAtWrap = 0xFFFFFFFF;
        while (remaining > 0 && !(stream->internalFlags & kXMixSoundStreamFinished)) {
            XMixSoundObject* source = stream;
            // With subsounds, the current one supplies the data and keeps the read position, while
            // the loop settings stay with the stream.
            if (stream->subsounds) {
                if (stream->currentSubsound < 0 || stream->currentSubsound >= stream->subsoundCount) break;
                source = stream->subsounds[stream->currentSubsound];
                if (!source) break;
            }
            const u32 end = SourceEnd(stream, source);
            u32 want = std::min(remaining, ring->length - p);
            // With a ring of 4096, p 4000, 500 remaining, end 1499 and position 1450, the ring
            // allows 96 but the source only 50. If that loops, the next turn reads the 46 left
            // before the ring wraps. The sum is 64-bit so that adding 1 cannot overflow.
            if (end != 0xFFFFFFFF) want = source->position > end ? 0 : u32(std::min<u64>(want, u64(end) - source->position + 1));
            XMixResult r = kXMixOk;
            u32 got = 0;
            if (want > 0) {
                u32 bytes = 0;
                r = XMixSoundLoadData(ring, p, want, &bytes);
                if (r != kXMixOk && r != kXMixErrFileEof) return r;
                XMixGetSamplesFromBytes(bytes, &got, ring->channels, ring->format);
                got = std::min(got, want);
                // Nothing came and no end was reported: going on would repeat the same request, so
                // the fill stops.
                if (got == 0 && r != kXMixErrFileEof) break;
                p += got;
                if (p >= ring->length) p = 0;
                total += got;
                remaining -= got;
                // This is where the latest piece began, not where it ended. XMixStreamSeek uses it
                // for sources that cannot seek.
                stream->lastDecodePosition = source->position;
                source->position += got;
            }
            // The second test catches an end the load does not report, such as a loop that stops
            // before the data does.
            const bool atEnd = r == kXMixErrFileEof || (end != 0xFFFFFFFF && source->position > end);
            if (!atEnd) continue;
            if (stopAtEnd) {
                result = kXMixErrFileEof;
                break;
            }
            if (!Looping(stream)) {
                MarkFinished(stream, source);
                break;
            }
            // The starting value of 0xFFFFFFFF lets the first wrap through even when nothing has
            // been read yet.
            if (total == totalAtWrap) break;
            totalAtWrap = total;
            source->position = stream->loopStart;
            if (stream->length != kXMixLengthUnknown) {
                XMixResult s = XMixSoundSeekCodec(source, stream->currentSubsound, stream->loopStart);
                if (s != kXMixOk) return s;
                source->position = stream->loopStart;
            }
            // A count of 1 goes back once, so the loop plays twice.
            if (stream->streamLoopCount > 0) --stream->streamLoopCount;
        }
    }
    // A sentence's entry leaves its rest to the sentence, which goes on from
    // the next entry and clears once what stays unfilled: cleared on every
    // entry's fill, a source that gives a little at a time would clear the
    // ring over and over.
    if (remaining > 0 && !stopAtEnd) {
        // What could not be filled plays as silence, not as older data.
        const u32 first = std::min(remaining, ring->length - p);
        XMixResult r = XMixSoundClearRange(ring, p, first);
        if (r == kXMixOk && remaining > first) r = XMixSoundClearRange(ring, 0, remaining - first);
        if (r != kXMixOk) return r;
    }
    if (read) *read = total;
    return result;
}

XMixResult XMixStreamFlush(XMixStreamSound* stream) {
    // A sub-stream fills its parent's ring.
    XMixSampleSound* ring = stream ? RingOf(stream) : nullptr;
    if (!ring) return kXMixErrInvalidParam;
    // Refills the whole ring from its start, reading on from the source's present position, so a
    // seek to another place has to come first.
    XMixResult r = XMixStreamFill(stream, 0, ring->length, nullptr, false);
    if (r != kXMixOk && r != kXMixErrFileEof) return r;
    stream->internalFlags &= ~kXMixSoundReread;
    return kXMixOk;
}

// Moves the codec, then the counters. It loads nothing into the ring, so a fill has to follow
// before the new place is heard.
XMixResult XMixStreamSeek(XMixStreamSound* stream, u32 position, u32 unit) {
    if (!stream) return kXMixErrInvalidParam;
    if (unit == kXMixTimeUnitPcm) {
        // Both limits are the last allowed position, worked out in 64 bits so that a loop end
        // cannot wrap. A length of 0 is tested separately, because 0 - 1 would become a huge
        // limit.
        const u64 end = (stream->mode & kXMixModeLoopOff) ? u64(stream->length) - 1
                                                          : u64(stream->loopStart) + stream->loopLength - 1;
        if (stream->length == 0 || position > end) return kXMixErrInvalidParam;
    }
    const bool seekable = !stream->codec || !stream->codec->file || (stream->codec->file->flags & kXMixFileSeekable);
    stream->internalFlags &= ~kXMixSoundStreamFinished;
    if (!seekable) {
        // A source that cannot seek accepts only position 0, and only while no piece starting
        // later has been read.
        return stream->lastDecodePosition == 0 && position == 0 ? kXMixOk : kXMixErrFileCouldNotSeek;
    }
    if (stream->subsounds && stream->subsoundCount > 0) {
        if (stream->sentence && unit == kXMixTimeUnitPcm) {
            u32 sum = 0;
            s32 e = 0;
            // With entries of 100, 200 and 300 samples, position 250 passes the first, leaving sum
            // at 100, and lands 150 samples into the second. Stopping before the last entry lets
            // that one take whatever is left.
            for (; e < stream->sentenceCount - 1; ++e) {
                if (position < sum + stream->sentence[e].length) break;
                sum += stream->sentence[e].length;
            }
            stream->currentSentenceEntry = e;
            stream->currentSubsound = stream->sentence[e].subsound;
            XMixSoundObject* sub = stream->subsounds[stream->currentSubsound];
            if (sub) {
                // The subsound has to become the one being decoded: in a shared block it is
                // selected, otherwise the ring is given its codec.
                if (stream->subsoundBlock) {
                    XMixResult r = XMixSoundSelectSubSound(sub, stream->currentSubsound, true);
                    if (r != kXMixOk) return r;
                } else if (stream->streamSample) {
                    stream->streamSample->codec = sub->codec;
                }
                sub->internalFlags &= ~kXMixSoundStreamFinished;
                if (sub->codec) {
                    XMixResult r = XMixSoundSeekCodec(sub, stream->currentSubsound, position - sum);
                    if (r != kXMixOk) return r;
                }
                sub->position = position - sum;
            }
        } else if (unit == kXMixTimeUnitPcm) {
            XMixSoundObject* sub = stream->subsounds[stream->currentSubsound];
            if (sub && sub->codec) {
                XMixResult r = XMixSoundSeekCodec(sub, stream->currentSubsound, position);
                if (r != kXMixOk) return r;
                sub->position = position;
            }
        }
    } else if (stream->codec) {
        XMixCodecReset(stream->codec);
        // The subsound index matters only where the stream or its parent has subsounds; otherwise
        // the codec is asked for 0.
        const s32 sub = (stream->subsoundCount > 0 || (stream->parent && stream->parent->subsoundCount > 0))
                            ? stream->currentSubsound
                            : 0;
        XMixResult r = XMixCodecSetPosition(stream->codec, sub, position, unit);
        if (r != kXMixOk) return r;
        if (stream->parent) stream->parent->currentSubsound = stream->currentSubsound;
    }
    // Told only after the steps above have succeeded, since their failures return earlier.
    if (stream->streamSample && stream->streamSample->setPositionCallback) {
        stream->streamSample->setPositionCallback(stream, stream->currentSubsound, position, unit);
    }
    // The counters are in samples, so milliseconds and bytes are converted: 1500 ms at 44100 Hz
    // gives 66150. Any other unit leaves them at 0.
    const bool counted = unit == kXMixTimeUnitMs || unit == kXMixTimeUnitPcm || unit == kXMixTimeUnitPcmBytes;
    u32 samples = 0;
    if (counted && unit != kXMixTimeUnitPcm) {
        if (unit == kXMixTimeUnitMs) {
            samples = u32(double(u64(position)) * double(stream->defaultFrequency) * 0.001);
        } else {
            XMixGetSamplesFromBytes(position, &samples, stream->channels, stream->format);
        }
    } else if (counted) {
        samples = position;
    }
    stream->position = stream->lastDecodePosition = samples;
    return kXMixOk;
}

XMixResult XMixStreamGetPosition(XMixStreamSound* stream, u32* position, u32 unit) {
    if (!stream) return kXMixErrInvalidParam;
    if (stream->openState != kXMixOpenReady) return kXMixErrNotReady;
    if (!position) return kXMixErrInvalidParam;
    // Answered from the sentence's own state ahead of the codec test, so this unit works without a
    // codec.
    if (unit == 0x10100000) {
        *position = u32(stream->currentSentenceEntry);
        return kXMixOk;
    }
    if (!stream->codec) return kXMixErrPluginMissing;
    return XMixCodecGetPosition(stream->codec, position, unit);
}
