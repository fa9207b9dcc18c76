/*
 * Keeps the hovered, candidate and selected agent ids in s_sel and moves the marks on their views
 * when one of them changes. Hover and candidate change through AvSelectSetTargets, which compares
 * the old pair with the new one, moves ring and label, stores the pair and then notifies the
 * interface. The candidate comes from Search, run by AvSelectTick on every second tick and by the
 * two search switches when they change. The callbacks for removed, added, changed and hidden views
 * use the same setters, which change no id while the views are hidden. AvSelectStart loads the
 * textures the ground rings need.
 */
#include "avatars/AvSelect.h"

#include "avatars/AvAgent.h"
#include "avatars/AvApi.h"
#include "avatars/AvManager.h"
#include "avatars/AvModules.h"
#include "avatars/AvSeq.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "engine/map/MapOverlay.h"
#include "graphics/texture/GrTexture.h"
#include "platform/storage/File.h"

#include <cmath>

namespace IAvSelect {

struct State {
    u32 hover = 0, candidate = 0, selected = 0;
    // The hover whose view was removed with remember set; it is hovered again if its view comes
    // back, and a new hover clears it.
    u32 restoreHover = 0;
    // Filled when AvSelectHideAll hides and spent when it shows again.
    u32 savedHover = 0, savedSelected = 0;
    u32 autoTarget = 0, itemCandidates = 0;
    // Seconds for which the current candidate is still favoured over its rivals in BestHostile.
    float boost = 0.0f;
    u32 counter = 0;
    HHandle rings[2] = {};  // files 9089 and 9091
    HMapOverlay marker = nullptr;  // the ground marker of the last move order
};

State s_sel;

// Ids from server events reach the setters: one without a view becomes 0.
u32 Checked(u32 agentId, const char* entry) {
    if (agentId == 0 || AvGetView(agentId)) return agentId;
    LogPrintA(2, "%s: agent %u has no view", entry, agentId);
    return 0;
}

u32 Marked(u32 hover, u32 candidate) {
    return hover ? hover : candidate;
}

AgentView* ViewOf(u32 agentId) {
    return agentId ? AvGetView(agentId) : nullptr;
}

// The candidate carries a label while another agent is hovered and holds the ring; without a hover
// the candidate has the ring itself. Hovering a character of allegiance 3 suppresses the label.
u32 Labelled(u32 hover, u32 candidate) {
    if (!hover || hover == candidate) return 0;
    const AgentView* h = ViewOf(hover);
    if (h && h->kind == kAvKindChar && AvCharGetAllegiance(hover) == 3) return 0;
    return candidate;
}

// Id 0 and an agent whose view is gone give a null from ViewOf and are skipped, so callers pass
// old ids unchecked; Label and Highlight work the same way.
void Ring(u32 agentId, s32 on) {
    if (AgentView* v = ViewOf(agentId)) v->SetRinged(on);
}

void Label(u32 agentId, s32 on) {
    if (AgentView* v = ViewOf(agentId)) v->SetLabelled(on);
}

void Highlight(u32 agentId, s32 on) {
    if (AgentView* v = ViewOf(agentId)) v->SetHighlighted(on);
}

// Decides whether a remembered agent may be hovered or selected again: it needs a view, a view
// mode other than 0 and, for a character, info flag 0x10000 clear.
bool Selectable(u32 agentId) {
    if (!agentId || AvGetViewMode() == 0) return false;
    const AgentView* v = AvGetView(agentId);
    if (!v) return false;
    return !(v->kind == kAvKindChar && (AvCharGetInfoFlags(agentId) & 0x10000));
}

// Picks the highest score within 1250 units on the ground (1562500 is 1250 squared). Scores start
// against 0, so a hostile that scores 0 is not picked.
u32 BestHostile() {
    TArray<u32> ids;
    AvCollectMatching(kAvSelectHostileFilter, &ids);
    const Vec3 f = AvGetFocusPoint();
    float u[2];
    AvGetCameraGroundDirection(u);
    // A fresh boost of 0.2 s gives a factor of 1.1, which sinks to 1 as the time runs out. It
    // keeps the candidate from flickering between two hostiles of similar score.
    const float boost = 1.0f + 0.5f * s_sel.boost;
    u32 best = 0;
    float bestScore = 0.0f;
    for (u32 k = 0; k < ids.Count(); ++k) {
        const AgentView* v = AvGetView(ids[k]);
        if (!v) continue;
        const float dx = v->position.x - f.x, dy = v->position.y - f.y;
        if (dx * dx + dy * dy > 1562500.0f) continue;
        const float score = AvSelectScore(dx, dy, u);
        // The factor favours the candidate whichever comes first in the list. With a best score of
        // 0.50 the candidate needs just over 0.4545 to take over; once it leads with 0.50, a rival
        // needs more than 0.55.
        float against = bestScore;
        if (ids[k] == s_sel.candidate) against = bestScore / boost;
        else if (best && best == s_sel.candidate) against = bestScore * boost;
        if (score > against) {
            best = ids[k];
            bestScore = score;
        }
    }
    return best;
}

u32 NearestItem() {
    TArray<u32> ids;
    AvCollectMatching(kAvSelectItemFilter, &ids);
    const Vec3 f = AvGetFocusPoint();
    u32 best = 0;
    float bestDistance = 0.0f;
    for (u32 k = 0; k < ids.Count(); ++k) {
        const AgentView* v = AvGetView(ids[k]);
        if (!v) continue;
        const float dx = v->position.x - f.x, dy = v->position.y - f.y, dz = v->position.z - f.z;
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        // Items count within 200 units, height included; at equal distance the first one found
        // stays.
        if (d > 200.0f || (best && d >= bestDistance)) continue;
        best = ids[k];
        bestDistance = d;
    }
    return best;
}

// Hostiles take precedence when both switches are on; with neither, or with hidden views, the
// result is 0.
void Search() {
    u32 result = 0;
    if (AvViewsShown()) {
        if (s_sel.autoTarget) result = BestHostile();
        else if (s_sel.itemCandidates) result = NearestItem();
    }
    if (result == s_sel.candidate) return;
    // The boost restarts on a change of candidate, so the new one is the favoured one.
    s_sel.boost = 0.2f;
    AvSelectSetTargets(s_sel.hover, result);
}

HHandle LoadRing(u32 file) {
    char16_t name[8] = {};
    FileIdToName(file, name);
    return GrTextureLoad(name, 32);
}

}  // namespace IAvSelect

using namespace IAvSelect;

void ReleaseMarker() {
    if (s_sel.marker) HandleClose(s_sel.marker);
    s_sel.marker = nullptr;
}

void AvSelectStart() {
    AvModuleNote("AvSelectStart");
    // Handles from an earlier run are closed before State{} overwrites them, otherwise they would
    // be lost.
    ReleaseMarker();
    for (HHandle& t : s_sel.rings)
        if (t) HandleClose(t);
    s_sel = State{};
    s_sel.rings[0] = LoadRing(kAvRingTextureA);
    s_sel.rings[1] = LoadRing(kAvRingTextureB);
}

void AvSelectStop() {
    AvModuleNote("AvSelectStop");
    ReleaseMarker();
    for (HHandle& t : s_sel.rings)
        if (t) HandleClose(t);
    s_sel = State{};
}

// Rates nearness and direction together. At distance 0 nearW is 1 and c is 0, giving (0.2 + 1) /
// 1.2 = 1; straight ahead at 1250 nearW is 0, farW 0.9 and w 1, giving 0.75. Beyond 168 units
// anything outside the 60 degree cone scores 0. The vector u has to be of unit length for c to be
// a cosine.
float AvSelectScore(float dx, float dy, const float u[2]) {
    const float d = std::sqrt(dx * dx + dy * dy);
    const float nearW = std::max(0.0f, (168.0f - d) * 0.005952381f);
    const float farW = std::max(0.0f, (12499.997f - d) * 0.00008000002f);
    const float c = d > 0.0f ? (dx / d) * u[0] + (dy / d) * u[1] : 0.0f;
    const float t = (c - 0.5f) * 2.0f;
    const float w = c > 0.5f ? t * t * t : 0.0f;
    const float m = 1.0f - nearW;
    return (0.2f * (1.0f - m * m) + nearW + w * (farW - nearW)) * 0.8333333f;
}

float AvSelectGetBoost() {
    return s_sel.boost;
}

void AvSelectSetTargets(u32 hover, u32 candidate) {
    hover = Checked(hover, "AvSelectSetTargets");
    candidate = Checked(candidate, "AvSelectSetTargets");
    // Done before the test for hidden views, so a new hover cancels the remembered one even then.
    if (hover) s_sel.restoreHover = 0;
    if (!AvViewsShown()) return;
    if (hover == s_sel.hover && candidate == s_sel.candidate) return;
    // Marks are worked out from the old and the new pair, so s_sel must keep the old ids until the
    // payload below is filled.
    const u32 oldMarked = Marked(s_sel.hover, s_sel.candidate), newMarked = Marked(hover, candidate);
    if (oldMarked != newMarked) {
        Ring(oldMarked, 0);
        Ring(newMarked, 1);
    }
    const u32 oldLabel = Labelled(s_sel.hover, s_sel.candidate), newLabel = Labelled(hover, candidate);
    if (oldLabel != newLabel) {
        Label(oldLabel, 0);
        Label(newLabel, 1);
    }
    const AvTargetChanged r = {newMarked, oldMarked != newMarked ? 1u : 0u,
                               candidate, candidate != s_sel.candidate ? 1u : 0u,
                               hover, hover != s_sel.hover ? 1u : 0u};
    // Stored before the notification, so a listener that calls the getters reads the new ids.
    s_sel.hover = hover;
    s_sel.candidate = candidate;
    AvNotify(UI_MSG_TARGET_CHANGED, uintptr_t(&r));
}

void AvSelectSetHover(u32 agentId) {
    AvSelectSetTargets(agentId, s_sel.candidate);
}

u32 AvSelectGetMarked() {
    return Marked(s_sel.hover, s_sel.candidate);
}

u32 AvSelectGetHover() {
    return s_sel.hover;
}

u32 AvSelectGetCandidate() {
    return s_sel.candidate;
}

u32 AvSelectGetSelected() {
    return s_sel.selected;
}

void AvSelectSetAutoTarget(u32 on) {
    const u32 value = on ? 1 : 0;
    if (value == s_sel.autoTarget) return;
    s_sel.autoTarget = value;
    Search();
}

u32 AvSelectGetAutoTarget() {
    return s_sel.autoTarget;
}

u32 AvSelectGetItemCandidates() {
    return s_sel.itemCandidates;
}

void AvSelectSetItemCandidates(u32 on) {
    const u32 value = on ? 1 : 0;
    if (value == s_sel.itemCandidates) return;
    s_sel.itemCandidates = value;
    Search();
}

void AvSelectSelect(u32 agentId) {
    agentId = Checked(agentId, "AvSelectSelect");
    if (!AvViewsShown() || agentId == s_sel.selected) return;
    Highlight(s_sel.selected, 0);
    Highlight(agentId, 1);
    s_sel.selected = agentId;
}

// The first tick searches and sets the counter to 2, the second takes it to 1 and returns, the
// third takes it to 0 and searches again.
void AvSelectTick(float seconds) {
    AvModuleNote("AvSelectTick");
    s_sel.boost = std::max(0.0f, s_sel.boost - seconds);
    if (s_sel.counter) {
        const u32 was = s_sel.counter--;
        if (was != 1) return;
    }
    Search();
    s_sel.counter = 2;
}

void AvSelectOnViewRemoved(u32 agentId, u32 remember) {
    if (!agentId) return;
    const bool wasHover = agentId == s_sel.hover;
    if (wasHover || agentId == s_sel.candidate)
        AvSelectSetTargets(wasHover ? 0 : s_sel.hover, agentId == s_sel.candidate ? 0 : s_sel.candidate);
    if (wasHover && remember) s_sel.restoreHover = agentId;
    if (agentId == s_sel.selected) AvSelectSelect(0);
}

void AvSelectOnViewAdded(u32 agentId) {
    KV_ASSERTM(agentId != 0, "AvSelect.cpp");
    if (agentId == s_sel.restoreHover && Selectable(agentId)) AvSelectSetHover(agentId);
}

// Setting the same id again would return early in the setters, so each role the agent holds is
// cleared and then set again.
void AvSelectOnViewChanged(u32 agentId) {
    if (!agentId) return;
    if (agentId == s_sel.candidate) {
        AvSelectSetTargets(s_sel.hover, 0);
        AvSelectSetTargets(s_sel.hover, agentId);
    }
    if (agentId == s_sel.hover) {
        AvSelectSetTargets(0, s_sel.candidate);
        AvSelectSetTargets(agentId, s_sel.candidate);
    }
    if (agentId == s_sel.selected) {
        AvSelectSelect(0);
        AvSelectSelect(agentId);
    }
}

// Both directions rely on setters that return early while AvViewsShown() is 0, so it has to be
// called while the views count as shown. The candidate is not saved; the next search finds one.
void AvSelectHideAll(u32 hide) {
    if (hide) {
        ReleaseMarker();
        s_sel.savedHover = s_sel.hover;
        s_sel.savedSelected = s_sel.selected;
        AvSelectSetTargets(0, 0);
        AvSelectSelect(0);
        return;
    }
    if (Selectable(s_sel.savedHover)) AvSelectSetHover(s_sel.savedHover);
    if (Selectable(s_sel.savedSelected)) AvSelectSelect(s_sel.savedSelected);
    s_sel.savedHover = s_sel.savedSelected = 0;
}

// The caller owns the returned handle, as ReleaseMarker shows for the marker. A null overlay skips
// the parameters and is passed on.
HHandle AvSelectCreateRing(u32 style, float size) {
    KV_ASSERTM(style <= 2, "AvSelect.cpp");
    HMapOverlay ring = nullptr;
    if (style == 0) {
        const u32 flags = 18;
        ring = MapOverlayCreateCircle(size, 1, &s_sel.rings[1], &flags);
        const MapOverlayParam p[1] = {{0, 6, 0.785398f}};
        if (ring) MapOverlaySetParams(ring, 1, p);
    } else if (style == 1) {
        const HHandle textures[2] = {s_sel.rings[0], s_sel.rings[0]};
        const u32 flags[2] = {6, 6};
        ring = MapOverlayCreateCircle(size, 2, textures, flags);
        const MapOverlayParam p[2] = {{0, 3, 0.25f}, {0, 5, 0.333333f}};
        if (ring) MapOverlaySetParams(ring, 2, p);
    } else {
        const u32 flags = 2;
        ring = MapOverlayCreateCircle(size, 1, &s_sel.rings[0], &flags);
    }
    return ring;
}

void AvSelectPlaceGroundMarker(const Vec3& position) {
    if (!AvViewsShown()) return;
    if (!std::isfinite(position.x) || !std::isfinite(position.y)) {
        LogPrintA(2, "AvSelectPlaceGroundMarker: the point is not finite");
        return;
    }
    // The overlay is made once and later orders move it, so the colour is set at creation alone.
    if (!s_sel.marker) {
        s_sel.marker = AvSelectCreateRing(kAvGroundMarkerStyle, kAvGroundMarkerRadius);
        if (!s_sel.marker) return;
        const u8 white[4] = {255, 255, 255, 255};
        MapOverlaySetColor(s_sel.marker, white);
    }
    const float facing[2] = {1.0f, 0.0f};
    MapOverlaySetPlacement(s_sel.marker, {position.x, position.y, 0, 0}, facing);
}

HHandle AvSelectGetGroundMarker() {
    return s_sel.marker;
}
