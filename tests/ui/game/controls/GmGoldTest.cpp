// The money controls on the running UI: what the display shows of an amount
// and of the character's gold, how the entry takes typed and spun values
// inside its range, how it follows the carried gold, and the coin's drag.

#include "../../GameUi.h"

#include "client/ItCliApi.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlText.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/game/controls/GmGold.h"

namespace kvtest {
namespace {

using loopsrv::Num;

// Own agent of the world SetUp enters. Carry and Store send their gold messages for this same
// agent, so a change here reaches them too.
constexpr u32 kAgent = 40;
// One child id serves all the controls under test. Make destroys the control that holds it before
// creating the next.
constexpr u32 kControl = 300;

// Notifications in order of arrival, as code and wparam. It lives outside the fixture because
// ParentProc is a plain function with no fixture at hand. It therefore outlives a test, and SetUp
// has to clear it.
std::vector<std::pair<u32, uintptr_t>> s_heard;

// The parent the controls report to.
u32 ParentProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    // Records child notifications and nothing else. The message still goes on to FrameDefProc
    // afterwards, so listening does not replace the default handling.
    if (info->code == FrMsgChildNotify)
        if (const auto* n = reinterpret_cast<const FrNotifyInfo*>(w)) s_heard.push_back({n->code, n->wparam});
    return FrameDefProc(info, w, l);
}

class GmGoldTest : public GameUi {
protected:
        void SetUp() override {
        GameUi::SetUp();
        s_heard.clear();

        EnterWorld(12, 0, kAgent);
        ASSERT_NE(View(), 0u);
        ASSERT_TRUE(Recv(328, {Num(kAgent), Num(0)}));
        Run(16);
        // The parent sits between the game view and the controls and has ParentProc as its
        // procedure. That is how a control's reports end up in s_heard.
        Do([&] { parent = FrameCreate(View(), 0, 299, ParentProc, 0, nullptr); });
        ASSERT_NE(parent, 0u);
    }
    // The messages carry a change, not a total, so the difference to the present gold is sent:
    // from 2500 to 3001 message 324 takes 501, from 3001 to 2000 message 339 takes 1001. An equal
    // amount sends nothing. A failed assertion leaves this helper but not the test that called it.
    void Carry(u32 gold) {
        u32 now = 0;
        Do([&] { now = ItCliGetGoldCharacter(); });
        if (gold > now) {
            ASSERT_TRUE(Recv(324, {Num(kAgent), Num(gold - now)}));
        } else if (gold < now) {
            ASSERT_TRUE(Recv(339, {Num(kAgent), Num(now - gold)}));
        }
    }
    // Raises the stored gold only. A target at or below the present amount is passed over without
    // an error, so a test cannot use this to empty the storage.
    void Store(u32 gold) {
        u32 now = 0;
        Do([&] { now = ItCliGetGoldStorage(); });
        if (gold > now) {
            ASSERT_TRUE(Recv(325, {Num(kAgent), Num(gold - now)}));
        }
    }
    // Style is fixed at creation, so a new style means a new control. The handle from an earlier
    // Make is dead once this returns, together with the part ids read from it.
    u32 Make(FrProc proc, u32 style) {
        u32 f = 0;
        Do([&] {
            if (const u32 old = FrameGetChild(parent, kControl)) FrameDestroy(old);
            f = FrameCreate(parent, style, kControl, proc, 0, nullptr);
        });
        return f;
    }
    u32 Part(u32 control, u32 id) { return FrameGetChild(control, id); }
    // Builds the expected number with the same text system the control uses, as coded text and not
    // as digits. It matches what Shown returns, so no decoding is needed. A null result gives an
    // empty string.
    static std::u16string Number(u32 n) {
        std::u16string s;
        for (const u16* p = TextFormat(4, {TextNum(1, n)}); p && *p; ++p) s.push_back(char16_t(*p));
        return s;
    }
    // Stops at the first zero or at the end of the array, whichever comes first, so a terminator
    // inside the count does not spoil the comparison.
    std::u16string Shown(u32 text) {
        TArray<char16_t> out;
        Do([&] { CtlTextGetSourceText(text, &out); });
        std::u16string s;
        for (u32 i = 0; i < out.Count() && out[i]; ++i) s.push_back(out[i]);
        return s;
    }
    std::u16string EditText(u32 edit) {
        char16_t b[32] = {};
        Do([&] { CtlEditGetText(edit, 32, b); });
        return b;
    }
    // Text typed into an edit: its text and the change it reports.
    void Typed(u32 edit, const std::u16string& text) {
        Do([&] {
            // The text goes in first and the change is notified by hand after it, so the entry
            // finds the new digits when it handles the report. The edit's parent is the entry, not
            // the test's parent frame.
            CtlEditSetText(edit, text.c_str());
            FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
        });
    }
    // Sends the notification from the spinner itself, without a mouse. In the cases below code 6
    // lowers and code 7 raises.
    void Spin(u32 spinner, u32 code) {
        Do([&] { FrameNotifyParent(spinner, code, 0, 0); });
    }
    // Asks the control for the value it holds, not for the text in its edits. The tests compare
    // both, as a rejected entry must leave the two in step.
    u32 Value(u32 edit) { return FrameSendMessage(edit, GM_GOLD_EDIT_MSG_GET_VALUE, 0, 0); }
    // Repeated reports stay separate entries, so comparing with a list of one value also proves
    // that the report came once.
    std::vector<u32> Heard(u32 code) {
        std::vector<u32> out;
        for (auto& [c, w] : s_heard)
            if (c == code) out.push_back(u32(w));
        return out;
    }
    u32 parent = 0;
};

TEST_F(GmGoldTest, TheDisplayShowsPlatinumOnlyWhenThereIsSomeOrTheStyleAsks) {
    struct Case {
        u32 style, amount;
        // Stands for the platinum text and its coin alike. With GM_GOLD_SHOW_PLAT both are visible
        // for an amount of 5, and the text is then 0.
        bool plat;
        u32 platShown, goldShown;
        bool label;
    } cases[] = {
        {GM_GOLD_NO_DRAG, 5, false, 0, 5, false},
        {GM_GOLD_NO_DRAG | GM_GOLD_SHOW_PLAT, 5, true, 0, 5, false},
        {GM_GOLD_NO_DRAG, 12345, true, 12, 345, false},
        {GM_GOLD_NO_DRAG | GM_GOLD_PLAIN, 12345, false, 0, 12345, true},
        // No overflow in any part.
        {GM_GOLD_NO_DRAG, 4000000000u, true, 4000000, 0, false},
    };
    // One platinum is 1000 gold: 12345 shows as 12 and 345, and 4000000000 as 4000000 and 0.
    // GM_GOLD_PLAIN keeps 12345 whole in the gold text.
    for (const Case& c : cases) {
        const u32 g = Make(GmGoldProc, c.style);
        ASSERT_NE(g, 0u);
        Do([&] { FrameSendMessage(g, GM_GOLD_MSG_SET_AMOUNT, c.amount, 0); });
        EXPECT_EQ(FrameIsVisible(Part(g, kGmGoldTextPlat)) != 0, c.plat) << c.amount;
        EXPECT_EQ(FrameIsVisible(Part(g, kGmGoldCoinPlat)) != 0, c.plat) << c.amount;
        EXPECT_TRUE(FrameIsVisible(Part(g, kGmGoldCoinGold))) << c.amount;
        EXPECT_EQ(Shown(Part(g, kGmGoldTextGold)), Number(c.goldShown)) << c.amount;
        if (c.plat) {
            EXPECT_EQ(Shown(Part(g, kGmGoldTextPlat)), Number(c.platShown)) << c.amount;
        }
        // Tests whether the label part exists, not whether it is visible. Of these styles, the one
        // with GM_GOLD_PLAIN has it.
        EXPECT_EQ(Part(g, kGmGoldLabel) != 0, c.label) << c.amount;
    }
}

TEST_F(GmGoldTest, TheDisplayFollowsTheGoldAndTurnsRedWhenItCannotBePaid) {
    // Both amounts are set before the control is made, so the first checks cover what it reads at
    // creation. The change to 3001 then covers following, and its gold part is a bare 1 without
    // leading zeros.
    Carry(2500);
    Store(700);
    const u32 carried = Make(GmGoldProc, GM_GOLD_CARRIED);
    EXPECT_EQ(Shown(Part(carried, kGmGoldTextPlat)), Number(2));
    EXPECT_EQ(Shown(Part(carried, kGmGoldTextGold)), Number(500));
    Carry(3001);
    EXPECT_EQ(Shown(Part(carried, kGmGoldTextPlat)), Number(3));
    EXPECT_EQ(Shown(Part(carried, kGmGoldTextGold)), Number(1));

    const u32 price = Make(GmGoldProc, GM_GOLD_RED_TOTAL);
    Do([&] { FrameSendMessage(price, GM_GOLD_MSG_SET_AMOUNT, 3500, 0); });
    EXPECT_EQ(CtlTextGetColor(Part(price, kGmGoldTextGold)), kGmGoldColor) << "3001 + 700 pay 3500";
    // 2000 + 700 is 2700, less than 3500. The price is not sent again, so the colour has to change
    // from the gold update alone, in both texts.
    Carry(2000);
    EXPECT_EQ(CtlTextGetColor(Part(price, kGmGoldTextGold)), kGmGoldColorShort);
    EXPECT_EQ(CtlTextGetColor(Part(price, kGmGoldTextPlat)), kGmGoldColorShort);
}

TEST_F(GmGoldTest, OnlyCoinsOfFollowedGoldDragAndTheirEndIsPassedOn) {
    Carry(40);
    struct Case {
        u32 style;
        bool enabled;
    } cases[] = {
        {GM_GOLD_CARRIED, true},
        {GM_GOLD_STORED, true},
        {GM_GOLD_CARRIED | GM_GOLD_NO_DRAG, false},
        {0, false},
    };
    for (const Case& c : cases) {
        const u32 g = Make(GmGoldProc, c.style);
        EXPECT_EQ(FrameIsEnabled(Part(g, kGmGoldCoinGold)) != 0, c.enabled) << c.style;
        // 40 gold holds no platinum, yet the platinum coin is expected to be enabled. Whether a
        // coin can be dragged depends on the style here, not on the amount.
        EXPECT_EQ(FrameIsEnabled(Part(g, kGmGoldCoinPlat)) != 0, c.enabled) << c.style;
    }
    const u32 g = Make(GmGoldProc, GM_GOLD_CARRIED);
    // Forgets what came before, so the count below belongs to the drag alone.
    s_heard.clear();
    Drag(Part(g, kGmGoldCoinPlat), kGmDragKindGoldCarried, nullptr, 0, 500, 500);
    EXPECT_EQ(Heard(GM_GOLD_NOTIFY_DRAGGED).size(), 1u) << "the end passed on";
}

TEST_F(GmGoldTest, TypedPartsStayInsideTheRangeOrAreRejected) {
    const u32 e = Make(GmGoldEditProc, 0);
    ASSERT_NE(e, 0u);
    const u32 plat = Part(e, kGmGoldEditPlat), gold = Part(e, kGmGoldEditGold);
    Do([&] {
        // The maximum goes first so that 500 already lies inside the range when it is set.
        FrameSendMessage(e, GM_GOLD_EDIT_MSG_SET_MAX, 2500, 0);
        FrameSendMessage(e, GM_GOLD_EDIT_MSG_SET_VALUE, 500, 0);
    });
    EXPECT_EQ(EditText(plat), u"0");
    EXPECT_EQ(EditText(gold), u"500");
    EXPECT_TRUE(Heard(GM_GOLD_EDIT_NOTIFY_VALUE).empty()) << "set by the creator";
    // 2 * 1000 + 500 is exactly the maximum of 2500, which is still allowed.
    Typed(plat, u"2");
    EXPECT_EQ(Value(e), 2500u);
    Typed(plat, u"3");
    EXPECT_EQ(Value(e), 2500u) << "3500 is above the maximum";
    EXPECT_EQ(EditText(plat), u"2");
    EXPECT_EQ(EditText(gold), u"500");
    // One entry in all: neither the value set by the creator nor the rejected 3 was reported.
    EXPECT_EQ(Heard(GM_GOLD_EDIT_NOTIFY_VALUE), (std::vector<u32>{2500}));

    // A gold part of 1000 or more carries into platinum.
    Do([&] {
        FrameSendMessage(e, GM_GOLD_EDIT_MSG_SET_MAX, 10000, 0);
        FrameSendMessage(e, GM_GOLD_EDIT_MSG_SET_VALUE, 1000, 0);
    });
    // The value 1000 stands as 1 platinum and 0 gold. Typing 1500 into the gold part makes 1000 +
    // 1500 = 2500, which is split again into 2 and 500.
    Typed(gold, u"1500");
    EXPECT_EQ(Value(e), 2500u);
    EXPECT_EQ(EditText(plat), u"2");
    EXPECT_EQ(EditText(gold), u"500");

    // A maximum far past the edits' typing limits formats without overflow.
    Do([&] {
        FrameSendMessage(e, GM_GOLD_EDIT_MSG_SET_MAX, 4000000000u, 0);
        FrameSendMessage(e, GM_GOLD_EDIT_MSG_SET_TO_MAX, 0, 0);
    });
    // 4000000000 fits an unsigned 32-bit number but not a signed one, so a signed step on the way
    // would show here.
    EXPECT_EQ(Value(e), 4000000000u);
    EXPECT_EQ(EditText(gold), u"0");
}

TEST_F(GmGoldTest, SpinnersStepByTheirPartAndNeverBelowZero) {
    const u32 e = Make(GmGoldEditProc, 0);
    const u32 spinGold = Part(e, kGmGoldEditSpinGold), spinPlat = Part(e, kGmGoldEditSpinPlat);
    // The two ends differ. A step below zero is dropped and leaves 500 as it was, while a step
    // above the maximum lands on it: 999500 + 1000 becomes 1000000. In the last case the sum would
    // wrap to a small number in 32 bits, so it must be caught before it is compared.
    struct Case {
        u32 maximum, from, spinner, code, to;
    } cases[] = {
        {100, 0, spinGold, 6, 0},                  // lowering from 0 does nothing
        {100, 5, spinGold, 7, 6},
        {5000, 500, spinPlat, 6, 500},             // below 0: ignored
        {5000, 1500, spinPlat, 6, 500},
        {1000000, 999500, spinPlat, 7, 1000000},   // clamped to the maximum
        {0xFFFFFFFF, 0xFFFFFF00, spinPlat, 7, 0xFFFFFFFF},  // past 32 bits: the maximum
    };
    // One control runs through all the cases, so each sets its own maximum and then its start
    // value, which must lie within that maximum.
    for (const Case& c : cases) {
        Do([&] {
            FrameSendMessage(e, GM_GOLD_EDIT_MSG_SET_MAX, c.maximum, 0);
            FrameSendMessage(e, GM_GOLD_EDIT_MSG_SET_VALUE, c.from, 0);
        });
        Spin(c.spinner, c.code);
        EXPECT_EQ(Value(e), c.to) << c.from << " code " << c.code;
    }
}

TEST_F(GmGoldTest, TheEntryFollowsWhatCanBeCarriedDepositedOrWithdrawn) {
    Carry(3000);
    const u32 e = Make(GmGoldEditProc, GM_GOLD_EDIT_CARRIED);
    EXPECT_EQ(FrameSendMessage(e, GM_GOLD_EDIT_MSG_GET_MAX, 0, 0), 3000u);
    Do([&] { FrameSendMessage(e, GM_GOLD_EDIT_MSG_SET_VALUE, 2500, 0); });
    // Drops what the setup reported. From here on the list is not cleared again, so later counts
    // cover everything since this line.
    s_heard.clear();
    // The value 2500 no longer fits, so it drops to 1200 with the maximum. Each of the two is
    // reported once.
    Carry(1200);
    EXPECT_EQ(Value(e), 1200u);
    EXPECT_EQ(Heard(GM_GOLD_EDIT_NOTIFY_VALUE), (std::vector<u32>{1200}));
    EXPECT_EQ(Heard(GM_GOLD_EDIT_NOTIFY_MAX), (std::vector<u32>{1200}));
    // A minimum above the new maximum is reported.
    Do([&] { FrameSendMessage(e, GM_GOLD_EDIT_MSG_SET_MIN, 1000, 0); });
    // 900 is below the minimum of 1000. The count of one also shows that neither the drop to 1200
    // nor setting the minimum gave this report.
    Carry(900);
    EXPECT_EQ(Heard(GM_GOLD_EDIT_NOTIFY_BELOW_MIN).size(), 1u);
    // Switched off, it no longer follows.
    Do([&] { FrameSendMessage(e, GM_GOLD_EDIT_MSG_TRACK, 0, 0); });
    // The maximum stays at the last followed amount, 900, although 5000 is now carried.
    Carry(5000);
    EXPECT_EQ(FrameSendMessage(e, GM_GOLD_EDIT_MSG_GET_MAX, 0, 0), 900u);

    // Storage holds up to 1000000 and the character up to 100000. A deposit is limited by the
    // carried gold and the room in storage: 1000000 - 998000 leaves 2000 of 5000. A withdrawal is
    // limited by the stored gold and the room on the character: 100000 - 99000 leaves 1000. Style
    // 0 follows nothing and gives 0.
    struct Case {
        u32 style, carried, stored, maximum;
    } cases[] = {
        {GM_GOLD_EDIT_DEPOSIT, 5000, 0, 5000},
        {GM_GOLD_EDIT_DEPOSIT, 5000, 998000, 2000},
        {GM_GOLD_EDIT_DEPOSIT, 5000, 1000000, 0},
        {GM_GOLD_EDIT_WITHDRAW, 0, 500000, 100000},
        {GM_GOLD_EDIT_WITHDRAW, 99000, 5000, 1000},
        {GM_GOLD_EDIT_WITHDRAW, 100000, 5000, 0},
        {GM_GOLD_EDIT_CARRIED, 77, 5000, 77},
        {0, 77, 5000, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmGoldEditMaximumFor(c.style, c.carried, c.stored), c.maximum) << c.style << " " << c.stored;
}

}  // namespace
}  // namespace kvtest
