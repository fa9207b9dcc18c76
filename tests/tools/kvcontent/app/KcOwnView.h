#pragma once
// Checks of the own character's view, apart from the screens' headers (the
// character view's header and the interface's share a message name).

#include "base/rtl/Types.h"

// The agent's character view has a body and plays the idle.
bool TheOwnCharacterViewIdles(u32 agent);
// The view is the own one, wears the composite of its appearance without
// substitution, has the content's idle and run, plays the idle, and its body
// is the composites' default player; its pick body is the skeleton's at the
// body's scale, and it is the focus.
void ExpectTheOwnCharacterView(u32 agent);
