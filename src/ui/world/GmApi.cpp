/*
 * Answers outside questions about skills, maps and watching, mostly by checking an index and
 * handing the call to one helper. The watch checks build on each other: the agent check looks up
 * the owner through GmApiAgentOwner and, when there is one, leaves the answer to the player check.
 * The only state kept here is a pair of lookup pointers, which stay null until their setters
 * replace them.
 */
#include "ui/world/GmApi.h"

#include "avatars/AvChar.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/ChCliApi.h"
#include "client/ChCliQuest.h"
#include "client/MsCliApi.h"
#include "client/PyCliParty.h"
#include "const/ConstMission.h"
#include "const/ConstSkill.h"
#include "const/ConstTitle.h"
#include "engine/agent/AgApi.h"
#include "ui/game/controls/GmCtlSkList.h"
#include "ui/game/tournament/AtnContext.h"
#include "ui/game/controls/GmSkHelpers.h"
#include "ui/world/GmCam.h"

namespace {
u32 (*s_owner)(u32) = nullptr;
u32 (*s_allegiance)(u32) = nullptr;

// Bits are packed 32 to a word, lowest first, so bit 70 is bit 6 of word 2. A bit beyond the end
// of the set counts as clear.
bool Bit(const std::vector<u32>& bits, u32 n) {
    return n / 32 < bits.size() && (bits[n / 32] >> (n % 32) & 1);
}

// Word 3 of a bit set holds the three bits only when the set has 4 words.
bool Word3Has(const std::vector<u32>& bits, u32 mask) {
    return bits.size() >= 4 && (bits[3] & mask) == mask;
}
}  // namespace

void GmApiComputeStartView(const float ground[2], float yaw, Vec3* eye, Vec3* target) {
    // GmCam takes the target before the eye, the opposite of this function's order, so the two
    // pointers change places here.
    GmCamComputeStartView(ground[0], ground[1], yaw, target, eye);
}

const u16* GmApiSkillText(u32 skill, u32 form) {
    // Skill 0 and numbers past the table give null without a table read.
    const ConstSkillRow* row = skill && skill < kConstSkillCount ? ConstSkillGet(skill) : nullptr;
    if (!row) return nullptr;
    return GmSkComposeDescription(skill, 0, row->title < kConstTitleCount ? 15 : 12, form);
}

GmCtlTextureCache* GmApiSkillImageCacheAcquire() { return GmCtlSkImageCacheAddRef(); }

void GmApiSkillImageCacheTrim() { GmCtlSkImageTrimIcons(); }

void GmApiPrefValueMap(u32 index, const UiPrefPair** pairs, u32* count) {
    // The tournament list's party sort, and the skill list's numbers.
    if (index == 0) {
        AtnPrefPartySortMap(index, pairs, count);
        return;
    }
    GmCtlSkListPrefValueMap(index, pairs, count);
}

u32 GmApiMapDisplayType(u32 mapId) {
    if (mapId >= kConstMissionCount) {
        LogPrintA(2, "GmApi: map %u has no mission row", mapId);
        return 10;
    }
    const u32* row = ConstMissionGet(mapId);
    // Map 38 ignores its row: it gives 5 once bits 20, 21 and 22 of word 3 are all set within one
    // of the two sets. Bits spread over both sets do not add up.
    if (mapId == 38) {
        const u32 mask = 0x100000 | 0x200000 | 0x400000;
        return Word3Has(ChCliGetMapBitsB1(), mask) || Word3Has(ChCliGetMapBitsA1(), mask) ? 5 : 10;
    }
    // In regions 4 and 5, a row with flag 0x100 gives 10 while both map states are 0 and its
    // marker bit is clear. A marker of 1440 skips this rule.
    const u32 region = row[1];
    if ((region == 4 || region == 5) && (row[4] & 0x100) && ChCliGetMapStateA(mapId) == 0 &&
        ChCliGetMapStateB(mapId) == 0 && row[14] != 1440 && !Bit(ChCliGetMapMarkerArray(), row[14]))
        return 10;
    return row[3];
}

float GmApiReadingTime(const char16_t* text) {
    KV_ASSERTM(text != nullptr, "GmApi");
    u32 n = 0;
    while (text[n]) ++n;
    // Counts UTF-16 units: 40 units give 4.0, and an empty text still gives 1.0.
    return float(n) * 0.075f + 1.0f;
}

u32 GmApiAgentOwner(u32 agentId) {
    return s_owner ? s_owner(agentId) : AvGetCharPlayerId(agentId);
}

void GmApiSetOwnerLookupForTest(u32 (*owner)(u32)) {
    s_owner = owner;
}

u32 GmApiAgentAllegiance(u32 agentId) {
    return s_allegiance ? s_allegiance(agentId) : AvGetCharAllegiance(agentId);
}

void GmApiSetAllegianceLookupForTest(u32 (*allegiance)(u32)) {
    s_allegiance = allegiance;
}

u32 GmApiCanWatchPlayer(u32 playerId) {
    if (playerId == 0) return 0;
    if (MsCliIsObserving()) return 1;
    if (playerId == MsCliGetPlayerId()) return 1;
    const u32 own = ChCliGetOwnAgentId();
    if (own && (AgGetAgentState(own) & 0x10) && PyCliFindPartyEntryByPlayer(PyCliGetPartyId(), playerId)) return 1;
    return 0;
}

u32 GmApiCanWatchAgent(u32 agentId) {
    if (agentId == 0) return 0;
    // An owned agent is judged by its owner alone, even while observing; the party search below is
    // reached only by agents without an owner.
    const u32 owner = GmApiAgentOwner(agentId);
    if (owner || MsCliIsObserving()) return owner ? GmApiCanWatchPlayer(owner) : 1;
    const u32 own = ChCliGetOwnAgentId();
    if (!own) return 0;
    if (agentId == own) return 1;
    const u32 party = PyCliGetPartyId();
    if ((AgGetAgentState(own) & 0x10) && PyCliFindPartyEntryByAgent(party, agentId)) return 1;
    return 0;
}
