// The default key map of our content as a player meets it: every window of
// the world that a key action opens has a key, and pressing that key through
// the window layer opens the window or asks for it.

#include "../GameUi.h"

#include <cstring>
#include <vector>

#include "client/ChCliApi.h"
#include "client/ChCliHero.h"
#include "client/ChCliPet.h"
#include "const/ConstKey.h"
#include "const/ConstMission.h"
#include "ui/UiMsg.h"
#include "ui/game/windows/GmHeroCommander.h"
#include "ui/world/GmViewWindows.h"

namespace kvtest {
namespace {

using loopsrv::Num;

constexpr u32 kMap = 12, kOwn = 40;
constexpr u32 kRowObserveSelect = 26, kRowPartyMinions = 28, kRowPvpItemCreate = 38, kRowScoreChart = 41;

struct Heard {
    u32 code, word;
    bool operator==(const Heard&) const = default;
};
std::vector<Heard> s_heard;

constexpr u32 kHeardCodes[] = {UI_MSG_HERO_COMMANDER_TOGGLE, UI_MSG_PET_COMMANDER_TOGGLE, UI_MSG_TEMPLATE_LOAD_OPEN,
                               UI_MSG_TEMPLATE_MANAGE_OPEN, UI_MSG_TEMPLATE_SAVE_OPEN};

// Hears the requests that the commander and template windows answer.
u32 ListenerProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgAttach)
        for (u32 code : kHeardCodes) FrameRegisterNotify(info->frameId, code);
    for (u32 code : kHeardCodes)
        if (info->code == code && w) s_heard.push_back({code, *reinterpret_cast<const u32*>(w)});
    return FrameDefProc(info, w, l);
}

// The first key the content's default map binds to the action, or
// kConstKeyCount for none.
u32 DefaultKey(u32 action) {
    const u32* map = ConstKeyGetDefaultMap();
    for (u32 k = 0; k < kConstKeyCount; ++k)
        if (map[k] == action) return k;
    return kConstKeyCount;
}

class GmViewDefaultKeysTest : public GameUi {
protected:
    // Keys come through the window layer, which needs the laid-out window.
    GmViewDefaultKeysTest() { layOut = true; }
    void SetUp() override {
        GameUi::SetUp();
        s_heard.clear();
    }
    void TearDown() override {
        ConstMissionSetForTest(kMap, nullptr);
        GameUi::TearDown();
    }
    void Enter(u32 instance, bool pvp) {
        EnterWorld(kMap, instance, kOwn);
        ASSERT_NE(View(), 0u);
        Recv(90, {Num(kPlayer), Num(kOwn), Num(0x00300001), Num(0), Num(pvp ? kChCliPlayerFlag11 : 0), Num(0),
                  loopsrv::Text(u"Aria")});
        Run(32);
        Do([] { FrameCreate(UiRootGet(), 0, 90, ListenerProc, 0, nullptr); });
    }
    // Presses and releases the action's default key; false when it has none.
    bool Press(u32 action) {
        const u32 key = DefaultKey(action);
        if (key >= kConstKeyCount) return false;
        KeyDown(key);
        KeyUp(key);
        Run(16);
        return true;
    }
    bool Open(u32 row) {
        u32 open = 0;
        Do([&] {
            const u32 w = FrameGetChild(View(), kGmChildWindowFirst + row);
            open = w && FrameIsVisible(w);
        });
        return open;
    }
};

TEST_F(GmViewDefaultKeysTest, TheKeysOfTheTownsWindowsToggleThem) {
    Enter(0, true);
    struct Case {
        u32 action, row;
    } const cases[] = {{194, kRowObserveSelect}, {253, kRowPartyMinions}, {218, kRowPvpItemCreate}};
    for (const Case& c : cases) {
        ASSERT_TRUE(Press(c.action)) << c.action << " has a key";
        EXPECT_TRUE(Open(c.row)) << c.action << " opens";
        Press(c.action);
        EXPECT_FALSE(Open(c.row)) << c.action << " closes";
    }
}

TEST_F(GmViewDefaultKeysTest, TheScoreChartKeyOpensItInAMatch) {
    u32 row[kConstMissionWords];
    std::memcpy(row, ConstMissionGet(kMap), sizeof row);
    row[4] |= 0x40000;
    ConstMissionSetForTest(kMap, row);
    Enter(1, false);
    ASSERT_TRUE(Press(189)) << "it has a key";
    EXPECT_TRUE(Open(kRowScoreChart));
}

TEST_F(GmViewDefaultKeysTest, TheTemplateAndCommanderKeysAskForTheirWindows) {
    Enter(0, true);
    // Three heroes in the commander slots 0..2, the own pet and a pet for each.
    constexpr u32 kHeroes[] = {4, 9, 11}, kHeroAgents[] = {60, 61, 62}, kOwnPet = 70, kHeroPets[] = {71, 72, 73};
    Do([&] {
        for (u32 i = 0; i < 3; ++i) {
            ChCliHeroData data{};
            data.hero = kHeroes[i];
            HeroDataAdd(&data);
            HeroActivate(kHeroes[i], kHeroAgents[i], kHeroAgents[i], 0);
            GmHeroRecordSetForTest(kHeroes[i], i);
            PetAdd(kHeroPets[i], kHeroAgents[i], nullptr, 0, 0, 0);
        }
        PetAdd(kOwnPet, kOwn, nullptr, 0, 0, 0);
    });
    struct Case {
        u32 action;
        Heard heard;
    } const cases[] = {
        {209, {UI_MSG_TEMPLATE_LOAD_OPEN, 1}},         {210, {UI_MSG_TEMPLATE_LOAD_OPEN, 0}},
        {211, {UI_MSG_TEMPLATE_MANAGE_OPEN, 2}},       {212, {UI_MSG_TEMPLATE_SAVE_OPEN, 1}},
        {213, {UI_MSG_TEMPLATE_SAVE_OPEN, 0}},         {220, {UI_MSG_HERO_COMMANDER_TOGGLE, kHeroes[0]}},
        {221, {UI_MSG_HERO_COMMANDER_TOGGLE, kHeroes[1]}}, {222, {UI_MSG_HERO_COMMANDER_TOGGLE, kHeroes[2]}},
        {223, {UI_MSG_PET_COMMANDER_TOGGLE, kOwnPet}}, {224, {UI_MSG_PET_COMMANDER_TOGGLE, kHeroPets[0]}},
        {225, {UI_MSG_PET_COMMANDER_TOGGLE, kHeroPets[1]}}, {226, {UI_MSG_PET_COMMANDER_TOGGLE, kHeroPets[2]}},
    };
    for (const Case& c : cases) {
        s_heard.clear();
        // A window opened by the case before may hold the keyboard: each key
        // starts from the world view.
        Do([&] { GmViewWindowsCloseAll(View()); });
        Run(16);
        ASSERT_TRUE(Press(c.action)) << c.action << " has a key";
        EXPECT_EQ(s_heard, std::vector<Heard>{c.heard}) << c.action;
    }
}

}  // namespace
}  // namespace kvtest
