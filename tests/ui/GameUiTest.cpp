// The game-UI harness's own behaviour: goldens of the presented frame, the
// draw list, typed text and drags, and the map entry's answers.

#include "GameUi.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlText.h"
#include "game/controls/IconKit.h"

#include <gtest/gtest-spi.h>

#include <cstdlib>
#include <filesystem>

namespace kvtest {
namespace {

// Checks the harness through two fixtures derived from it. The golden tests write a picture of the
// presented frame into a temporary folder, alter or replace it there, and expect Golden() to pass
// or to fail with a given text. The drive tests place frames under the game frame, step the UI and
// read back the draw list, the edit's text, the drag's outcome or the messages sent to the server.
// The frame procs get no pointer to the test, so they share file-level variables with it, which a
// test sets before the frames run.
class GameUiGoldenTest : public GameUi {
protected:
    GameUiGoldenTest() { layOut = true; }
    void SetUp() override {
        GameUi::SetUp();
        // mkdtemp replaces the X's in place, so the pattern has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/kv-golden-XXXXXX";
        goldenFolder = mkdtemp(pattern);
        // The game frame's backdrop moves from frame to frame: without it the
        // picture holds still, so only the pixels a test changes differ.
        Do([&] { FrameShow(game, 0); });
        // Pictures left by an earlier run would falsify the checks for whether .actual.png and
        // .diff.png exist.
        Forget();
    }
    void TearDown() override {
        // The switch lives in the process's environment, so left set it would turn the next test's
        // comparison into a write.
        unsetenv("KV_UPDATE_GOLDENS");
        std::filesystem::remove_all(goldenFolder);
        Forget();
        GameUi::TearDown();
    }
    // What a mismatch leaves in the working folder (one name per test: ctest
    // runs them side by side there).
    void Forget() {
        for (const char* made : {".actual.png", ".diff.png"}) std::filesystem::remove(name + made);
    }
    // Read while the fixture is constructed, when GoogleTest already has the running test as the
    // current one.
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Writes the golden as KV_UPDATE_GOLDENS=1 does.
    void Update(const std::string& name) {
        // Set around this one call only: the Golden() calls that follow compare against the file
        // just written.
        setenv("KV_UPDATE_GOLDENS", "1", 1);
        Golden(name, 0);
        unsetenv("KV_UPDATE_GOLDENS");
    }
};

TEST_F(GameUiGoldenTest, TheUpdateSwitchWritesThePresentedFrameAndTheNextFrameMatchesIt) {
    Update(name);
    u32 w = 0, h = 0;
    std::vector<u32> golden;
    ASSERT_TRUE(host::test::ReadPng(goldenFolder + "/" + name + ".png", w, h, golden));
    ASSERT_EQ(w, Picture().width);
    ASSERT_EQ(h, Picture().height);
    // The golden reads back opaque, so the presented pixel's alpha is forced to 0xFF and only the
    // colours are compared.
    for (size_t i = 0; i < golden.size(); ++i) ASSERT_EQ(golden[i], Picture().pixels[i] | 0xFF000000u) << i;
    Golden(name, 0);
    EXPECT_FALSE(std::filesystem::exists(name + ".actual.png"));
}

TEST_F(GameUiGoldenTest, APixelFartherThanTheToleranceFailsAndLeavesTheActualAndTheDifference) {
    Update(name);
    u32 w = 0, h = 0;
    std::vector<u32> golden;
    ASSERT_TRUE(host::test::ReadPng(goldenFolder + "/" + name + ".png", w, h, golden));
    // One pixel 3 levels away in green, one 3 away in blue (wrapping stays away).
    for (size_t at : {size_t(0), golden.size() / 2}) {
        // The first pixel is changed in green (bits 8 to 15), the middle one in blue (bits 0 to
        // 7).
        const u32 shift = at ? 0 : 8;
        // A value of 200 becomes 197, and 1 becomes 4. Subtracting from 1 would wrap to 254, a
        // distance of 253, and the comparison with tolerance 3 below could not pass.
        const u32 c = golden[at] >> shift & 0xFF, moved = c >= 3 ? c - 3 : c + 3;
        golden[at] = (golden[at] & ~(0xFFu << shift)) | moved << shift;
    }
    ASSERT_TRUE(host::GpuWritePng(goldenFolder + "/" + name + ".png", w, h, golden.data(), w, false));
    // Both distances are 3, which is more than 2. The macro takes up the expected failure, so the
    // test fails only if Golden() does not report it.
    EXPECT_NONFATAL_FAILURE(Golden(name, 2), "2 pixels differ by more than 2");
    EXPECT_TRUE(std::filesystem::exists(name + ".actual.png"));
    ASSERT_TRUE(std::filesystem::exists(name + ".diff.png"));
    std::vector<u32> diff;
    ASSERT_TRUE(host::test::ReadPng(name + ".diff.png", w, h, diff));
    // The difference picture is white where a pixel is beyond the tolerance and opaque black
    // elsewhere; pixel 1 was left alone.
    EXPECT_EQ(diff[0], 0xFFFFFFFFu);
    EXPECT_EQ(diff[1], 0xFF000000u);
    EXPECT_EQ(diff[golden.size() / 2], 0xFFFFFFFFu);
    // A distance equal to the tolerance still passes.
    Golden(name, 3);
    Golden(name, 2, 2);  // two strays allowed
}

TEST_F(GameUiGoldenTest, APictureOfAnotherSizeFails) {
    const std::vector<u32> small(16 * 8, 0xFF000000u);
    ASSERT_TRUE(host::GpuWritePng(goldenFolder + "/" + name + ".png", 16, 8, small.data(), 16, false));
    Run(16);
    const std::string size = std::to_string(Picture().width) + "x" + std::to_string(Picture().height);
    // No channel can differ by more than 255, so with this tolerance only the size can make the
    // comparison fail.
    EXPECT_NONFATAL_FAILURE(Golden(name, 255), "the picture is " + size);
    EXPECT_TRUE(std::filesystem::exists(name + ".actual.png"));
}

}  // namespace
}  // namespace kvtest

namespace kvtest {
namespace {

constexpr u32 kSheet = 0x4301;

// A frame of the game frame at (x, y, w, h) root units.
u32 Place(u32 parent, FrProc proc, u32 id, float x, float y, float w, float h, u32 style = 0) {
    const u32 f = FrameCreate(parent, style, id, proc, 0, nullptr);
    FrameSetRect(f, {x, y}, {w, h});
    return f;
}

// A panel that paints the sheet over its area in content layer 2.
const char16_t* s_panelTexture = nullptr;
u32 PanelProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    // The layers are a bit mask: 4 is bit 2, the layer the quad is added to below.
    if (info->code == FrMsgPaint && (reinterpret_cast<const FrPaintInfo*>(w)->layers & 4)) {
        HHandle quad = FrModelTextureQuad({0, 0, 300, 200}, s_panelTexture, {16, 16}, {0, 0}, {16, 16}, 0, 0);
        FrameAddContent(info->frameId, 1, &quad, 2);
        HandleClose(quad);
    }
    return FrameDefProc(info, w, l);
}

class GameUiDriveTest : public GameUi {
protected:
    GameUiDriveTest() { layOut = true; }
};

TEST_F(GameUiDriveTest, TheDrawListNamesEachQuadsTextureAndEachTextRunByLayer) {
    WriteIconSheet(kSheet, 16, 16);
    char16_t name[8] = {};
    FileIdToName(kSheet, name);
    // PanelProc reads this pointer when it paints, so it is set before the panel exists.
    s_panelTexture = name;
    u32 panel = 0, label = 0;
    Do([&] {
        panel = Place(game, PanelProc, 90, 100, 100, 300, 200);
        label = Place(panel, CtlTextProc, 1, 10, 10, 200, 40);
        CtlTextSetLiteral(label, u"Hello there");
    });
    Run(48);
    const std::vector<GameUiDrawItem> list = DrawList(panel);
    ASSERT_FALSE(list.empty());
    const GameUiDrawItem* quad = nullptr;
    const GameUiDrawItem* text = nullptr;
    for (const GameUiDrawItem& d : list) {
        if (d.frame == panel && !d.IsText()) quad = &d;
        if (d.frame == label && d.IsText()) text = &d;
        EXPECT_TRUE(Within(d.frame, panel)) << "only the panel's frames";
    }
    ASSERT_NE(quad, nullptr);
    EXPECT_EQ(quad->layer, 2u);
    EXPECT_EQ(quad->texture, std::u16string(name));
    EXPECT_EQ(quad->file, kSheet);
    EXPECT_FLOAT_EQ(quad->rect.x1 - quad->rect.x0, 300);
    ASSERT_NE(text, nullptr) << "the label draws its text";
    EXPECT_EQ(text->text, u"Hello there");
    EXPECT_GT(text->layer, quad->layer);
    // Both pointers point into the list's own storage, so their offsets from its start are
    // positions in the drawing order.
    EXPECT_LT(&*quad - list.data(), &*text - list.data()) << "the panel first, its child over it";
    EXPECT_EQ(DrawnTexts(panel), std::vector<std::u16string>{u"Hello there"});
}

TEST_F(GameUiDriveTest, TypedTextReachesTheFocusedEdit) {
    u32 edit = 0;
    Do([&] {
        edit = Place(game, CtlEditProc, 91, 100, 100, 300, 40);
        // Type() names no frame; the text goes to whichever has the focus.
        FrameSetFocus(edit);
    });
    Type(u"Aria of the road");
    char16_t text[64] = {};
    Do([&] { CtlEditGetText(edit, 64, text); });
    EXPECT_EQ(std::u16string(text), u"Aria of the road");
}

// The drag's source and target: the target takes kind 7 and keeps the data.
u32 s_dropped = 0, s_finished = ~0u;
// Serves the source and the target alike. While dragging over and dropping, accepted holds the
// address of a u32 to write the answer to; in the finished message it holds the answer itself and
// must not be dereferenced.
u32 DragTargetProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgDragOver || info->code == FrMsgDrop) {
        const auto* d = reinterpret_cast<const FrDragMsg*>(w);
        if (d->kind == 7) *reinterpret_cast<u32*>(d->accepted) = 1;
        if (info->code == FrMsgDrop && d->kind == 7) s_dropped = *reinterpret_cast<const u32*>(d->data);
        return 0;
    }
    if (info->code == FrMsgDragFinished) s_finished = u32(reinterpret_cast<const FrDragMsg*>(w)->accepted);
    return FrameDefProc(info, w, l);
}

TEST_F(GameUiDriveTest, ATypedDragIsDroppedWhereTheMouseLetsGo) {
    u32 source = 0;
    Do([&] {
        source = Place(game, DragTargetProc, 92, 0, 0, 100, 100);
        const u32 target = Place(game, DragTargetProc, 93, 500, 300, 200, 200);
        FrameSetMouseFlags(target, FR_MOUSE_DROP, 0);
    });
    struct Case {
        u32 kind;
        float x, y;
        u32 dropped, finished;
    };
    // The target covers x 500 to 700 and y 300 to 500. Kind 7 at (600, 400) is taken: 41 arrives
    // and the source hears 1. Kind 3 at the same point is refused, and kind 7 at (300, 400) lies
    // left of the target, so both leave s_dropped at 0 and finish with 0.
    const Case cases[] = {{7, 600, 400, 41, 1}, {3, 600, 400, 0, 0}, {7, 300, 400, 0, 0}};
    for (const Case& c : cases) {
        s_dropped = 0;
        s_finished = ~0u;
        const u32 data = 41;
        Drag(source, c.kind, &data, sizeof data, c.x, c.y);
        EXPECT_EQ(s_dropped, c.dropped) << c.kind << " at " << c.x;
        EXPECT_EQ(s_finished, c.finished) << c.kind << " at " << c.x;
    }
}

TEST_F(GameUiDriveTest, TheMapEntrySaysHelloOnceTheServerIsConnectedAndTheMapKnown) {
    Travel(12, 0);
    const std::vector<loopsrv::Msg> hello = AllSent(152);
    // Exactly one: a hello sent again on a later step would fail here, and the access to hello[0]
    // needs the check.
    ASSERT_EQ(hello.size(), 1u);
    EXPECT_EQ(hello[0].fields.size(), 2u) << "the two text languages";
}

}  // namespace
}  // namespace kvtest
