#include "avatars/CpsPlayer.h"

#include "avatars/CpsData.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/CharData.h"
#include "const/ConstColor.h"

#include <initializer_list>

namespace {

constexpr u32 kRaces = 3;
constexpr float kProfessionScale[kCpsProfessionCount] = {1.0f, 1.05f, 1.0f,  0.95f, 1.03f, 1.05f,
                                                         1.05f, 1.0f,  1.03f, 1.0f,  1.0f};

u32 Fail(u32 log, const char* why, u32 race, u32 sex, u32 profession) {
    if (log) LogPrintA(1, "Composite: %s [race %u, sex %u, profession %u]", why, race, sex, profession);
    return 0;
}

// The first composite of a list, or 0.
u32 First(u32 type, u32 race, u32 profession) {
    u32 n = 0;
    const u16* ids = CpsDataGetCompositeList(type, race, profession, &n);
    return n ? ids[0] : 0;
}

u32 Geometry(u32 id, u32 sex) {
    const CpsRecord* r = id ? CpsDataGetComposite(id) : nullptr;
    return r ? r->words[sex == 1 ? kCpsWordGeometry1 : kCpsWordGeometry0] : 0;
}

}  // namespace

u32 CpsGetSkeletonGeometry(u32 creationFlags, u32 race, u32 sex, u32 profession) {
    return Geometry(First(creationFlags & kCpsPlayerAltSkeleton ? 2 : 1, race, profession), sex);
}

u32 CpsCheckCompositeAssets(u32 creationFlags, u32 race, u32 sex, u32 profession, u32 log) {
    KV_ASSERTM(race < kRaces && sex <= 1 && profession < kCpsProfessionCount, "CpsPlayer");
    if (!CpsGetSkeletonGeometry(creationFlags, race, sex, profession))
        return Fail(log, "Missing skeleton", race, sex, profession);
    if (!First(sex ? 10 : 11, race, profession)) return Fail(log, "Missing face", race, sex, profession);
    if (!First(sex ? 12 : 13, race, profession)) return Fail(log, "Missing hair", race, sex, profession);
    u32 count = 0;
    ConstColorSkinGet(race, sex, profession, &count);
    if (!count) return Fail(log, "Missing skin color", race, sex, profession);
    ConstColorHairGet(race, sex, profession, &count);
    if (!count) return Fail(log, "Missing hair color", race, sex, profession);
    for (u32 type : {3u, 4u, 5u, 6u}) {
        const u32 id = First(type, race, profession);
        if (!id) return Fail(log, "Missing base composite", race, sex, profession);
        if (!Geometry(id, sex)) return Fail(log, "Missing base geometry", race, sex, profession);
    }
    return 1;
}

u32 CpsFindCompositeAssets(u32 appearance, u32 creationFlags, u32* race, u32* sex, u32* profession) {
    KV_ASSERTM(race && sex && profession, "CpsPlayer");
    const u32 r0 = CharDataUnpackField(kCharFieldChapter, appearance);
    const u32 s0 = CharDataUnpackField(kCharFieldForm, appearance);
    const u32 p0 = CharDataUnpackField(kCharFieldProfession, appearance);
    // Values from the server outside the tables fail their first check and
    // start the search from within range.
    const bool inRange = r0 < kRaces && s0 <= 1 && p0 < kCpsProfessionCount;
    if (!inRange) Fail(1, "Out of range", r0, s0, p0);
    u32 r = r0 % kRaces, s = s0 % 2, p = p0 % kCpsProfessionCount;
    const u32 rs = r, ss = s, ps = p;
    bool first = true;
    for (;;) {
        if ((!first || inRange) && CpsCheckCompositeAssets(creationFlags, r, s, p, first)) break;
        first = false;
        r = (r + 1) % kRaces;
        if (r != rs) continue;
        s = 1 - s;
        if (s != ss) continue;
        p = (p + 1) % kCpsProfessionCount;
        if (p == ps) return 0;
    }
    if (!first) LogPrintA(1, "Composite: %s [race %u, sex %u, profession %u]", "Substituting", r, s, p);
    *race = r;
    *sex = s;
    *profession = p;
    return 1;
}

float CpsProfessionScale(u32 appearance, u32 sex, u32 profession) {
    KV_ASSERTM(profession < kCpsProfessionCount, "CpsPlayer");
    float f = kProfessionScale[profession];
    float low = f - 0.08f, high = f + 0.08f;
    if (sex == 1) {
        low -= 0.06f;
        high -= 0.06f;
    }
    const u32 field = CharDataUnpackField(kCharFieldBodyScale, appearance) & 0xF;
    const s32 h = s32(field << 28) >> 28;
    return low + float(h + 8) * (high - low) / 15.0f;
}
