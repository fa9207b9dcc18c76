#pragma once
// The real agent views behind the game-channel harnesses: installed as the
// character client's views, started on a flat map (ground at height 0, a
// 6000-unit square, every cell visible), and driven between blocks by frames
// of update and render, picks and target cycling chosen from the cutter.

#include "NetFuzzKit.h"
#include "avatars/AvApi.h"
#include "avatars/AvChar.h"
#include "avatars/CpsApi.h"
#include "avatars/AvReact.h"
#include "client/CiCliApi.h"

#include <cmath>

namespace avfuzz {

inline u32 Altitude(const MapPos*, float, float* altitude, Vec3* normal) {
    *altitude = 0;
    *normal = {0, 0, -1};
    return 1;
}

inline void TerrainHit(const Vec3& o, const Vec3& d, float* length) {
    if (d.z > 0 && o.z < 0 && -o.z / d.z < *length) *length = -o.z / d.z;
}

inline u32 Rect(float out[4]) {
    out[0] = out[1] = -3000;
    out[2] = out[3] = 3000;
    return 1;
}

inline const u32* Mask(u32, u32) {
    static u32 all[272 * 9];
    static bool filled = [] {
        for (u32& w : all) w = 0xFFFFFFFFu;
        return true;
    }();
    (void)filled;
    return all;
}

inline void Unproject(Vec3* out, u32 depth, float x, float y) {
    *out = depth ? Vec3{x * 3000, y * 3000, 0} : Vec3{0, 0, -600};
}

// Every table of the views as the start-up fills it, the composites'
// character calls and the flat map; the views start when told.
inline void Install() {
    static const AvMapCalls calls = {Altitude, TerrainHit, Rect, Mask, Unproject, nullptr, nullptr, nullptr};
    AvSetMapHooksForTest(&calls);
    AvJoinClient();
    // Creatures are built from the character client's records; their model
    // files are looked for in an archive of the harness's own.
    CpsSetCharacterServices(AvCharCharacterCalls());
    static const bool archive = [] {
        netfuzz::UseTempArchive();
        return true;
    }();
    (void)archive;
}

// The views' members of the cinematics' services over silent others (no
// sound engine, map or post-processing behind a harness).
inline const CiCliServices* QuietCinematics() {
    static const CiCliServices s = [] {
        const CiCliServices* av = AvGetCinematicServices();
        CiCliServices c{};
        c.AvCinematicBegin = av->AvCinematicBegin;
        c.AvCinematicEnd = av->AvCinematicEnd;
        c.AvGetHeight = av->AvGetHeight;
        c.AvPlayCinematicAnimation = av->AvPlayCinematicAnimation;
        c.AvEndCinematicAnimation = av->AvEndCinematicAnimation;
        c.AvFadeOpacity = av->AvFadeOpacity;
        c.AvHideHeldItems = av->AvHideHeldItems;
        c.AvStartModelSequence = av->AvStartModelSequence;
        c.AvStopModelSequence = av->AvStopModelSequence;
        c.AvSeekModelSequence = av->AvSeekModelSequence;
        return c;
    }();
    return &s;
}

// One frame of the views, its parts chosen by the cutter.
inline void Frame(u32 cutter) {
    if (!AvIsRunning()) return;
    const float seconds = float((cutter >> 3) % 7) * 0.02f;
    const Vec3 eye = {float(s32(cutter >> 5) % 4000 - 2000), float(s32(cutter >> 9) % 4000 - 2000), -700};
    AvSetCamera(eye, {eye.x + 1, eye.y + 1, 0});
    AvFrameUpdate(seconds);
    TArray<HModel> list;
    u32 first = 0, count = 0;
    AvRender(&list, &first, seconds, &count);
    for (u32 k = 0; k < list.Count(); ++k) HandleClose(list[k]);
    const u32 filter = (cutter & 0x40) ? 0xFFFFFFFFu : kAvKindChar;
    switch ((cutter >> 13) % 6) {
        case 0: AvPickAgent(filter, float((cutter >> 16) % 100) / 50 - 1, float((cutter >> 20) % 100) / 50 - 1); break;
        case 1: AvTargetNext(filter); break;
        case 2: AvTargetPrevious(filter); break;
        case 3: AvTargetNearest(filter); break;
        case 4: {
            const float rect[4] = {eye.x - 1000, eye.y - 1000, eye.x + 1000, eye.y + 1000};
            TArray<u32> ids;
            AvCollectViewsInRect(rect, filter, &ids);
            break;
        }
        default: (cutter & 0x80) ? (void)AvHideAll() : (void)AvShowAll(); break;
    }
}

}  // namespace avfuzz
