#pragma once
// Texture-stage records: a material pass is a run of stage records closed by a
// terminator that carries the pass's blend into the frame buffer. The builder
// spreads a list of texture layers over passes that respect a back end's
// per-pass record limit (at least 2: one stage and the terminator).

#include "base/rtl/Types.h"

struct GrStageRecord {
    u32 argument;    // inputs combined (GR_STAGE_ARG_*); the terminator's is 0
    u32 colourOp;    // op code 0..23; the terminator's pass blend
    u32 alphaOp;     // op code 0..23; 24 marks the terminator
    u32 flags;       // layer flags (GR_LAYER_*)
    s32 textureSlot; // position in the material's texture set, -1 for none
    s32 coordSource; // coordinate set, -1..-3 generated, INT_MAX without texture
    s32 transform;   // texture-transform index, -1 for none
    s32 program;     // terminator: material program id of the pass, else -1
    s32 program2;
};
static_assert(sizeof(GrStageRecord) == 36);

enum : u32 {
    GR_LAYER_VC_ADD = 0x1,
    GR_LAYER_VC_MODULATE = 0x2,
    GR_LAYER_VC_MODULATE2X = 0x4,
    GR_LAYER_COLOUR_CONSTANT = 0x8,
    GR_LAYER_ALPHA_CONSTANT = 0x10,
    GR_LAYER_COLOUR_VERTEX = 0x20,
    GR_LAYER_ALPHA_VERTEX = 0x40,
    GR_LAYER_TRANSFORM = 0x800,
    GR_LAYER_OPAQUE = 0x40000,
    GR_LAYER_CARRY = 0x80000,
    GR_LAYER_VC_BLEND = 0x100000,
    GR_LAYER_VERTEX_ONLY = 0x200000,
    GR_LAYER_NEW_GROUP = 0x400000,
};

constexpr u32 kGrStageTerminator = 24;
constexpr u32 kGrStageKeep = 16;
constexpr u32 kGrStageMaxLayers = 32;

// Op table: the code with its operands exchanged (24: none), and properties.
u32 GrStageSwapped(u32 op);
bool GrStageAssociative(u32 op);
bool GrStageCommutative(u32 op);
bool GrStagePlain(u32 op);
// The vertex-colour op a layer's flags ask for, 24 for none.
u32 GrStageVertexOp(u32 flags);

// 0x0 when the flags obey the layer rules, else the first bad flag word's
// index + 1 (callers with outside data refuse the list; others assert).
u32 GrStageCheckFlags(u32 count, const u32* layerFlags);
// The rule check for caller-given arrays: a violation is fatal.
void GrStageValidateFlags(u32 count, const u32* layerFlags);

// Writes the records of pass `pass` (limits[pass] becomes the count written,
// terminator included); *outLast says whether it is the last pass. Earlier
// passes are rebuilt and discarded to find where `pass` starts. Returns 0
// when the layers cannot be built into passes (nothing usable was written);
// the back end then draws the fallback pass.
u32 GrStageBuild(u32 layerCount, const u32* ops, const u32* layerFlags, u32 pass, u32* limits,
                 GrStageRecord* outRecords, u32* outLast);

// Fills the argument words, coordinate sources and transforms of a built pass
// (count records, the terminator last). coordSources and transforms are
// indexed by the records' texture slots and may be null (0 and -1).
void GrStageComplete(GrStageRecord* records, u32 count, const s32* coordSources,
                     const s32* transforms);
