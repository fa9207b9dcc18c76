/*
 * Keeps a table of reference-counted connection records behind one recursive lock. The game thread
 * asks for connections; the socket layer answers through GcConnOnSocket and the lookup through
 * GcConnOnLookup, which hand the outcome on as posted events. A record starts with one reference,
 * the socket's, dropped on its final failure or its close; a connected post adds a second one that
 * GcConnClaim passes to the game thread. GcConnSetEventTarget has to come first, since without a
 * target nothing is posted, no failure is retried and lookup results are dropped. GcConnShutdown
 * has to come before GcConnWaitIdle.
 */
#include "net/gc/GcConn.h"

#include "base/rtl/Array.h"
#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Hash.h"
#include "base/rtl/Log.h"
#include "base/rtl/Mem.h"
#include "base/rtl/Random.h"
#include "base/rtl/Str.h"
#include "events/EvtApi.h"
#include "net/gc/DnsName.h"
#include "net/gc/NetSettings.h"
#include "net/msg/Cred.h"
#include "platform/system/Build.h"
#include "platform/system/Param.h"

#include <atomic>
#include <mutex>

struct GcConnRecord {
    THashNode node;
    u32 refs = 1;  // under the lock
    u32 id = 0;
    u32 kind = 0;
    u32 setIndex = 0;
    // Names a connect that is still pending, so that CloseRecordLocked can close it before any
    // socket exists; zeroed again when the connect fails.
    u32 socketId = 0;
    ExeIoSocket* socket = nullptr;  // set when the connection is up
    // Attempts left after the first one: the 2 given by GcConnOpen allows three connects in all,
    // the 1 given by ConnectLocked allows two.
    u32 retries = 0;
    u32 closed = 0;  // closed on purpose: no retry, no late connect
    u32 unclaimed = 0;  // a connected post holds a reference the game thread has not taken
    u8 address[kExeIoAddrBytes] = {};
    // Kept for the record's whole life, because a retry sends the same bytes again.
    TArray<u8> initial{256};
};

namespace IGcConn {

constexpr u32 kBufferBytes = 0xFFFF;
constexpr u32 kStatusBusy = u32(-1);
constexpr u32 kStatusUnreachable = 58;
constexpr u32 kStatusNoAddress = 26;

struct State {
    std::recursive_mutex lock;
    THash<GcConnRecord> records{HashNodeOffset(&GcConnRecord::node), 8};
    EvtContext* target = nullptr;
    u32 port = kGcDefaultPort;
    u32 index = 1;
    // One bit per server-set index whose lookup is still running: set 0 uses the value 1.
    u32 lookupMask = 0;
    TArray<u8> addresses{10 * kExeIoAddrBytes};  // 24 bytes each
    // Set while the list comes from GcConnSetAuthServer; GcConnSelect then leaves both the list
    // and the preferred address alone.
    u32 fixed = 0;
    u8 preferred[kExeIoAddrBytes] = {};
    // The current authentication record, from the start of its connect until its close or final
    // failure is reported. It holds no reference of its own, so whoever ends the record has to
    // clear it.
    GcConnRecord* attempt = nullptr;
    RandomPm random{};
    u32 testSeed = 0;
    u32 lastId = 0;
    u32 noDomainLogged = 0;
    GcLookupProc lookup = nullptr;
    GcLookupCancelProc cancel = nullptr;
};

State& S() {
    static State* s = new State;  // the socket and lookup threads may outlive exit
    return *s;
}

// Counts records plus running lookups. It is atomic so that GcConnWaitIdle can poll it without
// taking the lock.
std::atomic<s32> s_live{0};

u32 AddressCount() {
    return S().addresses.Count() / kExeIoAddrBytes;
}

const u8* AddressAt(u32 i) {
    return S().addresses.Ptr() + i * kExeIoAddrBytes;
}

// Lock held.
GcConnRecord* FindLocked(u32 id) {
    return HashFind(S().records, id, [id](const GcConnRecord* r) { return r->id == id; });
}

// Lock held. A process-wide id from 1 that skips ids still in use.
u32 NextIdLocked() {
    for (;;) {
        // After 0xFFFFFFFF the increment gives 0, which is replaced by 1, so no record ever has
        // the id 0.
        if (++S().lastId == 0) S().lastId = 1;
        if (!FindLocked(S().lastId)) return S().lastId;
    }
}

// Lock held.
GcConnRecord* NewRecordLocked(u32 kind, u32 setIndex, u32 retries, const u8* address, const void* data,
                              u32 length) {
    GcConnRecord* r = new GcConnRecord;
    r->id = NextIdLocked();
    r->kind = kind;
    r->setIndex = setIndex;
    r->retries = retries;
    // Address and initial bytes are copied, so callers may pass stack buffers and wipe them as
    // soon as the call returns.
    MemCopy(r->address, address, kExeIoAddrBytes);
    r->initial.SetCount(length);
    MemCopy(r->initial.Ptr(), data, length);
    HashInsert(S().records, r, r->id);
    s_live.fetch_add(1);
    return r;
}

// Lock held. The last reference frees the socket too: the socket layer is done
// with it once its close was reported.
void ReleaseLocked(GcConnRecord* r) {
    KV_ASSERT(r->refs > 0);
    if (--r->refs) return;
    // Otherwise attempt would point at freed memory and ConnectLocked would refuse every later
    // connect.
    if (S().attempt == r) S().attempt = nullptr;
    HashRemove(S().records, r);
    if (r->socket) ExeIoSocketFree(r->socket);
    delete r;
    s_live.fetch_sub(1);
}

// Lock held.
void OpenSocketLocked(GcConnRecord* r) {
    // The record's id serves as the key, not its pointer, so a report for a record that is gone
    // finds nothing instead of freed memory.
    const u32 error = ExeIoSocketConnect(&r->socketId, r->address, GcConnOnSocket, r->id, r->initial.Ptr(),
                                         r->initial.Count(), kBufferBytes, kBufferBytes);
    (void)error;  // a failed connect is reported as notification 0 like any other
}

// Lock held.
void CloseRecordLocked(GcConnRecord* r) {
    // Marked before the socket calls, so that a report from here on neither retries nor posts a
    // connection. The record itself stays in the table until that report releases it.
    r->closed = 1;
    if (r->socket)
        ExeIoSocketShutdown(r->socket, 1);
    else if (r->socketId)
        ExeIoSocketClose(GcConnOnSocket, r->socketId);
}

// Lock held.
void CloseKindLocked(u32 kind) {
    for (GcConnRecord* r = HashFirst(S().records); r; r = HashNext(S().records, r))
        if (r->kind == kind && !r->closed) CloseRecordLocked(r);
}

// Lock held.
void ConnectLocked() {
    State& s = S();
    // One attempt at a time; with an empty list there is nothing to connect to.
    if (s.attempt || !AddressCount()) return;
    u8 hello[kGcAuthHelloBytes];
    hello[0] = 0;
    hello[1] = 4;
    LePut16(hello + 2, 12);
    LePut32(hello + 4, BuildGetNumber());
    LePut32(hello + 8, 1);
    LePut32(hello + 12, 4);
    // The count itself means "no match": with three addresses the valid picks are 0 to 2, and 3
    // sends the choice to the random generator.
    u32 pick = AddressCount();
    for (u32 i = 0; i < AddressCount(); ++i) {
        if (MemCompare(AddressAt(i), s.preferred, kExeIoAddrBytes) == 0) {
            pick = i;
            break;
        }
    }
    if (pick == AddressCount()) pick = RandomPmNext(&s.random) % AddressCount();
    GcConnRecord* r = NewRecordLocked(kGcKindAuth, s.index, 1, AddressAt(pick), hello, sizeof hello);
    // Stored before the connect starts, so that it is in place however early the failure report
    // comes.
    s.attempt = r;
    OpenSocketLocked(r);
}

// Lock held.
void LookupLocked() {
    State& s = S();
    const u32 bit = 1u << s.index;
    // A running lookup connects by itself when it completes.
    if (s.lookupMask & bit) return;
    KV_ASSERT(s.index == 0);
    s.lookupMask |= bit;
    // Counted before the lookup starts, because GcConnOnLookup takes the count back on every path,
    // including the direct call below.
    s_live.fetch_add(1);
    if (!NetSettingsGetDomain()[0]) {
        if (!s.noDomainLogged) {
            s.noDomainLogged = 1;
            LogPrintA(2, "GcConn: no server domain is set; the authentication server is not looked up");
        }
        // Completes the lookup at once with no addresses. The lock is already held here and
        // GcConnOnLookup takes it again, which works because it is recursive.
        GcConnOnLookup(s.index, u"", 0, nullptr);
        return;
    }
    char16_t host[kDnsNameChars];
    DnsMakeHostName(0, u"Auth", 1, 1, kDnsNameChars, host, ParamGetSwitch(kParamFqdn) ? kDnsFullyQualified : 0);
    // The key is not kept: GcConnShutdown cancels by callback, with key 0.
    u32 key = 0;
    if (s.lookup)
        s.lookup(&key, GcConnOnLookup, host, s.port, s.index);
    else
        ExeAddrLookup(&key, GcConnOnLookup, host, s.port, s.index);
}

// Lock held.
bool Post(u32 code, u32 key, u32 length, const void* data) {
    return S().target && EvtPost(S().target, code, key, length, data) == 1;
}

}  // namespace IGcConn

using namespace IGcConn;

void GcConnSetEventTarget(u32 port) {
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    s.target = EvtGetContext();
    s.port = port;
    u32 seed = s.testSeed;
    if (!seed) CredRandomWord(&seed);
    RandomPmSeed(&s.random, seed);
    // Starting from 1 makes the first GcConnSelect with index 0 count as a change.
    s.index = 1;
}

u32 GcConnSelect(u32 index, const u8 preferred[kExeIoAddrBytes]) {
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    u32 changed = 0;
    if (index != s.index && index != 1) {
        s.index = index;
        // Cleared so that ConnectLocked below can start at once while the old connection is still
        // closing; the old record's late reports no longer match attempt and leave the new one
        // alone.
        s.attempt = nullptr;
        CloseKindLocked(kGcKindAuth);
        changed = 1;
        if (!s.fixed) s.addresses.SetCount(0);
    }
    if (!s.fixed) {
        if (preferred)
            MemCopy(s.preferred, preferred, kExeIoAddrBytes);
        else
            MemZero(s.preferred, kExeIoAddrBytes);
    }
    // Known addresses are used directly; otherwise the lookup's completion makes the connection.
    if (AddressCount())
        ConnectLocked();
    else
        LookupLocked();
    return changed;
}

s32 GcConnGetStatus() {
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    // As attempt stays set while the connection is up, -1 also covers a connected server until its
    // close is reported.
    if (s.lookupMask || s.attempt) return s32(kStatusBusy);
    return s32(AddressCount() ? kStatusUnreachable : kStatusNoAddress);
}

void GcConnOpen(u32 kind, const u8 address[kExeIoAddrBytes], const void* data, u32 length) {
    KV_ASSERT(address && (data || !length));
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    u8 to[kExeIoAddrBytes];
    // Works on a copy, because the port is replaced and the caller's address is const.
    MemCopy(to, address, kExeIoAddrBytes);
    ExeAddrSetPort(to, s.port);
    GcConnRecord* r = NewRecordLocked(kind, 1, 2, to, data, length);
    OpenSocketLocked(r);
}

u32 GcConnSetAuthServer(const char16_t* text) {
    KV_ASSERT(text);
    u8 address[kExeIoAddrBytes];
    const u32 parsed = ExeAddrParse(address, text, kGcDefaultPort);
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    if (!parsed) {
        // The address list stays as it is, but the next GcConnSelect may replace it again.
        s.fixed = 0;
        LogPrintW(2, u"AuthSrv (%s): authsrv takes an address a.b.c.d with an optional :port", text);
        return 0;
    }
    LogPrintW(1, u"AuthSrv (%s)", text);
    s.addresses.SetCount(kExeIoAddrBytes);
    MemCopy(s.addresses.Ptr(), address, kExeIoAddrBytes);
    s.fixed = 1;
    return 1;
}

void GcConnCloseKind(u32 kind) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    CloseKindLocked(kind);
}

void GcConnShutdown() {
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    if (s.cancel)
        s.cancel(GcConnOnLookup, 0);
    else
        ExeAddrCancel(GcConnOnLookup, 0);
    // Cleared before the closes, so that the reports they cause post nothing and a failed connect
    // is not retried.
    s.target = nullptr;
    for (GcConnRecord* r = HashFirst(s.records); r; r = HashNext(s.records, r))
        if (!r->closed) CloseRecordLocked(r);
    // A connected post still queued holds a reference nobody would release.
    for (GcConnRecord* r = HashFirst(s.records); r;) {
        // Fetched first, because ReleaseLocked may delete r.
        GcConnRecord* next = HashNext(s.records, r);
        if (r->unclaimed) {
            r->unclaimed = 0;
            ReleaseLocked(r);
        }
        r = next;
    }
    // The next start of the connections says again that no domain is set.
    s.noDomainLogged = 0;
}

bool GcConnWaitIdle(u32 ms) {
    {
        // Held for the check alone: the socket and lookup threads need the lock to report their
        // ends during the wait.
        std::lock_guard<std::recursive_mutex> g(S().lock);
        KV_ASSERT(S().target == nullptr);
    }
    // Polls in steps of 10 ms, so the limit is rounded up: with ms = 25 it sleeps three times and
    // gives up at 30. With ms = 0 it fails at once if anything is live.
    for (u32 waited = 0; s_live.load() != 0; waited += 10) {
        if (waited >= ms) {
            LogPrintA(2, "GcConn: %d connections or lookups never reported their end after %u ms; shutting down without them",
                      s_live.load(), ms);
            return false;
        }
        ExeIoSleep(10);
    }
    return true;
}

GcConnRecord* GcConnClaim(const GcConnRecord* record, u32 id) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    // The given pointer is only compared, never followed, until the id has led to the same live
    // record.
    GcConnRecord* r = FindLocked(id);
    // Gone: its reference was dropped at shutdown; the socket may be gone too.
    if (r != record || !r->unclaimed) return nullptr;
    // The count does not change: the post's reference now belongs to the caller, who gives it back
    // through GcConnRelease. A second claim gets null.
    r->unclaimed = 0;
    return r;
}

void GcConnRelease(GcConnRecord* record) {
    KV_ASSERT(record);
    std::lock_guard<std::recursive_mutex> g(S().lock);
    ReleaseLocked(record);
}

// Takes no lock, so the caller must hold a reference.
ExeIoSocket* GcConnGetSocket(const GcConnRecord* record) {
    return record->socket;
}

u32 GcConnGetKind(const GcConnRecord* record) {
    return record->kind;
}

void GcConnSetLookup(GcLookupProc lookup, GcLookupCancelProc cancel) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    S().lookup = lookup;
    S().cancel = cancel;
}

void GcConnSetRandomSeed(u32 seed) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    S().testSeed = seed;
}

s32 GcConnGetLiveCount() {
    return s_live.load();
}

void GcConnGetPreferred(u8 out[kExeIoAddrBytes]) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    MemCopy(out, S().preferred, kExeIoAddrBytes);
}

u32 GcConnOnSocket(ExeIoSocket* socket, u32 notification, ExeIoSocketNote* note, uintptr_t* user) {
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    switch (notification) {
        case kExeIoSocketFailed: {
            GcConnRecord* r = FindLocked(note->key);
            if (!r) return 0;
            r->socketId = 0;
            // A retry keeps the record, its id and its reference. With 2 retries the first two
            // failures reconnect and the third falls through to the failure post.
            if (s.target && !r->closed && r->retries) {
                LogPrintA(2, "Retrying %s server connection", r->kind == kGcKindAuth ? "auth" : "game");
                --r->retries;
                OpenSocketLocked(r);  // still the current attempt
                return 0;
            }
            if (s.attempt == r) s.attempt = nullptr;
            if (s.target && !r->closed) {
                const u32 kind = r->kind;
                Post(kGcPostFailed, 0, 4, &kind);
            }
            ReleaseLocked(r);
            // Forgets the preferred address after a final failure, so the next authentication
            // connect picks at random.
            MemZero(s.preferred, kExeIoAddrBytes);
            return 0;
        }
        case kExeIoSocketConnected: {
            GcConnRecord* r = FindLocked(note->key);
            if (!r) return 0;
            // The close that follows a refusal releases the record and frees the socket.
            r->socket = socket;
            *user = reinterpret_cast<uintptr_t>(r);
            // A connect that completes after its attempt was closed reaches no one.
            if (r->closed) return 0;
            GcConnectPayload payload{};
            payload.socket = socket;
            payload.record = r;
            MemCopy(payload.address, r->address, kExeIoAddrBytes);
            payload.kind = r->kind;
            payload.id = r->id;
            CredRandomBytes(sizeof payload.seed, payload.seed);
            const bool posted = Post(kGcPostConnected, 0, sizeof payload, &payload);
            MemZero(payload.seed, sizeof payload.seed);
            if (!posted) return 0;
            // The post's reference: GcConnClaim hands it to the game thread,
            // or GcConnShutdown drops it when the post may never be delivered.
            ++r->refs;
            // Setting this after the post is still in time: GcConnClaim on the game thread has to
            // wait for the lock held here.
            r->unclaimed = 1;
            return 1;
        }
        case kExeIoSocketClosed: {
            GcConnRecord* r = reinterpret_cast<GcConnRecord*>(*user);
            if (!r) return 0;
            *user = 0;
            if (s.attempt == r) s.attempt = nullptr;
            // Carries the id rather than the pointer, since the record may be deleted on the next
            // line.
            Post(kGcPostClosed, r->id, 0, nullptr);
            ReleaseLocked(r);
            return 0;
        }
        case kExeIoSocketData: {
            GcConnRecord* r = reinterpret_cast<GcConnRecord*>(*user);
            // Data that cannot be posted is left unconsumed.
            if (!r || !Post(kGcPostData, r->id, note->length, note->data)) return 0;
            note->consumed = note->length;
            return 1;
        }
        default: return 0;
    }
}

void GcConnOnLookup(uintptr_t tag, const char16_t*, u32 count, const u8* addresses) {
    State& s = S();
    {
        std::lock_guard<std::recursive_mutex> g(s.lock);
        s.lookupMask &= ~(1u << u32(tag));
        // A result for a set that is no longer selected, or one that arrives after shutdown, is
        // dropped.
        if (u32(tag) == s.index && s.target) {
            s.addresses.SetCount(count * kExeIoAddrBytes);
            MemCopy(s.addresses.Ptr(), addresses, size_t(count) * kExeIoAddrBytes);
            // Connecting before the post means that GcConnGetStatus already answers -1 when the
            // event arrives, or 26 if no address was found.
            ConnectLocked();
            Post(kGcPostLookup, 0, 0, nullptr);
        }
    }
    // The last step, because GcConnWaitIdle may return as soon as the count reaches zero.
    s_live.fetch_sub(1);
}
