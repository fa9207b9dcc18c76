/*
 * Owns the single game context and ties the lifetime of several sibling contexts to it.
 * GmContextCreate allocates it and then creates the siblings, GmContextOnAccountChange resets them
 * together in place, and GmContextDestroy tears them down before freeing it. GmContextGet asserts
 * that the context exists, so code that may run outside that span must ask GmContextExists first.
 */
#include "ui/world/GmContext.h"

#include "ui/game/windows/GmHelpGuide.h"

#include "base/rtl/EdAssert.h"
#include "ui/game/controls/GmCtlSkListContext.h"
#include "ui/game/guild/GuildWindow.h"
#include "ui/game/observer/ObContext.h"
#include "ui/game/tournament/AtnContext.h"
#include "ui/world/GmPerson.h"

namespace {
GmContext* s_context = nullptr;
void (*s_hookRecorder)(const char*) = nullptr;
}

GmContext* GmContextInit(GmContext* context) {
    context->heroes.clear();
    context->heroes.reserve(7);
    context->battleGuideTextA.clear();
    context->battleGuideTextB.clear();
    GmContextReset(context);
    return context;
}

// Clearing keeps the capacity reserved by GmContextInit.
void GmContextReset(GmContext* c) {
    c->deckPlayer = 0;
    for (u32& d : c->deckHeroes) d = 0;
    c->heroes.clear();
    for (u32& s : c->commanderSlots) s = 0;
    c->worldMapZoom = 1.0f;
    c->battleGuideChoice = 11;
    c->battleGuideTextA.clear();
    c->battleGuideTextB.clear();
    c->partySearchTab = 0;
}

void GmContextFree(GmContext* c) {
    c->heroes.clear();
    // Clearing alone would keep the storage, so each container is also asked to give it back.
    c->heroes.shrink_to_fit();
    c->battleGuideTextA.clear();
    c->battleGuideTextA.shrink_to_fit();
    c->battleGuideTextB.clear();
    c->battleGuideTextB.shrink_to_fit();
}

void GmContextCreate() {
    KV_ASSERTM(s_context == nullptr, "GmContext");
    s_context = GmContextInit(new GmContext);
    AtnContextCreate();
    GuildContextCreate();
    GmHelpGuideContextCreate();
    ObContextCreate();
    GmPersonCreate();
}

GmContext* GmContextGet() {
    KV_ASSERTM(s_context != nullptr, "GmContext");
    return s_context;
}

u32 GmContextExists() {
    return s_context != nullptr;
}

// Does nothing without a context. The pointer is cleared last, so GmContextGet still works while
// the siblings shut down.
void GmContextDestroy() {
    if (!s_context) return;
    AtnContextDestroy();
    GuildContextDestroy();
    SkListContextClear();
    GmHelpGuideContextDestroy();
    ObContextDestroy();
    GmPersonDestroy();
    GmContextFree(s_context);
    delete s_context;
    s_context = nullptr;
}

// The context object is reused, so pointers to it stay valid.
void GmContextOnAccountChange() {
    KV_ASSERTM(s_context != nullptr, "GmContext");
    AtnContextReset();
    GuildContextReset();
    GmHelpGuideContextReset();
    ObContextReset();
    GmPersonClear();
    SkListContextClear();
    GmContextReset(s_context);
}

// Does nothing until a recorder is installed.
void GmContextRecordHook(const char* hook) {
    if (s_hookRecorder) s_hookRecorder(hook);
}

void GmContextSetHooksForTest(void (*recorder)(const char*)) {
    s_hookRecorder = recorder;
}
