#pragma once
// Impostors: distant models drawn as one camera-facing quad showing a picture
// rendered earlier into a cell of a shared texture sheet, one picture per
// model file, facing sector and view direction, cross-faded with the model.
// Game thread only.

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"

struct ModelGeometry;
struct ModelSkeleton;
struct ModelViewRecord;
using HGrModel = HHandle;

constexpr s32 kImpostorBlendFull = 150000;

void ModelImpostorsCreate();
void ModelImpostorsRelease();
u32 ModelImpostorsEnabled();

// 0 when the skeleton's bounds give no usable picture (the model draws itself).
u32 ModelImpostorCreate(ModelGeometry* geometry, ModelSkeleton* skeleton, const float* position, const float* forward,
                        const float* up, u32 flag40);
u32 ModelImpostorFree(u32 slot);
void ModelImpostorMove(u32 slot, const float* position, const float* forward, const float* up);
u32 ModelImpostorUpdate(u32 slot, const ModelViewRecord* view, float distanceSquared, s32 clock, u32 renderFlags,
                        u32* updated);
s32 ModelImpostorGetBlend(u32 slot);
HGrModel ModelImpostorGetQuad(u32 slot);
void ModelImpostorPlace(u32 slot, const ModelViewRecord* view, const float* direction, float scale);
u32 ModelImpostorBlendAlpha(u32 slot, u32* modelOpacity, u32 requested);
void ModelImpostorTick(s32 clock);

// The facing sector (0..7) of a horizontal direction.
u32 ModelImpostorSector(float x, float y);
// The cell size of a skeleton's bounds triple 0 {radius, a, b}.
void ModelImpostorCellSize(const float* bounds, u32* width, u32* height);

// What tests look at: the image of a slot and its views.
struct ModelImpostorViewInfo {
    u32 resident, requestCount, width, height;
    s32 requestClock, highestBlend;
    HHandle material, cell;
};
u32 ModelImpostorSlotImage(u32 slot);
u32 ModelImpostorImageRefs(u32 image);
ModelImpostorViewInfo ModelImpostorGetView(u32 image, u32 view);
u32 ModelImpostorResidentCount();
HHandle ModelImpostorSlotMaterial(u32 slot);
HHandle ModelImpostorBlankMaterial();

// The device side, replaceable by tests (null restores): the capability word
// (device setting 18), the reset count, and rendering a view's picture into
// its cell (1 when drawn).
struct MdlImpostorDevice {
    u32 (*caps)();
    u32 (*resetCount)();
    u32 (*render)(ModelGeometry* geometry, ModelSkeleton* skeleton, const float* position, const float* facing,
                  u32 flag40, const float* camera, const float* rect, float depth, HHandle cell,
                  const float* textureRect, u32 kind);
};
void MdlImpostorSetDevice(const MdlImpostorDevice* device);
