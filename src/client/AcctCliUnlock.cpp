// The account's unlock records: heroes, PvP upgrades with their values, and
// skills.
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/AcctCliApi.h"
#include "client/AcctCliContext.h"
#include "client/CliNotify.h"
#include "client/ItCli.h"
#include "const/ConstItemPvp.h"

#include <algorithm>

using namespace IAcctCli;

namespace {

// Binary search, so it relies on the index being sorted by row. It gives the first entry whose row
// is not below the one asked for, which may be the end or a different row: callers compare it->row
// before using it. For a missing row it is also the place to insert.
std::vector<PvpEntry>::iterator FindRow(std::vector<PvpEntry>& index, u32 row) {
    return std::lower_bound(index.begin(), index.end(), row, [](const PvpEntry& e, u32 r) { return e.row < r; });
}

u32 UsedValues(const PvpTable& t) {
    u32 used = 0;
    for (const PvpEntry& e : t.index) used += e.count;
    return used;
}

// Values a changed row left behind stay in the pool until a commit; once they
// outweigh the values in use, the pool is rebuilt in index order.
void CompactIfWasteful(PvpTable& t) {
    // Values no entry refers to are the pool's size minus the used ones. With 5 in use, a pool of
    // 10 is kept (5 <= 5) and a pool of 11 is rebuilt (6 > 5).
    const u32 used = UsedValues(t);
    if (t.pool.size() - used <= used) return;
    std::vector<u32> pool;
    pool.reserve(used);
    for (PvpEntry& e : t.index) {
        // The new offset is noted before the append, and e.offset changes only after the copy,
        // which still needs the old one.
        const u32 at = u32(pool.size());
        pool.insert(pool.end(), t.pool.begin() + e.offset, t.pool.begin() + e.offset + e.count);
        e.offset = at;
    }
    t.pool.swap(pool);
}

}  // namespace

// The hero's bit is set in both modes; silent only drops the broadcast, and with it the three
// values, which are not stored. The note lives on the stack, so its pointer is good only until
// this function returns.
void AcctCliUnlockSetHero(u32 number, u32 value, u32 value2, u32 value3, u32 silent) {
    BitSet(Ctx()->heroes, number);
    if (silent) return;
    const u32 note[4] = {number, value, value2, value3};
    CliBroadcast(UI_MSG_ACCT_HERO_ADDED, uintptr_t(note), 0);
}

void AcctCliUnlockClearHero(u32 number) {
    BitClear(Ctx()->heroes, number);
    CliBroadcast(UI_MSG_ACCT_HERO_CLEARED, uintptr_t(&number), 0);
}

// Takes at most 8 words, or 256 bits, and a count of 0 clears the set. Trailing zero words are
// dropped, so {5, 0, 0} is kept as {5}.
void AcctCliUnlockReplaceHeroes(u32 count, const u32* words) {
    KV_ASSERTM(count <= 8 && (words || !count), "AcctCliUnlock");
    std::vector<u32>& h = Ctx()->heroes;
    h.assign(words, words + count);
    while (!h.empty() && h.back() == 0) h.pop_back();
    CliBroadcast(UI_MSG_ACCT_HEROES_REPLACED, 0, 0);
}

void AcctCliUnlockSetSkill(u32 skill, u32 silent) {
    BitSet(Ctx()->skills, skill);
    if (!silent) CliBroadcast(UI_MSG_ACCT_SKILL_ADDED, uintptr_t(&skill), 0);
}

void AcctCliUnlockClearSkill(u32 skill) {
    BitClear(Ctx()->skills, skill);
    CliBroadcast(UI_MSG_ACCT_SKILL_CLEARED, uintptr_t(&skill), 0);
}

// Works as for the heroes, with room for 128 words, or 4096 bits.
void AcctCliUnlockReplaceSkills(u32 count, const u32* words) {
    KV_ASSERTM(count <= 128 && (words || !count), "AcctCliUnlock");
    std::vector<u32>& s = Ctx()->skills;
    s.assign(words, words + count);
    while (!s.empty() && s.back() == 0) s.pop_back();
    CliBroadcast(UI_MSG_ACCT_SKILLS_REPLACED, 0, 0);
}

// An equal count overwrites in place, a changed count moves the row to the pool's end, and a new
// row is inserted at its sorted place. The values must not point into the active pool, which may
// reallocate while they are copied.
void AcctCliUnlockSetPvp(u32 row, u32 count, const u32* values, u32 silent) {
    KV_ASSERTM(row < kConstItemPvpUnlockCount && (values || !count), "AcctCliUnlock");
    PvpTable& t = Ctx()->active;
    BitSet(t.bits, row);
    auto it = FindRow(t.index, row);
    if (it != t.index.end() && it->row == row && it->count == count) {
        std::copy(values, values + count, t.pool.begin() + it->offset);
    } else if (it != t.index.end() && it->row == row) {
        // The pool's size before the append is where the new values start. A row growing from 2 to
        // 3 values in a pool of 10 gets offset 10; the pool becomes 13 and the old 2 are left
        // unused.
        it->offset = u32(t.pool.size());
        it->count = count;
        t.pool.insert(t.pool.end(), values, values + count);
        CompactIfWasteful(t);
    } else {
        t.index.insert(it, PvpEntry{row, u32(t.pool.size()), count});
        t.pool.insert(t.pool.end(), values, values + count);
    }
    if (silent) return;
    AcctCliPvpChanged note{row, nullptr, nullptr, ConstItemPvpGetUnlock(row)->modelFileId};
    // Reads the row back from the active table, so it has to follow the update above.
    AcctCliDescribeUnlock(row, 1, &note.name, &note.text);
    CliBroadcast(UI_MSG_ACCT_PVP_CHANGED, uintptr_t(&note), 0);
}

void AcctCliUnlockRemovePvp(u32 row) {
    PvpTable& t = Ctx()->active;
    if (!BitTest(t.bits, row)) return;
    BitClear(t.bits, row);
    auto it = FindRow(t.index, row);
    KV_ASSERTM(it != t.index.end() && it->row == row, "AcctCliUnlock");
    // Only the index entry goes. The values stay in the pool, so the offsets of the other rows
    // remain right.
    t.index.erase(it);
    CliBroadcast(UI_MSG_ACCT_PVP_REMOVED, uintptr_t(&row), 0);
}

void AcctCliUnlockAddPending(u32 row, u32 count, const u32* values) {
    KV_ASSERTM(row < kConstItemPvpUnlockCount && (values || !count), "AcctCliUnlock");
    PvpTable& t = Ctx()->pending;
    // Strictly rising rows keep the index sorted with a plain push_back and rule out duplicates;
    // FindRow depends on both once the table is committed.
    KV_ASSERTM(t.index.empty() || t.index.back().row < row, "AcctCliUnlock: rows out of order");
    BitSet(t.bits, row);
    t.index.push_back(PvpEntry{row, u32(t.pool.size()), count});
    t.pool.insert(t.pool.end(), values, values + count);
}

u32 AcctCliUnlockLastPending() {
    const PvpTable& t = Ctx()->pending;
    // The value for an empty table cannot be a row, since every accepted row is below
    // kConstItemPvpUnlockCount.
    return t.index.empty() ? 0xFFFFFFFFu : t.index.back().row;
}

void AcctCliUnlockCommit() {
    Context* c = Ctx();
    // The whole active table is replaced, including rows set by AcctCliUnlockSetPvp since the last
    // commit. Pending is then reset by hand, because a moved-from table is not guaranteed to be
    // empty.
    c->active = std::move(c->pending);
    c->pending = PvpTable{};
    c->ready = 1;
    CliBroadcast(UI_MSG_ACCT_PVP_COMMITTED, 0, 0);
}

void AcctCliDescribeUnlock(u32 row, u32 displayFlags, const u16** name, const u16** text) {
    KV_ASSERTM(name && text && row < kConstItemPvpUnlockCount, "AcctCliUnlock");
    *name = nullptr;
    *text = nullptr;
    PvpTable& t = Ctx()->active;
    // A row that is not unlocked is described with the modifiers of the constant table, an
    // unlocked one with the account's own values.
    if (!BitTest(t.bits, row)) {
        const ConstItemPvpUnlock* u = ConstItemPvpGetUnlock(row);
        ItCliDescribeUnlockItem(row, displayFlags, u->modifierCount, u->modifiers, name, text);
        return;
    }
    auto it = FindRow(t.index, row);
    KV_ASSERTM(it != t.index.end() && it->row == row, "AcctCliUnlock");
    ItCliDescribeUnlockItem(row, displayFlags, it->count, t.pool.data() + it->offset, name, text);
}

void AcctCliGetPvpUnlockValues(u32 row, std::vector<u32>* out) {
    KV_ASSERTM(out, "AcctCliUnlock");
    // Cleared first, so a row without an entry gives an empty list, just like a row with no
    // values.
    out->clear();
    PvpTable& t = Ctx()->active;
    auto it = FindRow(t.index, row);
    if (it != t.index.end() && it->row == row) out->assign(t.pool.begin() + it->offset, t.pool.begin() + it->offset + it->count);
}

u32 AcctCliUnlockPoolSize() {
    return u32(Ctx()->active.pool.size());
}
