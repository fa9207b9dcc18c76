/*
 * Drives UiTabardProc frames on a headless scene and checks the registry of pictures they share. A
 * frame takes an entry keyed by its look and design when it has something to show, and gives it
 * back when it is destroyed, so UiTabardGetCount shows which references are still held. The tests
 * reach a frame's entry by acquiring the same key themselves, and must release it again. The
 * registry is shared by the whole process, so both scenes clear it before and after a test. The
 * last test covers the layout arithmetic alone and needs no scene.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/controls/UiScene.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrGraphics.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMsg.h"
#include "client/GuCliApi.h"
#include "ui/UiTabard.h"
#include "options/OptTestKit.h"

namespace kvtest {
namespace {

struct UiTabardScene : UiScene {
    void SetUp() override {
        UiScene::SetUp();
        UiTabardClearRegistry();
        dialog = Dialog(0, 0, 800, 600);
    }
    void TearDown() override {
        // The base teardown runs before the registry is cleared. The design source is global as
        // well, and the own-guild test leaves OwnDesign installed, so it is taken out here.
        UiScene::TearDown();
        UiTabardSetOwnDesignSource(nullptr);
        UiTabardClearRegistry();
    }
    u32 Show(u32 style, const UiTabardDesign* d) {
        return FrameCreate(dialog, style, 0, UiTabardProc, reinterpret_cast<uintptr_t>(d), nullptr);
    }
    u32 dialog = 0;
};

// The bytes not listed are zero, so the two designs differ in their first three bytes only.
const u8 kDesignA[kUiTabardDesignBytes] = {1, 2, 3};
const u8 kDesignB[kUiTabardDesignBytes] = {9, 9, 9};

TEST_F(UiTabardScene, FramesShareAnEntryWhoseIdIsReusedAfterBothGo) {
    const UiTabardDesign a{0, kDesignA}, b{0, kDesignB};
    const u32 f1 = Show(0, &a), f2 = Show(0, &a);
    EXPECT_EQ(UiTabardGetCount(), 1u);
    const u32 flat = Show(UI_TABARD_FLAT, &a);  // the look is part of the key
    EXPECT_EQ(UiTabardGetCount(), 2u);
    // A key built by hand finds the frames' entry only if it matches theirs exactly: the design
    // bytes start at word 2 and the rest stays zero for the plain look.
    const u32 idA = UiTabardAcquire([] {
        UiTabardKey k{};
        k.words[0] = 0;
        std::memcpy(&k.words[2], kDesignA, sizeof kDesignA);
        return k;
    }());
    // This reference has to go back at once, or the entry would outlive f2 and the count would
    // stay at 2 below.
    UiTabardRelease(idA);
    FrameDestroy(f1);
    EXPECT_EQ(UiTabardGetCount(), 2u);
    FrameDestroy(f2);
    EXPECT_EQ(UiTabardGetCount(), 1u);
    Show(0, &b);
    UiTabardKey kb{};
    std::memcpy(&kb.words[2], kDesignB, sizeof kDesignB);
    const u32 idB = UiTabardAcquire(kb);
    // The flat frame still holds its entry, so the id that came free with f2 is the one the new
    // design gets.
    EXPECT_EQ(idB, idA);
    UiTabardRelease(idB);
    FrameDestroy(flat);
    EXPECT_DEATH(UiTabardRelease(999), "no such picture");
}

u8 s_own[kUiTabardDesignBytes];
bool s_hasGuild = false;
// Returning 0 means no guild and leaves the output untouched; 1 means the design was copied out.
u32 OwnDesign(u8* out) {
    if (!s_hasGuild) return 0;
    std::memcpy(out, s_own, sizeof s_own);
    return 1;
}

TEST_F(UiTabardScene, AnOwnGuildFrameFollowsTheGuildNotification) {
    // The guild client answers by default: a player of no guild shows nothing.
    const u32 none = Show(UI_TABARD_OWN_GUILD, nullptr);
    FrameBroadcast(UI_MSG_GUILD_SERVER_NOTICE, 0, 0);
    EXPECT_EQ(UiTabardGetCount(), 0u);
    FrameDestroy(none);
    // The flag is still true when this test ends, so a repeated run in the same process needs it
    // set back.
    s_hasGuild = false;
    UiTabardSetOwnDesignSource(OwnDesign);
    const u32 f = Show(UI_TABARD_OWN_GUILD, nullptr);
    EXPECT_EQ(UiTabardGetCount(), 0u);
    s_hasGuild = true;
    s_own[0] = 7;
    FrameBroadcast(UI_MSG_GUILD_SERVER_NOTICE, 0, 0);
    EXPECT_EQ(UiTabardGetCount(), 1u);
    // A changed design gives a new key. The count stays at 1 only if the frame swaps its
    // reference; keeping both would make it 2.
    s_own[0] = 8;
    FrameBroadcast(UI_MSG_GUILD_SERVER_NOTICE, 0, 0);
    EXPECT_EQ(UiTabardGetCount(), 1u);  // the old design was released
    FrameDestroy(f);
    EXPECT_EQ(UiTabardGetCount(), 0u);
}

TEST_F(UiTabardScene, AMaterialDrawsInTheMiddleHalfOfASquareFrame) {
    const UiTabardDesign a{0, kDesignA};
    const u32 f = Child(dialog, UiTabardProc, 0, 100, 100, 100, 100, reinterpret_cast<uintptr_t>(&a));
    UiTabardKey key{};
    std::memcpy(&key.words[2], kDesignA, sizeof kDesignA);
    // Same key as the frame's, so the material set on this id is the one the frame draws.
    const u32 id = UiTabardAcquire(key);
    const u8 red[4] = {255, 0, 0, 255};
    HHandle material = FrGr().GrMaterialCreateColor(red, 0, 0);
    UiTabardSetMaterial(id, material);
    // The test's handle is closed before the draw, so the entry must hold a reference of its own.
    HandleClose(material);
    FrameClearContent(f);
    Frame();
    s32 x0, y0, x1, y1;
    Pixel(f, 0, 0, &x0, &y0);
    Pixel(f, 1, 1, &x1, &y1);
    // The picture of a 100 by 100 frame spans x 25 to 75. The checks look at 30 to 70 for red and
    // at the outer 20 on both sides for none, which leaves 5 pixels of slack at each edge.
    EXPECT_GT(Count(0xFF0000, x0 + 30, y0 + 5, x1 - 30, y1 - 5), 0u);
    EXPECT_EQ(Count(0xFF0000, x0, y0, x0 + 20, y1), 0u);
    EXPECT_EQ(Count(0xFF0000, x1 - 20, y0, x1, y1), 0u);
    UiTabardRelease(id);
}

// Composing reads the cape art from the default archive.
struct UiTabardComposeScene : OptScene {
    void SetUp() override {
        OptScene::SetUp();
        UiTabardClearRegistry();
    }
    void TearDown() override {
        OptScene::TearDown();
        UiTabardClearRegistry();
    }
};

TEST_F(UiTabardComposeScene, TheFirstDrawComposesThePictureOnceForEveryLook) {
    // The team design differs from the plain one only in its first field, 3 against 0, which is
    // enough for an entry of its own.
    const UiTabardDesign plain{0, nullptr}, designed{0, kDesignA}, team{3, nullptr};
    struct Case {
        u32 style;
        const UiTabardDesign* design;
    } cases[] = {{0, &plain}, {UI_TABARD_FLAT, &designed}, {UI_TABARD_OVERLAY, &designed}, {0, &team}};
    std::vector<u32> frames;
    for (const Case& c : cases) frames.push_back(Child(dialog, UiTabardProc, c.style, 10, 10, 64, 128, uintptr_t(c.design)));
    Frame();
    ASSERT_EQ(UiTabardGetCount(), 4u);
    // Ids count up from 1 in a cleared registry, so the four looks hold 1 to 4. Each material
    // comes back as a handle that the caller closes.
    for (u32 id = 1; id <= 4; ++id) {
        HHandle m = UiTabardGetMaterial(id);
        EXPECT_NE(m, nullptr) << "look " << id << " was composed";
        HandleClose(m);
    }
    for (u32 f : frames) FrameDestroy(f);
    EXPECT_EQ(UiTabardGetCount(), 0u);
}

TEST(UiTabardLayout, PictureAndPreferredSize) {
    struct Case {
        float w, h;
        FrRectF rect;
    } cases[] = {{100, 100, {25, 0, 75, 100}}, {50, 100, {0, 0, 50, 100}}, {40, 100, {0, 10, 40, 90}}};
    // The picture keeps a width to height ratio of 1 to 2 and is centred. At 100 by 100 the height
    // decides: 50 wide, with 25 left on each side. At 40 by 100 the width decides: 80 high, with
    // 10 above and below.
    for (const Case& c : cases) {
        const FrRectF r = UiTabardPictureRect(c.w, c.h);
        EXPECT_FLOAT_EQ(r.x0, c.rect.x0) << c.w;
        EXPECT_FLOAT_EQ(r.y0, c.rect.y0) << c.w;
        EXPECT_FLOAT_EQ(r.x1, c.rect.x1) << c.w;
        EXPECT_FLOAT_EQ(r.y1, c.rect.y1) << c.w;
    }
    // The preferred size is 64 by 128 and shrinks in proportion: a height of 64 gives a width of
    // 32.
    const FrSizeF roomy = UiTabardMeasure(500, 500), low = UiTabardMeasure(500, 64);
    EXPECT_FLOAT_EQ(roomy.w, 64);
    EXPECT_FLOAT_EQ(roomy.h, 128);
    EXPECT_FLOAT_EQ(low.w, 32);
    EXPECT_FLOAT_EQ(low.h, 64);
}

}  // namespace
}  // namespace kvtest
