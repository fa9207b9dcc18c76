#pragma once
// The crafter's vendor page: the products the crafter makes, each with its
// gold, skill-point and material costs (red where the player falls short), a
// quantity limited by what the player can afford, and the Craft button that
// hands over gold and whole material stacks, smallest first. Game thread only.

#include <vector>

#include "base/rtl/Types.h"
#include "const/ConstItem.h"
#include "frames/FrTypes.h"

// Children of the page.
enum : u32 {
    kVnCraftBtnCraft = 0,
    kVnCraftBtnExit = 1,
    kVnCraftList = 2,
    kVnCraftGold = 3,
    kVnCraftDetail = 4,
    kVnCraftHelp = 5,
    kVnCraftGoldText = 6,
    kVnCraftError = 7,
};
// Children of a product row (beside the item row's own).
enum : u32 { kVnCraftRowFormula = 4, kVnCraftRowGold = 5, kVnCraftRowQuantity = 6, kVnCraftRowPoints = 7 };
// Row messages: the quantity (wparam u32* out); a material kind's count
// changed (wparam the kind, 41 for any).
enum : u32 { VN_CRAFT_ROW_MSG_GET_QUANTITY = 71, VN_CRAFT_ROW_MSG_KIND = 72 };
// The detail row's notification: whether its product can be crafted.
constexpr u32 VN_CRAFT_ROW_NOTIFY_CRAFTABLE = 9;
// The material line (wparam const VnCraftFormula*), a material element
// (wparam const VnCraftElement*) and the skill-point display (wparam the
// amount) take message 64.
constexpr u32 VN_CRAFT_MSG_SET = 64;
struct VnCraftFormula {
    u32 index, multiplier, quantity;
};
struct VnCraftElement {
    u32 kind, required, held;
};
// Material elements show their count; with this style also a tooltip.
constexpr u32 VN_CRAFT_ELEMENT_TIP = 0x800;
constexpr u32 kVnCraftMaterialsShown = 4;
constexpr u32 kVnCraftPointsCounter = 13;
constexpr u32 kVnCraftSound = 144760;
// The material icons: 41 of 16 x 16 in a 128 x 128 texture; a material
// element's children: its count and its icon.
enum : u32 { kVnCraftElementCount = 0, kVnCraftElementIcon = 1 };
constexpr u32 kVnCraftMaterialIcons = 143027;
// The most stacks one hand-over carries.
constexpr u32 kVnCraftStackLimit = 16;

u32 VnCraftProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 VnCraftItemProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 VnCraftFormulaProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 VnCraftMaterialProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 VnCraftSkillPointProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The recipe of a product the page can list: its table row and material
// multiplier; null when the product has no row, a material of no kind or a
// need of nothing (it is not listed).
const ConstItemModelRow* VnCraftRecipe(u32 product, u32* multiplier);
// The most products the resources make, limited by the product's kind:
// info flag bit 2 → 1, stackable → 250, else 10. A need or cost that does
// not fit 32 bits makes 0. held: the carried total of each of the 41 kinds.
u32 VnCraftMaxCount(u32 gold, u32 points, const ConstItemModelRow& row, u32 multiplier, u32 infoFlags,
                    const u32* held);
// The stacks a craft of q hands over, smallest first per material, and the
// gold; false when a need does not fit 32 bits.
bool VnCraftGatherMaterials(const ConstItemModelRow& row, u32 multiplier, u32 q, std::vector<u32>* stacks, u32* gold);
// The icon of a material kind in the material sheet (~0u: none).
u32 VnCraftMaterialIcon(u32 kind);
