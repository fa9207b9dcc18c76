#include "frames/FrKey.h"

#include "base/rtl/Mem.h"
#include "events/EvtTypes.h"

namespace {
u32 s_language;
}

// Focus and key bindings come with the toolkit's input; until then keys reach
// no frame. The input language is kept so that changes can be broadcast.
void FrKeyInitFrame(FrFrame*) {}
void FrKeyOnCreate(FrFrame*) {}
void FrKeyOnFlags(FrFrame*, u32, u32) {}
void FrKeyReleaseRefs(FrFrame*) {}
void FrKeyReleaseFrame(FrFrame*) {}
u32 FrKeySetFocus(FrFrame*) {
    return 0;
}

u32 FrKeyGetInputLanguage() {
    return s_language;
}

void FrKeyOnInputStatus(const void* payload) {
    EvtImeStatus status;
    MemCopy(&status, payload, sizeof status);
    s_language = status.language;
}

void FrOnKeyEvent(const EvtInfo*, const void*) {}
