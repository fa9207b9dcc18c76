// The loopback server's scenario files: the accounts file packs each
// character's appearance word and version-6 summary from its own fields, and
// a typo is refused with its line; the world file resolves its map and
// character; the message of the day becomes file 10.
#include "base/rtl/ByteLe.h"
#include "loopsrv/LsContent.h"
#include "loopsrv/LsScript.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

std::string Fixture(const char* name) {
    return std::string(KV_TEST_DATA) + "/content/server/" + name;
}

TEST(KcScenario, TheAccountsFileGivesTheCharactersAndTheirSummaries) {
    loopsrv::LoginScenario login;
    std::string error;
    ASSERT_TRUE(loopsrv::AccountsLoad(Fixture("accounts.ini"), &login, &error)) << error;
    EXPECT_EQ(login.account, u"tester@example.invalid");
    EXPECT_EQ(login.password, u"test-only");
    EXPECT_EQ(login.agreement, std::optional<u32>(17)) << "the accepted agreement version";
    EXPECT_TRUE(login.matrixCells.empty());
    // An ASSERT, because the loop below indexes both characters.
    ASSERT_EQ(login.characters.size(), 2u);
    struct Expect {
        std::u16string name;
        u32 profession, sex, chapter, mapId, items;
    } expect[] = {{u"Test One", 1, 0, 1, 0, 0}, {u"Test Two", 2, 1, 1, 0, 1}};
    for (size_t i = 0; i < 2; ++i) {
        const auto& ch = login.characters[i];
        const auto& e = expect[i];
        EXPECT_EQ(ch.name, e.name);
        // The summary block, read as its layout says.
        const std::vector<u8>& b = ch.appearance;
        // The block is 37 fixed bytes plus 5 for each item: 37 for Test One without items, 42 for
        // Test Two with one. The ASSERT also keeps the fixed offsets below, up to byte 32, inside
        // the block.
        ASSERT_EQ(b.size(), 37u + 5u * e.items);
        EXPECT_EQ(LeGet16(b.data()), 6u);
        EXPECT_EQ(LeGet16(b.data() + 2), e.mapId);
        // In this word bit 0 is the sex and bits 20 to 23 are the profession. The shift binds
        // tighter than the mask, so no brackets are needed. Test Two, with profession 2 and sex 1,
        // contributes 0x200001.
        const u32 look = LeGet32(b.data() + 8);
        EXPECT_EQ(look >> 20 & 0xF, e.profession);
        EXPECT_EQ(look & 1, e.sex);
        // Only the low four bits of the word at byte 28 are the chapter, so the rest is masked
        // off. The item count is the single byte right after that word.
        EXPECT_EQ(LeGet32(b.data() + 28) & 0xF, e.chapter);
        EXPECT_EQ(b[32], e.items);
    }
    // Body scale 8 is stored as 0; 0 as 1000 (-8); 15 as 0111.
    for (auto [choice, bits] : {std::pair{8u, 0u}, {0u, 8u}, {15u, 7u}}) {
        loopsrv::Appearance a;
        a.bodyScale = choice;
        // The field lies just above the sex bit, in bits 1 to 4, and holds the choice less 8 in
        // four-bit two's complement. Choice 0 gives -8, which reads back as 8 after the mask, and
        // 15 gives 7.
        EXPECT_EQ(loopsrv::AppearancePack(a) >> 1 & 0xF, bits) << choice;
    }
}

// The world file names its map by symbol and its character by name: the
// server takes the file id from the content index and the name and
// appearance from the accounts; a symbol that is no map is refused.
TEST(KcScenario, TheWorldFileResolvesItsMapAndCharacter) {
    // The accounts come first because WorldResolve looks the character up in them.
    loopsrv::LoginScenario login;
    std::string error;
    ASSERT_TRUE(loopsrv::AccountsLoad(Fixture("accounts.ini"), &login, &error)) << error;
    const std::string world =
            "[World]\nMapId=12\nInstanceType=1\nDistrict=3\nDistrictRegion=2\nObserver=0\nMap=TestMap\n"
            "SpawnX=100\nSpawnY=-200.5\nPlane=0\nAngle=64\nValue=0\nPlayerId=5\nAgentId=40\nCharacter=Test Two\n"
            "Travel=13:TestMap:0, 14:TestMap\nObserve=5:14\n";
    // WorldParse works on the text alone and leaves the map symbol and the character name as
    // written; WorldResolve then looks them up in the index and the accounts. Keeping the parsed
    // file lets the checks below change one field and resolve again.
    loopsrv::WorldFile file;
    ASSERT_TRUE(loopsrv::WorldParse("world.ini", world, &file, &error)) << error;
    const std::string index = testing::TempDir() + "/kc-world-index.tsv";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // index before WorldResolve reads it. The FormsFile row is there for the later check that a
    // symbol of another kind is refused.
    std::ofstream(index) << "id\tbase\tsymbol\tkind\tsize\tcrc32\n"
                         << "14100\t0x00400001\tFormsFile\tform\t10\t0x0\n"
                         << "14700\t0x00400002\tTestMap\tmap\t100\t0x0\n";
    loopsrv::WorldScenario w;
    ASSERT_TRUE(loopsrv::WorldResolve(file, login, index, &w, &error)) << error;
    EXPECT_TRUE(w.enabled);
    EXPECT_EQ(w.mapId, 12u);
    EXPECT_EQ(w.instance, 1u);
    EXPECT_EQ(w.district, 3u);
    EXPECT_EQ(w.region, 2u);
    // The id column of the TestMap row, not its base.
    EXPECT_EQ(w.mapFile, 14700u);
    EXPECT_FLOAT_EQ(w.spawn[0], 100);
    EXPECT_FLOAT_EQ(w.spawn[1], -200.5f);
    EXPECT_EQ(w.angle, 64u);
    EXPECT_EQ(w.player, 5u);
    EXPECT_EQ(w.agent, 40u);
    EXPECT_EQ(w.name, u"Test Two");
    // The word at byte 8 of the summary block, the same one the accounts test reads as the look.
    // Test Two is the second character, hence index 1.
    EXPECT_EQ(w.appearance, LeGet32(login.characters[1].appearance.data() + 8));
    // The other maps: each its file, played as its own instance type or the world's.
    ASSERT_EQ(w.travel.size(), 2u);
    // A travel entry is a map id, a map symbol and an optional instance type. 13:TestMap:0 keeps
    // its own 0, while 14:TestMap has none and takes 1 from InstanceType. Two map ids may share
    // one map file.
    EXPECT_EQ(w.travel[0].mapId, 13u);
    EXPECT_EQ(w.travel[0].mapFile, 14700u);
    EXPECT_EQ(w.travel[0].instance, 0u);
    EXPECT_EQ(w.travel[1].mapId, 14u);
    EXPECT_EQ(w.travel[1].instance, 1u) << "the world's";
    // The matches to observe, each on a map the world plays.
    EXPECT_EQ(w.observe, (std::vector<std::pair<u32, u32>>{{5, 14}}));
    // Map 99 is neither the world's own map 12 nor one of the travel maps 13 and 14, so the match
    // has nowhere to be played.
    file.observe.push_back({6, 99});
    EXPECT_FALSE(loopsrv::WorldResolve(file, login, index, &w, &error));
    EXPECT_NE(error.find("does not play"), std::string::npos) << error;
    // The good state is put back, so that each later refusal has one cause only.
    file.observe.pop_back();
    // In turn: no symbol, an empty instance type, one that is not a number, and map id 900. All
    // four are refused while parsing, before an index is needed.
    for (const char* bad : {"Travel=13:\n", "Travel=13:TestMap:\n", "Travel=13:TestMap:x\n", "Travel=900:TestMap\n"}) {
        const size_t at = world.find("Travel=");
        loopsrv::WorldFile refused;
        // The world text is cut where its Travel row starts, which drops the Observe row too, and
        // the bad row becomes the last. The result goes to a separate WorldFile, so the good one
        // stays usable for the checks below.
        EXPECT_FALSE(loopsrv::WorldParse("world.ini", world.substr(0, at) + bad, &refused, &error)) << bad;
        EXPECT_NE(error.find("bad value for Travel"), std::string::npos) << bad << ": " << error;
    }
    // This symbol is in the index, but its kind there is form, so being listed is not enough.
    file.map = "FormsFile";
    EXPECT_FALSE(loopsrv::WorldResolve(file, login, index, &w, &error));
    EXPECT_NE(error.find("FormsFile is not a map"), std::string::npos) << error;
    // With the good map restored, the unknown character is the only fault left.
    file.map = "TestMap";
    file.character = u"Nobody";
    EXPECT_FALSE(loopsrv::WorldResolve(file, login, index, &w, &error));
    EXPECT_NE(error.find("not in the accounts"), std::string::npos) << error;
}

// [Trade]: another account's character who trades, with its look, goods
// (coded names, items from 401) and where they arrive; a bad row is refused
// with its line.
TEST(KcScenario, TheTradeSectionGivesThePartner) {
    const std::string head =
            "[World]\nMapId=0\nInstanceType=0\nDistrict=0\nDistrictRegion=0\nObserver=0\nMap=TestMap\n"
            "SpawnX=0\nSpawnY=0\nPlane=0\nAngle=0\nValue=0\nPlayerId=1\nAgentId=1\nCharacter=Test One\n[Trade]\n";
    std::string error;
    loopsrv::WorldFile file;
    ASSERT_TRUE(loopsrv::WorldParse("world.ini", head + "Name=Corin\nPlayerId=2\nAgentId=210\nProfession=2\nSex=1\n"
                                                      "Offset=130,-40.5\nGoods=Rope:1:Coil,Stone:5:Flint\nGold=2500\n"
                                                      "Bag=42\nSlot=6\n",
                                    &file, &error))
            << error;
    const loopsrv::TradePartnerScenario& t = file.trade;
    EXPECT_TRUE(t.enabled);
    EXPECT_EQ(t.name, u"Corin");
    EXPECT_EQ(t.player, 2u);
    EXPECT_EQ(t.agent, 210u);
    EXPECT_EQ(loopsrv::AppearanceProfession(t.appearance), 2u);
    EXPECT_EQ(t.appearance & 1, 1u) << "the sex bit";
    EXPECT_FLOAT_EQ(t.offset[1], -40.5f);
    ASSERT_EQ(t.goods.size(), 2u);
    // Goods are numbered from 401 in the order of the row: Rope is 401 and Stone is 402. Each
    // entry is a file symbol, a quantity and a name, and the name is stored coded.
    EXPECT_EQ(t.goods[1].item, 402u);
    EXPECT_EQ(t.goods[1].quantity, 5u);
    EXPECT_EQ(t.goods[1].name, loopsrv::ScriptCodedText(u"Flint"));
    // The file symbols are kept beside the partner, in the order of the goods, and are still
    // unresolved names at this stage.
    EXPECT_EQ(file.tradeFiles, (std::vector<std::string>{"Rope", "Stone"}));
    EXPECT_EQ(t.gold, 2500u);
    EXPECT_EQ(t.bag, 42u);
    EXPECT_EQ(t.slot, 6u);
    const std::pair<const char*, const char*> bad[] = {
            {"PlayerId=2\nAgentId=210\n", "Name of [Trade] is missing"},
            {"Name=Corin\nPlayerId=1\nAgentId=210\n", "of its own"},
            {"Name=Corin\nPlayerId=2\nAgentId=210\nGoods=Rope:0:Coil\n", "world.ini:20: bad value for Goods"},
            {"Name=Corin\nPlayerId=2\nAgentId=210\nGoods=Rope:1\n", "world.ini:20: bad value for Goods"},
            {"Name=Corin\nPlayerId=2\nAgentId=210\nOffset=1\n", "world.ini:20: bad value for Offset"},
            {"Name=Corin\nPlayerId=2\nAgentId=210\nSex=2\n", "world.ini:20: bad value for Sex"},
            {"Name=Corin\nPlayerId=2\nAgentId=210\nColour=3\n", "world.ini:20: unknown key Colour"},
    };
    for (const auto& [rows, why] : bad) {
        // Several cases expect the same message, so one left over from the case before could hide
        // a refusal that gives no reason.
        error.clear();
        EXPECT_FALSE(loopsrv::WorldParse("world.ini", head + rows, &file, &error)) << rows;
        EXPECT_NE(error.find(why), std::string::npos) << rows << ": " << error;
    }
}

TEST(KcScenario, TheMatrixCardCellsAreThreeWords) {
    loopsrv::LoginScenario login;
    std::string error;
    ASSERT_TRUE(loopsrv::AccountsParse("accounts.ini", "[Account]\nEmail=a@example.invalid\nPassword=x\nMatrixCard=1, 2,300\n",
                                       &login, &error))
        << error;
    // Each cell takes four bytes, low byte first: 300 is 1 * 256 + 44, stored as 44, 1, 0, 0. The
    // space before the 2 in the row does no harm.
    EXPECT_EQ(login.matrixCells, (std::vector<u8>{1, 0, 0, 0, 2, 0, 0, 0, 44, 1, 0, 0}));
    EXPECT_FALSE(login.agreement) << "no agreement version unless given";
}

TEST(KcScenario, AScenarioFileWithATypoIsRefusedWithItsLine) {
    struct Case {
        const char* what;
        std::string text, where;
    } cases[] = {
        {"an unknown key", "[Account]\nEmail=a@example.invalid\nPasword=x\n", "accounts.ini:3:"},
        {"an unknown section", "[Account]\nEmail=a@example.invalid\nPassword=x\n[Charakter]\n", "accounts.ini:4:"},
        {"a profession past 10", "[Account]\nEmail=a@example.invalid\nPassword=x\n[Character]\nName=A\nProfession=11\n",
         "accounts.ini:6:"},
        {"a short key", "[Account]\nEmail=a@example.invalid\nPassword=x\nAccess1=0102\n", "accounts.ini:4:"},
        {"two matrix cells", "[Account]\nEmail=a@example.invalid\nPassword=x\nMatrixCard=1,2\n", "accounts.ini:4:"},
        {"six items", "[Account]\nEmail=a@example.invalid\nPassword=x\n[Character]\nName=A\n"
                      "Items=1:0:0,2:0:0,3:0:0,4:0:0,5:0:0,6:0:0\n",
         "accounts.ini:6:"},
    };
    for (const Case& c : cases) {
        loopsrv::LoginScenario login;
        std::string error;
        EXPECT_FALSE(loopsrv::AccountsParse("accounts.ini", c.text, &login, &error)) << c.what;
        // Searching backwards from position 0 can match only at the start, so this checks that the
        // message begins with the file and line; a match further in would give npos.
        EXPECT_EQ(error.rfind(c.where, 0), 0u) << c.what << ": " << error;
    }
}

TEST(KcScenario, TheMessageOfTheDayBecomesProfileTextForFileTen) {
    std::vector<u8> file10;
    std::string error;
    ASSERT_TRUE(loopsrv::MotdLoad(Fixture("motd.ini"), &file10, &error)) << error;
    // An ASSERT, because the four bytes are indexed below.
    ASSERT_GE(file10.size(), 4u);
    // FF FE is the byte order mark of little-endian UTF-16. The next unit is the bracket that
    // opens a section, with its low byte first and a zero high byte.
    EXPECT_EQ(file10[0], 0xFF);
    EXPECT_EQ(file10[1], 0xFE);
    EXPECT_EQ(file10[2], '[');
    EXPECT_EQ(file10[3], 0);
}

}  // namespace
