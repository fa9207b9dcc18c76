// The chat, account and trade modules on the shared game channel: a keyed
// connection receives the input, encrypted with the server's cipher and cut
// into blocks. Between the blocks the account-server connection's posted
// events (private message 45, chat result 46, stored record 48, record count
// 50) arrive with payloads and lengths taken from the input, and lines are
// sent so that forward requests find them, and the player's trade requests
// are made so that results find them pending. A bad value is dropped with its
// line; when the framing breaks the connection closes and a fresh one takes
// the rest. Nothing may crash or read out of bounds.

#include "NetFuzzKit.h"
#include "base/rtl/Prop.h"
#include "client/AcctCliApi.h"
#include "client/AcctCliMsg.h"
#include "client/ChCliApi.h"
#include "client/CliNotify.h"
#include "client/CommCli.h"
#include "client/CtChatEdit.h"
#include "client/CtChatLog.h"
#include "client/TrdCliApi.h"
#include "client/TrdCliSess.h"
#include "net/msg/MsgChannel.h"
#include "text/TextApi.h"

namespace {

MsgConn* Open(const netfuzz::Keys& keys, Rc4State* server) {
    MsgConn* conn =
        MsgConnCreate(netfuzz::FakeSocket(), 0, [](void*, u32) { return 1; }, 136, keys.block.data(), 20, keys.seed);
    uintptr_t user[2] = {};
    MsgConnReceive(conn, keys.serverKey, 22, user);
    MsgRc4Init(server, 20, keys.connectionKey);
    CliSetGameConnForTest(conn);
    return conn;
}

const CommCliServices kQuiet = {[](const char16_t*) { return s32(0); }, [](u32) {}};
constexpr u32 kEvents[4] = {45, 46, 48, 50};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    static netfuzz::Keys* keys = [] {
        // Only the chat, account and trade tables: other ids break the framing.
        MsgChannelUnregister(0, 0);
        CommCliMsgRegister();
        AcctCliMsgRegister();
        TrdCliMsgRegister();
        CommCliSetHooksForTest(&kQuiet);
        CtChatLogSetSoundForTest([](const char16_t*, u32) {});
        CtChatLogSetClockForTest([] { return 0u; });
        CliSetBroadcastHooksForTest([](u32, uintptr_t, uintptr_t) {});
        ChCliReset();
        return new netfuzz::Keys(0);
    }();
    if (size < 2) return 0;
    u32 cutter = data[0] | u32(data[1]) << 8;
    data += 2;
    size -= 2;
    // Each input starts from empty modules, so that a finding replays alone.
    CommCliResetHistory();
    AcctCliContextDestroy(PropGet(kPropSlotAccount));
    PropSet(kPropSlotAccount, nullptr);
    TrdCliReset();
    CtChatLogCreate();
    CtChatEditInit();
    CtChatEditEnableNames();
    netfuzz::Sent().clear();
    Rc4State server;
    MsgConn* conn = Open(*keys, &server);
    std::vector<u8> bytes(data, data + size);
    for (size_t at = 0; at < bytes.size();) {
        cutter = cutter * 1103515245u + 12345u;
        size_t n = 1 + (cutter >> 16) % 97;
        if (n > bytes.size() - at) n = bytes.size() - at;
        const u32 pick = cutter & 0x1F;
        if (pick < 4) {
            CtChatLogHandlePosted(kEvents[pick], bytes.data() + at, u32(n));
        } else if (pick == 5) {
            // The player's trade requests, between the server's answers.
            const u32 arg = n ? bytes[at] : 0;
            switch ((cutter >> 8) % 7) {
                case 0: TrdCliCancel(); break;
                case 1: TrdCliAccept(); break;
                case 2: TrdCliAddItem(arg, (cutter >> 12) & 0x1FF); break;
                case 3: TrdCliWithdrawAcceptance(); break;
                case 4: TrdCliRemoveItem(arg); break;
                case 5: TrdCliRetractOffer(); break;
                default: TrdCliSubmitOffer(arg); break;
            }
        } else if (pick == 4) {
            std::u16string line;
            for (size_t i = 0; i + 1 < n; i += 2) line += char16_t(bytes[at + i] | bytes[at + i + 1] << 8);
            CommCliSendText(line.c_str(), cutter >> 8);
        } else {
            MsgRc4Crypt(&server, u32(n), bytes.data() + at, bytes.data() + at);
            uintptr_t user[2] = {};
            if (!MsgConnReceive(conn, bytes.data() + at, u32(n), user)) {
                MsgConnDestroy(conn, 0, 0);
                conn = Open(*keys, &server);
            }
        }
        at += n;
        netfuzz::Sent().clear();
        TextResetBuffers();
    }
    CliSetGameConnForTest(nullptr);
    MsgConnDestroy(conn, 0, 0);
    CtChatEditShutdown();
    CtChatEditDisableNames();
    CtChatLogDestroy();
    return 0;
}
