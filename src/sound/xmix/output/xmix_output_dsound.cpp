// The DirectSound output over the audio host's DirectSound face.

#include "sound/xmix/output/xmix_output_dsound.h"

#include "sound/xmix/output/xmix_output_dsoundi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>

#include "host/audio/HostAudioDs.h"
#include "sound/xmix/output/xmix_eax.h"
#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_channelgroupi.h"
#include "sound/xmix/xmix_channeli.h"
#include "sound/xmix/xmix_os_misc.h"
#include "sound/xmix/xmix_output.h"
#include "sound/xmix/xmix_reverbi.h"
#include "sound/xmix/xmix_soundi.h"
#include "sound/xmix/xmix_systemi.h"

namespace {

// Goes with __LINE__ into the allocation calls below, so a block can be traced back to the place
// in this unit that asked for it or freed it.
const char kSrc[] = "xmix_output_dsound";

// Any one of these init flags makes DirectSoundLoad fetch the 3-D library. CreateSample tests them
// in the order 0x200, 0x400, 0x800, so when several are set the lowest one picks the algorithm.
constexpr u32 kInit3DAlgorithmFlags = 0x200 | 0x400 | 0x800;
constexpr u32 kModeLoopNormal = 0x2;
constexpr u32 kMode3D = 0x10;
// Marks a buffer with a single user. CreateSample fixes its location at once instead of deferring
// it and fetches its 3-D interface itself, and a voice borrows such a buffer instead of
// duplicating it.
constexpr u32 kModeSingleOwner = 0x20000;
// Contains 0x20000 but not 0x10, so CreateSample builds the mix buffer as a single-owner 2-D
// buffer.
constexpr u32 kMixBufferMode = 0x2002A;
// DirectSound lets a caller set the primary buffer's format only at priority level or above, and
// InitSteps does just that after asking for this level.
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

}  // namespace

namespace {

}  // namespace

// The lookup is given the sizes of OutputPolled and DirectSoundOutput, the same pair of types
// OutputDirectSound registers, so a change of base class has to be made in both places. Callers
// test the result for null before using it.
DirectSoundOutput* DirectSoundData(OutputState* state) {
    return static_cast<DirectSoundOutput*>(XMixOutputPluginData(state, sizeof(OutputPolled), sizeof(DirectSoundOutput)));
}

// Can be called repeatedly: once loaded is set it returns at once, and after a failure a library
// handle already held is reused. Only a missing create entry is fatal; the enumeration and capture
// entries may stay null.
XMixResult DirectSoundLoad(DirectSoundOutput* d) {
    if (d->loaded) return kXMixOk;
    if (!d->library && XMixLibraryLoad("dsound.dll", &d->library) != kXMixOk) return kXMixErrOutputInit;
    // The 3-D algorithms' library is optional: without it the algorithms are
    // simply not asked for by the card.
    if ((d->initFlags & kInit3DAlgorithmFlags) && !d->library3D) XMixLibraryLoad("dsound3d.dll", &d->library3D);
    // The oldest interface is assumed until DirectSoundCreate8 is found. The version later picks
    // the size of the primary buffer's descriptor, keeps formats above 16 bits or two channels
    // from versions below 9, and tells needPropertySet whether a paused buffer must be played
    // briefly.
    d->version = 3;
    void* entry = nullptr;
    if (XMixLibraryGetSymbol(d->library, "DirectSoundCreate8", &entry) == kXMixOk) {
        d->version = 8;
    } else if (XMixLibraryGetSymbol(d->library, "DirectSoundCreate", &entry) != kXMixOk) {
        return kXMixErrOutputInit;
    }
    d->create = reinterpret_cast<host::DsCreateProc>(entry);
    // Cleared before each optional lookup, so that the address found by the previous one cannot be
    // stored under the wrong name. The lookup's result is ignored; LoadAndEnumerate tests the
    // stored enumerate pointer instead.
    entry = nullptr;
    XMixLibraryGetSymbol(d->library, "DirectSoundEnumerateA", &entry);
    d->enumerate = reinterpret_cast<host::DsEnumerateProc>(entry);
    // Version 9 needs the system directory to find Direct3D 9 in; it is not
    // known here, so the version stays 8.
    entry = nullptr;
    if (XMixLibraryGetSymbol(d->library, "DirectSoundCaptureCreate8", &entry) != kXMixOk) {
        XMixLibraryGetSymbol(d->library, "DirectSoundCaptureCreate", &entry);
    }
    d->captureCreate = reinterpret_cast<host::DsCaptureCreateProc>(entry);
    entry = nullptr;
    XMixLibraryGetSymbol(d->library, "DirectSoundCaptureEnumerateA", &entry);
    d->captureEnumerate = reinterpret_cast<host::DsEnumerateProc>(entry);
    // Set last, so that an early return above leaves it at 0 and the next call tries again.
    d->loaded = 1;
    return kXMixOk;
}

// The list owns its names. Clearing each pointer and the count makes a second call do nothing,
// which Close relies on when the lists were never filled. Both the playback and the recording
// lists go through here.
void DirectSoundFreeNames(DirectSoundDriver* list, s32* count) {
    for (s32 i = 0; i < *count; ++i) {
        if (list[i].name) XMixMemFree(list[i].name, kSrc, __LINE__, 0);
        list[i].name = nullptr;
    }
    *count = 0;
}

namespace {

DirectSoundOutput* Data(OutputState* state) {
    return DirectSoundData(state);
}
XMixResult Load(DirectSoundOutput* d) {
    return DirectSoundLoad(d);
}
void FreeNames(DirectSoundDriver* list, s32* count) {
    DirectSoundFreeNames(list, count);
}

// Called by DirectSound once per device, with the output as context. Returning true asks for the
// next device, so a full list or a failed allocation merely leaves that device out instead of
// ending the enumeration.
bool EnumerateOne(const u8* guid, const char* description, const char*, void* context) {
    auto* d = static_cast<DirectSoundOutput*>(context);
    // The primary driver's entry has no GUID: it is the default device again.
    if (d->driverCount >= kDirectSoundMaxDrivers || !guid) return true;
    const u32 length = description ? u32(std::strlen(description)) : 0;
    // The extra zeroed byte ends the string. A device without a description gets an empty name
    // rather than a null one, so GetDriverInfo can copy from it without a test.
    auto* name = static_cast<char*>(XMixMemCalloc(length + 1, kSrc, __LINE__, 0));
    if (!name) return true;
    if (length) std::memcpy(name, description, length);
    // The count goes up only after the name exists, so every entry below driverCount has a name
    // and a GUID.
    DirectSoundDriver& entry = d->drivers[d->driverCount++];
    entry.name = name;
    std::memcpy(entry.guid.bytes, guid, 16);
    return true;
}

// The common start for anything that needs the driver list. The devices are asked for once, and
// the flag holds until Close clears it; the old names are freed first so that a new enumeration
// starts from an empty list.
XMixResult LoadAndEnumerate(XMixOutputObject* output, DirectSoundOutput* d) {
    XMixResult r = Load(d);
    if (r != kXMixOk) return r;
    if (output->driversEnumerated[0]) return kXMixOk;
    FreeNames(d->drivers, &d->driverCount);
    if (d->enumerate) d->enumerate(EnumerateOne, d);
    output->driversEnumerated[0] = 1;
    return kXMixOk;
}

// Gives null for any index outside the list. CreateDevice has to tell the two cases apart itself:
// a negative index means the default device, one past the end is an error.
const u8* DriverGuid(DirectSoundOutput* d, s32 index) {
    return index < 0 || index >= d->driverCount ? nullptr : d->drivers[index].guid.bytes;
}

// The channel arrays hold one class per array, all of one size.
static_assert(sizeof(DirectSoundChannelEax2) == sizeof(DirectSoundChannel) &&
              sizeof(DirectSoundChannelEax3) == sizeof(DirectSoundChannel) &&
              sizeof(DirectSoundChannelEax4) == sizeof(DirectSoundChannel));
// Steps by the size of the base channel whichever EAX class the array holds. That works only while
// the derived classes are no larger than the base; the assertion above stops the build if a field
// added to one of them changes its size.
DirectSoundChannel* ChannelAt(DirectSoundChannel* array, s32 i) {
    return reinterpret_cast<DirectSoundChannel*>(reinterpret_cast<u8*>(array) + size_t(i) * sizeof(DirectSoundChannel));
}

// Only the first *made slots hold constructed channels; the rest of the block is raw memory and
// must not be destroyed. MakePool keeps that count current, so an array that was only partly built
// is taken down correctly.
void FreeChannels(DirectSoundChannel** array, s32* made) {
    for (s32 i = 0; i < *made; ++i) {
        ChannelReal* c = ChannelAt(*array, i);
        c->~ChannelReal();
    }
    if (*array) XMixMemFree(*array, kSrc, __LINE__, 0);
    *array = nullptr;
    *made = 0;
}

void EaxTeardown(DirectSoundOutput* d);
bool EaxProbe(DirectSoundOutput* d, s32 level);

XMixResult StopMixing(XMixOutputObject* output, DirectSoundOutput* d);

// Undoes any stage of initialisation, since each step first tests whether its object exists.
// InitEx and GetDriverCapsExtended use it to clean up after a failure as well. The order runs from
// users to providers: mixing, recording, EAX, voices, listener, device, libraries.
XMixResult Close(OutputState* state) {
    DirectSoundOutput* d = Data(state);
    XMixOutputObject* output = XMixOutputFromState(state);
    if (!d || !output) return kXMixOk;
    // A mixing buffer still playing would outlive its device.
    if (d->mixSample) StopMixing(output, d);
    DirectSoundRecordClose(d);
    // The property set and the probe buffer were obtained from the device, so they are given back
    // while it still exists. The teardown leaves eaxLevel alone, hence the separate reset.
    EaxTeardown(d);
    d->eaxLevel = 0;
    // The pools were handed pointers to the channels in the arrays, so they go before FreeChannels
    // destroys those channels.
    if (d->pool2D) XMixChannelPoolRelease(d->pool2D);
    if (d->pool3D) XMixChannelPoolRelease(d->pool3D);
    d->pool2D = d->pool3D = nullptr;
    output->pool = output->pool2 = nullptr;
    FreeChannels(&d->channels2DArray, &d->channels2DMade);
    FreeChannels(&d->channels3DArray, &d->channels3DMade);
    if (d->listener) d->listener->release();
    d->listener = nullptr;
    if (d->device) d->device->release();
    d->device = nullptr;
    // Releasing a DirectSound object runs code inside its library, so the libraries are let go
    // only after the listener and the device. Clearing loaded makes the next DirectSoundLoad look
    // the entries up again.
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

// Loads the library and enumerates on demand, so the count can be asked for before InitEx.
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
        // strncpy adds no terminator when the name fills the space, so the last byte is written by
        // hand. With nameLength 8, at most 7 characters are copied and name[7] becomes zero; with
        // nameLength 1 the result is an empty string.
        std::strncpy(name, d->drivers[index].name, size_t(nameLength - 1));
        name[nameLength - 1] = '\0';
    }
    if (guid) *guid = d->drivers[index].guid;
    return kXMixOk;
}

// Hardware 3-D voices count only on a real driver reporting a sane number.
s32 Hardware3D(const host::DsCaps& caps) {
    // The total is only a plausibility test; what is returned is the number of streaming voices
    // free at this moment, which may itself be 0. A card reporting 64 in total and 60 free gives
    // 60, while one claiming 4096 gives 0 and is treated as having no 3-D hardware.
    if (caps.maxHw3DAllBuffers >= 1 && caps.maxHw3DAllBuffers <= 200 && !(caps.flags & host::kDsCapsEmulatedDriver)) {
        return s32(caps.freeHw3DStreamingBuffers);
    }
    return 0;
}

// A null GUID asks DirectSound for the default device, which is what a negative index selects. The
// device is stored only on success, so a failed call leaves nothing new for Close to release.
XMixResult CreateDevice(DirectSoundOutput* d, s32 index) {
    if (!d->create) return kXMixErrOutputInit;
    const u8* guid = index < 0 ? nullptr : DriverGuid(d, index);
    if (index >= 0 && !guid) return kXMixErrInvalidParam;
    host::DsDevice* device = nullptr;
    if (d->create(guid, &device, nullptr) != host::DsResult::Ok || !device) return kXMixErrOutputInit;
    d->device = device;
    return kXMixOk;
}

// Opens the device just to question it and then calls Close, which drops everything the output
// holds, driver list included. It must therefore not be called on an output that is initialised
// and in use. Each result pointer may be null if the caller does not want that value.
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
    // A card without free mixing voices is reported as having 32, the same number of software
    // voices InitSteps falls back to.
    const s32 twoD = dc.freeHwMixingStreamingBuffers ? s32(dc.freeHwMixingStreamingBuffers) : 32;
    const s32 threeD = Hardware3D(dc);
    u32 c = 0;
    if (dc.flags & host::kDsCapsEmulatedDriver) c |= 0x2;
    // Without 3-D hardware the card's rate limits are replaced by 100 to 200000 Hz, the range
    // InitSteps also stores for emulated 3-D.
    if (threeD) {
        c |= 0x1;
    } else {
        low = 100;
        high = 200000;
    }
    if (d->version == 9) c |= 0xFC;
    if (threeD) {
        // The probe makes a buffer, which the card allows only to a cooperating caller.
        d->device->setCooperativeLevel(&s_desktopWindow, 1);
        // EaxProbe makes its buffer through CreateSample, which finds the output from d->state,
        // and emulated3D must be 0 for that buffer to be placed in hardware.
        d->state = state;
        d->emulated3D = 0;
        static const struct {
            s32 level;
            u32 bit;
        } kLevels[] = {{kDsEax40, 0x400}, {kDsEax30, 0x200}, {kDsEax20, 0x100}};
        // The highest level is tried first and the loop ends at the first hit, so at most one of
        // the three bits is reported. Nothing is kept from a probe here, hence the teardown after
        // success as well.
        for (const auto& l : kLevels) {
            const bool found = EaxProbe(d, l.level);
            EaxTeardown(d);
            if (found) {
                c |= l.bit;
                break;
            }
        }
    }
    u32 config = 0;
    if (d->device->getSpeakerConfig(&config) == host::DsResult::Ok && speakerMode) {
        // The low word is the speaker arrangement; the high word carries the stereo angle and is
        // masked off. A value of 0x00140004 thus reads as 4, stereo. An unknown arrangement leaves
        // the caller's value as it was.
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

// Builds one pool of voices of class T. Until the pool is stored, a failure frees it here;
// afterwards whatever exists is reachable through *pool, *array and *made, and Close takes it
// down. The array is one zeroed block, with each channel constructed in place and then entered in
// the pool.
template <typename T>
XMixResult MakePool(XMixOutputObject* output, s32 count, XMixChannelPool** pool, DirectSoundChannel** array,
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
    *array = static_cast<DirectSoundChannel*>(XMixMemCalloc(u32(count) * sizeof(T), kSrc, __LINE__, 0));
    if (!*array) return kXMixErrMemory;
    for (s32 i = 0; i < count; ++i) {
        // The count is raised before the channel is handed to the pool, so that if the pool
        // refuses it, FreeChannels still destroys this channel too.
        ChannelReal* channel = new (ChannelAt(*array, i)) T();
        *made = i + 1;
        r = XMixChannelPoolSetChannel(p, i, channel, nullptr);
        if (r != kXMixOk) return r;
    }
    return kXMixOk;
}

// A count below the minimum becomes 0, not the minimum: too few voices means that kind is not used
// at all. With limits 16 and 32, a count of 8 gives 0, 20 stays 20 and 64 gives 32.
s32 Clamp(s32 count, s32 minimum, s32 maximum) {
    if (count < minimum) return 0;
    return count > maximum ? maximum : count;
}

// Each step returns its error without undoing the earlier ones, since InitEx calls Close on any
// failure. The sequence matters: buffers need the cooperative level, the EAX probe needs the caps
// result, and the class of the 3-D voices needs the probe's result.
XMixResult InitSteps(OutputState* state, DirectSoundOutput* d, XMixOutputObject* output, s32 driver, s32 rate,
                     u32 blockLength, s32 blockCount, void* window) {
    XMixResult r = CreateDevice(d, driver);
    if (r != kXMixOk) return r;
    // With no real window there is no focus to follow, so globalFocus makes CreateSample ask for
    // buffers that stay audible whichever window is in front.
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
    d->emulated2D = d->emulated3D = 0;
    // With no free hardware voices, emulated2D makes CreateSample place 2-D buffers in software,
    // and the 32 voices are then only an upper figure to be limited below.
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
    // The limits apply to the software figure of 32 as well as to real hardware counts. A result
    // of 0 means that no pool of that kind is made and its pointer on the output stays null.
    d->channels2D = Clamp(d->channels2D, system->minHardware2D, system->maxHardware2D);
    d->channels3D = Clamp(d->channels3D, system->minHardware3D, system->maxHardware3D);
    d->blockLength = blockLength;
    // Blocks are added until the ring holds at least 500 ms. With 1024 samples per block, 4 blocks
    // and 48000 Hz, it starts at 85 ms; 23 blocks give 490 and 24 give 512, so it ends at 24 with
    // 20 extra. InitEx has already refused a zero block length, which would keep the loop from
    // ending, and a zero rate, which would divide by zero.
    s32 count = blockCount;
    while (u64(blockLength) * u64(count) * 1000 / u64(rate) < 500) ++count;
    d->blockCount = count;
    output->extraBlocks = count - blockCount;

    host::DsBufferDesc desc;
    // Interfaces before version 8 know the descriptor without its trailing 16-byte 3-D algorithm,
    // so they are told 20 bytes instead of 36.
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
    // A missing listener is not an error: the output goes on with 2-D voices only, and Update
    // returns early because there is no listener.
    if (primary->queryInterface(host::DsInterface::Listener3D, &listener) != host::DsResult::Ok) {
        d->channels3D = 0;
        listener = nullptr;
    }
    d->listener = static_cast<host::DsListener*>(listener);
    // The listener interface holds its own reference, so the primary buffer lives on after this
    // release.
    primary->release();
    d->state = state;
    // EAX needs real 3-D hardware, so emulated voices are not probed. The first level that answers
    // wins, and its property set and probe buffer are kept, because SetReverbProperties writes the
    // listener's reverb through them. A failed attempt is torn down before the next one.
    if (d->channels3D > 0 && !d->emulated3D) {
        for (s32 level : {kDsEax40, kDsEax30, kDsEax20}) {
            if (EaxProbe(d, level)) {
                d->eaxLevel = level;
                break;
            }
            EaxTeardown(d);
        }
    }
    // Pools that cannot be made leave the output without memory.
    auto pooled = [](XMixResult made) { return made == kXMixOk ? made : kXMixErrMemory; };
    if (d->channels2D > 0) {
        r = pooled(MakePool<DirectSoundChannel>(output, d->channels2D, &d->pool2D, &d->channels2DArray,
                                                &d->channels2DMade));
        if (r != kXMixOk) return r;
    }
    if (d->channels3D > 0) {
        // The class decides how a voice reads and writes its reverb properties; the rest of the
        // voice's behaviour is that of DirectSoundChannel. This is why eaxLevel has to be settled
        // before the pool is built.
        switch (d->eaxLevel) {
        case kDsEax40:
            r = MakePool<DirectSoundChannelEax4>(output, d->channels3D, &d->pool3D, &d->channels3DArray,
                                                 &d->channels3DMade);
            break;
        case kDsEax30:
            r = MakePool<DirectSoundChannelEax3>(output, d->channels3D, &d->pool3D, &d->channels3DArray,
                                                 &d->channels3DMade);
            break;
        case kDsEax20:
            r = MakePool<DirectSoundChannelEax2>(output, d->channels3D, &d->pool3D, &d->channels3DArray,
                                                 &d->channels3DMade);
            break;
        default:
            r = MakePool<DirectSoundChannel>(output, d->channels3D, &d->pool3D, &d->channels3DArray,
                                             &d->channels3DMade);
            break;
        }
        if ((r = pooled(r)) != kXMixOk) return r;
    }
    output->pool = d->pool2D;
    output->pool2 = d->pool3D;
    return kXMixOk;
}

// The parameter checks come first because InitSteps divides by the rate and loops on the block
// length. EAX state from an earlier run is dropped before the new flags are stored, and an empty
// driver list ends the call before a device is tried.
XMixResult InitEx(OutputState* state, s32 driver, u32 flags, s32* rate, s32, u32*, s32*, u32 blockLength,
                  s32 blockCount, void*, void*, void* window) {
    DirectSoundOutput* d = Data(state);
    XMixOutputObject* output = XMixOutputFromState(state);
    if (!d || !output || !output->system) return kXMixErrUninitialised;
    if (!rate || *rate <= 0 || blockLength == 0 || blockCount <= 0) return kXMixErrInvalidParam;
    EaxTeardown(d);
    d->eaxLevel = 0;
    d->eaxMask = 0;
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
    // Counting starts here, after InitSteps, so a probe buffer kept for EAX does not show up in
    // the memory figures.
    d->memoryCurrent = d->memoryPeak = 0;
    // Ordinary scales are not negative, so the first Update finds a difference and sends the
    // listener's settings even if nothing has moved.
    d->distanceFactor = d->rolloffFactor = d->dopplerFactor = -1.0f;
    return kXMixOk;
}

// DirectSound's axes are left-handed, so a right-handed vector has its z turned round: (1, 2, 3)
// becomes (1, 2, -3). Positions, directions and velocities must all pass through here, or they
// would disagree with each other.
host::DsVector Card(const XMixVector& v, bool rightHanded) {
    return {v.x, v.y, rightHanded ? -v.z : v.z};
}

// The listener and the 3-D voices that follow it; the card takes the changes
// together at the commit.
XMixResult Update(OutputState* state) {
    DirectSoundOutput* d = Data(state);
    XMixOutputObject* output = XMixOutputFromState(state);
    if (!d || !output || !output->system || !d->listener || !d->pool3D) return kXMixOk;
    XMixSystemObject* system = output->system;
    const s32 listeners = system->listenerCount;
    const XMixListener& l = system->listeners[0];
    // The scales are compared with what was last sent. The listener's own movement counts only
    // when there is exactly one listener, because with several the card's listener is not placed
    // after any of them.
    bool changed = system->distanceFactor != d->distanceFactor || system->rolloffScale != d->rolloffFactor ||
                   system->dopplerScale != d->dopplerFactor;
    if (listeners == 1) changed = changed || l.moved || l.turned;
    if (changed) {
        const bool rh = system->rightHanded != 0;
        // These directions stand when there are several listeners: facing along z with y up.
        // set3DAttributes then puts each voice on that same axis at its distance from the nearest
        // listener.
        host::DsVector position, front{0, 0, 1}, top{0, 1, 0};
        if (listeners == 1) {
            position = Card(l.position, rh);
            front = Card(l.forward, rh);
            top = Card(l.up, rh);
        }
        // The system counts units per metre while the card wants metres per unit, so the factor is
        // inverted: 100 units per metre becomes 0.01. A factor of zero or less falls back to 1.
        const float metres = system->distanceFactor > 0.0f ? 1.0f / system->distanceFactor : 1.0f;
        if (d->listener->setPosition(position, host::kDsDeferred) != host::DsResult::Ok ||
            d->listener->setOrientation(front, top, host::kDsDeferred) != host::DsResult::Ok ||
            d->listener->setDistanceFactor(metres, host::kDsDeferred) != host::DsResult::Ok ||
            d->listener->setRolloffFactor(system->rolloffScale, host::kDsDeferred) != host::DsResult::Ok) {
            return kXMixErrOutputDriverCall;
        }
        // Stored only after all the calls above succeed, so a change of scale that could not be
        // sent is still seen as a change at the next Update.
        d->distanceFactor = system->distanceFactor;
        d->rolloffFactor = system->rolloffScale;
        d->dopplerFactor = system->dopplerScale;
        d->commitPending = 1;
    }
    for (s32 i = 0; i < d->channels3DMade; ++i) {
        DirectSoundChannel* channel = ChannelAt(d->channels3DArray, i);
        if (!channel) return kXMixErrInternal;
        const XMixChannelObject* c = channel->publicChannel;
        if (!channel->buffer3D || !c) continue;
        // With one listener, no virtual position and a pan level of 1, a voice's position and
        // velocity do not depend on the listener and need no refresh here. In the other cases they
        // are computed from it, so they are sent again at each update.
        if (listeners > 1 || system->virtualPosition || c->panLevel3D != 1.0f) channel->set3DAttributes();
    }
    // Voices raise this flag too whenever they defer a change, so a commit can be due although the
    // listener itself has not changed. The flag is cleared only after success, which makes the
    // next Update repeat a failed commit.
    if (d->commitPending) {
        if (d->listener->commitDeferredSettings() != host::DsResult::Ok) return kXMixErrOutputDriverCall;
        d->commitPending = 0;
    }
    return kXMixOk;
}

XMixResult GetHandle(OutputState* state, void** handle) {
    return XMixOutputGetHandle(Data(state), &DirectSoundOutput::device, handle);
}

// Reports in samples, converted with the mix buffer's own format. If InitSteps added blocks the
// write cursor is used, otherwise the play cursor. It fails while no mixing is running.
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

// Lock and Unlock serve the mix buffer alone, so they fail before Start and after Stop. Other
// samples are locked through their own lockRaw.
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

// Makes a ring of blockLength times blockCount samples, starts the software mixer on it and sets
// it looping. An existing mixSample means mixing has been set up already, and the call then
// succeeds without doing anything.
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
    // Stored before the mixer starts, since the output's Lock, Unlock and GetPosition all reach
    // the buffer through it. It also lets Stop or Close release the buffer if a later step fails.
    d->mixSample = sample;
    r = XMixSoftwareMixerStart(static_cast<OutputPolled*>(output));
    if (r != kXMixOk) return r;
    host::DsBuffer* b = sample->buffer;
    // In DirectSound a volume of 0 is full level and a pan of 0 is the centre. CreateSample
    // describes its buffers as 44100 Hz, so the real mixing rate has to be set here.
    if (b->setVolume(0) != host::DsResult::Ok || b->setFrequency(u32(rate)) != host::DsResult::Ok ||
        b->setPan(0) != host::DsResult::Ok || b->play(0, 0, host::kDsPlayLooping) != host::DsResult::Ok) {
        return kXMixErrOutputDriverCall;
    }
    return kXMixOk;
}

// The caller must have checked mixSample. The buffer falls silent first, then the mixer ends, and
// only then is the sample released, because the mixer still writes to it until it has stopped. If
// the mixer cannot be stopped, the sample is kept.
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

// Each bit names one speaker position in the extensible wave format. Quad, for instance, is front
// left and right (0x3) plus back left and right (0x30), giving 0x33. A mode not listed gives 0,
// which leaves the positions unassigned.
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

// Frees only records that CreateSample allocated; a record supplied by the caller remains the
// caller's.
void FreeSampleRecord(DirectSoundSample* sample) {
    if (sample->allocated) XMixSoundFree(sample);
}

// Works in up to two stages. Without a format it only allocates a record, and a later call can
// pass that record in *out to be given its buffer. Once the record is chosen, a failure frees it
// if CreateSample allocated it, even in an earlier call, so the caller must not use it again.
XMixResult CreateSample(OutputState* state, u32 mode, void* formatRecord, void** out) {
    DirectSoundOutput* d = Data(state);
    XMixOutputObject* output = XMixOutputFromState(state);
    if (!out) return kXMixErrInvalidParam;
    if (!d || !output) return kXMixErrUninitialised;
    const auto* wave = static_cast<const XMixWaveFormat*>(formatRecord);
    u32 bits = 0;
    if (wave) {
        if (XMixGetBitsFromFormat(wave->format, &bits) != kXMixOk) return kXMixErrFormat;
        // A format without a fixed number of bits per sample cannot go into a card buffer. For two
        // of them the caller learns that software has to handle the data; the others are plain
        // format errors.
        if (bits == 0 && wave->format != kXMixFormatNone) {
            return wave->format == 7 || wave->format == 10 ? kXMixErrNeedsSoftware : kXMixErrFormat;
        }
        // Below version 9 the buffer is described by the basic wave header, so wider samples or
        // more than two channels are turned away.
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
    // Computed in 64 bits so that a long sample cannot wrap. For 1024 stereo samples of 16 bits it
    // gives 1024 * 16 / 8 * 2 = 4096 bytes.
    const u64 bytes = u64(wave->lengthPcm) * bits / 8 * channels;
    const bool pcm816 = (wave->format == kXMixFormatPcm8 || wave->format == kXMixFormatPcm16) && channels <= 2;
    host::DsBufferDesc desc;
    desc.size = 36;
    desc.flags = host::kDsBufferGetPosition2 | host::kDsBufferCtrlVolume | host::kDsBufferCtrlFrequency;
    if (d->globalFocus) desc.flags |= host::kDsBufferGlobalFocus;
    // A shared buffer leaves the choice between hardware and software until it is played, when
    // playFlags names the place. Single-owner buffers are given their location below instead, and
    // playFlags adds none for them.
    if (!(mode & kModeSingleOwner)) desc.flags |= host::kDsBufferLocDefer;
    // Software is assumed, and the flag is cleared below only where the card does the mixing.
    // DirectSoundChannel::allocate copies it to choose the voice's frequency limits and play
    // location.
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
        // The choice of 3-D algorithm matters only to software 3-D buffers, so with hardware
        // voices the init flags are ignored here. Without any of the flags the descriptor's
        // algorithm is left as it is.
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
        // DirectSound does not allow pan control and 3-D control on the same buffer, so pan is
        // asked for only here, and setPan refuses a voice that has a 3-D interface.
        desc.flags |= host::kDsBufferCtrlPan;
        if (!d->emulated2D && pcm816) sample->softwareLocation = 0;
        if (mode & kModeSingleOwner) desc.flags |= d->emulated2D ? host::kDsBufferLocSoftware : host::kDsBufferLocHardware;
    }
    host::DsWaveFormat format;
    // The extensible header is used only for 2-D buffers on version 9 whose data is not ordinary
    // 8- or 16-bit PCM in one or two channels.
    if (d->version < 9 || threeD || pcm816) {
        format.tag = host::kDsFormatPcm;
    } else {
        format.tag = host::kDsFormatExtensible;
        // The number of bytes the extensible header adds after the basic one.
        format.extraSize = 22;
        format.validBits = u16(bits);
        // The caller's speaker positions are preferred, reduced to their low 20 bits. If none
        // remain, the system's speaker mode supplies them.
        format.channelMask = wave->speakerMask & 0xFFFFF;
        if (format.channelMask == 0) format.channelMask = ChannelMaskFor(output->system ? output->system->speakerMode : 0);
        format.subFormatFloat = wave->format == kXMixFormatFloat;
    }
    format.channels = u16(channels);
    format.bits = u16(bits);
    format.blockAlign = u16(bits * channels / 8);
    // A nominal rate: whoever plays the buffer sets the true one through setFrequency. The byte
    // rate must agree with it, so 16-bit stereo has blocks of 4 bytes and 176400 bytes per second.
    format.rate = 44100;
    format.bytesPerSecond = u32(format.blockAlign) * 44100;
    desc.format = &format;
    // A size too large for 32 bits is held at the maximum, because a wrapped value could create a
    // small buffer that passes for a long one.
    desc.bytes = bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : u32(bytes);
    host::DsBuffer* buffer = nullptr;
    if (d->device->createSoundBuffer(desc, &buffer) != host::DsResult::Ok || !buffer) {
        FreeSampleRecord(sample);
        return kXMixErrOutputCreateBuffer;
    }
    // From here on the sample owns the buffer, so failures go through DirectSoundSampleRelease
    // instead of FreeSampleRecord.
    sample->buffer = buffer;
    sample->byteSize = desc.bytes;
    sample->output = d;
    sample->format = wave->format;
    sample->channels = wave->channels;
    sample->mode = mode;
    // Must be set before any of the releases below, since DirectSoundSample::release returns at
    // once, without freeing anything, while system is null.
    sample->system = output->system;
    d->memoryCurrent += desc.bytes;
    d->memoryPeak = std::max(d->memoryPeak, d->memoryCurrent);
    // A shared buffer gets no interface of its own here; each voice asks its duplicate for one in
    // DirectSoundChannel::allocate.
    if (threeD && (mode & kModeSingleOwner)) {
        void* face = nullptr;
        if (buffer->queryInterface(host::DsInterface::Buffer3D, &face) == host::DsResult::Ok) {
            sample->buffer3D = static_cast<host::Ds3DBuffer*>(face);
        } else {
            DirectSoundSampleRelease(sample);
            return kXMixErrOutputCreateBuffer;
        }
    }
    void* p1 = nullptr;
    void* p2 = nullptr;
    u32 l1 = 0, l2 = 0;
    // New buffer memory holds arbitrary data, so it is filled with silence. Zero is right for
    // 8-bit data as well: the unlock turns each 0 into 128, the card's middle value.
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

// The current and peak figures count buffer bytes asked for since InitEx. The total is reported as
// 0.
XMixResult SoundMemory(OutputState* state, u32* current, u32* peak, u32* total) {
    DirectSoundOutput* d = Data(state);
    if (!d) return kXMixErrUninitialised;
    if (current) *current = d->memoryCurrent;
    if (peak) *peak = d->memoryPeak;
    if (total) *total = 0;
    return kXMixOk;
}

// This limit depends on the mode alone; CreateSample may still refuse fewer channels than this,
// because it also looks at the interface version and the format.
XMixResult SampleChannelLimit(OutputState*, u32 mode, s32* channels) {
    if (channels) *channels = (mode & kMode3D) ? 1 : 8;
    return kXMixOk;
}

}  // namespace

// A lost buffer is restored and set playing again, but the call still reports an error and hands
// out no memory. The caller must skip this pass and lock again later.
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
        // A deferred buffer needs its location named at each play, while a single-owner buffer had
        // it fixed when it was made.
        if (!(sample->mode & kModeSingleOwner)) {
            where = sample->softwareLocation ? host::kDsPlayLocSoftware : host::kDsPlayLocHardware;
        }
        if (sample->buffer->restore() == host::DsResult::Ok) {
            sample->buffer->play(0, 0, host::kDsPlayLooping | where);
        }
    }
    return kXMixErrOutputDriverCall;
}

// For 8-bit samples the bytes are converted in place just before they go back: 0 becomes 128, and
// the signed -128 becomes 0. Locking does not convert the other way, so a caller has to rewrite
// all the bytes it locked, or the old ones would be shifted a second time.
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

// Stops the voices that use this sample, gives back its buffer and then its 3-D interface, and
// lets the base class finish. Without a system it does nothing but return an error.
XMixResult DirectSoundSample::release(bool freeMemory) {
    if (!system) return kXMixErrUninitialised;
    auto* d = static_cast<DirectSoundOutput*>(output);
    if (d) {
        // No voice may go on playing what is freed here.
        const struct {
            DirectSoundChannel* array;
            s32 made;
        } arrays[] = {{d->channels2DArray, d->channels2DMade}, {d->channels3DArray, d->channels3DMade}};
        // Both kinds of voices are searched. A voice may have borrowed this very buffer, and stop
        // makes it drop the pointer before the buffer is released below.
        for (const auto& a : arrays) {
            for (s32 i = 0; i < a.made; ++i) {
                DirectSoundChannel* channel = ChannelAt(a.array, i);
                if (channel->sound == this && channel->buffer) channel->stop(true);
            }
        }
    }
    if (buffer) {
        // Held at zero because a buffer may be released that the counters do not include, such as
        // the EAX probe's, made before InitEx reset them.
        if (d) d->memoryCurrent -= std::min(d->memoryCurrent, byteSize);
        buffer->release();
        buffer = nullptr;
    }
    if (buffer3D) buffer3D->release();
    buffer3D = nullptr;
    // The base class is told to keep the record, since freeing it depends on who allocated it.
    // FreeSampleRecord may then free this object, so the result is held in a local and no member
    // may be touched afterwards.
    XMixResult r = XMixSampleSound::release(false);
    if (freeMemory) FreeSampleRecord(this);
    return r;
}

DirectSoundSample* DirectSoundGetMixSample(OutputState* state) {
    DirectSoundOutput* d = Data(state);
    return d ? d->mixSample : nullptr;
}

// Gives 0 until the library is loaded and again after Close.
s32 DirectSoundGetVersion(OutputState* state) {
    DirectSoundOutput* d = Data(state);
    return d && d->loaded ? d->version : 0;
}

// ---------------------------------------------------------------------------
// Hardware voices and EAX.

namespace {

constexpr u32 kModeHeadRelative = 0x40000;
constexpr u32 kPropertyAll = 1;
constexpr u32 kSlotAll = 0x10001;
constexpr u32 kSlotLoadedEffect = 0x10002;
constexpr u32 kSourceActiveSlots = 27;
constexpr u32 kInstanceFlags = 0x8 | 0x10 | 0x20 | 0x40;

using namespace IXMixEax;

constexpr Guid kEax4Context = MakeGuid(0x1D4870AD, 0x0DEF, 0x43C0, 0xA4, 0x0C, 0x52, 0x36, 0x32, 0x29, 0x63, 0x42);

// Slots 2 and 3 hold the reverb effect once loaded; the card keeps it for the process.
bool s_slotLoaded[2];

// A property counts as supported only if it can be both read and written; either one alone is not
// enough.
bool Supported(host::DsPropertySet* set, const Guid& g, u32 id) {
    u32 support = 0;
    return set->querySupport(g.b, id, &support) == host::DsResult::Ok &&
           (support & (host::kDsPropertyGet | host::kDsPropertySet)) == (host::kDsPropertyGet | host::kDsPropertySet);
}

bool SetProperty(host::DsPropertySet* set, const Guid& g, u32 id, const void* data, u32 bytes) {
    return set->set(g.b, id, nullptr, 0, data, bytes) == host::DsResult::Ok;
}

// The level is in hundredths of a decibel, so -10000 is -100 dB, which makes the reverb inaudible.
// The id differs between the EAX levels, so the caller supplies it.
bool SetRoomOff(host::DsPropertySet* set, const Guid& g, u32 id) {
    u8 room[4];
    Put(room, s32(-10000));
    return SetProperty(set, g, id, room, 4);
}

// The property set was obtained from the probe's buffer and is released before it. Both pointers
// are cleared, so repeated calls do nothing.
void ReleaseEaxSet(DirectSoundOutput* d) {
    if (d->eaxSet) d->eaxSet->release();
    d->eaxSet = nullptr;
    if (d->eaxProbe) DirectSoundSampleRelease(d->eaxProbe);
    d->eaxProbe = nullptr;
}

// The EAX 2.0 listener's ids in the order the probe asks them.
constexpr u32 kEax2ProbeOrder[] = {0, 1, 11, 12, 13, 2, 3, 5, 6, 7, 8, 9, 10, 14, 4, 15};

// Tests one EAX level on a small 3-D buffer. The caller must have set d->state, a device and
// emulated3D beforehand. A successful probe leaves the buffer and its property set in place for
// use; a failed one may leave them too, and EaxTeardown or the next probe clears them.
bool EaxProbe(DirectSoundOutput* d, s32 level) {
    ReleaseEaxSet(d);
    d->eaxMask = 0;
    d->eaxFound = 0;
    d->eaxProbed = level;
    XMixWaveFormat wave = {kXMixFormatPcm16, 1, 1024, 0, 0};
    void* made = nullptr;
    // Single ownership is needed here: it places the buffer in hardware at once, where a deferred
    // one would wait for play, and makes CreateSample fetch the 3-D interface used below.
    if (CreateSample(d->state, kModeSingleOwner | kMode3D, &wave, &made) != kXMixOk) return false;
    d->eaxProbe = static_cast<DirectSoundSample*>(made);
    void* face = nullptr;
    if (!d->eaxProbe->buffer3D ||
        d->eaxProbe->buffer3D->queryInterface(host::DsInterface::PropertySet, &face) != host::DsResult::Ok) {
        return false;
    }
    auto* set = static_cast<host::DsPropertySet*>(face);
    d->eaxSet = set;
    if (level == kDsEax40) {
        // This level is all or nothing: the context, the source and every effect slot must answer.
        // No property mask is built, so eaxMask stays 0 even on success.
        bool all = Supported(set, kEax4Context, 1) && Supported(set, kEax4Source, 1);
        for (const Guid& slot : kEax4Slots) all = all && Supported(set, slot, kSlotAll);
        if (!all) return false;
        SetRoomOff(set, kEax4Slots[0], 5);
        d->eaxFound = 1;
        return true;
    }
    const Guid& listener = level == kDsEax30 ? kEax3Listener : kEax2Listener;
    const u32 room = level == kDsEax30 ? 5 : 2;
    const s32 count = level == kDsEax30 ? 26 : s32(std::size(kEax2ProbeOrder));
    // Properties are asked for one at a time, and the first one refused ends the search, so the
    // mask holds only what came before it. If ids 0, 1 and 11 answer and 12 does not, the mask is
    // 0x803.
    for (s32 i = 0; i < count; ++i) {
        const u32 id = level == kDsEax30 ? u32(i) : kEax2ProbeOrder[i];
        if (!Supported(set, listener, id)) break;
        d->eaxMask |= 1u << id;
    }
    if (d->eaxMask == 0) return false;
    // The environment starts out silent, so no reverb is heard until SetReverbProperties is
    // called.
    if (d->eaxMask & (1u << room)) SetRoomOff(set, listener, room);
    d->eaxFound = 1;
    return true;
}

// Puts the card's reverb to rest before letting go of the property set. It goes by eaxProbed, the
// level last tried, because GetDriverCapsExtended probes without ever setting eaxLevel. With no
// property set it only resets the fields.
void EaxTeardown(DirectSoundOutput* d) {
    if (d->eaxSet) {
        switch (d->eaxProbed) {
        case kDsEax20:
            if (d->eaxMask & (1u << 2)) SetRoomOff(d->eaxSet, kEax2Listener, 2);
            break;
        case kDsEax30:
            if (d->eaxMask & (1u << 5)) SetRoomOff(d->eaxSet, kEax3Listener, 5);
            break;
        case kDsEax40: {
            // Only a card that offers EAX 4.0 is told about its slots.
            if (!d->eaxFound) break;
            const u8 zero[4] = {};
            SetProperty(d->eaxSet, kEax4Slots[2], kPropertyAll, zero, 4);
            SetProperty(d->eaxSet, kEax4Slots[3], kPropertyAll, zero, 4);
            break;
        }
        default: break;
        }
    }
    ReleaseEaxSet(d);
    d->eaxMask = 0;
    d->eaxProbed = 0;
    d->eaxFound = 0;
}

XMixResult SetReverbProperties(OutputState* state, const void* properties) {
    DirectSoundOutput* d = Data(state);
    if (!properties) return kXMixErrInvalidParam;
    if (!d || d->eaxLevel == kDsEaxNone) return kXMixOk;  // the software reverb serves
    if (!d->eaxSet) return kXMixErrUnsupported;
    const auto& p = *static_cast<const XMixReverbProperties*>(properties);
    host::DsPropertySet* set = d->eaxSet;
    if (d->eaxLevel == kDsEax20) {
        if (!(d->eaxMask & (1u << kPropertyAll))) return kXMixErrUnsupported;
        u8 out[56];
        Reverb2Bytes(p, out);
        return SetProperty(set, kEax2Listener, kPropertyAll, out, sizeof(out)) ? kXMixOk : kXMixErrInvalidParam;
    }
    u8 out[112];
    Reverb3Bytes(p, out);
    if (d->eaxLevel == kDsEax30) {
        if (!(d->eaxMask & (1u << kPropertyAll))) return kXMixErrUnsupported;
        return SetProperty(set, kEax3Listener, kPropertyAll, out, sizeof(out)) ? kXMixOk : kXMixErrInvalidParam;
    }
    // Instances 1 and 2 go to slots 2 and 3; any other instance goes to slot 0, which is used
    // without loading an effect first.
    const s32 slot = p.Instance == 1 ? 2 : p.Instance == 2 ? 3 : 0;
    if (slot >= 2 && !s_slotLoaded[slot - 2]) {
        u8 load[28];
        std::memcpy(load, kEaxReverbEffect.b, 16);
        Put(load + 16, s32(0));  // volume
        Put(load + 20, s32(1));  // locked
        Put(load + 24, u32(1));  // flags
        // A refused load is not yet a failure, because the slot may already hold the reverb. The
        // slot is asked what it has loaded, and only a different effect or a failed read ends the
        // call.
        if (!SetProperty(set, kEax4Slots[slot], kSlotAll, load, sizeof(load))) {
            u8 loaded[16] = {};
            u32 got = 0;
            if (set->get(kEax4Slots[slot].b, kSlotLoadedEffect, nullptr, 0, loaded, 16, &got) != host::DsResult::Ok ||
                got != 16 || std::memcmp(loaded, kEaxReverbEffect.b, 16) != 0) {
                return kXMixErrReverbInstance;
            }
        }
        s_slotLoaded[slot - 2] = true;
    }
    return SetProperty(set, kEax4Slots[slot], kPropertyAll, out, sizeof(out)) ? kXMixOk : kXMixErrInvalidParam;
}

bool FloatSample(const XMixSoundObject* s) {
    return s && s->format == kXMixFormatFloat;
}

}  // namespace

// Turns a linear gain into hundredths of a decibel: 1 gives 0, and 0.5 gives 2000 * log10(0.5),
// cut to -602. Zero has no logarithm and is answered separately, with a higher floor for float
// samples. Tiny gains are raised to 0.00001, which is -10000.
s32 DirectSoundVolume(float gain, bool floatSample) {
    if (gain == 1.0f) return 0;
    if (gain == 0.0f) return floatSample ? -8000 : -10000;
    const s32 v = s32(2000.0 * std::log10(double(std::max(gain, 0.00001f))));
    return std::clamp(v, -10000, 0);  // the card takes no gain above unity
}

// Takes -1 for left to 1 for right and returns the card's pan, where a positive value quietens the
// left side. The centre gives 0, and 0.5 gives a = 0.75 and so 602, the left about 6 dB down. The
// lower limit of 0.00001 keeps the logarithm finite at both ends.
s32 DirectSoundPan(float pan) {
    const double a = (double(pan) + 1.0) / 2.0;
    const double v = a < 0.5 ? 2000.0 * std::log10(std::max(2.0 * a, 0.00001))
                             : -2000.0 * std::log10(std::max(2.0 * (1.0 - a), 0.00001));
    return s32(v);
}

// Null when the voice has no sound or one that is not a DirectSound sample; callers use that as
// their check.
DirectSoundSample* DirectSoundChannel::dsSample() const {
    return dynamic_cast<DirectSoundSample*>(sound);
}

// Only a duplicated buffer names its location, because it was created with the choice deferred. A
// loop count of 0 plays once even in a looping mode, and a two-way loop is played by the card as
// an ordinary one.
u32 DirectSoundChannel::playFlags() const {
    u32 f = 0;
    if (!lentBuffer) f = softwareLocation ? host::kDsPlayLocSoftware : host::kDsPlayLocHardware;
    const bool loops = (mode & (kXMixModeLoopNormal | kXMixModeLoopBidi)) && loopCount != 0;
    if (loops) f |= host::kDsPlayLooping;
    return f;
}

XMixResult DirectSoundChannel::init(s32 index_, XMixSystemObject* system_, XMixOutputObject* output_, void* extra_) {
    XMixResult r = ChannelReal::init(index_, system_, output_, extra_);
    if (r != kXMixOk) return r;
    buffer = nullptr;
    buffer3D = nullptr;
    dsOutput = output_ ? Data(&output_->state) : nullptr;
    minFrequency = 100.0f;
    maxFrequency = 200000.0f;
    return kXMixOk;
}

// Ties the voice to a sample. A single-owner buffer is borrowed, any other is duplicated so that
// several voices can play the same data. Once the buffer is held, a failure in the 3-D setup goes
// through stop(false), which knows from lentBuffer whether to release it.
XMixResult DirectSoundChannel::allocate(XMixSoundObject* s) {
    auto* sample = dynamic_cast<DirectSoundSample*>(s);
    if (!sample || !sample->buffer) return kXMixErrInvalidParam;
    if (!dsOutput || !dsOutput->device) return kXMixErrUninitialised;
    if (buffer) stop(false);  // what an earlier sound left
    minFrequency = 100.0f;
    maxFrequency = 200000.0f;
    lentBuffer = (sample->mode & kModeSingleOwner) != 0;
    if (lentBuffer) {
        buffer = sample->buffer;
    } else if (dsOutput->device->duplicateSoundBuffer(sample->buffer, &buffer) != host::DsResult::Ok || !buffer) {
        buffer = nullptr;
        return kXMixErrOutputDriverCall;
    }
    softwareLocation = sample->softwareLocation;
    // The card's own rate limits bind only hardware voices; software ones keep the wide range set
    // above.
    if (!softwareLocation) {
        minFrequency = dsOutput->minRate;
        maxFrequency = dsOutput->maxRate;
    }
    if ((sample->mode & kMode3D) && dsOutput->pool3D) {
        void* face = nullptr;
        if (lentBuffer) {
            buffer3D = sample->buffer3D;
        } else if (buffer->queryInterface(host::DsInterface::Buffer3D, &face) == host::DsResult::Ok) {
            buffer3D = static_cast<host::Ds3DBuffer*>(face);
        }
        if (!buffer3D) {
            stop(false);
            return kXMixErrOutputDriverCall;
        }
        host::Ds3DParams p;
        // The current parameters are read first because they are written back as one block. What
        // is not changed here, such as position and velocity, keeps its value.
        if (buffer3D->getAllParameters(&p) != host::DsResult::Ok) {
            stop(false);
            return kXMixErrOutputDriverCall;
        }
        const XMixChannelObject* c = publicChannel;
        const bool rh = system && system->rightHanded;
        if (c) {
            p.minDistance = c->minDistance;
            p.maxDistance = c->maxDistance;
            p.insideConeAngle = u32(c->coneInsideAngle);
            p.outsideConeAngle = u32(c->coneOutsideAngle);
            const float v = c->coneOutsideVolume;
            // The same scale as DirectSoundVolume: 0.5 gives -602. Values near 0 and 1 are
            // answered directly with -10000 and 0.
            p.coneOutsideVolume = v < 0.00001f ? -10000 : v > 0.9999f ? 0 : s32(2000.0 * std::log10(double(v)));
            p.coneOrientation = Card(c->coneOrientation, rh);
        }
        p.mode = (mode & kModeHeadRelative) ? host::kDs3DModeHeadRelative : host::kDs3DModeNormal;
        // Written at once rather than deferred, since the voice is not playing yet.
        if (buffer3D->setAllParameters(p, 0) != host::DsResult::Ok) {
            stop(false);
            return kXMixErrOutputDriverCall;
        }
    }
    gain = 1.0f;
    return ChannelReal::allocate(s);
}

// A paused voice is left silent and the call still succeeds; setPaused(false) will play the buffer
// later.
XMixResult DirectSoundChannel::start() {
    if (!dsSample() || !buffer) return kXMixErrInvalidParam;
    if (!dsOutput) return kXMixErrUninitialised;
    if (flags & kXMixRealPaused) return kXMixOk;
    return buffer->play(0, 0, playFlags()) == host::DsResult::Ok ? kXMixOk : kXMixErrOutputDriverCall;
}

// Also used by allocate to clear what an earlier sound left and to undo a failed setup, so each
// pointer may be null. A voice releases only a buffer it duplicated; a borrowed one and its 3-D
// interface belong to the sample. lentBuffer may be reset only after that decision.
XMixResult DirectSoundChannel::stop(bool reset) {
    if (buffer) {
        buffer->stop();
        buffer->setCurrentPosition(0);
    }
    if (propertySet) propertySet->release();
    propertySet = nullptr;
    if (!lentBuffer) {
        if (buffer3D) buffer3D->release();
        if (buffer) buffer->release();
    }
    buffer3D = nullptr;
    buffer = nullptr;
    lentBuffer = 0;
    return ChannelReal::stop(reset);
}

// Pausing stops the buffer without rewinding, so playing it again goes on from the same place.
// Play is called only if the voice really was paused. If it fails, the base class is not told, and
// the voice still counts as paused.
XMixResult DirectSoundChannel::setPaused(bool paused) {
    const bool was = (flags & kXMixRealPaused) != 0;
    if (buffer) {
        if (paused) {
            buffer->stop();
        } else if (was) {
            const host::DsResult r = buffer->play(0, 0, playFlags());
            if (r == host::DsResult::OutOfMemory) return kXMixErrMemory;
            if (r != host::DsResult::Ok) return kXMixErrOutputDriverCall;
        }
    }
    return ChannelReal::setPaused(paused);
}

// The unmodified volume is kept in gain, so that other methods can call setVolume(gain) when a
// factor such as occlusion or cone changes. The factors multiply: a volume of 0.5 with a fade of
// 0.5 and the rest at 1 gives 0.25, sent as -1204.
XMixResult DirectSoundChannel::setVolume(float volume) {
    gain = volume;
    if (!buffer) return kXMixOk;
    float g = volume;
    if (const XMixChannelObject* c = publicChannel) {
        // With EAX the card applies the direct level and the occlusion itself.
        if (!dsOutput || dsOutput->eaxLevel == kDsEaxNone) g *= c->directLevel * c->directGain;
        g *= c->fadeVolume;
        if (mode & kMode3D) {
            // With a virtual position, set3DAttributes moves the sound to a fixed distance, so the
            // card no longer reflects the real one and the loss of volume has to be applied here.
            if (system && system->virtualPosition) g *= c->distanceVolume;
            g *= c->coneVolume;
        }
        if (c->group) g *= c->group->effectiveVolume;
    }
    if (XMixSoundObject* s = playedSound(); s && s->soundGroup) g *= s->soundGroup->volume;
    const s32 v = DirectSoundVolume(g, FloatSample(playedSound()));
    return buffer->setVolume(v) == host::DsResult::Ok ? kXMixOk : kXMixErrOutputDriverCall;
}

XMixResult DirectSoundChannel::setFrequency(float frequency) {
    if (sound && !dsOutput) return kXMixErrInvalidParam;
    if (!buffer) return kXMixOk;
    float f = frequency;
    if (const XMixChannelObject* c = publicChannel) {
        // level3D blends between no Doppler shift and the full one. At a level of 0.5 and a
        // Doppler pitch of 1.2 the factor is 1 - 0.5 + 0.6 = 1.1, so 44100 Hz becomes 48510 before
        // the group's pitch and the limits.
        f *= 1.0f - c->level3D + c->level3D * c->dopplerPitch;
        if (c->group) f *= c->group->effectivePitch;
    }
    f = std::clamp(f, minFrequency, maxFrequency);
    return buffer->setFrequency(u32(f)) == host::DsResult::Ok ? kXMixOk : kXMixErrOutputDriverCall;
}

XMixResult DirectSoundChannel::setPan(float pan, float) {
    if (buffer3D) return kXMixErrFormat;
    if (!buffer) return kXMixOk;
    return buffer->setPan(DirectSoundPan(pan)) == host::DsResult::Ok ? kXMixOk : kXMixErrOutputDriverCall;
}

// Every unit is first turned into whole samples and then into bytes, so a byte offset inside a
// sample is not passed on to the card as it is. At 44100 Hz, 500 ms is 22050 samples, or 88200
// bytes in 16-bit stereo.
XMixResult DirectSoundChannel::setPosition(u32 value, u32 unit) {
    DirectSoundSample* s = dsSample();
    if (!s || !buffer) return kXMixErrInvalidParam;
    const float rate = s->defaultFrequency > 0.0f ? s->defaultFrequency : s->frequency;
    u32 samples = 0;
    switch (unit) {
    case kXMixTimeUnitMs: samples = u32(double(value) * double(rate) * 0.001); break;
    case kXMixTimeUnitPcm: samples = value; break;
    case kXMixTimeUnitPcmBytes: XMixGetSamplesFromBytes(value, &samples, s->channels, s->format); break;
    default: return kXMixErrFormat;
    }
    u32 bytes = 0;
    XMixGetBytesFromSamples(samples, &bytes, s->channels, s->format);
    if (buffer->setCurrentPosition(bytes) != host::DsResult::Ok) return kXMixErrOutputDriverCall;
    position = samples;
    return kXMixOk;
}

// Reads the play cursor, in bytes, and converts it the opposite way to setPosition. Without a
// usable rate, the time in milliseconds is given as 0.
XMixResult DirectSoundChannel::getPosition(u32* out, u32 unit) {
    DirectSoundSample* s = dsSample();
    if (!out || !s || !buffer) return kXMixErrInvalidParam;
    u32 play = 0;
    if (buffer->getCurrentPosition(&play, nullptr) != host::DsResult::Ok) return kXMixErrOutputDriverCall;
    u32 samples = 0;
    XMixGetSamplesFromBytes(play, &samples, s->channels, s->format);
    const float rate = s->defaultFrequency > 0.0f ? s->defaultFrequency : s->frequency;
    switch (unit) {
    case kXMixTimeUnitPcm: *out = samples; return kXMixOk;
    case kXMixTimeUnitPcmBytes: *out = play; return kXMixOk;
    case kXMixTimeUnitMs: *out = rate > 0.0f ? u32(double(samples) / double(rate) * 1000.0) : 0; return kXMixOk;
    default: return kXMixErrFormat;
    }
}

// Deferred while the voice plays, so that the listener's commit moves
// everything at once; at once while it waits to start or is paused.
u32 DsApply(const DirectSoundChannel* channel) {
    return (channel->flags & (kXMixRealAllocated | kXMixRealPaused)) ? 0 : host::kDsDeferred;
}

// Rebuilds the voice's place from the channel and the listener. It reads the whole parameter
// block, changes some fields and writes it back, so cone and mode settings survive. Update calls
// it for voices whose place depends on the listener.
XMixResult DirectSoundChannel::set3DAttributes() {
    if (!buffer3D) return kXMixOk;
    if (!dsOutput) return kXMixErrInvalidParam;
    host::Ds3DParams p;
    if (buffer3D->getAllParameters(&p) != host::DsResult::Ok) return kXMixErrOutputDriverCall;
    XMixChannelObject* c = publicChannel;
    if (!c || !system) return kXMixOk;
    const bool rh = system->rightHanded != 0;
    host::DsVector listenerAt;
    if (system->listenerCount == 1) {
        const XMixListener& l = system->listeners[0];
        listenerAt = Card(l.position, rh);
        p.position = Card(c->position, rh);
        const float level = c->panLevel3D;
        XMixVector v = c->velocity;
        // A lower pan level draws the voice's velocity towards the listener's. At 0 the two are
        // equal, so there is no relative movement left and no Doppler shift from it.
        if (level != 1.0f) {
            v = {(1.0f - level) * l.velocity.x + level * v.x, (1.0f - level) * l.velocity.y + level * v.y,
                 (1.0f - level) * l.velocity.z + level * v.z};
        }
        p.velocity = Card(v, rh);
    } else {
        // Several listeners: only the distance to the nearest one is known.
        p.position = {0.0f, 0.0f, c->distance};
        p.velocity = {};
    }
    // Only the direction is kept: the sound is moved to scale3D units from the listener. With the
    // listener at the origin, a sound at (0, 0, 50) and a scale of 1 ends at (0, 0, 1). The real
    // distance then reaches the ear through setVolume.
    if (system->virtualPosition) {
        const host::DsVector to = {p.position.x - listenerAt.x, p.position.y - listenerAt.y,
                                   p.position.z - listenerAt.z};
        const float length = std::sqrt(to.x * to.x + to.y * to.y + to.z * to.z);
        // At the listener there is no direction: the sound sits on the listener.
        const float k = length > 0.0f ? system->scale3D / length : 0.0f;
        p.position = {listenerAt.x + to.x * k, listenerAt.y + to.y * k, listenerAt.z + to.z * k};
        p.minDistance = p.maxDistance = 1.0f;
        setVolume(gain);
    } else {
        p.minDistance = c->minDistance;
        p.maxDistance = c->maxDistance;
        // Two angles of 360 degrees mean there is no cone. Otherwise the cone's effect may have
        // changed with the position or direction, so the volume is worked out again.
        if (c->coneInsideAngle < 360.0f || c->coneOutsideAngle < 360.0f) setVolume(gain);
    }
    const u32 apply = DsApply(this);
    // A deferred change takes effect only at the listener's commit, which Update performs when it
    // finds this flag.
    if (apply) dsOutput->commitPending = 1;
    return buffer3D->setAllParameters(p, apply) == host::DsResult::Ok ? kXMixOk : kXMixErrOutputDriverCall;
}

// With a virtual position both distances are held at 1 by set3DAttributes, so the channel's own
// values must not be sent.
XMixResult DirectSoundChannel::set3DMinMaxDistance() {
    if (!buffer3D || !dsOutput) return kXMixErrInvalidParam;
    if (system && system->virtualPosition) return kXMixOk;
    const XMixChannelObject* c = publicChannel;
    if (!c) return kXMixOk;
    const u32 apply = DsApply(this);
    if (apply) dsOutput->commitPending = 1;
    if (buffer3D->setMinDistance(c->minDistance, apply) != host::DsResult::Ok ||
        buffer3D->setMaxDistance(c->maxDistance, apply) != host::DsResult::Ok) {
        return kXMixErrOutputDriverCall;
    }
    return kXMixOk;
}

// Without EAX, occlusion is just another factor in the volume. With it, the card filters the
// sound, and levels go out in hundredths of a decibel: direct 0.5 at full level gives DirectHF
// -602 and, after the shift rounds down, Direct -151. High tones are thus damped more than the
// rest.
XMixResult DirectSoundChannel::setOcclusion(float direct, float reverb) {
    if (!dsOutput || dsOutput->eaxLevel == kDsEaxNone) return setVolume(gain);
    const XMixChannelObject* c = publicChannel;
    const float directLevel = c ? c->directLevel : 1.0f;
    const float send = c && c->group ? c->group->reverbFactor : 1.0f;
    const s32 directMb = s32(2000.0 * std::log10(std::max(double((1.0f - direct) * directLevel), 0.00001)));
    const s32 reverbMb = s32(2000.0 * std::log10(std::max(double((1.0f - reverb) * send), 0.00001)));
    XMixReverbChannelProperties p = XMixReverbChannelDefaults();
    // The current properties are read first, so that the write below changes only these three
    // levels.
    XMixResult r = getReverbProperties(&p);
    if (r != kXMixOk) return r;
    p.Direct = directMb >> 2;
    p.DirectHF = directMb;
    p.Room = reverbMb;
    return setReverbProperties(&p);
}

// A voice that is reserved or paused counts as playing without asking the card, whose buffer is
// silent at that point. This is more than a query: when the card reports that the sound has ended,
// the voice's flags are cleared here.
XMixResult DirectSoundChannel::isPlaying(bool* playing) {
    if (!playing) return kXMixErrInvalidParam;
    if (flags & (kXMixRealAllocated | kXMixRealPaused)) {
        *playing = true;
        return kXMixOk;
    }
    *playing = false;
    if (buffer) {
        u32 status = 0;
        if (buffer->getStatus(&status) != host::DsResult::Ok) return kXMixErrOutputDriverCall;
        *playing = (status & host::kDsStatusPlaying) != 0;
    }
    if (!*playing) flags &= ~(kXMixRealAllocated | kXMixRealPlaying);
    return kXMixOk;
}

// The base class stores the mode first, since the head-relative bit is then read back from it. For
// the card only that bit matters, and only when the voice has a 3-D interface.
XMixResult DirectSoundChannel::setMode(u32 m) {
    XMixResult r = ChannelReal::setMode(m);
    if (r != kXMixOk || !buffer3D) return r;
    if (!dsOutput) return kXMixErrInvalidParam;
    const u32 apply = DsApply(this);
    if (apply) dsOutput->commitPending = 1;
    const u32 m3 = (mode & kModeHeadRelative) ? host::kDs3DModeHeadRelative : host::kDs3DModeNormal;
    return buffer3D->setMode(m3, apply) == host::DsResult::Ok ? kXMixOk : kXMixErrOutputDriverCall;
}

// Fetches the voice's EAX interface on first use and keeps it until stop releases it. The reverb
// methods below all call it first, so they fail for voices without a 3-D interface.
XMixResult DirectSoundChannel::needPropertySet() {
    if (!dsSample()) return kXMixErrInvalidParam;
    if (!dsOutput) return kXMixErrUninitialised;
    if (!buffer3D) return kXMixErrUnsupported;
    if (propertySet) return kXMixOk;
    // A deferred buffer has no voice, and so no property set, until it plays
    // on the card; a paused one is stopped again at once, so it stays silent.
    const bool paused = (flags & kXMixRealPaused) != 0;
    if (paused && dsOutput->version >= 8) buffer->play(0, 0, host::kDsPlayLocHardware);
    void* face = nullptr;
    const host::DsResult r = buffer3D->queryInterface(host::DsInterface::PropertySet, &face);
    if (paused && dsOutput->version >= 8) buffer->stop();
    if (r != host::DsResult::Ok || !face) return kXMixErrUnsupported;
    propertySet = static_cast<host::DsPropertySet*>(face);
    return kXMixOk;
}

XMixResult DirectSoundChannelEax2::setReverbProperties(const XMixReverbChannelProperties* properties) {
    if (!properties) return kXMixErrInvalidParam;
    XMixResult r = needPropertySet();
    if (r != kXMixOk) return r;
    u8 words[72], out[52];
    ChannelWords(*properties, words);
    // ChannelWords lays the properties out as 18 words of 4 bytes, the form EAX 3.0 takes. EAX 2.0
    // knows 13 of them in its own order, and the table says which word goes to each place.
    for (s32 i = 0; i < 13; ++i) std::memcpy(out + 4 * i, words + 4 * kEax2SourceWords[i], 4);
    return SetProperty(propertySet, kEax2Buffer, kPropertyAll, out, sizeof(out)) ? kXMixOk : kXMixErrInvalidParam;
}

XMixResult DirectSoundChannelEax2::getReverbProperties(XMixReverbChannelProperties* properties) {
    if (!properties) return kXMixErrInvalidParam;
    XMixResult r = needPropertySet();
    if (r != kXMixOk) return r;
    u8 in[52] = {}, words[72] = {};
    u32 got = 0;
    if (propertySet->get(kEax2Buffer.b, kPropertyAll, nullptr, 0, in, sizeof(in), &got) != host::DsResult::Ok) {
        return kXMixErrUnsupported;
    }
    // Runs the same table backwards, so a value written by setReverbProperties comes back in the
    // same field.
    for (s32 i = 0; i < 13; ++i) std::memcpy(words + 4 * kEax2SourceWords[i], in + 4 * i, 4);
    ChannelFromWords(words, properties);  // words 9, 10, 11, 13 and 14 stay 0
    return kXMixOk;
}

// The 18 words match this level's block, so they are sent without rearranging, unlike for EAX 2.0.
XMixResult DirectSoundChannelEax3::setReverbProperties(const XMixReverbChannelProperties* properties) {
    if (!properties) return kXMixErrInvalidParam;
    XMixResult r = needPropertySet();
    if (r != kXMixOk) return r;
    u8 words[72];
    ChannelWords(*properties, words);
    return SetProperty(propertySet, kEax3Buffer, kPropertyAll, words, sizeof(words)) ? kXMixOk : kXMixErrInvalidParam;
}

XMixResult DirectSoundChannelEax3::getReverbProperties(XMixReverbChannelProperties* properties) {
    if (!properties) return kXMixErrInvalidParam;
    XMixResult r = needPropertySet();
    if (r != kXMixOk) return r;
    u8 words[72] = {};
    u32 got = 0;
    if (propertySet->get(kEax3Buffer.b, kPropertyAll, nullptr, 0, words, sizeof(words), &got) != host::DsResult::Ok) {
        return kXMixErrUnsupported;
    }
    ChannelFromWords(words, properties);
    return kXMixOk;
}

// First connects the source to the slots of the instances named in Flags, then sends the
// properties. Naming three instances fails before anything is written to the card.
XMixResult DirectSoundChannelEax4::setReverbProperties(const XMixReverbChannelProperties* properties) {
    if (!properties) return kXMixErrInvalidParam;
    XMixResult r = needPropertySet();
    if (r != kXMixOk) return r;
    // Instances 0, 1 and 2 live in FX slots 0, 2 and 3; a source feeds two at most.
    static const s32 kSlotOf[3] = {0, 2, 3};
    s32 chosen[2] = {-1, -1}, n = 0;
    for (s32 i = 0; i < 3; ++i) {
        if (!(properties->Flags & XMixReverbInstanceFlag(i))) continue;
        if (n == 2) return kXMixErrUnsupported;
        chosen[n++] = kSlotOf[i];
    }
    u8 slots[32];
    // With no instance named the source feeds slot 0, and an unused second place gets the null id.
    // Instances 1 and 2 together give slots 2 and 3.
    std::memcpy(slots, kEax4Slots[n ? chosen[0] : 0].b, 16);
    std::memcpy(slots + 16, (n == 2 ? kEax4Slots[chosen[1]] : kNullGuid).b, 16);
    if (!SetProperty(propertySet, kEax4Source, kSourceActiveSlots, slots, sizeof(slots))) return kXMixErrReverbInstance;
    XMixReverbChannelProperties p = *properties;
    // The instance bits have been expressed by the slots above and mean nothing in the card's own
    // flags, so they are taken out of the copy that is sent.
    p.Flags &= ~kInstanceFlags;
    u8 words[72];
    ChannelWords(p, words);
    return SetProperty(propertySet, kEax4Source, kPropertyAll, words, sizeof(words)) ? kXMixOk : kXMixErrInvalidParam;
}

// The reverse of setReverbProperties: the active slots are read back and turned into instance bits
// again.
XMixResult DirectSoundChannelEax4::getReverbProperties(XMixReverbChannelProperties* properties) {
    if (!properties) return kXMixErrInvalidParam;
    XMixResult r = needPropertySet();
    if (r != kXMixOk) return r;
    u8 words[72] = {}, slots[32] = {};
    u32 got = 0;
    if (propertySet->get(kEax4Source.b, kPropertyAll, nullptr, 0, words, sizeof(words), &got) != host::DsResult::Ok ||
        propertySet->get(kEax4Source.b, kSourceActiveSlots, nullptr, 0, slots, sizeof(slots), &got) !=
            host::DsResult::Ok) {
        return kXMixErrUnsupported;
    }
    ChannelFromWords(words, properties);
    u32 instances = 0;
    for (s32 k = 0; k < 2; ++k) {
        const u8* g = slots + 16 * k;
        if (std::memcmp(g, kEax4Slots[0].b, 16) == 0) instances |= XMixReverbInstanceFlag(0);
        if (std::memcmp(g, kEax4Slots[2].b, 16) == 0) instances |= XMixReverbInstanceFlag(1);
        if (std::memcmp(g, kEax4Slots[3].b, 16) == 0) instances |= XMixReverbInstanceFlag(2);
    }
    // If neither place holds a known slot, instance 0 is reported, matching the slot that
    // setReverbProperties chooses when none is named.
    properties->Flags |= instances ? instances : XMixReverbInstanceFlag(0);
    return kXMixOk;
}

s32 DirectSoundGetEaxLevel(OutputState* state) {
    DirectSoundOutput* d = Data(state);
    return d ? d->eaxLevel : 0;
}

// Holds one bit per listener property found for EAX 2.0 or 3.0. It is 0 for EAX 4.0 as well as for
// no EAX, so ask DirectSoundGetEaxLevel to tell those apart.
u32 DirectSoundGetEaxMask(OutputState* state) {
    DirectSoundOutput* d = Data(state);
    return d ? d->eaxMask : 0;
}

// Fills one static record and returns its address, so the caller must not free it, and each call
// writes the same entries again. The recording part adds its own callbacks last.
OutputDescription* OutputDirectSound() {
    static OutputDescription record;
    XMixOutputDescribe<OutputPolled, DirectSoundOutput>(&record, "XMix DirectSound Output", 1, kXMixOutputDirectSound);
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
    record.setReverbProperties = SetReverbProperties;
    DirectSoundRecordDescribe(&record);
    return &record;
}
