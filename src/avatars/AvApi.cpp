/*
 * Gates the calls that reach the agent views and forwards them to the manager, character, gadget,
 * item, selection, sound and effect modules. It keeps one small shared state: whether the views
 * run, the instance type and mission row of the map, and the shadow quality saved during a
 * cinematic. AvStartup fills that state and opens the gate, and AvShutdown closes it again. Views
 * are made through Create, which replaces the agent's old view and picks the factory by kind. Once
 * a frame AvFrameUpdate advances time and the views, and AvRender gathers their models into one
 * list.
 */
#include "avatars/AvApi.h"

#include "avatars/AvApiEvent.h"
#include "avatars/AvChar.h"
#include "avatars/CpsApi.h"
#include "avatars/AvFlag.h"
#include "avatars/AvFootprint.h"
#include "avatars/AvGadget.h"
#include "avatars/AvGhost.h"
#include "avatars/AvItem.h"
#include "avatars/AvManager.h"
#include "avatars/AvModules.h"
#include "avatars/AvMusic.h"
#include "avatars/AvProj.h"
#include "avatars/AvReact.h"
#include "avatars/AvStreak.h"
#include "avatars/AvSound.h"
#include "avatars/AvSelect.h"
#include "avatars/AvShadow.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/ChCliQuest.h"
#include "client/ChCliViews.h"
#include "client/MsCliApi.h"
#include "const/ConstMission.h"
#include "const/ConstSound.h"
#include "engine/agent/AgApi.h"
#include "frames/FrMsg.h"
#include "platform/storage/File.h"
#include "sound/SndMain.h"

#include <cmath>

namespace IAvApi {

// The initial values are those ResetPerMapValues puts back: mode 2 and no mission row mean that no
// map is loaded.
struct State {
    u32 running = 0;
    u32 viewMode = 2;
    const u32* mission = nullptr;
    u32 cinematicShadows = 0;
};

State s_api;

const char* KindName(u32 kind) {
    return kind == kAvKindChar ? "character" : kind == kAvKindGadget ? "gadget" : "item";
}

// Calls that arrive while the views are stopped: a map may have failed to load.
bool Running(const char* entry) {
    if (s_api.running) return true;
    // The address of the entry's name is the log key, so different entries log under different
    // keys.
    LogPrintKeyedA(2, reinterpret_cast<uintptr_t>(entry), 0, "%s: the agent views are not running", entry);
    return false;
}

// Any existing view of the agent is replaced; -> the new view or null.
// characterId is the gadget's type or the item for those kinds.
AgentView* Create(u32 agentId, u32 kind, u32 characterId = 0, u32 playerId = 0) {
    // The range is tested first, so the agent store is asked only about ids from 1 to
    // kAgMaxAgentId. The AgentView constructor relies on the agent being known.
    if (agentId == 0 || agentId > kAgMaxAgentId || !AgIsAgentKnown(agentId)) {
        LogPrintA(2, "AvApi: no %s view for agent %u, which the agent store does not hold", KindName(kind), agentId);
        return nullptr;
    }
    // The old view goes before the new one is built, so the two never stand side by side for one
    // agent. Its kind is logged while the pointer is still good.
    if (AgentView* old = AvGetView(agentId)) {
        LogPrintA(2, "Agentview type %d replaced by %s", s32(old->kind), KindName(kind));
        AvRemoveView(old);
    }
    if (kind == kAvKindChar) return AvCharCreate(agentId, characterId, playerId);
    if (kind == kAvKindGadget) return AvGadgetCreate(agentId, characterId);
    return AvItemCreate(agentId, characterId);
}

// Both character entries end here; an agent that is no player passes playerId 0. The selection
// learns of the view before the broadcast, so a listener finds it already informed. Gadget and
// item creation make neither call.
void CreateChar(u32 agentId, u32 characterId, u32 playerId) {
    if (!Running("AvCreateCharView") || !Create(agentId, kAvKindChar, characterId, playerId)) return;
    AvSelectOnViewAdded(agentId);
    AvNotify(UI_MSG_AGENT_VIEW_ADDED, agentId);
}

void SetPerMapValues() {
    s_api.viewMode = MsCliGetInstanceType();
    const u32 map = MsCliGetMapId();
    // A map id past the constant table leaves no mission row, and the getters of its words then
    // answer 0.
    s_api.mission = map < kConstMissionCount ? ConstMissionGet(map) : nullptr;
}

void ResetPerMapValues() {
    s_api.viewMode = 2;
    s_api.mission = nullptr;
}

}  // namespace IAvApi

using namespace IAvApi;

// Starting twice is allowed: the running set is shut down first, which also empties the agent
// store.
void AvStartup() {
    if (s_api.running) AvShutdown();
    AvManagerStartup();
    // The map values are set before the other modules start, so one that asks for the view mode
    // while starting gets that of the new map.
    SetPerMapValues();
    AvDecalStartup();
    AvFootprintStartup();
    AvShadowStartup();
    AvCharStartup();
    AvSelectStart();
    AvSoundStart();
    AvMusicStart();
    AvTriggerStartup();
    // Raised last, so an entry called while the modules are still starting is refused.
    s_api.running = 1;
}

void AvShutdown() {
    // The agent store empties even when the views never started (a map that
    // failed to load).
    AgApiRemoveAll(1);
    // Like the emptying of the store, this runs even when the views never started, and while the
    // gate is still open if they did.
    AvReactShutdown();
    if (!s_api.running) return;
    // The gate closes before the modules stop, so an entry called during the teardown is turned
    // away, and a second shutdown ends at the test above.
    s_api.running = 0;
    AvUtilShutdown();
    AvCharForgetPets();
    GhostsShutdown();
    AvStreakShutdown();
    AvProjShutdown();
    AvMusicStop();
    AvSoundStop();
    AvTriggersShutdown();
    AvSelectStop();
    AvFlagStop();
    AvItemShutdown();
    AvGadgetShutdown();
    AvCharShutdown();
    AvMannequinShutdown();
    AvCharAnimReleaseAll();
    AvGadgetStaticsShutdown();
    AvShadowShutdown();
    AvFootprintShutdown();
    AvDecalShutdown();
    ResetPerMapValues();
    AvCharPoolsShutdown();
    // The manager was started first and stops last, after the modules that work on its views.
    AvManagerShutdown();
}

u32 AvIsRunning() {
    return s_api.running;
}

void AvFrameUpdate(float seconds) {
    if (seconds == 0.0f || !s_api.running) return;
    // The agent clock counts whole milliseconds: 0.0166 s becomes 17. A frame of 0.0004 s rounds
    // to 0 and leaves the clock standing, while the views still receive their 0.0004 s. A negative
    // time advances the clock by 0.
    const float ms = std::nearbyint(seconds * 1000.0f);
    AgApiAdvanceClientTime(ms > 0.0f ? s32(ms) : 0);
    AvCharShowPendingEffects();
    AvDecalUpdate();
    AvMusicUpdate(seconds);
    AvTriggersAdvance(seconds);
    AvUpdateViews(seconds);
    AvSelectTick(seconds);
    // Comes after the views and the selection have been updated for this frame.
    AvShadowCommitSwaps();
}

// The list is filled in a fixed order: footprints, ghosts, views, projectiles, streaks. first and
// count mark only the views' part. With an empty list, 3 footprint models, 2 ghosts and 10 view
// models give first 5 and count 10. While the views are stopped both are 0 and the list is
// untouched.
void AvRender(TArray<HModel>* list, u32* first, float seconds, u32* count) {
    *first = *count = 0;
    if (!s_api.running) return;
    CpsUpdate(seconds);
    AvShadowAssign(AvViewsGetFocusAgent());
    AvFootprintCollect(list);
    GhostsRender(list, seconds);
    *first = list->Count();
    AvCollectRenderModels(list, seconds);
    *count = list->Count() - *first;
    // Added after count is taken, so projectile and streak models stay outside the marked range.
    AvProjRender(list, seconds);
    AvStreaksFrame(list, seconds);
}

// Works without the gate, so the camera can be set while the views are stopped. From eye (0, 0, 0)
// to target (3, 4, 12) the length is 13 and the direction (3/13, 4/13, 12/13).
void AvSetCamera(const Vec3& eye, const Vec3& target) {
    AvCameraRecord* c = AvCamera();
    c->eye = eye;
    c->target = target;
    Vec3 d = {target.x - eye.x, target.y - eye.y, target.z - eye.z};
    const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    c->direction = l > 0.0f ? Vec3{d.x / l, d.y / l, d.z / l} : Vec3{0.0f, 0.0f, 0.0f};
    // The ground direction is normalised on its own: (3, 4) has length 5 and gives (0.6, 0.8). A
    // camera looking straight down has a unit direction but a ground pair of zeros, and equal
    // points give zeros in both, which avoids dividing by 0.
    const float g = std::sqrt(d.x * d.x + d.y * d.y);
    c->ground[0] = g > 0.0f ? d.x / g : 0.0f;
    c->ground[1] = g > 0.0f ? d.y / g : 0.0f;
}

void AvEnterCinematic() {
    if (!Running("AvEnterCinematic")) return;
    AvSetManagerFlags(kAvManCinematic);
    AvHideAllViews();
    // The quality in force is saved before it is replaced; AvLeaveCinematic restores it, so the
    // two calls belong in pairs.
    s_api.cinematicShadows = AvGetShadowQuality();
    AvSetShadowQuality(1);
}

void AvLeaveCinematic() {
    if (!Running("AvLeaveCinematic")) return;
    AvClearManagerFlags(kAvManCinematic);
    AvShowAllViews();
    // The ids are copied to a list first, so the calls below do not run inside a walk over the
    // views.
    TArray<u32> chars;
    AvCollectMatching(kAvKindChar, &chars);
    for (u32 k = 0; k < chars.Count(); ++k) AvCharLeaveCinematic(chars[k]);
    AvSetShadowQuality(s_api.cinematicShadows);
}

s32 AvIsCinematic() {
    return s_api.running && AvTestManagerFlags(kAvManCinematic) ? 1 : 0;
}

// A mood of 23 or more is dropped without a log line.
void AvSetMusicMood(u32 mood) {
    if (mood < 23) AvSoundSetMusicMood(mood);
}

u32 AvGetViewMode() {
    return s_api.viewMode;
}

u32 AvGetDisplayFlags() {
    return s_api.mission ? s_api.mission[4] : 0;
}

u32 AvGetMissionWord2() {
    return s_api.mission ? s_api.mission[2] : 0;
}

void AvCreateCharView(u32 agentId, u32 characterId) {
    CreateChar(agentId, characterId, 0);
}

void AvCreatePlayerCharView(u32 agentId, u32 characterId, u32 playerId) {
    CreateChar(agentId, characterId, playerId);
}

void AvRemoveCharView(u32 agentId) {
    if (!Running("AvRemoveCharView")) return;
    if (AgentView* v = AvGetCharView(agentId)) AvRemoveView(v);
    // Sent whether or not a view was found, so listeners must accept the id of an agent that had
    // none.
    AvNotify(UI_MSG_AGENT_VIEW_REMOVED, agentId);
}

void AvCreateGadgetView(u32 agentId, u32 gadgetId) {
    if (Running("AvCreateGadgetView")) Create(agentId, kAvKindGadget, gadgetId);
}

void AvRemoveGadgetView(u32 agentId) {
    if (!Running("AvRemoveGadgetView")) return;
    AgentView* v = AvGetGadgetView(agentId);
    if (!v) {
        LogPrintA(2, "AvRemoveGadgetView: agent %u has no gadget view", agentId);
        return;
    }
    AvRemoveView(v);
}

void AvCreateItemView(u32 agentId, u32 item) {
    if (Running("AvCreateItemView")) Create(agentId, kAvKindItem, item);
}

void AvRemoveItemView(u32 agentId) {
    if (!Running("AvRemoveItemView")) return;
    AgentView* v = AvGetItemView(agentId);
    // The held bit 0x10000 lies above the flags that AvAgent.h lists, the last of which is 0x4000.
    // A missing view passes silently, unlike that of a gadget.
    if (v && !(v->flags & 0x10000)) AvRemoveView(v);
}

void AvGiveItem(u32 itemAgent, u32 holderAgent) {
    if (!Running("AvGiveItem")) return;
    AgentView* holder = AvGetView(holderAgent);
    if (!holder) return;
    // Reached only when the holder has a view. If the holder is itself an item, this is the sole
    // effect of the call.
    ItemSkipDrop(itemAgent);
    if (holder->kind == kAvKindChar) AvItemHold(itemAgent, holderAgent);
    else if (holder->kind == kAvKindGadget) GadgetAddRelease(itemAgent, holderAgent);
}

s32 AvIsAgentValid(u32 agentId) {
    if (!Running("AvIsAgentValid")) return 0;
    return AvGetView(agentId) && AgIsAgentKnown(agentId) ? 1 : 0;
}

u32 AvIsBodyWhole(u32 agentId) {
    if (!Running("AvIsBodyWhole")) return 0;
    const CCharView* v = AvGetView(agentId) ? AvCharView(agentId) : nullptr;
    if (!v || !v->body || !v->bodySet) return 0;
    // A body that is not a player's counts as whole once its set exists; a player's must also pass
    // CpsIsPlayerWhole.
    return !v->bodyIsPlayer || CpsIsPlayerWhole(v->body) ? 1 : 0;
}

u32 AvGetType(u32 agentId) {
    if (!Running("AvGetType")) return 0;
    AgentView* v = AvGetView(agentId);
    return v ? v->kind : 0;
}

bool AvGetPosition(Vec3* out, u32 agentId) {
    *out = {0.0f, 0.0f, 0.0f};
    AgentView* v = Running("AvGetPosition") ? AvGetView(agentId) : nullptr;
    if (!v) return false;
    *out = v->position;
    return true;
}

bool AvGetVelocity(Vec3* out, u32 agentId) {
    *out = {0.0f, 0.0f, 0.0f};
    AgentView* v = Running("AvGetVelocity") ? AvGetView(agentId) : nullptr;
    if (!v) return false;
    v->GetVelocity(out);
    return true;
}

bool AvGetFacing(float out[2], u32 agentId) {
    out[0] = out[1] = 0.0f;
    AgentView* v = Running("AvGetFacing") ? AvGetView(agentId) : nullptr;
    if (!v) return false;
    out[0] = v->facing[0];
    out[1] = v->facing[1];
    return true;
}

bool AvGetHeight(u32 agentId, float* out) {
    *out = 0.0f;
    AgentView* v = Running("AvGetHeight") ? AvGetView(agentId) : nullptr;
    if (!v) return false;
    *out = v->Height();
    return true;
}

// This getter and its like test the state directly, so polling them while the views are stopped
// writes no log lines.
u32 AvGetFocusAgent() {
    return s_api.running ? AvViewsGetFocusAgent() : 0;
}

void AvSetFocusAgent(u32 agentId) {
    if (!Running("AvSetFocusAgent")) return;
    AvViewsSetFocusAgent(agentId);
    // The payload lives in this stack frame, so a receiver may read the pointer only during the
    // notification.
    const u32 payload[1] = {agentId};
    AvNotify(UI_MSG_FOCUS_AGENT_CHANGED, uintptr_t(payload));
}

u32 AvGetFocusMarker() {
    return s_api.running ? AvGetObservedAgent() : 0;
}

void AvObserve(u32 agentId) {
    if (!Running("AvObserve") || !AvObserveAgent(agentId)) return;
    // Zeroed first, so a field that ChCliGetAgentMarker leaves alone is sent as 0.
    ChCliAgentMarker marker = {};
    ChCliGetAgentMarker(agentId, &marker);
    const AvObservedAgent r = {agentId, marker.position.x, marker.position.y, marker.position.plane,
                               marker.position.reserved};
    AvNotify(UI_MSG_OBSERVED_AGENT_CHANGED, uintptr_t(&r));
}

void AvCollectViews(u32 filter, TArray<u32>* out) {
    if (Running("AvCollectViews")) AvCollectMatching(filter, out);
}

void AvCollectViewsInRect(const float rect[4], u32 filter, TArray<u32>* out) {
    if (Running("AvCollectViewsInRect")) AvCollectInRect(rect, filter, out);
}

u32 AvPickAgent(u32 filter, float x, float y) {
    if (!Running("AvPickAgent")) return 0;
    AgentView* v = AvPickAtScreen(filter, x, y);
    return v ? v->agentId : 0;
}

s32 AvHideAll() {
    return Running("AvHideAll") ? AvHideAllViews() : 0;
}

s32 AvShowAll() {
    return Running("AvShowAll") ? AvShowAllViews() : 0;
}

const u16* AvGetFootprintGrid(u32 size[2]) {
    size[0] = size[1] = 0;
    return s_api.running ? AvFootprintGetMarks(&size[0], &size[1]) : nullptr;
}

bool AvSetViewMaxOpacity(u32 agentId, u8 value) {
    AgentView* v = Running("AvSetViewMaxOpacity") ? AvGetView(agentId) : nullptr;
    if (!v) return false;
    v->SetMaxOpacity(value);
    return true;
}

u32 AvGetHoverOrSelected() {
    return s_api.running ? AvSelectGetMarked() : 0;
}

u32 AvGetCandidate() {
    return s_api.running ? AvSelectGetCandidate() : 0;
}

u32 AvGetSelected() {
    return s_api.running ? AvSelectGetSelected() : 0;
}

u32 AvGetHover() {
    return s_api.running ? AvSelectGetHover() : 0;
}

void AvSetHover(u32 agentId) {
    if (Running("AvSetHover")) AvSelectSetHover(agentId);
}

void AvSetSelected(u32 agentId) {
    if (Running("AvSetSelected")) AvSelectSelect(agentId);
}

namespace IAvApi {

// The targeting entries move the hover, not the selection. When the cycler finds nothing, agent 0
// is passed on, so the former hover is not kept.
u32 Hover(AgentView* v) {
    const u32 agent = v ? v->agentId : 0;
    AvSelectSetHover(agent);
    return agent;
}

}  // namespace IAvApi

u32 AvTargetNearest(u32 filter) {
    return Running("AvTargetNearest") ? Hover(AvCycleNearest(filter)) : 0;
}

u32 AvTargetNext(u32 filter) {
    return Running("AvTargetNext") ? Hover(AvCycleNext(filter)) : 0;
}

u32 AvTargetPrevious(u32 filter) {
    return Running("AvTargetPrevious") ? Hover(AvCyclePrevious(filter)) : 0;
}

void AvSetAutoTarget(u32 on) {
    if (Running("AvSetAutoTarget")) AvSelectSetAutoTarget(on);
}

void AvSetItemCandidates(u32 on) {
    if (Running("AvSetItemCandidates")) AvSelectSetItemCandidates(on);
}

void AvSelectSetOptionA(u32 on) {
    AvSetAutoTarget(on);
}

void AvSelectSetOptionB(u32 on) {
    AvSetItemCandidates(on);
}

void AvSetDisplayFlag(u32 value) {
    AvSetFloaterStyle(value ? 1 : 0);
}

void AvPlaceFlag(u32 index, const Vec3& position) {
    if (Running("AvPlaceFlag")) AvFlagPlace(index, position);
}

void AvRemoveFlag(u32 index) {
    if (Running("AvRemoveFlag")) AvFlagRemove(index);
}

void AvPlaceGroundMarker(const Vec3& position) {
    if (Running("AvPlaceGroundMarker")) AvSelectPlaceGroundMarker(position);
}

void AvLogSave() {
    LogPrintA(2, "AgentView log saved to disk");
}

void AvPlayInterfaceSound(u32 index) {
    // File 0 means there is no sound for the number. The gate is not consulted, so interface
    // sounds play without the views too.
    const u32 file = ConstSoundGetInterfaceFile(index);
    if (!file) return;
    char16_t name[16];
    FileIdToName(file, name);
    // Played as the interface's own sounds are (UiSoundPlay without its flag).
    SndPlay(name, 8258);
}

// This and the next three are empty but have addresses, so their slots in the client's table can
// be called without a null test.
void AvRemovePlayer(u32) {}

void AvSetRelation(u32, u32) {}

void AvSetPlayerProfession(u32, u32, u32) {}

void AvAgentLeft(u32) {}

void AvRefreshAgent(u32 agentId) {
    if (s_api.running) AvCharRefreshParty(agentId);
}

void AvRefreshAllAgents() {
    if (s_api.running) AvCharRefreshPartyAll();
}

const ChCliViews* AvGetClientViews() {
    // The entries are matched to the fields by position. Several share a signature, such as
    // AvCreateCharView and AvSetRelation, so the compiler would not notice a swap. The table is
    // static, and its address stays good for the whole run.
    static const ChCliViews views = {AvPlayInterfaceSound, AvCreateCharView, AvCreatePlayerCharView,
                                     AvRemoveCharView,     AvRemovePlayer,   AvSetRelation,
                                     AvSetFocusAgent,      AvSetPlayerProfession, AvAgentLeft,
                                     AvRefreshAgent,       AvRefreshAllAgents};
    return &views;
}
