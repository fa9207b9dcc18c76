/*
 * Holds the chat entry's memory in one static object, so it outlives the window that shows it.
 * Sent lines go in at the front of a queue that a recall cursor walks, and private partners sit in
 * a short list ordered by use. The completion names are one run of coded text, rebuilt from
 * partners, party, friends and guild roster, and broadcast only when the result differs.
 * CtChatEditInit has to run before either field is read, and names are gathered only while they
 * are enabled.
 */
#include "client/CtChatEdit.h"

#include "base/rtl/EdAssert.h"
#include "client/ChCliApi.h"
#include "client/CliNotify.h"
#include "client/GuCliApi.h"
#include "client/PyCliParty.h"
#include "client/FriendApi.h"
#include "client/CtApi.h"
#include "client/MsCliApi.h"
#include "base/rtl/Prop.h"
#include "events/EvtApi.h"
#include "text/TextApi.h"

#include <deque>
#include <list>
#include <string>
#include <vector>

namespace {

struct Field {
    std::u16string text;
    u32 value = 0;
    bool ready = false;
};

struct ChatEdit {
    std::deque<std::u16string> lines;  // newest first
    bool cursorPlaced = false;
    // With lines C, B, A, two older steps return C then B and leave the cursor at 2; a newer step
    // then returns B again and leaves it at 1. It stays within 0 to lines.size().
    u32 cursor = 0;  // the gap before lines[cursor]
    std::list<std::u16string> recent;  // most recent first
    Field message, recipient;
    TArray<u16> names{128};
    // Shutdown leaves this flag as it is, so names stay enabled across a new Init.
    bool maintain = false;
    bool handler = false;
};
ChatEdit s_edit;
const char16_t* s_ownForTest = nullptr;

void PlaceCursor() {
    // The recall start is always the newest line: lines only come in at the front.
    if (!s_edit.cursorPlaced) {
        s_edit.cursorPlaced = true;
        s_edit.cursor = 0;
    }
}

void AppendName(TArray<u16>* names, const char16_t* name) {
    TextBuffer b;
    TextEncodeId(&b, 8, {TextStr(kTextTagStrFirst, name)});
    for (u32 i = 0; i < b.Count(); ++i) names->Add(b[i]);
}

void OnPosted(const EvtInfo* info, const void* payload) {
    if (info->size < sizeof(EvtPostHeader)) return;
    EvtPostHeader h;
    std::memcpy(&h, payload, sizeof h);
    CtChatEditHandlePosted(h.code);
}

u32 GetField(const Field& f, TArray<char16_t>* out, u32* value) {
    KV_ASSERTM(out && value, "CtChatEdit");
    // Fields become ready in Init or through a setter; reading one after Shutdown asserts.
    KV_ASSERTM(f.ready, "CtChatEdit");
    out->SetCount(u32(f.text.size() + 1));
    // The bound includes size() so that the terminator is copied: "ab" gives three units.
    for (u32 i = 0; i <= f.text.size(); ++i) (*out)[i] = f.text.c_str()[i];
    *value = f.value;
    return f.value;
}

void SetField(Field* f, const char16_t* text, u32 value) {
    KV_ASSERTM(text, "CtChatEdit");
    f->text = text;
    f->value = value;
    f->ready = true;
}

}  // namespace

void CtChatEditInit() {
    // Shutting down first clears old state and drops an earlier registration, so a repeated Init
    // does not leave two handlers.
    CtChatEditShutdown();
    // Tests and tools without an event context feed the events themselves.
    if (PropGetContextTable() && EvtGetContext()) {
        EvtRegisterHandler(EVT_POSTED, OnPosted, 0);
        s_edit.handler = true;
    }
    SetField(&s_edit.message, u"", 0);
    SetField(&s_edit.recipient, u"", 0);
}

void CtChatEditShutdown() {
    s_edit.recent.clear();
    s_edit.cursorPlaced = false;
    s_edit.lines.clear();
    s_edit.message = Field{};
    s_edit.recipient = Field{};
    // The partners are already cleared here, so a rebuild with names enabled announces a list
    // without them.
    CtChatEditRebuildNames();
    if (s_edit.handler) EvtUnregisterHandler(EVT_POSTED, OnPosted);
    s_edit.handler = false;
}

void CtChatEditAddSent(const char16_t* text) {
    KV_ASSERTM(text, "CtChatEdit");
    // The line just before the cursor is the one an older step returned last. Sending it unchanged
    // leaves both queue and cursor alone, so the next older step continues from there.
    if (s_edit.cursorPlaced && s_edit.cursor > 0 && s_edit.lines[s_edit.cursor - 1] == text) return;
    KV_ASSERTM(*text, "CtChatEdit");
    s_edit.lines.emplace_front(text);
    // The new front line shifts every index by one, so the cursor moves too and stays in the same
    // gap.
    if (s_edit.cursorPlaced) ++s_edit.cursor;
    if (s_edit.lines.size() > kCtChatEditLines) {
        s_edit.lines.pop_back();
        // A cursor at the far end of 50 lines has become 51 by now; after the oldest line is
        // dropped it must return to 50.
        if (s_edit.cursor > s_edit.lines.size()) s_edit.cursor = u32(s_edit.lines.size());
    }
}

const char16_t* CtChatEditRecallOlder() {
    PlaceCursor();
    if (s_edit.cursor >= s_edit.lines.size()) return nullptr;
    return s_edit.lines[s_edit.cursor++].c_str();
}

const char16_t* CtChatEditRecallNewer() {
    PlaceCursor();
    if (s_edit.cursor == 0) return nullptr;
    return s_edit.lines[--s_edit.cursor].c_str();
}

void CtChatEditRecallReset() {
    // The cursor's old value may stay, since PlaceCursor sets it to 0 before the next recall uses
    // it.
    s_edit.cursorPlaced = false;
}

void CtChatEditAddRecentName(const char16_t* name) {
    KV_ASSERTM(name, "CtChatEdit");
    // Two names that agree in their first 20 units count as one partner, and the spelling stored
    // first is kept.
    const std::u16string key = std::u16string(name).substr(0, kCtChatEditNameMatch);
    auto it = s_edit.recent.begin();
    for (; it != s_edit.recent.end(); ++it)
        if (it->substr(0, kCtChatEditNameMatch) == key) break;
    if (it == s_edit.recent.end()) {
        // A new partner takes the least recent place until the rebuild has run.
        if (s_edit.recent.size() < kCtChatEditRecentNames) s_edit.recent.emplace_back();
        it = std::prev(s_edit.recent.end());
        *it = name;
        CtChatEditRebuildNames();
    }
    // Splicing relinks the node without copying its string. A known partner only changes place
    // here, and the completion names follow that order at the next rebuild.
    s_edit.recent.splice(s_edit.recent.begin(), s_edit.recent, it);
}

const char16_t* CtChatEditGetRecentName() {
    return s_edit.recent.empty() ? nullptr : s_edit.recent.front().c_str();
}

void CtChatEditSetMessageField(const char16_t* text, u32 value) {
    SetField(&s_edit.message, text, value);
}

void CtChatEditSetRecipientField(const char16_t* text, u32 value) {
    SetField(&s_edit.recipient, text, value);
}

u32 CtChatEditGetMessageField(TArray<char16_t>* out, u32* value) {
    return GetField(s_edit.message, out, value);
}

u32 CtChatEditGetRecipientField(TArray<char16_t>* out, u32* value) {
    return GetField(s_edit.recipient, out, value);
}

void CtChatEditRebuildNames() {
    if (!s_edit.maintain) return;
    // The old list is moved aside so that the finished one can be compared with it before anything
    // is announced.
    TArray<u16> old = std::move(s_edit.names);
    s_edit.names = TArray<u16>(128);
    TArray<u16>* names = &s_edit.names;
    const char16_t* ownName = s_ownForTest ? s_ownForTest : GuCliGetOwnName();
    const std::u16string own = ownName ? ownName : u"";
    // The own character is left out of each source, here by name and in the party by player id.
    // Nothing merges the sources, so a partner who is also a friend is listed twice.
    for (const std::u16string& n : s_edit.recent)
        if (n != own) AppendName(names, n.c_str());
    const u32 members = PyCliGetPartyPlayerEntryCount(0);
    for (u32 i = 0; i < members; ++i) {
        const PartyPlayerEntry* e = PyCliGetPartyPlayerEntry(0, i);
        KV_ASSERTM(e, "CtChatEdit");
        if (!(e->flags & 1) || e->playerId == MsCliGetPlayerId()) continue;
        const char16_t* plain = ChCliGetPlayerIgnoreName(e->playerId);
        if (!plain) continue;
        // The buffer has room for the whole name, so the copy shortens it only at a bracketed
        // suffix or trailing blanks.
        std::vector<char16_t> cut(std::char_traits<char16_t>::length(plain) + 1);
        CtCopyUntilBracket(cut.data(), plain, u32(cut.size()));
        AppendName(names, cut.data());
    }
    u32 cursor = 0;
    while (const FriendEntry* f = FriendNext(&cursor))
        if (f->status != 0 && own != f->displayName) AppendName(names, f->displayName);
    cursor = 0;
    while (const GuildRosterEntry* g = GuCliNextRosterEntry(&cursor))
        if (g->secondValue && own != g->name) AppendName(names, g->name);
    const bool same = old.Count() == names->Count() &&
                      (!old.Count() || std::memcmp(old.Ptr(), names->Ptr(), 2 * size_t(old.Count())) == 0);
    if (same) return;
    // The payload points into s_edit.names, which the next rebuild replaces, so a receiver must
    // copy the names it keeps.
    const CtChatNames payload{names->Ptr(), names->Capacity(), names->Count()};
    CliBroadcast(UI_MSG_CHAT_NAMES_CHANGED, uintptr_t(&payload), 0);
}

void CtChatEditGetNames(TArray<u16>* out) {
    KV_ASSERTM(out, "CtChatEdit");
    out->SetCount(s_edit.names.Count());
    for (u32 i = 0; i < s_edit.names.Count(); ++i) (*out)[i] = s_edit.names[i];
}

void CtChatEditEnableNames() {
    s_edit.maintain = true;
    CtChatEditRebuildNames();
}

void CtChatEditDisableNames() {
    // The last list stays readable through CtChatEditGetNames; it just stops being updated.
    s_edit.maintain = false;
}

void CtChatEditHandlePosted(u32 code) {
    if (code == 38 || code == 44) CtChatEditRebuildNames();
}

void CtChatEditSetOwnNameForTest(const char16_t* name) {
    s_ownForTest = name;
}
