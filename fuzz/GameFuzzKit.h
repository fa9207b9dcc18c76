#pragma once
// Shared by the harnesses of the character client on the game channel: the
// views and watching stores that take everything, quiet mission services, a
// keyed connection that the agents and the game modules send on, and fresh
// stores for each input (so that a finding replays alone).

#include "AvFuzzKit.h"
#include "NetFuzzKit.h"
#include "base/rtl/Prop.h"
#include "client/ChCliApi.h"
#include "client/ChCliEvent.h"
#include "client/ChCliHero.h"
#include "client/ChCliObserver.h"
#include "client/ChCliPools.h"
#include "client/CliNotify.h"
#include "client/CliRegister.h"
#include "client/MsCliApi.h"
#include "client/MsCliGame.h"
#include "engine/agent/AgApi.h"
#include "engine/agent/AgFakeMap.h"
#include "engine/agent/AgStore.h"
#include "engine/agent/AgTimer.h"
#include "engine/map/MapEnv.h"
#include "net/gc/GcGameCmd.h"

#include <cstring>
#include <vector>

namespace gamefuzz {

// Odd items are bundles whose model is the item itself.
inline const ChCliEventStores kStores = {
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

inline MsCliServices Quiet() {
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

inline MsgConn* Open(const netfuzz::Keys& keys, Rc4State* server) {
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
inline void Fresh() {
    if (AvIsRunning()) AvShutdown();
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


// The input: two bytes seed the cutter, one bit says whether each block goes
// behind the id of one of the rows (so that the fuzzer reaches the handlers
// sooner) or as it is; every block then passes the server's cipher and the
// receive path. Between the blocks the agents' clock moves and the player's
// command chosen by the cutter runs. When the framing breaks, a fresh
// connection takes the rest. prepare, when given, adds what the harness needs
// to the fresh stores (obstacles, agent kinds).
inline int Run(const u8* data, size_t size, const std::vector<u16>& ids, void (*command)(u32 cutter),
               void (*prepare)() = nullptr) {
    static netfuzz::Keys* keys = [] {
        CliRegisterAll();
        GcGameRegister();
        GcGameSetFrameCounter([] { return 0u; });
        // The views behind every channel, joined as the start-up joins them.
        avfuzz::Install();
        CiCliSetServices(avfuzz::QuietCinematics());
        ChCliSetEventStoresForTest(&kStores);
        static const MsCliServices quiet = Quiet();
        MsCliSetHooksForTest(&quiet);
        return new netfuzz::Keys(0);
    }();
    if (size < 3) return 0;
    u32 cutter = data[0] | u32(data[1]) << 8;
    const bool framed = data[2] & 1;
    data += 3;
    size -= 3;
    Fresh();
    if (prepare) prepare();
    if (!AvIsRunning()) AvStartup();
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
        command(cutter);
        avfuzz::Frame(cutter >> 2);
        at += n;
        netfuzz::Sent().clear();
    }
    AgApiSetConnection(nullptr);
    CliSetGameConnForTest(nullptr);
    MsgConnDestroy(conn, 0, 0);
    AvShutdown();
    return 0;
}

}  // namespace gamefuzz
