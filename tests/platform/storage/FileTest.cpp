// The file API over disk files and the archive's streams, on real files in a
// temporary folder.

#include "platform/storage/File.h"

#include "ArchiveTestUtil.h"
#include "FileTestUtil.h"
#include "base/compress/CmpApi.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace archive_test;
using filetest::TempFolder;
using filetest::WaitClosed;

namespace {

std::u16string Name(u32 id, u32 stream = 0) {
    char16_t n[4];
    FileIdStreamToName(id, stream, n);
    return n;
}

bool WaitUntilReady(HFile f) {
    for (int i = 0; i < 1000 && !FileIsReady(f); ++i) ExeIoSleep(2);
    return FileIsReady(f);
}

// The whole file or stream; nullopt when it does not open.
std::optional<Bytes> ReadAll(const std::u16string& name, u32* error = nullptr) {
    HFile f = FileOpen(name.c_str(), kFileRead, error);
    if (!f) return std::nullopt;
    u32 size;
    const u8* data = static_cast<const u8*>(FileRead(f, &size));
    Bytes out(data, data + size);
    EXPECT_EQ(data[size], 0);
    EXPECT_EQ(data[size + 1], 0);
    FileFreeData(f, data);
    HandleClose(f);
    return out;
}

void WriteAll(const std::u16string& name, const Bytes& data) {
    u32 error;
    HFile f = FileOpen(name.c_str(), kFileWrite, &error);
    ASSERT_NE(f, nullptr) << error;
    static const u8 none = 0;
    FileWrite(f, data.empty() ? &none : data.data(), u32(data.size()));
    HandleClose(f);
}

Bytes Text(u32 size) {
    static const char words[] = "the archive keeps every content file of the game in one place; ";
    Bytes b(size);
    for (u32 i = 0; i < size; ++i) b[i] = u8(words[(i * 7 + i / 61) % (sizeof words - 1)]);
    return b;
}

Bytes Compressed(const Bytes& plain) {
    Bytes out(plain.size());
    out.resize(CmpCompress(out.data(), u32(out.size()), plain.data(), u32(plain.size()), nullptr, 0, 0));
    return out;
}

Bytes Field(u16 length, u16 tag, u32 value) {
    Bytes f(length, 0);
    Put16(f, 0, length);
    Put16(f, 2, tag);
    if (length >= 8) Put32(f, 4, value);
    return f;
}

// A field whose length runs past the end of the trailer.
Bytes LongField() {
    Bytes f = Field(8, 0x0001, 0);
    Put16(f, 0, 12);
    return f;
}

Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An archive on disk, opened as the default archive.
struct ArchiveOnDisk {
    TempFolder dir;
    std::u16string path = dir.Path("data.dat");
    HArchive archive = nullptr;

    void Open(u32 flags) {
        u32 error;
        archive = ArchiveOpen(path.c_str(), flags, &error, nullptr);
        ASSERT_NE(archive, nullptr) << error;
        ArchiveSetDefault(archive);
    }
    void Close() {
        HandleClose(archive);
        archive = nullptr;
        ASSERT_TRUE(WaitClosed(path));
    }
    ~ArchiveOnDisk() {
        if (archive) Close();
    }
};

TEST(File, FileIdNames) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        u32 id, stream;
        std::u16string name;
    } cases[] = {
        {1, 0, u"\u0100\u0100"},
        {65280, 0, u"\uFFFF\u0100"},
        {65281, 0, u"\u0100\u0101"},
        {5, 3, u"\u0104\u0100\u0103"},
        {55041, 255, std::u16string{char16_t(0xD800), char16_t(0x100), char16_t(0x1FF)}},  // a lone surrogate
        {4261478400u, 0, u"\uFFFF\uFFFF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Name(c.id, c.stream), c.name) << c.id;
        u32 stream = 99;
        EXPECT_EQ(FileNameToIdStream(c.name.c_str(), &stream), c.id);
        EXPECT_EQ(stream, c.stream);
    }
    for (const char16_t* path : {u"\u0104\u0100\u0041", u"A\u0100", u"\u0100", u"\u0100\u0100\u0100\u0100", u""}) {
        u32 stream = 99;
        EXPECT_EQ(FileNameToIdStream(path, &stream), 0u);
        EXPECT_EQ(stream, 0u);
    }
    EXPECT_DEATH(FileIdToName(0, nullptr), "file id 0");
}

TEST(File, DiskFilesByPathWithCaseFallbackAndOddUtf16) {
    TempFolder dir;
    std::u16string path = dir.Path("notes.txt");
    WriteAll(path, Text(1000));
    EXPECT_EQ(*ReadAll(path), Text(1000));

    dir.Write("Mixed.TXT", "abc");
    EXPECT_EQ(*ReadAll(dir.Path("mixed.txt")), (Bytes{'a', 'b', 'c'}));
    u32 error = 0;
    EXPECT_FALSE(ReadAll(dir.Path("missing.txt"), &error));
    EXPECT_EQ(error, 2u);

    // A mark, one unit and a stray byte: the text still ends in a whole zero unit.
    dir.Write("odd.txt", std::string("\xFF\xFE" "A\0" "B", 5));
    HFile f = FileOpen(dir.Path("odd.txt").c_str(), kFileRead, nullptr);
    ASSERT_NE(f, nullptr);
    u32 bytes;
    const char16_t* text = FileReadText(f, &bytes);
    EXPECT_EQ(bytes, 5u);
    EXPECT_EQ(text[0], 0xFEFF);
    EXPECT_EQ(text[1], u'A');
    EXPECT_EQ(text[2], u'B');
    EXPECT_EQ(text[3], 0);
    FileFreeData(f, text);
    HandleClose(f);

    ASSERT_TRUE(WaitClosed(path));
    EXPECT_EQ(FileDelete(path.c_str(), &error), 1u);
    EXPECT_FALSE(dir.Exists("notes.txt"));
}

TEST(File, StreamsRoundTripCompressedThroughTheArchive) {
    ArchiveOnDisk disk;
    disk.Open(kFileWrite);
    // Every size: the stored form when the codec gains nothing, the trailer only
    // where it fits (36 zeros code into 32 bytes, leaving no room for it; 40 do).
    std::vector<std::pair<u32, Bytes>> files = {
        {1, Text(100000)}, {2, Pattern(20000, 7)}, {3, Bytes(36, 0)}, {4, Bytes(40, 0)},
        {5, Pattern(16, 1)}, {6, {}}, {7, Bytes(70000, 'x')},
    };
    for (auto& [id, data] : files) WriteAll(Name(id), data);
    WriteAll(Name(1, 9), Text(300));

    // The same open handle reads back what it wrote.
    HFile f = FileOpen(Name(8).c_str(), kFileRead | kFileWrite, nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(FileGetSize(f), 0u);  // nothing there yet
    Bytes text = Text(5000);
    FileWrite(f, text.data(), u32(text.size()));
    u32 size;
    const void* data = FileRead(f, &size);
    EXPECT_EQ(Bytes(static_cast<const u8*>(data), static_cast<const u8*>(data) + size), text);
    FileFreeData(f, data);
    HandleClose(f);

    TArray<ArchiveListRecord> list;
    ExeFileListArchive(static_cast<ExeArchiveFile*>(FileGetImpl(disk.archive)), list);
    std::map<u32, u32> stored;
    for (u32 i = 0; i < list.Count(); ++i)
        if (list[i].stream == 0) stored[list[i].lowId] = list[i].size;  // stored size plus trailer length
    EXPECT_EQ(stored[3], 36u);
    EXPECT_EQ(stored[4], 48u);
    EXPECT_EQ(stored[5], 16u);
    EXPECT_LT(stored[1], 60000u);
    disk.Close();

    const std::string onDisk = disk.dir.Read("data.dat");
    const char trailer40[] = {8, 0, 0x01, char(0x80), 40, 0, 0, 0};
    EXPECT_NE(onDisk.find(std::string(trailer40, 8)), std::string::npos);

    LogCapture log;
    disk.Open(kFileReadOnly);
    for (auto& [id, data] : files) {
        HFile h = FileOpenId(id, kFileRead, nullptr);
        ASSERT_NE(h, nullptr);
        ASSERT_TRUE(WaitUntilReady(h));
        EXPECT_EQ(FileGetSize(h), data.size()) << id;
        HandleClose(h);
        EXPECT_EQ(*ReadAll(Name(id)), data) << id;
    }
    EXPECT_EQ(*ReadAll(Name(1, 9)), Text(300));
    EXPECT_EQ(*ReadAll(Name(8)), text);
    u32 error = 0;
    EXPECT_FALSE(ReadAll(Name(9), &error));
    EXPECT_EQ(error, 2u);
    EXPECT_FALSE(ReadAll(Name(1, 1), &error));
    EXPECT_TRUE(log.Lines().empty());
}

TEST(File, TrailersAndCorruptStreams) {
    Bytes plain = Text(3000);
    Bytes packed = Compressed(plain);
    ASSERT_LT(packed.size(), plain.size());
    const u32 n = u32(packed.size());
    struct Case {
        Bytes stored;
        u16 trailer;
        std::optional<Bytes> expect;  // nullopt: corrupt
        u32 crcFlip = 0;               // damages the entry's CRC
    };
    std::vector<Case> cases = {
        {Cat(packed, Field(8, 0x8001, 3000)), 8, plain},
        {Cat(Cat(packed, Field(12, 0x0005, 0)), Field(8, 0x8001, 3000)), 20, plain},  // a field to skip
        {Cat(Text(50), Field(6, 0x0002, 0)), 6, Text(50)},                            // no size: as stored
        {Cat(Text(50), Field(8, 0x8001, 0)), 8, Text(50)},                            // size 0: as stored
        {Cat(packed, Field(8, 0x8001, n - 1)), 8, std::nullopt},                      // below the stored bytes
        {Cat(packed, Field(8, 0x8001, 0x7FFFFFFF)), 8, std::nullopt},                 // too large
        {Cat(packed, Field(8, 0x8002, 3000)), 8, std::nullopt},                       // unknown tag, bit 15
        {Cat(packed, Field(12, 0x8001, 3000)), 12, std::nullopt},                     // size field of length 12
        {Cat(packed, LongField()), 8, std::nullopt},                                  // runs past the trailer
        {Cat(packed, Field(4, 0x0001, 0)), 3, std::nullopt},                          // shorter than a prefix
        {Cat(Bytes(n, 0xEE), Field(8, 0x8001, 3000)), 8, std::nullopt},              // does not decode
        {Cat(packed, Field(8, 0x8001, 3000)), 8, std::nullopt, 1},                    // fails its CRC
        {Text(70), 0, std::nullopt, 0x100},                                           // raw, fails its CRC
    };
    for (bool writable : {false, true}) {
        ArchiveOnDisk disk;
        FixtureArchive fx;
        for (u32 i = 0; i < cases.size(); ++i) {
            u32 entry = fx.AddStream(0, 0, cases[i].stored, cases[i].trailer);
            fx.entries()[entry].crc ^= cases[i].crcFlip;
            fx.AddId(i + 1, entry);
        }
        fx.Commit(1);
        disk.dir.Write("data.dat", std::string(fx.bytes().begin(), fx.bytes().end()));
        disk.Open(writable ? kFileWrite : kFileReadOnly);
        for (u32 i = 0; i < cases.size(); ++i) {
            LogCapture log;
            HFile f = FileOpenId(i + 1, kFileRead, nullptr);
            ASSERT_NE(f, nullptr);
            for (int pass = 0; pass < 2; ++pass) {  // a decoded or corrupt stream stays so
                u32 size = 99;
                const u8* data = static_cast<const u8*>(FileRead(f, &size));
                ASSERT_NE(data, nullptr);
                EXPECT_EQ(Bytes(data, data + size), cases[i].expect.value_or(Bytes{})) << i;
                EXPECT_EQ(data[size], 0);
                FileFreeData(f, data);
            }
            HandleClose(f);
            char line[64];
            std::snprintf(line, sizeof line, "File 0x%x stream 0x0 is corrupt", i + 1);
            u32 reports = 0;
            for (const std::string& l : log.Lines()) reports += l == line;
            EXPECT_EQ(reports, cases[i].expect ? 0u : 2u) << i;
        }
        disk.Close();
        const std::string onDisk = disk.dir.Read("data.dat");
        EXPECT_EQ((u8(onDisk[28]) & 2) != 0, writable);  // the next open verifies
    }
}

TEST(File, ArchiveHandlesAndErrors) {
    // The workers may hold the storage lock at any moment: a forked child must not inherit it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ArchiveOnDisk disk;
    disk.dir.Write("data.dat", "not an archive");
    u32 error = 0;
    EXPECT_EQ(ArchiveOpen(disk.path.c_str(), kFileReadOnly, &error, nullptr), nullptr);
    EXPECT_EQ(error, 6u);
    disk.Open(kFileWrite);  // a new empty archive; the unreadable file is kept beside it
    EXPECT_EQ(disk.dir.Read("data.dat.bad"), "not an archive");
    WriteAll(Name(10), Text(100));
    WriteAll(Name(10, 2), Text(10));

    // A second opener of the path shares the archive; closing it leaves the first working.
    HArchive second = ArchiveOpen(disk.path.c_str(), kFileWrite, &error, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(FileGetImpl(second), FileGetImpl(disk.archive));
    EXPECT_TRUE(ArchiveStreamExists(second, 10, 2));
    EXPECT_TRUE(ArchiveStreamExistsByName(nullptr, Name(10, 2).c_str()));
    EXPECT_FALSE(ArchiveStreamExists(nullptr, 10, 1));
    HandleClose(second);
    EXPECT_EQ(*ReadAll(Name(10)), Text(100));

    // A path open as an archive cannot be opened as a disk file.
    EXPECT_EQ(FileOpen(disk.path.c_str(), kFileRead, &error), nullptr);
    EXPECT_EQ(error, 5u);

    ExeFileLinkId(static_cast<ExeArchiveFile*>(FileGetImpl(disk.archive)), 12, 10);
    u32 low = 1, high = 1;
    EXPECT_EQ(ArchiveFileGetIdRange(nullptr, 10, &low, &high), 1u);
    EXPECT_EQ(low, 10u);
    EXPECT_EQ(high, 12u);
    EXPECT_EQ(ArchiveFileGetIdRange(nullptr, 11, &low, &high), 0u);
    EXPECT_EQ(low, 0u);

    // Both ids of a linked file open one stream object with one block.
    HFile a = FileOpenId(10, kFileRead, nullptr), b = FileOpenId(12, kFileRead, nullptr);
    u32 sa, sb;
    const void* da = FileRead(a, &sa);
    const void* db = FileRead(b, &sb);
    EXPECT_EQ(da, db);
    FileFreeData(a, da);
    FileFreeData(b, db);
    HandleClose(a);
    HandleClose(b);

    EXPECT_EQ(FileDelete(Name(10).c_str(), &error), 1u);
    EXPECT_EQ(FileDelete(Name(10).c_str(), &error), 0u);
    EXPECT_EQ(error, 2u);
    EXPECT_EQ(*ReadAll(Name(12)), Text(100));

    HFile ro = FileOpenId(12, kFileRead, nullptr);
    EXPECT_DEATH(FileWrite(ro, "x", 1), "not open for writing");
    u32 size;
    const void* first = FileRead(ro, &size);
    const void* again = FileRead(ro, &size);
    EXPECT_DEATH(HandleClose(ro), "data block still out");
    FileFreeData(ro, first);
    FileFreeData(ro, again);
    HandleClose(ro);

    // Deleted while open for reading (another thread may do it between the
    // holder's checks): never ready, gone, and a read hands out nothing.
    HFile gone = FileOpenId(12, kFileRead, nullptr);
    EXPECT_EQ(FileDelete(Name(12).c_str(), nullptr), 1u);
    EXPECT_FALSE(FileIsReady(gone));
    EXPECT_TRUE(FileIsGone(gone));
    u32 goneSize = 7;
    const void* nothing = FileRead(gone, &goneSize);
    EXPECT_EQ(nothing, nullptr);
    EXPECT_EQ(goneSize, 0u);
    FileFreeData(gone, nothing);
    HandleClose(gone);
}

}  // namespace
