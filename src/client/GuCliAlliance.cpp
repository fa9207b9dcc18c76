// The own guild's alliance: the listed member guilds (a leading guild, rank
// 3, at the head) and the own guild's entry, shown while no leading guild is
// listed.

#include "base/rtl/Log.h"
#include "client/CliNotify.h"
#include "client/GuCliContext.h"

#include <algorithm>
#include <cstring>

using namespace IGuCli;

namespace {

bool SameKey(const GuildAllianceRecord& r, const u8* key) {
    return std::memcmp(r.key, key, 16) == 0;
}

// Listeners receive the record's own address, so the record must already sit in storage the
// context owns.
void NoteAdded(const GuildAllianceRecord* r) {
    CliBroadcast(UI_MSG_ALLIANCE_MEMBER_ADDED, uintptr_t(r), 0);
}

// Listed records win over the own entry, because the own guild can be in both with different
// ranks.
const GuildAllianceRecord* ByIndex(const Context* c, u32 guild) {
    if (guild == 0) guild = c->ownIndex;
    for (const auto& r : c->alliance)
        if (r->guildIndex == guild) return r.get();
    if (c->ownEntry && c->ownEntry->guildIndex == guild) return c->ownEntry.get();
    return nullptr;
}

}  // namespace

namespace IGuCli {

// Rebuilds the own entry from ownIndex, so that must be set first. The entry gets rank 3 and value
// 0, and its key stays zero if the guild has no record.
void AllianceOwnGuildSet(Context* c) {
    c->ownEntry.reset();
    if (c->ownIndex == 0) return;
    auto r = std::make_unique<GuildAllianceRecord>();
    *r = GuildAllianceRecord{c->ownIndex, 0, 3, {}};
    if (const Guild* g = FindGuild(c, c->ownIndex)) std::memcpy(r->key, g->key.data(), 16);
    c->ownEntry = std::move(r);
}

void AllianceDrop(Context* c) {
    c->alliance.clear();
    c->ownEntry.reset();
    CliBroadcast(UI_MSG_ALLIANCE_CLEARED, 0, 0);
}

// Zeroes only the indexes. The keys stay, so AllianceBind can match the records again when the
// guild table is refilled, perhaps with other indexes.
void AllianceUnbind(Context* c) {
    for (auto& r : c->alliance) r->guildIndex = 0;
    if (c->ownEntry) c->ownEntry->guildIndex = 0;
}

// Runs for each stored guild record and reconnects by key. It gives matching alliance records the
// guild's current index and marks the guild as a member.
void AllianceBind(Context* c, Guild* g) {
    bool member = false;
    for (auto& r : c->alliance)
        if (SameKey(*r, g->key.data())) {
            r->guildIndex = g->index;
            member = true;
        }
    if (c->ownEntry && SameKey(*c->ownEntry, g->key.data())) {
        c->ownEntry->guildIndex = g->index;
        member = true;
    }
    if (member) g->flags |= kGuildInAlliance;
}

void AllianceAdd(u32 index, const u8* key, u32 rank, u32 value) {
    Context* c = Ctx();
    Guild* g = index < c->guilds.size() ? c->guilds[index].get() : nullptr;
    if (!g) {
        LogPrintA(2, "Guild: %d Rank: %d", int(index), int(rank));
        return;
    }
    if (rank == 2) InviteRemoveKind(c, 0, true);
    auto same = std::find_if(c->alliance.begin(), c->alliance.end(), [key](const auto& r) { return SameKey(*r, key); });
    // A repeated key is replaced, not updated: listeners see a removal and then an addition.
    // AllianceRemove also clears the guild's member flag, which is why the flag is set at the very
    // end.
    if (same != c->alliance.end()) AllianceRemove(key);
    if (c->alliance.size() >= kGuCliMaxListEntries) {
        LogPrintA(2, "Guild message 282 dropped: %u alliance members already", kGuCliMaxListEntries);
        return;
    }
    auto r = std::make_unique<GuildAllianceRecord>();
    *r = GuildAllianceRecord{index, value, rank, {}};
    std::memcpy(r->key, key, 16);
    // Taken before the move, which leaves r empty. The record itself stays at this address when
    // the vector shifts or grows.
    const GuildAllianceRecord* added = r.get();
    if (rank == 3) {
        // The own entry stays stored; only its display ends, since a leading guild now heads the
        // list.
        if (c->ownEntry) NoteWords(UI_MSG_ALLIANCE_MEMBER_REMOVED, {c->ownEntry->guildIndex});
        c->alliance.insert(c->alliance.begin(), std::move(r));
    } else {
        c->alliance.push_back(std::move(r));
    }
    NoteAdded(added);
    g->flags |= kGuildInAlliance;
}

void AllianceRemove(const u8* key) {
    Context* c = Ctx();
    if (Guild* g = FindGuildByKey(c, KeyOf(key))) g->flags &= ~kGuildInAlliance;
    auto it = std::find_if(c->alliance.begin(), c->alliance.end(), [key](const auto& r) { return SameKey(*r, key); });
    const GuildAllianceRecord* found = it != c->alliance.end() ? it->get() : nullptr;
    if (!found && c->ownEntry && SameKey(*c->ownEntry, key)) found = c->ownEntry.get();
    if (!found) return;
    // The own guild leaving ends the whole list, after which the own entry is announced as the one
    // to show.
    if (found->guildIndex == c->ownIndex) {
        c->alliance.clear();
        CliBroadcast(UI_MSG_ALLIANCE_CLEARED, 0, 0);
        if (c->ownEntry) NoteAdded(c->ownEntry.get());
        return;
    }
    if (it == c->alliance.end()) return;  // an own entry of another index: nothing listed to drop
    const u32 index = (*it)->guildIndex, rank = (*it)->rank;
    // Keeps the record alive until the function returns, so a pointer handed out earlier still
    // works while the removal is broadcast.
    std::unique_ptr<GuildAllianceRecord> gone = std::move(*it);
    c->alliance.erase(it);
    NoteWords(UI_MSG_ALLIANCE_MEMBER_REMOVED, {index});
    if (rank == 3 && c->ownEntry) NoteAdded(c->ownEntry.get());
}

}  // namespace IGuCli

// Only the front needs checking, because AllianceAdd inserts rank 3 there and appends the others.
u32 GuCliGetAlliance() {
    const Context* c = Ctx();
    if (!c->alliance.empty() && c->alliance.front()->rank == 3) return c->alliance.front()->guildIndex;
    return c->ownEntry ? c->ownEntry->guildIndex : 0;
}

// Also true when no rank 3 guild is listed, as GuCliGetAlliance then returns the own entry's
// index.
u32 GuCliIsAllianceLeader() {
    const Context* c = Ctx();
    return c->ownIndex != 0 && c->memberType == 5 && GuCliGetAlliance() == c->ownIndex;
}

// Null starts the walk. The own entry appears only when the list is empty, and passing it back, or
// a record no longer listed, ends the walk.
const GuildAllianceRecord* GuCliNextAllianceMember(const GuildAllianceRecord* previous) {
    const Context* c = Ctx();
    if (!previous) return c->alliance.empty() ? c->ownEntry.get() : c->alliance.front().get();
    for (size_t i = 0; i + 1 < c->alliance.size(); ++i)
        if (c->alliance[i].get() == previous) return c->alliance[i + 1].get();
    return nullptr;
}

u32 GuCliGetAllianceRank(u32 guild) {
    const GuildAllianceRecord* r = ByIndex(Ctx(), guild);
    return r ? r->rank : 0;
}

const u8* GuCliGetAllianceMemberKey(u32 guild) {
    const GuildAllianceRecord* r = ByIndex(Ctx(), guild);
    return r ? r->key : nullptr;
}

// Takes the front guild's third value and sums the fourth values of members above rank 1 that
// share it. With a leader at (1, 100) and rank 2 members at (1, 50) and (2, 30), the result is 1
// and 150. The defaults 4 and 0 stand when the needed guild record is missing.
void GuCliGetAllianceRange(u32* first, u32* second) {
    Context* c = Ctx();
    *first = 4;
    *second = 0;
    if (c->alliance.empty()) {
        if (c->ownEntry)
            if (const Guild* g = FindGuildByKey(c, KeyOf(c->ownEntry->key))) {
                *first = g->thirdValue;
                *second = g->fourthValue;
            }
        return;
    }
    const Guild* lead = FindGuildByKey(c, KeyOf(c->alliance.front()->key));
    if (!lead) return;
    *first = lead->thirdValue;
    for (const auto& r : c->alliance) {
        const Guild* g = FindGuildByKey(c, KeyOf(r->key));
        if (g && r->rank > 1 && g->thirdValue == *first) *second += g->fourthValue;
    }
}
