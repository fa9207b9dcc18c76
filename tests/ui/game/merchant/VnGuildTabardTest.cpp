// The tabard designer and its pickers: the pattern steps, the random emblem,
// the colour palette and brightness, the emblem strip's scroll, where the
// design starts from, the accept button's rule, what a design sends and how
// the page follows the player's guild.

#include "VnFixture.h"

#include <array>

#include "base/rtl/Random.h"
#include "client/GuCliApi.h"
#include "engine/controls/CtlSlider.h"
#include "frames/FrForm.h"
#include "frames/FrMouse.h"
#include "ui/game/controls/GmCtlColorPick.h"
#include "ui/game/merchant/VnGuildTabard.h"
#include "ui/game/merchant/VnGuildTabardPickers.h"
#include "ui/hud/GmAgentDoll.h"
#include "ui/game/controls/GmDoll.h"

namespace kvtest {
namespace {

using TabardWords = std::array<u32, kGuCliTabardWords>;

// Drives the tabard designer page through what reaches it in play: guild records and membership
// from the server, a merchant transaction that opens it, and clicks on its buttons. A design is
// seven words; the three pickers hold them between them, and the tests read or write those words
// by sending the pickers messages. The guild's record has to arrive before the page opens if the
// design is to start from it, and the random generator is seeded before opening. A derived fixture
// lays the page out for the scroll test.
class VnGuildTabardTest : public VnFixture {
protected:
    // The fee opens the page as the transaction's value and comes back as the first field of the
    // accept message; the guild number ties the record to the membership.
    static constexpr u32 kFee = 500, kGuild = 4;
    // In order: background, pattern colour, emblem colour, pattern, variant, emblem and the kept
    // word. A colour is hue * 16 + brightness, so 0x3A is hue 3 at brightness 10.
    static constexpr TabardWords kGuildTabard = {0x3A, 0x52, 0xF1, 4, 17, 120, 77};

    // The server's record of the player's guild (a status below 20: no
    // tabard) and the membership.
    void JoinGuild(TabardWords tabard = kGuildTabard, u32 memberType = 5, u32 status = 50) {
        // The record goes first, so the tabard is already known when the membership makes this the
        // player's guild.
        GuildRecord(tabard, status);
        ASSERT_TRUE(Recv(284, {Num(kGuild), loopsrv::Bytes(std::vector<u8>(16, 0xA1)), Num(memberType)}));
    }
    // Sent alone, this changes the guild's tabard under an open page and leaves the membership as
    // it is.
    void GuildRecord(TabardWords tabard, u32 status = 50) {
        std::vector<loopsrv::Field> f = {Num(kGuild), loopsrv::Bytes(std::vector<u8>(16, 0xA1)), Text(u"Iron Order"),
                                         Text(u"IRN"), Num(status)};
        for (u32 w : tabard) f.push_back(Num(w));
        for (u32 w : {3u, 10u, 0u}) f.push_back(Num(w));
        ASSERT_TRUE(Recv(292, f));
    }
    void OpenPage(u32 seed = 7) {
        // The random design of a test is fixed.
        Do([&] { RandomSeed(seed, 11); });
        ChCliTransaction t{};
        t.kind = kVnKindTabard;
        t.agent = kMerchant;
        t.isNew = 1;
        t.value = kFee;
        Notify(UI_MSG_TRANSACTION, uintptr_t(&t));
        ASSERT_NE(Page(0), 0u);
        // Drops what opening sent, so a test that counts messages sees only those its own clicks
        // cause.
        ForgetSent();
    }
    u32 Child(u32 id) { return Of(Page(0), id); }
    u32 Picker(u32 id) { return Child(id); }
    // The words a picker (or all three) would write.
    TabardWords Design(std::initializer_list<u32> pickers = {kVnTabColor, kVnTabPattern, kVnTabEmblem}) {
        // Starts zeroed, so a word that none of the asked pickers writes reads as 0. With one
        // picker asked, compare only that picker's words.
        GuildTabard t{};
        Do([&] {
            for (u32 p : pickers) FrameSendMessage(Picker(p), VN_TABARD_MSG_GET, uintptr_t(&t), 0);
        });
        TabardWords w;
        std::copy(std::begin(t.words), std::end(t.words), w.begin());
        return w;
    }
    void SetDesign(u32 picker, TabardWords w) {
        GuildTabard t{};
        std::copy(w.begin(), w.end(), t.words);
        Do([&] { FrameSendMessage(Picker(picker), VN_TABARD_MSG_SET, uintptr_t(&t), 0); });
    }
    // Also false when the page has no accept button, as in the view for a player without a guild.
    bool CanAccept() { return Child(kVnTabAccept) && FrameIsEnabled(Child(kVnTabAccept)); }
    u32 Brightness() {
        // A value no slider position has, so a failed read can't pass for a brightness.
        s32 v = -1;
        Do([&] { v = CtlSliderGetValue(Of(Picker(kVnTabColor), kVnColorBrightness)); });
        return u32(v);
    }
    // The swatch index equals the hue, since palette entry i is i * 16 + brightness.
    u32 Swatch() {
        u32 s = 0;
        Do([&] { FrameSendMessage(Of(Picker(kVnTabColor), kVnColorPick), GM_COLORPICK_MSG_GET_SELECTED, uintptr_t(&s), 0); });
        return s;
    }
    // The cells' child ids are the emblem numbers, so FrameGetChild on this list with an emblem
    // gives its cell.
    u32 EmblemList() { return CtlViewGetContent(Of(Picker(kVnTabEmblem), kVnEmblemView)); }
};

TEST_F(VnGuildTabardTest, PatternArrowsStepVariantsAcrossPatterns) {
    JoinGuild();
    OpenPage();
    struct Step {
        u32 pattern, variant, button, wantPattern, wantVariant;
    };
    // The small arrows walk 9 patterns of 32 variants as one ring: left from 0/0 gives 8/31, and
    // right from 3/31 carries into 4/0. The large arrows change the pattern alone and keep the
    // variant, so 0/9 goes left to 8/9.
    const Step steps[] = {
        {0, 0, kVnPatternLeft, 8, 31},  {8, 31, kVnPatternRight, 0, 0}, {3, 5, kVnPatternLeft, 3, 4},
        {3, 31, kVnPatternRight, 4, 0}, {0, 9, kVnPatternLeftLarge, 8, 9}, {8, 9, kVnPatternRightLarge, 0, 9},
        {4, 0, kVnPatternLeft, 3, 31},
    };
    for (const Step& s : steps) {
        TabardWords w = kGuildTabard;
        w[kTabardPattern] = s.pattern;
        w[kTabardVariant] = s.variant;
        // Each step sets its own start, so a wrong result in one row doesn't spread to the next.
        SetDesign(kVnTabPattern, w);
        Click(Of(Picker(kVnTabPattern), s.button));
        const TabardWords got = Design({kVnTabPattern});
        EXPECT_EQ(got[kTabardPattern], s.wantPattern) << s.pattern << "/" << s.variant << " button " << s.button;
        EXPECT_EQ(got[kTabardVariant], s.wantVariant) << s.pattern << "/" << s.variant << " button " << s.button;
    }
}

TEST_F(VnGuildTabardTest, TheRandomEmblemNeverRepeatsTheCurrentOne) {
    JoinGuild();
    OpenPage();
    // A seed whose first draw is emblem 173.
    u32 seed = 1;
    // Tries seeds until the first draw modulo 174 is 173. The loop's increment still runs after
    // the hit, which is why the seed is taken back by one below.
    for (bool found = false; !found; ++seed) Do([&] { RandomSeed(seed, 5), found = RandomNext() % 174 == 173; });
    --seed;
    TabardWords w = kGuildTabard;
    // The current emblem is made the one that will be drawn, which forces the repeat: 173 moves on
    // by one to 174 and wraps to 0.
    w[kTabardEmblem] = 173;
    SetDesign(kVnTabEmblem, w);
    Do([&] {
        // The same seed pair as in the search, so the picker's first draw is the 173 found there.
        // A draw added before it in the picker would break this test.
        RandomSeed(seed, 5);
        FrameSendMessage(Picker(kVnTabEmblem), VN_TABARD_MSG_RANDOM, 0, 0);
    });
    EXPECT_EQ(Design({kVnTabEmblem})[kTabardEmblem], 0u) << "173 again wraps to 0";
    for (u32 i = 0; i < 200; ++i) {
        const u32 before = Design({kVnTabEmblem})[kTabardEmblem];
        Do([&] { FrameSendMessage(Picker(kVnTabEmblem), VN_TABARD_MSG_RANDOM, 0, 0); });
        const u32 after = Design({kVnTabEmblem})[kTabardEmblem];
        // Compared with the emblem just before, not with earlier ones: an emblem may come back
        // later in the run.
        ASSERT_NE(after, before) << i;
        ASSERT_LT(after, 174u);
        // Exactly the chosen cell shows the selection.
        ASSERT_TRUE(VnEmblemCellIsSelected(FrameGetChild(EmblemList(), after)));
        ASSERT_FALSE(VnEmblemCellIsSelected(FrameGetChild(EmblemList(), before)));
    }
}

TEST_F(VnGuildTabardTest, APressedCellSelectsItsEmblemAndTellsTheDesigner) {
    JoinGuild();
    OpenPage();
    ASSERT_TRUE(VnEmblemCellIsSelected(FrameGetChild(EmblemList(), kGuildTabard[kTabardEmblem])));
    ASSERT_FALSE(CanAccept()) << "the guild's own tabard";
    // With the fee covered, the change of emblem alone decides whether the accept button comes on.
    SetGold(kFee);
    const FrMouseMsg m{0, 0, 5, 5, 1, 1, 0};
    // The press goes straight to cell 0, so the cell doesn't have to be scrolled into view.
    Deliver(FrameGetChild(EmblemList(), 0), FrMsgMouseDown, uintptr_t(&m));
    EXPECT_EQ(Design({kVnTabEmblem})[kTabardEmblem], 0u);
    EXPECT_TRUE(VnEmblemCellIsSelected(FrameGetChild(EmblemList(), 0)));
    EXPECT_FALSE(VnEmblemCellIsSelected(FrameGetChild(EmblemList(), kGuildTabard[kTabardEmblem])));
    EXPECT_TRUE(CanAccept()) << "the page heard the change";
}

TEST_F(VnGuildTabardTest, TheTargetPartSetsThePaletteAndTheBrightness) {
    JoinGuild();
    OpenPage();
    // The guild's background 0x3A: hue 3, brightness 10.
    Click(Of(Picker(kVnTabColor), kVnColorBackground));
    EXPECT_EQ(Brightness(), 10u);
    EXPECT_EQ(Swatch(), 3u);
    const u32* palette = VnGuildTabardColorPalette(Picker(kVnTabColor));
    ASSERT_NE(palette, nullptr);
    // All sixteen hues at the part's brightness: entry 3 is 3 * 16 + 10 = 0x3A, the background's
    // own colour, which is why swatch 3 is the selected one.
    for (u32 i = 0; i < 16; ++i) EXPECT_EQ(palette[i], i * 16 + 0xA) << i;
    // The emblem's colour 0xF1 and the pattern's 0x52.
    Click(Of(Picker(kVnTabColor), kVnColorEmblem));
    EXPECT_EQ(Brightness(), 1u);
    EXPECT_EQ(Swatch(), 15u);
    Click(Of(Picker(kVnTabColor), kVnColorPattern));
    EXPECT_EQ(Brightness(), 2u);
    EXPECT_EQ(Swatch(), 5u);
    // A swatch and the slider change the targeted part only.
    Do([&] { FrameSendMessage(Of(Picker(kVnTabColor), kVnColorPick), GM_COLORPICK_MSG_CLICK, 9, 0); });
    Do([&] { CtlSliderSetValue(Of(Picker(kVnTabColor), kVnColorBrightness), 12); });
    // The slider's changed notice is sent by hand with the value just set, as the picker is the
    // slider's parent and hears of changes this way.
    Do([&] { FrameNotifyParent(Of(Picker(kVnTabColor), kVnColorBrightness), CTL_SLIDER_NOTIFY_CHANGED, 12, 0); });
    const TabardWords w = Design({kVnTabColor});
    // Swatch 9 and brightness 12 make 9 * 16 + 12 = 0x9C. The other two colours must stay, as the
    // pattern was the last part targeted.
    EXPECT_EQ(w[kTabardPatternColor], 0x9Cu);
    EXPECT_EQ(w[kTabardBackground], 0x3Au);
    EXPECT_EQ(w[kTabardEmblemColor], 0xF1u);
    // The palette follows the slider too: entry 1 is now 1 * 16 + 12.
    EXPECT_EQ(VnGuildTabardColorPalette(Picker(kVnTabColor))[1], 0x1Cu);
}

TEST_F(VnGuildTabardTest, RandomColoursLeaveTheBrightnessControlUntilTheTargetChanges) {
    JoinGuild();
    OpenPage();
    // 0xF1 is hue 15 at brightness 1.
    ASSERT_EQ(Brightness(), 1u) << "the emblem's colour is targeted first";
    const TabardWords before = Design({kVnTabColor});
    Do([&] { FrameSendMessage(Picker(kVnTabColor), VN_TABARD_MSG_RANDOM, 0, 0); });
    const TabardWords after = Design({kVnTabColor});
    EXPECT_NE(before, after);
    // The slider keeps showing 1 whatever brightness the emblem's colour drew; only choosing a
    // target loads it from the colour.
    EXPECT_EQ(Brightness(), 1u);
    Click(Of(Picker(kVnTabColor), kVnColorBackground));
    // The low four bits of the new background are its brightness.
    EXPECT_EQ(Brightness(), after[kTabardBackground] % 16);
}

TEST_F(VnGuildTabardTest, TheDesignStartsFromTheGuildsTabardOrAtRandom) {
    struct Case {
        const char* what;
        TabardWords tabard;
        u32 status;
        bool fromGuild;
    };
    // The tables end at pattern 8, variant 31 and emblem 173, so 9, 32 and 174 are the first
    // values past them. One such word rejects the whole tabard, and the design is drawn at random
    // instead.
    const Case cases[] = {
        {"a tabard", kGuildTabard, 50, true},
        {"no tabard", kGuildTabard, 10, false},
        {"an emblem past the table", {0x3A, 0x52, 0xF1, 4, 17, 174, 77}, 50, false},
        {"the largest emblem the record carries", {0x3A, 0x52, 0xF1, 4, 17, 0xFFFF, 77}, 50, false},
        {"a pattern past the table", {0x3A, 0x52, 0xF1, 9, 17, 120, 77}, 50, false},
        {"a variant past the table", {0x3A, 0x52, 0xF1, 4, 32, 120, 77}, 50, false},
        {"the largest pattern the record carries", {0x3A, 0x52, 0xF1, 0xFF, 0xFF, 120, 77}, 50, false},
    };
    for (const Case& c : cases) {
        JoinGuild(c.tabard, 5, c.status);
        SetGold(kFee);
        OpenPage();
        const TabardWords design = Design();
        if (c.fromGuild) {
            EXPECT_EQ(design, c.tabard) << c.what;
            // Gold and rank are enough here, so the button is off because the design equals the
            // guild's tabard.
            EXPECT_FALSE(CanAccept()) << c.what;
        } else {
            EXPECT_NE(design, c.tabard) << c.what;
            // A random start doesn't take over the guild's kept word 77, although the record
            // carries it.
            EXPECT_EQ(design[kTabardKept], 0u) << c.what;
            EXPECT_TRUE(VnTabardIsValid(design.data())) << c.what;
            EXPECT_TRUE(CanAccept()) << c.what;
        }
        // The window has to close between cases, as the starting design is chosen when the page is
        // built.
        Click(Child(kVnTabExit));
        ASSERT_EQ(Window(), 0u) << c.what;
    }
}

TEST_F(VnGuildTabardTest, TheAcceptButtonNeedsAChangeGoldAndRank) {
    struct Case {
        const char* what;
        u32 memberType, gold;
        bool change, enabled;
    };
    // Every disabled case misses exactly one condition. Gold equal to the fee is enough, while one
    // less is not.
    const Case cases[] = {
        {"unchanged", 5, kFee, false, false}, {"changed", 5, kFee, true, true},
        {"a member of type 4", 4, kFee, true, false}, {"gold short of the fee", 5, kFee - 1, true, false},
    };
    for (const Case& c : cases) {
        JoinGuild(kGuildTabard, c.memberType);
        SetGold(c.gold);
        OpenPage();
        // One step right turns variant 17 into 18, the smallest change that makes the design
        // differ.
        if (c.change) Click(Of(Picker(kVnTabPattern), kVnPatternRight));
        EXPECT_EQ(CanAccept(), c.enabled) << c.what;
        Click(Child(kVnTabExit));
    }
    // Gold and guild records re-evaluate at once.
    JoinGuild();
    SetGold(kFee - 1);
    OpenPage();
    Click(Of(Picker(kVnTabPattern), kVnPatternRight));
    EXPECT_FALSE(CanAccept());
    SetGold(kFee);
    EXPECT_TRUE(CanAccept()) << "the gold change";
    // The record repeats the design on screen, so the page must compare with the guild's tabard of
    // now and not with the one it opened with.
    GuildRecord(Design());
    EXPECT_FALSE(CanAccept()) << "the guild's tabard is now the design";
    TabardWords other = Design();
    // The guild's emblem becomes 3 while the pickers keep 120, so the two differ again.
    other[kTabardEmblem] = 3;
    std::vector<loopsrv::Field> f = {Num(kGuild), loopsrv::Bytes(std::vector<u8>(16, 0xA1)), Text(u"Iron Order"),
                                     Text(u"IRN"), Num(50), Num(0)};
    for (u32 w : other) f.push_back(Num(w));
    for (u32 w : {3u, 10u, 1u, 2u, 3u, 0u}) f.push_back(Num(w));
    // This longer form has one more field before the tabard words and more after them; the page
    // must follow it like the short one.
    ASSERT_TRUE(Recv(293, f));
    EXPECT_TRUE(CanAccept()) << "the long record";
}

TEST_F(VnGuildTabardTest, AcceptingSendsThePackedDesignAndAResultEndsIt) {
    JoinGuild();
    SetGold(kFee);
    OpenPage();
    Click(Of(Picker(kVnTabPattern), kVnPatternRight));
    const TabardWords design = Design();
    ASSERT_EQ(design[kTabardKept], 77u) << "the guild's word is carried over";
    ASSERT_TRUE(CanAccept());
    Click(Child(kVnTabAccept));
    const std::vector<loopsrv::Msg> sent = AllSent(63);
    ASSERT_EQ(sent.size(), 1u);
    const auto& f = sent[0].fields;
    ASSERT_EQ(f.size(), 8u) << loopsrv::MsgText(sent[0]);
    EXPECT_EQ(f[0].num, kFee);
    // The fee is field 0, so the three colours, the pattern and the variant fill fields 1 to 5.
    for (u32 i = 0; i < 5; ++i) EXPECT_EQ(f[1 + i].num, design[i]) << i;
    EXPECT_EQ(f[6].num, design[kTabardEmblem]);
    EXPECT_EQ(f[7].num, 77u);
    EXPECT_FALSE(CanAccept()) << "pending";
    // A failure shows the error and ends the pending state, so the same design can be sent again
    // without a new change.
    Result(UI_MSG_TRANSACTION_FAILED, {kVnKindTabard, 2});
    EXPECT_NE(Child(kVnTabError), 0u);
    EXPECT_TRUE(CanAccept());
    // A result closes the page only while a request is pending, and the failure has just ended the
    // first one.
    Result(UI_MSG_TRANSACTION_DONE, {kVnKindTabard});
    EXPECT_NE(Window(), 0u) << "nothing pending";
    // Sends a second request, so that the results below meet a pending page.
    Click(Child(kVnTabAccept));
    Result(UI_MSG_TRANSACTION_DONE, {kVnKindGuildRegister});
    EXPECT_NE(Window(), 0u) << "another kind's result";
    Result(UI_MSG_TRANSACTION_DONE, {kVnKindTabard});
    EXPECT_EQ(Window(), 0u);
}

TEST_F(VnGuildTabardTest, TheRandomButtonChangesEveryPartAtOnce) {
    JoinGuild();
    SetGold(kFee);
    OpenPage();
    const TabardWords before = Design();
    Click(Child(kVnTabRandom));
    const TabardWords after = Design();
    // The colours are compared as a group, since one of the three may draw its old value. The
    // pattern and variant are compared as a pair for the same reason, but the emblem never
    // repeats.
    EXPECT_NE(std::vector<u32>(before.begin(), before.begin() + 3), std::vector<u32>(after.begin(), after.begin() + 3));
    EXPECT_TRUE(before[kTabardPattern] != after[kTabardPattern] || before[kTabardVariant] != after[kTabardVariant]);
    EXPECT_NE(before[kTabardEmblem], after[kTabardEmblem]);
    // The random button leaves the kept word alone, unlike a design that starts at random, where
    // it is 0.
    EXPECT_EQ(after[kTabardKept], 77u);
    EXPECT_TRUE(CanAccept());
}

TEST_F(VnGuildTabardTest, TheFigureWearsTheDesignAndTheZoomFramesItCloser) {
    JoinGuild();
    SetGold(kFee);
    OpenPage();
    const u32 doll = FrameGetChild(Child(kVnTabDoll), kGmAgentDollDoll);
    ASSERT_NE(doll, 0u);
    // Puts the figure's emblem in the order of the design's words: its shape is the design's
    // pattern, its pattern the variant and its trim the kept word. Without an emblem all are 0,
    // which doesn't equal the guild's tabard.
    const auto worn = [&] {
        const GmDollState* s = GmDollGetState(doll);
        TabardWords w{};
        if (s && s->hasEmblem)
            w = {s->emblem.backgroundColor, s->emblem.patternColor, s->emblem.emblemColor, s->emblem.shape,
                 s->emblem.pattern,         s->emblem.emblem,       s->emblem.trim};
        return w;
    };
    const auto framing = [&] {
        const GmDollState* s = GmDollGetState(doll);
        // A preset still waiting to be applied counts before the last one, so the answer doesn't
        // depend on whether the figure has caught up.
        return s->pendingPreset != kGmDollNoPreset ? s->pendingPreset : s->lastPreset;
    };
    EXPECT_EQ(worn(), kGuildTabard);
    EXPECT_EQ(framing(), 1u);
    Click(Child(kVnTabRandom));
    EXPECT_EQ(worn(), Design()) << "the random design";
    Click(Of(Picker(kVnTabPattern), kVnPatternRight));
    EXPECT_EQ(worn(), Design()) << "a picker's change";
    Click(Child(kVnTabZoom));
    // The zoom button toggles between presets 1 and 6.
    EXPECT_EQ(framing(), 6u);
    Click(Child(kVnTabZoom));
    EXPECT_EQ(framing(), 1u);
}

TEST_F(VnGuildTabardTest, ThePageFollowsThePlayersGuild) {
    OpenPage();
    EXPECT_EQ(Shown(Child(kVnTabHelp)), Coded16(TextGet(1037)));
    EXPECT_NE(Child(kVnTabExit), 0u);
    EXPECT_EQ(Child(kVnTabAccept), 0u);
    EXPECT_EQ(Picker(kVnTabEmblem), 0u);
    // The page is already open, so it has to replace its empty view with the designer by itself
    // and start from the guild's tabard.
    JoinGuild();
    EXPECT_NE(Picker(kVnTabEmblem), 0u) << "joining builds the designer";
    EXPECT_EQ(Shown(Child(kVnTabHelp)), Coded16(TextGet(1027)));
    EXPECT_EQ(Design(), kGuildTabard);
    ASSERT_TRUE(Recv(285, {}));
    EXPECT_EQ(Picker(kVnTabEmblem), 0u) << "leaving turns it into the empty view";
    EXPECT_EQ(Child(kVnTabAccept), 0u);
    EXPECT_EQ(Shown(Child(kVnTabHelp)), Coded16(TextGet(1037)));
    // The gold notice also reaches a page that has no accept button or pickers left; it must
    // stand.
    SetGold(kFee);
    EXPECT_NE(Page(0), 0u);
}

TEST(VnTabardRange, WordsOutsideTheDesignersRangesAreNoTabard) {
    // Words 0, 3, 4, 5 and 6 sit at their largest allowed value, so each bound is tested from both
    // sides: 173 passes and 174 fails.
    const std::array<u32, 7> good = {0xFF, 0, 0x10, 8, 31, 173, 255};
    EXPECT_TRUE(VnTabardIsValid(good.data()));
    EXPECT_FALSE(VnTabardIsValid(nullptr));
    const u32 past[7] = {256, 256, 256, 9, 32, 174, 256};
    for (u32 i = 0; i < 7; ++i) {
        std::array<u32, 7> w = good;
        w[i] = past[i];
        EXPECT_FALSE(VnTabardIsValid(w.data())) << "word " << i;
        // The largest u32 would pass an upper bound compared as signed, where it reads as -1.
        w[i] = 0xFFFFFFFF;
        EXPECT_FALSE(VnTabardIsValid(w.data())) << "word " << i;
    }
}

// The emblem strip is scrolled to the guild's emblem once the view has laid
// it out; until then it waits.
class VnGuildTabardLaidOutTest : public VnGuildTabardTest {
protected:
    // Set in the constructor, which runs before SetUp.
    VnGuildTabardLaidOutTest() { layOut = true; }
    void SetUp() override {
        VnGuildTabardTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it is checked
        // before going on.
        if (HasFatalFailure()) return;
        const std::u16string forms = ContentForms("VnGuild") + ContentForms("VnGuld") + ContentForms("GmView-Vendor");
        ASSERT_NE(forms.find(u"[VnGuildTabardEmblem]"), std::u16string::npos) << "the content's forms";
        WriteText(0x4205, forms);
        Do([] {
            char16_t name[16] = {};
            FileIdToName(0x4205, name);
            FrameLoadForms(name);
        });
    }
};

TEST_F(VnGuildTabardLaidOutTest, TheEmblemStripScrollsToTheSelectionOnceLaidOut) {
    JoinGuild();
    OpenPage();
    const u32 view = Of(Picker(kVnTabEmblem), kVnEmblemView);
    CtlViewBarState s{};
    Do([&] { CtlViewGetHorzState(view, &s); });
    EXPECT_EQ(s.position, 0) << "not laid out yet";
    Run(400);
    Do([&] { CtlViewGetHorzState(view, &s); });
    ASSERT_GT(s.maximum, 0) << "the strip is wider than its view";
    // Emblem 120 stands in the second row, 33 cells in.
    FrRectF cell{};
    FrPointF content{};
    Do([&] {
        // The cell's rectangle and the content's origin are both taken, so the difference is the
        // cell's place in the strip however far it is scrolled.
        CtlFrameListGetItemRect(EmblemList(), kGuildTabard[kTabardEmblem], &cell);
        FrameMapPoint(&content, EmblemList(), {0, 0}, 0);
    });
    // 174 emblems in two rows make 87 a row, so emblem 120 is cell 120 - 87 = 33 of the second, at
    // 64 units a cell.
    EXPECT_EQ(cell.x0 - content.x, 33 * 64.0f);
    // As far as the bar goes, at most so the cell stands at the left edge.
    EXPECT_EQ(s.position, std::min<s32>(33 * 64, s.maximum - s32(s.page) + 1));
}

}  // namespace
}  // namespace kvtest
