// The stylist and the mercenary roster on the running client: the credits
// and what Apply asks, the composed word it sends, the setters' wrap and
// clamp, the sex box's ranges, the preview's dressing and turn, the hair
// fix-up table; the roster's slot count, its slot states, the voices, the
// dismiss prompt and the create request.

#include "../../GameUi.h"
#include "../inventory/InvFixture.h"

#include "client/AcctCliApi.h"
#include "client/ChCliApi.h"
#include "client/ChCliAppearance.h"
#include "client/ChCliHero.h"
#include "client/ChCliValues.h"
#include "client/CliUiMsg.h"
#include "client/ItCliApi.h"
#include "const/ConstChar.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlScroll.h"
#include "engine/controls/CtlSlider.h"
#include "engine/controls/CtlTextMl.h"
#include "engine/controls/CtlView.h"
#include "engine/controls/DlgMsg.h"
#include "frames/FrMsg.h"
#include "net/LogCapture.h"
#include "text/TextApi.h"
#include "ui/game/windows/GmAppearancePicker.h"
#include "ui/game/windows/GmHairStyle.h"
#include "ui/game/windows/GmMercenaryRoster.h"
#include "ui/game/controls/GmDoll.h"

namespace kvtest {
namespace {

using loopsrv::Num;

// Profession 3, sex 1, size index 8, face 2, hair colour 1, hair style 4, field 7 1.
constexpr u32 Word(u32 face, u32 colour, u32 style, u32 skin, u32 sex = 1, u32 profession = 3) {
    // Skin, colour and face each have five bits before the next field, so a value of 32 or more
    // would spill into its neighbour. The size is not set and stays 0, which GmAppearanceSize
    // reads as 8. Word(2, 1, 4, 1) is 0x04310421.
    return (face << 15) | (colour << 10) | (style << 24) | (skin << 5) | (profession << 20) | sex;
}
constexpr u32 kWord = Word(2, 1, 4, 1);

TEST(GmStylistRules, TheHairFixupReplacesTheStyleOfTheFirstMatchingRow) {
    struct Case {
        u32 profession, sex, style, want;
    };
    const Case cases[] = {
        {4, 0, 19, 15}, {3, 0, 0, 3}, {3, 0, 6, 3}, {3, 0, 19, 3}, {3, 1, 4, 3},  {1, 0, 21, 3},
        {1, 1, 20, 10}, {2, 0, 20, 4}, {2, 1, 22, 2}, {10, 0, 1, 0}, {10, 1, 6, 3}, {8, 0, 2, 3},
        {9, 0, 3, 2},
        // No row matches: the word stays.
        {3, 1, 5, 5}, {4, 1, 19, 19}, {5, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Face 7, colour 5 and skin 2 are there so that a fix-up reaching outside the style bits
        // would show. Profession, sex and style must all match a row: 4/0/19 becomes 15, while
        // 4/1/19 stays 19.
        const u32 word = Word(7, 5, c.style, 2, c.sex, c.profession);
        const u32 fixed = GmHairFixup(word);
        EXPECT_EQ(ChCliAppearanceUnpack(2, fixed), c.want) << c.profession << "/" << c.sex << "/" << c.style;
        // Packing ~0 into field 2 gives that field's full mask, so both sides are compared with
        // the style bits removed.
        EXPECT_EQ(fixed & ~ChCliAppearancePack(2, ~0u), word & ~ChCliAppearancePack(2, ~0u)) << "only field 2 changes";
    }
}

TEST(GmStylistRules, TheComposedWordTakesEachChosenFieldAndFlipsTheSex) {
    GmStylistChoice c;
    EXPECT_EQ(GmStylistCompose(kWord, c), kWord) << "nothing chosen yet";
    c.field0 = 5;
    c.hairColour = 7;
    c.hairStyle = 9;
    c.field7 = 3;
    c.size = 15;
    // sex is a request to change, not the new sex: with 1 the composed word carries the opposite
    // of the word's own, so the 1 in kWord becomes 0.
    c.sex = 1;
    const u32 w = GmStylistCompose(kWord, c);
    EXPECT_EQ(ChCliAppearanceUnpack(0, w), 5u);
    EXPECT_EQ(ChCliAppearanceUnpack(1, w), 7u);
    EXPECT_EQ(ChCliAppearanceUnpack(2, w), 9u);
    EXPECT_EQ(ChCliAppearanceUnpack(7, w), 3u);
    EXPECT_EQ(GmAppearanceSize(w), 15u);
    EXPECT_EQ(ChCliAppearanceUnpack(6, w), 0u);
    EXPECT_EQ(ChCliAppearanceUnpack(3, w), 3u) << "the profession stays";
    EXPECT_EQ(GmAppearanceSize(kWord), 8u);
}

TEST(GmMercenaryRules, TheVoiceTextsAndTheNameCheck) {
    // The listed text ids fit steps of 16 from 93735, so voice 9 has 93735 + 9 * 16 = 93879. The
    // last four are out of order: 12 and 13 continue the row at 93895 and 93911, and 10 and 11
    // follow at 93927 and 93943.
    const std::pair<u32, u32> voices[] = {{0, 93735}, {1, 93751}, {9, 93879}, {10, 93927},
                                          {11, 93943}, {12, 93895}, {13, 93911}};
    for (auto [voice, text] : voices) EXPECT_EQ(GmMercenaryVoiceText(voice), text) << voice;
    struct Case {
        const char16_t* typed;
        bool match;
    };
    for (const Case& c : {Case{u"aria   storm", true}, Case{u"ARIA STORM", true}, Case{u" Aria Storm ", true},
                          Case{u"Aria Stor", false}, Case{u"", false}, Case{u"a", false}})
        EXPECT_EQ(GmMercenaryNameMatches(c.typed, u"Aria Storm"), c.match);
}

// Open has to be called before the other window helpers: it stores the handle in window, and
// Child, State, Pick and BoxText all work on that member. Each further Open replaces the handle.
class GmStylistTest : public InvFixture {
protected:
    void SetUp() override {
        InvFixture::SetUp();
        Look(kWord);
        ForgetSent();
    }
    void TearDown() override {
        // Sets the credits and the roster's slot features 119 to 121 back to 0 before the base
        // fixture goes down, so that no count from this test is left for the next.
        Do([] {
            for (u32 key : {kGmHairCredit, kGmHairCreditSex, 119u, 120u, 121u}) AcctCliSetFeature(key, 0, 0);
        });
        InvFixture::TearDown();
    }
    // The own player record carries the appearance word.
    void Look(u32 word) {
        // The third field is the appearance word. The name matters too: a roster test gives a
        // mercenary the same one to get a duplicate.
        ASSERT_TRUE(Recv(90, {Num(kPlayer), Num(kOwn), Num(word), Num(0), Num(0), Num(0), loopsrv::Text(u"Aria Storm")}));
    }
    void Credits(u32 a101, u32 a102) {
        Do([&] {
            AcctCliSetFeature(kGmHairCredit, a101, 0);
            AcctCliSetFeature(kGmHairCreditSex, a102, 0);
        });
    }
    u32 Open() {
        Notify(UI_MSG_HAIR_STYLE_OPEN);
        window = Find(u"HairStyle");
        return window;
    }
    u32 Child(u32 id) {
        u32 c = 0;
        Do([&] { c = FrameGetChild(window, id); });
        return c;
    }
    GmHairStyleState State() {
        GmHairStyleState s{};
        Do([&] { FrameSendMessage(window, GM_HAIRSTYLE_MSG_GET_STATE, uintptr_t(&s), 0); });
        return s;
    }
    void Pick(u32 picker, u32 index) {
        // Speaks to the window in the picker's place, without a figure being clicked. That lets a
        // test hand in an index no figure has, such as one past the last.
        Do([&] { FrameNotifyParent(FrameGetChild(window, picker), GM_PICKER_NOTIFY_PICKED, index, 0); });
    }
    void Click(u32 frame) {
        Do([&] { CtlBtnClick(frame); });
    }
    bool Enabled(u32 frame) {
        u32 on = 0;
        Do([&] { on = FrameIsEnabled(frame); });
        return on != 0;
    }
    bool Shown(u32 frame) {
        u32 on = 0;
        Do([&] { on = FrameIsVisible(frame); });
        return on != 0;
    }
    std::u16string Markup(u32 frame) {
        std::u16string out;
        Do([&] {
            TArray<char16_t> t;
            CtlTextMlGetSourceText(frame, &t);
            u32 n = t.Count();
            while (n && t[n - 1] == 0) --n;
            out.assign(t.Ptr(), n);
        });
        return out;
    }
    static std::u16string Coded(u32 id) { return TextChars(TextGet(id)); }
    // The confirmation box's text, or empty without one.
    std::u16string BoxText() {
        const u32 box = Child(kGmHairConfirm);
        if (!box) return {};
        u32 text = 0;
        // The box's text child is a view, so the markup is read from the frame the view holds, not
        // from the child itself.
        Do([&] { text = CtlViewGetContent(FrameGetChild(box, DLG_MSG_CHILD_TEXT)); });
        return Markup(text);
    }
    u32 window = 0;
};

TEST_F(GmStylistTest, TheCostAndTheQuestionFollowTheCreditsLeft) {
    // A style change uses a credit of kind 101 and falls back to kind 102; a sex change needs kind
    // 102. So counts of 1 and 0 pay for a style but not for a sex change, and 0 and 1 still pay
    // for a style, with the cost text of kind 102.
    struct Case {
        const char* what;
        u32 a101, a102;
        bool sex;
        u32 cost, ask;  // ask 0: the box only informs
    };
    const Case cases[] = {
        {"only credits of kind 102", 0, 1, false, 87542, 87544},
        {"a credit of kind 101", 1, 0, false, 87541, 87543},
        {"both, changing sex", 1, 1, true, 87542, 87544},
        {"a sex change without a credit of its kind", 1, 0, true, 87542, 0},
        {"no credits", 0, 0, false, 87541, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Credits(c.a101, c.a102);
        ASSERT_NE(Open(), 0u);
        EXPECT_FALSE(Shown(Child(kGmHairCost))) << "nothing changed yet";
        EXPECT_FALSE(Enabled(Child(kGmHairApply)));
        if (c.sex) Click(Child(kGmHairSex));
        else Pick(kGmHairStylePicker, 6);
        EXPECT_TRUE(Shown(Child(kGmHairCost)));
        EXPECT_EQ(Markup(Child(kGmHairCost)), Coded(c.cost));
        ASSERT_TRUE(Enabled(Child(kGmHairApply)));
        Click(Child(kGmHairApply));
        EXPECT_EQ(BoxText(), Coded(c.ask ? c.ask : 87741));
        if (!c.ask) {
            u32 ok = 0;
            Do([&] { ok = FrameGetChild(Child(kGmHairConfirm), DLG_MSG_CHILD_BUTTON2); });
            Click(ok);
            EXPECT_NE(Find(u"HairStyle"), 0u) << "the window stays";
        }
        // Holds for the asking cases too: Apply only opens the box, and 91 waits for its answer.
        EXPECT_FALSE(WasSent(91));
        Click(Child(kGmHairCancel));
        EXPECT_EQ(Find(u"HairStyle"), 0u);
    }
}

TEST_F(GmStylistTest, AConfirmedApplySendsTheComposedWordAndCloses) {
    Credits(2, 0);
    ASSERT_NE(Open(), 0u);
    Pick(kGmHairStylePicker, 6);
    Pick(kGmHairColourPicker, 3);
    Pick(kGmHairFacePicker, 0);
    Pick(kGmHairSkinPicker, 4);
    Do([&] {
        CtlSliderSetValue(FrameGetChild(window, kGmHairSize), 11);
        FrameNotifyParent(FrameGetChild(window, kGmHairSize), CTL_SLIDER_NOTIFY_CHANGED, 0, 0);
    });
    Click(Child(kGmHairApply));
    u32 yes = 0;
    Do([&] { yes = FrameGetChild(Child(kGmHairConfirm), DLG_MSG_CHILD_BUTTON6); });
    ASSERT_NE(yes, 0u);
    Click(yes);
    u32 want = Word(0, 3, 6, 4);
    // Field 5 holds the size as an offset from 8 here: the 0 in kWord reads as 8, so 11 goes in as
    // 3. The field is masked out first, as the or alone cannot clear bits already set.
    want = (want & ~ChCliAppearancePack(5, ~0u)) | ChCliAppearancePack(5, 11 - 8);
    ExpectSent(91, {want});
    EXPECT_EQ(Find(u"HairStyle"), 0u);
}

TEST_F(GmStylistTest, AnIndexOnePastTheMaximumWrapsAndFurtherOnesStopThere) {
    ASSERT_NE(Open(), 0u);
    const GmHairStyleState s = State();
    EXPECT_EQ(s.maxHairColour, ConstCharHairColorCount(3) - 1);
    EXPECT_EQ(s.choice.hairColour, 1u) << "loaded from the word";
    // Three cases with the maximum m: m + 1 wraps to 0, m + 5 stops at m, and 2 lies within the
    // range and is taken as given.
    for (u32 given : {s.maxHairColour + 1, s.maxHairColour + 5, 2u}) {
        Pick(kGmHairColourPicker, given);
        const u32 want = given == s.maxHairColour + 1 ? 0 : given > s.maxHairColour ? s.maxHairColour : given;
        EXPECT_EQ(State().choice.hairColour, want) << given;
    }
    Pick(kGmHairStylePicker, s.maxHairStyle + 1);
    EXPECT_EQ(State().choice.hairStyle, 0u);
    Pick(kGmHairFacePicker, 99);
    EXPECT_EQ(State().choice.field0, s.maxField0);
}

TEST_F(GmStylistTest, AnAppearanceBeyondTheTablesIsClampedOrHasNoChoices) {
    struct Case {
        const char* what;
        u32 word;
        bool choices;
    };
    // Loading does not wrap as a pick does: an index past its table stops at the maximum.
    // Professions 0 and 15 offer no choices, so the style maximum is 0 and one GmHairStyle line is
    // logged for the opening.
    const Case cases[] = {
        {"fields past the tables", Word(31, 31, 63, 31), true},
        {"profession 0", Word(2, 1, 4, 1, 1, 0), false},
        {"profession 15", Word(2, 1, 4, 1, 0, 15), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Look(c.word);
        LogCapture log;
        ASSERT_NE(Open(), 0u);
        const GmHairStyleState s = State();
        // The loaded word is kept as received; only the choices are clamped, and that difference
        // is what makes changed true.
        EXPECT_EQ(s.appearance, c.word);
        EXPECT_EQ(s.choice.hairColour, s.maxHairColour);
        EXPECT_EQ(s.choice.hairStyle, s.maxHairStyle);
        EXPECT_EQ(s.choice.field0, s.maxField0);
        EXPECT_EQ(s.choice.field7, s.maxField7);
        EXPECT_EQ(log.Count("GmHairStyle"), c.choices ? 0u : 1u);
        if (!c.choices) EXPECT_EQ(s.maxHairStyle, 0u);
        EXPECT_TRUE(s.changed) << "the clamped choices differ from the word";
        Click(Child(kGmHairCancel));
    }
}

TEST_F(GmStylistTest, TheSexBoxRecomputesTheRangesAndReclamps) {
    ASSERT_NE(Open(), 0u);
    EXPECT_EQ(State().maxHairStyle, ConstCharHairStyleCount(3, 1) - 1);
    Click(Child(kGmHairSex));
    GmHairStyleState s = State();
    // choice.sex is the state of the box, not the sex: the word's sex is 1, so with the box set
    // the window uses the table for sex 0.
    EXPECT_EQ(s.choice.sex, 1u);
    EXPECT_EQ(s.maxHairStyle, ConstCharHairStyleCount(3, 0) - 1) << "the other sex's table";
    EXPECT_LE(s.choice.hairStyle, s.maxHairStyle);
    EXPECT_TRUE(s.changed) << "a sex change alone is a change";
    EXPECT_TRUE(Shown(Child(kGmHairCost)));
    EXPECT_EQ(Markup(Child(kGmHairCost)), Coded(87542));
    Click(Child(kGmHairSex));
    s = State();
    EXPECT_EQ(s.maxHairStyle, ConstCharHairStyleCount(3, 1) - 1);
    EXPECT_EQ(s.choice.hairStyle, 4u) << "an index within both tables stays";
    EXPECT_FALSE(s.changed);
}

TEST_F(GmStylistTest, ThePreviewWearsTheEquipmentTheHelmBoxAndTheFlagsAllow) {
    const u32 head = ItCliTypeToSlot(16);
    Item(60, 7);
    Equip(60, 2);
    Item(61, 16);
    Equip(61, head);
    Item(62, 7);
    Equip(62, 7);
    Item(63, 7);
    Equip(63, 8);
    struct Case {
        u32 flags;
        bool helm;
        u32 head, slot7, slot8;
    };
    // 0x20 lets slot 7 through and 0x80 slot 8, so 0xA0 shows both. The head follows only the helm
    // box, whatever the flags, and slot 2 is worn in every case.
    const Case cases[] = {
        {0, false, 0, 0, 0},
        {0x20, true, 61, 62, 0},
        {0xA0, false, 0, 62, 63},
        {0x80, true, 61, 0, 63},
    };
    for (const Case& c : cases) {
        Do([&] { ChCliSetVisibilityFlags(c.flags, 0xFF); });
        ASSERT_NE(Open(), 0u);
        // One click is enough to turn the helm on in each case that wants it, so the box has to
        // start off at every opening, even after a case that left it on.
        if (c.helm) Click(Child(kGmHairHelm));
        const u32 preview = Child(kGmHairPreview);
        GmDollState s{};
        Do([&] { s = *GmDollGetState(preview); });
        EXPECT_EQ(s.slotItems[2], 60u) << c.flags;
        EXPECT_EQ(s.slotItems[head], c.head) << c.flags;
        EXPECT_EQ(s.slotItems[7], c.slot7) << c.flags;
        EXPECT_EQ(s.slotItems[8], c.slot8) << c.flags;
        EXPECT_EQ(s.appearance, kWord);
        Click(Child(kGmHairCancel));
    }
}

TEST_F(GmStylistTest, TheFiguresTurnForOneSecondAfterAChange) {
    ASSERT_NE(Open(), 0u);
    // Any turn begun by the opening has to be over first, so that the 0 after the pick can only
    // come from the pick.
    Run(1100);
    EXPECT_EQ(State().turn, 1.0f);
    Pick(kGmHairFacePicker, 4);
    EXPECT_EQ(State().turn, 0.0f) << "a change starts the turn again";
    Run(500);
    // Halfway through, bounds are checked rather than one exact value, about 0.5 being expected
    // after 500 ms. The further 600 ms make 1100 in all, past the full second, where the turn
    // stays at 1.
    EXPECT_GT(State().turn, 0.3f);
    EXPECT_LT(State().turn, 1.0f);
    Run(600);
    EXPECT_EQ(State().turn, 1.0f);
}

// The roster reuses window, so Child, Click, Markup and the other shared helpers work on it after
// OpenRoster. Calling Open would point them at the stylist instead.
class GmMercenaryTest : public GmStylistTest {
protected:
    void Slots(u32 a, u32 b, u32 c) {
        Do([&] {
            AcctCliSetFeature(121, a, 0);
            AcctCliSetFeature(120, b, 0);
            AcctCliSetFeature(119, c, 0);
        });
    }
    // A mercenary in roster slot `slot`.
    void Mercenary(u32 slot, const char16_t* name) {
        Do([&] {
            ChCliHeroData data{};
            data.hero = ConstCharMercenaryHero(slot);
            data.appearanceFlag = 1;
            data.appearance[0] = 5 | (7u << 16);
            data.name = name;
            HeroDataAdd(&data);
        });
    }
    u32 OpenRoster() {
        Notify(UI_MSG_MERCENARY_ROSTER_OPEN);
        window = Find(u"MercenaryRoster");
        return window;
    }
    GmMercenaryState Roster() {
        GmMercenaryState s{};
        Do([&] { FrameSendMessage(window, GM_MERC_MSG_GET_STATE, uintptr_t(&s), 0); });
        return s;
    }
    void PickSlot(u32 slot) {
        Do([&] { FrameNotifyParent(FrameGetChild(window, kGmMercPicker), GM_PICKER_NOTIFY_PICKED, slot, 0); });
    }
    // The roster tells the server with 37 {hero} and then 92 {hero, value}.
    void Expect92(u32 hero, u32 value) {
        const auto sent = AllSent(92);
        // Exactly one 92 with exactly two fields is wanted, so a second request or a longer one
        // fails here as well. The asserts also guard the indexing below.
        ASSERT_EQ(sent.size(), 1u);
        ASSERT_EQ(sent[0].fields.size(), 2u);
        EXPECT_EQ(sent[0].fields[0].num, hero);
        EXPECT_EQ(sent[0].fields[1].num, value);
    }
    void Spin(u32 code) {
        Do([&] { FrameNotifyParent(FrameGetChild(window, kGmMercSpinner), code, 0, 0); });
    }
};

TEST_F(GmMercenaryTest, TheFeaturesGiveAtMostEightSlots) {
    struct Case {
        u32 a, b, c, slots;
    };
    // The slots are the sum of the three features, cut at eight: 5 + 4 + 2 = 11 gives 8, 1 + 1 + 0
    // gives 2. With no slots nothing is chosen, and slot is ~0.
    for (const Case& c : {Case{5, 4, 2, 8}, Case{1, 1, 0, 2}, Case{0, 0, 3, 3}, Case{0, 0, 0, 0}}) {
        Slots(c.a, c.b, c.c);
        ASSERT_NE(OpenRoster(), 0u);
        EXPECT_EQ(Roster().slots, c.slots) << c.a << c.b << c.c;
        EXPECT_EQ(Roster().slot, c.slots ? 0u : ~0u);
        Click(Child(kGmMercCancel));
    }
}

TEST_F(GmMercenaryTest, ASlotWithAMercenaryOffersDismissAndAnEmptyOneCreation) {
    Slots(3, 0, 0);
    Mercenary(0, u"Kell Dunn");
    Mercenary(2, u"Aria Storm");
    ASSERT_NE(OpenRoster(), 0u);
    struct Case {
        u32 slot;
        bool apply, random, spinner;
        // 8 is a marker for no check of the info text: a slot with a mercenary is tested by its
        // buttons and spinner alone.
        u32 info;
    };
    // Slot 1 is empty, but slot 2 already holds a mercenary named like the character.
    for (const Case& c : {Case{0, true, false, false, 8}, Case{1, false, false, false, 93733},
                          Case{2, true, false, false, 8}, Case{3, true, false, false, 8}}) {
        PickSlot(c.slot);
        const u32 slot = c.slot == 3 ? 0 : c.slot;  // one past the last wraps
        EXPECT_EQ(Roster().slot, slot);
        EXPECT_EQ(Enabled(Child(kGmMercApply)), c.apply) << c.slot;
        EXPECT_EQ(Enabled(Child(kGmMercRandom)), c.random) << c.slot;
        EXPECT_EQ(Shown(Child(kGmMercSpinner)) && Enabled(Child(kGmMercSpinner)), c.spinner) << c.slot;
        if (c.info != 8) EXPECT_EQ(Markup(Child(kGmMercInfo)), Coded(c.info));
    }
    Click(Child(kGmMercCancel));
    // Without the duplicate the empty slot may be filled.
    Do([] { HeroRelease(ConstCharMercenaryHero(2)); });
    ASSERT_NE(OpenRoster(), 0u);
    PickSlot(1);
    EXPECT_FALSE(Enabled(Child(kGmMercApply)));
    EXPECT_TRUE(Enabled(Child(kGmMercRandom)));
    EXPECT_TRUE(Shown(Child(kGmMercSpinner)) && Enabled(Child(kGmMercSpinner)));
    EXPECT_TRUE(Shown(Child(kGmMercCost)));
    EXPECT_EQ(Markup(Child(kGmMercInfo)), Coded(93734));
}

TEST_F(GmMercenaryTest, TheVoiceWrapsAndRandomSendsItPlusOne) {
    Slots(2, 0, 0);
    ASSERT_NE(OpenRoster(), 0u);
    EXPECT_EQ(Markup(Child(kGmMercCost)), Coded(93735));
    // Forward steps down, so voice 0 wraps to 13, the last; two steps back then go up through 0 to
    // 1.
    Spin(CTL_SCROLL_NOTIFY_STEP_FWD);
    EXPECT_EQ(Roster().voice, 13u);
    EXPECT_EQ(Markup(Child(kGmMercCost)), Coded(93911));
    Spin(CTL_SCROLL_NOTIFY_STEP_BACK);
    Spin(CTL_SCROLL_NOTIFY_STEP_BACK);
    EXPECT_EQ(Roster().voice, 1u);
    PickSlot(1);
    Click(Child(kGmMercRandom));
    // Voice 1 goes out as 2. The added one keeps voice 0 apart from a dismissal, which sends the
    // value 0 in the same message.
    Expect92(ConstCharMercenaryHero(1), 2);
}

TEST_F(GmMercenaryTest, TheDismissPromptWantsTheNormalisedName) {
    Slots(1, 0, 0);
    Mercenary(0, u"Kell Dunn");
    ASSERT_NE(OpenRoster(), 0u);
    Click(Child(kGmMercApply));
    const u32 prompt = Child(kGmMercPrompt);
    ASSERT_NE(prompt, 0u);
    u32 edit = 0, ok = 0;
    Do([&] {
        edit = FrameGetChild(prompt, kGmMercPromptEdit);
        ok = FrameGetChild(prompt, kGmMercPromptOk);
    });
    EXPECT_FALSE(Enabled(ok));
    // The entries alternate between wrong and right, so OK has to go off again after a match, at
    // Kell Dunne, and not just come on once. The last one must match, as the click below needs OK
    // enabled.
    for (const auto& [typed, on] : {std::pair<const char16_t*, bool>{u"kell", false}, {u"kELL   dunn", true},
                                    {u"Kell Dunne", false}, {u"kell dunn", true}}) {
        Do([&] {
            CtlEditSetText(edit, typed);
            FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
        });
        EXPECT_EQ(Enabled(ok), on);
    }
    Click(ok);
    Expect92(ConstCharMercenaryHero(0), 0);
    EXPECT_EQ(Child(kGmMercPrompt), 0u);
    EXPECT_TRUE(Enabled(Child(kGmMercRandom))) << "the slot is empty now";
}

}  // namespace
}  // namespace kvtest

// What the player sees of the mercenary roster, laid out by the content's
// place and form: the buttons of a chosen slot that holds a mercenary, at
// their form's size along the bottom. The picker's cells and the preview are
// figures, and the harness has no string file, so the picture holds the
// window's frame and buttons. To make the golden again after a deliberate
// change:
//   KV_UPDATE_GOLDENS=1 build/tests/kv_ui_tests --gtest_filter='GmMercenaryGolden.*'
#include "../DialogArt.h"

namespace kvtest {
namespace {

class GmMercenaryGolden : public GmMercenaryTest {
protected:
    // Set in the constructor, so that layOut already holds when the chain of SetUp calls builds
    // the interface.
    GmMercenaryGolden() { layOut = true; }
    void SetUp() override {
        GmMercenaryTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so without this test
        // the set-up would go on with a world that is not there.
        if (HasFatalFailure()) return;
        WriteText(kDialogFormsFile, ContentForms("GmView-Dialog") + ContentForms("GmView-Mercenary") +
                                        ContentForms("GmView-StylistOptions"));
        Do([] { DialogFormsLoad(); });
        WriteDialogArt();
    }
};

TEST_F(GmMercenaryGolden, AChosenMercenarysButtons) {
    Slots(2, 0, 0);
    Mercenary(0, u"Kell Dunn");
    ASSERT_NE(OpenRoster(), 0u);
    PickSlot(0);
    Run(400);
    EXPECT_TRUE(Enabled(Child(kGmMercApply)));
    Golden("mercenary-roster", 8, 400);
}

}  // namespace
}  // namespace kvtest

namespace kvtest {
namespace {

// The picker's cells fill it from its top row, left to right: none is placed
// below it, over the controls that follow.
TEST_F(GmMercenaryGolden, TheFigureCellsStandInsideThePickerFromTheTop) {
    Slots(5, 0, 0);
    ASSERT_NE(OpenRoster(), 0u);
    Run(100);
    const u32 picker = Child(kGmMercPicker);
    ASSERT_NE(picker, 0u);
    for (u32 i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        FrPointF at{};
        FrSizeF size{}, inside{};
        Do([&] { FrameGetGeometry(GmAppearancePickerCell(picker, i), &at, &size, &inside, nullptr); });
        // The whole number of cells that fit the inside width. With 3 to a row, cell 4 would stand
        // in column 4 % 3 = 1 of row 4 / 3 = 1.
        const u32 perRow = u32(inside.w / kGmDollCellSize);
        // Also keeps the modulo and the division below from a zero, should the picker be laid out
        // narrower than one cell.
        ASSERT_GE(perRow, 1u);
        EXPECT_FLOAT_EQ(at.x, float(i % perRow * kGmDollCellSize));
        // y counts up from the picker's bottom edge.
        EXPECT_FLOAT_EQ(at.y + size.h, inside.h - float(i / perRow * kGmDollCellSize));
    }
}

// The stylist laid out by the content's dialog forms.
class GmStylistLaidOut : public GmStylistTest {
protected:
    GmStylistLaidOut() { layOut = true; }
    void SetUp() override {
        GmStylistTest::SetUp();
        if (HasFatalFailure()) return;
        WriteText(kDialogFormsFile, ContentForms("GmView-Dialog") + ContentForms("GmView-Hair") +
                                        ContentForms("GmView-StylistOptions"));
        Do([] { DialogFormsLoad(); });
        WriteDialogArt();
    }
};

// A picker with more figures than its row holds shows them within its row:
// what does not fit is cut off at the row's edge (never drawn over the
// labels and pickers below), and scrolling brings the last figure into the
// row.
TEST_F(GmStylistLaidOut, APickersFiguresScrollWithinItsRow) {
    Credits(1, 0);
    ASSERT_NE(Open(), 0u);
    Run(30);
    const u32 picker = Child(kGmHairStylePicker);
    ASSERT_NE(picker, 0u);
    const u32 cells = State().maxHairStyle + 1;
    FrRectF row{};
    FrSizeF size{};
    Do([&] {
        row = FrameGetClipRect(picker);
        FrameGetGeometry(picker, nullptr, &size, nullptr, nullptr);
    });
    // Without this the rest would prove nothing: if all figures fitted one row there would be
    // nothing to cut off or scroll.
    ASSERT_GT(cells, u32(size.w / kGmDollCellSize)) << "more figures than one row holds";
    const auto within = [&](u32 i) {
        FrRectF r{};
        Do([&] { r = FrameGetClipRect(GmAppearancePickerCell(picker, i)); });
        // A clip rectangle without width or height means the figure is cut off wholly. The half
        // unit allowed on each side of the row lets small rounding differences pass.
        const bool empty = r.x1 <= r.x0 || r.y1 <= r.y0;
        const bool inside = r.x0 >= row.x0 - 0.5f && r.x1 <= row.x1 + 0.5f && r.y0 >= row.y0 - 0.5f &&
                            r.y1 <= row.y1 + 0.5f;
        return std::pair{empty, inside};
    };
    for (u32 i = 0; i < cells; ++i) {
        const auto [empty, inside] = within(i);
        EXPECT_TRUE(empty || inside) << "figure " << i << " stands outside its row";
        if (i == 0) {
            EXPECT_FALSE(empty) << "the first figure shows";
        }
    }
    EXPECT_TRUE(within(cells - 1).first) << "the last figure waits below the row";
    Do([&] {
        const u32 view = FrameGetChild(picker, 0);
        // Counts a full cell height for each figure, as if every row held only one, so the
        // position is at or past the last row however many fit. With 12 figures in rows of 5 that
        // is 12 cell heights for 3 rows. The view has to stop at its end for the last figure to
        // show.
        CtlViewSetVertPos(view, s32(cells * kGmDollCellSize));
    });
    Run(10);
    const auto [empty, inside] = within(cells - 1);
    EXPECT_FALSE(empty) << "scrolled into the row";
    EXPECT_TRUE(inside);
}

}  // namespace
}  // namespace kvtest
