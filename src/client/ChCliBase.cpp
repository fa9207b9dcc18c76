#include "client/ChCliBase.h"

CChCliBase::CChCliBase(u32 agent, u32 character) : AgTimerItem(agent), agentId(agent), characterId(character) {}
CChCliBase::~CChCliBase() = default;
void CChCliBase::OnTimer() {}
void BaseCreateAgent(u32, u32, u32, AgNotifyProc* cb, void** info, float radii[3], u32 tags[3]) {
    *cb = nullptr;
    *info = nullptr;
    radii[0] = 0;
    tags[0] = 0;
}
void BaseOnNotify(const AgNotification*, s32) {}
CChCliBase* BaseFind(u32) { return nullptr; }
CChCliBase* BaseGetControlled() { return nullptr; }
u32 BaseWalk(CChCliBase*, const float*, float, s32, s32, u32) { return 0; }
u32 BaseMoveToPoint(CChCliBase*, const MapPos*) { return 0; }
void BaseStop(CChCliBase*) {}
void BaseTurn(CChCliBase*, float) {}
void BaseSetDesiredFacing(CChCliBase*, const float*) {}
void BaseSetAutoTurn(CChCliBase*, u32) {}
void BaseSetStateFlags(CChCliBase*, u32) {}
void BaseSetEquipment(CChCliBase*, u32, u32) {}
void BaseOnAgentValue(CChCliBase*, u32, u32, u32) {}
u32 BaseIsRecentlyTargeted(const CChCliBase*) { return 0; }
u32 BaseFacingMode(s32, s32) { return 1; }
float BaseModeMultiplier(u32) { return 1.0f; }
