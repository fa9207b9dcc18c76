// Map travel: the reconnect record, the hello, redirects and the connection
// events, with the server connection replaced by a recorder.

#include "engine/agent/AgApi.h"
#include "base/rtl/Crc.h"
#include "base/rtl/Time.h"
#include "client/ChCliApi.h"
#include "client/CliUiMsg.h"
#include "platform/storage/File.h"
#include "platform/storage/FileTestUtil.h"
#include "platform/system/Build.h"

#include "CliKit.h"

#include <algorithm>

namespace {

using namespace kvtest;
using loopsrv::Num;
using loopsrv::Text;

// Takes the client through map travel and checks the calls made on the recorded server connection,
// the messages sent, the broadcasts and the reconnect record on disk. The record lives in the
// default archive, so the fixture opens one in a temporary folder before the client starts and
// closes it only after the client has stopped. PlayInto runs the full path into a map: request,
// answer, connection attempt, entry and ready. Closed then ends the connection with a reason,
// which decides whether the record stays.
class MsCliGameTest : public CliTest {
protected:
    // The default archive is set outside the context table.
    void SetUp() override {
        u32 error = 0;
        archive = ArchiveOpen(dir.Path("data.dat").c_str(), 3, &error, nullptr);
        ASSERT_NE(archive, nullptr) << error;
        ArchiveSetDefault(archive);
        CliTest::SetUp();
    }
    void TearDown() override {
        CliTest::TearDown();
        ArchiveSetDefault(nullptr);
        if (archive) HandleClose(archive);
        // The archive's handle must be the last one on the file; one left open elsewhere fails the
        // test here.
        EXPECT_TRUE(filetest::WaitClosed(dir.Path("data.dat")));
    }
    bool RecordOnDisk() { return ArchiveStreamExists(nullptr, kMsCliRecordFileId, 0); }
    // Into a map through the whole entry: request, attempt, entry, ready.
    void PlayInto(u32 map) {
        MsCliPlay(1);
        // These values return in the reconnect call: 0x1234 as 4660, 0xAB as 171, and 9 as it is.
        Answer(0, 0x1234, map, 0xAB, 9);
        Attempt(0);
        ASSERT_TRUE(Enter(5, map));
        ASSERT_TRUE(Send({401, {}}));
    }

    filetest::TempFolder dir;
    HArchive archive = nullptr;
};

TEST_F(MsCliGameTest, TheRecordIsSeventyThreeBytesValidForTenMinutesOfItsBuild) {
    MsCliSavedServer r{};
    r.build = 77;
    r.token = 0x01020304;
    r.mapId = 12;
    r.reconnectable = 1;
    r.address[0] = 0xAA;
    r.value = 5;
    r.playFlag = 1;
    r.accessKey[15] = 0x5A;
    r.minutes = 1000;
    u8 bytes[kMsCliRecordBytes];
    MsCliRecordBuild(&r, bytes);
    EXPECT_EQ(bytes[0], 1);
    // Numbers are stored low byte first, so the token 0x01020304 puts 0x04 at offset 5.
    EXPECT_EQ(bytes[5], 0x04);
    EXPECT_EQ(bytes[17], 0xAA);
    // This is the last of 16 key bytes, so the key fills offsets 49 to 64.
    EXPECT_EQ(bytes[64], 0x5A);
    u32 crc;
    std::memcpy(&crc, bytes + 69, 4);
    // The checksum covers the 69 bytes before it, and its own four bring the record to 73.
    EXPECT_EQ(crc, CrcCompute(0, bytes, 69));

    const struct {
        u32 now;
        u32 valid;
    } cases[] = {{999, 0}, {1000, 1}, {1005, 1}, {1010, 1}, {1011, 0}};
    for (const auto& c : cases) {
        MsCliSavedServer out{};
        EXPECT_EQ(MsCliRecordParse(bytes, kMsCliRecordBytes, 77, c.now, &out), c.valid) << c.now;
        if (c.valid) {
            EXPECT_EQ(out.token, r.token);
        }
    }
    MsCliSavedServer out{};
    // A different build, a missing byte and a changed byte each make the record invalid, even
    // within its ten minutes.
    EXPECT_EQ(MsCliRecordParse(bytes, kMsCliRecordBytes, 78, 1000, &out), 0u);
    EXPECT_EQ(MsCliRecordParse(bytes, kMsCliRecordBytes - 1, 77, 1000, &out), 0u);
    bytes[30] ^= 1;
    EXPECT_EQ(MsCliRecordParse(bytes, kMsCliRecordBytes, 77, 1000, &out), 0u);
}

TEST_F(MsCliGameTest, AReconnectableMapKeepsItsRecordAndAnotherDeletesIt) {
    PlayInto(kMapReconnect);
    EXPECT_TRUE(RecordOnDisk());
    MsCliSavedServer saved{};
    ASSERT_EQ(MsCliRecordLoad(&saved), 1u);
    EXPECT_EQ(saved.token, 0x1234u);
    EXPECT_EQ(saved.playFlag, 1u);
    EXPECT_EQ(saved.build, BuildGetNumber());
    // Reason 7 keeps the record for a reconnect; the next test closes with 3 and loses it.
    Closed(7);
    EXPECT_TRUE(RecordOnDisk());
    EXPECT_EQ(Last(UI_MSG_GAME_CONNECTION_CLOSED)->words[0], 7u);
    EXPECT_EQ(MsCliIsInGame(), 0u);
    // Once the connection is closed the map id reads 877 and no longer names the map that was
    // left.
    EXPECT_EQ(MsCliGetMapId(), 877u);

    Tw().calls.clear();
    EXPECT_EQ(MsCliReconnect(), 1u);
    // The call is built from the saved record: token 4660, map 12, first address byte 171 and
    // value 9.
    EXPECT_EQ(Tw().calls, std::vector<std::string>{"connect 4660 12 171 9 0 1"});
    // The reconnect is finished and closed again, so that the next play does not start while it is
    // under way.
    Attempt(0);
    Closed(7);

    // A map of type 0 writes no record, and an old one is gone once its
    // connection closes.
    PlayInto(kMapReconnect);
    Closed(7);
    ASSERT_TRUE(RecordOnDisk());
    PlayInto(kMapPlain);
    Closed(7);
    EXPECT_FALSE(RecordOnDisk());
}

TEST_F(MsCliGameTest, AClosedConnectionWithAnotherReasonDeletesTheRecord) {
    PlayInto(kMapReconnect);
    Closed(3);
    EXPECT_FALSE(RecordOnDisk());
    EXPECT_EQ(MsCliReconnect(), 0u);
}

TEST_F(MsCliGameTest, ARedirectDuringAnAttemptIsTakenAfterIt) {
    MsCliPlay(0);
    Answer(0, 1, kMapPlain);
    // The play request and the connect that follows its answer.
    ASSERT_EQ(Tw().calls.size(), 2u);
    std::vector<u8> address(24, 0);
    address[0] = 0x42;
    // The redirect names token 77 and an address that starts with 0x42. It has to wait, because
    // the first attempt has no result yet.
    ASSERT_TRUE(Send({423, {loopsrv::Bytes(address), Num(77), Num(0xFF), Num(kMapReconnect), Num(1), Num(3)}}));
    EXPECT_EQ(Tw().calls.size(), 3u) << "only the district language while connecting";
    EXPECT_EQ(Tw().calls.back(), "language -1");
    // The failed attempt is reported with its own code 5 first, and only then is the waiting
    // redirect used; 0x42 shows up as 66 in the call.
    Attempt(5);
    EXPECT_EQ(Last(UI_MSG_GAME_CONNECT_RESULT)->words[0], 5u);
    EXPECT_EQ(Tw().calls.back(), "connect 77 12 66 3 0 0");
    EXPECT_TRUE(MsCliIsBusy());
}

TEST_F(MsCliGameTest, TheHelloGoesOutOnTheSecondEventWithSupportedLanguagesOnly) {
    // Languages 7 and 6 are not supported, and each goes out as 0. The later pair 3 and 2 is sent
    // unchanged.
    Tw().prefs[0] = 7;
    Tw().prefs[1] = 6;
    ASSERT_TRUE(Enter(5, kMapPlain));
    // Entry alone is not enough; the hello waits until the connection attempt has succeeded as
    // well.
    EXPECT_TRUE(Sent().empty());
    Attempt(0);
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, 152u);
    EXPECT_EQ(sent[0].fields[0].num, 0u);
    EXPECT_EQ(sent[0].fields[1].num, 0u);

    // Closing forgets both events, so the hello has to wait for both again. This time they come in
    // the opposite order, and it goes out on the entry.
    Closed(1);
    Tw().prefs[0] = 3;
    Tw().prefs[1] = 2;
    Attempt(0);
    EXPECT_TRUE(Sent().empty());
    ASSERT_TRUE(Enter(5, kMapPlain));
    sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].fields[0].num, 3u);
    EXPECT_EQ(sent[0].fields[1].num, 2u);
    ASSERT_TRUE(Send({396, {}}));
    EXPECT_EQ(SentCodes(), std::vector<u32>{143});
}

TEST_F(MsCliGameTest, RequestAnswersConnectRetreatOrReport) {
    MsCliTravel(4, std::vector<u8>(16, 1).data());
    // Refused travel is not reported as a connect result. The client travels back instead, and the
    // failure of that request stays quiet too.
    Answer(20, 0, 0);
    EXPECT_EQ(Tw().calls.back(), "travel 1 0 0 -3 -1");
    Answer(1, 0, 0);
    EXPECT_EQ(HeardCount(UI_MSG_GAME_CONNECT_RESULT), 0u);
    MsCliPlay(0);
    // A refused play request has nothing to fall back to, so the same code 20 reaches the
    // interface.
    Answer(20, 0, 0);
    EXPECT_EQ(Last(UI_MSG_GAME_CONNECT_RESULT)->words[0], 20u);
    Tw().calls.clear();
    // The retry repeats the last request, which was the play and not the earlier travel.
    MsCliRetryRequest();
    EXPECT_EQ(Tw().calls, std::vector<std::string>{"play"});
    ASSERT_TRUE(Send({404, {Num(kMapReconnect)}}));
    EXPECT_EQ(Tw().calls.back(), "travel 1 12 0 -3 -1");
}

// An entry position that is not finite, or off the loaded map, fails the
// load with one log line and tells the server (146), where the player once
// waited on the loading screen for ever. The map's files stay.
TEST_F(MsCliGameTest, AnEntryPositionThatIsNoPlaceFailsTheLoad) {
    LogCapture log;
    const u32 id = 0x201;
    const float nan = __builtin_nanf("");
    // No map bounds are set yet, so a position that is not a number has to fail without them.
    ASSERT_TRUE(Send({408, {Num(id), Point(nan, 2), Num(0), Num(255), Num(0)}}));
    EXPECT_EQ(SentCodes(), std::vector<u32>{146});
    EXPECT_EQ(log.Count("entered at a position that is not finite"), 1u);
    const float rect[4] = {-100, -100, 100, 100};
    AgApiSetMapBounds(rect);
    // 1e6 is finite and passes the first check; only the bounds of 100 to each side of the origin
    // turn it away.
    ASSERT_TRUE(Send({408, {Num(id), Point(1e6f, 2), Num(0), Num(255), Num(0)}}));
    EXPECT_EQ(SentCodes(), std::vector<u32>{146});
    EXPECT_EQ(log.Count("off the map; the load fails"), 1u);
    ASSERT_TRUE(Send({408, {Num(id), Point(10, 2), Num(0), Num(255), Num(0)}}));
    EXPECT_EQ(SentCodes(), std::vector<u32>{151}) << "inside the map";
}

// The server ends the connection after the client told it the map failed to
// load: the interface hears that cause, not the close's own reason (the box
// once read as a lost connection). The next connection's close is its own.
TEST_F(MsCliGameTest, AConnectionEndingAfterAFailedMapLoadReportsTheMap) {
    PlayInto(kMapPlain);
    // Throws away the codes sent on the way in, so that the next check sees only the answer to
    // 408.
    SentCodes();
    const float nan = __builtin_nanf("");
    ASSERT_TRUE(Send({408, {Num(0x201), Point(nan, 2), Num(0), Num(255), Num(0)}}));
    ASSERT_EQ(SentCodes(), std::vector<u32>{146});
    Closed(7);
    // The failed load is remembered until the close and replaces its reason 7. The play that
    // follows must clear it, or the second close would report the map again.
    EXPECT_EQ(Last(UI_MSG_GAME_CONNECTION_CLOSED)->words[0], kMsCliResultMapNotLoaded);
    PlayInto(kMapPlain);
    Closed(7);
    EXPECT_EQ(Last(UI_MSG_GAME_CONNECTION_CLOSED)->words[0], 7u);
}

// The own character placed nowhere by the agent channel can never appear:
// the load fails as for an entry position that is no place, whichever of
// the player record and the agent comes first; another agent only drops.
TEST_F(MsCliGameTest, AnOwnCharacterPlacedNowhereFailsTheLoad) {
    const float rect[4] = {-100, -100, 100, 100};
    const float nan = __builtin_nanf("");
    struct Case {
        const char* name;
        bool recordFirst;
        u32 agent;
        float x;
        u32 fails;
    } cases[] = {{"record, then a position that is not a number", true, 40, nan, 1},
                 {"a position off the map, then the record", false, 40, 1e6f, 1},
                 {"another agent", true, 41, nan, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh client. The pair runs in this order because the fixture's own
        // SetUp came before the loop and its own TearDown comes after the test.
        TearDown();
        SetUp();
        LogCapture log;
        ASSERT_TRUE(Enter(5, 7));
        AgApiSetMapBounds(rect);
        SentCodes();
        // The record ties player 5 to agent 40. Until it has arrived the client cannot tell that
        // agent 40 is its own character.
        auto record = [&] { ASSERT_TRUE(Send({90, {Num(5), Num(40), Num(0), Num(0), Num(0), Num(0), Text(u"Aria")}})); };
        if (c.recordFirst) record();
        // Agent 41 carries the same player number, but the record names 40, so its bad position
        // does not fail the load.
        ASSERT_TRUE(Spawn(c.agent, kChCliPlayerBase + 5, c.x, 0));
        if (!c.recordFirst) record();
        const std::vector<u32> sent = SentCodes();
        // Counts only 146, since other messages may go out along the way.
        EXPECT_EQ(u32(std::count(sent.begin(), sent.end(), 146u)), c.fails);
        EXPECT_EQ(log.Count("has no place on the map"), c.fails);
    }
    // Placed inside, then moved nowhere: the same.
    TearDown();
    SetUp();
    ASSERT_TRUE(Enter(5, 7));
    AgApiSetMapBounds(rect);
    ASSERT_TRUE(Send({90, {Num(5), Num(40), Num(0), Num(0), Num(0), Num(0), Text(u"Aria")}}));
    ASSERT_TRUE(Spawn(40, kChCliPlayerBase + 5, 10, 0));
    SentCodes();
    ASSERT_TRUE(Send({46, {Num(40), Point(nan, nan), Num(0)}}));
    EXPECT_EQ(SentCodes(), std::vector<u32>{146});
}

TEST_F(MsCliGameTest, AMapThatCannotLoadCostsItsFilesAndIsReported) {
    LogCapture log;
    struct Listener {
        static void Clear(u32 code, uintptr_t first, uintptr_t second) {
            RecordBroadcast(code, first, second);
            // The broadcast carries a pointer to the loader's own position pointer. Writing null
            // through it is how this listener makes the load fail after the sender has announced
            // it.
            if (code == UI_MSG_MAP_LOAD) *reinterpret_cast<MsCliMapLoad*>(first)->position = nullptr;
        }
    };
    const u32 id = 0x200;
    if (HFile f = FileOpenId(id, kFileWrite, nullptr)) {
        FileWrite(f, "map", 3);
        HandleClose(f);
    }
    ASSERT_TRUE(ArchiveStreamExists(nullptr, id, 0));
    // With the usual hook the same message loads, which shows that the failure below comes from
    // the listener alone.
    ASSERT_TRUE(Send({408, {Num(id), Point(1, 2), Num(0), Num(255), Num(0)}}));
    EXPECT_EQ(SentCodes(), std::vector<u32>{151});
    CliSetBroadcastHooksForTest(Listener::Clear);
    ASSERT_TRUE(Send({408, {Num(id), Point(1, 2), Num(0), Num(255), Num(0)}}));
    EXPECT_EQ(SentCodes(), std::vector<u32>{146});
    // Here the map itself could not be loaded, so its file is deleted, unlike after a bad entry
    // position. The log shows 0x200 as 512.
    EXPECT_FALSE(ArchiveStreamExists(nullptr, id, 0));
    EXPECT_EQ(log.Count("map file 512 could not be loaded; deleting files 512"), 1u);
}

}  // namespace
