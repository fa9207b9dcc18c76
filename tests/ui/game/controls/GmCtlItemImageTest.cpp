// The item image: what its flags draw, the quantity digits, empty slots and
// items that are gone, missing art, and the download placeholder.

#include <gtest/gtest.h>

#include <vector>

#include "../../GameUi.h"

#include "base/rtl/Handle.h"
#include "IconKit.h"
#include "base/rtl/Array.h"
#include "client/ItCliApi.h"
#include "const/ConstItemPvp.h"
#include "frames/FrContent.h"
#include "frames/FrFrame.h"
#include "frames/FrTooltip.h"
#include "graphics/texture/GrTexture.h"
#include "ui/UiIcon.h"
#include "ui/game/controls/GmCtlItemImage.h"

namespace kvtest {
namespace {

// Item numbers the loader was asked for, one entry per call, so a test can tell a fresh load from
// an icon that the cache already held.
std::vector<u32> gLoads;
HHandle gArt = nullptr;  // what the item icon loader answers (null: no art)
CUiIconCache::LoadProc gItemLoader = nullptr;  // the program's, put back
// Each call hands out a duplicate, so the receiver can close its handle while gArt stays open for
// the next load.
HHandle LoadArt(u32 item) {
    gLoads.push_back(item);
    return gArt ? HandleDuplicate(gArt) : nullptr;
}

class ItemImageTest : public GameUi {
protected:
    void SetUp() override {
        GameUi::SetUp();
        gLoads.clear();
        Do([] {
            const u32 pixels[16] = {};
            const u8* levels[1] = {reinterpret_cast<const u8*>(pixels)};
            const u32 size[2] = {4, 4};
            gArt = GrTextureCreate(levels, A8R8G8B8, size, 1, 0);
            // Clearing first keeps an icon cached by an earlier test from answering in place of
            // LoadArt. The loader in use is read before it is replaced, since TearDown has to put
            // it back.
            UiIconGetCache(UI_ICON_ITEM).Clear();
            gItemLoader = UiIconGetCache(UI_ICON_ITEM).Loader();
            UiIconGetCache(UI_ICON_ITEM).SetLoader(LoadArt);
        });
    }
    void TearDown() override {
        Do([] {
            // Icons made by LoadArt leave the cache before the program's loader returns, so none
            // of them reaches the next test.
            UiIconGetCache(UI_ICON_ITEM).Clear();
            if (gItemLoader) UiIconGetCache(UI_ICON_ITEM).SetLoader(gItemLoader);
            HandleClose(gArt);
            gArt = nullptr;
        });
        GameUi::TearDown();
    }
    // An item of the item client with its art file and quantity.
    void Item(u32 item, u32 file, u32 quantity = 1) {
        // Two server messages make up the item: 355 brings its number and art file, 357 the
        // quantity. An ASSERT here leaves just this helper, so the calling test would go on.
        ASSERT_TRUE(Recv(355, {loopsrv::Num(item), loopsrv::Num(file), loopsrv::Num(2), loopsrv::Num(0), loopsrv::Num(0),
                               loopsrv::Num(0), loopsrv::Num(0), loopsrv::Num(0), loopsrv::Num(0)}));
        ASSERT_TRUE(Recv(357, {loopsrv::Num(item), loopsrv::Num(0), loopsrv::Num(quantity), loopsrv::Text(u"\x0108\x0101"),
                               loopsrv::Num(0)}));
    }
    u32 Image(u32 flags, u32 item, u32 kind = GM_ITEM_KIND_ITEM, float x = 0) {
        // The control gets this local by address, so it is valid only until Image returns.
        // Counting images up from 8000 gives each control its own child number, and the 32 ms run
        // lets it draw before a caller counts its models.
        const GmCtlItemImageCreate c{flags, 0, item, kind};
        u32 f = 0;
        Do([&] {
            f = FrameCreate(0, 0, 8000 + images++, GmCtlItemImageProc, uintptr_t(&c), nullptr);
            FrameSetRect(f, {x, 0}, {64, 64});
        });
        Run(32);
        return f;
    }
    u32 Send(u32 frame, u32 code, uintptr_t w = 0) {
        u32 r = 0;
        Do([&] { r = FrameSendMessage(frame, code, w, 0); });
        Run(32);
        return r;
    }
    static HHandle First(u32 frame, u32 layer) {
        TArray<HHandle> models;
        FrContentCollectLayer(FrApiFrame(frame), layer, &models);
        // The handle is passed on without a duplicate; a caller that compares models across a
        // redraw has to hold one of its own.
        return models.Count() ? models[0] : nullptr;
    }
    static size_t Count(u32 frame, u32 layer) {
        TArray<HHandle> models;
        FrContentCollectLayer(FrApiFrame(frame), layer, &models);
        return models.Count();
    }
    GmCtlItemImageView View(u32 frame) {
        GmCtlItemImageView v{};
        EXPECT_TRUE(GmCtlItemImageGetView(frame, &v));
        return v;
    }
    u32 images = 0;
};

// Checks the mapping from flags to a look as plain values, then on drawn controls. The combined
// rows fix which flag wins: 0x0004 takes the border from 0x0008 (3, not 2) while the alpha of 192
// stays, and 0x1000 takes the background from 0x0004 (2, not 3) while the border stays 3.
TEST_F(ItemImageTest, TheFlagsChooseCellsMarkersAndTheDimmedIcon) {
    struct Case {
        u32 flags;
        s32 background;
        u32 border, marker, alpha;
        bool tipUntouched;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 255, false},
        {0x0001, -1, 0, 0, 255, false},
        {0x0002, -1, 0, 0, 255, false},
        {0x0004, 3, 3, 0, 255, false},
        {0x0008, 0, 2, 0, 192, true},
        {0x0008 | 0x0004, 3, 3, 0, 192, true},
        {0x0800, 0, 1, 0, 255, false},
        {0x0800 | 0x0008, 0, 2, 0, 192, true},
        {0x1000, 2, 0, 0, 255, false},
        {0x1000 | 0x0004, 2, 3, 0, 255, false},
        {0x0040, 0, 0, 1, 255, false},
        {0x0040 | 0x0080, 0, 0, 2, 255, false},  // marker B over marker A
        {0x0400, 0, 0, 0, 255, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        const GmCtlItemImageLook l = GmCtlItemImageLookOf(c.flags);
        EXPECT_EQ(l.background, c.background);
        EXPECT_EQ(l.border, c.border);
        EXPECT_EQ(l.marker, c.marker);
        EXPECT_EQ(l.alpha, c.alpha);
        EXPECT_EQ(l.tipUntouched, c.tipUntouched);
    }
    // On a drawn item: background, icon, border and marker B on their layers.
    Item(30, 0x5000);
    // Both marker flags are set, yet layer 5 holds a single model: marker B replaces marker A
    // instead of joining it.
    const u32 f = Image(0x0040 | 0x0080, 30);
    EXPECT_EQ(Count(f, 1), 1u);
    EXPECT_EQ(Count(f, 2), 1u);
    EXPECT_EQ(Count(f, 4), 1u);
    EXPECT_EQ(Count(f, 5), 1u);
    EXPECT_TRUE(FrameHasTooltip(f));
    // Dimmed: the tooltip is left alone (none was ever set here).
    const u32 dim = Image(0x0008, 30, GM_ITEM_KIND_ITEM, 100);
    EXPECT_FALSE(FrameHasTooltip(dim));
}

// Digits come out most significant first, so 250 gives 2, 5, 0, and a quantity of 1 gives none at
// all. The return value says how many of the three places count.
TEST_F(ItemImageTest, QuantitiesDrawUpToThreeLeftAlignedDigits) {
    struct Case {
        u32 quantity;
        std::vector<u32> digits;
    };
    const Case cases[] = {{1, {}}, {7, {7}}, {10, {1, 0}}, {42, {4, 2}}, {250, {2, 5, 0}}, {999, {9, 9, 9}}};
    for (const Case& c : cases) {
        u32 out[3] = {};
        const u32 n = GmCtlItemImageDigits(c.quantity, out);
        EXPECT_EQ(std::vector<u32>(out, out + n), c.digits) << c.quantity;
    }
    Item(31, 0x5001, 42);
    const u32 f = Image(GM_ITEMIMAGE_QUANTITY, 31);
    EXPECT_EQ(Count(f, 6), 2u);
    EXPECT_EQ(View(f).drawnDigits, 2u);
    u32 q = 0;
    Send(f, GM_ITEMIMAGE_MSG_GET_QUANTITY, uintptr_t(&q));
    EXPECT_EQ(q, 42u);
    // The override wins over the item's own quantity.
    Send(f, GM_ITEMIMAGE_MSG_QUANTITY, 250);
    Send(f, GM_ITEMIMAGE_MSG_GET_QUANTITY, uintptr_t(&q));
    EXPECT_EQ(q, 250u);
    EXPECT_EQ(Count(f, 6), 3u);
}

TEST_F(ItemImageTest, FaultsDrawASoundSlot) {
    // An empty slot: background and border only, no tooltip.
    const u32 empty = Image(GM_ITEMIMAGE_QUANTITY, 0);
    EXPECT_EQ(Count(empty, 1), 1u);
    EXPECT_EQ(Count(empty, 4), 1u);
    EXPECT_EQ(Count(empty, 2), 0u);
    EXPECT_FALSE(FrameHasTooltip(empty));
    struct Case {
        const char* what;
        u32 item, kind;
        // -1 sends no override. The 400 is sent and reads back as 250, so three digits draw.
        s32 override;
        bool art;
        bool icon;
        u32 digits;
    };
    // Item 41 is never received, which makes it the one that is gone. Item 40 has 200 pieces, so
    // its three digits show that the count still draws without an icon.
    Item(40, 0x5040, 200);
    const Case cases[] = {
        {"an item that is gone", 41, GM_ITEM_KIND_ITEM, -1, true, false, 0},
        {"missing art", 40, GM_ITEM_KIND_ITEM, -1, false, false, 3},
        {"an override above 250", 40, GM_ITEM_KIND_ITEM, 400, true, true, 3},
    };
    float x = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Do([&] {
            // Each case starts from an empty cache, or an answer kept from the case before could
            // stand in for the art chosen here.
            UiIconGetCache(UI_ICON_ITEM).Clear();
            HandleClose(gArt);
            gArt = nullptr;
            if (c.art) {
                const u32 pixels[16] = {};
                const u8* levels[1] = {reinterpret_cast<const u8*>(pixels)};
                const u32 size[2] = {4, 4};
                gArt = GrTextureCreate(levels, A8R8G8B8, size, 1, 0);
            }
        });
        const u32 f = Image(GM_ITEMIMAGE_QUANTITY, c.item, c.kind, x);
        x += 70;
        if (c.override >= 0) Send(f, GM_ITEMIMAGE_MSG_QUANTITY, uintptr_t(c.override));
        EXPECT_EQ(View(f).drawnIcon, c.icon ? 1u : 0u);
        EXPECT_EQ(View(f).drawnDigits, c.digits);
        if (c.override >= 0) {
            EXPECT_EQ(View(f).quantityOverride, 250);
        }
        EXPECT_EQ(Count(f, 4), 1u) << "the border always draws";
    }
    // A PvP row whose art cannot be found shows as an empty slot.
    ConstItemPvpRow row{};
    Do([&] { ConstItemPvpSetForTest(5, &row); });
    const u32 pvp = Image(0, 0, GM_ITEM_KIND_NONE, 400);
    const GmCtlItemImageItem record{0, 5, GM_ITEM_KIND_PVP};
    Send(pvp, GM_ITEMIMAGE_MSG_ITEM, uintptr_t(&record));
    EXPECT_EQ(View(pvp).item, 0u);
    EXPECT_EQ(Count(pvp, 2), 0u);
    // The row is a local, so its table entry is withdrawn before the test returns.
    Do([] { ConstItemPvpSetForTest(5, nullptr); });
}

TEST_F(ItemImageTest, ThePlaceholderPollsUntilTheArtArrivesAndTheIconRedraws) {
    Item(50, 0x5050);
    const u32 f = Image(0, 50);
    const u32 placeholder = FrameGetChild(f, 0);
    ASSERT_NE(placeholder, 0u);
    EXPECT_EQ(View(f).drawnIcon, 1u) << "the icon texture draws under the placeholder";
    const HHandle drawn = First(f, 2);
    ASSERT_NE(drawn, nullptr);
    // Held, so a redraw's model can't take the freed model's place and look the same.
    const HHandle held = HandleDuplicate(drawn);
    const void* model = held->object;
    // The file is still absent during these 500 ms, so polling alone must leave the model and the
    // placeholder's alpha of 1 as they are.
    Run(500);
    EXPECT_EQ(First(f, 2), drawn) << "no redraw while polling";
    EXPECT_FLOAT_EQ(FrameGetAlpha(placeholder), 1.0f);
    Do([] { WriteIconSheet(0x5050, 16, 16); });
    Run(150);  // the next poll
    Run(800);
    EXPECT_LT(FrameGetAlpha(placeholder), 0.05f) << "faded out over 0.75 s";
    const HHandle now = First(f, 2);
    ASSERT_NE(now, nullptr);
    EXPECT_NE(static_cast<const void*>(now->object), model) << "the icon drew again";
    // Closed after the comparison, because until then the old model's address must stay taken.
    HandleClose(held);
    EXPECT_EQ(std::count(gLoads.begin(), gLoads.end(), 50u), 1) << "from the icon cache";
}

}  // namespace
}  // namespace kvtest
