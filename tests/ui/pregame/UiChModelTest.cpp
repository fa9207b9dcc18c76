// The characters of the interface scenes: dressing a player composite by
// slot with the rules of the hands, the idle stance for the weapon in hand,
// the shared lights, and the scene model's idle rows, fade, random phase,
// draw list, height and a look the composites cannot build. The composite data
// and the model files are made by the content and model writers.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "avatars/CpsApi.h"
#include "avatars/CpsBase.h"
#include "avatars/CpsData.h"
#include "base/rtl/Prop.h"
#include "base/rtl/Random.h"
#include "client/CharData.h"
#include "client/ItCliApi.h"
#include "kvcontent/KcWriters.h"
#include "models/MdlApi.h"
#include "models/MdlSeq.h"
#include "models/MdlTex.h"
#include "models/MdlInstKit.h"
#include "net/LogCapture.h"
#include "ui/pregame/UiChModel.h"
#include "ui/UiCharModel.h"

namespace {

// The nine body records use the geometry files 14500 to 14508 in a row; SetUp stores a model for
// the first of them alone, the one of type 2.
constexpr u32 kSkeleton = 14500;

// The stance letters' sequence ids.
u32 Seq(char c) {
    return UiCharModelSequenceId(c);
}

// The type goes in from bit 22 of word 0 upwards, so type 2 gives 0x800021, and the same geometry
// file is written to words 1 and 6.
kvcontent::CompositeRecord Record(u32 type, u32 geometry) {
    kvcontent::CompositeRecord r;
    r.words[0] = type << 22 | 0x21;
    r.words[1] = r.words[6] = geometry;
    return r;
}

// The body of race 0, profession 1, both sexes; type 2 is the skeleton the
// interface scenes use.
kvcontent::CompositeData Data() {
    kvcontent::CompositeData d;
    d.races = 1;
    // Record 0 stays empty, which is why the lists below count from 1: type 2 gets list {1} and
    // geometry 14500, type 13 gets list {9} and geometry 14508.
    d.records.push_back(kvcontent::CompositeRecord{});
    const u32 types[] = {2, 3, 4, 5, 6, 10, 11, 12, 13};
    for (u32 i = 0; i < 9; ++i) {
        d.lists[{0, 1, types[i]}] = {u16(i + 1)};
        d.records.push_back(Record(types[i], kSkeleton + i));
    }
    return d;
}

// Profession and height are ORed together and the other fields of the appearance word stay 0.
// Profession 1 is the one Data() has lists for.
u32 Word(u32 profession, u32 height) {
    return CharDataPackField(kCharFieldProfession, profession) | CharDataPackBodyScale(height);
}

// A function static, because Source is a plain function with no fixture to reach. SetUp clears and
// refills it for each test.
std::map<u32, ItemInfo>& Items() {
    static std::map<u32, ItemInfo> items;
    return items;
}

// Returns null for an id outside the map, as for kMissing. The pointer leads into a map node, so
// it holds until SetUp clears the map again.
const ItemInfo* Source(u32 item) {
    auto it = Items().find(item);
    return it == Items().end() ? nullptr : &it->second;
}

// Items in hand: a two-handed sword (type 1), a one-handed axe (type 2), a
// shield (type 24) and a bow (type 5).
enum : u32 { kTwoHanded = 501, kAxe, kShield, kBow, kMissing = 999 };

// Sequences of one second each, in the order of their ids as model files keep
// them.
MwModel SequenceModel(std::vector<u32> ids) {
    // The ids come by value, so the caller's list keeps its order. Sorting puts repeated ids side
    // by side, and a sequence's index is its rank by id, not its place in the list the test wrote.
    std::sort(ids.begin(), ids.end());
    MwModel m = mdltest::InstModel();
    m.sequences.clear();
    u32 start = 0;
    for (u32 id : ids) {
        // The ranges follow each other without a gap, 100000 units to the second: the third
        // sequence runs from 200000 to 300000.
        m.sequences.push_back({id, start, start + 100000, 0, 0, 0, 0});
        start += 100000;
    }
    return m;
}

// Sets up what a character needs before the first model is made: a random source, the skeleton's
// model file, the composite data and the item source. Models come from Make, and TearDown releases
// them before it takes the data and the item source away.
class UiCharModelTest : public mdltest::ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        // A random source that is already installed is left alone. Otherwise the member is used
        // with a fixed seed, and m_ownRandom tells TearDown to clear the slot, which would else
        // point into a destroyed fixture.
        if (!PropGet(kPropSlotRandom)) {
            RandomMwcInit(&m_random, 1, 2);
            PropSet(kPropSlotRandom, &m_random);
            m_ownRandom = true;
        }
        // The idle row's id three times (so a random choice among them), the
        // rows' other ids and two stance letters.
        Store(kSkeleton, SequenceModel({0x8985FC38, 0x8985FC38, 0x8985FC38, Seq('b'), Seq('s'), 0x7F6FAA22}));
        const std::vector<u8> bytes = kvcontent::CompositeWrite(Data());
        // A fatal failure here ends SetUp, and gtest then skips the test body but still runs
        // TearDown.
        ASSERT_EQ(CpsDataLoadBytes(bytes.data(), u32(bytes.size())), 1u);
        Items().clear();
        // The second value is the item type. This is the one entry with a nonzero sixth value, and
        // the one the hands test expects to empty hand 1.
        Items()[kTwoHanded] = {7001, 1, 0, 0, 0, 0x200000, 0};
        Items()[kAxe] = {7002, 2, 0, 0, 0, 0, 0};
        Items()[kShield] = {7003, 24, 0, 0, 0, 0, 0};
        Items()[kBow] = {7004, 5, 0, 0, 0, 0, 0};
        CpsBaseSetItemSourceForTest(Source);
    }
    void TearDown() override {
        // Gives back the reference Make took. This comes first, while the composite data and the
        // item source are still in place.
        for (UiChModel* m : models) m->Release();
        models.clear();
        CpsSetDefault(nullptr);
        CpsBaseSetItemSourceForTest(nullptr);
        CpsDataClear();
        if (m_ownRandom) PropSet(kPropSlotRandom, nullptr);
        ModelFixture::TearDown();
    }
    // Takes a reference for the fixture and lists the model for TearDown, so a test neither
    // releases nor deletes it. The appearance is set last, on an object that already has an owner.
    UiChModel* Make(u32 word = Word(1, 8)) {
        auto* m = new UiChModel;
        m->AddRef();
        models.push_back(m);
        m->SetAppearance(word);
        return m;
    }
    // Reads the id from the model's own playback state, not from the scene model's bookkeeping; 0
    // means no sequence is playing.
    static u32 PlayingId(HModel model) {
        const ModelSequence* s = ModelFromHandle(model)->primary.sequence;
        return s ? s->id : 0;
    }
    // The info starts zeroed, so the id reads 0 when the query fills nothing in.
    static u32 IdAt(HModel model, u32 index) {
        ModelSequenceInfo info{};
        ModelQuerySequence(model, index, &info);
        return info.id;
    }
    std::vector<UiChModel*> models;
    RandomMwc m_random{};
    bool m_ownRandom = false;
};

TEST_F(UiCharModelTest, SequenceIdsOfStanceLetters) {
    // 23 * 65302307 is 1501953061, and with 0x30000000 that makes 0x8985FC25, still within 32
    // bits. Letter u adds 19 and gives 0x8985FC38. The offsets do not simply follow the alphabet:
    // j and k share 9, and y lies above z. The character 0 and a capital use the factor 1 instead
    // of 23.
    const u32 base = 0x30000000u + 23u * 65302307u;
    struct Case {
        char c;
        u32 id;
    } cases[] = {
        {'a', base}, {'j', base + 9}, {'k', base + 9}, {'u', base + 19}, {'v', base + 15},
        {'y', base + 22}, {'z', base + 21}, {0, 0x30000000u + 65302307u}, {'A', 0x30000000u + 65302307u},
    };
    // Printed as a number, because one of the characters is 0.
    for (const Case& c : cases) EXPECT_EQ(UiCharModelSequenceId(c.c), c.id) << int(c.c);
    EXPECT_EQ(Seq('u'), 0x8985FC38u) << "the idle row's id is the stance letter u";
}

TEST_F(UiCharModelTest, StanceIsTheFirstLetterOfTheWeaponsCodeThatTheModelHas) {
    // The strings beside the rows are the letters in the order they are tried. In the first row u,
    // s and t are missing from the model, so h is taken although b and c are there too.
    struct Case {
        std::vector<u32> sequences;
        u32 item;
        u32 id;  // the sequence started; 0: the first of the model
    } cases[] = {
        {{Seq('c'), Seq('h'), Seq('b')}, 0, Seq('h')},  // "usthbcr": h before b and c
        {{Seq('s'), Seq('w')}, kTwoHanded, Seq('w')},    // "wstuhcr"
        {{Seq('u'), Seq('s')}, kShield, Seq('s')},       // "stuhbcr"
        {{Seq('a'), Seq('z')}, kMissing, 0},             // an unknown item is no item; none matches
        {{Seq('a'), Seq(0)}, kBow, Seq(0)},              // the zeros of the field have an id too
    };
    // Each model gets a file id of its own: 0x900 to 0x904 for the rows and 0x905 for the last
    // one.
    u32 file = 0x900;
    for (const Case& c : cases) {
        HModel model = ModelCreateSimple(Store(file++, SequenceModel(c.sequences)).c_str(), nullptr);
        const u32 index = UiCharModelPlayStance(model, c.item, 0);
        // In a row with id 0 the returned index itself is compared with 0, so the first sequence
        // is expected whatever its id is.
        EXPECT_EQ(c.id ? IdAt(model, index) : index, c.id) << c.item;
        EXPECT_EQ(PlayingId(model), IdAt(model, index)) << c.item;
        EXPECT_EQ(ModelFromHandle(model)->primary.flags, 16u);
        UiCharModelPlayStance(model, c.item, UI_CHAR_STANCE_NO_FADE);
        // The no-fade option adds bit 2 to the 16 that both calls give.
        EXPECT_EQ(ModelFromHandle(model)->primary.flags, 18u);
        HandleClose(model);
    }
    // The first sequence of a letter the model has more than once.
    HModel model = ModelCreateSimple(Store(file, SequenceModel({Seq('r'), Seq('t'), Seq('t')})).c_str(), nullptr);
    // With no item the letters are "usthbcr": u and s are missing, t is found at indexes 1 and 2,
    // and the lower one is expected. The r at index 0 comes last in the order.
    EXPECT_EQ(UiCharModelPlayStance(model, 0, 0), 1u);
    HandleClose(model);
}

TEST_F(UiCharModelTest, HandsAreDressedTogether) {
    HModel model = nullptr;
    // Hands out two handles, the composite and its model, and the test closes both.
    HCompositePlayer c = CpsCreatePlayer(3, 0, Word(1, 8), nullptr, &model, nullptr);
    ASSERT_NE(c, nullptr);
    // The hands are what the caller asks for, slot is the one reported as changed, and the wants
    // are what the composite holds afterwards. The skeleton has only the letters b, s and u, so
    // the two-handed sword's "wstuhcr" skips w and ends at s.
    struct Case {
        u32 hand0, hand1, slot, flags;
        u32 want0, want1;
        u32 stance;  // the sequence id started
    } cases[] = {
        {kTwoHanded, kShield, 1, 0, kTwoHanded, 0, Seq('s')},  // two-handed empties hand 1
        {kAxe, kShield, 1, 0, kAxe, kShield, Seq('s')},        // hand 1 set: the stance follows hand 0
        {kMissing, kShield, 0, 0, 0, kShield, Seq('u')},       // a missing item: as for no item ("usthbcr")
        {0, kBow, 1, 0, 0, kBow, Seq('b')},                    // "bswuhcr"
    };
    // The rows run on one composite, so each starts from the hands the row before left. The second
    // row must bring back the shield that the first one emptied.
    for (const Case& k : cases) {
        // The remaining slots are zero, which stands for no item.
        u32 items[kUiCharModelSlots] = {k.hand0, k.hand1};
        UiCharModelSetSlot(c, model, items, nullptr, k.slot, k.flags);
        EXPECT_EQ(CpsGetSlotItem(c, 0), k.want0) << k.hand0 << " " << k.hand1;
        EXPECT_EQ(CpsGetSlotItem(c, 1), k.want1) << k.hand0 << " " << k.hand1;
        EXPECT_EQ(PlayingId(model), k.stance) << k.hand0 << " " << k.hand1;
    }
    HandleClose(model);
    HandleClose(c);
}

TEST_F(UiCharModelTest, HiddenAndOtherSlots) {
    HModel model = nullptr;
    HCompositePlayer c = CpsCreatePlayer(3, 0, Word(1, 8), nullptr, &model, nullptr);
    ASSERT_NE(c, nullptr);
    // By index: the axe in slot 4, the unknown item in slot 7 and the shield in slot 8.
    u32 items[kUiCharModelSlots] = {0, 0, 0, 0, kAxe, 0, 0, kMissing, kShield};
    UiCharModelSetSlot(c, model, items, nullptr, 4, 0);
    UiCharModelSetSlot(c, model, items, nullptr, 7, 0);
    UiCharModelSetSlot(c, model, items, nullptr, 8, 0);
    EXPECT_EQ(CpsGetSlotItem(c, 4), u32(kAxe));
    EXPECT_EQ(CpsGetSlotItem(c, 7), 0u) << "an item the item client lacks";
    EXPECT_EQ(CpsGetSlotItem(c, 8), u32(kShield));
    // The item array still names the axe and the shield; the hide flag alone empties the slot in
    // the composite.
    UiCharModelSetSlot(c, model, items, nullptr, 4, UI_CHAR_HIDE_SLOT4);
    UiCharModelSetSlot(c, model, items, nullptr, 8, UI_CHAR_HIDE_SLOT8);
    EXPECT_EQ(CpsGetSlotItem(c, 4), 0u);
    EXPECT_EQ(CpsGetSlotItem(c, 8), 0u);
    HandleClose(model);
    HandleClose(c);
}

TEST_F(UiCharModelTest, LightsAreSharedAndHalvedInMaterialMode) {
    // Looks the light up through its handle at each call, so it may be used only between an
    // acquire and the last release.
    const auto light = [](u32 i) {
        return static_cast<CIGrLight*>(HandleGetObject(UiCharModelGetLight(i), FourCC("grlt")));
    };
    // Each round ends with the lights gone, so the first acquire of the next round builds them
    // under the new mode.
    for (u32 mode : {0u, 1u}) {
        ModelSetMaterialMode(mode);
        UiCharModelAcquire();
        HGrLight first = UiCharModelGetLight(0);
        ASSERT_NE(first, nullptr);
        UiCharModelAcquire();
        EXPECT_EQ(UiCharModelGetLight(0), first) << "a second acquire makes no lights";
        const float factor = mode ? 0.5f : 1.0f;
        // Light 0: (134, 164, 209) at 0.347, second colour (112, 98, 98);
        // light 1: (255, 205, 125) at 0.323232.
        EXPECT_NEAR(light(0)->colourA[0], 134.0f / 255 * 0.347f * factor, 1e-5f) << mode;
        // The second colour is not scaled by the 0.347: 112 / 255 is about 0.439, or 0.220 in
        // material mode.
        EXPECT_NEAR(light(0)->colourB[0], 112.0f / 255 * factor, 1e-5f) << mode;
        EXPECT_NEAR(light(1)->colourA[0], 0.323232f * factor, 1e-5f) << mode;
        EXPECT_NEAR(light(1)->vector[1], -1.0f, 0.01f);
        UiCharModelRelease();
        EXPECT_EQ(UiCharModelGetLight(0), first) << "the second-to-last release keeps them";
        UiCharModelRelease();
        EXPECT_EQ(UiCharModelGetLight(0), nullptr);
        EXPECT_EQ(UiCharModelGetLightZone(), nullptr);
    }
    // The mode is global and outlives the test, so it is put back to 0.
    ModelSetMaterialMode(0);
}

TEST_F(UiCharModelTest, SceneModelPlaysRowOnesIdleAtOnceAndAnEmptyRowFallsBackToIt) {
    UiChModel* m = Make();
    ASSERT_NE(m->GetModel(), nullptr);
    EXPECT_EQ(PlayingId(m->GetModel()), 0x8985FC38u);
    // Sorted by id the skeleton's sequences are 0x7F6FAA22 at 0, b at 1, s at 2 and the idle id at
    // 3, 4 and 5.
    EXPECT_GE(m->GetSequenceIndex(), 3u) << "one of the row's three";
    EXPECT_FLOAT_EQ(m->GetSequenceLength(), 1.0f);
    m->PlayRow(3, 0);
    EXPECT_EQ(m->GetSequenceIndex(), 0u);
    EXPECT_EQ(PlayingId(m->GetModel()), 0x7F6FAA22u);
    // The precondition of the fallback: the next call finds nothing in row 0 and must play row 1's
    // idle.
    ASSERT_TRUE(m->GetRow(0).empty());
    m->PlayRow(0, 0);
    EXPECT_EQ(PlayingId(m->GetModel()), 0x8985FC38u);
    const u32 unknown = 0x12345678;
    m->SetRow(2, 1, &unknown);
    m->PlayRow(2, 0);
    EXPECT_EQ(m->GetSequenceIndex(), 0u) << "an id the model lacks plays the first sequence";
    std::set<u32> seen;
    // With an even choice among three, 32 draws miss one of them about 7 times in a million.
    for (int k = 0; k < 32; ++k) {
        m->PlayRow(1, 0);
        seen.insert(m->GetSequenceIndex());
    }
    EXPECT_EQ(seen, (std::set<u32>{3, 4, 5})) << "any of the id's sequences";

    const HModel before = m->GetModel();
    const u32 playing = m->GetSequenceIndex();
    // Profession 1 stays and only the height changes, which the existing composite can take over
    // in place.
    m->SetAppearance(Word(1, 3));
    EXPECT_EQ(m->GetModel(), before) << "an accepted word keeps the model";
    EXPECT_EQ(m->GetSequenceIndex(), playing) << "and its sequence";
    // Profession 2 has no lists in Data(), yet a model is still expected, and it starts with the
    // idle.
    m->SetAppearance(Word(2, 3));
    EXPECT_NE(m->GetModel(), nullptr);
    EXPECT_EQ(PlayingId(m->GetModel()), 0x8985FC38u) << "a new model starts row 1";
}

TEST_F(UiCharModelTest, SceneModelDressesByItsCompositeAndKeepsOnlyAReadyAttachment) {
    UiChModel* m = Make();
    m->SetEquipmentSlot(kShield, 8);
    m->SetEquipmentSlot(kMissing, 4);
    EXPECT_EQ(CpsGetSlotItem(m->GetComposite(), 8), u32(kShield));
    EXPECT_EQ(CpsGetSlotItem(m->GetComposite(), 4), 0u);
    // The scene model remembers the id it was asked for, while its composite holds 0 for the
    // unknown item.
    EXPECT_EQ(m->GetEquipmentSlot(4), u32(kMissing));

    for (u32 file : {0x7777u, 0u}) {  // no such file: never ready; no file at all
        m->AttachModel(file);
        EXPECT_EQ(m->GetAttachment(), nullptr) << file;
    }
    // The file is stored before the attach, so the model can be ready at once and the attachment
    // is kept.
    Store(0x7778, mdltest::InstModel());
    m->AttachModel(0x7778);
    EXPECT_NE(m->GetAttachment(), nullptr);
}

TEST_F(UiCharModelTest, SceneModelFadesOutInAQuarterSecondAndThenDrawsNothing) {
    UiChModel* m = Make();
    ModelRenderList list;
    m->Update(0, &list);
    ASSERT_FALSE(list.empty()) << "shown at once";
    // The fade is compared against this count: while any opacity is left, the model must put the
    // same number of entries on the list.
    const size_t drawn = list.size();
    m->SetTargetOpacity(0);
    // Two steps of 0.1 s and the 0.05 s below make up the quarter second. A linear fade would
    // stand at 0.6 and 0.2 after these two.
    for (int k = 0; k < 2; ++k) {
        list.clear();
        m->Update(0.1f, &list);
        EXPECT_EQ(list.size(), drawn) << k;
    }
    list.clear();
    m->Update(0.05f, &list);
    EXPECT_FLOAT_EQ(m->GetOpacity(), 0.0f);
    EXPECT_TRUE(list.empty());
    m->SetTargetOpacity(1);
    // One second is four times the length of the fade, so an opacity that was not clamped would
    // end far above 1.
    m->Update(1.0f, &list);
    EXPECT_FLOAT_EQ(m->GetOpacity(), 1.0f) << "never past the target";
    EXPECT_FALSE(list.empty());
}

TEST_F(UiCharModelTest, RandomPhasesFallInTheFirstHalfOfTheSequence) {
    std::vector<float> phases;
    for (int k = 0; k < 8; ++k) {
        UiChModel* m = Make();
        m->RequestRandomPhase();
        // The 0.5 s of this step must not be added to the phase, or the time would be at least 0.5
        // and fail the bound of 0.49 below.
        m->Update(0.5f, nullptr);
        phases.push_back(m->GetSequenceTime());
    }
    bool differ = false;
    for (float p : phases) {
        EXPECT_GE(p, 0.0f);
        EXPECT_LE(p, 0.49f + 1e-6f);
        differ |= p != phases[0];
    }
    EXPECT_TRUE(differ) << "models made in one frame start at different points";
    // At most 0.49 + 0.25 = 0.74, still short of the one-second end, so the comparison meets no
    // wrap.
    models.back()->Update(0.25f, nullptr);
    EXPECT_FLOAT_EQ(models.back()->GetSequenceTime(), phases.back() + 0.25f) << "the phase is asked for once";
}

TEST_F(UiCharModelTest, HeightIsZeroUntilAReadyModelHasBeenDrawn) {
    // Player composites stay unready placeholders until their geometry is
    // combined: the measure waits for a ready model.
    UiChModel* m = Make(Word(1, 8));
    // Started at -1 so that a zero written by the measure differs from a value left untouched.
    float range[2] = {-1, -1}, height = -1;
    m->MeasureHeight(range, &height);
    EXPECT_EQ(range[0], 0.0f);
    EXPECT_EQ(range[1], 0.0f);
    EXPECT_EQ(height, 0.0f) << "nothing drawn yet";
    m->Update(0, nullptr);
    // The height pointer may be null; the range is still written.
    m->MeasureHeight(range, nullptr);
    EXPECT_EQ(range[1], 0.0f) << "not ready";
    EXPECT_EQ(m->GetAppearance(), Word(1, 8));
}

TEST_F(UiCharModelTest, ALookTheCompositesCannotBuildLeavesNoModel) {
    // Without composite data no look can be built. The log capture starts before Make, so a
    // message logged while the appearance is set counts too.
    CpsDataClear();
    kvtest::LogCapture log;
    UiChModel* m = Make(0xFFFFFFFF);
    EXPECT_EQ(m->GetComposite(), nullptr);
    EXPECT_EQ(m->GetModel(), nullptr);
    ModelRenderList list;
    m->Update(0.1f, &list);
    EXPECT_TRUE(list.empty());
    float range[2] = {-1, -1}, height = -1;
    m->MeasureHeight(range, &height);
    EXPECT_EQ(height, 0.0f);
    EXPECT_EQ(range[1], 0.0f);
    // These calls have no model to work on and must return without one. Between them they may add
    // just one line to the log, not one each.
    m->MakeCurrent();
    m->PlayRow(1, 0);
    m->SetItem(kAxe, 0, 0);
    m->SetOutfit(1, 14);
    m->SetEquipmentSlot(kAxe, 0);
    m->ClearItems();
    size_t complaints = 0;
    for (const std::string& line : log.Lines()) complaints += line.find("without a character model") != std::string::npos;
    EXPECT_EQ(complaints, 1u) << "logged once";
    // ClearItems ran after the slot was set, and the slot still reads back the axe.
    EXPECT_EQ(m->GetEquipmentSlot(0), u32(kAxe)) << "the choice is kept";
}

}  // namespace
