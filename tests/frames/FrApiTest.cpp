/*
 * Calls the public frame functions on a live toolkit and judges them by the getters, the logged
 * messages and the fake graphics device. Where messages are counted, the log is emptied first, so
 * that creation and set-up do not count.
 */
#include "frames/FrTestUtil.h"

namespace kvtest {
namespace {

TEST_F(FrameTest, ShowAndEnableSendTheirMessageOnlyOnAChange) {
    struct Case {
        void (*set)(u32, u32);
        u32 (*get)(u32);
        u32 code;
    } cases[] = {{FrameShow, FrameIsVisible, FrMsgShow}, {FrameEnable, FrameIsEnabled, FrMsgEnable}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Frames().log.clear();
        const u32 f = Create();
        c.set(f, 1);
        EXPECT_TRUE(Logged(f, {c.code}).empty()) << "already so";
        c.set(f, 0);
        // The repeated 0 must send nothing: with the 1 that follows, just two messages may be
        // logged, wparam 0 and then 1.
        c.set(f, 0);
        EXPECT_FALSE(c.get(f));
        c.set(f, 1);
        const std::vector<Msg> sent = Logged(f, {c.code});
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].wparam, 0u);
        EXPECT_EQ(sent[1].wparam, 1u);
        FrameDestroy(f);
    }
}

TEST_F(FrameTest, AFrameUnderAHiddenParentIsVisibleButNotDisplayed) {
    const u32 parent = Create();
    const u32 child = Create(parent);
    FrameShow(parent, 0);
    // FrameIsVisible and FrameIsEnabled answer for the frame's own state, while the other two
    // getters also take in its ancestors.
    EXPECT_TRUE(FrameIsVisible(child));
    EXPECT_FALSE(FrameIsDisplayed(child));
    FrameEnable(parent, 0);
    EXPECT_TRUE(FrameIsEnabled(child));
    EXPECT_FALSE(FrameIsEffectivelyEnabled(child));
}

TEST_F(FrameTest, AFontSetWithFlag1OnlyDecodesTheTitlesAgain) {
    Show();
    const u32 f = Create();
    static const u16 kTitle[] = {0x201, 0};
    FrameSetTitle(f, kTitle);
    // The title's first decode is finished here, so that the single request counted below can come
    // only from the font call.
    CompleteDecode(0, u"Options");
    FrameRegisterNotify(f, FrMsgFontsChanged);
    Frames().log.clear();
    const u32 setBefore = FrFontGetSet();
    FrameSetFontSet(setBefore + 1, 1);
    EXPECT_EQ(FrFontGetSet(), setBefore);
    ASSERT_EQ(Gr().decodes.size(), 1u);
    EXPECT_EQ(Gr().decodes[0].coded[0], 0x201);
    EXPECT_EQ(std::u16string(FrameGetTitle(f)), u"") << "until decoded again";
    CompleteDecode(0, u"Optionen");
    EXPECT_EQ(std::u16string(FrameGetTitle(f)), u"Optionen");
    const std::vector<Msg> changed = Logged(f, {FrMsgFontsChanged});
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_TRUE(Logged(f, {FrMsgSize, FrMsgPlaced}).empty()) << "no layout";
}

TEST_F(FrameTest, TheSolidColourClassDrawsItsColourIntoTheLayerOfTheSameNumber) {
    Show();
    const u32 f = FrameCreate(0, 0, 0, FrSolidColorProc, 0, nullptr);
    FramePushHandler(f, RecProc(0), 0);
    FrameSetRect(f, {10, 10}, {40, 30});
    HHandle model = nullptr;
    Frames().react = [&](u32, const FrMsgInfo* info, uintptr_t w, uintptr_t) -> u32 {
        // The layers field is a bit mask, so layer 8 is tested as bit 8, while the update call
        // takes the plain number 8.
        if (info->code == FrMsgPaint && (reinterpret_cast<FrPaintInfo*>(w)->layers & (1u << 8)))
            FrameSendUpdate(f, 0, 0, {0, 0, 40, 30}, 8, reinterpret_cast<uintptr_t>(&model));
        return 0;
    };
    Step();
    ASSERT_NE(model, nullptr);
    const FakeGr::Model* m = FakeModel(model);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(FakeMaterial(m->material)->flags, 0x3E0u);
    float maxX = 0, maxY = 0;
    // A vertex takes five floats, x and y first; the largest of each give the far corner, 40 by
    // 30.
    for (size_t i = 0; i < m->vertices.size(); i += 5) {
        maxX = std::max(maxX, m->vertices[i]);
        maxY = std::max(maxY, m->vertices[i + 1]);
    }
    EXPECT_NEAR(maxX, 40, 1e-3);
    EXPECT_NEAR(maxY, 30, 1e-3);
    HandleClose(model);
    // The lambda refers to locals of this test, so it must not outlive them.
    Frames().react = nullptr;
}

}  // namespace
}  // namespace kvtest
