// The WASAPI output over the audio host's devices and clients.

#include "sound/xmix/output/xmix_output_wasapi.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "base/rtl/Str.h"
#include "host/audio/HostAudio.h"
#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_os_misc.h"
#include "sound/xmix/xmix_output.h"
#include "sound/xmix/xmix_soundi.h"
#include "sound/xmix/xmix_systemi.h"

namespace {

// Plays the mixer's blocks through a render client and records into a ring through a capture
// client, with the state of both in one WasapiOutput. InitEx lists the devices, opens one and
// settles the format; Start then runs the timer feeder, which calls GetPosition, Lock and Unlock
// to hand over blocks. Recording has a timer of its own: RecordStart sets up the client and the
// ring, RecordTick drains the device's packets into the ring, and RecordGetPosition and RecordLock
// let the caller read it. Both sides share the device lists and one lock, made by whichever needs
// it first and freed by Close.
constexpr u32 kIdLength = 55;
constexpr s32 kMaxDevices = 32;
constexpr u32 kExclusiveFlag = 0x100;
constexpr u32 kCaps = 0xF8;
constexpr u32 kCapsMultichannel = 0xFC;

// The identifier is what opens the device later and what its GUID is read from; the name is UTF-8
// and only shown or compared.
struct WasapiDevice {
    char16_t id[128];
    char name[256];
};

// Owns both clients and the ring. A client is handed over from a unique_ptr once it is set up;
// Close deletes the render client, RecordStop the capture client and the ring.
struct WasapiOutput {
    u8 enumerated;
    u8 comInitialised;
    // Chosen by InitEx from its flags; RecordStart opens its client in the same mode.
    u8 exclusive;
    s32 playbackCount;
    WasapiDevice playback[kMaxDevices];
    s32 recordCount;
    WasapiDevice record[kMaxDevices];
    host::AudioClient* client;
    // The length the device reports for its buffer, not blockLength times blockCount.
    u32 bufferFrames;
    u8* lastBuffer;
    XMixCrit* lock;
    u8 initialised;
    s32 rate;
    // One frame over all channels, 8 bytes for 32-bit stereo. Lock and Unlock divide by it and so
    // refuse a zero.
    u32 frameBytes;
    // Recording.
    host::AudioClient* captureClient;
    u8* ring;
    u32 ringFrames;
    u32 ringFrameBytes;
    // In frames, the place where the next captured frame goes; kept below ringFrames by a
    // remainder after each packet.
    u32 writePosition;
    u8 halving;  // the device captures stereo for a mono sound: keep the first channel
    // Twice ringFrameBytes when halving is set, equal to it otherwise.
    u32 captureFrameBytes;
    u32 recordTimer;
    u32 recordPeriod;  // ms
    u8 recordMmcss;
    u32 recordFormat;
    s32 recordRate;
};

// The two sizes must belong to the same types that OutputWasapi describes the output with. Callers
// take null to mean that there is no state.
WasapiOutput* Data(OutputState* state) {
    return static_cast<WasapiOutput*>(XMixOutputPluginData(state, sizeof(XMixOutputObject), sizeof(WasapiOutput)));
}

s32 HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Each digit shifts the value up four bits, so "1a2b" gives 0x1A2B and count can be 8 at most. A
// character that is no hex digit fails the read and leaves value as it was.
bool ReadHex(const char16_t* id, u32 first, u32 count, u32* value) {
    u32 v = 0;
    for (u32 i = first; i < first + count; ++i) {
        s32 digit = HexValue(id[i]);
        if (digit < 0) return false;
        v = v << 4 | u32(digit);
    }
    *value = v;
    return true;
}

// Checks the length and the punctuation only. The GUID's digits are left to ReadHex, and those in
// the first pair of braces are not looked at. The length is tested first, so that the marks are
// read inside the string.
bool HasShape(const char16_t* id) {
    u32 length = 0;
    while (length <= kIdLength && id[length]) ++length;  // never past the terminator
    if (length != kIdLength) return false;
    const struct {
        u32 at;
        char16_t c;
    } marks[] = {{0, u'{'}, {15, u'}'}, {16, u'.'}, {17, u'{'}, {26, u'-'},
                 {31, u'-'}, {36, u'-'}, {41, u'-'}, {54, u'}'}};
    for (const auto& m : marks) {
        if (id[m.at] != m.c) return false;
    }
    return true;
}

// "description (interface)".
void MakeName(const host::AudioDeviceInfo& device, char* name, u32 size) {
    std::u16string text = device.description + u" (" + device.interfaceName + u")";
    StrToUtf8(name, text.c_str(), size);
}

void StoreDevice(WasapiDevice* entry, const host::AudioDeviceInfo& device) {
    std::memset(entry, 0, sizeof(*entry));
    // One unit is held back so that the cleared entry keeps its terminator: an identifier longer
    // than 127 units is cut.
    const size_t n = std::min(device.id.size(), sizeof(entry->id) / sizeof(entry->id[0]) - 1);
    std::memcpy(entry->id, device.id.data(), n * sizeof(char16_t));
    MakeName(device, entry->name, sizeof(entry->name));
}

bool Takes(const host::AudioDeviceInfo& device, host::AudioFlow flow) {
    return device.flow == flow || device.flow == host::AudioFlow::Both;
}

// The default device, when there is one, already sits at entry 0 and turns up again in the full
// list; the name comparison drops that repeat. Devices beyond the 32nd are left out without an
// error.
void AddListed(WasapiDevice* list, s32* count, const host::AudioDeviceInfo& device) {
    if (*count >= kMaxDevices) return;
    char name[256];
    MakeName(device, name, sizeof(name));
    if (*count > 0 && std::strcmp(name, list[0].name) == 0) return;
    StoreDevice(&list[*count], device);
    ++*count;
}

// Does its work once, until Close clears the enumerated flag. The default device goes to index 0,
// which is why the callers can fall back to 0 for a driver index out of range. A failure leaves
// the flag clear, so the next call starts over with both counts at zero.
XMixResult Enumerate(WasapiOutput* w) {
    if (w->enumerated) return kXMixOk;
    w->comInitialised = 1;  // nothing to initialise here
    w->playbackCount = 0;
    w->recordCount = 0;
    host::AudioDeviceInfo device;
    const struct {
        host::AudioFlow flow;
        WasapiDevice* list;
        s32* count;
    } defaults[] = {{host::AudioFlow::Render, w->playback, &w->playbackCount},
                    {host::AudioFlow::Capture, w->record, &w->recordCount}};
    for (const auto& d : defaults) {
        host::AudioResult r = host::AudioDeviceGetDefault(d.flow, &device);
        // Having no default device is no error: the count stays 0 and the first listed device
        // takes index 0.
        if (r == host::AudioResult::NotFound) continue;
        if (r != host::AudioResult::Ok) return kXMixErrOutputInit;
        StoreDevice(&d.list[0], device);
        *d.count = 1;
    }
    std::vector<host::AudioDeviceInfo> devices;
    if (host::AudioDeviceList(&devices) != host::AudioResult::Ok) return kXMixErrOutputInit;
    for (const host::AudioDeviceInfo& d : devices) {
        // A device that works in both directions goes into both lists.
        if (Takes(d, host::AudioFlow::Render)) AddListed(w->playback, &w->playbackCount, d);
        if (Takes(d, host::AudioFlow::Capture)) AddListed(w->record, &w->recordCount, d);
    }
    w->enumerated = 1;
    return kXMixOk;
}

// The caller's unique_ptr owns the client from the open on, so a failure to read the mix format
// needs no cleanup here.
XMixResult OpenClient(const WasapiDevice& device, std::unique_ptr<host::AudioClient>* client,
                      host::AudioWaveFormat* mix) {
    if (host::AudioClientOpen(device.id, client) != host::AudioResult::Ok) return kXMixErrOutputInit;
    if ((*client)->mixFormat(mix) != host::AudioResult::Ok) return kXMixErrOutputInit;
    return kXMixOk;
}

// Other counts fall to stereo, mono among them; InitEx picks out mono before it comes here.
s32 SpeakerModeOf(u32 channels) {
    switch (channels) {
    case 4: return kXMixSpeakerQuad;
    case 6: return kXMixSpeaker51;
    case 8: return kXMixSpeaker71;
    default: return kXMixSpeakerStereo;
    }
}

// The playback and record device lists answer the same two queries.
XMixResult ListCount(OutputState* state, bool record, s32* count) {
    if (!count) return kXMixErrInvalidParam;
    WasapiOutput* w = Data(state);
    if (!w) return kXMixErrUninitialised;
    XMixResult r = Enumerate(w);
    if (r != kXMixOk) return r;
    *count = record ? w->recordCount : w->playbackCount;
    return kXMixOk;
}

XMixResult ListInfo(OutputState* state, bool record, s32 index, char* name, s32 nameLength, XMixGuid* guid) {
    WasapiOutput* w = Data(state);
    if (!w) return kXMixErrUninitialised;
    XMixResult r = Enumerate(w);
    if (r != kXMixOk) return r;
    const s32 count = record ? w->recordCount : w->playbackCount;
    // Checked only after Enumerate, which is what fills the counts.
    if (index < 0 || index >= count) return kXMixErrInvalidParam;
    const WasapiDevice& device = record ? w->record[index] : w->playback[index];
    if (name && nameLength > 0) {
        std::strncpy(name, device.name, size_t(nameLength - 1));
        name[nameLength - 1] = '\0';
    }
    // An identifier of another shape gives a zero GUID, and the call still succeeds.
    if (guid) XMixWasapiGuidFromId(device.id, guid);
    return kXMixOk;
}

XMixResult GetDriverCount(OutputState* state, s32* count) {
    return ListCount(state, false, count);
}

XMixResult GetDriverInfo(OutputState* state, s32 index, char* name, s32 nameLength, XMixGuid* guid) {
    return ListInfo(state, false, index, name, nameLength, guid);
}

// Opens the device just to read its mix format; the client goes away on return. The mix rate is
// reported as both the lowest and the highest rate.
XMixResult GetDriverCaps(OutputState* state, s32 index, u32* caps, s32* minRate, s32* maxRate, s32* speakerMode) {
    WasapiOutput* w = Data(state);
    if (!w) return kXMixErrUninitialised;
    XMixResult r = Enumerate(w);
    if (r != kXMixOk) return r;
    if (index < 0 || index >= w->playbackCount) return kXMixErrInvalidParam;
    std::unique_ptr<host::AudioClient> client;
    host::AudioWaveFormat mix;
    r = OpenClient(w->playback[index], &client, &mix);
    if (r != kXMixOk) return r;
    if (minRate) *minRate = s32(mix.rate);
    if (maxRate) *maxRate = s32(mix.rate);
    if (caps) *caps = mix.channels > 2 ? kCapsMultichannel : kCaps;
    if (speakerMode) *speakerMode = SpeakerModeOf(mix.channels);
    return kXMixOk;
}

XMixResult RecordStop(OutputState* state);

// Stop has to come first, because the feeder's tick works on the client and its timer is not ended
// here. With the enumerated flag cleared, the next query lists the devices afresh.
XMixResult Close(OutputState* state) {
    WasapiOutput* w = Data(state);
    if (!w) return kXMixOk;
    // A record still running would tick on what close frees.
    RecordStop(state);
    delete w->client;
    w->client = nullptr;
    w->playbackCount = 0;
    w->recordCount = 0;
    // Freed after RecordStop, which takes this lock itself.
    if (w->lock) XMixCritFree(w->lock);
    w->lock = nullptr;
    w->initialised = 0;
    w->enumerated = 0;
    w->comInitialised = 0;
    return kXMixOk;
}

// Works on a local client that an early return destroys, and hands it to the state only when each
// step has succeeded. The rate, format and speaker mode are read as wishes and written back as
// what was settled, so the caller has to use them afterwards.
XMixResult InitEx(OutputState* state, s32 driver, u32 flags, s32* rate, s32, u32* format, s32* speakerMode,
                  u32 blockLength, s32 blockCount, void*, void*, void*) {
    WasapiOutput* w = Data(state);
    if (!w) return kXMixErrUninitialised;
    if (!rate || !format || *rate <= 0 || blockLength == 0 || blockCount <= 0) return kXMixErrInvalidParam;
    XMixResult r = Enumerate(w);
    if (r != kXMixOk) return r;
    if (w->playbackCount == 0) return kXMixErrOutputInit;
    // An index outside the list means the default device, or the first one listed when there is no
    // default.
    if (driver < 0 || driver >= w->playbackCount) driver = 0;
    w->exclusive = (flags & kExclusiveFlag) ? 1 : 0;
    std::unique_ptr<host::AudioClient> client;
    host::AudioWaveFormat mix;
    r = OpenClient(w->playback[driver], &client, &mix);
    if (r != kXMixOk) return r;
    u32 bits = 0;
    if (XMixGetBitsFromFormat(*format, &bits) != kXMixOk || bits == 0) return kXMixErrFormat;
    // A mode of 0 is left as it is. Otherwise the mode follows the device's channel count,
    // whatever was asked for, as the format below does too.
    if (speakerMode && *speakerMode != 0) {
        switch (mix.channels) {
        case 1: *speakerMode = kXMixSpeakerMono; break;
        case 2: *speakerMode = kXMixSpeakerStereo; break;
        default: *speakerMode = SpeakerModeOf(mix.channels); break;
        }
    }
    host::AudioWaveFormat wanted;
    wanted.channels = mix.channels;
    wanted.rate = u32(*rate);
    wanted.bits = bits;
    wanted.isFloat = *format == kXMixFormatFloat;
    // Either answer changes only the rate. If the device still cannot take the rest of the format,
    // initialize below reports it.
    host::AudioResult supported = client->formatSupported(w->exclusive, wanted, nullptr);
    if (supported == host::AudioResult::Changed || supported == host::AudioResult::UnsupportedFormat) {
        wanted.rate = mix.rate;
        *rate = s32(mix.rate);
    }
    // Shared mode plays the mix's own samples only: a system asking for 16-bit
    // PCM (its default) mixes in the endpoint's format instead of failing to start.
    if (!w->exclusive && mix.isFloat && !wanted.isFloat) {
        wanted.bits = mix.bits;
        wanted.isFloat = true;
        *format = kXMixFormatFloat;
        bits = mix.bits;
    }
    s64 defaultPeriod = 0, minimumPeriod = 0;
    if (client->devicePeriod(&defaultPeriod, &minimumPeriod) != host::AudioResult::Ok) return kXMixErrOutputInit;
    const s64 period = w->exclusive ? minimumPeriod : defaultPeriod;
    // In units of 100 ns, with the rate settled above: 4 blocks of 1024 at 48000 give 853333,
    // about 85 ms.
    const s64 duration = s64(u64(blockLength) * u64(blockCount) * 10000000u / u64(*rate));
    host::AudioResult made = client->initialize(w->exclusive, duration, w->exclusive ? period : 0, wanted);
    if (made == host::AudioResult::UnsupportedFormat) return kXMixErrOutputFormat;
    if (made != host::AudioResult::Ok) return kXMixErrOutputInit;
    u32 frames = 0;
    u8* all = nullptr;
    // Playback starts with one whole buffer of silence.
    if (client->bufferSize(&frames) != host::AudioResult::Ok || client->getBuffer(frames, &all) != host::AudioResult::Ok ||
        client->releaseBuffer(frames) != host::AudioResult::Ok) {
        return kXMixErrOutputInit;
    }
    // A record started first made the lock already.
    if (!w->lock && (r = XMixCritCreate(&w->lock, false)) != kXMixOk) return r;
    w->bufferFrames = frames;
    // Uses the settled width: a 16-bit request that became 32-bit float stereo has frames of 8
    // bytes, not 4.
    w->frameBytes = bits / 8 * mix.channels;
    w->rate = *rate;
    // From here on Close has to delete the client.
    w->client = client.release();
    w->initialised = 1;
    return kXMixOk;
}

XMixResult GetHandle(OutputState* state, void** handle) {
    return XMixOutputGetHandle(Data(state), &WasapiOutput::client, handle);
}

// More than a query: when the device has run dry it also sets nextBlock, which OutputTimerFeed
// reads right after this call.
XMixResult GetPosition(OutputState* state, u32* position) {
    WasapiOutput* w = Data(state);
    XMixOutputObject* output = XMixOutputFromState(state);
    if (!w || !w->client || !position || !output || !output->system) return kXMixErrInvalidParam;
    u64 frequency = 0, played = 0;
    if (w->client->clockFrequency(&frequency) != host::AudioResult::Ok ||
        w->client->clockPosition(&played) != host::AudioResult::Ok || frequency == 0) {
        return kXMixErrOutputDriverCall;
    }
    // The clock counts in units of its own, frequency of them to the second. At rate 48000 and
    // frequency 384000, a count of 768000 is 96000 samples, which is place 1792 in a buffer of
    // 4096 frames.
    const u64 samples = u64(w->rate) * played / frequency;
    *position = w->bufferFrames ? u32(samples % w->bufferFrames) : 0;
    u32 queued = 0;
    if (w->client->padding(&queued) != host::AudioResult::Ok) return kXMixErrOutputDriverCall;
    if (queued == 0) {
        // The device ran dry: the block after the one it plays is the next to fill.
        u32 blockLength = 0;
        s32 blocks = 0;
        XMixSystemGetDSPBufferSize(output->system, &blockLength, &blocks);
        if (blockLength && blocks > 0) {
            // With 4 blocks of 1024, position 1792 lies in block 1, so nextBlock becomes 2 and the
            // feeder fills 2, 3 and 0. Were nextBlock left equal to the block being played, the
            // feeder would take the buffer for full and write nothing.
            output->nextBlock = s32(((*position / blockLength) % u32(blocks) + 1) % u32(blocks));
        }
    }
    return kXMixOk;
}

// The device hands out its next free region: the offset is not used.
XMixResult Lock(OutputState* state, u32, u32 length, void** p1, void** p2, u32* l1, u32* l2) {
    WasapiOutput* w = Data(state);
    if (!w || !w->client || !p1 || !p2 || !l1 || !l2 || w->frameBytes == 0) return kXMixErrInvalidParam;
    *p1 = *p2 = nullptr;
    *l1 = *l2 = 0;
    u32 queued = 0;
    if (w->client->padding(&queued) != host::AudioResult::Ok) return kXMixErrOutputDriverCall;
    const u32 frames = length / w->frameBytes;
    // Strictly less, so a block that would exactly fill the room left is turned away. The call
    // then still succeeds, with null pointers and zero lengths, and the feeder mixes nothing for
    // it.
    if (frames < w->bufferFrames - queued) {
        u8* data = nullptr;
        if (w->client->getBuffer(frames, &data) != host::AudioResult::Ok) return kXMixErrOutputDriverCall;
        w->lastBuffer = data;
        *p1 = data;
        *l1 = length;
    }
    return kXMixOk;
}

// Commits the frames Lock handed out, so l1 has to be the length it gave. After a Lock that found
// no room, this releases 0 frames.
XMixResult Unlock(OutputState* state, void*, void*, u32 l1, u32) {
    WasapiOutput* w = Data(state);
    if (!w || !w->client || w->frameBytes == 0) return kXMixErrInvalidParam;
    return w->client->releaseBuffer(l1 / w->frameBytes) == host::AudioResult::Ok ? kXMixOk : kXMixErrOutputDriverCall;
}

XMixResult Start(OutputState* state) {
    WasapiOutput* w = Data(state);
    XMixOutputObject* output = XMixOutputFromState(state);
    if (!w || !w->client || !output) return kXMixErrUninitialised;
    XMixResult r = OutputTimerStart(output);
    if (r != kXMixOk) return r;
    return w->client->start() == host::AudioResult::Ok ? kXMixOk : kXMixErrOutputDriverCall;
}

XMixResult Stop(OutputState* state) {
    WasapiOutput* w = Data(state);
    XMixOutputObject* output = XMixOutputFromState(state);
    if (!w || !output || !w->initialised) return kXMixOk;
    // The feeder ends first, so that no tick asks a stopped client for a buffer.
    OutputTimerStop(output);
    return w->client->stop() == host::AudioResult::Ok ? kXMixOk : kXMixErrOutputDriverCall;
}

// Recording.

XMixResult RecordDriverCount(OutputState* state, s32* count) {
    return ListCount(state, true, count);
}

XMixResult RecordDriverInfo(OutputState* state, s32 index, char* name, s32 nameLength, XMixGuid* guid) {
    return ListInfo(state, true, index, name, nameLength, guid);
}

// Works as GetDriverCaps does, but on the record list and without reporting a speaker mode.
XMixResult RecordDriverCaps(OutputState* state, s32 index, u32* caps, s32* minRate, s32* maxRate, s32*) {
    WasapiOutput* w = Data(state);
    if (!w) return kXMixErrUninitialised;
    XMixResult r = Enumerate(w);
    if (r != kXMixOk) return r;
    if (index < 0 || index >= w->recordCount) return kXMixErrInvalidParam;
    std::unique_ptr<host::AudioClient> client;
    host::AudioWaveFormat mix;
    r = OpenClient(w->record[index], &client, &mix);
    if (r != kXMixOk) return r;
    if (minRate) *minRate = s32(mix.rate);
    if (maxRate) *maxRate = s32(mix.rate);
    if (caps) *caps = mix.channels > 2 ? kCapsMultichannel : kCaps;
    return kXMixOk;
}

// Copies one packet into the ring. A packet longer than the ring leaves its
// newest frames there, as frame-by-frame writing would.
void StorePacket(WasapiOutput* w, const u8* data, u32 frames) {
    u32 skip = 0;
    if (frames > w->ringFrames) skip = frames - w->ringFrames;
    // Skipped frames count towards the place: with a ring of 480, position 400 and a packet of
    // 1000, 520 are skipped and writing starts at 440.
    u32 at = u32((u64(w->writePosition) + skip) % w->ringFrames);
    for (u32 i = skip; i < frames;) {
        // Up to the end of the ring, then on from its start. With a ring of 480, position 400 and
        // 200 frames, the first run is 80 and the second 120.
        const u32 run = std::min(frames - i, w->ringFrames - at);
        u8* to = w->ring + size_t(at) * w->ringFrameBytes;
        const u8* from = data + size_t(i) * w->captureFrameBytes;
        if (w->halving) {
            for (u32 k = 0; k < run; ++k) {
                // Takes the first ringFrameBytes of each captured frame, which is its first
                // channel: 2 of every 4 bytes at 16 bits.
                std::memcpy(to + size_t(k) * w->ringFrameBytes, from + size_t(k) * w->captureFrameBytes,
                            w->ringFrameBytes);
            }
        } else {
            // Captured and ring frames have the same size here, so a whole run goes in one copy.
            std::memcpy(to, from, size_t(run) * w->ringFrameBytes);
        }
        i += run;
        at = (at + run) % w->ringFrames;
    }
    // Moves by the full packet, skipped frames included, and adds in 64 bits so that the sum
    // cannot wrap.
    w->writePosition = u32((u64(w->writePosition) + frames) % w->ringFrames);
}

// Runs with the lock held and drains packets until none is left, since several may have arrived
// since the last tick. An error only ends this tick: RecordTick drops the result, and the next
// tick tries again.
XMixResult RecordTickRun(WasapiOutput* w) {
    if (!w->captureClient || !w->ring) return kXMixOk;
    // Once for each recording, and from the tick, because it is the calling thread that joins the
    // class.
    if (!w->recordMmcss) {
        w->recordMmcss = 1;
        XMixJoinProAudioClass();
    }
    for (;;) {
        u32 packet = 0;
        if (w->captureClient->nextPacketSize(&packet) != host::AudioResult::Ok) return kXMixErrOutputDriverCall;
        if (packet == 0) return kXMixOk;
        u8* data = nullptr;
        u32 frames = 0;
        if (w->captureClient->getCaptureBuffer(&data, &frames) != host::AudioResult::Ok) {
            return kXMixErrOutputDriverCall;
        }
        // A packet without data stores nothing and leaves writePosition alone, but it still has to
        // be released below.
        if (data && frames) StorePacket(w, data, frames);
        if (w->captureClient->releaseCaptureBuffer(frames) != host::AudioResult::Ok) return kXMixErrOutputDriverCall;
    }
}

void RecordTick(u32, void* data) {
    auto* w = static_cast<WasapiOutput*>(data);
    XMixCritHold guard(w->lock);
    RecordTickRun(w);
}

// Ends a recording that is still running, then builds the new client and ring in locals. The state
// takes them over only when both exist, so the early returns leave no half-made recording behind.
XMixResult RecordStart(OutputState* state, s32 driver, XMixSoundObject* sound, bool) {
    WasapiOutput* w = Data(state);
    if (!w) return kXMixErrUninitialised;
    u32 length = 0;
    if (!sound || sound->getLength(&length, kXMixTimeUnitPcm) != kXMixOk || length == 0) return kXMixErrInvalidParam;
    XMixResult r = Enumerate(w);
    if (r != kXMixOk) return r;
    if (w->recordCount == 0) return kXMixErrOutputInit;
    if (w->captureClient) RecordStop(state);
    if (driver < 0 || driver >= w->recordCount) driver = 0;
    std::unique_ptr<host::AudioClient> client;
    host::AudioWaveFormat mix;
    r = OpenClient(w->record[driver], &client, &mix);
    if (r != kXMixOk) return r;
    u32 format = 0, bits = 0;
    s32 channels = 0;
    sound->getFormat(nullptr, &format, &channels, &bits);
    if (bits == 0 || channels < 1 || channels > 16) return kXMixErrFormat;
    host::AudioWaveFormat wanted;
    wanted.channels = u32(channels);
    wanted.rate = u32(sound->defaultFrequency);
    wanted.bits = bits;
    wanted.isFloat = format == kXMixFormatFloat;
    s64 defaultPeriod = 0, minimumPeriod = 0;
    if (client->devicePeriod(&defaultPeriod, &minimumPeriod) != host::AudioResult::Ok) return kXMixErrOutputInit;
    const s64 period = w->exclusive ? minimumPeriod : defaultPeriod;
    u8 halving = 0;
    host::AudioResult supported = client->formatSupported(w->exclusive, wanted, nullptr);
    if (supported == host::AudioResult::Changed || supported == host::AudioResult::UnsupportedFormat) {
        // A mono sound on a stereo device is captured in stereo and cut down by StorePacket. The
        // rate may also give way to the device's, so recordRate can differ from the sound's own.
        if (channels == 1 && mix.channels == 2) {
            wanted.channels = 2;
            halving = 1;
        }
        if (mix.rate != wanted.rate) wanted.rate = mix.rate;
    }
    // Asks for half a second, in units of 100 ns. The ring below gets as many frames as the device
    // then reports for its buffer.
    host::AudioResult made = client->initialize(w->exclusive, 5000000, w->exclusive ? period : 0, wanted);
    if (made == host::AudioResult::UnsupportedFormat) return kXMixErrFormat;
    if (made != host::AudioResult::Ok) return kXMixErrOutputInit;
    u32 ringFrames = 0;
    if (client->bufferSize(&ringFrames) != host::AudioResult::Ok || ringFrames == 0) return kXMixErrOutputInit;
    // Counted with the sound's channels, not the captured ones: 16-bit mono has ring frames of 2
    // bytes even when the device delivers 4.
    const u32 frameBytes = bits / 8 * u32(channels);
    // Recording may start before InitEx has run; InitEx then keeps this lock.
    if (!w->lock && XMixCritCreate(&w->lock, false) != kXMixOk) return kXMixErrMemory;
    u8* ring = static_cast<u8*>(XMixMemCalloc(ringFrames * frameBytes, "xmix_output_wasapi", __LINE__, 0));
    if (!ring) return kXMixErrMemory;
    {
        // What a tick reads is set in one piece under the lock. The scope closes before the timer
        // starts, because RecordTick and RecordStop both take the lock themselves.
        XMixCritHold guard(w->lock);
        w->recordRate = s32(wanted.rate);
        w->recordFormat = format;
        w->ring = ring;
        w->ringFrames = ringFrames;
        w->ringFrameBytes = frameBytes;
        w->captureFrameBytes = bits / 8 * wanted.channels;
        w->halving = halving;
        w->writePosition = 0;
        w->recordMmcss = 0;
        w->captureClient = client.release();
    }
    // From units of 100 ns to milliseconds, dropping the fraction: 100000 becomes 10.
    w->recordPeriod = u32(double(period) * 0.0001);
    w->recordTimer = host::AudioTimerStart(w->recordPeriod, RecordTick, w);
    // RecordStop undoes either failure: it kills the timer if there is one, then frees the client
    // and the ring.
    if (!w->recordTimer || w->captureClient->start() != host::AudioResult::Ok) {
        RecordStop(state);
        return kXMixErrOutputInit;
    }
    return kXMixOk;
}

// Does nothing without a capture client, so Close can call it whether or not a recording was made.
XMixResult RecordStop(OutputState* state) {
    WasapiOutput* w = Data(state);
    if (!w || !w->captureClient) return kXMixOk;
    // The kill returns once a running tick has ended.
    if (w->recordTimer) host::AudioTimerKill(w->recordTimer);
    w->recordTimer = 0;
    // Taken only after the kill. A running tick needs this lock to finish, so holding it while the
    // kill waits for that tick would block both.
    XMixCritHold guard(w->lock);
    w->captureClient->stop();
    delete w->captureClient;
    w->captureClient = nullptr;
    if (w->ring) XMixMemFree(w->ring, "xmix_output_wasapi", __LINE__, 0);
    w->ring = nullptr;
    w->ringFrames = 0;
    return kXMixOk;
}

// Counts in frames, whereas RecordLock takes bytes. A stop leaves the value standing; the next
// RecordStart sets it back to 0.
XMixResult RecordGetPosition(OutputState* state, u32* position) {
    WasapiOutput* w = Data(state);
    if (!w || !position) return kXMixErrInvalidParam;
    *position = w->writePosition;
    return kXMixOk;
}

XMixResult RecordLock(OutputState* state, u32 offset, u32 length, void** p1, void** p2, u32* l1, u32* l2) {
    WasapiOutput* w = Data(state);
    if (!w || !p1 || !p2 || !l1 || !l2) return kXMixErrInvalidParam;
    *p1 = *p2 = nullptr;
    *l1 = *l2 = 0;
    if (!w->ring) return kXMixErrInternal;
    const u32 ringBytes = w->ringFrameBytes * w->ringFrames;
    // A request longer than the ring is cut to one full turn, so that two pieces are always
    // enough.
    if (length > ringBytes) length = ringBytes;
    if (offset >= ringBytes) return kXMixErrInvalidParam;
    *p1 = w->ring + offset;
    // The piece past the end continues at the start of the ring: with 1920 bytes, offset 1800 and
    // length 400, the first part is 120 bytes and the second 280.
    if (offset + length > ringBytes) {
        *l1 = ringBytes - offset;
        *p2 = w->ring;
        *l2 = length - *l1;
    } else {
        *l1 = length;
    }
    return kXMixOk;
}

}  // namespace

bool XMixWasapiGuidFromId(const char16_t* id, XMixGuid* guid) {
    if (!guid) return false;
    // Cleared before the checks, so a failure leaves zeros; the bytes are written only after all
    // groups have been read.
    std::memset(guid->bytes, 0, sizeof(guid->bytes));
    if (!id || !HasShape(id)) return false;
    u32 data1 = 0, data2 = 0, data3 = 0;
    u32 tail[8] = {};
    bool ok = ReadHex(id, 18, 8, &data1) && ReadHex(id, 27, 4, &data2) && ReadHex(id, 32, 4, &data3) &&
              ReadHex(id, 37, 2, &tail[0]) && ReadHex(id, 39, 2, &tail[1]);
    for (u32 i = 0; ok && i < 6; ++i) ok = ReadHex(id, 42 + 2 * i, 2, &tail[2 + i]);
    if (!ok) return false;
    u8* b = guid->bytes;
    // The first three groups are stored low byte first, so 12345678 becomes 78 56 34 12. The last
    // eight bytes keep their reading order.
    for (u32 i = 0; i < 4; ++i) b[i] = u8(data1 >> (8 * i));
    b[4] = u8(data2);
    b[5] = u8(data2 >> 8);
    b[6] = u8(data3);
    b[7] = u8(data3 >> 8);
    for (u32 i = 0; i < 8; ++i) b[8 + i] = u8(tail[i]);
    return true;
}

// Fills in the same static record on each call and returns the same pointer, so the caller must
// not free it.
OutputDescription* OutputWasapi() {
    static OutputDescription record;
    XMixOutputDescribe<XMixOutputObject, WasapiOutput>(&record, "XMix WASAPI Output", 0, kXMixOutputWasapi);
    record.getDriverCount = GetDriverCount;
    record.getDriverInfo = GetDriverInfo;
    record.getDriverCapsSpeakerMode = GetDriverCaps;
    record.initEx = InitEx;
    record.close = Close;
    record.getHandle = GetHandle;
    record.getPosition = GetPosition;
    record.lock = Lock;
    record.unlock = Unlock;
    record.start = Start;
    record.stop = Stop;
    // The null stands for the record unlock: RecordLock only hands out pointers into the ring, so
    // there is nothing to give back.
    XMixOutputDescribeRecording(&record, RecordDriverCount, RecordDriverInfo, RecordDriverCaps, RecordStart, RecordStop,
                                RecordGetPosition, RecordLock, nullptr);
    return &record;
}
