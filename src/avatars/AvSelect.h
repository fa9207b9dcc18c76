#pragma once
// Selection, hover and the automatic candidate: which agents the player points
// at and has selected, the marks on their views (ring, label, highlight), the
// ground ring overlays and the notification that tells the interface. Game
// thread only.

#include "base/rtl/Handle.h"
#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"
#include "client/CliUiMsg.h"

// Payload of UI_MSG_TARGET_CHANGED.
struct AvTargetChanged {
    u32 marked, markedChanged;
    u32 candidate, candidateChanged;
    u32 hover, hoverChanged;
};

// Hostile and item filters of the candidate search.
constexpr u32 kAvSelectHostileFilter = 0x1F808;
constexpr u32 kAvSelectItemFilter = 0x301FE80;
constexpr u32 kAvRingTextureA = 9089;
constexpr u32 kAvRingTextureB = 9091;

void AvSelectStart();
void AvSelectStop();

// The core setter; an agent without a view is logged and taken as 0.
void AvSelectSetTargets(u32 hover, u32 candidate);
void AvSelectSetHover(u32 agentId);
// The hover agent, or the candidate when there is none.
u32 AvSelectGetMarked();
u32 AvSelectGetHover();
u32 AvSelectGetCandidate();
u32 AvSelectGetSelected();
void AvSelectSetAutoTarget(u32 on);
void AvSelectSetItemCandidates(u32 on);
u32 AvSelectGetAutoTarget();
u32 AvSelectGetItemCandidates();
void AvSelectSelect(u32 agentId);
void AvSelectTick(float seconds);

void AvSelectOnViewRemoved(u32 agentId, u32 remember);
void AvSelectOnViewAdded(u32 agentId);
void AvSelectOnViewChanged(u32 agentId);
void AvSelectHideAll(u32 hide);

// A ground ring of style 0..2 and the given radius; null without a map.
HHandle AvSelectCreateRing(u32 style, float size);

// The ground marker of a move order: one ring on the terrain at the point,
// moved by the next order; it goes when the views are hidden or stop. Not
// placed while the views are hidden.
constexpr u32 kAvGroundMarkerStyle = 1;
constexpr float kAvGroundMarkerRadius = 24.0f;
void AvSelectPlaceGroundMarker(const Vec3& position);
HHandle AvSelectGetGroundMarker();

// The candidate search's score of a hostile at ground offset (dx, dy) from
// the focus point, u the view direction on the ground.
float AvSelectScore(float dx, float dy, const float u[2]);
// The boost time left (seconds).
float AvSelectGetBoost();
