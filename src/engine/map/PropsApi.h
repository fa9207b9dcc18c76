#pragma once
// The props layer: the placed models of a map. It reads them from the map's
// props stream, files them in a spatial partition, lists each frame those the
// camera can see, creates their models when they first come into view,
// animates and fades them, and answers ray, altitude and lookup questions on
// them. The stream's bloat computes the props' outlines for the path builder.
// Game thread only (the thread that owns the map).

#include "base/rtl/Array.h"
#include "base/rtl/Handle.h"
#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"
#include "engine/services/MsProgress.h"
#include "models/ModelApi.h"

#include <vector>

struct Props;
struct MapContext;

// Prop flag bits (the stream's flag byte).
enum : u32 {
    PROP_NO_MODEL_OUTLINE = 0x01,
    PROP_GLOBAL = 0x02,
    PROP_ID_UNMARKED = 0x04,
    PROP_MODEL_FLAG_40 = 0x08,
    PROP_HAS_ID = 0x10,
    PROP_CUBE_MAP = 0x20,
    PROP_POST_TEXTURE = 0x40,
    PROP_DEBUG_MARK = 0x80,
};

constexpr u32 kPropsMagic = 0x39583392;
constexpr u32 kPropRecordSize = 48;
constexpr u32 kPropCompactSize = 20;
constexpr u32 kPropOutlineRecordSize = 24;
constexpr float kPropsViewReach = 21504.0f;

// Draws a prop's texture: (texture handle, user value, 1 when slot 2 was used).
using PropTextureProc = void (*)(void* texture, u32 user, u32 slot2);

// One record per prop for the sight builder. The model name is the layer's.
struct PropSightRecord {
    const char16_t* modelName;
    float position[3], forward[3], up[3];
    float scale;
    u32 propId;  // 0xFFFFFFFF without an id
    u32 flags;
};

// Layer life. The name list is double-NUL-terminated (null: none).
Props* PropsCreate(const float rect[4]);
Props* PropsLoad(const float rect[4], u32 size, const u8* data, const char16_t* names, u32 keepPathData);
void PropsDestroy(Props* props);
// The map whose cube maps the props' models reflect (null: none).
void PropsSetMap(Props* props, MapContext* map);

// Per frame: PropsUpdateView first.
void PropsUpdateView(Props* props, const Vec3& camera, const Vec3& target, float viewDistance);
// pass 0: the main view (list A, fading); else the reflection view (list B).
void PropsAnimate(Props* props, u32 pass, float seconds, u32 frameKey, TArray<HHandle>* list,
                  TArray<HHandle>* second);
void PropsSetFadeEnabled(Props* props, u32 enabled);

// Per prop (index below the count).
u32 PropsFindById(const Props* props, u32 id);
void PropsPlaySequence(Props* props, u32 index, u32 sequence, u32 flags);
void PropsReloadTexture(Props* props, u32 index, u32 slot);
void PropsSetColourAdjust(Props* props, u32 index, const float values[5]);
void PropsSetTextureCallback(Props* props, u32 index, u32 user, PropTextureProc proc);
u32 PropsQueryAltitude(Props* props, u32 index, u32 surface, const float point[3], u32 flags, float* out);
u32 PropsGetCount(const Props* props);
const char16_t* PropsGetModelName(const Props* props, u32 index);
HModel PropsGetModel(const Props* props, u32 index);

// Exports for the sight and path builders.
void PropsExportSight(const Props* props, std::vector<PropSightRecord>* out);
const u16* PropsGetPathIndices(const Props* props, u32* count);
void PropsGetPathData(const Props* props, TArray<u8>* records, TArray<Vec2>* points);

// Intersections (lengths in and out).
bool PropsIntersectCylinder(Props* props, u32 index, const Vec3& origin, const Vec3& direction, float* length);
bool PropsIntersectModel(Props* props, u32 index, const Vec3& origin, const Vec3& direction, float* length);
bool PropsQueryRay(Props* props, const Vec3& origin, const Vec3& direction, float* length, u32* prop, u32* detail);

// The bloat: Stripped stream in, Bloated stream appended to out.
bool PropsBloat(u32 size, const u8* data, const char16_t* names, MsProgress* progress, TArray<u8>* out);
// The outline pass over bloated prop records (count records with their
// points in size bytes); writes each record's partition radius in place.
// linkPoints gets x, y, z of each link segment's two ends.
bool PropOutlinesBuild(u32 count, u32 size, u8* records, const char16_t* names, MsProgress* progress,
                       TArray<u8>* outlines, TArray<u16>* groups, std::vector<Vec3>* linkPoints);

// The compact record's codes: angles in 1/256 turns, the scale's linear code.
float PropAngleFromCode(u32 code);
float PropScaleFromCode(u32 code);
void PropOrientation(u32 a, u32 b, u32 c, float forward[3], float up[3]);

void PropsCycleDebugView(Props* props);

// Test seams and views of the layer's state.
u32 PropsModelCreateCount();
// The prop indexes of visible list A (0) or B (1).
std::vector<u32> PropsVisibleList(const Props* props, u32 list);
float PropsGetOpacity(const Props* props, u32 index);
void PropsGetSequence(const Props* props, u32 index, u32* sequence, u32* flags);
u32 PropsGetDebugView(const Props* props);
u32 PropsGetColourAdjustIndex(const Props* props, u32 index);
u32 PropsGetTextureCallbackIndex(const Props* props, u32 index);
u32 PropsGetFlags(const Props* props, u32 index);
// The partition cells the prop is tagged in: {c0, r0, c1, r1}.
void PropsGetCells(const Props* props, u32 index, u32 out[4]);
const char16_t* PropsGetTextureName(const Props* props, u32 index);
u32 PropsGetOutline(const Props* props, u32 index, const Vec2** points);
void PropsGetPlacement(const Props* props, u32 index, Vec3* position, Vec3* forward, Vec3* up, float* scale);
// Replaces the post-processing texture read (null: the device's slot 3).
void PropsSetPostTextureSource(HHandle (*source)());
