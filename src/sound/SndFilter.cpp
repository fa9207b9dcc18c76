/*
 * Follows the peaks of decoded samples with a smoothed level and records that level in a ring, one
 * value per block of samples. SndFilterInit must install a ring before SndFilterProcess does any
 * work; from then on processing moves writeIndex ahead and SndFilterGetValue moves readIndex after
 * it. The two threads take no lock: they meet in atomics, and the readers count keeps a replaced
 * ring alive until reads on it have ended.
 */
#include "sound/SndFilter.h"

#include <new>
#include <thread>

namespace ISndFilter {

struct Ring {
    u32 size;
    std::atomic<float>* values;  // the game thread may read an entry the decode thread rewrites
};

constexpr u32 kFirstRead = 200;
// A full-scale peak of 32768 becomes about 0.9, above kMaxLevel, so loud sound drives the level
// into its upper clamp.
constexpr float kPeakScale = 2.746582e-5f;
constexpr float kMaxFall = -0.00004f;
constexpr float kMaxRise = 0.00009f;
constexpr float kMaxLevel = 0.4f;

void RingFree(Ring* ring) {
    if (ring) {
        delete[] ring->values;
        delete ring;
    }
}

// Rings of 200 entries or fewer start at 200 modulo their size.
u32 FirstRead(const Ring* ring) {
    return ring && ring->size ? kFirstRead % ring->size : 0;
}

}  // namespace ISndFilter

using namespace ISndFilter;

SndLevelMeter* SndFilterCreate() {
    auto* meter = new SndLevelMeter{};
    return meter;
}

// Does not wait for readers, so both threads must have finished with the meter.
void SndFilterDestroy(SndLevelMeter* meter) {
    if (!meter)
        return;
    RingFree(meter->ring.exchange(nullptr));
    delete meter;
}

void SndFilterInit(SndLevelMeter* meter, const SndWaveFormat* format, u32 ringSize) {
    auto* ring = new Ring{ringSize, new std::atomic<float>[ringSize ? ringSize : 1]()};
    meter->format = *format;
    meter->blockSize = format->samplesPerSec / 1000;
    meter->blockCount = 0;
    meter->peak = 0;
    meter->velocity = 0;
    meter->level.store(0);
    meter->analysed.store(0);
    meter->writeIndex.store(0);
    meter->readIndex.store(FirstRead(ring));
    // The order matters: a reader raises readers before it loads the ring, and here the ring is
    // swapped before readers is checked. Either the reader gets the new ring or the loop below
    // waits for it.
    Ring* old = meter->ring.exchange(ring);
    // A read that began on the old ring finishes within a few instructions.
    while (meter->readers.load() != 0)
        std::this_thread::yield();
    RingFree(old);
}

void SndFilterProcess(SndLevelMeter* meter, const s16* samples, u32 bytes) {
    Ring* ring = meter->ring.load();
    if (!ring || !ring->size)
        return;
    float level = meter->level.load(std::memory_order_relaxed);
    u32 write = meter->writeIndex.load(std::memory_order_relaxed);
    for (u32 i = 0; i < bytes / 2; ++i) {
        // A block closes when the next sample arrives, so an unfinished one carries over to the
        // next call in peak and blockCount.
        if (meter->blockCount >= meter->blockSize) {
            // The limits act on the change of velocity, not on the level. From silence at full
            // scale, velocity goes 0.00009, 0.00018 and the level 0.00009, 0.00027.
            float d = meter->peak * kPeakScale - level - meter->velocity;
            d = d < kMaxFall ? kMaxFall : d > kMaxRise ? kMaxRise : d;
            meter->velocity += d;
            level += meter->velocity;
            if (level < 0) {
                level = 0;
                meter->velocity = 0;
            } else if (level > kMaxLevel) {
                level = kMaxLevel;
                meter->velocity = 0;
            }
            ring->values[write].store(level, std::memory_order_relaxed);
            write = (write + 1) % ring->size;
            // Released after the value is stored, so a reader that sees the new index also sees
            // the entry behind it.
            meter->writeIndex.store(write, std::memory_order_release);
            meter->level.store(level, std::memory_order_relaxed);
            meter->blockCount = 0;
            meter->peak = 0;
        }
        s32 v = samples[i];
        float magnitude = float(v < 0 ? -v : v);
        if (magnitude > meter->peak)
            meter->peak = magnitude;
        ++meter->blockCount;
    }
    meter->analysed.store(1, std::memory_order_release);
}

void SndFilterAdvance(SndLevelMeter* meter, u32 ms) {
    meter->advance.store(ms);
}

float SndFilterGetValue(SndLevelMeter* meter) {
    u32 advance = meter->advance.load();
    if (!advance || !meter->analysed.load(std::memory_order_acquire))
        return meter->level.load(std::memory_order_relaxed);
    meter->readers.fetch_add(1);
    Ring* ring = meter->ring.load();
    float value = 0.0f;
    if (ring && ring->size) {
        u32 write = meter->writeIndex.load(std::memory_order_acquire) % ring->size;
        u32 read = meter->readIndex.load() % ring->size;
        if (read != write) {
            value = ring->values[read].load(std::memory_order_relaxed);
            // Stops at the write index. With read at 200, write at 210 and an advance of 16, it
            // ends at 210, and reads give 0 until more is written.
            for (u32 i = 0; i < advance && read != write; ++i)
                read = (read + 1) % ring->size;
            meter->readIndex.store(read);
        }
    }
    meter->readers.fetch_sub(1);
    return value;
}

void SndFilterReset(SndLevelMeter* meter) {
    meter->readers.fetch_add(1);
    meter->readIndex.store(FirstRead(meter->ring.load()));
    meter->readers.fetch_sub(1);
}
