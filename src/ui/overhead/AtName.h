#pragma once
// The name plate over an agent: a name line and an optional description
// line, an optional background, fading with the camera's distance, clickable
// when its payload says so. An avoiding attachment. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Updates a plate in place (the world view forwards it); payload AtNameDesc.
constexpr u32 AtNameMsgSet = 0x1000001c;

struct AtNameDesc {
    u32 agent;
    u32 background;   // nonzero: a background behind the plate
    u32 interactive;  // nonzero: clicks and hover are answered
    const char16_t* name;  // markup; a plate without one stays hidden
    s32 layer;             // above -3: the darker background
    u32 nameColour;        // second colour, 0xAARRGGBB; used when alpha is not 0
    u32 nameFont;
    u32 nameFlags;  // markup flags (0x10 always added)
    const char16_t* description;  // the second line, when given and not empty
    u32 descriptionColour;
    u32 descriptionFont;
};

u32 AtNameProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The plate's alpha for a squared distance from the camera's eye: opaque to
// 1000, 0.55 from 3000 on.
float AtNameDistanceAlpha(float squaredDistance);
