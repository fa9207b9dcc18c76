// The words of a skill: the type labels by type and flags in plain and
// concise mode, the description numbers over a rank range and at a rank, and
// the quarter-second times, decoded by the text system from a small string file.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "const/ConstSkill.h"
#include "engine/controls/UiScene.h"
#include "prefs/PrApi.h"
#include "prefs/PrTestKit.h"
#include "text/TextApi.h"
#include "ui/game/controls/GmCtlSkStat.h"
#include "ui/game/controls/GmSkHelpers.h"

namespace kvtest {
namespace {

constexpr u32 kFireball = 1200, kSteady = 1201, kTitled = 1202;

class SkTextScene : public UiTextScene {
protected:
    // Holds the strings the decoded tests need. Templates nest: 876 joins a label, a full stop and
    // the description, as in "Spell. Burn for ...", while 877 joins its parts without that stop.
    // Entry 1 is the empty label and entry 3 the text for what is not known.
    SkTextScene() {
        strings[1] = u"";
        strings[3] = u"Unknown";
        strings[4] = u"%num1%";
        strings[8] = u"%str1%";
        strings[859] = u"%num1%..%num2%";
        strings[876] = u"%str1%. %str2%%str3%";
        strings[877] = u"%str1%%str2%";
        strings[948] = u"Spell";
        strings[950] = u"Stance";
        strings[900] = u"Burn for %str3% seconds.";
        strings[901] = u"Burn %str3%s.";
        strings[902] = u"Fireball";
    }
    void SetUp() override {
        UiTextScene::SetUp();
        services = prtest::Fakes();
        // The hooks point into the fixture, so they must be set before PrInit uses them and
        // removed in TearDown before the fixture is gone.
        PrSetHooksForTest(&services);
        PrInit();
    }
    void TearDown() override {
        // The rows belong to this fixture, so each registered id is released before they are
        // destroyed. An id registered several times is listed, and released, as often.
        for (u32 id : ids) ConstSkillSetForTest(id, nullptr);
        UiTextScene::TearDown();
        PrSetHooksForTest(nullptr);
    }
    // Low is the number at rank 0 and high the one at rank 15. A test that changes the row
    // afterwards has to register it again, so that the change counts whether or not the setter
    // kept the pointer.
    u32 Skill(u32 id, u32 type, u32 flags, s32 low = 10, s32 high = 30) {
        ConstSkillRow row{};
        row.id = id;
        row.type = type;
        row.flags = flags;
        row.attribute = 51;
        row.title = 48;
        row.counterpart = kConstSkillCount;
        row.number3[0] = low;
        row.number3[1] = high;
        row.name = 902;
        row.description = 900;
        row.concise = 901;
        rows.push_back(row);
        ids.push_back(id);
        ConstSkillSetForTest(id, &rows.back());
        return id;
    }
    std::u16string Decode(const u16* coded) {
        struct Out {
            std::u16string text;
            // Tells an empty text from one that has not arrived, since both leave the string
            // empty.
            bool done = false;
        } out;
        TextDecodeStart(
            coded,
            [](void* c, const char16_t* t) {
                auto* o = static_cast<Out*>(c);
                o->text = t ? t : u"";
                o->done = true;
            },
            &out);
        // Decoding may need frames to finish, so they are run until the callback has come, with a
        // limit of 50. A text that does not come fails the check below instead of hanging the
        // test.
        for (int i = 0; i < 50 && !out.done; ++i) Frame();
        EXPECT_TRUE(out.done);
        return out.text;
    }
    PrServices services{};
    std::vector<ConstSkillRow> rows;
    std::vector<u32> ids;
};

TEST_F(SkTextScene, TypeLabelsFollowTypeFlagsAndConciseMode) {
    struct Case {
        // The concise mode comes from the preference, plain from the argument, and plain wins:
        // type 4 with flag 0x8 gives 64890 in concise mode and 948 when plain is asked as well. A
        // type may lack a concise label of its own: type 6 with flag 0x2 still gives 950. Types 17
        // and 18 give 1, the empty text, which differs from 3, the missing one.
        u32 type, flags, itemBits, combo, profession, title, concise, plain, expected;
    } cases[] = {
        {4, 0x8, 0, 0, 0, 48, 1, 0, 64890},   {4, 0x8, 0, 0, 0, 48, 0, 0, 948},
        {4, 0x8, 0, 0, 0, 48, 1, 1, 948},     {4, 0xC, 0, 0, 0, 48, 1, 0, 71977},
        {4, 0x4, 0, 0, 0, 48, 0, 0, 949},     {4, 0x4, 0, 0, 0, 48, 0, 1, 948},
        {5, 0x2, 0, 0, 0, 48, 1, 0, 64888},   {6, 0x2, 0, 0, 0, 48, 1, 0, 950},
        {6, 0x800004, 0, 0, 0, 48, 0, 0, 92312}, {6, 0x800000, 0, 0, 0, 48, 0, 1, 92313},
        {17, 0x4, 0, 0, 0, 48, 0, 0, 1},      {18, 0, 0, 0, 0, 48, 0, 0, 1},
        {1, 0, 0, 0, 0, 48, 0, 0, 34036},     {29, 0, 0, 0, 0, 48, 0, 0, 51773},
        // Attacks by weapon bits and combo state.
        {14, 0, 2, 0, 0, 48, 0, 0, 915},      {14, 0x8, 2, 0, 0, 48, 1, 0, 64883},
        {14, 0x4, 8, 2, 0, 48, 0, 0, 930},    {14, 0, 185, 3, 0, 48, 0, 0, 919},
        {14, 0x2, 64, 0, 0, 48, 1, 0, 71975},
        // Global skills by title and profession.
        {22, 0, 0, 0, 2, 48, 0, 0, 932},      {22, 0x4, 0, 0, 8, 48, 0, 0, 935},
        {22, 0, 0, 0, 2, 40, 0, 0, 73526},
        // What the tables do not hold is logged and shows the missing text.
        {0, 0, 0, 0, 0, 48, 0, 0, 3},         {1, 0x4, 0, 0, 0, 48, 0, 0, 3},
        {3, 0x8, 0, 0, 0, 48, 1, 0, 3},       {4, 0xA, 0, 0, 0, 48, 1, 0, 3},
        {14, 0, 8, 0, 0, 48, 0, 0, 3},        {14, 0x8, 16, 0, 0, 48, 1, 0, 3},
        {22, 0, 0, 0, 5, 48, 0, 0, 3},        {22, 0x8, 0, 0, 2, 48, 1, 0, 3},
    };
    for (const Case& c : cases) {
        Skill(kFireball, c.type, c.flags);
        rows.back().itemBits = c.itemBits;
        rows.back().frameKind = u8(c.combo);
        rows.back().profession = u8(c.profession);
        rows.back().title = u8(c.title);
        // Skill registered the row before these fields were filled in, so it is handed over once
        // more.
        ConstSkillSetForTest(kFireball, &rows.back());
        PrSetFlag(kGmSkPrefConcise, c.concise);
        EXPECT_EQ(GmSkTypeLabelId(kFireball, c.plain), c.expected)
            << "type " << c.type << " flags " << c.flags << " concise " << c.concise << " plain " << c.plain;
    }
}

TEST_F(SkTextScene, DescriptionNumbersScaleWithTheRankInGreen) {
    Skill(kFireball, 4, 0);
    PrSetFlag(kGmSkPrefConcise, 0);
    // The range covers ranks 0 to 12, not up to 15: 10 + 20 * 12 / 15 is 26.
    EXPECT_EQ(Decode(GmSkDescriptionText(kFireball)), u"Spell. Burn for <c=#8fff8f>10..26</c> seconds.");
    // At rank 6 the number is 10 + 20 * 6 / 15 = 18, shown alone without a range.
    EXPECT_EQ(Decode(GmSkDescriptionTextAt(kFireball, 6)), u"Spell. Burn for <c=#8fff8f>18</c> seconds.");
    // A number that does not grow has no colour; a type without a label
    // leaves the label out; the concise text follows the preference.
    Skill(kSteady, 17, 0, 5, 5);
    // Concise mode picks string 901 in place of 900. With 5 at both ends the range shrinks to one
    // number.
    PrSetFlag(kGmSkPrefConcise, 1);
    EXPECT_EQ(Decode(GmSkDescriptionText(kSteady)), u"Burn 5s.");
    // Title skills run over the ranks 0 to 15.
    Skill(kTitled, 17, 0, 0, 15);
    // The title 47 makes this a title skill, in place of the 48 that Skill fills in. With 0 at
    // rank 0 and 15 at rank 15 the number equals the rank, so the text shows the ranks covered.
    rows.back().title = 47;
    ConstSkillSetForTest(kTitled, &rows.back());
    PrSetFlag(kGmSkPrefConcise, 0);
    const std::u16string titled = Decode(GmSkDescriptionText(kTitled));
    EXPECT_NE(titled.find(u"<c=#8fff8f>0..15</c>"), std::u16string::npos) << std::string(titled.begin(), titled.end());
}

TEST_F(SkTextScene, SecondsShowInQuarters) {
    // NaN compares false with everything, so a test for zero or less would let it through. It
    // needs its own case to come out empty.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        float seconds;
        std::u16string text;
    } cases[] = {{0, u""},      {0.1f, u"\u00BC"},   {0.2f, u"\u00BC"}, {0.75f, u"\u00BE"}, {1.0f, u"1"},
                 {1.5f, u"1\u00BD"}, {2.5f, u"2\u00BD"}, {2.9f, u"3"},      {-1, u""},          {nan, u""},
                 {-inf, u""}};
    // 0.1 is nearer to 0 than to a quarter, yet it shows a quarter, so a short time does not
    // vanish. 2.9 goes up to 3. Zero and negative times give an empty text.
    for (const Case& c : cases) EXPECT_EQ(Decode(GmSkFormatSeconds(c.seconds)), c.text) << c.seconds;
    // A time past every number still gives a number.
    EXPECT_FALSE(Decode(GmSkFormatSeconds(inf)).empty());
}

TEST_F(SkTextScene, FiguresShowTheirValues) {
    // Kind 1 reads the charge and kind 5 the activation time. The charges fit one point for each
    // 25, rounded up: 130 / 25 is 5.2 and shows 6, 100 gives 4. Kinds 0 and 8 lie outside the
    // known figures and show string 3.
    struct Case {
        u32 charge;
        float activation;
        u32 kind;
        std::u16string text;
    } cases[] = {{130, 0, 1, u"6"},          {100, 0, 1, u"4"},       {0, 0.75f, 5, u"\u00BE"},
                 {0, 2.5f, 5, u"2\u00BD"}, {0, 0, 5, u""},          {0, -3, 5, u""},
                 {0, 0, 0, u"Unknown"},     {0, 0, 8, u"Unknown"}};
    for (const Case& c : cases) {
        Skill(kFireball, 4, 0);
        rows.back().chargeCap = u16(c.charge);
        rows.back().useTime = c.activation;
        // Registered again after the charge and time are filled in, as Skill leaves both at zero.
        ConstSkillSetForTest(kFireball, &rows.back());
        EXPECT_EQ(Decode(GmCtlSkStatValueText(kFireball, c.kind)), c.text) << c.kind << " " << c.activation;
    }
}

}  // namespace
}  // namespace kvtest
