/*
 * Turns posted network events into calls on the protocol procedure of the connection they belong
 * to. A connected post creates a table entry keyed by connection id, data posts are routed through
 * it, and closing takes two posts: closed notifies the protocol, destroy notifies it again and
 * frees the entry. After each post handled here the stepRequests procedure runs, if set, so that
 * waiting requests can react to the change.
 */
#include "net/gc/GcSrv.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Hash.h"
#include "base/rtl/Log.h"
#include "base/rtl/Mem.h"
#include "events/EvtApi.h"
#include "net/gc/GcConn.h"

// One live connection. It keeps the procedure chosen when it was connected, so a later
// GcSrvSetProcs affects only new connections, and state is a slot the protocol can use for its own
// data.
struct GcSrvConnection {
    THashNode node;
    u32 id = 0;
    ExeIoSocket* socket = nullptr;
    GcConnRecord* record = nullptr;
    GcProtocolProc proc = nullptr;
    uintptr_t state = 0;
};

namespace IGcSrv {

// Game thread only.
THash<GcSrvConnection>& Connections() {
    static THash<GcSrvConnection> h(HashNodeOffset(&GcSrvConnection::node), 8);
    return h;
}

GcSrvProcs s_procs{};

GcSrvConnection* Find(u32 id) {
    return HashFind(Connections(), id, [id](const GcSrvConnection* c) { return c->id == id; });
}

// Stands in for a protocol that isn't set, so callers need no null check. Returning 0 on the
// connected note makes GcSrvOnEvent shut the socket down.
int Unavailable(u32 notification, ExeIoSocket*, u32, const void*, uintptr_t*) {
    if (notification == kGcNoteConnected) LOG_KEYED(2, "GcSrv: no protocol for this connection is available");
    return 0;
}

void Destroy(GcSrvConnection* c) {
    // Unlinked before the delete because the hash node lies inside the object.
    HashRemove(Connections(), c);
    GcConnRelease(c->record);
    delete c;
}

}  // namespace IGcSrv

void GcSrvOnEvent(const EvtInfo* info, const void* payload) {
    using namespace IGcSrv;
    const auto* header = static_cast<const EvtPostHeader*>(payload);
    const u8* data = static_cast<const u8*>(payload) + sizeof(EvtPostHeader);
    switch (header->code) {
        case kGcPostFailed: {
            u32 kind;
            MemCopy(&kind, data, 4);
            // No connection exists at this point, so the protocol gets a null socket and a null
            // state pointer with this note.
            GcSrvGetProtocol(kind)(kGcNoteFailed, nullptr, 0, nullptr, nullptr);
            break;
        }
        case kGcPostConnected: {
            GcConnectPayload p;
            KV_ASSERT(header->length == sizeof p);
            MemCopy(&p, data, sizeof p);
            // When the claim fails no entry is made, and the copied payload is wiped as on the
            // normal path.
            if (!GcConnClaim(p.record, p.id)) {
                MemZero(&p, sizeof p);
                break;
            }
            GcSrvConnection* c = new GcSrvConnection;
            c->id = p.id;
            c->socket = p.socket;
            c->record = p.record;
            c->proc = GcSrvGetProtocol(p.kind);
            HashInsert(Connections(), c, c->id);
            // A refusal only shuts the socket down; the entry stays in the table until its destroy
            // post is handled.
            if (!c->proc(kGcNoteConnected, c->socket, sizeof p, &p, &c->state)) ExeIoSocketShutdown(c->socket, 1);
            MemZero(&p, sizeof p);
            break;
        }
        case kGcPostClosed:
            if (GcSrvConnection* c = Find(header->key)) {
                c->proc(kGcNoteClosing, c->socket, 0, nullptr, &c->state);
                // Freeing is left to a second post, so data posts handled in between still find
                // the connection. A repeated destroy post finds nothing and is ignored.
                EvtPost(EvtGetContext(), kGcPostDestroy, header->key, 0, nullptr);
            }
            break;
        case kGcPostDestroy:
            if (GcSrvConnection* c = Find(header->key)) {
                c->proc(kGcNoteClosed, c->socket, 0, nullptr, &c->state);
                Destroy(c);
            }
            break;
        case kGcPostData:
            if (GcSrvConnection* c = Find(header->key)) {
                if (!c->proc(kGcNoteData, c->socket, header->length, data, &c->state))
                    ExeIoSocketShutdown(c->socket, 1);
            }
            break;
        case kGcPostLookup: break;
        // Returns before stop is set, leaving the event to other handlers.
        default: return;  // another module's post
    }
    if (info->stop) *info->stop = 1;
    if (s_procs.stepRequests) s_procs.stepRequests();
}

using namespace IGcSrv;

void GcSrvSetProcs(const GcSrvProcs& procs) {
    s_procs = procs;
}

void GcSrvStart() {
    EvtRegisterHandler(EVT_POSTED, GcSrvOnEvent, 0);
}

void GcSrvStop() {
    EvtUnregisterHandler(EVT_POSTED, GcSrvOnEvent);
}

GcProtocolProc GcSrvGetProtocol(u32 kind) {
    KV_ASSERT(kind == kGcKindGame || kind == kGcKindAuth);
    const GcProtocolProc proc = kind == kGcKindAuth ? s_procs.auth : s_procs.game;
    return proc ? proc : Unavailable;
}

void GcSrvCloseAll() {
    // Removes nothing from the table, so walking it with HashNext is valid here.
    for (GcSrvConnection* c = HashFirst(Connections()); c; c = HashNext(Connections(), c))
        ExeIoSocketShutdown(c->socket, 1);
}

void GcSrvDestroyAll() {
    // Starts again from the first entry each time, because Destroy frees the current one.
    while (GcSrvConnection* c = HashFirst(Connections())) {
        c->proc(kGcNoteClosed, c->socket, 0, nullptr, &c->state);
        Destroy(c);
    }
}

u32 GcSrvGetCount() {
    // Includes connections already shut down but not yet destroyed.
    u32 n = 0;
    for (GcSrvConnection* c = HashFirst(Connections()); c; c = HashNext(Connections(), c)) ++n;
    return n;
}
