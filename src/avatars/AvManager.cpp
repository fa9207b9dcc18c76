/*
 * Holds the views of all agents in one table indexed by agent id, and files each in a character or
 * other list and in a spatial partition of the map. AvAddView takes a view over and AvRemoveView
 * deletes it, both while the manager runs. In a frame AvUpdateViews moves and re-places the views,
 * then AvCollectRenderModels stamps the visible ones and records which models each drew. Picking
 * reads those stamps and model ranges, so it depends on an earlier collect. Target cycling keeps a
 * history of visited views and measures costs from the focus agent's view.
 */
#include "avatars/AvManager.h"

#include "avatars/AvAgent.h"
#include "avatars/AvModules.h"
#include "avatars/AvSelect.h"
#include "avatars/AvSeq.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/ChCliApi.h"
#include "client/CliUiMsg.h"
#include "client/ChCliQuest.h"
#include "client/MsCliApi.h"
#include "engine/agent/AgApi.h"
#include "engine/map/Map.h"
#include "engine/map/MapEnv.h"
#include "engine/map/MapQuery.h"
#include "engine/map/MapVis.h"
#include "graphics/core/GrDev.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"
#include "models/MdlBuild.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace IAvManager {

constexpr float kPi = 3.14159265358979f;
constexpr float kRayLength = 5000.0f;
constexpr float kCycleLimit = 4500.0f;
// A view without bounds still stands in the cell under it.
constexpr float kMinPartitionRadius = 0.5f;

// A view's cycleLinked flag is set exactly while the view stands in visited, and current, when not
// null, is one of the visited views. Code that changes the list must change the flag with it.
struct Cycler {
    AgentView* current = nullptr;
    u32 filter = 0;
    float x = 0.0f, y = 0.0f, angle = 0.0f;
    std::vector<AgentView*> visited;  // oldest first
};

struct State {
    u32 running = 0;
    std::vector<AgentView*> views;  // by agent id
    std::vector<AgentView*> chars, others;
    Partition partition;
    // Raised by each visibility or area query. Views carry the stamp of the query that last met
    // them, so a new query voids the old answer without a pass to clear it.
    u32 stamp = 0;
    // Rebuilt by AvPickAlongRay. The pointers are not owned, so AvRemoveView has to take a dying
    // view out.
    TArray<AgentView*> nearRay{64};
    // Owned handles of the latest collect. They stay open until the next one because the views'
    // rangeStart and rangeCount index into this array.
    TArray<HModel> frameModels{64};
    TArray<HModel> deferred{64};
    u32 filterA = 0, filterB = 0;
    u32 flags = 0;
    // At most one of the two is nonzero: setting the focus clears observed, and observing clears
    // the focus.
    u32 focus = 0, observed = 0;
    Vec3 focusPoint = {};
    // Falls by one for each hide and rises by one for each show; below zero the views count as
    // hidden.
    s32 hide = 0;
    u32 charCounter = 0;
    Cycler cycler;
};

State s_state;
u32 s_floaterStyle = 0;  // kept across maps

// The real map and graphics services.
u32 RealAltitude(const MapPos* point, float radius, float* altitude, Vec3* normal) {
    if (!MapGetCurrent()) return 0;
    return MapQueryAltitude(point, altitude, radius, normal) ? 1 : 0;
}

void RealTerrainHit(const Vec3& origin, const Vec3& direction, float* length) {
    if (!MapGetCurrent()) return;
    // The map query takes a segment, so the ray is cut at *length and the returned fraction scaled
    // back: with a length of 5000 and a hit at 0.25, *length becomes 1250. Without a hit it keeps
    // the caller's value.
    const Vec3 to = {origin.x + direction.x * *length, origin.y + direction.y * *length,
                     origin.z + direction.z * *length};
    float fraction = 1.0f;
    if (MapQueryTerrainIntersect(origin, to, &fraction) && fraction >= 0.0f && fraction < 1.0f) *length *= fraction;
}

const u32* RealVisMask(u32 kind, u32 level) {
    return MapGetCurrent() ? MapTableLookup(kind, level) : nullptr;
}

void RealUnproject(Vec3* out, u32 depth, float x, float y) {
    float p[3];
    GrTransScreenToWorld(p, depth, x, y);
    *out = {p[0], p[1], p[2]};
}

u32 RealProfile(const Vec3& from, const Vec3& to, TArray<Vec3>* points) {
    return MapGetCurrent() ? MapQueryTerrainLine(from, to, points) : 0;
}

u32 RealSurfaceKind(const MapPos* point) {
    return MapGetCurrent() ? MapQuerySurfaceKind(point) : 0;
}

u32 RealWater(float* level, u32* kind) {
    if (!MapGetCurrent()) return 0;
    *level = MapGetWaterLevel();
    *kind = 0;
    // A level of 3.0e38 or more means a map without water. *level has been written by then, so
    // callers must go by the return value.
    return *level < 3.0e38f ? 1 : 0;
}

const AvMapCalls kReal = {RealAltitude,  RealTerrainHit, MapGetRect,      RealVisMask,
                          RealUnproject, RealProfile,    RealSurfaceKind, RealWater};
AvMapCalls s_calls = kReal;

State& S() {
    return s_state;
}

// A view counts as found when either stamp word matches: word 0 and word 1 belong to the two
// visibility masks, and area queries use word 0 alone. An area query therefore replaces the answer
// of the last visibility query.
bool Found(const AgentView* v) {
    const u32 stamp = S().stamp;
    return v->partition.record.words[0] == stamp || v->partition.record.words[1] == stamp;
}

float PartitionRadius(const AgentView* v) {
    return v->Radius() > kMinPartitionRadius ? v->Radius() : kMinPartitionRadius;
}

void Place(AgentView* v) {
    PartitionUpdateCircle(&S().partition, &v->partition, v->position.x, v->position.y, PartitionRadius(v));
}

std::vector<AgentView*>& ListOf(const AgentView* v) {
    return v->kind == kAvKindChar ? S().chars : S().others;
}

// Every tag of the partition's result cells, each view once per stamp.
template <class Visit>
void WalkResult(Visit&& visit) {
    // An entry with tags in several cells reaches visit once per tag, so a visitor must bear
    // repeats. Stamping twice does no harm, while AvCollectInRect tests the stamp before it
    // collects.
    Partition& p = S().partition;
    for (u32 k = 0; k < p.result.Count(); ++k) {
        PartitionCell* cell = p.result[k];
        for (IPartition::Tag* tag = cell->first; tag; tag = tag->cellNext)
            visit(cell, static_cast<AvPartitionEntry*>(tag->object));
    }
    // The result must be left empty, as AvCollectInRect asserts on entry.
    p.result.SetCount(0);
}

void StampVisible(const Vec3& eye) {
    State& s = S();
    ++s.stamp;
    const u32* seen = s_calls.visMask(0, kAvMaskLevel);
    const u32* below = s_calls.visMask(1, kAvMaskLevel);
    PartitionQueryVisible(&s.partition, {eye.x, eye.y}, seen, below);
    WalkResult([&](PartitionCell* cell, AvPartitionEntry* e) {
        if (cell->marks & 1) e->record.words[0] = s.stamp;
        if (cell->marks & 2) e->record.words[1] = s.stamp;
    });
}

// Target cycling.
AgentView* Source() {
    const u32 focus = AvViewsGetFocusAgent();
    return focus ? AvGetView(focus) : nullptr;
}

// Loads the cycler with the focus view's position and its facing as an angle from 0 to 2 pi. Cost
// reads these fields, so this must succeed before Cost or Valid is called. It fails when the focus
// agent has no view.
bool SetSource() {
    AgentView* src = Source();
    if (!src) return false;
    Cycler& c = S().cycler;
    c.x = src->position.x;
    c.y = src->position.y;
    float a = std::atan2(src->facing[1], src->facing[0]);
    if (a < 0.0f) a += 2.0f * kPi;
    c.angle = a;
    return true;
}

// -> false when v is no candidate; else its cost.
bool Cost(AgentView* v, float* cost) {
    // The cost is distance plus 750 per unit of match weight plus at most 10 for direction. A view
    // 1000 units away, directly behind the source and with weight 1, costs 1000 + 750 + 10 = 1760.
    // Direction thus mostly decides between views at nearly equal distance.
    const Cycler& c = S().cycler;
    float w = 0.0f;
    if (!v->Match(c.filter, &w)) return false;
    const float dx = v->position.x - c.x, dy = v->position.y - c.y;
    float a = std::atan2(dy, dx);
    if (a < 0.0f) a += 2.0f * kPi;
    float delta = c.angle - a;
    if (delta < 0.0f) delta += 2.0f * kPi;
    // Folds the turn to the shorter way round. A facing of 6.2 and a bearing of 0.1 differ by 6.1,
    // which becomes about 0.18.
    if (delta > kPi) delta = 2.0f * kPi - delta;
    *cost = delta * (10.0f / kPi) + w * 750.0f + std::sqrt(dx * dx + dy * dy);
    return *cost <= kCycleLimit;
}

bool Valid(AgentView* v) {
    float cost;
    return Cost(v, &cost);
}

// The view must be in the list: erasing at the end iterator is undefined. Forget asserts this
// before it gets here.
void Unvisit(AgentView* v) {
    auto& list = S().cycler.visited;
    list.erase(std::find(list.begin(), list.end(), v));
    v->cycleLinked = false;
}

// The flags are cleared through the list, so this has to happen before the list is emptied; a flag
// left set would bar its view from later searches.
void ResetCycler(u32 filter) {
    Cycler& c = S().cycler;
    for (AgentView* v : c.visited) v->cycleLinked = false;
    c.visited.clear();
    c.current = nullptr;
    c.filter = filter;
}

// Takes a view out of the history before it is deleted. If it was current, the nearest valid later
// entry takes over, else the nearest valid earlier one: with A, B, C visited and B removed, C is
// tried first, then A. Invalid entries met on the way are dropped, and without a source view they
// all count as invalid.
void Forget(AgentView* v) {
    Cycler& c = S().cycler;
    auto& list = c.visited;
    auto it = std::find(list.begin(), list.end(), v);
    KV_ASSERTM(it != list.end(), "AvManager.cpp");
    if (c.current == v) {
        const bool haveSource = SetSource();
        AgentView* next = nullptr;
        size_t k = size_t(it - list.begin());
        // After it, dropping the invalid ones; then before it.
        for (size_t j = k + 1; j < list.size();) {
            if (haveSource && Valid(list[j])) {
                next = list[j];
                break;
            }
            list[j]->cycleLinked = false;
            list.erase(list.begin() + long(j));
        }
        if (!next) {
            // Erasing entries below k shifts the removed view to the left, which is why Unvisit
            // searches for it again instead of using k.
            for (size_t j = k; j-- > 0;) {
                if (haveSource && Valid(list[j])) {
                    next = list[j];
                    break;
                }
                list[j]->cycleLinked = false;
                list.erase(list.begin() + long(j));
            }
        }
        c.current = next;
    }
    Unvisit(v);
}

// Trims empty slots at the end so that the table's size stays one past the highest id in use.
void ShrinkTable() {
    auto& views = S().views;
    while (!views.empty() && !views.back()) views.pop_back();
}

// Each side must be shorter than 255 cells of 96 * 8 = 768 units, that is 195840 units. Reversed
// corners and values that are not finite are refused; a side of zero length passes.
bool ValidRect(const float r[4]) {
    const float limit = 96.0f * kAvPartitionScale * 255.0f;
    return std::isfinite(r[0]) && std::isfinite(r[1]) && std::isfinite(r[2]) && std::isfinite(r[3]) &&
           r[0] <= r[2] && r[1] <= r[3] && r[2] - r[0] < limit && r[3] - r[1] < limit;
}

}  // namespace IAvManager

using namespace IAvManager;

void AvSetMapHooksForTest(const AvMapCalls* calls) {
    // Starting from the real table means that members of an earlier double do not linger in a new
    // one that leaves them null.
    s_calls = kReal;
    if (!calls) return;
    if (calls->altitude) s_calls.altitude = calls->altitude;
    if (calls->terrainHit) s_calls.terrainHit = calls->terrainHit;
    if (calls->rect) s_calls.rect = calls->rect;
    if (calls->visMask) s_calls.visMask = calls->visMask;
    if (calls->unproject) s_calls.unproject = calls->unproject;
    if (calls->profile) s_calls.profile = calls->profile;
    if (calls->surfaceKind) s_calls.surfaceKind = calls->surfaceKind;
    if (calls->water) s_calls.water = calls->water;
}

const AvMapCalls& AvGetMapCalls() {
    return s_calls;
}

void AvManagerStartup() {
    State& s = S();
    if (s.running) AvManagerShutdown();
    float rect[4] = {0, 0, 0, 0};
    if (!s_calls.rect(rect) || !ValidRect(rect)) {
        LogPrintA(2, "AvManager: the map's rectangle cannot hold the views' partition; views stay unplaced");
        // The partition is still created, on an empty rectangle, because adding, updating and
        // removing views call into it without a check.
        rect[0] = rect[1] = rect[2] = rect[3] = 0.0f;
    }
    PartitionInit(&s.partition);
    s.partition.recordOffset = 0;  // the object is the view's AvPartitionEntry, record first
    PartitionCreate(&s.partition, rect, kAvPartitionScale);
    s.partition.viewCells = kAvViewReach;
    s.stamp = 0;
    s.focus = s.observed = 0;
    s.filterA = s.filterB = 0;
    s.charCounter = 0;
    s.flags = 0;
    s.hide = 0;
    s.focusPoint = {0.0f, 0.0f, 0.0f};
    s.cycler = Cycler{};
    s.running = 1;
}

// The order matters: AvRemoveView asserts that the manager runs and uses the partition, so the
// views go first while running is cleared last. Closing the deferred models after the views also
// catches those handed over during removal.
void AvManagerShutdown() {
    State& s = S();
    if (!s.running) return;
    // Each removal may shrink the table by more than one slot, hence the size test. With views 3
    // and 9, removing 9 cuts the table to 4 entries and ids 8 to 4 are skipped.
    for (u32 id = u32(s.views.size()); id-- > 0;)
        if (s.views.size() > id && s.views[id]) AvRemoveView(s.views[id]);
    for (u32 k = 0; k < s.deferred.Count(); ++k) HandleClose(s.deferred[k]);
    for (u32 k = 0; k < s.frameModels.Count(); ++k) HandleClose(s.frameModels[k]);
    s.deferred.Destroy();
    s.frameModels.Destroy();
    s.nearRay.Destroy();
    // Swapping with an empty vector also gives back the storage, which clear would keep.
    std::vector<AgentView*>().swap(s.views);
    std::vector<AgentView*>().swap(s.chars);
    std::vector<AgentView*>().swap(s.others);
    s.cycler = Cycler{};
    PartitionDestroy(&s.partition);
    s.running = 0;
}

u32 AvManagerRunning() {
    return S().running;
}

// On 1 the manager owns the view and AvRemoveView will delete it; on 0 it stays with the caller.
// Id 0 is refused because the focus calls use it for no agent. The view needs its kind and
// position beforehand, since both decide where it is filed.
u32 AvAddView(AgentView* view) {
    State& s = S();
    KV_ASSERT(s.running && view);
    if (view->agentId == 0 || view->agentId > kAgMaxAgentId) {
        LogPrintA(2, "AvAddView: agent id %u is outside the agent store's range", view->agentId);
        return 0;
    }
    if (s.views.size() <= view->agentId) s.views.resize(view->agentId + 1, nullptr);
    KV_ASSERTM(!s.views[view->agentId], "AvManager.cpp");
    s.views[view->agentId] = view;
    ListOf(view).push_back(view);
    Place(view);
    // Filters may have been set before this view existed, so its highlight bits are worked out
    // here.
    AvRefreshFilterBits(view);
    return 1;
}

// Every structure that holds the raw pointer lets go of it before the delete: cycler, near-ray
// list, character or other list, table and partition. A new place that stores views must be
// cleared here too.
void AvRemoveView(AgentView* view) {
    State& s = S();
    KV_ASSERT(s.running && view);
    if (view->cycleLinked) Forget(view);
    if (view->flags & ViewNearRay) {
        for (u32 k = 0; k < s.nearRay.Count(); ++k) {
            if (s.nearRay[k] != view) continue;
            s.nearRay.MoveRange(k, k + 1, s.nearRay.Count() - k - 1);
            s.nearRay.Truncate(s.nearRay.Count() - 1);
            break;
        }
    }
    AvSelectOnViewRemoved(view->agentId, view->kind == kAvKindChar);
    view->Drain();
    auto& list = ListOf(view);
    // The view's kind must not change between adding and removing, or the search would run in the
    // wrong list and erase at its end.
    list.erase(std::find(list.begin(), list.end(), view));
    if (view->agentId < s.views.size() && s.views[view->agentId] == view) {
        s.views[view->agentId] = nullptr;
        ShrinkTable();
    }
    PartitionRemove(&s.partition, &view->partition);
    // The id is copied out because the message is sent after the delete. Receivers get a pointer
    // to this local array and must not keep it.
    const u32 agent[1] = {view->agentId};
    delete view;
    // The animation monitor drops the agent's row.
    AvNotify(UI_MSG_AGENT_VIEW_DESTROYED, uintptr_t(agent));
}

AgentView* AvGetView(u32 agentId) {
    const State& s = S();
    return agentId < s.views.size() ? s.views[agentId] : nullptr;
}

AgentView* AvGetCharView(u32 agentId) {
    AgentView* v = AvGetView(agentId);
    return v && v->kind == kAvKindChar ? v : nullptr;
}

AgentView* AvGetGadgetView(u32 agentId) {
    AgentView* v = AvGetView(agentId);
    return v && v->kind == kAvKindGadget ? v : nullptr;
}

AgentView* AvGetItemView(u32 agentId) {
    AgentView* v = AvGetView(agentId);
    return v && v->kind == kAvKindItem ? v : nullptr;
}

u32 AvGetViewTableCount() {
    return u32(S().views.size());
}

void AvUpdateViews(float seconds) {
    State& s = S();
    // A model handed to AvDeferModelRelease stays open until the next update begins, so models
    // collected in between can still use it.
    for (u32 k = 0; k < s.deferred.Count(); ++k) HandleClose(s.deferred[k]);
    s.deferred.SetCount(0);
    AvCharAdvanceMeters(seconds);
    if (AvCharQueueCongested()) {
        LogPrintA(2, "Sequence queue congestion");
        AvCharDrainAgentless();
        for (AgentView* v : s.views)
            if (v && v->kind == kAvKindChar) v->Drain();
    }
    // A view's update may not add or remove views; the table is walked by index.
    for (u32 id = 0; id < s.views.size(); ++id) {
        AgentView* v = s.views[id];
        if (!v) continue;
        v->Update(seconds);
        // The update may have moved the view or changed its radius; without this step, queries
        // would look for it in its old cells.
        Place(v);
    }
}

// Renders the characters, then the other views, then the mannequins into frameModels, and gives
// the caller duplicates. The caller closes its own handles, while the manager keeps its set for
// picking.
void AvCollectRenderModels(TArray<HModel>* out, float seconds) {
    State& s = S();
    AvCharMarkerBob(seconds);
    for (u32 k = 0; k < s.frameModels.Count(); ++k) HandleClose(s.frameModels[k]);
    s.frameModels.SetCount(0);
    StampVisible(AvGetCameraEye());
    auto render = [&](AgentView* v) {
        const u32 start = s.frameModels.Count();
        // Views outside the visible cells are rendered too, with 1 as the first argument instead
        // of 0. The range notes what was appended: with 120 models before and 125 after, it is
        // start 120, count 5.
        if (v->Render(Found(v) ? 0 : 1, seconds, &s.frameModels)) {
            v->rangeStart = u16(start);
            v->rangeCount = u16(s.frameModels.Count() - start);
        } else {
            // An empty range keeps the attachment test in AvPickAlongRay from using indices of an
            // earlier frame.
            v->rangeStart = v->rangeCount = 0;
        }
    };
    if (!s.chars.empty()) {
        GrTransPush(GR_TRANS_PROJECTION);
        GrTransPush(GR_TRANS_VIEW);
        for (AgentView* v : s.chars) render(v);
        GrTransPop(GR_TRANS_VIEW, 1);
        GrTransPop(GR_TRANS_PROJECTION, 1);
        // Silhouette shadows may have drawn into their textures.
        if (GrDeviceDefaultId() != 0xFFFFFFFFu) GrDeviceSetRenderTarget(nullptr, nullptr, 1);
    }
    for (AgentView* v : s.others) render(v);
    // Mannequin models come after the views' models and belong to no view's range, so they are
    // drawn but cannot be picked.
    MannequinRender(AvGetCameraEye(), &s.frameModels, seconds);
    for (u32 k = 0; k < s.frameModels.Count(); ++k) out->Add(HandleDuplicate(s.frameModels[k]));
}

void AvCollectMatching(u32 filter, TArray<u32>* out) {
    for (AgentView* v : S().views) {
        float w;
        if (v && v->Match(filter, &w)) out->Add(v->agentId);
    }
}

// The answer goes by partition cell, with no test against the rectangle itself, so a view in a
// touched cell can be reported although it stands outside. The new stamp also changes what
// AvViewFound says.
void AvCollectInRect(const float rect[4], u32 filter, TArray<u32>* out) {
    State& s = S();
    KV_ASSERTM(s.partition.result.Count() == 0, "AvManager.cpp");
    ++s.stamp;
    PartitionRange range;
    PartitionRectToCells(&s.partition, &range, rect);
    PartitionQueryCells(&s.partition, &range);
    std::vector<AgentView*> found;
    WalkResult([&](PartitionCell*, AvPartitionEntry* e) {
        if (e->record.words[0] == s.stamp) return;
        e->record.words[0] = s.stamp;
        found.push_back(e->view);
    });
    // Matching waits until the walk is over and the partition's result has been emptied.
    for (AgentView* v : found) {
        float w;
        if (v->Match(filter, &w)) out->Add(v->agentId);
    }
}

u32 AvGetVisitStamp() {
    return S().stamp;
}

u32 AvViewFound(const AgentView* view) {
    return Found(view) ? 1 : 0;
}

AgentView* AvPickAtScreen(u32 filter, float x, float y) {
    Vec3 near, far;
    s_calls.unproject(&near, 0, x, y);
    s_calls.unproject(&far, 1, x, y);
    Vec3 d = {far.x - near.x, far.y - near.y, far.z - near.z};
    const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // The negated comparison also catches a length that is not a number, which would otherwise
    // pass into the direction.
    if (!(l > 0.0f) || !std::isfinite(l)) return nullptr;
    d = {d.x / l, d.y / l, d.z / l};
    return AvPickAlongRay(filter, near, d);
}

// Finds the best view on the ray among those met by the latest stamp and matching the filter. Body
// hits win over attachment hits even when the attachment is nearer. The same pass refreshes the
// ViewNearRay flags.
AgentView* AvPickAlongRay(u32 filter, const Vec3& origin, const Vec3& direction) {
    State& s = S();
    if (!s.running) return nullptr;
    float length = kRayLength;
    s_calls.terrainHit(origin, direction, &length);
    // Written as a negation so that a length that is not a number also falls back to the full ray.
    if (!(length <= kRayLength)) length = kRayLength;
    float bodyBest = length, attachBest = length;
    float minDistance = 500.0f;
    if (AgentView* focus = AvGetView(AvViewsGetFocusAgent())) {
        const float dx = focus->position.x - origin.x, dy = focus->position.y - origin.y,
                    dz = focus->position.z - origin.z;
        // Hits in front of the focus view are ignored so that views between the eye and it do not
        // catch the pick: at 600 units from the origin, a hit must lie beyond 540. Without a focus
        // view the bound is 500.
        minDistance = 0.9f * std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    const bool shown = AvViewsShown() != 0;
    for (u32 k = 0; k < s.nearRay.Count(); ++k) {
        AgentView* v = s.nearRay[k];
        float w;
        // A flagged view is tested with 0.125 to stay, an unflagged one below with 0.025 to enter,
        // so the two decisions have separate thresholds.
        const bool keep = Found(v) && v->Match(filter, &w) && shown && v->NearRay(origin, direction, length, 0.125f);
        if (!keep) v->SetFlag(ViewNearRay, 0);
    }
    // The list is emptied here and refilled in the loop below from the flags that remain.
    s.nearRay.SetCount(0);
    AgentView* body = nullptr;
    AgentView* attach = nullptr;
    for (AgentView* v : s.views) {
        if (!v || !Found(v)) continue;
        float w = 0.0f;
        if (!v->Match(filter, &w)) continue;
        if (shown && !(s.flags & kAvManNoNearRay)) {
            if (v->flags & ViewNearRay) {
                s.nearRay.Add(v);
            } else if (v->NearRay(origin, direction, length, 0.025f)) {
                v->SetFlag(ViewNearRay, 1);
                s.nearRay.Add(v);
            }
        }
        float t = bodyBest;
        if (v->Pick(origin, direction, &t)) {
            // The weight adds 200 units per point, capped at the ray's length. With a length of
            // 1000, a hit at 950 and weight 1 give 1150, cut to 1000, which still wins if nothing
            // better was found; uncapped it would be lost.
            const float d = std::min(w * 200.0f + t, length);
            if (d > minDistance && d <= bodyBest) {
                bodyBest = d;
                body = v;
            }
        }
        // Once a body is hit, attachments can no longer win, so the costlier test is skipped for
        // the remaining views.
        if (body || !(v->flags & ViewPosed) || !v->opacity) continue;
        // The attachment test: the view's own models of this frame, which
        // are the graphics models its render drew.
        bool hit = false;
        float at = attachBest;
        for (u32 m = v->rangeStart; m < u32(v->rangeStart) + v->rangeCount && m < s.frameModels.Count(); ++m) {
            const float o[3] = {origin.x, origin.y, origin.z}, dir[3] = {direction.x, direction.y, direction.z};
            // All models share at, so a later model starts from the distance that an earlier one
            // left.
            if (GrModelIntersectRay(s.frameModels[m], o, dir, 0.01f, &at, 0)) hit = true;
        }
        if (hit) {
            const float d = std::min(w * 200.0f + at, length);
            if (d > 20.0f && d <= attachBest) {
                attachBest = d;
                attach = v;
            }
        }
    }
    return body ? body : attach;
}

namespace IAvManager {

// A changed filter word sets its bit on exactly the views that match it.
void SetFilter(u32* word, u32 bit, u32 filter) {
    if (filter == *word) return;
    for (AgentView* v : S().views) {
        float w;
        // A filter of 0 matches nothing and clears the bit on every view without calling Match.
        if (v) v->SetFlag(bit, filter && v->Match(filter, &w));
    }
    *word = filter;
}

}  // namespace IAvManager

void AvSetFilterA(u32 filter) {
    SetFilter(&S().filterA, ViewMatchA, filter);
}

void AvSetFilterB(u32 filter) {
    SetFilter(&S().filterB, ViewMatchB, filter);
}

void AvRefreshFilterBits(AgentView* view) {
    const State& s = S();
    float w;
    view->SetFlag(ViewMatchA, s.filterA && view->Match(s.filterA, &w));
    view->SetFlag(ViewMatchB, s.filterB && view->Match(s.filterB, &w));
}

void AvViewsSetFocusAgent(u32 agentId) {
    State& s = S();
    const u32 old = s.focus;
    // The old agent loses its focus state before the new one gains it, so focusing the same agent
    // again leaves the state on.
    if (AvGetCharView(old)) AvCharSetFocusState(old, 0);
    if (AvGetCharView(agentId)) AvCharSetFocusState(agentId, 1);
    s.focus = agentId;
    s.observed = 0;
    const u32 player = MsCliGetPlayerId();
    // A player id above the limit is not looked up and gives own agent 0; a nonzero focus then
    // counts as spectating.
    const u32 own = player <= 0x0FFFFFFF ? ChCliGetPlayerAgentId(player) : 0;
    if (agentId != own) s.flags |= kAvManSpectating;
    else s.flags &= ~kAvManSpectating;
    AvItemRefreshOwnership();
    if (AgentView* v = AvGetView(agentId)) AvRefreshFilterBits(v);
    if (AgentView* v = AvGetView(old)) AvRefreshFilterBits(v);
}

// Follows an agent by its map marker instead of its view. With the focus at 0 there is no source
// view, so target cycling returns null meanwhile.
u32 AvObserveAgent(u32 agentId) {
    State& s = S();
    ChCliAgentMarker marker = {};
    // The agent comes from the server: one without a marker changes nothing.
    if (!ChCliGetAgentMarker(agentId, &marker)) {
        LogPrintA(2, "AvObserveAgent: agent %u has no map marker", agentId);
        return 0;
    }
    const u32 old = s.focus;
    if (AvGetCharView(old)) AvCharSetFocusState(old, 0);
    s.flags |= kAvManSpectating;
    s.focus = 0;
    s.observed = agentId;
    const MapPos p = {marker.position.x, marker.position.y, marker.position.plane, 0};
    // The focus point sits at altitude 0 if the map query gives none.
    float altitude = 0.0f;
    Vec3 normal;
    s_calls.altitude(&p, 0.0f, &altitude, &normal);
    s.focusPoint = {p.x, p.y, altitude};
    AvItemRefreshOwnership();
    if (AgentView* v = AvGetView(old)) AvRefreshFilterBits(v);
    return 1;
}

u32 AvViewsGetFocusAgent() {
    // The stored focus may name an agent that has no view at the moment; callers get 0 until one
    // exists.
    return AvGetView(S().focus) ? S().focus : 0;
}

u32 AvGetObservedAgent() {
    return S().observed;
}

u32 AvIsSpectating() {
    return (MsCliIsObserving() || (S().flags & kAvManSpectating)) ? 1 : 0;
}

void AvSetFocusPoint(const Vec3& point) {
    S().focusPoint = point;
}

Vec3 AvGetFocusPoint() {
    return S().focusPoint;
}

// Hides nest, and the views change when the count leaves or reaches zero: two hides give -2, the
// first show gives -1 and changes nothing, the second gives 0 and shows them. Each hide therefore
// needs its own show.
s32 AvHideAllViews() {
    State& s = S();
    if (s.hide == 0) {
        AvSelectHideAll(1);
        for (AgentView* v : s.views)
            if (v) v->SetFlag(ViewHidden, 1);
    }
    return --s.hide;
}

s32 AvShowAllViews() {
    State& s = S();
    if (++s.hide == 0) {
        for (AgentView* v : s.views)
            if (v) v->SetFlag(ViewHidden, 0);
        AvSelectHideAll(0);
    }
    return s.hide;
}

s32 AvViewsShown() {
    return S().hide >= 0 ? 1 : 0;
}

void AvSetManagerFlags(u32 bits) {
    S().flags |= bits;
}

void AvClearManagerFlags(u32 bits) {
    S().flags &= ~bits;
}

u32 AvTestManagerFlags(u32 bits) {
    return S().flags & bits;
}

// Ownership of the handle passes to the manager, which closes it at the next update or at
// shutdown.
void AvDeferModelRelease(HModel model) {
    S().deferred.Add(model);
}

void AvCharCounterRaise() {
    ++S().charCounter;
}

void AvCharCounterLower() {
    KV_ASSERTM(S().charCounter > 0, "AvManager.cpp");
    --S().charCounter;
}

s32 AvCharCounterNonZero() {
    return S().charCounter ? 1 : 0;
}

void AvSetFloaterStyle(u32 style) {
    s_floaterStyle = style;
}

u32 AvGetFloaterStyle() {
    return s_floaterStyle;
}

// Starts a new history with the cheapest candidate as its one entry. The strict comparison against
// the limit leaves out a cost of exactly 4500, which Cost itself would accept.
AgentView* AvCycleNearest(u32 filter) {
    if (!S().running || !SetSource()) return nullptr;
    ResetCycler(filter);
    Cycler& c = S().cycler;
    AgentView* best = nullptr;
    float bestCost = kCycleLimit;
    for (AgentView* v : S().views) {
        float cost;
        if (v && Cost(v, &cost) && cost < bestCost) {
            bestCost = cost;
            best = v;
        }
    }
    if (best) {
        c.visited.push_back(best);
        best->cycleLinked = true;
    }
    c.current = best;
    return best;
}

// Tries three steps in turn: the next valid entry after the current one, then the cheapest view
// not yet visited, then a wrap to the oldest entry. Entries that became invalid lose their link
// and can be found again later as unvisited.
AgentView* AvCycleNext(u32 filter) {
    if (!S().running || !SetSource()) return nullptr;
    Cycler& c = S().cycler;
    if (filter != c.filter) ResetCycler(filter);
    auto& list = c.visited;
    const bool hadCurrent = c.current != nullptr;
    if (c.current) {
        size_t k = size_t(std::find(list.begin(), list.end(), c.current) - list.begin()) + 1;
        while (k < list.size()) {
            if (Valid(list[k])) return c.current = list[k];
            list[k]->cycleLinked = false;
            list.erase(list.begin() + long(k));
        }
    }
    AgentView* best = nullptr;
    float bestCost = __builtin_inff();
    for (AgentView* v : S().views) {
        float cost;
        if (v && !v->cycleLinked && Cost(v, &cost) && cost <= bestCost) {
            bestCost = cost;
            best = v;
        }
    }
    if (best) {
        list.push_back(best);
        best->cycleLinked = true;
        return c.current = best;
    }
    // The oldest valid entry moves to the back as it becomes current: A, B, C with C current turns
    // into B, C, A with A current, and stepping back from there gives C. A lone candidate is
    // returned again.
    if (hadCurrent && !list.empty()) {
        while (!list.empty()) {
            AgentView* v = list.front();
            list.erase(list.begin());
            if (Valid(v)) {
                list.push_back(v);
                return c.current = v;
            }
            v->cycleLinked = false;
        }
    }
    return c.current = nullptr;
}

// The mirror of AvCycleNext: older entries first, then the most expensive unvisited view, then the
// newest entry. New finds go to the front, so A, B with A current becomes X, A, B with X current.
AgentView* AvCyclePrevious(u32 filter) {
    if (!S().running || !SetSource()) return nullptr;
    Cycler& c = S().cycler;
    if (filter != c.filter) ResetCycler(filter);
    auto& list = c.visited;
    const bool hadCurrent = c.current != nullptr;
    if (c.current) {
        size_t k = size_t(std::find(list.begin(), list.end(), c.current) - list.begin());
        while (k-- > 0) {
            if (Valid(list[k])) return c.current = list[k];
            list[k]->cycleLinked = false;
            list.erase(list.begin() + long(k));
        }
    }
    AgentView* best = nullptr;
    float bestCost = 0.0f;
    for (AgentView* v : S().views) {
        float cost;
        if (v && !v->cycleLinked && Cost(v, &cost) && cost >= bestCost) {
            bestCost = cost;
            best = v;
        }
    }
    if (best) {
        list.insert(list.begin(), best);
        best->cycleLinked = true;
        return c.current = best;
    }
    if (hadCurrent && !list.empty()) {
        while (!list.empty()) {
            AgentView* v = list.back();
            list.pop_back();
            if (Valid(v)) {
                list.insert(list.begin(), v);
                return c.current = v;
            }
            v->cycleLinked = false;
        }
    }
    return c.current = nullptr;
}

AgentView* AvCycleCurrent() {
    return S().cycler.current;
}

void AvCycleVisited(TArray<u32>* agentIds) {
    for (AgentView* v : S().cycler.visited) agentIds->Add(v->agentId);
}
