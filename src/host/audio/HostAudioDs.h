#pragma once
// The host's DirectSound face, in our own terms: what the program's
// DirectSound output and DirectSound device call of a sound card. One device
// (besides the primary-driver entry of an enumeration), no hardware voices
// unless a test gives some, a primary buffer that takes a format and, made
// with 3-D control, offers a listener, and secondary buffers that the device
// mixes at their own frequency, volume, pan and 3-D place into an endpoint of
// the audio host, which a sink consumes on the process clock.
//
// The 3-D is simple and ours: a gain of min / (min + rolloff x (d - min)) for a
// distance d clamped to the buffer's minimum and maximum (silence beyond the
// maximum with kDsBufferMute3DAtMax), and a constant-power pan from the
// sound's azimuth in the listener's frame.
//
// "dsound.dll" in the host's module table exports:
//   "DirectSoundCreate8", "DirectSoundCreate": DsCreateProc
//   "DirectSoundEnumerateA": DsEnumerateProc
//   "GetDeviceID": DsGetDeviceIdProc
//   "DirectSoundCaptureCreate8", "DirectSoundCaptureCreate": DsCaptureCreateProc
//   "DirectSoundCaptureEnumerateA": DsEnumerateProc (the primary capture
//   entry, then the host's capture device)

#include "host/audio/HostAudio.h"

namespace host {

enum class DsResult : s32 {
    Ok = 0,
    Failed = -1,
    InvalidArg = -2,
    NoDriver = -3,
    BufferLost = -4,
    BadFormat = -5,
    NoInterface = -6,
    OutOfMemory = -7,
};

constexpr u32 kDsCapsEmulatedDriver = 0x20;
constexpr u32 kDsCapsSize = 96;
constexpr u32 kDsSpeakerStereo = 4;

struct DsCaps {
    u32 size = 0;  // the caller sets kDsCapsSize
    u32 flags = 0;
    u32 minSecondaryRate = 0;
    u32 maxSecondaryRate = 0;
    u32 freeHwMixingStreamingBuffers = 0;
    u32 maxHw3DAllBuffers = 0;
    u32 freeHw3DStreamingBuffers = 0;
};

constexpr u16 kDsFormatPcm = 1;
constexpr u16 kDsFormatExtensible = 0xFFFE;

struct DsWaveFormat {
    u16 tag = kDsFormatPcm;
    u16 channels = 2;
    u32 rate = 44100;
    u32 bytesPerSecond = 176400;
    u16 blockAlign = 4;
    u16 bits = 16;
    u16 extraSize = 0;  // 22 for the extensible form
    u16 validBits = 0;
    u32 channelMask = 0;
    bool subFormatFloat = false;  // the extensible sub-format: float, else PCM
};

// Buffer description flags.
constexpr u32 kDsBufferPrimary = 0x1;
constexpr u32 kDsBufferCtrl3D = 0x10;
constexpr u32 kDsBufferCtrlFrequency = 0x20;
constexpr u32 kDsBufferCtrlPan = 0x40;
constexpr u32 kDsBufferCtrlVolume = 0x80;
constexpr u32 kDsBufferLocHardware = 0x4;
constexpr u32 kDsBufferLocSoftware = 0x8;
constexpr u32 kDsBufferGetPosition2 = 0x10000;
constexpr u32 kDsBufferGlobalFocus = 0x8000;
constexpr u32 kDsBufferLocDefer = 0x40000;
constexpr u32 kDsBufferMute3DAtMax = 0x20000;

struct DsBufferDesc {
    u32 size = 36;  // 36, or 20 for the older form without an algorithm
    u32 flags = 0;
    u32 bytes = 0;  // 0 for the primary buffer
    const DsWaveFormat* format = nullptr;
    u8 algorithm[16] = {};
};

// Play flags and status bits. A play with kDsPlayLocHardware takes a hardware
// voice for as long as the buffer plays (it fails when none is free).
constexpr u32 kDsPlayLooping = 0x1;
constexpr u32 kDsPlayLocHardware = 0x2;
constexpr u32 kDsPlayLocSoftware = 0x4;
constexpr u32 kDsStatusPlaying = 0x1;
constexpr u32 kDsStatusLost = 0x2;
constexpr u32 kDsStatusLooping = 0x4;

enum class DsInterface { Listener3D, Buffer3D, PropertySet };

// 3-D changes wait for the listener's commit when deferred.
constexpr u32 kDsDeferred = 1;

struct DsVector {
    float x = 0, y = 0, z = 0;
};

// The listener of a device's primary buffer; it lives as long as the device.
// Its operations may throw (a test switch), as the platform's would fault.
class DsListener {
public:
    virtual ~DsListener() = default;
    virtual DsResult setPosition(const DsVector& p, u32 apply) = 0;
    virtual DsResult setOrientation(const DsVector& front, const DsVector& top, u32 apply) = 0;
    virtual DsResult setDistanceFactor(float metresPerUnit, u32 apply) = 0;
    virtual DsResult setRolloffFactor(float rolloff, u32 apply) = 0;
    virtual DsResult commitDeferredSettings() = 0;
    virtual void release() = 0;
};

// A 3-D buffer's modes.
constexpr u32 kDs3DModeNormal = 0;
constexpr u32 kDs3DModeHeadRelative = 1;
constexpr u32 kDs3DModeDisable = 2;

// Everything a 3-D buffer holds (a 64-byte record on the platform). The face
// keeps velocity and the cone for callers to read back; it applies position,
// distances and mode.
constexpr u32 kDs3DParamsSize = 64;
struct Ds3DParams {
    u32 size = kDs3DParamsSize;
    DsVector position;
    DsVector velocity;
    u32 insideConeAngle = 360;
    u32 outsideConeAngle = 360;
    DsVector coneOrientation{0, 0, 1};
    s32 coneOutsideVolume = 0;
    float minDistance = 1.0f;
    float maxDistance = 1.0e9f;
    u32 mode = kDs3DModeNormal;
};

// The 3-D face of a secondary buffer made with 3-D control; release it after use.
class Ds3DBuffer {
public:
    virtual ~Ds3DBuffer() = default;
    virtual DsResult setPosition(const DsVector& p, u32 apply) = 0;
    virtual DsResult setMinDistance(float d, u32 apply) = 0;
    virtual DsResult setMaxDistance(float d, u32 apply) = 0;
    virtual DsResult getAllParameters(Ds3DParams* out) = 0;
    virtual DsResult setAllParameters(const Ds3DParams& in, u32 apply) = 0;
    virtual DsResult setMode(u32 mode, u32 apply) = 0;
    // The buffer's other faces (the property set among them).
    virtual DsResult queryInterface(DsInterface which, void** out) = 0;
    virtual void release() = 0;
};

// Property sets (the driver's extensions, EAX among them): a set is named by a
// 16-byte GUID and a property id.
constexpr u32 kDsPropertyGet = 1;
constexpr u32 kDsPropertySet = 2;
class DsPropertySet {
public:
    virtual ~DsPropertySet() = default;
    virtual DsResult querySupport(const u8* guid, u32 id, u32* support) = 0;
    virtual DsResult set(const u8* guid, u32 id, const void* instance, u32 instanceBytes, const void* data,
                         u32 bytes) = 0;
    // The bytes last set for (guid, id), up to bytes; fails when none were.
    virtual DsResult get(const u8* guid, u32 id, const void* instance, u32 instanceBytes, void* data, u32 bytes,
                         u32* returned) = 0;
    virtual void release() = 0;
};

class DsBuffer {
public:
    virtual ~DsBuffer() = default;
    // The regions lent are the caller's until unlock, which stores them.
    virtual DsResult lock(u32 offset, u32 bytes, void** p1, u32* l1, void** p2, u32* l2, u32 flags) = 0;
    virtual DsResult unlock(void* p1, u32 l1, void* p2, u32 l2) = 0;
    virtual DsResult play(u32 reserved, u32 priority, u32 flags) = 0;
    virtual DsResult stop() = 0;
    // Bytes: play is what the sink has taken, write the first byte the device
    // has not yet read.
    virtual DsResult getCurrentPosition(u32* play, u32* write) = 0;
    virtual DsResult setCurrentPosition(u32 offset) = 0;
    virtual DsResult getStatus(u32* status) = 0;
    virtual DsResult setFormat(const DsWaveFormat& format) = 0;
    virtual DsResult setVolume(s32 hundredthsDb) = 0;  // -10000..0
    virtual DsResult setPan(s32 pan) = 0;              // -10000..10000
    virtual DsResult setFrequency(u32 hz) = 0;         // 100..200000, 0: the format's
    virtual DsResult restore() = 0;
    // Listener3D: a DsListener (primary buffers made with 3-D control);
    // Buffer3D: a Ds3DBuffer; PropertySet: a DsPropertySet.
    virtual DsResult queryInterface(DsInterface which, void** out) = 0;
    // One reference less; the last one frees the buffer.
    virtual void release() = 0;
    // The description's flags (with where it was placed) and its size.
    virtual DsResult getCaps(u32* flags, u32* bytes) { (void)flags, (void)bytes; return DsResult::Failed; }
    virtual DsResult getFormat(DsWaveFormat* format) { (void)format; return DsResult::Failed; }
    virtual void addRef() {}
    virtual u32 references() const { return 1; }
};

class DsDevice {
public:
    virtual ~DsDevice() = default;
    virtual DsResult createSoundBuffer(const DsBufferDesc& desc, DsBuffer** out) = 0;
    virtual DsResult getCaps(DsCaps* caps) = 0;
    virtual DsResult setCooperativeLevel(void* window, u32 level) = 0;
    virtual DsResult getSpeakerConfig(u32* config) = 0;
    virtual DsResult setSpeakerConfig(u32 config) { (void)config; return DsResult::Failed; }
    // A buffer sharing the source's data with a play state of its own.
    virtual DsResult duplicateSoundBuffer(DsBuffer* source, DsBuffer** out) {
        (void)source, (void)out;
        return DsResult::Failed;
    }
    virtual void release() = 0;
    // Tests: the endpoint the buffers are mixed into and, with
    // AudioClientUseMemorySinks, the sink that takes it.
    virtual AudioEndpoint* endpoint() = 0;
    virtual AudioMemorySink* memorySink() = 0;
};

// guid: 16 bytes, or null for the default device.
using DsCreateProc = DsResult (*)(const u8* guid, DsDevice** out, void* outer);
// Returns whether to go on; guid is null for the primary-driver entry.
using DsEnumCallback = bool (*)(const u8* guid, const char* description, const char* module, void* context);
using DsEnumerateProc = DsResult (*)(DsEnumCallback callback, void* context);
// The device a well-known id names (the default playback device).
using DsGetDeviceIdProc = DsResult (*)(const u8* in, u8* out);
extern const u8 kDsDefaultPlaybackId[16];

// The GUID of the host's device.
extern const u8 kDsDeviceGuid[16];

// Capture: a buffer that loops over its bytes (or stops at their end), filled
// from the host's capture source at its own rate as the clock runs.
constexpr u32 kDsCaptureLooping = 1;
struct DsCaptureBufferDesc {
    u32 size = 28;
    u32 flags = 0;
    u32 bytes = 0;
    const DsWaveFormat* format = nullptr;
};
class DsCaptureBuffer {
public:
    virtual ~DsCaptureBuffer() = default;
    virtual DsResult start(u32 flags) = 0;
    virtual DsResult stop() = 0;
    // Bytes: capture is what the device holds, read what may be read up to.
    virtual DsResult getCurrentPosition(u32* capture, u32* read) = 0;
    // Lends the buffer's own bytes, in two parts around its end.
    virtual DsResult lock(u32 offset, u32 bytes, void** p1, u32* l1, void** p2, u32* l2, u32 flags) = 0;
    virtual DsResult unlock(void* p1, u32 l1, void* p2, u32 l2) = 0;
    virtual void release() = 0;
};
class DsCaptureDevice {
public:
    virtual ~DsCaptureDevice() = default;
    // PCM or extensible of 8, 16, 24 or 32 bits or float, mono or stereo, 8000-192000 Hz.
    virtual DsResult createCaptureBuffer(const DsCaptureBufferDesc& desc, DsCaptureBuffer** out) = 0;
    virtual void release() = 0;
};
// guid: 16 bytes, or null for the default capture device.
using DsCaptureCreateProc = DsResult (*)(const u8* guid, DsCaptureDevice** out, void* outer);
// The GUID of the host's capture device.
extern const u8 kDsCaptureGuid[16];

struct DsFaults {
    bool noDriver = false;            // the primary entry alone; create fails
    bool cooperativeRefused = false;
    bool primaryFormatRefused = false;
    bool bufferCreateFails = false;   // secondary buffers
    s32 devices = -1;                 // GUID devices listed (-1: the one device)
    // Caps the device reports (0 unless set).
    u32 freeHwMixing = 0;
    u32 maxHw3DAll = 0;
    u32 freeHw3D = 0;
    bool emulatedDriver = false;
    u32 speakerConfig = kDsSpeakerStereo;
    u32 hardwareVoices = 0;           // buffers that may be placed in hardware at once
    s32 noDriverAfter = -1;           // calls answered before every call answers NoDriver
    bool longDescRefused = false;     // 36-byte descriptions refused, 20-byte ones taken
    bool no3dPrimary = false;         // a primary buffer with 3-D control is refused
    bool no3d = false;                // no 3-D at all: no listener, no 3-D buffer face
    bool priorityRefused = false;     // the cooperative level PRIORITY (2) is refused
    bool commitThrows = false;        // the listener's commit throws
    bool noCaptureDevice = false;     // capture lists the primary entry alone
    bool captureLockFails = false;
};
void DsSetFaults(const DsFaults& faults);
DsFaults DsGetFaults();
// Loses the memory of every secondary buffer: they stop, and lock and play
// answer BufferLost until restored.
void DsLoseBuffers();

// A recording property set for hardware buffers: it supports (get and set) the
// sets named here and keeps every set call. An empty list: buffers offer no
// property set.
struct DsPropertyId {
    u8 guid[16];
    u32 id;
};
struct DsPropertyCall {
    DsPropertyId property;
    std::vector<u8> data;
};
void DsSetPropertySupport(const std::vector<DsPropertyId>& supported);
std::vector<DsPropertyCall> DsTakePropertyCalls();
// Hardware voices in use on the device of the last create (0 without one).
u32 DsHardwareVoicesInUse();

}  // namespace host
