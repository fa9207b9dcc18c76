// The vendor pages' shared pieces: the refusal texts, the reward-point line
// with its colours, the free-unlock line, the cost text and the profession
// button's icon cells.

#include "VnFixture.h"
#include "../controls/IconKit.h"

#include "client/AcctCliApi.h"
#include "engine/controls/CtlTextMl.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrTooltip.h"
#include "client/ChCliValues.h"
#include "text/TextApi.h"

namespace kvtest {
namespace {

// Tests the vendor pages' small building blocks apart from any page: lookup functions by table,
// and single frames created under the game frame. The frame tests share a rhythm: set the
// account's features or point balances, send the notification that makes a frame look again, then
// read its answer, colour or source text. Features are process-wide and cleared around every test.
// Expected texts are built with the same text calls the frames' coded sources come from, so no
// displayed wording is compared.
TEST(VnTransactionErrorTextTest, EachCodeHasItsText) {
    struct Case {
        u32 kind, code, text;
    } cases[] = {
        {1, 1, 58771},  {0, 2, 58770},  {8, 2, 1033},   {1, 2, 1084},  {11, 2, 1084}, {1, 3, 1083},
        {1, 5, 1085},   {1, 6, 1086},   {1, 7, 1088},   {1, 8, 1089},  {1, 9, 1087},  {1, 10, 1055},
        {1, 11, 1064},  {1, 12, 1035},  {1, 14, 1034},  {1, 15, 1091}, {1, 17, 1090}, {1, 18, 1092},
        {1, 19, 1093},  {1, 0, 1084},   {1, 4, 1084},   {1, 13, 1084}, {1, 16, 1084}, {1, 20, 1084},
        {1, 0xFFFFFFFF, 1084},
    };
    // Only code 2 is shown to depend on the kind: 0 and 8 have texts of their own, while 1 and 11
    // get 1084. The same 1084 answers codes without a text, such as 0, 4, 13, 16, 20 and the
    // largest value.
    for (const Case& c : cases) EXPECT_EQ(VnTransactionErrorText(c.kind, c.code), c.text) << c.kind << " " << c.code;
}

TEST(VnProfessionCellTest, EachProfessionHasItsCell) {
    // Professions 1 to 10 use the even cells from 0 to 18, but not in order, so a table is needed.
    // 0 and 11 lie outside that range and share cell 20.
    const u32 cells[12] = {20, 0, 2, 10, 8, 4, 6, 12, 14, 18, 16, 20};
    for (u32 p = 0; p < 12; ++p) EXPECT_EQ(VnProfessionCell(p), cells[p]) << p;
}

class VnSharedTest : public VnFixture {
protected:
    void SetUp() override {
        VnFixture::SetUp();
        NoFeatures();
    }
    void TearDown() override {
        NoFeatures();
        VnFixture::TearDown();
    }
    // The account features are process-wide: none before and after.
    void NoFeatures() {
        Do([] {
            // A test that sets a feature under another key has to add the key here, or the feature
            // leaks into later tests.
            for (u32 key : {5u, 36u, 4u, 44u, 2u, 45u, 3u}) AcctCliSetFeature(key, 0, 0);
        });
    }
    // The setter takes all balances together, so the current ones are read back first and only the
    // given counter changes. The counter indexes the array and must be below kPointKinds. The
    // notification comes last, so that a pane reacting to it reads the new balance.
    void Balance(u32 counter, u32 value) {
        Do([&] {
            u32 b[kPointKinds] = {};
            for (u32 k = 0; k < kPointKinds; ++k) b[k] = u32(ChCliGetPointBalance(k));
            b[counter] = value;
            ChCliSetPointBalances(b);
        });
        Notify(UI_MSG_CHAR_STAT_CHANGED, counter);
    }
    u32 Make(FrProc proc, u32 style) {
        u32 f = 0;
        // The running count gives each frame its own child id under the shared parent.
        Do([&] { f = FrameCreate(game, style, 400 + made++, proc, 0, nullptr); });
        return f;
    }
    std::u16string Source(u32 text) {
        TArray<char16_t> out;
        Do([&] { CtlTextGetSourceText(text, &out); });
        std::u16string s;
        for (u32 i = 0; i < out.Count() && out[i]; ++i) s.push_back(out[i]);
        return s;
    }
    // Copies up to the terminator, so the result doesn't depend on how long the coded text lives.
    // A null pointer gives an empty string.
    static std::u16string Str(const u16* coded) {
        std::u16string s;
        for (const u16* p = coded; p && *p; ++p) s.push_back(char16_t(*p));
        return s;
    }
    u32 made = 0;
};

TEST_F(VnSharedTest, APriceTurnsPayableWhenTheAccountOwnsAFreeUnlock) {
    Balance(kVnPointsCounter, 300);
    const u32 pane = Make(VnRewardPointsProc, VN_POINTS_COLOR);
    ASSERT_NE(pane, 0u);
    const u32 text = FrameGetChild(pane, 0);
    Do([&] {
        FrameSendMessage(pane, VN_POINTS_MSG_CATEGORY, 0, 0);
        FrameSendMessage(pane, VN_POINTS_MSG_AMOUNT, 500, 0);
    });
    // Starts at 9, which is neither answer, so a message that goes unhandled can't pass for a 0 or
    // a 1.
    u32 affordable = 9;
    Do([&] { FrameSendMessage(pane, VN_POINTS_MSG_AFFORDABLE, uintptr_t(&affordable), 0); });
    EXPECT_EQ(affordable, 0u);
    EXPECT_EQ(CtlTextGetColor(text), kVnColorShort);
    EXPECT_TRUE(CodedHoldsText(reinterpret_cast<const u16*>(Source(text).c_str()), 1075));
    // One free unlock of kind 1 pays it: its name shows.
    Do([] { AcctCliSetFeature(36, 1, 0); });
    // The balance is still 300 against a price of 500; the notification only makes the pane work
    // out its state again, and the feature alone turns the answer.
    Notify(UI_MSG_CHAR_STAT_CHANGED, kVnPointsCounter);
    Do([&] { FrameSendMessage(pane, VN_POINTS_MSG_AFFORDABLE, uintptr_t(&affordable), 0); });
    EXPECT_EQ(affordable, 1u);
    EXPECT_EQ(CtlTextGetColor(text), kVnColorAmount);
    const std::u16string shown = Source(text);
    EXPECT_TRUE(CodedHoldsText(reinterpret_cast<const u16*>(shown.c_str()), 1074));
    EXPECT_TRUE(CodedHoldsText(reinterpret_cast<const u16*>(shown.c_str()), 78987)) << "the feature's name";
    // Category 4 shows no price and is never payable.
    Do([&] {
        FrameSendMessage(pane, VN_POINTS_MSG_CATEGORY, kVnCategoryNone, 0);
        FrameSendMessage(pane, VN_POINTS_MSG_AFFORDABLE, uintptr_t(&affordable), 0);
    });
    // The variable still held 1 from the previous question, so the 0 was really written by the
    // pane.
    EXPECT_EQ(affordable, 0u);
    EXPECT_EQ(Source(text), Str(TextGet(3)));
}

// Category 0 takes kind 0 if owned and otherwise ends up where category 1 does. Category 1 takes
// kind 2 if owned, else kind 1, owned or not. Categories 2 and 3 map straight to kinds 3 and 4,
// here without either being owned.
TEST_F(VnSharedTest, CategoriesPickTheirFeatureKinds) {
    EXPECT_EQ(VnUnlockFeatureKind(0), 1u) << "no kind 0 owned";
    EXPECT_EQ(VnUnlockFeatureKind(1), 1u);
    Do([] {
        AcctCliSetFeature(5, 1, 0);   // kind 0
        AcctCliSetFeature(4, 1, 0);   // kind 2
        AcctCliSetFeature(36, 1, 0);  // kind 1
    });
    EXPECT_EQ(VnUnlockFeatureKind(0), 0u);
    EXPECT_EQ(VnUnlockFeatureKind(1), 2u) << "kind 2 before kind 1";
    EXPECT_EQ(VnUnlockFeatureKind(2), 3u);
    EXPECT_EQ(VnUnlockFeatureKind(3), 4u);
}

TEST_F(VnSharedTest, ABalancePaneTurnsRedExactlyAtZero) {
    const u32 pane = Make(VnRewardPointsProc, VN_POINTS_COLOR | VN_POINTS_BALANCE | 0x100);
    ASSERT_NE(pane, 0u);
    const u32 text = FrameGetChild(pane, 0);
    EXPECT_EQ(CtlTextGetColor(text), kVnColorShort);
    // The order crosses zero in both directions, and a balance of 1 is already enough for the
    // normal colour, as no price is involved.
    for (u32 balance : {1u, 0u, 300u}) {
        Balance(kVnPointsCounter, balance);
        EXPECT_EQ(CtlTextGetColor(text), balance ? kVnColorAmount : kVnColorShort) << balance;
        EXPECT_EQ(Source(text), Str(TextFormat(1070, {TextNum(1, balance)}))) << balance;
    }
    // Another counter changes nothing.
    Balance(3, 7);
    EXPECT_EQ(CtlTextGetColor(text), kVnColorAmount);
}

TEST_F(VnSharedTest, TheFeatureLineNestsItsItemsFromTheHighestKind) {
    const u32 line = Make(VnAccountFeaturesSummaryProc, VN_FEATURES_STYLE);
    ASSERT_NE(line, 0u);
    u32 empty = 0;
    Do([&] { FrameSendMessage(line, VN_FEATURES_MSG_IS_EMPTY, uintptr_t(&empty), 0); });
    EXPECT_EQ(empty, 1u);
    Do([] {
        AcctCliSetFeature(5, 1, 0);   // kind 0
        AcctCliSetFeature(4, 2, 0);   // kind 2
        AcctCliSetFeature(45, 3, 0);  // kind 4
    });
    Notify(UI_MSG_ACCT_FEATURE, 0);
    Do([&] { FrameSendMessage(line, VN_FEATURES_MSG_IS_EMPTY, uintptr_t(&empty), 0); });
    EXPECT_EQ(empty, 0u);
    std::u16string want;
    Do([&] {
        auto item = [](u32 count, u32 name) { return TextFormat(1065, {TextNum(1, count), TextCoded(10, TextGet(name))}); };
        // Built from the inside out: kinds 2 and 0 are joined by 1069, kind 4 is put before that
        // pair by 1068, and 1066 wraps the whole. Kinds 1 and 3 have no count and leave no gap.
        const u16* inner = TextFormat(1069, {TextCoded(10, item(2, 2077)), TextCoded(11, item(1, 2076))});
        const u16* outer = TextFormat(1068, {TextCoded(10, item(3, 2075)), TextCoded(11, inner)});
        want = Str(TextFormat(1066, {TextCoded(10, outer)}));
    });
    TArray<char16_t> have;
    Do([&] { CtlTextMlGetSourceText(FrameGetChild(line, 0), &have); });
    std::u16string shown;
    for (u32 i = 0; i < have.Count() && have[i]; ++i) shown.push_back(have[i]);
    EXPECT_EQ(shown, want);
    // Highlighting category 3 (kind 4) wraps that item in the quest colour.
    Do([&] { FrameSendMessage(line, VN_FEATURES_MSG_CATEGORY, 3, 0); });
    Do([&] { CtlTextMlGetSourceText(FrameGetChild(line, 0), &have); });
    std::u16string marked;
    for (u32 i = 0; i < have.Count() && have[i]; ++i) marked.push_back(have[i]);
    EXPECT_NE(marked, want);
    EXPECT_NE(marked.find(u"<c=@Quest>"), std::u16string::npos);
}

// The result says whether the player can pay, whatever the warning argument: 100 against 50 gold
// gives 0 in both of the first two cases, but only the first is marked. Gold and points must both
// suffice, so 20 points against 10 fail although 40 gold is at hand.
TEST_F(VnSharedTest, TheCostTextWarnsOfWhatCannotBePaid) {
    SetGold(50);
    struct Case {
        u32 gold, points, balance, warning;
        u32 result;
        bool warned;
    } cases[] = {
        {100, 0, 0, 1, 0, true},    // the money alone, and too little of it
        {100, 0, 0, 0, 0, false},   // no warning asked
        {40, 0, 0, 1, 1, false},
        {40, 5, 10, 1, 1, false},   // points and gold, both payable
        {40, 20, 10, 1, 0, true},   // too few points
    };
    for (const Case& c : cases) {
        Balance(kVnTrainerCounter, c.balance);
        std::u16string text;
        u32 result = 9;
        Do([&] {
            TextBuffer b;
            result = VnCostTextAppend(&b, c.gold, c.points, c.warning);
            // The text is copied out while the buffer still exists, because it ends with this
            // block.
            text = Str(b.Ptr());
        });
        EXPECT_EQ(result, c.result) << c.gold << " " << c.points;
        EXPECT_EQ(text.find(u"<c=@Warning>") != std::u16string::npos, c.warned) << c.gold << " " << c.points;
        // This also covers the unaffordable price with no warning asked for, whose text must be
        // free of any markup.
        if (!c.points && !c.warned) {
            std::u16string money;
            Do([&] { money = Str(ItCliFormatMoney(c.gold, 1)); });
            EXPECT_EQ(text, money) << "the money text alone";
        }
    }
}

TEST_F(VnSharedTest, TheProfessionButtonNamesItsProfessionAndDrawsItsCell) {
    const u32 b = Make(VnProfessionButtonProc, CTL_BTN_RADIO);
    ASSERT_NE(b, 0u);
    u32 p = 0;
    Do([&] { FrameSendMessage(b, VN_PROF_MSG_GET, uintptr_t(&p), 0); });
    EXPECT_EQ(p, kVnProfessionNone);
    Do([&] { FrameSendMessage(b, VN_PROF_MSG_SET, 9, 0); });
    Do([&] { FrameSendMessage(b, VN_PROF_MSG_GET, uintptr_t(&p), 0); });
    EXPECT_EQ(p, 9u);
    EXPECT_TRUE(FrameHasTooltip(b));
    // Offered 100, the button still asks for its own width of 32.
    EXPECT_EQ(FrameMeasure(b, {100, 100}).w, 32.0f);
}

// The profession button lit under the mouse with the content's art: the
// hover light's material is one the device accepts.
class VnSharedHoverTest : public VnSharedTest {
protected:
    // Set in the constructor because the fixture's SetUp runs after it.
    VnSharedHoverTest() { layOut = true; }
};

TEST_F(VnSharedHoverTest, TheProfessionButtonLightsUnderTheMouse) {
    WriteIconSheet(152638, 256, 128, 32, 32);
    WriteIconSheet(152641, 32, 32);
    WriteIconSheet(152639, 32, 32);
    u32 b = 0;
    // Under the root: the world view places its own children.
    Do([&] {
        b = FrameCreate(root, CTL_BTN_RADIO, 400, VnProfessionButtonProc, 0, nullptr);
        FrameSetRect(b, {100, 100}, {32, 32});
        FrameSendMessage(b, VN_PROF_MSG_SET, 3, 0);
    });
    ASSERT_NE(b, 0u);
    Run(16);
    FrPointF at{};
    // The mouse moves in other coordinates than the button's, so its centre (16, 16) is mapped
    // after a frame has run and the rectangle has been laid out.
    Do([&] { FrameMapPoint(&at, b, {16, 16}, 0); });
    GameUi::Move(at.x, at.y);
    Run(16);
    bool lit = false;
    // The hover light is recognised by its art file, so one draw item from 152639 among the
    // button's own is enough.
    for (const GameUiDrawItem& d : DrawList(b)) lit |= d.file == 152639;
    EXPECT_TRUE(lit);
}

}  // namespace
}  // namespace kvtest
