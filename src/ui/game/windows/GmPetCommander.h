#pragma once
// A pet's commander window: its figure, health and effects, and three stance
// buttons; button 0 also sets or clears the pet's target. Registry rows
// "PetCommanderPlayer" and "PetCommanderHero0" to 6; the creation parameter
// is the pet agent. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Children.
enum : u32 {
    kGmPetCommanderMode0 = 0,  // to 2
    kGmPetCommanderDoll = 4,
    kGmPetCommanderEffects = 5,
    kGmPetCommanderStatus = 6,
    kGmPetCommanderEffectsLower = 7,
};

// Control messages.
enum : u32 {
    GM_PET_COMMANDER_MSG_GET_PET = 64,  // answers the pet agent
    GM_PET_COMMANDER_MSG_PRESS = 65,    // wparam the button 0..2, as a click does
};

u32 GmPetCommanderProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
