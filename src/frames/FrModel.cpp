#include "frames/FrModel.h"

// Frame models come with the toolkit's drawing; none exists to free.
void FrModelShutdown() {}
