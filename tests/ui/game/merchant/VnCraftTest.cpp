// The crafter's page: how many products the resources make, which stacks a
// craft hands over, the costs a row shows and what the page sends.

#include "VnFixture.h"

#include "const/ConstItem.h"
#include "engine/controls/CtlImageList.h"
#include "frames/FrMouse.h"
#include "net/LogCapture.h"
#include "ui/UiError.h"
#include "ui/game/merchant/VnCraft.h"
#include "ui/game/merchant/VnElementCache.h"

namespace kvtest {
namespace {

// Checks the crafter's arithmetic on plain tables and then the page built on it. The fixture
// installs its own crafting rows, holds 14 units of one material in stacks of 1, 3 and 10, and
// opens the page with a transaction record. From there a pressed row fills the detail, the held
// gold, points and materials decide whether the craft button is enabled, and a click gathers
// stacks and sends one request. Material counts come from a cache that lives as long as the page.
TEST(VnCraftCountTest, TheMaximumFollowsGoldPointsMaterialsAndKind) {
    const ConstItemMaterial ore[1] = {{5, 4, 0, 0}};
    const ConstItemMaterial huge[1] = {{5, 0x10000, 0, 0}};
    u32 plenty[kVnMaterialKinds] = {};
    plenty[5] = 100000;
    u32 few[kVnMaterialKinds] = {};
    few[5] = 9;
    // The smallest limit wins. 1000 gold at 300 makes 3, 5 points at 2 make 2, and 9 units at 4
    // make 2, or 1 when the multiplier doubles the need to 8. When the resources allow more, the
    // kind caps the count at 250, 10 or 1. A price of 0 sets no gold limit. In the last case
    // 0x10000 * 0x10000 is 2 to the power 32, which wraps to 0 in 32 bits and would look like no
    // need at all, so the expected count is 0.
    struct Case {
        const char* what;
        u32 gold, points;
        ConstItemModelRow row;
        u32 multiplier, flags;
        const u32* held;
        u32 maximum;
    } cases[] = {
        {"gold", 1000, 0, {0, 300, 0, 1, ore}, 1, 0, plenty, 3},
        {"points", 1000, 5, {0, 300, 2, 1, ore}, 1, 0, plenty, 2},
        {"stackable", 100000, 0, {0, 1, 0, 1, ore}, 1, 0x80000, plenty, 250},
        {"non-stackable", 100000, 0, {0, 1, 0, 1, ore}, 1, 0, plenty, 10},
        {"single", 100000, 0, {0, 1, 0, 1, ore}, 1, 0x80004, plenty, 1},
        {"materials", 100000, 0, {0, 1, 0, 1, ore}, 1, 0x80000, few, 2},
        {"multiplier", 100000, 0, {0, 1, 0, 1, ore}, 2, 0x80000, few, 1},
        {"no gold", 0, 0, {0, 1, 0, 1, ore}, 1, 0, plenty, 0},
        {"free", 0, 0, {0, 0, 0, 1, ore}, 1, 0, plenty, 10},
        {"need past 32 bits", 100000, 0, {0, 1, 0, 1, huge}, 0x10000, 0, plenty, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VnCraftMaxCount(c.gold, c.points, c.row, c.multiplier, c.flags, c.held), c.maximum) << c.what;
    // Kinds 38 and 40 trade places in the icon list, and a kind past the last has no icon, given
    // as all bits set.
    EXPECT_EQ(VnCraftMaterialIcon(38), 40u);
    EXPECT_EQ(VnCraftMaterialIcon(40), 38u);
    EXPECT_EQ(VnCraftMaterialIcon(41), ~0u);
}

class VnCraftTest : public VnFixture {
protected:
    static constexpr u32 kKind = 5;
    static constexpr u32 kOre1 = 300, kOre3 = 301, kOre10 = 302;
    static constexpr u32 kBlade = 310, kCharm = 311, kPlain = 312, kHeap = 313;
    static constexpr u32 kBladeRow = 10, kCharmRow = 11, kHeapRow = 12;
    // Members instead of locals in SetUp, because the crafting rows point at these arrays and are
    // read long after SetUp has returned.
    ConstItemMaterial bladeNeeds[1] = {{kKind, 4, 0, 0}};
    ConstItemMaterial charmNeeds[1] = {{kKind, 1, 0, 0}};
    ConstItemMaterial heapNeeds[1] = {{6, 17, 0, 0}};

    // 1000 gold buys three blades at 300, and the 14 units of ore also cover three at 4 each. No
    // points are given, so the charm's cost of 2 cannot be met.
    void SetUp() override {
        VnFixture::SetUp();
        const ConstItemModelRow blade{0, 300, 0, 1, bladeNeeds}, charm{0, 50, 2, 1, charmNeeds}, heap{0, 1, 0, 1, heapNeeds};
        Do([&] {
            ConstItemSetModelRowForTest(kBladeRow, &blade);
            ConstItemSetModelRowForTest(kCharmRow, &charm);
            ConstItemSetModelRowForTest(kHeapRow, &heap);
        });
        SetGold(1000);
        Material(kOre1, 1, 0, 0);
        Material(kOre3, 3, 0, 1);
        Material(kOre10, 10, 0, 2);
        Product(kBlade, kBladeRow, 1);
        Product(kCharm, kCharmRow, 1);
        Product(kPlain, 0, 0);
        Run(16);
        ForgetSent();
    }
    // The rows are set outside the fixture and point into it, so they are removed before it goes
    // away.
    void TearDown() override {
        Do([&] {
            for (u32 row : {kBladeRow, kCharmRow, kHeapRow}) ConstItemSetModelRowForTest(row, nullptr);
        });
        VnFixture::TearDown();
    }
    // The material kind is not a field of its own but travels in modifier 592.
    void Material(u32 item, u32 quantity, u32 bag, u32 slot, u32 kind = kKind) {
        Item(item, 11, kStackable, quantity, {Modifier(592, kind)});
        Put(item, bag, slot);
    }
    // A product with its crafting row (0: none) and material multiplier.
    void Product(u32 item, u32 row, u32 multiplier) {
        // Row 0 stands for no crafting row in this helper and is sent as kConstItemNone.
        ASSERT_TRUE(Recv(355, {Num(item), Num(77), Num(2), Num(0), Num(0), Num(row ? row : kConstItemNone),
                               Num(multiplier), Num(0), Num(10)}));
        ASSERT_TRUE(Recv(357, {Num(item), Num(0), Num(1), Text(u"Thing"), Num(0)}));
    }
    void Crafter(std::vector<u32> products) {
        // Copied to the fixture first, so the record's pointer does not refer to the parameter,
        // which ends with the call.
        offered = products;
        ChCliTransaction t{};
        t.kind = kVnKindCrafter;
        t.agent = kMerchant;
        t.isNew = 1;
        t.count = u32(offered.size());
        t.list = offered.data();
        Notify(UI_MSG_TRANSACTION, uintptr_t(&t));
    }
    u32 List() { return Of(BuyPage(), kVnCraftList) ? CtlViewGetContent(Of(BuyPage(), kVnCraftList)) : 0; }
    u32 Row(u32 item) { return List() ? CtlFrameListGetItem(List(), item) : 0; }
    u32 Detail() { return Of(BuyPage(), kVnCraftDetail); }
    void PressRow(u32 row) {
        ASSERT_NE(row, 0u);
        const FrMouseMsg m{0, 0, 5, 5, 1, 1, 0};
        Deliver(row, FrMsgMouseDown, uintptr_t(&m));
    }
    // The count text of material element j of a row.
    u32 Element(u32 row, u32 j) { return FrameGetChild(FrameGetChild(FrameGetChild(row, kVnCraftRowFormula), j), 0); }
    // A craft may go out as message 84 or 81, so both are collected and exactly one is expected in
    // total. Otherwise the failure is recorded without stopping the test and an empty message is
    // returned, so callers check the field count before they index.
    loopsrv::Msg Crafted() {
        std::vector<loopsrv::Msg> m = AllSent(84);
        for (const loopsrv::Msg& x : AllSent(81)) m.push_back(x);
        if (m.size() != 1) return ADD_FAILURE() << m.size() << " crafts sent", loopsrv::Msg{};
        return m[0];
    }
};

TEST_F(VnCraftTest, ProductsShowTheirCostsAndCraftHandsOverTheSmallestStacks) {
    LogCapture log;
    Crafter({kBlade, kCharm, kPlain, 999});
    ASSERT_NE(BuyPage(), 0u);
    EXPECT_NE(Row(kBlade), 0u);
    EXPECT_NE(Row(kCharm), 0u);
    EXPECT_EQ(Row(kPlain), 0u) << "a product without a crafting row is not listed";
    EXPECT_EQ(Row(999), 0u);
    EXPECT_EQ(log.Count("VnCraft"), 1u);
    // The blade: 300 gold and 4 of the 14 units held; no skill points.
    EXPECT_TRUE(GoldIs(FrameGetChild(Row(kBlade), kVnCraftRowGold), 300));
    EXPECT_FALSE(FrameIsVisible(FrameGetChild(Row(kBlade), kVnCraftRowPoints)));
    EXPECT_TRUE(FrameIsVisible(FrameGetChild(Row(kCharm), kVnCraftRowPoints))) << "a point cost is shown";
    EXPECT_EQ(Shown(Element(Row(kBlade), 0)), Number(4));
    const u32 icon = FrameGetChild(FrameGetChild(FrameGetChild(Row(kBlade), kVnCraftRowFormula), 0), kVnCraftElementIcon);
    ASSERT_NE(icon, 0u);
    EXPECT_TRUE(FrameIsVisible(icon)) << "the material's icon";
    EXPECT_EQ(CtlImageListGetImage(icon), VnCraftMaterialIcon(kKind));
    // The blade needs a single material, so the second element of its formula stays hidden.
    EXPECT_FALSE(FrameIsVisible(FrameGetChild(FrameGetChild(Row(kBlade), kVnCraftRowFormula), 1)));
    // The first product is chosen: 1000 gold make 3 blades.
    PressRow(Row(kBlade));
    ASSERT_EQ(ItemOf(Detail()), kBlade);
    EXPECT_TRUE(FrameIsVisible(FrameGetChild(Detail(), kVnCraftRowQuantity)));
    EXPECT_TRUE(FrameIsEnabled(Of(BuyPage(), kVnCraftBtnCraft)));
    Click(Of(BuyPage(), kVnCraftBtnCraft));
    const loopsrv::Msg m = Crafted();
    ASSERT_GE(m.fields.size(), 8u) << loopsrv::MsgText(m);
    EXPECT_EQ(m.fields[0].num, u32(kVnKindCrafter));
    // The price of one blade: the page asks for a single piece although three could be made.
    EXPECT_EQ(m.fields[1].num, 300u);
    // 1 + 3 units meet the need of 4 exactly, so the 10-stack is not touched.
    EXPECT_EQ(Words(m.fields[3]), (std::vector<u32>{kOre1, kOre3})) << loopsrv::MsgText(m);
    Result(UI_MSG_TRANSACTION_DONE, {kVnKindCrafter});
    EXPECT_EQ(Sounded(kVnCraftSound), 1u);
    // The charm needs 2 points a piece: none are held.
    PressRow(Row(kCharm));
    EXPECT_FALSE(FrameIsEnabled(Of(BuyPage(), kVnCraftBtnCraft)));
}

TEST_F(VnCraftTest, StacksFollowTheNeed) {
    Crafter({kBlade});
    const ConstItemModelRow* row = nullptr;
    u32 multiplier = 0;
    Do([&] { row = VnCraftRecipe(kBlade, &multiplier); });
    ASSERT_NE(row, nullptr);
    // Two blades need 8 units, and 1 + 3 fall short, so the 10-stack joins. Four need 16 units and
    // 1200 gold, more than the 14 and 1000 held, and the gathering still succeeds with every
    // stack. It does not limit the quantity itself; that bound is what VnCraftMaxCount works out.
    struct Case {
        u32 q;
        std::vector<u32> stacks;
        u32 gold;
    } cases[] = {{1, {kOre1, kOre3}, 300}, {2, {kOre1, kOre3, kOre10}, 600}, {4, {kOre1, kOre3, kOre10}, 1200}};
    for (const Case& c : cases) {
        std::vector<u32> stacks;
        u32 gold = 0;
        bool ok = false;
        Do([&] { ok = VnCraftGatherMaterials(*row, multiplier, c.q, &stacks, &gold); });
        EXPECT_TRUE(ok);
        EXPECT_EQ(stacks, c.stacks) << c.q;
        EXPECT_EQ(gold, c.gold) << c.q;
    }
}

TEST_F(VnCraftTest, MaterialChangesReachOnlyTheRowsThatUseThem) {
    Crafter({kBlade});
    const u32 count = Element(Row(kBlade), 0);
    ASSERT_NE(count, 0u);
    EXPECT_EQ(VnSounds().size(), 0u);
    // Another kind: the cache counts it, the blade's line stays.
    Material(320, 50, 3, 0, 9);
    Run(16);
    u32 held = 0;
    // The cache can be asked here because the crafter's page is open; it ends with the page.
    Do([&] { held = VnElementCacheGetCount(9); });
    EXPECT_EQ(held, 50u);
    // The blade's own kind: 4 ore stay needed, 14 held become 1 after the
    // 10-stack and 3-stack go.
    PressRow(Row(kBlade));
    EXPECT_TRUE(FrameIsEnabled(Of(BuyPage(), kVnCraftBtnCraft)));
    Destroy(kOre10);
    Destroy(kOre3);
    Run(16);
    Do([&] { held = VnElementCacheGetCount(kKind); });
    EXPECT_EQ(held, 1u);
    EXPECT_FALSE(FrameIsEnabled(Of(BuyPage(), kVnCraftBtnCraft))) << "1 ore makes no blade";
}

TEST_F(VnCraftTest, MoreThanSixteenStacksAreRefusedLocally) {
    // Seventeen stacks of one unit against a need of 17, so none can be left out.
    for (u32 i = 0; i < 17; ++i) Material(400 + i, 1, 1, i, 6);
    Product(kHeap, kHeapRow, 1);
    Run(16);
    ForgetSent();
    Crafter({kHeap});
    PressRow(Row(kHeap));
    // The button looks at units, not stacks: 17 held of 17 needed make one piece. The limit of
    // sixteen stacks shows only when the click gathers them.
    ASSERT_TRUE(FrameIsEnabled(Of(BuyPage(), kVnCraftBtnCraft)));
    Click(Of(BuyPage(), kVnCraftBtnCraft));
    EXPECT_TRUE(AllSent(84).empty());
    EXPECT_TRUE(AllSent(81).empty());
    EXPECT_NE(Of(BuyPage(), kVnCraftError), 0u) << "text 976";
}

TEST_F(VnCraftTest, ASecondCrafterRecordIsDropped) {
    LogCapture log;
    Crafter({kBlade});
    const u32 page = BuyPage();
    // Only the kind and the agent are set; the record is not marked as new and offers no products.
    ChCliTransaction again{};
    again.kind = kVnKindCrafter;
    again.agent = kMerchant;
    Notify(UI_MSG_TRANSACTION, uintptr_t(&again));
    EXPECT_EQ(VnFrameGetPageCount(Window()), 1u);
    EXPECT_EQ(BuyPage(), page);
    EXPECT_EQ(log.Count("second crafter"), 1u);
    Do([&] { FrameDestroy(Window()); });
    // Starts as true, so the check below passes only if the query really ran and answered false.
    bool exists = true;
    Do([&] { exists = VnElementCacheExists(); });
    EXPECT_FALSE(exists) << "the page's end destroys the cache";
}

}  // namespace
}  // namespace kvtest
