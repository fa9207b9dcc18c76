// The character client's stores behind the shared game channel: skills and
// skillbars, effects, attributes, professions and skill offers, agent events
// and visible equipment, quests, the quest log, map markers, map state and
// explored cells, pets, heroes, titles, vendor steps, point balances and
// character values, pools and morale, the observer and scores, with the agent channel, the rows of the map entry and the
// mission's map entry message, on a keyed connection. The input is cut into blocks; a bit of the input decides
// whether each block goes as it is or behind the id of one of these rows (so
// that the fuzzer reaches the handlers sooner), and every block then passes
// the server's cipher and the receive path. Between the blocks the player's
// commands run on the stores (skill uses, attribute raises and lowerings,
// quest commands), and the agents' clock moves. Behind the views
// and the watching stores are seams that take everything and know some
// items. A bad value is dropped with its line; when the framing breaks the
// connection closes and a fresh one takes the rest. Nothing may crash or
// read out of bounds.

#include "NetFuzzKit.h"
#include "base/rtl/Prop.h"
#include "client/ChCliApi.h"
#include "client/ChCliAttrib.h"
#include "client/ChCliEvent.h"
#include "client/ChCliEventMsgTables.h"
#include "client/ChCliQuest.h"
#include "client/ChCliSkillMsgTables.h"
#include "client/ChCliStoreMsgTables.h"
#include "client/ChCliHero.h"
#include "client/ChCliObserver.h"
#include "client/ChCliPools.h"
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
#include "engine/agent/AgTimer.h"
#include "engine/map/MapEnv.h"
#include "net/gc/GcGameCmd.h"
#include "net/msg/MsgChannel.h"

#include <cstring>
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

const ChCliEventViews kViews = {
    [](const char*, u32, const u32*, u32) {},
    [](const char16_t* name) { return name && name[0] ? 1u : 0u; },
};

// Odd items are bundles whose model is the item itself.
const ChCliEventStores kStores = {
    [](u32 kind, u32 agent, u32, u32 value) { PoolsOnValue(agent, kind, value); },
    [](u32 kind, u32 agent, u32, u32 value) {
        float f;
        std::memcpy(&f, &value, 4);
        PoolsOnChange(agent, kind, f);
    },
    HeroSetLevel,
    [](u32 item, u32* type, u32* model) -> u32 {
        if (item % 3 == 0) return 0;
        *type = item & 1 ? kChCliItemTypeBundle : 2;
        *model = item;
        return 1;
    },
};

MsCliServices Quiet() {
    MsCliServices s{};
    s.EnterDefaultMap = [] {};
    s.EnterMap = [](s32, u32, u32, s32, const char16_t*, const u8*, const u8*, u32) {};
    s.ConnectGame = [](u32, u32, const u8*, u32, u32, u32) {};
    s.CancelRequests = [](u32) {};
    s.CloseGame = [] {};
    s.SetDistrictLanguage = [](s32) {};
    s.PrefNumber = [](u32 index) { return index; };
    s.AccountAccess = [](u32) { return ~u64(0); };
    s.AccountAccess2 = [](u32) { return ~u64(0); };
    s.SetTimer = [](EvtHandlerProc, u32, float) {};
    s.KillTimer = [](EvtHandlerProc, u32) {};
    return s;
}

MsgConn* Open(const netfuzz::Keys& keys, Rc4State* server) {
    MsgConn* conn =
        MsgConnCreate(netfuzz::FakeSocket(), 0, [](void*, u32) { return 1; }, 136, keys.block.data(), 20, keys.seed);
    uintptr_t user[2] = {};
    MsgConnReceive(conn, keys.serverKey, 22, user);
    MsgRc4Init(server, 20, keys.connectionKey);
    AgApiSetConnection(conn);
    CliSetGameConnForTest(conn);
    return conn;
}

// Each input starts from empty stores, so that a finding replays alone. The
// character client goes first: its records sit on the store's timer queue.
void Fresh() {
    for (u32 slot : {kPropSlotMission, kPropSlotCharacter, kPropSlotAgent}) {
        void* c = PropGet(slot);
        if (!c) continue;
        if (slot == kPropSlotMission) MsCliContextDestroy(c);
        if (slot == kPropSlotCharacter) ChCliContextDestroy(c);
        if (slot == kPropSlotAgent) AgStoreDestroy(c);
        PropSet(slot, nullptr);
    }
    agfake::Current().obstacles = {};
    agfake::Install();
    const float bounds[4] = {-3000, -3000, 3000, 3000};
    AgApiSetMapBounds(bounds);
    MapSetRect(bounds);
    ChCliReset();
    const MapPos points[3] = {{0, 0, 0, 0}, {100, -200, 0, 0}, {-2500, 2500, 1, 0}};
    ObserverSetPoints(3, points);
}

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
    static netfuzz::Keys* keys = [] {
        CliRegisterAll();
        GcGameRegister();
        GcGameSetFrameCounter([] { return 0u; });
        ChCliSetEventViews(&kViews);
        ChCliSetEventStoresForTest(&kStores);
        static const MsCliServices quiet = Quiet();
        MsCliSetServicesForTest(&quiet);
        return new netfuzz::Keys(0);
    }();
    if (size < 3) return 0;
    u32 cutter = data[0] | u32(data[1]) << 8;
    const bool framed = data[2] & 1;
    data += 3;
    size -= 3;
    Fresh();
    netfuzz::Sent().clear();
    Rc4State server;
    MsgConn* conn = Open(*keys, &server);
    for (size_t at = 0; at < size;) {
        cutter = cutter * 1103515245u + 12345u;
        size_t n = 1 + (cutter >> 16) % 97;
        if (n > size - at) n = size - at;
        std::vector<u8> block;
        if (framed) {
            const u16 id = ids[data[at] % ids.size()];
            block = {u8(id), u8(id >> 8)};
            block.insert(block.end(), data + at + 1, data + at + n);
        } else {
            block.assign(data + at, data + at + n);
        }
        MsgRc4Crypt(&server, u32(block.size()), block.data(), block.data());
        uintptr_t user[2] = {};
        if (!MsgConnReceive(conn, block.data(), u32(block.size()), user)) {
            MsgConnDestroy(conn, 0, 0);
            conn = Open(*keys, &server);
        }
        if ((cutter >> 8) & 1) AgApiAdvanceClientTime(s32((cutter >> 9) % 400));
        if ((cutter >> 27) & 1) AgTimerAdvance(AgApiGetTimer(0), s32((cutter >> 9) % 6000));
        Command(cutter);
        at += n;
        netfuzz::Sent().clear();
    }
    AgApiSetConnection(nullptr);
    CliSetGameConnForTest(nullptr);
    MsgConnDestroy(conn, 0, 0);
    AgApiRemoveAll(1);
    return 0;
}
