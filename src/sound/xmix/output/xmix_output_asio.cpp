// The ASIO output over the audio host's driver interface.

#include "sound/xmix/output/xmix_output_asio.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "host/audio/HostAudioAsio.h"
#include "sound/xmix/output/asiolist.h"
#include "sound/xmix/xmix_convert.h"
#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_output.h"
#include "sound/xmix/xmix_soundi.h"
#include "sound/xmix/xmix_systemi.h"

namespace {

// Opens an ASIO driver from the driver list, gives it a set of callbacks, and then lets the driver
// pull the sound. Each buffer switch stores the inputs in a recording ring, has the mixer render
// one block of floats, and converts that block into the driver's separate channel buffers. Init
// must succeed before Start, and Close undoes it. The driver pointer and the callbacks' target are
// globals because the callbacks carry no user pointer, so a lock shared with Close and the
// recording calls guards the target and the ring.
const char kSrc[] = "xmix_output_asio";

struct AsioOutput {
    AsioDriverList* list;
    // Buffer sizes as the driver reports them, in samples per channel. Only preferredSize sets the
    // block length; it is what the driver's buffers, the mix block and the ring are sized by.
    s32 minimumSize, maximumSize, preferredSize, granularity;
    s32 inputs, outputs;
    u8 outputReady;
    // Parallel arrays with inputs + outputs entries, the inputs first. Entry i of one describes
    // the same channel as entry i of the other.
    host::AsioBufferInfo* bufferInfos;
    host::AsioChannelInfo* channelInfos;
    // One block of interleaved floats: preferredSize samples for each of mixChannels channels.
    float* mix;
    s32 mixChannels;
    // Recording.
    u8 recordActive;
    // Interleaved floats with recordChannels channels. Length and write position count samples per
    // channel, so an index into the ring is position times channels plus channel.
    float* ring;
    u32 ringLength;  // samples
    u32 writePosition;
    u8 recordLoop;
    XMixSoundObject* recordSound;
    s32 recordChannels;
};

// The driver and the output its callbacks serve, for the whole process. The
// callbacks hold the lock while they run; close clears the target under it
// before the buffers go, so a late callback finds nothing to do.
std::mutex s_callbackLock;
// Atomic because Start, Stop and BufferSwitch read it without taking the lock.
std::atomic<host::AsioDriver*> s_driver;
AsioOutput* s_target;
XMixOutputObject* s_targetOutput;

AsioOutput* Data(OutputState* state) {
    return static_cast<AsioOutput*>(XMixOutputPluginData(state, sizeof(XMixOutputObject), sizeof(AsioOutput)));
}

// The list is made on first use, so drivers can be counted and named before Init. Close destroys
// it, and the next query builds a new one.
XMixResult EnsureList(AsioOutput* a) {
    if (a->list) return kXMixOk;
    return AsioDriverListCreate(&a->list);
}

// The driver's calls: without a driver they answer that none is there.
s32 DriverGetChannelInfo(host::AsioChannelInfo* info) {
    // One copy of the global is both tested and called, so a change in between cannot turn a
    // tested pointer into null.
    host::AsioDriver* driver = s_driver;
    if (!driver) {
        info->channel = -1;
        info->isActive = 0;
        std::strcpy(info->name, "None");
        return host::kAsioNotPresent;
    }
    return driver->getChannelInfo(info);
}

s32 DriverCreateBuffers(host::AsioBufferInfo* infos, s32 count, s32 size, const host::AsioCallbacks* callbacks) {
    host::AsioDriver* driver = s_driver;
    if (!driver) {
        // Null buffers make RecordInputs and FillOutputs skip the channel.
        for (s32 i = 0; i < count; ++i) infos[i].buffers[0] = infos[i].buffers[1] = nullptr;
        return host::kAsioNotPresent;
    }
    return driver->createBuffers(infos, count, size, callbacks);
}

s32 DriverInit(AsioDriverList* list, void* systemReference) {
    host::AsioDriver* driver = AsioDriverListCurrent(list);
    s_driver = driver;
    if (!driver) return host::kAsioNotPresent;
    // Unlike the other driver calls, init answers nonzero for success rather than kAsioOk.
    if (driver->init(systemReference)) {
        char name[32];
        driver->getDriverName(name);
        driver->getDriverVersion();
        return host::kAsioOk;
    }
    char message[124];
    driver->getErrorMessage(message);
    // Later calls must not reach a driver that failed to start. The list still has it loaded until
    // Close unloads it.
    s_driver = nullptr;
    return host::kAsioNotPresent;
}

void DriverExit(AsioDriverList* list) {
    // The pointer goes first, so nothing picks up the driver while the list unloads it.
    s_driver = nullptr;
    if (list) AsioDriverListUnload(list);
}

// Bytes per sample, used to size the silence. The default covers the 32-bit integer and float
// types as well as the types that TypeFormat does not know.
u32 TypeWidth(s32 type) {
    switch (type) {
    case host::kAsioInt16Msb:
    case host::kAsioInt16Lsb: return 2;
    case host::kAsioInt24Msb:
    case host::kAsioInt24Lsb: return 3;
    case host::kAsioFloat64Msb:
    case host::kAsioFloat64Lsb: return 8;
    default: return 4;
    }
}

// The format the conversion takes for a driver type; 0 for silence only.
u32 TypeFormat(s32 type) {
    switch (type) {
    case host::kAsioInt16Msb:
    case host::kAsioInt16Lsb: return kXMixFormatPcm16;
    case host::kAsioInt24Msb:
    case host::kAsioInt24Lsb: return kXMixFormatPcm24;
    case host::kAsioInt32Msb:
    case host::kAsioInt32Lsb: return kXMixFormatPcm32;
    case host::kAsioFloat32Msb:
    case host::kAsioFloat32Lsb: return kXMixFormatFloat;
    default: return 0;
    }
}

// TypeFormat answers 0 for doubles too, so both directions test for them separately and convert
// them in their own loops.
bool IsDouble(s32 type) {
    return type == host::kAsioFloat64Msb || type == host::kAsioFloat64Lsb;
}

// Copies one driver block of each input into the interleaved ring. The caller holds the callback
// lock, which keeps RecordStart from swapping the ring meanwhile.
void RecordInputs(AsioOutput* a, s32 index) {
    XMixSoundObject* sound = a->recordSound;
    if (!a->recordActive || !sound || !a->ring) return;
    const u32 channels = u32(a->recordChannels);
    const u32 size = u32(a->preferredSize);
    for (s32 i = 0; i < a->inputs; ++i) {
        const host::AsioBufferInfo& b = a->bufferInfos[i];
        // Inputs beyond the sound's channels are dropped. A sound channel without an input stays
        // at the zeros the ring was allocated with.
        if (u32(b.channel) >= channels || !b.buffers[index]) continue;
        // At position 256 with two channels, channel 1 starts at float 513 and then takes every
        // second float.
        float* to = a->ring + size_t(a->writePosition) * channels + u32(b.channel);
        const s32 type = a->channelInfos[i].type;
        // Keeps the write inside the ring. As the ring holds two blocks and the position moves by
        // whole blocks, this is normally the full size.
        const u32 n = std::min(size, a->ringLength - a->writePosition);
        if (IsDouble(type)) {
            const auto* from = static_cast<const double*>(b.buffers[index]);
            for (u32 k = 0; k < n; ++k) to[size_t(k) * channels] = float(from[k]);
        } else if (u32 format = TypeFormat(type)) {
            XMixConvertSamples(to, b.buffers[index], kXMixFormatFloat, format, n, channels, 1, 1.0f);
        } else {
            for (u32 k = 0; k < n; ++k) to[size_t(k) * channels] = 0.0f;
        }
    }
    // Moved once after all inputs, so they share the same start. With blocks of 512 the ring is
    // 1024 long: the position goes 0, 512, then back to 0 when looping. Otherwise it stays at
    // 1024, which marks a full ring, and recording ends.
    a->writePosition += size;
    if (a->writePosition >= a->ringLength) {
        if (a->recordLoop) {
            a->writePosition = 0;
        } else {
            a->writePosition = a->ringLength;
            a->recordActive = 0;
        }
    }
}

void FillOutputs(AsioOutput* a, XMixSystemObject* system, s32 index) {
    const u32 size = u32(a->preferredSize);
    const u32 channels = u32(a->mixChannels);
    // The outputs follow the inputs in the arrays, so the walk starts at the first output entry.
    for (s32 i = a->inputs; i < a->inputs + a->outputs; ++i) {
        const host::AsioBufferInfo& b = a->bufferInfos[i];
        void* to = b.buffers[index];
        if (!to || b.channel < 0) continue;
        const s32 type = a->channelInfos[i].type;
        // The system's table says which speaker of the mix each driver channel plays. Driver
        // channels past the table's end have no speaker.
        const s32 speaker = b.channel < kXMixMaxOutputSpeakers ? system->outputSpeaker[b.channel] : kXMixNoSpeaker;
        // No speaker, one the mix does not have, or a container type: silence.
        const u32 format = TypeFormat(type);
        const bool silent = speaker < 0 || speaker >= kXMixNoSpeaker || u32(speaker) >= channels ||
                            (!format && !IsDouble(type));
        if (silent) {
            // The driver reuses its two buffers and plays whatever they hold, so an unused channel
            // has to be cleared each time or it would repeat old data.
            std::memset(to, 0, size_t(size) * TypeWidth(type));
            continue;
        }
        // Starts at the speaker's own channel and steps by the mix's channel count: speaker 1 of a
        // stereo mix reads floats 1, 3, 5 and so on.
        const float* from = a->mix + speaker;
        if (IsDouble(type)) {
            auto* out = static_cast<double*>(to);
            for (u32 k = 0; k < size; ++k) out[k] = double(from[size_t(k) * channels]);
        } else {
            XMixConvertSamples(to, from, format, kXMixFormatFloat, size, 1, channels, 1.0f);
        }
    }
}

// The work of one buffer switch, in fixed order: record, mix, convert, then tell the driver. The
// index says which half of the double buffer to use, and the time record is handed back as it
// came.
host::AsioTime* BufferSwitchTimeInfo(host::AsioTime* time, s32 index, s32) {
    // A buffer index the driver should never give is ignored.
    if (index != 0 && index != 1) return time;
    // Held for the whole block, so Close waits for a running callback before it frees the buffers
    // used here.
    std::lock_guard<std::mutex> guard(s_callbackLock);
    AsioOutput* a = s_target;
    XMixOutputObject* output = s_targetOutput;
    if (!a || !output || !output->system || !a->mix) return time;
    RecordInputs(a, index);
    // If the mixer fails, the driver's output buffers are left untouched and outputReady is not
    // called.
    if (XMixDspReadSoundCard(output, a->mix, u32(a->preferredSize)) != kXMixOk) return time;
    FillOutputs(a, output->system, index);
    // Called only if the driver accepted this call during Init, and only once the output buffers
    // are filled.
    if (host::AsioDriver* driver = s_driver.load(); a->outputReady && driver) driver->outputReady();
    return time;
}

// The plain form of the callback: it builds the time record itself and goes on to the fuller form.
// Without a driver or a sample position the record stays zero and the block is still mixed.
void BufferSwitch(s32 index, s32 directProcess) {
    host::AsioTime time = {};
    u64 samples = 0, ns = 0;
    if (host::AsioDriver* driver = s_driver.load(); driver && driver->getSamplePosition(&samples, &ns) == host::kAsioOk) {
        time.flags = 3;
        time.samplePosition = samples;
        time.systemTimeNs = ns;
    }
    BufferSwitchTimeInfo(&time, index, directProcess);
}

void SampleRateChanged(double) {}

// Selector 1 asks about the selector given in value: 3 or 7 answers 1, 4 answers 0. The other
// selectors get constants, and no call changes any state.
s32 Message(s32 selector, s32 value, void*, double*) {
    switch (selector) {
    case 1: return value == 2 || value == 3 || (value >= 5 && value <= 9) ? 1 : 0;
    case 2: return 2;
    case 3:
    case 5:
    case 6:
    case 7: return 1;
    default: return 0;
    }
}

// Has to outlive Init, because the driver keeps using the table after createBuffers returns.
const host::AsioCallbacks kCallbacks = {BufferSwitch, SampleRateChanged, Message, BufferSwitchTimeInfo};

XMixResult GetDriverCount(OutputState* state, s32* count) {
    AsioOutput* a = Data(state);
    if (!count) return kXMixErrInvalidParam;
    if (!a) return kXMixErrUninitialised;
    XMixResult r = EnsureList(a);
    if (r != kXMixOk) return r;
    *count = a->list->count;
    return kXMixOk;
}

XMixResult GetDriverName(OutputState* state, s32 index, char* name, s32 length) {
    AsioOutput* a = Data(state);
    // Without room for a name there is nothing to write, so this succeeds before the state is even
    // looked at.
    if (!name || length <= 0) return kXMixOk;
    if (!a) return kXMixErrUninitialised;
    XMixResult r = EnsureList(a);
    if (r != kXMixOk) return r;
    AsioDriverListName(a->list, index, name, length);
    return kXMixOk;
}

// The driver index is not examined: the call succeeds as soon as the list holds one driver, and
// the caps are 0.
XMixResult GetDriverCaps(OutputState* state, s32, u32* caps) {
    s32 count = 0;
    XMixResult r = GetDriverCount(state, &count);
    if (r != kXMixOk) return r;
    if (caps) *caps = 0;
    return count > 0 ? kXMixOk : kXMixErrOutputNoDriver;
}

// Frees the names and their array. Pointer and count are reset together, so Init and Close can
// both call it, in any order and repeatedly.
void FreeNames(XMixSystemObject* system) {
    if (!system || !system->outputChannelNames) return;
    for (s32 i = 0; i < system->outputChannelNameCount; ++i) XMixMemFree(system->outputChannelNames[i], kSrc, __LINE__, 0);
    XMixMemFree(system->outputChannelNames, kSrc, __LINE__, 0);
    system->outputChannelNames = nullptr;
    system->outputChannelNameCount = 0;
}

// Also cleans up after an Init that stopped halfway, so it cannot assume that a driver, buffers or
// names exist.
XMixResult Close(OutputState* state) {
    AsioOutput* a = Data(state);
    XMixOutputObject* output = XMixOutputFromState(state);
    if (!a) return kXMixOk;
    {
        std::lock_guard<std::mutex> guard(s_callbackLock);
        // Only this output's own target is cleared; one set by another output stays.
        if (s_target == a) {
            s_target = nullptr;
            s_targetOutput = nullptr;
        }
    }
    // Must come before DriverExit, which clears s_driver and unloads the driver that owns these
    // buffers.
    if (host::AsioDriver* driver = s_driver.load(); a->bufferInfos && driver) driver->disposeBuffers();
    XMixMemFree(a->bufferInfos, kSrc, __LINE__, 0);
    XMixMemFree(a->channelInfos, kSrc, __LINE__, 0);
    a->bufferInfos = nullptr;
    a->channelInfos = nullptr;
    DriverExit(a->list);
    XMixMemFree(a->mix, kSrc, __LINE__, 0);
    a->mix = nullptr;
    XMixMemFree(a->ring, kSrc, __LINE__, 0);
    a->ring = nullptr;
    a->recordActive = 0;
    a->recordSound = nullptr;
    AsioDriverListDestroy(a->list);
    a->list = nullptr;
    FreeNames(output ? output->system : nullptr);
    return kXMixOk;
}

// Does the steps of Init and returns at the first failure without undoing anything; Init then
// calls Close, which releases whatever was reached. A new step that acquires something therefore
// needs its release in Close.
XMixResult InitSteps(AsioOutput* a, XMixOutputObject* output, s32 driver, s32* rate, s32 channels, u32* format,
                     void* extra) {
    XMixResult r = EnsureList(a);
    if (r != kXMixOk) return r;
    if (a->list->count == 0) return kXMixErrOutputInit;
    // A negative index selects the first driver in the list.
    if (driver < 0) driver = 0;
    char name[256];
    if (AsioDriverListName(a->list, driver, name, sizeof(name)) != 0) return kXMixErrOutputInit;
    if (!AsioDriverListLoad(a->list, name)) return kXMixErrOutputInit;
    if (DriverInit(a->list, extra) != host::kAsioOk) return kXMixErrOutputInit;
    *format = kXMixFormatFloat;
    host::AsioDriver* loaded = s_driver;
    double driverRate = 0.0;
    if (loaded->getBufferSize(&a->minimumSize, &a->maximumSize, &a->preferredSize, &a->granularity) !=
            host::kAsioOk ||
        loaded->getSampleRate(&driverRate) != host::kAsioOk || a->preferredSize <= 0) {
        return kXMixErrOutputInit;
    }
    *rate = s32(driverRate);
    // A trial call: a driver that supports outputReady answers kAsioOk, and only then do the
    // buffer switches call it.
    a->outputReady = loaded->outputReady() == host::kAsioOk ? 1 : 0;
    if (loaded->getChannels(&a->inputs, &a->outputs) != host::kAsioOk || a->inputs < 0 || a->outputs < 0) {
        return kXMixErrOutputInit;
    }
    const s32 total = a->inputs + a->outputs;
    a->mixChannels = channels;
    // At least one entry is allocated even if the driver has no channels, so a null result means
    // lack of memory and not an empty request.
    a->bufferInfos = static_cast<host::AsioBufferInfo*>(
        XMixMemCalloc(u32(std::max(total, 1)) * sizeof(host::AsioBufferInfo), kSrc, __LINE__, 0));
    a->channelInfos = static_cast<host::AsioChannelInfo*>(
        XMixMemCalloc(u32(std::max(total, 1)) * sizeof(host::AsioChannelInfo), kSrc, __LINE__, 0));
    a->mix = static_cast<float*>(
        XMixMemCalloc(u32(a->preferredSize) * u32(std::max(channels, 1)) * sizeof(float), kSrc, __LINE__, 0));
    if (!a->bufferInfos || !a->channelInfos || !a->mix) return kXMixErrMemory;
    for (s32 i = 0; i < total; ++i) {
        a->bufferInfos[i].isInput = i < a->inputs ? 1 : 0;
        // Channel numbers restart at 0 for the outputs. With 2 inputs and 4 outputs, entry 3 is
        // output channel 1.
        a->bufferInfos[i].channel = i < a->inputs ? i : i - a->inputs;
    }
    {
        // Set before the buffers are created, so a callback that arrives as soon as they exist
        // finds its target and the mix block ready.
        std::lock_guard<std::mutex> guard(s_callbackLock);
        s_target = a;
        s_targetOutput = output;
    }
    if (DriverCreateBuffers(a->bufferInfos, total, a->preferredSize, &kCallbacks) != host::kAsioOk) {
        return kXMixErrOutputCreateBuffer;
    }
    XMixSystemObject* system = output->system;
    FreeNames(system);
    system->outputChannelNames =
        static_cast<char**>(XMixMemCalloc(u32(std::max(total, 1)) * sizeof(char*), kSrc, __LINE__, 0));
    if (!system->outputChannelNames) return kXMixErrMemory;
    for (s32 i = 0; i < total; ++i) {
        host::AsioChannelInfo& info = a->channelInfos[i];
        info.channel = a->bufferInfos[i].channel;
        info.isInput = a->bufferInfos[i].isInput;
        // A failed query ends the naming but does not fail Init; the names gathered so far are
        // kept.
        if (DriverGetChannelInfo(&info) != host::kAsioOk) break;
        if (info.isInput) continue;
        // The driver's name field has 32 bytes. The extra zeroed byte ends the string even when
        // the name fills the field.
        char* copy = static_cast<char*>(XMixMemCalloc(33, kSrc, __LINE__, 0));
        if (!copy) return kXMixErrMemory;
        std::memcpy(copy, info.name, 32);
        // The count grows with each stored copy, so FreeNames frees exactly what exists even if a
        // later allocation fails. Outputs are visited in order, so a name's index equals its
        // output channel number.
        system->outputChannelNames[system->outputChannelNameCount++] = copy;
    }
    return kXMixOk;
}

XMixResult Init(OutputState* state, s32 driver, u32, s32* rate, s32 channels, u32* format, u32, s32, void* extra) {
    AsioOutput* a = Data(state);
    XMixOutputObject* output = XMixOutputFromState(state);
    if (!a || !output || !output->system) return kXMixErrUninitialised;
    if (!rate || !format || channels < 1) return kXMixErrInvalidParam;
    XMixResult r = InitSteps(a, output, driver, rate, channels, format, extra);
    // Every failure ends in Close, so the caller has nothing to clean up.
    if (r != kXMixOk) Close(state);
    return r;
}

XMixResult GetHandle(OutputState* state, void** handle) {
    return XMixOutputGetHandle(Data(state), &AsioOutput::list, handle);
}

// Fails with a driver call error when Init has not left a driver in place.
XMixResult Start(OutputState*) {
    host::AsioDriver* driver = s_driver;
    return driver && driver->start() == host::kAsioOk ? kXMixOk : kXMixErrOutputDriverCall;
}

XMixResult Stop(OutputState*) {
    host::AsioDriver* driver = s_driver;
    return driver && driver->stop() == host::kAsioOk ? kXMixOk : kXMixErrOutputDriverCall;
}

// There is one recording device, the inputs of the driver itself, however many drivers are listed.
XMixResult RecordDriverCount(OutputState* state, s32* count) {
    AsioOutput* a = Data(state);
    if (!count) return kXMixErrInvalidParam;
    if (!a) return kXMixErrUninitialised;
    XMixResult r = EnsureList(a);
    if (r != kXMixOk) return r;
    *count = 1;
    return kXMixOk;
}

XMixResult RecordDriverInfo(OutputState* state, s32 index, char* name, s32 length, XMixGuid*) {
    if (index != 0) return kXMixErrInvalidParam;
    return GetDriverName(state, 0, name, length);
}

XMixResult RecordStart(OutputState* state, s32, XMixSoundObject* sound, bool loop) {
    AsioOutput* a = Data(state);
    if (!sound) return kXMixErrInvalidParam;
    if (!a || a->preferredSize <= 0) return kXMixErrUninitialised;
    const s32 channels = std::max(sound->channels, 1);
    // Two driver blocks. With a preferredSize of 512 and a stereo sound that is 1024 samples, or
    // 8192 bytes.
    const u32 length = 2 * u32(a->preferredSize);
    // Allocated before the lock is taken, so a buffer switch does not wait for the allocator and a
    // failure leaves the running recording as it was.
    auto* ring = static_cast<float*>(XMixMemCalloc(length * u32(channels) * sizeof(float), kSrc, __LINE__, 0));
    if (!ring) return kXMixErrMemory;
    std::lock_guard<std::mutex> guard(s_callbackLock);
    // The old ring is released under the lock because a callback could otherwise still be writing
    // to it.
    XMixMemFree(a->ring, kSrc, __LINE__, 0);
    a->ring = ring;
    a->ringLength = length;
    a->writePosition = 0;
    a->recordLoop = loop ? 1 : 0;
    a->recordSound = sound;
    a->recordChannels = channels;
    a->recordActive = 1;
    return kXMixOk;
}

XMixResult RecordStop(OutputState*) {
    return kXMixOk;
}

XMixResult RecordGetPosition(OutputState* state, u32* position) {
    AsioOutput* a = Data(state);
    if (!position || !a) return kXMixErrInvalidParam;
    // The callback moves the position under the same lock, so a value from the middle of an update
    // is not seen. It counts samples per channel, not bytes.
    std::lock_guard<std::mutex> guard(s_callbackLock);
    *position = a->writePosition;
    return kXMixOk;
}

XMixResult RecordLock(OutputState* state, u32 offset, u32 length, void** p1, void** p2, u32* l1, u32* l2) {
    AsioOutput* a = Data(state);
    if (!a || !p1 || !p2 || !l1 || !l2) return kXMixErrInvalidParam;
    *p1 = *p2 = nullptr;
    *l1 = *l2 = 0;
    if (!a->recordSound || !a->ring) return kXMixErrInternal;
    // Offset and length are in bytes here, unlike ringLength, which counts samples per channel.
    const u32 ringBytes = a->ringLength * u32(a->recordChannels) * sizeof(float);
    // A request covers at most one turn of the ring. One that passes the end can come back as two
    // parts, which is why there are two pointers and two lengths.
    length = std::min(length, ringBytes);
    if (offset >= ringBytes) return kXMixErrInvalidParam;
    XMixRingSplit(reinterpret_cast<u8*>(a->ring), ringBytes, offset, length, p1, p2, l1, l2);
    return kXMixOk;
}

XMixResult RecordUnlock(OutputState*, void*, void*, u32, u32) {
    return kXMixOk;
}

}  // namespace

// Answers null and 0 before Init and after Close. The array stays owned by the output and is valid
// until Close.
const host::AsioBufferInfo* AsioGetBufferInfos(OutputState* state, s32* count) {
    AsioOutput* a = Data(state);
    if (count) *count = a && a->bufferInfos ? a->inputs + a->outputs : 0;
    return a ? a->bufferInfos : nullptr;
}

s32 AsioMessage(s32 selector, s32 value, void* data, double* extra) {
    return Message(selector, value, data, extra);
}

void AsioBufferSwitch(s32 index, s32 directProcess) {
    BufferSwitch(index, directProcess);
}

OutputDescription* OutputAsio() {
    // One static record serves every caller. Each call fills it again with the same values, so the
    // returned pointer stays good.
    static OutputDescription record;
    XMixOutputDescribe<XMixOutputObject, AsioOutput>(&record, "XMix ASIO Output", 0, kXMixOutputAsio);
    XMixOutputDescribeDriver(&record, GetDriverCount, GetDriverName, GetDriverCaps, Init, Close, GetHandle);
    record.start = Start;
    record.stop = Stop;
    XMixOutputDescribeRecording(&record, RecordDriverCount, RecordDriverInfo, nullptr, RecordStart, RecordStop,
                                RecordGetPosition, RecordLock, RecordUnlock);
    return &record;
}
