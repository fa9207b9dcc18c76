/*
 * Runs queued requests one after another, each as a small state machine that connects, sends its
 * message and waits for its result. GcRunRequests steps the head until it has to wait, and later
 * requests don't start before it is destroyed. Replies and cancellations only mark a request; Step
 * then completes and deletes it on a later run. The queue, the serial counter, the UI context and
 * the poll procedure are shared by the whole file.
 */
#include "net/gc/GcReq.h"

#include "base/rtl/EdAssert.h"
#include "events/EvtApi.h"
#include "net/gc/GcApi.h"
#include "net/gc/GcAuthCmd.h"
#include "net/gc/GcConn.h"
#include "net/gc/GcGameCmd.h"

#include <algorithm>
#include <vector>

namespace {

std::vector<GcTransaction*>& Queue() {
    static std::vector<GcTransaction*> q;
    return q;
}

u32 s_serial = 0;
EvtContext* s_ui = nullptr;
GcPollProc s_poll = nullptr;

s32 RealPoll(u32 kind, u32* key) {
    if (kind == kGcKindAuth) return GcAuthGetConnection(key);
    KV_ASSERT(kind == kGcKindGame);
    *key = 0;
    // The game key is always 0, so for game requests a lost link shows only in the status, never
    // as a changed key.
    return GcGameGetResult();
}

s32 Poll(u32 kind, u32* key) {
    *key = 0;
    return (s_poll ? s_poll : RealPoll)(kind, key);
}

void Finish(GcTransaction* r) {
    // Read before Complete, which is virtual and could change the fields.
    const bool announce = r->result == kGcResultAnnounce || (r->opCode & kGcOpAnnounce);
    r->Complete();
    if (announce) {
        const u32 flag = GcGetLoginFlag();
        GcPostUi(kGcEventLoginState, 4, &flag);
    }
    // The destructor takes the request out of the queue, which brings the next one to the front.
    delete r;
}

// One request until it waits or is done. true when it was destroyed.
bool Step(GcTransaction* r) {
    for (;;) {
        // Success needs the finished state, because result 0 also means still running.
        if (r->result != 0 || r->state == kGcReqFinished) {
            Finish(r);
            return true;
        }
        const u32 before = r->state;
        if (r->state == kGcReqNew) {
            // The state stays new, so Connect is called again at the next step.
            if (!r->Connect()) return false;
            r->state = kGcReqConnecting;
        }
        if (r->state == kGcReqConnecting) {
            u32 key = 0;
            const s32 status = Poll(r->connKind, &key);
            r->connKey = key;
            if (status == -1) return false;
            if (status != 0) {
                r->result = u32(status);
                continue;
            }
            r->SendRequest();
            r->state = kGcReqAwaiting;
        } else if (r->state == kGcReqAwaiting) {
            u32 key = 0;
            const s32 status = Poll(r->connKind, &key);
            // The same key means the same connection, so the reply may still come. A new key means
            // the link was replaced since the send, and the request ends as lost.
            if (status == 0 && key == r->connKey) return false;
            r->result = status == 0 || status == -1 ? kGcResultLost : u32(status);
        }
        // Each pass must change the state or set a result; otherwise this loop would never end.
        KV_ASSERT(r->result != 0 || r->state != before);
    }
}

}  // namespace

GcTransaction::GcTransaction(u32 operation, u32 flags, u32 kind)
    : opCode(kGcOpAlways | flags | (operation & 0xFFFF)), connKind(kind) {
    // Serials skip 0: after 0xFFFFFFFF the next one is 1.
    if (++s_serial == 0) s_serial = 1;
    serial = s_serial;
}

GcTransaction::~GcTransaction() {
    auto& q = Queue();
    q.erase(std::remove(q.begin(), q.end(), this), q.end());
}

int GcTransaction::Connect() {
    KV_ASSERT(connKind == kGcKindAuth);
    u8 address[kExeIoAddrBytes];
    GcAuthLoadAddress(address);
    GcConnSelect(1, address);
    return 1;
}

void GcQueueRequest(GcTransaction* request) {
    KV_ASSERT(request);
    Queue().push_back(request);
}

void GcRunRequests() {
    while (!Queue().empty()) {
        GcTransaction* head = Queue().front();
        if (!Step(head)) return;
    }
}

void GcCancelMatching(u32 mask) {
    for (GcTransaction* r : Queue())
        if ((mask & 0xFFFF0000u & r->opCode) != 0 || (mask & 0xFFFF) == r->Operation()) r->result = kGcResultCancelled;
    if (mask & kGcCancelCloseGame) GcGameClose();
}

GcTransaction* GcFindRequest(u32 serial) {
    for (GcTransaction* r : Queue())
        if (r->serial == serial) return r;
    return nullptr;
}

u32 GcFinishRequest(u32 serial, u32 code) {
    GcTransaction* r = GcFindRequest(serial);
    if (r && r->state == kGcReqAwaiting) {
        r->state = kGcReqFinished;
        r->result = code;
    }
    // Reports only whether the code was 0, not whether a waiting request was found.
    return code == 0;
}

void GcDestroyRequests() {
    while (!Queue().empty()) delete Queue().front();
}

u32 GcRequestCount() {
    return u32(Queue().size());
}

void GcSetUiContext(EvtContext* context) {
    s_ui = context;
}

EvtContext* GcGetUiContext() {
    return s_ui;
}

void GcPostUi(u32 code, u32 length, const void* data) {
    if (s_ui) EvtPost(s_ui, code, 0, length, data);
}

void GcSetPoll(GcPollProc poll) {
    s_poll = poll;
}

void GcSetSerialCounter(u32 value) {
    s_serial = value;
}
