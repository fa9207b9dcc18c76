// The item channel and the agent channel behind a keyed connection, on the
// tests' fake map: the input, encrypted with the server's cipher, arrives in
// blocks cut by the input itself; between the blocks the server clock moves on
// (assignment timers fire) and the names and texts of every complete item are
// composed and nested in another text. A bad value is dropped with its line;
// when the framing breaks the connection closes and a fresh one takes the
// rest. Nothing may crash or read out of bounds.

#include "GameFuzzKit.h"
#include "NetFuzzKit.h"
#include "base/rtl/Prop.h"
#include "client/CliNotify.h"
#include "client/ItCli.h"
#include "engine/agent/AgApi.h"
#include "engine/agent/AgFakeMap.h"
#include "engine/agent/AgMsg.h"
#include "engine/agent/AgStore.h"
#include "engine/agent/AgTimer.h"
#include "engine/map/MapEnv.h"
#include "net/msg/MsgChannel.h"
#include "text/TextApi.h"

namespace {

// Each input starts from empty modules, so that a finding replays alone.
void Fresh() {
    AgApiRemoveAll(1);
    ItCliReset();
    agfake::Current().obstacles = {};
    agfake::Install();
    const float bounds[4] = {-3000, -3000, 3000, 3000};
    AgApiSetMapBounds(bounds);
    MapSetRect(bounds);
}

// The low ids, where the input's items mostly lie; every id at the end.
void ComposeAll(u32 salt, u32 last = 2047) {
    for (u32 id = 1; id <= last; ++id) {
        if (!ItCliItemExists(id) || !ItCliItemIsComplete(id)) continue;
        const u32 flags = (salt * 2654435761u + id) & 0x7FF;
        // Windows nest names in their own texts: every name must nest.
        TextFormat(2357, {TextNum(1, salt & 7), TextCoded(10, ItCliGetItemName(id, flags, salt & 3))});
        ItCliGetItemText(id, flags, salt % 21);
        const u16 *name, *text;
        ItCliDescribeItem(id, flags | 0xFD, 0, 0, &name, &text);
        TextFormat(2503, {TextCoded(10, name)});
    }
    TextResetBuffers();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    static netfuzz::Keys* keys = [] {
        // Only these two channels: every other id breaks the framing.
        MsgChannelUnregister(0, 0);
        AgMsgRegister();
        ItCliMsgRegister();
        ItCliEnableFileNotify();
        avfuzz::Install();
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
        if ((cutter >> 8) & 1) AgTimerAdvance(AgApiGetTimer(0), s32((cutter >> 9) % 400));
        if ((cutter >> 12) % 8 == 3) ComposeAll(cutter >> 4);
        avfuzz::Frame(cutter >> 2);
        at += n;
        netfuzz::Sent().clear();
    }
    ComposeAll(cutter, kItCliMaxItemId);
    AgApiSetConnection(nullptr);
    CliSetGameConnForTest(nullptr);
    MsgConnDestroy(conn, 0, 0);
    AvShutdown();
    return 0;
}
