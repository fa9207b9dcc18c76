/*
 * Gives client tests a fixture that drives the real message handlers and records what comes out. A
 * test encodes a server message with Send or hands over a connection event with Post; the handlers
 * run at once and their broadcasts, view calls and travel requests land in three process-wide
 * records, while replies wait in the connection until Sent decodes them. The records are static
 * because the hooks are plain functions, so SetUp empties them for each test. SetUp must run
 * before anything is sent, and TearDown takes the hooks away again.
 */
#pragma once
// The mission and character clients on a context table of the test's own,
// fed through the message connection of the shared game channel: what they
// broadcast, what they tell the agent views and what they send are recorded.

#include "client/ChCliViews.h"
#include "base/rtl/Prop.h"
#include "client/ChCliApi.h"
#include "client/CliFeed.h"
#include "client/CliNotify.h"
#include "client/CliUiMsg.h"
#include "client/MsCliApi.h"
#include "client/MsCliGame.h"
#include "const/ConstMission.h"
#include "engine/agent/AgApi.h"
#include "engine/agent/AgMsgTables.h"
#include "engine/map/MapEnv.h"
#include "loopsrv/LsCodec.h"
#include "net/LogCapture.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace kvtest {

// A copy of one broadcast. The first argument is kept as it came, and where it is a pointer the
// payload may be gone when the test looks, so tests should read words and text instead.
struct Heard {
    u32 code;
    uintptr_t first;
    std::vector<u32> words;  // the first words of a record payload
    std::u16string text;     // a text payload, or the record's text
    std::u16string second;   // a notice's second line
};

// The static inside an inline function is one object for the whole program, so test files that
// include this header share the list. The same holds for AvCalls and Tw.
inline std::vector<Heard>& HeardList() {
    static std::vector<Heard> heard;
    return heard;
}

inline std::vector<std::string>& AvCalls() {
    static std::vector<std::string> calls;
    return calls;
}

// Payloads that are a pointer to words, with their count.
inline u32 WordsOf(u32 code) {
    // Zero means that the payload is not copied as words, and unknown codes get it too, so a wrong
    // guess cannot read past a payload. A new code needs a case here before its words can be
    // tested.
    switch (code) {
        case 0x10000095: return 0;  // MsCliMapLoad: read by the listener itself
        case 0x1000010d: return 1;
        case 0x1000010e: return 3;
        case 0x1000010f: return 1;
        case 0x10000037: return 1;
        case 0x10000021: return 1;
        case 0x10000098: return 3;
        case 0x10000097: return 2;
        case 0x10000096: return 1;
        case 0x10000094: return 1;
        case 0x10000084: return 2;
        // These five carry more than one value, but just the first word, the box, is copied.
        case 0x100000ae:  // {box, values}
        case 0x100000af:
        case 0x100000ab:
        case 0x100000ac:
        case 0x100000ad: return 1;
        default: return 0;
    }
}

// Null becomes an empty string, so a test cannot tell a missing text from an empty one.
inline std::u16string TextAt(const char16_t* t) {
    return t ? std::u16string(t) : std::u16string();
}

// Turns the payload into copies while the broadcast is still running. The second argument is not
// recorded.
inline void RecordBroadcast(u32 code, uintptr_t first, uintptr_t) {
    Heard h{code, first, {}, {}, {}};
    // A null payload leaves words empty even for a code that has a count, so check the size before
    // indexing.
    if (const u32 n = WordsOf(code); n && first) {
        h.words.resize(n);
        std::memcpy(h.words.data(), reinterpret_cast<const void*>(first), 4 * n);
    }
    if (code == 0x1000009f || code == 0x100000a7) h.text = TextAt(reinterpret_cast<const char16_t*>(first));
    if (code == 0x10000029) {
        // The first member of the notice is the pointer to its first line. The second line and the
        // colour are found by their offsets in MsCliNoticeText, and the colour ends up as the
        // single entry of words.
        const auto* n = reinterpret_cast<const u32*>(first);
        const char16_t* t;
        std::memcpy(&t, n, sizeof t);
        h.text = TextAt(t);
        std::memcpy(&t, reinterpret_cast<const u8*>(first) + offsetof(MsCliNoticeText, second), sizeof t);
        h.second = TextAt(t);
        u32 colour;
        std::memcpy(&colour, reinterpret_cast<const u8*>(first) + offsetof(MsCliNoticeText, colour), 4);
        h.words = {colour};
    }
    if (code == 0x10000091) {  // {flag 0, flag 1, caption}
        h.words.resize(2);
        std::memcpy(h.words.data(), reinterpret_cast<const void*>(first), 8);
        const char16_t* t;
        // The caption pointer follows the two flag words, hence byte 8.
        std::memcpy(&t, reinterpret_cast<const u8*>(first) + 8, sizeof t);
        h.text = TextAt(t);
    }
    HeardList().push_back(h);
}

// Missing arguments are written as 0, so a line has three numbers whatever the call took.
// AvRemoveCharView for agent 5 gives "AvRemoveCharView 5 0 0", and AvCalled needs that full text.
inline void RecordAv(const char* call, u32 a, u32 b = 0, u32 c = 0) {
    AvCalls().push_back(std::string(call) + " " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c));
}

// Agent views that record what they are told.
inline const ChCliViews* RecordingViews() {
    // Filled by position, so the lambdas must keep the member order of ChCliViews. Two neighbours
    // with the same signature would still compile when swapped, and would record under each
    // other's name.
    static const ChCliViews views = {
        [](u32 i) { RecordAv("AvPlayInterfaceSound", i); },
        [](u32 a, u32 c) { RecordAv("AvCreateCharView", a, c); },
        [](u32 a, u32 c, u32 p) { RecordAv("AvCreatePlayerCharView", a, c, p); },
        [](u32 a) { RecordAv("AvRemoveCharView", a); },
        [](u32 a) { RecordAv("AvRemovePlayer", a); },
        [](u32 a, u32 r) { RecordAv("AvSetRelation", a, r); },
        [](u32 a) { RecordAv("AvSetFocusAgent", a); },
        [](u32 a, u32 p, u32 b) { RecordAv("AvSetPlayerProfession", a, p, b); },
        [](u32 a) { RecordAv("AvAgentLeft", a); },
        [](u32 a) { RecordAv("AvRefreshAgent", a); },
        [] { RecordAv("AvRefreshAllAgents", 0); },
    };
    return &views;
}

// What map travel asked of the server connection, and the preferences and
// account access it reads.
struct MsTravelWorld {
    // Works both ways: the fakes add to calls and accessReads, while a test sets prefs and the
    // access values before the client asks for them.
    std::vector<std::string> calls;
    u32 prefs[2] = {0, 0};  // preferences 10 and 11
    u64 access1 = 0, access2 = 0;
    u32 accessReads = 0;
};

inline MsTravelWorld& Tw() {
    static MsTravelWorld w;
    return w;
}

inline MsCliServices FakeServices() {
    // Services without a fake stay null.
    MsCliServices s{};
    s.EnterDefaultMap = [] { Tw().calls.push_back("play"); };
    s.EnterMap = [](s32 kind, u32 map, u32 value, s32 language, const char16_t*, const u8*, const u8*, u32 extra) {
        // The text and the two byte pointers are not recorded. The last value prints as signed, so
        // 0xFFFFFFFF reads as -1.
        Tw().calls.push_back("travel " + std::to_string(kind) + " " + std::to_string(map) + " " + std::to_string(value) +
                             " " + std::to_string(language) + " " + std::to_string(s32(extra)));
    };
    s.ConnectGame = [](u32 token, u32 map, const u8* address, u32 value, u32 guild, u32 play) {
        Tw().calls.push_back("connect " + std::to_string(token) + " " + std::to_string(map) + " " +
                             std::to_string(address[0]) + " " + std::to_string(value) + " " + std::to_string(guild) +
                             " " + std::to_string(play));
    };
    s.CancelRequests = [](u32 op) { Tw().calls.push_back("cancel " + std::to_string(op)); };
    s.CloseGame = [] { Tw().calls.push_back("close"); };
    s.SetDistrictLanguage = [](s32 code) { Tw().calls.push_back("language " + std::to_string(code)); };
    // Indexes other than 10 and 11 answer 0.
    s.PrefNumber = [](u32 index) { return index == 10 ? Tw().prefs[0] : index == 11 ? Tw().prefs[1] : 0u; };
    s.AccountAccess = [](u32) {
        // Counts reads of the first access value only; AccountAccess2 leaves the counter alone.
        ++Tw().accessReads;
        return Tw().access1;
    };
    s.AccountAccess2 = [](u32) { return Tw().access2; };
    // The handler is dropped, so no timer fires by itself in these tests. Seconds are cut to a
    // whole number: 2.5 is recorded as "timer 2".
    s.SetTimer = [](EvtHandlerProc, u32, float seconds) { Tw().calls.push_back("timer " + std::to_string(int(seconds))); };
    s.KillTimer = [](EvtHandlerProc, u32) { Tw().calls.push_back("kill timer"); };
    return s;
}

// A map row with the given type.
inline void SetMapRow(u32 map, u32 type, u32 flags = 0) {
    // Words not set below stay zero.
    u32 row[kConstMissionWords] = {};
    row[1] = 7;
    row[3] = type;
    row[4] = flags;
    row[15] = kConstMissionCount;
    ConstMissionSetForTest(map, row);
}

// Owns the connection feed, the context table and the fake services for one test. A derived
// fixture calls this SetUp first and this TearDown last, as its own hooks replace those installed
// here.
class CliTest : public ::testing::Test {
protected:
    static constexpr u32 kMapReconnect = 12;  // map type 2
    static constexpr u32 kMapPlain = 13;      // map type 0

    void SetUp() override {
        // First, because the connection it creates is handed to the agent and client modules
        // further down.
        feed.Open();
        previous = PropGetContextTable();
        // The flags are read here, so a derived fixture has to change tableFlags before it calls
        // this SetUp.
        table = PropCreateContextTable(tableFlags);
        // Must be current before ChCliReset, or the context would be made in the table that was
        // there before.
        PropSetContextTable(table);
        ChCliReset();  // makes the context, which registers the living agents
        AgApiSetConnection(feed.conn);
        CliSetGameConnForTest(feed.conn);
        const float bounds[4] = {-5000, -5000, 5000, 5000};
        AgApiSetMapBounds(bounds);
        // The agent store and the map get the same rectangle, 5000 units to each side of the
        // origin.
        MapSetRect(bounds);
        CliSetBroadcastHooksForTest(RecordBroadcast);
        ChCliSetViews(RecordingViews());
        // Emptied after the hooks are in place, so a test starts with empty records.
        HeardList().clear();
        AvCalls().clear();
        Tw() = MsTravelWorld{};
        // Copied into a member because the client is given its address, which has to last as long
        // as the test.
        services = FakeServices();
        MsCliSetHooksForTest(&services);
        SetMapRow(kMapReconnect, 2);
        SetMapRow(kMapPlain, 0);
        std::string reason;
        // Named from the server's side: out holds the formats the game receives and serves Send,
        // in holds those the game sends and serves Sent.
        loopsrv::TableBuild(loopsrv::GameRecvFormats().data(), u32(loopsrv::GameRecvFormats().size()), 4096, &out,
                            &reason);
        loopsrv::TableBuild(loopsrv::GameSendFormats().data(), u32(loopsrv::GameSendFormats().size()), 512, &in,
                            &reason);
    }
    void TearDown() override {
        // The table pointer marks a finished SetUp, so a repeated call does nothing.
        if (!table) return;
        CliSetBroadcastHooksForTest(nullptr);
        ChCliSetViews(nullptr);
        MsCliSetHooksForTest(nullptr);
        // Both modules let go of the connection before feed.Close destroys it.
        CliSetGameConnForTest(nullptr);
        AgApiSetConnection(nullptr);
        PropDestroyContextTable(table);
        table = nullptr;
        PropSetContextTable(previous);
        feed.Close();
        MapSetRect(nullptr);
        ConstMissionSetForTest(kMapReconnect, nullptr);
        ConstMissionSetForTest(kMapPlain, nullptr);
    }

public:
    // One server message through the connection; false when it closed.
    bool Send(const loopsrv::Msg& m) {
        const GcMsgFormat* f = loopsrv::TableFind(out, m.code);
        EXPECT_NE(f, nullptr) << m.code;
        std::vector<u8> bytes;
        // An unknown code or a message that does not fit its format fails the test but does not
        // stop it. The check of f first keeps a null format from being used.
        EXPECT_TRUE(f && loopsrv::Encode(*f, m, &bytes)) << loopsrv::MsgText(m);
        return feed.Feed(bytes);
    }
    // What the client sent since the last call.
    std::vector<loopsrv::Msg> Sent() {
        // Flushes and drains the connection, so a second call in a row returns nothing new.
        const std::vector<u8> bytes = feed.SentBytes();
        std::vector<loopsrv::Msg> msgs;
        // Several messages can lie back to back. Each decode reports the bytes it used, and that
        // is where the next one starts.
        size_t at = 0;
        while (at < bytes.size()) {
            loopsrv::Msg m;
            size_t used = 0;
            std::string reason;
            if (loopsrv::Decode(in, bytes.data() + at, bytes.size() - at, &m, &used, &reason) !=
                loopsrv::DecodeResult::Ok) {
                ADD_FAILURE() << "client sent bytes that do not decode: " << reason;
                // Without a decoded length the start of the next message is unknown, so the rest
                // is given up and the messages before it are returned.
                break;
            }
            msgs.push_back(m);
            at += used;
        }
        return msgs;
    }
    // Uses up the sent messages just as Sent does, so call one or the other for the same stretch.
    std::vector<u32> SentCodes() {
        std::vector<u32> codes;
        for (const loopsrv::Msg& m : Sent()) codes.push_back(m.code);
        return codes;
    }
    // Counts since SetUp or since the test last cleared the list.
    u32 HeardCount(u32 code) {
        u32 n = 0;
        for (const Heard& h : HeardList()) n += h.code == code;
        return n;
    }
    // Null when the code was not heard. The pointer leads into the list, and a later broadcast may
    // move the entries, so use it before sending more.
    const Heard* Last(u32 code) {
        const Heard* found = nullptr;
        for (const Heard& h : HeardList())
            if (h.code == code) found = &h;
        return found;
    }
    bool AvCalled(const std::string& call) {
        for (const std::string& c : AvCalls())
            if (c == call) return true;
        return false;
    }

    // Map entry: {player, map, instance, district, region, observer}.
    bool Enter(u32 player, u32 map, u32 instance = 0, u32 district = 3, u32 region = 2, u32 observer = 0) {
        using loopsrv::Num;
        return Send({412, {Num(player), Num(map), Num(instance), Num(district), Num(region), Num(observer)}});
    }
    // Two raw floats, x in bytes 0 to 3 and y in bytes 4 to 7.
    static loopsrv::Field Point(float x, float y) {
        std::vector<u8> b(8);
        std::memcpy(b.data(), &x, 4);
        std::memcpy(b.data() + 4, &y, 4);
        return loopsrv::Bytes(b);
    }
    // The number field carries the bit pattern and not the rounded value: 1.0f goes in as
    // 0x3F800000. FloatOf turns it back.
    static loopsrv::Field Float(float f) {
        u32 bits;
        std::memcpy(&bits, &f, 4);
        return loopsrv::Num(bits);
    }
    static float FloatOf(const loopsrv::Field& f) {
        float v;
        std::memcpy(&v, &f.num, 4);
        return v;
    }
    // Counts in floats, not bytes: for a field made by Point, 0 gives x and 1 gives y. The caller
    // keeps i within the field.
    static float FloatAt(const loopsrv::Field& f, u32 i) {
        float v;
        std::memcpy(&v, f.bytes.data() + 4 * i, 4);
        return v;
    }
    // A living agent: message 34 at (x, y) facing +x.
    bool Spawn(u32 agent, u32 kindData, float x = 0, float y = 0, u32 group = 0) {
        using loopsrv::Num;
        const float inf = __builtin_inff();
        return Send({34,
                     {Num(agent), Num(kindData), Num(1), Num(0), Point(x, y), Num(0), Point(1, 0), Num(0), Float(100),
                      Float(1), Float(10), Num(group), Float(0), Num(0), Num(0), Num(0), Num(0), Point(0, 0),
                      Point(inf, inf), Num(0), Num(0), Point(inf, inf), Num(0)}});
    }

    // A posted event of the server connection with its payload words.
    void Post(u32 code, std::vector<u32> words, u32 bytes = 0) {
        // With bytes at 0 the payload is exactly the words. A larger size pads with zeros and a
        // smaller one cuts the words off, which is what the min below is for.
        std::vector<u8> p(bytes ? bytes : 4 * words.size());
        std::memcpy(p.data(), words.data(), std::min(p.size(), 4 * words.size()));
        MsCliHandlePosted(code, p.data(), u32(p.size()));
    }
    // The answer to a game-server request: result, token, map, address byte 0, value.
    void Answer(u32 result, u32 token, u32 map, u8 address = 0, u32 value = 0) {
        // A fixed 84-byte record, zero apart from the five values. The last one fills bytes 80 to
        // 83, right up to the end.
        std::vector<u8> p(84);
        std::memcpy(p.data(), &result, 4);
        std::memcpy(p.data() + 4, &token, 4);
        std::memcpy(p.data() + 8, &map, 4);
        p[56] = address;
        std::memcpy(p.data() + 80, &value, 4);
        MsCliHandlePosted(29, p.data(), 84);
    }
    // The result takes the first 4 of the 48 bytes and the other 44 stay zero.
    void Attempt(u32 result) { Post(30, {result}, 48); }
    void Closed(u32 reason) { Post(31, {reason}); }

    CliFeed feed;
    MsCliServices services{};
    u32 tableFlags = kPropNoConstructors;  // a fixture that also makes models adds kPropInteractive
    PropContextTable* table = nullptr;
    PropContextTable* previous = nullptr;
    loopsrv::Table out, in;
};

}  // namespace kvtest
