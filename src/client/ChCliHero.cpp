/*
 * Keeps the player's heroes in two sorted lists: the pool of hero records, ordered by hero id, and
 * the entries of active heroes, ordered by agent id. The two refer to each other, a record through
 * its agent (0 while inactive) and an entry through its hero, so activation and removal must
 * update both sides. A hero has to be added by HeroDataAdd before HeroActivate can bind it to an
 * agent. Most changes are then broadcast as UI messages that carry a pointer to the changed data.
 */
#include "client/ChCliHero.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/CharMsg.h"
#include "client/ChCliContext.h"
#include "client/ChCliSkillState.h"
#include "client/ChCliStoreState.h"
#include "client/ChCliValues.h"
#include "client/ChCliApi.h"
#include "const/ConstCostume.h"
#include "client/CliNotify.h"
#include "client/MsCliApi.h"
#include "const/ConstHero.h"

#include <cstring>

using namespace IChCliStores;

namespace {

u32 HeroKey(const ChCliHeroRecord& r) {
    return r.hero;
}
u32 AgentKey(const ChCliHeroEntry& e) {
    return e.agent;
}

// The search relies on the order by hero id, which HeroDataAdd keeps by inserting at LowerSorted's
// place; a plain push_back would break it. FindEntry depends on HeroActivate in the same way.
ChCliHeroRecord* FindHero(u32 hero) {
    return IChCliSkill::FindSorted(St().heroes, hero, HeroKey);
}
ChCliHeroEntry* FindEntry(u32 agent) {
    return IChCliSkill::FindSorted(St().entries, agent, AgentKey);
}

// The pointer travels as an integer. Where it points into a store, it holds only until that vector
// next grows, shrinks or is cleared.
void Broadcast(u32 code, const void* record) {
    CliBroadcast(code, uintptr_t(record), 0);
}

// Unbinds the entry's hero and removes the entry; tells the copy.
void Unbind(ChCliHeroEntry* e) {
    std::vector<ChCliHeroEntry>& entries = St().entries;
    // The copy is needed because erase moves the later entries down over `e`. It supplies the hero
    // id and is what the listeners get, by which time the entry is gone from the store.
    const ChCliHeroEntry copy = *e;
    if (ChCliHeroRecord* r = FindHero(copy.hero)) r->agent = 0;
    entries.erase(entries.begin() + (e - entries.data()));
    Broadcast(UI_MSG_HERO_DEACTIVATED, &copy);
}

constexpr u32 kFirstArmourSlot = 2;

// The roster's word to the server, outside a game instance only.
void TellRoster(u32 hero, u32 value) {
    // Only the messages to the server are held back here; whatever the caller changed locally
    // stays changed.
    if (MsCliGetInstanceType() == kMsCliInstanceTeams) return;
    CharMsgSend37(hero);
    CharMsgSend92(hero, value);
}

}  // namespace

void HeroActivate(u32 hero, u32 agent, u32 inventory, u32 aiMode) {
    if (FindEntry(agent)) {
        LogPrintA(2, "HeroActivate (hero %d, agent %d, inventoryId %d, aiMode %d): Hero already activated", int(hero),
                  int(agent), int(inventory), int(aiMode));
        return;
    }
    ChCliHeroRecord* r = FindHero(hero);
    if (!r) {
        LogPrintA(2, "HeroActivate (hero %d, agent %d): Hero not in hero pool", int(hero), int(agent));
        return;
    }
    // One entry per hero: a second agent for an active hero would leave the
    // first entry pointing at a record that no longer names it.
    if (r->agent) {
        LogPrintA(2, "HeroActivate (hero %d, agent %d): Hero already active with agent %d", int(hero), int(agent),
                  int(r->agent));
        return;
    }
    r->agent = agent;
    std::vector<ChCliHeroEntry>& entries = St().entries;
    const ChCliHeroEntry e{hero, agent, inventory, aiMode, IChCli::NoPosition(), 0};
    // The broadcast uses the iterator that insert returns: the insertion may move the whole
    // vector, and listeners should get the stored entry, not the local `e`.
    auto at = entries.insert(entries.begin() + IChCliSkill::LowerSorted(entries, agent, AgentKey), e);
    Broadcast(UI_MSG_HERO_ACTIVATED, &*at);
}

void HeroDataAdd(const ChCliHeroData* d) {
    if (FindHero(d->hero)) {
        LogPrintA(2, "HeroDataAdd (hero %d, level %d): Hero already added", int(d->hero), int(d->level));
        return;
    }
    // Starting from zeroes leaves the agent at 0, so a new hero is inactive, and fills the rest of
    // a short name with zeroes.
    ChCliHeroRecord r{};
    r.hero = d->hero;
    r.level = d->level;
    std::memcpy(r.values, d->values, sizeof r.values);
    r.value = d->value;
    r.flags = d->disabled ? kHeroFlagDisabled : 0;
    r.appearanceFlag = d->appearanceFlag;
    std::memcpy(r.appearance, d->appearance, sizeof r.appearance);
    std::memcpy(r.colours, d->colours, sizeof r.colours);
    if (d->appearanceFlag && d->name)
        for (u32 i = 0; i < kHeroNameUnits && d->name[i]; ++i) r.name[i] = d->name[i];
    std::vector<ChCliHeroRecord>& heroes = St().heroes;
    auto at = heroes.insert(heroes.begin() + IChCliSkill::LowerSorted(heroes, d->hero, HeroKey), r);
    Broadcast(UI_MSG_HERO_ADDED, &*at);
}

void HeroDeactivate(u32 agent) {
    if (ChCliHeroEntry* e = FindEntry(agent)) Unbind(e);
    else LogPrintA(2, "HeroDeactivate (agent %d): Hero not activated", int(agent));
}

void HeroDisable(u32 hero) {
    ChCliHeroRecord* r = FindHero(hero);
    if (!r) {
        LogPrintA(2, "HeroDisable (hero %d): Hero not in hero pool", int(hero));
        return;
    }
    r->flags |= kHeroFlagDisabled;
    Broadcast(UI_MSG_HERO_DISABLED, r);
}

void HeroEnable(u32 hero) {
    ChCliHeroRecord* r = FindHero(hero);
    if (!r) {
        LogPrintA(2, "HeroEnable (hero %d): Hero not in hero pool", int(hero));
        return;
    }
    r->flags &= ~kHeroFlagDisabled;
    Broadcast(UI_MSG_HERO_ENABLED, r);
}

void HeroSetValue(u32 hero, u32 value) {
    if (ChCliHeroRecord* r = FindHero(hero)) {
        r->value = value;
        Broadcast(UI_MSG_HERO_VALUE, r);
    }
}

void HeroSetAiMode(u32 agent, u32 aiMode) {
    if (ChCliHeroEntry* e = FindEntry(agent)) {
        e->aiMode = aiMode;
        Broadcast(UI_MSG_HERO_AI_MODE, e);
    }
}

void HeroSetTarget(u32 agent, u32 target) {
    if (ChCliHeroEntry* e = FindEntry(agent)) {
        e->target = target;
        Broadcast(UI_MSG_HERO_TARGET, e);
    }
}

void HeroCommandMoveToPoint(u32 agent, const MapPos* point) {
    ChCliHeroEntry* e = FindEntry(agent);
    if (!e) {
        LogPrintA(2, "CommandMoveToPoint (agent %d, point %f, %f): Hero not activated", int(agent), double(point->x),
                  double(point->y));
        return;
    }
    // The point is stored before the broadcast, so a listener that looks up the entry already
    // finds the new one. The payload itself lives on the stack and ends with this call.
    e->point = *point;
    const ChCliHeroPoint payload{agent, *point};
    Broadcast(UI_MSG_HERO_MOVE_POINT, &payload);
}

// The level belongs to the hero's record but comes by agent, so the entry leads to it. An agent
// without an entry changes nothing, and no UI message is sent.
void HeroSetLevel(u32 agent, u32 level) {
    if (const ChCliHeroEntry* e = FindEntry(agent))
        if (ChCliHeroRecord* r = FindHero(e->hero)) r->level = level;
}

// Does the work of HeroDeactivate, but an agent without an entry passes without a log line.
void HeroAgentGone(u32 agent) {
    if (ChCliHeroEntry* e = FindEntry(agent)) Unbind(e);
}

// Both lists go together, since either alone would name heroes or agents missing from the other.
// Listeners aren't told.
void HeroReset() {
    Stores& s = St();
    s.heroes.clear();
    s.entries.clear();
}

void HeroSetAppearance(u32 hero, const ChCliHeroOutfit* outfit) {
    ChCliHeroRecord* r = FindHero(hero);
    if (!r) return;
    // Without an outfit the flag, parts and colours are cleared, while the name is kept.
    if (!outfit) {
        r->appearanceFlag = 0;
        std::memset(r->appearance, 0, sizeof r->appearance);
        std::memset(r->colours, 0, sizeof r->colours);
        return;
    }
    r->appearanceFlag = outfit->inventory;
    for (u32 i = 0; i < 5; ++i) {
        const u32 slot = kFirstArmourSlot + i;
        // The model takes the low 16 bits and the dye the bits above: model 0x123 with dye 2 gives
        // 0x20123. An empty slot gives 0 even if it has a dye. The five parts come from outfit
        // slots 2 to 6.
        r->appearance[i] = outfit->model[slot] ? (outfit->model[slot] | outfit->dye[slot] << 16) : 0;
        r->colours[i] = outfit->colour[slot];
    }
    // A shown costume puts its parts for the hero's profession in place of
    // the armour; nothing here tells a hero's profession, so the armour stays.
    const bool costume = ChCliGetVisibilityFlag(4) && outfit->model[7] && ConstCostumeFind(outfit->model[7], 0);
    const bool headgear = ChCliGetVisibilityFlag(6) && outfit->model[8] && ConstCostumeFindPart(outfit->model[8], 0);
    if (costume || headgear) LogPrintA(2, "HeroSetAppearance (hero %u): the hero's profession is not known, costume not shown", hero);
    const ChCliOwnCharacter* own = ChCliGetOwnCharacterInfo();
    // The name shown is that of the player's own character. Clearing it first removes the tail of
    // a longer old name, and leaves it empty when there is no own character or no name.
    std::memset(r->name, 0, sizeof r->name);
    for (u32 i = 0; own && own->name && own->name[i] && i < kHeroNameUnits; ++i) r->name[i] = own->name[i];
}

void HeroRelease(u32 hero) {
    KV_ASSERTM(hero >= 1 && hero <= 38, "ChCliHero: hero id");
    HeroDisable(hero);
    HeroSetAppearance(hero, nullptr);
    TellRoster(hero, 0);
}

void HeroDress(u32 hero, u32 choice) {
    KV_ASSERTM(hero >= 1 && hero <= 38, "ChCliHero: hero id");
    // The outfit comes from the default composite, which keeps no inventory
    // by slot yet: the server dresses the hero and tells the appearance.
    LogPrintA(2, "HeroDress (hero %u): the default composite's outfit is not available", hero);
    // Choice 0 goes out as 1, because HeroRelease sends 0 for a hero let go.
    TellRoster(hero, choice + 1);
}

const ChCliHeroRecord* ChCliGetHero(u32 hero) {
    return FindHero(hero);
}

const ChCliHeroEntry* ChCliGetHeroEntry(u32 agent) {
    return FindEntry(agent);
}

u32 ChCliIsHeroDisabled(u32 hero) {
    const ChCliHeroRecord* r = FindHero(hero);
    // Gives the flag's bit, so callers should test for non-zero. A hero missing from the pool
    // gives 0, the same as an enabled one.
    return r ? (r->flags & kHeroFlagDisabled) : 0;
}

u32 ChCliGetHeroEntryCount() {
    return u32(St().entries.size());
}

// The caller starts with *cursor at 0 and calls until null; the cursor then stays at the end.
const ChCliHeroRecord* ChCliNextHero(u32* cursor) {
    const std::vector<ChCliHeroRecord>& heroes = St().heroes;
    return *cursor < heroes.size() ? &heroes[(*cursor)++] : nullptr;
}

// The cursor is an index, so removing entries during a walk skips some. With agents 5, 9 and 12
// and the cursor at 1, removing 5 moves 9 to index 0, and the next call returns 12.
const ChCliHeroEntry* ChCliNextHeroEntry(u32* cursor) {
    const std::vector<ChCliHeroEntry>& entries = St().entries;
    return *cursor < entries.size() ? &entries[(*cursor)++] : nullptr;
}

// On 0 `textId` is left untouched. The bound check keeps a hero id from the server's data from
// reaching past the constant hero table.
u32 ChCliHeroGetNameText(u32 agentId, u32* textId) {
    const ChCliHeroEntry* e = FindEntry(agentId);
    if (!e || e->hero >= kConstHeroCount) return 0;
    *textId = ConstHeroGet(e->hero)->name;
    return 1;
}
