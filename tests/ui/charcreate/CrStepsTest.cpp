// The creation wizard's steps: the chapter, profession and sex cards, the
// appearance pick grids, and the body scale and name steps, each made alone
// over a creation context as the wizard makes them.

#include "../GameUi.h"

#include <cmath>
#include <set>
#include <vector>

#include "avatars/CpsData.h"
#include "base/rtl/Random.h"
#include "client/CharData.h"
#include "client/MsCliApi.h"
#include "client/MsCliGame.h"
#include "engine/controls/CtlSlider.h"
#include "frames/FrKey.h"
#include "frames/FrMsg.h"
#include "graphics/core/GrDev.h"
#include "kvcontent/KcWriters.h"
#include "CrTestKit.h"
#include "platform/storage/File.h"
#include "ui/UiPregame.h"
#include "ui/charcreate/CrAppearance.h"
#include "ui/charcreate/CrBodyScale.h"
#include "ui/charcreate/CrChapter.h"
#include "ui/charcreate/CrContext.h"
#include "ui/charcreate/CrMsg.h"
#include "ui/charcreate/CrProfession.h"
#include "ui/charcreate/CrSex.h"
#include "ui/pregame/UiCardSelect.h"

namespace kvtest {
namespace {

// Account access that the hooked service reports. After each change the tests reset the chapter
// access and only then make the step, so that the new value is asked for.
u64 s_access = 0;
float s_span[2] = {0, 0};

// The pregame scene as the body scale step asks it.
u32 SceneProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    // The span is answered through l as two floats, low end first, and the message stops here;
    // with no l it goes on to the default procedure.
    if (info->code == kUiPregameGetNewCharScreenSpan && l) {
        reinterpret_cast<float*>(l)[0] = s_span[0];
        reinterpret_cast<float*>(l)[1] = s_span[1];
        return 0;
    }
    return FrameDefProc(info, w, l);
}

std::u16string FileName(u32 id) {
    char16_t name[32];
    FileIdToName(id, name);
    return name;
}

class CrStepTest : public GameUi {
protected:
    void SetUp() override {
        GameUi::SetUp();
        s_access = 0;
        s_span[0] = s_span[1] = 0;
        Do([&] {
            // Starts from the current services and replaces two, so the others stay as they are.
            // The second access source gives 0, which leaves s_access alone to decide.
            services = MsCliGetServices();
            services.AccountAccess = [](u32) { return s_access; };
            services.AccountAccess2 = [](u32) { return u64(0); };
            // This hands out the address of a fixture member, so TearDown takes the hooks out
            // before the fixture dies.
            MsCliSetHooksForTest(&services);
            MsCliResetChapterAccess();
            RandomSeed(7, 11);
            scene = FrameCreate(root, 0, 0x302, SceneProc, 0, nullptr);
            c = CrContextCreate(scene);
            CrContextSetState(c, 0);
        });
    }
    void TearDown() override {
        Do([&] {
            if (step) FrameDestroy(step);
            FrameDestroy(scene);
            CrContextDestroy(c);
            MsCliSetHooksForTest(nullptr);
            MsCliResetChapterAccess();
            CpsDataClear();
        });
        GameUi::TearDown();
    }
    void Make(FrProc proc) {
        Do([&] {
            // Replaces the step of an earlier call. Child ids taken from the old one are of no use
            // afterwards, so tests fetch them again.
            if (step) FrameDestroy(step);
            step = FrameCreate(root, 0, 0x310, proc, uintptr_t(c), nullptr);
            FrameSetRect(step, {0, 0}, {1024, 768});
        });
    }
    u32 Child(u32 parent, u32 id) {
        u32 out = 0;
        Do([&] { out = FrameGetChild(parent, id); });
        return out;
    }
    std::vector<UiCardSelectCardState> Cards(u32 carousel) {
        std::vector<UiCardSelectCardState> out;
        Do([&] {
            UiCardSelectCardState s{};
            // Asks by index until the carousel has no such card, so the list is in card order and
            // its size is the number of cards. The entries are copies and do not follow later
            // changes.
            for (u32 i = 0; UiCardSelectGetCardState(carousel, i, &s); ++i) out.push_back(s);
        });
        return out;
    }
    s32 Selected(u32 carousel) {
        // -2 is not an index that a test expects, so an unanswered message fails the comparison.
        s32 out = -2;
        Do([&] { FrameSendMessage(carousel, UiCardSelectGetSelected, 0, uintptr_t(&out)); });
        return out;
    }
    // The texture name behind a card's picture.
    std::u16string Picture(const UiCardSelectCardState& s) {
        auto m = graphics.materials.find(s.picture);
        return m != graphics.materials.end() ? m->second : u"";
    }
    void LoadVariants(u16 n) {
        Do([&] {
            const std::vector<u8> bytes = kvcontent::CompositeWrite(CrVariants(n));
            ASSERT_EQ(CpsDataLoadBytes(bytes.data(), u32(bytes.size())), 1u);
            // The context was created before this data was loaded. Words of 0 put each field at
            // choice 0, and sex 0 fixes which part of the table is current.
            for (u32& word : c->appearance) word = 0;
            CrContextSetSex(c, 0);
        });
    }
    MsCliServices services{};
    CrContext* c = nullptr;
    u32 scene = 0, step = 0;
};

TEST_F(CrStepTest, ChapterCardsFollowTheAccountsAccess) {
    // The highest available chapter is selected: 0x5 is binary 101, chapters 1 and 3, so card
    // index 2 and choice 3. With no access no card is selectable, yet card 0 and choice 1 are
    // still set.
    struct Case {
        u64 access;  // account access bits 0..2 give chapters 1..3
        s32 selected;
        u32 choice;
        std::vector<u32> selectable;
    };
    const Case cases[] = {
        {0, 0, 1, {0, 0, 0}},
        {0x5, 2, 3, {1, 0, 1}},
        {0x2, 1, 2, {0, 1, 0}},
    };
    for (const Case& k : cases) {
        s_access = k.access;
        Do([] { MsCliResetChapterAccess(); });
        Make(CrChapterProc);
        const u32 cards = Child(step, kCrChapterCards);
        const std::vector<UiCardSelectCardState> states = Cards(cards);
        ASSERT_EQ(states.size(), 3u);
        std::vector<u32> selectable;
        for (u32 i = 0; i < 3; ++i) {
            selectable.push_back(states[i].flags & kUiCardSelectable ? 1 : 0);
            EXPECT_EQ(Picture(states[i]), FileName(kCrChapterPictures[i]));
        }
        EXPECT_EQ(selectable, k.selectable) << k.access;
        EXPECT_EQ(Selected(cards), k.selected) << k.access;
        EXPECT_EQ(c->chapterChoice, k.choice) << k.access;
    }
}

TEST_F(CrStepTest, AnUnavailableChapterOpensTheAdvertisementAndKeepsTheChoice) {
    s_access = 0x5;
    Do([] { MsCliResetChapterAccess(); });
    Make(CrChapterProc);
    const u32 cards = Child(step, kCrChapterCards);
    // Emptied just before the click, so that a name found afterwards was loaded by the
    // advertisement.
    graphics.textures.clear();
    Do([&] { FrameNotifyParent(cards, kUiCardSelectNotifyDisabled, 1, 0); });
    const u32 panel = Child(step, kCrChapterAdvertisement);
    ASSERT_NE(panel, 0u);
    std::set<std::u16string> loaded;
    for (const auto& t : graphics.textures) loaded.insert(t.second);
    EXPECT_TRUE(loaded.count(FileName(kCrAdvertPictures[1]))) << "the picture of the clicked card";
    EXPECT_EQ(c->chapterChoice, 3u);
    // Its Ok button closes it.
    Do([&] { FrameNotifyParent(FrameGetChild(panel, kCrAdvertOk), 6, 0, 0); });
    EXPECT_EQ(Child(step, kCrChapterAdvertisement), 0u);
    // A chosen card sets the chapter and, confirmed, goes on.
    u32 pick[2] = {0, 2};
    Do([&] { FrameNotifyParent(cards, kUiCardSelectNotifySelect, uintptr_t(pick), 0); });
    EXPECT_EQ(c->chapterChoice, 3u);
}

TEST_F(CrStepTest, ProfessionCardsFollowTheChapter) {
    // Chapters 2 and 3 each put two professions of their own after the six common ones. The
    // carousel shows two positions more than it has cards: 8 for 6 cards and 10 for 8.
    struct Case {
        u32 choice;
        std::vector<u32> professions;
        u32 positions;
    };
    const Case cases[] = {
        {1, {1, 2, 3, 4, 5, 6}, 8},
        {2, {1, 2, 3, 4, 5, 6, 7, 8}, 10},
        {3, {1, 2, 3, 4, 5, 6, 9, 10}, 10},
    };
    Make(CrProfessionProc);
    for (const Case& k : cases) {
        Do([&] { CrContextSetChapterChoice(c, k.choice); });
        std::vector<u32> professions(10);
        u32 n = 0;
        Do([&] { n = FrameSendMessage(step, kCrProfessionGetCards, 10, uintptr_t(professions.data())); });
        professions.resize(n);
        EXPECT_EQ(professions, k.professions) << k.choice;
        const u32 cards = Child(step, kCrProfessionCards);
        UiCardSelectParams params{};
        Do([&] { UiCardSelectGetParams(cards, &params); });
        EXPECT_EQ(params.visibleCount, k.positions) << k.choice;
        const std::vector<UiCardSelectCardState> states = Cards(cards);
        ASSERT_EQ(states.size(), k.professions.size());
        // Pictures are indexed by profession, not by card: in chapter 3 the card at index 6 is
        // profession 9 and has picture 8.
        for (u32 i = 0; i < states.size(); ++i)
            EXPECT_EQ(Picture(states[i]), FileName(kCrProfessionPictures[k.professions[i] - 1]));
    }
}

TEST_F(CrStepTest, ARebuildSelectsProfessionOneAndKeepsTheContextsProfession) {
    Make(CrProfessionProc);
    Do([&] {
        CrContextSetChapterChoice(c, 2);
        CrContextSetProfession(c, 7);
        // Taking the other sex, not a fixed one, makes sure that this is a change. It comes after
        // profession 7 was set, so the rebuild has a profession to keep.
        CrContextSetSex(c, 1 - c->sex);
    });
    EXPECT_EQ(Selected(Child(step, kCrProfessionCards)), 0);
    EXPECT_EQ(c->profession, 7u);
    // A chosen card asks the context for that profession.
    const u32 cards = Child(step, kCrProfessionCards);
    Do([&] { CrContextSetProfession(c, 7); });
    u32 pick[2] = {1, 7};
    ForgetSent();
    Do([&] { FrameNotifyParent(cards, kUiCardSelectNotifySelect, uintptr_t(pick), 0); });
    // 64 ms and an update get a throttled request past its 50 ms.
    Run(64);
    Do([&] { CrContextUpdate(c); });
    const std::vector<loopsrv::Msg> sent = AllSent(102);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].fields[1].num, 8u) << "the eighth card of chapter 2";
}

TEST_F(CrStepTest, TheProfessionNameShowsOnlyForSomeTextLanguages) {
    Make(CrProfessionProc);
    const u32 name = Child(step, kCrProfessionName);
    for (u32 language = 0; language <= 10; ++language) {
        u32 visible = 0;
        Do([&] {
            // The message is handled before FrMsgSend returns, so the address of a local is enough
            // and the visibility can be read at once.
            const FrFontsChangedMsg m{language, 0};
            FrMsgSend(FrFrameFromId(step), FrMsgFontsChanged, uintptr_t(&m), 0);
            visible = FrameIsVisible(name);
        });
        const bool shown = language == 1 || language == 6 || language == 7 || language == 8;
        EXPECT_EQ(visible != 0, shown) << language;
    }
}

// Laid out over a shown window, so that the step is displayed and draws.
class CrSexTest : public CrStepTest {
protected:
    CrSexTest() { layOut = true; }
};

TEST_F(CrSexTest, SexCardsShowPicturesWithoutTargetsAndRemakeTargetsAfterAReset) {
    u32 caps = 0;
    Do([&] {
        caps = GrDeviceGetSetting(nullptr, GR_SETTING_CAPS);
        // With this bit cleared the step makes no render targets, and the cards must show their
        // still pictures. The saved caps are put back at the end.
        GrDeviceSetSetting(nullptr, GrDeviceGetMode(nullptr), GR_SETTING_CAPS, caps & ~kCrSexTargetBit);
    });
    Make(CrSexProc);
    std::vector<UiCardSelectCardState> states = Cards(Child(step, kCrSexCards));
    ASSERT_EQ(states.size(), 2u);
    for (u32 s = 0; s < 2; ++s) {
        EXPECT_EQ(Picture(states[s]), FileName(kCrSexPictures[s]));
        EXPECT_FALSE(CrSexHasTarget(s));
    }
    EXPECT_EQ(Selected(Child(step, kCrSexCards)), s32(c->sex));
    // A card chosen sets the sex.
    u32 pick[2] = {0, 1 - c->sex};
    // Worked out before the notification, which changes c->sex.
    const u32 want = 1 - c->sex;
    Do([&] { FrameNotifyParent(Child(step, kCrSexCards), kUiCardSelectNotifySelect, uintptr_t(pick), 0); });
    EXPECT_EQ(c->sex, want);

    Do([&] { GrDeviceSetSetting(nullptr, GrDeviceGetMode(nullptr), GR_SETTING_CAPS, caps | kCrSexTargetBit); });
    Make(CrSexProc);
    ASSERT_TRUE(CrSexHasTarget(0) && CrSexHasTarget(1)) << "the software device draws into textures";
    // Turns a target's material into the key that a card's picture holds; the cast only drops
    // const for Key. It asks for the current material on each call, so it stays right after the
    // targets are remade.
    auto key = [](u32 s) { return GameUiGraphics::Key(static_cast<HHandle>(const_cast<void*>(CrSexTargetMaterial(s)))); };
    states = Cards(Child(step, kCrSexCards));
    for (u32 s = 0; s < 2; ++s) EXPECT_EQ(states[s].picture, key(s)) << "card " << s << " shows the live render";
    // With the map emptied, an entry seen later was made after this point: none in two plain
    // frames, and those of both targets after the reset.
    graphics.materials.clear();
    Run(32);
    EXPECT_TRUE(graphics.materials.empty()) << "no reset, the same targets";
    // This brings about the reset, and the targets are made again in the frames that follow. The
    // card states are then read anew, because the old ones are copies.
    Do([&] { DdiDeviceUpdate(GrDeviceDefaultId()); });
    Run(32);
    ASSERT_TRUE(CrSexHasTarget(0) && CrSexHasTarget(1));
    states = Cards(Child(step, kCrSexCards));
    for (u32 s = 0; s < 2; ++s) {
        EXPECT_TRUE(graphics.materials.count(key(s))) << "target " << s << " made again";
        EXPECT_EQ(states[s].picture, key(s)) << "card " << s << " got the new target's material";
    }
    Do([&] { GrDeviceSetSetting(nullptr, GrDeviceGetMode(nullptr), GR_SETTING_CAPS, caps); });
}

TEST(CrPickKeys, ArrowKeysWalkTheGridAndWrap) {
    // A row has four figures. Up and down move by 4 and keep the column: down from 6 of 8 would be
    // 10, which does not exist, so it wraps to 2. Up from 1 of 5 finds no other row with that
    // column and stays. Left and right step by one, modulo n.
    struct Case {
        u32 key, from, n, to;
    };
    const Case cases[] = {
        {31, 0, 5, 4},  // up from the first row: the same column in the last row that has it
        {31, 1, 5, 1},  // the second row has no column 1
        {31, 6, 8, 2},
        {28, 4, 5, 0},  // down from the last row: the first row's column
        {28, 1, 9, 5},
        {28, 6, 8, 2},
        {29, 0, 5, 4},  // left from the first: the last
        {29, 3, 5, 2},
        {30, 4, 5, 0},  // right from the last: the first
        {30, 2, 5, 3},
    };
    for (const Case& k : cases) EXPECT_EQ(CrPickKeyChoice(k.key, k.from, k.n), k.to) << k.key << " from " << k.from;
}

class CrPickTest : public CrStepTest {
protected:
    void SetUp() override {
        CrStepTest::SetUp();
        // Data and state go in before the step is made, so that its grids start out with the five
        // variants.
        LoadVariants(5);
        Do([&] { CrContextSetState(c, 3); });
        Make(CrAppearanceProc);
        Run(16);
    }
    u32 Grid(u32 id) { return Child(step, id); }
    CrPickState State(u32 id) {
        CrPickState s{};
        Do([&] { CrPickGetState(Grid(id), &s); });
        return s;
    }
    u32 Field(u32 field) {
        u32 v = 0;
        Do([&] { v = CrContextCurrentChoice(c, field); });
        return v;
    }
};

TEST_F(CrPickTest, AGridOfFiveHasTwoRowsAndTheKeysMoveTheChoice) {
    const u32 grid = Grid(kCrAppearanceFaceType);
    FrSizeF size{};
    Do([&] { size = FrameMeasure(grid, {0, 0}); });
    EXPECT_EQ(size.w, 308.0f);
    EXPECT_EQ(size.h, 173.0f);
    Do([&] {
        for (u32 i = 0; i < 5; ++i) EXPECT_NE(FrameGetChild(grid, kCrPickFirstFigure + i), 0u);
        // Hair style is the active grid at first, and an inactive grid ignores keys, so the face
        // grid is made active by hand.
        FrameSendMessage(grid, kCrPickSetActive, 1, 0);
    });
    auto key = [&](u32 k) {
        Do([&] {
            const FrKeyMsg m{k, 0, 0};
            FrMsgSend(FrFrameFromId(grid), FrMsgKeyDown, uintptr_t(&m), 0);
        });
    };
    EXPECT_EQ(Field(0), 0u);
    // Up from 0 wraps to 4, down from 4 returns to 0, and left from 0 steps to 4.
    key(31);
    EXPECT_EQ(Field(0), 4u);
    key(28);
    EXPECT_EQ(Field(0), 0u);
    key(29);
    EXPECT_EQ(Field(0), 4u);
    // An inactive grid leaves the keys alone.
    Do([&] { FrameSendMessage(grid, kCrPickSetActive, 0, 0); });
    // Right would have taken an active grid from 4 to 0.
    key(30);
    EXPECT_EQ(Field(0), 4u);
}

TEST_F(CrPickTest, AnotherFieldReloadsTheActiveGridOneFigureAtATime) {
    EXPECT_TRUE(State(kCrAppearanceHairStyle).active) << "hair style is active at first";
    EXPECT_FALSE(State(kCrAppearanceFaceType).active);
    Do([&] { CrContextSetAppearanceField(c, 0, 3); });
    EXPECT_EQ(State(kCrAppearanceHairStyle).loaded, 1u) << "the first figure at once";
    EXPECT_EQ(State(kCrAppearanceFaceType).reloadPending, 0u) << "its own field only moves the marks";
    EXPECT_EQ(State(kCrAppearanceSkinColor).reloadPending, 1u) << "an inactive grid waits";
    EXPECT_EQ(State(kCrAppearanceSkinColor).loaded, 0u);
    // A figure takes 31.25 ms, so 40 ms bring one more, or two depending on how the frames fall.
    Run(40);
    const u32 loaded = State(kCrAppearanceHairStyle).loaded;
    EXPECT_GE(loaded, 2u);
    EXPECT_LE(loaded, 3u) << "one per 1/32 s";
    Run(200);
    EXPECT_EQ(State(kCrAppearanceHairStyle).loaded, 5u);
    // The body scale reloads nothing.
    Do([&] {
        FrameBroadcast(CR_MSG_APPEARANCE_CHANGED, kCharFieldBodyScale, 0);
    });
    EXPECT_EQ(State(kCrAppearanceHairStyle).loaded, 5u);
    // The waiting grid reloads when it becomes active.
    Do([&] { FrameSendMessage(Grid(kCrAppearanceSkinColor), kCrPickSetActive, 1, 0); });
    EXPECT_EQ(State(kCrAppearanceSkinColor).reloadPending, 0u);
}

TEST_F(CrPickTest, TheGridUnderTheMouseBecomesActiveAndAReversedFadeContinues) {
    const u32 grid = Grid(kCrAppearanceFaceType);
    const u32 figure = Child(grid, kCrPickFirstFigure + 1);
    Do([&] {
        // The message carries the address of this pair, whose first number is the frame now under
        // the mouse. It names a figure, and the grid that holds it must react.
        const u32 change[2] = {figure, 0};
        FrMsgBroadcast(FrMsgHoverChanged, uintptr_t(change), 0);
    });
    for (u32 id = 0; id < kCrAppearanceGrids; ++id) EXPECT_EQ(State(id).active, id == kCrAppearanceFaceType ? 1u : 0u) << id;
    Run(600);
    CrChoiceState s{};
    Do([&] { CrChoiceGetState(figure, &s); });
    EXPECT_FLOAT_EQ(s.opacity, 1.0f);
    // Half way out, then back in: the opacity goes on from where it was.
    Do([&] {
        const CrChoiceFadeMsg out{1, 0, 0.5f};
        FrameSendMessage(figure, kCrChoiceFade, uintptr_t(&out), 0);
    });
    // The fade runs from 1 to 0 in 0.5 s, so a frame of 16 ms takes off 0.032 and the loop stops a
    // little below 0.6. The limit of 60 frames ends it if the fade never gets there.
    for (u32 i = 0; i < 60 && s.opacity > 0.6f; ++i) {
        Run(16);
        Do([&] { CrChoiceGetState(figure, &s); });
    }
    const float half = s.opacity;
    EXPECT_GT(half, 0.2f);
    EXPECT_LT(half, 0.8f);
    Do([&] {
        const CrChoiceFadeMsg back{0, 1, 0.5f};
        FrameSendMessage(figure, kCrChoiceFade, uintptr_t(&back), 0);
        CrChoiceGetState(figure, &s);
    });
    EXPECT_NEAR(s.opacity, half, 1e-4f);
    // The elapsed time is set to where a fade from 0 to 1 would have this opacity: at 0.58 that is
    // 0.29 of the 0.5 s.
    EXPECT_NEAR(s.fadeElapsed, 0.5f * half, 1e-4f);
}

TEST(CrBodyScaleValues, TheFieldIsASignedFourBitNumber) {
    // Raw values from 8 up stand for themselves minus 16: 8 is -8, 9 is -7 and 15 is -1.
    const std::pair<u32, s32> cases[] = {{0, 0}, {7, 7}, {8, -8}, {15, -1}, {9, -7}};
    for (const auto& [raw, value] : cases)
        EXPECT_EQ(CrBodyScaleValue(CharDataPackField(kCharFieldBodyScale, raw)), value) << raw;
}

TEST_F(CrStepTest, TheBodyScaleFollowsTheCharacterOnlyWhenItMovesEnough) {
    Do([&] { CrContextSetState(c, 4); });
    Make(CrBodyScaleProc);
    const u32 slider = Child(step, kCrBodyScaleSlider);
    // The step asks the scene for the span as frames run, so each change needs some frames before
    // the extent is read.
    s_span[0] = -0.5f, s_span[1] = 0.5f;
    Run(48);
    float extent[2] = {};
    Do([&] { CrBodyScaleGetExtent(step, extent); });
    EXPECT_FLOAT_EQ(extent[1], 0.5f);
    FrPointF at{};
    Do([&] { FrameGetGeometry(slider, &at, nullptr, nullptr, nullptr); });
    s_span[1] = 0.52f;  // 4 %: stays
    Run(48);
    Do([&] { CrBodyScaleGetExtent(step, extent); });
    EXPECT_FLOAT_EQ(extent[1], 0.5f);
    // A change is measured against the extent in use: 0.02 on 0.5 is dropped, 0.2 on 0.5 is
    // followed. The test leaves open where between the two the limit lies.
    s_span[1] = 0.7f;  // 40 %: follows
    Run(48);
    Do([&] { CrBodyScaleGetExtent(step, extent); });
    EXPECT_FLOAT_EQ(extent[1], 0.7f);
    // A slider change sets the field.
    Do([&] {
        // The notice is sent by hand, and the step takes the value from the slider. In the
        // four-bit field -3 is raw 13.
        CtlSliderSetValue(slider, -3);
        FrameNotifyParent(slider, CTL_SLIDER_NOTIFY_CHANGED, 0, 0);
    });
    EXPECT_EQ(CrBodyScaleValue(CrContextCurrentAppearance(c)), -3);
    // The field set elsewhere shows on the slider.
    Do([&] {
        // The table has 22 words per chapter and 11 per sex, then the profession. Writing a word
        // directly bypasses the context, so the change has to be broadcast by hand.
        u32& word = c->appearance[c->chapterIndex * 22 + c->sex * 11 + c->profession];
        word = (word & ~CharDataPackField(kCharFieldBodyScale, 15)) | CharDataPackField(kCharFieldBodyScale, 15);
        FrameBroadcast(CR_MSG_APPEARANCE_CHANGED, kCharFieldBodyScale, 0);
    });
    s32 value = 0;
    Do([&] { value = CtlSliderGetValue(slider); });
    EXPECT_EQ(value, -1);
}

}  // namespace
}  // namespace kvtest
