// The weapon bar: switching sets by key, click and cycle with one request at
// a time, the shown sets by preference, the buttons' grid, the tooltip of a
// set's items and a weapon dropped on a button.

#include "../game/inventory/InvFixture.h"

#include "frames/FrTooltip.h"
#include "prefs/PrApi.h"
#include "ui/game/controls/GmTipItem.h"
#include "ui/hud/GmWeaponBar.h"

namespace kvtest {
namespace {

using loopsrv::Num;

constexpr u32 kSword = 10, kShield = 11, kAxe = 12;
constexpr u32 kSwordType = 2, kShieldType = 12;

class GmWeaponBarTest : public InvFixture {
protected:
    void SetUp() override {
        InvFixture::SetUp();
        Do([&] {
            for (u32 i = 0; i < 4; ++i) kept[i] = PrGetFlag(kGmWeaponBarPrefFirst + i);
        });
        Enable({0, 1, 2, 3});
        Item(kSword, kSwordType);
        Put(kSword, 0, 0);
        Item(kShield, kShieldType);
        Put(kShield, 0, 1);
        Item(kAxe, kSwordType);
        Put(kAxe, 0, 2);
        ASSERT_TRUE(Recv(331, {Num(kOwn), Num(0), Num(kSword), Num(kShield)}));
        ASSERT_TRUE(Recv(331, {Num(kOwn), Num(1), Num(kAxe), Num(0)}));
        Do([&] { bar = FrameCreate(View(), 0, 900, GmWeaponBarProc, 0, nullptr); });
        ASSERT_NE(bar, 0u);
        ForgetSent();
    }
    void TearDown() override {
        Do([&] {
            for (u32 i = 0; i < 4; ++i) PrSetFlag(kGmWeaponBarPrefFirst + i, kept[i]);
        });
        InvFixture::TearDown();
    }
    void Enable(std::initializer_list<u32> sets) {
        Do([&] {
            for (u32 i = 0; i < 4; ++i) PrSetFlag(kGmWeaponBarPrefFirst + i, 0);
            for (u32 s : sets) PrSetFlag(kGmWeaponBarPrefFirst + s, 1);
        });
        Run(16);
    }
    // The sets the client asked for since the last call.
    std::vector<u32> Requests() {
        std::vector<u32> out;
        Sent();
        for (const loopsrv::Msg& m : sent)
            if (m.code == 57) out.push_back(m.fields.empty() ? ~0u : m.fields[0].num);
        sent.clear();
        return out;
    }
    GmWeaponBarView Bar() {
        GmWeaponBarView v{};
        Do([&] { EXPECT_TRUE(GmWeaponBarGetView(bar, &v)); });
        return v;
    }
    u32 Slot(u32 set) {
        u32 f = 0;
        Do([&] { f = FrameGetChild(bar, kGmWeaponBarSlotFirst + set); });
        return f;
    }
    GmWeaponSlotView SlotOf(u32 set) {
        GmWeaponSlotView v{};
        const u32 f = Slot(set);
        Do([&] { EXPECT_TRUE(GmWeaponSlotGetView(f, &v)); });
        return v;
    }
    void Server(u32 set) {
        ASSERT_TRUE(Recv(332, {Num(kOwn), Num(set)}));
        Run(16);
    }
    u32 bar = 0;
    u32 kept[4] = {};
};

TEST_F(GmWeaponBarTest, CyclingVisitsTheShownSetsOnly) {
    Enable({0, 2});
    EXPECT_EQ(Slot(1), 0u);
    EXPECT_EQ(Slot(3), 0u);
    struct Step {
        u32 forward;
        std::vector<u32> asked;
    };
    // 0 -> 2 -> 0 forward; backward from 0 also lands on 2.
    Send(bar, GM_WEAPONBAR_MSG_CYCLE, 1);
    EXPECT_EQ(Requests(), std::vector<u32>{2});
    Server(2);
    EXPECT_EQ(Bar().current, 2u);
    Send(bar, GM_WEAPONBAR_MSG_CYCLE, 1);
    EXPECT_EQ(Requests(), std::vector<u32>{0});
    Server(0);
    Send(bar, GM_WEAPONBAR_MSG_CYCLE, 0);
    EXPECT_EQ(Requests(), std::vector<u32>{2});
    Server(2);
    // With only the current set shown, a cycle reselects it: nothing to ask.
    Enable({2});
    Send(bar, GM_WEAPONBAR_MSG_CYCLE, 1);
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(Bar().current, 2u);
}

TEST_F(GmWeaponBarTest, ASetThatIsNotShownIgnoresItsKey) {
    Enable({0, 1, 2});
    Send(bar, GM_WEAPONBAR_MSG_SELECT, 3);
    EXPECT_TRUE(Requests().empty());
    Send(bar, GM_WEAPONBAR_MSG_SELECT, 7);  // no such set
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(Bar().requested, -1);
}

TEST_F(GmWeaponBarTest, OneRequestAtATimeTheHighlightGoesFirst) {
    Send(bar, GM_WEAPONBAR_MSG_SELECT, 1);
    EXPECT_EQ(Requests(), std::vector<u32>{1});
    Run(600);
    EXPECT_EQ(SlotOf(1).selected, 1u) << "the highlight follows the request";
    EXPECT_FLOAT_EQ(SlotOf(1).grow, 1.0f);
    EXPECT_EQ(SlotOf(0).selected, 0u);
    EXPECT_EQ(Bar().current, 0u) << "the set changes with the server's word";
    Send(bar, GM_WEAPONBAR_MSG_SELECT, 2);
    Do([&] { FrameNotifyParent(Slot(3), 6, 3, 0); });
    EXPECT_TRUE(Requests().empty()) << "a second switch while one is pending";
    EXPECT_EQ(SlotOf(1).selected, 1u);
    Server(1);
    EXPECT_EQ(Bar().current, 1u);
    EXPECT_EQ(Bar().requested, -1);
    // The server's refusal also ends a request.
    Send(bar, GM_WEAPONBAR_MSG_SELECT, 3);
    EXPECT_EQ(Requests(), std::vector<u32>{3});
    const u32 refusal[2] = {0, 0};
    Notify(UI_MSG_ITEM_SERVER_VALUE, uintptr_t(refusal));
    EXPECT_EQ(Bar().requested, -1);
    EXPECT_EQ(SlotOf(1).selected, 1u) << "the buttons show the current set again";
    EXPECT_EQ(SlotOf(3).selected, 0u);
}

TEST_F(GmWeaponBarTest, TheGridFollowsTheAreasShape) {
    struct Case {
        float w, h;
        u32 columns, rows;
        float size;
    };
    const Case cases[] = {
        {400, 100, 4, 1, 100 / 1.0f},       // four times as wide: one row
        {100, 100, 2, 2, 100 / 1.75f},      // square: two by two
        {100, 400, 1, 4, 100.0f},           // tall: one column
        {300, 0, 4, 1, 0},                  // no height
        {200, 100, 2, 2, 100 / 1.75f},      // a tie keeps the smaller count
    };
    for (const Case& c : cases) {
        const GmWeaponBarGrid g = GmWeaponBarGridFor(c.w, c.h);
        EXPECT_EQ(g.columns, c.columns) << c.w << "x" << c.h;
        EXPECT_EQ(g.rows, c.rows) << c.w << "x" << c.h;
        EXPECT_NEAR(g.size, std::min(c.size, c.w / (float(c.columns) - float(c.columns - 1) / 4)), 1e-3f)
            << c.w << "x" << c.h;
    }
}

TEST_F(GmWeaponBarTest, AButtonShowsItsSetsItemsAndTheirTooltip) {
    struct Case {
        u32 set;
        u32 main, off;
        FrProc tip;
    };
    const Case cases[] = {
        {0, kSword, kShield, GmTipItemPairProc},
        {1, kAxe, 0, GmTipItemProc},
        {2, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        const GmWeaponSlotView v = SlotOf(c.set);
        EXPECT_EQ(v.main, c.main) << c.set;
        EXPECT_EQ(v.off, c.off) << c.set;
        const FrTooltip* t = FrApiFrame(Slot(c.set))->tooltip.tooltip;
        EXPECT_EQ(t ? t->proc : nullptr, c.tip) << c.set;
    }
    // The set's items change: its button reads them again.
    ASSERT_TRUE(Recv(331, {Num(kOwn), Num(2), Num(kAxe), Num(0)}));
    EXPECT_EQ(SlotOf(2).main, kAxe);
    EXPECT_EQ(FrApiFrame(Slot(2))->tooltip.tooltip->proc, GmTipItemProc);
}

TEST_F(GmWeaponBarTest, AWeaponDroppedOnAButtonSwitchesFirst) {
    const u32 heard = Recorder({UI_MSG_ITEM_DROP_ON_AGENT});
    ASSERT_NE(heard, 0u);
    EXPECT_EQ(Query(Slot(1), 5, kShield), 6u);
    EXPECT_EQ(Query(Slot(1), 4, kShield), 0u) << "only item drags";
    EXPECT_EQ(Query(Slot(1), 5, kBagItem), 0u) << "a bag is no weapon";
    // An unselected button asks to switch; the highlight follows at once, so
    // the equip request follows the switch.
    DropOn(Slot(1), 5, kShield, 6);
    EXPECT_EQ(Requests(), std::vector<u32>{1}) << "an unselected button switches";
    ASSERT_EQ(Heard(UI_MSG_ITEM_DROP_ON_AGENT).size(), 1u);
    EXPECT_EQ(Heard(UI_MSG_ITEM_DROP_ON_AGENT)[0].words[0], kShield);
    EXPECT_EQ(Heard(UI_MSG_ITEM_DROP_ON_AGENT)[0].words[1], kOwn);
    // While that request is pending another button's switch is ignored: no equip.
    DropOn(Slot(2), 5, kShield, 6);
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(Heard(UI_MSG_ITEM_DROP_ON_AGENT).size(), 1u);
    // A selected button equips at once.
    Server(1);
    DropOn(Slot(1), 5, kShield, 6);
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(Heard(UI_MSG_ITEM_DROP_ON_AGENT).size(), 2u);
    DropOn(Slot(1), 5, kBagItem, 0);
    EXPECT_EQ(Heard(UI_MSG_ITEM_DROP_ON_AGENT).size(), 2u) << "no weapon, no equip";
}

TEST_F(GmWeaponBarTest, TheKeysShowAndTheCallKeyLinksTheSet) {
    Bind(130, 50);  // set 1 on the key "2"
    Run(16);
    EXPECT_EQ(SlotOf(1).keyIndex, 50u);
    EXPECT_EQ(SlotOf(1).digitCell, 1u);
    EXPECT_EQ(SlotOf(2).keyIndex, 117u) << "no key";
    // With the call key held a switch also names the set's items to the party.
    Bind(148, 60);
    KeyDown(60);
    Run(16);
    Send(bar, GM_WEAPONBAR_MSG_SELECT, 1);
    Sent();
    std::vector<std::vector<u32>> links;
    bool asked = false;
    for (const loopsrv::Msg& m : sent) {
        if (m.code == 57) asked = true;
        if (m.code == 44) {
            std::vector<u32> f;
            for (const loopsrv::Field& x : m.fields) f.push_back(x.num);
            links.push_back(f);
        }
    }
    sent.clear();
    EXPECT_TRUE(asked);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0], (std::vector<u32>{kOwn, kAxe, 0}));
    KeyUp(60);
    Run(16);
}

// Choosing the set already in hand while carrying a bundle (an agent mode)
// sends 53; without one, or choosing another set, it does not.
TEST_F(GmWeaponBarTest, ChoosingTheCurrentSetInAnAgentModeSends53) {
    constexpr u32 kBundle = 20, kBundleType = 6;
    Item(kBundle, kBundleType);
    struct Case {
        u32 mainHand;
        u32 set;
        std::vector<u32> codes;  // of 53 and 57, in order
    };
    const Case cases[] = {
        {0, 0, {}},          // the current set, no mode: nothing to ask
        {kBundle, 0, {53}},  // the current set while carrying a bundle
        {kSword, 0, {}},     // a weapon in hand is no mode
        {kBundle, 1, {57}},  // another set switches only
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Recv(112, {Num(kOwn), Num(0), Num(c.mainHand)}));
        Run(16);
        ASSERT_EQ(Bar().current, 0u);
        ForgetSent();
        Send(bar, GM_WEAPONBAR_MSG_SELECT, c.set);
        Sent();
        std::vector<u32> codes;
        for (const loopsrv::Msg& m : sent)
            if (m.code == 53 || m.code == 57) codes.push_back(m.code);
        sent.clear();
        EXPECT_EQ(codes, c.codes) << c.mainHand << " set " << c.set;
    }
}

TEST(GmWeaponBarDigitTest, KeysMapToDigitCells) {
    const u32 cases[][2] = {{49, 0}, {57, 8}, {96, 0}, {104, 8}, {48, 9}, {95, 9}, {32, 10}, {43, 21}, {44, 24}, {117, 24}};
    for (const auto& c : cases) EXPECT_EQ(GmWeaponBarDigitCell(c[0]), c[1]) << c[0];
}

}  // namespace
}  // namespace kvtest
