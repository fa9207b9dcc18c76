// The feat board's tooltip laid out: the party's member names flow in lines
// with bullets between neighbours.

#include "../../GameUi.h"

#include <map>

#include "client/CliUiMsg.h"
#include "engine/controls/CtlText.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "ui/game/controls/FeatBoard.h"

namespace kvtest {
namespace {

using loopsrv::Num;
using loopsrv::Text;

// Checks the feat tooltip's text flow against the geometry of a live frame. SetUp enters the world
// and opens the board from an NPC notification; Tip then delivers one ranked entry, creates the
// tooltip for it and lays it out twice, the second time with readable names. Rect, Child and
// Visible look up the tooltip's children by id, so they are useful only after Tip has set the
// shared tip frame. TearDown destroys that frame before the client underneath it goes.
class FeatTipTest : public GameUi {
protected:
    static constexpr u32 kNpc = 77, kBoard = 4;
    FeatTipTest() { layOut = true; }
    void SetUp() override {
        GameUi::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked here before the world is entered.
        if (HasFatalFailure()) return;
        EnterWorld(12, 0, 40);
        const u32 r[2] = {kNpc, kBoard};
        Notify(UI_MSG_AGENT_KIND_2, uintptr_t(r));
        Run(16);
    }
    void TearDown() override {
        // tip stays 0 when Tip failed before creating it, and the frame may already be dead, so
        // both cases are ruled out before the destroy.
        if (tip) Do([&] {
            if (FrameIdIsLive(tip)) FrameDestroy(tip);
        });
        GameUi::TearDown();
    }
    // The tooltip of rank 0 on page 0, as the tooltip layer makes it.
    void Tip(const std::vector<std::u16string>& members) {
        // The last number tells how many name texts follow, so it must equal the number of Text
        // fields appended below.
        std::vector<loopsrv::Field> f = {Num(kBoard), Num(1), Num(0), Num(0), Num(900), Text(u"Party"),
                                         Num(u32(members.size()))};
        for (const std::u16string& m : members) f.push_back(Text(m));
        ASSERT_TRUE(Recv(405, f));
        ASSERT_TRUE(Recv(406, {Num(kBoard), Num(0)}));
        Run(16);
        // The key holds only board, page 0 and rank 0, so the entry has to reach the client before
        // the tooltip is created from it.
        const FeatDetailKey key{kBoard, 0, 0};
        Do([&] {
            tip = FrameCreate(0, FR_STYLE_TOPLEVEL, FR_CHILD_TOOLTIP, FeatDetailProc, uintptr_t(&key), nullptr);
            FrameMeasure(tip, {0, 0});
            FrameMove(tip, {4, 4});
            // The harness has no string file: the names arrive as the text
            // system would decode them, and the tooltip lays out again.
            for (u32 i = 0; i < members.size() && i < kFeatMembersMax; ++i)
                if (const u32 f = FrameGetChild(tip, kFeatMemberFirst + i)) CtlTextSetLiteral(f, members[i].c_str());
            // The first layout used the undecoded names, whose widths differ; without a second one
            // the positions read later would not fit the texts.
            FrameInvalidateLayout(tip);
            FrameQueueLayout(tip);
        });
        Run(32);
    }
    FrRectF Rect(u32 id) {
        FrPointF at{};
        FrSizeF s{};
        Do([&] { FrameGetGeometry(FrameGetChild(tip, id), &at, &s, nullptr, nullptr); });
        // y grows upwards: at is the lower left corner, so y0 is the bottom edge and y1 the top.
        // The line checks compare y1 for this reason.
        return {at.x, at.y, at.x + s.w, at.y + s.h};
    }
    u32 Child(u32 id) {
        u32 f = 0;
        Do([&] { f = FrameGetChild(tip, id); });
        return f;
    }
    bool Visible(u32 f) {
        u32 v = 0;
        // A missing child (0) counts as hidden and is never passed to FrameIsVisible.
        Do([&] { v = f && FrameIsVisible(f); });
        return v != 0;
    }
    u32 tip = 0;
};

TEST_F(FeatTipTest, MemberNamesWrapAndTheBulletThatStartsALineHides) {
    // Eight members, as many as a record holds, of mixed lengths: the long
    // ones cannot share a line.
    Tip({u"Ann", u"Bo", u"Cyrilla Westmore", u"Dee", u"Eustachius Feather", u"Flo", u"Gus",
         u"Hildegard Oakens"});
    ASSERT_NE(tip, 0u);
    FrSizeF size{};
    Do([&] {
        FrPointF at{};
        FrameGetGeometry(tip, &at, &size, nullptr, nullptr);
    });
    for (u32 i = 0; i < kFeatMembersMax; ++i) ASSERT_NE(Child(kFeatMemberFirst + i), 0u) << "name " << i;
    for (u32 i = 0; i + 1 < kFeatMembersMax; ++i) ASSERT_NE(Child(kFeatBulletFirst + i), 0u) << "bullet " << i;
    // Eight names have seven gaps, so bullet indices run from 0 to 6 and index 7 must find no
    // child.
    EXPECT_EQ(Child(kFeatBulletFirst + kFeatMembersMax - 1), 0u) << "seven bullets, no name in their place";

    // The key is an exact float, so names count as one line only when their tops are identical.
    std::map<float, u32> lines;  // the names on each line, by its top
    const float left = Rect(kFeatMemberFirst).x0;
    for (u32 i = 0; i < kFeatMembersMax; ++i) {
        const FrRectF name = Rect(kFeatMemberFirst + i);
        ++lines[name.y1];
        EXPECT_LE(name.x1, size.w + 0.5f) << "name " << i << " stays inside the tooltip";
        if (i == 0) continue;
        const FrRectF before = Rect(kFeatMemberFirst + i - 1);
        // Bullet i - 1 belongs to the gap before name i; for name 3 it is bullet 2, between names
        // 2 and 3.
        const u32 bullet = Child(kFeatBulletFirst + i - 1);
        const bool startsLine = name.y1 != before.y1;
        EXPECT_EQ(Visible(bullet), !startsLine) << "the bullet before name " << i;
        if (startsLine) {
            EXPECT_EQ(name.x0, left) << "name " << i << " starts its line at the left";
            EXPECT_LT(name.y1, before.y1) << "the next line is below";
        } else {
            const FrRectF b = Rect(kFeatBulletFirst + i - 1);
            EXPECT_GE(b.x0, before.x1) << "bullet " << i << " after the name before it";
            EXPECT_LE(b.x1, name.x0) << "bullet " << i << " before its name";
        }
    }
    EXPECT_GE(lines.size(), 2u) << "the long names wrap";
    bool shared = false;
    // One line with a count of two or more is enough; it rules out a layout that puts each name on
    // its own line.
    for (const auto& [top, count] : lines) shared |= count > 1;
    EXPECT_TRUE(shared) << "short names share a line";
}

}  // namespace
}  // namespace kvtest
