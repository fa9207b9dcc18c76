#pragma once
// The map entry against the loopback server, for the tests that play it: the
// account server names the game server, the client connects and says hello,
// loads the map and meets its own character. The test's own listener hears
// the client's broadcasts (after Note has recorded them) and plays the game
// frame's part; the test installs the views it wants.

#include "client/ChCliApi.h"
#include "client/ChCliViews.h"
#include "client/CliNotify.h"
#include "client/CliRegister.h"
#include "client/CliUiMsg.h"
#include "client/MsCliApi.h"
#include "client/MsCliGame.h"
#include "const/ConstMission.h"
#include "engine/agent/AgApi.h"
#include "engine/agent/AgMsgTables.h"
#include "engine/map/MapEnv.h"
#include "net/GcApiWorld.h"
#include "net/gc/GcGameCmd.h"
#include "net/msg/MsgChannel.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace mapentry {

using loopsrv::Bytes;
using loopsrv::EventKind;
using loopsrv::Num;
using loopsrv::Role;
using loopsrv::Text;

// The world the test builds in code: who the player is and where it enters.
struct World {
    u32 player = 5;
    u32 agent = 40;
    u32 map = 12;  // reconnectable (type 2)
    u32 instance = 0;
    u32 district = 3;
    u32 region = 2;
    u32 mapFile = 0x300;  // 0: the test enters no map file
    float spawn[2] = {100, 200};
    u32 angle = 64;
    u32 appearance = 0x00300001;
    std::u16string name = u"Aria";
    u32 token = 0x7777;
};

struct Seen {
    std::vector<u32> codes;
    bool clearPosition = false;
    u32 closedReason = 0xFFFFFFFF;
};

inline Seen& S() {
    static Seen s;
    return s;
}

// What every listener does first: keep the code and the close reason.
inline void Note(u32 code, uintptr_t first) {
    S().codes.push_back(code);
    if (code == UI_MSG_GAME_CONNECTION_CLOSED) S().closedReason = *reinterpret_cast<const u32*>(first);
}

// The world view's part of a map load: the map's rectangle to the map and
// the agent store.
constexpr float kMapRect[4] = {-5000, -5000, 5000, 5000};
inline void SetMapRect() {
    MapSetRect(kMapRect);
    AgApiSetMapBounds(kMapRect);
}

inline loopsrv::Field Words(const std::vector<u32>& words) {
    std::vector<u8> b(4 * words.size());
    std::memcpy(b.data(), words.data(), b.size());
    return loopsrv::Bytes(b);
}

inline loopsrv::Field Point(float x, float y) {
    std::vector<u8> b(8);
    std::memcpy(b.data(), &x, 4);
    std::memcpy(b.data() + 4, &y, 4);
    return loopsrv::Bytes(b);
}

inline loopsrv::Field Float(float f) {
    u32 bits;
    std::memcpy(&bits, &f, 4);
    return Num(bits);
}

class MapEntryFixture : public kvtest::GcApiTest {
protected:
    // The test's listener of the client's broadcasts (it calls Note first).
    explicit MapEntryFixture(CliBroadcastProc listen) : listener(listen) {}
    void SetUp() override {
        MsgChannelUnregister(0, 0);
        CliRegisterAll();
        GcGameSetConnServices(AgApiSetConnection);
        StartLink();
        if (HasFatalFailure()) return;
        GcGameSetFrameCounter([] { return 0u; });
        Enter();
        u32 row[kConstMissionWords] = {};
        row[3] = 2;
        row[15] = kConstMissionCount;
        ConstMissionSetForTest(world.map, row);
        services = MsCliGetServices();
        services.PrefNumber = [](u32) { return 0u; };
        MsCliSetHooksForTest(&services);
        MsCliInit();
        S() = Seen{};
        CliSetBroadcastHooksForTest(listener);
        if (world.mapFile) {
            if (HFile f = FileOpenId(world.mapFile, kFileWrite, nullptr)) {
                FileWrite(f, "map", 3);
                HandleClose(f);
            }
        }
        // The account server names this server's game role for the map.
        loopsrv::AuthScenario a;
        a.replies[0x29] = {{0x09, {Num(loopsrv::kReplySerial), Num(world.token), Num(world.map),
                                   loopsrv::Bytes(loopsrv::LoopbackAddress(u16(port))), Num(9)}}};
        SetAuth(a);
    }
    void TearDown() override {
        Enter();
        MsCliShutdown();
        CliSetBroadcastHooksForTest(nullptr);
        ChCliSetViews(nullptr);
        MsCliSetHooksForTest(nullptr);
        ConstMissionSetForTest(world.map, nullptr);
        MapSetRect(nullptr);
        GcGameSetFrameCounter(nullptr);
        GcGameSetConnServices(nullptr);
        StopLink();
    }
    // The server, the settings and the authentication link, and their end: a
    // fixture that starts more around them (the downloader) widens these.
    virtual void StartLink() { GcApiTest::SetUp(); }
    virtual void StopLink() { GcApiTest::TearDown(); }
    void Send(const loopsrv::Msg& m) { loopsrv::ServerSend(server, conn, m); }
    bool Heard(u32 code) {
        return WaitFor([&] { return std::count(S().codes.begin(), S().codes.end(), code) > 0; });
    }
    // The nth message of that id the game role received on this connection
    // (any connection of the other roles).
    bool GotFrom(Role role, int code, loopsrv::Event* out = nullptr, u32 nth = 0) {
        return WaitFor([&] {
            u32 seen = 0;
            for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
                if (e.kind == EventKind::Recv && e.role == role && int(e.msg.code) == code &&
                    (role != Role::Game || e.conn == conn) && seen++ == nth) {
                    if (out) *out = e;
                    return true;
                }
            return false;
        });
    }
    bool Got(int code, loopsrv::Event* out = nullptr, u32 nth = 0) { return GotFrom(Role::Game, code, out, nth); }
    // What the game role received of that id so far (no waiting).
    u32 Count(u32 code) {
        u32 n = 0;
        for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
            n += e.kind == EventKind::Recv && e.role == Role::Game && e.msg.code == code;
        return n;
    }
    // Through the request, the connection and its hello; -> the hello's bytes.
    std::vector<u8> Connect(u32 from = 0) {
        loopsrv::Event hello;
        EXPECT_TRUE(WaitFor([&] {
            return loopsrv::ServerWait(server, {EventKind::Hello, Role::Game, -1, 0, from}, 0, &hello);
        }));
        conn = hello.conn;
        EXPECT_TRUE(Got(0x0B)) << "the connection's own first answer";
        return hello.bytes;
    }
    // Logged in, the game chosen and its connection up.
    void Play() {
        LogIn();
        MsCliPlay(0);
        Connect();
        ASSERT_TRUE(WaitFor([] { return MsCliIsInGame() == 1; }));
    }
    // The server's instance message and the client's answer.
    void EnterInstance() {
        Send({412, {Num(world.player), Num(world.map), Num(world.instance), Num(world.district), Num(world.region), Num(0)}});
        ASSERT_TRUE(Got(152));
    }
    // Played and in the instance, before any map file.
    void EnterGame() {
        Play();
        if (HasFatalFailure()) return;
        EnterInstance();
    }
    void EnterMap() {
        EnterInstance();
        if (HasFatalFailure()) return;
        Send({408, {Num(world.mapFile), Point(world.spawn[0], world.spawn[1]), Num(0), Num(world.angle), Num(0)}});
        ASSERT_TRUE(Heard(UI_MSG_MAP_LOAD));
    }
    // Ends once `focused` holds.
    void MeetOwnCharacter(const std::function<bool()>& focused) {
        const float inf = __builtin_inff();
        Send({33, {Num(1000)}});
        Send({32, {Num(10)}});
        Send({50, {Text(world.name), Num(1), Num(2), Num(3), Num(4), Num(5), Num(6)}});
        Send({89, {Num(world.player), Text(world.name)}});
        Send({90, {Num(world.player), Num(world.agent), Num(world.appearance), Num(0), Num(0), Num(0), Text(world.name)}});
        Send({34, {Num(world.agent), Num(kChCliPlayerBase + world.player), Num(1), Num(0),
                   Point(world.spawn[0], world.spawn[1]), Num(0), Point(1, 0), Num(0), Float(100), Float(1),
                   Float(10), Num(0), Float(0), Num(0), Num(0), Num(1000), Num(0), Point(0, 0), Point(inf, inf),
                   Num(0), Num(0), Point(inf, inf), Num(0)}});
        Send({36, {Num(world.agent), Num(3)}});
        ASSERT_TRUE(WaitFor(focused)) << "the own agent became the focus";
    }

    World world;
    CliBroadcastProc listener;
    MsCliServices services{};
    u32 conn = 0;
};

}  // namespace mapentry
