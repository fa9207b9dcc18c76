#include "avatars/AvApi.h"

#include "frames/FrMsg.h"

namespace {

AvRecordProc s_record = nullptr;

void Note(const char* call, u32 a = 0, u32 b = 0, u32 c = 0) {
    if (s_record) s_record(call, a, b, c);
}

}  // namespace

void AvPlayInterfaceSound(u32 index) {
    if (index <= 22) Note("AvPlayInterfaceSound", index);
}

void AvCreateCharView(u32 agentId, u32 characterId) {
    Note("AvCreateCharView", agentId, characterId);
}

void AvCreatePlayerCharView(u32 agentId, u32 characterId, u32 playerIndex) {
    Note("AvCreatePlayerCharView", agentId, characterId, playerIndex);
}

void AvRemoveCharView(u32 agentId) {
    Note("AvRemoveCharView", agentId);
}

void AvRemovePlayer(u32 agentId) {
    Note("AvRemovePlayer", agentId);
}

void AvSetRelation(u32 agentId, u32 relation) {
    Note("AvSetRelation", agentId, relation);
}

void AvSetFocusAgent(u32 agentId) {
    Note("AvSetFocusAgent", agentId);
    const u32 payload[1] = {agentId};
    FrameBroadcast(UI_MSG_AGENT_INIT_REPORTING, uintptr_t(payload), 0);
}

void AvSetPlayerProfession(u32 agentId, u32 profession, u32 byteValue) {
    Note("AvSetPlayerProfession", agentId, profession, byteValue);
}

void AvAgentLeft(u32 agentId) {
    Note("AvAgentLeft", agentId);
}

void AvSetRecorder(AvRecordProc record) {
    s_record = record;
}
