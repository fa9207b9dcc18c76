/*
 * Weighs the levels of nearby characters into a hostile-to-allied ratio, derives a battle flag
 * from it and keeps the sound engine's music parameters in step. AvMusicUpdate measures at most
 * once a second; combat events only reset a timer that the next update reads, and the sound
 * trigger can end a battle between updates. Cues share the same state but expire by their own
 * clock, which moves only in music states 1 and 3. AvMusicStart resets everything and registers
 * the trigger that AvMusicStop removes.
 */
#include "avatars/AvMusic.h"

#include "avatars/AvAgent.h"
#include "avatars/AvApi.h"
#include "avatars/AvManager.h"
#include "avatars/AvModules.h"
#include "avatars/AvSeq.h"
#include "avatars/AvSound.h"
#include "base/rtl/Array.h"

#include <cmath>

namespace IAvMusic {

constexpr u32 kCues = 28, kTypes = 7, kPerType = 4;

struct Cue {
    u32 agent;
    double expiry;
};

struct State {
    u32 battle = 0;
    // Seconds since the last combat event. It starts at 30 so that no battle can begin before an
    // event has set it to zero.
    float timer = 30.0f;
    float accumulator = 0.0f;
    float ratio = 0.0f;
    u32 boss = 0;
    double cueClock = 0.0;
    // Each type holds at most four cues, oldest first, so the 28 records are
    // four per type.
    Cue cues[kTypes][kPerType] = {};
    u32 counts[kTypes] = {};
};

State s_music;
TArray<u32> s_ids;

s32 CueType(u32 key) {
    switch (key) {
        case 0x363540B9: return 0;
        case 0x303BDCAA: return 1;
        case 0x31939CBB:
        case 0x43394F1D: return 2;
        case 0x36B83630: return 3;
        case 0x31D95054: return 4;
        case 0xBD7C136B: return 5;
        case 0x9D210D0E: return 6;
        default: return -1;
    }
}

void Release(u32 type, u32 at) {
    Cue* list = s_music.cues[type];
    for (u32 k = at + 1; k < s_music.counts[type]; ++k) list[k - 1] = list[k];
    --s_music.counts[type];
}

void ReleaseAll() {
    for (u32& c : s_music.counts) c = 0;
}

// A hostile counts only within 2400 units, a boss fourfold, and beyond 1200 units the level is cut
// to a third: a level 20 boss at 1500 units adds 20 * 4 / 3, about 26.7. The hostile pass also
// raises the boss flag, so the caller clears that first.
float Strength(u32 filter, bool hostile) {
    s_ids.Truncate(0);
    AvCollectMatching(filter, &s_ids);
    const Vec3 f = AvGetFocusPoint();
    float sum = 0.0f;
    for (u32 k = 0; k < s_ids.Count(); ++k) {
        const AgentView* v = AvGetView(s_ids[k]);
        if (!v || v->kind != kAvKindChar) continue;
        const u32 charFlags = AvCharGetFlags(v->agentId);
        float level = float(AvCharGetLevel(v->agentId));
        if (!hostile) {
            if (charFlags & 0x20000) sum += level;
            continue;
        }
        const float dx = v->position.x - f.x, dy = v->position.y - f.y, dz = v->position.z - f.z;
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (d >= 2400.0f) continue;
        if (charFlags & 0x800) {
            level *= 4.0f;
            s_music.boss = 1;
        }
        if (d > 1200.0f) level /= 3.0f;
        sum += level;
    }
    return sum;
}

}  // namespace IAvMusic

using namespace IAvMusic;

void AvMusicStart() {
    AvModuleNote("AvMusicStart");
    s_music = State{};
    s_ids.Truncate(0);
    s_ids.Reserve(64);
    AvSound().addTrigger(AvMusicOnTrigger, kAvMusicTrigger, 0);
}

void AvMusicStop() {
    AvModuleNote("AvMusicStop");
    AvSound().removeTrigger(kAvMusicTrigger);
    s_ids.SetCapacity(0);
    s_music = State{};
}

void AvMusicUpdate(float dt) {
    AvModuleNote("AvMusicUpdate");
    const AvSoundCalls& snd = AvSound();
    s_music.accumulator += dt;
    if (AvGetViewMode() == 0) {
        s_music.ratio = 0.0f;
    } else if (s_music.accumulator >= 1.0f) {
        s_music.accumulator = 0.0f;
        s_music.boss = 0;
        // The floor of 1 keeps the division defined when no party member is found.
        const float allied = std::max(1.0f, Strength(kAvMusicAlliedFilter, false));
        s_music.ratio = Strength(kAvMusicHostileFilter, true) / allied;
    }
    s_music.timer += dt;
    // Battle starts at a ratio of 0.5 but ends at 0.1, so a value wavering in between does not
    // flip the state.
    if (!s_music.battle) {
        if (AvCharCounterNonZero() && s_music.timer < 30.0f && s_music.ratio >= 0.5f) s_music.battle = 1;
    } else if ((!AvCharCounterNonZero() && s_music.timer >= 30.0f) ||
               (s_music.ratio <= 0.1f && s_music.timer >= 5.0f)) {
        s_music.battle = 0;
    }
    const u32 state = snd.getParam(kAvMusicState);
    if (s_music.battle && state == 0) {
        snd.setParam(kAvMusicBoss, 0);
        snd.setParam(kAvMusicStrong, 0);
        snd.setMusicParams(2, 0);
    } else if (!s_music.battle && state == 2) {
        snd.setParam(kAvMusicBoss, s_music.boss);
        snd.setParam(kAvMusicStrong, s_music.ratio >= 1.5f ? 1 : 0);
        snd.setMusicParams(0, 0);
    }
    snd.setParam(kAvMusicBattle, s_music.battle);
    if (state == 1 || state == 3) {
        // Cues all last 12 seconds and are appended, so the front one of a type expires first and
        // the loop can stop at the first live cue.
        s_music.cueClock += dt;
        for (u32 t = 0; t < kTypes; ++t)
            while (s_music.counts[t] && s_music.cues[t][0].expiry <= s_music.cueClock) Release(t, 0);
    } else {
        // One cue of type 2 or above clears every type here; cues of types 0 and 1 alone stay,
        // with their clock stopped.
        for (u32 t = 2; t < kTypes; ++t)
            if (s_music.counts[t]) {
                ReleaseAll();
                break;
            }
    }
}

void AvMusicCombatEvent() {
    s_music.timer = 0.0f;
}

// Ends battle at a ratio up to 0.2, where AvMusicUpdate needs 0.1 or a long quiet spell.
void AvMusicOnTrigger(u32) {
    if (!s_music.battle || AvSound().getParam(kAvMusicState) != 2 || s_music.ratio > 0.2f) return;
    s_music.battle = 0;
    AvSound().setMusicParams(0, 0);
}

void AvMusicCue(const AgentView* view, const Vec3& position, u32 key) {
    const u32 state = AvSound().getParam(kAvMusicState);
    if (!view || (state != 1 && state != 3)) return;
    const s32 type = CueType(key);
    if (type < 0 || AvDistanceToCameraEye(position) > 1800.0f) return;
    if (s_music.counts[type] == kPerType) Release(u32(type), 0);
    // Keeps an agent to one cue across all types, which lets AvMusicRemoveCue return at its first
    // match.
    AvMusicRemoveCue(view->agentId);
    s_music.cues[type][s_music.counts[type]++] = {view->agentId, s_music.cueClock + 12.0};
}

void AvMusicRemoveCue(u32 agentId) {
    for (u32 t = 0; t < kTypes; ++t)
        for (u32 k = 0; k < s_music.counts[t]; ++k)
            if (s_music.cues[t][k].agent == agentId) {
                Release(t, k);
                return;
            }
}

u32 AvMusicInBattle() {
    return s_music.battle;
}

float AvMusicGetRatio() {
    return s_music.ratio;
}

u32 AvMusicGetCues(u32 type, u32 out[4]) {
    if (type >= kTypes) return 0;
    for (u32 k = 0; k < s_music.counts[type]; ++k) out[k] = s_music.cues[type][k].agent;
    return s_music.counts[type];
}
