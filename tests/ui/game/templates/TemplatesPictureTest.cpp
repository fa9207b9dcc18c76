// The load window as the player sees it, with the content's own English
// texts on the software device: two stored skill templates by name, the one
// for another profession selected and greyed, and the load button's tooltip
// saying why it does not load. To make the golden again after a deliberate
// change:
//   KV_UPDATE_GOLDENS=1 build/tests/kv_ui_tests --gtest_filter='TemplatesPicture.*'

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "../../UiContent.h"
#include "client/AcctCliTemplate.h"
#include "client/ChCliApi.h"
#include "client/ChCliProfession.h"
#include "client/MsCliApi.h"
#include "client/MsCliGame.h"
#include "const/ConstChar.h"
#include "engine/controls/UiScene.h"
#include "frames/FrApi.h"
#include "frames/FrFont.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "frames/FrTooltip.h"
#include "host/gpu/GpuGolden.h"
#include "text/TextApi.h"
#include "ui/game/templates/TemplatesHelpers.h"
#include "ui/game/templates/TemplatesList.h"
#include "ui/game/templates/TemplatesLoad.h"

namespace kvtest {
namespace {

class TemplatesPicture : public UiTextScene {
protected:
    // Not the own character: the campaign checks stay out of the picture.
    static constexpr u32 kAgent = 12, kPrimary = 1, kOther = 3;
    TemplatesPicture() {
        std::vector<u32> ids = {3, 8, 9, 24, 27, 767, 50491, 54245, 54246, 59046, 59775, 59953};
        for (u32 id = 47348; id <= 47356; ++id) ids.push_back(id);
        for (u32 p = 0; p <= 10; ++p) ids.push_back(ConstCharGetProfessionName(p));
        strings = ContentStrings(ids);
    }
    void SetUp() override {
        UiTextScene::SetUp();
        if (HasFatalFailure()) return;
        FrFontResetTable();
        FrFontSetStep(0);
        const u32 size[2] = {12, 28};
        FrFontDefine(0, 0, 0, 0, size, 0, nullptr, nullptr);
        FrFontClearCache();
        char pattern[] = "/tmp/kvtplpXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        store = pattern;
        AcctCliTemplateSetUserDirForTest(std::u16string(store.begin(), store.end()).c_str());
        AcctCliTemplateLoadKind(kTemplateSkills);
        // An outpost, where templates load.
        MsCliSetInstanceTypeForTest(kMsCliInstanceOwn);
        ProfessionSet(kAgent, kPrimary, 0, 1);
        // Names travel coded, as the server's do.
        ChCliAgentSetName(kAgent, TextChars(TextFormat(8, {TextStr(7, u"Aria")})));
    }
    void TearDown() override {
        FrTextSetWatchForTest(nullptr);
        AcctCliTemplateClearAll();
        ProfessionRemove(kAgent);
        ChCliReset();
        UiTextScene::TearDown();
        AcctCliTemplateSetUserDirForTest(nullptr);
        std::error_code ec;
        if (!store.empty()) std::filesystem::remove_all(store, ec);
    }
    static u32 Save(const char16_t* name, u32 primary) {
        AcctSkillTemplate t{};
        t.primary = primary;
        u32 result = 0;
        AcctCliTemplateSaveSkill(name, &t, 1, &result);
        EXPECT_EQ(result, kAcctTemplateOk) << "storing";
        u32 cursor = 0;
        while (AcctCliTemplateNext(kTemplateSkills, &cursor))
            if (std::u16string(name) == AcctCliTemplateGetName(cursor)) return cursor;
        return 0;
    }
    static std::vector<std::u16string>& LaidOut() {
        static std::vector<std::u16string> s;
        return s;
    }
    std::string store;
};

TEST_F(TemplatesPicture, TheUnfitTemplatesLoadButtonSaysWhy) {
    ASSERT_EQ(strings[47356], u"This template is for a %str1%, but %str3% is a %str2%.") << "the content's texts";
    const std::u16string other = strings[ConstCharGetProfessionName(kOther)];
    const std::u16string own = strings[ConstCharGetProfessionName(kPrimary)];
    ASSERT_FALSE(other.empty() || own.empty()) << "the professions' names";
    const u32 fit = Save(u"Fit", kPrimary);
    const u32 unfit = Save(u"Unfit", kOther);
    ASSERT_NE(unfit, 0u);
    MovePixel(790, 5);
    const TemplatesOpenRecord request{kTemplateSkills, kAgent, {}};
    const TemplatesOpenRecord* param = &request;
    const u32 dialog = Dialog(200, 80, 400, 440);
    const u32 window = Child(dialog, TemplatesLoadProc, 0, 10, 10, 380, 420, uintptr_t(param));
    ASSERT_NE(window, 0u);
    Frames(8);
    const u32 list = FrameGetChild(window, kTemplatesLoadList);
    const TemplatesListSelection pick{unfit, 1};
    FrameSendMessage(list, TEMPLATES_LIST_MSG_SELECT, uintptr_t(&pick), 0);
    Frames(8);
    const u32 load = FrameGetChild(window, kTemplatesLoadLoad);
    ASSERT_TRUE(load && FrameIsVisible(load));
    EXPECT_FALSE(FrameIsEnabled(load)) << "it does not load";
    EXPECT_EQ(TemplatesListEntryUnfit(list, 2 * unfit + 1), 1u) << "and is greyed";
    EXPECT_EQ(TemplatesListEntryUnfit(list, 2 * fit + 1), 0u) << "the other one fits";
    ASSERT_TRUE(FrameHasTooltip(load));
    // The tooltip's text decodes on the text system's own time: the picture
    // waits until the reason's words are laid out, and one frame more draws them.
    LaidOut().clear();
    FrTextSetWatchForTest([](const char16_t* text, u32 length) {
        // A decoded text comes whole, with no length (~0).
        LaidOut().push_back(length == ~0u ? std::u16string(text) : std::u16string(text, length));
    });
    MoveTo(load);
    const std::u16string why = u"This template is for a " + other;
    const auto said = [&] {
        for (const std::u16string& t : LaidOut())
            if (t.find(why) != std::u16string::npos) return true;
        return false;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!said() && std::chrono::steady_clock::now() < until) Frame();
    FrTextSetWatchForTest(nullptr);
    ASSERT_TRUE(said()) << "the tooltip's text was never laid out";
    Frame();
    // The pointer rests on the disabled button and its tooltip is open.
    EXPECT_EQ(FrTipGetOwner(), FrFrameFromId(load));
    EXPECT_NE(FrameGetChild(FrameGetRoot(), FR_CHILD_TOOLTIP), 0u);
    // Above the folder's path, which names the test's own temporary folder:
    // its letters differ in width from run to run, so the line may wrap and
    // rise.
    const u32 height = 425;
    const std::vector<u32> top(frames.pixels.begin(), frames.pixels.begin() + frames.width * height);
    host::test::ExpectGoldenAt(std::string(KV_TEST_DATA) + "/ui/templates-load-reason.png", "templates-load-reason", top,
                               frames.width, height, 24, 40);
}

// The top row of the load window: each button at least 100 wide and wide
// enough for its whole label (measured on one line), the refresh button at
// the left edge, and the summary 1 unit below the row.
TEST_F(TemplatesPicture, TheLoadWindowsButtonsHoldTheirLabelsAboveTheSummary) {
    Save(u"Fit", kPrimary);
    const TemplatesOpenRecord request{kTemplateSkills, kAgent, {}};
    const TemplatesOpenRecord* param = &request;
    const u32 dialog = Dialog(200, 80, 400, 440);
    const u32 window = Child(dialog, TemplatesLoadProc, 0, 10, 10, 380, 420, uintptr_t(param));
    ASSERT_NE(window, 0u);
    Frames(8);
    float rowBottom = 1e9f;
    FrSizeF client{};
    for (u32 id : {kTemplatesLoadRefresh, kTemplatesLoadLoad, kTemplatesLoadCancel}) {
        SCOPED_TRACE(id);
        const u32 button = FrameGetChild(window, id);
        ASSERT_NE(button, 0u);
        ASSERT_TRUE(FrameIsVisible(button));
        FrPointF at{};
        FrSizeF size{};
        FrameGetGeometry(button, &at, &size, &client, nullptr);
        EXPECT_GE(size.w, 100.0f);
        EXPECT_GE(size.w, FrameMeasure(button, {0, 0}).w) << "the label is cut";
        EXPECT_FLOAT_EQ(at.y + size.h, client.h) << "in the top row";
        if (id == kTemplatesLoadRefresh) EXPECT_FLOAT_EQ(at.x, 0.0f);
        rowBottom = std::min(rowBottom, at.y);
    }
    const u32 summary = FrameGetChild(window, kTemplatesLoadSummary);
    ASSERT_NE(summary, 0u);
    FrPointF at{};
    FrSizeF size{};
    FrameGetGeometry(summary, &at, &size, nullptr, nullptr);
    EXPECT_FLOAT_EQ(at.y + size.h, rowBottom - 1) << "1 unit below the buttons";
}

}  // namespace
}  // namespace kvtest
