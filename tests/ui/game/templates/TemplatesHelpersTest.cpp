// Template records against a character: the fit reasons with their texts,
// capture from the character's state, apply as requests to the server, and
// the codes of captured records.

#include "TemplatesFixture.h"

namespace kvtest {
namespace {

using loopsrv::Num;

// Runs the template checks, capture and apply against a character whose state the fixture sets up.
// A test enters an instance, sets flag 11, the chapter masks, items or skills, and then calls the
// helpers inside Do. Results come back as a return value plus a mask of reasons, or as messages to
// the server that the test reads and compares. The order matters: Enter comes before any character
// state, and ForgetSent before a second round of requests is counted.
class TemplatesHelpersTest : public TemplatesFixture {
protected:
    // Naming a secondary does not make it used: only a skill of that profession in the second slot
    // does. With useSecondary false the template holds just the primary's attribute and skill, so
    // the secondary must then play no part in the checks.
    static AcctSkillTemplate SkillTpl(u32 primary, u32 secondary, bool useSecondary) {
        AcctSkillTemplate t{};
        t.primary = primary;
        t.secondary = secondary;
        t.attributeCount = 1;
        t.attributes[0] = kAttrPrimary;
        t.ranks[0] = 8;
        t.skills[0] = kSkillPrimary;
        if (useSecondary) t.skills[1] = secondary == kSecondary ? kSkillSecondary : kSkillOfEight;
        return t;
    }
    static constexpr u32 kSkillOfEight = 105;
    // Skill 105 is registered for profession 8, so a template with secondary 8 has a skill to use.
    // The fixture's SetUp has to come first, since this adds to its skills.
    void SetUp() override {
        TemplatesFixture::SetUp();
        Skill(kSkillOfEight, 8, 0, kConstSkillCount);
    }
};

TEST_F(TemplatesHelpersTest, SkillFitReasonsAndTheirTexts) {
    Enter();
    Character(kHero, kPrimary, 0);
    struct Case {
        const char* what;
        u32 agent;
        bool flag11;
        u32 access, alt;
        AcctSkillTemplate t;
        u32 reasons;
        u32 text;  // 0: none
    };
    // noChapter is the full mask with just the secondary's bit cleared, so a failure in those
    // cases can come only from that one chapter.
    const u32 all = 0xFF, noChapter = all & ~kSecondaryChapterBit;
    // The reasons are bits that add up: 2 secondary not available, 4 access mask lacks the
    // chapter, 8 alternative mask lacks it, 16 another primary. With both masks lacking it and
    // flag 11 set the result is 4 + 8 = 12, which has its own text 47353 rather than one of the
    // two single ones. The alternative mask counts only while flag 11 is set.
    const Case cases[] = {
        {"fits", kAgent, false, all, all, SkillTpl(kPrimary, kSecondary, true), 0, 0},
        {"another primary", kAgent, false, all, all, SkillTpl(kOther, 0, false), 16, 47356},
        {"an unused secondary fits whatever is available", kAgent, false, 0, 0, SkillTpl(kPrimary, 8, false), 0, 0},
        {"campaign missing, flag 11 clear", kAgent, false, noChapter, all, SkillTpl(kPrimary, kSecondary, true), 4,
         47354},
        {"only the alternative mask lacks it, flag 11 clear", kAgent, false, all, noChapter,
         SkillTpl(kPrimary, kSecondary, true), 0, 0},
        {"alternative mask, flag 11 set", kAgent, true, all, noChapter, SkillTpl(kPrimary, kSecondary, true), 8, 47355},
        {"both masks, flag 11 set", kAgent, true, noChapter, noChapter, SkillTpl(kPrimary, kSecondary, true), 12,
         47353},
        {"secondary not available", kAgent, false, all, all, SkillTpl(kPrimary, 8, true), 2, 47352},
        {"a hero is not checked for access or availability", kHero, false, 0, 0, SkillTpl(kPrimary, 8, true), 0, 0},
    };
    for (const Case& c : cases) {
        Flag11(c.flag11);
        Chapters(c.access, c.alt);
        // 99 is neither a valid result nor an expected mask, so an output the check leaves
        // unwritten shows up as a mismatch.
        u32 reasons = 99, fits = 99;
        const u16* text = nullptr;
        Do([&] {
            fits = TemplatesCheckSkill(c.agent, &c.t, &reasons);
            text = TemplatesFitText(c.agent, reasons, c.t.primary, c.t.secondary);
        });
        EXPECT_EQ(reasons, c.reasons) << c.what;
        EXPECT_EQ(fits, c.reasons == 0 ? 1u : 0u) << c.what;
        if (c.text) {
            EXPECT_TRUE(CodedHoldsText(text, c.text)) << c.what;
        } else {
            EXPECT_EQ(text, nullptr) << c.what;
        }
    }
}

// The template is for another primary, which alone gives reason 16. Expecting exactly 1 shows that
// observing replaces the other reasons instead of being added to them.
TEST_F(TemplatesHelpersTest, ObservingGivesOnlyItsReason) {
    Enter(0, 1);
    const AcctSkillTemplate skill = SkillTpl(kOther, 0, false);
    AcctEquipmentTemplate equip{};
    u32 reasons = 0, required = 0, fits = 9;
    Do([&] { fits = TemplatesCheckSkill(kAgent, &skill, &reasons); });
    EXPECT_EQ(fits, 0u);
    EXPECT_EQ(reasons, 1u);
    Do([&] { fits = TemplatesCheckEquip(kAgent, &equip, &reasons, &required); });
    EXPECT_EQ(fits, 0u);
    EXPECT_EQ(reasons, 1u);
}

// Flag 11 is set and the template matches the character's primary, so the instance type is the one
// thing left that can refuse it.
TEST_F(TemplatesHelpersTest, AnInstanceOfAnotherTypeIsNoPlaceForTemplates) {
    Enter(1);
    Flag11(true);
    const AcctSkillTemplate skill = SkillTpl(kPrimary, 0, false);
    AcctEquipmentTemplate equip{};
    u32 reasons = 0, fits = 9;
    Do([&] { fits = TemplatesCheckSkill(kAgent, &skill, &reasons); });
    EXPECT_EQ(fits, 0u);
    EXPECT_EQ(reasons, 1u);
    // The output for the required profession is optional; null is passed for it here.
    Do([&] { fits = TemplatesCheckEquip(kAgent, &equip, &reasons, nullptr); });
    EXPECT_EQ(reasons, 1u);
}

// A piece is judged by its item's profession if it has an item row, and by its upgrades if the row
// is 0. The profession found is returned in required, and it gives reason 16 when it is not the
// character's own.
TEST_F(TemplatesHelpersTest, EquipmentFitsByItemsOrElseByUpgrades) {
    Enter();
    Character(kHero, kPrimary, 0);
    Item(10, kPrimary);
    Item(11, kOther);
    Item(12, kTemplateProfessionNone);
    Upgrade(20, kOther);
    Upgrade(21, kTemplateProfessionNone);
    struct Piece {
        u32 slot, row;
        std::vector<u32> upgrades;
    };
    struct Case {
        const char* what;
        u32 agent;
        bool flag11;
        std::vector<Piece> pieces;
        u32 reasons, required;
    };
    // Rows refer to the items and upgrades set above: 10 is the character's own, 11 and 20 another
    // profession's, 12 and 21 nobody's. In the fourth case item 12 settles the piece, so upgrade
    // 20 is not asked; in the third the row is 0 and the same upgrade decides.
    const Case cases[] = {
        {"own item", kAgent, true, {{2, 10, {}}}, 0, kPrimary},
        {"another profession's item", kAgent, true, {{3, 11, {}}}, 16, kOther},
        {"only upgrades: they decide", kAgent, true, {{4, 0, {20, 21}}}, 16, kOther},
        {"an item decides, not its upgrades", kAgent, true, {{4, 12, {20}}}, 0, kTemplateProfessionNone},
        {"a hand slot takes no part", kAgent, true, {{0, 11, {}}}, 0, kTemplateProfessionNone},
        {"a hero needs no flag 11", kHero, false, {{2, 11, {}}}, 16, kOther},
    };
    for (const Case& c : cases) {
        Flag11(c.flag11);
        AcctEquipmentTemplate t{};
        for (const Piece& p : c.pieces) {
            // Taking the entry through pieceCount++ keeps the count and the filled part of the
            // array in step.
            AcctEquipmentPiece& e = t.pieces[t.pieceCount++];
            e.slot = p.slot;
            e.row = p.row;
            e.modifierCount = u32(p.upgrades.size());
            for (size_t k = 0; k < p.upgrades.size(); ++k) e.modifiers[k] = p.upgrades[k];
        }
        u32 reasons = 99, required = 99, fits = 99;
        Do([&] { fits = TemplatesCheckEquip(c.agent, &t, &reasons, &required); });
        EXPECT_EQ(reasons, c.reasons) << c.what;
        EXPECT_EQ(required, c.required) << c.what;
        EXPECT_EQ(fits, c.reasons == 0 ? 1u : 0u) << c.what;
    }
    // The own character without flag 11: unfit, and nothing to explain.
    Flag11(false);
    AcctEquipmentTemplate t{};
    u32 reasons = 99, fits = 99;
    const u16* text = nullptr;
    // A reason mask of 0 is not proof of a fit: here it comes with a result of 0. Code that
    // decides whether to load must use the return value, and must accept that there may be no text
    // to show.
    Do([&] {
        fits = TemplatesCheckEquip(kAgent, &t, &reasons, nullptr);
        text = TemplatesFitText(kAgent, reasons, kTemplateProfessionNone, 0);
    });
    EXPECT_EQ(fits, 0u);
    EXPECT_EQ(reasons, 0u);
    EXPECT_EQ(text, nullptr);
}

TEST_F(TemplatesHelpersTest, CaptureKeepsBaseSkillsRankedAttributesAndAUsedSecondary) {
    Enter();
    AcctSkillTemplate t{};
    Do([&] { TemplatesCaptureSkill(kAgent, &t); });
    EXPECT_EQ(t.primary, kPrimary);
    EXPECT_EQ(t.secondary, kSecondary);
    ASSERT_EQ(t.attributeCount, 2u) << "the attribute at rank 0 is left out";
    EXPECT_EQ(t.attributes[0], kAttrPrimary);
    EXPECT_EQ(t.ranks[0], 9u);
    EXPECT_EQ(t.attributes[1], kAttrSecondary);
    EXPECT_EQ(t.ranks[1], 5u);
    const u32 want[8] = {kSkillPrimary, kSkillSecondary, kSkillBase, kSkillStored, 0, 0, 0, 0};
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ(t.skills[i], want[i]) << i;

    // A character whose secondary has no rank and no skill: dropped.
    Character(kHero, kPrimary, kSecondary, 0);
    Bar(kHero, {kSkillPrimary, 0, 0, 0, 0, 0, 0, 0});
    // The record still holds the first capture, with a secondary and two attributes. Reading 0 and
    // 1 afterwards shows that a capture overwrites what was there before.
    Do([&] { TemplatesCaptureSkill(kHero, &t); });
    EXPECT_EQ(t.secondary, 0u);
    EXPECT_EQ(t.attributeCount, 1u);

    // Codes: what was captured comes back from its code, and only as its kind.
    Do([&] { TemplatesCaptureSkill(kAgent, &t); });
    ASSERT_TRUE(TemplatesSkillEncodable(&t));
    char16_t code[kAcctTemplateCodeUnits];
    AcctTemplateEncodeSkill(&t, code);
    AcctSkillTemplate back{};
    AcctEquipmentTemplate other{};
    u32 result = 0;
    EXPECT_EQ(AcctTemplateDecodeSkill(code, &back, &result), 1u);
    // The whole record is compared, unused attribute and skill entries included, so capture and
    // decoding must leave the same values in the entries they do not fill.
    EXPECT_EQ(std::memcmp(&back, &t, sizeof t), 0);
    EXPECT_EQ(AcctTemplateDecodeEquipment(code, &other, &result), 0u);
}

TEST_F(TemplatesHelpersTest, CaptureKeepsTwelveAttributesOfMore) {
    Enter();
    // The message carries three columns, not rows: 13 attribute ids from 30 to 42, then 13 words
    // of 3, then 13 more, which makes 39 words. Capture keeps 12 of the 13, still one more than a
    // code can hold.
    std::vector<u32> words;
    for (u32 pass = 0; pass < 3; ++pass)
        for (u32 i = 0; i < 13; ++i) words.push_back(pass == 0 ? 30 + i : 3);
    Recv(60, {Num(kAgent), Num(u32(words.size())), Words(words)});
    AcctSkillTemplate t{};
    Do([&] { TemplatesCaptureSkill(kAgent, &t); });
    EXPECT_EQ(t.attributeCount, 12u);
    EXPECT_FALSE(TemplatesSkillEncodable(&t)) << "a code holds 11 attributes: no code for it";
}

// With flag 11 clear a skill template still applies, unlike equipment on the own character. A used
// secondary is requested first, then the attributes, then the bar.
TEST_F(TemplatesHelpersTest, ApplySendsSecondaryAttributesAndBarInOrder) {
    Enter();
    Flag11(false);
    Chapters(0xFF, 0xFF);
    const AcctSkillTemplate used = SkillTpl(kPrimary, kSecondary, true);
    Do([&] { TemplatesApplySkill(kAgent, &used); });
    ExpectSent(72, {kAgent, kSecondary});
    ExpectSent(17, {kAgent, 1});
    ExpectSent(99, {kAgent, 8});
    EXPECT_TRUE(Sent().empty());

    ForgetSent();
    const AcctSkillTemplate unused = SkillTpl(kPrimary, 8, false);
    Do([&] { TemplatesApplySkill(kAgent, &unused); });
    EXPECT_TRUE(AllSent(72).empty()) << "an unused secondary is not changed";
    EXPECT_EQ(AllSent(17).size(), 1u);
    EXPECT_EQ(AllSent(99).size(), 1u);

    // One that does not fit (any more) sends nothing.
    ForgetSent();
    // The apply call checks the fit itself: a template for another primary, which the check
    // answers with reason 16, produces no message at all.
    const AcctSkillTemplate other = SkillTpl(kOther, 0, false);
    Do([&] { TemplatesApplySkill(kAgent, &other); });
    EXPECT_TRUE(Sent().empty());
}

// Each piece that fits becomes one item request: its row, upgrades, dye and
// slot; pieces past the slots or of too many upgrades are left out, and a
// template that no longer fits asks for nothing.
TEST_F(TemplatesHelpersTest, ApplyEquipRequestsEachFittingPieceOnce) {
    Enter();
    Flag11(true);
    Item(10, kPrimary);
    Item(11, kOther);
    Item(12, kTemplateProfessionNone);
    Upgrade(21, kTemplateProfessionNone);
    // The own inventory with its (empty) equipment bag.
    ASSERT_TRUE(Recv(328, {Num(kAgent), Num(0)}));
    ASSERT_TRUE(Recv(323, {Num(kAgent), Num(2), Num(0), Num(0x77), Num(9), Num(0)}));
    // The inventory messages are worked off and whatever was sent so far is dropped, so that the
    // requests counted below come from the apply call alone.
    Run(16);
    ForgetSent();
    struct Piece {
        u32 slot, row, dye;
        std::vector<u32> upgrades;
    };
    auto tpl = [&](const std::vector<Piece>& pieces) {
        AcctEquipmentTemplate t{};
        for (const Piece& p : pieces) {
            AcctEquipmentPiece& e = t.pieces[t.pieceCount++];
            e.slot = p.slot;
            e.row = p.row;
            e.dye = p.dye;
            e.modifierCount = u32(p.upgrades.size());
            for (size_t k = 0; k < p.upgrades.size(); ++k) e.modifiers[k] = p.upgrades[k];
        }
        return t;
    };
    // Of the four pieces two survive: slot 2 with row 10, dye 3 and upgrade 21, and slot 4 with
    // the bare row 12. Slot 9 is out of range, and the last piece is spoiled by the next line.
    AcctEquipmentTemplate fits = tpl({{2, 10, 3, {21}}, {4, 12, 0, {}}, {9, 12, 0, {}}, {5, 12, 0, {21, 21, 21}}});
    // Only the count is raised to 4; the builder stored three upgrades, so no fourth one is
    // written into the record.
    fits.pieces[3].modifierCount = 4;
    Do([&] { TemplatesApplyEquip(kAgent, &fits); });
    const std::vector<loopsrv::Msg> asked = AllSent(140);
    ASSERT_EQ(asked.size(), 2u) << "a slot past 8 and four upgrades are left out";
    const u32 want[2][4] = {{10, 1, 3, 2}, {12, 0, 0, 4}};  // row, upgrades, dye, slot
    for (size_t i = 0; i < 2; ++i) {
        const auto& f = asked[i].fields;
        ASSERT_GE(f.size(), 7u);
        EXPECT_EQ(f[0].num, kAgent) << i;
        EXPECT_EQ(f[1].num, want[i][0]) << i;
        EXPECT_EQ(f[2].num, want[i][1]) << i;
        EXPECT_EQ(f[4].num, want[i][2]) << i;
        EXPECT_EQ(f[5].num, want[i][3]) << i;
    }
    ASSERT_GE(asked[0].fields[3].bytes.size(), 2u);
    EXPECT_EQ(asked[0].fields[3].bytes[0], 21u) << "the upgrade's row";

    ForgetSent();
    // Row 11 belongs to another profession, so the template as a whole is unfit and not even a
    // single piece is requested.
    const AcctEquipmentTemplate unfit = tpl({{2, 11, 0, {}}});
    Do([&] { TemplatesApplyEquip(kAgent, &unfit); });
    EXPECT_TRUE(AllSent(140).empty()) << "another profession's item";
}

TEST_F(TemplatesHelpersTest, EquipmentBlocksAreCheckedBeforeTheyBecomeTemplates) {
    // Words are laid out low byte first in a zeroed buffer of 200 bytes. That is 50 words: one for
    // the count and seven entries of seven words each.
    auto block = [](std::vector<u32> words) {
        std::vector<u8> b(200);
        for (size_t i = 0; i < words.size(); ++i)
            for (u32 k = 0; k < 4; ++k) b[4 * i + k] = u8(words[i] >> (8 * k));
        return b;
    };
    AcctEquipmentTemplate t{};
    // Slots 7 and 8 are left out and the rest packed.
    auto good = block({3, 7, 5, 0, 0, 0, 0, 2, 2, 9, 1, 4, 0, 0, 3, 4, 1, 0, 0, 0, 0, 0});
    ASSERT_EQ(TemplatesCaptureEquipBlock(good.data(), &t), 1u);
    ASSERT_EQ(t.pieceCount, 2u);
    EXPECT_EQ(t.pieces[0].slot, 2u);
    EXPECT_EQ(t.pieces[0].row, 9u);
    EXPECT_EQ(t.pieces[0].modifiers[0], 4u);
    EXPECT_EQ(t.pieces[0].dye, 3u);
    EXPECT_EQ(t.pieces[1].slot, 4u);
    EXPECT_TRUE(TemplatesEquipEncodable(&t));
    // A count of 8 has to be refused before any entry is read: 1 + 8 * 7 words are 228 bytes, more
    // than the buffer has.
    const std::vector<std::vector<u32>> bad = {
        {8},                                   // too many entries
        {1, 2, 400, 0, 0, 0, 0, 0},            // a row past the table
        {1, 2, 1, 4, 0, 0, 0, 0},              // four upgrades
        {1, 2, 1, 1, 999, 0, 0, 0},            // an upgrade past the table
        {1, 2, 1, 0, 0, 0, 0, 16},             // a dye a code cannot hold
    };
    // The record still holds the two good pieces when the first bad block is tried, so a refused
    // block must also empty its output.
    for (const auto& words : bad) {
        auto b = block(words);
        EXPECT_EQ(TemplatesCaptureEquipBlock(b.data(), &t), 0u) << words.size() << " " << words[0];
        EXPECT_EQ(t.pieceCount, 0u);
    }
}

}  // namespace
}  // namespace kvtest
