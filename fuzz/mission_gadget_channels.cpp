// The receive path of the mission, gadget, cinematics and agent channels with
// their real handlers on the shared game channel: a keyed connection receives
// the input, encrypted with the server's cipher and cut into blocks. Between
// the blocks the game view steps a cinematic, gadget props draw their team
// textures and a finished download phase reports back, as the input says.
// Teams, score boxes, gadget agents, manifests and scripts all come from the
// input. A bad value is dropped with its line; when the framing breaks the
// connection closes and a fresh one takes the rest. Nothing may crash or read
// out of bounds.

#include "GameFuzzKit.h"
#include "base/rtl/Prop.h"
#include "client/ChCliApi.h"
#include "client/CiCliApi.h"
#include "client/CliNotify.h"
#include "client/CliRegister.h"
#include "client/GdCliApi.h"
#include "client/MsCliApi.h"
#include "client/MsCliGame.h"
#include "client/MsCliMan.h"
#include "engine/agent/AgApi.h"
#include "engine/agent/AgFakeMap.h"
#include "engine/agent/AgStore.h"
#include "engine/map/MapEnv.h"
#include "net/gc/GcGameCmd.h"
#include "net/msg/MsgChannel.h"

namespace {

void (*s_complete)() = nullptr;

void Listen(u32 code, uintptr_t first, uintptr_t) {
    if (code != UI_MSG_CINEMATIC_CAMERA) return;
    const auto* ask = reinterpret_cast<const CiCliCameraAsk*>(first);
    for (int i = 0; i < 3; ++i) {
        ask->lookAt[i] = float(i);
        ask->eye[i] = float(100 + i);
    }
}

MsCliManServices QuietDownloads() {
    MsCliManServices s{};
    s.RequestFiles = [](u32, const u32*, u32) {};
    s.OnComplete = [](void (*cb)(), u32) { s_complete = cb; };
    s.RemoveOnComplete = [](void (*)()) { s_complete = nullptr; };
    s.CancelAll = [] {};
    return s;
}

// Each input starts from empty modules, so that a finding replays alone.
void Fresh() {
    for (u32 slot : {kPropSlotMission, kPropSlotCinematics, kPropSlotGadget, kPropSlotCharacter, kPropSlotAgent}) {
        void* c = PropGet(slot);
        if (!c) continue;
        if (slot == kPropSlotMission) MsCliContextDestroy(c);
        if (slot == kPropSlotCinematics) CiCliContextDestroy(c);
        if (slot == kPropSlotGadget) GdCliContextDestroy(c);
        if (slot == kPropSlotCharacter) ChCliContextDestroy(c);
        if (slot == kPropSlotAgent) AgStoreDestroy(c);
        PropSet(slot, nullptr);
    }
    s_complete = nullptr;
    agfake::Install();
    const float bounds[4] = {-3000, -3000, 3000, 3000};
    AgApiSetMapBounds(bounds);
    MapSetRect(bounds);
    ChCliReset();
    PropSet(kPropSlotGadget, GdCliContextCreate());  // registers the gadget agents
    MsCliManBuildSkillFiles();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    static netfuzz::Keys* keys = [] {
        CliRegisterAll();
        GcGameRegister();
        GcGameSetFrameCounter([] { return 0u; });
        static const MsCliServices quiet = gamefuzz::Quiet();
        MsCliSetHooksForTest(&quiet);
        static const MsCliManServices downloads = QuietDownloads();
        MsCliManSetHooksForTest(&downloads);
        avfuzz::Install();
        CiCliSetServices(avfuzz::QuietCinematics());
        CliSetBroadcastHooksForTest(Listen);
        return new netfuzz::Keys(0);
    }();
    if (size < 2) return 0;
    u32 cutter = data[0] | u32(data[1]) << 8;
    data += 2;
    size -= 2;
    Fresh();
    AvStartup();
    netfuzz::Sent().clear();
    Rc4State server;
    MsgConn* conn = gamefuzz::Open(*keys, &server);
    std::vector<u8> bytes(data, data + size);
    for (size_t at = 0; at < bytes.size();) {
        cutter = cutter * 1103515245u + 12345u;
        size_t n = 1 + (cutter >> 16) % 97;
        if (n > bytes.size() - at) n = bytes.size() - at;
        MsgRc4Crypt(&server, u32(n), bytes.data() + at, bytes.data() + at);
        uintptr_t user[2] = {};
        if (!MsgConnReceive(conn, bytes.data() + at, u32(n), user)) {
            MsgConnDestroy(conn, 0, 0);
            conn = gamefuzz::Open(*keys, &server);
        }
        if ((cutter >> 8) & 1) AgApiAdvanceClientTime(s32((cutter >> 9) % 400));
        if (CiCliIsPlaying() && (cutter >> 10) % 3 == 0) {
            float eye[3], lookAt[3], fov;
            u32 flags;
            CiCliStep(eye, lookAt, float((cutter >> 12) % 300) * 0.01f, &fov, &flags);
        }
        if ((cutter >> 14) % 7 == 3) GdCliDrawTeamTexture(nullptr, (cutter >> 17) % 4, 1);
        if ((cutter >> 20) % 11 == 5 && s_complete) {
            void (*done)() = s_complete;
            s_complete = nullptr;
            done();
        }
        if ((cutter >> 24) % 13 == 1) MsCliManUpdate();
        avfuzz::Frame(cutter >> 2);
        at += n;
        netfuzz::Sent().clear();
    }
    AgApiSetConnection(nullptr);
    CliSetGameConnForTest(nullptr);
    MsgConnDestroy(conn, 0, 0);
    AvShutdown();
    MsCliManStop();
    CiCliReset();
    return 0;
}
