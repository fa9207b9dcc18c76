// The window kit: a text made with a text of the table holds that text, a
// text or a button label set by id replaces it, and a tooltip made from a text
// comes and goes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/controls/CtlText.h"
#include "engine/controls/UiScene.h"
#include "frames/FrApi.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "frames/FrTooltip.h"
#include "text/TextApi.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiMake.h"

namespace kvtest {
namespace {

// Over a button: the texts it is given (the engine's set-text message).
std::vector<std::u16string> s_labels;
u32 LabelRecorder(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    constexpr u32 kSetText = 70;
    if (info->code == kSetText && w) s_labels.push_back(reinterpret_cast<const char16_t*>(w));
    return FrameDefProc(info, w, l);
}

constexpr u32 kAccept = 5, kWords = 6, kTip = 7, kOther = 8;

class UiMakeTest : public UiTextScene {
protected:
    UiMakeTest() {
        strings[kAccept] = u"Accept";
        strings[kWords] = u"Plain words";
        strings[kTip] = u"A tip";
        strings[kOther] = u"Other";
    }
    static std::u16string Source(u32 frame) {
        TArray<char16_t> t;
        CtlTextGetSourceText(frame, &t);
        return t.Count() ? std::u16string(t.Ptr()) : std::u16string();
    }
    static std::u16string Coded(u32 id) { return std::u16string(TextChars(TextGet(id))); }
};

TEST_F(UiMakeTest, ATextHoldsItsTextAndASetTextOrLabelReplacesIt) {
    const u32 dialog = Dialog(0, 0, 600, 400);
    const u32 b = UiMakeButton(dialog, 3, UI_BTN_STYLE_BACKGROUND, kAccept, u"BtnAccept");
    const u32 t = UiMakeText(dialog, 4, 0, kWords, u"TxtWords");
    const u32 none = UiMakeText(dialog, 9, 0, UI_NO_TEXT);
    ASSERT_NE(b, 0u);
    ASSERT_NE(t, 0u);
    EXPECT_EQ(FrameGetChild(dialog, 3), b);
    EXPECT_EQ(FrameGetChild(dialog, 4), t);
    EXPECT_TRUE(FrameHasHandler(b, UiCtlBtnProc));
    EXPECT_EQ(Source(t), Coded(kWords));
    EXPECT_EQ(Source(none), u"") << "no text asked for, none set";
    s_labels.clear();
    FramePushHandler(b, LabelRecorder, 0);
    UiSetText(t, kOther);
    UiSetButtonText(b, kWords);
    UiSetText(0, kOther);  // a missing child is no error
    UiSetButtonText(0, kOther);
    EXPECT_EQ(Source(t), Coded(kOther));
    EXPECT_EQ(s_labels, (std::vector<std::u16string>{Coded(kWords)})) << "the button's new label";
}

TEST_F(UiMakeTest, ATooltipFromATextComesAndGoes) {
    const u32 dialog = Dialog(0, 0, 600, 400);
    const u32 b = UiMakeButton(dialog, 3, 0, UI_NO_TEXT);
    EXPECT_FALSE(FrameHasTooltip(b));
    UiSetTipText(b, kTip);
    EXPECT_TRUE(FrameHasTooltip(b));
    UiSetTipCoded(b, nullptr);
    EXPECT_FALSE(FrameHasTooltip(b));
    UiSetTipCoded(b, TextFormat(kTip, {}), 1024);
    EXPECT_TRUE(FrameHasTooltip(b));
    UiSetTipText(0, kTip);
}

}  // namespace
}  // namespace kvtest
