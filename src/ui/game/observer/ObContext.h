#pragma once
// The observer mode's part of the in-game context: created and destroyed
// with it; its reset keeps nothing to clear. Game thread only.

void ObContextCreate();
void ObContextDestroy();
void ObContextReset();
