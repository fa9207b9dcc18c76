#pragma once
// The in-game context: UI state that outlives every game window while the
// player stays signed in (deck choices, hero-commander panels, the world
// map's zoom, the battle guide's choice and texts, the party search tab).
// One instance, created when the UI starts, reset when another account signs
// in, destroyed at shutdown. Game thread only.

#include <string>
#include <vector>

#include "base/rtl/Types.h"

// A hero of the player with its commander slot.
struct GmHeroRecord {
    s32 partyNumber;  // among the player's own heroes of the party; -1 until known
    u32 slot;         // commander slot 0..6
    u32 hero;         // the sort key
};

struct GmContext {
    u32 deckPlayer = 0;
    u32 deckHeroes[7] = {};
    std::vector<GmHeroRecord> heroes;  // sorted by hero id
    u32 commanderSlots[7] = {};       // the hero in each slot, 0 free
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

// Every enter, leave and reset hook of the in-game contexts tells this by
// name; tests watch the order (null: none kept).
void GmContextRecordHook(const char* hook);
void GmContextSetHooksForTest(void (*recorder)(const char* hook));
