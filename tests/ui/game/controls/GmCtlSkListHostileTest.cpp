// The skill list, its card and a filled list, fed every notification they
// register with hostile payloads: nothing ends the program and every frame
// stands.

#include "../../GameUi.h"
#include "../../hud/HudHostile.h"

#include "ui/game/controls/GmCtlSkCard.h"
#include "ui/game/controls/GmCtlSkList.h"

namespace kvtest {
namespace {

constexpr u32 kOwn = 40;

constexpr HudPayload kWord = kHudWord, kRecord = kHudRecord, kPointers = kHudPointers;
struct Code {
    u32 code;
    HudPayload kind;
};
// Every code the list and the card register, by how its payload is read.
constexpr Code kCodes[] = {
    {0x10000030, kPointers}, {0x1000004e, kRecord}, {0x10000065, kWord},
    {0x1000013d, kWord},     {0x1000013e, kWord},   {0x100001b1, kRecord},
};

class SkListHostileTest : public GameUi {};

TEST_F(SkListHostileTest, HostilePayloadsEndNothing) {
    EnterWorld(12, 0, kOwn);
    ASSERT_NE(View(), 0u);
    std::vector<u32> frames;
    Do([&] {
        const u32 v = View();
        for (u32 style : {0u, kSkListStyleNoCard}) {
            const u32 list = FrameCreate(v, style, 900 + style, GmCtlSkListProc, 0, nullptr);
            FrameSetRect(list, {0, 0}, {400, 400});
            FrameSendMessage(list, GM_SKLIST_MSG_VIEW, SKLIST_VIEW_TOME, 0);
            FrameSendMessage(list, GM_SKLIST_MSG_AGENT, kOwn, 0);
            for (u32 skill : {1u, 2u, 3u}) {
                const SkListItem item{skill, 0};
                FrameSendMessage(list, GM_SKLIST_MSG_ADD, uintptr_t(&item), 0);
            }
            frames.push_back(list);
        }
        const u32 card = FrameCreate(v, 0, 950, GmCtlSkCardProc, 0, nullptr);
        FrameSendMessage(card, GM_SKCARD_MSG_AGENT, kOwn, 0);
        FrameSendMessage(card, GM_SKCARD_MSG_SKILL, 1, 0);
        frames.push_back(card);
    });
    for (const Code& c : kCodes) {
        // A word goes as both parameters: the preference notifications carry two.
        HudHostileFeed(c.code, c.kind, {0u, kOwn, 16u, 17u, 18u, 0xFFFFFFu, 0x1000000u, 0xFFFFFFFFu},
                       [&](u32 code, uintptr_t w) { Notify(code, w, c.kind == kWord ? w : 0); }, 4096);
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
