#pragma once
// The frame side of models: the model clock, the camera views that set detail
// levels and billboards, placement, and ModelRender, which advances a model
// and collects its graphics models into a render list. Game thread only.

#include "base/rtl/Types.h"
#include "graphics/core/GrMatrix.h"
#include "models/MdlBuild.h"

#include <vector>

// Render flags (passed down to linked children).
enum : u32 {
    MDL_RENDER_IMPOSTOR_FAR = 0x01,
    MDL_RENDER_KEEP_DETAIL = 0x02,
    MDL_RENDER_HIDE_EMITTERS = 0x04,
    MDL_RENDER_NO_APPEND = 0x08,
    MDL_RENDER_HIDE_GEOSETS = 0x10,
};

// Instance flags of the frame.
enum : u32 {
    MDL_FULL_DETAIL = 0x10,
    MDL_FOLLOW_OPACITY = 0x2000,
    MDL_FOLLOW_SEQUENCE = 0x4000,
    MDL_PLACE_BY_POINT = 0x8000,
    MDL_UNTIL_FINISHED = 0x80000,
    MDL_STOP_EMITTERS = 0x100000,
    MDL_SHOW_WHEN_DISABLED = 0x200000,
    MDL_POSED = 0x2000000,
    MDL_EMITTERS_ACTIVE = 0x10000000,
};

using ModelRenderList = std::vector<HGrModel>;

struct ModelViewRecord {
    float eye[3];
    float full[12];     // camera-facing billboard rows
    float upright[12];  // yaw-only billboard rows
};

// Nesting counters: 1 pushes, 0 pops; each answers or reads the new count.
void ModelForceFullDetail(u32 push);
u32 ModelDisableImpostors(u32 push);
u32 ModelGetForceFullDetail();
u32 ModelGetDisableImpostors();

void ModelAdvanceClock(float seconds);
s32 ModelGetClock();
// Tests and tools: the clock starts where they say.
void ModelSetClock(s32 ticks);
void ModelViewChanged(float x, float y, float z, float dx, float dy, float dz);
void ModelPushView();
void ModelPopView();
const ModelViewRecord* ModelGetView();
void ModelSetWind(const float* wind);
const float* ModelGetWind();

void ModelSetLocation(HModel model, const float* position);
void ModelSetPosition(HModel model, const float* position, const float* forward);
void ModelSetPositionUp(HModel model, const float* position, const float* forward, const float* up);
float ModelGetScale(HModel model);
void ModelSetScale(HModel model, float scale);
void ModelGetPlacementRows(const float* position, const float* forward, const float* up, float scale, float* row0,
                           float* row1, float* row2);
void ModelSetSoundParam(HModel model, u32 key, u32 value);
float ModelStopEmitters(HModel model, u32 stop);

u32 ModelRender(HModel model, ModelRenderList* list, float seconds, u32 renderFlags);

// Internal steps, shared with the pose and the API.
void ModelSetPlacement(ModelInstance* instance, u32 withTransforms);
void ModelPlacementMatrix(const ModelInstance* instance, GrMatrix* out);
void ModelPlaceLocal(const ModelInstance* instance, const float* local, float* world);
void ModelUpdateDetail(ModelInstance* instance, u32 renderFlags);
u32 ModelInstanceUpdate(ModelInstance* instance, s32 ticks, ModelRenderList* list, u32 renderFlags);
void ModelAppendDrawList(ModelInstance* instance, ModelRenderList* list);
void ModelPlaceInstance(ModelInstance* instance, const float* position, const float* forward, const float* up,
                        u32 flags);
// The texture-readiness check of the update, replaceable by tests (null
// restores ModelTexturesReady).
void MdlDrawSetReadyCall(u32 (*ready)(ModelInstance* instance));
