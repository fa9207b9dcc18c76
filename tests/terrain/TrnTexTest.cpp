// Terrain texture files, the texture set and its atlas, the blending block
// routines and the light maps.

#include "base/rtl/ByteLe.h"
#include "base/rtl/Prop.h"
#include "base/rtl/Riff.h"
#include "graphics/texture/GrImage.h"
#include "image/ImgDxt.h"
#include "platform/io/ExeIo.h"
#include "platform/storage/File.h"
#include "platform/storage/FileTestUtil.h"
#include "terrain/TrnDataKit.h"
#include "terrain/TrnTexBlend.h"
#include "terrain/TrnTexFile.h"
#include "terrain/TrnTexIntensity.h"
#include "terrain/TrnTexLight.h"
#include "trnwrite/TwTexture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using Bytes = std::vector<u8>;

// Green ground over the north half, grey rock over the south, with alpha
// shapes that make the transition tiles differ.
trnwrite::Texture Writer(u32 seed = 0) {
    // Each quadrant starts with its two block colours in 5-6-5 form, then its alpha shape. The
    // four entries all differ, so a quadrant that is swapped or turned wrongly shows up in the
    // texels.
    trnwrite::Texture t;
    t.quadrants[0] = {0x07E0, 0x03E0, trnwrite::AlphaShape::Flat, 15, 0};
    t.quadrants[1] = {0x07E0, 0x0400, trnwrite::AlphaShape::RampX, 0, 2};
    t.quadrants[2] = {0x8410, 0x4208, trnwrite::AlphaShape::RampY, 0, 3};
    // The seed goes into this colour and into the bytes of the mark below, so Writer(3) and
    // Writer() give different images.
    t.quadrants[3] = {u16(0x8410 + seed), 0x0000, trnwrite::AlphaShape::Flat, 5, 1};
    trnwrite::TextureMark m{};
    // Level 0 is 256 x 256, which is 64 blocks a side, so this is the block in row 9, column 9.
    // Each quadrant covers 32 x 32 blocks.
    m.block = 64 * 9 + 9;  // inside the top-left quadrant of level 0
    for (u32 i = 0; i < 16; ++i) m.bytes[i] = u8(i * 17 + seed);
    t.marks.push_back(m);
    return t;
}

// Handing the buffer back lets a caller name and open a file in one expression. The callers pass
// four characters.
char16_t* IdName(u32 id, char16_t* buffer) {
    FileIdToName(id, buffer);
    return buffer;
}

// An archive in a temporary folder for file-id names.
class TrnTexFiles : public ::testing::Test {
protected:
    // The new archive becomes the default one, which is why Put and Get can pass a null archive
    // and FileOpen can find the files by their id names.
    void SetUp() override {
        ExeIoEnsureStarted();
        u32 error = 0;
        m_archive = ArchiveOpen(m_path.c_str(), kFileWrite, &error, nullptr);
        ASSERT_NE(m_archive, nullptr) << error;
        ArchiveSetDefault(m_archive);
    }
    // The default is cleared before the handle closes, so nothing can look files up in a closing
    // archive. The wait then lets go of data.dat before m_dir, destroyed later, removes the
    // folder.
    void TearDown() override {
        ArchiveSetDefault(nullptr);
        HandleClose(m_archive);
        filetest::WaitClosed(m_path);
    }
    static void Put(u32 id, const Bytes& bytes) {
        HFile f = ArchiveFileOpen(nullptr, id, 0, kFileWrite, nullptr);
        ASSERT_NE(f, nullptr);
        FileWrite(f, bytes.data(), u32(bytes.size()));
        HandleClose(f);
    }
    // A missing file gives an empty result instead of a failure, so callers check the size before
    // they index from the end.
    static Bytes Get(u32 id) {
        HFile f = ArchiveFileOpen(nullptr, id, 0, kFileRead, nullptr);
        if (!f) return {};
        u32 size = 0;
        const u8* data = static_cast<const u8*>(FileRead(f, &size));
        Bytes out(data, data + size);
        FileFreeData(f, data);
        HandleClose(f);
        return out;
    }
    // The order of declaration matters: m_path is built from m_dir in its initialiser, so the
    // folder must be constructed first.
    filetest::TempFolder m_dir;
    std::u16string m_path = m_dir.Path("data.dat");
    HArchive m_archive = nullptr;
};

// Recognises the white substitute by its average colour and the first block of two levels. The
// pattern is a DXT3 block: eight bytes of full alpha, colour 0 white, colour 1 black and all
// indices 0, so every texel is opaque white.
bool IsSolid(const TrnTexFile* f) {
    static const u8 solid[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
    return f->averageColor == 0xFFFF && std::memcmp(f->full[0], solid, 16) == 0 &&
           std::memcmp(f->atlas[3], solid, 16) == 0;
}

// Runs the converter in memory, without a file or a log, to get the bytes a converted file holds.
// The tests take these apart or load them directly.
Bytes Stored(const trnwrite::Texture& t) {
    const Bytes dds = trnwrite::TextureDds(t);
    TArray<u8> out;
    EXPECT_EQ(TrnTexFileBloat(u32(dds.size()), dds.data(), &out), 1u);
    return Bytes(out.begin(), out.end());
}

// A stored file put together by hand: main image, container, trailer.
Bytes Assemble(const Bytes& main, const Bytes& chunk1, const Bytes& chunk2, s64 offsetShift = 0) {
    // The container has type 7 and holds the atlas image as chunk 1 and the average colour as
    // chunk 2, the layout the loader expects after the main image.
    HRiff riff = RiffCreate(7);
    auto put = [&](u32 id, const Bytes& b) {
        // An empty argument leaves the chunk out altogether instead of writing one of length zero.
        // The case without chunk 2 relies on this.
        if (b.empty()) return;
        TArray<u8>* c = RiffBeginChunk(riff, id);
        c->SetCount(u32(b.size()));
        std::memcpy(c->Ptr(), b.data(), b.size());
        RiffEndChunk(riff, id);
    };
    put(1, chunk1);
    put(2, chunk2);
    TArray<u8> container;
    RiffWrite(riff, &container);
    HandleClose(riff);
    Bytes out = main;
    out.insert(out.end(), container.begin(), container.end());
    // The trailer takes 12 bytes: this offset, a zero word and the tag. The shift spoils the
    // offset alone: minus main.size() makes it 0, and 1 << 20 moves it beyond the end of these
    // small containers.
    const u32 offset = u32(s64(main.size()) + offsetShift);
    for (u32 i = 0; i < 4; ++i) out.push_back(u8(offset >> (8 * i)));
    out.insert(out.end(), {0, 0, 0, 0, 'X', 'T', 'T', 'A'});
    return out;
}

// A DDS header with a four-character code and side, and its data.
Bytes Dds(const char* fourcc, u32 side, u32 blockBytes) {
    // After the four-byte magic come 31 words, 124 bytes in all, which is the size that the first
    // word states. Leaving one out would shift the four-character code and turn every case into a
    // header error.
    Bytes out = {'D', 'D', 'S', ' '};
    auto put = [&](u32 v) {
        for (u32 i = 0; i < 4; ++i) out.push_back(u8(v >> (8 * i)));
    };
    put(124);
    put(0x81007);
    put(side);
    put(side);
    put(side * side / 16 * blockBytes);
    put(0);
    put(1);
    for (u32 i = 0; i < 11; ++i) put(0);
    put(32);
    put(4);
    out.insert(out.end(), fourcc, fourcc + 4);
    for (u32 i = 0; i < 5; ++i) put(0);
    put(0x1000);
    for (u32 i = 0; i < 4; ++i) put(0);
    // The data is a single level filled with one byte value. A DXT3 image of side 128 gets 128 *
    // 128 / 16 * 16 = 16384 bytes, and DXT1 with 8-byte blocks gets half of that.
    out.resize(out.size() + side * side / 16 * blockBytes, 0x5A);
    return out;
}

// Level `level` of a DXT3 image of side texels, decoded to A8R8G8B8.
std::vector<u32> Decode(const u8* level, u32 side, bool dxt1 = false) {
    std::vector<u32> out(side * side);
    const u32 blocks = side / 4;
    for (u32 by = 0; by < blocks; ++by)
        for (u32 bx = 0; bx < blocks; ++bx) {
            u32 px[16];
            ImgDxtDecodeBlock(px, level + (by * blocks + bx) * (dxt1 ? 8 : 16),
                              dxt1 ? IMG_DXT_ALPHA_NONE : IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_PLAIN);
            // Blocks are stored row by row, and so are the 16 texels within each. With side 64,
            // texel 5 of block (1, 0) is row 1, column 4 + 1, so it lands at 64 + 5 = 69. The side
            // must be a multiple of 4.
            for (u32 i = 0; i < 16; ++i) out[(by * 4 + i / 4) * side + bx * 4 + i % 4] = px[i];
        }
    return out;
}

}  // namespace

// Each source format is loaded twice under one id. The first load must log the conversion and
// leave the stored form in the archive; the second must find that form, log nothing and arrive at
// the same average colour.
TEST_F(TrnTexFiles, ASourceFileIsConvertedOnceAndWrittenBack) {
    const Bytes sources[2] = {trnwrite::TextureDds(Writer()), trnwrite::TextureAttx(Writer())};
    for (u32 k = 0; k < 2; ++k) {
        const u32 id = 7000 + k;
        Put(id, sources[k]);
        char16_t name[4];
        IdName(id, name);
        // Lives outside both blocks below, since the second load is compared with the first. The
        // blocks themselves end the first log capture before the second load begins.
        u16 average = 0;
        {
            trnkit::LogLines log;
            // Write access lets the loader put the converted form back into the archive. The next
            // test opens its file for reading alone and gets no such write.
            HFile f = FileOpen(name, kFileRead | kFileWrite, nullptr);
            ASSERT_NE(f, nullptr);
            TrnTexFile* tex = TrnTexFileCreate(name, f);
            HandleClose(f);
            EXPECT_TRUE(log.Has("Bloating terrain texture")) << k;
            EXPECT_FALSE(IsSolid(tex));
            average = tex->averageColor;
            delete tex;
        }
        const Bytes stored = Get(id);
        // The checks below read the trailer backwards from the end: the tag at -4, the zero word
        // at -8 and the offset at -12. A shorter file would make them read before the buffer.
        ASSERT_GT(stored.size(), 12u);
        EXPECT_EQ(std::memcmp(stored.data() + stored.size() - 4, "XTTA", 4), 0);
        EXPECT_EQ(LeGet32(stored.data() + stored.size() - 8), 0u);
        const u32 offset = LeGet32(stored.data() + stored.size() - 12);
        // Both sources end up with this magic, so a DDS source has its main image rewritten too
        // and does not just gain a container.
        EXPECT_EQ(std::memcmp(stored.data(), "ATTX", 4), 0);
        ASSERT_LT(offset, stored.size() - 12);
        EXPECT_EQ(RiffGetType(u32(stored.size() - 12 - offset), stored.data() + offset), 7u);
        HRiff riff = RiffOpen(RIFF_IN_PLACE, u32(stored.size() - 12 - offset), stored.data() + offset);
        u32 size1 = 0, size2 = 0;
        EXPECT_NE(RiffGetChunk(riff, 1, &size1), nullptr);
        EXPECT_NE(RiffGetChunk(riff, 2, &size2), nullptr);
        // Two bytes hold one 5-6-5 colour, the average that the second load gets back.
        EXPECT_EQ(size2, 2u);
        // Both chunks are given back before the container's handle closes.
        RiffReleaseChunk(riff, 1);
        RiffReleaseChunk(riff, 2);
        HandleClose(riff);
        {
            trnkit::LogLines log;
            HFile f = FileOpen(name, kFileRead | kFileWrite, nullptr);
            TrnTexFile* tex = TrnTexFileCreate(name, f);
            HandleClose(f);
            EXPECT_FALSE(log.Has("Bloating terrain texture"));
            EXPECT_EQ(tex->averageColor, average);
            delete tex;
        }
    }
}

TEST_F(TrnTexFiles, AFileThatOnlyReadsIsConvertedOnceAndUsed) {
    // The data pointer belongs to a temporary that lives until the end of the whole statement, so
    // it is still valid while Write copies from it.
    m_dir.Write("rock.dds", std::string(reinterpret_cast<const char*>(trnwrite::TextureDds(Writer()).data()),
                                        trnwrite::TextureDds(Writer()).size()));
    const std::u16string path = m_dir.Path("rock.dds");
    trnkit::LogLines log;
    HFile f = FileOpen(path.c_str(), kFileRead, nullptr);
    ASSERT_NE(f, nullptr);
    TrnTexFile* tex = TrnTexFileCreate(path.c_str(), f);
    HandleClose(f);
    // Counted over all the captured lines, because Has would also accept a texture that was
    // converted twice.
    u32 bloats = 0;
    for (const std::string& l : trnkit::Lines()) bloats += l.find("Bloating terrain texture") != std::string::npos;
    EXPECT_EQ(bloats, 1u);
    EXPECT_FALSE(IsSolid(tex));
    delete tex;
    // The plain file is left as it was.
    EXPECT_EQ(std::memcmp(m_dir.Read("rock.dds").data(), "DDS ", 4), 0);
}

// Takes a good converted file apart and puts it together again with one thing wrong at a time.
// Each result must give the white substitute and a log line that names the file, and the loader
// must still return an object.
TEST_F(TrnTexFiles, BadFilesGiveTheWhiteSubstitute) {
    const Bytes good = Stored(Writer());
    const u32 offset = LeGet32(good.data() + good.size() - 12);
    const Bytes main(good.begin(), good.begin() + offset);
    const Bytes atlasDds = [&] {
        // Chunk 1 of the good file.
        HRiff riff = RiffOpen(RIFF_IN_PLACE, u32(good.size() - 12 - offset), good.data() + offset);
        u32 size = 0;
        const u8* p = static_cast<const u8*>(RiffGetChunk(riff, 1, &size));
        // The bytes are copied out before the chunk is released, as the pointer belongs to the
        // container.
        Bytes b(p, p + size);
        RiffReleaseChunk(riff, 1);
        HandleClose(riff);
        return b;
    }();
    struct Case {
        const char* what;
        Bytes bytes;
    };
    const Case cases[] = {
        {"not DXT3", Dds("DXT1", 256, 8)},
        {"not 256 x 256", Dds("DXT3", 128, 16)},
        {"chunk 2 of three bytes", Assemble(main, atlasDds, {1, 2, 3})},
        {"no chunk 2", Assemble(main, atlasDds, {})},
        {"offset past the trailer", Assemble(main, atlasDds, {1, 2}, 1 << 20)},
        {"offset zero", Assemble(main, atlasDds, {1, 2}, -s64(main.size()))},
        {"chunk 1 of the wrong format", Assemble(main, Dds("DXT1", 128, 8), {1, 2})},
        {"chunk 1 of the wrong size", Assemble(main, Dds("DXT3", 64, 16), {1, 2})},
        {"one byte", {0}},
    };
    // The control case: the same parts, joined by the same helper, must load when nothing is
    // wrong. Otherwise a mistake in Assemble would make every bad case below pass. Chunk 2 is
    // little-endian, so 0x34, 0x12 reads back as 0x1234.
    EXPECT_FALSE(IsSolid([&] {
        // Static because IsSolid reads the object after the lambda has returned.
        static TrnTexFile* keep = nullptr;
        delete keep;
        Put(7100, Assemble(main, atlasDds, {0x34, 0x12}));
        char16_t n[4];
        // IdName fills n while this line runs, so the next line can pass the same buffer as the
        // texture's name.
        HFile f = FileOpen(IdName(7100, n), kFileRead, nullptr);
        keep = TrnTexFileCreate(n, f);
        HandleClose(f);
        EXPECT_EQ(keep->averageColor, 0x1234);  // the assembled good file
        return keep;
    }()));
    u32 id = 7200;
    for (const Case& c : cases) {
        Put(id, c.bytes);
        char16_t name[4];
        IdName(id, name);
        trnkit::LogLines log;
        HFile f = FileOpen(name, kFileRead, nullptr);
        TrnTexFile* tex = TrnTexFileCreate(name, f);
        HandleClose(f);
        EXPECT_TRUE(IsSolid(tex)) << c.what;
        char shown[128];
        // The width of 8 includes the 0x prefix, so id 7200 is shown as 0x001c20. The two
        // sentences of the message have no space between them, and the text must match exactly.
        std::snprintf(shown, sizeof shown, "Terrain texture '%#08x' failed to load.Solid texture substituted.", id);
        EXPECT_TRUE(log.Has(shown)) << c.what;
        delete tex;
        ++id;
    }
    trnkit::LogLines log;
    // A null file gives the substitute as well, and a name that is not a file id is logged as
    // plain text.
    TrnTexFile* missing = TrnTexFileCreate(u"nowhere.dds", nullptr);
    EXPECT_TRUE(IsSolid(missing));
    EXPECT_TRUE(log.Has("Terrain texture 'nowhere.dds' failed to load.Solid texture substituted."));
    delete missing;
}

TEST(TrnTexFileTest, TurnedCopyAndAtlas) {
    // One hand block: alpha nibbles and colour indices reversed, colours kept.
    const u8 in[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x11, 0x22, 0x33, 0x44, 0x1B, 0x00, 0x00, 0xE4};
    u8 out[16];
    // Alpha byte 0 becomes 0xEF: the last byte, 0xFE, with its nibbles swapped. The index bytes
    // come out as they went in, because reversing the four pairs of 0xE4 gives 0x1B, which lands
    // in byte 0, and the other way round.
    TrnTexTurnBlock(in, out);
    const u8 want[16] = {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01, 0x11, 0x22, 0x33, 0x44, 0x1B, 0x00, 0x00, 0xE4};
    EXPECT_EQ(std::memcmp(out, want, 16), 0);

    const Bytes stored = Stored(Writer(3));
    TrnTexFile tex;
    filetest::TempFolder dir;
    dir.Write("t.attx", std::string(stored.begin(), stored.end()));
    ExeIoEnsureStarted();
    HFile f = FileOpen(dir.Path("t.attx").c_str(), kFileRead, nullptr);
    ASSERT_NE(f, nullptr);
    // Loads without the fallback that TrnTexFileCreate adds, so a failure is returned here and not
    // hidden behind a white texture.
    ASSERT_EQ(TrnTexFileLoad(&tex, f), 1u);
    HandleClose(f);

    // The turned level: each 32 x 32 quadrant of level 2 turned by 180 degrees.
    std::vector<u8> turned(16 * 16 * 16);
    // Level 2 is 64 x 64 texels, or 16 x 16 blocks of 16 bytes, which gives the size of the
    // buffer.
    TrnTexTurnLevel(tex.full[2], turned.data());
    const std::vector<u32> a = Decode(tex.full[2], 64), b = Decode(turned.data(), 64);
    for (u32 y = 0; y < 64; ++y)
        for (u32 x = 0; x < 64; ++x) {
            // Mirrors both axes inside the quadrant and leaves the quadrant where it is. For x =
            // 40, 32 * 1 + 31 - 8 = 55, still in the right half.
            const u32 sx = 32 * (x / 32) + 31 - x % 32, sy = 32 * (y / 32) + 31 - y % 32;
            ASSERT_EQ(b[y * 64 + x], a[sy * 64 + sx]) << x << "," << y;
        }

    // Atlas tiles, stored tile-major: one-quadrant tiles equal their quadrant;
    // two-quadrant tiles have the larger alpha of the two.
    auto quadrant = [&](u32 code, u32 x, u32 y) {
        // Bit 0 of a code picks the column of the quadrant, bit 1 the row, and the turned flag the
        // mirrored image. Code 2 without the flag starts at texel (0, 32).
        const std::vector<u32>& src = (code & TRN_TEX_TURNED) ? b : a;
        return src[(32 * ((code >> 1) & 1) + y) * 64 + 32 * (code & 1) + x];
    };
    for (u32 k = 0; k < 16; ++k) {
        // Tile-major means that the 64 blocks of a 32 x 32 tile lie together, so tile k begins
        // 1024 * k bytes in and decodes as a small image of its own.
        const std::vector<u32> tile = Decode(tex.atlas[0] + k * 64 * 16, 32);
        const u32 q0 = TrnTransitionTable[k][0], q1 = TrnTransitionTable[k][1];
        for (u32 y = 0; y < 32; ++y)
            for (u32 x = 0; x < 32; ++x) {
                const u32 got = tile[y * 32 + x];
                if (q1 == TRN_TEX_NO_QUADRANT) {
                    ASSERT_EQ(got, quadrant(q0, x, y)) << k;
                } else {
                    const u32 a0 = quadrant(q0, x, y) >> 24, a1 = quadrant(q1, x, y) >> 24;
                    // The larger of two 4-bit alphas is itself a 4-bit value, which DXT3 stores
                    // without loss, so an exact comparison holds here. Colours are compared just
                    // for the one-quadrant tiles.
                    ASSERT_EQ(got >> 24, std::max(a0, a1)) << k;
                }
            }
    }
}

TEST(TrnTexFileTest, AverageColourOfTexelZero) {
    // The expected values follow from widening each component to 8 bits, mixing, and cutting back.
    // For colours 0xF800 and 0x001F with index 2, red is (2 * 255 + 0 + 1) / 3 = 170, then 170 >>
    // 3 = 21; blue is (0 + 255 + 1) / 3 = 85, then 10.
    struct Case {
        u16 c0, c1;
        u8 index;
        u16 want;
    };
    const Case cases[] = {
        {0xF800, 0x001F, 0, 0xF800},                  // colour 0
        {0xF800, 0x001F, 1, 0x001F},                  // colour 1
        {0xF800, 0x001F, 2, u16(21 << 11 | 10)},      // (2a + b + 1) / 3
        {0xF800, 0x001F, 3, u16(10 << 11 | 21)},      // (a + 2b + 1) / 3
        {0x07E0, 0x0000, 2, u16(42 << 5)},            // six bits: 170 -> 42
        {0x0801, 0x0000, 0, 0x0801},                  // 1 -> 8 -> 1 in five bits
    };
    for (const Case& c : cases) {
        u8 block[16] = {};
        LePut16(block + 8, c.c0);
        LePut16(block + 10, c.c1);
        // The lowest two bits of this byte belong to texel 0. The rest of the block keeps index 0,
        // so an average over more texels would give a different result.
        block[12] = c.index;
        EXPECT_EQ(TrnTexAverageColor(block), c.want) << c.index;
    }
}

TEST(TrnTexSetTest, NamesObjectsAndAtlas) {
    // Follows one set through three loads: with a repeated name, with a partly new list and with
    // an empty one. The files are not written by this test, which looks at the entries, the
    // objects and their slots.
    TrnTex tex;
    TrnTexCreate(&tex);
    const char16_t* twice[] = {u"a.dds", u"b.dds", u"A.DDS"};
    TrnTexSetLoad(&tex, 3, twice);
    ASSERT_EQ(tex.files.Count(), 3u);
    EXPECT_EQ(tex.files[0], tex.files[2]);  // one object, two entries
    EXPECT_NE(tex.files[0], tex.files[1]);
    // One colour for each entry, so a name that is repeated has its colour repeated too.
    EXPECT_EQ(tex.averageColors.Count(), 3u);
    TrnTexFile* kept = tex.files[1];
    const char16_t* next[] = {u"c.dds", u"b.dds"};
    TrnTexSetLoad(&tex, 2, next);
    EXPECT_EQ(tex.files[1], kept);  // kept across the reload, in its new slot
    EXPECT_EQ(kept->slotU, 0.0f);  // slot 2 of a 2 x 2 atlas
    // Slot 0 is the blank one, so entry 1 sits in slot 2. With two columns that is column 0 of row
    // 1, hence a U of 0 and a V of one slot height.
    EXPECT_EQ(kept->slotV, tex.atlas.slotH);
    EXPECT_EQ(TrnTexFindFile(&tex, u"a.dds"), nullptr);
    // An empty list still leaves one entry, a white texture, so index 0 stays valid.
    TrnTexSetLoad(&tex, 0, nullptr);
    ASSERT_EQ(tex.files.Count(), 1u);
    EXPECT_EQ(std::u16string(tex.files[0]->name), u"SolidWhite");

    // Slot 0 is transparent grey in every level.
    const u8 grey[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x84, 0x10, 0x84, 0, 0, 0, 0};
    // Slot 0 lies at the start of each level, so the first block of the level is enough to check
    // it.
    for (u32 k = 0; k < 6; ++k) EXPECT_EQ(std::memcmp(tex.atlas.image[k], grey, 16), 0) << k;
    TrnTexDestroy(&tex);

    struct Size {
        u32 count, columns, rows;
    };
    // The blank slot comes on top of the count: 3 textures need 4 slots and fill 2 x 2, 7 need 8
    // and fill 4 x 2, and 63 need 64 and fill 8 x 8.
    for (const Size& s : {Size{1, 2, 1}, Size{3, 2, 2}, Size{7, 4, 2}, Size{63, 8, 8}}) {
        TrnTexAtlas atlas;
        TrnTexAtlasReset(&atlas, s.count);
        EXPECT_EQ(atlas.columns, s.columns) << s.count;
        EXPECT_EQ(atlas.rows, s.rows) << s.count;
        TrnTexAtlasDestroy(&atlas);
    }
}

// Swaps in a context table for which PropIsInteractive gives 0. The list of files must still be
// built, while the atlas texture and the light buffer stay null.
TEST(TrnTexSetTest, OutsideTheInteractiveProcessNoDeviceObjectIsMade) {
    PropContextTable* table = PropCreateContextTable(kPropNoConstructors);
    PropContextTable* before = PropGetContextTable();
    PropSetContextTable(table);
    ASSERT_EQ(PropIsInteractive(), 0u);
    TrnTex tex;
    TrnTexCreate(&tex);
    const char16_t* names[] = {u"a.dds"};
    TrnTexSetLoad(&tex, 1, names);
    EXPECT_EQ(tex.files.Count(), 1u);
    EXPECT_EQ(tex.atlas.texture, nullptr);
    EXPECT_EQ(tex.lightBuffer, nullptr);
    // The set is destroyed under the same table it was created with. The old table then returns
    // before the temporary one is destroyed, so the current table is valid throughout.
    TrnTexDestroy(&tex);
    PropSetContextTable(before);
    PropDestroyContextTable(table);
}

TEST(TrnBlendTest, CellOrderAndLayers) {
    struct Order {
        u8 ranks[4];
        u32 corners[4];
    };
    // The byte lists the corners by rising rank, two bits each with the lowest first. Ranks 1, 1,
    // 0, 2 give corners 2, 1, 0, 3, or 2 + 4 + 0 + 192 = 0xC6. Tied corners have no fixed order by
    // number: the first case puts 1 before 0, the second 0 before 1.
    for (const Order& o : {Order{{1, 1, 0, 2}, {2, 1, 0, 3}}, Order{{5, 5, 3, 3}, {2, 3, 0, 1}}}) {
        const u8 b = TrnCellOrderByte(o.ranks);
        for (u32 i = 0; i < 4; ++i) EXPECT_EQ((b >> (2 * i)) & 3, o.corners[i]);
    }

    trnkit::LogLines log;
    TrnTex tex;
    TrnTexCreate(&tex);
    // One texture: the base only; stored variant 2 is tile 5 or quadrant 2.
    const u8 one[4] = {3, 3, 3, 3}, flat[4] = {0, 0, 0, 0};
    TrnCellLayerList low, high;
    TrnCellLayers(&tex, one, flat, TrnCellOrderByte(flat), 2, false, &low);
    TrnCellLayers(&tex, one, flat, TrnCellOrderByte(flat), 2, true, &high);
    EXPECT_EQ(low.count, 1u);
    EXPECT_EQ(low.code[0], 5u);
    EXPECT_EQ(high.count, 1u);
    EXPECT_EQ(high.code[0], 2u);

    // A random variant is the same in both paths.
    for (u32 cell = 0; cell < 64; ++cell) {
        // Variant 0 asks for a random pick. Seeding again before the second call starts both paths
        // from the same state; without it they could not be compared.
        TrnCellRandomSeed(&tex, cell, 9);
        TrnCellLayers(&tex, one, flat, 0, 0, false, &low);
        TrnCellRandomSeed(&tex, cell, 9);
        TrnCellLayers(&tex, one, flat, 0, 0, true, &high);
        // Maps each quadrant of the high path to the tile the low path uses for it. Quadrant 2
        // gives tile 5, the same pair as for the stored variant above.
        const u32 tiles[4] = {12, 2, 5, 8};
        EXPECT_EQ(low.code[0], tiles[high.code[0]]);
    }

    // Two textures of one rank form one group with the first one's texture.
    const u8 two[4] = {1, 2, 4, 4}, ranks2[4] = {0, 0, 7, 7};
    TrnCellLayers(&tex, two, ranks2, TrnCellOrderByte(ranks2), 1, false, &low);
    ASSERT_EQ(low.count, 2u);
    // Corners 0 and 1 share rank 0, so texture 2 at corner 1 is not drawn and texture 1 stands for
    // the group. Corners 2 and 3 set bits 2 and 3 of the second code: 4 + 8 = 12.
    EXPECT_EQ(low.texture[0], 1u);
    EXPECT_EQ(low.texture[1], 4u);
    EXPECT_EQ(low.code[1], 12u);  // corners 2 and 3

    // Four ranks: the base and two layers drawn, the rest dropped with one line.
    const u8 four[4] = {0, 1, 2, 3}, ranks4[4] = {0, 1, 2, 3};
    TrnCellLayers(&tex, four, ranks4, TrnCellOrderByte(ranks4), 1, false, &low);
    EXPECT_EQ(low.count, 3u);
    TrnCellLayers(&tex, four, ranks4, TrnCellOrderByte(ranks4), 1, true, &high);
    EXPECT_EQ(high.count, 3u);
    // Both calls above drop a layer, yet one line is expected: the message must not repeat for
    // each cell.
    u32 lines = 0;
    for (const std::string& l : trnkit::Lines()) lines += l.find("transition layers") != std::string::npos;
    EXPECT_EQ(lines, 1u);
    TrnTexDestroy(&tex);
}

TEST(TrnBlendTest, BlockRoutines) {
    // Builds a DXT3 block of one colour and one alpha. The nibble is doubled to fill a byte, so 8
    // becomes 0x88, and both end colours are equal with all indices 0.
    auto solid3 = [](u16 colour, u8 alpha) {
        std::vector<u8> b(16, 0);
        for (u32 i = 0; i < 8; ++i) b[i] = u8(alpha | alpha << 4);
        LePut16(&b[8], colour);
        LePut16(&b[10], colour);
        return b;
    };
    auto rgb = [](u32 r, u32 g, u32 b) { return u16(r << 11 | g << 5 | b); };
    const std::vector<u8> base = solid3(rgb(10, 20, 30), 15), top = solid3(rgb(20, 40, 10), 8),
                          opaque = solid3(rgb(1, 2, 3), 15), clear = solid3(rgb(31, 63, 31), 0);
    u8 out[8];
    // An opaque top hides everything; an invisible one is skipped.
    const u8* hidden[3] = {base.data(), top.data(), opaque.data()};
    // Layers run from the bottom up, so the opaque block in the last place covers the other two.
    TrnDxtSelect(hidden, out);
    EXPECT_EQ(LeGet16(out), rgb(1, 2, 3));
    const u8* skipped[3] = {base.data(), clear.data(), clear.data()};
    TrnDxtSelect(skipped, out);
    EXPECT_EQ(LeGet16(out), rgb(10, 20, 30));
    // Alpha 8 over the base: (136 new + 119 old) x 258 >> 16 per component.
    const u8* blend[3] = {base.data(), top.data(), clear.data()};
    TrnDxtSelect(blend, out);
    // Red is (136 * 20 + 119 * 10) * 258 >> 16 = 15. Green comes to about 30.8 and is cut to 30,
    // not rounded to 31, so a change to the rounding fails here.
    EXPECT_EQ(LeGet16(out), rgb(15, 30, 19));
    EXPECT_EQ(LeGet16(out + 2), rgb(15, 30, 19));
    // With one colour throughout, both ends are equal and every index stays 0.
    EXPECT_EQ(LeGet32(out + 4), 0u);

    // Reduce: each quadrant of the output averages its source block, the sum
    // divided by 4 without rounding.
    u8 halves[8];  // red 2 and red 1, indices 0 and 1 alternating by column
    LePut16(halves, rgb(2, 0, 0));
    LePut16(halves + 2, rgb(1, 0, 0));
    LePut32(halves + 4, 0x44444444);  // columns 0, 1, 0, 1
    const u8* four[4] = {halves, halves, halves, halves};
    // The routine takes the 8-byte colour halves, without alpha. Each 2 x 2 group holds red 2, 1,
    // 2, 1, a sum of 6, so all 16 output texels are the same.
    TrnDxtReduce(four, out);
    EXPECT_EQ(LeGet16(out), rgb(1, 0, 0));  // floor(6 / 4)
    EXPECT_EQ(LeGet32(out + 4), 0u);

    // The encoder: a grey ramp keeps its ends and orders its indices.
    u16 texels[16][3];
    for (u32 t = 0; t < 16; ++t) texels[t][0] = texels[t][2] = u16(t), texels[t][1] = u16(2 * t);
    TrnDxtEncode(texels, out);
    // Texel 15 is the brightest and becomes colour 0, texel 0 the darkest and becomes colour 1.
    // With the larger value first, a DXT1 block is read in four-colour mode.
    EXPECT_EQ(LeGet16(out), rgb(15, 30, 15));
    EXPECT_EQ(LeGet16(out + 2), rgb(0, 0, 0));
    EXPECT_EQ(LeGet32(out + 4) & 3, 1u);           // texel 0: colour 1 (the dark end)
    EXPECT_EQ((LeGet32(out + 4) >> 30) & 3, 0u);   // texel 15: colour 0
}

// On random blocks the packed composition gives the scalar one's bytes, and
// each decoded texel stays inside its block's colour box of a float blend,
// widened by the integer arithmetic's steps: the encoder picks its ends among
// the texels, so DXT1 adds no error beyond the box.
TEST(TrnBlendTest, PackedEqualsScalarAndStaysNearAFloatBlend) {
    // The fixed start makes every run use the same blocks, so a round number in a failure message
    // can be reproduced.
    u32 seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so they are shifted out.
        // The multiplication wraps at 32 bits by design of unsigned arithmetic.
        return seed >> 8;
    };
    std::vector<u8> blocks(3 * 16);
    u8 packed[8], scalar[8];
    for (u32 round = 0; round < 3000; ++round) {
        for (u8& b : blocks) b = u8(next());
        // Some layers with uniform alpha, as most cells have.
        if (round % 3 == 0) std::memset(&blocks[16], round % 2 ? 0xFF : 0x88, 8);
        const u8* layers[3] = {&blocks[0], &blocks[16], &blocks[32]};
        // Alternates between two and three layers. The routines take the range from layers to
        // layers + n, so the third block is ignored in the even rounds.
        const u32 n = 2 + round % 2;
        TrnDxtBlend(layers, layers + n, packed);
        TrnDxtBlendScalar(layers, layers + n, scalar);
        ASSERT_EQ(std::memcmp(packed, scalar, 8), 0) << "blend, round " << round;
        // Points at the colour halves, 8 bytes into each DXT3 block. The three blocks give three
        // sources, and the first serves again as the fourth.
        const u8* four[4] = {&blocks[8], &blocks[24], &blocks[40], &blocks[8]};
        TrnDxtReduce(four, packed);
        TrnDxtReduceScalar(four, scalar);
        ASSERT_EQ(std::memcmp(packed, scalar, 8), 0) << "reduce, round " << round;

        // The float blend of the layers, their colours in four-colour mode (as
        // terrain textures always are) expanded to 8 bits.
        float want[16][3];
        for (u32 k = 0; k < n; ++k) {
            const u8* b = layers[k];
            float pal[4][3];
            for (u32 e = 0; e < 2; ++e) {
                // Repeats the high bits in the low ones so that the full range is reached: 31
                // becomes 248 + 7 = 255.
                const u32 w = LeGet16(b + 8 + 2 * e), r = w >> 11, g = (w >> 5) & 63, bl = w & 31;
                pal[e][0] = float(r << 3 | r >> 2), pal[e][1] = float(g << 2 | g >> 4), pal[e][2] = float(bl << 3 | bl >> 2);
            }
            for (u32 c = 0; c < 3; ++c) {
                pal[2][c] = (2 * pal[0][c] + pal[1][c]) / 3;
                pal[3][c] = (pal[0][c] + 2 * pal[1][c]) / 3;
            }
            for (u32 t = 0; t < 16; ++t) {
                const float a = k == 0 ? 1.0f : float((b[t / 2] >> (4 * (t & 1))) & 15) / 15.0f;
                const float* v = pal[(LeGet32(b + 12) >> (2 * t)) & 3];
                // The base layer counts as opaque whatever its alpha says. It also fills want for
                // the first time, so the earlier value must not be read when k is 0.
                for (u32 c = 0; c < 3; ++c) want[t][c] = k == 0 ? v[c] : a * v[c] + (1 - a) * want[t][c];
            }
        }
        u32 got[16];
        // Blended once more because the reduce check above has overwritten packed.
        TrnDxtBlend(layers, layers + n, packed);
        ImgDxtDecodeBlock(got, packed, IMG_DXT_ALPHA_NONE, IMG_DXT_PLAIN);
        // A 5-bit step (255 / 31) per layer blended over, since the integer
        // blend truncates, and half one for the palette's integer thirds.
        const float tolerance = 8.25f * float(n - 1) + 4.5f;
        // The box spans all 16 texels of the block, channel by channel, since a DXT1 block has
        // just four colours to share among them. The tolerance is 12.75 for two layers and 21 for
        // three.
        for (u32 c = 0; c < 3; ++c) {
            float lo = 255, hi = 0;
            for (u32 t = 0; t < 16; ++t) lo = std::min(lo, want[t][c]), hi = std::max(hi, want[t][c]);
            for (u32 t = 0; t < 16; ++t) {
                const float v = float((got[t] >> (16 - 8 * c)) & 0xFF);
                // Negative while the value lies inside the box, so one comparison covers both
                // sides.
                const float outside = std::max(lo - v, v - hi);
                EXPECT_LE(outside, tolerance) << "round " << round << " texel " << t << " channel " << c;
            }
        }
    }
}

TEST(TrnLightTest, BlocksAndIntensities) {
    u8 v[16];
    std::memset(v, 77, 16);
    u8 out[16];
    TrnLightBlockEncode(v, 0x1234, out);
    // Light is stored inverted: 77 becomes 255 - 77 = 178. With equal ends, all the texel indices
    // stay 0.
    EXPECT_EQ(out[0], 255 - 77);
    EXPECT_EQ(out[1], 255 - 77);
    for (u32 i = 2; i < 8; ++i) EXPECT_EQ(out[i], 0u);
    EXPECT_EQ(LeGet16(out + 8), 0x1234);
    EXPECT_EQ(LeGet16(out + 10), 0x1234);
    for (u32 t = 0; t < 16; ++t) v[t] = u8(t * 17);  // 0 .. 255
    TrnLightBlockEncode(v, 0, out);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[1], 0);
    // The 16 indices have three bits each and fill 48 bits. Texel 15 begins at bit 45, and its
    // index 1 picks the second end, 0, which is full light.
    const u64 bits = u64(LeGet32(out + 2)) | u64(LeGet16(out + 6)) << 32;
    EXPECT_EQ(bits & 7, 0u);             // lo
    EXPECT_EQ((bits >> 45) & 7, 1u);     // hi

    const float k = 0.6981317f;
    const Vec3 sun40 = {std::cos(k), 0, std::sin(k)}, sun90 = {0, 0, 1};
    // The angle is 40 degrees in radians. Flat ground gets 251 and not 255 * sin 40 = 164, so the
    // curve is far from a plain cosine and a low sun still lights level ground well.
    EXPECT_EQ(TrnIntensityAt(0, 0, 0, 0, 0, sun40), 251);
    EXPECT_EQ(TrnIntensityAt(0, 0, 0, 0, 0, sun90), 255);
    // Rising steeply towards -x: facing away from a low sun.
    const Vec3 low = {1, 0, 0.0f};
    EXPECT_EQ(TrnIntensityAt(0, -10000, 10000, 0, 0, low), 0);
}

TEST(TrnLightTest, LightStageStepsShadowsAndFailures) {
    TrnTerrain* t = TrnCreate(TrnRect{0, 0, 3072 * 2, 3072 * 2}, 0);
    TrnChunk* c = trnkit::HoldChunk(t, 0, 0);
    c->textureDistanceClass = 0;
    // Vertex light: 200 everywhere.
    for (u32 y = 0; y <= 64; ++y)
        for (u32 x = 0; x <= 64; ++x) TrnBlockGridAt(t->map.light, x, y) = 200;
    ITerrain::TextureTask task{};
    task.x = task.y = 0;
    task.stage = 2;
    TrnTex& tex = t->tex;
    std::memset(tex.shadow, 0, sizeof tex.shadow);
    // One shadow bit: cell (1, 0), texel (3, 3).
    const u32 bx = 8 + 8 + 3, by = 8 + 3;
    // A row has 34 bytes, or 272 bits: 256 texels and a border of 8 on either side. Bits run from
    // the highest down, so bx = 19 and by = 11 give byte 11 * 34 + 2 and mask 0x10.
    tex.shadow[by * 34 + bx / 8] |= u8(0x80 >> (bx % 8));
    // A marker value that the light cannot produce here, so rows that the first step leaves alone
    // can be told apart.
    std::memset(tex.lightBuffer, 0xAB, 65536);
    s32 budget = 1000;
    ASSERT_EQ(TrnLightStage(&tex, t, &task, &budget), 1u);
    EXPECT_EQ(task.progress, 16u);  // rows 0 to 15 first
    EXPECT_EQ(tex.lightBuffer[0], 200);
    // Row 128 is the first texel row of cell row 16, at 8 texels a cell, so it must still hold the
    // marker after the first half.
    EXPECT_EQ(tex.lightBuffer[128 * 256], 0xAB);
    // The tent around the one bit: 4/16 on it, 2/16 beside, 1/16 diagonal.
    EXPECT_EQ(tex.lightBuffer[3 * 256 + 8 + 3], 200 * 12 / 16);
    EXPECT_EQ(tex.lightBuffer[3 * 256 + 8 + 4], 200 * 14 / 16);
    // 200 * 15 / 16 is 187.5 and is cut to 187.
    EXPECT_EQ(tex.lightBuffer[4 * 256 + 8 + 4], 200 * 15 / 16);
    EXPECT_EQ(tex.lightBuffer[3 * 256 + 8 + 6], 200);
    budget = 1000;
    ASSERT_EQ(TrnLightStage(&tex, t, &task, &budget), 1u);
    // This progress value says that both halves are lit and the encoding is what remains.
    EXPECT_EQ(task.progress, 0x10000u);
    budget = 999;
    // A refusal for want of budget must leave the task as it was, since the next call carries on
    // from the same point with 1000.
    EXPECT_EQ(TrnLightStage(&tex, t, &task, &budget), 0u);  // the encoding costs 1000
    budget = 1000;
    ASSERT_EQ(TrnLightStage(&tex, t, &task, &budget), 1u);
    EXPECT_EQ(task.stage, 3u);
    ASSERT_NE(tex.lightImage, nullptr);
    // No later stage runs here to take the image over, so the test frees it and clears the
    // pointer.
    GrImageFree(tex.lightImage);
    tex.lightImage = nullptr;

    // Level 3: a cell whose 64 bits are set (not in the full mask) goes dark;
    // a cell without bits keeps its light.
    c->textureDistanceClass = 3;
    task.progress = 0;
    // Byte 1 of rows 8 to 15 holds the 64 texels of cell (0, 0), just inside the border.
    for (u32 y = 8; y < 16; ++y) tex.shadow[y * 34 + 1] = 0xFF;
    budget = 1000;
    ASSERT_EQ(TrnLightStage(&tex, t, &task, &budget), 1u);
    EXPECT_EQ(budget, 1000 - 125);
    EXPECT_EQ(tex.lightBuffer[0], 0);
    // One entry stands for one cell at this level. Entry 1 is passed over because its cell still
    // has the single bit set earlier; cell 2 has none.
    EXPECT_EQ(tex.lightBuffer[2], 200);

    // Shadow data that does not decode: logged, lit without shadow.
    trnkit::LogLines log;
    t->map.shadows.coded.SetCount(0);
    t->map.shadows.entries[0] = {3, 0, 0};
    t->map.shadows.coded.Add(255);
    t->map.shadows.coded.Add(255);
    t->map.shadows.coded.Add(255);
    task.stage = 1;
    budget = 300;
    // The stage reports success even though the data is bad, so the chunk moves on to lighting.
    // The bits left from the steps above must be gone, which shows that the whole buffer is
    // cleared.
    ASSERT_EQ(TrnShadowStage(&tex, t, &task, &budget), 1u);
    EXPECT_TRUE(log.Has("Shadow decompression failure"));
    for (u8 b : tex.shadow) ASSERT_EQ(b, 0u);
    EXPECT_EQ(task.stage, 2u);
    TrnDestroy(t);
}

TEST(TrnBlendTest, LowQualityStepsCostAThousandAndMakeEveryLevel) {
    TrnTerrain* t = TrnCreate(TrnRect{0, 0, 3072 * 2, 3072 * 2}, 0);
    const char16_t* names[] = {u"x.dds"};
    TrnTexSetLoad(&t->tex, 1, names);
    TrnChunk* c = trnkit::HoldChunk(t, 1, 0);
    for (u32 L = 0; L < 4; ++L) {
        c->textureDistanceClass = s32(L);
        ITerrain::TextureTask task{};
        task.x = 1;
        // Starts at the blending stage and skips the shadow and light stages, which this path does
        // not need here.
        task.stage = 3;
        u32 steps = 0;
        while (task.stage == 3) {
            // The budget is refilled with exactly one step's cost, so each call can do one step
            // and must leave 0.
            s32 budget = 1000;
            ASSERT_EQ(TrnBlendLowStep(&t->tex, t, &task, &budget), 1u);
            EXPECT_EQ(budget, 0);
            ++steps;
        }
        const u32 want[4] = {32 + 8 + 2 + 1, 8 + 2 + 1, 2 + 1, 1};
        // Each mip level takes a quarter of the steps of the one before, and at least one: 32, 8,
        // 2, 1. Class L starts L levels down, so class 1 needs 8 + 2 + 1 = 11.
        EXPECT_EQ(steps, want[L]);
        s32 budget = 264;
        // One unit short of the 265 that the small levels cost, so the call must refuse and leave
        // the stage for the next one.
        EXPECT_EQ(TrnBlendLowMips(&t->tex, t, &task, &budget), 0u);
        budget = 265;
        ASSERT_EQ(TrnBlendLowMips(&t->tex, t, &task, &budget), 1u);
        EXPECT_EQ(task.stage, 5u);
        // The substitute is opaque white: every level of the colour image too.
        const u32 levels = GrImageLevelCount(ImgSize{1024u >> L, 1024u >> L});
        for (u32 k = 0; k < levels; ++k) {
            // Decodes the first block alone. Even the 1 x 1 level takes up a whole 4 x 4 block, so
            // the same call works for every level.
            const std::vector<u32> px = Decode(t->tex.lowImage[k], 4, true);
            EXPECT_EQ(px[0] & 0xFFFFFF, 0xFFFFFFu) << L << " " << k;
        }
        GrImageFree(t->tex.lowImage);
        t->tex.lowImage = nullptr;
    }
    TrnDestroy(t);
}
