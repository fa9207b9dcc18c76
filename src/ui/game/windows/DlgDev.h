#pragma once
// Two developer windows the world view can open: "DlgDevText" lists every
// text style with a sample line and its settings, and every named markup
// colour as a sample; "DlgDevSound" tunes the 3-D sound distance model and
// the volume of each sound category with sliders (one open at a time).

#include <string>

#include "frames/FrTypes.h"

u32 DlgDevTextProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 DlgDevSoundProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// Children of the sound dialog.
enum : u32 {
    DLG_DEV_SOUND_FALLOFF = 1,  // sliders; the value text follows each
    DLG_DEV_SOUND_MINDIST = 4,
    DLG_DEV_SOUND_MAXDIST = 7,
    DLG_DEV_SOUND_DEFDIST = 10,
    DLG_DEV_SOUND_DEF_MIN = 12,  // derived distances
    DLG_DEV_SOUND_DEF_MAX = 13,
    DLG_DEV_SOUND_FIRST_CATEGORY = 14,  // label, slider and value per category
    DLG_DEV_SOUND_CATEGORIES = 23,
};

namespace IDlgDev {
// The settings line of a text style: its and its font's names, effects,
// colour and line height.
std::u16string DescribeStyle(u32 index, u32 font, u32 effects, u32 red, u32 green, u32 blue, float height);
// The tuning values back to their first values (tests).
void ResetSoundValues();
}  // namespace IDlgDev
