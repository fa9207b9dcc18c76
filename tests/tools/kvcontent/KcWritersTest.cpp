// The content tool's writers, read back through the program's own readers:
// string records, glyph records, the composite data file, the dependency
// table, forms and textures.
#include "KcCompositeWalk.h"
#include "KcTestKit.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/Profile.h"
#include "fontgen/FntRecordWriter.h"
#include "graphics/texture/GrImage.h"
#include "image/FntRle.h"
#include "net/fc/FcDep.h"
#include "kvcontent/KcSound.h"
#include "platform/storage/FileTestUtil.h"
#include <cmath>

#include <gtest/gtest.h>
#include <png.h>

#include <vector>

using namespace kvcontent;
using kctest::Walk;
using kctest::Walked;

namespace {

// The record's text as the string-file format gives it: plain UTF-16 when the
// base is 0, the bits 16 and the payload even; otherwise codes of `bits` bits,
// least significant first, the fixed characters for 1-31, base + c - 32 above.
std::u16string Unpack(const std::vector<u8>& r) {
    // The size counts the 6-byte header as well, so the payload is what remains: a record of size
    // 8 carries 2 bytes of text.
    const u32 size = LeGet16(r.data()), base = LeGet16(r.data() + 2), bits = r[4];
    const u32 payload = size - 6;
    std::u16string out;
    if (base == 0 && bits == 16 && payload % 2 == 0) {
        for (u32 i = 0; i < payload / 2; ++i) out += char16_t(LeGet16(r.data() + 6 + 2 * i));
        return out;
    }
    // Codes start at 1 because 0 ends the text, hence the c - 1 below: code 9 reads index 8, 't'.
    // The 31 characters fill codes 1 to 31, which leaves 32 for the base character itself.
    const char16_t fixed[] = u"0123456strnum()[]<>%#/:-'\" ,.!\n";
    // One code more than the payload holds whole. With 2 bytes at 5 bits that is 16 / 5 + 1 = 4
    // codes; the fourth starts at bit 15, finds zeros and ends the loop. A payload that divides
    // evenly ends on a code lying wholly past its last bit.
    const u32 codes = payload * 8 / bits + 1;
    for (u32 k = 0; k < codes; ++k) {
        u32 c = 0;
        for (u32 b = 0; b < bits; ++b) {
            const u32 at = k * bits + b;
            // Bits past the payload count as 0. The bound is tested before the byte is read, so
            // the extra code never indexes beyond the record.
            if (at < payload * 8 && (r[6 + at / 8] >> (at % 8) & 1)) c |= 1u << b;
        }
        if (!c) break;
        out += c < 32 ? fixed[c - 1] : char16_t(base + c - 32);
    }
    return out;
}

TEST(KcStrings, RecordsTakeTheShorterFormAndReadBackAsWritten) {
    struct Case {
        std::u16string text;
        u32 bits;  // 16: plain
    } cases[] = {
        {u"", 16},
        {u"sun 0", 5},                             // fixed codes only
        {u"Log In", 7},                            // 'I' .. 'o' above the base
        {u"%num1%%%", 5},                          // placeholders stay as written
        {u"first\nsecond", 6},                     // a line feed is a fixed code
        {u"a\u4E00", 16},                          // packed would be no shorter
        {u"\u0416\u0417\u0418\u0419 and more", 10},  // packed beats plain
    };
    for (const Case& c : cases) {
        const std::vector<u8> r = StringRecord(c.text);
        u32 bits = 0, base = 0;
        StringRecordHeader(r, &bits, &base);
        EXPECT_EQ(bits, c.bits) << std::string(c.text.begin(), c.text.end());
        EXPECT_EQ(LeGet16(r.data()), r.size());
        EXPECT_EQ(Unpack(r), c.text);
        if (bits != 16) {
            // Spare bits zero, so the code after the text reads 0.
            const u32 used = u32(c.text.size()) * bits;
            // A text that ends on a byte boundary has no spare bits to look at. "sun 0" uses 25
            // bits, so its last byte holds one used bit and seven that must be 0.
            if (used % 8) {
                EXPECT_EQ(r.back() >> (used % 8), 0);
            }
        }
    }
}

TEST(KcStrings, FixedCodesFollowTheirOrder) {
    // "t", "r", "n" are the fixed codes 9, 10 and 11: 5 bits each, least
    // significant first, the spare bit zero.
    const std::vector<u8> r = StringRecord(u"trn");
    // The codes combine as 9 + (10 << 5) + (11 << 10) = 0x2D49, stored low byte first. The header
    // before them gives size 8, base 0 and 5 bits.
    EXPECT_EQ(r, (std::vector<u8>{8, 0, 0, 0, 5, 0, 0x49, 0x2D}));
}

TEST(KcStrings, AFileHoldsItsRangeAndUnlabelledIdsReadTheirNumber) {
    StringSource src;
    src.labels[173] = u"Log In";
    const std::vector<u8> file = StringFile(src, 0);
    u32 at = 0;
    std::vector<std::u16string> texts;
    // Records lie end to end with no index, so the size field of one is the way to the next. A
    // wrong size would shift the records after it and upset the count or the texts below.
    while (at < file.size()) {
        const u32 size = LeGet16(file.data() + at);
        texts.push_back(Unpack(std::vector<u8>(file.begin() + at, file.begin() + at + size)));
        at += size;
    }
    ASSERT_EQ(texts.size(), 1024u);
    EXPECT_EQ(texts[173], u"Log In");
    EXPECT_EQ(texts[174], u"#174");
    // The second argument picks the block of 1024 ids: file 98 starts at 98 * 1024 = 100352.
    // Unpack stops at the first record's own size, so the whole file can be passed to it.
    EXPECT_EQ(Unpack(StringFile(src, 98)), u"#100352");
}

TEST(KcGlyphs, RecordsOfEachModeDrawBackAsWritten) {
    struct Case {
        const char* name;
        u32 width, height;
        std::vector<u8> raster;
        u32 mode;
    };
    std::vector<Case> cases;
    // Two-level, starting unlit: mode 0; a run of 15 (count 15, 0).
    std::vector<u8> a(20, 0);
    // Fifteen unlit pixels, then five lit. The run is exactly the largest count, so a closing 0
    // has to follow it.
    for (u32 i = 15; i < 20; ++i) a[i] = 255;
    cases.push_back({"mode 0, run of 15", 20, 1, a, 0});
    // Two-level, starting lit: mode 15; a run of 30 (count 15, 15, 0).
    std::vector<u8> b(32, 255);
    // The last two of the 32 pixels go dark, leaving a lit run of 30 that crosses rows of 8. Runs
    // therefore ignore row ends, and 30 takes two full counts and a 0.
    b[30] = b[31] = 0;
    cases.push_back({"mode 15, run of 30", 8, 4, b, 15});
    // Grey levels: mode 1 at the nearest of the sixteen.
    std::vector<u8> c;
    // The greys come from the reader's own level table, so rounding to the nearest level changes
    // nothing and the pixels can be compared for equality.
    for (u32 i = 0; i < 16; ++i) c.push_back(FntRleLevels[i]);
    cases.push_back({"mode 1", 4, 4, c, 1});
    for (const Case& k : cases) {
        std::vector<u8> file;
        fontgen::WriteGlyphRecord(file, 2, k.width, k.height, k.raster.data());
        FntGlyph g{};
        // The parser returns the record's length; equality with the file size shows that the
        // writer left no bytes over.
        ASSERT_EQ(FntGlyphParse(&g, file.data(), u32(file.size()), 0, 0), file.size()) << k.name;
        FntRleReader r{};
        ASSERT_TRUE(FntRleOpen(&r, file.data(), file.data() + file.size())) << k.name;
        EXPECT_EQ(r.mode, k.mode) << k.name;
        EXPECT_EQ(r.top, 2u);
        std::vector<u8> back(k.raster.size());
        // Pixels come back one at a time in raster order, and the reader carries the state of a
        // run from call to call.
        for (u8& v : back) ASSERT_TRUE(FntRleReadPixel(&r, &v)) << k.name;
        EXPECT_EQ(back, k.raster) << k.name;
        std::string error;
        // The range 65 to 66 excludes its end, so one record is expected. The glyph's top of 2
        // plus its height must fit the last number: the 8x4 case ends at 6, within 16 but beyond
        // the 5 tried next.
        EXPECT_TRUE(GlyphsCheck(file, 65, 66, 32, 16, &error)) << error;
        // The same record is refused by a font whose B it passes.
        EXPECT_FALSE(GlyphsCheck(file, 65, 66, 32, 2 + k.height - 1, &error)) << k.name;
    }
}

TEST(KcGlyphs, AFaceRendersItsRangeOneRecordPerCharacter) {
    std::vector<u8> file;
    std::string error;
    // The end of the range is excluded here too, so 33 to 127 gives 94 records. The test needs the
    // DejaVu face installed at this path.
    ASSERT_TRUE(GlyphsMake("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 12, 33, 127, 14, 18, &file, &error))
        << error;
    u32 at = 0, n = 0;
    for (FntGlyph g{}; at < file.size(); ++n) {
        const u32 size = FntGlyphParse(&g, file.data(), u32(file.size()), at, 0);
        // A size of 0 means the parse failed, and it would also keep the loop on the same offset
        // for good, so the test stops here.
        ASSERT_NE(size, 0u);
        at += size;
    }
    EXPECT_EQ(n, 127u - 33u);
    // A line too short for the face is refused, naming the character.
    EXPECT_FALSE(GlyphsMake("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 12, 33, 127, 14, 9, &file, &error));
    EXPECT_NE(error.find("U+"), std::string::npos) << error;
}

TEST(KcComposite, FilesReadBackAsTheFormatSays) {
    struct Case {
        const char* ini;
        u32 races, records;
    } cases[] = {
        {"[Races]\nCount=0\n", 0, 1},
        {"[Races]\nCount=1\n[Lists]\n0,3,14=1\n[1]\nType=14\nProfession=3\nFlags=0x4000\nGeometry0=500\n"
         "Textures1=0,0,7,0\nGeometryBoth=9\n",
         1, 2},
    };
    for (const Case& c : cases) {
        CompositeData data;
        Failure failure;
        ASSERT_TRUE(CompositeParse("composite.ini", c.ini, &data, &failure)) << failure.Describe();
        Walked w;
        ASSERT_TRUE(Walk(CompositeWrite(data), &w));
        EXPECT_EQ(w.races, c.races);
        // A race has 220 lists, 20 types for each profession, and a file with no races has none.
        // Record 0 is written in both cases and is empty, which is why the record counts are 1 and
        // 2.
        EXPECT_EQ(w.lists.size(), c.races * 220u);
        ASSERT_EQ(w.records.size(), c.records);
        EXPECT_EQ(w.records[0][0], 0u);
    }
    CompositeData data;
    Failure failure;
    ASSERT_TRUE(CompositeParse("composite.ini", cases[1].ini, &data, &failure));
    Walked w;
    ASSERT_TRUE(Walk(CompositeWrite(data), &w));
    // The key 0,3,14 is race 0, profession 3, type 14, so its list sits at 3 * 20 + 14 = 74 and
    // holds the number of record 1.
    EXPECT_EQ(w.lists[3 * 20 + 14], std::vector<u16>{1});
    const auto& r = w.records[1];
    // Bit n - 1 of the first word says that word n is set, giving 0x501 here. The zeros in
    // Textures1 set no bit; its third value, 7, is word 9.
    EXPECT_EQ(r[0] & 0x7FF, 0x1u | 0x100u | 0x400u);  // words 1, 9 and 11
    EXPECT_EQ(r[0] >> 22, 14u);
    EXPECT_EQ(r[0] >> 18 & 0xF, 3u);
    EXPECT_TRUE(r[0] & 0x4000);
    EXPECT_EQ(r[1], 500u);
    EXPECT_EQ(r[9], 7u);
    EXPECT_EQ(r[11], 9u);
}

TEST(KcDeps, ATableExpandsWhatAFileNeedsBeforeIt) {
    // F needs G and H; G needs H.
    const std::vector<u8> table = DepTableWrite({{0x400001, 20, {21, 22}}, {0x400002, 21, {22}}, {0x400003, 22, {}}});
    // The parsed table is state shared by the whole process, so it is cleared before use and again
    // afterwards to keep these entries out of other tests.
    FcDepClear();
    ASSERT_EQ(FcDepParse(u32(table.size()), table.data()), kFcDepOk);
    TArray<FcPair> pairs;
    // F goes in alone and with base id 0; the expansion adds its needs and fills in the base from
    // the table.
    pairs.Add(FcPair{0, 20});
    FcDepContext* context = nullptr;
    FcDepExpand(pairs, &context, 0);
    FcDepContextFree(context);
    FcDepClear();
    // H is needed by both F and G but is listed once. It comes first because G cannot precede it,
    // and F comes last.
    ASSERT_EQ(pairs.Count(), 3u);
    EXPECT_EQ(pairs[0].fileId, 22u);
    EXPECT_EQ(pairs[1].fileId, 21u);
    EXPECT_EQ(pairs[2].fileId, 20u);
    EXPECT_EQ(pairs[2].baseId, 0x400001u);
}

TEST(KcProfiles, AFormFileReadsBackWithItsSectionsAndKeys) {
    const std::string text = "; forms\n[SCREEN]\nDefSize=1024,768\nRoot=0,0,1024,768,LRTB\n[ActDlgLogin]\n"
                             "DefSize=380,330\nLogin=10,36,360,210,LRT\nBtnLogin=250,290,120,30,RB\n";
    std::vector<u8> bytes;
    Failure failure;
    ASSERT_TRUE(ProfileConvert("test.forms", text, true, &bytes, nullptr, &failure)) << failure.Describe();
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xFE);
    // The byte order mark stays in as the first unit, so the merge is tested on the text just as
    // the file stores it.
    std::u16string units(bytes.size() / 2, 0);
    for (size_t i = 0; i < units.size(); ++i) units[i] = char16_t(LeGet16(bytes.data() + 2 * i));
    HProfile p = ProfileCreate();
    ProfileMergeText(p, units.c_str(), u32(units.size()));
    std::vector<std::u16string> sections, keys;
    HProfSectionEnum se = ProfileSectionEnumCreate(p);
    while (const char16_t* s = ProfileSectionEnumNext(se)) sections.push_back(s);
    // The enumerator is closed before the profile it walks.
    HandleClose(se);
    HProfKeyEnum ke = ProfileKeyEnumCreate(p, u"ActDlgLogin");
    while (const char16_t* k = ProfileKeyEnumNext(ke)) keys.push_back(k);
    HandleClose(ke);
    EXPECT_EQ(sections, (std::vector<std::u16string>{u"SCREEN", u"ActDlgLogin"}));
    EXPECT_EQ(keys, (std::vector<std::u16string>{u"DefSize", u"Login", u"BtnLogin"}));
    // Fields count from 0: in 250,290,120,30,RB, field 2 is the width 120 and field 4 the anchors.
    EXPECT_EQ(ProfileGetUInt(p, u"ActDlgLogin", u"BtnLogin", 0, 2), 120u);
    EXPECT_EQ(std::u16string(ProfileGetString(p, u"ActDlgLogin", u"BtnLogin", u"", 4)), u"RB");
    HandleClose(p);
}

TEST(KcTextures, APictureProbesAtItsSizeAndFormatInEachForm) {
    // The folder serves as a place for the picture, which the second size overwrites; its
    // destructor removes both.
    kctest::ContentFolder folder(true);
    const std::string png = folder.Path("square.png");
    for (auto [w, h] : {std::pair{64u, 32u}, {512u, 128u}}) {
        std::vector<u8> rgba(size_t(w) * h * 4, 0x80);
        png_image img{};
        img.version = PNG_IMAGE_VERSION;
        img.width = w, img.height = h, img.format = PNG_FORMAT_RGBA;
        ASSERT_TRUE(png_image_write_to_file(&img, png.c_str(), 0, rgba.data(), 0, nullptr));
        const struct {
            Kind kind;
            const char* magic;
            GrPixelFormat format;
        } forms[] = {{Kind::TextureDds, "DDS ", A8R8G8B8}, {Kind::TextureAtex, "ATEX", DXT5}, {Kind::TextureDxt1, "DDS ", DXT1}};
        // The picture's real size is passed as the expected one, and the loader must then report
        // that size, the form's pixel format and a single level.
        for (const auto& form : forms) {
            std::vector<u8> bytes;
            std::string error;
            ASSERT_TRUE(TextureMake(png, form.kind, w, h, false, &bytes, &error)) << error;
            ImgSize size{};
            GrPixelFormat format = 0;
            u32 levels = 0;
            ASSERT_TRUE(
                GrImageLoadMemory(u32(bytes.size()), bytes.data(), nullptr, nullptr, &format, &size, &levels));
            EXPECT_EQ(size.width, w);
            EXPECT_EQ(size.height, h);
            EXPECT_EQ(format, form.format) << form.magic;
            EXPECT_EQ(levels, 1u);
            EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), form.magic);
        }
        std::vector<u8> bytes;
        std::string error;
        // The flag set to true asks for a cursor, and neither 64x32 nor 512x128 is 32x32.
        EXPECT_FALSE(TextureMake(png, Kind::TextureDds, w, h, true, &bytes, &error)) << "not a cursor's 32x32";
    }
}

}  // namespace

// Sounds of the set: sox's pieces in turn, through lame, decoded back by the
// program's decoder to exactly the source's samples once the header's skips
// are cut; a chain sox refuses stops the build.
TEST(KcSound, TheSynthesisedSoundDecodesToItsSourcesLengthAndLevel) {
    filetest::TempFolder folder;
    std::vector<u8> file;
    std::string error;
    // A semicolon separates pieces that are joined in order: 0.25 s is 11025 samples and 0.1 s is
    // 4410, together the 15435 expected below.
    ASSERT_TRUE(kvcontent::SoundMake("synth 0.25 sine 440 gain -n -6 ; synth 0.1 sine 660 vol 0", folder.Native(""),
                                     &file, &error))
        << error;
    ASSERT_GE(file.size(), 11u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 3), "AMP");
    EXPECT_EQ(LeGet32(&file[3]), 1105u) << "the encoder's delay";
    std::vector<s16> samples;
    u32 rate = 0;
    ASSERT_TRUE(kvcontent::SoundDecode(file, &samples, &rate));
    EXPECT_EQ(rate, 44100u);
    ASSERT_EQ(samples.size(), 15435u) << "0.35 s at 44100 Hz";
    // The sine at -6 dB peak is about -9 dB RMS, and the silent piece after it quiet.
    double loud = 0, quiet = 0;
    // Both windows stay clear of the seam at sample 11025 and of the ends, where lossy coding
    // smears the signal. They hold 9000 and 3000 samples, the divisors used below.
    for (size_t i = 1000; i < 10000; ++i) loud += double(samples[i]) * samples[i];
    for (size_t i = 12000; i < 15000; ++i) quiet += double(samples[i]) * samples[i];
    // A sine's RMS lies about 3 dB under its peak, hence -9 from -6. The 1e-12 in the next check
    // keeps the logarithm finite if the piece decodes to pure zeros.
    EXPECT_NEAR(10 * std::log10(loud / 9000 / (32768.0 * 32768.0)), -9.0, 1.0);
    EXPECT_LT(10 * std::log10(quiet / 3000 / (32768.0 * 32768.0) + 1e-12), -50.0);
    // The same source gives the same bytes.
    std::vector<u8> again;
    ASSERT_TRUE(kvcontent::SoundMake("synth 0.25 sine 440 gain -n -6 ; synth 0.1 sine 660 vol 0", folder.Native(""),
                                     &again, &error));
    EXPECT_EQ(again, file);
    EXPECT_FALSE(kvcontent::SoundMake("synth 0.1 wobble 440", folder.Native(""), &file, &error));
    EXPECT_NE(error.find("sox failed"), std::string::npos) << error;
    // A blank piece between two semicolons is an error, not something to skip.
    EXPECT_FALSE(kvcontent::SoundMake("synth 0.1 sine 440 ;  ; synth 0.1 sine 440", folder.Native(""), &file, &error));
}
