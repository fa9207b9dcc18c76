// One picture of the icon controls on the software device, against a golden
// with a tolerance: the twelve skill shapes, the skill overlays, and a row of
// item icons with quantities and markers. To make the golden again after a
// deliberate change: KV_UPDATE_GOLDENS=1 build/tests/kv_ui_tests
// --gtest_filter=IconGolden.*

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "IconKit.h"
#include "base/rtl/Random.h"
#include "const/ConstItemPvp.h"
#include "const/ConstSkill.h"
#include "graphics/texture/GrTexture.h"
#include "base/rtl/Prop.h"
#include "engine/agent/AgStore.h"
#include "host/gpu/GpuGolden.h"
#include "ui/UiIcon.h"
#include "ui/game/controls/GmCtlItemImage.h"
#include "ui/game/controls/GmCtlSkImage.h"
#include "ui/options/OptTestKit.h"

namespace kvtest {
namespace {

constexpr u32 kSheets[][5] = {
    // id, width, height, cell width, cell height
    {265556, 256, 256, 56, 56}, {265559, 64, 64, 0, 0},   {157942, 64, 64, 32, 32},  {143772, 256, 256, 64, 64},
    {85012, 128, 128, 0, 0},    {122685, 64, 64, 0, 0},   {265557, 64, 64, 0, 0},    {143032, 128, 128, 24, 24},
    {257172, 64, 64, 0, 0},     {144753, 64, 64, 0, 0},   {143774, 256, 256, 64, 64}, {143776, 64, 64, 0, 0},
    {164476, 128, 64, 32, 32},  {164477, 128, 64, 32, 32}, {158160, 128, 128, 21, 64}, {158162, 64, 64, 0, 0},
    {265562, 64, 64, 0, 0},     {108152, 128, 128, 52, 64}, {143031, 128, 128, 24, 24}, {108154, 128, 128, 52, 64},
    {107278, 128, 64, 20, 20},  {337391, 32, 32, 0, 0},
};

HHandle gPvpArt = nullptr;
HHandle PvpArt(u32) { return gPvpArt ? HandleDuplicate(gPvpArt) : nullptr; }

class IconGolden : public OptScene {
protected:
    CUiIconCache::LoadProc pvpLoader = nullptr;  // the program's, put back
    void TearDown() override {
        for (u32 id : skills) ConstSkillSetForTest(id, nullptr);
        for (u32 r = 1; r <= 6; ++r) ConstItemPvpSetForTest(r, nullptr);
        UiIconGetCache(UI_ICON_PVP_ITEM).Clear();
        if (pvpLoader) UiIconGetCache(UI_ICON_PVP_ITEM).SetLoader(pvpLoader);
        HandleClose(gPvpArt);
        gPvpArt = nullptr;
        GmCtlSkImageSetDeviceSettingForTest(nullptr);
        // The badges ask the character client, whose first use makes the
        // agent store in this scene's context table: free it with the table.
        if (void* store = PropGet(kPropSlotAgent)) {
            AgStoreDestroy(store);
            PropSet(kPropSlotAgent, nullptr);
        }
        OptScene::TearDown();
    }
    u32 Skill(u32 id, u32 type, u32 flags, u32 profession, u32 frameKind = 0, u32 items = 0) {
        ConstSkillRow row{};
        row.id = id;
        row.type = type;
        row.flags = flags;
        row.profession = u8(profession);
        row.frameKind = u8(frameKind);
        row.itemBits = items;
        row.icon = 620000 + id;
        row.counterpart = kConstSkillCount;
        rows.push_back(row);
        skills.push_back(id);
        ConstSkillSetForTest(id, &rows.back());
        WriteIconSheet(620000 + id, 64, 64);
        return id;
    }
    std::vector<ConstSkillRow> rows;
    std::vector<u32> skills;
};

TEST_F(IconGolden, SkillShapesOverlaysAndItems) {
    for (const auto& s : kSheets) WriteIconSheet(s[0], s[1], s[2], s[3], s[4], s[0] == 265556);
    RandomSeed(7, 11);
    const u32 dialog = Dialog(0, 0, 12 * 68, 3 * 68 + 8);
    // Row 1: the twelve shapes.
    struct Shape {
        u32 style, type, flags, profession;
        bool skill;
    };
    const Shape shapes[12] = {{1024, 8, 0, 1, true},  {1024, 8, 4, 1, true},  {1024, 6, 0, 1, true},
                              {1024, 6, 4, 1, true},  {1024, 4, 0, 1, true},  {1024, 4, 4, 1, true},
                              {1024, 12, 0, 1, true}, {1024, 12, 4, 1, true}, {0, 0, 0, 1, false},
                              {0, 12, 4, 1, true},    {1024, 6, 0, 10, true}, {1024, 6, 4, 10, true}};
    for (u32 i = 0; i < 12; ++i) {
        const u32 icon = Child(dialog, GmCtlSkImageProc, shapes[i].style, s32(68 * i) + 2, 2, 64, 64);
        if (shapes[i].skill)
            FrameSendMessage(icon, GM_SKIMAGE_MSG_SKILL, Skill(100 + i, shapes[i].type, shapes[i].flags, shapes[i].profession), 0);
    }
    // Row 2: the overlays, one icon each.
    const GmCtlSkTimePair half{5, 10};
    const GmCtlSkCharge fill{1, 2};
    struct Overlay {
        u32 message;
        uintptr_t value;
    };
    const Overlay overlays[12] = {{GM_SKIMAGE_MSG_KEY, 49},
                                  {GM_SKIMAGE_MSG_RECHARGE, uintptr_t(&half)},
                                  {GM_SKIMAGE_MSG_ADRENALINE, uintptr_t(&fill)},
                                  {GM_SKIMAGE_MSG_UNAVAILABLE, 1},
                                  {GM_SKIMAGE_MSG_OWNER, 40},  // class and weapon badges
                                  {GM_SKIMAGE_MSG_MARKER_A, 1},
                                  {GM_SKIMAGE_MSG_MARKER_B, 1},
                                  {GM_SKIMAGE_MSG_MARKER_C, 1},
                                  {GM_SKIMAGE_MSG_MARKER_D, 1},
                                  {GM_SKIMAGE_MSG_DURATION, uintptr_t(&half)},
                                  {GM_SKIMAGE_MSG_HIGHLIGHT, 1},
                                  {GM_SKIMAGE_MSG_CAPTURE, 0}};
    for (u32 i = 0; i < 12; ++i) {
        const u32 icon = Child(dialog, GmCtlSkImageProc, 1024 | 2048, s32(68 * i) + 2, 70, 64, 64);
        FrameSendMessage(icon, GM_SKIMAGE_MSG_SKILL, Skill(200 + i, 8, 0, 1, 1, i == 4 ? 0x01 : 0), 0);
        FrameSendMessage(icon, overlays[i].message, overlays[i].value, 0);
    }
    // Row 3: item icons (PvP rows with flat art) with quantities and markers.
    const u32 pixels[16] = {0xFF3C7850, 0xFF3C7850, 0xFF3C7850, 0xFF3C7850, 0xFF3C7850, 0xFF3C7850,
                            0xFF3C7850, 0xFF3C7850, 0xFF3C7850, 0xFF3C7850, 0xFF3C7850, 0xFF3C7850,
                            0xFF3C7850, 0xFF3C7850, 0xFF3C7850, 0xFF3C7850};
    const u8* levels[1] = {reinterpret_cast<const u8*>(pixels)};
    const u32 size[2] = {4, 4};
    gPvpArt = GrTextureCreate(levels, A8R8G8B8, size, 1, 0);
    UiIconGetCache(UI_ICON_PVP_ITEM).Clear();
    pvpLoader = UiIconGetCache(UI_ICON_PVP_ITEM).Loader();
    UiIconGetCache(UI_ICON_PVP_ITEM).SetLoader(PvpArt);
    static ConstItemPvpRow pvp{};
    pvp.modelFileId = 337391;  // present in the archive: no placeholder
    struct ItemCase {
        u32 flags;
        s32 quantity;
    };
    const ItemCase items[6] = {{0x20, 1}, {0x20, 7}, {0x20 | 0x40, 42}, {0x20 | 0x80, 250}, {0x0008, -1}, {0x0004, -1}};
    for (u32 i = 0; i < 6; ++i) {
        ConstItemPvpSetForTest(i + 1, &pvp);
        const GmCtlItemImageCreate c{items[i].flags, 0, i + 1, GM_ITEM_KIND_PVP};
        const u32 image = Child(dialog, GmCtlItemImageProc, 0, s32(68 * i) + 2, 138, 64, 64, uintptr_t(&c));
        if (items[i].quantity >= 0) FrameSendMessage(image, GM_ITEMIMAGE_MSG_QUANTITY, uintptr_t(items[i].quantity), 0);
    }
    // The capture burst at about 1.5 s.
    Frames(94);
    std::vector<u32> picture;
    const u32 w = 12 * 68, h = 3 * 68 + 8;
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x) picture.push_back(At(s32(x), s32(y)));
    // At most 0.5 % of the pixels may differ by more than 24 in a channel.
    host::test::ExpectGoldenAt(std::string(KV_TEST_DATA) + "/ui/game-icons.png", "game-icons", picture, w, h, 24,
                               w * h / 200);
}

}  // namespace
}  // namespace kvtest
