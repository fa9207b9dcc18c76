// Host-name lookups: a few resolver threads run getaddrinfo (IPv4) and post
// each answer to the window that asked.

#include "host/net/HostNet.h"

#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <strings.h>
#include <sys/socket.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace IHostNet {

using namespace host;

// Lookups may wait long on the network; a few run side by side.
constexpr u32 kResolverThreads = 4;

// Belongs to the queue and live map until a resolver takes it, then is freed by that thread, by
// NetLookupCancel or by NetLookupPoll. Resolve reads name without the lock, so name must not
// change once queued.
struct Request {
    u32 id;
    std::string name;
    WinId win;
    u32 msg;
    NetHostAnswer* answer;
    bool running = false;
    bool cancelled = false;
    bool answered = false;  // a windowless request waiting for its poll
    u32 error = 0;
};

struct LookupState {
    std::mutex lock;
    std::condition_variable cv;
    std::deque<Request*> queue;
    // An answered windowless request also stays here until it is polled or cancelled.
    std::unordered_map<u32, Request*> live;  // started and not yet answered or cancelled
    u32 last = 0;
    u32 threads = 0;
    u32 idle = 0;
};

// Never destroyed: resolver threads run until the process ends.
LookupState& L() {
    static LookupState* s = new LookupState;
    return *s;
}

// The reserved top-level domain "invalid" never resolves; no query is sent.
bool IsReservedInvalid(const std::string& name) {
    std::string n = name;
    if (!n.empty() && n.back() == '.') n.pop_back();
    const char* suffix = "invalid";
    size_t len = std::strlen(suffix);
    if (n.size() < len || strcasecmp(n.c_str() + n.size() - len, suffix) != 0) return false;
    // "invalid" and "a.invalid" match, "myinvalid" does not.
    return n.size() == len || n[n.size() - len - 1] == '.';
}

u32 ErrorFromGai(int r) {
    switch (r) {
        case EAI_NONAME: return NetErrHostNotFound;
        case EAI_AGAIN: return NetErrTryAgain;
#ifdef EAI_NODATA
        case EAI_NODATA: return NetErrNoData;
#endif
#ifdef EAI_ADDRFAMILY
        case EAI_ADDRFAMILY: return NetErrNoData;
#endif
        case EAI_MEMORY: return NetErrNoBuffers;
        default: return NetErrNoRecovery;
    }
}

// Runs without the lock, since getaddrinfo may block for long. Repeated addresses are dropped, and
// a list without a usable one gives NetErrNoData.
u32 Resolve(const std::string& name, NetHostAnswer& out) {
    out = NetHostAnswer{};
    if (name.empty() || IsReservedInvalid(name)) return NetErrHostNotFound;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    int r = getaddrinfo(name.c_str(), nullptr, &hints, &list);
    if (r != 0) return ErrorFromGai(r);
    for (addrinfo* a = list; a && out.count < kNetHostMaxAddresses; a = a->ai_next) {
        if (a->ai_family != AF_INET || a->ai_addrlen < sizeof(sockaddr_in)) continue;
        u32 address = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
        bool seen = false;
        for (u32 i = 0; i < out.count; ++i) seen = seen || out.addresses[i] == address;
        if (!seen) out.addresses[out.count++] = address;
    }
    freeaddrinfo(list);
    if (out.count == 0) return NetErrNoData;
    out.family = AF_INET;
    out.addressLength = 4;
    return 0;
}

void ResolverLoop() {
    pthread_setname_np(pthread_self(), "HostNetResolve");
    LookupState& st = L();
    std::unique_lock<std::mutex> g(st.lock);
    for (;;) {
        ++st.idle;
        st.cv.wait(g, [&] { return !st.queue.empty(); });
        --st.idle;
        Request* req = st.queue.front();
        st.queue.pop_front();
        req->running = true;
        g.unlock();
        NetHostAnswer answer;
        u32 error = Resolve(req->name, answer);
        g.lock();
        // LookupFaultsChanged wakes this wait when the hold switch changes, NetLookupCancel when
        // the request is cancelled.
        st.cv.wait(g, [&] { return req->cancelled || !NetFaultIsSet(NetFault::LookupHold); });
        // Storing the answer, leaving the live map and posting happen under one lock, so a cancel
        // either stops all of it or finds the request gone.
        if (!req->cancelled) {
            *req->answer = answer;
            if (req->win == 0) {
                req->answered = true;
                req->error = error;
                // The request is not freed here: it now waits in the live map for its poll.
                continue;
            }
            st.live.erase(req->id);
            // The answer is 136 bytes (2 + 2 + 4 + 32 * 4), so error 11001 gives 11001 << 16 |
            // 136.
            WinPost(req->win, req->msg, req->id, intptr_t(u32(sizeof(answer)) | (error << 16)));
        }
        delete req;
    }
}

// Call after changing the switch. Taking the lock keeps the wake-up from falling between a
// resolver's check and its sleep.
void LookupFaultsChanged() {
    std::lock_guard<std::mutex> g(L().lock);
    L().cv.notify_all();
}

}  // namespace IHostNet

namespace host {

using namespace IHostNet;

u32 NetLookupStart(const char* name, WinId win, u32 msg, NetHostAnswer* answer) {
    if (NetFaultIsSet(NetFault::LookupStart) || !name || !answer) return 0;
    LookupState& st = L();
    std::lock_guard<std::mutex> g(st.lock);
    // 0 means "not started", so the counter skips it when it wraps.
    if (++st.last == 0) ++st.last;
    Request* req = new Request{st.last, name, win, msg, answer};
    st.queue.push_back(req);
    st.live[req->id] = req;
    // An idle thread counts until it has really woken, and its request stays queued as long. Three
    // queued requests with two idle threads therefore start a third thread.
    if (st.queue.size() > st.idle && st.threads < kResolverThreads) {
        ++st.threads;
        std::thread(ResolverLoop).detach();
    }
    // Held resolvers wait on the same variable, so waking just one thread could pick one that
    // cannot take the request.
    st.cv.notify_all();
    return req->id;
}

bool NetLookupCancel(u32 request) {
    LookupState& st = L();
    std::lock_guard<std::mutex> g(st.lock);
    auto it = st.live.find(request);
    if (it == st.live.end()) return false;
    Request* req = it->second;
    st.live.erase(it);
    // Tested before running, which stays true after the answer although no thread holds the
    // request any more.
    if (req->answered) {
        delete req;
    } else if (req->running) {
        req->cancelled = true;  // its resolver thread frees it
        st.cv.notify_all();
    } else {
        // Still queued: it must leave the queue before it is freed, or a resolver would take a
        // dead pointer.
        std::erase(st.queue, req);
        delete req;
    }
    return true;
}

bool NetLookupPoll(u32 request, u32* error) {
    LookupState& st = L();
    std::lock_guard<std::mutex> g(st.lock);
    auto it = st.live.find(request);
    if (it == st.live.end()) {
        // An unknown or already collected request counts as finished with an error, so a polling
        // loop ends.
        if (error) *error = NetErrNoRecovery;
        return true;
    }
    Request* req = it->second;
    if (!req->answered) return false;
    if (error) *error = req->error;
    st.live.erase(it);
    delete req;
    return true;
}

}  // namespace host
