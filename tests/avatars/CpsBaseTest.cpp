// Composite models of model files: items in slots become linked models at
// their kind's link points in the next update, dyes refresh a slot, and the
// last composite empties the texture caches. Item information comes through
// the composites' seam.

#include "avatars/CpsApi.h"
#include "avatars/CpsBase.h"
#include "avatars/CpsCache.h"
#include "client/ItCliApi.h"
#include "platform/storage/ArchiveTestUtil.h"

#include "models/MdlInstKit.h"

#include <map>

namespace {

constexpr u32 kCarrier = 14500, kSword = 14510, kBowModel = 14511;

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

}  // namespace
