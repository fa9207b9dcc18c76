/*
 * Gives all kinds of sound one record and one virtual interface. Callers work through base
 * pointers, and derived kinds replace the operations that differ for them, with baseRelease as the
 * part of release they share. The free functions at the end take the same pointer and reach
 * loading, seeking, sub-sound choice and sync point order from outside the class. Two atomic
 * words, internalFlags and openState, carry state between the loading worker and other threads;
 * the remaining fields are plain and have no such protection.
 */
#pragma once
// The object behind every sound handle: format, mode, length, loop region,
// playback and 3-D defaults, sub-sounds and sentences, sync points, the codec
// that decodes it and access to its data. Samples and streams derive from it.

#include <atomic>

#include "sound/xmix/xmix.h"

struct XMixCodec;
struct XMixTagOut;
struct XMixAsyncRecord;
class XMixSampleSound;
class XMixStreamSound;
struct XMixChannelStream;

// Mode bits a sound carries.
constexpr u32 kXMixModeLoopOff = 0x1;
// Each mode is a single bit, so choices combine with OR: 0x9 is loop off plus 2-D. Some bits
// exclude one another, so a plain OR can leave two loop kinds set; XMixMergeModeBits resolves
// that.
constexpr u32 kXMixModeLoopNormal = 0x2;
constexpr u32 kXMixModeLoopBidi = 0x4;
constexpr u32 kXMixMode2D = 0x8;
constexpr u32 kXMixMode3D = 0x10;
constexpr u32 kXMixModeHardware = 0x20;
constexpr u32 kXMixModeSoftware = 0x40;
constexpr u32 kXMixModeStream = 0x80;
constexpr u32 kXMixModeSample = 0x100;
constexpr u32 kXMixModeCompressedSample = 0x200;
constexpr u32 kXMixModeOpenUser = 0x400;
constexpr u32 kXMixModeOpenMemory = 0x800;
constexpr u32 kXMixModeOpenRaw = 0x1000;
constexpr u32 kXMixModeNonBlocking = 0x10000;

// Test for this value before doing arithmetic on a length: adding 1 to it wraps to 0, and in a
// comparison it passes for the longest sound possible.
constexpr u32 kXMixLengthUnknown = 0xFFFFFFFF;
constexpr u32 kXMixSoundNameLength = 256;
constexpr u32 kXMixMaxSubSamples = 16;

// Internal flags.
constexpr u32 kXMixSoundReading = 0x1;
constexpr u32 kXMixSoundReadOffThread = 0x2;
constexpr u32 kXMixSoundStreamStarted = 0x4;
constexpr u32 kXMixSoundStreamFinished = 0x8;
constexpr u32 kXMixSoundReread = 0x10;
constexpr u32 kXMixSoundReleased = 0x20;

// Open states.
constexpr u32 kXMixOpenReady = 0;
// Open states are whole values, not bits, so compare them with equality. Masking would mix them
// up: seeking (5) and streaming (6) both contain the bit of buffering (4).
constexpr u32 kXMixOpenLoading = 1;
constexpr u32 kXMixOpenError = 2;
constexpr u32 kXMixOpenBuffering = 4;
constexpr u32 kXMixOpenSeeking = 5;
constexpr u32 kXMixOpenStreaming = 6;

// The pointers are untyped so that one link type can serve different lists; code that walks a list
// must cast to the right type itself.
struct XMixSoundLink {
    void* next;
    void* previous;
    void* owner;
};

// An intrusive list node. The name shares the record's block, so it must not be freed separately,
// and a plain copy of the record would still point at the first one's buffer.
struct XMixSyncPoint {
    XMixSyncPoint* next;
    XMixSyncPoint* previous;
    void* owner;
    u32 sortKey;  // 0xFFFFFFFF while unlinked
    char* name;   // the buffer that follows the record, or null
    // Callers pass an offset with a unit, but it is kept in samples: half a second at 44100 Hz is
    // stored as 22050.
    u32 offset;   // PCM samples
    s32 subsound;
    u32 index;
};

struct XMixSentenceEntry {
    s32 subsound;
    u32 length;  // PCM samples
};

using XMixSoundReadCallback = XMixResult (*)(void* user, void* data, u32 bytes);
using XMixSoundSetPositionCallback = XMixResult (*)(XMixSoundObject* sound, s32 subsound, u32 position, u32 unit);

// The atomic members make this type non-copyable, which matters because dataOwner and the list
// links would otherwise still refer to the original object.
struct XMixSoundObject {
    XMixSoundObject();
    virtual ~XMixSoundObject();

    virtual bool isStream();
    virtual XMixResult setPosition(u32 pcm);
    virtual XMixResult getPosition(u32* pcm);
    // Passing false leaves the object's memory in place, so XMixSoundFree has to follow for a
    // sound made in XMix memory.
    virtual XMixResult release(bool freeMemory);
    virtual XMixResult getSystemObject(XMixSystemObject** out);
    // Kinds without memory of their own answer 2.
    virtual XMixResult lock(u32 offset, u32 length, void** ptr1, void** ptr2, u32* len1, u32* len2);
    // Takes back both pointer and length pairs that lock hands out, so a caller keeps all four
    // values until this call.
    virtual XMixResult unlock(void* ptr1, void* ptr2, u32 len1, u32 len2);
    virtual XMixResult setDefaults(float frequency, float volume, float pan, s32 priority);
    virtual XMixResult getDefaults(float* frequency, float* volume, float* pan, s32* priority);
    virtual XMixResult setVariations(float frequency, float volume, float pan);
    virtual XMixResult getVariations(float* frequency, float* volume, float* pan);
    virtual XMixResult set3DMinMaxDistance(float minimum, float maximum);
    virtual XMixResult get3DMinMaxDistance(float* minimum, float* maximum);
    virtual XMixResult set3DConeSettings(float insideAngle, float outsideAngle, float outsideVolume);
    virtual XMixResult get3DConeSettings(float* insideAngle, float* outsideAngle, float* outsideVolume);
    virtual XMixResult set3DCustomRolloff(XMixVector* points, s32 count);
    virtual XMixResult get3DCustomRolloff(XMixVector** points, s32* count);
    virtual XMixResult setSubSound(s32 index, XMixSoundObject* sound);
    virtual XMixResult getSubSound(s32 index, XMixSoundObject** out);
    virtual XMixResult setSubSoundSentence(const s32* list, s32 count);
    virtual XMixResult getName(char* buffer, s32 length);
    virtual XMixResult getLength(u32* out, u32 unit);
    virtual XMixResult getFormat(u32* type, u32* format, s32* channels, u32* bits);
    virtual XMixResult getNumSubSounds(s32* out);
    virtual XMixResult getNumTags(s32* count, s32* updated);
    virtual XMixResult getTag(const char* name, s32 index, XMixTagOut* tag);
    virtual XMixResult getOpenState(u32* state, u32* percentBuffered, bool* starving);
    virtual XMixResult readData(void* buffer, u32 bytes, u32* read);
    virtual XMixResult seekData(u32 pcm);
    virtual XMixResult setSoundGroup(XMixSoundGroupObject* group);
    virtual XMixResult getSoundGroup(XMixSoundGroupObject** out);
    virtual XMixResult getNumSyncPoints(s32* out);
    virtual XMixResult getSyncPoint(s32 index, XMixSyncPoint** out);
    virtual XMixResult getSyncPointInfo(XMixSyncPoint* point, char* name, s32 nameLength, u32* offset, u32 unit);
    virtual XMixResult addSyncPoint(u32 offset, u32 unit, const char* name, XMixSyncPoint** out, s32 subsound,
                                    bool reindex);
    virtual XMixResult deleteSyncPoint(XMixSyncPoint* point);
    virtual XMixResult setMode(u32 mode);
    virtual XMixResult getMode(u32* out);
    virtual XMixResult setLoopCount(s32 count);
    virtual XMixResult getLoopCount(s32* out);
    virtual XMixResult setLoopPoints(u32 start, u32 startUnit, u32 end, u32 endUnit);
    virtual XMixResult getLoopPoints(u32* start, u32 startUnit, u32* end, u32 endUnit);
    virtual XMixResult getMusicNumChannels(s32* out);
    virtual XMixResult setMusicChannelVolume(s32 channel, float volume);
    virtual XMixResult getMusicChannelVolume(s32 channel, float* volume);
    virtual XMixResult setUserData(void* data);
    virtual XMixResult getUserData(void** out);

    XMixSoundLink soundLink;
    u32 type = 0;
    u32 format = kXMixFormatNone;
    u32 mode = 0;
    char* name = nullptr;
    u32 position = 0;
    u32 length = 0;  // frames; kXMixLengthUnknown when unknown
    u32 dataSize = 0;
    // The loop is kept as a start and a length, while setLoopPoints and getLoopPoints speak of a
    // start and an end, so each has to convert.
    u32 loopStart = 0;
    u32 loopLength = 0;
    s32 loopCount = -1;
    // Change single bits with atomic OR and AND. A separate load and store could drop a bit
    // another thread set in between.
    std::atomic<u32> internalFlags = 0;  // bit 0 is also read by the loading worker
    XMixCodec* codec = nullptr;
    s32 channels = 1;
    float defaultVolume = 1.0f;
    float defaultFrequency = 44100.0f;
    float defaultPan = 0.0f;
    s32 defaultPriority = 128;
    u32 speakerMask = 0;
    float frequencyVariation = 0.0f;
    float volumeVariation = 0.0f;
    float panVariation = 0.0f;
    float minDistance = 1.0f;
    float maxDistance = 10000.0f;
    // Both angles start at the full 360 degrees and the outside volume at 1, so by default
    // direction has no effect on loudness.
    float coneInsideAngle = 360.0f;
    float coneOutsideAngle = 360.0f;
    float coneOutsideVolume = 1.0f;
    XMixVector* rolloffPoints = nullptr;
    s32 rolloffPointCount = 0;
    XMixSoundObject** subsounds = nullptr;
    void* subsoundBlock = nullptr;
    s32 subsoundCount = 0;
    s32 subsoundsSet = 0;
    XMixSoundObject* parent = nullptr;
    // Zero is both the default and a valid place, so check parent before relying on it.
    s32 subsoundIndex = 0;  // this sound's place in its parent
    s32 currentSubsound = 0;
    XMixSentenceEntry* sentence = nullptr;
    s32 sentenceCount = 0;
    // Starts as the sound itself, so following it needs no null check.
    XMixSoundObject* dataOwner = this;
    s32 subsampleCount = 0;
    // The array is fixed, so subsampleCount must stay within 0 to 16; unused slots start null.
    XMixSampleSound* subsamples[kXMixMaxSubSamples] = {};
    u8 lockable = 0;
    void* userData = nullptr;
    XMixSystemObject* system = nullptr;
    u32 memoryUsed = 0;
    s32 syncPointCount = 0;
    // Head, tail and syncPointCount change together; an empty list is null, null and 0.
    XMixSyncPoint* syncHead = nullptr;
    XMixSyncPoint* syncTail = nullptr;
    XMixAsyncRecord* asyncRecord = nullptr;
    XMixResult asyncResult = kXMixOk;  // what the async record keeps of a failed open
    std::atomic<u32> openState = kXMixOpenReady;  // set by the loading worker
    XMixSoundGroupObject* soundGroup = nullptr;
    // Separate from soundLink so that the sound can sit in two lists at once.
    XMixSoundLink groupLink;
    s32 playingCount = 0;
    XMixSoundReadCallback readCallback = nullptr;
    // This callback gets no user pointer, only the sound itself, unlike the read callback.
    XMixSoundSetPositionCallback setPositionCallback = nullptr;
    void* readUser = nullptr;

    // Shared parts of the operations samples and streams override.
    XMixResult baseRelease(bool freeMemory);
};

XMixResult XMixSoundLoadData(XMixSoundObject* sound, u32 position, u32 length, u32* read);
XMixResult XMixSoundSeekCodec(XMixSoundObject* sound, s32 subsound, u32 pcm);
XMixResult XMixSoundClearRange(XMixSoundObject* sound, u32 position, u32 length);
XMixResult XMixSoundSelectSubSound(XMixSoundObject* sound, s32 index, bool fromStreamThread);
// Brings the index fields back in line after points were added with reindex false.
XMixResult XMixSoundReindexSyncPoints(XMixSoundObject* sound);
// The mode after bits are set: one loop kind, one of each exclusive group,
// the 2-D/3-D choice unless hardware.
u32 XMixMergeModeBits(u32 mode, u32 bits);
// Frees a sound made in XMix memory (after its release without freeing).
void XMixSoundFree(XMixSoundObject* sound);
