#pragma once
// Agent shadows: a map overlay under each character near the camera, holding
// either the shared round blob or, for the few characters nearest the focus
// agent, a silhouette texture from a small pool. The shadows are ranked once a
// frame; a change of texture fades out, swaps for all pending shadows at
// once and fades back in. Game thread only.

#include "base/rtl/Array.h"
#include "base/rtl/Handle.h"
#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"
#include "engine/map/MapPath.h"
#include "models/MdlBuild.h"

struct AgentShadow {
    float reach = 0.0f, height = 0.0f;
    float maxReach = 0.0f, maxHeight = 0.0f;
    u32 stableCount = 0;
    float alpha = 1.0f;
    float fadeRate = 0.0f;  // positive fades out, negative in
    HHandle overlay = nullptr;
    Vec3 position = {};
    float sortKey = 0.0f;
    u32 reshape = 0;
    s32 textureClass = -1;  // -1: the blob
    s32 textureIndex = -1;
    s32 pendingClass = -1;
    u32 swapping = 0;
    u32 priority = 0;
    u32 permanentBlob = 0;
};

constexpr u32 kAvShadowBlobTexture = 9087;

// The quality (0 to 3; 0 and 1 every shadow a blob). The options page and the
// preferences set it; a value above 3 is logged and ignored.
u32 AvGetShadowQuality();
void AvSetShadowQuality(u32 quality);

void AvShadowStartup();
void AvShadowShutdown();
AgentShadow* AvShadowCreate(HModel model, const Vec3& position, u32 priority);
void AvShadowDestroy(AgentShadow* shadow);
void AvShadowUpdate(AgentShadow* shadow, HModel model, const Vec3& position, u32 plane, float seconds, float speed,
                    float distance, u32* drewTexture);
void AvShadowFade(AgentShadow* shadow, float seconds);
// The per-frame ranking pass (around the focus agent's view) and commit pass.
void AvShadowAssign(u32 focusAgent);
void AvShadowCommitSwaps();

// Pure parts, for inspection: the strength at a distance, the overlay colour
// of a shadow record {first colour, bias, second colour, weight, -} at that
// strength, and the extent update of a shadow from a reach and height.
float AvShadowStrength(float distance);
void AvShadowColour(const u8 first[4], float bias, const u8 second[4], float weight, float q, u8 out[4]);
void AvShadowExtent(AgentShadow* shadow, float reach, float height);
// The ranked list, and the classes' texture counts of the pool.
const TArray<AgentShadow*>& AvShadowRanked();
u32 AvShadowPoolSize();
u32 AvShadowPendingCount();
