#include "engine/map/SoundApi.h"

#include "engine/map/MapNames.h"
#include "sound/SndMain.h"

#include <algorithm>

namespace {

MapNameTable& Names() {
    // Kept to the end of the process: a layer may outlive static destruction.
    static auto* names = new MapNameTable(8);
    return *names;
}

const SoundRegionCalls* s_calls = nullptr;

constexpr u32 kAmbientPlayFlags = 0;
constexpr u32 kMusicPlayFlags = 3;
constexpr u32 kDroppedFadeMs = 1000;
constexpr u32 kDisabledFadeMs = 500;

HSound Play(const char16_t* name, u32 flags) {
    return s_calls ? s_calls->play(name, flags) : SndPlay(name, flags);
}

void StopAndClose(HSound sound, u32 fadeMs) {
    if (s_calls) s_calls->stop(sound, fadeMs);
    else SndStop(sound, fadeMs);
    HandleClose(sound);
}

void SetVolume(HSound sound, float volume) {
    if (s_calls) s_calls->setVolume(sound, volume);
    else SndSetVolume(sound, volume);
}

// Two contributions to one key in one update add up; a voice set in an
// earlier update takes the new volume.
void SoundChannelSet(SoundChannel* channel, u32 key, const char16_t* name, float volume) {
    if (!channel->enabled) return;
    for (SoundVoice& v : channel->voices) {
        if (v.key != key) continue;
        if (v.stamp == channel->stamp) {
            v.volume += volume;
        } else {
            v.stamp = channel->stamp;
            v.volume = volume;
        }
        return;
    }
    SoundVoice v;
    v.stamp = channel->stamp;
    v.key = key;
    v.name = name;
    v.volume = volume;
    channel->voices.push_back(v);
}

// Keeps the four loudest voices set in this update, starts those without a
// sound, stops and drops the rest, and scales the volumes to a total of at
// most 1.
void SoundChannelCommit(SoundChannel* channel, u32 playFlags) {
    if (!channel->enabled || channel->voices.empty()) return;
    auto& voices = channel->voices;
    // Voices this update did not set stop first, so that a stale voice never
    // costs a current one its place; then the loudest current voices play.
    std::erase_if(voices, [&](SoundVoice& v) {
        if (v.stamp == channel->stamp) return false;
        if (v.sound) StopAndClose(v.sound, kDroppedFadeMs);
        return true;
    });
    std::stable_sort(voices.begin(), voices.end(),
                     [](const SoundVoice& a, const SoundVoice& b) { return a.volume > b.volume; });
    while (voices.size() > kSoundChannelVoices) {
        if (voices.back().sound) StopAndClose(voices.back().sound, kDroppedFadeMs);
        voices.pop_back();
    }
    float total = 0.0f;
    for (SoundVoice& v : voices) {
        total += v.volume;
        if (!v.sound && !v.failed) {
            v.sound = Play(v.name, playFlags);
            if (!v.sound) v.failed = 1;
        }
    }
    total = std::max(total, 1.0f);
    for (const SoundVoice& v : voices)
        if (v.sound) SetVolume(v.sound, std::clamp(v.volume / total, 0.0f, 1.0f));
}

void SoundChannelClear(SoundChannel* channel, u32 fadeMs) {
    for (SoundVoice& v : channel->voices)
        if (v.sound) StopAndClose(v.sound, fadeMs);
    channel->voices.clear();
}

}  // namespace

const char16_t* SoundInternName(const char16_t* name) {
    return Names().Intern(name);
}

void SoundReleaseName(const char16_t* name) {
    Names().Release(name);
}

u32 SoundNameRefCount(const char16_t* name) {
    return Names().RefCount(name);
}

void SoundRegionsSetHooksForTest(const SoundRegionCalls* calls) {
    s_calls = calls;
}

SoundRegions* SoundRegionsCreate(const float*, EnvLayer*) {
    return new SoundRegions;
}

void SoundRegionsDestroy(SoundRegions* layer) {
    if (!layer) return;
    SoundReleaseName(layer->defaultAmbient);
    SoundReleaseName(layer->defaultMusic);
    for (const SoundRegion& r : layer->regions) {
        SoundReleaseName(r.ambient);
        SoundReleaseName(r.music);
    }
    // Closed without a stop: the sounds end as their handles go.
    for (SoundChannel* channel : {&layer->ambient, &layer->music})
        for (SoundVoice& v : channel->voices) HandleClose(v.sound);
    delete layer;
}

void SoundRegionsEnable(SoundRegions* layer, u32 music, u32 ambient) {
    layer->music.enabled = music;
    layer->ambient.enabled = ambient;
    if (!music) SoundChannelClear(&layer->music, kDisabledFadeMs);
    if (!ambient) SoundChannelClear(&layer->ambient, kDisabledFadeMs);
}

void SoundRegionsUpdate(SoundRegions* layer, const Vec3& listener) {
    ++layer->ambient.stamp;
    ++layer->music.stamp;
    float ambientSum = 0.0f;
    const SoundRegion* best = nullptr;
    u32 bestIndex = 0;
    float bestD = 0.0f;
    for (u32 i = 0; i < layer->regions.size(); ++i) {
        const SoundRegion& r = layer->regions[i];
        const float dx = listener.x - r.x, dy = listener.y - r.y;
        const float d = dx * dx + dy * dy;
        if (!(d <= r.outer2)) continue;
        // Linear in the squared distance. A region without a ramp (inner =
        // outer) is silent on its outer circle, as every region is, rather
        // than dividing 0 by 0.
        const float a = d < r.inner2 ? 1.0f : r.outer2 > r.inner2 ? (r.outer2 - d) / (r.outer2 - r.inner2) : 0.0f;
        if (r.ambient) {
            SoundChannelSet(&layer->ambient, i, r.ambient, a);
            ambientSum += a;
        }
        if (!r.music) continue;
        bool wins;
        if (!best) wins = true;
        else if (bestD <= best->inner2) wins = d <= r.inner2 && d <= bestD;
        else if (bestD <= best->middle2) wins = d <= r.middle2 && (d <= r.inner2 || d <= bestD);
        else wins = d <= r.middle2 || d <= bestD;
        if (wins) {
            best = &r;
            bestIndex = i;
            bestD = d;
        }
    }
    if (ambientSum < 1.0f && layer->defaultAmbient)
        SoundChannelSet(&layer->ambient, kSoundDefaultKey, layer->defaultAmbient, 1.0f - ambientSum);
    if (!best) {
        if (layer->defaultMusic) SoundChannelSet(&layer->music, kSoundDefaultKey, layer->defaultMusic, 1.0f);
    } else if (bestD > best->middle2) {
        // The outer band: the default music rises from the middle radius out.
        if (layer->defaultMusic)
            SoundChannelSet(&layer->music, kSoundDefaultKey, layer->defaultMusic,
                            (bestD - best->middle2) / (best->outer2 - best->middle2));
    } else {
        const float v = bestD <= best->inner2 ? 1.0f : (best->middle2 - bestD) / (best->middle2 - best->inner2);
        SoundChannelSet(&layer->music, bestIndex, best->music, v);
    }
    SoundChannelCommit(&layer->ambient, kAmbientPlayFlags);
    SoundChannelCommit(&layer->music, kMusicPlayFlags);
}
