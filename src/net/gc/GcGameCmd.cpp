/*
 * Runs one game-server connection at a time on file-wide state. GcConnectGame queues a
 * ConnectRequest, whose Connect sends the hello and notes its serial in s_waiting; GcGameOnSocket
 * then creates the message connection, and OnKeyExchange finishes the request and starts the
 * silence watch. From there received bytes go through MsgConnReceive to the handlers that
 * GcGameRegister installed, so registration has to come first. The first reason for an ending
 * stays in s_result until the next request clears it, and the closed notification resets the rest.
 */
#include "net/gc/GcGameCmd.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Mem.h"
#include "events/EvtApi.h"
#include "graphics/core/GrPerf.h"
#include "net/gc/GcApi.h"
#include "net/gc/GcAuthCmd.h"
#include "net/gc/GcConn.h"
#include "net/gc/GcMsgTables.h"
#include "net/gc/GcRecord.h"
#include "net/gc/GcReq.h"
#include "net/gc/GcSrv.h"
#include "net/gc/NetSettings.h"
#include "net/msg/MsgConn.h"

#include <vector>

namespace {

constexpr u32 kResultClosed = 1;
constexpr u32 kResultFailed = 5;
constexpr u32 kResultLost = 7;
constexpr float kCloseSeconds = 4.0f;
constexpr u32 kMaxSample = 5000;
// A server that sends nothing at all (stopped, or its host gone without a
// reset) would leave the player waiting for ever: the connection counts as
// lost after the authentication link's keepalive period of silence. The
// server's own latency samples and frame-rate queries come far more often.
constexpr float kSilenceCheckSeconds = 10.0f;
constexpr u32 kSilentChecks = 12;

MsgConn* s_conn = nullptr;
u32 s_connId = 0;
u32 s_result = 0;
// Serial of the request that opened the connection, 0 for none. After a successful entry it stays
// set until the connection closes, which keeps a second Connect out.
u32 s_waiting = 0;
bool s_established = false;
// True from the key exchange until GcGameClose has sent message 0x09, so that it goes out at most
// once per connection.
bool s_noticePending = false;
bool s_closeTimer = false;
bool s_silenceTimer = false;
u32 s_silentChecks = 0;
// Newest first; a zero marks the end of the filled part.
u32 s_samples[10] = {};
bool s_registered = false;
GcGameConnHook s_hook = nullptr;
u32 (*s_frames)() = nullptr;

void TellAgents(MsgConn* conn) {
    if (s_hook) s_hook(conn);
}

u32 FrameCounter() {
    return s_frames ? s_frames() : GrPerfCounterGet(GR_PERF_FRAMES, GR_PERF_WINDOW);
}

// Runs when the connection is still there 4 seconds after GcGameClose, and closes it from this
// side.
void OnCloseTimer(const EvtInfo*, const void*) {
    s_closeTimer = false;
    GcConnCloseKind(kGcKindGame);
}

void OnSilenceTimer(const EvtInfo*, const void*) {
    if (!s_silenceTimer) return;
    // Checks 1 to 11 set the timer again and the 12th closes. Data resets the count between
    // checks, so the real silence is between 110 and 120 seconds.
    if (++s_silentChecks < kSilentChecks) {
        EvtSetTimer(OnSilenceTimer, 0, kSilenceCheckSeconds);
        return;
    }
    s_silenceTimer = false;
    LogPrintA(0, "Game server connection silent for %u s; closing it", u32(kSilentChecks * kSilenceCheckSeconds));
    if (!s_result) s_result = kResultLost;
    GcConnCloseKind(kGcKindGame);
}

void StopSilenceTimer() {
    if (!s_silenceTimer) return;
    EvtKillTimer(OnSilenceTimer, 0);
    s_silenceTimer = false;
}

int OnResult(const void* record, void*) {
    GcRec r(record);
    // Read in its own statement: C++ does not fix the order of arguments, so two reads inside one
    // call could swap serial and result.
    const u32 serial = r.Int();
    GcFinishRequest(serial, r.Int());
    return 1;
}

int OnCloseReason(const void* record, void*) {
    GcRec r(record);
    const u32 reason = r.Int();
    if (!s_result) s_result = reason;
    return 0;
}

int OnFrameRateQuery(const void*, void*) {
    const u32 frames = FrameCounter();
    // 50 frames give 1000 / 50 = 20; a zero count answers 40 instead of dividing by zero.
    const uintptr_t words[] = {0x0B, frames ? 1000 / frames : 40};
    MsgConnSendArgs(s_conn, words, 2);
    return 1;
}

int OnLatency(const void* record, void*) {
    GcRec r(record);
    const u32 ms = r.Int();
    if (ms <= kMaxSample) {
        // Moves from the end backwards, so that no sample is overwritten before it is copied.
        for (u32 i = 9; i > 0; --i) s_samples[i] = s_samples[i - 1];
        s_samples[0] = ms;
    }
    // Posted even when the sample was over 5000 and left out.
    GcPostUi(kGcEventLatency, 0, nullptr);
    return 1;
}

int OnServerMessage(const void* record, void*) {
    GcRec r(record);
    const u32 a = r.Int(), b = r.Int();
    char16_t t1[256], t2[256];
    r.Str(t1, 256, 256);
    r.Str(t2, 256, 256);
    // 2056 zeroed bytes: the integers at 0 and 4, the texts at 8 and 1032. Each text has 1024
    // bytes and its buffer only 256 units, so the zero fill always ends it.
    std::vector<u8> p(8 + 2 * 1024, 0);
    LePut32(p.data(), a);
    LePut32(p.data() + 4, b);
    for (u32 i = 0; t1[i]; ++i) LePut16(p.data() + 8 + 2 * i, t1[i]);
    for (u32 i = 0; t2[i]; ++i) LePut16(p.data() + 8 + 1024 + 2 * i, t2[i]);
    GcPostUi(kGcEventServerMessage, u32(p.size()), p.data());
    return 1;
}

MsgHandlerProc HandlerFor(u32 code) {
    switch (code) {
        case 0x0A: return OnResult;
        case 0x0C: return OnCloseReason;
        case 0x0D: return OnFrameRateQuery;
        case 0x0E: return OnLatency;
        // Of the registered formats only 0x0F comes here; a new one without its own case would
        // too.
        default: return OnServerMessage;
    }
}

int OnKeyExchange(void*, u32 value) {
    // A request cancelled meanwhile no longer waits: the connection fails.
    GcTransaction* t = GcFindRequest(s_waiting);
    const bool waiting = t && t->state == kGcReqAwaiting;
    if (!waiting || !GcFinishRequest(s_waiting, value)) return 0;
    MsgConnSetNagle(s_conn, 0);
    MsgConnSetFlushList(s_conn, GcApiGetFlushList());
    MsgConnSetFlushLimit(s_conn, 3000, 12);
    s_established = true;
    s_noticePending = true;
    s_silentChecks = 0;
    // The timer is started only if none is running, so there are never two chains of checks.
    if (!s_silenceTimer) {
        s_silenceTimer = true;
        EvtSetTimer(OnSilenceTimer, 0, kSilenceCheckSeconds);
    }
    TellAgents(s_conn);
    return 1;
}

class ConnectRequest : public GcTransaction {
public:
    ConnectRequest(u32 a, u32 b, const u8 address[24], u32 c, u32 d, u32 e)
        : GcTransaction(0x10, kGcOpGameEntry, kGcKindGame), a(a), b(b), c(c), d(d), e(e) {
        MemCopy(this->address, address, 24);
    }
    int Connect() override {
        // Refuses while another request waits or its connection is still up.
        if (s_waiting) return 0;
        MemZero(s_samples, sizeof s_samples);
        // 64 bytes: header fields up to 12, then a, b and c, the two keys at 24 and 40 with 16
        // bytes each, and d and e at 56 and 60.
        u8 hello[kGcGameHelloBytes] = {};
        hello[1] = 5;
        LePut16(hello + 2, 12);
        LePut32(hello + 4, kGcBuildNumber);
        LePut32(hello + 8, 1);
        LePut32(hello + 12, a);
        LePut32(hello + 16, b);
        LePut32(hello + 20, c);
        GcGetAccountKey(hello + 24);
        GcGetPlayKey(hello + 40);
        LePut32(hello + 56, d);
        LePut32(hello + 60, e);
        s_waiting = serial;
        // A leftover reason would make GcGameOnSocket refuse the new connection.
        s_result = 0;
        GcConnOpen(kGcKindGame, address, hello, sizeof hello);
        // Wipes the keys from the stack; the connection record has its own copy by now.
        MemZero(hello, sizeof hello);
        return 1;
    }
    void Complete() override {
        // A request that never reached its connection leaves it to no one.
        if (s_waiting == serial && result != 0) s_waiting = 0;
        // 48 bytes: three integers, the 24-byte address at 12, and three more integers from 36.
        u8 p[kGcGameConnectBytes];
        LePut32(p, result);
        LePut32(p + 4, a);
        LePut32(p + 8, b);
        MemCopy(p + 12, address, 24);
        LePut32(p + 36, c);
        LePut32(p + 40, d);
        LePut32(p + 44, e);
        GcPostUi(kGcEventGameConnect, sizeof p, p);
    }
    u32 a, b, c, d, e;
    u8 address[24];
};

}  // namespace

s32 GcGameGetResult() {
    return s32(s_result);
}

void GcGameClose() {
    if (!s_result) s_result = kResultClosed;
    if (s_noticePending && s_conn) {
        s_noticePending = false;
        const uintptr_t words[] = {0x09};
        MsgConnSendArgs(s_conn, words, 1);
        MsgConnFlushNow(s_conn);
    }
    // Without a message connection there is no one to take leave of, so a pending connect is
    // closed at once.
    if (!s_conn) {
        GcConnCloseKind(kGcKindGame);
        return;
    }
    // Repeated calls do not push the 4-second limit further out.
    if (!s_closeTimer) {
        s_closeTimer = true;
        EvtSetTimer(OnCloseTimer, 0, kCloseSeconds);
    }
}

int GcGameOnSocket(u32 notification, ExeIoSocket* socket, u32 length, const void* data, uintptr_t* state) {
    (void)state;
    switch (notification) {
        case kGcNoteFailed:
            if (!s_result) s_result = kResultFailed;
            s_waiting = 0;
            return 1;
        case kGcNoteConnected: {
            // Refuses a connection that was closed or given up while it was still connecting.
            if (s_result || s_conn) return 0;
            GcConnectPayload p;
            KV_ASSERT(length == sizeof p);
            MemCopy(&p, data, sizeof p);
            u32 paramSize = 0;
            const u8* params = NetSettingsGetKeyParams(&paramSize);
            s_conn = MsgConnCreate(socket, kGcGameChannelKind, OnKeyExchange, paramSize, params, 20, p.seed);
            MemZero(&p.seed, sizeof p.seed);
            if (!s_conn) return 0;
            s_connId = p.id;
            *state = 1;
            return 1;
        }
        case kGcNoteClosing:
            // State is set only once a message connection was created, so a refused socket has
            // nothing to tear down.
            if (!*state) return 1;
            if (!s_result) s_result = kResultLost;
            // Before the key exchange the request is still open and reports the failure itself, so
            // no closed event is sent.
            if (s_established) GcPostUi(kGcEventGameClosed, 4, &s_result);
            return 1;
        case kGcNoteClosed:
            if (!*state) return 1;
            *state = 0;
            // A closed connection has no latency: the indicators outside the
            // world would show the last one as the quality of a live link.
            MemZero(s_samples, sizeof s_samples);
            if (s_conn) MsgConnDestroy(s_conn, 0, 0);
            s_conn = nullptr;
            s_connId = 0;
            s_waiting = 0;
            s_established = false;
            s_noticePending = false;
            if (s_closeTimer) {
                // Left running, it would close the next game connection.
                EvtKillTimer(OnCloseTimer, 0);
                s_closeTimer = false;
            }
            StopSilenceTimer();
            TellAgents(nullptr);
            return 1;
        case kGcNoteData: {
            if (!s_conn || !*state) return 0;
            // Any received bytes count as a sign of life, whatever messages they hold.
            s_silentChecks = 0;
            uintptr_t user[2] = {0, 0};
            return int(MsgConnReceive(s_conn, data, length, user));
        }
        default: KV_ASSERT(false); return 0;
    }
}

void GcGameRegister() {
    KV_ASSERT(!s_registered);
    std::vector<MsgSendEntry> send;
    for (const GcMsgFormat& f : kGcGameSendFormats) send.push_back({f.words, f.count});
    std::vector<MsgRecvEntry> recv;
    for (const GcMsgFormat& f : kGcGameRecvFormats) recv.push_back({f.words, f.count, HandlerFor(f.words[0])});
    MsgChannelRegister(kGcGameChannelKind, 0, send.data(), u32(send.size()), recv.data(), u32(recv.size()));
    s_registered = true;
    s_result = 0;
    s_silenceTimer = false;
    s_silentChecks = 0;
    MemZero(s_samples, sizeof s_samples);
}

void GcGameUnregister() {
    if (!s_registered) return;
    MsgChannelUnregister(kGcGameChannelKind, 0);
    s_registered = false;
}

void GcConnectGame(u32 a, u32 b, const u8 address[24], u32 c, u32 d, u32 e) {
    // Cancels before queueing, so that the new request is not caught by its own cancel.
    GcCancelMatching(kGcCancelGameEntry | kGcCancelCloseGame);
    GcQueueRequest(new ConnectRequest(a, b, address, c, d, e));
    GcRunRequests();
}

MsgConn* GcGetGameConn() {
    return s_conn;
}

void GcGetPing(u32* latest, u32* average) {
    *latest = s_samples[0];
    // Averages up to the first zero: samples 30, 50 and 40 give 120 / 3 = 40, and no samples give
    // 0.
    u32 sum = 0, n = 0;
    while (n < 10 && s_samples[n]) sum += s_samples[n++];
    *average = n ? sum / n : 0;
}

void GcGameSetConnServices(GcGameConnHook hook) {
    s_hook = hook;
}

void GcGameSetFrameCounter(u32 (*read)()) {
    s_frames = read;
}
