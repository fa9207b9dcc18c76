/*
 * Implements two small random generators with fixed, repeatable steps. The multiply-with-carry one
 * is kept in a property slot: a static initialiser registers how a context's copy is made and
 * destroyed, and the context-free functions look it up through ThreadGenerator on each call. The
 * other is owned and seeded by its callers. Both replace a zero state, which would otherwise
 * repeat for ever.
 */
#include "base/rtl/Random.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Prop.h"

#include <bit>

namespace {

constexpr u32 kMwcDefaultZ = 0x1F123BB5;
constexpr u32 kMwcDefaultW = 0x159A55E5;
constexpr u32 kPmDefaultSeed = 123459876;
constexpr u32 kPmZeroState = 0x75BD924;

// The default table's generator, seeded (0, 0), for threads without a context.
RandomMwc s_static = {kMwcDefaultZ, kMwcDefaultW, kMwcDefaultZ, kMwcDefaultW};

void* SlotCreate() {
    auto* gen = static_cast<RandomMwc*>(MemAlloc(sizeof(RandomMwc), 0, __FILE_NAME__, __LINE__));
    RandomMwcInit(gen, 0, 0);
    return gen;
}

void SlotDestroy(void* gen) {
    // s_static can sit in the same slot but was never allocated, so it must not reach MemFree.
    if (gen != &s_static) MemFree(gen);
}

const bool s_registered = [] {
    PropRegisterCreate(kPropSlotRandom, SlotCreate);
    PropRegisterDestroy(kPropSlotRandom, SlotDestroy);
    if (!PropGetContextTable() && !PropGet(kPropSlotRandom)) PropSet(kPropSlotRandom, &s_static);
    return true;
}();

RandomMwc* ThreadGenerator() {
    auto* gen = static_cast<RandomMwc*>(PropGet(kPropSlotRandom));
    if (!gen && !PropGetContextTable()) {
        // Drawn from a static initialiser that ran before ours.
        PropSet(kPropSlotRandom, &s_static);
        gen = &s_static;
    }
    KV_ASSERT(gen);
    return gen;
}

// One rounding of the exact product, as the program's x87 arithmetic gave.
float ScaleToFloat(u32 value, float scale) {
    return float(static_cast<long double>(value) * static_cast<long double>(scale));
}

}  // namespace

void RandomMwcInit(RandomMwc* gen, u32 a, u32 b) {
    RandomMwcSeed(gen, a, b);
}

void RandomMwcSeed(RandomMwc* gen, u32 a, u32 b) {
    gen->seedZ = a ? a : kMwcDefaultZ;
    gen->seedW = b ? b : kMwcDefaultW;
    RandomMwcReset(gen);
}

void RandomMwcReset(RandomMwc* gen) {
    gen->z = gen->seedZ;
    gen->w = gen->seedW;
}

u32 RandomMwcNext(RandomMwc* gen) {
    // Low half times the multiplier plus the high half as carry: 0x00010002 gives 36969 * 2 + 1 =
    // 73939. The most is 36970 * 65535, which fits in 32 bits, and the sum is 0 only when the old
    // state was 0.
    gen->w = 36969 * (gen->w % 65536) + (gen->w >> 16);
    if (!gen->w) gen->w = kMwcDefaultW;
    gen->z = 18000 * (gen->z % 65536) + (gen->z >> 16);
    if (!gen->z) gen->z = kMwcDefaultZ;
    return gen->z + (gen->w << 16);
}

float RandomMwcFloat(RandomMwc* gen) {
    // Just below 2^-32, so the result stays below 1.
    return ScaleToFloat(RandomMwcNext(gen), std::bit_cast<float>(0x2F7FFFFFu));
}

void RandomSeed(u32 a, u32 b) {
    RandomMwcSeed(ThreadGenerator(), a, b);
}

u32 RandomNext() {
    return RandomMwcNext(ThreadGenerator());
}

s32 RandomRange(s32 low, s32 high) {
    const u32 span = u32(high) - u32(low);
    KV_ASSERT(span);
    return s32(u32(low) + RandomNext() % span);
}

float RandomFloat() {
    return RandomMwcFloat(ThreadGenerator());
}

float RandomFloatRange(float a, float b) {
    return a + RandomFloat() * (b - a);
}

void RandomPmSeed(RandomPm* gen, u32 seed) {
    gen->seed = seed ? seed : kPmDefaultSeed;
    RandomPmReset(gen);
}

void RandomPmReset(RandomPm* gen) {
    gen->state = gen->seed;
}

u32 RandomPmNext(RandomPm* gen) {
    u32 s = gen->state;
    // Equals 48271 * (s % 44488) - 3399 * (s / 44488) modulo 2^32, so bit 31 marks a negative
    // result: s = 44488 gives -3399, which becomes 2147480249.
    s = 48271 * s - (s / 44488) * 0x7FFFFFFFu;
    if (s & 0x80000000u) s += 0x80000000u;  // 2^31, not 2^31 - 1: seeded sequences rely on it
    // State 2^31 - 1 steps to exactly 0, which would then never change.
    if (!s) s = kPmZeroState;
    gen->state = s;
    return s;
}

// The state is at least 1, so 0 never comes out, but the top 64 states round up to 1.0.
float RandomPmFloat(RandomPm* gen) {
    return ScaleToFloat(RandomPmNext(gen), 0x1p-31f);
}

s32 RandomPmRange(RandomPm* gen, s32 low, s32 high) {
    // The full s32 range wraps to 0, and then the draw is used unreduced. For 1 to 6 the span is
    // 6, and a draw of 13 gives 1 + 13 % 6 = 2.
    const u32 span = u32(high) - u32(low) + 1;
    const u32 next = RandomPmNext(gen);
    return s32(u32(low) + (span ? next % span : next));
}
