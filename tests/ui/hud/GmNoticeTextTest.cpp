// Heads-up texts the text system decodes: how long a notice stays for its
// reading time, and where a title banner puts its two lines once they are
// measured. The game-UI harness has no string file, so these live on the
// text scene.

#include <gtest/gtest.h>

#include <string>

#include "engine/controls/UiScene.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrFrame.h"
#include "text/TextApi.h"
#include "ui/UiFrameQueue.h"
#include "ui/hud/GmLabel.h"
#include "ui/hud/GmNotifyText.h"

namespace kvtest {
namespace {

constexpr u32 kShort = 1, kMiddle = 2, kLong = 3, kTitle = 4, kSubtitle = 5;

class GmNoticeTextScene : public UiTextScene {
protected:
    GmNoticeTextScene() {
        // Reading time: 1 s plus 0.075 s a character.
        strings[kShort] = u"!";                       // about 1 s
        strings[kMiddle] = std::u16string(60, u'a');  // 5.5 s
        strings[kLong] = std::u16string(120, u'b');   // 10 s
        strings[kTitle] = u"Test Map";
        strings[kSubtitle] = u"Explorable Area";
    }
    const char16_t* Coded(u32 id) { return reinterpret_cast<const char16_t*>(TextGet(id)); }
    // The item told its queue (here the recording dialog) that it leaves.
    bool Left(u32 item) {
        for (const Note& n : notes)
            if (n.code == UI_QUEUE_LEAVE_VISIBLE && n.frame == item) return true;
        return false;
    }
};

// The hold is the reading time plus a second, never under four seconds; it
// counts from the fade-in, which waits for the decoded text.
TEST_F(GmNoticeTextScene, ANoticeStaysItsReadingTimeAndASecondAtLeastFourSeconds) {
    const struct {
        u32 text;
        u32 holdMs;
    } cases[] = {{kShort, 4000}, {kMiddle, 6500}, {kLong, 11000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        notes.clear();
        const u32 dialog = Dialog(0, 0, 800, 600);
        const u32 item = Child(dialog, GmNotifyTextProc, 0, 100, 100, 600, 60, uintptr_t(Coded(c.text)));
        ASSERT_NE(FrameGetChild(item, kGmNotifyTextChild), 0u);
        u32 frames = 0;
        while (FrameGetAlpha(item) <= 0 && frames < 200) Frame(), ++frames;
        ASSERT_LT(frames, 200u) << "the notice never started";
        u32 ms = 0;
        while (!Left(item) && ms < 20000) Frame(), ms += 16;
        EXPECT_NEAR(double(ms), double(c.holdMs), 40.0);
        FrameDestroy(dialog);
        Frame();
    }
}

// The subtitle sits centred under the title with 12 units between them, the
// pair centred in the banner (frame y grows upward).
TEST_F(GmNoticeTextScene, TheTitleLinesAreCentredWithTheSubtitleBelow) {
    const u32 dialog = Dialog(0, 0, 800, 600);
    GmLabelDesc desc{Coded(kTitle), Coded(kSubtitle), 9, 0, 0.0f, 4.0f, 1.0f};
    const u32 banner = Child(dialog, GmLabelProc, 0, 50, 100, 700, 300, uintptr_t(&desc));
    Frames(4);
    const u32 title = FrameGetChild(banner, kGmLabelTitle), sub = FrameGetChild(banner, kGmLabelSubtitle);
    ASSERT_NE(title, 0u);
    ASSERT_NE(sub, 0u);
    const FrRectF b = FrFrameFromId(banner)->rect.outer, t = FrFrameFromId(title)->rect.outer,
                  s = FrFrameFromId(sub)->rect.outer;
    const float th = t.y1 - t.y0, sh = s.y1 - s.y0;
    ASSERT_GT(th, 0.0f) << "the title is measured once decoded";
    ASSERT_GT(sh, 0.0f);
    const float gap = 12;
    const float centre = (b.x0 + b.x1) / 2;
    EXPECT_NEAR((t.x0 + t.x1) / 2, centre, 0.01f);
    EXPECT_NEAR((s.x0 + s.x1) / 2, centre, 0.01f);
    EXPECT_NEAR(s.y0 - b.y0, ((b.y1 - b.y0) - (th + sh + gap)) / 2, 0.01f);
    EXPECT_NEAR(t.y0, s.y1 + gap, 0.01f);
}

}  // namespace
}  // namespace kvtest
