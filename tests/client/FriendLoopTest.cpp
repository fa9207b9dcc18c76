// The friends list against the loopback server: the player's add request
// reaches the account server, whose answer, status and value messages come
// back through the account connection's posted events.

#include "client/CliNotify.h"
#include "client/FriendApi.h"
#include "net/GcApiWorld.h"

namespace {

using namespace kvtest;
using loopsrv::Num;
using loopsrv::Role;
using loopsrv::Text;

std::vector<u32>& Heard() {
    static std::vector<u32> h;
    return h;
}

const FriendServices kNoStatus{GcFriendRequest, GcFriendRequest2, [](u32) { return s32(0); }};

class FriendLoopTest : public GcApiTest {
protected:
    void SetUp() override {
        GcApiTest::SetUp();
        if (HasFatalFailure()) return;
        Enter();
        Heard().clear();
        CliSetBroadcastHooksForTest([](u32 code, uintptr_t, uintptr_t) { Heard().push_back(code); });
        FriendInit();
    }
    void TearDown() override {
        Enter();
        FriendSetHooksForTest(&kNoStatus);  // the link is going away
        FriendShutdown();
        FriendSetHooksForTest(nullptr);
        CliSetBroadcastHooksForTest(nullptr);
        GcApiTest::TearDown();
    }
    bool HeardCode(u32 code, u32 n = 1) {
        return WaitFor([&] { return u32(std::count(Heard().begin(), Heard().end(), code)) >= n; });
    }
};

TEST_F(FriendLoopTest, AnAddedFriendFollowsTheAccountServer) {
    LogIn();
    if (HasFatalFailure()) return;
    u32 auth = 0;
    for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
        if (e.role == Role::Auth && e.conn) auth = e.conn;
    ASSERT_NE(auth, 0u);

    FriendAdd(u"Mira Tal", u"mira", 1);
    loopsrv::Event request;
    ASSERT_TRUE(ServerGot(0x1A, &request));
    EXPECT_EQ(request.msg.fields[1].num, 1u);
    EXPECT_EQ(request.msg.fields[2].text, u"Mira Tal");
    EXPECT_EQ(request.msg.fields[3].text, u"mira");

    // The account server answers the add itself.
    ASSERT_TRUE(HeardCode(UI_MSG_FRIEND_ADDED));
    FriendEntry* e = FriendFindByName(u"mira");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->type, 1u);
    EXPECT_EQ(e->status, 4u);

    // The account server's own answer may tell a change first: wait for the status.
    loopsrv::ServerSend(server, auth, {0x0B, {Num(2), Text(u"mira"), Text(u"Mira Tal")}});
    ASSERT_TRUE(WaitFor([&] { return e->status == 2u; })) << e->status;
    ASSERT_TRUE(HeardCode(UI_MSG_FRIEND_CHANGED));
    EXPECT_EQ(std::u16string(e->displayName), u"Mira Tal");

    loopsrv::ServerSend(server, auth, {0x20, {Num(31), Num(0), Num(0), Num(0), Text(u"mira")}});
    ASSERT_TRUE(WaitFor([&] { return e->value == 31u; })) << e->value;
    ASSERT_TRUE(HeardCode(UI_MSG_FRIEND_CHANGED, 2));
    EXPECT_EQ(FriendGetTypeCount(1), 1u);
}

}  // namespace
