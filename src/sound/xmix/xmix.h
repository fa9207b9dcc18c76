/*
 * Gives callers three small value classes that forward to objects they never see inside.
 * System_Create comes first, since a default System holds null and is refused; the System then
 * hands out sounds and channels through out parameters. Results come back as an XMixResult while
 * values go through pointers. The classes have no destructors that release anything: copies share
 * one object, and it lives until release is called on one of them.
 */
#pragma once
// The XMix sound library as its users see it: result codes, the handle
// classes XMix::System, XMix::Sound and XMix::Channel, and XMix::System_Create.
// A handle is a small value: the address of a system or sound object, or a
// channel's 32-bit number (system index << 28 | channel index << 16 | generation).

#include "base/rtl/Types.h"

using XMixResult = s32;

// Success is the only zero, and the code tests results against it by inequality. Callers see these
// numbers, so an existing code must keep its value.
constexpr XMixResult kXMixOk = 0;
constexpr XMixResult kXMixErrUnsupportedKind = 2;     // not available for this kind of object
constexpr XMixResult kXMixErrNoChannel = 10;
constexpr XMixResult kXMixErrChannelReused = 11;
constexpr XMixResult kXMixErrDspConnection = 14;
constexpr XMixResult kXMixErrDspFormat = 15;
constexpr XMixResult kXMixErrDspNotFound = 16;
constexpr XMixResult kXMixErrDspTooMany = 18;
constexpr XMixResult kXMixErrFileBad = 19;
constexpr XMixResult kXMixErrFileCouldNotSeek = 20;
constexpr XMixResult kXMixErrFileTryAgain = 21;
constexpr XMixResult kXMixErrFileEof = 22;
constexpr XMixResult kXMixErrFileNotFound = 23;
constexpr XMixResult kXMixErrFormat = 25;
constexpr XMixResult kXMixErrHttp = 26;
constexpr XMixResult kXMixErrHttpAccess = 27;
constexpr XMixResult kXMixErrHttpProxyAuth = 28;
constexpr XMixResult kXMixErrHttpServer = 29;
constexpr XMixResult kXMixErrHttpTimeout = 30;
constexpr XMixResult kXMixErrNotInitialisedFeature = 31;
constexpr XMixResult kXMixErrAfterInit = 32;
constexpr XMixResult kXMixErrInternal = 33;
// A null sound, or a system that is null or not listed.
constexpr XMixResult kXMixErrInvalidHandle = 36;
// Mostly a null out pointer; OpenALSample::lockRaw also returns it for a range it cannot serve.
constexpr XMixResult kXMixErrInvalidParam = 37;
constexpr XMixResult kXMixErrInvalidSpeaker = 38;
constexpr XMixResult kXMixErrInvalidVector = 39;
constexpr XMixResult kXMixErrMaxAudible = 41;
// Besides a failed allocation, System_Create returns this when every system index is taken.
constexpr XMixResult kXMixErrMemory = 42;
constexpr XMixResult kXMixErrNotInPlace = 43;
constexpr XMixResult kXMixErrNeeds3D = 47;
constexpr XMixResult kXMixErrNeedsSoftware = 49;
constexpr XMixResult kXMixErrNetConnect = 50;
constexpr XMixResult kXMixErrNetSocket = 51;
constexpr XMixResult kXMixErrNetUrl = 52;
constexpr XMixResult kXMixErrNetWouldBlock = 53;
// What Sound::lock and Sound::unlock return unless the sound's open state is ready.
constexpr XMixResult kXMixErrNotReady = 54;
constexpr XMixResult kXMixErrOutputCooperative = 55;
constexpr XMixResult kXMixErrOutputCreateBuffer = 56;
constexpr XMixResult kXMixErrOutputDriverCall = 57;
constexpr XMixResult kXMixErrOutputFormat = 59;
constexpr XMixResult kXMixErrOutputInit = 60;
constexpr XMixResult kXMixErrOutputNoSoftware = 61;
constexpr XMixResult kXMixErrPluginMissing = 66;
constexpr XMixResult kXMixErrOutputNoDriver = 67;
constexpr XMixResult kXMixErrRecord = 68;
constexpr XMixResult kXMixErrReverbInstance = 69;
constexpr XMixResult kXMixErrSubsoundAllocated = 70;
constexpr XMixResult kXMixErrSubsoundCantMove = 71;
constexpr XMixResult kXMixErrSubsoundMode = 72;
constexpr XMixResult kXMixErrSubsounds = 73;
constexpr XMixResult kXMixErrTagNotFound = 74;
constexpr XMixResult kXMixErrTooManyChannels = 75;
// What playSound returns on a system that is not initialised, and OpenALSample::release on a
// sample without a system.
constexpr XMixResult kXMixErrUninitialised = 77;
constexpr XMixResult kXMixErrUnsupported = 78;

// Sample formats.
constexpr u32 kXMixFormatNone = 0;
// The five named formats must stay consecutive, with this one lowest and float highest:
// OpenALSample::lockRaw tests for them as a range.
constexpr u32 kXMixFormatPcm8 = 1;
constexpr u32 kXMixFormatPcm16 = 2;
constexpr u32 kXMixFormatPcm24 = 3;
constexpr u32 kXMixFormatPcm32 = 4;
constexpr u32 kXMixFormatFloat = 5;
// The highest number XMixGetBitsFromFormat accepts. 6 to 10 have no names here and report 0 bits;
// the OpenAL sample treats 7 and 10 as block-coded.
constexpr u32 kXMixFormatLast = 10;

// Time units of positions.
constexpr u32 kXMixTimeUnitMs = 1;
constexpr u32 kXMixTimeUnitPcm = 2;
constexpr u32 kXMixTimeUnitPcmBytes = 4;

// Declared only, because a handle needs no more than an address; code that includes this header
// does not depend on the objects' layout.
struct XMixSystemObject;
struct XMixSoundObject;
struct XMixChannelObject;

struct XMixVector {
    float x, y, z;
};

struct XMixGuid {
    u8 bytes[16];
};

struct XMixSoundGroupObject;

// What a caller may add to a sound's creation; size names the record's size.
struct XMixCreateSoundExInfo {
    // Caller and library must agree on the layout, so fields have to keep their order and types.
    s32 size;
    u32 length;
    u32 fileOffset;
    s32 channels;
    s32 defaultFrequency;
    u32 format;
    u32 decodeBufferSize;
    s32 initialSubsound;
    s32 subsoundCount;
    s32* inclusionList;
    s32 inclusionListCount;
    // The callbacks receive the sound object's address, not a handle; XMix::Sound's explicit
    // constructor wraps it when the public methods are needed.
    XMixResult (*pcmReadCallback)(XMixSoundObject* sound, void* data, u32 length);
    XMixResult (*pcmSetPositionCallback)(XMixSoundObject* sound, s32 subsound, u32 position, u32 unit);
    XMixResult (*nonBlockCallback)(XMixSoundObject* sound, XMixResult result);
    const char* dlsName;
    const char* encryptionKey;
    s32 maxPolyphony;
    void* userData;
    s32 suggestedSoundType;
    void* userOpen;
    void* userClose;
    void* userRead;
    void* userSeek;
    s32 speakerMap;
    XMixSoundGroupObject* initialSoundGroup;
    u32 initialSeekPosition;
    u32 initialSeekUnit;
};

namespace XMix {

// Declared ahead because System's methods name both classes; playSound may take an incomplete
// Sound by value in a declaration, while its definition needs the whole class.
class Sound;
class Channel;

class System {
public:
    System() = default;
    // Wraps any address without checking it; the check comes with each method call. Being
    // explicit, it keeps a raw pointer from turning into a handle unnoticed.
    explicit System(XMixSystemObject* address) : m_address(address) {}
    XMixSystemObject* address() const { return m_address; }

    XMixResult release();
    XMixResult setOutput(s32 outputType);
    XMixResult getNumDrivers(s32* count);
    XMixResult getDriverInfo(s32 driver, char* name, s32 nameLength, XMixGuid* guid);
    XMixResult getDriverCaps(s32 driver, u32* caps, s32* minRate, s32* maxRate, s32* speakerMode);
    XMixResult getDriver(s32* driver);
    XMixResult setSoftwareChannels(s32 count);
    XMixResult setDSPBufferSize(u32 length, s32 count);
    XMixResult setSpeakerMode(s32 mode);
    XMixResult init(s32 maxChannels, u32 flags, void* extraDriverData);
    XMixResult update();
    XMixResult set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale);
    XMixResult set3DListenerAttributes(s32 listener, const XMixVector* position, const XMixVector* velocity,
                                       const XMixVector* forward, const XMixVector* up);
    XMixResult getHardwareChannels(s32* channels2D, s32* channels3D, s32* total);
    XMixResult createSound(const char* nameOrData, u32 mode, XMixCreateSoundExInfo* extra, Sound* sound);
    // channel may be null. Otherwise its present number is read as input, so it must be a
    // constructed Channel, not just storage for the result.
    XMixResult playSound(s32 channelIndex, Sound sound, bool paused, Channel* channel);
    XMixResult getChannel(s32 index, Channel* channel);

private:
    // Not owned, and not cleared by release.
    XMixSystemObject* m_address = nullptr;
};

class Sound {
public:
    Sound() = default;
    explicit Sound(XMixSoundObject* address) : m_address(address) {}
    // Returned unchecked, and null for a default handle.
    XMixSoundObject* address() const { return m_address; }

    XMixResult release();
    // The range can come back in two pieces when it runs past the end of the data, so callers must
    // handle both pointers and use the returned lengths.
    XMixResult lock(u32 offset, u32 length, void** ptr1, void** ptr2, u32* len1, u32* len2);
    XMixResult unlock(void* ptr1, void* ptr2, u32 len1, u32 len2);

private:
    XMixSoundObject* m_address = nullptr;
};

class Channel {
public:
    Channel() = default;
    // The number packs 4 bits of system index, 12 of channel index and 16 of generation: system 1,
    // channel 5, generation 3 gives 0x10050003.
    explicit Channel(u32 handle) : m_handle(handle) {}
    u32 handle() const { return m_handle; }

    XMixResult stop();
    XMixResult setPaused(bool paused);
    XMixResult setVolume(float volume);
    XMixResult setFrequency(float frequency);
    XMixResult setPan(float pan);
    XMixResult getPosition(u32* position, u32 timeUnit);
    XMixResult set3DAttributes(const XMixVector* position, const XMixVector* velocity);
    XMixResult set3DMinMaxDistance(float minDistance, float maxDistance);
    XMixResult isPlaying(bool* playing);
    XMixResult setLoopCount(s32 count);

private:
    // 0 means no channel, since system indices start at 1.
    u32 m_handle = 0;
};

XMixResult System_Create(System* system);

}  // namespace XMix

// Handle checks: the handle's object, or the code of the failed check.
XMixResult XMixSystemValidate(XMix::System system, XMixSystemObject** object);
// Unlike the system check, this one catches only null handles.
XMixResult XMixSoundValidate(XMix::Sound sound, XMixSoundObject** object);
XMixResult XMixChannelValidate(XMix::Channel channel, XMixChannelObject** object);

XMixResult XMixGetBitsFromFormat(u32 format, u32* bits);
// Every out value may be null.
XMixResult XMixSystemGetSoftwareFormat(XMixSystemObject* system, s32* sampleRate, u32* format, s32* outputChannels,
                                       s32* maxInputChannels, s32* resampleMethod, u32* bits);
