#pragma once
// What every interface scene that shows a character needs beside the composite
// itself: a shared pair of lights in one light zone, dressing a composite slot
// by slot (hands, hidden pieces, two-handed weapons) and the idle stance that
// fits the weapon in hand. Game thread only.

#include "avatars/CpsApi.h"
#include "base/rtl/Types.h"
#include "graphics/core/GrModel.h"
#include "graphics/material/GrLight.h"
#include "models/MdlBuild.h"

constexpr u32 kUiCharModelSlots = 9;

// Slot flags of UiCharModelSetSlot.
enum : u32 {
    UI_CHAR_HIDE_SLOT4 = 0x1,
    UI_CHAR_STANCE_NO_FADE = 0x2,
    UI_CHAR_HIDE_SLOT7 = 0x4,
    UI_CHAR_HIDE_SLOT8 = 0x8,
};

// Scenes acquire when they open and release when they close; the lights live
// from the first acquire to the last release.
void UiCharModelAcquire();
void UiCharModelRelease();
void UiCharModelSetLightZone(u32 count, const HGrModel* models);
HGrLightZone UiCharModelGetLightZone();
HGrLight UiCharModelGetLight(u32 index);

// items: kUiCharModelSlots item ids; dyes: as many dyes, or null.
void UiCharModelSetSlot(HCompositePlayer composite, HModel model, const u32* items, const u32* dyes, u32 slot,
                        u32 flags);
// Starts the idle stance for the item in hand (0: none); flag 2 starts it
// without a cross-fade. Answers the sequence index it started.
u32 UiCharModelPlayStance(HModel model, u32 item, u32 flag);

// The sequence id a stance letter stands for (any other character, the zero
// of a code included, gives the common fallback id).
u32 UiCharModelSequenceId(char c);
// The weapon class (0..11) of an item type.
u32 UiCharModelWeaponClass(u32 type);
