#include "avatars/AvReact.h"

#include "avatars/AvApi.h"
#include "avatars/AvApiEvent.h"
#include "avatars/AvGadget.h"
#include "avatars/AvItem.h"
#include "avatars/AvMannequin.h"
#include "base/rtl/Log.h"
#include "client/ChCliEvent.h"
#include "client/ChCliSkill.h"
#include "client/ChCliViews.h"
#include "client/CiCliApi.h"
#include "client/GdCliApi.h"
#include "client/ItCliApi.h"
#include "engine/map/MapPath.h"
#include "models/MdlPreload.h"
#include "platform/storage/File.h"

#include <cmath>
#include <cstring>
#include <set>
#include <string>

namespace IAvReact {

float F(u32 bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

MapPos Pos(const u32* w) {
    return {F(w[0]), F(w[1]), w[2], w[3]};
}

using Run = void (*)(u32 agent, const u32* w);

struct Row {
    const char* name;
    u32 count;   // the words the reaction carries
    u32 floats;  // bit i: word i is a float
    Run run;     // null: no entry of the views fits the reaction
};

// One row per name the client passes. The words keep the client's order; a
// row that needs another order or a fixed value says so.
const Row kRows[] = {
    // Appearance or a slot changed (kinds 0, 14, 15), and message 192.
    {"AvAgentEvent0", 0, 0, [](u32 a, const u32*) { AvCharRebuildBody(a); }},
    {"AvReloadAgent", 0, 0, [](u32 a, const u32*) { AvCharRebuildBody(a); }},
    // The plain strike: begin, end, stop, and the strike at a target.
    {"AvAgentEvent1", 0, 0, [](u32 a, const u32*) { AvCharAction0(a); }},
    {"AvAgentEvent2", 0, 0, [](u32 a, const u32*) { AvCharAction1(a); }},
    {"AvAgentEvent3", 0, 0, [](u32 a, const u32*) { AvCharAction2(a); }},
    {"AvAgentEvent4", 2, 0, [](u32 a, const u32* w) { AvCharAction3(a, w[0], w[1]); }},
    // Aura on or off.
    {"AvAgentEvent6", 2, 0, [](u32 a, const u32* w) { AvCharEvent0(a, w[0], w[1]); }},
    // Picking up an item agent: the item waits for the pickup animation.
    {"AvAgentEvent11", 1, 0,
     [](u32 a, const u32* w) {
         AvItemTakenBy(w[0], a);
         AvCharAction13(a, w[0]);
     }},
    // An effect from another agent (kind 21: from the agent itself).
    {"AvAgentEvent20", 2, 0, [](u32 a, const u32* w) { AvCharEvent9(a, w[0], w[1]); }},
    // Emotes: the sequence with pending values 4, 5 or 3 picks one of the
    // effect families; else the sequence with its variant (pending 2) and
    // flags (pending 1, bit 0x10 held).
    {"AvAgentEvent22a", 2, 0, [](u32 a, const u32* w) { AvCharAction6(a, w[0], w[1]); }},
    {"AvAgentEvent22b", 2, 0, [](u32 a, const u32* w) { AvCharAction7(a, w[0], w[1]); }},
    {"AvAgentEvent22c", 2, 0, [](u32 a, const u32* w) { AvCharAction8(a, w[0], w[1]); }},
    {"AvAgentEvent22d", 3, 0, [](u32 a, const u32* w) { AvCharAction5(a, w[0], w[2], w[1]); }},
    // Meter rate and shown value (meter, float).
    {"AvAgentEvent32a", 2, 0x2, [](u32 a, const u32* w) { AvCharSetMeterRate(a, w[0], F(w[1])); }},
    {"AvAgentEvent32b", 2, 0x2, [](u32 a, const u32* w) { AvCharSetMeterShown(a, w[0], F(w[1])); }},
    // The cast time of the next skill.
    {"AvAgentEvent35", 1, 0x1, [](u32 a, const u32* w) { AvCharAction24(a, F(w[0])); }},
    // A meter's maximum: kind 41 the second meter's, kind 42 health's (the
    // client's pools take the same values as maximums).
    {"AvAgentEvent41", 2, 0, [](u32 a, const u32* w) { AvCharSetMeterMax(a, w[0], w[1]); }},
    // Skill strikes: begin, end, interrupted, the strike itself.
    {"AvAgentEvent45", 0, 0, [](u32 a, const u32*) { AvCharAction17(a); }},
    {"AvAgentEvent46", 0, 0, [](u32 a, const u32*) { AvCharAction18(a); }},
    {"AvAgentEvent47", 0, 0, [](u32 a, const u32*) { AvCharAction19(a); }},
    {"AvAgentEvent49", 0, 0, [](u32 a, const u32*) { AvCharMarkProjectileNext(a); }},
    {"AvAgentEvent50", 2, 0, [](u32 a, const u32* w) { AvCharAction21(a, w[0], w[1]); }},
    // Skill activations: the cast's impact, its interruption, the activation.
    {"AvAgentEvent58", 0, 0, [](u32 a, const u32*) { AvCharAction22(a); }},
    {"AvAgentEvent59", 0, 0, [](u32 a, const u32*) { AvCharAction23(a); }},
    {"AvAgentEvent60", 2, 0, [](u32 a, const u32* w) { AvCharAction25(a, w[0], w[1]); }},
    // Damage (source, delta, pending hit value as the skill, 0 / 1 / 2 as
    // the flags) and meter changes with their effect.
    {"AvAgentValue16", 4, 0x2, [](u32 a, const u32* w) { AvCharDamage(a, w[0], F(w[1]), w[2], w[3]); }},
    {"AvAgentValue52", 5, 0x4, [](u32 a, const u32* w) { AvCharEvent11(a, w[0], w[1], F(w[2]), w[3], w[4]); }},
    // Message 55: the attack time and speed.
    {"AvAgentValues55", 2, 0x3, [](u32 a, const u32* w) { AvCharSetAttackTiming(a, F(w[0]), F(w[1])); }},
    // Kind 62: a delta of the second meter, by the add rule (the pools'
    // floor rule of the same kind).
    {"AvAgentValue62", 2, 0x2, [](u32 a, const u32* w) { AvCharAddHealth(a, w[0], F(w[1])); }},
    // Message 159: the second meter's level and its rate (value A, rate A).
    {"AvPoolsSetLevel", 2, 0x3, [](u32 a, const u32* w) { AvCharEvent12(a, 0, F(w[0]), F(w[1])); }},
    // Message 163: an effect on the ground.
    {"AvAgentAt163", 6, 0x3,
     [](u32 a, const u32* w) {
         const MapPos p = {F(w[0]), F(w[1]), w[2], 0};
         AvCharEvent10(&p, a, w[3], w[4], w[5]);
     }},
    // The state word: set, or changed (messages 242 and 243).
    {"AvAgentFlags", 1, 0, [](u32 a, const u32* w) { AvCharSetState(a, w[0]); }},
    {"AvAgentFlags2", 1, 0, [](u32 a, const u32* w) { AvCharChangeState(a, w[0]); }},
    // Messages 166 and 169.
    {"AvAgentPlaceLiving", 7, 0x23,
     [](u32 a, const u32* w) {
         const MapPos p = Pos(w);
         AvCharAction11(a, &p, w[4], F(w[5]), w[6]);
     }},
    {"AvAgentPlaceGadget", 7, 0x3,
     [](u32 a, const u32* w) {
         const MapPos p = Pos(w);
         AvGadgetEvent(a, &p, w[4], w[5], w[6]);
     }},
    {"AvAgentPairLiving", 2, 0, [](u32 a, const u32* w) { AvCharAction12(a, w[0], w[1]); }},
    {"AvAgentPairGadget", 2, 0, [](u32 a, const u32* w) { AvGadgetEvent2(a, w[0], w[1]); }},
    // The equipment view slots.
    {"AvSetSlotItem", 2, 0, [](u32 a, const u32* w) { AvCharAction9(a, w[0], w[1]); }},
    {"AvClearSlot", 1, 0, [](u32 a, const u32* w) { AvCharAction27(a, w[0]); }},
    // Message 171: a sound by file id.
    {"AvPlayCharSound", 2, 0,
     [](u32 a, const u32* w) {
         char16_t name[16];
         FileIdToName(w[0], name);
         AvPlayCharSound(a, name, w[1]);
     }},
    // The observer's hover and followed agent.
    {"AvSetHover", 0, 0, [](u32 a, const u32*) { AvSetHover(a); }},
    {"AvObserverFocusAgent", 0, 0, [](u32 a, const u32*) { AvObserve(a); }},
    // Point-balance gains: (amount) and (variant, amount); the variant is the colour code.
    {"AvShowGain", 1, 0, [](u32 a, const u32* w) { AvCharEvent4(a, w[0]); }},
    {"AvShowGainKind", 2, 0, [](u32 a, const u32* w) { AvCharEvent5(a, w[0], w[1]); }},
    // Messages 136 to 138: mannequins by slot (slot, appearance, item count,
    // five composite ids, five dyes, five dye variants; slot; slot, position
    // and facing).
    {"AvServerView136", 18, 0, [](u32, const u32* w) { AvMannequinSet(w[0], w[1], w[2], w + 3, w + 8, w + 13); }},
    {"AvServerView137", 1, 0, [](u32, const u32* w) { AvMannequinRemove(w[0]); }},
    {"AvServerView138", 6, 0x3E,
     [](u32, const u32* w) {
         const float facing[2] = {F(w[4]), F(w[5])};
         AvMannequinPlace(w[0], {F(w[1]), F(w[2]), F(w[3])}, facing);
     }},
    // Names without an entry that fits their arguments and effect.
    {"AvAgentEvent9", 0, 0, nullptr},
    {"AvAgentEvent12", 0, 0, nullptr},
    {"AvAgentEvent13", 0, 0, nullptr},
    {"AvAgentEvent19", 0, 0, nullptr},
    {"AvAgentEvent29", 1, 0, nullptr},
    {"AvAgentEvent30", 1, 0, nullptr},
    {"AvAgentEvent31", 1, 0, nullptr},
    {"AvAgentEvent36", 1, 0, nullptr},
    {"AvAgentEvent37", 1, 0, nullptr},
    {"AvAgentEvent38", 2, 0, nullptr},
    {"AvAgentEvent39", 1, 0, nullptr},
    {"AvAgentEvent54", 2, 0, nullptr},
    {"AvAgentEvent65", 1, 0, nullptr},
    {"AvAgentEvent66", 1, 0, nullptr},
    {"AvAgentValue61", 1, 0, nullptr},
    {"AvAgentValue73", 1, 0, nullptr},
    {"AvOwnAgentEvent93", 1, 0, nullptr},
    {"AvSetCharacterId", 1, 0, nullptr},
    {"AvDropCharacterId", 0, 0, nullptr},
    {"AvObserverFocusPoint", 1, 0, nullptr},
};

const Row* FindRow(const char* name) {
    for (const Row& r : kRows)
        if (std::strcmp(r.name, name) == 0) return &r;
    return nullptr;
}

// The names without an entry told while the views run.
std::set<std::string>& Told() {
    static std::set<std::string> told;
    return told;
}

void TellOnce(const char* what, const char* name) {
    if (Told().insert(name).second) LogPrintA(3, "AvReact: %s %s", what, name);
}

}  // namespace IAvReact

using namespace IAvReact;

void AvReactShutdown() {
    Told().clear();
}

void AvReact(const char* reaction, u32 agentId, const u32* args, u32 count) {
    if (!reaction) return;
    const Row* r = FindRow(reaction);
    if (!r) {
        TellOnce("no reaction is named", reaction);
        return;
    }
    if (!r->run) {
        TellOnce("no view entry fits", reaction);
        return;
    }
    if (count != r->count) {
        LogPrintA(2, "AvReact: %s came with %u words, not %u; dropped", reaction, count, r->count);
        return;
    }
    for (u32 i = 0; i < count; ++i) {
        if ((r->floats >> i) & 1 && !std::isfinite(F(args[i]))) {
            LogPrintA(2, "AvReact: %s word %u is not a number; dropped", reaction, i);
            return;
        }
    }
    r->run(agentId, args);
}

u32 AvReactKnows(const char* reaction) {
    const Row* r = FindRow(reaction);
    return r && r->run ? 1 : 0;
}

const ChCliEventViews* AvGetEventViews() {
    static const ChCliEventViews views = {AvReact, ModelPreload};
    return &views;
}

namespace IAvReact {

const CiCliServices* Cinematics() {
    static const CiCliServices s = [] {
        CiCliServices c = CiCliGetDefaultServices();
        c.AvCinematicBegin = AvEnterCinematic;
        c.AvCinematicEnd = AvLeaveCinematic;
        c.AvGetHeight = [](u32 agent) {
            float h = 0.0f;
            AvGetHeight(agent, &h);
            return h;
        };
        c.AvPlayCinematicAnimation = [](u32 agent, u32 animation, u32 looping, u32 offset) {
            AvCharPlaySequence(agent, animation, looping, offset);
        };
        c.AvEndCinematicAnimation = AvCharEndHeldSequence;
        c.AvFadeOpacity = [](u32 agent, u32 ms, float opacity) {
            if (std::isfinite(opacity)) AvCharFadeTo(agent, ms, opacity);
        };
        c.AvHideHeldItems = AvCharRefreshHands;
        c.AvStartModelSequence = [](u32 agent, u32 sequence, u32 restart) {
            AvCharPlayModelSequence(agent, sequence, restart);
        };
        c.AvStopModelSequence = [](u32 agent, u32 sequence) { AvCharStopModelSequence(agent, sequence); };
        c.AvSeekModelSequence = [](u32 agent, u32 sequence, float fraction) {
            if (std::isfinite(fraction)) AvCharSetModelSequenceParam(agent, sequence, fraction);
        };
        return c;
    }();
    return &s;
}

}  // namespace IAvReact

const CiCliServices* AvGetCinematicServices() {
    return Cinematics();
}

void AvJoinClient() {
    static const ChCliSkillServices skills = {ModelPreload, AvQueueCallback};
    ChCliSetViews(AvGetClientViews());
    ChCliSetEventViews(AvGetEventViews());
    ItCliSetViews(AvGetItemViews());
    GdCliSetViews(AvGetGadgetViews());
    ChCliSkillSetServices(&skills);
    CiCliSetServices(Cinematics());
}

void AvLeaveClient() {
    ChCliSetViews(nullptr);
    ChCliSetEventViews(nullptr);
    ItCliSetViews(nullptr);
    GdCliSetViews(nullptr);
    ChCliSkillSetServices(nullptr);
    CiCliSetServices(nullptr);
}
