/*
 * Finds the file servers by name, connects to several, keeps the one that answers fastest as
 * current, and turns the bytes it sends into files for the cache. FcSrvMaintain drives this by
 * ticks, while FcSrvOnLookup and FcSrvOnSocket feed in results; they meet in one State under a
 * recursive lock. Attempt opens connections, Receive cuts the stream into messages for Handle, and
 * Select chooses the current server. Calls into the cache are gathered as Notice entries under the
 * lock and made by Deliver once it is left. FcSrvStart comes first, and FcSrvStop waits until
 * sockets, lookups and callbacks are done before it returns.
 */
#include "net/fc/FcSrv.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Mem.h"
#include "base/rtl/Profile.h"
#include "base/rtl/Random.h"
#include "base/rtl/Str.h"
#include "net/gc/DnsName.h"
#include "net/gc/NetSettings.h"
#include "platform/io/ExeTimer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace IFcSrv {

// Classes run 0 to 2. kResolved lies just outside that range, so in State::hostClass it can mark a
// host whose addresses are already known.
constexpr u32 kClasses = 3;
constexpr u8 kHostClass[kFcSrvHosts] = {0, 1, 2, 0, 0, 0, 2, 2, 2, 1, 1, 1};
constexpr u32 kResolved = 3;
// Round-trip targets, indexed by the mode: 10 s in mode 0 and 500 ms in mode 1.
constexpr u32 kTargetMs[2] = {10000, 500};
// Measure doubles and halves the window between these bounds. Both starting values, 16384 and 512,
// are powers of two, so the steps land exactly on the bounds.
constexpr u32 kMinWindow = 512, kMaxWindow = 32768;
// A message up to this length is left in the socket's buffer until it is whole; a longer one is
// copied out as it arrives.
constexpr u32 kReassembleAbove = 1460;
constexpr u32 kMaxConnecting = 5, kMaxPerClass = 2;
// kRetryMs holds back a single record, kClassPauseMs a whole class after any of its records was
// tried.
constexpr u32 kRetryMs = 10000, kClassPauseMs = 5000, kLookupMs = 30000;
// The keep-alive goes out after 300 s of silence, a minute before the idle limit of 360 s would
// drop the server.
constexpr u32 kSilentActiveMs = 30000, kSilentIdleMs = 360000, kKeepAliveMs = 299999;
constexpr u32 kGoodLatencyMs = 200, kBetterByMs = 50;
// Counted in maintenance ticks: 17 ticks of 300 ms are about 5 s.
constexpr u32 kPortSaveTicks = 17;
constexpr u32 kMaintainMs = 300;

// Bits of Server::flags. kAnswered makes a record eligible in Select; kConnectFailed makes the
// next Attempt try the other well-known port.
constexpr u32 kAnswered = 1, kConnectFailed = 4;

// One address of a file server, kept across connections. Records are held by unique_ptr, so a
// pointer to one stays valid while Attempt reorders the lists; State::current and the socket's
// user value rely on that. Only FcSrvStop destroys them.
struct Server {
    u8 address[kExeIoAddrBytes] = {};
    u32 cls = 0;
    u32 flags = 0;
    u32 key = 0;          // connect key, unique per record
    u32 socketId = 0;     // non-zero while a connect is in progress
    bool open = false;    // counted in its class's open or opening sockets
    // Milliseconds from the connection to the first server info message; meaningful only while
    // kAnswered is set.
    u32 latency = 0;
    u32 lastAttempt = 0;
    u32 connectedAt = 0;
    ExeIoSocket* socket = nullptr;
    // File data bytes received but not yet acknowledged.
    u32 sinceAck = 0;
    // Received bytes refresh both times, a sent keep-alive only lastAlive. So keep-alives do not
    // hide a silent server from the lastData limit.
    u32 lastData = 0, lastAlive = 0;
    u32 root = 0, depTable = 0, info = 0;
    // Both wrap as bytes. outSeq runs at most one step ahead of inSeq, which AdvanceSequence
    // ensures.
    u8 outSeq = 241, inSeq = 241;
    // Lengths of the current run of quick or slow round trips; at most one of them is non-zero.
    u32 fast = 0, slow = 0;
    u32 seqTime = 0;
    // The window the server is taken to hold. SendWindow compares against it, so the starting
    // window of mode 0 needs no message.
    u32 windowSent = 16384;
    u32 window[2] = {16384, 512};
    // A long message while it arrives: its length (0 while none) and the
    // bytes so far. A file's data goes straight into the arriving file's
    // buffer instead (direct), checked as a whole message would be; it counts
    // once the whole message is in.
    u32 reassemblyEnd = 0, reassemblyAt = 0;
    std::unique_ptr<u8[]> reassembly;  // kFcSrvMaxMessageBytes, made on first use
    bool direct = false;
    u32 directSerial = 0;  // the arriving file it writes into
    bool ackAfterDelivery = false;  // a file completed: the ack waits for the cache's answer
};

// The file now being received; data is null when there is none. received grows only by whole
// messages, so it can lag behind the bytes already copied by a direct message.
struct Arriving {
    u32 baseId = 0, size = 0, transferSize = 0, crc = 0;
    u32 received = 0;
    u8* data = nullptr;
    u32 serial = 0;  // one per file header, so a message writing into it knows it is still the same
};

struct Notice {  // a call into the cache, made after the lock is left
    enum Kind { None, Changed, Arrived, CancelReply } kind = None;
    // Changed carries root, dependency table and info, all 0 when the server is lost. Arrived
    // carries base id, checksum, size and transfer size, plus the buffer in data. CancelReply uses
    // a alone.
    u32 a = 0, b = 0, c = 0, d = 0;
    u8* data = nullptr;
};

struct State {
    std::recursive_mutex lock;
    std::vector<std::unique_ptr<Server>> classes[kClasses];  // attempt order
    u8 hostClass[kFcSrvHosts] = {};
    Server* current = nullptr;
    u32 mode = 0;
    u32 port = kFcSrvDefaultPort;
    // open counts a record from the start of its connect until it fails or closes; connecting
    // counts it only until the connect succeeds or fails.
    u32 open[kClasses] = {};
    u32 connecting = 0;
    // Bit h is set while the lookup of host h is under way, so a new round does not ask for it
    // twice.
    u32 lookupMask = 0;
    u32 lookupKeys[kFcSrvHosts] = {};
    bool lookupRan = false;
    u32 lastLookup = 0;
    u32 active = 0;
    Arriving file;
    u32 fileSerial = 0;
    u32 total = 0;
    // Ticks left until the port is written to the profile; 0 means nothing is to be written.
    u32 portSave = 0;
    bool stopping = false;
    bool started = false;
    u32 hostParameter = 0;
    u32 nextKey = 0;
    ExeTimerRec* timer = nullptr;
    bool manual = false;
    RandomPm random{};
    ExeArchiveFile* archive = nullptr;  // keeps the profile with the port
    // Atomic because Deliver and Now read these two without holding the lock.
    std::atomic<const FcSrvCache*> cache{nullptr};
    std::atomic<u32 (*)()> clock{nullptr};
    FcSrvLookupProc lookup = nullptr;
    FcSrvCancelProc cancel = nullptr;
    // The last failure, for FcSrvGetFault, under its own lock: the file
    // cache notes its faults while it holds its lock, so this one is taken
    // last and nothing else is taken under it.
    std::mutex faultLock;
    char fault[256] = "";
    std::atomic<bool> faultSaid{false};  // set by each Fault
    std::atomic<bool> unreadable{false};  // a server sent what the client could not read, since the start
};

State& S() {
    static State* s = new State;  // the socket and lookup threads may outlive exit
    return *s;
}

// Lookups started whose callback has not yet finished its work under the lock; FcSrvStop waits for
// 0.
std::atomic<s32> s_lookups{0};
// Callbacks between taking the lock and their last call into the cache:
// stopping waits for them, so that no call reaches a cache that stopped.
std::atomic<s32> s_inCallback{0};

// Declared first in each callback, so it is destroyed last, after the final Deliver and after the
// lock is left.
struct InCallback {
    InCallback() { s_inCallback.fetch_add(1); }
    ~InCallback() { s_inCallback.fetch_sub(1); }
};

u32 Now() {
    if (u32 (*clock)() = S().clock.load()) return clock();
    // Cut to 32 bits, so the value wraps after about 49.7 days; compare times through Since and
    // not directly.
    return u32(std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
                   .count());
}

u32 Since(u32 then) {
    // Unsigned subtraction stays right across a wrap: from 0xFFFFFFF0 to 0x10 gives 0x20, or 32
    // ms.
    return Now() - then;
}

// Keeps the failure for FcSrvGetFault and logs it.
void KeepFault(const char* format, va_list args) {
    State& s = S();
    // Formatted into a local buffer first, so the fault lock covers just the copy. Longer text is
    // cut to fit the 256 bytes.
    char text[sizeof s.fault];
    std::vsnprintf(text, sizeof text, format, args);
    {
        std::lock_guard<std::mutex> g(s.faultLock);
        StrCopyA(s.fault, text, sizeof s.fault);
    }
    s.faultSaid = true;
    LogPrintA(2, "FcSrv: %s", text);
}

[[gnu::format(printf, 1, 2)]] void Fault(const char* format, ...) {
    va_list args;
    va_start(args, format);
    KeepFault(format, args);
    va_end(args);
}

// A fault of what a server sent (a malformed reply, a damaged file), not of
// reaching it.
[[gnu::format(printf, 1, 2)]] void UnreadableFault(const char* format, ...) {
    S().unreadable = true;
    va_list args;
    va_start(args, format);
    KeepFault(format, args);
    va_end(args);
}

// A server's address as text, for a fault.
std::string AddressText(const u8* address) {
    char16_t wide[64];
    ExeAddrToString(address, wide, 64, 0);
    std::string out;
    for (const char16_t* c = wide; *c; ++c) out.push_back(*c < 0x80 ? char(*c) : '?');
    return out;
}

// Must run without the state lock, since the cache may call back into this code or wait on its own
// lock. The cache pointer is read once, so the whole batch goes to the same cache.
void Deliver(std::vector<Notice>& notices) {
    const FcSrvCache* cache = S().cache;
    for (Notice& n : notices) {
        switch (n.kind) {
        case Notice::Changed:
            if (cache) cache->serverChanged(n.a, n.b, n.c);
            break;
        case Notice::Arrived:
            if (cache) {
                if (!cache->fileArrived(n.a, n.b, n.c, n.d, n.data)) {
                    UnreadableFault("the file server sent file %#x damaged (the file cache refused it: a wrong "
                          "checksum or data that does not expand); dropping the server",
                          n.a);
                    // This drop makes its own list and delivers it at once, so the cache hears of
                    // the lost server before the remaining notices of this batch.
                    FcSrvDropCurrent();
                }
            } else {
                // With no cache to take the buffer, it is still owned here and has to be freed.
                delete[] n.data;
            }
            break;
        case Notice::CancelReply:
            if (cache) cache->cancelReply(n.a);
            break;
        case Notice::None: break;
        }
    }
    notices.clear();
}

// Lock held.
void Send(Server* r, const u8* bytes, u32 length) {
    // Without a socket the bytes are dropped silently; callers get no sign of it.
    if (r->socket) ExeIoSocketSend(r->socket, bytes, length);
}

// Lock held.
void SendWindow(Server* r) {
    // Sends the window of the present mode, and only when it differs from the last one sent, so
    // callers may call this freely.
    const u32 w = r->window[S().mode];
    if (w == r->windowSent) return;
    u8 m[12];
    m[0] = r->outSeq;
    m[1] = kFcMsgWindow;
    LePut16(m + 2, 12);
    LePut32(m + 4, 4);
    LePut32(m + 8, w);
    r->windowSent = w;
    Send(r, m, 12);
}

// Lock held. Advances only once the last value was echoed.
void AdvanceSequence(Server* r) {
    // With outSeq 242 and inSeq 241 the last step is still unanswered and nothing changes. That
    // keeps one round trip under measurement at a time, and seqTime always belongs to the step
    // being waited for.
    if (r->outSeq != r->inSeq) return;
    ++r->outSeq;
    r->seqTime = Now();
}

// Lock held. Writes an acknowledgement of what arrived since the last one
// into out (8 bytes) -> its length, 0 when nothing arrived.
u32 PutAck(Server* r, u8* out) {
    if (!r->sinceAck) return 0;
    out[0] = r->outSeq;
    out[1] = kFcMsgAck;
    LePut16(out + 2, 8);
    LePut32(out + 4, r->sinceAck);
    // Cleared here, so the same bytes are not acknowledged twice; the caller must send what was
    // written.
    r->sinceAck = 0;
    return 8;
}

// Lock held. The acknowledgement rule after data: while the transfer is
// active or the file is still arriving, one acknowledgement per window (the
// sequence advancing first); a completed file with no transfer left active
// at once.
void AckData(Server* r, bool complete) {
    State& s = S();
    if (s.active || !complete) {
        // With a window of 16384 and messages of 1456 data bytes, eleven messages make 16016 and
        // wait; the twelfth makes 17472 and is acknowledged with all before it.
        if (r->sinceAck < r->window[s.mode]) return;
        AdvanceSequence(r);
    }
    u8 ack[8];
    if (const u32 n = PutAck(r, ack)) Send(r, ack, n);
}

// Lock held.
void CloseSocket(Server* r) {
    if (r->socket)
        ExeIoSocketShutdown(r->socket, 1);
    else if (r->socketId)
        ExeIoSocketClose(FcSrvOnSocket, r->socketId);
}

// Lock held. Frees the partly received file. A long message still writing into it notices through
// the null data or the changed serial.
void AbandonFile() {
    State& s = S();
    delete[] s.file.data;
    s.file = Arriving{};
}

// Lock held. The record loses its standing; a current one is no longer current.
void Drop(Server* r, std::vector<Notice>& notices) {
    State& s = S();
    // Counts as an attempt, so this record rests for 10 s and its class for 5 s before new
    // connects.
    r->lastAttempt = Now();
    r->flags &= ~kAnswered;
    if (s.current == r) {
        s.current = nullptr;
        AbandonFile();
        notices.push_back({Notice::Changed, 0, 0, 0, 0, nullptr});
    }
}

// Lock held. Before a connection exists the socket layer knows the record only by this key; null
// means no record has it.
Server* FindByKey(u32 key) {
    for (auto& list : S().classes)
        for (auto& r : list)
            if (r->key == key) return r.get();
    return nullptr;
}

// Lock held. Lets FcSrvOnLookup skip an address that another host name, or an earlier lookup,
// already gave.
Server* FindByAddress(const u8* address) {
    for (auto& list : S().classes)
        for (auto& r : list)
            if (MemCompare(r->address, address, kExeIoAddrBytes) == 0) return r.get();
    return nullptr;
}

// Lock held. One record of each class at most.
void Attempt(u32 onlyClass) {
    State& s = S();
    if (s.current || s.stopping) return;
    for (u32 c = 0; c < kClasses; ++c) {
        if (onlyClass < kClasses && c != onlyClass) continue;
        if (s.connecting >= kMaxConnecting) return;
        if (s.open[c] >= kMaxPerClass) continue;
        auto& list = s.classes[c];
        bool recent = false;
        for (auto& r : list)
            if (Since(r->lastAttempt) < kClassPauseMs) recent = true;
        if (recent) continue;
        for (size_t i = 0; i < list.size(); ++i) {
            Server* r = list[i].get();
            // A record is free only when it has no socket, no connect under way and no place in
            // the open count, and its last attempt is at least 10 s old.
            if (r->socket || r->socketId || r->open || Since(r->lastAttempt) < kRetryMs) continue;
            // The tried record moves to the back, so the next attempt in this class begins with
            // one that has waited longer. r stays valid, since only the owning pointer moves.
            std::unique_ptr<Server> keep = std::move(list[i]);
            list.erase(list.begin() + long(i));
            list.push_back(std::move(keep));
            r->lastAttempt = Now();
            if (r->flags & kConnectFailed) {
                r->flags &= ~kConnectFailed;
                // Only the two well-known ports alternate; a port given in the
                // server override is kept.
                const u32 port = ExeAddrGetPort(r->address);
                // port keeps the value read before the change, so the second test cannot undo the
                // first.
                if (port == kFcSrvDefaultPort) ExeAddrSetPort(r->address, kFcSrvFallbackPort);
                if (port == kFcSrvFallbackPort) ExeAddrSetPort(r->address, kFcSrvDefaultPort);
            }
            // Counted before the connect starts; the Failed and Closed cases of FcSrvOnSocket take
            // it back, guarded by open so it happens once.
            r->open = true;
            ++s.open[c];
            ++s.connecting;
            // Five leading bytes, then a hello message of 16 bytes: 5 + 16 = 21. Its sequence
            // number 241 is the one the record's counters start from on connecting.
            u8 start[21] = {1, 0, 0, 0, 0, 241, kFcMsgHello, 16, 0};
            LePut32(start + 9, 1);
            // Its notifications wait for this lock, so the id is in place before any arrives.
            ExeIoSocketConnect(&r->socketId, r->address, FcSrvOnSocket, r->key, start, sizeof start, 0xFFFF,
                               0xFFFF);
            break;
        }
    }
}

// Lock held.
void Select(std::vector<Notice>& notices) {
    State& s = S();
    if (s.stopping) return;
    Server* best = nullptr;
    bool allSettled = true;
    for (u32 c = 0; c < kClasses; ++c) {
        Server* classBest = nullptr;
        u32 counted = 0;
        const u32 records = u32(s.classes[c].size());
        for (auto& r : s.classes[c]) {
            if (r->flags & kAnswered) {
                ++counted;
                if (!classBest || r->latency < classBest->latency) classBest = r.get();
            } else {
                const u32 age = Since(r->lastAttempt);
                // An unanswered record tried between 3 and 10 s ago counts as given up for now. A
                // younger one may still answer, and an older one is due for another try.
                if (age > 3000 && age < 10000) ++counted;
            }
        }
        // A class is settled when it is empty, has an answer, or has two records given up (one if
        // it holds just one). Five records with two tried 4 s ago and no answer are settled.
        const bool settled = records == 0 || classBest || counted >= (records < 2 ? records : 2);
        if (!settled) allSettled = false;
        if (classBest && (!best || classBest->latency < best->latency)) best = classBest;
    }
    if (!best || best == s.current) return;
    // At 150 ms a server is taken at once; at 250 ms it waits until all classes are settled.
    if (best->latency >= kGoodLatencyMs && !allSettled) return;
    // Keeps the server from flipping over small differences: with the best at 130 ms, a current
    // one at 179 ms stays and one at 180 ms is replaced.
    if (s.current && s.current->latency < best->latency + kBetterByMs) return;
    // Queues the all-zero Changed first, so the cache sees the old server go before the new one
    // comes.
    if (s.current) Drop(s.current, notices);
    for (auto& list : s.classes)
        for (auto& r : list)
            if (r.get() != best) CloseSocket(r.get());
    s.current = best;
    // Restarts the silence limits, which would otherwise count from the last bytes received while
    // it was a spare.
    best->lastData = best->lastAlive = Now();
    SendWindow(best);
    const u32 port = ExeAddrGetPort(best->address);
    // The port that worked is used for later lookups, and its saving is put off by about 5 s,
    // counted anew at each change.
    if (port != s.port) {
        s.port = port;
        s.portSave = kPortSaveTicks;
    }
    LogPrintA(1, "FcSrv: file server of class %u current (%u ms)", best->cls, best->latency);
    notices.push_back({Notice::Changed, best->root, best->depTable, best->info, 0, nullptr});
}

// Lock held.
void LookupRound() {
    State& s = S();
    s.lastLookup = Now();
    s.lookupRan = true;
    u32 order[kFcSrvHosts];
    u32 n = 0;
    for (u32 h = 0; h < kFcSrvHosts; ++h)
        if (s.hostClass[h] != kResolved) order[n++] = h;
    RandomPmSeed(&s.random, Now());
    // 2n random swaps shuffle the hosts, so clients do not all ask for them in the same order.
    for (u32 i = 0; n > 1 && i < 2 * n; ++i) {
        const u32 a = RandomPmNext(&s.random) % n, b = RandomPmNext(&s.random) % n;
        const u32 t = order[a];
        order[a] = order[b];
        order[b] = t;
    }
    const char* domain = NetSettingsGetDomain();
    u32 named = 0;
    for (u32 i = 0; i < n; ++i) {
        const u32 h = order[i];
        if (s.lookupMask & (1u << h)) continue;
        char16_t name[kDnsNameChars];
        // Host numbers in names start at 1, while h starts at 0. A name from the settings wins
        // over one built from the domain.
        const char16_t* fixed = NetSettingsGetFileServer(h + 1);
        if (fixed[0]) {
            StrCopyW(name, fixed, kDnsNameChars);
        } else if (domain && *domain) {
            DnsMakeHostName(0, u"File", h + 1, 1, kDnsNameChars, name, s.hostParameter & kDnsFullyQualified);
        } else {
            continue;  // no server values in this build
        }
        ++named;
        // Mask and count go up before the lookup starts, since FcSrvOnLookup takes both down and
        // the recursive lock would let it in on this same thread.
        s.lookupMask |= 1u << h;
        s_lookups.fetch_add(1);
        if (s.lookup)
            s.lookup(&s.lookupKeys[h], FcSrvOnLookup, name, s.port, h);
        else
            ExeAddrLookup(&s.lookupKeys[h], FcSrvOnLookup, name, s.port, h);
    }
    // The fault is kept for the case where there is nothing to hope for: no name to ask, no record
    // known and no lookup under way.
    bool known = false;
    for (auto& list : s.classes) known = known || !list.empty();
    if (!named && !known && !s.lookupMask)
        Fault("no file server is configured: the settings name no file server and no server domain");
}

// Lock held. Round trip since the outgoing sequence last advanced.
void Measure(Server* r) {
    State& s = S();
    const u32 t = Since(r->seqTime), target = kTargetMs[s.mode];
    // In mode 1 a trip up to 500 ms is quick, 501 to 999 ms ends any run, and 1000 ms or more is
    // slow.
    if (t >= 2 * target) {
        // A result against the run only ends it and is not counted itself, so a change of the
        // window takes four equal results in a row.
        if (r->fast) r->fast = r->slow = 0;
        else ++r->slow;
    } else if (t > target) {
        r->fast = r->slow = 0;
    } else {
        if (r->slow) r->fast = r->slow = 0;
        else ++r->fast;
    }
    u32& w = r->window[s.mode];
    const u32 before = w;
    if (r->fast >= 4 && w < kMaxWindow) w *= 2;
    if (r->slow >= 4 && w > kMinWindow) w /= 2;
    // The run starts over even when the window is already at its bound. A spare server's change is
    // not sent here; Select sends it if that server becomes current.
    if (r->fast >= 4 || r->slow >= 4) {
        r->fast = r->slow = 0;
        if (w != before && s.current == r) SendWindow(r);
    }
}

// Lock held. Whether a data message of that length may go into the arriving file.
bool DataFits(Server* r, u32 length) {
    State& s = S();
    // A message holds 4 header bytes, so 5 is the least that carries data. received never exceeds
    // transferSize, so the subtraction cannot wrap: with 9000 of 10000 bytes in, a length of 1004
    // still fits and 1005 does not.
    return s.current == r && length >= 5 && s.file.data && length - 4 <= s.file.transferSize - s.file.received;
}

// Lock held. n bytes of a data message are in the arriving file's buffer.
void DataIn(Server* r, u32 n, std::vector<Notice>& notices) {
    State& s = S();
    s.file.received += n;
    r->sinceAck += n;
    s.total += n;
    if (s.file.received < s.file.transferSize) {
        AckData(r, false);
        return;
    }
    // The buffer passes to the notice here. The file is then reset without freeing, and Deliver
    // hands the buffer to the cache or frees it.
    notices.push_back({Notice::Arrived, s.file.baseId, s.file.crc, s.file.size, s.file.transferSize, s.file.data});
    s.file = Arriving{};
    // Whether a transfer is still active is known once the cache has the file.
    r->ackAfterDelivery = true;
}

// Lock held. One whole message -> false on a protocol error.
bool Handle(Server* r, const u8* m, u32 length, std::vector<Notice>& notices) {
    State& s = S();
    const u8 type = m[1];
    const bool current = s.current == r;
    switch (type) {
    case kFcMsgIgnored1: return length >= 8;
    case kFcMsgServerInfo: {
        if (length < 32) return false;
        // Latency is taken from the first info only; a later one refreshes the ids without
        // changing the server's rank.
        if (!(r->flags & kAnswered)) {
            r->latency = Since(r->connectedAt);
            r->flags |= kAnswered;
        }
        r->info = LeGet32(m + 4);
        r->depTable = LeGet32(m + 8);
        // The word at 28 is preferred, and the one at 12 stands in when it is 0.
        r->root = LeGet32(m + 28) ? LeGet32(m + 28) : LeGet32(m + 12);
        Select(notices);
        return true;
    }
    case kFcMsgFileHeader: {
        if (!current || length < 20) return false;
        const u32 baseId = LeGet32(m + 4), size = LeGet32(m + 8), transfer = LeGet32(m + 12);
        if (s.file.data) {
            UnreadableFault("the file server sent a malformed reply: a header of file %#x while file %#x still arrives",
                  baseId, s.file.baseId);
            AbandonFile();
            return false;
        }
        // A transfer size above the size would make the decompressor's input
        // longer than its output.
        if (!size || !transfer || size > kFcSrvMaxFileBytes || transfer > kFcSrvMaxFileBytes || transfer > size) {
            UnreadableFault("the file server sent a malformed reply: file %#x with size %u and transfer size %u",
                            baseId, size, transfer);
            return false;
        }
        s.file.baseId = baseId;
        s.file.size = size;
        s.file.transferSize = transfer;
        s.file.crc = LeGet32(m + 16);
        s.file.received = 0;
        s.file.data = new u8[transfer];
        // A fresh number per header lets a direct message tell its own file from a later one, even
        // if the new buffer has the same address.
        s.file.serial = ++s.fileSerial;
        return true;
    }
    case kFcMsgFileData: {
        if (!DataFits(r, length)) {
            if (current && !s.file.data)
                UnreadableFault("the file server sent a malformed reply: file data before any file header");
            else
                UnreadableFault("the file server sent a malformed reply: %u bytes of file data beyond the file",
                                length - 4);
            return false;
        }
        MemCopy(s.file.data + s.file.received, m + 4, length - 4);
        DataIn(r, length - 4, notices);
        return true;
    }
    case kFcMsgIgnored9: return current;
    case kFcMsgCancel:
        if (!current || length < 8) return false;
        notices.push_back({Notice::CancelReply, LeGet32(m + 4), 0, 0, 0, nullptr});
        return true;
    default: return false;
    }
}

// Lock held. Handles one whole message -> false (said) on a protocol error.
bool Refused(Server* r, const u8* m, u32 length, std::vector<Notice>& notices) {
    State& s = S();
    // Cleared first, so after Handle it tells whether that call reported a fault itself.
    s.faultSaid = false;
    if (Handle(r, m, length, notices)) return true;
    if (!s.faultSaid)  // a handler that said why keeps its own words
        UnreadableFault("the file server sent a malformed reply: a message of type %u (%u bytes)", m[1], length);
    return false;
}

// Lock held. -> false on a protocol error (everything then stops).
bool Receive(Server* r, ExeIoSocketNote* note, std::vector<Notice>& notices) {
    State& s = S();
    const u8* p = note->data;
    u32 left = note->length;
    r->lastData = r->lastAlive = Now();
    while (left) {
        if (r->reassemblyEnd) {  // a long message still arriving
            // For a message of 4000 bytes with 1460 already in, a read of 3000 gives 2540 to it
            // and leaves 460 for the next message.
            const u32 n = std::min(left, r->reassemblyEnd - r->reassemblyAt);
            if (r->direct) {
                // The file must still be the one it began in (a drop frees it).
                if (s.current != r || !s.file.data || s.file.serial != r->directSerial) {
                    UnreadableFault("the file server sent a malformed reply: file data for a file no longer arriving");
                    return false;
                }
                // reassemblyAt counts the 4 header bytes, which are not part of the file, and
                // received stands still until DataIn. At 1460 the bytes go to received + 1456.
                MemCopy(s.file.data + s.file.received + (r->reassemblyAt - 4), p, n);
            } else {
                MemCopy(r->reassembly.get() + r->reassemblyAt, p, n);
            }
            r->reassemblyAt += n;
            p += n;
            left -= n;
            if (r->reassemblyAt < r->reassemblyEnd) break;
            const u32 length = r->reassemblyEnd;
            // Reset before handling, so the next pass reads a new header.
            r->reassemblyEnd = r->reassemblyAt = 0;
            if (r->direct) {
                r->direct = false;
                DataIn(r, length - 4, notices);
            } else if (!Refused(r, r->reassembly.get(), length, notices)) {
                return false;
            }
            continue;
        }
        // Length and sequence number cannot be read until the 4 header bytes are in.
        if (left < 4) break;
        const u8 seq = p[0];
        const u32 length = LeGet16(p + 2);
        // The cast makes 0 follow 255; without it the sum would be 256 and match no byte.
        if (seq != r->inSeq && seq != u8(r->inSeq + 1)) {
            UnreadableFault("the file server sent a malformed reply: sequence number %u where %u or %u was expected",
                            seq, r->inSeq, u8(r->inSeq + 1));
            return false;
        }
        if (length < 4 || length > kFcSrvMaxMessageBytes) {
            UnreadableFault("the file server sent a malformed reply: a message of %u bytes", length);
            return false;
        }
        if (length <= kReassembleAbove && left < length) break;  // the rest comes with the next read
        // The first message with the new number answers the last step of outSeq, so it ends the
        // round trip being timed.
        if (seq == u8(r->inSeq + 1)) {
            r->inSeq = seq;
            Measure(r);
        }
        if (length > kReassembleAbove && left < length) {
            r->reassemblyEnd = length;
            r->reassemblyAt = left;
            // Data that would not fit the file goes into the reassembly buffer instead, and Handle
            // refuses it once whole. The fit is checked for the full length, so later pieces
            // cannot run past the file's buffer.
            r->direct = p[1] == kFcMsgFileData && DataFits(r, length);
            if (r->direct) {
                r->directSerial = s.file.serial;
                MemCopy(s.file.data + s.file.received, p + 4, left - 4);
            } else {
                // Made once and kept until the connection closes. The length was checked against
                // its size above.
                if (!r->reassembly) r->reassembly.reset(new u8[kFcSrvMaxMessageBytes]);
                MemCopy(r->reassembly.get(), p, left);
            }
            left = 0;
            break;
        }
        if (!Refused(r, p, length, notices)) return false;
        p += length;
        left -= length;
    }
    // Bytes of a long message count as consumed because they were copied; what remains is the
    // start of a message to be seen again with the next read.
    note->consumed = note->length - left;
    return true;
}

// ---- The port in the profile (archive file 1) ----

constexpr char16_t kProfileSection[] = u"File";
constexpr char16_t kProfileKey[] = u"ClientPort";

// The profile file as it is stored (empty when there is none).
HProfile ReadProfile(ExeArchiveFile* a) {
    // The caller owns the returned handle and closes it, also when the profile is empty.
    HProfile profile = ProfileCreate();
    u32 opened = 0;
    if (!ExeFileOpenStream(a, kFcSrvProfileFileId, 0, kExeFileRead, &opened)) return profile;
    u32 size = 0;
    if (const u8* data = ExeFileReadStream(a, kFcSrvProfileFileId, 0, &size)) {
        u32 bytes = 0;
        const char16_t* text = ExeFileToUtf16(data, size, &bytes);
        ProfileMergeText(profile, text, bytes / 2);
        ExeFileFreeData(text);
    }
    ExeFileCloseStream(a, kFcSrvProfileFileId, 0, &opened);
    return profile;
}

u32 ReadPort(ExeArchiveFile* a) {
    if (!a) return kFcSrvDefaultPort;
    HProfile profile = ReadProfile(a);
    u32 port = ProfileGetUInt(profile, kProfileSection, kProfileKey, kFcSrvDefaultPort, 0);
    HandleClose(profile);
    // A TCP port is 1 to 65535, so 0 or 70000 falls back to the default.
    if (port == 0 || port > 0xFFFF) {
        LogPrintA(2, "FcSrv: profile port %u ignored", port);
        port = kFcSrvDefaultPort;
    }
    return port;
}

// Rewrites the profile file with the port, keeping the rest of it.
void SavePort(ExeArchiveFile* a, u32 port) {
    if (!a || !ExeFileIsArchiveWritable(a)) return;
    // Read afresh and merged, because the write replaces the whole file and other settings in it
    // would be lost.
    HProfile profile = ReadProfile(a);
    ProfileSetUInt(profile, kProfileSection, kProfileKey, port, 0);
    TArray<char16_t> text;
    ProfileWriteText(profile, &text);
    HandleClose(profile);
    const u32 units = text.Count() ? text.Count() - 1 : 0;  // without the terminator
    TArray<u8> bytes;
    bytes.SetCount(units * 2);
    // Written unit by unit as little-endian UTF-16, whatever the byte order of the machine.
    for (u32 i = 0; i < units; ++i) LePut16(bytes.Ptr() + 2 * i, u16(text[i]));
    u32 opened = 0;
    ExeFileWriteStream(a, kFcSrvProfileFileId, 0, bytes.Ptr(), bytes.Count(), 0, &opened);
    ExeFileCloseStream(a, kFcSrvProfileFileId, 0, &opened);
    LogPrintA(1, "FcSrv: file-server port %u kept in the profile", port);
}

u32 TimerProc(uintptr_t) {
    FcSrvMaintain();
    return kMaintainMs;
}

}  // namespace IFcSrv

using namespace IFcSrv;

void FcSrvSetCache(const FcSrvCache* cache) {
    S().cache = cache;
}

void FcSrvSetClock(u32 (*now)()) {
    S().clock = now;
}

void FcSrvSetLookup(FcSrvLookupProc lookup, FcSrvCancelProc cancel) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    S().lookup = lookup;
    S().cancel = cancel;
}

// Set before FcSrvStart, which reads it to decide on the timer; with it on, FcSrvMaintain has to
// be called by hand.
void FcSrvSetManualForTest(u32 manual) {
    S().manual = manual != 0;
}

// With an archive set, FcSrvStart replaces this port by the one in the profile, or by the default
// if the profile has none.
void FcSrvSetPort(u32 port) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    S().port = port;
}

u32 FcSrvGetPort() {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    return S().port;
}

void FcSrvSetArchive(ExeArchiveFile* archive) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    S().archive = archive;
}

void FcSrvStart(u32 hostParameter) {
    State& s = S();
    ExeArchiveFile* archive;
    {
        std::lock_guard<std::recursive_mutex> g(s.lock);
        archive = s.archive;
    }
    // Read with the lock left, as the archive has other users. 0 stands for no archive, which
    // keeps the port already set; ReadPort itself does not return 0.
    const u32 port = archive ? ReadPort(archive) : 0;
    {
        std::lock_guard<std::recursive_mutex> g(s.lock);
        KV_ASSERT(!s.started);
        s.started = true;
        s.stopping = false;
        {
            std::lock_guard<std::mutex> f(s.faultLock);
            s.fault[0] = 0;
        }
        s.unreadable = false;
        s.hostParameter = hostParameter;
        if (port) s.port = port;
        s.portSave = 0;
        MemZero(s.hostClass, sizeof s.hostClass);
        // Undoes the kResolved marks of an earlier run, whose records are gone, so all hosts are
        // looked up again.
        for (u32 h = 0; h < kFcSrvHosts; ++h) s.hostClass[h] = kHostClass[h];
        LookupRound();
    }
    // Created last, when started is already set, so the first tick finds a running client.
    if (!s.manual) ExeTimerCreate(&s.timer, TimerProc, kMaintainMs, 0, nullptr);
}

void FcSrvStop() {
    State& s = S();
    if (!s.started) return;
    if (s.timer) {
        // Waits for a running tick, and does so before taking the lock: the tick needs that lock,
        // and waiting while holding it would never end.
        ExeTimerDestroy(s.timer, kExeTimerWait);
        s.timer = nullptr;
    }
    std::vector<Notice> notices;
    {
        std::lock_guard<std::recursive_mutex> g(s.lock);
        // From here Attempt and Select do nothing and new connections are refused, so the number
        // of sockets can only fall.
        s.stopping = true;
        if (s.current) Drop(s.current, notices);
        for (auto& list : s.classes)
            for (auto& r : list) CloseSocket(r.get());
        if (s.lookupMask) {
            if (s.cancel)
                s.cancel(FcSrvOnLookup, 0);
            else
                ExeAddrCancel(FcSrvOnLookup, 0);
        }
    }
    // Delivered before the wait, so the cache learns of the lost server without waiting for
    // sockets to close.
    Deliver(notices);
    for (;;) {
        {
            std::lock_guard<std::recursive_mutex> g(s.lock);
            bool left = false;
            for (auto& list : s.classes) {
                for (size_t i = 0; i < list.size();) {
                    // A record still known to the socket layer must stay, because its later
                    // callbacks reach it by pointer or key.
                    if (!list[i]->socket && !list[i]->socketId && !list[i]->open)
                        list.erase(list.begin() + long(i));
                    else
                        ++i, left = true;
                }
            }
            // Checked under the lock but retried outside it every 10 ms, because the callbacks
            // being waited for need the lock to finish.
            if (!left && s_lookups.load() == 0 && s_inCallback.load() == 0) break;
        }
        ExeIoSleep(10);
    }
    std::lock_guard<std::recursive_mutex> g(s.lock);
    AbandonFile();
    s.started = false;
    s.lookupMask = 0;
    s.connecting = 0;
    MemZero(s.open, sizeof s.open);
    s.total = 0;
    s.active = 0;
}

void FcSrvSendRequests(u32 count, const FcPair* pairs) {
    KV_ASSERT(count >= 1 && count <= kFcSrvMaxBatch);
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    Server* r = s.current;
    if (!r) return;
    // Room for an acknowledgement of 8 bytes, a header of 4 and 8 per pair. Two pairs behind an
    // acknowledgement take 28 bytes.
    u8 out[8 + 4 + 8 * kFcSrvMaxBatch];
    // Waiting bytes are acknowledged in the same send, under the old sequence number; the step
    // after it belongs to the request, whose answer is then timed.
    const u32 at = PutAck(r, out);
    AdvanceSequence(r);
    out[at] = r->outSeq;
    out[at + 1] = kFcMsgRequest;
    LePut16(out + at + 2, u16(4 + 8 * count));
    for (u32 i = 0; i < count; ++i) {
        LePut32(out + at + 4 + 8 * i, pairs[i].baseId);
        LePut32(out + at + 8 + 8 * i, pairs[i].fileId);
    }
    Send(r, out, at + 4 + 8 * count);
}

void FcSrvSendCancel() {
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    if (!s.current) return;
    const u8 m[4] = {s.current->outSeq, kFcMsgCancel, 4, 0};
    Send(s.current, m, 4);
}

void FcSrvSetMode(u32 mode) {
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    s.mode = mode ? 1 : 0;
    // Each mode keeps its own window, so the server is told if the two differ.
    if (s.current) SendWindow(s.current);
}

void FcSrvSetTransferActive(u32 active) {
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    // The limit falls from 360 s to 30 s here. After 100 s of idle silence the next tick would
    // otherwise drop a healthy server.
    if (active && !s.active && s.current) s.current->lastData = s.current->lastAlive = Now();
    s.active = active;
}

void FcSrvDropCurrent() {
    State& s = S();
    std::vector<Notice> notices;
    {
        std::lock_guard<std::recursive_mutex> g(s.lock);
        if (!s.current) return;
        // Kept in a local, because Drop clears s.current and the socket still has to be closed.
        Server* r = s.current;
        Drop(r, notices);
        CloseSocket(r);
    }
    Deliver(notices);
}

// 2 means a server is current, 1 that addresses are known, 0 that only lookups are under way, and
// 4 that there is none of these.
u32 FcSrvGetStatus() {
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    if (s.current) return 2;
    for (auto& list : s.classes)
        if (!list.empty()) return 1;
    return s.lookupMask ? 0 : 4;
}

void FcSrvGetTransfer(u32* received, u32* size, u32* total) {
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    *received = s.file.data ? s.file.received : 0;
    *size = s.file.data ? s.file.transferSize : 0;
    *total = s.total;
}

void FcSrvGetFault(char* out, u32 size) {
    State& s = S();
    // Takes the fault lock alone, so it does not wait for work under the state lock.
    std::lock_guard<std::mutex> g(s.faultLock);
    StrCopyA(out, s.fault, size);
}

void FcSrvNoteFault(const char* text) {
    // Passed as an argument, so a percent sign in the text is not read as a format.
    UnreadableFault("%s", text);
}

bool FcSrvSentUnreadable() {
    return S().unreadable;
}

u32 FcSrvGetCurrentLatency() {
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    // Without a current server the largest u32 is returned, which compares as slower than any real
    // latency.
    return s.current ? s.current->latency : ~0u;
}

u32 FcSrvGetWindowSent() {
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    return s.current ? s.current->windowSent : 0;
}

void FcSrvMaintain() {
    const InCallback busy;
    State& s = S();
    std::vector<Notice> notices;
    u32 savePort = 0;
    ExeArchiveFile* archive = nullptr;
    {
        std::lock_guard<std::recursive_mutex> g(s.lock);
        if (!s.started || s.stopping) return;
        // The port is only noted here; the write follows once the lock is left.
        if (s.portSave && --s.portSave == 0) {
            savePort = s.port;
            archive = s.archive;
        }
        if (Server* r = s.current) {
            if (Since(r->lastAlive) > kKeepAliveMs) {
                const u8 m[4] = {r->outSeq, kFcMsgKeepAlive, 4, 0};
                Send(r, m, 4);
                r->lastAlive = Now();
            }
            if (Since(r->lastData) >= (s.active ? kSilentActiveMs : kSilentIdleMs)) {
                Fault("the file server sent nothing for %u s; dropping it",
                      (s.active ? kSilentActiveMs : kSilentIdleMs) / 1000);
                // Drop comes before Select, which could otherwise pick this same record, still
                // marked as answered.
                Drop(r, notices);
                CloseSocket(r);
                Select(notices);
            }
        } else {
            // Unresolved hosts are asked again every 30 s, but only while no server is current.
            if (!s.lookupRan || Since(s.lastLookup) >= kLookupMs) LookupRound();
            Attempt(kClasses);
            Select(notices);
        }
    }
    // The archive is written without the lock: the store and the cache use it too.
    if (savePort) SavePort(archive, savePort);
    Deliver(notices);
}

void FcSrvOnLookup(uintptr_t host, const char16_t* name, u32 count, const u8* addresses) {
    const InCallback busy;
    State& s = S();
    const u32 h = u32(host);
    KV_ASSERT(h < kFcSrvHosts);
    std::vector<Notice> notices;
    {
        std::lock_guard<std::recursive_mutex> g(s.lock);
        // Cleared whatever the outcome. A host without addresses keeps its class, so a later round
        // asks for it again.
        s.lookupMask &= ~(1u << h);
        if (!s.stopping && !count) {
            std::string shown;
            for (const char16_t* c = name; c && *c; ++c) shown.push_back(*c < 0x80 ? char(*c) : '?');
            Fault("the file server name %s was not found", shown.c_str());
        }
        if (!s.stopping && count) {
            // Taken from the constant table, since s.hostClass may already hold kResolved, which
            // is no index into classes.
            const u32 cls = kHostClass[h];
            for (u32 i = 0; i < count; ++i) {
                const u8* a = addresses + size_t(i) * kExeIoAddrBytes;
                if (FindByAddress(a)) continue;
                auto r = std::make_unique<Server>();
                MemCopy(r->address, a, kExeIoAddrBytes);
                r->cls = cls;
                // 0 is skipped when the counter wraps, so a key is never 0.
                r->key = ++s.nextKey ? s.nextKey : ++s.nextKey;
                // Set 10001 ms back, past both the retry and the class pause, so the Attempt below
                // may use the record at once.
                r->lastAttempt = Now() - (kRetryMs + 1);
                s.classes[cls].push_back(std::move(r));
            }
            s.hostClass[h] = kResolved;
            Attempt(cls);
            Select(notices);
        }
    }
    // The lookup is counted as done before the delivery; InCallback still holds FcSrvStop until
    // the cache calls return.
    s_lookups.fetch_sub(1);
    Deliver(notices);
}

// Returns 1 to go on with the connection and 0 to refuse or end it. The record is found by key
// until the connect succeeds, and through the user value after that.
u32 FcSrvOnSocket(ExeIoSocket* socket, u32 kind, ExeIoSocketNote* note, uintptr_t* user) {
    const InCallback busy;
    State& s = S();
    std::vector<Notice> notices;
    u32 result = 0;
    Server* acking = nullptr;
    {
        std::lock_guard<std::recursive_mutex> g(s.lock);
        switch (kind) {
        case kExeIoSocketFailed: {
            Server* r = FindByKey(note->key);
            if (!r) break;
            r->socketId = 0;
            r->flags |= kConnectFailed;
            if (!s.stopping)
                Fault("no connection to the file server at %s: it was refused or could not be made",
                      AddressText(r->address).c_str());
            if (r->open) {
                r->open = false;
                --s.open[r->cls];
                --s.connecting;
            }
            Attempt(r->cls);
            Select(notices);
            break;
        }
        case kExeIoSocketConnected: {
            Server* r = FindByKey(note->key);
            if (!r) break;
            r->socketId = 0;
            // Only the connecting count falls here; the record stays in its class's open count
            // until the socket closes.
            --s.connecting;
            r->socket = socket;
            *user = reinterpret_cast<uintptr_t>(r);
            if (s.stopping) break;  // refused: the close follows
            // Requests and acknowledgements are small messages that must go
            // out at once: waiting for the server's delayed ack of the last
            // one would hold a request back for tens of milliseconds.
            ExeIoSocketSetNagle(socket, 0);
            r->connectedAt = r->lastData = r->lastAlive = r->seqTime = Now();
            // A record is used again for later connections, so the sequence, window and run
            // counters must start over to match the new hello.
            r->outSeq = r->inSeq = 241;
            r->fast = r->slow = r->sinceAck = 0;
            r->windowSent = 16384;
            r->window[0] = 16384;
            r->window[1] = 512;
            result = 1;
            break;
        }
        case kExeIoSocketClosed: {
            Server* r = reinterpret_cast<Server*>(*user);
            if (!r) break;
            *user = 0;
            if (r->socket) ExeIoSocketFree(r->socket);
            r->socket = nullptr;
            // Said before Drop, which clears both the current server and the file numbers named in
            // the text.
            if (s.current == r && !s.stopping) {
                if (s.file.data)
                    Fault("the connection to the file server dropped mid-file (file %#x, %u of %u bytes)",
                          s.file.baseId, s.file.received, s.file.transferSize);
                else
                    Fault("the file server at %s closed the connection", AddressText(r->address).c_str());
            }
            // Must come before the Drop below, which clears kAnswered and would make each closed
            // connection look failed.
            if (!(r->flags & kAnswered)) r->flags |= kConnectFailed;
            r->reassembly.reset();
            r->reassemblyEnd = r->reassemblyAt = 0;
            r->direct = r->ackAfterDelivery = false;
            if (r->open) {
                r->open = false;
                --s.open[r->cls];
            }
            Drop(r, notices);
            Attempt(r->cls);
            Select(notices);
            break;
        }
        case kExeIoSocketData: {
            Server* r = reinterpret_cast<Server*>(*user);
            if (!r || s.stopping) break;
            if (Receive(r, note, notices)) {
                result = 1;
                acking = r->ackAfterDelivery ? r : nullptr;
                break;
            }
            if (s.current == r) AbandonFile();
            r->ackAfterDelivery = false;
            Drop(r, notices);
            Select(notices);
            break;  // 0: the socket layer closes the connection
        }
        default: break;
        }
    }
    Deliver(notices);
    if (acking) {  // records live until the client stops, which waits for this callback
        // Done after Deliver, when the cache may have sent new requests. Those carry the
        // acknowledgement along, and then AckData finds nothing left to send.
        std::lock_guard<std::recursive_mutex> g(s.lock);
        if (acking->ackAfterDelivery) {
            acking->ackAfterDelivery = false;
            // The lock was left in between, so the server may have been dropped, for instance
            // because the cache refused the file.
            if (s.current == acking) AckData(acking, true);
        }
    }
    return result;
}
