// Composite models of model files: items in slots become linked models at
// their kind's link points in the next update, dyes refresh a slot, and the
// last composite empties the texture caches. Item information comes through
// the composites' seam.

#include "avatars/CpsApi.h"
#include "avatars/CpsBase.h"
#include "avatars/CpsCache.h"
#include "client/ItCliApi.h"
#include "const/ConstCostume.h"
#include "base/rtl/Heap.h"
#include "graphics/texture/GrImage.h"
#include "models/MdlApi.h"
#include "models/ModelApi.h"
#include "platform/storage/ArchiveTestUtil.h"

#include "models/MdlInstKit.h"

#include <map>
#include <string>
#include <vector>

namespace {

constexpr u32 kCarrier = 14500, kSword = 14510, kBowModel = 14511, kSkin = 14520, kClass = 7;

std::map<u32, ItemInfo>& Items() {
    static std::map<u32, ItemInfo> items;
    return items;
}

const ItemInfo* Source(u32 item) {
    auto it = Items().find(item);
    return it == Items().end() ? nullptr : &it->second;
}

class CpsBaseTest : public mdltest::ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        Store(kCarrier, mdltest::InstModel());
        Store(kSword, mdltest::InstModel());
        Store(kBowModel, mdltest::InstModel());
        Items() = {{1, {kSword, 32, 0, 0, 0, 0, 0}},     // both hands: points 0 and 1
                   {2, {kBowModel, 24, 0, 0, 0, 0, 0}},  // point 3
                   {3, {0, 24, 0, 0, 0, 0, 0}}};         // no file: an empty slot
        CpsBaseSetItemSourceForTest(Source);
        composite = CpsCreate(kCarrier, 0, nullptr, nullptr, nullptr);
        c = static_cast<CIComposite*>(HandleGetObject(composite, kCpsHandleKey));
    }
    void TearDown() override {
        HandleClose(composite);
        CpsBaseSetItemSourceForTest(nullptr);
        ModelFixture::TearDown();
    }
    HComposite composite = nullptr;
    CIComposite* c = nullptr;
};

TEST_F(CpsBaseTest, AKind32ItemHoldsPointsZeroAndOneUntilRemoved) {
    CpsSetSlotItem(composite, 0, 1, 0);
    EXPECT_EQ(c->dirty, 0x3u);
    EXPECT_EQ(CpsBaseGetPendingCount(), 1u);
    CpsUpdate(0);
    EXPECT_EQ(CpsBaseGetPendingCount(), 0u);
    EXPECT_NE(c->linked[0], nullptr);
    EXPECT_NE(c->linked[1], nullptr);
    HModel linked = CpsGetLinkedModel(composite, 0);
    EXPECT_NE(linked, nullptr);
    HandleClose(linked);
    CpsSetSlotItem(composite, 0, 0, 0);
    CpsUpdate(0);
    EXPECT_EQ(c->linked[0], nullptr);
    EXPECT_EQ(c->linked[1], nullptr);
    EXPECT_EQ(CpsGetSlotItem(composite, 0), 0u);

    // A record without a file holds the slot but links nothing.
    CpsSetSlotItem(composite, 5, 3, 0);
    EXPECT_EQ(c->dirty, 0u);
    EXPECT_EQ(CpsGetSlotItem(composite, 5), 3u);
}

TEST_F(CpsBaseTest, TheSameItemAndDyeDoNothingAnotherDyeRefreshesTheSlot) {
    CpsSetSlotItem(composite, 1, 2, 0);
    CpsUpdate(0);
    ASSERT_NE(c->linked[3], nullptr);
    CpsSetSlotItem(composite, 1, 2, 0);
    EXPECT_EQ(CpsBaseGetPendingCount(), 0u);
    EXPECT_EQ(c->dirty, 0u);
    CpsSetSlotItem(composite, 1, 2, 0x34);
    EXPECT_EQ(c->dirty, 0x8u);
    EXPECT_EQ(c->sources[3], 1u) << "the slot is refreshed, not removed";
    EXPECT_EQ(c->records[1].dye, 0x34u);
    EXPECT_TRUE(c->records[1].flags & kCpsItemCustomDye);
    CpsUpdate(0);
    EXPECT_NE(c->linked[3], nullptr);
}

// A composite of profession 2 that writes down which slots it applies and
// removes, and with which file.
class RecordingComposite : public CIComposite {
public:
    u32 GetProfession() override { return 2; }
    void ApplySlot(u32 slot) override {
        calls.push_back("apply " + std::to_string(slot) + " " + std::to_string(records[slot].file));
        CIComposite::ApplySlot(slot);
    }
    void RemoveItem(u32 slot) override {
        calls.push_back("remove " + std::to_string(slot));
        CIComposite::RemoveItem(slot);
    }
    std::vector<std::string> calls;
};

TEST_F(CpsBaseTest, ABodyCostumeReappliesSlotsFiveThreeSixAndTwo) {
    // Costume 1 is found by its file and stands in, for the second profession,
    // for slot 5, 3, 6 and 2 in its four columns.
    constexpr u32 kCostumeFile = 14600;
    ConstCostumeSetPartForTest(1, 0, 0, 0, 0, kCostumeFile);
    ConstCostumeSetPartForTest(1, 1, 14605, 14603, 14606, 14602);
    Items()[20] = {kCostumeFile, 0, 0, 0, 0, 0, 0};
    for (u32 slot : {2u, 3u, 5u}) Items()[30 + slot] = {14700 + slot, 0, 0, 0, 0, 0, 0};
    auto* r = new RecordingComposite;
    r->AddRef();
    for (u32 slot : {2u, 3u, 5u}) r->SetSlotItem(slot, 30 + slot, 0);  // slot 6 stays empty

    struct Case {
        u32 costume;
        std::vector<std::string> calls;
    } cases[] = {
        {20, {"apply 7 14600", "remove 5", "apply 5 14605", "remove 3", "apply 3 14603", "apply 6 14606", "remove 2",
              "apply 2 14602"}},
        // Taking it off gives the slots their own items back, in the same order.
        {0, {"remove 7", "remove 5", "apply 5 14705", "remove 3", "apply 3 14703", "remove 6", "remove 2",
             "apply 2 14702"}},
    };
    for (const Case& c : cases) {
        r->calls.clear();
        r->SetSlotItem(7, c.costume, 0);
        EXPECT_EQ(r->calls, c.calls) << c.costume;
    }
    EXPECT_EQ(r->records[2].flags, 0u);
    EXPECT_EQ(r->substitutions[6], 0u);
    r->Release();
    ConstCostumeRestoreForTest();
}

TEST_F(CpsBaseTest, TheLastCompositeEmptiesTheTextureCaches) {
    HComposite second = CpsCreate(kCarrier, 0, nullptr, nullptr, nullptr);
    HGrTexture t = CpsCacheGetTexture(14700, 0, nullptr);
    HandleFree(t);
    HandleClose(second);
    EXPECT_EQ(CpsCacheGetCount(), 1u) << "one composite is left";
    HandleClose(composite);
    composite = nullptr;
    EXPECT_EQ(CpsCacheGetCount(), 0u);
}

TEST_F(CpsBaseTest, AFigureWithoutAModelFileIsRefused) {
    HModel model = nullptr;
    EXPECT_EQ(CpsCreate(0, 3, nullptr, &model, nullptr), nullptr);
    EXPECT_EQ(model, nullptr);
    // A file the archive lacks still builds an empty model, as every model does.
    HComposite missing = CpsCreate(14599, 3, nullptr, &model, nullptr);
    EXPECT_NE(missing, nullptr);
    HandleClose(missing);
    HandleClose(model);
}

// Creatures: the agents' look words and one class, as the character client
// would hand them over.
u32 g_looks[3] = {0, 100u << 24, 50u << 24 | 0x0A1405};
const CpsCharacterCalls kCharacters{
    [](u32 agent) { return g_looks[agent]; },
    [](u32 id, u32* model, u32* texture) {
        *model = kCarrier;
        *texture = kSkin;
        return u32(id == kClass);
    },
    [](u32) { return 0u; },
    [](u32, u32*, u32*) { return 0u; },
};

std::vector<u32> Texels(HModel m) {
    HGrTexture t = nullptr;
    ModelGetTexture(m, 0, &t, nullptr);
    EXPECT_NE(t, nullptr);
    if (!t) return {};
    for (u32 i = 0; i < 200 && !GrTextureGetData(t)->IsReady(); ++i) {
        GrTexturesResetWork();
        GrTexturesProcessFrame();
    }
    std::vector<u32> out(16);
    DdiTextureBlt(GrTextureGetData(t)->Id(), out.data(), A8R8G8B8, 16, 0);
    HandleFree(t);
    return out;
}

// A texture file's size once it has been read, so that a load completes in the
// frame that starts it (bounded for a loaded machine).
u32 ReadSize(HHandle file) {
    for (u32 i = 0; i < 30000 && !FileIsReady(file); ++i) ExeIoSleep(1);
    return FileGetSize(file);
}

TEST_F(CpsBaseTest, CreaturesScaleByTheirLookAndShareOneShiftedSkin) {
    GrTextureSetWorkBudget(0);
    GrTextureSetFileSizeProbe(ReadSize);
    EXPECT_EQ(CpsCreateMonster(1, kClass, nullptr, nullptr, nullptr), nullptr) << "not available without characters";
    CpsSetCharacterServices(&kCharacters);
    u8** image = ImgMemCreate(A8R8G8B8, {4, 4}, 1, nullptr);
    for (u32 i = 0; i < 16; ++i) reinterpret_cast<u32*>(image[0])[i] = 0xFF4080C0;
    TArray<u8> bytes;
    ASSERT_TRUE(GrImageSaveMemory(bytes, u"x.dds", image, nullptr, A8R8G8B8, {4, 4}, 1));
    MemFree(image);
    Put(kSkin, 0, std::vector<u8>(bytes.Ptr(), bytes.Ptr() + bytes.Count()));

    // The first shifted creature keeps its skin in the cache; the second takes it
    // as it is, not shifted again.
    HModel first = nullptr, second = nullptr;
    HComposite a = CpsCreateMonster(2, kClass, nullptr, &first, nullptr);
    const std::vector<u32> shifted = Texels(first);
    HComposite b = CpsCreateMonster(2, kClass, nullptr, &second, nullptr);
    EXPECT_EQ(Texels(second), shifted);
    EXPECT_NE(shifted, std::vector<u32>(16, 0xFF4080C0));
    for (HHandle x : {HHandle(first), HHandle(second), HHandle(a), HHandle(b)}) HandleClose(x);
    struct Case {
        u32 agent;
        float scale;
    } cases[] = {{1, 1.0f}, {2, 0.5f}};
    for (const Case& k : cases) {
        HModel m = nullptr;
        float scale = 0;
        HComposite h = CpsCreateMonster(k.agent, kClass, nullptr, &m, &scale);
        ASSERT_NE(h, nullptr);
        EXPECT_FLOAT_EQ(scale, k.scale);
        EXPECT_FLOAT_EQ(ModelGetScale(m), k.scale);
        HandleClose(m);
        HandleClose(h);
    }

    CpsSetCharacterServices(nullptr);
    GrTextureSetWorkBudget(1);
    GrTextureSetFileSizeProbe(nullptr);
}

}  // namespace
