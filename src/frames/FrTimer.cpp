#include "frames/FrTimer.h"

// Frame timers come with the toolkit's drawing; until then none is set.
void FrTimerInitFrame(FrFrame*) {}
void FrTimerReleaseFrame(FrFrame*) {}
void FrTimerAdvance(float) {}
