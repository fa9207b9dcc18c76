/*
 * Holds one heap-allocated context behind a file-level pointer, valid between create and destroy.
 * The getter asserts that it exists, and so do reset and the round lookup, which go through it;
 * AtnContextExists is the test for callers that cannot be sure.
 */
#include "ui/game/tournament/AtnContext.h"

#include "base/rtl/EdAssert.h"
#include "prefs/UiPrefMap.h"

namespace {
AtnContext* s_context = nullptr;
}  // namespace

void AtnContextCreate() {
    KV_ASSERTM(!s_context, "AtnContext: a second tournament context");
    s_context = new AtnContext;
}

AtnContext* AtnContextGet() {
    KV_ASSERTM(s_context, "AtnContext: no tournament context");
    return s_context;
}

u32 AtnContextExists() {
    return s_context ? 1 : 0;
}

void AtnContextDestroy() {
    delete s_context;
    s_context = nullptr;
}

void AtnContextReset() {
    AtnContextGet()->rounds.SetCount(0);
}

u32& AtnContextRound(u32 tournament) {
    TArray<u32>& rounds = AtnContextGet()->rounds;
    // Ids index the array directly: id 5 with a count of 3 grows it to 6, and the new zero entries
    // mean no round remembered.
    if (rounds.Count() <= tournament) rounds.SetCountZeroed(tournament + 1);
    return rounds[tournament];
}

void AtnPrefPartySortMap(u32 index, const UiPrefPair** pairs, u32* count) {
    static const UiPrefPair kPartySort[] = {{1, 0}, {0, 1}};
    // Only preference 0 has a map; other indexes get a null pointer and a zero count.
    if (index != 0) {
        *pairs = nullptr;
        *count = 0;
        return;
    }
    *pairs = kPartySort;
    *count = 2;
}
