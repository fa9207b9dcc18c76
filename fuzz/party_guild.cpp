// The party and guild channels (with the game channel's player-mark row) behind a keyed
// connection that receives the input, enciphered and cut into blocks; between
// the blocks the friends list gets the account connection's posted events
// (friend update 38, value 40, status 44) with payloads and lengths taken from
// the input, the player makes requests on the friends list, and the party's
// and guild commands are called whenever their callers' conditions hold. A bad value is
// dropped with its line; when the framing breaks the connection closes and a
// fresh one takes the rest. Nothing may crash, read out of bounds or leak.

#include "NetFuzzKit.h"
#include "client/CliNotify.h"
#include "client/CtChatEdit.h"
#include "client/FriendApi.h"
#include "client/GuCliApi.h"
#include "client/GuCliMsg.h"
#include "client/PyCliCmd.h"
#include "client/PyCliMsg.h"
#include "client/PyCliParty.h"
#include "client/PyCliSearch.h"
#include "net/msg/MsgChannel.h"
#include "text/TextApi.h"

#include <string>
#include <vector>

namespace {

const FriendServices kQuiet{
    [](const char16_t*, u32) {},
    [](const char16_t*, const char16_t*, u32) {},
    [](u32) { return s32(0); },
};
constexpr u32 kEvents[3] = {38, 40, 44};

std::u16string Name(const u8* p, size_t n) {
    std::u16string s;
    for (size_t i = 0; i + 1 < n && s.size() < 24; i += 2)
        if (const char16_t c = char16_t(p[i] | p[i + 1] << 8)) s += c;
    return s.empty() ? u"x" : s;
}

// The entry at the given place in the walk, or null.
FriendEntry* Pick(u32 index) {
    u32 cursor = 0, i = 0;
    while (FriendEntry* e = FriendNext(&cursor))
        if (i++ == index) return e;
    return nullptr;
}

MsgConn* Open(const netfuzz::Keys& keys, Rc4State* server) {
    MsgConn* conn =
        MsgConnCreate(netfuzz::FakeSocket(), 0, [](void*, u32) { return 1; }, 136, keys.block.data(), 20, keys.seed);
    uintptr_t user[2] = {};
    MsgConnReceive(conn, keys.serverKey, 22, user);
    MsgRc4Init(server, 20, keys.connectionKey);
    CliSetGameConnForTest(conn);
    return conn;
}

// The party's commands, each only where its callers may call it.
void PartyCommand(u32 which, u32 arg) {
    const bool own = PyCliGetPartyId() != 0;
    u32 ids[8], n = 0;
    switch (which % 16) {
        case 0: if (own) PyCliEnterBattleMode(); break;
        case 1: if (own) PyCliLeaveBattleMode(); break;
        case 2: PyCliShowChoiceList(); break;
        case 3: if (own) PyCliSetPartyOption(arg & 1); break;
        case 4:
            PyCliCollectIncomingOffers(ids, 8, &n);
            if (own && n) PyCliOfferReply1(ids[arg % n]);
            break;
        case 5:
            PyCliCollectOutgoingOffers(ids, 8, &n);
            if (own && n) PyCliOfferCancel(ids[arg % n]);
            break;
        case 6: if (own) PyCliInviteByName(u"Aria"); break;
        case 7: if (own) PyCliLeaveParty(); break;
        case 8: if (own) PyCliSetReady(); break;
        case 9: if (own) PyCliChooseBattle(arg % 8, u"go"); break;
        case 10: if (own) PyCliStartBattle(arg & 1 ? 877 : arg, arg, 1); break;
        case 11: PyCliObserverRequest(); break;
        case 12: if (own) PyCliKickPlayer(arg); break;
        case 13: PyCliSearchAdvertise(arg, u"band", arg % 8); PyCliSearchRequestA(arg % 8); break;
        case 14: PyCliSearchSetValue(arg); PyCliGetMarkedPlayer(arg % 4); break;
        default:
            // Read everything the windows read.
            for (u32 i = 0; i < 4; ++i) {
                PyCliGetPartyIndexEntry(arg % 8, i);
                PyCliFindPartyEntryByAgent(arg % 8, arg);
                PyCliFindPartyEntryByPlayer(0, i);
            }
            break;
    }
}

void GuildCommand(u32 which, u32 arg) {
    switch (which % 8) {
        case 0: GuCliNameRequestA(u"Aria", arg); break;
        case 1: GuCliRankRequestDown(u"Aria", arg); break;
        case 2: GuCliInviteReplyA(arg % 8, arg); break;
        case 3: GuCliAllianceLeave(arg); break;
        case 4: GuCliSetAnnouncement(u"Raid", arg); break;
        case 5: {
            u32 first, second, cursor = 0;
            GuCliGetAllianceRange(&first, &second);
            for (const GuildAllianceRecord* r = GuCliNextAllianceMember(nullptr); r; r = GuCliNextAllianceMember(r))
                GuCliGetAllianceRank(r->guildIndex);
            while (GuCliNextRosterEntry(&cursor)) {
            }
            break;
        }
        case 6: GuCliReset(); break;
        default: GuCliFindGuildHall(arg); GuCliGetGuildTabard(arg % 8); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    static netfuzz::Keys* keys = [] {
        // Only the party and guild tables: other ids break the framing.
        MsgChannelUnregister(0, 0);
        PyCliMsgRegister();
        GuCliMsgRegister();
        FriendSetHooksForTest(&kQuiet);
        CliSetBroadcastHooksForTest([](u32, uintptr_t, uintptr_t) {});
        return new netfuzz::Keys(0);
    }();
    if (size < 2) return 0;
    u32 cutter = data[0] | u32(data[1]) << 8;
    data += 2;
    size -= 2;
    // Each input starts from an empty list, so that a finding replays alone.
    FriendInit();
    CtChatEditInit();
    CtChatEditEnableNames();
    PyCliReset();
    GuCliClearOwnGuild();
    netfuzz::Sent().clear();
    Rc4State server;
    MsgConn* conn = Open(*keys, &server);
    std::vector<u8> bytes(data, data + size);
    for (size_t at = 0; at < size;) {
        cutter = cutter * 1103515245u + 12345u;
        size_t n = 1 + (cutter >> 16) % 97;
        if (n > size - at) n = size - at;
        // Copied so that a read past the block is caught.
        const std::vector<u8> block(data + at, data + at + n);
        const u32 pick = cutter & 0x1F;
        const u32 arg = (cutter >> 8) & 0xFF;
        if (pick < 3) {
            FriendHandlePosted(kEvents[pick], block.data(), u32(n));
        } else if (pick == 3) {
            const std::u16string name = Name(block.data(), n);
            FriendAdd(name.c_str(), name.c_str(), arg % 5);
        } else if (pick == 4) {
            if (FriendEntry* e = Pick(arg % 8)) FriendRemove(e->slot);
        } else if (pick == 5) {
            if (FriendEntry* e = Pick(arg % 8)) FriendSetType(e->slot, 1 + (arg >> 3) % 4);
        } else if (pick == 6) {
            FriendSetStatus(arg & 3);
            FriendIsIgnored(Name(block.data(), n).c_str());
        } else if (pick == 7) {
            CtChatEditRebuildNames();
        } else if (pick < 11) {
            PartyCommand(cutter >> 20, arg);
        } else if (pick < 13) {
            GuildCommand(cutter >> 20, arg);
        } else {
            MsgRc4Crypt(&server, u32(n), bytes.data() + at, bytes.data() + at);
            uintptr_t user[2] = {};
            if (!MsgConnReceive(conn, bytes.data() + at, u32(n), user)) {
                MsgConnDestroy(conn, 0, 0);
                conn = Open(*keys, &server);
            }
        }
        netfuzz::Sent().clear();
        at += n;
        TextResetBuffers();
    }
    CliSetGameConnForTest(nullptr);
    MsgConnDestroy(conn, 0, 0);
    PyCliReset();
    GuCliClearOwnGuild();
    CtChatEditShutdown();
    CtChatEditDisableNames();
    FriendReset();
    return 0;
}
