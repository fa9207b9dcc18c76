#pragma once
// The in-game context: UI state that outlives every game window while the
// player stays signed in (deck choices, hero-commander panels, the world
// map's zoom, the battle guide's choice and texts, the party search tab).
// One instance, created when the UI starts, reset when another account signs
// in, destroyed at shutdown. Game thread only.

#include <string>
#include <vector>

#include "base/rtl/Types.h"

struct GmContextHeroRecord {
    u32 partyPosition;  // ~0u until known
    u32 slot;           // commander slot 0..6
    u32 heroId;         // the sort key
};

struct GmContext {
    u32 deckPlayer = 0;
    u32 deckHeroes[7] = {};
    std::vector<GmContextHeroRecord> heroes;  // sorted by hero id
    u32 commanderSlots[7] = {};
    float worldMapZoom = 1.0f;
    u32 battleGuideChoice = 11;
    std::u16string battleGuideTextA;
    std::u16string battleGuideTextB;
    u32 partySearchTab = 0;
};

// Creation, then the enter hooks of the in-game contexts.
void GmContextCreate();
GmContext* GmContextInit(GmContext* context);
void GmContextReset(GmContext* context);
void GmContextFree(GmContext* context);
GmContext* GmContextGet();
// 1 while a context exists (GmContextGet asserts one).
u32 GmContextExists();
// The leave hooks, then the record goes; nothing more without a context.
void GmContextDestroy();
// The reset hooks, then the fields back to their defaults.
void GmContextOnAccountChange();
