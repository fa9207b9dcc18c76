// The DirectSound output over the audio host's DirectSound face.

#include "sound/xmix/output/xmix_output_dsound.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "host/audio/HostAudioDs.h"
#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_os_misc.h"
#include "sound/xmix/xmix_output.h"
#include "sound/xmix/xmix_systemi.h"

namespace {

const char kSrc[] = "xmix_output_dsound";

constexpr s32 kMaxDrivers = 32;
constexpr u32 kInit3DAlgorithmFlags = 0x200 | 0x400 | 0x800;
constexpr u32 kModeLoopNormal = 0x2;
constexpr u32 kMode3D = 0x10;
constexpr u32 kModeSingleOwner = 0x20000;
constexpr u32 kMixBufferMode = 0x2002A;
constexpr u32 kCooperativePriority = 2;

constexpr u8 kAlgorithmNoVirtualisation[16] = {0x3F, 0x33, 0x41, 0xC2, 0x1B, 0x1C, 0xD2, 0x11,
                                               0x94, 0xF5, 0x00, 0xC0, 0x4F, 0xC2, 0x8A, 0xCA};
constexpr u8 kAlgorithmHrtfLight[16] = {0x42, 0x33, 0x41, 0xC2, 0x1B, 0x1C, 0xD2, 0x11,
                                        0x94, 0xF5, 0x00, 0xC0, 0x4F, 0xC2, 0x8A, 0xCA};
constexpr u8 kAlgorithmHrtfFull[16] = {0x40, 0x33, 0x41, 0xC2, 0x1B, 0x1C, 0xD2, 0x11,
                                       0x94, 0xF5, 0x00, 0xC0, 0x4F, 0xC2, 0x8A, 0xCA};

// Stands for the desktop window when init is given none: the face only asks
// for a window, and there is no desktop here.
char s_desktopWindow;

struct DsDriver {
    char* name;
    XMixGuid guid;
};

struct DirectSoundOutput {
    void* library;
    void* library3D;
    u8 loaded;
    u8 comInitialised;
    s32 version;
    host::DsCreateProc create;
    host::DsEnumerateProc enumerate;
    void* captureCreate;
    void* captureEnumerate;
    s32 driverCount;
    DsDriver drivers[kMaxDrivers];
    s32 recordCount;
    DsDriver recordDrivers[kMaxDrivers];
    u32 initFlags;
    u8 globalFocus;
    host::DsDevice* device;
    void* listener;
    u8 emulated2D;
    u8 emulated3D;
    float minRate;
    float maxRate;
    s32 channels2D;
    s32 channels3D;
    u32 blockLength;
    s32 blockCount;
    float distanceFactor;
    float rolloffFactor;
    float dopplerFactor;
    u8 commitPending;
    s32 eaxLevel;
    XMixChannelPool* pool2D;
    XMixChannelPool* pool3D;
    ChannelReal* channels2DArray;
    s32 channels2DMade;
    ChannelReal* channels3DArray;
    s32 channels3DMade;
    DirectSoundSample* mixSample;
    u32 memoryCurrent;
    u32 memoryPeak;
};

DirectSoundOutput* Data(OutputState* state) {
    return static_cast<DirectSoundOutput*>(XMixOutputPluginData(state, sizeof(OutputPolled), sizeof(DirectSoundOutput)));
}

XMixResult Load(DirectSoundOutput* d) {
    if (d->loaded) return kXMixOk;
    if (!d->library && XMixLibraryLoad("dsound.dll", &d->library) != kXMixOk) return kXMixErrOutputInit;
    // The 3-D algorithms' library is optional: without it the algorithms are
    // simply not asked for by the card.
    if ((d->initFlags & kInit3DAlgorithmFlags) && !d->library3D) XMixLibraryLoad("dsound3d.dll", &d->library3D);
    d->version = 3;
    void* entry = nullptr;
    if (XMixLibraryGetSymbol(d->library, "DirectSoundCreate8", &entry) == kXMixOk) {
        d->version = 8;
    } else if (XMixLibraryGetSymbol(d->library, "DirectSoundCreate", &entry) != kXMixOk) {
        return kXMixErrOutputInit;
    }
    d->create = reinterpret_cast<host::DsCreateProc>(entry);
    entry = nullptr;
    XMixLibraryGetSymbol(d->library, "DirectSoundEnumerateA", &entry);
    d->enumerate = reinterpret_cast<host::DsEnumerateProc>(entry);
    // Version 9 needs the system directory to find Direct3D 9 in; it is not
    // known here, so the version stays 8.
    d->captureCreate = nullptr;
    if (XMixLibraryGetSymbol(d->library, "DirectSoundCaptureCreate8", &d->captureCreate) != kXMixOk) {
        XMixLibraryGetSymbol(d->library, "DirectSoundCaptureCreate", &d->captureCreate);
    }
    d->captureEnumerate = nullptr;
    XMixLibraryGetSymbol(d->library, "DirectSoundCaptureEnumerateA", &d->captureEnumerate);
    d->loaded = 1;
    return kXMixOk;
}

void FreeNames(DsDriver* list, s32* count) {
    for (s32 i = 0; i < *count; ++i) {
        if (list[i].name) XMixMemFree(list[i].name, kSrc, __LINE__, 0);
        list[i].name = nullptr;
    }
    *count = 0;
}

bool EnumerateOne(const u8* guid, const char* description, const char*, void* context) {
    auto* d = static_cast<DirectSoundOutput*>(context);
    // The primary driver's entry has no GUID: it is the default device again.
    if (d->driverCount >= kMaxDrivers || !guid) return true;
    const u32 length = description ? u32(std::strlen(description)) : 0;
    auto* name = static_cast<char*>(XMixMemCalloc(length + 1, kSrc, __LINE__, 0));
    if (!name) return true;
    if (length) std::memcpy(name, description, length);
    DsDriver& entry = d->drivers[d->driverCount++];
    entry.name = name;
    std::memcpy(entry.guid.bytes, guid, 16);
    return true;
}

XMixResult LoadAndEnumerate(XMixOutputObject* output, DirectSoundOutput* d) {
    XMixResult r = Load(d);
    if (r != kXMixOk) return r;
    if (output->driversEnumerated[0]) return kXMixOk;
    FreeNames(d->drivers, &d->driverCount);
    if (d->enumerate) d->enumerate(EnumerateOne, d);
    output->driversEnumerated[0] = 1;
    return kXMixOk;
}

const u8* DriverGuid(DirectSoundOutput* d, s32 index) {
    return index < 0 || index >= d->driverCount ? nullptr : d->drivers[index].guid.bytes;
}

void FreeChannels(ChannelReal** array, s32* made) {
    for (s32 i = 0; i < *made; ++i) (*array)[i].~ChannelReal();
    if (*array) XMixMemFree(*array, kSrc, __LINE__, 0);
    *array = nullptr;
    *made = 0;
}

XMixResult StopMixing(XMixOutputObject* output, DirectSoundOutput* d);

XMixResult Close(OutputState* state) {
    DirectSoundOutput* d = Data(state);
    XMixOutputObject* output = XMixOutputFromState(state);
    if (!d || !output) return kXMixOk;
    // A mixing buffer still playing would outlive its device.
    if (d->mixSample) StopMixing(output, d);
    d->eaxLevel = 0;
    if (d->pool2D) XMixChannelPoolRelease(d->pool2D);
    if (d->pool3D) XMixChannelPoolRelease(d->pool3D);
    d->pool2D = d->pool3D = nullptr;
    output->pool = output->pool2 = nullptr;
    FreeChannels(&d->channels2DArray, &d->channels2DMade);
    FreeChannels(&d->channels3DArray, &d->channels3DMade);
    d->listener = nullptr;
    if (d->device) d->device->release();
    d->device = nullptr;
    if (d->library3D) XMixLibraryFree(d->library3D);
    if (d->library) XMixLibraryFree(d->library);
    d->library3D = d->library = nullptr;
    d->create = nullptr;
    d->enumerate = nullptr;
    d->loaded = 0;
    FreeNames(d->drivers, &d->driverCount);
    FreeNames(d->recordDrivers, &d->recordCount);
    output->driversEnumerated[0] = output->driversEnumerated[1] = 0;
    return kXMixOk;
}

XMixResult GetDriverCount(OutputState* state, s32* count) {
    if (!count) return kXMixErrInvalidParam;
    DirectSoundOutput* d = Data(state);
    if (!d) return kXMixErrUninitialised;
    XMixResult r = LoadAndEnumerate(XMixOutputFromState(state), d);
    if (r != kXMixOk) return r;
    *count = d->driverCount;
    return kXMixOk;
}

XMixResult GetDriverInfo(OutputState* state, s32 index, char* name, s32 nameLength, XMixGuid* guid) {
    DirectSoundOutput* d = Data(state);
    if (!d) return kXMixErrUninitialised;
    XMixResult r = LoadAndEnumerate(XMixOutputFromState(state), d);
    if (r != kXMixOk) return r;
    if (index < 0 || index >= d->driverCount) return kXMixErrInvalidParam;
    if (name && nameLength > 0) {
        std::strncpy(name, d->drivers[index].name, size_t(nameLength - 1));
        name[nameLength - 1] = '\0';
    }
    if (guid) *guid = d->drivers[index].guid;
    return kXMixOk;
}

// Hardware 3-D voices count only on a real driver reporting a sane number.
s32 Hardware3D(const host::DsCaps& caps) {
    if (caps.maxHw3DAllBuffers >= 1 && caps.maxHw3DAllBuffers <= 200 && !(caps.flags & host::kDsCapsEmulatedDriver)) {
        return s32(caps.freeHw3DStreamingBuffers);
    }
    return 0;
}

XMixResult CreateDevice(DirectSoundOutput* d, s32 index) {
    if (!d->create) return kXMixErrOutputInit;
    const u8* guid = index < 0 ? nullptr : DriverGuid(d, index);
    if (index >= 0 && !guid) return kXMixErrInvalidParam;
    host::DsDevice* device = nullptr;
    if (d->create(guid, &device, nullptr) != host::DsResult::Ok || !device) return kXMixErrOutputInit;
    d->device = device;
    return kXMixOk;
}

XMixResult GetDriverCapsExtended(OutputState* state, s32 index, u32* caps, s32* minRate, s32* maxRate,
                                 s32* speakerMode, s32* hardware2D, s32* hardware3D, s32* hardwareTotal) {
    DirectSoundOutput* d = Data(state);
    XMixOutputObject* output = XMixOutputFromState(state);
    if (!d || !output) return kXMixErrUninitialised;
    XMixResult r = LoadAndEnumerate(output, d);
    if (r != kXMixOk) return r;
    if (d->driverCount == 0) return kXMixErrOutputInit;
    d->comInitialised = 1;
    r = CreateDevice(d, index);
    if (r != kXMixOk) {
        Close(state);
        return r;
    }
    host::DsCaps dc;
    dc.size = host::kDsCapsSize;
    if (d->device->getCaps(&dc) != host::DsResult::Ok) {
        Close(state);
        return kXMixErrOutputDriverCall;
    }
    s32 low = s32(dc.minSecondaryRate), high = s32(dc.maxSecondaryRate);
    const s32 twoD = dc.freeHwMixingStreamingBuffers ? s32(dc.freeHwMixingStreamingBuffers) : 32;
    const s32 threeD = Hardware3D(dc);
    u32 c = 0;
    if (dc.flags & host::kDsCapsEmulatedDriver) c |= 0x2;
    if (threeD) {
        c |= 0x1;
    } else {
        low = 100;
        high = 200000;
    }
    if (d->version == 9) c |= 0xFC;
    // EAX is probed on hardware 3-D voices, which come with the hardware channels.
    u32 config = 0;
    if (d->device->getSpeakerConfig(&config) == host::DsResult::Ok && speakerMode) {
        switch (config & 0xFFFF) {
        case 2: *speakerMode = kXMixSpeakerMono; break;
        case 3: *speakerMode = kXMixSpeakerQuad; break;
        case 5: *speakerMode = kXMixSpeakerSurround; break;
        case 6: *speakerMode = kXMixSpeaker51; break;
        case 7:
        case 8: *speakerMode = kXMixSpeaker71; break;
        case 1:
        case 4: *speakerMode = kXMixSpeakerStereo; break;
        default: break;
        }
    }
    if (caps) *caps = c;
    if (minRate) *minRate = low;
    if (maxRate) *maxRate = high;
    if (hardware2D) *hardware2D = twoD;
    if (hardware3D) *hardware3D = threeD;
    if (hardwareTotal) *hardwareTotal = twoD + threeD;
    Close(state);
    return kXMixOk;
}

// A pool of channels that never play, until the hardware channels land.
XMixResult MakePool(XMixOutputObject* output, s32 count, XMixChannelPool** pool, ChannelReal** array,
                    s32* made) {
    auto* p = static_cast<XMixChannelPool*>(XMixMemCalloc(sizeof(XMixChannelPool), kSrc, __LINE__, 0));
    if (!p) return kXMixErrMemory;
    XMixChannelPoolInit(p);
    XMixResult r = XMixChannelPoolSetup(p, output->system, output, count);
    if (r != kXMixOk) {
        XMixMemFree(p, kSrc, __LINE__, 0);
        return r;
    }
    *pool = p;
    *array = static_cast<ChannelReal*>(XMixMemCalloc(u32(count) * sizeof(ChannelReal), kSrc, __LINE__, 0));
    if (!*array) return kXMixErrMemory;
    for (s32 i = 0; i < count; ++i) {
        ChannelReal* channel = new (&(*array)[i]) ChannelReal();
        *made = i + 1;
        r = XMixChannelPoolSetChannel(p, i, channel, nullptr);
        if (r != kXMixOk) return r;
    }
    return kXMixOk;
}

s32 Clamp(s32 count, s32 minimum, s32 maximum) {
    if (count < minimum) return 0;
    return count > maximum ? maximum : count;
}

XMixResult InitSteps(OutputState* state, DirectSoundOutput* d, XMixOutputObject* output, s32 driver, s32 rate,
                     u32 blockLength, s32 blockCount, void* window) {
    XMixResult r = CreateDevice(d, driver);
    if (r != kXMixOk) return r;
    if (!window) {
        window = &s_desktopWindow;
        d->globalFocus = 1;
    }
    if (d->device->setCooperativeLevel(window, kCooperativePriority) != host::DsResult::Ok) {
        return kXMixErrOutputCooperative;
    }
    host::DsCaps dc;
    dc.size = host::kDsCapsSize;
    if (d->device->getCaps(&dc) != host::DsResult::Ok) return kXMixErrOutputDriverCall;
    d->minRate = float(dc.minSecondaryRate);
    d->maxRate = float(dc.maxSecondaryRate);
    d->channels2D = s32(dc.freeHwMixingStreamingBuffers);
    if (d->channels2D == 0) {
        d->emulated2D = 1;
        d->channels2D = 32;
    }
    d->channels3D = Hardware3D(dc);
    if (d->channels3D == 0) {
        d->emulated3D = 1;
        d->minRate = 100.0f;
        d->maxRate = 200000.0f;
        d->channels3D = 32;
    }
    XMixSystemObject* system = output->system;
    d->channels2D = Clamp(d->channels2D, system->minHardware2D, system->maxHardware2D);
    d->channels3D = Clamp(d->channels3D, system->minHardware3D, system->maxHardware3D);
    d->blockLength = blockLength;
    s32 count = blockCount;
    while (u64(blockLength) * u64(count) * 1000 / u64(rate) < 500) ++count;
    d->blockCount = count;
    output->extraBlocks = count - blockCount;

    host::DsBufferDesc desc;
    desc.size = d->version < 8 ? 20 : 36;
    desc.flags = host::kDsBufferPrimary | host::kDsBufferCtrl3D;
    host::DsBuffer* primary = nullptr;
    if (d->device->createSoundBuffer(desc, &primary) != host::DsResult::Ok || !primary) {
        return kXMixErrOutputCreateBuffer;
    }
    host::DsWaveFormat format;  // PCM, stereo, 44100 Hz, 16 bits
    if (primary->setFormat(format) != host::DsResult::Ok) {
        primary->release();
        return kXMixErrOutputFormat;
    }
    void* listener = nullptr;
    if (primary->queryInterface(host::DsInterface::Listener3D, &listener) != host::DsResult::Ok) {
        d->channels3D = 0;
        listener = nullptr;
    }
    d->listener = listener;
    primary->release();
    // EAX is probed on hardware 3-D voices, which come with the hardware channels.
    if (d->channels2D > 0) {
        r = MakePool(output, d->channels2D, &d->pool2D, &d->channels2DArray, &d->channels2DMade);
        if (r != kXMixOk) return r;
    }
    if (d->channels3D > 0) {
        r = MakePool(output, d->channels3D, &d->pool3D, &d->channels3DArray, &d->channels3DMade);
        if (r != kXMixOk) return r;
    }
    output->pool = d->pool2D;
    output->pool2 = d->pool3D;
    (void)state;
    return kXMixOk;
}

XMixResult InitEx(OutputState* state, s32 driver, u32 flags, s32* rate, s32, u32*, s32*, u32 blockLength,
                  s32 blockCount, void*, void*, void* window) {
    DirectSoundOutput* d = Data(state);
    XMixOutputObject* output = XMixOutputFromState(state);
    if (!d || !output || !output->system) return kXMixErrUninitialised;
    if (!rate || *rate <= 0 || blockLength == 0 || blockCount <= 0) return kXMixErrInvalidParam;
    d->eaxLevel = 0;
    d->initFlags = flags;
    XMixResult r = LoadAndEnumerate(output, d);
    if (r != kXMixOk) return r;
    if (d->driverCount == 0) return kXMixErrOutputInit;
    d->comInitialised = 1;
    r = InitSteps(state, d, output, driver, *rate, blockLength, blockCount, window);
    if (r != kXMixOk) {
        Close(state);
        return r;
    }
    d->memoryCurrent = d->memoryPeak = 0;
    d->distanceFactor = d->rolloffFactor = d->dopplerFactor = -1.0f;
    return kXMixOk;
}

// The 3-D listener is updated through the card's listener and the 3-D pool;
// the face offers no listener, so there is never anything to update.
XMixResult Update(OutputState*) {
    return kXMixOk;
}

XMixResult GetHandle(OutputState* state, void** handle) {
    DirectSoundOutput* d = Data(state);
    if (!handle || !d) return kXMixErrInvalidParam;
    *handle = d->device;
    return kXMixOk;
}

XMixResult GetPosition(OutputState* state, u32* position) {
    DirectSoundOutput* d = Data(state);
    XMixOutputObject* output = XMixOutputFromState(state);
    if (!position || !d || !output || !d->mixSample || !d->mixSample->buffer) return kXMixErrInvalidParam;
    u32 play = 0, write = 0;
    if (d->mixSample->buffer->getCurrentPosition(&play, &write) != host::DsResult::Ok) return kXMixErrOutputDriverCall;
    const u32 bytes = output->extraBlocks != 0 ? write : play;
    u32 samples = 0;
    XMixGetSamplesFromBytes(bytes, &samples, d->mixSample->channels, d->mixSample->format);
    *position = samples;
    return kXMixOk;
}

XMixResult Lock(OutputState* state, u32 offset, u32 length, void** p1, void** p2, u32* l1, u32* l2) {
    DirectSoundOutput* d = Data(state);
    if (!d || !d->mixSample) return kXMixErrInvalidParam;
    return DirectSoundSampleLock(d->mixSample, offset, length, p1, p2, l1, l2);
}

XMixResult Unlock(OutputState* state, void* p1, void* p2, u32 l1, u32 l2) {
    DirectSoundOutput* d = Data(state);
    if (!d || !d->mixSample) return kXMixErrInvalidParam;
    return DirectSoundSampleUnlock(d->mixSample, p1, p2, l1, l2);
}

XMixResult CreateSample(OutputState* state, u32 mode, void* formatRecord, void** out);

XMixResult Start(OutputState* state) {
    DirectSoundOutput* d = Data(state);
    XMixOutputObject* output = XMixOutputFromState(state);
    if (!d || !output || !output->system || !d->device) return kXMixErrUninitialised;
    if (d->mixSample) return kXMixOk;
    s32 rate = 0, channels = 0;
    u32 format = 0;
    XMixSystemGetSoftwareFormat(output->system, &rate, &format, &channels, nullptr, nullptr, nullptr);
    XMixWaveFormat wave = {};
    wave.format = format;
    wave.channels = channels;
    wave.lengthPcm = d->blockLength * u32(d->blockCount);
    void* made = nullptr;
    XMixResult r = CreateSample(state, kMixBufferMode, &wave, &made);
    if (r != kXMixOk) return r;
    auto* sample = static_cast<DirectSoundSample*>(made);
    sample->defaultFrequency = float(rate);
    sample->frequency = float(rate);
    sample->system = output->system;
    d->mixSample = sample;
    r = XMixSoftwareMixerStart(static_cast<OutputPolled*>(output));
    if (r != kXMixOk) return r;
    host::DsBuffer* b = sample->buffer;
    if (b->setVolume(0) != host::DsResult::Ok || b->setFrequency(u32(rate)) != host::DsResult::Ok ||
        b->setPan(0) != host::DsResult::Ok || b->play(0, 0, host::kDsPlayLooping) != host::DsResult::Ok) {
        return kXMixErrOutputDriverCall;
    }
    return kXMixOk;
}

XMixResult StopMixing(XMixOutputObject* output, DirectSoundOutput* d) {
    if (d->mixSample->buffer) d->mixSample->buffer->stop();
    XMixResult r = XMixSoftwareMixerStop(static_cast<OutputPolled*>(output));
    if (r != kXMixOk) return r;
    DirectSoundSampleRelease(d->mixSample);
    d->mixSample = nullptr;
    return kXMixOk;
}

XMixResult Stop(OutputState* state) {
    DirectSoundOutput* d = Data(state);
    XMixOutputObject* output = XMixOutputFromState(state);
    if (!d || !output || !d->mixSample) return kXMixErrUninitialised;
    return StopMixing(output, d);
}

u32 ChannelMaskFor(s32 speakerMode) {
    switch (speakerMode) {
    case kXMixSpeakerMono: return 0x4;
    case kXMixSpeakerStereo: return 0x3;
    case kXMixSpeakerQuad: return 0x33;
    case kXMixSpeakerSurround: return 0x37;
    case kXMixSpeaker51: return 0x3F;
    case kXMixSpeaker71: return 0x63F;
    default: return 0;
    }
}

void FreeSampleRecord(DirectSoundSample* sample) {
    if (sample->allocated) XMixSoundFree(sample);
}

XMixResult CreateSample(OutputState* state, u32 mode, void* formatRecord, void** out) {
    DirectSoundOutput* d = Data(state);
    XMixOutputObject* output = XMixOutputFromState(state);
    if (!out) return kXMixErrInvalidParam;
    if (!d || !output) return kXMixErrUninitialised;
    const auto* wave = static_cast<const XMixWaveFormat*>(formatRecord);
    u32 bits = 0;
    if (wave) {
        if (XMixGetBitsFromFormat(wave->format, &bits) != kXMixOk) return kXMixErrFormat;
        if (bits == 0 && wave->format != kXMixFormatNone) {
            return wave->format == 7 || wave->format == 10 ? kXMixErrNeedsSoftware : kXMixErrFormat;
        }
        if (d->version < 9 && (bits > 16 || wave->channels > 2)) return kXMixErrFormat;
    }
    auto* sample = static_cast<DirectSoundSample*>(*out);
    if (!sample) {
        void* block = XMixMemCalloc(sizeof(DirectSoundSample), kSrc, __LINE__, 0);
        if (!block) return kXMixErrMemory;
        sample = new (block) DirectSoundSample();
        sample->allocated = 1;
    }
    if (!wave) {
        *out = sample;
        return kXMixOk;
    }
    if (!d->device || wave->channels < 1) {
        FreeSampleRecord(sample);
        return kXMixErrUninitialised;
    }
    const u32 channels = u32(wave->channels);
    const u64 bytes = u64(wave->lengthPcm) * bits / 8 * channels;
    const bool pcm816 = (wave->format == kXMixFormatPcm8 || wave->format == kXMixFormatPcm16) && channels <= 2;
    host::DsBufferDesc desc;
    desc.size = 36;
    desc.flags = host::kDsBufferGetPosition2 | host::kDsBufferCtrlVolume | host::kDsBufferCtrlFrequency;
    if (d->globalFocus) desc.flags |= host::kDsBufferGlobalFocus;
    if (!(mode & kModeSingleOwner)) desc.flags |= host::kDsBufferLocDefer;
    sample->softwareLocation = 1;
    const bool threeD = (mode & kMode3D) != 0;
    if (threeD) {
        if (channels > 2 || !pcm816) {
            FreeSampleRecord(sample);
            return kXMixErrFormat;
        }
        desc.flags |= host::kDsBufferCtrl3D;
        if (!d->emulated3D) sample->softwareLocation = 0;
        if (mode & kModeSingleOwner) desc.flags |= d->emulated3D ? host::kDsBufferLocSoftware : host::kDsBufferLocHardware;
        if (d->emulated3D) {
            if (d->initFlags & 0x200) {
                std::memcpy(desc.algorithm, kAlgorithmNoVirtualisation, 16);
            } else if (d->initFlags & 0x400) {
                std::memcpy(desc.algorithm, kAlgorithmHrtfLight, 16);
            } else if (d->initFlags & 0x800) {
                std::memcpy(desc.algorithm, kAlgorithmHrtfFull, 16);
            }
        }
    } else {
        desc.flags |= host::kDsBufferCtrlPan;
        if (!d->emulated2D && pcm816) sample->softwareLocation = 0;
        if (mode & kModeSingleOwner) desc.flags |= d->emulated2D ? host::kDsBufferLocSoftware : host::kDsBufferLocHardware;
    }
    host::DsWaveFormat format;
    if (d->version < 9 || threeD || pcm816) {
        format.tag = host::kDsFormatPcm;
    } else {
        format.tag = host::kDsFormatExtensible;
        format.extraSize = 22;
        format.validBits = u16(bits);
        format.channelMask = wave->speakerMask & 0xFFFFF;
        if (format.channelMask == 0) format.channelMask = ChannelMaskFor(output->system ? output->system->speakerMode : 0);
        format.subFormatFloat = wave->format == kXMixFormatFloat;
    }
    format.channels = u16(channels);
    format.bits = u16(bits);
    format.blockAlign = u16(bits * channels / 8);
    format.rate = 44100;
    format.bytesPerSecond = u32(format.blockAlign) * 44100;
    desc.format = &format;
    desc.bytes = bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : u32(bytes);
    host::DsBuffer* buffer = nullptr;
    if (d->device->createSoundBuffer(desc, &buffer) != host::DsResult::Ok || !buffer) {
        FreeSampleRecord(sample);
        return kXMixErrOutputCreateBuffer;
    }
    sample->buffer = buffer;
    sample->byteSize = desc.bytes;
    sample->output = d;
    sample->format = wave->format;
    sample->channels = wave->channels;
    sample->mode = mode;
    sample->system = output->system;
    d->memoryCurrent += desc.bytes;
    d->memoryPeak = std::max(d->memoryPeak, d->memoryCurrent);
    if (threeD && (mode & kModeSingleOwner)) {
        if (buffer->queryInterface(host::DsInterface::Buffer3D, &sample->buffer3D) != host::DsResult::Ok) {
            sample->buffer3D = nullptr;
            DirectSoundSampleRelease(sample);
            return kXMixErrOutputCreateBuffer;
        }
    }
    void* p1 = nullptr;
    void* p2 = nullptr;
    u32 l1 = 0, l2 = 0;
    XMixResult r = DirectSoundSampleLock(sample, 0, desc.bytes, &p1, &p2, &l1, &l2);
    if (r == kXMixOk) {
        if (p1) std::memset(p1, 0, l1);
        if (p2) std::memset(p2, 0, l2);
        r = DirectSoundSampleUnlock(sample, p1, p2, l1, l2);
    }
    if (r == kXMixOk && buffer->setCurrentPosition(0) != host::DsResult::Ok) r = kXMixErrOutputDriverCall;
    if (r != kXMixOk) {
        DirectSoundSampleRelease(sample);
        return r;
    }
    sample->length = wave->lengthPcm;
    sample->loopStart = 0;
    sample->loopLength = wave->lengthPcm;
    sample->dataSize = desc.bytes;
    *out = sample;
    return kXMixOk;
}

XMixResult SoundMemory(OutputState* state, u32* current, u32* peak, u32* total) {
    DirectSoundOutput* d = Data(state);
    if (!d) return kXMixErrUninitialised;
    if (current) *current = d->memoryCurrent;
    if (peak) *peak = d->memoryPeak;
    if (total) *total = 0;
    return kXMixOk;
}

XMixResult SampleChannelLimit(OutputState*, u32 mode, s32* channels) {
    if (channels) *channels = (mode & kMode3D) ? 1 : 8;
    return kXMixOk;
}

}  // namespace

XMixResult DirectSoundSampleLock(DirectSoundSample* sample, u32 offset, u32 length, void** p1, void** p2, u32* l1,
                                 u32* l2) {
    if (!sample || !sample->buffer) return kXMixErrInvalidParam;
    host::DsResult r = sample->buffer->lock(offset, length, p1, l1, p2, l2, 0);
    if (r == host::DsResult::Ok) return kXMixOk;
    if (r == host::DsResult::InvalidArg) return kXMixErrInvalidParam;
    if (r == host::DsResult::BufferLost) {
        // The card dropped the buffer's memory: get it back and play on; the
        // mixer refills it on its next pass.
        u32 where = 0;
        if (!(sample->mode & kModeSingleOwner)) {
            where = sample->softwareLocation ? host::kDsPlayLocSoftware : host::kDsPlayLocHardware;
        }
        if (sample->buffer->restore() == host::DsResult::Ok) {
            sample->buffer->play(0, 0, host::kDsPlayLooping | where);
        }
    }
    return kXMixErrOutputDriverCall;
}

XMixResult DirectSoundSampleUnlock(DirectSoundSample* sample, void* p1, void* p2, u32 l1, u32 l2) {
    if (!sample || !sample->buffer) return kXMixErrInvalidParam;
    if (sample->format == kXMixFormatPcm8) {
        // Our 8-bit data is signed, the card's unsigned.
        if (p1) {
            for (u32 i = 0; i < l1; ++i) static_cast<u8*>(p1)[i] = u8(static_cast<u8*>(p1)[i] - 128);
        }
        if (p2) {
            for (u32 i = 0; i < l2; ++i) static_cast<u8*>(p2)[i] = u8(static_cast<u8*>(p2)[i] - 128);
        }
    }
    return sample->buffer->unlock(p1, l1, p2, l2) == host::DsResult::Ok ? kXMixOk : kXMixErrOutputDriverCall;
}

XMixResult DirectSoundSampleRelease(DirectSoundSample* sample) {
    if (!sample) return kXMixErrInvalidParam;
    return sample->release(true);
}

XMixResult DirectSoundSample::lockRaw(u32 offset, u32 length, void** ptr1, void** ptr2, u32* len1, u32* len2) {
    return DirectSoundSampleLock(this, offset, length, ptr1, ptr2, len1, len2);
}

XMixResult DirectSoundSample::unlockRaw(void* ptr1, void* ptr2, u32 len1, u32 len2) {
    return DirectSoundSampleUnlock(this, ptr1, ptr2, len1, len2);
}

XMixResult DirectSoundSample::release(bool freeMemory) {
    if (!system) return kXMixErrUninitialised;
    // No channel plays a sample until the hardware channels land.
    auto* d = static_cast<DirectSoundOutput*>(output);
    if (buffer) {
        if (d) d->memoryCurrent -= std::min(d->memoryCurrent, byteSize);
        buffer->release();
        buffer = nullptr;
    }
    buffer3D = nullptr;
    XMixResult r = XMixSampleSound::release(false);
    if (freeMemory) FreeSampleRecord(this);
    return r;
}

DirectSoundSample* DirectSoundGetMixSample(OutputState* state) {
    DirectSoundOutput* d = Data(state);
    return d ? d->mixSample : nullptr;
}

s32 DirectSoundGetVersion(OutputState* state) {
    DirectSoundOutput* d = Data(state);
    return d && d->loaded ? d->version : 0;
}

OutputDescription* OutputDirectSound() {
    static OutputDescription record;
    record = {};
    record.name = "XMix DirectSound Output";
    record.version = kXMixPluginVersion;
    record.polling = 1;
    record.outputType = kXMixOutputDirectSound;
    record.instanceSize = ((u32(sizeof(OutputPolled)) + 15) & ~u32(15)) + sizeof(DirectSoundOutput);
    record.getDriverCount = GetDriverCount;
    record.getDriverInfo = GetDriverInfo;
    record.getDriverCapsExtended = GetDriverCapsExtended;
    record.initEx = InitEx;
    record.close = Close;
    record.update = Update;
    record.getHandle = GetHandle;
    record.getPosition = GetPosition;
    record.lock = Lock;
    record.unlock = Unlock;
    record.start = Start;
    record.stop = Stop;
    record.createSample = CreateSample;
    record.soundMemory = SoundMemory;
    record.sampleChannelLimit = SampleChannelLimit;
    return &record;
}
