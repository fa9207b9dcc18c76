/*
 * Holds the shared maths and state behind the sound system: volume conversion, envelopes and
 * fades, per-category sound budgets, the blended reverb environment and per-sound occlusion.
 * Categories and environments are read from profile files into file-level tables, and the update
 * functions then turn those tables, the load level and the listed zone sounds into current values.
 * SndEnvironmentUpdate mixes zones into s_current and hands it to the device only when it changed.
 * SndOcclusionFrame has to run ahead of a frame's SndOcclusionUpdate calls, since these share its
 * fade and its allowance of sight tests. Levels are kept in hundredths of a decibel, while mixing
 * and ramps work on linear volumes from 0 to 1.
 */
#include "sound/SndUtility.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Mem.h"
#include "base/rtl/Profile.h"
#include "base/rtl/Random.h"
#include "platform/storage/File.h"
#include "sound/SndMain.h"
#include "sound/SndSound.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <unordered_map>

// ---- Volumes ----

s32 SndVolumeToMb(float volume) {
    KV_ASSERT(volume >= 0.0f && volume <= 1.0f);
    // The curve has a floor: 0.01 gives -4000, and anything below it drops straight to -10000.
    // This also keeps 0 away from the logarithm. Above the floor the result is cut toward zero, so
    // 0.5 gives -602.
    if (volume < 0.01f) return -10000;
    const s32 mb = s32(2000.0f * std::log10(volume));
    KV_ASSERT(mb <= 0);
    return mb;
}

// Inverse of SndVolumeToMb up to rounding: -602 gives about 0.5 and 0 gives 1. The floor of -10000
// comes back as 0.00001, not as an exact 0.
float SndMbToVolume(s32 mb) {
    return float(std::pow(10.0, double(mb) * 0.0005));
}

// ---- Envelopes and fades ----

float SndEnvelopeAdvance(SndEnvelope* envelope, u32 ms, bool integer, bool* finished) {
    KV_ASSERT(envelope);
    const u32 count = u32(envelope->points.size());
    KV_ASSERTM(count > 0, "SndUtility: empty envelope");
    envelope->elapsed += ms;
    auto value = [integer](const SndEnvelopePoint& p) { return integer ? float(p.mb) : p.value; };
    *finished = false;
    while (envelope->current + 1 < count) {
        const SndEnvelopePoint& a = envelope->points[envelope->current];
        const SndEnvelopePoint& b = envelope->points[envelope->current + 1];
        if (envelope->elapsed < b.time) {
            // At least 1, so that two points with the same or a reversed time cannot cause a
            // division by zero.
            const float span = float(std::max<s64>(1, s64(b.time) - s64(a.time)));
            // The lower bound holds the first point's value while the elapsed time is still before
            // that point. Between points at 0 and 1000 ms, an elapsed 250 gives t = 0.25.
            const float t = std::max(0.0f, float(s64(envelope->elapsed) - s64(a.time)) / span);
            const float v = value(a) + (value(b) - value(a)) * t;
            // Integer envelopes yield whole hundredths of a decibel, cut toward zero like
            // SndVolumeToMb.
            return integer ? std::trunc(v) : v;
        }
        ++envelope->current;
    }
    *finished = true;
    return value(envelope->points[count - 1]);
}

// Starts from the level reached so far, so a fade begun in the middle of another does not jump.
// The target must lie in 0..1, because SndFadeStep passes it unclamped to SndVolumeToMb, which
// asserts that range.
void SndFadeStart(SndFade* fade, u32 durationMs, float target) {
    const u32 now = SndGetTime();
    fade->start = now;
    fade->end = now + durationMs;
    fade->from = SndMbToVolume(fade->current);
    fade->to = target;
    fade->active = 1;
}

// Returns false when no fade is running; the step that ends a fade still returns true. The ramp is
// linear in volume, not in decibels: 250 ms into a 1000 ms fade from 1 to 0 the volume is 0.75,
// stored as -249.
bool SndFadeStep(SndFade* fade) {
    if (!fade->active) return false;
    const u32 now = SndGetTime();
    // Times are compared through signed differences, so a fade survives the wrap of the
    // millisecond counter: from 0xFFFFFF00 to 0x00000100 the span is 512. A duration of 0 goes to
    // the other branch and takes the target at once.
    const s32 span = s32(fade->end - fade->start);
    if (s32(fade->end - now) >= 0 && span > 0) {
        const float x = fade->from + float(now - fade->start) / float(std::max(1, span)) * (fade->to - fade->from);
        fade->current = SndVolumeToMb(std::clamp(x, 0.0f, 1.0f));
    } else {
        fade->current = SndVolumeToMb(fade->to);
        fade->active = 0;
    }
    return true;
}

// ---- Sound categories ----

namespace {
// Entries are held by pointer, so a SndCategory keeps its address while the map grows. It stays
// valid until the map is cleared.
std::unordered_map<u32, std::unique_ptr<SndCategory>> s_categories;
// Set once a loaded section asks for solo; from then on RecomputeBudget gives categories without
// their own solo flag a budget of 0.
u32 s_solo = 0;
// Nonzero while no category file is loaded. It makes SndCategoryGet give new entries usable
// built-in limits instead of zeros.
u32 s_fallback = 1;

// "abc" and "ABC" differ: only lower-case letters count.
constexpr u8 kLetterValue[26] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 15, 20, 21, 22, 21};

// formatId takes the file id as text, formatPath the UTF-16 path.
void LogPath(const char* formatId, const char* formatPath, const char16_t* path) {
    if (const u32 id = FileNameToId(path)) {
        char text[16];
        std::snprintf(text, sizeof text, "%#08x", id);
        LogPrintA(2, formatId, text);
    } else {
        LogPrintA(2, formatPath, path);
    }
}

// Places the budget between minSounds and maxSounds in proportion to the load level: with 4, 12
// and a level of 0.5 it is 8. Muted categories, and those silenced by another's solo, get 0 at
// once.
void RecomputeBudget(SndCategory* c) {
    if ((s_solo && !c->solo) || c->mute) {
        c->budget = 0;
        return;
    }
    const float load = SndGetLoadLevel();
    const long rounded = std::lround(float(c->minSounds) + load * float(c->maxSounds - c->minSounds));
    const s32 b = s32(std::clamp<long>(rounded, 0, c->maxSounds));
    // A difference of 1 is ignored so that a load level wavering around a rounding edge doesn't
    // make the budget flicker. With a budget of 8, a result of 9 changes nothing and 10 is taken.
    if (std::abs(b - c->budget) > 1) c->budget = b;
}

// A value outside its range is logged and replaced.
s32 Checked(const char16_t* section, const char* key, s32 value, s32 low, s32 high, s32 fallback) {
    if (value >= low && value <= high) return value;
    LogPrintA(2, "Sound: Category '%S' %s %d is out of range, using %d", section, key, value, fallback);
    return fallback;
}
}  // namespace

// Packs up to seven letters as digits to the base 23, with the first letter as the lowest digit.
// Other characters are skipped without taking a digit, so "ab" and "a1b" share a key. Seven such
// digits plus 0x30000000 still fit in 32 bits. A null name gives the bare 0x30000000.
u32 SndCategoryKey(const char* name) {
    char padded[7] = {};
    for (u32 i = 0; i < 7 && name && name[i]; ++i) padded[i] = name[i];
    u32 key = 0;
    for (s32 i = 6; i >= 0; --i) {
        const char c = padded[i];
        if (c >= 'a' && c <= 'z') key = key * 23 + kLetterValue[c - 'a'];
    }
    return key + 0x30000000u;
}

u32 SndCategoryDefaultKey() {
    return kSndCategoryDefaultKey;
}

u32 SndCategoryMusicKey() {
    return kSndCategoryMusicKey;
}

// Returns the entry for the key and creates it when absent, so the result is never null. With a
// file loaded, a key without a section starts zeroed, with a budget of 0.
SndCategory* SndCategoryGet(u32 key) {
    auto found = s_categories.find(key);
    if (found != s_categories.end()) return found->second.get();
    auto c = std::make_unique<SndCategory>();
    MemZero(c.get(), sizeof(SndCategory));
    c->key = key;
    if (s_fallback) {
        c->minSounds = 4;
        c->budget = 8;
        c->maxSounds = 12;
    }
    SndCategory* raw = c.get();
    s_categories.emplace(key, std::move(c));
    return raw;
}

// Unlike SndCategoryGet, an unknown key does not create an entry of its own: the caller gets the
// default category, which is created if needed.
SndCategory* SndCategoryFind(u32 key) {
    auto found = s_categories.find(key);
    if (found != s_categories.end()) return found->second.get();
    return SndCategoryGet(kSndCategoryDefaultKey);
}

// Sections overwrite the entry with the same key and leave other entries alone, so of two names
// that map to one key the later wins. Without a path or a readable file the table stays as it was
// and the built-in limits apply to new entries.
void SndCategoriesLoad(const char16_t* path) {
    if (!path || !path[0]) {
        s_fallback = 1;
        return;
    }
    HProfile profile = ProfileCreate();
    if (!ProfileAddFile(profile, path)) {
        LogPath("Sound: Failed to load category init file %s", "Sound: Failed to load category init file %S", path);
        s_fallback = 1;
        HandleClose(profile);
        return;
    }
    s_fallback = 0;
    HProfSectionEnum sections = ProfileSectionEnumCreate(profile);
    while (const char16_t* section = ProfileSectionEnumNext(sections)) {
        u32 length = 0;
        while (section[length]) ++length;
        // Seven characters are the limit because name needs room for its terminator and
        // SndCategoryKey reads no more than seven.
        if (length >= 8) {
            LogPrintA(2, "Sound: Category name '%S' is longer than seven characters", section);
            continue;
        }
        char name[8] = {};
        // A character outside ASCII becomes '?', which adds nothing to the key but does show in
        // the stored name.
        for (u32 i = 0; i < length; ++i) name[i] = section[i] < 0x80 ? char(section[i]) : '?';
        const s32 volume = ProfileGetInt(profile, section, u"Volume", 0, 0);
        const s32 effects = ProfileGetInt(profile, section, u"Effects", -10000, 0);
        const s32 minSounds = Checked(section, "MinSounds", ProfileGetInt(profile, section, u"MinSounds", 4, 0), 0, 0x7FFFFFFF, 4);
        s32 maxSounds = Checked(section, "MaxSounds", ProfileGetInt(profile, section, u"MaxSounds", 8, 0), 0, 0x7FFFFFFF, 8);
        // The minimum wins: MinSounds 10 with no MaxSounds, which defaults to 8, gives 10 for
        // both. RecomputeBudget relies on this order, as its clamp caps the result at maxSounds.
        if (minSounds > maxSounds) {
            LogPrintA(2, "Sound: Category '%S' MinSounds %d is above MaxSounds %d, using %d for both", section,
                      minSounds, maxSounds, minSounds);
            maxSounds = minSounds;
        }
        // Only the five engine categories have volumes.
        const s32 soundType = Checked(section, "SoundType", ProfileGetInt(profile, section, u"SoundType", 0, 0), 0, 4, 0);
        const s32 mode3d = Checked(section, "3DMode", ProfileGetInt(profile, section, u"3DMode", 0, 0), 0, 2, 0);
        const s32 solo = ProfileGetInt(profile, section, u"Solo", 0, 0);
        const s32 mute = ProfileGetInt(profile, section, u"Mute", 0, 0);

        SndCategory* c = SndCategoryGet(SndCategoryKey(name));
        c->volume = volume;
        c->effects = effects;
        c->minSounds = minSounds;
        c->maxSounds = maxSounds;
        // RecomputeBudget compares against the old budget, so it needs a starting value here. With
        // a maximum of 8, a computed 7 leaves the budget at 8.
        c->budget = maxSounds;
        c->soundType = soundType;
        c->mode3d = mode3d;
        c->solo = solo;
        c->mute = mute;
        MemCopy(c->name, name, sizeof c->name);
        // Sections read before the first solo one already have their budgets; SndCategoriesUpdate
        // brings those down to 0.
        if (solo) s_solo = 1;
        RecomputeBudget(c);
    }
    HandleClose(sections);
    HandleClose(profile);
}

void SndCategoriesUpdate() {
    for (auto& [key, c] : s_categories) RecomputeBudget(c.get());
}

// Pointers handed out by SndCategoryGet and SndCategoryFind dangle after this.
void SndCategoriesFree() {
    s_categories.clear();
}

// ---- Reverb environments ----

namespace {
// Describes one four-byte member of SndEnvironment, so that loading, filling and blending can loop
// over a table. The occurrence picks among repeated keys in a section: the three ReflectionsPan
// lines are 0, 1 and 2. The integer flag decides whether the bytes at offset are an s32 or a
// float.
struct EnvField {
    const char16_t* key;
    u32 offset;
    u32 occurrence;
    bool integer;
    float low;
    float high;
    float fallback;
};

#define KV_ENV(member, key, occurrence, integer, low, high, fallback) \
    {key, u32(offsetof(SndEnvironment, member)), occurrence, integer, low, high, fallback}
const EnvField kEnvFields[] = {
    KV_ENV(roomEffect, u"RoomEffect", 0, true, -10000, 0, -1000),
    KV_ENV(roomEffectHF, u"RoomEffectHF", 0, true, -10000, 0, -100),
    KV_ENV(roomEffectLF, u"RoomEffectLF", 0, true, -10000, 0, 0),
    KV_ENV(roomRolloffFactor, u"RoomRolloffFactor", 0, false, 0.0f, 10.0f, 0.0f),
    KV_ENV(decayTime, u"DecayTime", 0, false, 0.1f, 20.1f, 1.49f),
    KV_ENV(decayHFRatio, u"DecayHFRatio", 0, false, 0.1f, 2.0f, 0.83f),
    KV_ENV(decayLFRatio, u"DecayLFRatio", 0, false, 0.1f, 2.0f, 1.0f),
    KV_ENV(reflections, u"Reflections", 0, true, -10000, 1000, -2602),
    KV_ENV(reflectionsDelay, u"ReflectionsDelay", 0, false, 0.0f, 0.3f, 0.007f),
    KV_ENV(reflectionsPan[0], u"ReflectionsPan", 0, false, -1.0f, 1.0f, 0.0f),
    KV_ENV(reflectionsPan[1], u"ReflectionsPan", 1, false, -1.0f, 1.0f, 0.0f),
    KV_ENV(reflectionsPan[2], u"ReflectionsPan", 2, false, -1.0f, 1.0f, 0.0f),
    KV_ENV(echoTime, u"EchoTime", 0, false, 0.075f, 0.25f, 0.25f),
    KV_ENV(echoDepth, u"EchoDepth", 0, false, 0.0f, 1.0f, 0.0f),
    KV_ENV(modulationTime, u"ModulationTime", 0, false, 0.04f, 4.0f, 0.25f),
    KV_ENV(modulationDepth, u"ModulationDepth", 0, false, 0.0f, 1.0f, 0.0f),
    KV_ENV(reverb, u"Reverb", 0, true, -10000, 2000, 200),
    KV_ENV(reverbDelay, u"ReverbDelay", 0, false, 0.0f, 1.0f, 0.011f),
    KV_ENV(reverbPan[0], u"ReverbPan", 0, false, -1.0f, 1.0f, 1.0f),
    KV_ENV(reverbPan[1], u"ReverbPan", 1, false, -1.0f, 1.0f, 0.0f),
    KV_ENV(reverbPan[2], u"ReverbPan", 2, false, -1.0f, 1.0f, 0.0f),
    KV_ENV(environmentDiffusion, u"EnvironmentDiffusion", 0, false, 0.0f, 1.0f, 0.0f),
    KV_ENV(airAbsorptionHF, u"AirAbsorptionHF", 0, false, -100.0f, 0.0f, -5.0f),
};
#undef KV_ENV
// The 23 entries must cover all 92 bytes. A member left out of the table would stay uninitialised
// in EnvFilled and in the blend, and padding would upset the byte comparison in
// SndEnvironmentUpdate.
static_assert(sizeof(SndEnvironment) == sizeof(kEnvFields) / sizeof(kEnvFields[0]) * 4);

// Valid only for entries marked integer; the others must go through FloatAt, or the bits are read
// as the wrong type.
s32* IntAt(SndEnvironment* e, const EnvField& f) {
    return reinterpret_cast<s32*>(reinterpret_cast<u8*>(e) + f.offset);
}
float* FloatAt(SndEnvironment* e, const EnvField& f) {
    return reinterpret_cast<float*>(reinterpret_cast<u8*>(e) + f.offset);
}

// All of one kind of bound: the lowest, highest or default values.
SndEnvironment EnvFilled(int which) {
    SndEnvironment e;
    for (const EnvField& f : kEnvFields) {
        const float v = which == 0 ? f.low : which == 1 ? f.high : f.fallback;
        if (f.integer) {
            *IntAt(&e, f) = s32(v);
        } else {
            *FloatAt(&e, f) = v;
        }
    }
    return e;
}

std::vector<SndEnvironment> s_environments;
SndEnvironment s_current = EnvFilled(2);
TList<CSound> s_zones(ListLinkOffset(&CSound::zoneLink));
bool s_loggedBadZone = false;

// Shared by all sounds. A current level of 0 is fully open, which leaves each sound's own
// occlusion unchanged in SndOcclusionUpdate.
SndFade s_occlusion = {1.0f, 1.0f, 0, 0, 0, 0};
u32 s_tests = 0;
// Stands in when no map service is set, so the function pointers are never null and callers need
// no check.
u32 NoMap() {
    return 0;
}
u32 ClearSight(const float*, const float*, u32, float* hitFraction) {
    if (hitFraction) *hitFraction = 1.0f;
    return 0;
}
// The installed services are kept apart from the ones in use, so they can be put back when the
// faked ones are withdrawn.
SndMapExistsProc s_installedExists = NoMap;
SndMapSightProc s_installedSight = ClearSight;
bool s_faked = false;
ISndUtility::MapExistsProc s_mapExists = NoMap;
ISndUtility::MapSightProc s_mapSight = ClearSight;
}  // namespace

// Resets the shared occlusion fade even when there is no path. Sections are appended in file
// order, and that position is the index zone scripts signal; after an earlier load, numbering
// continues unless SndEnvironmentsFree ran first. Returns 1 only if at least one section was read.
// Values are stored unchecked, and SndEnvironmentUpdate clamps the blend.
u32 SndEnvironmentsLoad(const char16_t* path) {
    s_occlusion.active = 0;
    s_occlusion.current = 0;
    s_occlusion.from = s_occlusion.to = 1.0f;
    if (!path || !path[0]) return 0;
    HProfile profile = ProfileCreate();
    if (!ProfileAddFile(profile, path)) {
        LogPath("Sound: Failed to load eax init file %s", "Sound: Failed to load eax init file %S", path);
        HandleClose(profile);
        return 0;
    }
    u32 read = 0;
    HProfSectionEnum sections = ProfileSectionEnumCreate(profile);
    while (const char16_t* section = ProfileSectionEnumNext(sections)) {
        SndEnvironment e;
        for (const EnvField& f : kEnvFields) {
            if (f.integer) {
                *IntAt(&e, f) = ProfileGetInt(profile, section, f.key, s32(f.fallback), f.occurrence);
            } else {
                *FloatAt(&e, f) = ProfileGetFloat(profile, section, f.key, f.fallback, f.occurrence);
            }
        }
        s_environments.push_back(e);
        read = 1;
    }
    HandleClose(sections);
    HandleClose(profile);
    s_loggedBadZone = false;
    return read;
}

void SndEnvironmentsFree() {
    s_environments.clear();
}

u32 SndEnvironmentCount() {
    return u32(s_environments.size());
}

// The pointer leads into the vector, so a later load or SndEnvironmentsFree can invalidate it. An
// index past the end gives null.
const SndEnvironment* SndEnvironmentGet(u32 index) {
    return index < s_environments.size() ? &s_environments[index] : nullptr;
}

const SndEnvironment* SndEnvironmentCurrent() {
    return &s_current;
}

// Turns the room effect down to its minimum. Recording it in s_current matters too, because the
// next SndEnvironmentUpdate compares against that to decide whether the device needs a change.
void SndEnvironmentNone() {
    s_current = EnvFilled(2);
    s_current.roomEffect = -10000;
    s_current.roomEffectHF = 0;
    s_current.roomEffectLF = 0;
    SndGetDevice()->SetEnvironment(&s_current);
}

// The place in the list matters, since SndEnvironmentUpdate looks at the first four sounds only.
void SndZoneAdd(CSound* sound) {
    ListInsert(s_zones, sound, LIST_INSERT_BEFORE, nullptr);
}

// Each field starts at its lowest value, and each zone adds its distance above that, weighted by
// the sound's linear volume. For roomEffect, an environment of -1000 at weight 0.5 gives -10000 +
// 4500 = -5500. Two such zones at full weight would reach 8000, and the clamp brings that back to
// 0.
void SndEnvironmentUpdate() {
    if (s_environments.empty() || ListIsEmpty(s_zones)) return;
    constexpr u32 kFields = sizeof(kEnvFields) / sizeof(kEnvFields[0]);
    SndEnvironment low = EnvFilled(0);
    // Sums in double: file values may lie anywhere in their type's range.
    double sums[kFields];
    for (u32 i = 0; i < kFields; ++i)
        sums[i] = kEnvFields[i].integer ? double(*IntAt(&low, kEnvFields[i])) : double(*FloatAt(&low, kEnvFields[i]));
    u32 zones = 0;
    u32 used = 0;
    for (CSound* s = ListFirst(s_zones); s && zones < 4; s = ListNext(s_zones, s), ++zones) {
        HSndScriptContext script = s->GetScriptContext();
        // A sound without a script context gets the largest index, which the range check below
        // rejects like any bad signal.
        const u32 index = script ? SndScriptGetSignal(script) : ~0u;
        if (index >= s_environments.size()) {
            // Scripts are downloaded content: a bad index costs the zone, not the game.
            if (!s_loggedBadZone) LogPrintA(2, "Sound: zone signal %u is not an environment", index);
            s_loggedBadZone = true;
            // A skipped zone still uses up one of the four places, because the loop's own step
            // counts it.
            continue;
        }
        ++used;
        SndEnvironment& env = s_environments[index];
        const double weight = SndMbToVolume(s->GetFinalVolume());
        for (u32 i = 0; i < kFields; ++i) {
            const EnvField& f = kEnvFields[i];
            if (f.integer) {
                sums[i] += std::trunc((double(*IntAt(&env, f)) - double(*IntAt(&low, f))) * weight);
            } else {
                sums[i] += (double(*FloatAt(&env, f)) - double(*FloatAt(&low, f))) * weight;
            }
        }
    }
    if (!used) return;  // no zone stands for an environment: the reverb stays
    SndEnvironment blend;
    for (u32 i = 0; i < kFields; ++i) {
        const EnvField& f = kEnvFields[i];
        // NaN has to be caught first, since std::clamp would pass it through. After the clamp the
        // conversion to s32 is in range.
        const double v = std::isnan(sums[i]) ? double(f.fallback) : std::clamp(sums[i], double(f.low), double(f.high));
        if (f.integer) {
            *IntAt(&blend, f) = s32(v);
        } else {
            *FloatAt(&blend, f) = float(v);
        }
    }
    if (MemCompare(&blend, &s_current, sizeof blend) == 0) return;
    s_current = blend;
    // s_current follows the zones even while EAX is off; only the call to the device depends on
    // it.
    if (SndGetEax()) SndGetDevice()->SetEnvironment(&s_current);
}

// The values are given by position, so they depend on the member order of SndEaxRecord.
void SndEaxRecordDefault(SndEaxRecord* out) {
    *out = {0, 0, 0, 0, 0.0f, 0, 1.5f, 0.25f, 0, 0.25f, 0, 1.0f};
}

// ---- Occlusion ----

void SndOcclusionFrame() {
    SndFadeStep(&s_occlusion);
    s_tests = 0;
}

// A level of 1 is open and 0 closes sounds down to -10000. The clamp keeps the target within what
// SndVolumeToMb accepts.
void SndOcclusionFade(u32 durationMs, float level) {
    SndFadeStart(&s_occlusion, durationMs, std::clamp(level, 0.0f, 1.0f));
}

// Works out whether the map blocks the sound, moves its occlusion toward the matching target, then
// forces the whole record into range. The caller keeps target and nextTest for each sound between
// calls; a nextTest of 0 means no sight test has been made yet.
void SndOcclusionUpdate(const SndVector& position, s32 room, SndEaxRecord* record, float* target, float* nextTest) {
    const bool eax = SndGetEax() != 0;
    record->room = record->roomHF = eax ? room : -10000;
    const float current = SndMbToVolume(record->occlusion);
    const bool first = *nextTest == 0.0f;
    const float now = SndGetTimeSeconds();
    if (now > *nextTest) {
        SndVector from = SndGetListenerPosition();
        from.z -= 120.0f;
        const float dx = position.x - from.x, dy = position.y - from.y, dz = position.z - from.z;
        const float d2 = dx * dx + dy * dy + dz * dz;
        bool blocked = false;
        // Traces only beyond 240 units (57600 is 240 squared) and at most three times a frame,
        // though a sound never tested before may exceed that. nextTest moves only when a trace is
        // made, so a sound turned away here asks again on its next call.
        if (s_mapExists() && eax && d2 > 57600.0f && SndGetQuality() > 2 && (s_tests < 3 || first)) {
            const float a[3] = {from.x, from.y, from.z};
            const float b[3] = {position.x, position.y, position.z};
            float fraction = 1.0f;
            // A hit counts only in the first three quarters of the line from listener to sound; an
            // obstacle close to the source does not block it.
            blocked = s_mapSight(a, b, 28, &fraction) && fraction < 0.75f;
            *nextTest = now + float(1500 + RandomRange(0, 500)) / 1000.0f;
            ++s_tests;
        }
        if (blocked) {
            // The factor brings f to 1 at about 5995 units. A blocked sound's target thus falls
            // from nearly 0.4 close by to 0.2 there and beyond; at 3000 units f is 0.25 and the
            // target 0.35.
            const float f = d2 * 2.7822294e-8f;
            *target = f > 0.0f ? 0.4f - 0.2f * std::min(f, 1.0f) : 0.4f;
        } else {
            *target = 1.0f;
        }
    }
    float level = *target;
    // Before its first test a sound takes the target at once, so it doesn't start with an audible
    // slide. Later changes move by 0.5 a second: from 1 to 0.4 takes about 1.2 seconds.
    if (!first) {
        const float step = 0.5f * SndGetElapsedSeconds();
        level = current < *target ? std::min(current + step, *target) : std::max(current - step, *target);
    }
    // Both levels are 0 or below, so the smaller is the more muffled one: the shared fade can
    // close a sound further but never open it.
    record->occlusion = std::min(SndVolumeToMb(std::clamp(level, 0.0f, 1.0f)), s_occlusion.current);

    auto clampI = [](s32& v, s32 lo, s32 hi) { v = std::clamp(v, lo, hi); };
    auto clampF = [](float& v, float lo, float hi) { v = std::clamp(v, lo, hi); };
    clampI(record->direct, -10000, 1000);
    clampI(record->directHF, -10000, 0);
    clampI(record->room, -10000, 1000);
    clampI(record->roomHF, -10000, 0);
    clampF(record->roomRolloffFactor, 0.0f, 10.0f);
    clampI(record->obstruction, -10000, 0);
    clampF(record->obstructionLFRatio, 0.0f, 1.0f);
    clampI(record->occlusion, -10000, 0);
    clampF(record->occlusionLFRatio, 0.0f, 1.0f);
    clampI(record->exclusion, -10000, 0);
    clampF(record->exclusionLFRatio, 0.0f, 1.0f);
}

void SndSetMapServices(SndMapExistsProc exists, SndMapSightProc sight) {
    s_installedExists = exists ? exists : NoMap;
    s_installedSight = sight ? sight : ClearSight;
    if (!s_faked) {
        s_mapExists = s_installedExists;
        s_mapSight = s_installedSight;
    }
}

// Either pointer may be null, and the installed service then fills that place. Passing null for
// both ends the faking.
void ISndUtility::SetMapServices(MapExistsProc exists, MapSightProc sight) {
    s_faked = exists || sight;
    s_mapExists = exists ? exists : s_installedExists;
    s_mapSight = sight ? sight : s_installedSight;
}

u32 ISndUtility::MapExistsNow() {
    return s_mapExists();
}

// Returns categories, environments, zones and occlusion to their starting values, but leaves the
// map services, installed or faked, as they are.
void ISndUtility::ResetState() {
    s_categories.clear();
    s_solo = 0;
    s_fallback = 1;
    s_environments.clear();
    s_current = EnvFilled(2);
    ListUnlinkAll(s_zones);
    s_loggedBadZone = false;
    s_occlusion = {1.0f, 1.0f, 0, 0, 0, 0};
    s_tests = 0;
}
