/*
 * Checks the selection highlight through its two state bits, hover (1) and select (2), which
 * together decide the border it draws. One test marks an entry through the name helpers and reads
 * the name's colour beside the bits; the other sends the messages itself, draws a frame after each
 * and collects the models on layer 0. Equal handles across two frames mean that the border was
 * kept, different ones that it was drawn again.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/rtl/Array.h"
#include "engine/controls/CtlText.h"
#include "ui/options/OptTestKit.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrFrame.h"
#include "ui/game/controls/GmCtlSelection.h"

namespace kvtest {
namespace {

using GmSelectionScene = OptScene;

// Hover is set first, so marking takes the bits from 1 to 3 and unmarking back to 1: clearing both
// bits would show up as 0.
TEST_F(GmSelectionScene, MarkingAnEntryColoursItsNameAndSetsOnlyTheSelectionBit) {
    const u32 entry = Dialog(0, 0, 300, 40);
    const u32 highlight = FrameCreate(entry, 0, 0, GmCtlSelectionProc, 0, nullptr);
    const u32 name = FrameCreate(entry, 0x8300, 1, CtlTextProc, 0, nullptr);
    FrameSendMessage(highlight, GM_SELECTION_MSG_HOVER, 1, 0);
    VnAcctNameSetMarkHighlight(entry);
    EXPECT_EQ(CtlTextGetColor(name), 0xFFFFEAB8u);
    EXPECT_EQ(GmCtlSelectionGetBits(highlight), 3u);
    VnAcctNameSetMarkNormal(entry);
    EXPECT_EQ(CtlTextGetColor(name), 0xFFF0F0F0u);
    EXPECT_EQ(GmCtlSelectionGetBits(highlight), 1u);
}

std::vector<HHandle> Border(u32 frame) {
    TArray<HHandle> models;
    FrContentCollectLayer(FrApiFrame(frame), 0, &models);
    return std::vector<HHandle>(models.Ptr(), models.Ptr() + models.Count());
}

TEST_F(GmSelectionScene, TheBorderFollowsTheTwoBitsAndRedrawsOnlyOnAChange) {
    const u32 row = Dialog(0, 0, 300, 40);
    const u32 sel = Child(row, GmCtlSelectionProc, 0, 0, 0, 300, 40);
    Frame();
    EXPECT_TRUE(Border(sel).empty()) << "a fresh highlight draws nothing";
    struct Step {
        u32 message, value;
        u32 bits;
    } steps[] = {
        {GM_SELECTION_MSG_SELECT, 1, 2},  // highlighted: piece 1
        {GM_SELECTION_MSG_HOVER, 1, 3},   // both: piece 2
        {GM_SELECTION_MSG_SELECT, 0, 1},  // active alone: piece 0
        {GM_SELECTION_MSG_HOVER, 0, 0},
    };
    // The bits carry over from step to step, 2, 3, 1 and then 0, so the order of the rows matters.
    for (const Step& s : steps) {
        FrameSendMessage(sel, s.message, s.value, 0);
        Frame();
        EXPECT_EQ(GmCtlSelectionGetBits(sel), s.bits);
        EXPECT_EQ(Border(sel).empty(), s.bits == 0) << s.bits;
    }
    // Setting a bit already set keeps the drawn border: no redraw.
    FrameSendMessage(sel, GM_SELECTION_MSG_HOVER, 1, 0);
    Frame();
    const std::vector<HHandle> drawn = Border(sel);
    ASSERT_FALSE(drawn.empty());
    FrameSendMessage(sel, GM_SELECTION_MSG_HOVER, 1, 0);
    Frame();
    EXPECT_EQ(Border(sel), drawn);
    FrameSendMessage(sel, GM_SELECTION_MSG_SELECT, 1, 0);
    Frame();
    EXPECT_NE(Border(sel), drawn);
}

}  // namespace
}  // namespace kvtest
