// Archive file 10 kept current from the authentication server: a download
// lands in the archive and the next link reports its new checksum; bad
// downloads leave the archive as it was and still end the wait.

#include "net/GcApiWorld.h"
#include "base/rtl/ByteLe.h"
#include "base/rtl/Crc.h"

namespace {

using namespace kvtest;
using loopsrv::EventKind;
using loopsrv::Role;

// Lets the client fetch archive file 10 from the loopback server and compares the archive with
// what the server sent. Restart puts a new server scenario in place, the file event marks the end
// of the transfer, and ArchiveFile10 then reads the stored bytes back. That helper returns an
// empty vector for a missing or unopenable file as well as for an empty one.
std::vector<u8> ArchiveFile10() {
    if (!ArchiveStreamExists(nullptr, kGcFile10Id, 0)) return {};
    HFile f = ArchiveFileOpen(nullptr, kGcFile10Id, 0, kFileRead, nullptr);
    if (!f) return {};
    u32 size = 0;
    const u8* d = static_cast<const u8*>(FileRead(f, &size));
    // The bytes are copied out before FileFreeData gives the buffer back.
    std::vector<u8> out(d, d + size);
    FileFreeData(f, d);
    HandleClose(f);
    return out;
}

class GcFile10Test : public GcApiTest {
protected:
    // The scenario is set between TearDown and SetUp so that the new server starts with it. File
    // 10 has to survive this, since the bad-download test writes it before the restart and reads
    // it afterwards.
    void Restart(const loopsrv::AuthScenario& a) {
        TearDown();
        config.auth = a;
        SetUp();
    }
};

TEST_F(GcFile10Test, ADownloadLandsInTheArchiveAndTheNextLinkSendsItsChecksum) {
    std::vector<u8> data(20000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = u8(i * 7 / 13);
    loopsrv::AuthScenario a;
    a.file10 = data;
    Restart(a);
    ASSERT_TRUE(WaitPosted(kGcEventFile10));
    EXPECT_EQ(GcGetFile10Status(), 0);
    EXPECT_EQ(ArchiveFile10(), data);
    loopsrv::Event e;
    ASSERT_TRUE(ServerGot(0x23, &e));
    // The checksum is 0 on the first link, before the download.
    EXPECT_EQ(e.msg.fields[0].num, 0u);
    // A new link reports the file's checksum, and nothing more is sent.
    GcConnCloseKind(kGcKindAuth);
    // A nonzero result means the auth link is no longer ready. Without this wait the login could
    // still run on the link being closed.
    ASSERT_TRUE(WaitFor([] {
        u32 key;
        return GcAuthGetConnection(&key) != 0;
    }));
    GcLogin(u"alice", u"correct horse", u"Aria", nullptr, 0);
    ASSERT_TRUE(WaitPosted(kGcEventLogin));
    // The search starts behind the first 0x23, which would otherwise match again with its checksum
    // of 0.
    ASSERT_TRUE(loopsrv::ServerWait(server, {EventKind::Recv, Role::Auth, 0x23, 0, e.index + 1}, 5000, &e));
    EXPECT_EQ(e.msg.fields[0].num, u32(CrcCompute(0, data.data(), data.size())));
    // The one post is from the first download; a matching checksum must not cause a second.
    EXPECT_EQ(PostCount(kGcEventFile10), 1u);
}

TEST_F(GcFile10Test, ABadDownloadLeavesTheArchiveAsItWasAndStillEndsTheWait) {
    const std::vector<u8> old = {1, 2, 3};
    HFile f = ArchiveFileOpen(nullptr, kGcFile10Id, 0, kFileWrite, nullptr);
    ASSERT_NE(f, nullptr);
    FileWrite(f, old.data(), u32(old.size()));
    HandleClose(f);
    // Builds a download as it arrives: the size at byte 0, the checksum at byte 4, both
    // little-endian, then the data.
    auto collected = [](u32 size, u32 crc, std::vector<u8> data) {
        std::vector<u8> c(8);
        LePut32(c.data(), size);
        LePut32(c.data() + 4, crc);
        c.insert(c.end(), data.begin(), data.end());
        return c;
    };
    const std::vector<u8> plain = {9, 9, 9, 9};
    struct Case {
        const char* what;
        std::vector<u8> bytes;
    };
    // Each case breaks one thing. The six bytes of 9 carry the right checksum for their first
    // four, so only the surplus can refuse them; 32769 is one above the size the second case
    // declares.
    const Case cases[] = {
        {"one empty chunk", {}},
        {"larger than any file", collected(32768, 0, std::vector<u8>(40000, 1))},
        {"more data than its size", collected(4, CrcCompute(0, plain.data(), 4), std::vector<u8>(6, 9))},
        {"size above the limit", collected(32769, 0, std::vector<u8>(100, 1))},
        {"wrong checksum", collected(4, 1234, plain)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        loopsrv::AuthScenario a;
        a.file10Collected = c.bytes;
        Restart(a);
        ASSERT_TRUE(WaitPosted(kGcEventFile10));
        // Status 0 says the wait is over, not that the file is good; the archive comparison shows
        // that the download was dropped.
        EXPECT_EQ(GcGetFile10Status(), 0);
        EXPECT_EQ(ArchiveFile10(), old);
    }
}

}  // namespace
