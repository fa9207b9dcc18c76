// The whole game channel with the agent channel on a keyed connection: every
// server row of the character client's modules and stores and the mission's map entry,
// cut into blocks (GameFuzzKit.h), with the player's commands mixed in
// between: acting on agents, commanding, walking, vendor transactions,
// guild requests, preferences and chat-less requests. Chat lines, notices,
// pending texts and collected lists take whatever arrives. A bad value is
// dropped with its line. Nothing may crash or read out of bounds.

#include "GameFuzzKit.h"
#include "client/ChCliCmd.h"
#include "client/ChCliEventMsgTables.h"
#include "client/ChCliSkillMsgTables.h"
#include "client/ChCliStoreMsgTables.h"
#include "client/ChCliValues.h"
#include "client/CharMsgTables.h"
#include "engine/agent/AgMsgTables.h"
#include "engine/agent/AgApi.h"

#include <vector>

namespace {

std::vector<u16> RowIds() {
    std::vector<u16> ids;
    for (const GcMsgFormat& f : kChRecvFormats) ids.push_back(u16(f.words[0]));
    for (const GcMsgFormat& f : kChSkillRecvFormats) ids.push_back(u16(f.words[0]));
    for (const GcMsgFormat& f : kChStoreRecvFormats) ids.push_back(u16(f.words[0]));
    for (const GcMsgFormat& f : kEvRecvFormats) ids.push_back(u16(f.words[0]));
    for (const GcMsgFormat& f : kAgRecvFormats) ids.push_back(u16(f.words[0]));
    ids.push_back(412);  // the map entry: own player, map and instance type
    return ids;
}

void Command(u32 cutter) {
    const u32 agents[4] = {ChCliGetOwnAgentId(), 1, 2, (cutter >> 20) % 64};
    const u32 agent = agents[(cutter >> 18) % 4];
    const u32 v = (cutter >> 22) & 0xFF;
    const MapPos p{float(v), float(v >> 1), v & 1, 0};
    const u32 list[4] = {v, v + 1, 1, 2};
    const u8 quantities[4] = {u8(v), 1, 2, 3};
    // What the stores keep of the agent, read back as the interface reads it.
    u32 kind = 0, cursor = 0, value = 0;
    void* info = nullptr;
    ChCliGetAgentModeValue(agent);
    ChCliGetAgentInfoWord(agent, v % 9);
    while (ChCliNextAgentModelValue(agent, &cursor, &value)) {}
    if (AgGetAgentInfo(agent, &kind, &info) && kind == 1) {
        ChCliGetCharRecord(agent);
        ChCliGetCharRecordByPrimaryId(agent);
    }
    ChCliSendMsg53();
    switch ((cutter >> 11) % 16) {
        case 0: ChCliActOnAgent58(agent); break;
        case 1: ChCliActOnAgent89(agent, v); break;
        case 2: ChCliActOnAgent45(agent, v); break;
        case 3: ChCliCommandMoveTo(agent, &p); break;
        case 4: ChCliSendMapPoint(&p); break;
        case 5: ChCliSendPosition(); break;
        case 6: ChCliVendorTransact(1, v, 4, list, quantities, 2, 2, list, (cutter & 1) ? quantities : nullptr); break;
        case 7: ChCliGuildAddService(v, 1, 4, list); break;
        case 8: ChCliGuildRegister(v, u"A guild name well past thirty-one units", u"LONGTAG"); break;
        case 9: {
            static const u8 record[320] = {};
            ChCliSavePreferences(v + 50, record);  // above 256 is refused
            break;
        }
        case 10: ChCliSendAccountName(v, u"name"); break;
        case 11: ChCliCommandAiMode(agent, v % 3); break;
        case 12: ChCliVote(u"vote", v % 6); break;
        case 13: ChCliSendMsg36(1 + v % 37); break;
        case 14: {
            const u32 pairs[2][2] = {{v, 0xFFFF}, {1, 2}};
            ChCliSendMsg50(v, 2, pairs);
            break;
        }
        default: ChCliSendMsg83(1, v, 2, 4, list, 3, 2, list); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    static const std::vector<u16> ids = RowIds();
    return gamefuzz::Run(data, size, ids, Command);
}
