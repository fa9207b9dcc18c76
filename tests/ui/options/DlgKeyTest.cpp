// The key binding page: capturing keys, binding and unbinding, the line that
// tells a key's binding, and the defaults and undo buttons.

#include "ui/options/OptTestKit.h"

#include <vector>

#include "const/ConstKey.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlList.h"
#include "engine/controls/CtlText.h"
#include "frames/FrFrame.h"
#include "frames/FrKey.h"
#include "frames/FrMsg.h"
#include "text/TextApi.h"
#include "ui/options/DlgKey.h"

namespace kvtest {
namespace {

class DlgKeyTest : public OptScene {
protected:
    void SetUp() override {
        OptScene::SetUp();
        page = Child(dialog, DlgKeyProc, 0, 10, 10, 700, 500);
        // An action the default map leaves without keys (the page opens on
        // the first, which Space holds).
        Action(kFree);
    }
    u32 Part(u32 id) const { return FrameGetChild(page, id); }
    void Capture(u32 key) {
        const FrKeyMsg m{key, 0, 0};
        OptSend(Part(kDlgKeyCapture), FrMsgKeyDown, &m);
    }
    void Action(u32 action) { CtlFrameListGroupSet(Part(kDlgKeyActions), action); }
    u32 Keys() {
        u32 n = 0;
        FrameSendMessage(Part(kDlgKeyKeys), CTL_LIST_MSG_GET_COUNT, 0, reinterpret_cast<uintptr_t>(&n));
        return n;
    }
    bool Enabled(u32 id) const { return FrameIsEnabled(Part(id)) != 0; }
    std::u16string Line() const {
        TArray<char16_t> t(64);
        CtlTextGetSourceText(Part(kDlgKeyBinding), &t);
        return t.Count() ? t.Ptr() : u"";
    }
    static constexpr u32 kFree = 130;
    u32 page = 0;
};

TEST_F(DlgKeyTest, KeyOneSixteenAndKeysAlreadyBoundCannotBeBound) {
    EXPECT_FALSE(Enabled(kDlgKeyBind));
    Capture(kDlgKeyNever);
    EXPECT_FALSE(Enabled(kDlgKeyBind)) << "116 is swallowed";
    EXPECT_EQ(Line(), Coded(TextGet(1)));
    Capture(117);
    EXPECT_FALSE(Enabled(kDlgKeyBind)) << "a code past the keyboard is not captured";
    Capture(84);
    EXPECT_TRUE(Enabled(kDlgKeyBind));
    CtlBtnClick(Part(kDlgKeyBind));
    EXPECT_EQ(PrGetKeyBindings()[84], kFree);
    EXPECT_EQ(Keys(), 1u);
    Capture(84);
    EXPECT_FALSE(Enabled(kDlgKeyBind)) << "already bound to this action";
}

TEST_F(DlgKeyTest, BindingMovesAKeyFromItsOldAction) {
    Capture(85);
    CtlBtnClick(Part(kDlgKeyBind));
    Action(129);
    EXPECT_EQ(Keys(), 0u);
    Capture(85);
    EXPECT_TRUE(Enabled(kDlgKeyBind));
    CtlBtnClick(Part(kDlgKeyBind));
    EXPECT_EQ(PrGetKeyBindings()[85], 129u);
    Action(kFree);
    EXPECT_EQ(Keys(), 0u) << "gone from its old action";
}

TEST_F(DlgKeyTest, UnbindingWritesTheKeysOwnCode) {
    Capture(89);
    CtlBtnClick(Part(kDlgKeyBind));
    Capture(89);
    TextBuffer bound;
    TextBufferConcat(&bound, ConstKeyGetName(kFree));
    EXPECT_EQ(Line(), Coded(TextFormat(164, {TextCoded(10, bound.Ptr())})));
    EXPECT_FALSE(Enabled(kDlgKeyUnbind));
    FrameSendMessage(Part(kDlgKeyKeys), CTL_LIST_MSG_SELECT, 0, 0);
    FrameNotifyParent(Part(kDlgKeyKeys), CTL_LIST_NOTIFY_SELECTED, 0, 0);
    ASSERT_TRUE(Enabled(kDlgKeyUnbind));
    CtlBtnClick(Part(kDlgKeyUnbind));
    EXPECT_EQ(PrGetKeyBindings()[89], 89u);
    EXPECT_EQ(Keys(), 0u);
    TextBuffer unbound;
    TextBufferSet(&unbound, 165);
    EXPECT_EQ(Line(), Coded(TextFormat(164, {TextCoded(10, unbound.Ptr())})));
}

TEST_F(DlgKeyTest, DefaultsAndUndoDisableTheirButtons) {
    EXPECT_FALSE(Enabled(kDlgKeyDefaults)) << "the map is the default";
    EXPECT_FALSE(Enabled(kDlgKeyUndo));
    Capture(74);
    CtlBtnClick(Part(kDlgKeyBind));
    EXPECT_TRUE(Enabled(kDlgKeyDefaults));
    EXPECT_TRUE(Enabled(kDlgKeyUndo));
    CtlBtnClick(Part(kDlgKeyUndo));
    EXPECT_FALSE(Enabled(kDlgKeyUndo));
    EXPECT_EQ(PrGetKeyBindings()[74], ConstKeyGetDefaultMap()[74]) << "as it was at opening";
    Capture(74);
    CtlBtnClick(Part(kDlgKeyBind));
    CtlBtnClick(Part(kDlgKeyDefaults));
    EXPECT_FALSE(Enabled(kDlgKeyDefaults));
    EXPECT_EQ(PrGetKeyBindings()[74], ConstKeyGetDefaultMap()[74]);
}

// The right column holds the buttons side by side, each at least 130 wide
// and as high as it measures, within the page (half of them lay past its
// right edge, their labels clipped away), and the key list under them.
TEST_F(DlgKeyTest, TheRightColumnsButtonsAndListLieWithinThePage) {
    Frames(2);
    const FrRectF p = FrFrameFromId(page)->rect.outer;
    for (u32 id : {kDlgKeyUndo, kDlgKeyDefaults, kDlgKeyUnbind, kDlgKeyBind, kDlgKeyKeys, kDlgKeyBinding}) {
        const FrRectF r = FrFrameFromId(Part(id))->rect.outer;
        EXPECT_GE(r.x0, p.x0 - 0.01f) << id;
        EXPECT_LE(r.x1, p.x1 + 0.01f) << id;
        if (id == kDlgKeyKeys || id == kDlgKeyBinding) continue;
        EXPECT_GE(r.x1 - r.x0, 130.0f - 0.01f) << id;
        // As high as the button measures, or its margins leave no room for the label.
        EXPECT_GE(r.y1 - r.y0, FrameMeasure(Part(id), {r.x1 - r.x0, 1000}).h - 0.01f) << id;
    }
    const FrRectF undo = FrFrameFromId(Part(kDlgKeyUndo))->rect.outer;
    const FrRectF defaults = FrFrameFromId(Part(kDlgKeyDefaults))->rect.outer;
    EXPECT_LE(undo.x1, defaults.x0 + 0.01f) << "side by side";
}

}  // namespace
}  // namespace kvtest
