#pragma once
// The interface sounds the agent views play by number (game content: the
// content's tables/interface-sounds.tsv, generated as gen/const/Sounds.inc).

#include "base/rtl/Types.h"

constexpr u32 kConstInterfaceSoundCount = 23;

// The sound file of an interface sound; 0 for a number past the table or one
// the content leaves without a sound.
u32 ConstSoundGetInterfaceFile(u32 sound);
