#pragma once
// The stylist: changes the own character's hair style and colour, face,
// skin, size and, on request, sex, for a stylist credit of the account, with
// a picker of figures per choice and a turning preview. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"
#include "ui/game/windows/GmAppearancePicker.h"

// Children.
enum : u32 {
    kGmHairApply = 0,
    kGmHairCancel = 1,
    kGmHairRandom = 3,
    kGmHairPreview = 4,
    kGmHairInfo = 10,
    kGmHairCost = 11,
    kGmHairSex = 12,
    kGmHairHelm = 13,
    kGmHairStylePicker = 14,
    kGmHairColourPicker = 15,
    kGmHairFacePicker = 16,
    kGmHairSkinPicker = 17,
    kGmHairSize = 18,
    kGmHairConfirm = 19,
};
// The two kinds of stylist credit (account features).
constexpr u32 kGmHairCredit = 101, kGmHairCreditSex = 102;

constexpr u32 GM_HAIRSTYLE_MSG_GET_STATE = 64;  // wparam GmHairStyleState* out
struct GmHairStyleState {
    u32 appearance;  // the word the choices start from
    GmStylistChoice choice;
    u32 maxField0, maxHairColour, maxHairStyle, maxField7, maxSize;
    u32 changed;
    float turn;  // 0..1
};

u32 GmHairStyleProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
