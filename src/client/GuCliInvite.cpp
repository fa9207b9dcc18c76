// The guild invitations addressed to the player. Slot 0 is never used, so a
// slot of 0 means none; freed slots are reused last-freed-first.

#include "base/rtl/Log.h"
#include "client/CliNotify.h"
#include "client/GuCliContext.h"

#include <cstring>

using namespace IGuCli;

namespace {

// The kind is read before the reset, which destroys the record. The slot itself stays in the
// vector as null, so other invitations keep their slot numbers, and its number goes on the free
// list for InviteAdd.
void Free(Context* c, u32 slot, bool notify) {
    const u32 kind = c->invitations[slot]->kind;
    c->invitations[slot].reset();
    if (c->inviteKinds[kind]) --c->inviteKinds[kind];
    c->inviteFree.push_back(slot);
    if (notify) NoteWords(UI_MSG_GUILD_INVITE_REMOVED, {slot});
}

}  // namespace

namespace IGuCli {

// The kind indexes inviteKinds, so it is checked before anything is changed.
void InviteAdd(const GuildInvitation& inv) {
    Context* c = Ctx();
    if (inv.kind > 2) {
        LogPrintA(2, "Guild message 295 dropped: invitation kind %u", inv.kind);
        return;
    }
    u32 slot;
    if (!c->inviteFree.empty()) {
        slot = c->inviteFree.back();
        c->inviteFree.pop_back();
    } else {
        // Slot 0 takes up one element, so the test is > and not >=: with a limit of 10, slots 1 to
        // 10 fill up and the size is 11 when the next one is refused.
        if (c->invitations.size() > kGuCliMaxListEntries) {
            LogPrintA(2, "Guild message 295 dropped: %u invitations already", kGuCliMaxListEntries);
            return;
        }
        slot = u32(c->invitations.size());
        c->invitations.emplace_back();
    }
    auto r = std::make_unique<GuildInvitation>(inv);
    r->slot = slot;
    c->invitations[slot] = std::move(r);
    ++c->inviteKinds[inv.kind];
    CliBroadcast(UI_MSG_GUILD_INVITE_ADDED, uintptr_t(c->invitations[slot].get()), 0);
}

// Key and kind must both match; the search stops at the lowest such slot.
void InviteRemove(const u8* key, u32 kind) {
    Context* c = Ctx();
    for (u32 s = 1; s < c->invitations.size(); ++s) {
        const GuildInvitation* r = c->invitations[s].get();
        if (r && r->kind == kind && std::memcmp(r->key, key, 16) == 0) {
            Free(c, s, true);
            return;
        }
    }
}

// Free empties slots without shrinking the vector, so the loop can go on while it removes.
void InviteRemoveKind(Context* c, u32 kind, bool notify) {
    for (u32 s = 1; s < c->invitations.size(); ++s)
        if (c->invitations[s] && c->invitations[s]->kind == kind) Free(c, s, notify);
    if (!notify) c->inviteKinds[kind] = 0;
}

// Puts the empty slot 0 back at once, since InviteAdd takes the vector size as the next new slot
// and must get 1.
void InviteClear(Context* c) {
    c->invitations.clear();
    c->invitations.emplace_back();
    c->inviteFree.clear();
    for (u32& k : c->inviteKinds) k = 0;
}

}  // namespace IGuCli

const GuildInvitation* GuCliGetInvitation(u32 slot) {
    const Context* c = Ctx();
    return slot < c->invitations.size() ? c->invitations[slot].get() : nullptr;
}

const u8* GuCliGetInvitationKey(u32 slot) {
    const GuildInvitation* r = GuCliGetInvitation(slot);
    return r ? r->key : nullptr;
}

// Start with *cursor at 0. With slots 1 and 3 filled, the calls return slot 1 (cursor 2), slot 3
// (cursor 4), then null.
const GuildInvitation* GuCliNextInvitation(u32* cursor) {
    const Context* c = Ctx();
    for (u32 s = *cursor; s < c->invitations.size(); ++s)
        if (c->invitations[s]) {
            *cursor = s + 1;
            return c->invitations[s].get();
        }
    *cursor = u32(c->invitations.size());
    return nullptr;
}
