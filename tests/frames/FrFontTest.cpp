/*
 * Checks the font table and the UI scale that follows from it: how an id resolves to a defined
 * entry, how size steps and font sets change the scale, and which changes are broadcast to frames.
 * Define adds table entries and Get reads one back together with the fake font behind it. The
 * broadcast tests replace the fake frames' react callback and compare the payloads it collects.
 */
#include "frames/FrTestUtil.h"

namespace kvtest {
namespace {

// ranges holds two values for each face, its first and last character, so it must be twice as long
// as names. The last one is inclusive: 0x20, 0x7F shows up in the call log as "fontrange 32 128".
void Define(u32 set, u32 step, u32 id, u32 flags, u32 a, u32 b,
            std::vector<const char16_t*> names = {}, std::vector<u32> ranges = {}) {
    const u32 size[2] = {a, b};
    FrFontDefine(set, step, id, flags, size, u32(names.size()), names.data(), ranges.data());
}

struct Got {
    u32 b;  // the fake font's size B
    float height;
    u32 flags;
};

Got Get(u32 id) {
    HHandle font = nullptr;
    Got got{0, 0, 0};
    FrFontGet(id, &font, &got.height, &got.flags);
    if (FakeGr::Object* f = FakeFont(font)) got.b = f->b;
    HandleClose(font);
    return got;
}

TEST_F(FrameTest, AnUndefinedFontIdTakesTheNearestDefinedOneBelowWithoutItsFlags) {
    Define(0, 0, 0, 5, 12, 14, {u"Latin"}, {0x20, 0x7F});
    Define(0, 0, 2, 7, 16, 18, {u"Wide", u""}, {0x20, 0xFF, 0x100, 0x1FF});
    struct Case {
        u32 id;
        u32 b;
        u32 flags;
    };
    // Id 4 falls back to entry 2 and id 1 to entry 0, both with flags 0, while exact ids keep
    // theirs. Id 4 comes first, which is why the 16/18 font leads the call list below.
    for (const Case& c : {Case{4, 18, 0}, Case{2, 18, 7}, Case{1, 14, 0}, Case{0, 14, 5}}) {
        SCOPED_TRACE(c.id);
        const Got got = Get(c.id);
        EXPECT_EQ(got.b, c.b);
        EXPECT_EQ(got.height, float(c.b));
        EXPECT_EQ(got.flags, c.flags);
    }
    EXPECT_EQ(Gr().Calls("font"), (std::vector<std::string>{"fontcreate 0 16 18", "fontrange 32 256",
                                                             "fontcreate 0 12 14",
                                                             "fontrange 32 128"}))
        << "one font per defined entry; faces without a name are left out";

    // A font set whose entry has no faces takes the default font at its size B.
    Define(1, 0, 0, 0, 20, 22);
    FrFontSetSet(1);
    Gr().calls.clear();
    const Got plain = Get(0);
    EXPECT_EQ(Gr().calls, (std::vector<std::string>{"fontdefault"}));
    EXPECT_EQ(plain.height, 22.0f);
}

TEST_F(FrameTest, TheSizeStepSetsTheScaleFromTheTable) {
    Define(0, 0, 0, 0, 10, 12, {u"A"}, {0x20, 0x7F});
    Define(0, 1, 0, 0, 12, 14, {u"A"}, {0x20, 0x7F});
    Show();
    FrameSetUiScaleLevel(1);
    EXPECT_NEAR(FrameGetUiScale(), 14.0 / 12, 1e-6);
    EXPECT_NEAR(FrameGetPixelUnit(), 12.0 / 14, 1e-6);
    // The unit is the inverse of the scale, so 14 pixels come out as 12 units.
    EXPECT_NEAR(Get(0).height, 14 * 12.0 / 14, 1e-4) << "pixels times the unit";
    FrameSetUiScaleLevel(5);  // beyond the table: its last step
    EXPECT_NEAR(FrameGetUiScale(), 14.0 / 12, 1e-6);
}

TEST_F(FrameTest, FontSetChangesAreBroadcastAndAppliedUnlessOnlyAnnounced) {
    Define(0, 0, 0, 0, 10, 12, {u"A"}, {0x20, 0x7F});
    Define(1, 0, 0, 0, 12, 15, {u"A"}, {0x20, 0x7F});
    Show();
    const u32 f = Create();
    FrameRegisterNotify(f, FrMsgFontsChanged);
    std::vector<std::pair<u32, u32>> seen;
    Frames().react = [&](u32, const FrMsgInfo* info, uintptr_t w, uintptr_t) -> u32 {
        if (info->code == FrMsgFontsChanged) {
            const auto* m = reinterpret_cast<const FrFontsChangedMsg*>(w);
            seen.push_back({m->fontSet, m->flag});
        }
        return 0;
    };
    // With 1 the change is only announced, with flag 0, and set 0 stays in force. The call with 2
    // below sends flag 1 and switches the set and the scale.
    FrameSetFontSet(1, 1);
    EXPECT_EQ(FrFontGetSet(), 0u);
    EXPECT_EQ(FrameGetUiScale(), 1.0f);
    FrameSetFontSet(1, 2);
    EXPECT_EQ(FrFontGetSet(), 1u);
    EXPECT_NEAR(FrameGetUiScale(), 15.0 / 12, 1e-6);
    EXPECT_NEAR(FrameGetPixelUnit(), 12.0 / 15, 1e-6);
    EXPECT_EQ(seen, (std::vector<std::pair<u32, u32>>{{1, 0}, {1, 1}}));
}

TEST_F(FrameTest, ScreenSizeGoesOutOnlyWhenTheWindowsPixelsChange) {
    Show();
    const u32 f = Create();
    FrameRegisterNotify(f, FrMsgScreenSize);
    std::vector<std::pair<u32, u32>> seen;
    Frames().react = [&](u32, const FrMsgInfo* info, uintptr_t w, uintptr_t) -> u32 {
        if (info->code == FrMsgScreenSize) {
            const auto* m = reinterpret_cast<const FrScreenSizeMsg*>(w);
            seen.push_back({m->width, m->height});
        }
        return 0;
    };
    WindowSize(1280, 960);
    Step();
    // The scale level changes here but the window's pixels do not, so neither this nor the
    // repeated 1280 x 960 event adds a message.
    FrameSetUiScaleLevel(-3);
    WindowSize(1280, 960);
    Step();
    WindowSize(800, 600);
    Step();
    EXPECT_EQ(seen, (std::vector<std::pair<u32, u32>>{{1280, 960}, {800, 600}}));
}

}  // namespace
}  // namespace kvtest
