/*
 * Plays the agents' positioned sounds by turning an event into a file id or a name from the
 * model's own lists, then starting it through the replaceable call table. Ids go through PlayId to
 * Play and names go straight to Play, which sets the script parameters and detaches the sound, so
 * no handle is kept here. Impacts also feed a sliding count in s_snd that decides when a crowd
 * sound may join in. AvSoundStart must run before impacts are heard; the other play calls do not
 * check it.
 */
#include "avatars/AvSound.h"

#include "avatars/AvModules.h"
#include "avatars/AvTrigger.h"
#include "base/rtl/Log.h"
#include "base/rtl/Random.h"
#include "models/MdlApi.h"
#include "platform/storage/File.h"

#include <bit>
#include <cmath>
#include <vector>

namespace IAvSound {

HSound PlayAtEngine(const char16_t* name, u32 flags, const SndVector& position, float value) {
    return SndPlayAt(name, flags, position, value);
}

// Filled by position, so the order here must follow the fields of AvSoundCalls.
const AvSoundCalls kEngine = {SndAddTrigger, SndRemoveTrigger, SndGetParam, SndSetParam,   SndGetQuality,
                              PlayAtEngine,  SndSetMapping,    SndDetach,   SndSetMusicParams};
const AvSoundCalls* s_calls = &kEngine;

// Rows are impact classes 1 to 7, read as impactClass - 1; columns are the ten material bits,
// lowest first.
constexpr u32 kImpact[7][10] = {
    {79815, 87269, 79822, 79828, 175198, 89729, 79839, 79840, 175204, 79839},
    {78310, 111855, 78332, 78343, 175210, 111855, 78354, 78522, 175214, 78354},
    {78959, 78970, 78981, 78986, 175220, 111856, 79008, 79019, 175221, 79008},
    {175238, 175249, 175260, 175271, 175272, 175283, 175294, 175300, 175311, 175294},
    {205556, 205567, 205578, 205589, 205590, 205601, 205612, 205623, 205634, 205612},
    {205645, 205656, 205667, 205678, 205679, 205690, 205701, 205712, 205723, 205701},
    {80405, 79041, 79050, 79504, 175316, 111857, 79085, 79096, 175320, 79085},
};
// Classes 8..14.
constexpr u32 kDefault[7] = {111858, 107746, 111859, 107738, 111861, 107742, 111860};
// Indexed by impact class 0 to 7; a 0 means the class has no crowd sound.
constexpr u32 kCrowd[8] = {0, 0, 78952, 78953, 175227, 205545, 0, 35027};
constexpr u32 kEffect = 230194;
constexpr u32 kMoveA[4] = {230128, 230029, 230095, 230062};
constexpr u32 kMoveB[4] = {230139, 230040, 230106, 230073};
constexpr u32 kSweep = 301114;
constexpr u32 kAction = 276806;
// Sound-list keys for class 0 impacts, one row per material bit: the first key is tried, then the
// second, then kFallbackKey.
constexpr u32 kMaterialKeys[10][2] = {
    {0x301369CE, 0x314AC299}, {0x34BCBF43, 0x33D97C67}, {0x3002959E, 0x314AC299}, {0x32F8E42D, 0x4C0EC2AB},
    {0x3732DB6D, 0x32F8E42D}, {0x33D97C67, 0x34BCBF43}, {0x4C0EC2AB, 0x32F8E42D}, {0x314AC299, 0x301369CE},
    {0x300F55E9, 0x314AC299}, {0x4C0EC2AB, 0x32F8E42D},
};
constexpr u32 kFallbackKey = 0x371374D6;
constexpr u32 kIndexedKeys[6] = {0x300F0AA8, 0xC0933155, 0x9D240AA8, 0x4FA575C2, 0x7F99CF5D, 0x3282286F};

constexpr u32 kMoodB[23] = {0x3060A72D, 0x30000644, 0xDEC204ED, 0x301455B5, 0x8F9F524F, 0x38971ACC,
                            0x38AD32DA, 0x746F4345, 0x8F7126FE, 0x9CF5CEBB, 0x30028B4E, 0xF87CE8BA,
                            0x36E8942E, 0x30034C44, 0x30079165, 0x300BD686, 0x36F128D3, 0x3FC40204,
                            0x4896DB35, 0x5169B466, 0x5A3C8D97, 0x5443E1CD, 0x3000074B};

constexpr double kBucket = 1.5;

// A ring of four buckets of kBucket seconds, with head the one being filled. total must stay equal
// to the sum of counts. The count therefore covers the current bucket and the three before it,
// between 4.5 and 6 seconds.
struct State {
    u32 started = 0;
    u32 counts[4] = {};
    u32 head = 0;
    double bucketStart = 0.0;
    u32 total = 0;
};

State s_snd;

SndVector At(const Vec3& p) {
    return {p.x, p.y, p.z};
}

// Starts the sound and lets it go; the parameters are set before its first update.
void Play(const char16_t* name, u32 flags, const Vec3& position, u32 value, u32 count = 0,
          const u32 (*params)[2] = nullptr) {
    HSound h = s_calls->playAt(name, flags, At(position), float(value));
    if (!h) return;
    for (u32 k = 0; k < count; ++k) s_calls->setSoundParam(h, params[k][0], s32(params[k][1]));
    s_calls->detach(h);
}

void PlayId(u32 file, u32 flags, const Vec3& position, u32 value, u32 count = 0,
            const u32 (*params)[2] = nullptr) {
    // File id 0 stands for no sound, so callers can pass an empty table entry without testing it.
    if (!file) return;
    char16_t name[8] = {};
    FileIdToName(file, name);
    Play(name, flags, position, value, count, params);
}

// A random entry of the model's list for the key, or null.
const char16_t* ModelSound(HModel model, u32 key) {
    std::vector<const char16_t*> names;
    ModelGetSoundNames(model, key, &names);
    if (names.empty()) return nullptr;
    // A list with a single name skips the random draw, so it does not advance the shared
    // generator.
    return names.size() == 1 ? names[0] : names[RandomNext() % names.size()];
}

// Moves the ring up to the present, then counts one impact. With bucketStart at 10.0 and the clock
// at 13.2, the loop steps twice, empties the two buckets it enters and leaves bucketStart at 13.0.
void CountImpact() {
    const double now = AvTriggerGetClock();
    const double gap = now - s_snd.bucketStart;
    // After 12 seconds the whole ring is out of date, so it is cleared at once instead of stepped.
    // A clock that ran backwards gets the same reset, which keeps started set.
    if (gap >= 8 * kBucket || gap < 0.0) {
        s_snd = State{s_snd.started};
        s_snd.bucketStart = now;
    } else {
        while (now - s_snd.bucketStart >= kBucket) {
            s_snd.head = (s_snd.head + 1) % 4;
            // The bucket being entered holds the oldest counts; they must leave total before the
            // bucket is zeroed.
            s_snd.total -= s_snd.counts[s_snd.head];
            s_snd.counts[s_snd.head] = 0;
            s_snd.bucketStart += kBucket;
        }
    }
    ++s_snd.counts[s_snd.head];
    ++s_snd.total;
}

u32 Flags(u32 base, u32 own) {
    return own ? base | 0x2000 : base;
}

}  // namespace IAvSound

using namespace IAvSound;

const AvSoundCalls& AvSound() {
    return *s_calls;
}

void AvSetSoundHooksForTest(const AvSoundCalls* calls) {
    s_calls = calls ? calls : &kEngine;
}

void AvSoundStart() {
    AvModuleNote("AvSoundStart");
    s_snd = State{};
    s_snd.started = 1;
    s_snd.bucketStart = AvTriggerGetClock();
}

void AvSoundStop() {
    AvModuleNote("AvSoundStop");
    s_snd = State{};
}

void AvSoundPlayImpact(HModel model, u32 impactClass, u32 mask, const Vec3& position, u32 value, u32 a, u32 b,
                       u32 own) {
    if (!s_snd.started) return;
    CountImpact();
    // From the 16th impact in the window, classes with a crowd sound add one on about one impact
    // in six. It plays as well as the impact sound chosen below.
    if (s_snd.total > 15 && impactClass < 8 && kCrowd[impactClass] && RandomNext() % 6 == 0)
        PlayId(kCrowd[impactClass], 0x41, position, value);

    // Only the ten material bits have sounds; a mask without one plays the class's default.
    mask &= 0x3FF;
    const char16_t* own_ = nullptr;
    u32 file = 0;
    if (mask) {
        u32 bits = mask;
        const u32 n = u32(std::popcount(bits));
        // Picks one of the n set bits evenly by dropping the lowest r of them, r being 0 to n - 1.
        // With mask 0x26 and r = 1, bit 1 goes and the lowest bit left is bit 2, so k is 2.
        if (n >= 2)
            for (u32 r = RandomNext() % n; r; --r) bits &= bits - 1;
        const u32 bit = bits & (0u - bits);
        const u32 k = MathHighBit(bit);
        if (impactClass == 0) {
            if (model) {
                own_ = ModelSound(model, kMaterialKeys[k][0]);
                if (!own_) own_ = ModelSound(model, kMaterialKeys[k][1]);
                if (!own_) own_ = ModelSound(model, kFallbackKey);
            }
            // Class 0 sounds come from the model; without a model or a matching list the impact is
            // treated as class 3 and uses the shared table.
            if (!own_) impactClass = 3;
        }
        if (!own_ && impactClass >= 1 && impactClass <= 7) file = kImpact[impactClass - 1][k];
    }
    // Classes 8 to 14 have one file whatever the material. Classes 0 to 7 without a material bit
    // keep file 0, which PlayId drops.
    if (!own_ && !file && impactClass >= 8 && impactClass <= 14) file = kDefault[impactClass - 8];
    u32 params[2][2];
    u32 count = 0;
    if (a) {
        params[count][0] = 0xD2064289;
        params[count++][1] = 1;
    }
    if (b) {
        params[count][0] = 0xD204D98E;
        params[count++][1] = 1;
    }
    if (own_) Play(own_, Flags(0x1, own), position, value, count, params);
    else PlayId(file, Flags(0x1, own), position, value, count, params);
}

void AvSoundPlayMovement(u32 set, u32 movementFlags, const Vec3& position, u32 own) {
    const u32 quality = s_calls->getQuality();
    // Quality 0 silences movement, quality 1 leaves just the own agent's, and 2 or more plays
    // everyone's.
    if (quality < 1 || (!own && quality < 2)) return;
    const u32* sounds = set == 1 ? kMoveA : kMoveB;
    // Tested in this order and the first match wins, so flags 0x42 play the 0x2 sound and ignore
    // 0x40. The position also indexes the sound table.
    constexpr u32 kOrder[4] = {0x20, 0x2, 0x200, 0x40};
    for (u32 k = 0; k < 4; ++k) {
        if (!(movementFlags & kOrder[k])) continue;
        PlayId(sounds[k], Flags(0x41, own), position, 0);
        return;
    }
}

void AvSoundPlayModelSound(HModel model, u32 index, const Vec3& position, u32 own) {
    if (!model || index >= 6) return;
    if (const char16_t* name = ModelSound(model, kIndexedKeys[index])) Play(name, Flags(0x41, own), position, 0);
}

void AvSoundPlayStepped(HModel model, u32 index, u32 a, u32 b, const Vec3& position, u32 own) {
    if (b == 0) {
        LogPrintA(2, "AvSoundPlayStepped: step count 0");
        return;
    }
    // Out-of-range combinations come back as kAvSoundSteppedKeys and are dropped below. Index 1
    // with a = 3 and b = 2 gives 20 + 4 + 1 = 25.
    const u32 i = AvSoundSteppedIndex(index, a, b);
    if (!model || i >= kAvSoundSteppedKeys) return;
    if (const char16_t* name = ModelSound(model, AvSoundSteppedKey(i))) Play(name, Flags(0x41, own), position, 0);
}

void AvSoundPlayEffect(u32 index, const Vec3& position, u32 own) {
    if (index == 0) PlayId(kEffect, Flags(0x41, own), position, 0);
}

void AvSoundPlayFile(u32 sound, const Vec3& position, u32 own) {
    PlayId(sound, Flags(0x41, own), position, 0);
}

void AvSoundPlaySweep(const Vec3& from, const Vec3& to, float time, u32 own) {
    // The sound sits nine tenths of the way from from to to.
    const Vec3 at = {from.x + 0.9f * (to.x - from.x), from.y + 0.9f * (to.y - from.y), from.z + 0.9f * (to.z - from.z)};
    const float ms = (time - 0.22f) * 1000.0f;
    // The range is limited before the cast, because converting an oversized float or a NaN to an
    // integer is undefined. The negated test sends NaN to 0. A time of 0.3 gives about 80 ms,
    // which is then raised to the minimum of 100.
    const s32 t = !(ms > 0.0f) ? 0 : ms >= 2.0e9f ? 2000000000 : s32(ms);
    const u32 params[1][2] = {{0xF604410C, u32(std::max(100, t))}};
    PlayId(kSweep, Flags(0x1, own), at, 0, 1, params);
}

void AvSoundPlayAction(u32 a, u32 b, u32 type, const Vec3& position, u32 own) {
    const u32 params[3][2] = {{0x590BA63D, a}, {0x590BC47E, type}, {0x590BC668, b ? MathHighBit(b) : 0}};
    PlayId(kAction, Flags(0x1, own), position, 0, 3, params);
}

// The kinds listed map one to one onto classes 8 to 14, whose impacts ignore the material; other
// kinds become class 3, which needs a material bit to be heard.
u32 AvSoundClassForKind(u32 kind) {
    switch (kind) {
        case 3: return 9;
        case 4: return 12;
        case 5: return 13;
        case 6: return 8;
        case 7: return 10;
        case 8: return 14;
        case 11: return 11;
        default: return 3;
    }
}

void AvSoundSetMusicMood(u32 mood) {
    if (mood >= 23) return;
    // The last mood, 22, passes 0 as its first parameter where the others pass 4.
    s_calls->setMusicParams(mood == 22 ? 0 : 4, kMoodB[mood]);
}
