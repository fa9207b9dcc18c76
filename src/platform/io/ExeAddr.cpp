// Socket addresses and host-name lookups on the "ExeLookup" thread.

#include "platform/io/ExeAddr.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/List.h"
#include "base/rtl/OsStr.h"
#include "base/rtl/Str.h"
#include "host/net/HostNet.h"
#include "host/win/HostWin.h"
#include "platform/io/ExeIo.h"
#include "platform/io/ExeSync.h"
#include "platform/io/ExeThread.h"

#include <arpa/inet.h>

#include <mutex>
#include <new>

namespace IExeAddr {

// Packs IPv4 addresses and ports into byte records, parses and prints them, and resolves host
// names asynchronously. A lookup puts a record on a pending list shared under one lock and starts
// a host request whose answer arrives as a window message on a worker thread, started on demand.
// That thread unlinks the record, runs the callback with the lock released and frees the record.
// Failed starts and cancels go through the same message path, so their callbacks run too, with no
// addresses. Shutdown posts a stop message, and the thread fails what is still pending before it
// ends.
constexpr u32 kMsgStop = 0x8000;
constexpr u32 kMsgDone = 0x8001;
constexpr intptr_t kFailed = intptr_t(0xFFFFFFFFu);  // error word 0xFFFF
constexpr u32 kHostChars = 128;

struct LookupRec {
    TLink link;
    u32 key;
    u32 request;  // the host's request; 0 while none is outstanding
    ExeAddrLookupProc callback;
    u32 port;
    uintptr_t user;
    // The caller's text, cut to fit but with its ":port" suffix kept; the callback gets this, not
    // the name sent to the resolver.
    char16_t host[kHostChars];
    host::NetHostAnswer answer;
};

struct LookupState {
    ExeCritSect lock;
    TList<LookupRec> pending{ListLinkOffset(&LookupRec::link)};
    host::WinId window = 0;
    u32 queue = 0;  // the lookup thread's message queue
    HThread thread = nullptr;
    // Starts odd and grows by 2, so it stays odd even after wrapping and never becomes 0, which
    // ExeAddrCancel takes as "any key".
    u32 lastKey = 1;
};

// Never destroyed: the lookup thread may outlive static destruction.
LookupState& L() {
    static LookupState* s = new LookupState;
    return *s;
}

struct StartRec {
    ExeEvent ready{true};
    host::WinId window = 0;
    u32 queue = 0;
};

bool IsSpaceLike(char16_t c) {
    return (c >= 9 && c <= 13) || c == 32;
}

// Dotted IPv4 text -> the address in host order, 0 on failure; *end is set
// where the address ended.
u32 ParseDotted(const char16_t* text, const char16_t** end) {
    const char16_t* s = text;
    while (IsSpaceLike(*s)) ++s;
    u32 address = 0;
    for (u32 part = 0;; ++part) {
        // Demanding a digit first rejects empty parts and signs, as in "1..2" or "-1".
        if (*s < u'0' || *s > u'9') return 0;
        const char16_t* after = s;
        u32 value = StrToUIntW(s, &after, 0);
        if (value > 255) return 0;
        // The first part lands in the top byte. Fewer than four parts are accepted and the rest
        // stay zero: "10.1" gives 0x0A010000.
        address |= value << (24 - 8 * part);
        s = after;
        if (*s == 0 || IsSpaceLike(*s) || *s == u':') break;
        // Stopping after part 3 also keeps the shift above from going negative.
        if (*s != u'.' || part == 3) return 0;
        ++s;
    }
    *end = s;
    return address;
}

// Hands the answer (or the failure) to the callback and frees the record.
void Finish(LookupRec* rec, u32 error) {
    // Lives on this stack frame, so the callback must copy any addresses it wants to keep.
    u8 addresses[host::kNetHostMaxAddresses][kExeIoAddrBytes];
    u32 count = 0;
    const host::NetHostAnswer& a = rec->answer;
    // A port that does not fit the address record makes the lookup fail.
    if (error == 0 && a.family == kExeAddrFamilyIpv4 && a.addressLength == 4 && rec->port <= 0xFFFF) {
        count = a.count < host::kNetHostMaxAddresses ? a.count : host::kNetHostMaxAddresses;
        for (u32 i = 0; i < count; ++i) ExeAddrMake(addresses[i], ntohl(a.addresses[i]), rec->port);
    }
    rec->callback(rec->user, rec->host, count, count ? addresses[0] : nullptr);
    KV_ASSERT(!rec->link.IsLinked());
    rec->~LookupRec();
    MemFree(rec);
    ExeIoStatAdd(kExeIoStatLookupsActive, -1);
}

// Request 0 stands for a lookup that failed to start or was cancelled. It matches the first record
// with no outstanding request; which one is taken doesn't matter, since each has its own posted
// message and all of them fail alike.
void Complete(u32 request, u32 error) {
    LookupState& st = L();
    LookupRec* rec = nullptr;
    {
        std::lock_guard<ExeCritSect> g(st.lock);
        for (LookupRec* r = ListFirst(st.pending); r; r = ListNext(st.pending, r)) {
            if (r->request == request) {
                rec = r;
                break;
            }
        }
        if (!rec) return;  // a late answer of a cancelled lookup
        rec->request = 0;
        // Unlinking under the lock makes this thread the sole owner, so Finish can run the
        // callback and free the record without the lock.
        ListUnlink(st.pending, rec);
    }
    Finish(rec, error);
}

u32 LookupThreadProc(ThreadRec* thread) {
    StartRec* start = reinterpret_cast<StartRec*>(thread->arg);
    host::WinRegisterClass("IoLookupWnd", host::WinDefaultProc);
    host::WinId win = host::WinCreate("IoLookupWnd", u"", 0, host::Rect{});
    if (!win) {
        char text[64];
        StrPrintfA(text, sizeof(text), "CreateWindow %#x", OsGetLastError());
        KV_FATAL(text);
    }
    start->window = win;
    start->queue = host::MsgThreadId();
    start->ready.Set();  // start is gone after this

    host::Msg m;
    while (host::MsgGet(m)) {
        if (m.win == win && m.msg == kMsgDone) {
            // The high word of the low 32 bits is the error: kFailed yields 0xFFFF, and 0 there
            // means success.
            Complete(u32(m.wp), (u32(m.lp) >> 16) & 0xFFFF);
        } else if ((m.win == win || m.win == 0) && m.msg == kMsgStop) {
            break;
        } else {
            host::MsgDispatch(m);
        }
    }

    LookupState& st = L();
    for (;;) {
        LookupRec* rec;
        {
            std::lock_guard<ExeCritSect> g(st.lock);
            rec = ListFirst(st.pending);
            if (!rec) break;
            ListUnlink(st.pending, rec);
            // The host writes into rec->answer, so the request is cancelled before Finish frees
            // the record.
            if (rec->request) host::NetLookupCancel(rec->request);
            rec->request = 0;
        }
        Finish(rec, 0xFFFF);
    }
    std::lock_guard<ExeCritSect> g(st.lock);
    host::WinDestroy(win);
    // A zero window makes the next ExeAddrLookup start a new thread.
    st.window = 0;
    return 0;
}

// Lookup lock held.
void StartThreadLocked(LookupState& st) {
    // The new thread writes into this stack record, so the wait below must finish before
    // returning. The caller's lock is held meanwhile, so the thread must not take it before
    // setting the event.
    StartRec start;
    st.thread = ThreadCreate(LookupThreadProc, reinterpret_cast<uintptr_t>(&start), u"ExeLookup");
    start.ready.Wait(kExeInfinite);
    st.window = start.window;
    st.queue = start.queue;
    KV_ASSERT(st.window != 0);
}

}  // namespace IExeAddr

using namespace IExeAddr;

// ---- Addresses ----

void ExeAddrMake(u8* out, u32 ipv4, u32 port) {
    // Layout: family in byte 0, port in bytes 2 and 3, address in bytes 4 to 7, both high byte
    // first. The rest stays zero.
    MemZero(out, kExeIoAddrBytes);
    out[0] = u8(kExeAddrFamilyIpv4);
    ExeAddrSetPort(out, port);
    out[4] = u8(ipv4 >> 24);
    out[5] = u8(ipv4 >> 16);
    out[6] = u8(ipv4 >> 8);
    out[7] = u8(ipv4);
}

u32 ExeAddrGetIpv4(const u8* address) {
    return u32(address[4]) << 24 | u32(address[5]) << 16 | u32(address[6]) << 8 | address[7];
}

u32 ExeAddrGetPort(const u8* address) {
    return u32(address[2]) << 8 | address[3];
}

void ExeAddrSetPort(u8* address, u32 port) {
    // Port 8080 (0x1F90) is stored as 0x1F, 0x90; bits above 16 are dropped.
    address[2] = u8(port >> 8);
    address[3] = u8(port);
}

s32 ExeAddrCompare(const u8* a, const u8* b) {
    u32 ia = ExeAddrGetIpv4(a), ib = ExeAddrGetIpv4(b);
    if (ia != ib) return ia < ib ? -1 : 1;
    u32 pa = ExeAddrGetPort(a), pb = ExeAddrGetPort(b);
    if (pa != pb) return pa < pb ? -1 : 1;
    return 0;
}

// Ignores the port, unlike ExeAddrCompare.
bool ExeAddrEqual(const u8* a, const u8* b) {
    return ExeAddrGetIpv4(a) == ExeAddrGetIpv4(b);
}

u32 ExeAddrParse(u8* out, const char16_t* text, u32 defaultPort) {
    MemZero(out, kExeIoAddrBytes);
    const char16_t* end = text;
    u32 ipv4 = ParseDotted(text, &end);
    if (ipv4 == 0) return 0;
    u32 port = defaultPort;
    if (*end == u':') port = StrToUIntW(end + 1, nullptr, 0);
    // An explicit ":0" is refused here, whereas ExeAddrLookup falls back to its default port.
    if (port == 0 || port > 0xFFFF) return 0;
    ExeAddrMake(out, ipv4, port);
    return 1;
}

void ExeAddrToString(const u8* address, char16_t* out, u32 size, u32 format) {
    KV_ASSERT(format <= 1);
    KV_ASSERT(out != nullptr);
    char dotted[16];
    StrPrintfA(dotted, sizeof(dotted), "%u.%u.%u.%u", address[4], address[5], address[6], address[7]);
    if (format == 0) StrPrintfW(out, size, u"%S", dotted);
    else StrPrintfW(out, size, u"%S:%u", dotted, ExeAddrGetPort(address));
}

// ---- Lookups ----

void ExeAddrLookup(u32* outKey, ExeAddrLookupProc callback, const char16_t* host, u32 defaultPort,
                   uintptr_t user) {
    KV_ASSERT(callback != nullptr);
    KV_ASSERT(host != nullptr);
    ExeIoEnsureStarted();
    ExeIoStatAdd(kExeIoStatLookupsActive, 1);
    ExeIoStatAdd(kExeIoStatLookupsStarted, 1);

    char name[kHostChars];
    // A name cut to fit would be another host: such a lookup fails instead.
    bool fits = OsStrToAnsi(nullptr, host, 0) < s32(kHostChars);
    OsStrToAnsi(name, host, s32(kHostChars));
    u32 port = defaultPort;
    if (char* colon = StrChrA(name, ':')) {
        u32 given = StrToUIntA(colon + 1, nullptr, 0);
        if (given) port = given;
        *colon = 0;
    }

    LookupRec* rec = new (MemAlloc(sizeof(LookupRec), 0, __FILE__, __LINE__)) LookupRec;
    rec->request = 0;
    rec->callback = callback;
    rec->port = port;
    rec->user = user;
    StrCopyW(rec->host, host, kHostChars);

    LookupState& st = L();
    // Held until the request number is stored, so a quick answer waits in Complete until it can
    // find the record.
    std::lock_guard<ExeCritSect> g(st.lock);
    if (!st.window) StartThreadLocked(st);
    ListInsert(st.pending, rec, LIST_INSERT_BEFORE, nullptr);
    st.lastKey += 2;
    KV_ASSERT(st.lastKey & 1);
    rec->key = st.lastKey;
    if (outKey) *outKey = rec->key;
    if (fits) rec->request = host::NetLookupStart(name, st.window, kMsgDone, &rec->answer);
    // Posting the failure instead of calling back here keeps the callback on the lookup thread.
    if (!rec->request) host::WinPost(st.window, kMsgDone, 0, kFailed);
}

// Key 0 cancels all outstanding lookups of this callback. The callback still runs later, with no
// addresses, so its user data must stay valid until then.
void ExeAddrCancel(ExeAddrLookupProc callback, u32 key) {
    LookupState& st = L();
    std::lock_guard<ExeCritSect> g(st.lock);
    for (LookupRec* r = ListFirst(st.pending); r; r = ListNext(st.pending, r)) {
        // Records without a request already have a failure message on its way; a second one could
        // finish some other record.
        if (r->callback != callback || (key && r->key != key) || !r->request) continue;
        host::NetLookupCancel(r->request);
        r->request = 0;
        host::WinPost(st.window, kMsgDone, 0, kFailed);
    }
}

bool ExeAddrShutdown(u32 ms) {
    LookupState& st = L();
    HThread thread;
    {
        std::lock_guard<ExeCritSect> g(st.lock);
        thread = st.thread;
        // Taking the handle out under the lock means a second call finds none and returns true at
        // once.
        st.thread = nullptr;
        if (!thread) return true;
        // A host reset (tests) may have taken the window: the stop then goes
        // to the thread's queue, or the thread would wait for it for ever.
        if (!host::WinPost(st.window, kMsgStop, 0, 0)) host::MsgPostThread(st.queue, kMsgStop, 0, 0);
    }
    // Waits without the lock, because the thread needs it to drain the pending list.
    const bool ended = ThreadWait(thread, ms);
    ThreadClose(thread);
    std::lock_guard<ExeCritSect> g(st.lock);
    // After a timeout the thread may still be running, so the window is checked only if it ended.
    KV_ASSERT(!ended || st.window == 0);
    return ended;
}
