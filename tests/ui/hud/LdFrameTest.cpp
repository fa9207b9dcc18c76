// The loading screen in the game frame: its children and texts, the picture
// it chooses or the capture of the loaded map, the progress it repaints at
// most five times a second, the server address, the device setting it holds,
// and the fade that ends it when the world view comes.

#include "../GameUi.h"
#include "../game/controls/IconKit.h"

#include <string>

#include "base/rtl/Log.h"
#include "const/ConstMission.h"
#include "engine/controls/CtlText.h"
#include "engine/map/MapSight.h"
#include "frames/FrContent.h"
#include "graphics/core/GrDev.h"
#include "graphics/d3d9/Dx9Effect.h"
#include "graphics/material/GrMatWriter.h"
#include "host/gpu/ShaderWriter.h"
#include "text/TextApi.h"
#include "ui/hud/LdFrame.h"

namespace kvtest {
namespace {

// Drives the loading screen through the game frame's connecting notification and checks the texts,
// pictures and settings that follow. Progress and server address live in file-level stores which
// hooks read on each call, so a test changes a store and then runs time forward for the screen to
// notice. Warnings are gathered by a log sink and counted by a part of their text. SetUp clears
// the stores before it installs the hooks and the sink, and TearDown takes them out before the
// base fixture closes.
DnProgress s_progress{};
std::vector<std::u16string> s_warnings;
void KeepWarning(u32 level, const char16_t* text) {
    // Other levels are dropped, so a line logged at another level never enters the counts.
    if (level == 2) s_warnings.push_back(text);
}
// Counts the lines that hold the part, once for each line however often it occurs there. The list
// is not emptied here, so counts add up over several loads unless a test clears it.
u32 Warnings(const char16_t* part) {
    u32 n = 0;
    for (const std::u16string& w : s_warnings) n += w.find(part) != std::u16string::npos;
    return n;
}
// The hook copies all 24 bytes, so the buffer it is given must hold that many. While it stays zero
// the screen keeps its server line hidden.
u8 s_address[24] = {};

// Copies a zero-terminated coded text unit by unit so that it compares as a string. Null gives an
// empty string.
std::u16string Words(const u16* coded) {
    std::u16string s;
    while (coded && *coded) s.push_back(char16_t(*coded++));
    return s;
}

class LdFrameTest : public GameUi {
protected:
    void SetUp() override {
        GameUi::SetUp();
        // The signature goes back to 0, so the first call of Progress in a test makes key 1.
        s_progress = {};
        std::memset(s_address, 0, sizeof s_address);
        LdFrameSetProgressForTest([](DnProgress* out) { *out = s_progress; });
        LdFrameSetServerAddressForTest([](u8* out) { std::memcpy(out, s_address, sizeof s_address); });
        s_warnings.clear();
        // Added after the base setup, so warnings logged during that setup are not counted.
        LogAddSink(KeepWarning);
    }
    void TearDown() override {
        LogRemoveSink(KeepWarning);
        LdFrameSetProgressForTest(nullptr);
        LdFrameSetServerAddressForTest(nullptr);
        GameUi::TearDown();
    }
    // The game frame's notification that a map load begins.
    void Load(u32 map, u32 sameMap = 0, u32 notify = 0) {
        // The record is a local and is gone once Load returns. The frame step below still runs
        // within its life.
        const u32 record[3] = {map, sameMap, notify};
        Notify(UI_MSG_GAME_CONNECTING, uintptr_t(record));
        Run(16);
    }
    // Looked up anew at each call, so it gives 0 once the screen has ended; Child passes that 0 on
    // instead of asking a missing frame for its children.
    u32 Screen() { return Find({kUiGameLoad}); }
    u32 Child(u32 id) { return Screen() ? FrameGetChild(Screen(), id) : 0; }
    // Reads the text as it was set on the control, still coded. It can thus be compared with Coded
    // below without waiting for a decode. It stops at the first zero or at the end of the array.
    std::u16string Source(u32 frame) {
        std::u16string s;
        Do([&] {
            TArray<char16_t> text(64);
            CtlTextGetSourceText(frame, &text);
            for (u32 i = 0; i < text.Count() && text[i]; ++i) s.push_back(text[i]);
        });
        return s;
    }
    // Builds the expected coded text. Without parameters it takes the plain text, otherwise the
    // formatted one, and it copies the words before the closure ends.
    std::u16string Coded(u32 id, TextParams params = {}) {
        std::u16string s;
        Do([&] { s = Words(params.size() ? TextFormat(id, params) : TextGet(id)); });
        return s;
    }
    // A progress read with a new key.
    void Progress(u32 phase, u32 bytes, u32 speed, s32 remaining, u32 percent = 40) {
        // The signature must change, because the screen ignores values that come under the key it
        // has already shown. The third value is the percentage in 4096ths: 40 gives 40 * 4096 /
        // 100 = 1638.
        s_progress = {s_progress.signature + 1, percent, percent * 4096 / 100, phase, bytes, speed, remaining};
    }
};

TEST_F(LdFrameTest, TheScreenStandsAsChildZeroWithItsChildren) {
    WriteIconSheet(134761, 64, 32);
    Load(0);
    ASSERT_NE(Screen(), 0u);
    EXPECT_TRUE(FrameHasHandler(Screen(), LdFrameProc));
    for (u32 id : {kLdChildArt, kLdChildServer, kLdChildProgress, kLdChildMission, kLdChildStatus, kLdChildCount,
                   kLdChildPicture, kLdChildBand})
        EXPECT_NE(Child(id), 0u) << id;
    // The child ids leave 7 unused.
    EXPECT_EQ(Child(7), 0u);
    const u32* row = ConstMissionGet(0);
    // Word 29 of a mission row is the text id of the name shown for the map.
    EXPECT_EQ(Source(Child(kLdChildMission)), Coded(row[29]));
    // The cleared store reads as phase 0, which shows text 680.
    EXPECT_EQ(Source(Child(kLdChildStatus)), Coded(680));
    EXPECT_FALSE(FrameIsVisible(Child(kLdChildServer))) << "no address yet";
    EXPECT_EQ(LdFrameLastBackgroundForTest().file, 134761u);
    EXPECT_EQ(LdFrameLastBackgroundForTest().preview, 0u);
}

TEST_F(LdFrameTest, PictureFollowsTheRowAndUnknownMapsTakeRowZeros) {
    EXPECT_EQ(LdFramePictureFile(0), 134761u);
    EXPECT_EQ(LdFramePictureFile(kConstMissionCount), 134761u);
    EXPECT_EQ(LdFramePictureFile(~0u), 134761u);
    for (u32 map = 0; map < kConstMissionCount; ++map) {
        const u32 word = ConstMissionGet(map)[2];
        // Word 2 of the row selects the picture. Values past 26 have none of their own and fall
        // back to the file of row 0; rows with 26 or less are not checked here.
        if (word > 26) {
            EXPECT_EQ(LdFramePictureFile(map), 134761u) << map;
        }
    }
    // An unknown map shows no name.
    Load(900);
    ASSERT_NE(Screen(), 0u);
    EXPECT_EQ(Source(Child(kLdChildMission)), u"");
    EXPECT_EQ(LdFrameLastBackgroundForTest().file, 134761u);
}

TEST_F(LdFrameTest, PreviewOnlyWhenEveryConditionHolds) {
    WriteIconSheet(134761, 64, 32);
    ShowWindow(1280, 720);
    // The map of the world view stays loaded under the screen.
    EnterWorld(0, 0, 40);
    bool mapLoaded = false;
    Do([&] { mapLoaded = MapExists() != 0; });
    // Without this check the last case below could fail merely because no world was there to
    // capture.
    ASSERT_TRUE(mapLoaded);
    struct Case {
        u32 map, sameMap;
        bool preview;
    };
    // The first two cases each miss a condition: map 855 gets no preview although sameMap is set,
    // and map 0 gets none while sameMap is clear. Only the third meets them all.
    for (const Case& c : {Case{855, 1, false}, Case{0, 0, false}, Case{0, 1, true}}) {
        Load(c.map, c.sameMap);
        ASSERT_NE(Screen(), 0u);
        const LdFrameBackground b = LdFrameLastBackgroundForTest();
        EXPECT_EQ(b.preview, c.preview ? 1u : 0u) << c.map << " " << c.sameMap;
        if (c.preview) {
            // The preview takes the place of the picture, so no file is named.
            EXPECT_EQ(b.file, 0u);
            // 1280 x 720 rises to 2048 x 1024, each side then limited to 1024.
            EXPECT_EQ(b.size[0], 1024u);
            EXPECT_EQ(b.size[1], 1024u);
        } else {
            EXPECT_EQ(b.file, LdFramePictureFile(c.map));
        }
    }
}

// Asks for the preview as the accepted case above does, but without entering a world first. The
// screen falls back to the picture file and logs one warning.
TEST_F(LdFrameTest, PreviewWithoutALoadedMapShowsThePicture) {
    WriteIconSheet(134761, 64, 32);
    Load(0, 1);
    ASSERT_NE(Screen(), 0u);
    EXPECT_EQ(LdFrameLastBackgroundForTest().preview, 0u);
    EXPECT_EQ(LdFrameLastBackgroundForTest().file, 134761u);
    EXPECT_EQ(Warnings(u"no map is loaded"), 1u);
}

TEST_F(LdFrameTest, ProgressTexts) {
    Load(0);
    struct Case {
        u32 phase, bytes, speed;
        s32 remaining;
        u32 text;
        std::vector<u32> nums;
    };
    // In phase 2 the size changes form at 1000 KB. Below that, text 681 shows whole KB; from
    // there, text 682 shows a whole number and a tenth, so 1000 KB gives 1 and 0, and 1536 KB
    // gives 1 and 5. Speed is rounded to the nearest KB: 511 bytes give 0 and 512 give 1. Phases 1
    // and 9 show the same text as phase 0.
    const Case cases[] = {
        {0, 0, 0, 5, 680, {}},
        {2, 999 * 1024, 0, 5, 681, {999, 0}},
        {2, 1000 * 1024, 1024, 5, 682, {1, 0, 1}},
        {2, 1536 * 1024, 0, 5, 682, {1, 5, 0}},
        {2, 10 * 1024, 511, 5, 681, {10, 0}},
        {2, 10 * 1024, 512, 5, 681, {10, 1}},
        {3, 0, 0, 5, 683, {}},
        {4, 0, 0, 5, 684, {}},
        {5, 0, 0, 5, 685, {}},
        {1, 0, 0, 5, 680, {}},
        {9, 0, 0, 5, 680, {}},
        {4, 0, 0, -1, 684, {}},
    };
    for (const Case& c : cases) {
        Progress(c.phase, c.bytes, c.speed, c.remaining);
        // Longer than the 200 ms between repaints, so each case is on screen before it is
        // compared.
        Run(208);
        std::u16string want;
        if (c.nums.size() == 2)
            want = Coded(c.text, {TextNum(1, c.nums[0]), TextNum(2, c.nums[1])});
        else if (c.nums.size() == 3)
            want = Coded(c.text, {TextNum(1, c.nums[0]), TextNum(2, c.nums[1]), TextNum(3, c.nums[2])});
        else
            want = Coded(c.text);
        EXPECT_EQ(Source(Child(kLdChildStatus)), want) << c.phase << " " << c.bytes << " " << c.speed;
        // A remaining value of -1 means there is no estimate and shows text 1. Other values go
        // into text 686 as a number.
        EXPECT_EQ(Source(Child(kLdChildCount)),
                  c.remaining == -1 ? Coded(1) : Coded(686, {TextNum(1, u32(c.remaining))}));
    }
}

TEST_F(LdFrameTest, RepaintsAtMostEvery200MsAndNeverForAnUnchangedKey) {
    Load(0);
    Run(208);
    // A new key every 48 ms over one second: five repaints at most.
    u32 repaints = 0;
    std::u16string last = Source(Child(kLdChildStatus));
    for (u32 i = 0; i < 20; ++i) {
        // The byte count grows with the key, so every repaint shows a different text and can be
        // counted by comparison. Twenty steps of 48 ms make 960 ms, which leaves room for four or
        // five repaints.
        Progress(2, (i + 1) * 1024, 0, 3);
        Run(48);
        const std::u16string now = Source(Child(kLdChildStatus));
        if (now != last) ++repaints;
        last = now;
    }
    EXPECT_GE(repaints, 4u);
    EXPECT_LE(repaints, 5u);
    // Lets the last key be painted first. Otherwise that late repaint would look like a change
    // under an unchanged key.
    Run(208);
    last = Source(Child(kLdChildStatus));
    // Same key, other values: nothing changes however long it waits.
    s_progress.bytes = 700 * 1024;
    Run(1000);
    EXPECT_EQ(Source(Child(kLdChildStatus)), last);
}

TEST_F(LdFrameTest, ServerAddressShowsOnceKnown) {
    Load(0);
    Run(100);
    EXPECT_FALSE(FrameIsVisible(Child(kLdChildServer)));
    // A socket address record: family 2, port, then 10.1.2.3.
    s_address[0] = 2;
    // The port stands high byte first, 0x1A0B or 6667. It does not appear in the expected text,
    // which holds the address alone.
    s_address[2] = 0x1A;
    s_address[3] = 0x0B;
    s_address[4] = 10;
    s_address[5] = 1;
    s_address[6] = 2;
    s_address[7] = 3;
    // One short step is enough: the address does not wait for the 200 ms of the progress texts.
    Run(16);
    EXPECT_TRUE(FrameIsVisible(Child(kLdChildServer)));
    EXPECT_EQ(Source(Child(kLdChildServer)), Coded(8, {TextStr(7, u"10.1.2.3")}));
}

TEST_F(LdFrameTest, HoldsDeviceSettingThreeForItsLife) {
    u32 before = 0;
    Do([&] {
        // Modes 0 and 2 both start from 7, a value other than the 25 the screen sets, so taking
        // and giving back the setting are both visible.
        GrDeviceSetSetting(nullptr, 0, 3, 7);
        GrDeviceSetSetting(nullptr, 2, 3, 7);
        before = GrDeviceGetModeSetting(nullptr, 2, 3);
    });
    Load(0);
    u32 during[2] = {};
    Do([&] { during[0] = GrDeviceGetModeSetting(nullptr, 0, 3), during[1] = GrDeviceGetModeSetting(nullptr, 2, 3); });
    EXPECT_EQ(during[0], 25u);
    EXPECT_EQ(during[1], 25u);
    // Destroyed directly, without the closing message, so giving the setting back must not depend
    // on the fade.
    Do([&] { FrameDestroy(Screen()); });
    u32 after[2] = {};
    Do([&] { after[0] = GrDeviceGetModeSetting(nullptr, 0, 3), after[1] = GrDeviceGetModeSetting(nullptr, 2, 3); });
    EXPECT_EQ(after[0], before);
    EXPECT_EQ(after[1], before);
}

TEST_F(LdFrameTest, MessageSixtyFourFadesOverThreeSecondsAndEnds) {
    Load(0);
    const u32 screen = Screen();
    Do([&] { FrameSendMessage(screen, kLdMsgClose, 0, 0); });
    // About half of the 3000 ms fade: 1 - 1504 / 3000 is close to 0.5.
    Run(1504);
    ASSERT_EQ(Screen(), screen) << "still fading";
    float alpha = 0;
    Do([&] { alpha = FrameGetAlpha(screen); });
    EXPECT_NEAR(alpha, 0.5f, 0.05f);
    // Closing stops the progress display.
    const std::u16string status = Source(Child(kLdChildStatus));
    Progress(4, 0, 0, 1);
    // Twice the repaint interval, so a display that was still running would have taken the new key
    // by now.
    Run(400);
    EXPECT_EQ(Source(Child(kLdChildStatus)), status);
    // Brings the time since the closing message to 1504 + 400 + 1200 = 3104 ms, just past the end
    // of the fade.
    Run(1200);
    EXPECT_EQ(Screen(), 0u);
}

TEST_F(LdFrameTest, EnteringTheWorldFadesTheScreenInsteadOfDestroyingIt) {
    Load(0);
    const u32 screen = Screen();
    ASSERT_NE(screen, 0u);
    EnterWorld(0, 0, 40);
    ASSERT_NE(View(), 0u);
    // The same frame id shows that the old screen was kept and not replaced by a new one.
    EXPECT_EQ(Screen(), screen) << "fading over the world view";
    Run(3100);
    EXPECT_EQ(Screen(), 0u);
}

// The loading effect as the content compiler writes it: a material file
// the device prepares; without it, or damaged, the plain material draws the
// same picture.
TEST_F(LdFrameTest, MaterialFallsBackToThePlainOneWithALogLine) {
    WriteIconSheet(134761, 64, 32);
    Load(0);
    EXPECT_EQ(LdFrameLastBackgroundForTest().shaderMaterial, 0u);
    EXPECT_EQ(Warnings(u"132626"), 1u);
    // A damaged file is no better.
    {
        HFile f = FileOpenId(132626, kFileWrite, nullptr);
        ASSERT_NE(f, nullptr);
        // Eight bytes are enough for the file to be found and opened, but not for a material to be
        // made from it.
        const u8 junk[8] = {'A', 'M', 'A', 'T', 9, 9, 9, 9};
        FileWrite(f, junk, sizeof junk);
        HandleClose(f);
    }
    Load(0);
    EXPECT_EQ(LdFrameLastBackgroundForTest().shaderMaterial, 0u);
    // The count includes the warning of the first load. A second one shows that each load tries
    // the file again and reports its own failure.
    EXPECT_EQ(Warnings(u"132626"), 2u);
}

// An effect made as the content's: one "low" technique of one pass, texture 0
// times the vertex colour over a generated vertex program. The device
// prepares it unless its shader detail level (setting 9) chooses no technique.
std::vector<u8> LoadingEffect() {
    using R = host::ShaderReg;
    host::ShaderWriter ps(host::ShaderVersion::Ps11);
    // Samples texture 0 and multiplies it by the vertex colour into the output register.
    ps.tex(R::t(0)).mul(R::r(0), R::t(0), R::v(0));
    Dx9EffectDesc desc;
    desc.samplerSets.push_back({0, {0xE6, 3, 3, 2, 2, 2}});
    desc.programs.push_back({ps.finish(), {}});
    Dx9EffectPassDesc pass;
    pass.samplers = {0};
    pass.vertexProgram = 1;
    pass.steps = {0};
    pass.stepWords = {0xFFFFFFFF};
    pass.mode = 1;
    desc.techniques.push_back({"low", 0x101, 0x101, {pass}});
    const u32 params[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    GrMatWriter w;
    w.Grmt(1, 1, 0, 0, 0, 0, params).Grsn({{6, 0, 0xFFFFFFFF, 0x8A, 0}});
    const std::vector<u8> block = Dx9EffectWrite(desc);
    // The effect block follows the material's own blocks in the same run of bytes.
    w.bytes.insert(w.bytes.end(), block.begin(), block.end());
    // The vector is a member of a local, so a plain return would copy it; the move hands its
    // storage over.
    return std::move(w.bytes);
}

TEST_F(LdFrameTest, TheEffectDrawsThePictureUnlessTheDeviceChoosesNoTechnique) {
    WriteIconSheet(134761, 64, 32);
    {
        const std::vector<u8> bytes = LoadingEffect();
        HFile f = FileOpenId(132626, kFileWrite, nullptr);
        ASSERT_NE(f, nullptr);
        FileWrite(f, bytes.data(), u32(bytes.size()));
        // The file must be closed before the first load reads it.
        HandleClose(f);
    }
    struct Case {
        u32 detail, effect, warnings;
    };
    for (const Case c : {Case{3, 1, 0}, Case{0, 0, 1}}) {
        // Each case expects its own count, so the warnings of the previous one must go.
        s_warnings.clear();
        Do([&] {
            // Written for both modes and applied before the load, because the screen makes its
            // material while it loads. Level 3 lets the effect draw; level 0 leaves no technique,
            // which gives the plain material and one warning.
            for (u32 mode : {0u, 2u}) GrDeviceSetSetting(nullptr, mode, 9, c.detail);
            GrDeviceApplySettings(nullptr);
        });
        Load(0);
        EXPECT_EQ(LdFrameLastBackgroundForTest().shaderMaterial, c.effect) << "detail " << c.detail;
        EXPECT_EQ(Warnings(u"132626"), c.warnings) << "detail " << c.detail;
    }
}

}  // namespace
}  // namespace kvtest
