// Cube textures from DDS files written into a temporary folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/rtl/Heap.h"
#include "base/rtl/Log.h"
#include "graphics/texture/GrImage.h"
#include "graphics/texture/GrTexture.h"

namespace {

// Holds each message logged while Sink is registered. SetUp empties it, and a test clears it again
// when it wants the messages of one load alone.
std::vector<std::u16string> g_log;
void Sink(u32, const char16_t* text) { g_log.emplace_back(text); }

class GrTexCube : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the template must be a writable array and
        // not a string literal.
        char tmpl[] = "/tmp/grcubeXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        g_log.clear();
        LogAddSink(Sink);
    }
    void TearDown() override {
        LogRemoveSink(Sink);
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    std::u16string Path(const std::string& name) const {
        const std::string p = dir + "/" + name;
        return std::u16string(p.begin(), p.end());
    }
    // A 4 x 4 A8R8G8B8 DDS file with its full chain; as a cube map its six
    // faces get the colours face + 1.
    void WriteDds(const std::string& name, bool cube) {
        // A level count of 0 asks for the whole chain, here 4 x 4, 2 x 2 and 1 x 1, which is why
        // the loop below fills three levels.
        u8** image = ImgMemCreate(A8R8G8B8, {4, 4}, 0, nullptr);
        TArray<u8> bytes;
        std::vector<u8> file;
        for (u32 face = 0; face < (cube ? 6u : 1u); ++face) {
            for (u32 level = 0; level < 3; ++level) {
                u32* p = reinterpret_cast<u32*>(image[level]);
                // Each level has a quarter of the pixels of the one before: 16, 4 and 1.
                for (u32 i = 0; i < (16u >> (2 * level)); ++i) p[i] = 0xFF000000 | (face + 1);
            }
            bytes.SetCount(0);
            ASSERT_TRUE(GrImageSaveMemory(bytes, u"x.dds", image, nullptr, A8R8G8B8, {4, 4}, 0));
            // A DDS file starts with 128 bytes of magic and header. The first face keeps them and
            // the later ones skip them, so the file ends up as one header followed by six chains.
            if (face == 0) file.assign(bytes.Ptr(), bytes.Ptr() + bytes.Count());
            else file.insert(file.end(), bytes.Ptr() + 128, bytes.Ptr() + bytes.Count());
        }
        MemFree(image);
        if (cube) {
            // Offset 112 is the second caps field, stored low byte first. 0xFE00 is the cube map
            // bit 0x200 plus the six face bits 0x400 to 0x8000.
            file[112] = 0x00;
            file[113] = 0xFE;  // a cube map with all six faces
        }
        FILE* out = std::fopen((dir + "/" + name).c_str(), "wb");
        std::fwrite(file.data(), 1, file.size(), out);
        std::fclose(out);
    }
    std::string dir;
};

bool Logged(const std::u16string& text) {
    for (const auto& l : g_log)
        if (l.find(text) != std::u16string::npos) return true;
    return false;
}

u32 IdOf(HGrTextureCube h) { return GrTextureGetData(h)->Id(); }

}  // namespace

TEST_F(GrTexCube, ACubeFileLoadsOnceAndSharesItsHandleObject) {
    WriteDds("sky.dds", true);
    HGrTextureCube a = GrTextureCubeLoad(Path("sky.dds").c_str(), 0);
    HGrTextureCube b = GrTextureCubeLoad(Path("sky.dds").c_str(), 0);
    EXPECT_EQ(HandleGetObject(a, FourCC("grtx")), HandleGetObject(b, FourCC("grtx")));
    const u32 id = IdOf(a);
    EXPECT_EQ(DdiTextureGetKind(id), 2u);
    GrDdiSize size;
    u32 levels, flags;
    DdiTextureGetData(id, &size, &levels, &flags);  // completes the load
    EXPECT_EQ(size.width, 4u);
    EXPECT_EQ(levels, 3u);
    EXPECT_TRUE(GrTextureGetData(a)->IsReady());
    u32 formatOut, bits;
    EXPECT_EQ(DdiTextureGetFormat(id, 0, &formatOut, &bits), 1u);
    EXPECT_EQ(formatOut, u32(A8R8G8B8));
    for (u32 face = 0; face < 6; ++face) {
        u32 pixel = 0;
        // Level 2 is 1 x 1, so a single u32 with a pitch of 4 bytes holds it. As each face has its
        // own colour, swapped faces or a wrong offset in the file would show here.
        DdiTextureCubeBlt(id, face, &pixel, A8R8G8B8, 4, 2);
        EXPECT_EQ(pixel, 0xFF000000u | (face + 1)) << face;
    }
    // Level 3 lies past the end of a chain with levels 0 to 2. The death checks run in a child
    // process, so the texture and both handles still exist afterwards.
    EXPECT_DEATH(DdiTextureCubeBlt(id, 0, &formatOut, A8R8G8B8, 4, 3), "GrTexture");
    // A 2-D texture is no cube, and a cube texture is no 2-D one.
    EXPECT_DEATH(DdiTextureBlt(id, &formatOut, A8R8G8B8, 4, 0), "GrTexture");
    HandleFree(a);
    HandleFree(b);
}

TEST_F(GrTexCube, FilesThatHoldNoCubeGiveThePlaceholder) {
    WriteDds("flat.dds", false);
    struct Case {
        const char* file;
        const char* message;
    };
    // The first file is a readable DDS without the cube bits, the second is never written, so the
    // two rows reach different messages.
    const Case cases[] = {{"flat.dds", "' format unrecognized"}, {"none.dds", "' file not found"}};
    for (const Case& c : cases) {
        g_log.clear();
        HGrTextureCube h = GrTextureCubeLoad(Path(c.file).c_str(), 0);
        GrDdiSize size;
        u32 levels, flags;
        // The load ends inside this query, so the log can only be searched after it.
        DdiTextureGetData(IdOf(h), &size, &levels, &flags);
        EXPECT_TRUE(Logged(u"Cube texture '" + Path(c.file) +
                           std::u16string(c.message, c.message + std::string(c.message).size())))
            << c.file;
        EXPECT_EQ(size.width, 4u);
        EXPECT_EQ(GrTextureGetData(h)->GetFormat(), u32(DXT1));
        for (u32 face = 0; face < 6; ++face) {
            u32 pixels[16];
            DdiTextureCubeBlt(IdOf(h), face, pixels, A8R8G8B8, 16, 0);
            // Only alpha is compared: the placeholder has to be fully transparent on each face,
            // whatever its colour.
            for (u32 p : pixels) EXPECT_EQ(p >> 24, 0u);
        }
        HandleFree(h);
    }
}

TEST_F(GrTexCube, CreatedFromABlockAndSteppedByFrames) {
    u8*** faces = ImgMemCreateCube(A8R8G8B8, {8, 8}, 1);
    for (u32 face = 0; face < 6; ++face)
        for (u32 i = 0; i < 64; ++i) reinterpret_cast<u32*>(faces[face][0])[i] = 0xFF0000FF;
    const u32 size[2] = {8, 8};
    HGrTextureCube h = GrTextureCubeCreate(faces, A8R8G8B8, size, 1, 0);
    MemFree(faces);  // not adopted: the texture made its own copy
    GrDdiSize got;
    u32 levels, flags;
    DdiTextureGetData(IdOf(h), &got, &levels, &flags);
    EXPECT_EQ(levels, 4u);  // the rest of the chain is generated
    u32 pixel = 0;
    // Level 3 of an 8 x 8 face is 1 x 1. Shrinking a face of one colour leaves that colour, so the
    // generated level must equal the source.
    DdiTextureCubeBlt(IdOf(h), 3, &pixel, A8R8G8B8, 4, 3);
    EXPECT_EQ(pixel, 0xFF0000FFu);
    GrTextureCubeProcessFrame();
    const u32 odd[2] = {6, 8};
    EXPECT_DEATH(GrTextureCubeCreate(faces, A8R8G8B8, odd, 1, 0), "GrTexture");
    HandleFree(h);
}
