#include "frames/FrContent.h"

// Content layers come with the toolkit's drawing; until then frames have none.
void FrContentInitFrame(FrFrame*) {}
void FrContentOnCreate(FrFrame*) {}
void FrContentReleaseFrame(FrFrame*) {}
void FrContentOnFlags(FrFrame*, u32, u32) {}
void FrContentInvalidate(FrFrame*, u32) {}
void FrContentPass(float) {}
