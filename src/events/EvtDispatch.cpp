/*
 * Keeps the handlers of each event code in a list sorted by priority and calls them in that order.
 * Adding and removing edit the list directly, even while a dispatch is walking it. That works
 * because the walk holds its place with a cursor entry linked into the same list, and the code
 * that edits or destroys lists tells cursors from handlers by their marker.
 */
#include "events/EvtDispatch.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"

#include <new>

EvtHandlerLists::EvtHandlerLists() {
    for (TList<EvtHandlerEntry>& list : code)
        ListInitOffset(list, ListLinkOffset(&EvtHandlerEntry::link));
}

void EvtDispatchAdd(EvtHandlerLists* lists, u32 code, EvtHandlerProc handler, s32 priority) {
    KV_ASSERT(code < kEvtHandlerCodes);
    TList<EvtHandlerEntry>& list = lists->code[code];
    void* mem = MemAlloc(sizeof(EvtHandlerEntry), 0, __FILE_NAME__, __LINE__);
    auto* entry = new (mem) EvtHandlerEntry;
    entry->handler = handler;
    entry->priority = priority;
    EvtHandlerEntry* at = ListFirst(list);
    // Going past equal priorities keeps registration order: with 10, 5, 5, 1 present, a new 5
    // lands before the 1. Cursors are stepped over.
    while (at && (at->marker != EVT_ENTRY_HANDLER || at->priority >= priority))
        at = ListNext(list, at);
    ListInsert(list, entry, LIST_INSERT_BEFORE, at);
}

void EvtDispatchRemove(EvtHandlerLists* lists, u32 code, EvtHandlerProc handler) {
    KV_ASSERT(code < kEvtHandlerCodes);
    TList<EvtHandlerEntry>& list = lists->code[code];
    for (EvtHandlerEntry* e = ListFirst(list); e; e = ListNext(list, e)) {
        if (e->marker != EVT_ENTRY_HANDLER || e->handler != handler) continue;
        e->~EvtHandlerEntry();
        MemFree(e);
        return;
    }
}

void EvtDispatchList(EvtHandlerLists* lists, u32 flags, u32 code, u32 size, const void* payload,
                     void* extra) {
    KV_ASSERT(code < kEvtHandlerCodes);
    TList<EvtHandlerEntry>& list = lists->code[code];
    // Local to this call, so a stop written in a nested dispatch does not end the outer one.
    u32 stop = 0;
    const EvtInfo info{flags, code, size, &stop, extra};
    EvtHandlerEntry cursor;
    cursor.marker = EVT_ENTRY_CURSOR;
    ListInsert(list, &cursor, LIST_INSERT_AFTER, nullptr);
    while (EvtHandlerEntry* entry = ListNext(list, &cursor)) {
        // The cursor moves past the entry before the call, so a handler may remove itself: the
        // loop does not touch the entry afterwards.
        ListInsert(list, &cursor, LIST_INSERT_AFTER, entry);
        // Another dispatch of this code is still running further up the stack.
        if (entry->marker == EVT_ENTRY_CURSOR) break;
        entry->handler(&info, payload);
        if (stop) break;
    }
    ListUnlink(list, &cursor);
}

void EvtDispatchListsDestroy(EvtHandlerLists* lists) {
    for (TList<EvtHandlerEntry>& list : lists->code) {
        while (EvtHandlerEntry* e = ListFirst(list)) {
            ListUnlink(list, e);
            // Cursors live on the stacks of running dispatches.
            if (e->marker != EVT_ENTRY_HANDLER) continue;
            e->~EvtHandlerEntry();
            MemFree(e);
        }
    }
}
