// Items against the loopback server: the game role's real bytes build the own
// inventory, its bags, items, gold, weapon sets, an assignment timer, a market
// list and an item on the ground; a move the player asks for reaches the
// server as 120 and the server's answer moves the item.

#include "client/CliNotify.h"
#include "client/CliRegister.h"
#include "client/ItCli.h"
#include "client/ItCliAssign.h"
#include "engine/agent/AgApi.h"
#include "net/GcApiWorld.h"
#include "net/gc/GcGameCmd.h"
#include "net/msg/MsgChannel.h"
#include "text/TextApi.h"

#include <cstring>

namespace {

using namespace kvtest;
using loopsrv::EventKind;
using loopsrv::Num;
using loopsrv::Role;
using loopsrv::Text;

// Entry counts taken from the market notices, one per notice. The test polls this list to learn
// that the commit has been processed.
std::vector<u32>& Lists() {
    static std::vector<u32> lists;
    return lists;
}

// Word 1 of the payload is the number of entries in the list. The code is checked first because
// other broadcasts may pass something that is not a pointer to words.
void Listen(u32 code, uintptr_t first, uintptr_t) {
    if (code == UI_MSG_MARKET_LIST_CHANGED) Lists().push_back(reinterpret_cast<const u32*>(first)[1]);
}

// A point goes over the wire as eight raw bytes, x and then y.
loopsrv::Field Point(float x, float y) {
    std::vector<u8> b(8);
    std::memcpy(b.data(), &x, 4);
    std::memcpy(b.data() + 4, &y, 4);
    return loopsrv::Bytes(b);
}

loopsrv::Field Float(float f) {
    u32 bits;
    std::memcpy(&bits, &f, 4);
    return loopsrv::Num(bits);
}

std::u16string NameText() {
    const u16* c = TextGet(3000);
    std::u16string s;
    for (; *c; ++c) s += char16_t(*c);
    return s;
}

// Message 358 carries in one record what 355 and 357 deliver separately, so the item is complete
// at once. The file id is 100 + item with bit 31 set: item 10 uses file 110, which keeps the ids
// distinct and non-zero.
loopsrv::Msg Item(u32 item, u32 type, std::vector<u32> mods) {
    loopsrv::Msg m{358, {Num(item), Num(0x80000000 | (100 + item)), Num(type), Num(0), Num(0), Num(0), Num(0), Num(0),
                         Num(0), Num(10), Num(1), Text(NameText()), Num(u32(mods.size()))}};
    for (u32 w : mods) m.fields.push_back(Num(w));
    return m;
}

class ItLoopTest : public GcApiTest {
protected:
    // Handlers and connection services are in place before the base starts and before any
    // connection is made. The item model is reset after Enter, and the listener is installed last,
    // so Lists holds just what the test causes.
    void SetUp() override {
        MsgChannelUnregister(0, 0);
        CliRegisterAll();
        GcGameSetConnServices(AgApiSetConnection);
        GcApiTest::SetUp();
        GcGameSetFrameCounter([] { return 0u; });
        Enter();
        ItCliReset();
        const float bounds[4] = {-5000, -5000, 5000, 5000};
        AgApiSetMapBounds(bounds);
        Lists().clear();
        CliSetBroadcastHooksForTest(Listen);
    }
    // The listener goes first, so the resets that follow cannot add to Lists. The connection
    // services are removed before the base tears down.
    void TearDown() override {
        CliSetBroadcastHooksForTest(nullptr);
        ItCliReset();
        AgApiRemoveAll(1);
        GcGameSetFrameCounter(nullptr);
        GcGameSetConnServices(nullptr);
        GcApiTest::TearDown();
    }
    void Send(u32 conn, const loopsrv::Msg& m) { loopsrv::ServerSend(server, conn, m); }
};

TEST_F(ItLoopTest, TheInventoryFollowsRealBytesAndAMoveReachesTheServer) {
    constexpr u32 kAgent = 7;
    LogIn();
    const u32 conn = ConnectGame();
    ASSERT_NE(conn, 0u);
    ASSERT_TRUE(ServerGot(0x0B, nullptr, Role::Game));
    // Opened before the first message, so the final check for "dropped" covers the whole exchange.
    // The order below matters for that check: a placement sent ahead of its bag or item would be
    // refused.
    LogCapture log;

    Send(conn, {328, {Num(kAgent), Num(0)}});
    Send(conn, {323, {Num(kAgent), Num(1), Num(0), Num(40), Num(4), Num(0)}});
    Send(conn, {323, {Num(kAgent), Num(1), Num(1), Num(41), Num(4), Num(0)}});
    Send(conn, {323, {Num(kAgent), Num(2), Num(0), Num(42), Num(9), Num(0)}});
    Send(conn, Item(10, 2, {(523u << 20) | (4u << 8)}));
    Send(conn, Item(11, 12, {}));
    Send(conn, Item(12, 11, {}));
    Send(conn, {322, {Num(kAgent), Num(10), Num(42), Num(0)}});
    Send(conn, {322, {Num(kAgent), Num(11), Num(42), Num(1)}});
    Send(conn, {322, {Num(kAgent), Num(12), Num(40), Num(2)}});
    Send(conn, {331, {Num(kAgent), Num(1), Num(10), Num(11)}});
    Send(conn, {324, {Num(kAgent), Num(2500)}});
    Send(conn, {313, {Num(12), Num(3), Float(0.5f)}});
    for (u32 i = 0; i < 3; ++i) Send(conn, {348, {Num(10 + i), Num(i), Num(0), Num(5)}});
    Send(conn, {349, {Num(1), Num(0)}});
    const float inf = __builtin_inff();
    Send(conn, {34, {Num(30), Num(12), Num(4), Num(0), Point(5, 5), Num(0), Point(1, 0), Num(0), Float(0), Float(1),
                     Float(10), Num(0), Float(0), Num(0), Num(0), Num(0), Num(0), Point(0, 0), Point(inf, inf), Num(0),
                     Num(0), Point(inf, inf), Num(0)}});
    // The bytes arrive asynchronously. Agent 30 comes from the last message sent, and the
    // connection keeps the order, so once it is known the earlier messages have been handled too.
    ASSERT_TRUE(WaitFor([] { return !Lists().empty() && AgIsAgentKnown(30); }));

    EXPECT_EQ(ItCliGetInventoryAgent(), kAgent);
    EXPECT_EQ(ItCliGetBagId(0), 40u);
    EXPECT_EQ(ItCliGetBagId(1), 41u);
    EXPECT_EQ(ItCliGetGoldCharacter(), 2500u);
    EXPECT_EQ(ItCliGetItemBagIndex(12), 0u);
    EXPECT_EQ(ItCliGetItemSlot(12), 2u);
    EXPECT_EQ(ItCliGetItemEquipPosition(10), 0u);
    u32 set[2];
    ItCliGetWeaponSet(1, set);
    EXPECT_EQ(set[0], 10u);
    EXPECT_EQ(set[1], 11u);
    EXPECT_EQ(ItCliItemIsComplete(10), 1u);
    EXPECT_EQ(ItCliAssignIsRunning(12), 1u);
    EXPECT_EQ(ItCliGetItemAgent(12), 30u);
    EXPECT_EQ(ItCliMarketGetCount(1), 3u);
    EXPECT_EQ(Lists().back(), 3u);

    // The request takes bag index 1, but the message to the server carries that bag's id, 41. The
    // move is completed by the server's 335, which is why the test waits for the bag index to
    // change before it reads the slot.
    ASSERT_EQ(ItCliRequestMove(12, 1, 3), 1u);
    loopsrv::Event move;
    ASSERT_TRUE(ServerGot(120, &move, Role::Game));
    ASSERT_EQ(move.msg.fields.size(), 3u);
    EXPECT_EQ(move.msg.fields[0].num, 12u);
    EXPECT_EQ(move.msg.fields[1].num, 41u);
    EXPECT_EQ(move.msg.fields[2].num, 3u);
    Send(conn, {335, {Num(kAgent), Num(12), Num(41), Num(3)}});
    ASSERT_TRUE(WaitFor([] { return ItCliGetItemBagIndex(12) == 1; }));
    EXPECT_EQ(ItCliGetItemSlot(12), 3u);
    EXPECT_EQ(ItCliGetBagUsedCount(0), 0u);
    EXPECT_EQ(log.Count("dropped"), 0u);
}

}  // namespace
