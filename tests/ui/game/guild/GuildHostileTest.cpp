// The guild windows' parts, fed every notification they register with
// hostile payloads: nothing ends the program and every frame stands.

#include "../../GameUi.h"
#include "../../hud/HudHostile.h"

#include "ui/game/guild/GuildAlliance.h"
#include "ui/game/guild/GuildInvite.h"
#include "ui/game/guild/GuildRoster.h"
#include "ui/game/guild/GuildStatus.h"
#include "ui/game/guild/GuildTransaction.h"
#include "ui/game/guild/GuildWindow.h"

namespace kvtest {
namespace {

constexpr HudPayload kWord = kHudWord, kRecord = kHudRecord, kPointers = kHudPointers;
struct Code {
    u32 code;
    HudPayload kind;
};
// Every code the window, the roster, the alliance page, the status page and
// the invitations register, by how
// their payloads are read.
constexpr Code kCodes[] = {
    {0x100000c8, kPointers}, {0x100000c9, kWord},   {0x100000cb, kWord},     {0x100000ce, kRecord},
    {0x100000cf, kRecord},   {0x100000da, kRecord}, {0x100000db, kRecord},   {0x100000dd, kWord},
    {0x100000c5, kRecord}, {0x100000c6, kRecord}, {0x100000c7, kWord},     {0x100000d1, kRecord},
    {0x100000cc, kRecord}, {0x100000cd, kRecord}, {0x100000d0, kRecord},   {0x100000d2, kRecord},
    {0x100000d3, kRecord}, {0x100000d4, kRecord}, {0x100000d5, kRecord},   {0x100000d6, kRecord},
    {0x100000d7, kPointers}, {0x100000d9, kPointers}, {0x100000dc, kRecord},
};

class GuildHostileTest : public GameUi {};

TEST_F(GuildHostileTest, HostilePayloadsEndNothing) {
    EnterWorld(12, 0, 40);
    ASSERT_NE(View(), 0u);
    // A guild in an alliance with members, so that rows stand to be fed too.
    using loopsrv::Num;
    using loopsrv::Text;
    const loopsrv::Field key = loopsrv::Bytes(std::vector<u8>(16, 0xA1));
    std::vector<loopsrv::Field> record = {Num(4), key, Text(u"Order"), Text(u"ORD"), Num(50)};
    for (u32 w : {1u, 2u, 3u, 4u, 5u, 600u, 7u, 3u, 10u, 0u}) record.push_back(Num(w));
    ASSERT_TRUE(Recv(292, record));
    ASSERT_TRUE(Recv(284, {Num(4), key, Num(5)}));
    ASSERT_TRUE(Recv(282, {Num(4), key, Num(3), Num(0)}));
    ASSERT_TRUE(Recv(299, {Text(u"Bryn"), Text(u"Bryn"), Text(u""), Text(u""), Num(0), Num(5), Num(0), Num(1), Num(3)}));
    std::vector<u32> frames;
    Do([&] {
        // The window makes the request queue and hands it the results.
        frames.push_back(FrameCreate(View(), 0, 959, GuildWindowProc, 0, nullptr));
        frames.push_back(FrameCreate(View(), 0, 958, GuildNavProc, 0, nullptr));
        GuildTransactionSend(GUILD_REQ_DISBAND, 0, u"Order");
        frames.push_back(FrameCreate(View(), 0, 960, GuildStatusProc, 0, nullptr));
        frames.push_back(FrameCreate(View(), 0, 962, GuildInviteIncomingProc, 0, nullptr));
        frames.push_back(FrameCreate(View(), 0, 970, GuildRosterProc, 0, nullptr));
        frames.push_back(FrameCreate(View(), 0, 971, GuildAllianceProc, 0, nullptr));
        for (u32 kind : {0u, 1u, 2u}) {
            frames.push_back(FrameCreate(View(), 0, 963 + kind, GuildInvitationListProc, kind, nullptr));
            frames.push_back(FrameCreate(View(), 0, 966 + kind, GuildInviteEditProc, kind, nullptr));
        }
    });
    for (const Code& c : kCodes) {
        // Records as long as the longest the guild client sends, texts ended.
        HudHostileFeed(c.code, c.kind, {0u, 1u, 5u, 0xFFFFFFu, 0x1000000u, 0xFFFFFFFFu},
                       [&](u32 code, uintptr_t w) { Notify(code, w, 0); }, 4096, true);
        Run(16);
    }
    for (u32 f : frames) {
        bool live = false;
        Do([&] { live = FrameIdIsLive(f) != 0; });
        EXPECT_TRUE(live) << f;
    }
}

}  // namespace
}  // namespace kvtest
