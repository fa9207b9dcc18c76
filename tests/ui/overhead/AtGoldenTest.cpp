// The overhead attachments as they are drawn: plates that would cover each
// other stacked over agents standing close together, with a party marker and
// a speech bubble (tests/data/ui/plate-avoidance.png; see GameUi.h for
// writing it again).

#include "../GameUi.h"
#include "../game/controls/IconKit.h"

#include "engine/controls/CtlText.h"
#include "text/TextApi.h"
#include "ui/overhead/AtBase.h"
#include "ui/overhead/AtMonolog.h"
#include "ui/overhead/AtName.h"
#include "ui/overhead/AtParty.h"

namespace kvtest {
namespace {

constexpr u32 kOwn = 40;

class AtGoldenTest : public GameUi {
protected:
    AtGoldenTest() { layOut = true; }
    void SetUp() override {
        GameUi::SetUp();
        // The plate background (three cells across), the bubble and the
        // party icon: flat cells with a mark, so the picture shows which
        // part is drawn where.
        WriteIconSheet(143005, 32, 32);
        WriteIconSheet(144538, 64, 64);
        WriteIconSheet(9125, 16, 16);
        ShowWindow();
        EnterWorld(0, 0, kOwn);
        ASSERT_NE(View(), 0u);
        Run(32);
    }
    template <class Desc>
    u32 Make(u32 base, FrProc proc, const Desc& d, u32 id) {
        u32 f = 0;
        Do([&] {
            f = FrameCreate(View(), 0, base + id, proc, uintptr_t(&d), nullptr);
            FrameSetLayer(f, kAtLayer);
        });
        return f;
    }
};

TEST_F(AtGoldenTest, PlatesStackAndTheMarkerAndTheBubbleShow) {
    // Three plates on one spot (the own agent's), dark and light.
    const AtNameDesc plates[3] = {{kOwn, 1, 0, u"Aria", -3, 0, 0, 0, nullptr, 0, 0},
                                  {kOwn, 1, 0, u"Bo", -2, 0, 0, 0, u"Guard", 0, 0},
                                  {kOwn, 1, 0, u"Cyrus", -3, 0, 0, 0, nullptr, 0, 0}};
    for (u32 i = 0; i < 3; ++i) ASSERT_NE(Make(kAtBasePlate, AtNameProc, plates[i], i + 1), 0u);
    const AtPartyDesc party{kPlayer, 3, 0xFF00FFFF};
    ASSERT_NE(Make(kAtBaseMarker, AtPartyProc, party, 1), 0u);
    const AtMonologDesc said{kOwn, TextGet(1), 0, 0};
    const u32 bubble = Make(kAtBaseBubble, AtMonologProc, said, 1);
    ASSERT_NE(bubble, 0u);
    // The bubble's text as its text child delivers it once decoded.
    Do([&] {
        const u32 child = FrameGetChild(bubble, 3);
        CtlTextSetLiteral(child, u"Over here!");
        FrameNotifyParent(child, CTL_TEXT_NOTIFY_DECODED, 0, 0);
    });
    Run(16);
    Golden("plate-avoidance", 8, 64);
}

}  // namespace
}  // namespace kvtest
