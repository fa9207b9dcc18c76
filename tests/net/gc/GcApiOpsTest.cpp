// The account and character operations against the loopback server, with
// the server's answers scripted per test: server addresses that are not
// IPv4, uploads of the account's data block, account renames, the friend
// request's long reply text, the message list, the machine id and the
// identification names setting.

#include "net/GcApiWorld.h"
#include "base/rtl/ByteLe.h"
#include "base/rtl/OsSys.h"
#include "base/rtl/Str.h"
#include "base/rtl/Time.h"
#include "host/registry/Registry.h"
#include "loopsrv/LsCrypto.h"

#include <filesystem>

namespace {

using namespace kvtest;
using loopsrv::Bytes;
using loopsrv::EventKind;
using loopsrv::kReplySerial;
using loopsrv::Msg;
using loopsrv::Num;
using loopsrv::Text;

// Builds a 24-byte address block: the family little-endian at 0, the port and IPv4 address in
// network byte order at 2 and 4, and zeros after that. Address(2, 0x7F000001, 6112) starts 02 00
// 17 E0 7F 00 00 01, since 6112 is 0x17E0.
std::vector<u8> Address(u16 family, u32 ipv4, u16 port) {
    std::vector<u8> a(24, 0);
    LePut16(a.data(), family);
    a[2] = u8(port >> 8);
    a[3] = u8(port);
    a[4] = u8(ipv4 >> 24);
    a[5] = u8(ipv4 >> 16);
    a[6] = u8(ipv4 >> 8);
    a[7] = u8(ipv4);
    return a;
}

// The offset counts bytes but the length counts 16-bit units, so two 64-unit names in a row, the
// first at 4, put the second at 4 + 128 = 132.
std::u16string Units(const UiPost& p, u32 offset, u32 units) {
    return p.Text(offset, units);
}

// Adds scripted answers and a view of the server's event log to the API fixture. The configuration
// is read when SetUp starts the server, so a test that changes it has to go through TearDown,
// change, SetUp, and then log in again.
class GcApiOpsTest : public GcApiTest {
protected:
    // A fresh server and link whose authentication role answers code as given.
    void Script(std::map<u32, std::vector<Msg>> replies) {
        // The old server and link go down before the script changes, and SetUp then starts the new
        // server with it. A script stored after SetUp would come too late for that server.
        TearDown();
        config.auth.replies = std::move(replies);
        SetUp();
    }
    // Every message the server received with code, in order.
    std::vector<loopsrv::Msg> Received(u32 code) {
        // The log covers the whole life of the current server, so a test that sends the same code
        // several times must compare with the count it took before. The result is a copy and does
        // not grow as more messages arrive.
        std::vector<loopsrv::Msg> out;
        for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
            if (e.kind == EventKind::Recv && e.role == loopsrv::Role::Auth && e.msg.code == code) out.push_back(e.msg);
        return out;
    }
    // The server logs a close in its own time, so a test that expects one has to poll this instead
    // of asking once.
    bool ServerClosed() {
        for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
            if (e.kind == EventKind::Close && e.role == loopsrv::Role::Auth) return true;
        return false;
    }
};

// 0x08 answers a name request and 0x09 an enter-map request: an address
// that is not family 2 with a non-zero IPv4 address fails the connection and
// ends the request with 7.
TEST_F(GcApiOpsTest, ServerAddressesMustBeIpv4) {
    struct Case {
        const char* what;
        std::vector<u8> address;
        bool usable;
    };
    // The second case has a good address with the wrong family and the third the right family with
    // address 0, so each half of the condition is tested alone. 0x7F000001 is 127.0.0.1.
    const Case cases[] = {
        {"IPv4", Address(2, 0x7F000001, 6112), true},
        {"another family", Address(23, 0x7F000001, 6112), false},
        {"no address", Address(2, 0, 6112), false},
    };
    for (const Case& c : cases) {
        for (u32 reply : {0x08u, 0x09u}) {
            SCOPED_TRACE(std::string(c.what) + (reply == 0x08 ? " in 0x08" : " in 0x09"));
            if (reply == 0x08)
                Script({{0x0A, {Msg{0x08, {Num(kReplySerial), Num(6), Bytes(c.address), Num(0)}}}}});
            else
                Script({{0x29, {Msg{0x09, {Num(kReplySerial), Num(0x51), Num(0x52), Bytes(c.address), Num(0x53)}}}}});
            // Script has replaced the server, so each round needs its own login. The log capture
            // starts after it and counts only what the request itself causes.
            LogIn();
            LogCapture log;
            const u32 event = reply == 0x08 ? 35u : kGcEventEnterMap;
            if (reply == 0x08)
                GcSendNameRequest(u"Aria");
            else
                GcEnterDefaultMap();
            ASSERT_TRUE(WaitPosted(event));
            const UiPost& p = *Posted(event);
            if (c.usable) {
                EXPECT_EQ(p.Word(0), 0u);
                // The 24 address bytes are passed on unchanged, at 60 in event 35 and at 56 in the
                // enter-map event. In event 35 they end at 60 + 24 = 84, where the 6 from the
                // scripted reply follows.
                const u32 at = reply == 0x08 ? 60 : 56;
                EXPECT_EQ(std::vector<u8>(p.data.begin() + at, p.data.begin() + at + 24), c.address);
                if (reply == 0x08) {
                    EXPECT_EQ(p.Word(84), 6u) << "the territory";
                }
                EXPECT_FALSE(ServerClosed());
            } else {
                EXPECT_EQ(p.Word(0), 7u);
                // Exactly one line is expected: a refused address must not be reported again while
                // the connection is being closed.
                EXPECT_EQ(log.Count("a server address that is not IPv4"), 1u);
                EXPECT_TRUE(WaitFor([&] { return ServerClosed(); })) << "the connection fails";
            }
        }
    }
}

// An upload is compared with the block the client already holds. Only a different block is sent,
// as one 0x21 with the total size followed by 0x20 chunks of at most 512 bytes. The return value
// is 0 only while no block is known, so it does not tell a skipped upload from a sent one.
TEST_F(GcApiOpsTest, UploadSendsTheBlockInChunksOnlyWhenItChanged) {
    // Before any login the block is not known: nothing is done.
    const std::vector<u8> known = {9, 8, 7};
    EXPECT_EQ(GcUploadData(3, known.data()), 0u);
    Script({{0x21, {Msg{0x03, {Num(kReplySerial), Num(0)}}}}});
    LogIn();
    // The bytes the login brought: nothing to send.
    EXPECT_EQ(GcUploadData(3, known.data()), 1u);
    // The call returned 1 here as it does for a real upload, so the empty request list is what
    // shows that nothing was started.
    EXPECT_EQ(GcRequestCount(), 0u);

    struct Case {
        u32 size;
        std::vector<u32> chunks;
    };
    // The sizes cover a short last chunk (600 = 512 + 88), an exact multiple, which gets no empty
    // chunk at its end (1024 = 512 + 512), and an empty block, which still sends one chunk of
    // length 0.
    for (const Case& c : {Case{600, {512, 88}}, Case{1024, {512, 512}}, Case{0, {0}}}) {
        SCOPED_TRACE(c.size);
        // Event 21 from the previous size would satisfy the wait below at once, so the old posts
        // go first.
        UiPosts().clear();
        std::vector<u8> data(c.size);
        for (u32 i = 0; i < c.size; ++i) data[i] = u8(i * 7 + c.size);
        // All three sizes use the same server and its log keeps growing, so the new messages are
        // those past these counts.
        const size_t before21 = Received(0x21).size(), before20 = Received(0x20).size();
        EXPECT_EQ(GcUploadData(c.size, data.data()), 1u);
        // The block is the new one at once.
        u8 out[kGcServerDataMax];
        u32 size = 0;
        // Status 0 and the new bytes are expected before event 21 has been waited for: the
        // client's copy does not depend on the server's answer.
        EXPECT_EQ(GcGetServerData(out, sizeof out, &size), 0);
        EXPECT_EQ(std::vector<u8>(out, out + size), data);
        ASSERT_TRUE(WaitPosted(21));
        EXPECT_EQ(Posted(21)->Word(0), 0u);
        const std::vector<Msg> total = Received(0x21);
        ASSERT_EQ(total.size(), before21 + 1);
        EXPECT_EQ(total.back().fields[1].num, c.size);
        // The server answers 0x21 before it reads the chunks behind it.
        ASSERT_TRUE(WaitFor([&] { return Received(0x20).size() >= before20 + c.chunks.size(); }));
        const std::vector<Msg> chunks = Received(0x20);
        ASSERT_EQ(chunks.size(), before20 + c.chunks.size());
        std::vector<u8> joined;
        for (size_t i = 0; i < c.chunks.size(); ++i) {
            // Chunk i of this upload lies behind those of the earlier sizes. After the 600-byte
            // round, for example, the 1024-byte round starts at index 2.
            const Msg& m = chunks[before20 + i];
            EXPECT_EQ(m.fields[0].num, total.back().fields[0].num) << "the upload's serial";
            EXPECT_EQ(m.fields[1].num, c.chunks[i]);
            joined.insert(joined.end(), m.fields[2].bytes.begin(), m.fields[2].bytes.end());
        }
        EXPECT_EQ(joined, data);
    }
}

// The counterpart of the skipped upload above: the same four bytes are sent twice, because the
// server's refusal stays behind as the block's status and the second call does not take them as
// already stored.
TEST_F(GcApiOpsTest, AFailedUploadLeavesTheStatusAtItsResultSoTheSameBytesGoAgain) {
    Script({{0x21, {Msg{0x03, {Num(kReplySerial), Num(9)}}}}});
    LogIn();
    const std::vector<u8> data = {1, 2, 3, 4};
    for (u32 round = 1; round <= 2; ++round) {
        UiPosts().clear();
        EXPECT_EQ(GcUploadData(4, data.data()), 1u);
        ASSERT_TRUE(WaitPosted(21));
        EXPECT_EQ(Posted(21)->Word(0), 9u);
        u8 out[16];
        u32 size = 0;
        // The server's result 9 comes back as the status of the block, where a block in good order
        // gives 0.
        EXPECT_EQ(GcGetServerData(out, sizeof out, &size), 9);
        // The server log is not cleared between the rounds, so the count is 1 after the first and
        // 2 after the second. A skipped second upload would leave it at 1.
        EXPECT_EQ(Received(0x21).size(), round);
    }
}

// A rename is message 0x05 with a proof made from the old password hash, the new hash and the new
// name. The typed name is lowercased first, and when it then equals the current name an empty one
// is sent, while the hashes still go out.
TEST_F(GcApiOpsTest, RenamingTheAccountSendsTheNewHashAndAnEmptyNameWhenUnchanged) {
    struct Case {
        const char16_t* typed;
        u32 accountState;
        const char16_t* sentName;
        const char16_t* storedAfter;
    };
    // "ALICE" becomes "alice", which is the current name, so the sent name is empty. "Bob" is sent
    // as "bob" in each state, and the state only decides whether the client's own stored name
    // follows.
    const Case cases[] = {
        {u"ALICE", 4, u"", u"alice"},
        {u"Bob", 4, u"bob", u"bob"},
        {u"Bob", 2, u"bob", u"alice"},  // states 2 and 3 keep the stored name
        {u"Bob", 3, u"bob", u"alice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed, c.typed + StrLenW(c.typed)) + " state " + std::to_string(c.accountState));
        // The account state is part of the server's login answer, so it has to be in the
        // configuration before SetUp starts the server.
        TearDown();
        config.login = DemoAccount();
        config.login.accountState = c.accountState;
        config.auth.replies = {{0x05, {Msg{0x03, {Num(kReplySerial), Num(0)}}}}};
        SetUp();
        LogIn();
        GcChangeAccountName(c.typed, u"correct horse");
        ASSERT_TRUE(WaitPosted(16));
        const UiPost& p = *Posted(16);
        EXPECT_EQ(p.Word(0), 0u);
        // Event 16 carries the result, then the old name at 4 and the new one at 132, each 64
        // units (128 bytes) long. The new name is filled in even when the message itself carried
        // an empty one.
        EXPECT_EQ(Units(p, 4, 64), u"alice");
        EXPECT_EQ(Units(p, 132, 64), std::u16string(c.typed[0] == u'A' ? u"alice" : u"bob"));
        const std::vector<Msg> sent = Received(0x05);
        ASSERT_EQ(sent.size(), 1u);
        const Msg& m = sent[0];
        EXPECT_EQ(m.fields[4].text, std::u16string(c.sentName));
        u8 oldHash[20], newHash[20], proof[20];
        // The hash covers the account name as well as the password, so a rename changes it
        // although the password stays the same. For "ALICE" both hashes are made from "alice" and
        // are equal.
        loopsrv::PasswordHash(u"alice", u"correct horse", oldHash);
        loopsrv::PasswordHash(c.typed[0] == u'A' ? u"alice" : u"bob", u"correct horse", newHash);
        // The proof is computed again from the number the client put in its message, the server's
        // challenge and the old hash, so a proof built from the new hash would not match for
        // "Bob".
        loopsrv::LoginProof(m.fields[1].num, config.auth.challenge, oldHash, proof);
        EXPECT_EQ(m.fields[2].bytes, std::vector<u8>(proof, proof + 20)) << "the proof from the old hash";
        EXPECT_EQ(m.fields[3].bytes, std::vector<u8>(newHash, newHash + 20));
        // Reads back the name the client keeps. In states 2 and 3 it is still "alice", although
        // the server answered with result 0 and the event named "bob".
        char16_t name[kGcAccountUnits];
        GcGetAccountName(name, kGcAccountUnits);
        EXPECT_EQ(std::u16string(name), std::u16string(c.storedAfter));
    }
}

// One friend request gets three answers: a notice, a text and the final result. The notice must
// post its own event without ending the request, and the text must show up only in the final
// event, in place of the name that was asked for.
TEST_F(GcApiOpsTest, AFriendRequestsLongReplyTextReplacesTheNameCutToNineteenUnits) {
    std::u16string longText;
    // The letters cycle through the alphabet, so the first 19 units run from "a" to "s" and a cut
    // at any other length would show.
    for (u32 i = 0; i < 2000; ++i) longText += char16_t(u'a' + i % 26);
    struct Case {
        std::u16string reply;
        std::u16string name;
    };
    const Case cases[] = {
        {longText, longText.substr(0, 19)},
        {u"", u"Bob"},  // an empty text leaves the name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.size());
        // The order matters: 0x04 brings the text while the request is still open, and 0x03 then
        // ends it with result 0 and causes the second event 38.
        Script({{0x0C,
                 {Msg{0x0A, {Num(kReplySerial), Num(4), Text(u"Zed")}}, Msg{0x04, {Num(kReplySerial), Text(c.reply)}},
                  Msg{0x03, {Num(kReplySerial), Num(0)}}}}});
        LogIn();
        GcFriendRequest(u"Bob", 3);
        // Waits for the event with index 1, the second one. The notice uses the same code, so
        // waiting for the first would return before the request had ended.
        ASSERT_TRUE(WaitPosted(38, 1));
        // 0x0A reports while the request waits: result 0, its value, no first name, its name.
        const UiPost& notice = *Posted(38, 0);
        EXPECT_EQ(notice.Word(0), 0u);
        EXPECT_EQ(notice.Word(4), 4u);
        EXPECT_EQ(Units(notice, 8, 20), u"");
        EXPECT_EQ(Units(notice, 48, 20), u"Zed");
        const UiPost& done = *Posted(38, 1);
        // 88 bytes are two words (8) and two names of 20 units (40 bytes each), which puts the
        // names at 8 and 48. The last unit of the second name is at bytes 86 and 87, so 19 units
        // are left for text.
        ASSERT_EQ(done.data.size(), 88u);
        EXPECT_EQ(done.Word(0), 0u);
        EXPECT_EQ(done.Word(4), 3u);
        EXPECT_EQ(Units(done, 48, 20), c.name);
        EXPECT_EQ(done.data[86] | done.data[87] << 8, 0) << "the name field keeps its terminator";
        const std::vector<Msg> sent = Received(0x0C);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].fields[1].num, 3u);
        EXPECT_EQ(sent[0].fields[2].text, u"Bob");
    }
}

// The server sends its messages along with the login. Each becomes an entry that can be found by
// its 16-byte id, an announced one also posts event 48, and the end of the list posts either the
// count or an error code.
TEST_F(GcApiOpsTest, TheMessageListAfterALoginFillsEntriesAndAnnouncesItsEnd) {
    loopsrv::LoginMessage stored, announced;
    stored.value = 3;
    stored.date = (600u << 16) | 40000u;  // minute 600 of day 40000
    stored.id.assign(16, 0x11);
    stored.name = u"Ann";
    stored.secondName = u"Lee";
    stored.text = u"hello there";
    announced.value = 5;
    announced.id.assign(16, 0x22);
    announced.announced = true;
    struct Case {
        std::vector<loopsrv::LoginMessage> messages;
        u32 end;
        u32 added;       // events 48
        s32 listEvent;   // event 50's count, -1 none
        s32 serverCode;  // event 46's first value, -1 none
    };
    // In the first case the list counts both messages, 2, but only the announced one posts event
    // 48. The second has no messages and ends with code 9, so event 46 takes the place of event
    // 50.
    const Case cases[] = {
        {{stored, announced}, 0, 1, 2, -1},
        {{}, 9, 0, -1, 9},  // an error code in place of the end
        {{stored}, 0, 0, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.messages.size());
        TearDown();
        config.login = DemoAccount();
        config.login.messages = c.messages;
        config.login.messagesEnd = c.end;
        SetUp();
        GcLogin(u"alice", u"correct horse", u"Aria", nullptr, 0);
        // The end of the list comes last: wait for its effect, or for the login's
        // own event when the end posts nothing.
        ASSERT_TRUE(WaitFor([&] {
            return Posted(kGcEventLogin) && (c.listEvent >= 0 ? Posted(kGcEventMessageList) != nullptr
                                                                : Posted(kGcEventServerMessage) != nullptr);
        }));
        EXPECT_EQ(PostCount(kGcEventMessageAdded), c.added);
        if (c.added) {
            // The event's data is the 16-byte id and nothing else, which is what a receiver needs
            // to look the entry up.
            EXPECT_EQ(std::vector<u8>(Posted(kGcEventMessageAdded)->data), announced.id);
        }
        if (c.listEvent >= 0) {
            EXPECT_EQ(Posted(kGcEventMessageList)->Word(0), u32(c.listEvent));
        } else {
            EXPECT_EQ(PostCount(kGcEventMessageList), 0u);
            EXPECT_EQ(Posted(kGcEventServerMessage)->Word(0), u32(c.serverCode));
        }
        u8 entry[kGcMessageEntryBytes];
        // The lookup returns 0 when no entry has the id. That is expected in the case without
        // messages, where the entry buffer is not filled and the field checks are skipped.
        const u32 found = GcFindMessageEntry(stored.id.data(), entry);
        EXPECT_EQ(found, c.messages.empty() ? 0u : 1u);
        if (!found) continue;
        EXPECT_EQ(LeGet32(entry + 16), 3u);
        char16_t text[256];
        // Reads a zero-terminated text of at most units - 1 units from the entry. The largest
        // field asked for is 256 units, which with its terminator just fits the local buffer.
        auto read = [&](u32 at, u32 units) {
            u32 i = 0;
            for (; i + 1 < units && LeGet16(entry + at + 2 * i); ++i) text[i] = LeGet16(entry + at + 2 * i);
            text[i] = 0;
            return std::u16string(text);
        };
        // The entry is packed: the id at 0, the value at 16, two names of 20 units at 20 and 60,
        // the time at 100 and the text at 108. Each offset is the one before plus that field's
        // size, such as 60 + 40 = 100.
        EXPECT_EQ(read(20, 20), u"Ann");
        EXPECT_EQ(read(60, 20), u"Lee");
        // The packed date, with the minute in the upper half and the day in the lower, is stored
        // as a 64-bit file time.
        EXPECT_EQ(LeGet64(entry + 100), TimeDayMinuteToFileTime(stored.date));
        EXPECT_EQ(read(108, 256), u"hello there");
    }
}

TEST_F(GcApiOpsTest, DistrictCountsAddEveryPairToTheTotalAndStoreThoseBelowEleven) {
    // Behind the 3 come three pairs of index and count: (0, 5), (10, 6) and (12, 7). Index 10 is
    // the last with a slot of its own, and 12 lies beyond the slots.
    Script({{0x0B, {Msg{0x1A, {Num(kReplySerial), Num(3), Num(0), Num(5), Num(10), Num(6), Num(12), Num(7)}}}}});
    LogIn();
    GcRequestDistrictCounts(1, 2, 3);
    ASSERT_TRUE(WaitPosted(27));
    const UiPost& p = *Posted(27);
    // 16 words: the result, the three arguments and the total, then 11 slots for the indexes 0 to
    // 10.
    ASSERT_EQ(p.data.size(), 4u * (1 + 4 + 11));
    EXPECT_EQ(p.Word(0), 0u);
    EXPECT_EQ(p.Word(4), 1u);
    EXPECT_EQ(p.Word(8), 2u);
    EXPECT_EQ(p.Word(12), 3u);
    // 5 + 6 + 7 = 18. The slots alone add up to 11, so the total cannot be worked out from them.
    EXPECT_EQ(p.Word(16), 18u) << "index 12 still counts";
    EXPECT_EQ(p.Word(20), 5u);
    EXPECT_EQ(p.Word(20 + 4 * 10), 6u);
    const std::vector<Msg> sent = Received(0x0B);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].fields[1].num, 1u);
    EXPECT_EQ(sent[0].fields[2].num, 3u) << "sent as a, c, b";
    EXPECT_EQ(sent[0].fields[3].num, 2u);
}

// The machine id record: archive file 2, stream 1, {id, generation, hash of
// the computer name}.
std::vector<u8> IdRecord(u8 fill, u32 generation, u32 hash, u32 size = 24) {
    // Below 24 bytes there is no room for the two numbers at 16 and 20, so a short record is
    // filler throughout. The test uses this for its record of the wrong size.
    std::vector<u8> r(size, fill);
    if (size >= 24) {
        LePut32(r.data() + 16, generation);
        LePut32(r.data() + 20, hash);
    }
    return r;
}

// Returns an empty vector when the stream is missing or cannot be opened, which the caller's check
// for 24 bytes then reports.
std::vector<u8> ReadIdRecord() {
    std::vector<u8> out;
    if (!ArchiveStreamExists(nullptr, 2, 1)) return out;
    HFile file = ArchiveFileOpen(nullptr, 2, 1, kFileRead, nullptr);
    if (!file) return out;
    u32 size = 0;
    const u8* data = static_cast<const u8*>(FileRead(file, &size));
    // The bytes belong to the file layer, so they are copied before they are given back, and given
    // back before the handle is closed.
    if (data) out.assign(data, data + size);
    if (data) FileFreeData(file, data);
    HandleClose(file);
    return out;
}

void WriteIdRecord(const std::vector<u8>& record) {
    HFile file = ArchiveFileOpen(nullptr, 2, 1, kFileWrite, nullptr);
    // A failed ASSERT leaves only this helper, not the test that called it, and it needs a
    // function that returns void.
    ASSERT_NE(file, nullptr);
    FileWrite(file, record.data(), u32(record.size()));
    HandleClose(file);
}

// The stored id is kept while the record's hash matches this computer. On a mismatch a new id is
// made and the generation goes up by one, until a record of generation 3 is kept whatever its hash
// says.
TEST_F(GcApiOpsTest, TheMachineIdIsKeptForThisComputerAndRenewedForAnotherUntilTheThirdGeneration) {
    // The link of the set-up sent the id of this run in 0x02.
    u8 id[kGcMachineIdBytes];
    GcAuthGetMachineId(id);
    ASSERT_TRUE(ServerGot(0x02));
    const std::vector<Msg> build = Received(0x02);
    EXPECT_EQ(build[0].fields[1].bytes, std::vector<u8>(id, id + 16));

    char16_t computer[64] = {};
    OsGetComputerName(64, computer);
    computer[63] = 0;
    const u32 here = StrHashIW(computer);
    // XOR with a non-zero constant always gives a different value, so this hash can never match
    // the computer the test runs on.
    const u32 elsewhere = here ^ 0x5A5A5A5A;
    struct Case {
        const char* what;
        std::vector<u8> stored;  // empty: none
        bool kept;
        u32 generation;  // of the record after the call
    };
    // A missing record and one of the wrong size are treated alike: a new id with generation 1.
    // Generation 2 from elsewhere becomes 3, while generation 3 from elsewhere stays at 3 and
    // keeps its id.
    const Case cases[] = {
        {"none stored", {}, false, 1},
        {"this computer", IdRecord(0x31, 1, here), true, 1},
        {"another computer, generation 1", IdRecord(0x32, 1, elsewhere), false, 2},
        {"another computer, generation 2", IdRecord(0x33, 2, elsewhere), false, 3},
        {"another computer, generation 3", IdRecord(0x34, 3, elsewhere), true, 3},
        {"a record of the wrong size", IdRecord(0x35, 1, here, 20), false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes what the previous case left, including the record with fill 0x77 written at the
        // end of each round.
        ArchiveFileDelete(nullptr, 2);
        if (!c.stored.empty()) WriteIdRecord(c.stored);
        // Drops the id held in memory. Without this, every case after the first would get the
        // first one's id and never look at its own record.
        GcAuthResetForTests();
        u8 made[kGcMachineIdBytes];
        GcAuthGetMachineId(made);
        const std::vector<u8> after = ReadIdRecord();
        ASSERT_EQ(after.size(), 24u);
        EXPECT_EQ(std::vector<u8>(after.begin(), after.begin() + 16), std::vector<u8>(made, made + 16));
        EXPECT_EQ(LeGet32(after.data() + 16), c.generation);
        if (c.kept) {
            // The whole record is compared, so for generation 3 the foreign hash must stay as well
            // and is not replaced by this computer's.
            EXPECT_EQ(after, c.stored) << "the stored record stays";
        } else {
            EXPECT_EQ(LeGet32(after.data() + 20), here);
            if (!c.stored.empty()) {
                EXPECT_NE(std::vector<u8>(made, made + 16),
                          std::vector<u8>(c.stored.begin(), c.stored.begin() + 16));
            }
        }
        // Computed once per run: a changed record is not read again.
        WriteIdRecord(IdRecord(0x77, 9, elsewhere));
        u8 again[kGcMachineIdBytes];
        GcAuthGetMachineId(again);
        EXPECT_EQ(std::vector<u8>(again, again + 16), std::vector<u8>(made, made + 16));
    }
}

// The identification names come from the network settings in the registry.
TEST_F(GcApiOpsTest, TheNamesSettingDecidesWhetherTheIdentificationCarriesTheNames) {
    // mkdtemp replaces the six X characters in place, so it needs a writable string. From then on
    // tmpl holds the real folder name.
    const std::string folder = (std::filesystem::temp_directory_path() / "kv_gcnames_XXXXXX").string();
    std::string tmpl = folder;
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    char16_t user[32] = {}, computer[32] = {};
    OsGetUserName(32, user);
    OsGetComputerName(32, computer);
    user[31] = computer[31] = 0;
    struct Case {
        const char* what;
        s64 value;  // -1: no value
        bool names;
    };
    const Case cases[] = {{"no value", -1, true}, {"0", 0, false}, {"1", 1, true}};
    const std::u16string key = u"Software\\Quenstar\\Korvane\\Network";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The link sends its names in 0x01 during SetUp, so the registry value has to be written
        // and the settings read again while no link is up.
        TearDown();
        host::RegistrySetFolders(tmpl, "");
        ASSERT_EQ(host::RegistryCreateKey(host::RegRoot::User, key), host::RegStatus::Ok);
        // The folder is shared by all three cases, so the value of the case before is removed
        // first. With -1 nothing is written afterwards, and the missing value must act like 1.
        host::RegistryDeleteValue(host::RegRoot::User, key, u"SendNames");
        if (c.value >= 0) host::RegistrySetNumber(host::RegRoot::User, key, u"SendNames", u32(c.value));
        NetSettingsReload();
        SetUp();
        ASSERT_TRUE(ServerGot(0x01));
        const std::vector<Msg> names = Received(0x01);
        ASSERT_EQ(names.size(), 1u);
        // With the setting at 0 the message is still sent with both fields, but they are empty.
        EXPECT_EQ(names[0].fields[0].text, c.names ? std::u16string(user) : u"");
        EXPECT_EQ(names[0].fields[1].text, c.names ? std::u16string(computer) : u"");
    }
    // Puts the default folders and settings back for the tests that follow, and removes the folder
    // only once the registry no longer uses it. The last SetUp gives the fixture's own tear-down a
    // running world to end.
    TearDown();
    host::RegistrySetFolders("", "");
    NetSettingsReload();
    std::filesystem::remove_all(tmpl);
    SetUp();
}

}  // namespace
