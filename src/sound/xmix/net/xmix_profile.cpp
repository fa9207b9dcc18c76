// The profiler's server: clients, subscriptions, queues and the work cycle.

#include "sound/xmix/net/xmix_profile.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "base/rtl/ByteLe.h"
#include "base/rtl/Log.h"
#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_os_misc.h"

namespace {

// Runs one server per process, held in g_server, that hands packets made by modules to the TCP
// clients subscribed to them. ProfileServerUpdate drives it: once enough time has gathered it
// accepts a connection and runs the due modules, whose updates come back through ProfileServerSend
// into each client's buffer. The same cycle then reads the clients' requests, flushes their
// buffers and frees the clients marked dead. The client list is changed and walked under the
// server's lock. ProfileServerStart has to succeed before a module can be added or a packet sent.
const char kSrc[] = "xmix_profile";
constexpr u8 kFreeSlot = 255;

// One subscription: packets of this type and subtype, spaced by more than interval ms. last is the
// server time of the packet that last passed that test.
struct Slot {
    u8 type;
    u8 subtype;
    u32 interval;
    u32 last;
};

struct ProfileClient {
    XMixSocket socket;
    bool dead;
    Slot slots[kXMixProfileSlots];
    u8* buffer;
    u32 capacity;
    // Bytes from read up to write are queued and unsent. read <= write <= capacity holds
    // throughout, and both go back to 0 only when a flush has sent everything.
    u32 write;
    u32 read;
    u32 stalledSince;  // ms since the server's start when a flush last stopped short; 0: not stalled
};

struct ProfileServer {
    XMixSocket listener;
    u32 port;
    ProfileClient* clients[kXMixProfileMaxClients];
    u32 clientCount;
    ProfileModule* modules;
    XMixCrit* lock;
    u32 startMs;
    u32 accumulated;
    bool loggedLarge;
};

ProfileServer* g_server = nullptr;

// Milliseconds since the server's start. The unsigned subtraction stays right when the millisecond
// clock wraps past its 32 bits.
u32 Now(const ProfileServer* s) {
    u32 ms = 0;
    XMixTimeGetMs(&ms);
    return ms - s->startMs;
}

void FreeClient(ProfileClient* c) {
    XMixNetClose(c->socket);
    XMixMemFree(c->buffer, kSrc, __LINE__, 0);
    XMixMemFree(c, kSrc, __LINE__, 0);
}

// Takes at most one waiting connection per work cycle, so several tools that connect together are
// let in over several cycles.
void AcceptOne(ProfileServer* s) {
    XMixSocket socket = kXMixNoSocket;
    if (XMixNetAccept(s->listener, &socket) != kXMixOk) return;
    // A connection beyond the eighth client is accepted and closed at once, so it does not stay
    // waiting in the listener's backlog.
    if (s->clientCount >= kXMixProfileMaxClients) {
        XMixNetClose(socket);
        return;
    }
    auto* c = static_cast<ProfileClient*>(XMixMemCalloc(sizeof(ProfileClient), kSrc, __LINE__, 0));
    u8* buffer = static_cast<u8*>(XMixMemAlloc(kXMixProfileBufferStep, kSrc, __LINE__, 0, false));
    if (!c || !buffer) {
        XMixMemFree(c, kSrc, __LINE__, 0);
        XMixMemFree(buffer, kSrc, __LINE__, 0);
        XMixNetClose(socket);
        return;
    }
    c->socket = socket;
    // The zeroed memory would read as 32 subscriptions to packet type 0, so each slot has to be
    // marked free.
    for (Slot& slot : c->slots) slot.type = kFreeSlot;
    c->buffer = buffer;
    c->capacity = kXMixProfileBufferStep;
    // The lock is taken only to publish the client. Everything it points to is filled in by now,
    // so a sender in another thread finds it complete.
    XMixCritHold hold(s->lock);
    s->clients[s->clientCount++] = c;
}

// A pair already held gets the new interval, or gives its slot back when the interval is 0, so no
// pair takes two slots. When all 32 slots are taken a new pair is dropped without an answer.
void Subscribe(ProfileClient* c, u8 type, u8 subtype, u32 interval) {
    for (Slot& slot : c->slots) {
        if (slot.type != type || slot.subtype != subtype) continue;
        if (interval == 0) {
            slot.type = kFreeSlot;
        } else {
            slot.interval = interval;
        }
        return;
    }
    for (Slot& slot : c->slots) {
        if (slot.type != kFreeSlot) continue;
        // With last at 0 the first packet passes once the server has run longer than interval: at
        // server time 5000 a new subscription of 100 ms gets the very next packet.
        slot = {type, subtype, interval, 0};
        return;
    }
}

// The rest of a request whose header came: it has 100 ms to arrive, so that a
// stalled client cannot hold up the thread that runs the system's update.
bool ReadPayload(ProfileClient* c, u8* payload, u32 bytes) {
    u32 done = 0, waited = 0;
    while (done < bytes) {
        u32 got = 0;
        XMixResult r = XMixNetRead(c->socket, payload + done, bytes - done, &got);
        done += got;
        if (r == kXMixOk) continue;
        // waited counts the sleeps for the whole payload and is not set back when some bytes
        // arrive, so a client that trickles bytes gets no extra time.
        if (r != kXMixErrNetWouldBlock || waited >= kXMixProfilePayloadWaitMs) return false;
        XMixSleep(1);
        ++waited;
    }
    return true;
}

// Handles every request that has come in and returns when none waits. Failures are only marked in
// dead; the client is freed at the end of the work cycle, since callers still hold it.
void ReadRequests(ProfileClient* c) {
    for (;;) {
        u8 packet[kXMixProfileMaxRequestBytes];
        u32 got = 0;
        XMixResult r = XMixNetRead(c->socket, packet, kXMixProfileHeaderBytes, &got);
        if (r == kXMixErrNetWouldBlock && got == 0) return;
        if (r != kXMixOk) {
            c->dead = true;
            return;
        }
        const u32 size = LeGet32(packet);
        // The size counts the header, so 12 to 64 is the range that fits packet. It is tested
        // before the subtraction, which would wrap for a size below 12. A size of 18 leaves 6
        // bytes to read.
        if (size < kXMixProfileHeaderBytes || size > kXMixProfileMaxRequestBytes ||
            !ReadPayload(c, packet + kXMixProfileHeaderBytes, size - kXMixProfileHeaderBytes)) {
            c->dead = true;
            return;
        }
        // Any other well-formed request has been read whole and is passed over, which keeps the
        // stream at a request boundary. The payload is type, subtype and a little-endian interval.
        if (size == kXMixProfileRequestBytes && packet[8] == kXMixProfileRequest && packet[9] == 0) {
            Subscribe(c, packet[12], packet[13], LeGet32(packet + 14));
        }
    }
}

// Sends what is queued; would-block leaves the rest for the next time.
XMixResult Flush(ProfileServer* s, ProfileClient* c) {
    while (c->read < c->write) {
        const u32 piece = std::min(c->write - c->read, kXMixProfileBufferStep);
        u32 sent = 0;
        XMixResult r = XMixNetWrite(c->socket, c->buffer + c->read, piece, &sent);
        // Counted before the result is looked at, because a write that would block may have sent
        // part of the piece.
        c->read += sent;
        if (r == kXMixErrNetWouldBlock) {
            // Set once and kept through later short flushes, so it marks the start of the stall.
            // The floor of 1 keeps a stall in the server's first millisecond apart from 0, which
            // means not stalled.
            if (!c->stalledSince) c->stalledSince = std::max<u32>(Now(s), 1);
            return r;
        }
        if (r != kXMixOk) return r;
    }
    c->read = c->write = 0;
    c->stalledSince = 0;
    return kXMixOk;
}

// Copies the packet into the client's buffer if a subscription matches and is due. A client whose
// socket takes nothing when room is needed misses this packet, and a failing socket marks it dead.
void Queue(ProfileServer* s, ProfileClient* c, const u8* packet, u32 bytes, u32 time) {
    Slot* match = nullptr;
    for (Slot& slot : c->slots) {
        if (slot.type == packet[8] && slot.subtype == packet[9]) match = &slot;
    }
    // The comparison is strict: with interval 100 and last 1000, a packet at 1100 is held back and
    // one at 1101 passes.
    if (!match || !(match->interval < time - match->last)) return;
    match->last = time;
    if (bytes > kXMixProfileMaxBuffer) {
        if (!s->loggedLarge) LogPrintA(2, "XMix: a profiler packet of %u bytes is too large to send\n", bytes);
        s->loggedLarge = true;
        return;
    }
    if (bytes > c->capacity) {
        // Rounds up to whole steps of 16384, the shift by 14 being the division by that step:
        // 20000 bytes give 1 + 1 steps, or 32768. The cap matters near the limit, where a packet
        // of exactly 1 MiB would otherwise give 65 steps.
        const u32 capacity = std::min(((bytes >> 14) + 1) * kXMixProfileBufferStep, kXMixProfileMaxBuffer);
        if (c->read < c->write) {
            XMixResult r = Flush(s, c);
            if (r != kXMixOk) {
                if (r != kXMixErrNetWouldBlock) c->dead = true;
                return;
            }
        }
        u8* grown = static_cast<u8*>(XMixMemRealloc(c->buffer, capacity, kSrc, __LINE__, 0));
        if (!grown) return;
        c->buffer = grown;
        c->capacity = capacity;
    }
    if (bytes > c->capacity - c->write) {
        XMixResult r = Flush(s, c);
        if (r != kXMixOk) {
            if (r != kXMixErrNetWouldBlock) c->dead = true;
            return;
        }
    }
    // The packet fits here: either there was room, or a full flush has put write back to 0 and
    // bytes is at most capacity.
    std::memcpy(c->buffer + c->write, packet, bytes);
    c->write += bytes;
}

}  // namespace

XMixResult ProfileServerStart(u32 port) {
    // Starting again is a success that leaves the running server and its port as they are,
    // whatever port is asked for.
    if (g_server) return kXMixOk;
    XMixResult r = XMixNetInit();
    if (r != kXMixOk) return r;
    auto* s = static_cast<ProfileServer*>(XMixMemCalloc(sizeof(ProfileServer), kSrc, __LINE__, 0));
    if (!s) return kXMixErrMemory;
    s->port = port ? port : kXMixProfileDefaultPort;
    if ((r = XMixNetListen(s->port, &s->listener)) != kXMixOk) {
        XMixMemFree(s, kSrc, __LINE__, 0);
        return r;
    }
    if ((r = XMixCritCreate(&s->lock, false)) != kXMixOk) {
        XMixNetClose(s->listener);
        XMixMemFree(s, kSrc, __LINE__, 0);
        return r;
    }
    XMixTimeGetMs(&s->startMs);
    g_server = s;
    return kXMixOk;
}

void ProfileServerStop() {
    ProfileServer* s = g_server;
    if (!s) return;
    XMixNetClose(s->listener);
    for (u32 i = 0; i < s->clientCount; ++i) FreeClient(s->clients[i]);
    // Each module is unlinked and told to release what it holds, but its object is not freed: that
    // belongs to the matching stop function, which may still run after this.
    while (ProfileModule* m = s->modules) {
        s->modules = m->next;
        m->release();
    }
    XMixCritFree(s->lock);
    XMixMemFree(s, kSrc, __LINE__, 0);
    g_server = nullptr;
    XMixNetShutdown();
}

// Puts the module at the front, so the one added last runs first. The server keeps only the
// pointer. A module must not be added twice, since its next would then lead back to itself.
XMixResult ProfileServerAddModule(ProfileModule* module) {
    if (!g_server) return kXMixErrUninitialised;
    module->next = g_server->modules;
    g_server->modules = module;
    return kXMixOk;
}

void ProfileServerRemoveModule(ProfileModule* module) {
    if (!g_server) return;
    // at walks the links rather than the modules, so removing the first needs no case of its own.
    // A module not in the list is left alone.
    for (ProfileModule** at = &g_server->modules; *at; at = &(*at)->next) {
        if (*at == module) {
            *at = module->next;
            module->next = nullptr;
            return;
        }
    }
}

// Writes size and time into the caller's header; type and subtype at bytes 8 and 9 are the
// caller's to set. Clients get copies, so the packet can be reused on return. kXMixOk does not
// mean that a client took it.
XMixResult ProfileServerSend(u8* packet, u32 bytes) {
    ProfileServer* s = g_server;
    if (!s) return kXMixErrUninitialised;
    if (!packet || bytes < kXMixProfileHeaderBytes) return kXMixErrInvalidParam;
    const u32 time = Now(s);
    LePut32(packet, bytes);
    LePut32(packet + 4, time);
    XMixCritHold hold(s->lock);
    for (u32 i = 0; i < s->clientCount; ++i) {
        if (!s->clients[i]->dead) Queue(s, s->clients[i], packet, bytes, time);
    }
    return kXMixOk;
}

XMixResult ProfileServerUpdate(XMixSystemObject* system, u32 elapsedMs) {
    ProfileServer* s = g_server;
    if (!s) return kXMixErrUninitialised;
    s->accumulated += elapsedMs;
    // Time is gathered over calls: with updates of 20 ms the third reaches 60 and runs a cycle of
    // 60, and counting starts again from 0.
    if (s->accumulated < kXMixProfileCycleMs) return kXMixOk;
    const u32 cycle = s->accumulated;
    s->accumulated = 0;
    AcceptOne(s);
    for (ProfileModule* m = s->modules; m; m = m->next) {
        // A module with interval 100 and cycles of 60 ms is passed over at 60 and updated at 120,
        // and it is told the full 120.
        if (m->interval == 0 || m->accumulated + cycle > m->interval) {
            m->update(system, m->accumulated + cycle);
            m->accumulated = 0;
        } else {
            m->accumulated += cycle;
        }
    }
    // Taken only after the modules have run, because their updates call ProfileServerSend, which
    // takes this lock itself.
    XMixCritHold hold(s->lock);
    const u32 now = Now(s);
    for (u32 i = 0; i < s->clientCount; ++i) {
        ProfileClient* c = s->clients[i];
        if (c->dead) continue;
        ReadRequests(c);
        if (c->dead) continue;
        XMixResult r = Flush(s, c);
        // A tool that takes nothing for 5 s is gone, whatever its socket says.
        if ((r != kXMixOk && r != kXMixErrNetWouldBlock) ||
            (c->stalledSince && now - c->stalledSince >= kXMixProfileStallMs)) {
            c->dead = true;
        }
    }
    // Closes the gaps in place and keeps the order of the living clients. Doing it after the loops
    // above means no index shifts while they run.
    u32 kept = 0;
    for (u32 i = 0; i < s->clientCount; ++i) {
        if (s->clients[i]->dead) {
            FreeClient(s->clients[i]);
        } else {
            s->clients[kept++] = s->clients[i];
        }
    }
    s->clientCount = kept;
    return kXMixOk;
}

u32 ProfileServerPort() {
    return g_server ? g_server->port : 0;
}

// Counts clients marked dead too, until the next work cycle removes them.
u32 ProfileServerClientCount() {
    if (!g_server) return 0;
    XMixCritHold hold(g_server->lock);
    return g_server->clientCount;
}
