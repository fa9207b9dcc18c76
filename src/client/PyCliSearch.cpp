/*
 * Keeps the list of party search entries and the requests between the own entry and others. The
 * request functions check local conditions and send a message without touching local state; the
 * update functions change that state and broadcast it to the UI. Entries are addressed by index,
 * and a removed one leaves an empty slot so the others keep theirs. Sent and received requests are
 * bit sets over the same indices.
 */
#include "client/PyCliSearch.h"

#include "base/rtl/Log.h"
#include "client/CliNotify.h"
#include "client/PyCliContext.h"
#include "client/PyCliMsg.h"

using namespace IPyCli;

namespace {

// Passes the address of its own parameter, so the word is readable only until the broadcast
// returns.
void NoteWord(u32 code, u32 value) {
    CliBroadcast(code, uintptr_t(&value), 0);
}

// Gives null both past the end and for an empty slot, so one test covers both.
PartySearchEntry* Entry(PartySearch* s, u32 index) {
    return index < s->entries.size() ? s->entries[index].get() : nullptr;
}

// Index 37 is bit 5 of word 1. Words beyond the end of the set count as clear.
bool BitTest(const std::vector<u32>& set, u32 i) {
    return i / 32 < set.size() && (set[i / 32] >> (i % 32) & 1);
}

void BitSet(std::vector<u32>* set, u32 i) {
    if (i / 32 >= set->size()) set->resize(i / 32 + 1, 0);
    (*set)[i / 32] |= 1u << (i % 32);
}

// Trailing zero words are trimmed, which BitTest allows for, so a set with no bits left ends up
// empty.
void BitClear(std::vector<u32>* set, u32 i) {
    if (i / 32 >= set->size()) return;
    (*set)[i / 32] &= ~(1u << (i % 32));
    while (!set->empty() && set->back() == 0) set->pop_back();
}

void NoteChange(const PartySearchEntry* e, u32 mask) {
    const PyCliSearchChange change{e, mask};
    CliBroadcast(UI_MSG_PARTY_SEARCH_CHANGED, uintptr_t(&change), 0);
}

}  // namespace

void IPyCli::SearchReset(PartySearch* s) {
    s->entries.clear();
    s->entries.shrink_to_fit();
}

u32 PyCliSearchGetOwnEntryId() {
    return Ctx()->search.ownEntry;
}

const PartySearchEntry* PyCliGetSearchEntry(u32 index) {
    return Entry(&Ctx()->search, index);
}

// Start with a cursor of 0 and call until null. With slots 1 and 3 of 4 filled, the calls return
// slot 1 (cursor 2), slot 3 (cursor 4), then null.
const PartySearchEntry* PyCliSearchNextEntry(u32* cursor) {
    const auto& e = Ctx()->search.entries;
    for (u32 i = *cursor; i < e.size(); ++i)
        if (e[i]) {
            *cursor = i + 1;
            return e[i].get();
        }
    *cursor = u32(e.size());
    return nullptr;
}

u32 PyCliSearchHasRequestFrom(u32 index) {
    return BitTest(Ctx()->search.received, index);
}

u32 PyCliSearchHasRequestTo(u32 index) {
    return BitTest(Ctx()->search.sent, index);
}

// Sends nothing unless the leader flag is set. An index that names no present entry is sent as 0.
void PyCliSearchAdvertise(u32 kind, const char16_t* text, u32 index) {
    Context* c = Ctx();
    if (!(c->party.flags & kPyCliFlagLeader)) return;
    SendAdvertise(kind, text, Entry(&c->search, index) ? index : 0);
}

void PyCliSearchWithdraw() {
    if (Ctx()->party.flags & kPyCliFlagLeader) SendNumbers(178, {});
}

// Sends only; the sent bit is set later by PyCliSearchRequestAdd.
void PyCliSearchRequestA(u32 index) {
    if (Entry(&Ctx()->search, index)) SendNumbers(179, {index});
}

void PyCliSearchRequestB(u32 index) {
    if (Entry(&Ctx()->search, index)) SendNumbers(180, {index});
}

void PyCliSearchSetValue(u32 value) {
    if (Ctx()->search.ownEntry != 0) SendNumbers(181, {value});
}

void PyCliSearchSetEntry(const PartySearchEntry& e) {
    PartySearch* s = &Ctx()->search;
    // Checked before the resize, so a huge index cannot grow the list.
    if (e.index >= kPyCliMaxSearchIndex) {
        LogPrintA(2, "Party message 479 dropped: search entry %u is past %u", e.index, kPyCliMaxSearchIndex);
        return;
    }
    if (e.index >= s->entries.size()) s->entries.resize(e.index + 1);
    PartySearchEntry* slot = s->entries[e.index].get();
    if (slot) {
        *slot = e;
        // An existing entry is overwritten in place, which keeps pointers to it valid; mask 0
        // marks a whole replacement, unlike the partial updates' nonzero masks.
        NoteChange(slot, 0);
        return;
    }
    s->entries[e.index] = std::make_unique<PartySearchEntry>(e);
    CliBroadcast(UI_MSG_PARTY_SEARCH_ADDED, uintptr_t(s->entries[e.index].get()), 0);
}

void PyCliSearchUpdateFourthFifth(u32 index, u32 fourth, u32 fifth) {
    PartySearch* s = &Ctx()->search;
    // An index past the list is logged, while an empty slot inside it is skipped silently.
    if (index >= s->entries.size()) {
        LogPrintA(2, "Party message 482 dropped: search entry %u is outside the list", index);
        return;
    }
    PartySearchEntry* e = Entry(s, index);
    if (!e) return;
    e->fourthValue = fourth;
    e->fifthValue = fifth;
    NoteChange(e, 1);
}

void PyCliSearchUpdateSixthSeventh(u32 index, u32 sixth, u32 seventh) {
    PartySearch* s = &Ctx()->search;
    if (index >= s->entries.size()) {
        LogPrintA(2, "Party message 484 dropped: search entry %u is outside the list", index);
        return;
    }
    PartySearchEntry* e = Entry(s, index);
    if (!e) return;
    // Collects only real differences: 4 for the sixth value, 2 for the seventh, 6 for both. With
    // no difference nothing is broadcast.
    u32 mask = 0;
    if (e->sixthValue != sixth) {
        e->sixthValue = sixth;
        mask |= 4;
    }
    if (e->seventhValue != seventh) {
        e->seventhValue = seventh;
        mask |= 2;
    }
    if (mask) NoteChange(e, mask);
}

void PyCliSearchSetOwnEntry(u32 id) {
    PartySearch* s = &Ctx()->search;
    s->ownEntry = id;
    // Both sets describe requests relative to the own entry, so they lose their meaning when it
    // changes.
    s->sent.clear();
    s->received.clear();
    NoteWord(UI_MSG_PARTY_SEARCH_OWN_ENTRY, id);
}

// Records a request only if the own entry is one of its ends: as sender it marks the receiver in
// sent, as receiver it marks the sender in received. Both entries must exist.
void PyCliSearchRequestAdd(u32 from, u32 to) {
    PartySearch* s = &Ctx()->search;
    if (!Entry(s, from) || !Entry(s, to)) return;
    if (from == s->ownEntry) {
        BitSet(&s->sent, to);
        NoteWord(UI_MSG_PARTY_SEARCH_REQUEST_OUT, to);
    } else if (to == s->ownEntry) {
        BitSet(&s->received, from);
        NoteWord(UI_MSG_PARTY_SEARCH_REQUEST_IN, from);
    }
}

// Mirrors PyCliSearchRequestAdd, but both directions share one broadcast code that carries the
// other entry's index.
void PyCliSearchRequestRemove(u32 from, u32 to) {
    PartySearch* s = &Ctx()->search;
    if (!Entry(s, from) || !Entry(s, to)) return;
    if (from == s->ownEntry) {
        BitClear(&s->sent, to);
        NoteWord(UI_MSG_PARTY_SEARCH_REQUEST_GONE, to);
    } else if (to == s->ownEntry) {
        BitClear(&s->received, from);
        NoteWord(UI_MSG_PARTY_SEARCH_REQUEST_GONE, from);
    }
}

void PyCliSearchRemoveEntry(u32 index) {
    PartySearch* s = &Ctx()->search;
    if (!Entry(s, index)) {
        LogPrintA(2, "Party message 481 dropped: no search entry %u", index);
        return;
    }
    // Clearing the bits keeps a later entry at this index from inheriting old requests. This
    // broadcast goes out while the entry can still be read; the removal broadcast comes after the
    // reset.
    if (BitTest(s->sent, index) || BitTest(s->received, index)) {
        BitClear(&s->sent, index);
        BitClear(&s->received, index);
        NoteWord(UI_MSG_PARTY_SEARCH_REQUEST_GONE, index);
    }
    s->entries[index].reset();
    NoteWord(UI_MSG_PARTY_SEARCH_REMOVED, index);
}
