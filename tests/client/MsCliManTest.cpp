// The map manifest: the store of fetched versions in archive file 5, the
// phase buffers and the download phases, with the downloader replaced by a
// recorder and the store kept in a test archive on a virtual clock.

#include "base/rtl/ByteLe.h"
#include "base/rtl/Time.h"
#include "client/MsCliMan.h"
#include "platform/storage/File.h"
#include "platform/storage/FileTestUtil.h"

#include "CliKit.h"

#include <algorithm>
#include <vector>

namespace {

using namespace kvtest;
using loopsrv::Num;

// Plays the downloader and the server for the map manifest. The services write every call into the
// one DnWorld, and a completion is either run at once or kept in pending for the test to run
// later. On the server's side Phase opens a buffer with 411 and fills it with 409, and Done gives
// the order to download with 410. Finished versions go into a store in the test archive, whose age
// is measured on the virtual clock.
struct DnWorld {
    std::vector<std::string> calls;
    void (*pending)() = nullptr;
    bool immediate = true;
};
DnWorld& Dn() {
    static DnWorld w;
    return w;
}

// The services are plain function pointers, so the lambdas capture nothing and reach their state
// through Dn().
const MsCliManServices kServices = [] {
    MsCliManServices s{};
    s.RequestFiles = [](u32 count, const u32* ids, u32 flags) {
        // Reads the first id without a check, so a test must not order a download with an empty
        // buffer.
        Dn().calls.push_back("request " + std::to_string(count) + " " + std::to_string(ids[0]) + " " +
                             std::to_string(flags));
    };
    s.OnComplete = [](void (*cb)(), u32 all) {
        Dn().calls.push_back("on complete " + std::to_string(all));
        // The callback runs inside OnComplete, so by the time the order returns the download is
        // already finished.
        if (Dn().immediate) cb();
        else Dn().pending = cb;
    };
    s.RemoveOnComplete = [](void (*)()) { Dn().calls.push_back("remove"); };
    s.CancelAll = [] { Dn().calls.push_back("cancel"); };
    return s;
}();

// A phase buffer: count, first id, then delta bytes as given.
// Sized once, so that no copy lands in a buffer of the six header bytes alone.
std::vector<u8> Ids(u16 count, u32 first, const std::vector<u8>& deltas = {}) {
    // Two bytes of count and four of first id make the six.
    std::vector<u8> b(6 + deltas.size());
    LePut16(b.data(), count);
    LePut32(b.data() + 2, first);
    std::copy(deltas.begin(), deltas.end(), b.begin() + 6);
    return b;
}

class MsCliManTest : public CliTest {
protected:
    void SetUp() override {
        u32 error = 0;
        // The archive is opened before the client starts and closed after it has stopped, so the
        // store can be read and saved at any time between.
        archive = ArchiveOpen(dir.Path("data.dat").c_str(), 3, &error, nullptr);
        ASSERT_NE(archive, nullptr) << error;
        ArchiveSetDefault(archive);
        CliTest::SetUp();
        mode = TimeGetClockMode();
        slot = ITime::SlotCreate();
        PropSet(kPropSlotTime, slot);
        TimeSetVirtual(100000, 130000000000000000ull);
        TimeSetClockMode(kTimeClockVirtual);
        MsCliManSetHooksForTest(&kServices);
        // Dn() outlives a single test, so calls and a pending callback from the one before must be
        // cleared.
        Dn() = DnWorld{};
    }
    void TearDown() override {
        MsCliManSetHooksForTest(nullptr);
        TimeSetClockMode(mode);
        PropSet(kPropSlotTime, nullptr);
        ITime::SlotDestroy(slot);
        CliTest::TearDown();
        ArchiveSetDefault(nullptr);
        if (archive) HandleClose(archive);
        EXPECT_TRUE(filetest::WaitClosed(dir.Path("data.dat")));
    }
    bool Phase(u32 phase, const std::vector<u8>& bytes) {
        if (!Send({411, {Num(phase)}})) return false;
        const u32 n = u32(bytes.size());
        return Send({409, {Num(n), loopsrv::Bytes(bytes)}});
    }
    bool Done(u32 phase, u32 map, u32 version) { return Send({410, {Num(phase), Num(map), Num(version)}}); }
    // The map's version fetched through a phase-3 download.
    void Fetch(u32 map, u32 version) {
        // An order for phase 3 downloads the ids that came in the buffer of phase 1.
        ASSERT_TRUE(Phase(1, Ids(1, 1000)));
        ASSERT_TRUE(Done(3, map, version));
    }
    filetest::TempFolder dir;
    HArchive archive = nullptr;
    u32 mode = 0;
    void* slot = nullptr;
};

TEST_F(MsCliManTest, PhaseBuffersDecodeTheirDeltas) {
    // A single delta byte d moves on by d + 1: after 100, a 0 gives 101 and 253 gives 355. The
    // byte 254 announces a two-byte delta and 255 a four-byte one; the examples step by 256 and
    // 65536. A count of 0 is valid whatever follows it.
    struct Case {
        const char* name;
        std::vector<u8> bytes;
        u32 ok;
        std::vector<u32> ids;
    } cases[] = {
        {"empty", {}, 1, {}},
        {"one byte", {1}, 0, {}},
        {"count 0", {0, 0, 9}, 1, {}},
        {"a count without its first id", {1, 0, 5, 0, 0}, 0, {}},
        {"byte deltas", Ids(3, 100, {0, 253}), 1, {100, 101, 355}},
        {"a short delta", Ids(2, 100, {254, 1, 0}), 1, {100, 356}},
        {"a long delta", Ids(2, 100, {255, 0, 0, 1, 0}), 1, {100, 65636}},
        {"a delta past the end", Ids(2, 100, {254, 1}), 0, {}},
    };
    for (const Case& c : cases) {
        // The 7 shows that ids are appended to what is there. On failure nothing is added, not
        // even a first id that could be read.
        std::vector<u32> out = {7};
        EXPECT_EQ(MsCliManDecodeIds(c.bytes.data(), u32(c.bytes.size()), &out), c.ok) << c.name;
        std::vector<u32> want = {7};
        want.insert(want.end(), c.ids.begin(), c.ids.end());
        EXPECT_EQ(out, want) << c.name;
    }
}

TEST_F(MsCliManTest, TheStoreLastsADayAndVersionsThatMatchAreNotAskedFor) {
    ASSERT_TRUE(Enter(5, kMapPlain));
    MsCliManUpdate();
    EXPECT_EQ(SentCodes(), std::vector<u32>{153}) << "nothing queued: the map bits";
    Fetch(40, 9);
    // Phase 3 asks for its one file with flags 9 and waits with 0; phase 0 uses flags 3 and 1 in a
    // later test.
    EXPECT_EQ(Dn().calls, (std::vector<std::string>{"request 1 1000 9", "on complete 0"}));
    EXPECT_EQ(MsCliManGetVersion(40), 9u);
    EXPECT_EQ(SentCodes(), std::vector<u32>{153});

    ASSERT_TRUE(Send({417, {Num(2), Num(40), Num(9), Num(900), Num(1)}}));
    EXPECT_EQ(SentCodes(), std::vector<u32>{153}) << "map 40 matches and map 900 is skipped";
    // Version 10 no longer matches the stored 9, and map 41 is not stored at all. Both are queued,
    // but only one request goes out at a time.
    ASSERT_TRUE(Send({417, {Num(2), Num(40), Num(10), Num(41), Num(1)}}));
    const std::vector<loopsrv::Msg> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, 154u);
    EXPECT_EQ(sent[0].fields[0].num, 40u) << "the oldest queued map first";

    MsCliManStop();  // saves and forgets
    EXPECT_EQ(MsCliManGetVersion(40), 0u);
    struct Case {
        u32 hours;  // since the store's stamp
        u32 version;
    } cases[] = {{0, 9}, {23, 9}, {25, 0}};
    u32 hours = 0;
    for (const Case& c : cases) {
        // The clock only takes steps, so the hours already passed are subtracted: 0, then 23, then
        // 2.
        TimeAdvanceVirtual((c.hours - hours) * 3600000u);
        hours = c.hours;
        MsCliManUpdate();  // reads the file again
        EXPECT_EQ(MsCliManGetVersion(40), c.version) << c.hours << " hours";
        // This stop must not renew the stamp. If it did, the store would be only 2 hours old at 25
        // hours and map 40 would still have its version.
        MsCliManStop();
    }

    Fetch(40, 9);
    MsCliManStop();
    PropSet(kPropSlotTime, nullptr);
    // The time is started again in a new slot, at a value below the store's stamp. The old slot is
    // taken out of use before it is destroyed, and the member is updated so that TearDown destroys
    // the new one.
    ITime::SlotDestroy(slot);
    slot = ITime::SlotCreate();
    PropSet(kPropSlotTime, slot);
    TimeSetVirtual(100000, 120000000000000000ull);
    MsCliManUpdate();
    EXPECT_EQ(MsCliManGetVersion(40), 0u) << "a stamp in the future resets the store";
}

TEST_F(MsCliManTest, AHigherPriorityPhaseCancelsALowerOneAndALowerOneIsDropped) {
    ASSERT_TRUE(Enter(5, kMapPlain));
    // Completions are held back, so the first download is still running when the next order
    // arrives.
    Dn().immediate = false;
    ASSERT_TRUE(Phase(1, Ids(1, 500)));
    ASSERT_TRUE(Done(3, 40, 2));  // priority 1
    ASSERT_TRUE(Phase(1, Ids(1, 600)));
    ASSERT_TRUE(Done(0, 40, 3));  // priority 3
    ASSERT_TRUE(Phase(1, Ids(1, 700)));
    ASSERT_TRUE(Done(3, 41, 2));  // priority 1 again
    // The second order removes the old callback before it cancels, then starts its own request.
    // The third leaves no call at all.
    EXPECT_EQ(Dn().calls, (std::vector<std::string>{"request 1 500 9", "on complete 0", "remove", "cancel",
                                                    "request 1 600 3", "on complete 1"}));
    ASSERT_NE(Dn().pending, nullptr);
    // The second order has overwritten the first callback here, so this completes phase 0.
    Dn().pending();
    EXPECT_EQ(SentCodes(), std::vector<u32>{142}) << "phase 0 done";
    EXPECT_EQ(MsCliManGetVersion(40), 0u) << "phase 0 sets a version only in an instance with teams";
}

TEST_F(MsCliManTest, BrokenPhaseOrdersAreDroppedWithOneLine) {
    ASSERT_TRUE(Enter(5, kMapPlain));
    const std::vector<u8> block(1024, 0);
    struct Case {
        const char* name;
        std::vector<loopsrv::Msg> msgs;
        const char* line;
    } cases[] = {
        {"409 without a phase", {{409, {Num(2), loopsrv::Bytes({1, 2})}}}, "no phase is receiving"},
        {"411 phase 2", {{411, {Num(2)}}}, "Invalid manifest phase"},
        {"410 phase 4", {{410, {Num(4), Num(40), Num(1)}}}, "dropped: phase 4"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        // A dropped message still counts as handled, so the log line is the only sign of it.
        for (const loopsrv::Msg& m : c.msgs) ASSERT_TRUE(Send(m));
        EXPECT_EQ(log.Count(c.line), 1u) << c.name;
    }
    {
        LogCapture log;
        ASSERT_TRUE(Send({411, {Num(0)}}));
        // The loop runs once more than there are whole blocks in the limit, so the last block goes
        // past it and is the only one to log.
        for (u32 i = 0; i <= kMsCliManPhaseLimit / 1024; ++i) ASSERT_TRUE(Send({409, {Num(1024), loopsrv::Bytes(block)}}));
        EXPECT_EQ(log.Count("phase data past"), 1u);
    }
    {
        LogCapture log;
        ASSERT_TRUE(Enter(5, kMapPlain, kMsCliInstanceNone));
        ASSERT_TRUE(Done(3, 40, 1));
        EXPECT_EQ(log.Count("outside an instance"), 1u);
    }
    // None of the broken orders got as far as the downloader.
    EXPECT_TRUE(Dn().calls.empty());
}

}  // namespace
