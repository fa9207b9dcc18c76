#pragma once
// Animation and pose of a model instance: play states advance by model ticks
// and fire their sound and spawn events; the pose gives one matrix per bone,
// the attach points' world places, texture animations, part colours and the
// visible parts. Game thread only.

#include "models/MdlBuild.h"

// Play flags of a state.
enum : u32 {
    MDL_STATE_ONCE = 0x04,
    MDL_STATE_PAUSED = 0x08,
};

// 1 while the state animates.
u32 ModelAdvancePlayState(ModelInstance* instance, ModelPlayState* state, s32 ticks);
// Advances every state; answers the blend weight of the secondary state.
float ModelAdvanceSequences(ModelInstance* instance, s32 ticks);
void ModelComputePose(ModelInstance* instance, float weight);
void ModelUpdatePartColors(ModelInstance* instance);
void ModelUpdateShaderConstants(ModelInstance* instance);
void ModelUpdateVisibility(ModelInstance* instance);
// Light colours, intensities and ranges from the geometry's light animations.
void ModelUpdateLights(ModelInstance* instance);

// (1 - w) q1 + w q2 along the shorter way, normalised.
void ModelQuatBlend(const float* q1, const float* q2, float w, float* out);
// Three rows of four: the rotation of unit quaternion q with translation t.
void ModelQuatRows(const float* q, const float* t, float* rows);
// A key array of n keys (n times, then n values of `width` floats) sampled at t.
void ModelTrackSampleFloats(const u8* keys, u32 n, u32 width, s64 t, float* out);
void ModelTrackSampleQuat(const u8* keys, u32 n, s64 t, float* out);
// A track record {id, k, k times, k 4-byte colours} at t; alpha scaled by factor.
u32 ModelTrackSampleColor(const u8* record, s64 t, float alphaFactor);

// The skeleton that holds a sequence: the model's own or an animation file's.
const ModelSkeleton* ModelSequenceOwner(const ModelInstance* instance, const ModelSequence* sequence);
