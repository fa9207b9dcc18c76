#include "frames/FrText.h"

// Frame texts come with the toolkit's drawing.
u32 FrTextOnFlags(FrFrame*, u32, u32) {
    return 0;
}
void FrTextReleaseFrame(FrFrame*) {}
