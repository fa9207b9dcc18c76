// The content build: sources it refuses (each naming its file and line), the
// same sources giving the same archive, and the fixture set read back through
// the program's readers from the built content.dat.
#include "KcTestKit.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/OsStr.h"
#include "base/rtl/Profile.h"
#include "graphics/texture/GrImage.h"
#include "image/FntRle.h"
#include "kvcontent/KcTables.h"
#include "net/fc/FcDep.h"
#include "platform/io/ExeIo.h"
#include "platform/storage/ExeFile.h"
#include "platform/storage/File.h"
#include "platform/storage/FileTestUtil.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

using namespace kvcontent;

namespace {

// Runs the content build on temporary source folders and reads the results back. Broken sources
// must fail with a message that names the place, and equal sources must give equal indexes, which
// IndexRows turns into a map from file id to columns, column 1 being the base id. The fixture
// tests then open a copy of a built content.dat as the default archive and compare it with the
// manifest, the dependency table and the index. The last group calls the tables step directly and
// looks for whole macro rows in the generated text.
std::map<u32, std::vector<std::string>> IndexRows(const std::string& path) {
    std::string text;
    ReadText(path, &text);
    std::map<u32, std::vector<std::string>> out;
    for (const std::string& line : Split(text, '\n')) {
        const std::vector<std::string> cols = Split(line, '\t');
        u32 id = 0;
        // Lines without six columns or without a number in front are skipped, so a heading does
        // not become a row. If an id came twice, the later row would replace the earlier one.
        if (cols.size() == 6 && ParseU32(cols[0], &id)) out[id] = cols;
    }
    return out;
}

// One broken source and the place the build must blame. The line number counts from the top of the
// whole file, so adding lines to a fixture source means updating the cases that append to it.
struct RefusedCase {
    const char* what;
    bool minimal;
    std::string file, text;  // appended to the file
    std::string where;       // expected at the start of the message
};

class KcRefused : public ::testing::TestWithParam<RefusedCase> {};

// The place blamed is not always in the file that was changed. The fonts.tsv case and the art
// script case expect manifest.tsv lines, 5 and 8, while the appended rows are blamed in their own
// file.
const RefusedCase kRefused[] = {
        {"a label that is a bracket token", true, "strings-en.tsv", "174\t[173]\n", "strings-en.tsv:17:"},
        {"a CR in a label", true, "strings-en.tsv", "174\tLog\rIn\n", "strings-en.tsv:17:"},
        {"a seventh number", true, "strings-en.tsv", "174\t%num7% left\n", "strings-en.tsv:17:"},
        {"a stray backslash", true, "strings-en.tsv", "174\tC:\\path\n", "strings-en.tsv:17:"},
        {"a text id of ours out of range", true, "strings-en.tsv", "100090\tMine\n", "strings-en.tsv:17:"},
        {"two forms whose names hash alike", true, "forms/test.forms", "[Formje]\nDefSize=1,1\n[Formzu]\nDefSize=1,1\n",
         "forms/test.forms:18:"},
        {"a control without the design width its letters need", true, "forms/test.forms",
         "[Panel]\nDefSize=0,100\nBox=0,0,10,10,RT\n", "forms/test.forms:18:"},
        {"an id both absent and made", true, "manifest.tsv", "14120\t0\tGone\tabsent\n", "manifest.tsv:9:"},
        {"a list id missing from the table", true, "manifest.tsv", "14200\t0\tLost\tabsent\t\t0\n", "manifest.tsv:9:"},
        {"a dependency on nothing", true, "manifest.tsv", "14200\t0\tExtra\traw\teula-en.txt\t\tNoSuchFile\n",
         "manifest.tsv:9:"},
        {"an unknown composite key", true, "composite.ini", "Colour=3\n", "composite.ini:21:"},
        {"a texture of 48 x 48", false, "manifest.tsv", "14140\t0\tOddPanel\ttexture:dds\tart 48x48\n",
         "manifest.tsv:17:"},
        {"a glyph taller than its font's B", false, "fonts.tsv", "", "manifest.tsv:5:"},
        {"a face no font row names without its characters and metrics", false, "manifest.tsv",
         "14150\t0\tChartDigits\tglyphs\tDejaVuSans.ttf:6\t0\n", "manifest.tsv:17:"},
        {"a face of its own whose characters run backwards", false, "manifest.tsv",
         "14150\t0\tChartDigits\tglyphs\tDejaVuSans.ttf:6:63-40:7x7\t0\n", "manifest.tsv:17:"},
        {"a face of its own too tall for its metrics", false, "manifest.tsv",
         "14150\t0\tChartDigits\tglyphs\tDejaVuSans.ttf:12:40-63:7x7\t0\n", "manifest.tsv:17:"},
        {"an art script that draws differently each time", false, "art/draw_ui.py",
         "import os, sys\n"
         "for line in open(sys.argv[1]):\n"
         "    symbol = line.split('\\t')[0]\n"
         "    open(sys.argv[2] + '/' + symbol + '.png', 'wb').write(os.urandom(64))\n",
         "manifest.tsv:8:"},
};

TEST_P(KcRefused, TheBuildStopsNamingTheFileAndLine) {
    const RefusedCase& c = GetParam();
    {
        kctest::ContentFolder folder(c.minimal);
        // This case edits an existing row instead of appending one, which is why its text in the
        // table is unused.
        if (c.file == "fonts.tsv") {
            std::string fonts;
            ReadText(folder.Path("fonts.tsv"), &fonts);
            const size_t at = fonts.find("\t14\t18\t");
            // Both strings are 7 characters long, so only the second metric changes, from 18 to
            // 10, and the glyphs no longer fit. If the row were not found, replace would throw on
            // npos and the test would fail rather than build unchanged sources.
            fonts.replace(at, 7, "\t14\t10\t");
            folder.Write("fonts.tsv", fonts);
        } else if (c.file.ends_with(".py")) {
            // The script is replaced whole, since appended text would run after the existing
            // drawing code. The new one writes 64 random bytes per symbol, so two runs cannot be
            // expected to agree.
            folder.Write(c.file, c.text);
        } else {
            folder.Append(c.file, c.text);
        }
        BuildResult result;
        Failure failure;
        EXPECT_FALSE(folder.Build(&result, &failure)) << c.what;
        const std::string message = failure.Describe();
        // A substring search, so the message may carry a folder path ahead of the file name.
        EXPECT_NE(message.find(c.where), std::string::npos) << c.what << ": " << message;
        // A refused build must not leave an archive behind that a later step could pick up.
        EXPECT_FALSE(std::filesystem::exists(folder.Out() + "/content.dat")) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, KcRefused, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in
                             // parameter names, so the prose description has to be converted.
                             return kctest::CaseName(info.param.what);
                         });

// Sameness is judged on content-index.tsv, not on the bytes of content.dat. A changed file shows
// there as a different base id in column 1.
TEST(KcBuild, TheSameSourcesGiveTheSameArchiveAndAChangeMovesOneBaseId) {
    kctest::ContentFolder folder(true);
    BuildResult a, b, c;
    Failure failure;
    // The builds go to separate folders so that the index of an earlier build is still there to
    // compare with a later one.
    ASSERT_TRUE(folder.Build(&a, &failure, folder.Out() + "/a")) << failure.Describe();
    ASSERT_TRUE(folder.Build(&b, &failure, folder.Out() + "/b")) << failure.Describe();
    std::string ia, ib;
    ReadText(folder.Out() + "/a/content-index.tsv", &ia);
    ReadText(folder.Out() + "/b/content-index.tsv", &ib);
    EXPECT_EQ(ia, ib);
    // 105 rows in all, counted after IndexRows has dropped the lines that are not file rows.
    // Adding a file to the minimal set changes this sum.
    EXPECT_EQ(IndexRows(folder.Out() + "/a/content-index.tsv").size(), 99u + 5u + 1u);

    folder.Write("models/skeleton-texture.bin", "another texture of our own");
    ASSERT_TRUE(folder.Build(&c, &failure, folder.Out() + "/c")) << failure.Describe();
    const auto before = IndexRows(folder.Out() + "/a/content-index.tsv");
    const auto after = IndexRows(folder.Out() + "/c/content-index.tsv");
    // Fatal on purpose: the loop below uses after.at(id), which throws if an id has gone missing.
    ASSERT_EQ(before.size(), after.size());
    for (const auto& [id, cols] : before) {
        // The changed file and the table that names its base id move; nothing else.
        const bool moved = id == 14121 || id == kDepTableFileId;
        // Works in both directions: a changed file that keeps its base id fails, and so does an
        // untouched file whose base id moves.
        EXPECT_EQ(cols[1] != after.at(id)[1], moved) << id;
    }
}

// A face that no font row names (a control creates it itself) carries its
// characters and metrics in its source, and its file holds just those.
TEST(KcBuild, AFaceOfItsOwnTakesItsCharactersAndMetricsFromItsSource) {
    kctest::ContentFolder folder;
    // The source reads as font file, size, character range and cell. The range 40-63 leaves out
    // its end, so it covers 40 to 62, and 7x7 gives the two metrics that GlyphsCheck is given
    // below.
    folder.Append("manifest.tsv", "14150\t0\tChartDigits\tglyphs\tDejaVuSans.ttf:6:40-63:7x7\t0\n");
    BuildResult result;
    Failure failure;
    ASSERT_TRUE(folder.Build(&result, &failure)) << failure.Describe();
    const BuiltFile* built = nullptr;
    for (const BuiltFile& f : result.files)
        if (f.fileId == 14150) built = &f;
    ASSERT_NE(built, nullptr);
    u32 at = 0, n = 0;
    // The file is glyph records back to back, so each parsed size leads to the next record and n
    // counts them. The loop ends when the last record reaches the end of the file.
    for (FntGlyph glyph{}; at < built->bytes.size(); ++n) {
        const u32 size = FntGlyphParse(&glyph, built->bytes.data(), u32(built->bytes.size()), at, 0);
        // A size of 0 means the record did not parse. Stopping here also keeps the loop from
        // standing still at the same offset.
        ASSERT_NE(size, 0u);
        at += size;
    }
    // 23 glyphs, one for each character from 40 to 62.
    EXPECT_EQ(n, 63u - 40u);
    std::string error;
    EXPECT_TRUE(GlyphsCheck(built->bytes, 40, 63, 7, 7, &error)) << error;
}

// The fixture set as the build made it: a temporary copy of its content.dat
// opened as the default archive, files read by file id through the file API.
class KcFixtureSet : public ::testing::Test {
protected:
    // A fatal failure here skips the test body, but GoogleTest still runs TearDown, so the members
    // must be fit for cleaning up at whatever point this stops.
    void SetUp() override {
        ExeIoEnsureStarted();
        std::filesystem::copy_file(std::string(KV_CONTENT_FIXTURE) + "/content.dat", folder.Native("content.dat"));
        u32 error = 0;
        archive = ArchiveOpen(folder.Path("content.dat").c_str(), kFileReadOnly, &error, nullptr);
        ASSERT_NE(archive, nullptr) << error;
        // Read and the profile test name no archive themselves, so they depend on this default
        // being set first.
        ArchiveSetDefault(archive);
        Failure failure;
        ASSERT_TRUE(ManifestLoad(kctest::FixtureDir() + "/manifest.tsv", &manifest, &failure)) << failure.Describe();
    }
    void TearDown() override {
        // The archive is still null if SetUp stopped before or at the open. The default is cleared
        // before the handle is closed so that it does not go on naming a closed archive.
        if (archive) {
            ArchiveSetDefault(nullptr);
            HandleClose(archive);
        }
        // Waits for the file to be released before the folder member is destroyed, which happens
        // after TearDown.
        filetest::WaitClosed(folder.Path("content.dat"));
    }
    // Opens a file by id, waits for it to load and returns a copy of its bytes. An id that cannot
    // be opened gives an empty vector, which the callers notice through their own checks.
    std::vector<u8> Read(u32 id) {
        HFile f = FileOpenId(id, kFileRead, nullptr);
        if (!f) return {};
        // Loading is asynchronous. The wait is capped at 10000 rounds of ExeIoSleep(1), so a file
        // that never becomes ready does not keep this loop going for ever.
        for (int i = 0; i < 10000 && !FileIsReady(f); ++i) ExeIoSleep(1);
        u32 size = 0;
        const u8* data = static_cast<const u8*>(FileRead(f, &size));
        // Copied before FileFreeData, because the pointer belongs to the file API and must not be
        // used afterwards.
        std::vector<u8> out(data, data + size);
        FileFreeData(f, data);
        HandleClose(f);
        return out;
    }
    filetest::TempFolder folder;
    HArchive archive = nullptr;
    Manifest manifest;
};

// Three records of a made file must agree: the pair in the dependency table, the id range stored
// in the archive and the text in the index.
TEST_F(KcFixtureSet, EveryMadeFileIsThereUnderItsBaseIdAndTheTableNamesIt) {
    const std::vector<u8> table = Read(kDepTableFileId);
    TArray<FcPair> pairs;
    ASSERT_EQ(FcDepReadPairs(u32(table.size()), table.data(), pairs), kFcDepOk);
    std::map<u32, u32> bases;
    for (const FcPair& p : pairs) bases[p.fileId] = p.baseId;
    const auto index = IndexRows(std::string(KV_CONTENT_FIXTURE) + "/content-index.tsv");
    for (u32 id : manifest.MadeIds()) {
        // Checked before bases[id] is read, because operator[] on a map would quietly add a
        // missing id with base 0.
        ASSERT_TRUE(bases.count(id)) << id;
        u32 low = 0, high = 0;
        ASSERT_TRUE(ArchiveFileGetIdRange(archive, id, &low, &high)) << id;
        EXPECT_EQ(low, id);
        // The archive keeps a file under a range of ids whose low end is the file id and whose
        // high end is the base id.
        EXPECT_EQ(high, bases[id]);
        // The index stores the base id as text, so the number is put in the same form: 0x and
        // eight upper-case hex digits. A base id of 0x1A2B would read 0x00001A2B.
        EXPECT_EQ(index.at(id)[1], [&] {
            char b[16];
            std::snprintf(b, sizeof b, "0x%08X", bases[id]);
            return std::string(b);
        }());
        EXPECT_FALSE(Read(id).empty()) << id;
    }
    for (u32 absent : {206255u, 301007u}) EXPECT_FALSE(bases.count(absent));
    // The loop has shown that the made ids are all in the table. Equal counts then rule out extra
    // pairs and repeated ones.
    EXPECT_EQ(pairs.Count(), manifest.MadeIds().size());
}

// Glyph ranges leave out their end: 33 to 127 gives 94 glyphs, 161 to 255 gives 94, and 8208 to
// 8240 gives 32.
TEST_F(KcFixtureSet, GlyphFilesParseToTheirRangesAndTexturesProbeAtTheirSizes) {
    struct Case {
        u32 id, first, end;
    } glyphs[] = {{14101, 33, 127}, {14102, 161, 255}, {14103, 8208, 8240}};
    for (const Case& g : glyphs) {
        const std::vector<u8> file = Read(g.id);
        u32 at = 0, n = 0;
        for (FntGlyph glyph{}; at < file.size(); ++n) {
            const u32 size = FntGlyphParse(&glyph, file.data(), u32(file.size()), at, 0);
            ASSERT_NE(size, 0u) << g.id;
            at += size;
        }
        EXPECT_EQ(n, g.end - g.first) << g.id;
        std::string error;
        // 14 and 18 are the metrics of the font row that names these three files, so changing that
        // row means changing this call.
        EXPECT_TRUE(GlyphsCheck(file, g.first, g.end, 14, 18, &error)) << error;
    }
    struct Tex {
        u32 id, width, height;
    } textures[] = {{14110, 32, 32}, {14111, 128, 128}, {14112, 512, 128}};
    for (const Tex& t : textures) {
        const std::vector<u8> file = Read(t.id);
        ImgSize size{};
        // The other outputs are null, so this call asks only for the size.
        ASSERT_TRUE(GrImageLoadMemory(u32(file.size()), file.data(), nullptr, nullptr, nullptr, &size, nullptr));
        EXPECT_EQ(size.width, t.width);
        EXPECT_EQ(size.height, t.height);
    }
}

TEST_F(KcFixtureSet, FormsAndProfilesLoadThroughTheProfileReader) {
    struct Case {
        u32 id;
        std::vector<std::u16string> sections;
    } cases[] = {
        {14100, {u"SCREEN", u"UiRoot", u"ActDlgLogin", u"UiCharSelect"}},
        {175192, {u"default", u"music"}},
    };
    for (const Case& c : cases) {
        // The profile reader takes a file name rather than an id, so the id is first encoded as
        // one.
        char16_t name[32];
        FileIdToName(c.id, name);
        HProfile p = ProfileCreate();
        ASSERT_EQ(ProfileAddFile(p, name), 1u) << c.id;
        std::vector<std::u16string> sections;
        HProfSectionEnum e = ProfileSectionEnumCreate(p);
        while (const char16_t* s = ProfileSectionEnumNext(e)) sections.push_back(s);
        HandleClose(e);
        // Comparing whole vectors checks the order of the sections as well as their names.
        EXPECT_EQ(sections, c.sections) << c.id;
        HandleClose(p);
    }
}

TEST(KcTables, TheFixtureTablesKeepTheirRowCountsAndNameTheManifestsIds) {
    TablesInput in;
    in.manifest = kctest::FixtureDir() + "/manifest.tsv";
    std::map<std::string, std::string> files;
    Failure failure;
    ASSERT_TRUE(TablesMake(in, &files, &failure)) << failure.Describe();
    auto count = [&](const std::string& file, const std::string& macro) {
        size_t n = 0;
        // rfind with position 0 matches only at the start of a line, and the added bracket keeps
        // KV_FONT from counting a macro whose name merely begins that way.
        for (const std::string& l : Split(files[file], '\n')) n += l.rfind(macro + "(", 0) == 0;
        return n;
    };
    EXPECT_EQ(count("Fonts.inc", "KV_FONT"), 120u);
    // 1782 rows, one for each pair of the two leading indexes. Both count from 0, so the last pair
    // is 17 and 98.
    EXPECT_EQ(count("TextFiles.inc", "KV_TEXT_FILE"), 18u * 99u);
    EXPECT_EQ(count("TextEncrypted.inc", "KV_TEXT_ENCRYPTED"), 0u);
    EXPECT_NE(files["Fonts.inc"].find("KV_FONT(0, 0, 0, 0, 14, 18, 14101, 14102, 0, 0, 14103, 0"), std::string::npos);
    EXPECT_NE(files["TextFiles.inc"].find("KV_TEXT_FILE(17, 98, 14098)"), std::string::npos);
    EXPECT_NE(files["EulaFiles.inc"].find("KV_EULA_FILE(0, 0, 14130)"), std::string::npos);
    Manifest m;
    ASSERT_TRUE(ManifestLoad(in.manifest, &m, &failure));
    EXPECT_EQ(count("Manifests.inc", "KV_MANIFEST"), m.List(0).size());
}

// The world-map tiles name grid cells of a region row, and a map's world-map
// rectangles are copied in 4-texel blocks from those tiles: the tables step
// refuses a cell or a rectangle off the region's grid.
TEST(KcTables, WorldTilesAndMapRectanglesStayOnTheRegionsGrid) {
    kctest::ContentFolder folder;
    std::filesystem::create_directories(folder.Path("tables"));
    // Builds one map row whose region and first rectangle vary. The loop counters are word
    // positions after the map id: 0 and 1 are class and region, 16 and 17 the point, 18 to 25 the
    // two rectangles, 26 to 30 the rest, which makes 32 columns.
    const auto mission = [](const std::string& region, const std::string& rect) {
        // Map 5: class, region, 16 words, the location point, two rectangles, 5 words.
        std::string row = "5\t0\t" + region;
        for (int i = 2; i < 16; ++i) row += "\t0";
        row += "\t0\t0\t" + rect + "\t0\t0\t0\t0";
        for (int i = 26; i < 31; ++i) row += "\t0";
        return row + "\n";
    };
    folder.Write("tables/world-map.tsv", "2\t0\t17\t16000\n2\t2\t3\t16001\n");
    // From 992 to 1056 crosses the tile edge at 1024 in both directions, so the accepted rectangle
    // touches four tiles of 512.
    folder.Write("tables/mission.tsv", mission("2", "992\t992\t1056\t1056"));
    TablesInput in;
    in.manifest = folder.Path("manifest.tsv");
    std::map<std::string, std::string> files;
    Failure failure;
    ASSERT_TRUE(TablesMake(in, &files, &failure)) << failure.Describe();
    // The macro puts the grid before the region while the source row has the region first: row 2,
    // 0, 17 becomes 0, 2, 17.
    EXPECT_NE(files["WorldTiles.inc"].find("\nKV_WORLD_TILE(0, 2, 17, 16000)\nKV_WORLD_TILE(2, 2, 3, 16001)\n"),
              std::string::npos);
    // The limits are approached from just outside. 16 x 12 cells end at 191, so 192 is refused,
    // and 8196 and 6148 are multiples of 4 that lie one block past 8192 and 6144. A rectangle from
    // 992 to 992 has no width.
    const struct {
        std::string world, mission;
        const char* why;
    } refused[] = {
        {"2\t0\t192\t16000\n", "", "outside the region's grid"},  // 16 x 12 cells
        {"2\t2\t4\t16000\n", "", "outside the region's grid"},    // grid C is 2 x 2
        {"7\t0\t0\t16000\n", "", "expected region"},
        {"2\t0\t1\t16000\n2\t0\t1\t16001\n", "", "twice"},
        {"", mission("2", "993\t992\t1056\t1056"), "4-texel boundaries"},
        {"", mission("2", "992\t992\t8196\t1056"), "4-texel boundaries"},   // 16 tiles of 512 across
        {"", mission("2", "992\t992\t1056\t6148"), "4-texel boundaries"},   // 12 down
        {"", mission("2", "992\t992\t992\t1056"), "4-texel boundaries"},
        {"", mission("7", "0\t0\t64\t64"), "4-texel boundaries"},
    };
    for (const auto& c : refused) {
        // Both tables are rewritten for each case, so a row left by the case before cannot be the
        // cause of the refusal.
        folder.Write("tables/world-map.tsv", c.world);
        folder.Write("tables/mission.tsv", c.mission);
        EXPECT_FALSE(TablesMake(in, &files, &failure)) << c.world << c.mission;
        EXPECT_NE(failure.text.find(c.why), std::string::npos) << failure.Describe();
    }
}

// Emblems name a picture each, at most once, within the emblem table; emblem
// 0, which an emblem past the table reads, has none.
TEST(KcTables, EmblemsNamePicturesWithinTheTable) {
    kctest::ContentFolder folder;
    std::filesystem::create_directories(folder.Path("tables"));
    TablesInput in;
    in.manifest = folder.Path("manifest.tsv");
    std::map<std::string, std::string> files;
    Failure failure;
    // 1 and 173 are the first and last emblems accepted; the refused rows try 0 and 174 on either
    // side of them.
    folder.Write("tables/emblems.tsv", "1\t16400\n173\t16401\n");
    ASSERT_TRUE(TablesMake(in, &files, &failure)) << failure.Describe();
    EXPECT_NE(files["Emblems.inc"].find("\nKV_WORLD_ENTRY(1, 16400)\nKV_WORLD_ENTRY(173, 16401)\n"), std::string::npos);
    const struct {
        std::string rows;
        const char* why;
    } refused[] = {
        {"174\t16400\n", "expected emblem"},
        {"0\t16400\n", "expected emblem"},
        {"3\t0\n", "expected emblem"},
        {"3\tNoSuchSymbol\n", "expected emblem"},
        {"3\n", "expected emblem"},
        {"3\t16400\n3\t16401\n", "twice"},
    };
    for (const auto& c : refused) {
        folder.Write("tables/emblems.tsv", c.rows);
        EXPECT_FALSE(TablesMake(in, &files, &failure)) << c.rows;
        EXPECT_NE(failure.text.find(c.why), std::string::npos) << failure.Describe();
    }
}

// The region lists name maps in their order, each map once per list; the
// program reads list 2 as region 2's places.
TEST(KcTables, MapListsKeepTheirOrderAndRefuseWhatNoListHolds) {
    kctest::ContentFolder folder;
    std::filesystem::create_directories(folder.Path("tables"));
    TablesInput in;
    in.manifest = folder.Path("manifest.tsv");
    std::map<std::string, std::string> files;
    Failure failure;
    // Map 1 comes before map 0 to show that rows are not sorted. The row 5, 876 holds the highest
    // list and map accepted: 6 and 877 are refused below.
    folder.Write("tables/map-lists.tsv", "2\t1\n2\t0\n5\t876\n");
    ASSERT_TRUE(TablesMake(in, &files, &failure)) << failure.Describe();
    EXPECT_NE(files["Missions.inc"].find("\nKV_MISSION_LIST(2, 1)\nKV_MISSION_LIST(2, 0)\nKV_MISSION_LIST(5, 876)\n"),
              std::string::npos);
    const struct {
        std::string rows;
        const char* why;
    } refused[] = {
        {"6\t0\n", "expected a list"},
        {"2\t877\n", "expected a list"},
        {"2\n", "expected a list"},
        {"2\tTestMap\n", "expected a list"},
        {"2\t1\n2\t1\n", "twice"},
    };
    for (const auto& c : refused) {
        folder.Write("tables/map-lists.tsv", c.rows);
        EXPECT_FALSE(TablesMake(in, &files, &failure)) << c.rows;
        EXPECT_NE(failure.text.find(c.why), std::string::npos) << failure.Describe();
    }
}

}  // namespace
