/*
 * Runs a TCP server on the loopback address that plays the account, game and file roles to a
 * client, answering from the scenarios in Config and misbehaving where the Faults say so. A
 * connection's first bytes choose its role; after the handshake, bytes go from Read through Handle
 * to the decoder of that role, and answers wait in Conn::out until Flush writes them. One thread
 * runs Loop and owns the connections, while the Server functions at the end run on the caller's
 * thread. The two sides share config, events, commands and the script's numbers under
 * Server::lock, and a byte in the wake pipe makes the loop look at a change at once. Record,
 * SendMsg and the scenario getters take that lock themselves, so none of them may be called while
 * it is held.
 */
#include "LsServer.h"

#include <algorithm>

#include "base/compress/CmpApi.h"
#include "base/rtl/ByteLe.h"
#include "LsContent.h"
#include "LsCrypto.h"
#include "platform/system/Build.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>

namespace loopsrv {

namespace {

// Both hello sizes count the four bytes that chose the role, since HandleHandshake looks at those
// without taking them out of the buffer. The file start likewise counts its five preamble bytes,
// which leaves 16 for the hello proper.
constexpr size_t kAuthHelloBytes = 16;
constexpr size_t kGameHelloBytes = 64;
constexpr size_t kFileStartBytes = 21;  // preamble and hello
// SendFault writes this code straight into a buffer instead of going through Encrypt, which
// refuses a code that has no format in the table.
constexpr u32 kUnknownCode = 0x7FFF;
constexpr size_t kMaxBuffered = 1 << 20;  // a peer that floods is dropped
// A file connection with output waiting is polled for room only (see Loop);
// its input is still read at least this often.
constexpr u64 kFileReadEveryMs = 50;
// Flush stops gathering pieces once it has this much. A full data message is 4 + 32768 bytes, so
// one of them already fills a call.
constexpr size_t kFileSendBytes = 32768;
// The due time of sends held back until the test releases them.
constexpr u64 kHeldDue = ~u64(0) - 1;
// The client's chat line: its first unit names the channel.
constexpr u32 kChatSendCode = 106;
// The party's travel to a district (184 {map, region, district, language, flag}).
constexpr u32 kTravelSendCode = 184;
// An observe request (148 {game}).
constexpr u32 kObserveSendCode = 148;
// Where the character stood when it began a move (68), the point it walks to
// (69) and where it stopped (78): the server does not walk the character, so
// the places of the world's script are reached by these.
constexpr u32 kMoveSendCode = 68, kWalkToSendCode = 69, kStopSendCode = 78;
// Character creation's requests: a profession, an item's colour.
constexpr u32 kCreationProfessionCode = 102, kCreationColourCode = 138;

// The steady clock keeps due times right when the system's date is changed. The values are for
// comparing with each other, not for showing as a time of day.
u64 NowMs() {
    return u64(std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
                   .count());
}

using SharedBytes = std::shared_ptr<const std::vector<u8>>;

// One file as it will be served. The wire bytes are shared with the queued sends, so a new file
// scenario can replace this entry while a connection is still sending the old bytes.
struct PreparedFile {
    ServedFile file;
    u32 crc = 0;
    SharedBytes wire;  // null for a delta file
};

// A queued send: bytes, then (file data) a piece of a file's wire form that
// is sent from where it lies.
struct Pending {
    // Flush looks at the front of the queue first and stops at a send that is not due, so a late
    // one holds back everything behind it. The queue is not sorted by this time: the order of
    // queueing is the order on the wire.
    u64 due = 0;
    std::vector<u8> bytes;
    SharedBytes body;
    size_t bodyAt = 0, bodyLength = 0;
    // Counts through bytes first and then through the body. With 4 header bytes and a body of
    // 32768, a done of 1004 means the header is out and the next byte is the body's at bodyAt +
    // 1000.
    size_t done = 0;
    size_t Size() const { return bytes.size() + bodyLength; }
};

// Auth and game connections go WaitRole, WaitHello, WaitKey, Encrypted; a file connection goes
// from WaitHello to FileRole and is never encrypted. Dead stops the handling of input and new
// calls of SendMsg, but what is already queued is still sent, and the socket stays open until
// closeWhenSent or the peer ends it.
enum class State { WaitRole, WaitHello, WaitKey, Encrypted, FileRole, Dead };

// The state of one connection, touched by the server thread alone and therefore without the lock.
// It outlives its socket: Close sets fd to -1, and Loop removes the object later in a pass of its
// own.
struct Conn {
    u32 id = 0;
    int fd = -1;
    Role role = Role::None;
    Faults faults;
    State state = State::WaitRole;
    std::vector<u8> in;     // raw bytes before the key; plain bytes after it
    // The two directions start from the same key but advance separately. Each byte has to pass its
    // stream exactly once and in wire order, or everything after it turns to noise.
    std::unique_ptr<Rc4> rx, tx;
    std::deque<Pending> out;
    bool closeWhenSent = false;
    // Counts decoded messages from 1, so a dropAfterMessage of 1 ends the connection on the first
    // message, before it is answered.
    u32 messages = 0;
    bool linkStarted = false;
    // It starts at 241 because that is the sequence the file hello must carry, so the answer to
    // the hello repeats it like any later answer repeats its request's.
    u8 fileSeq = 241;     // sequence of the last client message processed
    // Also the index of the file about to be served, by which the file faults pick their victims:
    // index 0 is the first file of this connection.
    u32 filesServed = 0;
    std::vector<u8> hello;
    // The world scenario on a game connection: played once its hello matched,
    // on the map the hello named (0: the world's own).
    bool world = false;
    u32 worldMap = 0, worldMapFile = 0, worldInstance = 0;
    bool worldObserver = false;
    // The time of WorldNow at which the next time message is due. Because it is non-zero from
    // message 151 on, the handlers also use it to tell whether the world may be played yet.
    u64 worldTick = 0;  // 0: the map is not live
    std::set<std::string> placesReached;  // the world script's places, once each
    // The trade partner's side of a trade on the world connection.
    bool tradeOpen = false, tradeChanged = false, tradeDone = false;
    std::vector<std::pair<u32, u32>> tradeOffered;  // the player's items offered: {item, quantity}
    u32 tradeGold = 0;                              // the player's gold offered
    // The creation scenario on a game connection whose hello named its token.
    bool creation = false, creationGreeted = false;
    std::vector<u32> creationWorn;  // the item worn at each equipment position
    // Recoloured items take 2001, 2002 and so on. The scenario's own item ids go to the same
    // client, so they have to stay out of that run.
    u32 creationNextItem = 2001;
    // The account's server data the client uploads in pieces (0x21, then 0x20s).
    u32 uploadSerial = 0, uploadSize = 0;
    // Filled piece by piece until it holds uploadSize bytes, and only then copied to the login
    // scenario. A new 0x21 clears what a broken-off upload left here.
    std::vector<u8> upload;
};

}  // namespace

// Everything the loop thread and the callers share. Fields under the lock may be used from either
// side; the connections, their ordinals and observeMap belong to the loop thread.
struct Server {
    // The setters replace whole scenarios in here under the lock, and the server thread works on
    // copies taken by the getters below. echo, recordWrites and keys are read without the lock, so
    // they must stay as they were at the start.
    Config config;
    // Named from the server's side: the In tables decode what the client sends, the Out tables
    // encode what it receives.
    Table authIn, authOut, gameIn, gameOut;
    int listenFd = -1;
    // A pipe whose read end sits in the poll set. Both ends are non-blocking: if a write fails
    // because the pipe is full, the loop has unread wake bytes and will run anyway.
    int wake[2] = {-1, -1};
    // Set before the thread starts and not changed after, which is why it can be read without the
    // lock.
    u16 port = 0;
    std::thread thread;

    std::mutex lock;
    std::condition_variable changed;
    // Only appended to, so an event's index is its position for good. ServerWait and
    // ServerEventsCatchUp rely on that to go on from where they stopped.
    std::vector<Event> events;
    // Keyed by role and ordinal. Ordinal 0 stands for the connections of the role that have no
    // entry of their own.
    std::map<std::pair<Role, u32>, Faults> faults;
    // Messages callers want sent, as {connection id, message}. They pass through here because only
    // the loop thread may advance a connection's cipher.
    std::vector<std::pair<u32, Msg>> commands;
    // The scenario's files with their CRC and, unless they go against an
    // older version, their wire form, made once when the scenario is set: a
    // file served many times costs no more than its sending.
    std::map<u32, std::shared_ptr<const PreparedFile>> prepared;
    bool stop = false;
    bool heldReleased = false, releaseHeld = false;
    // The world's time messages follow the wall clock, or, once a caller
    // drives it, a clock that moves only when the caller advances it.
    std::atomic<bool> worldClockDriven{false};
    std::atomic<u64> worldClockMs{0};
    u64 worldClockTicked = 0;  // lock held: the driven time the loop has sent ticks up to
    // The one clock for world ticks. Send delays use NowMs instead, so a driven world clock that
    // stands still does not hold back the queue.
    u64 WorldNow() const { return worldClockDriven ? worldClockMs.load() : NowMs(); }

    // Server thread only.
    std::map<u32, std::unique_ptr<Conn>> conns;
    // Connections seen so far of each role, counted when the role is recognised and not when the
    // socket is accepted. The first of a role is 1, which leaves 0 free as the wildcard in faults.
    std::map<Role, u32> ordinals;
    u32 nextId = 1;

    void PrepareFiles();  // lock held
    void SendFileData(Conn* c, const SharedBytes& wire, size_t at, size_t n);
    void Record(Conn* c, EventKind kind, std::string text = {}, const Msg* msg = nullptr,
                std::vector<u8> bytes = {});
    void Loop();
    void Accept();
    void Read(Conn* c);
    void Flush(Conn* c);
    void Close(Conn* c, const char* why);
    void Bad(Conn* c, const std::string& why);
    void Handle(Conn* c);
    bool HandleHandshake(Conn* c);
    void HandleMessages(Conn* c);
    void OnAuthMessage(Conn* c, const Msg& m);
    void Queue(Conn* c, std::vector<u8> bytes);
    bool Encrypt(Conn* c, const Msg& m, std::vector<u8>* out, bool unchecked = false);
    void SendMsg(Conn* c, const Msg& m);
    Msg Greeting(Conn* c);
    void SendFault(Conn* c);
    void SendFile10(Conn* c, u32 checksum);
    void OnLogin(Conn* c, const Msg& m);
    void OnStore(Conn* c, const Msg& m);
    void OnCharacterRequest(Conn* c, const Msg& m);
    void OnAccountRequest(Conn* c, const Msg& m);
    void OnDistrictCounts(Conn* c, const Msg& m);
    void OnWorldMessage(Conn* c, const Msg& m);
    void OnCreationMessage(Conn* c, const Msg& m);
    // Like the other getters here it returns a copy, so the caller holds no lock and can go on to
    // SendMsg. The copy stays consistent through one request even if a setter replaces the
    // scenario meanwhile.
    CreationScenario Creation() {
        std::lock_guard<std::mutex> g(lock);
        return config.creation;
    }
    void SendHostile(Conn* c);
    void WorldTick(Conn* c, u64 now);
    // The world as the character last asked to play sees it: the world's
    // scenario with that character's name and appearance.
    WorldScenario World() {
        std::lock_guard<std::mutex> g(lock);
        // Starts from the configured world, and stays so when the name asked for is unknown or its
        // summary has fewer than 12 bytes.
        WorldScenario w = config.world;
        for (const LoginCharacter& ch : config.login.characters)
            if (ch.name == playing && ch.appearance.size() >= 12 && w.enabled) {
                // The summary keeps the appearance as a 32-bit word at offset 8, hence the need
                // for at least 12 bytes. Name and appearance are replaced together, so one
                // character never shows with the other's looks.
                w.name = ch.name;
                w.appearance = LeGet32(ch.appearance.data() + 8);
            }
        return w;
    }
    // Whether the world's own character plays (the guild is its alone).
    bool OwnCharacterPlays() {
        std::lock_guard<std::mutex> g(lock);
        // Before the first play request the name is empty, which counts as the world's own
        // character.
        return playing.empty() || playing == config.world.name;
    }
    std::u16string playing;  // the name of the last play request (0x0A)
    // The play requests so far, and the one whose first map entry sent the
    // script's once rows (none yet).
    u32 plays = 0, onceSentFor = ~0u;
    void PlacePartner(Conn* c);
    void OnTradeMessage(Conn* c, const Msg& m);
    void TradeCarryOut(Conn* c, const TradePartnerScenario& t);
    TradePartnerScenario Trade() {
        std::lock_guard<std::mutex> g(lock);
        return config.trade;
    }
    std::vector<Msg> tradeMessages;
    void PlaceGuild(Conn* c);
    void OnGuildMessage(Conn* c, const Msg& m);
    GuildScenario Guild() {
        std::lock_guard<std::mutex> g(lock);
        return config.guild;
    }
    std::vector<Msg> guildMessages;
    void OnChat(Conn* c, const std::u16string& line);
    void PlayScript(Conn* c, const WorldScript& script, const std::vector<const ScriptRow*>& rows,
                    const Msg* request);
    // The world as a connection plays it: the map its hello named.
    WorldScenario WorldOf(const Conn* c) {
        // A non-zero worldMapFile marks a connection that came for one of the travel maps; zero
        // leaves the world's own map. Map, file and instance change together, while spawn, token
        // and the rest stay the world's.
        WorldScenario w = World();
        if (c->worldMapFile) w.mapId = c->worldMap, w.mapFile = c->worldMapFile, w.instance = c->worldInstance;
        if (c->worldObserver) w.observer = 1;
        return w;
    }
    // The map an observe request sent the client to, until its connection
    // comes (loop thread only).
    u32 observeMap = ~0u;
    std::vector<u8> ThisAddress() const { return LoopbackAddress(port); }
    WorldScript Script() {
        std::lock_guard<std::mutex> g(lock);
        return config.script;
    }
    std::map<std::string, u32> scriptVars;  // server thread and the setter, under lock
    std::string lastCheckout;
    // Counters and values the store requests leave for the caller to read. They run over all
    // connections of the server, so priceChecks counts every price request since the start.
    u32 storeEnds = 0, storeOpenValue = 0, priceChecks = 0;
    std::vector<std::u16string> lastAddress;
    LoginScenario Login() {
        std::lock_guard<std::mutex> g(lock);
        return config.login;
    }
    void HandleFile(Conn* c);
    void SendFileMsg(Conn* c, u8 type, std::vector<u8> body, const char* what = nullptr, int seqDelta = 0);
    void ServeFile(Conn* c, u32 baseId, u32 older);
    AuthScenario Auth() {
        std::lock_guard<std::mutex> g(lock);
        return config.auth;
    }
    const Table& InTable(Conn* c) const { return c->role == Role::Game ? gameIn : authIn; }
    const Table& OutTable(Conn* c) const { return c->role == Role::Game ? gameOut : authOut; }
};

const char* RoleName(Role r) {
    switch (r) {
    case Role::Auth: return "auth";
    case Role::Game: return "game";
    case Role::File: return "file";
    default: return "-";
    }
}

const char* EventKindName(EventKind k) {
    switch (k) {
    case EventKind::Open: return "open";
    case EventKind::Hello: return "hello";
    case EventKind::KeyAgreed: return "key";
    case EventKind::Recv: return "recv";
    case EventKind::Sent: return "sent";
    case EventKind::Write: return "write";
    case EventKind::Close: return "close";
    case EventKind::Bad: return "bad";
    }
    return "?";
}

std::string EventText(const Event& e) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "conn %u %s %s", e.conn, RoleName(e.role), EventKindName(e.kind));
    std::string s = buf;
    if (e.kind == EventKind::Recv || e.kind == EventKind::Sent) s += " " + MsgText(e.msg);
    if (e.kind == EventKind::Write || e.kind == EventKind::Hello) {
        std::snprintf(buf, sizeof buf, " %zu bytes", e.bytes.size());
        s += buf;
    }
    if (!e.text.empty()) s += " " + e.text;
    return s;
}

// Adds an event, wakes the waiting callers and echoes the event if an echo file is set. A null c
// gives connection 0 with no role. The lock is held for the append alone, so the slow printing
// does not block callers.
void Server::Record(Conn* c, EventKind kind, std::string text, const Msg* msg, std::vector<u8> bytes) {
    Event e;
    e.conn = c ? c->id : 0;
    e.role = c ? c->role : Role::None;
    e.kind = kind;
    if (msg) e.msg = *msg;
    e.bytes = std::move(bytes);
    e.text = std::move(text);
    e.timeMs = NowMs();
    {
        std::lock_guard<std::mutex> g(lock);
        e.index = u32(events.size());
        // Pushed as a copy, because the echo below still prints e after the lock is gone and the
        // vector may have moved.
        events.push_back(e);
    }
    changed.notify_all();
    if (config.echo && kind != EventKind::Write) {
        std::fprintf(config.echo, "%s\n", EventText(e).c_str());
        std::fflush(config.echo);
    }
}

// May be called again on a closed connection and then does nothing. The Conn itself stays in conns
// until Loop sweeps out those with fd below 0, so the callers up the stack can still look at c
// after this returns.
void Server::Close(Conn* c, const char* why) {
    if (c->fd < 0) return;
    ::close(c->fd);
    c->fd = -1;
    c->state = State::Dead;
    Record(c, EventKind::Close, why);
}

// Ends a connection over input it cannot accept. Sends still queued are dropped with it, unlike
// with closeWhenSent. The events come in the order bad, close.
void Server::Bad(Conn* c, const std::string& why) {
    Record(c, EventKind::Bad, why);
    Close(c, "after bad input");
}

// Takes bytes in their final form, already encrypted where the role needs it. All sends of a
// connection get the same delay, so the delay moves them but does not reorder them.
void Server::Queue(Conn* c, std::vector<u8> bytes) {
    Pending p;
    p.due = NowMs() + c->faults.delayMs;
    p.bytes = std::move(bytes);
    c->out.push_back(std::move(p));
}

// Encodes and encrypts one message and appends it to out. Appending lets the greeting share a
// buffer with the key packet. False means there is no format or the fields do not fit it;
// unchecked is passed on to Encode, for messages meant to overstep the table.
bool Server::Encrypt(Conn* c, const Msg& m, std::vector<u8>* out, bool unchecked) {
    const GcMsgFormat* f = TableFind(OutTable(c), m.code);
    std::vector<u8> plain;
    if (!f || !Encode(*f, m, &plain, unchecked)) return false;
    // Runs only after the encoding has succeeded, so a refused message leaves the stream where it
    // was. From here on the bytes have to be queued, in this order, since the client's stream will
    // expect them.
    c->tx->Crypt(plain);
    out->insert(out->end(), plain.begin(), plain.end());
    return true;
}

// The usual way out for a message. On a connection that is not encrypted, or is Dead, it does
// nothing, so a handler that has just ended a session can return through code that still sends.
// The sent event is written when the message is queued, not when it reaches the socket.
void Server::SendMsg(Conn* c, const Msg& m) {
    if (c->state != State::Encrypted) return;
    std::vector<u8> bytes;
    if (!Encrypt(c, m, &bytes)) {
        Record(c, EventKind::Bad, "cannot encode " + MsgText(m));
        return;
    }
    Record(c, EventKind::Sent, {}, &m);
    Queue(c, std::move(bytes));
}

Msg Server::Greeting(Conn* c) {
    Msg m;
    if (c->role == Role::Auth) {
        const AuthScenario a = Auth();
        m.code = 0x01;
        m.fields = {Num(a.challenge), Num(a.motd), Num(a.newForm), Num(a.portal)};
        // Remembers that the auth greeting is on its way, so that message 0x02 does not bring a
        // second one.
        c->linkStarted = true;
    } else {
        m.code = 0x0E;
        m.fields = {Num(25)};
    }
    return m;
}

// A message that breaks the client's tables, right after the key.
void Server::SendFault(Conn* c) {
    // The faults below are independent: several may be set, and they are then sent in this order.
    // With none set nothing is sent.
    const Faults& f = c->faults;
    const bool auth = c->role == Role::Auth;
    if (f.unknownCode) {
        // Six plain bytes: the code in the first two, zeros in the other four. They are encrypted
        // as usual, so the client decrypts them properly and meets the problem only when it looks
        // up the code.
        std::vector<u8> plain(6, 0);
        LePut16(plain.data(), u16(kUnknownCode));
        Msg m;
        m.code = kUnknownCode;
        Record(c, EventKind::Sent, "unknown code", &m);
        c->tx->Crypt(plain);
        Queue(c, std::move(plain));
    }
    // Goes past the length checks of Encode but keeps the cipher in step, so the one thing wrong
    // with the message is its length.
    auto sendUnchecked = [&](Msg m, const char* what) {
        std::vector<u8> bytes;
        if (!Encrypt(c, m, &bytes, true)) return;
        Record(c, EventKind::Sent, what, &m);
        Queue(c, std::move(bytes));
    };
    if (f.badCount && auth) {
        // One byte more than the 4096 that SendFile10 puts into a single 0x17. Count and content
        // agree with each other.
        Msg m{0x17, {Num(4097), Bytes(std::vector<u8>(4097, 0xAB))}};
        sendUnchecked(m, "count above its maximum");
    }
    if (f.badArrayCount && auth) {
        Msg m{0x1A, {Num(1), Num(12)}};
        for (u32 i = 0; i < 12; ++i) {
            m.fields.push_back(Num(i));
            m.fields.push_back(Num(1));
        }
        sendUnchecked(m, "array count above its maximum");
    }
    if (f.badStringLength) {
        Msg m = auth ? Msg{0x04, {Num(1), Text(std::u16string(2048, u'x'))}}
                     : Msg{0x0F, {Num(1), Num(2), Text(std::u16string(256, u'x')), Text(u"")}};
        sendUnchecked(m, "string length above its maximum");
    }
    if (f.cutShort) {
        Msg m = auth ? Greeting(c) : Msg{0x0F, {Num(1), Num(2), Text(u"cut"), Text(u"short")}};
        const GcMsgFormat* fmt = TableFind(OutTable(c), m.code);
        std::vector<u8> plain;
        Encode(*fmt, m, &plain);
        // Cut before encryption: a message of 40 bytes becomes its first 20, which decrypt
        // correctly. The close that follows makes sure that the other half does not come.
        plain.resize(plain.size() / 2);
        Record(c, EventKind::Sent, "cut short", &m);
        c->tx->Crypt(plain);
        Queue(c, std::move(plain));
        c->closeWhenSent = true;
    }
}

// Takes a connection from its first bytes to Encrypted. The stages fall through, so one read that
// holds several of them is worked off in one call, and each stage removes its bytes only when it
// has them all. False means that more bytes are needed, that the connection has ended, or that it
// became a file connection; Handle tells these apart by the state.
bool Server::HandleHandshake(Conn* c) {
    if (c->state == State::WaitRole) {
        if (c->in.size() < 4) return false;
        // Three openings differ within their first four bytes, so four are enough to choose. They
        // are left in the buffer, because the hello sizes include them.
        static const u8 auth[4] = {0, 4, 12, 0}, game[4] = {0, 5, 12, 0}, file[5] = {1, 0, 0, 0, 0};
        if (!std::memcmp(c->in.data(), auth, 4)) {
            c->role = Role::Auth;
        } else if (!std::memcmp(c->in.data(), game, 4)) {
            c->role = Role::Game;
        } else if (!std::memcmp(c->in.data(), file, 4)) {
            // The file preamble has a fifth byte, which may arrive later than the first four;
            // returning here keeps the state at WaitRole, and the comparison is made again with
            // the next read.
            if (c->in.size() < 5) return false;
            if (c->in[4] != 0) return Bad(c, "unknown first bytes"), false;
            c->role = Role::File;
        } else {
            return Bad(c, "unknown first bytes"), false;
        }
        {
            std::lock_guard<std::mutex> g(lock);
            // Suppose faults are set for file connection 2 and for file connection 0: the first
            // file connection takes those of 0, the second its own, the third those of 0 again.
            // The faults are copied, so a later ServerSetFaults does not touch a connection that
            // already has its role.
            const u32 ordinal = ++ordinals[c->role];
            auto it = faults.find({c->role, ordinal});
            if (it == faults.end()) it = faults.find({c->role, 0});
            if (it != faults.end()) c->faults = it->second;
        }
        c->state = State::WaitHello;
    }
    if (c->state == State::WaitHello) {
        const size_t need = c->role == Role::Auth   ? kAuthHelloBytes
                            : c->role == Role::Game ? kGameHelloBytes
                                                    : kFileStartBytes;
        if (c->in.size() < need) return false;
        std::vector<u8> hello(c->in.begin(), c->in.begin() + long(need));
        c->in.erase(c->in.begin(), c->in.begin() + long(need));
        if (c->role == Role::File) {
            // Past the five preamble bytes the hello has the form of a file message: sequence 241,
            // type 0, length 16 and three words, which must be 1, 0 and 0.
            const u8* h = hello.data() + 5;
            if (h[0] != 241 || h[1] != 0 || LeGet16(h + 2) != 16 || LeGet32(h + 4) != 1 ||
                LeGet32(h + 8) != 0 || LeGet32(h + 12) != 0)
                return Bad(c, "bad file hello"), false;
            Record(c, EventKind::Hello, {}, nullptr, hello);
            if (c->faults.dropAtOnce) return Close(c, "fault: drop at once"), false;
            // Takes just the three numbers the answer needs; copying the whole scenario would copy
            // every file in it under the lock.
            FileScenario sc;
            {
                std::lock_guard<std::mutex> g(lock);
                sc.info = config.file.info;
                sc.depTableId = config.file.depTableId;
                sc.root = config.file.root;
            }
            // Three words and zeros for the rest. With its 4-byte header the answer is 32 bytes
            // long.
            std::vector<u8> info(28, 0);
            LePut32(info.data(), sc.info);
            LePut32(info.data() + 4, sc.depTableId);
            LePut32(info.data() + 8, sc.root);
            // Set although the function returns false: Handle sees this state and gives HandleFile
            // whatever came behind the hello in the same read.
            c->state = State::FileRole;
            // The faulty answer carries 241 + 7 = 248 where the client expects its own 241 back.
            // fileSeq itself is not changed, so later answers are right again.
            SendFileMsg(c, 2, std::move(info), c->faults.fileBadSequence ? "fault: bad sequence" : nullptr,
                        c->faults.fileBadSequence ? 7 : 0);
            return false;
        }
        const u8* h = hello.data();
        // Both hellos have the build number at offset 4 and a 1 at offset 8. At offset 12 an auth
        // hello has a 4, while a game hello has the token that picks its scenario below, followed
        // by the map at 16.
        if (LeGet32(h + 4) != kBuildNumber || LeGet32(h + 8) != 1 ||
            (c->role == Role::Auth && LeGet32(h + 12) != 4))
            return Bad(c, "bad hello"), false;
        Record(c, EventKind::Hello, {}, nullptr, hello);
        if (c->faults.dropAtOnce) return Close(c, "fault: drop at once"), false;
        // The creation scenario is tried first, so if both scenarios had the same token the world
        // would not be reached. A connection gets at most one of the two flags.
        const CreationScenario creation = Creation();
        if (c->role == Role::Game && creation.enabled && LeGet32(h + 12) == creation.token) {
            c->creation = true;
        } else if (c->role == Role::Game) {
            const WorldScenario w = World();
            if (w.enabled) {
                const u32 map = LeGet32(h + 16);
                c->world = LeGet32(h + 12) == w.token && map == w.mapId;
                // Runs after the test for the world's own map, so a travel entry for that same map
                // wins and brings its own file and instance. Among several entries for one map the
                // last one counts.
                for (const WorldScenario::Travel& t : w.travel)
                    if (LeGet32(h + 12) == w.token && map == t.mapId)
                        c->world = true, c->worldMap = t.mapId, c->worldMapFile = t.mapFile, c->worldInstance = t.instance;
                if (!c->world) Record(c, EventKind::Bad, "world: the hello names another token or map");
                // Uses up the mark left by the observe request: the first connection for that map
                // is the observer's, and a later ordinary travel there is not. A hello that
                // matches nothing is recorded but goes on, as a game connection without a world.
                if (c->world && map == observeMap) c->worldObserver = true, observeMap = ~0u;
            }
        }
        c->hello = std::move(hello);
        c->state = State::WaitKey;
    }
    if (c->state == State::WaitKey) {
        if (c->in.size() < 2) return false;
        // The length byte counts the two header bytes as well: a packet with length 66 carries 64
        // bytes of key. A length below 2 would make the subtraction below wrap round.
        const u32 type = c->in[0], length = c->in[1];
        if (type != 0 || length < 2) return Bad(c, "not a client key packet"), false;
        if (c->in.size() < length) return false;
        const size_t n = length - 2;
        u8 k20[20];
        if (!DhServerShared(config.keys.dh, c->in.data() + 2, n, k20))
            return Bad(c, "bad client key (" + std::to_string(n) + " bytes)"), false;
        c->in.erase(c->in.begin(), c->in.begin() + length);
        const Faults& f = c->faults;
        // Sends a six-byte packet of type 2 with the notice value where the key packet would
        // stand. No close is asked for, so the connection stays open and its input is ignored
        // until the client leaves.
        if (f.notice) {
            std::vector<u8> p = {2, 6, 0, 0, 0, 0};
            LePut32(p.data() + 2, f.notice);
            Queue(c, std::move(p));
            Record(c, EventKind::KeyAgreed, "fault: notice in place of the key");
            c->state = State::Dead;
            return false;
        }
        u8 ck[20];
        RandomBytes(ck, 20);
        // Type 1, length 22, then 20 random bytes covered with the shared secret by exclusive or.
        // The client has the same secret and uncovers them with the same operation; both sides
        // then derive the cipher key from the random bytes, not from the secret.
        std::vector<u8> packet = {1, 22};
        for (int i = 0; i < 20; ++i) packet.push_back(u8(ck[i] ^ k20[i]));
        // The length byte and the packet's true size are changed together: 21 loses the last key
        // byte, 23 gains a zero. The client thus gets a well-framed packet with a wrong key
        // length. With both flags set, 21 wins.
        if (f.keyLen21 || f.keyLen23) {
            packet[1] = f.keyLen21 ? 21 : 23;
            packet.resize(packet[1]);
            Queue(c, std::move(packet));
            Record(c, EventKind::KeyAgreed, f.keyLen21 ? "fault: 21-byte key packet" : "fault: 23-byte key packet",
                   nullptr, std::vector<u8>(ck, ck + 20));
            c->state = State::Dead;
            return false;
        }
        u8 mixed[20];
        MixKey(ck, 20, mixed);
        c->rx = std::make_unique<Rc4>();
        c->tx = std::make_unique<Rc4>();
        if (!c->rx->Init(mixed) || !c->tx->Init(mixed)) return Bad(c, "RC4 is not available"), false;
        // Has to come before anything is sent through SendMsg, which drops messages in any other
        // state. The key packet itself is queued raw below, ahead of the first encrypted byte.
        c->state = State::Encrypted;
        Record(c, EventKind::KeyAgreed, {}, nullptr, std::vector<u8>(ck, ck + 20));
        // Parts of 10 and 12 bytes. They are two entries of the queue, and for this role Flush
        // writes at most one entry per call, so they reach the socket as two writes.
        if (f.keySplit) {
            Queue(c, std::vector<u8>(packet.begin(), packet.begin() + 10));
            Queue(c, std::vector<u8>(packet.begin() + 10, packet.end()));
        } else if (f.keyWithMessage) {
            // Encrypt appends to the packet, so key and greeting leave in one write. This checks
            // that the client treats the bytes behind the key as the start of the encrypted
            // stream.
            const Msg m = Greeting(c);
            if (!Encrypt(c, m, &packet)) return Bad(c, "cannot encode the greeting"), false;
            Record(c, EventKind::Sent, "with the key packet", &m);
            Queue(c, std::move(packet));
        } else {
            Queue(c, std::move(packet));
        }
        // The key packet is queued already, so the client completes its handshake and then finds
        // the connection closed.
        if (f.dropAfterHandshake) {
            c->closeWhenSent = true;
            c->state = State::Dead;
            return false;
        }
        SendFault(c);
        // Scenario (d): the game server asks for the frame rate first.
        if (c->role == Role::Game && !f.keyWithMessage && !f.unknownCode && !f.badStringLength && !f.cutShort)
            SendMsg(c, Msg{0x0D, {}});
        // Bytes after the key packet are messages.
        if (!c->in.empty()) c->rx->Crypt(c->in);
    }
    return c->state == State::Encrypted;
}

// Decodes as many whole messages as the buffer holds. An incomplete one stays for the next read,
// and a malformed one ends the connection, since without its length there is no way to find the
// next. The state is tested each time round because a handler may have ended the session.
void Server::HandleMessages(Conn* c) {
    while (c->state == State::Encrypted && !c->in.empty()) {
        Msg m;
        size_t used = 0;
        std::string reason;
        const DecodeResult r = Decode(InTable(c), c->in.data(), c->in.size(), &m, &used, &reason);
        if (r == DecodeResult::NeedMore) return;
        if (r == DecodeResult::Bad) return Bad(c, reason);
        c->in.erase(c->in.begin(), c->in.begin() + long(used));
        Record(c, EventKind::Recv, {}, &m);
        ++c->messages;
        // The message is recorded but not answered. What was queued before it still goes out, and
        // then Flush closes the socket.
        if (c->faults.dropAfterMessage && c->messages == c->faults.dropAfterMessage) {
            c->closeWhenSent = true;
            c->state = State::Dead;
            return;
        }
        if (c->role == Role::Auth) OnAuthMessage(c, m);
        // The client's goodbye: the server closes at once, as a live one does,
        // so that the client need not wait out its own close timer.
        if (c->role == Role::Game && m.code == 0x09 && !c->faults.keepAfterGoodbye) {
            Record(c, EventKind::Sent, "game: closed on the client's goodbye");
            c->closeWhenSent = true;
            c->state = State::Dead;
            return;
        }
        // Sent to any game connection. One with a world or a creation scenario gets these two
        // first and then its own answer to the same message below.
        if (c->role == Role::Game && m.code == 0x0B) {
            SendMsg(c, Msg{0x0E, {Num(25)}});
            SendMsg(c, Msg{0x0F, {Num(1), Num(2), Text(u"hello"), Text(u"world")}});
        }
        if (c->role == Role::Game && c->world) OnWorldMessage(c, m);
        if (c->role == Role::Game && c->creation) OnCreationMessage(c, m);
    }
}

namespace {

// Copies the bits of both floats unchanged, so NaN and infinity pass through as they are;
// SendHostile depends on this.
Field Point(float x, float y) {
    std::vector<u8> b(8);
    std::memcpy(b.data(), &x, 4);
    std::memcpy(b.data() + 4, &y, 4);
    return Bytes(b);
}

// A float travels as a 32-bit number with the same bits. Num(u32(f)) would convert the value
// instead: 1.0 has to go out as 0x3F800000, not as 1.
Field Float(float f) {
    u32 bits;
    std::memcpy(&bits, &f, 4);
    return Num(bits);
}

// A player's agent (34) with a player's kind data, standing at (x, y).
Msg PlayerAgent(u32 agent, u32 player, float x, float y, u32 plane) {
    const float inf = __builtin_inff();
    return Msg{34, {Num(agent), Num(0x30000000 + player), Num(1), Num(0), Point(x, y), Num(plane), Point(1, 0), Num(0),
                    Float(100), Float(1), Float(10), Num(0), Float(0), Num(0), Num(0), Num(1000), Num(0), Point(0, 0),
                    Point(inf, inf), Num(0), Num(0), Point(inf, inf), Num(0)}};
}

// A manifest buffer as the client decodes it: u16 count, the first id, then
// each following id as a delta (one byte for 1..254, 254 + u16 for up to
// 65790, 255 + u32 beyond). ids ascending and distinct.
std::vector<u8> ManifestIds(const std::vector<u32>& ids) {
    std::vector<u8> b;
    if (ids.empty()) return b;
    auto put = [&](u32 v, u32 n) {
        for (u32 i = 0; i < n; ++i) b.push_back(u8(v >> (8 * i)));
    };
    put(u32(ids.size()), 2);
    put(ids[0], 4);
    // The ids 100, 101, 400 and 100400 give the count 4, then 100 in four bytes; the step 1 as
    // byte 0; the step 299 as 254 and the 16-bit value 44; the step 100000 as 255 and all four
    // bytes. A repeated id would have step 0, and 0 - 1 cut to a byte is 255, the mark of the long
    // form, which is why the ids must be distinct.
    for (size_t i = 1; i < ids.size(); ++i) {
        const u32 d = ids[i] - ids[i - 1];
        if (d <= 254) {
            put(d - 1, 1);
        } else if (d - 255 <= 0xFFFF) {
            put(254, 1);
            put(d - 255, 2);
        } else {
            put(255, 1);
            put(d, 4);
        }
    }
    return b;
}

}  // namespace

// Plays the entry into a map and then the life in it. The client leads: 0x0B is answered with the
// map's identity, 152 with the manifest of files, 142 with the map file and the spawn, and 151
// with the agents and the script's entry rows. After 151 worldTick is set, and the requests that
// need a live map are answered from then on.
void Server::OnWorldMessage(Conn* c, const Msg& m) {
    const WorldScenario w = WorldOf(c);
    switch (m.code) {
    case 0x0B:
        SendMsg(c, Msg{412, {Num(w.player), Num(w.mapId), Num(w.instance), Num(w.district), Num(w.region),
                             Num(w.observer)}});
        break;
    case 152: {
        // The map's files come first, as manifest phase 0 (the file ids in
        // buffer 1, no composites); the client fetches them and says so (142).
        std::vector<u32> files = Script().files;
        files.push_back(w.mapFile);
        // ManifestIds needs ascending, distinct ids, and a script's list promises neither here: it
        // may well name the map's own file, which was just added.
        std::sort(files.begin(), files.end());
        files.erase(std::unique(files.begin(), files.end()), files.end());
        const std::vector<u8> ids = ManifestIds(files);
        SendMsg(c, Msg{411, {Num(1)}});
        SendMsg(c, Msg{409, {Num(u32(ids.size())), Bytes(ids)}});
        SendMsg(c, Msg{410, {Num(0), Num(w.mapId), Num(kWorldManifestVersion)}});
        break;
    }
    case 142:
        SendMsg(c, Msg{408, {Num(w.mapFile), Point(w.spawn[0], w.spawn[1]), Num(w.plane), Num(w.angle), Num(w.value)}});
        break;
    case 146:
        // The server ends a session whose map the client cannot load: the
        // client goes back to character select.
        Record(c, EventKind::Bad, "world: the client could not load the map (146)");
        c->closeWhenSent = true;
        c->state = State::Dead;
        break;
    case 151: {
        // A second 151 on a live map is ignored; it would otherwise place the agents and play the
        // entry rows again.
        if (c->worldTick) break;
        SendMsg(c, Msg{33, {Num(0)}});
        SendMsg(c, Msg{32, {Num(0)}});
        SendMsg(c, Msg{50, {Text(w.name), Num(0), Num(0), Num(0), Num(0), Num(0), Num(0)}});
        SendMsg(c, Msg{89, {Num(w.player), Text(w.name)}});
        SendMsg(c, Msg{90, {Num(w.player), Num(w.agent), Num(w.appearance), Num(0), Num(0), Num(0), Text(w.name)}});
        // The own agent, standing at the spawn.
        SendMsg(c, PlayerAgent(w.agent, w.player, w.spawn[0], w.spawn[1], w.plane));
        SendMsg(c, Msg{36, {Num(w.agent), Num(3)}});
        SendMsg(c, Msg{401, {}});
        // The map is live from here. It is set before the partner, the guild and the script are
        // played, and the first time message falls one full interval later.
        c->worldTick = WorldNow() + kWorldTickMs;
        if (Trade().enabled) PlacePartner(c);
        if (Guild().enabled && OwnCharacterPlays()) PlaceGuild(c);
        {
            const WorldScript script = Script();
            // The once rows go with a play request, not with a connection. At the start plays is 0
            // and onceSentFor is ~0, so the first entry sends them and notes 0. Travelling to
            // another map leaves plays at 0 and they are skipped; the next 0x0A makes it 1, and
            // the entry after it sends them again.
            bool first;
            {
                std::lock_guard<std::mutex> g(lock);
                first = onceSentFor != plays;
                onceSentFor = plays;
            }
            // Pointers into the local copy of the script, which has to live until PlayScript has
            // returned.
            std::vector<const ScriptRow*> rows;
            for (const ScriptRow& r : script.entry)
                if ((r.map == ~0u || r.map == w.mapId) && (first || !r.once)) rows.push_back(&r);
            PlayScript(c, script, rows, nullptr);
        }
        if (c->faults.worldHostile) SendHostile(c);
        if (c->faults.worldDropInWorld) {
            Record(c, EventKind::Sent, "fault: dropped in the world");
            c->closeWhenSent = true;
            c->state = State::Dead;
        }
        break;
    }
    case kObserveSendCode: {
        // A match to observe: the client is sent here again, for its map;
        // another game is the script's to answer.
        const u32 game = m.fields.empty() ? 0 : m.fields[0].num;
        const auto it = std::find_if(w.observe.begin(), w.observe.end(), [&](const auto& o) { return o.first == game; });
        if (c->worldTick && it != w.observe.end()) {
            // The client will come back on a new connection with the same token, and nothing in
            // its hello says that it observes. This note, matched by the map in HandleHandshake,
            // is what makes that connection an observer.
            observeMap = it->second;
            SendMsg(c, Msg{423, {Bytes(ThisAddress()), Num(w.token), Num(253), Num(it->second), Num(0), Num(0)}});
            break;
        }
        if (c->worldTick) {
            const WorldScript script = Script();
            PlayScript(c, script, ScriptAnswersTo(script, m), &m);
        }
        break;
    }
    case kTravelSendCode: {
        // A map this server plays: the client is sent here again, for it.
        const u32 map = m.fields[0].num;
        // Asks World() and not w, because w has the map of this connection: from a travel map the
        // way back to the world's own map would otherwise count as unknown.
        bool known = map == World().mapId;
        for (const WorldScenario::Travel& t : w.travel) known = known || t.mapId == map;
        if (!c->worldTick || !known) {
            Record(c, EventKind::Bad, "world: a travel to map " + std::to_string(map) + ", which this server does not play");
            break;
        }
        // District language -3 (253 as its byte): the client keeps its own.
        SendMsg(c, Msg{423, {Bytes(ThisAddress()), Num(w.token), Num(253), Num(map), Num(0), Num(0)}});
        break;
    }
    default:
        if (c->worldTick && m.code == kChatSendCode && !m.fields.empty()) OnChat(c, m.fields[0].text);
        if (c->worldTick) {
            const WorldScript script = Script();
            // The rows that answer the message are sent first, the rows of a place reached by it
            // after them. If one of the answers is a let row, the place's rows already read the
            // new number.
            PlayScript(c, script, ScriptAnswersTo(script, m), &m);
            const bool place = m.code == kMoveSendCode || m.code == kWalkToSendCode || m.code == kStopSendCode;
            if (place && !m.fields.empty() && m.fields[0].bytes.size() == 8) {
                // The point comes as eight raw bytes; copying them out avoids reading floats from
                // an address that may not be aligned. placesReached belongs to the connection, so
                // a place answers again after the next entry into a map.
                float at[2];
                std::memcpy(at, m.fields[0].bytes.data(), 8);
                PlayScript(c, script, ScriptRowsNear(script, at[0], at[1], &c->placesReached), &m);
            }
        }
        if (c->worldTick && Trade().enabled) OnTradeMessage(c, m);
        if (c->worldTick && Guild().enabled && OwnCharacterPlays() && m.code >= 186 && m.code <= 199) OnGuildMessage(c, m);
        break;
    }
}

// A line the player sent comes back on its channel, by the player's name;
// a whisper is answered by the one whispered to.
void Server::OnChat(Conn* c, const std::u16string& line) {
    static const std::pair<char16_t, u32> channels[] = {
            {u'!', 3}, {u'%', 0}, {u'@', 9}, {u'#', 11}, {u'$', 12}, {u'"', 14}};
    if (line.empty()) return;
    u32 channel = ~0u;
    for (const auto& [prefix, number] : channels)
        if (line[0] == prefix) channel = number;
    if (channel == ~0u) return;  // a command (/...) or no channel
    std::u16string text = line.substr(1), sender = World().name;
    if (channel == 14) {
        const size_t comma = text.find(u',');
        if (comma == std::u16string::npos) return;
        sender = text.substr(0, comma);
        text = u"I heard you: " + text.substr(comma + 1);
    }
    const std::u16string coded = ScriptCodedText(text);
    constexpr size_t kChunk = 120;  // the client's chunk holds fewer than 122 units
    // A coded text of 250 units goes out as pieces of 120, 120 and 10; message 97 then says whose
    // line it was and where it belongs, so it has to come last.
    for (size_t at = 0; at < coded.size(); at += kChunk) SendMsg(c, Msg{94, {Text(coded.substr(at, kChunk))}});
    SendMsg(c, Msg{97, {Num(channel), Text(sender.substr(0, 31)), Text(u"")}});
}

// Evaluates the rows in order and sends each as soon as it is ready. A row that fails is recorded
// with the script's path and line, and the next one is still played. request is null for the entry
// rows, which answer no message.
void Server::PlayScript(Conn* c, const WorldScript& script, const std::vector<const ScriptRow*>& rows,
                        const Msg* request) {
    const WorldScenario w = WorldOf(c);
    for (const ScriptRow* row : rows) {
        Msg out;
        std::string why;
        bool ok;
        {
            std::lock_guard<std::mutex> g(lock);
            // The lock covers the evaluation because scriptVars can be replaced by
            // ServerSetWorldScript at any moment. It is released before the result is used, since
            // Record and SendMsg lock for themselves.
            ok = ScriptEval(*row, w, request, &scriptVars, &out, &why);
        }
        const std::string where = script.path + ":" + std::to_string(row->line) + ": ";
        if (!ok) {
            Record(c, EventKind::Bad, "world script: " + where + why);
            continue;
        }
        // A let row leaves the code at 0, as it changed a number and has nothing to send.
        if (out.code) SendMsg(c, out);
    }
}

// Puts the trade partner next to the spawn: first the player's name and data, then the agent that
// refers to that player, then the goods. Each good is introduced by 355 before 357 gives its name
// and quantity, and 318 follows for the goods that have a text.
void Server::PlacePartner(Conn* c) {
    const WorldScenario w = World();
    const TradePartnerScenario t = Trade();
    SendMsg(c, Msg{89, {Num(t.player), Text(t.name)}});
    SendMsg(c, Msg{90, {Num(t.player), Num(t.agent), Num(t.appearance), Num(0), Num(0), Num(0), Text(t.name)}});
    SendMsg(c, PlayerAgent(t.agent, t.player, w.spawn[0] + t.offset[0], w.spawn[1] + t.offset[1], w.plane));
    // Not the own agent's event (3): its bit 1 makes the agent the controlled
    // one, which the camera follows.
    SendMsg(c, Msg{36, {Num(t.agent), Num(0)}});
    for (const TradeGood& g : t.goods) {
        SendMsg(c, Msg{355, {Num(g.item), Num(g.file), Num(2), Num(0), Num(0), Num(0), Num(0), Num(0), Num(0)}});
        SendMsg(c, Msg{357, {Num(g.item), Num(0), Num(g.quantity), Text(g.name), Num(0)}});
        if (!g.text.empty()) SendMsg(c, Msg{318, {Num(g.item), Text(g.text)}});
    }
}

// The partner's side of the trade channel: the client's request codes are
// the trade messages 0 to 7, and 80 asks the partner's agent for a trade.
void Server::OnTradeMessage(Conn* c, const Msg& m) {
    const TradePartnerScenario t = Trade();
    const u32 first = m.fields.empty() ? 0 : m.fields[0].num;
    // Leaves everything outside the trade channel alone, including a request 80 to some other
    // agent. Only what passes here is kept for ServerTradeMessages.
    if (m.code > 7 && !(m.code == 80 && first == t.agent)) return;
    {
        std::lock_guard<std::mutex> g(lock);
        tradeMessages.push_back(m);
    }
    const auto result = [&](u32 r) { SendMsg(c, Msg{1, {Num(r)}}); };
    // The partner's whole offer: each good with message 4, then the gold with 3. Once a trade has
    // been carried out on this connection the partner has nothing left, so it offers no goods and
    // 0 gold.
    const auto offer = [&] {
        if (!c->tradeDone)
            for (const TradeGood& g : t.goods) SendMsg(c, Msg{4, {Num(g.item), Num(g.quantity)}});
        SendMsg(c, Msg{3, {Num(c->tradeDone ? 0 : t.gold)}});
    };
    switch (m.code) {
    case 80:
    case 0:
        // While a trade is open a new request is ignored, so it cannot wipe what was offered.
        // Message 0 has to name the partner's player; 80 was checked against its agent above.
        if (c->tradeOpen || (m.code == 0 && first != t.player)) return;
        c->tradeOpen = true;
        c->tradeChanged = false;
        c->tradeOffered.clear();
        c->tradeGold = 0;
        if (m.code == 80) SendMsg(c, Msg{5, {Num(t.player)}});
        offer();
        return;
    case 1:
        if (!c->tradeOpen) return;
        c->tradeOpen = false;
        result(2);
        return;
    default:
        if (!c->tradeOpen) return;
        // The scenario can name one message that the partner refuses. It is answered with 1 and
        // has no effect on the offers, and the trade stays open. Opening and cancelling are
        // handled before this and cannot be refused.
        if (m.code == t.refuse) return result(1);
        result(0);
        // Message 2 adds an item with its quantity, 5 takes an item back by its id, and 3 sets the
        // gold, replacing the earlier sum. An item to take back that was not offered is passed
        // over.
        if (m.code == 2 && m.fields.size() >= 2) {
            c->tradeOffered.push_back({first, m.fields[1].num});
        } else if (m.code == 5) {
            const auto it = std::find_if(c->tradeOffered.begin(), c->tradeOffered.end(),
                                         [&](const std::pair<u32, u32>& o) { return o.first == first; });
            if (it != c->tradeOffered.end()) c->tradeOffered.erase(it);
        } else if (m.code == 3) {
            c->tradeGold = first;
        }
        // Everything but 7 is done by now. 7 is the player's acceptance, and only that can
        // complete the trade.
        if (m.code != 7) return;
        // On the first acceptance the partner changes its mind: it sends 7 and makes its offer
        // again, and the trade waits for another 7 from the player. The flag is reset when a trade
        // opens, so this happens once in each trade.
        if (t.changeAfterAccept && !c->tradeChanged) {
            c->tradeChanged = true;
            SendMsg(c, Msg{7, {}});
            offer();
            return;
        }
        result(3);
        SendMsg(c, Msg{9, {}});
        c->tradeOpen = false;
        // Without a bag to put the goods in, the trade ends for show: nothing moves, tradeDone
        // stays false, and the next trade offers the same goods.
        if (t.bag) TradeCarryOut(c, t);
        return;
    }
}

// What the trade exchanged changes hands: the player's goods and gold leave,
// the partner's arrive.
void Server::TradeCarryOut(Conn* c, const TradePartnerScenario& t) {
    const WorldScenario w = WorldOf(c);
    for (const auto& [item, quantity] : c->tradeOffered) SendMsg(c, Msg{354, {Num(0), Num(item)}});
    u32 slot = t.slot;
    // The goods take neighbouring slots from the scenario's first one: with slot 3 and two goods,
    // 3 and 4. The slots must be free in that bag, as nothing here looks for a free one.
    if (!c->tradeDone)
        for (const TradeGood& g : t.goods) SendMsg(c, Msg{322, {Num(w.agent), Num(g.item), Num(t.bag), Num(slot++)}});
    const u32 received = c->tradeDone ? 0 : t.gold;
    if (c->tradeGold) SendMsg(c, Msg{339, {Num(w.agent), Num(c->tradeGold)}});
    if (received) SendMsg(c, Msg{324, {Num(w.agent), Num(received)}});
    {
        std::lock_guard<std::mutex> g(lock);
        // The difference may be negative, and unsigned arithmetic still gives the right sum: with
        // 100 in hand, 50 received and 80 given, 50 - 80 wraps round and brings 100 to 70. A
        // script without a number called gold is left as it is.
        if (const auto it = scriptVars.find("gold"); it != scriptVars.end()) it->second += received - c->tradeGold;
    }
    c->tradeDone = true;
    c->tradeOffered.clear();
    c->tradeGold = 0;
}

namespace {

// Another guild's record is the short form; the own guild's the long one,
// which alone carries its hall's map kind (and its values, 0 here).
Msg GuildRecordMsg(u32 index, u8 key, const std::u16string& name, const std::u16string& tag, u32 status,
                   const u32* hallKind = nullptr) {
    // The fields are built in wire order. The long form differs in two places, the hall kind after
    // the status and three words before the flags, so both additions hang on the same pointer as
    // the message code.
    std::vector<Field> f = {Num(index), Bytes(std::vector<u8>(16, key)), Text(name), Text(tag), Num(status)};
    if (hallKind) f.push_back(Num(*hallKind));
    for (u32 w : {1u, 2u, 3u, 4u, 5u, 600u, 7u, 3u, 10u}) f.push_back(Num(w));
    if (hallKind)
        for (u32 w : {0u, 0u, 0u}) f.push_back(Num(w));
    f.push_back(Num(0));  // flags
    return Msg{hallKind ? 293u : 292u, f};
}

Msg GuildMemberMsg(const GuildMember& m) {
    return Msg{299, {Text(m.name), Text(m.name), Text(u""), Text(u""), Num(0), Num(m.seenMinutes), Num(0), Num(m.online),
                     Num(m.rank)}};
}

// Repeated 16 times, each byte makes the key of one guild. The messages that refer to a guild
// later, such as 282, 284, 295 and 296, must use the same key as its record.
constexpr u8 kOwnGuildKey = 0xA1, kAllyKey = 0xB2, kInviterKey = 0xC3;

}  // namespace

// Sends the three guild records before the messages that refer to them by index or key. The player
// comes first in the member list with the scenario's rank, followed by the scenario's members.
void Server::PlaceGuild(Conn* c) {
    const WorldScenario w = World();
    const GuildScenario g = Guild();
    const Field own = Bytes(std::vector<u8>(16, kOwnGuildKey)), ally = Bytes(std::vector<u8>(16, kAllyKey));
    SendMsg(c, GuildRecordMsg(g.guildIndex, kOwnGuildKey, g.name, g.tag, g.status, &g.hallKind));
    SendMsg(c, GuildRecordMsg(g.allyIndex, kAllyKey, g.allyName, u"ALY", g.status));
    SendMsg(c, GuildRecordMsg(g.inviterIndex, kInviterKey, g.inviterName, u"WND", g.status));
    SendMsg(c, Msg{284, {Num(g.guildIndex), own, Num(g.memberType)}});
    SendMsg(c, GuildMemberMsg({w.name, g.memberType, 1, 0}));
    for (const GuildMember& m : g.members) SendMsg(c, GuildMemberMsg(m));
    SendMsg(c, Msg{282, {Num(g.guildIndex), own, Num(3), Num(0)}});
    SendMsg(c, Msg{282, {Num(g.allyIndex), ally, Num(2), Num(0)}});
    SendMsg(c, Msg{295, {Bytes(std::vector<u8>(16, kInviterKey)), Text(g.inviterName), Text(u"WND"), Text(u"Ivo"),
                         Num(1), Num(0), Num(0)}});
    SendMsg(c, Msg{307, {Text(g.message), Text(w.name)}});
    SendMsg(c, Msg{288, {}});
}

// Answers a guild request with 310 and its result, and after a success with the change itself. The
// change is only told to the client; the scenario's member list stays as it was.
void Server::OnGuildMessage(Conn* c, const Msg& m) {
    u32 invite = 0;
    GuildScenario g;
    {
        std::lock_guard<std::mutex> l(lock);
        guildMessages.push_back(m);
        g = config.guild;
        // Each invitation uses up one prepared result. With the results 5 and 0 the first
        // invitation fails with 5, the second succeeds, and later ones find the list empty and
        // succeed too.
        if (m.code == 188 && !config.guild.inviteResults.empty()) {
            invite = config.guild.inviteResults.front();
            config.guild.inviteResults.erase(config.guild.inviteResults.begin());
        }
    }
    const u32 request = m.fields.empty() ? 0 : m.fields[0].num;
    const std::u16string name = m.fields.size() > 1 ? m.fields[1].text : std::u16string();
    // The named member with a new rank. A name the scenario does not know, as after an invitation,
    // gives a new member with zeros for the rest.
    const auto member = [&](u32 rank) {
        for (GuildMember e : g.members)
            if (e.name == name) {
                e.rank = rank;
                return e;
            }
        return GuildMember{name, rank, 0, 0};
    };
    u32 result = 0;
    switch (m.code) {
    case 188: result = invite; break;
    case 193: result = g.removeResult; break;
    default: break;
    }
    SendMsg(c, Msg{310, {Num(request), Num(result)}});
    // A refused request ends with its result; no change may follow it, or the client would show
    // something that did not happen.
    if (result) return;
    switch (m.code) {
    case 188: SendMsg(c, GuildMemberMsg(member(1))); break;
    case 191: SendMsg(c, Msg{296, {Bytes(std::vector<u8>(16, kInviterKey)), Num(0)}}); break;
    case 194: SendMsg(c, Msg{300, {Text(name)}}); break;
    case 197: SendMsg(c, GuildMemberMsg(member(4))); break;
    case 198: SendMsg(c, Msg{307, {Text(name), Text(World().name)}}); break;
    default: break;
    }
}

// Messages a hostile or broken server might send into a live world. Those
// the framing allows come first, each a message the client should drop with
// a line; the last two break the framing (their lengths pass the tables).
void Server::SendHostile(Conn* c) {
    const WorldScenario w = World();
    const float nan = __builtin_nanf(""), inf = __builtin_inff();
    const Field origin = Point(w.spawn[0], w.spawn[1]);
    const auto spawn = [&](u32 agent, Field at) {
        return Msg{34, {Num(agent), Num(0x20000001), Num(1), Num(0), std::move(at), Num(w.plane), Point(1, 0), Num(0),
                        Float(100), Float(1), Float(10), Num(0), Float(0), Num(0), Num(0), Num(0), Num(0),
                        Point(0, 0), Point(inf, inf), Num(0), Num(0), Point(inf, inf), Num(0)}};
    };
    const Msg framed[] = {
        // The own agent placed, moved and turned to values that are no place.
        {46, {Num(w.agent), Point(nan, nan), Num(w.plane)}},
        {46, {Num(w.agent), Point(inf, -inf), Num(w.plane)}},
        {46, {Num(w.agent), Point(3e38f, 3e38f), Num(w.plane)}},
        {43, {Num(w.agent), Point(nan, 0), Num(w.plane), Num(w.plane)}},
        {39, {Num(w.agent), Point(nan, nan), Num(0)}},
        {41, {Num(w.agent), Float(inf)}},
        // Agents that are not there.
        {46, {Num(0), origin, Num(w.plane)}},
        {46, {Num(999999), origin, Num(w.plane)}},
        {46, {Num(0xFFFFFFFF), origin, Num(w.plane)}},
        {35, {Num(999999)}},
        {42, {Num(0xFFFFFFFF)}},
        // Spawns at NaN and at 3e38.
        spawn(0x7F01, Point(nan, nan)),
        spawn(0x7F02, Point(3e38f, 3e38f)),
    };
    for (const Msg& m : framed) SendMsg(c, m);
    // Half a message, then the rest of the stream a moment later.
    std::vector<u8> bytes;
    if (Encrypt(c, Msg{32, {Num(kWorldTickMs)}}, &bytes)) {
        // The message is encrypted as a whole and split afterwards, so the cipher stays in step.
        // The first half is due with the messages before it, the second 300 ms later.
        const size_t half = bytes.size() / 2;
        Record(c, EventKind::Sent, "fault: half a message, the rest later");
        Queue(c, std::vector<u8>(bytes.begin(), bytes.begin() + long(half)));
        Pending rest;
        rest.due = NowMs() + c->faults.delayMs + 300;
        rest.bytes.assign(bytes.begin() + long(half), bytes.end());
        // Whatever is queued after this waits behind it, because Flush does not pass a send that
        // is not yet due. A time message can therefore not slip in between the two halves.
        c->out.push_back(std::move(rest));
    }
    // Last, lengths past the tables: the framing breaks there.
    for (Msg m : {Msg{409, {Num(65535), Bytes(std::vector<u8>(65535, 0xEE))}},
                  Msg{89, {Num(w.player), Text(std::u16string(4000, u'W'))}}}) {
        std::vector<u8> out;
        if (!Encrypt(c, m, &out, true)) continue;
        Record(c, EventKind::Sent, "fault: a length past the table", &m);
        Pending p;
        p.due = NowMs() + c->faults.delayMs + 300;
        p.bytes = std::move(out);
        c->out.push_back(std::move(p));
    }
}

// Keeps the map alive: the client reports a silent clock after 1250 ms.
void Server::WorldTick(Conn* c, u64 now) {
    if (!c->worldTick || c->fd < 0 || c->state != State::Encrypted || now < c->worldTick) return;
    // The last tick was sent one interval before worldTick, so this is the true time since then.
    // With an interval of 100 and a due time of 5000, a call at 5030 sends 130 and sets the next
    // to 5130: lateness goes into the number, and the client's clock does not fall behind.
    SendMsg(c, Msg{32, {Num(u32(now - c->worldTick + kWorldTickMs))}});
    c->worldTick = now + kWorldTickMs;
}

// Plays the character wizard: 0x0B sets up the preview once, the profession and colour requests
// change it, and 145 asks for the character to be made. The scenario is read anew for each
// message, while what the preview wears is kept in the connection.
void Server::OnCreationMessage(Conn* c, const Msg& m) {
    const CreationScenario cr = Creation();
    if (m.code == 0x0B && !c->creationGreeted) {
        c->creationGreeted = true;
        SendMsg(c, Msg{397, {}});
        SendMsg(c, Msg{412, {Num(cr.player), Num(cr.mapId), Num(0), Num(0), Num(0), Num(0)}});
        SendMsg(c, Msg{90, {Num(cr.player), Num(cr.agent), Num(cr.appearance), Num(0), Num(0), Num(0), Text(u"")}});
        SendMsg(c, Msg{328, {Num(cr.agent), Num(0)}});
        SendMsg(c, Msg{323, {Num(cr.agent), Num(2), Num(6), Num(cr.equipBag), Num(9), Num(0)}});
        // One place for each equipment position, 0 where nothing is worn. The colour request below
        // finds the item to replace here.
        c->creationWorn.assign(cr.items.size(), 0);
        for (u32 p = 0; p < cr.items.size(); ++p) {
            const CreationItem& it = cr.items[p];
            // An item id of 0 leaves the position empty, and a colour request for it is then
            // ignored.
            if (!it.item) continue;
            c->creationWorn[p] = it.item;
            SendMsg(c, Msg{355, {Num(it.item), Num(it.file), Num(it.type), Num(0), Num(0), Num(0), Num(0), Num(0), Num(0)}});
            SendMsg(c, Msg{357, {Num(it.item), Num(0), Num(1), Text(u"Preview item"), Num(0)}});
            SendMsg(c, Msg{322, {Num(cr.agent), Num(it.item), Num(cr.equipBag), Num(p)}});
        }
        SendMsg(c, Msg{185, {Num(cr.agent), Num(cr.profession), Num(0), Num(0)}});
        return;
    }
    if (m.code == kCreationProfessionCode && m.fields.size() >= 2) {
        // The profession the wizard shows is the one the server confirms.
        SendMsg(c, Msg{185, {Num(cr.agent), Num(m.fields[1].num), Num(0), Num(0)}});
        return;
    }
    if (m.code == kCreationColourCode && m.fields.size() >= 2) {
        // A colour: the item at that position is replaced by one of the
        // colour, which the character then wears.
        const u32 position = m.fields[0].num, dye = m.fields[1].num;
        // Two bounds are tested because they can differ: creationWorn got its size at 0x0B, while
        // the scenario may have been replaced since, and before 0x0B it is empty.
        if (position >= cr.items.size() || position >= c->creationWorn.size() || !c->creationWorn[position]) return;
        const CreationItem& it = cr.items[position];
        const u32 item = c->creationNextItem++;
        // The old item goes first, then the new one is made and put at the position that has
        // become free. File and type come from the scenario, so a second colour starts from the
        // same item as the first.
        SendMsg(c, Msg{354, {Num(0), Num(c->creationWorn[position])}});
        SendMsg(c, Msg{355, {Num(item), Num(it.file), Num(it.type), Num(0), Num(dye), Num(0), Num(0), Num(0), Num(0)}});
        SendMsg(c, Msg{357, {Num(item), Num(0), Num(1), Text(u"Preview item"), Num(0)}});
        SendMsg(c, Msg{322, {Num(cr.agent), Num(item), Num(cr.equipBag), Num(position)}});
        SendMsg(c, Msg{354, {Num(item), Num(0)}});
        c->creationWorn[position] = item;
        return;
    }
    if (m.code != 145) return;
    const std::u16string name = m.fields[0].text;
    const std::vector<u8>& record = m.fields[1].bytes;
    // The appearance is the first word of the record; a shorter record counts as 0.
    const u32 appearance = record.size() >= 4 ? LeGet32(record.data()) : 0;
    // Names are compared exactly, upper and lower case included. The session stays open after a
    // refusal, so the client can try another name.
    if (std::find(cr.taken.begin(), cr.taken.end(), name) != cr.taken.end()) {
        SendMsg(c, Msg{398, {Num(cr.takenCode)}});
        return;
    }
    Summary summary;
    summary.appearance = appearance;
    summary.mapId = u16(cr.mapId);
    LoginCharacter made;
    made.key = cr.key;
    made.value = cr.value;
    made.name = name;
    made.appearance = SummaryPack(summary);
    SendMsg(c, Msg{395, {Bytes(made.key), Text(name), Num(made.value), Num(u32(made.appearance.size())),
                         Bytes(made.appearance)}});
    {
        std::lock_guard<std::mutex> g(lock);
        // From now on a login lists the character, and World finds it by name when it is asked to
        // play. ServerSetLoginScenario replaces the whole list, and with it the characters made
        // here.
        config.login.characters.push_back(made);
    }
    // The new character waits to be used: its creation session ends.
    Record(c, EventKind::Sent, "creation: closed once the character was made");
    c->closeWhenSent = true;
    c->state = State::Dead;
}

// Chooses the answer to an account message. A scripted reply takes precedence over everything
// below, and for requests with a serial the built-in answers end with 0x03 or another closing
// message that repeats it.
void Server::OnAuthMessage(Conn* c, const Msg& m) {
    const AuthScenario a = Auth();
    const auto scripted = a.replies.find(m.code);
    // A scripted code is handled by the script alone: the built-in case is skipped along with the
    // state it would have changed. An empty list of replies therefore silences a message.
    if (scripted != a.replies.end()) {
        for (Msg reply : scripted->second) {
            // The marker stands where the script cannot know the request's serial beforehand. It
            // is replaced in the loop's own copy of the reply, so the scenario's reply keeps the
            // marker.
            if (!reply.fields.empty() && reply.fields[0].num == kReplySerial && !m.fields.empty())
                reply.fields[0].num = m.fields[0].num;
            SendMsg(c, reply);
        }
        return;
    }
    switch (m.code) {
    case 0x02:
        if (m.fields[0].num != kBuildNumber) return Bad(c, "wrong build number in 0x02");
        // The greeting may already have gone out with the key packet, and then this message needs
        // no answer.
        if (!c->linkStarted) SendMsg(c, Greeting(c));
        break;
    case 0x00:
        if (!(m.fields[0].num & 1)) Record(c, EventKind::Bad, "keepalive without bit 0");
        SendMsg(c, Msg{0x00, {Num(m.fields[0].num)}});
        break;
    case 0x23: SendFile10(c, m.fields[0].num); break;
    case 0x04:
    case 0x12: OnLogin(c, m); break;
    case 0x09: {
        // A character's summary, sent as the player leaves the world: the
        // account keeps it for character select; a name the account does not
        // hold is refused.
        u32 result = 5;
        {
            std::lock_guard<std::mutex> g(lock);
            for (LoginCharacter& ch : config.login.characters)
                if (ch.name == m.fields[1].text) ch.appearance = m.fields[3].bytes, result = 0;
        }
        SendMsg(c, Msg{0x03, {Num(m.fields[0].num), Num(result)}});
        break;
    }
    case 0x21:
        c->uploadSerial = m.fields[0].num;
        c->uploadSize = m.fields[1].num;
        c->upload.clear();
        break;
    case 0x20: {
        // A piece of an upload whose start a scripted reply took is left alone.
        if (!c->uploadSerial || m.fields[0].num != c->uploadSerial) break;
        const std::vector<u8>& piece = m.fields[2].bytes;
        c->upload.insert(c->upload.end(), piece.begin(), piece.end());
        // Pieces are not answered one by one. The client gets a single 0x03 with the serial of the
        // 0x21 when the announced size is reached: for 5000 bytes sent as 4096 and 904, after the
        // second piece. A serial of 0 means that no upload is open.
        if (c->upload.size() < c->uploadSize) break;
        // The upload is whole: the account keeps it for its next login.
        {
            std::lock_guard<std::mutex> g(lock);
            config.login.serverData = c->upload;
        }
        SendMsg(c, Msg{0x03, {Num(c->uploadSerial), Num(0)}});
        c->uploadSerial = 0;
        break;
    }
    case 0x0B: OnDistrictCounts(c, m); break;
    case 0x0C:
    case 0x1A: {
        // The name is the last field of both.
        const u32 serial = m.fields[0].num, type = m.fields[1].num;
        const std::u16string name = m.fields.back().text;
        SendMsg(c, Msg{0x0A, {Num(serial), Num(type), Text(name)}});
        SendMsg(c, Msg{0x03, {Num(serial), Num(0)}});
        const std::vector<std::u16string> online = Login().friendsOnline;
        // Adding a friend of type 1 who is listed as online brings a third message with that news;
        // for others the two above are the whole answer.
        if (type == 1 && std::find(online.begin(), online.end(), name) != online.end())
            SendMsg(c, Msg{0x0B, {Num(1), Text(name), Text(name)}});
        break;
    }
    case 0x05:
    case 0x17:
    case 0x28:
    case 0x32: OnAccountRequest(c, m); break;
    case 0x1D:
    case 0x27:
    case 0x2D:
    case 0x30:
    case 0x36:
    case 0x24:
    case 0x1F:
    case 0x2B:
    case 0x33:
    case 0x34: OnStore(c, m); break;
    case 0x07:
    case 0x0A:
    case 0x2A:
    case 0x35:
    case 0x37: OnCharacterRequest(c, m); break;
    case 0x25:
    case 0x29: {
        // Scenario (d): the game server is this one, on the client's port.
        const std::vector<u8> address = ThisAddress();
        // The token in the answer is what the client will put into its game hello. The branch
        // taken here thus decides which scenario HandleHandshake starts on the next connection.
        // Without either scenario fixed values are sent, and the game connection stays without a
        // world.
        const WorldScenario w = World();
        const CreationScenario cr = Creation();
        if (cr.enabled && m.code == 0x29 && m.fields[1].num == 11)
            SendMsg(c, Msg{0x09, {Num(m.fields[0].num), Num(cr.token), Num(cr.mapId), Bytes(address), Num(9)}});
        else if (w.enabled)  // 0x25 asks for the maps of server kind 2, the battle maps
            SendMsg(c, Msg{0x09, {Num(m.fields[0].num), Num(w.token), Num(w.mapId), Bytes(address), Num(9)}});
        else
            SendMsg(c, Msg{0x09, {Num(m.fields[0].num), Num(0x51), Num(0x52), Bytes(address), Num(0x53)}});
        break;
    }
    default: break;
    }
}

// Handles the four account changes and closes each with one 0x03. The failAccount fault comes
// first, so that a failed request changes nothing.
void Server::OnAccountRequest(Conn* c, const Msg& m) {
    const u32 serial = m.fields[0].num;
    if (c->faults.failAccount) {
        SendMsg(c, Msg{0x03, {Num(serial), Num(c->faults.failAccount)}});
        return;
    }
    LoginScenario l = Login();
    u32 result = 0;
    if (m.code == 0x32) {
        const std::u16string& code = m.fields[1].text;
        // Only the first nine units are compared. An empty answer in the scenario accepts no code,
        // not even an empty one.
        result = code.substr(0, 9) == l.matrixAnswer.substr(0, 9) && !l.matrixAnswer.empty() ? 0 : l.matrixBadCode;
    } else if (m.code == 0x28) {
        std::lock_guard<std::mutex> g(lock);
        lastAddress.clear();
        for (size_t i = 1; i < m.fields.size(); ++i) lastAddress.push_back(m.fields[i].text);
    } else if (m.code == 0x05) {
        u8 hash[20], proof[20];
        PasswordHash(l.account, l.password, hash);
        // The same proof as at login, made from the password, the client's number and the
        // challenge of the greeting. It is checked before the account name may change.
        LoginProof(m.fields[1].num, Auth().challenge, hash, proof);
        if (l.account.empty() || std::memcmp(proof, m.fields[2].bytes.data(), 20) != 0) {
            Record(c, EventKind::Bad, "address change refused: bad proof");
            result = l.badProofCode;
        } else if (!m.fields[4].text.empty()) {
            std::lock_guard<std::mutex> g(lock);
            config.login.account = m.fields[4].text;
        }
    }
    SendMsg(c, Msg{0x03, {Num(serial), Num(result)}});
}

// Sends the count of pairs and then the pairs one after another: {2, 30} and {5, 7} become serial,
// 2, 2, 30, 5, 7. The count is that of the pairs, not of the numbers.
void Server::OnDistrictCounts(Conn* c, const Msg& m) {
    const u32 serial = m.fields[0].num;
    std::vector<std::pair<u32, u32>> pairs = Login().districtCounts;
    if (c->faults.badDistricts) pairs = {{0, 255}, {11, 7}, {255, 9}};
    Msg reply{0x1A, {Num(serial), Num(u32(pairs.size()))}};
    for (const auto& [index, count] : pairs) {
        reply.fields.push_back(Num(index));
        reply.fields.push_back(Num(count));
    }
    SendMsg(c, reply);
    SendMsg(c, Msg{0x03, {Num(serial), Num(0)}});
}

// Answers the store requests; each code has its own branch that returns, and the checkout 0x36 is
// what remains at the end. The scenario is copied once, so one request sees one state of it.
void Server::OnStore(Conn* c, const Msg& m) {
    StoreScenario st;
    {
        std::lock_guard<std::mutex> g(lock);
        st = config.store;
    }
    const u32 serial = m.fields[0].num;
    // Counted before the silent fault is looked at, so a caller can see that the client ended its
    // store session even when it gets no answer.
    if (m.code == 0x2D) {
        std::lock_guard<std::mutex> g(lock);
        ++storeEnds;
    }
    if (c->faults.storeSilent) return;
    if (m.code == 0x1D) {
        {
            std::lock_guard<std::mutex> g(lock);
            storeOpenValue = m.fields.size() > 1 ? m.fields[1].num : 0;
        }
        SendMsg(c, Msg{0x03, {Num(serial), Num(st.openResult)}});
        return;
    }
    if (m.code == 0x2D) {
        SendMsg(c, Msg{0x03, {Num(serial), Num(0)}});
        return;
    }
    if (m.code == 0x24 || m.code == 0x1F) {
        u32 result = st.createResult;
        if (m.code == 0x24) {
            const bool match = m.fields.size() > 2 && m.fields[1].text == st.paymentAccount &&
                               m.fields[2].text == st.paymentPassword;
            result = match ? 0 : st.linkFailure;
        }
        SendMsg(c, Msg{0x1C, {Num(serial), Num(st.linkValue)}});
        SendMsg(c, Msg{0x03, {Num(serial), Num(result)}});
        return;
    }
    if (m.code == 0x2B) {
        u32 checks;
        {
            std::lock_guard<std::mutex> g(lock);
            checks = priceChecks++;
        }
        // With busyChecks at 2 the first two price requests are answered with 34 and the third
        // with the price. The limit of 64 keeps a scenario from making the store busy for ever.
        if (checks < std::min(st.busyChecks, 64u)) {
            SendMsg(c, Msg{0x03, {Num(serial), Num(34)}});
            return;
        }
        Msg priced{0x1E, {Num(serial)}};
        for (u32 i = 0; i < 8; ++i) {
            u32 v = i < st.prices.size() ? st.prices[i] : 0;
            if (i == 2 && c->faults.priceBadCurrency) v = 4;
            priced.fields.push_back(Num(v));
        }
        SendMsg(c, priced);
        std::vector<u32> kinds = st.kinds, values = st.kindValues;
        if (c->faults.priceManyKinds) kinds.assign(14, 1);
        if (c->faults.priceKindZero) kinds.push_back(0);
        // Kinds and values must come out equally long, because both arrays are sent with the same
        // count n. The kinds are cut to 16, and missing values are filled with 0xFFFFFFFF.
        kinds.resize(std::min<size_t>(kinds.size(), 16));
        values.resize(kinds.size(), 0xFFFFFFFF);
        // Lays out each number as four bytes, lowest first: 258 becomes 2, 1, 0, 0.
        auto words = [](const std::vector<u32>& list) {
            std::vector<u8> b;
            for (u32 v : list)
                for (u32 k = 0; k < 4; ++k) b.push_back(u8(v >> (8 * k)));
            return b;
        };
        const u32 n = u32(kinds.size());
        SendMsg(c, Msg{0x1F, {Num(serial), Num(n), Bytes(words(values)), Num(n), Bytes(words(kinds))}});
        SendMsg(c, Msg{0x03, {Num(serial), Num(0)}});
        return;
    }
    if (m.code == 0x34) {
        std::u16string text1 = st.phoneText1, text2 = st.phoneText2;
        if (c->faults.phoneControlText) text1 = {u'a', 1, u'b', 0x1B, u'c', 0x7F}, text2 = {7, u'd'};
        SendMsg(c, Msg{0x24, {Num(serial), Num(c->faults.phoneBadValue ? 4 : st.phoneValue1), Num(st.phoneValue2),
                              Text(st.phoneCountry), Text(text1), Text(text2)}});
        SendMsg(c, Msg{0x03, {Num(serial), Num(0)}});
        return;
    }
    if (m.code == 0x33) {
        Msg priced{0x1E, {Num(serial)}};
        for (u32 i = 0; i < 8; ++i) priced.fields.push_back(Num(i < st.phonePriced.size() ? st.phonePriced[i] : 0));
        SendMsg(c, priced);
        SendMsg(c, Msg{0x03, {Num(serial), Num(st.phoneResult)}});
        return;
    }
    // The codes that reach this point without a branch of their own get the list of entries, one
    // message for each, and 0x1D as its end. An empty list is just the end.
    if (m.code != 0x36) {
        for (const StoreEntry& e : st.entries)
            SendMsg(c, Msg{0x23, {Num(serial), Num(e.value), Bytes(e.a), Bytes(e.b), Bytes(e.c), Text(e.text)}});
        SendMsg(c, Msg{0x1D, {Num(serial), Num(st.end1), Num(st.end2)}});
        return;
    }
    std::vector<u8> plain;
    const std::vector<u8>& block = m.fields[6].bytes;
    // The client encrypts the checkout text with the public key of this pair. The purchase goes
    // through only if the block decrypts and its text equals the scenario's exactly.
    const bool ok = RsaOaepDecrypt(config.keys.rsaPrivatePem, block.data(), block.size(), &plain);
    const std::string text(plain.begin(), plain.end());
    {
        std::lock_guard<std::mutex> g(lock);
        // Kept before the comparison, so a caller can see what a refused checkout said. It is
        // empty if the block could not be decrypted.
        lastCheckout = ok ? text : std::string();
    }
    if (!ok || text != st.checkoutText) {
        Record(c, EventKind::Bad, ok ? "checkout block reads another text" : "checkout block does not decrypt");
        SendMsg(c, Msg{0x03, {Num(serial), Num(9)}});
        return;
    }
    Msg priced{0x1E, {Num(serial)}};
    // Sent as they stand: unlike the other 0x1E answers, these are not filled up to eight values,
    // so the scenario has to bring the number the format asks for.
    for (u32 v : st.priced) priced.fields.push_back(Num(v));
    SendMsg(c, priced);
    SendMsg(c, Msg{0x03, {Num(serial), Num(st.checkoutResult)}});
}

// Carries out the request on the shared character list and answers afterwards. A delete or rename
// of an unknown name changes nothing and is still answered with 0.
void Server::OnCharacterRequest(Conn* c, const Msg& m) {
    const u32 serial = m.fields[0].num;
    LoginScenario l;
    {
        std::lock_guard<std::mutex> g(lock);
        std::vector<LoginCharacter>& list = config.login.characters;
        // The iterator points into the shared list, so it is good only inside this block, while
        // the lock is held, and only until the list is changed.
        auto named = [&](const std::u16string& name) {
            for (auto it = list.begin(); it != list.end(); ++it)
                if (it->name == name) return it;
            return list.end();
        };
        if (m.code == 0x0A) {
            // Selects the character that World() shows from now on, and starts a new play, for
            // which the script's once rows are due again.
            playing = m.fields[1].text;
            ++plays;
        }
        if (m.code == 0x07) {
            if (auto it = named(m.fields[1].text); it != list.end()) list.erase(it);
        } else if (m.code == 0x2A || m.code == 0x37) {
            if (auto it = named(m.fields[1].text); it != list.end()) it->name = m.fields[2].text;
        }
        // Copied after the change, so the answer is built from the list as it is now.
        l = config.login;
    }
    const CreationScenario cr = Creation();
    if (m.code == 0x0A && cr.enabled && cr.useResult) {
        SendMsg(c, Msg{0x03, {Num(serial), Num(cr.useResult)}});
        return;
    }
    if (m.code == 0x0A) {
        // The account's data go first, then 0x08 with the address of this same server, and 0x03
        // below closes the request. The client takes the port for its next connection from that
        // address.
        SendMsg(c, Msg{0x11, {Num(serial), Num(l.territory), Num(l.valueB), Bytes(l.access1), Bytes(l.access2),
                              Bytes(l.accountKey), Bytes(l.playKey), Num(l.code), Num(u32(l.idCounts.size())),
                              Bytes(l.idCounts), Num(l.valueI), Num(l.used)}});
        SendMsg(c, Msg{0x08, {Num(serial), Num(l.territory), Bytes(ThisAddress()), Num(0)}});
    } else if (m.code == 0x35) {
        SendMsg(c, Msg{0x26, {Num(serial), Num(l.accountValue)}});
    }
    SendMsg(c, Msg{0x03, {Num(serial), Num(0)}});
}

// Checks the proof and sends the account: characters, state, server data and access data, then a
// closing message. Messages for the player follow after that close.
void Server::OnLogin(Conn* c, const Msg& m) {
    const LoginScenario l = Login();
    const u32 serial = m.fields[0].num;
    u8 hash[20], proof[20];
    PasswordHash(l.account, l.password, hash);
    LoginProof(m.fields[1].num, Auth().challenge, hash, proof);
    std::u16string account = m.fields[3].text;
    // Only the letters A to Z are lowered, by adding 32; other characters must match as they are.
    // The name from the client is compared with the first 63 units of the configured one, so a
    // longer name can still log in.
    for (char16_t& ch : account)
        if (ch >= u'A' && ch <= u'Z') ch = char16_t(ch + 32);
    std::u16string expected = l.account;
    for (char16_t& ch : expected)
        if (ch >= u'A' && ch <= u'Z') ch = char16_t(ch + 32);
    // An empty account in the scenario lets nobody in. Name and proof are tested together and
    // refused with one code, so the answer does not tell which was wrong.
    const bool good = !l.account.empty() && account == expected.substr(0, 63) &&
                      std::memcmp(proof, m.fields[2].bytes.data(), 20) == 0;
    if (!good) {
        Record(c, EventKind::Bad, "login refused: bad proof");
        SendMsg(c, Msg{0x03, {Num(serial), Num(l.badProofCode)}});
        return;
    }
    for (const LoginCharacter& ch : l.characters)
        SendMsg(c, Msg{0x07, {Num(serial), Bytes(ch.key), Num(ch.value), Text(ch.name),
                              Num(u32(ch.appearance.size())), Bytes(ch.appearance)}});
    SendMsg(c, Msg{0x14, {Num(serial), Num(l.accountState)}});
    SendMsg(c, Msg{0x16, {Num(serial), Num(u32(l.serverData.size())), Bytes(l.serverData)}});
    SendMsg(c, Msg{0x11, {Num(serial), Num(l.territory), Num(l.valueB), Bytes(l.access1), Bytes(l.access2),
                          Bytes(l.accountKey), Bytes(l.playKey), Num(l.code), Num(u32(l.idCounts.size())),
                          Bytes(l.idCounts), Num(l.valueI), Num(l.used)}});
    if (l.matrixCells.size() == 12) SendMsg(c, Msg{0x22, {Num(serial), Bytes(l.matrixCells)}});
    if (l.agreement) SendMsg(c, Msg{0x1B, {Num(serial), Num(*l.agreement), Num(0), Num(0)}});
    // Three values given for the end replace the usual 0x03 by a 0x1B; exactly one of the two
    // closes the login.
    if (l.end1B.size() == 3)
        SendMsg(c, Msg{0x1B, {Num(serial), Num(l.end1B[0]), Num(l.end1B[1]), Num(l.end1B[2])}});
    else
        SendMsg(c, Msg{0x03, {Num(serial), Num(0)}});
    // With no messages and an end value of 0 even the 0x13 is left out. A non-zero end value sends
    // it alone.
    if (l.messages.empty() && !l.messagesEnd) return;
    for (const LoginMessage& e : l.messages)
        SendMsg(c, Msg{e.announced ? 0x12u : 0x10u, {Num(e.value), Num(e.date), Bytes(e.id), Text(e.name),
                                                     Text(e.secondName), Text(e.text)}});
    SendMsg(c, Msg{0x13, {Num(l.messagesEnd)}});
}

// Sends the file the client asks for with its checksum, in numbered lengths of at most 4096 bytes.
// Prepared bytes are sent as they are, without a look at the checksum; otherwise the content is
// packed behind its size and CRC. Nothing is sent when the client's checksum already matches.
void Server::SendFile10(Conn* c, u32 checksum) {
    const AuthScenario a = Auth();
    std::vector<u8> collected;
    if (a.file10Collected) {
        collected = *a.file10Collected;
    } else if (a.file10) {
        const std::vector<u8>& data = *a.file10;
        const u32 crc = Crc32(data.data(), data.size());
        if (crc == checksum) return;
        collected.resize(8 + data.size());
        LePut32(collected.data(), u32(data.size()));
        LePut32(collected.data() + 4, crc);
        const u32 packed = data.empty() ? 0
                                        : CmpCompress(collected.data() + 8, u32(data.size()), data.data(),
                                                      u32(data.size()), nullptr, 0, 0);
        collected.resize(8 + packed);
    } else {
        return;
    }
    // 5000 collected bytes become pieces of 4096 and 904, and the piece of length 0 after the loop
    // says that the file is complete. Without it the client could not tell a last piece from a
    // pause.
    for (size_t at = 0; at < collected.size(); at += 4096) {
        const size_t n = std::min<size_t>(4096, collected.size() - at);
        SendMsg(c, Msg{0x17, {Num(u32(n)), Bytes(std::vector<u8>(collected.begin() + long(at),
                                                                 collected.begin() + long(at + n)))}});
    }
    SendMsg(c, Msg{0x17, {Num(0), Bytes({})}});
}

// Builds a file message: sequence, type, and a 16-bit length that includes these four bytes, so a
// body of 16 gives 20. File messages are not encrypted. For the event the body is read as 32-bit
// words, except for type 6, of which only the size is noted.
void Server::SendFileMsg(Conn* c, u8 type, std::vector<u8> body, const char* what, int seqDelta) {
    std::vector<u8> m(4 + body.size());
    m[0] = u8(c->fileSeq + seqDelta);
    m[1] = type;
    LePut16(m.data() + 2, u16(m.size()));
    std::copy(body.begin(), body.end(), m.begin() + 4);
    Msg rec{type, {}};
    if (type == 6) {
        rec.fields.push_back(Num(u32(body.size())));
    } else {
        for (size_t i = 0; i + 4 <= body.size(); i += 4) rec.fields.push_back(Num(LeGet32(body.data() + i)));
    }
    Record(c, EventKind::Sent, what ? what : "", &rec);
    Queue(c, std::move(m));
}

// Queues a piece of a file without copying it. Only the four header bytes are made here; the body
// points into the shared wire form and keeps it alive until the piece is sent. n + 4 has to fit 16
// bits, which the 32768 of ServeFile does.
void Server::SendFileData(Conn* c, const SharedBytes& wire, size_t at, size_t n) {
    Pending p;
    p.due = NowMs() + c->faults.delayMs;
    p.bytes.resize(4);
    p.bytes[0] = c->fileSeq;
    p.bytes[1] = 6;
    LePut16(p.bytes.data() + 2, u16(4 + n));
    p.body = wire;
    p.bodyAt = at;
    p.bodyLength = n;
    Msg rec{6, {Num(u32(n))}};
    Record(c, EventKind::Sent, "", &rec);
    c->out.push_back(std::move(p));
}

// Makes the bytes and the CRC under which a file is sent. The CRC covers the unpacked content
// followed by the four bytes of the base id, so it is the same in every mode, and the same content
// under another id has another CRC.
void FileWire(u32 baseId, const ServedFile& file, const ServedFile* older, u32* crc, std::vector<u8>* wire) {
    u8 id[4];
    LePut32(id, baseId);
    *crc = Crc32Continue(Crc32(file.data.data(), file.data.size()), id, 4);
    const u32 size = u32(file.data.size());
    wire->assign(file.data.begin(), file.data.end());
    if (file.mode == FileMode::Stored || !size) return;
    // Content that the scenario brings already packed is used unchanged, which saves the packing;
    // that it unpacks to the data is up to the scenario.
    if (file.mode == FileMode::Compressed && !file.packed.empty()) {
        *wire = file.packed;
        return;
    }
    // Without an older version, or with an empty one, a delta file is packed like any other.
    const bool delta = file.mode == FileMode::Delta && older && !older->data.empty();
    std::vector<u8> packed(size);
    const u32 n = CmpCompress(packed.data(), size, file.data.data(), size, delta ? older->data.data() : nullptr,
                              delta ? u32(older->data.size()) : 0, 0);
    packed.resize(n);
    *wire = std::move(packed);
}

// Must be called with the lock held once the thread runs. Old entries may still be in use by
// ServeFile or in queued sends; their shared pointers keep them alive until then.
void Server::PrepareFiles() {
    prepared.clear();
    for (const auto& [baseId, file] : config.file.files) {
        auto p = std::make_shared<PreparedFile>();
        p->file = file;
        // The wire form of a delta file depends on the version the client has, so it is made at
        // each request. Only the CRC can be prepared.
        if (file.mode == FileMode::Delta) {
            u8 id[4];
            LePut32(id, baseId);
            p->crc = Crc32Continue(Crc32(file.data.data(), file.data.size()), id, 4);
        } else {
            auto wire = std::make_shared<std::vector<u8>>();
            FileWire(baseId, file, nullptr, &p->crc, wire.get());
            p->wire = std::move(wire);
        }
        prepared[baseId] = std::move(p);
    }
}

// Queues one file: a header of type 5 and then its data messages. older is the base id of the
// version the client has, or 0. A file that is unknown or empty is noted as an event, and the
// client gets no answer for it.
void Server::ServeFile(Conn* c, u32 baseId, u32 older) {
    std::shared_ptr<const PreparedFile> file, previous;
    {
        std::lock_guard<std::mutex> g(lock);
        auto it = prepared.find(baseId);
        if (it != prepared.end()) file = it->second;
        auto ot = older ? prepared.find(older) : prepared.end();
        if (ot != prepared.end()) previous = ot->second;
    }
    if (!file || file->file.data.empty()) {
        Record(c, EventKind::Bad, "no file with base id " + std::to_string(baseId));
        return;
    }
    const CreationScenario cr = Creation();
    bool held = false;
    if (cr.enabled && cr.heldFile == baseId) {
        std::lock_guard<std::mutex> g(lock);
        held = !heldReleased;
    }
    // Everything queued from this index on belongs to this file. The index stays good because
    // nothing leaves the queue before the next Flush, on this same thread.
    const size_t queuedBefore = c->out.size();
    const Faults& f = c->faults;
    u32 crc = file->crc;
    SharedBytes wireBytes = file->wire;
    if (!wireBytes) {
        auto delta = std::make_shared<std::vector<u8>>();
        if (older && !previous) {
            // The client would decompress against a version this server
            // does not have: send the bytes as they are.
            const ServedFile stored(file->file.data, FileMode::Stored);
            FileWire(baseId, stored, nullptr, &crc, delta.get());
        } else {
            FileWire(baseId, file->file, previous ? &previous->file : nullptr, &crc, delta.get());
        }
        wireBytes = std::move(delta);
    }
    const std::vector<u8>& wire = *wireBytes;
    const u32 size = u32(file->file.data.size());
    const u32 index = c->filesServed++;
    // With fileBadCrc at 2, the files with index 0 and 1 go out with the lowest bit of the CRC
    // turned and the third is right, so a client that asks again gets through in the end.
    if (index < f.fileBadCrc) crc ^= 1;
    std::vector<u8> header(16);
    LePut32(header.data(), baseId);
    LePut32(header.data() + 4, size);
    LePut32(header.data() + 8, f.fileTransferAboveSize ? size + 1 : u32(wire.size()));
    LePut32(header.data() + 12, crc);
    SendFileMsg(c, 5, header, f.fileTransferAboveSize ? "fault: transfer size above size" : nullptr);
    size_t end = wire.size();
    if (index == 0 && (f.fileDropMidFile || f.fileSecondHeader)) end = wire.size() / 2;
    // 70000 bytes go out as 32768, 32768 and 4464. When a fault has halved the end, the header
    // above still promises the full size.
    for (size_t at = 0; at < end;) {
        const size_t n = std::min<size_t>(32768, end - at);
        SendFileData(c, wireBytes, at, n);
        at += n;
    }
    if (index == 0 && f.fileSecondHeader) {
        SendFileMsg(c, 5, header, "fault: second header");
    } else if (index == 0 && f.fileDropMidFile) {
        Record(c, EventKind::Sent, "fault: dropped mid-file");
        c->closeWhenSent = true;
        c->state = State::Dead;
    }
    // The held pieces get a due time that does not arrive by itself. ServerReleaseHeldFile makes
    // Loop set it to 0, after which they are sent in their old order.
    if (held) {
        // What follows on this connection waits behind it, as behind a slow file.
        for (size_t i = queuedBefore; i < c->out.size(); ++i) c->out[i].due = kHeldDue;
        Record(c, EventKind::Sent, "creation: file " + std::to_string(baseId) + " held back");
    }
}

// Cuts the buffer into messages by the length in the header and answers the requests among them. A
// length below 4 has to be refused: it could not cover the header, and with 0 the loop would take
// nothing out of the buffer and never end.
void Server::HandleFile(Conn* c) {
    while (c->state == State::FileRole && c->in.size() >= 4) {
        const u8* p = c->in.data();
        const u32 length = LeGet16(p + 2);
        if (length < 4) return Bad(c, "file message shorter than its header");
        if (c->in.size() < length) return;
        const u8 type = p[1];
        Msg m{type, {}};
        for (u32 i = 4; i + 4 <= length; i += 4) m.fields.push_back(Num(LeGet32(p + i)));
        // Copied before the erase below, after which p points at other bytes.
        std::vector<u8> body(p + 4, p + length);
        // The answers that follow carry the sequence of the request, so it is set before anything
        // is sent.
        c->fileSeq = p[0];
        c->in.erase(c->in.begin(), c->in.begin() + length);
        Record(c, EventKind::Recv, {}, &m);
        ++c->messages;
        if (c->faults.dropAfterMessage && c->messages == c->faults.dropAfterMessage) {
            c->closeWhenSent = true;
            c->state = State::Dead;
            return;
        }
        switch (type) {
        case 3: {
            // A request is a list of pairs {base id, older version} of 8 bytes each, from 1 to 16
            // of them: the length runs from 12 to 132 in steps of 8.
            if (length < 12 || (length - 4) % 8 || (length - 4) / 8 > 16) return Bad(c, "bad file request");
            if (c->faults.fileSilent) break;
            if (c->faults.fileDataFirst && c->filesServed == 0) {
                // Counts as a served file, so the fault strikes once and the client's next request
                // is answered properly.
                c->filesServed = 1;
                SendFileMsg(c, 6, std::vector<u8>(16, 0xAB), "fault: data without a header");
                break;
            }
            // The state is tested for each pair, because a fault in ServeFile may have ended the
            // connection in the middle of the list.
            for (size_t i = 0; i < body.size() && c->state == State::FileRole; i += 8)
                ServeFile(c, LeGet32(body.data() + i), LeGet32(body.data() + i + 4));
            break;
        }
        case 15: {
            std::vector<u8> reply(4, 0);
            SendFileMsg(c, 15, std::move(reply));
            break;
        }
        case 7:
        case 8:
        case 16: break;
        default: return Bad(c, "unknown file message type " + std::to_string(type));
        }
    }
}

// Sends new bytes to the right stage. The handshake returns false for a file connection that has
// just got its role; what came behind its hello is handled at once, since no further read may come
// to trigger it.
void Server::Handle(Conn* c) {
    if (c->state == State::FileRole) return HandleFile(c);
    if (c->state != State::Encrypted && !HandleHandshake(c)) {
        if (c->state == State::FileRole) HandleFile(c);
        return;
    }
    HandleMessages(c);
}

// One read of at most 4096 bytes per call; what is left makes the next poll return at once.
// Between connections this shares the time evenly.
void Server::Read(Conn* c) {
    u8 buf[4096];
    const ssize_t n = ::recv(c->fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0) return Close(c, "closed by the peer");
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
        return Close(c, "read failed");
    }
    // A Dead connection is still read, and the bytes thrown away, so that the peer's close is
    // noticed by the tests above.
    if (c->state == State::Dead) return;  // waiting for the peer to go
    if (c->in.size() + size_t(n) > kMaxBuffered) return Bad(c, "too many unread bytes");
    const size_t at = c->in.size();
    c->in.insert(c->in.end(), buf, buf + n);
    // Only the new bytes are decrypted, in place; those before them have been through the cipher
    // already. Bytes that arrive before the key are stored raw, and HandleHandshake decrypts what
    // is left of them behind the key packet.
    if (c->state == State::Encrypted) c->rx->Crypt(c->in.data() + at, size_t(n), c->in.data() + at);
    Handle(c);
}

// Writes what is due until the queue is empty, its front is not due or the socket is full. It also
// carries out closeWhenSent, so a session marked for closing still delivers everything queued
// before.
void Server::Flush(Conn* c) {
    const u64 now = NowMs();
    while (c->fd >= 0 && !c->out.empty() && c->out.front().due <= now) {
        // What is due goes out in calls of about one data message, as the
        // plain sender sends 32 KiB per call: the kernel keeps the socket
        // locked through a call, and the client's window updates wait for it
        // (a call of a megabyte left the client without data for a while).
        constexpr size_t kMaxPieces = 64;
        iovec pieces[kMaxPieces];
        size_t count = 0, want = 0;
        for (const Pending& p : c->out) {
            // An entry can need two pieces, its bytes and its body, so there must be room for both
            // before it is begun.
            if (p.due > now || count + 2 > kMaxPieces) break;
            // Starts where the last write stopped. With 4 header bytes and done at 1004, the
            // header is passed over, skip falls to 1000, and the piece begins 1000 bytes into the
            // body.
            size_t skip = p.done;
            if (skip < p.bytes.size()) {
                pieces[count++] = {const_cast<u8*>(p.bytes.data() + skip), p.bytes.size() - skip};
                want += p.bytes.size() - skip;
                skip = 0;
            } else {
                skip -= p.bytes.size();
            }
            if (p.bodyLength > skip) {
                pieces[count++] = {const_cast<u8*>(p.body->data() + p.bodyAt + skip), p.bodyLength - skip};
                want += p.bodyLength - skip;
            }
            // Other roles' tests count the writes.
            if (c->faults.byteAtATime || c->role != Role::File || want >= kFileSendBytes) break;
        }
        // The gathered pieces are cut down to one byte. As that byte is all that was wanted, the
        // loop goes on and writes the rest in the same way.
        if (c->faults.byteAtATime) {
            pieces[0].iov_len = 1;
            count = 1;
            want = 1;
        }
        msghdr m{};
        m.msg_iov = pieces;
        m.msg_iovlen = count;
        // MSG_NOSIGNAL turns a write to a closed peer into an error; without it the signal would
        // end the whole process.
        const ssize_t n = ::sendmsg(c->fd, &m, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
            return Close(c, "write failed");
        }
        size_t left = size_t(n);
        // The kernel may take any part of what was offered. The count is spread over the queue
        // from the front, and an entry is removed once it is sent completely.
        while (left) {
            Pending& p = c->out.front();
            const size_t take = std::min(left, p.Size() - p.done);
            if (config.recordWrites) {
                std::vector<u8> written;
                for (size_t i = p.done; i < p.done + take; ++i)
                    written.push_back(i < p.bytes.size() ? p.bytes[i]
                                                         : (*p.body)[p.bodyAt + i - p.bytes.size()]);
                Record(c, EventKind::Write, {}, nullptr, std::move(written));
            }
            p.done += take;
            left -= take;
            if (p.done == p.Size()) c->out.pop_front();
        }
        if (size_t(n) < want) return;  // the socket is full
    }
    // Reached only when the loop did not leave early, so with a full socket the close waits for a
    // later call.
    if (c->fd >= 0 && c->out.empty() && c->closeWhenSent) Close(c, "fault: closed by the server");
}

// Takes all waiting connections; the listening socket is non-blocking, so the call fails when none
// is left. TCP_NODELAY lets the small and split writes leave without waiting to be joined.
void Server::Accept() {
    for (;;) {
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto c = std::make_unique<Conn>();
        c->id = nextId++;
        c->fd = fd;
        Conn* raw = c.get();
        // The map holds pointers, so a Conn keeps its address when others come and go, and raw
        // remains good.
        conns[c->id] = std::move(c);
        Record(raw, EventKind::Open);
    }
}

// The server thread. Each pass takes the callers' orders, sends ticks and due output, removes
// closed connections, waits in poll, and then accepts and reads. Answers queued by a read are
// flushed in the next pass, for which poll returns at once as they are due.
void Server::Loop() {
    for (;;) {
        std::vector<std::pair<u32, Msg>> todo;
        {
            std::lock_guard<std::mutex> g(lock);
            // Leaves the loop with the lock released by the guard, so that the closing below can
            // record its events.
            if (stop) break;
            todo.swap(commands);
            if (releaseHeld) {
                releaseHeld = false;
                for (auto& [id, c] : conns)
                    for (Pending& p : c->out)
                        if (p.due == kHeldDue) p.due = 0;
            }
        }
        // Sent outside the lock, which SendMsg needs itself. An order for a connection that is
        // gone is dropped without a word.
        for (auto& [id, msg] : todo) {
            auto it = conns.find(id);
            if (it != conns.end() && it->second->fd >= 0) SendMsg(it->second.get(), msg);
        }
        // Read once for all connections, and noted below as the time ticked up to. If the caller
        // advances the clock during this pass, the noted time is still the older one and the
        // caller goes on waiting for the next pass.
        const u64 tickNow = WorldNow();
        for (auto& [id, c] : conns) WorldTick(c.get(), tickNow);
        for (auto& [id, c] : conns) Flush(c.get());
        if (worldClockDriven) {
            {
                std::lock_guard<std::mutex> g(lock);
                worldClockTicked = tickNow;
            }
            changed.notify_all();
        }
        // While the server runs, this is the only place where connections are destroyed. It comes
        // before the pointers for poll are collected, so those stay good until the end of the
        // pass.
        for (auto it = conns.begin(); it != conns.end();)
            it = it->second->fd < 0 ? conns.erase(it) : std::next(it);

        // The first two places are fixed, the pipe and the listening socket; connection i of order
        // is found at i + 2.
        std::vector<pollfd> fds = {{wake[0], POLLIN, 0}, {listenFd, POLLIN, 0}};
        std::vector<Conn*> order;
        std::vector<bool> bulk;
        u64 next = ~u64(0);
        const u64 now = NowMs();
        for (auto& [id, c] : conns) {
            short ev = POLLIN;
            // A file connection sending files waits for room only, as a
            // blocking sender does: the client's acknowledgements would
            // otherwise wake it for every few kilobytes it reads. Its input
            // is read whenever it wakes, and at least every kFileReadEveryMs.
            const bool sending = c->role == Role::File && !c->out.empty() && c->out.front().due <= now;
            if (sending) {
                ev = POLLOUT;
                next = std::min(next, now + kFileReadEveryMs);
            } else if (!c->out.empty()) {
                if (c->out.front().due <= now) ev |= POLLOUT;
                next = std::min(next, c->out.front().due);
            }
            // A driven clock sets no deadline for poll, since it does not move by itself;
            // advancing it writes to the pipe instead.
            if (c->worldTick && !worldClockDriven) next = std::min(next, c->worldTick);
            fds.push_back({c->fd, ev, 0});
            order.push_back(c.get());
            bulk.push_back(sending);
        }
        int timeout = -1;
        // Limited to a second before the cast, as the due time of a held file would not fit an
        // int. A due time already past gives 0, and no due time at all waits without limit.
        if (next != ~u64(0)) timeout = next <= now ? 0 : int(std::min<u64>(next - now, 1000));
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
        if (fds[0].revents) {
            u8 drain[64];
            while (::read(wake[0], drain, sizeof drain) > 0) {
            }
        }
        if (fds[1].revents & POLLIN) Accept();
        for (size_t i = 0; i < order.size(); ++i) {
            Conn* c = order[i];
            if (c->fd < 0) continue;
            // Connections accepted just now are not in order yet; they are polled in the next
            // pass. A sending file connection is read without being asked, because poll was not
            // told to watch its input.
            if (bulk[i] || (fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR))) Read(c);
        }
    }
    for (auto& [id, c] : conns) Close(c.get(), "server stopped");
    conns.clear();
}

// Prepares files, tables, crypto and sockets, and starts the thread last, when nothing more has to
// be set up. Returns null with a reason on failure. On success the caller owns the server and has
// to give it to ServerStop.
Server* ServerStart(const Config& config, std::string* error) {
    auto s = std::make_unique<Server>();
    s->config = config;
    // The running numbers start as a copy, because let rows and trades change them while
    // script.vars keeps the values at the start.
    s->scriptVars = config.script.vars;
    s->PrepareFiles();
    std::string reason;
    // The server is side 1: it receives what the client sends (field limit
    // 512) and sends what the client receives (4096).
    if (!TableBuild(kGcAuthSendFormats, std::size(kGcAuthSendFormats), 512, &s->authIn, &reason) ||
        !TableBuild(kGcAuthRecvFormats, std::size(kGcAuthRecvFormats), 4096, &s->authOut, &reason) ||
        !TableBuild(GameSendFormats().data(), u32(GameSendFormats().size()), 512, &s->gameIn, &reason) ||
        !TableBuild(GameRecvFormats().data(), u32(GameRecvFormats().size()), 4096, &s->gameOut, &reason)) {
        if (error) *error = "message tables: " + reason;
        return nullptr;
    }
    if (!CryptoInit()) {
        if (error) *error = "OpenSSL's legacy provider (RC4) did not load";
        return nullptr;
    }
    s->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(s->listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // Port 0 lets the system pick a free one, and getsockname below reads back which it was. Being
    // bound to the loopback address, the server cannot be reached from other machines.
    a.sin_port = htons(config.port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (s->listenFd < 0 || ::bind(s->listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(s->listenFd, 16) != 0 ||
        ::getsockname(s->listenFd, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
        ::pipe2(s->wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        if (error) *error = std::string("cannot listen on 127.0.0.1: ") + std::strerror(errno);
        if (s->listenFd >= 0) ::close(s->listenFd);
        return nullptr;
    }
    s->port = ntohs(a.sin_port);
    Server* raw = s.release();
    raw->thread = std::thread([raw] { raw->Loop(); });
    return raw;
}

std::vector<u8> LoopbackAddress(u16 port) {
    std::vector<u8> address(24, 0);
    address[0] = 2;
    address[2] = u8(port >> 8);
    address[3] = u8(port);
    address[4] = 127;
    address[7] = 1;
    return address;
}

// Asks the loop to stop, wakes it and waits for it, and only then closes the descriptors it was
// polling. No other call with this server may be running or follow. Null is accepted.
void ServerStop(Server* s) {
    if (!s) return;
    {
        std::lock_guard<std::mutex> g(s->lock);
        s->stop = true;
    }
    const u8 b = 1;
    (void)!::write(s->wake[1], &b, 1);
    s->thread.join();
    ::close(s->listenFd);
    ::close(s->wake[0]);
    ::close(s->wake[1]);
    delete s;
}

u16 ServerPort(const Server* s) { return s->port; }

// Takes effect for connections whose role is recognised after this call. Ordinal 0 sets the faults
// for those of the role without an entry of their own.
void ServerSetFaults(Server* s, Role role, u32 ordinal, const Faults& f) {
    std::lock_guard<std::mutex> g(s->lock);
    s->faults[{role, ordinal}] = f;
}

void ServerSetStoreScenario(Server* s, const StoreScenario& scenario) {
    std::lock_guard<std::mutex> g(s->lock);
    s->config.store = scenario;
}

std::string ServerLastCheckout(Server* s) {
    std::lock_guard<std::mutex> g(s->lock);
    return s->lastCheckout;
}

u32 ServerStoreEnds(Server* s) {
    std::lock_guard<std::mutex> g(s->lock);
    return s->storeEnds;
}

u32 ServerStoreOpenValue(Server* s) {
    std::lock_guard<std::mutex> g(s->lock);
    return s->storeOpenValue;
}

std::u16string ServerAccountName(Server* s) {
    std::lock_guard<std::mutex> g(s->lock);
    return s->config.login.account;
}

std::vector<std::u16string> ServerLastAddress(Server* s) {
    std::lock_guard<std::mutex> g(s->lock);
    return s->lastAddress;
}

void ServerSetLoginScenario(Server* s, const LoginScenario& scenario) {
    std::lock_guard<std::mutex> g(s->lock);
    s->config.login = scenario;
}

void ServerSetAuthScenario(Server* s, const AuthScenario& scenario) {
    std::lock_guard<std::mutex> g(s->lock);
    s->config.auth = scenario;
}

// Connections that are open read the scenario again with each message, so the change reaches them
// too; what they have already been sent is not taken back.
void ServerSetWorldScenario(Server* s, const WorldScenario& scenario) {
    std::lock_guard<std::mutex> g(s->lock);
    s->config.world = scenario;
}

void ServerSetTradePartnerScenario(Server* s, const TradePartnerScenario& scenario) {
    std::lock_guard<std::mutex> g(s->lock);
    s->config.trade = scenario;
}

std::vector<Msg> ServerTradeMessages(Server* s) {
    std::lock_guard<std::mutex> g(s->lock);
    return s->tradeMessages;
}

// Also forgets the requests seen so far, so ServerGuildMessages afterwards reports only those made
// under the new scenario.
void ServerSetGuildScenario(Server* s, const GuildScenario& scenario) {
    std::lock_guard<std::mutex> g(s->lock);
    s->config.guild = scenario;
    s->guildMessages.clear();
}

std::vector<Msg> ServerGuildMessages(Server* s) {
    std::lock_guard<std::mutex> g(s->lock);
    return s->guildMessages;
}

void ServerSetCreationScenario(Server* s, const CreationScenario& scenario) {
    std::lock_guard<std::mutex> g(s->lock);
    s->config.creation = scenario;
    // A file named to be held is held again under the new scenario, even if an earlier one had
    // been released.
    s->heldReleased = false;
}

void ServerSetWorldScript(Server* s, const WorldScript& script) {
    std::lock_guard<std::mutex> g(s->lock);
    s->config.script = script;
    // The numbers start afresh with the new script; whatever play had changed in the old ones is
    // lost.
    s->scriptVars = script.vars;
}

void ServerDriveWorldClock(Server* s) {
    if (s->worldClockDriven) return;
    // The time is set before the flag, so a loop that sees the flag finds a valid time. Starting
    // from the present keeps the due times of live maps meaningful, and the clock goes on without
    // a jump.
    s->worldClockMs = NowMs();
    s->worldClockDriven = true;
}

void ServerAdvanceWorldClock(Server* s, u32 ms) {
    if (!s->worldClockDriven) return;
    // The new value after the addition, which is what the loop has to reach. It wakes this caller
    // through changed once it has noted that time; the call must therefore not come from the
    // server's own thread.
    const u64 to = s->worldClockMs += ms;
    const u8 b = 1;
    (void)!::write(s->wake[1], &b, 1);
    // The ticks due are sent before the caller's program takes its step,
    // as a live server's are sent while the client's time passes. The bound
    // only keeps a stopped loop from holding the caller.
    std::unique_lock<std::mutex> g(s->lock);
    s->changed.wait_for(g, std::chrono::seconds(10), [&] { return s->worldClockTicked >= to || s->stop; });
}

// Two flags for two cases: heldReleased lets later requests for the file through, and releaseHeld
// makes the loop free the pieces already queued, which only its own thread may touch.
void ServerReleaseHeldFile(Server* s) {
    {
        std::lock_guard<std::mutex> g(s->lock);
        s->heldReleased = true;
        s->releaseHeld = true;
    }
    const u8 b = 1;
    (void)!::write(s->wake[1], &b, 1);
}

std::vector<LoginCharacter> ServerCharacters(Server* s) {
    std::lock_guard<std::mutex> g(s->lock);
    return s->config.login.characters;
}

void ServerSetFileScenario(Server* s, const FileScenario& scenario) {
    std::lock_guard<std::mutex> g(s->lock);
    s->config.file = scenario;
    s->PrepareFiles();
}

// Hands a message to the server thread and returns at once. conn is the id from the events.
// Whether it was sent shows in a later event: one that cannot be encoded appears as bad, one for a
// closed connection not at all.
void ServerSend(Server* s, u32 conn, const Msg& msg) {
    {
        std::lock_guard<std::mutex> g(s->lock);
        s->commands.emplace_back(conn, msg);
    }
    const u8 b = 1;
    (void)!::write(s->wake[1], &b, 1);
}

std::vector<Event> ServerEvents(Server* s) {
    std::lock_guard<std::mutex> g(s->lock);
    return s->events;
}

// Appends only the events that seen lacks, which costs less than copying all of them each time.
// seen must come from earlier calls with this server, since its length says where to go on; a list
// longer than the server's is started over.
void ServerEventsCatchUp(Server* s, std::vector<Event>* seen) {
    std::lock_guard<std::mutex> g(s->lock);
    if (seen->size() > s->events.size()) seen->clear();
    seen->insert(seen->end(), s->events.begin() + std::ptrdiff_t(seen->size()), s->events.end());
}

// Waits for the first event from m.from on that matches, and gives false when the time is up. A
// role of None, a connection of 0 and a negative code each match anything. Events already there
// count, so nothing is missed between two calls.
bool ServerWait(Server* s, const Match& m, u32 timeoutMs, Event* out) {
    std::unique_lock<std::mutex> g(s->lock);
    // Kept outside the test, so each time the wait wakes it goes on behind the events already
    // looked at.
    u32 at = m.from;
    auto found = [&] {
        for (; at < s->events.size(); ++at) {
            const Event& e = s->events[at];
            if (e.kind != m.kind) continue;
            if (m.role != Role::None && e.role != m.role) continue;
            if (m.conn && e.conn != m.conn) continue;
            if (m.code >= 0 && e.msg.code != u32(m.code)) continue;
            if (out) *out = e;
            return true;
        }
        return false;
    };
    return s->changed.wait_for(g, std::chrono::milliseconds(timeoutMs), found);
}

}  // namespace loopsrv
