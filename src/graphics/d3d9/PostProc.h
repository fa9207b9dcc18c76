#pragma once
// Screen post-processing passes: the effect materials the program builds for
// itself (vs_1_1 and ps_1_1 programs in 'DX9S' blocks of material images),
// the full-screen pass models and the render targets they draw between.

#include <vector>

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"
#include "graphics/d3d9/Dx9Effect.h"

enum : u32 {
    POSTPROC_MOTION_BLUR,
    POSTPROC_BLUR_H,
    POSTPROC_BLUR_V,
    POSTPROC_COPY,
    POSTPROC_DOWNSAMPLE,
    POSTPROC_BLOOM,
    POSTPROC_BLOOM_ALT,
    POSTPROC_SATURATION,
    POSTPROC_TINT,
    POSTPROC_DISTORTION,
    POSTPROC_PASS_COUNT
};

// The shader constants the passes read, in lookup order.
enum : u32 {
    POSTPROC_C_BLOOM_AMOUNT,
    POSTPROC_C_BLUR_PARAMS,
    POSTPROC_C_DISTORT,
    POSTPROC_C_MOTION_BLUR,
    POSTPROC_C_LEVELS,
    POSTPROC_C_SATURATION,
    POSTPROC_C_SCREEN_DIMS_INV,
    POSTPROC_C_TINT,
    POSTPROC_C_TINT_COMP,
    POSTPROC_C_TRANSFER,
    POSTPROC_CONSTANT_COUNT
};
extern const char* const kPostProcConstantNames[POSTPROC_CONSTANT_COUNT];

// The effect of a pass: one technique "high" (vertex and pixel version 1.1)
// with one pass of a vs_1_1 and a ps_1_1 program.
Dx9EffectDesc PostProcEffect(u32 pass);
// The pass's material image ('AMAT' with 'GRMT' and 'DX9S'), made on first use.
const std::vector<u8>& PostProcMaterialImage(u32 pass);
// 1, or 2 for the composites (the scene and the blurred quarter-size target).
u32 PostProcTextureCount(u32 pass);

// The sine of the distortion program, step by step as the program computes it
// (range reduction, then an odd polynomial), for checking its error.
float PostProcProgramSine(float x);

// ---- render targets: 0 the back buffer, 1 and 2 quarter size, 3 and 4 full size ----
enum : u32 { POSTPROC_TARGETS = 5 };
struct PostProcTargets {
    u32 failed = 0;
    u32 width = 0, height = 0;
    HHandle targets[POSTPROC_TARGETS] = {};
    u32 frame = 0;
    u32 mask = 0;
};
void PostProcTargetsInit(PostProcTargets& t);
void PostProcTargetsRelease(PostProcTargets& t);
// Re-makes the targets for the screen size when it changed and checks that
// each can be bound; false when the chain cannot run this frame.
bool PostProcTargetsCheck(PostProcTargets& t);

// ---- the pass cache ----
// Draws a pass into a target (null: the back buffer) from one or two source textures.
void PostProcDrawPass(u32 pass, HHandle destination, HHandle source0, HHandle source1);
// The model of a pass's slot (tests); null before its first use.
HHandle PostProcPassModel(u32 pass);
void PostProcPassesRelease();
