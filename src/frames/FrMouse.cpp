#include "frames/FrMouse.h"

// Mouse routing comes with the toolkit's input; until then the mouse reaches
// no frame.
void FrMouseInitFrame(FrFrame*) {}
void FrMouseOnCreate(FrFrame*) {}
void FrMouseOnFlags(FrFrame*, u32, u32) {}
void FrMouseReleaseRefs(FrFrame*) {}
void FrMouseReleaseFrame(FrFrame*) {}
void FrMouseMarkDirty() {}
void FrMouseOnFrame() {}
void FrOnMouseEvent(const EvtInfo*, const void*) {}
