// A model's UI pictures: the two archive streams of a file-id name, unpacked
// by the model code only when the first is missing, and the UI-image chunk of
// a plain chunked file with its checks and its placeholder.

#include "graphics/texture/MdlImp.h"

#include "platform/storage/FileTestUtil.h"
#include "base/rtl/ByteLe.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Mem.h"
#include "base/rtl/Riff.h"
#include "graphics/texture/GrImage.h"
#include "image/ImgMem.h"
#include "platform/storage/File.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Widens each byte to one char16_t without decoding UTF-8, so it is right only for ASCII text such
// as the temporary paths and file names built here.
std::u16string U16(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// A BMP file of one colour.
std::vector<u8> Bmp(u32 width, u32 height) {
    // The image is filled as tightly packed rows of four bytes a pixel, so width * height words
    // cover it. LePut32 stores 0xFF336699 as the bytes 99 66 33 FF, which in X8R8G8B8 is blue
    // 0x99, green 0x66, red 0x33.
    u8** image = ImgMemCreate(X8R8G8B8, {width, height}, 1, nullptr);
    for (u32 i = 0; i < width * height; ++i) LePut32(image[0] + 4 * i, 0xFF336699);
    TArray<u8> out;
    EXPECT_TRUE(GrImageSaveMemory(out, u"x.bmp", image, nullptr, X8R8G8B8, {width, height}, 1));
    MemFree(image);
    return std::vector<u8>(out.Ptr(), out.Ptr() + out.Count());
}

// Chunk 4003: {1, unused, 1, offset}, padding up to the offset, the picture.
std::vector<u8> UiChunk(u32 w0, u32 w2, u32 offset, const std::vector<u8>& picture) {
    // The 16 zero bytes hold the four header words, and the second one stays 0. Only an offset
    // above 16 adds padding: 24 puts eight 0xEE bytes before the picture, so a reader that ignored
    // the offset would start on padding. An offset of 8 adds none and points back into the header.
    std::vector<u8> c(16, 0);
    LePut32(c.data(), w0);
    LePut32(c.data() + 8, w2);
    LePut32(c.data() + 12, offset);
    if (offset > 16) c.resize(offset, 0xEE);
    c.insert(c.end(), picture.begin(), picture.end());
    return c;
}

// The offset word one past the chunk's size, or equal to it (no picture bytes).
std::vector<u8> PastTheEnd(std::vector<u8> c) {
    // The vector is taken by value, so only this copy is changed. Its picture bytes stay in place
    // and just the offset word moves.
    LePut32(c.data() + 12, u32(c.size()) + 1);
    return c;
}
std::vector<u8> AtTheEnd(std::vector<u8> c) {
    LePut32(c.data() + 12, u32(c.size()));
    return c;
}

// Wraps one chunk in a chunked file whose type is the version number under test. The chunk array
// gets its size before the copy, and the chunk is ended before the file is written out. An empty
// vector gives a file without the chunk, not a chunk of length zero.
std::vector<u8> Chunked(u32 type, u32 id, const std::vector<u8>& chunk) {
    HRiff riff = RiffCreate(type);
    if (!chunk.empty()) {
        TArray<u8>* b = RiffBeginChunk(riff, id);
        b->SetCount(u32(chunk.size()));
        MemCopy(b->Ptr(), chunk.data(), chunk.size());
        RiffEndChunk(riff, id);
    }
    TArray<u8> out;
    RiffWrite(riff, &out);
    HandleClose(riff);
    return std::vector<u8>(out.Ptr(), out.Ptr() + out.Count());
}

// Stands in for the model code's unpacker. The hook is a plain function pointer with no context
// argument, so its state is static and SetUp must reset it for each test.
struct Unpacks {
    static u32 calls;
    static bool write;
    static u32 Unpack(u32 id) {
        ++calls;
        // The call is counted before this exit, so failed attempts show in calls too. A successful
        // one writes streams 1 and 12 through the default archive, which a test must have opened
        // first.
        if (!write) return 0;
        for (u32 stream : {1u, 12u}) {
            const std::vector<u8> bmp = Bmp(4, 4);
            HFile f = ArchiveFileOpen(nullptr, id, stream, kFileWrite, nullptr);
            FileWrite(f, bmp.data(), u32(bmp.size()));
            HandleClose(f);
        }
        return 1;
    }
};
u32 Unpacks::calls = 0;
bool Unpacks::write = false;

class MdlImpTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X's in place, so the template has to be a writable array and not
        // a string literal.
        char tmpl[] = "/tmp/mdlimpXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        Unpacks::calls = 0;
        Unpacks::write = false;
        MdlImpSetServices({Unpacks::Unpack, nullptr});
    }
    void TearDown() override {
        MdlImpSetServices({nullptr, nullptr});
        // The default is cleared before the handle is closed, so it does not go on naming a closed
        // archive. The wait for the file to be closed comes before the directory is removed.
        if (archive) {
            ArchiveSetDefault(nullptr);
            HandleClose(archive);
            EXPECT_TRUE(filetest::WaitClosed(U16(dir + "/data.dat")));
        }
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    // Needed before WriteStream or a writing unpacker, since both pass a null archive and so rely
    // on the default set here. A failed assertion leaves only this helper; the calling test runs
    // on.
    void OpenArchive() {
        u32 error = 0;
        archive = ArchiveOpen(U16(dir + "/data.dat").c_str(), kFileWrite, &error, nullptr);
        ASSERT_NE(archive, nullptr) << error;
        ArchiveSetDefault(archive);
    }
    void WriteStream(u32 id, u32 stream, const std::vector<u8>& bytes) {
        HFile f = ArchiveFileOpen(nullptr, id, stream, kFileWrite, nullptr);
        ASSERT_NE(f, nullptr);
        FileWrite(f, bytes.data(), u32(bytes.size()));
        HandleClose(f);
    }
    std::u16string WriteFile(const std::string& name, const std::vector<u8>& bytes) {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the path is handed to the code under test. A second write under the
        // same name replaces the first.
        std::ofstream(dir + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                  std::streamsize(bytes.size()));
        return U16(dir + "/" + name);
    }
    std::u16string IdName(u32 id) {
        char16_t name[8] = {};
        FileIdToName(id, name);
        return name;
    }
    std::string dir;
    HArchive archive = nullptr;
};

TEST_F(MdlImpTest, AFileIdNameLoadsBothStreamsAndUnpacksOnlyWhenTheFirstIsMissing) {
    OpenArchive();
    WriteStream(0x4321, 1, Bmp(8, 4));
    WriteStream(0x4321, 12, Bmp(4, 4));
    HGrTexture a = reinterpret_cast<HGrTexture>(uintptr_t(1)), b = a;
    MdlImpLoadUiImages(IdName(0x4321).c_str(), &a, 0, &b, 0);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(Unpacks::calls, 0u);
    HandleFree(a);
    HandleFree(b);

    // No stream 1: the model code unpacks, and nothing loads when it cannot.
    MdlImpLoadUiImages(IdName(0x4322).c_str(), &a, 0, &b, 0);
    // Both variables still hold the values of the freed handles, so null here shows that the
    // failed load cleared its outputs.
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(Unpacks::calls, 1u);
    Unpacks::write = true;
    // The same id is asked for again, so the count of 2 shows that the earlier failure was not
    // remembered.
    MdlImpLoadUiImages(IdName(0x4322).c_str(), &a, 0, &b, 0);
    EXPECT_EQ(Unpacks::calls, 2u);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    HandleFree(a);
    HandleFree(b);

    // Without the model code's hook the unpacking is not available.
    MdlImpSetServices({nullptr, nullptr});
    // This needs a fresh id: 0x4322 now has both streams in the archive and would load without the
    // hook.
    MdlImpLoadUiImages(IdName(0x4323).c_str(), &a, 0, &b, 0);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, nullptr);
}

TEST_F(MdlImpTest, APlainFileServesItsChunkPictureAfterTheChunkChecks) {
    const std::vector<u8> bmp = Bmp(8, 4);
    const std::vector<u8> garbage(40, 0x5A);
    enum Want { None, Picture, Placeholder };
    struct Case {
        const char* what;
        std::vector<u8> file;
        Want want;
    };
    // An offset equal to the chunk's size still passes the header checks and leaves an empty
    // picture, hence the placeholder, while one byte more gives nothing. The empty picture reaches
    // the same limit: 16 header bytes with offset 16.
    const Case cases[] = {
        {"version 2", Chunked(2, 4003, UiChunk(1, 1, 16, bmp)), Picture},
        {"version 5", Chunked(5, 4003, UiChunk(1, 1, 16, bmp)), Picture},
        {"the picture starts at the offset word", Chunked(2, 4003, UiChunk(1, 1, 24, bmp)), Picture},
        {"version 3", Chunked(3, 4003, UiChunk(1, 1, 16, bmp)), None},
        {"offset word 8", Chunked(2, 4003, UiChunk(1, 1, 8, bmp)), None},
        {"offset past the chunk", Chunked(2, 4003, PastTheEnd(UiChunk(1, 1, 16, bmp))), None},
        {"offset at the chunk's end", Chunked(2, 4003, AtTheEnd(UiChunk(1, 1, 16, bmp))), Placeholder},
        {"first word not 1", Chunked(2, 4003, UiChunk(2, 1, 16, bmp)), None},
        {"third word not 1", Chunked(2, 4003, UiChunk(1, 0, 16, bmp)), None},
        {"chunk of 12 bytes", Chunked(2, 4003, std::vector<u8>(12, 1)), None},
        {"another chunk", Chunked(2, 4004, UiChunk(1, 1, 16, bmp)), None},
        {"not a chunked file", bmp, None},
        {"a picture that does not decode", Chunked(2, 4003, UiChunk(1, 1, 16, garbage)), Placeholder},
        {"an empty picture", Chunked(2, 4003, UiChunk(1, 1, 16, {})), Placeholder},
        // Pictures that decode but no texture can hold (found by fuzzing).
        {"a picture of 3 x 4", Chunked(2, 4003, UiChunk(1, 1, 16, Bmp(3, 4))), Placeholder},
        {"a picture of 8 x 6", Chunked(2, 4003, UiChunk(1, 1, 16, Bmp(8, 6))), Placeholder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::u16string path = WriteFile("model.mdl", c.file);
        // b starts at a non-null marker, so finding null afterwards proves that the load wrote the
        // second output.
        HGrTexture a = nullptr, b = reinterpret_cast<HGrTexture>(uintptr_t(1));
        MdlImpLoadUiImages(path.c_str(), &a, 0, &b, 0);
        EXPECT_EQ(b, nullptr) << "a plain file serves the first picture only";
        if (c.want == None) {
            EXPECT_EQ(a, nullptr);
            continue;
        }
        ASSERT_NE(a, nullptr);
        CIGrTextureData* data = GrTextureGetData(a);
        GrDdiSize size{};
        u32 levels = 0, flags = 0;
        data->GetUploadInfo(&size, &levels, &flags);
        if (c.want == Picture) {
            EXPECT_EQ(data->GetFormat(), X8R8G8B8);
            EXPECT_EQ(size.width, 8u);
            EXPECT_EQ(size.height, 4u);
        } else {
            EXPECT_EQ(data->GetFormat(), DXT1);
            EXPECT_EQ(size.width, 4u);
            // A width of 4 halves to 2 and then 1, which makes three levels.
            EXPECT_EQ(levels, 3u);
            EXPECT_TRUE(data->GetFlags() & GR_TEX_DYNAMIC);
        }
        HandleFree(a);
    }
    // Without a first output no file is read.
    HGrTexture b = nullptr;
    MdlImpLoadUiImages(U16(dir + "/missing.mdl").c_str(), nullptr, 0, &b, 0);
    EXPECT_EQ(b, nullptr);
}

}  // namespace
