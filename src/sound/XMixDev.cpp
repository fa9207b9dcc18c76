/*
 * Turns the engine's device calls into calls on a single XMix system: raw PCM becomes an XMix
 * sound, Play starts that sound on a channel, and calls such as SetVolume, SetPan or SetPosition
 * then act on the channel the buffer holds. Initialize has to succeed before sounds can be made,
 * and a buffer has no channel until its first successful Play. Duplicated buffers share one
 * reference-counted sound but keep separate channels. The device methods take one recursive lock
 * around their library calls, because Play re-enters it through SetVolume.
 */
#include "sound/XMixDev.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "platform/crash/EdError.h"
#include "sound/SndMain.h"
#include "sound/xmix/xmix.h"
#include "sound/xmix/xmix_systemi.h"

namespace {

constexpr u32 kSilentBytes = 1411200;           // 8 seconds of 44100 Hz 16-bit stereo
constexpr u32 kLargestSilence = 64u << 20;      // a dataless buffer beyond this is refused
constexpr u32 kSndParamKeepSpeakerMode = 0xB2330D05;
constexpr u32 kModeSound2D = 0x1848;            // 2-D, software, from memory, raw PCM
// Compared with the 2-D mode, bit 0x8 gives way to 0x10 and 0x80000 is added; the bits 0x1840 are
// common to both.
constexpr u32 kModeSound3D = 0x81850;           // 3-D and world-relative in place of 2-D
constexpr u32 kModeLoopOff = 0x1;
constexpr u32 kModeLoopNormal = 0x2;
constexpr u32 kCreate3D = 0x400;
// Any one of these flags makes CreateSound choose the looping mode. Play then sets an endless loop
// count for the loop and streamed flags, not for the timed one.
constexpr u32 kCreateLooping = kSndFlagLoop | kSndFlagTimed | kSndFlagStreamed;
constexpr s32 kSoftwareChannels = 128;
constexpr s32 kUnitPcmBytes = 4;
constexpr s32 kPcm16 = 2;
constexpr s32 kExtraInfoSize = 108;

// Held around every call into XMix: the game thread and the decode thread both
// use the device.
std::recursive_mutex s_xmixLock;
using Hold = std::lock_guard<std::recursive_mutex>;

// A null address means there is no running system. Shutdown and a failed Initialize assign a fresh
// handle to return to that state.
XMix::System s_system;
s32 s_channels2d = 0;
s32 s_channels3d = 0;
s32 s_driverCount = 0;
char s_deviceName[48] = "Unknown Device";
char s_vendorName[48] = "Unknown Vendor";
u32 s_eaxCaps = 0;
// Ceiling for s_eaxLevel. FindDevice reads it while initializing, so a new value from
// SetMaxEaxLevel counts from the next Initialize on.
u32 s_eaxAllowed = 3;
u32 s_eaxLevel = 0;
u32 s_speakerClass = 0;
u32 s_forceStereo = 0;
// The decode thread reads it between passes; shutdown clears it on the game thread.
std::atomic<u32> s_seriousError{0};
// Keeps the device report to one per process, even when the device is shut down and initialized
// again.
bool s_reportWritten = false;
float s_rolloff = 1.0f;
float s_minScale = 0.15f;
float s_maxScale = 15.0f;
float s_defaultDistance = 600.0f;
// Source of silence for buffers created without data. Sharing it between sounds works because each
// sound copies its data at creation, and it is used under the lock.
u8 s_silent[kSilentBytes];
s32 s_testOutput = 0;
void* s_testDriverData = nullptr;
u32 s_testInitFlags = 0;
void (*s_testPatch)(XMixOutputObject*) = nullptr;

// One XMix sound shared by a buffer and its duplicates.
class XMixDevSound final : public CRefObject {
public:
    // Takes the creator's reference itself, so CreateSound can pass a new sound straight to a
    // buffer, while DuplicateBuffer must add a reference first.
    explicit XMixDevSound(XMix::Sound s) : sound(s) { AddRef(); }
    ~XMixDevSound() override {
        Hold hold(s_xmixLock);
        sound.release();
    }
    XMix::Sound sound;
};

// Owns one reference to the sound, which the constructor takes over without adding one, and the
// channel of the latest successful Play.
class XMixDevBuffer final : public SoundDeviceBuffer {
public:
    explicit XMixDevBuffer(XMixDevSound* s) : sound(s) { AddRef(); }
    // The channel stops before the reference is given up: that reference may be the last one, and
    // dropping it releases the sound the channel is playing.
    ~XMixDevBuffer() override {
        {
            Hold hold(s_xmixLock);
            if (channel.handle()) channel.stop();
        }
        sound->Release();
    }
    XMixDevSound* sound;
    XMix::Channel channel;
};

// The cast is unchecked apart from null, so the buffer must have been made by this device.
XMixDevBuffer* Buf(SoundDeviceBuffer* buffer) {
    KV_ASSERTM(buffer, "XMixDev: null buffer");
    return static_cast<XMixDevBuffer*>(buffer);
}

// For calls that need a started sound. Calling them before the first successful Play is a
// programming error, unlike GetPlayPosition, which answers 0 in that case.
XMixDevBuffer* WithChannel(SoundDeviceBuffer* buffer) {
    XMixDevBuffer* b = Buf(buffer);
    KV_ASSERTM(b->channel.handle(), "XMixDev: buffer without channel");
    return b;
}

void NeedSystem() {
    KV_ASSERTM(s_system.address(), "XMixDev: no system");
}

XMixVector Vec(const SndVector& v) {
    return {v.x, v.y, v.z};
}

// The highest bit is tested first, so caps with both 0x100 and 0x200 set give 3, not 2. With none
// of the three bits the level is 0.
u32 EaxFromCaps(u32 caps) {
    if (caps & 0x400) return 4;
    if (caps & 0x200) return 3;
    if (caps & 0x100) return 2;
    return 0;
}

// Finds a real name for the default output, whose own entry is just "Primary Sound Driver". It
// notes that entry's caps, rate range and speaker mode, then takes the first other driver that
// reports the same four values. The comparison runs in the same pass, so it relies on the primary
// entry being listed ahead of its twin. Without a match the name stays "Unknown Device".
void FindDevice() {
    std::snprintf(s_deviceName, sizeof s_deviceName, "Unknown Device");
    std::snprintf(s_vendorName, sizeof s_vendorName, "Unknown Vendor");
    s_driverCount = 0;
    s_system.getNumDrivers(&s_driverCount);
    u32 primaryCaps = 0;
    s32 primaryMin = 0, primaryMax = 0, primaryMode = 2;
    for (s32 i = 0; i < s_driverCount; ++i) {
        char name[128] = {};
        if (s_system.getDriverInfo(i, name, sizeof name, nullptr) != kXMixOk) continue;
        if (std::strcmp(name, "Primary Sound Driver") == 0) {
            s_system.getDriverCaps(i, &primaryCaps, &primaryMin, &primaryMax, &primaryMode);
            continue;
        }
        u32 caps = 0;
        s32 minRate = 0, maxRate = 0, mode = 0;
        if (s_system.getDriverCaps(i, &caps, &minRate, &maxRate, &mode) != kXMixOk) continue;
        if (caps == primaryCaps && minRate == primaryMin && maxRate == primaryMax && mode == primaryMode) {
            std::snprintf(s_deviceName, sizeof s_deviceName, "%s", name);
            s_eaxCaps = EaxFromCaps(caps);
            // A driver of level 4 under the starting ceiling of 3 gives 3; one of level 2 stays at
            // 2.
            s_eaxLevel = std::min(s_eaxCaps, s_eaxAllowed);
            return;
        }
    }
}

// The order matters: the output type and the test patch come before the drivers are listed, and
// channels, speaker mode and buffer sizes are set before init. It returns false at the first
// required step that fails and leaves the cleanup to Initialize.
bool InitializeSteps() {
    if (!SndGetWindow()) return false;
    if (XMix::System_Create(&s_system) != kXMixOk) return false;
    // A test's output stands in for the platform's from the start.
    if (s_testOutput) s_system.setOutput(s_testOutput);
    if (s_testOutput && s_testPatch && s_system.address()->output) s_testPatch(s_system.address()->output);
    FindDevice();
    if (s_system.setSoftwareChannels(kSoftwareChannels) != kXMixOk) return false;
    u32 caps = 0;
    s32 speakerMode = 0;
    if (s_system.getDriverCaps(0, &caps, nullptr, nullptr, &speakerMode) != kXMixOk) return false;
    // The class follows the mode driver 0 reports, so it does not change when stereo is forced
    // below.
    switch (speakerMode) {
    case 4: s_speakerClass = 2; break;
    case 5: s_speakerClass = 3; break;
    case 6: s_speakerClass = 4; break;
    default: s_speakerClass = 0; break;
    }
    // Forced stereo wins over the keep-speaker-mode parameter. When only that parameter is set, no
    // mode is set here and the library's own stays.
    if (s_forceStereo) {
        s_system.setSpeakerMode(2);
    } else if (!SndGetParam(kSndParamKeepSpeakerMode)) {
        s_system.setSpeakerMode(speakerMode);
    }
    s32 buffers = 4;
    if (caps & 0x2) {
        buffers = 10;  // an emulated driver
    } else if (!SndGetParam(kSndParamFastBuffers)) {
        const u32 quality = SndGetQuality();
        // More buffers ride out longer stalls at the price of latency. Quality 0 or 1 gives 8
        // buffers of 1024 samples, 8192 in all; quality 2 gives 6 and anything higher 4, the same
        // as the fast-buffers parameter.
        buffers = quality < 2 ? 8 : quality == 2 ? 6 : 4;
    }
    s_system.setDSPBufferSize(1024, buffers);
    // The empty branch keeps the output parameters below from replacing the test output, which was
    // set at the start.
    if (s_testOutput) {
    } else if (SndGetParam(kSndParamWinMm)) {
        s_system.setOutput(7);
        // Replaces the buffer count worked out above, whatever the quality setting gave.
        s_system.setDSPBufferSize(1024, 10);
    } else if (SndGetParam(kSndParamAsio)) {
        s_system.setOutput(10);
    }
    // If init fails with the chosen speaker mode, it is tried once more with mode 2, the one
    // forced stereo uses, before giving up.
    if (s_system.init(kSoftwareChannels, s_testInitFlags, s_testDriverData) != kXMixOk) {
        s_system.setSpeakerMode(2);
        if (s_system.init(kSoftwareChannels, s_testInitFlags, s_testDriverData) != kXMixOk) return false;
    }
    s32 total = 0;
    if (s_system.getHardwareChannels(&s_channels2d, &s_channels3d, &total) != kXMixOk) return false;
    if (!s_reportWritten) {
        s_reportWritten = true;
        static const char* const kLevels[] = {"None", "EAX 1", "EAX 2", "EAX 3", "EAX 4", "EAX 5"};
        char text[160];
        std::snprintf(text, sizeof text,
                      "3D channels  = %i\r\n2D channels  = %i\r\nEAX support  = %s\r\nDevice count = %i\r\n",
                      int(s_channels3d), int(s_channels2d), kLevels[std::min<u32>(s_eaxCaps, 5)], int(s_driverCount));
        EdLogSection("DirectSound Device Info", text);
    }
    return true;
}

class CXMixDevice final : public XMixDevice {
public:
    void AddRefBuffer(SoundDeviceBuffer* buffer) override { Buf(buffer)->AddRef(); }

    // Returns a buffer with one reference for the caller, or null on failure. Without data the
    // buffer starts as silence of the given length, which the caller can fill through Lock and
    // Unlock.
    SoundDeviceBuffer* CreateSound(u32 flags, const SndWaveFormat* format, u32 length, const void* data) override {
        KV_ASSERTM(format, "XMixDev: no format");
        u32 mode = (flags & kCreate3D) ? kModeSound3D : kModeSound2D;
        mode |= (flags & kCreateLooping) ? kModeLoopNormal : kModeLoopOff;
        // Raw PCM has no header, so length, channels, rate and sample format have to come from
        // this record; the raw codec refuses to open without it.
        XMixCreateSoundExInfo info = {};
        info.size = kExtraInfoSize;
        info.length = length;
        info.channels = format->channels;
        info.defaultFrequency = s32(format->samplesPerSec);
        info.format = kPcm16;
        Hold hold(s_xmixLock);
        void* own = nullptr;
        if (!data) {
            // Up to 1411200 bytes come from the static block, 1411201 up to 67108864 from a
            // temporary allocation, and anything larger fails.
            if (length <= kSilentBytes) {
                std::memset(s_silent, 0, length);
                data = s_silent;
            } else {
                // Wide formats of the music add-on outgrow the block: silence of their own size.
                if (length > kLargestSilence) return nullptr;
                own = std::calloc(length, 1);
                if (!own) return nullptr;
                data = own;
            }
        }
        XMix::Sound sound;
        const XMixResult r = s_system.createSound(static_cast<const char*>(data), mode, &info, &sound);
        std::free(own);  // the sound keeps its own copy
        if (r != kXMixOk || !sound.address()) return nullptr;
        return new XMixDevBuffer(new XMixDevSound(sound));
    }

    // Clearing the handle makes a second call return early and lets NeedSystem catch later use.
    void Shutdown() override {
        Hold hold(s_xmixLock);
        if (!s_system.address()) return;
        s_system.release();
        s_system = XMix::System();
    }

    // The new buffer shares the sample data but has no channel yet, so it plays independently of
    // the original. The reference is added first because the buffer's constructor only takes one
    // over.
    SoundDeviceBuffer* DuplicateBuffer(SoundDeviceBuffer* buffer) override {
        XMixDevBuffer* b = Buf(buffer);
        b->sound->AddRef();
        return new XMixDevBuffer(b->sound);
    }

    u32 HasSeriousError() override { return s_seriousError.load(); }
    u32 GetHardwareBufferCount() override { return 0; }
    const char* GetDeviceName() override { return s_deviceName; }
    u32 GetEaxLevel() override { return s_eaxLevel; }
    u32 Get2dChannelCount() override { return u32(s_channels2d); }
    u32 Get3dChannelCount() override { return u32(s_channels3d); }

    // Returns 0 and leaves position untouched when the buffer has not been played yet.
    u32 GetPlayPosition(SoundDeviceBuffer* buffer, u32* position) override {
        XMixDevBuffer* b = Buf(buffer);
        Hold hold(s_xmixLock);
        if (!b->channel.handle()) return 0;
        return b->channel.getPosition(position, kUnitPcmBytes) == kXMixOk;
    }

    u32 GetSpeakerClass() override { return s_speakerClass; }
    const char* GetVendorName() override { return "Unknown Vendor"; }

    u32 Initialize() override {
        Hold hold(s_xmixLock);
        if (InitializeSteps()) return 1;
        LogPrintA(2, "Unable to initialize XMix.");
        if (s_system.address()) s_system.release();
        s_system = XMix::System();
        return 0;
    }

    // The region belongs to the shared sound, so what is written here is heard through the
    // duplicates too. The library wants both pointers before both lengths, unlike this interface.
    u32 Lock(SoundDeviceBuffer* buffer, u32 offset, u32 length, void** region1, u32* length1, void** region2,
             u32* length2) override {
        XMixDevBuffer* b = Buf(buffer);
        KV_ASSERTM(b->sound, "XMixDev: buffer without sound");
        Hold hold(s_xmixLock);
        return b->sound->sound.lock(offset, length, region1, region2, length1, length2) == kXMixOk;
    }

    // The channel starts paused and is released only at the end, so that volume, pan, pitch and
    // position are in place before anything is heard.
    void Play(const SndPlayParams* params, const SndWaveFormat* format, SoundDeviceBuffer* buffer) override {
        XMixDevBuffer* b = Buf(buffer);
        KV_ASSERTM(b->sound, "XMixDev: buffer without sound");
        Hold hold(s_xmixLock);
        XMix::Channel channel;
        // On failure the buffer keeps its earlier channel, which goes on playing.
        if (s_system.playSound(-1, b->sound->sound, true, &channel) != kXMixOk) return;
        // A buffer tracks one channel: the one it replaces stops, or a looping
        // sound would play on for ever untracked.
        if (b->channel.handle()) b->channel.stop();
        // Must be stored before SetVolume, which works on the buffer's channel and asserts that it
        // exists.
        b->channel = channel;
        SetVolume(buffer, params->volume);
        if (params->flags & (kSndFlagLoop | kSndFlagStreamed)) channel.setLoopCount(-1);
        if (params->flags & kSndFlagPan) channel.setPan(params->pan);
        // Pitch is a factor on the format's rate: 22050 Hz with a pitch of 1.5 plays at 33075 Hz.
        if ((params->flags & kSndFlagPitch) && format) channel.setFrequency(float(format->samplesPerSec) * params->pitch);
        if (!s_seriousError && (params->flags & kSndFlag3d)) {
            const float distance = (params->flags & kSndFlagDistance) ? params->distance : s_defaultDistance;
            // With the starting scales 0.15 and 15, the default distance of 600 gives a minimum of
            // 90 and a maximum of 9000.
            channel.set3DMinMaxDistance(s_minScale * distance, s_maxScale * distance);
            const XMixVector at = Vec(params->position), still = {0, 0, 0};
            channel.set3DAttributes(&at, &still);
        }
        channel.setPaused(false);
    }

    u32 IsPlaying(SoundDeviceBuffer* buffer) override {
        XMixDevBuffer* b = WithChannel(buffer);
        Hold hold(s_xmixLock);
        // Preset so that a failing query counts as not playing.
        bool playing = false;
        b->channel.isPlaying(&playing);
        return playing;
    }

    void ReleaseBuffer(SoundDeviceBuffer* buffer) override { Buf(buffer)->Release(); }
    void SetMaxEaxLevel(u32 level) override { s_eaxAllowed = level; }
    void SetMaxHardwareBuffers(u32) override {}
    void SetForceStereo(u32 flag) override { s_forceStereo = flag; }

    // The rolloff reaches the running system at once, while the scales and the default distance
    // are read by Play and so affect only sounds started later.
    void Set3dSettings(float rolloff, float minScale, float maxScale, float defaultDistance) override {
        s_rolloff = rolloff;
        s_minScale = minScale;
        s_maxScale = maxScale;
        s_defaultDistance = defaultDistance;
        Hold hold(s_xmixLock);
        NeedSystem();
        s_system.set3DSettings(1.0f, 0.0254f, rolloff);
    }

    void ClearSeriousError() override { s_seriousError = 0; }

    void EndLoop(SoundDeviceBuffer* buffer) override {
        XMixDevBuffer* b = WithChannel(buffer);
        Hold hold(s_xmixLock);
        b->channel.setLoopCount(0);
    }

    void Commit() override {
        Hold hold(s_xmixLock);
        NeedSystem();
        s_system.update();
    }

    void SetFrequency(SoundDeviceBuffer* buffer, u32 samplesPerSec) override {
        XMixDevBuffer* b = WithChannel(buffer);
        Hold hold(s_xmixLock);
        b->channel.setFrequency(float(samplesPerSec));
    }

    void UpdateListener(const SndVector* position, const SndVector* forward) override {
        Hold hold(s_xmixLock);
        NeedSystem();
        const XMixVector at = Vec(*position), still = {0, 0, 0}, ahead = Vec(*forward), up = {0, 0, -1};
        s_system.set3DListenerAttributes(0, &at, &still, &ahead, &up);
    }

    void SetEnvironment(const SndEnvironment*) override {}

    void SetPan(SoundDeviceBuffer* buffer, float pan) override {
        XMixDevBuffer* b = WithChannel(buffer);
        Hold hold(s_xmixLock);
        b->channel.setPan(pan);
    }

    void SetPosition(SoundDeviceBuffer* buffer, const SndVector* position) override {
        XMixDevBuffer* b = WithChannel(buffer);
        Hold hold(s_xmixLock);
        NeedSystem();
        const XMixVector at = Vec(*position), still = {0, 0, 0};
        b->channel.set3DAttributes(&at, &still);
    }

    void SetBufferEax(SoundDeviceBuffer*, const SndEaxRecord*) override {}

    // Converts hundredths of dB to a linear factor, 10^(volume / 2000): 0 gives 1.0, -2000 gives
    // 0.1, and the floor of -10000 gives 0.00001. Values above 0 are a programming error.
    void SetVolume(SoundDeviceBuffer* buffer, s32 volume) override {
        XMixDevBuffer* b = WithChannel(buffer);
        KV_ASSERTM(volume <= 0, "XMixDev: volume above 0");
        volume = std::max(volume, -10000);
        Hold hold(s_xmixLock);
        b->channel.setVolume(float(std::pow(10.0, double(volume) / 2000.0)));
    }

    // Takes the regions and lengths that Lock handed out for the same buffer.
    void Unlock(SoundDeviceBuffer* buffer, void* region1, u32 length1, void* region2, u32 length2) override {
        XMixDevBuffer* b = Buf(buffer);
        KV_ASSERTM(b->sound, "XMixDev: buffer without sound");
        Hold hold(s_xmixLock);
        b->sound->sound.unlock(region1, region2, length1, length2);
    }
};

CXMixDevice s_device;

}  // namespace

// The device is a static object: callers must not delete it, and it can be fetched before
// Initialize.
SoundDevice* XMixDeviceGet() {
    return &s_device;
}

void XMixDevSetTestOutput(s32 outputType, void* extraDriverData, u32 initFlags) {
    s_testOutput = outputType;
    s_testDriverData = extraDriverData;
    s_testInitFlags = initFlags;
}

void XMixDevSetTestOutputPatch(void (*patch)(XMixOutputObject* output)) {
    s_testPatch = patch;
}

XMixSystemObject* XMixDevGetSystem() {
    return s_system.address();
}

u32 XMixDevGetChannel(SoundDeviceBuffer* buffer) {
    return Buf(buffer)->channel.handle();
}

// Also lifts forced stereo and restores the EAX ceiling of 3. A running system, the speaker class
// and the installed test output stay as they are.
void XMixDevResetForTest() {
    s_reportWritten = false;
    s_forceStereo = 0;
    s_eaxAllowed = 3;
    s_eaxCaps = s_eaxLevel = 0;
}
