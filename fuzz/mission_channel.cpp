// The mission channel, the game rows of the map entry and the agent channel,
// with their real handlers on the shared game channel: a keyed connection
// receives the input, encrypted with the server's cipher and cut into blocks.
// Between the blocks the game connection's posted events (request answered,
// attempt finished, connection closed) arrive with payloads and lengths taken
// from the input, and the player walks and reports the position. Behind it the
// mission client, the character client and the agent store with a fake map;
// the map-load listener keeps or clears the position pointer by a bit of the
// input. A bad value is dropped with its line; when the framing breaks the
// connection closes and a fresh one takes the rest. Maps 20 and 21 are an
// arena and a hall, where the tournament notice is worked out, and between
// blocks the tournament rounds and rows are read. The real agent views start
// on a flat map when the map loads and stop when the connection closes, as
// the game frame runs them, with frames between the blocks. Nothing may crash
// or read out of bounds.

#include "AvFuzzKit.h"
#include "GameFuzzKit.h"
#include "NetFuzzKit.h"
#include "base/rtl/Prop.h"
#include "client/ChCliApi.h"
#include "client/CliNotify.h"
#include "client/CliRegister.h"
#include "client/CliUiMsg.h"
#include "client/MsCliApi.h"
#include "client/MsCliGame.h"
#include "client/MsCliTourn.h"
#include "const/ConstMission.h"
#include "engine/agent/AgApi.h"
#include "engine/agent/AgFakeMap.h"
#include "engine/agent/AgStore.h"
#include "engine/map/MapEnv.h"
#include "net/gc/GcGameCmd.h"
#include "net/msg/MsgChannel.h"

namespace {

bool s_clearPosition = false;

void Listen(u32 code, uintptr_t first, uintptr_t) {
    if (code == UI_MSG_MAP_LOAD) {
        if (s_clearPosition) *reinterpret_cast<MsCliMapLoad*>(first)->position = nullptr;
        else AvStartup();
    }
    if (code == UI_MSG_GAME_CONNECTION_CLOSED) AvShutdown();
}

// Each input starts from empty modules, so that a finding replays alone. The
// character client goes first: its records sit on the store's timer queue.
void Fresh() {
    AvShutdown();
    for (u32 slot : {kPropSlotMission, kPropSlotCharacter, kPropSlotAgent}) {
        void* c = PropGet(slot);
        if (!c) continue;
        if (slot == kPropSlotMission) MsCliContextDestroy(c);
        if (slot == kPropSlotCharacter) ChCliContextDestroy(c);
        if (slot == kPropSlotAgent) AgStoreDestroy(c);
        PropSet(slot, nullptr);
    }
    agfake::Current().obstacles = {{300, 0, 60}};
    agfake::Install();
    const float bounds[4] = {-3000, -3000, 3000, 3000};
    AgApiSetMapBounds(bounds);
    MapSetRect(bounds);
    ChCliReset();  // the character context, which registers the living agents
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    static netfuzz::Keys* keys = [] {
        CliRegisterAll();
        GcGameRegister();
        GcGameSetFrameCounter([] { return 0u; });
        static const MsCliServices quiet = gamefuzz::Quiet();
        MsCliSetHooksForTest(&quiet);
        CliSetBroadcastHooksForTest(Listen);
        avfuzz::Install();
        static u32 arena[kConstMissionWords] = {}, hall[kConstMissionWords] = {};
        arena[3] = 4;
        hall[3] = 15;
        arena[15] = hall[15] = kConstMissionCount;
        ConstMissionSetForTest(20, arena);
        ConstMissionSetForTest(21, hall);
        return new netfuzz::Keys(0);
    }();
    if (size < 3) return 0;
    u32 cutter = data[0] | u32(data[1]) << 8;
    s_clearPosition = data[2] & 1;
    data += 3;
    size -= 3;
    Fresh();
    netfuzz::Sent().clear();
    Rc4State server;
    MsgConn* conn = gamefuzz::Open(*keys, &server);
    std::vector<u8> bytes(data, data + size);
    for (size_t at = 0; at < bytes.size();) {
        cutter = cutter * 1103515245u + 12345u;
        size_t n = 1 + (cutter >> 16) % 97;
        if (n > bytes.size() - at) n = bytes.size() - at;
        if ((cutter & 0x1F) == 7) {
            // A posted event whose payload is this block.
            MsCliHandlePosted(29 + (cutter >> 5) % 3, bytes.data() + at, u32(n));
        } else {
            MsgRc4Crypt(&server, u32(n), bytes.data() + at, bytes.data() + at);
            uintptr_t user[2] = {};
            if (!MsgConnReceive(conn, bytes.data() + at, u32(n), user)) {
                MsgConnDestroy(conn, 0, 0);
                conn = gamefuzz::Open(*keys, &server);
            }
        }
        if ((cutter >> 8) & 1) AgApiAdvanceClientTime(s32((cutter >> 9) % 400));
        if ((cutter >> 12) % 5 == 1) {
            const float ahead[2] = {float(s32(cutter >> 13) % 3 - 1), 1};
            ChCliWalkDirection(ahead, 50, s32((cutter >> 3) % 3) - 1, s32((cutter >> 5) % 3) - 1, 1);
        }
        if ((cutter >> 12) % 7 == 2) ChCliSendPosition();
        avfuzz::Frame(cutter);
        if ((cutter >> 12) % 11 == 3) {
            const u32 id = (cutter >> 4) % 8, round = (cutter >> 7) % 4;
            MsCliGetTournamentRound(id, round);
            MsCliGetTournamentRow(id, round, (cutter >> 9) % 4);
            MsCliRefreshTournamentNotice();
        }
        at += n;
        netfuzz::Sent().clear();
    }
    AgApiSetConnection(nullptr);
    CliSetGameConnForTest(nullptr);
    MsgConnDestroy(conn, 0, 0);
    AgApiRemoveAll(1);
    return 0;
}
