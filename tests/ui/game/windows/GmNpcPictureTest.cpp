// The dialog window as the player sees it, with texts, on the software
// device: the dialog text, an answer entry with its icon and three answers
// as buttons along the bottom. To make the golden again after a deliberate
// change:
//   KV_UPDATE_GOLDENS=1 build/tests/kv_ui_tests --gtest_filter='GmNpcPicture.*'

#include <gtest/gtest.h>

#include <string>

#include "../inventory/InvFixture.h"
#include "client/CharMsg.h"
#include "client/CliUiMsg.h"
#include "client/GdCliApi.h"
#include "engine/controls/UiScene.h"
#include "frames/FrApi.h"
#include "frames/FrFont.h"
#include "host/gpu/GpuGolden.h"
#include "text/TextApi.h"
#include "ui/UiMsg.h"
#include "ui/game/windows/GmNpc.h"

namespace kvtest {
namespace {

class GmNpcPicture : public UiTextScene {
protected:
    enum : u32 { kText = 100207, kAsk, kYes, kNo, kLater };
    GmNpcPicture() {
        strings = {{kText, u"Well met, traveller. The north road stays closed until the thaw."},
                   {kAsk, u"Ask about the thaw"},
                   {kYes, u"Yes"},
                   {kNo, u"No"},
                   {kLater, u"Later"}};
    }
    void SetUp() override {
        UiTextScene::SetUp();
        // Type of the size the game's windows are made for.
        FrFontResetTable();
        FrFontSetStep(0);
        const u32 size[2] = {12, 28};
        FrFontDefine(0, 0, 0, 0, size, 0, nullptr, nullptr);
        FrFontClearCache();
    }
    static const char16_t* Coded(u32 id) { return reinterpret_cast<const char16_t*>(TextGet(id)); }
};

TEST_F(GmNpcPicture, TheTextAnEntryWithItsIconAndThreeButtons) {
    ASSERT_NE(Coded(kText), nullptr);
    // The icon lists: cells of their own colour, so the entry's icon shows.
    InvWriteSheet(144536, 256, 128, 32, 32);
    InvWriteSheet(144537, 128, 64, 16, 16);
    MovePixel(790, 5);
    const CharMsgDialog d{1, 0, Coded(kText)};
    const u32 dialog = Dialog(220, 100, 360, 420);
    ASSERT_NE(Child(dialog, GmNpcProc, 0, 10, 10, 340, 400, uintptr_t(&d)), 0u);
    Frames(4);
    const struct {
        u32 icon, text, value;
    } answers[] = {{3, kAsk, 7}, {kGmNpcIconButton, kYes, 1}, {kGmNpcIconButton, kNo, 2}, {kGmNpcIconButton, kLater, 3}};
    for (const auto& a : answers) {
        const GdCliDialogText t{a.icon, Coded(a.text), a.value, 0};
        FrameBroadcast(UI_MSG_DIALOG_TEXT, uintptr_t(&t), 0);
        Frames(4);
    }
    Frames(40);
    host::test::ExpectGoldenAt(std::string(KV_TEST_DATA) + "/ui/npc-window.png", "npc-window", frames.pixels, frames.width,
                               frames.height, 24, 40);
}

}  // namespace
}  // namespace kvtest
