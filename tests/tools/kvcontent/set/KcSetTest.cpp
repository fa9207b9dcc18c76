// The test content set as the program reads it: texts through the real text
// system, the forms through the frame toolkit, glyph files through the glyph
// reader, textures through the image loader and the start-up set through the
// dependency table, all from a copy of the built content.dat as the default
// archive.
#include "frames/FrTestUtil.h"
#include "net/LogCapture.h"
#include "tools/kvcontent/KcCompositeWalk.h"

#include "kvcontent/KcFonts.h"
#include "kvcontent/KcManifest.h"

#include "avatars/AvChar.h"
#include "avatars/AvCharAnim.h"
#include "avatars/CpsApi.h"
#include "avatars/CpsData.h"
#include "avatars/CpsPlayer.h"
#include "avatars/CpsTex.h"
#include "const/ConstAttrib.h"
#include "const/ConstChar.h"
#include "const/ConstColor.h"
#include "const/ConstComposite.h"
#include "const/ConstEffect.h"
#include "const/ConstItemOutfit.h"
#include "models/MdlApi.h"
#include "models/MdlBuild.h"
#include "models/MdlDecomp.h"
#include "models/MdlLoad.h"
#include "models/MdlTex.h"
#include "models/ModelApi.h"
#include "base/rtl/Profile.h"
#include "client/CharData.h"
#include "base/rtl/Prop.h"
#include "const/ConstFont.h"
#include "const/ConstKey.h"
#include "const/ConstManifest.h"
#include "const/ConstMission.h"
#include "const/ConstWorld.h"
#include "const/ConstSkill.h"
#include "const/ConstSound.h"
#include "const/ConstText.h"
#include "const/ConstTime.h"
#include "frames/FrForm.h"
#include "gen/content/ContentIds.h"
#include "graphics/texture/GrFont.h"
#include "graphics/texture/GrImage.h"
#include "image/FntRle.h"
#include "net/fc/FcDep.h"
#include "platform/io/ExeIo.h"
#include "platform/storage/File.h"
#include "platform/storage/FileTestUtil.h"
#include "text/TextApi.h"
#include "loopsrv/LsContent.h"
#include "loopsrv/LsScript.h"
#include "base/rtl/ByteLe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<u8>;

const std::string kSetDir = KV_CONTENT_SET;
const std::string kSourceDir = KV_CONTENT_SOURCE;

// A copy of the set's archive as the default archive.
class SetArchive {
public:
    SetArchive() {
        ExeIoEnsureStarted();
        std::filesystem::copy_file(kSetDir + "/content.dat", dir.Native("content.dat"));
        u32 error = 0;
        // Writable, as the program's own: a model is bloated into it on first load.
        archive = ArchiveOpen(dir.Path("content.dat").c_str(), kFileWrite, &error, nullptr);
        EXPECT_NE(archive, nullptr) << "error " << error;
        ArchiveSetDefault(archive);
    }
    ~SetArchive() {
        for (HFile f : held) HandleClose(f);
        ArchiveSetDefault(nullptr);
        HandleClose(archive);
        filetest::WaitClosed(dir.Path("content.dat"));
    }
    // Opens the file and keeps it open until it has been read, so that a
    // later open by the program finds its data at hand; nullopt when the
    // archive lacks it.
    std::optional<Bytes> Read(u32 id) {
        HFile f = FileOpenId(id, kFileRead, nullptr);
        if (!f) return std::nullopt;
        while (!FileIsReady(f)) ExeIoSleep(1);
        held.push_back(f);
        u32 size = 0;
        const u8* data = static_cast<const u8*>(FileRead(f, &size));
        if (!data) return std::nullopt;
        Bytes bytes(data, data + size);
        FileFreeData(f, data);
        return bytes;
    }

private:
    filetest::TempFolder dir;
    HArchive archive = nullptr;
    std::vector<HFile> held;
};

kvcontent::Manifest LoadManifest() {
    kvcontent::Manifest m;
    kvcontent::Failure failure;
    EXPECT_TRUE(kvcontent::ManifestLoad(kSourceDir + "/manifest.tsv", &m, &failure)) << failure.Describe();
    return m;
}

class ContentSet : public ::testing::Test {
protected:
    void SetUp() override {
        table = PropCreateContextTable(kPropNoConstructors);
        PropSetContextTable(table);
    }
    void TearDown() override { PropDestroyContextTable(table); }

    SetArchive set;
    PropContextTable* table = nullptr;
};

void NoFileRequests(u32) {}

struct Decoded {
    bool done = false;
    std::u16string text;
};

void OnDecoded(void* context, const char16_t* text) {
    auto* d = static_cast<Decoded*>(context);
    d->done = true;
    d->text = text;
}

TEST_F(ContentSet, TextsDecodeThroughTheTextSystem) {
    TextSetFileHandler(NoFileRequests, 1024);
    TextSetLanguageFiles(0, kConstTextFiles, ConstTextGetFiles(0));
    TextSetLanguage(0);
    for (u32 i = 0; i < ContentIds::StringFilesCount; ++i) ASSERT_TRUE(set.Read(ContentIds::StringFiles + i));
    auto decode = [](const u16* coded) -> std::optional<std::u16string> {
        Decoded d;
        TextDecodeStart(coded, OnDecoded, &d);
        for (u32 i = 0; !d.done && i < 64; ++i) TextStep(32);
        TextDecodeCancel(OnDecoded, &d);
        return d.done ? std::optional<std::u16string>(d.text) : std::nullopt;
    };
    struct Case {
        const char* what;
        const u16* coded;
        std::u16string text;
    } cases[] = {
        {"a button label", TextGet(173), u"Log In"},
        {"slot count, then character count", TextFormat(41843, {TextNum(1, 4), TextNum(2, 2)}), u"2 of 4 slots used"},
        {"the empty text", TextGet(1), u""},
        {"an id without a label", TextGet(6), u"#6"},
        {"a profession", TextGet(31549), u"Reaper"},
        // Character select words its fields from the set: a missing or
        // placeholder row shows the player "Kind 0", "Order 0", "Status 1".
        {"the first profession", TextGet(2041), u"Guardian"},
        {"the first profession's short word", TextGet(2050), u"Gd"},
        {"a PvE character", TextGet(456), u"PvE character"},
        {"a PvP character", TextGet(457), u"PvP character"},
        {"the summary's number", TextFormat(458, {TextNum(1, 3)}), u"Level 3"},
        {"the custom sort order", TextGet(33901), u"Custom Order"},
        {"the grouped sort order", TextGet(34767), u"PvP Characters First"},
        {"entering online, the status list's first entry", TextGet(71971), u"Online"},
        {"entering offline", TextGet(71970), u"Offline"},
        // The game menu offers log out, character select and cancel: its
        // question asked "Log out or quit?" and no button quits.
        {"the game menu's question", TextGet(1145), u"Log out?"},
        {"a string parameter", TextFormat(455, {TextStr(7, u"Test Map")}), u"Location: Test Map"},
        {"form 0 without a marker", TextGet(100110), u"Form test: first"},
        {"text 10 picks form 1", TextAppend(TextGet(100110), 10), u"Form test: second"},
        {"text 11 picks form 0", TextAppend(TextGet(100110), 11), u"Form test: first"},
        {"an item kept for another player", TextFormat(2502, {TextStr(7, u"Bryn")}), u" (for Bryn)"},
        // Units agree with their count: 90 minutes is one hour, not "1 hours".
        {"one unit", ConstTimeFormatLargestUnit(90 * 60), u"1 hour"},
        {"two units", ConstTimeFormatLargestUnit(2 * 86400 + 5), u"2 days"},
        {"hours and minutes", ConstTimeFormatHoursMinutes(3600 + 120), u"1 hour 2 minutes"},
        {"a guest invitation's last hour", TextFormat(519, {TextNum(1, 1)}), u"1 hour"},
        // The options pages read their headings, labels and buttons from the
        // set: a missing row shows the player "#38703".
        {"the key page's heading", TextGet(38703), u"Key Bindings"},
        {"an unbound key's line", TextFormat(164, {TextCoded(10, TextGet(165))}), u"This key: not bound"},
        {"the customise page's heading", TextGet(38704), u"Interface"},
        {"the graphics page's confirmation", TextGet(1373), u"Keep these display settings?"},
        {"the guild's message of the day", TextFormat(532, {TextStr(7, u"Bryn"), TextStr(8, u"Hold the gate")}),
         u"Message of the day from Bryn: Hold the gate"},
    };
    for (const Case& c : cases) {
        const std::optional<std::u16string> text = decode(c.coded);
        ASSERT_TRUE(text.has_value()) << c.what;
        EXPECT_EQ(*text, c.text) << c.what;
    }
    // The key page lists every action by its name, sorted: an action without
    // a text would be a blank row.
    for (u32 action = kConstKeyButtonFirst; action <= kConstKeyButtonLast; ++action) {
        const std::optional<std::u16string> name = decode(ConstKeyGetName(action));
        ASSERT_TRUE(name.has_value()) << action;
        EXPECT_FALSE(name->empty()) << action;
        EXPECT_EQ(name->find(u'#'), std::u16string::npos) << action << " has a text in the set";
    }
}

TEST_F(ContentSet, EveryIdOfTheStartUpSetHasARecordInTheDependencyTable) {
    const std::optional<Bytes> table = set.Read(0x1001);
    ASSERT_TRUE(table);
    FcDepClear();
    ASSERT_EQ(FcDepParse(u32(table->size()), table->data()), kFcDepOk);
    u32 count = 0;
    const u32* ids = ConstManifestGet(0, &count);
    ASSERT_GT(count, 0u);
    for (u32 i = 0; i < count; ++i) {
        u32 base = 0;
        EXPECT_TRUE(FcDepFind(ids[i], &base)) << ids[i];
        EXPECT_TRUE(set.Read(ids[i])) << ids[i] << " is not in the archive";
    }
    FcDepClear();
}

// 13290 is read at start-up; the skeleton, the parts and the pictures its
// records name come with it, each before it, and the skeleton's footsteps
// with the skeleton.
TEST_F(ContentSet, TheCompositeDataArrivesWithItsSkeletonAndParts) {
    const std::optional<Bytes> table = set.Read(0x1001);
    ASSERT_TRUE(table);
    FcDepClear();
    ASSERT_EQ(FcDepParse(u32(table->size()), table->data()), kFcDepOk);
    TArray<FcPair> pairs;
    pairs.Add(FcPair{0, kCpsDataFileId});
    FcDepContext* context = nullptr;
    FcDepExpand(pairs, &context, 0);
    FcDepContextFree(context);
    FcDepClear();
    std::set<u32> got;
    for (u32 i = 0; i < pairs.Count(); ++i) got.insert(pairs[i].fileId);
    ASSERT_EQ(pairs.Count(), 47u);
    EXPECT_EQ(pairs[pairs.Count() - 1].fileId, kCpsDataFileId) << "the parts first";
    std::set<u32> want = {ContentIds::CharSkeletonModel, ContentIds::CharBody3Model, ContentIds::CharBody4Model, ContentIds::CharBody5Model,
                          ContentIds::CharBody6Model,    ContentIds::CharFace1Model, ContentIds::CharFace0Model, ContentIds::CharHair1Model,
                          ContentIds::CharHair0Model,    kCpsDataFileId,
                          ContentIds::SoundStepLeft,     ContentIds::SoundStepRight};
    // The parts' pictures and the face's dye mask, each with its
    // low-resolution companion.
    for (u32 id = ContentIds::CharTrunkPicture; id <= ContentIds::CharFaceMaskPictureLow; ++id) want.insert(id);
    // The other hair styles' models and the other faces' pictures.
    for (u32 id = ContentIds::CharHairBModel; id <= ContentIds::CharHairFModel; ++id) want.insert(id);
    for (u32 id = ContentIds::CharFaceBPicture; id <= ContentIds::CharFaceEPictureLow; ++id) want.insert(id);
    // The starting outfit's pictures.
    for (u32 id = ContentIds::CharCoatPicture; id <= ContentIds::CharBootsPictureLow; ++id) want.insert(id);
    EXPECT_EQ(got, want);
}

// Map 0 is the test map: its row names the map's file, which list 1 holds
// and the dependency table lists on its own.
TEST_F(ContentSet, TheTestMapIsMapZerosFileInListOne) {
    EXPECT_EQ(ConstMissionGet(0)[5], ContentIds::TestMap);
    EXPECT_EQ(ConstMissionGet(0)[15], kConstMissionCount) << "no linked map";
    EXPECT_EQ(ConstMissionGet(0)[29], 100100u);
    u32 count = 0;
    const u32* ids = ConstManifestGet(1, &count);
    EXPECT_NE(std::find(ids, ids + count, ContentIds::TestMap), ids + count);
    const std::optional<Bytes> table = set.Read(0x1001);
    ASSERT_TRUE(table);
    FcDepClear();
    ASSERT_EQ(FcDepParse(u32(table->size()), table->data()), kFcDepOk);
    TArray<FcPair> pairs;
    pairs.Add(FcPair{0, ContentIds::TestMap});
    FcDepContext* context = nullptr;
    FcDepExpand(pairs, &context, 0);
    FcDepContextFree(context);
    FcDepClear();
    // Its terrain names its two ground textures, its environment its sky,
    // clouds and water, its water layer the 32 bump frames, its shore the
    // surf, its props their two models, its ground cover the plant and its
    // leaves, its sound layer the wind and the music (scripts that name
    // their sounds).
    std::set<u32> got;
    for (u32 i = 0; i < pairs.Count(); ++i) got.insert(pairs[i].fileId);
    std::set<u32> want = {ContentIds::TestMap,       ContentIds::TerrainGrass,  ContentIds::TerrainRock,
                          ContentIds::TestMapSky,    ContentIds::TestMapPillar, ContentIds::TestMapBlock,
                          ContentIds::TestMapPlant,  ContentIds::TestMapWater,  ContentIds::TestMapClouds,
                          ContentIds::TestMapSurf,   ContentIds::SoundMapAmbient, ContentIds::SoundMapMusic,
                          ContentIds::TestMapPlantLeaves, ContentIds::SoundMapAmbientWind,
                          ContentIds::SoundMapMusicPiece};
    for (u32 k = 0; k < 32; ++k) want.insert(ContentIds::TestMapWaterFrame0 + k);
    EXPECT_EQ(got, want);
    EXPECT_NE(pairs[0].baseId, 0u);
}

TEST_F(ContentSet, EachFontFaceNamesAGlyphFileThatParsesToItsRange) {
    const kvcontent::Manifest m = LoadManifest();
    const u32* ranges = ConstFontGetRanges();
    std::set<u32> seen;
    for (u32 row = 0; row < kConstFontRows; ++row) {
        const ConstFontRow* r = ConstFontGet(row);
        for (u32 k = 0; k < kConstFontFaces; ++k) {
            if (!r->faces[k]) continue;
            const u32 id = FileNameToId(r->faces[k]);
            const kvcontent::Row* source = m.Find(id);
            ASSERT_TRUE(source && source->kind == kvcontent::Kind::Glyphs) << "row " << row << " face " << k;
            const std::optional<Bytes> file = set.Read(id);
            ASSERT_TRUE(file) << id;
            // A file may stop early where its source says so.
            const std::vector<std::string> parts = kvcontent::Split(source->source, ':');
            u32 end = ranges[2 * k + 1];
            if (parts.size() == 3) {
                ASSERT_TRUE(kvcontent::ParseU32(parts[2], &end));
            }
            u32 offset = 0, records = 0;
            while (offset < file->size()) {
                FntGlyph g{};
                const u32 size = FntGlyphParse(&g, file->data(), u32(file->size()), offset, 0);
                ASSERT_GT(size, 0u) << id << " record " << records;
                FntRleReader rd{};
                ASSERT_TRUE(FntRleOpen(&rd, file->data() + offset, file->data() + file->size()));
                EXPECT_LE(rd.width, r->a) << id << " record " << records;
                EXPECT_LE(rd.top + rd.height, r->b) << id << " record " << records;
                offset += size;
                ++records;
            }
            EXPECT_EQ(records, end - ranges[2 * k]) << id;
            seen.insert(id);
        }
    }
    // A face no font names is a control's own font: its source gives its
    // characters and metrics.
    for (const kvcontent::Row& row : m.rows) {
        if (row.kind != kvcontent::Kind::Glyphs || seen.count(row.first)) continue;
        const std::vector<std::string> parts = kvcontent::Split(row.source, ':');
        ASSERT_EQ(parts.size(), 4u) << row.symbol << " is named by no font and gives no range";
        const std::vector<std::string> range = kvcontent::Split(parts[2], '-');
        u32 first = 0, end = 0;
        ASSERT_TRUE(range.size() == 2 && kvcontent::ParseU32(range[0], &first) && kvcontent::ParseU32(range[1], &end))
            << row.symbol;
        const std::optional<Bytes> file = set.Read(row.first);
        ASSERT_TRUE(file) << row.first;
        u32 offset = 0, records = 0;
        for (FntGlyph g{}; offset < file->size(); ++records) {
            const u32 size = FntGlyphParse(&g, file->data(), u32(file->size()), offset, 0);
            ASSERT_GT(size, 0u) << row.first << " record " << records;
            offset += size;
        }
        EXPECT_EQ(records, end - first) << row.symbol;
    }
}

TEST_F(ContentSet, EveryProfessionOfEachRaceHasACompleteLookForBothSexes) {
    const std::optional<Bytes> file = set.Read(13290);
    ASSERT_TRUE(file);
    kctest::Walked w;
    ASSERT_TRUE(kctest::Walk(*file, &w));
    ASSERT_EQ(w.races, 3u) << "one race per chapter index";
    for (size_t id = 1; id < w.records.size(); ++id) EXPECT_FALSE(w.records[id][0] & 1u << 17) << "development flag on " << id;
    // Skeleton, alternative skeleton, base body parts, faces and hair styles of each sex.
    const u32 types[] = {1, 2, 3, 4, 5, 6, 10, 11, 12, 13};
    for (u32 race = 0; race < w.races; ++race)
        for (u32 profession = 1; profession <= 10; ++profession) {
            for (u32 type : types) {
                const std::vector<u16>& list = w.lists[(race * 11 + profession) * 20 + type];
                ASSERT_FALSE(list.empty()) << "race " << race << " profession " << profession << " type " << type;
                for (u16 id : list) {
                    ASSERT_LT(id, w.records.size());
                    const std::array<u32, 12>& r = w.records[id];
                    EXPECT_EQ(r[0] >> 22, type) << "race " << race << " profession " << profession;
                    // Geometry for sex 0 and sex 1; the model files may be absent.
                    EXPECT_NE(r[1], 0u) << "race " << race << " profession " << profession << " type " << type;
                    EXPECT_NE(r[6], 0u) << "race " << race << " profession " << profession << " type " << type;
                }
                if (type >= 10) {
                    EXPECT_EQ(std::set<u16>(list.begin(), list.end()).size(), list.size()) << "a choice listed twice";
                    EXPECT_GE(list.size(), 3u) << "several faces and hair styles to choose from";
                }
            }
        }
}

// Character creation numbers the faces, hair styles and colours of chapter
// index n as set n of the appearance table; the composite data lists them
// under race n and the colour runs under chapter n. Where the two disagree a
// choice in the pick grids shows another look than the one the character is
// created with.
TEST_F(ContentSet, TheAppearanceChoicesMatchTheCompositeListsAndColourRunsOfEachChapter) {
    ASSERT_TRUE(set.Read(kCpsDataFileId));
    const char* why = nullptr;
    ASSERT_EQ(CpsDataLoad(kCpsDataFileId, &why), 1u) << (why ? why : "");
    std::set<std::array<u32, 4>> countsByChapter[3];
    bool skippedColour = false;
    for (u32 chapter = 0; chapter < 3; ++chapter)
        for (u32 profession = 1; profession <= 10; ++profession)
            for (u32 sex : {0u, 1u}) {
                const std::string at = "chapter index " + std::to_string(chapter) + ", profession " +
                                       std::to_string(profession) + ", sex " + std::to_string(sex);
                u32 faces = 0, styles = 0, hairs = 0, skins = 0;
                CpsDataGetVariantCount(sex ? 10 : 11, chapter, profession, &faces);
                CpsDataGetVariantCount(sex ? 12 : 13, chapter, profession, &styles);
                const ConstColorRecord* hair = ConstColorHairGet(chapter, sex, profession, &hairs);
                const ConstColorRecord* skin = ConstColorSkinGet(chapter, sex, profession, &skins);
                EXPECT_EQ(ConstCharGetAppearanceCount(kCharFieldFace, chapter, profession, sex), faces) << at;
                EXPECT_EQ(ConstCharGetAppearanceCount(kCharFieldHairStyle, chapter, profession, sex), styles) << at;
                // The colours' sets do not depend on the form: form 0 holds them.
                EXPECT_EQ(ConstCharGetAppearanceCount(kCharFieldHairColour, chapter, profession, 0), hairs) << at;
                EXPECT_EQ(ConstCharGetAppearanceCount(kCharFieldSkin, chapter, profession, 0), skins) << at;
                ASSERT_TRUE(hair && skin && hairs && skins) << at;
                for (u32 i = 0; i < hairs; ++i) skippedColour |= !(hair[i].b[0] & 1);
                for (u32 i = 0; i < skins; ++i) skippedColour |= !(skin[i].b[0] & 1);
                countsByChapter[chapter].insert({faces, styles, hairs, skins});
                // Every choice's stored value leads the player composite back
                // to the same set and index.
                for (u32 field : {kCharFieldHairStyle, kCharFieldHairColour, kCharFieldSkin}) {
                    const u32 n = field == kCharFieldHairStyle ? styles : field == kCharFieldHairColour ? hairs : skins;
                    for (u32 i = 0; i < n; ++i) {
                        const u32 value = chapter ? ConstCharAppearanceToValue(field, i, chapter, profession, sex) : i;
                        u32 index = 99, group = 99;
                        ConstCharAppearanceSplit(field, value, profession, sex, &index, &group);
                        EXPECT_EQ(group, chapter) << at << " field " << field << " choice " << i;
                        EXPECT_EQ(index, i) << at << " field " << field << " choice " << i;
                    }
                }
            }
    EXPECT_TRUE(skippedColour) << "some colour that random appearances skip";
    EXPECT_EQ(countsByChapter[0], countsByChapter[1]);
    EXPECT_NE(countsByChapter[2], countsByChapter[0]) << "one chapter whose grids differ";
    CpsDataClear();
}

// The start-up's read of the composite data, and the looks of the test
// account's two characters (race 0; professions 1 and 2; sexes 0 and 1).
TEST_F(ContentSet, TheCompositeDataLoadsAndEachCharacterFindsItsLookWithoutSubstitute) {
    ASSERT_TRUE(set.Read(kCpsDataFileId));
    // The composites' textures belong to the UI.
    PropContextTable* ui = PropCreateContextTable(kPropInteractive | kPropNoConstructors);
    PropSetContextTable(ui);
    ASSERT_EQ(CpsStart(), nullptr);
    for (u32 race = 0; race < 3; ++race)
        for (u32 profession = 1; profession <= 10; ++profession)
            for (u32 sex : {0u, 1u})
                for (u32 flags : {0u, kCpsPlayerAltSkeleton})  // character select asks for the alternative
                    EXPECT_EQ(CpsCheckCompositeAssets(flags, race, sex, profession, 1), 1u)
                        << race << " " << profession << " " << flags;
    kvtest::LogCapture log;
    for (auto [profession, sex] : {std::pair{1u, 0u}, std::pair{2u, 1u}}) {
        // As the server sends them: the middle body scale, every other field 0.
        const u32 word = CharDataPackField(kCharFieldProfession, profession) | CharDataPackField(kCharFieldForm, sex) |
                         CharDataPackBodyScale(8);
        u32 race = 9, s = 9, p = 99;
        ASSERT_EQ(CpsFindCompositeAssets(word, 0, &race, &s, &p), 1u);
        EXPECT_EQ(race, 0u);
        EXPECT_EQ(s, sex);
        EXPECT_EQ(p, profession);
        // The character views build the player composite from the same word.
        HModel model = nullptr;
        float scale = 0;
        HCompositePlayer player = CpsCreatePlayer(0, 0, word, nullptr, &model, &scale);
        ASSERT_NE(player, nullptr) << profession;
        EXPECT_NE(model, nullptr) << profession;
        EXPECT_GT(scale, 0.0f) << profession;
        CpsUpdate(0);
        // The skeleton and the body parts combine into real geometry.
        const ModelInstance* inst = ModelFromHandle(model);
        EXPECT_TRUE(inst->flags & MDL_VALID) << profession;
        EXPECT_FALSE(inst->geometry->parts.empty()) << profession;
        // The skinned parts wear the composite's body picture (instance slot 1):
        // a material without stages would draw as the failure default.
        for (const ModelMaterial& mat : inst->geometry->materials) {
            ASSERT_GT(mat.stageCount, 0u) << profession;
            EXPECT_EQ(inst->geometry->stages.slot[mat.firstStage] & 0x1F, 1u) << profession;
        }
        CpsItemList list;
        ASSERT_EQ(CpsGetItemList(player, &list), 1u);
        EXPECT_EQ(list.appearance, word) << "kept as given, nothing substituted";
        EXPECT_EQ(list.count, 0u);
        // The character view's animation set: the idle and the run for the
        // letter of empty hands, found by the view's kinds 2 and 24.
        CAvAnimSet* anims = AvCharAnimAcquire(model, 0);
        ASSERT_NE(anims, nullptr);
        ASSERT_EQ(anims->runs.size(), 2u);
        EXPECT_EQ(anims->runs[0].key, 0x80318B6Au);
        EXPECT_EQ(anims->runs[0].first, 0u);
        EXPECT_EQ(anims->runs[0].count, 1u);
        EXPECT_EQ(anims->runs[1].key, 0xD2AA1679u);
        EXPECT_EQ(anims->runs[1].first, 1u);
        EXPECT_EQ(anims->runs[1].count, 1u);
        EXPECT_EQ(AvCharKey(kCharAnimKinds[2].idA, u'u'), anims->runs[0].key);
        EXPECT_EQ(AvCharKey(kCharAnimKinds[24].idA, u'u'), anims->runs[1].key);
        AvCharAnimRelease(anims);
        HandleClose(model);
        HandleClose(player);
    }
    EXPECT_EQ(log.Count("Composite"), 0u) << "nothing is missing and nothing substituted";
    AvCharAnimReleaseAll();
    CpsStop();
    CpsDataClear();
    PropDestroyContextTable(ui);
    PropSetContextTable(table);
}

// Each part of the character's body brings a picture for the body's composite
// texture (texture 0, blit 1), as large as the box of its slot's regions, with
// a low-resolution companion of half the size at file + 1.
TEST_F(ContentSet, EachBodyPartBringsAPictureOfItsRegionsSize) {
    // The share of a picture's texels that are not clear.
    const auto MaskShare = [&](u32 file) {
        const std::optional<Bytes> bytes = set.Read(file);
        if (!bytes) return 1.0;
        u8** image = nullptr;
        GrPixelFormat format = 0;
        ImgSize s{};
        if (!GrImageLoadMemory(u32(bytes->size()), bytes->data(), &image, nullptr, &format, &s, nullptr)) return 1.0;
        u32 covered = 0;
        for (u32 i = 0; i < s.width * s.height; ++i) covered += image[0][4 * i + 3] != 0;
        GrImageFree(image);
        return format == A8R8G8B8 ? double(covered) / double(s.width * s.height) : 1.0;
    };
    ASSERT_TRUE(set.Read(kCpsDataFileId));
    const char* why = nullptr;
    ASSERT_EQ(CpsDataLoad(kCpsDataFileId, &why), 1u) << (why ? why : "");
    const auto size = [&](u32 file, ImgSize* out) {
        const std::optional<Bytes> bytes = set.Read(file);
        if (!bytes) return false;
        u8** image = nullptr;
        GrPixelFormat format = 0;
        if (!GrImageLoadMemory(u32(bytes->size()), bytes->data(), &image, nullptr, &format, out, nullptr)) return false;
        GrImageFree(image);
        return true;
    };
    for (u32 race = 0; race < 3; ++race)
    for (u32 profession = 1; profession <= 10; ++profession)
        for (u32 sex : {0u, 1u})
            for (u32 type : {3u, 4u, 5u, 6u, sex ? 10u : 11u, sex ? 12u : 13u}) {
                u32 n = 0;
                const u16* ids = CpsDataGetCompositeList(type, race, profession, &n);
                ASSERT_GT(n, 0u) << type;
                for (u32 k = 0; k < n; ++k) {
                const CpsRecord* r = CpsDataGetComposite(ids[k]);
                ASSERT_NE(r, nullptr);
                const u32 picture = r->words[2 + (sex ? 5 : 0)];
                ASSERT_NE(picture, 0u) << "type " << type << " sex " << sex;
                u32 count = 0;
                const u32 slot = ConstCompositeGetValue(type);
                const ConstCompositeRect* rects = ConstCompositeGetRegions(profession, sex, 1, slot, &count);
                ASSERT_GT(count, 0u) << "profession " << profession << " sex " << sex << " slot " << slot;
                s32 box[4];
                CpsRegionsBox(1, rects, count, box);
                ImgSize full{}, low{};
                ASSERT_TRUE(size(picture, &full)) << picture;
                ASSERT_TRUE(size(picture + 1, &low)) << picture + 1;
                EXPECT_EQ(full.width, u32(box[2] - box[0])) << picture;
                EXPECT_EQ(full.height, u32(box[3] - box[1])) << picture;
                EXPECT_EQ(low.width * 2, full.width) << picture + 1;
                EXPECT_EQ(low.height * 2, full.height) << picture + 1;
                // The face's picture is dyed with the hair colour: its mask
                // keeps the dye to the brows, off the skin.
                if (type == 10 || type == 11) {
                    const u32 mask = r->words[3 + (sex ? 5 : 0)];
                    ASSERT_NE(mask, 0u) << "the face's dye mask";
                    ImgSize m{};
                    ASSERT_TRUE(size(mask, &m)) << mask;
                    EXPECT_EQ(m.width, full.width);
                    EXPECT_EQ(m.height, full.height);
                    EXPECT_LT(MaskShare(mask), 0.25) << "the share of the face the hair colour dyes";
                }
                }
            }
    CpsDataClear();
}

// The set's block models load as real models (no placeholder); the pregame
// floor marks the character spot at the origin.
TEST(ContentSetModels, EachBlockModelLoadsAndTheFloorMarksTheSpot) {
    // The model code keeps what it converts: a writable copy of the set.
    ExeIoEnsureStarted();
    filetest::TempFolder dir;
    std::filesystem::copy_file(kSetDir + "/content.dat", dir.Native("content.dat"));
    u32 error = 0;
    HArchive writable = ArchiveOpen(dir.Path("content.dat").c_str(), kFileWrite, &error, nullptr);
    ASSERT_NE(writable, nullptr) << error;
    ArchiveSetDefault(writable);
    PropContextTable* ui = PropCreateContextTable(kPropInteractive | kPropNoConstructors);
    PropSetContextTable(ui);
    u32 models = 0;
    for (const kvcontent::Row& r : LoadManifest().rows) {
        // The skinned character models are drawn only once combined.
        if (r.kind != kvcontent::Kind::Model || r.source.rfind("box ", 0) != 0) continue;
        ++models;
        char16_t name[8] = {};
        FileIdToName(r.first, name);
        const float origin[3] = {};
        HModel model = ModelCreate(name, origin, 0x22, nullptr);
        ASSERT_NE(model, nullptr) << r.symbol;
        EXPECT_TRUE(ModelFromHandle(model)->flags & MDL_VALID) << r.symbol << ": a placeholder";
        if (r.first == 301007) {
            ModelSkipTextureWait(1);
            ModelRenderList list;
            ModelRender(model, &list, 0, 0);
            ModelSkipTextureWait(0);
            std::vector<Vec3> points;
            ModelGetAttachPoints(model, 36543, &points, nullptr);
            ASSERT_EQ(points.size(), 1u);
            EXPECT_NEAR(points[0].x, 0, 1e-3);
            EXPECT_NEAR(points[0].y, 0, 1e-3);
            EXPECT_NEAR(points[0].z, 0, 1e-3);
        }
        HandleClose(model);
    }
    EXPECT_EQ(models, 132u) << "the pregame set, the store's backdrop, the test map's props, the character "
                               "views' fixed models and placed effects, the NPC props, the creation "
                               "preview's items, the local world's town and its other items";
    // The character views' fixed models (arrow, map prop, held and put-away
    // models) are among them.
    std::set<u32> boxes;
    for (const kvcontent::Row& r : LoadManifest().rows)
        if (r.kind == kvcontent::Kind::Model && r.source.rfind("box ", 0) == 0) boxes.insert(r.first);
    for (u32 which = 0; which < kCharModelCount; ++which)
        EXPECT_TRUE(boxes.count(AvCharFixedModel(which))) << which << ": " << AvCharFixedModel(which);
    for (u32 which = 0; which < kCharEffectCount; ++which)
        EXPECT_TRUE(boxes.count(AvCharFixedEffect(which))) << which << ": " << AvCharFixedEffect(which);
    // So are the NPC props of every row.
    for (u32 row = 0; row < kConstNpcBangCount; ++row)
        for (u32 file : ConstNpcBangGet(row)->files)
            EXPECT_TRUE(boxes.count(file)) << "NPC prop row " << row << ": " << file;
    ModelFlushCaches();
    PropDestroyContextTable(ui);
    PropSetContextTable(nullptr);
    ArchiveSetDefault(nullptr);
    HandleClose(writable);
    filetest::WaitClosed(dir.Path("content.dat"));
}

// The character's skeleton and parts load through the program's bloat and
// loader; the skeleton carries the sequences the character views look up, in
// key order, and the pick body the views read. (They are drawn once combined:
// alone, the skeleton has nothing to draw and a part has no sequence.)
TEST(ContentSetModels, TheCharacterSkeletonAndItsPartsLoadWithWhatTheViewsRead) {
    SetArchive set;
    kvtest::LogCapture log;
    struct Case {
        u32 id;
        u32 bones, parts;
    };
    const Case cases[] = {{ContentIds::CharSkeletonModel, 3, 0}, {ContentIds::CharBody3Model, 0, 1},
                          {ContentIds::CharBody4Model, 0, 1},    {ContentIds::CharBody5Model, 0, 1},
                          {ContentIds::CharBody6Model, 0, 1},    {ContentIds::CharFace1Model, 0, 1},
                          {ContentIds::CharFace0Model, 0, 1},    {ContentIds::CharHair1Model, 0, 1},
                          {ContentIds::CharHair0Model, 0, 1}};
    for (const Case& c : cases) {
        char16_t name[8] = {};
        FileIdToName(c.id, name);
        ModelGeometry* g = nullptr;
        ModelSkeleton* s = nullptr;
        ModelFileLoad(name, &g, &s, nullptr);
        ASSERT_TRUE(g && s) << c.id;
        EXPECT_EQ(s->boneTrackCount, c.bones) << c.id;
        ASSERT_EQ(g->parts.size(), c.parts) << c.id;
        if (c.parts) {
            // Skinned to one bone of the skeleton.
            EXPECT_EQ(g->bonesReferenced, c.id <= ContentIds::CharBody6Model ? 2u : 3u) << c.id;
            // Combining takes a part only when it carries the skeleton's signatures.
            EXPECT_EQ(g->valueA, 0u);
            EXPECT_EQ(g->valueB, 0u);
        }
        if (c.id == ContentIds::CharSkeletonModel) {
            ASSERT_EQ(s->sequences.size(), 2u);
            EXPECT_EQ(s->sequences[0].id, 0x80318B6Au) << "idle, letter u";
            EXPECT_EQ(s->sequences[1].id, 0xD2AA1679u) << "run, letter u";
            EXPECT_EQ(s->signature, 0u);
            EXPECT_EQ(s->visSignature, 0u);
            EXPECT_FLOAT_EQ(s->bounds[1][0], 12.8f);
            EXPECT_FLOAT_EQ(s->bounds[1][1] - s->bounds[1][2], 57.6f);
        }
        ModelFileDestroyGeometry(g);
        ModelFileDestroySkeleton(s);
    }
    EXPECT_EQ(log.Count("Model:"), 0u) << "nothing failed to load";
}

TEST_F(ContentSet, EachFontRowMeasuresTextWithItsOwnGlyphs) {
    const std::u16string text = u"Log In \u00C5ccount P\u0105ssword\u2026";
    const u32* bounds = ConstFontGetRanges();
    for (u32 row = 0; row < kConstFontRows; ++row) {
        const ConstFontRow* r = ConstFontGet(row);
        ASSERT_TRUE(r->faces[0]) << "row " << row << " has no Latin face";
        const u32 metrics[2] = {r->a, r->b};
        HGrFont font = GrFontCreate(0, metrics);
        u32 added = 0;
        for (u32 k = 0; k < kConstFontFaces; ++k) {
            if (!r->faces[k]) continue;
            ASSERT_TRUE(set.Read(FileNameToId(r->faces[k])));
            GrFontAddRange(font, bounds[2 * k], bounds[2 * k + 1], r->faces[k]);
            ++added;
        }
        u32 count = 0;
        float width = 0;
        GrFontMeasureText(font, text.c_str(), u32(text.size()), 1e9f, float(r->b), 0, &count, &width);
        EXPECT_EQ(count, text.size()) << "row " << row;
        EXPECT_GT(width, 0.0f) << "row " << row;
        // No range failed to load from its file, and the Latin one loaded.
        for (u32 i = 0; i < added; ++i) EXPECT_NE(GrFontRangeState(font, i), 1u) << "row " << row << " range " << i;
        EXPECT_EQ(GrFontRangeState(font, 0), 0u) << "row " << row;
        HandleClose(font);
    }
}

// The speech bubble's text is white (the bubble sets it so): its panel is
// dark enough to read it on.
TEST_F(ContentSet, TheSpeechBubbleIsDarkUnderItsWhiteText) {
    const std::optional<Bytes> bytes = set.Read(ContentIds::AtBubble);
    ASSERT_TRUE(bytes);
    u8** image = nullptr;
    GrPixelFormat format = 0;
    ImgSize s{};
    ASSERT_TRUE(GrImageLoadMemory(u32(bytes->size()), bytes->data(), &image, nullptr, &format, &s, nullptr));
    ASSERT_EQ(format, A8R8G8B8);
    // The middle of the panel, away from its outline.
    u64 sum = 0, n = 0;
    for (u32 y = s.height / 4; y < s.height / 2; ++y)
        for (u32 x = s.width / 4; x < s.width * 3 / 4; ++x, ++n) {
            const u8* p = image[0] + 4 * (y * s.width + x);
            sum += (p[0] + p[1] + p[2]) / 3;
        }
    GrImageFree(image);
    ASSERT_GT(n, 0u);
    EXPECT_LT(sum / n, 100u) << "the panel's brightness under white text";
}

// Error boxes and the game menu draw their text on the dialog background
// without a title bar: its panel hides what lies beneath enough to read the
// box (at alpha 200 the login form's labels showed through an error's text).
TEST_F(ContentSet, TheDialogBackgroundUnderABoxsTextIsNearlyOpaque) {
    const std::optional<Bytes> bytes = set.Read(ContentIds::UiDlgBackground);
    ASSERT_TRUE(bytes);
    u8** image = nullptr;
    GrPixelFormat format = 0;
    ImgSize s{};
    ASSERT_TRUE(GrImageLoadMemory(u32(bytes->size()), bytes->data(), &image, nullptr, &format, &s, nullptr));
    ASSERT_EQ(format, A8R8G8B8);
    // The middle third, where the thirds' stretch puts the text.
    u32 least = 255;
    for (u32 y = s.height / 3; y < s.height * 2 / 3; ++y)
        for (u32 x = s.width / 3; x < s.width * 2 / 3; ++x) least = std::min<u32>(least, image[0][4 * (y * s.width + x) + 3]);
    GrImageFree(image);
    EXPECT_GE(least, 240u) << "the panel's alpha under a box's text";
}

// The compass's minimap copies 4-texel blocks: the test map's rectangle on
// region 2 lies on tiles that the world table names, each a 512 x 512 DXT1
// picture in the set, and the instance's own picture is DXT1 at its map's
// size in texels of 96 units.
TEST_F(ContentSet, TheTestMapsWorldMapPicturesAreDxt1AndCoverTheirRectangles) {
    auto load = [&](u32 id, ImgSize* size) {
        const std::optional<Bytes> file = set.Read(id);
        u8** image = nullptr;
        GrPixelFormat format = 0;
        if (!file || !GrImageLoadMemory(u32(file->size()), file->data(), &image, nullptr, &format, size, nullptr))
            return GrPixelFormat(0);
        GrImageFree(image);
        return format;
    };
    const u32* outpost = ConstMissionGet(0);
    ASSERT_EQ(outpost[1], 2u) << "region 2";
    const ConstWorldRow* region = ConstWorldGetRegion(2);
    ASSERT_EQ(region->tileSize, 512u);
    const u32* r = outpost + 18;
    ASSERT_LT(r[0], r[2]);
    for (u32 y = r[1] / 512; y <= (r[3] - 1) / 512; ++y)
        for (u32 x = r[0] / 512; x <= (r[2] - 1) / 512; ++x) {
            const char16_t* name = ConstWorldMapTileName(2, x, y);
            ASSERT_NE(name, nullptr) << x << "," << y;
            ImgSize size{};
            EXPECT_EQ(load(FileNameToId(name), &size), GrPixelFormat(DXT1)) << x << "," << y;
            EXPECT_EQ(size.width, 512u);
            EXPECT_EQ(size.height, 512u);
        }
    const u32* instance = ConstMissionGet(1);
    EXPECT_EQ(instance[5], ContentIds::TestMapInstance);
    EXPECT_EQ(instance[4] & 0x40000, 0x40000u) << "its world map is its own picture";
    ImgSize size{};
    ASSERT_EQ(load(instance[26], &size), GrPixelFormat(DXT1));
    EXPECT_EQ(size.width, 6144u / 96);
    EXPECT_EQ(size.height, 6144u / 96);
}

TEST_F(ContentSet, EachTextureLoadsAtItsManifestSize) {
    const kvcontent::Manifest m = LoadManifest();
    u32 textures = 0;
    for (const kvcontent::Row& row : m.rows) {
        if (!kvcontent::KindIsTexture(row.kind)) continue;
        const std::string size = kvcontent::Split(row.source, ' ').back();
        const size_t x = size.find('x');
        u32 w = 0, h = 0;
        ASSERT_TRUE(kvcontent::ParseU32(size.substr(0, x), &w) && kvcontent::ParseU32(size.substr(x + 1), &h));
        const std::optional<Bytes> file = set.Read(row.first);
        ASSERT_TRUE(file) << row.symbol;
        u8** image = nullptr;
        GrPixelFormat format = 0;
        ImgSize probed{};
        ASSERT_TRUE(GrImageLoadMemory(u32(file->size()), file->data(), &image, nullptr, &format, &probed, nullptr))
            << row.symbol;
        GrImageFree(image);
        EXPECT_EQ(probed.width, w) << row.symbol;
        EXPECT_EQ(probed.height, h) << row.symbol;
        ++textures;
    }
    EXPECT_GT(textures, 0u);
}

// The local world as serve plays it from the content's world file.
loopsrv::WorldSetting LoadWorld() {
    loopsrv::LoginScenario login;
    loopsrv::WorldSetting world;
    std::string error;
    EXPECT_TRUE(loopsrv::AccountsLoad(kSourceDir + "/server/accounts.ini", &login, &error)) << error;
    EXPECT_TRUE(loopsrv::WorldLoad(kSourceDir + "/server/world.ini", login, kSetDir + "/content-index.tsv", &world,
                                   &error))
            << error;
    return world;
}

// Every item the local world hands out (the belongings and the merchant's
// goods) shows a picture in its slot: its model carries one, which the
// program's own unpacking puts where the item icons read it. Items of one
// model share a picture; no two models do.
TEST_F(ContentSet, EveryItemOfTheWorldShowsThePictureItsModelCarries) {
    const loopsrv::WorldSetting world = LoadWorld();
    std::set<u32> models;
    auto take = [&](const loopsrv::ScriptRow& row) {
        if (row.code == 355) models.insert(u32(std::stoul(row.fields.at(1))));
    };
    for (const loopsrv::ScriptRow& row : world.script.entry) take(row);
    for (const loopsrv::ScriptAnswer& a : world.script.answers) take(a.row);
    ASSERT_GE(models.size(), 15u);
    std::map<u32, std::string> pictureOf;  // model -> its picture's symbol
    for (const kvcontent::Row& r : LoadManifest().rows) {
        const size_t at = r.source.find(" ui ");
        if (r.kind == kvcontent::Kind::Model && at != std::string::npos) pictureOf[r.first] = r.source.substr(at + 4);
    }
    std::map<std::string, u32> pictureIds;
    for (const kvcontent::Row& r : LoadManifest().rows) pictureIds[r.symbol] = r.first;
    std::set<std::string> seen;
    for (u32 model : models) {
        ASSERT_TRUE(pictureOf.count(model)) << model << " carries no picture";
        EXPECT_TRUE(seen.insert(pictureOf[model]).second) << pictureOf[model] << " is worn by two models";
        ASSERT_TRUE(set.Read(model)) << model;
        ASSERT_NE(IMdlDecompUnpackUiImpostor(model), 0u) << model;
        char16_t name[16] = {};
        FileIdStreamToName(model, 1, name);
        HFile f = FileOpen(name, kFileRead, nullptr);
        ASSERT_NE(f, nullptr) << model;
        while (!FileIsReady(f)) ExeIoSleep(1);
        u32 size = 0;
        const u8* data = static_cast<const u8*>(FileRead(f, &size));
        ASSERT_NE(data, nullptr) << model;
        const Bytes unpacked(data, data + size);
        FileFreeData(f, data);
        HandleClose(f);
        EXPECT_EQ(unpacked, *set.Read(pictureIds.at(pictureOf[model]))) << model << ": " << pictureOf[model];
    }
}

// Each skill the world gives the character has a picture in the start-up set
// at the size the skill icons draw from, and no two share one.
TEST_F(ContentSet, EverySkillTheWorldTeachesHasItsOwnPictureInTheStartUpSet) {
    const loopsrv::WorldSetting world = LoadWorld();
    std::set<u32> skills;
    for (const loopsrv::ScriptRow& row : world.script.entry)
        if (row.code == 223) skills.insert(u32(std::stoul(row.fields.at(0))));
    ASSERT_GE(skills.size(), 6u);
    std::set<u32> startUp;
    for (const kvcontent::Row& r : LoadManifest().rows)
        if (std::count(r.lists.begin(), r.lists.end(), 0u)) startUp.insert(r.first);
    std::set<u32> icons;
    for (u32 skill : skills) {
        const u32 icon = ConstSkillGet(skill)->icon;
        ASSERT_NE(icon, 0u) << "skill " << skill;
        EXPECT_TRUE(icons.insert(icon).second) << "skill " << skill << " shares picture " << icon;
        EXPECT_TRUE(startUp.count(icon)) << "skill " << skill << ": " << icon;
        const std::optional<Bytes> file = set.Read(icon);
        ASSERT_TRUE(file) << icon;
        u8** image = nullptr;
        GrPixelFormat format = 0;
        ImgSize probed{};
        ASSERT_TRUE(GrImageLoadMemory(u32(file->size()), file->data(), &image, nullptr, &format, &probed, nullptr));
        GrImageFree(image);
        EXPECT_EQ(probed.width, 64u) << icon;
    }
}

// What the world's windows show of the world's own values and the set's
// names: a missing value or text reads as a bare number ("30 of 0 points
// free", "5,000 / 0", "#972"), and a tier's name is shown as the plain word
// the world sends.
TEST_F(ContentSet, TheWorldsWindowsShowNamesAndTotalsNotBareNumbers) {
    TextSetFileHandler(NoFileRequests, 1024);
    TextSetLanguageFiles(0, kConstTextFiles, ConstTextGetFiles(0));
    TextSetLanguage(0);
    for (u32 i = 0; i < ContentIds::StringFilesCount; ++i) ASSERT_TRUE(set.Read(ContentIds::StringFiles + i));
    auto decode = [](const u16* coded) -> std::u16string {
        Decoded d;
        TextDecodeStart(coded, OnDecoded, &d);
        for (u32 i = 0; !d.done && i < 64; ++i) TextStep(32);
        TextDecodeCancel(OnDecoded, &d);
        EXPECT_TRUE(d.done);
        return d.text;
    };
    const loopsrv::WorldSetting setting = LoadWorld();
    std::map<std::string, u32> vars = setting.script.vars;
    std::map<u32, std::vector<loopsrv::Msg>> sent;
    std::string error;
    for (const loopsrv::ScriptRow& row : setting.script.entry) {
        loopsrv::Msg m;
        ASSERT_TRUE(loopsrv::ScriptEval(row, setting.world, nullptr, &vars, &m, &error)) << error;
        sent[row.code].push_back(m);
    }
    // The skills window's header: the free points of the total.
    ASSERT_EQ(sent[57].size(), 1u);
    const loopsrv::Msg& points = sent[57][0];
    EXPECT_EQ(decode(TextFormat(57737, {TextNum(1, points.fields.at(1).num), TextNum(2, points.fields.at(2).num)})),
              u"Attributes (30 of 30 points free)");
    // The allegiance page's bars: each has a maximum.
    for (u32 code = 236; code <= 239; ++code) {
        ASSERT_EQ(sent[code].size(), 1u) << code;
        EXPECT_GT(sent[code][0].fields.at(0).num, 0u) << code;
    }
    // The title tiers' names: plain words of fewer than eight units.
    ASSERT_GE(sent[245].size(), 2u);
    for (const loopsrv::Msg& tier : sent[245]) {
        const std::u16string& name = tier.fields.at(3).text;
        EXPECT_FALSE(name.empty()) << loopsrv::MsgText(tier);
        EXPECT_LT(name.size(), 8u) << loopsrv::MsgText(tier);
        for (char16_t c : name) EXPECT_GE(c, u' ') << loopsrv::MsgText(tier) << " is a plain word";
    }
    // The attributes of every profession are named.
    for (u32 attribute = 0; attribute < 51; ++attribute) {
        const std::u16string name = decode(TextGet(ConstAttribGetName(attribute)));
        EXPECT_FALSE(name.empty()) << "attribute " << attribute;
        EXPECT_EQ(name.find(u'#'), std::u16string::npos) << "attribute " << attribute;
    }
    EXPECT_EQ(decode(TextGet(972)), u"Craft") << "the crafter's button and page";
    const std::u16string caption = decode(TextGet(691));
    EXPECT_FALSE(caption.empty()) << "the map picture's caption";
    EXPECT_EQ(caption.find(u'#'), std::u16string::npos) << "the map picture's caption";
}

// The starting outfit a preview or an undressed character wears: every
// piece of every set is a composite item cut for that profession (a piece of
// another profession is refused and the figure stands bare).
TEST_F(ContentSet, EveryStartingOutfitPieceFitsItsProfession) {
    ASSERT_TRUE(set.Read(kCpsDataFileId));
    const char* why = nullptr;
    ASSERT_EQ(CpsDataLoad(kCpsDataFileId, &why), 1u) << (why ? why : "");
    for (u32 outfit = 1; outfit <= 5; ++outfit)
        for (u32 profession = 1; profession <= 10; ++profession) {
            std::set<u32> components;
            for (u32 part = 0; part < 4; ++part) {
                SCOPED_TRACE(testing::Message() << "set " << outfit << " profession " << profession << " part " << part);
                const u32 item = ConstItemGetOutfitItem(outfit, profession, part, nullptr);
                const CpsRecord* r = item ? CpsDataGetComposite(item) : nullptr;
                ASSERT_NE(r, nullptr) << item;
                EXPECT_EQ(r->Profession(), profession) << item;
                EXPECT_TRUE(components.insert(CpsComponentOfType(r->Type())).second) << item << " shares a component";
            }
        }
    CpsDataClear();
}

// The sounds the program plays by number (the agent views' interface sounds)
// and by its own ids (the login's sound and music) are sounds of the start-up
// set; each interface sound number has a sound of its own.
TEST_F(ContentSet, TheInterfaceAndLoginSoundsAreSoundsOfTheStartUpSet) {
    std::map<u32, kvcontent::Kind> kinds;
    std::set<u32> startUp;
    for (const kvcontent::Row& r : LoadManifest().rows)
        for (u32 id = r.first; id <= r.last; ++id) {
            kinds[id] = r.kind;
            if (std::count(r.lists.begin(), r.lists.end(), 0u)) startUp.insert(id);
        }
    std::set<u32> sounds;
    for (u32 n = 0; n < kConstInterfaceSoundCount; ++n) {
        const u32 file = ConstSoundGetInterfaceFile(n);
        ASSERT_NE(file, 0u) << "interface sound " << n;
        EXPECT_TRUE(sounds.insert(file).second) << "interface sound " << n << " shares " << file;
    }
    sounds.insert(ContentIds::SoundLogin);
    sounds.insert(ContentIds::SoundLoginMusic);
    for (u32 file : sounds) {
        EXPECT_EQ(kinds.count(file) ? kinds[file] : kvcontent::Kind::Raw, kvcontent::Kind::Sound) << file;
        EXPECT_TRUE(startUp.count(file)) << file;
        EXPECT_TRUE(set.Read(file)) << file;
    }
}

// The outfit the local world puts on its character (agent events of kind 14
// naming composite items) dresses each character of the test account whole,
// whichever of them plays: each piece is found, fits the character's
// profession and takes a component of its own.
TEST_F(ContentSet, TheWorldsOutfitDressesEachCharacterWithoutAMissingPiece) {
    loopsrv::LoginScenario login;
    std::string error;
    ASSERT_TRUE(loopsrv::AccountsLoad(kSourceDir + "/server/accounts.ini", &login, &error)) << error;
    const loopsrv::WorldSetting setting = LoadWorld();
    ASSERT_GE(login.characters.size(), 2u);
    ASSERT_TRUE(set.Read(kCpsDataFileId));
    PropContextTable* ui = PropCreateContextTable(kPropInteractive | kPropNoConstructors);
    PropSetContextTable(ui);
    ASSERT_EQ(CpsStart(), nullptr);
    for (const loopsrv::LoginCharacter& ch : login.characters) {
        const std::string who(ch.name.begin(), ch.name.end());
        ASSERT_GE(ch.appearance.size(), 12u) << who;
        // The world as the server plays it for this character.
        loopsrv::WorldScenario world = setting.world;
        world.name = ch.name;
        world.appearance = LeGet32(ch.appearance.data() + 8);
        const u32 profession = CharDataUnpackField(kCharFieldProfession, world.appearance);
        std::vector<u32> worn;
        std::map<std::string, u32> vars = setting.script.vars;
        for (const loopsrv::ScriptRow& row : setting.script.entry) {
            // The own character's pieces; other players' are theirs.
            if (row.code != 162 || row.fields.at(0) != "14" || row.fields.at(1) != "$agent") continue;
            loopsrv::Msg m;
            ASSERT_TRUE(loopsrv::ScriptEval(row, world, nullptr, &vars, &m, &error)) << who << ": " << error;
            worn.push_back(m.fields.at(3).num);
        }
        ASSERT_EQ(worn.size(), 4u) << who;
        kvtest::LogCapture log;
        const u32 word = CharDataPackField(kCharFieldProfession, profession) | CharDataPackBodyScale(8);
        HModel model = nullptr;
        float scale = 0;
        HCompositePlayer player = CpsCreatePlayer(0, 0, word, nullptr, &model, &scale);
        ASSERT_NE(player, nullptr) << who;
        std::set<u32> components;
        for (u32 v : worn) {
            const CpsRecord* r = CpsDataGetComposite(v & 0xFFFF);
            ASSERT_NE(r, nullptr) << who << ": " << v;
            EXPECT_EQ(r->Profession(), profession) << who << ": " << v;
            EXPECT_TRUE(components.insert(CpsComponentOfType(r->Type())).second) << who << ": " << v << " shares a component";
            CpsSetItem(player, v & 0xFFFF, 0, 0);
        }
        EXPECT_EQ(components.count(kCpsNoComponent), 0u) << who;
        CpsUpdate(0);
        EXPECT_EQ(CpsIsPlayerWhole(player), 1u) << who;
        EXPECT_TRUE(ModelFromHandle(model)->flags & MDL_VALID) << who;
        EXPECT_EQ(log.Count("Composite"), 0u) << who << ": every piece found and fitting";
        HandleClose(model);
        HandleClose(player);
    }
    AvCharAnimReleaseAll();
    CpsStop();
    CpsDataClear();
    PropDestroyContextTable(ui);
    PropSetContextTable(table);
}

// The forms on the way to character select, with the children that the
// screens create by name.
const std::map<std::u16string, std::vector<std::u16string>> kRoadForms = {
    {u"SCREEN", {u"Root"}},
    {u"UiRoot", {u"Game", u"BtnExit", u"BtnRestore", u"BtnMin", u"RatingKorea"}},
    {u"UiPregame", {u"DnStat"}},
    {u"ActFrLogin", {u"BottomBar", u"HideUi", u"RatingKorea", u"RatingKoreaReason", u"RatingKoreaTxt", u"Motd",
                     u"OptionsBtn", u"Eula", u"Login", u"MatrixCard", u"Rename", u"ValidationError",
                     u"ChooseAccount", u"SecondaryAuth"}},
    {u"ActDlgLogin", {u"Login", u"BtnLogin", u"BtnCreate", u"DrpTerritory", u"TxtTerritory", u"BtnForgot",
                      u"UrlSupport", u"BtnNetDiag"}},
    {u"ActCtlLogin", {u"TxtAccount", u"EditAccount", u"BtnRemember", u"TxtPassword", u"EditPassword",
                      u"TxtSecurityTitle", u"TxtSecurityDesc", u"EditSecurity"}},
    {u"ActDlgAuth", {u"TxtTitle", u"CtlLogin", u"BtnLogin", u"BtnCancel"}},
    {u"Motd", {u"Announce", u"List"}},
    {u"UiCharSelect", {u"Title", u"TxtAcctRestrict", u"TxtCharRestrict", u"Logout", u"Play", u"PlayNoChar",
                       u"Purchase", u"CharCreate", u"CharCreateNoChar", u"CharDelete", u"EditAcct", u"Info",
                       u"CharRename", u"StatusOverride", u"Selector", u"SlotCount", u"Sort"}},
    {u"DlgReconnect", {u"ImgIcon", u"TxtMessage", u"TxtTimer", u"BtnYes", u"BtnNo"}},
    {u"CharCreate-PvpPvm", {u"Title", u"Back", u"Next", u"TxtPvmRestrict", u"TxtPvpRestrict"}},
    // The creation wizard's states and steps (forms without keys place their
    // children in code).
    {u"CharCreate-StateChapterSelection", {u"StateTitle", u"State", u"Chapter", u"StateCancel", u"StateNext"}},
    {u"CharCreate-StateProfession", {u"StateTitle", u"State", u"Profession", u"StatePrev", u"StateNext"}},
    {u"CharCreate-StateSex", {u"StateTitle", u"State", u"Sex", u"StatePrev", u"StateNext"}},
    {u"CharCreate-StateAppearance", {u"StateTitle", u"State", u"Appearance", u"Doll", u"StatePrev", u"StateNext"}},
    {u"CharCreate-StateBody", {u"StateTitle", u"State", u"ItemColor", u"BodyScale", u"Doll", u"StatePrev", u"StateNext"}},
    {u"CharCreate-StateName", {u"StateTitle", u"State", u"CameraHelp", u"Name", u"Doll", u"StatePrev", u"StateCreate"}},
    {u"CharCreate-CameraHelp", {u"ImgHelp", u"TxtHelp"}},
    {u"CharCreate-Chapter", {u"Advertisement"}},
    {u"CharCreate-Advertisement", {u"ComingSoon", u"Url", u"Ok"}},
    {u"CharCreate-Profession", {u"Name"}},
    {u"CharCreate-AppearancePick", {u"Label"}},
    {u"CharCreate-Doll", {u"Download"}},
    {u"CharCreate-ItemColorGroup", {u"HeadLabel", u"Head", u"TorsoLabel", u"Torso", u"LegsLabel", u"Legs",
                                    u"HandsLabel", u"Hands", u"FeetLabel", u"Feet"}},
    {u"CharCreate-ItemColorGroupNoHelmColor", {u"HeadLabel", u"Head", u"TorsoLabel", u"Torso", u"LegsLabel",
                                               u"Legs", u"HandsLabel", u"Hands", u"FeetLabel", u"Feet"}},
    {u"CharCreate-ItemColorPick", {u"ItemIcon", u"Colors"}},
    {u"CharCreate-ItemColorPickHead", {u"ItemIcon", u"Colors", u"ShowHead"}},
    {u"CharCreate-ItemColorNoHelmColor", {u"ItemIcon", u"ShowHead"}},
};

class ContentSetForms : public kvtest::FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        Show();
        FrFormResetTables();
    }
    void TearDown() override {
        FrFormResetTables();
        FrameTest::TearDown();
    }
    SetArchive set;
};

TEST_F(ContentSetForms, TheFormsLoadWithoutAWarningAndEachRoadFormPlacesItsChildren) {
    char16_t name[4];
    FileIdToName(ContentIds::FormsFile, name);
    ASSERT_TRUE(set.Read(ContentIds::FormsFile));
    {
        kvtest::LogCapture log;
        FrameLoadForms(name);
        EXPECT_TRUE(log.Lines().empty()) << log.Lines().front();
    }
    u32 controls = 0;
    ASSERT_EQ(FrFormCheckTables(&controls), 1u);
    HProfile profile = ProfileCreate();
    ASSERT_TRUE(ProfileAddFile(profile, name));
    for (const auto& [form, children] : kRoadForms) {
        const std::string what(form.begin(), form.end());
        // Every key of the section is a child that the screen creates.
        std::set<std::u16string> keys;
        HProfKeyEnum e = ProfileKeyEnumCreate(profile, form.c_str());
        while (const char16_t* key = ProfileKeyEnumNext(e))
            if (std::u16string(key) != u"DefSize") keys.insert(key);
        HandleClose(e);
        EXPECT_EQ(keys, std::set<std::u16string>(children.begin(), children.end())) << what;
        const float w = float(ProfileGetUInt(profile, form.c_str(), u"DefSize", 0, 0));
        const float h = float(ProfileGetUInt(profile, form.c_str(), u"DefSize", 0, 1));
        ASSERT_GT(w * h, 0.0f) << what;
        const u32 window = Placed(0, 0, 0, w, h);
        std::vector<u32> made;
        for (const std::u16string& child : children) made.push_back(Create(window, 0, 0, child.c_str()));
        EXPECT_NE(FrameApplyLayout(window, form.c_str()), 0u) << what;
        Step();
        for (size_t i = 0; i < made.size(); ++i) {
            const FrRectF r = kvtest::Outer(made[i]);
            EXPECT_GT(r.x1 - r.x0, 0.0f) << what << " child " << i;
            EXPECT_GT(r.y1 - r.y0, 0.0f) << what << " child " << i;
        }
        FrameDestroy(window);
        Step();
    }
    HandleClose(profile);
}

// Every drop list the screens create by name is as tall as its box art (32),
// else the box is drawn cut.
TEST_F(ContentSetForms, DropListsAreAsTallAsTheirArt) {
    char16_t name[4];
    FileIdToName(ContentIds::FormsFile, name);
    ASSERT_TRUE(set.Read(ContentIds::FormsFile));
    HProfile profile = ProfileCreate();
    ASSERT_TRUE(ProfileAddFile(profile, name));
    const std::pair<const char16_t*, const char16_t*> lists[] = {
        {u"Options-Graphics", u"DropResolution"}, {u"Options-Graphics", u"DropRefresh"},
        {u"Options-Graphics", u"DropMultiSample"}, {u"Options-Graphics", u"DropScale"},
        {u"DlgGraphics", u"CboTerrainQlty"},       {u"DlgGraphics", u"CboReflectQlty"},
        {u"DlgGraphics", u"CboTextureQlty"},       {u"DlgGraphics", u"CboShadowQlty"},
        {u"DlgGraphics", u"CboShaderQlty"},        {u"Options-General", u"LanguagesDropList"},
        {u"Options-General", u"LanguagesAudioDropList"}, {u"Options-General", u"FilterDropList"},
        {u"ActDlgLogin", u"DrpTerritory"},         {u"UiCharSelect", u"StatusOverride"},
        {u"ActCrAddress", u"CountryDroplist"},
    };
    for (const auto& [form, list] : lists) {
        const std::u16string where = std::u16string(form) + u"/" + list;
        EXPECT_GE(ProfileGetUInt(profile, form, list, 0, 3), 32u) << std::string(where.begin(), where.end());
    }
    HandleClose(profile);
}

}  // namespace
