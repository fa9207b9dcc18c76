// The guild's event log, in arrival order.

#include "base/rtl/Log.h"
#include "base/rtl/Str.h"
#include "client/CliNotify.h"
#include "client/GuCliContext.h"

using namespace IGuCli;

namespace IGuCli {

// The position is the list size before the push, so it equals the index that GuCliGetEvent takes:
// the first event gets 0, the next 1.
void EventAdd(u32 value, const char16_t* text) {
    Context* c = Ctx();
    // A full log keeps its old events and drops the new one.
    if (c->events.size() >= kGuCliMaxListEntries) {
        LogPrintA(2, "Guild message 291 dropped: %u events already", kGuCliMaxListEntries);
        return;
    }
    auto e = std::make_unique<GuildEvent>();
    e->value = value;
    StrCopyW(e->text, text, kGuCliTextUnits);
    e->position = u32(c->events.size());
    c->events.push_back(std::move(e));
    CliBroadcast(UI_MSG_GUILD_EVENT, uintptr_t(c->events.back().get()), 0);
}

void EventClear(Context* c) {
    c->events.clear();
}

}  // namespace IGuCli

// Null past the end. The pointer dies at the next EventClear.
const GuildEvent* GuCliGetEvent(u32 index) {
    const Context* c = Ctx();
    return index < c->events.size() ? c->events[index].get() : nullptr;
}
