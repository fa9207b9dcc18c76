// The heads-up windows and overhead attachments of the running world view,
// fed every notification they register with hostile payloads (unknown
// agents, ids out of range, missing payloads): nothing ends the program and
// the windows stand.

#include "../GameUi.h"
#include "HudHostile.h"

#include "text/TextApi.h"
#include "ui/game/controls/GmAgentNameLabel.h"
#include "ui/hud/GmAgentStatus.h"
#include "ui/hud/GmAgentStatusDot.h"
#include "ui/hud/GmCoreAction.h"
#include "ui/hud/GmEffect.h"
#include "ui/overhead/AtBase.h"
#include "ui/overhead/AtMonolog.h"
#include "ui/overhead/AtName.h"
#include "ui/overhead/AtParty.h"

namespace kvtest {
namespace {

constexpr u32 kOwn = 40;

// How HudHostileFeed builds the payload for a code. The kind has to match how the handlers read
// that code: a word is the value itself, while a record or pointers are read through an address.
constexpr HudPayload kWord = kHudWord, kRecord = kHudRecord, kPointers = kHudPointers;
struct Code {
    u32 code;
    HudPayload kind;
};
// Every code the windows above register, by how its payload is read.
constexpr Code kCodes[] = {
    {0x10000007, kWord},   {0x10000008, kWord},    {0x10000009, kRecord},  {0x1000000A, kRecord},
    {0x10000014, kRecord}, {0x1000001c, kPointers}, {0x1000001d, kRecord},  {0x1000001e, kRecord},
    {0x10000020, kRecord}, {0x10000046, kRecord},  {0x10000047, kRecord},  {0x10000055, kPointers},
    {0x10000056, kRecord}, {0x10000057, kWord},    {0x10000062, kPointers}, {0x10000063, kRecord},
    {0x1000006C, kRecord}, {0x10000126, kPointers}, {0x1000013c, kRecord},  {0x1000013d, kWord},
    {0x10000152, kPointers},
};

class GmHudHostileTest : public GameUi {};

// Thirteen frames are put under the running view, each code is fed to them through Notify, and at
// the end each frame id must still be live. A crash in a handler ends the test program itself, so
// reaching the last loop is half of the check.
TEST_F(GmHudHostileTest, HostilePayloadsChangeNothingAndEndNothing) {
    EnterWorld(0, 1, kOwn);
    ASSERT_NE(View(), 0u);
    std::vector<u32> frames;
    Do([&] {
        const u32 v = View();
        // Child ids count up from 800, so these ten frames take 800 to 809 and no two of them
        // share an id under the view.
        u32 id = 800;
        for (u32 style : {0x1FF00u, 0x24800u, 0x28800u, 0x103C00u})
            frames.push_back(FrameCreate(v, style, id++, GmAgentStatusProc, 0, nullptr));
        for (u32 style : {0u, 0x800u, 0x1400u}) frames.push_back(FrameCreate(v, style, id++, GmEffectProc, 0, nullptr));
        frames.push_back(FrameCreate(v, 0x100, id++, GmAgentStatusDotProc, 0, nullptr));
        frames.push_back(FrameCreate(v, 0x100, id++, GmAgentNameLabelProc, 0, nullptr));
        frames.push_back(FrameCreate(v, 0x100, id++, GmCoreActionProc, 0, nullptr));
        // Only the ten frames made so far get the own agent by message 64. The three attachments
        // below are pushed after this loop because they get their data through the create
        // parameter instead.
        for (u32 f : frames) FrameSendMessage(f, 64, kOwn, 0);
        // The descriptors are passed by address, so each must be a named local that outlives its
        // FrameCreate call.
        const AtNameDesc plate{kOwn, 1, 1, u"Aria", -3, 0, 0, 0, u"Guard", 0, 0};
        frames.push_back(FrameCreate(v, 0, kAtBasePlate + kOwn, AtNameProc, uintptr_t(&plate), nullptr));
        const AtPartyDesc marker{5, 3, 0xFF00FFFF};
        frames.push_back(FrameCreate(v, 0, kAtBaseMarker + kOwn, AtPartyProc, uintptr_t(&marker), nullptr));
        const AtMonologDesc bubble{kOwn, TextGet(1), 0, 1};
        frames.push_back(FrameCreate(v, 0, kAtBaseBubble + kOwn, AtMonologProc, uintptr_t(&bubble), nullptr));
    });
    for (const Code& c : kCodes) {
        // The values mix a valid agent with bad ones: zero, the own agent 40, two large ids on
        // either side of the 24-bit limit (0xFFFFFF and 0x1000000) and all bits set.
        HudHostileFeed(c.code, c.kind, {0u, kOwn, 0xFFFFFFu, 0x1000000u, 0xFFFFFFFFu},
                       [&](u32 code, uintptr_t w) { Notify(code, w, 0); });
        // Word and record codes are followed by 16 ms of running, so work put off to a later frame
        // happens before the next code. Pointer codes get no run of their own.
        if (c.kind != kHudPointers) Run(16);
    }
    for (u32 f : frames) {
        bool live = false;
        Do([&] { live = FrameIdIsLive(f) != 0; });
        EXPECT_TRUE(live) << f;
    }
}

}  // namespace
}  // namespace kvtest
