/*
 * Answers questions about one agent from the client's views and records and keeps no state. A
 * failed check gives a fixed default: 7 for the colour index, 0 for the others.
 */
#include "ui/game/controls/GmAgentQuery.h"

#include "avatars/AvApi.h"
#include "avatars/AvApiEvent.h"
#include "avatars/AvChar.h"
#include "client/ChCliValues.h"
#include "client/MsCliApi.h"
#include "engine/agent/AgApi.h"
#include "frames/FrApi.h"
#include "frames/FrKey.h"

namespace {
const CCharView* View(u32 agent) {
    return agent && AvIsAgentValid(agent) ? AvCharView(agent) : nullptr;
}
}  // namespace

u32 GmAgentRecordFlags(u32 agent) {
    u32 kind = 0;
    void* info = nullptr;
    // The record is looked up just for an agent of kind 1 with its info present; a missing record
    // then gives 0 as well.
    if (!agent || !AgGetAgentInfo(agent, &kind, &info) || kind != 1 || !info) return 0;
    const u32* r = ChCliGetCharRecord(agent);
    return r ? r[4] : 0;
}

u32 GmAgentIsCharActive(u32 agent) {
    return agent && AvIsAgentValid(agent) && AvIsCharActive(agent) ? 1 : 0;
}

u32 GmAgentIsCharFlag4(u32 agent) {
    return View(agent) && AvIsCharFlag4(agent) ? 1 : 0;
}

// The views' getters log for an agent without a character view: asked only
// for one with.
u32 GmAgentMarkerKind(u32 agent) {
    return View(agent) ? AvGetCharFlagByte(agent) : 0;
}

u32 GmAgentColourIndex(u32 agent) {
    return View(agent) ? AvGetCharColourIndex(agent) : 7;
}

u32 GmAgentOwner(u32 agent) {
    return View(agent) && AvIsPlayerChar(agent) ? AvGetCharPlayerId(agent) : 0;
}

u32 GmCallKeyHeld() {
    if (MsCliIsObserving()) return 0;
    u32 index = 0, key = 0;
    // index carries the search from one mapping to the next, so further keys bound to the action
    // are tried until one is down.
    while (FrameFindKeyMapping(148, &index, &key))
        if (FrameIsKeyDown(key)) return 1;
    return 0;
}
