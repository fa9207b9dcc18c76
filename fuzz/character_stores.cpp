// The character client's stores behind the shared game channel: skills and
// skillbars, effects, attributes, professions and skill offers, agent events
// and visible equipment, quests, the quest log, map markers, map state and
// explored cells, pets, heroes, titles, vendor steps, point balances and
// character values, pools and morale, the observer and scores, with the agent
// channel, the rows of the map entry and the mission's map entry message, on a keyed connection. The input is cut into blocks; a bit of the input decides
// whether each block goes as it is or behind the id of one of these rows (so
// that the fuzzer reaches the handlers sooner), and every block then passes
// the server's cipher and the receive path. Between the blocks the player's
// commands run on the stores (skill uses, attribute raises and lowerings,
// quest commands), and the agents' clock moves. Behind the views
// and the watching stores are seams that take everything and know some
// items. A bad value is dropped with its line; when the framing breaks the
// connection closes and a fresh one takes the rest. Nothing may crash or
// read out of bounds.

#include "GameFuzzKit.h"
#include "base/rtl/Prop.h"
#include "client/ChCliApi.h"
#include "client/ChCliAttrib.h"
#include "client/ChCliEvent.h"
#include "client/ChCliEventMsgTables.h"
#include "client/ChCliQuest.h"
#include "client/ChCliSkillMsgTables.h"
#include "client/ChCliStoreMsgTables.h"
#include "client/ChCliSkillUse.h"
#include "client/CharMsgTables.h"
#include "client/CliNotify.h"
#include "client/CliRegister.h"
#include "client/MsCliApi.h"
#include "client/MsCliGame.h"
#include "engine/agent/AgApi.h"
#include "engine/agent/AgFakeMap.h"
#include "engine/agent/AgMsgTables.h"
#include "engine/agent/AgStore.h"
#include "engine/map/MapEnv.h"
#include "net/gc/GcGameCmd.h"
#include "net/msg/MsgChannel.h"

#include <vector>

namespace {

std::vector<u16> RowIds() {
    std::vector<u16> ids;
    for (const GcMsgFormat& f : kEvRecvFormats) ids.push_back(u16(f.words[0]));
    for (const GcMsgFormat& f : kAgRecvFormats) ids.push_back(u16(f.words[0]));
    for (const GcMsgFormat& f : kChRecvFormats) ids.push_back(u16(f.words[0]));
    for (const GcMsgFormat& f : kChSkillRecvFormats) ids.push_back(u16(f.words[0]));
    for (const GcMsgFormat& f : kChStoreRecvFormats) ids.push_back(u16(f.words[0]));
    ids.push_back(412);  // the map entry: own player, map and instance type
    return ids;
}

using namespace gamefuzz;

// The player's commands between blocks, chosen by the cutter, on the agents
// the inputs use most (the own agent among them once the map entry named it).
void Command(u32 cutter) {
    const u32 agents[4] = {ChCliGetOwnAgentId(), 1, 2, (cutter >> 20) % 64};
    const u32 agent = agents[(cutter >> 18) % 4];
    switch ((cutter >> 11) % 10) {
        case 0: ChCliQuestSelect((cutter >> 14) % 8); break;
        case 1: ChCliQuestClearActive(); break;
        case 2: ChCliQuestLogSend((cutter >> 14) % 8); break;
        case 3: ChCliQuestChallengeSend((cutter >> 14) % 8); break;
        case 4:
        case 5: ChCliUseSkillSlot(agent, (cutter >> 14) % 8, (cutter >> 24) % 8, (cutter >> 17) & 1); break;
        case 6:
            if (AttribHas(agent)) ChCliRaiseAttribute(agent, (cutter >> 14) % kAttribCount);
            break;
        case 7:
            if (AttribHas(agent)) ChCliLowerAttribute(agent, (cutter >> 14) % kAttribCount);
            break;
        default: break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    static const std::vector<u16> ids = RowIds();
    return gamefuzz::Run(data, size, ids, Command);
}
