// The sound object.

#include "sound/xmix/xmix_soundi.h"

#include "sound/xmix/xmix_async.h"

#include <algorithm>
#include <cstring>

#include "sound/xmix/xmix_codec.h"
#include "sound/xmix/xmix_file.h"
#include "sound/xmix/xmix_channel_stream.h"
#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_metadata.h"
#include "sound/xmix/xmix_os_misc.h"
#include "sound/xmix/xmix_pools.h"
#include "sound/xmix/xmix_sample.h"
#include "sound/xmix/xmix_string.h"
#include "sound/xmix/xmix_systemi.h"

namespace {
// Handed with __LINE__ to the allocation and free calls below, so each names its place in the
// source.
const char kSrc[] = "xmix_soundi";
// The upper bound for one codec read or one lock; ChunkBytes rounds it to whole blocks,
// XMixSoundClearRange uses it as it is.
constexpr u32 kReadChunk = 16384;

// The lock over the library-wide lists of sounds and of sound-group members;
// it lives while a system is initialised (null: the lists are not shared).
XMixCrit* ListLock() {
    return XMixGetGlobalState()->listLock;
}

// A node linked to itself is both an empty list head and a member that is in no list, so no link
// needs a null test.
void LinkSelf(XMixSoundLink* link) {
    link->next = link;
    link->previous = link;
    link->owner = nullptr;
}

// Removing a node that is in no list only rewrites its own pointers, and the node ends linked to
// itself, so a second removal does no harm.
void LinkRemove(XMixSoundLink* link) {
    static_cast<XMixSoundLink*>(link->previous)->next = link->next;
    static_cast<XMixSoundLink*>(link->next)->previous = link->previous;
    LinkSelf(link);
}

// Inserting just before the head of a ring puts the node last. The node's old neighbours are not
// mended here, so it must be out of its former list first.
void LinkAppend(XMixSoundLink* head, XMixSoundLink* link, void* owner) {
    link->next = head;
    link->previous = head->previous;
    static_cast<XMixSoundLink*>(head->previous)->next = link;
    head->previous = link;
    link->owner = owner;
}

// Position units of sync points and loop points to PCM samples.
XMixResult ToSamples(const XMixSoundObject* s, u32 value, u32 unit, u32* out) {
    switch (unit) {
    case kXMixTimeUnitPcm: *out = value; return kXMixOk;
    case kXMixTimeUnitPcmBytes: return XMixGetSamplesFromBytes(value, out, s->channels, s->format);
    // The product is taken in double and cut to a whole sample: 500 ms at 44100 Hz gives 22050.
    case kXMixTimeUnitMs: *out = u32(double(u64(value)) * double(s->defaultFrequency) * 0.001); return kXMixOk;
    default: return kXMixErrInvalidParam;
    }
}

// The way back from ToSamples, used by getLoopPoints. An unknown unit answers with the format
// error here, while ToSamples answers with the invalid-parameter one.
XMixResult FromSamples(const XMixSoundObject* s, u32 value, u32 unit, u32* out) {
    switch (unit) {
    case kXMixTimeUnitPcm: *out = value; return kXMixOk;
    case kXMixTimeUnitPcmBytes: return XMixGetBytesFromSamples(value, out, s->channels, s->format);
    // A frequency of zero or less gives 0 instead of a division by it; otherwise 22050 samples at
    // 44100 Hz give 500 ms, with fractions dropped.
    case kXMixTimeUnitMs:
        *out = s->defaultFrequency > 0.0f ? u32(double(value) * 1000.0 / double(s->defaultFrequency)) : 0;
        return kXMixOk;
    default: return kXMixErrFormat;
    }
}

// The chunk a read or a load moves at once: 16384 bytes in whole blocks.
u32 ChunkBytes(const XMixSoundObject* s, u32 waveAlign) {
    // A stream with a codec goes by the codec's own block size; anything else uses the alignment
    // of the wave format the caller looked up.
    u32 align = (s->mode & kXMixModeStream) && s->codec ? s->codec->streamBlockAlign : waveAlign;
    if (align == 0) return kReadChunk;
    // Integer division rounds down to whole blocks: an alignment of 36 gives 455 blocks, or 16380
    // bytes. A block larger than 16384 gives 0 blocks, and then one whole block is the chunk.
    u32 chunk = kReadChunk / align * align;
    return chunk ? chunk : align;
}

// A sub-sound often holds the same codec pointer as its parent; only the parent may release that
// one. The answer depends on the parent link, so it has to be asked before that link is cut.
bool OwnsCodec(const XMixSoundObject* s) {
    return s->codec && (!s->parent || s->parent->codec != s->codec);
}

// A sub-sound's format, channels and length. The one object of a sub-sound
// block stands for every index, so the codec describes the index asked for.
struct SubSoundShape {
    u32 format = kXMixFormatNone;
    s32 channels = 0;
    u32 length = 0;
};

SubSoundShape ShapeOf(const XMixSoundObject* parent, s32 index) {
    const XMixSoundObject* sub = parent->subsounds[index];
    // An empty slot has the default shape, so it adds a length of 0 to a sentence.
    if (!sub) return {};
    XMixCodecWaveFormat wave = {};
    // Asking the codec leaves the shared object untouched, whereas selecting the index would
    // rewrite its fields. If the codec cannot answer, the object's present fields are used.
    if (parent->subsoundBlock && sub->codec && XMixCodecGetWaveFormat(sub->codec, index, &wave) == kXMixOk) {
        return {wave.format, wave.channels, wave.lengthPcm};
    }
    return {sub->format, sub->channels, sub->length};
}
}  // namespace

// Both links start out linked to themselves because baseRelease removes them without asking
// whether the sound was ever put in a list.
XMixSoundObject::XMixSoundObject() {
    LinkSelf(&soundLink);
    LinkSelf(&groupLink);
}

XMixSoundObject::~XMixSoundObject() = default;

// Code in this file casts the object to XMixStreamSound when this is true, so only that class and
// classes derived from it may answer true.
bool XMixSoundObject::isStream() {
    return false;
}

XMixResult XMixSoundObject::setPosition(u32 pcm) {
    // Only the number is stored; the codec stays where it is. seekData is the call that moves
    // both.
    position = pcm;
    return kXMixOk;
}

XMixResult XMixSoundObject::getPosition(u32* pcm) {
    if (!pcm) return kXMixErrInvalidParam;
    *pcm = position;
    return kXMixOk;
}

XMixResult XMixSoundObject::release(bool freeMemory) {
    return baseRelease(freeMemory);
}

XMixResult XMixSoundObject::baseRelease(bool freeMemory) {
    // The flag is set before any waiting or freeing, so a second release gets the invalid-handle
    // error instead of tearing the sound down again.
    if (internalFlags & kXMixSoundReleased) return kXMixErrInvalidHandle;
    internalFlags |= kXMixSoundReleased;
    // An open or seek in progress and a readData call both use the codec and buffers freed below,
    // so the release blocks, 2 ms at a time, until the state is ready or error and no read is
    // running.
    while ((openState != kXMixOpenReady && openState != kXMixOpenError) || (internalFlags & kXMixSoundReading)) {
        XMixSleep(2);
    }
    if (codec && codec->file) XMixFileCancel(codec->file);
    // A parent of sub-sounds plays as their sentence: no channel may go on reading it.
    if (system && system->initialised) XMixSystemStopSound(system, this);
    XMixStreamSound* stream = isStream() ? static_cast<XMixStreamSound*>(this) : nullptr;
    // A stream marked as read off-thread that has not started is torn down under the sound-read
    // lock, the same lock readData holds, so no read can run in the middle of it.
    const bool holdRead = stream && (internalFlags & kXMixSoundReadOffThread) &&
                          !(internalFlags & kXMixSoundStreamStarted) && system;
    if (holdRead) XMixCritEnter(system->soundReadLock);
    while (syncHead && syncHead->next != syncTail) deleteSyncPoint(syncHead->next);
    // The loop above frees the points between the two end nodes. deleteSyncPoint refuses the end
    // nodes themselves, so they are freed here.
    XMixMemFree(syncHead, kSrc, __LINE__, 0);
    XMixMemFree(syncTail, kSrc, __LINE__, 0);
    syncHead = syncTail = nullptr;
    if (stream) XMixChannelStreamFree(stream);
    // A stream that shares its parent's codec leaves the ring and the stream list alone; the owner
    // of the codec deals with them.
    if (stream && OwnsCodec(this)) {
        if (XMixSampleSound* ring = stream->streamSample) {
            // With codec and parent cleared, the ring's own release neither frees the codec this
            // stream still needs nor calls back into a parent's slots. Its sub-samples are cut off
            // in the same way.
            ring->codec = nullptr;
            ring->parent = nullptr;
            for (s32 i = 0; i < ring->subsampleCount; ++i) {
                if (ring->subsamples[i]) ring->subsamples[i]->codec = nullptr;
            }
            ring->release(true);
            stream->streamSample = nullptr;
        }
        if (system) {
            // The list of streams is shared through the system, so the link is taken out under
            // that list's own lock.
            XMixCritHold hold(system->streamListLock);
            LinkRemove(&stream->streamLink);
        }
    }
    if (subsounds) {
        for (s32 i = 0; i < subsoundCount; ++i) {
            XMixSoundObject* sub = subsounds[i];
            if (!sub) continue;
            // The parent link is cut before the sub-sound is released, which would make OwnsCodec
            // take a shared codec for the sub-sound's own and release it too early. Clearing the
            // pointer first prevents that.
            if (sub->codec == codec) sub->codec = nullptr;
            // A shared asynchronous record likewise stays with the parent, which hands it to
            // XMixAsyncRecordFree further down.
            if (sub->asyncRecord == asyncRecord) sub->asyncRecord = nullptr;
            // In a block, several slots can point to one object. Later slots with the same pointer
            // are emptied so it is released once: with four slots on one object, slot 0 releases
            // it and slots 1 to 3 are skipped.
            if (subsoundBlock) {
                for (s32 j = i + 1; j < subsoundCount; ++j) {
                    if (subsounds[j] == sub) subsounds[j] = nullptr;
                }
            }
            sub->parent = nullptr;  // the slot is cleared here, not through setSubSound
            // An object inside a block is not an allocation of its own, so it is torn down without
            // freeing its record; the whole block is freed after the loop.
            sub->release(!subsoundBlock);
            subsounds[i] = nullptr;
        }
        XMixMemFree(subsounds, kSrc, __LINE__, 0);
        subsounds = nullptr;
    }
    XMixMemFree(subsoundBlock, kSrc, __LINE__, 0);
    subsoundBlock = nullptr;
    // This must come before the slot in the parent is emptied: setSubSound clears the parent link,
    // and OwnsCodec would then claim a codec that belongs to the parent.
    if (OwnsCodec(this)) XMixCodecRelease(codec);
    codec = nullptr;
    // Going through setSubSound also lowers the parent's count of filled slots and updates its
    // sentence, if it has one.
    if (parent) parent->setSubSound(subsoundIndex, nullptr);
    XMixMemFree(sentence, kSrc, __LINE__, 0);
    sentence = nullptr;
    XMixMemFree(name, kSrc, __LINE__, 0);
    name = nullptr;
    XMixAsyncRecordFree(this);
    {
        // The scope drops the list lock before the record is freed.
        XMixCritHold hold(ListLock());
        LinkRemove(&soundLink);
        LinkRemove(&groupLink);
    }
    // The system pointer is read from this object, so the lock has to be left before the object's
    // memory goes.
    if (holdRead) XMixCritLeave(system->soundReadLock);
    if (freeMemory) XMixSoundFree(this);
    return kXMixOk;
}

// The destructor is called by hand because the memory goes back through XMixMemFree and not
// through delete; a record passed here must come from the matching allocator.
void XMixSoundFree(XMixSoundObject* sound) {
    if (!sound) return;
    sound->~XMixSoundObject();
    XMixMemFree(sound, kSrc, __LINE__, 0);
}

XMixResult XMixSoundObject::getSystemObject(XMixSystemObject** out) {
    if (!out) return kXMixErrInvalidParam;
    *out = system;
    return kXMixOk;
}

// The base has no memory to show. Kinds with data override this pair, and LoadInto and
// XMixSoundClearRange reach the data through it.
XMixResult XMixSoundObject::lock(u32, u32, void**, void**, u32*, u32*) {
    return kXMixErrUnsupportedKind;
}

XMixResult XMixSoundObject::unlock(void*, void*, u32, u32) {
    return kXMixErrUnsupportedKind;
}

// Values out of range are pulled in, not refused: a volume of 1.5 is stored as 1.0 and a priority
// of 300 as 256. The frequency is stored as given.
XMixResult XMixSoundObject::setDefaults(float frequency, float volume, float pan, s32 priority) {
    defaultFrequency = frequency;
    defaultVolume = std::clamp(volume, 0.0f, 1.0f);
    defaultPan = std::clamp(pan, -1.0f, 1.0f);
    defaultPriority = std::clamp(priority, 0, 256);
    return kXMixOk;
}

XMixResult XMixSoundObject::getDefaults(float* frequency, float* volume, float* pan, s32* priority) {
    if (frequency) *frequency = defaultFrequency;
    if (volume) *volume = defaultVolume;
    if (pan) *pan = defaultPan;
    if (priority) *priority = defaultPriority;
    return kXMixOk;
}

// A negative value means leave this one as it is, so a caller can change one variation by passing
// -1 for the other two.
XMixResult XMixSoundObject::setVariations(float frequency, float volume, float pan) {
    if (frequency >= 0.0f) frequencyVariation = frequency;
    if (volume >= 0.0f) volumeVariation = volume;
    if (pan >= 0.0f) panVariation = pan;
    return kXMixOk;
}

XMixResult XMixSoundObject::getVariations(float* frequency, float* volume, float* pan) {
    if (frequency) *frequency = frequencyVariation;
    if (volume) *volume = volumeVariation;
    if (pan) *pan = panVariation;
    return kXMixOk;
}

XMixResult XMixSoundObject::set3DMinMaxDistance(float minimum, float maximum) {
    // Written as a negated positive test so that a NaN in either value is refused too. Equal
    // distances are accepted.
    if (!(minimum >= 0.0f && minimum <= maximum)) return kXMixErrInvalidParam;
    minDistance = minimum;
    maxDistance = maximum;
    return kXMixOk;
}

XMixResult XMixSoundObject::get3DMinMaxDistance(float* minimum, float* maximum) {
    if (minimum) *minimum = minDistance;
    if (maximum) *maximum = maxDistance;
    return kXMixOk;
}

XMixResult XMixSoundObject::set3DConeSettings(float insideAngle, float outsideAngle, float outsideVolume) {
    // Angles are limited to a full circle and the volume to 0 to 1, so 400 degrees is stored as
    // 360 without an error.
    coneInsideAngle = std::clamp(insideAngle, 0.0f, 360.0f);
    coneOutsideAngle = std::clamp(outsideAngle, 0.0f, 360.0f);
    coneOutsideVolume = std::clamp(outsideVolume, 0.0f, 1.0f);
    return kXMixOk;
}

XMixResult XMixSoundObject::get3DConeSettings(float* insideAngle, float* outsideAngle, float* outsideVolume) {
    if (insideAngle) *insideAngle = coneInsideAngle;
    if (outsideAngle) *outsideAngle = coneOutsideAngle;
    if (outsideVolume) *outsideVolume = coneOutsideVolume;
    return kXMixOk;
}

// The array is not copied: the caller must keep it alive and in order for as long as it is set.
// Passing null takes the curve away.
XMixResult XMixSoundObject::set3DCustomRolloff(XMixVector* points, s32 count) {
    if (count < 0) return kXMixErrInvalidParam;
    if (points) {
        for (s32 i = 1; i < count; ++i) {
            // Distances must rise strictly, so two points at the same x are refused; the negated
            // comparison also refuses a NaN there.
            if (!(points[i].x > points[i - 1].x) || points[i].y < 0.0f || points[i].y > 1.0f) {
                return kXMixErrInvalidParam;
            }
        }
    }
    rolloffPoints = points;
    // A null array forces the count to 0, so the count never promises points that are not there.
    rolloffPointCount = points ? count : 0;
    return kXMixOk;
}

XMixResult XMixSoundObject::get3DCustomRolloff(XMixVector** points, s32* count) {
    if (points) *points = rolloffPoints;
    if (count) *count = rolloffPointCount;
    return kXMixOk;
}

// Puts a sound in a slot, or empties the slot when the sound is null. The tests come first, so a
// refused call changes nothing; the swap itself runs under the lock of whatever may be playing the
// parent.
XMixResult XMixSoundObject::setSubSound(s32 index, XMixSoundObject* sound) {
    if (index < 0 || index >= subsoundCount || !subsounds) return kXMixErrInvalidParam;
    // A sound sits in one slot at a time and must be taken out of its old one first; even putting
    // it again into the slot it already holds is refused.
    if (sound && sound->parent) return kXMixErrSubsoundAllocated;
    // Slots of a block point into one shared allocation, which the parent frees as a whole, so no
    // single slot can be exchanged.
    if (subsoundBlock) return kXMixErrSubsoundCantMove;
    // The entries of a sentence play as one sound, so a newcomer must match the parent in kind,
    // compression, format and channels. Without a sentence these are not compared.
    if (sound && sentence) {
        // The exclusive-or leaves the compressed bit set exactly when one of the two sounds has it
        // and the other does not.
        if (sound->isStream() != isStream() ||
            ((sound->mode ^ mode) & kXMixModeCompressedSample)) {
            return kXMixErrSubsoundMode;
        }
        if (sound->format != format || sound->channels != channels) return kXMixErrFormat;
        if (!(sound->mode & kXMixModeSoftware) && !sound->isStream()) return kXMixErrNeedsSoftware;
    }
    // A stream is guarded by the stream update lock, a software sample by the mixer lock. For
    // other kinds, or without a system, the pointer stays null and there is nothing to hold.
    XMixCrit* held = nullptr;
    if (isStream() && system) {
        held = system->streamUpdateLock;
    } else if ((mode & kXMixModeSoftware) && system) {
        held = system->mixerLock;
    }
    XMixCritHold hold(held);
    XMixSoundObject* old = subsounds[index];
    const u32 oldLength = old ? old->length : 0;
    u32 newLength = 0;
    if (sound) {
        if (!sound->isStream()) {
            // The sub-samples of the new sound take over the parent's codec and, when a sound is
            // replaced, the data owner that sound had.
            for (s32 i = 0; i < sound->subsampleCount; ++i) {
                if (!sound->subsamples[i]) continue;
                sound->subsamples[i]->codec = codec;
                if (old) sound->subsamples[i]->dataOwner = old->dataOwner;
            }
        }
        sound->subsoundIndex = index;
        sound->parent = this;
        newLength = sound->length;
    }
    if (old) {
        // Once its parent link is gone, the old sound would count a codec shared with the parent
        // as its own and release it later.
        if (!isStream() && old->codec == codec) old->codec = nullptr;
        old->parent = nullptr;
        // The count is of filled slots: emptying one lowers it, filling an empty one raises it,
        // and replacing a sound or clearing an empty slot leaves it.
        if (!sound) --subsoundsSet;
    } else if (sound) {
        ++subsoundsSet;
    }
    subsounds[index] = sound;
    if (sentence) {
        length += newLength - oldLength;
        // A sub-sound may appear in a sentence more than once, so the search goes on after the
        // first match.
        for (s32 i = 0; i < sentenceCount; ++i) {
            if (sentence[i].subsound == index) sentence[i].length = newLength;
        }
        // The old loop may no longer fit the new length, so the loop becomes the whole sentence
        // again and loop points set earlier are lost.
        loopStart = 0;
        loopLength = length;
    }
    if (isStream()) internalFlags |= kXMixSoundReread;
    return kXMixOk;
}

XMixResult XMixSoundObject::getSubSound(s32 index, XMixSoundObject** out) {
    if (!out) return kXMixErrInvalidParam;
    *out = nullptr;
    if (index < 0 || index >= subsoundCount || !subsounds) return kXMixErrInvalidParam;
    XMixSoundObject* sub = subsounds[index];
    // One object serves every index here, so it is rewritten to describe the index asked for. A
    // pointer got earlier for another index is the same object and now describes this one.
    if (subsoundBlock && sub) {
        XMixResult r = XMixSoundSelectSubSound(sub, index, false);
        if (r != kXMixOk) return r;
    }
    if (sub && (mode & kXMixModeNonBlocking) && sub->isStream()) {
        // An earlier request has not finished its seek. The caller gets no pointer and has to ask
        // again.
        if (sub->openState == kXMixOpenSeeking) return kXMixErrNotReady;
        // The seek to the sub-sound's start is the non-blocking thread's; a
        // stream on that entry and not yet moved from its start has nothing to
        // wait for.
        bool entry = currentSubsound == index;
        // With a sentence, the place is known as an entry and not as a sub-sound: in the sentence
        // 2, 0 the entry 1 stands for sub-sound 0. An entry outside the table counts as a
        // different place.
        if (sentence && isStream()) {
            const s32 e = static_cast<const XMixStreamSound*>(this)->currentSentenceEntry;
            entry = e >= 0 && e < sentenceCount && sentence[e].subsound == index;
        }
        if (!entry || position != 0) {
            // The record for the background work is made on the first request and kept for later
            // ones.
            XMixResult r = sub->asyncRecord ? kXMixOk : XMixAsyncRecordCreate(sub);
            if (r != kXMixOk) return r;
            sub->currentSubsound = index;
            // The parent is marked as seeking before the request is queued. The call then returns
            // the pointer with success while the seek may still be pending, so callers watch
            // getOpenState.
            openState = kXMixOpenSeeking;
            if ((r = XMixAsyncQueue(sub, kXMixOpenSeeking)) != kXMixOk) {
                // Both objects go back to ready when nothing was queued; left in the seeking
                // state, baseRelease would wait for them without end.
                openState = kXMixOpenReady;
                sub->openState = kXMixOpenReady;
                return r;
            }
        }
    }
    *out = sub;
    return kXMixOk;
}

// Makes the parent play a list of its sub-sounds one after another. A null list means all of them
// in index order, and the count is then not used; a list with no entries is refused.
XMixResult XMixSoundObject::setSubSoundSentence(const s32* list, s32 count) {
    if (subsoundCount <= 0 || !subsounds || (list && count == 0) || count < 0) return kXMixErrInvalidParam;
    if (!(mode & kXMixModeSoftware) && !isStream()) return kXMixErrNeedsSoftware;
    XMixCritHold hold(system ? system->streamUpdateLock : nullptr);
    const s32 entries = list ? count : subsoundCount;
    if (list) {
        // A parent that is not a stream takes its format from the first filled entry, so the old
        // one is cleared. A stream keeps the format it has, and the entries must match it.
        if (!isStream()) {
            format = kXMixFormatNone;
            channels = 0;
        }
        for (s32 i = 0; i < count; ++i) {
            if (list[i] < 0 || list[i] >= subsoundCount) return kXMixErrInvalidParam;
            XMixSoundObject* sub = subsounds[list[i]];
            // An empty slot may be named; it counts with length 0 until setSubSound fills it and
            // corrects the entry.
            if (!sub) continue;
            if (sub->isStream() != isStream() || ((sub->mode ^ mode) & kXMixModeCompressedSample)) {
                return kXMixErrSubsoundMode;
            }
            // Taken through ShapeOf because in a block the object itself describes just one index
            // at a time.
            const SubSoundShape shape = ShapeOf(this, list[i]);
            if (format == kXMixFormatNone && channels == 0) {
                format = shape.format;
                channels = shape.channels;
            }
            if (shape.format != format || shape.channels != channels) return kXMixErrFormat;
            if (!(sub->mode & kXMixModeSoftware) && !sub->isStream()) return kXMixErrNeedsSoftware;
        }
    }
    // The old sentence goes only after the whole list has passed its tests. If the allocation
    // below fails, the sound is left without a sentence and with an entry count of 0.
    XMixMemFree(sentence, kSrc, __LINE__, 0);
    sentence = nullptr;
    sentenceCount = 0;
    auto* made = static_cast<XMixSentenceEntry*>(
        XMixMemCalloc(u32(entries) * u32(sizeof(XMixSentenceEntry)), kSrc, __LINE__, 0));
    if (!made) return kXMixErrMemory;
    // Summed in 64 bits, since two entries of 3,000,000,000 samples would wrap in 32. The length
    // is then held at 0xFFFFFFFE at most.
    u64 total = 0;
    for (s32 i = 0; i < entries; ++i) {
        made[i].subsound = list ? list[i] : i;
        made[i].length = ShapeOf(this, made[i].subsound).length;
        total += made[i].length;
    }
    // The table is published only when all its entries are filled in.
    sentence = made;
    sentenceCount = entries;
    length = u32(std::min<u64>(total, 0xFFFFFFFE));
    loopStart = 0;
    loopLength = length;
    if (isStream()) {
        // Entry 0 exists, because empty sentences were refused above. The ring starts out with the
        // codec of the sub-sound that plays first; an empty first slot leaves its codec as it was.
        XMixSoundObject* first = subsounds[sentence[0].subsound];
        auto* stream = static_cast<XMixStreamSound*>(this);
        if (first && stream->streamSample) stream->streamSample->codec = first->codec;
        internalFlags |= kXMixSoundReread;
    }
    return kXMixOk;
}

XMixResult XMixSoundObject::getName(char* buffer, s32 bufferLength) {
    if (!buffer || bufferLength <= 0) return kXMixErrInvalidParam;
    // A sound without a name answers with the text (null) and not with an error.
    const char* text = name ? name : "(null)";
    // The copy is held to the smaller of the caller's buffer and the longest name, and its last
    // byte is set to zero: a buffer of 8 holds at most 7 characters.
    const u32 n = std::min<u32>(u32(bufferLength), kXMixSoundNameLength);
    XMixStrCopyN(buffer, text, n);
    buffer[n - 1] = 0;
    return kXMixOk;
}

XMixResult XMixSoundObject::getLength(u32* out, u32 unit) {
    if (!out) return kXMixErrInvalidParam;
    switch (unit) {
    case kXMixTimeUnitSentence: *out = u32(sentenceCount); return kXMixOk;
    case kXMixTimeUnitPcm: *out = length; return kXMixOk;
    // The product is formed in 64 bits, as 10,000,000 samples times 1000 no longer fit in 32. At
    // 44100 Hz, 88200 samples give 2000 ms.
    case kXMixTimeUnitMs:
        *out = defaultFrequency == 0.0f || length == kXMixLengthUnknown
                   ? kXMixLengthUnknown
                   : u32(u64(length) * 1000u / u64(defaultFrequency));
        return kXMixOk;
    case kXMixTimeUnitPcmBytes:
        if (length == kXMixLengthUnknown) {
            *out = kXMixLengthUnknown;
            return kXMixOk;
        }
        // The size of a compressed sample is given as if decoded to 2 bytes a value: 1000 samples
        // in 2 channels give 4000, whatever the stored data takes.
        if (mode & kXMixModeCompressedSample) {
            *out = length * u32(channels) * 2;
            return kXMixOk;
        }
        return XMixGetBytesFromSamples(length, out, channels, format);
    default:
        // Any other unit is left to the codec, so a sound without one cannot answer.
        if (!codec) return kXMixErrInvalidParam;
        return XMixCodecGetLength(codec, out, unit);
    }
}

XMixResult XMixSoundObject::getFormat(u32* typeOut, u32* formatOut, s32* channelsOut, u32* bitsOut) {
    if (typeOut) *typeOut = type;
    if (formatOut) *formatOut = format;
    if (channelsOut) *channelsOut = channels;
    // Only the bit count can fail, and it comes last, so the other outputs are already filled when
    // an error is returned.
    if (bitsOut) return XMixGetBitsFromFormat(format, bitsOut);
    return kXMixOk;
}

XMixResult XMixSoundObject::getNumSubSounds(s32* out) {
    if (!out) return kXMixErrInvalidParam;
    *out = subsoundCount;
    return kXMixOk;
}

XMixResult XMixSoundObject::getNumTags(s32* count, s32* updated) {
    if (!count && !updated) return kXMixErrInvalidParam;
    // Both counts are cleared first, so a sound without a codec or tags answers 0 with success,
    // where getTag reports that the tag was not found.
    if (count) *count = 0;
    if (updated) *updated = 0;
    if (!codec || !codec->tags) return kXMixOk;
    return XMixTagListGetCount(codec->tags, count, updated);
}

XMixResult XMixSoundObject::getTag(const char* tagName, s32 index, XMixTagOut* tag) {
    if (!tag) return kXMixErrInvalidParam;
    if (!codec || !codec->tags) return kXMixErrTagNotFound;
    return XMixTagListGet(codec->tags, tagName, index, tag);
}

// The state reported is partly worked out on the spot: a ready sound shows as buffering during a
// read, and otherwise as streaming while its stream has started and not finished. The stored state
// is not changed.
XMixResult XMixSoundObject::getOpenState(u32* state, u32* percentBuffered, bool* starving) {
    u32 s = openState;
    if (s == kXMixOpenReady && (internalFlags & kXMixSoundReading)) s = kXMixOpenBuffering;
    if (s == kXMixOpenReady && isStream() && codec && system && !(system->initFlags & 1) &&
        (internalFlags & kXMixSoundStreamStarted) && !(internalFlags & kXMixSoundStreamFinished)) {
        s = kXMixOpenStreaming;
    }
    if (state) *state = s;
    XMixFile* file = codec ? codec->file : nullptr;
    // The percentage is the file's own while the reported state is ready or buffering; in any
    // other state, streaming included, it is 0.
    if (percentBuffered) {
        *percentBuffered = file && (s == kXMixOpenReady || s == kXMixOpenBuffering) ? u32(file->percentBuffered) : 0;
    }
    if (starving) *starving = file && (file->flags & kXMixFileStarving);
    // After a failed open the outputs are still filled, and the return value carries the error of
    // that open.
    return openState == kXMixOpenError ? asyncResult : kXMixOk;
}

// Reads up to the given number of bytes in chunks, decoded or raw, and moves the position along. A
// short read returns the end-of-file result together with the count, so callers must look at both.
XMixResult XMixSoundObject::readData(void* buffer, u32 bytes, u32* read) {
    if (read) *read = 0;
    if (!codec) return kXMixErrPluginMissing;
    if (!buffer) return kXMixErrInvalidParam;
    u32 bits = 0;
    XMixResult r = XMixGetBitsFromFormat(format, &bits);
    if (r != kXMixOk) return r;
    if (!codec->file) return kXMixErrUnsupported;
    // The system's thread is known from its initialisation; until then every
    // read holds the sound-read lock (made by that initialisation too).
    XMixCritHold hold(system ? system->soundReadLock : nullptr);
    // Both release paths wait for this flag to clear and getOpenState shows it as buffering, so
    // every way out of the function below has to clear it.
    internalFlags |= kXMixSoundReading;
    XMixCodecWaveFormat wave = {};
    r = XMixCodecGetWaveFormat(codec, codec->currentSubsound, &wave);
    if (r != kXMixOk) {
        internalFlags &= ~kXMixSoundReading;
        return r;
    }
    // The divisor is above 1 only for a mono sound over a wave with more channels. Progress is
    // then counted for one channel: with 2 channels a chunk of 16384 becomes reads of 8192, and
    // each counts as half its bytes.
    const u32 divisor = channels == 1 && wave.channels > 1 ? u32(wave.channels) : 1;
    // The lower bound of 1 keeps a small chunk from being divided down to requests of zero bytes.
    const u32 step = std::max<u32>(ChunkBytes(this, wave.blockAlign) / divisor, 1);
    u8* out = static_cast<u8*>(buffer);
    u32 total = 0;
    XMixResult last = kXMixOk;
    while (total < bytes) {
        const u32 want = std::min(step, bytes - total);
        u32 got = 0;
        // A compressed sample keeps its data as stored, so the bytes come straight from the file
        // and are not decoded.
        if (mode & kXMixModeCompressedSample) {
            last = XMixFileRead(codec->file, out + total, 1, want, &got);
        } else {
            last = XMixCodecRead(codec, out + total, want, &got);
        }
        // The count is held to what was asked for, so the total cannot pass the size of the
        // buffer.
        got = std::min(got, want);
        // A real error ends the read at once, with the bytes of earlier rounds reported. The end
        // of the file is no error here: its last bytes are still counted below.
        if (last != kXMixOk && last != kXMixErrFileEof) {
            internalFlags &= ~kXMixSoundReading;
            if (read) *read = total;
            return last;
        }
        // The callback sees the new bytes before the position moves past them.
        if (readCallback && got) readCallback(readUser, out + total, got);
        const u32 k = got / divisor;
        total += k;
        u32 samples = 0;
        XMixGetSamplesFromBytes(k, &samples, channels, format);
        // The position stops at the length, if that is known, even when the codec delivers more.
        position = length == kXMixLengthUnknown ? position + samples : std::min(position + samples, length);
        // A read that yields nothing without an error is treated as the end of the file; otherwise
        // the loop would go round without progress.
        if (last == kXMixErrFileEof || got == 0) {
            last = kXMixErrFileEof;
            break;
        }
    }
    if (read) *read = total;
    internalFlags &= ~kXMixSoundReading;
    return last;
}

XMixResult XMixSoundObject::seekData(u32 pcm) {
    if (!codec) return kXMixErrPluginMissing;
    // The reset comes before the seek, and only the result of the seek is returned.
    XMixCodecReset(codec);
    return XMixSoundSeekCodec(this, currentSubsound, pcm);
}

XMixResult XMixSoundObject::setSoundGroup(XMixSoundGroupObject* group) {
    // No group means the system's master group. Only a sound without a system can end up in no
    // group at all.
    if (!group && system) group = system->masterSoundGroup;
    soundGroup = group;
    if (isStream()) {
        // The ring is the object that plays, so it has to carry the same group as its stream.
        if (XMixSampleSound* ring = static_cast<XMixStreamSound*>(this)->streamSample) ring->soundGroup = group;
    }
    XMixCritHold hold(ListLock());
    // The link is taken out of the old group first, because LinkAppend does not mend a list the
    // link is still in.
    LinkRemove(&groupLink);
    if (group) {
        // The group's fields from soundsNext on serve as the head of its member list, so they must
        // keep the layout of XMixSoundLink.
        LinkAppend(reinterpret_cast<XMixSoundLink*>(&group->soundsNext), &groupLink, this);
        // The group moves to the front of its system's list.
        if (system && group->next != group) {
            // A group linked to itself is in no list and was skipped. Any other is cut out first
            // and then put right after the head, in that order, so that its old neighbours are
            // joined.
            group->previous->next = group->next;
            group->next->previous = group->previous;
            XMixSoundGroupObject* head = &system->activeSoundGroups;
            group->next = head->next;
            group->previous = head;
            head->next->previous = group;
            head->next = group;
        }
    }
    return kXMixOk;
}

XMixResult XMixSoundObject::getSoundGroup(XMixSoundGroupObject** out) {
    if (!out) return kXMixErrInvalidParam;
    *out = soundGroup;
    return kXMixOk;
}

XMixResult XMixSoundObject::getNumSyncPoints(s32* out) {
    if (!out) return kXMixErrInvalidParam;
    // Sub-sounds of a block share one list of points, so only those of the sub-sound now selected
    // are counted; otherwise the stored count is the answer.
    if (!subsoundBlock || !syncHead) {
        *out = syncPointCount;
        return kXMixOk;
    }
    s32 n = 0;
    for (XMixSyncPoint* p = syncHead->next; p != syncTail; p = p->next) {
        if (p->subsound == currentSubsound) ++n;
    }
    *out = n;
    return kXMixOk;
}

XMixResult XMixSoundObject::getSyncPoint(s32 index, XMixSyncPoint** out) {
    if (!out) return kXMixErrInvalidParam;
    s32 count = 0;
    getNumSyncPoints(&count);
    if (index < 0 || index >= count || !syncHead) return kXMixErrInvalidParam;
    s32 seen = 0;
    for (XMixSyncPoint* p = syncHead->next; p != syncTail; p = p->next) {
        // The index counts only the points getNumSyncPoints counts. If the list holds points of
        // sub-sounds 0, 1, 1 and sub-sound 1 is selected, index 1 is the third point.
        if (subsoundBlock && p->subsound != currentSubsound) continue;
        if (seen++ == index) {
            *out = p;
            return kXMixOk;
        }
    }
    return kXMixErrInvalidParam;
}

XMixResult XMixSoundObject::getSyncPointInfo(XMixSyncPoint* point, char* buffer, s32 nameLength, u32* offset,
                                             u32 unit) {
    if (!point || (!buffer && !offset)) return kXMixErrInvalidParam;
    if (buffer && nameLength > 0) {
        // A point without a name gives an empty text, so the buffer is filled either way. The
        // caller has to supply at least one of the two outputs.
        const char* text = point->name ? point->name : "";
        XMixStrCopyN(buffer, text, u32(nameLength));
        buffer[nameLength - 1] = 0;
    }
    if (offset) {
        switch (unit) {
        case kXMixTimeUnitPcm: *offset = point->offset; break;
        case kXMixTimeUnitPcmBytes: XMixGetBytesFromSamples(point->offset, offset, channels, format); break;
        case kXMixTimeUnitMs:
            *offset = defaultFrequency != 0.0f ? u32(double(point->offset) * 1000.0 / double(defaultFrequency)) : 0;
            break;
        // An unknown unit leaves the offset as the caller had it and is still answered with
        // success.
        default: break;
        }
    }
    return kXMixOk;
}

XMixResult XMixSoundObject::addSyncPoint(u32 offset, u32 unit, const char* pointName, XMixSyncPoint** out,
                                         s32 subsound, bool reindex) {
    // The first point brings two end nodes into being, so inserting and deleting need no special
    // case at either end. The tail's sort key is the largest value, which keeps it behind every
    // point.
    if (!syncHead) {
        syncHead = static_cast<XMixSyncPoint*>(XMixMemCalloc(sizeof(XMixSyncPoint), kSrc, __LINE__, 0));
        syncTail = static_cast<XMixSyncPoint*>(XMixMemCalloc(sizeof(XMixSyncPoint), kSrc, __LINE__, 0));
        // If just one of the two could be allocated, it is freed again, so the list has both end
        // nodes or neither.
        if (!syncHead || !syncTail) {
            XMixMemFree(syncHead, kSrc, __LINE__, 0);
            XMixMemFree(syncTail, kSrc, __LINE__, 0);
            syncHead = syncTail = nullptr;
            return kXMixErrMemory;
        }
        syncHead->offset = 0;
        syncTail->offset = 0xFFFFFFFF;
        syncTail->sortKey = 0xFFFFFFFF;
        syncHead->next = syncTail;
        syncHead->previous = syncTail;
        syncTail->previous = syncHead;
        syncTail->next = syncHead;
    }
    u32 samples = 0;
    if (unit != kXMixTimeUnitPcm && unit != kXMixTimeUnitPcmBytes && unit != kXMixTimeUnitMs) {
        return kXMixErrInvalidParam;
    }
    XMixResult r = ToSamples(this, offset, unit, &samples);
    if (r != kXMixOk) return r;
    // A name gets its room directly behind the point in the same allocation, so freeing the point
    // frees the name as well.
    const u32 bytes = u32(sizeof(XMixSyncPoint)) + (pointName ? kXMixSoundNameLength : 0);
    auto* point = static_cast<XMixSyncPoint*>(XMixMemCalloc(bytes, kSrc, __LINE__, 0));
    if (!point) return kXMixErrMemory;
    if (out) *out = point;
    if (pointName) {
        point->name = reinterpret_cast<char*>(point + 1);
        // One byte less than the room is copied into cleared memory, which leaves a zero at the
        // end of a name of full length.
        XMixStrCopyN(point->name, pointName, kXMixSoundNameLength - 1);
    }
    point->offset = samples;
    // The list stays sorted by sample. The search passes points with an equal key, so points at
    // the same place keep the order in which they were added: a second one at 200 goes after the
    // first.
    XMixSyncPoint* after = syncHead->next;
    while (after != syncTail && after->sortKey <= samples) after = after->next;
    point->next = after;
    point->previous = after->previous;
    after->previous->next = point;
    after->previous = point;
    point->owner = this;
    point->sortKey = samples;
    point->subsound = subsound;
    ++syncPointCount;
    // A caller adding many points can pass false and renumber once at the end, since each
    // renumbering walks the whole list.
    if (reindex) XMixSoundReindexSyncPoints(this);
    return kXMixOk;
}

XMixResult XMixSoundObject::deleteSyncPoint(XMixSyncPoint* point) {
    // The end nodes must stay for the list to work, and a point of another sound would upset that
    // sound's list and this sound's count.
    if (!point || point == syncHead || point == syncTail || point->owner != this) return kXMixErrInvalidParam;
    point->previous->next = point->next;
    point->next->previous = point->previous;
    point->sortKey = 0xFFFFFFFF;
    XMixMemFree(point, kSrc, __LINE__, 0);
    // The points left over keep their index numbers; XMixSoundReindexSyncPoints closes the gap.
    --syncPointCount;
    return kXMixOk;
}

XMixResult XMixSoundReindexSyncPoints(XMixSoundObject* sound) {
    if (!sound) return kXMixErrInvalidParam;
    if (!sound->syncHead) return kXMixOk;
    u32 i = 0;
    // The list is sorted, so the numbers run from 0 in order of position.
    for (XMixSyncPoint* p = sound->syncHead->next; p != sound->syncTail; p = p->next) p->index = i++;
    return kXMixOk;
}

// Merges new mode bits into the present mode, group by group. In a group of bits that exclude one
// another, exactly one is left when the caller names any; a group the caller does not name mostly
// stays as it was.
u32 XMixMergeModeBits(u32 mode, u32 bits) {
    constexpr u32 kLoops = kXMixModeLoopOff | kXMixModeLoopNormal | kXMixModeLoopBidi;
    // When several loop bits are given, off wins over normal and normal over ping-pong.
    if (bits & kLoops) {
        mode &= ~kLoops;
        mode |= (bits & kXMixModeLoopOff) ? kXMixModeLoopOff : (bits & kXMixModeLoopNormal) ? kXMixModeLoopNormal
                                                                                            : kXMixModeLoopBidi;
    }
    // Of this pair the lower bit wins if both are given, and giving neither keeps the present
    // choice.
    if (bits & 0x40000) {
        mode = (mode & ~0x80000u) | 0x40000;
    } else if (bits & 0x80000) {
        mode = (mode & ~0x40000u) | 0x80000;
    }
    // Three bits that exclude one another; setting one clears the other two, and the first one
    // tested wins.
    constexpr u32 kRolloffs = 0x100000 | 0x200000 | 0x4000000;
    if (bits & 0x100000) {
        mode = (mode & ~kRolloffs) | 0x100000;
    } else if (bits & 0x200000) {
        mode = (mode & ~kRolloffs) | 0x200000;
    } else if (bits & 0x4000000) {
        mode = (mode & ~kRolloffs) | 0x4000000;
    }
    // Unlike the groups above, these two bits are taken over as given: a call that leaves them out
    // clears them, even one that only means to change the loop.
    mode = (mode & ~(0x40000000u | 0x80000000u)) | (bits & (0x40000000u | 0x80000000u));
    // A hardware sound keeps the 2D or 3D choice it has; for the others, 2D wins when both are
    // given.
    if (!(mode & kXMixModeHardware)) {
        if (bits & kXMixMode2D) {
            mode = (mode & ~kXMixMode3D) | kXMixMode2D;
        } else if (bits & kXMixMode3D) {
            mode = (mode & ~kXMixMode2D) | kXMixMode3D;
        }
    }
    return mode;
}

XMixResult XMixSoundObject::setMode(u32 bits) {
    mode = XMixMergeModeBits(mode, bits);
    // A stream that had finished is no longer counted as finished once looping is switched on,
    // which also changes what getOpenState reports.
    if ((bits & (kXMixModeLoopOff | kXMixModeLoopNormal | kXMixModeLoopBidi)) && isStream() &&
        (mode & (kXMixModeLoopNormal | kXMixModeLoopBidi))) {
        internalFlags &= ~kXMixSoundStreamFinished;
    }
    return kXMixOk;
}

XMixResult XMixSoundObject::getMode(u32* out) {
    if (!out) return kXMixErrInvalidParam;
    *out = mode;
    return kXMixOk;
}

// Any count but 0, negative ones included, turns on the normal loop, so a ping-pong loop is
// replaced. The call goes through the virtual setMode, which lets a software sample rewrite its
// guard frames.
XMixResult XMixSoundObject::setLoopCount(s32 count) {
    XMixResult r = setMode(count != 0 ? kXMixModeLoopNormal : kXMixModeLoopOff);
    if (r == kXMixOk) loopCount = count;
    return r;
}

XMixResult XMixSoundObject::getLoopCount(s32* out) {
    if (!out) return kXMixErrInvalidParam;
    *out = loopCount;
    return kXMixOk;
}

// The end is the last sample played, not the one after it. Kinds that depend on the loop override
// this and call it first, as SampleSoftware does before it rewrites its guard frames.
XMixResult XMixSoundObject::setLoopPoints(u32 start, u32 startUnit, u32 end, u32 endUnit) {
    auto known = [](u32 u) { return u == kXMixTimeUnitMs || u == kXMixTimeUnitPcm || u == kXMixTimeUnitPcmBytes; };
    if (!known(startUnit) || !known(endUnit)) return kXMixErrFormat;
    u32 s = 0, e = 0;
    XMixResult r = ToSamples(this, start, startUnit, &s);
    if (r != kXMixOk) return r;
    r = ToSamples(this, end, endUnit, &e);
    if (r != kXMixOk) return r;
    // A start past the data falls back to 0, and an end of 0 or past the data to the last sample.
    if (s >= length) s = 0;
    if (e >= length || e == 0) e = length - 1;
    // Start and end must differ, so the shortest loop is 2 samples.
    if (s >= e) return kXMixErrInvalidParam;
    loopStart = s;
    // Both ends count: a loop from 100 to 199 is 100 samples long.
    loopLength = e - s + 1;
    return kXMixOk;
}

XMixResult XMixSoundObject::getLoopPoints(u32* start, u32 startUnit, u32* end, u32 endUnit) {
    if (start) {
        XMixResult r = FromSamples(this, loopStart, startUnit, start);
        if (r != kXMixOk) return r;
    }
    if (end) {
        // The inverse of setLoopPoints: start 100 and length 100 give back 199 as the end.
        XMixResult r = FromSamples(this, loopStart + loopLength - 1, endUnit, end);
        if (r != kXMixOk) return r;
    }
    return kXMixOk;
}

XMixResult XMixSoundObject::getMusicNumChannels(s32* out) {
    if (!out) return kXMixErrInvalidParam;
    // The music calls are optional entries in the codec's description; a codec without one answers
    // with the format error.
    if (!codec || !codec->description.getMusicChannelCount) return kXMixErrFormat;
    return codec->description.getMusicChannelCount(&codec->state, out);
}

XMixResult XMixSoundObject::setMusicChannelVolume(s32 channel, float volume) {
    if (!codec || !codec->description.setMusicChannelVolume) return kXMixErrFormat;
    return codec->description.setMusicChannelVolume(&codec->state, channel, volume);
}

XMixResult XMixSoundObject::getMusicChannelVolume(s32 channel, float* volume) {
    if (!volume) return kXMixErrInvalidParam;
    if (!codec || !codec->description.getMusicChannelVolume) return kXMixErrFormat;
    return codec->description.getMusicChannelVolume(&codec->state, channel, volume);
}

XMixResult XMixSoundObject::setUserData(void* data) {
    userData = data;
    return kXMixOk;
}

XMixResult XMixSoundObject::getUserData(void** out) {
    if (!out) return kXMixErrInvalidParam;
    *out = userData;
    return kXMixOk;
}

namespace {
// Fills bytes of a lockable object from the sound's codec, chunk by chunk.
XMixResult LoadInto(XMixSoundObject* sound, XMixSoundObject* target, u32 offset, u32 bytes, u32 chunk, u32* total) {
    u32 done = 0;
    while (done < bytes) {
        void* p1 = nullptr;
        void* p2 = nullptr;
        u32 l1 = 0, l2 = 0;
        // The target may hand out the range in two parts when it wraps around its end; both are
        // filled in order from the codec.
        XMixResult r = target->lock(offset + done, std::min(chunk, bytes - done), &p1, &p2, &l1, &l2);
        if (r != kXMixOk) return r;
        // A lock that gives no room would keep the loop from moving on, so it ends the load with
        // an error.
        if ((!p1 || !l1) && (!p2 || !l2)) {
            target->unlock(p1, p2, l1, l2);
            return kXMixErrFileBad;
        }
        u32 got1 = 0, got2 = 0;
        r = p1 && l1 ? sound->readData(p1, l1, &got1) : kXMixOk;
        if (r == kXMixOk && p2 && l2) r = sound->readData(p2, l2, &got2);
        // The range is unlocked before the result is looked at, so a failed read does not leave it
        // locked. For a software sample the unlock is also what brings the guard frames up to
        // date.
        target->unlock(p1, p2, l1, l2);
        if (r != kXMixOk && r != kXMixErrFileEof) return r;
        *total += got1 + got2;
        done += l1 + l2;
        // The end of the file is passed on only after the bytes that did arrive have been added to
        // the total.
        if (r == kXMixErrFileEof) return r;
    }
    return kXMixOk;
}
}  // namespace

XMixResult XMixSoundLoadData(XMixSoundObject* sound, u32 pcmPosition, u32 pcmLength, u32* read) {
    if (read) *read = 0;
    if (!sound) return kXMixErrInvalidParam;
    if (!sound->codec) return kXMixErrPluginMissing;
    // readData counts on from this position, so it has to be set before the first chunk.
    sound->position = pcmPosition;
    u32 offset = pcmPosition, bytes = pcmLength;
    // For a compressed sample, position and length are used as byte counts as they stand; for
    // other sounds they are samples and are converted.
    if (!(sound->mode & kXMixModeCompressedSample)) {
        XMixResult r = XMixGetBytesFromSamples(pcmPosition, &offset, sound->channels, sound->format);
        if (r != kXMixOk) return r;
        r = XMixGetBytesFromSamples(pcmLength, &bytes, sound->channels, sound->format);
        if (r != kXMixOk) return r;
    }
    XMixCodecWaveFormat wave = {};
    XMixCodecGetWaveFormat(sound->codec, sound->codec->currentSubsound, &wave);
    const u32 chunk = ChunkBytes(sound, wave.blockAlign);
    u32 total = 0;
    XMixResult r = kXMixOk;
    // Here each sub-sample holds an equal share of the data: with 2 of them, 8192 bytes are loaded
    // as 4096 for the first and then 4096 for the second. An error or the end of the file stops
    // the round.
    if ((sound->codec->flags & kXMixCodecPerSubSample) && sound->subsampleCount > 0) {
        const u32 n = u32(sound->subsampleCount);
        for (u32 i = 0; i < n && (r == kXMixOk); ++i) {
            XMixSampleSound* sub = sound->subsamples[i];
            if (!sub) continue;
            const u32 from = offset / n;
            // A start past a sub-sample's data gives a size of 0, so the subtraction cannot wrap
            // and nothing is loaded into it.
            const u32 size = sub->dataSize > from ? sub->dataSize - from : 0;
            r = LoadInto(sound, sub, from, std::min(size, bytes / n), chunk, &total);
        }
    } else {
        r = LoadInto(sound, sound, offset, bytes, chunk, &total);
    }
    if (read) *read = total;
    return r;
}

XMixResult XMixSoundSeekCodec(XMixSoundObject* sound, s32 subsound, u32 pcm) {
    if (!sound || !sound->codec || !sound->codec->file) return kXMixErrFileCouldNotSeek;
    XMixResult r = XMixCodecSetPosition(sound->codec, subsound, pcm, kXMixTimeUnitPcm);
    u32 at = pcm;
    // The codec may land on another sample than the one asked for, so its own answer becomes the
    // position; the requested one is used if it cannot tell.
    if (XMixCodecGetPosition(sound->codec, &at, kXMixTimeUnitPcm) != kXMixOk) at = pcm;
    sound->position = at;
    // The position and the callback are brought up to date even when the seek failed; the failure
    // itself is in the return value.
    if (sound->setPositionCallback) sound->setPositionCallback(sound, subsound, at, kXMixTimeUnitPcm);
    return r;
}

// Sets a stretch of samples to zero bytes through lock and unlock, at most 16384 bytes at a time,
// so it works for any kind that can be locked.
XMixResult XMixSoundClearRange(XMixSoundObject* sound, u32 pcmPosition, u32 pcmLength) {
    if (!sound) return kXMixErrInvalidParam;
    u32 offset = 0, bytes = 0;
    XMixResult r = XMixGetBytesFromSamples(pcmPosition, &offset, sound->channels, sound->format);
    if (r == kXMixOk) r = XMixGetBytesFromSamples(pcmLength, &bytes, sound->channels, sound->format);
    if (r != kXMixOk) return r;
    while (bytes > 0) {
        void* p1 = nullptr;
        void* p2 = nullptr;
        u32 l1 = 0, l2 = 0;
        r = sound->lock(offset, std::min(kReadChunk, bytes), &p1, &p2, &l1, &l2);
        if (r != kXMixOk) return r;
        if (p1) std::memset(p1, 0, l1);
        if (p2) std::memset(p2, 0, l2);
        r = sound->unlock(p1, p2, l1, l2);
        if (r != kXMixOk) return r;
        // Only parts that were really handed out count as progress. With none, the loop ends and
        // the call still answers with success.
        const u32 moved = (p1 ? l1 : 0) + (p2 ? l2 : 0);
        if (moved == 0) break;
        offset += moved;
        // The subtraction is limited so that a lock giving more than was asked cannot wrap the
        // remaining count.
        bytes -= std::min(bytes, moved);
    }
    return kXMixOk;
}

// Turns the object into the sub-sound at the index by copying the codec's description of it over
// the object's own fields. The codec is not moved here; that is left to a seek.
XMixResult XMixSoundSelectSubSound(XMixSoundObject* sound, s32 index, bool fromStreamThread) {
    if (!sound || !sound->codec) return kXMixErrInvalidParam;
    XMixSystemObject* system = sound->system;
    u32 thread = 0;
    XMixGetCurrentThreadId(&thread);
    // Only a call from the system's own thread stops the channels; the streaming side passes true
    // and skips this.
    if (!fromStreamThread && system && system->initialised && thread == system->threadId) {
        // What plays the sound would go on reading the sub-sound it leaves.
        sound->currentSubsound = index;
        XMixSystemStopSound(system, sound);
        // The non-blocking thread describes the sub-sound when it seeks to it.
        if (sound->isStream() && (sound->mode & kXMixModeNonBlocking)) return kXMixOk;
    }
    // A stream that is running is rewritten under the stream update lock; one that is not needs no
    // lock.
    XMixCrit* held = nullptr;
    if (sound->isStream() && (sound->internalFlags & kXMixSoundStreamStarted) &&
        !(sound->internalFlags & kXMixSoundStreamFinished) && system) {
        held = system->streamUpdateLock;
    }
    XMixCritHold hold(held);
    if (sound->isStream() && (sound->internalFlags & kXMixSoundStreamStarted)) {
        if (XMixChannelStream* channel = static_cast<XMixStreamSound*>(sound)->streamChannel) channel->stopFlag = 0;
    }
    // The newly chosen sub-sound counts as neither started nor finished, whatever state the last
    // one had reached.
    sound->internalFlags &= ~(kXMixSoundStreamStarted | kXMixSoundStreamFinished);
    sound->currentSubsound = index;
    XMixCodecWaveFormat wave = {};
    XMixResult r = XMixCodecGetWaveFormat(sound->codec, index, &wave);
    if (r != kXMixOk) return r;
    // The name is copied only if the sound already has a buffer for it, which must have room for
    // kXMixSoundNameLength bytes.
    if (sound->name) XMixStrCopyN(sound->name, wave.name, kXMixSoundNameLength - 1);
    sound->format = wave.format;
    sound->channels = wave.channels;
    sound->defaultFrequency = float(wave.frequency);
    sound->speakerMask = wave.channelMask;
    // The length is set before the loop points because setLoopPoints checks them against it.
    sound->length = wave.lengthPcm;
    sound->loopStart = wave.loopStart;
    // Written directly first, so that a loop setLoopPoints refuses, such as one of a single
    // sample, still stands: 0 to 999 gives 1000. The call after it lets the sound's own kind react
    // to the change.
    sound->loopLength = wave.loopEnd - wave.loopStart + 1;
    sound->setLoopPoints(wave.loopStart, kXMixTimeUnitPcm, wave.loopEnd, kXMixTimeUnitPcm);
    if (sound->isStream()) {
        if (XMixSampleSound* ring = static_cast<XMixStreamSound*>(sound)->streamSample) {
            // The ring is what is heard, so it has to follow the speaker layout of the new
            // sub-sound.
            ring->speakerMask = wave.channelMask;
        }
    }
    return kXMixOk;
}
