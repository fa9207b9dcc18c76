// Not built yet: the modules on the views are hooks that do nothing (README,
// "Not yet built"); the selection keeps its three agent ids.
#include "avatars/AvModules.h"

#include "base/rtl/EdAssert.h"

namespace IAvModules {

void (*s_recorder)(const char*) = nullptr;

void Note(const char* hook) {
    if (s_recorder) s_recorder(hook);
}

struct Selection {
    u32 hover = 0, candidate = 0, selected = 0;
    u32 autoTarget = 0, itemCandidates = 0;
};

Selection s_select;
Selection s_saved;

}  // namespace IAvModules

using namespace IAvModules;

void AvSetModuleRecorder(void (*recorder)(const char* hook)) {
    s_recorder = recorder;
}

void AvDecalStartup() { Note("AvDecalStartup"); }
void AvDecalShutdown() { Note("AvDecalShutdown"); }
void AvFootprintStartup() { Note("AvFootprintStartup"); }
void AvFootprintShutdown() { Note("AvFootprintShutdown"); }
void AvShadowStartup() { Note("AvShadowStartup"); }
void AvShadowShutdown() { Note("AvShadowShutdown"); }
void AvCharStartup() { Note("AvCharStartup"); }
void AvCharShutdown() { Note("AvCharShutdown"); }
void AvCharPoolsShutdown() { Note("AvCharPoolsShutdown"); }
void AvSelectStartup() {
    Note("AvSelectStartup");
    s_select = Selection{};
}
void AvSelectShutdown() {
    Note("AvSelectShutdown");
    s_select = Selection{};
}
void AvSoundStartup() { Note("AvSoundStartup"); }
void AvSoundShutdown() { Note("AvSoundShutdown"); }
void AvMusicStartup() { Note("AvMusicStartup"); }
void AvMusicShutdown() { Note("AvMusicShutdown"); }
void AvGhostShutdown() { Note("AvGhostShutdown"); }
void AvStreakShutdown() { Note("AvStreakShutdown"); }
void AvProjShutdown() { Note("AvProjShutdown"); }
void AvFlagShutdown() { Note("AvFlagShutdown"); }
void AvItemShutdown() { Note("AvItemShutdown"); }
void AvGadgetShutdown() { Note("AvGadgetShutdown"); }
void AvMannequinShutdown() { Note("AvMannequinShutdown"); }
void AvGadgetStaticsShutdown() { Note("AvGadgetStaticsShutdown"); }

void AvCharShowPendingEffects() { Note("AvCharShowPendingEffects"); }
void AvDecalUpdate() { Note("AvDecalUpdate"); }
void AvMusicUpdate(float) { Note("AvMusicUpdate"); }
void AvSelectUpdate() { Note("AvSelectUpdate"); }
void AvShadowSwap() { Note("AvShadowSwap"); }
void AvShadowAssign() { Note("AvShadowAssign"); }
void AvFootprintRender(TArray<HModel>*, float) { Note("AvFootprintRender"); }
void AvGhostRender(TArray<HModel>*, float) { Note("AvGhostRender"); }
void AvProjRender(TArray<HModel>*, float) { Note("AvProjRender"); }
void AvStreakRender(TArray<HModel>*, float) { Note("AvStreakRender"); }
void MannequinRender(const Vec3&, TArray<HModel>*, float) { Note("MannequinRender"); }

void AvCharAdvanceMeters(float) {}
u32 AvCharQueueCongested() { return 0; }
void AvCharDrainAgentless() {}
void AvCharMarkerBob(float) {}
void AvCharSetFocusState(u32, u32) {}
void AvCharLeaveCinematic(u32) {}
void AvMusicSetMood(u32) { Note("AvMusicSetMood"); }
void AvItemRefreshOwnership() {}

HHandle AvSelectCreateRing(u32, float) { return nullptr; }
void AvSelectViewAdded(u32) {}
void AvSelectViewRemoved(u32 agentId, u32) {
    if (s_select.hover == agentId) s_select.hover = 0;
    if (s_select.candidate == agentId) s_select.candidate = 0;
    if (s_select.selected == agentId) s_select.selected = 0;
}
void AvSelectSaveState() {
    s_saved = s_select;
    s_select.hover = s_select.candidate = s_select.selected = 0;
}
void AvSelectRestoreState() {
    s_select.hover = s_saved.hover;
    s_select.candidate = s_saved.candidate;
    s_select.selected = s_saved.selected;
}
u32 AvSelectGetMarked() { return s_select.hover ? s_select.hover : s_select.candidate; }
u32 AvSelectGetCandidate() { return s_select.candidate; }
u32 AvSelectGetSelected() { return s_select.selected; }
u32 AvSelectGetHover() { return s_select.hover; }
void AvSelectSetHover(u32 agentId) { s_select.hover = agentId; }
void AvSelectSelect(u32 agentId) { s_select.selected = agentId; }
void AvSelectSetAutoTarget(u32 on) { s_select.autoTarget = on ? 1 : 0; }
void AvSelectSetItemCandidates(u32 on) { s_select.itemCandidates = on ? 1 : 0; }
void AvSelectPlaceFlag(u32 index, const Vec3&) { KV_ASSERTM(index < 4, "AvFlag"); }
void AvSelectRemoveFlag(u32) {}
void AvSelectPlaceGroundMarker(const Vec3&) {}
