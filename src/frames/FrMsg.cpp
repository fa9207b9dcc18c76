/*
 * Gives frames their ids and carries messages to their handler procedures. A frame holds a stack
 * of handlers with the base-most class at index 0; FrMsgSendTop calls the topmost attached one,
 * and lower ones are reached when a handler passes the message on through FrameDefProc.
 * FrMsgInitStack must come before FrMsgAttachChain, and at the end FrMsgDetachAll before
 * FrMsgReleaseStack, because sending needs a live id. Notifications go to the frame itself and
 * then its parent, while broadcasts go to frames registered for the code. The id table, the
 * procedure registry and the registrations sit in one FrMsgState.
 */
#include "frames/FrMsg.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Hash.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Str.h"
#include "frames/FrFrame.h"
#include "frames/FrLayoutPass.h"

#include <new>

namespace {

// A table entry of a frame destroyed whose id is not yet released.
FrFrame* const kReleasing = reinterpret_cast<FrFrame*>(~uintptr_t(0));

// A cyclic base chain would attach forever.
constexpr u32 kMaxClassDepth = 64;

// All registrations for one message code. The entry stays in the table when its last registration
// goes, so an empty list is normal.
struct FrNotifyEntry {
    u32 code;
    THashNode node;
    TList<FrNotifyRegistration> registrations{ListLinkOffset(&FrNotifyRegistration::entryLink)};
};

// records is indexed by frame id. A slot is null when free, kReleasing after its frame is
// destroyed, and otherwise points to the live frame. An id passes from releasing to freeIds before
// it is used again.
struct FrIdTable {
    TArray<FrFrame*> records{64};
    TArray<u32> freeIds{64};
    TArray<u32> releasing{64};
    FrIdTable() { records.Add(nullptr); }  // 0 is never a frame id
};

struct FrMsgState {
    FrIdTable ids;
    // Reaching 0 makes the registered procedures get their exit message.
    u32 liveFrames = 0;
    TArray<FrProc> procs{16};  // every procedure ever used, by address
    THash<FrNotifyEntry> entries{HashNodeOffset(&FrNotifyEntry::node), 8};
};

FrMsgState& State() {
    static FrMsgState* state = new FrMsgState;  // lives for the process
    return *state;
}

uintptr_t ProcAddress(FrProc proc) {
    return reinterpret_cast<uintptr_t>(proc);
}

// Position of proc in the registry, or where it would go.
u32 ProcFind(FrProc proc, bool* found) {
    TArray<FrProc>& procs = State().procs;
    // Binary search for the first address not below proc. With addresses 10, 20 and 30, looking
    // for 25 ends at 2, which is where it must be inserted to keep the order.
    u32 lo = 0, hi = procs.Count();
    while (lo < hi) {
        const u32 mid = (lo + hi) / 2;
        if (ProcAddress(procs[mid]) < ProcAddress(proc))
            lo = mid + 1;
        else
            hi = mid;
    }
    *found = lo < procs.Count() && procs[lo] == proc;
    return lo;
}

// Calls a procedure as a class, with no frame: the frame id is 0 and there is no data slot.
// FrameDefProc returns 0 for such a message, so it does not travel down a stack.
u32 ClassMessage(FrProc proc, u32 code, uintptr_t wparam) {
    KV_ASSERT(proc != nullptr);
    FrMsgInfo info{0, code, nullptr, 0, 0, 0};
    return proc(&info, wparam, 0);
}

// A procedure not yet in the registry is inserted and gets message 5.
void ProcRegister(FrProc proc) {
    if (!proc) return;
    bool found;
    const u32 at = ProcFind(proc, &found);
    if (found) return;
    TArray<FrProc>& procs = State().procs;
    // Grows by one slot and shifts the tail up. Inserting at 1 into three entries makes the count
    // 4 and moves two.
    procs.New();
    procs.MoveRange(at + 1, at, procs.Count() - 1 - at);
    procs[at] = proc;
    // Sent after the insertion, so a procedure that leads back here during its init is found and
    // not registered twice.
    ClassMessage(proc, FrMsgClassInit, 0);
}

// Each procedure is removed before its exit message, so one used again later is registered afresh
// and gets a new init message.
void ProcExitAll() {
    TArray<FrProc>& procs = State().procs;
    while (procs.Count()) ClassMessage(procs.Pop(), FrMsgClassExit, 0);
}

// The handler gets the address of its data slot, so what it stores there comes back with its next
// message.
u32 CallEntry(FrFrame* frame, u32 index, u32 code, uintptr_t wparam, uintptr_t lparam) {
    FrHandler& h = frame->stack.entries[index];
    FrMsgInfo info{FrFrameId(frame), code, &h.data, frame->style, h.flags, index};
    return h.proc(&info, wparam, lparam);
}

FrNotifyEntry* FindEntry(u32 code) {
    return HashFind(State().entries, HashKeyFromBytes(&code, sizeof code),
                    [code](const FrNotifyEntry* e) { return e->code == code; });
}

FrNotifyRegistration* FindRegistration(FrFrame* frame, u32 code) {
    TList<FrNotifyRegistration>& list = frame->stack.registrations;
    for (FrNotifyRegistration* r = ListFirst(list); r; r = ListNext(list, r))
        if (r->code == code) return r;
    return nullptr;
}

// Unlinks through the links alone, without naming a list, because during a broadcast the
// registration may sit in that broadcast's waiting list instead of the entry's.
void FreeRegistration(FrNotifyRegistration* r) {
    LinkUnlink(&r->entryLink);
    LinkUnlink(&r->frameLink);
    r->~FrNotifyRegistration();
    MemDelete(r);
}

}  // namespace

// --- Frame ids ---

u32 FrameIdIsLive(u32 id) {
    // Slot 0 holds null, so id 0 fails here too and can stand for no frame.
    const TArray<FrFrame*>& records = State().ids.records;
    return id < records.Count() && records[id] != nullptr && records[id] != kReleasing;
}

FrFrame* FrFrameFromId(u32 id) {
    KV_ASSERTM(FrameIdIsLive(id), "FrMsg: frame id is not live");
    return State().ids.records[id];
}

u32 FrLiveFrameCount() {
    return State().liveFrames;
}

void FrReleaseIds() {
    // Until this runs, the ids of destroyed frames are not given out again, so an id held across a
    // message cannot come to mean a new frame. Call it when no such id is still in use.
    FrIdTable& t = State().ids;
    for (u32 id : t.releasing) {
        KV_ASSERTM(t.records[id] != nullptr, "IdMgr: id already free");
        t.records[id] = nullptr;
        t.freeIds.Add(id);
    }
    t.releasing.SetCount(0);
}

void FrResetIds() {
    KV_ASSERT(State().liveFrames == 0);
    FrIdTable& t = State().ids;
    // Keeps slot 0, so the next new id is 1 again.
    t.records.SetCount(1);
    t.freeIds.SetCount(0);
    t.releasing.SetCount(0);
}

void FrMsgInitStack(FrFrame* frame, u32 childId) {
    KV_ASSERT(frame != nullptr);
    FrHandlerStack& s = frame->stack;
    s.childId = childId;
    FrIdTable& t = State().ids;
    // Takes the most recently freed id, or appends a slot: a table with 5 records gives id 5.
    if (t.freeIds.Count()) {
        s.frameId = t.freeIds.Pop();
        t.records[s.frameId] = frame;
    } else {
        s.frameId = t.records.Count();
        t.records.Add(frame);
    }
    ++State().liveFrames;
}

void FrMsgReleaseStack(FrFrame* frame) {
    FrHandlerStack& s = frame->stack;
    FrIdTable& t = State().ids;
    // Marked first, so from here on the id no longer counts as live and messages cannot be sent by
    // it.
    t.records[s.frameId] = kReleasing;
    t.releasing.Add(s.frameId);
    while (FrNotifyRegistration* r = ListFirst(s.registrations)) FreeRegistration(r);
    KV_ASSERT(State().liveFrames > 0);
    // The last frame to go ends the classes too; the next frame created starts them again through
    // ProcRegister.
    if (--State().liveFrames == 0) ProcExitAll();
}

// --- Handler stacks ---

void FrMsgAttachChain(FrFrame* frame, FrProc proc, uintptr_t param) {
    TArray<FrHandler>& entries = frame->stack.entries;
    TArray<uintptr_t> params(8);
    FrFrame* parent = FrFrameParent(frame);
    FrClassQuery query{parent ? FrFrameId(parent) : 0, &frame->style, 0, nullptr, nullptr,
                       nullptr};
    u32 flags = 0;
    // Walks from the most derived class to its bases, asking each for the next one. A class that
    // names no base ends the walk.
    for (u32 depth = 0; proc; ++depth) {
        KV_ASSERTM(depth < kMaxClassDepth, "FrMsg: class chain too deep (a base chain loops?)");
        ProcRegister(proc);
        // These flags came from the class that named this one as its base; the first class starts
        // with 0.
        entries.Add(FrHandler{proc, 0, flags});
        params.Add(param);
        FrProc base = nullptr;
        u32 baseFlags = 0;
        // The base gets the same parameter unless the class answers with another.
        uintptr_t baseParam = param;
        query.param = param;
        query.outBase = &base;
        query.outFlags = &baseFlags;
        query.outParam = &baseParam;
        ClassMessage(proc, FrMsgClassQuery, reinterpret_cast<uintptr_t>(&query));
        KV_ASSERTM(!(baseFlags & FR_HANDLER_ATTACHED), "FrMsg: class options set bit 31");
        KV_ASSERTM(base != proc, "FrMsg: class names itself as its base");
        proc = base;
        flags = baseFlags;
        param = baseParam;
    }
    // Index 0 becomes the base-most class.
    const u32 n = entries.Count();
    // The walk collected derived classes first. C with base B with base A gives C, B, A, turned
    // here into A, B, C, so a lower index is nearer the base. params is turned the same way to
    // stay matched.
    for (u32 i = 0; i < n / 2; ++i) {
        FrHandler tmp = entries[i];
        entries[i] = entries[n - 1 - i];
        entries[n - 1 - i] = tmp;
        uintptr_t p = params[i];
        params[i] = params[n - 1 - i];
        params[n - 1 - i] = p;
    }

    // Creation hooks of the blocks.
    FrContentOnCreate(frame);
    FrKeyOnCreate(frame);
    FrMouseOnCreate(frame);
    FrLayoutOnCreate(frame);
    if (frame->style & FR_STYLE_TOPLEVEL) FrTopLevelAdd(frame);
    const u32 set = ((frame->style & FR_STYLE_HIDDEN) ? u32(FR_FLAG_HIDDEN) : 0u) |
                    ((frame->style & FR_STYLE_DISABLED) ? u32(FR_FLAG_DISABLED) : 0u);
    // No handler is attached yet, so a message to this frame at this point finds no receiver and
    // returns 0.
    if (set) FrameUpdateFlags(frame, set, 0, 0);

    const u32 id = FrFrameId(frame);
    // Bases attach first. The attached bit is set just before each call, so messages sent
    // meanwhile reach this handler but not the more derived ones that are still waiting. The loop
    // stops if a handler destroys the frame.
    for (u32 i = 0; i < n && FrameIdIsLive(id); ++i) {
        FrHandler& h = entries[i];
        const u32 options = h.flags;
        h.flags |= FR_HANDLER_ATTACHED;
        FrMsgInfo info{id, FrMsgAttach, &h.data, frame->style, options, i};
        h.proc(&info, reinterpret_cast<uintptr_t>(&params[i]), 0);
    }
}

void FrMsgDetachAll(FrFrame* frame) {
    const u32 id = FrFrameId(frame);
    TArray<FrHandler>& entries = frame->stack.entries;
    // Derived classes detach first, the reverse of attaching, so a handler can still rely on its
    // bases.
    for (u32 i = entries.Count(); i-- > 0;) {
        if (!FrameIdIsLive(id)) return;
        // A detach handler may shorten the stack, so the index is tested again, and emptied slots
        // are skipped.
        if (i >= entries.Count() || !entries[i].proc) continue;
        CallEntry(frame, i, FrMsgDetach, 0, 0);
        if (i < entries.Count()) entries[i].flags &= ~FR_HANDLER_ATTACHED;
    }
    entries.Destroy();
}

// Calls one handler, the topmost attached, and returns its answer, or 0 if there is none. Attach
// and detach are refused because they address a given slot instead of the top.
u32 FrMsgSendTop(FrHandlerStack* stack, u32 code, uintptr_t wparam, uintptr_t lparam) {
    KV_ASSERTM(code != FrMsgAttach && code != FrMsgDetach, "FrMsg: 9 and 11 are internal");
    for (u32 i = stack->entries.Count(); i-- > 0;) {
        const FrHandler& h = stack->entries[i];
        if (h.proc && (h.flags & FR_HANDLER_ATTACHED))
            return CallEntry(FrFrameFromId(stack->frameId), i, code, wparam, lparam);
    }
    return 0;
}

u32 FrMsgSend(FrFrame* frame, u32 code, uintptr_t wparam, uintptr_t lparam) {
    return FrMsgSendTop(&frame->stack, code, wparam, lparam);
}

u32 FrameSendMessage(u32 frame, u32 code, uintptr_t wparam, uintptr_t lparam) {
    // Outside callers may send control codes, not the toolkit's own.
    KV_ASSERTM(code >= FrMsgFirstControl, "FrApi: toolkit message sent from outside");
    return FrMsgSend(FrApiFrame(frame), code, wparam, lparam);
}

// Passes a message to the next filled slot below the caller. From index 2 with slot 1 empty, slot
// 0 is called with index 0, and its own call here finds nothing and returns 0. It also returns 0
// once the frame is gone.
u32 FrameDefProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    if (!info->frameId || !FrameIdIsLive(info->frameId)) return 0;
    // The attach and detach loops visit the slots themselves, so passing these on would reach
    // bases twice.
    if (info->code == FrMsgAttach || info->code == FrMsgDetach) return 0;
    FrFrame* frame = FrFrameFromId(info->frameId);
    TArray<FrHandler>& entries = frame->stack.entries;
    KV_ASSERT(info->index < entries.Count());
    for (u32 i = info->index; i-- > 0;) {
        FrHandler& h = entries[i];
        if (!h.proc) continue;
        // The copy carries the lower handler's own data, flags and index, which lets it pass the
        // message further down in turn.
        FrMsgInfo copy = *info;
        copy.data = &h.data;
        copy.flags = h.flags;
        copy.index = i;
        return h.proc(&copy, wparam, lparam);
    }
    return 0;
}

void FrameSetHandler(u32 id, u32 index, FrProc proc, u32 options) {
    FrFrame* frame = FrApiFrame(id);
    TArray<FrHandler>& entries = frame->stack.entries;
    KV_ASSERT(index < entries.Count());
    // The old handler must have cleared its data before this call, since the new one takes over
    // the same slot.
    KV_ASSERTM(entries[index].data == 0, "FrMsg: replaced handler still holds data");
    if (entries[index].proc) {
        CallEntry(frame, index, FrMsgDetach, 0, 0);
        // The detach handler may have destroyed the frame and its stack.
        if (!FrameIdIsLive(id)) return;
        entries[index].flags &= ~FR_HANDLER_ATTACHED;
    }
    entries[index].proc = proc;
    entries[index].flags = options | FR_HANDLER_ATTACHED;
    // Registered before the attach message, so a new class gets its init first. A null proc just
    // leaves the slot empty.
    ProcRegister(proc);
    if (!proc) return;
    uintptr_t zero = 0;
    FrMsgInfo info{id, FrMsgAttach, &entries[index].data, frame->style, options, index};
    proc(&info, reinterpret_cast<uintptr_t>(&zero), 0);
    if (FrameIdIsLive(id) && index < entries.Count()) entries[index].flags |= FR_HANDLER_ATTACHED;
}

u32 FramePushHandler(u32 id, FrProc proc, u32 options) {
    FrFrame* frame = FrApiFrame(id);
    const u32 index = frame->stack.entries.Count();
    // An empty slot is added first, so FrameSetHandler finds no old handler to detach.
    frame->stack.entries.Add(FrHandler{nullptr, 0, 0});
    FrameSetHandler(id, index, proc, options);
    return index;
}

// Removes the top slot without a detach message. Setting a null proc on it first through
// FrameSetHandler sends one.
void FramePopHandler(u32 id, u32 index) {
    TArray<FrHandler>& entries = FrApiFrame(id)->stack.entries;
    KV_ASSERTM(entries.Count() && index == entries.Count() - 1, "FrMsg: not the top handler");
    entries.Truncate(index);
}

void FrameSetHandlerFlags(u32 id, FrProc proc, u32 setMask, u32 clearMask) {
    // Bit 31 marks an attached handler, so neither mask may touch it.
    KV_ASSERT(s32(setMask) >= 0 && s32(clearMask) >= 0);
    // Applies to every slot using proc. Clearing comes first, so set wins: flags 6 with set 1 and
    // clear 2 become 5.
    for (FrHandler& h : FrApiFrame(id)->stack.entries)
        if (h.proc == proc) h.flags = setMask | (h.flags & ~clearMask);
}

u32 FrameHasHandler(u32 id, FrProc proc) {
    for (const FrHandler& h : FrApiFrame(id)->stack.entries)
        if (h.proc == proc) return 1;
    return 0;
}

// The topmost attached slot wins when proc appears twice. A result of 0 means no such handler or
// no stored data.
uintptr_t FrameGetHandlerData(u32 id, FrProc proc) {
    const TArray<FrHandler>& entries = FrApiFrame(id)->stack.entries;
    for (u32 i = entries.Count(); i-- > 0;)
        if (entries[i].proc == proc && (entries[i].flags & FR_HANDLER_ATTACHED)) return entries[i].data;
    return 0;
}

// The usual answer to a class query: names the base and adds flags to those already set. Pointers
// left null are skipped.
u32 FrameAnswerBase(uintptr_t wparam, FrProc base, u32 flags) {
    auto* q = reinterpret_cast<FrClassQuery*>(wparam);
    if (!q) return 0;
    if (q->outBase) *q->outBase = base;
    if (q->outFlags) *q->outFlags |= flags;
    return 0;
}

u32 FrameAnswerMeasure(uintptr_t wparam, FrSizeF size) {
    if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(wparam); m && m->out) *m->out = size;
    return 0;
}

// --- Notifications and broadcasts ---

void FrNotify(FrFrame* frame, u32 code, uintptr_t wparam, uintptr_t lparam) {
    FrFrame* parent = FrFrameParent(frame);
    if (!parent) return;
    const u32 parentId = FrFrameId(parent);
    const u32 id = FrFrameId(frame);
    FrNotifyInfo info{id, frame->stack.childId, code, wparam, lparam};
    u32 consume = 0;
    FrMsgSend(frame, FrMsgNotify, reinterpret_cast<uintptr_t>(&info),
              reinterpret_cast<uintptr_t>(&consume));
    if (FrameIdIsLive(id) && !consume && FrameIdIsLive(parentId))
        FrMsgSend(parent, FrMsgChildNotify, reinterpret_cast<uintptr_t>(&info), 0);
}

void FrameNotifyParent(u32 frame, u32 code, uintptr_t wparam, uintptr_t lparam) {
    KV_ASSERTM(code > FrNotifyMouseDown, "FrApi: notification codes 1 to 5 are the toolkit's");
    FrNotify(FrApiFrame(frame), code, wparam, lparam);
}

// Registering the same code twice returns the existing registration, so a broadcast serves the
// frame once per code.
FrNotifyRegistration* FrameRegisterNotify(u32 id, u32 code) {
    FrFrame* frame = FrApiFrame(id);
    if (FrNotifyRegistration* r = FindRegistration(frame, code)) return r;
    FrNotifyEntry* entry = FindEntry(code);
    if (!entry) {
        entry = new (MemAlloc(sizeof(FrNotifyEntry), 0, "FrMsg", __LINE__)) FrNotifyEntry;
        entry->code = code;
        HashInsert(State().entries, entry, HashKeyFromBytes(&code, sizeof code));
    }
    auto* r = new (MemAlloc(sizeof(FrNotifyRegistration), 0, "FrMsg", __LINE__))
        FrNotifyRegistration{&frame->stack, code, {}, {}};
    // Linked in two lists: the entry's serves broadcasts, and the frame's lets FrMsgReleaseStack
    // drop the registration with the frame.
    ListInsert(entry->registrations, r, LIST_INSERT_BEFORE, nullptr);
    ListInsert(frame->stack.registrations, r, LIST_INSERT_BEFORE, nullptr);
    return r;
}

void FrameUnregisterNotify(u32 id, u32 code) {
    // A code the frame never registered is ignored.
    if (FrNotifyRegistration* r = FindRegistration(FrApiFrame(id), code)) FreeRegistration(r);
}

void FrMsgBroadcast(u32 code, uintptr_t wparam, uintptr_t lparam) {
    FrNotifyEntry* entry = FindEntry(code);
    if (!entry || ListIsEmpty(entry->registrations)) return;
    // Registrations made during the broadcast join the entry's list behind the
    // ones still waiting here, so they are not served; removed ones leave
    // this list.
    TList<FrNotifyRegistration> waiting(ListLinkOffset(&FrNotifyRegistration::entryLink));
    ListMoveRange(waiting, entry->registrations, nullptr, nullptr, LIST_INSERT_BEFORE, nullptr);
    while (FrNotifyRegistration* r = ListFirst(waiting)) {
        KV_ASSERTM(r->code == entry->code, "FrMsg: registration of another code");
        // Put back before the send, because the handler may unregister and free r, which is not
        // used afterwards. If A and B wait and A's handler registers C, the entry's list ends as
        // A, C, B, and C gets no message this time.
        ListInsert(entry->registrations, r, LIST_INSERT_BEFORE, nullptr);
        FrMsgSendTop(r->stack, code, wparam, lparam);
    }
}

void FrameBroadcast(u32 code, uintptr_t wparam, uintptr_t lparam) {
    KV_ASSERTM(code >= FrMsgFirstControl, "FrApi: toolkit broadcast sent from outside");
    FrMsgBroadcast(code, wparam, lparam);
}
