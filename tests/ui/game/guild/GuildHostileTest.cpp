// The guild windows' parts, fed every notification they register with
// hostile payloads: nothing ends the program and every frame stands.

#include "../../GameUi.h"

#include <cstring>

#include "ui/game/guild/GuildAlliance.h"
#include "ui/game/guild/GuildInvite.h"
#include "ui/game/guild/GuildRoster.h"
#include "ui/game/guild/GuildStatus.h"
#include "ui/game/guild/GuildTransaction.h"
#include "ui/game/guild/GuildWindow.h"

namespace kvtest {
namespace {

enum Kind { kWord, kRecord, kPointers };
struct Code {
    u32 code;
    Kind kind;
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
        std::vector<u8> zeros(4096, 0), ones(4096, 0xFF);
        Notify(c.code, 0, 0);
        Notify(c.code, uintptr_t(zeros.data()), 0);
        if (c.kind == kPointers) continue;
        for (u32 id : {0u, 1u, 5u, 0xFFFFFFu, 0x1000000u, 0xFFFFFFFFu}) {
            std::vector<u8> rec(4096, 0);
            for (size_t at = 0; at + 4 <= rec.size(); at += 4) std::memcpy(rec.data() + at, &id, 4);
            if (c.kind == kWord)
                Notify(c.code, id, 0);
            else
                Notify(c.code, uintptr_t(rec.data()), 0);
        }
        ones.back() = 0;
        ones[ones.size() - 2] = 0;
        Notify(c.code, uintptr_t(ones.data()), 0);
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
