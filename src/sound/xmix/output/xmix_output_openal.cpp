// The OpenAL output over a library loaded at run time.

#include "sound/xmix/output/xmix_output_openal.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "base/rtl/Log.h"
#include "sound/xmix/output/xmix_channel_openal.h"
#include "sound/xmix/output/xmix_eax.h"
#include "sound/xmix/output/xmix_sample_openal.h"
#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_os_misc.h"
#include "sound/xmix/xmix_output.h"
#include "sound/xmix/xmix_pools.h"
#include "sound/xmix/xmix_reverbi.h"
#include "sound/xmix/xmix_systemi.h"

using namespace IXMixEax;

namespace {
// The EAX 4.0 slots OpenAL's reverb instances 0, 1 and 2 use.
constexpr Guid kAlEax4Slots[3] = {kEax4Slots[0], kEax4Slots[2], kEax4Slots[3]};
}  // namespace

namespace {

const char kSrc[] = "xmix_output_openal";

constexpr s32 kAlcDeviceSpecifier = 0x1005;
constexpr s32 kAlcMajorVersion = 0x1000;
constexpr s32 kAlcMinorVersion = 0x1001;
// Init ignores the rate it is asked for and writes this one back, and the same figure is given
// with every block handed to OpenAL.
constexpr s32 kRate = 44100;

// The entry points in the order they are looked up (the table's order).
constexpr const char* kEntryNames[] = {
    "alEnable", "alDisable", "alIsEnabled", "alGetBoolean", "alGetInteger", "alGetFloat", "alGetDouble",
    "alGetBooleanv", "alGetIntegerv", "alGetFloatv", "alGetDoublev", "alGetString", "alGetError",
    "alIsExtensionPresent", "alGetProcAddress", "alGetEnumValue", "alListeneri", "alListenerf", "alListener3f",
    "alListenerfv", "alGetListeneri", "alGetListenerf", "alGetListener3f", "alGetListenerfv", "alGenSources",
    "alDeleteSources", "alIsSource", "alSourcei", "alSourcef", "alSource3f", "alSourcefv", "alGetSourcei",
    "alGetSourcef", "alGetSourcefv", "alSourcePlayv", "alSourcePausev", "alSourceStopv", "alSourcePlay",
    "alSourcePause", "alSourceStop", "alGenBuffers", "alDeleteBuffers", "alIsBuffer", "alBufferData",
    "alGetBufferi", "alGetBufferf", "alSourceQueueBuffers", "alSourceUnqueueBuffers", "alDistanceModel",
    "alDopplerFactor", "alDopplerVelocity", "alcGetString", "alcGetIntegerv", "alcOpenDevice", "alcCloseDevice",
    "alcCreateContext", "alcMakeContextCurrent", "alcProcessContext", "alcGetCurrentContext",
    "alcGetContextsDevice", "alcSuspendContext", "alcDestroyContext", "alcGetError", "alcIsExtensionPresent",
    "alcGetProcAddress", "alcGetEnumValue", "alSpeedOfSound",
};
// LoadLibrary treats OpenALApi as a plain array of pointers and fills slot i from name i. The two
// counts are tied together here, but the order is not checked: a name moved without its member
// would put a function behind the wrong pointer type.
static_assert(sizeof(kEntryNames) / sizeof(kEntryNames[0]) == 67);
static_assert(sizeof(OpenALApi) == 67 * sizeof(void*));

constexpr Guid kEax5Context = MakeGuid(0x57E13437, 0xB932, 0x4AB2, 0xB8, 0xBD, 0x52, 0x66, 0xC1, 0xA8, 0x87, 0xEE);

constexpr u32 kSlotAll = 0x10001;
constexpr u32 kSlotLoadEffect = 0x10002;
constexpr u32 kSlotLock = 0x10004;

// The EAX effect slots that hold the reverb effect; the device keeps them
// for the process.
bool s_eax5SlotReady[4];
// Indexed by reverb instance, not by hardware slot. Entry 0 stays false, because
// SetReverbProperties prepares only instances 1 and 2 at this level. Close leaves both arrays
// alone, so a reopened output skips the preparation.
bool s_eax4SlotReady[3];

OpenALOutput* Data(OutputState* state) {
    return OpenALData(state);
}

void UnloadLibrary(OpenALOutput* o) {
    if (o->library) XMixLibraryFree(o->library);
    o->library = nullptr;
}

// Fills the whole table or none of it: one missing name clears what was found and fails, so code
// that runs after a successful load can call any entry without a null test. A handle left by an
// earlier failed attempt is used again instead of being loaded twice. Since alSpeedOfSound is in
// the list, a library that offers just OpenAL 1.0 is refused.
XMixResult LoadLibrary(OpenALOutput* o) {
    if (!o->library && XMixLibraryLoad("openal32.dll", &o->library) != kXMixOk) return kXMixErrOutputInit;
    std::memset(&o->api, 0, sizeof(o->api));
    auto** table = reinterpret_cast<void**>(&o->api);
    for (size_t i = 0; i < sizeof(kEntryNames) / sizeof(kEntryNames[0]); ++i) {
        // The handle stays until close frees it.
        if (XMixLibraryGetSymbol(o->library, kEntryNames[i], &table[i]) != kXMixOk || !table[i]) {
            std::memset(&o->api, 0, sizeof(o->api));
            return kXMixErrOutputInit;
        }
    }
    o->libraryLoaded = 1;
    return kXMixOk;
}

void FreeNames(OpenALOutput* o) {
    for (s32 i = 0; i < o->driverCount; ++i) {
        XMixMemFree(o->drivers[i], kSrc, __LINE__, 0);
        o->drivers[i] = nullptr;
    }
    o->driverCount = 0;
}

// The order matters: a context should not be current when it is destroyed, and a device cannot be
// closed while it still has a context. The calling thread is left with no current context.
void Release(const OpenALApi& al, void* device, void* context) {
    al.alcMakeContextCurrent(nullptr);
    al.alcDestroyContext(context);
    al.alcCloseDevice(device);
}

// Opens the device and makes a context current on it; null on failure
// (nothing left open).
void* OpenCurrent(const OpenALApi& al, const char* name, void** device) {
    *device = al.alcOpenDevice(name);
    if (!*device) return nullptr;
    void* context = al.alcCreateContext(*device, nullptr);
    if (!context) {
        al.alcCloseDevice(*device);
        *device = nullptr;
        return nullptr;
    }
    // Drops an error left by an earlier call, so that the test below speaks for
    // alcMakeContextCurrent alone.
    al.alcGetError(*device);
    al.alcMakeContextCurrent(context);
    if (al.alcGetError(*device) != 0) {
        Release(al, *device, context);
        *device = nullptr;
        return nullptr;
    }
    return context;
}

// Builds the driver list by opening each named device in turn and keeping those that report
// version 1.1. The driversEnumerated flag makes later calls return at once, until Close clears it.
// A failure leaves the flag unset, so the next call frees the partial list and starts again.
XMixResult Enumerate(XMixOutputObject* output, OpenALOutput* o) {
    if (output->driversEnumerated[0]) return kXMixOk;
    if (!o->enumerationPrepared) {
        if (!o->libraryLoaded && LoadLibrary(o) != kXMixOk) return kXMixErrOutputInit;
        o->enumerationPrepared = 1;
    }
    if (!o->libraryLoaded) return kXMixErrOutputInit;
    const OpenALApi& al = o->api;
    FreeNames(o);
    // With a null device this returns a list of strings, each ended by a zero byte, with an empty
    // string at the end. For "AB", "C" the bytes are A B 0 C 0 0: the step from "AB" is 2 + 1 = 3
    // bytes, and the empty string after "C" stops the loop.
    const char* name = al.alcGetString(nullptr, kAlcDeviceSpecifier);
    while (name && *name && o->driverCount < kOpenALMaxDrivers) {
        const char* next = name + std::strlen(name) + 1;
        void* device = nullptr;
        void* context = OpenCurrent(al, name, &device);
        if (context) {
            s32 major = 0, minor = 0;
            al.alcGetIntegerv(device, kAlcMajorVersion, 4, &major);
            al.alcGetIntegerv(device, kAlcMinorVersion, 4, &minor);
            al.alcGetError(device);
            if (major >= 1 && minor >= 1) {
                // The list keeps the name the opened device gives itself, not the one it was
                // opened by. Two listed names can lead to the same device, so a name already held
                // is skipped.
                const char* own = al.alcGetString(device, kAlcDeviceSpecifier);
                if (!own) own = "";
                bool listed = false;
                for (s32 i = 0; i < o->driverCount && !listed; ++i) listed = std::strcmp(o->drivers[i], own) == 0;
                if (!listed) {
                    const u32 length = u32(std::strlen(own));
                    auto* copy = static_cast<char*>(XMixMemCalloc(length + 1, kSrc, __LINE__, 0));
                    if (!copy) {
                        // The device opened for this round has to be closed here, since the return
                        // skips the Release at the end of the loop body.
                        Release(al, device, context);
                        return kXMixErrMemory;
                    }
                    std::memcpy(copy, own, length);
                    o->drivers[o->driverCount++] = copy;
                }
            }
            Release(al, device, context);
        }
        name = next;
    }
    output->driversEnumerated[0] = 1;
    return kXMixOk;
}

// The common entry of the driver queries: it finds the output's data and enumerates on first use,
// so the queries work before Init has run. On success the driver list is complete and out is set.
XMixResult Prepared(OutputState* state, OpenALOutput** out) {
    OpenALOutput* o = Data(state);
    XMixOutputObject* output = XMixOutputFromState(state);
    if (!o || !output) return kXMixErrUninitialised;
    o->state = state;
    *out = o;
    return Enumerate(output, o);
}

XMixResult GetDriverCount(OutputState* state, s32* count) {
    if (!count) return kXMixErrInvalidParam;
    OpenALOutput* o = nullptr;
    XMixResult r = Prepared(state, &o);
    if (r != kXMixOk) return r;
    *count = o->driverCount;
    return kXMixOk;
}

XMixResult GetDriverName(OutputState* state, s32 index, char* name, s32 nameLength) {
    OpenALOutput* o = nullptr;
    XMixResult r = Prepared(state, &o);
    if (r != kXMixOk) return r;
    if (index < 0 || index >= o->driverCount) return kXMixErrInvalidParam;
    // A null name or a length of zero still checks the index and succeeds. A long name is cut to
    // fit with its terminator: "Generic" into 4 bytes gives "Gen".
    if (name && nameLength > 0) {
        std::strncpy(name, o->drivers[index], size_t(nameLength - 1));
        name[nameLength - 1] = '\0';
    }
    return kXMixOk;
}

// EAX 5.0's speaker configuration as a speaker mode; -1 leaves it alone.
s32 SpeakerModeOf(s32 config) {
    // Indexed by the device's configuration number, 0 to 5. Numbers 0 and 1 both give stereo and 2
    // gives quad; 6 or a negative number gives -1.
    static const s32 kModes[] = {kXMixSpeakerStereo, kXMixSpeakerStereo, kXMixSpeakerQuad,
                                 kXMixSpeaker51,     kXMixSpeakerRaw,    kXMixSpeaker71};
    return config < 0 || config > 5 ? -1 : kModes[config];
}

// Finds what a driver can do by opening it for a moment and asking for its EAX extensions, highest
// level first, since a device may offer several. Each out pointer may be null. The rates are
// written before the device is opened, so they are set even when opening fails; the other results
// are written only after it succeeds.
XMixResult GetDriverCapsExtended(OutputState* state, s32 index, u32* caps, s32* minRate, s32* maxRate,
                                 s32* speakerMode, s32* hardware2D, s32* hardware3D, s32* hardwareTotal) {
    OpenALOutput* o = nullptr;
    XMixResult r = Prepared(state, &o);
    if (r != kXMixOk) return r;
    if (index < 0 || index >= o->driverCount) return kXMixErrInvalidParam;
    const OpenALApi& al = o->api;
    const char* name = o->drivers[index];
    u32 c = (std::strcmp(name, "Generic Software") == 0 || std::strcmp(name, "DirectSound") == 0 ||
             std::strcmp(name, "MMSYSTEM") == 0)
                ? 0x2
                : 0x1;
    c |= 0x10;
    if (minRate) *minRate = kRate;
    if (maxRate) *maxRate = kRate;
    void* device = nullptr;
    void* context = OpenCurrent(al, name, &device);
    if (!context) return kXMixErrOutputInit;
    s32 limit = 8;
    if (al.alIsExtensionPresent("EAX5.0")) {
        c |= 0x800;
        limit = 128;
        auto eaxGet = reinterpret_cast<OpenALEaxProc>(al.alGetProcAddress("EAXGet"));
        auto eaxSet = reinterpret_cast<OpenALEaxProc>(al.alGetProcAddress("EAXSet"));
        // Stereo stands when the EAX entry points are missing or either call below fails. A
        // configuration SpeakerModeOf does not know turns it into -1, and then the caller's value
        // is left as it was. Below EAX 5.0 speakerMode is not written at all.
        s32 mode = kXMixSpeakerStereo;
        if (eaxGet && eaxSet) {
            u8 announce[8];
            Put(announce, u32(6));
            Put(announce + 4, u32(2));
            eaxSet(kEax5Context.b, 8, 0, announce, 8);
            if (al.alGetError() == 0) {
                s32 config = 0;
                eaxGet(kEax5Context.b, 7, 0, &config, 4);
                mode = al.alGetError() == 0 ? SpeakerModeOf(config) : kXMixSpeakerStereo;
            }
        }
        if (speakerMode && mode >= 0) *speakerMode = mode;
    } else if (al.alIsExtensionPresent("EAX4.0")) {
        c |= 0x400;
        limit = 64;
    } else if (al.alIsExtensionPresent("EAX3.0")) {
        c |= 0x200;
        limit = 64;
    } else if (al.alIsExtensionPresent("EAX2.0")) {
        c |= 0x100;
        limit = 32;
    }
    if (caps) *caps = c;
    if (hardware2D) *hardware2D = limit;
    if (hardware3D) *hardware3D = limit;
    if (hardwareTotal) *hardwareTotal = limit;
    Release(al, device, context);
    return kXMixOk;
}

// Picks the highest EAX level the current context offers, and with it the most sources to ask for.
// It needs a current context, because extensions and their entry points are looked up through it.
// The limits for levels 4.0, 3.0 and 2.0 are lower than those GetDriverCapsExtended reports: 60,
// 60 and 30 against 64, 64 and 32.
void DetectEax(OpenALOutput* o) {
    const OpenALApi& al = o->api;
    static const struct {
        const char* name;
        s32 level;
        s32 limit;
    } kLevels[] = {{"EAX5.0", kOpenALEax50, 128}, {"EAX4.0", kOpenALEax40, 60},
                   {"EAX3.0", kOpenALEax30, 60},  {"EAX2.0", kOpenALEax20, 30}};
    o->eaxLevel = kOpenALEaxNone;
    o->sourceLimit = 8;
    for (const auto& l : kLevels) {
        if (al.alIsExtensionPresent(l.name)) {
            o->eaxLevel = l.level;
            o->sourceLimit = l.limit;
            break;
        }
    }
    o->eaxGet = reinterpret_cast<OpenALEaxProc>(al.alGetProcAddress("EAXGet"));
    o->eaxSet = reinterpret_cast<OpenALEaxProc>(al.alGetProcAddress("EAXSet"));
    // A level is of no use without both calls, so it drops to none; code that sees a level can
    // then call them without testing. The source limit found above stays, so such a device may
    // still give 60 sources.
    if (!o->eaxGet || !o->eaxSet) o->eaxLevel = kOpenALEaxNone;
    // Without this extension both pointers keep the null that Init gave them, and MakeSources
    // takes a null eaxSetBufferMode to mean that buffers have no storage mode to set.
    if (al.alIsExtensionPresent("EAX-RAM")) {
        o->eaxGetBufferMode = reinterpret_cast<OpenALEaxGetBufferModeProc>(al.alGetProcAddress("EAXGetBufferMode"));
        o->eaxSetBufferMode = reinterpret_cast<OpenALEaxSetBufferModeProc>(al.alGetProcAddress("EAXSetBufferMode"));
    }
    if (o->eaxLevel == kOpenALEax50) {
        u8 announce[8];
        Put(announce, u32(6));
        Put(announce + 4, u32(2));
        o->eaxSet(kEax5Context.b, 8, 0, announce, 8);
    }
}

// Declared early because Init calls it to undo a start that failed half way.
XMixResult Close(OutputState* state);

// Takes sources until the limit is reached or the device refuses one. A refusal is not an error
// here, as the true number is often known only by asking; Init decides whether there are enough.
XMixResult MakeSources(OpenALOutput* o) {
    const OpenALApi& al = o->api;
    const s32 accessible = o->eaxSetBufferMode ? al.alGetEnumValue("AL_STORAGE_ACCESSIBLE") : 0;
    al.alGetError();
    while (o->sourcesObtained < o->sourceLimit) {
        OpenALSourceSlot& slot = o->slots[o->sourcesObtained];
        al.alGenSources(1, &slot.source);
        if (al.alGetError() != 0) break;
        slot.inUse = 0;
        // Counted before its buffer array is allocated, so that Close deletes this source even
        // when the allocation fails.
        ++o->sourcesObtained;
        slot.buffers = static_cast<u32*>(XMixMemCalloc(u32(o->blockCount) * 4, kSrc, __LINE__, 0));
        if (!slot.buffers) return kXMixErrMemory;
        for (s32 b = 0; b < o->blockCount; ++b) {
            al.alGenBuffers(1, &slot.buffers[b]);
            if (al.alGetError() != 0) break;
            if (o->eaxSetBufferMode) {
                o->eaxSetBufferMode(1, &slot.buffers[b], accessible);
                if (al.alGetError() != 0) break;
            }
            // Gives the buffer its storage, filled with silence from the zeroed mix buffer. One
            // mono block of 1024 samples reads 2048 bytes, and the mix buffer holds at least that,
            // as it has room for blockCount blocks of one or more channels.
            al.alBufferData(slot.buffers[b], kAlFormatMono16, o->mixBuffer, 2 * o->blockLength, kRate);
            if (al.alGetError() != 0) break;
        }
    }
    return kXMixOk;
}

// Makes the pool and builds one T in place for each hardware channel. The store is measured in
// OpenALChannel sizes and stepped through by OpenALChannelAt, so an EAX class used as T must not
// be larger than OpenALChannel.
template <typename T>
XMixResult MakeChannels(XMixOutputObject* output, OpenALOutput* o) {
    auto* pool = static_cast<XMixChannelPool*>(XMixMemCalloc(sizeof(XMixChannelPool), kSrc, __LINE__, 0));
    if (!pool) return kXMixErrMemory;
    XMixChannelPoolInit(pool);
    XMixResult r = XMixChannelPoolSetup(pool, output->system, output, o->hardwareChannels);
    if (r != kXMixOk) {
        XMixMemFree(pool, kSrc, __LINE__, 0);
        return r;
    }
    // Handed over before the channels are made, so that Close can release the pool if a later step
    // fails. With no hardware channels the empty pool stays in place and the function succeeds.
    o->pool = pool;
    output->pool = output->pool2 = pool;
    if (o->hardwareChannels == 0) return kXMixOk;
    o->channelStore = XMixMemCalloc(u32(o->hardwareChannels) * u32(sizeof(OpenALChannel)), kSrc, __LINE__, 0);
    if (!o->channelStore) return kXMixErrMemory;
    for (s32 i = 0; i < o->hardwareChannels; ++i) {
        ChannelReal* channel = new (OpenALChannelAt(o, i)) T();
        // Counts channels whose constructor has run, before the pool takes this one. Close
        // destroys exactly that many, so a failure on the next line does not leave this channel
        // out.
        o->channelsMade = i + 1;
        if ((r = XMixChannelPoolSetChannel(pool, i, channel, nullptr)) != kXMixOk) return r;
    }
    return kXMixOk;
}

// The part of Init that opens the device and takes its resources. It may return at any step with
// things half made: they are already recorded in o, and Init passes them to Close. A driver number
// out of range means the first driver, so the list must not be empty; Init checks that beforehand.
XMixResult InitSteps(XMixOutputObject* output, OpenALOutput* o, s32 driver) {
    const OpenALApi& al = o->api;
    const char* name = driver >= 0 && driver < o->driverCount ? o->drivers[driver] : o->drivers[0];
    o->device = al.alcOpenDevice(name);
    if (!o->device) return kXMixErrOutputInit;
    o->context = al.alcCreateContext(o->device, nullptr);
    if (!o->context) return kXMixErrOutputInit;
    al.alcGetError(o->device);
    al.alcMakeContextCurrent(o->context);
    if (al.alcGetError(o->device) != 0) return kXMixErrOutputInit;
    al.alSpeedOfSound(340.0f);
    if (al.alcGetError(o->device) != 0) return kXMixErrOutputInit;
    DetectEax(o);
    // Extension probes and EAX calls may leave errors behind. Both error states are cleared so
    // that later checks do not blame the wrong call.
    al.alGetError();
    al.alcGetError(o->device);
    // The system's own limit may lower the device's, but the mix must still have one source for
    // each output channel. With 60 from the device, 32 from the system and 2 channels, 32 sources
    // are asked for.
    const s32 systemLimit = output->system->maxHardware3D;
    if (systemLimit < o->sourceLimit) o->sourceLimit = systemLimit;
    if (o->sourceLimit - o->outputChannels < 0) return kXMixErrOutputInit;
    o->mixBuffer = static_cast<u8*>(XMixMemCalloc(u32(o->blockSize) * u32(o->blockCount), kSrc, __LINE__, 0));
    if (!o->mixBuffer) return kXMixErrMemory;
    o->slots = static_cast<OpenALSourceSlot*>(
        XMixMemCalloc(u32(o->sourceLimit) * u32(sizeof(OpenALSourceSlot)), kSrc, __LINE__, 0));
    if (!o->slots && o->sourceLimit > 0) return kXMixErrMemory;
    return MakeSources(o);
}

// Brings the output up: clears the state of the last run, finds the drivers, opens one, takes
// sources and divides them between hardware channels and the mix. The caller must mix in the rate
// and format written back, whatever it asked for. Playback begins with Start.
XMixResult Init(OutputState* state, s32 driver, u32, s32* rate, s32 channels, u32* format, u32 blockLength,
                s32 blockCount, void*) {
    OpenALOutput* o = Data(state);
    XMixOutputObject* output = XMixOutputFromState(state);
    if (!o || !output || !output->system) return kXMixErrUninitialised;
    if (!rate || !format || blockLength == 0 || blockCount <= 0 || channels <= 0) return kXMixErrInvalidParam;
    o->state = state;
    // Cleared before the first step that can fail, since Close acts on whatever these fields hold.
    o->device = o->context = nullptr;
    o->mixBuffer = nullptr;
    o->hardwareChannels = 0;
    o->channelStore = nullptr;
    o->channelsMade = 0;
    o->sourcesObtained = 0;
    o->slots = nullptr;
    o->eaxSet = o->eaxGet = nullptr;
    o->eaxSetBufferMode = nullptr;
    o->eaxGetBufferMode = nullptr;
    o->mixSourcesMuted = 0;
    o->cursor = 0;
    // NaN is unequal to everything, itself included, so the first Update cannot take its early
    // return and sends the listener and factors to the device.
    o->lastDoppler = o->lastDistance = o->lastRolloff = std::numeric_limits<float>::quiet_NaN();
    o->unqueueLogged = 0;
    XMixResult r = Enumerate(output, o);
    if (r != kXMixOk) return r;
    if (o->driverCount == 0) return kXMixErrOutputInit;
    o->outputChannels = channels;
    o->rate = kRate;
    o->format = kXMixFormatPcm16;
    *rate = kRate;
    *format = kXMixFormatPcm16;
    // Bytes in one block, while blockLength counts sample frames. Stereo with 1024 frames gives 2
    // * 2 * 1024 = 4096.
    o->blockSize = 16 / 8 * channels * s32(blockLength);
    o->blockCount = blockCount;
    o->blockLength = s32(blockLength);
    r = InitSteps(output, o, driver);
    if (r != kXMixOk) {
        Close(state);
        return r;
    }
    if (o->sourcesObtained < o->outputChannels) return kXMixErrOutputInit;
    // The last outputChannels sources are kept for the mix and those before them carry hardware
    // voices. With 32 sources and 2 channels, voices use 0 to 29 and firstMixSource is 30.
    o->hardwareChannels = o->sourcesObtained - o->outputChannels;
    o->firstMixSource = o->sourcesObtained - o->outputChannels;
    switch (o->eaxLevel) {
    case kOpenALEax50: r = MakeChannels<OpenALChannelEax5>(output, o); break;
    case kOpenALEax40: r = MakeChannels<OpenALChannelEax4>(output, o); break;
    case kOpenALEax30: r = MakeChannels<OpenALChannelEax3>(output, o); break;
    case kOpenALEax20: r = MakeChannels<OpenALChannelEax2>(output, o); break;
    default: r = MakeChannels<OpenALChannel>(output, o); break;
    }
    if (r != kXMixOk) {
        Close(state);
        return r;
    }
    // Formats with more than two channels are extensions, so their values are asked for by name at
    // run time. Counts of 3 and 5 have no name here and are refused.
    const char* formatName = nullptr;
    switch (channels) {
    case 1: formatName = "AL_FORMAT_MONO16"; break;
    case 2: formatName = "AL_FORMAT_STEREO16"; break;
    case 4: formatName = "AL_FORMAT_QUAD16"; break;
    case 6: formatName = "AL_FORMAT_51CHN16"; break;
    case 7: formatName = "AL_FORMAT_61CHN16"; break;
    case 8: formatName = "AL_FORMAT_71CHN16"; break;
    default: o->mixFormat = 0; return kXMixErrOutputDriverCall;
    }
    o->mixFormat = o->api.alGetEnumValue(formatName);
    o->initialised = 1;
    return kXMixOk;
}

// Undoes Init from any point it reached, and can be called again, because each count and pointer
// is reset once dealt with. The order runs from user to owner: the pool before its channels,
// sources and buffers while the context is still current, then context, device and library. The
// driver list goes too, so the next query loads the library and enumerates again.
XMixResult Close(OutputState* state) {
    OpenALOutput* o = Data(state);
    XMixOutputObject* output = XMixOutputFromState(state);
    if (!o || !output) return kXMixOk;
    if (o->pool) XMixChannelPoolRelease(o->pool);
    o->pool = nullptr;
    output->pool = output->pool2 = nullptr;
    for (s32 i = 0; i < o->channelsMade; ++i) OpenALChannelAt(o, i)->~OpenALChannel();
    o->channelsMade = 0;
    XMixMemFree(o->channelStore, kSrc, __LINE__, 0);
    o->channelStore = nullptr;
    o->hardwareChannels = 0;
    const OpenALApi& al = o->api;
    for (s32 i = 0; i < o->sourcesObtained; ++i) {
        OpenALSourceSlot& slot = o->slots[i];
        // The source goes first, because OpenAL refuses to delete a buffer that is still attached
        // to a source.
        al.alDeleteSources(1, &slot.source);
        if (slot.buffers) al.alDeleteBuffers(o->blockCount, slot.buffers);
        XMixMemFree(slot.buffers, kSrc, __LINE__, 0);
        slot.buffers = nullptr;
    }
    o->sourcesObtained = 0;
    XMixMemFree(o->slots, kSrc, __LINE__, 0);
    o->slots = nullptr;
    XMixMemFree(o->mixBuffer, kSrc, __LINE__, 0);
    o->mixBuffer = nullptr;
    if (o->context) {
        al.alcMakeContextCurrent(nullptr);
        al.alcDestroyContext(o->context);
    }
    o->context = nullptr;
    if (o->device) al.alcCloseDevice(o->device);
    o->device = nullptr;
    FreeNames(o);
    // The pointers lead into the library, so they are cleared before it is unloaded.
    std::memset(&o->api, 0, sizeof(o->api));
    UnloadLibrary(o);
    o->libraryLoaded = 0;
    o->enumerationPrepared = 0;
    o->initialised = 0;
    output->driversEnumerated[0] = 0;
    return kXMixOk;
}

// True between a complete Init and Close, when at least one source is held for the mix. The
// functions that use slots[firstMixSource] test this before they index it.
bool Ready(const OpenALOutput* o) {
    return o && o->initialised && o->slots && o->firstMixSource < o->sourcesObtained;
}

// Queues the whole mix buffer on the first mix source, starts the timer and then plays. The mix is
// interleaved, so that one source carries all its channels; the other mix sources are just marked
// as taken. If the timer fails to start, nothing is played.
XMixResult Start(OutputState* state) {
    OpenALOutput* o = Data(state);
    XMixOutputObject* output = XMixOutputFromState(state);
    if (!Ready(o) || !output) return kXMixErrUninitialised;
    const OpenALApi& al = o->api;
    o->writePosition = 0;
    for (s32 i = o->firstMixSource; i < o->sourcesObtained; ++i) o->slots[i].inUse = 1;
    OpenALSourceSlot& mix = o->slots[o->firstMixSource];
    for (s32 b = 0; b < o->blockCount; ++b) {
        al.alBufferData(mix.buffers[b], o->mixFormat, o->mixBuffer + size_t(b) * size_t(o->blockSize), o->blockSize,
                        kRate);
        al.alSourceQueueBuffers(mix.source, 1, &mix.buffers[b]);
    }
    XMixResult r = OutputTimerStart(output);
    if (r != kXMixOk) return r;
    al.alSourcef(mix.source, kAlGain, 1.0f);
    al.alSourcef(mix.source, kAlPitch, 1.0f);
    al.alSourcei(mix.source, kAlLooping, 0);
    al.alSourcePlay(mix.source);
    return kXMixOk;
}

XMixResult Stop(OutputState* state) {
    OpenALOutput* o = Data(state);
    XMixOutputObject* output = XMixOutputFromState(state);
    if (!Ready(o) || !output) return kXMixOk;
    // The timer is stopped before the source is touched; if that fails, the source is left playing
    // and its buffers stay queued.
    XMixResult r = OutputTimerStop(output);
    if (r != kXMixOk) return r;
    const OpenALApi& al = o->api;
    const u32 source = o->slots[o->firstMixSource].source;
    al.alSourceStop(source);
    // Setting buffer 0 takes the whole queue off the source, which OpenAL allows only once the
    // source has stopped. Start can then queue the same buffers again.
    al.alSourcei(source, kAlBuffer, 0);
    for (s32 i = o->firstMixSource; i < o->sourcesObtained; ++i) o->slots[i].inUse = 0;
    return kXMixOk;
}

XMixResult GetHandle(OutputState* state, void** handle) {
    OpenALOutput* o = Data(state);
    if (!handle) return kXMixErrInvalidParam;
    if (!o) return kXMixErrUninitialised;
    *handle = o->device;
    return kXMixOk;
}

// Gives the play position in sample frames within the ring of blocks. writePosition is where the
// oldest queued block begins, and the processed blocks lie between it and the block now playing.
// With 4 blocks of 1024, writePosition 3072 and 2 processed, the result is (2048 + 3072) % 4096 =
// 1024.
XMixResult GetPosition(OutputState* state, u32* position) {
    OpenALOutput* o = Data(state);
    if (!position) return kXMixErrInvalidParam;
    if (!Ready(o)) return kXMixErrUninitialised;
    const OpenALApi& al = o->api;
    const u32 source = o->slots[o->firstMixSource].source;
    s32 processed = 0;
    al.alGetSourcei(source, kAlBuffersProcessed, &processed);
    if (processed == o->blockCount) {
        // Every block was played: the stream ran dry.
        al.alSourcePlay(source);
        // Playing a stopped source starts its queue from the beginning, so none of the blocks
        // counts as played now.
        processed = 0;
    }
    const s64 ring = s64(o->blockLength) * o->blockCount;
    *position = u32((s64(processed) * o->blockLength + o->writePosition) % ring);
    return kXMixOk;
}

// Offset and length are bytes and are used as given, without wrapping or a range check. The caller
// must keep their sum within blockSize * blockCount. The second part is always empty.
XMixResult Lock(OutputState* state, u32 offset, u32 length, void** p1, void** p2, u32* l1, u32* l2) {
    OpenALOutput* o = Data(state);
    if (!o || !o->mixBuffer) return kXMixErrInvalidParam;
    if (p1) *p1 = o->mixBuffer + offset;
    if (l1) *l1 = length;
    if (p2) *p2 = nullptr;
    if (l2) *l2 = 0;
    return kXMixOk;
}

// Sends the locked bytes on to OpenAL: for each whole block it takes a played buffer off the
// queue, refills it and queues it again at the end. A part of a block is not sent: 10000 bytes
// with blocks of 4096 give two blocks and leave 1808.
XMixResult Unlock(OutputState* state, void* p1, void*, u32 l1, u32) {
    OpenALOutput* o = Data(state);
    if (!o || !o->mixBuffer) return kXMixErrInvalidParam;
    if (!Ready(o) || !p1) return kXMixOk;
    const OpenALApi& al = o->api;
    const u32 source = o->slots[o->firstMixSource].source;
    const u8* at = static_cast<const u8*>(p1);
    for (u32 left = l1; left >= u32(o->blockSize) && o->blockSize > 0; left -= u32(o->blockSize)) {
        u32 buffer = 0;
        // No played buffer is free yet. The loop ends and writePosition keeps counting only the
        // blocks really queued, which GetPosition depends on.
        if (!OpenALUnqueue(o, source, &buffer)) break;
        al.alBufferData(buffer, o->mixFormat, at, o->blockSize, kRate);
        al.alSourceQueueBuffers(source, 1, &buffer);
        o->writePosition = (o->writePosition + o->blockLength) % (o->blockLength * o->blockCount);
        at += o->blockSize;
    }
    // A source stops by itself when its queue runs dry, and new buffers do not start it again.
    // Beginning with stopped means that a failed query also leads to a play call.
    s32 playing = kAlStopped;
    al.alGetSourcei(source, kAlSourceState, &playing);
    if (playing != kAlPlaying) al.alSourcePlay(source);
    return kXMixOk;
}

// OpenAL's axes are right-handed, so a left-handed system has z turned round. Positions,
// velocities and both orientation vectors need the same treatment.
XMixVector Flip(XMixVector v, bool rightHanded) {
    if (!rightHanded) v.z = -v.z;
    return v;
}

// Sends the listener and the 3-D factors to OpenAL, but only when a factor differs from the last
// one sent or listener 0 is marked as moved or turned.
XMixResult Update(OutputState* state) {
    OpenALOutput* o = Data(state);
    XMixOutputObject* output = XMixOutputFromState(state);
    if (!Ready(o) || !output || !output->system) return kXMixOk;
    XMixSystemObject* system = output->system;
    s32 listeners = 0;
    XMixSystemGet3DNumListeners(system, &listeners);
    // These defaults stand unless there is exactly one listener. OpenAL has a single listener, so
    // with several it stays at the origin and the channels are placed again below through
    // set3DAttributes.
    XMixVector position = {}, velocity = {}, forward = {0, 0, 1}, up = {0, 1, 0};
    const XMixListener& l = system->listeners[0];
    if (listeners == 1) {
        position = l.position;
        velocity = l.velocity;
        forward = l.forward;
        up = l.up;
    }
    float doppler = 0, distance = 0, rolloff = 0;
    XMixSystemGet3DSettings(system, &doppler, &distance, &rolloff);
    if (doppler == o->lastDoppler && distance == o->lastDistance && rolloff == o->lastRolloff && !l.moved &&
        !l.turned) {
        return kXMixOk;
    }
    const bool rightHanded = system->rightHanded != 0;
    position = Flip(position, rightHanded);
    velocity = Flip(velocity, rightHanded);
    forward = Flip(forward, rightHanded);
    up = Flip(up, rightHanded);
    const OpenALApi& al = o->api;
    const float p[3] = {position.x, position.y, position.z};
    const float v[3] = {velocity.x, velocity.y, velocity.z};
    const float orientation[6] = {forward.x, forward.y, forward.z, up.x, up.y, up.z};
    al.alListenerfv(kAlPosition, p);
    al.alListenerfv(kAlVelocity, v);
    al.alListenerfv(kAlOrientation, orientation);
    // OpenAL keeps rolloff per source and has no global setting, so it goes to each source, those
    // of the mix included.
    for (s32 i = 0; i < o->sourcesObtained; ++i) al.alSourcef(o->slots[i].source, kAlRolloffFactor, rolloff);
    al.alDopplerFactor(doppler);
    // The base speed is 340 metres a second, scaled to the game's units: with a distance factor of
    // 2, 680 units a second.
    al.alSpeedOfSound(distance * 340.0f);
    o->lastDoppler = doppler;
    o->lastDistance = distance;
    o->lastRolloff = rolloff;
    for (s32 i = 0; i < o->hardwareChannels; ++i) {
        ChannelReal* channel = nullptr;
        XMixResult r = XMixChannelPoolGetChannel(o->pool, i, &channel);
        if (r != kXMixOk) return r;
        if (!channel) return kXMixErrInternal;
        if (listeners > 1 || (channel->mode & kOpenALSoftwareRolloff)) {
            // Only a playing 3-D channel has a place to update.
            if (!channel->sound || !(channel->sound->mode & kXMixMode3D)) continue;
            if ((r = channel->set3DAttributes()) != kXMixOk) return r;
        }
    }
    return kXMixOk;
}

// Services half the hardware channels, rounded up, on each pass and remembers where it stopped.
// With 5 channels a pass takes 3: first 0, 1, 2, then 3, 4, 0. With none the loop does not run.
XMixResult PostMix(OutputState* state) {
    OpenALOutput* o = Data(state);
    if (!Ready(o) || !o->pool) return kXMixOk;
    const s32 n = o->hardwareChannels;
    for (s32 k = 0; k < (n + 1) / 2; ++k) {
        if (o->cursor >= n) o->cursor = 0;
        ChannelReal* channel = nullptr;
        XMixResult r = XMixChannelPoolGetChannel(o->pool, o->cursor, &channel);
        if (r != kXMixOk) return r;
        if (!channel) return kXMixErrInternal;
        // Moved on before the service call, so a channel that fails is not the first one tried on
        // the next pass.
        ++o->cursor;
        // The cast holds because MakeChannels fills this pool with OpenALChannel or its EAX
        // classes and nothing else.
        r = static_cast<OpenALChannel*>(channel)->service();
        if (o->cursor >= n) o->cursor = 0;
        if (r != kXMixOk) return r;
    }
    return kXMixOk;
}

XMixResult SampleChannelLimit(OutputState*, u32, s32* channels) {
    if (channels) *channels = 16;
    return kXMixOk;
}

// The pointer in out is read as well as written: its present value is passed to
// OpenALSampleCreate, so the caller must set it beforehand. On failure it keeps that value.
XMixResult CreateSample(OutputState* state, u32 mode, void* formatRecord, void** out) {
    if (!out) return kXMixErrInvalidParam;
    XMixOutputObject* output = XMixOutputFromState(state);
    auto* sample = static_cast<OpenALSample*>(*out);
    XMixResult r = OpenALSampleCreate(output ? output->system : nullptr, mode,
                                      static_cast<const XMixWaveFormat*>(formatRecord), &sample);
    if (r != kXMixOk) return r;
    *out = sample;
    return kXMixOk;
}

// Reverb properties to the device.

bool EaxFailed(OpenALOutput* o) {
    // alGetError also clears the error, so a second call for the same failure would report
    // success. Call it once, straight after the EAX call in question.
    return o->api.alGetError() != 0;
}

// Turns the room level of the mix sources down to -10000, which is -100 dB, so that the hardware
// reverb does not act on the finished software mix. The level chooses the property set and number.
// The flag is set only after every source succeeded, so a failure is tried again with the next
// reverb change.
XMixResult MuteMixSources(OpenALOutput* o) {
    if (o->mixSourcesMuted) return kXMixOk;
    const Guid* set = nullptr;
    u32 property = 7;
    switch (o->eaxLevel) {
    case kOpenALEax50: set = &kEax5Source; break;
    case kOpenALEax40: set = &kEax4Source; break;
    case kOpenALEax30: set = &kEax3Buffer; break;
    default:
        set = &kEax2Buffer;
        property = 4;
        break;
    }
    for (s32 i = o->firstMixSource; i < o->sourcesObtained; ++i) {
        s32 room = -10000;
        o->eaxSet(set->b, property, o->slots[i].source, &room, 4);
        if (EaxFailed(o)) return kXMixErrInternal;
    }
    o->mixSourcesMuted = 1;
    return kXMixOk;
}

// Makes an effect slot hold the reverb effect (once per process).
XMixResult PrepareSlot(OpenALOutput* o, const Guid& slot, bool* ready, bool eax5) {
    if (*ready) return kXMixOk;
    s32 locked = 0;
    o->eaxGet(slot.b, kSlotLock, 0, &locked, 4);
    if (EaxFailed(o)) return kXMixErrReverbInstance;
    // An unlocked slot is loaded with the reverb and locked in one call. A locked one cannot be
    // changed, so it will do only if it already holds the reverb effect.
    if (!locked) {
        // The record is 16 bytes of effect id and three 4-byte fields, 28 in all; EAX 5.0 adds two
        // fields and makes it 36.
        u8 all[36] = {};
        std::memcpy(all, kEaxReverbEffect.b, 16);
        Put(all + 16, s32(0));                 // volume
        Put(all + 20, s32(1));                 // lock
        Put(all + 24, u32(eax5 ? 3 : 1));      // flags
        if (eax5) {
            Put(all + 28, s32(0));             // occlusion
            Put(all + 32, 0.25f);              // occlusion LF ratio
        }
        o->eaxSet(slot.b, kSlotAll, 0, all, eax5 ? 36 : 28);
        if (EaxFailed(o)) return kXMixErrReverbInstance;
    } else {
        u8 effect[16] = {};
        o->eaxGet(slot.b, kSlotLoadEffect, 0, effect, 16);
        if (EaxFailed(o)) return kXMixErrReverbInstance;
        if (std::memcmp(effect, kEaxReverbEffect.b, 16) != 0) return kXMixErrReverbInstance;
    }
    *ready = true;
    return kXMixOk;
}

// Passes one reverb instance to the device in the layout of its EAX level. Without EAX it succeeds
// and does nothing, even for null properties. The mix sources are muted first, so a failure there
// leaves the reverb unchanged.
XMixResult SetReverbProperties(OutputState* state, const void* properties) {
    OpenALOutput* o = Data(state);
    if (!o || o->eaxLevel == kOpenALEaxNone) return kXMixOk;
    if (!properties) return kXMixErrInvalidParam;
    if (!o->eaxSet || !o->eaxGet || !Ready(o)) return kXMixErrUninitialised;
    const auto& p = *static_cast<const XMixReverbProperties*>(properties);
    XMixResult r = MuteMixSources(o);
    if (r != kXMixOk) return r;
    if (o->eaxLevel == kOpenALEax20) {
        u8 out[56];
        Reverb2Bytes(p, out);
        o->eaxSet(kEax2Listener.b, 1, 0, out, sizeof(out));
        return EaxFailed(o) ? kXMixErrOutputDriverCall : kXMixOk;
    }
    const Guid* target = &kEax3Listener;
    if (o->eaxLevel == kOpenALEax50) {
        // An instance outside 1 to 3 falls back to slot 0.
        const s32 slot = p.Instance >= 1 && p.Instance <= 3 ? p.Instance : 0;
        target = &kEax5Slots[slot];
        if ((r = PrepareSlot(o, *target, &s_eax5SlotReady[slot], true)) != kXMixOk) return r;
    } else if (o->eaxLevel == kOpenALEax40) {
        // This level has three usable instances, so instance 3 also lands on slot 0. Slot 0 is
        // used as it stands, while the other two must be made to hold the reverb first.
        const s32 slot = p.Instance == 1 ? 1 : p.Instance == 2 ? 2 : 0;
        target = &kAlEax4Slots[slot];
        if (slot > 0 && (r = PrepareSlot(o, *target, &s_eax4SlotReady[slot], false)) != kXMixOk) return r;
    }
    u8 out[112];
    // Levels 3.0, 4.0 and 5.0 take the same 112 bytes; only the target differs.
    Reverb3Bytes(p, out);
    o->eaxSet(target->b, 1, 0, out, sizeof(out));
    return EaxFailed(o) ? kXMixErrOutputDriverCall : kXMixOk;
}

}  // namespace

// The two sizes must belong to the same types that OutputOpenAL gives XMixOutputDescribe, or the
// data would be looked for in the wrong place.
OpenALOutput* OpenALData(OutputState* state) {
    return static_cast<OpenALOutput*>(XMixOutputPluginData(state, sizeof(OutputPolled), sizeof(OpenALOutput)));
}

// Takes one played buffer off the source's queue. OpenAL reports an error when none is ready, and
// that error is the test used here, so older errors are cleared first. On false, buffer is left as
// it was.
bool OpenALUnqueue(OpenALOutput* o, u32 source, u32* buffer) {
    const OpenALApi& al = o->api;
    al.alGetError();
    u32 taken = 0;
    al.alSourceUnqueueBuffers(source, 1, &taken);
    if (al.alGetError() == 0) {
        *buffer = taken;
        return true;
    }
    // Running short can happen on many passes in a row, so it is logged once for each Init.
    if (!o->unqueueLogged) {
        o->unqueueLogged = 1;
        LogPrintA(2, "XMix: OpenAL gave no processed buffer back; the refill waits for the next pass\n");
    }
    return false;
}

void OpenALForgetPreparedSlotsForTest() {
    for (bool& b : s_eax5SlotReady) b = false;
    for (bool& b : s_eax4SlotReady) b = false;
}

// Fills one static record and returns its address, so repeated calls give the same pointer and the
// caller must not free it.
OutputDescription* OutputOpenAL() {
    static OutputDescription record;
    XMixOutputDescribe<OutputPolled, OpenALOutput>(&record, "XMix OpenAL Output", 1, kXMixOutputOpenAl);
    record.getDriverCount = GetDriverCount;
    record.getDriverName = GetDriverName;
    record.getDriverCapsExtended = GetDriverCapsExtended;
    record.init = Init;
    record.close = Close;
    record.update = Update;
    record.getHandle = GetHandle;
    record.getPosition = GetPosition;
    record.lock = Lock;
    record.unlock = Unlock;
    record.sampleChannelLimit = SampleChannelLimit;
    record.start = Start;
    record.stop = Stop;
    record.createSample = CreateSample;
    record.postMix = PostMix;
    record.setReverbProperties = SetReverbProperties;
    return &record;
}
