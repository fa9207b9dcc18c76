/*
 * Checks how material images become materials, from single chunks up to files on disk. AmatWriter
 * builds images in memory; some are altered, then handed over as bytes or written to a temporary
 * folder or an archive and loaded by name. The resulting handle is resolved to its object and
 * examined through validity, draw info and the stage records that a bind returns. Damaged input
 * still has to give a usable handle, so the failure tests look for an invalid material, a fallback
 * bind and, where one is expected, a log line. File counts are compared with a baseline taken at
 * the start of the test, because the records are shared by the whole process.
 */
#include "graphics/material/GrMatFile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/rtl/TimeTestClock.h"
#include "net/LogCapture.h"
#include "platform/storage/FileTestUtil.h"
#include "graphics/AmatWriter.h"
#include "graphics/mesh/GrBuild.h"
#include "graphics/material/GrMaterial.h"
#include "platform/storage/File.h"

using kvtest::AmatLayer;
using kvtest::AmatWriter;

namespace {

// The caller owns the handle and must free it. Textures of one test get different values of r, so
// their pixels differ: Texture(1) is {1, 1, 2, 255} and Texture(2) is {2, 1, 2, 255}.
HHandle Texture(u8 r) {
    const u8 rgba[4] = {r, 1, 2, 255};
    return GrTextureCreateColorEx(rgba, 0);
}

}  // namespace

TEST(GrMatFile, ChunksAreFoundOnlyInsideTheImage) {
    AmatWriter w;
    // DX9S is written last on purpose: the cut further down removes the final byte of the image
    // and must damage this chunk alone.
    w.Grsn({{0, 0, u32(-1), 0, 0}}).Grmt(1, 1, 0, 1).Chunk(kChunkDx9s, {1, 2, 3});
    CIGrMaterialData* d = GrMaterialDataCreate(u32(w.bytes.size()), w.bytes.data());
    EXPECT_NE(GrMaterialDataFindChunk(d, kChunkGrsn), nullptr);
    EXPECT_NE(GrMaterialDataFindChunk(d, kChunkGrmt), nullptr);
    EXPECT_NE(GrMaterialDataFindChunk(d, kChunkDx9s), nullptr);
    // Equal bytes share one block.
    CIGrMaterialData* same = GrMaterialDataCreate(u32(w.bytes.size()), w.bytes.data());
    EXPECT_EQ(same, d);
    // Each create hands out its own reference, even when it returns an existing block, so the one
    // block is released twice.
    same->Release();
    d->Release();
    // 15 bytes: no chunks even with a sound header; a truncated last chunk is
    // not found.
    AmatWriter small;
    small.Chunk(kChunkDx9s, {1, 2, 3});
    CIGrMaterialData* s = GrMaterialDataCreate(15, small.bytes.data());
    EXPECT_EQ(GrMaterialDataFindChunk(s, kChunkDx9s), nullptr);
    s->Release();
    std::vector<u8> cut = w.bytes;
    // One byte less leaves the DX9S chunk running past the end of the image, while GRMT, written
    // before it, still lies wholly inside.
    cut.resize(cut.size() - 1);
    CIGrMaterialData* c = GrMaterialDataCreate(u32(cut.size()), cut.data());
    EXPECT_EQ(GrMaterialDataFindChunk(c, kChunkDx9s), nullptr);
    EXPECT_NE(GrMaterialDataFindChunk(c, kChunkGrmt), nullptr);
    c->Release();
}

TEST(GrMatFile, FileLayerFlagsAndOpsMapToStageCodes) {
    // The flags are not translated bit by bit. 0x10 alone gives 0 and so does 0x3, yet 0x12, which
    // is 0x10 together with 0x2, gives 0x22.
    struct Case {
        u32 file, mapped;
    } cases[] = {{0x3, 0}, {0x12, 0x22}, {0x200000 | 0x8, 0x14}, {0x10, 0}, {0x10000, 0x20000}};
    for (const Case& c : cases) EXPECT_EQ(GrMatFileLayerFlags(c.file), c.mapped) << c.file;
    // Operation codes have no fixed offset between file and stage: 6 goes up to 7, 15 comes down
    // to 6, and 16 gives 0.
    EXPECT_EQ(GrMatFileOp(6), 7u);
    EXPECT_EQ(GrMatFileOp(15), 6u);
    EXPECT_EQ(GrMatFileOp(16), 0u);
}

TEST(GrMatFile, ImagesResolveIntoFileShadedMaterials) {
    HHandle t[2] = {Texture(1), Texture(2)};
    AmatWriter w;
    // Two layers sampling textures 1 and 0; layer 1 has transform 0 -> remap.
    w.Grmt(2, 2, 1, 4, 0x80).Grsn({{0, 1, u32(-1), 0, 1}, {3, 0, 0, 0x400, 0}}).Chunk(kChunkDx9s, {9});
    const u32 remap[] = {5};
    HGrMaterial m = GrMaterialCreateFromData(u32(w.bytes.size()), w.bytes.data(), 2, t, 1, remap, 0);
    // The same bytes, textures, remap and flags give the same material object, but a second handle
    // that has to be freed as well.
    HGrMaterial again = GrMaterialCreateFromData(u32(w.bytes.size()), w.bytes.data(), 2, t, 1, remap, 0);
    CIGrMaterial* object = GrMaterialFromHandle(m);
    EXPECT_EQ(object, GrMaterialFromHandle(again));
    EXPECT_EQ(GrMaterialIsValid(object), 1u);
    EXPECT_EQ(GrMatHasProgram(object), 1u);  // it carries 'DX9S'
    GrMaterialDrawInfo info{};
    GrMaterialGetDrawInfo(object, &info);
    EXPECT_EQ(info.sortOrder, 7u);  // sort code 4
    EXPECT_NE(info.shadingFlags & GR_SHADING_TRANSLUCENT, 0u);
    EXPECT_EQ(DdiMaterialQuery(info.shadingId), 1u);
    // limits[0] is read and written: it goes in as 8, the number of records r can take, and comes
    // back as 3 for this image of two layers.
    u32 limits[8] = {8};
    GrStageRecord r[8];
    u32 flags = 0, last = 0;
    ASSERT_EQ(DdiMaterialBind(info.shadingId, 0, limits, r, &flags, &last), 1u);
    ASSERT_EQ(limits[0], 3u);
    // The last number of a file layer is its texture slot and the second its coordinate set, so
    // {0, 1, -1, 0, 1} becomes slot 1 with source 1. The second layer names transform 0, which is
    // looked up in the caller's table: remap[0] is 5.
    EXPECT_EQ(r[0].textureSlot, 1);
    EXPECT_EQ(r[0].coordSource, 1);
    EXPECT_EQ(r[1].textureSlot, 0);
    EXPECT_EQ(r[1].transform, 5);
    const u32* outRemap = nullptr;
    u32 count = 0;
    const u8* chunk = static_cast<const u8*>(
        DdiMaterialGetChunk(info.shadingId, kChunkDx9s, &flags, &outRemap, &count));
    ASSERT_NE(chunk, nullptr);
    // The returned pointer is at the chunk's header, not its contents. The payload begins 8 bytes
    // in, where the single byte 9 was written.
    EXPECT_EQ(chunk[8], 9);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(outRemap[0], 5u);
    HandleFree(again);
    HandleFree(m);
    for (HHandle h : t) HandleFree(h);
}

TEST(GrMatFile, DamagedImagesGiveInvalidMaterialsThatDrawTheFallback) {
    kvtest::LogCapture log;
    HHandle t[2] = {Texture(3), Texture(4)};
    const u32 remap[] = {0};
    std::vector<AmatLayer> many(33, AmatLayer{3, 0, u32(-1), 0, 0});
    std::vector<u8> truncated = AmatWriter().Grmt(1, 1, 0, 1).Grsn({{0, 0, u32(-1), 0, 0}}).bytes;
    // GRSN is the last chunk here, so dropping 4 bytes cuts into it and leaves GRMT whole.
    truncated.resize(truncated.size() - 4);
    // textures and transforms are the counts passed by the caller, which may disagree with those
    // in the image. A null line means that the log is not checked for that case, not that nothing
    // is logged.
    struct Case {
        const char* what;
        std::vector<u8> image;
        u32 textures, transforms;
        const char* line;
    } cases[] = {
        {"version 3", AmatWriter(3).Grmt(1, 1, 0, 1).Grsn({{0, 0, u32(-1), 0, 0}}).bytes, 1, 0,
         "Incorrect version"},
        {"signature", std::vector<u8>(16, 7), 1, 0, "Incorrect signature"},
        {"short", std::vector<u8>(5, 0), 1, 0, "No or insufficient data"},
        {"no GRMT", AmatWriter().Grsn({{0, 0, u32(-1), 0, 0}}).bytes, 1, 0, nullptr},
        {"truncated GRSN", truncated, 1, 0, nullptr},
        {"slot out of range", AmatWriter().Grmt(1, 1, 0, 1).Grsn({{0, 0, u32(-1), 0, 1}}).bytes, 1,
         0, nullptr},
        {"transform out of range",
         AmatWriter().Grmt(1, 1, 1, 1).Grsn({{0, 0, 1, 0x400, 0}}).bytes, 1, 1, nullptr},
        {"33 layers", AmatWriter().Grmt(1, 1, 0, 1).Grsn(many).bytes, 1, 0, nullptr},
        {"three textures asked, two given",
         AmatWriter().Grmt(1, 3, 0, 1).Grsn({{0, 0, u32(-1), 0, 0}}).bytes, 2, 0,
         "Material expected 3 textures but got 2."},
        {"coordinate sets", AmatWriter().Grmt(9, 1, 0, 1).bytes, 1, 0,
         "Material texArrayRange 9 invalid."},
    };
    // A line repeated from one place is dropped for ten seconds: each case logs
    // ten seconds after the last, on a clock far from any other the process reads.
    static u32 run = 0;
    // The counter keeps repeated runs in one process apart. A run advances ten times by 10000 ms,
    // 100000 in all, well below the step of 0x100000 (1048576) between two starts, so no run sees
    // times that an earlier one used.
    ScopedVirtualClock clock(0x40000000u + run++ * 0x100000u);
    for (const Case& c : cases) {
        log.Clear();
        clock.Advance(10000);
        HGrMaterial m = GrMaterialCreateFromData(u32(c.image.size()), c.image.data(), c.textures, t,
                                                 c.transforms, remap, 0);
        // A damaged image does not give a null handle. Failure shows in the object's validity, so
        // callers cannot detect it from the handle.
        ASSERT_NE(m, nullptr) << c.what;
        CIGrMaterial* object = GrMaterialFromHandle(m);
        EXPECT_EQ(GrMaterialIsValid(object), 0u) << c.what;
        EXPECT_EQ(GrMaterialIsReady(object), 0u) << c.what;
        if (c.line) {
            EXPECT_EQ(log.Count(c.line), 1u) << c.what;
        }
        GrMaterialDrawInfo info{};
        GrMaterialGetDrawInfo(object, &info);
        u32 limits[8] = {8};
        GrStageRecord r[8];
        u32 flags = 0, last = 0;
        // A result of 0 does not mean that the outputs are untouched: limits[0] is still set, to
        // 2, for the fallback.
        EXPECT_EQ(DdiMaterialBind(info.shadingId, 0, limits, r, &flags, &last), 0u) << c.what;
        EXPECT_EQ(limits[0], 2u);
        HandleFree(m);
    }
    // Four textures where three are asked: only logged.
    HHandle four[4] = {t[0], t[1], t[0], t[1]};
    // The layer uses slot 2, the last of the three textures asked for, so the surplus fourth
    // texture is the one thing out of order.
    const std::vector<u8> image = AmatWriter().Grmt(1, 3, 0, 1).Grsn({{0, 0, u32(-1), 0, 2}}).bytes;
    HGrMaterial m = GrMaterialCreateFromData(u32(image.size()), image.data(), 4, four, 0, remap, 0);
    EXPECT_EQ(GrMaterialIsValid(GrMaterialFromHandle(m)), 1u);
    HandleFree(m);
    for (HHandle h : t) HandleFree(h);
}

namespace {

// Material files written into a temporary folder.
class GrMatFileLoad : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the template has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/grmatXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        texture = Texture(9);
    }
    void TearDown() override {
        // The probe is set for the process, not for a fixture. If NoDataYet stayed installed,
        // loads in later tests would be held back too.
        GrMaterialSetFileSizeProbe(nullptr);
        HandleFree(texture);
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    // Returns the name to load the file by, so a test can write and load in one go. An existing
    // file of that name is overwritten.
    std::u16string Write(const std::string& name, const std::vector<u8>& bytes) {
        FILE* out = std::fopen((dir + "/" + name).c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
        return Path(name);
    }
    std::u16string Path(const std::string& name) const {
        const std::string p = dir + "/" + name;
        // Each char is widened to one UTF-16 unit without decoding UTF-8, which is correct for
        // ASCII paths like those used here.
        return std::u16string(p.begin(), p.end());
    }
    // Passes the same texture and flags 0 each time, so two calls with one name ask for the same
    // material. A test that needs different flags calls GrMaterialLoad itself.
    HGrMaterial Load(const std::u16string& name) {
        return GrMaterialLoad(name.c_str(), 1, &texture, 0, nullptr, 0);
    }
    static std::vector<u8> Good() {
        return AmatWriter().Grmt(1, 1, 0, 4, 0x80).Grsn({{3, 0, u32(-1), 0, 0}}).bytes;
    }

    std::string dir;
    HHandle texture = nullptr;
    // Capturing starts when the fixture is constructed, so lines from earlier steps of a test are
    // counted too unless it calls Clear first.
    kvtest::LogCapture log;
};

// A size of 0 means that nothing has arrived yet, and GrMaterialPoll then leaves the file pending.
u32 NoDataYet(HHandle) { return 0; }
u32 DataThere(HHandle) { return 1; }  // the read then waits for the file layer

}  // namespace

TEST_F(GrMatFileLoad, TwoLoadsOfOneNameShareTheRecordAndTheData) {
    const std::u16string name = Write("a.amat", Good());
    const u32 files = GrMaterialFileCount();
    HGrMaterial a = Load(name);
    HGrMaterial b = Load(name);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(GrMaterialFileCount(), files + 1);
    // Same name, same textures and flags: one material on one data block.
    EXPECT_EQ(GrMaterialFromHandle(a), GrMaterialFromHandle(b));
    // The lookup result is not released anywhere here. The pointer is good only while some
    // material of the file is alive, so after the last HandleFree the test looks the name up again
    // instead of using it.
    CIGrMaterialFile* record = GrMaterialFileFind(name.c_str());
    ASSERT_NE(record, nullptr);
    // Other flags: another material, still the one data block and record.
    HGrMaterial c = GrMaterialLoad(name.c_str(), 1, &texture, 0, nullptr, 0x2);
    EXPECT_NE(GrMaterialFromHandle(c), GrMaterialFromHandle(a));
    EXPECT_EQ(GrMaterialFileCount(), files + 1);
    GrMaterialDrawInfo info{};
    GrMaterialGetDrawInfo(GrMaterialFromHandle(a), &info);
    EXPECT_EQ(info.sortOrder, 7u);  // the file's sort code 4
    EXPECT_NE(info.shadingFlags & GR_SHADING_TRANSLUCENT, 0u);
    EXPECT_EQ(GrMaterialIsValid(GrMaterialFromHandle(c)), 1u);
    HandleFree(a);
    HandleFree(b);
    EXPECT_EQ(GrMaterialFileFind(name.c_str()), record);
    // The last material gone, the data block takes its record with it.
    HandleFree(c);
    EXPECT_EQ(GrMaterialFileFind(name.c_str()), nullptr);
    EXPECT_EQ(GrMaterialFileCount(), files);
}

TEST_F(GrMatFileLoad, FilesArriveThroughThePollOrWhenFirstNeeded) {
    GrMaterialSetFileSizeProbe(NoDataYet);
    const std::u16string first = Write("first.amat", Good());
    const std::u16string second = Write("second.amat", Good());
    const u32 pending = GrMaterialFilePendingCount();
    HGrMaterial a = Load(first);
    HGrMaterial b = Load(second);
    EXPECT_EQ(GrMaterialFilePendingCount(), pending + 2);
    GrMaterialPoll();  // the file layer has nothing yet
    EXPECT_EQ(GrMaterialFilePendingCount(), pending + 2);

    // A synchronous need reads the file at once.
    EXPECT_EQ(GrMaterialIsValid(GrMaterialFromHandle(a)), 1u);
    EXPECT_EQ(GrMaterialFilePendingCount(), pending + 1);
    // The data there, the poll finishes the other one.
    GrMaterialSetFileSizeProbe(DataThere);
    GrMaterialPoll();
    EXPECT_EQ(GrMaterialFilePendingCount(), pending);
    EXPECT_EQ(GrMaterialIsValid(GrMaterialFromHandle(b)), 1u);
    HandleFree(a);
    HandleFree(b);
}

TEST_F(GrMatFileLoad, FailedReadsLeaveInvalidMaterialsThatDrawTheFallback) {
    std::vector<u8> version3 = AmatWriter(3).Grmt(1, 1, 0, 1).Grsn({{0, 0, u32(-1), 0, 0}}).bytes;
    struct Case {
        const char* file;
        std::vector<u8> bytes;  // empty: not written
        std::string line;       // the path is put before it
        bool keepsRecord;
    } cases[] = {
        {"v3.amat", version3, "': Incorrect version", true},
        {"sig.amat", std::vector<u8>(20, 1), "': Incorrect signature", true},
        {"short.amat", {0x41, 0x4D, 0x41}, "': No or insufficient data", true},
        {"missing.amat", {}, "' file not found", false},
    };
    const u32 files = GrMaterialFileCount();
    for (const Case& c : cases) {
        log.Clear();
        const std::u16string name = c.bytes.empty() ? Path(c.file) : Write(c.file, c.bytes);
        HGrMaterial m = Load(name);
        ASSERT_NE(m, nullptr) << c.file;
        // A missing file leaves no record: a later load tries the file again.
        EXPECT_EQ(GrMaterialFileCount(), files + (c.keepsRecord ? 1 : 0)) << c.file;
        CIGrMaterial* object = GrMaterialFromHandle(m);
        // Asking for validity also completes a read that is still pending, so it has to come
        // before the log is counted.
        EXPECT_EQ(GrMaterialIsValid(object), 0u) << c.file;
        const std::string path = dir + "/" + c.file;
        // The two kinds of failure are worded differently. A bad v3.amat gives "Failed to load
        // material from '<path>': Incorrect version", a missing file gives "Material '<path>' file
        // not found".
        const std::string expected =
            (c.keepsRecord ? "Failed to load material from '" : "Material '") + path + c.line;
        EXPECT_EQ(log.Count(expected), 1u) << c.file;
        GrMaterialDrawInfo info{};
        GrMaterialGetDrawInfo(object, &info);
        u32 limits[8] = {8};
        GrStageRecord r[8];
        u32 flags = 0, last = 0;
        EXPECT_EQ(DdiMaterialBind(info.shadingId, 0, limits, r, &flags, &last), 0u) << c.file;
        const u32* remap = nullptr;
        u32 count = 0;
        // No chunk is handed out for an invalid material, not even for v3.amat, whose bytes do
        // contain a GRMT chunk.
        EXPECT_EQ(DdiMaterialGetChunk(info.shadingId, kChunkGrmt, &flags, &remap, &count),
                  nullptr);
        HandleFree(m);
        EXPECT_EQ(GrMaterialFileCount(), files) << c.file;
    }
}

TEST_F(GrMatFileLoad, ArchiveFilesAreNamedByIdAndAMissingOneIsSilent) {
    u32 error = 0;
    HArchive archive = ArchiveOpen(Path("data.dat").c_str(), kFileWrite, &error, nullptr);
    ASSERT_NE(archive, nullptr) << error;
    // File ids are looked up in the default archive, so it must be set before the ids are used as
    // names.
    ArchiveSetDefault(archive);
    char16_t stored[4] = {}, missing[4] = {};
    FileIdToName(0x2345, stored);
    FileIdToName(0x2346, missing);
    HFile file = FileOpen(stored, kFileWrite, nullptr);
    ASSERT_NE(file, nullptr);
    // An image of version 5 without chunks is enough, since the version is what gets reported.
    const std::vector<u8> bad = AmatWriter(5).bytes;
    FileWrite(file, bad.data(), u32(bad.size()));
    HandleClose(file);

    HGrMaterial m = GrMaterialLoad(stored, 1, &texture, 0, nullptr, 0);
    EXPECT_EQ(GrMaterialIsValid(GrMaterialFromHandle(m)), 0u);
    // The log shows the id as six hex digits instead of the encoded name: 0x2345 appears as
    // 0x002345.
    EXPECT_EQ(log.Count("Failed to load material from '0x002345': Incorrect version"), 1u);
    log.Clear();
    HGrMaterial none = GrMaterialLoad(missing, 1, &texture, 0, nullptr, 0);
    EXPECT_EQ(GrMaterialIsValid(GrMaterialFromHandle(none)), 0u);
    // Leaving out the first letter makes the search match both "Material" and "material", and so
    // both forms of the failure line.
    EXPECT_EQ(log.Count("aterial"), 0u);
    // The missing file-id file keeps its record: asked again, it is not re-read.
    EXPECT_NE(GrMaterialFileFind(missing), nullptr);
    HandleFree(none);
    HandleFree(m);
    // The archive stops being the default before its handle is closed, so no lookup can reach a
    // closed archive. The wait that follows lets the file close before TearDown deletes the
    // folder.
    ArchiveSetDefault(nullptr);
    HandleClose(archive);
    EXPECT_TRUE(filetest::WaitClosed(Path("data.dat")));
}

TEST(GrMatFileExit, MaterialsStillLoadedAtExitAreLoggedNotFatal) {
    // In this style the child process runs the test binary afresh instead of continuing from a
    // fork, so materials and threads of earlier tests are not carried into it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            char tmpl[] = "/tmp/grmatexitXXXXXX";
            if (!mkdtemp(tmpl)) std::exit(3);
            const std::string path = std::string(tmpl) + "/kept.amat";
            const std::vector<u8> bytes = AmatWriter().Grmt(0, 0, 0, 1).bytes;
            FILE* out = std::fopen(path.c_str(), "wb");
            std::fwrite(bytes.data(), 1, bytes.size(), out);
            std::fclose(out);
            const std::u16string name(path.begin(), path.end());
            LogAddSink([](u32, const char16_t* text) {
                // EXPECT_EXIT matches its pattern against stderr, so the sink copies log lines
                // there, narrowing each unit to a char. The text it looks for is ASCII.
                for (const char16_t* p = text; *p; ++p) std::fputc(char(*p), stderr);
                std::fputc('\n', stderr);
            });
            GrMaterialLoad(name.c_str(), 0, nullptr, 0, nullptr, 0);  // never released
            std::remove(path.c_str());
            rmdir(tmpl);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "Material file '.*kept.amat' still loaded at exit");
}

TEST(GrMatFile, AnEffectOnlyImageIsValidAndItsStagesProduceNoPass) {
    HHandle t[1] = {Texture(5)};
    // There is no GRSN chunk, so the image describes no layers. The DX9S chunk alone makes it
    // valid, which the bare image below shows by differing in nothing else.
    const std::vector<u8> image = AmatWriter().Grmt(0, 1, 0, 1).Chunk(kChunkDx9s, {1, 2, 3, 4}).bytes;
    HGrMaterial m = GrMaterialCreateFromData(u32(image.size()), image.data(), 1, t, 0, nullptr, 0);
    CIGrMaterial* object = GrMaterialFromHandle(m);
    EXPECT_EQ(GrMaterialIsValid(object), 1u);
    EXPECT_EQ(GrMaterialIsReady(object), 1u);
    GrMaterialDrawInfo info{};
    GrMaterialGetDrawInfo(object, &info);
    u32 limits[8] = {8};
    GrStageRecord r[8];
    u32 flags = 0, last = 0;
    // Valid and ready do not promise a pass: with no layers to turn into stages, the bind still
    // returns 0.
    EXPECT_EQ(DdiMaterialBind(info.shadingId, 0, limits, r, &flags, &last), 0u);
    // Without the effect the same image stays invalid.
    const std::vector<u8> bare = AmatWriter().Grmt(0, 1, 0, 1).bytes;
    HGrMaterial n = GrMaterialCreateFromData(u32(bare.size()), bare.data(), 1, t, 0, nullptr, 0);
    EXPECT_EQ(GrMaterialIsValid(GrMaterialFromHandle(n)), 0u);
    HandleFree(n);
    HandleFree(m);
    HandleFree(t[0]);
}
