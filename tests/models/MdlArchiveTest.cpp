// The bloat against a real archive: the streams it writes and the animation
// files it merges.
#include "models/MdlDecomp.h"
#include "models/MdlFormat.h"

#include "MdlTestKit.h"
#include "net/LogCapture.h"
#include "platform/io/ExeIo.h"
#include "platform/storage/File.h"
#include "platform/storage/FileTestUtil.h"

#include <gtest/gtest.h>

#include <string>

using namespace mdltest;

namespace {

// Gives each test a new archive in a temporary folder and makes it the default, which is what the
// null archive argument in Put, Get and the model calls stands for.
class MdlArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ExeIoEnsureStarted();
        u32 error = 0;
        m_archive = ArchiveOpen(m_path.c_str(), kFileWrite, &error, nullptr);
        ASSERT_NE(m_archive, nullptr) << error;
        ArchiveSetDefault(m_archive);
    }
    // The default is cleared before the handle closes, so that no call with a null archive can
    // reach a closed one. WaitClosed comes last because m_dir is destroyed after TearDown, when
    // the archive file must no longer be in use.
    void TearDown() override {
        ArchiveSetDefault(nullptr);
        HandleClose(m_archive);
        filetest::WaitClosed(m_path);
    }
    static void Put(u32 id, u32 stream, const Bytes& bytes) {
        HFile f = ArchiveFileOpen(nullptr, id, stream, kFileWrite, nullptr);
        ASSERT_NE(f, nullptr);
        FileWrite(f, bytes.data(), u32(bytes.size()));
        HandleClose(f);
    }
    // An absent stream and an empty one both come back as an empty vector. The bytes are copied
    // out before FileFreeData gives up the read buffer.
    static Bytes Get(u32 id, u32 stream) {
        if (!ArchiveStreamExists(nullptr, id, stream)) return {};
        HFile f = ArchiveFileOpen(nullptr, id, stream, kFileRead, nullptr);
        u32 size = 0;
        const u8* data = static_cast<const u8*>(FileRead(f, &size));
        Bytes out(data, data + size);
        FileFreeData(f, data);
        HandleClose(f);
        return out;
    }
    // Stores and bloats a model under its id.
    static u32 Store(u32 id, const MwModel& m) {
        // Stream 0 keeps the stored form, so that a model stored later can merge this file by its
        // name.
        Bytes stored = MwWriteModel(m);
        Put(id, 0, stored);
        return MdlBloat(id, u32(stored.size()), stored.data(), nullptr);
    }
    static std::u16string Name(u32 id) {
        char16_t n[4];
        FileIdToName(id, n);
        return n;
    }

    filetest::TempFolder m_dir;
    // Must stay declared after m_dir, whose Path call initialises it.
    std::u16string m_path = m_dir.Path("data.dat");
    HArchive m_archive = nullptr;
};

// An animation file whose one event carries its tag.
MwModel Anim(u32 signature, std::vector<u32> ids, u8 tag) {
    MwModel m = SmallModel();
    m.parts.clear();
    m.sounds.clear();
    m.soundNames.clear();
    m.signature = signature;
    m.sequences.clear();
    // Each sequence spans 0 to 100 and owns events from 0 up to but not including 1, so all ids of
    // the file share its one event.
    for (u32 id : ids) m.sequences.push_back({id, 0, 100, 0, 1, 0, 0});
    m.eventTimes = {5};
    m.eventValues = {tag};
    return m;
}

}  // namespace

TEST_F(MdlArchiveTest, TypeFiveFinishesOnTheSecondCall) {
    MwModel m = SmallModel();
    m.type = 5;
    m.image = {1, 2, 3};
    m.secondImage = {4, 5};
    Bytes stored = MwWriteModel(m);
    void* state = nullptr;
    // Type 5 takes two calls. The first writes streams 2 and 11 and leaves a state; the second
    // must get that state back, writes streams 1 and 12 and resets the pointer to null.
    EXPECT_EQ(MdlBloat(0x200, u32(stored.size()), stored.data(), &state), 1u);
    ASSERT_NE(state, nullptr);
    EXPECT_FALSE(Get(0x200, 2).empty());
    EXPECT_FALSE(Get(0x200, 11).empty());
    EXPECT_TRUE(Get(0x200, 1).empty());
    EXPECT_EQ(MdlBloat(0x200, u32(stored.size()), stored.data(), &state), 1u);
    EXPECT_EQ(state, nullptr);
    EXPECT_EQ(Get(0x200, 1), m.image);
    EXPECT_EQ(Get(0x200, 12), m.secondImage);
    EXPECT_EQ(Chunks(Get(0x200, 2)).count(4001), 1u);

    // The UI pictures alone, from stream 0.
    Put(0x201, 0, stored);
    // Only stream 0 was put for 0x201, so stream 12 can come from nowhere but this call.
    EXPECT_EQ(IMdlDecompUnpackUiImpostor(0x201), 1u);
    EXPECT_EQ(Get(0x201, 12), m.secondImage);
    kvtest::LogCapture log;
    EXPECT_EQ(IMdlDecompUnpackUiImpostor(0x202), 0u);
    EXPECT_EQ(log.Count("IMdlDecompUnpackUiImpostor: unable to lock file 202"), 1u);
}

TEST_F(MdlArchiveTest, AnimationFilesMerge) {
    const u32 sig = SmallModel().signature;
    // Files 0x301 and 0x302 both offer id 7, and 0x301 also offers id 8, which the model has
    // itself. The differing tags show in the merged events which file won.
    ASSERT_EQ(Store(0x301, Anim(sig, {7, 8}, 0xA1)), 1u);
    ASSERT_EQ(Store(0x302, Anim(sig, {7}, 0xB2)), 1u);
    ASSERT_EQ(Store(0x303, Anim(sig + 1, {9}, 0xC3)), 1u);
    MwModel m = SmallModel();
    // Two sequences of id 3 (variants): the model keeps both.
    m.sequences = {{0, 0, 100, 0, 0, 0, 0}, {3, 0, 100, 0, 1, 0, 0}, {3, 0, 100, 0, 1, 0, 0}, {8, 0, 100, 1, 2, 0, 0}};
    // Nothing is stored as 0x3FF. That file and 0x303, with its other signature, are skipped with
    // a log line each, and the bloat still returns 1.
    m.animFiles = {Name(0x301), Name(0x302), Name(0x303), Name(0x3FF)};
    kvtest::LogCapture log;
    ASSERT_EQ(Store(0x300, m), 1u);
    EXPECT_EQ(log.Count("MdlBloat: Model signatures differ"), 1u);
    EXPECT_EQ(log.Count("MdlBloat: unable to find anim file 0x3ff"), 1u);
    EXPECT_EQ(log.Count("failed to combine skeleton"), 2u);
    EXPECT_EQ(log.Count("sequence id 0 dropped"), 1u);

    auto chunks = Chunks(Get(0x300, 2));
    const Bytes& list = chunks.at(4008);
    EXPECT_EQ(LeGet32(&list[0]), 2u);
    const Bytes& s = chunks.at(4001);
    MdlSkelLayout l;
    ASSERT_EQ(MdlSkelWalk(u32(s.size()), s.data(), &l), 0u);
    // Ids 3 (twice) and 8 the model's own, 7 from the earlier file; one event each.
    struct Want {
        // 0 for the model's own sequences, 1 for the one taken from 0x301.
        u8 source;
        u32 id;
        u8 event;
    } want[] = {{0, 3, 7}, {0, 3, 7}, {1, 7, 0xA1}, {0, 8, 8}};
    ASSERT_EQ(l.count[kSkSequences], 4u);
    ASSERT_EQ(l.count[kSkEvents], 4u);
    // The section holds the four 4-byte event times first, then one value byte for each event,
    // hence the skip of 16.
    const u8* values = &s[l.offset[kSkEvents]] + 4 * 4;
    for (u32 k = 0; k < 4; ++k) {
        // A runtime sequence takes 23 bytes: source byte, id, start, end, first event, event end
        // and two loop words. Both sequences of id 3 use event 0 of the stored model but get a
        // copy each, so entry k owns just event k.
        const u8* q = &s[l.offset[kSkSequences]] + 23 * k;
        EXPECT_EQ(q[0], want[k].source);
        EXPECT_EQ(LeGet32(q + 1), want[k].id);
        EXPECT_EQ(q[13], k);
        EXPECT_EQ(q[14], k + 1);
        EXPECT_EQ(values[k], want[k].event);
    }
}
