#pragma once
// Animation sequences of a model instance: finding, querying and starting
// them (with a 0.2 s cross-fade), timed overlays, the deformers a sequence
// switches on, and a process-wide table of fallback ids. Every operation but
// the fallback table takes a live HModel and does nothing on a model whose
// skeleton has no sequences.

#include "models/MdlBuild.h"

// Playback flags.
enum : u32 {
    MDL_PLAY_AT_END = 0x01,
    MDL_PLAY_NO_FADE = 0x02,
    MDL_PLAY_KEEP_TIME = 0x10,
};

struct ModelSequenceInfo {
    u32 id;
    float length;  // seconds
    u32 value2;
};

void ModelFindSequence(HModel model, u32 id, u32* count, u32* first);
u32 ModelQuerySequence(HModel model, u32 index, ModelSequenceInfo* out);
void ModelGetSequenceIds(HModel model, std::vector<u32>* ids);
void ModelPlaySequence(HModel model, u32 id, u32 flags);
void ModelPlaySequenceIndex(HModel model, u32 index, u32 flags);
void ModelPlayOverlaySequence(HModel model, u32 index, float offset, float duration, float fadeIn, float fadeOut,
                              float weight);
void ModelEnableDeformers(HModel model, u32 id, float weight, u32 flags);
void ModelDisableDeformers(HModel model, u32 id);
void ModelSetDeformerPosition(HModel model, u32 id, float fraction);
const ModelSeqEvent* ModelGetSequenceEvents(HModel model, u32 index, u32* count);
// Once per process: {sequence id, fallback id} pairs; 0xFFFFFFFF is none.
void ModelSequenceFallbacksCreate(u32 count, const u32 (*entries)[2]);
// Frees the fallback table (process exit, tests).
void ModelSequenceFallbacksFree();

// The cross-fade's current factor (elapsed against duration, fade-in and out).
float ModelSeqFadeFactor(const ModelInstance* instance);
