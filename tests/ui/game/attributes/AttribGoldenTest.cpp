// The attribute list's rows as the player sees them (shapes and layout: the
// harness draws no text), laid out by the content's row form: a row that can
// only be raised, one raised beyond what the free points pay for again (its
// increase button disabled), and one at the top rank (no increase button).
// Each cell of the button sheet has a colour of its own, so a state drawn
// from the wrong cell shows. To make the golden again after a deliberate
// change:
//   KV_UPDATE_GOLDENS=1 build/tests/kv_ui_tests --gtest_filter='AttribGolden.*'

#include "../inventory/InvFixture.h"

#include "client/ChCliAttrib.h"
#include "client/ChCliProfession.h"
#include "const/ConstAttrib.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrForm.h"
#include "ui/game/attributes/AttribList.h"

namespace kvtest {
namespace {

constexpr u32 kAgent = 41, kAttrForms = 0x4208;
constexpr u32 kFresh = 20, kRaised = 21, kTop = 22;

class AttribGolden : public GameUi {
protected:
    AttribGolden() { layOut = true; }
    void SetUp() override {
        GameUi::SetUp();
        if (HasFatalFailure()) return;
        InvWriteSheet(109042, 128, 64, 32, 32);
        const std::u16string forms = ContentForms("Attributes-");
        ASSERT_NE(forms.find(u"[Attributes-ListItem]"), std::u16string::npos) << "the content's forms";
        WriteText(kAttrForms, forms);
        Do([] {
            char16_t name[16] = {};
            FileIdToName(kAttrForms, name);
            FrameLoadForms(name);
            for (u32 a : {kFresh, kRaised, kTop}) ConstAttribSetProfessionForTest(a, 1);
        });
        EnterWorld(12, 0, 40);
        ASSERT_NE(View(), 0u);
    }
    void TearDown() override {
        Do([] { ConstAttribRestoreForTest(); });
        GameUi::TearDown();
    }
    bool Shown(u32 item, u32 which, bool* enabled) {
        u32 v = 0, e = 0;
        Do([&] {
            const u32 holder = FrameGetChild(item, which), b = holder ? FrameGetChild(holder, 0) : 0;
            v = b ? FrameIsVisible(b) : 0;
            e = b ? FrameIsEnabled(b) : 0;
        });
        *enabled = e != 0;
        return v != 0;
    }
};

TEST_F(AttribGolden, TheButtonsShowEachRowsState) {
    Do([] {
        AttribCreate(kAgent, 2, 0);
        ProfessionSet(kAgent, 1, 0, 0);
        AttribSet(kAgent, kFresh, 0, 0);
        AttribSet(kAgent, kRaised, 9, 10);
        AttribSet(kAgent, kTop, kAttribMaxRank, kAttribMaxRank);
    });
    u32 list = 0;
    Do([&] {
        list = FrameCreate(View(), 0x100, 0x7300, AttribListProc, 0, nullptr);
        FrameSetRect(list, {362, 200}, {300, 300});
        FrameSendMessage(list, ATTRIB_LIST_MSG_AGENT, kAgent, 0);
    });
    Run(64);
    u32 rows = 0;
    Do([&] { rows = CtlViewGetContent(FrameGetChild(list, 0)); });
    ASSERT_NE(rows, 0u);
    struct Case {
        u32 attribute;
        bool inc, incEnabled, dec;
    } cases[] = {{kFresh, true, true, false}, {kRaised, true, false, true}, {kTop, false, false, true}};
    for (const Case& c : cases) {
        u32 item = 0;
        Do([&] { item = CtlFrameListGetItem(rows, c.attribute); });
        ASSERT_NE(item, 0u) << c.attribute;
        bool enabled = false;
        EXPECT_EQ(Shown(item, kAttribItemInc, &enabled), c.inc) << c.attribute;
        if (c.inc) {
            EXPECT_EQ(enabled, c.incEnabled) << c.attribute;
        }
        EXPECT_EQ(Shown(item, kAttribItemDec, &enabled), c.dec) << c.attribute;
    }
    Golden("attribute-buttons", 8, 400);
}

}  // namespace
}  // namespace kvtest
