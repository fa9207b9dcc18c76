#pragma once
// The level meter: the one sound filter. It turns decoded 16-bit PCM into a
// loudness curve, one value per millisecond of sound, that the game thread reads
// while the decode thread writes it.

#include "base/rtl/Types.h"
#include "sound/SndDevice.h"

#include <atomic>

namespace ISndFilter {
struct Ring;
}

struct SndLevelMeter {
    SndWaveFormat format;
    std::atomic<ISndFilter::Ring*> ring;
    std::atomic<u32> readers;  // game-thread reads in flight on the current ring
    std::atomic<u32> advance;  // ms to step on the next read
    std::atomic<u32> readIndex;
    std::atomic<u32> writeIndex;
    u32 blockSize;
    u32 blockCount;
    float peak;
    std::atomic<float> level;
    float velocity;
    std::atomic<u32> analysed;
};

SndLevelMeter* SndFilterCreate();
void SndFilterDestroy(SndLevelMeter* meter);
// Decode thread: a new ring of ringSize zeroed values replaces the old one,
// which is freed once no read uses it.
void SndFilterInit(SndLevelMeter* meter, const SndWaveFormat* format, u32 ringSize);
void SndFilterProcess(SndLevelMeter* meter, const s16* samples, u32 bytes);
// Game thread.
void SndFilterAdvance(SndLevelMeter* meter, u32 ms);
float SndFilterGetValue(SndLevelMeter* meter);
void SndFilterReset(SndLevelMeter* meter);
