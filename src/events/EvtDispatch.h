#pragma once
// Handler lists: per event code, the handlers registered for it, highest
// priority first, equal priorities in registration order. A dispatch walks the
// list with a cursor entry on its own stack, so handlers may add or remove
// handlers, or dispatch again, while they run.

#include "base/rtl/List.h"
#include "events/EvtTypes.h"

// EvtHandlerEntry::marker.
constexpr u32 EVT_ENTRY_HANDLER = 0;
constexpr u32 EVT_ENTRY_CURSOR = 1;

struct EvtHandlerEntry {
    u32 marker = EVT_ENTRY_HANDLER;
    EvtHandlerProc handler = nullptr;
    s32 priority = 0;
    TLink link;
};

struct EvtHandlerLists {
    TList<EvtHandlerEntry> code[kEvtHandlerCodes];
    EvtHandlerLists();
};

// The same handler may be registered twice and is then called twice.
void EvtDispatchAdd(EvtHandlerLists* lists, u32 code, EvtHandlerProc handler, s32 priority);
// Removes the first registration of handler; nothing when there is none.
void EvtDispatchRemove(EvtHandlerLists* lists, u32 code, EvtHandlerProc handler);
// Calls the code's handlers until one writes the stop word. Handlers added
// behind the running one during the dispatch are reached; removed ones are
// not. A nested dispatch of the same code stops where the outer one stands.
void EvtDispatchList(EvtHandlerLists* lists, u32 flags, u32 code, u32 size, const void* payload,
                     void* extra);
// Frees every entry without calling it.
void EvtDispatchListsDestroy(EvtHandlerLists* lists);
