#include "frames/FrCursor.h"

// Cursors come with the toolkit's input; until then the pointer keeps the
// system's cursor and no drag image exists.
void FrCursorInitFrame(FrFrame*) {}
void FrCursorReleaseFrame(FrFrame*) {}
void FrCursorStep(float) {}
void FrCursorDraw(float) {}
void FrCursorOnWindowSize(u32, u32) {}
void FrOnCursorShow(const EvtInfo*, const void*) {}
