/*
 * Tracks which content files each requester still waits for and has the missing ones sent. A
 * request becomes a group, whose ids are expanded into entries shared by the groups that want the
 * same file. IssuePass walks the groups from the head and sends batches, arrivals go to the store,
 * and CompletionPass removes satisfied entries, then signals and destroys groups left empty. The
 * state sits in one Cache under its lock; the store's lock is taken inside it, so the store calls
 * back here only after dropping its own. Groups made by FcRequest expand once a server is
 * connected and the dependency table is loaded.
 */
#include "net/fc/FcApi.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Prop.h"
#include "events/EvtApi.h"
#include "net/fc/FcArchive.h"
#include "net/fc/FcDep.h"
#include "net/fc/FcSrv.h"
#include "platform/io/ExeTimer.h"

#include <algorithm>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace IFcApi {

constexpr u32 kDone = 0x80000000u, kRetryNoDict = 0x40000000u;
constexpr u32 kMaxPending = 32, kBatch = 16;

// One wanted file. refs counts one for each listing in a group, one while it is in pending and one
// while its data is handed over; at zero Release deletes it.
struct Entry {
    u32 refs = 0;
    u32 baseId = 0, fileId = 0, prevBaseId = 0;
    u32 flags = 0;
    bool pending = false;
    bool arriving = false;  // its data is being handed to the store
};

struct Group {
    // next is IssuePass's position: entries before it were stored, held, sent or already pending
    // when it passed them.
    u32 priority = 0, key = 0, next = 0, flags = 0;
    EvtContext* context = nullptr;
    PropContextTable* table = nullptr;  // the requester's; its destruction destroys the group
    bool expanded = false;
    std::vector<u32> ids;
    std::vector<Entry*> entries;
};

struct Cache {
    std::recursive_mutex lock;
    std::list<Group*> groups;  // priority descending, then creation
    std::unordered_map<u32, Entry*> entries;
    std::deque<Entry*> pending;  // markers have base id 0
    u32 pendingCount = 0;        // not counting markers
    // An entry counts once in created and once in destroyed. It counts in done when its data came,
    // was held by the store from the start, or was given up; the last two cases count in doneLocal
    // too.
    u32 created = 0, done = 0, doneLocal = 0, destroyed = 0;
    u32 minPriority = 1;  // the store's: lower priorities wait in staging streams
    bool started = false, connected = false, everConnected = false, requested = false;
    bool loadStarted = false, loaded = false;
    u32 root = 0, depTable = 0, info = 0;
    ExeArchiveFile* archive = nullptr;
    ExeTimerRec* depTimer = nullptr;
    FcDepContext* depContext = nullptr;
    u32 lastKey = 0;  // requesters without a context table
    EvtContext* game = nullptr;
};

Cache& C() {
    static Cache* c = new Cache;
    return *c;
}

// Cache lock held.
void Release(Entry* e) {
    Cache& c = C();
    KV_ASSERT(e->refs > 0);
    if (--e->refs) return;
    if (e->baseId) {
        c.entries.erase(e->baseId);
        ++c.destroyed;
        if (!(e->flags & kDone)) {  // released before its data came
            ++c.done;
            ++c.doneLocal;
        }
    }
    delete e;
}

// Expects the entry to be off the pending list already. Drops the list's reference, which may
// delete the entry, and tells the server layer when the last real request is gone.
void ReleasePending(Entry* e) {
    Cache& c = C();
    if (e->baseId) {
        e->pending = false;
        if (--c.pendingCount == 0) FcSrvSetTransferActive(0);
    }
    Release(e);
}

// Cache lock held. The entry's answer came.
void Answered(Entry* e) {
    Cache& c = C();
    c.pending.erase(std::find(c.pending.begin(), c.pending.end(), e));
    ReleasePending(e);
}

// Gives no signal. An entry still in flight outlives the group through its pending reference until
// the answer comes.
void Destroy(Group* g) {
    Cache& c = C();
    c.groups.remove(g);
    for (Entry* e : g->entries) Release(e);
    delete g;
}

void Insert(Group* g, bool atHead) {
    Cache& c = C();
    auto it = c.groups.begin();
    // Without atHead the group goes behind those of equal priority: a new 1 in 2, 1, 0 lands
    // before the 0.
    if (!atHead)
        while (it != c.groups.end() && (*it)->priority >= g->priority) ++it;
    c.groups.insert(it, g);
}

// Cache lock held.
void Attach(Group* g, u32 baseId, u32 fileId) {
    Cache& c = C();
    u32 dict = 0, held = 0;
    // A stored file needs no entry. For a missing one the query also makes the store's job,
    // without which FcArchiveReceive would drop the data.
    if (FcArchiveQuery(g->priority, baseId, fileId, &dict, &held)) return;
    Entry*& e = c.entries[baseId];
    if (!e) {
        e = new Entry;
        e->baseId = baseId;
        e->fileId = fileId;
        ++c.created;
        if (held) {
            e->flags |= kDone;
            ++c.done;
            ++c.doneLocal;
        }
    }
    ++e->refs;
    g->entries.push_back(e);
}

// Cache lock held. -> false while the dependency table is not loaded.
bool Expand(Group* g) {
    Cache& c = C();
    if (g->expanded) return true;
    if (!c.loaded) return false;
    TArray<FcPair> pairs;
    if (g->flags & kFcAllFiles) {
        FcDepAllFiles(pairs);
    } else {
        for (u32 id : g->ids) {
            KV_ASSERT(id);
            pairs.Add(FcPair{0, id});
        }
        FcDepExpand(pairs, &c.depContext, g->flags & kFcWithoutDependencies);
    }
    for (const FcPair& p : pairs) Attach(g, p.baseId, p.fileId);
    g->ids.clear();
    g->expanded = true;
    return true;
}

void SendBatch(std::vector<FcPair>& batch) {
    if (batch.empty()) return;
    FcSrvSendRequests(u32(batch.size()), batch.data());
    batch.clear();
}

// Cache lock held.
void IssuePass() {
    Cache& c = C();
    if (!c.connected) return;
    std::vector<FcPair> batch;
    for (Group* g : c.groups) {
        // Stops rather than skips, so nothing of lower priority is sent ahead of a group that
        // waits for the table. Groups made already expanded go to the head and are not held up by
        // this.
        if (!Expand(g)) break;
        while (g->next < g->entries.size()) {
            Entry* e = g->entries[g->next];
            u32 dict = 0, held = 0;
            const u32 stored = FcArchiveQuery(g->priority, e->baseId, e->fileId, &dict, &held);
            if (!stored && !held && !e->pending) {
                // A new batch starts only with 16 free places, which keeps them from being
                // refilled one by one: with 10 pending, 16 are sent, and the 6 places left stay
                // empty until ten answers free enough. A batch already begun may be filled.
                if (c.pendingCount >= kMaxPending || (batch.empty() && kMaxPending - c.pendingCount < kBatch)) break;
                e->prevBaseId = (e->flags & kRetryNoDict) ? 0 : dict;
                e->pending = true;
                // This reference keeps the entry until the answer even when its groups are
                // cancelled.
                ++e->refs;
                c.pending.push_back(e);
                if (++c.pendingCount == 1) FcSrvSetTransferActive(1);
                batch.push_back(FcPair{e->baseId, e->prevBaseId});
                if (batch.size() == kBatch) SendBatch(batch);
            }
            ++g->next;
        }
    }
    SendBatch(batch);
}

// Cache lock held.
void CompletionPass(u32 limit) {
    Cache& c = C();
    std::vector<Group*> groups(c.groups.begin(), c.groups.end());
    for (Group* g : groups) {
        if (!g->expanded) continue;
        // With limit 0 only the entries IssuePass has passed are checked; FcCancel passes ~0u to
        // check them all.
        u32 n = std::min<u32>(std::max(limit, g->next), u32(g->entries.size()));
        for (u32 i = 0; i < n;) {
            Entry* e = g->entries[i];
            u32 dict = 0, held = 0;
            // A file whose data has not come cannot be stored yet: the store
            // (and the archive behind it, which its commits hold) is not asked.
            // A background request (priority 0) only asks for its files on
            // disk: while the store parks that priority in staging streams, a
            // file held there is as far as it goes; waiting for more would
            // hold back every wait for "all complete" until someone asks for
            // the file in earnest.
            bool satisfied = false;
            if (e->flags & kDone) {
                const u32 stored = FcArchiveQuery(g->priority, e->baseId, e->fileId, &dict, &held);
                satisfied = stored ? !held : held && g->priority == 0 && c.minPriority > 0;
            }
            if (satisfied) {
                g->entries.erase(g->entries.begin() + i);
                // Keeps next on the same entry: removing index 2 with next at 5 makes it 4.
                if (i < g->next) --g->next;
                --n;
                Release(e);
            } else {
                ++i;
            }
        }
        // A group whose files were all stored has no entries and ends here on its first pass after
        // expansion.
        if (!g->entries.empty()) continue;
        if (g->context) {
            EvtSignal(g->context, g->key);
            if (g->flags & kFcPostCompletion) EvtPost(g->context, 0, 0, 4, &g->key);
        }
        Destroy(g);
    }
}

u32 ConnectionStatus() {
    const u32 s = FcSrvGetStatus();
    return s == 2 ? kFcConnected : s == 1 ? kFcNoServer : s == 0 ? kFcLookingUp : kFcNotFound;
}

u32 DepTimer(uintptr_t);

// Cache lock held.
void MaybeLoadTable() {
    Cache& c = C();
    // The load starts once, by whichever comes second: the first connection, which brings the
    // table's id, or the first request.
    if (!c.everConnected || !c.requested || c.loadStarted) return;
    c.loadStarted = true;
    ExeTimerCreate(&c.depTimer, DepTimer, 0, 0, nullptr);
}

u32 DepTimer(uintptr_t) {
    Cache& c = C();
    std::lock_guard<std::recursive_mutex> g(c.lock);
    if (!c.started || !c.depTable || c.loaded) return kExeTimerNever;
    std::vector<u8> table;
    u32 opened = 0;
    if (ExeFileOpenStream(c.archive, c.depTable, 0, kExeFileRead, &opened)) {
        u32 size = 0;
        const u8* data = ExeFileReadStream(c.archive, c.depTable, 0, &size);
        if (data) {
            table.assign(data, data + size);
            ExeFileFreeData(data);
        }
        ExeFileCloseStream(c.archive, c.depTable, 0, &opened);
    }
    if (!table.empty()) {
        FcDepClear();
        const u32 error = FcDepParse(u32(table.size()), table.data());
        if (!error) {
            FcArchiveCleanup();
            c.loaded = true;
            IssuePass();
            CompletionPass(0);
            return kExeTimerNever;
        }
        LogNoticeA(2, "File %#x:%#x corrupt (%u); fetching it again", c.depTable, kFcDepTableFileId, error);
        ExeFileDeleteId(c.archive, c.depTable);
        ExeFileDeleteId(c.archive, kFcDepTableFileId);
    }
    // The table's own group is made expanded, as expansion needs that very table, and it has no
    // context to signal. When the store has written the table, FcTableParsed sets loaded and
    // FcAfterStore runs the passes for the waiting groups.
    Group* grp = new Group;
    grp->priority = 2;
    grp->expanded = true;
    Insert(grp, true);
    Attach(grp, c.depTable, kFcDepTableFileId);
    IssuePass();
    CompletionPass(0);
    return kExeTimerNever;
}

void OnServerChanged(u32 root, u32 depTable, u32 info) {
    Cache& c = C();
    std::lock_guard<std::recursive_mutex> g(c.lock);
    if (root) {
        if (!c.root) {
            c.root = root;
            c.depTable = depTable;
            c.info = info;
        }
        c.connected = c.everConnected = true;
        MaybeLoadTable();
        IssuePass();
        CompletionPass(0);
        return;
    }
    c.connected = false;
    // Requests in flight are given up, markers included, and starting again at 0 lets the next
    // connection send what is still missing.
    for (Group* grp : c.groups) grp->next = 0;
    while (!c.pending.empty()) {
        Entry* e = c.pending.front();
        c.pending.pop_front();
        ReleasePending(e);
    }
}

// Takes ownership of data: it is freed here when nobody asked for the file, else FcArchiveReceive
// takes it over.
u32 OnFileArrived(u32 baseId, u32 crc, u32 size, u32 transferSize, u8* data) {
    KV_ASSERT(data && size && transferSize);
    Cache& c = C();
    Entry* e = nullptr;
    u32 dict = 0;
    {
        std::lock_guard<std::recursive_mutex> g(c.lock);
        auto it = c.entries.find(baseId);
        if (it == c.entries.end()) {
            delete[] data;
            LogPrintA(2, "FcApi: file %#x arrived unasked", baseId);
            return 0;
        }
        e = it->second;
        ++e->refs;  // lives on while the store takes the file
        e->arriving = true;
        dict = e->prevBaseId;
    }
    // Outside the cache lock: the store may write the file to disk at once,
    // and requests and status queries must not wait for that. The entry stays
    // pending meanwhile, so no pass sends it again.
    FcArchiveReceive(baseId, dict, crc, size, transferSize, data);
    std::lock_guard<std::recursive_mutex> g(c.lock);
    e->arriving = false;
    // A file fetched again already has the flag and must not raise done twice.
    if (!(e->flags & kDone)) {
        e->flags |= kDone;
        ++c.done;
    }
    // A lost connection or FcReRequest may have taken it off the list while the lock was free.
    if (e->pending) Answered(e);
    Release(e);
    IssuePass();
    CompletionPass(0);
    return 1;
}

void OnCancelReply(u32 baseId) {
    Cache& c = C();
    std::lock_guard<std::recursive_mutex> g(c.lock);
    auto at = c.pending.end();
    if (baseId) {
        // The first marker ends the search, so only requests sent before the oldest unanswered
        // cancel are looked at.
        for (auto it = c.pending.begin(); it != c.pending.end() && (*it)->baseId; ++it)
            if ((*it)->baseId == baseId) {
                at = it;
                break;
            }
    }
    if (at != c.pending.end()) {
        ++at;  // everything after it, up to and including the next marker
        while (at != c.pending.end()) {
            Entry* e = *at;
            at = c.pending.erase(at);
            ReleasePending(e);
            if (!e->baseId) break;
        }
    } else {
        // Without a match, everything up to and including the first marker goes: A, B, marker, D
        // leaves D.
        while (!c.pending.empty()) {
            Entry* e = c.pending.front();
            c.pending.pop_front();
            const bool marker = !e->baseId;
            ReleasePending(e);
            if (marker) break;
        }
    }
    // Entries dropped here may still be wanted by newer groups; from 0 the pass reaches them again
    // and skips those still pending.
    for (Group* grp : c.groups) grp->next = 0;
    IssuePass();
}

const FcSrvCache kProcs = {OnServerChanged, OnFileArrived, OnCancelReply};

// The game context's quit: the store's game-thread list is drained and the
// game context forgotten.
void OnGameQuit(const EvtInfo*, const void*) {
    FcArchiveGameQuit();
    Cache& c = C();
    std::lock_guard<std::recursive_mutex> g(c.lock);
    c.game = nullptr;
}

// Callers without a context table (tools, benchmarks) poll the status instead
// of waiting for a signal.
EvtContext* CallerContext() {
    return PropGetContextTable() ? EvtGetContext() : nullptr;
}

// Keys are unique only within one context table, so two tables can both use key 1.
Group* FindGroup(u32 key) {
    PropContextTable* table = PropGetContextTable();
    for (Group* g : C().groups)
        if (g->key == key && g->table == table) return g;
    return nullptr;
}

// Slot 8 of a requester's context table: its key counter.
struct TableKeys {
    u32 last = 0;
};

// Cache lock held. A group of the calling context with a new key: each
// context table counts its own from 1, skipping 0 and keys still in use.
Group* NewGroup(u32 priority) {
    Cache& c = C();
    Group* grp = new Group;
    grp->priority = priority;
    grp->context = CallerContext();
    grp->table = PropGetContextTable();
    u32* last = &c.lastKey;
    if (grp->table) {
        auto* keys = static_cast<TableKeys*>(grp->table->slot[kPropSlotFileCache]);
        if (!keys) grp->table->slot[kPropSlotFileCache] = keys = new TableKeys;
        last = &keys->last;
    }
    do {
        // After 0xFFFFFFFF the counter wraps to 0, which FcGetStatus takes to mean all groups, so
        // it goes on at 1.
        if (++*last == 0) *last = 1;
    } while (FindGroup(*last));
    grp->key = *last;
    return grp;
}

// A context table goes (it is current): so do the groups it made.
void OnTableDestroyed(void* value) {
    PropContextTable* table = PropGetContextTable();
    {
        Cache& c = C();
        std::lock_guard<std::recursive_mutex> g(c.lock);
        std::vector<Group*> gone;
        for (Group* grp : c.groups)
            if (grp->table == table) gone.push_back(grp);
        for (Group* grp : gone) Destroy(grp);
    }
    delete static_cast<TableKeys*>(value);
}

const bool s_registered = (PropRegisterDestroy(kPropSlotFileCache, OnTableDestroyed), true);

}  // namespace IFcApi

using namespace IFcApi;

void FcInit(ExeArchiveFile* archive, u32 hostParameter) {
    Cache& c = C();
    {
        std::lock_guard<std::recursive_mutex> g(c.lock);
        KV_ASSERT(!c.started);
        c.started = true;
        c.archive = archive;
        c.game = CallerContext();
    }
    FcArchiveStart(archive);
    if (c.game) {
        FcArchiveGameStart();
        EvtRegisterHandler(EVT_QUIT, OnGameQuit, 0);
    }
    FcSrvSetCache(&kProcs);
    FcSrvSetArchive(archive);
    FcSrvStart(hostParameter);
}

void FcShutdown() {
    Cache& c = C();
    FcSrvStop();
    // A game context that ended without its quit event (tests) leaves its
    // list to be drained here.
    FcArchiveGameQuit();
    c.game = nullptr;
    if (c.depTimer) {
        // Waits without the cache lock, which a running DepTimer needs to finish.
        ExeTimerDestroy(c.depTimer, kExeTimerWait);
        c.depTimer = nullptr;
    }
    // Asserts that the game context has quit, which is why FcArchiveGameQuit comes first, and then
    // drains both lists.
    FcArchiveStop();
    std::lock_guard<std::recursive_mutex> g(c.lock);
    while (!c.pending.empty()) {
        Entry* e = c.pending.front();
        c.pending.pop_front();
        ReleasePending(e);
    }
    while (!c.groups.empty()) Destroy(c.groups.front());
    FcDepContextFree(c.depContext);
    c.depContext = nullptr;
    // The file counters and lastKey are not reset and run on after another FcInit.
    c.started = c.connected = c.everConnected = c.requested = c.loadStarted = c.loaded = false;
    c.root = c.depTable = c.info = 0;
    c.pendingCount = 0;
    c.archive = nullptr;
    FcSrvSetCache(nullptr);
    FcSrvSetArchive(nullptr);
    FcDepClear();
}

// The ids are copied. Even a request for stored files waits for a connection, since IssuePass
// expands groups only when connected. If all is ready, the group ends in the CompletionPass below,
// and any signal comes before the key is returned.
u32 FcRequest(const u32* ids, u32 count, u32 flags) {
    KV_ASSERT(ids);
    Cache& c = C();
    std::lock_guard<std::recursive_mutex> g(c.lock);
    c.requested = true;
    MaybeLoadTable();
    Group* grp = NewGroup(std::min<u32>(flags & kFcPriorityMask, 2));
    grp->flags = flags & (kFcPostCompletion | kFcWithoutDependencies | kFcAllFiles);
    grp->ids.assign(ids, ids + count);
    Insert(grp, false);
    const u32 key = grp->key;
    IssuePass();
    CompletionPass(0);
    return key;
}

// The group is made expanded because the root file's ids are known without the dependency table; a
// server must have supplied the root id first.
u32 FcRequestRoot() {
    Cache& c = C();
    std::lock_guard<std::recursive_mutex> g(c.lock);
    KV_ASSERT(c.root);
    Group* grp = NewGroup(2);
    grp->expanded = true;
    Insert(grp, true);
    Attach(grp, c.root, kFcRootFileId);
    const u32 key = grp->key;
    IssuePass();
    CompletionPass(0);
    return key;
}

u32 FcGetRootId(u32* baseId) {
    Cache& c = C();
    std::lock_guard<std::recursive_mutex> g(c.lock);
    *baseId = c.root;
    return c.root ? kFcComplete : ConnectionStatus();
}

// Finished and cancelled groups are gone, so an unknown key means complete. Key 0 asks about all
// groups, the cache's own fetches included.
u32 FcGetStatus(u32 key) {
    Cache& c = C();
    std::lock_guard<std::recursive_mutex> g(c.lock);
    if (key ? !FindGroup(key) : c.groups.empty()) return kFcComplete;
    return ConnectionStatus();
}

u32 FcGetStats(FcStats* st) {
    Cache& c = C();
    std::lock_guard<std::recursive_mutex> g(c.lock);
    FcSrvGetTransfer(&st->received, &st->size, &st->totalReceived);
    st->done = c.done;
    st->doneLocal = c.doneLocal;
    st->destroyed = c.destroyed;
    st->created = c.created;
    bool waiting = !c.root;
    // The files of an unexpanded group are not in created yet, so the totals are still too low.
    for (Group* grp : c.groups) waiting = waiting || !grp->expanded;
    st->waiting = waiting;
    if (c.root && c.groups.empty() && c.entries.empty()) {
        KV_ASSERT(c.created == c.done && c.created == c.destroyed);
        return kFcComplete;
    }
    return ConnectionStatus();
}

void FcCancel(u32 key) {
    Cache& c = C();
    std::lock_guard<std::recursive_mutex> g(c.lock);
    Group* grp = FindGroup(key);
    if (!grp) return;
    Destroy(grp);
    // With no group left the server is told to cancel, and the marker records which pending
    // requests came before that, for the reply to be matched. While other groups remain, requests
    // in flight simply run on.
    if (c.groups.empty()) {
        Entry* marker = new Entry;
        marker->refs = 1;
        c.pending.push_back(marker);
        FcSrvSendCancel();
    }
    if (c.started) FcArchiveDemoteAll();  // no store before the start
    // Demoting put the queued files at priority 0; checking all entries raises the received ones
    // that remaining groups want back to their group's priority, through the store query.
    CompletionPass(~0u);
}

void FcSetPolicy(u32 policy) {
    {
        Cache& c = C();
        std::lock_guard<std::recursive_mutex> g(c.lock);
        c.minPriority = std::min<u32>(policy & 3, 2);
    }
    FcArchiveSetPolicy(policy & 3, (policy >> 30) & 1);
    FcSrvSetMode(policy >> 31);
}

u32 FcProcessGameThread() {
    Cache& c = C();
    {
        std::lock_guard<std::recursive_mutex> g(c.lock);
        KV_ASSERTM(!c.game || CallerContext() == c.game, "FcApi: not on the game context");
    }
    const u32 written = FcArchiveRunGame() & kFcPassWritten;
    std::lock_guard<std::recursive_mutex> g(c.lock);
    IssuePass();
    if (written) CompletionPass(0);
    return written;
}

// Needs a second thread, because try_lock on a recursive mutex succeeds for the thread that
// already owns it.
bool FcCacheLockIsFreeForTest() {
    bool free = false;
    std::thread other([&] {
        if (C().lock.try_lock()) {
            free = true;
            C().lock.unlock();
        }
    });
    other.join();
    return free;
}

u32 FcGetClientPort() {
    return FcSrvGetPort();
}

void FcReRequest(u32 baseId, u32 fileId) {
    Cache& c = C();
    std::lock_guard<std::recursive_mutex> g(c.lock);
    if (!c.started) return;
    auto it = c.entries.find(baseId);
    if (it != c.entries.end()) {
        // The store may reject a file before its arrival has left the
        // pending list: it is answered, so the request below can go out.
        if (it->second->arriving && it->second->pending) Answered(it->second);
        // After a first failure the file is asked for again without a previous version; a second
        // one drops the current file server.
        if (it->second->flags & kRetryNoDict) {
            LogPrintA(2, "FcApi: file %#x failed twice; leaving this file server", baseId);
            FcSrvDropCurrent();
        } else {
            it->second->flags |= kRetryNoDict;
        }
    }
    // A new group at the head gets the file sent again, as the group that wanted it may have moved
    // next past its entry.
    Group* grp = new Group;
    grp->priority = 2;
    grp->expanded = true;
    Insert(grp, true);
    Attach(grp, baseId, fileId);
    IssuePass();
}

void FcAfterStore(u32 written) {
    Cache& c = C();
    std::lock_guard<std::recursive_mutex> g(c.lock);
    if (!c.started) return;
    IssuePass();
    if (written) CompletionPass(0);
}

void FcTableParsed() {
    Cache& c = C();
    std::lock_guard<std::recursive_mutex> g(c.lock);
    if (!c.started) return;
    // Sets the flag alone; waiting groups expand in the IssuePass of FcAfterStore, which the
    // store's timer calls after this.
    c.loaded = true;
}
