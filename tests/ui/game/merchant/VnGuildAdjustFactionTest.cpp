// The guild faction page: the status text of each situation, the donate
// button's rule behind the typed name, and what a donation sends.

#include "VnFixture.h"

#include "client/ChCliApi.h"
#include "client/ChCliValues.h"
#include "client/CtApi.h"
#include "client/MsCliApi.h"
#include "engine/controls/CtlEdit.h"
#include "ui/game/merchant/VnGuildAdjustFaction.h"

namespace kvtest {
namespace {

// Checks the choice of the status text as a plain function first, then the page that shows it. The
// page tests build their state from server records for the guild, from balances written straight
// into the client and from a transaction record that opens the page. Enough points make the donate
// button appear, the exact character name enables it, and Enter then sends the donation, which
// stays pending until a result arrives.
TEST(VnFactionStatusTest, TheSituationPicksTheText) {
    const VnFactionRow& r0 = VnFactionRowGet(0);
    const VnFactionRow& r1 = VnFactionRowGet(1);
    // The rows differ in one deciding value at a time. Points change the text at 2500 and at 5000,
    // so 2499 and 4999 sit just under each step. Allegiance 4 does not clash with faction 0: such
    // a row gets as far as the guild check or the points.
    struct Case {
        u32 faction, allegiance;
        bool guild;
        u32 alliance;
        s32 points;
        u32 text;
    } cases[] = {
        {0, 4, false, 4, 9000, r0.noGuild},
        {0, 1, false, 4, 9000, r0.otherAllegiance},  // the allegiance comes first
        {0, 0, true, 1, 9000, r0.otherAlliance},
        {0, 0, true, 0, 2499, r0.below},
        {0, 0, true, 0, 2500, r0.between},
        {0, 0, true, 0, 4999, r0.between},
        {0, 4, true, 0, 5000, r0.above},
        {1, 1, true, 1, 5000, r1.above},
        {1, 0, true, 1, 5000, r1.otherAllegiance},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VnFactionStatusText(c.faction, c.allegiance, c.guild, c.alliance, c.points), c.text)
            << c.faction << " " << c.allegiance << " " << c.guild << " " << c.points;
    // Compares addresses, so 7 has to give the very same row and not one with equal texts.
    EXPECT_EQ(&VnFactionRowGet(7), &r1) << "any faction but 0 reads row 1";
}

class VnGuildAdjustFactionTest : public VnFixture {
protected:
    static constexpr u32 kGuild = 4;
    void TearDown() override {
        // Clears the balances before the base teardown, while Do can still reach the client.
        Points(0, 0);
        VnFixture::TearDown();
    }
    void Points(u32 first, u32 third) {
        Do([&] {
            // Starts from zeros, so each call replaces all balances and not just the two given.
            u32 b[kPointKinds] = {};
            b[1] = first;
            b[3] = third;
            ChCliSetPointBalances(b);
        });
        // The balances did not come by a server record, so the open page is told of the change by
        // hand.
        Notify(UI_MSG_CHAR_STAT_CHANGED, 1);
    }
    // A guild of its own whose standing is of faction 0.
    void JoinGuild() {
        std::vector<loopsrv::Field> f = {Num(kGuild), loopsrv::Bytes(std::vector<u8>(16, 0xA1)), Text(u"Iron Order"),
                                         Text(u"IRN"), Num(50)};
        for (u32 w : {1u, 2u, 3u, 4u, 5u, 600u, 7u, 3u, 10u, 0u}) f.push_back(Num(w));
        ASSERT_TRUE(Recv(292, f));
        // The membership refers to the guild by its number, so the guild's own record goes first.
        ASSERT_TRUE(Recv(284, {Num(kGuild), loopsrv::Bytes(std::vector<u8>(16, 0xA1)), Num(5)}));
        ASSERT_TRUE(Recv(294, {Num(kGuild), Num(0), Num(1200)}));
    }
    // Does not assert that a page exists, because one test passes factions that make none.
    void OpenPage(u32 faction = 0) {
        ChCliTransaction t{};
        t.kind = kVnKindGuildFaction;
        t.agent = kMerchant;
        t.isNew = 1;
        t.values[0] = faction;
        Notify(UI_MSG_TRANSACTION, uintptr_t(&t));
        ForgetSent();
    }
    // Kind 6 has a window row of its own.
    u32 Window() { return FrameGetChild(View(), u32(kGmChildWindowFirst) + u32(kGmRowNpcInteract2)); }
    // Walks down from this class's Window. The fixture's Page and Pages would not do: Window is
    // not virtual, so they keep looking in the vendor row.
    u32 Page0() {
        const u32 pages = Window() ? FrameGetChild(Window(), kVnFrameChildPages) : 0;
        return pages ? CtlPageGetPage(pages, 0) : 0;
    }
    u32 Child(u32 id) { return Of(Page0(), id); }
    bool Shows(u32 id) { return Child(id) && FrameIsVisible(Child(id)); }
    bool CanDonate() { return Shows(kVnFactionBtnDonate) && FrameIsEnabled(Child(kVnFactionBtnDonate)); }
    std::u16string OwnName() {
        char16_t out[kVnFactionNameLength] = {};
        Do([&] {
            const char16_t* full = ChCliGetPlayerPlainName(MsCliGetPlayerId());
            // Cuts the name at the bracket, as the typed name has to match without it; a null name
            // gives an empty string, which the caller asserts against.
            CtCopyUntilBracket(out, full ? full : u"", kVnFactionNameLength);
        });
        return out;
    }
    void TypeName(const std::u16string& text) {
        const u32 edit = Of(Child(kVnFactionConfirm), kVnConfirmEdit);
        ASSERT_NE(edit, 0u);
        Do([&] {
            CtlEditSetText(edit, text.c_str());
            // Setting the text is followed by the notice that the edit box gives its parent after
            // typing.
            FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
        });
    }
    void PressEnter() {
        // The edit is not checked here; callers go through TypeName first, which asserts it.
        const u32 edit = Of(Child(kVnFactionConfirm), kVnConfirmEdit);
        Do([&] { FrameNotifyParent(edit, CTL_EDIT_NOTIFY_ENTER, 0, 0); });
    }
};

TEST_F(VnGuildAdjustFactionTest, WithoutAGuildOnlyTheStatusShows) {
    // Points are well above 5000, so only the missing guild can hide the donation.
    Points(9000, 0);
    OpenPage();
    ASSERT_NE(Page0(), 0u);
    EXPECT_FALSE(Shows(kVnFactionCost));
    EXPECT_FALSE(Shows(kVnFactionConfirm));
    EXPECT_FALSE(Shows(kVnFactionBtnDonate));
    EXPECT_TRUE(Shows(kVnFactionStatus));
}

TEST_F(VnGuildAdjustFactionTest, TheTypedNameUnlocksTheDonationWhichKeepsThePageOpen) {
    JoinGuild();
    Points(4999, 0);
    OpenPage();
    EXPECT_TRUE(Shows(kVnFactionCost));
    EXPECT_FALSE(Shows(kVnFactionBtnDonate)) << "4999 points";
    // The page is not opened again: the button has to appear on the balance notice alone.
    Points(5000, 0);
    ASSERT_TRUE(Shows(kVnFactionBtnDonate));
    const std::u16string name = OwnName();
    ASSERT_FALSE(name.empty());
    // One letter too many, one too few and another name: a match on the beginning is not enough.
    for (const std::u16string& typed : {name + u"x", name.substr(0, name.size() - 1), std::u16string(u"Someone")}) {
        TypeName(typed);
        EXPECT_FALSE(CanDonate());
        PressEnter();
        EXPECT_FALSE(WasSent(60)) << "Enter donates only on a match";
    }
    TypeName(name);
    EXPECT_TRUE(CanDonate());
    PressEnter();
    ExpectSent(60, {0, 0, kVnFactionDonation});
    // The right name is still in the box and the points are unchanged, so this is the pending
    // donation alone.
    EXPECT_FALSE(CanDonate()) << "pending";
    Result(UI_MSG_TRANSACTION_DONE, {kVnKindGuildFaction});
    EXPECT_NE(Window(), 0u) << "the page stays open";
    // No record took the points away, so the button comes back without typing the name again.
    EXPECT_TRUE(CanDonate());
    Result(UI_MSG_TRANSACTION_FAILED, {kVnKindGuildFaction, 2});
    EXPECT_EQ(Child(kVnFactionError), 0u) << "nothing pending";
}

TEST_F(VnGuildAdjustFactionTest, AFactionRecordOtherThanZeroOrOneMakesNoPage) {
    // The second value would be -1 if read as signed, and so pass a bare check for less than 2.
    for (u32 faction : {2u, 0xFFFFFFFFu}) {
        OpenPage(faction);
        EXPECT_EQ(Window(), 0u) << faction;
    }
}

}  // namespace
}  // namespace kvtest
