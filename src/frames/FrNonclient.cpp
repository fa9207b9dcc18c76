#include "frames/FrNonclient.h"

// Non-client moves come with the toolkit's input.
void FrNonclientReleaseFrame(FrFrame*) {}
void FrNonclientRedecodeTitles() {}
