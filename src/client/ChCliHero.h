#pragma once
// The heroes of the player's hero pool, sorted by hero id, and the heroes
// bound to an agent of the map, sorted by agent. A pool record's active agent
// is non-zero exactly while an entry with its hero id exists. Game thread
// only.

#include "base/rtl/Types.h"
#include "client/CliUiMsg.h"
#include "engine/map/MapPath.h"

constexpr u32 kHeroNameUnits = 20;
constexpr u32 kHeroFlagDisabled = 0x1;

struct ChCliHeroRecord {
    u32 hero;
    u32 agent;  // while activated, else 0
    u32 level;
    u32 values[4];  // two bytes and two words, as sent
    u32 value;      // message 122 (the data message's last byte until then)
    u32 flags;
    u32 appearanceFlag;  // non-zero: the appearance words are valid
    u32 appearance[5];   // item model | dye << 16
    u32 colours[5];
    char16_t name[kHeroNameUnits + 1];  // always terminated
};

struct ChCliHeroEntry {
    u32 hero;
    u32 agent;
    u32 inventory;
    u32 aiMode;
    MapPos point;  // none: (+inf, +inf, 0, 0)
    u32 target;
};

struct ChCliHeroPoint {
    u32 agent;
    MapPos point;
};

// What a hero data message carries.
struct ChCliHeroData {
    u32 hero;
    u32 level;
    u32 values[4];
    u32 value;
    u32 disabled;
    u32 appearanceFlag;
    u32 appearance[5];
    u32 colours[5];
    const char16_t* name;  // copied only with a non-zero appearance flag
};

// Server operations; the caller has checked the hero id against the hero
// table.
void HeroActivate(u32 hero, u32 agent, u32 inventory, u32 aiMode);
void HeroDataAdd(const ChCliHeroData* data);
void HeroDeactivate(u32 agent);
void HeroDisable(u32 hero);
void HeroEnable(u32 hero);
void HeroSetValue(u32 hero, u32 value);
void HeroSetAiMode(u32 agent, u32 aiMode);
void HeroSetTarget(u32 agent, u32 target);
void HeroCommandMoveToPoint(u32 agent, const MapPos* point);
// The agent value update that carries a hero's level.
void HeroSetLevel(u32 agent, u32 level);
// An agent left the map.
void HeroAgentGone(u32 agent);
void HeroReset();
// The equipment a hero is dressed from: per equipment slot 0..8 the item's
// model (0: empty), dye and colour, and the inventory it came from.
constexpr u32 kHeroOutfitSlots = 9;
struct ChCliHeroOutfit {
    u32 inventory;  // non-zero; becomes the appearance flag
    u32 model[kHeroOutfitSlots];
    u32 dye[kHeroOutfitSlots];
    u32 colour[kHeroOutfitSlots];
};
// Null clears the appearance. Slots 2 to 6 give the five words and colours and
// the own character's name becomes the hero's. An unknown hero is ignored.
void HeroSetAppearance(u32 hero, const ChCliHeroOutfit* outfit);
// The mercenary roster lets a hero go (hero 1..38): it is disabled and loses
// its appearance, and outside a game instance the server is told.
void HeroRelease(u32 hero);
// The roster dresses a hero (1..38) in outfit choice: the server is told as
// on release, with choice + 1.
void HeroDress(u32 hero, u32 choice);

// Getters: null or 0 when unknown.
const ChCliHeroRecord* ChCliGetHero(u32 hero);
const ChCliHeroEntry* ChCliGetHeroEntry(u32 agent);
u32 ChCliIsHeroDisabled(u32 hero);
u32 ChCliGetHeroEntryCount();
// From cursor 0 in hero order / agent order; null past the last.
const ChCliHeroRecord* ChCliNextHero(u32* cursor);
const ChCliHeroEntry* ChCliNextHeroEntry(u32* cursor);
// -> 1 and the name text of the agent's hero; 0 when the agent is no hero.
u32 ChCliHeroGetNameText(u32 agentId, u32* textId);
