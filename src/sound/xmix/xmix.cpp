// The public entry points: each checks its handle, then runs the operation.
// Operations whose objects are not built yet answer 78.

#include "sound/xmix/xmix.h"

#include <new>

#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_soundi.h"
#include "sound/xmix/xmix_systemi.h"

namespace {
const char kSrc[] = "xmix";

// The system that a channel handle names.
constexpr u32 ChannelSystemIndex(u32 handle) {
    return handle >> 28;
}

XMixResult SystemOp(XMix::System system) {
    XMixSystemObject* object;
    XMixResult r = XMixSystemValidate(system, &object);
    return r != kXMixOk ? r : kXMixErrUnsupported;
}

XMixResult ChannelOp(XMix::Channel channel) {
    XMixChannelObject* object;
    XMixResult r = XMixChannelValidate(channel, &object);
    return r != kXMixOk ? r : kXMixErrUnsupported;
}

}  // namespace

XMixResult XMixSystemValidate(XMix::System system, XMixSystemObject** object) {
    if (!system.address() || !XMixSystemIsListed(system.address())) return kXMixErrInvalidHandle;
    if (!object) return kXMixErrInvalidParam;
    *object = system.address();
    return kXMixOk;
}

XMixResult XMixSoundValidate(XMix::Sound sound, XMixSoundObject** object) {
    if (!object) return kXMixErrInvalidParam;
    if (!sound.address()) return kXMixErrInvalidHandle;
    *object = sound.address();
    return kXMixOk;
}

XMixResult XMixChannelValidate(XMix::Channel channel, XMixChannelObject** object) {
    if (!object) return kXMixErrInvalidParam;
    if (XMixSystemFindByIndex(ChannelSystemIndex(channel.handle()), nullptr) != kXMixOk) return kXMixErrInvalidHandle;
    // No system has channels yet.
    return kXMixErrUninitialised;
}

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

XMixResult XMixSystemGetSoftwareFormat(XMixSystemObject* system, s32* sampleRate, u32* format,
                                       s32* outputChannels, s32* maxInputChannels, s32* resampleMethod,
                                       u32* bits) {
    if (!system) return kXMixErrInvalidParam;
    if (sampleRate) *sampleRate = system->sampleRate;
    if (format) *format = system->softwareFormat;
    if (outputChannels) *outputChannels = system->outputChannels;
    if (maxInputChannels) *maxInputChannels = system->maxInputChannels;
    if (resampleMethod) *resampleMethod = system->resampleMethod;
    if (bits) XMixGetBitsFromFormat(system->softwareFormat, bits);
    return kXMixOk;
}

namespace XMix {

XMixResult System_Create(System* system) {
    if (!system) return kXMixErrInvalidParam;
    void* block = XMixMemAlloc(sizeof(XMixSystemObject), kSrc, __LINE__, 0, false);
    if (!block) {
        *system = System();
        return kXMixErrMemory;
    }
    auto* object = static_cast<XMixSystemObject*>(block);
    XMixSystemConstruct(object);
    bool used[kXMixMaxSystems + 1] = {};
    XMixSystemObject* head = XMixSystemListHead();
    for (XMixSystemObject* s = head->next; s != head; s = s->next) {
        if (s->index >= 1 && s->index <= kXMixMaxSystems) used[s->index] = true;
    }
    u32 index = 1;
    while (index <= kXMixMaxSystems && used[index]) ++index;
    if (index > kXMixMaxSystems) {
        XMixMemFree(object, kSrc, __LINE__, 0);
        *system = System();
        return kXMixErrMemory;
    }
    object->index = index;
    object->next = head->next;
    object->previous = head;
    head->next->previous = object;
    head->next = object;
    *system = System(object);
    return kXMixOk;
}

// Closing an initialised system comes with its initialisation; until then a
// release frees what the set-up made, unlinks and frees.
XMixResult System::release() {
    XMixSystemObject* object;
    XMixResult r = XMixSystemValidate(*this, &object);
    if (r != kXMixOk) return r;
    XMixSystemDestruct(object);
    object->previous->next = object->next;
    object->next->previous = object->previous;
    XMixMemFree(object, kSrc, __LINE__, 0);
    return kXMixOk;
}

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

#undef XMIX_SYSTEM_CALL

XMixResult System::init(s32, u32, void*) { return SystemOp(*this); }
XMixResult System::update() { return SystemOp(*this); }
XMixResult System::set3DSettings(float, float, float) { return SystemOp(*this); }
XMixResult System::set3DListenerAttributes(s32, const XMixVector*, const XMixVector*, const XMixVector*,
                                           const XMixVector*) {
    return SystemOp(*this);
}
XMixResult System::createSound(const char*, u32, XMixCreateSoundExInfo*, Sound*) { return SystemOp(*this); }
XMixResult System::playSound(s32, Sound, bool, Channel*) { return SystemOp(*this); }
XMixResult System::getChannel(s32, Channel*) { return SystemOp(*this); }

XMixResult Sound::release() {
    XMixSoundObject* object;
    XMixResult r = XMixSoundValidate(*this, &object);
    return r != kXMixOk ? r : object->release(true);
}

XMixResult Sound::lock(u32 offset, u32 length, void** ptr1, void** ptr2, u32* len1, u32* len2) {
    XMixSoundObject* object;
    XMixResult r = XMixSoundValidate(*this, &object);
    if (r != kXMixOk) return r;
    if (object->openState != kXMixOpenReady) return kXMixErrNotReady;
    return object->lock(offset, length, ptr1, ptr2, len1, len2);
}

XMixResult Sound::unlock(void* ptr1, void* ptr2, u32 len1, u32 len2) {
    XMixSoundObject* object;
    XMixResult r = XMixSoundValidate(*this, &object);
    if (r != kXMixOk) return r;
    if (object->openState != kXMixOpenReady) return kXMixErrNotReady;
    return object->unlock(ptr1, ptr2, len1, len2);
}

XMixResult Channel::stop() { return ChannelOp(*this); }
XMixResult Channel::setPaused(bool) { return ChannelOp(*this); }
XMixResult Channel::setVolume(float) { return ChannelOp(*this); }
XMixResult Channel::setFrequency(float) { return ChannelOp(*this); }
XMixResult Channel::setPan(float) { return ChannelOp(*this); }

XMixResult Channel::getPosition(u32* position, u32) {
    XMixResult r = ChannelOp(*this);
    if (position) *position = 0;
    return r;
}

XMixResult Channel::set3DAttributes(const XMixVector*, const XMixVector*) { return ChannelOp(*this); }
XMixResult Channel::set3DMinMaxDistance(float, float) { return ChannelOp(*this); }

XMixResult Channel::isPlaying(bool* playing) {
    XMixResult r = ChannelOp(*this);
    if (playing) *playing = false;
    return r;
}

XMixResult Channel::setLoopCount(s32) { return ChannelOp(*this); }

}  // namespace XMix
