// Template codes bit for bit, their readers' rules, and the catalogue of
// template files in a temporary user folder.

#include "base/rtl/Prop.h"
#include "client/AcctCliApi.h"
#include "client/AcctCliTemplate.h"
#include "client/AcctTemplate.h"
#include "client/CliNotify.h"
#include "const/ConstAttrib.h"
#include "const/ConstSkill.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A character's position is its 6-bit value. The order is that of Base64, but the bits are taken
// lowest first, so an ordinary Base64 decoder gives different bytes.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The code's bit stream, least significant bit first.
std::vector<u8> BitsOf(const std::u16string& code) {
    std::vector<u8> bits;
    for (char16_t c : code) {
        // Each character must come from the alphabet, as the distance means nothing when strchr
        // finds no match. "B" has the value 1 and gives the bits 1, 0, 0, 0, 0, 0.
        const u32 v = u32(std::strchr(kAlphabet, char(c)) - kAlphabet);
        for (u32 k = 0; k < 6; ++k) bits.push_back((v >> k) & 1);
    }
    return bits;
}

// Reads n bits from position at, the first one being the lowest. at() throws past the end, so a
// code that is too short fails the test.
u32 FieldAt(const std::vector<u8>& bits, u32 at, u32 n) {
    u32 v = 0;
    for (u32 k = 0; k < n; ++k) v |= u32(bits.at(at + k)) << k;
    return v;
}

// A code made of (value, width) fields, padded to whole bytes.
std::u16string CodeOf(std::vector<std::pair<u32, u32>> fields) {
    std::vector<u8> bits;
    // A field may be wider than 32 bits, as the runs of 64 zeros are. Bits from 32 up are written
    // as 0, because shifting a 32-bit value that far is undefined.
    for (auto [value, width] : fields)
        for (u32 k = 0; k < width; ++k) bits.push_back(k < 32 ? (value >> k) & 1 : 0);
    while (bits.size() % 8) bits.push_back(0);
    std::u16string code;
    // Six bits make a character. The last group may be shorter, and its absent bits count as 0:
    // one byte gives two characters, the second with only two bits of data.
    for (size_t at = 0; at < bits.size(); at += 6) {
        u32 v = 0;
        for (u32 k = 0; k < 6 && at + k < bits.size(); ++k) v |= u32(bits[at + k]) << k;
        code += char16_t(kAlphabet[v]);
    }
    return code;
}

// The two overloads let a test encode either kind of template by type. The buffer is
// zero-terminated text, which the return turns into a string.
std::u16string Encode(const AcctSkillTemplate& t) {
    char16_t out[kAcctTemplateCodeUnits];
    AcctTemplateEncodeSkill(&t, out);
    return out;
}

std::u16string Encode(const AcctEquipmentTemplate& t) {
    char16_t out[kAcctTemplateCodeUnits];
    AcctTemplateEncodeEquipment(&t, out);
    return out;
}

class AcctTemplateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Profession 3 owns attributes 13 to 16 (16 primary); skill 3400 is a
        // player skill of no profession, 3401 one of profession 3, 3402 not a
        // player skill.
        Skill(3400, 0, 1);
        Skill(3401, 3, 1);
        Skill(3402, 3, 0);
        // A player skill of profession 5, which Build uses as the secondary profession.
        Skill(3403, 5, 1);
        for (u32 a = 13; a <= 16; ++a) ConstAttribSetProfessionForTest(a, 3);
        // Gives the secondary profession an attribute, so that Build can hold one of each
        // profession.
        ConstAttribSetProfessionForTest(1, 5);
    }
    void TearDown() override {
        // The constant tables are shared by the whole program, so every row changed in SetUp has
        // to be put back here.
        for (u32 s = 3400; s <= 3403; ++s) ConstSkillSetForTest(s, nullptr);
        ConstAttribRestoreForTest();
    }
    static void Skill(u32 id, u32 profession, u32 availability) {
        // Starts from a copy of the real row, so that only profession and availability differ from
        // it.
        ConstSkillRow r = *ConstSkillGet(id);
        r.profession = u8(profession);
        r.availability = u8(availability);
        ConstSkillSetForTest(id, &r);
    }
    // A template with an attribute of each profession and a skill of the primary, of the secondary
    // and of none. The other slots stay 0, which means empty.
    static AcctSkillTemplate Build() {
        AcctSkillTemplate t{};
        t.primary = 3;
        t.secondary = 5;
        t.attributeCount = 2;
        t.attributes[0] = 16;
        t.ranks[0] = 12;
        t.attributes[1] = 1;
        t.ranks[1] = 3;
        t.skills[0] = 3401;
        t.skills[3] = 3403;
        t.skills[7] = 3400;
        return t;
    }
};

TEST_F(AcctTemplateTest, SkillCodesUseTheNarrowestWidths) {
    AcctSkillTemplate t{};
    t.primary = 3;
    // The stream is kind 14 (4 bits), version (4), profession width code (2), both professions,
    // attribute count (4), attribute width code (4), the attributes with their 4-bit ranks, skill
    // width code (4) and eight skills. The offsets below hold for a template without attributes.
    std::vector<u8> bits = BitsOf(Encode(t));
    EXPECT_EQ(FieldAt(bits, 0, 4), 14u);
    EXPECT_EQ(FieldAt(bits, 4, 4), 0u);
    EXPECT_EQ(FieldAt(bits, 8, 2), 0u) << "professions in 4 bits";
    EXPECT_EQ(FieldAt(bits, 10, 4), 3u);
    EXPECT_EQ(FieldAt(bits, 14, 4), 0u);
    EXPECT_EQ(FieldAt(bits, 18, 4), 0u) << "no attributes";
    EXPECT_EQ(FieldAt(bits, 22, 4), 0u) << "attribute width code";
    EXPECT_EQ(FieldAt(bits, 26, 4), 0u) << "skill width code";
    // 30 bits up to the skills and eight empty skills of 8 bits each make 94. Padding to whole
    // bytes gives 96, which is 16 characters of 6 bits.
    EXPECT_EQ(Encode(t).size(), 16u) << "94 bits: 12 bytes, 16 characters";

    t.skills[2] = 3400;
    bits = BitsOf(Encode(t));
    // The skill width is 8 plus the code. 3400 lies between 2048 and 4095 and so takes 12 bits,
    // and all eight slots use the width of the largest.
    EXPECT_EQ(FieldAt(bits, 26, 4), 4u) << "3400 needs 12 bits";
    EXPECT_EQ(FieldAt(bits, 30 + 2 * 12, 12), 3400u);

    t.attributeCount = 1;
    t.attributes[0] = 40;
    t.ranks[0] = 9;
    bits = BitsOf(Encode(t));
    // The attribute width is 4 plus the code. The attribute and its rank now follow at bit 26,
    // which moves the skill width code back to bit 36.
    EXPECT_EQ(FieldAt(bits, 22, 4), 2u) << "40 needs 6 bits";
    EXPECT_EQ(FieldAt(bits, 26, 6), 40u);
    EXPECT_EQ(FieldAt(bits, 32, 4), 9u);
}

TEST_F(AcctTemplateTest, CodesRoundTrip) {
    const AcctSkillTemplate s = Build();
    AcctSkillTemplate back{};
    // Starts at a value the reader has to replace, so that a result it never wrote cannot pass for
    // success.
    u32 result = 9;
    ASSERT_EQ(AcctTemplateDecodeSkill(Encode(s).c_str(), &back, &result), 1u);
    EXPECT_EQ(result, kAcctTemplateOk);
    // Compares whole structures, unused slots included. Both sides start zeroed, and the reader
    // has to leave what the code does not hold at 0.
    EXPECT_EQ(std::memcmp(&back, &s, sizeof s), 0);
    // The answer is the kind found: 0 for a skill code, 1 for an equipment code and 2 for neither.
    EXPECT_EQ(AcctTemplateDecodeAny(Encode(s).c_str()), 0u);

    AcctEquipmentTemplate e{};
    e.pieceCount = 2;
    // Row 339 is the last one the reader accepts, and the 0 between the other two values must keep
    // its place.
    e.pieces[0] = {2, 339, 3, {389, 0, 7}, 13};
    e.pieces[1] = {7, 1, 0, {}, 0};
    AcctEquipmentTemplate eb{};
    ASSERT_EQ(AcctTemplateDecodeEquipment(Encode(e).c_str(), &eb, &result), 1u);
    EXPECT_EQ(std::memcmp(&eb, &e, sizeof e), 0);
    EXPECT_EQ(AcctTemplateDecodeAny(Encode(e).c_str()), 1u);
    EXPECT_EQ(AcctTemplateDecodeSkill(Encode(e).c_str(), &back, &result), 0u) << "an equipment code";
    EXPECT_EQ(result, kAcctTemplateInvalid);
    EXPECT_EQ(AcctTemplateDecodeEquipment(Encode(s).c_str(), &eb, &result), 0u) << "a skill code";

    EXPECT_EQ(AcctTemplateDecodeSkill((Encode(s) + u" trailing").c_str(), &back, &result), 1u)
        << "the first character outside the alphabet ends the code";
    std::u16string cut = Encode(s);
    // Four characters are left, or 24 bits, so the stream ends inside the attribute width code,
    // which takes bits 22 to 25.
    cut[4] = u'#';
    EXPECT_EQ(AcctTemplateDecodeSkill(cut.c_str(), &back, &result), 0u) << "cut short and over-read";
}

TEST_F(AcctTemplateTest, ReadersRules) {
    // An old code (first 4 bits 1, no version): a primary of 1 and nothing else.
    const std::u16string old = CodeOf({{1, 4}, {0, 2}, {1, 4}, {0, 4}, {0, 4}, {0, 4}, {0, 4}, {0, 64}});
    AcctSkillTemplate s{};
    u32 result;
    Skill(3400, 0, 1);
    ConstAttribSetProfessionForTest(1, 1);
    EXPECT_EQ(AcctTemplateDecodeSkill(old.c_str(), &s, &result), 1u) << "an old skill code";
    EXPECT_EQ(s.primary, 1u);
    // The same old code passes the skill reader above and is still reported as equipment here, so
    // this call cannot tell which kind an old code is.
    EXPECT_EQ(AcctTemplateDecodeAny(old.c_str()), 1u) << "an old equipment code";

    // It begins with 14 like a current skill code, but its version is 1, and both readers accept
    // only the versions they know.
    const std::u16string version1 = CodeOf({{14, 4}, {1, 4}, {0, 2}, {3, 4}, {0, 4}, {0, 4}, {0, 4}, {0, 4}, {0, 64}});
    AcctEquipmentTemplate e{};
    EXPECT_EQ(AcctTemplateDecodeSkill(version1.c_str(), &s, &result), 0u);
    EXPECT_EQ(AcctTemplateDecodeEquipment(version1.c_str(), &e, &result), 0u);
    EXPECT_EQ(AcctTemplateDecodeAny(version1.c_str()), 2u);

    struct Case {
        const char* name;
        void (*spoil)(AcctSkillTemplate*);
    } skillCases[] = {
        {"attribute of neither profession", [](AcctSkillTemplate* t) { t->attributes[1] = 20; }},
        {"primary attribute of the secondary", [](AcctSkillTemplate* t) { t->primary = 5, t->secondary = 3; }},
        {"attribute without a profession", [](AcctSkillTemplate* t) { t->attributes[1] = 27; }},
        {"skill no player holds", [](AcctSkillTemplate* t) { t->skills[1] = 3402 - 0 * t->primary; }},
        {"skill of another profession", [](AcctSkillTemplate* t) { t->secondary = 0, t->attributeCount = 1; }},
    };
    for (const Case& c : skillCases) {
        // A fresh template for each case, so that the changes do not add up.
        AcctSkillTemplate t = Build();
        c.spoil(&t);
        EXPECT_EQ(AcctTemplateDecodeSkill(Encode(t).c_str(), &s, &result), 0u) << c.name;
    }

    AcctEquipmentTemplate dyed{};
    dyed.pieceCount = 1;
    dyed.pieces[0] = {1, 5, 0, {}, 1};
    EXPECT_EQ(AcctTemplateDecodeEquipment(Encode(dyed).c_str(), &e, &result), 0u) << "dye colour 1";
    dyed.pieces[0].dye = 2;
    EXPECT_EQ(AcctTemplateDecodeEquipment(Encode(dyed).c_str(), &e, &result), 1u);
    // Dye 2 has just been accepted, so the row alone is what gets this one refused.
    dyed.pieces[0].row = 340;
    EXPECT_EQ(AcctTemplateDecodeEquipment(Encode(dyed).c_str(), &e, &result), 0u) << "row past 339";
}

TEST_F(AcctTemplateTest, TrimSecondary) {
    // Attribute 1 and skill 3403 both belong to profession 5, so the secondary is in use and
    // stays.
    AcctSkillTemplate t = Build();
    EXPECT_EQ(AcctTemplateTrimSecondary(&t), 1u);
    EXPECT_EQ(t.secondary, 5u);
    t.attributeCount = 1;  // only the primary's attribute
    // With the count at 1, the second attribute no longer counts although its value is still in
    // the array. The skills left belong to the primary or to no profession, so nothing needs the
    // secondary and it becomes 0.
    t.skills[3] = 0;
    EXPECT_EQ(AcctTemplateTrimSecondary(&t), 0u);
    EXPECT_EQ(t.secondary, 0u);
}

// The catalogue on a context table of its own, in a fresh user folder.
class AcctCliTemplateTest : public AcctTemplateTest {
protected:
    void SetUp() override {
        AcctTemplateTest::SetUp();
        // mkdtemp writes the final name over the six X characters, so this has to be a writable
        // array and not a string literal.
        char pattern[] = "/tmp/kvtplXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        AcctCliTemplateSetUserDirForTest(std::u16string(root.begin(), root.end()).c_str());
        previous = PropGetContextTable();
        // The catalogue is kept with the current context table, so a new table gives each test an
        // empty one.
        table = PropCreateContextTable(kPropNoConstructors);
        PropSetContextTable(table);
        // The hook is a plain function pointer and can capture nothing, which is why Notes is
        // static. The loaded notification is recorded with 0 and its argument is not read as a
        // pointer. For the others the first word is kept, which is the entry's id.
        CliSetBroadcastHooksForTest([](u32 code, uintptr_t first, uintptr_t) {
            Notes().push_back({code, code == UI_MSG_TEMPLATE_LOADED ? 0 : reinterpret_cast<const u32*>(first)[0]});
        });
        Notes().clear();
    }
    void TearDown() override {
        // The hook goes first, so that nothing sent while the catalogue is taken down is recorded.
        CliSetBroadcastHooksForTest(nullptr);
        PropDestroyContextTable(table);
        PropSetContextTable(previous);
        AcctCliTemplateSetUserDirForTest(nullptr);
        fs::remove_all(root);
        AcctTemplateTest::TearDown();
    }
    static std::vector<std::pair<u32, u32>>& Notes() {
        static std::vector<std::pair<u32, u32>> notes;
        return notes;
    }
    fs::path SkillDir() const { return fs::path(root) / "Templates" / "Skills"; }
    // Walks the catalogue from cursor 0, and the cursor doubles as the id of the entry it stands
    // on. No entry has id 0, so 0 means not found. Names carry no folder, so the first of two
    // equal names in different folders would win.
    static u32 IdOf(const std::u16string& name) {
        u32 cursor = 0;
        while (AcctCliTemplateNext(kAcctTemplateSkill, &cursor))
            if (name == AcctCliTemplateGetName(cursor)) return cursor;
        return 0;
    }
    // Returns the result code the call writes and leaves out its return value. The 9 shows up if
    // the call writes nothing.
    static u32 Save(const char16_t* name, const AcctSkillTemplate& t, u32 overwrite = 1) {
        u32 result = 9;
        AcctCliTemplateSaveSkill(name, &t, overwrite, &result);
        return result;
    }
    static std::string FileText(const fs::path& p) {
        // Binary mode, so that the bytes are compared exactly as they lie on disk.
        std::ifstream f(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }

    std::string root;
    PropContextTable* table = nullptr;
    PropContextTable* previous = nullptr;
};

TEST_F(AcctCliTemplateTest, SavedNamesAreCleanedAndFilesHoldTheCode) {
    const AcctSkillTemplate t = Build();
    EXPECT_EQ(Save(u"My.Build", t), kAcctTemplateOk);
    // The dot is removed from the name before the extension is added.
    const fs::path file = SkillDir() / "MyBuild.txt";
    ASSERT_TRUE(fs::exists(file));
    const std::u16string code = Encode(t);
    EXPECT_EQ(FileText(file), std::string(code.begin(), code.end())) << "the code's bytes, nothing else";
    ASSERT_EQ(Notes().size(), 1u);
    EXPECT_EQ(Notes()[0].first, UI_MSG_TEMPLATE_ADDED);
    // The name is cleaned to the same file again, so this save overwrites it and is announced as a
    // replacement, not as an addition.
    EXPECT_EQ(Save(u"My.Build", t), kAcctTemplateOk);
    EXPECT_EQ(Notes().back().first, UI_MSG_TEMPLATE_REPLACED);

    // Nothing remains of a name made only of blanks and dots, and it is refused before a file is
    // made.
    EXPECT_EQ(Save(u"  . . ..", t), kAcctTemplateEmptyName);
    EXPECT_EQ(Save(u"\\\\Rooted", t), kAcctTemplateOk);
    EXPECT_TRUE(fs::exists(SkillDir() / "Rooted.txt")) << "leading separators are stripped";
    // The user folder, 250 characters and the extension together exceed the limit.
    EXPECT_EQ(Save(std::u16string(250, u'x').c_str(), t), kAcctTemplateFileError) << "a path past 260 fails";
    // Blanks and dots at the start, the blank at the end and the characters not allowed in file
    // names all go. The backslash is not tested here because it separates folders in a name.
    EXPECT_EQ(AcctCliTemplateCleanName(u" \t..a<b>c:d?\"e|f*g/h "), u"abcdefgh");
}

TEST_F(AcctCliTemplateTest, SubFoldersAreFoundAgainByAFreshScan) {
    const AcctSkillTemplate t = Build();
    // The part before the backslash becomes a folder under the skill folder, and the catalogue
    // lists the entry as "Runner" alone.
    ASSERT_EQ(Save(u"Team\\Runner", t), kAcctTemplateOk);
    ASSERT_EQ(Save(u"Solo", t), kAcctTemplateOk);
    EXPECT_TRUE(fs::exists(SkillDir() / "Team" / "Runner.txt"));
    // Forgets the entries but leaves the files, so whatever is found from here on must come from
    // the disk.
    AcctCliTemplateClearAll();
    EXPECT_EQ(IdOf(u"Runner"), 0u);
    AcctCliTemplateLoadKind(kAcctTemplateSkill);
    EXPECT_EQ(AcctCliTemplateIsLoaded(kAcctTemplateSkill), 1u);
    EXPECT_EQ(Notes().back(), (std::pair<u32, u32>{UI_MSG_TEMPLATE_LOADED, 0}));
    u32 folder = 0;
    ASSERT_EQ(AcctCliTemplateNextFolder(kAcctTemplateSkill, 0, &folder), 1u);
    EXPECT_EQ(std::u16string(AcctCliTemplateGetFolderName(folder)), u"Team");
    u32 cursor = 0;
    ASSERT_EQ(AcctCliTemplateNextInFolder(kAcctTemplateSkill, folder, &cursor), 1u);
    EXPECT_EQ(std::u16string(AcctCliTemplateGetName(cursor)), u"Runner");
    EXPECT_EQ(AcctCliTemplateNextInFolder(kAcctTemplateSkill, folder, &cursor), 0u);
    // The cursor has to go back to 0 before another folder is listed. Folder 0 is the skill folder
    // itself, where Solo lies.
    cursor = 0;
    ASSERT_EQ(AcctCliTemplateNextInFolder(kAcctTemplateSkill, 0, &cursor), 1u);
    EXPECT_EQ(std::u16string(AcctCliTemplateGetName(cursor)), u"Solo");
    AcctSkillTemplate read{};
    u32 result;
    ASSERT_EQ(AcctCliTemplateGetSkill(IdOf(u"Runner"), &read, &result), 1u);
    EXPECT_EQ(std::memcmp(&read, &t, sizeof t), 0);
}

TEST_F(AcctCliTemplateTest, RenameAndDelete) {
    const AcctSkillTemplate t = Build();
    ASSERT_EQ(Save(u"First", t), kAcctTemplateOk);
    ASSERT_EQ(Save(u"Second", t), kAcctTemplateOk);
    u32 result;
    // A refused rename has to leave both entries in the catalogue.
    EXPECT_EQ(AcctCliTemplateRename(IdOf(u"First"), u"Second", &result), 0u);
    EXPECT_EQ(result, kAcctTemplateFileError) << "never over an existing file";
    EXPECT_NE(IdOf(u"First"), 0u);
    EXPECT_NE(IdOf(u"Second"), 0u);

    // Renamed before it was ever read: the code must survive.
    AcctCliTemplateClearAll();
    AcctCliTemplateLoadKind(kAcctTemplateSkill);
    ASSERT_EQ(AcctCliTemplateRename(IdOf(u"First"), u"Third", &result), 1u);
    EXPECT_EQ(result, kAcctTemplateOk);
    EXPECT_FALSE(fs::exists(SkillDir() / "First.txt"));
    const std::u16string code = Encode(t);
    EXPECT_EQ(FileText(SkillDir() / "Third.txt"), std::string(code.begin(), code.end()));

    // A file that does not decode cannot be renamed, and nothing changes.
    std::ofstream(SkillDir() / "Broken.txt") << "!!";
    // The file was written behind the catalogue's back, and only a new scan picks it up.
    AcctCliTemplateClearAll();
    AcctCliTemplateLoadKind(kAcctTemplateSkill);
    EXPECT_EQ(AcctCliTemplateRename(IdOf(u"Broken"), u"Fixed", &result), 0u);
    // The code is decoded before the disk is touched, so the old file stays and no new one
    // appears.
    EXPECT_EQ(result, kAcctTemplateInvalid);
    EXPECT_TRUE(fs::exists(SkillDir() / "Broken.txt"));
    EXPECT_FALSE(fs::exists(SkillDir() / "Fixed.txt"));

    // Kept before the deletion, since the name can no longer be looked up when the notification is
    // checked.
    const u32 id = IdOf(u"Third");
    ASSERT_EQ(AcctCliTemplateDelete(id, &result), 1u);
    EXPECT_EQ(Notes().back(), (std::pair<u32, u32>{UI_MSG_TEMPLATE_REMOVED, id}));
    EXPECT_FALSE(fs::exists(SkillDir() / "Third.txt"));
    // The file disappears while its entry stays, so the deletion fails on the disk and must not
    // drop the entry.
    fs::remove(SkillDir() / "Second.txt");
    EXPECT_EQ(AcctCliTemplateDelete(IdOf(u"Second"), &result), 0u);
    EXPECT_EQ(result, kAcctTemplateFileError);
    EXPECT_NE(IdOf(u"Second"), 0u) << "the entry stays";
    AcctSkillTemplate read{};
    // The scan lists files without judging their contents, so a broken one has an id and fails
    // only when it is read.
    EXPECT_EQ(AcctCliTemplateGetSkill(IdOf(u"Broken"), &read, &result), 0u);
    EXPECT_EQ(result, kAcctTemplateInvalid);
}

}  // namespace
