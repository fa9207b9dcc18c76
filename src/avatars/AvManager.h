#pragma once
// The agent view manager: one view per agent id, the character and other
// lists, the spatial partition of the map, the frame update and render pass,
// picking under the mouse, area and filter queries, the focus and observed
// agents, hiding, the two highlight filters and target cycling. Valid between
// AvManagerStartup and AvManagerShutdown. Game thread only.

#include "avatars/AvAgent.h"
#include "base/rtl/Array.h"
#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"
#include "engine/map/MapPath.h"

// What the views ask of the current map and the graphics core; tests install
// a double (a flat map). Null members and a null table: the real services.
struct AvMapCalls {
    // -> 1 with the ground altitude and normal under the point.
    u32 (*altitude)(const MapPos* point, float sampleRadius, float* altitude, Vec3* normal);
    // Shortens *length to the first terrain hit along the unit direction.
    void (*terrainHit)(const Vec3& origin, const Vec3& direction, float* length);
    // -> 1 and the map's rectangle {x0, y0, x1, y1}.
    u32 (*rect)(float out[4]);
    // The visibility mask of a kind (0 seen, 1 seen below the water plane) at a level.
    const u32* (*visMask)(u32 kind, u32 level);
    // The world point under a screen point at depth 0 (near) or 1 (far).
    void (*unproject)(Vec3* out, u32 depth, float x, float y);
    // The terrain's profile along the ground segment: points {x, y, z}; -> 0 without one.
    u32 (*profile)(const Vec3& from, const Vec3& to, TArray<Vec3>* points);
    // The ground kind under the point (a multiple of 4).
    u32 (*surfaceKind)(const MapPos* point);
    // -> 1 with the map's water level and water kind (0 to 3); 0: no water.
    u32 (*water)(float* level, u32* kind);
};
void AvSetMapHooksForTest(const AvMapCalls* calls);
const AvMapCalls& AvGetMapCalls();

// Manager flags.
enum : u32 {
    kAvManCinematic = 0x1,
    kAvManNoNearRay = 0x2,
    kAvManSpectating = 0x4,
};

// The partition's cell scale (cells of 768 units), the view reach in cells
// and the visibility-mask level.
constexpr u32 kAvPartitionScale = 8;
constexpr u32 kAvViewReach = 7;
constexpr u32 kAvMaskLevel = 2;

void AvManagerStartup();
void AvManagerShutdown();
u32 AvManagerRunning();

// -> 0 when the id is above the agent store's limit (logged); the slot must
// be empty.
u32 AvAddView(AgentView* view);
void AvRemoveView(AgentView* view);
AgentView* AvGetView(u32 agentId);
AgentView* AvGetCharView(u32 agentId);
AgentView* AvGetGadgetView(u32 agentId);
AgentView* AvGetItemView(u32 agentId);
// The table's count (one past the highest id with a view).
u32 AvGetViewTableCount();

void AvUpdateViews(float seconds);
void AvCollectRenderModels(TArray<HModel>* out, float seconds);
void AvCollectMatching(u32 filter, TArray<u32>* out);
void AvCollectInRect(const float rect[4], u32 filter, TArray<u32>* out);
AgentView* AvPickAtScreen(u32 filter, float x, float y);
// Picking along a ray already unprojected (origin and unit direction).
AgentView* AvPickAlongRay(u32 filter, const Vec3& origin, const Vec3& direction);
// -> 1 when the view was found by the latest visibility or area query.
u32 AvViewFound(const AgentView* view);
// The partition's visit stamp of the latest query (tests).
u32 AvGetVisitStamp();

void AvSetFilterA(u32 filter);
void AvSetFilterB(u32 filter);
void AvRefreshFilterBits(AgentView* view);
void AvViewsSetFocusAgent(u32 agentId);
// -> 0 (logged, nothing changed) when the agent has no map marker.
u32 AvObserveAgent(u32 agentId);
u32 AvViewsGetFocusAgent();
u32 AvGetObservedAgent();
u32 AvIsSpectating();
void AvSetFocusPoint(const Vec3& point);
Vec3 AvGetFocusPoint();
s32 AvHideAllViews();
s32 AvShowAllViews();
s32 AvViewsShown();
void AvSetManagerFlags(u32 bits);
void AvClearManagerFlags(u32 bits);
u32 AvTestManagerFlags(u32 bits);
void AvDeferModelRelease(HModel model);
void AvCharCounterRaise();
void AvCharCounterLower();
s32 AvCharCounterNonZero();
void AvSetFloaterStyle(u32 style);
u32 AvGetFloaterStyle();

AgentView* AvCycleNearest(u32 filter);
AgentView* AvCycleNext(u32 filter);
AgentView* AvCyclePrevious(u32 filter);
// The cycler's current view and visited views, oldest first (tests).
AgentView* AvCycleCurrent();
void AvCycleVisited(TArray<u32>* agentIds);
