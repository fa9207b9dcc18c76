#pragma once
// Frames that show 3-D models inside the 2-D interface. The model view draws
// one animated model file with its own camera and light into its frame in
// the toolkit's cache-draw pass (message 43, which reaches frames of the
// scene style); its owner gives eye, target, light and model right after
// creating it. The drag model shows one prepared graphics model as the
// frame's content, for the picture that follows the mouse in a drag.

#include "base/rtl/Handle.h"
#include "frames/FrTypes.h"

enum : u32 {
    CTL_3DMODEL_MSG_SET_EYE = 64,     // wparam const float[3]
    CTL_3DMODEL_MSG_SET_LIGHT = 65,   // wparam const Ctl3dModelLight*
    CTL_3DMODEL_MSG_SET_MODEL = 67,   // wparam the model file's name
    CTL_3DMODEL_MSG_PLAY = 68,        // wparam const Ctl3dModelPlayMsg*
    CTL_3DMODEL_MSG_SET_TARGET = 69,  // wparam const float[3]
};

// Colours are R, G, B and a fourth byte the light does not read. Both
// intensities 0 leave the view without a light.
struct Ctl3dModelLight {
    u8 secondColor[4];
    float secondIntensity;
    float direction[3];
    u8 mainColor[4];
    float mainIntensity;
};

struct Ctl3dModelPlayMsg {
    u32 flags;
    u32 sequence;
};

u32 Ctl3dModelProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

void Ctl3dModelSetEye(u32 frame, const float* point);
void Ctl3dModelSetTarget(u32 frame, const float* point);
void Ctl3dModelSetLight(u32 frame, const float* direction, const u8* mainColor, float mainIntensity,
                        const u8* secondColor, float secondIntensity);
void Ctl3dModelSetModel(u32 frame, const char16_t* name);
void Ctl3dModelPlay(u32 frame, u32 sequence, u32 flags);

// The creation parameter is a graphics model handle (or 0); the frame keeps
// its own reference.
u32 CtlDragModelProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// Null shows nothing.
void CtlDragModelSetModel(u32 frame, HHandle model);
