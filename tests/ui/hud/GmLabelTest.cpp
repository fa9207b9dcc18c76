// Title banners: which maps show one and with which subtitle, the module
// banner's display time and fonts, the two lines' fade-ins, the fade-out and
// the older banners a new one fades away.

#include "../GameUi.h"

#include "const/ConstMission.h"
#include "frames/FrContent.h"
#include "frames/FrFrame.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "net/LogCapture.h"
#include "engine/controls/CtlText.h"
#include "ui/hud/GmLabel.h"

namespace kvtest {
namespace {

constexpr u32 kOwn = 40;
constexpr u32 kMap = 12;

class GmLabelTest : public GameUi {
protected:
    void TearDown() override {
        ConstMissionSetForTest(kMap, nullptr);
        GameUi::TearDown();
    }
    void MapRow(u32 type, u32 hallWord = 0) {
        u32 row[kConstMissionWords];
        ConstMissionSetForTest(kMap, nullptr);
        for (u32 i = 0; i < kConstMissionWords; ++i) row[i] = ConstMissionGet(kMap)[i];
        row[1] = 0;
        row[3] = type;
        row[10] = hallWord;
        ConstMissionSetForTest(kMap, row);
    }
    // The banners under the view, oldest first.
    std::vector<u32> Banners() {
        std::vector<u32> out;
        Do([&] {
            const u32 v = View();
            for (u32 c = FrameGetRelative(v, FR_REL_FIRST_SIBLING, 0); c; c = FrameGetRelative(v, FR_REL_NEXT_SIBLING, c))
                if (FrameHasHandler(c, GmLabelProc)) out.push_back(c);
        });
        std::sort(out.begin(), out.end());
        return out;
    }
    std::u16string Source(u32 banner, u32 line) {
        std::u16string s;
        Do([&] {
            TArray<char16_t> t;
            CtlTextGetSourceText(FrameGetChild(banner, line), &t);
            s.assign(t.Ptr(), t.Count());
            while (!s.empty() && s.back() == 0) s.pop_back();
        });
        return s;
    }
    u32 Font(u32 banner, u32 line) {
        u32 font = 0;
        Do([&] { font = FrApiFrame(FrameGetChild(banner, line))->textStyle; });
        return font;
    }
    float Alpha(u32 frame) {
        float a = -1;
        Do([&] { a = FrameIsValid(frame) ? FrameGetAlpha(frame) : -1; });
        return a;
    }
    void Show(const MsCliNoticeText& n) {
        Do([&] { GmLabelShow(View(), kGmChildBanner, &n); });
    }
};

bool HoldsText(const std::u16string& coded, u32 id) {
    return CodedHoldsText(reinterpret_cast<const u16*>(coded.c_str()), id);
}

// Which maps greet the player with their name, and the subtitle each kind of
// place gets.
TEST_F(GmLabelTest, EnteringAMapShowsItsNameWithTheSubtitleOfItsKind) {
    struct Case {
        u32 instance, type;
        u32 subtitle;  // 0: no banner
    };
    const Case cases[] = {
        {0, 0, 819},   {1, 0, 0},     {1, 2, 23681}, {0, 1, 23682}, {1, 14, 23681},
        {1, 18, 71287}, {1, 7, 0},     {0, 7, 818},   {0, 19, 77605}, {0, 3, kTextNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "instance " << c.instance << " type " << c.type);
        MapRow(c.type);
        EnterWorld(kMap, c.instance, kOwn);
        ASSERT_NE(View(), 0u);
        const std::vector<u32> banners = Banners();
        if (!c.subtitle) {
            EXPECT_TRUE(banners.empty());
        } else {
            ASSERT_EQ(banners.size(), 1u);
            if (c.subtitle == kTextNone) EXPECT_EQ(Source(banners[0], kGmLabelSubtitle), u"");
            else EXPECT_TRUE(HoldsText(Source(banners[0], kGmLabelSubtitle), c.subtitle));
            EXPECT_EQ(Font(banners[0], kGmLabelTitle), 10u);
            EXPECT_EQ(Font(banners[0], kGmLabelSubtitle), 9u);
        }
        TearDown();
        SetUp();
    }
}

// A map held by a guild the client does not know keeps its banner with an
// empty subtitle (and one log line) instead of stopping the program.
TEST_F(GmLabelTest, AGuildMapOfAnUnknownGuildShowsAnEmptySubtitle) {
    MapRow(0);
    EnterWorld(kMap, 0, kOwn);
    for (u32 b : Banners()) Do([&] { FrameDestroy(b); });
    MapRow(4);
    LogCapture log;
    Do([&] { GmLabelShowMapTitle(View()); });
    const std::vector<u32> banners = Banners();
    ASSERT_EQ(banners.size(), 1u);
    EXPECT_EQ(Source(banners[0], kGmLabelSubtitle), u"");
    EXPECT_EQ(Font(banners[0], kGmLabelSubtitle), 8u);
    EXPECT_EQ(log.Count("GmLabel"), 1u);
}

// A guild map names the guild that holds it, name and tag, in font 8; a map
// whose row marks it a hall the guild client knows wraps the subtitle in text
// 33061 with the hall's guild.
TEST_F(GmLabelTest, AGuildMapNamesItsGuildAndAHallWrapsTheSubtitle) {
    struct Case {
        u32 type, hallWord;
        bool hallKnown;
        std::vector<u32> texts;           // held by the subtitle
        std::vector<std::u16string> has;  // shown in it
        u32 font;
    };
    const Case cases[] = {
        {4, 0, true, {510}, {u"Iron Order", u"IRN"}, 8},
        {0, 1, true, {33061, 819, 510}, {u"Hall Keepers", u"HK"}, 8},
        {4, 1, true, {33061, 510}, {u"Iron Order", u"IRN", u"Hall Keepers", u"HK"}, 8},
        {0, 1, false, {819}, {}, 9},  // no hall known for this map
        {0, 0, true, {819}, {}, 9},   // the row marks no hall
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " hall word " << c.hallWord << " known "
                                          << c.hallKnown);
        MapRow(0);
        EnterWorld(kMap, 0, kOwn);
        // The guild client's table: the holder below the flagged entry.
        for (u32 index : {0u, 1u}) {
            std::vector<loopsrv::Field> f = {loopsrv::Num(index), loopsrv::Bytes(std::vector<u8>(16, u8(0xA0 + index))),
                                             loopsrv::Text(index ? u"Own Band" : u"Iron Order"),
                                             loopsrv::Text(index ? u"OWN" : u"IRN"), loopsrv::Num(50)};
            for (u32 w = 0; w < 9; ++w) f.push_back(loopsrv::Num(w));
            f.push_back(loopsrv::Num(index ? 2 : 0));
            ASSERT_TRUE(Recv(292, f));
        }
        if (c.hallKnown) {
            ASSERT_TRUE(Recv(286, {loopsrv::Num(kMap), loopsrv::Num(1), loopsrv::Num(0), loopsrv::Num(2),
                                   loopsrv::Text(u"Hall Keepers"), loopsrv::Text(u"HK"), loopsrv::Num(1),
                                   loopsrv::Num(2), loopsrv::Num(3), loopsrv::Num(4), loopsrv::Num(5),
                                   loopsrv::Num(6), loopsrv::Num(7)}));
        }
        Run(16);
        for (u32 b : Banners()) Do([&] { FrameDestroy(b); });
        MapRow(c.type, c.hallWord);
        Do([&] { GmLabelShowMapTitle(View()); });
        const std::vector<u32> banners = Banners();
        ASSERT_EQ(banners.size(), 1u);
        const std::u16string sub = Source(banners[0], kGmLabelSubtitle);
        for (u32 t : c.texts) EXPECT_TRUE(HoldsText(sub, t)) << t;
        if (c.texts.front() != 33061) {
            EXPECT_FALSE(HoldsText(sub, 33061));
        }
        for (size_t i = 0; i < c.has.size(); ++i) EXPECT_NE(sub.find(c.has[i]), std::u16string::npos) << i;
        EXPECT_EQ(Font(banners[0], kGmLabelSubtitle), c.font);
        TearDown();
        SetUp();
    }
}

// The map banner waits three seconds, the title fades in, the subtitle one
// second later, and six seconds after the title the whole banner fades out
// over two and goes.
TEST_F(GmLabelTest, TheLinesFadeInOneAfterTheOtherAndTheBannerGoesAfterItsTime) {
    MapRow(0);
    EnterWorld(kMap, 0, kOwn);
    const std::vector<u32> banners = Banners();
    ASSERT_EQ(banners.size(), 1u);
    const u32 b = banners[0];
    u32 title = 0, sub = 0;
    Do([&] { title = FrameGetChild(b, kGmLabelTitle), sub = FrameGetChild(b, kGmLabelSubtitle); });
    Run(2900);
    EXPECT_EQ(Alpha(title), 0.0f);
    Run(800);  // 3.7 s: the title is coming in, the subtitle not yet
    EXPECT_GT(Alpha(title), 0.0f);
    EXPECT_EQ(Alpha(sub), 0.0f);
    Run(1000);
    EXPECT_GT(Alpha(sub), 0.0f);
    Run(3000);  // 7.7 s: both in, the banner whole
    EXPECT_EQ(Alpha(title), 1.0f);
    EXPECT_EQ(Alpha(sub), 1.0f);
    EXPECT_EQ(Alpha(b), 1.0f);
    Run(1500);  // 9.2 s: six seconds after the title, fading out
    EXPECT_LT(Alpha(b), 1.0f);
    EXPECT_GT(Alpha(b), 0.0f);
    Run(2500);
    EXPECT_TRUE(Banners().empty());
    EXPECT_EQ(GmLabelCount(), 0u);

}

// The map's name and its subtitle stand in a band along the view's top edge,
// above the own character in the view's middle (the banner filled the view
// and centred them over its chest), in the full-screen view and in a small
// window alike. The lines are laid out inside the banner.
class GmLabelPlaceTest : public GmLabelTest {
protected:
    GmLabelPlaceTest() { layOut = true; }
};

TEST_F(GmLabelPlaceTest, TheNamesStandAboveTheViewsMiddle) {
    MapRow(0);
    for (const FrSizeF window : {FrSizeF{1024, 768}, FrSizeF{640, 480}}) {
        SCOPED_TRACE(::testing::Message() << window.w << " x " << window.h);
        ShowWindow(u32(window.w), u32(window.h));
        EnterWorld(kMap, 0, kOwn);
        const std::vector<u32> banners = Banners();
        ASSERT_EQ(banners.size(), 1u);
        Run(32);
        FrSizeF view{}, size{};
        FrPointF low{}, high{};
        Do([&] {
            FrameGetGeometry(View(), nullptr, &view, nullptr, nullptr);
            FrameGetGeometry(banners[0], nullptr, &size, nullptr, nullptr);
            FrameMapPoint(&low, banners[0], {0, 0}, View());
            FrameMapPoint(&high, banners[0], {size.w, size.h}, View());
        });
        ASSERT_GT(view.h, 0.0f);
        const float bottom = std::min(low.y, high.y), top = std::max(low.y, high.y);
        EXPECT_GT(top, bottom) << "the banner has a height";
        EXPECT_GT(bottom, view.h * 0.55f) << "the banner lies clear of the view's middle";
        EXPECT_LE(top, view.h) << "the banner lies inside the view";
        EXPECT_FLOAT_EQ(size.w, view.w) << "across the whole view";
        TearDown();
        SetUp();
    }
}

// A module's banner: no delay, its seconds in whole seconds (4 when none),
// the larger subtitle font only with the flag and a subtitle.
TEST_F(GmLabelTest, AModuleBannerStaysItsWholeSecondsWithTheFontItsFlagAsks) {
    MapRow(0);
    EnterWorld(kMap, 1, kOwn);
    ASSERT_TRUE(Banners().empty());
    // Copies: the text module's buffer is reused by the next text it builds.
    const std::u16string title = TextChars(TextGet(818)), sub = TextChars(TextGet(819));
    const char16_t* kTitle = title.c_str();
    const char16_t* kSub = sub.c_str();
    static const char16_t kEmpty[] = u"";
    struct Case {
        const char16_t* subtitle;
        u32 flag;
        float seconds;
        u32 font;
        u32 stays;  // whole seconds before the fade-out
    };
    const Case cases[] = {
        {kSub, 1, 0, 8, 4}, {kSub, 0, 2.4f, 9, 2}, {kEmpty, 1, 2, 9, 2}, {u"plain", 1, 2.6f, 9, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        Show({kTitle, c.subtitle, c.flag, c.seconds, 0});
        const std::vector<u32> all = Banners();
        ASSERT_FALSE(all.empty());
        const u32 b = all.back();
        EXPECT_EQ(Font(b, kGmLabelSubtitle), c.font);
        Run(u32(c.stays * 1000) - 100);
        EXPECT_EQ(Alpha(b), 1.0f);
        Run(300);
        EXPECT_LT(Alpha(b), 1.0f);
        Run(2200);
        EXPECT_LT(Alpha(b), 0.0f) << "gone";
    }
}

// A new banner fades every older one out over a second; the list holds the
// new one only.
TEST_F(GmLabelTest, ANewBannerFadesTheOlderOnesOut) {
    MapRow(0);
    EnterWorld(kMap, 1, kOwn);
    const std::u16string a = TextChars(TextGet(818)), b = TextChars(TextGet(819));
    const char16_t* kA = a.c_str();
    const char16_t* kB = b.c_str();
    Show({kA, nullptr, 0, 10, 0});
    Run(500);
    Show({kB, nullptr, 0, 10, 0});
    Show({kB, nullptr, 0, 10, 0});
    EXPECT_EQ(GmLabelCount(), 1u);
    std::vector<u32> all = Banners();
    ASSERT_EQ(all.size(), 3u);
    Run(500);
    EXPECT_LT(Alpha(all[0]), 1.0f);
    EXPECT_LT(Alpha(all[1]), 1.0f);
    Run(700);
    all = Banners();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(Source(all[0], kGmLabelTitle), b);
}

}  // namespace
}  // namespace kvtest
