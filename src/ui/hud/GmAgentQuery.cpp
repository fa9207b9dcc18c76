/*
 * Answers small questions about an agent id, checking the id before any character data is read, so
 * that a zero or no longer valid id gives a neutral value.
 */
#include "ui/hud/GmAgentQuery.h"

#include "avatars/AvApi.h"
#include "avatars/AvChar.h"
#include "client/MsCliApi.h"
#include "frames/FrApi.h"
#include "frames/FrKey.h"

namespace {
const CCharView* View(u32 agent) {
    return agent && AvIsAgentValid(agent) ? AvCharView(agent) : nullptr;
}
}  // namespace

u32 GmAgentIsCharActive(u32 agent) {
    return View(agent) ? 1 : 0;
}

u32 GmAgentIsCharFlag4(u32 agent) {
    const CCharView* v = View(agent);
    return v && (v->RecordFlags() & 4) ? 1 : 0;
}

u32 GmAgentMarkerKind(u32 agent) {
    const CCharView* v = View(agent);
    return v ? v->marker : 0;
}

// An agent without a view gives 7, not 0, because the low byte kept here can itself be 0.
u32 GmAgentColourIndex(u32 agent) {
    const CCharView* v = View(agent);
    return v ? v->ClassValue() & 0xFF : 7;
}

u32 GmAgentOwner(u32 agent) {
    return View(agent) && AvIsPlayerChar(agent) ? AvGetCharPlayerId(agent) : 0;
}

u32 GmCallKeyHeld() {
    if (MsCliIsObserving()) return 0;
    u32 index = 0, key = 0;
    while (FrameFindKeyMapping(148, &index, &key))
        if (FrameIsKeyDown(key)) return 1;
    return 0;
}
