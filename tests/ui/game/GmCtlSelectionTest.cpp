/*
 * Marks and unmarks one entry through its parent frame, then checks the name's colour and the
 * highlight's bits.
 */
#include <gtest/gtest.h>

#include "engine/controls/CtlText.h"
#include "engine/controls/UiScene.h"
#include "frames/FrApi.h"
#include "ui/game/GmCtlSelection.h"

namespace kvtest {
namespace {

using GmSelectionScene = UiScene;

TEST_F(GmSelectionScene, MarkingAnEntryColoursItsNameAndSetsOnlyTheSelectionBit) {
    const u32 entry = Dialog(0, 0, 300, 40);
    const u32 highlight = FrameCreate(entry, 0, 0, GmCtlSelectionProc, 0, nullptr);
    const u32 name = FrameCreate(entry, 0x8300, 1, CtlTextProc, 0, nullptr);
    // Hover goes on first, so the bits run 1, then 1 | 2 = 3, then 1: unmarking must clear 2 and
    // leave hover alone.
    FrameSendMessage(highlight, GM_SELECTION_MSG_HOVER, 1, 0);
    VnAcctNameSetMarkHighlight(entry);
    EXPECT_EQ(CtlTextGetColor(name), 0xFFFFEAB8u);
    EXPECT_EQ(GmCtlSelectionGetBits(highlight), 3u);
    VnAcctNameSetMarkNormal(entry);
    EXPECT_EQ(CtlTextGetColor(name), 0xFFF0F0F0u);
    EXPECT_EQ(GmCtlSelectionGetBits(highlight), 1u);
}

}  // namespace
}  // namespace kvtest
