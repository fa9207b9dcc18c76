// The item tooltips: the texts each kind builds, the body that is never
// empty, the stack line, the width limit and the rebuild on an item update.

#include "../inventory/InvFixture.h"

#include "avatars/AvChar.h"
#include "client/ItCliApi.h"
#include "engine/controls/CtlTextMl.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrText.h"
#include "ui/game/controls/GmTipItem.h"

namespace kvtest {
namespace {

using loopsrv::Num;

// Creates item tooltips from small records inside a live inventory world and reads back what their
// child frames show. Set-up puts four items in place; Tip then makes a tooltip from a record, and
// Shown and Holds read its coded text through the frame id kept in tip, so they speak about the
// tooltip made last. Notifications sent afterwards show whether the open tooltip rewrites itself.
// Frame calls go through Do, and results come out in captured locals.
constexpr u32 kSword = 10, kShield = 11, kArrows = 12, kOther = 13;

class GmTipItemTest : public InvFixture {
protected:
    void SetUp() override {
        InvFixture::SetUp();
        Item(kSword, 2);
        Put(kSword, 0, 0);
        Item(kShield, 12);
        Put(kShield, 0, 1);
        Item(kArrows, 2, 0, 12);
        Put(kArrows, 0, 2);
        Item(kOther, 2);
        Put(kOther, 0, 3);
    }
    // The record travels as a bare address, so the compiler cannot check that its type suits the
    // proc; pair each proc with its own record type. Every tooltip takes id 901 under the view,
    // hence the previous one is destroyed first; tip starts at 0, which skips that step on the
    // first call.
    template <class Record>
    u32 Tip(FrProc proc, const Record& record, u32 style = 0) {
        u32 f = 0;
        Do([&] {
            if (tip) FrameDestroy(tip);
            const Record* p = &record;
            tip = f = FrameCreate(View(), style, 901, proc, uintptr_t(p), nullptr);
        });
        return f;
    }
    // Returns an empty string both for a child that does not exist and for one without text, so a
    // caller checking for emptiness cannot tell the two apart. Copying stops at the first zero,
    // which keeps a terminator counted by the array out of comparisons.
    std::u16string Shown(u32 id) {
        TArray<char16_t> out;
        Do([&] {
            if (const u32 c = FrameGetChild(tip, id)) CtlTextMlGetSourceText(c, &out);
        });
        std::u16string s;
        for (u32 i = 0; i < out.Count() && out[i]; ++i) s.push_back(out[i]);
        return s;
    }
    bool Holds(u32 id, u32 text) { return CodedHoldsText(reinterpret_cast<const u16*>(Shown(id).c_str()), text); }
    u32 tip = 0;
};

TEST_F(GmTipItemTest, EachKindFillsItsTitleAndABody) {
    const GmTipItemRecord held{kSword, 255};
    Tip(GmTipItemProc, held);
    EXPECT_FALSE(Shown(kGmTipItemTitle).empty());
    EXPECT_TRUE(Holds(kGmTipItemBody, 1)) << "no body shows text 1";

    const GmTipItemPairRecord pair{kSword, kShield, 255};
    Tip(GmTipItemPairProc, pair);
    for (u32 id : {kGmTipItemTitle, kGmTipItemBody, kGmTipItemTitle2, kGmTipItemBody2})
        EXPECT_FALSE(Shown(id).empty()) << id;

    // 40 and 41 straddle the limit: up to 40 a non-empty title is enough, above it the title has
    // to hold text 3. The body must hold one of two texts in either case.
    for (u32 kind : {0u, 40u, 41u, 1000u}) {
        const GmTipItemKindRecord k{kind};
        Tip(GmTipItemKindProc, k);
        EXPECT_FALSE(Shown(kGmTipItemTitle).empty()) << kind;
        EXPECT_TRUE(Holds(kGmTipItemBody, 2457) || Holds(kGmTipItemBody, 2458)) << kind;
        if (kind > 40) {
            EXPECT_TRUE(Holds(kGmTipItemTitle, 3)) << "an unknown kind is named text 3";
        }
    }
}

TEST_F(GmTipItemTest, TheStackLineCountsWholeUnits) {
    struct Case {
        u32 unit;
        u32 text;  // 0: no line
    };
    // With 12 arrows, 12 / 5 gives 2 whole units and 12 / 12 gives 1, both text 1060; 12 / 13
    // gives 0, text 1061.
    const Case cases[] = {{5, 1060}, {12, 1060}, {13, 1061}, {0, 0}};
    for (const Case& c : cases) {
        const GmTipItemStackRecord r{kArrows, c.unit, 255};
        Tip(GmTipItemStackProc, r);
        bool shown = false;
        Do([&] { shown = FrameIsVisible(FrameGetChild(tip, kGmTipItemStack)); });
        if (!c.text) {
            EXPECT_FALSE(shown) << "a unit of 0 shows no stack line";
            continue;
        }
        EXPECT_TRUE(Holds(kGmTipItemStack, c.text)) << c.unit;
        EXPECT_FALSE(Holds(kGmTipItemStack, c.text == 1060 ? 1061 : 1060)) << c.unit;
    }
}

TEST_F(GmTipItemTest, NeverWiderThan400) {
    const GmTipItemPairRecord pair{kSword, kShield, 255};
    Tip(GmTipItemPairProc, pair);
    Do([&] {
        CtlTextMlSetText(FrameGetChild(tip, kGmTipItemTitle),
                         TextChars(TextFormat(8, {TextStr(7, u"A title long enough to need far more than four hundred "
                                                             u"units of width on one line of the tooltip, longer still, "
                                                             u"and then some more words to be sure of it")})));
    });
    // The width bound is the smaller of room and limit: 400 for a room of 2000, 300 for a room of
    // 300. Height gets 50 units of slack, so the room of 10 accepts up to 60.
    for (const FrSizeF room : {FrSizeF{2000, 2000}, FrSizeF{300, 2000}, FrSizeF{2000, 10}}) {
        FrSizeF got{};
        Do([&] { got = FrameMeasure(tip, room); });
        EXPECT_LE(got.w, std::min(room.w, kGmTipItemMaxWidth)) << room.w;
        EXPECT_LE(got.h, room.h + 0.5f * 100) << room.h;
    }
}

TEST_F(GmTipItemTest, AnUpdateRebuildsOnlyTheTooltipsOwnItems) {
    struct Case {
        u32 updated;
        bool rebuilt;
    };
    const Case cases[] = {{kOther, false}, {kSword, true}, {kShield, true}};
    for (const Case& c : cases) {
        const GmTipItemPairRecord pair{kSword, kShield, 255};
        Tip(GmTipItemPairProc, pair);
        // A rebuild would write the same titles again and go unseen in a before-and-after
        // comparison. Both titles are therefore overwritten with a mark, which a rebuild replaces.
        std::u16string mark;
        Do([&] {
            const u16* coded = TextFormat(8, {TextStr(7, u"mark")});
            for (const u16* p = coded; *p; ++p) mark.push_back(char16_t(*p));
            for (u32 id : {kGmTipItemTitle, kGmTipItemTitle2}) CtlTextMlSetText(FrameGetChild(tip, id), mark.c_str());
        });
        const u32 item = c.updated;
        Notify(UI_MSG_ITEM_UPDATED, uintptr_t(&item));
        // One changed title is enough, since an update may concern either item of the pair.
        const bool changed = Shown(kGmTipItemTitle) != mark || Shown(kGmTipItemTitle2) != mark;
        EXPECT_EQ(changed, c.rebuilt) << c.updated;
    }
}

// With style 0x400 the held-item tooltip describes the item for its owner:
// the owning agent's character value reaches the description (a modifier
// scaled by it reads differently), only while that agent's character view is
// in use; an update keeps the rule.
TEST_F(GmTipItemTest, Style0x400DescribesTheItemForItsOwner) {
    constexpr u32 kOwned = 20, kLoose = 21, kHeros = 22, kHero = 60, kHeroEquip = 61;
    constexpr u32 kScaled = (573u << 20) | (24u << 8) | 4u;  // 4 to 24, scaled by the owner value
    constexpr u8 kValue = 10;
    Item(kOwned, 2, 0, 1, {kScaled});
    Put(kOwned, 0, 5);
    Item(kLoose, 2, 0, 1, {kScaled});  // in no inventory
    Hero(kHero, kHeroEquip);           // a hero without a character view
    Item(kHeros, 2, 0, 1, {kScaled});
    ASSERT_TRUE(Recv(322, {Num(kHero), Num(kHeros), Num(kHeroEquip), Num(0)}));
    Do([&] {
        CCharView* v = AvCharView(kOwn);
        ASSERT_NE(v, nullptr);
        v->data.slot = kValue;
    });
    struct Case {
        u32 item;
        u32 style;
        u32 owner;  // the value the description is made for
    };
    const Case cases[] = {
        {kOwned, 0x400, kValue},
        {kOwned, 0, 0},  // without the style no owner
        {kLoose, 0x400, 0},
        {kHeros, 0x400, 0},  // the owner's view is not in use
    };
    const auto text = [](const u16* p) {
        std::u16string s;
        for (; p && *p; ++p) s.push_back(char16_t(*p));
        return s;
    };
    // Guards the cases below: if values 10 and 0 gave the same body, a tooltip that ignored its
    // owner would pass too. The first body is copied into a string before the second call, so the
    // comparison does not rely on its buffer staying intact.
    Do([&] {
        const u16 *t = nullptr, *owned = nullptr, *plain = nullptr;
        ItCliDescribeItem(kOwned, 0, 0, kValue, &t, &owned);
        const std::u16string a = text(owned);
        ItCliDescribeItem(kOwned, 0, 0, 0, &t, &plain);
        ASSERT_NE(a, text(plain)) << "the fixture's modifier reads the owner value";
    });
    for (const Case& c : cases) {
        std::u16string title, body;
        Do([&] {
            const u16 *t = nullptr, *b = nullptr;
            ItCliDescribeItem(c.item, 0, 0, c.owner, &t, &b);
            title = text(t);
            body = text(b);
        });
        ASSERT_FALSE(body.empty());
        const GmTipItemRecord r{c.item, 0};
        Tip(GmTipItemProc, r, c.style);
        // Pass 0 reads the tooltip as created, pass 1 after an update of its item; the same
        // expected text in both shows that the rebuild still goes by the style.
        for (int pass = 0; pass < 2; ++pass) {
            EXPECT_EQ(Shown(kGmTipItemTitle), title) << c.item << " style " << c.style << " pass " << pass;
            EXPECT_EQ(Shown(kGmTipItemBody), body) << c.item << " style " << c.style << " pass " << pass;
            const u32 item = c.item;
            Notify(UI_MSG_ITEM_UPDATED, uintptr_t(&item));
        }
    }
}

}  // namespace
}  // namespace kvtest
