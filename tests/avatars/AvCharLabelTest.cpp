// The title label of a player's character view, with the player records and
// title tiers the server writes, through the client's messages.

#include "AvClientKit.h"

#include "avatars/AvChar.h"
#include "client/ChCliApi.h"
#include "client/ChCliTitle.h"
#include "text/TextApi.h"

#include <string>

namespace {

using namespace avtest;
using loopsrv::Num;
using loopsrv::Text;

class AvCharLabelTest : public AvClientTest {
protected:
    // A player's agent in the world, with its record.
    CCharView* Player(u32 agent, u32 player) {
        Send({89, {Num(player), Text(u"Bryn")}});
        Send({90, {Num(player), Num(agent), Num(0), Num(0), Num(0), Num(0), Text(u"Bryn")}});
        if (!Spawn(agent, kChCliPlayerBase + player, 1)) return nullptr;
        return AvCharView(agent);
    }
    static std::u16string Of(const char16_t* coded) { return coded ? std::u16string(coded) : u"(none)"; }
};

// A player with a title tier shows the tier's name under its own, three
// quarters as bright, on the player's own instance only; no tier, or one the
// table does not hold, shows none.
TEST_F(AvCharLabelTest, APlayersTitleTierShowsUnderItsNameOnItsOwnInstance) {
    ASSERT_TRUE(cli.Enter(1, 0, 0));
    AvStartup();  // the views read the instance type when they start
    ASSERT_EQ(AvGetViewMode(), 0u);
    ASSERT_TRUE(Send({245, {Num(3), Num(0), Num(2), Text(u"Veteran")}}));
    CCharView* v = Player(20, 5);
    ASSERT_NE(v, nullptr);

    struct Case {
        u32 tier;
        bool shown;
    } cases[] = {{3, true}, {0, false}, {9, false}};
    for (const Case& c : cases) {
        ASSERT_TRUE(Send({246, {Num(5), Num(c.tier)}}));
        AgentLabel name{}, title{};
        v->GetLabels(&name, &title);
        if (!c.shown) {
            EXPECT_EQ(title.text, nullptr) << "tier " << c.tier;
            continue;
        }
        ASSERT_NE(title.text, nullptr);
        EXPECT_EQ(Of(title.text), Of(TextChars(ChCliGetTitleTierName(3, 0, 0))));
        const u32 n = name.colour;
        EXPECT_EQ(title.colour, ((n & 0xFF) * 3 / 4) | (((n >> 8) & 0xFF) * 3 / 4) << 8 |
                                    (((n >> 16) & 0xFF) * 3 / 4) << 16 | 255u << 24);
    }

    // An instance with teams: no title.
    ASSERT_TRUE(Send({246, {Num(5), Num(3)}}));
    ASSERT_TRUE(cli.Enter(1, 0, 1));
    AvStartup();
    v = Player(21, 6);
    ASSERT_TRUE(Send({246, {Num(6), Num(3)}}));
    ASSERT_NE(v, nullptr);
    AgentLabel name{}, title{};
    v->GetLabels(&name, &title);
    EXPECT_EQ(title.text, nullptr);
}

// The selection ring takes the view's colour, three quarters opaque for the
// selected agent and three eighths for the hovered one, in the ring of a
// friend's kind.
TEST_F(AvCharLabelTest, TheSelectionRingIsTheViewsColourMoreOpaqueWhenSelected) {
    ASSERT_TRUE(cli.Enter(1, 0, 0));
    AvStartup();
    CCharView* v = Player(22, 7);
    ASSERT_NE(v, nullptr);
    RingStyle selected{}, hovered{};
    v->GetRingStyle(1, &selected);
    v->GetRingStyle(0, &hovered);
    EXPECT_EQ(selected.colour >> 24, 192u);
    EXPECT_EQ(hovered.colour >> 24, 96u);
    EXPECT_EQ(selected.colour & 0xFFFFFF, hovered.colour & 0xFFFFFF);
    EXPECT_EQ(selected.kind, 1u);
    EXPECT_EQ(hovered.kind, 1u);
}

}  // namespace
