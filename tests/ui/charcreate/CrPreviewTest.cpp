// The equipment preview, its download indicator and the item colours: which
// preview items the character wears in which state, items that wait for
// their files, and the pickers.

#include "../GameUi.h"

#include <functional>
#include <map>
#include <vector>

#include "base/rtl/Random.h"
#include "client/ChCliApi.h"
#include "client/ItCliApi.h"
#include "engine/controls/CtlBtn.h"
#include "frames/FrContent.h"
#include "frames/FrMsg.h"
#include "platform/storage/File.h"
#include "ui/UiMsg.h"
#include "ui/UiPregame.h"
#include "ui/charcreate/CrAppearanceDoll.h"
#include "ui/charcreate/CrContext.h"
#include "ui/charcreate/CrDownload.h"
#include "ui/charcreate/CrItemColor.h"
#include "ui/charcreate/CrMsg.h"
#include "ui/game/controls/GmCtlColorPick.h"

namespace kvtest {
namespace {

using loopsrv::Num;

// A position the scene was never told about has no entry, yet reading it with [] gives 0 as well;
// only the comparison of the whole map tells the two apart.
std::map<u32, u32> s_worn;  // equipment position -> the item the scene shows
u32 s_waitingToBeUsed = 0;

// Plays the pregame scene: an equipment message brings a UiPregameEquipment by address in w, and
// the answer to the leave query is OR-ed in so that bits set by others stay.
u32 SceneProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == kUiPregameSetNewCharEquipment && w) {
        const auto* e = reinterpret_cast<const UiPregameEquipment*>(w);
        s_worn[e->slot] = e->itemId;
    }
    if (info->code == UI_MSG_LEAVE_QUERY && w) *reinterpret_cast<u32*>(w) |= s_waitingToBeUsed;
    return FrameDefProc(info, w, l);
}

// These two ids tie the received messages together: SetUp announces both, and Give refers to them
// to place an item.
constexpr u32 kOwn = 40, kEquip = 50;
// Items by equipment position, with their files.
struct Preview {
    u32 item, position, file;
};
constexpr Preview kItems[] = {{71, 0, 0x5101}, {72, 1, 0x5102}, {73, 2, 0x5103}, {74, 4, 0x5104}, {75, 5, 0x5105}};

class CrPreviewTest : public GameUi {
protected:
    void SetUp() override {
        GameUi::SetUp();
        s_worn.clear();
        s_waitingToBeUsed = 0;
        Do([&] {
            CrAppearanceDollResetFilesForTest();
            RandomSeed(7, 11);
            // The scene is made first because the context is created with its id.
            scene = FrameCreate(root, 0, 0x302, SceneProc, 0, nullptr);
            FrameRegisterNotify(scene, UI_MSG_LEAVE_QUERY);
            c = CrContextCreate(scene);
            CrContextSetState(c, 3);
        });
        ASSERT_TRUE(Recv(328, {Num(kOwn), Num(0)}));
        ASSERT_TRUE(Recv(323, {Num(kOwn), Num(2), Num(6), Num(kEquip), Num(9), Num(0)}));
    }
    void TearDown() override {
        Do([&] {
            // The step was given the context's address when it was made, so it goes before the
            // context does.
            if (step) FrameDestroy(step);
            FrameDestroy(scene);
            CrContextDestroy(c);
            CrAppearanceDollResetFilesForTest();
        });
        GameUi::TearDown();
    }
    void Give(const Preview& p, bool withFile) {
        // 355 introduces the item with its file and 322 then puts it at its position, so the order
        // matters. Without withFile the item waits until the test writes the file itself.
        ASSERT_TRUE(Recv(355, {Num(p.item), Num(p.file), Num(2), Num(0), Num(0), Num(0), Num(0), Num(0), Num(0)}));
        ASSERT_TRUE(Recv(322, {Num(kOwn), Num(p.item), Num(kEquip), Num(p.position)}));
        if (withFile) WriteText(p.file, u"file");
    }
    void Make(FrProc proc) {
        Do([&] {
            // An earlier step is not destroyed here; a test that makes several has to do that
            // itself first.
            step = FrameCreate(root, 0, 0x310, proc, uintptr_t(c), nullptr);
            FrameSetRect(step, {0, 0}, {800, 600});
        });
    }
    // Frames until the condition holds (a file written to the archive is
    // read in the background) or 3 s have passed.
    bool Until(const std::function<bool()>& done) {
        // 190 frames of 16 ms are 3040 ms. The condition is asked before each frame, so one that
        // already holds costs no time.
        for (u32 i = 0; i < 190; ++i) {
            bool ok = false;
            Do([&] { ok = done(); });
            if (ok) return true;
            Run(16);
        }
        return false;
    }
    bool Settled() {
        return Until([&] { return CrAppearanceDollWaiting(step) == 0; });
    }
    CrContext* c = nullptr;
    u32 scene = 0, step = 0;
};

TEST_F(CrPreviewTest, TheStateDecidesWhatTheCharacterWears) {
    for (const Preview& p : kItems) Give(p, true);
    Make(CrAppearanceDollProc);
    // With no file outstanding, an empty position in the map comes from the state or from having
    // no item.
    ASSERT_TRUE(Settled());
    // State 3: nothing at positions 0, 1 and 4.
    EXPECT_EQ(s_worn, (std::map<u32, u32>{{0, 0}, {1, 0}, {2, 73}, {3, 0}, {4, 0}, {5, 75}, {6, 0}}));
    Do([&] { CrContextSetState(c, 4); });
    ASSERT_TRUE(Settled());
    EXPECT_EQ(s_worn[0], 71u);
    EXPECT_EQ(s_worn[1], 72u);
    EXPECT_EQ(s_worn[4], 0u) << "the helm needs the show-head option";
    Do([&] { CrContextSetOption(c, CR_OPTION_SHOW_HEAD); });
    EXPECT_EQ(s_worn[4], 74u);
    // State 5 empties the head position even though the show-head option is still set.
    Do([&] { CrContextSetState(c, 5); });
    EXPECT_EQ(s_worn[4], 0u);
    EXPECT_EQ(s_worn[0], 0u);
}

TEST_F(CrPreviewTest, ItemsWaitForTheirFilesWithAnIconEachThatSlidesIntoPlace) {
    Give(kItems[2], false);  // torso, position 2
    Give(kItems[4], false);  // feet, position 5
    Make(CrAppearanceDollProc);
    u32 download = 0;
    Do([&] { download = FrameGetChild(step, kCrDollDownload); });
    // One bit per equipment position: 4 for the torso and 32 for the feet.
    EXPECT_EQ(CrAppearanceDollWaiting(step), (1u << 2) | (1u << 5));
    EXPECT_EQ(s_worn[2], 0u);
    CrDownloadIcon icons[4] = {};
    u32 n = 0;
    // There is room for four although two are expected, so that a surplus icon would show in n.
    Do([&] { n = CrDownloadGetIcons(download, icons, 4); });
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(icons[0].position, 2u);
    EXPECT_EQ(icons[1].position, 5u);
    EXPECT_FLOAT_EQ(icons[1].goalX - icons[0].goalX, kCrDownloadIconStep);
    // Kept for the exact comparison after the torso is done, when the feet icon must have taken
    // over this place.
    const float first = icons[0].goalX;
    Run(100);
    EXPECT_EQ(s_worn[2], 0u) << "no time-out";
    // The first file arrives: its item goes on, the second icon slides left.
    WriteText(kItems[2].file, u"file");
    EXPECT_TRUE(Until([&] { return s_worn[2] == 73u; }));
    EXPECT_EQ(CrAppearanceDollWaiting(step), 1u << 5);
    Do([&] { n = CrDownloadGetIcons(download, icons, 4); });
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(icons[0].goalX, first);
    EXPECT_LT(icons[0].progress, 1.0f);
    // The slide takes up to a second, so 1100 ms carry it to its end.
    Run(1100);
    Do([&] { n = CrDownloadGetIcons(download, icons, 4); });
    EXPECT_FLOAT_EQ(icons[0].progress, 1.0f) << "within one second";
    FrPointF at{};
    // An icon's child id is its position plus 1, here for position 5, the feet.
    Do([&] { FrameGetGeometry(FrameGetChild(download, 5 + 1), &at, nullptr, nullptr, nullptr); });
    EXPECT_NEAR(at.x, first, 0.5f) << "moved to its new place (pixel-snapped)";
    // While a created character waits to be used, nothing more goes on.
    s_waitingToBeUsed = 2;
    WriteText(kItems[4].file, u"file");
    // The leave query now answers 2, and having the file is not enough. The last check shows that
    // the item goes on once the answer is 0 again.
    Run(500);
    EXPECT_EQ(s_worn[5], 0u);
    s_waitingToBeUsed = 0;
    EXPECT_TRUE(Until([&] { return s_worn[5] == 75u; }));
}

TEST_F(CrPreviewTest, PickersStartBrightByProfessionAndAHeadColourShowsTheHead) {
    Do([&] { CrContextSetState(c, 4); });
    struct Case {
        u32 profession, bright;
    };
    for (const Case& k : {Case{1, 0}, Case{6, 1}, Case{9, 0}}) {
        Do([&] {
            // Writing the field directly asks the server for nothing. The test looks at the
            // brightness a group starts with, hence a new group for each case.
            c->profession = k.profession;
            if (step) FrameDestroy(step);
            step = 0;
        });
        Make(CrItemColorGroupProc);
        Do([&] {
            for (u32 s = 0; s < kCrItemColorPickers; ++s)
                EXPECT_FLOAT_EQ(FrameGetAlpha(FrameGetChild(step, s)), s == k.bright ? 1.0f : 0.1f)
                    << "profession " << k.profession << " picker " << s;
        });
    }
    EXPECT_FALSE(c->options & CR_OPTION_SHOW_HEAD) << "selecting the current dyes chose nothing";
    // The player picks a head colour: the dye is set and the head shows.
    Do([&] {
        const u32 head = FrameGetChild(step, 0);
        // The notice is sent by hand in place of a click. 3 is the chosen colour, and the slot
        // must end up with the context's preset dye 3.
        FrameNotifyParent(FrameGetChild(head, kCrPickColors), GM_COLORPICK_NOTIFY_PICKED, 3, 0);
        EXPECT_TRUE(CtlBtnIsChecked(FrameGetChild(head, kCrPickShowHead)));
    });
    EXPECT_TRUE(c->options & CR_OPTION_SHOW_HEAD);
    EXPECT_EQ(CrContextSlotDye(c, 0), CrContextPresetDye(3));
}

// Byte 77 of a helm: 6 and 9 take no dye, so the head picker hides its
// swatches; any other value shows them.
TEST_F(CrPreviewTest, AHelmThatTakesNoDyeHidesTheHeadSwatches) {
    Do([&] { CrContextSetState(c, 4); });
    Give(kItems[3], true);  // the helm at position 4
    ASSERT_TRUE(Recv(357, {Num(kItems[3].item), Num(0), Num(1), loopsrv::Text(u"Helm"), Num(0)}));
    Make(CrItemColorGroupProc);
    // The group is made once, so 5 after 6 and 9 also shows that hidden swatches come back.
    for (const auto& [classByte, shown] : std::vector<std::pair<u32, bool>>{{6, false}, {9, false}, {5, true}}) {
        ASSERT_TRUE(Recv(351, {Num(kItems[3].item), Num(classByte)}));
        u32 visible = 2;
        Do([&] {
            FrameBroadcast(CR_MSG_ITEM_CHANGED, 0, 0);
            visible = FrameIsVisible(FrameGetChild(FrameGetChild(step, 0), kCrPickColors));
        });
        EXPECT_EQ(visible != 0, shown) << classByte;
    }
}

}  // namespace
}  // namespace kvtest
