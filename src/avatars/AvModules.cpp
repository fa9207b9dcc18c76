// Not built yet: the modules on the views are hooks that do nothing (README,
// "Not yet built").
#include "avatars/AvModules.h"

#include "base/rtl/EdAssert.h"

#include <unordered_map>

namespace IAvModules {

void (*s_recorder)(const char*) = nullptr;

void Note(const char* hook) {
    if (s_recorder) s_recorder(hook);
}

struct CharStandIn {
    u32 allegiance, level, flags;
};
std::unordered_map<u32, CharStandIn> s_chars;

}  // namespace IAvModules

using namespace IAvModules;

void AvSetModuleRecorder(void (*recorder)(const char* hook)) {
    s_recorder = recorder;
}

void AvModuleNote(const char* call) {
    Note(call);
}

void AvDecalStartup() { Note("AvDecalStartup"); }
void AvDecalShutdown() { Note("AvDecalShutdown"); }
void AvCharStartup() { Note("AvCharStartup"); }
void AvCharShutdown() {
    Note("AvCharShutdown");
    s_chars.clear();
}
void AvCharPoolsShutdown() { Note("AvCharPoolsShutdown"); }
void AvItemShutdown() { Note("AvItemShutdown"); }
void AvGadgetShutdown() { Note("AvGadgetShutdown"); }
void AvMannequinShutdown() { Note("AvMannequinShutdown"); }
void AvGadgetStaticsShutdown() { Note("AvGadgetStaticsShutdown"); }

void AvCharShowPendingEffects() { Note("AvCharShowPendingEffects"); }
void AvDecalUpdate() { Note("AvDecalUpdate"); }
void MannequinRender(const Vec3&, TArray<HModel>*, float) { Note("MannequinRender"); }

void AvCharAdvanceMeters(float) {}
u32 AvCharQueueCongested() { return 0; }
void AvCharDrainAgentless() {}
void AvCharMarkerBob(float) {}
void AvCharSetFocusState(u32, u32) {}
void AvCharLeaveCinematic(u32) {}
void AvItemRefreshOwnership() {}

namespace IAvModules {
CharStandIn Char(u32 agentId) {
    auto it = s_chars.find(agentId);
    return it == s_chars.end() ? CharStandIn{} : it->second;
}
}  // namespace IAvModules
u32 AvCharGetAllegiance(u32 agentId) { return Char(agentId).allegiance; }
u32 AvCharGetLevel(u32 agentId) { return Char(agentId).level; }
u32 AvCharGetFlags(u32 agentId) { return Char(agentId).flags; }
void AvCharSetStandIn(u32 agentId, u32 allegiance, u32 level, u32 charFlags) {
    s_chars[agentId] = {allegiance, level, charFlags};
}
u32 AvCharGetInfoFlags(u32) { return 0; }

void AvSelectPlaceGroundMarker(const Vec3&) {}
