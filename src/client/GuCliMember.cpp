// The own guild's roster, found by slot or by name, and the pending change
// that messages 301-305 build and 302 applies.

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Str.h"
#include "base/rtl/Time.h"
#include "client/CliNotify.h"
#include "client/GuCliContext.h"

using namespace IGuCli;

namespace {

// The change is created by the first message that adds a part to it, and later parts collect in
// the same object until RosterChangeApply resets it.
RosterChange* Pending(Context* c) {
    if (!c->pending) c->pending = std::make_unique<RosterChange>();
    return c->pending.get();
}

GuildRosterEntry* ByName(Context* c, const char16_t* name) {
    auto it = c->rosterByName.find(name);
    return it == c->rosterByName.end() ? nullptr : c->roster[it->second].get();
}

}  // namespace

namespace IGuCli {

// The entry is destroyed last because its name, kind and slot are still needed to undo the index
// and the counters. An unknown name does nothing and sends no notice.
void RosterRemove(const char16_t* name) {
    Context* c = Ctx();
    GuildRosterEntry* e = ByName(c, name);
    if (!e) return;
    const u32 slot = e->slot;
    c->rosterByName.erase(e->name);
    c->rosterFree.push_back(slot);
    --c->rosterCount;
    --c->rosterKinds[e->kind];
    c->roster[slot].reset();
    NoteWords(UI_MSG_GUILD_MEMBER_REMOVED, {slot});
}

void RosterSet(const GuildRosterEntry& in) {
    Context* c = Ctx();
    // Checked before the removal below, so a message with a bad kind leaves the member's present
    // entry alone.
    if (in.kind > 5) {
        LogPrintA(2, "Guild message 299 dropped: roster kind %u", in.kind);
        return;
    }
    // A name already listed is replaced. Its slot goes last onto the free list and is taken first
    // below, so the member keeps its slot, even in a full roster; listeners see a removal and then
    // an addition.
    RosterRemove(in.name);
    u32 slot;
    if (!c->rosterFree.empty()) {
        slot = c->rosterFree.back();
        c->rosterFree.pop_back();
    } else {
        if (c->roster.size() > kGuCliMaxListEntries) {
            LogPrintA(2, "Guild message 299 dropped: %u roster entries already", kGuCliMaxListEntries);
            return;
        }
        slot = u32(c->roster.size());
        c->roster.emplace_back();
    }
    auto e = std::make_unique<GuildRosterEntry>(in);
    // An empty display name falls back to the member's name.
    if (!e->displayName[0]) StrCopyW(e->displayName, e->name, kGuCliNameUnits);
    e->updateTime = TimeGetMs();
    e->slot = slot;
    c->rosterByName[e->name] = slot;
    ++c->rosterCount;
    ++c->rosterKinds[e->kind];
    c->roster[slot] = std::move(e);
    CliBroadcast(UI_MSG_GUILD_MEMBER_ADDED, uintptr_t(c->roster[slot].get()), 0);
}

// Stages one part of the change and marks it in flags: 1 display name, 2 text, 4 the two values, 8
// kind. RosterChangeApply copies just the marked parts, so flags of 5 change the display name and
// the values and leave text and kind as they were.
void RosterChangeDisplayName(const char16_t* name) {
    RosterChange* p = Pending(Ctx());
    StrCopyW(p->displayName, name, kGuCliNameUnits);
    p->flags |= 1;
}

void RosterChangeText(const char16_t* text) {
    RosterChange* p = Pending(Ctx());
    StrCopyW(p->text, text, kGuCliTextUnits);
    p->flags |= 2;
}

void RosterChangeValues(u32 first, u32 third) {
    RosterChange* p = Pending(Ctx());
    p->firstValue = first;
    p->thirdValue = third;
    p->flags |= 4;
}

void RosterChangeKind(u32 kind) {
    if (kind > 5) {
        LogPrintA(2, "Guild message 305 dropped: roster kind %u", kind);
        return;
    }
    RosterChange* p = Pending(Ctx());
    p->kind = kind;
    p->flags |= 8;
}

void RosterChangeApply(const char16_t* name) {
    Context* c = Ctx();
    GuildRosterEntry* e = ByName(c, name);
    if (!e) return;
    if (!c->pending) {
        LogPrintA(2, "Guild message 302 dropped: no roster change is pending");
        return;
    }
    const RosterChange& p = *c->pending;
    // Built before the copying, so listeners get the old update time and third value beside the
    // entry's new state. It lives on the stack: the pointer is good only until this function
    // returns.
    const GuCliMemberChanged note{e, e->updateTime, e->thirdValue};
    if (p.flags & 1) StrCopyW(e->displayName, p.displayName, kGuCliNameUnits);
    if (p.flags & 2) StrCopyW(e->text, p.text, kGuCliTextUnits);
    if (p.flags & 4) {
        e->firstValue = p.firstValue;
        e->thirdValue = p.thirdValue;
        e->updateTime = TimeGetMs();
    }
    // The counters stay with the kind the entry arrived with, so that its
    // removal lowers the counter it raised.
    if (p.flags & 8) {
        // An entry going from kind 2 to 4 takes one from rosterKinds[2] and adds one to
        // rosterKinds[4]. RosterRemove relies on this, as it lowers the counter of the kind the
        // entry has by then.
        --c->rosterKinds[e->kind];
        e->kind = p.kind;
        ++c->rosterKinds[e->kind];
    }
    CliBroadcast(UI_MSG_GUILD_MEMBER_CHANGED, uintptr_t(&note), 0);
    c->pending.reset();
}

// The empty slot 0 is put back so that the next new entry gets slot 1.
void RosterClear(Context* c) {
    c->roster.clear();
    c->roster.emplace_back();
    c->rosterCount = 0;
    for (u32& k : c->rosterKinds) k = 0;
    c->rosterFree.clear();
    c->rosterByName.clear();
}

}  // namespace IGuCli

const GuildRosterEntry* GuCliGetRosterEntry(u32 slot) {
    const Context* c = Ctx();
    return slot < c->roster.size() ? c->roster[slot].get() : nullptr;
}

const GuildRosterEntry* GuCliNextRosterEntry(u32* cursor) {
    const Context* c = Ctx();
    for (u32 s = *cursor; s < c->roster.size(); ++s)
        if (c->roster[s]) {
            *cursor = s + 1;
            return c->roster[s].get();
        }
    *cursor = u32(c->roster.size());
    return nullptr;
}

// Sums the counters of kinds 3 to 5 without walking the roster, so it is right only while
// RosterSet, RosterRemove and RosterChangeApply keep them in step.
u32 GuCliGetRosterActiveCount() {
    const Context* c = Ctx();
    return c->rosterKinds[3] + c->rosterKinds[4] + c->rosterKinds[5];
}
