#include "client/CharMsg.h"

#include "base/rtl/Log.h"
#include "base/rtl/Prop.h"
#include "client/ChCliApi.h"
#include "client/CharData.h"
#include "client/CharMsgTables.h"
#include "client/CliNotify.h"
#include "engine/agent/AgStore.h"

namespace {

int Drop(u32 id, const char* why) {
    LogPrintA(2, "Game message %u dropped: %s", id, why);
    return 1;
}

bool BadPlayer(u32 player) {
    return player > kChCliMaxPlayerId;
}

bool BadAgent(u32 agent) {
    return agent == 0 || agent > kAgMaxAgentId;
}

void Values(CliRecord& r, u32 out[6]) {
    for (u32 i = 0; i < 6; ++i) out[i] = r.U32();
}

int OnOwnCreate(const void* record, void*) {
    CliRecord r(record);
    const std::u16string name = r.Text(kChNameUnits);
    u32 v[6];
    Values(r, v);
    ChCliOwnCharacterCreate(name.c_str(), v);
    return 1;
}

int OnOwnRename(const void* record, void*) {
    CliRecord r(record);
    ChCliOwnCharacterRename(r.Text(kChNameUnits).c_str());
    return 1;
}

int OnOwnValues(const void* record, void*) {
    CliRecord r(record);
    u32 v[6];
    Values(r, v);
    ChCliOwnCharacterSetValues(v);
    return 1;
}

int OnAgentLeft(const void* record, void*) {
    CliRecord r(record);
    const u32 agent = r.U32();
    if (BadAgent(agent)) return Drop(63, "an agent id outside the store's range");
    ChCliAgentRemove(agent);
    return 1;
}

int OnNpc(const void* record, void*) {
    CliRecord r(record);
    const u32 index = r.U32();
    u32 data[8] = {};
    for (u32 i = 0; i < 5; ++i) data[i] = r.U32();
    data[5] = r.U32();
    data[7] = r.U32();
    const std::u16string name = r.Text(kChShortNameUnits);
    if (index > kChCliMaxNpcIndex) return Drop(87, "a character index past the limit");
    ChCliNpcSet(index, data, name.c_str());
    return 1;
}

int OnNpcList(const void* record, void*) {
    CliRecord r(record);
    const u32 index = r.U32();
    const u32 count = r.U32();
    u32 values[8] = {};
    for (u32 i = 0; i < count && i < 8; ++i) values[i] = r.U32();
    if (index > kChCliMaxNpcIndex) return Drop(88, "a character index past the limit");
    if (count > 8) return Drop(88, "more than 8 values");
    ChCliNpcSetList(index, count, values);
    return 1;
}

int OnPlayerName(const void* record, void*) {
    CliRecord r(record);
    const u32 player = r.U32();
    const std::u16string name = r.Text(kChNameUnits);
    if (BadPlayer(player)) return Drop(89, "a player id past the limit");
    ChCliPlayerSetName(player, name.c_str());
    return 1;
}

int OnPlayer(const void* record, void*) {
    CliRecord r(record);
    const u32 player = r.U32();
    const u32 agent = r.U32();
    const u32 appearance = r.U32();
    const u32 byte = r.U32();
    const u32 flags = r.U32();
    r.U32();  // not used
    const std::u16string name = r.Text(kChNameUnits);
    if (BadPlayer(player)) return Drop(90, "a player id past the limit");
    if (agent > kAgMaxAgentId) return Drop(90, "an agent id outside the store's range");
    ChCliPlayerData data{};
    data.words[3] = appearance;
    data.words[4] = flags;
    data.words[5] = CharDataUnpackField(kCharFieldProfession, appearance);
    data.words[6] = byte;
    ChCliPlayerSet(player, agent, &data, name.c_str());
    return 1;
}

int OnPlayerRemove(const void* record, void*) {
    CliRecord r(record);
    const u32 player = r.U32();
    if (BadPlayer(player)) return Drop(91, "a player id past the limit");
    ChCliPlayerRemove(player);
    return 1;
}

int OnFlags(const void* record, void*) {
    CliRecord r(record);
    ChCliSetContextFlags(r.U32());
    return 1;
}

int OnLastPosition(const void* record, void*) {
    CliRecord r(record);
    MapPos p;
    p.x = r.F32();
    p.y = r.F32();
    p.plane = r.U32();
    p.reserved = 0;
    ChCliSetLastPosition(&p);
    return 1;
}

int OnAgentValue(const void* record, void*) {
    CliRecord r(record);
    const u32 agent = r.U32();
    const u32 value = r.U32();
    if (BadAgent(agent)) return Drop(156, "an agent id outside the store's range");
    ChCliAgentSetValue(agent, value);
    return 1;
}

int OnAgentName(const void* record, void*) {
    CliRecord r(record);
    const u32 agent = r.U32();
    const std::u16string name = r.Text(kChNameUnits);
    if (BadAgent(agent)) return Drop(157, "an agent id outside the store's range");
    ChCliAgentSetName(agent, name.c_str());
    return 1;
}

int OnMinion(const void* record, void*) {
    CliRecord r(record);
    const u32 agent = r.U32();
    const u32 owner = r.U32();
    const u32 value = r.U32();
    if (BadAgent(agent)) return Drop(172, "an agent id outside the store's range");
    ChCliMinionAdd(agent, owner, value);
    return 1;
}

int OnClearLists(const void*, void*) {
    ChCliClearLists();
    return 1;
}

int OnOwnName(const void* record, void*) {
    CliRecord r(record);
    ChCliSetText177(r.Text(kChNameUnits).c_str());
    return 1;
}

MsgHandlerProc HandlerFor(u32 id) {
    switch (id) {
        case 50: return OnOwnCreate;
        case 51: return OnOwnRename;
        case 52: return OnOwnValues;
        case 63: return OnAgentLeft;
        case 87: return OnNpc;
        case 88: return OnNpcList;
        case 89: return OnPlayerName;
        case 90: return OnPlayer;
        case 91: return OnPlayerRemove;
        case 92: return OnFlags;
        case 104: return OnLastPosition;
        case 156: return OnAgentValue;
        case 157: return OnAgentName;
        case 172: return OnMinion;
        case 173: return OnClearLists;
        case 177: return OnOwnName;
        default: return nullptr;
    }
}

}  // namespace

void CharMsgRegister() {
    PropRegisterCreate(kPropSlotCharacter, ChCliContextCreate);
    PropRegisterDestroy(kPropSlotCharacter, ChCliContextDestroy);
    CliChannelRegister(kChSendFormats, kChRecvFormats, HandlerFor);
}

void CharMsgSend68(const MapPos* position, const float vector[2], u32 direction) {
    CliOutRecord<28> r(68);
    r.PutF(position->x);
    r.PutF(position->y);
    r.Put(position->plane);
    r.PutF(vector[0]);
    r.PutF(vector[1]);
    r.Put(direction);
    CliSend(r);
}

void CharMsgSend69(const MapPos* position) {
    CliOutRecord<16> r(69);
    r.PutF(position->x);
    r.PutF(position->y);
    r.Put(position->plane);
    CliSend(r);
}

void CharMsgSend71(float heading, float rate) {
    CliOutRecord<12> r(71);
    r.PutF(heading);
    r.PutF(rate);
    CliSend(r);
}

void CharMsgSend78(const MapPos* position) {
    CliOutRecord<16> r(78);
    r.PutF(position->x);
    r.PutF(position->y);
    r.Put(position->plane);
    CliSend(r);
}
