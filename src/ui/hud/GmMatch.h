#pragma once
// The match introduction: on entering a team match, one card per team on a
// circle around the centre of the world view, each with the team's name,
// kind, figures and a figure in the team's colours. The cards appear one
// after another, stay ten seconds and fade; the last one takes the
// introduction with it.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Card children.
enum : u32 {
    kGmMatchCardName = 0,
    kGmMatchCardKind = 1,
    kGmMatchCardFigures = 2,
    kGmMatchCardDoll = 3,
};
struct GmMatchCardCreate {
    float delay;  // seconds
};

// Once per visit: the introduction as the view's child 0 when the instance
// has teams, the map is a match map and more than one known team is there.
void GmMatchCreate(u32 view);
// Creation parameter: const TArray<u32>* team keys (two or more).
u32 GmMatchProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// Creation parameter: const GmMatchCardCreate*; child id the team key.
u32 GmMatchCardProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
