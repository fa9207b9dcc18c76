// The player composite built on a model: which body parts and items reach the
// model's geometry list (seen through the items' places in it), appearance
// changes, refused items, head slots that exclude each other and the list of
// worn composite items. Items come through the composites' seam.

#include "avatars/CpsApi.h"
#include "avatars/CpsData.h"
#include "avatars/CpsPlayer.h"
#include "client/CharData.h"
#include "client/ItCliApi.h"
#include "kvcontent/KcWriters.h"
#include "models/MdlApi.h"
#include "models/ModelApi.h"
#include "platform/storage/ArchiveTestUtil.h"

#include "models/MdlInstKit.h"

#include <map>

namespace {

using kvcontent::CompositeData;
using kvcontent::CompositeRecord;

constexpr u32 kSkeleton = 14500;
constexpr u32 kBodyCostume = 2801;

// Composites 1..9: the body of race 0, profession 1, both sexes. From 10 on
// items: a normal and an overlay body item (component 3), a helmet
// (component 2), a second head item (component 1), one of profession 2 and
// one marked for development; then the emblem and an item without geometry.
enum : u32 { kPlain = 10, kOverlay, kHelmet, kHeadItem, kOtherProfession, kDev, kEmblem, kNoGeometry };

CompositeRecord Record(u32 type, u32 profession, u32 extra, u32 geometry) {
    CompositeRecord r;
    r.words[0] = type << 22 | profession << 18 | extra | 0x21;
    r.words[1] = r.words[6] = geometry;
    return r;
}

CompositeData Data(bool emblems = true) {
    CompositeData d;
    d.races = 1;
    d.records.push_back(CompositeRecord{});
    const u32 types[] = {1, 3, 4, 5, 6, 10, 11, 12, 13};
    for (u32 i = 0; i < 9; ++i) {
        d.lists[{0, 1, types[i]}] = {u16(i + 1)};
        d.records.push_back(Record(types[i], 0, 0, kSkeleton + i));
    }
    d.records.push_back(Record(15, 1, 0, 14520));
    d.records.push_back(Record(15, 1, kCpsHeaderOverlay, 14521));
    d.records.push_back(Record(17, 1, 0, 14522));
    d.records.push_back(Record(19, 1, 0, 14523));
    d.records.push_back(Record(15, 2, 0, 14524));
    d.records.push_back(Record(15, 1, kCpsHeaderDev, 14525));
    d.records.push_back(Record(9, 0, 0, 14526));
    if (emblems) d.lists[{0, 1, 9}] = {u16(kEmblem)};
    d.records.push_back(Record(15, 1, 0, 0));
    d.records.resize(kBodyCostume + 1);
    d.records[kBodyCostume] = Record(18, 1, 0, 0);
    return d;
}

u32 Word(u32 profession, u32 height, u32 skin = 0) {
    return CharDataPackField(kCharFieldProfession, profession) | CharDataPackBodyScale(height) |
           CharDataPackField(kCharFieldSkin, skin);
}

// Item ids equal their composite ids; item 100 + n carries composite n dyed.
std::map<u32, ItemInfo>& Items() {
    static std::map<u32, ItemInfo> items;
    return items;
}

const ItemInfo* Source(u32 item) {
    auto it = Items().find(item);
    return it == Items().end() ? nullptr : &it->second;
}

class CpsPlayerModelTest : public mdltest::ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        Store(kSkeleton, mdltest::InstModel());
        const std::vector<u8> bytes = kvcontent::CompositeWrite(Data());
        ASSERT_EQ(CpsDataLoadBytes(bytes.data(), u32(bytes.size())), 1u);
        Items().clear();
        for (u32 id : {u32(kPlain), u32(kOverlay), u32(kHelmet), u32(kHeadItem), u32(kOtherProfession), u32(kDev),
                       u32(kNoGeometry), kBodyCostume})
            Items()[id] = {id, 0, 0, 0, 0, kCpsItemComposite, 0};
        CpsBaseSetItemSourceForTest(Source);
        player = CpsCreatePlayer(0, 0, Word(1, 8), nullptr, nullptr, &scale);
        ASSERT_NE(player, nullptr);
        p = dynamic_cast<CICompositePlayer*>(static_cast<CRefObject*>(HandleGetObject(player, kCpsHandleKey)));
        ASSERT_NE(p, nullptr);
        CpsUpdate(0);
    }
    void TearDown() override {
        HandleClose(player);
        CpsBaseSetItemSourceForTest(nullptr);
        CpsDataClear();
        ModelFixture::TearDown();
    }
    // The item's place in the geometry list after the next update.
    u32 PlaceOf(u32 component) {
        CpsUpdate(0);
        return p->itemGeometry[component];
    }
    HCompositePlayer player = nullptr;
    CICompositePlayer* p = nullptr;
    float scale = 0;
};

TEST_F(CpsPlayerModelTest, ItemsReplaceOrOverlayBodyPartsAndTheBodyCostumeHidesTheHead) {
    // The list holds face and hair first: a normal item stands in place of the
    // body part, an overlay comes after it.
    struct Case {
        u32 item, place;
    } cases[] = {{kPlain, 2}, {kOverlay, 3}};
    for (const Case& c : cases) {
        p->SetSlotItem(3, c.item, 0);
        EXPECT_EQ(PlaceOf(3), c.place) << c.item;
        p->SetSlotItem(3, 0, 0);
        EXPECT_EQ(PlaceOf(3), kCpsNoGeometry) << c.item;
    }
    p->SetSlotItem(3, kPlain, 0);
    p->SetSlotItem(7, kBodyCostume, 0);
    EXPECT_EQ(PlaceOf(3), 0u) << "face and hair are hidden";
    EXPECT_EQ(p->baseVisible & 7, 0);
    EXPECT_EQ(p->itemVisible & 7, 0);
    p->SetSlotItem(7, 0, 0);
    EXPECT_EQ(PlaceOf(3), 2u);
    EXPECT_EQ(p->baseVisible & 7, 7);
    EXPECT_EQ(p->itemVisible & 7, 7);
}

TEST_F(CpsPlayerModelTest, RefusedItemsChangeNothing) {
    struct Case {
        u32 item;
        const char* line;
    } cases[] = {
        {kOtherProfession, "Composite item 14 is not compatible with character profession 1"},
        {kDev, "Composite::ValidateComposite(): Composite item 15 marked with DEV flag used in LIVE build"},
    };
    for (const Case& c : cases) {
        archive_test::LogCapture log;
        p->SetSlotItem(3, c.item, 0);
        EXPECT_EQ(p->item[3].id, 0u);
        EXPECT_EQ(PlaceOf(3), kCpsNoGeometry);
        const std::vector<std::string> lines = log.Lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << c.item;
        p->SetSlotItem(3, 0, 0);
    }
}

TEST_F(CpsPlayerModelTest, TakingOffAHelmetAlsoTakesTheSecondHeadItem) {
    p->SetSlotItem(1, kHeadItem, 0);
    p->SetSlotItem(2, kHelmet, 0);
    CpsUpdate(0);
    EXPECT_EQ(p->item[1].id, u32(kHeadItem));
    EXPECT_EQ(p->item[2].id, u32(kHelmet));
    p->SetSlotItem(2, 0, 0);
    CpsUpdate(0);
    EXPECT_EQ(p->item[1].id, 0u);
    EXPECT_EQ(p->item[2].id, 0u);
}

TEST_F(CpsPlayerModelTest, AppearanceChangesOfRaceSexOrProfessionNeedANewModel) {
    const float low = CpsProfessionScale(Word(1, 0), 0, 1);
    EXPECT_FLOAT_EQ(scale, CpsProfessionScale(Word(1, 8), 0, 1));
    struct Case {
        u32 word, result;
        float scale;
        bool allTextures;
    } cases[] = {
        {Word(1, 8), 1, scale, false},
        {Word(2, 8), 0, scale, false},
        {Word(1, 8) | CharDataPackField(kCharFieldChapter, 1), 0, scale, false},
        {Word(1, 8) | CharDataPackField(kCharFieldForm, 1), 0, scale, false},
        {Word(1, 0), 1, low, false},
        {Word(1, 0, 1), 1, low, true},
    };
    for (const Case& c : cases) {
        const u32 before = p->appearance;
        float out = -1;
        EXPECT_EQ(CpsSetAppearance(player, c.word, &out), c.result) << std::hex << c.word;
        EXPECT_FLOAT_EQ(out, c.scale) << std::hex << c.word;
        EXPECT_FLOAT_EQ(ModelGetScale(p->model), c.scale) << std::hex << c.word;
        EXPECT_EQ(p->appearance, c.result ? c.word : before);
        EXPECT_EQ(p->textureDirty == 0xFFFF, c.allTextures) << std::hex << c.word;
        CpsUpdate(0);
    }
}

TEST_F(CpsPlayerModelTest, TheItemListTakesFiveSlotsInItsOrderAndReportsCustomDyes) {
    Items()[100 + kPlain] = {kPlain, 0, 0, 0, 0, kCpsItemComposite, 0};
    p->SetSlotItem(3, 100 + kPlain, 5);  // custom dye without a variant
    p->SetSlotItem(2, kHelmet, 0);
    p->SetSlotItem(0, kHeadItem, 0);      // slot 0 is not listed
    CpsItemList list;
    list.ids[4] = 77;
    ASSERT_EQ(CpsGetItemList(player, &list), 1u);
    EXPECT_EQ(list.appearance, Word(1, 8));
    ASSERT_EQ(list.count, 2u);
    EXPECT_EQ(list.ids[0], u32(kHelmet));
    EXPECT_EQ(list.variants[0], 0u);
    EXPECT_EQ(list.ids[1], u32(kPlain));
    EXPECT_EQ(list.dyes[1], 5u);
    EXPECT_EQ(list.variants[1], 43u);
    EXPECT_EQ(list.ids[4], 77u) << "entries past the count are left alone";
    // Without a handle and without a default composite the record is zeroed.
    EXPECT_EQ(CpsGetItemList(nullptr, &list), 0u);
    EXPECT_EQ(list.ids[0], 0u);
    CpsSetDefault(player);
    EXPECT_EQ(CpsGetItemList(nullptr, &list), 1u);
    CpsSetDefault(nullptr);
}

TEST_F(CpsPlayerModelTest, AnEmblemJoinsTheBodyUntilClearedAndNeedsAnEmblemList) {
    CpsSetEmblemTeam(player, 1);
    EXPECT_EQ(p->base[7].id, u32(kEmblem));
    EXPECT_EQ(p->geometryDirty & 0x80, 0x80);
    EXPECT_EQ(p->textureDirty & 0x80, 0x80);
    CpsUpdate(0);
    // The same emblem again only repaints it.
    CpsSetEmblemTeam(player, 2);
    EXPECT_EQ(p->geometryDirty & 0x80, 0);
    EXPECT_EQ(p->textureDirty & 0x80, 0x80);
    CpsUpdate(0);
    CpsClearEmblem(player);
    EXPECT_EQ(p->base[7].id, 0u);
    EXPECT_EQ(p->geometryDirty & 0x80, 0x80);
    CpsUpdate(0);

    // Without emblems for the profession nothing changes.
    const std::vector<u8> bytes = kvcontent::CompositeWrite(Data(false));
    ASSERT_EQ(CpsDataLoadBytes(bytes.data(), u32(bytes.size())), 1u);
    archive_test::LogCapture log;
    CpsSetEmblemTeam(player, 1);
    EXPECT_EQ(p->base[7].id, 0u);
    EXPECT_EQ(p->geometryDirty & 0x80, 0);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"Composite: no emblems found for profession 1"});
}

TEST_F(CpsPlayerModelTest, AnItemModelIsBuiltOnlyForAKnownCompositeItemWithGeometry) {
    Items()[90] = {kPlain, 0, 0, 0, 0, 0, 0};                  // not marked composite
    Items()[91] = {1, 0, 0, 0, 0, kCpsItemComposite, 0};       // the skeleton, not an item
    Items()[92] = {999999, 0, 0, 0, 0, kCpsItemComposite, 0};  // past the records
    struct Case {
        u32 item;
        const char* line;  // the placeholder's reason; none for a built model
    } cases[] = {
        {0, "CICompositePlayer::CreateItemModel(): item 0 is not a known composite item."},
        {77, "CICompositePlayer::CreateItemModel(): item 77 is not a known composite item."},
        {90, "CICompositePlayer::CreateItemModel(): item 90 is not a known composite item."},
        {91, "CICompositePlayer::CreateItemModel(): Composite id 1 is not an item."},
        {92, "CICompositePlayer::CreateItemModel(): Composite id 999999 is not an item."},
        {kNoGeometry, "CICompositePlayer::CreateItemModel(): No geometry defined for composite id 17."},
        {kPlain, nullptr},
    };
    for (const Case& c : cases) {
        archive_test::LogCapture log;
        HModel m = CpsCreateItemModel(c.item, nullptr);
        ASSERT_NE(m, nullptr) << c.item;
        const std::vector<std::string> lines = log.Lines();
        if (c.line) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << c.item;
        } else {
            // The model layer may still refuse to combine the test skeleton.
            for (const std::string& line : lines) EXPECT_EQ(line.find("Composite"), std::string::npos) << line;
            HGrTexture t = nullptr;
            ModelGetTexture(m, 1, &t, nullptr);
            EXPECT_NE(t, nullptr) << "the item is painted into its own texture";
            HandleFree(t);
        }
        HandleClose(m);
    }
}

}  // namespace
