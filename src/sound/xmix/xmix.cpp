// The public entry points: each checks its handle, then runs the operation.

#include "sound/xmix/xmix.h"

#include <new>

#include "sound/xmix/xmix_channeli.h"
#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_soundi.h"
#include "sound/xmix/xmix_systemi.h"

namespace {
// Passed with __LINE__ to the memory functions as the place of the call.
const char kSrc[] = "xmix";
}  // namespace

// The address is looked up with XMixSystemIsListed before anything reads through it. The handle is
// judged before the out pointer, so a bad handle gives 36 even when object is null.
XMixResult XMixSystemValidate(XMix::System system, XMixSystemObject** object) {
    if (!system.address() || !XMixSystemIsListed(system.address())) return kXMixErrInvalidHandle;
    if (!object) return kXMixErrInvalidParam;
    *object = system.address();
    return kXMixOk;
}

// Tests the out pointer first, the reverse of XMixSystemValidate, and of the handle only that it
// is not null. A sound's address is not looked up anywhere here, so callers must drop every copy
// of a handle once its sound is released.
XMixResult XMixSoundValidate(XMix::Sound sound, XMixSoundObject** object) {
    if (!object) return kXMixErrInvalidParam;
    if (!sound.address()) return kXMixErrInvalidHandle;
    *object = sound.address();
    return kXMixOk;
}

// Formats 0 and 6 to 10 succeed with 0 bits, so a caller that needs a real sample width must test
// for 0 as well as for the result. Above 10 the call fails and *bits stays as it was.
XMixResult XMixGetBitsFromFormat(u32 format, u32* bits) {
    if (format > kXMixFormatLast) return kXMixErrFormat;
    if (!bits) return kXMixErrInvalidParam;
    switch (format) {
    case kXMixFormatPcm8: *bits = 8; break;
    case kXMixFormatPcm16: *bits = 16; break;
    case kXMixFormatPcm24: *bits = 24; break;
    case kXMixFormatPcm32:
    case kXMixFormatFloat: *bits = 32; break;
    default: *bits = 0; break;
    }
    return kXMixOk;
}

// Takes the object itself, not a handle, so a null system is a bad parameter (37) and no list
// lookup is made.
XMixResult XMixSystemGetSoftwareFormat(XMixSystemObject* system, s32* sampleRate, u32* format,
                                       s32* outputChannels, s32* maxInputChannels, s32* resampleMethod,
                                       u32* bits) {
    if (!system) return kXMixErrInvalidParam;
    if (sampleRate) *sampleRate = system->sampleRate;
    if (format) *format = system->softwareFormat;
    if (outputChannels) *outputChannels = system->outputChannels;
    if (maxInputChannels) *maxInputChannels = system->maxInputChannels;
    if (resampleMethod) *resampleMethod = system->resampleMethod;
    // The width is worked out from the format on each call, not stored beside it: format 2 gives
    // 16, format 5 gives 32.
    if (bits) XMixGetBitsFromFormat(system->softwareFormat, bits);
    return kXMixOk;
}

namespace XMix {

// Makes the object, gives it the lowest free index and links it into the list of systems. Both
// failures after the null check hand back a null handle, so the caller never keeps an old address.
XMixResult System_Create(System* system) {
    if (!system) return kXMixErrInvalidParam;
    void* block = XMixMemAlloc(sizeof(XMixSystemObject), kSrc, __LINE__, 0, false);
    if (!block) {
        *system = System();
        return kXMixErrMemory;
    }
    auto* object = static_cast<XMixSystemObject*>(block);
    XMixSystemConstruct(object);
    // One slot more than the limit, so an index is used directly as subscript; slot 0 stays
    // unused.
    bool used[kXMixMaxSystems + 1] = {};
    XMixSystemObject* head = XMixSystemListHead();
    // The list is a ring whose head is no system itself, so the walk starts after the head and
    // ends on coming back to it. An empty list has head->next equal to head and runs no pass.
    for (XMixSystemObject* s = head->next; s != head; s = s->next) {
        if (s->index >= 1 && s->index <= kXMixMaxSystems) used[s->index] = true;
    }
    // Counting starts at 1, which keeps 0 free: a channel number carries the system index in its
    // top bits, so no channel of a real system can equal the empty handle 0. With 1 and 3 in use
    // the new system gets 2.
    u32 index = 1;
    while (index <= kXMixMaxSystems && used[index]) ++index;
    // All indices taken is reported with the same code as a failed allocation. The object is not
    // linked yet, so its memory can go without touching the list.
    if (index > kXMixMaxSystems) {
        XMixMemFree(object, kSrc, __LINE__, 0);
        *system = System();
        return kXMixErrMemory;
    }
    object->index = index;
    // The new object's own links are set first, and the old first entry is reached through
    // head->next before that is overwritten; in another order it would be lost. On an empty ring
    // both writes through head land on the head itself, which closes the ring around the one
    // object.
    object->next = head->next;
    object->previous = head;
    head->next->previous = object;
    head->next = object;
    *system = System(object);
    return kXMixOk;
}

// The memory is freed only once XMixSystemRelease succeeds, so after a failure the object still
// exists and the handle can be used again. This handle and its copies keep the old address
// afterwards.
XMixResult System::release() {
    XMixSystemObject* object;
    XMixResult r = XMixSystemValidate(*this, &object);
    if (r != kXMixOk) return r;
    r = XMixSystemRelease(object);
    if (r != kXMixOk) return r;
    XMixMemFree(object, kSrc, __LINE__, 0);
    return kXMixOk;
}

// Expands to two declarations and a return, so it must be the last statement of a method that has
// no object or r of its own. The call may name object, and it is evaluated only after the handle
// has passed.
#define XMIX_SYSTEM_CALL(call)                    \
    XMixSystemObject* object;                     \
    XMixResult r = XMixSystemValidate(*this, &object); \
    return r != kXMixOk ? r : (call)

XMixResult System::setOutput(s32 outputType) { XMIX_SYSTEM_CALL(XMixSystemSetOutput(object, outputType)); }
XMixResult System::getNumDrivers(s32* count) { XMIX_SYSTEM_CALL(XMixSystemGetNumDrivers(object, count)); }
XMixResult System::getDriverInfo(s32 driver, char* name, s32 nameLength, XMixGuid* guid) {
    XMIX_SYSTEM_CALL(XMixSystemGetDriverInfo(object, driver, name, nameLength, guid));
}
XMixResult System::getDriverCaps(s32 driver, u32* caps, s32* minRate, s32* maxRate, s32* speakerMode) {
    XMIX_SYSTEM_CALL(XMixSystemGetDriverCaps(object, driver, caps, minRate, maxRate, speakerMode));
}
XMixResult System::getDriver(s32* driver) {
    XMixSystemObject* object;
    XMixResult r = XMixSystemValidate(*this, &object);
    if (r != kXMixOk) return r;
    // Checked after the handle, so a bad handle is reported ahead of a null out pointer.
    if (!driver) return kXMixErrInvalidParam;
    *driver = object->driver;
    return kXMixOk;
}
XMixResult System::setSoftwareChannels(s32 count) { XMIX_SYSTEM_CALL(XMixSystemSetSoftwareChannels(object, count)); }
XMixResult System::setDSPBufferSize(u32 length, s32 count) {
    XMIX_SYSTEM_CALL(XMixSystemSetDSPBufferSize(object, length, count));
}
XMixResult System::setSpeakerMode(s32 mode) { XMIX_SYSTEM_CALL(XMixSystemSetSpeakerMode(object, mode)); }
XMixResult System::getHardwareChannels(s32* channels2D, s32* channels3D, s32* total) {
    XMIX_SYSTEM_CALL(XMixSystemGetHardwareChannels(object, channels2D, channels3D, total));
}

XMixResult System::init(s32 maxChannels, u32 flags, void* extraDriverData) {
    XMIX_SYSTEM_CALL(XMixSystemInit(object, maxChannels, flags, extraDriverData));
}
#undef XMIX_SYSTEM_CALL

XMixResult System::update() {
    XMixSystemObject* object;
    XMixResult r = XMixSystemValidate(*this, &object);
    return r != kXMixOk ? r : XMixSystemUpdate(object);
}
XMixResult System::set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale) {
    XMixSystemObject* object;
    XMixResult r = XMixSystemValidate(*this, &object);
    return r != kXMixOk ? r : XMixSystemSet3DSettings(object, dopplerScale, distanceFactor, rolloffScale);
}
XMixResult System::set3DListenerAttributes(s32 listener, const XMixVector* position, const XMixVector* velocity,
                                           const XMixVector* forward, const XMixVector* up) {
    XMixSystemObject* object;
    XMixResult r = XMixSystemValidate(*this, &object);
    return r != kXMixOk ? r
                        : XMixSystemSet3DListenerAttributes(object, listener, position, velocity, forward, up);
}
XMixResult System::createSound(const char* nameOrData, u32 mode, XMixCreateSoundExInfo* extra, Sound* sound) {
    XMixSystemObject* object;
    XMixResult r = XMixSystemValidate(*this, &object);
    if (r != kXMixOk) return r;
    // A null out pointer gives 77 before the system is initialised and 37 after it.
    if (!sound) return object->initialised ? kXMixErrInvalidParam : kXMixErrUninitialised;
    // Starts null and is written out whatever the result, so a failed creation that leaves made
    // alone hands the caller an empty sound. Only a refused system handle leaves *sound untouched.
    XMixSoundObject* made = nullptr;
    r = XMixSystemCreateSound(object, nameOrData, mode, extra, &made);
    *sound = Sound(made);
    return r;
}
XMixResult System::playSound(s32 index, Sound sound, bool paused, Channel* channel) {
    XMixSystemObject* object;
    XMixResult r = XMixSystemValidate(*this, &object);
    if (r != kXMixOk) return r;
    if (!object->initialised) return kXMixErrUninitialised;
    // The number goes both ways: the one the caller's channel holds is passed in, and what comes
    // back replaces it, on failure too. Without a channel, 0 goes in and the result is dropped.
    u32 handle = channel ? channel->handle() : 0;
    r = XMixSystemPlaySound(object, index, sound.address(), paused, &handle);
    if (channel) *channel = Channel(handle);
    return r;
}
XMixResult System::getChannel(s32 index, Channel* channel) {
    XMixSystemObject* object;
    XMixResult r = XMixSystemValidate(*this, &object);
    if (r != kXMixOk) return r;
    if (!channel) return kXMixErrInvalidParam;
    // Starts at 0, so the caller gets the empty handle if the lookup fails without writing a
    // number.
    u32 handle = 0;
    r = XMixSystemGetChannel(object, index, &handle);
    *channel = Channel(handle);
    return r;
}

// No openState test here, unlike lock and unlock: the object's own release deals with an open
// still running, which for an OpenALSample means waiting for it, so this call can block.
XMixResult Sound::release() {
    XMixSoundObject* object;
    XMixResult r = XMixSoundValidate(*this, &object);
    return r != kXMixOk ? r : object->release(true);
}

XMixResult Sound::lock(u32 offset, u32 length, void** ptr1, void** ptr2, u32* len1, u32* len2) {
    XMixSoundObject* object;
    XMixResult r = XMixSoundValidate(*this, &object);
    if (r != kXMixOk) return r;
    // Any state but ready is refused, so a sound whose open failed also answers 54. The out values
    // are not touched on this path.
    if (object->openState != kXMixOpenReady) return kXMixErrNotReady;
    return object->lock(offset, length, ptr1, ptr2, len1, len2);
}

XMixResult Sound::unlock(void* ptr1, void* ptr2, u32 len1, u32 len2) {
    XMixSoundObject* object;
    XMixResult r = XMixSoundValidate(*this, &object);
    if (r != kXMixOk) return r;
    // The state is tested again, so an unlock made while the sound is not ready never reaches the
    // object.
    if (object->openState != kXMixOpenReady) return kXMixErrNotReady;
    return object->unlock(ptr1, ptr2, len1, len2);
}

// The counterpart of XMIX_SYSTEM_CALL for channel numbers, with the same limits: last statement of
// the method, and object is valid only inside the call.
#define XMIX_CHANNEL_CALL(call)                          \
    XMixChannelObject* object;                           \
    XMixResult r = XMixChannelValidate(*this, &object);  \
    return r != kXMixOk ? r : (call)

XMixResult Channel::stop() { XMIX_CHANNEL_CALL(XMixChannelStop(object)); }
XMixResult Channel::setPaused(bool paused) { XMIX_CHANNEL_CALL(XMixChannelSetPaused(object, paused)); }
XMixResult Channel::setVolume(float volume) { XMIX_CHANNEL_CALL(XMixChannelSetVolume(object, volume, false)); }
XMixResult Channel::setFrequency(float frequency) { XMIX_CHANNEL_CALL(XMixChannelSetFrequency(object, frequency)); }
XMixResult Channel::setPan(float pan) { XMIX_CHANNEL_CALL(XMixChannelSetPan(object, pan, true)); }
XMixResult Channel::setLoopCount(s32 count) { XMIX_CHANNEL_CALL(XMixChannelSetLoopCount(object, count)); }

XMixResult Channel::getPosition(u32* position, u32 unit) {
    // Zeroed before the handle is checked, so a caller that ignores the result reads 0 for a dead
    // channel and not an old value.
    if (position) *position = 0;
    XMIX_CHANNEL_CALL(XMixChannelGetPosition(object, position, unit));
}

XMixResult Channel::isPlaying(bool* playing) {
    // Preset for the same reason: a handle that fails its check reads as not playing, so a loop
    // waiting for the end of a sound can stop on the flag alone.
    if (playing) *playing = false;
    XMIX_CHANNEL_CALL(XMixChannelIsPlaying(object, playing));
}

#undef XMIX_CHANNEL_CALL

XMixResult Channel::set3DAttributes(const XMixVector* position, const XMixVector* velocity) {
    XMixChannelObject* object;
    XMixResult r = XMixChannelValidate(*this, &object);
    return r != kXMixOk ? r : XMixChannelSet3DAttributes(object, position, velocity);
}
XMixResult Channel::set3DMinMaxDistance(float minDistance, float maxDistance) {
    XMixChannelObject* object;
    XMixResult r = XMixChannelValidate(*this, &object);
    return r != kXMixOk ? r : XMixChannelSet3DMinMaxDistance(object, minDistance, maxDistance);
}

}  // namespace XMix
