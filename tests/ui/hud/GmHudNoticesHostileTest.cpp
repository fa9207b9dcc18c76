// The banners, cinematic effects and timed notices of the running world view,
// fed every notification they take with hostile payloads (unknown ids and
// kinds, counts and seconds out of range, missing payloads): nothing ends the
// program and the cinematic frame stands.

#include "../GameUi.h"
#include "HudHostile.h"

#include "ui/hud/GmCinematicEffects.h"

namespace kvtest {
namespace {

constexpr u32 kOwn = 40;

struct Code {
    u32 code;
    HudPayload kind;
};
// The cinematic codes, the completions, the title banner and the notices
// the world view queues, by how each payload is read.
constexpr Code kCodes[] = {
    {0x10000074, kHudRecord},   {0x10000075, kHudRecord},   {0x10000076, kHudPointers}, {0x10000077, kHudPointers},
    {0x10000079, kHudWord},     {0x1000007a, kHudWord},     {0x1000007b, kHudRecord},   {0x1000007c, kHudRecord},
    {0x10000089, kHudWord},     {0x1000014e, kHudPointers}, {0x1000014f, kHudPointers}, {0x10000150, kHudPointers},
    {0x10000151, kHudPointers}, {0x10000152, kHudPointers}, {0x10000029, kHudPointers}, {0x1000009f, kHudPointers},
    {0x100000de, kHudPointers}, {0x100000bb, kHudRecord},   {0x100000bd, kHudPointers}, {0x100000bf, kHudRecord},
    {0x100000c0, kHudRecord},
};

class GmHudNoticesHostileTest : public GameUi {};

TEST_F(GmHudNoticesHostileTest, HostilePayloadsChangeNothingAndEndNothing) {
    EnterWorld(12, 1, kOwn);
    ASSERT_NE(View(), 0u);
    u32 cine = 0;
    Do([&] { cine = FrameGetChild(View(), kGmChildCinematic); });
    ASSERT_NE(cine, 0u);
    for (const Code& c : kCodes) {
        HudHostileFeed(c.code, c.kind, {0u, kOwn, 3u, 4u, 0xFFFFFFu, 0x1000000u, 0x7FC00000u, 0xFFFFFFFFu},
                       [&](u32 code, uintptr_t w) { Notify(code, w, 0); });
        Run(16);
    }
    Run(20000);  // every item's timers run out
    bool live = false;
    Do([&] { live = FrameIdIsLive(cine) != 0 && FrameIdIsLive(View()) != 0; });
    EXPECT_TRUE(live);
}

}  // namespace
}  // namespace kvtest
