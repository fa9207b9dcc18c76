#pragma once
// Flat-coloured stand-ins for the pictures a game dialog draws, and the
// content's placement of the registry's dialogs, for the goldens of windows
// laid out by their own rules.

#include "inventory/InvFixture.h"

#include "frames/FrForm.h"

namespace kvtest {

// The dialog's body, title, close button, panel, borders and page tabs,
// the buttons and check boxes, the item slots' borders and icons, the
// colour swatches and the download placeholder.
inline void WriteDialogArt() {
    const u32 sheets[][5] = {{164437, 128, 128, 128, 128}, {14265, 32, 32, 32, 32},   {14250, 16, 16, 16, 16},
                             {108154, 128, 128, 52, 64},   {175123, 128, 32, 32, 32}, {257172, 64, 64, 64, 64},
                             {197730, 64, 64, 64, 64},     {14213, 128, 128, 128, 128}, {14216, 128, 32, 128, 32},
                             {14217, 64, 16, 16, 16},      {14220, 32, 32, 32, 32},   {14229, 128, 32, 21, 21},
                             {14244, 32, 32, 32, 32},      {14251, 16, 16, 16, 16}};
    for (const auto& s : sheets) InvWriteSheet(s[0], s[1], s[2], s[3], s[4]);
    InvWriteSheet(14248, 32, 32, 32, 32, true);
}

// The archive file a golden writes the content's "GmView-Dialog" form into
// (WriteText), then loads with FrameLoadForms.
constexpr u32 kDialogFormsFile = 0x4207;

// Loads the forms written into kDialogFormsFile; on the game context (Do).
inline void DialogFormsLoad() {
    char16_t name[16] = {};
    FileIdToName(kDialogFormsFile, name);
    FrameLoadForms(name);
}

}  // namespace kvtest
