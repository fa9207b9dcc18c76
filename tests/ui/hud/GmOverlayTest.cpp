// The screen overlay and the animation monitor on the running world view:
// the flash of the character view's colour on layer 8 that fades from half
// to nothing and goes; the monitor's rows keyed by agent, updated in place,
// removed with their agent's view, the monitor hidden while it has none or
// after a close, rows that keep their tallest height, and the monitor found
// by name while a title banner holds child 0. Every code the two register,
// fed hostile payloads, ends nothing.

#include "../GameUi.h"
#include "HudHostile.h"

#include <array>

#include "client/CliUiMsg.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "frames/FrContent.h"
#include "frames/FrGraphics.h"
#include "frames/FrText.h"
#include "graphics/mesh/GrBuild.h"
#include "frames/FrLayoutPass.h"
#include "text/TextApi.h"
#include "ui/UiMsg.h"
#include "ui/hud/GmAnim.h"
#include "ui/hud/GmOverlay.h"
#include "ui/world/GmView.h"
#include "ui/world/GmViewNotify.h"

namespace kvtest {
namespace {

// Drives the overlay and the animation monitor with notifications on a world view that SetUp has
// entered, then reads the resulting frames back. Record and Destroyed feed the monitor; Rows, Row
// and Texts read its list. Frame calls are made inside Do, so each reading helper fills a local
// captured by reference and returns it afterwards. The two globals gather what callbacks see, and
// SetUp clears them so that no count leaks from one test into the next.
constexpr u32 kOwn = 40;

// The texture hook in the flash test captures nothing, so it has to record into a global.
std::vector<std::array<u8, 4>> g_colours;
u32 g_bannerRecords = 0;

u32 BannerProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    // Counting does not consume the message: it still goes to FrameDefProc, so the banner
    // otherwise acts as a default frame.
    if (info->code == UI_MSG_MOTION_MONITOR) ++g_bannerRecords;
    return FrameDefProc(info, w, l);
}

class GmOverlayTest : public GameUi {
protected:
    void SetUp() override {
        GameUi::SetUp();
        g_colours.clear();
        g_bannerRecords = 0;
        EnterWorld(12, 0, kOwn);
        ASSERT_NE(View(), 0u);
    }
    u32 Overlay() {
        u32 f = 0;
        Do([&] { f = FrameGetChild(View(), kGmChildOverlay); });
        return f;
    }
    u32 Monitor() { return Find(u"AnimMonitor"); }
    // Codes the three plain strings with TextFormat, as Literal does, so that Texts can be
    // compared with Literal unit for unit. The record holds bare pointers into n, s and a, which
    // therefore have to outlive the Notify call.
    void Record(u32 agent, const char16_t* name, const char16_t* sequence, const char16_t* animation) {
        std::u16string n, s, a;
        Do([&] {
            n = TextChars(TextFormat(8, {TextStr(7, name)}));
            s = TextChars(TextFormat(8, {TextStr(7, sequence)}));
            a = TextChars(TextFormat(8, {TextStr(7, animation)}));
        });
        const GmAnimRecord r{agent, reinterpret_cast<const u16*>(n.c_str()), reinterpret_cast<const u16*>(s.c_str()),
                             reinterpret_cast<const u16*>(a.c_str())};
        Notify(UI_MSG_MOTION_MONITOR, uintptr_t(&r));
    }
    void Destroyed(u32 agent) { Notify(UI_MSG_AGENT_VIEW_DESTROYED, uintptr_t(&agent)); }
    // Walks the list from CTL_FLIST_FIRST, then asks each time for the item after the last key,
    // until no frame comes back. The keys are in list order, so comparing the result checks the
    // order as well as the content.
    std::vector<u32> Rows() {
        std::vector<u32> keys;
        Do([&] {
            const u32 list = GmAnimMonitorList(Monitor());
            u32 frame = 0, key = 0;
            for (CtlFrameListGetNextItem(list, CTL_FLIST_FIRST, 0, &frame, &key); frame;
                 CtlFrameListGetNextItem(list, CTL_FLIST_AFTER, key, &frame, &key))
                keys.push_back(key);
        });
        return keys;
    }
    u32 Row(u32 agent) {
        u32 row = 0;
        Do([&] { row = CtlFrameListGetItem(GmAnimMonitorList(Monitor()), agent); });
        return row;
    }
    // The row's four texts as they were set.
    std::vector<std::u16string> Texts(u32 row) {
        std::vector<std::u16string> out;
        Do([&] {
            for (u32 i = 0; i < 4; ++i) {
                TArray<char16_t> t;
                const u32 c = FrameGetChild(row, i);
                // The name is a markup text control and the other three are plain text controls,
                // so each kind needs its own getter.
                if (i == kGmAnimRowName) CtlTextMlGetSourceText(c, &t);
                else CtlTextGetSourceText(c, &t);
                // The count may include a terminating zero. Left in, it would make the string
                // longer than the one from Literal and the comparison would fail.
                u32 n = t.Count();
                while (n && t[n - 1] == 0) --n;
                out.emplace_back(t.Ptr(), n);
            }
        });
        return out;
    }
    std::u16string Literal(const char16_t* text) {
        std::u16string s;
        Do([&] { s = TextChars(TextFormat(8, {TextStr(7, text)})); });
        return s;
    }
    bool Visible(u32 f) {
        bool v = false;
        Do([&] { v = FrameIsVisible(f) != 0; });
        return v;
    }
};

TEST_F(GmOverlayTest, TheFlashTakesItsColourAndFadesAway) {
    ShowWindow();
    FrGraphicsServices saved{}, mine{};
    Do([&] {
        saved = FrGr();
        // Starts from a copy of the present services and replaces one entry, so all other graphics
        // calls go on as before. The replacement still makes the real texture after noting its
        // colour.
        mine = saved;
        mine.GrTextureCreateColorEx = [](const u8* rgba, u32 flags) {
            g_colours.push_back({rgba[0], rgba[1], rgba[2], rgba[3]});
            return GrTextureCreateColorEx(rgba, flags);
        };
        FrSetGraphicsHooksForTest(&mine);
    });
    const u32 colour[2] = {0xFF2040E0, 1};
    Notify(UI_MSG_SCREEN_OVERLAY, uintptr_t(colour));
    // Put back before the first ASSERT, which would leave the test at once and keep the hooks
    // pointing at the local copy.
    Do([&] { FrSetGraphicsHooksForTest(&saved); });
    const u32 overlay = Overlay();
    ASSERT_NE(overlay, 0u);
    ASSERT_EQ(g_colours.size(), 1u);
    // The colour word's bytes reach the texture lowest first: 0xFF2040E0 becomes E0, 40, 20 and
    // then FF.
    EXPECT_EQ(g_colours[0], (std::array<u8, 4>{0xE0, 0x40, 0x20, 0xFF}));
    float alpha = 0;
    Do([&] { alpha = FrameGetAlpha(overlay); });
    EXPECT_FLOAT_EQ(alpha, 0.5f);
    // The fade takes 250 ms from 0.5, so after 96 ms about 0.31 is left. The bounds accept
    // anything strictly inside the fade.
    Run(96);
    // A frame that went too early reads as -1, which fails the lower bound without asking a dead
    // frame for its alpha.
    Do([&] { alpha = FrameIdIsLive(overlay) ? FrameGetAlpha(overlay) : -1; });
    EXPECT_GT(alpha, 0.0f);
    EXPECT_LT(alpha, 0.5f);
    // Together with the first 96 ms this makes 346, well past the end of the fade, when the frame
    // itself has to be gone and not merely transparent.
    Run(250);
    bool live = true;
    Do([&] { live = FrameIdIsLive(overlay) != 0; });
    EXPECT_FALSE(live);
}

TEST_F(GmOverlayTest, ASecondRecordForAnAgentUpdatesItsRowInPlace) {
    // The monitor does not exist until the first record arrives.
    EXPECT_EQ(Monitor(), 0u);
    Record(7, u"Bren", u"walk", u"step");
    const u32 monitor = Monitor();
    ASSERT_NE(monitor, 0u);
    EXPECT_TRUE(Visible(monitor));
    const u32 row = Row(7);
    ASSERT_NE(row, 0u);
    Record(9, u"Ona", u"idle", u"breathe");
    Record(7, u"Bren the Bold", u"run", u"stride");
    // The second record for 7 neither adds a key nor moves 7 behind 9.
    EXPECT_EQ(Rows(), (std::vector<u32>{7, 9}));
    EXPECT_EQ(Row(7), row);
    std::u16string number;
    // The first text of a row is its agent number, formatted here in the way the row is expected
    // to do it.
    Do([&] { number = TextChars(TextFormat(4, {TextNum(1, 7)})); });
    EXPECT_EQ(Texts(row), (std::vector<std::u16string>{number, Literal(u"Bren the Bold"), Literal(u"run"),
                                                       Literal(u"stride")}));
}

TEST_F(GmOverlayTest, TheMonitorHidesWithItsLastRowAndAfterACloseAndShowsForANewAgent) {
    Record(7, u"Bren", u"walk", u"step");
    Record(9, u"Ona", u"idle", u"breathe");
    const u32 monitor = Monitor();
    ASSERT_NE(monitor, 0u);
    Destroyed(12);  // no row: nothing changes
    EXPECT_EQ(Rows(), (std::vector<u32>{7, 9}));
    EXPECT_TRUE(Visible(monitor));
    Destroyed(7);
    EXPECT_EQ(Rows(), std::vector<u32>{9});
    EXPECT_TRUE(Visible(monitor));
    // Losing the last row hides the monitor but keeps the frame: the same id becomes visible again
    // with the next record.
    Destroyed(9);
    EXPECT_TRUE(Rows().empty());
    EXPECT_FALSE(Visible(monitor));

    Record(7, u"Bren", u"walk", u"step");
    EXPECT_TRUE(Visible(monitor));
    // Closing leaves row 7 in the list, so the next record for 7 is only an update and the monitor
    // stays hidden. Agent 11 has no row yet, and adding one shows the monitor again.
    Do([&] { FrameClose(monitor); });
    EXPECT_EQ(Monitor(), monitor) << "closing only hides it";
    EXPECT_FALSE(Visible(monitor));
    Record(7, u"Bren", u"run", u"stride");
    EXPECT_FALSE(Visible(monitor)) << "a known agent's record does not show it";
    Record(11, u"Dax", u"walk", u"step");
    EXPECT_TRUE(Visible(monitor));
}

TEST_F(GmOverlayTest, ARowKeepsItsTallestHeight) {
    Record(7, u"Bren", u"walk", u"step");
    const u32 row = Row(7);
    ASSERT_NE(row, 0u);
    float line = 0, wrapped = 0, after = 0;
    Do([&] {
        // Height 0 leaves the row free to report the height it wants at a width of 400.
        line = FrameMeasure(row, {400, 0}).h;
        FrameSetFont(FrameGetChild(row, kGmAnimRowName), 8);
    });
    Record(7, u"Bren of the very long name that takes more than one line in a narrow column", u"walk", u"step");
    Do([&] { wrapped = FrameMeasure(row, {400, 0}).h; });
    Record(7, u"B", u"walk", u"step");
    Do([&] { after = FrameMeasure(row, {400, 0}).h; });
    // Equal heights pass too, since this only asks that the longer name never makes the row
    // shorter. The rule itself is the next check: after the one-letter name the row still measures
    // what the long name needed, not the height of its first line.
    EXPECT_GE(wrapped, line);
    EXPECT_EQ(after, wrapped);
}

TEST_F(GmOverlayTest, ARecordReachesTheMonitorWhileABannerHoldsChildZero) {
    u32 banner = 0;
    Do([&] {
        banner = FrameCreate(View(), 0, kGmChildBanner, BannerProc, 0, u"TitleBanner");
        FrameRegisterNotify(banner, UI_MSG_MOTION_MONITOR);
    });
    ASSERT_NE(banner, 0u);
    // Cleared once the banner is registered, so the single record below is all that can be
    // counted.
    g_bannerRecords = 0;
    Record(7, u"Bren", u"walk", u"step");
    const u32 monitor = Monitor();
    ASSERT_NE(monitor, 0u);
    EXPECT_NE(monitor, banner);
    EXPECT_EQ(Rows(), std::vector<u32>{7});
    // The banner hears the broadcast itself, never the view's pass-on.
    EXPECT_EQ(g_bannerRecords, 1u);
}

TEST_F(GmOverlayTest, ARecordWithoutTextsShowsEmptyTexts) {
    // Null text pointers have to give the same coded text as an empty string. Index 0 is left out
    // below because it holds the agent number, which is present even here.
    const GmAnimRecord bare{5, nullptr, nullptr, nullptr};
    Notify(UI_MSG_MOTION_MONITOR, uintptr_t(&bare));
    const u32 row = Row(5);
    ASSERT_NE(row, 0u);
    const std::vector<std::u16string> texts = Texts(row);
    EXPECT_EQ(texts[1], Literal(u""));
    EXPECT_EQ(texts[2], Literal(u""));
    EXPECT_EQ(texts[3], Literal(u""));
}

TEST_F(GmOverlayTest, HostilePayloadsEndNothing) {
    Record(7, u"Bren", u"walk", u"step");
    const u32 monitor = Monitor();
    ASSERT_NE(monitor, 0u);
    const u32 colour[2] = {0xFFFFFFFF, 1};
    // Starts a fade first, so the malformed payloads arrive while both an overlay and a filled
    // monitor are alive.
    Notify(UI_MSG_SCREEN_OVERLAY, uintptr_t(colour));
    const u32 overlay = Overlay();
    struct Code {
        u32 code;
        HudPayload kind;
    };
    // Each code is paired with the shape of its payload, so the feeder knows what to build: a
    // record with text pointers inside for the monitor, plain records for the other two.
    const Code codes[] = {{UI_MSG_MOTION_MONITOR, kHudPointers},
                          {UI_MSG_AGENT_VIEW_DESTROYED, kHudRecord},
                          {UI_MSG_SCREEN_OVERLAY, kHudRecord}};
    // The word 7 matches the agent that has a row, while 0, 0xFFFFFF and 0xFFFFFFFF try the ends
    // of the number range.
    for (const Code& c : codes)
        HudHostileFeed(c.code, c.kind, {0u, 7u, 0xFFFFFFu, 0xFFFFFFFFu},
                       [&](u32 code, uintptr_t w) { Notify(code, w, 0); });
    // Longer than the 250 ms fade, so overlays started by the feed have time to end before the
    // last check.
    Run(300);
    bool live = false;
    Do([&] { live = FrameIdIsLive(monitor) && FrameIdIsLive(View()); });
    EXPECT_TRUE(live);
    EXPECT_EQ(Monitor(), monitor);
    // Each overlay went with its fade.
    EXPECT_EQ(Overlay(), 0u);
    (void)overlay;
}

}  // namespace
}  // namespace kvtest
