#include "frames/FrTooltip.h"

// Tooltips come with the toolkit's input.
void FrTooltipReleaseFrame(FrFrame*) {}
