// The salvage window's options and the one answer each way out sends, the
// chance of keeping a component, the upgrade confirmation's two ends, and
// the equipment-set toggles.

#include "InvFixture.h"

#include "client/ChCliTitle.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/DlgMsg.h"
#include "prefs/PrApi.h"
#include "ui/UiMsg.h"
#include "ui/game/inventory/InvEquipSet.h"
#include "ui/game/inventory/InvSalvage.h"
#include "ui/world/GmViewNotifyItems.h"

namespace kvtest {
namespace {

// Plays both the server and the user against the salvage, upgrade and equipment-set windows. For a
// salvage, the kit and target are announced first and the server's request second, which opens the
// window in its row of the world view; the tests then pick an option, press a button or close the
// frame, and count the packets sent. The upgrade window is opened by a similar series of
// notifications and judged by its packets too, while the equipment-set toggles are judged by the
// stored preferences.
constexpr u32 kRowEquipSet = 21, kRowUpgrade = 22, kRowSalvage = 40;

class InvSalvageTest : public InvFixture {
protected:
    static constexpr u32 kKit = 70, kRareKit = 71, kTarget = 72, kStack = 73;
    static constexpr u32 kComponents[3] = {74, 75, 76};
    static constexpr u32 kSalvageable = 0x400000;

    void SetUp() override {
        InvFixture::SetUp();
        // The two kits differ only in the value of modifier 606, and that decides the chance: 8
        // follows the title tiers, 6 always gives 0 percent. Modifier packs the id from bit 20 and
        // the value from bit 8, so this one is 0x25E00800.
        Item(kKit, 0, 1, {Modifier(606, 8)}, u"Kit");
        Item(kRareKit, 0, 1, {Modifier(606, 6)}, u"Kit");
        Item(kTarget, kSalvageable);
        Item(kStack, kSalvageable, 5);
        // The components exist as items but are put in no bag; the window learns of them through
        // the ids in the server's request.
        for (u32 c : kComponents) Item(c, 0, 1, {}, u"Rune", 8);
        Place(kKit, kBag1, 0);
        Place(kRareKit, kBag1, 1);
        Place(kTarget, kBag1, 2);
        Place(kStack, kBag1, 3);
        ForgetSent();
    }
    // The kit dropped on the target, then the server's answer with its components.
    u32 Answer(u32 target, u32 kit, std::vector<u32> components) {
        // The pair must be known before the request arrives, since a request without a kit opens
        // no window.
        const u32 pair[2] = {target, kit};
        Notify(UI_MSG_SALVAGE_KIT, uintptr_t(pair));
        // The record has exactly three component places, and zero marks an empty one. A list of
        // one component is padded to two trailing zeros.
        components.resize(3);
        const u32 r[5] = {kAgent, target, components[0], components[1], components[2]};
        Notify(UI_MSG_SALVAGE_REQUEST, uintptr_t(r));
        Run(16);
        // Zero here means that no window was opened.
        return Row(kRowSalvage);
    }
    // Gives 0 when the list has no option under the key. Keys 0 to 2 are the component places, and
    // the materials have a key of their own.
    u32 Option(u32 window, u32 key) {
        u32 f = 0;
        Do([&] { f = CtlFrameListGetItem(FrameGetChild(window, kInvSalvageOptions), key); });
        return f;
    }
    void Choose(u32 window, u32 key) {
        Do([&] { CtlFrameListGroupSet(FrameGetChild(window, kInvSalvageOptions), key); });
    }
    void Click(u32 window, u32 button) {
        Do([&] { CtlBtnClick(FrameGetChild(window, button)); });
        Run(16);
    }
    // The remembered target and kit, in that order; both are zero once the pair has been
    // forgotten.
    std::vector<u32> Kept() {
        u32 pair[2];
        Do([&] { GmViewSalvageKitGet(pair); });
        return {pair[0], pair[1]};
    }
    // The answers of the salvage: cancel, confirm and choice.
    std::vector<loopsrv::Msg> Answers() {
        std::vector<loopsrv::Msg> out;
        for (const loopsrv::Msg& m : Sent())
            if (m.code == 126 || m.code == 128 || m.code == 129) out.push_back(m);
        return out;
    }
    void Titles(u32 a, u32 b) {
        Do([&] {
            // Clears what an earlier case set, because the chance test runs several tier pairs on
            // one client.
            ChCliTitleReset();
            ChCliTitleTierSet(0, 0, a, u"A");
            ChCliTitleTierSet(1, 0, b, u"B");
            const u32 first[8] = {0, 100, 0, 100, 0, 0, 0, 0}, second[8] = {0, 100, 1, 100, 1, 0, 0, 0};
            // A tier of 0 leaves the title unset altogether.
            if (a) ChCliTitleSet(45, first, nullptr, nullptr);
            if (b) ChCliTitleSet(46, second, nullptr, nullptr);
        });
    }
};

TEST_F(InvSalvageTest, WithoutComponentsOnlyTheMaterialsAreOfferedAndConfirmedAtOnce) {
    const u32 window = Answer(kTarget, kKit, {});
    ASSERT_NE(window, 0u);
    for (u32 key : {0u, 1u, 2u}) EXPECT_EQ(Option(window, key), 0u);
    EXPECT_NE(Option(window, kInvSalvageMaterials), 0u);
    // With no component to prefer, the materials are preselected, so the button can be pressed
    // without a choice.
    EXPECT_EQ(InvSalvageGetSelected(window), kInvSalvageMaterials);
    Click(window, kInvSalvageBtnSalvage);
    const auto sent = Answers();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, 128u);
    EXPECT_EQ(Row(kRowSalvage), 0u) << "closed at once, without a box";
    EXPECT_EQ(Kept(), (std::vector<u32>{0, 0})) << "the pair is forgotten";
}

TEST_F(InvSalvageTest, TheMaterialsOfAnItemWithComponentsAskFirst) {
    // The gap in the middle shows that options keep their place numbers: the third component stays
    // under key 2 and key 1 is missing.
    const u32 window = Answer(kTarget, kKit, {kComponents[0], 0, kComponents[2]});
    ASSERT_NE(window, 0u);
    EXPECT_NE(Option(window, 0), 0u);
    EXPECT_EQ(Option(window, 1), 0u);
    EXPECT_EQ(InvSalvageGetSelected(window), 0u) << "the first component";
    Choose(window, kInvSalvageMaterials);
    Click(window, kInvSalvageBtnSalvage);
    const u32 box = FrameGetChild(window, kInvSalvageConfirmBox);
    ASSERT_NE(box, 0u);
    // The window is disabled while the box is open, and nothing may be sent until the box is
    // answered.
    EXPECT_FALSE(FrameIsEnabled(window));
    EXPECT_TRUE(Answers().empty());
    // No: the window is usable again; yes: the confirmation goes.
    Do([&] { FrameNotifyParent(box, DLG_MSG_NOTIFY_BUTTON4, 0, 0); });
    EXPECT_TRUE(FrameIsEnabled(window));
    EXPECT_TRUE(Answers().empty());
    // The first box has been answered with no, so another click is needed, and the box is looked
    // up afresh.
    Click(window, kInvSalvageBtnSalvage);
    Do([&] { FrameNotifyParent(FrameGetChild(window, kInvSalvageConfirmBox), DLG_MSG_NOTIFY_BUTTON6, 0, 0); });
    const auto sent = Answers();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, 128u);
    EXPECT_EQ(Row(kRowSalvage), 0u);
}

TEST_F(InvSalvageTest, AStackStaysInTheDisabledWindowAndKeepsThePair) {
    const u32 window = Answer(kStack, kKit, {});
    ASSERT_NE(window, 0u);
    Click(window, kInvSalvageBtnSalvage);
    EXPECT_EQ(Answers().size(), 1u);
    // The target holds five pieces, so one confirmation does not end the work: the window stays in
    // its row, disabled, and the pair is kept.
    EXPECT_EQ(Row(kRowSalvage), window);
    EXPECT_FALSE(FrameIsEnabled(window));
    EXPECT_EQ(Kept(), (std::vector<u32>{kStack, kKit}));
    // The kit used up closes it and sends nothing.
    ASSERT_TRUE(Recv(354, {loopsrv::Num(0), loopsrv::Num(kKit)}));
    Run(16);
    EXPECT_EQ(Row(kRowSalvage), 0u);
    // The confirmation has already been sent, so closing must not add a cancel to it.
    EXPECT_TRUE(Answers().empty());
}

TEST_F(InvSalvageTest, EveryWayOutSendsExactlyOneAnswer) {
    struct Case {
        const char* way;
        // Closing the frame counts as a cancel, code 126. A chosen component sends 129 with its
        // key as the first field; the option value is not used for the first two cases.
        u32 code, option;
    } cases[] = {{"cancel", 126, 0}, {"close", 126, 0}, {"choice 0", 129, 0}, {"choice 2", 129, 2}};
    for (const Case& c : cases) {
        const u32 window = Answer(kTarget, kKit, {kComponents[0], kComponents[1], kComponents[2]});
        ASSERT_NE(window, 0u) << c.way;
        const std::string way = c.way;
        if (way == "cancel") {
            Click(window, kInvSalvageBtnCancel);
        } else if (way == "close") {
            Do([&] { FrameClose(window); });
        } else {
            Choose(window, c.option);
            Click(window, kInvSalvageBtnSalvage);
        }
        Run(16);
        const auto sent = Answers();
        ASSERT_EQ(sent.size(), 1u) << way;
        EXPECT_EQ(sent[0].code, c.code) << way;
        if (c.code == 129) {
            EXPECT_EQ(sent[0].fields.at(0).num, c.option) << way;
        }
        EXPECT_EQ(Row(kRowSalvage), 0u) << way;
    }
}

TEST_F(InvSalvageTest, TheChanceFollowsTheTitleTiersAndTheKit) {
    struct Case {
        // The expected values fit 50 minus 3 for each tier of both titles together, not below
        // zero: tiers 2 and 3 give 50 - 15 = 35, and 10 and 10 would give -10 and so yield 0.
        u32 a, b, percent;
    } cases[] = {{0, 0, 50}, {1, 0, 47}, {2, 3, 35}, {0, 16, 2}, {10, 10, 0}};
    for (const Case& c : cases) {
        Titles(c.a, c.b);
        u32 kept = 0, rare = 0;
        Do([&] {
            kept = InvSalvageSuccessPercent(kKit);
            rare = InvSalvageSuccessPercent(kRareKit);
        });
        EXPECT_EQ(kept, c.percent) << c.a << " " << c.b;
        EXPECT_EQ(rare, 0u);
    }
    // The kit that never saves rare components offers no materials either.
    const u32 window = Answer(kTarget, kRareKit, {kComponents[0]});
    ASSERT_NE(window, 0u);
    EXPECT_EQ(Option(window, kInvSalvageMaterials), 0u);
}

TEST_F(InvSalvageTest, AnAnswerWithoutAKitOpensNothing) {
    const u32 r[5] = {kAgent, kTarget, kComponents[0], 0, 0};
    // No kit has been announced in this test so far, so there is no pair for the request to match.
    Notify(UI_MSG_SALVAGE_REQUEST, uintptr_t(r));
    EXPECT_EQ(Row(kRowSalvage), 0u);
    // A target gone before the click sends nothing and closes.
    const u32 window = Answer(kTarget, kKit, {kComponents[0]});
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(Recv(354, {loopsrv::Num(0), loopsrv::Num(kTarget)}));
    Click(window, kInvSalvageBtnSalvage);
    EXPECT_TRUE(Answers().empty());
    EXPECT_EQ(Row(kRowSalvage), 0u);
}

TEST_F(InvSalvageTest, TheUpgradeConfirmsOnlyByItsButtonAndCancelsEveryOtherWay) {
    constexpr u32 kAnswerItem = 80;
    Item(kAnswerItem, 0);
    enum Way { kConfirm, kCancel, kClose };
    for (Way way : {kConfirm, kCancel, kClose}) {
        // Every round repeats request, confirmation and opening in this order, because each way
        // out ends with the window closed.
        const u32 request[4] = {0, 2, kTarget, kComponents[0]};
        Notify(UI_MSG_UPGRADE_REQUEST, uintptr_t(request));
        const u32 answer[2] = {0, kAnswerItem};
        Notify(UI_MSG_UPGRADE_CONFIRM, uintptr_t(answer));
        Notify(UI_MSG_UPGRADE_OPEN);
        const u32 window = Row(kRowUpgrade);
        ASSERT_NE(window, 0u);
        EXPECT_NE(FrameGetChild(window, kInvUpgradePicture), 0u);
        // Drops whatever opening the window sent, so that the list compared below holds the
        // packets of the way out alone.
        ForgetSent();
        if (way == kConfirm) {
            Click(window, kInvUpgradeBtnConfirm);
        } else if (way == kCancel) {
            Click(window, kInvUpgradeBtnCancel);
        } else {
            Do([&] { FrameClose(window); });
        }
        std::vector<u32> codes = SentCodes();
        // Comparing the whole list also rules out a second packet, such as a cancel following the
        // confirmation when the window closes.
        EXPECT_EQ(codes, std::vector<u32>{way == kConfirm ? 136u : 135u}) << way;
        EXPECT_EQ(Row(kRowUpgrade), 0u) << way;
    }
    // The answer's item gone before the window opens: it shows no item and still cancels.
    ASSERT_TRUE(Recv(354, {loopsrv::Num(0), loopsrv::Num(kAnswerItem)}));
    // Only the opening is notified this time, without a new request or confirmation before it.
    Notify(UI_MSG_UPGRADE_OPEN);
    const u32 window = Row(kRowUpgrade);
    ASSERT_NE(window, 0u);
    EXPECT_EQ(FrameGetChild(window, kInvUpgradePicture), 0u);
    ForgetSent();
    Do([&] { FrameClose(window); });
    EXPECT_EQ(SentCodes(), std::vector<u32>{135});
}

TEST_F(InvSalvageTest, EachEquipmentSetToggleWritesItsPreferenceAtOnce) {
    Do([] {
        // Presets alternate, on for sets 1 and 3 and off for 2 and 4, so the clicks below are
        // tried in both directions.
        for (u32 n = 1; n <= 4; ++n) PrSetFlag(InvEquipSetPref(n), n % 2);
    });
    Do([&] { GmViewWindowToggle(View(), kRowEquipSet); });
    const u32 window = Row(kRowEquipSet);
    ASSERT_NE(window, 0u);
    for (u32 n = 1; n <= 4; ++n) {
        const u32 toggle = FrameGetChild(window, kInvEquipSetCheckFirst + n - 1);
        ASSERT_NE(toggle, 0u);
        EXPECT_EQ(CtlBtnIsChecked(toggle), n % 2) << n;
        Do([&] { CtlBtnClick(toggle); });
        // Read while the window is still open, so a preference written only on closing would fail.
        // Set 1 starts at 1 and must now be 0.
        EXPECT_EQ(PrGetFlag(InvEquipSetPref(n)), 1 - n % 2) << n;
    }
    Do([&] { GmViewWindowToggle(View(), kRowEquipSet); });
    EXPECT_EQ(Row(kRowEquipSet), 0u);
}

}  // namespace
}  // namespace kvtest
