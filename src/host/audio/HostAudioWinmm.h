#pragma once
// The host's wave-device face, in our own terms: what the program's WinMM
// output expects of waveOut and waveIn. A wave-out device plays the one
// endlessly looping block it is given into an endpoint of the audio host,
// which a sink consumes on the process clock; a wave-in device fills the
// blocks queued on it from the host's capture source at its own rate and
// hands each full one back through a callback on a thread of its own.

#include <cstdint>
#include <vector>

#include "host/audio/HostAudioDs.h"

namespace host {

enum class WaveResult : u32 {
    Ok = 0,
    Error = 1,
    BadDevice = 2,
    Allocated = 4,
    InvalidHandle = 5,
    NoMemory = 7,
    InvalidParam = 11,
    BadFormat = 32,
    StillPlaying = 33,
    Unprepared = 34,
};

// The wave format is the one DirectSound takes.
using WaveFormat = DsWaveFormat;
constexpr u16 kWaveFormatPcm = kDsFormatPcm;
constexpr u16 kWaveFormatExtensible = kDsFormatExtensible;

// Header flags.
constexpr u32 kWaveHeaderDone = 0x1;
constexpr u32 kWaveHeaderPrepared = 0x2;
constexpr u32 kWaveHeaderBeginLoop = 0x4;
constexpr u32 kWaveHeaderEndLoop = 0x8;
constexpr u32 kWaveHeaderInQueue = 0x10;

// One block lent to a device until it comes back done.
struct WaveHeader {
    u8* data = nullptr;
    u32 length = 0;
    u32 recorded = 0;  // bytes a wave-in device filled
    std::uintptr_t user = 0;
    u32 flags = 0;
    u32 loops = 0;  // 0xFFFFFFFF: for ever (wave-out, with both loop flags)
    u32 spare = 0;
};

// The callback message of a filled wave-in block.
constexpr u32 kWaveInData = 0x3C0;

// Opens the first device of its kind.
constexpr u32 kWaveMapper = 0xFFFFFFFF;

struct WaveOut;
struct WaveIn;
using WaveInCallback = void (*)(WaveIn* device, u32 message, void* context, WaveHeader* header);

u32 WaveOutCount();  // AudioGetWaveOutCount
// Copies at most length - 1 characters of the device's product name.
WaveResult WaveOutProductName(u32 device, char* name, u32 length);
// PCM or extensible, up to the endpoint's mix channels, at 8000-192000 Hz.
WaveResult WaveOutOpen(WaveOut** out, u32 device, const WaveFormat& format);
WaveResult WaveOutPrepare(WaveOut* device, WaveHeader* header);
WaveResult WaveOutUnprepare(WaveOut* device, WaveHeader* header);
// Queues a prepared block; one with both loop flags and endless loops plays for ever.
WaveResult WaveOutWrite(WaveOut* device, WaveHeader* header);
// Stops and hands every queued block back done.
WaveResult WaveOutReset(WaveOut* device);
// Bytes the device has taken from its blocks since the open (or the last
// reset), without wrapping: a little ahead of what the sink has played.
WaveResult WaveOutPositionBytes(WaveOut* device, u64* bytes);
WaveResult WaveOutClose(WaveOut* device);
// Tests: the device's endpoint and, with AudioClientUseMemorySinks, its sink.
AudioEndpoint* WaveOutEndpoint(WaveOut* device);
AudioMemorySink* WaveOutMemorySink(WaveOut* device);

u32 WaveInCount();  // AudioGetWaveInCount
WaveResult WaveInProductName(u32 device, char* name, u32 length);
// PCM or extensible of 8, 16, 24 or 32 bits or float, 1 to 8 channels, 8000-192000 Hz.
WaveResult WaveInOpen(WaveIn** out, u32 device, const WaveFormat& format, WaveInCallback callback, void* context);
WaveResult WaveInPrepare(WaveIn* device, WaveHeader* header);
WaveResult WaveInUnprepare(WaveIn* device, WaveHeader* header);
WaveResult WaveInAddBuffer(WaveIn* device, WaveHeader* header);
WaveResult WaveInStart(WaveIn* device);
// Stops and hands every queued block back.
WaveResult WaveInReset(WaveIn* device);
// Returns once no callback of the device runs or will.
WaveResult WaveInClose(WaveIn* device);

struct WaveFaults {
    struct Refused {
        u16 bits;
        bool isFloat;
        u16 channels;
    };
    std::vector<Refused> refusedFormats;  // wave-out answers BadFormat to these
    bool allocated = false;               // opens answer Allocated
    bool prepareRefused = false;
    bool inStartRefused = false;
};
void WaveSetFaults(const WaveFaults& faults);

}  // namespace host
